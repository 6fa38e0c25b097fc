/*
 * Tests the settings form layer: draft_from turns a ConfigView into a Draft of editable text
 * fields and credential edits, the parsers and field_error and shutdown_field_error judge it, and
 * patch_from compares it with the same view to build a patch only when something changed and
 * nothing is invalid. Target ids let the window add and remove rows without those ids reaching the
 * patch or the probe. The remaining tests cover save_enabled, probe_from and the read-only
 * sections built from service status, the configured source and the device list.
 */
#include "ipc/form.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace config = vantorel_ipc::config;
namespace form = vantorel_ipc::form;
namespace payload = vantorel_ipc::payload;
using config::AuthProto;
using config::PrivProto;
using config::SecurityLevel;
using config::SnmpVersionChoice;
using config::SourceChoice;
using form::ShutdownFieldError;
using form::TargetFieldError;

namespace {

config::SnmpTargetView v2c_target(std::string host, std::uint16_t port, std::optional<std::string> name) {
    config::SnmpTargetView t;
    t.host = std::move(host);
    t.port = port;
    t.version = SnmpVersionChoice::V2c;
    t.name = std::move(name);
    // community_set marks a stored community without its text; the draft then shows KeepCredential
    // for it.
    t.community_set = true;
    return t;
}

config::SnmpTargetView v3_target(std::string host) {
    // Built on the V2c helper and then switched, so it gets port 1161, name rack and an AuthPriv
    // block with both keys marked as stored.
    config::SnmpTargetView t = v2c_target(std::move(host), 1161, "rack");
    t.version = SnmpVersionChoice::V3;
    config::SnmpV3View v3;
    v3.user = "monitor";
    v3.security_level = SecurityLevel::AuthPriv;
    v3.auth_proto = AuthProto::Sha256;
    v3.auth_key_set = true;
    v3.priv_proto = PrivProto::Aes;
    v3.priv_key_set = true;
    t.v3 = v3;
    return t;
}

// Two targets, automatic shutdown configured.
config::ConfigView view() {
    config::ConfigView v;
    // rev-7 is the revision every patch from this view must carry as based_on; target 0 has no
    // name, target 1 is the SNMPv3 one.
    v.based_on = "rev-7";
    v.source = SourceChoice::Snmp;
    v.snmp_targets = {v2c_target("10.0.0.5", 161, std::nullopt), v3_target("ups.lan")};
    v.shutdown.enabled = true;
    v.shutdown.mains_device_id = "ups-1";
    v.shutdown.max_on_battery_min = 15;
    v.shutdown.countdown_s = 120;
    return v;
}

// An agent that never configured automatic shutdown.
config::ConfigView fresh_view() {
    config::ConfigView v;
    v.based_on = "rev-1";
    // Only source and revision are set; the shutdown fields keep their defaults, which draft_from
    // shows as never configured.
    v.source = SourceChoice::Usb;
    return v;
}

form::DraftTarget target_with_port(std::string port) {
    // Lets the parser tests feed raw text through the same draft field the window edits.
    form::DraftTarget t = form::DraftTarget::new_empty();
    t.port = std::move(port);
    return t;
}

form::DraftShutdown shutdown_with(std::string countdown, std::string cap) {
    // Each parser reads only its own field, so the other can be left empty.
    form::DraftShutdown s;
    s.countdown = std::move(countdown);
    s.cap = std::move(cap);
    return s;
}

payload::DeviceView device(std::string uid, std::optional<std::string> vendor, std::optional<std::string> model) {
    payload::DeviceView d;
    d.device_uid = std::move(uid);
    d.vendor = std::move(vendor);
    d.model = std::move(model);
    return d;
}

}  // namespace

TEST(FormParsers, PortTexts) {
    // Blanks around the number, one leading plus and leading zeros are accepted; the value must be
    // 1 to 65535 in ASCII digits. The two huge numbers reduce to 161 modulo 2^32 and 2^64, so a
    // parser that wrapped would wrongly accept them.
    const std::vector<std::pair<std::string, std::optional<std::uint16_t>>> cases = {
        {" +161 ", 161},
        {"00080", 80},
        {"1", 1},
        {"65535", 65535},
        {"\xE3\x80\x80" "161\t", 161},  // ideographic space
        {"0", std::nullopt},
        {"65536", std::nullopt},
        {"-1", std::nullopt},
        {"1 61", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"++1", std::nullopt},
        {"16a", std::nullopt},
        {"1e2", std::nullopt},
        {"4294967457", std::nullopt},            // 2^32 + 161 must not wrap to 161
        {"18446744073709551777", std::nullopt},  // nor 2^64 + 161
        {"\xEF\xBC\x91", std::nullopt},          // a full-width digit
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(form::parsed_port(target_with_port(text)), expected) << text;
    }
}

