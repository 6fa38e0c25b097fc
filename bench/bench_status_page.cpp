// The configuration window's turn: a Status page rebuild with 16 UPS, a
// turn that only refreshes, a whole loop turn in which nothing changed, and
// the two page keys.
// Needs an X display (run under chrome/tests/with_xvfb.sh); polkit's
// `pkaction` is replaced by the tests' stand-in.

#include "settings/app.hpp"
#include "settings/page.hpp"
#include "settings/tests/shell_driver.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace page = vantorel_settings::page;
namespace ipc_form = vantorel_ipc::form;
namespace config = vantorel_ipc::config;
using consoles::NOW;
using vantorel_settings::state::Console;
using vantorel_settings::window::Shell;

namespace {

bool display_ready() { return std::getenv("DISPLAY") != nullptr; }

// One shown window for every benchmark, so they measure turns, not start-up.
Shell& shell_for(const Console& console) {
    static shell_driver::Driver d;
    if (!d.shell) d.open(console);
    return *d.shell;
}

void BM_StatusRebuild16(benchmark::State& state) {
    if (!display_ready()) return state.SkipWithError("no DISPLAY");
    const Console console = consoles::sixteen_devices();
    Shell& shell = shell_for(console);
    for (auto _ : state) {
        *shell.cells.rebuild = true;
        benchmark::DoNotOptimize(shell.sync(console, NOW));
    }
    state.counters["widgets"] = shell.scroll->children();
}
BENCHMARK(BM_StatusRebuild16)->Unit(benchmark::kMillisecond);

// The same with the redraw that follows it on screen.
void BM_StatusRebuild16AndDraw(benchmark::State& state) {
    if (!display_ready()) return state.SkipWithError("no DISPLAY");
    const Console console = consoles::sixteen_devices();
    Shell& shell = shell_for(console);
    for (auto _ : state) {
        *shell.cells.rebuild = true;
        benchmark::DoNotOptimize(shell.sync(console, NOW));
        Fl::flush();
        XSync(fl_display, False);
    }
}
BENCHMARK(BM_StatusRebuild16AndDraw)->Unit(benchmark::kMillisecond);

void BM_SyncWithoutRebuild16(benchmark::State& state) {
    if (!display_ready()) return state.SkipWithError("no DISPLAY");
    const Console console = consoles::sixteen_devices();
    Shell& shell = shell_for(console);
    shell.sync(console, NOW);
    const std::string key = shell.last_key;
    for (auto _ : state) benchmark::DoNotOptimize(shell.sync(console, NOW));
    if (shell.last_key != key) state.SkipWithError("the page was rebuilt");
}
BENCHMARK(BM_SyncWithoutRebuild16)->Unit(benchmark::kMicrosecond);

// What the loop does twice a second on a Status page whose readings hold
// still: the main window's and the dialogs' step, then the toolkit's wait,
// here with nothing to wait for.
void BM_QuietStatusTurn(benchmark::State& state) {
    if (!display_ready()) return state.SkipWithError("no DISPLAY");
    const Console console = consoles::three_devices();
    Shell& shell = shell_for(console);
    std::optional<vantorel_settings::dialog::Enrol> enrol;
    std::optional<vantorel_settings::dialog::Confirm> confirm;
    shell.sync(console, NOW);
    Fl::wait(0.0);
    const std::string key = shell.last_key;
    for (auto _ : state) {
        std::vector<vantorel_ipc::ClientRequest> requests = shell.sync(console, NOW);
        vantorel_settings::app::dialogs_turn(enrol, confirm, shell.cells, console, shell.font, shell.bold,
                                             shell.chrome.window.get(), requests);
        benchmark::DoNotOptimize(requests);
        Fl::wait(0.0);
    }
    if (shell.last_key != key) state.SkipWithError("the page was rebuilt");
}
BENCHMARK(BM_QuietStatusTurn)->Unit(benchmark::kMicrosecond);

void BM_StatusKey16(benchmark::State& state) {
    const Console console = consoles::sixteen_devices();
    for (auto _ : state) benchmark::DoNotOptimize(page::status_key(console, NOW));
}
BENCHMARK(BM_StatusKey16)->Unit(benchmark::kMicrosecond);

// A configuration of 16 SNMP targets, half of them SNMPv3, with 16 UPS to
// choose from for automatic shutdown.
void BM_ConfigKey16(benchmark::State& state) {
    Console console = consoles::sixteen_devices();
    config::ConfigView view;
    view.based_on = "cfg-4f1c9a-0000000000000042";
    view.source = config::SourceChoice::Snmp;
    view.shutdown.mains_device_id = "ups-3";
    ipc_form::Draft draft;
    for (int i = 0; i < 16; ++i) {
        ipc_form::DraftTarget t = ipc_form::DraftTarget::new_empty();
        t.host = "10.0.0." + std::to_string(i);
        if (i % 2 == 1) {
            t.version = config::SnmpVersionChoice::V3;
            t.v3 = ipc_form::DraftV3{};
            t.v3->security_level = config::SecurityLevel::AuthPriv;
        }
        draft.targets.push_back(t);
    }
    console.view = view;
    vantorel_settings::form::Form form;
    form.draft = draft;
    form.based_on = view.based_on;
    for (auto _ : state) benchmark::DoNotOptimize(page::config_key(console, form));
}
BENCHMARK(BM_ConfigKey16)->Unit(benchmark::kMicrosecond);

}  // namespace
