#include "ipc/json_check.hpp"

#include "ipc/json_text.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vantorel_ipc::json::check {
namespace {

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

// Marks the bytes of `x` below `n` (n <= 128). Above the first such byte a
// mark may be false, never below it, so the lowest mark is always a true one.
constexpr std::uint64_t bytes_below(std::uint64_t x, std::uint8_t n) { return (x - ones * n) & ~x & highs; }

// The bytes a string holds as they are: not the quotation mark, the
// backslash, a control character, or a byte of a multi-byte character.
constexpr std::array<bool, 256> plain_bytes = [] {
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) {
        plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    }
    return plain;
}();

// The first byte at or after `p` that a string cannot hold as it is.
const char* plain_run(const char* p, const char* end) {
    while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, sizeof x);
        const std::uint64_t marks =
            bytes_below(x ^ (ones * '"'), 1) | bytes_below(x ^ (ones * '\\'), 1) | bytes_below(x, 0x20) | (x & highs);
        if (marks != 0) {
            return p + std::countr_zero(marks) / 8;
        }
        p += 8;
    }
    while (p != end && plain_bytes[static_cast<unsigned char>(*p)]) {
        ++p;
    }
    return p;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of the well-formed UTF-8 sequence at `p` (a byte of 0x80 or
// more), or 0: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8_sequence(const char* p, const char* end) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
    const auto left = static_cast<std::size_t>(end - p);
    const auto in = [](unsigned char c, unsigned char low, unsigned char high) { return c >= low && c <= high; };
    const unsigned char lead = at(0);
    if (in(lead, 0xC2, 0xDF)) {
        return left >= 2 && in(at(1), 0x80, 0xBF) ? 2 : 0;
    }
    if (in(lead, 0xE0, 0xEF)) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return left >= 3 && in(at(1), low, high) && in(at(2), 0x80, 0xBF) ? 3 : 0;
    }
    if (in(lead, 0xF0, 0xF4)) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && in(at(1), low, high) && in(at(2), 0x80, 0xBF) && in(at(3), 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

struct Span {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// Recursive descent over the text, stopping at the first fault.
class Checker {
public:
    explicit Checker(std::string_view text, std::vector<Span>* beyond_double = nullptr)
        : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), beyond_double_(beyond_double) {}

    bool whole() {
        ws();
        if (!value()) {
            return false;
        }
        ws();
        return p_ == end_;
    }

    bool first_keys_alone() const { return first_keys_alone_; }
    // Where the last string or number began, counted from the start.
    std::size_t last_token_start() const { return last_token_start_; }

private:
    void ws() { p_ = text::skip_ws(p_, end_); }

    bool at(char c) const { return p_ != end_ && *p_ == c; }

    bool value() {
        if (p_ == end_) {
            return false;
        }
        switch (*p_) {
        case '{':
            return object();
        case '[':
            return array();
        case '"': {
            bool escaped = false;
            return string(escaped);
        }
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            return number();
        }
    }

    bool object() {
        if (++depth_ > max_depth) {
            return false;
        }
        ++p_;
        ws();
        if (at('}')) {
            ++p_;
            --depth_;
            return true;
        }
        std::string_view first_key;
        for (bool first = true;; first = false) {
            if (!at('"')) {
                return false;
            }
            const char* key_start = p_;
            bool escaped = false;
            if (!string(escaped)) {
                return false;
            }
            const std::string_view key(key_start, static_cast<std::size_t>(p_ - key_start));
            if (first) {
                first_key = key;
            } else if (key == first_key) {
                first_keys_alone_ = false;
            }
            if (escaped) {
                first_keys_alone_ = false;
            }
            ws();
            if (!at(':')) {
                return false;
            }
            ++p_;
            ws();
            if (!value()) {
                return false;
            }
            ws();
            if (at('}')) {
                ++p_;
                --depth_;
                return true;
            }
            if (!at(',')) {
                return false;
            }
            ++p_;
            ws();
        }
    }

    bool array() {
        if (++depth_ > max_depth) {
            return false;
        }
        ++p_;
        ws();
        if (at(']')) {
            ++p_;
            --depth_;
            return true;
        }
        for (;;) {
            if (!value()) {
                return false;
            }
            ws();
            if (at(']')) {
                ++p_;
                --depth_;
                return true;
            }
            if (!at(',')) {
                return false;
            }
            ++p_;
            ws();
        }
    }

    bool string(bool& escaped) {
        last_token_start_ = static_cast<std::size_t>(p_ - begin_);
        ++p_;
        for (;;) {
            p_ = plain_run(p_, end_);
            if (p_ == end_) {
                return false;
            }
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                escaped = true;
                if (!escape()) {
                    return false;
                }
            } else if (c < 0x20) {
                return false;
            } else {
                const std::size_t n = utf8_sequence(p_, end_);
                if (n == 0) {
                    return false;
                }
                p_ += n;
            }
        }
    }

    // \uXXXX at p_, its value in `code`.
    bool hex4(char32_t& code) {
        if (end_ - p_ < 6 || p_[1] != 'u') {
            return false;
        }
        code = 0;
        for (int i = 2; i < 6; ++i) {
            if (!is_hex(p_[i])) {
                return false;
            }
            const char c = p_[i];
            const int digit = is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
            code = code << 4 | static_cast<char32_t>(digit);
        }
        p_ += 6;
        return true;
    }

    bool escape() {
        if (end_ - p_ < 2) {
            return false;
        }
        switch (p_[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            p_ += 2;
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        char32_t code = 0;
        if (!hex4(code)) {
            return false;
        }
        if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;  // a low surrogate alone
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            char32_t low = 0;
            return at('\\') && hex4(low) && low >= 0xDC00 && low <= 0xDFFF;
        }
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
            return false;
        }
        p_ += word.size();
        return true;
    }

    // One digit or more.
    bool digits() {
        if (p_ == end_ || !is_digit(*p_)) {
            return false;
        }
        while (p_ != end_ && is_digit(*p_)) {
            ++p_;
        }
        return true;
    }

    bool number() {
        const char* start = p_;
        last_token_start_ = static_cast<std::size_t>(p_ - begin_);
        if (at('-')) {
            ++p_;
        }
        if (at('0')) {
            ++p_;  // no more digits may follow a leading zero
        } else if (!digits()) {
            return false;
        }
        if (at('.')) {
            ++p_;
            if (!digits()) {
                return false;
            }
        }
        if (at('e') || at('E')) {
            ++p_;
            if (at('+') || at('-')) {
                ++p_;
            }
            if (!digits()) {
                return false;
            }
        }
        if (beyond_double_ != nullptr) {
            const std::string_view written(start, static_cast<std::size_t>(p_ - start));
            if (text::beyond_double(written)) {
                beyond_double_->push_back({static_cast<std::size_t>(start - begin_), written.size()});
            }
        }
        return true;
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    std::size_t depth_ = 0;
    std::size_t last_token_start_ = 0;
    bool first_keys_alone_ = true;
    std::vector<Span>* beyond_double_;
};

// "parse error at line L, column C: what", counting from 1 like nlohmann.
std::string error_at(std::string_view text, std::size_t offset, std::string_view what) {
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n');
    const std::size_t column = offset - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
    return fmt::format("parse error at line {}, column {}: {}", line, column, what);
}

// Where the first array or object deeper than `max_depth` opens.
std::size_t too_deep_at(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) {
                return i;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return text.size();
}

// What nlohmann's parser makes of a text: only its fault and the depth.
class FaultFinder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(number_integer_t) { return true; }
    bool number_unsigned(number_unsigned_t) { return true; }
    bool number_float(number_float_t, const string_t&) { return true; }
    bool string(string_t&) { return true; }
    bool binary(binary_t&) { return false; }
    bool key(string_t&) { return true; }
    bool start_object(std::size_t) { return open(); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        // Drop nlohmann's "[json.exception.parse_error.101] " prefix.
        if (auto pos = error_.find("] "); error_.starts_with("[json.exception.") && pos != std::string::npos) {
            error_.erase(0, pos + 2);
        }
        return false;
    }

    const std::string& error() const { return error_; }
    bool too_deep() const { return too_deep_; }

private:
    bool open() {
        if (depth_ >= max_depth) {
            too_deep_ = true;
            return false;
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    std::string error_;
    bool too_deep_ = false;
};

// A finite number as long as `written`, a number beyond the range of a
// double (five characters at the least: "1e309"), that ends the same way:
// in exponent digits or not, so that what follows reads as it did.
std::string stand_in(std::string_view written) {
    const bool exponent = written.find_first_of("eE") != std::string_view::npos;
    return (exponent ? "0e" : "0.") + std::string(written.size() - 2, '0');
}

}  // namespace

std::optional<Checked> whole(std::string_view text) {
    Checker checker(text);
    if (!checker.whole()) {
        return std::nullopt;
    }
    return Checked{checker.first_keys_alone()};
}

std::string error_text(std::string_view text) {
    // nlohmann would skip a byte-order mark and stop at a NUL byte as if the
    // text ended there; neither belongs in a JSON text.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return error_at(text, 0, "unexpected byte-order mark; expected a JSON value");
    }
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return error_at(text, nul, "unexpected NUL byte");
    }
    // nlohmann refuses a number beyond the range of a double, which is no
    // fault here: the numbers of that kind before the fault get stand-ins of
    // the same length, so that nlohmann names the fault where it stands.
    std::vector<Span> beyond;
    Checker checker(text, &beyond);
    checker.whole();
    std::string patched;
    std::string_view seen = text;
    for (const Span& s : beyond) {
        if (patched.empty()) {
            patched = text;
        }
        patched.replace(s.offset, s.size, stand_in(text.substr(s.offset, s.size)));
        seen = patched;
    }
    FaultFinder finder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(seen.begin(), seen.end(), &finder);
    } catch (const std::exception& e) {
        return e.what();
    }
    if (!ok && finder.too_deep()) {
        return error_at(text, too_deep_at(text), "recursion limit exceeded");
    }
    if (!ok && !finder.error().empty()) {
        // nlohmann shows what it read since the last string or number began;
        // when that is a stand-in, it shows the number as written instead.
        std::string error = finder.error();
        if (!beyond.empty() && beyond.back().offset == checker.last_token_start()) {
            const Span& last = beyond.back();
            const std::string shown = "last read: '" + stand_in(text.substr(last.offset, last.size));
            if (const auto at = error.find(shown); at != std::string::npos) {
                error.replace(at + shown.size() - last.size, last.size, text.substr(last.offset, last.size));
            }
        }
        return error;
    }
    return "invalid JSON";
}

}  // namespace vantorel_ipc::json::check
