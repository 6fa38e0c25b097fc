// Where tabs lie and how the scroll bar's thumb maps to offsets; no display.

#include "chrome/scrollbar.hpp"
#include "chrome/tabs.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace {

using namespace vantorel_chrome;
using scrollbar::Thumb;

// Each tab is its label width plus 36, and the spans abut: widths 40 and 80 give {0, 76} and {76,
// 116}. No labels give no spans.
TEST(ChromeTabGeometry, SpansTouchAndAdd36ToTheText) {
    struct Row {
        std::vector<std::int32_t> widths;
        std::vector<tabs::Span> spans;
    };
    const Row rows[] = {
        {{40, 80}, {{0, 76}, {76, 116}}},
        {{0}, {{0, 36}}},
        {{10, 10, 10}, {{0, 46}, {46, 46}, {92, 46}}},
        {{}, {}},
    };
    for (const Row& r : rows) EXPECT_EQ(tabs::spans(r.widths), r.spans) << r.widths.size() << " labels";
}

TEST(ChromeTabGeometry, TabUnderAPosition) {
    const std::vector<std::int32_t> widths{40, 80};
    const auto s = tabs::spans(widths);
    struct Row {
        std::int32_t x;
        std::optional<std::uint32_t> tab;
    };
    // Tabs are half-open: 75 is tab 0's last pixel, 76 is tab 1's first, and 192 = 76 + 116 is
    // past the end.
    const Row rows[] = {{-1, std::nullopt}, {0, 0u}, {75, 0u}, {76, 1u}, {191, 1u}, {192, std::nullopt}};
    for (const Row& r : rows) EXPECT_EQ(tabs::tab_at(s, r.x), r.tab) << "x " << r.x;
    EXPECT_EQ(tabs::tab_at({}, 0), std::nullopt);
}

TEST(ChromeScrollGeometry, Thumb) {
    constexpr std::int32_t BIG = std::numeric_limits<std::int32_t>::max();
    struct Row {
        Track track;
        std::int32_t height;
        std::optional<Thumb> thumb;  // size, top, travel, max
    };
    // First row: size 400 × 400 / 1000 = 160, travel 400 − 160 = 240, max 1000 − 400 = 600, and
    // top 300 × 240 / 600 = 120.
    const Row rows[] = {
        {{1000, 400, 300}, 400, Thumb{160, 120, 240, 600}},
        {{1000, 400, 0}, 400, Thumb{160, 0, 240, 600}},
        {{1000, 400, 600}, 400, Thumb{160, 240, 240, 600}},
        {{1000, 400, 5000}, 400, Thumb{160, 240, 240, 600}},  // offsets beyond the end draw at the end
        {{1000, 400, -50}, 400, Thumb{160, 0, 240, 600}},
        {{1000, 400, 1}, 400, Thumb{160, 0, 240, 600}},       // 240 / 600 rounds to 0
        {{1000, 400, 2}, 400, Thumb{160, 1, 240, 600}},       // 480 / 600 rounds to 1
        {{10000, 100, 0}, 200, Thumb{28, 0, 172, 9900}},      // held at the 28-pixel minimum
        {{1000, 100, 0}, 20, Thumb{20, 0, 0, 900}},           // shorter than the minimum: all thumb
        {{BIG, 1, BIG - 1}, 1000, Thumb{28, 972, 972, BIG - 1}},  // products beyond 32 bits
        {{BIG, BIG - 1, 1}, BIG, Thumb{BIG - 1, 1, 1, 1}},
        // Inert: nothing to scroll, or no room.
        {{1000, 400, 0}, 0, std::nullopt},
        {{1000, 400, 0}, -5, std::nullopt},
        {{0, 0, 0}, 400, std::nullopt},
        {{400, 400, 0}, 400, std::nullopt},
        {{300, 400, 0}, 400, std::nullopt},
        {{-10, -20, 0}, 400, std::nullopt},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(scrollbar::thumb(r.track, r.height), r.thumb)
            << r.track.content << "/" << r.track.view << "/" << r.track.offset << " h " << r.height;
    }
}

TEST(ChromeScrollGeometry, Steps) {
    struct Row {
        std::int32_t view, page, wheel;
    };
    // The rows fit a page step of view − 24, held at 1 or more, and a wheel step of view / 6
    // rounded down, held at 24 or more.
    const Row rows[] = {{400, 376, 66}, {600, 576, 100}, {90, 66, 24}, {10, 1, 24},
                        {24, 1, 24},    {26, 2, 24},     {150, 126, 25}, {0, 1, 24}};
    for (const Row& r : rows) {
        const Track t{5000, r.view, 0};
        EXPECT_EQ(scrollbar::page_step(t), r.page) << "view " << r.view;
        EXPECT_EQ(scrollbar::wheel_step(t), r.wheel) << "view " << r.view;
    }
}

TEST(ChromeScrollGeometry, DragMapsTheThumbTopToAnOffset) {
    struct Row {
        Track track;
        std::int32_t height, d, offset;
    };
    // An offset is d × max / travel, rounded up, so 120 × 600 / 240 = 300. Results stay within 0
    // to max, and zero travel or an inert track gives 0.
    const Row rows[] = {
        {{1000, 400, 0}, 400, 0, 0},
        {{1000, 400, 0}, 400, 120, 300},
        {{1000, 400, 0}, 400, 1, 3},       // 600 / 240 = 2.5, rounded up
        {{1000, 400, 0}, 400, 240, 600},
        {{1000, 400, 0}, 400, 1000, 600},  // past the bottom stops at max
        {{1000, 400, 0}, 400, -30, 0},
        {{1000, 100, 500}, 20, 10, 0},     // travel 0
        {{1000, 100, 500}, 20, -10, 0},
        {{300, 400, 0}, 400, 50, 0},       // inert
    };
    for (const Row& r : rows) EXPECT_EQ(scrollbar::drag_offset(r.track, r.height, r.d), r.offset) << "d " << r.d;
}

TEST(ChromeScrollGeometry, ClampOffset) {
    struct Row {
        Track track;
        std::int64_t n;
        std::int32_t offset;
    };
    // Offsets are held within 0 to content − view; the 64-bit 2^40 comes back as 600, and an inert
    // track gives 0.
    const Row rows[] = {
        {{1000, 400, 0}, 300, 300}, {{1000, 400, 0}, 600, 600}, {{1000, 400, 0}, 601, 600},
        {{1000, 400, 0}, -1, 0},    {{300, 400, 0}, 50, 0},     {{1000, 400, 0}, std::int64_t{1} << 40, 600},
    };
    for (const Row& r : rows) EXPECT_EQ(scrollbar::clamp_offset(r.track, r.n), r.offset) << r.n;
}

}  // namespace
