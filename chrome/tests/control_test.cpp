// Buttons and toggles driven through FLTK's own event dispatch.

#include "chrome/button.hpp"
#include "chrome/event_loop.hpp"
#include "chrome/tests/gui.hpp"
#include "chrome/text.hpp"
#include "chrome/toggle.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace vantorel_chrome;

// FLTK key codes for Return and keypad Enter, written as numbers so the tests send exactly the
// codes a keyboard would.
constexpr int RETURN = 0xff0d;
constexpr int KP_ENTER = 0xff8d;

// A shown 400 x 300 window for the controls under test.
using ChromeControl = gui::WindowTest;

// ---- Button

class ChromeButton : public ChromeControl {
protected:
    // When the fixture skipped (no display), setup stops before touching the window, which may not
    // exist.
    void SetUp() override {
        ChromeControl::SetUp();
        if (IsSkipped()) return;
        win->begin();
        // The final true creates the button enabled; the covering button below passes false to
        // start disabled.
        b = button::button(Rect{50, 50, 100, 30}, "Apply", 0, 1, true);
        b.set_callback([this] { ++activations; });
        show();
    }
    Button b;
    int activations = 0;
};

// The press only arms the button; the release, even at a different point inside it, activates it
// and moves focus to it.
TEST_F(ChromeButton, ReleaseInsideActivatesAndTakesFocus) {
    EXPECT_EQ(gui::press(*win, 60, 60), 1);
    EXPECT_EQ(activations, 0) << "a press alone does nothing";
    EXPECT_EQ(gui::release(*win, 70, 65), 1);
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(Fl::focus(), b.widget);
    EXPECT_TRUE(b.state->focus);
}

// The button spans x 50 to 149 and y 50 to 79, so each row sits one pixel outside an edge. Press
// and release still report 1 (used) even though nothing activates.
TEST_F(ChromeButton, ReleaseOutsideDoesNotActivateButIsUsed) {
    struct Row {
        int x, y;
    };
    // Just past each edge, and far away.
    for (const Row& r : std::vector<Row>{{150, 60}, {49, 60}, {60, 80}, {60, 49}, {390, 290}}) {
        ASSERT_EQ(gui::press(*win, 60, 60), 1);
        EXPECT_EQ(gui::drag(*win, r.x, r.y), 0) << "drags are not the button's";
        EXPECT_EQ(gui::release(*win, r.x, r.y), 1);
    }
    EXPECT_EQ(activations, 0);
    // The last pixel row and column are still inside.
    gui::click(*win, 149, 79);
    EXPECT_EQ(activations, 1);
}

// Return, keypad Enter and space activate the button. A key whose text is not exactly one of
// these, such as 'a' with "ab" or F1 with no text, returns 0 so FLTK can offer it elsewhere.
TEST_F(ChromeButton, ActivationKeysWhenFocused) {
    struct Row {
        int key;
        const char* text;
        bool activates;
    };
    const Row rows[] = {
        {RETURN, "\r", true}, {KP_ENTER, "\r", true}, {' ', " ", true},
        {'a', "a", false},    {'a', "ab", false},     {0xffbe, "", false},  // F1
    };
    b.focus();
    ASSERT_EQ(Fl::focus(), b.widget);
    for (const Row& r : rows) {
        const int before = activations;
        EXPECT_EQ(gui::key(*win, r.key, r.text), r.activates ? 1 : 0) << r.key;
        EXPECT_EQ(activations - before, r.activates ? 1 : 0) << r.key;
    }
}

// Without focus, keyboard events never reach the button's handler.
TEST_F(ChromeButton, KeysNeedFocus) {
    EXPECT_EQ(gui::key(*win, RETURN, "\r"), 0);
    EXPECT_EQ(gui::key(*win, ' ', " "), 0);
    EXPECT_EQ(activations, 0);
}

