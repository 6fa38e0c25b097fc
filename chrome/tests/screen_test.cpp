// Tests that need the screen to themselves: they read drawn pixels or move
// the real pointer with xdotool. Run on a private X server (with_xvfb.sh).

#include "chrome/button.hpp"
#include "chrome/countdown.hpp"
#include "chrome/tests/gui.hpp"
#include "chrome/text.hpp"
#include "chrome/toggle.hpp"
#include "chrome/window.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace vantorel_chrome;
using gui::hex;
using gui::pixel;
using gui::pump_until;
using gui::viewable;
using gui::xdotool;

// Draws the window in full now that the X server shows it at its size, and
// waits until the server has the pixels. FLTK draws nothing of a new window
// before its first Expose.
void draw_now(Fl_Window& w) {
    w.wait_for_expose();
    w.redraw();
    Fl::flush();
    XSync(fl_display, False);
}

class ChromeScreen : public ::testing::Test {
protected:
    void SetUp() override {
        GUI_TEST_PRELUDE();
        gui::reset();
        xdotool("mousemove 1200 1000");
    }
    void TearDown() override { gui::reset(); }

    void show_briefly(Chrome& c) {
        c.end();
        c.show();
        ASSERT_TRUE(pump_until([&] { return viewable(*c.window); }));
        draw_now(*c.window);
    }
    static Chrome open(bool closable) {
        return Chrome::open(ChromeSpec{"Screen", std::nullopt, 400, closable}, 0, 1, 200);
    }
};

TEST_F(ChromeScreen, TitleBarDragMovesTheWindow) {
    Chrome c = open(false);
    show_briefly(c);
    // Press 60 px into the bar, then move the pointer by (+130, +170).
    xdotool("mousemove 180 130");
    ASSERT_TRUE(pump_until([&] { return Fl::belowmouse() != nullptr; }));
    // FLTK folds the motion of one batch of X events into one drag sent after
    // the batch, so each step is handled before the next is made.
    xdotool("mousedown 1");
    ASSERT_TRUE(pump_until([&] { return Fl::pushed() == c.bar; }));
    xdotool("mousemove 250 200");
    EXPECT_TRUE(pump_until([&] { return c.window->x() == 190 && c.window->y() == 190; }))
        << c.window->x() << "," << c.window->y();
    xdotool("mousemove 310 300");
    EXPECT_TRUE(pump_until([&] { return c.window->x() == 250 && c.window->y() == 290; }))
        << c.window->x() << "," << c.window->y();
    xdotool("mouseup 1");
    ASSERT_TRUE(pump_until([&] { return Fl::pushed() == nullptr; }));
    XWindowAttributes a{};
    Window child = 0;
    int sx = 0, sy = 0;
    XGetWindowAttributes(fl_display, fl_xid(c.window.get()), &a);
    XTranslateCoordinates(fl_display, fl_xid(c.window.get()), a.root, 0, 0, &sx, &sy, &child);
    EXPECT_EQ(sx, 250);
    EXPECT_EQ(sy, 290);
    EXPECT_FALSE(*c.closed);
}

TEST_F(ChromeScreen, CloseButtonReleasedAfterLeavingItClosesTheWindow) {
    Chrome c = open(true);
    show_briefly(c);
    const Fl_Widget* close = c.window->child(2);
    const int cx = 120 + close->x() + close->w() / 2;
    const int cy = 120 + close->y() + close->h() / 2;
    xdotool("mousemove " + std::to_string(cx) + " " + std::to_string(cy));
    ASSERT_TRUE(pump_until([&] { return Fl::belowmouse() == close; }));
    xdotool("mousedown 1");
    ASSERT_TRUE(pump_until([&] { return Fl::pushed() == close; }));
    xdotool("mousemove 200 250");
    ASSERT_TRUE(pump_until([&] { return Fl::event_x_root() == 200; }));
    EXPECT_FALSE(*c.closed);
    EXPECT_TRUE(c.is_open());
    xdotool("mouseup 1");
    EXPECT_TRUE(pump_until([&] { return *c.closed; }));
    EXPECT_FALSE(c.is_open());
}

