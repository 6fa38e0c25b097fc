#pragma once
// Push button drawn by the kit.

#include "draw.hpp"
#include "widget.hpp"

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
// itself, while it was enabled: a page rebuilt while the button is held
// hands the release to whatever new control lies under the pointer.
// Disabled controls still track hover and swallow clicks.
bool handle_control_event(PlainWidget& w, bool enabled, bool& hover, bool& focus, bool& pressed, int event,
                          const std::function<bool()>& inside, const std::function<void()>& activate);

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
