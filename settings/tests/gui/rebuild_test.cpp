// A rebuild replaces the page's widgets while the user is using them: a
// press held across it, the scroll position, the keyboard focus, and two
// clicks handled in one turn. Driven with real X events on both tabs.
// Screenshots go to VANTOREL_SCREENSHOT_DIR/status-page and config-page.

#include "screen.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace config = vantorel_ipc::config;
namespace drafts = vantorel_ipc::form;
using consoles::editor_console;
using consoles::two_targets_view;
using settings_gui::CONFIGURATION;
using settings_gui::label_of;
using settings_gui::Page;
using settings_gui::Screen;
using shell_driver::pump_until;
namespace page = vantorel_settings::page;
using vantorel_chrome::PlainWidget;
using vantorel_chrome::Rect;
using vantorel_ipc::ClientRequest;
using vantorel_settings::state::Console;

class RebuildScreen : public ::testing::Test, public Screen {
protected:
    void SetUp() override { GUI_TEST_PRELUDE(); }
    void TearDown() override {
        // A test that failed while holding the button must not leave it down.
        if (shell) xdotool("mouseup 1");
        gui::reset();
        close();
    }

    std::int32_t offset() const { return *shell->cells.scroll_offset; }

    // A rebuild replaces every widget of the page; a mark on one tells.
    void mark_page() { shell->scroll->child(0)->user_data(&mark_); }
    bool rebuilt() const { return shell->scroll->child(0)->user_data() != &mark_; }

    // The card whose title reads `title`, and a button of it.
    Rect card_titled(const std::string& title) {
        const Page p = page();
        const settings_gui::Text* t = p.find(title);
        if (t == nullptr) {
            ADD_FAILURE() << "no card " << title;
            return {};
        }
        for (const Rect& r : p.cards) {
            if (Page::holds(r, t->r)) return r;
        }
        ADD_FAILURE() << "no card holds " << title;
        return {};
    }
    PlainWidget* button_of(const std::string& title, std::string_view label) {
        const Rect card = card_titled(title);
        for (Fl_Widget* w : widgets()) {
            auto* plain = dynamic_cast<PlainWidget*>(w);
            if (plain != nullptr && Page::holds(card, settings_gui::rect_of(*w)) &&
                std::ranges::any_of(shell->live.focusable, [&](const page::Focusable& f) {
                    return f.control == w && f.name.control == label;
                })) {
                return plain;
            }
        }
        ADD_FAILURE() << "no \"" << label << "\" on " << title;
        return nullptr;
    }
    // The draft target cards' "Remove" buttons, in order.
    std::vector<Fl_Widget*> remove_buttons() {
        std::vector<Fl_Widget*> out;
        for (const page::Focusable& f : shell->live.focusable) {
            if (f.name.card.starts_with("target:") && f.name.row.empty() && f.name.control == "Remove") {
                out.push_back(f.control);
            }
        }
        return out;
    }

    // The name of the control with the keyboard, "" when it is none of the page's.
    std::string focused_name() const {
        const std::optional<page::FocusName> name = page::focus_name(shell->live, Fl::focus());
        return name ? name->text() : std::string();
    }

    int mark_ = 0;
};

// ---- a press held while the page is rebuilt

// The issue seen with sixteen units: scrolled down a row of cards, a press
// on the third unit's "Enable beeper", a reading of another unit changes,
// the release: nothing is sent, for no unit; the next click works.
TEST_F(RebuildScreen, APressHeldAcrossAStatusRebuildReachesNoCommand) {
    open(consoles::sixteen_devices());
    const Page p = page();
    ASSERT_GE(p.cards.size(), 6u);
    *shell->cells.scroll_offset = p.cards[2].y - p.cards[0].y;  // one row of cards down
    turn();

    for (const std::string_view label : {"Enable beeper", "Deep battery test"}) {
        SCOPED_TRACE(label);
        PlainWidget* b = button_of("Back-UPS 704", label);
        press(b);
        mark_page();
        console.devices[0].state->input_voltage = console.devices[0].state->input_voltage.value_or(0.0) + 1.0;
        turn();
        ASSERT_TRUE(rebuilt());
        release();
        EXPECT_TRUE(shell->cells.outbox->empty());
        EXPECT_FALSE(shell->cells.pending->has_value());
        EXPECT_TRUE(turn().empty()) << "nothing queued by the release";
    }

    click(button_of("Back-UPS 704", "Enable beeper"));
    EXPECT_EQ(turn(), (std::vector<ClientRequest>{ClientRequest::SendCommand{"ups-4", 1}}))
        << "a click of its own reaches the card under the pointer";
}

