#include "settings/window.hpp"

#include "chrome/draw.hpp"
#include "chrome/font.hpp"
#include "chrome/widget.hpp"
#include "theme/theme.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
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
using place::FOCUS_RING_REACH;
using place::wholly_in_view;
using vantorel_chrome::Rect;

void add_saturating(std::int32_t& offset, std::int32_t by) {
    const std::int64_t sum = std::int64_t{offset} + by;
    offset = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                                std::numeric_limits<std::int32_t>::max()));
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

using Brand = vantorel_ipc::branding::Brand;
using MaybeStatus = std::optional<vantorel_ipc::payload::ServiceStatus>;

std::optional<Brand> brand_of(const MaybeStatus& status) {
    if (!status) return std::nullopt;
    return status->branding;
}

bool same_brand(const std::optional<Brand>& brand, const MaybeStatus& status) {
    return status ? brand == status->branding : !brand;
}

// The editor's state follows the link and the agent's view. True when a
// new view replaced the draft, which asks for a rebuild.
bool adopt_editor_state(Shell& s, const state::Console& console) {
    form::Form& form = *s.cells.form;
    const bool connected = console.link.connected();
    if (!connected) {
        form.view_requested = false;
        form.probing.reset();
        form.probe_failure.reset();
    }
    if (form.reconcile(console, connected, *s.cells.tab == page::Tab::ConfigurationTab)) {
        page::send(*s.cells.outbox, vantorel_ipc::ClientRequest::LoadConfig{});
    }
    const bool draft_replaced = console.view && form.adopt(*console.view);
    if (draft_replaced) *s.cells.rebuild = true;
    return draft_replaced;
}

// A new accent under the same name leaves the title bar as it is.
void follow_brand(Shell& s, const MaybeStatus& status) {
    if (same_brand(s.titled_brand, status)) return;
    s.titled_brand = brand_of(status);
    std::string name = vantorel_theme::product_name(status);
    if (name != s.brand_title) {
        s.brand_title = std::move(name);
        s.chrome.set_brand(s.brand_title, status);
    }
}

// Whether the page is built again: a widget asked for it, or the page key
// of the tab shown changed. Takes the request and notes the new key.
bool page_outdated(Shell& s, const state::Console& console, std::int64_t now) {
    const std::string& key =
        *s.cells.tab == page::Tab::StatusTab ? s.status_keys.key(console, now) : s.config_keys.key(console, *s.cells.form);
    if (!page::take(*s.cells.rebuild) && key == s.last_key) return false;
    s.last_key = key;
    return true;
}

// New widgets for the tab shown, at their unscrolled places.
void build_page(Shell& s, const state::Console& console, std::int64_t now) {
    s.live = page::Live{};
    s.scroll->clear();
    s.scroll->begin();
    const std::int32_t top = s.scroll->y() + page::PAGE_MARGIN;
    const page::Build b{console, s.cells.form, s.cells.outbox, s.cells.rebuild, s.cells.enrol, s.cells.pending,
                        s.live,  s.font,       s.bold};
    const std::int32_t bottom = *s.cells.tab == page::Tab::StatusTab ? page::status(b, page::PAGE_X, top, page::PAGE_WIDTH, now)
                                                  : page::config(b, page::PAGE_X, top, page::PAGE_WIDTH);
    s.content_height = bottom - s.scroll->y();
    s.scroll->end();
    Fl_Group::current(nullptr);
    // The scrolling step moves them to the kept offset, clamped to the new
    // page.
    s.applied_offset = 0;
    s.scroll->redraw();
    s.bar.redraw();
}

// A rebuild replaces the widgets, not the user's place: it is read off the
// old page before the new one is built, and given back after the refresh.
place::Place rebuild(Shell& s, const state::Console& console, std::int64_t now, bool draft_replaced) {
    const bool on_status = *s.cells.tab == page::Tab::StatusTab;
    const place::Change change{s.built_tab != *s.cells.tab, !on_status && draft_replaced};
    const std::int32_t scrolling = clamped(*s.cells.scroll_offset, s.content_height, s.scroll->h()) - s.applied_offset;
    place::Place kept = place::capture(s.live, *s.chrome.window, *s.scroll, *s.cells.scroll_offset, scrolling,
                                       s.focus_waiting, change);
    s.built_tab = *s.cells.tab;
    build_page(s, console, now);
    return kept;
}

// True when the view should follow the focus to where the rebuild put it.
bool give_back_place(Shell& s, const place::Place& kept) {
    const place::Restored given = place::restore(kept, s.live, *s.chrome.window);
    *s.cells.scroll_offset = given.offset;
    s.focus_waiting = given.waiting;
    return given.follow_focus;
}

// Applies the scroll offset asked for, clamped to the page, or the nearest
// one that shows the focused control when the view follows it.
void scroll_page(Shell& s, bool follow_focus) {
    Fl_Scroll& area = *s.scroll;
    const std::int32_t view = area.h();
    std::int32_t offset = clamped(*s.cells.scroll_offset, s.content_height, view);
    Fl_Widget* focused = Fl::focus();
    if (follow_focus && focused != nullptr && focused != &area && area.contains(focused)) {
        offset = clamped(offset_showing(*focused, area, s.applied_offset, offset), s.content_height, view);
    }
    *s.cells.scroll_offset = offset;
    *s.cells.line_step = view / 6 >= 25 ? view / 6 : 24;
    *s.cells.page_step = view - 24 >= 26 ? view - 24 : 25;
    s.bar.set_track(vantorel_chrome::Track{s.content_height, view, offset});
    // Widgets move only by the difference between the wanted and the
    // applied offset: they were built at their unscrolled places. The
    // area's own position is no guide: removing children keeps it, and
    // FLTK rewrites it from the children's extent as it draws.
    if (offset != s.applied_offset) {
        area.scroll_to(area.xposition(), area.yposition() + offset - s.applied_offset);
        s.applied_offset = offset;
        area.redraw();
    }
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
    const bool draft_replaced = adopt_editor_state(*this, console);
    follow_brand(*this, console.status);
    std::optional<place::Place> kept;
    if (page_outdated(*this, console, now)) kept = rebuild(*this, console, now, draft_replaced);
    page::refresh(live, console, *cells.form, *cells.tab, now);
    bool follow_focus = page::take(*focus_moved);
    // After the refresh, which enables the buttons it governs.
    if (kept) follow_focus = give_back_place(*this, *kept) || follow_focus;
    scroll_page(*this, follow_focus);
    return page::take(*cells.outbox);
}

}  // namespace vantorel_settings::window
