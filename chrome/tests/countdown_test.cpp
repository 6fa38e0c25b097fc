// The automatic-shutdown countdown window: its texts, its measured layout,
// the countdown line, the offline note, the answer cell, and the input guard
// (with a clock of the test's own).

#include "chrome/countdown.hpp"
#include "chrome/tests/gui.hpp"
#include "chrome/text.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace vantorel_chrome;
using vantorel_chrome::countdown::Answer;
using vantorel_ipc::payload::ServiceStatus;
using vantorel_ipc::shutdown::ShutdownCause;
using vantorel_ipc::shutdown::ShutdownNotice;
using vantorel_ipc::shutdown::ShutdownPhase;

// Reads the wall clock in whole seconds since the epoch, the same scale as a notice's deadline. A
// test that builds its deadline from this can see its countdown line one second lower if a second
// boundary passes before the window reads the clock.
std::int64_t now_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Copies a widget's position and size into a Rect, so that placed widgets can be compared with
// what countdown::layout computed.
Rect rect_of(const Fl_Widget& w) { return Rect{w.x(), w.y(), w.w(), w.h()}; }

// ---- texts and layout, no display

TEST(CountdownText, SecondsInWords) {
    // The ellipsis is checked twice, once written as a universal character name and once as raw
    // bytes, so both spellings must give the same stored text. Zero seconds shows no number at
    // all.
    EXPECT_EQ(countdown::countdown_text(0), "Shutting down\u2026");
    EXPECT_EQ(countdown::countdown_text(0), "Shutting down\xE2\x80\xA6");
    // One second takes the singular; every other count takes "seconds".
    EXPECT_EQ(countdown::countdown_text(1), "This computer will shut down in 1 second.");
    EXPECT_EQ(countdown::countdown_text(2), "This computer will shut down in 2 seconds.");
    EXPECT_EQ(countdown::countdown_text(90), "This computer will shut down in 90 seconds.");
    // The largest 32-bit unsigned count is written out in full, with no grouping or shortening.
    // The fixture measures this longest line to size the countdown box.
    EXPECT_EQ(countdown::countdown_text(4294967295u), "This computer will shut down in 4294967295 seconds.");
}

TEST(CountdownText, LeadsNameTheUpsInTypographicQuotes) {
    // The UPS label is wrapped in typographic opening and closing quotes inside the LowBattery
    // sentence.
    EXPECT_EQ(countdown::lead_text(ShutdownCause::LowBattery, "Back-UPS 700"),
              "The power is out and the battery in UPS \xE2\x80\x9C"
              "Back-UPS 700\xE2\x80\x9D is nearly empty.");
    // TimeCap gives the shorter sentence with the same quoted label.
    EXPECT_EQ(countdown::lead_text(ShutdownCause::TimeCap, "Back-UPS 700"),
              "UPS \xE2\x80\x9C"
              "Back-UPS 700\xE2\x80\x9D has been on battery for too long.");
    // Any cause but LowBattery takes the second lead.
    EXPECT_EQ(countdown::lead_text(static_cast<ShutdownCause>(9), "X"), "UPS \u201cX\u201d has been on battery for too long.");
}

TEST(CountdownText, FixedTexts) {
    // These constants are compared as exact strings, so any change to the wording must be made
    // here too.
    EXPECT_EQ(countdown::heading_text, "Automatic shutdown");
    EXPECT_EQ(countdown::note1_text,
              "\u201cIgnore\u201d applies to this power failure only. If the power comes back and fails again, the "
              "countdown starts over.");
    EXPECT_EQ(countdown::note2_text,
              "If you ignore this and walk away, the computer will shut down abruptly when the battery runs out, and "
              "unsaved work will be lost.");
    EXPECT_EQ(countdown::offline_text,
              "The UPS service is not answering, so these buttons cannot reach it. The countdown is still running and "
              "this computer will still be shut down. To answer, run \u201cvantorel-agent shutdown ignore\u201d (or "
              "\u201c"
              "defer\u201d) from a command prompt, or restart the UPS agent service.");
    EXPECT_EQ(countdown::postpone_text, "Postpone");
    EXPECT_EQ(countdown::ignore_text, "Ignore");
}

TEST(CountdownLayout, MarginsGapsAndButtons) {
    // The fields are, in order: heading, lead, countdown line, first note, second note, offline
    // note, and the line height used for the buttons. The call passes a bar height of 33 and text
    // widths of 60 for Postpone and 40 for Ignore.
    const countdown::Heights h{17, 34, 16, 28, 42, 70, 15};
    const countdown::Layout l = countdown::layout(h, 33, 60, 40);
    // B = 15 + 18 = 33; 33 + 17 + 34 + 16 + 28 + 42 + 71.
    EXPECT_EQ(l.content_height, 241);
    // The heading starts 18 below the bar (33 + 18 = 51). The content width is 420, which is the
    // 456-wide window less an 18 margin on each side.
    EXPECT_EQ(l.heading, (Rect{18, 51, 420, 17}));
    // Each step down adds the height above plus a gap. Here 51 + 17 + 9 = 77. The gaps alternate
    // 9, 4, 9, 4, 9 down to the buttons.
    EXPECT_EQ(l.lead, (Rect{18, 77, 420, 34}));
    EXPECT_EQ(l.line, (Rect{18, 115, 420, 16}));
    EXPECT_EQ(l.note1, (Rect{18, 140, 420, 28}));
    EXPECT_EQ(l.note2, (Rect{18, 172, 420, 42}));
    // A button is 18 wider than its text on each side (60 + 36 = 96). Its height is the button
    // line height plus 18 (15 + 18 = 33). The button row starts at 172 + 42 + 9 = 223.
    EXPECT_EQ(l.postpone, (Rect{18, 223, 96, 33}));
    // Ignore sits 9 to the right of Postpone: 18 + 96 + 9 = 123. Its width is 40 + 36 = 76.
    EXPECT_EQ(l.ignore, (Rect{123, 223, 76, 33}));
    // The offline note sits 9 below the buttons (223 + 33 + 9 = 265). It lies outside
    // content_height, which covers the base window only.
    EXPECT_EQ(l.offline, (Rect{18, 265, 420, 70}));
    // The buttons end 18 above the bottom of the base window (33 + 241).
    EXPECT_EQ(l.postpone.y + l.postpone.h + 18, 33 + l.content_height);
    // The note ends 18 above the bottom of the taller window (+ H6 + 9).
    EXPECT_EQ(l.offline.y + l.offline.h + 18, 33 + l.content_height + 70 + 9);
}

