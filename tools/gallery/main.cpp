// Shows every kit control in each state on cards inside a Chrome window.
// Prints "ready" and the window coordinates of a few pixels worth checking
// once everything is drawn, then runs until the window is closed.

#include "chrome/button.hpp"
#include "chrome/event_loop.hpp"
#include "chrome/font.hpp"
#include "chrome/input.hpp"
#include "chrome/pick.hpp"
#include "chrome/scrollbar.hpp"
#include "chrome/tabs.hpp"
#include "chrome/text.hpp"
#include "chrome/toggle.hpp"
#include "chrome/window.hpp"
#include "theme/theme.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/x.H>  // fl_open_display; after the kit headers, for its macros

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vantorel_chrome;

// Window width, the gap around and inside cards, and the step after the button row. For example,
// each full card is `WIDTH - 2 * PAD` = 728 wide.
constexpr int WIDTH = 760;
constexpr int PAD = 16;
constexpr int ROW = 44;

// A named window coordinate, printed after "ready" so a checker can sample the pixel there.
struct Probe {
    const char* name;
    int x;
    int y;
};

// One card of controls in `tone`; returns the focused button's box.
Rect fill_card(Rect card, Tone tone, const font::Slots& fonts, std::vector<Button>& buttons,
               std::vector<Toggle>& toggles) {
    window::card(card, tone);
    const Palette& p = palette(tone);
    // Controls start 20 px inside the card's left edge. With the card at `PAD` that puts them at x
    // = 36.
    const int x0 = card.x + PAD + 4;
    int y = card.y + PAD;
    text::line(Rect{x0, y, 400, 20}, tone == 1 ? "Tone 1: buttons, check boxes, radio buttons" : "Tone 2",
               TextStyle{fonts.bold, 13, p.TEXT});
    y += 28;

    // One window has one focus: the second card shows the same button unfocused.
    const char* names[] = {"Enabled", "Disabled", "Hovered", tone == 1 ? "Focused" : "Not focused", "Mail @ home"};
    // Only ever set at i == 3, so both cards return the fourth button's box.
    Rect focused{};
    for (int i = 0; i < 5; ++i) {
        // Five buttons 124 wide on a 136 pitch. The last one ends at 36 + 544 + 124 = 704, inside
        // the card's right edge at 744.
        const Rect r{x0 + i * 136, y, 124, 32};
        // The last argument is false only for i == 1, the button labelled "Disabled".
        Button b = button::button(r, names[i], fonts.regular, tone, i != 1);
        // Hover is produced by sending `FL_ENTER` straight to the widget, without the pointer
        // being there.
        if (i == 2) b.widget->handle(FL_ENTER);
        // `main` later places the "ring" probe 2 px above this box and sends this button
        // `FL_FOCUS` for its focused look.
        if (i == 3) focused = r;
        buttons.push_back(b);
    }
    // Advances 48 px past the top of the 32-px buttons, which leaves a 16-px gap.
    y += ROW + 4;

    struct T {
        const char* label;
        toggle::Mode mode;
        bool on;
        bool enabled;
        bool hover;
    };
    // Row 0 holds check boxes and row 1 radio buttons, each in five states; the hovered check box
    // is on while the hovered radio button is off.
    const T rows[2][5] = {
        {{"Off", toggle::CHECK, false, true, false},
         {"On", toggle::CHECK, true, true, false},
         {"Hovered", toggle::CHECK, true, true, true},
         {"Disabled off", toggle::CHECK, false, false, false},
         {"Disabled on", toggle::CHECK, true, false, false}},
        {{"Off", toggle::RADIO, false, true, false},
         {"On", toggle::RADIO, true, true, false},
         {"Hovered", toggle::RADIO, false, true, true},
         {"Disabled off", toggle::RADIO, false, false, false},
         {"Disabled on", toggle::RADIO, true, false, false}},
    };
    // One height for every toggle, taken from the font and label size; each row then steps down by
    // it plus 14.
    const int th = toggle::height(fonts.regular, toggle::LABEL_SIZE);
    for (const auto& row : rows) {
        for (int i = 0; i < 5; ++i) {
            const T& t = row[i];
            Toggle g = toggle::toggle(Rect{x0 + i * 136, y, 124, th}, t.label, fonts.regular, tone, t.mode, t.on);
            g.set_enabled(t.enabled);
            if (t.hover) g.widget->handle(FL_ENTER);
            toggles.push_back(g);
        }
        y += th + 14;
    }
    return focused;
}

