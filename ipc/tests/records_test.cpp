/*
 * Tests the JSON readers for device readings, device views, snapshots, service status and shutdown
 * notices, and the helpers built on those records: the health rule over status flags, the
 * display-name fall-back and the debug text. Accepted inputs are checked field by field. Refused
 * inputs are checked against their exact error text through tables of line and error pairs, each
 * run in one loop through `error_of`. `service_keys` and `notice_keys` hold every required key, so
 * a case can append one more key to test defaults, nulls, duplicates or bad types. A separate test
 * checks that a failed `payload::read` leaves its target as it was.
 */
#include "ipc/json_read.hpp"
#include "ipc/payload.hpp"
#include "ipc/shutdown.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace json = vantorel_ipc::json;
namespace payload = vantorel_ipc::payload;
namespace shutdown = vantorel_ipc::shutdown;
using payload::Health;

namespace {

// Gives the parse error text, or the marker "<read>" when parsing succeeds. A line that is wrongly
// accepted then fails its comparison with a visible marker instead of matching some error.
template <class T>
std::string error_of(const std::string& line) {
    auto r = json::parse_as<T>(line);
    return r ? std::string("<read>") : r.error();
}

// Builds a reading with only `ts`, `status_flags` and an optional `load_pct` set. Every other
// optional field keeps its default, which is what a line leaving out those keys must read as.
payload::DeviceState reading(std::int64_t ts, std::uint32_t flags, std::optional<double> load = std::nullopt) {
    payload::DeviceState s;
    s.ts = ts;
    s.status_flags = flags;
    s.load_pct = load;
    return s;
}

struct ErrorCase {
    std::string line;
    std::string error;
};

// Holds the seven keys a ServiceStatus read requires, with no braces and no trailing comma. Cases
// wrap it as "{" + service_keys + "}", or append ",\"key\":..." before the closing brace.
// Appending a key that is already here gives a duplicate-field error.
const std::string service_keys =
    R"("agent_version":"1.2.0","enrolled":true,"cloud_url":"https://c","cloud_reachable":false,)"
    R"("buffer_depth":3,"source":"usb","tick_interval_s":5)";

// Holds all six ShutdownNotice keys. Phase 1 and cause 2 read as Counting and TimeCap, as the
// expected notice in AllSixFieldsAndEnumerations shows.
const std::string notice_keys =
    R"("episode":9,"phase":1,"cause":2,"device_uid":"u1","deadline_ts":-5,"can_defer":true)";

}  // namespace

// Any of 0x008, 0x040, 0x080, 0x100 or 0x200 gives Alarm, and it beats the battery bits: 0x00A is
// Alarm. 0x002 or 0x004 gives OnBattery and beats 0x001: 0x005 is OnBattery. 0x001 alone gives
// Online. 0x010, 0x020 and bits from 0x400 up change nothing, so 0x431 is Online and 0x400 is
// Unknown.
TEST(HealthRule, FirstMatchWins) {
    const std::vector<std::pair<std::uint32_t, Health>> cases = {
        {0x000, Health::Unknown},   {0x001, Health::Online},    {0x002, Health::OnBattery},
        {0x003, Health::OnBattery}, {0x004, Health::OnBattery}, {0x005, Health::OnBattery},
        {0x008, Health::Alarm},     {0x040, Health::Alarm},     {0x041, Health::Alarm},
        {0x080, Health::Alarm},     {0x100, Health::Alarm},     {0x200, Health::Alarm},
        {0x3C9, Health::Alarm},     {0x00A, Health::Alarm},     {0x010, Health::Unknown},
        {0x020, Health::Unknown},   {0x400, Health::Unknown},   {0xFFFFFC00, Health::Unknown},
        {0x431, Health::Online},    {0xFFFFFFFF, Health::Alarm},
    };
    for (auto [flags, health] : cases) {
        // Streams the flags in hex, so a failure names the flag value that was tested.
        EXPECT_EQ(payload::health_from_status_flags(flags), health) << std::hex << flags;
    }
    EXPECT_EQ(json::debug_name(Health::Unreachable), "Unreachable");
    // Checks the declared order of Health, which code comparing health values relies on.
    EXPECT_LT(Health::Alarm, Health::Unreachable);
}

