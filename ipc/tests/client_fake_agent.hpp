#pragma once
// A scripted stand-in for the agent on a temporary socket, and the client
// under test with its events taken as a program takes them.

#include "ipc/client.hpp"
#include "ipc/tests/client_clock.hpp"

#include <asio.hpp>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "tests/temp_dir.hpp"
#include "tests/wait.hpp"

namespace vantorel_ipc::testing {

// Runs one task to its end on a private I/O context and gives its value.
template <typename T>
T run(runtime::Task<T> task) {
    asio::io_context ctx;
    std::optional<T> out;
    asio::co_spawn(ctx, std::move(task), [&](std::exception_ptr e, T v) {
        if (e) {
            std::rethrow_exception(e);
        }
        out = std::move(v);
    });
    ctx.run();
    return std::move(*out);
}

using test_support::eventually;
using test_support::scaled;
using test_support::TempDir;

using namespace std::chrono_literals;

inline const std::string hello_line = R"({"t":"hello","protocol_version":1})";
inline const std::string welcome_line =
    R"({"t":"welcome","protocol_version":1,"agent_version":"9.1.0","privileged":true})";

inline std::string request_line(std::uint64_t id, std::string_view req) {
    return R"({"t":"request","id":)" + std::to_string(id) + R"(,"req":)" + std::string(req) + "}";
}
inline std::string response_line(std::uint64_t id, std::string_view res) {
    return R"({"t":"response","id":)" + std::to_string(id) + R"(,"res":)" + std::string(res) + "}";
}
// The id of a request line as the client wrote it.
inline std::uint64_t id_of(const std::string& line) {
    const auto at = line.find(R"("id":)");
    return at == std::string::npos ? 0 : std::stoull(line.substr(at + 5));
}

// A folder under /tmp removed at the end; short paths, as sockets need.
// One accepted connection, seen from the agent's side.
class AgentConn {
public:
    explicit AgentConn(int fd) : fd_(fd) {}
    ~AgentConn() { close(); }
    AgentConn(const AgentConn&) = delete;
    AgentConn& operator=(const AgentConn&) = delete;

    // The next line without "\n"; none at end of stream or after `timeout`.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout = 3s) {
        const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            if (!fill(deadline)) {
                return std::nullopt;
            }
        }
    }

    // `n` lines, as many as came before the time-out.
    std::vector<std::string> read_lines(std::size_t n, std::chrono::milliseconds timeout = 3s) {
        std::vector<std::string> out;
        while (out.size() < n) {
            auto line = read_line(timeout);
            if (!line) {
                break;
            }
            out.push_back(std::move(*line));
        }
        return out;
    }

    // True when the client closed without sending anything more (or we
    // closed first and saw nothing more).
    bool closed_quietly(std::chrono::milliseconds timeout = 3s) {
        if (fd_ < 0) {
            return buffer_.empty();
        }
        const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
        while (fill(deadline)) {
        }
        return eof_ && buffer_.empty();
    }

    // Keeps the connection open for `quiet`, taking what arrives; true when
    // nothing did.
    bool silent_for(std::chrono::milliseconds quiet) {
        const auto before = buffer_.size();
        const auto deadline = std::chrono::steady_clock::now() + quiet;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!fill(deadline) && eof_) {
                break;
            }
        }
        return buffer_.size() == before && !eof_;
    }

    // Waits until `n` lines from the client wait unread in the socket;
    // closing it then resets the connection.
    bool holds_unread_lines(std::size_t n) {
        return eventually([&] {
            char peek[65536];
            const ssize_t got = ::recv(fd_, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT);
            return got > 0 && static_cast<std::size_t>(std::count(peek, peek + got, '\n')) >= n;
        });
    }

    // Waits until at least `n` bytes from the client wait unread.
    bool holds_unread_bytes(int n) {
        return eventually([&] {
            int waiting = 0;
            return ::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting >= n;
        });
    }

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    void line(std::string_view text) { write(std::string(text) + "\n"); }

    // Answers the four opening requests with "ok"; gives their lines.
    std::vector<std::string> answer_opening() {
        auto lines = read_lines(4);
        for (const auto& l : lines) {
            line(response_line(id_of(l), R"({"t":"ok"})"));
        }
        return lines;
    }

    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    int fd() const { return fd_; }

private:
    // Reads what comes before `deadline`; false at end of stream or time-out.
    bool fill(std::chrono::steady_clock::time_point deadline) {
        if (eof_ || fd_ < 0) {
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    std::string buffer_;
    bool eof_ = false;
};

// Listens on `path` and runs one script per accepted connection, in order.
// It stops listening once the last script's connection is accepted, so the
// client then finds nobody there.
class FakeAgent {
public:
    using Script = std::function<void(AgentConn&)>;

    FakeAgent(std::string path, std::vector<Script> scripts) : path_(std::move(path)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 8) != 0) {
            ADD_FAILURE() << "cannot listen on " << path_;
        }
        thread_ = std::thread([this, scripts = std::move(scripts)] {
            for (std::size_t i = 0; i < scripts.size(); ++i) {
                int fd = accept_one();
                if (fd < 0) {
                    break;
                }
                ++accepted_;
                if (i + 1 == scripts.size()) {
                    close_listener();
                }
                AgentConn conn(fd);
                scripts[i](conn);
            }
            close_listener();
            done_ = true;
        });
    }
    ~FakeAgent() {
        stop_ = true;
        thread_.join();
        ::unlink(path_.c_str());
    }

    int accepted() const { return accepted_; }
    bool done() const { return done_; }
    // Waits until every script has run; their results may be read then.
    bool wait_done(std::chrono::milliseconds timeout = 5s) {
        return eventually([&] { return done_.load(); }, timeout);
    }

