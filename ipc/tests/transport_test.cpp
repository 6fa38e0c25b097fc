// The agent socket: connecting, the peer check and the service account.
// The peer tests serve the socket from another uid with setpriv and need
// root; so does the private mount namespace of the account tests.

#include "ipc/tests/client_fake_agent.hpp"
#include "ipc/transport.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

namespace vantorel_ipc {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// ---- the rule ----

TEST(TransportPeer, TrustedRuleAndWhenTheAccountIsLookedUp) {
    struct Row {
        std::uint32_t peer;
        std::uint32_t own;
        std::optional<std::uint32_t> account;
        bool trusted;
        int lookups;
    };
    // A peer of uid 0, or one equal to our own uid, is trusted without looking up the account. Any
    // other peer calls the look-up exactly once and is trusted only when it returns the peer's
    // uid.
    const Row rows[] = {
        {0, 1000, std::nullopt, true, 0},     // root, even without the account
        {1000, 1000, std::nullopt, true, 0},  // ourselves, without a look-up
        {999, 1000, 999, true, 1},            // the service account
        {999, 1000, 998, false, 1},          {999, 1000, std::nullopt, false, 1}, {65534, 0, std::nullopt, false, 1},
    };
    for (const auto& r : rows) {
        int lookups = 0;
        // Counts the calls, so the test can check when the look-up is skipped.
        const bool trusted = transport::trusted_peer(r.peer, r.own, [&] {
            ++lookups;
            return r.account;
        });
        EXPECT_EQ(trusted, r.trusted) << r.peer;
        EXPECT_EQ(lookups, r.lookups) << r.peer;
    }
}

// ---- connecting ----

// Opens and closes again: a channel must not outlive its I/O context.
runtime::Task<std::expected<void, transport::IoError>> open_and_close(std::string path) {
    auto r = co_await transport::open_channel_at(path);
    if (!r) {
        co_return std::unexpected(std::move(r.error()));
    }
    co_return std::expected<void, transport::IoError>{};
}

std::expected<void, transport::IoError> open_at(const std::string& path) {
    return run(open_and_close(path));
}

// The fake agent runs under this process's uid, so the peer check passes. The agent's first line
// must be the Hello exactly as `client::send` wrote it.
TEST(TransportOpen, OwnSocketIsAccepted) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    std::vector<std::string> got;
    FakeAgent agent(path, {[&](AgentConn& c) { got = c.read_lines(1); }});
    asio::io_context ctx;
    bool written = false;
    asio::co_spawn(
        ctx,
        [&]() -> runtime::Task<void> {
            auto ch = co_await transport::open_channel_at(path);
            EXPECT_TRUE(ch);
            if (ch) {
                const message::ClientMessage hello = message::Hello{};
                written = static_cast<bool>(co_await client::send(**ch, hello));
            }
        },
        asio::detached);
    // Returns once the detached coroutine has finished, so `written` is read only after the send
    // completed or failed.
    ctx.run();
    EXPECT_TRUE(written);
    EXPECT_TRUE(agent.wait_done(2s));
    EXPECT_EQ(got, std::vector<std::string>{hello_line});
}

// A missing path gives ENOENT. A socket that is bound but never listening gives ECONNREFUSED. A
// path too long for `sun_path` is classified as Other.
TEST(TransportOpen, FailuresComeBackAsTheSystemReportsThem) {
    TempDir dir;
    auto missing = open_at(dir.str() + "/absent.sock");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), transport::os_error(ENOENT));

    const auto path = dir.str() + "/bound.sock";
    // Bound but never put into listening, so a connect to it is refused.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    auto refused = open_at(path);
    ::close(fd);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), transport::os_error(ECONNREFUSED));

    // 205 characters do not fit in `sun_path`.
    auto too_long = open_at("/tmp/" + std::string(200, 'x'));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(client::classify(too_long.error()), DisconnectReason::Other);
}

