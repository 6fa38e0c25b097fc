// Tab strips and scroll bars driven through FLTK's own event dispatch.

#include "chrome/scrollbar.hpp"
#include "chrome/tabs.hpp"
#include "chrome/tests/gui.hpp"
#include "chrome/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace vantorel_chrome;

// ---- Tabs

class ChromeTabs : public gui::WindowTest {
protected:
    // The strip is built between begin() and show(), so it becomes a child of the test window, and
    // the change callback records each reported index in seen. When the base fixture has skipped
    // the test, nothing is built.
    void SetUp() override {
        gui::WindowTest::SetUp();
        if (IsSkipped()) return;
        begin();
        t = tabs::tabs(Rect{10, 10, 380, tabs::height(0, 14)}, labels, 0, 1, 0, std::nullopt);
        t.on_change([this](std::uint32_t index) { seen.push_back(index); });
        show();
        // The widths use the same font and size, 0 and 14, as the strip's height, so spans locates
        // each tab as the strip lays it out.
        const std::vector<std::int32_t> widths{text::width(0, 14, labels[0]), text::width(0, 14, labels[1])};
        spans = tabs::spans(widths);
    }
    // Sends a key straight to the strip: FLTK's dispatch would offer an
    // unused arrow to its own focus navigation.
    int arrow(int keysym) {
        // The strip's handler reads the key from FLTK's current event state, so it is set before
        // the event is sent.
        Fl::e_keysym = keysym;
        return t.widget->handle(FL_KEYDOWN);
    }
    const std::vector<std::string> labels{"Status", "Configuration"};
    Tabs t;
    std::vector<tabs::Span> spans;
    std::vector<std::uint32_t> seen;
};

TEST_F(ChromeTabs, ReleaseOnAnotherTabSelectsItAndTakesFocus) {
    const int y = 20;
    // The strip starts at x 10, so boundary is the first pixel of the second tab and boundary - 1
    // is the last pixel of the first.
    const int boundary = 10 + spans[1].offset;
    // Clicking the tab that is already selected still takes focus but reports no change.
    EXPECT_EQ(gui::click(*win, boundary - 1, y), 1);
    EXPECT_TRUE(seen.empty()) << "the tab already selected";
    EXPECT_EQ(Fl::focus(), t.widget);
    Fl::focus(nullptr);
    // Focus was cleared first, so this checks that a click which changes the selection also takes
    // focus.
    EXPECT_EQ(gui::click(*win, boundary, y), 1);
    EXPECT_EQ(*t.selected, 1u);
    EXPECT_EQ(Fl::focus(), t.widget);
    gui::click(*win, 12, y);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 0}));
}

TEST_F(ChromeTabs, ReleaseBesideTheTabsOnlyTakesFocus) {
    struct Row {
        int x, y;
    };
    const int h = t.widget->h();
    // Below the strip (the pointer left it while pressed), and right of the
    // last tab.
    for (const Row& r : {Row{10 + spans[1].offset + 5, 10 + h}, Row{10 + spans[1].offset + spans[1].width, 20}}) {
        Fl::focus(nullptr);
        // Each press lands inside the second tab, yet neither release selects it, because the
        // selection follows where the button is released.
        ASSERT_EQ(gui::press(*win, 10 + spans[1].offset + 5, 20), 1);
        EXPECT_EQ(gui::release(*win, r.x, r.y), 1);
        EXPECT_EQ(Fl::focus(), t.widget);
    }
    EXPECT_EQ(*t.selected, 0u);
    EXPECT_TRUE(seen.empty());
}

TEST_F(ChromeTabs, ArrowKeysMoveWithinTheTabs) {
    struct Step {
        int key;
        int used;
        std::uint32_t selected;
    };
    // Each step is a key, whether the strip reports it as used, and the selection after it. Left
    // on the first tab and Right on the last are refused, and so is Up, leaving those keys to
    // FLTK.
    const Step steps[] = {
        {FL_Left, 0, 0},  // on the first
        {FL_Right, 1, 1}, {FL_Right, 0, 1},  // on the last
        {FL_Up, 0, 1},    {FL_Left, 1, 0},
    };
    t.widget->take_focus();
    for (const Step& s : steps) {
        EXPECT_EQ(arrow(s.key), s.used) << s.key;
        EXPECT_EQ(*t.selected, s.selected) << s.key;
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 0}));
    // Through FLTK's dispatch too.
    gui::key(*win, FL_Right, "");
    EXPECT_EQ(seen.back(), 1u);
}

TEST_F(ChromeTabs, PushAndFocusAreUsedWithoutALook) {
    // A press is accepted and focus is granted, but gaining focus marks nothing for redraw. A drag
    // is declined.
    EXPECT_EQ(t.widget->handle(FL_PUSH), 1);
    settle_damage();
    EXPECT_EQ(t.widget->take_focus(), 1);
    EXPECT_EQ(t.widget->damage(), 0) << "no focus look";
    EXPECT_EQ(t.widget->handle(FL_DRAG), 0);
    EXPECT_EQ(tabs::height(0, 14), text::line_height(0, 14) + 18);
}

