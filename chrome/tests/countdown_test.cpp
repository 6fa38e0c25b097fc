// The automatic-shutdown countdown window: its texts, its measured layout,
// the countdown line, the offline note and the answer cell.

#include "countdown.hpp"
#include "gui.hpp"
#include "text.hpp"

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

std::int64_t now_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Rect rect_of(const Fl_Widget& w) { return Rect{w.x(), w.y(), w.w(), w.h()}; }

// ---- texts and layout, no display

TEST(CountdownText, SecondsInWords) {
    EXPECT_EQ(countdown::countdown_text(0), "Shutting down\u2026");
    EXPECT_EQ(countdown::countdown_text(0), "Shutting down\xE2\x80\xA6");
    EXPECT_EQ(countdown::countdown_text(1), "This computer will shut down in 1 second.");
    EXPECT_EQ(countdown::countdown_text(2), "This computer will shut down in 2 seconds.");
    EXPECT_EQ(countdown::countdown_text(90), "This computer will shut down in 90 seconds.");
    EXPECT_EQ(countdown::countdown_text(4294967295u), "This computer will shut down in 4294967295 seconds.");
}

TEST(CountdownText, LeadsNameTheUpsInTypographicQuotes) {
    EXPECT_EQ(countdown::lead_text(ShutdownCause::LowBattery, "Back-UPS 700"),
              "The power is out and the battery in UPS \xE2\x80\x9C"
              "Back-UPS 700\xE2\x80\x9D is nearly empty.");
    EXPECT_EQ(countdown::lead_text(ShutdownCause::TimeCap, "Back-UPS 700"),
              "UPS \xE2\x80\x9C"
              "Back-UPS 700\xE2\x80\x9D has been on battery for too long.");
    // Any cause but LowBattery takes the second lead.
    EXPECT_EQ(countdown::lead_text(static_cast<ShutdownCause>(9), "X"), "UPS \u201cX\u201d has been on battery for too long.");
}

TEST(CountdownText, FixedTexts) {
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
    const countdown::Heights h{17, 34, 16, 28, 42, 70, 15};
    const countdown::Layout l = countdown::layout(h, 33, 60, 40);
    // B = 15 + 18 = 33; 33 + 17 + 34 + 16 + 28 + 42 + 71.
    EXPECT_EQ(l.content_height, 241);
    EXPECT_EQ(l.heading, (Rect{18, 51, 420, 17}));
    EXPECT_EQ(l.lead, (Rect{18, 77, 420, 34}));
    EXPECT_EQ(l.line, (Rect{18, 115, 420, 16}));
    EXPECT_EQ(l.note1, (Rect{18, 140, 420, 28}));
    EXPECT_EQ(l.note2, (Rect{18, 172, 420, 42}));
    EXPECT_EQ(l.postpone, (Rect{18, 223, 96, 33}));
    EXPECT_EQ(l.ignore, (Rect{123, 223, 76, 33}));
    EXPECT_EQ(l.offline, (Rect{18, 265, 420, 70}));
    // The buttons end 18 above the bottom of the base window (33 + 241).
    EXPECT_EQ(l.postpone.y + l.postpone.h + 18, 33 + l.content_height);
    // The note ends 18 above the bottom of the taller window (+ H6 + 9).
    EXPECT_EQ(l.offline.y + l.offline.h + 18, 33 + l.content_height + 70 + 9);
}

// ---- the window, on the shared display (no pixels read, no pointer moved)

ShutdownNotice notice(std::int64_t deadline, bool can_defer, ShutdownCause cause = ShutdownCause::TimeCap) {
    return ShutdownNotice{7, ShutdownPhase::Counting, cause, "ups-1", deadline, can_defer};
}

class ChromeCountdown : public ::testing::Test {
protected:
    void SetUp() override {
        GUI_TEST_PRELUDE();
        gui::reset();
        fonts_ = gui::open_display();
    }
    void TearDown() override { gui::reset(); }

    CountdownWindow open(const ShutdownNotice& n, std::optional<ServiceStatus> status = std::nullopt) {
        return Countdown::open(Countdown{n, "Back-UPS 700", std::move(status), fonts_.regular, fonts_.bold});
    }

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
};

