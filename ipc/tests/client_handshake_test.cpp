// The client task against a scripted agent: handshake, reconnection,
// back-off and cancellation.

#include "ipc/tests/client_fake_agent.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

namespace vantorel_ipc {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// ---- handshake failures ----

struct HandshakeCase {
    // Also the test's name suffix through the generator in the instantiation, so each must be
    // unique and use only characters gtest accepts in names.
    const char* name;
    // Runs on the fake agent's thread; `closed_quietly` runs right after it, so anything the
    // client sends later fails the case.
    std::function<void(AgentConn&)> answer;  // after the hello was read
    // The first event the client gives, compared whole, reason and text alike.
    ClientEvent expected;
    bool welcome_time_runs_out = false;  // the test moves the clock to the welcome time-out
};

// Lets gtest name a failing case by `name` instead of dumping the struct's bytes.
void PrintTo(const HandshakeCase& c, std::ostream* os) {
    *os << c.name;
}

class ClientHandshake : public ::testing::TestWithParam<HandshakeCase> {};

// One script only: the listener closes once it is accepted, so any reconnection after the failed
// handshake is refused rather than served by a second script.
TEST_P(ClientHandshake, RefusedWithoutConnectedAndWithoutRequests) {
    const auto& c = GetParam();
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    auto clock = std::make_shared<ManualClock>();
    std::vector<std::string> received;
    bool quiet = false;
    // `received` and `quiet` are written on the agent's thread and read only after `wait_done`,
    // once that thread has finished the script.
    FakeAgent agent(path, {[&](AgentConn& conn) {
                        received = conn.read_lines(1);
                        c.answer(conn);
                        // Nothing follows the hello, whatever the agent said.
                        quiet = conn.closed_quietly();
                    }});
    // Kept as a value so the test can read `welcome_timeout`; with the ManualClock at `start`, no
    // refresh, back-off or welcome time-out ends on its own.
    const auto timing = clock_timing(clock);
    ClientUnderTest client(opener_at(path), timing);
    // Only the silent case moves the clock; the other cases never let the welcome time-out come,
    // so their event must come from the agent's answer alone.
    if (c.welcome_time_runs_out) {
        // Given up exactly one welcome time-out after the hello.
        const auto due = ManualClock::start + timing.welcome_timeout;
        // Waiting first proves the client armed exactly start plus the time-out. Had the clock
        // moved before the client read `now()`, its deadline would have moved with it.
        ASSERT_TRUE(clock->waits_for(due));
        clock->advance_to(due);
    }

    auto ev = client.next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(*ev, c.expected);
    // Stopping ends the runtime and its socket, so the agent's `closed_quietly` sees end of stream
    // and the script can finish for `wait_done`.
    client.stop();
    ASSERT_TRUE(agent.wait_done());
    // The client sends its hello and nothing else before a welcome: exactly one line, equal to
    // `hello_line`.
    EXPECT_EQ(received, std::vector<std::string>{hello_line});
    EXPECT_TRUE(quiet);
}

// The lambda makes each case a named test, e.g.
// Cases/ClientHandshake.RefusedWithoutConnectedAndWithoutRequests/WrongVersion.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientHandshake,
    ::testing::Values(
        HandshakeCase{"CloseBeforeWelcome", [](AgentConn& c) { c.close(); },
                      disconnected(DisconnectReason::Incompatible, client::closed_before_welcome_text)},
        HandshakeCase{"WrongVersion",
                      [](AgentConn& c) {
                          // Version 2 against the 1 the client's hello offers.
                          c.line(R"({"t":"welcome","protocol_version":2,"agent_version":"9","privileged":true})");
                      },
                      disconnected(DisconnectReason::Incompatible, client::incompatible_text)},
        HandshakeCase{
            "PushFirst",
            [](AgentConn& c) {
                // A push before any welcome is out of order in the handshake.
                c.line(R"({"t":"push","push":{"t":"event","device_uid":"u","event_type":1,"severity":0,"ts":5}})");
            },
            disconnected(DisconnectReason::Incompatible, client::incompatible_text)},
        HandshakeCase{"ResponseFirst", [](AgentConn& c) { c.line(response_line(1, R"({"t":"ok"})")); },
                      disconnected(DisconnectReason::Incompatible, client::incompatible_text)},
        HandshakeCase{"EmptyLine", [](AgentConn& c) { c.line(""); },
                      disconnected(DisconnectReason::Incompatible, client::incompatible_text)},
        HandshakeCase{"SpacesOnly", [](AgentConn& c) { c.line("   "); },
                      disconnected(DisconnectReason::Incompatible, client::incompatible_text)},
        HandshakeCase{"NotJson", [](AgentConn& c) { c.line("hello there"); },
                      disconnected(DisconnectReason::Incompatible, client::incompatible_text)},
        HandshakeCase{"WelcomeMissingField",
                      [](AgentConn& c) { c.line(R"({"t":"welcome","protocol_version":1,"agent_version":"9"})"); },
                      disconnected(DisconnectReason::Incompatible, client::incompatible_text)},
        HandshakeCase{"LastLineWithoutNewline",
                      [](AgentConn& c) {
                          // No newline, then a close: the client still reads and judges this last
                          // line, so the outcome is incompatible_text, not
                          // closed_before_welcome_text.
                          c.write(R"({"t":"welcome","protocol_version":2,"agent_version":"9","privileged":true})");
                          c.close();
                      },
                      disconnected(DisconnectReason::Incompatible, client::incompatible_text)},
        HandshakeCase{"InvalidUtf8", [](AgentConn& c) { c.write("{\"t\":\"welcome\xff\"}\n"); },
                      disconnected(DisconnectReason::Other, "stream did not contain valid UTF-8")},
        HandshakeCase{"SilentPeer", [](AgentConn&) {},
                      disconnected(DisconnectReason::Other, client::welcome_timeout_text), true}),
    [](const auto& p) { return std::string(p.param.name); });

