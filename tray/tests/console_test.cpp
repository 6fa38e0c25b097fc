/*
 * Tests ConfigWindow, which starts the settings program found in a directory and keeps track of
 * the child it started. StubProgram writes a shell script that records its argument count in a
 * file named after its process id and then blocks reading a FIFO, so each test decides when a
 * child may end. Reaper kills and collects any child that a failed assertion left running. The
 * tests check that open_in starts no second child while one runs, that is_open collects a finished
 * child, which program paths count as missing or refused, and how OpenError prints. A death test
 * releases windows in a fresh process with its own log and checks the lines that were logged.
 */
#include "tray/console.hpp"

#include "ipc/logging.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>
#include "tests/temp_dir.hpp"
#include "tests/wait.hpp"

using test_support::TempDir;

namespace {

namespace fs = std::filesystem;
using vantorel_tray::console::ConfigWindow;
using vantorel_tray::console::OpenError;

// A stand-in configuration program: records its argument count, then waits
// on a FIFO until the test lets it go.
class StubProgram {
public:
    StubProgram() {
        // ConfigWindow looks for this exact name in the directory it is given; the other tests
        // build their expected paths the same way.
        const fs::path program = dir_.path() / "vantorel-settings";
        // readlink -f resolves the script's own directory, so a run through a symlink still writes
        // beside the real script and reads its gate. "$$" gives every run its own file. The read
        // blocks until a writer opens the FIFO and then closes it, and "|| true" keeps the exit
        // status zero when the read gets end-of-file.
        std::ofstream(program) << "#!/bin/sh\n"
                                  "d=$(dirname \"$(readlink -f \"$0\")\")\n"
                                  "echo \"$#\" > \"$d/ran.$$\"\n"
                                  "read line < \"$d/gate\" || true\n";
        // Without the execute bit, starting the script would be refused, as
        // AFileTheSystemWillNotRunIsRefused shows.
        fs::permissions(program, fs::perms::owner_all);
        ::mkfifo((dir_.path() / "gate").c_str(), 0600);
    }
    ~StubProgram() { release(); }

    const fs::path& dir() const { return dir_.path(); }

