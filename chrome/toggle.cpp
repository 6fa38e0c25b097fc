#include "chrome/toggle.hpp"

#include "chrome/button.hpp"
#include "chrome/text.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <algorithm>
#include <string>

namespace vantorel_chrome::toggle {

std::int32_t box_size(std::int32_t line_height) { return std::max(2 * line_height / 3, 8); }

std::int32_t row_height(std::int32_t line_height) { return std::max(line_height, box_size(line_height)); }

Geometry geometry(Rect r, std::int32_t line_height) {
    Geometry g;
    g.box = box_size(line_height);
    g.top = r.y + (r.h - g.box) / 2;
    g.inset = g.box / 4;
    g.mark = g.box - 2 * g.inset;
    const std::int32_t gap = g.box + g.box / 2;
    g.label = Rect{r.x + gap, r.y, r.w - gap, r.h};
    return g;
}

std::int32_t height(std::int32_t font, std::int32_t size) { return row_height(text::line_height(font, size)); }

bool inside(const Fl_Widget& widget) { return event_inside(widget); }

void Toggle::set_enabled(bool enabled) {
    if (state->enabled == enabled) return;
    state->enabled = enabled;
    redraw_control(*widget);
}

void Toggle::set_on(bool on) {
    if (state->on == on) return;
    state->on = on;
    redraw_control(*widget);
}

void Toggle::on_toggle(std::function<void(bool)> callback) {
    widget->set_action([s = state, cb = std::move(callback)] {
        if (cb) cb(s->on);
    });
}

namespace {

struct Look {
    std::string label;
    std::int32_t font;
    Mode mode;
    Tone tone;
};

void draw_toggle(PlainWidget& w, const State& s, const Look& look) {
    const Rect r{w.x(), w.y(), w.w(), w.h()};
    const Geometry g = geometry(r, text::line_height(look.font, LABEL_SIZE));
    const button::Colors c = button::colors(s.enabled, s.hover, look.tone);
    const Palette& p = palette(look.tone);
    const Color mark = s.enabled ? p.TEXT : p.TEXT_MUTED;
    const bool ring = s.enabled && s.focus;
    if (look.mode == RADIO) {
        oval(r.x, g.top, g.box, g.box, true, c.fill);
        oval(r.x, g.top, g.box, g.box, false, c.border);
        if (s.on) oval(r.x + g.inset, g.top + g.inset, g.mark, g.mark, true, mark);
        if (ring) oval(r.x - 2, g.top - 2, g.box + 4, g.box + 4, false, focus_ring_color(look.tone));
    } else {
        rounded_box(r.x, g.top, g.box, g.box, 4, true, c.fill);
        rounded_box(r.x, g.top, g.box, g.box, 4, false, c.border);
        if (s.on) {
            rounded_box(r.x + g.inset, g.top + g.inset, g.mark, g.mark, std::min(g.mark / 2, 4), true, mark);
        }
        if (ring) rounded_box(r.x - 2, g.top - 2, g.box + 4, g.box + 4, 4, false, focus_ring_color(look.tone));
    }
    text::draw(look.label, g.label, TextStyle{look.font, LABEL_SIZE, s.enabled ? p.TEXT_SECONDARY : p.TEXT_MUTED},
               FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
}

void activate(PlainWidget& w, State& s, Mode mode) {
    s.on = mode == CHECK ? !s.on : true;
    redraw_control(w);
    w.activate_now();
}

bool handle_toggle(PlainWidget& w, State& s, Mode mode, int event) {
    return button::handle_control_event(
        w, s.enabled, s.hover, s.focus, s.pressed, event, [&w] { return inside(w); }, [&] { activate(w, s, mode); });
}

}  // namespace

Toggle toggle(Rect r, std::string_view label, std::int32_t font, Tone tone, Mode mode, bool on) {
    auto state = std::make_shared<State>(State{on, false, false, true, false});
    auto* widget = new PlainWidget(r);
    widget->set_draw([state, look = Look{std::string(label), font, mode, tone}](PlainWidget& w) {
        draw_toggle(w, *state, look);
    });
    widget->set_events([state, mode](PlainWidget& w, int event) { return handle_toggle(w, *state, mode, event); });
    return Toggle{std::move(state), widget};
}

}  // namespace vantorel_chrome::toggle
