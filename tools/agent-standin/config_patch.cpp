#include "tools/agent-standin/config_patch.hpp"

#include <cstdint>
#include <limits>
#include <optional>

namespace standin {

namespace {

// Thrown only inside this file, to leave a deep patch at the first fault.
struct Bad {
    // malformed true marks a fault in the patch's shape; false marks a well-formed patch refused
    // with a message.
    Refusal refusal;
};

[[noreturn]] void malformed(const std::string& what) { throw Bad{{true, what}}; }
[[noreturn]] void refuse(const std::string& message) { throw Bad{{false, message}}; }

constexpr std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();

// The key must be present, but a null value passes; callers that need a value check its type next.
const Json& field(const Json& obj, const char* key) {
    if (!obj.is_object() || !obj.contains(key)) malformed(std::string("missing ") + key);
    return obj[key];
}

// Absent and null both mean no value; anything else must be a non-negative integer within
// low..high, so -1, 2.5 or a text is malformed.
std::optional<std::uint64_t> optional_uint(const Json& obj, const char* key, std::uint64_t low, std::uint64_t high) {
    if (!obj.contains(key) || obj[key].is_null()) return std::nullopt;
    const Json& v = obj[key];
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() < low || v.get<std::uint64_t>() > high)
        malformed(std::string(key) + " out of range");
    return v.get<std::uint64_t>();
}

std::uint64_t uint_field(const Json& obj, const char* key, std::uint64_t low, std::uint64_t high) {
    // Runs first so that a missing key reads "missing" and not "is null".
    field(obj, key);
    auto v = optional_uint(obj, key, low, high);
    if (!v) malformed(std::string(key) + " is null");
    return *v;
}

std::optional<std::string> optional_text(const Json& obj, const char* key) {
    if (!obj.contains(key) || obj[key].is_null()) return std::nullopt;
    if (!obj[key].is_string()) malformed(std::string(key) + " is not a text");
    return obj[key].get<std::string>();
}

std::string text_field(const Json& obj, const char* key) {
    if (!field(obj, key).is_string()) malformed(std::string(key) + " is not a text");
    return obj[key].get<std::string>();
}

bool bool_field(const Json& obj, const char* key) {
    if (!field(obj, key).is_boolean()) malformed(std::string(key) + " is not a boolean");
    return obj[key].get<bool>();
}

Json text_or_null(const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); }
Json uint_or_null(const std::optional<std::uint64_t>& n) { return n ? Json(*n) : Json(nullptr); }

// Whether a credential is stored after a secret patch.
bool secret_after(const Json& secret, bool stored) {
    // A secret patch is tagged "keep", "clear" or "set"; a "set" value is only checked to be a
    // text and is never stored.
    const auto tag = text_field(secret, "t");
    if (tag == "keep") return stored;
    if (tag == "clear") return false;
    if (tag == "set") {
        text_field(secret, "value");
        return true;
    }
    malformed("unknown secret patch " + tag);
}

bool flag_of(const Json* obj, const char* key) {
    // False for no object, a missing key or a non-boolean, so a target with no old entry has no
    // credential to keep.
    return obj && obj->is_object() && obj->contains(key) && (*obj)[key].is_boolean() && (*obj)[key].get<bool>();
}

Json v3_view(const Json& p, const Json* old) {
    const Json* old_v3 = old && old->contains("v3") && (*old)["v3"].is_object() ? &(*old)["v3"] : nullptr;
    Json v;
    v["user"] = text_field(p, "user");
    v["security_level"] = uint_field(p, "security_level", 1, 3);
    v["auth_proto"] = uint_or_null(optional_uint(p, "auth_proto", 1, 3));
    v["auth_key_set"] = secret_after(field(p, "auth_key"), flag_of(old_v3, "auth_key_set"));
    v["priv_proto"] = uint_or_null(optional_uint(p, "priv_proto", 1, 2));
    v["priv_key_set"] = secret_after(field(p, "priv_key"), flag_of(old_v3, "priv_key_set"));
    return v;
}