    // Waits (bounded) until a started stub holds the gate open for reading,
    // and keeps it waiting until release().
    bool wait_until_waiting() {
        return test_support::eventually([&] {
            // A non-blocking open of a FIFO for writing fails while no reader has it open, so
            // success proves a stub is blocked in its read. The descriptor is kept so that reader
            // stays blocked until release() closes it.
            if (gate_ < 0) gate_ = ::open((dir_.path() / "gate").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            return gate_ >= 0;
        });
    }
    void release() {
        // Closing the only writer gives the blocked read end-of-file and lets the script exit.
        // Resetting to -1 makes a second call, as from the destructor, do nothing.
        if (gate_ >= 0) ::close(gate_);
        gate_ = -1;
    }

    // The argument counts the started stubs recorded, one per run.
    std::vector<std::string> runs() const {
        // Directory order is unspecified, so callers compare only lists whose entries are all
        // equal.
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            // Skips the script itself and the gate.
            if (!entry.path().filename().string().starts_with("ran.")) continue;
            std::ifstream in(entry.path());
            std::string line;
            std::getline(in, line);
            out.push_back(line);
        }
        return out;
    }

private:
    TempDir dir_;
    int gate_ = -1;
};

// Waits for the child to end without reaping it, so is_open has a finished
// child to collect.
bool wait_for_exit_unreaped(pid_t pid) {
    siginfo_t info{};
    int r = 0;
    do {
        // WNOWAIT leaves the child waitable, and the loop retries when a signal interrupts the
        // wait.
        r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (r < 0 && errno == EINTR);
    return r == 0;
}

// True only when waitpid fails with ECHILD, meaning pid is no longer a child this process can
// collect.
bool reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// Ends and reaps the children a failed test left behind; those already
// collected are not ours any more and are left alone.
class Reaper {
public:
    Reaper() = default;
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;
    ~Reaper() {
        for (pid_t pid : pids_) {
            // A nonzero result means the child was just collected or was already gone (-1), for
            // example collected by ConfigWindow. Only 0, still running, leads to the kill and the
            // blocking wait.
            if (::waitpid(pid, nullptr, WNOHANG) != 0) continue;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    void watch(const ConfigWindow& window) {
        // pid() is empty when nothing was started. Tests call this before their assertions so that
        // a child stays tracked even if an assertion fails.
        if (auto pid = window.pid()) pids_.push_back(*pid);
    }

private:
    std::vector<pid_t> pids_;
};

TEST(ConsoleTest, StartsTheProgramOnceWhileItRunsAndAgainAfterItExits) {
    Reaper reaper;
    StubProgram stub;
    ConfigWindow window;
    EXPECT_FALSE(window.is_open());

    // A value of true means a new child was started, false that one was already running; an error
    // means nothing was started.
    const auto first = window.open_in(stub.dir());
    reaper.watch(window);
    ASSERT_TRUE(first.has_value()) << display_text(first.error());
    EXPECT_TRUE(*first);
    ASSERT_TRUE(window.pid().has_value());
    const pid_t first_pid = *window.pid();
    ASSERT_TRUE(stub.wait_until_waiting());

    // Still running: nothing new is started.
    EXPECT_TRUE(window.is_open());
    const auto second = window.open_in(stub.dir());
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(*second);
    EXPECT_EQ(window.pid(), first_pid);
    EXPECT_THAT(stub.runs(), testing::ElementsAre("0"));  // started with no arguments

    // Closed by the user: reaped by the next question, then started anew.
    stub.release();
    // The test waits without collecting so that is_open, and not the test, is the one that reaps
    // the child.
    ASSERT_TRUE(wait_for_exit_unreaped(first_pid));
    EXPECT_FALSE(reaped(first_pid)) << "nobody should have collected it yet";
    EXPECT_FALSE(window.is_open());
    // Only now is the child gone, which shows that is_open collected it and cleared pid().
    EXPECT_TRUE(reaped(first_pid));
    EXPECT_FALSE(window.pid().has_value());

    const auto third = window.open_in(stub.dir());
    reaper.watch(window);
    ASSERT_TRUE(third.has_value());
    EXPECT_TRUE(*third);
    ASSERT_TRUE(window.pid().has_value());
    EXPECT_NE(*window.pid(), first_pid);
    ASSERT_TRUE(stub.wait_until_waiting());
    EXPECT_THAT(stub.runs(), testing::ElementsAre("0", "0"));
    stub.release();
    // Waits for the second child to end so that the last is_open finds it finished and collects
    // it.
    ASSERT_TRUE(wait_for_exit_unreaped(*window.pid()));
    EXPECT_FALSE(window.is_open());
}

TEST(ConsoleTest, OpenAfterTheChildExitedWithoutBeingAskedStartsANewOne) {
    Reaper reaper;
    StubProgram stub;
    ConfigWindow window;
    // value_or(false) treats an error and "already open" alike as a failure to start.
    ASSERT_TRUE(window.open_in(stub.dir()).value_or(false));
    reaper.watch(window);
    const pid_t first = *window.pid();
    ASSERT_TRUE(stub.wait_until_waiting());
    stub.release();
    ASSERT_TRUE(wait_for_exit_unreaped(first));

    // open asks is_open first, which collects the finished child.
    const auto again = window.open_in(stub.dir());
    reaper.watch(window);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(*again);
    // The finished first child was collected inside open_in, before the new one was started.
    EXPECT_TRUE(reaped(first));
    ASSERT_TRUE(stub.wait_until_waiting());
    stub.release();
    ASSERT_TRUE(wait_for_exit_unreaped(*window.pid()));
    EXPECT_FALSE(window.is_open());
}

// Covers three kinds of path that are not a regular file: nothing at all, a directory and a
// symlink to nothing. Each must give Missing with OS code 0 and the full program path.
TEST(ConsoleTest, ProgramThatIsNotARegularFileIsMissing) {
    TempDir empty;
    TempDir with_dir;
    fs::create_directory(with_dir.path() / "vantorel-settings");
    TempDir with_dangling_link;
    fs::create_symlink(with_dangling_link.path() / "nowhere", with_dangling_link.path() / "vantorel-settings");

    for (const fs::path& dir : {empty.path(), with_dir.path(), with_dangling_link.path()}) {
        ConfigWindow window;
        const auto opened = window.open_in(dir);
        ASSERT_FALSE(opened.has_value()) << dir;
        const fs::path expected = dir / "vantorel-settings";
        // OpenError compares kind, OS error code and path as a whole.
        EXPECT_EQ(opened.error(), (OpenError{OpenError::Kind::Missing, 0, expected}));
        EXPECT_EQ(display_text(opened.error()), expected.string() + " is not there");
        EXPECT_FALSE(window.is_open());
        EXPECT_FALSE(window.pid().has_value());
    }
}

TEST(ConsoleTest, ALinkToAProgramIsFollowed) {
    Reaper reaper;
    StubProgram stub;
    TempDir elsewhere;
    // The link lives in another directory, but the script resolves itself back to the stub's
    // directory, so the stub's gate and run files still apply.
    fs::create_symlink(stub.dir() / "vantorel-settings", elsewhere.path() / "vantorel-settings");
    ConfigWindow window;
    ASSERT_TRUE(window.open_in(elsewhere.path()).value_or(false));
    reaper.watch(window);
    ASSERT_TRUE(stub.wait_until_waiting());
    stub.release();
    ASSERT_TRUE(wait_for_exit_unreaped(*window.pid()));
    EXPECT_FALSE(window.is_open());
}

TEST(ConsoleTest, AFileTheSystemWillNotRunIsRefused) {
    TempDir dir;
    const fs::path program = dir.path() / "vantorel-settings";
    std::ofstream(program) << "#!/bin/sh\n";
    // A regular file without the execute bit passes the missing-file check. The start itself then
    // fails with EACCES, reported as Refused with that code and no path.
    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);

    ConfigWindow window;
    const auto opened = window.open_in(dir.path());
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), (OpenError{OpenError::Kind::Refused, EACCES, {}}));
    EXPECT_EQ(display_text(opened.error()), "the system refused to start it: Permission denied (os error 13)");
    EXPECT_FALSE(window.pid().has_value());
}

TEST(ConsoleTest, LooksBesideTheResolvedExecutable) {
    // open() without a directory looks beside the resolved executable; the test skips when a real
    // program is there so that nothing is started.
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path expected = self.parent_path() / "vantorel-settings";
    if (fs::exists(expected)) GTEST_SKIP() << expected << " exists";
    ConfigWindow window;
    const auto opened = window.open();
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), (OpenError{OpenError::Kind::Missing, 0, expected}));
}

