/*
 * Vertical scroll bar: thumb geometry is worked out in 64-bit arithmetic from a `Track`.
 * `scrollbar` creates a `PlainWidget` whose draw and event closures share one `Parts` with the
 * returned `ScrollBar`, so the owner and the widget see the same track, grab, hover, mirror and
 * callback slot. User input goes through `apply`, which clamps, stores and reports the new offset.
 * `set_track` stores without reporting.
 */
#include "chrome/scrollbar.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>

#include <algorithm>
#include <limits>

namespace vantorel_chrome::scrollbar {

namespace {

constexpr std::int64_t INT32_TOP = std::numeric_limits<std::int32_t>::max();

// Saturates to the int32 range instead of wrapping.
std::int32_t narrow(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), INT32_TOP));
}

// The thumb in 64-bit arithmetic: content - view and the products below do
// not fit 32 bits for every track.
struct Geometry {
    std::int64_t size;
    std::int64_t travel;
    std::int64_t max;
    std::uint64_t top;
};

// None when the height, the content or content - view is not positive. The size is view/content of
// the bar, at least 28 pixels (or h if smaller) and at most h. The top is travel × offset / max,
// rounded. Example: content 1000, view 250, h 200, offset 375 give size 50, travel 150, max 750
// and top (56250 + 375) / 750 = 75.
std::optional<Geometry> geometry(const Track& t, std::int32_t height) {
    const std::int64_t h = height;
    const std::int64_t content = t.content;
    const std::int64_t max = content - t.view;
    if (h <= 0 || content <= 0 || max <= 0) return std::nullopt;
    const std::int64_t size = std::clamp(std::int64_t{t.view} * h / content, std::min<std::int64_t>(28, h), h);
    const std::int64_t travel = h - size;
    // An offset past max puts the thumb at the bottom, and a negative one puts it at the top.
    const auto offset = static_cast<std::uint64_t>(std::clamp<std::int64_t>(t.offset, 0, max));
    const auto umax = static_cast<std::uint64_t>(max);
    const std::uint64_t top =
        std::min((static_cast<std::uint64_t>(travel) * offset + umax / 2) / umax, static_cast<std::uint64_t>(travel));
    return Geometry{size, travel, max, top};
}

}  // namespace

std::optional<Thumb> thumb(const Track& track, std::int32_t height) {
    const auto g = geometry(track, height);
    if (!g) return std::nullopt;
    return Thumb{narrow(g->size), narrow(static_cast<std::int64_t>(g->top)), narrow(g->travel), narrow(g->max)};
}

// When content is smaller than view, max is 0, so every offset becomes 0.
std::int32_t clamp_offset(const Track& track, std::int64_t n) {
    if (n < 0) return 0;
    const std::int64_t max = std::max<std::int64_t>(std::int64_t{track.content} - track.view, 0);
    return narrow(std::min(n, max));
}

// A view of 100 pages by 76. A view of 10 still pages by 1, so a click beside the thumb always
// moves it.
std::int32_t page_step(const Track& track) { return narrow(std::max<std::int64_t>(std::int64_t{track.view} - 24, 1)); }

// A view of 300 scrolls 50 per notch. Views under 144 scroll the floor of 24.
std::int32_t wheel_step(const Track& track) { return std::max(track.view / 6, 24); }

// The inverse of the thumb's top: d is clamped to 0..travel and scaled to 0..max with rounding.
// With travel 150 and max 750, d = 75 gives (56250 + 75) / 150 = 375. A thumb that fills the bar
// (travel 0) gives 0.
std::int32_t drag_offset(const Track& track, std::int32_t height, std::int32_t d) {
    const auto g = geometry(track, height);
    if (!g || g->travel == 0) return 0;
    const auto umax = static_cast<std::uint64_t>(g->max);
    const auto utravel = static_cast<std::uint64_t>(g->travel);
    const auto along = static_cast<std::uint64_t>(std::clamp<std::int64_t>(d, 0, g->travel));
    const std::uint64_t n = (umax * along + utravel / 2) / utravel;
    return narrow(static_cast<std::int64_t>(std::min(n, umax)));
}

