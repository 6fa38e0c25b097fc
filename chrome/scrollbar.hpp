#pragma once
// Vertical scroll bar over a Track the owner keeps up to date; every new
// offset the user asks for is reported to the owner's callback.
//
//     auto bar = scrollbar::scrollbar(r, tone);
//     bar.on_scroll([](std::int32_t offset) { ... });   // once, at construction
//     bar.set_track({content, view, offset});            // after each layout

#include "chrome/draw.hpp"
#include "chrome/widget.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel_chrome::scrollbar {

// Heights of the scrolled content and of its visible part, and the distance
// of the visible part from the top.
struct Track {
    std::int32_t content = 0;
    std::int32_t view = 0;
    std::int32_t offset = 0;
    bool operator==(const Track&) const = default;
};

// The thumb for a bar `height` pixels high; none while the bar is inert
// (nothing to scroll, or no room).
struct Thumb {
    std::int32_t size = 0;
    std::int32_t top = 0;     // from the bar's top
    std::int32_t travel = 0;  // height - size
    std::int32_t max = 0;     // content - view
    bool operator==(const Thumb&) const = default;
};
std::optional<Thumb> thumb(const Track& track, std::int32_t height);

// Offset n clamped to 0..max(content - view, 0).
std::int32_t clamp_offset(const Track& track, std::int64_t n);

// The move of a click beside the thumb: max(view - 24, 1).
std::int32_t page_step(const Track& track);
// The move of one wheel notch: max(view / 6, 24).
std::int32_t wheel_step(const Track& track);
// The offset for the thumb's top dragged to `d` pixels from the bar's top.
std::int32_t drag_offset(const Track& track, std::int32_t height, std::int32_t d);

// The callback slot; `in_use` while the callback runs, so a callback that
// scrolls again is skipped, not re-entered.
struct Slot {
    std::function<void(std::int32_t)> callback;
    bool in_use = false;
};

struct ScrollBar {
    std::shared_ptr<Track> track;
    std::shared_ptr<std::optional<std::int32_t>> grab;  // pointer's distance from the thumb top while held
    std::shared_ptr<bool> hover;
    std::shared_ptr<std::int32_t> mirror;  // the offset last stored, by either road
    std::shared_ptr<Slot> slot;
    PlainWidget* widget = nullptr;  // owned by its FLTK group

    // Clamps the offset and stores the track; redraws only on a change and
    // runs no callback.
    void set_track(Track t);
    void redraw();
    // Replaces the callback; the owner installs it once, at construction.
    // Called from inside the callback, it takes effect from the next call.
    void on_scroll(std::function<void(std::int32_t)> callback);
};

// A new bar in the open group.
ScrollBar scrollbar(Rect r, Tone tone);

}  // namespace vantorel_chrome::scrollbar

namespace vantorel_chrome {
using scrollbar::ScrollBar;
using scrollbar::Track;
}
