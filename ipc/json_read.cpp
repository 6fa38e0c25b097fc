/*
 * Turns values taken from a Reader into the typed fields of records, and builds the error texts
 * those readings report. Each typed read first looks at the next value's first byte and reports
 * "invalid type" without moving the reader. Only then does it take the value. A read that fails at
 * that point means the text itself is broken, and the read returns text_fault so that read_text
 * can report the parser's own fault instead. The integer readers sort a Number by its kind:
 * unsigned range checks, signed zero, and floats refused through float_for_integer.
 */
#include "ipc/json_read.hpp"

#include <fmt/format.h>

#include <limits>

namespace vantorel_ipc::json {
namespace {

// True for "256" or "-0", false for "3.0" or "1e2"; a Float that passes this was an integer too
// long for 64 bits.
bool written_as_integer(std::string_view written) {
    return written.find_first_of(".eE") == std::string_view::npos;
}

// A float where an integer belongs; one written as an integer did not fit
// 64 bits and is reported as out of range.
Status float_for_integer(const Number& n, std::string_view written, std::string_view expected) {
    // For example, "18446744073709551616" reads as Float with no fraction, so it is reported as
    // out of range (invalid value) rather than as a wrong type.
    if (written_as_integer(written)) {
        return std::unexpected(invalid_value(describe(n, written), expected));
    }
    return std::unexpected(invalid_type(describe(n, written), expected));
}

template <class U>
Status read_unsigned(Reader& in, U& out, std::string_view expected) {
    if (!in.at_number()) {
        return std::unexpected(invalid_type(in.describe_next(), expected));
    }
    Number n;
    const std::string_view written = in.number(n);
    // The number read gives an empty view only when the reader has faulted.
    if (written.empty()) {
        return text_fault();
    }
    switch (n.kind) {
    case Kind::Unsigned:
        // For u8 given 256: 256 > 255, so the error is "invalid value: integer `256`, expected
        // u8".
        if (n.unsigned_number > std::numeric_limits<U>::max()) {
            return std::unexpected(invalid_value(describe(n, written), expected));
        }
        out = static_cast<U>(n.unsigned_number);
        return {};
    case Kind::Signed:
        // "-0" is zero; every other number with a sign is out of range.
        if (n.signed_number == 0) {
            out = 0;
            return {};
        }
        return std::unexpected(invalid_value(describe(n, written), expected));
    default:
        return float_for_integer(n, written, expected);
    }
}

}  // namespace

// Scans in a ring from `expected`, so each key is compared at most once; an `expected` at or past
// the end starts at 0. For keys {a,b,c}, expected 2 and key "a", it checks c and then a, and
// returns 0.
std::size_t detail::field_index(std::span<const std::string_view> keys, std::string_view key, std::size_t expected) {
    const std::size_t n = keys.size();
    if (n == 0) {
        return n;
    }
    const std::size_t start = expected < n ? expected : 0;
    std::size_t i = start;
    do {
        if (keys[i] == key) {
            return i;
        }
        i = i + 1 == n ? 0 : i + 1;
    } while (i != start);
    return n;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string duplicate_field(std::string_view key) {
    return fmt::format("duplicate field `{}`", key);
}

std::string missing_field(std::string_view key) {
    return fmt::format("missing field `{}`", key);
}

Status text_fault() { return std::unexpected(std::string("not a JSON text")); }

Status read(Reader& in, std::string& out) {
    if (!in.at_string()) {
        return std::unexpected(invalid_type(in.describe_next(), "a string"));
    }
    return in.string(out) ? Status{} : text_fault();
}

Status read(Reader& in, bool& out) {
    if (!in.at_boolean()) {
        return std::unexpected(invalid_type(in.describe_next(), "a boolean"));
    }
    return in.boolean(out) ? Status{} : text_fault();
}

Status read(Reader& in, double& out) {
    if (!in.at_number()) {
        return std::unexpected(invalid_type(in.describe_next(), "f64"));
    }
    Number n;
    if (in.number(n).empty()) {
        return text_fault();
    }
    // Any number is accepted as f64. An integer above 2^53 may round, and a float beyond range
    // arrives as infinity or zero.
    switch (n.kind) {
    case Kind::Unsigned:
        out = static_cast<double>(n.unsigned_number);
        return {};
    case Kind::Signed:
        out = static_cast<double>(n.signed_number);
        return {};
    default:
        out = n.float_number;
        return {};
    }
}

Status read(Reader& in, std::uint8_t& out) { return read_unsigned(in, out, "u8"); }
Status read(Reader& in, std::uint16_t& out) { return read_unsigned(in, out, "u16"); }
Status read(Reader& in, std::uint32_t& out) { return read_unsigned(in, out, "u32"); }
Status read(Reader& in, std::uint64_t& out) { return read_unsigned(in, out, "u64"); }

Status read(Reader& in, std::int64_t& out) {
    if (!in.at_number()) {
        return std::unexpected(invalid_type(in.describe_next(), "i64"));
    }
    Number n;
    const std::string_view written = in.number(n);
    if (written.empty()) {
        return text_fault();
    }
    switch (n.kind) {
    case Kind::Signed:
        out = n.signed_number;
        return {};
    case Kind::Unsigned:
        // 9223372036854775808 exceeds the i64 maximum and is refused, though written as
        // "-9223372036854775808" it reads as Signed.
        if (n.unsigned_number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(invalid_value(describe(n, written), "i64"));
        }
        out = static_cast<std::int64_t>(n.unsigned_number);
        return {};
    default:
        return float_for_integer(n, written, "i64");
    }
}

}  // namespace vantorel_ipc::json