namespace {

// Each part is its own shared object, held by both widget closures and by the `ScrollBar`. A
// change made by either side is seen by the other.
struct Parts {
    std::shared_ptr<Track> track;
    std::shared_ptr<std::optional<std::int32_t>> grab;
    std::shared_ptr<bool> hover;
    std::shared_ptr<std::int32_t> mirror;
    std::shared_ptr<Slot> slot;
};

// Stores a new offset the user asked for and reports it, also when it did
// not change. A callback that scrolls again is not called a second time.
void apply(PlainWidget& w, const Parts& p, std::int64_t n) {
    // The mirror is written even when the offset is unchanged.
    const std::int32_t offset = clamp_offset(*p.track, n);
    if (offset != p.track->offset) {
        p.track->offset = offset;
        redraw_control(w);
    }
    *p.mirror = offset;
    Slot& slot = *p.slot;
    if (slot.in_use || !slot.callback) return;
    // Borrowed for the call: on_scroll from inside the callback replaces it
    // for later calls and leaves the running one alone.
    auto callback = std::move(slot.callback);
    slot.callback = nullptr;
    slot.in_use = true;
    callback(offset);
    slot.in_use = false;
    // Put back only when the callback did not install a new one through `on_scroll`.
    if (!slot.callback) slot.callback = std::move(callback);
}

void draw_bar(PlainWidget& w, const Parts& p, Tone tone) {
    const auto g = geometry(*p.track, w.h());
    if (!g) return;
    const Palette& pal = palette(tone);
    const int radius = w.w() / 2;
    rounded_box(w.x(), w.y(), w.w(), w.h(), radius, true, pal.CARD);
    const bool lit = *p.hover || p.grab->has_value();
    rounded_box(w.x(), w.y() + static_cast<int>(g->top), w.w(), static_cast<int>(g->size), radius, true,
                lit ? pal.BORDER_STRONG : pal.CONTROL_HOVER);
}

bool handle_bar(PlainWidget& w, const Parts& p, int event) {
    const std::int64_t local_y = Fl::event_y() - w.y();
    switch (event) {
    case FL_PUSH: {
        const auto g = geometry(*p.track, w.h());
        if (!g) return true;
        const auto top = static_cast<std::int64_t>(g->top);
        // A press on the thumb records where it was grabbed. A press above or below it pages one
        // step that way.
        if (top <= local_y && local_y < top + g->size) {
            *p.grab = narrow(local_y - top);
            redraw_control(w);
            return true;
        }
        const std::int64_t step = page_step(*p.track);
        // The callback run by `apply` may delete this widget, so it is redrawn only if it still
        // exists.
        Fl_Widget_Tracker alive(&w);
        apply(w, p, local_y < top ? std::int64_t{p.track->offset} - step : std::int64_t{p.track->offset} + step);
        if (!alive.deleted()) redraw_control(w);
        return true;
    }
    case FL_RELEASE:
        p.grab->reset();
        redraw_control(w);
        return true;
    case FL_ENTER:
    case FL_LEAVE:
        *p.hover = event == FL_ENTER;
        redraw_control(w);
        return true;
    case FL_DRAG:
        if (!p.grab->has_value()) return true;
        // The thumb's top follows the pointer, less the grab distance: grab 10 and local_y 85 give
        // d = 75.
        apply(w, p, drag_offset(*p.track, w.h(), narrow(local_y - **p.grab)));
        return true;
    case FL_MOUSEWHEEL: {
        const std::int64_t step = wheel_step(*p.track);
        // A zero `event_dy` moves nothing, but the wheel event is still taken.
        if (Fl::event_dy() < 0) apply(w, p, std::int64_t{p.track->offset} - step);
        if (Fl::event_dy() > 0) apply(w, p, std::int64_t{p.track->offset} + step);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

void ScrollBar::set_track(Track t) {
    // The offset is clamped before the comparison. A track equal to the stored one once clamped
    // causes no store, mirror update or redraw.
    t.offset = clamp_offset(t, t.offset);
    if (t == *track) return;
    *track = t;
    *mirror = t.offset;
    redraw();
}

void ScrollBar::redraw() { redraw_control(*widget); }

void ScrollBar::on_scroll(std::function<void(std::int32_t)> callback) { slot->callback = std::move(callback); }

ScrollBar scrollbar(Rect r, Tone tone) {
    // The bar starts with an empty track, no grab, no hover, a mirror of 0 and an empty callback
    // slot.
    const Parts p{std::make_shared<Track>(), std::make_shared<std::optional<std::int32_t>>(),
                  std::make_shared<bool>(false), std::make_shared<std::int32_t>(0), std::make_shared<Slot>()};
    auto* widget = new PlainWidget(r);
    widget->set_draw([p, tone](PlainWidget& w) { draw_bar(w, p, tone); });
    widget->set_events([p](PlainWidget& w, int event) { return handle_bar(w, p, event); });
    return ScrollBar{p.track, p.grab, p.hover, p.mirror, p.slot, widget};
}

}  // namespace vantorel_chrome::scrollbar
