// The session against a scripted agent: opening requests, refresh, the
// requests of the program, answer routing, time-outs and bad input.

#include "ipc/tests/client_fake_agent.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

namespace vantorel_ipc {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The four requests each new connection writes first, with ids 1 to 4; later requests on the same
// connection take ids from 5 on, as the tests below expect.
const std::vector<std::string> opening_lines = {
    request_line(1, R"({"t":"subscribe"})"),
    request_line(2, R"({"t":"get_snapshot"})"),
    request_line(3, R"({"t":"get_service_status"})"),
    request_line(4, R"({"t":"get_shutdown_notice"})"),
};

// A push with ts n, which the client reports as marker_event(n); the agent sends it after the
// lines under test, and the test reads events up to it.
std::string marker_push(int n) {
    return R"({"t":"push","push":{"t":"event","device_uid":"marker","event_type":1,"severity":0,"ts":)" +
           std::to_string(n) + "}}";
}
ClientEvent marker_event(int n) {
    return ClientEvent::Pushed{payload::push::Event{"marker", 1, 0, n}};
}

// Reads the hello and answers with the welcome, leaving the opening requests unread and unanswered
// for the script to handle.
void welcome(AgentConn& c) {
    c.read_line();
    c.line(welcome_line);
}

// The events up to the marker push `n`, without it.
std::vector<ClientEvent> events_until_marker(ClientUnderTest& client, int n) {
    // Collects every event before marker n; if next() runs out first, the failure is recorded and
    // whatever was gathered is returned, so the caller's comparison still reports.
    std::vector<ClientEvent> out;
    while (auto ev = client.next()) {
        if (*ev == marker_event(n)) {
            return out;
        }
        out.push_back(std::move(*ev));
    }
    ADD_FAILURE() << "marker " << n << " never came";
    return out;
}

// Skips the failures of requests that the script left unanswered.
std::optional<ClientEvent> next_not_failed(ClientUnderTest& client) {
    // Loops past Failed events and returns the first other event, or nothing when next() ends.
    for (;;) {
        auto ev = client.next();
        if (!ev || !std::holds_alternative<ClientEvent::Failed>(ev->value)) {
            return ev;
        }
    }
}

// A failing assertion here ends only this helper; the calling test goes on, and its later checks
// fail instead.
void expect_connected(ClientUnderTest& client) {
    auto ev = client.next();
    ASSERT_TRUE(ev);
    ASSERT_TRUE(std::holds_alternative<ClientEvent::Connected>(ev->value));
}

// Builds the expected line with the client's own codec for requests whose lines are not written
// out by hand; the result is dereferenced, so the encoding must succeed.
std::string encoded(std::uint64_t id, message::Request req) {
    return *codec::encode_line(message::RequestMessage{id, std::move(req)});
}

// Host and port come back in the Probe event of the ProbeForTest routing case.
config::SnmpTargetPatch probe_target() {
    config::SnmpTargetPatch t;
    t.host = "10.0.0.5";
    t.port = 161;
    t.community = config::SecretSet{"public"};
    return t;
}

// A minimal patch with only based_on and source set.
config::ConfigPatch save_patch() {
    config::ConfigPatch p;
    p.based_on = "rev-1";
    p.source = config::SourceChoice::Usb;
    return p;
}

// ---- what the agent receives ----

TEST(ClientSession, OpensWithFourRequestsThenRefreshesOnTheTick) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    auto clock = std::make_shared<ManualClock>();
    std::vector<std::string> first, ticks;
    Clock::time_point ticks_at{};
    // The agent reads the opening four, then waits for the three lines of the first refresh and
    // notes the manual clock's time once they have all arrived.
    FakeAgent agent(path, {[&](AgentConn& c) {
                        welcome(c);
                        first = c.read_lines(4);
                        ticks = c.read_lines(3);
                        ticks_at = clock->now();
                    }});
    auto timing = clock_timing(clock);
    timing.request_timeout = 1h;  // the opening stays unanswered, in flight past the tick
    ClientUnderTest client(opener_at(path), timing);
    expect_connected(client);
    // The first tick falls one period after the opening, and not before.
    ASSERT_TRUE(clock->waits_for(ManualClock::start + timing.refresh));
    // Moving the clock exactly one refresh period fires the tick; after its three lines the script
    // ends and the agent closes, which the client reports as Closed once the failures of the
    // unanswered requests are skipped.
    clock->advance_to(ManualClock::start + timing.refresh);
    EXPECT_EQ(next_not_failed(client),
              std::optional<ClientEvent>(disconnected(DisconnectReason::Closed, client::closed_text)));
    client.stop();
    ASSERT_TRUE(agent.wait_done());
    EXPECT_EQ(first, opening_lines);
    // A timed refresh sends snapshot, service status and shutdown notice, with ids 5 to 7, but
    // does not subscribe again.
    EXPECT_EQ(ticks, (std::vector<std::string>{request_line(5, R"({"t":"get_snapshot"})"),
                                               request_line(6, R"({"t":"get_service_status"})"),
                                               request_line(7, R"({"t":"get_shutdown_notice"})")}));
    // Equal to the tick time: no refresh line went out before the clock was moved.
    EXPECT_EQ(ticks_at, ManualClock::start + timing.refresh);
}