private:
    void close_listener() {
        if (listener_ >= 0) {
            ::close(listener_);
            listener_ = -1;
        }
    }

    int accept_one() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                return ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            }
        }
        return -1;
    }

    std::string path_;
    int listener_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> done_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// For tests that are not about time: reconnection is quick, and the other
// times are not reached within a test, however slow the machine. Tests of
// those times count them on a ManualClock (clock_timing).
inline client::Timing fast_timing() {
    client::Timing t;
    t.refresh = 1h;
    t.request_timeout = 1h;
    t.welcome_timeout = 1h;
    t.backoff = [](std::uint32_t) { return std::chrono::milliseconds(20); };
    return t;
}

// The product's times, counted on `clock`: nothing is due until the test
// moves it.
inline client::Timing clock_timing(std::shared_ptr<ManualClock> clock) {
    client::Timing t;
    t.clock = std::move(clock);
    return t;
}

inline transport::Opener opener_at(std::string path) {
    return [path] { return transport::open_channel_at(path); };
}

// The client on a runtime of its own, its events taken like a program does.
class ClientUnderTest {
public:
    ClientUnderTest(transport::Opener opener, client::Timing timing) {
        auto rt = runtime::Runtime::start(2);
        rt_ = std::move(*rt);
        link_.emplace(client::Link::start_with(
            *rt_,
            [this] {
                std::lock_guard lock(mutex_);
                ++wakes_;
                cv_.notify_all();
            },
            std::move(opener), std::move(timing)));
    }
    ~ClientUnderTest() { stop(); }

    void stop() {
        if (rt_) {
            link_->cancel();
            rt_->shutdown(2s);
            rt_.reset();
        }
    }

    client::Link& link() { return *link_; }

    std::optional<ClientEvent> next(std::chrono::milliseconds timeout = 3s) {
        const auto deadline = std::chrono::steady_clock::now() + scaled(timeout);
        for (;;) {
            std::uint64_t seen = 0;
            {
                std::lock_guard lock(mutex_);
                seen = wakes_;
            }
            if (auto ev = link_->poll()) {
                return ev;
            }
            std::unique_lock lock(mutex_);
            if (!cv_.wait_until(lock, deadline, [&] { return wakes_ != seen; })) {
                return std::nullopt;
            }
        }
    }

    // The next events that are not disconnections by `skip`, e.g. the
    // refusals seen once the fake agent stopped listening.
    std::optional<ClientEvent> next_except(DisconnectReason skip, std::chrono::milliseconds timeout = 3s) {
        for (;;) {
            auto ev = next(timeout);
            auto* d = ev ? std::get_if<ClientEvent::Disconnected>(&ev->value) : nullptr;
            if (!d || d->reason != skip) {
                return ev;
            }
        }
    }

    // Waits until the client task has ended.
    bool wait_ended(std::chrono::milliseconds timeout = 3s) {
        return eventually(
            [&] {
                while (link_->poll()) {
                }
                return link_->ended();
            },
            timeout);
    }

private:
    std::unique_ptr<runtime::Runtime> rt_;
    std::optional<client::Link> link_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::uint64_t wakes_ = 0;
};

inline ClientEvent disconnected(DisconnectReason r, std::string_view text) {
    return ClientEvent::Disconnected{r, std::string(text)};
}

}  // namespace vantorel_ipc::testing

namespace vantorel_ipc {

// Readable failure messages.
inline void PrintTo(const ClientEvent& e, std::ostream* os) {
    static constexpr const char* names[] = {"Connected", "Devices",     "Status",      "Pushed",
                                            "Notice",    "Failed",      "CommandDone", "EnrollAccepted",
                                            "Config",    "ConfigSaved", "Probe",       "Disconnected"};
    *os << names[e.value.index()];
    if (auto* d = std::get_if<ClientEvent::Disconnected>(&e.value)) {
        *os << "(" << static_cast<int>(d->reason) << ", \"" << d->message << "\")";
    } else if (auto* f = std::get_if<ClientEvent::Failed>(&e.value)) {
        *os << "(" << f->kind.name() << ", " << (f->command ? f->command->device_uid : "-") << ", \"" << f->message
            << "\")";
    } else if (auto* c = std::get_if<ClientEvent::Connected>(&e.value)) {
        *os << "(" << c->agent_version << ", " << c->privileged << ")";
    } else if (auto* w = std::get_if<ClientEvent::ConfigSaved>(&e.value)) {
        *os << "(" << w->warning.value_or("-") << ")";
    } else if (auto* w2 = std::get_if<ClientEvent::EnrollAccepted>(&e.value)) {
        *os << "(" << w2->warning.value_or("-") << ")";
    }
}

}  // namespace vantorel_ipc
