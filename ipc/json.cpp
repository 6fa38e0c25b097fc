/*
 * A pull reader over one JSON text: the caller opens objects and arrays, steps through them with
 * next_member or next_item, and reads each value with string, number, boolean or null, or passes
 * over it with skip. After every token the reader skips white space, so the cursor always stands
 * on the next token or the end. Any error goes through fail, which sets the fault flag and moves
 * the cursor to the end, so the reads after it find nothing. Each nesting level keeps its own
 * first-entry flag and count of tag keys, up to max_depth levels.
 */
#include "ipc/json.hpp"

#include "ipc/json_number.hpp"
#include "ipc/utf8.hpp"

#include <fmt/format.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace vantorel_ipc::json {
namespace {

// Multiplying a byte by `ones` repeats it in all eight lanes of a word; `highs` is the top bit of
// each lane.
constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

// Marks the bytes of `x` below `n` (n <= 128). Above the first such byte a
// mark may be false, never below it, so the lowest mark is always a true one.
constexpr std::uint64_t bytes_below(std::uint64_t x, std::uint8_t n) { return (x - ones * n) & ~x & highs; }

// The bytes a string holds as they are: not the quotation mark, the
// backslash, a control character, or a byte of a multi-byte character.
constexpr std::array<bool, 256> plain_bytes = [] {
    // Only 0x20 to 0x7F are plain, less the quotation mark and backslash, so every byte of 0x80 or
    // above leaves the fast path and gets a full UTF-8 check.
    std::array<bool, 256> plain{};
    for (int c = 0x20; c < 0x80; ++c) {
        plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    }
    return plain;
}();

// The first byte at or after `p` that a string cannot hold as it is; eight
// bytes at a time while they lie inside the text.
const char* plain_run(const char* p, const char* end) {
    while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, sizeof x);
        // XOR with a repeated quotation mark turns each quotation mark into a zero byte, which
        // bytes_below(…, 1) then marks; the backslash works the same way, bytes_below(x, 0x20)
        // marks control characters, and x & highs marks bytes of 0x80 and above.
        const std::uint64_t marks =
            bytes_below(x ^ (ones * '"'), 1) | bytes_below(x ^ (ones * '\\'), 1) | bytes_below(x, 0x20) | (x & highs);
        if (marks != 0) {
            // The lowest mark is always a true one, so its bit index over eight is the offset of
            // the first stopping byte: a mark at bit 31 gives offset 3.
            return p + std::countr_zero(marks) / 8;
        }
        p += 8;
    }
    // Fewer than eight bytes are left, so the table checks them one at a time.
    while (p != end && plain_bytes[static_cast<unsigned char>(*p)]) {
        ++p;
    }
    return p;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives -1 for anything that is not a hex digit, which escape treats as failure.
int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

const char* skip_space(const char* p, const char* end) {
    while (p != end && is_space(*p)) {
        ++p;
    }
    return p;
}

}  // namespace

// Leading white space is skipped at once, so an empty or all-blank text is faulted before the
// first read.
Reader::Reader(std::string_view text)
    : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), last_token_(text.data()) {
    ws();
    if (p_ == end_) {
        fail();  // no value at all
    }
}

void Reader::ws() { p_ = skip_space(p_, end_); }

// Returns false so that callers can write `return fail();`.
bool Reader::fail() {
    fault_ = true;
    p_ = end_;
    return false;
}

// Only the position and depth come back; a fault that was set stays set.
void Reader::rewind(Mark m) {
    p_ = m.at;
    depth_ = m.depth;
}

// The callback gets the context, then the offset of the number from the start of the text and its
// length, whenever a number rounds to infinity.
void Reader::report_beyond_double(BeyondDouble report, void* context) {
    beyond_double_ = report;
    beyond_double_context_ = context;
}

// Only the word's bytes are compared; whatever follows is left for the next read.
bool Reader::literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) {
        return fail();
    }
    p_ += word.size();
    ws();
    return true;
}

bool Reader::null() { return literal("null"); }

