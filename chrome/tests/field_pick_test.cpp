// Text fields and radio groups driven through FLTK's own event dispatch.

#include "gui.hpp"
#include "input.hpp"
#include "pick.hpp"
#include "text.hpp"

#include <FL/Fl_Input.H>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vantorel_chrome;

constexpr int BACKSPACE = 0xff08;

// ---- Field

class ChromeField : public gui::WindowTest {
protected:
    Field make(input::Kind kind, bool enabled) {
        begin();
        Field f = input::field(Rect{20, 20, 200, input::field_height(0, 14)}, 0, 1, kind, enabled, std::nullopt);
        f.on_change([this](const std::string& text) { seen.push_back(text); });
        show();
        return f;
    }
    void type(const char* keys) {
        for (const char* k = keys; *k != 0; ++k) {
            const char one[2] = {*k, 0};
            gui::key(*win, *k, one);
        }
    }
    std::vector<std::string> seen;
};

TEST_F(ChromeField, TypingReportsTheWholeTextOnEveryChange) {
    Field f = make(input::PLAIN, true);
    f.focus();
    ASSERT_EQ(Fl::focus(), f.input);
    type("ups");
    gui::key(*win, BACKSPACE, "");
    EXPECT_EQ(seen, (std::vector<std::string>{"u", "up", "ups", "up"}));
    EXPECT_EQ(f.value(), "up");
}

TEST_F(ChromeField, SecretFieldReportsTheClearText) {
    struct Row {
        input::Kind kind;
        int type;
    };
    const Row rows[] = {{input::SECRET, FL_SECRET_INPUT}, {input::PLAIN, FL_NORMAL_INPUT},
                        {input::Kind{0}, FL_NORMAL_INPUT}, {input::Kind{3}, FL_NORMAL_INPUT}};
    for (const Row& r : rows) {
        seen.clear();
        Field f = make(r.kind, true);
        EXPECT_EQ(f.input->type(), r.type) << int{r.kind};
        f.focus();
        type("s3cr@t");
        EXPECT_EQ(seen.back(), "s3cr@t") << int{r.kind};
        EXPECT_EQ(f.value(), "s3cr@t") << int{r.kind};
        delete f.input;
        delete f.background;
    }
}

TEST_F(ChromeField, SetValueWithTheSameTextKeepsCursorAndSelection) {
    Field f = make(input::PLAIN, true);
    // Longer than the field, with the selection near its end: FLTK resets the
    // cursor of a scrolled input even when it is given the same text.
    const std::string community = "public-community-string-for-the-rack-in-room-4-and-the-one-beside-it";
    f.set_value(community);
    f.focus();
    f.input->position(60, 64);
    ASSERT_TRUE(gui::pump_until([&] { return f.input->damage() == 0; })) << "drawn, and so scrolled";
    f.set_value(community);
    EXPECT_EQ(f.input->position(), 60);
    EXPECT_EQ(f.input->mark(), 64);
    f.set_value("10.0.0.8");
    EXPECT_EQ(f.value(), "10.0.0.8");
    f.set_value("");
    EXPECT_EQ(f.value(), "");
    EXPECT_TRUE(seen.empty()) << "set_value runs no callback";
}

TEST_F(ChromeField, FocusIsTrackedAndRedrawsTheBackground) {
    Field f = make(input::PLAIN, true);
    settle_damage();
    f.focus();
    EXPECT_TRUE(f.state->focus);
    EXPECT_NE(f.background->damage(), 0);
    settle_damage();
    Fl::focus(nullptr);
    EXPECT_FALSE(f.state->focus);
    EXPECT_NE(f.background->damage(), 0);
    // A click gives focus through FLTK's own handling of the input.
    gui::click(*win, 60, 30);
    EXPECT_EQ(Fl::focus(), f.input);
    EXPECT_TRUE(f.state->focus);
}

TEST_F(ChromeField, FocusChangesAfterTheBackgroundWasDeleted) {
    Field f = make(input::PLAIN, true);
    delete f.background;
    f.background = nullptr;
    f.focus();
    Fl::focus(nullptr);
    EXPECT_FALSE(f.state->focus);
    type("a");
    EXPECT_TRUE(seen.empty()) << "not focused";
}

TEST_F(ChromeField, DisabledFieldTakesNoFocusAndNoText) {
    Field f = make(input::PLAIN, false);
    f.set_value("fixed");
    f.focus();
    EXPECT_NE(Fl::focus(), f.input);
    gui::click(*win, 60, 30);
    EXPECT_NE(Fl::focus(), f.input);
    EXPECT_FALSE(f.state->focus);
    type("x");
    EXPECT_EQ(f.value(), "fixed");
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(f.state->enabled);
}

TEST_F(ChromeField, BuiltAsTheKitLaysItOut) {
    const int lh = text::line_height(0, 14);
    EXPECT_EQ(input::field_height(0, 14), lh + 10);
    Field f = make(input::PLAIN, true);
    EXPECT_EQ(f.background->x(), 20);
    EXPECT_EQ(f.input->x(), 23);
    EXPECT_EQ(f.input->y(), 23);
    EXPECT_EQ(f.input->w(), 194);
    EXPECT_EQ(f.input->h(), lh + 4);
    EXPECT_EQ(win->find(f.background) + 1, win->find(f.input)) << "the input lies above its background";
    EXPECT_EQ(f.input->textsize(), 14);
    EXPECT_EQ(f.input->selection_color(), ACCENT_DEFAULT);
    EXPECT_EQ(f.input->when() & FL_WHEN_CHANGED, FL_WHEN_CHANGED);
}

