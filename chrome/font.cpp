/*
 * Chooses the family all kit text is drawn in and binds it to the toolkit's font slots 0 and 1.
 * `resolve` lists every installed face from the toolkit into strings, `pick` scans them against a
 * fixed preference list through `find_face`, and `resolve` then points slots 0 and 1 at the chosen
 * table entries.
 */
#include "chrome/font.hpp"

#include <FL/Fl.H>

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace vantorel_chrome::font {

namespace {

constexpr std::array<std::string_view, 5> families{"Segoe UI", "Tahoma", "Cantarell", "DejaVu Sans",
                                                   "Liberation Sans"};

// A face matches only when its length is exactly the family's plus one, its first character is the
// style and the rest equals the family. For family "Abc", "BAbc" matches style 'B', but "BAbc
// Light" does not.
std::optional<std::size_t> find_face(std::span<const std::string> faces, char style, std::string_view family) {
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const std::string& f = faces[i];
        if (f.size() == family.size() + 1 && f[0] == style && std::string_view(f).substr(1) == family) return i;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Pick> pick(std::span<const std::string> faces) {
    for (std::string_view family : families) {
        // The list's order decides, not the order of the faces. A family listed only in bold is
        // passed over.
        if (auto plain = find_face(faces, ' ', family)) return Pick{*plain, find_face(faces, 'B', family)};
    }
    return std::nullopt;
}

Slots resolve() {
    // A count of zero or less leaves `faces` empty, so `pick` finds nothing.
    const int count = Fl::set_fonts("*");
    std::vector<std::string> faces;
    faces.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const char* name = Fl::get_font(static_cast<Fl_Font>(i));
        faces.emplace_back(name != nullptr ? name : "");
    }
    const auto chosen = pick(faces);
    // With no preferred family the slots are not touched, and 0 and 1 keep the toolkit's own
    // faces.
    if (!chosen) return Slots{0, 1};
    // FLTK keeps the name pointer; its own table entries live for the process.
    Fl::set_font(0, Fl::get_font(static_cast<Fl_Font>(chosen->plain)));
    // Without a bold face, bold text is drawn with slot 0, the regular face.
    if (!chosen->bold) return Slots{0, 0};
    Fl::set_font(1, Fl::get_font(static_cast<Fl_Font>(*chosen->bold)));
    return Slots{0, 1};
}

}  // namespace vantorel_chrome::font
