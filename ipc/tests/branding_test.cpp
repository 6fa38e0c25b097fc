/*
 * Tests the branding rules. For product names, it checks dropping invisible characters, trimming,
 * and cutting to 100 characters. For the character classes, it pins the edges of the invisible and
 * white-space sets. For the accent, it checks the strict seven-character hex colour with its
 * default. For text colour, it checks the black-or-white choice. Finally it reads a Brand from
 * JSON and checks its debug text. Each table test checks every case and labels a failure with its
 * input, so one bad case does not hide the rest.
 */
#include "ipc/branding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace branding = vantorel_ipc::branding;
using branding::Brand;

namespace {

// Builds inputs around the 100-character limit; n of 0 gives an empty string.
std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

}  // namespace

TEST(BrandProductName, CleansTrimsAndCuts) {
    struct Case {
        std::optional<std::string> given;
        std::string shown;
    };
    const std::string letters150 = repeat("a", 150);
    // The limit counts characters, not bytes: 100 three-byte characters stay whole while 101 lose
    // the last one. A cut that ends on a blank is trimmed again, so 99 letters, a blank and a tail
    // leave only the 99 letters.
    const std::vector<Case> cases = {
        {std::nullopt, "UPS"},
        {"", "UPS"},
        {"   ", "UPS"},
        {"\xe2\x80\x8b", "UPS"},                                   // zero-width space alone
        {"\t\n\xc2\xa0\xe3\x80\x80", "UPS"},                       // only white space
        {"  Acme  Power  ", "Acme  Power"},                         // inner runs kept
        {"Acme\tPower", "AcmePower"},                               // tab dropped, not a blank
        {"Acme\xc2\xa0Power", "AcmePower"},                         // no-break space dropped
        {"\xe2\x80\xae" "Acme\xe2\x80\xac", "Acme"},                // bidi override and pop
        {"A\xc2\xad" "B\xef\xbb\xbf" "C\xf3\xa0\x80\x81", "ABC"},   // soft hyphen, BOM, language tag
        {"\xc2\xa0 Acme \xe2\x80\x83", "Acme"},                     // blank left after dropping is trimmed
        {"Ma\xc3\xaftre \xe2\x82\xac", "Ma\xc3\xaftre \xe2\x82\xac"},  // ordinary letters stay
        {letters150, repeat("a", 100)},
        {repeat("a", 99) + " tail", repeat("a", 99)},
        {repeat("\xe2\x82\xac", 100), repeat("\xe2\x82\xac", 100)},
        {repeat("\xe2\x82\xac", 101), repeat("\xe2\x82\xac", 100)},
        {repeat("\xf0\x9f\x94\x8b", 120), repeat("\xf0\x9f\x94\x8b", 100)},  // four-byte characters
        {repeat("\xe2\x80\x8b", 200) + "X", "X"},                   // dropped characters do not count
        {"A\xff" "B", "A\xef\xbf\xbd" "B"},                        // a stray byte shows as U+FFFD
    };
    for (const auto& c : cases) {
        EXPECT_EQ(branding::product_name(Brand{c.given, std::nullopt}), c.shown) << c.given.value_or("<none>");
    }
}

