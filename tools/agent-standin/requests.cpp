// The stand-in's answers to the twelve requests.
#include "tools/agent-standin/config_patch.hpp"
#include "tools/agent-standin/world.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace standin {

namespace {

// Thrown only inside this file: the request lacks a field or has a wrong one.
struct Malformed {};

Json ok() { return Json{{"t", "ok"}}; }

Json ok_with_warning(const std::string& message) {
    Json r;
    r["t"] = "ok_with_warning";
    r["message"] = message;
    return r;
}

Json error(const std::string& message) {
    Json r;
    r["t"] = "error";
    r["message"] = message;
    return r;
}

Json denied(int reason) {
    Json r;
    r["t"] = "denied";
    r["reason"] = reason;
    return r;
}

// These accessors throw Malformed instead of returning an error, so a missing or wrongly typed
// field anywhere in a handler unwinds straight to answer(), which replies denied(3).
const Json& field(const Json& req, const char* key) {
    if (!req.contains(key)) throw Malformed{};
    return req[key];
}

std::string text(const Json& req, const char* key) {
    if (!field(req, key).is_string()) throw Malformed{};
    return req[key].get<std::string>();
}

// Accepts only an unsigned integer no larger than max; a negative number, a fraction or a string
// throws, and so does kind 300 when max is 255.
std::uint64_t number(const Json& req, const char* key, std::uint64_t max) {
    const Json& v = field(req, key);
    if (!v.is_number_unsigned() || v.get<std::uint64_t>() > max) throw Malformed{};
    return v.get<std::uint64_t>();
}

// Wall-clock seconds rounded down to a whole second, e.g. 12.7 becomes 12.
std::int64_t stamp(Now now) { return static_cast<std::int64_t>(std::floor(now.wall)); }

// Indexed by the command kind; the empty first entry keeps kind 0 out, and send_command rejects
// kind 0 and anything from 7 up before it indexes.
constexpr std::array<const char*, 7> command_names{
    "", "beeper_enable", "beeper_disable", "beeper_mute", "battery_test_quick", "battery_test_deep", "battery_test_cancel",
};

// The model comes first, then the vendor; the device_uid fallback is a string on every device that
// passed the scenario checks.
std::string label(const Json& device) {
    for (const char* key : {"model", "vendor"})
        if (device.contains(key) && device[key].is_string()) return device[key].get<std::string>();
    return device["device_uid"].get<std::string>();
}

// Any other source value, null included, reads as "unconfigured".
std::string source_name(const Json& choice) {
    if (choice == 1) return "mock";
    if (choice == 2) return "usb";
    if (choice == 3) return "snmp";
    return "unconfigured";
}

constexpr const char* stale_text = "The configuration was changed in the meantime; load it again.";

}  // namespace

// The order is fixed: an invalid tag is denied first, then a scenario answer mode may replace the
// answer, and only then does the normal handler run; every reply given carries the request's id.
Reply World::answer(std::uint64_t id, const Json& req, Now now) {
    last_now_ = now;
    Reply reply;
    auto respond = [&](const Json& res) {
        Json message;
        message["t"] = "response";
        message["id"] = id;
        message["res"] = res;
        reply.response = compact(message);
    };
    if (!req.is_object() || !req.contains("t") || !req["t"].is_string() ||
        !is_request_tag(req["t"].get<std::string>())) {
        respond(denied(3));
        return reply;
    }
    const auto tag = req["t"].get<std::string>();
    // Silence leaves reply.response empty, which the server logs as left unanswered; no mode
    // changes any world state.
    if (auto mode = scenario_.answers.find(tag); mode != scenario_.answers.end()) {
        switch (mode->second.with) {
        case AnswerMode::With::Silence: return reply;
        case AnswerMode::With::Denied: respond(denied(mode->second.reason)); return reply;
        case AnswerMode::With::Error: respond(error(mode->second.message)); return reply;
        case AnswerMode::With::Normal: break;
        }
    }
    try {
        respond(respond_to(tag, req, now, reply.effects));
    } catch (const Malformed&) {
        // Effects a handler gathered before it threw are dropped, so no push goes out for a denied
        // request.
        reply.effects.clear();
        respond(denied(3));
        return reply;
    }
    // Only a subscribe handled normally marks the session and starts the clock; one answered by a
    // scenario mode has already returned above and does neither.
    if (tag == "subscribe") {
        reply.subscribed = true;
        start_clock(now);
    }
    return reply;
}

// answer() has already checked that the tag is one of the twelve, so whatever is not matched here
// can only be get_shutdown_notice.
Json World::respond_to(const std::string& tag, const Json& req, Now now, Effects& effects) {
    if (tag == "subscribe") return ok();
    if (tag == "get_snapshot") return Json{{"t", "snapshot"}, {"devices", devices_}};
    if (tag == "get_service_status") return tagged("service_status", status_);
    if (tag == "get_config_raw") return Json{{"t", "config_raw"}, {"json", compact(config_)}};
    if (tag == "send_command") return send_command(req, now);
    if (tag == "enroll") return enroll(req, now, effects);
    if (tag == "get_config_view") return tagged("config_view", config_);
    if (tag == "set_config") return set_config(req, effects);
    if (tag == "test_snmp_target") return test_snmp_target(req);
    if (tag == "shutdown_defer") return shutdown_answer(req, true, now, effects);
    if (tag == "shutdown_ignore") return shutdown_answer(req, false, now, effects);
    // get_shutdown_notice
    return Json{{"t", "shutdown_notice"}, {"notice", live_episode() ? *episode_ : Json(nullptr)}};
}