TEST(FormParsers, CountdownAndCapRanges) {
    // Countdown accepts 10 to 300 seconds and cap 1 to 120 minutes, with the same blank and plus
    // handling as ports; each bound and the value just past it are checked.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> countdowns = {
        {"9", std::nullopt}, {"10", 10}, {"300", 300}, {"301", std::nullopt}, {"+060", 60}};
    for (const auto& [text, expected] : countdowns) {
        EXPECT_EQ(form::parsed_countdown(shutdown_with(text, "")), expected) << text;
    }
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> caps = {
        {"0", std::nullopt}, {"1", 1}, {"120", 120}, {"121", std::nullopt}, {" 7 ", 7}};
    for (const auto& [text, expected] : caps) {
        EXPECT_EQ(form::parsed_cap(shutdown_with("", text)), expected) << text;
    }
}

TEST(FormDraft, MadeFromTheView) {
    const form::Draft d = form::draft_from(view());
    ASSERT_EQ(d.targets.size(), 2u);
    const form::DraftTarget& a = d.targets[0];
    // from records each target's index in the view and reaches the patch unchanged; the port
    // becomes text and an absent name becomes empty.
    EXPECT_EQ(a.from, 0u);
    EXPECT_EQ(a.host, "10.0.0.5");
    EXPECT_EQ(a.port, "161");
    EXPECT_EQ(a.version, SnmpVersionChoice::V2c);
    EXPECT_EQ(a.name, "");
    EXPECT_EQ(a.community, form::CredentialEdit{form::KeepCredential{}});
    EXPECT_FALSE(a.v3);
    const form::DraftTarget& b = d.targets[1];
    EXPECT_EQ(b.from, 1u);
    EXPECT_EQ(b.port, "1161");
    EXPECT_EQ(b.name, "rack");
    ASSERT_TRUE(b.v3);
    EXPECT_EQ(b.v3->user, "monitor");
    EXPECT_EQ(b.v3->security_level, SecurityLevel::AuthPriv);
    EXPECT_EQ(b.v3->auth_proto, AuthProto::Sha256);
    EXPECT_EQ(b.v3->priv_proto, PrivProto::Aes);
    // Field order is enabled, device id, countdown text, cap text: 120 seconds and 15 minutes
    // here.
    EXPECT_EQ(d.shutdown, (form::DraftShutdown{true, "ups-1", "120", "15"}));
    EXPECT_EQ(d.source, SourceChoice::Snmp);
}

TEST(FormDraft, NeverConfiguredShutdownShowsDefaults) {
    const form::Draft d = form::draft_from(fresh_view());
    // An untouched view shows 60 seconds and 10 minutes, yet the draft made from it gives no patch
    // and no error, so these defaults count as equal to the stored values.
    EXPECT_EQ(d.shutdown, (form::DraftShutdown{false, std::nullopt, "60", "10"}));
    EXPECT_EQ(form::patch_from(d, fresh_view()), std::nullopt);
    EXPECT_EQ(form::shutdown_field_error(d), std::nullopt);

    // Zeros with a device id, even an empty one, are taken as they are.
    config::ConfigView v = fresh_view();
    // An empty device id arrives in the draft as no device, yet its presence stops the defaults
    // and the stored zeros are shown.
    v.shutdown.mains_device_id = "";
    const form::Draft e = form::draft_from(v);
    EXPECT_EQ(e.shutdown, (form::DraftShutdown{false, std::nullopt, "0", "0"}));
    v.shutdown.mains_device_id.reset();
    // Without a device id, a non-zero countdown alone also makes the stored numbers show, zero cap
    // included.
    v.shutdown.countdown_s = 30;
    EXPECT_EQ(form::draft_from(v).shutdown, (form::DraftShutdown{false, std::nullopt, "30", "0"}));
}

// A draft target keeps its id while others come and go, and an id once
// given is never given again: what names a removed target names nothing.
TEST(FormDraft, TargetsKeepTheirIdsAndAGoneOneIsNeverGivenAgain) {
    form::Draft d = form::draft_from(view());
    ASSERT_EQ(d.targets.size(), 2u);
    EXPECT_EQ(d.targets[0].id, form::TargetId{0});
    EXPECT_EQ(d.targets[1].id, form::TargetId{1});

    // Ids 0 and 1 come from the view and 2 from this add; the added row equals a new empty target
    // apart from its id.
    const form::TargetId added = form::add_target(d);
    EXPECT_EQ(added, form::TargetId{2});
    EXPECT_EQ(d.targets.back(), [&] {
        form::DraftTarget blank = form::DraftTarget::new_empty();
        blank.id = added;
        return blank;
    }());
    EXPECT_TRUE(form::remove_target(d, form::TargetId{0}));
    const form::Draft once = d;
    // Removing an id no longer present returns false and leaves the draft equal to its copy.
    EXPECT_FALSE(form::remove_target(d, form::TargetId{0})) << "a second Remove finds nothing";
    EXPECT_EQ(d, once);
    EXPECT_EQ(form::place_of(d, form::TargetId{0}), std::nullopt);
    EXPECT_EQ(form::find_target(d, form::TargetId{0}), nullptr);
    // Places close up after a removal while ids stay: id 1 moves to place 0 and the added id to
    // place 1; find_target points into the vector itself.
    EXPECT_EQ(form::place_of(d, form::TargetId{1}), 0u);
    EXPECT_EQ(form::place_of(d, added), 1u);
    EXPECT_EQ(form::find_target(d, added), &d.targets[1]);

    // The last one added, removed: the next one added does not take its id.
    EXPECT_TRUE(form::remove_target(d, added));
    // With ids 0 and 2 gone the highest live id is 1, yet the next one is 3, so a stale id held by
    // the window can never reach a new row.
    EXPECT_EQ(form::add_target(d), form::TargetId{3});
}

