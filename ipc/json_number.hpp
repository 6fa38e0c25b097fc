#pragma once
// Turning the digits of a JSON number into a value.

#include <string_view>

namespace vantorel_ipc::json::number_value {

// The double nearest to the number `written` (a valid JSON number); beyond
// the range of a double, infinity of its sign; too small for it, zero.
double nearest_double(std::string_view written);

}  // namespace vantorel_ipc::json::number_value
