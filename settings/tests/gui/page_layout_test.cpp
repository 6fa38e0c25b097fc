// The shared layout rules and the Status page, read back from the widgets
// they build: positions, sizes, texts, colours and which buttons act.

#include "chrome/text.hpp"
#include "chrome/toggle.hpp"
#include "settings/tests/gui/screen.hpp"
#include "settings/words.hpp"

#include <FL/Fl_Double_Window.H>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace page = vantorel_settings::page;
namespace authorize = vantorel_settings::authorize;
namespace text = vantorel_chrome::text;
namespace words = vantorel_settings::words;
using consoles::NOW;
using settings_gui::bottom;
using settings_gui::Page;
using settings_gui::PageBuild;
using vantorel_chrome::Rect;
using vantorel_ipc::ClientRequest;
using vantorel_settings::CommandCode;
using vantorel_settings::state::CommandOutcome;
using vantorel_settings::state::Console;
using vantorel_settings::state::Link;

namespace {

constexpr int TOP = 90;  // as if the scroll area began at 72
constexpr int X = 18;
constexpr int W = 706;
// Two cards side by side with an 18 gap fill the page column exactly: 344 + 18 + 344 = 706 = W.
constexpr int CARD_W = 344;  // two columns at 706
// Card content width after 18 of padding on each side (308). This matches open_card, whose inner
// width is the outer width minus 36.
constexpr int INNER = CARD_W - 36;

// The words the page shows for a refused link. The refused test expects them as the second text,
// directly under the banner.
const std::string reason_2 = std::string(words::link_failure(vantorel_ipc::DisconnectReason::Refused));
// The exact hint the UPS card must show when an unprivileged user cannot act. Tests use find on it
// to check both that it is present and that it is absent.
const std::string command_hint =
    "Only root, or a member of the \"vantorel\" group, can send commands. From a terminal: sudo vantorel-agent "
    "device command <command>";
const std::string cloud_hint =
    "Only root, or a member of the \"vantorel\" group, can connect the agent. From a terminal: sudo vantorel-agent "
    "enroll --code <code>";

// Builds the Status page into the test window and reads it back from its widgets. Every expected
// position is derived from X, TOP and W above.
class StatusPage : public PageBuild {
protected:
    // The build sits between begin and end so its widgets land in win. now defaults to NOW, and
    // the outcome test passes later times to age a command result.
    Page build(const Console& c, std::int64_t now = NOW) {
        win->begin();
        const page::Build b = build_context(c);
        // The y that page::status returns after its last element. The tests expect it 18 below the
        // last text or card, plus another 18 when cards close the page.
        end = page::status(b, X, TOP, W, now);
        win->end();
        return settings_gui::read_page(*win);
    }
    // A button's height: one line of size-13 text plus 18. This is the same height button_flow
    // gives, so a flow line's pitch is this plus a 6 gap.
    int button_h() const { return lh(13) + 18; }
    // Height of a card title: bold size 15 wrapped to the card's inner width. A short name gives
    // one line; a name with a blank before a long word gives more.
    int title_h(const std::string& s) const { return text::measure(fonts.bold, 15, s, INNER); }

