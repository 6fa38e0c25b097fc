#include "tray/run.hpp"

#include "chrome/event_loop.hpp"
#include "chrome/toolkit.hpp"
#include "ipc/clock.hpp"
#include "ipc/guard.hpp"
#include "ipc/logging.hpp"
#include "ipc/runtime.hpp"
#include "theme/theme.hpp"
#include "tray/console.hpp"
#include "tray/pump.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace vantorel_tray::app {

namespace {

namespace logging = vantorel_ipc::logging;
using vantorel_ipc::payload::Health;

constexpr std::string_view run_target = "vantorel_tray::app";
constexpr std::string_view open_ui_flag = "--open-ui";
// The loop wakes at least this often, and at once when agent events come.
constexpr double turn_wait_s = 0.25;
constexpr std::chrono::milliseconds runtime_stop_limit{2000};

// The second-instance path. The running resident is told nothing: this one
// starts the configuration window itself when asked to, and ends.
void hand_over(std::span<const std::string_view> args) {
    if (!wants_open_ui(args)) {
        logging::info(run_target, "another resident is already running; exiting");
        return;
    }
    logging::info(run_target, "resident already running; opening settings on user request");
    console::ConfigWindow window;
    if (auto opened = window.open(); !opened) {
        logging::warn(run_target, "could not open settings window",
                      {logging::debug_field("error", console::debug_text(opened.error()))});
    }
}

void open_from_menu(console::ConfigWindow& window) {
    auto opened = window.open();
    if (!opened) {
        logging::warn(run_target, "could not open the configuration window",
                      {logging::display("error", console::display_text(opened.error()))});
    } else if (*opened) {
        logging::info(run_target, "opened the configuration window");
    } else {
        logging::info(run_target, "the configuration window is already open");
    }
}

}  // namespace

bool handle_menu(std::span<const tray::TrayCommand> commands, console::ConfigWindow& window) {
    bool quit = false;
    for (const tray::TrayCommand c : commands) {
        switch (c) {
        case tray::TrayCommand::Open:
            open_from_menu(window);
            break;
        case tray::TrayCommand::Quit:
            quit = true;
            break;
        }
    }
    if (quit) logging::info(run_target, "quit chosen from the notification area");
    return quit;
}

std::size_t fold_events(vantorel_ipc::client::Link& link, const vantorel_chrome::event_loop::Waker& waker,
                        state::Resident& resident, Shell& shell) {
    waker.rearm();
    std::size_t folded = 0;
    while (auto event = link.poll()) {
        ++folded;
        if (auto alert = resident.apply(std::move(*event))) shell.notify(*alert);
    }
    return folded;
}

bool wants_open_ui(std::span<const std::string_view> args) {
    return std::ranges::find(args, open_ui_flag) != args.end();
}

std::expected<void, RunError> run(std::span<const std::string_view> args) {
    // One resident at a time. The descriptor is never closed: the name is
    // ours until the process ends.
    if (auto address = vantorel_ipc::guard::guard_address(guard_name)) {
        if (!vantorel_ipc::guard::hold_guard(*address)) {
            hand_over(args);
            return {};
        }
    }

    // GTK, for the icon and its menu.
    bool gtk_ready = true;
    if (auto gtk = pump::init_gtk(); !gtk) {
        gtk_ready = false;
        logging::warn(run_target, "gtk::init failed (no display?); continuing without an icon",
                      {logging::display("error", gtk.error())});
    }

    vantorel_chrome::toolkit::set_up({"vantorel-tray", "vantorel_tray", "the resident could not run"});

    auto rt = vantorel_ipc::runtime::Runtime::start();
    if (!rt) return std::unexpected(RunError{rt.error()});

    // The client task and the event forwarder, which wakes FLTK when it
    // hands over an event and no wake-up is waiting yet: a burst of events
    // starts one turn, not one each.
    const vantorel_chrome::event_loop::Waker waker;
    auto link = vantorel_ipc::client::Link::start(**rt, [waker] { waker.wake(); });

    state::Resident resident;
    std::optional<Shell> shell(Shell::create(vantorel_theme::product_name(resident.status)));
    std::optional<console::ConfigWindow> config_window(std::in_place);
    pump::GlibWatch glib_watch;

    // The first turn runs at once; every later one follows a wait. Most
    // turns find nothing new, and then do next to nothing: the resident
    // wakes four times a second for as long as the session lasts.
    bool first_turn = true;
    for (;;) {
        // Unless GLib has work, asking it costs a whole iteration for nothing.
        const bool pumped = gtk_ready && glib_watch.needs_pump();
        if (pumped) pump::pump_gtk();

        const bool first = std::exchange(first_turn, false);
        const bool folded = fold_events(link, waker, resident, *shell) > 0 || first;

        // Only the events folded above change the Resident: without one the
        // Shell is in line with it already, unless a countdown window has
        // its clock to follow and its buttons to read.
        bool icon_changed = false;
        if (folded || shell->countdown() != nullptr) {
            const std::int64_t now = vantorel_ipc::clock::unix_now();
            const Health health_before = shell->health();
            const std::string name_before = shell->name();
            for (auto& request : shell->sync(resident, now)) {
                // False once the client task has ended; the request goes.
                static_cast<void>(link.send(std::move(request)));
            }
            icon_changed = shell->health() != health_before || shell->name() != name_before;
        }

        // Menu choices arrive only while GTK is pumped.
        if (Shell::Tray* t = shell->tray(); t != nullptr && pumped) {
            if (handle_menu(t->poll(), *config_window)) break;
        }

        double wait = turn_wait_s;
        if (gtk_ready) {
            // GLib is asked again only when this turn may have given it work.
            wait = pumped || icon_changed ? glib_watch.arm(turn_wait_s) : glib_watch.rearm(turn_wait_s);
        }
        vantorel_chrome::event_loop::settle(wait);
    }

    // Quit: the icon and any countdown window first, then the link.
    shell.reset();
    link.cancel();
    (*rt)->shutdown(runtime_stop_limit);
    config_window.reset();  // a configuration window started stays open
    return {};
}

}  // namespace vantorel_tray::app
