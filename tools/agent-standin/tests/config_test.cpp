// The stand-in's configuration: patches change the next view, a stale token
// is refused, secrets follow keep/clear/set, probes answer by host.
#include "tools/agent-standin/tests/harness.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace standin_test {
namespace {

// With no value the key is left out, so "keep" and "clear" carry only their "t".
Json secret(const char* how, const char* value = nullptr) {
    Json s{{"t", how}};
    if (value) s["value"] = value;
    return s;
}

// from is the index of the view's target being edited, or null for a new one. Version 1 with port
// 161 is the plain community target.
Json v2c_target(Json from, const std::string& host, Json community) {
    return Json{{"from", std::move(from)}, {"host", host},          {"port", 161}, {"version", 1},
                {"name", nullptr},         {"community", community}, {"v3", nullptr}};
}

// Every section key is present but null. The "shutdown key left out" row below shows the keys
// themselves are required.
Json empty_patch(const std::string& token) {
    return Json{{"based_on", token}, {"source", nullptr}, {"snmp_targets", nullptr}, {"shutdown", nullptr}};
}

Json set_config(const Json& patch) { return Json{{"t", "set_config"}, {"patch", patch}}; }

class StandinConfig : public ::testing::Test {
protected:
    void SetUp() override { client.hello(); }
    Json view() { return client.request({{"t", "get_config_view"}}); }

    Standin standin;
    Client client{standin.socket()};
};

TEST_F(StandinConfig, PatchChangesTheNextView) {
    const Json before = view();
    Json patch = empty_patch(before["based_on"]);
    patch["source"] = 2;
    // Covers each case: edit 0 keeping its community, edit 1 clearing it, a new target keeping
    // nothing, and a new one set to a value with an embedded quote so the JSON escaping is
    // exercised.
    patch["snmp_targets"] = Json::array({
        v2c_target(0, "10.20.0.15", secret("keep")),
        v2c_target(1, "ups-lab.local", secret("clear")),
        v2c_target(nullptr, "new.example", secret("keep")),
        v2c_target(nullptr, "other.example", secret("set", "pub\"lic")),
    });
    patch["snmp_targets"][0]["name"] = "Rack A";
    patch["snmp_targets"][0]["port"] = 1161;
    // 4294967295 is the largest 32-bit unsigned value, so the round trip shows the field is not
    // narrowed.
    patch["shutdown"] = {{"enabled", false}, {"mains_device_id", "snmp:ups-lab.local"},
                         {"max_on_battery_min", 4294967295u}, {"countdown_s", 30}};
    EXPECT_EQ(client.request(set_config(patch))["t"], "ok");

    const Json after = view();
    EXPECT_NE(after["based_on"], before["based_on"]);
    EXPECT_EQ(after["source"], 2);
    const Json& targets = after["snmp_targets"];
    ASSERT_EQ(targets.size(), 4u);
    EXPECT_EQ(targets[0]["name"], "Rack A");
    EXPECT_EQ(targets[0]["port"], 1161);
    const bool community_set[] = {true, false, false, true};  // keep, clear, keep of nothing, set
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(targets[i]["community_set"], community_set[i]) << i;
    for (const auto& t : targets) EXPECT_FALSE(t.contains("community")) << "a view never carries a secret";
    EXPECT_EQ(after["shutdown"], patch["shutdown"]);

    // The status follows the configuration.
    const Json status = client.request({{"t", "get_service_status"}});
    // Source 2 from the patch is reported by name in the status.
    EXPECT_EQ(status["source"], "usb");
    EXPECT_EQ(status["shutdown"], (Json{{"enabled", false}, {"mains_device_id", "snmp:ups-lab.local"}}));
}

TEST_F(StandinConfig, Snmpv3SecretsFollowKeepClearSet) {
    // The SNMPv3 target starts with both keys stored; each row edits it
    // from the view as it stands, then stores both keys again.
    struct Row {
        Json auth, priv;
        bool auth_set, priv_set;
    };
    const Row rows[] = {
        {secret("keep"), secret("keep"), true, true},
        {secret("clear"), secret("keep"), false, true},
        {secret("set", "k1"), secret("clear"), true, false},
    };
    // Looks for the first version-2 target in the current view. If there is none, from equals the
    // list size, an index the view lacks. The patch then holds only this one target, at
    // 10.20.0.40.
    auto save_v3 = [this](const Json& auth, const Json& priv) {
        const Json current = view();
        std::size_t from = 0;
        while (from < current["snmp_targets"].size() && current["snmp_targets"][from]["version"] != 2) ++from;
        Json target = v2c_target(from, "10.20.0.40", secret("keep"));
        target["version"] = 2;
        target["v3"] = {{"user", "monitor"}, {"security_level", 3}, {"auth_proto", 2},
                        {"auth_key", auth},    {"priv_proto", 2},     {"priv_key", priv}};
        Json patch = empty_patch(current["based_on"]);
        patch["snmp_targets"] = Json::array({target});
        return client.request(set_config(patch));
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.auth.dump() + " " + row.priv.dump());
        const Json res = save_v3(row.auth, row.priv);
        EXPECT_EQ(res["t"], "ok_with_warning") << res.dump();  // SNMPv3 is not read yet
        // The saved patch holds one target, so the v3 target is always at index 0.
        const Json v3 = view()["snmp_targets"][0]["v3"];
        EXPECT_EQ(v3["auth_key_set"], row.auth_set);
        EXPECT_EQ(v3["priv_key_set"], row.priv_set);
        // Storing both keys again lets each row start from "both set", whatever the previous row
        // cleared.
        save_v3(secret("set", "a"), secret("set", "b"));
    }
}

