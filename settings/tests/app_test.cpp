// The run loop's pieces that stand alone: where each request goes, and the
// dialogs' part of a turn, with real windows.
#include "settings/app.hpp"
#include "settings/authorize.hpp"

#include "chrome/tests/gui.hpp"  // after the kit's headers: it brings in X11's macros

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace app = vantorel_settings::app;
namespace dialog = vantorel_settings::dialog;
namespace page = vantorel_settings::page;
namespace state = vantorel_settings::state;
using vantorel_ipc::ClientRequest;
using vantorel_settings::CommandCode;
using vantorel_settings::authorize::command_action;
using vantorel_settings::authorize::configure_action;

// Seven request kinds under four link states: only a connected privileged link sends everything
// straight (nullopt); otherwise route returns the polkit action of the kind, and none for Refresh
// and AnswerShutdown.
TEST(Routing, PrivilegedLinkTakesEverythingStraightElsePolkitByKind) {
    const ClientRequest requests[] = {
        ClientRequest::Refresh{},
        ClientRequest::AnswerShutdown{7, true},
        ClientRequest::SendCommand{"ups-1", 4},
        ClientRequest::Enroll{"UPS1AAAA"},
        ClientRequest::LoadConfig{},
        ClientRequest::SaveConfig{},
        ClientRequest::ProbeTarget{},
    };
    // Matched to `requests` by index.
    const std::optional<std::string_view> by_kind[] = {
        std::nullopt, std::nullopt, command_action, configure_action,
        configure_action, configure_action, configure_action,
    };
    struct LinkCase {
        const char* what;
        state::Link link;
        bool straight;
    };
    const LinkCase links[] = {
        {"live and privileged", state::Link{state::Link::Connected{true, "2.4.0"}}, true},
        {"live, not privileged", state::Link{state::Link::Connected{false, "2.4.0"}}, false},
        {"connecting", state::Link{state::Link::Connecting{}}, false},
        {"down", state::Link{state::Link::Down{vantorel_ipc::DisconnectReason::NotRunning, "gone"}}, false},
    };
    for (const LinkCase& l : links) {
        for (std::size_t i = 0; i < std::size(requests); ++i) {
            // For example, SendCommand on a connecting link must route to command_action, while on
            // the privileged link it routes straight.
            const auto want = l.straight ? std::nullopt : by_kind[i];
            EXPECT_EQ(app::route(l.link, requests[i]), want) << l.what << ", request " << i;
        }
    }
    // Pins the action ids, which must match the polkit policy's names.
    EXPECT_EQ(command_action, "it.morvex.vantorel.command");
    EXPECT_EQ(configure_action, "it.morvex.vantorel.configure");
}

// The dialogs' turn against hand-made cells and a plain window in place of
// the main window.
class DialogTurn : public ::testing::Test {
protected:
    // Opens a display, fresh cells and a privileged live link, then shows the main window so the
    // dialogs have a mapped window to be transient for.
    void SetUp() override {
        GUI_TEST_PRELUDE();
        gui::reset();
        fonts = gui::open_display();
        cells = page::Cells::make();
        console.link.value = state::Link::Connected{true, "2.4.0"};
        main_window = vantorel_chrome::Chrome::open(vantorel_chrome::ChromeSpec{"UPS", std::nullopt, 760, true},
                                                    fonts.regular, fonts.bold, 600);
        // Ends the window's group, so widgets the dialogs create later are not added to it.
        main_window.end();
        main_window.show();
    }
    // The dialogs are destroyed before gui::reset runs.
    void TearDown() override {
        enrol.reset();
        confirm.reset();
        gui::reset();
    }

    // One pass of the dialogs' part of the run loop; it returns only the requests that this pass
    // appended.
    std::vector<ClientRequest> turn() {
        std::vector<ClientRequest> requests;
        app::dialogs_turn(enrol, confirm, cells, console, fonts.regular, fonts.bold, main_window.window.get(),
                          requests);
        return requests;
    }

