// The run procedure's pieces that stand alone: the command line, the menu's
// batches, and GLib's work ending the toolkit's wait. The guard and the clock
// are the shared ones, tested in ipc/tests.
#include "../app.hpp"
#include "../pump.hpp"

#include "../../tests/child_log.hpp"
#include "../../tests/temp_dir.hpp"

#include <FL/Fl.H>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace app = vantorel_tray::app;
using namespace std::chrono_literals;

TEST(OpenUi, ExactTextAtAnyPosition) {
    struct Case {
        std::vector<std::string_view> args;
        bool wanted;
    };
    const Case cases[] = {
        {{}, false},
        {{"--open-ui"}, true},
        {{"a", "--open-ui", "b"}, true},
        {{"x", "y", "--open-ui"}, true},
        {{"--OPEN-UI"}, false},
        {{"--open-ui="}, false},
        {{"--open-uix"}, false},
        {{"-open-ui"}, false},
        {{" --open-ui"}, false},
        {{std::string_view("--open-ui\0", 10)}, false},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (auto a : c.args) shown += "[" + std::string(a) + "]";
        EXPECT_EQ(app::wants_open_ui(c.args), c.wanted) << shown;
    }
}

// One batch of menu choices, handled as the loop does, against a stand-in
// configuration program that runs until it is killed. The log lines are
// those the batch wrote, "leaving the configuration window running" of the
// release left out.
std::vector<std::string> menu_batch(std::vector<vantorel_tray::tray::TrayCommand> batch, bool& quit) {
    test_support::TempDir dir;
    const std::filesystem::path program = dir.path() / "vantorel-settings";
    std::ofstream(program) << "#!/bin/sh\nexec sleep 600\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const auto log = test_support::logged_in_child([&] {
        vantorel_tray::console::ConfigWindow window(dir.path());
        const bool q = app::handle_menu(batch, window);
        if (auto pid = window.pid()) {
            ::kill(*pid, SIGKILL);
            ::waitpid(*pid, nullptr, 0);
        }
        return q ? 10 : 11;
    });
    quit = log.exit_code == 10;
    EXPECT_TRUE(log.exit_code == 10 || log.exit_code == 11) << log.exit_code;
    std::vector<std::string> lines;
    for (const auto& l : log.lines) {
        if (l.find("leaving the configuration window running") != std::string::npos) continue;
        lines.push_back(l.substr(l.find(' ') + 1));  // without the time
    }
    return lines;
}

TEST(MenuBatch, OpenAndQuitInEitherOrderOpensThenQuits) {
    using vantorel_tray::tray::TrayCommand;
    for (const auto& batch : {std::vector{TrayCommand::Quit, TrayCommand::Open},
                              std::vector{TrayCommand::Open, TrayCommand::Quit}}) {
        SCOPED_TRACE(batch[0] == TrayCommand::Quit ? "Quit first" : "Open first");
        bool quit = false;
        EXPECT_THAT(menu_batch(batch, quit),
                    testing::ElementsAre(" INFO vantorel_tray::app: opened the configuration window",
                                         " INFO vantorel_tray::app: quit chosen from the notification area"));
        EXPECT_TRUE(quit);
    }
}

TEST(MenuBatch, TwoOpensStartOneWindow) {
    using vantorel_tray::tray::TrayCommand;
    bool quit = true;
    EXPECT_THAT(menu_batch({TrayCommand::Open, TrayCommand::Open}, quit),
                testing::ElementsAre(" INFO vantorel_tray::app: opened the configuration window",
                                     " INFO vantorel_tray::app: the configuration window is already open"));
    EXPECT_FALSE(quit);
}

// GLib's default context belongs to the thread that made the watch; these
// tests keep to the test's main thread.
class GlibWatchTest : public ::testing::Test {
protected:
    void TearDown() override {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
};

TEST_F(GlibWatchTest, ReadyWorkMeansNoWait) {
    vantorel_tray::pump::GlibWatch watch;
    g_idle_add_once([](gpointer) {}, nullptr);
    EXPECT_EQ(watch.arm(0.25), 0.0);
}

TEST_F(GlibWatchTest, ASoonerTimerShortensTheWait) {
    vantorel_tray::pump::GlibWatch watch;
    // Due long after the test is done however slow the machine: the wait
    // is the timer's, not yet 0.
    const guint id = g_timeout_add_once(60'000, [](gpointer) {}, nullptr);
    const double wait = watch.arm(600.0);
    EXPECT_GT(wait, 0.0);
    EXPECT_LE(wait, 60.0);
    EXPECT_EQ(watch.arm(0.01), 0.01) << "the limit when it is the sooner";
    g_source_remove(id);
}

TEST_F(GlibWatchTest, NothingPendingKeepsTheLimitAndWatchesTheWakeUp) {
    vantorel_tray::pump::GlibWatch watch;
    EXPECT_EQ(watch.arm(0.25), 0.25);
    EXPECT_FALSE(watch.watched().empty()) << "GLib's wake-up descriptor";
}

// What a D-Bus call into the icon amounts to: another thread hands the main
// context work. The toolkit's wait must end for it, not time out.
TEST_F(GlibWatchTest, WorkFromAnotherThreadEndsTheToolkitWait) {
    vantorel_tray::pump::GlibWatch watch;
    ASSERT_EQ(watch.arm(30.0), 30.0);
    bool ran = false;
    std::thread other([&ran] {
        std::this_thread::sleep_for(50ms);
        g_main_context_invoke(nullptr, [](gpointer data) {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        }, &ran);
    });
    const double handled = Fl::wait(30.0);
    other.join();
    EXPECT_NE(handled, 0.0) << "the wait ran out instead";
    EXPECT_TRUE(watch.needs_pump());
    EXPECT_TRUE(g_main_context_pending(nullptr));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_TRUE(ran);
}

TEST_F(GlibWatchTest, APumpIsNeededOnlyWhenGlibMayHaveWork) {
    vantorel_tray::pump::GlibWatch watch;
    EXPECT_TRUE(watch.needs_pump()) << "before the first arm";
    watch.arm(0.25);
    EXPECT_FALSE(watch.needs_pump());
    EXPECT_EQ(watch.rearm(0.25), 0.25);
    EXPECT_FALSE(watch.needs_pump());

    g_idle_add_once([](gpointer) {}, nullptr);
    EXPECT_EQ(watch.arm(0.25), 0.0);
    EXPECT_TRUE(watch.needs_pump()) << "work was ready";
    EXPECT_EQ(watch.rearm(0.25), 0.0) << "and still is until a pump";
}

TEST_F(GlibWatchTest, ATimerIsKeptAcrossRearms) {
    vantorel_tray::pump::GlibWatch watch;
    const guint id = g_timeout_add_once(40, [](gpointer) {}, nullptr);
    watch.arm(0.25);
    EXPECT_LE(watch.rearm(0.25), 0.04);
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(watch.needs_pump()) << "the timer is due";
    EXPECT_EQ(watch.rearm(0.25), 0.0);
    g_source_remove(id);
}

}  // namespace