TEST(ClientSession, EachProgramRequestIsWrittenWithFreshIds) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    // One request of each kind the program can send; Refresh writes two lines, where a timed
    // refresh writes three.
    const std::vector<ClientRequest> requests = {
        ClientRequest::Refresh{},
        ClientRequest::SendCommand{"ups-1", 4},
        ClientRequest::Enroll{"UPS1ABCD"},
        ClientRequest::LoadConfig{},
        ClientRequest::SaveConfig{save_patch()},
        ClientRequest::ProbeTarget{probe_target(), "rev-1"},
        ClientRequest::AnswerShutdown{5, false},
        ClientRequest::AnswerShutdown{12, true},
    };
    // Ids run on from 5 in queue order, one per line: the refresh takes 5 and 6, so the command
    // gets 7. AnswerShutdown with false becomes shutdown_ignore and with true shutdown_defer, each
    // carrying its episode.
    const std::vector<std::string> expected = {
        request_line(5, R"({"t":"get_snapshot"})"),
        request_line(6, R"({"t":"get_service_status"})"),
        request_line(7, R"({"t":"send_command","device_uid":"ups-1","kind":4})"),
        request_line(8, R"({"t":"enroll","blob":"UPS1ABCD"})"),
        request_line(9, R"({"t":"get_config_view"})"),
        encoded(10, message::request::SetConfig{save_patch()}),
        encoded(11, message::request::TestSnmpTarget{probe_target(), "rev-1"}),
        request_line(12, R"({"t":"shutdown_ignore","episode":5})"),
        request_line(13, R"({"t":"shutdown_defer","episode":12})"),
    };
    std::vector<std::string> got;
    FakeAgent agent(path, {[&](AgentConn& c) {
                        welcome(c);
                        // Answering the opening keeps its four requests from failing while the
                        // rest are read.
                        c.answer_opening();
                        got = c.read_lines(expected.size());
                    }});
    ClientUnderTest client(opener_at(path), fast_timing());
    expect_connected(client);
    for (const auto& r : requests) {
        ASSERT_TRUE(client.link().send(r));
    }
    EXPECT_TRUE(client.next());  // the close
    client.stop();
    ASSERT_TRUE(agent.wait_done());
    EXPECT_EQ(got, expected);
}

TEST(ClientSession, RequestsQueuedWhileAwayGoOutAfterTheOpeningInQueueOrder) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    std::vector<std::string> refused_saw, second, third;
    std::atomic<bool> queued_again{false};
    auto timing = fast_timing();
    // The client starts before any agent listens, so the first attempt fails as NotRunning with
    // the ENOENT text.
    ClientUnderTest client(opener_at(path), timing);
    // Nobody there yet: the requests wait in the queue.
    EXPECT_EQ(client.next(), std::optional<ClientEvent>(
                                 disconnected(DisconnectReason::NotRunning, "No such file or directory (os error 2)")));
    // Both requests wait in the request queue while no connection exists.
    client.link().send(ClientRequest::LoadConfig{});
    client.link().send(ClientRequest::Enroll{"UPS1XY"});
    {
        // The agent takes three connections in turn: the first hears only the hello and closes
        // without a welcome, the second gets the welcome and reads six lines, and the third starts
        // once the test has queued a new request.
        FakeAgent agent(path, {
                                  [&](AgentConn& c) {
                                      // No welcome: nothing but the hello may arrive.
                                      refused_saw = c.read_lines(2, 300ms);
                                      // Closing before the welcome is reported as Incompatible;
                                      // the queued requests were never written, so they stay
                                      // queued.
                                      c.close();
                                  },
                                  [&](AgentConn& c) {
                                      welcome(c);
                                      // The opening four, then the two queued requests in the
                                      // order they were sent, with ids 5 and 6.
                                      second = c.read_lines(6);
                                      c.close();
                                  },
                                  [&](AgentConn& c) {
                                      // Holding back the welcome until the AnswerShutdown is
                                      // queued makes it go out behind this connection's opening.
                                      EXPECT_TRUE(eventually([&] { return queued_again.load(); }));
                                      welcome(c);
                                      third = c.read_lines(5);
                                  },
                              });
        // Skips the NotRunning reports from attempts made before the agent was listening.
        EXPECT_EQ(client.next_except(DisconnectReason::NotRunning),
                  std::optional<ClientEvent>(
                      disconnected(DisconnectReason::Incompatible, client::closed_before_welcome_text)));
        expect_connected(client);
        // Nothing was answered: the opening four and the two queued fail.
        std::vector<ClientEvent> failed;
        // Every event up to the Closed report of the second connection is collected as a failure.
        for (;;) {
            auto ev = client.next();
            ASSERT_TRUE(ev);
            if (*ev == disconnected(DisconnectReason::Closed, client::closed_text)) {
                break;
            }
            failed.push_back(*ev);
        }
        // The second connection closed with six requests unanswered: the opening four and the two
        // queued ones.
        EXPECT_EQ(failed.size(), 6u);
        // Only the two queued failures are checked, and only by presence; their position among the
        // six is not checked.
        for (const ClientEvent& e :
             {ClientEvent(ClientEvent::Failed{RequestKind::ConfigView, std::nullopt,
                                              "reading the configuration: the connection was interrupted"}),
              ClientEvent(ClientEvent::Failed{RequestKind::Enroll, std::nullopt,
                                              "connecting to the cloud: the connection was interrupted"})}) {
            EXPECT_NE(std::find(failed.begin(), failed.end(), e), failed.end());
        }
        // Sent while the client waits to reconnect; true becomes shutdown_defer for episode 7.
        client.link().send(ClientRequest::AnswerShutdown{7, true});
        queued_again = true;
        expect_connected(client);
        // Any report of the third connection's end will do, except NotRunning.
        EXPECT_TRUE(client.next_except(DisconnectReason::NotRunning));
        client.stop();
    }
    // The first connection saw the hello alone: nothing queued is written before the welcome.
    EXPECT_EQ(refused_saw, std::vector<std::string>{hello_line});
    auto with_tail = opening_lines;
    with_tail.push_back(request_line(5, R"({"t":"get_config_view"})"));
    with_tail.push_back(request_line(6, R"({"t":"enroll","blob":"UPS1XY"})"));
    EXPECT_EQ(second, with_tail);
    // The third connection resends none of the requests that already failed, and its ids start
    // again at 5 after its own opening.
    auto after = opening_lines;
    after.push_back(request_line(5, R"({"t":"shutdown_defer","episode":7})"));
    EXPECT_EQ(third, after);
}

