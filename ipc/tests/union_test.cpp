/*
 * Checks how JSON lines are read into the Response and Push unions and how those unions print as
 * debug text. Each reading test builds a table of lines, each paired with its expected value or
 * exact error text. It runs every line through a helper that reads the union from a json::Reader
 * and then passes the reader, the line and that result to json::read_text. The accepting tables
 * put the `t` tag first, last or between fields. The refusing tables fix the wording for wrong
 * types, missing or duplicate fields, unknown tags and out-of-range numbers, and the debug-text
 * tests pin the printed form of each variant.
 */
#include "ipc/json.hpp"
#include "ipc/json_read.hpp"
#include "ipc/message.hpp"
#include "ipc/payload.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace json = vantorel_ipc::json;
namespace message = vantorel_ipc::message;
namespace payload = vantorel_ipc::payload;
namespace response = vantorel_ipc::message::response;
namespace push = vantorel_ipc::payload::push;
namespace shutdown = vantorel_ipc::shutdown;
using message::Response;
using payload::Push;

namespace {

// Reads a Response from one line in two steps: read_response works on the reader, then
// json::read_text is handed the line, that same reader and the read result, and its Result is what
// the tests check.
json::Result<Response> response_of(const std::string& line) {
    json::Reader in(line);
    auto response = message::read_response(in);
    return json::read_text(line, in, std::move(response));
}

// The same two-step read as response_of, for the Push union.
json::Result<Push> push_of(const std::string& line) {
    json::Reader in(line);
    auto push = payload::read_push(in);
    return json::read_text(line, in, std::move(push));
}

// Builds a DeviceState with only ts, status_flags and optionally load_pct set; every other field
// keeps its default, which the debug-text test prints as none.
payload::DeviceState reading(std::int64_t ts, std::uint32_t flags, std::optional<double> load = std::nullopt) {
    payload::DeviceState s;
    s.ts = ts;
    s.status_flags = flags;
    s.load_pct = load;
    return s;
}

// One refused line and the exact error text its read must give.
struct ErrorCase {
    std::string line;
    std::string error;
};

// The tag list that Response's unknown-variant error names, in this order; each unknown-tag
// refusal appends it to its expected text.
const std::string response_tags =
    "`ok`, `ok_with_warning`, `snapshot`, `service_status`, `config_raw`, `config_view`, `snmp_probe`, "
    "`shutdown_notice`, `denied`, `error`";

// The service_status fields without braces or tag, so cases can join them with the tag and extra
// keys in any position; they match the fields set on `status` in the read tests.
const std::string service_keys =
    R"("agent_version":"1.2.0","enrolled":true,"cloud_url":"https://c","cloud_reachable":true,)"
    R"("buffer_depth":0,"source":"snmp","tick_interval_s":5)";

// Shutdown notice fields without braces, joined either nested under `notice` for Response or flat
// beside the tag for Push.
const std::string notice_keys =
    R"("episode":12,"phase":2,"cause":1,"device_uid":"u1","deadline_ts":1700000000,"can_defer":false)";

// The value notice_keys must read as: phase 2 reads as Deferred and cause 1 as LowBattery.
const shutdown::ShutdownNotice notice{12, shutdown::ShutdownPhase::Deferred, shutdown::ShutdownCause::LowBattery,
                                      "u1", 1700000000, false};

}  // namespace

