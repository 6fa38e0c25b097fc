// The enrolment and confirmation dialogs: their layout, the preview line,
// and the enrolment dialog's turns against a console, with real windows.
#include "chrome/text.hpp"
#include "ipc/connect.hpp"
#include "settings/dialog.hpp"

#include "chrome/tests/gui.hpp"  // after the kit's headers: it brings in X11's macros

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

namespace dialog = vantorel_settings::dialog;
namespace state = vantorel_settings::state;
namespace connect = vantorel_ipc::connect;
namespace text = vantorel_chrome::text;
using dialog::EnrolStep;
using vantorel_chrome::Rect;
using vantorel_settings::CommandCode;

// Packs a widget's position and size into one Rect, so each layout check compares a whole
// rectangle in a single EXPECT_EQ and prints all four values on failure.
Rect rect_of(const Fl_Widget& w) { return Rect{w.x(), w.y(), w.w(), w.h()}; }
// An unset label reads as the empty string, so checks on a blank preview or status never build a
// std::string from a null pointer.
std::string label_of(const Fl_Box* b) { return b->label() ? b->label() : ""; }

// Once the window is mapped and drawn, into the screenshot folder when one is set.
void shot(Fl_Window& w, const std::string& name) {
    // Without the variable, nothing is waited for or captured, so the tests don't depend on a
    // screenshot folder being set.
    if (std::getenv("VANTOREL_SCREENSHOT_DIR") == nullptr) return;
    // An ASSERT inside a void helper returns only from shot, so the test goes on after this
    // failure and only the screenshot is skipped.
    ASSERT_TRUE(gui::pump_until([&] { return gui::viewable(w); })) << name << ": the window did not show";
    // FLTK draws nothing of a new window before its first Expose.
    w.wait_for_expose();
    // Pushes pending redraws to the display before the capture reads the window's pixels.
    Fl::flush();
    gui::screenshot(w, name);
}

// Spaces and tabs around either field are ignored. The address is cut down to host and port,
// dropping the scheme, path and query. Both fields blank gives an empty line rather than the
// invalid-code text, while only one blank, a code with a dash, or an address with a user part
// gives that text.
TEST(DialogText, PreviewLine) {
    struct Case {
        const char* address;
        const char* code;
        std::string line;
    };
    const Case cases[] = {
        {"", "", ""},
        {" \t", "  ", ""},
        {"cloud.example.net", "AB12CD34EF", dialog::preview_text("cloud.example.net")},
        {"https://c.example:8443/x?y", "AB12CD34EF", dialog::preview_text("c.example:8443")},
        {"  http://c.example ", " AB12 ", dialog::preview_text("c.example")},
        {"", "AB12CD34EF", std::string(dialog::invalid_code_text)},
        {"cloud.example.net", "", std::string(dialog::invalid_code_text)},
        {"cloud.example.net", "AB-12", std::string(dialog::invalid_code_text)},
        {"https://user@cloud.example.net", "AB12", std::string(dialog::invalid_code_text)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dialog::preview_for(c.address, c.code), c.line) << "[" << c.address << "] [" << c.code << "]";
    }
    // The exact wording is pinned here because the enrol test below compares the preview label
    // against this literal sentence.
    EXPECT_EQ(dialog::preview_text("h.example"), "You will be connected to h.example. Continue?");
}

TEST(DialogLayout, SecondButtonWrapsOnlyPastTheColumn) {
    // line 17: buttons 35 high; the second 9 to the right of the first.
    EXPECT_EQ(dialog::button_row(100, 17, 44, 53),
              (dialog::ButtonRow{Rect{18, 100, 80, 35}, Rect{107, 100, 89, 35}}));
    // 18 + 180 + 9 + 231 = 438: just fits.
    EXPECT_EQ(dialog::button_row(100, 17, 144, 195).second, (Rect{207, 100, 231, 35}));
    // One pixel more goes to a row of its own, line + 27 lower.
    EXPECT_EQ(dialog::button_row(100, 17, 144, 196).second, (Rect{18, 144, 232, 35}));
}

