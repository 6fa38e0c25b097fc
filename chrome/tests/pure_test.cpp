// Geometry, colour and choice rules that need no display.

#include "chrome/button.hpp"
#include "chrome/draw.hpp"
#include "chrome/event_loop.hpp"
#include "chrome/font.hpp"
#include "chrome/toggle.hpp"
#include "chrome/window.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vantorel_chrome;

// Each row gives the size, the cap and the radius expected. They fit the smaller of the cap and 2
// * the shorter side / 5 in integer division, with 5 then moved to 4 and 7 to 8, while 4, 6, 8 and
// 18 stay. A negative cap, or a side too short (2 * 1 / 5 = 0), gives 0. The last row has sides
// near the top of int.
TEST(ChromeRoundedBox, Radius) {
    struct Row {
        int w, h, max, radius;
    };
    const Row rows[] = {
        {20, 10, 9, 4},    // 2 * 10 / 5
        {40, 40, 5, 4},    // 5 becomes 4
        {40, 40, 7, 8},    // 7 becomes 8, beyond the maximum
        {40, 40, 6, 6},
        {40, 40, 8, 8},
        {40, 40, -3, 0},    // square corners
        {13, 100, 9, 4},    // 2 * 13 / 5 = 5, then 4
        {100, 18, 9, 8},    // 2 * 18 / 5 = 7, then 8
        {200, 100, 18, 18},
        {1, 1, 9, 0},
        {0, 0, 9, 0},
        {2000000000, 2000000000, 30, 30},  // 2 * w does not overflow
    };
    for (const Row& r : rows) {
        EXPECT_EQ(rounded_box_radius(r.w, r.h, r.max), r.radius) << r.w << "x" << r.h << " max " << r.max;
    }
}

// Twenty points, five per corner, going top-left, bottom-left, bottom-right, top-right. Each
// corner runs from one straight edge to the next, symmetric about its diagonal, with the middle
// point at (b, b) from the corner.
TEST(ChromeRoundedBox, VerticesRunRoundTheCorners) {
    // 40 x 40 at (10, 20), radius 8.
    const auto v = rounded_box_vertices(10, 20, 40, 40, 8);
    // Points lie on pixel centres: the left edge at 10 + 0.5 and the right at 10 + 40 - 0.5 =
    // 49.5.
    const double x0 = 10.5, y0 = 20.5, x1 = 49.5, y1 = 59.5, r = 8;
    const double a = 0.07612 * r, b = 0.29289 * r, c = 0.61732 * r;
    const std::vector<Point> expected{
        {x0 + r, y0}, {x0 + c, y0 + a}, {x0 + b, y0 + b}, {x0 + a, y0 + c}, {x0, y0 + r},
        {x0, y1 - r}, {x0 + a, y1 - c}, {x0 + b, y1 - b}, {x0 + c, y1 - a}, {x0 + r, y1},
        {x1 - r, y1}, {x1 - c, y1 - a}, {x1 - b, y1 - b}, {x1 - a, y1 - c}, {x1, y1 - r},
        {x1, y0 + r}, {x1 - a, y0 + c}, {x1 - b, y0 + b}, {x1 - c, y0 + a}, {x1 - r, y0},
    };
    // Stops here on a wrong count so the loop below never indexes past v.
    ASSERT_EQ(v.size(), expected.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_DOUBLE_EQ(v[i].x, expected[i].x) << "vertex " << i;
        EXPECT_DOUBLE_EQ(v[i].y, expected[i].y) << "vertex " << i;
    }
}

// A negative radius leaves all five points of a corner on the corner itself.
TEST(ChromeRoundedBox, SquareCornersRepeatTheCornerPoint) {
    const auto v = rounded_box_vertices(0, 0, 10, 6, -1);
    // corner * 5 is the first point of each corner; the other four must equal it.
    for (std::size_t corner = 0; corner < 4; ++corner) {
        for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(v[corner * 5 + i], v[corner * 5]);
    }
    EXPECT_EQ(v[0], (Point{0.5, 0.5}));
    // The corners of 10 x 6 at the origin sit half a pixel in: 10 - 0.5 = 9.5 and 6 - 0.5 = 5.5.
    EXPECT_EQ(v[5], (Point{0.5, 5.5}));
    EXPECT_EQ(v[10], (Point{9.5, 5.5}));
    EXPECT_EQ(v[15], (Point{9.5, 0.5}));
}

