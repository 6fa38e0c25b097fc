// The "Configuration" tab, built by the main window from fixed window states
// and driven with real X events: typing, radios, credential rows,
// "Add target" / "Remove", "Save" and "Test", diagnostics and events.
// Screenshots go to VANTOREL_SCREENSHOT_DIR/config-page.

#include "settings/tests/gui/screen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

namespace state = vantorel_settings::state;
namespace config = vantorel_ipc::config;
namespace drafts = vantorel_ipc::form;
namespace text = vantorel_chrome::text;
using consoles::editor_console;
using consoles::NOW;
using consoles::two_targets_view;
using settings_gui::CONFIGURATION;
using settings_gui::label_of;
using settings_gui::Screen;
using settings_gui::tooltip_of;
using vantorel_chrome::Rect;
using vantorel_ipc::DisconnectReason;

// Shared fixture for every test below. It only runs the GUI prelude in SetUp, so each test builds
// its own Screen from a console state and the tab to open, and that Screen goes away at the end of
// its scope.
class ConfigPageScreen : public ::testing::Test {
protected:
    void SetUp() override { GUI_TEST_PRELUDE(); }
};

// Typed text ---------------------------------------------------------------

TEST_F(ConfigPageScreen, TypingChangesTheDraftAndTheNoteWithoutARebuild) {
    // Two targets: target 0 is the card whose Address, Port and Name fields the first input_after
    // lookups find.
    Screen p(editor_console(two_targets_view()), CONFIGURATION);
    // last_key is read before any typing and compared at the end; the test takes an unchanged key
    // to mean the page was not built again.
    const std::string key = p.shell->last_key;
    // Keeps the note widget's pointer, not its text, so the last check can prove the same Fl_Box
    // is still the live note.
    Fl_Box* note = p.shell->live.targets.at(0).note;

    // Emptying the address empties the draft host and brings up the empty-address sentence under
    // the card.
    p.type(p.input_after("Address"), "");
    EXPECT_EQ(p.form().draft->targets[0].host, "");
    EXPECT_EQ(label_of(p.shell->live.targets.at(0).note), "The target address cannot be empty.");

    p.type(p.input_after("Address"), "10.0.0.9");
    // The address is now valid but the port is not a number, so the note switches to the port
    // rule; the card shows one sentence at a time.
    p.type(p.input_after("Port"), "abc");
    EXPECT_EQ(p.form().draft->targets[0].host, "10.0.0.9");
    EXPECT_EQ(p.form().draft->targets[0].port, "abc");
    EXPECT_EQ(label_of(p.shell->live.targets.at(0).note), "The port must be a number between 1 and 65535.");

    // A valid port and a new name leave nothing to report: the note label goes back to empty.
    p.type(p.input_after("Port"), "162");
    p.type(p.input_after("Name"), "Rack B");
    EXPECT_EQ(p.form().draft->targets[0].name, "Rack B");
    EXPECT_EQ(label_of(p.shell->live.targets.at(0).note), "");

    // The same widgets all along: nothing was built again.
    EXPECT_EQ(p.shell->last_key, key);
    EXPECT_EQ(p.shell->live.targets.at(0).note, note);
}

// Target 1 is the SNMPv3 card, so the first "User" field belongs to it and the draft change lands
// in targets[1].v3.
TEST_F(ConfigPageScreen, TypingIntoTheV3UserAndTheShutdownFieldsChangesOnlyTheDraft) {
    Screen p(editor_console(two_targets_view()), CONFIGURATION);
    Fl_Box* shutdown_note = p.shell->live.shutdown_note;
    // A single space is stored in the draft exactly as typed, yet the check counts it as an empty
    // user name.
    p.type(p.input_after("User"), " ");
    EXPECT_EQ(p.form().draft->targets[1].v3->user, " ");
    EXPECT_EQ(label_of(p.shell->live.targets.at(1).note), "The SNMPv3 user name cannot be empty.");

    // 9 is one below the lower bound of 10, which is the countdown rule the note states.
    p.type(p.input_after("Countdown (seconds)"), "9");
    EXPECT_EQ(p.form().draft->shutdown.countdown, "9");
    EXPECT_EQ(label_of(p.shell->live.shutdown_note), "The countdown must be between 10 and 300 seconds.");
    p.type(p.input_after("Countdown (seconds)"), "30");
    // The countdown is fixed at 30, and 121 is one past the 120-minute cap, so the shutdown note
    // now states the cap rule instead.
    p.type(p.input_after("Cap on minutes running on battery"), "121");
    EXPECT_EQ(label_of(p.shell->live.shutdown_note),
              "The cap on minutes running on battery must be between 1 and 120.");
    // The shutdown note is updated in place, like the target notes, and is not replaced by a new
    // widget.
    EXPECT_EQ(p.shell->live.shutdown_note, shutdown_note);
}

TEST_F(ConfigPageScreen, TheShutdownControlsChangeOnlyTheDraft) {
    config::ConfigView view = two_targets_view();
    // The configured mains UPS is not among the console's devices, so the editor has to offer it
    // as an extra choice.
    view.shutdown.mains_device_id = "ups-9";  // no longer listed
    Screen p(editor_console(view), CONFIGURATION);
    const std::string key = p.shell->last_key;
    // "None", the two listed units, then the configured one the agent lost.
    EXPECT_EQ(p.frames_labelled("UPS that powers this computer"), 1u);
    // Four radios, and only the last is on: the unlisted configured unit stays selected rather
    // than falling back to "None".
    EXPECT_EQ(p.radios_on("UPS that powers this computer", 4), (std::vector<bool>{false, false, false, true}));

    // The first widget after the label is the "None" radio; choosing it sets the draft id to
    // nullopt and asks for a choice.
    p.click(p.widget_after("UPS that powers this computer", 1));  // "None"
    p.turn();
    EXPECT_EQ(p.form().draft->shutdown.mains_device_id, std::nullopt);
    EXPECT_EQ(label_of(p.shell->live.shutdown_note), "Choose which UPS powers this computer.");
    EXPECT_EQ(p.radios_on("UPS that powers this computer", 4), (std::vector<bool>{true, false, false, false}));

    // The second radio maps to ups-1, a listed device, so the shutdown note clears.
    p.click(p.widget_after("UPS that powers this computer", 2));  // "Smart 1500"
    p.turn();
    EXPECT_EQ(p.form().draft->shutdown.mains_device_id, "ups-1");
    EXPECT_EQ(label_of(p.shell->live.shutdown_note), "");

    // The check box sits right before the label.
    p.click(p.widget_before("UPS that powers this computer", 1));
    p.turn();
    // The check box turns automatic shutdown off in the draft only.
    EXPECT_FALSE(p.form().draft->shutdown.enabled);
    // The radio clicks and the check box all kept last_key unchanged, so none of them rebuilt the
    // page.
    EXPECT_EQ(p.shell->last_key, key);
}

