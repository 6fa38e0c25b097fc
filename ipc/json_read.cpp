#include "ipc/json_read.hpp"

#include <fmt/format.h>

#include <limits>

namespace vantorel_ipc::json {
namespace {

bool written_as_integer(const std::string& text) {
    return text.find_first_of(".eE") == std::string::npos;
}

// Integers that did not fit 64 bits arrive as floats; report them as
// out-of-range integers rather than as floats.
Status not_an_integer(const Value& v, std::string_view expected) {
    if (v.kind == Kind::Float && written_as_integer(v.text)) {
        return std::unexpected(invalid_value(v, expected));
    }
    return std::unexpected(invalid_type(v, expected));
}

template <class U>
Status read_unsigned(const Value& v, U& out, std::string_view expected) {
    constexpr auto max = std::numeric_limits<U>::max();
    switch (v.kind) {
    case Kind::Unsigned:
        if (v.unsigned_number > max) {
            return std::unexpected(invalid_value(v, expected));
        }
        out = static_cast<U>(v.unsigned_number);
        return {};
    case Kind::Signed:
        // "-0" is zero; every other number with a sign is out of range.
        if (v.signed_number == 0) {
            out = 0;
            return {};
        }
        return std::unexpected(invalid_value(v, expected));
    default:
        return not_an_integer(v, expected);
    }
}

}  // namespace

std::string describe(const Value& v) {
    switch (v.kind) {
    case Kind::Null:
        return "null";
    case Kind::Boolean:
        return v.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned:
        return fmt::format("integer `{}`", v.unsigned_number);
    case Kind::Signed:
        return fmt::format("integer `{}`", v.signed_number);
    case Kind::Float:
        if (written_as_integer(v.text)) {
            return fmt::format("integer `{}`", v.text);
        }
        return fmt::format("floating point `{}`", v.text);
    case Kind::String:
        return fmt::format("string \"{}\"", v.text);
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
    if (v.kind != Kind::String) {
        return std::unexpected(invalid_type(v, "a string"));
    }
    out = v.text;
    return {};
}

Status read(const Value& v, bool& out) {
    if (v.kind != Kind::Boolean) {
        return std::unexpected(invalid_type(v, "a boolean"));
    }
    out = v.boolean;
    return {};
}

Status read(const Value& v, double& out) {
    switch (v.kind) {
    case Kind::Float:
        out = v.float_number;
        return {};
    case Kind::Unsigned:
        out = static_cast<double>(v.unsigned_number);
        return {};
    case Kind::Signed:
        out = static_cast<double>(v.signed_number);
        return {};
    default:
        return std::unexpected(invalid_type(v, "f64"));
    }
}

Status read(const Value& v, std::uint8_t& out) { return read_unsigned(v, out, "u8"); }
Status read(const Value& v, std::uint16_t& out) { return read_unsigned(v, out, "u16"); }
Status read(const Value& v, std::uint32_t& out) { return read_unsigned(v, out, "u32"); }
Status read(const Value& v, std::uint64_t& out) { return read_unsigned(v, out, "u64"); }

Status read(const Value& v, std::int64_t& out) {
    switch (v.kind) {
    case Kind::Signed:
        out = v.signed_number;
        return {};
    case Kind::Unsigned:
        if (v.unsigned_number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(invalid_value(v, "i64"));
        }
        out = static_cast<std::int64_t>(v.unsigned_number);
        return {};
    default:
        return not_an_integer(v, "i64");
    }
}

Status read(const Value& v, const Value*& out) {
    out = &v;
    return {};
}

}  // namespace vantorel_ipc::json
