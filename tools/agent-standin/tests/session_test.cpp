// Sessions with the stand-in: handshake, one answer per request, several
// clients, malformed input, the transcript and a clean stop.
#include "tools/agent-standin/tests/harness.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <functional>
#include <regex>

namespace standin_test {
namespace {

// Privilege is true by default and --unprivileged turns it off. A scenario's "privileged": false
// also turns it off, and a --privileged argument overrides that scenario value.
TEST(StandinSession, WelcomeTellsTheConfiguredPrivilege) {
    struct Row {
        std::string scenario;
        std::vector<std::string> args;
        bool privileged;
    };
    const Row rows[] = {
        {"", {}, true},
        {"", {"--unprivileged"}, false},
        {R"({"privileged": false})", {}, false},
        {R"({"privileged": false})", {"--privileged"}, true},
    };
    for (const auto& row : rows) {
        Standin standin(row.scenario, row.args);
        Client client(standin.socket());
        const Json welcome = client.hello();
        SCOPED_TRACE(welcome.dump());
        // The tag must be the object's first key, not only present, so key order on the wire is
        // part of what is checked.
        EXPECT_EQ(welcome.begin().key(), "t");
        EXPECT_EQ(welcome["t"], "welcome");
        EXPECT_EQ(welcome["protocol_version"], 1);
        EXPECT_EQ(welcome["agent_version"], "2.4.0");
        EXPECT_EQ(welcome["privileged"], row.privileged);
    }
}

// Each request of the protocol, against the built-in world, and the tag of
// its answer. Requests that need the configuration's token get the current one.
TEST(StandinSession, EachRequestGetsItsAnswer) {
    using Build = std::function<Json(const std::string& token)>;
    // A row builds its request from the current config token, because some requests must name it
    // in based_on.
    struct Row {
        Build request;
        std::string answer;
    };
    // Wraps a request that needs no token in a Build that ignores the token it is given.
    auto fixed = [](Json req) { return Build([req](const std::string&) { return req; }); };
    const Row rows[] = {
        {fixed({{"t", "subscribe"}}), "ok"},
        {fixed({{"t", "get_snapshot"}}), "snapshot"},
        {fixed({{"t", "get_service_status"}}), "service_status"},
        {fixed({{"t", "get_config_raw"}}), "config_raw"},
        {fixed({{"t", "send_command"}, {"device_uid", "snmp:ups-lab.local"}, {"kind", 1}}), "ok"},
        {fixed({{"t", "enroll"}, {"blob", "UPS1MFRGGZDFMZTWQ2LK"}}), "ok_with_warning"},  // enrolled already
        {fixed({{"t", "get_config_view"}}), "config_view"},
        {[](const std::string& token) {
             // The probe is based on the token fetched just before this row runs.
             return Json{{"t", "test_snmp_target"},
                         {"target", Json::parse(R"({"from":0,"host":"10.20.0.15","port":161,"version":1,
                                                    "name":null,"community":{"t":"keep"},"v3":null})")},
                         {"based_on", token}};
         },
         "snmp_probe"},
        {[](const std::string& token) {
             // The patch names the current token and sends null for each section.
             return Json{{"t", "set_config"},
                         {"patch", {{"based_on", token}, {"source", nullptr}, {"snmp_targets", nullptr},
                                    {"shutdown", nullptr}}}};
         },
         "ok"},
        {fixed({{"t", "shutdown_defer"}, {"episode", 1}}), "error"},  // no episode runs
        {fixed({{"t", "shutdown_ignore"}, {"episode", 1}}), "error"},
        {fixed({{"t", "get_shutdown_notice"}}), "shutdown_notice"},
    };
    Standin standin;
    Client client(standin.socket());
    client.hello();
    for (const auto& row : rows) {
        // The token is fetched again before every row, so each token-based request uses whatever
        // token is current at that moment.
        const std::string token = client.request({{"t", "get_config_view"}})["based_on"];
        const Json req = row.request(token);
        SCOPED_TRACE(req.dump());
        const Json res = client.request(req);
        // value("t", "") yields an empty string for an answer without a tag, so the mismatch is
        // reported instead of throwing.
        EXPECT_EQ(res.value("t", ""), row.answer) << res.dump();
    }
}

TEST(StandinSession, BuiltInWorldIsTwoBelievableUnits) {
    Standin standin;
    Client client(standin.socket());
    client.hello();
    const Json devices = client.request({{"t", "get_snapshot"}})["devices"];
    ASSERT_EQ(devices.size(), 2u);
    for (const auto& d : devices) {
        SCOPED_TRACE(d.dump());
        for (const char* key : {"device_uid", "vendor", "model", "serial"}) EXPECT_TRUE(d[key].is_string());
        EXPECT_FALSE(d["capabilities"].empty());
        EXPECT_EQ(d["state"].begin().key(), "ts");
        // None of the bits in this mask may be set in either unit's status flags.
        EXPECT_EQ(d["state"]["status_flags"].get<int>() & 0x3CE, 0) << "healthy on mains";
        EXPECT_GT(d["state"]["battery_charge"].get<double>(), 90.0);
    }
    const Json status = client.request({{"t", "get_service_status"}});
    EXPECT_EQ(status["enrolled"], true);
    EXPECT_TRUE(status["last_ship_ts"].is_number_integer());
    // The status's mains device is the first listed device, matching the shutdown section of the
    // built-in config.
    EXPECT_EQ(status["shutdown"]["mains_device_id"], devices[0]["device_uid"]);
    const Json view = client.request({{"t", "get_config_view"}});
    ASSERT_EQ(view["snmp_targets"].size(), 3u);
    EXPECT_EQ(view["snmp_targets"][0]["version"], 1);
    EXPECT_EQ(view["snmp_targets"][2]["version"], 2);
    EXPECT_TRUE(view["snmp_targets"][2]["v3"].is_object());
}

TEST(StandinSession, PushesReachEverySubscribedClient) {
    // Enrolling pushes the new status; only subscribed sessions get it.
    Standin standin(R"({"status": {"enrolled": false, "agent_id": null}})");
    // Only a and b subscribe. quiet says hello but never subscribes, so it must get no push.
    Client a(standin.socket()), b(standin.socket()), quiet(standin.socket());
    for (Client* c : {&a, &b, &quiet}) c->hello();
    a.subscribe();
    b.subscribe();
    EXPECT_EQ(a.request({{"t", "enroll"}, {"blob", "UPS1ABCDEFGH"}})["t"], "ok");
    for (Client* c : {&a, &b}) {
        const Json push = c->next_push();
        EXPECT_EQ(push["t"], "service_status");
        EXPECT_EQ(push["enrolled"], true);
        EXPECT_TRUE(push["agent_id"].is_string());
    }
    // The quiet client's next line is the answer to its own request.
    EXPECT_EQ(quiet.request({{"t", "get_shutdown_notice"}})["t"], "shutdown_notice");
}

// Unknown tags, missing or negative kinds, fields of the wrong type and a request that is not an
// object all get denied with reason 3.
TEST(StandinSession, MalformedRequestsAreDeniedAndNoiseIsSkipped) {
    Standin standin;
    Client client(standin.socket());
    client.hello();
    const Json malformed[] = {
        {{"t", "reboot"}},
        {{"t", "send_command"}, {"device_uid", "snmp:ups-lab.local"}},
        {{"t", "send_command"}, {"device_uid", "snmp:ups-lab.local"}, {"kind", -1}},
        {{"t", "enroll"}, {"blob", 7}},
        {{"t", "set_config"}, {"patch", "all of it"}},
        {{"t", "shutdown_defer"}, {"episode", "1"}},
        Json("subscribe"),
    };
    for (const auto& req : malformed) {
        SCOPED_TRACE(req.dump());
        const Json res = client.request(req);
        EXPECT_EQ(res["t"], "denied");
        EXPECT_EQ(res["reason"], 3);
    }
    // Lines that cannot be answered are passed over: the next answer is for
    // the next real request.
    for (const char* noise : {"", "   ", "not json", R"({"t":"request","req":{"t":"subscribe"}})",
                              R"({"t":"hello","protocol_version":1})"})
        client.send_line(noise);
    // The noise includes a request without an id and a second hello. If any of these lines had
    // been answered, this request would read the wrong reply.
    EXPECT_EQ(client.request({{"t", "subscribe"}})["t"], "ok");
}

// A request sent before hello ends the connection with no reply at all, so the first read finds
// the stream closed.
TEST(StandinSession, FirstLineMustBeHello) {
    Standin standin;
    Client client(standin.socket());
    client.send_line(R"({"t":"request","id":1,"req":{"t":"subscribe"}})");
    EXPECT_FALSE(client.read_line().has_value());
}

TEST(StandinSession, TranscriptHoldsEveryLineWithItsTime) {
    Standin standin;
    {
        Client client(standin.socket());
        client.hello();
        client.request({{"t", "get_shutdown_notice"}});
    }
    // stop sends the signal and returns the exit status, which must be 0 for a clean stop.
    EXPECT_EQ(standin.stop(SIGTERM), 0);
    EXPECT_EQ(standin.transcript("recv"),
              (std::vector<std::string>{R"({"t":"hello","protocol_version":1})",
                                        R"({"t":"request","id":1,"req":{"t":"get_shutdown_notice"}})"}));
    EXPECT_EQ(standin.transcript("send"),
              (std::vector<std::string>{
                  R"({"t":"welcome","protocol_version":1,"agent_version":"2.4.0","privileged":true})",
                  R"({"t":"response","id":1,"res":{"t":"shutdown_notice","notice":null}})"}));
    // Each entry is a UTC time with six-digit microseconds, "#n" or "-", one of five kinds, then
    // the text.
    const std::regex entry(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (#\d+|-) (recv|send|open|close|note) .*)");
    const std::string text = standin.transcript_text();
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_TRUE(std::regex_match(line, entry)) << line;
    // Six is a lower bound: two received and two sent lines, plus other entries such as open and
    // close.
    EXPECT_GE(count, 6);
}

TEST(StandinSession, StopsOnSignalAndRemovesItsSocket) {
    for (int sig : {SIGTERM, SIGINT}) {
        Standin standin;
        {
            Client client(standin.socket());
            client.hello();
        }
        ASSERT_TRUE(std::filesystem::exists(standin.socket()));
        EXPECT_EQ(standin.stop(sig), 0);
        EXPECT_FALSE(std::filesystem::exists(standin.socket()));
    }
}

}  // namespace
}  // namespace standin_test
