// The run loop's pieces that stand alone: where each request goes, and the
// dialogs' part of a turn, with real windows.
#include "../app.hpp"
#include "authorize.hpp"

#include "../../chrome/tests/gui.hpp"  // after the kit's headers: it brings in X11's macros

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
using vantorel_settings::authorize::command_action;
using vantorel_settings::authorize::configure_action;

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
        {"down", state::Link{state::Link::Down{1, "gone"}}, false},
    };
    for (const LinkCase& l : links) {
        for (std::size_t i = 0; i < std::size(requests); ++i) {
            const auto want = l.straight ? std::nullopt : by_kind[i];
            EXPECT_EQ(app::route(l.link, requests[i]), want) << l.what << ", request " << i;
        }
    }
    EXPECT_EQ(command_action, "it.morvex.vantorel.command");
    EXPECT_EQ(configure_action, "it.morvex.vantorel.configure");
}

// The dialogs' turn against hand-made cells, so no main window is needed.
class DialogTurn : public ::testing::Test {
protected:
    void SetUp() override {
        GUI_TEST_PRELUDE();
        gui::reset();
        fonts = gui::open_display();
        cells = page::Cells::make();
        console.link.value = state::Link::Connected{true, "2.4.0"};
    }
    void TearDown() override { gui::reset(); }

    std::vector<ClientRequest> turn() {
        std::vector<ClientRequest> requests;
        app::dialogs_turn(enrol, confirm, cells, console, fonts.regular, fonts.bold, nullptr, requests);
        return requests;
    }

    void click_battery_test(std::string uid, std::uint8_t code) {
        *cells.pending = page::PendingConfirmation{std::move(uid), code};
    }

    vantorel_chrome::font::Slots fonts;
    page::Cells cells;
    state::Console console;
    std::optional<dialog::Enrol> enrol;
    std::optional<dialog::Confirm> confirm;
};

TEST_F(DialogTurn, TheEnrolFlagOpensOneDialogAndItsStepSends) {
    *cells.enrol = true;
    EXPECT_TRUE(turn().empty());
    ASSERT_TRUE(enrol);
    EXPECT_FALSE(*cells.enrol) << "taken";
    EXPECT_TRUE(enrol->focused) << "stepped in the turn that opened it";
    *enrol->address_text = "cloud.example.net";
    *enrol->code_text = "AB12CD34EF";

    *cells.enrol = true;
    turn();
    ASSERT_TRUE(enrol);
    EXPECT_EQ(*enrol->address_text, "cloud.example.net") << "a press while it is open is dropped";
    EXPECT_FALSE(*cells.enrol);

    *enrol->connect_flag = true;
    const auto requests = turn();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0],
              ClientRequest{ClientRequest::Enroll{vantorel_ipc::connect::encode_from_fields("cloud.example.net",
                                                                                            "AB12CD34EF")}});

    console.enrol_counter = 1;
    console.enrol_outcome = state::RequestOutcome{std::nullopt, 1, true};
    EXPECT_TRUE(turn().empty());
    EXPECT_FALSE(enrol) << "closed on success";
}

TEST_F(DialogTurn, TheNewestBatteryTestClickWinsAndCancelHasTheFocusOnce) {
    click_battery_test("ups-1", 4);
    click_battery_test("ups-2", 5);  // two clicks in one turn
    EXPECT_TRUE(turn().empty());
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->device_uid, "ups-2");
    EXPECT_EQ(confirm->command, 5);
    EXPECT_TRUE(confirm->focused);
    EXPECT_EQ(Fl::focus(), confirm->cancel.widget);
    EXPECT_FALSE(*cells.pending) << "taken";

    // The user moves the focus; the next turn leaves it there.
    confirm->run.focus();
    turn();
    EXPECT_EQ(Fl::focus(), confirm->run.widget);

    // A click while it is open replaces it.
    click_battery_test("ups-1", 4);
    turn();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->device_uid, "ups-1");
    EXPECT_EQ(confirm->command, 4);
    EXPECT_EQ(Fl::focus(), confirm->cancel.widget) << "the new dialog gets it again";

    // Return on the focused "Cancel" ends it with nothing sent.
    gui::key(*confirm->chrome.window, FL_Enter, "\r");
    EXPECT_TRUE(*confirm->cancel_flag);
    EXPECT_TRUE(turn().empty());
    EXPECT_FALSE(confirm);
}

TEST_F(DialogTurn, RunSendsTheCommandAndTheCloseControlSendsNothing) {
    click_battery_test("ups-1", 5);
    turn();
    ASSERT_TRUE(confirm);
    confirm->run.widget->activate_now();
    const auto requests = turn();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (ClientRequest{ClientRequest::SendCommand{"ups-1", 5}}));
    EXPECT_FALSE(confirm);

    click_battery_test("ups-1", 4);
    turn();
    ASSERT_TRUE(confirm);
    *confirm->chrome.closed = true;  // the title bar's close control
    confirm->chrome.window->hide();
    EXPECT_TRUE(turn().empty());
    EXPECT_FALSE(confirm);

    click_battery_test("ups-1", 4);
    turn();
    ASSERT_TRUE(confirm);
    confirm->chrome.window->hide();  // the window manager's close
    EXPECT_TRUE(turn().empty());
    EXPECT_FALSE(confirm);
}

TEST_F(DialogTurn, BothDialogsAtOnceKeepTheirOrder) {
    *cells.enrol = true;
    click_battery_test("ups-1", 4);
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
