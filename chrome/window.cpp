#include "chrome/window.hpp"

#include "chrome/icon_png.hpp"
#include "chrome/text.hpp"
#include "theme/theme.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_PNG_Image.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

// FLTK's hook into the making of an X window: the background pixel of the
// next window it makes, -1 for none. Exported, declared by FLTK for its
// own sources only.
extern int fl_background_pixel;

namespace vantorel_chrome::window {

namespace {

constexpr std::int32_t MARGIN = 9;

Color accent_of(const std::optional<ServiceStatus>& status) { return to_color(vantorel_theme::accent(status)); }

// FLTK 1.3 marks borderless windows as skip-taskbar. Remove it from the
// property for a window manager that has not read it yet, and ask a window
// manager that already manages the window to drop it.
void remove_skip_taskbar(Fl_Window& w) {
    if (fl_display == nullptr) return;
    const Window xid = fl_xid(&w);
    if (xid == 0) return;
    const Atom state = XInternAtom(fl_display, "_NET_WM_STATE", False);
    const Atom skip = XInternAtom(fl_display, "_NET_WM_STATE_SKIP_TASKBAR", False);

    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fl_display, xid, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data != nullptr) {
        if (type == XA_ATOM && format == 32) {
            // Format-32 properties come back as an array of longs.
            const auto* atoms = reinterpret_cast<const unsigned long*>(data);
            std::vector<unsigned long> kept;
            for (unsigned long i = 0; i < count; ++i) {
                if (atoms[i] != skip) kept.push_back(atoms[i]);
            }
            if (kept.size() != count) {
                XChangeProperty(fl_display, xid, state, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(kept.data()), static_cast<int>(kept.size()));
            }
        }
        XFree(data);
    }

