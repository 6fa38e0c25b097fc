// Shows every kit control in each state on cards inside a Chrome window.
// Prints "ready" and the window coordinates of a few pixels worth checking
// once everything is drawn, then runs until the window is closed.

#include "button.hpp"
#include "event_loop.hpp"
#include "font.hpp"
#include "text.hpp"
#include "theme.hpp"
#include "toggle.hpp"
#include "window.hpp"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>  // fl_open_display; after the kit headers, for its macros

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace vantorel_chrome;

constexpr int WIDTH = 760;
constexpr int PAD = 16;
constexpr int ROW = 44;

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
    const int x0 = card.x + PAD + 4;
    int y = card.y + PAD;
    text::line(Rect{x0, y, 400, 20}, tone == 1 ? "Tone 1: buttons, check boxes, radio buttons" : "Tone 2",
               TextStyle{fonts.bold, 13, p.TEXT});
    y += 28;

    // One window has one focus: the second card shows the same button unfocused.
    const char* names[] = {"Enabled", "Disabled", "Hovered", tone == 1 ? "Focused" : "Not focused", "Mail @ home"};
    Rect focused{};
    for (int i = 0; i < 5; ++i) {
        const Rect r{x0 + i * 136, y, 124, 32};
        Button b = button::button(r, names[i], fonts.regular, tone, i != 1);
        if (i == 2) b.widget->handle(FL_ENTER);
        if (i == 3) focused = r;
        buttons.push_back(b);
    }
    y += ROW + 4;

    struct T {
        const char* label;
        toggle::Mode mode;
        bool on;
        bool enabled;
        bool hover;
    };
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

}  // namespace

int main() {
    fl_open_display();
    Fl::visible_focus(1);
    const font::Slots fonts = font::resolve();

    const std::string title = "Widget gallery — " + vantorel_theme::product_name(std::nullopt);
    const int card_h = 170;
    Chrome chrome = Chrome::open(ChromeSpec{title, std::nullopt, WIDTH, true}, fonts.regular, fonts.bold,
                                 2 * card_h + 3 * PAD + 40);
    std::vector<Button> buttons;
    std::vector<Toggle> toggles;
    const int top = chrome.bar_height + PAD;
    const Rect card_a{PAD, top, WIDTH - 2 * PAD, card_h};
    const Rect card_b{PAD, top + card_h + PAD, WIDTH - 2 * PAD, card_h};
    const Rect focused = fill_card(card_a, 1, fonts, buttons, toggles);
    fill_card(card_b, 2, fonts, buttons, toggles);
    text::block(Rect{PAD, card_b.y + card_h + 8, WIDTH - 2 * PAD, 36},
                "Labels are plain text: @-> and @square stay as typed. The window closes with the cross.",
                TextStyle{fonts.regular, 12, SET_A.TEXT_MUTED});
    chrome.end();
    chrome.show();
    buttons[3].focus();

    // FLTK draws nothing of a new window before its first Expose; after it,
    // the whole window is drawn and on the server before "ready" is said.
    chrome.window->wait_for_expose();
    chrome.window->redraw();
    Fl::flush();
    XSync(fl_display, False);

    const int lh = text::line_height(fonts.regular, 12);
    const window::Layout l = window::layout(WIDTH, 0, lh);
    const Probe probes[] = {
        {"page", PAD / 2, top + card_h / 2},
        {"card", card_a.x + card_a.w - 40, card_a.y + card_h - 20},
        {"accent", 9 + l.dot / 2, chrome.bar_height / 2},
        {"ring", focused.x + focused.w / 2, focused.y - 2},
        {"bar", WIDTH / 2, chrome.bar_height / 2},
    };
    std::printf("ready");
    for (const Probe& p : probes) std::printf(" %s=%d,%d", p.name, p.x, p.y);
    std::printf("\n");
    std::fflush(stdout);

    while (chrome.is_open()) event_loop::settle(0.5);
    return 0;
}
