// Text fields, tab strips and scroll bars as drawn on screen, driven with
// real X input from xdotool. Run on a private X server (with_xvfb.sh).

#include "chrome/input.hpp"
#include "chrome/scrollbar.hpp"
#include "chrome/tabs.hpp"
#include "chrome/tests/gui.hpp"
#include "chrome/window.hpp"

#include <FL/Fl_Input.H>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace vantorel_chrome;
using gui::hex;
using gui::pixel;
using gui::pump_until;

// Runs xdotool through the shell. The ASSERT fails the test but returns only from this helper, so
// callers continue.
void xdotool(const std::string& args) {
    const std::string cmd = "xdotool " + args;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

Rect rect_of(const Fl_Widget& w) { return Rect{w.x(), w.y(), w.w(), w.h()}; }

class ChromeScreenControls : public ::testing::Test {
protected:
    void SetUp() override {
        GUI_TEST_PRELUDE();
        gui::reset();
        // Parks the real pointer far from the window so no control starts out hovered.
        xdotool("mousemove 1200 1000");
        chrome = std::make_unique<Chrome>(
            Chrome::open(ChromeSpec{"Controls", std::nullopt, 500, false}, 0, 1, 460));
        // Controls are placed below the window's bar, starting at its height.
        top = chrome->bar_height;
    }
    void TearDown() override {
        gui::reset();
        chrome.reset();
    }
    void show() {
        // end() closes the chrome's group, so later widgets are not added to it.
        chrome->end();
        chrome->show();
        Fl_Window& w = *chrome->window;
        ASSERT_TRUE(pump_until([&] { return gui::viewable(w); }));
        // FLTK draws nothing of a new window before its first Expose.
        w.wait_for_expose();
        drawn();
    }
    // Pumps until nothing is left to draw.
    void drawn() {
        // Polls until no damage is pending, then flushes so the drawn pixels can be read back.
        ASSERT_TRUE(pump_until([&] { return chrome->window->damage() == 0; }));
        Fl::flush();
    }
    // Moves the real pointer to a window point.
    void point_at(int x, int y) {
        // Window point (x, y) is taken to be at screen (120 + x, 120 + y). The wait ends when FLTK
        // reports the motion at that same window point.
        xdotool("mousemove " + std::to_string(120 + x) + " " + std::to_string(120 + y));
        ASSERT_TRUE(pump_until([&] { return Fl::event_x() == x && Fl::event_y() == y; }));
    }
    // A real click where the pointer is, handled to its release.
    void click() {
        xdotool("click 1");
        // A click needs both events handled; waiting for FL_RELEASE means the whole click has been
        // processed.
        ASSERT_TRUE(pump_until([] { return Fl::event() == FL_RELEASE; }));
    }
    Fl_Window& win() { return *chrome->window; }

    std::unique_ptr<Chrome> chrome;
    int top = 0;
};

TEST_F(ChromeScreenControls, FieldsShowFillBorderRingAndMutedText) {
    const int h = input::field_height(0, 14);
    Field on = input::field(Rect{20, top + 20, 200, h}, 0, 1, input::PLAIN, true, std::nullopt);
    Field off = input::field(Rect{20, top + 80, 200, h}, 0, 1, input::PLAIN, false, std::nullopt);
    on.set_value("ups-01");
    off.set_value("ups-02");
    show();
    gui::screenshot(win(), "fields");

    const Rect a = rect_of(*on.background);
    const Rect b = rect_of(*off.background);
    // Pixels are sampled both inside the input and at the field's own margin, so fill colour
    // differences between the two would show.
    EXPECT_EQ(hex(pixel(win(), a.x + a.w - 8, a.y + a.h / 2)), "#1C1F26") << "enabled fill, inside the input";
    EXPECT_EQ(hex(pixel(win(), a.x + 1, a.y + a.h / 2)), "#1C1F26") << "enabled fill, around the input";
    EXPECT_EQ(hex(pixel(win(), a.x + a.w / 2, a.y)), "#21242B") << "border at rest";
    EXPECT_EQ(hex(pixel(win(), a.x + a.w / 2, a.y - 2)), "#0B0E16") << "no ring without focus";
    EXPECT_GT(gui::lit_pixels(win(), *on.input, SET_A.TEXT), 20) << "enabled text";

    EXPECT_EQ(hex(pixel(win(), b.x + b.w - 8, b.y + b.h / 2)), "#161820") << "disabled fill, inside the input";
    EXPECT_EQ(hex(pixel(win(), b.x + 1, b.y + b.h / 2)), "#161820") << "disabled fill, around the input";
    EXPECT_GT(gui::lit_pixels(win(), *off.input, SET_A.TEXT_MUTED), 20) << "disabled text is muted";
    EXPECT_EQ(gui::lit_pixels(win(), *off.input, SET_A.TEXT), 0);

    // Real clicks: the enabled field takes focus and shows the ring; the
    // disabled one refuses it.
    point_at(b.x + 40, b.y + b.h / 2);
    click();
    EXPECT_FALSE(off.state->focus);
    EXPECT_EQ(Fl::focus(), nullptr);
    point_at(a.x + 40, a.y + a.h / 2);
    click();
    ASSERT_TRUE(on.state->focus);
    drawn();
    EXPECT_EQ(Fl::focus(), on.input);
    // The ring is the field's own edge, all four sides, nothing around it:
    // a field row touching it would draw over a ring outside.
    EXPECT_EQ(hex(pixel(win(), a.x + a.w / 2, a.y)), "#FFFFFF") << "focus ring, top";
    EXPECT_EQ(hex(pixel(win(), a.x + a.w / 2, a.y + a.h - 1)), "#FFFFFF") << "focus ring, bottom";
    EXPECT_EQ(hex(pixel(win(), a.x, a.y + a.h / 2)), "#FFFFFF") << "focus ring, left";
    EXPECT_EQ(hex(pixel(win(), a.x + a.w - 1, a.y + a.h / 2)), "#FFFFFF") << "focus ring, right";
    EXPECT_EQ(hex(pixel(win(), a.x + a.w / 2, a.y - 2)), "#0B0E16") << "nothing drawn outside the field";
    EXPECT_EQ(hex(pixel(win(), a.x + 1, a.y + a.h / 2)), "#1C1F26") << "the fill inside the ring";
    EXPECT_EQ(hex(pixel(win(), b.x + b.w / 2, b.y)), "#21242B") << "the disabled field has no ring";
    gui::screenshot(win(), "fields-focused");

    point_at(b.x + 40, b.y + b.h / 2);
    click();
    // Focus stays on the enabled field: the disabled one neither takes focus nor clears it.
    EXPECT_EQ(Fl::focus(), on.input) << "a click on the disabled field leaves the focus where it was";
    Fl::focus(nullptr);
    drawn();
    EXPECT_EQ(hex(pixel(win(), a.x + a.w / 2, a.y)), "#21242B") << "the ring is gone, the border at rest";
}

// Field rows touch; the row below is drawn after the focused one, and must
// leave its ring whole.
TEST_F(ChromeScreenControls, AFocusedFieldsRingIsWholeBetweenTouchingFields) {
    const int h = input::field_height(0, 14);
    std::vector<Field> rows;
    for (int i = 0; i < 3; ++i) {
        // Each row starts exactly h below the last, so neighbouring fields share no gap.
        rows.push_back(input::field(Rect{20, top + 20 + i * h, 200, h}, 0, 1, input::PLAIN, true, std::nullopt));
    }
    show();
    const Rect a = rect_of(*rows[1].background);
    point_at(a.x + 40, a.y + a.h / 2);
    click();
    ASSERT_EQ(Fl::focus(), rows[1].input);
    drawn();
    // The whole window drawn again, in child order, as after an expose.
    win().redraw();
    drawn();
    gui::screenshot(win(), "fields-touching-focused");
    // Sampled 12 pixels in from each end and at the middle, so a partial overdraw anywhere along
    // the edge would show.
    for (const int x : {a.x + 12, a.x + a.w / 2, a.x + a.w - 13}) {
        EXPECT_EQ(hex(pixel(win(), x, a.y)), "#FFFFFF") << "top side at " << x;
        EXPECT_EQ(hex(pixel(win(), x, a.y + a.h - 1)), "#FFFFFF") << "bottom side at " << x;
    }
    EXPECT_EQ(hex(pixel(win(), a.x, a.y + a.h / 2)), "#FFFFFF") << "left side";
    EXPECT_EQ(hex(pixel(win(), a.x + a.w - 1, a.y + a.h / 2)), "#FFFFFF") << "right side";
    EXPECT_EQ(hex(pixel(win(), a.x + a.w / 2, a.y - 1)), "#21242B") << "the row above keeps its border";
    EXPECT_EQ(hex(pixel(win(), a.x + a.w / 2, a.y + a.h)), "#21242B") << "the row below keeps its border";
}

TEST_F(ChromeScreenControls, MaskedFieldShowsNoClearCharacter) {
    const int h = input::field_height(0, 14);
    std::vector<Field> fields;
    // Secret and plain, each with two texts of one length that look nothing alike.
    for (int i = 0; i < 4; ++i) {
        // Fields 0 and 1 are masked and fields 2 and 3 are plain, spaced 12 pixels apart.
        fields.push_back(input::field(Rect{20, top + 20 + i * (h + 12), 200, h}, 0, 1,
                                      i < 2 ? input::SECRET : input::PLAIN, true, std::nullopt));
    }
    std::vector<std::string> typed;
    fields[0].on_change([&](const std::string& text) { typed.push_back(text); });
    fields[1].set_value("WWWW");
    fields[3].set_value("WWWW");
    show();

    // Typed with the real keyboard into the first secret field.
    point_at(40, fields[0].background->y() + h / 2);
    click();
    ASSERT_EQ(Fl::focus(), fields[0].input);
    xdotool("type --delay 20 iiii");
    // on_change fires once per keystroke, so four typed characters give four reports.
    ASSERT_TRUE(pump_until([&] { return typed.size() == 4; }));
    EXPECT_EQ(typed.back(), "iiii") << "the clear text";
    fields[2].set_value("iiii");
    Fl::focus(nullptr);
    drawn();
    gui::screenshot(win(), "fields-masked");

    // Compares the raw pixels of each input's area.
    const auto shown = [&](int i) { return gui::pixels(win(), rect_of(*fields[static_cast<std::size_t>(i)].input)); };
    EXPECT_GT(gui::lit_pixels(win(), *fields[0].input, SET_A.TEXT), 10) << "the mask is drawn";
    EXPECT_EQ(shown(0), shown(1)) << "\"iiii\" and \"WWWW\" look the same when masked";
    EXPECT_NE(shown(2), shown(3)) << "and differ in the clear";
}

TEST_F(ChromeScreenControls, TabAccentFollowsTheSelection) {
    const std::vector<std::string> labels{"Status", "Configuration"};
    Tabs t = tabs::tabs(Rect{0, top, 500, tabs::height(0, 14)}, labels, 0, 1, 0, std::nullopt);
    std::vector<std::uint32_t> seen;
    t.on_change([&](std::uint32_t i) { seen.push_back(i); });
    show();
    const std::vector<std::int32_t> widths{text::width(0, 14, labels[0]), text::width(0, 14, labels[1])};
    const auto spans = tabs::spans(widths);
    const Rect r = rect_of(*t.widget);
    // The strip starts at x 0, so a span's offset is already a window x. The box matches the one
    // draw_tabs uses for labels.
    const auto label_area = [&](std::size_t j) { return Rect{spans[j].offset, r.y, spans[j].width, r.h - 2}; };

    const auto check = [&](std::size_t selected) {
        for (std::size_t j = 0; j < 2; ++j) {
            const int mid = spans[j].offset + spans[j].width / 2;
            const bool on = j == selected;
            // The row two above the bottom is accent only under the selected tab; the bottom row
            // shows the divider elsewhere.
            EXPECT_EQ(hex(pixel(win(), mid, r.y + r.h - 2)), on ? "#5B8CFF" : "#1C1F26") << j;
            EXPECT_EQ(hex(pixel(win(), mid, r.y + r.h - 1)), on ? "#5B8CFF" : "#21242B") << j;
            EXPECT_GT(gui::lit_pixels(win(), label_area(j), on ? SET_A.TEXT : SET_A.TEXT_MUTED), 20) << j;
            if (!on) {
                EXPECT_EQ(gui::lit_pixels(win(), label_area(j), SET_A.TEXT), 0) << j;
            }
        }
        // A point 20 pixels past the last tab checks that the divider spans the whole strip width.
        EXPECT_EQ(hex(pixel(win(), spans[1].offset + spans[1].width + 20, r.y + r.h - 1)), "#21242B")
            << "the divider runs on";
    };
    check(0);
    // Ten pixels into the second tab. Clicking it selects it, reports 1 and gives the strip focus.
    point_at(spans[1].offset + 10, r.y + r.h / 2);
    click();
    ASSERT_EQ(seen.size(), 1u);
    drawn();
    check(1);
    gui::screenshot(win(), "tabs");
    // The click gave the strip focus, so a real Left key moves back to tab 0 and reports it.
    xdotool("key Left");
    ASSERT_TRUE(pump_until([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{1, 0}));
}

TEST_F(ChromeScreenControls, ScrollBarThumbFollowsOffsetHoverAndWheel) {
    ScrollBar bar = scrollbar::scrollbar(Rect{400, top + 20, 12, 400}, 1);
    std::vector<std::int32_t> seen;
    bar.on_scroll([&](std::int32_t o) { seen.push_back(o); });
    // Per the existing note, this track gives a 160-pixel thumb at the top, so y + 80 lies on it
    // and y + 300 on the track.
    bar.set_track(Track{1000, 400, 0});  // thumb 160 high
    show();
    const int x = 406;
    const int y = top + 20;
    EXPECT_EQ(hex(pixel(win(), x, y + 80)), "#262830") << "thumb at rest";
    EXPECT_EQ(hex(pixel(win(), x, y + 300)), "#161820") << "track";

    point_at(x, y + 300);
    ASSERT_TRUE(pump_until([&] { return *bar.hover; }));
    drawn();
    EXPECT_EQ(hex(pixel(win(), x, y + 80)), "#32353B") << "thumb while hovered";
    // Wheel events arrive while the pointer is over the bar, as the hover wait above ensures.
    xdotool("click 5");  // the wheel turned down
    ASSERT_TRUE(pump_until([&] { return seen.size() == 1; }));
    EXPECT_EQ(seen[0], 66);
    xdotool("click 4 click 4");
    ASSERT_TRUE(pump_until([&] { return seen.size() == 3; }));
    // Two turns up from 66 report 0 both times: the offset stops at the top, and the repeat is
    // still reported.
    EXPECT_EQ(seen, (std::vector<std::int32_t>{66, 0, 0}));

    bar.set_track(Track{1000, 400, 600});
    drawn();
    // With the thumb at the bottom of the 400-pixel bar, y + 80 shows bare track and y + 320 shows
    // the thumb.
    EXPECT_EQ(hex(pixel(win(), x, y + 80)), "#161820") << "thumb at the bottom: track at the top";
    EXPECT_EQ(hex(pixel(win(), x, y + 320)), "#32353B");
    gui::screenshot(win(), "scrollbar");

    bar.set_track(Track{300, 400, 0});
    drawn();
    EXPECT_EQ(hex(pixel(win(), x, y + 80)), "#0B0E16") << "an inert bar draws nothing";
    EXPECT_EQ(hex(pixel(win(), x, y + 300)), "#0B0E16");
}

}  // namespace
