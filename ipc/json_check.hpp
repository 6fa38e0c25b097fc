#pragma once
// The one check of a JSON text before anything reads it: the grammar of
// RFC 8259, UTF-8, no NUL byte and no byte-order mark, nesting at most
// `max_depth` deep. It accepts exactly what nlohmann's parser accepts but
// for numbers beyond the range of a double, which it lets through (a float
// field reads them as infinity). A text it refuses is handed to nlohmann's
// parser for the text of the fault, so that every error reads as before.

#include "ipc/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel_ipc::json::check {

struct Checked {
    // No object gives its first key twice (a key written with an escape
    // counts as given twice, to be sure).
    bool first_keys_alone = true;
};

// What the whole text holds, or none when it is not one valid JSON text.
std::optional<Checked> whole(std::string_view text);

// "parse error at line L, column C: ..." and the other texts of the fault
// in a text that `whole` refuses.
std::string error_text(std::string_view text);

}  // namespace vantorel_ipc::json::check