TEST(ClientSession, RequestsInFlightFailWhenTheAgentCloses) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    std::atomic<int> connections{0};
    // The first connection answers the opening, reads the two program requests and closes with
    // them unanswered; the second only counts that the client came back.
    FakeAgent agent(path, {[&](AgentConn& c) {
                               ++connections;
                               welcome(c);
                               c.answer_opening();
                               c.read_lines(2);
                               c.close();
                           },
                           [&](AgentConn& c) {
                               ++connections;
                               c.read_line();
                           }});
    ClientUnderTest client(opener_at(path), fast_timing());
    expect_connected(client);
    client.link().send(ClientRequest::SaveConfig{save_patch()});
    client.link().send(ClientRequest::SendCommand{"ups-2", 6});
    std::vector<ClientEvent> got;
    // Exactly three events: each unanswered request fails in send order, then the close is
    // reported.
    for (int i = 0; i < 3; ++i) {
        auto ev = client.next();
        ASSERT_TRUE(ev);
        got.push_back(*ev);
    }
    // A failed command keeps its device and command pair; the failed configuration save has none.
    const std::vector<ClientEvent> expected = {
        ClientEvent::Failed{RequestKind::SetConfig, std::nullopt,
                            "saving the configuration: the connection was interrupted"},
        ClientEvent::Failed{RequestKind::Command, DeviceCommand{"ups-2", 6},
                            "sending a command to the UPS: the connection was interrupted"},
        disconnected(DisconnectReason::Closed, client::closed_text),
    };
    EXPECT_EQ(got, expected);
    // And it tries again.
    EXPECT_TRUE(eventually([&] { return connections == 2; }, 2s));
    // Still exactly two after the wait, so a third connection made by then would also show here.
    EXPECT_EQ(connections, 2);
}

// A request holding text that is not UTF-8 fails alone: nothing of it is
// written, and the connection with the requests in flight on it goes on.
TEST(ClientSession, ARequestThatCannotBeEncodedFailsAlone) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    std::vector<std::string> got;
    // Marker 1 follows the opening answers; the agent then reads two lines, answers the first with
    // ok, and sends marker 2.
    FakeAgent agent(path, {[&](AgentConn& c) {
                        welcome(c);
                        c.answer_opening();
                        c.line(marker_push(1));
                        got = c.read_lines(2);
                        if (!got.empty()) {
                            c.line(response_line(id_of(got[0]), R"({"t":"ok"})"));
                        }
                        c.line(marker_push(2));
                        c.silent_for(200ms);
                    }});
    ClientUnderTest client(opener_at(path), fast_timing());
    expect_connected(client);
    // Nothing is reported before marker 1, so the program's requests are sent only after the
    // opening has been answered.
    EXPECT_EQ(events_until_marker(client, 1), std::vector<ClientEvent>{});
    config::ConfigPatch bad = save_patch();
    config::SnmpTargetPatch target = probe_target();
    // The byte 0xFF never appears in UTF-8, so this community secret cannot be encoded.
    target.community = config::SecretSet{"pub\xfflic"};
    bad.snmp_targets = std::vector<config::SnmpTargetPatch>{target};
    // Sent in this order, the command takes id 5, the bad save takes 6 and fails before any of it
    // is written, and the load takes 7.
    client.link().send(ClientRequest::SendCommand{"ups-1", 4});
    client.link().send(ClientRequest::SaveConfig{bad});
    client.link().send(ClientRequest::LoadConfig{});
    // The save's failure comes before the command's result even though the ok for the command is
    // already on its way; the load stays unanswered and reports nothing before the marker.
    EXPECT_EQ(events_until_marker(client, 2),
              (std::vector<ClientEvent>{
                  ClientEvent::Failed{RequestKind::SetConfig, std::nullopt,
                                      "saving the configuration: the text of `value` is not valid UTF-8"},
                  ClientEvent::CommandDone{"ups-1", 4},
              }));
    client.stop();
    ASSERT_TRUE(agent.wait_done());
    // The refused request took id 6; the next one goes on from there.
    EXPECT_EQ(got, (std::vector<std::string>{request_line(5, R"({"t":"send_command","device_uid":"ups-1","kind":4})"),
                                             request_line(7, R"({"t":"get_config_view"})")}));
}

// A real connection whose writes fail when they carry `marker`.
class FailingWrites final : public transport::Channel {
public:
    // Takes ownership of the real channel; every call but write passes straight through to it.
    FailingWrites(std::unique_ptr<transport::Channel> inner, std::string marker, transport::IoError error)
        : inner_(std::move(inner)), marker_(std::move(marker)), error_(std::move(error)) {}

    std::expected<std::optional<std::size_t>, transport::IoError> try_read(std::span<char> into) override {
        return inner_->try_read(into);
    }
    runtime::Task<void> wait_readable() override { return inner_->wait_readable(); }
    runtime::Task<std::expected<std::size_t, transport::IoError>> write(std::span<const char> bytes) override {
        // A write whose bytes hold the marker fails with the given error and sends nothing; the
        // match is looked for only within a single write call.
        if (std::string_view(bytes.data(), bytes.size()).find(marker_) != std::string_view::npos) {
            co_return std::unexpected(error_);
        }
        co_return co_await inner_->write(bytes);
    }
    runtime::Task<std::expected<void, transport::IoError>> flush() override { return inner_->flush(); }

private:
    std::unique_ptr<transport::Channel> inner_;
    std::string marker_;
    transport::IoError error_;
};

// Opens the real socket and wraps it on success; a failed open is passed back unchanged, so
// connect errors read as usual.
runtime::Task<transport::OpenResult> open_failing(std::string path, std::string marker, transport::IoError error) {
    auto opened = co_await transport::open_channel_at(path);
    if (!opened) {
        co_return opened;
    }
    co_return std::make_unique<FailingWrites>(std::move(*opened), std::move(marker), std::move(error));
}

