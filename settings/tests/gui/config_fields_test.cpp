// The text fields of the "Configuration" tab with real X events: the page
// keys while a field has the keyboard, the focus ring of a field between
// touching field rows, and a text pasted from another program. Screenshots
// go to VANTOREL_SCREENSHOT_DIR/config-page.

#include "settings/tests/gui/screen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

namespace config = vantorel_ipc::config;
using consoles::editor_console;
using consoles::two_targets_view;
using settings_gui::CONFIGURATION;
using settings_gui::Screen;
using shell_driver::pump_until;

class ConfigFieldsScreen : public ::testing::Test {
protected:
    void SetUp() override { GUI_TEST_PRELUDE(); }
};

// Page Up and Page Down scroll the page whatever has the keyboard; the
// field keeps its text, its cursor and the focus.
TEST_F(ConfigFieldsScreen, PageKeysScrollThePageWhileAFieldHasTheFocus) {
    Screen p(consoles::large_editor_console(), CONFIGURATION);
    Fl_Input* address = p.input_after("Address", 5);
    ASSERT_NE(address, nullptr);
    p.click(address);
    ASSERT_EQ(Fl::focus(), address);
    address->position(3, 3);
    const std::string text = Screen::input_value(address);
    const std::int32_t at = *p.shell->cells.scroll_offset;
    const std::int32_t k = *p.shell->cells.page_step - 24;
    ASSERT_GE(at, k) << "scrolled far enough for a whole page up";

    p.key_here("Page_Up");
    EXPECT_TRUE(pump_until([&] { return *p.shell->cells.scroll_offset == at - k; }))
        << "offset " << *p.shell->cells.scroll_offset << ", wanted " << at - k;
    p.turn();
    EXPECT_EQ(p.shell->applied_offset, at - k) << "the page moved by the page step";
    p.key_here("Page_Down");
    EXPECT_TRUE(pump_until([&] { return *p.shell->cells.scroll_offset == at; }));
    p.turn();
    EXPECT_EQ(p.shell->applied_offset, at);

    EXPECT_EQ(Fl::focus(), address);
    EXPECT_EQ(address->position(), 3);
    EXPECT_EQ(Screen::input_value(address), text);
}

// The field rows of a target touch: "Address" over "Port" over "Name". The
// focused field's ring shows on all four sides, its neighbours' borders at
// rest, however the field got the keyboard.
TEST_F(ConfigFieldsScreen, TheFocusedFieldsRingIsWholeBetweenTouchingRows) {
    Screen p(editor_console(two_targets_view()), CONFIGURATION);
    const auto background = [&p](const char* label) { return p.next(p.input_after(label), -1); };
    const auto ring_sides = [&p](const Fl_Widget* w) {
        std::vector<std::string> sides;
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{w->x() + w->w() / 2, w->y()},
                                                                   {w->x() + w->w() / 2, w->y() + w->h() - 1},
                                                                   {w->x(), w->y() + w->h() / 2},
                                                                   {w->x() + w->w() - 1, w->y() + w->h() / 2}}) {
            sides.push_back(gui::hex(gui::pixel(p.window(), x, y)));
        }
        return sides;
    };
    const std::vector<std::string> whole(4, "#FFFFFF");
    const std::vector<std::string> at_rest(4, "#21242B");

    Fl_Widget* address = background("Address");
    Fl_Widget* port = background("Port");
    ASSERT_EQ(port->y(), address->y() + address->h()) << "the rows touch";
    p.click(p.input_after("Address"));
    ASSERT_EQ(Fl::focus(), p.input_after("Address"));
    p.draw();
    EXPECT_EQ(ring_sides(address), whole) << "top, bottom, left, right";
    EXPECT_EQ(ring_sides(port), at_rest);
    p.screenshot("config-page/address-focused-port-below");

    // Tab to the next field: its ring, the row above back at rest.
    p.key_here("Tab");
    ASSERT_EQ(Fl::focus(), p.input_after("Port"));
    p.draw();
    EXPECT_EQ(ring_sides(port), whole);
    EXPECT_EQ(ring_sides(address), at_rest);
    EXPECT_EQ(ring_sides(background("Name")), at_rest);
    p.screenshot("config-page/port-focused-between-address-and-name");
    p.check_layout();
}

// Text copied in another program with line breaks and terminal escapes,
// pasted into the address and a replaced community: one line each, and so
// in what "Save" sends.
TEST_F(ConfigFieldsScreen, APasteFromAnotherProgramIsSavedAsOneLine) {
    Screen p(editor_console(two_targets_view()), CONFIGURATION);
    Fl_Input* address = p.input_after("Address");
    p.click(address);
    {
        const gui::SelectionOwner other("CLIPBOARD", "host\nname\a\x1b[31m");
        p.key_here("ctrl+a");
        p.key_here("ctrl+v");
        EXPECT_TRUE(pump_until([&] { return p.form().draft->targets[0].host == "host name[31m"; }))
            << p.form().draft->targets[0].host;
        EXPECT_GE(other.answered(), 1) << "pasted from the other program";
    }
    EXPECT_EQ(Screen::input_value(address), "host name[31m");
    p.turn();

    p.click(p.widget_after("\u2022\u2022\u2022\u2022  unchanged", 1));  // "Replace"
    p.turn();
    Fl_Input* secret = p.input_after("Community");
    ASSERT_EQ(secret->input_type(), FL_SECRET_INPUT);
    p.click(secret);
    {
        const gui::SelectionOwner other("CLIPBOARD", "pub\r\nlic\x7f\x1b");
        p.key_here("ctrl+v");
        EXPECT_TRUE(pump_until([&] { return Screen::input_value(secret) == "pub lic"; }))
            << Screen::input_value(secret);
    }
    p.turn();
    ASSERT_TRUE(p.save_enabled());
    const auto save = p.click_save();
    ASSERT_TRUE(save.has_value()) << "one SaveConfig";
    ASSERT_TRUE(save->patch.snmp_targets.has_value());
    EXPECT_EQ(save->patch.snmp_targets->at(0).host, "host name[31m");
    EXPECT_EQ(save->patch.snmp_targets->at(0).community, config::SecretPatch(config::SecretSet{"pub lic"}));
}

}  // namespace
