// Text fields and radio groups driven through FLTK's own event dispatch.

#include "chrome/input.hpp"
#include "chrome/pick.hpp"
#include "chrome/tests/gui.hpp"
#include "chrome/text.hpp"
#include "chrome/widget.hpp"

#include <FL/Fl_Input.H>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vantorel_chrome;

// Key code passed to gui::key for Backspace; the tests pair it with empty text or "\b", so the
// deletion comes from the key and not from the text.
constexpr int BACKSPACE = 0xff08;

// ---- Field

class ChromeField : public gui::WindowTest {
protected:
    // Builds a 200-wide field at (20, 20), as tall as field_height gives for font 0 at size 14. It
    // goes inside the window that begin() opens, and every on_change text is recorded in seen. The
    // window is shown last so key and click events can reach the field. Tests that build several
    // fields in one window delete the input and background themselves before the next.
    Field make(input::Kind kind, bool enabled) {
        begin();
        Field f = input::field(Rect{20, 20, 200, input::field_height(0, 14)}, 0, 1, kind, enabled, std::nullopt);
        f.on_change([this](const std::string& text) { seen.push_back(text); });
        show();
        return f;
    }
    // Sends each character as its own key event whose text is that one character, so n characters
    // give n separate edits and n callbacks.
    void type(const char* keys) {
        for (const char* k = keys; *k != 0; ++k) {
            const char one[2] = {*k, 0};
            gui::key(*win, *k, one);
        }
    }
    // Every text handed to the change callback, in order of arrival.
    std::vector<std::string> seen;
};

// Each edit reports the full current text, not the inserted character: "ups" and then Backspace
// give u, up, ups, up.
TEST_F(ChromeField, TypingReportsTheWholeTextOnEveryChange) {
    Field f = make(input::PLAIN, true);
    f.focus();
    ASSERT_EQ(Fl::focus(), f.input);
    type("ups");
    gui::key(*win, BACKSPACE, "");
    EXPECT_EQ(seen, (std::vector<std::string>{"u", "up", "ups", "up"}));
    EXPECT_EQ(f.value(), "up");
}

// An input method commits several characters with one key; a field takes
// them as one line. A key whose text is a control character still edits.
TEST_F(ChromeField, TypedTextIsTakenAsOneLine) {
    // Plain and masked fields must filter committed text the same way.
    for (const input::Kind kind : {input::PLAIN, input::SECRET}) {
        seen.clear();
        Field f = make(kind, true);
        f.focus();
        // One event carrying "x\ny\x01z": the newline becomes a space and 0x01 is dropped, giving
        // "x yz" in a single callback. The next event's "\r\n" becomes one space and its 0x7f is
        // dropped, giving "x yza ".
        gui::key(*win, 'x', "x\ny\x01z");
        gui::key(*win, 'a', "a\r\n\x7f");
        EXPECT_EQ(f.value(), "x yza ") << int{kind};
        // The "\b" text must not be inserted; the Backspace key itself still removes the trailing
        // space.
        gui::key(*win, BACKSPACE, "\b");
        EXPECT_EQ(f.value(), "x yza") << int{kind};
        EXPECT_EQ(seen, (std::vector<std::string>{"x yz", "x yza ", "x yza"})) << int{kind};
        // Deleted before the next pass builds another field in the same rectangle.
        delete f.input;
        delete f.background;
    }
}

// Page Up and Page Down are the window's: it scrolls its page with them.
TEST_F(ChromeField, PageKeysAreLeftToTheWindow) {
    Field f = make(input::PLAIN, true);
    begin();
    std::vector<int> window_keys;
    // A zero-size widget that takes FL_SHORTCUT events stands for the window's page scrolling and
    // records each key that reaches it.
    auto* keys = new PlainWidget(Rect{0, 0, 0, 0});
    keys->set_events([&](PlainWidget&, int event) {
        if (event != FL_SHORTCUT) return false;
        window_keys.push_back(Fl::event_key());
        return true;
    });
    show();
    f.set_value("ups-01 rack");
    f.focus();
    // Cursor and mark both at 4, so a page key that moved the cursor would show up as a changed
    // position.
    f.input->position(4, 4);
    // Each page key must be reported handled, by the shortcut widget, since the input has to pass
    // it on.
    for (const int key : {FL_Page_Up, FL_Page_Down}) EXPECT_EQ(gui::key(*win, key, ""), 1);
    EXPECT_EQ(window_keys, (std::vector<int>{FL_Page_Up, FL_Page_Down}));
    EXPECT_EQ(f.input->position(), 4) << "the cursor stays";
    EXPECT_EQ(f.value(), "ups-01 rack");
    EXPECT_EQ(Fl::focus(), f.input);
}