// Keys come in any order, and the unknown key "future" is skipped whatever it nests. Integers fill
// f64 fields (50, 230), and 1e1 reads as 10.0. `battery_runtime_s` takes the full u32 maximum, and
// `ts` may be negative.
TEST(DeviceStateRead, FullAndMinimalReadings) {
    auto full = json::parse_as<payload::DeviceState>(
        R"({"ts":-7,"status_flags":17,"load_pct":50,"battery_charge":99.5,"battery_runtime_s":4294967295,)"
        R"("battery_voltage":13.1,"input_voltage":230,"output_voltage":229.5,"input_frequency":50.0,)"
        R"("output_frequency":1e1,"temperature":-3.5,"future":[1,{"x":null}]})");
    ASSERT_TRUE(full) << full.error();
    // Positional order: ts, status_flags, load_pct, battery_charge, battery_runtime_s,
    // battery_voltage, input_voltage, output_voltage, input_frequency, output_frequency,
    // temperature.
    payload::DeviceState want{-7, 17, 50.0, 99.5, 4294967295u, 13.1, 230.0, 229.5, 50.0, 10.0, -3.5};
    EXPECT_EQ(*full, want);

    // An explicit null for an optional field reads the same as leaving the key out.
    auto minimal = json::parse_as<payload::DeviceState>(R"({"status_flags":1,"load_pct":null,"ts":0})");
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_EQ(*minimal, (reading(0, 1)));
}

// With both keys missing, `ts` is the one reported. A u32 refuses 3.0 even though it is whole, and
// refuses 2^32 and -1. An i64 refuses 2^63. Null in a required field is a type error, not a
// missing field. The top level must be an object.
TEST(DeviceStateRead, RefusesWithExactTexts) {
    const std::vector<ErrorCase> cases = {
        {R"({"status_flags":1})", "missing field `ts`"},
        {R"({})", "missing field `ts`"},
        {R"({"ts":1})", "missing field `status_flags`"},
        {R"({"ts":1,"status_flags":3.0})", "invalid type: floating point `3.0`, expected u32"},
        {R"({"ts":1,"status_flags":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"ts":1,"status_flags":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"ts":1,"ts":1,"status_flags":1})", "duplicate field `ts`"},
        {R"({"ts":9223372036854775808,"status_flags":1})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"ts":1,"status_flags":1,"load_pct":"50"})", R"(invalid type: string "50", expected f64)"},
        {R"({"ts":1,"status_flags":1,"battery_runtime_s":1.5})",
         "invalid type: floating point `1.5`, expected u32"},
        {R"({"ts":1,"status_flags":null})", "invalid type: null, expected u32"},
        {R"([1,2])", "invalid type: sequence, expected struct DeviceState"},
        {R"(null)", "invalid type: null, expected struct DeviceState"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of<payload::DeviceState>(c.line), c.error) << c.line;
    }
}

