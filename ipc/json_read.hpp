#pragma once
// Typed reading of agent records from a checked JSON text.
//
// Rules shared by every record: keys are matched exactly, unknown keys are
// skipped, keys are handled in the order they stand, a known key given twice
// fails with "duplicate field `k`", and after the last key the first missing
// required field (in declaration order) fails with "missing field `k`".
// Optional fields are none when absent or null; defaulted fields keep the
// record's default when absent and refuse null.
//
// A record type R takes part by providing, in its own namespace,
//     json::Status read(const json::Value&, R&);
// usually written with `read_record`. An enumeration takes part by
// specialising `EnumTraits`.

#include "ipc/json.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel_ipc::json {

using Status = std::expected<void, std::string>;

template <class T>
using Result = std::expected<T, std::string>;

// "string \"2\"", "integer `256`", "floating point `3.0`", "null", "map", ...
std::string describe(const Value& found);
std::string invalid_type(const Value& found, std::string_view expected);
std::string invalid_value(const Value& found, std::string_view expected);
std::string duplicate_field(std::string_view key);
std::string missing_field(std::string_view key);

Status read(const Value& v, std::string& out);
Status read(const Value& v, bool& out);
Status read(const Value& v, double& out);
Status read(const Value& v, std::uint8_t& out);
Status read(const Value& v, std::uint16_t& out);
Status read(const Value& v, std::uint32_t& out);
Status read(const Value& v, std::uint64_t& out);
Status read(const Value& v, std::int64_t& out);

// Enumerations carried as 1-based unsigned 8-bit numbers. Specialise with
//     static constexpr std::string_view name = "ShutdownPhase";
//     static constexpr std::array<std::string_view, N> names = {...};  // wire 1..N
template <class E>
struct EnumTraits;

template <class E>
concept WireEnum = requires {
    EnumTraits<E>::name;
    EnumTraits<E>::names;
};

// The enumerator's name; numbers outside the enumeration show as digits.
template <WireEnum E>
std::string debug_name(E e) {
    const auto n = static_cast<std::size_t>(e);
    if (n >= 1 && n <= EnumTraits<E>::names.size()) {
        return std::string(EnumTraits<E>::names[n - 1]);
    }
    return std::to_string(n);
}

// Maps a wire number to the enumeration, or "unknown Name: N".
template <WireEnum E>
Result<E> enum_from(std::uint8_t n) {
    if (n >= 1 && n <= EnumTraits<E>::names.size()) {
        return static_cast<E>(n);
    }
    return std::unexpected("unknown " + std::string(EnumTraits<E>::name) + ": " + std::to_string(n));
}

template <WireEnum E>
Status read(const Value& v, E& out) {
    std::uint8_t n = 0;
    if (auto st = read(v, n); !st) {
        return st;
    }
    auto e = enum_from<E>(n);
    if (!e) {
        return std::unexpected(std::move(e.error()));
    }
    out = *e;
    return {};
}

template <class T>
Status read(const Value& v, std::vector<T>& out) {
    if (v.kind() != Kind::Array) {
        return std::unexpected(invalid_type(v, "a sequence"));
    }
    std::vector<T> list;
    for (const Value& item : items(v)) {
        T element{};
        if (auto st = read(item, element); !st) {
            return st;
        }
        list.push_back(std::move(element));
    }
    out = std::move(list);
    return {};
}

enum class Presence : std::uint8_t { Required, Optional, Defaulted };

template <class R, class M>
struct Field {
    std::string_view key;
    M R::*member;
    Presence presence;
};

template <class R, class M>
constexpr Field<R, M> required(std::string_view key, M R::*member) {
    return {key, member, Presence::Required};
}

// The member is a std::optional: absent or null gives none.
template <class R, class M>
constexpr Field<R, std::optional<M>> optional(std::string_view key, std::optional<M> R::*member) {
    return {key, member, Presence::Optional};
}

// Absent keeps the member's default; null is refused like any wrong type.
template <class R, class M>
constexpr Field<R, M> defaulted(std::string_view key, M R::*member) {
    return {key, member, Presence::Defaulted};
}

namespace detail {

// Where `key` stands among `keys`, or keys.size(). The search starts at
// `expected`: keys mostly come in the order the record declares them.
std::size_t field_index(std::span<const std::string_view> keys, std::string_view key, std::size_t expected);

template <class T>
Status read_member(const Value& v, T& out) {
    return read(v, out);
}

template <class T>
Status read_member(const Value& v, std::optional<T>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    T value{};
    if (auto st = read(v, value); !st) {
        return st;
    }
    out = std::move(value);
    return {};
}

}  // namespace detail

// Reads the fields of one object into `out` (which holds the defaults).
// `type_name` appears in the error for a value that is not an object.
// Keys no field names are skipped, so a record can be read straight from
// the object of a tagged variant whose tag key stands among its keys.
template <class R, class... M>
Status read_record(const Value& v, std::string_view type_name, R& out, const Field<R, M>&... fields) {
    if (v.kind() != Kind::Object) {
        return std::unexpected(invalid_type(v, "struct " + std::string(type_name)));
    }
    const std::array<std::string_view, sizeof...(M)> keys{fields.key...};
    std::array<bool, sizeof...(M)> seen{};
    std::size_t expected = 0;
    for (const Member& m : members(v)) {
        const std::size_t index = detail::field_index(keys, m.key, expected);
        if (index == keys.size()) {
            continue;
        }
        if (seen[index]) {
            return std::unexpected(duplicate_field(keys[index]));
        }
        seen[index] = true;
        expected = index + 1;
        Status status;
        std::size_t i = 0;
        ((i++ == index ? (void)(status = detail::read_member(m.value, out.*(fields.member))) : (void)0), ...);
        if (!status) {
            return status;
        }
    }
    Status status;
    std::size_t index = 0;
    auto settle = [&](const auto& field) {
        if (status && !seen[index] && field.presence == Presence::Required) {
            status = std::unexpected(missing_field(field.key));
        }
        ++index;
    };
    (settle(fields), ...);
    return status;
}

// Reads a whole value as T; nothing of a failed reading survives.
template <class T>
Result<T> read_as(const Value& v) {
    T out{};
    if (auto st = read(v, out); !st) {
        return std::unexpected(std::move(st.error()));
    }
    return out;
}

// Parses one JSON text and reads it as T.
template <class T>
Result<T> parse_as(std::string_view text) {
    auto tree = parse(text);
    if (!tree) {
        return std::unexpected(std::move(tree.error()));
    }
    return read_as<T>(*tree);
}

}  // namespace vantorel_ipc::json
