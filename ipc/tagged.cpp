#include "ipc/tagged.hpp"

#include <optional>
#include <string>

namespace vantorel_ipc::tagged {
namespace {

// The tag of an object whose keys are all looked at: a second "t" fails
// even after a bad first one.
json::Result<json::Value> tag_among_all_keys(const json::Value& v) {
    std::optional<json::Value> tag;
    for (const json::Member& m : json::members(v)) {
        if (m.key == "t") {
            if (tag) {
                return std::unexpected(json::duplicate_field("t"));
            }
            tag = m.value;
        }
    }
    if (!tag) {
        return std::unexpected(json::missing_field("t"));
    }
    return *tag;
}

}  // namespace

json::Result<std::size_t> variant_index(const json::Value& v, std::string_view union_name,
                                        std::span<const std::string_view> tags) {
    if (v.kind() != json::Kind::Object) {
        return std::unexpected(json::invalid_type(v, "internally tagged enum " + std::string(union_name)));
    }
    // The agent writes "t" first. When no object of the line repeats its
    // first key, a "t" found first is the only one, and the other keys need
    // not be looked at.
    json::Result<json::Value> tag = std::unexpected(std::string());
    const json::MemberIterator first(v);
    if (v.first_keys_alone() && first != std::default_sentinel && first->key == "t") {
        tag = first->value;
    } else {
        tag = tag_among_all_keys(v);
    }
    if (!tag) {
        return std::unexpected(std::move(tag.error()));
    }
    if (tag->kind() != json::Kind::String) {
        return std::unexpected(json::invalid_type(*tag, "variant identifier"));
    }
    const std::string name = tag->text();
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (name == tags[i]) {
            return i;
        }
    }
    std::string error = "unknown variant `" + name + "`, expected one of ";
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i > 0) {
            error += ", ";
        }
        error += '`';
        error += tags[i];
        error += '`';
    }
    return std::unexpected(std::move(error));
}

}  // namespace vantorel_ipc::tagged
