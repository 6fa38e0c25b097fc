#include "settings/window.hpp"

#include "chrome/button.hpp"
#include "chrome/draw.hpp"
#include "chrome/font.hpp"
#include "chrome/widget.hpp"
#include "theme/theme.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Scroll.H>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

namespace vantorel_settings::window {
namespace {

namespace page = vantorel_settings::page;
namespace tabs = vantorel_chrome::tabs;
namespace scrollbar = vantorel_chrome::scrollbar;
using vantorel_chrome::Rect;

void add_saturating(std::int32_t& offset, std::int32_t by) {
    const std::int64_t sum = std::int64_t{offset} + by;
    offset = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                                std::numeric_limits<std::int32_t>::max()));
}

// A field's ring is its frame's edge, 3 pixels outside its text input; a
// button's stands 2 outside it. Kept a few pixels clear of the view's edge.
constexpr std::int32_t FOCUS_RING_REACH = 6;

// Whether the widget, and `reach` pixels above and below it, lie inside
// the area's height once the page scrolls by `by` more.
bool wholly_in_view(const Fl_Widget& w, const Fl_Widget& area, std::int32_t reach = 0, std::int32_t by = 0) {
    return w.y() - by - reach >= area.y() && w.y() - by + w.h() + reach <= area.y() + area.h();
}

// The page area: a scroll group that shows no scroll bars of its own and
// clips its children. The wheel only moves the wanted offset; the next
// turn applies it. A focus the keyboard moved among the page's controls
// sets `focus_moved`, so the next turn scrolls the control into view.
class PageArea : public Fl_Scroll {
public:
    PageArea(Rect r, page::Cell<std::int32_t> offset, page::Cell<std::int32_t> line_step,
             page::Cell<bool> focus_moved)
        : Fl_Scroll(r.x, r.y, r.w, r.h),
          offset_(std::move(offset)),
          line_step_(std::move(line_step)),
          focus_moved_(std::move(focus_moved)) {
        type(0);
        box(FL_FLAT_BOX);
        color(vantorel_chrome::SET_A.PAGE);  // the window's own background
        clip_children(1);
        // Hidden now, not at the first draw: until then they would take the
        // wheel and the page keys.
        scrollbar.clear_visible();
        hscrollbar.clear_visible();
    }

    int handle(int event) override {
        if (event == FL_MOUSEWHEEL && Fl::event_dy() != 0 && *line_step_ != 0) {
            add_saturating(*offset_, Fl::event_dy() > 0 ? *line_step_ : -*line_step_);
            return 1;
        }
        // With the keyboard nowhere FLTK has no control to move from, and
        // offers Tab to every widget as a shortcut.
        if (event == FL_SHORTCUT && plain_tab() && keyboard_rests_nowhere()) {
            if (!focus_from_nowhere(Fl::event_state(FL_SHIFT) == 0)) return 0;
            *focus_moved_ = true;
            return 1;
        }
        // Tab and the arrows move the focus among the controls here (a key
        // the focused one did not use), and into the page from the tab
        // strip. The window getting the keyboard back from a dialog hands
        // the focus in too, with no key: the page stays where it is then.
        const Fl_Widget* before = Fl::focus();
        const int used = Fl_Scroll::handle(event);
        const bool by_key = Fl::event() == FL_KEYBOARD || Fl::event() == FL_SHORTCUT;
        if (by_key && Fl::focus() != before) *focus_moved_ = true;
        return used;
    }

private:
    static bool plain_tab() { return Fl::event_key() == FL_Tab && Fl::event_state(FL_CTRL | FL_ALT | FL_META) == 0; }

    // No control of the window holds the keyboard: after Save disabled
    // itself, after "Remove", or before the user chose one.
    bool keyboard_rests_nowhere() const {
        const Fl_Widget* f = Fl::focus();
        const Fl_Window* top = window();
        return f == nullptr || top == nullptr || f == top || !top->contains(f);
    }

    // The first control shown whole, with its ring, that takes the keyboard
    // (the last, going back); when none in view will, the first (last) of
    // the page.
    bool focus_from_nowhere(bool forward) {
        const int n = children();
        for (const bool in_view_only : {true, false}) {
            for (int k = 0; k < n; ++k) {
                Fl_Widget* c = child(forward ? k : n - 1 - k);
                if (in_view_only && !wholly_in_view(*c, *this, FOCUS_RING_REACH)) continue;
                if (c->take_focus() != 0) return true;
            }
        }
        return false;
    }

    page::Cell<std::int32_t> offset_;
    page::Cell<std::int32_t> line_step_;
    page::Cell<bool> focus_moved_;
};