    int end = 0;
};

// Runs only where the test's polkit stand-in says the configure action is
// not installed.
class StatusPageNoAction : public StatusPage {
protected:
    // The base SetUp may skip the test, so the assertion runs only for tests that actually go
    // ahead. A failed assertion here stops the test before any build.
    void SetUp() override {
        StatusPage::SetUp();
        // Returning here keeps a skipped test from failing on the polkit check.
        if (IsSkipped()) return;
        ASSERT_FALSE(authorize::road_exists()) << "run with the stand-in pkaction naming no action";
    }
};

class StatusPageActionInstalled : public StatusPage {
protected:
    void SetUp() override {
        StatusPage::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(authorize::road_exists()) << "run with VANTOREL_TEST_ACTION_INSTALLED=1";
    }
};

// ---- layout rules

TEST_F(PageBuild, TextBlocksHaveALineHeightFloorAndHeadingsDoNot) {
    // An empty text block still takes one size-14 line height, and the cursor moves by the block's
    // height. A heading has no such floor: empty, it advances only its 6 spacing.
    win->begin();
    const Console console;
    const page::Build b = build_context(console);
    page::Cursor c{X, TOP, W};
    Fl_Box* empty = page::text_block(b, c, "", 14, page::colours.TEXT_MUTED);
    EXPECT_EQ(settings_gui::rect_of(*empty), (Rect{X, TOP, W, lh(14)}));
    EXPECT_EQ(c.y, TOP + lh(14));

    const std::string long_text = "The agent refused the connection: check that the agent and this window match.";
    page::Cursor narrow{X, TOP, 120};
    // At width 120 this sentence needs more than two size-12 lines. The cursor must advance by the
    // measured wrapped height, not by a fixed line.
    Fl_Box* wrapped_block = page::text_block(b, narrow, long_text, 12, page::colours.WARNING);
    EXPECT_GT(wrapped_block->h(), 2 * lh(12));
    EXPECT_EQ(narrow.y, TOP + wrapped_block->h());

    page::Cursor h{X, TOP, W};
    page::heading(b, h, "Diagnostics");
    // Heading height is the regular size-15 measure plus 6 spacing below it.
    EXPECT_EQ(h.y, TOP + text::measure(fonts.regular, 15, "Diagnostics", W) + 6);
    page::Cursor none{X, TOP, W};
    page::heading(b, none, "");
    EXPECT_EQ(none.y, TOP + 6) << "a heading has no line-height floor";
    win->end();
}

// With content ending at TOP+100, the frame spans 100 + 18 of bottom padding = 118. The outer
// cursor then moves 18 further, to TOP+136.
TEST_F(PageBuild, CardClosesEighteenBelowItsLastElement) {
    win->begin();
    const Console console;
    const page::Build b = build_context(console);
    page::Cursor outer{X, TOP, W};
    page::Card card = page::open_card(b, outer);
    EXPECT_EQ(card.inner.x, X + 18);
    EXPECT_EQ(card.inner.y, TOP + 18);
    EXPECT_EQ(card.inner.w, W - 36);
    page::close_card(card, TOP + 100, outer);
    EXPECT_EQ(settings_gui::rect_of(*card.frame), (Rect{X, TOP, W, 118}));
    EXPECT_EQ(outer.y, TOP + 136);
    win->end();
    // The frame is added to the group before its content, so FLTK draws it first, underneath.
    EXPECT_EQ(win->child(0), card.frame) << "made before its content, so it lies behind it";
}

// Each button is its text width plus 36. The flow width 2*bw+10 fits two buttons with their 6 gap
// (2*bw+6) but not a third, so the third starts a new line one pitch (lh(13)+24) lower.
TEST_F(PageBuild, ButtonFlowWrapsAndALoneWideButtonStays) {
    win->begin();
    const Console console;
    const page::Build b = build_context(console);
    const int bw = tw(13, "Enable beeper") + 36;
    page::Flow flow = page::button_flow(b, X, TOP, 2 * bw + 10);
    std::vector<page::Button> buttons;
    for (int i = 0; i < 3; ++i) buttons.push_back(page::flow_button(b, flow, "Enable beeper", true));
    EXPECT_EQ(settings_gui::rect_of(*buttons[0].widget), (Rect{X, TOP, bw, lh(13) + 18}));
    EXPECT_EQ(settings_gui::rect_of(*buttons[1].widget), (Rect{X + bw + 6, TOP, bw, lh(13) + 18}));
    EXPECT_EQ(settings_gui::rect_of(*buttons[2].widget), (Rect{X, TOP + lh(13) + 24, bw, lh(13) + 18}));
    EXPECT_EQ(flow.lines, 2);
    // The flow's bottom excludes the trailing gap. Two lines give TOP + 2*(lh(13)+24) - 6.
    EXPECT_EQ(flow.bottom(), TOP + 2 * (lh(13) + 24) - 6);

    // A button wider than the whole flow width still goes at the start of the first line instead
    // of wrapping to an empty second line.
    page::Flow tight = page::button_flow(b, X, TOP, 40);
    const page::Button lone = page::flow_button(b, tight, "Quick battery test", true);
    EXPECT_EQ(lone.widget->x(), X);
    EXPECT_EQ(lone.widget->y(), TOP);
    EXPECT_EQ(tight.lines, 1);

    // The last argument caps the button width at 50, even though the label is wider.
    const page::Button capped = page::button_at(b, X, TOP, "Connect to the cloud", true, 50);
    EXPECT_EQ(capped.widget->w(), 50);
    win->end();
}

// The label column is 220 wide. The cursor is only 100 wide, so the value's width would be
// 100-220; the test expects it clamped to 1. The row height is lh(14)+6.
TEST_F(PageBuild, RowPairIsOneLineAndItsValueNeverNarrowerThanOne) {
    win->begin();
    page::Cursor c{X, TOP, 100};
    Fl_Box* value = page::row_pair(c, "Agent", fonts.regular, fonts.bold);
    EXPECT_EQ(settings_gui::rect_of(*value), (Rect{X + 220, TOP, 1, lh(14) + 6}));
    EXPECT_EQ(c.y, TOP + lh(14) + 6);
    EXPECT_STREQ(value->label(), "");
    EXPECT_EQ(value->labelfont(), fonts.bold);
    win->end();
    // The label was created before the value, so it is child 0. It uses muted size-12 text, while
    // the value starts empty in bold.
    auto* label = dynamic_cast<Fl_Box*>(win->child(0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(settings_gui::rect_of(*label), (Rect{X, TOP, 220, lh(14) + 6}));
    EXPECT_EQ(label->labelsize(), 12);
    EXPECT_EQ(label->labelcolor(), page::colours.TEXT_MUTED);
}

// Each radio is its text width plus 1.5 toggle heights plus 18. The column leaves 5 spare after
// two radios and their 18 gap, so the third wraps back to x+220, rowh+18 lower.
TEST_F(PageBuild, RadioRowWrapsWithinItsColumn) {
    win->begin();
    const Console console;
    const page::Build b = build_context(console);
    const int rowh = vantorel_chrome::toggle::height(fonts.regular, 14);
    const page::RadioChoice choices[] = {{"USB", true}, {"SNMP", false}, {"Simulated UPS for testing", false}};
    const int w0 = tw(14, "USB") + rowh * 3 / 2 + 18;
    const int w1 = tw(14, "SNMP") + rowh * 3 / 2 + 18;
    page::Cursor c{X, TOP, 220 + w0 + 18 + w1 + 5};
    const auto radios = page::radio_row(b, c, "Source", choices, true);
    ASSERT_EQ(radios.size(), 3u);
    EXPECT_EQ(settings_gui::rect_of(*radios[0].widget), (Rect{X + 220, TOP, w0, rowh}));
    EXPECT_EQ(settings_gui::rect_of(*radios[1].widget), (Rect{X + 220 + w0 + 18, TOP, w1, rowh}));
    EXPECT_EQ(radios[2].widget->x(), X + 220);
    EXPECT_EQ(radios[2].widget->y(), TOP + rowh + 18);
    EXPECT_EQ(c.y, TOP + 2 * rowh + 18);
    EXPECT_TRUE(radios[0].state->on);
    EXPECT_FALSE(radios[1].state->on);
    win->end();
}

// set_label compares with the current text first. The same string leaves the damage cleared; a
// changed one sets the label and marks the box for redraw.
TEST_F(PageBuild, SetLabelRedrawsOnlyOnAChange) {
    win->begin();
    Fl_Box* frame = text::line(Rect{X, TOP, 200, 20}, "Configuration saved.", vantorel_chrome::TextStyle{});
    win->end();
    frame->clear_damage();
    page::set_label(frame, "Configuration saved.");
    EXPECT_EQ(frame->damage(), 0);
    page::set_label(frame, "Configuration saved");
    EXPECT_STREQ(frame->label(), "Configuration saved");
    EXPECT_NE(frame->damage(), 0);
}

// ---- Status page

TEST_F(StatusPage, NoDevicesWithAndWithoutTheAgentsReason) {
    // With no devices the page is a single secondary-coloured sentence at full width, and end lies
    // 18 below it.
    const std::string sentence = "The agent is not seeing any UPS.";
    Page p = build(consoles::no_devices(false));
    ASSERT_EQ(p.texts.size(), 1u);
    EXPECT_EQ(p.texts[0].label, sentence);
    EXPECT_EQ(p.texts[0].r, (Rect{X, TOP, W, lh(14)}));
    EXPECT_EQ(p.texts[0].color, page::colours.TEXT_SECONDARY);
    EXPECT_TRUE(p.cards.empty());
    EXPECT_TRUE(p.buttons.empty());
    EXPECT_EQ(end, TOP + lh(14) + 18);

    // Clearing the window removes the previous build's widgets, so read_page sees only the new
    // page. Each later rebuild in these tests relies on this.
    win->clear();
    const Console with_reason = consoles::no_devices(true);
    p = build(with_reason);
    ASSERT_EQ(p.texts.size(), 2u);
    const std::string reason = *with_reason.status->source_unavailable;
    EXPECT_EQ(p.texts[1].label, reason);
    // The agent's reason goes 6 below the sentence, in warning colour at size 12, as tall as it
    // wraps to at width W.
    EXPECT_EQ(p.texts[1].r, (Rect{X, TOP + lh(14) + 6, W, wrapped(12, reason, W)}));
    EXPECT_EQ(p.texts[1].color, page::colours.WARNING);
    EXPECT_EQ(p.texts[1].size, 12);
    EXPECT_EQ(end, bottom(p.texts[1].r) + 18);

    win->clear();
    p = build(Console{});
    // A default Console has no status yet, so there is no reason line, only the link banner and
    // the sentence.
    EXPECT_EQ(p.texts.size(), 2u) << "banner and the sentence, no reason before any status";
    EXPECT_EQ(p.texts.back().label, sentence);
}

TEST_F(StatusPage, OneOnBatteryOneSilent) {
    const Console c = consoles::on_battery_and_silent();
    Page p = build(c);
    const std::string shutdown = "Automatic shutdown: on, powered by \u201cBack-UPS 700\u201d.";
    ASSERT_FALSE(p.texts.empty());
    EXPECT_EQ(p.texts[0].label, shutdown);
    EXPECT_EQ(p.texts[0].color, page::colours.TEXT_MUTED);
    // Cards begin 6 below the one-line shutdown line.
    const int yr = TOP + lh(14) + 6;

    ASSERT_EQ(p.cards.size(), 2u);
    const Rect a = p.cards[0];
    const Rect b = p.cards[1];
    EXPECT_EQ(a.x, X);
    EXPECT_EQ(a.y, yr);
    EXPECT_EQ(a.w, CARD_W);
    // A silent card is 18 of padding + title + 6 + one size-14 line + 18, which is title_h +
    // lh(14) + 42.
    EXPECT_EQ(b, (Rect{X + CARD_W + 18, yr, CARD_W, title_h("Smart-UPS 1500") + lh(14) + 42}));

    // The card on battery: title, amber status line, six rows, two buttons.
    const int S = title_h("Back-UPS 700");
    const settings_gui::Text* title = p.find("Back-UPS 700");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->r, (Rect{X + 18, yr + 18, INNER, S}));
    EXPECT_EQ(title->font, fonts.bold);
    EXPECT_EQ(title->size, 15);
    const std::string line = "Status: On battery, Discharging";
    const settings_gui::Text* status = p.find(line);
    ASSERT_NE(status, nullptr);
    // The status line sits 6 below the title (18 + 6 = 24 from the card top). Its amber colour
    // marks running on battery.
    EXPECT_EQ(status->r, (Rect{X + 18, yr + 24 + S, INNER, text::measure(fonts.regular, 14, line, INNER)}));
    EXPECT_EQ(status->color, page::colours.WARNING);

    // Rows start 6 below the status line and are each lh(14) tall. The label takes half of INNER
    // and the value the rest, 154 and 154 here.
    int row = bottom(status->r) + 6;
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Battery charge", "97%"},         {"Estimated runtime", "45 min 25 s"}, {"Load", "23%"},
        {"Input voltage", "230 V"},        {"Output voltage", "229.6 V"},        {"Temperature", "31.5 \u00b0C"},
    };
    for (const auto& [label, value] : rows) {
        const settings_gui::Text* l = p.find(label);
        ASSERT_NE(l, nullptr) << label;
        EXPECT_EQ(l->r, (Rect{X + 18, row, INNER / 2, lh(14)})) << label;
        EXPECT_EQ(l->size, 12);
        EXPECT_EQ(l->color, page::colours.TEXT_MUTED);
        const settings_gui::Text* v = p.value_of(label);
        ASSERT_NE(v, nullptr) << label;
        EXPECT_EQ(v->label, value);
        EXPECT_EQ(v->r.w, INNER - INNER / 2);
        EXPECT_EQ(v->font, fonts.bold);
        row += lh(14);
    }
    // Only buttons within card a are counted. They start 6 below the last row, and the card closes
    // 18 below them.
    const auto buttons = p.buttons_in(a);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[0].r, (Rect{X + 18, row + 6, tw(13, "Mute beeper") + 36, button_h()}));
    EXPECT_EQ(buttons[1].r.x, X + 18 + buttons[0].r.w + 6);
    EXPECT_TRUE(buttons[0].enabled && buttons[1].enabled);
    EXPECT_EQ(bottom(a), bottom(buttons[0].r) + 18);

