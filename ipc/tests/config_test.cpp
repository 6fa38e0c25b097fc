/*
 * Tests reading ConfigView and SnmpProbeResult from JSON with json::parse_as, including defaults,
 * unknown keys and the exact text of each refusal. It also checks the sentence user_message builds
 * for each probe outcome, and the field-by-field output of debug_text. error_of turns a result
 * into its error text, or "<read>" when the line was accepted, so a line that should fail shows up
 * plainly in the comparison. target_keys and v3_keys hold the required keys that the error cases
 * extend or repeat.
 */
#include "ipc/config.hpp"
#include "ipc/json_read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace json = vantorel_ipc::json;
namespace config = vantorel_ipc::config;
using config::ProbeOutcome;
using config::SnmpProbeResult;

namespace {

// "<read>" stands for a line that parsed, so any case that should have failed differs from its
// expected error.
template <class T>
std::string error_of(const std::string& line) {
    auto r = json::parse_as<T>(line);
    return r ? std::string("<read>") : r.error();
}

struct ErrorCase {
    std::string line;
    std::string error;
};

// The required keys of a target and of its v3 block. A case appends a key or repeats one of these
// to test a single fault.
const std::string target_keys = R"("host":"ups.lan","port":161,"version":1,"community_set":true)";
const std::string v3_keys = R"("user":"u","security_level":3,"auth_key_set":true,"priv_key_set":false)";

}  // namespace

// An absent shutdown, or an empty shutdown object, gives the defaults: disabled, no device and
// both counts 0.
TEST(ConfigViewRead, DefaultsAndOptionalFields) {
    auto bare = json::parse_as<config::ConfigView>(R"({"based_on":"r1","source":2,"snmp_targets":[]})");
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(*bare, (config::ConfigView{"r1", config::SourceChoice::Usb, {}, {}}));
    EXPECT_EQ(bare->shutdown, (config::ShutdownView{false, std::nullopt, 0, 0}));

    auto empty_shutdown =
        json::parse_as<config::ConfigView>(R"({"shutdown":{},"based_on":"r1","source":2,"snmp_targets":[]})");
    ASSERT_TRUE(empty_shutdown) << empty_shutdown.error();
    EXPECT_EQ(*empty_shutdown, *bare);

    // Unknown keys (t, future, x, y, z) are ignored at every level. An empty name stays "" rather
    // than becoming absent, port 0 is accepted and a null v3 reads as absent.
    auto full = json::parse_as<config::ConfigView>(
        R"({"based_on":"r2","source":3,"t":"config_view","future":null,"snmp_targets":[)"
        "{" + target_keys + R"(,"name":"","v3":null},)"
        R"({"host":"::1","port":0,"version":2,"name":null,"community_set":false,"x":[],"v3":{)" + v3_keys +
        R"(,"auth_proto":3,"priv_proto":null,"y":1}}],)"
        R"("shutdown":{"enabled":true,"mains_device_id":"u1","max_on_battery_min":4294967295,"countdown_s":60,"z":0}})");
    ASSERT_TRUE(full) << full.error();
    ASSERT_EQ(full->snmp_targets.size(), 2u);
    const auto& first = full->snmp_targets[0];
    EXPECT_EQ(first, (config::SnmpTargetView{"ups.lan", 161, config::SnmpVersionChoice::V2c, "", true, {}}));
    const auto& second = full->snmp_targets[1];
    EXPECT_EQ(second.port, 0);
    EXPECT_EQ(second.name, std::nullopt);
    ASSERT_TRUE(second.v3);
    // security_level 3 is AuthPriv and auth_proto 3 is Sha256; a null priv_proto reads as absent.
    EXPECT_EQ(*second.v3, (config::SnmpV3View{"u", config::SecurityLevel::AuthPriv, config::AuthProto::Sha256, true,
                                              std::nullopt, false}));
    // 4294967295, the largest u32, is read without loss.
    EXPECT_EQ(full->shutdown, (config::ShutdownView{true, "u1", 4294967295u, 60}));
}

