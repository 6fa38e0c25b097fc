// Automatic-shutdown episodes: postpone, ignore, expiry, and what the
// notice request answers meanwhile.
#include "tools/agent-standin/tests/harness.hpp"

#include <gtest/gtest.h>

namespace standin_test {
namespace {

// Builds the request for the given episode number; ignore below does the same.
Json defer(std::uint64_t episode) { return {{"t", "shutdown_defer"}, {"episode", episode}}; }
Json ignore(std::uint64_t episode) { return {{"t", "shutdown_ignore"}, {"episode", episode}}; }
const Json notice_request{{"t", "get_shutdown_notice"}};

// A client subscribed to a world whose episode `episode` has just started.
struct Episode {
    // The step (and extra, which must end in a comma when given) is spliced into a scenario with
    // defer_s 500. Members are built in declaration order, so standin exists before client reads
    // its socket. The body then waits for the push of the at-0 shutdown step.
    explicit Episode(const std::string& step, const std::string& extra = "")
        : standin(R"({ "defer_s": 500, )" + extra + R"( "timeline": [ )" + step + " ] }") {
        client.hello();
        client.subscribe();
        started = client.next_push();
    }
    Standin standin;
    Client client{standin.socket()};
    Json started;
};

// Episode 7 starts in phase 1 with cause 1 by default, and can be postponed.
TEST(StandinShutdown, PostponeThenIgnore) {
    Episode e(R"({ "at": 0, "do": "shutdown", "episode": 7, "countdown_s": 100 })");
    ASSERT_EQ(e.started["t"], "shutdown");
    EXPECT_EQ(e.started["episode"], 7);
    EXPECT_EQ(e.started["phase"], 1);
    EXPECT_EQ(e.started["cause"], 1);
    // With no device in the step, the episode names the config's mains device.
    EXPECT_EQ(e.started["device_uid"], "snmp:10.20.0.15") << "the configured UPS by default";
    EXPECT_EQ(e.started["can_defer"], true);
    // The push minus its tag must equal the notice object exactly.
    Json same = e.started;
    same.erase("t");
    EXPECT_EQ(e.client.request(notice_request)["notice"], same) << "the notice nests what the push carries flat";

    EXPECT_EQ(e.client.request(defer(7))["t"], "ok");
    const Json deferred = e.client.next_push();
    EXPECT_EQ(deferred["phase"], 2);
    // Phase 2 marks the postponement. The check only bounds from below how far the deadline moved.
    EXPECT_GE(deferred["deadline_ts"].get<std::int64_t>(), e.started["deadline_ts"].get<std::int64_t>() + 399);
    EXPECT_EQ(deferred["can_defer"], false) << "one postponement by default";
    EXPECT_EQ(e.client.request(notice_request)["notice"]["phase"], 2);
    // The single postponement is used up, so a second one is refused.
    EXPECT_EQ(e.client.request(defer(7))["t"], "error");

    // Ignoring ends the episode in phase 3. After that the notice is null and further answers for
    // episode 7 fail.
    EXPECT_EQ(e.client.request(ignore(7))["t"], "ok");
    const Json ignored = e.client.next_push();
    EXPECT_EQ(ignored["phase"], 3);
    EXPECT_EQ(ignored["episode"], 7);
    EXPECT_EQ(e.client.request(notice_request)["notice"], nullptr);
    EXPECT_EQ(e.client.request(ignore(7))["t"], "error") << "the episode is over";
}

// Answers that do not fit are refused: a defer when the step forbids postponing, a defer naming
// the wrong episode, and an ignore for one that does not exist. In each case the episode stays in
// phase 1.
TEST(StandinShutdown, AnswersThatDoNotFitFail) {
    struct Row {
        const char* step;
        Json request;
    };
    const Row rows[] = {
        {R"({ "at": 0, "do": "shutdown", "can_defer": false })", defer(1)},
        {R"({ "at": 0, "do": "shutdown" })", defer(2)},
        {R"({ "at": 0, "do": "shutdown" })", ignore(99)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.step) + " " + row.request.dump());
        Episode e(row.step);
        EXPECT_EQ(e.client.request(row.request)["t"], "error");
        EXPECT_EQ(e.client.request(notice_request)["notice"]["phase"], 1) << "the countdown goes on";
    }
}

// With "defers": 2, can_defer is still true after the first postponement and false after the
// second.
TEST(StandinShutdown, SeveralPostponementsWhenTheStepAllowsThem) {
    Episode e(R"({ "at": 0, "do": "shutdown", "defers": 2 })");
    EXPECT_EQ(e.client.request(defer(1))["t"], "ok");
    EXPECT_EQ(e.client.next_push()["can_defer"], true);
    EXPECT_EQ(e.client.request(defer(1))["t"], "ok");
    EXPECT_EQ(e.client.next_push()["can_defer"], false);
}

// A countdown of 1 second puts the deadline one whole second past the floored start time. Once the
// wall clock reaches it, the episode expires in phase 5 and the notice clears.
TEST(StandinShutdown, AnEpisodeThatRunsOutExpires) {
    Episode e(R"({ "at": 0, "do": "shutdown", "countdown_s": 1 })");
    const Json expired = e.client.next_push();
    EXPECT_EQ(expired["t"], "shutdown");
    EXPECT_EQ(expired["episode"], e.started["episode"]);
    EXPECT_EQ(expired["phase"], 5);
    EXPECT_EQ(e.client.request(notice_request)["notice"], nullptr);
}

// The first episode gets number 1 from the counter and is ended at once with phase 5. The step at
// 0.02 gives no number, so it takes the next one, 2, and its cause 2 shows in the push and the
// notice.
TEST(StandinShutdown, EpisodesCountUp) {
    Episode e(R"({ "at": 0, "do": "shutdown" }, { "at": 0, "do": "shutdown_end", "phase": 5 },
                 { "at": 0.02, "do": "shutdown", "cause": 2 })");
    EXPECT_EQ(e.started["episode"], 1);
    EXPECT_EQ(e.client.next_push()["phase"], 5);
    const Json second = e.client.next_push();
    EXPECT_EQ(second["episode"], 2);
    EXPECT_EQ(second["cause"], 2);
    EXPECT_EQ(e.client.request(notice_request)["notice"]["episode"], 2);
}

}  // namespace
}  // namespace standin_test
