// The "Configuration" tab of the configuration window with 8 SNMP targets
// and 16 UPS units: a rebuild (every widget made again), the same with the
// window drawn, and a loop turn that only refreshes in place.
//
// Needs an X display: run it through chrome/tests/with_xvfb.sh. It fixes
// the polkit answer with a stand-in `pkaction`, as the tests do.

// The window headers come before FLTK's X11 header, whose macros (Status,
// None) would break them.
#include "authorize.hpp"
#include "font.hpp"
#include "page.hpp"
#include "window.hpp"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Scroll.H>
#include <FL/x.H>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace state = vantorel_settings::state;
namespace window = vantorel_settings::window;
namespace config = vantorel_ipc::config;
namespace payload = vantorel_ipc::payload;

constexpr std::int64_t NOW = 1'700'000'000;

void stub_polkit() {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / "vantorel-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    const fs::path dir = tmpl;
    std::ofstream(dir / "pkaction") << "#!/bin/sh\nexit 1\n";
    fs::permissions(dir / "pkaction", fs::perms::owner_all);
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.string() + ":" + saved).c_str(), 1);
    vantorel_settings::authorize::road_exists();
    setenv("PATH", saved.c_str(), 1);
    fs::remove_all(dir);
}

// Eight targets, every other one SNMPv3 with both keys stored; sixteen
// units with readings; forty events.
state::Console large_console() {
    state::Console console;
    console.link = state::Link{state::Link::Connected{true, "2.1.0"}};
    payload::ServiceStatus s;
    s.agent_version = "2.1.0";
    s.agent_id = "agt-42";
    s.enrolled = true;
    s.cloud_url = "https://cloud.example.net/api";
    s.cloud_reachable = true;
    s.last_ship_ts = NOW - 75;
    s.source = "snmp";
    s.tick_interval_s = 30;
    console.status = s;

    config::ConfigView view;
    view.based_on = "rev-1";
    view.source = config::SourceChoice::Snmp;
    for (int i = 0; i < 8; ++i) {
        config::SnmpTargetView t;
        t.host = "10.0.0." + std::to_string(i + 1);
        t.port = 161;
        t.name = "Rack " + std::to_string(i + 1);
        t.community_set = true;
        if (i % 2 == 1) {
            t.version = config::SnmpVersionChoice::V3;
            t.v3 = config::SnmpV3View{"monitor", config::SecurityLevel::AuthPriv, config::AuthProto::Sha, true,
                                      config::PrivProto::Aes, true};
        }
        view.snmp_targets.push_back(t);
    }
    view.shutdown = config::ShutdownView{true, "ups-1", 10, 60};
    console.view = view;

    for (int i = 0; i < 16; ++i) {
        payload::DeviceView d;
        d.device_uid = "ups-" + std::to_string(i + 1);
        d.vendor = "Acme";
        d.model = "Smart " + std::to_string(1000 + i * 100);
        d.state = payload::DeviceState{NOW, 0x011, 30.0, 100.0, 3600, 27.0, 230.0, 230.0, 50.0, 50.0, 25.0};
        console.devices.push_back(d);
    }
    for (int i = 0; i < 40; ++i) {
        console.events.push_back(state::EventLine{"ups-" + std::to_string(i % 16 + 1), NOW - 600 + i,
                                                  static_cast<std::uint8_t>(i % 10 + 1)});
    }
    return console;
}

// One window on the Configuration tab, built once for all benchmarks.
struct Fixture {
    state::Console console = large_console();
    std::optional<window::Shell> shell;

    Fixture() {
        fl_open_display();
        stub_polkit();
        shell.emplace(window::Shell::open(console));
        shell->chrome.window->wait_for_expose();
        *shell->cells.tab = 1;
        *shell->cells.rebuild = true;
        shell->sync(console, NOW);
        Fl::flush();
    }

    static Fixture& get() {
        static Fixture f;
        return f;
    }
};

bool have_display(benchmark::State& st) {
    if (std::getenv("DISPLAY") == nullptr) {
        st.SkipWithError("no DISPLAY: run it through chrome/tests/with_xvfb.sh");
        return false;
    }
    return true;
}

void BM_ConfigTabRebuild(benchmark::State& st) {
    if (!have_display(st)) return;
    Fixture& f = Fixture::get();
    for (auto _ : st) {
        *f.shell->cells.rebuild = true;
        benchmark::DoNotOptimize(f.shell->sync(f.console, NOW));
    }
    st.counters["widgets"] = f.shell->scroll->children();
}
BENCHMARK(BM_ConfigTabRebuild)->Unit(benchmark::kMillisecond);

void BM_ConfigTabRebuildAndDraw(benchmark::State& st) {
    if (!have_display(st)) return;
    Fixture& f = Fixture::get();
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
    Fixture& f = Fixture::get();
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
    Fixture& f = Fixture::get();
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