// The handles of the second card's controls, kept for the probes and so
// that the radio groups stay exclusive.
struct Entries {
    std::vector<Field> fields;
    std::vector<Pick> picks;
    std::vector<Tabs> tabs;
    std::vector<ScrollBar> bars;
    // Coordinates gathered while laying out; `main` prints them after its own probes.
    std::vector<Probe> probes;
};

// Text fields, radio groups, a tab strip and scroll bars on one card.
void fill_entry_card(Rect card, const font::Slots& fonts, Entries& e) {
    window::card(card, 1);
    const Palette& p = SET_A;
    const TextStyle caption{fonts.regular, 12, p.TEXT_MUTED};
    const int x0 = card.x + PAD + 4;
    int y = card.y + PAD;
    text::line(Rect{x0, y, 400, 20}, "Text fields, radio groups, tab strip",
               TextStyle{fonts.bold, 13, p.TEXT});
    y += 26;

    struct F {
        const char* caption;
        const char* text;
        input::Kind kind;
        bool enabled;
    };
    // The first field is the one `main` focuses later, so its caption says "focused".
    const F fields[] = {{"Plain, focused", "ups-01.lan", input::PLAIN, true},
                        {"Masked", "hunter2", input::SECRET, true},
                        {"Disabled", "read only", input::PLAIN, false},
                        {"Masked, disabled", "hunter2", input::SECRET, false}};
    const int fh = input::field_height(fonts.regular, input::TEXT_SIZE);
    const int fw = 108;
    // With a 120-px pitch the four fields span 4 * 120 - 12 = 468 px, the width the tab strip
    // reuses.
    const int fpitch = fw + 12;
    for (int i = 0; i < 4; ++i) {
        const int fx = x0 + i * fpitch;
        text::line(Rect{fx, y, fw, 16}, fields[i].caption, caption);
        Field f = input::field(Rect{fx, y + 18, fw, fh}, fonts.regular, 1, fields[i].kind, fields[i].enabled,
                               std::nullopt);
        f.set_value(fields[i].text);
        e.fields.push_back(f);
    }
    // `on` is the first, focused field and `off` the third, the disabled plain one.
    const Rect on{x0, y + 18, fw, fh};
    const Rect off{x0 + 2 * fpitch, y + 18, fw, fh};
    // Probes sit 8 px inside a field's right end at mid-height, and the ring probe on the first
    // field's top edge.
    e.probes.push_back({"field", on.x + on.w - 8, on.y + on.h / 2});
    e.probes.push_back({"field_ring", on.x + on.w / 2, on.y});  // the ring is the field's own edge
    e.probes.push_back({"field_off", off.x + off.w - 8, off.y + off.h / 2});
    // Steps past the 18-px caption offset, the field itself and a 16-px gap.
    y += 18 + fh + 16;

    const std::vector<pick::Option> options{{"ups-1", "Back-UPS 700"}, {"ups-2", "Smart-UPS 1500"}};
    // The first group has its second option selected and the second group has no selection.
    const std::optional<std::string> selections[] = {"ups-2", std::nullopt};
    const char* pick_captions[] = {"Radio group with a selection", "Radio group with none"};
    const int lh = text::line_height(fonts.regular, toggle::LABEL_SIZE);
    // Geometry for a row at the origin gives the mark's offsets from any row's corner.
    const toggle::Geometry g = toggle::geometry(Rect{0, 0, 0, toggle::height(fonts.regular, toggle::LABEL_SIZE)}, lh);
    const int mark = g.inset + g.mark / 2;  // centre of a radio mark from the row's corner
    // The probes below take the group's rows to lie one toggle height plus 6 apart.
    const int pitch = toggle::height(fonts.regular, toggle::LABEL_SIZE) + 6;
    for (int i = 0; i < 2; ++i) {
        // The second group starts 2 * 120 = 240 px to the right, above the third field.
        const int px = x0 + i * 2 * fpitch;
        text::line(Rect{px, y, 2 * fw, 16}, pick_captions[i], caption);
        Pick k = pick::pick(Rect{px, y + 20, 2 * fw, 0}, fonts.regular, 1, "None", options, selections[i]);
        k.on_change([](const std::optional<std::string>&) {});
        e.picks.push_back(k);
    }
    // The probes treat row 0 as the "None" row. So the selected option in the first group is row 2
    // and the unselected one row 1. In the second group, which has no selection, row 0 is probed.
    e.probes.push_back({"radio_on", x0 + mark, y + 20 + 2 * pitch + g.top + mark});
    e.probes.push_back({"radio_off", x0 + mark, y + 20 + pitch + g.top + mark});
    e.probes.push_back({"none_on", x0 + 2 * fpitch + mark, y + 20 + g.top + mark});
    // The group's height comes from `pick::height` for the two options, since it was created with
    // height 0.
    y += 20 + pick::height(fonts.regular, toggle::LABEL_SIZE, options.size()) + 8;

    text::line(Rect{x0, y, 270, 16}, "Tab strip", caption);
    const std::vector<std::string> labels{"Status", "Configuration"};
    const Rect strip{x0, y + 20, 4 * fpitch - 12, tabs::height(fonts.regular, tabs::LABEL_SIZE)};
    // Tab 0 is passed as the selected one, which the "tab_accent" probe under the first tab relies
    // on.
    e.tabs.push_back(tabs::tabs(strip, labels, fonts.regular, 1, 0, std::nullopt));
    // The first tab's width is taken as its label width plus 36. The probes lie on the strip's
    // bottom row, one in that tab's middle and one 20 px past its end.
    const int first = text::width(fonts.regular, tabs::LABEL_SIZE, labels[0]) + 36;
    e.probes.push_back({"tab_accent", strip.x + first / 2, strip.y + strip.h - 1});
    e.probes.push_back({"tab_rest", strip.x + first + 20, strip.y + strip.h - 1});

}