// settle_damage clears pending damage first, so each non-zero damage() proves that this hover
// change asked for a redraw.
TEST_F(ChromeButton, HoverFollowsPointerAndRedraws) {
    settle_damage();
    gui::move(*win, 100, 60);
    EXPECT_TRUE(b.state->hover);
    EXPECT_NE(b.widget->damage(), 0);
    settle_damage();
    gui::move(*win, 300, 200);
    EXPECT_FALSE(b.state->hover);
    EXPECT_NE(b.widget->damage(), 0);
}

// A disabled button still tracks hover and redraws. It refuses focus, both through focus() and a
// direct FL_FOCUS, and it consumes clicks without acting on them.
TEST_F(ChromeButton, DisabledTracksHoverRefusesFocusAndSwallowsClicks) {
    b.set_enabled(false);
    settle_damage();

    gui::move(*win, 100, 60);
    EXPECT_TRUE(b.state->hover);
    EXPECT_NE(b.widget->damage(), 0);

    b.focus();
    EXPECT_NE(Fl::focus(), b.widget);
    EXPECT_FALSE(b.state->focus);
    EXPECT_EQ(b.widget->handle(FL_FOCUS), 0);

    EXPECT_EQ(gui::press(*win, 60, 60), 1);
    EXPECT_EQ(gui::release(*win, 60, 60), 1);
    EXPECT_EQ(gui::key(*win, RETURN, "\r"), 0);
    EXPECT_EQ(activations, 0);
    EXPECT_NE(Fl::focus(), b.widget);
}

// A button that comes on while held (a window whose buttons wait out its
// first second) did not receive that press: the release does nothing.
TEST_F(ChromeButton, APressWhileDisabledIsNotEndedByAReleaseOnceEnabled) {
    // The press lands while the button is disabled, so the release after enabling finds no press
    // of its own; only a fresh click activates it.
    b.set_enabled(false);
    EXPECT_EQ(gui::press(*win, 60, 60), 1);
    b.set_enabled(true);
    EXPECT_EQ(gui::release(*win, 60, 60), 1);
    EXPECT_EQ(activations, 0);
    gui::click(*win, 60, 60);
    EXPECT_EQ(activations, 1);
}

// The disabled top button, made later over b, takes the click, so b never sees it. Once enabled,
// the top button activates and b still gets nothing.
TEST_F(ChromeButton, DisabledButtonCoversWidgetsBelow) {
    win->begin();
    // Made later, so FLTK offers events to it first.
    Button top = button::button(Rect{50, 50, 100, 30}, "Over", 0, 1, false);
    win->end();
    gui::click(*win, 60, 60);
    EXPECT_EQ(activations, 0);
    top.set_enabled(true);
    int top_activations = 0;
    top.set_callback([&] { ++top_activations; });
    gui::click(*win, 60, 60);
    EXPECT_EQ(top_activations, 1);
    EXPECT_EQ(activations, 0);
}

// The sequence repeats each value on purpose. Unlike the toggle's setters, set_enabled redraws
// even when the value does not change.
TEST_F(ChromeButton, SetEnabledRedrawsEvenWhenUnchanged) {
    for (bool value : {true, true, false, false, true}) {
        settle_damage();
        b.set_enabled(value);
        EXPECT_EQ(b.state->enabled, value);
        EXPECT_NE(b.widget->damage(), 0) << value;
    }
}

TEST_F(ChromeButton, FocusAndUnfocusRedraw) {
    settle_damage();
    b.focus();
    EXPECT_TRUE(b.state->focus);
    EXPECT_NE(b.widget->damage(), 0);
    settle_damage();
    // Clearing the global focus sends FL_UNFOCUS, which must reset state->focus and redraw.
    Fl::focus(nullptr);
    EXPECT_FALSE(b.state->focus);
    EXPECT_NE(b.widget->damage(), 0);
}

// Disabling while focused is enough to stop activation keys; the test does not move focus first.
TEST_F(ChromeButton, DisablingAFocusedButtonStopsKeys) {
    b.focus();
    b.set_enabled(false);
    EXPECT_EQ(gui::key(*win, ' ', " "), 0);
    EXPECT_EQ(activations, 0);
}