    // Types a valid code into the open enrolment dialog and presses "Connect".
    std::vector<ClientRequest> send_enrolment() {
        *enrol->address_text = "cloud.example.net";
        *enrol->code_text = "AB12CD34EF";
        // One turn with the text in place, then the turn that handles the press; the second
        // returns the Enroll request.
        turn();
        *enrol->connect_flag = true;
        return turn();
    }

    // A press on the title bar's close control, as the pointer makes it.
    static void click_close(vantorel_chrome::Chrome& c) {
        const Fl_Widget* close = c.window->child(2);  // after the outline and the bar
        // Clicks the centre of the control, x plus half its width and y plus half its height, so
        // the press lands on it as a pointer would.
        gui::click(*c.window, close->x() + close->w() / 2, close->y() + close->h() / 2);
    }

    static Window transient_for(const vantorel_chrome::Chrome& c) {
        // Flushes and waits on the X server so the hint set when the dialog was shown can be read
        // back; 0 means no hint.
        XSync(fl_display, False);
        Window owner = 0;
        if (XGetTransientForHint(fl_display, fl_xid(c.window.get()), &owner) == 0) return 0;
        return owner;
    }

    // Stands for a page click by writing the single pending cell; a second call before a turn
    // overwrites the first.
    void click_battery_test(std::string uid, CommandCode code) {
        *cells.pending = page::PendingConfirmation{std::move(uid), code};
    }

    vantorel_chrome::font::Slots fonts;
    page::Cells cells;
    state::Console console;
    vantorel_chrome::Chrome main_window;
    std::optional<dialog::Enrol> enrol;
    std::optional<dialog::Confirm> confirm;
};

// Opening, a repeated press, the send and the close on success, each checked in its own turn.
TEST_F(DialogTurn, TheEnrolFlagOpensOneDialogAndItsStepSends) {
    *cells.enrol = true;
    EXPECT_TRUE(turn().empty());
    ASSERT_TRUE(enrol);
    EXPECT_FALSE(*cells.enrol) << "taken";
    EXPECT_TRUE(enrol->focused) << "stepped in the turn that opened it";
    *enrol->address_text = "cloud.example.net";
    *enrol->code_text = "AB12CD34EF";

    const Fl_Window* window = enrol->chrome.window.get();
    *cells.enrol = true;
    turn();
    ASSERT_TRUE(enrol);
    EXPECT_EQ(enrol->chrome.window.get(), window) << "a press while it is open opens no second one";
    EXPECT_EQ(*enrol->address_text, "cloud.example.net");
    EXPECT_TRUE(enrol->chrome.is_open());
    EXPECT_FALSE(*cells.enrol);

    *enrol->connect_flag = true;
    const auto requests = turn();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              ClientRequest{ClientRequest::Enroll{vantorel_ipc::connect::encode_from_fields("cloud.example.net",
                                                                                            "AB12CD34EF")}});

    // The outcome's sequence 1 matches the counter after the single enrolment sent, so the dialog
    // takes it as the answer to its request.
    console.enrol_counter = 1;
    console.enrol_outcome = state::RequestOutcome{std::nullopt, 1, true};
    EXPECT_TRUE(turn().empty());
    EXPECT_FALSE(enrol) << "closed on success";
}

