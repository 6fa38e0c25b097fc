// The user's place read off one page and given to the page built in its
// place: where the keyboard goes while a control waits for it, and what the
// press in progress and the scroll offset do when the tab or the draft
// changes. The window's own tests drive the rest with real X events.

#include "chrome/button.hpp"
#include "settings/place.hpp"

#include "chrome/tests/gui.hpp"  // after the kit's headers: it brings in X11's macros

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

namespace button = vantorel_chrome::button;
namespace page = vantorel_settings::page;
namespace place = vantorel_settings::place;
using page::FocusName;
using vantorel_chrome::Rect;

const FocusName MUTE{"device:ups-1", "", "Mute beeper"};
const FocusName QUICK{"device:ups-1", "", "Quick battery test"};

// A main window, never shown, with a stand-in for the tab strip above the
// page area. Each page is two buttons of one unit's card. The old page's
// widgets stay beside the new ones (the window deletes them first): the
// place goes by name, never by widget.
class PlaceScreen : public ::testing::Test {
protected:
    PlaceScreen() {
        area.end();
        main.end();
    }
    // The toolkit gives the keyboard only with a display open.
    void SetUp() override {
        GUI_TEST_PRELUDE();
        gui::reset();
    }
    void TearDown() override { gui::reset(); }

    struct Page {
        page::Live live;
        button::Button mute;
        button::Button quick;
    };

    Page page_of(bool mute_enabled = true, bool quick_enabled = true) {
        area.begin();
        Page p;
        p.mute = button::button(Rect{20, 60, 120, 30}, MUTE.control, 0, 1, mute_enabled);
        p.quick = button::button(Rect{20, 110, 120, 30}, QUICK.control, 0, 1, quick_enabled);
        p.live.focusable = {{p.mute.widget, MUTE}, {p.quick.widget, QUICK}};
        area.end();
        Fl_Group::current(nullptr);
        return p;
    }

    // Where the keyboard is: a control of `p` by its label, the tab strip, or nowhere.
    std::string keyboard(const Page& p) const {
        const Fl_Widget* f = Fl::focus();
        if (f == nullptr) return "nowhere";
        if (f == &strip) return "the tab strip";
        if (const std::optional<FocusName> name = page::focus_name(p.live, f)) return name->control;
        return "another widget";
    }
    void put_keyboard(const Page& p, std::string_view where) {
        Fl::focus(nullptr);
        if (where == "the tab strip") {
            Fl::focus(&strip);
        } else if (where != "nowhere") {
            Fl_Widget* control = page::control_named(p.live, FocusName{MUTE.card, "", std::string(where)});
            ASSERT_NE(control, nullptr) << where;
            ASSERT_NE(control->take_focus(), 0) << where;
        }
        ASSERT_EQ(keyboard(p), where);
    }

    place::Place capture(const Page& old, std::optional<place::FocusedControl> waiting, place::Change change = {}) {
        return place::capture(old.live, main, area, 300, 0, std::move(waiting), change);
    }

    Fl_Window main{0, 0, 400, 300};
    Fl_Box strip{0, 0, 400, 30};
    Fl_Group area{0, 30, 400, 270};
};

// A control the rebuilt page had but could not give the keyboard to gets
// it at a later rebuild while the keyboard rests nowhere, without the view
// jumping to it, unless the user put the keyboard elsewhere meanwhile.
TEST_F(PlaceScreen, AWaitingControlGetsTheKeyboardLaterUnlessTheUserPutItElsewhere) {
    struct Row {
        std::string_view what;
        std::string_view before;  // where the keyboard is on the old page
        bool quick_waits;
        bool mute_enabled, quick_enabled;  // on the rebuilt page
        std::string_view after;
        std::string_view waiting;  // after the restore; "" for none
        bool follow_focus;
    };
    const Row rows[] = {
        {"given back", "nowhere", true, true, true, "Quick battery test", "", false},
        {"still disabled", "nowhere", true, true, false, "nowhere", "Quick battery test", false},
        {"the user chose another control", "Mute beeper", true, true, true, "Mute beeper", "", true},
        {"the user chose the tab strip", "the tab strip", true, true, true, "the tab strip", "Quick battery test", false},
        {"the focused control goes off", "Mute beeper", false, false, true, "nowhere", "Mute beeper", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Page old = page_of();
        put_keyboard(old, r.before);
        std::optional<place::FocusedControl> waiting;
        if (r.quick_waits) waiting = place::FocusedControl{QUICK, std::nullopt, true};

        const place::Place kept = capture(old, waiting);
        const Page rebuilt = page_of(r.mute_enabled, r.quick_enabled);
        const place::Restored given = place::restore(kept, rebuilt.live, main);

        EXPECT_EQ(keyboard(rebuilt), r.after);
        EXPECT_EQ(given.waiting ? given.waiting->name.control : "", r.waiting);
        EXPECT_EQ(given.follow_focus, r.follow_focus);
        area.clear();
    }
}

// The press in progress goes to the control of the same name on a page of
// the same tab showing the same draft; the scroll offset stays while the
// tab does.
TEST_F(PlaceScreen, APressAndTheOffsetStayOnlyWithTheirTabAndDraft) {
    struct Row {
        std::string_view what;
        place::Change change;
        bool press_carried;
        std::int32_t offset;
    };
    const Row rows[] = {
        {"the same page", {}, true, 300},
        {"another tab", {.tab = true}, false, 0},
        {"another draft", {.draft = true}, false, 300},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Page old = page_of();
        ASSERT_NE(old.mute.widget->handle(FL_PUSH), 0);
        Fl::pushed(old.mute.widget);

        const place::Place kept = capture(old, std::nullopt, r.change);
        const Page rebuilt = page_of();
        const place::Restored given = place::restore(kept, rebuilt.live, main);

        EXPECT_EQ(button::holds_press(rebuilt.mute.widget), r.press_carried);
        EXPECT_EQ(Fl::pushed() == rebuilt.mute.widget, r.press_carried);
        EXPECT_FALSE(button::holds_press(rebuilt.quick.widget)) << "never another control";
        EXPECT_EQ(given.offset, r.offset);
        Fl::pushed(nullptr);
        area.clear();
    }
}

}  // namespace
