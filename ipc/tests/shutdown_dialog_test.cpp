/*
 * Tests ShutdownDialog by replaying scripted steps and checking both of its public fields,
 * `notice` and `raise`, after each step. A step is a polled sync that carries a notice or none, a
 * pushed apply, answered, answer_failed, or the window clearing `raise` itself. A separate table
 * checks that `countdown_seconds` clamps deadline minus now into the u32 range without
 * overflowing.
 */
#include "ipc/shutdown.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <variant>
#include <vector>

namespace vantorel_ipc::shutdown {
// Declared in the notice's own namespace so gtest finds it by argument lookup and prints a failing
// notice as debug text.
void PrintTo(const ShutdownNotice& n, std::ostream* os) { *os << debug_text(n); }
}  // namespace vantorel_ipc::shutdown

namespace shutdown = vantorel_ipc::shutdown;
using shutdown::ShutdownDialog;
using shutdown::ShutdownNotice;
using shutdown::ShutdownPhase;

namespace {

// Cause and device are fixed, so two notices differ only in episode, phase and deadline.
ShutdownNotice notice(std::uint64_t episode, ShutdownPhase phase, std::int64_t deadline = 1000) {
    return ShutdownNotice{episode, phase, shutdown::ShutdownCause::LowBattery, "ups-1", deadline, true};
}

// What happens to the dialog, one step at a time.
struct Sync {
    // nullopt stands for a poll whose answer held no notice.
    std::optional<ShutdownNotice> notice;
};
struct Apply {
    ShutdownNotice notice;
};
struct Answered {};
struct AnswerFailed {};
struct Lower {};  // the window came to the front and cleared the flag
using Op = std::variant<Sync, Apply, Answered, AnswerFailed, Lower>;

// The dialog's state expected right after a step.
struct Expect {
    std::optional<ShutdownNotice> notice;
    bool raise;
};

struct Step {
    Op op;
    Expect after;
};

struct DialogCase {
    const char* name;
    std::vector<Step> steps;
};

// Lower writes `raise` directly, since the dialog exposes it as a plain field.
void run(ShutdownDialog& d, const Op& op) {
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, Sync>) d.sync(o.notice);
            else if constexpr (std::is_same_v<T, Apply>) d.apply(o.notice);
            else if constexpr (std::is_same_v<T, Answered>) d.answered();
            else if constexpr (std::is_same_v<T, AnswerFailed>) d.answer_failed();
            else d.raise = false;
        },
        op);
}

// c7 and d7 share episode 7 and differ in phase and deadline. c8 is a new episode.
const auto c7 = notice(7, ShutdownPhase::Counting);
const auto d7 = notice(7, ShutdownPhase::Deferred, 1600);
const auto c8 = notice(8, ShutdownPhase::Counting);

// A new episode is stored and raised. A notice of the stored episode replaces it without touching
// `raise`. Expired or Cancelled clears both fields, whatever the episode. Answered drops the
// notice but keeps `raise` as it was.
TEST(ShutdownDialog, Phases) {
    const DialogCase cases[] = {
        {"a new episode is stored and raised; the same again leaves the flag",
         {{Apply{c7}, {c7, true}}, {Lower{}, {c7, false}}, {Apply{c7}, {c7, false}}, {Apply{c8}, {c8, true}}}},
        {"a deferral of the stored episode replaces it without raising",
         {{Apply{c7}, {c7, true}}, {Lower{}, {c7, false}}, {Apply{d7}, {d7, false}}}},
        {"a deferred notice with none stored is a new episode", {{Sync{d7}, {d7, true}}}},
        {"an expired notice clears everything",
         {{Apply{c7}, {c7, true}}, {Apply{notice(7, ShutdownPhase::Expired)}, {std::nullopt, false}}}},
        {"a cancelled notice of another episode clears too",
         {{Apply{c7}, {c7, true}}, {Apply{notice(9, ShutdownPhase::Cancelled)}, {std::nullopt, false}}}},
        {"an ignored notice with none stored stores nothing",
         {{Sync{notice(7, ShutdownPhase::Ignored)}, {std::nullopt, false}}}},
        {"an answer without a notice clears the stored one",
         {{Sync{c7}, {c7, true}}, {Sync{std::nullopt}, {std::nullopt, false}}}},
        {"a polled notice after a push of the same episode does not raise",
         {{Apply{c7}, {c7, true}}, {Lower{}, {c7, false}}, {Sync{c7}, {c7, false}}}},
        {"answering forgets the notice and leaves the flag",
         {{Apply{c7}, {c7, true}}, {Answered{}, {std::nullopt, true}}, {Lower{}, {std::nullopt, false}}}},
        {"the next notice after an answer is raised again",
         {{Apply{c7}, {c7, true}}, {Lower{}, {c7, false}}, {Answered{}, {std::nullopt, false}},
          {Apply{d7}, {d7, true}}}},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh dialog, so no state carries between cases.
        ShutdownDialog d;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            run(d, c.steps[i].op);
            EXPECT_EQ(d.notice, c.steps[i].after.notice) << c.name << ", step " << i;
            EXPECT_EQ(d.raise, c.steps[i].after.raise) << c.name << ", step " << i;
        }
    }
}