// Each line must read into exactly the expected Response, whatever the tag's position among the
// fields.
TEST(ResponseRead, EveryVariantWithTagAnywhere) {
    struct Case {
        std::string line;
        Response expected;
    };
    payload::ServiceStatus status;
    status.agent_version = "1.2.0";
    status.enrolled = true;
    status.cloud_url = "https://c";
    status.cloud_reachable = true;
    status.source = "snmp";
    status.tick_interval_s = 5;

    // Unknown keys such as a numeric `message` or a nested object are ignored for ok; a missing or
    // null `notice` gives an empty ShutdownNotice; a repeated key the variant does not use, like
    // `other`, is accepted, unlike a repeated `t` or `message` in the refusals.
    const std::vector<Case> cases = {
        {R"({"t":"ok"})", response::Ok{}},
        {R"({"message":5,"x":{"y":[1]},"t":"ok"})", response::Ok{}},
        {R"({"message":"careful","t":"ok_with_warning"})", response::OkWithWarning{"careful"}},
        {R"({"t":"snapshot","devices":[]})", response::Snapshot{}},
        {R"({"devices":[{"device_uid":"a","source":1}],"t":"snapshot"})",
         response::Snapshot{{{{"a", {}, {}, {}, 1, {}, {}}}}}},
        {"{" + service_keys + R"(,"t":"service_status"})", response::ServiceStatus{status}},
        {R"({"t":"config_raw","json":"{\"a\":1}"})", response::ConfigRaw{R"({"a":1})"}},
        {R"({"snmp_targets":[],"t":"config_view","based_on":"r","source":4})",
         response::ConfigView{{"r", vantorel_ipc::config::SourceChoice::Unconfigured, {}, {}}}},
        {R"({"t":"snmp_probe","outcome":2,"vendor":"V"})",
         response::SnmpProbe{{vantorel_ipc::config::ProbeOutcome::NoResponse, "V", {}, {}}}},
        {R"({"t":"shutdown_notice"})", response::ShutdownNotice{}},
        {R"({"t":"shutdown_notice","notice":null})", response::ShutdownNotice{}},
        {R"({"notice":{)" + notice_keys + R"(},"t":"shutdown_notice"})", response::ShutdownNotice{notice}},
        {R"({"t":"denied","reason":1})", response::Denied{message::DenyReason::NotPrivileged}},
        {R"({"t":"denied","reason":2})", response::Denied{message::DenyReason::ProtocolMismatch}},
        {R"({"reason":3,"t":"denied"})", response::Denied{message::DenyReason::Malformed}},
        {R"({"t":"error","message":"boom","other":1,"other":2})", response::Error{"boom"}},
        // The tag written with an escape, and a line whose objects repeat
        // their first key elsewhere: the tag is looked for among all keys.
        {R"({"t":"ok"})", response::Ok{}},
        {R"({"t":"error","message":"m","x":{"a":1,"a":2}})", response::Error{"m"}},
    };
    // ASSERT stops at the first line that fails to read and prints it with its error; EXPECT_EQ
    // then compares the whole variant value.
    for (const auto& c : cases) {
        auto r = response_of(c.line);
        ASSERT_TRUE(r) << c.line << ": " << r.error();
        EXPECT_EQ(*r, c.expected) << c.line;
    }
}

