#pragma once
// Helpers for tests that need an X display: opening it once, and feeding
// FLTK events through its own dispatch with a chosen event state.

// The kit's headers come before FLTK's X11 header, whose macros (Status,
// None, Bool) would break them.
#include "chrome/button.hpp"
#include "chrome/font.hpp"
#include "chrome/text.hpp"
#include "chrome/toggle.hpp"
#include "chrome/window.hpp"
#include "tests/gui_wait.hpp"

#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gui {

// Skips the test without a display; opens it and picks the fonts once.
#define GUI_TEST_PRELUDE()                                      \
    do {                                                        \
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY"; \
        gui::open_display();                                    \
    } while (0)

inline vantorel_chrome::font::Slots open_display() {
    static const vantorel_chrome::font::Slots slots = [] {
        fl_open_display();
        return vantorel_chrome::font::resolve();
    }();
    return slots;
}

inline void reset() {
    Fl::pushed(nullptr);
    Fl::focus(nullptr);
    Fl::belowmouse(nullptr);
}

inline void at(const Fl_Window& win, int x, int y) {
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_x_root = win.x() + x;
    Fl::e_y_root = win.y() + y;
}

inline int move(Fl_Window& win, int x, int y) {
    at(win, x, y);
    Fl::e_state = 0;
    return Fl::handle(FL_MOVE, &win);
}

inline int press(Fl_Window& win, int x, int y) {
    at(win, x, y);
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = FL_BUTTON1;
    return Fl::handle(FL_PUSH, &win);
}

inline int drag(Fl_Window& win, int x, int y) {
    at(win, x, y);
    Fl::e_state = FL_BUTTON1;
    return Fl::handle(FL_DRAG, &win);
}

inline int release(Fl_Window& win, int x, int y) {
    at(win, x, y);
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_state = 0;
    return Fl::handle(FL_RELEASE, &win);
}

inline int click(Fl_Window& win, int x, int y) {
    press(win, x, y);
    return release(win, x, y);
}

// One notch of the wheel at (x, y): dy < 0 turns it up, dy > 0 down.
inline int wheel(Fl_Window& win, int x, int y, int dy) {
    at(win, x, y);
    Fl::e_dx = 0;
    Fl::e_dy = dy;
    Fl::e_state = 0;
    const int used = Fl::handle(FL_MOUSEWHEEL, &win);
    Fl::e_dy = 0;
    return used;
}

inline int key(Fl_Window& win, int keysym, const char* text) {
    static char buffer[8];
    std::strncpy(buffer, text, sizeof buffer - 1);
    Fl::e_keysym = keysym;
    Fl::e_text = buffer;
    Fl::e_length = static_cast<int>(std::strlen(buffer));
    Fl::e_state = 0;
    const int used = Fl::handle(FL_KEYDOWN, &win);
    Fl::e_length = 0;
    buffer[0] = 0;
    return used;
}

// Pumps FLTK until `done` holds, within the tests' scaled deadline.
using test_support::pump_until;

// Whether the X server shows the window: mapped, and its parents too.
inline bool viewable(Fl_Window& w) {
    if (!w.shown()) return false;
    XWindowAttributes a{};
    return XGetWindowAttributes(fl_display, fl_xid(&w), &a) != 0 && a.map_state == IsViewable;
}

// ---- real X input, for tests on a private X server (ChromeScreen*)

inline void xdotool(const std::string& args) {
    const std::string cmd = "xdotool " + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Button presses and releases and key presses (modifiers left out) the
// toolkit has handled, so real input is waited for until it has done what
// it does. (Key releases would not do: the toolkit drops the release
// between two presses of one key as auto-repeat.)
struct Handled {
    std::uint64_t pushes = 0;
    std::uint64_t releases = 0;
    std::uint64_t keys = 0;
};
inline Handled& handled() {
    static Handled h;
    return h;
}
inline int counting_dispatch(int event, Fl_Window* w) {
    const int used = Fl::handle_(event, w);
    if (event == FL_PUSH) ++handled().pushes;
    if (event == FL_RELEASE) ++handled().releases;
    if (event == FL_KEYDOWN && (Fl::event_key() < FL_Shift_L || Fl::event_key() > FL_Alt_R)) ++handled().keys;
    return used;
}

// What another X client gets when it asks for a selection ("PRIMARY" or
// "CLIPBOARD") as UTF-8 text; none when nobody holds it or the holder
// refuses. FLTK is pumped meanwhile, so this program can answer.
inline std::optional<std::string> selection_text(const char* selection) {
    // This program's own requests (a new selection owner) first.
    XSync(fl_display, False);
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        ADD_FAILURE() << "no second connection to the X server";
        return std::nullopt;
    }
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom into = XInternAtom(d, "VANTOREL_SELECTION_READ", False);
    XConvertSelection(d, XInternAtom(d, selection, False), utf8, into, w, CurrentTime);
    XFlush(d);
    XEvent e{};
    const bool answered = pump_until([&] { return XCheckTypedWindowEvent(d, w, SelectionNotify, &e) == True; });
    std::optional<std::string> text;
    if (!answered) {
        ADD_FAILURE() << "no answer for " << selection;
    } else if (e.xselection.property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, into, 0, 1 << 16, True, AnyPropertyType, &type, &format, &count, &after,
                               &data) == Success) {
            text = data != nullptr ? std::string(reinterpret_cast<const char*>(data), count) : std::string();
            if (data != nullptr) XFree(data);
        }
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return text;
}