// Scroll bars over content 1000 with a view of 400, on the page as beside a
// scrolling page: at the top, in the middle, at the bottom, and hovered.
void fill_scroll_bars(Rect area, const font::Slots& fonts, Entries& e) {
    const TextStyle caption{fonts.regular, 12, SET_A.TEXT_MUTED};
    text::line(Rect{area.x, area.y, area.w, 20}, "Scroll bars", TextStyle{fonts.bold, 13, SET_A.TEXT});
    struct B {
        const char* caption;
        std::int32_t offset;
        bool hover;
    };
    // With content 1000 and a view of 400, offsets run from 0 to 600, so 300 is the middle and 600
    // the bottom.
    const B bars[] = {{"Top", 0, false}, {"Middle", 300, false}, {"Bottom", 600, false}, {"Hover", 300, true}};
    const int pitch = area.w / 4;
    const int bar_y = area.y + 26;
    // Leaves 26 px for the heading above and 24 for the captions below; with an area 252 high the
    // bars are 202 tall.
    const int bar_h = area.h - 26 - 24;
    for (int i = 0; i < 4; ++i) {
        // Four columns each a quarter of the area wide. A 12-px bar is centred in each; with the
        // area 196 wide the pitch is 49 and the bar sits 18 px into its column.
        const int bx = area.x + i * pitch + (pitch - 12) / 2;
        ScrollBar b = scrollbar::scrollbar(Rect{bx, bar_y, 12, bar_h}, 1);
        b.set_track(Track{1000, 400, bars[i].offset});
        if (bars[i].hover) b.widget->handle(FL_ENTER);
        text::frame(Rect{area.x + i * pitch, bar_y + bar_h + 4, pitch, 16}, bars[i].caption, caption,
                    FL_ALIGN_INSIDE);
        e.bars.push_back(b);
        if (i == 0) {
            // At the top the thumb covers the upper end and the lower end shows bare track; the
            // bottom bar is the reverse.
            e.probes.push_back({"thumb_top", bx + 6, bar_y + 8});
            e.probes.push_back({"track_top", bx + 6, bar_y + bar_h - 8});
        }
        // At offset 300 the view covers 300..700 of 1000, which includes the centre, so the thumb
        // lies under the middle probe.
        if (i == 1) e.probes.push_back({"thumb_middle", bx + 6, bar_y + bar_h / 2});
        if (i == 2) {
            e.probes.push_back({"thumb_bottom", bx + 6, bar_y + bar_h - 8});
            e.probes.push_back({"track_bottom", bx + 6, bar_y + 8});
        }
        if (i == 3) e.probes.push_back({"thumb_hover", bx + 6, bar_y + bar_h / 2});
    }
}

}  // namespace