bool Reader::boolean(bool& out) {
    // The word is picked by the first byte alone, so anything but 't' is matched against "false".
    out = at('t');
    return literal(out ? "true" : "false");
}

// Returns the number's text as written, and an empty view on failure.
std::string_view Reader::number(Number& out) {
    // Locals, not members, in the loops: the compiler keeps them in registers.
    const char* p = p_;
    const char* const end = end_;
    const char* const start = p;
    last_token_ = p;
    auto digit_at = [&] { return p != end && is_digit(*p); };
    const bool negative = p != end && *p == '-';
    if (negative) {
        ++p;
    }
    // Up to 19 digits always fit 64 bits.
    std::uint64_t digits = 0;
    int count = 0;
    if (p != end && *p == '0') {
        ++p;  // no digit may follow a leading zero
    } else if (digit_at()) {
        // `count` has no cap; past 19 digits `digits` may wrap, but then the integer case treats
        // it as not fitting.
        for (; digit_at(); ++p, ++count) {
            digits = digits * 10 + static_cast<unsigned>(*p - '0');
        }
    } else {
        fail();
        return {};
    }
    int fraction = 0;
    if (p != end && *p == '.') {
        ++p;
        if (!digit_at()) {
            fail();
            return {};
        }
        for (; digit_at(); ++p, ++fraction) {
            // Fraction digits past 19 in total still count in `fraction` but are dropped from
            // `digits`, which sends the number to the slow path below.
            if (count + fraction < 19) {
                digits = digits * 10 + static_cast<unsigned>(*p - '0');
            }
        }
    }
    bool exponent = false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        exponent = true;
        ++p;
        if (p != end && (*p == '+' || *p == '-')) {
            ++p;
        }
        if (!digit_at()) {
            fail();
            return {};
        }
        // The exponent's value is never built here; nearest_double reads it from the written text.
        while (digit_at()) {
            ++p;
        }
    }
    p_ = p;
    const std::string_view written(start, static_cast<std::size_t>(p - start));
    ws();

    out = Number{};
    if (fraction == 0 && !exponent) {
        bool fits = count <= 19;
        // Twenty digits may still fit 64 bits: from_chars takes "18446744073709551615" but refuses
        // "18446744073709551616", and its value replaces the wrapped `digits`.
        if (count == 20 && !negative) {
            fits = std::from_chars(start, p, out.unsigned_number).ec == std::errc{};
            digits = out.unsigned_number;
        }
        constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
        if (fits && !negative) {
            out.unsigned_number = digits;
            return written;
        }
        // A negative magnitude of up to 2^63 fits; exactly 2^63 is set to the minimum directly,
        // because negating it as int64 would overflow.
        if (fits && digits <= most_negative) {
            out.kind = Kind::Signed;
            out.signed_number = digits == most_negative ? std::numeric_limits<std::int64_t>::min()
                                                        : -static_cast<std::int64_t>(digits);
            return written;
        }
        // An integer too large for either kind falls through to Float.
        out.unsigned_number = 0;
    }
    out.kind = Kind::Float;
    // A short decimal without exponent: both its digits and the power of ten
    // are exact doubles, so one division rounds it correctly.
    static constexpr double powers[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                        1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
    // For example "12.5" gives digits 125 and fraction 1, and 125 / 1e1 = 12.5. Up to 2^53 every
    // integer is an exact double.
    if (!exponent && count + fraction <= 19 && digits <= (std::uint64_t{1} << 53)) {
        const double exact = static_cast<double>(digits) / powers[fraction];
        out.float_number = negative ? -exact : exact;
        return written;
    }
    out.float_number = number_value::nearest_double(written);
    // Only an infinite result counts as beyond double, not one that rounds to zero.
    if (beyond_double_ != nullptr && std::isinf(out.float_number)) {
        beyond_double_(beyond_double_context_, static_cast<std::size_t>(start - begin_), written.size());
    }
    return written;
}

