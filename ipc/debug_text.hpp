#pragma once
// Debug forms of records for log fields, in the shape
//     TypeName { key: value, key: value }
// Texts are quoted with escapes, an absent optional is `none`, enumerations
// show their names, lists are `[a, b]`, and nested records use their own
// `debug_text` (found by argument-dependent lookup).

#include "ipc/json_read.hpp"

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel_ipc::debug {

// Appends `text` in double quotes; quotes, backslashes, control characters
// and bytes that are not UTF-8 are escaped, so a log line stays one line.
void append_quoted(std::string& out, std::string_view text);

// Shortest form that reads back to the same double, always with a point or
// an exponent so it cannot be mistaken for an integer.
void append_double(std::string& out, double value);

inline void append(std::string& out, const std::string& text) { append_quoted(out, text); }
inline void append(std::string& out, bool value) { out += value ? "true" : "false"; }
inline void append(std::string& out, double value) { append_double(out, value); }

template <std::integral T>
requires(!std::same_as<T, bool>) void append(std::string& out, T value) {
    if constexpr (std::is_signed_v<T>) {
        out += std::to_string(static_cast<long long>(value));
    } else {
        out += std::to_string(static_cast<unsigned long long>(value));
    }
}

template <json::WireEnum E>
void append(std::string& out, E value) {
    out += json::debug_name(value);
}

template <class R>
requires requires(const R& r) {
    { debug_text(r) } -> std::convertible_to<std::string>;
}
void append(std::string& out, const R& record) { out += debug_text(record); }

template <class T>
void append(std::string& out, const std::optional<T>& value);

template <class T>
void append(std::string& out, const std::vector<T>& items) {
    out += '[';
    bool first = true;
    for (const T& item : items) {
        if (!first) {
            out += ", ";
        }
        first = false;
        append(out, item);
    }
    out += ']';
}

template <class T>
void append(std::string& out, const std::optional<T>& value) {
    if (value) {
        append(out, *value);
    } else {
        out += "none";
    }
}

// Builds `Name { a: 1, b: "x" }`; a record without fields is just `Name`.
class StructText {
public:
    explicit StructText(std::string_view name) : out_(name) {}

    template <class T>
    StructText& field(std::string_view key, const T& value) {
        open_field(key);
        append(out_, value);
        return *this;
    }

    // A field whose value is already written out (for redacted content).
    StructText& raw_field(std::string_view key, std::string_view text) {
        open_field(key);
        out_ += text;
        return *this;
    }

    // Gives the text away; the builder is spent afterwards.
    std::string finish() {
        if (!first_) {
            out_ += " }";
        }
        return std::move(out_);
    }

private:
    void open_field(std::string_view key) {
        out_ += first_ ? " { " : ", ";
        first_ = false;
        out_ += key;
        out_ += ": ";
    }

    std::string out_;
    bool first_ = true;
};

// A record's debug text under another name: a variant that carries a whole
// record shows the variant's name and the record's fields.
std::string renamed(std::string text, std::string_view from, std::string_view to);

}  // namespace vantorel_ipc::debug