// Another X client holding a selection ("PRIMARY" or "CLIPBOARD") with a
// text, as a terminal or an editor does: it answers requests for the text
// as UTF-8 (and for its targets) whenever FLTK waits, so a paste into this
// program goes through the X server.
class SelectionOwner {
public:
    SelectionOwner(const char* selection, std::string text) : text_(std::move(text)) {
        XSync(fl_display, False);
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) {
            ADD_FAILURE() << "no second connection to the X server";
            return;
        }
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        selection_ = XInternAtom(display_, selection, False);
        utf8_ = XInternAtom(display_, "UTF8_STRING", False);
        targets_ = XInternAtom(display_, "TARGETS", False);
        XSetSelectionOwner(display_, selection_, window_, CurrentTime);
        XSync(display_, False);
        EXPECT_EQ(XGetSelectionOwner(display_, selection_), window_) << "the selection was not taken";
        Fl::add_fd(ConnectionNumber(display_), FL_READ, &SelectionOwner::serve, this);
    }
    ~SelectionOwner() {
        if (display_ == nullptr) return;
        Fl::remove_fd(ConnectionNumber(display_));
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    SelectionOwner(const SelectionOwner&) = delete;
    SelectionOwner& operator=(const SelectionOwner&) = delete;

    // Requests answered so far.
    int answered() const { return answered_; }

private:
    static void serve(int, void* data) {
        auto* self = static_cast<SelectionOwner*>(data);
        while (XPending(self->display_) > 0) {
            XEvent e{};
            XNextEvent(self->display_, &e);
            if (e.type == SelectionRequest) self->answer(e.xselectionrequest);
        }
    }
    void answer(const XSelectionRequestEvent& request) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = request.display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = request.property != None ? request.property : request.target;
        if (request.target == targets_) {
            const Atom offered[] = {targets_, utf8_};
            XChangeProperty(display_, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(offered), 2);
        } else if (request.target == utf8_) {
            XChangeProperty(display_, request.requestor, reply.property, utf8_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
        } else {
            reply.property = None;
        }
        XSendEvent(display_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display_);
        ++answered_;
    }

    std::string text_;
    Display* display_ = nullptr;
    Window window_ = 0;
    Atom selection_ = None;
    Atom utf8_ = None;
    Atom targets_ = None;
    int answered_ = 0;
};

// 0xRRGGBB00 of one window pixel, as shown on screen.
inline vantorel_chrome::Color pixel(Fl_Window& w, int x, int y) {
    XSync(fl_display, False);
    XImage* img = XGetImage(fl_display, fl_xid(&w), x, y, 1, 1, AllPlanes, ZPixmap);
    if (img == nullptr) return 0xDEADBE00;
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    return static_cast<vantorel_chrome::Color>((p & 0xFFFFFF) << 8);
}

inline std::string hex(vantorel_chrome::Color c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%06X", c >> 8);
    return buf;
}

// The window's pixels in `r`, row by row, as the server has them.
inline std::vector<unsigned long> pixels(Fl_Window& w, vantorel_chrome::Rect r) {
    XSync(fl_display, False);
    std::vector<unsigned long> out;
    XImage* img = XGetImage(fl_display, fl_xid(&w), r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h),
                            AllPlanes, ZPixmap);
    if (img == nullptr) return out;
    for (int y = 0; y < r.h; ++y) {
        for (int x = 0; x < r.w; ++x) out.push_back(XGetPixel(img, x, y) & 0xFFFFFF);
    }
    XDestroyImage(img);
    return out;
}

