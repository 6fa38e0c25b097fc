// The main window shown from fixed window states and driven with real X
// events (xdotool): clicks on commands, the wheel, Page Up and Down, the tab
// strip. Screenshots of the Status page go to VANTOREL_SCREENSHOT_DIR/status-page.

#include "chrome/text.hpp"
#include "settings/tests/gui/screen.hpp"
#include "settings/window.hpp"

#include <gtest/gtest.h>

#include <FL/Fl_Menu_Window.H>
#include <FL/Fl_Tooltip.H>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace page = vantorel_settings::page;
namespace text = vantorel_chrome::text;
using consoles::NOW;
using settings_gui::Page;
using shell_driver::pump_until;
using vantorel_chrome::Rect;
using vantorel_ipc::ClientRequest;
using vantorel_settings::CommandCode;
using vantorel_settings::state::Console;
using vantorel_settings::state::Link;

namespace {

class ShellScreen : public ::testing::Test, public settings_gui::Screen {
protected:
    // The font slots that `open_display` returns are what the tests use to measure the tab strip
    // and tab label widths.
    void SetUp() override {
        GUI_TEST_PRELUDE();
        fonts = gui::open_display();
    }
    void TearDown() override {
        // Resets the GUI helpers first, then closes this screen's window, so that each test starts
        // from a fresh window.
        gui::reset();
        close();
    }

    // Opens the window and runs its first turn, as the program's loop does;
    // back once what that turn drew is on the server.
    void open(const Console& c) {
        Screen::open(c);
        // Zero damage means the first turn's drawing has been done. `XSync` then waits until the X
        // server has handled every request sent so far, so later `xdotool` events and screenshots
        // see the drawn window.
        ASSERT_TRUE(pump_until([&] { return window().damage() == 0; }));
        XSync(fl_display, False);
    }
    // Clicks a button; the caller waits for what the click does.
    void click(const settings_gui::ButtonAt& b) { Screen::click(b.widget); }
    // The page area with the pointer over it, away from any control.
    void point_at_page() { point_at(Rect{730, shell->scroll->y() + 60, 4, 4}); }
    // Reads the requested offset, which may lie outside the page until a turn clamps it. A wheel
    // sum can sit at -2 steps or past the end.
    std::int32_t offset() const { return *shell->cells.scroll_offset; }
    // Shrinks the page area so a view height has its own wheel and page steps.
    void view_height(int h) {
        shell->scroll->resize(shell->scroll->x(), shell->scroll->y(), shell->scroll->w(), h);
        turn();
    }

    // A rebuild replaces every widget of the page; a mark on one tells.
    // (Addresses do not: a new widget may take a freed one's place.)
    void mark_page() { shell->scroll->child(0)->user_data(&mark_); }
    bool rebuilt() const { return shell->scroll->child(0)->user_data() != &mark_; }