TEST(FormDraft, NewEmptyTarget) {
    const form::DraftTarget t = form::DraftTarget::new_empty();
    // No from marks a row the view does not have; port text starts at 161 and the version at V2c.
    EXPECT_EQ(t.from, std::nullopt);
    EXPECT_EQ(t.host, "");
    EXPECT_EQ(t.port, "161");
    EXPECT_EQ(t.version, SnmpVersionChoice::V2c);
    EXPECT_EQ(t.name, "");
    EXPECT_EQ(t.community, form::CredentialEdit{form::KeepCredential{}});
    EXPECT_EQ(t.v3, std::nullopt);
}

TEST(FormValidation, TargetCodesInOrder) {
    using Edit = void (*)(form::DraftTarget&);
    // Each edit starts from target 1, a valid V3 AuthPriv target, and breaks one or two fields;
    // the pairs show the order: empty address before bad port, bad port before missing user,
    // missing authentication before missing encryption. SNMPv3 checks run only for V3 targets, a
    // V3 target with no block passes, and the level decides which algorithms are needed.
    const std::vector<std::pair<Edit, std::optional<TargetFieldError>>> cases = {
        {[](form::DraftTarget&) {}, std::nullopt},
        {[](form::DraftTarget& t) { t.host = " \t"; }, TargetFieldError::EmptyAddress},
        {[](form::DraftTarget& t) { t.host = ""; t.port = "0"; }, TargetFieldError::EmptyAddress},
        {[](form::DraftTarget& t) { t.port = "70000"; }, TargetFieldError::BadPort},
        {[](form::DraftTarget& t) { t.port = "x"; t.v3->user = ""; }, TargetFieldError::BadPort},
        {[](form::DraftTarget& t) { t.v3->user = " "; }, TargetFieldError::NoUser},
        {[](form::DraftTarget& t) { t.version = SnmpVersionChoice::V2c; t.v3->user = ""; }, std::nullopt},
        {[](form::DraftTarget& t) { t.v3.reset(); }, std::nullopt},
        {[](form::DraftTarget& t) { t.v3->auth_proto.reset(); }, TargetFieldError::NoAuthenticationAlgorithm},
        {[](form::DraftTarget& t) { t.v3->security_level = SecurityLevel::AuthNoPriv; t.v3->auth_proto.reset(); },
         TargetFieldError::NoAuthenticationAlgorithm},
        {[](form::DraftTarget& t) { t.v3->security_level = SecurityLevel::NoAuthNoPriv; t.v3->auth_proto.reset(); },
         std::nullopt},
        {[](form::DraftTarget& t) { t.v3->priv_proto.reset(); }, TargetFieldError::NoEncryptionAlgorithm},
        {[](form::DraftTarget& t) { t.v3->auth_proto.reset(); t.v3->priv_proto.reset(); },
         TargetFieldError::NoAuthenticationAlgorithm},
        {[](form::DraftTarget& t) { t.v3->security_level = SecurityLevel::AuthNoPriv; t.v3->priv_proto.reset(); },
         std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        form::Draft d = form::draft_from(view());
        cases[i].first(d.targets[1]);
        EXPECT_EQ(form::field_error(d, 1), cases[i].second) << "case " << i;
        // Index 2 is past the two targets and reports no error rather than failing.
        EXPECT_EQ(form::field_error(d, 2), std::nullopt) << "beyond the list";
        // A patch exists exactly when the edit is valid and changed something; case 0 is the
        // untouched draft.
        EXPECT_EQ(form::patch_from(d, view()).has_value(), !cases[i].second && i != 0) << "case " << i;
    }
}

TEST(FormValidation, ShutdownCodesInOrder) {
    struct Case {
        form::DraftShutdown shutdown;
        std::optional<ShutdownFieldError> code;
    };
    // When enabled, NoUps wins over a bad countdown; when disabled, no device is fine and
    // countdown is checked before cap, with an empty cap counting as bad.
    const std::vector<Case> cases = {
        {{true, "ups-1", "60", "10"}, std::nullopt},
        {{false, std::nullopt, "60", "10"}, std::nullopt},
        {{true, std::nullopt, "60", "10"}, ShutdownFieldError::NoUps},
        {{true, "", "60", "10"}, ShutdownFieldError::NoUps},
        {{true, std::nullopt, "9", "0"}, ShutdownFieldError::NoUps},
        {{false, std::nullopt, "9", "0"}, ShutdownFieldError::BadCountdown},
        {{false, std::nullopt, "301", "10"}, ShutdownFieldError::BadCountdown},
        {{false, std::nullopt, "10", "121"}, ShutdownFieldError::BadCap},
        {{false, std::nullopt, "10", ""}, ShutdownFieldError::BadCap},
    };
    for (const auto& c : cases) {
        form::Draft d;
        d.shutdown = c.shutdown;
        EXPECT_EQ(form::shutdown_field_error(d), c.code) << c.shutdown.countdown << " " << c.shutdown.cap;
    }
}

TEST(FormTargetPatch, TrimsAndConvertsCredentials) {
    // Starts from the SNMPv3 target, so from is 1 and the block is present.
    form::DraftTarget t = form::draft_from(view()).targets[1];
    t.host = "  ups.lan ";
    // target_patch does not validate: the test expects 161 for this unparsable port text.
    t.port = "bad";
    t.name = "  ";
    t.community = form::RemoveCredential{};
    t.v3->user = " monitor ";
    t.v3->security_level = SecurityLevel::NoAuthNoPriv;  // protocols still travel
    t.v3->auth_key = form::ReplaceCredential{" s3cret "};
    t.v3->priv_key = form::ReplaceCredential{""};
    // Address, name and user are trimmed and a blank name becomes none; credential text is sent
    // untrimmed, an empty replacement keeps the stored secret and removal clears it.
    const config::SnmpTargetPatch p = form::target_patch(t);
    EXPECT_EQ(p.from, 1u);
    EXPECT_EQ(p.host, "ups.lan");
    EXPECT_EQ(p.port, 161);
    EXPECT_EQ(p.version, SnmpVersionChoice::V3);
    EXPECT_EQ(p.name, std::nullopt);
    EXPECT_EQ(p.community, config::SecretPatch{config::SecretClear{}});
    ASSERT_TRUE(p.v3);
    EXPECT_EQ(p.v3->user, "monitor");
    EXPECT_EQ(p.v3->security_level, SecurityLevel::NoAuthNoPriv);
    EXPECT_EQ(p.v3->auth_proto, AuthProto::Sha256);
    EXPECT_EQ(p.v3->priv_proto, PrivProto::Aes);
    EXPECT_EQ(p.v3->auth_key, config::SecretPatch{config::SecretSet{" s3cret "}});
    EXPECT_EQ(p.v3->priv_key, config::SecretPatch{config::SecretKeep{}});

    t.version = SnmpVersionChoice::V2c;
    t.name = " rack ";
    // The block is left out of the patch for V2c, and a V3 target without a block sends none
    // either.
    EXPECT_EQ(form::target_patch(t).v3, std::nullopt);
    EXPECT_EQ(form::target_patch(t).name, "rack");
    t.version = SnmpVersionChoice::V3;
    t.v3.reset();
    EXPECT_EQ(form::target_patch(t).v3, std::nullopt);
}

// Edits that must leave no patch, and edits that must give one.
TEST(FormPatch, EditsBackToTheViewGiveNoPatch) {
    using Edit = void (*)(form::Draft&);
    // Each edit restores the original value or changes text to something that parses to the same
    // value, so patch_from compares parsed values: port 00161, countdown +120, an empty credential
    // replacement, a version round trip, a row added then popped.
    const std::vector<Edit> neutral = {
        [](form::Draft&) {},
        [](form::Draft& d) { d.targets[0].host = "10.0.0.6"; d.targets[0].host = "10.0.0.5"; },
        [](form::Draft& d) { d.targets[0].port = " 00161 "; },
        [](form::Draft& d) { d.targets[0].community = form::ReplaceCredential{""}; },
        [](form::Draft& d) { d.targets[1].v3->auth_key = form::ReplaceCredential{""}; },
        [](form::Draft& d) {
            d.targets[1].version = SnmpVersionChoice::V2c;
            d.targets[1].version = SnmpVersionChoice::V3;
        },
        [](form::Draft& d) {
            d.targets.push_back(form::DraftTarget::new_empty());
            d.targets.pop_back();
        },
        [](form::Draft& d) { d.shutdown.countdown = "+120"; },
        [](form::Draft& d) { d.source = SourceChoice::Usb; d.source = SourceChoice::Snmp; },
    };
    for (std::size_t i = 0; i < neutral.size(); ++i) {
        form::Draft d = form::draft_from(view());
        neutral[i](d);
        EXPECT_EQ(form::patch_from(d, view()), std::nullopt) << "case " << i;
        // With both flags on, the absence of a patch alone disables saving.
        EXPECT_FALSE(form::save_enabled(d, view(), true, true)) << "case " << i;
    }
}

TEST(FormPatch, TargetEditsSendEveryTarget) {
    struct Case {
        void (*edit)(form::Draft&);
        std::size_t count;
    };
    // Any target change sends the whole list in draft order, not only the changed row; addresses
    // and names compare as exact text, so a leading blank or a case change counts. Clearing the
    // list sends an empty list, which differs from sending none.
    const std::vector<Case> cases = {
        {[](form::Draft& d) { d.targets[0].host = " 10.0.0.5"; }, 2},  // exact text compared
        {[](form::Draft& d) { d.targets[0].port = "162"; }, 2},
        {[](form::Draft& d) { d.targets[0].name = "closet"; }, 2},
        {[](form::Draft& d) { d.targets[1].name = "Rack"; }, 2},
        {[](form::Draft& d) { d.targets[0].community = form::ReplaceCredential{"public"}; }, 2},
        {[](form::Draft& d) { d.targets[0].community = form::RemoveCredential{}; }, 2},
        {[](form::Draft& d) { d.targets[1].v3->priv_key = form::RemoveCredential{}; }, 2},
        {[](form::Draft& d) { d.targets[1].v3->user = "monitor2"; }, 2},
        {[](form::Draft& d) { d.targets[1].v3->priv_proto = PrivProto::Des; }, 2},
        {[](form::Draft& d) { d.targets[1].version = SnmpVersionChoice::V2c; }, 2},
        {[](form::Draft& d) { d.targets[0].version = SnmpVersionChoice::V3; d.targets[0].v3 = d.targets[1].v3; }, 2},
        {[](form::Draft& d) { d.targets.push_back(form::DraftTarget::new_empty()); d.targets[2].host = "h"; }, 3},
        {[](form::Draft& d) { d.targets.erase(d.targets.begin()); }, 1},
        {[](form::Draft& d) { d.targets.clear(); }, 0},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        form::Draft d = form::draft_from(view());
        cases[i].edit(d);
        const auto p = form::patch_from(d, view());
        ASSERT_TRUE(p) << "case " << i;
        EXPECT_EQ(p->based_on, "rev-7");
        EXPECT_EQ(p->source, std::nullopt);
        EXPECT_EQ(p->shutdown, std::nullopt);
        ASSERT_TRUE(p->snmp_targets) << "case " << i;
        ASSERT_EQ(p->snmp_targets->size(), cases[i].count) << "case " << i;
        for (std::size_t k = 0; k < d.targets.size(); ++k) {
            // Each entry must equal target_patch of the draft row at the same index.
            EXPECT_EQ((*p->snmp_targets)[k], form::target_patch(d.targets[k])) << "case " << i;
        }
        EXPECT_TRUE(form::save_enabled(d, view(), true, true));
    }
}

TEST(FormPatch, CredentialTextTravelsExactly) {
    form::Draft d = form::draft_from(view());
    // Blanks inside and around the replacement must arrive unchanged, while the untouched target
    // keeps its secret.
    d.targets[0].community = form::ReplaceCredential{" pub lic "};
    const auto p = form::patch_from(d, view());
    ASSERT_TRUE(p && p->snmp_targets);
    EXPECT_EQ((*p->snmp_targets)[0].community, config::SecretPatch{config::SecretSet{" pub lic "}});
    EXPECT_EQ((*p->snmp_targets)[1].community, config::SecretPatch{config::SecretKeep{}});
}

// The ids are the window's own: the patch and the probe are made from the
// list in order, the same whatever ids its targets bear.
TEST(FormPatch, TheIdsNeverReachThePatch) {
    form::Draft edited = form::draft_from(view());
    // edited gets its rows through add_target and remove_target, same_list through direct vector
    // edits, so the lists hold equal rows under different ids.
    form::find_target(edited, form::add_target(edited))->host = "ups-c.lan";
    ASSERT_TRUE(form::remove_target(edited, form::TargetId{0}));
    form::Draft same_list = form::draft_from(view());
    same_list.targets.erase(same_list.targets.begin());
    same_list.targets.push_back(form::DraftTarget::new_empty());
    same_list.targets.back().host = "ups-c.lan";
    ASSERT_NE(edited, same_list) << "the ids differ";

    const auto p = form::patch_from(edited, view());
    ASSERT_TRUE(p && p->snmp_targets);
    EXPECT_EQ(p, form::patch_from(same_list, view()));
    ASSERT_EQ(p->snmp_targets->size(), 2u);
    // The ups.lan row keeps from 1, its index in the view, and the new row has none.
    EXPECT_EQ((*p->snmp_targets)[0].from, 1u);
    EXPECT_EQ((*p->snmp_targets)[1].from, std::nullopt);
    EXPECT_EQ((*p->snmp_targets)[1].host, "ups-c.lan");
    // Index 1 is the new row in both drafts.
    EXPECT_EQ(form::probe_from(edited, 1, view()), form::probe_from(same_list, 1, view()));
}

TEST(FormPatch, RemovingTheFirstTargetKeepsTheOrigin) {
    form::Draft d = form::draft_from(view());
    // Erasing moves ups.lan to place 0, but its from still names view index 1, so the patch edits
    // that target rather than the first.
    d.targets.erase(d.targets.begin());
    const auto p = form::patch_from(d, view());
    ASSERT_TRUE(p && p->snmp_targets);
    ASSERT_EQ(p->snmp_targets->size(), 1u);
    EXPECT_EQ((*p->snmp_targets)[0].from, 1u);
    EXPECT_EQ((*p->snmp_targets)[0].host, "ups.lan");
}

TEST(FormPatch, SwitchingToV2cDropsV3OnlyFromThePatch) {
    form::Draft d = form::draft_from(view());
    d.targets[1].version = SnmpVersionChoice::V2c;
    const auto p = form::patch_from(d, view());
    ASSERT_TRUE(p && p->snmp_targets);
    EXPECT_EQ((*p->snmp_targets)[1].v3, std::nullopt);
    // The draft still holds the SNMPv3 settings, so switching back restores the view and the patch
    // disappears.
    ASSERT_TRUE(d.targets[1].v3);
    EXPECT_EQ(d.targets[1].v3->user, "monitor");
    d.targets[1].version = SnmpVersionChoice::V3;
    EXPECT_EQ(form::patch_from(d, view()), std::nullopt);
}

TEST(FormPatch, SourceAlone) {
    form::Draft d = form::draft_from(view());
    d.source = SourceChoice::Usb;
    // Only the changed section is set; the unchanged targets and shutdown stay none.
    const auto p = form::patch_from(d, view());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->based_on, "rev-7");
    EXPECT_EQ(p->source, SourceChoice::Usb);
    EXPECT_EQ(p->snmp_targets, std::nullopt);
    EXPECT_EQ(p->shutdown, std::nullopt);
}

