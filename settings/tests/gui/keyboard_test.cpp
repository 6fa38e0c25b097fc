// The keyboard alone: the page follows the focus wherever Tab takes it, the
// user's own scrolling and clicks are left alone, and Tab finds a control
// again when the keyboard rests nowhere. Driven with real X events.
// Screenshots go to VANTOREL_SCREENSHOT_DIR/config-page.

#include "settings/tests/gui/screen.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace config = vantorel_ipc::config;
namespace page = vantorel_settings::page;
using consoles::editor_console;
using consoles::two_targets_view;
using settings_gui::CONFIGURATION;
using settings_gui::Screen;
using vantorel_chrome::PlainWidget;
using vantorel_chrome::Rect;
using vantorel_ipc::ClientRequest;

class KeyboardScreen : public ::testing::Test, public Screen {
protected:
    void SetUp() override { GUI_TEST_PRELUDE(); }
    void TearDown() override {
        gui::reset();
        close();
    }

    std::int32_t offset() const { return *shell->cells.scroll_offset; }

    std::optional<page::FocusName> focused() const { return page::focus_name(shell->live, Fl::focus()); }

    Fl_Widget* control(const page::FocusName& name) const { return page::control_named(shell->live, name); }

    // Whether the page's control would take the keyboard now.
    static bool takes_keyboard(Fl_Widget& w) {
        if (auto* plain = dynamic_cast<PlainWidget*>(&w)) return settings_gui::is_enabled(*plain);
        return w.active() != 0;
    }

    // The focused control's ring as a person sees it: wholly inside the
    // page area, and drawn (its left side, beside the control's middle).
    void expect_ring_in_view(const std::string& what) {
        const Fl_Widget* f = Fl::focus();
        ASSERT_NE(f, nullptr) << what;
        const Fl_Scroll& s = scroll();
        // A field's ring is 3 pixels outside its input, a button's 2: 5 holds either.
        EXPECT_GE(f->y() - 5, s.y()) << what << ": the ring's top is out of view";
        EXPECT_LE(f->y() + f->h() + 5, s.y() + s.h()) << what << ": the ring's bottom is out of view";
        draw();
        const Rect left{f->x() - 6, f->y() + f->h() / 4, 5, std::max(f->h() / 2, 1)};
        EXPECT_GT(gui::lit_pixels(window(), left, vantorel_chrome::focus_ring_color(1)), 0) << what << ": no ring";
    }

    // Presses the key and runs the turn that follows it.
    void key_turn(const std::string& keysym) {
        key_here(keysym);
        turn();
    }
};

// ---- the page follows the keyboard

// Tab from the tab strip through every control of a long Configuration tab:
// after each press the focused control and its ring are in view, and the
// walk meets every control that takes the keyboard once, in page order.
TEST_F(KeyboardScreen, TabWalksTheWholeConfigurationTabWithTheRingAlwaysInView) {
    open(consoles::large_editor_console(), CONFIGURATION);
    std::vector<page::FocusName> expected;
    for (const page::Focusable& f : shell->live.focusable) {
        if (takes_keyboard(*f.control)) expected.push_back(f.name);
    }
    ASSERT_GT(expected.size(), 40u);
    ASSERT_GT(shell->content_height, 4 * scroll().h()) << "a page of several screens";

    std::vector<page::FocusName> walked;
    std::int32_t shown_offset = offset();
    int shots = 0;
    key_turn("Tab");  // from the tab strip, which took the click on "Configuration"
    for (std::size_t i = 0; i <= expected.size(); ++i) {
        const std::optional<page::FocusName> name = focused();
        if (!name) break;  // past the last control: back on the tab strip
        walked.push_back(*name);
        expect_ring_in_view(name->text());
        // A picture each time the page moved on by half a screen.
        if (offset() - shown_offset >= scroll().h() / 2 && shots < 12) {
            screenshot("config-page/config-walked-by-tab-" + std::to_string(++shots));
            shown_offset = offset();
        }
        key_turn("Tab");
    }
    EXPECT_EQ(walked, expected);
    EXPECT_GE(shots, 4) << "the page scrolled along";

    // And back: Shift+Tab from the tab strip reaches the last control, in view,
    // and walks up the page to the first, the page following upwards.
    key_turn("shift+Tab");
    EXPECT_EQ(focused(), expected.back());
    expect_ring_in_view("Shift+Tab");
    std::vector<page::FocusName> walked_back;
    for (std::size_t i = 0; i <= expected.size(); ++i) {
        const std::optional<page::FocusName> name = focused();
        if (!name) break;  // before the first control: back on the tab strip
        walked_back.push_back(*name);
        expect_ring_in_view("Shift+Tab to " + name->text());
        key_turn("shift+Tab");
    }
    EXPECT_EQ(walked_back, std::vector<page::FocusName>(expected.rbegin(), expected.rend()));
}

