/*
 * Serves the agent protocol over a Unix socket from one single-threaded poll loop. Each turn
 * advances the World's clock and carries out the effects due, reopens the listener when an absence
 * after a drop is over, then polls a signal pipe, the listener and every session, and handles what
 * is ready. Client lines go through handle_line to World::answer. Effects from answers, the
 * timeline and SIGUSR1 cues all go through carry_out, which pushes to subscribed sessions, writes
 * raw lines to welcomed sessions or drops every session. Closed sessions are removed only at the
 * end of a turn.
 */
#include "tools/agent-standin/server.hpp"

#include "tools/agent-standin/transcript.hpp"
#include "tools/agent-standin/world.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <list>

namespace standin {

namespace {

// The signal handler only writes one byte here and the loop reads it; the array is global because
// a handler cannot reach the Server.
int signal_pipe[2] = {-1, -1};

// SIGUSR1 is a test's cue for the steps waiting on it; any other signal we
// catch stops the stand-in.
constexpr char cue_byte = 'u';
constexpr char stop_byte = 's';

// write is async-signal-safe, which is why the handler does nothing else.
void on_signal(int number) {
    const char c = number == SIGUSR1 ? cue_byte : stop_byte;
    [[maybe_unused]] auto n = ::write(signal_pipe[1], &c, 1);
}

// mono drives every timing in the World and the server; wall is used only for time stamps in
// messages.
Now clock_now() {
    using namespace std::chrono;
    return {duration<double>(steady_clock::now().time_since_epoch()).count(),
            duration<double>(system_clock::now().time_since_epoch()).count()};
}

std::string errno_text() { return std::strerror(errno); }

std::expected<int, std::string> listen_at(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // One byte of sun_path must stay free for the terminating NUL that the copy below includes.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return std::unexpected("socket path too long: " + path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    std::error_code ec;
    const auto dir = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent and skips this.
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected("cannot create " + dir.string() + ": " + ec.message());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected("socket: " + errno_text());
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            ::close(fd);
            return std::unexpected(path + " exists and is not a socket");
        }
        // A socket left behind by a stand-in that was killed is taken over;
        // one that still answers is not.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A blocking connect that succeeds means another process still listens there; a refused
        // connect leaves a stale socket to unlink.
        const bool live = ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(probe);
        if (live) {
            ::close(fd);
            return std::unexpected("something already listens at " + path);
        }
        ::unlink(path.c_str());
    }
    // bind fails while the path exists, which is why a stale socket is removed above.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        const auto text = path + ": " + errno_text();
        ::close(fd);
        return std::unexpected(text);
    }
    ::chmod(path.c_str(), 0666);
    return fd;
}

// in holds the bytes after the last newline, out the bytes not yet sent; closed marks a session
// whose fd is already closed but which stays in the list until the end of the turn.
struct Session {
    int fd = -1;
    int id = 0;
    std::string in;
    std::string out;
    bool welcomed = false;
    bool subscribed = false;
    bool closed = false;
};

class Server {
public:
    Server(const ServerOptions& options, Scenario scenario)
        : options_(options), world_(std::move(scenario), clock_now()) {}

    int run();

private:
    bool start();
    void stop();
    void accept_all();
    void read_from(Session& s);
    void handle_line(Session& s, std::string line);
    void send(Session& s, const std::string& line);
    void flush(Session& s);
    void close_session(Session& s, const char* why);
    void carry_out(const Effects& effects);
    bool take_signals();
    int poll_timeout(Now now) const;

    ServerOptions options_;
    World world_;
    Transcript log_;
    int listener_ = -1;
    // Monotonic time; it matters only while listener_ is -1.
    double relisten_at_ = 0;  // while away after a drop
    int next_id_ = 1;
    std::uint64_t cues_ = 0;  // SIGUSR1s so far
    // A list, so references to sessions stay valid while accept_all appends during a turn.
    std::list<Session> sessions_;
};

bool Server::start() {
    if (!log_.open(options_.log_path)) {
        std::fprintf(stderr, "agent-standin: cannot write %s\n", options_.log_path.c_str());
        return false;
    }
    auto fd = listen_at(options_.socket_path);
    if (!fd) {
        std::fprintf(stderr, "agent-standin: %s\n", fd.error().c_str());
        return false;
    }
    listener_ = *fd;
    // The pipe must exist before the handlers are installed, since they write to it.
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa{};
    sa.sa_handler = on_signal;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGUSR1, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    log_.write(0, "note", "listening at " + options_.socket_path);
    std::fprintf(stderr, "agent-standin: listening at %s (%s)\n", options_.socket_path.c_str(),
                 options_.privileged ? "privileged" : "unprivileged");
    return true;
}