TEST(FormPatch, ShutdownChanges) {
    struct Case {
        void (*edit)(form::DraftShutdown&);
        std::optional<config::ShutdownPatch> expected;  // none: no patch at all
    };
    // Arguments run enabled, device, cap, countdown, unlike the draft's countdown-before-cap
    // order.
    auto patch = [](bool on, std::optional<std::string> id, std::uint32_t cap, std::uint32_t countdown) {
        config::ShutdownPatch p;
        p.enabled = on;
        p.mains_device_id = std::move(id);
        p.max_on_battery_min = cap;
        p.countdown_s = countdown;
        return p;
    };
    // Each shutdown change sends the whole section with the other stored values; disabling with an
    // empty device id sends no id, while an empty id or a number out of range while enabled gives
    // no patch at all.
    const std::vector<Case> cases = {
        {[](form::DraftShutdown& s) { s.enabled = false; }, patch(false, "ups-1", 15, 120)},
        {[](form::DraftShutdown& s) { s.countdown = "300"; }, patch(true, "ups-1", 15, 300)},
        {[](form::DraftShutdown& s) { s.cap = " 1 "; }, patch(true, "ups-1", 1, 120)},
        {[](form::DraftShutdown& s) { s.mains_device_id = "ups-2"; }, patch(true, "ups-2", 15, 120)},
        {[](form::DraftShutdown& s) { s.enabled = false; s.mains_device_id = ""; }, patch(false, std::nullopt, 15, 120)},
        {[](form::DraftShutdown& s) { s.mains_device_id = ""; }, std::nullopt},
        {[](form::DraftShutdown& s) { s.countdown = "9"; }, std::nullopt},
        {[](form::DraftShutdown& s) { s.cap = "121"; }, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        form::Draft d = form::draft_from(view());
        cases[i].edit(d.shutdown);
        const auto p = form::patch_from(d, view());
        if (!cases[i].expected) {
            EXPECT_EQ(p, std::nullopt) << "case " << i;
            continue;
        }
        ASSERT_TRUE(p) << "case " << i;
        EXPECT_EQ(p->shutdown, cases[i].expected) << "case " << i;
        EXPECT_EQ(p->source, std::nullopt);
        EXPECT_EQ(p->snmp_targets, std::nullopt);
    }
}

TEST(FormPatch, NeverConfiguredShutdown) {
    form::Draft d = form::draft_from(fresh_view());
    // 060 parses to the default 60 and an empty id counts as no device, so the draft still matches
    // the never-configured view.
    d.shutdown.countdown = "060";
    d.shutdown.mains_device_id = "";
    EXPECT_EQ(form::patch_from(d, fresh_view()), std::nullopt);

    d.shutdown.enabled = true;  // on, no UPS chosen: nothing at all, even with another change
    d.source = SourceChoice::Snmp;
    EXPECT_EQ(form::shutdown_field_error(d), ShutdownFieldError::NoUps);
    EXPECT_EQ(form::patch_from(d, fresh_view()), std::nullopt);

    d.shutdown.mains_device_id = "ups-9";
    const auto p = form::patch_from(d, fresh_view());
    ASSERT_TRUE(p && p->shutdown);
    EXPECT_EQ(p->source, SourceChoice::Snmp);
    // With a device chosen, the defaults shown are sent as real values: cap 10 minutes, countdown
    // 60 seconds.
    EXPECT_EQ(p->shutdown->max_on_battery_min, 10u);
    EXPECT_EQ(p->shutdown->countdown_s, 60u);
    EXPECT_EQ(p->shutdown->mains_device_id, "ups-9");
}

// An agent may keep SNMPv3 settings on a V2c target. They are kept, not
// used: an untouched target is unchanged, and a source edit leaves the
// targets alone instead of sending them without their settings.
TEST(FormPatch, AV2cTargetKeepingSnmpV3SettingsIsUnchangedUntilEdited) {
    config::ConfigView v = view();
    v.snmp_targets[1].version = SnmpVersionChoice::V2c;  // still carries its v3 block
    form::Draft d = form::draft_from(v);
    ASSERT_TRUE(d.targets[1].v3);
    EXPECT_EQ(d.targets[1].v3->user, "monitor");
    EXPECT_EQ(form::field_error(d, 1), std::nullopt);
    // A V2c target carrying an SNMPv3 block is valid and counts as unchanged.
    EXPECT_EQ(form::patch_from(d, v), std::nullopt);
    EXPECT_FALSE(form::save_enabled(d, v, true, true));

    d.source = SourceChoice::Usb;
    auto p = form::patch_from(d, v);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->snmp_targets, std::nullopt);

    // Switched to V3 as it stands: its settings come into use, a change.
    d.targets[1].version = SnmpVersionChoice::V3;
    p = form::patch_from(d, v);
    ASSERT_TRUE(p && p->snmp_targets);
    ASSERT_TRUE((*p->snmp_targets)[1].v3);
    EXPECT_EQ((*p->snmp_targets)[1].v3->auth_proto, AuthProto::Sha256);
    // Edited while V2c: the patch carries no SNMPv3 block, as for any V2c target.
    d.targets[1].version = SnmpVersionChoice::V2c;
    d.targets[1].host = "ups2.lan";
    p = form::patch_from(d, v);
    ASSERT_TRUE(p && p->snmp_targets);
    EXPECT_EQ((*p->snmp_targets)[1].v3, std::nullopt);
}