// Keys in another order plus an unknown `extra` field; the client still takes `agent_version` and
// `privileged` as written.
TEST(ClientConnect, WelcomeGivesConnectedWithTheAgentsValues) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    FakeAgent agent(
        path, {[](AgentConn& conn) {
            conn.read_line();
            conn.line(
                R"({"privileged":false,"agent_version":"2.0.1","extra":[1,2],"protocol_version":1,"t":"welcome"})");
            // The client sends four opening requests after the welcome; answering them and then
            // holding the connection open keeps the session alive past the first event.
            conn.answer_opening();
            conn.silent_for(300ms);
        }});
    ClientUnderTest client(opener_at(path), fast_timing());
    auto ev = client.next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(*ev, ClientEvent(ClientEvent::Connected{"2.0.1", false}));
}

// ---- the agent is not there ----

TEST(ClientConnect, NoSocketIsNotRunningWithTheSystemText) {
    TempDir dir;
    // A missing socket file is reported as NotRunning with the system's text for ENOENT.
    ClientUnderTest client(opener_at(dir.str() + "/absent.sock"), fast_timing());
    auto ev = client.next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(*ev, disconnected(DisconnectReason::NotRunning, "No such file or directory (os error 2)"));
}

// The socket is bound but not listening, so connecting is refused (error 111) and classified
// NotRunning.
TEST(ClientConnect, NobodyListeningIsNotRunningWithTheSystemText) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    // Bound but not listening: connecting is refused.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ClientUnderTest client(opener_at(path), fast_timing());
    auto ev = client.next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(*ev, disconnected(DisconnectReason::NotRunning, "Connection refused (os error 111)"));
    // The client stops before `fd` closes, so no attempt meets a socket in another state.
    client.stop();
    ::close(fd);
}