TEST_F(ChromeField, SecretFieldReportsTheClearText) {
    struct Row {
        input::Kind kind;
        int type;
    };
    // Anything but SECRET, including the unnamed values 0 and 3, must give a normal input like
    // PLAIN.
    const Row rows[] = {{input::SECRET, FL_SECRET_INPUT}, {input::PLAIN, FL_NORMAL_INPUT},
                        {input::Kind{0}, FL_NORMAL_INPUT}, {input::Kind{3}, FL_NORMAL_INPUT}};
    for (const Row& r : rows) {
        seen.clear();
        Field f = make(r.kind, true);
        EXPECT_EQ(f.input->type(), r.type) << int{r.kind};
        f.focus();
        type("s3cr@t");
        // Even a masked input hands the clear text to its callback and to value().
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
    // Cursor at 60 and mark at 64, near the end of a text wider than the field, which only shows
    // once the input has scrolled.
    f.input->position(60, 64);
    // Waits until the input has no pending damage, meaning it was drawn and so scrolled. Without
    // this the cursor reset would not happen, and the checks below would pass without testing
    // anything.
    ASSERT_TRUE(gui::pump_until([&] { return f.input->damage() == 0; })) << "drawn, and so scrolled";
    // The same text again: set_value must leave the cursor and mark where they are.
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
    // Clears earlier damage so the check below sees only what the focus change caused.
    settle_damage();
    f.focus();
    EXPECT_TRUE(f.state->focus);
    // Gaining focus must damage the background so that it redraws.
    EXPECT_NE(f.background->damage(), 0);
    settle_damage();
    // Focus taken away through FLTK directly, not through the field, must also be noticed.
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
    // The background is deleted and the pointer nulled; later focus changes must not reach the
    // deleted widget.
    delete f.background;
    f.background = nullptr;
    f.focus();
    Fl::focus(nullptr);
    EXPECT_FALSE(f.state->focus);
    // With focus gone, the typed key reaches no field and so produces no callback.
    type("a");
    EXPECT_TRUE(seen.empty()) << "not focused";
}

TEST_F(ChromeField, DisabledFieldTakesNoFocusAndNoText) {
    Field f = make(input::PLAIN, false);
    // set_value still works on a disabled field.
    f.set_value("fixed");
    // focus() on a disabled field must not give it focus; the click below must not either.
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
    // A field is its line height plus 10; with the 17 that ChromePick's font check expects, that
    // is 27.
    EXPECT_EQ(input::field_height(0, 14), lh + 10);
    Field f = make(input::PLAIN, true);
    EXPECT_EQ(f.background->x(), 20);
    // The input sits 3 pixels inside the background on each side: x 20 + 3 = 23, width 200 − 6 =
    // 194, height (lh + 10) − 6 = lh + 4.
    EXPECT_EQ(f.input->x(), 23);
    EXPECT_EQ(f.input->y(), 23);
    EXPECT_EQ(f.input->w(), 194);
    EXPECT_EQ(f.input->h(), lh + 4);
    // FLTK draws children in order, so the background must come directly before the input.
    EXPECT_EQ(win->find(f.background) + 1, win->find(f.input)) << "the input lies above its background";
    EXPECT_EQ(f.input->textsize(), 14);
    EXPECT_EQ(f.input->selection_color(), ACCENT_DEFAULT);
    // FL_WHEN_CHANGED makes FLTK run the callback on every edit rather than only on Enter or
    // leaving the field.
    EXPECT_EQ(f.input->when() & FL_WHEN_CHANGED, FL_WHEN_CHANGED);
}

// ---- Fields driven with real X input, on a private X server

class ChromeScreenField : public gui::WindowTest {
protected:
    // counting_dispatch lets send() wait for a number of handled button releases and key presses.
    // The real pointer starts each test at one known screen point.
    void SetUp() override {
        gui::WindowTest::SetUp();
        // When the base class skipped the test, nothing is installed.
        if (IsSkipped()) return;
        Fl::event_dispatch(gui::counting_dispatch);
        gui::xdotool("mousemove 1200 1000");
    }
    void TearDown() override {
        // FLTK's default dispatch is restored before the base class tears down the window.
        Fl::event_dispatch(nullptr);
        gui::WindowTest::TearDown();
    }
    // A field 200 wide at (20, y) holding `text`, added to the shown window.
    Field make(int y, input::Kind kind, const char* text) {
        begin();
        Field f = input::field(Rect{20, y, 200, input::field_height(0, 14)}, 0, 1, kind, true, std::nullopt);
        // set_value runs no callback, so the text is in place before any on_change is attached.
        f.set_value(text);
        show();
        return f;
    }
    // Deletes both widgets of a field; callbacks call it to delete the field from inside an event.
    static void remove(Field& f) {
        delete f.input;
        delete f.background;
    }
    // Moves the real pointer to a window point and waits until the toolkit
    // saw it there.
    void point_at(int x, int y) {
        // xdotool works in screen coordinates, hence screen().
        gui::xdotool("mousemove " + screen(x, y));
        // Waits until FLTK's last event position equals the window point, so the next click is
        // certain to land there.
        ASSERT_TRUE(gui::pump_until([&] { return Fl::event_x() == x && Fl::event_y() == y; }));
    }
    // Adds the window's position: a window at 100,50 and point 20,30 give "120 80".
    std::string screen(int x, int y) const { return std::to_string(win->x() + x) + " " + std::to_string(win->y() + y); }
    // Runs xdotool and waits until the toolkit handled that many more
    // button releases and key presses.
    void send(const std::string& args, std::uint64_t releases, std::uint64_t keys) {
        // Counts are read before xdotool runs, so events that arrive during the call are counted.
        // The wait ends once at least the requested numbers have been added.
        const gui::Handled before = gui::handled();
        gui::xdotool(args);
        ASSERT_TRUE(gui::pump_until([&] {
            return gui::handled().releases >= before.releases + releases && gui::handled().keys >= before.keys + keys;
        })) << args;
    }
    // A point on the text line of a field, `x` from the input's left edge
    // (negative: from its right edge).
    struct Spot {
        int x;
        int y;
    };
    static Spot on(const Field& f, int x) {
        const Fl_Input& in = *f.input;
        // A negative x counts from the right edge: −6 on a 194-wide input at x 23 gives 23 + 194 −
        // 6 = 211. The y is the input's vertical middle.
        return Spot{x < 0 ? in.x() + in.w() + x : in.x() + x, in.y() + in.h() / 2};
    }
    // Gives a field focus with a real click right of its text, so the cursor
    // stands at the end.
    void click_into(const Field& f) {
        // Six pixels in from the right edge, past a short text, so the click leaves the cursor at
        // the end.
        const Spot s = on(f, -6);
        point_at(s.x, s.y);
        send("click 1", 1, 0);
        ASSERT_EQ(Fl::focus(), f.input);
    }
    // Clicks n times in a row at one spot. The pointer first goes elsewhere,
    // so an earlier click there does not count towards these.
    void clicks(Spot s, int n) {
        point_at(s.x + 30, s.y);
        point_at(s.x, s.y);
        // With --delay 10 the clicks come 10 ms apart and form one double or triple click; send
        // waits for all n releases.
        send("click --repeat " + std::to_string(n) + " --delay 10 1", static_cast<std::uint64_t>(n), 0);
    }
    // Presses the left button at `from` and releases it at `to` once the
    // toolkit saw the pointer there. The release comes from a timer: a drag
    // of selected text runs the toolkit's own loop until the button is up.
    void drag(Spot from, Spot to) {
        point_at(from.x + 30, from.y);
        point_at(from.x, from.y);
        gui::xdotool("mousedown 1");
        // The drag starts only once a widget holds the button.
        ASSERT_TRUE(gui::pump_until([] { return Fl::pushed() != nullptr; }));
        struct Release {
            Spot at;
            // Polls every 10 ms through FLTK timers, which also run inside the toolkit's drag
            // loop. The button goes up only once the pointer is seen at the target.
            static void when_there(void* data) {
                const auto* r = static_cast<const Release*>(data);
                if (Fl::event_x() == r->at.x && Fl::event_y() == r->at.y) {
                    // A failing exit status is recorded as a test failure.
                    if (std::system("xdotool mouseup 1") != 0) ADD_FAILURE() << "xdotool mouseup 1";
                    return;
                }
                Fl::repeat_timeout(0.01, when_there, data);
            }
        } release{to};
        // The Release object lives in this frame, so its timeout is removed before returning in
        // case it never fired.
        Fl::add_timeout(0.01, Release::when_there, &release);
        // The move is waited on as one release, which the timer's mouseup produces.
        send("mousemove " + screen(to.x, to.y), 1, 0);
        Fl::remove_timeout(Release::when_there, &release);
    }
    // From 1 pixel in at the left to 6 from the right, which selects the whole short text.
    void drag_across(const Field& f) { drag(on(f, 1), on(f, -6)); }
};

TEST_F(ChromeScreenField, MiddleButtonPasteIntoAFieldWhoseCallbackDeletesIt) {
    Field from = make(20, input::PLAIN, "alpha beta");
    Field to = make(70, input::PLAIN, "");
    std::vector<std::string> seen;
    to.on_change([&](const std::string& text) {
        seen.push_back(text);
        remove(to);  // as a page rebuild does
    });
    // The tracker reports whether the input was deleted during the paste without touching freed
    // memory.
    Fl_Widget_Tracker alive(to.input);
    // Selecting the text makes this program own PRIMARY with it, and the middle click then pastes
    // that text.
    drag_across(from);
    ASSERT_EQ(gui::selection_text("PRIMARY"), "alpha beta") << "the program's own selection";

    const Spot middle = on(to, to.input->w() / 2);
    point_at(middle.x, middle.y);
    send("click 2", 1, 0);
    EXPECT_TRUE(alive.deleted());
    EXPECT_EQ(seen, (std::vector<std::string>{"alpha beta"})) << "one callback, with the whole text";
    // The window goes on taking input.
    click_into(from);
    send("key x", 0, 1);
    EXPECT_EQ(from.value(), "alpha betax");
}

// A text copied in another program, pasted: a single-line field takes each
// line break as one space and drops the other control characters. FLTK
// itself drops the white space a paste ends with.
TEST_F(ChromeScreenField, APasteFromAnotherProgramIsTakenAsOneLine) {
    struct Row {
        const char* copied;
        const char* field;
    };
    // The first row shows the rules: "\n" becomes a space, BEL and ESC are dropped, and "[31m" is
    // plain text that stays. The last row's "\r\n" would become a trailing space, which FLTK
    // drops.
    const Row rows[] = {
        {"host\nname\a\x1b[31m", "host name[31m"},
        {"a\r\nb\rc\nd", "a b c d"},
        {"two\n\nbreaks", "two  breaks"},
        {"tab\there\x7f\x01\x1f", "tabhere"},
        {"na\xc3\xafve \xe2\x9c\x93\x07", "na\xc3\xafve \xe2\x9c\x93"},
        {"last line\r\n", "last line"},
    };
    for (const input::Kind kind : {input::PLAIN, input::SECRET}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(std::string(r.copied) + (kind == input::SECRET ? ", masked" : ", plain"));
            Field f = make(20, kind, "");
            std::vector<std::string> seen;
            f.on_change([&](const std::string& text) { seen.push_back(text); });
            // Another client owns CLIPBOARD with the row's text for this pass; answered() counts
            // the replies it gave.
            const gui::SelectionOwner other("CLIPBOARD", r.copied);
            click_into(f);
            send("key ctrl+v", 0, 1);
            // An X paste arrives asynchronously, so the callback is awaited rather than checked at
            // once.
            EXPECT_TRUE(gui::pump_until([&] { return !seen.empty(); })) << "the paste did not arrive";
            EXPECT_GE(other.answered(), 1) << "pasted from the other program";
            EXPECT_EQ(f.value(), r.field);
            // Exactly one callback, carrying the whole filtered text.
            EXPECT_EQ(seen, (std::vector<std::string>{r.field}));
            remove(f);
        }
    }
    // The middle button pastes the other program's primary selection.
    Field f = make(20, input::PLAIN, "");
    // The trailing newline goes, as in the last clipboard row.
    const gui::SelectionOwner other("PRIMARY", "10.0.0.5\n");
    const Spot middle = on(f, f.input->w() / 2);
    point_at(middle.x, middle.y);
    send("click 2", 1, 0);
    EXPECT_TRUE(gui::pump_until([&] { return f.value() == "10.0.0.5"; })) << f.value();
    remove(f);
}