// answer_failed brings back the answered notice and raises it, once per answer. A second failure
// after Lower changes nothing. It does nothing when a newer notice has arrived, when the episode
// ended, when an empty poll came in since, or when nothing was answered.
TEST(ShutdownDialog, FailedAnswerBringsTheWindowBack) {
    const DialogCase cases[] = {
        {"the answered notice returns, raised",
         {{Apply{c7}, {c7, true}}, {Lower{}, {c7, false}}, {Answered{}, {std::nullopt, false}},
          {AnswerFailed{}, {c7, true}}}},
        {"each failed answer brings it back once",
         {{Apply{c7}, {c7, true}}, {Answered{}, {std::nullopt, true}}, {AnswerFailed{}, {c7, true}},
          {Lower{}, {c7, false}}, {Answered{}, {std::nullopt, false}}, {AnswerFailed{}, {c7, true}},
          {Answered{}, {std::nullopt, true}}, {Lower{}, {std::nullopt, false}}, {AnswerFailed{}, {c7, true}},
          {Lower{}, {c7, false}}, {AnswerFailed{}, {c7, false}}}},
        {"a newer notice held wins",
         {{Apply{c7}, {c7, true}}, {Lower{}, {c7, false}}, {Answered{}, {std::nullopt, false}},
          {Apply{d7}, {d7, true}}, {Lower{}, {d7, false}}, {AnswerFailed{}, {d7, false}}}},
        {"an episode that ended since stays ended",
         {{Apply{c7}, {c7, true}}, {Answered{}, {std::nullopt, true}},
          {Apply{notice(7, ShutdownPhase::Cancelled)}, {std::nullopt, false}}, {AnswerFailed{}, {std::nullopt, false}}}},
        {"an empty poll since means there is nothing to show",
         {{Apply{c7}, {c7, true}}, {Answered{}, {std::nullopt, true}}, {Sync{std::nullopt}, {std::nullopt, false}},
          {AnswerFailed{}, {std::nullopt, false}}}},
        {"a failure with nothing answered changes nothing",
         {{AnswerFailed{}, {std::nullopt, false}}, {Apply{c7}, {c7, true}}, {Lower{}, {c7, false}},
          {AnswerFailed{}, {c7, false}}}},
    };
    for (const auto& c : cases) {
        ShutdownDialog d;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            run(d, c.steps[i].op);
            EXPECT_EQ(d.notice, c.steps[i].after.notice) << c.name << ", step " << i;
            EXPECT_EQ(d.raise, c.steps[i].after.raise) << c.name << ", step " << i;
        }
    }
}

// The result is deadline minus now, clamped to 0 and the u32 maximum. For example, 1010 - 1000
// gives 10, -5 - -10 gives 5, and 4294967294 - -1 gives exactly the maximum. The extreme pairs
// would overflow a plain i64 subtraction.
TEST(ShutdownCountdown, Bounds) {
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t deadline;
        std::int64_t now;
        std::uint32_t left;
    };
    const Case cases[] = {
        {1010, 1000, 10},
        {1000, 1000, 0},
        {999, 1000, 0},
        {0, 1'700'000'000, 0},
        {4294967295, 0, 4294967295u},
        {4294967296, 0, 4294967295u},
        {4294967294, -1, 4294967295u},
        {max, 0, 4294967295u},
        {max, min, 4294967295u},  // saturates instead of wrapping to -1
        {min, max, 0},            // saturates instead of wrapping to 1
        {min, 1, 0},
        {-5, -10, 5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shutdown::countdown_seconds(c.deadline, c.now), c.left) << c.deadline << " - " << c.now;
    }
}

}  // namespace