// The same for a radio and a check box of the Configuration tab, rebuilt
// by a UPS that appears while the button is held.
TEST_F(RebuildScreen, APressHeldAcrossAnEditorRebuildChangesNothing) {
    open(editor_console(two_targets_view()), CONFIGURATION);
    const drafts::Draft before = *form().draft;
    // Found afresh each time: every rebuild and scroll replaces or moves them.
    const std::vector<std::function<Fl_Widget*()>> controls = {
        [this] { return widget_after("Version", 2); },  // "SNMPv3" of the first target
        [this] { return widget_before("UPS that powers this computer", 1); },  // the check box
    };
    int n = 3;
    for (const auto& control : controls) {
        reveal(control());
        press(control());
        mark_page();
        console.devices.push_back(consoles::listed("ups-" + std::to_string(n++), "Smart 3000"));
        turn();
        ASSERT_TRUE(rebuilt());
        release();
        EXPECT_FALSE(*shell->cells.rebuild);
        EXPECT_EQ(form().draft->targets, before.targets);
        EXPECT_EQ(form().draft->shutdown, before.shutdown);
        EXPECT_TRUE(turn().empty());
    }
}

// ---- the scroll position

TEST_F(RebuildScreen, ARebuildOfTheSameTabKeepsTheScrollPositionClampedToTheNewPage) {
    open(consoles::sixteen_devices());
    const int view = shell->scroll->h();
    point_at(Rect{730, shell->scroll->y() + 60, 4, 4});
    xdotool("click 5 click 5 click 5 click 5 click 5 click 5");
    const int down = 6 * *shell->cells.line_step;
    ASSERT_TRUE(pump_until([&] { return offset() == down; }));
    turn();
    const Rect card = card_titled("Back-UPS 706");

    // A reading of the first unit changes: the page is built again, and the
    // same card stays under the same pixel.
    mark_page();
    console.devices[0].state->input_voltage = 231.0;
    turn();
    ASSERT_TRUE(rebuilt());
    EXPECT_EQ(offset(), down);
    EXPECT_EQ(shell->applied_offset, down);
    EXPECT_EQ(card_titled("Back-UPS 706"), card);
    EXPECT_EQ(shell->bar.track->offset, down);
    screenshot("status-page/status-sixteen-devices-scrolled-after-a-rebuild");

    // Far down, then the page shrinks to four units: the offset is clamped
    // to the new page's end.
    *shell->cells.scroll_offset = shell->content_height - view;
    turn();
    console.devices.resize(4);
    turn();
    ASSERT_GT(shell->content_height, view) << "four units still need scrolling";
    EXPECT_EQ(offset(), shell->content_height - view);
    EXPECT_EQ(shell->applied_offset, offset());
    const Page p = page();
    EXPECT_EQ(settings_gui::bottom(p.cards.back()) + 36, shell->scroll->y() + view) << "the last card ends the view";

    // Two units fit: back at the top.
    console.devices.resize(2);
    turn();
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(page().cards.at(0).y, shell->scroll->y() + 18);
}

TEST_F(RebuildScreen, ATabChangeStillShowsTheOtherPageFromItsTop) {
    Console c = consoles::large_editor_console();
    open(c);
    *shell->cells.scroll_offset = 500;
    turn();
    show_tab(CONFIGURATION);
    EXPECT_EQ(offset(), 0);
    *shell->cells.scroll_offset = 400;
    turn();
    show_tab(0);
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(page().cards.at(0).y, shell->scroll->y() + 18);
}

// Switching a lower target to SNMPv3 rebuilds the tab and leaves the
// target's rows where they were.
TEST_F(RebuildScreen, SwitchingALowerTargetToV3KeepsItInPlace) {
    open(consoles::large_editor_console(), CONFIGURATION);
    Fl_Widget* v3 = widget_after("Version", 2, 6);  // the seventh target, SNMPv2c
    reveal(v3);
    v3 = widget_after("Version", 2, 6);
    const int y = v3->y();
    const int kept = offset();
    ASSERT_GT(kept, 0);
    click(v3);
    turn();
    EXPECT_EQ(form().draft->targets[6].version, config::SnmpVersionChoice::V3);
    EXPECT_EQ(offset(), kept);
    EXPECT_EQ(widget_after("Version", 2, 6)->y(), y);
    EXPECT_EQ(Fl::focus(), widget_after("Version", 2, 6)) << "the radio keeps the keyboard";
}

// ---- the keyboard focus

// "Replace", then typing: the keys go into the new secret field, and Save
// sends what was typed.
TEST_F(RebuildScreen, AfterReplaceTheTypedSecretGoesIntoTheNewField) {
    open(editor_console(two_targets_view()), CONFIGURATION);
    click(widget_after("\u2022\u2022\u2022\u2022  unchanged", 1));  // the community's "Replace"
    turn();
    Fl_Input* secret = input_after("Community");
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(Fl::focus(), secret);
    type_here("n3w-c0mmunity");
    turn();
    EXPECT_EQ(*shell->cells.tab, CONFIGURATION) << "no key reached the tab strip";
    screenshot("config-page/config-after-replace");
    ASSERT_TRUE(save_enabled());
    sent.clear();
    click(shell->live.save->widget);
    turn();
    ASSERT_EQ(sent.size(), 1u);
    const auto* save = std::get_if<ClientRequest::SaveConfig>(&sent.back().value);
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(save->patch.snmp_targets.has_value());
    EXPECT_EQ(save->patch.snmp_targets->at(0).community, config::SecretPatch(config::SecretSet{"n3w-c0mmunity"}));
}