// Each test starts after gui::reset and gets a fresh display and font slots. TearDown resets again
// so no window outlives its test.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        GUI_TEST_PRELUDE();
        gui::reset();
        fonts = gui::open_display();
    }
    void TearDown() override { gui::reset(); }

    // A Connected link is the one state in which these tests see Connect enabled and Cancel
    // disabled while waiting; the Down cases below turn both around.
    static state::Console connected_console() {
        state::Console c;
        c.link.value = state::Link::Connected{false, "2.4.0"};
        return c;
    }

    // Opened with no service status; the branded title is checked only in the layout test.
    dialog::Enrol open_enrol() { return dialog::Enrol::open(fonts.regular, fonts.bold, std::nullopt, nullptr); }

    // Writes the texts the dialog reads on each step directly, without key events, and leaves the
    // input widgets' shown values as they were. EnrolOutcomes therefore also calls set_value.
    static void type(dialog::Enrol& d, const std::string& address, const std::string& code) {
        *d.address_text = address;
        *d.code_text = code;
    }

    vantorel_chrome::font::Slots fonts;
};

TEST_F(Dialogs, EnrolLaysOutItsColumn) {
    vantorel_ipc::payload::ServiceStatus status;
    status.branding.product_name = "Kestrel Care";
    dialog::Enrol d = dialog::Enrol::open(fonts.regular, fonts.bold, status, nullptr);
    const int f = fonts.regular;
    const int lh12 = text::line_height(f, 12);
    const int lh13 = text::line_height(f, 13);
    const int fh = vantorel_chrome::input::field_height(f, 14);
    const int h1 = text::measure(f, 14, dialog::enrol_intro, 420);
    const int h2 = text::measure(f, 12, dialog::enrol_hint, 420);
    const int hp = d.preview->h();
    const int bar = d.chrome.bar_height;

    EXPECT_STREQ(d.chrome.window->label(), "Kestrel Care");
    EXPECT_EQ(d.chrome.window->w(), 456);
    // 99 is the sum of the fixed gaps down the column: 18 + 6 + 3 + 6 + 3 + 6 + 6 + 6 + 9 + 18 +
    // 18. The four lh12 are the two field labels and the two-line status.
    EXPECT_EQ(d.chrome.window->h(), bar + lh13 + h1 + h2 + hp + 4 * lh12 + 2 * fh + 99);
    EXPECT_GE(hp, lh12) << "the preview line fits at least one line";
    EXPECT_TRUE(d.chrome.is_open());

    // Walks down the column gap by gap: a margin, the intro, a gap, the field label, a gap, then
    // the field. Each later rectangle is checked at the running y.
    int y = bar + 18 + h1 + 6 + lh12 + 3;
    EXPECT_EQ(rect_of(*d.address.background), (Rect{18, y, 420, fh}));
    y += fh + 6 + lh12 + 3;
    EXPECT_EQ(rect_of(*d.code.background), (Rect{18, y, 420, fh}));
    y += fh + 6 + h2 + 6;
    EXPECT_EQ(rect_of(*d.preview), (Rect{18, y, 420, hp}));
    y += hp + 6;
    EXPECT_EQ(rect_of(*d.status), (Rect{18, y, 420, 2 * lh12}));
    y += 2 * lh12 + 9;
    // Each button is its label's width plus 36 and one line plus 18 high. Connect sits 9 to the
    // right of Cancel, as in button_row.
    const int cancel_w = text::width(f, 13, "Cancel") + 36;
    EXPECT_EQ(rect_of(*d.cancel.widget), (Rect{18, y, cancel_w, lh13 + 18}));
    EXPECT_EQ(rect_of(*d.connect.widget), (Rect{18 + cancel_w + 9, y, text::width(f, 13, "Connect") + 36, lh13 + 18}));
    EXPECT_EQ(y + lh13 + 18 + 18, d.chrome.window->h()) << "18 below the buttons";

    EXPECT_EQ(label_of(d.preview), "");
    EXPECT_EQ(label_of(d.status), "");
    EXPECT_EQ(d.preview->labelcolor(), vantorel_chrome::SET_A.TEXT_SECONDARY);
    EXPECT_EQ(d.status->labelcolor(), vantorel_chrome::SET_A.WARNING);
    EXPECT_TRUE(d.cancel.state->enabled);
    // With both fields empty there is nothing valid to send, so Connect starts disabled.
    EXPECT_FALSE(d.connect.state->enabled);
    EXPECT_FALSE(d.busy);
    EXPECT_FALSE(d.focused);
    shot(*d.chrome.window, "enrol-dialog-empty");
}

