#pragma once
// Operator branding reported by the agent, and the rules that make its
// untrusted text and colour safe to show.

#include "ipc/json_read.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel_ipc::branding {

// Colours here are packed red | green << 8 | blue << 16.
using PackedColor = std::uint32_t;

inline constexpr PackedColor default_accent = 0xFF8C5B;

struct Brand {
    std::optional<std::string> product_name;
    std::optional<std::string> accent_color;

    bool operator==(const Brand&) const = default;
};

json::Status read(json::Reader& in, Brand& out);
std::string debug_text(const Brand& b);

// The name to show: invisible characters dropped, trimmed, at most 100
// characters; "UPS" when nothing is left. Never empty.
std::string product_name(const Brand& b);

// The accent colour, or `default_accent` when absent or not accepted.
PackedColor accent(const Brand& b);

// "#" and six hex digits, white space around allowed.
std::optional<PackedColor> parse_hex(std::string_view text);

// Characters removed from display names (controls, format characters and
// white space other than U+0020).
bool is_invisible(char32_t c);

// Unicode White_Space.
bool is_white_space(char32_t c);

// The text without White_Space at either end; bytes that are not UTF-8
// count as text.
std::string_view trim_white_space(std::string_view s);

// 0x000000 or 0xFFFFFF, whichever contrasts better (WCAG 2); ties to black.
PackedColor text_on(PackedColor color);

}  // namespace vantorel_ipc::branding