void Server::stop() {
    for (auto& s : sessions_)
        if (!s.closed) close_session(s, "stand-in stopping");
    sessions_.clear();
    if (listener_ >= 0) {
        ::close(listener_);
        ::unlink(options_.socket_path.c_str());
    }
    log_.write(0, "note", "stopped");
    std::fprintf(stderr, "agent-standin: stopped\n");
}

int Server::run() {
    if (!start()) return 1;
    bool stopping = false;
    while (!stopping) {
        const Now now = clock_now();
        // Effects already due run before the poll, so a step whose time has come is not delayed by
        // a full poll wait.
        carry_out(world_.advance(now));
        if (listener_ < 0 && now.mono >= relisten_at_) {
            auto fd = listen_at(options_.socket_path);
            if (!fd) {
                std::fprintf(stderr, "agent-standin: %s\n", fd.error().c_str());
                return 1;
            }
            listener_ = *fd;
            log_.write(0, "note", "listening again");
        }

        // The order is the signal pipe, then the listener when open, then sessions in list order;
        // the scan after poll walks fds in exactly this order.
        std::vector<pollfd> fds{{signal_pipe[0], POLLIN, 0}};
        if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
        for (const auto& s : sessions_)
            fds.push_back({s.fd, static_cast<short>(POLLIN | (s.out.empty() ? 0 : POLLOUT)), 0});
        // On EINTR the loop goes on with revents still zero from their initializers; the signal's
        // byte waits in the pipe and is seen on the next turn.
        if (::poll(fds.data(), fds.size(), poll_timeout(now)) < 0 && errno != EINTR) {
            std::perror("agent-standin: poll");
            break;
        }

        std::size_t i = 0;
        // The pipe is read only when poll reported something on it.
        stopping = fds[i++].revents != 0 && take_signals();
        if (listener_ >= 0 && fds[i++].revents & POLLIN) accept_all();
        for (auto& s : sessions_) {
            if (i >= fds.size() || s.fd != fds[i].fd) break;  // sessions accepted in this turn
            const short ev = fds[i++].revents;
            if (!s.closed && (ev & (POLLIN | POLLHUP | POLLERR))) read_from(s);
            if (!s.closed && (ev & POLLOUT)) flush(s);
        }
        // Closed sessions leave the list only here, after every use in this turn.
        sessions_.remove_if([](const Session& s) { return s.closed; });
    }
    stop();
    return 0;
}

// Runs the steps of each cue that came; true when a stop signal came too.
bool Server::take_signals() {
    bool stop = false;
    char got[64];
    // The pipe is non-blocking, so this drains every pending byte and ends when read finds none.
    for (ssize_t n; (n = ::read(signal_pipe[0], got, sizeof got)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
            if (got[i] != cue_byte) {
                stop = true;
                continue;
            }
            // The count starts at 1, so the first SIGUSR1 runs the steps with on_signal 1, the
            // second those with 2, and so on.
            carry_out(world_.cued(++cues_, clock_now()));
            // Written after the steps ran: a test waits for this line.
            log_.write(0, "note", "SIGUSR1 " + std::to_string(cues_) + ": steps run");
        }
    }
    return stop;
}

