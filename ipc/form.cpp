/*
 * Turns a ConfigView into an editable Draft of strings, checks its fields and turns it back into a
 * ConfigPatch that carries only changed sections. draft_from must come first: it numbers targets
 * with TargetIds and records each target's index in the view as `from`, and patch_from compares
 * against that same view to decide what changed. Targets are found by id, not by position, because
 * positions shift as targets are removed. The file also derives the enrolment summary, the source
 * the editor cannot offer, and the list of devices for shutdown.
 */
#include "ipc/form.hpp"

#include "ipc/branding.hpp"
#include "ipc/connect.hpp"
#include "ipc/debug_text.hpp"
#include "ipc/utf8.hpp"

#include <algorithm>
#include <utility>

namespace vantorel_ipc::form {
namespace {

using config::SnmpVersionChoice;

// Also the fallback port in target_patch, so a probe of a target whose port does not parse goes to
// port 161.
constexpr std::uint16_t default_port = 161;
// Shown and compared in place of the zeros of an agent that never
// configured automatic shutdown.
constexpr std::uint32_t default_cap_min = 10;
constexpr std::uint32_t default_countdown_s = 60;

// An optional "+" and ASCII digits, white space around, within [min, max].
std::optional<std::uint32_t> parse_in(std::string_view text, std::uint32_t min, std::uint32_t max) {
    // Trimming comes before the sign, so " +42 " gives 42, while "+" alone, "-5" and "4 2" give
    // nothing.
    std::string_view s = branding::trim_white_space(text);
    if (s.starts_with('+')) {
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Saturates far above every range, so leading zeros are free and
        // long numbers cannot wrap.
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 1ull << 40);
    }
    if (value < min || value > max) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// Remove clears the key, non-empty replacement text sets it, and everything else, an empty
// replacement included, keeps the stored key.
config::SecretPatch secret_of(const CredentialEdit& edit) {
    if (std::holds_alternative<RemoveCredential>(edit)) {
        return config::SecretClear{};
    }
    if (const auto* r = std::get_if<ReplaceCredential>(&edit); r && !r->text.empty()) {
        return config::SecretSet{r->text};
    }
    return config::SecretKeep{};
}

std::optional<std::string> none_if_empty(std::string_view s) {
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

// Only the exact all-default state counts: a present but empty device id already counts as
// configured.
bool never_configured(const config::ShutdownView& s) {
    return !s.mains_device_id && !s.enabled && s.max_on_battery_min == 0 && s.countdown_s == 0;
}

// An empty device id counts the same as no device.
std::optional<std::string> mains_or_none(const std::optional<std::string>& id) {
    return id && !id->empty() ? id : std::nullopt;
}

// Compares the SNMPv3 settings that each side puts to use. A V2c target's
// block is kept, not used, and a patch never carries it, so an untouched V2c
// target that keeps one is unchanged.
bool same_v3(const DraftTarget& d, const config::SnmpTargetView& v) {
    const bool draft_has = d.version == SnmpVersionChoice::V3 && d.v3;
    const bool view_has = v.version == SnmpVersionChoice::V3 && v.v3;
    if (!draft_has || !view_has) {
        return draft_has == view_has;
    }
    const DraftV3& a = *d.v3;
    const config::SnmpV3View& b = *v.v3;
    return a.user == b.user && a.security_level == b.security_level && a.auth_proto == b.auth_proto &&
           a.priv_proto == b.priv_proto && counts_as_keep(a.auth_key) && counts_as_keep(a.priv_key);
}

// The target must still sit at the index it came from, so reordering or inserting counts as a
// change even when every field matches. A port that does not parse never equals the view's port.
bool same_target(const DraftTarget& d, const config::SnmpTargetView& v, std::size_t k) {
    return d.from == k && d.host == v.host && parsed_port(d) == v.port && d.version == v.version &&
           d.name == v.name.value_or("") && counts_as_keep(d.community) && same_v3(d, v);
}

// Any target that changed sends the whole list, so one edit or removal sends every target.
bool targets_unchanged(const Draft& draft, const config::ConfigView& view) {
    if (draft.targets.size() != view.snmp_targets.size()) {
        return false;
    }
    for (std::size_t k = 0; k < draft.targets.size(); ++k) {
        if (!same_target(draft.targets[k], view.snmp_targets[k], k)) {
            return false;
        }
    }
    return true;
}

// The draft shows 10 and 60 for an agent that never configured shutdown, and patch_from compares
// against the same defaults, so leaving them alone changes nothing.
DraftShutdown shutdown_draft(const config::ShutdownView& s) {
    DraftShutdown d;
    d.enabled = s.enabled;
    d.mains_device_id = mains_or_none(s.mains_device_id);
    const bool defaults = never_configured(s);
    d.cap = std::to_string(defaults ? default_cap_min : s.max_on_battery_min);
    d.countdown = std::to_string(defaults ? default_countdown_s : s.countdown_s);
    return d;
}

}  // namespace

// A replacement whose text is still empty counts as keep, which matches secret_of; only
// RemoveCredential and non-empty replacements count as edits.
bool counts_as_keep(const CredentialEdit& edit) {
    if (const auto* r = std::get_if<ReplaceCredential>(&edit)) {
        return r->text.empty();
    }
    return std::holds_alternative<KeepCredential>(edit);
}

DraftTarget DraftTarget::new_empty() {
    DraftTarget t;
    t.port = std::to_string(default_port);
    return t;
}

// Each target's id and `from` start equal to its index, and next_id starts past them, so ids from
// add_target never collide with loaded ones. The V3 block is copied even for V2c targets, with no
// credential edits.
Draft draft_from(const config::ConfigView& view) {
    Draft d;
    d.targets.reserve(view.snmp_targets.size());
    for (std::size_t i = 0; i < view.snmp_targets.size(); ++i) {
        const config::SnmpTargetView& v = view.snmp_targets[i];
        DraftTarget t;
        t.id = TargetId{static_cast<std::uint32_t>(i)};
        t.from = static_cast<std::uint32_t>(i);
        t.host = v.host;
        t.port = std::to_string(v.port);
        t.version = v.version;
        t.name = v.name.value_or("");
        if (v.v3) {
            DraftV3 x;
            x.user = v.v3->user;
            x.security_level = v.v3->security_level;
            x.auth_proto = v.v3->auth_proto;
            x.priv_proto = v.v3->priv_proto;
            t.v3 = std::move(x);
        }
        d.targets.push_back(std::move(t));
    }
    d.next_id = TargetId{static_cast<std::uint32_t>(view.snmp_targets.size())};
    d.shutdown = shutdown_draft(view.shutdown);
    d.source = view.source;
    return d;
}

// Ids only grow, so a removed target's id is not handed out again within the same draft.
TargetId add_target(Draft& draft) {
    DraftTarget t = DraftTarget::new_empty();
    t.id = draft.next_id;
    draft.next_id = TargetId{std::to_underlying(draft.next_id) + 1};
    draft.targets.push_back(std::move(t));
    return draft.targets.back().id;
}

// True when a target with that id existed and was erased.
bool remove_target(Draft& draft, TargetId id) {
    return std::erase_if(draft.targets, [id](const DraftTarget& t) { return t.id == id; }) != 0;
}

// The index is valid only until the next removal, so look it up again after changing the list.
std::optional<std::size_t> place_of(const Draft& draft, TargetId id) {
    const auto it = std::ranges::find(draft.targets, id, &DraftTarget::id);
    if (it == draft.targets.end()) return std::nullopt;
    return static_cast<std::size_t>(it - draft.targets.begin());
}

DraftTarget* find_target(Draft& draft, TargetId id) {
    const auto place = place_of(draft, id);
    return place ? &draft.targets[*place] : nullptr;
}

const DraftTarget* find_target(const Draft& draft, TargetId id) {
    const auto place = place_of(draft, id);
    return place ? &draft.targets[*place] : nullptr;
}

// Port 0 is refused along with anything outside 1 to 65535.
std::optional<std::uint16_t> parsed_port(const DraftTarget& target) {
    if (auto v = parse_in(target.port, 1, 65535)) {
        return static_cast<std::uint16_t>(*v);
    }
    return std::nullopt;
}

// Only the draft's host is trimmed; the given host is compared exactly as passed.
bool at_address(const DraftTarget& target, std::string_view host, std::uint16_t port) {
    const auto parsed = parsed_port(target);
    return parsed && *parsed == port && branding::trim_white_space(target.host) == host;
}

std::optional<std::uint32_t> parsed_countdown(const DraftShutdown& shutdown) {
    return parse_in(shutdown.countdown, min_countdown_s, max_countdown_s);
}

std::optional<std::uint32_t> parsed_cap(const DraftShutdown& shutdown) {
    return parse_in(shutdown.cap, min_cap_min, max_cap_min);
}

// Reports the first problem only, in field order. V3 checks apply only to a V3 target with a
// block: NoAuthNoPriv needs a user, AuthNoPriv also an authentication algorithm, and AuthPriv also
// an encryption algorithm. An index past the end reports nothing.
std::optional<TargetFieldError> field_error(const Draft& draft, std::size_t index) {
    if (index >= draft.targets.size()) {
        return std::nullopt;
    }
    const DraftTarget& t = draft.targets[index];
    if (branding::trim_white_space(t.host).empty()) {
        return TargetFieldError::EmptyAddress;
    }
    if (!parsed_port(t)) {
        return TargetFieldError::BadPort;
    }
    if (t.version == SnmpVersionChoice::V2c || !t.v3) {
        return std::nullopt;
    }
    if (branding::trim_white_space(t.v3->user).empty()) {
        return TargetFieldError::NoUser;
    }
    if (t.v3->security_level == config::SecurityLevel::NoAuthNoPriv) {
        return std::nullopt;
    }
    if (!t.v3->auth_proto) {
        return TargetFieldError::NoAuthenticationAlgorithm;
    }
    if (t.v3->security_level == config::SecurityLevel::AuthPriv && !t.v3->priv_proto) {
        return TargetFieldError::NoEncryptionAlgorithm;
    }
    return std::nullopt;
}

// A device is required only when shutdown is enabled, but both numbers must be valid even when it
// is disabled.
std::optional<ShutdownFieldError> shutdown_field_error(const Draft& draft) {
    const DraftShutdown& s = draft.shutdown;
    if (s.enabled && !mains_or_none(s.mains_device_id)) {
        return ShutdownFieldError::NoUps;
    }
    if (!parsed_countdown(s)) {
        return ShutdownFieldError::BadCountdown;
    }
    if (!parsed_cap(s)) {
        return ShutdownFieldError::BadCap;
    }
    return std::nullopt;
}

// Host, name and V3 user are trimmed, and a blank name is sent as absent. The V3 block goes only
// into V3 targets, while the community is always filled.
config::SnmpTargetPatch target_patch(const DraftTarget& target) {
    config::SnmpTargetPatch p;
    p.from = target.from;
    p.host = branding::trim_white_space(target.host);
    p.port = parsed_port(target).value_or(default_port);
    p.version = target.version;
    p.name = none_if_empty(branding::trim_white_space(target.name));
    p.community = secret_of(target.community);
    if (target.version == SnmpVersionChoice::V3 && target.v3) {
        const DraftV3& d = *target.v3;
        config::SnmpV3Patch v3;
        v3.user = branding::trim_white_space(d.user);
        v3.security_level = d.security_level;
        v3.auth_proto = d.auth_proto;
        v3.auth_key = secret_of(d.auth_key);
        v3.priv_proto = d.priv_proto;
        v3.priv_key = secret_of(d.priv_key);
        p.v3 = std::move(v3);
    }
    return p;
}

// Returns nothing when any target has an error or when nothing differs from the view. The source
// and shutdown sections appear only when they changed, and the target list appears as a whole when
// any target changed.
std::optional<config::ConfigPatch> patch_from(const Draft& draft, const config::ConfigView& view) {
    for (std::size_t i = 0; i < draft.targets.size(); ++i) {
        if (field_error(draft, i)) {
            return std::nullopt;
        }
    }
    config::ConfigPatch patch;
    if (draft.source != view.source) {
        patch.source = draft.source;
    }
    if (!targets_unchanged(draft, view)) {
        std::vector<config::SnmpTargetPatch> targets;
        targets.reserve(draft.targets.size());
        for (const DraftTarget& t : draft.targets) {
            targets.push_back(target_patch(t));
        }
        patch.snmp_targets = std::move(targets);
    }

    const config::ShutdownView& v = view.shutdown;
    const bool defaults = never_configured(v);
    const std::uint32_t view_cap = defaults ? default_cap_min : v.max_on_battery_min;
    const std::uint32_t view_countdown = defaults ? default_countdown_s : v.countdown_s;
    const DraftShutdown& s = draft.shutdown;
    const auto countdown = parsed_countdown(s);
    const auto cap = parsed_cap(s);
    const auto mains = mains_or_none(s.mains_device_id);
    // A number the agent holds out of range never parses, so an untouched
    // draft of it is changed and invalid: the user mends it before saving.
    const bool shutdown_same = s.enabled == v.enabled && mains == mains_or_none(v.mains_device_id) &&
                               countdown == view_countdown && cap == view_cap;
    if (!shutdown_same) {
        // Shutdown is checked only when it changed; an unchanged section has already matched the
        // view's numbers, so its numbers parsed.
        if ((s.enabled && !mains) || !countdown || !cap) {
            return std::nullopt;
        }
        config::ShutdownPatch sp;
        sp.enabled = s.enabled;
        sp.mains_device_id = mains;
        sp.max_on_battery_min = *cap;
        sp.countdown_s = *countdown;
        patch.shutdown = std::move(sp);
    }

    // A draft equal to the view has nothing to save, so it gives no patch and save stays disabled.
    if (!patch.source && !patch.snmp_targets && !patch.shutdown) {
        return std::nullopt;
    }
    patch.based_on = view.based_on;
    return patch;
}

// Saving needs a connection, privilege, and a valid draft that differs from the view.
bool save_enabled(const Draft& draft, const config::ConfigView& view, bool connected, bool privileged) {
    return connected && privileged && patch_from(draft, view).has_value();
}

// An index past the end probes an empty target, with no host and port 161. A `from` past the
// view's list is dropped: with two targets in the view, a `from` of 2 is reset.
config::SnmpTargetPatch probe_from(const Draft& draft, std::size_t index, const config::ConfigView& view) {
    config::SnmpTargetPatch p =
        target_patch(index < draft.targets.size() ? draft.targets[index] : DraftTarget::new_empty());
    if (p.from && *p.from >= view.snmp_targets.size()) {
        p.from.reset();
    }
    return p;
}

std::string debug_text(const EnrollmentSection& section) {
    if (const auto* e = std::get_if<EnrollmentSection::Enrolled>(&section.value)) {
        return debug::StructText("Enrolled").field("host", e->host).field("agent_id", e->agent_id).finish();
    }
    return std::holds_alternative<EnrollmentSection::Unknown>(section.value) ? "Unknown" : "NotEnrolled";
}

// With no status the state is Unknown. An enrolled agent shows the host of its cloud URL, or the
// whole URL when host_of cannot find one.
EnrollmentSection enrollment_section(const std::optional<payload::ServiceStatus>& status) {
    if (!status) {
        return {EnrollmentSection::Unknown{}};
    }
    if (!status->enrolled) {
        return {EnrollmentSection::NotEnrolled{}};
    }
    const auto host = connect::host_of(status->cloud_url);
    return {EnrollmentSection::Enrolled{std::string(host.value_or(status->cloud_url)), status->agent_id}};
}

std::string debug_text(const std::optional<UnofferableSource>& source) {
    if (!source) {
        return "none";
    }
    return *source == UnofferableSource::Mock ? "Mock" : "Unconfigured";
}

// Mock and Unconfigured are the states the editor cannot offer, so they are reported; Usb and Snmp
// give nothing.
std::optional<UnofferableSource> unofferable_source(const config::ConfigView& view) {
    switch (view.source) {
    case config::SourceChoice::Mock: return UnofferableSource::Mock;
    case config::SourceChoice::Unconfigured: return UnofferableSource::Unconfigured;
    case config::SourceChoice::Usb:
    case config::SourceChoice::Snmp: break;
    }
    return std::nullopt;
}

// Lists every reported device first. A configured device id that no reported device has is added
// last, labelled by its id and marked false, so the current choice still appears.
std::vector<DeviceOption> shutdown_device_options(const config::ConfigView& view,
                                                  const std::vector<payload::DeviceView>& devices) {
    std::vector<DeviceOption> options;
    options.reserve(devices.size() + 1);
    for (const payload::DeviceView& d : devices) {
        options.push_back({d.device_uid, std::string(payload::display_name(d)), true});
    }
    const auto& mains = view.shutdown.mains_device_id;
    if (mains && !mains->empty() &&
        std::none_of(devices.begin(), devices.end(), [&](const auto& d) { return d.device_uid == *mains; })) {
        options.push_back({*mains, *mains, false});
    }
    return options;
}

}  // namespace vantorel_ipc::form