TEST(ClientConnect, OpenerErrorIsClassified) {
    // An opener that fails with permission denied: reason 2 with its text.
    transport::Opener opener = []() -> runtime::Task<transport::OpenResult> {
        // No filesystem is touched; the error comes straight from the opener and must still be
        // classified as Refused with transport's text.
        co_return std::unexpected(transport::untrusted_owner_error());
    };
    ClientUnderTest client(opener, fast_timing());
    auto ev = client.next();
    ASSERT_TRUE(ev);
    EXPECT_EQ(*ev, disconnected(DisconnectReason::Refused, transport::untrusted_owner_text));
}

// ---- back-off ----

// Records the attempt counter handed to the back-off and when each
// connection attempt began.
struct BackoffLog {
    // Guards both vectors: the back-off and the opener run on the runtime's threads, the test
    // reads them after `stop`.
    std::mutex mutex;
    std::vector<std::uint32_t> counters;
    // Times read from the ManualClock, so their differences are exact ticks.
    std::vector<Clock::time_point> attempts;
};

TEST(ClientBackoff, FailedAttemptsCountUpAndWaitTheirDelay) {
    TempDir dir;
    auto clock = std::make_shared<ManualClock>();
    auto log = std::make_shared<BackoffLog>();
    auto timing = clock_timing(clock);
    // Wraps the product schedule, so the delays stay the product's while each counter is recorded.
    timing.backoff = [log](std::uint32_t n) {
        std::lock_guard lock(log->mutex);
        log->counters.push_back(n);
        return client::backoff_after(n);
    };
    const auto path = dir.str() + "/absent.sock";
    transport::Opener opener = [log, clock, path] {
        {
            std::lock_guard lock(log->mutex);
            log->attempts.push_back(clock->now());
        }
        return transport::open_channel_at(path);
    };
    // The delays after attempt 0, 1, 2, ...
    const std::vector<std::chrono::milliseconds> delays = {500ms, 1s, 2s, 4s, 8s, 15s, 15s};
    ClientUnderTest client(opener, timing);
    // Eight failed attempts with seven delays between them. After attempt 7 the clock is not
    // moved, so attempt 8 never starts and `attempts` holds exactly 8.
    for (std::size_t i = 0; i <= delays.size(); ++i) {
        auto ev = client.next();
        ASSERT_TRUE(ev);
        EXPECT_EQ(*ev, disconnected(DisconnectReason::NotRunning, "No such file or directory (os error 2)"));
        if (i < delays.size()) {
            // E.g. attempt 0 fails at start; the client must sleep until start + 500 ms, and
            // advancing there starts attempt 1.
            ASSERT_TRUE(clock->waits_for(clock->now() + delays[i])) << "after attempt " << i;
            clock->advance(delays[i]);
        }
    }
    client.stop();
    std::lock_guard lock(log->mutex);
    // At least seven, because the back-off after attempt 7 may already have been asked.
    ASSERT_GE(log->counters.size(), delays.size());
    ASSERT_EQ(log->attempts.size(), delays.size() + 1);
    for (std::uint32_t i = 0; i < delays.size(); ++i) {
        // The counter handed after attempt i is i.
        EXPECT_EQ(log->counters[i], i);
        // Attempt i + 1 starts the delay after attempt i, to the tick.
        EXPECT_EQ(log->attempts[i + 1] - log->attempts[i], delays[i]) << "after attempt " << i;
    }
}