// A number the agent holds out of range is shown as it is, and the draft
// is invalid until it is mended: another edit cannot be saved meanwhile.
TEST(FormPatch, AnOutOfRangeShutdownViewHoldsBackOtherEditsUntilMended) {
    struct Case {
        std::uint32_t countdown;
        std::uint32_t cap;
        ShutdownFieldError code;
    };
    const std::vector<Case> cases = {{5, 15, ShutdownFieldError::BadCountdown},
                                     {301, 15, ShutdownFieldError::BadCountdown},
                                     {120, 0, ShutdownFieldError::BadCap},
                                     {120, 121, ShutdownFieldError::BadCap}};
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.countdown) + " s, " + std::to_string(c.cap) + " min";
        config::ConfigView v = view();
        v.shutdown.countdown_s = c.countdown;
        v.shutdown.max_on_battery_min = c.cap;
        form::Draft d = form::draft_from(v);
        // Out-of-range numbers are shown as stored, neither clamped nor replaced by defaults.
        EXPECT_EQ(d.shutdown.countdown, std::to_string(c.countdown)) << name;
        EXPECT_EQ(d.shutdown.cap, std::to_string(c.cap)) << name;
        EXPECT_EQ(form::shutdown_field_error(d), c.code) << name;
        EXPECT_EQ(form::patch_from(d, v), std::nullopt) << name;

        d.source = SourceChoice::Usb;
        EXPECT_EQ(form::patch_from(d, v), std::nullopt) << name;
        EXPECT_FALSE(form::save_enabled(d, v, true, true)) << name;

        d.shutdown.countdown = "30";
        d.shutdown.cap = "20";
        const auto mended = form::patch_from(d, v);
        ASSERT_TRUE(mended && mended->shutdown) << name;
        EXPECT_EQ(mended->source, SourceChoice::Usb) << name;
        EXPECT_EQ(mended->shutdown->countdown_s, 30u) << name;
        EXPECT_EQ(mended->shutdown->max_on_battery_min, 20u) << name;
        // The mended patch carries the new numbers, the pending source edit and the stored device
        // id.
        EXPECT_EQ(mended->shutdown->mains_device_id, "ups-1") << name;
    }
}

