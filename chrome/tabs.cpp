/*
 * Builds a horizontal tab strip on a PlainWidget. spans lays touching tabs out from measured label
 * widths, and tab_at maps an x offset back to a tab index. tabs() wires a draw closure and an
 * event closure that share a heap-held selected index and an immutable Look. Because the Tabs
 * handle holds the same index cell, changes made by clicks or arrow keys are visible through it.
 * on_change reads that cell when the widget's action runs.
 */
#include "chrome/tabs.hpp"

#include "chrome/text.hpp"
#include "theme/theme.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>

namespace vantorel_chrome::tabs {

// Each tab is its text width plus 36 pixels of padding, placed right after the one before it. For
// example, widths 40 and 90 give spans {0, 76} and {76, 126}.
std::vector<Span> spans(std::span<const std::int32_t> text_widths) {
    std::vector<Span> out;
    out.reserve(text_widths.size());
    std::int32_t offset = 0;
    for (std::int32_t w : text_widths) {
        out.push_back(Span{offset, w + 36});
        offset += w + 36;
    }
    return out;
}

// A linear scan over half-open intervals, so an x exactly on a shared border picks the right-hand
// tab. With the spans above, x = 76 gives 1, while x = 202 or any negative x gives nullopt.
std::optional<std::uint32_t> tab_at(std::span<const Span> spans, std::int32_t local_x) {
    for (std::size_t j = 0; j < spans.size(); ++j) {
        if (spans[j].offset <= local_x && local_x < spans[j].offset + spans[j].width) {
            return static_cast<std::uint32_t>(j);
        }
    }
    return std::nullopt;
}

void Tabs::on_change(std::function<void(std::uint32_t)> callback) {
    // Captures the shared cell rather than its value, so the callback sees the index as it is when
    // the action fires. Each call replaces the previous action.
    widget->set_action([s = selected, cb = std::move(callback)] {
        if (cb) cb(*s);
    });
}

namespace {

// Drawing data fixed at construction and shared by both closures. The labels are copied, so the
// caller's strings need not outlive the widget.
struct Look {
    std::vector<std::string> labels;
    std::vector<Span> spans;
    std::int32_t font;
    Color accent;
    Tone tone;
};

void draw_tabs(PlainWidget& w, std::uint32_t selected, const Look& look) {
    const Palette& p = palette(look.tone);
    // The previous colour is restored at the end, so the global FLTK colour is left as it was
    // found.
    const Fl_Color saved = fl_color();
    fl_rectf(w.x(), w.y(), w.w(), w.h(), p.CONTROL);
    fl_color(p.DIVIDER);
    fl_xyline(w.x(), w.y() + w.h() - 1, w.x() + w.w() - 1);
    // Draws only as many tabs as both vectors cover, so a length mismatch cannot index past either
    // one.
    const std::size_t count = std::min(look.labels.size(), look.spans.size());
    for (std::size_t j = 0; j < count; ++j) {
        const Span& s = look.spans[j];
        const TextStyle style{look.font, LABEL_SIZE, j == selected ? p.TEXT : p.TEXT_MUTED};
        // The label box stops 2 pixels short of the bottom, which leaves room for the accent bar.
        text::draw(look.labels[j], Rect{w.x() + s.offset, w.y(), s.width, w.h() - 2}, style, FL_ALIGN_INSIDE);
    }
    // An out-of-range selection, for example an initial index past the last label, draws labels
    // only and no bar.
    if (selected < count) {
        const Span& s = look.spans[selected];
        fl_rectf(w.x() + s.offset, w.y() + w.h() - 2, s.width, 2, look.accent);
    }
    fl_color(saved);
}

// The redraw is queued before activate_now runs the on_change action, because that callback may
// delete the widget.
void select(PlainWidget& w, std::uint32_t& selected, std::uint32_t index) {
    selected = index;
    w.redraw();
    w.activate_now();
}

// Returning true for FL_PUSH makes FLTK send the matching FL_RELEASE here. Accepting focus is what
// lets the arrow keys arrive later.
bool handle_tabs(PlainWidget& w, std::uint32_t& selected, std::span<const Span> spans, std::size_t count,
                 int event) {
    switch (event) {
    case FL_PUSH:
    case FL_FOCUS:
    case FL_UNFOCUS:
        return true;
    case FL_RELEASE: {
        // A release below or above the strip selects nothing, but the strip still takes focus.
        const int local_y = Fl::event_y() - w.y();
        if (0 <= local_y && local_y < w.h()) {
            const auto hit = tab_at(spans, Fl::event_x() - w.x());
            // Focus is taken after the callback, which may have deleted the strip.
            if (hit && *hit != selected) {
                // The tracker notices if select's callback deleted the widget, so take_focus is
                // never called on freed memory.
                Fl_Widget_Tracker alive(&w);
                select(w, selected, *hit);
                if (alive.deleted()) return true;
            }
        }
        // Clicking the tab that is already selected also lands here: focus moves to the strip, and
        // no callback runs.
        w.take_focus();
        return true;
    }
    case FL_KEYDOWN:
        // Left stops at the first tab, and Right stops at the last; neither wraps around.
        if (Fl::event_key() == FL_Left && selected > 0) {
            select(w, selected, selected - 1);
            return true;
        }
        // Widening to 64 bits keeps selected + 1 from wrapping to 0 when selected is the largest
        // uint32 value.
        if (Fl::event_key() == FL_Right && std::uint64_t{selected} + 1 < count) {
            select(w, selected, selected + 1);
            return true;
        }
        return false;
    default:
        return false;
    }
}

}  // namespace

Tabs tabs(Rect r, std::span<const std::string> labels, std::int32_t font, Tone tone, std::uint32_t selected,
          const std::optional<vantorel_ipc::payload::ServiceStatus>& status) {
    std::vector<std::int32_t> widths;
    widths.reserve(labels.size());
    // Widths are measured at LABEL_SIZE, the same size draw_tabs uses, so each span fits the text
    // actually drawn.
    for (const std::string& l : labels) widths.push_back(text::width(font, LABEL_SIZE, l));
    auto look = std::make_shared<const Look>(Look{std::vector<std::string>(labels.begin(), labels.end()),
                                                  spans(widths), font, to_color(vantorel_theme::accent(status)),
                                                  tone});
    // The starting index is stored unchecked; if it is out of range, nothing is highlighted until
    // a click or Right selects a tab.
    auto cell = std::make_shared<std::uint32_t>(selected);
    auto* widget = new PlainWidget(r);
    widget->set_draw([cell, look](PlainWidget& w) { draw_tabs(w, *cell, *look); });
    widget->set_events([cell, look](PlainWidget& w, int event) {
        return handle_tabs(w, *cell, look->spans, look->labels.size(), event);
    });
    return Tabs{std::move(cell), widget};
}

// For example, a line height of 17 gives a strip 35 pixels tall.
std::int32_t height(std::int32_t font, std::int32_t size) { return text::line_height(font, size) + 18; }

}  // namespace vantorel_chrome::tabs