    request_wm_state(xid, state, skip, false);
}

// Only atoms the display already knows: a display without a window manager
// that speaks EWMH keeps its normal stacking order.
Atom known_atom(const char* name) { return XInternAtom(fl_display, name, True); }

void set_icon(Fl_Window& w) {
    const auto bytes = icon::png();
    Fl_PNG_Image image(nullptr, bytes.data(), static_cast<int>(bytes.size()));
    if (image.fail() != 0 || image.w() <= 0) return;
    w.icon(&image);  // FLTK keeps a copy
}

void draw_outline(PlainWidget& w) {
    const Fl_Color saved = fl_color();
    fl_color(SET_A.BORDER_STRONG);
    fl_rect(w.x(), w.y(), w.w(), w.h());
    fl_color(saved);
}

void draw_bar(PlainWidget& w, const BarBrand& brand, std::int32_t dot, std::int32_t font, Tone tone) {
    const Palette& p = palette(tone);
    const Fl_Color saved = fl_color();
    fl_rectf(w.x(), w.y(), w.w(), w.h(), p.CONTROL);
    fl_color(p.DIVIDER);
    fl_line(w.x(), w.y() + w.h() - 1, w.x() + w.w() - 1, w.y() + w.h() - 1);
    fl_color(saved);
    rounded_box(w.x() + MARGIN, w.y() + (w.h() - dot) / 2, dot, dot, dot / 2, true, brand.accent);
    text::draw(brand.title, Rect{w.x() + dot + 2 * MARGIN, w.y(), w.w(), w.h()},
               TextStyle{font, 12, p.TEXT_SECONDARY}, FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
}

struct Anchor {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

bool handle_bar(PlainWidget& w, Anchor& anchor, int event) {
    Fl_Window* top = w.top_window();
    switch (event) {
    case FL_PUSH:
        if (top != nullptr) anchor = {Fl::event_x_root() - top->x(), Fl::event_y_root() - top->y()};
        return true;
    case FL_DRAG:
        if (top != nullptr) top->position(Fl::event_x_root() - anchor.x, Fl::event_y_root() - anchor.y);
        return true;
    default:
        return false;
    }
}

void draw_close(PlainWidget& w, bool hover) {
    const Palette& p = SET_A;
    if (hover) rounded_box(w.x(), w.y(), w.w(), w.h(), 4, true, p.DANGER);
    const Fl_Color saved = fl_color();
    fl_color(hover ? p.TEXT : p.TEXT_MUTED);
    fl_line_style(FL_SOLID, 1);
    const int cx = w.x() + w.w() / 2;
    const int cy = w.y() + w.h() / 2;
    const int s = std::max(w.w() / 4, 3);
    fl_line(cx - s, cy - s, cx + s, cy + s);
    fl_line(cx - s, cy + s, cx + s, cy - s);
    fl_line_style(0);
    fl_color(saved);
}

// What the close button does; the owner sees `closed` and lets go of the window.
void close_as_control(Fl_Window* top, bool& closed) {
    closed = true;
    if (top != nullptr) top->hide();
}

bool handle_close(PlainWidget& w, bool& hover, bool& closed, int event) {
    switch (event) {
    case FL_PUSH:
        return true;
    case FL_RELEASE:
        // No check that the pointer is still on the button.
        close_as_control(w.top_window(), closed);
        return true;
    case FL_ENTER:
    case FL_LEAVE:
        hover = event == FL_ENTER;
        redraw_control(w, 1);
        return true;
    case FL_HIDE:
        // The pointer leaves unseen while the window is away; a dialog shown
        // again would come back hovered.
        hover = false;
        return false;
    default:
        return false;
    }
}

// FLTK runs a window's callback for Escape and for the window manager's close
// request, and its default hides the window without its owner knowing: the
// countdown would vanish for good, a form would lose its edits. A kit window
// takes the window manager's request only when it has a close button, and
// Escape only when it is a dialog; it then acts as the close button.
class KitWindow final : public Fl_Double_Window {
public:
    KitWindow(Rect r, std::shared_ptr<bool> closed, const ChromeSpec& setup)
        : Fl_Double_Window(r.x, r.y, r.w, r.h),
          closed_(std::move(closed)),
          closable_(setup.closable),
          escape_closes_(setup.escape_closes),
          owner_(setup.owner) {
        callback(&KitWindow::on_close_request);
    }

    void show() override {
        // FLTK makes a new X window each time a hidden window is shown.
        if (shown() == 0) {
            belong_to_owner();
            fill_until_drawn();
        }
        Fl_Double_Window::show();
    }

private:
    // FLTK gives a double-buffered window no background: until it first
    // draws, it shows whatever lay there, such as the buttons of the window
    // beneath, which look live but are the new window's and answer no
    // click. The X server fills it with the page colour instead.
    void fill_until_drawn() {
        fl_open_display();
        ::fl_background_pixel = static_cast<int>(fl_xpixel(color()));
    }

    // FLTK sets WM_TRANSIENT_FOR on a non-modal window as it creates the X
    // window, before mapping it, naming its first window: the owner is made
    // the first window just before. Left free to place, the window manager
    // puts the window over its owner.
    void belong_to_owner() {
        Fl_Widget* owner = owner_.widget();
        Fl_Window* top = owner != nullptr ? owner->as_window() : nullptr;
        if (top == nullptr || top->shown() == 0) {
            clear_modal_states();
            return;
        }
        Fl::first_window(top);
        set_non_modal();
        free_position();
    }

    static void on_close_request(Fl_Widget* w, void*) {
        auto& self = static_cast<KitWindow&>(*w);
        // Escape arrives as FL_SHORTCUT.
        const bool escape = Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape;
        const bool close_request = Fl::event() == FL_CLOSE;
        if ((close_request && self.closable_) || (escape && self.escape_closes_)) {
            close_as_control(&self, *self.closed_);
        }
    }

    std::shared_ptr<bool> closed_;
    bool closable_;
    bool escape_closes_;
    Fl_Widget_Tracker owner_;  // empty once the owner is deleted
};

}  // namespace

BarBrand::BarBrand(std::string_view t, const std::optional<ServiceStatus>& status)
    : title(t), accent(accent_of(status)) {}

bool BarBrand::set(std::string_view t, const std::optional<ServiceStatus>& status) {
    const Color a = accent_of(status);
    if (title == t && accent == a) return false;
    title = std::string(t);
    accent = a;
    return true;
}

Layout layout(std::int32_t width, std::int32_t content_height, std::int32_t lh) {
    Layout l;
    l.bar_height = lh + 2 * MARGIN;
    l.window_height = content_height + l.bar_height;
    l.dot = 2 * std::max(lh, 6) / 3;
    l.title_x = l.dot + 2 * MARGIN;
    l.close = Rect{width - lh - MARGIN, MARGIN, lh, lh};
    return l;
}

Chrome::Chrome() = default;
Chrome::Chrome(Chrome&&) noexcept = default;
Chrome& Chrome::operator=(Chrome&&) noexcept = default;
Chrome::~Chrome() = default;

Chrome Chrome::open(const ChromeSpec& setup, std::int32_t font, std::int32_t bold, std::int32_t content_height) {
    const std::int32_t lh = text::line_height(font, 12);
    const Layout l = layout(setup.width, content_height, lh);

    Chrome c;
    c.font = font;
    c.bold = bold;
    c.tone = 1;
    c.bar_height = l.bar_height;
    c.closed = std::make_shared<bool>(false);
    c.window = std::make_unique<KitWindow>(Rect{WINDOW_X, WINDOW_Y, setup.width, l.window_height}, c.closed, setup);
    Fl_Double_Window& win = *c.window;
    win.border(0);
    win.box(FL_FLAT_BOX);
    win.color(SET_A.PAGE);
    win.copy_label(setup.title.c_str());
    // Task bars group and name windows by class; FLTK's default is "FLTK".
    if (std::strcmp(Fl_Window::default_xclass(), "FLTK") == 0) win.xclass(program_invocation_short_name);
    set_icon(win);

    auto* outline = new PlainWidget(Rect{0, 0, setup.width, l.window_height});
    outline->set_draw(draw_outline);
    c.outline = outline;

    c.brand = std::make_shared<BarBrand>(setup.title, setup.status);

    c.bar = new PlainWidget(Rect{0, 0, setup.width, l.bar_height});
    c.bar->set_draw([brand = c.brand, dot = l.dot, font, tone = c.tone](PlainWidget& w) {
        draw_bar(w, *brand, dot, font, tone);
    });
    c.bar->set_events([anchor = std::make_shared<Anchor>()](PlainWidget& w, int event) {
        return handle_bar(w, *anchor, event);
    });

    if (setup.closable) {
        auto* close = new PlainWidget(l.close);
        auto hover = std::make_shared<bool>(false);
        close->set_draw([hover](PlainWidget& w) { draw_close(w, *hover); });
        close->set_events([hover, closed = c.closed](PlainWidget& w, int event) {
            return handle_close(w, *hover, *closed, event);
        });
    }
    return c;
}

void Chrome::end() { window->end(); }

void Chrome::show() {
    window->show();
    remove_skip_taskbar(*window);
}

bool Chrome::show_above() {
    if (is_open()) {
        show();
        return keep_above(*window);
    }
    fl_open_display();
    const Atom state = known_atom("_NET_WM_STATE");
    const Atom above = known_atom("_NET_WM_STATE_ABOVE");
    if (state == None || above == None) {
        show();
        return false;
    }
    // FLTK makes and maps the X window in one step. With the server held
    // meanwhile, the window manager reads the window's state once it has
    // been set, as if set before the mapping: how EWMH has a client ask for
    // a state from the start. The message a shown window needs is not
    // enough: under an existing window kept above, a window manager leaves
    // the new one beneath it.
    XGrabServer(fl_display);
    show();
    XChangeProperty(fl_display, fl_xid(window.get()), state, XA_ATOM, 32, PropModeAppend,
                    reinterpret_cast<const unsigned char*>(&above), 1);
    XUngrabServer(fl_display);
    XFlush(fl_display);
    return true;
}

bool Chrome::is_open() const { return window && window->shown() != 0; }

void Chrome::set_brand(std::string_view title, const std::optional<ServiceStatus>& status) {
    if (brand->set(title, status)) bar->redraw();
    window->copy_label(std::string(title).c_str());
}

void request_wm_state(unsigned long xid, unsigned long state, unsigned long value, bool add) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid;
    e.xclient.message_type = state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = add ? 1 : 0;  // _NET_WM_STATE_ADD or _REMOVE
    e.xclient.data.l[1] = static_cast<long>(value);
    e.xclient.data.l[2] = 0;
    e.xclient.data.l[3] = 1;  // from a normal application
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(fl_display);
}

bool keep_above(Fl_Window& window) {
    if (fl_display == nullptr || window.shown() == 0) return false;
    const Window xid = fl_xid(&window);
    const Atom state = known_atom("_NET_WM_STATE");
    const Atom above = known_atom("_NET_WM_STATE_ABOVE");
    const Atom active = known_atom("_NET_ACTIVE_WINDOW");
    if (xid == 0 || state == None || above == None) return false;

    request_wm_state(xid, state, above, true);
    if (active != None) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = xid;
        e.xclient.message_type = active;
        e.xclient.format = 32;
        e.xclient.data.l[0] = 1;  // from a normal application
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(fl_display);
    }
    return true;
}

PlainWidget* card(Rect r, Tone tone) {
    auto* frame = new PlainWidget(r);
    frame->set_draw([tone](PlainWidget& w) {
        const Palette& p = palette(tone);
        rounded_box(w.x(), w.y(), w.w(), w.h(), 18, true, p.CARD);
        rounded_box(w.x(), w.y(), w.w(), w.h(), 18, false, p.DIVIDER);
    });
    return frame;
}

}  // namespace vantorel_chrome::window
