#include "window.hpp"

#include "font.hpp"
#include "theme.hpp"
#include "widget.hpp"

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

constexpr vantorel_chrome::Color PAGE_BACKGROUND = 0x0B0E1600;

void add_saturating(std::int32_t& offset, std::int32_t by) {
    const std::int64_t sum = std::int64_t{offset} + by;
    offset = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                                std::numeric_limits<std::int32_t>::max()));
}

// The page area: a scroll group that shows no scroll bars of its own and
// clips its children. The wheel only moves the wanted offset; the next
// turn applies it.
class PageArea : public Fl_Scroll {
public:
    PageArea(Rect r, page::Cell<std::int32_t> offset, page::Cell<std::int32_t> line_step)
        : Fl_Scroll(r.x, r.y, r.w, r.h), offset_(std::move(offset)), line_step_(std::move(line_step)) {
        type(0);
        box(FL_FLAT_BOX);
        color(PAGE_BACKGROUND);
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
        return Fl_Scroll::handle(event);
    }

private:
    page::Cell<std::int32_t> offset_;
    page::Cell<std::int32_t> line_step_;
};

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
// while nothing else took the focus.
std::optional<FocusedControl> focus_to_keep(const page::Live& live, const std::optional<FocusedControl>& waiting,
                                            const Fl_Window& main) {
    if (*live.focus_after) return FocusedControl{**live.focus_after, std::nullopt};
    Fl_Widget* w = Fl::focus();
    if (std::optional<page::FocusName> name = page::focus_name(live, w)) {
        FocusedControl f{std::move(*name), std::nullopt};
        if (const auto* in = dynamic_cast<const Fl_Input*>(w)) f.cursor = std::pair{in->position(), in->mark()};
        return f;
    }
    if (w == nullptr || w == &main) return waiting;
    return std::nullopt;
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
        *tab = index;
        *rebuild = true;
    });

    s.scroll = new PageArea(Rect{0, bar + strip, WIDTH, CONTENT_HEIGHT - strip}, s.cells.scroll_offset,
                            s.cells.line_step);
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
    if (form.reconcile(console, connected, *cells.tab == 1)) {
        page::send(*cells.outbox, vantorel_ipc::ClientRequest::LoadConfig{});
    }
    if (console.view && form.adopt(*console.view)) *cells.rebuild = true;

    // A new accent under the same name leaves the title bar as it is.
    if (!same_brand(titled_brand, console.status)) {
        titled_brand = brand_of(console.status);
        std::string name = vantorel_theme::product_name(console.status);
        if (name != brand_title) {
            brand_title = std::move(name);
            chrome.set_brand(brand_title, console.status);
        }
    }

    const bool on_status = *cells.tab == 0;
    const std::string& key = on_status ? status_keys.key(console, now) : config_keys.key(console, form);
    std::optional<FocusedControl> focus;
    if (page::take(*cells.rebuild) || key != last_key) {
        last_key = key;
        // A rebuild replaces the widgets, not the user's place: the control
        // with the keyboard, and the scroll offset while the tab stays.
        focus = focus_to_keep(live, focus_waiting, *chrome.window);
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
                                              : page::config(b, page::PAGE_X, top, page::PAGE_WIDTH, now);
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
    // After the refresh, which enables the buttons it governs.
    if (focus) {
        focus_waiting = give_back_focus(live, *focus);
        // Deleting the focused control hands the keyboard to the first
        // widget that takes it, the tab strip, where an arrow key switches
        // tabs: without the same control, the keyboard rests nowhere until
        // the user chooses.
        Fl_Widget* now_focused = Fl::focus();
        if (now_focused != nullptr && chrome.window->contains(now_focused) &&
            !page::focus_name(live, now_focused)) {
            Fl::focus(nullptr);
        }
    }

    const std::int32_t view = scroll->h();
    const std::int32_t wanted = *cells.scroll_offset;
    const std::int32_t offset = wanted < 0 ? 0 : std::min(wanted, std::max(0, content_height - view));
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
