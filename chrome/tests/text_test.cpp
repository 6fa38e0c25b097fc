// Text measuring, label boxes and the font choice on this machine's fonts.

#include "chrome/font.hpp"
#include "chrome/tests/gui.hpp"
#include "chrome/text.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vantorel_chrome;

class ChromeText : public ::testing::Test {
protected:
    void SetUp() override { GUI_TEST_PRELUDE(); }
};

bool dejavu_installed() {
    const int n = Fl::set_fonts("*");
    for (int i = 0; i < n; ++i) {
        if (std::string(Fl::get_font(static_cast<Fl_Font>(i))) == " DejaVu Sans") return true;
    }
    return false;
}

TEST_F(ChromeText, ResolveBindsTheChosenFamily) {
    if (!dejavu_installed()) GTEST_SKIP() << "DejaVu Sans is not installed";
    const font::Slots slots = gui::open_display();
    EXPECT_EQ(slots, (font::Slots{0, 1}));
    EXPECT_STREQ(Fl::get_font(0), " DejaVu Sans");
    EXPECT_STREQ(Fl::get_font(1), "BDejaVu Sans");
    // Resolving again finds the same faces.
    EXPECT_EQ(font::resolve(), slots);
    EXPECT_STREQ(Fl::get_font(0), " DejaVu Sans");
}

TEST_F(ChromeText, LineHeightsOfDejaVuSans) {
    if (!dejavu_installed()) GTEST_SKIP() << "DejaVu Sans is not installed";
    struct Row {
        int size, height;
    };
    for (const Row& r : {Row{12, 15}, Row{13, 17}, Row{14, 17}, Row{15, 18}}) {
        EXPECT_EQ(text::line_height(0, r.size), r.height) << r.size;
    }
    EXPECT_GT(text::line_height(1, 14), 0);
}

TEST_F(ChromeText, WidthGrowsWithTextAndSize) {
    EXPECT_EQ(text::width(0, 14, ""), 0);
    const int one = text::width(0, 14, "Battery");
    EXPECT_GT(one, 0);
    EXPECT_EQ(text::width(0, 14, "BatteryBattery"), 2 * one);
    EXPECT_GT(text::width(0, 20, "Battery"), one);
    EXPECT_GT(text::width(1, 14, "Battery"), 0);
    // UTF-8 counts by glyph, not by byte.
    EXPECT_LT(text::width(0, 14, "°"), 3 * text::width(0, 14, "o"));
}

TEST_F(ChromeText, MeasureWrapsToTheWidth) {
    const int lh = text::line_height(0, 14);
    const std::string words = "The battery is charging and the load is light";
    EXPECT_EQ(text::measure(0, 14, words, 10000), lh);
    EXPECT_EQ(text::measure(0, 14, words, 0), lh) << "no wrap width, one line";
    EXPECT_GE(text::measure(0, 14, words, 120), 3 * lh);
    EXPECT_EQ(text::measure(0, 14, "one\ntwo", 10000), 2 * lh);
    EXPECT_EQ(text::measure(0, 14, "", 100), 0);
}

TEST_F(ChromeText, AtSignsAreNotSymbols) {
    // "@->" would be an arrow symbol as wide as the line is high.
    Fl_Group group(0, 0, 400, 100);
    Fl_Box* plain = text::line(Rect{0, 0, 400, 20}, "@->", TextStyle{0, 14, 0xFFFFFF00});
    Fl_Box normal(0, 20, 400, 20, "@->");
    group.end();
    normal.labelfont(0);
    normal.labelsize(14);
    int pw = 0, ph = 0, nw = 0, nh = 0;
    plain->measure_label(pw, ph);
    normal.measure_label(nw, nh);
    EXPECT_EQ(pw, text::width(0, 14, "@->"));
    EXPECT_NE(pw, nw) << "a normal label draws a symbol";
}

TEST_F(ChromeText, FramesAreLabelOnlyBoxesInTheOpenGroup) {
    Fl_Group group(0, 0, 400, 200);
    const TextStyle style{1, 13, 0xAAB6C800};
    std::string text = "Load 42 %";
    struct Row {
        Fl_Box* box;
        int align;
    };
    const std::vector<Row> rows{
        {text::frame(Rect{1, 2, 300, 20}, text, style, FL_ALIGN_CENTER), FL_ALIGN_CENTER},
        {text::line(Rect{1, 30, 300, 20}, text, style), 0x14},
        {text::block(Rect{1, 60, 300, 60}, text, style), 0x94},
    };
    group.end();
    text = "changed";  // the labels keep their own copies
    ASSERT_EQ(group.children(), 3);
    for (const Row& r : rows) {
        EXPECT_EQ(r.box->parent(), &group);
        EXPECT_EQ(r.box->box(), FL_NO_BOX);
        EXPECT_STREQ(r.box->label(), "Load 42 %");
        EXPECT_EQ(r.box->labelfont(), 1);
        EXPECT_EQ(r.box->labelsize(), 13);
        EXPECT_EQ(r.box->labelcolor(), 0xAAB6C800u);
        EXPECT_EQ(static_cast<int>(r.box->align()), r.align);
        EXPECT_EQ(static_cast<int>(r.box->labeltype()), text::plain_label_type());
    }
    EXPECT_EQ((Rect{rows[2].box->x(), rows[2].box->y(), rows[2].box->w(), rows[2].box->h()}), (Rect{1, 60, 300, 60}));
}