    // The silent UPS lists every command but shows none.
    const settings_gui::Text* silent = p.find("No reading received.");
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->r, (Rect{b.x + 18, yr + 24 + title_h("Smart-UPS 1500"), INNER, lh(14)}));
    EXPECT_EQ(silent->color, page::colours.TEXT_MUTED);
    EXPECT_TRUE(p.buttons_in(b).empty());
    EXPECT_EQ(p.buttons.size(), 2u);
    // end is the row's top plus the taller card, plus 18 below the row and 18 closing the page.
    EXPECT_EQ(end, yr + std::max(a.h, b.h) + 18 + 18);
}

// Cards go two per row. The third starts at the left, 18 below the taller card of the first row.
TEST_F(StatusPage, ThreeDevicesTakeTwoRows) {
    Page p = build(consoles::three_devices());
    ASSERT_EQ(p.cards.size(), 3u);
    const Rect a = p.cards[0];
    const Rect b = p.cards[1];
    const Rect c = p.cards[2];
    EXPECT_EQ(a.y, TOP);
    EXPECT_EQ(b.y, TOP);
    EXPECT_EQ(b.x, X + CARD_W + 18);
    EXPECT_GT(a.h, b.h);
    EXPECT_EQ(c.x, X);
    EXPECT_EQ(c.y, TOP + a.h + 18) << "18 below the taller card";
    EXPECT_EQ(end, bottom(c) + 18 + 18);
    // Status colours: mains states are success and a fault is danger.
    EXPECT_EQ(p.find("Status: On mains")->color, page::colours.SUCCESS);
    EXPECT_EQ(p.find("Status: On mains, Charging")->color, page::colours.SUCCESS);
    EXPECT_EQ(p.find("Status: Fault")->color, page::colours.DANGER);
}