TEST(FormPatch, AnInvalidTargetBlocksEverything) {
    form::Draft d = form::draft_from(view());
    d.source = SourceChoice::Usb;
    // A new empty target has an empty address, so EmptyAddress withholds the source edit as well.
    d.targets.push_back(form::DraftTarget::new_empty());  // no address yet
    EXPECT_EQ(form::patch_from(d, view()), std::nullopt);
}

TEST(FormSave, NeedsBothFlagsAndAPatch) {
    form::Draft d = form::draft_from(view());
    d.source = SourceChoice::Usb;
    // Saving needs both boolean arguments true and a patch; the last line has both on but nothing
    // changed.
    EXPECT_TRUE(form::save_enabled(d, view(), true, true));
    EXPECT_FALSE(form::save_enabled(d, view(), true, false));
    EXPECT_FALSE(form::save_enabled(d, view(), false, true));
    EXPECT_FALSE(form::save_enabled(form::draft_from(view()), view(), true, true));
}

TEST(FormProbe, TargetAndOrigin) {
    form::Draft d = form::draft_from(view());
    // Index 5 is past the list, so the probe is the patch of a new empty target: port 161 and no
    // from.
    const config::SnmpTargetPatch blank = form::probe_from(d, 5, view());
    EXPECT_EQ(blank, form::target_patch(form::DraftTarget::new_empty()));
    EXPECT_EQ(blank.port, 161);
    EXPECT_EQ(blank.from, std::nullopt);

    EXPECT_EQ(form::probe_from(d, 1, view()).from, 1u);
    EXPECT_EQ(form::probe_from(d, 1, view()).host, "ups.lan");
    d.targets[1].from = 2;  // an origin the view does not have
    // from is dropped when the view has no target at that index; the view holds only indexes 0 and
    // 1.
    EXPECT_EQ(form::probe_from(d, 1, view()).from, std::nullopt);
}

