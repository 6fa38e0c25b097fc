#include "ipc/json_text.hpp"

#include "ipc/utf8.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

namespace vantorel_ipc::json::text {
namespace {

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

// Marks the bytes of `x` that are zero. Above the first such byte a mark may
// be false, never below it, so the lowest mark is always a true one.
constexpr std::uint64_t zero_bytes(std::uint64_t x) { return (x - ones) & ~x & highs; }

// The first quotation mark or backslash at or after `p` in a string that is
// known to close before `end`; eight bytes at a time while they lie inside
// the text.
const char* quote_or_backslash(const char* p, const char* end) {
    while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, sizeof x);
        const std::uint64_t marks = zero_bytes(x ^ (ones * '"')) | zero_bytes(x ^ (ones * '\\'));
        if (marks != 0) {
            return p + std::countr_zero(marks) / 8;
        }
        p += 8;
    }
    while (*p != '"' && *p != '\\') {
        ++p;
    }
    return p;
}

const char* skip_string(const char* p, const char* end) {
    ++p;  // the opening quotation mark
    for (;;) {
        p = quote_or_backslash(p, end);
        if (*p == '"') {
            return p + 1;
        }
        p += 2;  // an escape; \uXXXX goes on with plain characters
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

char32_t hex4(const char* p) {
    return static_cast<char32_t>(hex_digit(p[0]) << 12 | hex_digit(p[1]) << 8 | hex_digit(p[2]) << 4 | hex_digit(p[3]));
}

// One escape at `p` (its backslash) appended to `out`; gives what follows.
const char* append_escape(const char* p, std::string& out) {
    switch (p[1]) {
    case 'b': out += '\b'; return p + 2;
    case 'f': out += '\f'; return p + 2;
    case 'n': out += '\n'; return p + 2;
    case 'r': out += '\r'; return p + 2;
    case 't': out += '\t'; return p + 2;
    case 'u': break;
    default: out += p[1]; return p + 2;  // " \ /
    }
    char32_t c = hex4(p + 2);
    p += 6;
    if (c >= 0xD800 && c <= 0xDBFF) {  // checked: a low surrogate follows
        c = 0x10000 + ((c - 0xD800) << 10) + (hex4(p + 2) - 0xDC00);
        p += 6;
    }
    utf8::append(out, c);
    return p;
}

// The power of ten of the number's first significant digit, the exponent
// saturated; none for zero. Only its sign matters: a number out of range
// is either far too large or far too small.
std::optional<long long> magnitude(std::string_view written) {
    const std::size_t sign = written.starts_with('-') ? 1 : 0;
    const std::size_t e = std::min(written.find_first_of("eE"), written.size());
    const std::string_view mantissa = written.substr(sign, e - sign);
    const std::size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const auto integer_digits = static_cast<long long>(std::min(mantissa.find('.'), mantissa.size()));
    const auto at = static_cast<long long>(first);
    long long place = at < integer_digits ? integer_digits - 1 - at : integer_digits - at;
    long long exponent = 0;
    if (e < written.size()) {
        std::size_t i = e + 1;
        const bool negative = written[i] == '-';
        if (written[i] == '-' || written[i] == '+') ++i;
        for (; i < written.size(); ++i) {
            exponent = std::min(exponent * 10 + (written[i] - '0'), 1'000'000'000'000LL);
        }
        if (negative) exponent = -exponent;
    }
    return place + exponent;
}

}  // namespace

const char* skip_value(const char* p, const char* end) {
    switch (*p) {
    case '"':
        return skip_string(p, end);
    case '{':
    case '[': {
        std::size_t depth = 0;
        for (;;) {
            switch (*p) {
            case '"':
                p = skip_string(p, end);
                continue;
            case '{':
            case '[':
                ++depth;
                break;
            case '}':
            case ']':
                if (--depth == 0) {
                    return p + 1;
                }
                break;
            default:
                break;
            }
            ++p;
        }
    }
    default:
        // A number or a literal: up to the next delimiter.
        while (p != end && *p != ',' && *p != '}' && *p != ']' && !is_space(*p)) {
            ++p;
        }
        return p;
    }
}

const char* unescape(const char* p, const char* end, std::string& out) {
    ++p;
    for (;;) {
        const char* stop = quote_or_backslash(p, end);
        out.append(p, stop);
        if (*stop == '"') {
            return stop + 1;
        }
        p = append_escape(stop, out);
    }
}

const char* key(const char* p, const char* end, std::string& buffer, std::string_view& key) {
    const char* stop = quote_or_backslash(p + 1, end);
    if (*stop == '"') {
        key = std::string_view(p + 1, static_cast<std::size_t>(stop - p - 1));
        return stop + 1;
    }
    buffer.clear();
    const char* after = unescape(p, end, buffer);
    key = buffer;
    return after;
}

// The double nearest to digits * 10^exponent when both are exact doubles,
// so that one multiplication or division rounds it correctly (Clinger's
// fast path); none otherwise.
std::optional<double> exact_decimal(std::uint64_t digits, int exponent) {
    static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (digits > (std::uint64_t{1} << 53) || exponent < -22 || exponent > 22) {
        return std::nullopt;
    }
    const auto d = static_cast<double>(digits);
    return exponent < 0 ? d / powers[-exponent] : d * powers[exponent];
}

Number number(const char* p, const char* end, const char*& after) {
    const char* start = p;
    const bool negative = *p == '-';
    if (negative) {
        ++p;
    }
    // Up to 19 digits always fit 64 bits; the rare longer integer is left
    // to the library's reader.
    std::uint64_t digits = 0;
    int count = 0;
    for (; p != end && is_digit(*p); ++p, ++count) {
        digits = digits * 10 + static_cast<unsigned>(*p - '0');
    }
    Number n;
    const bool integral = p == end || (*p != '.' && *p != 'e' && *p != 'E');
    if (integral) {
        after = p;
        bool fits = count <= 19;
        if (!fits && count == 20 && !negative) {
            fits = std::from_chars(start, p, n.unsigned_number).ec == std::errc{};
            digits = n.unsigned_number;
        }
        constexpr std::uint64_t most_negative = std::uint64_t{1} << 63;
        if (fits && negative && digits <= most_negative) {
            n.kind = Kind::Signed;
            n.signed_number = digits == most_negative ? std::numeric_limits<std::int64_t>::min()
                                                      : -static_cast<std::int64_t>(digits);
            return n;
        }
        if (fits && !negative) {
            n.unsigned_number = digits;
            return n;
        }
        n.unsigned_number = 0;
    }
    // A short decimal fraction without exponent is exact by the fast path.
    int fraction = 0;
    if (p != end && *p == '.' && count <= 19) {
        for (++p; p != end && is_digit(*p) && count < 19; ++p, ++count, ++fraction) {
            digits = digits * 10 + static_cast<unsigned>(*p - '0');
        }
    }
    const bool plain = count <= 19 && (p == end || (!is_digit(*p) && *p != 'e' && *p != 'E'));
    n.kind = Kind::Float;
    if (plain) {
        if (const auto d = exact_decimal(digits, -fraction)) {
            after = p;
            n.float_number = negative ? -*d : *d;
            return n;
        }
    }
    while (p != end && (is_digit(*p) || *p == '.' || *p == 'e' || *p == 'E' || *p == '+' || *p == '-')) {
        ++p;
    }
    after = p;
    if (std::from_chars(start, p, n.float_number).ec == std::errc::result_out_of_range) {
        const std::string_view written(start, static_cast<std::size_t>(p - start));
        const double limit = magnitude(written).value_or(0) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        n.float_number = negative ? -limit : limit;
    }
    return n;
}

bool beyond_double(std::string_view written) {
    double d = 0;
    return std::from_chars(written.data(), written.data() + written.size(), d).ec == std::errc::result_out_of_range &&
           magnitude(written).value_or(0) > 0;
}

}  // namespace vantorel_ipc::json::text
