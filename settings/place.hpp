#pragma once
// The user's place on the page, carried across a rebuild: a rebuild
// replaces the page's widgets, not what the user was looking at (the scroll
// offset), where the keyboard was (the focused control and a field's cursor)
// or the press in progress.
//
//     const place::Place kept = place::capture(live, main, area, offset, scrolling, waiting, change);
//     ...the old widgets go, the new page is built and refreshed...
//     const place::Restored given = place::restore(kept, live, main);

#include "settings/page.hpp"

#include <cstdint>
#include <optional>
#include <utility>

class Fl_Widget;
class Fl_Window;

namespace vantorel_settings::place {

// A field's ring is its frame's edge, 3 pixels outside its text input; a
// button's stands 2 outside it. Kept a few pixels clear of the view's edge.
inline constexpr std::int32_t FOCUS_RING_REACH = 6;

// Whether the widget, and `reach` pixels above and below it, lie inside
// the area's height once the page scrolls by `by` more.
bool wholly_in_view(const Fl_Widget& w, const Fl_Widget& area, std::int32_t reach = 0, std::int32_t by = 0);

// The control that had the keyboard before a rebuild, and where its text
// cursor stood.
struct FocusedControl {
    page::FocusName name;                       // as the page registered it
    std::optional<std::pair<int, int>> cursor;  // position and mark, in a field
    bool keep_in_view = false;  // the page scrolls to show it where the rebuild put it
};

// What the rebuild changes under the user besides the widgets.
struct Change {
    bool tab = false;    // another tab's page: it starts from its top
    bool draft = false;  // another view replaced the editor's draft
};

// Where the user was on the page a rebuild replaces.
struct Place {
    std::int32_t offset = 0;  // the scroll offset asked for, unclamped
    // The control to give the keyboard back to.
    std::optional<FocusedControl> focus;
    // A control an earlier rebuild could not give the keyboard to (it was
    // disabled, as on a link gone down): it waits on while no focus is
    // given back.
    std::optional<FocusedControl> waiting;
    // The control the mouse button is held on, when the press is its own.
    std::optional<page::FocusName> press;
};

// Reads the place off the page about to be replaced (`live`, in the main
// window, its controls in the scrolling `area`). `offset` is the scroll
// offset asked for, `scrolling` how far it lies, clamped to the page, past
// the one the widgets reflect; `waiting` comes from the last restore.
Place capture(const page::Live& live, const Fl_Window& main, const Fl_Widget& area, std::int32_t offset,
              std::int32_t scrolling, std::optional<FocusedControl> waiting, Change change);

// The window's values once the place is given back.
struct Restored {
    std::int32_t offset = 0;                // the scroll offset to show, before clamping
    std::optional<FocusedControl> waiting;  // for the next capture
    bool follow_focus = false;              // the view scrolls to show the focused control
};

// Gives the keyboard and the press to the controls of the rebuilt page
// `live`, after its refresh, which enables the buttons it governs.
Restored restore(const Place& place, const page::Live& live, const Fl_Window& main);

}  // namespace vantorel_settings::place