bool Reader::escape(std::string* out) {
    // p_ stands on the backslash, and at least one byte must follow it.
    if (end_ - p_ < 2) {
        return fail();
    }
    char plain = 0;
    switch (p_[1]) {
    case '"': plain = '"'; break;
    case '\\': plain = '\\'; break;
    case '/': plain = '/'; break;
    case 'b': plain = '\b'; break;
    case 'f': plain = '\f'; break;
    case 'n': plain = '\n'; break;
    case 'r': plain = '\r'; break;
    case 't': plain = '\t'; break;
    case 'u': break;
    default: return fail();
    }
    if (plain != 0) {
        if (out != nullptr) *out += plain;
        p_ += 2;
        return true;
    }
    auto hex4 = [&](char32_t& code) {
        if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') {
            return false;
        }
        code = 0;
        for (int i = 2; i < 6; ++i) {
            const int digit = hex_value(p_[i]);
            if (digit < 0) {
                return false;
            }
            code = code << 4 | static_cast<char32_t>(digit);
        }
        p_ += 6;
        return true;
    };
    char32_t code = 0;
    // The first call reads the very escape p_ stands on, since p_ has not moved yet.
    if (!hex4(code) || (code >= 0xDC00 && code <= 0xDFFF)) {
        return fail();  // a low surrogate alone
    }
    if (code >= 0xD800 && code <= 0xDBFF) {
        char32_t low = 0;
        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) {
            return fail();
        }
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    if (out != nullptr) utf8::append(*out, code);
    return true;
}

// p_ stands just past the opening quotation mark; with a null `out` the text is only checked,
// which is how skip passes over strings.
bool Reader::string_body(std::string* out) {
    for (;;) {
        const char* run = p_;
        p_ = plain_run(p_, end_);
        if (out != nullptr) out->append(run, p_);
        if (p_ == end_) {
            return fail();
        }
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"') {
            ++p_;
            ws();
            return true;
        }
        if (c == '\\') {
            if (!escape(out)) {
                return false;
            }
        } else if (c < 0x20) {
            return fail();
        } else {
            // A multi-byte character: well-formed, or the text is not JSON.
            std::size_t n = 0;
            // utf8::next gives the length of one well-formed character in `n`; the bytes are then
            // copied unchanged.
            if (!utf8::next(std::string_view(p_, static_cast<std::size_t>(end_ - p_)), n)) {
                return fail();
            }
            if (out != nullptr) out->append(p_, n);
            p_ += n;
        }
    }
}

bool Reader::string(std::string& out) {
    if (!at('"')) {
        return fail();
    }
    last_token_ = p_;
    const char* start = ++p_;
    // Most texts hold nothing to unescape or check byte by byte.
    if (const char* stop = plain_run(start, end_); stop != end_ && *stop == '"') {
        out.assign(start, stop);
        p_ = stop + 1;
        ws();
        return true;
    }
    out.clear();
    return string_body(&out);
}

bool Reader::key(std::string_view& out, std::string_view likely) {
    // Locals, not members, on the way: the compiler keeps them in registers.
    const char* p = p_;
    const char* const end = end_;
    if (p == end || *p != '"') {
        return fail();
    }
    last_token_ = p;
    const char* const start = ++p;
    // `likely` holds no quotation mark, backslash or control character, so
    // the same bytes and a closing quotation mark are that key; the caller
    // then gets `likely` itself.
    const std::size_t n = likely.size();
    // For example, with `likely` = "kind" and the text `"kind":`, `out` becomes the caller's own
    // view rather than a view into the text.
    if (n != 0 && static_cast<std::size_t>(end - start) > n && start[n] == '"' &&
        std::memcmp(start, likely.data(), n) == 0) {
        out = likely;
        p = start + n + 1;
    } else if (const char* stop = plain_run(start, end); stop != end && *stop == '"') {
        out = std::string_view(start, static_cast<std::size_t>(stop - start));
        p = stop + 1;
    } else {
        // A key that has escapes or multi-byte characters is decoded into key_, so `out` stays
        // valid only until the next key is decoded this way.
        p_ = start;
        key_.clear();
        if (!string_body(&key_)) {
            return false;
        }
        out = key_;
        p = p_;
    }
    p = skip_space(p, end);
    if (p == end || *p != ':') {
        return fail();
    }
    p_ = skip_space(p + 1, end);
    // Counts one-byte keys that equal the first byte of tag_key at this level, and stops at 255 so
    // the count cannot wrap.
    if (out.size() == 1 && out[0] == tag_key[0] && tag_keys_[depth_] < 255) {
        ++tag_keys_[depth_];
    }
    return true;
}

