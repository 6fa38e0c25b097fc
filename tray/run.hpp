#pragma once
// The resident's run procedure: start-up, the single-instance rule, the main
// loop and the stop.
//
//     if (auto ran = app::run(args); !ran) { ...log ran.error().text, exit 1... }

#include "chrome/event_loop.hpp"
#include "ipc/client.hpp"
#include "tray/console.hpp"
#include "tray/shell.hpp"
#include "tray/state.hpp"
#include "tray/tray.hpp"

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace vantorel_tray::app {

// Why the resident could not run.
struct RunError {
    std::string text;  // display text

    bool operator==(const RunError&) const = default;
};

// Runs the resident until "Quit" is chosen, or hands over to the one already
// running. `args` are the arguments after the program name. Fails only when
// the runtime cannot be built.
std::expected<void, RunError> run(std::span<const std::string_view> args);

inline constexpr std::string_view guard_name = "vantorel-tray";

// Handles one batch of menu choices in order, an "Open settings" after a
// "Quit" included, and logs the quit after the batch; true when "Quit" was
// among them.
bool handle_menu(std::span<const tray::TrayCommand> commands, console::ConfigWindow& window);

// One turn's take of the agent's events: rearms `waker` first, so an event
// queued after the take wakes the next wait, then folds every event queued
// into the Resident and hands each alert to the Shell. Gives how many came.
std::size_t fold_events(vantorel_ipc::client::Link& link, const vantorel_chrome::event_loop::Waker& waker,
                        state::Resident& resident, Shell& shell);

// "--open-ui" exactly, at any position.
bool wants_open_ui(std::span<const std::string_view> args);

}  // namespace vantorel_tray::app