// `device_uid` and `source` are the only required keys. The braced order is device_uid, vendor,
// model, serial, source, capabilities, state.
TEST(DeviceViewRead, PresenceOfCapabilitiesAndState) {
    auto bare = json::parse_as<payload::DeviceView>(R"({"device_uid":"u1","source":2})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(*bare, (payload::DeviceView{"u1", {}, {}, {}, 2, {}, {}}));

    // An empty `serial` stays present as "", a null `vendor` becomes nullopt, and the unknown key
    // "t" is skipped. 255 is the largest `source` a u8 holds. Capability strings are kept as
    // given, in order.
    auto full = json::parse_as<payload::DeviceView>(
        R"({"state":{"ts":1,"status_flags":2},"capabilities":["beeper_mute","self_destruct"],"serial":"",)"
        R"("model":"M","vendor":null,"source":255,"device_uid":"u2","t":"ignored"})");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->device_uid, "u2");
    EXPECT_EQ(full->vendor, std::nullopt);
    EXPECT_EQ(full->model, "M");
    EXPECT_EQ(full->serial, "");
    EXPECT_EQ(full->capabilities, (std::vector<std::string>{"beeper_mute", "self_destruct"}));
    ASSERT_TRUE(full->state);
    EXPECT_EQ(full->state->status_flags, 2u);

    // A null `state` reads as absent, the same as leaving it out.
    auto no_state = json::parse_as<payload::DeviceView>(R"({"device_uid":"u","source":0,"state":null})");
    ASSERT_TRUE(no_state) << no_state.error();
    EXPECT_FALSE(no_state->state);

    // Null is refused for `capabilities`, though the key may be left out. 256 does not fit
    // `source` as a u8. An error inside a nested state gives only the field name, with no path to
    // it.
    const std::vector<ErrorCase> cases = {
        {R"({"device_uid":"u","source":1,"capabilities":null})", "invalid type: null, expected a sequence"},
        {R"({"device_uid":"u","source":1,"capabilities":["a",1]})", "invalid type: integer `1`, expected a string"},
        {R"({"device_uid":"u","source":256})", "invalid value: integer `256`, expected u8"},
        {R"({"source":1})", "missing field `device_uid`"},
        {R"({"device_uid":"u"})", "missing field `source`"},
        {R"({"device_uid":"u","source":1,"state":{"ts":1}})", "missing field `status_flags`"},
        {R"({"device_uid":"u","source":1,"vendor":5})", "invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of<payload::DeviceView>(c.line), c.error) << c.line;
    }
}

// Model first, then vendor, then uid. A present but empty string is chosen as it is, with no
// fall-back.
TEST(DeviceDisplayName, ModelThenVendorThenUid) {
    struct Case {
        std::optional<std::string> vendor;
        std::optional<std::string> model;
        std::string uid;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"Kestrel", "KS Rack 3000", "usb:1", "KS Rack 3000"},
        {std::nullopt, "KS Rack 3000", "usb:1", "KS Rack 3000"},
        {"Kestrel", std::nullopt, "usb:1", "Kestrel"},
        {std::nullopt, std::nullopt, "usb:1", "usb:1"},
        {"Kestrel", "", "usb:1", ""},  // present, though empty: no fall-back
        {"", std::nullopt, "usb:1", ""},
        {std::nullopt, std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        // Only vendor, model and uid vary; source is 0 and the other fields are empty.
        const payload::DeviceView d{c.uid, c.vendor, c.model, {}, 0, {}, {}};
        // Prints the whole view on failure, so the failing case can be told apart.
        EXPECT_EQ(payload::display_name(d), c.name) << payload::debug_text(d);
    }
}

// Devices keep their order. A bad element's error is passed up as it is, with no index added.
TEST(SnapshotRead, DevicesRequiredAndReadInOrder) {
    auto two = json::parse_as<payload::SnapshotPayload>(
        R"({"devices":[{"device_uid":"a","source":1},{"device_uid":"b","source":2}]})");
    ASSERT_TRUE(two) << two.error();
    ASSERT_EQ(two->devices.size(), 2u);
    EXPECT_EQ(two->devices[1].device_uid, "b");

    const std::vector<ErrorCase> cases = {
        {R"({})", "missing field `devices`"},
        {R"({"devices":null})", "invalid type: null, expected a sequence"},
        {R"({"devices":[{"device_uid":"a","source":1},{"device_uid":"b"}]})", "missing field `source`"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of<payload::SnapshotPayload>(c.line), c.error) << c.line;
    }
}

// With only the required keys, branding takes the default Brand and each optional field is
// nullopt.
TEST(ServiceStatusRead, DefaultsForBrandingShutdownAndSourceUnavailable) {
    auto bare = json::parse_as<payload::ServiceStatus>("{" + service_keys + "}");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->agent_version, "1.2.0");
    EXPECT_TRUE(bare->enrolled);
    EXPECT_EQ(bare->buffer_depth, 3u);
    EXPECT_EQ(bare->tick_interval_s, 5u);
    EXPECT_EQ(bare->branding, vantorel_ipc::branding::Brand{});
    EXPECT_EQ(bare->shutdown, std::nullopt);
    EXPECT_EQ(bare->source_unavailable, std::nullopt);
    EXPECT_EQ(bare->agent_id, std::nullopt);
    EXPECT_EQ(bare->last_ship_ts, std::nullopt);

    auto nulls = json::parse_as<payload::ServiceStatus>(
        "{" + service_keys + R"(,"shutdown":null,"source_unavailable":null,"agent_id":null,"last_ship_ts":null})");
    ASSERT_TRUE(nulls) << nulls.error();
    // Null for each optional field reads the same as leaving it out.
    EXPECT_EQ(*nulls, *bare);

    // Unknown keys are skipped, both at the top level and inside `shutdown`. `last_ship_ts` may be
    // negative.
    auto full = json::parse_as<payload::ServiceStatus>(
        "{" + service_keys +
        R"(,"agent_id":"A","last_ship_ts":-1,"source_unavailable":"gone","branding":{"product_name":"P"},)"
        R"("shutdown":{"enabled":true,"mains_device_id":"u1","extra":0},"extra":{}})");
    ASSERT_TRUE(full) << full.error();
    EXPECT_EQ(full->agent_id, "A");
    EXPECT_EQ(full->last_ship_ts, -1);
    EXPECT_EQ(full->source_unavailable, "gone");
    EXPECT_EQ(full->branding.product_name, "P");
    EXPECT_EQ(full->shutdown, (payload::ShutdownStatus{true, "u1"}));
}

