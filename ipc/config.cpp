/*
 * Reads the agent's configuration views and SNMP probe results from JSON, turns a probe result
 * into a sentence for the user, and renders each view as debug text. Each reader hands
 * record::read_whole the type's name and a list pairing every key with the member it fills, marked
 * required, optional or defaulted. The debug_text functions list the same members in the same
 * order as their readers.
 */
#include "ipc/config.hpp"

#include "ipc/debug_text.hpp"
#include "ipc/record.hpp"

#include <string>

namespace vantorel_ipc::config {
// The view carries auth_key_set and priv_key_set rather than the keys themselves; the two
// protocols are optional and every other key is required.
json::Status read(json::Reader& in, SnmpV3View& out) {
    using R = SnmpV3View;
    return record::read_whole(
        in, "SnmpV3View", out, json::required("user", &R::user), json::required("security_level", &R::security_level),
        json::optional("auth_proto", &R::auth_proto), json::required("auth_key_set", &R::auth_key_set),
        json::optional("priv_proto", &R::priv_proto), json::required("priv_key_set", &R::priv_key_set));
}

// community_set stands in the place of a community text; name and v3 may be missing, while the
// other keys are required.
json::Status read(json::Reader& in, SnmpTargetView& out) {
    using R = SnmpTargetView;
    return record::read_whole(in, "SnmpTargetView", out, json::required("host", &R::host),
                              json::required("port", &R::port), json::required("version", &R::version),
                              json::optional("name", &R::name), json::required("community_set", &R::community_set),
                              json::optional("v3", &R::v3));
}

json::Status read(json::Reader& in, ShutdownView& out) {
    using R = ShutdownView;
    // Every key here is defaulted or optional and none is required, unlike the other views.
    return record::read_whole(in, "ShutdownView", out, json::defaulted("enabled", &R::enabled),
                              json::optional("mains_device_id", &R::mains_device_id),
                              json::defaulted("max_on_battery_min", &R::max_on_battery_min),
                              json::defaulted("countdown_s", &R::countdown_s));
}

json::Status read(json::Reader& in, ConfigView& out) {
    using R = ConfigView;
    // shutdown is the only key of the view that is not required, and it is defaulted rather than
    // optional.
    return record::read_whole(in, "ConfigView", out, json::required("based_on", &R::based_on),
                              json::required("source", &R::source), json::required("snmp_targets", &R::snmp_targets),
                              json::defaulted("shutdown", &R::shutdown));
}

json::Status read(json::Reader& in, SnmpProbeResult& out) {
    using R = SnmpProbeResult;
    return record::read_whole(in, "SnmpProbeResult", out, json::required("outcome", &R::outcome),
                              json::optional("vendor", &R::vendor), json::optional("model", &R::model),
                              json::optional("sysname", &R::sysname));
}

// A reachable device is described by vendor and model joined by one space, then sysname in
// brackets: vendor V, model M and sysname S give "Answers: V M (S).", and none of the three gives
// "Answers: a device."
std::string SnmpProbeResult::user_message(std::string_view host, std::uint16_t port) const {
    switch (outcome) {
    case ProbeOutcome::Reachable: {
        std::string words;
        if (vendor) {
            words = *vendor;
        }
        if (model) {
            // The space is added only when a vendor came first, so a model alone has no leading
            // space.
            if (vendor) {
                words += ' ';
            }
            words += *model;
        }
        if (words.empty()) {
            words = "a device";
        }
        std::string text = "Answers: " + words;
        if (sysname) {
            text += " (" + *sysname + ")";
        }
        return text + ".";
    }
    case ProbeOutcome::NoResponse:
        // The port is written in decimal after the host, so host h and port 161 begin the text
        // with "h:161".
        return std::string(host) + ":" + std::to_string(port) +
               " does not answer. Check the address, the port and the firewall; a wrong community also leaves an "
               "SNMPv2c agent silent.";
    case ProbeOutcome::AuthRefused:
        return "The device answers but refuses the credentials.";
    case ProbeOutcome::NotAUps:
        return "It answers, but exposes no UPS data.";
    case ProbeOutcome::Unresolved:
        return "Host name cannot be resolved: " + std::string(host) + ".";
    case ProbeOutcome::VersionUnsupported:
        return "This agent does not query SNMPv3 yet: the target can be saved, but it will not be read.";
    }
    // Only a value built outside the reader can get here; no sentence fits it.
    return {};
}

std::string debug_text(const SnmpV3View& r) {
    return debug::StructText("SnmpV3View")
        .field("user", r.user)
        .field("security_level", r.security_level)
        .field("auth_proto", r.auth_proto)
        .field("auth_key_set", r.auth_key_set)
        .field("priv_proto", r.priv_proto)
        .field("priv_key_set", r.priv_key_set)
        .finish();
}

std::string debug_text(const SnmpTargetView& r) {
    return debug::StructText("SnmpTargetView")
        .field("host", r.host)
        .field("port", r.port)
        .field("version", r.version)
        .field("name", r.name)
        .field("community_set", r.community_set)
        .field("v3", r.v3)
        .finish();
}

std::string debug_text(const ShutdownView& r) {
    return debug::StructText("ShutdownView")
        .field("enabled", r.enabled)
        .field("mains_device_id", r.mains_device_id)
        .field("max_on_battery_min", r.max_on_battery_min)
        .field("countdown_s", r.countdown_s)
        .finish();
}

std::string debug_text(const ConfigView& r) {
    return debug::StructText("ConfigView")
        .field("based_on", r.based_on)
        .field("source", r.source)
        .field("snmp_targets", r.snmp_targets)
        .field("shutdown", r.shutdown)
        .finish();
}

std::string debug_text(const SnmpProbeResult& r) {
    return debug::StructText("SnmpProbeResult")
        .field("outcome", r.outcome)
        .field("vendor", r.vendor)
        .field("model", r.model)
        .field("sysname", r.sysname)
        .finish();
}

}  // namespace vantorel_ipc::config