TEST_F(ChromeCountdown, OpensMeasuredAndPlacedWithTheTexts) {
    const std::int64_t deadline = now_s() + 100;
    CountdownWindow w = open(notice(deadline, true, ShutdownCause::LowBattery));
    const countdown::Heights h = measured(ShutdownCause::LowBattery);
    const Chrome& c = w.chrome();
    const countdown::Layout l = countdown::layout(h, c.bar_height, text::width(fonts_.regular, 13, "Postpone"),
                                                  text::width(fonts_.regular, 13, "Ignore"));
    const Fl_Window& win = w.window();
    EXPECT_TRUE(c.is_open());
    EXPECT_EQ(win.w(), 456);
    EXPECT_EQ(win.h(), c.bar_height + l.content_height);
    EXPECT_EQ(w.base_height(), win.h());
    EXPECT_EQ(w.offline_height(), win.h() + h.offline + 9);
    EXPECT_STREQ(win.label(), "UPS");
    EXPECT_EQ(c.brand->title, "UPS");

    // Outline, bar (no close button), then the content in order.
    ASSERT_EQ(win.children(), 10);
    EXPECT_EQ(win.child(0), c.outline);
    EXPECT_EQ(win.child(1), c.bar);
    struct Label {
        int index;
        Rect r;
        std::string text;
        int font;
        int size;
        Color color;
    };
    const Label labels[] = {
        {2, l.heading, "Automatic shutdown", fonts_.regular, 15, SET_A.TEXT},
        {3, l.lead, countdown::lead_text(ShutdownCause::LowBattery, "Back-UPS 700"), fonts_.regular, 14,
         SET_A.TEXT_SECONDARY},
        {4, l.line, "", fonts_.bold, 14, SET_A.DANGER},
        {5, l.note1, std::string(countdown::note1_text), fonts_.regular, 12, SET_A.TEXT_MUTED},
        {6, l.note2, std::string(countdown::note2_text), fonts_.regular, 12, SET_A.TEXT_MUTED},
        {9, l.offline, "", fonts_.regular, 12, SET_A.WARNING},
    };
    for (const Label& e : labels) {
        const Fl_Widget* box = win.child(e.index);
        SCOPED_TRACE(e.index);
        EXPECT_EQ(rect_of(*box), e.r);
        if (e.index != 4) {
            EXPECT_EQ(std::string(box->label() ? box->label() : ""), e.text);
        }
        EXPECT_EQ(box->labelfont(), e.font);
        EXPECT_EQ(box->labelsize(), e.size);
        EXPECT_EQ(box->labelcolor(), e.color);
        EXPECT_EQ(box->align(), FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
        EXPECT_EQ(box->box(), FL_NO_BOX);
    }
    EXPECT_EQ(win.child(4), &w.countdown_line());
    EXPECT_EQ(win.child(9), &w.offline_note());
    const std::string line = w.countdown_line().label();
    EXPECT_TRUE(line == "This computer will shut down in 100 seconds." ||
                line == "This computer will shut down in 99 seconds.")
        << line;
    EXPECT_EQ(win.child(7), w.postpone().widget);
    EXPECT_EQ(win.child(8), w.ignore().widget);
    EXPECT_EQ(rect_of(*w.postpone().widget), l.postpone);
    EXPECT_EQ(rect_of(*w.ignore().widget), l.ignore);
    EXPECT_TRUE(w.postpone().state->enabled);
    EXPECT_TRUE(w.ignore().state->enabled);
    EXPECT_EQ(w.answer(), Answer::NoAnswer);
    EXPECT_EQ(w.shown_seconds(), std::nullopt);
    EXPECT_TRUE(w.can_defer());
}

TEST_F(ChromeCountdown, TitleFollowsTheBranding) {
    ServiceStatus s;
    s.branding.product_name = "Rack Power";
    CountdownWindow w = open(notice(now_s() + 30, true), s);
    EXPECT_STREQ(w.window().label(), "Rack Power");
    EXPECT_EQ(w.chrome().brand->title, "Rack Power");
    EXPECT_EQ(std::string(w.window().child(3)->label()), "UPS \u201c" "Back-UPS 700\u201d has been on battery for too long.");
}

TEST_F(ChromeCountdown, WithoutPostponingPostponeIsDisabledAndAllElseTheSame) {
    const std::int64_t deadline = now_s() + 60;
    CountdownWindow a = open(notice(deadline, true));
    CountdownWindow b = open(notice(deadline, false));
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
    const std::int64_t deadline = now_s() + 60;
    {
        CountdownWindow w = open(notice(deadline, true));
        const Fl_Widget& p = *w.postpone().widget;
        gui::click(w.window(), p.x() + p.w() / 2, p.y() + p.h() / 2);
        EXPECT_EQ(w.answer(), Answer::Defer);
    }
    {
        CountdownWindow w = open(notice(deadline, true));
        const Fl_Widget& i = *w.ignore().widget;
        gui::click(w.window(), i.x() + i.w() / 2, i.y() + i.h() / 2);
        EXPECT_EQ(w.answer(), Answer::Ignore);
    }
    {
        // A disabled Postpone does not activate.
        CountdownWindow w = open(notice(deadline, false));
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
        w.ignore().widget->take_focus();
        gui::key(w.window(), FL_Enter, "\r");
        EXPECT_EQ(w.answer(), Answer::Ignore);
    }
}

TEST_F(ChromeCountdown, TickChangesTheLineOnlyWhenTheSecondsDo) {
    const std::int64_t d = 1'000'000;
    CountdownWindow w = open(notice(d, true));
    w.tick(d - 2);
    EXPECT_EQ(w.shown_seconds(), 2u);
    EXPECT_STREQ(w.countdown_line().label(), "This computer will shut down in 2 seconds.");
    const char* stored = w.countdown_line().label();
    w.tick(d - 2);
    EXPECT_EQ(w.countdown_line().label(), stored) << "an unchanged second leaves the label alone";
    w.tick(d - 1);
    EXPECT_STREQ(w.countdown_line().label(), "This computer will shut down in 1 second.");
    w.tick(d);
    EXPECT_STREQ(w.countdown_line().label(), "Shutting down\u2026");
    w.tick(d + 50);
    EXPECT_EQ(w.shown_seconds(), 0u);
    EXPECT_STREQ(w.countdown_line().label(), "Shutting down\u2026");
    w.tick(d - 5'000'000'000);
    EXPECT_EQ(w.shown_seconds(), 4294967295u);
}

TEST_F(ChromeCountdown, OfflineShowsTheNoteDisablesBothAndGrows) {
    CountdownWindow w = open(notice(now_s() + 60, true));
    const int base = w.base_height();
    const int width = w.window().w();
    const Chrome& c = w.chrome();

    w.set_connected(false);
    EXPECT_STREQ(w.offline_note().label(), std::string(countdown::offline_text).c_str());
    EXPECT_FALSE(w.postpone().state->enabled);
    EXPECT_FALSE(w.ignore().state->enabled);
    EXPECT_EQ(w.window().h(), w.offline_height());
    EXPECT_EQ(w.offline_height(), base + w.offline_note().h() + 9);
    EXPECT_EQ(w.window().w(), width);
    EXPECT_EQ(rect_of(*c.outline), (Rect{0, 0, width, w.offline_height()}));
    // The content stays where it was.
    EXPECT_EQ(w.offline_note().y() + w.offline_note().h() + 18, w.offline_height());

    // A disabled button does not activate.
    const Fl_Widget& i = *w.ignore().widget;
    gui::click(w.window(), i.x() + i.w() / 2, i.y() + i.h() / 2);
    EXPECT_EQ(w.answer(), Answer::NoAnswer);

    w.set_connected(true);
    EXPECT_STREQ(w.offline_note().label() ? w.offline_note().label() : "", "");
    EXPECT_TRUE(w.postpone().state->enabled);
    EXPECT_TRUE(w.ignore().state->enabled);
    EXPECT_EQ(w.window().h(), base);
    EXPECT_EQ(rect_of(*c.outline), (Rect{0, 0, width, base}));
}

TEST_F(ChromeCountdown, ConnectedKeepsPostponeOffWhenItCannotDefer) {
    CountdownWindow w = open(notice(now_s() + 60, false));
    w.set_connected(false);
    w.set_connected(true);
    EXPECT_FALSE(w.postpone().state->enabled);
    EXPECT_TRUE(w.ignore().state->enabled);
    EXPECT_EQ(w.window().h(), w.base_height());
}

TEST_F(ChromeCountdown, SetConnectedAppliesFirstThenOnlyOnAChange) {
    CountdownWindow w = open(notice(now_s() + 60, true));
    // Nothing to change, yet the first call applies: it enables Ignore again.
    w.ignore().state->enabled = false;
    w.set_connected(true);
    EXPECT_TRUE(w.ignore().state->enabled);
    // The same state again does not touch the buttons.
    w.ignore().state->enabled = false;
    w.set_connected(true);
    EXPECT_FALSE(w.ignore().state->enabled);
    w.set_connected(false);
    w.set_connected(true);
    EXPECT_TRUE(w.ignore().state->enabled);
}

TEST_F(ChromeCountdown, CloseHidesAndRaiseShowsAgain) {
    CountdownWindow w = open(notice(now_s() + 60, true));
    EXPECT_TRUE(w.window().shown());
    w.close();
    EXPECT_FALSE(w.chrome().is_open());
    w.raise();
    EXPECT_TRUE(w.chrome().is_open());
}

TEST_F(ChromeCountdown, KeepAboveNeedsAShownWindow) {
    Fl_Double_Window hidden(10, 10, 50, 50);
    hidden.end();
    EXPECT_FALSE(countdown::keep_above(hidden));
}

TEST_F(ChromeCountdown, MovesAsAValue) {
    CountdownWindow a = open(notice(1'000, true));
    Fl_Window* win = &a.window();
    CountdownWindow b = std::move(a);
    EXPECT_EQ(&b.window(), win);
    b.tick(998);
    EXPECT_STREQ(b.countdown_line().label(), "This computer will shut down in 2 seconds.");
    const Fl_Widget& i = *b.ignore().widget;
    gui::click(b.window(), i.x() + i.w() / 2, i.y() + i.h() / 2);
    EXPECT_EQ(b.answer(), Answer::Ignore);
}

}  // namespace
