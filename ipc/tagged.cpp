#include "ipc/tagged.hpp"

#include <string>

namespace vantorel_ipc::tagged {

json::Result<std::size_t> variant_index(const json::Value& v, std::string_view union_name,
                                        std::span<const std::string_view> tags) {
    if (v.kind != json::Kind::Object) {
        return std::unexpected(json::invalid_type(v, "internally tagged enum " + std::string(union_name)));
    }
    // Every key is visited first: a second "t" fails even after a bad first one.
    const json::Value* tag = nullptr;
    for (const json::Member& m : v.members) {
        if (m.key == "t") {
            if (tag != nullptr) {
                return std::unexpected(json::duplicate_field("t"));
            }
            tag = &m.value;
        }
    }
    if (tag == nullptr) {
        return std::unexpected(json::missing_field("t"));
    }
    if (tag->kind != json::Kind::String) {
        return std::unexpected(json::invalid_type(*tag, "variant identifier"));
    }
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (tag->text == tags[i]) {
            return i;
        }
    }
    std::string error = "unknown variant `" + tag->text + "`, expected one of ";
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