TEST(ClientBackoff, WelcomedConnectionResetsTheCounter) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    auto log = std::make_shared<BackoffLog>();
    auto timing = fast_timing();
    // Five real milliseconds, since `fast_timing` counts on the real clock.
    timing.backoff = [log](std::uint32_t n) {
        std::lock_guard lock(log->mutex);
        log->counters.push_back(n);
        return std::chrono::milliseconds(5);
    };
    auto refuse = [](AgentConn& c) {
        c.read_line();
        c.close();
    };
    // Two refusals count 0 and 1; the welcomed session resets the counter, so its close gives 0.
    // The listener then closes, so the refusals that follow count 1 and 2: {0, 1, 0, 1, 2}.
    FakeAgent agent(path, {refuse, refuse, [](AgentConn& c) {
                               c.read_line();
                               c.line(welcome_line);
                               c.answer_opening();
                               c.close();
                           }});
    ClientUnderTest client(opener_at(path), timing);
    const auto closed_first = disconnected(DisconnectReason::Incompatible, client::closed_before_welcome_text);
    EXPECT_EQ(client.next(), std::optional<ClientEvent>(closed_first));
    EXPECT_EQ(client.next(), std::optional<ClientEvent>(closed_first));
    auto connected = client.next();
    ASSERT_TRUE(connected);
    EXPECT_TRUE(std::holds_alternative<ClientEvent::Connected>(connected->value));
    EXPECT_EQ(client.next(), std::optional<ClientEvent>(disconnected(DisconnectReason::Closed, client::closed_text)));
    // Nobody listens any more.
    EXPECT_EQ(client.next(), std::optional<ClientEvent>(
                                 disconnected(DisconnectReason::NotRunning, "Connection refused (os error 111)")));
    // The client keeps retrying after that; another event must come.
    EXPECT_TRUE(client.next());
    client.stop();
    std::lock_guard lock(log->mutex);
    ASSERT_GE(log->counters.size(), 5u);
    EXPECT_EQ(std::vector<std::uint32_t>(log->counters.begin(), log->counters.begin() + 5),
              (std::vector<std::uint32_t>{0, 1, 0, 1, 2}));
}

TEST(ClientBackoff, ProductScheduleDoublesToFifteenSeconds) {
    struct Row {
        std::uint32_t attempts;
        std::int64_t ms;
    };
    // 500 ms doubles each attempt to 8000 at 4; from 5 on it stays at 15000, up to the largest
    // uint32.
    for (auto [n, ms] : {Row{0, 500}, Row{1, 1000}, Row{2, 2000}, Row{3, 4000}, Row{4, 8000}, Row{5, 15000},
                         Row{6, 15000}, Row{10, 15000}, Row{16, 15000}, Row{17, 15000}, Row{4294967295u, 15000}}) {
        EXPECT_EQ(client::backoff_after(n).count(), ms) << "after " << n;
    }
}

// ---- cancellation ----