// A click gives the focus to a control only partly shown at the view's
// bottom: the page stays where the user put it, and a rebuild keeps it
// there.
TEST_F(KeyboardScreen, AClickOnAPartlyShownControlScrollsNothing) {
    open(consoles::large_editor_console(), CONFIGURATION);
    const Fl_Scroll& s = scroll();
    Fl_Input* address = input_after("Address", 3);
    ASSERT_NE(address, nullptr);
    // Its top 10 pixels show above the view's bottom edge.
    *shell->cells.scroll_offset = shell->applied_offset + address->y() - (s.y() + s.h() - 10);
    turn();
    const std::int32_t kept = offset();
    address = input_after("Address", 3);
    click_at(address->x() + 20, s.y() + s.h() - 5);
    turn();
    EXPECT_EQ(Fl::focus(), address);
    EXPECT_EQ(offset(), kept);

    console.devices.push_back(consoles::listed("ups-99", "Smart 9900"));
    turn();
    EXPECT_EQ(Fl::focus(), input_after("Address", 3)) << "rebuilt, the field keeps the keyboard";
    EXPECT_EQ(offset(), kept) << "and the page stays";
}

// The user scrolls away from the button that has the keyboard; a reading
// changes and the page is built again: it stays where the user scrolled.
TEST_F(KeyboardScreen, AFocusedControlScrolledAwayStaysAwayAcrossARebuild) {
    open(consoles::sixteen_devices());
    const page::FocusName mute{"device:ups-0", "", "Mute beeper"};
    click(control(mute));
    EXPECT_EQ(turn(), (std::vector<ClientRequest>{ClientRequest::SendCommand{"ups-0", 3}}));
    ASSERT_EQ(focused(), mute);
    *shell->cells.scroll_offset = 900;
    turn();
    console.devices[7].state->input_voltage = 236.0;
    turn();
    EXPECT_EQ(offset(), 900);
    EXPECT_EQ(focused(), mute);
}

// The keyboard is on a button the user sees; a unit listed first moves its
// card down a row, out of view: the page follows it by the least amount.
TEST_F(KeyboardScreen, ThePageFollowsAFocusedButtonTheRebuildMovesOutOfView) {
    open(consoles::sixteen_devices());
    const page::FocusName quick{"device:ups-2", "", "Quick battery test"};
    Fl_Widget* b = control(quick);
    ASSERT_NE(b, nullptr);
    *shell->cells.scroll_offset = shell->applied_offset + b->y() + b->h() + 10 - (scroll().y() + scroll().h());
    turn();
    b = control(quick);
    b->take_focus();
    turn();
    expect_ring_in_view("before");
    const std::int32_t before = offset();
    for (int k = 0; k < 2; ++k) {
        console.devices.insert(console.devices.begin(),
                               consoles::device("ups-new-" + std::to_string(k), "Back-UPS 99" + std::to_string(k),
                                                consoles::ALL_COMMANDS,
                                                consoles::reading(vantorel_ipc::payload::flag::on_mains)));
    }
    turn();
    EXPECT_EQ(focused(), quick);
    expect_ring_in_view("after");
    const Fl_Widget* f = Fl::focus();
    EXPECT_GT(offset(), before);
    EXPECT_EQ(f->y() + f->h() + 6, scroll().y() + scroll().h()) << "the least scroll: the ring ends the view";
}

