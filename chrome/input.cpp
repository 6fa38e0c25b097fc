#include "chrome/input.hpp"

#include "chrome/text.hpp"
#include "theme/theme.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Input.H>

#include <deque>
#include <optional>
#include <string>
#include <string_view>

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

// Page Up and Page Down belong to the window, which scrolls its page with
// them; a single-line field has nothing to page through.
bool page_key(int key) { return key == FL_Page_Up || key == FL_Page_Down; }

// The text an event brings into the field (a paste, a drop, the characters
// of a key or of an input method's commit), made one line when it holds a
// break or a control character; none when it is already one line. A key
// whose text starts with a control character inserts nothing: the editing
// keys read its key code, so its text is left alone.
std::optional<std::string> incoming_text(int event) {
    const char* text = Fl::event_text();
    const int length = Fl::event_length();
    if (text == nullptr || length <= 0) return std::nullopt;
    if (event == FL_KEYBOARD) {
        const auto first = static_cast<unsigned char>(text[0]);
        if (first < 0x20 || first == 0x7F) return std::nullopt;
    } else if (event != FL_PASTE) {
        return std::nullopt;
    }
    const std::string_view in(text, static_cast<std::size_t>(length));
    std::string out = single_line(in);
    if (out == in) return std::nullopt;
    return out;
}

// The event text replaced for the time of one handling.
class EventTextSwap {
public:
    explicit EventTextSwap(std::string& text) : text_(Fl::e_text), length_(Fl::e_length) {
        Fl::e_text = text.data();
        Fl::e_length = static_cast<int>(text.size());
    }
    ~EventTextSwap() {
        Fl::e_text = text_;
        Fl::e_length = length_;
    }
    EventTextSwap(const EventTextSwap&) = delete;
    EventTextSwap& operator=(const EventTextSwap&) = delete;

private:
    char* text_;
    int length_;
};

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
        if (event == FL_KEYBOARD && page_key(Fl::event_key())) return 0;
        Fl_Widget_Tracker alive(this);
        std::optional<std::string> one_line = incoming_text(event);
        ++deferred().depth;
        int used = 0;
        if (one_line) {
            const EventTextSwap swap(*one_line);
            used = Fl_Input::handle(event);
        } else {
            used = Fl_Input::handle(event);
        }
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
    Color edge;
};

// The focus ring is the field's own edge, not a line around it: field rows
// touch, and the row below would be drawn over a ring outside this one.
Look look(const State& s, Tone tone) {
    const Palette& p = palette(tone);
    if (s.enabled && s.focus) return Look{p.CONTROL, focus_ring_color(tone)};
    return Look{s.enabled ? p.CONTROL : p.CARD, p.DIVIDER};
}

void draw_background(PlainWidget& w, const State& s, Tone tone) {
    const Look l = look(s, tone);
    rounded_box(w.x(), w.y(), w.w(), w.h(), 9, true, l.fill);
    rounded_box(w.x(), w.y(), w.w(), w.h(), 9, false, l.edge);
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

std::string single_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            out += ' ';
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            continue;
        }
        // Bytes of UTF-8 sequences are all 0x80 and above.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) continue;
        out += c;
    }
    return out;
}

}  // namespace vantorel_chrome::input
