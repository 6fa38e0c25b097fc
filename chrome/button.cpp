#include "chrome/button.hpp"

#include "chrome/text.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <cstring>
#include <utility>

namespace vantorel_chrome::button {

Colors colors(bool enabled, bool hover, Tone tone) {
    const Palette& p = palette(tone);
    if (!enabled) return {p.CARD, p.DIVIDER};
    if (hover) return {p.CONTROL_HOVER, p.BORDER_STRONG};
    return {p.CONTROL, p.DIVIDER};
}

bool is_activation_key(int key, const char* text) {
    return (key | 0x80) == 0xff8d || (text != nullptr && std::strcmp(text, " ") == 0);
}

void Button::set_enabled(bool enabled) {
    state->enabled = enabled;
    redraw_control(*widget);
}

void Button::focus() { widget->take_focus(); }

void Button::set_callback(std::function<void()> callback) { widget->set_action(std::move(callback)); }

namespace {

// The kit's own events, past FLTK's numbers: only `holds_press` and
// `take_over_press` send them, to controls of the shared table.
constexpr int PRESS_HELD = 0x10000;        // used while a press of the control's is down
constexpr int PRESS_TAKEN_OVER = 0x10001;  // the control takes over the press in progress

}  // namespace

bool handle_control_event(PlainWidget& w, bool enabled, bool& hover, bool& focus, bool& pressed, int event,
                          const std::function<bool()>& inside, const std::function<void()>& activate) {
    switch (event) {
    case FL_PUSH:
        // A press on a control that is off is no press of its own, even
        // when the control comes on before the release.
        pressed = enabled;
        return true;
    case PRESS_HELD:
        return pressed;
    case PRESS_TAKEN_OVER:
        pressed = true;
        // A held control shows hovered until the release, wherever the
        // pointer went meanwhile: FLTK sends it no leave before then.
        hover = true;
        redraw_control(w);
        return true;
    case FL_RELEASE:
        if (std::exchange(pressed, false) && enabled && inside()) {
            w.take_focus();
            activate();
        }
        return true;
    case FL_ENTER:
    case FL_LEAVE:
        hover = event == FL_ENTER;
        redraw_control(w);
        return true;
    case FL_FOCUS:
        if (!enabled) return false;
        focus = true;
        redraw_control(w);
        return true;
    case FL_UNFOCUS:
        focus = false;
        redraw_control(w);
        return true;
    case FL_KEYDOWN:
        if (enabled && focus && is_activation_key(Fl::event_key(), Fl::event_text())) {
            activate();
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool holds_press(Fl_Widget* control) {
    auto* plain = dynamic_cast<PlainWidget*>(control);
    return plain != nullptr && plain->handle(PRESS_HELD) != 0;
}

bool take_over_press(Fl_Widget* control) {
    auto* plain = dynamic_cast<PlainWidget*>(control);
    if (plain == nullptr || plain->handle(PRESS_TAKEN_OVER) == 0) return false;
    Fl::pushed(plain);
    // It shows hovered: the next pointer move after the release sends it
    // the leave that clears that, as it would have the pressed one.
    Fl::belowmouse(plain);
    return true;
}

namespace {

void draw_button(PlainWidget& w, const State& s, const std::string& label, std::int32_t font, Tone tone) {
    const Colors c = colors(s.enabled, s.hover, tone);
    rounded_box(w.x(), w.y(), w.w(), w.h(), 9, true, c.fill);
    rounded_box(w.x(), w.y(), w.w(), w.h(), 9, false, c.border);
    if (s.enabled && s.focus) {
        rounded_box(w.x() - 2, w.y() - 2, w.w() + 4, w.h() + 4, 11, false, focus_ring_color(tone));
    }
    const Palette& p = palette(tone);
    text::draw(label, Rect{w.x(), w.y(), w.w(), w.h()}, TextStyle{font, 13, s.enabled ? p.TEXT : p.TEXT_MUTED},
               FL_ALIGN_CENTER);
}

bool handle_button(PlainWidget& w, State& s, int event) {
    return handle_control_event(
        w, s.enabled, s.hover, s.focus, s.pressed, event, [&w] { return w.contains_point(Fl::event_x_root(), Fl::event_y_root()); },
        [&w] { w.activate_now(); });
}

}  // namespace

Button button(Rect r, std::string_view label, std::int32_t font, Tone tone, bool enabled) {
    auto state = std::make_shared<State>(State{false, false, enabled, false});
    auto* widget = new PlainWidget(r);
    widget->set_draw([state, text = std::string(label), font, tone](PlainWidget& w) {
        draw_button(w, *state, text, font, tone);
    });
    widget->set_events([state](PlainWidget& w, int event) { return handle_button(w, *state, event); });
    return Button{std::move(state), widget};
}

}  // namespace vantorel_chrome::button