TEST(FormSections, Enrollment) {
    using S = form::EnrollmentSection;
    // No status gives Unknown; a status with enrolled unset gives NotEnrolled whatever its
    // cloud_url.
    EXPECT_EQ(form::enrollment_section(std::nullopt), S{S::Unknown{}});
    payload::ServiceStatus st;
    st.cloud_url = "https://cloud.example.com:8443/api?x=1";
    EXPECT_EQ(form::enrollment_section(st), S{S::NotEnrolled{}});
    st.enrolled = true;
    st.agent_id = "ag-1";
    const S enrolled = form::enrollment_section(st);
    // The host is the url's authority with its port, without path or query.
    EXPECT_EQ(enrolled, (S{S::Enrolled{"cloud.example.com:8443", "ag-1"}}));
    EXPECT_EQ(form::debug_text(enrolled), R"(Enrolled { host: "cloud.example.com:8443", agent_id: "ag-1" })");
    st.cloud_url = "not a url";
    st.agent_id.reset();
    // When no host can be taken from cloud_url, the whole text is shown, and a missing agent id
    // stays none.
    EXPECT_EQ(form::enrollment_section(st), (S{S::Enrolled{"not a url", std::nullopt}}));
    EXPECT_EQ(form::debug_text(S{S::Unknown{}}), "Unknown");
    EXPECT_EQ(form::debug_text(S{S::NotEnrolled{}}), "NotEnrolled");
}