// A dialog hidden by its close button may be shown again; the pointer left
// the button while the window was away.
TEST_F(ChromeScreen, CloseButtonShowsUnhoveredWhenTheWindowIsShownAgain) {
    Chrome c = open(true);
    show_briefly(c);
    const Fl_Widget* close = c.window->child(2);
    const Rect area{close->x(), close->y(), close->w(), close->h()};
    xdotool("mousemove " + std::to_string(120 + area.x + area.w / 2) + " " + std::to_string(120 + area.y + area.h / 2));
    ASSERT_TRUE(pump_until([&] { return Fl::belowmouse() == close; }));
    Fl::flush();
    EXPECT_GT(gui::lit_pixels(*c.window, area, SET_A.DANGER), 0) << "hovered";
    xdotool("click 1");
    ASSERT_TRUE(pump_until([&] { return !c.is_open(); }));
    xdotool("mousemove 1200 1000");

    *c.closed = false;
    c.show();
    ASSERT_TRUE(pump_until([&] { return viewable(*c.window); }));
    draw_now(*c.window);
    EXPECT_EQ(gui::lit_pixels(*c.window, area, SET_A.DANGER), 0) << "still drawn hovered";
}

// A window shown over another one shows its page colour until it first
// draws, not the other window's pixels: those would look like controls
// of the other window, and a click on them would reach the new one.
TEST_F(ChromeScreen, AWindowShowsItsPageColourBeforeItFirstDraws) {
    constexpr Color beneath_colour = 0xC0402000;
    Fl_Double_Window beneath(window::WINDOW_X - 20, window::WINDOW_Y - 20, 600, 400);
    beneath.box(FL_FLAT_BOX);
    beneath.color(beneath_colour);
    beneath.end();
    beneath.show();
    ASSERT_TRUE(pump_until([&] { return viewable(beneath); }));
    draw_now(beneath);
    ASSERT_EQ(hex(pixel(beneath, 300, 200)), hex(beneath_colour));

    for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE(showing == 1 ? "first shown" : "shown again");
        Chrome c = open(true);
        c.end();
        if (showing == 2) {
            show_briefly(c);
            c.window->hide();
            // The other window draws again where this one was.
            beneath.redraw();
            Fl::flush();
            XSync(fl_display, False);
        }
        // Waited for without handling an event, so nothing draws it.
        c.show();
        ASSERT_TRUE(test_support::eventually([&] {
            XSync(fl_display, False);
            return viewable(*c.window);
        }));
        for (const auto& [x, y] : {std::pair{10, 10}, std::pair{200, 120}, std::pair{390, 200}}) {
            EXPECT_EQ(hex(pixel(*c.window, x, y)), hex(SET_A.PAGE)) << "at " << x << "," << y;
        }
        draw_now(*c.window);
    }
}

TEST_F(ChromeScreen, ButtonReleasedOffItDoesNotActivate) {
    Chrome c = open(true);
    Button b = button::button(Rect{20, c.bar_height + 20, 120, 30}, "Test", 0, 1, true);
    int activations = 0;
    b.set_callback([&] { ++activations; });
    show_briefly(c);
    const int bx = 120 + 40;
    const int by = 120 + c.bar_height + 30;
    xdotool("mousemove " + std::to_string(bx) + " " + std::to_string(by));
    ASSERT_TRUE(pump_until([&] { return b.state->hover; }));
    xdotool("mousedown 1");
    ASSERT_TRUE(pump_until([&] { return Fl::pushed() == b.widget; }));
    xdotool("mousemove 700 700");
    ASSERT_TRUE(pump_until([&] { return Fl::event_x_root() == 700; }));
    xdotool("mouseup 1");
    ASSERT_TRUE(pump_until([&] { return Fl::pushed() == nullptr; }));
    EXPECT_EQ(activations, 0);
    xdotool("mousemove " + std::to_string(bx) + " " + std::to_string(by) + " click 1");
    EXPECT_TRUE(pump_until([&] { return activations == 1; }));
    EXPECT_EQ(Fl::focus(), b.widget);
}

TEST_F(ChromeScreen, CardsAreSmoothAndFocusRingsClearWhenFocusLeaves) {
    Chrome c = open(false);
    const int top = c.bar_height;
    window::card(Rect{10, top + 10, 300, 150}, 1);
    Button b = button::button(Rect{40, top + 60, 120, 30}, "Focus", 0, 1, true);
    show_briefly(c);

    EXPECT_EQ(hex(pixel(*c.window, 5, top + 5)), "#0B0E16") << "page";
    EXPECT_EQ(hex(pixel(*c.window, 200, top + 40)), "#161820") << "card fill";
    EXPECT_EQ(hex(pixel(*c.window, 10, top + 10)), "#0B0E16") << "outside the round corner";
    EXPECT_EQ(hex(pixel(*c.window, 200, top + 10)), "#21242B") << "card outline";
    // Anti-aliasing: some pixel on the corner arc is neither page, fill nor outline.
    bool blended = false;
    for (int i = 0; i < 8 && !blended; ++i) {
        const std::string p = hex(pixel(*c.window, 10 + i, top + 10 + i));
        blended = p != "#0B0E16" && p != "#161820" && p != "#21242B";
    }
    EXPECT_TRUE(blended);

    const int ring_x = 100;
    const int ring_y = top + 60 - 2;  // 2 px above the button
    EXPECT_EQ(hex(pixel(*c.window, ring_x, ring_y)), "#161820");
    b.focus();
    Fl::flush();
    EXPECT_EQ(hex(pixel(*c.window, ring_x, ring_y)), "#FFFFFF") << "focus ring";
    Fl::focus(nullptr);
    Fl::flush();
    EXPECT_EQ(hex(pixel(*c.window, ring_x, ring_y)), "#161820") << "ring gone, card shows again";
    EXPECT_EQ(hex(pixel(*c.window, 100, top + 75)), "#1C1F26") << "button fill";
}