    vantorel_chrome::font::Slots fonts;
    // Only the address of this field is used, as the tag.
    int mark_ = 0;
};

// The expected layout: a 760-wide window, with 620 pixels under the bar for the tab strip and the
// page area.
TEST_F(ShellScreen, OpensWithTheGeometryAndBuildsTheStatusPageOnTheFirstTurn) {
    open(consoles::three_devices());
    const int bar = shell->chrome.bar_height;
    const int strip = vantorel_chrome::tabs::height(fonts.regular, 14);
    EXPECT_EQ(window().w(), 760);
    EXPECT_EQ(window().h(), bar + 620);
    EXPECT_EQ(settings_gui::rect_of(*shell->tabs.widget), (Rect{0, bar, 760, strip}));
    EXPECT_EQ(settings_gui::rect_of(*shell->scroll), (Rect{0, bar + strip, 760, 620 - strip}));
    // The scroll bar sits 6 pixels from the right edge (742 + 12 = 754) and 6 pixels inside the
    // top and bottom of the page area, so its height is (620 - strip) - 12 = 608 - strip.
    EXPECT_EQ(settings_gui::rect_of(*shell->bar.widget), (Rect{742, bar + strip + 6, 12, 608 - strip}));
    // An `Fl_Scroll` type of 0 shows none of its own scroll bars; the separate `bar` widget does
    // the scrolling.
    EXPECT_EQ(shell->scroll->type(), 0);
    EXPECT_EQ(shell->scroll->color(), 0x0B0E1600u);
    EXPECT_EQ(std::string(window().label()), "UPS");

    // The Status page's key for this console at `NOW` proves the first turn built that page.
    EXPECT_EQ(shell->last_key, page::status_key(console, NOW));
    const Page p = page();
    ASSERT_EQ(p.cards.size(), 3u);
    EXPECT_EQ(p.cards[0].x, 18);
    EXPECT_EQ(p.cards[0].y, shell->scroll->y() + 18);
    // The content height runs from the page top to 36 pixels below the third card's bottom. The
    // first card starts 18 below the page top.
    EXPECT_EQ(shell->content_height, settings_gui::bottom(p.cards[2]) + 36 - shell->scroll->y());
    // The track pairs the content height with the view height, at offset 0.
    EXPECT_EQ(*shell->bar.track, (vantorel_chrome::Track{shell->content_height, shell->scroll->h(), 0}));
}

TEST_F(ShellScreen, ACommandClickQueuesItAndABatteryTestWaitsForConfirmation) {
    open(consoles::all_commands());
    const Page p = page();
    ASSERT_EQ(p.buttons.size(), 6u);
    click(p.buttons[0]);  // "Enable beeper"
    // The click is handled inside the event loop, so the test pumps until the outbox fills.
    ASSERT_TRUE(pump_until([&] { return !shell->cells.outbox->empty(); }));
    EXPECT_EQ(*shell->cells.outbox, (std::vector<ClientRequest>{ClientRequest::SendCommand{"ups-a", 1}}));
    // `turn` hands back the queued requests and empties the outbox, so the same command is not
    // sent twice.
    EXPECT_EQ(turn(), (std::vector<ClientRequest>{ClientRequest::SendCommand{"ups-a", 1}}));
    EXPECT_TRUE(shell->cells.outbox->empty());

    click(p.buttons[3]);  // "Quick battery test"
    // A battery test button fills the pending confirmation and leaves the outbox empty.
    ASSERT_TRUE(pump_until([&] { return shell->cells.pending->has_value(); }));
    EXPECT_EQ(**shell->cells.pending, (page::PendingConfirmation{"ups-a", CommandCode::QuickBatteryTest}));
    EXPECT_TRUE(shell->cells.outbox->empty());
    EXPECT_TRUE(turn().empty()) << "a battery test is never sent by its button";
    EXPECT_TRUE(shell->cells.pending->has_value()) << "the dialog's turn takes it, not the window's";
}

TEST_F(ShellScreen, WheelMovesByTheLineStepAndClampsAtBothEnds) {
    open(consoles::sixteen_devices());
    const int view = shell->scroll->h();
    // The expected line step is a sixth of the view when that is at least 25, else 24. A 150-pixel
    // view gives 25; a 144-pixel view gives 24.
    const int step = view / 6 >= 25 ? view / 6 : 24;
    EXPECT_EQ(*shell->cells.line_step, step);
    const int built = page().cards[0].y;
    const int max = shell->content_height - view;
    // With more than three steps of room, a single step down from the top is not clamped by the
    // end.
    ASSERT_GT(max, 3 * step);

    point_at_page();
    // X button 5 is the wheel turning down; button 4 turns it up.
    xdotool("click 5");
    ASSERT_TRUE(pump_until([&] { return offset() == step; }));
    turn();
    EXPECT_EQ(page().cards[0].y, built - step) << "the page moved by the step";
    EXPECT_EQ(shell->bar.track->offset, step);

    xdotool("click 4 click 4 click 4");
    // Three steps up from one step down leaves the cell at -2 steps. The next turn clamps it to 0.
    ASSERT_TRUE(pump_until([&] { return offset() == step - 3 * step; }));
    turn();
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(page().cards[0].y, built);

    *shell->cells.scroll_offset = max - 5;
    turn();
    xdotool("click 5");
    ASSERT_TRUE(pump_until([&] { return offset() == max - 5 + step; }));
    turn();
    EXPECT_EQ(offset(), max);
    EXPECT_EQ(page().cards[0].y, built - max);
    // `applied_offset` is the offset the page was last moved by. It matches the clamped cell.
    EXPECT_EQ(shell->applied_offset, max);

    // The step follows the view: a sixth of it, never below 24.
    for (const auto& [h, want] : std::vector<std::pair<int, int>>{{150, 25}, {144, 24}, {600, 100}}) {
        view_height(h);
        EXPECT_EQ(*shell->cells.line_step, want) << "view " << h;
        *shell->cells.scroll_offset = 0;
        turn();
        xdotool("click 5");
        EXPECT_TRUE(pump_until([&] { return offset() == want; })) << "view " << h << ": " << offset();
    }
}

TEST_F(ShellScreen, AShortPageDoesNotScroll) {
    open(consoles::no_devices(true));
    ASSERT_LT(shell->content_height, shell->scroll->h());
    // With no devices the page has texts but no cards, so the first text is the reference.
    const int built = page().texts.at(0).r.y;
    point_at_page();
    xdotool("click 5 key Page_Down");
    // The wheel step and Page Down together push the cell past one line step. The turn must still
    // bring it back to 0, because the content is shorter than the view.
    ASSERT_TRUE(pump_until([&] { return offset() > *shell->cells.line_step; }));
    turn();
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(shell->applied_offset, 0);
    EXPECT_EQ(page().texts.at(0).r.y, built);
}

TEST_F(ShellScreen, PageKeysMoveByThePageStepLess24) {
    open(consoles::sixteen_devices());
    point_at_page();
    const int built = page().cards[0].y;
    view_height(500);
    // A 500-pixel view gives a page step of 476 (500 - 24). Page Down moves by 476 - 24 = 452.
    EXPECT_EQ(*shell->cells.page_step, 476);
    xdotool("key Page_Down");
    ASSERT_TRUE(pump_until([&] { return offset() == 452; }));
    turn();
    EXPECT_EQ(page().cards[0].y, built - 452);
    xdotool("key Page_Up key Page_Up");
    // Two presses up from 452 leave the cell at -452, which the turn clamps to 0.
    ASSERT_TRUE(pump_until([&] { return offset() == -452; }));
    turn();
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(page().cards[0].y, built);

    // Far past the end: clamped to the last view.
    for (int i = 0; i < 20; ++i) xdotool("key Page_Down");
    // Twenty presses raise the cell to 9040, which the turn clamps to the content height minus the
    // 500-pixel view.
    ASSERT_TRUE(pump_until([&] { return offset() == 20 * 452; }));
    turn();
    EXPECT_EQ(offset(), shell->content_height - 500);

    view_height(40);
    // In a 40-pixel view, Page Up moves by only 1.
    const int at = offset();
    xdotool("key Page_Up");
    ASSERT_TRUE(pump_until([&] { return offset() == at - 1; })) << "a tiny view moves by 1";
}

TEST_F(ShellScreen, PageKeysWorkWhileAButtonHasTheFocus) {
    open(consoles::sixteen_devices());
    const Page p = page();
    click(p.buttons[0]);
    // The click gives the button the keyboard focus; the test then checks that Page Down still
    // reaches the scroll.
    ASSERT_TRUE(pump_until([&] { return Fl::focus() == p.buttons[0].widget; }));
    turn();
    // From offset 0, Page Down lands on the page step less 24, as with no focus.
    const int k = *shell->cells.page_step - 24;
    xdotool("key Page_Down");
    ASSERT_TRUE(pump_until([&] { return offset() == k; }));
}

TEST_F(ShellScreen, ScrollBarClickBesideTheThumbPagesTheView) {
    open(consoles::sixteen_devices());
    const Rect bar = settings_gui::rect_of(*shell->bar.widget);
    // The point lies 10 to 20 pixels above the bar's bottom, below the thumb at offset 0. A click
    // there pages the view down by its height less 24.
    point_at(Rect{bar.x, bar.y + bar.h - 20, bar.w, 10}, shell->bar.widget);
    xdotool("click 1");
    const int step = shell->scroll->h() - 24;
    ASSERT_TRUE(pump_until([&] { return offset() == step; }));
    // The positions are read after the click but before the turn, so the cards still sit where
    // they were built.
    const int built = page().cards[0].y;
    turn();
    EXPECT_EQ(page().cards[0].y, built - step);
}

TEST_F(ShellScreen, SelectingConfigurationRebuildsFromTheTopOnTheNextTurn) {
    open(consoles::sixteen_devices());
    *shell->cells.scroll_offset = 300;
    turn();
    ASSERT_EQ(shell->applied_offset, 300);
    // The Status tab is its label width plus 36 pixels. Clicking 20 pixels past it lands inside
    // the next tab.
    const int status_width = text::width(fonts.regular, 14, "Status") + 36;
    const Rect strip = settings_gui::rect_of(*shell->tabs.widget);
    point_at(Rect{strip.x + status_width + 20, strip.y + 4, 10, strip.h - 8});
    xdotool("click 1");
    ASSERT_TRUE(pump_until([&] { return *shell->cells.tab == page::Tab::ConfigurationTab; }));
    EXPECT_TRUE(*shell->cells.rebuild);
    // The click only sets the tab and rebuild cells. The page key stays on Status until a turn
    // builds the new page.
    EXPECT_EQ(shell->last_key.rfind("status", 0), 0u) << "nothing happens before the next turn";

    const auto out = turn();
    EXPECT_EQ(out, (std::vector<ClientRequest>{ClientRequest::LoadConfig{}})) << "first view of the tab on a live link";
    EXPECT_EQ(shell->last_key.rfind("config", 0), 0u);
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(shell->applied_offset, 0);
    EXPECT_EQ(shell->bar.track->offset, 0);
    // A second turn on the same connection sends no new `LoadConfig`.
    EXPECT_TRUE(turn().empty()) << "asked once per connection";

    // A point 10 pixels into the strip lies inside the Status tab.
    point_at(Rect{strip.x + 10, strip.y + 4, 10, strip.h - 8});
    xdotool("click 1");
    ASSERT_TRUE(pump_until([&] { return *shell->cells.tab == page::Tab::StatusTab; }));
    turn();
    EXPECT_EQ(shell->last_key, page::status_key(console, NOW));
    EXPECT_EQ(page().cards.at(0).y, shell->scroll->y() + 18) << "from its top";
}

TEST_F(ShellScreen, ATurnWithoutChangeDoesNotRebuild) {
    open(consoles::three_devices());
    mark_page();
    turn();
    // A clock step with nothing else changed keeps the marked widgets.
    turn(NOW + 1);
    EXPECT_FALSE(rebuilt());
    console.command_outcome =
        vantorel_settings::state::CommandOutcome{"ups-a", CommandCode::BeeperEnable, true, std::nullopt, NOW};
    turn(NOW + 1);
    EXPECT_TRUE(rebuilt());
    EXPECT_NE(page().find("Enable beeper succeeded."), nullptr) << "an outcome rebuilds";
    // The rebuild replaced the tagged widget, so the page is tagged again before the expiry
    // checks.
    mark_page();
    turn(NOW + 4);
    EXPECT_FALSE(rebuilt());
    // The outcome, stamped at `NOW`, still shows at `NOW + 4`. It is gone at `NOW + 5`, and that
    // removal is a rebuild of its own.
    turn(NOW + 5);
    EXPECT_TRUE(rebuilt()) << "and its expiry again";
    EXPECT_EQ(page().find("Enable beeper succeeded."), nullptr);
}

TEST_F(ShellScreen, ANewViewMakesADraftAndRebuildsOnce) {
    open(consoles::three_devices());
    mark_page();
    vantorel_ipc::config::ConfigView view;
    view.based_on = "tok-1";
    console.view = view;
    turn();
    // The turn adopts the new view as a form draft and copies its `based_on` token.
    ASSERT_TRUE(shell->cells.form->draft.has_value());
    EXPECT_EQ(shell->cells.form->based_on, "tok-1");
    EXPECT_TRUE(rebuilt()) << "adopting a draft asks for a rebuild";
    mark_page();
    turn();
    EXPECT_FALSE(rebuilt()) << "the same view again changes nothing";
}

TEST_F(ShellScreen, TitleFollowsTheProductNameNotTheAccentAlone) {
    open(consoles::three_devices());
    EXPECT_EQ(shell->chrome.brand->title, "UPS");
    // Only the accent changes here. The title test below shows which change reaches the bar.
    console.status->branding.accent_color = "#22AA66";
    turn();
    EXPECT_EQ(shell->chrome.brand->accent, vantorel_chrome::ACCENT_DEFAULT) << "same name: bar left alone";
    console.status->branding.product_name = "PowerWatch";
    turn();
    EXPECT_EQ(shell->chrome.brand->title, "PowerWatch");
    EXPECT_EQ(shell->brand_title, "PowerWatch");
    EXPECT_EQ(std::string(window().label()), "PowerWatch");
}

TEST_F(ShellScreen, ALinkDownEndsAProbeAndAsksForTheViewAgainWhenBack) {
    open(consoles::three_devices());
    *shell->cells.tab = page::Tab::ConfigurationTab;
    *shell->cells.rebuild = true;
    EXPECT_EQ(turn(), (std::vector<ClientRequest>{ClientRequest::LoadConfig{}}));
    // A probe in progress and a probe failure are set, so the link-down turn can be seen clearing
    // both.
    shell->cells.form->probing = vantorel_settings::form::Probing{vantorel_ipc::form::TargetId{0}, 0};
    shell->cells.form->probe_failure = vantorel_settings::form::ProbeNote{vantorel_ipc::form::TargetId{0}, "timeout"};
    console.link = Link{Link::Down{vantorel_ipc::DisconnectReason::Closed, "closed"}};
    EXPECT_TRUE(turn().empty());
    EXPECT_FALSE(shell->cells.form->probing);
    EXPECT_FALSE(shell->cells.form->probe_failure);
    // The view request is cleared as well, so reconnecting sends `LoadConfig` again.
    EXPECT_FALSE(shell->cells.form->view_requested);
    console.link = consoles::connected(true);
    EXPECT_EQ(turn(), (std::vector<ClientRequest>{ClientRequest::LoadConfig{}}));
}

// A model name with no blank, 60 characters long, and a voltage of 1e30 stay
// inside their card; resting the pointer on the shortened name shows it
// whole.
TEST_F(ShellScreen, ALongNameStaysInsideItsCardAndShowsWholeInItsTooltip) {
    open(consoles::long_names());
    check_layout();
    const Page p = page();
    ASSERT_EQ(p.cards.size(), 3u);
    for (const settings_gui::Text& t : p.texts) {
        const bool inside = std::any_of(p.cards.begin(), p.cards.end(), [&](const Rect& card) {
            // A card's content is the card inset by 18 pixels on every side. Each text must fit
            // inside the content of some card.
            return Page::holds(Rect{card.x + 18, card.y + 18, card.w - 36, card.h - 36}, t.r);
        });
        EXPECT_TRUE(inside) << "\"" << t.label << "\" lies outside the content of every card";
    }
    EXPECT_LE(p.cards[1].x + p.cards[1].w, shell->bar.widget->x()) << "clear of the scroll bar";

    // The widget just after the first card is taken as the model-name title.
    Fl_Box* title = dynamic_cast<Fl_Box*>(widgets().at(1));  // right after its card
    ASSERT_NE(title, nullptr);
    const std::string shown = settings_gui::label_of(title);
    // A shortened label ends in U+2026 (HORIZONTAL ELLIPSIS); the tooltip carries the full name.
    ASSERT_TRUE(shown.ends_with("\u2026")) << shown;
    EXPECT_EQ(settings_gui::tooltip_of(title), consoles::NAME_WITHOUT_BLANKS);
    const auto volts = std::find_if(p.texts.begin(), p.texts.end(), [](const settings_gui::Text& t) {
        // The voltage is matched by its tooltip text, because its label is shortened.
        return t.tooltip == "9223372036854775807 V";
    });
    ASSERT_NE(volts, p.texts.end()) << "the absurd voltage has no tooltip";
    EXPECT_TRUE(volts->label.ends_with("\u2026")) << volts->label;

    point_at(settings_gui::rect_of(*title), title);
    // The tooltip is found as the first visible `Fl_Menu_Window` among FLTK's open windows.
    const auto tooltip = []() -> Fl_Window* {
        for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) {
            if (dynamic_cast<Fl_Menu_Window*>(w) != nullptr && w->visible()) return w;
        }
        return nullptr;
    };
    const auto tooltip_shown = [&] { return tooltip() != nullptr; };
    ASSERT_TRUE(pump_until(tooltip_shown)) << "no tooltip came up over the shortened name";
    EXPECT_EQ(Fl_Tooltip::current(), title);
    // On the server and drawn: FLTK draws nothing of a new window before its
    // first Expose.
    Fl_Window& tip = *tooltip();
    ASSERT_TRUE(pump_until([&] { return gui::viewable(tip); }));
    // Waiting for it to be viewable, then for its Expose, then flushing, makes sure the tooltip is
    // drawn before the screenshot.
    tip.wait_for_expose();
    Fl::flush();
    // The tooltip is a window of its own: take the screen where the window is.
    gui::screenshot_screen(Rect{window().x(), window().y(), window().w(), window().h()},
                           "status-page/status-long-name-tooltip");