// The callback frees the widget during key handling, so the handler must return 1 without touching
// it afterwards. children() == 0 confirms the window dropped it.
TEST_F(ChromeButton, CallbackMayDeleteTheButton) {
    b.set_callback([this] {
        ++activations;
        delete b.widget;
        b.widget = nullptr;
    });
    b.focus();
    EXPECT_EQ(gui::key(*win, RETURN, "\r"), 1);
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(b.widget, nullptr);
    EXPECT_EQ(win->children(), 0);
}

// The State is shared between the handle and the widget, so deleting the widget leaves it alive
// until the handle lets go.
TEST_F(ChromeButton, StateOutlivesTheWidget) {
    const std::weak_ptr<button::State> weak = b.state;
    delete b.widget;
    EXPECT_FALSE(weak.expired()) << "the handle still holds it";
    b.state.reset();
    EXPECT_TRUE(weak.expired());
}

// contains_point takes screen coordinates, so each window-relative row is shifted by the window's
// origin. The rows are the same edges as above.
TEST_F(ChromeButton, ContainsPointInScreenCoordinates) {
    gui::at(*win, 0, 0);
    const int sx = win->x();
    const int sy = win->y();
    struct Row {
        int x, y;
        bool inside;
    };
    const Row rows[] = {{50, 50, true}, {149, 79, true}, {150, 60, false}, {60, 80, false}, {49, 60, false},
                        {60, 49, false}};
    const ContainsPoint& hit = *b.widget;
    for (const Row& r : rows) EXPECT_EQ(hit.contains_point(sx + r.x, sy + r.y), r.inside) << r.x << "," << r.y;
}

// Up to 200 waits of 0.01 s, about two seconds, for the first expose and the draw it allows.
TEST_F(ChromeButton, SettleDrawsPendingRedraws) {
    b.set_enabled(false);
    ASSERT_NE(b.widget->damage(), 0);
    // The first draw waits for the window's first expose event.
    for (int i = 0; i < 200 && b.widget->damage() != 0; ++i) event_loop::settle(0.01);
    EXPECT_EQ(b.widget->damage(), 0);
}

// ---- Toggle

class ChromeToggle : public ChromeControl {
protected:
    // Built between begin and end so the toggle joins the window. Every value the toggle reports
    // is appended to seen.
    Toggle make(toggle::Mode mode, bool on) {
        win->begin();
        Toggle t = toggle::toggle(Rect{20, 100, 200, 17}, "Beeper", 0, 1, mode, on);
        win->end();
        t.on_toggle([this](bool value) { seen.push_back(value); });
        return t;
    }
    std::vector<bool> seen;
};

