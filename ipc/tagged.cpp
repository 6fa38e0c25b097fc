/*
 * Finds which variant of an internally tagged union a JSON object names, as the position of its
 * tag string in a list of names. `tag_written_first` is the quick check that looks only at the
 * object's first key. `variant_index` walks every key, marks where the tag's value stands, and
 * then rewinds there to read it. When no name matches, it builds a message listing all the names.
 * Both leave the reader inside the object, so the caller rewinds before reading the body.
 */
#include "ipc/tagged.hpp"

#include <string>

namespace vantorel_ipc::tagged {
namespace {

// Linear search from the front, so a name listed twice gives its lower index; an empty list always
// gives none.
std::optional<std::size_t> index_of(std::string_view name, std::span<const std::string_view> tags) {
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (name == tags[i]) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> tag_written_first(json::Reader& in, std::span<const std::string_view> tags) {
    std::string_view key;
    // Gives up, with no error, at the first check that fails; the reader may then be partway into
    // the object.
    if (!in.open_object() || !in.next_member(key) || key != json::tag_key || !in.at_string()) {
        return std::nullopt;
    }
    std::string name;
    if (!in.string(name)) {
        return std::nullopt;
    }
    return index_of(name, tags);
}

json::Result<std::size_t> variant_index(json::Reader& in, std::string_view union_name,
                                        std::span<const std::string_view> tags) {
    // The type is checked before anything is consumed, so the message can describe the value at
    // the reader.
    if (!in.at_object()) {
        return std::unexpected(json::invalid_type(in.describe_next(), "internally tagged enum " + std::string(union_name)));
    }
    // Every key is visited first: a second "t" fails even after a bad first one.
    in.open_object();
    // Marks the tag's value rather than reading it, so that a duplicate or a fault in a later key
    // is reported first.
    std::optional<json::Reader::Mark> tag;
    std::string_view key;
    while (in.next_member(key)) {
        if (key == json::tag_key) {
            // A second tag fails at once, before the remaining keys are skipped.
            if (tag) {
                return std::unexpected(json::duplicate_field(json::tag_key));
            }
            tag = in.mark();
        }
        // A failed skip ends the walk, and the text fault then outranks a missing tag.
        if (!in.skip()) {
            break;
        }
    }
    if (in.faulted()) {
        return std::unexpected(json::text_fault().error());
    }
    if (!tag) {
        return std::unexpected(json::missing_field(json::tag_key));
    }
    in.rewind(*tag);
    if (!in.at_string()) {
        return std::unexpected(json::invalid_type(in.describe_next(), "variant identifier"));
    }
    std::string name;
    in.string(name);
    if (const auto index = index_of(name, tags)) {
        return *index;
    }
    // With the tags On and Off and a tag Dim, this gives "unknown variant `Dim`, expected one of
    // `On`, `Off`".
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
