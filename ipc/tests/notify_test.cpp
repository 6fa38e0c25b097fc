/*
 * Tests the notify module in three parts: the wording `message_for` gives each event kind, the
 * `Coalescer` that holds back repeats of the same kind from the same device, and `AsyncNotifier`,
 * which shows alerts on a dispatch thread. A `Recorder` is shared between the test and a
 * `RecordingNotifier` that the factory builds on that thread. While `open` is false it holds every
 * `notify` call, so a test can watch calls being queued, their order, the thread they run on and
 * when the notifier is destroyed. The log tests run in a child process through `logged_in_child`
 * and match the WARN lines it wrote.
 */
#include "ipc/notify.hpp"

#include "tests/child_log.hpp"
#include "tests/wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace notify = vantorel_ipc::notify;
using notify::Alert;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// The extremes of int64 check that the time difference between two events saturates instead of
// overflowing.
constexpr std::int64_t i64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t i64_max = std::numeric_limits<std::int64_t>::max();

// ---- wording

struct Wording {
    std::uint8_t kind;
    std::optional<Alert> alert;
};

// Only kinds 1 to 5, 7 and 8 have wording; 0, 6 and anything from 9 up give no alert.
TEST(NotifyMessageFor, EveryKind) {
    const Wording cases[] = {
        {1, Alert{"On battery", "Rack A switched to battery power.", true}},
        {2, Alert{"Back on mains", "Rack A is back on mains power.", false}},
        {3, Alert{"Battery low", "The battery in Rack A is running out.", true}},
        {4, Alert{"Fault", "Rack A reported a fault.", true}},
        {5, Alert{"Replace the battery", "The battery in Rack A needs replacing.", false}},
        {7, Alert{"Not answering", "Lost communication with Rack A.", true}},
        {8, Alert{"Answering again", "Communication with Rack A is back.", false}},
        {0, std::nullopt},
        {6, std::nullopt},
        {9, std::nullopt},
        {10, std::nullopt},
        {11, std::nullopt},
        {255, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(notify::message_for(c.kind, "Rack A"), c.alert) << "kind " << int(c.kind);
    }
}

TEST(NotifyMessageFor, LabelIsInsertedUnchanged) {
    // Braces are not a format string, markup is not escaped here, and an
    // empty label leaves the sentence starting with a blank.
    EXPECT_EQ(notify::message_for(4, "{} <b>&")->body, "{} <b>& reported a fault.");
    EXPECT_EQ(notify::message_for(1, "")->body, " switched to battery power.");
    EXPECT_EQ(notify::message_for(3, "")->body, "The battery in  is running out.");
}

// ---- coalescing

struct Step {
    std::string uid;
    std::uint8_t kind;
    std::int64_t ts;
    bool notifies;
};

struct CoalesceCase {
    const char* name;
    std::vector<Step> steps;
};

// Each case gets a fresh Coalescer. A step notifies unless the same uid and kind last notified
// under 60 s before, so 1000 notifies, 1059 (59 s on) is held back and 1060 notifies. A held-back
// event does not move the stored time. Stored 1000 and then 900 gives a difference of -100, under
// 60, so it is held back too.
TEST(NotifyCoalescer, Sequences) {
    const CoalesceCase cases[] = {
        {"59 s later is coalesced, 60 s later is not", {{"u", 1, 1000, true}, {"u", 1, 1059, false}, {"u", 1, 1060, true}}},
        {"a suppressed event does not refresh the time",
         {{"u", 1, 0, true}, {"u", 1, 30, false}, {"u", 1, 60, true}, {"u", 1, 90, false}, {"u", 1, 120, true}}},
        {"the same time twice", {{"u", 1, 5, true}, {"u", 1, 5, false}}},
        {"kinds are separate", {{"u", 1, 0, true}, {"u", 2, 0, true}, {"u", 1, 1, false}, {"u", 2, 1, false}}},
        {"devices are separate, byte for byte",
         {{"u", 1, 0, true}, {"v", 1, 0, true}, {"U", 1, 0, true}, {"u ", 1, 0, true}, {"v", 1, 59, false}}},
        {"kinds without wording are recorded too", {{"u", 6, 0, true}, {"u", 6, 10, false}, {"u", 200, 10, true}}},
        {"a clock stepped back is coalesced until 60 s past the stored time",
         {{"u", 1, 1000, true}, {"u", 1, 900, false}, {"u", 1, 1059, false}, {"u", 1, 1060, true}}},
        {"entries outlive long gaps", {{"u", 1, 0, true}, {"v", 1, 1'000'000, true}, {"u", 1, 30, false}}},
        {"the difference saturates upwards", {{"u", 1, i64_min, true}, {"u", 1, i64_max, true}}},
        {"the difference saturates downwards", {{"u", 1, i64_max, true}, {"u", 1, i64_min, false}, {"u", 1, -1, false}}},
        {"negative times", {{"u", 1, -100, true}, {"u", 1, -41, false}, {"u", 1, -40, true}}},
    };
    for (const auto& c : cases) {
        notify::Coalescer coalescer;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const auto& s = c.steps[i];
            // The step index in the message shows which step of the sequence went wrong.
            EXPECT_EQ(coalescer.should_notify(s.uid, s.kind, s.ts), s.notifies) << c.name << ", step " << i;
        }
    }
}