    // Moving the pointer away from the title must make the tooltip hide.
    xdotool("mousemove 1270 1010");
    EXPECT_TRUE(pump_until([&] { return !tooltip_shown(); })) << "the tooltip stayed after the pointer left";
}

// ---- screenshots, with the checks a person makes when looking at them

TEST_F(ShellScreen, StatusPageScreenshots) {
    // A default `Console` is the "connecting" state, with no link yet.
    const std::vector<std::pair<std::string, Console>> states = {
        {"no-devices", consoles::no_devices(false)},
        {"no-devices-source-unavailable", consoles::no_devices(true)},
        {"on-battery-and-silent", consoles::on_battery_and_silent()},
        {"three-devices", consoles::three_devices()},
        {"all-commands", consoles::all_commands()},
        {"refused", consoles::refused()},
        {"unprivileged", consoles::unprivileged()},
        {"charge-49.5", consoles::charge(49.5)},
        {"long-names", consoles::long_names()},
        {"connecting", Console{}},
    };
    for (const auto& [name, c] : states) {
        // Each failure is labelled with the state that produced it.
        SCOPED_TRACE(name);
        // Each state gets its own freshly opened window before its layout checks and screenshot.
        open(c);
        check_layout();
        screenshot("status-page/status-" + name);
    }

    open(consoles::sixteen_devices());
    check_layout();
    screenshot("status-page/status-sixteen-devices");
    *shell->cells.scroll_offset = 10000;
    turn();
    screenshot("status-page/status-sixteen-devices-end");
}

}  // namespace
