#pragma once
// Typed reading of agent records from a JSON text, in one pass.
//
// Rules shared by every record: keys are matched exactly, unknown keys are
// skipped, keys are handled in the order they stand, a known key given twice
// fails with "duplicate field `k`", and after the last key the first missing
// required field (in declaration order) fails with "missing field `k`".
// Optional fields are none when absent or null; defaulted fields keep the
// record's default when absent and refuse null.
//
// A record type R takes part by providing, in its own namespace,
//     json::Status read(json::Reader&, R&);
// usually written with `read_record`; it reads one value and leaves the
// reader after it. An enumeration takes part by specialising `EnumTraits`.
//
// A fault of the text itself (not JSON) comes before any fault of a record,
// wherever it stands: `read_text` settles which one a failed reading reports.

#include "ipc/json.hpp"
#include "ipc/json_check.hpp"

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

// `found` as Reader::describe_next gives it: "string \"2\"", "map", ...
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string duplicate_field(std::string_view key);
std::string missing_field(std::string_view key);

// The reading stopped at a fault of the text; `read_text` puts the fault's
// own text in its place.
Status text_fault();

Status read(Reader& in, std::string& out);
Status read(Reader& in, bool& out);
Status read(Reader& in, double& out);
Status read(Reader& in, std::uint8_t& out);
Status read(Reader& in, std::uint16_t& out);
Status read(Reader& in, std::uint32_t& out);
Status read(Reader& in, std::uint64_t& out);
Status read(Reader& in, std::int64_t& out);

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
Status read(Reader& in, E& out) {
    std::uint8_t n = 0;
    if (auto st = read(in, n); !st) {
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
Status read(Reader& in, std::vector<T>& out) {
    if (!in.at_array()) {
        return std::unexpected(invalid_type(in.describe_next(), "a sequence"));
    }
    in.open_array();
    std::vector<T> list;
    while (in.next_item()) {
        if (list.empty()) {
            list.reserve(4);  // most lists are short: fewer steps of growth
        }
        // Read in place: a failed item fails the whole list, which is dropped.
        if (auto st = read(in, list.emplace_back()); !st) {
            return st;
        }
    }
    if (in.faulted()) {
        return text_fault();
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
Status read_member(Reader& in, T& out) {
    return read(in, out);
}

template <class T>
Status read_member(Reader& in, std::optional<T>& out) {
    if (in.at_null()) {
        out.reset();
        return in.null() ? Status{} : text_fault();
    }
    // Read in place: the member belongs to a record being read, which a
    // failure drops whole.
    return read(in, out.emplace());
}

}  // namespace detail

// Reads the fields of one object into `out` (which holds the defaults).
// `type_name` appears in the error for a value that is not an object.
// Keys no field names are skipped, so a record can be read straight from
// the object of a tagged variant whose tag key stands among its keys.
template <class R, class... M>
Status read_record(Reader& in, std::string_view type_name, R& out, const Field<R, M>&... fields) {
    if (!in.at_object()) {
        return std::unexpected(invalid_type(in.describe_next(), "struct " + std::string(type_name)));
    }
    in.open_object();
    const std::array<std::string_view, sizeof...(M)> keys{fields.key...};
    std::array<bool, sizeof...(M)> seen{};
    std::size_t expected = 0;
    std::string_view key;
    while (true) {
        const std::string_view likely = expected < keys.size() ? keys[expected] : std::string_view();
        if (!in.next_member(key, likely)) {
            break;
        }
        const std::size_t index =
            key.data() == likely.data() && !likely.empty() ? expected : detail::field_index(keys, key, expected);
        if (index == keys.size()) {
            if (!in.skip()) {
                return text_fault();
            }
            continue;
        }
        if (seen[index]) {
            return std::unexpected(duplicate_field(keys[index]));
        }
        seen[index] = true;
        expected = index + 1;
        Status status;
        std::size_t i = 0;
        ((i++ == index ? (void)(status = detail::read_member(in, out.*(fields.member))) : (void)0), ...);
        if (!status) {
            return status;
        }
    }
    if (in.faulted()) {
        return text_fault();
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

// The outcome of reading the whole `text` with `in`: the value read, unless
// something follows it, and the fault of the text before any other.
template <class T>
Result<T> read_text(std::string_view text, Reader& in, Result<T> read) {
    if (read && !in.at_end()) {
        read = std::unexpected(std::string());
    }
    if (!read && !check::valid(text)) {
        return std::unexpected(check::error_text(text));
    }
    return read;
}

// Reads one whole JSON text as T; nothing of a failed reading survives.
template <class T>
Result<T> parse_as(std::string_view text) {
    Reader in(text);
    Result<T> result{std::in_place};
    if (auto st = read(in, *result); !st) {
        result = std::unexpected(std::move(st.error()));
    }
    return read_text(text, in, std::move(result));
}

}  // namespace vantorel_ipc::json
