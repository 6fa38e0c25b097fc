#pragma once
// Reading an internally tagged union: one JSON object whose key "t" names
// the variant and whose other keys are the variant's body. The tag may
// stand anywhere among the keys; the body is read from the same object
// afterwards, since record readers skip the "t" key they do not know.
//
// Failures come in the order of the keys looked at: an object whose "t" is
// missing or given twice fails so before anything of its body is read, then
// a tag that is not a string or names no variant ("unknown variant `x`,
// expected one of `a`, `b`"), then the body's own faults.

#include "ipc/json.hpp"
#include "ipc/json_read.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace vantorel_ipc::tagged {

// The index in `tags` of the object's tag, looking at every key of the
// object; the reader is left anywhere in it.
json::Result<std::size_t> variant_index(json::Reader& in, std::string_view union_name,
                                        std::span<const std::string_view> tags);

// The index of the tag when it is the object's first key, as the agent
// writes it, and names a variant; none otherwise.
std::optional<std::size_t> tag_written_first(json::Reader& in, std::span<const std::string_view> tags);

// Reads the tagged object at the reader: `body(index)` reads the variant
// from the reader, which stands at the object's "{", and leaves it after
// the object. When the tag comes first and only once, the object is read
// once; otherwise its keys are looked at before the body is read.
template <class Body>
json::Status read(json::Reader& in, std::string_view union_name, std::span<const std::string_view> tags,
                  Body&& body) {
    const json::Reader::Mark start = in.mark();
    const std::size_t depth = in.depth() + 1;
    if (in.at_object()) {
        if (const auto index = tag_written_first(in, tags)) {
            in.rewind(start);
            json::Status st = body(*index);
            if (st && in.tag_keys_at(depth) == 1) {
                return st;
            }
        }
        if (in.faulted()) {
            return json::text_fault();
        }
        in.rewind(start);
    }
    const auto index = variant_index(in, union_name, tags);
    if (!index) {
        return std::unexpected(index.error());
    }
    in.rewind(start);
    return body(*index);
}

// The same for a union read into one value: `variant(index)` reads the
// variant's body and gives the value or its fault.
template <class T, class Variant>
json::Result<T> read_as(json::Reader& in, std::string_view union_name, std::span<const std::string_view> tags,
                        Variant&& variant) {
    json::Result<T> value = std::unexpected(std::string());
    json::Status st = read(in, union_name, tags, [&](std::size_t index) -> json::Status {
        value = variant(index);
        return value ? json::Status{} : std::unexpected(value.error());
    });
    if (!st) {
        return std::unexpected(std::move(st.error()));
    }
    return value;
}

}  // namespace vantorel_ipc::tagged
