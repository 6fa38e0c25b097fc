/*
 * Defines the configuration data that passes between the agent and the editor in two shapes. Views
 * describe the stored configuration and carry only flags saying whether each credential is stored.
 * Patches say what to change, and each credential becomes a SecretPatch that keeps, clears or sets
 * it. The editor reads a ConfigView, builds a ConfigPatch that holds only the sections it changes,
 * and copies the view's based_on into it. The EnumTraits specialisations give each enumeration its
 * wire and debug names, listed in declaration order.
 */
#pragma once
// The agent's configuration as shown to the editor, the results of SNMP
// probes, and the patches that change the configuration.
//
// Views never carry a secret, only whether one is stored. Patches carry
// secrets and therefore have no text form other than their wire JSON.

#include "ipc/json_read.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantorel_ipc::config {

// Every enumeration here starts at 1, so a zero byte is never a valid value.
enum class SourceChoice : std::uint8_t { Mock = 1, Usb, Snmp, Unconfigured };
enum class SnmpVersionChoice : std::uint8_t { V2c = 1, V3 };
enum class SecurityLevel : std::uint8_t { NoAuthNoPriv = 1, AuthNoPriv, AuthPriv };
enum class AuthProto : std::uint8_t { Md5 = 1, Sha, Sha256 };
enum class PrivProto : std::uint8_t { Des = 1, Aes };
// What an SNMP probe of one target found; SnmpProbeResult defaults to NoResponse.
enum class ProbeOutcome : std::uint8_t { Reachable = 1, NoResponse, AuthRefused, NotAUps, Unresolved, VersionUnsupported };

// Credential flags stand in for the keys: a true flag says a key is stored, never what it is.
struct SnmpV3View {
    std::string user;
    SecurityLevel security_level = SecurityLevel::NoAuthNoPriv;
    std::optional<AuthProto> auth_proto;
    bool auth_key_set = false;
    std::optional<PrivProto> priv_proto;
    bool priv_key_set = false;

    bool operator==(const SnmpV3View&) const = default;
};

// The editor treats an absent name as an empty one, so the two compare equal when it checks for
// changes.
struct SnmpTargetView {
    std::string host;
    std::uint16_t port = 0;
    SnmpVersionChoice version = SnmpVersionChoice::V2c;
    std::optional<std::string> name;
    bool community_set = false;
    // May be present on a V2c target as well; the editor compares and sends it only for V3
    // targets.
    std::optional<SnmpV3View> v3;

    bool operator==(const SnmpTargetView&) const = default;
};

// An agent that never configured shutdown reports false, no device and two zeros, and the editor
// shows its own defaults of 10 minutes and 60 seconds in their place.
struct ShutdownView {
    bool enabled = false;
    std::optional<std::string> mains_device_id;
    std::uint32_t max_on_battery_min = 0;
    std::uint32_t countdown_s = 0;

    bool operator==(const ShutdownView&) const = default;
};

// The editor copies based_on unchanged into every patch it builds from this view.
struct ConfigView {
    std::string based_on;
    SourceChoice source = SourceChoice::Unconfigured;
    std::vector<SnmpTargetView> snmp_targets;
    ShutdownView shutdown;

    bool operator==(const ConfigView&) const = default;
};

struct SnmpProbeResult {
    ProbeOutcome outcome = ProbeOutcome::NoResponse;
    std::optional<std::string> vendor;
    std::optional<std::string> model;
    std::optional<std::string> sysname;

    bool operator==(const SnmpProbeResult&) const = default;

    // The sentence shown under the tested target.
    std::string user_message(std::string_view host, std::uint16_t port) const;
};

// Wire JSON readers, one for each view record and for the probe result; patches have none here.
json::Status read(json::Reader& in, SnmpV3View& out);
json::Status read(json::Reader& in, SnmpTargetView& out);
json::Status read(json::Reader& in, ShutdownView& out);
json::Status read(json::Reader& in, ConfigView& out);
json::Status read(json::Reader& in, SnmpProbeResult& out);