TEST_F(Dialogs, EnrolFocusesTheAddressOnceAndTypingReachesItsText) {
    dialog::Enrol d = open_enrol();
    const state::Console console = connected_console();
    // Only the first step moves focus to the address and sets focused. Later steps leave focus
    // where the user put it, as checked after typing in the code field.
    EXPECT_EQ(d.step(console), (EnrolStep{EnrolStep::Idle{}}));
    EXPECT_TRUE(d.focused);
    EXPECT_EQ(Fl::focus(), d.address.input);

    // Keys go to the focused field, through its change callback.
    gui::key(*d.chrome.window, 'c', "c");
    gui::key(*d.chrome.window, 'x', "x");
    EXPECT_EQ(*d.address_text, "cx");

    d.code.focus();
    gui::key(*d.chrome.window, '7', "7");
    EXPECT_EQ(*d.code_text, "7");
    d.step(console);
    EXPECT_EQ(Fl::focus(), d.code.input) << "the user's focus stays";
}

TEST_F(Dialogs, EnrolPreviewAndConnectFollowWhatIsTyped) {
    dialog::Enrol d = open_enrol();
    state::Console console = connected_console();

    type(d, "  ", "\t");
    d.step(console);
    EXPECT_EQ(label_of(d.preview), "");
    EXPECT_FALSE(d.connect.state->enabled);

    type(d, "cloud.example.net", "AB12CD34EF");
    d.step(console);
    EXPECT_EQ(label_of(d.preview), "You will be connected to cloud.example.net. Continue?");
    EXPECT_TRUE(d.connect.state->enabled);

    type(d, "cloud.example.net", "AB-12");
    d.step(console);
    EXPECT_EQ(label_of(d.preview), dialog::invalid_code_text);
    EXPECT_FALSE(d.connect.state->enabled);

    type(d, "cloud.example.net", "AB12CD34EF");
    // Valid input is not enough: with the link down, Connect stays disabled while Cancel stays
    // usable.
    console.link.value = state::Link::Down{vantorel_ipc::DisconnectReason::NotRunning, "gone"};
    d.step(console);
    EXPECT_FALSE(d.connect.state->enabled) << "nothing to send to with the link down";
    EXPECT_TRUE(d.cancel.state->enabled);
    *d.connect_flag = true;
    EXPECT_EQ(d.step(console), (EnrolStep{EnrolStep::Idle{}})) << "a click on a disabled Connect sends nothing";
    // The step clears the flag even when the click is ignored, so a stale click cannot send once
    // Connect is enabled again.
    EXPECT_FALSE(*d.connect_flag);
}

