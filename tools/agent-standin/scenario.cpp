/*
 * Turns scenario JSON into a validated Scenario. load_scenario reads a file and hands its text to
 * parse_scenario, which parses it with comments allowed and lays it over a copy of the built-in
 * scenario; read_scenario then checks each top-level key in turn and stops at the first problem,
 * returning it as text naming the key or the timeline step. Timeline steps are split into timed
 * and SIGUSR1-cued lists and stable-sorted. The built-in scenario is parsed once and cached;
 * parse_answer_mode and is_request_tag serve both the loader and request handling.
 */
#include "tools/agent-standin/scenario.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace standin {

// Parsed once, by builtin_scenario below.
extern const std::string_view builtin_scenario_text;

namespace {

// The only tags is_request_tag accepts; they are checked for incoming requests, for the keys of
// "answers" and for answer steps in a timeline.
constexpr std::array request_tags{
    "subscribe",      "get_snapshot", "get_service_status", "get_config_raw",
    "send_command",   "enroll",       "get_config_view",    "set_config",
    "test_snmp_target", "shutdown_defer", "shutdown_ignore", "get_shutdown_notice",
};

using Problem = std::optional<std::string>;

bool is_uint(const Json& v, std::uint64_t max) {
    return v.is_number_unsigned() && v.get<std::uint64_t>() <= max;
}

// Any JSON number from zero up passes, integer or fraction: 0.5 passes, -1 fails.
bool is_seconds(const Json& v) { return v.is_number() && v.get<double>() >= 0; }

// Checks an optional key of a step; absent and null pass.
template <typename Test>
Problem optional_key(const Json& step, const char* key, Test test, const char* expected) {
    // A null value counts as absent, so a step may write "device": null and pass.
    if (!step.contains(key) || step[key].is_null() || test(step[key])) return std::nullopt;
    return std::string(key) + " must be " + expected;
}

template <typename Test>
Problem required_key(const Json& step, const char* key, Test test, const char* expected) {
    // Only a missing key fails here; a key that is present goes on to optional_key, where null
    // still passes.
    if (!step.contains(key)) return std::string("needs ") + key;
    return optional_key(step, key, test, expected);
}

auto is_string = [](const Json& v) { return v.is_string(); };
auto is_object = [](const Json& v) { return v.is_object(); };
auto is_bool = [](const Json& v) { return v.is_boolean(); };
auto is_byte = [](const Json& v) { return is_uint(v, 255); };
auto is_cause = [](const Json& v) { return v.is_number_unsigned() && (v == 1 || v == 2); };
auto is_end_phase = [](const Json& v) { return v.is_number_unsigned() && (v == 4 || v == 5); };
auto is_count = [](const Json& v) { return v.is_number_unsigned(); };

// Every check in the list has already run when the list is built; only the first problem, in list
// order, is reported.
Problem first(std::initializer_list<Problem> problems) {
    for (const auto& p : problems)
        if (p) return p;
    return std::nullopt;
}

// Stops at the first bad device. A state may be absent, null or an object; capabilities, when
// present, must be an array.
Problem check_devices(const Json& devices) {
    if (!devices.is_array()) return "devices must be an array";
    for (const auto& d : devices) {
        if (!d.is_object() || !d.contains("device_uid") || !d["device_uid"].is_string())
            return "every device needs a device_uid";
        if (d.contains("state") && !d["state"].is_null() && !d["state"].is_object())
            return "the state of " + d["device_uid"].get<std::string>() + " must be an object";
        if (d.contains("capabilities") && !d["capabilities"].is_array())
            return "the capabilities of " + d["device_uid"].get<std::string>() + " must be an array";
    }
    return std::nullopt;
}

// Checks only the keys that a step of this kind reads; any kind not listed here is an error.
Problem check_step(const std::string& what, const Json& step) {
    if (what == "sample")
        return first({optional_key(step, "device", is_string, "a device id"),
                      optional_key(step, "state", is_object, "an object")});
    if (what == "event")
        return first({required_key(step, "device", is_string, "a device id"),
                      required_key(step, "event_type", is_byte, "an integer 0 to 255"),
                      optional_key(step, "severity", is_byte, "an integer 0 to 255")});
    if (what == "status" || what == "config") return required_key(step, "set", is_object, "an object");
    if (what == "devices") {
        if (!step.contains("set")) return "needs set";
        return check_devices(step["set"]);
    }
    if (what == "shutdown")
        return first({optional_key(step, "device", is_string, "a device id"),
                      optional_key(step, "cause", is_cause, "1 or 2"),
                      optional_key(step, "countdown_s", is_seconds, "a number of seconds"),
                      optional_key(step, "can_defer", is_bool, "true or false"),
                      optional_key(step, "episode", is_count, "an unsigned integer"),
                      optional_key(step, "defers", is_count, "an unsigned integer")});
    if (what == "shutdown_end") return optional_key(step, "phase", is_end_phase, "4 or 5");
    if (what == "drop") return optional_key(step, "for_s", is_seconds, "a number of seconds");
    if (what == "garbage")
        return optional_key(
            step, "line",
            [](const Json& v) { return v.is_string() && v.get<std::string>().find('\n') == std::string::npos; },
            "a text without line breaks");
    if (what == "answer") {
        if (!step.contains("request") || !step["request"].is_string() ||
            !is_request_tag(step["request"].get<std::string>()))
            return "request must be a request tag";
        // The answer step itself is parsed as the mode, so its with, reason and message sit beside
        // request in the same object.
        if (auto mode = parse_answer_mode(step); !mode) return mode.error();
        return std::nullopt;
    }
    return "unknown step \"" + what + "\"";
}

struct Timeline {
    std::vector<Action> timed, on_signal;
};

// The i in each message is the step's position in the file, before sorting, so an author can find
// the step.
std::expected<Timeline, std::string> read_timeline(const Json& steps) {
    if (!steps.is_array()) return std::unexpected("timeline must be an array");
    Timeline timeline;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Json& step = steps[i];
        const std::string where = "timeline[" + std::to_string(i) + "]";
        if (!step.is_object()) return std::unexpected(where + " must be an object");
        const bool cued = step.contains("on_signal");
        if (cued && step.contains("at")) return std::unexpected(where + ": either at or on_signal");
        // Zero is refused because Action uses on_signal 0 to mark a timed step.
        if (cued && !(step["on_signal"].is_number_unsigned() && step["on_signal"] != 0))
            return std::unexpected(where + ": on_signal must be a signal number from 1");
        if (!cued && (!step.contains("at") || !is_seconds(step["at"])))
            return std::unexpected(where + ": at must be a number of seconds");
        if (!step.contains("do") || !step["do"].is_string())
            return std::unexpected(where + ": needs do");
        const auto what = step["do"].get<std::string>();
        if (auto problem = check_step(what, step)) return std::unexpected(where + " (" + what + "): " + *problem);
        // The whole step object is kept as args, so the step's other keys are still there when it
        // runs.
        if (cued) timeline.on_signal.push_back({0, step["on_signal"].get<std::uint64_t>(), what, step});
        else timeline.timed.push_back({step["at"].get<double>(), 0, what, step});
    }
    // Stable sorts keep file order for equal keys: two steps at 5 s, or two on signal 1, run in
    // the order written.
    std::stable_sort(timeline.timed.begin(), timeline.timed.end(),
                     [](const Action& a, const Action& b) { return a.at < b.at; });
    std::stable_sort(timeline.on_signal.begin(), timeline.on_signal.end(),
                     [](const Action& a, const Action& b) { return a.on_signal < b.on_signal; });
    return timeline;
}

