#pragma once
// Agent lines read in place. `parse` checks a whole JSON text once (its
// grammar, UTF-8, the nesting depth) and gives its top value as a view into
// the text; the typed readers walk it and copy only what a record keeps.
// A value under a key no reader knows is checked and passed over, so it
// costs no memory however large it is.
//
//     auto top = json::parse(line);        // the text must outlive `top`
//     if (!top) { /* top.error(): what is wrong, with line and column */ }
//     for (const json::Member& m : json::members(*top)) {
//         if (m.key == "id") { /* m.value.number() ... */ }
//     }
//
// Numbers keep how they were written, which the readers need to refuse
// `3.0` for an integer; object keys come in the order written, repeats kept.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <iterator>
#include <string>
#include <string_view>

namespace vantorel_ipc::json {

enum class Kind : std::uint8_t { Null, Boolean, Unsigned, Signed, Float, String, Array, Object };

// Arrays and objects nested deeper than this make a text unreadable.
inline constexpr std::size_t max_depth = 128;

// A number as the readers see it. Written without fraction or exponent it is
// Unsigned, or Signed when written with a minus sign ("-0" too), as long as
// it fits 64 bits; anything else is Float. A Float beyond the range of a
// double is infinity of its sign, one too small for it zero.
struct Number {
    Kind kind = Kind::Unsigned;
    std::uint64_t unsigned_number = 0;
    std::int64_t signed_number = 0;
    double float_number = 0;
};

// One value of a checked text. It holds no copy of the text; it is cheap to
// copy, and valid as long as the text is. A default value reads as null.
class Value {
public:
    Value();

    Kind kind() const;
    bool is_null() const { return *at_ == 'n'; }
    bool is_number() const { return *at_ == '-' || (*at_ >= '0' && *at_ <= '9'); }
    bool boolean() const;  // Kind::Boolean
    Number number() const;  // a number kind
    std::string text() const;  // Kind::String, unescaped
    std::string_view written() const;  // the value as it stands in the text

    // Whether no object of the text gives its first key a second time, so
    // the first key of any object is the only one of its name.
    bool first_keys_alone() const { return first_keys_alone_; }

private:
    friend class MemberIterator;
    friend class ItemIterator;
    friend std::expected<Value, std::string> parse(std::string_view text);
    Value(const char* at, const char* end, bool first_keys_alone);

    const char* end_of_value() const;

    const char* at_;   // the value's first byte
    const char* end_;  // the end of the whole text
    // Just past the value, once something has walked over it: the walk over
    // its parent then goes on from there instead of passing it again.
    mutable const char* after_ = nullptr;
    bool first_keys_alone_ = true;
};

struct Member {
    std::string_view key;  // unescaped; valid until the iterator moves on
    Value value;
};

class MemberIterator {
public:
    using value_type = Member;
    using difference_type = std::ptrdiff_t;

    MemberIterator() = default;
    explicit MemberIterator(const Value& object);

    const Member& operator*() const { return member_; }
    const Member* operator->() const { return &member_; }
    MemberIterator& operator++();
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return at_ == nullptr; }

private:
    void take(const char* p);

    const Value* object_ = nullptr;
    const char* at_ = nullptr;  // the member's key; none at the end
    Member member_;
    std::string key_;  // a key written with escapes, unescaped
};

class ItemIterator {
public:
    using value_type = Value;
    using difference_type = std::ptrdiff_t;

    ItemIterator() = default;
    explicit ItemIterator(const Value& array);

    const Value& operator*() const { return item_; }
    const Value* operator->() const { return &item_; }
    ItemIterator& operator++();
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return at_ == nullptr; }

private:
    void take(const char* p);

    const Value* array_ = nullptr;
    const char* at_ = nullptr;  // the item; none at the end
    Value item_;
};

template <class Iterator>
struct Range {
    const Value& container;
    Iterator begin() const { return Iterator(container); }
    std::default_sentinel_t end() const { return {}; }
};

// The members of an object and the items of an array, in the order written.
inline Range<MemberIterator> members(const Value& object) { return {object}; }
inline Range<ItemIterator> items(const Value& array) { return {array}; }

// Checks one whole JSON text and gives its value. White space around the
// value is allowed; anything else after it, invalid UTF-8, a NUL byte and
// too deep nesting are errors.
std::expected<Value, std::string> parse(std::string_view text);

}  // namespace vantorel_ipc::json