TEST_F(ChromeScreen, LabelBetweenTwoControlsKeepsItsPixelsWhenFocusMoves) {
    Chrome c = open(false);
    const int top = c.bar_height;
    window::card(Rect{10, top + 10, 380, 120}, 1);
    Button left = button::button(Rect{30, top + 50, 80, 30}, "Left", 0, 1, true);
    const Rect between{130, top + 50, 140, 30};
    text::line(between, "Between them", TextStyle{0, 14, SET_A.TEXT});
    Button right = button::button(Rect{290, top + 50, 80, 30}, "Right", 0, 1, true);
    show_briefly(c);

    const int drawn = gui::lit_pixels(*c.window, between, SET_A.TEXT);
    ASSERT_GT(drawn, 30) << "the label is drawn";
    left.focus();
    Fl::flush();
    EXPECT_EQ(gui::lit_pixels(*c.window, between, SET_A.TEXT), drawn);
    // One redraw damages both buttons: the unfocused one and the focused one.
    right.focus();
    Fl::flush();
    gui::screenshot(*c.window, "focus-moved-across-a-card");
    EXPECT_EQ(hex(pixel(*c.window, 330, top + 50 - 2)), "#FFFFFF") << "focus ring on the right button";
    EXPECT_EQ(hex(pixel(*c.window, 70, top + 50 - 2)), "#161820") << "ring gone from the left one";
    EXPECT_EQ(gui::lit_pixels(*c.window, between, SET_A.TEXT), drawn) << "the label between them is still there";
}

// ---- the countdown window (module countdown)

std::int64_t now_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The clock of the countdown's input guard in these tests, moved on by hand.
std::chrono::steady_clock::time_point countdown_moment{std::chrono::hours(1)};

CountdownWindow open_countdown(bool can_defer, std::int64_t deadline, std::string label = "Back-UPS 700") {
    const font::Slots f = gui::open_display();
    const vantorel_ipc::shutdown::ShutdownNotice n{7, vantorel_ipc::shutdown::ShutdownPhase::Counting,
                                                   vantorel_ipc::shutdown::ShutdownCause::LowBattery, "ups-1",
                                                   deadline, can_defer};
    return Countdown::open(
        Countdown{n, std::move(label), std::nullopt, f.regular, f.bold, [] { return countdown_moment; }});
}

// The window comes on screen (the X server's events about it handled), its
// first second there passes, and the loop turn after it turns the buttons on.
void past_guard(CountdownWindow& w, bool connected = true) {
    EXPECT_TRUE(pump_until([&] { return w.on_screen(); })) << "the window never came on screen";
    countdown_moment += countdown::input_guard;
    w.set_connected(connected);
}

Rect rect_of(const Fl_Widget& w) { return Rect{w.x(), w.y(), w.w(), w.h()}; }