// An enum out of range names the enum and the number. A wrong JSON kind names the expected type:
// u8 for source, u16 for port, u32 for the counts. shutdown may be left out but not set to null,
// and snmp_targets must be present and not null. A value is checked when its key is met and
// missing keys only at the end of the object, so {"auth_proto":0} reports the unknown AuthProto
// rather than the missing user.
TEST(ConfigViewRead, RefusesWithExactTexts) {
    const std::string head = R"("based_on":"r","snmp_targets":[])";
    const std::string view = R"("based_on":"r","source":2,"snmp_targets":)";
    const std::vector<ErrorCase> cases = {
        {"{" + head + R"(,"source":0})", "unknown SourceChoice: 0"},
        {"{" + head + R"(,"source":5})", "unknown SourceChoice: 5"},
        {"{" + head + R"(,"source":2.0})", "invalid type: floating point `2.0`, expected u8"},
        {"{" + head + R"(,"source":"2"})", R"(invalid type: string "2", expected u8)"},
        {"{" + head + R"(,"source":-2})", "invalid value: integer `-2`, expected u8"},
        {"{" + head + R"(,"source":2,"shutdown":null})", "invalid type: null, expected struct ShutdownView"},
        {"{" + head + R"(,"source":2,"shutdown":{"enabled":null}})", "invalid type: null, expected a boolean"},
        {"{" + head + R"(,"source":2,"shutdown":{"max_on_battery_min":null}})", "invalid type: null, expected u32"},
        {"{" + head + R"(,"source":2,"shutdown":{"countdown_s":4294967296}})",
         "invalid value: integer `4294967296`, expected u32"},
        {"{" + head + R"(,"source":2,"shutdown":{"countdown_s":1,"countdown_s":1}})", "duplicate field `countdown_s`"},
        {R"({"snmp_targets":[]})", "missing field `based_on`"},
        {R"({"based_on":"r","snmp_targets":[]})", "missing field `source`"},
        {R"({"based_on":"r","source":2})", "missing field `snmp_targets`"},
        {R"({"based_on":"r","source":2,"snmp_targets":null})", "invalid type: null, expected a sequence"},
        {R"({"based_on":"r","based_on":"r","source":2,"snmp_targets":[]})", "duplicate field `based_on`"},
        {"{" + view + "[{" + target_keys + R"(,"port":1}]})", "duplicate field `port`"},
        {"{" + view + R"([{"host":"h","port":65536,"version":1,"community_set":true}]})",
         "invalid value: integer `65536`, expected u16"},
        {"{" + view + R"([{"host":"h","port":1,"version":3,"community_set":true}]})",
         "unknown SnmpVersionChoice: 3"},
        {"{" + view + R"([{"host":"h","port":1,"version":1,"community_set":"yes"}]})",
         R"(invalid type: string "yes", expected a boolean)"},
        {"{" + view + R"([{"host":"h","port":1,"version":1}]})", "missing field `community_set`"},
        {"{" + view + "[{" + target_keys + R"(},{"port":1}]})", "missing field `host`"},
        {"{" + view + "[{" + target_keys + R"(,"v3":{"user":"u"}}]})", "missing field `security_level`"},
        {"{" + view + "[{" + target_keys + R"(,"v3":{)" + v3_keys + R"(,"security_level":1}}]})",
         "duplicate field `security_level`"},
        {"{" + view + "[{" + target_keys + R"(,"v3":{"user":"u","security_level":4}}]})",
         "unknown SecurityLevel: 4"},
        {"{" + view + "[{" + target_keys + R"(,"v3":{"auth_proto":0}}]})", "unknown AuthProto: 0"},
        {"{" + view + "[{" + target_keys + R"(,"v3":{"priv_proto":3}}]})", "unknown PrivProto: 3"},
    };
    // Texts must match exactly, so a change in wording or order of checks fails here.
    for (const auto& c : cases) {
        EXPECT_EQ(error_of<config::ConfigView>(c.line), c.error) << c.line;
    }
}

// Only outcome is required. vendor, model and sysname may be left out or null, and an empty string
// stays "". Outcomes 1 to 6 are valid, with 1 as Reachable and 6 as VersionUnsupported.
TEST(ProbeResultRead, OutcomeRequiredTextsOptional) {
    auto only = json::parse_as<SnmpProbeResult>(R"({"outcome":1})");
    ASSERT_TRUE(only) << only.error();
    EXPECT_EQ(*only, (SnmpProbeResult{ProbeOutcome::Reachable, {}, {}, {}}));

    auto full = json::parse_as<SnmpProbeResult>(R"({"sysname":"","model":null,"vendor":"V","outcome":6,"k":2})");
    ASSERT_TRUE(full) << full.error();
    // The fields go in the order outcome, vendor, model, sysname; the unknown key "k" is ignored.
    EXPECT_EQ(*full, (SnmpProbeResult{ProbeOutcome::VersionUnsupported, "V", {}, ""}));

    const std::vector<ErrorCase> cases = {
        {R"({"outcome":0})", "unknown ProbeOutcome: 0"},
        {R"({"outcome":7})", "unknown ProbeOutcome: 7"},
        {R"({"vendor":"V"})", "missing field `outcome`"},
        {R"({"outcome":1,"vendor":1})", "invalid type: integer `1`, expected a string"},
        {R"({"outcome":1,"outcome":1})", "duplicate field `outcome`"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of<SnmpProbeResult>(c.line), c.error) << c.line;
    }
}