// ---- Pick

class ChromePick : public gui::WindowTest {
protected:
    Pick make(const std::vector<pick::Option>& options, const std::optional<std::string>& selected) {
        begin();
        Pick p = pick::pick(Rect{20, 20, 300, 999}, 0, 1, "Not set", options, selected);
        p.on_change([this](std::optional<std::string> v) { seen.push_back(std::move(v)); });
        show();
        return p;
    }
    static std::vector<bool> on(const Pick& p) {
        std::vector<bool> out;
        for (const Toggle& t : p.rows->toggles) out.push_back(t.state->on);
        return out;
    }
    // The middle of row i's radio box.
    void click_row(const Pick& p, std::size_t i) {
        const Fl_Widget& w = *p.rows->toggles[i].widget;
        gui::click(*win, w.x() + 4, w.y() + w.h() / 2);
    }
    const std::vector<pick::Option> two{{"ups-1", "Back-UPS 700"}, {"ups-2", "Smart-UPS 1500"}};
    std::vector<std::optional<std::string>> seen;
};

TEST_F(ChromePick, RowsAndTheirSelection) {
    struct Row {
        std::vector<pick::Option> options;
        std::optional<std::string> selected;
        std::vector<bool> on;
    };
    const Row rows[] = {
        {two, std::nullopt, {true, false, false}},
        {two, "ups-2", {false, false, true}},
        {two, "ups-3", {false, false, false}},  // matches nothing: every row off
        {two, "", {false, false, false}},
        {{}, std::nullopt, {true}},
        {{{"a", "A"}, {"a", "Again"}}, "a", {false, true, true}},
    };
    for (const Row& r : rows) {
        Pick p = make(r.options, r.selected);
        EXPECT_EQ(on(p), r.on) << r.selected.value_or("(none)");
        for (Toggle& t : p.rows->toggles) delete t.widget;
    }
}

TEST_F(ChromePick, RowsStandOneUnderTheOther) {
    Pick p = make(two, std::nullopt);
    const int rh = toggle::height(0, 14);
    ASSERT_EQ(p.rows->toggles.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const Fl_Widget& w = *p.rows->toggles[static_cast<std::size_t>(i)].widget;
        EXPECT_EQ(w.x(), 20);
        EXPECT_EQ(w.y(), 20 + i * (rh + 6));
        EXPECT_EQ(w.w(), 300);
        EXPECT_EQ(w.h(), rh);
    }
    EXPECT_EQ(*p.values, (std::vector<std::string>{"ups-1", "ups-2"}));
}

TEST_F(ChromePick, HeightFromTheFont) {
    ASSERT_EQ(text::line_height(0, 14), 17) << "DejaVu Sans at 14";
    EXPECT_EQ(pick::height(0, 14, 2), 69);
    EXPECT_EQ(pick::height(0, 14, 0), 23);
    EXPECT_EQ(pick::height(0, 1, 1), 28) << "a tiny font still gets 8-pixel rows";
}

TEST_F(ChromePick, ActivatingARowTurnsOnExactlyItAndReportsItsValue) {
    Pick p = make(two, "ups-1");
    click_row(p, 2);
    EXPECT_EQ(on(p), (std::vector<bool>{false, false, true}));
    click_row(p, 2);  // already on: reported again
    click_row(p, 0);
    EXPECT_EQ(on(p), (std::vector<bool>{true, false, false}));
    p.rows->toggles[1].widget->take_focus();
    gui::key(*win, ' ', " ");
    EXPECT_EQ(on(p), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"ups-2", "ups-2", std::nullopt, "ups-1"}));
}

TEST_F(ChromePick, ARowActivatedFromInsideTheClosureIsNotReportedAgain) {
    Pick p = make(two, std::nullopt);
    p.on_change([&](std::optional<std::string> v) {
        seen.push_back(v);
        if (v == "ups-1") p.rows->toggles[2].widget->do_callback();
    });
    click_row(p, 1);
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"ups-1"}));
    EXPECT_EQ(on(p), (std::vector<bool>{false, false, true})) << "the rows still follow the inner activation";
    click_row(p, 0);
    EXPECT_EQ(seen.back(), std::nullopt) << "the closure is free again afterwards";
}

TEST_F(ChromePick, RowsInUseAreLeftAloneButTheValueIsStillReported) {
    Pick p = make(two, "ups-1");
    p.rows->in_use = true;
    click_row(p, 2);
    p.rows->in_use = false;
    EXPECT_EQ(on(p), (std::vector<bool>{false, true, true})) << "only the row's own activation";
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"ups-2"}));
}

TEST_F(ChromePick, SetEnabledReachesEveryRowAndRedrawsOnlyOnChange) {
    Pick p = make(two, std::nullopt);
    p.rows->toggles[1].set_enabled(false);
    settle_damage();
    p.set_enabled(false);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(p.rows->toggles[i].state->enabled) << i;
        EXPECT_EQ(p.rows->toggles[i].widget->damage() != 0, i != 1) << i;
    }
    EXPECT_FALSE(p.rows->in_use);
    click_row(p, 2);
    EXPECT_TRUE(seen.empty()) << "disabled rows do not activate";
}

}  // namespace