// Its close control hides a dialog whose answer is awaited on a live link;
// it stays, waiting, until the answer comes.
TEST_F(DialogTurn, APressBringsBackTheEnrolmentDialogHiddenWhileItsAnswerIsAwaited) {
    *cells.enrol = true;
    turn();
    ASSERT_TRUE(enrol);
    Fl_Window* window = enrol->chrome.window.get();
    ASSERT_EQ(send_enrolment().size(), 1u);

    // Closing while the answer is awaited hides the dialog but keeps it, busy, so the answer still
    // has somewhere to go.
    click_close(enrol->chrome);
    EXPECT_TRUE(turn().empty());
    ASSERT_TRUE(enrol) << "hidden, still waiting";
    EXPECT_FALSE(enrol->chrome.is_open());

    *cells.enrol = true;
    // A press on enrol shows the same hidden dialog again, still busy, with its buttons disabled
    // and its fields kept.
    EXPECT_TRUE(turn().empty()) << "the enrolment is not sent again";
    ASSERT_TRUE(enrol);
    EXPECT_EQ(enrol->chrome.window.get(), window) << "the same dialog";
    EXPECT_TRUE(enrol->chrome.is_open());
    EXPECT_FALSE(enrol->closed());
    EXPECT_EQ(transient_for(enrol->chrome), fl_xid(main_window.window.get()));
    EXPECT_TRUE(enrol->busy);
    EXPECT_STREQ(enrol->status->label(), "Connecting\u2026");
    EXPECT_FALSE(enrol->connect.state->enabled);
    EXPECT_FALSE(enrol->cancel.state->enabled);
    EXPECT_EQ(*enrol->address_text, "cloud.example.net");
    EXPECT_EQ(*enrol->code_text, "AB12CD34EF");

    // The answer still belongs to it, and is shown.
    console.enrol_counter = 1;
    // A failed outcome with the awaited sequence ends busy and puts the failure text in the status
    // label.
    console.enrol_outcome = state::RequestOutcome{std::string("the code has expired"), 1, false};
    EXPECT_TRUE(turn().empty());
    ASSERT_TRUE(enrol);
    EXPECT_FALSE(enrol->busy);
    EXPECT_STREQ(enrol->status->label(), "the code has expired");
    EXPECT_TRUE(enrol->chrome.is_open());
}

// Opened while the enrolment dialog exists, the confirmation must still be transient for the main
// window.
TEST_F(DialogTurn, BothDialogsBelongToTheMainWindow) {
    *cells.enrol = true;
    turn();
    // The enrolment dialog is now the toolkit's first window.
    click_battery_test("ups-1", CommandCode::QuickBatteryTest);
    turn();
    ASSERT_TRUE(enrol);
    ASSERT_TRUE(confirm);
    const Window main_xid = fl_xid(main_window.window.get());
    EXPECT_EQ(transient_for(enrol->chrome), main_xid);
    EXPECT_EQ(transient_for(confirm->chrome), main_xid);
}

TEST_F(DialogTurn, EscapeEndsADialogAsItsCloseControl) {
    // One row per dialog state; Escape should act like the close control in each.
    struct Case {
        const char* what;
        bool enrolment;
        bool sent;     // the enrolment is out, its answer awaited on a live link
        bool stays;    // hidden, as after its close control
    };
    const Case cases[] = {
        {"the confirmation", false, false, false},
        {"the enrolment", true, false, false},
        {"the enrolment awaiting its answer", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.enrolment) {
            *cells.enrol = true;
            turn();
            ASSERT_TRUE(enrol);
            if (c.sent) {
                ASSERT_EQ(send_enrolment().size(), 1u);
            }
        } else {
            click_battery_test("ups-1", CommandCode::QuickBatteryTest);
            turn();
            ASSERT_TRUE(confirm);
        }
        vantorel_chrome::Chrome& chrome = c.enrolment ? enrol->chrome : confirm->chrome;
        // Escape goes to the focused control, so the dialog must hold the keyboard for the key to
        // reach it.
        ASSERT_NE(Fl::focus(), nullptr);
        EXPECT_EQ(Fl::focus()->window(), chrome.window.get()) << "a control of the dialog has the keyboard";

        // 1 means the window handled the key.
        EXPECT_EQ(gui::key(*chrome.window, FL_Escape, "\x1b"), 1);
        EXPECT_FALSE(chrome.is_open());
        EXPECT_TRUE(turn().empty()) << "nothing is sent";
        // Only an enrolment whose answer is awaited survives; the others end with nothing sent.
        EXPECT_EQ(enrol.has_value(), c.enrolment && c.stays);
        EXPECT_FALSE(confirm);
        // Clears what a case left behind, so the next case opens its dialog from scratch.
        enrol.reset();
        gui::reset();
    }
}

