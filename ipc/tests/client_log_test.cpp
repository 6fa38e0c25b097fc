// What the session writes to the log. The log can be set up once per
// process, so the session runs in a child with a log of its own.

#include "ipc/logging.hpp"
#include "ipc/tests/client_fake_agent.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>
#include <sstream>

namespace vantorel_ipc {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// A push whose device_uid is "marker": the child returns 0 only once the event for it comes
// through, so by then every line the agent sent before it has been handled and logged.
std::string marker_push() {
    return R"({"t":"push","push":{"t":"event","device_uid":"marker","event_type":1,"severity":0,"ts":1}})";
}

// The child's whole run: the agent says things the session can only log.
int run_session_in_child(const std::string& path) {
    // The script, in order: a blank and an empty line, an undecodable line, an answer to id 4242
    // that nobody asked for, a warning answer to the command, a raw configuration answer to the
    // load, a probe answer for id 4243, then the marker.
    FakeAgent agent(
        path, {[](AgentConn& c) {
            c.read_line();
            c.line(welcome_line);
            c.answer_opening();
            c.line("   ");
            c.line("");
            c.line("not json");
            c.line(response_line(4242, R"({"t":"error","message":"x"})"));
            // The command and the load are read so that their answers carry the client's own ids;
            // id 0 is used only if no line came.
            auto command = c.read_line();
            c.line(response_line(command ? id_of(*command) : 0, R"({"t":"ok_with_warning","message":"careful"})"));
            auto load = c.read_line();
            // The raw configuration holds the word secret, which the test requires never to appear
            // in the log.
            c.line(response_line(load ? id_of(*load) : 0, R"({"t":"config_raw","json":"{\"secret\":1}"})"));
            c.line(response_line(4243, R"({"t":"snmp_probe","outcome":2})"));
            c.line(marker_push());
            c.silent_for(300ms);
        }});
    ClientUnderTest client(opener_at(path), fast_timing());
    auto connected = client.next();
    // Exit code 2 means the session never connected; 3 means the events ended before the marker
    // arrived.
    if (!connected || !std::holds_alternative<ClientEvent::Connected>(connected->value)) {
        return 2;
    }
    client.link().send(ClientRequest::SendCommand{"ups-1", 1});
    client.link().send(ClientRequest::LoadConfig{});
    while (auto ev = client.next()) {
        if (auto* p = std::get_if<ClientEvent::Pushed>(&ev->value)) {
            auto* e = std::get_if<payload::push::Event>(&p->push);
            if (e && e->device_uid == "marker") {
                return 0;
            }
        }
    }
    return 3;
}

// A log line without its time stamp.
std::string untimed(const std::string& line) {
    // The stamp ends at the first space; a line with no space comes back whole.
    const auto space = line.find(' ');
    return space == std::string::npos ? line : line.substr(space + 1);
}

// Built with the same formatter at Warn level for the target vantorel_ipc::client, so it matches
// the written line once the trailing newline and the time stamp are cut off.
std::string expected_line(std::string_view message, std::initializer_list<logging::Field> fields) {
    auto line = logging::format_line(std::chrono::system_clock::now(), logging::Level::Warn, "vantorel_ipc::client",
                                     message, fields);
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return untimed(line);
}

TEST(ClientLog, SessionWritesItsThreeWarningsAndNeverTheDebugEvent) {
    TempDir dir;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
        // XDG_STATE_HOME is set before init so the log lands in the temp dir, under
        // client-log/client-log.log; _exit ends the child without running atexit handlers or
        // static destructors.
        logging::init("client-log");
        ::_exit(run_session_in_child(dir.str() + "/agent.sock"));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 0 is the child's proof that the marker came, so the log is complete when it is
    // read below.
    ASSERT_EQ(WEXITSTATUS(status), 0);

    std::ifstream log(dir.str() + "/client-log/client-log.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) {
        lines.push_back(untimed(line));
    }
    // The expected error text comes from decoding the same line here instead of being written out.
    const auto undecodable = codec::decode_line("not json");
    ASSERT_FALSE(undecodable);
    message::Response error = message::response::Error{"x"};
    message::Response probe =
        message::response::SnmpProbe{config::SnmpProbeResult{config::ProbeOutcome::NoResponse, {}, {}, {}}};
    // Exactly four warnings, in arrival order: the blank lines and the raw configuration answer
    // add none.
    const std::vector<std::string> expected = {
        expected_line("undecodable line from the agent", {logging::display("error", undecodable.error())}),
        expected_line("unmatched response id", {logging::field("id", std::uint64_t{4242}),
                                                logging::debug_field("other", message::debug_text(error))}),
        expected_line("ok with warning for a request that has no handler for it",
                      {logging::debug_field("kind", "Command"), logging::display("message", "careful")}),
        expected_line("unmatched response id", {logging::field("id", std::uint64_t{4243}),
                                                logging::debug_field("other", message::debug_text(probe))}),
    };
    EXPECT_EQ(lines, expected);
    // Neither the debug-level message for the raw answer nor its contents reach the file.
    for (const auto& l : lines) {
        EXPECT_EQ(l.find("unexpected response variant"), std::string::npos);
        EXPECT_EQ(l.find("secret"), std::string::npos);
    }
}

}  // namespace
}  // namespace vantorel_ipc
