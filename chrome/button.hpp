#pragma once
// Push button drawn by the kit.

#include "chrome/draw.hpp"
#include "chrome/widget.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vantorel_chrome::button {

struct State {
    bool hover = false;
    bool focus = false;
    bool enabled = true;
    bool pressed = false;  // a press of ours not yet released
};

// Fill and border of a button, check box or radio box in a state.
struct Colors {
    Color fill;
    Color border;
    bool operator==(const Colors&) const = default;
};
Colors colors(bool enabled, bool hover, Tone tone);

// Return, keypad Enter or Space.
bool is_activation_key(int key, const char* text);

// The event table that buttons, check boxes and radio buttons share: `inside`
// says whether the pointer is over the control at a release, `activate` runs
// its action. A release acts only when it ends a press the control received
// itself while it was enabled, or one handed to it by `take_over_press`: a
// page rebuilt while the button is held hands the release to whatever new
// control lies under the pointer. Disabled controls still track hover and
// swallow clicks.
bool handle_control_event(PlainWidget& w, bool enabled, bool& hover, bool& focus, bool& pressed, int event,
                          const std::function<bool()>& inside, const std::function<void()>& activate);

// A press carried across a rebuild. A page that throws its widgets away
// while the mouse button is held asks the pressed control whether the press
// is its own, and hands it to the control it builds in that one's place.
//
//     bool carry = holds_press(Fl::pushed());   // before the old page goes
//     take_over_press(new_control);             // once the new one stands
//
// Whether `control` is a kit button or toggle holding a press it received
// (or took over) whose release has not come yet.
bool holds_press(Fl_Widget* control);
// The control shows the press as the pressed one did and becomes the
// toolkit's pushed widget, so the release reaches it: inside it, it
// activates once; outside, nothing happens. False, and nothing changes, when
// `control` is no kit button or toggle.
bool take_over_press(Fl_Widget* control);

struct Button {
    std::shared_ptr<State> state;
    PlainWidget* widget = nullptr;  // owned by its FLTK group

    // Redraws even when unchanged.
    void set_enabled(bool enabled);
    // Asks for keyboard focus; a refusal is ignored.
    void focus();
    void set_callback(std::function<void()> callback);
};

// A new button in the open group.
Button button(Rect r, std::string_view label, std::int32_t font, Tone tone, bool enabled);

}  // namespace vantorel_chrome::button

namespace vantorel_chrome {
using button::Button;
}
