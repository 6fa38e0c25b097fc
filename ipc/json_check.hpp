#pragma once
// Whether a whole text is one JSON text, and the text of its fault when it
// is not. The reader accepts exactly what nlohmann's parser accepts but for
// a byte-order mark, a NUL byte and nesting deeper than `max_depth`, which
// it refuses, and numbers beyond the range of a double, which it lets
// through (a float field reads them as infinity). The text of a fault is
// nlohmann's, so that every error reads as it always has.

#include <string>
#include <string_view>

namespace vantorel_ipc::json::check {

bool valid(std::string_view text);

// "parse error at line L, column C: ..." and the other texts of the fault
// in a text that is not valid.
std::string error_text(std::string_view text);

}  // namespace vantorel_ipc::json::check
