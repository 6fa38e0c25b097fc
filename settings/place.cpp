#include "settings/place.hpp"

#include "chrome/button.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <utility>

namespace vantorel_settings::place {
namespace {

// The control to give the keyboard back to after a rebuild: the one a
// callback asked for, else the one that has it, else one still waiting
// while nothing else took the focus. The view follows the keyboard to the
// first, and to the second when it shows whole at the offset the user asked
// for (`scrolling` past the one applied): the user sees it.
std::optional<FocusedControl> focus_to_keep(const page::Live& live, const std::optional<FocusedControl>& waiting,
                                            const Fl_Window& main, const Fl_Widget& area, std::int32_t scrolling) {
    if (*live.focus_after) return FocusedControl{**live.focus_after, std::nullopt, true};
    Fl_Widget* w = Fl::focus();
    if (std::optional<page::FocusName> name = page::focus_name(live, w)) {
        FocusedControl f{std::move(*name), std::nullopt, wholly_in_view(*w, area, FOCUS_RING_REACH, scrolling)};
        if (const auto* in = dynamic_cast<const Fl_Input*>(w)) f.cursor = std::pair{in->position(), in->mark()};
        return f;
    }
    if (w == nullptr || w == &main) {
        if (!waiting) return std::nullopt;
        // Given back later, when the user may have scrolled elsewhere.
        FocusedControl f = *waiting;
        f.keep_in_view = false;
        return f;
    }
    return std::nullopt;
}

// The name of the page's control the mouse button is held on, when the
// press is that control's own.
std::optional<page::FocusName> press_to_carry(const page::Live& live) {
    Fl_Widget* pushed = Fl::pushed();
    if (!vantorel_chrome::button::holds_press(pushed)) return std::nullopt;
    return page::focus_name(live, pushed);
}

// Gives the keyboard to the control of the same name on the new page.
// Returns the control when the page has it but it refused (disabled).
std::optional<FocusedControl> give_back_focus(const page::Live& live, const FocusedControl& f) {
    Fl_Widget* w = page::focus_target(live, f.name);
    if (w == nullptr) return std::nullopt;
    if (w->take_focus() == 0) return f;
    if (auto* in = dynamic_cast<Fl_Input*>(w); in != nullptr && f.cursor) {
        in->position(std::min(f.cursor->first, in->size()), std::min(f.cursor->second, in->size()));
    }
    return std::nullopt;
}

}  // namespace

bool wholly_in_view(const Fl_Widget& w, const Fl_Widget& area, std::int32_t reach, std::int32_t by) {
    return w.y() - by - reach >= area.y() && w.y() - by + w.h() + reach <= area.y() + area.h();
}

Place capture(const page::Live& live, const Fl_Window& main, const Fl_Widget& area, std::int32_t offset,
              std::int32_t scrolling, std::optional<FocusedControl> waiting, Change change) {
    Place kept;
    // The scroll offset while the tab stays; the other tab's page shows
    // from its top.
    kept.offset = change.tab ? 0 : offset;
    kept.focus = focus_to_keep(live, waiting, main, area, scrolling);
    // Once another view replaced the draft, the editor's controls no longer
    // stand for what the user pressed.
    if (!change.tab && !change.draft) kept.press = press_to_carry(live);
    kept.waiting = std::move(waiting);
    return kept;
}

Restored restore(const Place& place, const page::Live& live, const Fl_Window& main) {
    Restored given{place.offset, place.waiting, false};
    if (place.focus) {
        given.waiting = give_back_focus(live, *place.focus);
        // Deleting the focused control hands the keyboard to the first
        // widget that takes it, the tab strip, where an arrow key switches
        // tabs: without the same control, the keyboard rests nowhere until
        // the user chooses.
        Fl_Widget* now_focused = Fl::focus();
        const std::optional<page::FocusName> now_name = page::focus_name(live, now_focused);
        if (now_focused != nullptr && main.contains(now_focused) && !now_name) Fl::focus(nullptr);
        // The keyboard went to another control of the card (a row's first),
        // or stays on one the user saw, which the rebuild may have moved.
        if (now_name && (*now_name != place.focus->name || place.focus->keep_in_view)) given.follow_focus = true;
    }
    // The release inside the same control activates it; none, when it is
    // gone.
    if (place.press) {
        if (Fl_Widget* same = page::control_named(live, *place.press)) vantorel_chrome::button::take_over_press(same);
    }
    return given;
}

}  // namespace vantorel_settings::place