int Server::poll_timeout(Now now) const {
    std::optional<double> due = world_.next_due();
    // While away after a drop, the loop must also wake up in time to listen again.
    if (listener_ < 0) due = due ? std::min(*due, relisten_at_) : relisten_at_;
    if (!due) return -1;
    // Round up, so that a wake-up never comes a hair early and spins.
    const double ms = std::ceil((*due - now.mono) * 1000.0);
    // Overdue times become 0 and waits are capped at 60 s; e.g. due 0.4 ms ahead gives ceil(0.4) =
    // 1 ms. With nothing due, -1 waits for I/O alone.
    return static_cast<int>(std::clamp(ms, 0.0, 60'000.0));
}

void Server::accept_all() {
    for (;;) {
        // The listener is non-blocking, so this accepts everything queued and returns when accept4
        // fails.
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        Session& s = sessions_.emplace_back();
        s.fd = fd;
        s.id = next_id_++;
        ucred peer{};
        socklen_t len = sizeof peer;
        std::string who;
        // Peer pid and uid are logged when the kernel gives them; otherwise the open line has an
        // empty note.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0)
            who = "pid=" + std::to_string(peer.pid) + " uid=" + std::to_string(peer.uid);
        log_.write(s.id, "open", who);
    }
}

void Server::read_from(Session& s) {
    char buf[8192];
    const ssize_t n = ::recv(s.fd, buf, sizeof buf, 0);
    // Nothing to read yet; the session stays open.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        // At end of stream or on an error, a last line without a newline is still handled before
        // the close.
        if (!s.in.empty()) handle_line(s, std::exchange(s.in, {}));
        if (!s.closed) close_session(s, n == 0 ? "closed by the client" : errno_text().c_str());
        return;
    }
    s.in.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // Stops early when a line closed the session, e.g. a first line that is not a hello; the
    // unfinished tail stays in s.in for the next read.
    for (std::size_t nl; !s.closed && (nl = s.in.find('\n', start)) != std::string::npos; start = nl + 1)
        handle_line(s, s.in.substr(start, nl - start));
    if (!s.closed) s.in.erase(0, start);
}

void Server::handle_line(Session& s, std::string line) {
    // Lines ending in CRLF are accepted.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    log_.write(s.id, "recv", line);
    // With exceptions off, invalid JSON gives a discarded value, which is not an object and so
    // fails the checks below.
    const Json msg = Json::parse(line, nullptr, false);
    // The first line must be a hello, and a blank or invalid one closes the session; the hello
    // gets only the welcome in reply.
    if (!s.welcomed) {
        if (!msg.is_object() || msg.value("t", Json()) != "hello") {
            close_session(s, "the first line is not a hello");
            return;
        }
        s.welcomed = true;
        send(s, compact(world_.welcome(options_.privileged)));
        return;
    }
    // Blank lines after the hello are logged as received and otherwise ignored.
    if (line.find_first_not_of(" \t\r\n") == std::string::npos) return;
    if (!msg.is_object() || msg.value("t", Json()) != "request") {
        log_.write(s.id, "note", "not a request; ignored");
        return;
    }
    if (!msg.contains("id") || !msg["id"].is_number_unsigned()) {
        log_.write(s.id, "note", "a request without an id cannot be answered; ignored");
        return;
    }
    const Reply reply = world_.answer(msg["id"].get<std::uint64_t>(), msg.value("req", Json()), clock_now());
    // An empty response comes from a scenario mode of silence.
    if (reply.response) send(s, *reply.response);
    else log_.write(s.id, "note", "left unanswered");
    // Set before carry_out, so a subscribing session already receives pushes that its own request
    // caused.
    if (reply.subscribed) s.subscribed = true;
    carry_out(reply.effects);
}

void Server::send(Session& s, const std::string& line) {
    log_.write(s.id, "send", line);
    s.out += line;
    s.out += '\n';
    // Tries to write at once; whatever the socket does not take waits for POLLOUT in the loop.
    flush(s);
}

void Server::flush(Session& s) {
    while (!s.out.empty()) {
        const ssize_t n = ::send(s.fd, s.out.data(), s.out.size(), MSG_NOSIGNAL);
        // Zero bytes sent is treated as a failure, like an error other than EAGAIN or EINTR.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) {
            close_session(s, errno_text().c_str());
            return;
        }
        s.out.erase(0, static_cast<std::size_t>(n));
    }
}

// The fd is closed at once, but the Session stays in the list, marked closed, until the end of the
// turn, so loops over sessions skip it.
void Server::close_session(Session& s, const char* why) {
    ::close(s.fd);
    s.closed = true;
    log_.write(s.id, "close", why);
}

// Effects run in order, and each one covers every session open at that moment.
void Server::carry_out(const Effects& effects) {
    for (const auto& out : effects) {
        switch (out.kind) {
        case Output::Kind::Push:
            for (auto& s : sessions_)
                if (!s.closed && s.subscribed) send(s, out.line);
            break;
        case Output::Kind::Raw:
            for (auto& s : sessions_)
                if (!s.closed && s.welcomed) send(s, out.line);
            break;
        // With away_s above zero the listener also goes away and a time to listen again is set;
        // with zero only the sessions are closed and clients can reconnect at once.
        case Output::Kind::Drop:
            // The socket goes first, so a client that sees the close finds no agent.
            if (out.away_s > 0 && listener_ >= 0) {
                ::close(listener_);
                ::unlink(options_.socket_path.c_str());
                listener_ = -1;
                relisten_at_ = clock_now().mono + out.away_s;
                log_.write(0, "note", "away for " + std::to_string(out.away_s) + " s");
            }
            for (auto& s : sessions_)
                if (!s.closed) close_session(s, "dropped by the timeline");
            break;
        }
    }
}

}  // namespace

// Returns 1 when the start or a later relisten fails, 0 after a stop by signal, and also 0 when
// poll fails, as the loop breaks and stops normally.
int run_server(const ServerOptions& options, Scenario scenario) {
    Server server(options, std::move(scenario));
    return server.run();
}

}  // namespace standin