// Keys are host names or "*"; each probe needs an outcome from 0 to 255.
Problem check_probes(const Json& probes) {
    if (!probes.is_object()) return "probes must be an object";
    for (const auto& [host, probe] : probes.items())
        if (!probe.is_object() || !probe.contains("outcome") || !is_byte(probe["outcome"]))
            return "probe for " + host + " needs an outcome";
    return std::nullopt;
}

// With a base, only the world keys are copied; timings, the timeline and answer modes always start
// from their defaults and come from this document alone.
std::expected<Scenario, std::string> read_scenario(const Json& doc, const Scenario* base) {
    if (!doc.is_object()) return std::unexpected("a scenario is one JSON object");
    Scenario s;
    if (base) {
        s.agent_version = base->agent_version;
        s.privileged = base->privileged;
        s.devices = base->devices;
        s.status = base->status;
        s.config = base->config;
        s.probes = base->probes;
    }
    // Keys are read in document order, since Json keeps insertion order, and the first key with a
    // problem ends the read.
    for (const auto& [key, value] : doc.items()) {
        Problem problem;
        if (key == "agent_version") {
            if (!value.is_string()) problem = "agent_version must be a text";
            else s.agent_version = value.get<std::string>();
        } else if (key == "privileged") {
            if (!value.is_boolean()) problem = "privileged must be true or false";
            else s.privileged = value.get<bool>();
        } else if (key == "sample_every_s" || key == "defer_s" || key == "battery_test_s") {
            if (!is_seconds(value)) problem = key + " must be a number of seconds";
            else if (key == "sample_every_s") s.sample_every_s = value.get<double>();
            else if (key == "defer_s") s.defer_s = value.get<double>();
            else s.battery_test_s = value.get<double>();
        } else if (key == "devices") {
            problem = check_devices(value);
            s.devices = value;
        } else if (key == "status" || key == "config") {
            if (!value.is_object()) problem = key + " must be an object";
            (key == "status" ? s.status : s.config) = value;
        } else if (key == "probes") {
            problem = check_probes(value);
            s.probes = value;
        } else if (key == "timeline") {
            auto timeline = read_timeline(value);
            if (!timeline) return std::unexpected(timeline.error());
            s.timeline = std::move(timeline->timed);
            s.on_signal = std::move(timeline->on_signal);
        } else if (key == "answers") {
            // Answer problems return at once, each with the tag it belongs to.
            if (!value.is_object()) return std::unexpected("answers must be an object");
            for (const auto& [tag, given] : value.items()) {
                if (!is_request_tag(tag)) return std::unexpected("answers: unknown request " + tag);
                auto mode = parse_answer_mode(given);
                if (!mode) return std::unexpected("answers." + tag + ": " + mode.error());
                s.answers[tag] = *mode;
            }
        } else {
            problem = "unknown key " + key;
        }
        if (problem) return std::unexpected(*problem);
    }
    // An explicitly empty agent_version is also replaced by the default.
    if (s.agent_version.empty()) s.agent_version = "0.0.0";
    // The status is rebuilt so that agent_version is its first key, followed by the scenario's
    // keys in their order.
    if (!s.status.contains("agent_version")) {
        Json status;
        status["agent_version"] = s.agent_version;
        for (const auto& [key, value] : s.status.items()) status[key] = value;
        s.status = std::move(status);
    }
    // Defaults that requests rely on: set_config and test_snmp_target compare against based_on.
    if (!s.config.contains("based_on")) s.config["based_on"] = "rev-1";
    if (!s.config.contains("snmp_targets")) s.config["snmp_targets"] = Json::array();
    return s;
}

}  // namespace