TEST(BrandCharacterClasses, InvisibleAndWhiteSpaceSetsExactly) {
    // The lists put values inside the set next to neighbours just outside it, so each range end is
    // pinned; for example, 0x0600 through 0x0605 are invisible while 0x0606 is not.
    const std::vector<char32_t> invisible = {
        0x0000,  0x0009,  0x001F,  0x007F,  0x0085,  0x009F,  0x00A0,  0x00AD,  0x0600,  0x0605,
        0x061C,  0x06DD,  0x070F,  0x0890,  0x0891,  0x08E2,  0x1680,  0x180E,  0x2000,  0x200B,
        0x200F,  0x2028,  0x202E,  0x202F,  0x205F,  0x2064,  0x2066,  0x206F,  0x3000,  0xFEFF,
        0xFFF9,  0xFFFB,  0x110BD, 0x110CD, 0x13430, 0x1343F, 0x1BCA0, 0x1BCA3, 0x1D173, 0x1D17A,
        0xE0001, 0xE0020, 0xE007F,
    };
    const std::vector<char32_t> visible = {
        0x0020, 0x0021, 0x007E, 0x00A1, 0x00AC, 0x00AE, 0x0606, 0x061B, 0x061D, 0x0892, 0x08E1, 0x08E3,
        0x1681, 0x180D, 0x180F, 0x2010, 0x2027, 0x2030, 0x205E, 0x2065, 0x2070, 0x3001, 0xFEFE, 0xFF00,
        0xFFF8, 0xFFFC, 0xFFFD, 0x110BE, 0x1342F, 0x13440, 0x1BCA4, 0x1D172, 0x1D17B, 0xE0000, 0xE0002,
        0xE001F, 0xE0080, 0x10FFFF,
    };
    for (char32_t c : invisible) {
        EXPECT_TRUE(branding::is_invisible(c)) << std::hex << static_cast<std::uint32_t>(c);
    }
    for (char32_t c : visible) {
        EXPECT_FALSE(branding::is_invisible(c)) << std::hex << static_cast<std::uint32_t>(c);
    }

    // The two sets overlap: 0xA0, 0x2028 and 0x3000 are both white space and invisible, while
    // 0x180E, 0x200B and 0xFEFF are invisible but not white space.
    const std::vector<char32_t> white = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,
                                         0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    const std::vector<char32_t> not_white = {0x08,   0x0E,   0x1F,   0x84,   0x86,   0x9F,   0x180E,
                                             0x200B, 0x200F, 0x202A, 0x2060, 0xFEFF, 0x3001, 'a'};
    for (char32_t c : white) {
        EXPECT_TRUE(branding::is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
    }
    for (char32_t c : not_white) {
        EXPECT_FALSE(branding::is_white_space(c)) << std::hex << static_cast<std::uint32_t>(c);
    }
}

TEST(BrandAccent, StrictHexOrDefault) {
    struct Case {
        std::optional<std::string> given;
        std::uint32_t colour;
    };
    // The colour keeps red in the low byte, so "#123456" gives 0x563412, and this default equals
    // "#5b8cff" parsed.
    constexpr std::uint32_t fallback = 0xFF8C5B;
    // Only a hash and exactly six hex digits, after trimming, are accepted; a sign, a prefix, an
    // inner blank or eight digits all fall back.
    const std::vector<Case> cases = {
        {"#5b8cff", 0xFF8C5B},
        {"#5B8CFF", 0xFF8C5B},
        {"#123456", 0x563412},
        {"  #aBcDeF\n", 0xEFCDAB},
        {"\xc2\xa0#010203\xe3\x80\x80", 0x030201},  // Unicode white space trimmed too
        {"#000000", 0x000000},
        {"#ffffff", 0xFFFFFF},
        {std::nullopt, fallback},
        {"", fallback},
        {"#5b8cf", fallback},
        {"#5b8cff0", fallback},
        {"5b8cff", fallback},
        {"#5b8cff00", fallback},
        {"#+b8cff", fallback},
        {"#-b8cff", fallback},
        {"#5b8cfg", fallback},
        {"#5b 8cf", fallback},
        {"##5b8cf", fallback},
        {"#\xe2\x82\xac" "123", fallback},  // seven bytes, but not digits
        {"#5b8cff\xe2\x80\x8b", fallback},   // a zero-width space is no white space
        {"0x5b8cff", fallback},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(branding::accent(Brand{std::nullopt, c.given}), c.colour) << c.given.value_or("<none>");
    }
    // A parsed black is 0 and is told apart from a failed parse, which gives no value.
    EXPECT_EQ(branding::parse_hex("#000000"), 0u);
    EXPECT_EQ(branding::parse_hex("#00000"), std::nullopt);
}

TEST(BrandTextOn, WcagContrastChoosesBlackOrWhite) {
    // The colours use accent's byte order; the two greys 0x757575 and 0x767676 bracket the point
    // where the choice flips from white text to black.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
        {0xFF8C5B, 0x000000},    // default accent: 6.64 against 3.16
        {0xFF0000, 0xFFFFFF},    // pure blue
        {0x0000FF, 0x000000},    // pure red: 5.25 against 4.0
        {0x00FF00, 0x000000},    // pure green
        {0x000000, 0xFFFFFF},
        {0xFFFFFF, 0x000000},
        {0x757575, 0xFFFFFF},
        {0x767676, 0x000000},
        {0xFF757575, 0xFFFFFF},  // the top byte is ignored
        {0x0A0A0A, 0xFFFFFF},    // below the 0.03928 threshold
    };
    for (auto [colour, text] : cases) {
        EXPECT_EQ(branding::text_on(colour), text) << std::hex << colour;
    }
}

TEST(BrandRead, OptionalMembersAndDebugText) {
    // The members come in reverse order with a null accent and an extra "t" key, and the read
    // still succeeds.
    auto b = vantorel_ipc::json::parse_as<Brand>(R"({"accent_color":null,"product_name":"Acme","t":1})");
    ASSERT_TRUE(b) << b.error();
    EXPECT_EQ(*b, (Brand{"Acme", std::nullopt}));
    // The debug text lists the members in declaration order, not input order, and shows an absent
    // accent as none.
    EXPECT_EQ(branding::debug_text(*b), R"(Brand { product_name: "Acme", accent_color: none })");
}