// ---- ScrollBar

class ChromeScrollBar : public gui::WindowTest {
protected:
    static constexpr int X = 300;
    static constexpr int Y = 20;

    // The track is set after show(), and damage is then settled, so each test starts with no
    // pending redraw.
    void make(int height, Track track) {
        begin();
        bar = scrollbar::scrollbar(Rect{X, Y, 12, height}, 1);
        bar.on_scroll([this](std::int32_t offset) { seen.push_back(offset); });
        show();
        bar.set_track(track);
        settle_damage();
    }
    ScrollBar bar;
    std::vector<std::int32_t> seen;
};

TEST_F(ChromeScrollBar, SetTrackClampsAndRedrawsOnlyOnAChange) {
    make(400, Track{});
    struct Step {
        Track in;
        std::int32_t offset;
        bool redraws;
    };
    // Each step is an input track, the stored offset and whether the bar redraws. With content
    // 1000 against 400 the largest offset is 600, so 900 clamps to 600 and redraws, while 600 and
    // 700 leave it at 600 and do not. Content 300 is shorter than 400, so offset 50 becomes 0, and
    // the first such step still redraws.
    const Step steps[] = {
        {{1000, 400, 900}, 600, true},  {{1000, 400, 600}, 600, false}, {{1000, 400, 700}, 600, false},
        {{1000, 400, -5}, 0, true},     {{300, 400, 50}, 0, true},      {{300, 400, 50}, 0, false},
    };
    for (const Step& s : steps) {
        settle_damage();
        bar.set_track(s.in);
        EXPECT_EQ(bar.track->offset, s.offset) << s.in.offset;
        EXPECT_EQ(*bar.mirror, s.offset);
        EXPECT_EQ(bar.widget->damage() != 0, s.redraws) << s.in.content << "/" << s.in.offset;
    }
    EXPECT_TRUE(seen.empty()) << "set_track runs no callback";
}

TEST_F(ChromeScrollBar, PageClicksBesideTheThumb) {
    // A click below the thumb moves the offset to 376. With 240 pixels of travel for 600 of
    // offset, the thumb top then sits at 376 * 240 / 600 = 150.4, which is pixel 150.
    make(400, Track{1000, 400, 0});  // thumb 160 high
    EXPECT_EQ(gui::click(*win, X + 6, Y + 300), 1);
    EXPECT_EQ(bar.track->offset, 376);
    gui::click(*win, X + 6, Y + 10);  // above the thumb, now at 150
    EXPECT_EQ(bar.track->offset, 0);
    gui::click(*win, X + 6, Y + 10);  // on the thumb: a grab, no move
    EXPECT_EQ(seen, (std::vector<std::int32_t>{376, 0}));

    // With the middle field at 10, a click below the thumb moves the offset by only 1.
    bar.set_track(Track{1000, 10, 0});
    gui::click(*win, X + 6, Y + 300);
    EXPECT_EQ(bar.track->offset, 1);
    EXPECT_EQ(*bar.mirror, 1);
}

TEST_F(ChromeScrollBar, DraggingTheThumb) {
    make(400, Track{1000, 400, 0});
    // grab holds the distance from the thumb's top to the pointer, 10 here.
    ASSERT_EQ(gui::press(*win, X + 6, Y + 10), 1);
    EXPECT_EQ(*bar.grab, 10);
    // At Y + 130 the thumb top is at 130 - 10 = 120 pixels, and 120 of 240 travel maps to 300 of
    // 600.
    EXPECT_EQ(gui::drag(*win, X + 6, Y + 130), 1);
    EXPECT_EQ(bar.track->offset, 300);
    // Drags beyond either end clamp to 600 or 0. A drag that keeps the offset at 0 still reports
    // it, which gives the second 0 in seen.
    gui::drag(*win, X + 6, Y + 900);  // past the bottom, off the bar
    EXPECT_EQ(bar.track->offset, 600);
    gui::drag(*win, X + 6, Y - 50);
    EXPECT_EQ(bar.track->offset, 0);
    gui::drag(*win, X + 6, Y - 60);
    EXPECT_EQ(gui::release(*win, X + 6, Y - 60), 1);
    EXPECT_FALSE(bar.grab->has_value());
    EXPECT_EQ(seen, (std::vector<std::int32_t>{300, 600, 0, 0}));
    gui::drag(*win, X + 6, Y + 200);
    EXPECT_EQ(seen.size(), 4u) << "no grab, no drag";
}

TEST_F(ChromeScrollBar, DragOnABarWithoutTravelGoesToTheTop) {
    // With no travel, any drag maps to offset 0 and reports it.
    make(20, Track{1000, 100, 500});  // shorter than the 28-pixel thumb
    gui::press(*win, X + 6, Y + 5);
    gui::drag(*win, X + 6, Y + 15);
    EXPECT_EQ(bar.track->offset, 0);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{0}));
}