// ---- the window, on the shared display (no pixels read, no pointer moved)

ShutdownNotice notice(std::int64_t deadline, bool can_defer, ShutdownCause cause = ShutdownCause::TimeCap) {
    // Builds a notice in the Counting phase. Only the deadline, whether postponing is allowed, and
    // the cause vary between tests.
    return ShutdownNotice{7, ShutdownPhase::Counting, cause, "ups-1", deadline, can_defer};
}

// Each test runs on a freshly reset display with the fixture's fonts. The window reads its steady
// clock from moment_ through the lambda passed in open(). A test moves time on by adding to
// moment_ and then calls set_connected to stand in for the loop turn that re-evaluates the
// buttons.
class ChromeCountdown : public ::testing::Test {
protected:
    // The GUI state is reset before the display is opened, so nothing left by an earlier test
    // carries into this one.
    void SetUp() override {
        GUI_TEST_PRELUDE();
        gui::reset();
        fonts_ = gui::open_display();
    }
    void TearDown() override { gui::reset(); }

    CountdownWindow open(const ShutdownNotice& n, std::optional<ServiceStatus> status = std::nullopt,
                         std::string label = "Back-UPS 700") {
        // The clock lambda reads moment_ each time it is called, not once. Every later change to
        // moment_ is therefore seen by the window, provided the fixture outlives the window, as it
        // does in every test here.
        return Countdown::open(Countdown{n, std::move(label), std::move(status), fonts_.regular, fonts_.bold,
                                         [this] { return moment_; }});
    }

    // The window comes on screen: the X server's events about it handled.
    static void on_screen(CountdownWindow& w) {
        ASSERT_TRUE(gui::pump_until([&] { return w.on_screen(); })) << "the window never came on screen";
    }

    // The window comes on screen, its first second there passes, and the
    // next loop turn turns the buttons on.
    void past_guard(CountdownWindow& w, bool connected = true) {
        // The window must be on screen before the clock moves, because the one-second guard counts
        // from the window's arrival on screen, not from when it was shown.
        on_screen(w);
        // Advancing by exactly input_guard is the earliest moment the buttons may turn on. The
        // guard tests below show that 999 ms is still too early.
        moment_ += countdown::input_guard;
        // This call is the loop turn that applies the guard's end. Passing false instead leaves
        // both buttons off and shows the offline note.
        w.set_connected(connected);
    }

    // Rebuilds the heights the window should use from the same fonts and sizes: 15 for the
    // heading, 14 for the lead and the bold countdown line, 12 for the notes, and the size-13 line
    // height for the buttons. The countdown line is measured at its longest possible text, so its
    // box never needs to grow as the count changes.
    countdown::Heights measured(ShutdownCause cause) const {
        const auto r = fonts_.regular;
        const auto b = fonts_.bold;
        return countdown::Heights{
            text::measure(r, 15, "Automatic shutdown", 420),
            text::measure(r, 14, countdown::lead_text(cause, "Back-UPS 700"), 420),
            text::measure(b, 14, "This computer will shut down in 4294967295 seconds.", 420),
            text::measure(r, 12, countdown::note1_text, 420),
            text::measure(r, 12, countdown::note2_text, 420),
            text::measure(r, 12, countdown::offline_text, 420),
            text::line_height(r, 13),
        };
    }

    font::Slots fonts_;
    // The fake clock starts one hour after the steady clock's epoch. It only ever moves as a test
    // adds or subtracts durations.
    std::chrono::steady_clock::time_point moment_{std::chrono::hours(1)};
};

