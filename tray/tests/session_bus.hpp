#pragma once
// A private session bus with the tests' desktop service on it, which records
// notifications, for tests that go the whole way through D-Bus. Every wait
// is bounded.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "ipc/spawn.hpp"
#include "tests/temp_dir.hpp"
#include "tests/wait.hpp"

namespace test_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A child process with its stdout on a pipe; ended with SIGTERM when dropped.
class Child {
public:
    Child() = default;
    // `quiet` sends its stderr to /dev/null.
    explicit Child(const std::vector<std::string>& argv, bool quiet = false) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const vantorel_ipc::spawn::Options options{
            .out = vantorel_ipc::spawn::Stream::to(fds[1]),
            .err = quiet ? vantorel_ipc::spawn::Stream::null() : vantorel_ipc::spawn::Stream::ours(),
        };
        if (auto pid = vantorel_ipc::spawn::start(argv, options)) pid_ = *pid;
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool running() const { return pid_ > 0; }
    void signal(int sig) const {
        if (pid_ > 0) ::kill(pid_, sig);
    }

    // The next line of its stdout, or none when `timeout` (scaled) passes or
    // it ends.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout) {
        const auto deadline = Deadline(timeout).at();
        for (;;) {
            if (auto nl = buf_.find('\n'); nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (out_ < 0 || left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[512];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buf_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buf_;
};

// dbus-daemon listening in a temporary directory, without service activation
// so nothing but the test's own service can answer.
class PrivateBus {
public:
    PrivateBus() {
        const fs::path config = dir_.path() / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type>\n"
                              << "<listen>unix:path=" << (dir_.path() / "bus").string() << "</listen>\n"
                              << "<auth>EXTERNAL</auth>\n"
                                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n"
                                 "</busconfig>\n";
        daemon_ = std::make_unique<Child>(std::vector<std::string>{
            "/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--print-address", "--nofork"},
                                          true);  // as root it complains about the descriptor limit
        if (auto line = daemon_->read_line(10s)) address_ = *line;
    }
    // Empty when the daemon did not start.
    const std::string& address() const { return address_; }
    const fs::path& dir() const { return dir_.path(); }

private:
    TempDir dir_;
    std::unique_ptr<Child> daemon_;
    std::string address_;
};

// One recorded Notify call.
struct NotifyCall {
    std::string signature;  // the body's D-Bus type
    std::string args;       // the arguments printed with their types
    int pending = 0;        // earlier calls still unanswered on arrival
};

// tests/desktop_service.py on a bus, recording into the bus's folder; ready
// once it owns its names.
class RecordingService {
public:
    // With `hold_replies`, no call is answered until release().
    explicit RecordingService(const PrivateBus& bus, bool hold_replies = false)
        : record_(bus.dir() / "notifications.jsonl"), service_(command(bus, hold_replies)) {
        ready_ = service_.read_line(20s) == std::optional<std::string>("ready");
    }
    bool ready() const { return ready_; }

    // Answers the held calls and every later one at once.
    void release() const { service_.signal(SIGUSR1); }

    std::vector<NotifyCall> calls() const {
        std::vector<NotifyCall> out;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);) {
            const auto j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_discarded()) break;  // a line still being written
            out.push_back({j.value("signature", ""), j.value("args", ""), j.value("pending", -1)});
        }
        return out;
    }

    // The calls once there are at least `n`, waiting at most `timeout` (scaled).
    std::vector<NotifyCall> wait_for_calls(std::size_t n, std::chrono::milliseconds timeout = default_limit) const {
        std::vector<NotifyCall> got;
        eventually([&] { return (got = calls()).size() >= n; }, timeout);
        return got;
    }

private:
    static std::vector<std::string> command(const PrivateBus& bus, bool hold_replies) {
        std::vector<std::string> argv{"/usr/bin/python3", VANTOREL_DESKTOP_SERVICE, bus.address(), bus.dir().string()};
        if (hold_replies) argv.push_back("--hold");
        return argv;
    }

    fs::path record_;
    Child service_;
    bool ready_ = false;
};

}  // namespace test_support