TEST_F(ChromeScreen, CountdownDrawsItsLinesAndTakesRealClicks) {
    CountdownWindow w = open_countdown(true, now_s() + 90);
    ASSERT_TRUE(pump_until([&] { return viewable(w.window()); }));
    past_guard(w);
    draw_now(w.window());
    gui::screenshot(w.window(), "countdown");

    EXPECT_EQ(hex(pixel(w.window(), 8, w.chrome().bar_height + 8)), "#0B0E16") << "page";
    EXPECT_EQ(hex(pixel(w.window(), 0, 60)), "#32353B") << "outline";
    const Rect line = rect_of(w.countdown_line());
    EXPECT_GT(gui::lit_pixels(w.window(), line, SET_A.DANGER), 30) << "the countdown line in the danger colour";
    EXPECT_EQ(gui::lit_pixels(w.window(), rect_of(*w.window().child(6)), SET_A.DANGER), 0) << "notes are not red";
    EXPECT_GT(gui::lit_pixels(w.window(), rect_of(*w.window().child(3)), SET_A.TEXT), 30) << "the heading";
    const Rect ignore = rect_of(*w.ignore().widget);
    EXPECT_EQ(hex(pixel(w.window(), ignore.x + 6, ignore.y + ignore.h / 2)), "#1C1F26") << "button fill";
    const Rect note = rect_of(w.offline_note());
    ASSERT_LT(note.y, w.window().h());
    EXPECT_EQ(gui::lit_pixels(w.window(), Rect{note.x, note.y, note.w, w.window().h() - note.y}, SET_A.WARNING), 0)
        << "no offline note";

    // The pointer on Ignore, a press and a release from the X server.
    const int bx = w.window().x() + ignore.x + ignore.w / 2;
    const int by = w.window().y() + ignore.y + ignore.h / 2;
    xdotool("mousemove " + std::to_string(bx) + " " + std::to_string(by));
    ASSERT_TRUE(pump_until([&] { return w.ignore().state->hover; }));
    xdotool("click 1");
    EXPECT_TRUE(pump_until([&] { return w.answer() == countdown::Answer::Ignore; }));
}

// A slow window manager, as one on a busy desktop: it takes the map
// requests of new top-level windows (SubstructureRedirect on the root, as
// every window manager does) and maps them only when told to. Configure
// requests it grants at once. Only where no other window manager runs.
class SlowWindowManager {
public:
    SlowWindowManager() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) {
            ADD_FAILURE() << "no second connection to the X server";
            return;
        }
        XSync(fl_display, False);
        refused() = false;
        const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) {
            refused() = true;
            return 0;
        });
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask);
        XSync(display_, False);
        XSetErrorHandler(previous);
        EXPECT_FALSE(refused()) << "another window manager holds the screen";
    }
    ~SlowWindowManager() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    SlowWindowManager(const SlowWindowManager&) = delete;
    SlowWindowManager& operator=(const SlowWindowManager&) = delete;

    // Whether a map of `xid` has been asked for and is held.
    bool holds(Window xid) {
        serve();
        return std::ranges::count(held_, xid) > 0;
    }
    void map_held() {
        serve();
        for (const Window w : held_) XMapWindow(display_, w);
        held_.clear();
        XSync(display_, False);
    }

private:
    static bool& refused() {
        static bool r = false;
        return r;
    }
    void serve() {
        XSync(fl_display, False);
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent e{};
            XNextEvent(display_, &e);
            if (e.type == MapRequest) held_.push_back(e.xmaprequest.window);
            if (e.type == ConfigureRequest) {
                const XConfigureRequestEvent& r = e.xconfigurerequest;
                XWindowChanges c{};
                c.x = r.x;
                c.y = r.y;
                c.width = r.width;
                c.height = r.height;
                c.border_width = r.border_width;
                c.sibling = r.above;
                c.stack_mode = r.detail;
                XConfigureWindow(display_, r.window, static_cast<unsigned>(r.value_mask), &c);
            }
        }
        XFlush(display_);
    }

    Display* display_;
    std::vector<Window> held_;
};

// The window manager maps the countdown five seconds after show(), then real
// clicks: one on Postpone right after the map answers nothing, one a second
// later answers.
TEST_F(ChromeScreen, CountdownIsGuardedForASecondFromALateMap) {
    Fl::event_dispatch(gui::counting_dispatch);
    SlowWindowManager wm;
    CountdownWindow w = open_countdown(true, now_s() + 90);
    const Window xid = fl_xid(&w.window());
    ASSERT_TRUE(pump_until([&] { return wm.holds(xid); })) << "the map request";
    for (int second = 1; second <= 5; ++second) {
        countdown_moment += std::chrono::seconds(1);
        // Whatever the server has sent by now, handled.
        XSync(fl_display, False);
        Fl::wait(0);
        w.set_connected(true);
        EXPECT_FALSE(viewable(w.window())) << second << " s after show";
        EXPECT_FALSE(w.on_screen()) << second << " s after show";
        EXPECT_FALSE(w.postpone().state->enabled) << second << " s after show";
    }

    wm.map_held();
    ASSERT_TRUE(pump_until([&] { return w.on_screen(); }));
    EXPECT_TRUE(viewable(w.window()));
    w.set_connected(true);
    EXPECT_FALSE(w.postpone().state->enabled) << "just mapped";
    draw_now(w.window());
    gui::screenshot(w.window(), "countdown-mapped-late");

    const Rect postpone = rect_of(*w.postpone().widget);
    const std::string click = "mousemove " + std::to_string(w.window().x() + postpone.x + postpone.w / 2) + " " +
                              std::to_string(w.window().y() + postpone.y + postpone.h / 2) + " click 1";
    const std::uint64_t releases = gui::handled().releases;
    xdotool(click);
    EXPECT_TRUE(pump_until([&] { return gui::handled().releases > releases; })) << "the click reached the countdown";
    EXPECT_EQ(w.answer(), countdown::Answer::NoAnswer) << "a click right after the map";

    countdown_moment += countdown::input_guard;
    w.set_connected(true);
    EXPECT_TRUE(w.postpone().state->enabled) << "a second after the map";
    xdotool("click 1");
    EXPECT_TRUE(pump_until([&] { return w.answer() == countdown::Answer::Defer; }));
    Fl::event_dispatch(nullptr);
}