TEST_F(ChromeScreenField, EveryEditByKeyMayDeleteTheFieldFromItsCallback) {
    struct Row {
        const char* name;
        const char* keys;  // xdotool key names, one press each
        std::uint64_t presses;
        std::vector<std::string> seen;  // the callback deletes the field at the last
    };
    const Row rows[] = {
        {"a typed character", "x", 1, {"upsx"}},
        {"BackSpace", "BackSpace", 1, {"up"}},
        {"Delete", "Home Delete", 2, {"ps"}},
        {"cut", "ctrl+a ctrl+x", 2, {""}},
        {"paste from the program's own clipboard", "ctrl+v", 1, {"ups-9"}},
        {"undo", "x ctrl+z", 2, {"upsx", "ups"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Fl::copy with destination 1 fills the program's own clipboard with "-9", so ctrl+v after
        // "ups" gives "ups-9".
        Fl::copy("-9", 2, 1);
        Field f = make(20, input::PLAIN, "ups");
        std::vector<std::string> seen;
        f.on_change([&](const std::string& text) {
            seen.push_back(text);
            // Deletes the field on the last expected call; for undo that is the second one, after
            // x and its undo.
            if (seen.size() == r.seen.size()) remove(f);
        });
        Fl_Widget_Tracker alive(f.input);
        // Puts the cursor after "ups"; in the Delete row, Home first moves it to the front, so
        // Delete yields "ps".
        click_into(f);
        send(std::string("key ") + r.keys, 0, r.presses);
        EXPECT_TRUE(alive.deleted());
        EXPECT_EQ(seen, r.seen);
        // Cleans up when a row did not delete the field.
        if (alive.exists()) remove(f);
    }
}

TEST_F(ChromeScreenField, EveryDropMayDeleteTheFieldsFromItsCallback) {
    struct Row {
        const char* name;
        bool into_other;
        std::size_t delete_at;  // callbacks until both fields go; 0: never
        std::vector<std::string> seen;
    };
    const Row rows[] = {
        {"a word moved to the end of its field", false, 0, {"from: beta", "from: betaalpha"}},
        {"a word moved, the fields rebuilt at its removal", false, 1, {"from: beta"}},
        {"a word copied into the other field, the fields rebuilt then", true, 1, {"to:alpha"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Field from = make(20, input::PLAIN, "alpha beta");
        Field to = make(70, input::PLAIN, "");
        Fl_Widget_Tracker alive(from.input);
        std::vector<std::string> seen;
        // who is copied into the inner callback; r, seen, from and to are captured by reference.
        const auto report = [&](const char* who) {
            return [&, who](const std::string& text) {
                seen.push_back(who + text);
                // seen is never empty after a push, so delete_at 0 never matches and those rows
                // keep both fields.
                if (seen.size() != r.delete_at) return;
                remove(from);
                remove(to);
            };
        };
        from.on_change(report("from:"));
        to.on_change(report("to:"));
        click_into(from);
        // A double click 12 pixels in selects the word "alpha", 5 characters.
        clicks(on(from, 12), 2);  // "alpha"
        // position + mark is 0 + 5 whichever end holds the cursor.
        ASSERT_EQ(from.input->position() + from.input->mark(), 5) << "the word selected";
        // Dragging the selected word moves it within its own field, or copies it into the other
        // one. A move reports the removal, " beta", then the insertion, " betaalpha".
        drag(on(from, 12), r.into_other ? on(to, 10) : on(from, -6));
        EXPECT_EQ(seen, r.seen);
        EXPECT_EQ(alive.deleted(), r.delete_at != 0);
        if (alive.exists()) {
            EXPECT_EQ(from.value(), " betaalpha");
            remove(from);
            remove(to);
        }
    }
}

TEST_F(ChromeScreenField, MaskedTextNeverReachesTheSelectionOrTheClipboard) {
    struct Row {
        const char* name;
        std::function<void(const Field&)> act;
        std::vector<const char*> filled;  // what a plain field puts the text into
        const char* plain;                // and the text it puts there
    };
    // Each key act is two presses, ctrl+a and then the copy or cut, and send waits for both.
    const auto keys = [this](const char* k) {
        return [this, k](const Field&) { send(std::string("key ") + k, 0, 2); };
    };
    const Row rows[] = {
        {"Ctrl+C", keys("ctrl+a ctrl+c"), {"CLIPBOARD"}, "alpha beta"},
        {"Ctrl+X", keys("ctrl+a ctrl+x"), {"CLIPBOARD"}, "alpha beta"},
        {"Ctrl+Insert", keys("ctrl+a ctrl+Insert"), {"CLIPBOARD"}, "alpha beta"},
        {"Shift+Delete", keys("ctrl+a shift+Delete"), {"CLIPBOARD"}, "alpha beta"},
        {"drag", [this](const Field& f) { drag_across(f); }, {"PRIMARY"}, "alpha beta"},
        {"double click", [this](const Field& f) { clicks(on(f, 12), 2); }, {"PRIMARY"}, "alpha"},
        {"triple click", [this](const Field& f) { clicks(on(f, 12), 3); }, {"PRIMARY"}, "alpha beta"},
        {"drag of the selected text out of the field",
         [this](const Field& f) {
             send("key ctrl+a", 0, 1);
             // The target lies right of the field, whose 200 pixels start at x 20.
             drag(on(f, 30), Spot{300, 200});
         },
         {"PRIMARY", "XdndSelection"},
         "alpha beta"},
    };
    for (const Row& r : rows) {
        for (const input::Kind kind : {input::PLAIN, input::SECRET}) {
            const bool masked = kind == input::SECRET;
            SCOPED_TRACE(std::string(r.name) + (masked ? ", masked" : ", plain"));
            Field f = make(20, kind, "alpha beta");
            click_into(f);
            // Fl::copy destination 0 is the selection and 1 the clipboard. Both get seed texts
            // after the click, so a buffer the act leaves alone reads back its seed.
            Fl::copy("seed-primary", 12, 0);
            Fl::copy("seed-clipboard", 14, 1);
            r.act(f);
            const auto filled = [&](std::string_view name) {
                return std::find(r.filled.begin(), r.filled.end(), name) != r.filled.end();
            };
            struct Seeded {
                const char* name;
                const char* seed;
            };
            for (const Seeded s : {Seeded{"PRIMARY", "seed-primary"}, Seeded{"CLIPBOARD", "seed-clipboard"}}) {
                // A masked field takes the selection with nothing in it: a
                // reader is refused.
                const std::optional<std::string> expected =
                    !filled(s.name) ? std::optional<std::string>(s.seed)
                                    : masked ? std::nullopt : std::optional<std::string>(r.plain);
                EXPECT_EQ(gui::selection_text(s.name), expected) << s.name;
            }
            // XdndSelection appears only after a drag out of the field. For a masked field, either
            // word appearing in it fails the test.
            const std::optional<std::string> dropped = gui::selection_text("XdndSelection");
            if (masked) {
                EXPECT_EQ(dropped.value_or("").find("alpha"), std::string::npos) << dropped.value_or("(none)");
                EXPECT_EQ(dropped.value_or("").find("beta"), std::string::npos) << dropped.value_or("(none)");
            } else if (filled("XdndSelection")) {
                EXPECT_EQ(dropped, r.plain);
            }
            remove(f);
        }
    }
}

// ---- Pick

class ChromePick : public gui::WindowTest {
protected:
    // The "Not set" label becomes row 0, ahead of the options, so two options give three toggles.
    Pick make(const std::vector<pick::Option>& options, const std::optional<std::string>& selected) {
        begin();
        Pick p = pick::pick(Rect{20, 20, 300, 999}, 0, 1, "Not set", options, selected);
        p.on_change([this](std::optional<std::string> v) { seen.push_back(std::move(v)); });
        show();
        return p;
    }
    // On state of each row, with "Not set" first.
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
    // nullopt turns on row 0. A value matching no option, the empty string included, leaves every
    // row off. With a duplicate value, every matching row turns on.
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
        // Only the toggle widgets are deleted between passes.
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
        // Rows stand rh + 6 apart: row i's top is at 20 + i × (rh + 6).
        EXPECT_EQ(w.y(), 20 + i * (rh + 6));
        EXPECT_EQ(w.w(), 300);
        EXPECT_EQ(w.h(), rh);
    }
    EXPECT_EQ(*p.values, (std::vector<std::string>{"ups-1", "ups-2"}));
}

TEST_F(ChromePick, HeightFromTheFont) {
    ASSERT_EQ(text::line_height(0, 14), 17) << "DejaVu Sans at 14";
    // The figures fit (options + 1) rows at a pitch of 23: 3 × 23 = 69 and 1 × 23 = 23. The tiny
    // font gives 2 × 14 = 28, an 8-pixel row plus 6.
    EXPECT_EQ(pick::height(0, 14, 2), 69);
    EXPECT_EQ(pick::height(0, 14, 0), 23);
    EXPECT_EQ(pick::height(0, 1, 1), 28) << "a tiny font still gets 8-pixel rows";
}

TEST_F(ChromePick, ActivatingARowTurnsOnExactlyItAndReportsItsValue) {
    Pick p = make(two, "ups-1");
    // Row 2 is chosen even though ups-1 was on, and ups-1's row goes off.
    click_row(p, 2);
    EXPECT_EQ(on(p), (std::vector<bool>{false, false, true}));
    click_row(p, 2);  // already on: reported again
    click_row(p, 0);
    EXPECT_EQ(on(p), (std::vector<bool>{true, false, false}));
    // Space on a focused row activates it like a click.
    p.rows->toggles[1].widget->take_focus();
    gui::key(*win, ' ', " ");
    EXPECT_EQ(on(p), (std::vector<bool>{false, true, false}));
    // Four reports: ups-2 twice, "Not set" as nullopt, then ups-1.
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"ups-2", "ups-2", std::nullopt, "ups-1"}));
}

