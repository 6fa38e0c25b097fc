// The "Configuration" tab of the configuration window with 8 SNMP targets
// and 16 UPS units: a rebuild (every widget made again), the same with the
// window drawn, and a loop turn that only refreshes in place.
//
// Needs an X display: run it through chrome/tests/with_xvfb.sh. polkit's
// `pkaction` is replaced by the tests' stand-in.

#include "settings/tests/shell_driver.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using consoles::NOW;

// One window on the Configuration tab, opened once for all benchmarks.
shell_driver::Driver& window_on_config_tab() {
    static shell_driver::Driver d;
    if (!d.shell) d.open(consoles::large_editor_console(), vantorel_settings::page::Tab::ConfigurationTab);
    return d;
}

bool have_display(benchmark::State& st) {
    if (std::getenv("DISPLAY") == nullptr) {
        st.SkipWithError("no DISPLAY: run it through chrome/tests/with_xvfb.sh");
        return false;
    }
    return true;
}

void BM_ConfigTabRebuild(benchmark::State& st) {
    if (!have_display(st)) return;
    shell_driver::Driver& f = window_on_config_tab();
    for (auto _ : st) {
        *f.shell->cells.rebuild = true;
        benchmark::DoNotOptimize(f.shell->sync(f.console, NOW));
    }
    st.counters["widgets"] = f.shell->scroll->children();
}
BENCHMARK(BM_ConfigTabRebuild)->Unit(benchmark::kMillisecond);

void BM_ConfigTabRebuildAndDraw(benchmark::State& st) {
    if (!have_display(st)) return;
    shell_driver::Driver& f = window_on_config_tab();
    for (auto _ : st) {
        *f.shell->cells.rebuild = true;
        benchmark::DoNotOptimize(f.shell->sync(f.console, NOW));
        Fl::flush();
        XSync(fl_display, False);
    }
}
BENCHMARK(BM_ConfigTabRebuildAndDraw)->Unit(benchmark::kMillisecond);

// A turn in which nothing changed: key, refresh, scrolling.
void BM_ConfigTabRefreshTurn(benchmark::State& st) {
    if (!have_display(st)) return;
    shell_driver::Driver& f = window_on_config_tab();
    *f.shell->cells.rebuild = true;
    f.shell->sync(f.console, NOW);
    for (auto _ : st) {
        benchmark::DoNotOptimize(f.shell->sync(f.console, NOW));
    }
}
BENCHMARK(BM_ConfigTabRefreshTurn)->Unit(benchmark::kMicrosecond);

// A turn after typing: one target's note and "Save" change every turn.
void BM_ConfigTabRefreshTurnWithChanges(benchmark::State& st) {
    if (!have_display(st)) return;
    shell_driver::Driver& f = window_on_config_tab();
    *f.shell->cells.rebuild = true;
    f.shell->sync(f.console, NOW);
    bool bad = false;
    for (auto _ : st) {
        bad = !bad;
        f.shell->cells.form->draft->targets[3].port = bad ? "abc" : "161";
        benchmark::DoNotOptimize(f.shell->sync(f.console, NOW));
    }
}
BENCHMARK(BM_ConfigTabRefreshTurnWithChanges)->Unit(benchmark::kMicrosecond);

}  // namespace