// Each button after the first either follows the previous one with a 6 gap, or starts the next
// line at the content's left edge because it would pass the inner width. The card grows by one
// pitch for each extra line.
TEST_F(StatusPage, SixCommandsWrapAndTheCardGrowsByOneLine) {
    Page one = build(consoles::one_command());
    const Rect small = one.cards.at(0);
    win->clear();
    Page all = build(consoles::all_commands());
    const Rect big = all.cards.at(0);
    ASSERT_EQ(all.buttons.size(), 6u);
    const int first = all.buttons[0].r.y;
    const int pitch = lh(13) + 24;
    int lines = 1;
    for (std::size_t i = 1; i < all.buttons.size(); ++i) {
        const Rect& r = all.buttons[i].r;
        const Rect& before = all.buttons[i - 1].r;
        EXPECT_LE(r.x + r.w, X + 18 + INNER) << "within the line end";
        if (r.y == before.y) {
            EXPECT_EQ(r.x, before.x + before.w + 6);
        } else {
            EXPECT_EQ(r.y, before.y + pitch);
            EXPECT_EQ(r.x, X + 18) << "starts the next line";
            EXPECT_GT(before.x + before.w + 6 + r.w, X + 18 + INNER) << "it did not fit";
            ++lines;
        }
    }
    EXPECT_GE(lines, 2);
    EXPECT_EQ(bottom(all.buttons.back().r), first + lines * pitch - 6);
    EXPECT_EQ(big.h, small.h + (lines - 1) * pitch) << lines << " lines";
}

