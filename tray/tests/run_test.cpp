// The run procedure's pieces that stand alone: the command line, the menu's
// batches, the agent's events folded per turn, and GLib's work ending the
// toolkit's wait. The guard and the clock are the shared ones, tested in
// ipc/tests.
#include "tray/run.hpp"
#include "tray/pump.hpp"

#include "tests/child_log.hpp"
#include "tests/temp_dir.hpp"
#include "tests/wait.hpp"

#include <FL/Fl.H>
#include <asio/awaitable.hpp>  // the opener's task, handed on whole
#include <glib.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <FL/x.H>  // last: it brings in X11's macros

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

// ---- agent events per turn

// An agent on a socket of its own: it welcomes one client, then writes each
// burst it is given in one go, and answers nothing else.
class BurstAgent {
public:
    explicit BurstAgent(std::string path) : path_(std::move(path)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 1) != 0) {
            ADD_FAILURE() << "cannot listen on " << path_;
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~BurstAgent() {
        {
            std::lock_guard lock(m_);
            stopping_ = true;
        }
        cv_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    // `n` events of a kind that gives no alert, one line each.
    void burst(int n) {
        std::string lines;
        for (int i = 0; i < n; ++i) {
            lines += R"({"t":"push","push":{"t":"event","device_uid":"ups-)" + std::to_string(sent_++) +
                     R"(","event_type":6,"severity":0,"ts":1}})" "\n";
        }
        {
            std::lock_guard lock(m_);
            bursts_.push_back(std::move(lines));
        }
        cv_.notify_all();
    }

private:
    void serve() {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string hello;
        for (char c = 0; c != '\n' && ::recv(fd, &c, 1, 0) == 1;) hello += c;
        write_all(fd, R"({"t":"welcome","protocol_version":1,"agent_version":"9.1.0","privileged":false})" "\n");
        std::unique_lock lock(m_);
        for (;;) {
            cv_.wait(lock, [this] { return stopping_ || !bursts_.empty(); });
            if (stopping_) break;
            const std::string lines = std::move(bursts_.front());
            bursts_.erase(bursts_.begin());
            lock.unlock();
            write_all(fd, lines);
            lock.lock();
        }
        ::close(fd);
    }
    static void write_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    std::string path_;
    int listener_ = -1;
    int sent_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> bursts_;
    bool stopping_ = false;
    std::thread thread_;
};

class Silent final : public vantorel_ipc::notify::Notifier {
public:
    void notify(std::string_view, std::string_view, bool) override {}
};

// The resident's turn against a real link: events that arrive while the
// main thread is busy wake its wait once, and the turn that wake starts
// takes them all, leaving nothing to start another. Each wake-up written to
// the toolkit's pipe would start a turn of its own.
TEST(AgentEvents, ABurstIsFoldedInOneTurn) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs DISPLAY";
    fl_open_display();
    Fl::lock();  // the wake-up pipe, as the toolkit's set-up makes it
    test_support::TempDir dir;
    const std::string socket = (dir.path() / "agent.sock").string();
    BurstAgent agent(socket);

    std::mutex m;
    std::condition_variable cv;
    int forwarded = 0;
    int awakened = 0;
    const vantorel_chrome::event_loop::Waker waker([&] {
        {
            std::lock_guard lock(m);
            ++awakened;
        }
        Fl::awake();
    });
    auto rt = vantorel_ipc::runtime::Runtime::start(2);
    ASSERT_TRUE(rt.has_value()) << rt.error();
    // The resident's forwarder wake-up, counted after it.
    auto link = vantorel_ipc::client::Link::start_with(
        **rt,
        [&] {
            waker.wake();
            std::lock_guard lock(m);
            ++forwarded;
            cv.notify_all();
        },
        [socket] { return vantorel_ipc::transport::open_channel_at(socket); }, vantorel_ipc::client::Timing{});
    auto forwarded_reach = [&](int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, test_support::scaled(20s), [&] { return forwarded >= n; });
    };
    auto woken = [&] {
        std::lock_guard lock(m);
        return awakened;
    };

    vantorel_tray::state::Resident resident;
    app::Shell shell("UPS", std::nullopt,
                     vantorel_ipc::notify::AsyncNotifier::spawn([] { return std::make_unique<Silent>(); }), {});

    struct Burst {
        int events;        // queued before the main thread's next turn
        int wakes_so_far;  // wake-ups of the toolkit's wait, all told
    };
    // The first burst comes with the welcome's Connected.
    const Burst bursts[] = {{1 + 50, 1}, {200, 2}, {1, 3}};
    int queued = 0;
    for (const Burst& b : bursts) {
        SCOPED_TRACE("a burst of " + std::to_string(b.events));
        agent.burst(queued == 0 ? b.events - 1 : b.events);
        queued += b.events;
        ASSERT_TRUE(forwarded_reach(queued)) << "the link handed over " << forwarded << " of " << queued;
        EXPECT_EQ(woken(), b.wakes_so_far) << "one wake-up for the whole burst";

        EXPECT_NE(Fl::wait(std::chrono::duration<double>(test_support::scaled(20s)).count()), 0.0)
            << "the wake-up ended the wait";
        EXPECT_EQ(app::fold_events(link, waker, resident, shell), static_cast<std::size_t>(b.events));
        EXPECT_EQ(Fl::ready(), 0) << "a wake-up is still waiting: another turn would start";
    }
    EXPECT_TRUE(resident.connected);

    link.cancel();
    (*rt)->shutdown(std::chrono::milliseconds(2000));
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
    // The work comes once the toolkit has begun its wait: FLTK runs its
    // checks there, right before it blocks.
    std::atomic<bool> waiting{false};
    const Fl_Timeout_Handler began = [](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); };
    Fl::add_check(began, &waiting);
    std::thread other([&ran, &waiting] {
        test_support::eventually([&] { return waiting.load(); });
        g_main_context_invoke(nullptr, [](gpointer data) {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        }, &ran);
    });
    const double handled = Fl::wait(30.0);
    Fl::remove_check(began, &waiting);
    other.join();
    EXPECT_TRUE(waiting) << "FLTK ran no check before its wait";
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
    // Past the timer's 40 ms however busy the machine: a sleep never ends early.
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(watch.needs_pump()) << "the timer is due";
    EXPECT_EQ(watch.rearm(0.25), 0.0);
    g_source_remove(id);
}

}  // namespace
