// The stand-in's timeline: steps push in order, answers change, connections
// drop, garbage arrives, readings drift.
#include "tools/agent-standin/tests/harness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <set>

namespace standin_test {
namespace {

constexpr const char* rack = "snmp:10.20.0.15";
constexpr const char* lab = "snmp:ups-lab.local";

TEST(StandinTimeline, StepsPushInTimeOrder) {
    // Written out of order on purpose: the file order only breaks ties.
    Standin standin(R"({
      "timeline": [
        { "at": 0.08, "do": "shutdown", "device": "snmp:10.20.0.15", "cause": 2, "countdown_s": 90, "can_defer": false },
        { "at": 0.02, "do": "sample", "device": "snmp:10.20.0.15", "state": { "status_flags": 34, "input_voltage": 0 } },
        { "at": 0.02, "do": "event", "device": "snmp:10.20.0.15", "event_type": 1, "severity": 2 },
        { "at": 0.06, "do": "status", "set": { "cloud_reachable": false, "source_unavailable": "no mains" } },
        { "at": 0.10, "do": "shutdown_end", "phase": 4 },
        { "at": 0.12, "do": "sample" },
        { "at": 0.14, "do": "event", "device": "ghost", "event_type": 10 }
      ]
    })");
    Client client(standin.socket());
    client.hello();
    client.subscribe();

    Json p = client.next_push();
    EXPECT_EQ(p["t"], "sample");
    EXPECT_EQ(p["device_uid"], rack);
    EXPECT_EQ(p["state"]["status_flags"], 34);
    EXPECT_EQ(p["state"]["input_voltage"], 0);
    EXPECT_EQ(p["state"].begin().key(), "ts");

    p = client.next_push();
    EXPECT_EQ(p, (Json{{"t", "event"}, {"device_uid", rack}, {"event_type", 1}, {"severity", 2}, {"ts", p["ts"]}}));
    EXPECT_TRUE(p["ts"].is_number_integer());

    p = client.next_push();
    EXPECT_EQ(p["t"], "service_status");
    EXPECT_EQ(p["cloud_reachable"], false);
    EXPECT_EQ(p["source_unavailable"], "no mains");
    EXPECT_EQ(p["enrolled"], true) << "the rest of the status stays";

    p = client.next_push();
    EXPECT_EQ(p["t"], "shutdown");
    EXPECT_EQ(p["episode"], 1);
    EXPECT_EQ(p["phase"], 1);
    EXPECT_EQ(p["cause"], 2);
    EXPECT_EQ(p["device_uid"], rack);
    EXPECT_EQ(p["can_defer"], false);
    const auto deadline = p["deadline_ts"].get<std::int64_t>();

    p = client.next_push();
    EXPECT_EQ(p["t"], "shutdown");
    EXPECT_EQ(p["phase"], 4);
    EXPECT_EQ(p["deadline_ts"], deadline);

    // A sample without a device is one per device, in the agent's order.
    EXPECT_EQ(client.next_push()["device_uid"], rack);
    EXPECT_EQ(client.next_push()["device_uid"], lab);
    EXPECT_EQ(client.next_push()["device_uid"], "ghost");

    // The snapshot holds the last reading.
    const Json devices = client.request({{"t", "get_snapshot"}})["devices"];
    EXPECT_EQ(devices[0]["state"]["status_flags"], 34);
    EXPECT_EQ(client.request({{"t", "get_shutdown_notice"}})["notice"], nullptr);
}

// A new device list shows in the next snapshot, and the samples follow it.
TEST(StandinTimeline, TheDeviceListChangesWithoutAPush) {
    Standin standin(R"({
      "timeline": [
        { "at": 0.02, "do": "devices", "set": [
            { "device_uid": "ups-aL", "model": "umen 1500", "state": { "status_flags": 1, "load_pct": 20 } } ] },
        { "at": 0.04, "do": "sample" }
      ]
    })");
    Client client(standin.socket());
    client.hello();
    EXPECT_EQ(client.request({{"t", "get_snapshot"}})["devices"][0]["device_uid"], rack);
    client.subscribe();
    const Json p = client.next_push();
    EXPECT_EQ(p["t"], "sample") << "no push for the list itself";
    EXPECT_EQ(p["device_uid"], "ups-aL");
    EXPECT_EQ(p["state"]["status_flags"], 1);
    const Json devices = client.request({{"t", "get_snapshot"}})["devices"];
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]["device_uid"], "ups-aL");
    EXPECT_EQ(devices[0]["model"], "umen 1500");
    EXPECT_TRUE(devices[0]["state"]["ts"].is_number_integer());
}

// Steps cued by SIGUSR1 wait for their signal, whatever the time: a test
// decides when the agent's world changes. Each cue ends with a marker
// event, so the client knows its steps have run.
TEST(StandinTimeline, CuedStepsRunAtTheirSignal) {
    Standin standin(R"({
      "timeline": [
        { "on_signal": 1, "do": "devices", "set": [ { "device_uid": "ups-aL", "model": "umen 1500" } ] },
        { "at": 0, "do": "event", "device": "marker", "event_type": 1 },
        { "on_signal": 2, "do": "event", "device": "marker", "event_type": 3 },
        { "on_signal": 1, "do": "event", "device": "marker", "event_type": 2 }
      ]
    })");
    Client client(standin.socket());
    client.hello();
    client.subscribe();
    EXPECT_EQ(client.next_push()["event_type"], 1);
    EXPECT_EQ(client.request({{"t", "get_snapshot"}})["devices"][0]["device_uid"], rack)
        << "a cued step is not on the clock";

    standin.signal(SIGUSR1);
    EXPECT_EQ(client.next_push()["event_type"], 2) << "the first cue's steps, in file order";
    EXPECT_EQ(client.request({{"t", "get_snapshot"}})["devices"][0]["device_uid"], "ups-aL");
    EXPECT_EQ(standin.transcript("note").back(), "SIGUSR1 1: steps run");

    // The next cue only once the first has run: signals of one kind that
    // come together count once.
    standin.signal(SIGUSR1);
    EXPECT_EQ(client.next_push()["event_type"], 3) << "a cue is no stop signal";
    EXPECT_EQ(standin.stop(SIGTERM), 0);
}