TEST_F(ChromeScreen, CountdownOfflineNoteShowsAndTheWindowGrows) {
    CountdownWindow w = open_countdown(true, now_s() + 90);
    ASSERT_TRUE(pump_until([&] { return viewable(w.window()); }));
    past_guard(w, false);
    XWindowAttributes a{};
    ASSERT_TRUE(pump_until([&] {
        XGetWindowAttributes(fl_display, fl_xid(&w.window()), &a);
        return a.height == w.offline_height();
    })) << a.height << " != " << w.offline_height();
    draw_now(w.window());
    gui::screenshot(w.window(), "countdown-offline");
    EXPECT_GT(gui::lit_pixels(w.window(), rect_of(w.offline_note()), SET_A.WARNING), 100) << "the offline note";
    EXPECT_EQ(hex(pixel(w.window(), 0, w.offline_height() - 5)), "#32353B") << "the outline grew too";
    const Rect ignore = rect_of(*w.ignore().widget);
    EXPECT_EQ(hex(pixel(w.window(), ignore.x + 6, ignore.y + ignore.h / 2)), "#161820") << "disabled fill";

    w.set_connected(true);
    ASSERT_TRUE(pump_until([&] {
        XGetWindowAttributes(fl_display, fl_xid(&w.window()), &a);
        return a.height == w.base_height();
    })) << a.height << " != " << w.base_height();
}

TEST_F(ChromeScreen, CountdownKeepAboveIsSkippedWhenTheDisplayLacksTheAtoms) {
    // Only atoms already known are used; a fresh server without a window
    // manager has none of EWMH's.
    if (XInternAtom(fl_display, "_NET_WM_STATE_ABOVE", True) != None) {
        GTEST_SKIP() << "this display already knows _NET_WM_STATE_ABOVE";
    }
    CountdownWindow w = open_countdown(false, now_s() + 90);
    EXPECT_TRUE(w.window().shown());
    EXPECT_FALSE(w.kept_above());
    w.raise();
    EXPECT_FALSE(w.kept_above());
    EXPECT_EQ(XInternAtom(fl_display, "_NET_WM_STATE_ABOVE", True), static_cast<Atom>(None))
        << "the request did not make the atom up";
}

TEST_F(ChromeScreen, LabelsShowAtSignsLiterally) {
    Chrome c = open(false);
    const int top = c.bar_height;
    const Rect area{20, top + 20, 60, 40};
    // "@square" as a symbol is a filled square; as text, a few thin glyphs.
    text::line(area, "@square", TextStyle{0, 14, 0xFFFFFF00});
    show_briefly(c);
    int lit = 0;
    for (int y = area.y; y < area.y + area.h; ++y) {
        for (int x = area.x; x < area.x + area.w; ++x) {
            if (pixel(*c.window, x, y) != SET_A.PAGE) ++lit;
        }
    }
    EXPECT_GT(lit, 40) << "something was drawn";
    EXPECT_LT(lit, 600) << "but not a filled square";
}

}  // namespace