// The packed form holds the bytes in the other order, e.g. 0x0000FF becomes 0xFF000000. Any top
// byte of the packed value is dropped, so only the low 24 bits come back.
TEST(ChromeColor, PackedToToolkitAndBack) {
    struct Row {
        vantorel_ipc::branding::PackedColor packed;
        Color color;
    };
    const Row rows[] = {
        {0xFF8C5B, 0x5B8CFF00}, {0x160E0B, 0x0B0E1600}, {0x000000, 0x00000000},
        {0xFFFFFF, 0xFFFFFF00}, {0x0000FF, 0xFF000000}, {0xAB000000 | 0x123456, 0x56341200},  // top byte dropped
    };
    for (const Row& r : rows) {
        EXPECT_EQ(to_color(r.packed), r.color) << std::hex << r.packed;
        EXPECT_EQ(to_packed(r.color), r.packed & 0xFFFFFF) << std::hex << r.color;
    }
    EXPECT_EQ(to_color(vantorel_ipc::branding::default_accent), ACCENT_DEFAULT);
}

// Tone 1 picks one set, and every other tone tried (0, 2, 255) the other. The focus ring is white
// under all of them.
TEST(ChromeColor, ToneChoosesSet) {
    EXPECT_EQ(palette(1).PAGE, 0x0B0E1600u);
    for (Tone t : {Tone{0}, Tone{2}, Tone{255}}) {
        EXPECT_EQ(palette(t).PAGE, 0x0E132000u);
        EXPECT_EQ(palette(t).CARD, 0x181D2A00u);
    }
    for (Tone t : {Tone{0}, Tone{1}, Tone{2}}) EXPECT_EQ(focus_ring_color(t), 0xFFFFFF00u);
}

// Enabled with hover gives the hover fill and strong border. Enabled without hover gives the plain
// control fill and divider. A disabled control gets the card fill whatever the hover. Tone 1 reads
// SET_A; 0, 2 and 7 read SET_B.
TEST(ChromeColor, ControlColoursByState) {
    struct Row {
        bool enabled, hover;
        Tone tone;
        button::Colors colors;
    };
    const Row rows[] = {
        {true, true, 1, {SET_A.CONTROL_HOVER, SET_A.BORDER_STRONG}},
        {true, false, 1, {SET_A.CONTROL, SET_A.DIVIDER}},
        {false, true, 1, {SET_A.CARD, SET_A.DIVIDER}},
        {false, false, 1, {SET_A.CARD, SET_A.DIVIDER}},
        {true, true, 2, {SET_B.CONTROL_HOVER, SET_B.BORDER_STRONG}},
        {true, false, 0, {SET_B.CONTROL, SET_B.DIVIDER}},
        {false, false, 7, {SET_B.CARD, SET_B.DIVIDER}},
    };
    for (const Row& r : rows) EXPECT_EQ(button::colors(r.enabled, r.hover, r.tone), r.colors);
}