// Null is refused for `branding`, though leaving it out gives the default. On the repeated
// `buffer_depth` the duplicate is reported before the bad value -1 is checked. Alone, -1 is
// reported before the missing required keys, so value errors come before missing-field errors.
// `shutdown` must be an object that has `enabled`.
TEST(ServiceStatusRead, RefusesWithExactTexts) {
    const std::vector<ErrorCase> cases = {
        {"{" + service_keys + R"(,"branding":null})", "invalid type: null, expected struct Brand"},
        {"{" + service_keys + R"(,"branding":{"accent_color":1}})", "invalid type: integer `1`, expected a string"},
        {"{" + service_keys + R"(,"branding":{"product_name":"a","product_name":"b"}})",
         "duplicate field `product_name`"},
        {"{" + service_keys + R"(,"buffer_depth":-1})", "duplicate field `buffer_depth`"},
        {R"({"buffer_depth":-1})", "invalid value: integer `-1`, expected u64"},
        {"{" + service_keys + R"(,"shutdown":{}})", "missing field `enabled`"},
        {"{" + service_keys + R"(,"shutdown":{"enabled":null}})", "invalid type: null, expected a boolean"},
        {"{" + service_keys + R"(,"shutdown":true})", "invalid type: boolean `true`, expected struct ShutdownStatus"},
        {R"({"enrolled":true})", "missing field `agent_version`"},
        {R"({"agent_version":"1","enrolled":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"agent_version":"1","enrolled":false,"cloud_url":"u","cloud_reachable":true,"buffer_depth":0,)"
         R"("source":"s"})",
         "missing field `tick_interval_s`"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of<payload::ServiceStatus>(c.line), c.error) << c.line;
    }
}

// The braced order is episode, phase, cause, device_uid, deadline_ts, can_defer.
TEST(ShutdownNoticeRead, AllSixFieldsAndEnumerations) {
    auto n = json::parse_as<shutdown::ShutdownNotice>("{" + notice_keys + "}");
    ASSERT_TRUE(n) << n.error();
    EXPECT_EQ(*n, (shutdown::ShutdownNotice{9, shutdown::ShutdownPhase::Counting, shutdown::ShutdownCause::TimeCap,
                                            "u1", -5, true}));
    // Every phase from 1 to 5 reads and converts back to the same number.
    for (std::uint8_t phase = 1; phase <= 5; ++phase) {
        auto p = json::parse_as<shutdown::ShutdownNotice>(
            R"({"episode":1,"cause":1,"device_uid":"u","deadline_ts":0,"can_defer":false,"phase":)" +
            std::to_string(phase) + "}");
        ASSERT_TRUE(p) << p.error();
        EXPECT_EQ(static_cast<int>(p->phase), phase);
    }

    // Every key but `phase`, so each case below can add its own phase.
    const std::string rest = R"("episode":1,"cause":1,"device_uid":"u","deadline_ts":0,"can_defer":false)";
    // 0, 6 and 255 fit in a u8 but are no phase, so they get their own message. 256 fails the u8
    // read first. Strings and floats are refused even when they spell a valid number. Causes 0 and
    // 3 are refused, while 1 and 2 read in the cases above.
    const std::vector<ErrorCase> cases = {
        {"{" + rest + R"(,"phase":0})", "unknown ShutdownPhase: 0"},
        {"{" + rest + R"(,"phase":6})", "unknown ShutdownPhase: 6"},
        {"{" + rest + R"(,"phase":255})", "unknown ShutdownPhase: 255"},
        {"{" + rest + R"(,"phase":256})", "invalid value: integer `256`, expected u8"},
        {"{" + rest + R"(,"phase":"1"})", R"(invalid type: string "1", expected u8)"},
        {"{" + rest + R"(,"phase":1.0})", "invalid type: floating point `1.0`, expected u8"},
        {R"({"episode":1,"phase":1,"device_uid":"u","deadline_ts":0,"can_defer":false,"cause":3})",
         "unknown ShutdownCause: 3"},
        {R"({"episode":1,"phase":1,"device_uid":"u","deadline_ts":0,"can_defer":false,"cause":0})",
         "unknown ShutdownCause: 0"},
        {"{" + rest + "}", "missing field `phase`"},
        {R"({"phase":1})", "missing field `episode`"},
        {"{" + notice_keys + R"(,"episode":9})", "duplicate field `episode`"},
        {R"({"episode":-1})", "invalid value: integer `-1`, expected u64"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of<shutdown::ShutdownNotice>(c.line), c.error) << c.line;
    }
}

