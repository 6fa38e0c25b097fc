/*
 * Turns a Brand record, with its optional product name and accent text, into what is shown. The
 * product name has invisible characters and surrounding blanks removed, is cut to 100 characters
 * and falls back to "UPS". The accent is parsed from "#rrggbb" into a packed colour with red in
 * the low byte, falling back to default_accent. text_on picks black or white text by contrast.
 */
#include "ipc/branding.hpp"

#include "ipc/debug_text.hpp"
#include "ipc/record.hpp"
#include "ipc/utf8.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vantorel_ipc::branding {
namespace {

// Counted in code points, not bytes.
constexpr std::size_t max_name_chars = 100;
constexpr char32_t replacement = 0xFFFD;

struct Range {
    char32_t first;
    char32_t last;
};

// Cc, Cf and White_Space of Unicode 16.0, less U+0020.
constexpr std::array<Range, 25> invisible_ranges = {{
    {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},
    {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x1680, 0x1680},
    {0x180E, 0x180E},   {0x2000, 0x200F},   {0x2028, 0x202F},   {0x205F, 0x2064},   {0x2066, 0x206F},
    {0x3000, 0x3000},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
}};

// Linear scan; both ends of each range are inclusive.
bool in_ranges(char32_t c, const auto& ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// Invalid bytes read as U+FFFD: shown names stay valid UTF-8.
char32_t next_char(std::string_view s, std::size_t& pos) { return utf8::next(s, pos).value_or(replacement); }

std::u32string_view trim_end(std::u32string_view s) {
    while (!s.empty() && is_white_space(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::u32string_view trim(std::u32string_view s) {
    while (!s.empty() && is_white_space(s.front())) {
        s.remove_prefix(1);
    }
    return trim_end(s);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Maps a 0..255 sRGB channel to linear light: 0 gives 0.0, 255 gives 1.0.
double linear_channel(std::uint32_t channel) {
    const double c = static_cast<double>(channel) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

json::Status read(json::Reader& in, Brand& out) {
    return record::read_whole(in, "Brand", out, json::optional("product_name", &Brand::product_name),
                              json::optional("accent_color", &Brand::accent_color));
}

std::string debug_text(const Brand& b) {
    return debug::StructText("Brand")
        .field("product_name", b.product_name)
        .field("accent_color", b.accent_color)
        .finish();
}

// Keeps from the first byte of the first non-blank character to the last byte of the last one. A
// byte that does not decode counts as non-blank and is kept. Empty or all-blank input gives an
// empty view; " #abc " gives "#abc".
std::string_view trim_white_space(std::string_view s) {
    std::size_t begin = s.size();
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t at = pos;
        const auto c = utf8::next(s, pos);
        if (!c || !is_white_space(*c)) {
            begin = std::min(begin, at);
            end = pos;
        }
    }
    return begin < end ? s.substr(begin, end - begin) : std::string_view{};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_invisible(char32_t c) { return in_ranges(c, invisible_ranges); }

// Invisible characters go before trimming, so a name made only of controls and blanks also falls
// back to "UPS". Tabs and newlines are in the invisible table, so only the blanks outside it are
// left for the trim.
std::string product_name(const Brand& b) {
    if (!b.product_name) {
        return "UPS";
    }
    const std::string& text = *b.product_name;
    std::u32string kept;
    // The byte count bounds the number of code points.
    kept.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = next_char(text, pos);
        if (!is_invisible(c)) {
            kept += c;
        }
    }
    std::u32string_view name = trim(kept);
    if (name.empty()) {
        return "UPS";
    }
    // The cut can leave a trailing blank; the first character is never one.
    name = trim_end(name.substr(0, max_name_chars));
    std::string out;
    out.reserve(name.size());
    for (char32_t c : name) {
        utf8::append(out, c);
    }
    return out;
}

PackedColor accent(const Brand& b) {
    if (b.accent_color) {
        if (auto c = parse_hex(*b.accent_color)) {
            return *c;
        }
    }
    return default_accent;
}

// "#FF8000" gives digits 15,15,8,0,0,0, pairs 255,128,0 and 0x0080FF. Surrounding white space is
// allowed. A short form such as "#f80", a missing '#' or any non-hex digit gives nullopt.
std::optional<PackedColor> parse_hex(std::string_view text) {
    const std::string_view s = trim_white_space(text);
    if (s.size() != 7 || s[0] != '#') {
        return std::nullopt;
    }
    std::array<int, 6> d{};
    for (std::size_t i = 0; i < d.size(); ++i) {
        d[i] = hex_digit(s[i + 1]);
        if (d[i] < 0) {
            return std::nullopt;
        }
    }
    const auto pair = [&](std::size_t i) { return static_cast<PackedColor>(d[i] * 16 + d[i + 1]); };
    return pair(0) | pair(2) << 8 | pair(4) << 16;
}

// Compares the contrast ratio of the colour's relative luminance against black (luminance 0) and
// against white (luminance 1). A tie goes to black. White gives 21 against 1, so black; black
// gives 1 against 21, so white.
PackedColor text_on(PackedColor color) {
    const double r = linear_channel(color & 0xFF);
    const double g = linear_channel((color >> 8) & 0xFF);
    const double b = linear_channel((color >> 16) & 0xFF);
    const double l = (0.2126 * r + 0.7152 * g) + 0.0722 * b;
    const double with_black = (l + 0.05) / 0.05;
    // At l = 1 both forms give 1.0.
    const double with_white = l < 1.0 ? 1.05 / (l + 0.05) : (l + 0.05) / 1.05;
    return with_black >= with_white ? 0x000000 : 0xFFFFFF;
}

}  // namespace vantorel_ipc::branding