TEST(ClientCancel, DuringBackoffEndsAtOnceAndClosesTheEvents) {
    TempDir dir;
    auto clock = std::make_shared<ManualClock>();
    auto timing = clock_timing(clock);
    // Sixty seconds that never pass: the first attempt fails at start, so the client sleeps until
    // start + 60 s.
    timing.backoff = [](std::uint32_t) { return std::chrono::milliseconds(60'000); };
    ClientUnderTest client(opener_at(dir.str() + "/absent.sock"), timing);
    ASSERT_TRUE(client.next());
    // In its back-off, which the clock never lets end.
    ASSERT_TRUE(clock->waits_for(ManualClock::start + 60s));
    const auto t0 = Clock::now();
    client.link().cancel();
    EXPECT_TRUE(client.wait_ended(2s));
    // Real time: cancelling must wake the pending sleep at once, not wait for the clock.
    EXPECT_LT(Clock::now() - t0, 1s);
    // The request queue's receiver went with the task.
    EXPECT_FALSE(client.link().send(ClientRequest::Refresh{}));
}

// Runs the client task directly on its own queues, with the token cancelled before the spawn.
TEST(ClientCancel, BeforeTheFirstAttemptNothingIsTried) {
    TempDir dir;
    auto runtime = runtime::Runtime::start(1);
    ASSERT_TRUE(runtime);
    auto [events, events_rx] = runtime::make_queue<ClientEvent>();
    auto [requests_tx, requests] = runtime::make_queue<ClientRequest>();
    runtime::CancelToken cancel;
    cancel.cancel();
    auto tried = std::make_shared<std::atomic<int>>(0);
    transport::Opener opener = [tried, path = dir.str() + "/absent.sock"] {
        ++*tried;
        return transport::open_channel_at(path);
    };
    (*runtime)->spawn([&, opener]() mutable {
        // `cancel` is captured by reference; it lives on the test's stack until the shutdown
        // below.
        return client::run_client_with(std::move(events), std::move(requests), cancel, opener, fast_timing());
    });
    // The events queue reports closed once the task has ended and dropped its sender.
    EXPECT_TRUE(eventually([&] { return events_rx.closed(); }, 2s));
    EXPECT_EQ(*tried, 0);
    (*runtime)->shutdown(2s);
}

TEST(ClientCancel, DuringASessionWaitsForTheSessionToEnd) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    auto clock = std::make_shared<ManualClock>();
    const auto timing = clock_timing(clock);
    // Hand the test thread's progress to the agent's thread, which paces its pushes by them.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> waiting_again{false};
    FakeAgent agent(
        path, {[&](AgentConn& c) {
            c.read_line();
            c.line(welcome_line);
            c.answer_opening();
            EXPECT_TRUE(eventually([&] { return cancelled.load(); }));
            // A first push wakes the session after the cancel; the next one
            // comes once it waits again, where a client that wrongly watched
            // the token would end the session at once.
            c.line(R"({"t":"push","push":{"t":"event","device_uid":"u","event_type":3,"severity":1,"ts":9}})");
            EXPECT_TRUE(eventually([&] { return waiting_again.load(); }));
            c.line(R"({"t":"push","push":{"t":"event","device_uid":"u","event_type":3,"severity":1,"ts":10}})");
            c.close();
        }});
    ClientUnderTest client(opener_at(path), timing);
    auto ev = client.next();
    ASSERT_TRUE(ev);
    ASSERT_TRUE(std::holds_alternative<ClientEvent::Connected>(ev->value));
    client.link().cancel();
    cancelled = true;
    ev = client.next();
    ASSERT_TRUE(ev);
    EXPECT_TRUE(std::holds_alternative<ClientEvent::Pushed>(ev->value));
    // Back in its wait for the next refresh, with the token long cancelled.
    ASSERT_TRUE(clock->waits_for(ManualClock::start + timing.refresh));
    waiting_again = true;
    // The live session goes on: the push still arrives, then the close.
    ev = client.next();
    ASSERT_TRUE(ev);
    EXPECT_TRUE(std::holds_alternative<ClientEvent::Pushed>(ev->value));
    // The agent's close ends the session as Closed, and the cancelled task tries no reconnection.
    EXPECT_EQ(client.next(), std::optional<ClientEvent>(disconnected(DisconnectReason::Closed, client::closed_text)));
    // Then the task ends in its back-off without another attempt.
    EXPECT_TRUE(client.wait_ended(2s));
    // One connection only; the listener closed when it was accepted.
    EXPECT_EQ(agent.accepted(), 1);
}

// `fast_timing` leaves the session idle with no refresh due, so only the shutdown can end it.
TEST(ClientRuntime, ShutdownDropsALiveSessionAndClosesTheSocket) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    std::atomic<bool> saw_close{false};
    std::atomic<bool> connected{false};
    FakeAgent agent(path, {[&](AgentConn& c) {
                        c.read_line();
                        c.line(welcome_line);
                        c.answer_opening();
                        connected = true;
                        saw_close = c.closed_quietly(5s);
                    }});
    ClientUnderTest client(opener_at(path), fast_timing());
    ASSERT_TRUE(client.next());
    ASSERT_TRUE(eventually([&] { return connected.load(); }));
    const auto t0 = Clock::now();
    client.stop();
    // Real time: shutdown must drop the live session within a second.
    EXPECT_LT(Clock::now() - t0, 1s);
    EXPECT_TRUE(agent.wait_done(3s));
    // The agent saw end of stream with no more lines within its 5 s.
    EXPECT_TRUE(saw_close);
}

}  // namespace
}  // namespace vantorel_ipc
