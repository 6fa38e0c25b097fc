/*
 * Checks the theme functions against tables of inputs and expected results, including infinities,
 * NaN, negatives and sizes beyond any count. Also checks the brand defaults used while no status
 * is known.
 */
#include "theme/theme.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace vantorel_theme;
using vantorel_ipc::payload::ServiceStatus;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(ThemeCardGrid, ColumnsByWidth) {
    struct Row {
        float width;
        std::size_t columns;
    };
    // 578 is the first width for two columns: (578 + 18) / 298 is exactly 2, while 577 gives 1.99
    // and floors to 1.
    const Row rows[] = {
        {279.9f, 1}, {280.0f, 1}, {577.0f, 1}, {578.0f, 2}, {876.0f, 3}, {1174.0f, 4},
        {inf, 1},    {-inf, 1},   {nan, 1},    {-5.0f, 1},  {0.0f, 1},
        // Far beyond any count: saturates instead of wrapping.
        {std::numeric_limits<float>::max(), std::numeric_limits<std::size_t>::max()},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(card_columns(r.width), r.columns) << "width " << r.width;
    }
}

TEST(ThemeCardGrid, WidthByColumns) {
    struct Row {
        float width;
        std::size_t columns;
        float card;
    };
    // 600 over 2 leaves (600 - 18) / 2 = 291; a column count of 0 is taken as 1; 10 over 5 goes
    // negative and clamps to 1; a non-finite result gives 280.
    const Row rows[] = {
        {600.0f, 2, 291.0f}, {1000.0f, 0, 380.0f}, {10.0f, 5, 1.0f},  {300.0f, 1, 300.0f},
        {876.0f, 3, 280.0f}, {inf, 2, 280.0f},     {nan, 1, 280.0f},  {-inf, 3, 280.0f},
        {500.0f, 1, 380.0f}, {0.0f, 1, 1.0f},      {577.5f, 2, 279.75f},
    };
    for (const Row& r : rows) {
        EXPECT_FLOAT_EQ(card_width(r.width, r.columns), r.card) << r.width << " / " << r.columns;
    }
}

TEST(ThemeCardGrid, FloatArithmeticIsSinglePrecision) {
    // In 64-bit arithmetic this width gives 112599 columns; the 32-bit sum
    // rounds up to the next multiple of 298.
    EXPECT_EQ(card_columns(33554780.0f), 112600u);
    // A huge but finite width divides to a finite value, so it is capped at 380 instead of being
    // given 280.
    EXPECT_FLOAT_EQ(card_width(1.0e30f, 1), 380.0f);
}

TEST(ThemeBrand, DefaultsWithoutStatus) {
    EXPECT_EQ(accent(std::nullopt), 0xFF8C5Bu);
    EXPECT_EQ(product_name(std::nullopt), "UPS");
}

TEST(ThemeBrand, StatusBrandIsForwarded) {
    struct Row {
        std::optional<std::string> name;
        std::optional<std::string> color;
        std::string shown;
        PackedColor accent;
    };
    // The rows expect the name to be trimmed, an invisible name and a short colour text to fall
    // back to the defaults, and a colour with spaces around it to be accepted.
    const Row rows[] = {
        {std::nullopt, std::nullopt, "UPS", 0xFF8C5B},
        {"  Acme Power ", "#102030", "Acme Power", 0x302010},
        {"\u200b", "#12345", "UPS", 0xFF8C5B},
        {"Mains", " #00ff7f\n", "Mains", 0x7FFF00},
    };
    for (const Row& r : rows) {
        ServiceStatus s;
        s.branding.product_name = r.name;
        s.branding.accent_color = r.color;
        const std::optional<ServiceStatus> status = s;
        EXPECT_EQ(product_name(status), r.shown);
        EXPECT_EQ(accent(status), r.accent);
    }
}

TEST(ThemeBrand, TextOnPicksReadableColour) {
    struct Row {
        PackedColor background;
        PackedColor text;
    };
    // The greys 0x757575 and 0x767676 sit on either side of the point where the choice flips from
    // white to black.
    const Row rows[] = {
        {0xFF8C5B, 0x000000}, {0xFF0000, 0xFFFFFF}, {0x000000, 0xFFFFFF}, {0xFFFFFF, 0x000000},
        {0x757575, 0xFFFFFF}, {0x767676, 0x000000}, {0x160E0B, 0xFFFFFF}, {0x20130E, 0xFFFFFF},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(text_on(r.background), r.text) << std::hex << r.background;
    }
}

}  // namespace