// The first character of a face marks its style, ' ' plain and 'B' bold. A pick is the index of
// the plain face and of a bold face of the same family, if any. For example, Cantarell plain at 1
// is picked with no bold, since the only bold is another family's. Of repeated faces the first
// counts: plain at 1, bold at 0.
TEST(ChromeFontPick, FaceLists) {
    using F = std::vector<std::string>;
    struct Row {
        F faces;
        std::optional<font::Pick> pick;
    };
    const Row rows[] = {
        {{}, std::nullopt},
        {{" Sans", "BSans", " Serif"}, std::nullopt},
        {{" Sans", " Tahoma", "BTahoma", " DejaVu Sans"}, font::Pick{1, 2}},
        {{" Sans", " Cantarell", "BDejaVu Sans", " DejaVu Sans"}, font::Pick{1, std::nullopt}},
        // Family order, not list order, decides.
        {{" Liberation Sans", " DejaVu Sans", "BDejaVu Sans", " Segoe UI"}, font::Pick{3, std::nullopt}},
        {{"BDejaVu Sans", " DejaVu Sans", "IDejaVu Sans", "PDejaVu Sans", "BDejaVu Sans"}, font::Pick{1, 0}},
        // Exact names only: no prefix, suffix or case match; italic is not plain.
        {{"IDejaVu Sans", " DejaVu Sans Mono", " dejavu sans", "DejaVu Sans", " DejaVu Sans ", "BLiberation Sans"},
         std::nullopt},
        {{" Liberation Sans", "BLiberation Sans", " Liberation Sans"}, font::Pick{0, 1}},
        {{" Segoe UI", "PSegoe UI", "BSegoe UI Semibold"}, font::Pick{0, std::nullopt}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(font::pick(r.faces), r.pick) << ::testing::PrintToString(r.faces);
    }
}

// The rows fit box = 2 * line height / 3, at least 8, and row = the larger of line height and box.
// For example 17 gives 11 and 17, and 6 gives 8 and 8.
TEST(ChromeToggleGeometry, BoxAndRowHeight) {
    struct Row {
        int line_height, box, row;
    };
    const Row rows[] = {{30, 20, 30}, {6, 8, 8}, {17, 11, 17}, {12, 8, 12}, {13, 8, 13}, {0, 8, 8}, {15, 10, 15}};
    for (const Row& r : rows) {
        EXPECT_EQ(toggle::box_size(r.line_height), r.box) << r.line_height;
        EXPECT_EQ(toggle::row_height(r.line_height), r.row) << r.line_height;
    }
}

// The box is centred in the widget's height: 20 + (17 - 11) / 2 = 23. The label area keeps the
// widget's y and height.
TEST(ChromeToggleGeometry, PartsInsideTheWidget) {
    struct Row {
        Rect widget;
        int line_height;
        toggle::Geometry g;
    };
    const Row rows[] = {
        {{10, 20, 200, 17}, 17, {11, 23, 2, 7, {26, 20, 184, 17}}},
        {{0, 0, 100, 30}, 30, {20, 5, 5, 10, {30, 0, 70, 30}}},
        {{5, 5, 50, 8}, 6, {8, 5, 2, 4, {17, 5, 38, 8}}},
        // A box taller than the row: (h - b) / 2 truncates toward zero.
        {{0, 10, 60, 5}, 6, {8, 9, 2, 4, {12, 10, 48, 5}}},
    };
    for (const Row& r : rows) EXPECT_EQ(toggle::geometry(r.widget, r.line_height), r.g);
}

// The second field is the first plus the content height (33 + 600 = 633). The close button is one
// line height square, 9 from the top, with its right edge 9 from the window's: 760 - 9 - 15 = 736.
TEST(ChromeWindowLayout, BarAndCloseButton) {
    struct Row {
        int width, content, line_height;
        window::Layout layout;
    };
    const Row rows[] = {
        {760, 600, 15, {33, 633, 10, 28, {736, 9, 15, 15}}},
        {300, 100, 5, {23, 123, 4, 22, {286, 9, 5, 5}}},
        {400, 0, 6, {24, 24, 4, 22, {385, 9, 6, 6}}},
    };
    for (const Row& r : rows) EXPECT_EQ(window::layout(r.width, r.content, r.line_height), r.layout);
}

// 0xff0d and 0xff8d are the X keysyms of Return and keypad Enter, which activate even with empty
// text. Space activates only with the text " ". A null text never activates.
TEST(ChromeKeys, ActivationKeys) {
    struct Row {
        int key;
        const char* text;
        bool activates;
    };
    const Row rows[] = {
        {0xff0d, "\r", true},  {0xff8d, "\r", true}, {' ', " ", true},   {0xff0d, "", true},
        {0x0d, "", false},     {'a', "a", false},    {' ', "  ", false}, {0xff09, "\t", false},
        {0xff1b, "\x1b", false}, {'x', nullptr, false}, {0xff8c, "", false},
    };
    for (const Row& r : rows) EXPECT_EQ(button::is_activation_key(r.key, r.text), r.activates) << std::hex << r.key;
}

// Results 0 and 1 call for nothing; any other value, 0.5 and -1 included, pauses. Only the first
// such result reports, and the shared flag stays set afterwards, so 0.5 after a later 1.0 still
// does not report.
TEST(ChromeEventLoop, OddWaitResultsPauseAndReportOnce) {
    std::atomic<bool> reported{false};
    const event_loop::Reaction none{};
    EXPECT_EQ(event_loop::react(0.0, reported), none);
    EXPECT_EQ(event_loop::react(1.0, reported), none);
    EXPECT_FALSE(reported.load());
    EXPECT_EQ(event_loop::react(2.0, reported), (event_loop::Reaction{true, true}));
    EXPECT_EQ(event_loop::react(3.0, reported), (event_loop::Reaction{true, false}));
    EXPECT_EQ(event_loop::react(-1.0, reported), (event_loop::Reaction{true, false}));
    EXPECT_EQ(event_loop::react(1.0, reported), none);
    EXPECT_EQ(event_loop::react(0.5, reported), (event_loop::Reaction{true, false}));
}

// 'w' a wake-up from a worker (through a copy, as workers hold them), 'r'
// the main thread rearming before it takes; then how often the toolkit's
// wait was woken.
TEST(ChromeEventLoop, OneWakeUpWaitsUntilTheMainThreadRearms) {
    struct Row {
        const char* steps;
        int awakened;
    };
    const Row rows[] = {
        {"", 0},      {"w", 1},     {"www", 1},  {"wr", 1},    {"wrw", 2},
        {"wwrww", 2}, {"rw", 1},    {"rrw", 1},  {"wrwrw", 3}, {"wrr", 1},
    };
    for (const Row& r : rows) {
        int awakened = 0;
        // A fresh waker per row, so each row starts unwoken and armed.
        const event_loop::Waker main_side([&awakened] { ++awakened; });
        // The copy shares the original's state: after one wake, neither side wakes again until
        // rearm. For example, "wwrww" wakes on the first and the fourth step, 2 in all.
        const event_loop::Waker worker_side = main_side;
        for (const char* c = r.steps; *c != 0; ++c) {
            if (*c == 'w') worker_side.wake();
            else main_side.rearm();
        }
        EXPECT_EQ(awakened, r.awakened) << r.steps;
    }
}

}  // namespace