TEST(ProbeResultMessage, SentencesExactly) {
    struct Case {
        SnmpProbeResult result;
        std::string host;
        std::uint16_t port;
        std::string sentence;
    };
    using O = ProbeOutcome;
    const std::string no_answer_tail =
        " does not answer. Check the address, the port and the firewall; a wrong community also leaves an SNMPv2c "
        "agent silent.";
    // A Reachable result joins vendor and model with a space and adds the sysname in parentheses,
    // even when it is empty. NoResponse and Unresolved use host and port exactly as given, spaces
    // and an unbracketed IPv6 address included. The other outcomes ignore the texts.
    const std::vector<Case> cases = {
        {{O::Reachable, {}, {}, {}}, "h", 1, "Answers: a device."},
        {{O::Reachable, "APC", {}, {}}, "h", 1, "Answers: APC."},
        {{O::Reachable, {}, "Smart 1500", {}}, "h", 1, "Answers: Smart 1500."},
        {{O::Reachable, "APC", "Smart 1500", "rack-ups"}, "h", 1, "Answers: APC Smart 1500 (rack-ups)."},
        {{O::Reachable, {}, "", {}}, "h", 1, "Answers: a device."},
        {{O::Reachable, "", "", {}}, "h", 1, "Answers:  ."},
        {{O::Reachable, {}, {}, ""}, "h", 1, "Answers: a device ()."},
        {{O::NoResponse, "V", "M", "S"}, "::1", 161, "::1:161" + no_answer_tail},
        {{O::NoResponse, {}, {}, {}}, " host ", 0, " host :0" + no_answer_tail},
        {{O::NoResponse, {}, {}, {}}, "h", 65535, "h:65535" + no_answer_tail},
        {{O::Unresolved, {}, {}, {}}, " nowhere.lan ", 161, "Host name cannot be resolved:  nowhere.lan ."},
        {{O::AuthRefused, "V", "M", "S"}, "h", 1, "The device answers but refuses the credentials."},
        {{O::NotAUps, "V", {}, {}}, "h", 1, "It answers, but exposes no UPS data."},
        {{O::VersionUnsupported, {}, {}, "S"}, "h", 1,
         "This agent does not query SNMPv3 yet: the target can be saved, but it will not be read."},
    };
    for (const auto& c : cases) {
        // debug_text of the result is printed on failure, so the case can be told apart.
        EXPECT_EQ(c.result.user_message(c.host, c.port), c.sentence) << config::debug_text(c.result);
    }
}

// Fields appear in declaration order, enums by name and absent optionals as none. Strings are
// quoted with backslashes doubled, so the one backslash in based_on prints as two. An unset
// shutdown prints its defaults.
TEST(ConfigDebugText, FieldsInOrderWithEnumNames) {
    config::ConfigView v{"r\\1",
                         config::SourceChoice::Snmp,
                         {{"h", 161, config::SnmpVersionChoice::V3, std::nullopt, false,
                           config::SnmpV3View{"u", config::SecurityLevel::AuthNoPriv, config::AuthProto::Md5, true,
                                              std::nullopt, false}}},
                         {}};
    EXPECT_EQ(config::debug_text(v),
              R"(ConfigView { based_on: "r\\1", source: Snmp, snmp_targets: [SnmpTargetView { host: "h", port: 161, )"
              R"(version: V3, name: none, community_set: false, v3: SnmpV3View { user: "u", )"
              R"(security_level: AuthNoPriv, auth_proto: Md5, auth_key_set: true, priv_proto: none, )"
              R"(priv_key_set: false } }], shutdown: ShutdownView { enabled: false, mains_device_id: none, )"
              R"(max_on_battery_min: 0, countdown_s: 0 } })");
    EXPECT_EQ(config::debug_text(SnmpProbeResult{ProbeOutcome::NotAUps, "V", {}, ""}),
              R"(SnmpProbeResult { outcome: NotAUps, vendor: "V", model: none, sysname: "" })");
}