TEST_F(ChromeCountdown, OpensMeasuredAndPlacedWithTheTexts) {
    const std::int64_t deadline = now_s() + 100;
    CountdownWindow w = open(notice(deadline, true, ShutdownCause::LowBattery));
    const countdown::Heights h = measured(ShutdownCause::LowBattery);
    const Chrome& c = w.chrome();
    // The button widths come from the size-13 regular font, the same one the window uses for its
    // button labels.
    const countdown::Layout l = countdown::layout(h, c.bar_height, text::width(fonts_.regular, 13, "Postpone"),
                                                  text::width(fonts_.regular, 13, "Ignore"));
    const Fl_Window& win = w.window();
    EXPECT_TRUE(c.is_open());
    // The width is fixed at 456. The height is the bar plus the measured content.
    EXPECT_EQ(win.w(), 456);
    EXPECT_EQ(win.h(), c.bar_height + l.content_height);
    EXPECT_EQ(w.base_height(), win.h());
    // The offline height adds the note and a 9 gap to the base height, as in the layout test (33 +
    // 241 + 70 + 9).
    EXPECT_EQ(w.offline_height(), win.h() + h.offline + 9);
    EXPECT_STREQ(win.label(), "UPS");
    EXPECT_EQ(c.brand->title, "UPS");

    // Outline, bar (no close button), the focus rest, then the content in
    // order.
    ASSERT_EQ(win.children(), 11);
    EXPECT_EQ(win.child(0), c.outline);
    EXPECT_EQ(win.child(1), c.bar);
    // The focus rest is a zero-sized widget placed before the content. It takes the keyboard when
    // the window opens, so Space or Return typed right away lands on no button.
    EXPECT_EQ(win.child(2), &w.focus_rest());
    EXPECT_EQ(rect_of(w.focus_rest()), (Rect{0, 0, 0, 0}));
    EXPECT_EQ(Fl::focus(), &w.focus_rest()) << "no button holds the keyboard";
    // Holds the expected place, text and style of each text box by its child index. Indexes 8 and
    // 9 are the buttons and are checked separately.
    struct Label {
        int index;
        Rect r;
        std::string text;
        int font;
        int size;
        Color color;
    };
    // The countdown line is expected empty only because its text depends on the wall clock and is
    // skipped below. The offline note really is empty while connected.
    const Label labels[] = {
        {3, l.heading, "Automatic shutdown", fonts_.regular, 15, SET_A.TEXT},
        {4, l.lead, countdown::lead_text(ShutdownCause::LowBattery, "Back-UPS 700"), fonts_.regular, 14,
         SET_A.TEXT_SECONDARY},
        {5, l.line, "", fonts_.bold, 14, SET_A.DANGER},
        {6, l.note1, std::string(countdown::note1_text), fonts_.regular, 12, SET_A.TEXT_MUTED},
        {7, l.note2, std::string(countdown::note2_text), fonts_.regular, 12, SET_A.TEXT_MUTED},
        {10, l.offline, "", fonts_.regular, 12, SET_A.WARNING},
    };
    for (const Label& e : labels) {
        const Fl_Widget* box = win.child(e.index);
        SCOPED_TRACE(e.index);
        EXPECT_EQ(rect_of(*box), e.r);
        // Index 5 is the countdown line; its text is checked against two possible values after the
        // loop.
        if (e.index != 5) {
            EXPECT_EQ(std::string(box->label() ? box->label() : ""), e.text);
        }
        EXPECT_EQ(box->labelfont(), e.font);
        EXPECT_EQ(box->labelsize(), e.size);
        EXPECT_EQ(box->labelcolor(), e.color);
        EXPECT_EQ(box->align(), FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
        EXPECT_EQ(box->box(), FL_NO_BOX);
    }
    EXPECT_EQ(win.child(5), &w.countdown_line());
    EXPECT_EQ(win.child(10), &w.offline_note());
    const std::string line = w.countdown_line().label();
    // The deadline is 100 seconds ahead, but a second may tick over between now_s() and the
    // window's own reading, so 99 is accepted too.
    EXPECT_TRUE(line == "This computer will shut down in 100 seconds." ||
                line == "This computer will shut down in 99 seconds.")
        << line;
    EXPECT_EQ(win.child(8), w.postpone().widget);
    EXPECT_EQ(win.child(9), w.ignore().widget);
    EXPECT_EQ(rect_of(*w.postpone().widget), l.postpone);
    EXPECT_EQ(rect_of(*w.ignore().widget), l.ignore);
    // The buttons stay off until the window has been on screen for input_guard; past_guard below
    // turns them on.
    EXPECT_FALSE(w.postpone().state->enabled) << "off for the first second";
    EXPECT_FALSE(w.ignore().state->enabled);
    past_guard(w);
    EXPECT_TRUE(w.postpone().state->enabled);
    EXPECT_TRUE(w.ignore().state->enabled);
    EXPECT_EQ(w.answer(), Answer::NoAnswer);
    // No tick has run in this test, so shown_seconds is still empty even though the line already
    // shows a count from opening.
    EXPECT_EQ(w.shown_seconds(), std::nullopt);
    EXPECT_TRUE(w.can_defer());
}

TEST_F(ChromeCountdown, TitleFollowsTheBranding) {
    ServiceStatus s;
    // Only the product name is set. It replaces the default "UPS" both as the window label and as
    // the brand title.
    s.branding.product_name = "Rack Power";
    CountdownWindow w = open(notice(now_s() + 30, true), s);
    EXPECT_STREQ(w.window().label(), "Rack Power");
    EXPECT_EQ(w.chrome().brand->title, "Rack Power");
    // The default cause is TimeCap, so the lead takes the "on battery for too long" form with the
    // given label.
    EXPECT_EQ(std::string(w.window().child(4)->label()), "UPS \u201c" "Back-UPS 700\u201d has been on battery for too long.");
}

TEST_F(ChromeCountdown, WithoutPostponingPostponeIsDisabledAndAllElseTheSame) {
    const std::int64_t deadline = now_s() + 60;
    // Two windows with the same deadline differ only in can_defer. The loop below compares every
    // child's rectangle, proving that not being able to postpone changes no layout.
    CountdownWindow a = open(notice(deadline, true));
    CountdownWindow b = open(notice(deadline, false));
    past_guard(a);
    past_guard(b);
    EXPECT_FALSE(b.can_defer());
    EXPECT_FALSE(b.postpone().state->enabled);
    EXPECT_TRUE(b.ignore().state->enabled);
    ASSERT_EQ(a.window().children(), b.window().children());
    for (int i = 0; i < a.window().children(); ++i) {
        EXPECT_EQ(rect_of(*a.window().child(i)), rect_of(*b.window().child(i))) << i;
    }
    EXPECT_EQ(a.base_height(), b.base_height());
    EXPECT_EQ(a.offline_height(), b.offline_height());
}

TEST_F(ChromeCountdown, ButtonsFillTheAnswerCell) {
    // Each block opens its own window and destroys it at the closing brace, so each answer starts
    // from NoAnswer.
    const std::int64_t deadline = now_s() + 60;
    {
        CountdownWindow w = open(notice(deadline, true));
        past_guard(w);
        const Fl_Widget& p = *w.postpone().widget;
        // Clicks the centre of the button through the window's event dispatch, as a real pointer
        // would.
        gui::click(w.window(), p.x() + p.w() / 2, p.y() + p.h() / 2);
        EXPECT_EQ(w.answer(), Answer::Defer);
    }
    {
        CountdownWindow w = open(notice(deadline, true));
        past_guard(w);
        const Fl_Widget& i = *w.ignore().widget;
        gui::click(w.window(), i.x() + i.w() / 2, i.y() + i.h() / 2);
        EXPECT_EQ(w.answer(), Answer::Ignore);
    }
    {
        // A disabled Postpone does not activate.
        CountdownWindow w = open(notice(deadline, false));
        past_guard(w);
        const Fl_Widget& p = *w.postpone().widget;
        gui::click(w.window(), p.x() + p.w() / 2, p.y() + p.h() / 2);
        EXPECT_EQ(w.answer(), Answer::NoAnswer);
        gui::reset();
        const Fl_Widget& i = *w.ignore().widget;
        gui::click(w.window(), i.x() + i.w() / 2, i.y() + i.h() / 2);
        EXPECT_EQ(w.answer(), Answer::Ignore);
    }
    {
        // Keyboard: focus and Return.
        CountdownWindow w = open(notice(deadline, true));
        past_guard(w);
        // Focus is placed on Ignore directly, so the Return that follows reaches that button and
        // not the focus rest.
        w.ignore().widget->take_focus();
        gui::key(w.window(), FL_Enter, "\r");
        EXPECT_EQ(w.answer(), Answer::Ignore);
    }
}

TEST_F(ChromeCountdown, TickChangesTheLineOnlyWhenTheSecondsDo) {
    // The deadline is a fixed number, and tick() takes the current wall second as an argument, so
    // this test needs neither the real clock nor the display.
    const std::int64_t d = 1'000'000;
    CountdownWindow w = open(notice(d, true));
    // 1 000 000 − 999 998 = 2 seconds left.
    w.tick(d - 2);
    EXPECT_EQ(w.shown_seconds(), 2u);
    EXPECT_STREQ(w.countdown_line().label(), "This computer will shut down in 2 seconds.");
    const char* stored = w.countdown_line().label();
    w.tick(d - 2);
    // This compares pointers, not text. The label buffer is the same one, so the unchanged second
    // did not reassign the label.
    EXPECT_EQ(w.countdown_line().label(), stored) << "an unchanged second leaves the label alone";
    w.tick(d - 1);
    EXPECT_STREQ(w.countdown_line().label(), "This computer will shut down in 1 second.");
    w.tick(d);
    EXPECT_STREQ(w.countdown_line().label(), "Shutting down\u2026");
    // Fifty seconds past the deadline clamps to zero and keeps "Shutting down…", with no negative
    // count.
    w.tick(d + 50);
    EXPECT_EQ(w.shown_seconds(), 0u);
    EXPECT_STREQ(w.countdown_line().label(), "Shutting down\u2026");
    // This is 5 000 000 000 seconds before the deadline. That is above the 32-bit unsigned limit,
    // so the shown count stops at 4294967295, the longest text measured for the line.
    w.tick(d - 5'000'000'000);
    EXPECT_EQ(w.shown_seconds(), 4294967295u);
}

TEST_F(ChromeCountdown, OfflineShowsTheNoteDisablesBothAndGrows) {
    CountdownWindow w = open(notice(now_s() + 60, true));
    past_guard(w);
    const int base = w.base_height();
    const int width = w.window().w();
    const Chrome& c = w.chrome();

    // Going offline sets the note's text, turns both buttons off, and grows the window downward by
    // the note plus a 9 gap. The width does not change.
    w.set_connected(false);
    EXPECT_STREQ(w.offline_note().label(), std::string(countdown::offline_text).c_str());
    EXPECT_FALSE(w.postpone().state->enabled);
    EXPECT_FALSE(w.ignore().state->enabled);
    EXPECT_EQ(w.window().h(), w.offline_height());
    EXPECT_EQ(w.offline_height(), base + w.offline_note().h() + 9);
    EXPECT_EQ(w.window().w(), width);
    // The outline is resized along with the window, so it still frames the taller window.
    EXPECT_EQ(rect_of(*c.outline), (Rect{0, 0, width, w.offline_height()}));
    // The content stays where it was.
    EXPECT_EQ(w.offline_note().y() + w.offline_note().h() + 18, w.offline_height());

    // A disabled button does not activate.
    const Fl_Widget& i = *w.ignore().widget;
    gui::click(w.window(), i.x() + i.w() / 2, i.y() + i.h() / 2);
    EXPECT_EQ(w.answer(), Answer::NoAnswer);

    w.set_connected(true);
    // The label may be null or empty once cleared, so null is mapped to an empty string before
    // comparing.
    EXPECT_STREQ(w.offline_note().label() ? w.offline_note().label() : "", "");
    EXPECT_TRUE(w.postpone().state->enabled);
    EXPECT_TRUE(w.ignore().state->enabled);
    // Reconnecting returns exactly to the base height and shrinks the outline with it.
    EXPECT_EQ(w.window().h(), base);
    EXPECT_EQ(rect_of(*c.outline), (Rect{0, 0, width, base}));
}

TEST_F(ChromeCountdown, ConnectedKeepsPostponeOffWhenItCannotDefer) {
    CountdownWindow w = open(notice(now_s() + 60, false));
    // The guard ends while offline. Connecting afterwards enables Ignore only, because can_defer
    // is false.
    past_guard(w, false);
    w.set_connected(true);
    EXPECT_FALSE(w.postpone().state->enabled);
    EXPECT_TRUE(w.ignore().state->enabled);
    EXPECT_EQ(w.window().h(), w.base_height());
}

TEST_F(ChromeCountdown, SetConnectedAppliesFirstThenOnlyOnAChange) {
    CountdownWindow w = open(notice(now_s() + 60, true));
    on_screen(w);
    moment_ += countdown::input_guard;
    // Nothing to change, yet the first call applies: it enables Ignore again.
    w.ignore().state->enabled = false;
    w.set_connected(true);
    EXPECT_TRUE(w.ignore().state->enabled);
    // The same state again does not touch the buttons.
    w.ignore().state->enabled = false;
    // The same value again leaves the hand-set state alone. Only a change, here false then true,
    // applies the states once more.
    w.set_connected(true);
    EXPECT_FALSE(w.ignore().state->enabled);
    w.set_connected(false);
    w.set_connected(true);
    EXPECT_TRUE(w.ignore().state->enabled);
}

TEST_F(ChromeCountdown, CloseHidesAndRaiseShowsAgain) {
    CountdownWindow w = open(notice(now_s() + 60, true));
    EXPECT_TRUE(w.window().shown());
    // close() hides the window without destroying it, and raise() shows it again. Both act on the
    // same CountdownWindow.
    w.close();
    EXPECT_FALSE(w.chrome().is_open());
    w.raise();
    EXPECT_TRUE(w.chrome().is_open());
}

TEST_F(ChromeCountdown, KeepAboveNeedsAShownWindow) {
    Fl_Double_Window hidden(10, 10, 50, 50);
    hidden.end();
    // A window that was never shown has no X window to act on, so keep_above returns false.
    EXPECT_FALSE(window::keep_above(hidden));
}

TEST_F(ChromeCountdown, MovesAsAValue) {
    CountdownWindow a = open(notice(1'000, true));
    Fl_Window* win = &a.window();
    // Moving the value keeps the same FLTK window, and the clock lambda still reads this fixture's
    // moment_.
    CountdownWindow b = std::move(a);
    EXPECT_EQ(&b.window(), win);
    past_guard(b);
    // The deadline is 1000 and the wall second is 998, which gives the 2-second line.
    b.tick(998);
    EXPECT_STREQ(b.countdown_line().label(), "This computer will shut down in 2 seconds.");
    const Fl_Widget& i = *b.ignore().widget;
    gui::click(b.window(), i.x() + i.w() / 2, i.y() + i.h() / 2);
    EXPECT_EQ(b.answer(), Answer::Ignore);
}

// ---- the input guard: what was typed or clicked for another window

// What a person does to the window, through FLTK's own dispatch.
enum class Input { ClickPostpone, ClickIgnore, Space, Return, Letters, TabSpace, TabReturn, TabTabReturn };

// Drives the window only through its own event dispatch, with key presses and pointer clicks.
// Nothing calls a button's callback directly.
void give(CountdownWindow& w, Input input) {
    auto click = [&](const Fl_Widget& b) {
        // Each click starts from a reset GUI state, then hits the centre of the button's current
        // rectangle.
        gui::reset();
        gui::click(w.window(), b.x() + b.w() / 2, b.y() + b.h() / 2);
    };
    Fl_Window& win = w.window();
    switch (input) {
    case Input::ClickPostpone:
        click(*w.postpone().widget);
        break;
    case Input::ClickIgnore:
        click(*w.ignore().widget);
        break;
    case Input::Space:
        gui::key(win, ' ', " ");
        break;
    case Input::Return:
        gui::key(win, FL_Enter, "\r");
        break;
    case Input::Letters:
        // Sends the three keys s, e, e one at a time, as typed text.
        for (const char* c : {"s", "e", "e"}) gui::key(win, c[0], c);
        break;
    case Input::TabSpace:
        gui::key(win, FL_Tab, "\t");
        gui::key(win, ' ', " ");
        break;
    case Input::TabReturn:
        gui::key(win, FL_Tab, "\t");
        gui::key(win, FL_Enter, "\r");
        break;
    case Input::TabTabReturn:
        gui::key(win, FL_Tab, "\t");
        gui::key(win, FL_Tab, "\t");
        gui::key(win, FL_Enter, "\r");
        break;
    }
}

// Gives a readable name for each input, used in SCOPED_TRACE and failure messages.
const char* name(Input input) {
    switch (input) {
    case Input::ClickPostpone: return "click on Postpone";
    case Input::ClickIgnore: return "click on Ignore";
    case Input::Space: return "Space";
    case Input::Return: return "Return";
    case Input::Letters: return "letters";
    case Input::TabSpace: return "Tab, Space";
    case Input::TabReturn: return "Tab, Return";
    case Input::TabTabReturn: return "Tab, Tab, Return";
    }
    return "?";
}

// Checks both each button's own focus flag and FLTK's focus widget, so focus held by either
// counts.
bool a_button_has_the_keyboard(const CountdownWindow& w) {
    return w.postpone().state->focus || w.ignore().state->focus || Fl::focus() == w.postpone().widget ||
           Fl::focus() == w.ignore().widget;
}

constexpr Input every_input[] = {Input::ClickPostpone, Input::ClickIgnore, Input::Space,     Input::Return,
                                 Input::Letters,       Input::TabSpace,    Input::TabReturn, Input::TabTabReturn};

// Each of the eight inputs is tried at 0 ms and at 999 ms after the window comes on screen. Both
// times are inside the guard, so both buttons must be off, no answer recorded, and no button
// holding the keyboard.
TEST_F(ChromeCountdown, ForItsFirstSecondNoKeyOrClickDoesAnything) {
    using std::chrono::milliseconds;
    for (const Input input : every_input) {
        for (const milliseconds after : {milliseconds(0), milliseconds(999)}) {
            SCOPED_TRACE(std::string(name(input)) + " after " + std::to_string(after.count()) + " ms");
            // A fresh window per case, so one case's input cannot affect the next.
            CountdownWindow w = open(notice(now_s() + 60, true));
            on_screen(w);
            moment_ += after;
            w.set_connected(true);  // the loop turn before the input
            EXPECT_FALSE(w.postpone().state->enabled);
            EXPECT_FALSE(w.ignore().state->enabled);
            give(w, input);
            EXPECT_EQ(w.answer(), Answer::NoAnswer);
            EXPECT_FALSE(a_button_has_the_keyboard(w));
            // Puts the clock back, so every iteration starts from the same moment.
            moment_ -= after;
        }
    }
}

// Once on, the buttons wait for a choice: keys typed on without looking
// still reach no button, since none has the keyboard.
TEST_F(ChromeCountdown, AfterItNoButtonHasTheKeyboardUntilTabGivesItOne) {
    CountdownWindow w = open(notice(now_s() + 60, true));
    on_screen(w);
    moment_ += countdown::input_guard;
    w.set_connected(true);
    EXPECT_TRUE(w.postpone().state->enabled);
    EXPECT_TRUE(w.ignore().state->enabled);
    EXPECT_EQ(Fl::focus(), &w.focus_rest());
    // With the buttons on but the keyboard on the focus rest, Space, Return and letters all fall
    // on nothing. A button must first be chosen by Tab or by a click.
    for (const Input input : {Input::Space, Input::Return, Input::Letters}) {
        give(w, input);
        EXPECT_EQ(w.answer(), Answer::NoAnswer) << name(input);
    }
    EXPECT_FALSE(a_button_has_the_keyboard(w));
}

TEST_F(ChromeCountdown, AfterItAClickOrTabAndAKeyAnswers) {
    struct Case {
        Input input;
        bool can_defer;
        Answer answer;
    };
    // The first Tab lands on Postpone when it can be used. With can_defer false, the disabled
    // Postpone is skipped, so Tab and Tab-Tab both reach Ignore.
    const Case cases[] = {
        {Input::ClickPostpone, true, Answer::Defer}, {Input::ClickIgnore, true, Answer::Ignore},
        {Input::TabSpace, true, Answer::Defer},      {Input::TabReturn, true, Answer::Defer},
        {Input::TabTabReturn, true, Answer::Ignore}, {Input::TabSpace, false, Answer::Ignore},
        {Input::TabTabReturn, false, Answer::Ignore},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(name(k.input)) + (k.can_defer ? "" : ", no postponing"));
        CountdownWindow w = open(notice(now_s() + 60, k.can_defer));
        past_guard(w);
        give(w, k.input);
        EXPECT_EQ(w.answer(), k.answer);
    }
}

TEST_F(ChromeCountdown, APressInTheFirstSecondReleasedAfterItAnswersNothing) {
    CountdownWindow w = open(notice(now_s() + 60, true));
    on_screen(w);
    // This loop turn happens inside the guard, so the press below lands on a button that is still
    // off.
    w.set_connected(true);
    const Fl_Widget& p = *w.postpone().widget;
    gui::press(w.window(), p.x() + 5, p.y() + 5);
    // The guard ends while the pointer is still held down. A release after the guard must not
    // complete a press that began before it.
    past_guard(w);
    gui::release(w.window(), p.x() + 5, p.y() + 5);
    EXPECT_EQ(w.answer(), Answer::NoAnswer);
    // A full click after the guard records Defer, showing the button itself works.
    give(w, Input::ClickPostpone);
    EXPECT_EQ(w.answer(), Answer::Defer);
}

TEST_F(ChromeCountdown, TabGoesFromButtonToButtonOnly) {
    CountdownWindow w = open(notice(now_s() + 60, true));
    past_guard(w);
    // Tab moves only between the two buttons and wraps around. It never returns to the focus rest
    // or to a text box.
    const Fl_Widget* expected[] = {w.postpone().widget, w.ignore().widget, w.postpone().widget, w.ignore().widget};
    for (const Fl_Widget* focused : expected) {
        gui::key(w.window(), FL_Tab, "\t");
        EXPECT_EQ(Fl::focus(), focused);
    }
    EXPECT_EQ(w.answer(), Answer::NoAnswer);
}

// The window manager gives the keyboard back (another window closed, or
// Alt+Tab): it lands on no button, or on the one the user chose before.
TEST_F(ChromeCountdown, TheKeyboardGivenBackLandsOnTheButtonTheUserChoseOrNone) {
    CountdownWindow w = open(notice(now_s() + 60, true));
    past_guard(w);
    // Simulates the window manager giving the keyboard back. With no Tab recorded as the last key,
    // focus goes to the focus rest the first time.
    auto given_back = [&] {
        Fl::focus(nullptr);  // the keyboard went to another program
        Fl::e_keysym = 0;    // as FLTK has it when the window gets it back
        w.window().take_focus();
    };
    given_back();
    EXPECT_EQ(Fl::focus(), &w.focus_rest());
    give(w, Input::Space);
    EXPECT_EQ(w.answer(), Answer::NoAnswer);

    // After the user has chosen Postpone with Tab, the keyboard given back returns to Postpone,
    // and Space then answers Defer.
    gui::key(w.window(), FL_Tab, "\t");
    given_back();
    EXPECT_EQ(Fl::focus(), w.postpone().widget);
    give(w, Input::Space);
    EXPECT_EQ(w.answer(), Answer::Defer);
}

TEST_F(ChromeCountdown, RaiseTakesTheKeyboardOffTheButtonsAndGuardsAgain) {
    using std::chrono::milliseconds;
    CountdownWindow w = open(notice(now_s() + 60, true));
    past_guard(w);
    gui::key(w.window(), FL_Tab, "\t");
    ASSERT_EQ(Fl::focus(), w.postpone().widget);

    // raise() moves the keyboard back to the focus rest and turns both buttons off at once,
    // without waiting for a loop turn.
    w.raise();
    EXPECT_EQ(Fl::focus(), &w.focus_rest());
    EXPECT_FALSE(w.postpone().state->enabled) << "off at once";
    EXPECT_FALSE(w.ignore().state->enabled);
    // The second counts again from the raise. At 999 ms no input answers, and at 1000 ms the
    // buttons are on and a click records Ignore.
    moment_ += milliseconds(999);
    w.set_connected(true);
    for (const Input input : every_input) {
        give(w, input);
        EXPECT_EQ(w.answer(), Answer::NoAnswer) << name(input);
    }
    moment_ += milliseconds(1);
    w.set_connected(true);
    EXPECT_TRUE(w.postpone().state->enabled);
    give(w, Input::ClickIgnore);
    EXPECT_EQ(w.answer(), Answer::Ignore);
}

// The window manager maps the window a good while after show(): here the
// X server's events about it are handled five seconds later. Until then and
// for the first second after, no key or click does anything; then they do.
TEST_F(ChromeCountdown, TheFirstSecondCountsFromWhenTheWindowIsOnScreenNotFromShow) {
    using std::chrono::milliseconds;
    struct Case {
        Input input;
        Answer after;  // once the window has been on screen for a second
    };
    // The answer each input should give once the window has been on screen for a second. Space,
    // Return and letters still give nothing then, because no button holds the keyboard.
    const Case cases[] = {
        {Input::ClickPostpone, Answer::Defer}, {Input::ClickIgnore, Answer::Ignore},
        {Input::Space, Answer::NoAnswer},      {Input::Return, Answer::NoAnswer},
        {Input::Letters, Answer::NoAnswer},    {Input::TabSpace, Answer::Defer},
        {Input::TabReturn, Answer::Defer},     {Input::TabTabReturn, Answer::Ignore},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(name(k.input));
        CountdownWindow w = open(notice(now_s() + 60, true));
        // Directly after open, the window is shown but no X event about it has been handled, so
        // on_screen() is false.
        EXPECT_FALSE(w.on_screen()) << "no event about it handled yet";
        // Five seconds pass before the window is on screen; the buttons still stay off and every
        // input is dropped.
        moment_ += std::chrono::seconds(5);
        w.set_connected(true);
        EXPECT_FALSE(w.ignore().state->enabled) << "shown five seconds ago, not yet on screen";
        give(w, k.input);
        EXPECT_EQ(w.answer(), Answer::NoAnswer) << "before it is on screen";

        on_screen(w);
        // The steps add up: 0 ms, then 999 ms after arriving on screen, both inside the guard. The
        // 1 ms added after the loop reaches exactly one second.
        for (const milliseconds step : {milliseconds(0), milliseconds(999)}) {
            moment_ += step;
            w.set_connected(true);
            EXPECT_FALSE(w.postpone().state->enabled) << step.count() << " ms on screen";
            EXPECT_FALSE(w.ignore().state->enabled) << step.count() << " ms on screen";
            give(w, k.input);
            EXPECT_EQ(w.answer(), Answer::NoAnswer) << step.count() << " ms on screen";
            EXPECT_FALSE(a_button_has_the_keyboard(w));
        }
        moment_ += milliseconds(1);
        w.set_connected(true);
        EXPECT_TRUE(w.postpone().state->enabled);
        EXPECT_TRUE(w.ignore().state->enabled);
        give(w, k.input);
        EXPECT_EQ(w.answer(), k.after) << "a second on screen";
    }
}

// Off the screen the buttons are off; back on it, they stay off for its
// first second there again, counted from its return, not from the raise
// that asked for it. FLTK makes a new X window for a closed one; a window
// manager unmaps a window it iconifies or leaves on another desktop.
TEST_F(ChromeCountdown, BackOnTheScreenTheFirstSecondCountsFromItsReturn) {
    using std::chrono::milliseconds;
    // Closed means close() followed by raise(). Unmapped means the X window is unmapped directly;
    // it comes back either through raise() or through an XMapRaised that stands in for the window
    // manager.
    enum class Away { Closed, Unmapped };
    enum class Back { Raised, MappedByTheWindowManager };
    struct Case {
        const char* name;
        Away away;
        Back back;
    };
    const Case cases[] = {
        {"closed, then raised", Away::Closed, Back::Raised},
        {"unmapped, then raised", Away::Unmapped, Back::Raised},
        {"unmapped, then mapped by the window manager", Away::Unmapped, Back::MappedByTheWindowManager},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CountdownWindow w = open(notice(now_s() + 60, true));
        past_guard(w);
        ASSERT_TRUE(w.ignore().state->enabled);

        if (k.away == Away::Closed) {
            w.close();
        } else {
            // Unmaps the FLTK window's X window behind FLTK's back, then handles events until the
            // window knows it is off screen.
            XUnmapWindow(fl_display, fl_xid(&w.window()));
            XFlush(fl_display);
            ASSERT_TRUE(gui::pump_until([&] { return !w.on_screen(); }));
        }
        EXPECT_FALSE(w.on_screen());
        // A loop turn while off screen turns the buttons off, even though the guard had ended
        // earlier.
        w.set_connected(true);
        EXPECT_FALSE(w.ignore().state->enabled) << "off the screen";

        if (k.back == Back::Raised) {
            w.raise();
        } else {
            // Raised as it comes back, above whatever another test has put there.
            XMapRaised(fl_display, fl_xid(&w.window()));
            XFlush(fl_display);
        }
        // Five seconds pass before the mapping events are handled. The guard must count from the
        // return to the screen, not from the request to return.
        moment_ += std::chrono::seconds(5);
        w.set_connected(true);
        EXPECT_FALSE(w.ignore().state->enabled) << "not yet back on screen";
        give(w, Input::ClickIgnore);
        EXPECT_EQ(w.answer(), Answer::NoAnswer);

        on_screen(w);
        moment_ += milliseconds(999);
        w.set_connected(true);
        EXPECT_FALSE(w.ignore().state->enabled) << "999 ms back on screen";
        give(w, Input::ClickIgnore);
        EXPECT_EQ(w.answer(), Answer::NoAnswer);
        moment_ += milliseconds(1);
        w.set_connected(true);
        EXPECT_TRUE(w.ignore().state->enabled);
        give(w, Input::ClickIgnore);
        EXPECT_EQ(w.answer(), Answer::Ignore);
    }
}

// Counts Expose events as they pass through FLTK's system handler. Returning 0 lets FLTK go on and
// handle each event as usual.
int exposes_handled = 0;
int count_exposes(void* event, void*) {
    if (static_cast<const XEvent*>(event)->type == Expose) ++exposes_handled;
    return 0;
}

// A window that covered part of the countdown goes away: the X server
// exposes that part, yet the countdown was on screen all along.
TEST_F(ChromeCountdown, AnExposeOnScreenIsNoNewAppearance) {
    CountdownWindow w = open(notice(now_s() + 60, true));
    past_guard(w);
    Fl::add_system_handler(count_exposes, nullptr);
    const int before = exposes_handled;
    // Builds an Expose for a strip 40 pixels high across the full width, as if a covering window
    // had moved away. It is sent to the countdown's own X window.
    XEvent e{};
    e.xexpose.type = Expose;
    e.xexpose.window = fl_xid(&w.window());
    e.xexpose.width = w.window().w();
    e.xexpose.height = 40;
    XSendEvent(fl_display, e.xexpose.window, False, ExposureMask, &e);
    XFlush(fl_display);
    // Waits until FLTK has handled the Expose, then removes the handler so later tests do not
    // count their events.
    EXPECT_TRUE(gui::pump_until([&] { return exposes_handled > before; }));
    Fl::remove_system_handler(count_exposes);
    // After the Expose, the window is still on screen and the buttons stay on, so an exposed area
    // does not restart the guard.
    w.set_connected(true);
    EXPECT_TRUE(w.on_screen());
    EXPECT_TRUE(w.ignore().state->enabled);
    give(w, Input::ClickIgnore);
    EXPECT_EQ(w.answer(), Answer::Ignore);
}

TEST_F(ChromeCountdown, OfflineTheGuardEndsWithTheButtonsStillOff) {
    CountdownWindow w = open(notice(now_s() + 60, true));
    // The guard ends while offline, so the buttons stay off. Connecting then turns both on at
    // once, with no new one-second wait.
    past_guard(w, false);
    EXPECT_FALSE(w.postpone().state->enabled);
    EXPECT_FALSE(w.ignore().state->enabled);
    w.set_connected(true);
    EXPECT_TRUE(w.postpone().state->enabled);
    EXPECT_TRUE(w.ignore().state->enabled);
}

// ---- the lead: the agent's name for the UPS has no bound

std::string repeated(std::string_view piece, std::size_t length) {
    // Repeats the piece until it is long enough, then cuts to the exact length. The length counts
    // bytes, not characters.
    std::string s;
    while (s.size() < length) s += piece;
    s.resize(length);
    return s;
}

TEST_F(ChromeCountdown, ALongUpsNameIsShortenedSoTheLeadTakesThreeLinesAtMost) {
    // The limit is three lines of the 14-point regular font within the 420-pixel content width.
    const int lh = text::line_height(fonts_.regular, 14);
    struct Case {
        std::string name;
        std::string label;
        bool whole;
    };
    // The first two labels must fit whole. The last three are thousands of bytes long: one with
    // spaces, one with no space to break at, and one made of multi-byte characters.
    const Case cases[] = {
        {"a normal name", "Back-UPS 700", true},
        {"a long name that wraps", "Morvex Smart-UPS Online Rack Tower 3000 VA with Network Management Card", true},
        {"4 000 characters in words", repeated("Morvex Smart-UPS Online ", 4000), false},
        {"3 000 characters without a space", repeated("Smart-UPS_", 3000), false},
        {"several bytes a character", repeated("\u00c5ngstr\u00f6m-\u20ac", 3000), false},
    };
    for (const ShutdownCause cause : {ShutdownCause::LowBattery, ShutdownCause::TimeCap}) {
        // Formats the lead with "{}" as the label to find the sentence text before and after the
        // name. A shortened lead must keep both parts whole.
        const std::string whole_form = countdown::lead_text(cause, "{}");
        const std::string before = whole_form.substr(0, whole_form.find("{}"));
        const std::string after = whole_form.substr(whole_form.find("{}") + 2);
        for (const Case& k : cases) {
            SCOPED_TRACE(k.name);
            const std::string lead = countdown::fitted_lead(cause, k.label, fonts_.regular);
            // Checks both the wrapped height and the widest line, so an unbroken run of characters
            // cannot overflow the width either.
            EXPECT_LE(text::measure(fonts_.regular, 14, lead, 420), 3 * lh);
            EXPECT_LE(text::measure_width(fonts_.regular, 14, lead, 420), 420);
            if (k.whole) {
                EXPECT_EQ(lead, countdown::lead_text(cause, k.label));
                continue;
            }
            // The sentence whole around the start of the name and "…".
            ASSERT_TRUE(lead.starts_with(before)) << lead;
            ASSERT_TRUE(lead.ends_with("\u2026" + after)) << lead;
            // The kept start of the name lies between the sentence's opening text and the
            // ellipsis. The 3 is the ellipsis's length in UTF-8 bytes.
            const std::string start = lead.substr(before.size(), lead.size() - before.size() - after.size() - 3);
            // More than 20 bytes of the name must remain, and they must be the label's own opening
            // bytes.
            EXPECT_GT(start.size(), 20u) << lead;
            EXPECT_TRUE(k.label.starts_with(start)) << lead;
        }
    }
}

TEST_F(ChromeCountdown, WithALongNameTheWindowKeepsItsSizeAndFitsTheScreen) {
    // A realistic long label that wraps, used as the yardstick for a normal window's height.
    CountdownWindow normal = open(notice(now_s() + 60, true), std::nullopt,
                                  "Morvex Smart-UPS Online Rack Tower 3000 VA, second floor, room 2.14, rack 7");
    for (const std::string& label : {repeated("Morvex Smart-UPS Online ", 4000), repeated("Smart-UPS_", 3000)}) {
        CountdownWindow w = open(notice(now_s() + 60, true), std::nullopt, label);
        const int lh = text::line_height(fonts_.regular, 14);
        // Child 4 is the lead, whose box is sized from the shortened lead.
        EXPECT_LE(w.window().child(4)->h(), 3 * lh) << "the lead";
        EXPECT_LE(w.base_height(), normal.base_height() + lh) << "at most a line more than a normal name";
        // Offline too, the window at its place ends on a 900-pixel screen.
        EXPECT_LE(w.window().y() + w.offline_height(), 900);
        // The buttons must start below the lead's box, so a long name cannot overlap them.
        EXPECT_GT(w.postpone().widget->y(), w.window().child(4)->y() + w.window().child(4)->h());
    }
}

}  // namespace
