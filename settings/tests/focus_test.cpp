// Which control gets the keyboard back after a rebuild, by name.

#include "settings/page.hpp"

#include <FL/Fl_Box.H>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

namespace page = vantorel_settings::page;
using page::FocusName;

TEST(FocusTarget, TheSameNameElseTheSameRowNeverAnotherCardAndAPressTheSameNameAlone) {
    // Controls of two units whose uids share a start, one of them with a
    // slash (agent data), and a credential row.
    std::deque<Fl_Box> boxes;  // widgets stay where they were made
    for (int i = 0; i < 5; ++i) boxes.emplace_back(0, 0, 1, 1);
    page::Live live;
    live.focusable = {
        {&boxes[0], {"device:usb:/dev/hid0/x", "", "Enable beeper"}},
        {&boxes[1], {"device:usb:/dev/hid0", "", "Mute beeper"}},
        {&boxes[2], {"target:v0", "Community", "Replace"}},
        {&boxes[3], {"target:v0", "Community", "Remove credential"}},
        {&boxes[4], {"target:v1", "Community", "Replace"}},
    };
    // A press in progress goes to the control of the same name alone,
    // never to another command of its row.
    struct Case {
        FocusName wanted;
        Fl_Widget* found;
        Fl_Widget* pressed;
    };
    const std::vector<Case> cases = {
        {{"device:usb:/dev/hid0", "", "Mute beeper"}, &boxes[1], &boxes[1]},
        {{"device:usb:/dev/hid0", "", "Enable beeper"}, nullptr, nullptr},  // gone: not the other unit's
        {{"target:v0", "Community", "Remove credential"}, &boxes[3], &boxes[3]},
        {{"target:v0", "Community", "Undo"}, &boxes[2], nullptr},  // the row's first control
        {{"target:v2", "Community", "Undo"}, nullptr, nullptr},
        {{"target:v0", "", "Remove"}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page::focus_target(live, c.wanted), c.found) << c.wanted.text();
        EXPECT_EQ(page::control_named(live, c.wanted), c.pressed) << c.wanted.text();
    }
    EXPECT_EQ(page::focus_name(live, &boxes[3]), (FocusName{"target:v0", "Community", "Remove credential"}));
    EXPECT_EQ(page::focus_name(live, nullptr), std::nullopt);
    EXPECT_EQ((FocusName{"target:v0", "Community", "Replace"}).text(), "target:v0/Community/Replace");
    EXPECT_EQ((FocusName{"targets", "", "Add target"}).text(), "targets/Add target");
}

}  // namespace
