#include "settings/app.hpp"

#include "chrome/event_loop.hpp"
#include "chrome/toolkit.hpp"
#include "ipc/clock.hpp"
#include "ipc/guard.hpp"
#include "ipc/logging.hpp"
#include "ipc/runtime.hpp"
#include "settings/authorize.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace vantorel_settings::app {

namespace {

namespace logging = vantorel_ipc::logging;

constexpr std::string_view target = "vantorel_settings::app";
// The loop wakes at least this often, and at once for each agent event:
// the wait alone keeps the pages' relative times current.
constexpr double turn_wait_s = 0.5;
constexpr std::chrono::milliseconds runtime_stop_limit{2000};

void write_already_open() {
    // One write, unbuffered: the line is whole even if the caller's
    // standard error is shared.
    const std::string_view line = already_open_text;
    static_cast<void>(::write(STDERR_FILENO, line.data(), line.size()));
}

void drop(std::optional<dialog::Enrol>& enrol) {
    if (!enrol) return;
    enrol->hide();
    enrol.reset();
}

void drop(std::optional<dialog::Confirm>& confirm) {
    if (!confirm) return;
    confirm->hide();
    confirm.reset();
}

}  // namespace

std::optional<std::string_view> route(const state::Link& link, const ClientRequest& request) {
    if (link.privileged()) return std::nullopt;
    return authorize::action_for(request);
}

void dialogs_turn(std::optional<dialog::Enrol>& enrol, std::optional<dialog::Confirm>& confirm, page::Cells& cells,
                  const state::Console& console, std::int32_t font, std::int32_t bold, Fl_Window* owner,
                  std::vector<ClientRequest>& requests) {
    if (page::take(*cells.enrol)) {
        // A second press brings back the open dialog, which may be hidden
        // while it waits for its answer: the answer stays its own.
        if (enrol) {
            enrol->bring_back();
        } else {
            enrol.emplace(dialog::Enrol::open(font, bold, console.status, owner));
        }
    }
    if (enrol) {
        auto step = enrol->step(console);
        if (auto* send = std::get_if<dialog::EnrolStep::Send>(&step.value)) {
            requests.emplace_back(ClientRequest::Enroll{std::move(send->code)});
        } else if (std::holds_alternative<dialog::EnrolStep::Close>(step.value)) {
            drop(enrol);
        }
    }

    // The newest battery-test click wins.
    if (auto pending = page::take(*cells.pending)) {
        drop(confirm);
        confirm.emplace(
            dialog::Confirm::open(font, bold, console.status, std::move(pending->device_uid), pending->command, owner));
    }
    if (confirm) {
        if (!confirm->focused) {
            // Once, so that Return or Space cancels; the user may move it.
            confirm->cancel.focus();
            confirm->focused = true;
        }
        if (page::take(*confirm->run_flag)) {
            requests.emplace_back(ClientRequest::SendCommand{confirm->device_uid, confirm->command.value});
            drop(confirm);
        } else if (page::take(*confirm->cancel_flag) || confirm->closed()) {
            drop(confirm);
        }
    }
}

std::vector<ClientRequest> Ui::sync(const state::Console& console, std::int64_t now) {
    std::vector<ClientRequest> requests = shell.sync(console, now);
    dialogs_turn(enrol, confirm, shell.cells, console, shell.font, shell.bold, shell.chrome.window.get(), requests);
    return requests;
}

void Ui::hide_dialogs() {
    if (enrol) enrol->hide();
    if (confirm) confirm->hide();
}

std::expected<void, RunError> run() {
    // One configuration window per machine. The descriptor is never closed:
    // the name is ours until the process ends.
    if (auto address = vantorel_ipc::guard::guard_address(guard_name)) {
        if (!vantorel_ipc::guard::hold_guard(*address)) {
            // The open window is told nothing; this one only says so and ends.
            write_already_open();
            logging::info(target, "another configuration window is already open; exiting");
            return {};
        }
    }

    vantorel_chrome::toolkit::set_up(
        {"vantorel-settings", "vantorel_settings", "the configuration window could not run"});

    auto rt = vantorel_ipc::runtime::Runtime::start();
    if (!rt) return std::unexpected(RunError{rt.error()});

    // The client task and the event forwarder, which wakes FLTK when it
    // hands over an event and no wake-up is waiting yet.
    const vantorel_chrome::event_loop::Waker waker;
    auto link = vantorel_ipc::client::Link::start(**rt, [waker] { waker.wake(); });

    state::Console console;
    std::optional<Ui> ui(std::in_place, Ui{std::nullopt, window::Shell::open(console), std::nullopt});

    // The first turn runs at once; every later one follows a wait.
    for (;;) {
        // Before the drain: an event queued after it wakes the next wait.
        waker.rearm();
        while (auto event = link.poll()) console.apply(std::move(*event));

        const std::int64_t now = vantorel_ipc::clock::unix_now();
        for (auto& request : ui->sync(console, now)) {
            if (auto action = route(console.link, request)) {
                // pkcheck first, on the runtime: the loop never waits for it.
                authorize::spawn_task(**rt, *action, std::move(request), link.requests());
            } else {
                // False once the client task has ended; the request goes.
                static_cast<void>(link.send(std::move(request)));
            }
        }

        const auto& main_window = ui->shell.chrome;
        if (*main_window.closed || !main_window.is_open()) break;
        vantorel_chrome::event_loop::settle(turn_wait_s);
    }

    // Quit: the dialogs out of sight first, then the link and every task,
    // authorisation tasks included.
    ui->hide_dialogs();
    link.cancel();
    (*rt)->shutdown(runtime_stop_limit);
    ui.reset();
    return {};
}

}  // namespace vantorel_settings::app