// A click flips the checkbox on and focuses it; space then flips it off. Each flip reports its new
// value.
TEST_F(ChromeToggle, CheckBoxFlipsOnEachActivation) {
    Toggle t = make(toggle::CHECK, false);
    show();
    gui::click(*win, 30, 108);
    EXPECT_TRUE(t.state->on);
    EXPECT_EQ(Fl::focus(), t.widget);
    gui::key(*win, ' ', " ");
    EXPECT_FALSE(t.state->on);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

TEST_F(ChromeToggle, RadioStaysOnAndStillReports) {
    // Two further Mode values beside RADIO are expected to act like it. Each toggle is deleted at
    // the end of its pass so the next one is the only widget at that place.
    for (toggle::Mode mode : {toggle::RADIO, toggle::Mode{0}, toggle::Mode{3}}) {
        seen.clear();
        Toggle t = make(mode, false);
        show();
        gui::click(*win, 30, 108);
        gui::click(*win, 30, 108);
        t.widget->take_focus();
        gui::key(*win, RETURN, "\r");
        EXPECT_TRUE(t.state->on) << int{mode};
        EXPECT_EQ(seen, (std::vector<bool>{true, true, true})) << int{mode};
        delete t.widget;
    }
}

// Dragging to y 130 leaves the 100 to 116 band, so the release flips nothing and reports nothing.
TEST_F(ChromeToggle, ReleaseOutsideDoesNotFlip) {
    Toggle t = make(toggle::CHECK, false);
    show();
    EXPECT_EQ(gui::press(*win, 30, 108), 1);
    gui::drag(*win, 30, 130);
    EXPECT_EQ(gui::release(*win, 30, 130), 1);
    EXPECT_FALSE(t.state->on);
    EXPECT_TRUE(seen.empty());
}

TEST_F(ChromeToggle, ActivationKeys) {
    struct Row {
        int key;
        const char* text;
        bool activates;
    };
    // Space with the two-character text "  " is rejected, so activation depends on the event text
    // as well as the key code.
    const Row rows[] = {{RETURN, "\r", true}, {KP_ENTER, "\r", true}, {' ', " ", true},
                        {'x', "x", false},    {' ', "  ", false},     {0xffbe, "", false}};
    Toggle t = make(toggle::CHECK, false);
    show();
    EXPECT_EQ(gui::key(*win, ' ', " "), 0) << "not focused yet";
    t.widget->take_focus();
    // expected flips once for each activating row, so three activations leave the checkbox on.
    bool expected = false;
    for (const Row& r : rows) {
        EXPECT_EQ(gui::key(*win, r.key, r.text), r.activates ? 1 : 0) << r.key;
        if (r.activates) expected = !expected;
        EXPECT_EQ(t.state->on, expected) << r.key;
    }
    EXPECT_EQ(seen.size(), 3u);
}

// Starting on and enabled, each step that repeats the current value must cause no damage. Setters
// never run on_toggle.
TEST_F(ChromeToggle, SettersRedrawOnlyOnChangeAndRunNoCallback) {
    Toggle t = make(toggle::CHECK, true);
    show();
    struct Step {
        void (Toggle::*setter)(bool);
        bool value;
        bool redraws;
    };
    const Step steps[] = {
        {&Toggle::set_on, true, false},       {&Toggle::set_on, false, true},
        {&Toggle::set_on, false, false},      {&Toggle::set_enabled, true, false},
        {&Toggle::set_enabled, false, true},  {&Toggle::set_enabled, false, false},
        {&Toggle::set_enabled, true, true},
    };
    for (const Step& s : steps) {
        settle_damage();
        (t.*s.setter)(s.value);
        EXPECT_EQ(t.widget->damage() != 0, s.redraws);
    }
    EXPECT_FALSE(t.state->on);
    EXPECT_TRUE(t.state->enabled);
    EXPECT_TRUE(seen.empty());
}

// Disabled before it is shown, the toggle still turns hovered under the pointer. It returns 0 from
// take_focus and swallows the press and release without flipping.
TEST_F(ChromeToggle, DisabledTracksHoverRefusesFocusAndSwallowsClicks) {
    Toggle t = make(toggle::CHECK, false);
    t.set_enabled(false);
    show();
    settle_damage();
    gui::move(*win, 30, 108);
    EXPECT_TRUE(t.state->hover);
    EXPECT_NE(t.widget->damage(), 0);
    EXPECT_EQ(t.widget->take_focus(), 0);
    EXPECT_FALSE(t.state->focus);
    EXPECT_EQ(gui::press(*win, 30, 108), 1);
    EXPECT_EQ(gui::release(*win, 30, 108), 1);
    EXPECT_FALSE(t.state->on);
    EXPECT_TRUE(seen.empty());
}

// The box covers x 20 to 219 and y 100 to 116, so each false row is one pixel past an edge.
TEST_F(ChromeToggle, InsideUsesWindowCoordinates) {
    Toggle t = make(toggle::CHECK, false);
    struct Row {
        int x, y;
        bool inside;
    };
    const Row rows[] = {{20, 100, true}, {219, 116, true}, {220, 100, false}, {20, 117, false},
                        {19, 100, false}, {20, 99, false}};
    for (const Row& r : rows) {
        gui::at(*win, r.x, r.y);
        EXPECT_EQ(toggle::inside(*t.widget), r.inside) << r.x << "," << r.y;
    }
}

TEST_F(ChromeToggle, HeightFromTheFont) {
    // The chosen face is DejaVu Sans here, line height 17 at size 14.
    const int lh = text::line_height(0, 14);
    // Height is the larger of the line height and the box size derived from it; at size 1 the
    // box's 8-pixel floor wins.
    EXPECT_EQ(toggle::height(0, 14), std::max(lh, toggle::box_size(lh)));
    EXPECT_EQ(toggle::height(0, 1), 8) << "a tiny font still gets the 8-pixel box";
}

}  // namespace

