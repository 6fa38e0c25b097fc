#include "ipc/json_read.hpp"

#include <fmt/format.h>

#include <limits>

namespace vantorel_ipc::json {
namespace {

bool written_as_integer(std::string_view text) { return text.find_first_of(".eE") == std::string_view::npos; }

// A float where an integer belongs. Integers that do not fit 64 bits are
// floats too; they are reported as out-of-range integers.
Status float_for_integer(const Value& v, std::string_view expected) {
    if (written_as_integer(v.written())) {
        return std::unexpected(invalid_value(v, expected));
    }
    return std::unexpected(invalid_type(v, expected));
}

template <class U>
Status read_unsigned(const Value& v, U& out, std::string_view expected) {
    constexpr auto max = std::numeric_limits<U>::max();
    if (!v.is_number()) {
        return std::unexpected(invalid_type(v, expected));
    }
    const Number n = v.number();
    if (n.kind == Kind::Float) {
        return float_for_integer(v, expected);
    }
    if (n.kind == Kind::Signed) {
        // "-0" is zero; every other number with a sign is out of range.
        if (n.signed_number == 0) {
            out = 0;
            return {};
        }
        return std::unexpected(invalid_value(v, expected));
    }
    if (n.unsigned_number > max) {
        return std::unexpected(invalid_value(v, expected));
    }
    out = static_cast<U>(n.unsigned_number);
    return {};
}

}  // namespace

std::size_t detail::field_index(std::span<const std::string_view> keys, std::string_view key, std::size_t expected) {
    const std::size_t n = keys.size();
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

std::string describe(const Value& v) {
    switch (v.kind()) {
    case Kind::Null:
        return "null";
    case Kind::Boolean:
        return v.boolean() ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned:
        return fmt::format("integer `{}`", v.number().unsigned_number);
    case Kind::Signed:
        return fmt::format("integer `{}`", v.number().signed_number);
    case Kind::Float:
        if (written_as_integer(v.written())) {
            return fmt::format("integer `{}`", v.written());
        }
        return fmt::format("floating point `{}`", v.written());
    case Kind::String:
        return fmt::format("string \"{}\"", v.text());
    case Kind::Array:
        return "sequence";
    case Kind::Object:
        return "map";
    }
    return "value";
}

std::string invalid_type(const Value& found, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe(found), expected);
}

std::string invalid_value(const Value& found, std::string_view expected) {
    return fmt::format("invalid value: {}, expected {}", describe(found), expected);
}

std::string duplicate_field(std::string_view key) {
    return fmt::format("duplicate field `{}`", key);
}

std::string missing_field(std::string_view key) {
    return fmt::format("missing field `{}`", key);
}

Status read(const Value& v, std::string& out) {
    if (v.kind() != Kind::String) {
        return std::unexpected(invalid_type(v, "a string"));
    }
    out = v.text();
    return {};
}

Status read(const Value& v, bool& out) {
    if (v.kind() != Kind::Boolean) {
        return std::unexpected(invalid_type(v, "a boolean"));
    }
    out = v.boolean();
    return {};
}

Status read(const Value& v, double& out) {
    if (!v.is_number()) {
        return std::unexpected(invalid_type(v, "f64"));
    }
    const Number n = v.number();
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

Status read(const Value& v, std::uint8_t& out) { return read_unsigned(v, out, "u8"); }
Status read(const Value& v, std::uint16_t& out) { return read_unsigned(v, out, "u16"); }
Status read(const Value& v, std::uint32_t& out) { return read_unsigned(v, out, "u32"); }
Status read(const Value& v, std::uint64_t& out) { return read_unsigned(v, out, "u64"); }

Status read(const Value& v, std::int64_t& out) {
    if (!v.is_number()) {
        return std::unexpected(invalid_type(v, "i64"));
    }
    const Number n = v.number();
    if (n.kind == Kind::Float) {
        return float_for_integer(v, "i64");
    }
    if (n.kind == Kind::Signed) {
        out = n.signed_number;
        return {};
    }
    if (n.unsigned_number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(invalid_value(v, "i64"));
    }
    out = static_cast<std::int64_t>(n.unsigned_number);
    return {};
}

}  // namespace vantorel_ipc::json
