// Device commands and enrolment.
#include "tools/agent-standin/tests/harness.hpp"

#include <gtest/gtest.h>

namespace standin_test {
namespace {

// Builds the raw body of a send_command request; kind is the numeric command code.
Json command(const char* uid, int kind) { return {{"t", "send_command"}, {"device_uid", uid}, {"kind", kind}}; }

// Each answer depends on the commands the device lists, so the same kind can pass on one device
// and fail on another. Kinds 0 and 7 and an unknown uid always give an error.
TEST(StandinCommands, AnsweredByTheDeviceCapabilities) {
    struct Row {
        const char* uid;
        int kind;
        const char* answer;
    };
    const Row rows[] = {
        {"snmp:ups-lab.local", 1, "ok"},     // beeper_enable, listed
        {"snmp:ups-lab.local", 3, "error"},  // beeper_mute, not listed
        {"snmp:ups-lab.local", 5, "error"},  // battery_test_deep, not listed
        {"snmp:10.20.0.15", 5, "ok"},
        {"snmp:10.20.0.15", 6, "ok"},
        {"snmp:10.20.0.15", 7, "error"},  // no such command
        {"snmp:10.20.0.15", 0, "error"},
        {"usb:nothing", 1, "error"},
    };
    // One connection serves every row. There is no subscribe because only responses are checked.
    Standin standin;
    Client client(standin.socket());
    client.hello();
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.uid) + " " + std::to_string(row.kind));
        const Json res = client.request(command(row.uid, row.kind));
        EXPECT_EQ(res["t"], std::string(row.answer)) << res.dump();
        if (res["t"] == "error") {
            EXPECT_FALSE(res.value("message", "").empty());
        }
    }
}

TEST(StandinCommands, BatteryTestReportsItsResult) {
    // Long enough that the cancel surely comes before the rack's result,
    // however slowly this machine runs.
    Standin standin(R"({ "battery_test_s": 1.0 })");
    Client client(standin.socket());
    client.hello();
    client.subscribe();
    // The rack's test is cancelled; its result would otherwise come first.
    ASSERT_EQ(client.request(command("snmp:10.20.0.15", 4))["t"], "ok");
    ASSERT_EQ(client.request(command("snmp:10.20.0.15", 6))["t"], "ok");
    ASSERT_EQ(client.request(command("snmp:ups-lab.local", 4))["t"], "ok");
    ASSERT_EQ(client.request(command("snmp:ups-lab.local", 2))["t"], "ok");  // not a cancel
    // next_push first returns pushes that request() queued while waiting for its responses.
    const Json result = client.next_push();
    EXPECT_EQ(result["t"], "event");
    EXPECT_EQ(result["device_uid"], "snmp:ups-lab.local");
    EXPECT_EQ(result["event_type"], 6);
}

// The scenario starts unenrolled, with no agent_id.
TEST(StandinEnroll, CodesStartingWithUps1AreTaken) {
    Standin standin(R"({"status": {"enrolled": false, "cloud_reachable": false, "agent_id": null}})");
    Client client(standin.socket());
    client.hello();
    client.subscribe();
    struct Row {
        const char* blob;
        const char* answer;
        bool enrolled_after;
    };
    const Row rows[] = {
        {"XYZ1ABCDEF", "error", false},
        {"ups1abcdef", "error", false},
        {"", "error", false},
        {"UPS1MFRGGZDFMZTWQ2LKNNWG23TP", "ok", true},
        {"UPS1ANOTHERCODE", "ok_with_warning", true},  // enrolled already
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.blob);
        EXPECT_EQ(client.request({{"t", "enroll"}, {"blob", row.blob}})["t"], std::string(row.answer));
        const Json status = client.request({{"t", "get_service_status"}});
        EXPECT_EQ(status["enrolled"], row.enrolled_after);
        if (row.enrolled_after) {
            EXPECT_EQ(status["cloud_reachable"], true);
            // The pushed body must equal the status response exactly, so the push is the new
            // status itself.
            EXPECT_EQ(client.next_push(), status) << "the new status was pushed";
        }
    }
}

}  // namespace
}  // namespace standin_test
