#pragma once
// The main window opened from a fixed window state and turned as the
// program's loop turns it: what the GUI tests and the benchmarks stand on.
// Needs an X display; polkit's `pkaction` is replaced by the stand-in.
//
//     shell_driver::Driver d;
//     d.open(consoles::three_devices());      // shown, first turn run
//     d.console.devices[0].state->input_voltage = 231.0;
//     d.turn();                                // rebuilt: the key changed

// The window headers come before FLTK's X11 header, whose macros (Status,
// None) would break them.
#include "settings/tests/consoles.hpp"
#include "settings/tests/pkaction_stub.hpp"
#include "settings/window.hpp"
#include "tests/gui_wait.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scroll.H>
#include <FL/x.H>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace shell_driver {

using consoles::NOW;
using vantorel_ipc::ClientRequest;
using vantorel_settings::state::Console;
using vantorel_settings::window::Shell;

// Pumps the toolkit until `done` holds, within the tests' scaled deadline.
using test_support::pump_until;

struct Driver {
    Console console;
    std::optional<Shell> shell;
    std::vector<ClientRequest> sent;  // what every turn handed back, in order
    std::int64_t now = NOW;

    // Builds and shows the window, waits until it can be drawn into, and
    // runs the first turn; `tab` Configuration then shows that tab as a
    // change of the tab cell does. False when the window did not show.
    bool open(Console c, vantorel_settings::page::Tab tab = vantorel_settings::page::Tab::StatusTab) {
        close();
        fl_open_display();
        pkaction_stub::install();
        console = std::move(c);
        sent.clear();
        shell.emplace(Shell::open(console));
        if (!pump_until([this] { return viewable(); })) return false;
        // Until its first expose event the toolkit draws nothing into it.
        window().wait_for_expose();
        turn();
        if (tab != vantorel_settings::page::Tab::StatusTab) show_tab(tab);
        return true;
    }

    void close() {
        if (!shell) return;
        shell.reset();
        Fl::flush();
    }

    std::vector<ClientRequest> turn() { return turn(now); }
    std::vector<ClientRequest> turn(std::int64_t at) {
        std::vector<ClientRequest> out = shell->sync(console, at);
        sent.insert(sent.end(), out.begin(), out.end());
        Fl::flush();
        return out;
    }

    void show_tab(vantorel_settings::page::Tab tab) {
        *shell->cells.tab = tab;
        *shell->cells.rebuild = true;
        turn();
    }

    // The whole window drawn as it stands, on the server.
    void draw() {
        window().redraw();
        Fl::flush();
        XSync(fl_display, False);
    }

    bool viewable() {
        Fl_Window& w = window();
        if (!w.shown()) return false;
        XWindowAttributes a{};
        return XGetWindowAttributes(fl_display, fl_xid(&w), &a) != 0 && a.map_state == IsViewable;
    }

    Fl_Double_Window& window() { return *shell->chrome.window; }
    Fl_Scroll& scroll() { return *shell->scroll; }
    vantorel_settings::form::Form& form() { return *shell->cells.form; }
};

}  // namespace shell_driver
