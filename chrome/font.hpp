#pragma once
// Choice of the font family every kit text is drawn in.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vantorel_chrome::font {

struct Pick {
    std::size_t plain = 0;
    std::optional<std::size_t> bold;
    bool operator==(const Pick&) const = default;
};

// Face names as FLTK lists them: a style character (" ", "B", "I", "P")
// followed by the family name. The first preferred family with a plain face
// wins; its bold face is taken when listed.
std::optional<Pick> pick(std::span<const std::string> faces);

struct Slots {
    std::int32_t regular = 0;
    std::int32_t bold = 1;
    bool operator==(const Slots&) const = default;
};

// Loads the installed faces, binds the chosen family to slots 0 and 1 and
// returns the slots to draw with. Call once at start-up, display open.
Slots resolve();

}  // namespace vantorel_chrome::font
