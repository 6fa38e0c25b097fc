#pragma once
// Walking a JSON text that has been checked already: every value is closed,
// every string well formed, so these steps look for the next delimiter only
// and never for a fault. Pointers point into the text; `end` is its end.

#include "ipc/json.hpp"

#include <string>
#include <string_view>

namespace vantorel_ipc::json::text {

inline constexpr std::string_view null_literal = "null";

inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline const char* skip_ws(const char* p, const char* end) {
    while (p != end && is_space(*p)) {
        ++p;
    }
    return p;
}

// Just past the value that starts at `p`.
const char* skip_value(const char* p, const char* end);

// The string at `p` (its opening quotation mark), unescaped into `out`;
// gives the position just past it.
const char* unescape(const char* p, const char* end, std::string& out);

// The key at `p`: `key` is the written text when it has no escapes, else
// `buffer` unescaped. Gives the position just past its closing quotation mark.
const char* key(const char* p, const char* end, std::string& buffer, std::string_view& key);

// The number at `p` (a valid JSON number); `after` is set just past it.
Number number(const char* p, const char* end, const char*& after);

// Whether the number `written` lies beyond the range of a double (read here
// as infinity; nlohmann's parser refuses it as an overflow).
bool beyond_double(std::string_view written);

}  // namespace vantorel_ipc::json::text