Json World::send_command(const Json& req, Now now) {
    const auto uid = text(req, "device_uid");
    const auto kind = number(req, "kind", 255);
    const Json* d = device(uid);
    if (!d) return error("No UPS with the id " + uid + " is connected.");
    // Kinds run from 1 to 6, the table size less its empty first entry; a device must also list
    // the command name among its capabilities.
    if (kind < 1 || kind >= command_names.size()) return error("Unknown device command " + std::to_string(kind) + ".");
    const std::string name = command_names[kind];
    const Json caps = d->value("capabilities", Json::array());
    if (std::find(caps.begin(), caps.end(), Json(name)) == caps.end())
        return error(label(*d) + " does not support " + name + ".");

    // A battery test reports its result a little later; cancelling drops it.
    if (name == "battery_test_cancel") {
        // Removes every pending entry in later_ whose device is this one, not only a test report.
        std::erase_if(later_, [&uid](const auto& entry) { return entry.second["device"] == uid; });
    } else if (name.starts_with("battery_test_")) {
        Json result{{"do", "event"}, {"device", uid}, {"event_type", 6}, {"severity", 1}};
        // A quick test takes battery_test_s and a deep one three times that; with the default 3 s
        // the report comes 3 or 9 s later, keyed by monotonic due time.
        const double takes = scenario_.battery_test_s * (name == "battery_test_quick" ? 1 : 3);
        later_.emplace(now.mono + takes, std::move(result));
    }
    return ok();
}

Json World::enroll(const Json& req, Now now, Effects& effects) {
    const auto blob = text(req, "blob");
    if (!blob.starts_with("UPS1")) return error("This is not a connection code: a code starts with UPS1.");
    // Read before it is overwritten, so a second enroll still succeeds but answers with a warning.
    const bool again = status_["enrolled"] == true;
    status_["enrolled"] = true;
    status_["cloud_reachable"] = true;
    status_["last_ship_ts"] = stamp(now);
    // An id is made only while none is a string yet, from a hash of the code, so enrolling again
    // keeps the first id.
    if (!status_.contains("agent_id") || !status_["agent_id"].is_string())
        status_["agent_id"] = "agt-" + std::to_string(std::hash<std::string>{}(blob) % 0xFFFFFF);
    effects = status_push();
    if (again) return ok_with_warning("The agent was enrolled already; it now reports to the cloud of the new code.");
    return ok();
}

Json World::set_config(const Json& req, Effects& effects) {
    const Json& patch = field(req, "patch");
    if (!patch.is_object()) throw Malformed{};
    // The patch must name the current config token; next_token below replaces it, so a second
    // patch built on the same view is refused as stale.
    if (text(patch, "based_on") != config_["based_on"]) return error(stale_text);
    auto patched = apply_config_patch(config_, patch, devices_);
    if (!patched) {
        // A malformed patch is denied like any other bad field, while a well-formed but
        // unacceptable one gets an error carrying the patch's message.
        if (patched.error().malformed) throw Malformed{};
        return error(patched.error().message);
    }
    // Compared before config_ is replaced, since the new view is moved into it on the next line.
    const bool source_changed = patched->view["source"] != config_["source"];
    config_ = std::move(patched->view);
    next_token();
    if (source_changed) status_["source"] = source_name(config_["source"]);
    sync_status_with_config();
    effects = status_push();
    if (patched->warnings.empty()) return ok();
    std::string text;
    // All warnings go into one message, separated by single spaces.
    for (const auto& w : patched->warnings) text += (text.empty() ? "" : " ") + w;
    return ok_with_warning(text);
}

Json World::test_snmp_target(const Json& req) {
    const Json& target = field(req, "target");
    // The target is only checked and turned into a view, never stored; its host chooses the probe
    // result: an exact host entry, then "*", then outcome 2.
    if (text(req, "based_on") != config_["based_on"]) return error(stale_text);
    auto view = target_from_patch(config_, target);
    if (!view) {
        if (view.error().malformed) throw Malformed{};
        return error(view.error().message);
    }
    const auto host = (*view)["host"].get<std::string>();
    const Json& probes = scenario_.probes;
    if (probes.contains(host)) return tagged("snmp_probe", probes[host]);
    if (probes.contains("*")) return tagged("snmp_probe", probes["*"]);
    return Json{{"t", "snmp_probe"}, {"outcome", 2}};
}

Json World::shutdown_answer(const Json& req, bool defer, Now now, Effects& effects) {
    const auto number_asked = number(req, "episode", std::numeric_limits<std::uint64_t>::max());
    // Only the episode currently live can be answered; any other number, or none live, gets an
    // error naming the number asked.
    if (!live_episode() || (*episode_)["episode"] != number_asked)
        return error("No automatic shutdown with episode " + std::to_string(number_asked) + " is running.");
    Json& e = *episode_;
    if (defer) {
        if (e["can_defer"] != true) return error("This shutdown cannot be postponed.");
        // Each defer spends one of defers_left_, and can_defer stays true only while some remain;
        // the deadline is the whole second now plus defer_s rounded up, e.g. 12.7 and 300 give
        // 312.
        --defers_left_;
        e["phase"] = 2;
        e["deadline_ts"] = stamp(now) + static_cast<std::int64_t>(std::ceil(scenario_.defer_s));
        e["can_defer"] = defers_left_ > 0;
    } else {
        // Ignoring moves the episode to phase 3 and ends further defers; both answers push the
        // changed episode to subscribers.
        e["phase"] = 3;
        e["can_defer"] = false;
    }
    effects = push(tagged("shutdown", e));
    return ok();
}

}  // namespace standin
