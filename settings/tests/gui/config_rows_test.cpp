// The credential row's wrap, built on its own, and the editor on a link that
// is not privileged where polkit offers the configure action (a run of its
// own: the answer is asked once per process).

#include "settings/tests/gui/screen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace state = vantorel_settings::state;
namespace page = vantorel_settings::page;
using consoles::editor_console;
using consoles::two_targets_view;
using vantorel_ipc::form::ReplaceCredential;
using vantorel_ipc::form::TargetId;

// A credential row built on its own, into a window never shown.
class ConfigPageRows : public settings_gui::PageBuild {
protected:
    void SetUp() override {
        PageBuild::SetUp();
        if (IsSkipped()) return;
        console_ = editor_console(two_targets_view());
        cells.form->adopt(*console_.view);
    }

    // The height of the row, built `width` wide.
    std::int32_t row_height(std::int32_t width, bool stored) {
        win->begin();
        live = page::Live{};
        const page::Build b = build_context(console_);
        page::Cursor c{0, 10, width};
        page::secret_row(b, c, "Community", stored, true, page::Credential::Community, TargetId{0});
        win->end();
        win->clear();
        return c.y - 10;
    }

    std::int32_t fh() const { return vantorel_chrome::input::field_height(fonts.regular, 14); }
    std::int32_t undo() const { return tw(13, "Undo") + 36; }

    state::Console console_;
};

TEST_F(ConfigPageRows, AReplacementRowWrapsUndoWhenTheFieldLeavesNoRoom) {
    page::Secret{page::Credential::Community, TargetId{0}}.set(*cells.form->draft, ReplaceCredential{});
    // Label column, field, gap, button: one line exactly when it all fits.
    const std::int32_t fits = 220 + 220 + 6 + undo();
    EXPECT_EQ(row_height(fits, true), fh());
    EXPECT_EQ(row_height(fits - 1, true), 2 * fh() + 6);
    EXPECT_EQ(*cells.rebuild, true);  // as the cells start; the build does not touch it
}

TEST_F(ConfigPageRows, AKeptRowIsOneLineWhenItsButtonsFit) {
    EXPECT_EQ(row_height(706 - 36, true), fh());
    EXPECT_EQ(row_height(706 - 36, false), fh());
    // Far too narrow: every element after the first of a line moves down.
    EXPECT_EQ(row_height(230, true), 3 * fh() + 2 * 6);
}

// Connected, not privileged, with the configure action installed: the
// editor is offered, "Test" and "Save" are not.
class ConfigPageActionInstalled : public ::testing::Test {
protected:
    void SetUp() override {
        GUI_TEST_PRELUDE();
        ASSERT_TRUE(pkaction_stub::action_installed()) << "run with VANTOREL_TEST_ACTION_INSTALLED=1";
    }
};

TEST_F(ConfigPageActionInstalled, AnInstalledActionOffersTheEditorButNeitherTestNorSave) {
    state::Console console = editor_console(two_targets_view());
    console.link = state::Link{state::Link::Connected{false, "2.1.0"}};
    settings_gui::Screen p(console, settings_gui::CONFIGURATION);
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