TEST(ClientSession, AWriteThatFailsEndsTheSessionWithWhatIsInFlight) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    std::vector<std::string> got;
    bool then_closed = false;
    std::optional<std::string> second_hello;
    // The first connection answers the opening, sends marker 1, reads one line and then checks
    // that the client closed; the second only reads its hello.
    FakeAgent agent(path, {[&](AgentConn& c) {
                               welcome(c);
                               c.answer_opening();
                               c.line(marker_push(1));
                               got = c.read_lines(1);
                               then_closed = c.closed_quietly();
                           },
                           [&](AgentConn& c) { second_hello = c.read_line(); }});
    // An error that does not classify as "other", so the reason is seen to
    // come from it.
    const transport::IoError error = transport::os_error(EACCES);
    const std::string marker = R"({"t":"request","id":6,)";  // the refresh's first half
    // Every channel this opener gives is wrapped, reconnects included, with its own copies of
    // path, marker and error.
    ClientUnderTest client([=] { return open_failing(path, marker, error); }, fast_timing());
    expect_connected(client);
    // Marker 1 confirms the opening was answered before the two requests are sent.
    EXPECT_EQ(events_until_marker(client, 1), std::vector<ClientEvent>{});
    // The load is written as id 5; the refresh's snapshot request, id 6, holds the marker, so its
    // write fails.
    client.link().send(ClientRequest::LoadConfig{});
    client.link().send(ClientRequest::Refresh{});
    std::vector<ClientEvent> failed;
    std::optional<ClientEvent> last;
    // Gathers the run of Failed events and stops at the first other event, the disconnect.
    while ((last = client.next()) && std::holds_alternative<ClientEvent::Failed>(last->value)) {
        failed.push_back(*last);
    }
    // The request written before and the one whose write failed; the
    // refresh's second half was never made.
    EXPECT_THAT(failed, ::testing::UnorderedElementsAre(
                            ClientEvent(ClientEvent::Failed{RequestKind::ConfigView, std::nullopt,
                                                            "reading the configuration: the connection was interrupted"}),
                            ClientEvent(ClientEvent::Failed{RequestKind::Snapshot, std::nullopt,
                                                            "reading the UPS state: the connection was interrupted"})));
    // The disconnect reason and text are derived from the write's own error, not from a plain
    // close.
    EXPECT_EQ(last, std::optional<ClientEvent>(
                        disconnected(client::classify(error), transport::error_text(error))));
    // For EACCES that is Refused, with the OS text.
    EXPECT_EQ(last, std::optional<ClientEvent>(disconnected(DisconnectReason::Refused, "Permission denied (os error 13)")));
    ASSERT_TRUE(agent.wait_done());
    client.stop();
    EXPECT_EQ(got, std::vector<std::string>{request_line(5, R"({"t":"get_config_view"})")});
    // After the failed write the client closed its end instead of leaving the connection open.
    EXPECT_TRUE(then_closed);
    // A second connection starting with the hello shows that the session was started again.
    EXPECT_EQ(second_hello, std::optional<std::string>(hello_line));
}

// ---- answer routing ----

struct RouteCase {
    // Printed with each failure to tell the cases apart.
    const char* name;
    std::optional<ClientRequest> request;  // none: an id nobody asked for
    std::vector<std::string> answers;      // "res" objects, all for the same id
    std::vector<ClientEvent> events;
};

// Only the two fields that snapshot_res carries for its one device.
payload::DeviceView device() {
    payload::DeviceView d;
    d.device_uid = "ups-1";
    d.source = 1;
    return d;
}

// Sets the fields of status_res other than enrolled and buffer_depth, which keep their defaults.
payload::ServiceStatus status() {
    payload::ServiceStatus s;
    s.agent_version = "9.1.0";
    s.cloud_url = "https://c.example";
    s.cloud_reachable = true;
    s.source = "usb";
    s.tick_interval_s = 5;
    return s;
}

// based_on and source are set; snmp_targets keeps its default, to match the empty list in
// view_res.
config::ConfigView view() {
    config::ConfigView v;
    v.based_on = "rev-1";
    v.source = config::SourceChoice::Usb;
    return v;
}

// Fields in the order notice_res gives them: episode, phase, cause, device, deadline and whether
// deferring is allowed.
shutdown::ShutdownNotice notice() {
    return shutdown::ShutdownNotice{
        3, shutdown::ShutdownPhase::Counting, shutdown::ShutdownCause::TimeCap, "ups-1", 1700000000, true};
}

// The answer bodies the routing cases send; response_line wraps each one with the id it should
// match.
const char* const snapshot_res = R"({"t":"snapshot","devices":[{"device_uid":"ups-1","source":1}]})";
const char* const status_res =
    R"({"t":"service_status","agent_version":"9.1.0","enrolled":false,"cloud_url":"https://c.example","cloud_reachable":true,"buffer_depth":0,"source":"usb","tick_interval_s":5})";
const char* const view_res = R"({"t":"config_view","based_on":"rev-1","source":2,"snmp_targets":[]})";
const char* const notice_res =
    R"({"t":"shutdown_notice","notice":{"episode":3,"phase":1,"cause":2,"device_uid":"ups-1","deadline_ts":1700000000,"can_defer":true}})";
const char* const probe_res = R"({"t":"snmp_probe","outcome":1,"vendor":"APC"})";
const char* const ok = R"({"t":"ok"})";
const char* const warn = R"({"t":"ok_with_warning","message":"restart pending"})";

// The result probe_res should decode to, with only outcome and vendor set.
config::SnmpProbeResult probe_result() {
    config::SnmpProbeResult r;
    r.outcome = config::ProbeOutcome::Reachable;
    r.vendor = "APC";
    return r;
}

// Requests shared by several cases; each send gets a fresh id, which the agent reads back from the
// line.
const ClientRequest command = ClientRequest::SendCommand{"ups-1", 4};
const ClientRequest enroll = ClientRequest::Enroll{"UPS1AA"};
const ClientRequest load = ClientRequest::LoadConfig{};
const ClientRequest save = ClientRequest::SaveConfig{save_patch()};
const ClientRequest probe = ClientRequest::ProbeTarget{probe_target(), "rev-1"};

