#pragma once
// Check box and radio button drawn by the kit.

#include "chrome/draw.hpp"
#include "chrome/widget.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace vantorel_chrome::toggle {

struct State {
    bool on = false;
    bool hover = false;
    bool focus = false;
    bool enabled = true;
    bool pressed = false;  // a press of ours not yet released
};

// 1 check box, 2 radio button; other values draw as a check box and
// activate like a radio button.
using Mode = std::uint8_t;
inline constexpr Mode CHECK = 1;
inline constexpr Mode RADIO = 2;

inline constexpr std::int32_t LABEL_SIZE = 14;

// Side of the check or radio box for a line height.
std::int32_t box_size(std::int32_t line_height);
// Row height for a line height: the larger of it and the box.
std::int32_t row_height(std::int32_t line_height);

// Where the parts of a toggle go inside its widget box.
struct Geometry {
    std::int32_t box = 0;    // b
    std::int32_t top = 0;    // y0, top of the box
    std::int32_t inset = 0;  // q, of the mark
    std::int32_t mark = 0;   // m
    Rect label;
    bool operator==(const Geometry&) const = default;
};
Geometry geometry(Rect widget, std::int32_t line_height);

// Row height of a toggle in the font at `size`.
std::int32_t height(std::int32_t font, std::int32_t size);

// Whether the current event position lies in the widget.
bool inside(const Fl_Widget& widget);

struct Toggle {
    std::shared_ptr<State> state;
    PlainWidget* widget = nullptr;  // owned by its FLTK group

    // These redraw only on a change and never run the callback.
    void set_enabled(bool enabled);
    void set_on(bool on);
    // Runs with the new on state after every activation.
    void on_toggle(std::function<void(bool)> callback);
};

// A new toggle in the open group.
Toggle toggle(Rect r, std::string_view label, std::int32_t font, Tone tone, Mode mode, bool on);

}  // namespace vantorel_chrome::toggle

namespace vantorel_chrome {
using toggle::Toggle;
}