// A shown double-buffered window of 400 x 300 for controls driven through
// FLTK's own event dispatch; build controls between begin() and show().
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        GUI_TEST_PRELUDE();
        reset();
        win = std::make_unique<Fl_Double_Window>(40, 40, 400, 300);
        win->end();
    }
    void TearDown() override {
        reset();
        win.reset();
        Fl_Group::current(nullptr);
    }
    void begin() { win->begin(); }
    void show() {
        win->end();
        win->show();
        Fl::flush();
    }
    // Draws what is pending, so damage afterwards comes from the next step.
    void settle_damage() {
        Fl::flush();
        for (int i = 0; i < win->children(); ++i) win->child(i)->clear_damage();
        win->clear_damage();
    }

    std::unique_ptr<Fl_Double_Window> win;
};

// Pixels of the X window's area `r` within a small distance of `near`, read
// in one go from the X server; -1 when they cannot be read. Of the root
// window, what the screen shows there: a window above another hides it.
inline int lit_pixels(Window xid, vantorel_chrome::Rect r, vantorel_chrome::Color near) {
    XSync(fl_display, False);
    XImage* img = XGetImage(fl_display, xid, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h),
                            AllPlanes, ZPixmap);
    if (img == nullptr) {
        ADD_FAILURE() << "could not read the window's pixels";
        return -1;
    }
    int lit = 0;
    for (int y = 0; y < r.h; ++y) {
        for (int x = 0; x < r.w; ++x) {
            const unsigned long p = XGetPixel(img, x, y);
            const int dr = static_cast<int>((p >> 16) & 0xFF) - static_cast<int>(near >> 24);
            const int dg = static_cast<int>((p >> 8) & 0xFF) - static_cast<int>((near >> 16) & 0xFF);
            const int db = static_cast<int>(p & 0xFF) - static_cast<int>((near >> 8) & 0xFF);
            if (dr * dr + dg * dg + db * db < 40 * 40) ++lit;
        }
    }
    XDestroyImage(img);
    return lit;
}

inline int lit_pixels(Fl_Window& w, vantorel_chrome::Rect r, vantorel_chrome::Color near) {
    return lit_pixels(fl_xid(&w), r, near);
}

inline int lit_pixels(Fl_Window& w, const Fl_Widget& area, vantorel_chrome::Color near) {
    return lit_pixels(w, vantorel_chrome::Rect{area.x(), area.y(), area.w(), area.h()}, near);
}

// Reads a property of an X window as 32-bit items; empty when it is not set.
inline std::vector<unsigned long> window_property(Window xid, const char* name, Atom type = AnyPropertyType) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(fl_display, xid, XInternAtom(fl_display, name, False), 0, 1 << 16, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            // Format-32 properties come back as an array of longs.
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            out.assign(items, items + count);
        }
        XFree(data);
    }
    return out;
}

// Where a shown window stands among the screen's top-level windows, the
// bottom one 0, as the X server stacks them: a window manager's frame stands
// for the window it holds. -1 when the window is not on the screen.
inline int stacking_level(Window xid) {
    const Window root = RootWindow(fl_display, fl_screen);
    XSync(fl_display, False);
    Window top = xid;
    for (;;) {
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(fl_display, top, &r, &parent, &children, &n) == 0) return -1;
        if (children != nullptr) XFree(children);
        if (parent == root) break;
        top = parent;
    }
    Window r = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(fl_display, root, &r, &parent, &children, &n) == 0) return -1;
    int level = -1;
    for (unsigned int i = 0; i < n; ++i) {
        if (children[i] == top) level = static_cast<int>(i);
    }
    if (children != nullptr) XFree(children);
    return level;
}

inline int stacking_level(Fl_Window& w) { return w.shown() ? stacking_level(fl_xid(&w)) : -1; }

// Writes the window as a PNG into VANTOREL_SCREENSHOT_DIR, when set.
inline void screenshot(Fl_Window& w, const std::string& name) {
    const char* dir = std::getenv("VANTOREL_SCREENSHOT_DIR");
    if (dir == nullptr) return;
    XSync(fl_display, False);
    const std::string cmd = "xwd -silent -id " + std::to_string(fl_xid(&w)) + " | convert xwd:- '" +
                            std::string(dir) + "/" + name + ".png'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Writes an area of the screen as a PNG into VANTOREL_SCREENSHOT_DIR, when
// set: what lies above a window too (a tooltip, a menu).
inline void screenshot_screen(vantorel_chrome::Rect r, const std::string& name) {
    const char* dir = std::getenv("VANTOREL_SCREENSHOT_DIR");
    if (dir == nullptr) return;
    XSync(fl_display, False);
    const std::string cmd = "xwd -silent -root | convert xwd:- -crop " + std::to_string(r.w) + "x" +
                            std::to_string(r.h) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y) +
                            " +repage '" + std::string(dir) + "/" + name + ".png'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

}  // namespace gui