TEST_F(StandinConfig, StaleTokenIsRefused) {
    const Json first = view();
    const std::string stale = first["based_on"];
    Json patch = empty_patch(stale);
    patch["source"] = 2;
    ASSERT_EQ(client.request(set_config(patch))["t"], "ok");
    const Json current = view();

    // The patch still carries the first token, which the successful save above made stale.
    patch["source"] = 4;
    const Json res = client.request(set_config(patch));
    EXPECT_EQ(res["t"], "error");
    EXPECT_FALSE(res.value("message", "").empty());
    EXPECT_EQ(view(), current) << "a refused patch changes nothing";

    // Probes are checked against the token as well, even though they save nothing.
    const Json probe = client.request({{"t", "test_snmp_target"},
                                       {"target", v2c_target(0, "10.20.0.15", secret("keep"))},
                                       {"based_on", stale}});
    EXPECT_EQ(probe["t"], "error");
}

// Each row patches the view as it stands. An error or denial must leave the view exactly as
// before, and a denial must carry reason 3.
TEST_F(StandinConfig, AnswersFitThePatch) {
    using Change = std::function<void(Json&)>;
    struct Row {
        const char* what;
        Change change;
        const char* answer;
    };
    const Row rows[] = {
        {"nothing", [](Json&) {}, "ok"},
        {"SNMP without targets", [](Json& p) {
             p["source"] = 3;
             p["snmp_targets"] = Json::array();
         }, "ok_with_warning"},
        {"shutdown on without a UPS",
         [](Json& p) {
             p["shutdown"] = {{"enabled", true}, {"mains_device_id", nullptr}, {"max_on_battery_min", 5}, {"countdown_s", 60}};
         },
         "ok_with_warning"},
        {"edited from a target the view lacks",
         [](Json& p) { p["snmp_targets"] = Json::array({v2c_target(9, "x.example", secret("keep"))}); }, "error"},
        {"port 0",
         [](Json& p) {
             p["snmp_targets"] = Json::array({v2c_target(nullptr, "x.example", secret("clear"))});
             p["snmp_targets"][0]["port"] = 0;
         },
         "error"},
        {"source out of range", [](Json& p) { p["source"] = 9; }, "denied"},
        {"unknown secret patch",
         [](Json& p) { p["snmp_targets"] = Json::array({v2c_target(nullptr, "a.example", secret("forget"))}); }, "denied"},
        {"shutdown key left out", [](Json& p) { p.erase("shutdown"); }, "denied"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const Json before = view();
        Json patch = empty_patch(before["based_on"]);
        // The "nothing" row leaves every section null, which is accepted as a no-op.
        row.change(patch);
        const Json res = client.request(set_config(patch));
        EXPECT_EQ(res["t"], std::string(row.answer)) << res.dump();
        if (res["t"] == "denied") {
            EXPECT_EQ(res["reason"], 3);
        }
        if (res["t"] != "ok" && res["t"] != "ok_with_warning") {
            EXPECT_EQ(view(), before);
        }
    }
}

TEST_F(StandinConfig, ProbeAnswersByHost) {
    struct Row {
        const char* host;
        int outcome;
        Json vendor;
    };
    const Row rows[] = {
        {"10.20.0.15", 1, "Kestrel Systems"},
        {"10.20.0.40", 6, nullptr},
        {"10.20.0.99", 3, nullptr},
        {"printer.local", 4, nullptr},
        {"nosuch.example", 5, nullptr},
        {"192.0.2.1", 2, nullptr},  // not listed: the "*" entry
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        const Json res = client.request({{"t", "test_snmp_target"},
                                         {"target", v2c_target(nullptr, row.host, secret("set", "public"))},
                                         {"based_on", view()["based_on"]}});
        EXPECT_EQ(res["t"], "snmp_probe");
        EXPECT_EQ(res["outcome"], row.outcome);
        // A missing vendor key is compared as null.
        EXPECT_EQ(res.contains("vendor") ? res["vendor"] : Json(nullptr), row.vendor);
    }
    EXPECT_EQ(view()["snmp_targets"].size(), 3u) << "testing saves nothing";
}

}  // namespace
}  // namespace standin_test