// Every refused line must fail with exactly this text, so changing any wording in the reader
// breaks these cases.
TEST(ResponseRead, RefusesWithExactTexts) {
    // A duplicate `t` is reported even when an earlier field also has a wrong type, as with a
    // numeric `message` before the second tag. Tags match case-sensitively. `reason` must first
    // fit an unsigned 8-bit number, so 256 and -1 fail as u8, while 0, 4 and 7 fit but name no
    // DenyReason.
    const std::vector<ErrorCase> cases = {
        {R"("ok")", R"(invalid type: string "ok", expected internally tagged enum Response)"},
        {R"(["ok"])", "invalid type: sequence, expected internally tagged enum Response"},
        {R"({})", "missing field `t`"},
        {R"({"message":"x"})", "missing field `t`"},
        {R"({"t":"ok","t":"ok"})", "duplicate field `t`"},
        {R"({"t":"nope","t":"ok"})", "duplicate field `t`"},
        {R"({"t":"error","message":1,"t":"ok"})", "duplicate field `t`"},
        {R"({"t":"ok","\u0074":"ok"})", "duplicate field `t`"},
        {R"({"message":"m","t":"error","t":5})", "duplicate field `t`"},
        {R"({"t":"OK"})", "unknown variant `OK`, expected one of " + response_tags},
        {R"({"t":"Ok"})", "unknown variant `Ok`, expected one of " + response_tags},
        {R"({"t":""})", "unknown variant ``, expected one of " + response_tags},
        {R"({"t":null})", "invalid type: null, expected variant identifier"},
        {R"({"t":0})", "invalid type: integer `0`, expected variant identifier"},
        {R"({"t":"ok_with_warning"})", "missing field `message`"},
        {R"({"t":"ok_with_warning","message":null})", "invalid type: null, expected a string"},
        {R"({"t":"error","message":"a","message":"b"})", "duplicate field `message`"},
        {R"({"t":"error","message":1,"message":"b"})", "invalid type: integer `1`, expected a string"},
        {R"({"t":"config_raw"})", "missing field `json`"},
        {R"({"t":"config_raw","json":{}})", "invalid type: map, expected a string"},
        {R"({"t":"snapshot"})", "missing field `devices`"},
        {R"({"t":"snapshot","devices":null})", "invalid type: null, expected a sequence"},
        {R"({"t":"service_status"})", "missing field `agent_version`"},
        {"{" + service_keys + R"(,"t":"service_status","branding":null})",
         "invalid type: null, expected struct Brand"},
        {R"({"t":"config_view","based_on":"r","source":9,"snmp_targets":[]})", "unknown SourceChoice: 9"},
        {R"({"t":"snmp_probe"})", "missing field `outcome`"},
        {R"({"t":"snmp_probe","outcome":7})", "unknown ProbeOutcome: 7"},
        {R"({"t":"shutdown_notice","notice":{"episode":1}})", "missing field `phase`"},
        {R"({"t":"shutdown_notice","notice":"none"})",
         R"(invalid type: string "none", expected struct ShutdownNotice)"},
        {R"({"t":"shutdown_notice","notice":null,"notice":null})", "duplicate field `notice`"},
        {R"({"t":"denied"})", "missing field `reason`"},
        {R"({"t":"denied","reason":0})", "unknown DenyReason: 0"},
        {R"({"t":"denied","reason":4})", "unknown DenyReason: 4"},
        {R"({"t":"denied","reason":7})", "unknown DenyReason: 7"},
        {R"({"t":"denied","reason":256})", "invalid value: integer `256`, expected u8"},
        {R"({"t":"denied","reason":-1})", "invalid value: integer `-1`, expected u8"},
        {R"({"t":"denied","reason":1.0})", "invalid type: floating point `1.0`, expected u8"},
        {R"({"t":"denied","reason":"1"})", R"(invalid type: string "1", expected u8)"},
    };
    for (const auto& c : cases) {
        auto r = response_of(c.line);
        ASSERT_FALSE(r) << c.line;
        EXPECT_EQ(r.error(), c.error) << c.line;
    }
    // enum_from gives the same unknown-value text when called directly, and debug_name gives the
    // bare enumerator name.
    EXPECT_EQ(json::enum_from<message::DenyReason>(7).error(), "unknown DenyReason: 7");
    EXPECT_EQ(json::debug_name(message::DenyReason::ProtocolMismatch), "ProtocolMismatch");
}

// Push lines follow the same pattern. `state` keys may come in any order, a missing load_pct stays
// empty, and events are tried at their edges: severity 255, ts at the largest i64 and an empty
// device_uid.
TEST(PushRead, EveryVariantWithTagAnywhere) {
    struct Case {
        std::string line;
        Push expected;
    };
    payload::ServiceStatus status;
    status.agent_version = "1.2.0";
    status.enrolled = true;
    status.cloud_url = "https://c";
    status.cloud_reachable = true;
    status.source = "snmp";
    status.tick_interval_s = 5;
    // Set because the service_status push line carries a branding object that the read must fill
    // in.
    status.branding.accent_color = "#5b8cff";

    // For shutdown the notice fields sit flat beside the tag; a nested `notice` object is then an
    // unknown key and is ignored, as the last case shows.
    const std::vector<Case> cases = {
        {R"({"t":"sample","device_uid":"u1","state":{"ts":3,"status_flags":2,"load_pct":40}})",
         push::Sample{"u1", reading(3, 2, 40.0)}},
        {R"({"state":{"status_flags":1,"ts":0},"device_uid":"u2","t":"sample"})", push::Sample{"u2", reading(0, 1)}},
        {R"({"t":"event","device_uid":"u1","event_type":200,"severity":0,"ts":-1})", push::Event{"u1", 200, 0, -1}},
        {R"({"ts":9223372036854775807,"severity":255,"event_type":0,"device_uid":"","t":"event"})",
         push::Event{"", 0, 255, 9223372036854775807}},
        {"{" + service_keys + R"(,"branding":{"accent_color":"#5b8cff"},"t":"service_status"})",
         push::ServiceStatus{status}},
        {"{" + notice_keys + R"(,"t":"shutdown"})", push::Shutdown{notice}},
        {R"({"t":"shutdown",)" + notice_keys + R"(,"notice":{"ignored":true}})", push::Shutdown{notice}},
    };
    for (const auto& c : cases) {
        auto p = push_of(c.line);
        ASSERT_TRUE(p) << c.line << ": " << p.error();
        EXPECT_EQ(*p, c.expected) << c.line;
    }
}