// Each case sends its request, or none, then the answers for one id, and lists the events the
// client reports. An ok or a warning becomes an event only for command, enroll or save, and a
// warning's message is kept only for enroll and save. Snapshot, status, view and notice answers
// are reported whatever the id. A probe answer is reported only for a ProbeTarget request, with
// host and port taken from that request; raw configuration answers never are.
std::vector<RouteCase> route_cases() {
    using E = ClientEvent;
    // Denied and error answers fail only a request in flight. Any answer removes its entry: after
    // a snapshot answers the save, the ok that follows finds nothing, and so does a second ok to
    // the command.
    return {
        {"OkCommand", command, {ok}, {E::CommandDone{"ups-1", 4}}},
        {"OkEnroll", enroll, {ok}, {E::EnrollAccepted{std::nullopt}}},
        {"OkSetConfig", save, {ok}, {E::ConfigSaved{std::nullopt}}},
        {"OkOtherKind", load, {ok}, {}},
        {"OkNoEntry", std::nullopt, {ok}, {}},
        {"WarningEnroll", enroll, {warn}, {E::EnrollAccepted{"restart pending"}}},
        {"WarningSetConfig", save, {warn}, {E::ConfigSaved{"restart pending"}}},
        {"WarningCommand", command, {warn}, {}},
        {"WarningNoEntry", std::nullopt, {warn}, {}},
        {"SnapshotForSetConfigRemovesTheEntry", save, {snapshot_res, ok}, {E::Devices{{device()}}}},
        {"SnapshotNoEntry", std::nullopt, {snapshot_res}, {E::Devices{{device()}}}},
        {"StatusForCommand", command, {status_res}, {E::Status{status()}}},
        {"StatusNoEntry", std::nullopt, {status_res}, {E::Status{status()}}},
        {"ViewNoEntry", std::nullopt, {view_res}, {E::Config{view()}}},
        {"ViewForLoad", load, {view_res}, {E::Config{view()}}},
        {"NoticeNoEntry", std::nullopt, {notice_res}, {E::Notice{notice()}}},
        {"EmptyNotice", std::nullopt, {R"({"t":"shutdown_notice"})"}, {E::Notice{std::nullopt}}},
        {"ProbeForTest", probe, {probe_res}, {E::Probe{"10.0.0.5", 161, probe_result()}}},
        {"ProbeForOtherKind", load, {probe_res}, {}},
        {"ProbeNoEntry", std::nullopt, {probe_res}, {}},
        {"RawForLoad", load, {R"({"t":"config_raw","json":"{}"})"}, {}},
        {"RawNoEntry", std::nullopt, {R"({"t":"config_raw","json":"{}"})"}, {}},
        {"DeniedSetConfig",
         save,
         {R"({"t":"denied","reason":1})"},
         {E::Failed{RequestKind::SetConfig, std::nullopt, "saving the configuration: not enough privileges"}}},
        {"DeniedCommandKeepsThePair",
         command,
         {R"({"t":"denied","reason":3})"},
         {E::Failed{RequestKind::Command, DeviceCommand{"ups-1", 4}, "sending a command to the UPS: invalid request"}}},
        {"DeniedProtocol",
         enroll,
         {R"({"t":"denied","reason":2})"},
         {E::Failed{RequestKind::Enroll, std::nullopt, "connecting to the cloud: incompatible protocol version"}}},
        {"DeniedNoEntry", std::nullopt, {R"({"t":"denied","reason":1})"}, {}},
        {"ErrorEnroll",
         enroll,
         {R"({"t":"error","message":"the code has expired"})"},
         {E::Failed{RequestKind::Enroll, std::nullopt, "the code has expired"}}},
        {"ErrorShutdownAnswer",
         ClientRequest::AnswerShutdown{5, false},
         {R"({"t":"error","message":"no such episode"})"},
         {E::Failed{RequestKind::ShutdownAnswer, std::nullopt, "no such episode"}}},
        {"ErrorNoEntry", std::nullopt, {R"({"t":"error","message":"x"})"}, {}},
        {"SecondAnswerFindsNothing", command, {ok, ok}, {E::CommandDone{"ups-1", 4}}},
    };
}

TEST(ClientRouting, EachAnswerBecomesItsEvents) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    const auto cases = route_cases();
    // The agent handles the cases in lockstep with the test: for each one it reads the request if
    // there is one, writes the answers and then marker i.
    FakeAgent agent(path, {[&](AgentConn& c) {
                        welcome(c);
                        c.answer_opening();
                        for (std::size_t i = 0; i < cases.size(); ++i) {
                            // An id that no request was given, used for the cases without a
                            // request.
                            std::uint64_t id = 424242;
                            if (cases[i].request) {
                                auto line = c.read_line();
                                ASSERT_TRUE(line) << cases[i].name;
                                id = id_of(*line);
                            }
                            for (const auto& res : cases[i].answers) {
                                c.line(response_line(id, res));
                            }
                            c.line(marker_push(static_cast<int>(i)));
                        }
                        c.silent_for(200ms);
                    }});
    ClientUnderTest client(opener_at(path), fast_timing());
    expect_connected(client);
    // The test sends case i's request and then reads events up to marker i, so the events of one
    // case never spill into the next.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (cases[i].request) {
            client.link().send(*cases[i].request);
        }
        EXPECT_EQ(events_until_marker(client, static_cast<int>(i)), cases[i].events) << cases[i].name;
    }
}

// ---- time-outs ----

TEST(ClientTimeout, UnansweredRequestsFailAndLateAnswersFindNothing) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    auto clock = std::make_shared<ManualClock>();
    std::atomic<bool> command_read{false};
    std::atomic<bool> failed_seen{false};
    // The agent never answers the opening and reads the command; once the test has seen all five
    // failures, it sends an error to the command and an ok to the first opening request, then
    // marker 1.
    FakeAgent agent(path, {[&](AgentConn& c) {
                        welcome(c);
                        auto opening = c.read_lines(4);  // never answered
                        auto line = c.read_line();
                        command_read = true;
                        EXPECT_TRUE(eventually([&] { return failed_seen.load(); }));
                        // Too late: no request in flight any more.
                        c.line(response_line(id_of(line.value_or("")), R"({"t":"error","message":"late"})"));
                        c.line(response_line(id_of(opening.empty() ? "" : opening[0]), R"({"t":"ok"})"));
                        c.line(marker_push(1));
                        c.silent_for(200ms);
                    }});
    const auto timing = clock_timing(clock);
    ClientUnderTest client(opener_at(path), timing);
    expect_connected(client);
    client.link().send(ClientRequest::SendCommand{"ups-9", 5});
    // Waits until the command has reached the agent, so all five requests were sent before the
    // clock moves.
    ASSERT_TRUE(eventually([&] { return command_read.load(); }));
    // All five went out before the clock moved: they fail together, exactly
    // one time-out later.
    const auto due = ManualClock::start + timing.request_timeout;
    // The session waits on a timer for exactly this time: ManualClock::start plus one time-out.
    ASSERT_TRUE(clock->waits_for(due));
    clock->advance_to(due);
    std::vector<ClientEvent> got;
    // Exactly five events, all failures, in the order of their ids.
    for (int i = 0; i < 5; ++i) {
        auto ev = client.next();
        ASSERT_TRUE(ev);
        got.push_back(*ev);
    }
    // Lets the agent send its late answers.
    failed_seen = true;
    const std::vector<ClientEvent> expected = {
        ClientEvent::Failed{RequestKind::Subscribe, std::nullopt,
                            "subscribing to updates: no answer within the timeout"},
        ClientEvent::Failed{RequestKind::Snapshot, std::nullopt, "reading the UPS state: no answer within the timeout"},
        ClientEvent::Failed{RequestKind::ServiceStatus, std::nullopt,
                            "reading the diagnostics: no answer within the timeout"},
        ClientEvent::Failed{RequestKind::ShutdownState, std::nullopt,
                            "checking the automatic shutdown: no answer within the timeout"},
        ClientEvent::Failed{RequestKind::Command, DeviceCommand{"ups-9", 5},
                            "sending a command to the UPS: no answer within the timeout"},
    };
    EXPECT_EQ(got, expected);
    // The late answers find no request in flight and report nothing before marker 1.
    EXPECT_EQ(events_until_marker(client, 1), std::vector<ClientEvent>{});
}