// On a refused link the banner is in warning colour, and the muted reason follows directly below
// with no gap. The shutdown line follows 6 further down. Commands stay visible but disabled, with
// no privilege hint.
TEST_F(StatusPage, RefusedLinkShowsBannerAndReasonAndDisablesCommands) {
    Page p = build(consoles::refused());
    ASSERT_GE(p.texts.size(), 3u);
    EXPECT_EQ(p.texts[0].label, "Connection refused \u2014 last known values");
    EXPECT_EQ(p.texts[0].r, (Rect{X, TOP, W, lh(14)}));
    EXPECT_EQ(p.texts[0].color, page::colours.WARNING);
    EXPECT_EQ(p.texts[1].label, reason_2);
    EXPECT_EQ(p.texts[1].r, (Rect{X, TOP + lh(14), W, wrapped(12, reason_2, W)}));
    EXPECT_EQ(p.texts[1].color, page::colours.TEXT_MUTED);
    EXPECT_EQ(p.texts[2].r.y, bottom(p.texts[1].r) + 6) << "the shutdown line";
    ASSERT_EQ(p.buttons.size(), 2u);
    for (const auto& b : p.buttons) EXPECT_FALSE(b.enabled);
    EXPECT_EQ(p.find(command_hint), nullptr);

    win->clear();
    // A default Link is the connecting state. It has its own banner and no reason line, so the
    // next text comes 6 below the banner.
    Console connecting = consoles::on_battery_and_silent();
    connecting.link = Link{};
    p = build(connecting);
    EXPECT_EQ(p.texts[0].label, "The UPS service is not answering \u2014 last known values");
    EXPECT_EQ(p.texts[1].r.y, TOP + lh(14) + 6) << "no reason line while connecting";
    for (const auto& b : p.buttons) EXPECT_FALSE(b.enabled);
}