// Two clicks before one turn: the later write to the cell decides which confirmation opens.
TEST_F(DialogTurn, TheNewestBatteryTestClickWinsAndCancelHasTheFocusOnce) {
    click_battery_test("ups-1", CommandCode::QuickBatteryTest);
    click_battery_test("ups-2", CommandCode::DeepBatteryTest);  // two clicks in one turn
    EXPECT_TRUE(turn().empty());
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->device_uid, "ups-2");
    EXPECT_EQ(confirm->command, CommandCode::DeepBatteryTest);
    EXPECT_TRUE(confirm->focused);
    EXPECT_EQ(Fl::focus(), confirm->cancel.widget);
    EXPECT_FALSE(*cells.pending) << "taken";

    // The user moves the focus; the next turn leaves it there.
    confirm->run.focus();
    // The dialog gives Cancel the focus only on its first step, as `focused` records, so a focus
    // the user moved stays put.
    turn();
    EXPECT_EQ(Fl::focus(), confirm->run.widget);

    // A click while it is open replaces it.
    click_battery_test("ups-1", CommandCode::QuickBatteryTest);
    turn();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->device_uid, "ups-1");
    EXPECT_EQ(confirm->command, CommandCode::QuickBatteryTest);
    EXPECT_EQ(Fl::focus(), confirm->cancel.widget) << "the new dialog gets it again";

    // Return on the focused "Cancel" ends it with nothing sent.
    gui::key(*confirm->chrome.window, FL_Enter, "\r");
    // Return on the focused Cancel sets only the cancel flag; the following turn closes the dialog
    // without sending.
    EXPECT_TRUE(*confirm->cancel_flag);
    EXPECT_TRUE(turn().empty());
    EXPECT_FALSE(confirm);
}

// Run sends the command; the close flag with a hide, and a hide alone, both close with nothing
// sent.
TEST_F(DialogTurn, RunSendsTheCommandAndTheCloseControlSendsNothing) {
    click_battery_test("ups-1", CommandCode::DeepBatteryTest);
    turn();
    ASSERT_TRUE(confirm);
    // Runs the button's callback as a press would.
    confirm->run.widget->activate_now();
    const auto requests = turn();
    ASSERT_EQ(requests.size(), 1u);
    // DeepBatteryTest goes out as code 5.
    EXPECT_EQ(requests[0], (ClientRequest{ClientRequest::SendCommand{"ups-1", 5}}));
    EXPECT_FALSE(confirm);

    click_battery_test("ups-1", CommandCode::QuickBatteryTest);
    turn();
    ASSERT_TRUE(confirm);
    *confirm->chrome.closed = true;  // the title bar's close control
    confirm->chrome.window->hide();
    EXPECT_TRUE(turn().empty());
    EXPECT_FALSE(confirm);

    click_battery_test("ups-1", CommandCode::QuickBatteryTest);
    turn();
    ASSERT_TRUE(confirm);
    confirm->chrome.window->hide();  // the window manager's close
    EXPECT_TRUE(turn().empty());
    EXPECT_FALSE(confirm);
}

// Both dialogs step in one turn; the enrolment's request must come before the confirmation's.
TEST_F(DialogTurn, BothDialogsAtOnceKeepTheirOrder) {
    *cells.enrol = true;
    click_battery_test("ups-1", CommandCode::QuickBatteryTest);
    turn();
    ASSERT_TRUE(enrol);
    ASSERT_TRUE(confirm);
    *enrol->address_text = "cloud.example.net";
    *enrol->code_text = "AB12CD34EF";
    turn();
    *enrol->connect_flag = true;
    *confirm->run_flag = true;
    const auto requests = turn();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ClientRequest::Enroll>(requests[0].value)) << "the enrolment's step first";
    EXPECT_TRUE(std::holds_alternative<ClientRequest::SendCommand>(requests[1].value));
}

}  // namespace