// Typing into a target's Name field while a UPS appears (the tab is built
// again): the rest of the text still goes into the same field, at the
// cursor.
TEST_F(RebuildScreen, TypingGoesOnIntoTheSameFieldAcrossARebuild) {
    open(editor_console(two_targets_view()), CONFIGURATION);
    Fl_Input* name = input_after("Name", 1);  // the second target's, empty
    click(name);
    type_here("Rack");
    turn();
    mark_page();
    console.devices.push_back(consoles::listed("ups-3", "Smart 3000"));
    turn();
    ASSERT_TRUE(rebuilt());
    name = input_after("Name", 1);
    EXPECT_EQ(Fl::focus(), name);
    type_here(" B");
    turn();
    EXPECT_EQ(form().draft->targets[1].name, "Rack B");
    EXPECT_EQ(input_value(name), "Rack B");
    EXPECT_EQ(form().draft->targets[0].name, "Rack A") << "the other target untouched";

    // The same across a link that drops and comes back.
    console.link = vantorel_settings::state::Link{vantorel_settings::state::Link::Down{4, "closed"}};
    turn();
    console.link = consoles::connected(true);
    turn();
    type_here("2");
    turn();
    EXPECT_EQ(form().draft->targets[1].name, "Rack B2");
}

// A button keeps the focus on its own card: after a command outcome
// rebuilds the Status page, Space presses the same unit's button again.
TEST_F(RebuildScreen, AButtonKeepsTheFocusOnItsOwnCard) {
    open(consoles::sixteen_devices());
    click(button_of("Back-UPS 701", "Mute beeper"));
    EXPECT_EQ(turn(), (std::vector<ClientRequest>{ClientRequest::SendCommand{"ups-1", 3}}));
    console.command_outcome = vantorel_settings::state::CommandOutcome{"ups-1", 3, true, std::nullopt, now};
    mark_page();
    turn();
    ASSERT_TRUE(rebuilt());
    EXPECT_EQ(Fl::focus(), button_of("Back-UPS 701", "Mute beeper"));
    key_here("space");
    EXPECT_EQ(turn(), (std::vector<ClientRequest>{ClientRequest::SendCommand{"ups-1", 3}}));

    // A new unit listed first moves every card: the focus follows the unit.
    console.devices.insert(console.devices.begin(),
                           consoles::device("ups-new", "Back-UPS 999", consoles::ALL_COMMANDS,
                                            consoles::reading(vantorel_ipc::payload::flag::on_mains)));
    turn();
    EXPECT_EQ(Fl::focus(), button_of("Back-UPS 701", "Mute beeper"));
}

// After "Remove" the focus is on no other target's control: Space and
// Return remove nothing more.
TEST_F(RebuildScreen, AfterRemoveNoKeyActsOnTheNextTarget) {
    open(editor_console(two_targets_view()), CONFIGURATION);
    click(remove_buttons().at(0));
    turn();
    ASSERT_EQ(form().draft->targets.size(), 1u);
    EXPECT_EQ(form().draft->targets[0].host, "ups-b.lan");
    const std::string focused = focused_name();
    EXPECT_FALSE(focused.starts_with("target:")) << focused;
    key_here("space");
    key_here("Return");
    turn();
    EXPECT_EQ(form().draft->targets.size(), 1u);
    EXPECT_EQ(*shell->cells.tab, CONFIGURATION);
}

// ---- two clicks handled in one turn

TEST_F(RebuildScreen, TwoClicksInOneTurnSaveOnceAndRemoveOneTarget) {
    open(editor_console(two_targets_view()), CONFIGURATION);
    type(input_after("Name", 1), "Rack B");
    sent.clear();
    click(shell->live.save->widget);
    click(shell->live.save->widget);
    turn();
    EXPECT_EQ(sent.size(), 1u) << "one SaveConfig";

    open(editor_console(two_targets_view()), CONFIGURATION);
    Fl_Widget* remove = remove_buttons().at(0);
    click(remove);
    click(remove);
    turn();
    ASSERT_EQ(form().draft->targets.size(), 1u) << "one target removed";
    EXPECT_EQ(form().draft->targets[0].host, "ups-b.lan");

    // "Add target" twice in one turn: one target added.
    Fl_Widget* add = page::focus_target(shell->live, page::FocusName{"targets", "", "Add target"});
    ASSERT_NE(add, nullptr);
    click(add);
    click(add);
    turn();
    EXPECT_EQ(form().draft->targets.size(), 2u);
    EXPECT_EQ(focused_name(), "targets/Add target");

    // A radio, then the same card's "Remove", in one turn: the radio's
    // choice stands, the removal waits for the page the user will see.
    Fl_Widget* v3 = widget_after("Version", 2);
    reveal(v3);
    v3 = widget_after("Version", 2);
    click(v3);
    click(remove_buttons().at(0));
    turn();
    ASSERT_EQ(form().draft->targets.size(), 2u);
    EXPECT_EQ(form().draft->targets[0].version, config::SnmpVersionChoice::V3);
}

}  // namespace