// `agent_version` and `buffer_depth` read fine before `enrolled` fails. Neither is written back to
// `held`, so a failed read changes nothing.
TEST(RecordRead, FailedReadingLeavesTheTargetUntouched) {
    payload::ServiceStatus held;
    held.agent_version = "old";
    held.buffer_depth = 42;
    json::Reader in(R"({"agent_version":"new","buffer_depth":1,"enrolled":"no"})");
    EXPECT_FALSE(payload::read(in, held));
    EXPECT_EQ(held.agent_version, "old");
    EXPECT_EQ(held.buffer_depth, 42u);
}

// Fields are printed in declared order, and absent values print as none. Strings are quoted with
// `"` and newline escaped. A float prints with a fraction (50.0), and a nested record prints
// inline.
TEST(RecordDebugText, FieldsInOrderWithNoneAndNames) {
    payload::DeviceView d{"u\"1", "V", {}, {}, 3, {"a", "b\n"}, reading(5, 17, 50.0)};
    EXPECT_EQ(payload::debug_text(d),
              R"(DeviceView { device_uid: "u\"1", vendor: "V", model: none, serial: none, source: 3, )"
              R"(capabilities: ["a", "b\n"], state: DeviceState { ts: 5, status_flags: 17, load_pct: 50.0, )"
              R"(battery_charge: none, battery_runtime_s: none, battery_voltage: none, input_voltage: none, )"
              R"(output_voltage: none, input_frequency: none, output_frequency: none, temperature: none } })");

    // Enumerations print by name.
    shutdown::ShutdownNotice n{9, shutdown::ShutdownPhase::Expired, shutdown::ShutdownCause::LowBattery, "u", -1,
                               false};
    EXPECT_EQ(shutdown::debug_text(n), R"(ShutdownNotice { episode: 9, phase: Expired, cause: LowBattery, )"
                                       R"(device_uid: "u", deadline_ts: -1, can_defer: false })");

    payload::ServiceStatus s;
    s.agent_version = "1";
    s.branding.product_name = "\\\x01\xc2\x85";
    s.shutdown = payload::ShutdownStatus{true, {}};
    EXPECT_EQ(payload::debug_text(s),
              R"(ServiceStatus { agent_version: "1", agent_id: none, enrolled: false, cloud_url: "", )"
              R"(cloud_reachable: false, last_ship_ts: none, buffer_depth: 0, source: "", source_unavailable: none, )"
              R"(tick_interval_s: 0, branding: Brand { product_name: "\\\u{1}\u{85}", accent_color: none }, )"
              R"(shutdown: ShutdownStatus { enabled: true, mains_device_id: none } })");
    // An empty device list prints as [].
    EXPECT_EQ(payload::debug_text(payload::SnapshotPayload{}), "SnapshotPayload { devices: [] }");
}