// Unprivileged, with no polkit action: a full-width cloud card comes first, 6 below the
// warning-coloured shutdown line. Its note, disabled connect button and wrapped hint each sit 6
// apart, and the card closes 18 below the hint.
TEST_F(StatusPageNoAction, UnprivilegedGetsDisabledButtonsAndHints) {
    const Console c = consoles::unprivileged();
    Page p = build(c);
    const settings_gui::Text* off = p.find("Automatic shutdown: off. This computer will not be shut down when the power fails.");
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->color, page::colours.WARNING);

    ASSERT_EQ(p.cards.size(), 2u);
    const Rect cloud = p.cards[0];
    EXPECT_EQ(cloud.x, X);
    EXPECT_EQ(cloud.w, W);
    EXPECT_EQ(cloud.y, bottom(off->r) + 6);
    const settings_gui::Text* note = p.find("This agent is not connected to a cloud.");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->r, (Rect{X + 18, cloud.y + 18, W - 36, lh(14)}));
    const auto connect = p.buttons_in(cloud);
    ASSERT_EQ(connect.size(), 1u);
    EXPECT_EQ(connect[0].r, (Rect{X + 18, bottom(note->r) + 6, tw(13, "Connect to the cloud") + 36, button_h()}));
    EXPECT_FALSE(connect[0].enabled);
    const settings_gui::Text* hint = p.find(cloud_hint);
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->r, (Rect{X + 18, bottom(connect[0].r) + 6, W - 36, wrapped(12, cloud_hint, W - 36)}));
    EXPECT_EQ(bottom(cloud), bottom(hint->r) + 18);

    // The UPS card follows the cloud card 18 below. Its three commands are disabled, with the
    // command hint at inner width 6 beneath them.
    const Rect ups = p.cards[1];
    EXPECT_EQ(ups.y, bottom(cloud) + 18);
    const auto commands = p.buttons_in(ups);
    ASSERT_EQ(commands.size(), 3u);
    for (const auto& b : commands) EXPECT_FALSE(b.enabled);
    const settings_gui::Text* command = p.find(command_hint);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->r, (Rect{X + 18, bottom(commands.back().r) + 6, INNER, wrapped(12, command_hint, INNER)}));
    EXPECT_EQ(command->color, page::colours.TEXT_MUTED);
    EXPECT_EQ(bottom(ups), bottom(command->r) + 18);

    // Down, the same page has no hints: nobody could act.
    win->clear();
    // With the link down, neither hint appears, even for the same unprivileged console.
    Console down = c;
    down.link = Link{Link::Down{vantorel_ipc::DisconnectReason::NotRunning, "gone"}};
    p = build(down);
    EXPECT_EQ(p.find(cloud_hint), nullptr);
    EXPECT_EQ(p.find(command_hint), nullptr);
}

// With the action installed, all four buttons are enabled and no hint is shown. The cloud card
// therefore closes 18 below its button instead of below a hint.
TEST_F(StatusPageActionInstalled, UnprivilegedWithTheActionInstalledCanAct) {
    Page p = build(consoles::unprivileged());
    ASSERT_EQ(p.buttons.size(), 4u);
    for (const auto& b : p.buttons) EXPECT_TRUE(b.enabled);
    EXPECT_EQ(p.find(cloud_hint), nullptr);
    EXPECT_EQ(p.find(command_hint), nullptr);
    const settings_gui::Text* note = p.find("This agent is not connected to a cloud.");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(bottom(p.cards[0]), bottom(p.buttons[0].r) + 18) << "the cloud card closes below its button";

    win->clear();
    Console down = consoles::unprivileged();
    // A closed link disables every button despite the installed action.
    down.link = Link{Link::Down{vantorel_ipc::DisconnectReason::Closed, "closed"}};
    p = build(down);
    for (const auto& b : p.buttons) EXPECT_FALSE(b.enabled) << "the installed action needs a live link";
}