// ---- A page rebuilt while the mouse button is held

// FLTK hands the release of a press whose widget was deleted to the group,
// which passes it to whichever child is under the pointer: a control made in
// the pressed one's place must not take it for its own click.
class ChromeRebuiltUnderPress : public ChromeControl {
protected:
    // One value for each control kind that can sit where the press happened.
    enum class Kind { ButtonKind, Check, Radio };

    // A control in the page group at the fixed place, counting activations;
    // `hovered` tells whether it shows hovered.
    PlainWidget* make(Kind kind, int& count, std::function<bool()>* hovered = nullptr) {
        // Built inside page, so page->clear() deletes exactly the controls made here.
        page->begin();
        PlainWidget* w = nullptr;
        if (kind == Kind::ButtonKind) {
            Button b = button::button(Rect{20, 20, 160, 30}, "Enable beeper", 0, 1, true);
            b.set_callback([&count] { ++count; });
            w = b.widget;
            if (hovered) *hovered = [s = b.state] { return s->hover; };
        } else {
            Toggle t = toggle::toggle(Rect{20, 20, 160, 30}, "SNMPv3", 0, 1,
                                      kind == Kind::Check ? toggle::CHECK : toggle::RADIO, false);
            t.on_toggle([&count](bool) { ++count; });
            w = t.widget;
            if (hovered) *hovered = [s = t.state] { return s->hover; };
        }
        page->end();
        return w;
    }
    void SetUp() override {
        ChromeControl::SetUp();
        if (IsSkipped()) return;
        win->begin();
        // The page fills the whole window, so every click at a test point goes through it.
        page = new Fl_Group(0, 0, 400, 300);
        page->end();
        show();
    }
    Fl_Group* page = nullptr;
};

TEST_F(ChromeRebuiltUnderPress, TheNewControlIgnoresTheReleaseOfAPressItNeverGot) {
    // For each kind: press the old control, rebuild the page, then release over the new control at
    // the same place.
    for (Kind kind : {Kind::ButtonKind, Kind::Check, Kind::Radio}) {
        SCOPED_TRACE(static_cast<int>(kind));
        int old_count = 0;
        int new_count = 0;
        make(kind, old_count);
        ASSERT_EQ(gui::press(*win, 60, 35), 1);
        page->clear();  // the rebuild
        PlainWidget* fresh = make(kind, new_count);
        EXPECT_EQ(gui::release(*win, 60, 35), 1) << "the release is still swallowed";
        EXPECT_EQ(old_count, 0);
        EXPECT_EQ(new_count, 0) << "no callback for another control's press";
        EXPECT_NE(Fl::focus(), fresh);

        // Its own click still works.
        gui::click(*win, 60, 35);
        EXPECT_EQ(new_count, 1);
        page->clear();
        // Clearing the page and resetting the gui state keeps a press or hover from leaking into
        // the next kind.
        gui::reset();
    }
}

// A press that went elsewhere (the pointer pressed off the control, then
// the group handed it over on a rebuild) is not a click either; and a press
// of its own, moved off and back, still is.
TEST_F(ChromeRebuiltUnderPress, OnlyAReleaseEndingItsOwnPressActivates) {
    // The pointer leaves and comes back with the button still held. The release ends the button's
    // own press, so it counts.
    int count = 0;
    make(Kind::ButtonKind, count);
    ASSERT_EQ(gui::press(*win, 60, 35), 1);
    gui::drag(*win, 300, 200);
    gui::drag(*win, 60, 35);
    gui::release(*win, 60, 35);
    EXPECT_EQ(count, 1);
    gui::release(*win, 60, 35);
    EXPECT_EQ(count, 1) << "a second release without a press";
}