// ---- Tab when the keyboard rests nowhere

// Save by keyboard disables Save, and the keyboard rests nowhere while the
// save is under way: Tab gives it to a control in view. After
// "Configuration saved." Tab works as well.
TEST_F(KeyboardScreen, AfterSaveByKeyboardTabStillFindsAControl) {
    open(editor_console(two_targets_view()), CONFIGURATION);
    const auto save_by_keyboard = [this](const std::string& name) {
        type(input_after("Name", 1), name);
        for (int i = 0; i < 40 && Fl::focus() != shell->live.save->widget; ++i) key_turn("Tab");
        ASSERT_EQ(Fl::focus(), shell->live.save->widget);
        expect_ring_in_view("Save");
        sent.clear();
        key_turn("space");
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_TRUE(std::holds_alternative<ClientRequest::SaveConfig>(sent[0].value));
        ASSERT_TRUE(form().saving.has_value());
        EXPECT_EQ(focused(), std::nullopt) << "Save is off while it saves";
    };
    const auto saved = [this](const std::string& token, const std::string& name) {
        console.apply(vantorel_ipc::ClientEvent::ConfigSaved{}, now);
        turn();
        config::ConfigView view = two_targets_view();
        view.based_on = token;
        view.snmp_targets[1].name = name;
        console.view = view;
        turn();
        ASSERT_FALSE(form().saving.has_value());
        EXPECT_EQ(settings_gui::label_of(shell->live.save_note), "Configuration saved.");
    };

    // Tab while the save is under way.
    save_by_keyboard("Rack B");
    key_turn("Tab");
    ASSERT_TRUE(focused().has_value()) << "Tab found no control";
    expect_ring_in_view("Tab while saving");
    screenshot("config-page/config-saving-after-tab");
    saved("rev-2", "Rack B");
    key_turn("shift+Tab");
    ASSERT_TRUE(focused().has_value()) << "Shift+Tab after the save";
    expect_ring_in_view("Shift+Tab after the save");

    // No key while saving: after "Configuration saved." the keyboard still
    // rests nowhere (Save is off, nothing is left to save), and Tab finds a
    // control.
    save_by_keyboard("Rack C");
    saved("rev-3", "Rack C");
    EXPECT_EQ(focused(), std::nullopt);
    key_turn("Tab");
    ASSERT_TRUE(focused().has_value()) << "Tab after the save";
    expect_ring_in_view("Tab after the save");
    screenshot("config-page/config-saved-after-tab");
}

// After "Remove" nothing acts (the focus is on no other target's control),
// yet Tab gives the keyboard to the first control wholly in view, and
// Shift+Tab to the last.
TEST_F(KeyboardScreen, AfterRemoveTabGoesToTheFirstControlInViewShiftTabToTheLast) {
    for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "Tab" : "Shift+Tab");
        open(consoles::large_editor_console(), CONFIGURATION);
        Fl_Widget* remove = control(page::FocusName{"target:v2", "", "Remove"});
        click(remove);
        turn();
        ASSERT_EQ(form().draft->targets.size(), 7u);
        ASSERT_EQ(focused(), std::nullopt);
        key_turn("space");
        ASSERT_EQ(form().draft->targets.size(), 7u) << "Space removes nothing";

        const std::int32_t kept = offset();
        std::optional<page::FocusName> wanted;
        const Fl_Scroll& s = scroll();
        for (const page::Focusable& f : shell->live.focusable) {
            const Fl_Widget& w = *f.control;
            // Shown whole with its ring, which may stand 6 pixels out.
            if (w.y() - 6 < s.y() || w.y() + w.h() + 6 > s.y() + s.h() || !takes_keyboard(*f.control)) continue;
            if (!wanted || !forward) wanted = f.name;
            if (forward) break;
        }
        ASSERT_TRUE(wanted.has_value());
        key_turn(forward ? "Tab" : "shift+Tab");
        EXPECT_EQ(focused(), wanted);
        EXPECT_EQ(offset(), kept) << "a control in view: nothing to scroll";
        expect_ring_in_view("after Remove");
    }
}

}  // namespace