namespace {

// Under a window manager (with_xvfb.sh with WINDOW_MANAGER=openbox).
class ChromeWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        GUI_TEST_PRELUDE();
        const Window root = RootWindow(fl_display, fl_screen);
        const bool managed = !gui::window_property(root, "_NET_SUPPORTING_WM_CHECK").empty();
        if (!managed) GTEST_SKIP() << "no window manager on this display";
        xdotool("mousemove 1200 1000");
    }

    // Gives the window the keyboard through the window manager.
    static void activate(Fl_Window& w) {
        const Window xid = fl_xid(&w);
        xdotool("windowactivate --sync " + std::to_string(xid));
        ASSERT_TRUE(pump_until([&] {
            Window focused = 0;
            int revert = 0;
            XGetInputFocus(fl_display, &focused, &revert);
            return focused == xid;
        }));
    }

    // A real Escape from the X server; back once FLTK has handled it.
    static void press_escape() {
        Fl::e_keysym = 0;
        xdotool("key Escape");
        ASSERT_TRUE(pump_until([] { return Fl::event_key() == FL_Escape; }));
    }

    // The close request a window manager sends for a task bar or Alt+F4;
    // back once FLTK has handled it.
    static void send_delete_window(Fl_Window& w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = fl_xid(&w);
        e.xclient.message_type = XInternAtom(fl_display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(fl_display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(fl_display, e.xclient.window, False, NoEventMask, &e);
        // The event is queued before the reply that ends the sync.
        XSync(fl_display, False);
        Fl::wait(0);
    }
};

TEST_F(ChromeWindowManager, CountdownStaysThroughEscapeAndTheWindowManagersCloseAndStillAnswers) {
    CountdownWindow w = open_countdown(true, now_s() + 90);
    ASSERT_TRUE(pump_until([&] { return viewable(w.window()); }));
    past_guard(w);
    activate(w.window());
    press_escape();
    EXPECT_TRUE(viewable(w.window())) << "Escape";
    send_delete_window(w.window());
    EXPECT_TRUE(viewable(w.window())) << "WM_DELETE_WINDOW";
    EXPECT_FALSE(*w.chrome().closed);

    const Rect ignore = rect_of(*w.ignore().widget);
    xdotool("mousemove " + std::to_string(w.window().x() + ignore.x + ignore.w / 2) + " " +
            std::to_string(w.window().y() + ignore.y + ignore.h / 2) + " click 1");
    EXPECT_TRUE(pump_until([&] { return w.answer() == countdown::Answer::Ignore; }));
    EXPECT_TRUE(viewable(w.window()));
}

TEST_F(ChromeWindowManager, ClosableWindowIgnoresEscapeAndClosesOnTheWindowManagersRequest) {
    Chrome c = Chrome::open(ChromeSpec{"Managed", std::nullopt, 300, true}, 0, 1, 100);
    c.end();
    c.show();
    ASSERT_TRUE(pump_until([&] { return viewable(*c.window); }));
    // Window managers ask a window that lists WM_DELETE_WINDOW; others they kill.
    const Atom del = XInternAtom(fl_display, "WM_DELETE_WINDOW", False);
    const auto protocols = gui::window_property(fl_xid(c.window.get()), "WM_PROTOCOLS", XA_ATOM);
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), del), protocols.end());

    activate(*c.window);
    press_escape();
    EXPECT_TRUE(viewable(*c.window)) << "Escape";
    EXPECT_FALSE(*c.closed);
    send_delete_window(*c.window);
    EXPECT_TRUE(*c.closed);
    EXPECT_FALSE(c.is_open());
}

TEST_F(ChromeWindowManager, DialogClosesOnEscapeAsOnItsCloseButton) {
    ChromeSpec spec{"Dialog", std::nullopt, 300, true};
    spec.escape_closes = true;
    Chrome c = Chrome::open(spec, 0, 1, 100);
    Button cancel = button::button(Rect{20, c.bar_height + 20, 100, 30}, "Cancel", 0, 1, true);
    c.end();
    c.show();
    ASSERT_TRUE(pump_until([&] { return viewable(*c.window); }));
    activate(*c.window);
    cancel.focus();
    press_escape();
    EXPECT_TRUE(*c.closed);
    EXPECT_FALSE(c.is_open());
}

TEST_F(ChromeWindowManager, AltF4ClosesAClosableWindowAsItsCloseButton) {
    Chrome c = Chrome::open(ChromeSpec{"Managed", std::nullopt, 300, true}, 0, 1, 100);
    c.end();
    c.show();
    ASSERT_TRUE(pump_until([&] { return viewable(*c.window); }));
    activate(*c.window);
    xdotool("key alt+F4");
    EXPECT_TRUE(pump_until([&] { return *c.closed; }));
    EXPECT_FALSE(c.is_open());
}

