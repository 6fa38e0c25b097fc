#pragma once
// Reading the tag of an internally tagged union: one JSON object whose key
// "t" names the variant and whose other keys are the variant's body. The
// tag may stand anywhere among the keys; the body is read from the same
// object afterwards, since record readers skip the "t" key they do not know.

#include "ipc/json.hpp"
#include "ipc/json_read.hpp"

#include <cstddef>
#include <span>
#include <string_view>

namespace vantorel_ipc::tagged {

// The index in `tags` of the object's tag. Fails when `v` is not an object,
// when "t" is missing or given twice, when the tag is not a string, or with
// "unknown variant `x`, expected one of `a`, `b`" for another string.
json::Result<std::size_t> variant_index(const json::Value& v, std::string_view union_name,
                                        std::span<const std::string_view> tags);

}  // namespace vantorel_ipc::tagged