// Log text for views and probe results; with no secret in a view, nothing here needs redacting.
std::string debug_text(const SnmpV3View& r);
std::string debug_text(const SnmpTargetView& r);
std::string debug_text(const ShutdownView& r);
std::string debug_text(const ConfigView& r);
std::string debug_text(const SnmpProbeResult& r);

// What to do with one stored credential.
struct SecretKeep {
    bool operator==(const SecretKeep&) const = default;
};
struct SecretClear {
    bool operator==(const SecretClear&) const = default;
};
// Only a non-empty replacement text from the editor becomes a SecretSet; an empty one becomes
// SecretKeep.
struct SecretSet {
    std::string value;
    bool operator==(const SecretSet&) const = default;
};
using SecretPatch = std::variant<SecretKeep, SecretClear, SecretSet>;

// Mirrors SnmpV3View, with each stored-key flag replaced by an instruction for that key.
struct SnmpV3Patch {
    std::string user;
    SecurityLevel security_level = SecurityLevel::NoAuthNoPriv;
    std::optional<AuthProto> auth_proto;
    SecretPatch auth_key;
    std::optional<PrivProto> priv_proto;
    SecretPatch priv_key;

    bool operator==(const SnmpV3Patch&) const = default;
};

struct SnmpTargetPatch {
    // The index in the view's snmp_targets that this target was edited from; the editor leaves it
    // unset when that index lies past the view's list.
    std::optional<std::uint32_t> from;
    std::string host;
    std::uint16_t port = 0;
    SnmpVersionChoice version = SnmpVersionChoice::V2c;
    std::optional<std::string> name;
    // Always filled by the editor, even for a V3 target, where it is usually SecretKeep.
    SecretPatch community;
    std::optional<SnmpV3Patch> v3;

    bool operator==(const SnmpTargetPatch&) const = default;
};

struct ShutdownPatch {
    bool enabled = false;
    std::optional<std::string> mains_device_id;
    std::uint32_t max_on_battery_min = 0;
    std::uint32_t countdown_s = 0;

    bool operator==(const ShutdownPatch&) const = default;
};

// Each absent section leaves that part of the configuration as it is; a present snmp_targets
// replaces the whole list, in order.
struct ConfigPatch {
    std::string based_on;
    std::optional<SourceChoice> source;
    std::optional<std::vector<SnmpTargetPatch>> snmp_targets;
    std::optional<ShutdownPatch> shutdown;

    bool operator==(const ConfigPatch&) const = default;
};

}  // namespace vantorel_ipc::config

namespace vantorel_ipc::json {

// Each names array is indexed in the enumerators' declaration order, so adding an enumerator means
// adding its name at the same place.
template <>
struct EnumTraits<config::SourceChoice> {
    static constexpr std::string_view name = "SourceChoice";
    static constexpr std::array<std::string_view, 4> names = {"Mock", "Usb", "Snmp", "Unconfigured"};
};
template <>
struct EnumTraits<config::SnmpVersionChoice> {
    static constexpr std::string_view name = "SnmpVersionChoice";
    static constexpr std::array<std::string_view, 2> names = {"V2c", "V3"};
};
template <>
struct EnumTraits<config::SecurityLevel> {
    static constexpr std::string_view name = "SecurityLevel";
    static constexpr std::array<std::string_view, 3> names = {"NoAuthNoPriv", "AuthNoPriv", "AuthPriv"};
};
template <>
struct EnumTraits<config::AuthProto> {
    static constexpr std::string_view name = "AuthProto";
    static constexpr std::array<std::string_view, 3> names = {"Md5", "Sha", "Sha256"};
};
template <>
struct EnumTraits<config::PrivProto> {
    static constexpr std::string_view name = "PrivProto";
    static constexpr std::array<std::string_view, 2> names = {"Des", "Aes"};
};
template <>
struct EnumTraits<config::ProbeOutcome> {
    static constexpr std::string_view name = "ProbeOutcome";
    static constexpr std::array<std::string_view, 6> names = {"Reachable", "NoResponse", "AuthRefused",
                                                              "NotAUps", "Unresolved", "VersionUnsupported"};
};

}  // namespace vantorel_ipc::json
