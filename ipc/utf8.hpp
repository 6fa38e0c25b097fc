#pragma once
// Walking UTF-8 text one Unicode scalar value at a time.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel_ipc::utf8 {

// Decodes the character at `pos` (which must be < s.size()) and moves `pos`
// past it. A byte that starts no well-formed sequence (overlong forms and
// surrogates included) gives none and moves `pos` by one byte.
std::optional<char32_t> next(std::string_view s, std::size_t& pos);

// Whether every byte belongs to a well-formed sequence.
bool valid(std::string_view s);

// Appends one scalar value as UTF-8.
void append(std::string& out, char32_t c);

}  // namespace vantorel_ipc::utf8
