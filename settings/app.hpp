#pragma once
// The configuration window's run procedure, its user interface and the
// routing of the requests the interface produces.
//
//     if (auto ran = app::run(); !ran) { ...log ran.error().text, exit 1... }
//
// One loop turn: fold the agent's events into the console, then
//
//     for (auto& r : ui.sync(console, now))
//         if (auto action = app::route(console.link, r)) authorize::spawn_task(rt, *action, r, ...);
//         else link.send(r);

#include "ipc/client.hpp"
#include "settings/dialog.hpp"
#include "settings/page.hpp"
#include "settings/state.hpp"
#include "settings/window.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel_settings::app {

using vantorel_ipc::ClientRequest;

inline constexpr std::string_view guard_name = "vantorel-settings";
// Written to standard error by a second window, which then ends.
inline constexpr std::string_view already_open_text = "The configuration window is already open on this machine.\n";

// Why the window could not run.
struct RunError {
    std::string text;  // display text

    bool operator==(const RunError&) const = default;
};

// Runs the window until it is closed, or ends at once when another one is
// open on this machine. Fails only when the runtime cannot be built.
std::expected<void, RunError> run();

// The window's user interface: the main window and the dialogs it opens.
struct Ui {
    std::optional<dialog::Enrol> enrol;
    window::Shell shell;
    std::optional<dialog::Confirm> confirm;

    // One turn: the main window's, then the dialogs'. The requests come in
    // the order they were made. `now` is seconds since the Unix epoch.
    std::vector<ClientRequest> sync(const state::Console& console, std::int64_t now);

    // The first step of the quit sequence.
    void hide_dialogs();
};

// The dialogs' part of a turn: "Connect to the cloud" opens the enrolment
// dialog, or brings back the one still open (not a second one), which then
// takes its step; a battery-test click opens the confirmation, replacing an
// open one, whose "Cancel" gets the focus once; its buttons, its close
// control and Escape end it. Both open over `owner`, the main window.
// Requests are appended to `requests`.
void dialogs_turn(std::optional<dialog::Enrol>& enrol, std::optional<dialog::Confirm>& confirm, page::Cells& cells,
                  const state::Console& console, std::int32_t font, std::int32_t bold, Fl_Window* owner,
                  std::vector<ClientRequest>& requests);

// Where a request goes: none straight to the client, else the polkit action
// an authorisation task checks first. A live privileged link takes
// everything straight.
std::optional<std::string_view> route(const state::Link& link, const ClientRequest& request);

}  // namespace vantorel_settings::app