TEST(FormSections, UnofferableSource) {
    const std::vector<std::pair<SourceChoice, std::string>> cases = {
        {SourceChoice::Mock, "Mock"},
        {SourceChoice::Usb, "none"},
        {SourceChoice::Snmp, "none"},
        {SourceChoice::Unconfigured, "Unconfigured"},
    };
    // Only Mock and Unconfigured come back as sources the form cannot offer; USB and SNMP give
    // none.
    for (const auto& [source, text] : cases) {
        config::ConfigView v;
        v.source = source;
        EXPECT_EQ(form::debug_text(form::unofferable_source(v)), text);
    }
}

TEST(FormSections, ShutdownDeviceOptions) {
    const std::vector<payload::DeviceView> devices = {
        device("a", "Vendor", "Model"),
        device("b", "Vendor", std::nullopt),
        device("c", std::nullopt, std::nullopt),
        device("d", "Vendor", ""),
    };
    // Options follow the device list in order, labelled by model, else vendor, else uid; an empty
    // model is kept as an empty label. A stored device id missing from the list is appended,
    // labelled by itself, with false in the last field.
    config::ConfigView v = view();
    v.shutdown.mains_device_id = "gone";
    const std::vector<form::DeviceOption> expected = {
        {"a", "Model", true}, {"b", "Vendor", true}, {"c", "c", true}, {"d", "", true}, {"gone", "gone", false},
    };
    EXPECT_EQ(form::shutdown_device_options(v, devices), expected);

    v.shutdown.mains_device_id = "b";
    // A listed id or an empty id adds nothing; with no devices the stored id is the only option.
    EXPECT_EQ(form::shutdown_device_options(v, devices).size(), 4u);
    v.shutdown.mains_device_id = "";
    EXPECT_EQ(form::shutdown_device_options(v, devices).size(), 4u);
    v.shutdown.mains_device_id = "x";
    EXPECT_EQ(form::shutdown_device_options(v, {}), (std::vector<form::DeviceOption>{{"x", "x", false}}));
}
