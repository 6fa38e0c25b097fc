/*
 * Decodes and encodes UTF-8 by hand. `next` reads the lead byte for the sequence length, the
 * smallest value that length may carry and the lead's payload bits, then folds in six bits per
 * continuation byte. `valid` walks a string with it, and `append` writes the same bit layout in
 * reverse.
 */
#include "ipc/utf8.hpp"

namespace vantorel_ipc::utf8 {

std::optional<char32_t> next(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    std::size_t len = 0;
    char32_t min = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        ++pos;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, min = 0x80, c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, min = 0x800, c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, min = 0x10000, c = b0 & 0x07;
    } else {
        ++pos;
        return std::nullopt;
    }
    // Checked before any continuation byte is read, so `s[pos + i]` stays in range: a three-byte
    // lead on the last byte of a string gives none.
    if (s.size() - pos < len) {
        ++pos;
        return std::nullopt;
    }
    for (std::size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return std::nullopt;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // `min` rejects overlong forms: C0 80 folds to 0, which is below 0x80, so it is refused.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return std::nullopt;
    }
    pos += len;
    return c;
}

bool valid(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        // ASCII is stepped over without the call; `next` would give the same result.
        if (static_cast<unsigned char>(s[pos]) < 0x80) {
            ++pos;
        } else if (!next(s, pos)) {
            return false;
        }
    }
    return true;
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace vantorel_ipc::utf8