// Only the request that reached the time-out fails; a younger one stays in
// flight and still gets its answer.
TEST(ClientTimeout, RequestsOfDifferentAgesExpireEachInTurn) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    auto clock = std::make_shared<ManualClock>();
    std::atomic<int> read{0};
    std::atomic<bool> older_failed{false};
    std::vector<std::string> got;
    // The agent answers the opening, sends marker 1 and reads the two commands; once the older one
    // has failed, it answers only the younger.
    FakeAgent agent(path, {[&](AgentConn& c) {
                        welcome(c);
                        c.answer_opening();
                        c.line(marker_push(1));
                        for (int i = 0; i < 2; ++i) {
                            if (auto line = c.read_line()) {
                                got.push_back(*line);
                                ++read;
                            }
                        }
                        EXPECT_TRUE(eventually([&] { return older_failed.load(); }));
                        if (got.size() == 2) {
                            c.line(response_line(id_of(got[1]), R"({"t":"ok"})"));
                        }
                        c.line(marker_push(2));
                        c.silent_for(200ms);
                    }});
    const auto timing = clock_timing(clock);
    ClientUnderTest client(opener_at(path), timing);
    expect_connected(client);
    EXPECT_EQ(events_until_marker(client, 1), std::vector<ClientEvent>{});
    client.link().send(ClientRequest::SendCommand{"ups-old", 1});
    // The older command is sent while the clock still reads ManualClock::start, so it is due one
    // time-out later.
    ASSERT_TRUE(eventually([&] { return read == 1; }));
    // Half the time-out apart: the younger request has half of it left when
    // the older one fails.
    clock->advance(timing.request_timeout / 2);
    // Sent at start plus half a time-out, so it is due at one and a half time-outs.
    client.link().send(ClientRequest::SendCommand{"ups-new", 2});
    ASSERT_TRUE(eventually([&] { return read == 2; }));
    const auto older_due = ManualClock::start + timing.request_timeout;
    ASSERT_TRUE(clock->waits_for(older_due));
    // Moving the clock to the older command's due time fails it alone; the younger one still has
    // half a time-out left.
    clock->advance_to(older_due);
    // Waits up to five real seconds for that single failure.
    EXPECT_EQ(client.next(5s), std::optional<ClientEvent>(ClientEvent::Failed{
                                   RequestKind::Command, DeviceCommand{"ups-old", 1},
                                   "sending a command to the UPS: no answer within the timeout"}));
    older_failed = true;
    // The younger command's ok still finds its entry and becomes CommandDone.
    EXPECT_EQ(events_until_marker(client, 2), (std::vector<ClientEvent>{ClientEvent::CommandDone{"ups-new", 2}}));
    client.stop();
    ASSERT_TRUE(agent.wait_done());
    EXPECT_EQ(got.size(), 2u);
}

TEST(ClientTimeout, DeadlineFollowsTheOldestRequestInFlight) {
    PendingMap pending;
    // An empty map gives no deadline at all.
    EXPECT_FALSE(client::pending_deadline(pending, 20s));
    const auto t = Clock::now();
    pending.emplace(3, Pending{RequestKind::Snapshot, t + 5s, std::nullopt, std::nullopt});
    pending.emplace(9, Pending{RequestKind::Enroll, t + 1s, std::nullopt, std::nullopt});
    pending.emplace(1, Pending{RequestKind::Command, t + 7s, DeviceCommand{"u", 1}, std::nullopt});
    // The earliest stored time plus the time-out, whatever the ids: min(t+5s, t+1s, t+7s) is t+1s,
    // and adding 20s gives t+21s.
    EXPECT_EQ(client::pending_deadline(pending, 20s), t + 21s);
}

TEST(ClientRefresh, TicksMissedWhileAWriteWasHeldComeOneAfterAnother) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    auto clock = std::make_shared<ManualClock>();
    // 2000 commands whose device uid alone is 2000 characters: about 4 MB of lines, far more than
    // the 64 KiB the agent waits to see held unread.
    constexpr int sent = 2000;
    constexpr int missed = 5;
    std::atomic<bool> held{false};
    std::atomic<bool> read_on{false};
    std::atomic<bool> checked{false};
    int refreshes = 0;
    int commands = 0;
    FakeAgent agent(path, {[&](AgentConn& c) {
                        welcome(c);
                        // Read nothing for a while: the client's writes fill the
                        // socket and hold the session.
                        held = c.holds_unread_bytes(64 * 1024);
                        // The agent reads nothing until the test has moved the clock, so the
                        // session stays stuck in a write across the missed ticks.
                        EXPECT_TRUE(eventually([&] { return read_on.load(); }));
                        // One refresh for the opening, then one per period missed.
                        while (commands < sent || refreshes < missed + 1) {
                            auto line = c.read_line();
                            if (!line) {
                                break;
                            }
                            // Each refresh, opening or timed, writes exactly one
                            // get_shutdown_notice line, so counting those lines counts refreshes.
                            if (line->find("get_shutdown_notice") != std::string::npos) {
                                ++refreshes;
                            } else if (line->find("send_command") != std::string::npos) {
                                ++commands;
                            }
                        }
                        // Keeps the connection open until the test has checked the next tick.
                        EXPECT_TRUE(eventually([&] { return checked.load(); }));
                    }});
    auto timing = clock_timing(clock);
    timing.request_timeout = 24h;  // nothing is answered; only the refreshes count
    ClientUnderTest client(opener_at(path), timing);
    expect_connected(client);
    const std::string uid(2000, 'u');
    for (int i = 0; i < sent; ++i) {
        client.link().send(ClientRequest::SendCommand{uid, 1});
    }
    // The clock is moved only once the agent reports the bytes held back.
    ASSERT_TRUE(eventually([&] { return held.load(); }));
    // Five periods pass at once while a write is held.
    clock->advance(missed * timing.refresh);
    read_on = true;
    // Once the writes are through, the next tick is still on the grid.
    EXPECT_TRUE(clock->waits_for(ManualClock::start + (missed + 1) * timing.refresh, 10s));
    checked = true;
    EXPECT_TRUE(agent.wait_done(10s));
    client.stop();
    EXPECT_EQ(commands, sent);
    // Minus the opening's refresh: each of the five missed ticks produced its own refresh, and
    // none were merged.
    EXPECT_EQ(refreshes - 1, missed);
}