// The offset nearest to `offset` that shows the control with its focus ring
// wholly, its top when it is taller than the view. The widgets stand where
// the `applied` offset put them.
std::int32_t offset_showing(const Fl_Widget& control, const Fl_Widget& area, std::int32_t applied,
                            std::int32_t offset) {
    const std::int32_t top = control.y() - FOCUS_RING_REACH - (offset - applied);
    const std::int32_t bottom = control.y() + control.h() + FOCUS_RING_REACH - (offset - applied);
    const std::int32_t view_top = area.y();
    const std::int32_t view_bottom = area.y() + area.h();
    if (top < view_top) return offset - (view_top - top);
    if (bottom > view_bottom) return offset + std::min(bottom - view_bottom, top - view_top);
    return offset;
}

std::int32_t clamped(std::int32_t offset, std::int32_t content_height, std::int32_t view) {
    return offset < 0 ? 0 : std::min(offset, std::max(0, content_height - view));
}

// Page Up and Page Down for the whole window. FLTK offers a key that the
// focused widget did not use to every widget of the window as a shortcut,
// so an invisible widget at the window's level sees them wherever the
// focus and the pointer are.
void install_page_keys(page::Cell<std::int32_t> offset, page::Cell<std::int32_t> page_step) {
    auto* keys = new vantorel_chrome::PlainWidget(Rect{0, 0, 0, 0});
    keys->set_events([offset = std::move(offset), page_step = std::move(page_step)](vantorel_chrome::PlainWidget&,
                                                                                     int event) {
        if (event != FL_KEYDOWN && event != FL_SHORTCUT) return false;
        const int key = Fl::event_key();
        if (key != FL_Page_Up && key != FL_Page_Down) return false;
        const std::int32_t k = *page_step - 24 >= 2 ? *page_step - 24 : 1;
        add_saturating(*offset, key == FL_Page_Down ? k : -k);
        return true;
    });
}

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

using Brand = vantorel_ipc::branding::Brand;
using MaybeStatus = std::optional<vantorel_ipc::payload::ServiceStatus>;

std::optional<Brand> brand_of(const MaybeStatus& status) {
    if (!status) return std::nullopt;
    return status->branding;
}

bool same_brand(const std::optional<Brand>& brand, const MaybeStatus& status) {
    return status ? brand == status->branding : !brand;
}

}  // namespace

Shell Shell::open(const state::Console& console) {
    const vantorel_chrome::font::Slots fonts = vantorel_chrome::font::resolve();
    Shell s;
    s.font = fonts.regular;
    s.bold = fonts.bold;
    s.cells = page::Cells::make();
    s.brand_title = vantorel_theme::product_name(console.status);
    s.titled_brand = brand_of(console.status);

    s.chrome = vantorel_chrome::Chrome::open(vantorel_chrome::ChromeSpec{s.brand_title, console.status, WIDTH, true},
                                             s.font, s.bold, CONTENT_HEIGHT);
    const std::int32_t bar = s.chrome.bar_height;
    const std::int32_t strip = tabs::height(s.font, 14);

    const std::string labels[] = {"Status", "Configuration"};
    s.tabs = tabs::tabs(Rect{0, bar, WIDTH, strip}, labels, s.font, 1, 0, console.status);
    // The next turn builds the other page from its top.
    s.tabs.on_change([tab = s.cells.tab, rebuild = s.cells.rebuild](std::uint32_t index) {
        *tab = index == 0 ? page::Tab::StatusTab : page::Tab::ConfigurationTab;
        *rebuild = true;
    });

    s.focus_moved = std::make_shared<bool>(false);
    s.scroll = new PageArea(Rect{0, bar + strip, WIDTH, CONTENT_HEIGHT - strip}, s.cells.scroll_offset,
                            s.cells.line_step, s.focus_moved);
    s.scroll->end();  // the window is the open group again

    s.bar = scrollbar::scrollbar(Rect{742, bar + strip + 6, 12, CONTENT_HEIGHT - 12 - strip}, 1);
    s.bar.on_scroll([offset = s.cells.scroll_offset](std::int32_t o) { *offset = o; });

    install_page_keys(s.cells.scroll_offset, s.cells.page_step);

    s.chrome.end();
    s.chrome.show();
    return s;
}