TEST_F(ChromeText, MeasureWidthPassesTheWrapWidthOnlyForAWordWithNoBreak) {
    const std::string words = "The battery is charging and the load is light";
    const std::string word(60, 'W');
    EXPECT_LE(text::measure_width(1, 15, words, 120), 120);
    EXPECT_EQ(text::measure_width(1, 15, words, 10000), text::width(1, 15, words));
    EXPECT_EQ(text::measure_width(1, 15, word, 120), text::width(1, 15, word)) << "no place to break";
    EXPECT_EQ(text::measure_width(1, 15, "Morvex " + word, 120), text::width(1, 15, word));
}

// A frame shows a text whole or a shortened start of it that fits,
// cut between characters, with "…" after it.
TEST_F(ChromeText, ShortenedFitsTheFrameAndKeepsTheStart) {
    const TextStyle style{1, 15, 0xE8EDF600};
    const int lh = text::line_height(1, 15);
    const std::string word(60, 'W');
    const std::string degrees = "\u00b0\u00b0\u00b0\u00b0\u00b0\u00b0\u00b0\u00b0\u00b0\u00b0\u00b0\u00b0";
    struct Case {
        std::string name;
        bool wraps;
        Rect r;
        std::string text;
        bool whole;
    };
    const std::vector<Case> cases = {
        {"short line", false, {0, 0, 200, lh}, "Back-UPS 700", true},
        {"long line", false, {0, 0, 200, lh}, "9223372036854775807 V", false},
        {"word in a block", true, {0, 0, 200, lh}, word, false},
        {"words wrap in a block", true, {0, 0, 200, 4 * lh}, "Morvex Smart-UPS Online Rack Tower 3000 VA", true},
        {"words past the block's lines", true, {0, 0, 200, 2 * lh}, "Morvex Smart-UPS Online Rack Tower 3000 VA",
         false},
        {"a long word after a blank", true, {0, 0, 200, 2 * lh}, "Morvex " + word, false},
        {"several bytes a character", false, {0, 0, text::width(1, 15, degrees) / 2, lh}, degrees, false},
        {"empty", false, {0, 0, 1, lh}, "", true},
    };
    Fl_Group group(0, 0, 400, 400);
    for (const Case& k : cases) {
        Fl_Box* frame = k.wraps ? text::block(k.r, "", style) : text::line(k.r, "", style);
        EXPECT_EQ(text::fits(*frame, k.text), k.whole) << k.name;
        if (k.whole) continue;
        const std::string s = text::shortened(*frame, k.text);
        ASSERT_TRUE(s.ends_with("\u2026")) << k.name;
        const std::string start = s.substr(0, s.size() - 3);
        EXPECT_FALSE(start.empty()) << k.name;
        EXPECT_TRUE(k.text.starts_with(start)) << k.name << ": " << s;
        EXPECT_TRUE(text::fits(*frame, s)) << k.name << ": " << s;
        // One more character would not have fitted.
        const std::size_t next = k.text.find_first_not_of(' ', start.size());
        std::size_t end = next + 1;
        while (end < k.text.size() && (static_cast<unsigned char>(k.text[end]) & 0xC0) == 0x80) ++end;
        EXPECT_FALSE(text::fits(*frame, k.text.substr(0, end) + "\u2026")) << k.name << ": " << s;
    }
    group.end();
}

TEST_F(ChromeText, ShortenedDropsTheBlanksBeforeTheEllipsis) {
    const TextStyle style{0, 14, 0xE8EDF600};
    Fl_Group group(0, 0, 400, 100);
    Fl_Box* frame = text::line(Rect{0, 0, text::width(0, 14, "Battery \u2026"), 20}, "", style);
    group.end();
    EXPECT_EQ(text::shortened(*frame, "Battery charging"), "Battery\u2026");
}

// A name inside a sentence: the name is cut, the sentence around it kept,
// and one more character of the name would not have fitted.
TEST_F(ChromeText, ShortenedPartKeepsTheTextAroundIt) {
    const TextStyle style{0, 14, 0xE8EDF600};
    const int lh = text::line_height(0, 14);
    const auto sentence = [](std::string_view name) { return "UPS \u201c" + std::string(name) + "\u201d is low."; };
    const std::string words = "Morvex Smart-UPS Online Rack Tower 3000 VA second floor";
    Fl_Group group(0, 0, 400, 400);
    Fl_Box* frame = text::block(Rect{0, 0, 160, 2 * lh}, "", style);
    group.end();
    ASSERT_FALSE(text::fits(*frame, sentence(words)));
    const std::string part = text::shortened(*frame, words, sentence);
    ASSERT_TRUE(part.ends_with("\u2026")) << part;
    const std::string start = part.substr(0, part.size() - 3);
    EXPECT_TRUE(words.starts_with(start)) << part;
    EXPECT_TRUE(text::fits(*frame, sentence(part))) << part;
    const std::size_t next = words.find_first_not_of(' ', start.size());
    EXPECT_FALSE(text::fits(*frame, sentence(words.substr(0, next + 1) + "\u2026"))) << part;
}

}  // namespace