// The debug form quotes the path and escapes quotes and newlines, while the display form prints it
// raw.
TEST(ConsoleOpenErrorTest, DisplayAndDebugForms) {
    struct Case {
        OpenError error;
        std::string display;
        std::string debug;
    };
    const Case cases[] = {
        {{OpenError::Kind::NoSelf, ENOENT, {}},
         "cannot locate this executable: No such file or directory (os error 2)",
         "NoSelf(Os { code: 2, message: \"No such file or directory\" })"},
        {{OpenError::Kind::Missing, 0, "/opt/vantorel/bin/vantorel-settings"},
         "/opt/vantorel/bin/vantorel-settings is not there",
         "Missing(\"/opt/vantorel/bin/vantorel-settings\")"},
        {{OpenError::Kind::Missing, 0, "/tmp/a \"b\"\n/vantorel-settings"},
         "/tmp/a \"b\"\n/vantorel-settings is not there",
         "Missing(\"/tmp/a \\\"b\\\"\\n/vantorel-settings\")"},
        {{OpenError::Kind::Refused, EACCES, {}},
         "the system refused to start it: Permission denied (os error 13)",
         "Refused(Os { code: 13, message: \"Permission denied\" })"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(display_text(c.error), c.display);
        EXPECT_EQ(debug_text(c.error), c.debug);
    }
}

// ---- release, in a fresh process with its own log

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    // Reads the whole file; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Releases three windows: one holding a running child, one whose child has
// exited unasked, one that never started anything. Writes the children's
// process ids and the log to stderr; the running child is ended afterwards.
[[noreturn]] void release_and_print_the_log() {
    std::string out;
    {
        // XDG_STATE_HOME is set before logging is initialised, so the log lands in this temporary
        // directory under child/child.log.
        TempDir state;
        ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        vantorel_ipc::logging::init("child");
        StubProgram running_stub;
        StubProgram exited_stub;
        pid_t running = -1;
        pid_t exited = -1;
        {
            // Leaving this block destroys the three windows in reverse order. Each child is left
            // as it is, and the finished one stays uncollected.
            ConfigWindow holding;
            ConfigWindow finished;
            ConfigWindow empty;
            if (!holding.open_in(running_stub.dir()).value_or(false) ||
                !finished.open_in(exited_stub.dir()).value_or(false)) {
                std::cerr << "not started\n";
                // _Exit skips all destructors, and its nonzero code makes EXPECT_EXIT fail.
                std::_Exit(1);
            }
            running = *holding.pid();
            exited = *finished.pid();
            if (!exited_stub.wait_until_waiting()) std::_Exit(1);
            exited_stub.release();
            if (!wait_for_exit_unreaped(exited)) std::_Exit(1);
        }
        // Left running by the release.
        const bool still_running = ::waitpid(running, nullptr, WNOHANG) == 0;
        out = "running=" + std::to_string(running) + " exited=" + std::to_string(exited) +
              " still_running=" + (still_running ? "yes" : "no") + "\n";
        out += read_file(state.path() / "child" / "child.log");
        // The log is read first, then the running stub is let go and collected so it does not
        // outlive the test.
        if (running_stub.wait_until_waiting()) running_stub.release();
        ::waitpid(running, nullptr, 0);
    }
    std::cerr << out;
    std::cerr.flush();
    // _Exit keeps the child process from returning into the test framework.
    std::_Exit(0);
}

TEST(ConsoleDeathTest, ReleaseLeavesTheChildRunningAndSaysSo) {
    // The threadsafe style re-runs the test binary for the child instead of using a plain fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        release_and_print_the_log(), testing::ExitedWithCode(0), testing::Truly([](const std::string& err) {
            const auto ids = err.find("running=");
            if (ids == std::string::npos) return false;
            int running = 0;
            int exited = 0;
            char yes[4] = {};
            // The format must match exactly three fields; %3s fits into the four-byte yes buffer.
            if (std::sscanf(err.c_str() + ids, "running=%d exited=%d still_running=%3s", &running, &exited, yes) != 3) {
                return false;
            }
            const std::string line = " INFO vantorel_tray::console: leaving the configuration window running pid=";
            auto count = [&](const std::string& needle) {
                std::size_t n = 0;
                for (auto at = err.find(needle); at != std::string::npos; at = err.find(needle, at + 1)) ++n;
                return n;
            };
            // Exactly two INFO lines are allowed in all: one per started child, each ending in
            // that child's pid.
            return std::string(yes) == "yes" && count(line) == 2 && count(line + std::to_string(running) + "\n") == 1 &&
                   count(line + std::to_string(exited) + "\n") == 1 && count(" INFO ") == 2;
        }));
}

}  // namespace
