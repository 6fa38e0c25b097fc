#pragma once
// A small JSON tree for reading agent lines: it keeps the order of object
// keys, repeated keys, and how each number was written, which the typed
// readers need to refuse `3.0` for an integer or a key given twice.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel_ipc::json {

enum class Kind : std::uint8_t { Null, Boolean, Unsigned, Signed, Float, String, Array, Object };

struct Member;

struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::uint64_t unsigned_number = 0;  // Kind::Unsigned
    std::int64_t signed_number = 0;     // Kind::Signed (a number written with a minus sign)
    double float_number = 0;            // Kind::Float
    std::string text;                   // Kind::String: the text; Kind::Float: the number as written
    std::vector<Value> items;           // Kind::Array
    std::vector<Member> members;        // Kind::Object, in the order written, repeats kept
};

struct Member {
    std::string key;
    Value value;
};

// Arrays and objects nested deeper than this make a text unreadable.
inline constexpr std::size_t max_depth = 128;

// Parses one whole JSON text. White space around the value is allowed;
// anything else after it, invalid UTF-8 and too deep nesting are errors.
std::expected<Value, std::string> parse(std::string_view text);

}  // namespace vantorel_ipc::json