TEST_F(Dialogs, EnrolSendsWaitsAndCancelsOnlyOnceTheLinkIsDown) {
    dialog::Enrol d = open_enrol();
    state::Console console = connected_console();
    console.enrol_counter = 2;
    // The outcome already numbered 2 becomes the baseline when sending. Only an outcome numbered
    // above 2 can answer this request.
    console.enrol_outcome = state::RequestOutcome{std::string("old"), 2, false};
    type(d, "cloud.example.net", "AB12CD34EF");
    d.step(console);

    *d.connect_flag = true;
    EXPECT_EQ(d.step(console), (EnrolStep{EnrolStep::Send{connect::encode_from_fields("cloud.example.net", "AB12CD34EF")}}));
    EXPECT_EQ(d.busy, 2u) << "the baseline is the outcome seen when sending";
    EXPECT_EQ(label_of(d.status), "");

    // The connecting text appears on the step after Send, not in the Send step itself.
    EXPECT_EQ(d.step(console), (EnrolStep{EnrolStep::Idle{}}));
    EXPECT_EQ(label_of(d.status), dialog::connecting_text);
    EXPECT_FALSE(d.connect.state->enabled);
    EXPECT_FALSE(d.cancel.state->enabled) << "both disabled while waiting on a live link";
    shot(*d.chrome.window, "enrol-dialog-connecting");

    *d.cancel_flag = true;
    EXPECT_EQ(d.step(console), (EnrolStep{EnrolStep::Idle{}}));
    // On a live link the click is dropped rather than held, so it doesn't close the dialog later.
    EXPECT_FALSE(*d.cancel_flag) << "the click is consumed";

    console.link.value = state::Link::Down{vantorel_ipc::DisconnectReason::Closed, "closed"};
    EXPECT_EQ(d.step(console), (EnrolStep{EnrolStep::Idle{}}));
    // A down link re-enables Cancel even though no answer has come; this is the only way out while
    // waiting.
    EXPECT_TRUE(d.cancel.state->enabled);
    EXPECT_TRUE(d.busy) << "still waiting";
    *d.cancel_flag = true;
    EXPECT_EQ(d.step(console), (EnrolStep{EnrolStep::Close{}}));
}