int main() {
    // Opens the X connection up front; `fl_display` is used by the `XSync` below.
    fl_open_display();
    // Turns on FLTK's visible keyboard focus for widgets.
    Fl::visible_focus(1);
    const font::Slots fonts = font::resolve();

    const std::string title = "Widget gallery — " + vantorel_theme::product_name(std::nullopt);
    // The window height passed below is 2 * 170 + 284 + 4 * 16 + 40 = 728: three cards, four gaps
    // and room for the closing note.
    const int card_h = 170;
    const int entry_h = 284;
    Chrome chrome = Chrome::open(ChromeSpec{title, std::nullopt, WIDTH, true}, fonts.regular, fonts.bold,
                                 2 * card_h + entry_h + 4 * PAD + 40);
    std::vector<Button> buttons;
    std::vector<Toggle> toggles;
    // Cards start one gap below the title bar.
    const int top = chrome.bar_height + PAD;
    const Rect card_a{PAD, top, WIDTH - 2 * PAD, card_h};
    const Rect card_b{PAD, top + card_h + PAD, WIDTH - 2 * PAD, card_h};
    const Rect focused = fill_card(card_a, 1, fonts, buttons, toggles);
    fill_card(card_b, 2, fonts, buttons, toggles);
    // The entry card is 216 px narrower, leaving a column for the scroll bars.
    const Rect card_c{PAD, card_b.y + card_h + PAD, WIDTH - 2 * PAD - 216, entry_h};
    Entries entries;
    fill_entry_card(card_c, fonts, entries);
    // The scroll column starts at 16 + 512 + 20 = 548 and is 196 wide, so it ends at 744, the
    // right edge of the upper cards; it is 252 high, one gap inside the entry card.
    fill_scroll_bars(Rect{card_c.x + card_c.w + PAD + 4, card_c.y + PAD, 216 - PAD - 4, entry_h - 2 * PAD}, fonts,
                     entries);
    text::block(Rect{PAD, card_c.y + entry_h + 8, WIDTH - 2 * PAD, 36},
                "Labels are plain text: @-> and @square stay as typed. The window closes with the cross.",
                TextStyle{fonts.regular, 12, SET_A.TEXT_MUTED});
    chrome.end();
    chrome.show();
    // One window has one focus: the field has it, the button only its look.
    entries.fields[0].focus();
    // Puts the text cursor after the field's last character.
    entries.fields[0].input->position(entries.fields[0].input->size());
    // `FL_FOCUS` goes straight to the fourth button for its focused look, while keyboard focus
    // stays with the field.
    buttons[3].widget->handle(FL_FOCUS);

    // FLTK draws nothing of a new window before its first Expose; after it,
    // the whole window is drawn and on the server before "ready" is said.
    chrome.window->wait_for_expose();
    // The redraw and flush draw the whole window, and `XSync` waits until the server has processed
    // it all, so the pixels are in place when "ready" is printed.
    chrome.window->redraw();
    Fl::flush();
    XSync(fl_display, False);

    const int lh = text::line_height(fonts.regular, 12);
    // Layout at the title bar's 12-pt line height gives the size of the dot that the "accent"
    // probe centres on.
    const window::Layout l = window::layout(WIDTH, 0, lh);
    // "page" lies 8 px from the left edge, in the margin beside the first card; "card" lies inside
    // that card near its lower right corner.
    std::vector<Probe> probes = {
        {"page", PAD / 2, top + card_h / 2},
        {"card", card_a.x + card_a.w - 40, card_a.y + card_h - 20},
        {"accent", 9 + l.dot / 2, chrome.bar_height / 2},
        {"ring", focused.x + focused.w / 2, focused.y - 2},
        {"bar", WIDTH / 2, chrome.bar_height / 2},
    };
    probes.insert(probes.end(), entries.probes.begin(), entries.probes.end());
    // One line with every probe, flushed at once so a reader on a pipe sees it without waiting.
    std::printf("ready");
    for (const Probe& p : probes) std::printf(" %s=%d,%d", p.name, p.x, p.y);
    std::printf("\n");
    std::fflush(stdout);

    while (chrome.is_open()) event_loop::settle(0.5);
    return 0;
}