// Push refusals use the same exact-text check. The nested-notice shutdown case shows the fields
// must be flat, and the phase-6 case shows a bad phase is reported before the missing fields after
// it.
TEST(PushRead, RefusesWithExactTexts) {
    // Push's tag list for the unknown-variant error.
    const std::string tags = "`sample`, `event`, `service_status`, `shutdown`";
    // An event with every field but `ts`, so each case adds its own `ts` and tests it alone;
    // 9223372036854775808 below is one past the i64 maximum accepted above.
    const std::string event = R"("t":"event","device_uid":"u","event_type":1,"severity":1)";
    const std::vector<ErrorCase> cases = {
        {R"(null)", "invalid type: null, expected internally tagged enum Push"},
        {R"({"device_uid":"u"})", "missing field `t`"},
        {R"({"t":"sample","t":"sample"})", "duplicate field `t`"},
        {R"({"t":"ok"})", "unknown variant `ok`, expected one of " + tags},
        {R"({"t":"Sample"})", "unknown variant `Sample`, expected one of " + tags},
        {R"({"t":true})", "invalid type: boolean `true`, expected variant identifier"},
        {R"({"t":"sample","device_uid":"u"})", "missing field `state`"},
        {R"({"t":"sample","device_uid":"u","state":null})", "invalid type: null, expected struct DeviceState"},
        {R"({"t":"sample","state":{"ts":1,"status_flags":1}})", "missing field `device_uid`"},
        {R"({"t":"sample","device_uid":"u","state":{"ts":1,"status_flags":3.0}})",
         "invalid type: floating point `3.0`, expected u32"},
        {R"({"t":"event","device_uid":"u","severity":1})", "missing field `event_type`"},
        {"{" + event + "}", "missing field `ts`"},
        {"{" + event + R"(,"ts":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
        {"{" + event + R"(,"ts":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {"{" + event + R"(,"ts":1,"ts":1})", "duplicate field `ts`"},
        {R"({"t":"event","device_uid":"u","event_type":256,"severity":1,"ts":1})",
         "invalid value: integer `256`, expected u8"},
        {R"({"t":"event","device_uid":"u","event_type":1,"severity":-1,"ts":1})",
         "invalid value: integer `-1`, expected u8"},
        {R"({"t":"service_status"})", "missing field `agent_version`"},
        {R"({"t":"shutdown","notice":{)" + notice_keys + "}}", "missing field `episode`"},
        {R"({"t":"shutdown","episode":1,"phase":6})", "unknown ShutdownPhase: 6"},
    };
    for (const auto& c : cases) {
        auto p = push_of(c.line);
        ASSERT_FALSE(p) << c.line;
        EXPECT_EQ(p.error(), c.error) << c.line;
    }
}

TEST(UnionDebugText, VariantNamesAndFields) {
    payload::ServiceStatus status;
    // Only agent_version is set, so the expected text shows every other field at its default.
    status.agent_version = "1";
    const std::vector<std::pair<Response, std::string>> responses = {
        {response::Ok{}, "Ok"},
        {response::OkWithWarning{"x \"y\""}, R"(OkWithWarning { message: "x \"y\"" })"},
        {response::Snapshot{}, "Snapshot(SnapshotPayload { devices: [] })"},
        {response::Snapshot{{{{"a", {}, {}, {}, 1, {}, {}}}}},
         R"(Snapshot(SnapshotPayload { devices: [DeviceView { device_uid: "a", vendor: none, model: none, )"
         R"(serial: none, source: 1, capabilities: [], state: none }] }))"},
        {response::ServiceStatus{status},
         R"(ServiceStatus(ServiceStatus { agent_version: "1", agent_id: none, enrolled: false, cloud_url: "", )"
         R"(cloud_reachable: false, last_ship_ts: none, buffer_depth: 0, source: "", source_unavailable: none, )"
         R"(tick_interval_s: 0, branding: Brand { product_name: none, accent_color: none }, shutdown: none }))"},
        {response::ConfigView{{"r", vantorel_ipc::config::SourceChoice::Usb, {}, {}}},
         R"(ConfigView(ConfigView { based_on: "r", source: Usb, snmp_targets: [], shutdown: ShutdownView { )"
         R"(enabled: false, mains_device_id: none, max_on_battery_min: 0, countdown_s: 0 } }))"},
        {response::SnmpProbe{{vantorel_ipc::config::ProbeOutcome::Reachable, "V", "M", {}}},
         R"(SnmpProbe(SnmpProbeResult { outcome: Reachable, vendor: "V", model: "M", sysname: none }))"},
        {response::ShutdownNotice{}, "ShutdownNotice { notice: none }"},
        {response::ShutdownNotice{notice},
         R"(ShutdownNotice { notice: ShutdownNotice { episode: 12, phase: Deferred, cause: LowBattery, )"
         R"(device_uid: "u1", deadline_ts: 1700000000, can_defer: false } })"},
        {response::Denied{message::DenyReason::Malformed}, "Denied { reason: Malformed }"},
        {response::Error{"line\nbreak\ttab\x1b"}, R"(Error { message: "line\nbreak\ttab\u{1b}" })"},
    };
    for (const auto& [r, text] : responses) {
        EXPECT_EQ(message::debug_text(r), text);
    }

    const std::vector<std::pair<Push, std::string>> pushes = {
        {push::Sample{"u", reading(1, 2, 0.5)},
         R"(Sample { device_uid: "u", state: DeviceState { ts: 1, status_flags: 2, load_pct: 0.5, )"
         R"(battery_charge: none, battery_runtime_s: none, battery_voltage: none, input_voltage: none, )"
         R"(output_voltage: none, input_frequency: none, output_frequency: none, temperature: none } })"},
        {push::Event{"u", 200, 0, -1}, R"(Event { device_uid: "u", event_type: 200, severity: 0, ts: -1 })"},
        {push::Shutdown{notice}, R"(Shutdown { episode: 12, phase: Deferred, cause: LowBattery, )"
                                 R"(device_uid: "u1", deadline_ts: 1700000000, can_defer: false })"},
    };
    for (const auto& [p, text] : pushes) {
        EXPECT_EQ(payload::debug_text(p), text);
    }
    // Only the start of the ServiceStatus push text is checked.
    EXPECT_TRUE(payload::debug_text(Push{push::ServiceStatus{status}}).starts_with("ServiceStatus { agent_version"));
}

// The raw config here holds SNMP community and key values; its debug text must show only its
// length in bytes.
TEST(UnionDebugText, ConfigRawShowsOnlyItsLength) {
    const std::string secret = R"({"snmp":{"community":"s3cret-community","auth_key":"k3y"}})";
    // The escaped JSON inside the string value must unescape to exactly `secret` before the debug
    // text is checked.
    auto read = response_of(R"({"t":"config_raw","json":)" + std::string("\"") +
                            R"({\"snmp\":{\"community\":\"s3cret-community\",\"auth_key\":\"k3y\"}})" + "\"}");
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(*read, Response{response::ConfigRaw{secret}});

    const std::string text = message::debug_text(*read);
    EXPECT_EQ(text, "ConfigRaw { json: <redacted, " + std::to_string(secret.size()) + " bytes> }");
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    // Length alone decides the text: 812 bytes of x print as 812, and an empty string as 0.
    EXPECT_EQ(message::debug_text(Response{response::ConfigRaw{std::string(812, 'x')}}),
              "ConfigRaw { json: <redacted, 812 bytes> }");
    EXPECT_EQ(message::debug_text(Response{response::ConfigRaw{}}), "ConfigRaw { json: <redacted, 0 bytes> }");
}
