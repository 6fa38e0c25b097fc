#pragma once
// Geometry, palettes, text style and the rounded box every control, card and
// title bar is drawn with.

#include "ipc/branding.hpp"

#include <array>
#include <cstdint>

namespace vantorel_chrome {

// Pixels, in the coordinates of the top-level window.
struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    bool operator==(const Rect&) const = default;
};

// 1 selects palette set A, anything else set B.
using Tone = std::uint8_t;

// Toolkit colour: 0xRRGGBB00 (the same type as Fl_Color).
using Color = unsigned int;

struct Palette {
    Color PAGE;
    Color CARD;
    Color CONTROL;
    Color CONTROL_HOVER;
    Color DIVIDER;
    Color BORDER_STRONG;
    Color TEXT;
    Color TEXT_SECONDARY;
    Color TEXT_MUTED;
    Color DANGER;
    Color WARNING;
    // Drawn by the programs' own windows only, like WARNING: a state that
    // is well (a UPS on mains), a state not known, and the faintest text
    // (an identifier under its heading).
    Color SUCCESS;
    Color NEUTRAL;
    Color TEXT_FAINT;
};

inline constexpr Palette SET_A{0x0B0E1600, 0x16182000, 0x1C1F2600, 0x26283000, 0x21242B00, 0x32353B00,
                               0xE8EDF600, 0xAAB6C800, 0x6B778700, 0xE9624A00, 0xE3A54400,
                               0x46C08A00, 0x7A869600, 0x47516000};
inline constexpr Palette SET_B{0x0E132000, 0x181D2A00, 0x1F243000, 0x282D3800, 0x24283400, 0x35394400,
                               0xE8EDF600, 0xAAB6C800, 0x6B778700, 0xE9624A00, 0xE3A54400,
                               0x46C08A00, 0x7A869600, 0x47516000};
inline constexpr Color ACCENT_DEFAULT = 0x5B8CFF00;

constexpr const Palette& palette(Tone tone) { return tone == 1 ? SET_A : SET_B; }

// Packed r | g << 8 | b << 16 to 0xRRGGBB00.
constexpr Color to_color(vantorel_ipc::branding::PackedColor packed) {
    const std::uint32_t p = packed & 0xFFFFFFu;
    return ((p & 0xFFu) << 24) | ((p & 0xFF00u) << 8) | ((p & 0xFF0000u) >> 8);
}

// 0xRRGGBB00 to packed r | g << 8 | b << 16.
constexpr vantorel_ipc::branding::PackedColor to_packed(Color color) {
    return ((color >> 24) & 0xFFu) | ((color >> 8) & 0xFF00u) | ((color << 8) & 0xFF0000u);
}

// White for both sets: the contrast colour of the tone's page.
Color focus_ring_color(Tone tone);

struct TextStyle {
    std::int32_t font = 0;
    std::int32_t size = 14;
    Color color = SET_A.TEXT;
};

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

// Corner radius actually used for a box of w x h asked to round by `max_radius`.
std::int32_t rounded_box_radius(std::int32_t w, std::int32_t h, std::int32_t max_radius);

// The outline of the box, five points per corner, on pixel centres.
std::array<Point, 20> rounded_box_vertices(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                           std::int32_t max_radius);

// Draws into the current drawing context, anti-aliased where the context is
// a window; the drawing colour is left as it was.
void rounded_box(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::int32_t max_radius,
                 bool filled, Color color);

// The circle or ellipse inscribed in the box, filled or as a 1-pixel line.
void oval(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, bool filled, Color color);

}  // namespace vantorel_chrome