// ---- the dispatch thread

struct Shown {
    std::string title;
    std::string body;
    bool critical;
    std::string thread;
    bool operator==(const Shown&) const = default;
};

// Records what it shows; holds the first call until opened.
struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Shown> shown;
    bool open = true;
    int in_flight = 0;
    int max_in_flight = 0;
    std::string factory_thread;
    bool destroyed = false;
    std::size_t shown_when_destroyed = 0;

    void release() {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
    // Waits until `pred` holds, for at most 10 s.
    template <class P>
    bool wait_for(P pred) {
        std::unique_lock l(m);
        // The predicate runs with `m` held. The result is false if it still fails when the scaled
        // timeout runs out.
        return cv.wait_for(l, test_support::scaled(std::chrono::seconds(10)), [&] { return pred(*this); });
    }
};

std::string thread_name() {
    // The zeroed buffer leaves an empty name if `pthread_getname_np` fails.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

class RecordingNotifier : public notify::Notifier {
public:
    explicit RecordingNotifier(std::shared_ptr<Recorder> r) : r_(std::move(r)) {}
    ~RecordingNotifier() override {
        std::lock_guard l(r_->m);
        r_->destroyed = true;
        r_->shown_when_destroyed = r_->shown.size();
        r_->cv.notify_all();
    }
    void notify(std::string_view title, std::string_view body, bool critical) override {
        std::unique_lock l(r_->m);
        // The count goes up before the wait, so a test can see a call under way while it is still
        // held.
        r_->max_in_flight = std::max(r_->max_in_flight, ++r_->in_flight);
        r_->cv.notify_all();
        r_->cv.wait(l, [&] { return r_->open; });
        // The thread name is taken at show time, which lets the tests check that each alert was
        // shown on the dispatch thread.
        r_->shown.push_back({std::string(title), std::string(body), critical, thread_name()});
        --r_->in_flight;
        r_->cv.notify_all();
    }

private:
    std::shared_ptr<Recorder> r_;
};

notify::NotifierFactory recording(const std::shared_ptr<Recorder>& r) {
    return [r] {
        {
            std::lock_guard l(r->m);
            // The factory records the thread it runs on, to prove the notifier is built on the
            // dispatch thread and not by `spawn`'s caller.
            r->factory_thread = thread_name();
        }
        return std::make_unique<RecordingNotifier>(r);
    };
}

TEST(NotifyAsyncNotifier, ShowsInOrderOneAtATimeOnItsOwnThread) {
    auto r = std::make_shared<Recorder>();
    // Closed from the start, so the first alert blocks inside `notify` and the other four must
    // wait in the queue.
    r->open = false;
    {
        auto notifier = notify::AsyncNotifier::spawn(recording(r));
        for (int i = 0; i < 5; ++i) {
            // Temporaries: the queue must own copies of the texts.
            notifier.notify(std::string("title ") + std::to_string(i), std::string("body ") + std::to_string(i),
                            i % 2 == 0);
        }
        // All five were queued while the first is still being shown.
        ASSERT_TRUE(r->wait_for([](Recorder& x) { return x.in_flight == 1; }));
        // Nothing is shown yet, because the first call is blocked before its push_back.
        EXPECT_TRUE(r->shown.empty());
        r->release();
        ASSERT_TRUE(r->wait_for([](Recorder& x) { return x.shown.size() == 5; }));
    }
    // The AsyncNotifier has left scope, and the notifier itself is destroyed on the dispatch
    // thread once it is done.
    ASSERT_TRUE(r->wait_for([](Recorder& x) { return x.destroyed; }));
    std::lock_guard l(r->m);
    EXPECT_THAT(r->shown, ElementsAre(Shown{"title 0", "body 0", true, "ups-notify"},
                                      Shown{"title 1", "body 1", false, "ups-notify"},
                                      Shown{"title 2", "body 2", true, "ups-notify"},
                                      Shown{"title 3", "body 3", false, "ups-notify"},
                                      Shown{"title 4", "body 4", true, "ups-notify"}));
    EXPECT_EQ(r->max_in_flight, 1);
    EXPECT_EQ(r->factory_thread, "ups-notify");
}

TEST(NotifyAsyncNotifier, DroppingItShowsWhatIsQueuedThenEnds) {
    auto r = std::make_shared<Recorder>();
    r->open = false;
    {
        auto notifier = notify::AsyncNotifier::spawn(recording(r));
        notifier.notify("a", "1", false);
        notifier.notify("b", "2", false);
        notifier.notify("c", "3", false);
    }
    // The opening comes only after the AsyncNotifier is dropped. A count of 3 at destruction shows
    // that dropping it shows what is queued instead of discarding it.
    r->release();
    ASSERT_TRUE(r->wait_for([](Recorder& x) { return x.destroyed; }));
    std::lock_guard l(r->m);
    EXPECT_EQ(r->shown_when_destroyed, 3u);
}

TEST(NotifyAsyncNotifier, MovedNotifierKeepsTheQueue) {
    auto r = std::make_shared<Recorder>();
    auto first = notify::AsyncNotifier::spawn(recording(r));
    first.notify("a", "1", false);
    // `open` stays true here, so alerts go straight through. The queue and thread must pass to
    // `second`, with no notifier destroyed on the way.
    auto second = std::move(first);
    second.notify("b", "2", false);
    ASSERT_TRUE(r->wait_for([](Recorder& x) { return x.shown.size() == 2; }));
    std::lock_guard l(r->m);
    EXPECT_FALSE(r->destroyed);
    EXPECT_EQ(r->shown[1].title, "b");
}

// ---- log events

constexpr const char* spawn_failed =
    " WARN vantorel_ipc::notify: failed to spawn the notification dispatch thread; notifications will be dropped";
constexpr const char* dropped = " WARN vantorel_ipc::notify: notification dispatch thread is gone; dropping this notification";

TEST(NotifyAsyncNotifier, ThreadThatCannotStartIsLoggedAndEveryAlertDropped) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the address-space limit that refuses the thread stack does not work with the sanitizers";
#else
    auto r = std::make_shared<Recorder>();
    // The child writes to `r` through the captured reference, so the parent's Recorder stays
    // untouched.
    const auto log = test_support::logged_in_child([&] {
        // Leave no room for another thread's stack, then use up the stacks
        // that threads of earlier tests left cached.
        long pages = 0;
        // The first field of statm is the process's total size in pages. Capping the address space
        // at that size plus 1 MiB leaves no room for a new thread stack.
        std::ifstream("/proc/self/statm") >> pages;
        const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
        const rlimit lim{size + (1u << 20), size + (1u << 20)};
        if (setrlimit(RLIMIT_AS, &lim) != 0) return 3;
        // The loop starts paused threads until creation fails, to use up stacks already cached. It
        // stops at the first failure.
        for (int i = 0; i < 100; ++i) {
            pthread_t t{};
            if (pthread_create(&t, nullptr, [](void*) -> void* { pause(); return nullptr; }, nullptr) != 0) break;
        }
        auto notifier = notify::AsyncNotifier::spawn(recording(r));
        notifier.notify("a", "1", true);
        notifier.notify("b", "2", false);
        // Exit codes: 3 if the limit could not be set, 4 if the factory ran, which means a thread
        // did start, and 0 if it never ran.
        return r->factory_thread.empty() ? 0 : 4;
    });
    ASSERT_EQ(log.exit_code, 0);
    const auto failed = log.with(spawn_failed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_THAT(failed[0], testing::EndsWith("will be dropped error=Resource temporarily unavailable (os error 11)"));
    EXPECT_EQ(log.with(dropped).size(), 2u);
    // One spawn warning plus one drop warning for each of the two alerts gives exactly three
    // lines.
    EXPECT_EQ(log.lines.size(), 3u);
#endif
}

TEST(NotifyAsyncNotifier, RunningThreadLogsNothing) {
    const auto log = test_support::logged_in_child([] {
        auto r = std::make_shared<Recorder>();
        {
            auto notifier = notify::AsyncNotifier::spawn(recording(r));
            notifier.notify("a", "1", true);
        }
        // Exit code 5 means the alert was not shown, or the notifier not destroyed, before the
        // wait ran out.
        return r->wait_for([](Recorder& x) { return x.destroyed && x.shown.size() == 1; }) ? 0 : 5;
    });
    ASSERT_EQ(log.exit_code, 0);
    // With a working thread, neither spawning, showing nor shutting down writes any log line.
    EXPECT_THAT(log.lines, testing::IsEmpty());
}

}  // namespace
