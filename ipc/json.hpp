#pragma once
// Agent lines read front to back in one pass. A `Reader` walks one JSON
// text and checks every byte it passes (the grammar, UTF-8, the nesting
// depth); the typed readers take from it only what a record keeps and pass
// over the rest, so a value under a key no reader knows costs no memory
// however large it is.
//
//     json::Reader r(line);                 // the text must outlive `r`
//     if (r.open_object()) {
//         std::string_view key;
//         while (r.next_member(key)) {
//             if (key == "id") { json::Number n; r.number(n); } else { r.skip(); }
//         }
//     }
//     if (r.faulted()) { /* not JSON: check::error_text(line) names the fault */ }
//
// A fault stops the reader: every later step fails too. Object keys come in
// the order written, repeats kept; a number keeps how it was written, which
// the typed readers need to refuse `3.0` for an integer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel_ipc::json {

enum class Kind : std::uint8_t { Null, Boolean, Unsigned, Signed, Float, String, Array, Object };

// Arrays and objects nested deeper than this make a text unreadable.
inline constexpr std::size_t max_depth = 128;

// The key under which a tagged union names its variant; the reader counts
// how often each object gives it.
inline constexpr std::string_view tag_key = "t";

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

// A number as an error text shows it: "integer `256`", "floating point
// `3.0`"; an integer too large for 64 bits is a float written as an integer.
std::string describe(const Number& n, std::string_view written);

class Reader {
public:
    explicit Reader(std::string_view text);

    // What the next value is, by its first byte.
    bool at_null() const { return at('n'); }
    bool at_boolean() const { return at('t') || at('f'); }
    bool at_number() const { return p_ != end_ && (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')); }
    bool at_string() const { return at('"'); }
    bool at_array() const { return at('['); }
    bool at_object() const { return at('{'); }

    // Each takes one value of its kind; false, and faulted(), when the text
    // does not hold one there.
    bool null();
    bool boolean(bool& out);
    // The number as written, empty on a fault.
    std::string_view number(Number& out);
    bool string(std::string& out);
    bool skip();  // any one value

    // Objects: open_object takes the "{"; then each next_member gives the
    // next key, with the reader at its value, which the caller takes or
    // skips; false at the closing "}", which it takes, or on a fault.
    bool open_object();
    bool next_member(std::string_view& key);
    // The same, when the caller expects `likely` next (a record's fields
    // come in their order): a key that is just that is taken at once, and
    // `key` is then `likely` itself, the same characters at the same place.
    bool next_member(std::string_view& key, std::string_view likely);
    // Arrays alike: next_item is true with the reader at the next item.
    bool open_array();
    bool next_item();

    // Whether only white space is left after the value read.
    bool at_end() const { return !fault_ && p_ == end_; }
    bool faulted() const { return fault_; }

    // The next value as an error text shows it: "string \"2\"", "integer
    // `256`", "map", ... The reader does not move.
    std::string describe_next() const;

    // Containers open around the reader, and how often the innermost object
    // at `depth` has given `tag_key` so far.
    std::size_t depth() const { return depth_; }
    std::size_t tag_keys_at(std::size_t depth) const { return tag_keys_[depth]; }

    // A place to read again from: a tagged union looks at its keys before it
    // reads its body when its tag is not where the agent writes it.
    struct Mark {
        const char* at;
        std::size_t depth;
    };
    Mark mark() const { return {p_, depth_}; }
    void rewind(Mark m);

    // Where the last string or number began, counted from the start of the
    // text (an error text quotes from there).
    std::size_t last_token_offset() const { return static_cast<std::size_t>(last_token_ - begin_); }

    // While set, every number beyond the range of a double that the reader
    // takes is reported to it (the error texts need them).
    using BeyondDouble = void (*)(void* context, std::size_t offset, std::size_t size);
    void report_beyond_double(BeyondDouble report, void* context);

private:
    bool at(char c) const { return p_ != end_ && *p_ == c; }
    void ws();
    bool fail();
    bool open(char bracket);
    bool next(char close);
    bool key(std::string_view& out, std::string_view likely);
    bool literal(std::string_view word);
    // A string's body after its opening quotation mark; copied into `out`
    // when it is given.
    bool string_body(std::string* out);
    bool escape(std::string* out);
    bool skip_number();

    const char* begin_;
    const char* p_;
    const char* end_;
    const char* last_token_;
    std::size_t depth_ = 0;
    bool fault_ = false;
    std::array<bool, max_depth + 1> first_{};  // the open container at each depth has no member yet
    std::array<std::uint8_t, max_depth + 1> tag_keys_{};
    std::string key_;  // a key written with escapes, unescaped
    BeyondDouble beyond_double_ = nullptr;
    void* beyond_double_context_ = nullptr;
};

}  // namespace vantorel_ipc::json
