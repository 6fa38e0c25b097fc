/*
 * Turns hand-drawn character grids into fixed 16×16 RGBA images at compile time and hands one out
 * for each health value. Each Art pairs up to three letter-to-colour inks with sixteen text rows.
 * well_formed checks an art's rows and letters, a static_assert runs it over all five arts, and
 * paint converts each art into an indicator::Image held in a constant table. glyph maps a Health
 * onto that table and falls back to the first image for any value outside its range.
 */
#include "tray/glyphs.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vantorel_tray::glyphs {

namespace {

using vantorel_ipc::payload::Health;

// A colour packed as 0xRRGGBB: 0x2EA043 gives red 0x2E, green 0xA0 and blue 0x43.
struct Ink {
    char letter;
    std::uint32_t rgb;
};

// One glyph as drawn: '.' is transparent, each letter an opaque colour.
struct Art {
    // Arts with fewer than three inks leave the remaining slots value-initialised, with letter 0;
    // the checks below treat such a slot as unused.
    std::array<Ink, 3> inks;
    std::array<std::string_view, indicator::Image::side> rows;
};

// Every row must be exactly side characters long, and each character must be '.' or the letter of
// a used ink. The zero test keeps a NUL character from matching an empty slot.
constexpr bool well_formed(const Art& art) {
    for (std::string_view row : art.rows) {
        if (row.size() != indicator::Image::side) return false;
        for (char c : row) {
            bool known = c == '.';
            for (const Ink& ink : art.inks) known = known || (ink.letter != 0 && ink.letter == c);
            if (!known) return false;
        }
    }
    return true;
}

// Writes 4 bytes for each character in row order, so the character at row r, column c lands at
// byte 4*(16r+c). A '.' leaves its pixel at the value-initialised zeros, which is fully
// transparent. The function relies on every row being side wide, so that `at` stops at exactly
// 1024.
constexpr indicator::Image paint(const Art& art) {
    indicator::Image image;
    std::size_t at = 0;
    for (std::string_view row : art.rows) {
        for (char c : row) {
            for (const Ink& ink : art.inks) {
                if (c == '.' || ink.letter != c) continue;
                image.rgba[at] = static_cast<std::uint8_t>(ink.rgb >> 16);
                image.rgba[at + 1] = static_cast<std::uint8_t>(ink.rgb >> 8);
                image.rgba[at + 2] = static_cast<std::uint8_t>(ink.rgb);
                image.rgba[at + 3] = 255;
            }
            at += 4;
        }
    }
    return image;
}

// clang-format off
// Three grey dots in a row.
constexpr Art unknown_art{
    {{{'A', 0x7A8696}}},
    {{
        "................",
        "................",
        "................",
        "................",
        "................",
        "................",
        "..AA...AA...AA..",
        ".AAAA.AAAA.AAAA.",
        ".AAAA.AAAA.AAAA.",
        "..AA...AA...AA..",
        "................",
        "................",
        "................",
        "................",
        "................",
        "................",
    }},
};

// A green disc with a dark green rim.
constexpr Art online_art{
    {{{'A', 0x145A26}, {'B', 0x2EA043}}},
    {{
        ".......A........",
        "....AAAAAAA.....",
        "...AABBBBBAA....",
        "..AABBBBBBBAA...",
        ".AABBBBBBBBBAA..",
        ".ABBBBBBBBBBBA..",
        ".ABBBBBBBBBBBA..",
        "AABBBBBBBBBBBAA.",
        ".ABBBBBBBBBBBA..",
        ".ABBBBBBBBBBBA..",
        ".AABBBBBBBBBAA..",
        "..AABBBBBBBAA...",
        "...AABBBBBAA....",
        "....AAAAAAA.....",
        ".......A........",
        "................",
    }},
};

// An amber lightning bolt with a brown outline.
constexpr Art on_battery_art{
    {{{'A', 0x8C640A}, {'B', 0xF0B414}}},
    {{
        "................",
        "................",
        "........A.......",
        ".......AA.......",
        ".......AA.......",
        "......ABA.......",
        "......ABAAAA....",
        ".....ABBBBA.....",
        "....AAAABA......",
        ".......ABA......",
        ".......AA.......",
        ".......A........",
        "......AA........",
        "......A.........",
        "................",
        "................",
    }},
};

// A red warning triangle with a dark red rim and a white exclamation mark.
constexpr Art alarm_art{
    {{{'A', 0x781414}, {'B', 0xFFFFFF}, {'C', 0xD62828}}},
    {{
        "................",
        "................",
        ".......AA.......",
        ".......AA.......",
        "......AAAA......",
        "......ABBA......",
        ".....AABBAA.....",
        ".....ACBBCA.....",
        "....AACBBCAA....",
        "....ACCBBCCA....",
        "...AACCCCCCAA...",
        "...ACCCBBCCCA...",
        "..AACCCBBCCCAA..",
        "..AAAAAAAAAAAA..",
        ".AAAAAAAAAAAAAA.",
        "................",
    }},
};

// A grey ring crossed by a diagonal bar.
constexpr Art unreachable_art{
    {{{'A', 0x5A5A60}}},
    {{
        ".......A........",
        "....AAAAAAA.....",
        "...AAAAAAAAAA...",
        "..AAA.....AAA...",
        ".AAA.....AAAAA..",
        ".AA.....AAA.AA..",
        ".AA....AAA..AA..",
        "AAA...AAA...AAA.",
        ".AA..AAA....AA..",
        ".AA.AAA.....AA..",
        ".AAAAA.....AAA..",
        "..AAA.....AAA...",
        "..AAAAAAAAAA....",
        "....AAAAAAA.....",
        ".......A........",
        "................",
    }},
};

// clang-format on

constexpr std::array<Art, 5> arts = {unknown_art, online_art, on_battery_art, alarm_art, unreachable_art};
// An ill-formed art becomes a compile error here, so paint can never write past the end of rgba.
static_assert([] {
    for (const Art& art : arts) {
        if (!well_formed(art)) return false;
    }
    return true;
}());

// Indexed by Health - 1.
constexpr std::array<indicator::Image, 5> images = {paint(arts[0]), paint(arts[1]), paint(arts[2]), paint(arts[3]),
                                                    paint(arts[4])};

}  // namespace

// The table starts at Health value 1. A value of 3 returns images[2], while 0 or anything above 5
// returns images[0].
const indicator::Image& glyph(Health h) {
    const auto n = static_cast<std::size_t>(h);
    return n >= 1 && n <= images.size() ? images[n - 1] : images[0];
}

}  // namespace vantorel_tray::glyphs
