// Credential edits stored into the draft, the credential row's wrap, and
// the editor on a link that is not privileged where polkit offers the
// configure action (a process of its own: the answer is asked once).

#include "config_page_harness.hpp"

#include <FL/Fl_Group.H>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace config_page_test;
using drafts::CredentialEdit;
using drafts::KeepCredential;
using drafts::RemoveCredential;
using drafts::ReplaceCredential;

drafts::Draft draft_with_v2c_and_v3() { return drafts::draft_from(two_targets_view()); }

TEST(ConfigPageSecret, SetStoresTheEditOfTheNamedCredentialOnly) {
    struct Case {
        const char* name;
        page::Secret secret;
        bool changes;
    };
    const Case cases[] = {
        {"community of the v2c target", {0, 0}, true},
        {"community of the v3 target", {0, 1}, true},
        {"authentication key of the v3 target", {1, 1}, true},
        {"encryption key of the v3 target", {2, 1}, true},
        {"authentication key of a target without SNMPv3", {1, 0}, false},
        {"encryption key of a target without SNMPv3", {2, 0}, false},
        {"a target that does not exist", {0, 2}, false},
        {"a kind that does not exist", {3, 1}, false},
    };
    for (const Case& c : cases) {
        const drafts::Draft before = draft_with_v2c_and_v3();
        drafts::Draft d = before;
        c.secret.set(d, ReplaceCredential{"n3w"});
        if (!c.changes) {
            EXPECT_EQ(d, before) << c.name;
            continue;
        }
        const drafts::DraftTarget& t = d.targets[c.secret.index];
        const CredentialEdit& stored = c.secret.kind == 0   ? t.community
                                       : c.secret.kind == 1 ? t.v3->auth_key
                                                            : t.v3->priv_key;
        EXPECT_EQ(stored, CredentialEdit(ReplaceCredential{"n3w"})) << c.name;
        // Nothing else moved.
        drafts::Draft back = d;
        c.secret.set(back, KeepCredential{});
        EXPECT_EQ(back, before) << c.name;
    }
}

TEST(ConfigPageSecret, KeyEditsStayInTheBlockWhileTheLevelHidesThem) {
    drafts::Draft d = draft_with_v2c_and_v3();
    page::Secret{2, 1}.set(d, RemoveCredential{});
    d.targets[1].v3->security_level = config::SecurityLevel::NoAuthNoPriv;
    d.targets[1].v3->security_level = config::SecurityLevel::AuthPriv;
    EXPECT_EQ(d.targets[1].v3->priv_key, CredentialEdit(RemoveCredential{}));
}

// A credential row built on its own, in a group of a window never shown.
class ConfigPageRows : public ::testing::Test {
protected:
    void SetUp() override {
        GUI_TEST_PRELUDE();
        const auto slots = gui::open_display();
        font_ = slots.regular;
        bold_ = slots.bold;
        console_ = privileged_console(two_targets_view());
        cells_.form->adopt(*console_.view);
    }

    // The height of the row, built `width` wide.
    std::int32_t row_height(std::int32_t width, bool stored) {
        Fl_Group group(0, 0, 1000, 400);
        page::Live live;
        const page::Build b{console_, cells_.form, cells_.outbox, cells_.rebuild, cells_.enrol, cells_.pending,
                            live,     font_,       bold_};
        page::Cursor c{0, 10, width};
        page::secret_row(b, c, "Community", stored, true, 0, 0);
        group.end();
        return c.y - 10;
    }

    std::int32_t fh() const { return vantorel_chrome::input::field_height(font_, 14); }
    std::int32_t undo() const { return vantorel_chrome::text::width(font_, 13, "Undo") + 36; }

    state::Console console_;
    page::Cells cells_ = page::Cells::make();
    std::int32_t font_ = 0;
    std::int32_t bold_ = 1;
};

TEST_F(ConfigPageRows, AReplacementRowWrapsUndoWhenTheFieldLeavesNoRoom) {
    page::Secret{0, 0}.set(*cells_.form->draft, ReplaceCredential{});
    // Label column, field, gap, button: one line exactly when it all fits.
    const std::int32_t fits = 220 + 220 + 6 + undo();
    EXPECT_EQ(row_height(fits, true), fh());
    EXPECT_EQ(row_height(fits - 1, true), 2 * fh() + 6);
    EXPECT_EQ(*cells_.rebuild, true);  // as the cells start; the build does not touch it
}

TEST_F(ConfigPageRows, AKeptRowIsOneLineWhenItsButtonsFit) {
    EXPECT_EQ(row_height(706 - 36, true), fh());
    EXPECT_EQ(row_height(706 - 36, false), fh());
    // Far too narrow: every element after the first of a line moves down.
    EXPECT_EQ(row_height(230, true), 3 * fh() + 2 * 6);
}

// Connected, not privileged, with the configure action installed: the
// editor is offered, "Test" and "Save" are not.
TEST(ConfigPageRoad, AnInstalledActionOffersTheEditorButNeitherTestNorSave) {
    GUI_TEST_PRELUDE();
    if (!polkit_action_installed(true)) GTEST_SKIP() << "this process asked polkit already: run this test on its own";
    state::Console console = privileged_console(two_targets_view());
    console.link = state::Link{state::Link::Connected{false, "2.1.0"}};
    Page p(console, true);
    EXPECT_EQ(p.frames_labelled("Only root, or a member of the \"vantorel\" group, can change the configuration. "
                                "From a terminal: sudo vantorel-agent config set ..."),
              0u);
    ASSERT_TRUE(p.input_after("Address")->active());
    p.type(p.input_after("Name"), "Rack B");
    EXPECT_EQ(p.form().draft->targets[0].name, "Rack B");
    EXPECT_FALSE(p.save_enabled());
    EXPECT_FALSE(p.test_enabled(0));
    EXPECT_FALSE(p.test_enabled(1));

    // The same draft on a privileged link.
    p.console.link = state::Link{state::Link::Connected{true, "2.1.0"}};
    p.turn();
    EXPECT_TRUE(p.save_enabled());
    EXPECT_TRUE(p.test_enabled(0));
}

}  // namespace