TEST_F(ChromePick, ARowActivatedFromInsideTheClosureIsNotReportedAgain) {
    Pick p = make(two, std::nullopt);
    // While handling ups-1, the callback activates row 2 itself. That inner activation must change
    // the rows but give no second report.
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
    // With in_use set, the click does not turn other rows off; only the clicked toggle turns on,
    // but the value is still reported.
    p.rows->in_use = true;
    click_row(p, 2);
    p.rows->in_use = false;
    EXPECT_EQ(on(p), (std::vector<bool>{false, true, true})) << "only the row's own activation";
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"ups-2"}));
}

TEST_F(ChromePick, SetEnabledReachesEveryRowAndRedrawsOnlyOnChange) {
    Pick p = make(two, std::nullopt);
    // Row 1 is disabled first, so set_enabled(false) changes only rows 0 and 2, and only they
    // should be damaged.
    p.rows->toggles[1].set_enabled(false);
    settle_damage();
    p.set_enabled(false);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(p.rows->toggles[i].state->enabled) << i;
        EXPECT_EQ(p.rows->toggles[i].widget->damage() != 0, i != 1) << i;
    }
    EXPECT_FALSE(p.rows->in_use);
    // A click on a disabled row must report nothing.
    click_row(p, 2);
    EXPECT_TRUE(seen.empty()) << "disabled rows do not activate";
}

}  // namespace