Json target_view(const Json& old_targets, const Json& p) {
    if (!p.is_object()) malformed("a target is not an object");
    const Json* old = nullptr;
    // "from" indexes the current view's targets; without it the target is new and "keep" yields
    // false.
    if (auto from = optional_uint(p, "from", 0, u32_max)) {
        if (*from >= old_targets.size())
            refuse("The configuration has no target " + std::to_string(*from) + " to edit; load it again.");
        old = &old_targets[*from];
    }
    Json v;
    v["host"] = text_field(p, "host");
    if (v["host"].get<std::string>().empty()) refuse("An SNMP target needs a host.");
    v["port"] = uint_field(p, "port", 0, 65535);
    // Port 0 passes the range check but is refused with a message, so it counts as an error and
    // not as malformed.
    if (v["port"] == 0) refuse("Port 0 is not a valid SNMP port.");
    v["version"] = uint_field(p, "version", 1, 2);
    v["name"] = text_or_null(optional_text(p, "name"));
    v["community_set"] = secret_after(field(p, "community"), flag_of(old, "community_set"));
    // The v3 key must be present even when null; null gives a target with no v3 block.
    field(p, "v3");
    v["v3"] = p["v3"].is_null() ? Json(nullptr) : v3_view(p["v3"], old);
    return v;
}

bool has_device(const Json& devices, const std::string& uid) {
    for (const auto& d : devices)
        if (d.value("device_uid", "") == uid) return true;
    return false;
}

Json shutdown_view(const Json& p, const Json& devices, std::vector<std::string>& warnings) {
    if (!p.is_object()) malformed("shutdown is not an object");
    Json v;
    const bool enabled = bool_field(p, "enabled");
    v["enabled"] = enabled;
    const auto mains = optional_text(p, "mains_device_id");
    v["mains_device_id"] = text_or_null(mains);
    v["max_on_battery_min"] = uint_field(p, "max_on_battery_min", 0, u32_max);
    v["countdown_s"] = uint_field(p, "countdown_s", 0, u32_max);
    // At most one warning: for shutdown enabled with no UPS chosen, or else for a chosen UPS
    // absent from devices.
    if (enabled && (!mains || mains->empty()))
        warnings.push_back("Automatic shutdown is on, but no UPS is chosen for this computer: it will never start.");
    else if (mains && !mains->empty() && !has_device(devices, *mains))
        warnings.push_back("The UPS chosen for this computer (" + *mains + ") is not connected now.");
    return v;
}

}  // namespace

std::expected<Patched, Refusal> apply_config_patch(const Json& view, const Json& patch, const Json& devices) {
    try {
        if (!patch.is_object()) malformed("the patch is not an object");
        text_field(patch, "based_on");
        // The result starts as a copy of the view; parts whose patch entry is null stay as they
        // were, and based_on is checked to be a text but not applied.
        Patched out{view, {}};
        field(patch, "source");
        if (auto source = optional_uint(patch, "source", 1, 4)) out.view["source"] = *source;
        if (!field(patch, "snmp_targets").is_null()) {
            if (!patch["snmp_targets"].is_array()) malformed("snmp_targets is not a list");
            const Json old = view.value("snmp_targets", Json::array());
            Json targets = Json::array();
            bool v3 = false;
            for (const auto& p : patch["snmp_targets"]) {
                targets.push_back(target_view(old, p));
                v3 = v3 || targets.back()["version"] == 2;
            }
            out.view["snmp_targets"] = std::move(targets);
            if (v3) out.warnings.push_back("SNMPv3 targets are saved, but this agent does not read them yet.");
        }
        if (!field(patch, "shutdown").is_null()) out.view["shutdown"] = shutdown_view(patch["shutdown"], devices, out.warnings);
        // Both keys are known to be present here, since field checked them above.
        const bool touches_source = !patch["source"].is_null() || !patch["snmp_targets"].is_null();
        // The warning for source 3 with no targets comes only when this patch changed the source
        // or the target list.
        if (touches_source && out.view.value("source", 0) == 3 && out.view.value("snmp_targets", Json::array()).empty())
            out.warnings.push_back("No SNMP target is configured: the agent reads no UPS.");
        return out;
    } catch (const Bad& bad) {
        return std::unexpected(bad.refusal);
    }
}

std::expected<Json, Refusal> target_from_patch(const Json& view, const Json& target) {
    try {
        // A single target is checked against the current list, which its "from" indexes, with no
        // patch around it.
        return target_view(view.value("snmp_targets", Json::array()), target);
    } catch (const Bad& bad) {
        return std::unexpected(bad.refusal);
    }
}

}  // namespace standin