TEST_F(Dialogs, EnrolOutcomes) {
    struct Case {
        const char* what;
        std::optional<std::string> message;
        bool ok;
        bool closes;
        std::string status;
        bool fields_kept;
    };
    const Case cases[] = {
        {"accepted", std::nullopt, true, true, "", true},
        {"accepted with a warning", std::string("Already enrolled; the code was used again."), true, false,
         "Already enrolled; the code was used again.", false},
        {"refused with the agent's text", std::string("enrolment refused: the code has expired"), false, false,
         "enrolment refused: the code has expired", true},
        {"refused without a text", std::nullopt, false, false, "Could not connect.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog::Enrol d = open_enrol();
        state::Console console = connected_console();
        // Sets the widgets' shown values as well as the shared texts, so the later checks can see
        // whether an outcome cleared both or neither.
        d.address.set_value("cloud.example.net");
        d.code.set_value("AB12CD34EF");
        type(d, "cloud.example.net", "AB12CD34EF");
        d.step(console);
        *d.connect_flag = true;
        ASSERT_TRUE(std::holds_alternative<EnrolStep::Send>(d.step(console).value));

        // An outcome no newer than the baseline is not this one's answer.
        console.enrol_outcome = state::RequestOutcome{std::nullopt, 0, true};
        EXPECT_EQ(d.step(console), (EnrolStep{EnrolStep::Idle{}}));
        EXPECT_TRUE(d.busy);

        // Per the table, only an accepted outcome with no text closes. Accepted with a warning
        // clears both fields, so Connect goes disabled. A refusal keeps them and shows the agent's
        // text, or "Could not connect." without one.
        console.enrol_outcome = state::RequestOutcome{c.message, 1, c.ok};
        const EnrolStep step = d.step(console);
        EXPECT_EQ(std::holds_alternative<EnrolStep::Close>(step.value), c.closes);
        EXPECT_FALSE(d.busy);
        if (c.closes) continue;
        EXPECT_EQ(label_of(d.status), c.status);
        EXPECT_EQ(d.address.value(), c.fields_kept ? "cloud.example.net" : "");
        EXPECT_EQ(d.code.value(), c.fields_kept ? "AB12CD34EF" : "");
        EXPECT_EQ(*d.address_text, d.address.value());
        EXPECT_EQ(*d.code_text, d.code.value());
        EXPECT_TRUE(d.cancel.state->enabled);
        EXPECT_EQ(d.connect.state->enabled, c.fields_kept) << "again, with what is still typed";
        // A further step with the same outcome changes nothing; the outcome is no longer newer
        // than what was last seen.
        d.step(console);
        EXPECT_EQ(label_of(d.status), c.status) << "the answer stays shown";
        if (!c.fields_kept) shot(*d.chrome.window, "enrol-dialog-warning");
    }
}

TEST_F(Dialogs, EnrolTitleBarCloseEndsIt) {
    dialog::Enrol d = open_enrol();
    const state::Console console = connected_console();
    d.step(console);
    *d.chrome.closed = true;
    EXPECT_EQ(d.step(console), (EnrolStep{EnrolStep::Close{}}));
}

// A window manager's close (Alt+F4) only hides the window; a dialog left
// open out of sight would keep "Connect to the cloud" from opening another.
TEST_F(Dialogs, EnrolClosedByTheWindowManagerEndsItOnceItMay) {
    dialog::Enrol d = open_enrol();
    state::Console console = connected_console();
    type(d, "cloud.example.net", "AB12CD34EF");
    d.step(console);
    *d.connect_flag = true;
    ASSERT_TRUE(std::holds_alternative<EnrolStep::Send>(d.step(console).value));

    // Hiding the window is what a window manager's close does. The dialog has to notice it through
    // the window itself, not through a flag.
    d.chrome.window->hide();
    EXPECT_EQ(d.step(console), (EnrolStep{EnrolStep::Idle{}})) << "not while the answer is awaited on a live link";
    console.enrol_outcome = state::RequestOutcome{std::string("refused"), 1, false};
    EXPECT_EQ(d.step(console), (EnrolStep{EnrolStep::Close{}})) << "once it is answered";
}

TEST_F(Dialogs, ConfirmLaysOutTheWarningAndTwoButtons) {
    dialog::Confirm d = dialog::Confirm::open(fonts.regular, fonts.bold, std::nullopt, "snmp:10.20.0.15",
                                              CommandCode::DeepBatteryTest, nullptr);
    const int f = fonts.regular;
    const int lh13 = text::line_height(f, 13);
    const int ht = text::measure(f, 14, dialog::battery_test_warning, 420);
    const int bar = d.chrome.bar_height;
    EXPECT_EQ(d.device_uid, "snmp:10.20.0.15");
    EXPECT_EQ(d.command, CommandCode::DeepBatteryTest);
    EXPECT_FALSE(d.focused);
    EXPECT_STREQ(d.chrome.window->label(), "UPS");
    EXPECT_EQ(d.chrome.window->w(), 456);
    // 63 is the fixed gaps 18 above the warning, 9 before the buttons, the buttons' 18 of padding
    // and an 18 margin below. The buttons add one lh13 on top.
    EXPECT_EQ(d.chrome.window->h(), bar + lh13 + ht + 63);

    const Fl_Box* warning = nullptr;
    // Confirm exposes no member for the warning, so it is found among the window's children by its
    // label text.
    for (int i = 0; i < d.chrome.window->children(); ++i) {
        auto* b = dynamic_cast<Fl_Box*>(d.chrome.window->child(i));
        if (b && b->label() && std::string(b->label()) == dialog::battery_test_warning) warning = b;
    }
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(rect_of(*warning), (Rect{18, bar + 18, 420, ht}));
    EXPECT_EQ(warning->labelsize(), 14);
    EXPECT_EQ(warning->labelcolor(), vantorel_chrome::SET_A.TEXT_SECONDARY);
    const int cancel_w = text::width(f, 13, "Cancel") + 36;
    const int y = bar + 18 + ht + 9;
    EXPECT_EQ(rect_of(*d.cancel.widget), (Rect{18, y, cancel_w, lh13 + 18}));
    EXPECT_EQ(rect_of(*d.run.widget), (Rect{18 + cancel_w + 9, y, text::width(f, 13, "Run the test") + 36, lh13 + 18}));

    // activate_now runs each button's callback as a click would. Each button sets only its own
    // flag.
    d.cancel.widget->activate_now();
    EXPECT_TRUE(*d.cancel_flag);
    EXPECT_FALSE(*d.run_flag);
    d.run.widget->activate_now();
    EXPECT_TRUE(*d.run_flag);
    shot(*d.chrome.window, "confirm-dialog");
}

}  // namespace