// A charge of 49.5 is shown as 50%, and a missing charge as an em dash.
TEST_F(StatusPage, ChargeRoundsHalfAwayFromZero) {
    Page p = build(consoles::charge(49.5));
    ASSERT_NE(p.value_of("Battery charge"), nullptr);
    EXPECT_EQ(p.value_of("Battery charge")->label, "50%");
    win->clear();
    p = build(consoles::charge(std::nullopt));
    EXPECT_EQ(p.value_of("Battery charge")->label, "\u2014");
}

// A result line is shown only for the outcome's own UPS, and only while now is within five seconds
// after its time. At +4 it is shown; at +5, before its time, or for another UPS it is not. A
// success is muted; a failure is in warning colour with its reason after a colon.
TEST_F(StatusPage, OutcomeLineForFiveSeconds) {
    struct Case {
        CommandOutcome outcome;
        std::int64_t now;
        std::optional<std::string> line;
        page::Color color;
    };
    const std::vector<Case> cases = {
        {{"ups-a", CommandCode::BeeperMute, true, std::nullopt, NOW}, NOW, "Mute beeper succeeded.", page::colours.TEXT_MUTED},
        {{"ups-a", CommandCode::QuickBatteryTest, false, "busy", NOW},
         NOW + 4,
         "Quick battery test failed: busy.",
         page::colours.WARNING},
        {{"ups-a", CommandCode::BeeperDisable, false, std::nullopt, NOW},
         NOW + 1,
         "Disable beeper failed.",
         page::colours.WARNING},
        {{"ups-a", CommandCode{9}, false, std::nullopt, NOW}, NOW, "Unknown command failed.", page::colours.WARNING},
        {{"ups-a", CommandCode::BeeperMute, true, std::nullopt, NOW}, NOW + 5, std::nullopt, 0},
        {{"ups-a", CommandCode::BeeperMute, true, std::nullopt, NOW + 1}, NOW, std::nullopt, 0},
        {{"ups-b", CommandCode::BeeperMute, true, std::nullopt, NOW}, NOW, std::nullopt, 0},  // another UPS
    };
    // A build with no outcome gives the baseline card and text count. Cases without a line must
    // match it exactly.
    Page plain = build(consoles::all_commands());
    const Rect without = plain.cards.at(0);
    for (const Case& k : cases) {
        win->clear();
        Console c = consoles::all_commands();
        c.command_outcome = k.outcome;
        Page p = build(c, k.now);
        const std::string what = k.line.value_or("none") + " at +" + std::to_string(k.now - NOW);
        if (!k.line) {
            EXPECT_EQ(p.cards.at(0), without) << what;
            EXPECT_EQ(p.texts.size(), plain.texts.size()) << what;
            continue;
        }
        const settings_gui::Text* line = p.find(*k.line);
        ASSERT_NE(line, nullptr) << what;
        // The result line goes 6 below the last button, one size-12 line tall, so the card grows
        // by 6 + lh(12).
        EXPECT_EQ(line->r, (Rect{X + 18, bottom(p.buttons.back().r) + 6, INNER, lh(12)})) << what;
        EXPECT_EQ(line->color, k.color) << what;
        EXPECT_EQ(p.cards.at(0).h, without.h + 6 + lh(12)) << what;
    }
}

// Pressing all six buttons queues four SendCommand requests. The two battery tests instead wait in
// pending, and the later press replaces the earlier one.
TEST_F(StatusPage, BatteryTestsWaitForConfirmationOtherCommandsAreQueued) {
    Page p = build(consoles::all_commands());
    ASSERT_EQ(p.buttons.size(), 6u);
    for (const auto& b : p.buttons) b.widget->activate_now();
    const std::vector<ClientRequest> sent = {
        ClientRequest::SendCommand{"ups-a", 1}, ClientRequest::SendCommand{"ups-a", 2},
        ClientRequest::SendCommand{"ups-a", 3}, ClientRequest::SendCommand{"ups-a", 6}};
    EXPECT_EQ(*cells.outbox, sent);
    ASSERT_TRUE(cells.pending->has_value());
    EXPECT_EQ(**cells.pending, (page::PendingConfirmation{"ups-a", CommandCode::DeepBatteryTest}))
        << "the latest battery test replaces";

    win->clear();
    p = build(consoles::unprivileged());
    // The outbox is cleared after the build so that only the connect press is counted. The press
    // sets enrol and queues nothing.
    cells.outbox->clear();
    p.buttons.at(0).widget->activate_now();  // "Connect to the cloud"
    EXPECT_TRUE(*cells.enrol);
    EXPECT_TRUE(cells.outbox->empty());
}