TEST(ClientRefresh, GoesOnAfterEveryRequestSenderIsGone) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    auto clock = std::make_shared<ManualClock>();
    std::vector<std::string> ticks;
    std::atomic<int> read{0};
    // The agent answers the opening, then reads the six lines of two timed refreshes and sends
    // marker 4.
    FakeAgent agent(path, {[&](AgentConn& c) {
                        welcome(c);
                        c.answer_opening();
                        for (int i = 0; i < 6; ++i) {
                            if (auto line = c.read_line()) {
                                ticks.push_back(*line);
                                ++read;
                            }
                        }
                        c.line(marker_push(4));
                        c.silent_for(200ms);
                    }});
    // The session runs straight on a runtime here, so the test owns the request sender and can
    // drop it.
    auto rt = runtime::Runtime::start(2);
    ASSERT_TRUE(rt);
    auto [events, events_rx] = runtime::make_queue<ClientEvent>();
    // Holds the only sender, so resetting it closes the request queue.
    std::optional<RequestSender> requests_tx;
    auto timing = clock_timing(clock);
    timing.request_timeout = 24h;  // the refreshes stay unanswered, in flight
    {
        auto [tx, rx] = runtime::make_queue<ClientRequest>();
        requests_tx.emplace(std::move(tx));
        (*rt)->spawn([&, rx = std::move(rx), timing]() mutable {
            runtime::CancelToken never;
            // The session gets a token that is never cancelled, the test's events queue and the
            // opener.
            return client::run_client_with(std::move(events), std::move(rx), never, opener_at(path), timing);
        });
    }
    requests_tx.reset();  // the queue reports closed from now on
    // Each tick is due one more period after the start; after it, the agent must have read three
    // more lines.
    for (int tick = 1; tick <= 2; ++tick) {
        const auto due = ManualClock::start + tick * timing.refresh;
        ASSERT_TRUE(clock->waits_for(due)) << tick;
        clock->advance_to(due);
        ASSERT_TRUE(eventually([&] { return read == 3 * tick; })) << tick;
    }
    std::vector<ClientEvent> got;
    // Drains the events until marker 4 shows the session still reads from the agent after its
    // request queue closed.
    eventually([&] {
        while (auto ev = events_rx.try_take()) {
            got.push_back(*ev);
            if (*ev == marker_event(4)) {
                return true;
            }
        }
        return false;
    });
    (*rt)->shutdown(2s);
    ASSERT_EQ(ticks.size(), 6u);
    // Tick one takes ids 5 to 7 and tick two takes 8 to 10.
    EXPECT_EQ(ticks[0], request_line(5, R"({"t":"get_snapshot"})"));
    EXPECT_EQ(ticks[5], request_line(10, R"({"t":"get_shutdown_notice"})"));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), marker_event(4));
}

TEST(ClientSession, KeepsRunningWhenTheProgramDropsItsEvents) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    std::atomic<bool> welcomed{false};
    std::optional<std::string> request;
    std::optional<std::string> second_hello;
    // The first connection answers the opening, sends a marker nobody will receive and reads one
    // request; the second only reads its hello.
    FakeAgent agent(path, {[&](AgentConn& c) {
                               welcome(c);
                               c.answer_opening();
                               c.line(marker_push(1));  // dropped
                               welcomed = true;
                               request = c.read_line();
                           },
                           [&](AgentConn& c) { second_hello = c.read_line(); }});
    auto rt = runtime::Runtime::start(2);
    ASSERT_TRUE(rt);
    auto [requests_tx, requests_rx] = runtime::make_queue<ClientRequest>();
    {
        // The events receiver lives only in this scope, so it is gone before the session reports
        // anything.
        auto [events, events_rx] = runtime::make_queue<ClientEvent>();
        (*rt)->spawn([&, events = std::move(events), rx = std::move(requests_rx)]() mutable {
            runtime::CancelToken never;
            return client::run_client_with(std::move(events), std::move(rx), never, opener_at(path), fast_timing());
        });
    }  // the receiver is gone before anything was reported
    EXPECT_TRUE(eventually([&] { return welcomed.load(); }));
    // Sent after the welcome; it must still be written, though reports have nowhere to go.
    requests_tx.send(ClientRequest::LoadConfig{});
    EXPECT_TRUE(agent.wait_done());
    (*rt)->shutdown(2s);
    // The load is written with id 5, after the opening.
    EXPECT_EQ(request, std::optional<std::string>(request_line(5, R"({"t":"get_config_view"})")));
    // The session reconnects after the first script ends, so losing its events receiver did not
    // stop it.
    EXPECT_EQ(second_hello, std::optional<std::string>(hello_line));
}

// ---- bad input from the agent ----