bool is_request_tag(std::string_view tag) {
    return std::find(request_tags.begin(), request_tags.end(), tag) != request_tags.end();
}

// The object must carry a string with; reason and message are read only for the modes that use
// them.
std::expected<AnswerMode, std::string> parse_answer_mode(const Json& given) {
    if (!given.is_object() || !given.contains("with") || !given["with"].is_string())
        return std::unexpected("needs with: normal, silence, denied or error");
    AnswerMode mode;
    const auto with = given["with"].get<std::string>();
    if (with == "normal") {
        mode.with = AnswerMode::With::Normal;
    } else if (with == "silence") {
        mode.with = AnswerMode::With::Silence;
    } else if (with == "denied") {
        mode.with = AnswerMode::With::Denied;
        if (given.contains("reason")) {
            // A denied reason must be 1, 2 or 3; without one, AnswerMode's default of 1 stays.
            if (!is_uint(given["reason"], 3) || given["reason"] == 0) return std::unexpected("reason must be 1, 2 or 3");
            mode.reason = given["reason"].get<int>();
        }
    } else if (with == "error") {
        mode.with = AnswerMode::With::Error;
        mode.message = "The agent could not carry out the request.";
        if (given.contains("message")) {
            if (!given["message"].is_string()) return std::unexpected("message must be a text");
            mode.message = given["message"].get<std::string>();
        }
    } else {
        return std::unexpected("with must be normal, silence, denied or error");
    }
    return mode;
}

Scenario builtin_scenario() {
    // The static is initialized once, on the first call, and each call returns a copy.
    static const auto builtin = [] {
        // No exceptions are thrown and comments are allowed; invalid text would give a discarded
        // value, which read_scenario rejects as not an object.
        const Json doc = Json::parse(builtin_scenario_text, nullptr, false, true);
        return read_scenario(doc, nullptr);
    }();
    if (!builtin) {
        // Only a broken edit of the built-in file gets here; the tests load it.
        std::fprintf(stderr, "agent-standin: built-in scenario: %s\n", builtin.error().c_str());
        std::abort();
    }
    return *builtin;
}

std::expected<Scenario, std::string> parse_scenario(std::string_view text) {
    // With exceptions off, invalid JSON comes back as a discarded value instead of throwing, and
    // is reported as such.
    const Json doc = Json::parse(text, nullptr, false, true);
    if (doc.is_discarded()) return std::unexpected("not valid JSON");
    const Scenario base = builtin_scenario();
    return read_scenario(doc, &base);
}

std::expected<Scenario, std::string> load_scenario(const std::string& path) {
    // Read in binary mode, so the bytes reach the parser unchanged; every error is prefixed with
    // the path.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    auto s = parse_scenario(text.str());
    if (!s) return std::unexpected(path + ": " + s.error());
    return s;
}

}  // namespace standin
