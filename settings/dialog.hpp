#pragma once
// The configuration window's two small dialogs, each a window of its own.
// Their widgets only set flags and texts; the loop turn decides.
//
//     auto enrol = dialog::Enrol::open(font, bold, console.status, main_window);
//     switch (enrol.step(console)) ... // Idle, Send{code} or Close, once a turn
//
//     auto confirm = dialog::Confirm::open(font, bold, console.status, uid, 4, main_window);
//     if (take(*confirm.run_flag)) send(...);   // the turn itself lives in app::Ui::sync

#include "chrome/button.hpp"
#include "chrome/input.hpp"
#include "chrome/window.hpp"
#include "ipc/connect.hpp"
#include "ipc/payload.hpp"
#include "settings/command_code.hpp"
#include "settings/state.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

class Fl_Box;
class Fl_Window;

namespace vantorel_settings::dialog {

using vantorel_chrome::Button;
using vantorel_chrome::Chrome;
using vantorel_chrome::Field;
using vantorel_chrome::Rect;
using vantorel_ipc::payload::ServiceStatus;

inline constexpr std::string_view enrol_intro = "Enter the cloud address and the code from the portal:";
inline constexpr std::string_view address_label = "Cloud address";
inline constexpr std::string_view code_label = "Code";
inline constexpr std::string_view enrol_hint = "The operator who set up your cloud gives you both.";
inline constexpr std::string_view invalid_code_text =
    "Invalid or incomplete connection code. Copy it again from the portal.";
inline constexpr std::string_view connecting_text = "Connecting\u2026";
inline constexpr std::string_view not_connected_text = "Could not connect.";
inline constexpr std::string_view cancel_label = "Cancel";
inline constexpr std::string_view connect_label = "Connect";

inline constexpr std::string_view battery_test_warning =
    "A battery test transfers the load onto the battery. If this UPS powers critical equipment \u2014 including "
    "this computer \u2014 a battery that fails during the test would shut it down.";
inline constexpr std::string_view run_test_label = "Run the test";

// "You will be connected to {host}. Continue?"
std::string preview_text(std::string_view host);

using Decoded = std::expected<vantorel_ipc::connect::ConnectionInfo, vantorel_ipc::connect::ConnectError>;

// The line under the fields for what the user typed so far: empty while
// both are blank, the host the code leads to, or why it leads nowhere.
// `info` is the decoded code the two fields make.
std::string preview_of(std::string_view address, std::string_view code, const Decoded& info);
std::string preview_for(std::string_view address, std::string_view code);

inline constexpr std::int32_t WIDTH = 456;
inline constexpr std::int32_t COLUMN_X = 18;
inline constexpr std::int32_t COLUMN_WIDTH = 420;

// The two buttons of a dialog's last row: the second 9 to the right of the
// first, or on a row of its own, `line` + 27 lower, when it would pass the
// column's right edge. `line` is the regular line height at 13; the widths
// are the labels' text widths at 13.
struct ButtonRow {
    Rect first;
    Rect second;
    bool operator==(const ButtonRow&) const = default;
};
ButtonRow button_row(std::int32_t y, std::int32_t line, std::int32_t first_text_w, std::int32_t second_text_w);

// What one turn of the enrolment dialog asks of the loop.
struct EnrolStep {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Send {
        std::string code;  // the connection code to enrol with
        bool operator==(const Send&) const = default;
    };
    struct Close {
        bool operator==(const Close&) const = default;
    };
    std::variant<Idle, Send, Close> value;

    bool operator==(const EnrolStep&) const = default;
};

// Connects an agent that is not enrolled to a cloud.
struct Enrol {
    // While an enrolment is out: the console's enrol sequence number when it
    // was sent (0 when there was none); only a newer outcome is its answer.
    std::optional<std::uint64_t> busy;
    Fl_Box* preview = nullptr;  // owned by the window
    Fl_Box* status = nullptr;   // owned by the window
    Field address;
    Field code;
    Button cancel;
    Button connect;
    Chrome chrome;
    // Kept equal to the fields' texts by their change callbacks.
    std::shared_ptr<std::string> address_text;
    std::shared_ptr<std::string> code_text;
    std::shared_ptr<bool> connect_flag;
    std::shared_ptr<bool> cancel_flag;
    bool focused = false;  // the address field had the focus once

    // Builds and shows the dialog over `owner`, the main window, which keeps
    // it above; the status gives its title and accent.
    static Enrol open(std::int32_t font, std::int32_t bold, const std::optional<ServiceStatus>& status,
                      Fl_Window* owner);

    // One turn: the focus once, the answer to an enrolment out, the preview,
    // the buttons' states, then a click.
    EnrolStep step(const state::Console& console);

    // Shows the dialog again, in front, as it stands: one its close control
    // hid while the answer is awaited comes back still waiting for it.
    void bring_back();

    void hide();
    // Its title-bar control or Escape was pressed, or the window manager
    // closed it (a window manager's close only hides the window).
    bool closed() const;
};

// Asks before a battery test is sent to a UPS.
struct Confirm {
    std::string device_uid;
    Button cancel;
    Button run;
    Chrome chrome;
    std::shared_ptr<bool> run_flag;
    std::shared_ptr<bool> cancel_flag;
    bool focused = false;  // "Cancel" had the focus once
    CommandCode command;  // a battery test

    // Builds and shows the dialog over `owner`, as the enrolment dialog. It
    // names neither the UPS nor the test.
    static Confirm open(std::int32_t font, std::int32_t bold, const std::optional<ServiceStatus>& status,
                        std::string device_uid, CommandCode command, Fl_Window* owner);

    void hide();
    // As the enrolment dialog's.
    bool closed() const;
};

}  // namespace vantorel_settings::dialog