bool Reader::skip_number() {
    Number ignored;
    // A valid number is never empty, so an empty written text means failure.
    return !number(ignored).empty();
}

bool Reader::skip() {
    if (p_ == end_) {
        return fail();
    }
    switch (*p_) {
    case '{': {
        if (!open_object()) return false;
        std::string_view k;
        while (next_member(k)) {
            if (!skip()) return false;
        }
        // The loops end both at the container's close and on a fault, so the fault flag tells them
        // apart.
        return !fault_;
    }
    case '[':
        if (!open_array()) return false;
        while (next_item()) {
            if (!skip()) return false;
        }
        return !fault_;
    case '"': {
        last_token_ = p_;
        ++p_;
        return string_body(nullptr);
    }
    case 't':
        return literal("true");
    case 'f':
        return literal("false");
    case 'n':
        return literal("null");
    default:
        return skip_number();
    }
}

bool Reader::open(char bracket) {
    // Opening when already at max_depth is refused, so nesting never goes deeper than that.
    if (!at(bracket) || depth_ == max_depth) {
        return fail();
    }
    ++depth_;
    // The new level starts with no separator expected and no tag keys seen.
    first_[depth_] = true;
    tag_keys_[depth_] = 0;
    ++p_;
    ws();
    return true;
}

bool Reader::open_object() { return open('{'); }
bool Reader::open_array() { return open('['); }

// Past the separator before the next member or item; false at the end of
// the container, which it takes.
bool Reader::next(char close) {
    if (fault_) {
        return false;
    }
    // Taking the closing bracket ends this level and returns to the enclosing one.
    if (at(close)) {
        --depth_;
        ++p_;
        ws();
        return false;
    }
    if (first_[depth_]) {
        first_[depth_] = false;
        return true;
    }
    // Every entry after the first needs a comma; a trailing comma in an object then fails in key,
    // which expects a quotation mark.
    if (!at(',')) {
        return fail();
    }
    ++p_;
    ws();
    return true;
}

bool Reader::next_member(std::string_view& out) { return next('}') && key(out, {}); }

bool Reader::next_member(std::string_view& out, std::string_view likely) { return next('}') && key(out, likely); }

bool Reader::next_item() {
    if (!next(']')) {
        return false;
    }
    // A closing bracket just after a comma would be a trailing comma, so it fails here.
    return !at(']') || fail();  // "[1,]"
}

std::string Reader::describe_next() const {
    // Looks ahead on a copy, so the reader itself does not move; the result words error messages.
    Reader look = *this;
    if (look.at_null()) return "null";
    if (look.at_boolean()) return look.at('t') ? "boolean `true`" : "boolean `false`";
    if (look.at_array()) return "sequence";
    if (look.at_object()) return "map";
    if (look.at_string()) {
        std::string text;
        look.string(text);
        return fmt::format("string \"{}\"", text);
    }
    if (look.at_number()) {
        Number n;
        const std::string_view written = look.number(n);
        return describe(n, written);
    }
    return "value";
}

std::string describe(const Number& n, std::string_view written) {
    switch (n.kind) {
    case Kind::Unsigned:
        return fmt::format("integer `{}`", n.unsigned_number);
    case Kind::Signed:
        return fmt::format("integer `{}`", n.signed_number);
    default:
        // A Float with no '.', 'e' or 'E' was an integer too large to fit: "18446744073709551616"
        // is called an integer, while "1e3" is floating point.
        const bool integer = written.find_first_of(".eE") == std::string_view::npos;
        return fmt::format("{} `{}`", integer ? "integer" : "floating point", written);
    }
}

}  // namespace vantorel_ipc::json
