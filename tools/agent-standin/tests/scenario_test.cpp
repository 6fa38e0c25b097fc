// Reading scenario files: the examples, inheritance from the built-in world,
// and faults named clearly.
#include "tools/agent-standin/scenario.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace standin {
namespace {

// The built-in world must have two devices, a positive sampling period and at least one timeline
// step. Then every entry in the STANDIN_SCENARIOS directory must load with two devices, so any
// file placed there that is not a valid scenario fails this test.
TEST(StandinScenario, BuiltInAndExamplesLoad) {
    const Scenario builtin = builtin_scenario();
    EXPECT_EQ(builtin.devices.size(), 2u);
    EXPECT_GT(builtin.sample_every_s, 0);
    EXPECT_FALSE(builtin.timeline.empty());

    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(STANDIN_SCENARIOS)) {
        // The trace names the file being loaded, so a failure points at the file that broke.
        SCOPED_TRACE(entry.path().string());
        const auto s = load_scenario(entry.path().string());
        // load_scenario's result tests false on failure and carries the message in error(), which
        // the assertion prints.
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(s->devices.size(), 2u);
        ++files;
    }
    // At least two files must be read, so an empty or wrong directory cannot pass by looping zero
    // times.
    EXPECT_GE(files, 2);

    const auto failure = load_scenario(std::string(STANDIN_SCENARIOS) + "/power-failure.json");
    ASSERT_TRUE(failure);
    bool countdown = false;
    // The flag stays true once any step is a "shutdown", wherever it sits in the timeline.
    for (const auto& step : failure->timeline) countdown = countdown || step.what == "shutdown";
    EXPECT_TRUE(countdown) << "the power failure ends in a countdown";
}

// A scenario that gives only a timeline takes its devices, config and agent version from the
// built-in world. Behaviour such as periodic sampling is not inherited: sample_every_s stays 0
// although the built-in value is positive.
TEST(StandinScenario, WorldComesFromTheBuiltInBehaviourDoesNot) {
    const auto s = parse_scenario(R"({ "timeline": [ { "at": 1, "do": "drop" } ] })");
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->devices, builtin_scenario().devices);
    EXPECT_EQ(s->config, builtin_scenario().config);
    EXPECT_EQ(s->agent_version, "2.4.0");
    EXPECT_EQ(s->sample_every_s, 0);
    ASSERT_EQ(s->timeline.size(), 1u);

    // Keys that are given replace the built-in ones even when empty: "devices": [] leaves no
    // devices. An empty status object still gets agent_version filled in.
    const auto empty = parse_scenario(R"({ "devices": [], "status": {} })");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->devices.empty());
    EXPECT_EQ(empty->status["agent_version"], "2.4.0");
}

// Each row pairs bad scenario text with a fragment of the expected error. Only the fragment has to
// appear somewhere in the message, so the rest of the wording can change without touching these
// rows.
TEST(StandinScenario, FaultsAreNamed) {
    struct Row {
        const char* text;
        const char* fault;
    };
    const Row rows[] = {
        {"{", "not valid JSON"},
        {"[]", "one JSON object"},
        {R"({"colour": 1})", "unknown key colour"},
        {R"({"sample_every_s": -1})", "sample_every_s"},
        {R"({"devices": [{"model": "x"}]})", "device_uid"},
        {R"({"timeline": [{"do": "drop"}]})", "timeline[0]: at"},
        {R"({"timeline": [{"at": 1, "on_signal": 1, "do": "drop"}]})", "timeline[0]: either at or on_signal"},
        {R"({"timeline": [{"on_signal": 0, "do": "drop"}]})", "on_signal must be a signal number from 1"},
        {R"({"timeline": [{"on_signal": "first", "do": "drop"}]})", "on_signal must be"},
        {R"({"timeline": [{"on_signal": 1, "do": "devices"}]})", "timeline[0] (devices): needs set"},
        {R"({"timeline": [{"at": 1, "do": "explode"}]})", "unknown step \"explode\""},
        {R"({"timeline": [{"at": 1, "do": "event", "event_type": 1}]})", "timeline[0] (event): needs device"},
        {R"({"timeline": [{"at": 1, "do": "event", "device": "a", "event_type": 300}]})", "event_type"},
        {R"({"timeline": [{"at": 1, "do": "shutdown", "cause": 3}]})", "cause must be 1 or 2"},
        {R"({"timeline": [{"at": 1, "do": "shutdown_end", "phase": 2}]})", "phase must be 4 or 5"},
        {R"({"timeline": [{"at": 1, "do": "answer", "request": "reboot", "with": "error"}]})", "request tag"},
        {R"({"timeline": [{"at": 1, "do": "garbage", "line": "a\nb"}]})", "line breaks"},
        {R"({"timeline": [{"at": 1, "do": "devices"}]})", "timeline[0] (devices): needs set"},
        {R"({"timeline": [{"at": 1, "do": "devices", "set": [{"model": "x"}]}]})", "device_uid"},
        {R"({"answers": {"get_snapshot": {"with": "denied", "reason": 4}}})", "reason must be 1, 2 or 3"},
        {R"({"answers": {"get_snapshot": {"with": "later"}}})", "with must be"},
        {R"({"probes": {"h": {"vendor": "x"}}})", "probe for h"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto s = parse_scenario(row.text);
        ASSERT_FALSE(s);
        EXPECT_NE(s.error().find(row.fault), std::string::npos) << s.error();
    }
}

// The sort is by "at" and is stable. Here 0.5 comes first and 1 next, and the two steps at 2 keep
// file order, drop before shutdown_end.
TEST(StandinScenario, TimelineSortsByTimeAndKeepsFileOrderForTies) {
    const auto s = parse_scenario(R"({ "timeline": [
        { "at": 2, "do": "drop" }, { "at": 1, "do": "garbage" }, { "at": 2, "do": "shutdown_end" },
        { "at": 0.5, "do": "sample" } ] })");
    ASSERT_TRUE(s) << s.error();
    std::vector<std::string> order;
    for (const auto& step : s->timeline) order.push_back(step.what);
    EXPECT_EQ(order, (std::vector<std::string>{"sample", "garbage", "drop", "shutdown_end"}));
}

// Steps with on_signal leave the clock timeline for a separate list. That list is ordered by
// signal number, with file order kept within one number: {1 sample}, {2 drop}, {2 shutdown_end}.
TEST(StandinScenario, CuedStepsStandApartBySignalAndKeepFileOrderForTies) {
    const auto s = parse_scenario(R"({ "timeline": [
        { "on_signal": 2, "do": "drop" }, { "at": 1, "do": "garbage" }, { "on_signal": 1, "do": "sample" },
        { "on_signal": 2, "do": "shutdown_end" } ] })");
    ASSERT_TRUE(s) << s.error();
    ASSERT_EQ(s->timeline.size(), 1u) << "only the timed step is on the clock";
    std::vector<std::pair<std::uint64_t, std::string>> order;
    for (const auto& step : s->on_signal) order.emplace_back(step.on_signal, step.what);
    EXPECT_EQ(order, (std::vector<std::pair<std::uint64_t, std::string>>{
                         {1, "sample"}, {2, "drop"}, {2, "shutdown_end"}}));
}

}  // namespace
}  // namespace standin