// The agent renames a UPS: its choice reads the new name on the next turn
// and the choice stays on the same unit, saved or not.
TEST_F(ConfigPageScreen, ARenamedUpsIsOfferedUnderItsNewName) {
    Screen p(editor_console(two_targets_view()), CONFIGURATION);
    const std::string old_name = "Smart 1500";
    const std::string new_name = "Smart 1500 XL Rack";
    // Text of the choice for ups-1, past where the old name ends.
    const auto lit_beyond = [&p](const std::string& name) {
        // reveal and draw come first, so the pixels read are those of the current frame with the
        // row in view.
        p.reveal(p.widget_after("UPS that powers this computer", 2));
        p.draw();
        const Fl_Widget* row = p.widget_after("UPS that powers this computer", 2);
        const vantorel_chrome::toggle::Geometry g =
            vantorel_chrome::toggle::geometry(settings_gui::rect_of(*row), text::line_height(p.shell->font, 14));
        // The strip starts 2 px past the text. For example, with a label at x 40 and a name 80 px
        // wide at size 14, the strip starts at 122 and runs to the label's right edge.
        const int end = g.label.x + text::width(p.shell->font, 14, name) + 2;
        return gui::lit_pixels(p.window(), Rect{end, g.label.y, g.label.x + g.label.w - end, g.label.h},
                               vantorel_chrome::SET_A.TEXT_SECONDARY);
    };
    // Here only three radios: "None", ups-1 and ups-2. The configured unit is listed, so no extra
    // choice is added.
    const auto on = [&p] { return p.radios_on("UPS that powers this computer", 3); };
    ASSERT_EQ(on(), (std::vector<bool>{false, true, false}));
    // Before the rename nothing is drawn past the old name's end.
    EXPECT_EQ(lit_beyond(old_name), 0);

    // Only the console's device model changes; the draft's mains id stays "ups-1", which is why
    // the selection holds.
    p.console.devices[0].model = new_name;
    p.turn();
    // Text now reaches past the old name's end, and stops at the new one's.
    EXPECT_GT(lit_beyond(old_name), 0) << "the choice reads longer";
    EXPECT_EQ(lit_beyond(new_name), 0) << "and ends where the new name does";
    EXPECT_EQ(on(), (std::vector<bool>{false, true, false})) << "still on ups-1";
    EXPECT_EQ(p.form().draft->shutdown.mains_device_id, "ups-1");
    p.screenshot("config-page/renamed-ups-choice");

    // The other unit chosen but not saved, then renamed back: the choice
    // stays where the user put it.
    p.click(p.widget_after("UPS that powers this computer", 3));
    p.turn();
    p.console.devices[0].model = old_name;
    p.turn();
    EXPECT_EQ(on(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(p.form().draft->shutdown.mains_device_id, "ups-2");
}

TEST_F(ConfigPageScreen, ASourceTheEditorDoesNotOfferIsExplained) {
    config::ConfigView view = two_targets_view();
    // Mock is a source the editor has no radio for, so neither offered radio can show it as
    // chosen.
    view.source = config::SourceChoice::Mock;
    {
        Screen p(editor_console(view), CONFIGURATION);
        // Both Source radios read as off, because the configured source matches none of them.
        EXPECT_EQ(p.radios_on("Source", 2, 0, 2), (std::vector<bool>{false, false}));
        EXPECT_EQ(p.frames_labelled(
                      "Current source: simulated, set by hand in config.json. It is no longer offered here."),
                  1u);
        // Leaving it for SNMP takes effect at once.
        p.click(p.widget_after("Source", 3));
        p.turn();
        EXPECT_EQ(label_of(p.shell->live.restart_note), "This change takes effect immediately, with no restart.");
    }
    // The first Screen was destroyed at the end of its block; a fresh one shows the unconfigured
    // case with its own sentence.
    view.source = config::SourceChoice::Unconfigured;
    Screen p(editor_console(view), CONFIGURATION);
    EXPECT_EQ(p.frames_labelled("No source configured: the agent is not reading any UPS. Choose one below."), 1u);
    p.check_layout();
}

// Radios and rebuilds ------------------------------------------------------

TEST_F(ConfigPageScreen, SwitchingToV3ShowsTheDefaultsAndSwitchingBackKeepsTheBlock) {
    Screen p(editor_console(two_targets_view()), CONFIGURATION);
    // Target 0 is SNMPv2c with a stored community.
    p.click(p.widget_after("Version", 2));  // "SNMPv3"
    // The key is read after the click but before turn(), so the inequality below shows the change
    // happens during the turn.
    const std::string v2c_key = p.shell->last_key;
    p.turn();
    EXPECT_NE(p.shell->last_key, v2c_key);
    // Switching creates a v3 block in the draft where target 0 had none.
    ASSERT_TRUE(p.form().draft->targets[0].v3.has_value());
    EXPECT_EQ(p.form().draft->targets[0].version, config::SnmpVersionChoice::V3);

    // Card 0 now holds the SNMPv3 rows, with the defaults on.
    EXPECT_EQ(p.input_value(p.input_after("User")), "");
    // A fresh v3 block opens with an empty user and preset radios: the third Security option, the
    // second authentication algorithm and the second encryption algorithm.
    EXPECT_EQ(p.radios_on("Security", 3), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(p.radios_on("Authentication algorithm", 3), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(p.radios_on("Encryption algorithm", 2), (std::vector<bool>{false, true}));
    // Target 0 came from a view target without SNMPv3: no key is stored.
    const std::vector<std::string> keys{"no credential stored", "\u2022\u2022\u2022\u2022  unchanged"};
    EXPECT_EQ(p.row_texts("Authentication key"), keys);
    EXPECT_EQ(p.row_texts("Encryption key"), keys);

    p.type(p.input_after("User"), "ops");
    // The second Security option gives AuthNoPriv, which drops target 0's encryption rows.
    p.click(p.widget_after("Security", 2));  // "Authentication"
    p.turn();
    EXPECT_EQ(p.form().draft->targets[0].v3->security_level, config::SecurityLevel::AuthNoPriv);
    // Only target 1's encryption algorithm frame is left, while both cards still show an
    // authentication key.
    EXPECT_EQ(p.frames_labelled("Encryption algorithm"), 1u);  // target 1's only
    EXPECT_EQ(p.frames_labelled("Authentication key"), 2u);

    // Going back to SNMPv2c keeps the v3 block in the draft, so its values can return later.
    p.click(p.widget_after("Version", 1));  // "SNMPv2c"
    p.turn();
    EXPECT_EQ(p.form().draft->targets[0].version, config::SnmpVersionChoice::V2c);
    ASSERT_TRUE(p.form().draft->targets[0].v3.has_value());
    EXPECT_EQ(p.frames_labelled("Community"), 1u);
    // The community row comes back showing the stored community as unchanged.
    EXPECT_EQ(p.row_texts("Community"), (std::vector<std::string>{"\u2022\u2022\u2022\u2022  unchanged"}));

    p.click(p.widget_after("Version", 2));
    p.turn();
    // Switching to v3 once more restores the user "ops" and the second Security option from the
    // kept block instead of the defaults.
    EXPECT_EQ(p.input_value(p.input_after("User")), "ops");
    EXPECT_EQ(p.radios_on("Security", 3), (std::vector<bool>{false, true, false}));
}

TEST_F(ConfigPageScreen, AlgorithmAndSourceRadiosStoreTheirChoiceAndRebuild) {
    Screen p(editor_console(two_targets_view()), CONFIGURATION);
    // Target 1 is SNMPv3 with SHA and AES; the first algorithm row is its.
    p.click(p.widget_after("Authentication algorithm", 3));  // "SHA-256"
    p.turn();
    EXPECT_EQ(p.form().draft->targets[1].v3->auth_proto, config::AuthProto::Sha256);
    EXPECT_EQ(p.radios_on("Authentication algorithm", 3), (std::vector<bool>{false, false, true}));

    // The first encryption radio gives Des.
    p.click(p.widget_after("Encryption algorithm", 1));  // "DES"
    p.turn();
    EXPECT_EQ(p.form().draft->targets[1].v3->priv_proto, config::PrivProto::Des);

    // Algorithm changes leave the restart note empty; the source change below fills it.
    EXPECT_EQ(label_of(p.shell->live.restart_note), "");
    // The second Source radio gives Usb, which takes effect only after a restart.
    p.click(p.widget_after("Source", 2));  // "USB"
    p.turn();
    EXPECT_EQ(p.form().draft->source, config::SourceChoice::Usb);
    EXPECT_EQ(label_of(p.shell->live.restart_note), "This change takes effect only when the service is restarted.");
}

// Credential rows ----------------------------------------------------------

TEST_F(ConfigPageScreen, ReplaceTypeUndoAndRemoveUndoGiveKeepSetAndClear) {
    Screen p(editor_console(two_targets_view()), CONFIGURATION);
    // A copy of the view is kept, so the patch built below is always compared with the view the
    // page was opened from.
    const config::ConfigView view = *p.console.view;
    // Returns target 0's community from the patch made from the draft; nullopt means nothing would
    // be sent for it, or no targets at all.
    const auto community = [&p, &view]() -> std::optional<config::SecretPatch> {
        const auto patch = drafts::patch_from(*p.form().draft, view);
        if (!patch || !patch->snmp_targets) return std::nullopt;
        return patch->snmp_targets->at(0).community;
    };
    EXPECT_EQ(p.row_texts("Community"), (std::vector<std::string>{"\u2022\u2022\u2022\u2022  unchanged"}));

    // Replace opens an empty secret field: still keep, nothing to save.
    p.click(p.widget_after("\u2022\u2022\u2022\u2022  unchanged", 1));
    p.turn();
    EXPECT_EQ(p.form().draft->targets[0].community, drafts::CredentialEdit(drafts::ReplaceCredential{}));
    Fl_Input* secret = p.input_after("Community");
    ASSERT_NE(secret, nullptr);
    EXPECT_EQ(secret->input_type(), FL_SECRET_INPUT);
    // Replace with nothing typed is still a keep: the draft holds an empty ReplaceCredential, no
    // patch is made and Save stays off.
    EXPECT_EQ(community(), std::nullopt);
    EXPECT_FALSE(p.save_enabled());

    // Typing stores the text without a rebuild; a save would set it.
    const std::string key = p.shell->last_key;
    p.type(secret, "s3cret!");
    EXPECT_EQ(p.shell->last_key, key);
    // Typing fills the replacement in place, with last_key unchanged, and the patch now sets the
    // secret.
    EXPECT_EQ(community(), config::SecretPatch(config::SecretSet{"s3cret!"}));
    EXPECT_TRUE(p.save_enabled());

    // Undo: keep again.
    p.click(p.next(secret));
    p.turn();
    EXPECT_EQ(p.form().draft->targets[0].community, drafts::CredentialEdit(drafts::KeepCredential{}));
    EXPECT_EQ(community(), std::nullopt);
    EXPECT_FALSE(p.save_enabled());

    // Remove credential, then Undo.
    p.click(p.widget_after("\u2022\u2022\u2022\u2022  unchanged", 2));
    p.turn();
    EXPECT_EQ(p.row_texts("Community"), (std::vector<std::string>{"will be removed when you save"}));
    EXPECT_EQ(community(), config::SecretPatch(config::SecretClear{}));
    EXPECT_TRUE(p.save_enabled());
    // "Undo" sits right after the removal notice and restores the unchanged row.
    p.click(p.widget_after("will be removed when you save", 1));
    p.turn();
    EXPECT_EQ(p.row_texts("Community"), (std::vector<std::string>{"\u2022\u2022\u2022\u2022  unchanged"}));
    EXPECT_EQ(community(), std::nullopt);

    // With another change the target is sent, its community as keep.
    p.type(p.input_after("Name"), "Rack C");
    EXPECT_EQ(community(), config::SecretPatch(config::SecretKeep{}));
}

TEST_F(ConfigPageScreen, AReplacementTypedSurvivesARebuildByAnotherControl) {
    Screen p(editor_console(two_targets_view()), CONFIGURATION);
    // Target 1's authentication key.
    p.click(p.widget_after("\u2022\u2022\u2022\u2022  unchanged", 1, 1));
    p.turn();
    p.type(p.input_after("Authentication key"), "k3y-k3y-k3y");
    // A Source radio click rebuilds the page, so the secret field is a new widget.
    p.click(p.widget_after("Source", 2));
    p.turn();
    // The new field is filled from the draft's ReplaceCredential, so the typed key reappears.
    EXPECT_EQ(p.input_value(p.input_after("Authentication key")), "k3y-k3y-k3y");
    EXPECT_EQ(p.form().draft->targets[1].v3->auth_key,
              drafts::CredentialEdit(drafts::ReplaceCredential{"k3y-k3y-k3y"}));
}

TEST_F(ConfigPageScreen, ANotStoredCredentialOffersReplaceOnly) {
    config::ConfigView view = two_targets_view();
    // With no stored community there is nothing to keep or remove, only to replace.
    view.snmp_targets[0].community_set = false;
    Screen p(editor_console(view), CONFIGURATION);
    EXPECT_EQ(p.row_texts("Community"), (std::vector<std::string>{"no credential stored"}));
    // After "Replace" comes the next row's label, not "Remove credential".
    p.click(p.widget_after("no credential stored", 1));
    p.turn();
    EXPECT_EQ(p.form().draft->targets[0].community, drafts::CredentialEdit(drafts::ReplaceCredential{}));
    // After Replace the row holds a single button, "Undo"; no Remove appears, because nothing is
    // stored.
    EXPECT_EQ(p.buttons_in_row("Community"), 1u);  // Undo
}

// Targets added and removed ------------------------------------------------

// Target 0 has no community stored, target 1 has one.
config::ConfigView community_on_second_view() {
    // Target 0 loses its stored community, and target 1 becomes SNMPv2c with one, so both cards
    // show a Community row.
    config::ConfigView view = two_targets_view();
    view.snmp_targets[0].community_set = false;
    view.snmp_targets[1].version = config::SnmpVersionChoice::V2c;
    view.snmp_targets[1].community_set = true;
    return view;
}

TEST_F(ConfigPageScreen, CredentialsFollowTheViewTargetACardWasMadeFrom) {
    Screen p(editor_console(community_on_second_view()), CONFIGURATION);
    EXPECT_EQ(p.row_texts("Community"),
              (std::vector<std::string>{"no credential stored", "\u2022\u2022\u2022\u2022  unchanged"}));

    // Remove the first: the card left was made from view target 1.
    p.click(p.next(p.shell->live.targets.at(0).test.widget));
    p.turn();
    ASSERT_EQ(p.form().draft->targets.size(), 1u);
    // The remaining draft target keeps from = 1, tying it to view target 1 and so to that target's
    // stored community.
    EXPECT_EQ(p.form().draft->targets[0].from, 1u);
    EXPECT_EQ(p.shell->live.targets.size(), 1u);
    EXPECT_EQ(p.row_texts("Community"), (std::vector<std::string>{"\u2022\u2022\u2022\u2022  unchanged"}));

    // A new target stands where view target 1 would be, and has nothing stored.
    p.click(p.widget_before("Automatic shutdown", 1));  // "Add target"
    p.turn();
    ASSERT_EQ(p.form().draft->targets.size(), 2u);
    drafts::DraftTarget blank = drafts::DraftTarget::new_empty();
    // The new target's id is copied into the blank before comparing, so the equality checks every
    // other field against new_empty().
    blank.id = p.form().draft->targets[1].id;  // an id of its own
    EXPECT_EQ(p.form().draft->targets[1], blank);
    // The new id must differ from the surviving target's, even though it takes index 1.
    EXPECT_NE(blank.id, p.form().draft->targets[0].id);
    EXPECT_EQ(p.row_texts("Community"),
              (std::vector<std::string>{"\u2022\u2022\u2022\u2022  unchanged", "no credential stored"}));
    // The new card has nothing stored, so its Community row offers one button, Replace.
    EXPECT_EQ(p.buttons_in_row("Community", 1), 1u);  // "Replace" only
    // New targets start with port "161".
    EXPECT_EQ(p.input_value(p.input_after("Port", 1)), "161");

    // Removing both leaves the sentence and "Add target".
    p.click(p.next(p.shell->live.targets.at(1).test.widget));
    p.turn();
    p.click(p.next(p.shell->live.targets.at(0).test.widget));
    p.turn();
    EXPECT_TRUE(p.form().draft->targets.empty());
    EXPECT_EQ(p.frames_labelled("No SNMP target configured."), 1u);
}

// Save ---------------------------------------------------------------------

TEST_F(ConfigPageScreen, SaveIsOfferedOnlyOnAPrivilegedLinkWithAValidChangedDraft) {
    Screen p(editor_console(two_targets_view()), CONFIGURATION);
    // With the draft equal to the view there is nothing to save.
    EXPECT_FALSE(p.save_enabled());  // nothing changed
    p.type(p.input_after("Name"), "Rack B");
    EXPECT_TRUE(p.save_enabled());
    // 0 is outside 1..65535, so an invalid draft disables Save even though it has changed.
    p.type(p.input_after("Port"), "0");
    EXPECT_FALSE(p.save_enabled());  // invalid
    // "+161 " is accepted: a sign and a trailing space do not make the port invalid.
    p.type(p.input_after("Port"), "+161 ");
    EXPECT_TRUE(p.save_enabled());

    // The draft stays valid and changed, so only the link decides whether Save is offered.
    struct Case {
        const char* name;
        state::Link link;
        bool offered;
    };
    // The first field of Connected is what separates the privileged and unprivileged cases; a Down
    // link never offers Save.
    const Case cases[] = {
        {"privileged", {state::Link::Connected{true, "2.1.0"}}, true},
        {"not privileged", {state::Link::Connected{false, "2.1.0"}}, false},
        {"down", {state::Link::Down{DisconnectReason::Closed, "The connection to the agent was interrupted."}}, false},
    };
    for (const Case& c : cases) {
        // The link is changed on the console and shown after turn().
        p.console.link = c.link;
        p.turn();
        EXPECT_EQ(p.save_enabled(), c.offered) << c.name;
    }
}

TEST_F(ConfigPageScreen, SaveSendsThePatchAndShowsSavingUntilTheOutcome) {
    Screen p(editor_console(two_targets_view()), CONFIGURATION);
    // A note set on the form shows under Save until a save replaces it.
    p.form().note = "An older note.";
    p.turn();
    EXPECT_EQ(label_of(p.shell->live.save_note), "An older note.");
    p.type(p.input_after("Name"), "Rack B");

    // click_save returns the single SaveConfig request sent, if any.
    const auto save = p.click_save();
    ASSERT_TRUE(save.has_value()) << "one SaveConfig";
    // based_on carries the view's revision, so the save is made against the revision the draft
    // came from.
    EXPECT_EQ(save->patch.based_on, "rev-1");
    ASSERT_TRUE(save->patch.snmp_targets.has_value());
    EXPECT_EQ(save->patch.snmp_targets->at(0).name, "Rack B");
    // saving now holds a value; while it does, the note reads "Saving…" and Save is off.
    EXPECT_EQ(p.form().saving, 0u);
    EXPECT_EQ(label_of(p.shell->live.save_note), "Saving\u2026");
    EXPECT_FALSE(p.save_enabled());

    // The saved event is applied and the requests collected so far are dropped, so only what the
    // next turn sends is compared.
    p.console.apply(vantorel_ipc::ClientEvent::ConfigSaved{}, p.now);
    p.sent.clear();
    p.turn();
    EXPECT_EQ(label_of(p.shell->live.save_note), "Configuration saved.");
    // After a save the page asks for the configuration again, with exactly one LoadConfig.
    EXPECT_EQ(p.sent, (std::vector<vantorel_ipc::ClientRequest>{vantorel_ipc::ClientRequest::LoadConfig{}}));
}

// Nothing typed while a save is under way is lost: the editor is disabled
// until the agent answers, and built again from the view read back.
TEST_F(ConfigPageScreen, TheEditorRefusesInputWhileASaveIsUnderWay) {
    Screen p(editor_console(two_targets_view()), CONFIGURATION);
    p.type(p.input_after("Name"), "Rack B");
    // Save is clicked through its widget and turned, which puts the form in the saving state.
    p.click(p.shell->live.save->widget);
    p.turn();
    ASSERT_TRUE(p.form().saving.has_value());
    // Every text field on the page is inactive while saving holds a value.
    for (const char* field : {"Address", "Port", "Name", "User", "Countdown (seconds)"}) {
        EXPECT_FALSE(p.input_after(field)->active()) << field;
    }
    EXPECT_FALSE(p.test_enabled(0));
    // Only the PlainWidget buttons in the Community row are checked; everything else in the row is
    // skipped.
    for (Fl_Widget* w : p.row("Community")) {
        auto* plain = dynamic_cast<vantorel_chrome::PlainWidget*>(w);
        if (plain != nullptr && settings_gui::is_button(*plain)) {
            EXPECT_FALSE(settings_gui::is_enabled(*plain)) << "Replace and Remove credential are off";
        }
    }

    p.reveal(p.input_after("Address"));
    p.screenshot("config-page/config-saving");

    // Typing into the Port field before the agent answers reaches nothing.
    Fl_Input* port = p.input_after("Port");
    // Clicking an inactive field does not give it the keyboard.
    p.click(port);
    EXPECT_NE(Fl::focus(), port);
    // Keys typed then go to whatever has the focus, so the port and the draft keep "161".
    p.type_here("99");
    p.turn();
    EXPECT_EQ(p.input_value(p.input_after("Port")), "161");
    EXPECT_EQ(p.form().draft->targets[0].port, "161");

    // The agent saves and the view is read again: the editor comes back
    // with what the agent holds, enabled.
    p.console.apply(vantorel_ipc::ClientEvent::ConfigSaved{}, p.now);
    p.turn();
    config::ConfigView saved = two_targets_view();
    saved.based_on = "rev-2";
    saved.snmp_targets[0].name = "Rack B";
    p.console.view = saved;
    p.turn();
    // The new view ends the saving state, and its values refill the fields.
    EXPECT_FALSE(p.form().saving.has_value());
    EXPECT_TRUE(p.input_after("Port")->active());
    EXPECT_EQ(p.input_value(p.input_after("Port")), "161");
    EXPECT_EQ(p.input_value(p.input_after("Name")), "Rack B");

    // A failed save gives the editor back with the edits kept.
    p.type(p.input_after("Port"), "1161");
    p.click(p.shell->live.save->widget);
    p.turn();
    EXPECT_FALSE(p.input_after("Port")->active());
    p.console.apply(vantorel_ipc::ClientEvent::Failed{vantorel_ipc::RequestKind::SetConfig, std::nullopt,
                                                      "The configuration changed meanwhile."},
                    p.now);
    p.turn();
    EXPECT_TRUE(p.input_after("Port")->active());
    EXPECT_EQ(p.form().draft->targets[0].port, "1161");
}

// Test ---------------------------------------------------------------------

TEST_F(ConfigPageScreen, TestProbesAValidTargetAndShowsTheAnswerForItsHostAndPort) {
    Screen p(editor_console(two_targets_view()), CONFIGURATION);
    EXPECT_TRUE(p.test_enabled(0));
    EXPECT_TRUE(p.test_enabled(1));
    // An address of only whitespace makes target 0 invalid, so its Test button is disabled.
    p.type(p.input_after("Address"), " ");
    EXPECT_FALSE(p.test_enabled(0));
    p.type(p.input_after("Address"), " 10.0.0.1 ");
    p.type(p.input_after("Port"), "0161");
    ASSERT_TRUE(p.test_enabled(0));
    // Earlier requests are dropped so the next check sees only the probe.
    p.sent.clear();

    p.click(p.shell->live.targets.at(0).test.widget);
    p.turn();
    ASSERT_EQ(p.sent.size(), 1u);
    // The one request must be a ProbeTarget for target 0's trimmed host and parsed port, against
    // the current revision.
    const auto* probe = std::get_if<vantorel_ipc::ClientRequest::ProbeTarget>(&p.sent[0].value);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->based_on, "rev-1");
    EXPECT_EQ(probe->target.host, "10.0.0.1");
    EXPECT_EQ(probe->target.port, 161);
    EXPECT_EQ(probe->target.from, 0u);
    EXPECT_EQ(label_of(p.shell->live.targets.at(0).note), "Testing\u2026");
    EXPECT_FALSE(p.test_enabled(0));
    // A pending probe disables Test on every card, so only one probe is in flight at a time.
    EXPECT_FALSE(p.test_enabled(1));  // one probe at a time

    config::SnmpProbeResult answer;
    answer.outcome = config::ProbeOutcome::Reachable;
    answer.vendor = "Acme";
    answer.model = "PowerBox";
    // The answer names its host and port; it matches target 0, so only that card shows it.
    p.console.apply(vantorel_ipc::ClientEvent::Probe{"10.0.0.1", 161, answer}, p.now);
    p.turn();
    EXPECT_EQ(label_of(p.shell->live.targets.at(0).note), "Answers: Acme PowerBox.");
    EXPECT_EQ(label_of(p.shell->live.targets.at(1).note), "");
    EXPECT_TRUE(p.test_enabled(0));

    // The report belongs to the host and port it echoes.
    p.type(p.input_after("Port"), "162");
    EXPECT_EQ(label_of(p.shell->live.targets.at(0).note), "");
    p.type(p.input_after("Port"), "abc");
    EXPECT_EQ(label_of(p.shell->live.targets.at(0).note), "The port must be a number between 1 and 65535.");
    p.type(p.input_after("Port"), "161");
    EXPECT_EQ(label_of(p.shell->live.targets.at(0).note), "Answers: Acme PowerBox.");

    // A sentence longer than the note's room is shortened, whole in the tooltip.
    config::SnmpProbeResult silent;
    silent.outcome = config::ProbeOutcome::NoResponse;
    p.console.apply(vantorel_ipc::ClientEvent::Probe{"10.0.0.1", 161, silent}, p.now);
    p.turn();
    // user_message gives the full sentence for this outcome, the one expected in the tooltip.
    const std::string whole = silent.user_message("10.0.0.1", 161);
    const std::string shown = label_of(p.shell->live.targets.at(0).note);
    ASSERT_TRUE(shown.ends_with("\u2026")) << shown;
    // substr drops the last 3 bytes, the UTF-8 ellipsis, so the shown prefix must start the full
    // sentence.
    EXPECT_TRUE(whole.starts_with(shown.substr(0, shown.size() - 3))) << shown;
    EXPECT_EQ(tooltip_of(p.shell->live.targets.at(0).note), whole);
    p.check_layout();
}

TEST_F(ConfigPageScreen, AFailedProbeShowsItsTextUnderTheTargetTested) {
    Screen p(editor_console(two_targets_view()), CONFIGURATION);
    // Target 1 is probed; the Failed event below carries no host, and its text still goes under
    // the card that was tested.
    p.click(p.shell->live.targets.at(1).test.widget);
    p.turn();
    EXPECT_EQ(label_of(p.shell->live.targets.at(1).note), "Testing\u2026");
    p.console.apply(vantorel_ipc::ClientEvent::Failed{vantorel_ipc::RequestKind::TestSnmp, std::nullopt,
                                                      "The agent did not answer in time."},
                    p.now);
    p.turn();
    EXPECT_EQ(label_of(p.shell->live.targets.at(1).note), "The agent did not answer in time.");
    EXPECT_EQ(label_of(p.shell->live.targets.at(0).note), "");
}

// "Remove" while a probe is under way: the note stays with the target
// tested, and never shows under one that was not.
TEST_F(ConfigPageScreen, AProbeNoteFollowsItsTargetWhenAnotherIsRemoved) {
    // A failed probe with a reason text, applied in both blocks after a Remove.
    const auto failure = vantorel_ipc::ClientEvent::Failed{vantorel_ipc::RequestKind::TestSnmp, std::nullopt,
                                                           "Timeout talking to 10.0.0.1."};
    // The tested target removed: the one moving into its place shows
    // nothing, before and after the answer.
    {
        Screen p(editor_console(two_targets_view()), CONFIGURATION);
        p.click(p.shell->live.targets.at(0).test.widget);
        p.turn();
        // The tested card is removed; the card that moves into index 0 must not inherit
        // "Testing…".
        p.click(p.next(p.shell->live.targets.at(0).test.widget));  // its "Remove"
        p.turn();
        ASSERT_EQ(p.form().draft->targets.size(), 1u);
        EXPECT_EQ(label_of(p.shell->live.targets.at(0).note), "");
        // Test stays off until the pending probe is answered, even though its target is gone.
        EXPECT_FALSE(p.test_enabled(0)) << "the probe is still under way";
        p.console.apply(failure, p.now);
        p.turn();
        // The answer is shown under no card, and Test comes back.
        EXPECT_EQ(label_of(p.shell->live.targets.at(0).note), "");
        EXPECT_TRUE(p.test_enabled(0));
    }
    // An earlier target removed: the tested one keeps its note.
    {
        Screen p(editor_console(two_targets_view()), CONFIGURATION);
        // Target 1 is tested and card 0 is removed, so the tested card moves to index 0 and keeps
        // its note.
        p.click(p.shell->live.targets.at(1).test.widget);
        p.turn();
        p.click(p.next(p.shell->live.targets.at(0).test.widget));
        p.turn();
        ASSERT_EQ(p.form().draft->targets.size(), 1u);
        EXPECT_EQ(label_of(p.shell->live.targets.at(0).note), "Testing\u2026");
        p.console.apply(failure, p.now);
        p.turn();
        // The failure text lands under the moved card.
        EXPECT_EQ(label_of(p.shell->live.targets.at(0).note), "Timeout talking to 10.0.0.1.");
    }
}

// "Remove", then "Test" of the next card, in one turn: the probe is of that
// card's target, and its note shows under it; "Test" of the removed card
// tests nothing.
TEST_F(ConfigPageScreen, TestAfterRemoveInOneTurnProbesItsOwnTarget) {
    // Runs twice: once clicking Test on the removed card, once on the card that follows it.
    for (const bool own_card : {false, true}) {
        SCOPED_TRACE(own_card ? "the removed card's Test" : "the next card's Test");
        Screen p(editor_console(community_on_second_view()), CONFIGURATION);  // two short cards
        // The first card's buttons near the top of the view, the second card below them.
        *p.shell->cells.scroll_offset = p.shell->live.targets.at(0).test.widget->y() - (p.scroll().y() + 12);
        p.turn();
        Fl_Widget* test = p.shell->live.targets.at(own_card ? 0 : 1).test.widget;
        Fl_Widget* remove = p.next(p.shell->live.targets.at(0).test.widget);
        for (const Fl_Widget* w : {test, remove}) {
            // Both buttons have to be in view without scrolling, so the two clicks below can share
            // a single turn().
            ASSERT_TRUE(w->y() >= p.scroll().y() && w->y() + w->h() <= p.scroll().y() + p.scroll().h())
                << "both in view: no turn between the clicks";
        }
        p.sent.clear();
        p.click(remove);
        // Remove and then Test are both clicked before the one turn(), so the removal and the
        // probe are handled in the same turn.
        p.click(test);
        p.turn();
        ASSERT_EQ(p.form().draft->targets.size(), 1u);
        if (own_card) {
            // Test of the removed card sends nothing and leaves no probe pending.
            EXPECT_TRUE(p.sent.empty());
            EXPECT_FALSE(p.form().probing.has_value());
            continue;
        }
        ASSERT_EQ(p.sent.size(), 1u);
        const auto* probe = std::get_if<vantorel_ipc::ClientRequest::ProbeTarget>(&p.sent[0].value);
        ASSERT_NE(probe, nullptr);
        // The probe uses the next card's own target: view target 1's host, port 1161 and from 1.
        EXPECT_EQ(probe->target.host, "ups-b.lan");
        EXPECT_EQ(probe->target.port, 1161);
        EXPECT_EQ(probe->target.from, 1u);
        // Its note shows at index 0, where that card now sits.
        EXPECT_EQ(label_of(p.shell->live.targets.at(0).note), "Testing\u2026");
    }
}

// Another administrator saves while a probe of 10.0.0.5 waits: the new
// view lists the targets in another order. "Testing…" and the failure
// stay with 10.0.0.5; a view without it shows the answer under no target.
TEST_F(ConfigPageScreen, AProbeNoteFollowsItsTargetIntoAViewSavedElsewhere) {
    config::ConfigView view = two_targets_view();
    // The two targets get different hosts and the same port 161, so only the host tells them
    // apart.
    view.snmp_targets[0].host = "10.0.0.5";
    view.snmp_targets[1].host = "10.0.0.9";
    view.snmp_targets[1].port = 161;
    const auto failure = vantorel_ipc::ClientEvent::Failed{vantorel_ipc::RequestKind::TestSnmp, std::nullopt,
                                                           "probe of 10.0.0.5 failed"};
    // Collects every card's note text in card order.
    const auto notes = [](Screen& p) {
        std::vector<std::string> out;
        for (const auto& t : p.shell->live.targets) out.push_back(label_of(t.note));
        return out;
    };
    {
        Screen p(editor_console(view), CONFIGURATION);
        p.click(p.shell->live.targets.at(0).test.widget);
        p.turn();
        ASSERT_EQ(notes(p), (std::vector<std::string>{"Testing…", ""}));

        config::ConfigView reordered = view;
        reordered.based_on = "rev-2";
        std::swap(reordered.snmp_targets[0], reordered.snmp_targets[1]);
        p.console.view = reordered;
        p.turn();
        ASSERT_EQ(p.input_value(p.input_after("Address")), "10.0.0.9");
        EXPECT_EQ(notes(p), (std::vector<std::string>{"", "Testing…"}));
        p.console.apply(failure, p.now);
        p.turn();
        EXPECT_EQ(notes(p), (std::vector<std::string>{"", "probe of 10.0.0.5 failed"}));
        p.reveal(p.shell->live.targets.at(1).note);
        p.screenshot("config-page/probe-note-after-a-reordered-view");
    }
    {
        Screen p(editor_console(view), CONFIGURATION);
        p.click(p.shell->live.targets.at(0).test.widget);
        p.turn();
        config::ConfigView without = view;
        without.based_on = "rev-2";
        without.snmp_targets.erase(without.snmp_targets.begin());
        p.console.view = without;
        p.turn();
        EXPECT_EQ(notes(p), (std::vector<std::string>{""}));
        EXPECT_FALSE(p.test_enabled(0)) << "the probe is still under way";
        p.console.apply(failure, p.now);
        p.turn();
        EXPECT_EQ(notes(p), (std::vector<std::string>{""}));
        EXPECT_TRUE(p.test_enabled(0));
    }
}

TEST_F(ConfigPageScreen, TestAndSaveStayOffOnALinkThatIsNotPrivileged) {
    state::Console console = editor_console(two_targets_view());
    // The first field of Connected is false, and the editor then shows the sentence below.
    console.link = state::Link{state::Link::Connected{false, "2.1.0"}};
    Screen p(console, CONFIGURATION);
    // No polkit action installed here: the editor says who may change it.
    EXPECT_EQ(p.frames_labelled("Only root, or a member of the \"vantorel\" group, can change the configuration. "
                                "From a terminal: sudo vantorel-agent config set ..."),
              1u);
    // The fields stay inactive, and Test and Save are disabled.
    EXPECT_FALSE(p.input_after("Address")->active());
    EXPECT_FALSE(p.test_enabled(0));
    EXPECT_FALSE(p.save_enabled());
}

// Diagnostics and events ---------------------------------------------------

TEST_F(ConfigPageScreen, DiagnosticsShowTheLinkTheAgentAndTheTwelveNewestEvents) {
    state::Console console = editor_console(two_targets_view());
    // 14 events: odd i on ups-1 and even i on "ups-gone", each one second apart from NOW - 100,
    // with kind i + 1.
    for (int i = 0; i < 14; ++i) {
        console.events.push_back(state::EventLine{i % 2 ? "ups-1" : "ups-gone", NOW - 100 + i, static_cast<std::uint8_t>(i + 1)});
    }
    console.last_failure = "Saving the configuration failed: busy.";
    Screen p(console, CONFIGURATION);
    const std::vector<std::string> values = p.diagnostics();
    // Diagnostic values in row order, starting with the link summary, then an empty reason row and
    // the last failure.
    EXPECT_EQ(values, (std::vector<std::string>{
                          "live (agent 2.1.0, privileged session)", "", "Saving the configuration failed: busy.",
                          "agt-42", "Enrolled", "https://cloud.example.net/api", "Yes", "1 min ago", "7", "snmp",
                          "30 s", "2.1.0", "0.4.3", "SNMP target ups-b.lan does not answer."}));
    EXPECT_EQ(p.frames_labelled("Connected to cloud.example.net"), 1u);
    EXPECT_EQ(p.frames_labelled("Agent agt-42"), 1u);

    const std::vector<std::string> lines = p.event_lines();
    // Only 12 of the 14 events are listed, newest first.
    ASSERT_EQ(lines.size(), 12u);
    // lines[0] is event 13 (odd, so ups-1, shown by its model name) and lines[1] is event 12 on
    // "ups-gone", which is not among the devices and so is shown by its id.
    EXPECT_EQ(lines[0], "1 min ago  \u2014  Smart 1500  \u2014  Unknown event");  // kind 14
    EXPECT_EQ(lines[1], "1 min ago  \u2014  ups-gone  \u2014  Unknown event");
    // lines[4] is event 9, on ups-1, and lines[11] is event 2, the oldest line listed.
    EXPECT_EQ(lines[4], "1 min ago  \u2014  Smart 1500  \u2014  Overload cleared");
    EXPECT_EQ(lines[11], "1 min ago  \u2014  ups-gone  \u2014  Battery low");

    // A link that goes down keeps the values and says why below the row.
    p.console.link =
        state::Link{state::Link::Down{DisconnectReason::Closed, "The connection to the agent was interrupted."}};
    p.turn();
    // The summary is longer than its row: shortened, whole in the tooltip.
    const std::string summary = "interrupted \u2014 The connection to the agent was interrupted.";
    // The shown summary ends in the ellipsis; its prefix, with the ellipsis's 3 bytes dropped,
    // must start the full summary kept in the tooltip.
    const std::string shown = p.diagnostics()[0];
    ASSERT_TRUE(shown.ends_with("\u2026")) << shown;
    EXPECT_TRUE(summary.starts_with(shown.substr(0, shown.size() - 3))) << shown;
    EXPECT_EQ(tooltip_of(p.shell->live.diagnostics[0]), summary);
    EXPECT_EQ(p.diagnostics()[1], "The connection to the agent was interrupted.");
    // The reason fits its row, so it gets no tooltip.
    EXPECT_EQ(tooltip_of(p.shell->live.diagnostics[1]), "");
    EXPECT_EQ(p.diagnostics()[3], "agt-42");
    p.check_layout();
}

TEST_F(ConfigPageScreen, WithoutEventsTheFirstLineSaysSo) {
    Screen p(editor_console(two_targets_view()), CONFIGURATION);
    // Twelve lines are always present; with no events the first says so and the other eleven are
    // empty.
    std::vector<std::string> expected(12);
    expected[0] = "No event recorded.";
    EXPECT_EQ(p.event_lines(), expected);
}

TEST_F(ConfigPageScreen, WithoutAServiceStatusThereIsNoEditorAndOnlyTheLinkRows) {
    // The console has a link and a view but no status, so there are no diagnostics, no editor and
    // no events.
    state::Console console;
    console.link = state::Link{state::Link::Connected{true, "2.1.0"}};
    console.view = two_targets_view();
    Screen p(console, CONFIGURATION);
    EXPECT_EQ(p.frames_labelled("No diagnostics received from the agent."), 1u);
    EXPECT_EQ(p.frames_labelled("SNMP targets"), 0u);
    EXPECT_EQ(p.frames_labelled("Agent identifier"), 0u);
    EXPECT_TRUE(p.shell->live.events.empty());
    // Only the three link rows remain: the summary, an empty reason and an empty failure.
    EXPECT_EQ(p.diagnostics(), (std::vector<std::string>{"live (agent 2.1.0, privileged session)", "", ""}));
}

TEST_F(ConfigPageScreen, AnAgentNotEnrolledHasNoCloudCardAndNoEditor) {
    state::Console console = editor_console(two_targets_view());
    // With enrolled false and no agent id, the cloud card and the editor are both gone.
    console.status->enrolled = false;
    console.status->agent_id.reset();
    Screen p(console, CONFIGURATION);
    EXPECT_EQ(p.frames_labelled("SNMP targets"), 0u);
    EXPECT_EQ(p.frames_labelled("Connected to cloud.example.net"), 0u);
    // The identifier row shows a dash when there is no id.
    EXPECT_EQ(p.diagnostics().at(3), "\u2014");
    EXPECT_EQ(p.diagnostics().at(4), "Not enrolled");
}

// Screenshots --------------------------------------------------------------

TEST_F(ConfigPageScreen, ScreenshotsOfTheTabInItsStates) {
    {
        state::Console console = editor_console(two_targets_view());
        // With no view the tab shows the loading sentence.
        console.view.reset();
        Screen p(console, CONFIGURATION);
        EXPECT_EQ(p.frames_labelled("Reading the configuration\u2026"), 1u);
        p.check_layout();
        p.screenshot("config-page/config-loading");
    }
    {
        state::Console console = editor_console(two_targets_view());
        console.view.reset();
        // A failed read shows its text, and the widget after that text is "Try again".
        console.no_view = state::NoView{state::NoView::Failed{"Reading the configuration failed: the agent is busy."}};
        Screen p(console, CONFIGURATION);
        p.sent.clear();
        p.click(p.widget_after("Reading the configuration failed: the agent is busy.", 1));  // "Try again"
        p.turn();
        // "Try again" sends exactly one LoadConfig.
        EXPECT_EQ(p.sent, (std::vector<vantorel_ipc::ClientRequest>{vantorel_ipc::ClientRequest::LoadConfig{}}));
        p.check_layout();
        p.screenshot("config-page/config-failed");
    }
    {
        Screen p(editor_console(two_targets_view()), CONFIGURATION);
        p.check_layout();
        // screenshot_pages is used for the full editor, while every other state takes a single
        // screenshot.
        p.screenshot_pages("config-page/config-editor");
    }
    {
        state::Console console = editor_console(two_targets_view());
        // The unprivileged state, captured as it is shown.
        console.link = state::Link{state::Link::Connected{false, "2.1.0"}};
        Screen p(console, CONFIGURATION);
        p.check_layout();
        p.screenshot("config-page/config-not-privileged");
    }
    {
        state::Console console = editor_console(two_targets_view());
        // A link down because the service is not running shows the sentence below, and the editor
        // is inactive.
        console.link = state::Link{state::Link::Down{
            DisconnectReason::NotRunning, "The UPS agent service does not appear to be running on this computer."}};
        Screen p(console, CONFIGURATION);
        EXPECT_EQ(p.frames_labelled("The service is not answering \u2014 the configuration cannot be changed."), 1u);
        EXPECT_FALSE(p.input_after("Address")->active());
        p.check_layout();
        p.screenshot("config-page/config-link-down");
    }
    {
        Screen p(editor_console(two_targets_view()), CONFIGURATION);
        // 99999 is above 65535, so the port rule shows in target 0's note.
        p.type(p.input_after("Port"), "99999");
        p.click(p.widget_after("\u2022\u2022\u2022\u2022  unchanged", 1));  // "Replace"
        p.turn();
        // A replacement community is typed into the secret field opened by Replace.
        p.type(p.input_after("Community"), "public2");
        // The note is scrolled into view before the screenshot, so it is in the picture.
        p.reveal(p.shell->live.targets.at(0).note);
        p.check_layout();
        p.screenshot("config-page/config-validation-note");
    }
}

}  // namespace