// Asio would report this as ENOBUFS; the user sees what the system said.
TEST(TransportOpen, AFullListenQueueIsReportedAsTheSystemSaysIt) {
    TempDir dir;
    const auto path = dir.str() + "/full.sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A backlog of 0, so the next line's pending connection fills the queue.
    ASSERT_EQ(::listen(listener, 0), 0);
    // One connection waiting to be accepted fills a queue of length 0.
    const int waiting = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(waiting, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    // The queue is full, so this connect fails at once instead of waiting.
    auto full = open_at(path);
    ::close(waiting);
    ::close(listener);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), transport::os_error(EAGAIN));
    EXPECT_EQ(transport::error_text(full.error()), "Resource temporarily unavailable (os error 11)");
    EXPECT_EQ(client::classify(full.error()), DisconnectReason::Other);
}

// ---- a socket served by another uid ----

// A stand-in that listens as `uid`, accepts one connection and prints how
// many bytes it received before the client closed.
class ForeignAgent {
public:
    // Writes a Python listener next to the socket and runs it under setpriv with the given uid and
    // gid and no extra groups, reading its output through popen. Waiting for "ready" keeps the
    // test from connecting before the bind and listen are done. chmod 0777 lets the other side
    // connect whoever owns the socket.
    ForeignAgent(const std::string& path, std::uint32_t uid) : path_(path) {
        const std::string script =
            "import socket,sys,os\n"
            "s=socket.socket(socket.AF_UNIX)\n"
            "s.bind(sys.argv[1]); os.chmod(sys.argv[1],0o777); s.listen(1)\n"
            "print('ready',flush=True)\n"
            "c,_=s.accept(); c.settimeout(5); n=0\n"
            "try:\n"
            "    while True:\n"
            "        b=c.recv(4096)\n"
            "        if not b: break\n"
            "        n+=len(b)\n"
            "except Exception: n=-1\n"
            "print(n,flush=True)\n";
        std::ofstream(path + ".py") << script;
        const std::string cmd = "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) +
                                " --clear-groups /usr/bin/python3 " + path + ".py " + path;
        pipe_ = ::popen(cmd.c_str(), "r");
        ready_ = read_word() == "ready";
    }
    ~ForeignAgent() {
        if (pipe_) {
            ::pclose(pipe_);
        }
    }
    bool ready() const { return ready_; }
    // Bytes received before the close, once the connection ended.
    std::string received() { return read_word(); }

private:
    // Reads one line of at most 63 characters and strips its line ending. Gives an empty string
    // when there is no pipe or the pipe has ended, which also makes `ready_` false.
    std::string read_word() {
        char line[64] = {};
        if (!pipe_ || !std::fgets(line, sizeof line, pipe_)) {
            return {};
        }
        std::string s(line);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
            s.pop_back();
        }
        return s;
    }
    std::string path_;
    FILE* pipe_ = nullptr;
    bool ready_ = false;
};

class TransportForeign : public ::testing::Test {
protected:
    // The temp dir is made writable by everyone so the other uid can bind its socket there.
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root to serve a socket as another user";
        }
        ::chmod(dir.path().c_str(), 0777);
    }
    TempDir dir;
};

// The first event is a refusal with the untrusted-owner text. "0" shows the client closed without
// writing, so the check runs before the Hello.
TEST_F(TransportForeign, AnotherUsersSocketIsRefusedBeforeTheHello) {
    const auto path = dir.str() + "/agent.sock";
    ForeignAgent agent(path, 65534);
    ASSERT_TRUE(agent.ready());
    ClientUnderTest client(opener_at(path), fast_timing());
    auto ev = client.next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(*ev, disconnected(DisconnectReason::Refused, transport::untrusted_owner_text));
    client.stop();
    EXPECT_EQ(agent.received(), "0");
}

// The same refusal when opening directly: a PermissionDenied error carrying the UntrustedOwner
// marker, with nothing sent.
TEST_F(TransportForeign, RefusalCarriesUntrustedOwnerInAPermissionError) {
    const auto path = dir.str() + "/agent.sock";
    ForeignAgent agent(path, 65534);
    ASSERT_TRUE(agent.ready());
    auto r = open_at(path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, transport::IoError::Kind::PermissionDenied);
    EXPECT_EQ(r.error().untrusted_owner, transport::UntrustedOwner{});
    EXPECT_EQ(agent.received(), "0");
}