// A click on the main window raises it; a dialog that belongs to it rises
// with it, one that does not is buried under it.
TEST_F(ChromeWindowManager, OwnedWindowIsPlacedOverItsOwnerAndStaysAboveItWhenTheOwnerIsClicked) {
    for (bool owned : {true, false}) {
        SCOPED_TRACE(owned ? "owned" : "not owned");
        Chrome owner = Chrome::open(ChromeSpec{"Main", std::nullopt, 760, true}, 0, 1, 600);
        owner.end();
        owner.show();
        ASSERT_TRUE(pump_until([&] { return viewable(*owner.window); }));

        ChromeSpec spec{"Dialog", std::nullopt, 456, true};
        if (owned) spec.owner = owner.window.get();
        Chrome dialog = Chrome::open(spec, 0, 1, 100);
        dialog.end();
        dialog.show();
        ASSERT_TRUE(pump_until([&] { return viewable(*dialog.window); }));
        if (owned) {
            // Centred over the owner, where the window manager put it.
            const Fl_Window& o = *owner.window;
            const Fl_Window& d = *dialog.window;
            EXPECT_TRUE(pump_until([&] {
                return d.x() > o.x() && d.x() + d.w() < o.x() + o.w() && d.y() > o.y() + owner.bar_height &&
                       d.y() + d.h() < o.y() + o.h();
            })) << "dialog at " << d.x() << "," << d.y() << ", owner at " << o.x() << "," << o.y();
        }

        // Shown last, away from both: the owner's click shows in the stacking
        // once the owner rises over it.
        Chrome other = Chrome::open(ChromeSpec{"Other", std::nullopt, 200, false}, 0, 1, 60);
        other.end();
        other.window->position(1000, 800);
        other.show();
        ASSERT_TRUE(pump_until([&] { return viewable(*other.window); }));
        ASSERT_TRUE(pump_until([&] { return gui::stacking_level(*other.window) > gui::stacking_level(*dialog.window); }));

        // Low on the owner's page, clear of the dialog.
        xdotool("mousemove " + std::to_string(owner.window->x() + 20) + " " +
                std::to_string(owner.window->y() + 580) + " click 1");
        ASSERT_TRUE(pump_until(
            [&] { return gui::stacking_level(*owner.window) > gui::stacking_level(*other.window); }));
        if (owned) {
            EXPECT_GT(gui::stacking_level(*dialog.window), gui::stacking_level(*owner.window));
        } else {
            EXPECT_LT(gui::stacking_level(*dialog.window), gui::stacking_level(*owner.window));
        }
        xdotool("mousemove 1200 1000");
    }
}

TEST_F(ChromeWindowManager, CountdownIsKeptAboveOtherWindows) {
    CountdownWindow w = open_countdown(true, now_s() + 90);
    EXPECT_TRUE(w.kept_above());
    const Atom above = XInternAtom(fl_display, "_NET_WM_STATE_ABOVE", False);
    auto is_above = [&] {
        // FLTK makes a new X window each time a hidden window is shown.
        for (unsigned long a : gui::window_property(fl_xid(&w.window()), "_NET_WM_STATE")) {
            if (a == above) return true;
        }
        return false;
    };
    EXPECT_TRUE(pump_until(is_above));
    // Hidden and shown again, the request is repeated: once the window
    // manager has let go of the hidden window, the new one is news to it.
    const Window hidden = fl_xid(&w.window());
    const Window root = RootWindow(fl_display, fl_screen);
    w.close();
    ASSERT_TRUE(pump_until([&] { return !w.window().shown(); }));
    ASSERT_TRUE(pump_until([&] {
        return std::ranges::count(gui::window_property(root, "_NET_CLIENT_LIST"), hidden) == 0;
    }));
    w.raise();
    EXPECT_TRUE(w.kept_above());
    EXPECT_TRUE(pump_until(is_above));
}

// Another program's window, on an X connection of its own: a video player
// kept on top of the others, or a window shown full-screen. It asks for its
// state as it maps, as such programs do. One connection for all of them,
// kept open: a new connection may be given the ids of one just closed, and
// a window manager still listing the old window would be taken for one that
// has the new.
class OtherWindow {
public:
    enum class Kind { KeptAbove, FullScreen };

    explicit OtherWindow(Kind kind) : display_(connection()) {
        if (display_ == nullptr) return;
        Display* d = display_;
        xid_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 60, 60, 900, 600, 0, 0, 0x8FA6BF);
        XStoreName(d, xid_, kind == Kind::KeptAbove ? "player" : "full screen");
        const Atom state = XInternAtom(d, kind == Kind::KeptAbove ? "_NET_WM_STATE_ABOVE" : "_NET_WM_STATE_FULLSCREEN",
                                       False);
        XChangeProperty(d, xid_, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&state), 1);
        XMapWindow(d, xid_);
        XSync(d, False);
    }
    ~OtherWindow() {
        if (display_ == nullptr) return;
        XDestroyWindow(display_, xid_);
        XSync(display_, False);
    }
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;

    Window xid() const { return xid_; }

private:
    static Display* connection() {
        static Display* const d = XOpenDisplay(nullptr);
        return d;
    }

    Display* display_;
    Window xid_ = 0;
};