TEST(ClientBadInput, BlankAndUndecodableLinesAreSkipped) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    FakeAgent agent(
        path, {[&](AgentConn& c) {
            welcome(c);
            c.answer_opening();
            // Blank and whitespace-only lines, lines that are not JSON or not an object of a known
            // kind, a second welcome, a response without its res, a push of unknown kind, an error
            // for the largest 64-bit id that nobody asked for, and an id one past that range.
            for (const char* l : {"", "   ", "\t\r", "\xc2\xa0\xe3\x80\x80", "not json", "[1,2]", "{}",
                                  R"({"t":"welcome","protocol_version":1,"agent_version":"x","privileged":false})",
                                  R"({"t":"response","id":77})", R"({"t":"push","push":{"t":"nope"}})",
                                  R"({"t":"response","id":18446744073709551615,"res":{"t":"error","message":"x"}})",
                                  R"({"t":"response","id":18446744073709551616,"res":{"t":"ok"}})"}) {
                c.line(l);
            }
            c.line(marker_push(2));
            c.silent_for(200ms);
        }});
    ClientUnderTest client(opener_at(path), fast_timing());
    expect_connected(client);
    // None of them is reported and none ends the connection, since marker 2 still arrives on it.
    EXPECT_EQ(events_until_marker(client, 2), std::vector<ClientEvent>{});
}

// What a broken agent may send that is still a reading: a number beyond the
// range of a double in a float field, and a key nobody knows holding a list
// of millions of values, which is passed over.
TEST(ClientBadInput, WildButReadableLinesReachTheProgram) {
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    // A list of zeros at least 8 MiB long, sent under the key x, which is not an event field.
    std::string zeros = "[0";
    while (zeros.size() < 8 * 1024 * 1024) zeros += ",0";
    zeros += "]";
    FakeAgent agent(path, {[&](AgentConn& c) {
                        welcome(c);
                        c.answer_opening();
                        // Values past the range of a double: 1e400 and -1e400 overflow, and 1e-400
                        // underflows.
                        c.line(R"({"t":"push","push":{"t":"sample","device_uid":"u","state":{"ts":5,"status_flags":1,)"
                               R"("load_pct":1e400,"battery_charge":-1e400,"temperature":1e-400}}})");
                        c.line(R"({"t":"push","push":{"t":"event","device_uid":"u","x":)" + zeros +
                               R"(,"event_type":3,"severity":2,"ts":7}})");
                        c.line(marker_push(2));
                        c.silent_for(200ms);
                    }});
    ClientUnderTest client(opener_at(path), fast_timing());
    expect_connected(client);
    payload::DeviceState reading;
    reading.ts = 5;
    reading.status_flags = 1;
    // The overflows read as plus and minus infinity, and the underflow as 0.0.
    reading.load_pct = std::numeric_limits<double>::infinity();
    reading.battery_charge = -std::numeric_limits<double>::infinity();
    reading.temperature = 0.0;
    // The unknown key is passed over and the event keeps its other fields.
    EXPECT_EQ(events_until_marker(client, 2),
              (std::vector<ClientEvent>{ClientEvent::Pushed{payload::push::Sample{"u", reading}},
                                        ClientEvent::Pushed{payload::push::Event{"u", 3, 2, 7}}}));
}

// One way the agent ends a connection, and the events expected for it.
struct EndCase {
    const char* name;
    std::function<void(AgentConn&)> act;
    std::vector<ClientEvent> events;  // after Connected, up to the next attempt
};

// Lets gtest print a case by its name.
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class ClientConnectionEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ClientConnectionEnd, ReportsAndReconnects) {
    const auto& c = GetParam();
    TempDir dir;
    const auto path = dir.str() + "/agent.sock";
    std::atomic<bool> reconnected{false};
    // The second connection records whether the client's first line on it is the hello.
    FakeAgent agent(path, {[&](AgentConn& conn) {
                               welcome(conn);
                               c.act(conn);
                           },
                           [&](AgentConn& conn) { reconnected = conn.read_line() == hello_line; }});
    ClientUnderTest client(opener_at(path), fast_timing());
    expect_connected(client);
    std::vector<ClientEvent> got;
    // Counts only events other than failures, until as many as the case expects have arrived.
    for (std::size_t i = 0; i < c.events.size(); ++i) {
        // Generous: reading a line over the cap takes seconds in a sanitizer build.
        auto ev = client.next(30s);
        ASSERT_TRUE(ev) << i;
        // The four opening requests were never answered.
        if (auto* f = std::get_if<ClientEvent::Failed>(&ev->value)) {
            // Undoes the loop's increment so a skipped failure takes no slot; at 0 the unsigned
            // wrap is undone again by ++i.
            --i;
            (void)f;
            continue;
        }
        got.push_back(*ev);
    }
    EXPECT_EQ(got, c.events);
    EXPECT_TRUE(agent.wait_done(3s));
    EXPECT_TRUE(reconnected);
}

// Each case's name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientConnectionEnd,
    ::testing::Values(
        EndCase{"LastLineWithoutNewline",
                [](AgentConn& c) {
                    // A last line without a newline is still delivered before the close is
                    // reported.
                    c.read_lines(4);
                    c.write(marker_push(3));
                    c.close();
                },
                {marker_event(3), disconnected(DisconnectReason::Closed, client::closed_text)}},
        EndCase{"GarbageThenClose",
                [](AgentConn& c) {
                    c.read_lines(4);
                    // A partial line cut off by the close is dropped without any report.
                    c.write("{\"t\":\"resp");
                    c.close();
                },
                {disconnected(DisconnectReason::Closed, client::closed_text)}},
        EndCase{"InvalidUtf8",
                [](AgentConn& c) {
                    // The marker before the bad line arrives, then the invalid UTF-8 ends the
                    // connection as Other.
                    c.line(marker_push(1));
                    c.line("{\"t\":\"push\xc3\x28\"}");
                    c.silent_for(500ms);
                },
                {marker_event(1), disconnected(DisconnectReason::Other, "stream did not contain valid UTF-8")}},
        EndCase{"LineOverTheCap",
                [](AgentConn& c) {
                    // Spaces past max_line with no newline end the connection as TooLong.
                    c.write(std::string(codec::LineBuffer::max_line + 4096, ' '));
                    c.silent_for(500ms);
                },
                {disconnected(DisconnectReason::Other, codec::line_error_text(codec::LineError::TooLong))}},
        EndCase{"ResetWithUnreadRequests",
                [](AgentConn& c) {
                    // Closing with the client's requests unread resets the link.
                    EXPECT_TRUE(c.holds_unread_lines(4));
                    // The client reports the reset as Other with the OS text, not as a plain
                    // close.
                    c.close();
                },
                {disconnected(DisconnectReason::Other, "Connection reset by peer (os error 104)")}}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vantorel_ipc
