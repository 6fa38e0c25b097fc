// A rebuild replaces the page's widgets while the user is using them: a
// press held across it, the scroll position, the keyboard focus, and two
// clicks handled in one turn. Driven with real X events on both tabs.
// Screenshots go to VANTOREL_SCREENSHOT_DIR/status-page and config-page.

#include "settings/tests/gui/screen.hpp"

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
using vantorel_ipc::DisconnectReason;
using vantorel_settings::CommandCode;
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
// on the third unit's button, a reading of another unit changes and the
// page is built again before the release. The same unit's button takes the
// press over and shows it; the release acts once, for that unit alone.
TEST_F(RebuildScreen, APressHeldAcrossAStatusRebuildActsOnceForTheSameUnit) {
    open(consoles::sixteen_devices());
    const Page p = page();
    ASSERT_GE(p.cards.size(), 6u);
    *shell->cells.scroll_offset = p.cards[2].y - p.cards[0].y;  // one row of cards down
    turn();

    struct Row {
        std::string_view label;
        std::vector<ClientRequest> sent;
        std::optional<page::PendingConfirmation> pending;  // a battery test asks first
    };
    const Row rows[] = {
        {"Enable beeper", {ClientRequest::SendCommand{"ups-4", 1}}, std::nullopt},
        {"Deep battery test", {}, page::PendingConfirmation{"ups-4", CommandCode::DeepBatteryTest}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        press(button_of("Back-UPS 704", r.label));
        mark_page();
        console.devices[0].state->input_voltage = console.devices[0].state->input_voltage.value_or(0.0) + 1.0;
        turn();
        ASSERT_TRUE(rebuilt());
        // The release goes to the same unit's button (read before the page
        // is read back, which touches every button's hover).
        Fl_Widget* same = Fl::pushed();
        ASSERT_NE(same, nullptr);
        EXPECT_EQ(page::focus_name(shell->live, same), (page::FocusName{"device:ups-4", "", std::string(r.label)}));
        draw();
        EXPECT_EQ(gui::hex(gui::pixel(window(), same->x() + 4, same->y() + same->h() / 2)),
                  gui::hex(vantorel_chrome::SET_A.CONTROL_HOVER))
            << "shown pressed, as before the rebuild";
        if (r.pending) screenshot("status-page/status-press-held-across-a-rebuild");
        release();
        EXPECT_EQ(turn(), r.sent);
        EXPECT_EQ(page::take(*shell->cells.pending), r.pending);
        EXPECT_TRUE(turn().empty()) << "one release, one command";
    }
}

// A press, then a rebuild that moves the pressed unit's card so that another
// unit's button lies under the pointer, the release: nothing is sent, for
// no unit. Nor when the unit is gone from the new page, nor when the pointer
// left the button before the release.
TEST_F(RebuildScreen, APressStaysWithItsOwnUnitAndNeverActsOnAnother) {
    struct Row {
        std::string_view what;
        std::function<void()> change;
        bool leave_first;
    };
    const Row rows[] = {
        {"a unit listed first moves every card on",
         [this] {
             console.devices.insert(console.devices.begin(),
                                    consoles::device("ups-new", "Back-UPS 999", consoles::ALL_COMMANDS,
                                                     consoles::reading(vantorel_ipc::payload::flag::on_mains)));
         },
         false},
        {"the unit is gone", [this] { std::erase_if(console.devices, [](const auto& d) { return d.device_uid == "ups-2"; }); },
         false},
        {"the pointer leaves the button", [this] { console.devices[0].state->input_voltage = 233.0; }, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        open(consoles::sixteen_devices());
        PlainWidget* b = button_of("Back-UPS 702", "Enable beeper");
        ASSERT_NE(b, nullptr);
        press(b);  // scrolled into view first
        const int x = b->x() + b->w() / 2;
        const int y = b->y() + b->h() / 2;
        mark_page();
        r.change();
        turn();
        ASSERT_TRUE(rebuilt());
        if (r.what.starts_with("a unit listed first")) {
            // Under the pointer now: the same button of the unit before it.
            const auto under = std::ranges::find_if(shell->live.focusable, [&](const page::Focusable& f) {
                const Fl_Widget& w = *f.control;
                return w.x() <= x && x < w.x() + w.w() && w.y() <= y && y < w.y() + w.h();
            });
            ASSERT_NE(under, shell->live.focusable.end());
            EXPECT_EQ(under->name, (page::FocusName{"device:ups-1", "", "Enable beeper"}));
            EXPECT_EQ(Fl::pushed(), button_of("Back-UPS 702", "Enable beeper")) << "the press went with its unit";
        }
        if (r.leave_first) {
            xdotool("mousemove " + screen_point(5, y));  // the page's margin
            ASSERT_TRUE(pump_until([] { return Fl::event_x() == 5; }));
        }
        release();
        EXPECT_TRUE(turn().empty());
        EXPECT_FALSE(shell->cells.pending->has_value());
        EXPECT_TRUE(turn().empty());
    }
}

// The same for a radio and a check box of the Configuration tab, rebuilt by
// a UPS that appears while the button is held: each acts once.
TEST_F(RebuildScreen, APressHeldAcrossAnEditorRebuildActsOnceOnTheSameControl) {
    open(editor_console(two_targets_view()), CONFIGURATION);
    const drafts::Draft before = *form().draft;
    ASSERT_EQ(before.targets[0].version, config::SnmpVersionChoice::V2c);
    // Found afresh each time: every rebuild and scroll replaces or moves them.
    const std::function<Fl_Widget*()> v3 = [this] { return widget_after("Version", 2); };  // the first target's
    const std::function<Fl_Widget*()> check = [this] { return widget_before("UPS that powers this computer", 1); };
    int n = 3;
    const auto held_across_a_rebuild = [&](const std::function<Fl_Widget*()>& control) {
        reveal(control());
        press(control());
        mark_page();
        console.devices.push_back(consoles::listed("ups-" + std::to_string(n++), "Smart 3000"));
        turn();
        ASSERT_TRUE(rebuilt());
        EXPECT_EQ(Fl::pushed(), control());
        release();
        turn();
    };

    held_across_a_rebuild(v3);
    EXPECT_EQ(form().draft->targets[0].version, config::SnmpVersionChoice::V3);
    EXPECT_EQ(form().draft->targets[1], before.targets[1]);
    EXPECT_EQ(form().draft->shutdown, before.shutdown);

    held_across_a_rebuild(check);
    drafts::DraftShutdown flipped = before.shutdown;
    flipped.enabled = !flipped.enabled;
    EXPECT_EQ(form().draft->shutdown, flipped) << "toggled once";
    EXPECT_TRUE(turn().empty());
}

// Another view replaces the draft while the button is held on the
// automatic-shutdown check box (another administrator saved): the rebuilt
// editor's controls stand for the new draft, so the release changes nothing.
TEST_F(RebuildScreen, APressHeldWhileAnotherViewReplacesTheDraftChangesNothing) {
    open(editor_console(two_targets_view()), CONFIGURATION);
    press(widget_before("UPS that powers this computer", 1));
    config::ConfigView other = two_targets_view();
    other.based_on = "rev-2";
    std::swap(other.snmp_targets[0], other.snmp_targets[1]);
    other.snmp_targets[1].name = "Rack A2";
    console.view = other;
    mark_page();
    turn();
    ASSERT_TRUE(rebuilt());
    release();
    turn();
    EXPECT_EQ(*form().draft, drafts::draft_from(other));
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
    show_tab(page::Tab::StatusTab);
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
    console.link =
        vantorel_settings::state::Link{vantorel_settings::state::Link::Down{DisconnectReason::Closed, "closed"}};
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
    console.command_outcome =
        vantorel_settings::state::CommandOutcome{"ups-1", CommandCode::BeeperMute, true, std::nullopt, now};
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
// Return remove nothing more. Nor for targets added here: the second one
// added keeps its own name when the first is removed.
TEST_F(RebuildScreen, AfterRemoveNoKeyActsOnTheNextTarget) {
    struct Row {
        const char* what;
        int added;            // targets added before the removal
        std::size_t removed;  // the card whose "Remove" is clicked
        std::string next_host;
    };
    const Row rows[] = {
        {"a target of the view", 0, 0, "ups-b.lan"},
        {"the first target added", 2, 2, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        open(editor_console(two_targets_view()), CONFIGURATION);
        for (int k = 0; k < r.added; ++k) {
            click(page::focus_target(shell->live, page::FocusName{"targets", "", "Add target"}));
            turn();
        }
        const std::size_t left = 1 + static_cast<std::size_t>(r.added);
        type(input_after("Name", r.removed + 1), "Rack N");  // the next card's
        click(remove_buttons().at(r.removed));
        turn();
        ASSERT_EQ(form().draft->targets.size(), left);
        EXPECT_EQ(form().draft->targets[r.removed].host, r.next_host);
        EXPECT_EQ(form().draft->targets[r.removed].name, "Rack N");
        const std::string focused = focused_name();
        EXPECT_FALSE(focused.starts_with("target:")) << focused;
        key_here("space");
        key_here("Return");
        turn();
        EXPECT_EQ(form().draft->targets.size(), left);
        EXPECT_EQ(*shell->cells.tab, CONFIGURATION);
    }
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

// "Remove", then a radio of the next card, in one turn: the radio names its
// own target, which now stands in the removed one's place.
TEST_F(RebuildScreen, ARadioAfterRemoveInOneTurnActsOnItsOwnTarget) {
    open(editor_console(two_targets_view()), CONFIGURATION);
    const Fl_Scroll& s = scroll();
    // The first card's "Remove" near the top of the view, the second card below it.
    *shell->cells.scroll_offset = remove_buttons().at(0)->y() - (s.y() + 12);
    turn();
    Fl_Widget* remove = remove_buttons().at(0);
    Fl_Widget* v2c = widget_after("Version", 1, 1);  // "SNMPv2c" of the second target
    ASSERT_TRUE(v2c->y() >= s.y() && v2c->y() + v2c->h() <= s.y() + s.h()) << "both in view: no turn between";
    click(remove);
    click(v2c);
    turn();
    ASSERT_EQ(form().draft->targets.size(), 1u);
    EXPECT_EQ(form().draft->targets[0].host, "ups-b.lan");
    EXPECT_EQ(form().draft->targets[0].version, config::SnmpVersionChoice::V2c);
    EXPECT_TRUE(form().draft->targets[0].v3.has_value()) << "its SNMPv3 block kept";
}

}  // namespace