std::vector<vantorel_ipc::ClientRequest> Shell::sync(const state::Console& console, std::int64_t now) {
    form::Form& form = *cells.form;
    const bool connected = console.link.connected();
    if (!connected) {
        form.view_requested = false;
        form.probing.reset();
        form.probe_failure.reset();
    }
    if (form.reconcile(console, connected, *cells.tab == page::Tab::ConfigurationTab)) {
        page::send(*cells.outbox, vantorel_ipc::ClientRequest::LoadConfig{});
    }
    const bool draft_replaced = console.view && form.adopt(*console.view);
    if (draft_replaced) *cells.rebuild = true;

    // A new accent under the same name leaves the title bar as it is.
    if (!same_brand(titled_brand, console.status)) {
        titled_brand = brand_of(console.status);
        std::string name = vantorel_theme::product_name(console.status);
        if (name != brand_title) {
            brand_title = std::move(name);
            chrome.set_brand(brand_title, console.status);
        }
    }

    const bool on_status = *cells.tab == page::Tab::StatusTab;
    const std::string& key = on_status ? status_keys.key(console, now) : config_keys.key(console, form);
    std::optional<FocusedControl> focus;
    std::optional<page::FocusName> press;
    if (page::take(*cells.rebuild) || key != last_key) {
        last_key = key;
        // A rebuild replaces the widgets, not the user's place: the control
        // with the keyboard, the press in progress, and the scroll offset
        // while the tab stays. Once another view replaced the draft, the
        // editor's controls no longer stand for what the user pressed.
        const std::int32_t scrolling = clamped(*cells.scroll_offset, content_height, scroll->h()) - applied_offset;
        focus = focus_to_keep(live, focus_waiting, *chrome.window, *scroll, scrolling);
        if (built_tab == *cells.tab && (on_status || !draft_replaced)) press = press_to_carry(live);
        if (built_tab != *cells.tab) {
            built_tab = *cells.tab;
            *cells.scroll_offset = 0;
        }
        live = page::Live{};
        scroll->clear();
        scroll->begin();
        const std::int32_t top = scroll->y() + page::PAGE_MARGIN;
        const page::Build b{console, cells.form, cells.outbox, cells.rebuild, cells.enrol, cells.pending,
                            live,    font,       bold};
        const std::int32_t bottom = on_status ? page::status(b, page::PAGE_X, top, page::PAGE_WIDTH, now)
                                              : page::config(b, page::PAGE_X, top, page::PAGE_WIDTH);
        content_height = bottom - scroll->y();
        scroll->end();
        Fl_Group::current(nullptr);
        // The new widgets stand at their unscrolled places; the scrolling
        // step below moves them to the kept offset, clamped to the new page.
        applied_offset = 0;
        scroll->redraw();
        bar.redraw();
    }

    page::refresh(live, console, form, *cells.tab, now);
    bool follow_focus = page::take(*focus_moved);
    // After the refresh, which enables the buttons it governs.
    if (focus) {
        focus_waiting = give_back_focus(live, *focus);
        // Deleting the focused control hands the keyboard to the first
        // widget that takes it, the tab strip, where an arrow key switches
        // tabs: without the same control, the keyboard rests nowhere until
        // the user chooses.
        Fl_Widget* now_focused = Fl::focus();
        const std::optional<page::FocusName> now_name = page::focus_name(live, now_focused);
        if (now_focused != nullptr && chrome.window->contains(now_focused) && !now_name) {
            Fl::focus(nullptr);
        }
        // The keyboard went to another control of the card (a row's first),
        // or stays on one the user saw, which the rebuild may have moved.
        if (now_name && (*now_name != focus->name || focus->keep_in_view)) follow_focus = true;
    }
    // The release inside the same control activates it; none, when it is
    // gone.
    if (press) {
        if (Fl_Widget* same = page::control_named(live, *press)) vantorel_chrome::button::take_over_press(same);
    }

    const std::int32_t view = scroll->h();
    std::int32_t offset = clamped(*cells.scroll_offset, content_height, view);
    Fl_Widget* focused = Fl::focus();
    if (follow_focus && focused != nullptr && focused != scroll && scroll->contains(focused)) {
        offset = clamped(offset_showing(*focused, *scroll, applied_offset, offset), content_height, view);
    }
    *cells.scroll_offset = offset;
    *cells.line_step = view / 6 >= 25 ? view / 6 : 24;
    *cells.page_step = view - 24 >= 26 ? view - 24 : 25;
    bar.set_track(vantorel_chrome::Track{content_height, view, offset});
    // Widgets move only by the difference between the wanted and the
    // applied offset: they were built at their unscrolled places. The
    // area's own position is no guide: removing children keeps it, and
    // FLTK rewrites it from the children's extent as it draws.
    if (offset != applied_offset) {
        scroll->scroll_to(scroll->xposition(), scroll->yposition() + offset - applied_offset);
        applied_offset = offset;
        scroll->redraw();
    }

    return page::take(*cells.outbox);
}

}  // namespace vantorel_settings::window
