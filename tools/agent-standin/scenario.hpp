#pragma once
// The stand-in's world as a scenario file describes it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

// Key order matters on the wire only for looks, but "t" first reads better.
using Json = nlohmann::ordered_json;

// One step of the timeline: `at` seconds after the clock starts, or, with
// `on_signal` N, when the stand-in gets its Nth SIGUSR1 (a test's cue).
struct Action {
    double at = 0;
    std::uint64_t on_signal = 0;  // 0: a timed step
    std::string what;             // the "do" of the step
    Json args;                    // the whole step object
};

// How requests of one kind are answered.
struct AnswerMode {
    enum class With { Normal, Silence, Denied, Error };
    With with = With::Normal;
    int reason = 1;       // for Denied
    std::string message;  // for Error
};

struct Scenario {
    std::string agent_version;
    bool privileged = true;
    double sample_every_s = 0;  // 0: no periodic samples
    double defer_s = 300;
    double battery_test_s = 3;  // a deep test takes three times as long
    Json devices = Json::array();
    Json status = Json::object();
    Json config = Json::object();
    Json probes = Json::object();          // host, or "*", to probe result
    std::vector<Action> timeline;          // by time; equal times keep file order
    std::vector<Action> on_signal;         // by signal number; equal numbers keep file order
    std::map<std::string, AnswerMode> answers;  // request tag to mode
};

// The world served when no scenario file is given.
Scenario builtin_scenario();

// A scenario from its text; world keys left out come from the built-in one.
std::expected<Scenario, std::string> parse_scenario(std::string_view text);
std::expected<Scenario, std::string> load_scenario(const std::string& path);

// The "with" part of an answer mode, from a scenario or a timeline step.
std::expected<AnswerMode, std::string> parse_answer_mode(const Json& given);

bool is_request_tag(std::string_view tag);

}  // namespace standin