TEST_F(ChromeScrollBar, WheelSteps) {
    // The test expects a step of 100 here. After the track changes, the step becomes 24, so two
    // steps down and one up end at 24.
    make(400, Track{2000, 600, 0});
    EXPECT_EQ(gui::wheel(*win, X + 6, Y + 100, 1), 1);
    EXPECT_EQ(bar.track->offset, 100);
    bar.set_track(Track{2000, 90, 0});
    gui::wheel(*win, X + 6, Y + 100, 1);
    gui::wheel(*win, X + 6, Y + 100, 1);
    gui::wheel(*win, X + 6, Y + 100, -1);
    EXPECT_EQ(bar.track->offset, 24);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{100, 24, 48, 24}));
}

// Even when the offset cannot move, the wheel is accepted and reported.
TEST_F(ChromeScrollBar, WheelUpAtTheTopStillCallsBackAndRedrawsNothing) {
    make(400, Track{1000, 400, 0});
    EXPECT_EQ(gui::wheel(*win, X + 6, Y + 100, -1), 1);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{0}));
    EXPECT_EQ(bar.track->offset, 0);
    EXPECT_EQ(bar.widget->damage(), 0);
    EXPECT_EQ(win->damage(), 0);
}

TEST_F(ChromeScrollBar, HoverAndGrabRedraw) {
    make(400, Track{1000, 400, 0});
    // Moving onto or off the bar flips hover and marks it for redraw, and both press and release
    // mark it as well.
    gui::move(*win, X + 6, Y + 200);
    EXPECT_TRUE(*bar.hover);
    EXPECT_NE(bar.widget->damage(), 0);
    settle_damage();
    gui::move(*win, 100, 100);
    EXPECT_FALSE(*bar.hover);
    EXPECT_NE(bar.widget->damage(), 0);
    settle_damage();
    gui::press(*win, X + 6, Y + 10);
    EXPECT_NE(bar.widget->damage(), 0);
    settle_damage();
    gui::release(*win, X + 6, Y + 10);
    EXPECT_NE(bar.widget->damage(), 0);
}

TEST_F(ChromeScrollBar, InertBarIgnoresPressesButReportsTheWheel) {
    // Content 300 fits in 400, so the bar cannot move. A click is accepted without starting a
    // grab, while the wheel still reports offset 0, and focus and keys are declined.
    make(400, Track{300, 400, 0});
    EXPECT_EQ(gui::click(*win, X + 6, Y + 100), 1);
    EXPECT_FALSE(bar.grab->has_value());
    EXPECT_TRUE(seen.empty());
    gui::wheel(*win, X + 6, Y + 100, 1);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{0}));
    EXPECT_EQ(bar.widget->handle(FL_FOCUS), 0);
    EXPECT_EQ(bar.widget->handle(FL_KEYDOWN), 0);
}

TEST_F(ChromeScrollBar, ACallbackThatScrollsAgainIsNotReentered) {
    make(400, Track{1000, 400, 0});
    // The wheel event sent from inside the callback moves the offset again, to 132, but does not
    // call the callback a second time. After it the slot is free again, so the next wheel, back
    // down to 66, is reported.
    bar.on_scroll([this](std::int32_t offset) {
        seen.push_back(offset);
        gui::wheel(*win, X + 6, Y + 100, 1);  // the owner scrolling from inside
    });
    gui::wheel(*win, X + 6, Y + 100, 1);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{66}));
    EXPECT_EQ(bar.track->offset, 132) << "the inner scroll is stored";
    EXPECT_EQ(*bar.mirror, 132);
    EXPECT_FALSE(bar.slot->in_use);
    gui::wheel(*win, X + 6, Y + 100, -1);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{66, 66}));
}

TEST_F(ChromeScrollBar, OnScrollFromInsideTheCallbackTakesEffectAfterIt) {
    make(400, Track{1000, 400, 0});
    std::vector<std::int32_t> later;
    // Replacing the callback from inside it does not change the call in progress. The new callback
    // receives the next scroll, 132.
    bar.on_scroll([&](std::int32_t offset) {
        seen.push_back(offset);
        bar.on_scroll([&](std::int32_t o) { later.push_back(o); });
    });
    gui::wheel(*win, X + 6, Y + 100, 1);
    gui::wheel(*win, X + 6, Y + 100, 1);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{66}));
    EXPECT_EQ(later, (std::vector<std::int32_t>{132}));
}

TEST_F(ChromeScrollBar, CallbackMayDeleteTheBar) {
    make(400, Track{1000, 400, 0});
    // Deleting the widget inside the callback must not touch the bar afterwards. The window is
    // left with no children.
    bar.on_scroll([this](std::int32_t offset) {
        seen.push_back(offset);
        delete bar.widget;
        bar.widget = nullptr;
    });
    gui::click(*win, X + 6, Y + 300);
    EXPECT_EQ(seen, (std::vector<std::int32_t>{376}));
    EXPECT_EQ(win->children(), 0);
}

}  // namespace