TEST(StandinTimeline, AnswerModesFollowTheTimeline) {
    // Each change of mode is followed by a marker event, so the client knows
    // it has happened; each mode then holds for a second, ample time for the
    // requests made in it even on a slow or busy machine.
    Standin standin(R"({
      "answers": { "get_snapshot": { "with": "denied", "reason": 1 } },
      "timeline": [
        { "at": 0.02, "do": "answer", "request": "get_snapshot", "with": "error", "message": "busy" },
        { "at": 0.02, "do": "event", "device": "marker", "event_type": 1 },
        { "at": 1.0, "do": "answer", "request": "get_snapshot", "with": "silence" },
        { "at": 1.0, "do": "event", "device": "marker", "event_type": 2 },
        { "at": 2.0, "do": "answer", "request": "get_snapshot", "with": "normal" },
        { "at": 2.0, "do": "event", "device": "marker", "event_type": 3 }
      ]
    })");
    Client client(standin.socket());
    client.hello();
    EXPECT_EQ(client.request({{"t", "get_snapshot"}}), (Json{{"t", "denied"}, {"reason", 1}}));
    client.subscribe();

    EXPECT_EQ(client.next_push()["event_type"], 1);
    EXPECT_EQ(client.request({{"t", "get_snapshot"}}), (Json{{"t", "error"}, {"message", "busy"}}));

    EXPECT_EQ(client.next_push()["event_type"], 2);
    client.send_request({{"t", "get_snapshot"}});
    const auto id = client.send_request({{"t", "get_service_status"}});
    EXPECT_EQ(client.next_response()["id"], id) << "the snapshot request goes unanswered";

    EXPECT_EQ(client.next_push()["event_type"], 3);
    EXPECT_EQ(client.request({{"t", "get_snapshot"}})["t"], "snapshot");
    // Other kinds were never touched.
    EXPECT_EQ(client.request({{"t", "get_config_view"}})["t"], "config_view");
}

TEST(StandinTimeline, GarbageThenDrop) {
    Standin standin(R"({
      "timeline": [
        { "at": 0.02, "do": "garbage", "line": "{\"t\":\"push\",\"push\":{" },
        { "at": 0.02, "do": "garbage" },
        { "at": 0.04, "do": "drop" }
      ]
    })");
    Client watcher(standin.socket());  // welcomed, not subscribed: still gets garbage
    watcher.hello();
    Client client(standin.socket());
    client.hello();
    client.subscribe();
    for (Client* c : {&client, &watcher}) {
        EXPECT_EQ(c->read_line(), R"({"t":"push","push":{)");
        const auto line = c->read_line();
        ASSERT_TRUE(line);
        EXPECT_TRUE(Json::parse(*line, nullptr, false).is_discarded()) << *line;
        EXPECT_TRUE(c->at_end());
    }
    // The agent is still there for the next connection.
    Client again(standin.socket());
    EXPECT_EQ(again.hello()["t"], "welcome");
}

TEST(StandinTimeline, DropForAWhileTakesTheSocketAway) {
    // Away long enough to be seen away on a slow or busy machine.
    Standin standin(R"({ "timeline": [ { "at": 0.02, "do": "drop", "for_s": 3 } ] })");
    {
        Client client(standin.socket());
        client.hello();
        client.subscribe();
        EXPECT_TRUE(client.at_end());
    }
    EXPECT_FALSE(can_connect(standin.socket())) << "the socket goes before the connections";
    Client later(standin.socket());  // retries until the stand-in is back
    EXPECT_EQ(later.hello()["t"], "welcome");
    // The clock did not start again: no second drop.
    EXPECT_EQ(later.request({{"t", "subscribe"}})["t"], "ok");
}

TEST(StandinTimeline, PeriodicSamplesDriftNearTheirBase) {
    Standin standin(R"({ "sample_every_s": 0.01 })");
    Client client(standin.socket());
    client.hello();
    const Json base = client.request({{"t", "get_snapshot"}})["devices"][0]["state"];
    client.subscribe();
    std::set<double> loads;
    for (int i = 0; i < 20;) {
        const Json p = client.next_push();
        ASSERT_EQ(p["t"], "sample");
        if (p["device_uid"] != rack) continue;
        ++i;
        const Json& s = p["state"];
        EXPECT_EQ(s["status_flags"], base["status_flags"]);
        for (const char* key : {"load_pct", "battery_charge", "input_voltage", "output_voltage", "temperature"})
            EXPECT_LE(std::abs(s[key].get<double>() - base[key].get<double>()), 3.0) << key;
        EXPECT_TRUE(s["battery_runtime_s"].is_number_unsigned());
        EXPECT_LE(s["battery_charge"].get<double>(), 100.0);
        loads.insert(s["load_pct"].get<double>());
    }
    EXPECT_GT(loads.size(), 3u) << "readings wander";
}

}  // namespace
}  // namespace standin_test
