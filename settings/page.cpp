/*
 * Implements the layout helpers that every page builder shares. Text blocks, cards, button flows,
 * field rows and radio rows each place widgets at a `Cursor` or `Flow` and move it below what they
 * drew, so a builder stacks elements by calling them in order. A card is opened before its content
 * and closed after it, once the content's bottom is known. `CardName` names the card and row being
 * built for as long as it lives, and `focusable` files each control under those names. The focus
 * lookups then find controls by name again after a rebuild.
 */
#include "settings/page.hpp"

#include "chrome/text.hpp"
#include "chrome/toggle.hpp"
#include "chrome/widget.hpp"
#include "chrome/window.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Input.H>

#include <algorithm>
#include <utility>

namespace vantorel_settings::page {

namespace text = vantorel_chrome::text;
namespace toggle = vantorel_chrome::toggle;
using vantorel_chrome::TextStyle;

// The pointers follow the order of the `Cells` fields: the Status tab first, `rebuild` true so the
// first turn builds, no enrolment, no pending confirmation and all three scroll values zero.
Cells Cells::make() {
    return Cells{
        std::make_shared<Tab>(Tab::StatusTab),
        std::make_shared<form::Form>(),
        std::make_shared<Outbox>(),
        std::make_shared<bool>(true),
        std::make_shared<bool>(false),
        std::make_shared<std::optional<PendingConfirmation>>(),
        std::make_shared<std::int32_t>(0),
        std::make_shared<std::int32_t>(0),
        std::make_shared<std::int32_t>(0),
    };
}

bool take(bool& flag) { return std::exchange(flag, false); }

// Swapping hands the caller every queued request and leaves the outbox empty, so a request queued
// afterwards waits for the next turn.
Outbox take(Outbox& outbox) {
    Outbox out;
    out.swap(outbox);
    return out;
}

std::optional<PendingConfirmation> take(std::optional<PendingConfirmation>& pending) {
    return std::exchange(pending, std::nullopt);
}

std::int32_t lh(const Build& b, std::int32_t size) { return text::line_height(b.font, size); }

std::int32_t tw(const Build& b, std::int32_t size, std::string_view s) { return text::width(b.font, size, s); }

std::int32_t measured(const Build& b, std::int32_t size, std::string_view s, std::int32_t width) {
    return text::measure(b.font, size, s, width);
}

// A block is never shorter than one line, even when the measured height is zero, as for empty
// text.
Fl_Box* text_block(const Build& b, Cursor& c, std::string_view s, std::int32_t size, Color color) {
    const std::int32_t h = std::max(measured(b, size, s, c.w), lh(b, size));
    Fl_Box* box = text::block(Rect{c.x, c.y, c.w, h}, s, TextStyle{b.font, size, color});
    c.y += h;
    return box;
}

// Uses the measured height alone, without the one-line minimum of `text_block`.
Fl_Box* measured_block(Cursor& c, std::string_view s, std::int32_t font, std::int32_t size, Color color) {
    const std::int32_t h = text::measure(font, size, s, c.w);
    Fl_Box* box = text::block(Rect{c.x, c.y, c.w, h}, s, TextStyle{font, size, color});
    c.y += h;
    return box;
}

// The sample only sizes the block; the box starts empty for `refresh` to fill.
Fl_Box* note_block(const Build& b, Cursor& c, std::string_view sample, std::int32_t size, Color color) {
    const std::int32_t h = std::max(measured(b, size, sample, c.w), lh(b, size));
    Fl_Box* box = text::block(Rect{c.x, c.y, c.w, h}, "", TextStyle{b.font, size, color});
    c.y += h;
    return box;
}

void heading(const Build& b, Cursor& c, std::string_view s) {
    measured_block(c, s, b.font, 15, colours.TEXT);
    c.y += 6;
}

// The frame is made one pixel high at the cursor before any content widget, so the content is
// created after it. The inner cursor is inset 18, giving x + 18, y + 18 and width w − 36.
Card open_card(const Build& b, const Cursor& c) {
    PlainWidget* frame = vantorel_chrome::window::card(Rect{c.x, c.y, c.w, 1}, b.tone);
    return Card{frame, c.y, Cursor{c.x + 18, c.y + 18, c.w - 36}};
}

// Example: with top 100 and bottom 250 the frame becomes 168 high and `outer.y` becomes 286. When
// bottom + 18 lies above the top, the height clamps to 0 and `outer.y` becomes top + 18.
void close_card(Card& card, std::int32_t bottom, Cursor& outer) {
    card.frame->resize(card.frame->x(), card.top, card.frame->w(), std::max(bottom + 18 - card.top, 0));
    outer.y = std::max(card.top, bottom + 18) + 18;
}

std::int32_t button_width(const Build& b, std::string_view label) { return tw(b, 13, label) + 36; }

std::int32_t button_height(const Build& b) { return lh(b, 13) + 18; }

Button button_at(const Build& b, std::int32_t x, std::int32_t y, std::string_view label, bool enabled,
                 std::optional<std::int32_t> cap) {
    std::int32_t w = button_width(b, label);
    // A cap only narrows the button; it never widens it.
    if (cap) w = std::min(w, *cap);
    Button button = vantorel_chrome::button::button(Rect{x, y, w, button_height(b)}, label, b.font, b.tone, enabled);
    focusable(b, button.widget, label);
    return button;
}

Flow Flow::at(std::int32_t x, std::int32_t y, std::int32_t line_width, std::int32_t row_height, std::int32_t gap) {
    return Flow{x, line_width, x, y, row_height, gap, 1};
}

// Example with start 0, line width 100 and gap 6: a 60-wide element goes at x 0 and `next_x`
// becomes 66. A following 50-wide one would end at 116, past 100, so it starts the next line at x
// 0, one row height plus the gap lower.
Rect Flow::place(std::int32_t w) {
    // The first element of a line stays on it however wide it is.
    const bool first_of_line = next_x == start_x;
    if (!first_of_line && next_x + w > start_x + line_width) {
        ++lines;
        y += row_height + gap;
        next_x = start_x;
    }
    const Rect r{next_x, y, w, row_height};
    next_x += w + gap;
    return r;
}

// Example: 2 lines of height 30 with gap 6 give 66.
std::int32_t Flow::height() const { return lines * row_height + (lines - 1) * gap; }

Flow button_flow(const Build& b, std::int32_t x, std::int32_t y, std::int32_t line_width) {
    return Flow::at(x, y, line_width, button_height(b), 6);
}

Button flow_button(const Build& b, Flow& flow, std::string_view label, bool enabled) {
    const Rect r = flow.place(button_width(b, label));
    Button button = vantorel_chrome::button::button(r, label, b.font, b.tone, enabled);
    focusable(b, button.widget, label);
    return button;
}

Fl_Box* row_pair(Cursor& c, std::string_view label, std::int32_t font, std::int32_t bold) {
    // The row height comes from the passed regular font at size 14, although the label itself is
    // drawn at size 12.
    const std::int32_t r = text::line_height(font, 14) + 6;
    text::line(Rect{c.x, c.y, 220, r}, label, TextStyle{font, 12, colours.TEXT_MUTED});
    // The value frame's width is kept at least 1 when the column is narrower than 220.
    Fl_Box* value = text::line(Rect{c.x + 220, c.y, std::max(c.w - 220, 1), r}, "", TextStyle{bold, 14, colours.TEXT});
    c.y += r;
    return value;
}

std::int32_t field_height(const Build& b) { return vantorel_chrome::input::field_height(b.font, 14); }

Field field_row(const Build& b, Cursor& c, std::string_view label, std::int32_t width, std::string_view s,
                vantorel_chrome::input::Kind kind, bool enabled) {
    const std::int32_t fh = field_height(b);
    text::line(Rect{c.x, c.y, 220, fh}, label, TextStyle{b.font, 12, colours.TEXT_MUTED});
    Field f = vantorel_chrome::input::field(Rect{c.x + 220, c.y, width, fh}, b.font, b.tone, kind, enabled,
                                            b.console.status);
    f.set_value(s);
    focusable(b, f.input, label);
    c.y += fh;
    return f;
}

std::vector<Toggle> radio_row(const Build& b, Cursor& c, std::optional<std::string_view> label,
                              std::span<const RadioChoice> choices, bool enabled) {
    const std::int32_t rowh = toggle::height(b.font, 14);
    std::int32_t start = c.x;
    std::int32_t line = std::max(c.w, 1);
    // A label takes a 220-wide column, and the radios wrap in what is left of the width.
    if (label) {
        text::line(Rect{c.x, c.y, 220, rowh}, *label, TextStyle{b.font, 12, colours.TEXT_MUTED});
        start = c.x + 220;
        line = std::max(c.w - 220, 1);
    }
    Flow flow = Flow::at(start, c.y, line, rowh, 18);
    // The row's label names the row of its radios.
    std::optional<CardName> in_row;
    // The row name lasts until the function returns, so every radio registers under this row. The
    // destructor then restores the previous row.
    if (label) in_row.emplace(b.live, b.live.card, std::string(*label));
    std::vector<Toggle> radios;
    radios.reserve(choices.size());
    for (const RadioChoice& choice : choices) {
        // Example: a label 40 wide with a row height of 20 gives 40 + 30 + 18 = 88.
        const Rect r = flow.place(tw(b, 14, choice.label) + rowh * 3 / 2 + 18);
        Toggle t = toggle::toggle(r, choice.label, b.font, b.tone, toggle::RADIO, choice.on);
        t.set_enabled(enabled);
        focusable(b, t.widget, choice.label);
        radios.push_back(std::move(t));
    }
    c.y += flow.height();
    return radios;
}

void set_label(Fl_Box* frame, std::string_view s) {
    const char* current = frame->label();
    // A missing label counts as empty text, so an unchanged text causes no relabel and no redraw.
    if (std::string_view(current != nullptr ? current : "") == s) return;
    frame->copy_label(std::string(s).c_str());
    // A frame draws no box: the window repaints what lies under the old text.
    vantorel_chrome::redraw_control(*frame, 0);
}

void show_fitted(Fl_Box* frame, std::string_view s) {
    const bool whole = text::fits(*frame, s);
    const std::string tip = whole ? std::string() : std::string(s);
    const char* current = frame->tooltip();
    // The tooltip is only touched when it changes; passing null clears it when the text fits.
    if (tip != (current != nullptr ? current : "")) {
        frame->copy_tooltip(tip.empty() ? nullptr : tip.c_str());
    }
    set_label(frame, whole ? std::string(s) : text::shortened(*frame, s));
}

void send(Outbox& outbox, ClientRequest request) { outbox.push_back(std::move(request)); }

// Example: card "target:v0" with an empty row and control "Test" gives "target:v0/Test".
std::string FocusName::text() const {
    std::string s = card;
    s += '/';
    if (!row.empty()) {
        s += row;
        s += '/';
    }
    s += control;
    return s;
}

// The previous card and row are saved here and put back by the destructor, so nested names unwind
// in reverse order.
CardName::CardName(Live& live, std::string card, std::string row)
    : live_(live),
      card_before_(std::exchange(live.card, std::move(card))),
      row_before_(std::exchange(live.row, std::move(row))) {}

CardName::~CardName() {
    live_.card = std::move(card_before_);
    live_.row = std::move(row_before_);
}

// The name is taken from `live.card` and `live.row` at the moment of the call, so a control must
// be registered while its `CardName` is still alive.
void focusable(const Build& b, Fl_Widget* control, std::string_view label) {
    b.live.focusable.push_back(Focusable{control, FocusName{b.live.card, b.live.row, std::string(label)}});
}

std::optional<FocusName> focus_name(const Live& live, const Fl_Widget* widget) {
    if (widget == nullptr) return std::nullopt;
    // Returns the first registration of the widget.
    for (const Focusable& f : live.focusable) {
        if (f.control == widget) return f.name;
    }
    return std::nullopt;
}

Fl_Widget* control_named(const Live& live, const FocusName& name) {
    for (const Focusable& f : live.focusable) {
        if (f.name == name) return f.control;
    }
    return nullptr;
}

Fl_Widget* focus_target(const Live& live, const FocusName& name) {
    if (Fl_Widget* same = control_named(live, name)) return same;
    if (name.row.empty()) return nullptr;
    // The fallback is the first control registered in the same card and row. A name without a row
    // has already returned none.
    for (const Focusable& f : live.focusable) {
        if (f.name.card == name.card && f.name.row == name.row) return f.control;
    }
    return nullptr;
}

// `what` and `command` are inserted as given, with no quoting.
std::string permission_hint(std::string_view what, std::string_view command) {
    std::string s = "Only root, or a member of the \"vantorel\" group, can ";
    s += what;
    s += ". From a terminal: ";
    s += command;
    return s;
}

}  // namespace vantorel_settings::page
