#include "input.hpp"

#include "text.hpp"
#include "theme.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Input.H>

#include <deque>

namespace vantorel_chrome::input {

namespace {

using ChangeHandler = std::function<void(const std::string&)>;

// One edit's callback, with the whole text right after that edit.
struct Edit {
    std::unique_ptr<Fl_Widget_Tracker> field;
    std::shared_ptr<const ChangeHandler> handler;
    std::string text;
};

// FLTK goes on using an input after running its callback (after a paste,
// after a drop), so the callbacks wait until no kit input is inside its
// toolkit handling: a drop runs one input's handling inside another's drag.
struct Deferred {
    int depth = 0;
    std::deque<Edit> edits;
};

Deferred& deferred() {
    static Deferred d;
    return d;
}

// In order; a callback may delete its field or any other.
void run_deferred() {
    Deferred& d = deferred();
    while (d.depth == 0 && !d.edits.empty()) {
        Edit e = std::move(d.edits.front());
        d.edits.pop_front();
        if (e.field->exists()) (*e.handler)(e.text);
    }
}

// FLTK's text input with the kit's focus tracking after its own handling,
// and the kit's colours kept when it is disabled.
class KitInput : public Fl_Input {
public:
    KitInput(Rect r, std::shared_ptr<State> state, PlainWidget* background)
        : Fl_Input(r.x, r.y, r.w, r.h), state_(std::move(state)), background_(background) {
        // FLTK's default callback queues the widget for Fl::readqueue, which
        // nothing reads.
        callback(&KitInput::run_change);
    }

    void set_change(ChangeHandler handler) {
        change_ = std::make_shared<const ChangeHandler>(std::move(handler));
        when(FL_WHEN_CHANGED);
        callback(&KitInput::run_change);
    }

    int handle(int event) override {
        Fl_Widget_Tracker alive(this);
        ++deferred().depth;
        const int used = Fl_Input::handle(event);
        --deferred().depth;
        if (alive.exists() && (event == FL_FOCUS || event == FL_UNFOCUS)) {
            state_->focus = event == FL_FOCUS;
            if (Fl_Widget* b = background_.widget()) redraw_control(*b);
        }
        run_deferred();
        return used;
    }

protected:
    void draw() override {
        // FLTK blends an inactive widget's fill and text toward its light
        // grey; the kit's disabled colours are already the dimmed ones.
        if (active()) {
            Fl_Input::draw();
            return;
        }
        set_active();
        Fl_Input::draw();
        clear_active();
    }

private:
    static void run_change(Fl_Widget* w, void*) {
        auto* self = static_cast<KitInput*>(w);
        if (!self->change_ || !*self->change_) return;
        // The handler is shared, so it outlives a callback that deletes the field.
        deferred().edits.push_back(Edit{std::make_unique<Fl_Widget_Tracker>(self), self->change_,
                                        std::string(self->value(), static_cast<std::size_t>(self->size()))});
        run_deferred();
    }

    std::shared_ptr<State> state_;
    Fl_Widget_Tracker background_;  // the sibling behind; its group may delete it first
    std::shared_ptr<const ChangeHandler> change_;
};

struct Look {
    Color fill;
    Color border;
    bool ring;
};

Look look(const State& s, Tone tone) {
    const Palette& p = palette(tone);
    const bool focused = s.enabled && s.focus;
    return Look{s.enabled ? p.CONTROL : p.CARD, focused ? p.BORDER_STRONG : p.DIVIDER, focused};
}

void draw_background(PlainWidget& w, const State& s, Tone tone) {
    const Look l = look(s, tone);
    rounded_box(w.x(), w.y(), w.w(), w.h(), 9, true, l.fill);
    rounded_box(w.x(), w.y(), w.w(), w.h(), 9, false, l.border);
    if (l.ring) rounded_box(w.x() - 2, w.y() - 2, w.w() + 4, w.h() + 4, 11, false, focus_ring_color(tone));
}

}  // namespace

void Field::focus() { input->take_focus(); }

void Field::set_value(std::string_view text) {
    if (value() == text) return;
    input->value(text.data(), static_cast<int>(text.size()));
}

void Field::on_change(std::function<void(const std::string&)> callback) {
    static_cast<KitInput*>(input)->set_change(std::move(callback));
}

std::string Field::value() const { return std::string(input->value(), static_cast<std::size_t>(input->size())); }

Field field(Rect r, std::int32_t font, Tone tone, Kind kind, bool enabled,
            const std::optional<vantorel_ipc::payload::ServiceStatus>& status) {
    auto state = std::make_shared<State>(State{false, enabled});
    auto* background = new PlainWidget(r);
    background->set_draw([state, tone](PlainWidget& w) { draw_background(w, *state, tone); });

    const Palette& p = palette(tone);
    auto* in = new KitInput(Rect{r.x + 3, r.y + 3, r.w - 6, r.h - 6}, state, background);
    if (kind == SECRET) in->type(FL_SECRET_INPUT);
    in->box(FL_FLAT_BOX);
    in->color(enabled ? p.CONTROL : p.CARD);
    in->textfont(font);
    in->textsize(TEXT_SIZE);
    in->textcolor(enabled ? p.TEXT : p.TEXT_MUTED);
    in->cursor_color(p.TEXT);
    in->selection_color(to_color(vantorel_theme::accent(status)));
    if (!enabled) in->deactivate();
    return Field{std::move(state), in, background};
}

std::int32_t field_height(std::int32_t font, std::int32_t size) { return text::line_height(font, size) + 10; }

}  // namespace vantorel_chrome::input