Window focused_window() {
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(fl_display, &focused, &revert);
    return focused;
}

// Where the window stands in the window manager's stacking list, the
// bottom one 0; -1 when it is not listed.
int listed_level(Window xid) {
    const Window root = RootWindow(fl_display, fl_screen);
    const auto list = gui::window_property(root, "_NET_CLIENT_LIST_STACKING");
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == xid) return static_cast<int>(i);
    }
    return -1;
}

// A video player kept on top, or a full-screen window, has the keyboard when
// an episode starts: the countdown comes up above it, visible, with the
// keyboard; the Space meant for the other window answers nothing. When the
// other window is brought to the front again, raising the countdown puts it
// back above.
TEST_F(ChromeWindowManager, CountdownComesUpAboveAWindowKeptOnTopOrAFocusedFullScreenOne) {
    Fl::event_dispatch(gui::counting_dispatch);
    for (const OtherWindow::Kind kind : {OtherWindow::Kind::KeptAbove, OtherWindow::Kind::FullScreen}) {
        const std::string what = kind == OtherWindow::Kind::KeptAbove ? "kept-above" : "full-screen";
        SCOPED_TRACE(what);
        OtherWindow other(kind);
        ASSERT_NE(other.xid(), 0u);
        ASSERT_TRUE(pump_until([&] { return listed_level(other.xid()) >= 0; }));
        xdotool("windowactivate --sync " + std::to_string(other.xid()));
        ASSERT_TRUE(pump_until([&] { return focused_window() == other.xid(); }));

        CountdownWindow w = open_countdown(true, now_s() + 90);
        const Window xid = fl_xid(&w.window());
        ASSERT_TRUE(pump_until([&] { return viewable(w.window()); }));
        EXPECT_TRUE(pump_until([&] { return listed_level(xid) > listed_level(other.xid()); }))
            << "countdown " << listed_level(xid) << ", other window " << listed_level(other.xid());
        EXPECT_TRUE(pump_until([&] { return focused_window() == xid; })) << "the countdown has the keyboard";
        past_guard(w);
        draw_now(w.window());
        const Rect line = rect_of(w.countdown_line());
        const Rect on_screen{w.window().x() + line.x, w.window().y() + line.y, line.w, line.h};
        EXPECT_GT(gui::lit_pixels(RootWindow(fl_display, fl_screen), on_screen, SET_A.DANGER), 30)
            << "the countdown line is on the screen";
        gui::screenshot_screen(Rect{0, 0, 1280, 1024}, "countdown-over-" + what);

        const std::uint64_t keys = gui::handled().keys;
        xdotool("key space");
        EXPECT_TRUE(pump_until([&] { return gui::handled().keys > keys; })) << "the Space reached the countdown";
        EXPECT_EQ(w.answer(), countdown::Answer::NoAnswer);

        // The other window to the front again, then the countdown raised.
        xdotool("windowactivate --sync " + std::to_string(other.xid()));
        ASSERT_TRUE(pump_until([&] { return focused_window() == other.xid(); }));
        w.raise();
        EXPECT_TRUE(pump_until([&] { return listed_level(xid) > listed_level(other.xid()); })) << "raised";
        EXPECT_TRUE(pump_until([&] { return focused_window() == xid; })) << "raised with the keyboard";
        // Once FLTK has followed the X focus, the keyboard rests on no button.
        EXPECT_TRUE(pump_until([&] { return Fl::focus() == &w.focus_rest(); }));
    }
    Fl::event_dispatch(nullptr);
}

TEST_F(ChromeWindowManager, BorderlessWindowStaysInTheTaskBar) {
    Chrome c = Chrome::open(ChromeSpec{"Managed", std::nullopt, 300, true}, 0, 1, 100);
    c.end();
    c.show();
    const Window xid = fl_xid(c.window.get());
    const Window root = RootWindow(fl_display, fl_screen);
    // The window manager lists the windows it manages on the root window.
    ASSERT_TRUE(pump_until([&] {
        for (unsigned long w : gui::window_property(root, "_NET_CLIENT_LIST")) {
            if (w == xid) return true;
        }
        return false;
    }));
    // The window manager may take the mark from the property as it begins to
    // manage the window, and drops it on the request that follows.
    const Atom skip = XInternAtom(fl_display, "_NET_WM_STATE_SKIP_TASKBAR", False);
    EXPECT_TRUE(pump_until([&] {
        for (unsigned long a : gui::window_property(xid, "_NET_WM_STATE")) {
            if (a == skip) return false;
        }
        return true;
    })) << "still marked skip-taskbar";
}

}  // namespace
