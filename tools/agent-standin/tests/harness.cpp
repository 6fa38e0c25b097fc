#include "tools/agent-standin/tests/harness.hpp"

#include "tests/wait.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace standin_test {

namespace {

// Only a fail-safe against a hung stand-in (scaled as every test wait is);
// no test depends on it.
constexpr std::chrono::milliseconds patience{10'000};

// The path is cut to fit sun_path with room for the terminating NUL. Returns the connected
// descriptor, or -1 after closing the socket.
int connect_once(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::close(fd);
    return -1;
}

}  // namespace

bool can_connect(const std::string& socket) {
    const int fd = connect_once(socket);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

Standin::Standin(const std::string& scenario, const std::vector<std::string>& args) {
    char tmpl[] = "/tmp/standin-test-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    // mkdtemp fills in the X's and creates the directory.
    socket_ = dir_ + "/run/agent.sock";  // in a directory the stand-in must create
    log_ = dir_ + "/transcript.log";
    // Extra args go last, after the socket, log and optional scenario flags.
    std::vector<std::string> argv{STANDIN_BINARY, "--socket", socket_, "--log", log_};
    if (!scenario.empty()) {
        std::ofstream(dir_ + "/scenario.json") << scenario;
        argv.insert(argv.end(), {"--scenario", dir_ + "/scenario.json"});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = ::fork();
    // In the child, stdin and stdout go to /dev/null and stderr to a file in the directory. If
    // execv returns, the child exits with 127.
    if (pid_ == 0) {
        // A test binary that crashes must not leave a stand-in behind
        // holding its output pipe open.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int err = ::open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
}

// The child is killed and reaped if still running. remove_all takes an error_code so the
// destructor never throws.
Standin::~Standin() {
    if (pid_ > 0) stop(SIGKILL);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

// Returns -1 if the child was already reaped; otherwise the exit code, or 128 plus the signal, so
// death by SIGKILL (9) gives 137.
int Standin::stop(int signal_number) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal_number);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void Standin::signal(int signal_number) {
    if (pid_ > 0) ::kill(pid_, signal_number);
}

std::string Standin::transcript_text() const {
    std::ifstream in(log_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A line with fewer than three spaces is skipped. The kind field must match `what` exactly, so
// "recv" never matches a longer kind.
std::vector<std::string> Standin::transcript(const std::string& what) const {
    std::vector<std::string> lines;
    std::istringstream in(transcript_text());
    for (std::string line; std::getline(in, line);) {
        // time, session, kind, text
        const auto a = line.find(' ');
        const auto b = line.find(' ', a + 1);
        const auto c = line.find(' ', b + 1);
        if (c == std::string::npos) continue;
        if (line.compare(b + 1, c - b - 1, what) == 0) lines.push_back(line.substr(c + 1));
    }
    return lines;
}

Client::Client(const std::string& socket) {
    // fd_ is assigned inside the retry, so it holds the first successful connection, or -1 if
    // patience ran out.
    test_support::eventually([&] { return (fd_ = connect_once(socket)) >= 0; }, patience);
    if (fd_ < 0) ADD_FAILURE() << "the stand-in never listened at " << socket;
}

Client::~Client() {
    if (fd_ >= 0) ::close(fd_);
}

void Client::send_line(const std::string& line) {
    const std::string bytes = line + "\n";
    // MSG_NOSIGNAL makes a closed peer an error instead of a SIGPIPE. A partial send also counts
    // as a failure.
    if (fd_ < 0 || ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        ADD_FAILURE() << "could not send " << line;
}

void Client::send(const Json& message) { send_line(message.dump()); }

// Complete lines already buffered are returned first. A timeout sets timed_out_ and fails the
// test, while recv returning 0 or an error ends the stream. Bytes after the last newline stay in
// buffer_.
std::optional<std::string> Client::read_line() {
    for (;;) {
        if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        if (fd_ < 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(test_support::scaled(patience).count())) <= 0) {
            timed_out_ = true;
            ADD_FAILURE() << "nothing came from the stand-in";
            return std::nullopt;
        }
        char buf[8192];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return std::nullopt;
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

Json Client::next_message() {
    auto line = read_line();
    if (!line) return Json();
    // Parsing without exceptions gives a discarded value on bad JSON. End of stream gives a null
    // Json instead.
    Json msg = Json::parse(*line, nullptr, false);
    if (msg.is_discarded()) ADD_FAILURE() << "not JSON: " << *line;
    return msg;
}

Json Client::hello() {
    // The hello is sent as a bare line, outside the request envelope, so it uses no id.
    send_line(R"({"t":"hello","protocol_version":1})");
    return next_message();
}

Json Client::subscribe() { return request(Json{{"t", "subscribe"}}); }

std::uint64_t Client::send_request(const Json& req) {
    // Ids start at 1 and rise by one per request on this connection.
    const auto id = next_id_++;
    Json message;
    message["t"] = "request";
    message["id"] = id;
    message["req"] = req;
    send(message);
    return id;
}

Json Client::next_response() {
    for (;;) {
        Json msg = next_message();
        if (msg.is_null() || msg.is_discarded()) return Json();
        // A push that arrives before the response is queued rather than lost.
        if (msg.value("t", "") == "push") pushes_.push_back(msg["push"]);
        else return msg;
    }
}

Json Client::request(const Json& req) {
    const auto id = send_request(req);
    Json response = next_response();
    if (response.is_null()) return Json();
    EXPECT_EQ(response.value("t", ""), "response");
    // A response carrying another request's id fails the test.
    EXPECT_EQ(response.value("id", std::uint64_t{0}), id);
    return response["res"];
}

Json Client::next_push() {
    while (pushes_.empty()) {
        Json msg = next_message();
        if (msg.is_null() || msg.is_discarded()) return Json();
        // Anything other than a push here fails the test, because a response read now would be
        // lost.
        if (msg.value("t", "") != "push") {
            ADD_FAILURE() << "expected a push, got " << msg.dump();
            return Json();
        }
        pushes_.push_back(msg["push"]);
    }
    Json push = pushes_.front();
    pushes_.pop_front();
    return push;
}

// Reads and drops lines until the stream ends. timed_out_ is never reset, so a timeout earlier on
// this connection also makes the result false.
bool Client::at_end() {
    while (auto line = read_line()) {
        // Pushes may still be on their way before the close.
    }
    return !timed_out_;
}

}  // namespace standin_test