// A name or a reading too long for its card is shortened with "…" inside
// its frame, the whole text in its tooltip; a name with blanks still wraps.
TEST_F(StatusPage, LongNamesAndAbsurdReadingsStayInsideTheirCards) {
    // Every card must stay within the page column. Every text must lie inside some card's padded
    // content area and be drawn within its own frame; wrapped text must also fit its frame's
    // height.
    Page p = build(consoles::long_names());
    ASSERT_EQ(p.cards.size(), 3u);
    for (const Rect& card : p.cards) {
        EXPECT_LE(card.x + card.w, X + W) << "a card passes the page column";
    }
    for (const settings_gui::Text& t : p.texts) {
        const bool inside = std::any_of(p.cards.begin(), p.cards.end(), [&](const Rect& card) {
            return Page::holds(Rect{card.x + 18, card.y + 18, card.w - 36, card.h - 36}, t.r);
        });
        EXPECT_TRUE(inside) << "\"" << t.label << "\" lies outside the content of every card";
        const int drawn = t.wraps ? text::measure_width(t.font, t.size, t.label, t.r.w)
                                  : text::width(t.font, t.size, t.label);
        EXPECT_LE(drawn, t.r.w) << "\"" << t.label << "\" runs past its frame";
        if (t.wraps) {
            EXPECT_LE(text::measure(t.font, t.size, t.label, t.r.w), t.r.h) << t.label;
        }
    }

    struct Shortened {
        std::string whole;
        const settings_gui::Text* shown;
    };
    const Shortened cases[] = {
        {consoles::NAME_WITHOUT_BLANKS, &p.texts.at(0)},
        {"9223372036854775807 V", p.value_of("Input voltage")},
        {"-9223372036854775808%", p.value_of("Load")},
        {consoles::LONG_WORD_AFTER_A_BLANK, p.texts_in(p.cards[2]).at(0)},
    };
    for (const Shortened& k : cases) {
        ASSERT_NE(k.shown, nullptr) << k.whole;
        EXPECT_TRUE(k.shown->label.ends_with("\u2026")) << k.shown->label;
        // The ellipsis is three bytes in UTF-8. Removing them leaves the shown prefix, which must
        // begin the whole text, and the tooltip must carry the whole text.
        EXPECT_TRUE(k.whole.starts_with(k.shown->label.substr(0, k.shown->label.size() - 3))) << k.shown->label;
        EXPECT_GT(k.shown->label.size(), 3u) << "some of " << k.whole << " is shown";
        EXPECT_EQ(k.shown->tooltip, k.whole);
    }

    // The title keeps the place the name measures: one line without a
    // blank, two when a blank comes before the long word.
    const settings_gui::Text& alone = p.texts.at(0);
    // A name with no blank keeps one bold size-15 line. A long word after a blank takes two lines,
    // equal to what title_h measures.
    EXPECT_EQ(alone.r, (Rect{X + 18, TOP + 18, INNER, text::line_height(fonts.bold, 15)}));
    EXPECT_EQ(alone.font, fonts.bold);
    EXPECT_EQ(p.texts_in(p.cards[2]).at(0)->r.h, 2 * text::line_height(fonts.bold, 15));
    EXPECT_EQ(p.texts_in(p.cards[2]).at(0)->r.h, title_h(consoles::LONG_WORD_AFTER_A_BLANK));

    // Wrapped whole, with no tooltip; so is every reading that fits.
    const settings_gui::Text* wrapped_title = p.find(consoles::NAME_WITH_BLANKS);
    // A name with blanks wraps in full without a tooltip, as does a reading that fits, such as the
    // output voltage.
    ASSERT_NE(wrapped_title, nullptr);
    EXPECT_GE(wrapped_title->r.h, 2 * text::line_height(fonts.bold, 15));
    EXPECT_EQ(wrapped_title->r.h, title_h(consoles::NAME_WITH_BLANKS));
    EXPECT_EQ(wrapped_title->tooltip, "");
    ASSERT_NE(p.value_of("Output voltage"), nullptr);
    EXPECT_EQ(p.value_of("Output voltage")->label, "229.6 V");
    EXPECT_EQ(p.value_of("Output voltage")->tooltip, "");
}

}  // namespace