// The page hands the press on: the control built in the pressed one's place
// takes it over, shows it as the pressed one did, and the release inside it
// activates it once; released outside it, nothing happens.
TEST_F(ChromeRebuiltUnderPress, ATakenOverPressActivatesOnceOnAReleaseInside) {
    struct Row {
        Kind kind;
        int release_x, release_y;
        int activations;
    };
    // The control spans x 20 to 179 and y 20 to 49. Releases at (300, 35), (60, 200) and (180, 35)
    // fall outside it, so they give no activation.
    const Row rows[] = {
        {Kind::ButtonKind, 60, 35, 1}, {Kind::Check, 60, 35, 1}, {Kind::Radio, 60, 35, 1},
        {Kind::ButtonKind, 300, 35, 0}, {Kind::Check, 60, 200, 0}, {Kind::Radio, 180, 35, 0},  // just past its edge
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(static_cast<int>(r.kind) * 1000 + r.release_x);
        int old_count = 0;
        int new_count = 0;
        make(r.kind, old_count);
        ASSERT_EQ(gui::press(*win, 60, 35), 1);
        // Right after the press, the pushed widget is the old control, which holds the press.
        ASSERT_TRUE(button::holds_press(Fl::pushed()));
        page->clear();
        std::function<bool()> hovered;
        PlainWidget* fresh = make(r.kind, new_count, &hovered);
        EXPECT_FALSE(button::holds_press(fresh)) << "a new control holds no press of its own";
        EXPECT_FALSE(hovered());
        // Taking over makes fresh both the pushed and the below-mouse widget, so FLTK delivers the
        // coming release to it.
        ASSERT_TRUE(button::take_over_press(fresh));
        EXPECT_TRUE(button::holds_press(fresh));
        EXPECT_EQ(Fl::pushed(), fresh) << "the release goes to it";
        EXPECT_EQ(Fl::belowmouse(), fresh);

        EXPECT_TRUE(hovered()) << "shown pressed: hovered, as the held control was";

        gui::drag(*win, r.release_x, r.release_y);
        EXPECT_EQ(gui::release(*win, r.release_x, r.release_y), 1);
        EXPECT_EQ(new_count, r.activations);
        EXPECT_EQ(old_count, 0);
        EXPECT_FALSE(button::holds_press(fresh));
        gui::move(*win, 300, 200);
        EXPECT_FALSE(hovered()) << "the pointer's next move leaves it";
        // The press already ended, so this stray release must not count a second time.
        gui::release(*win, 60, 35);
        EXPECT_EQ(new_count, r.activations) << "a second release is no second click";
        page->clear();
        gui::reset();
    }
}

// Only a kit button or toggle takes a press over; the page's other widgets
// (a card, a text) refuse, and the press stays where it was.
TEST_F(ChromeRebuiltUnderPress, OnlyAControlTakesAPressOver) {
    page->begin();
    // A card and a plain box beside the button, neither of which is a kit control.
    PlainWidget* card = window::card(Rect{10, 10, 300, 200}, 1);
    auto* label = new Fl_Box(20, 220, 100, 20, "Status");
    page->end();
    int count = 0;
    make(Kind::ButtonKind, count);
    ASSERT_EQ(gui::press(*win, 60, 35), 1);
    Fl_Widget* pushed = Fl::pushed();
    // nullptr is included to check that both calls reject a missing widget as well.
    for (Fl_Widget* w : std::vector<Fl_Widget*>{card, label, nullptr}) {
        EXPECT_FALSE(button::holds_press(w));
        EXPECT_FALSE(button::take_over_press(w));
        EXPECT_EQ(Fl::pushed(), pushed);
    }
    gui::release(*win, 60, 35);
    EXPECT_EQ(count, 1) << "the press is still the button's own";
    EXPECT_FALSE(button::holds_press(pushed)) << "released";
}