// ---- the service account, with a private /etc/passwd ----

constexpr std::uint32_t account_uid = 64123;
// Set only for the re-run child process, so the inside tests know they run in the namespace and
// which entry they got.
constexpr const char* mode_variable = "VANTOREL_TEST_ACCOUNT";

// Runs the TransportAccountInside tests again in a private mount namespace
// where /etc/passwd is a copy with a "vantorel" entry.
int run_inside(const std::string& dir, const std::string& entry, const std::string& mode, std::string& output) {
    std::ifstream in("/etc/passwd");
    std::ofstream out(dir + "/passwd");
    out << in.rdbuf() << entry << "\n";
    out.close();
    char self[4096] = {};
    // readlink does not null-terminate, so only the returned length `n` is used when building the
    // command.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        return -1;
    }
    const std::string cmd = std::string(mode_variable) + "=" + mode + " unshare --mount sh -c 'mount --bind " + dir +
                            "/passwd /etc/passwd && exec " + std::string(self, static_cast<std::size_t>(n)) +
                            " --gtest_filter=TransportAccountInside.*' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) {
        output += buf;
    }
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TransportAccount : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root for a private mount namespace";
        }
        ::chmod(dir.path().c_str(), 0777);
    }
    TempDir dir;
};

TEST_F(TransportAccount, FoundAndTrustedWhenItsEntryFits) {
    std::string output;
    const auto entry = "vantorel:x:" + std::to_string(account_uid) + ":" + std::to_string(account_uid) +
                       ":agent:/nonexistent:/usr/sbin/nologin";
    // The child must exit with 0, and its summary must show both inside tests passed. That rules
    // out a run where they were skipped or filtered out.
    EXPECT_EQ(run_inside(dir.path(), entry, "fits", output), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 2 tests"), std::string::npos) << output;
}

// 5000 filler characters push the entry past a 4096-byte buffer, though getpwnam_r could still
// find it with a larger one.
TEST_F(TransportAccount, TreatedAsAbsentWhenItsEntryNeedsMoreThan4096Bytes) {
    std::string output;
    const auto entry = "vantorel:x:" + std::to_string(account_uid) + ":" + std::to_string(account_uid) + ":" +
                       std::string(5000, 'g') + ":/nonexistent:/usr/sbin/nologin";
    EXPECT_EQ(run_inside(dir.path(), entry, "padded", output), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 2 tests"), std::string::npos) << output;
}

// Only meaningful inside the namespace set up above.
class TransportAccountInside : public ::testing::Test {
protected:
    // Without the variable these tests skip, so a normal run passes them untouched.
    void SetUp() override {
        const char* m = std::getenv(mode_variable);
        if (!m) {
            GTEST_SKIP() << "runs inside TransportAccount's namespace";
        }
        fits = std::string(m) == "fits";
        ::chmod(dir.path().c_str(), 0777);
    }
    bool fits = false;
    TempDir dir;
};

TEST_F(TransportAccountInside, LookUp) {
    if (fits) {
        // The appended entry fits, so the look-up finds its uid.
        EXPECT_EQ(transport::service_account_uid(), account_uid);
    } else {
        EXPECT_EQ(transport::service_account_uid(), std::nullopt);
        // The entry is there; it only does not fit the fixed buffer.
        std::vector<char> big(65536);
        passwd record{};
        passwd* result = nullptr;
        ASSERT_EQ(::getpwnam_r("vantorel", &record, big.data(), big.size(), &result), 0);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->pw_uid, account_uid);
    }
}

TEST_F(TransportAccountInside, PeerRunningAsTheAccount) {
    const auto path = dir.str() + "/agent.sock";
    // A listener running as the account's uid.
    ForeignAgent agent(path, account_uid);
    ASSERT_TRUE(agent.ready());
    // Only when the account look-up succeeds is its uid trusted. With the padded entry the account
    // counts as absent, and the peer is refused. Either way "0" below shows nothing was sent.
    EXPECT_EQ(static_cast<bool>(open_at(path)), fits);
    EXPECT_EQ(agent.received(), "0");
}

}  // namespace
}  // namespace vantorel_ipc
