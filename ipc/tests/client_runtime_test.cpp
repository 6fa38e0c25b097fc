// The runtime under the client: queues, the cancellation token, readiness
// waits raced against timers, and shutdown with a limit.

#include "ipc/runtime.hpp"
#include "tests/wait.hpp"

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace vantorel_ipc::runtime {
namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using test_support::eventually;

TEST(ClientQueue, FirstInFirstOut) {
    auto [tx, rx] = make_queue<int>();
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(tx.send(i));
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rx.try_take(), i);
    }
    EXPECT_EQ(rx.try_take(), std::nullopt);
    EXPECT_FALSE(rx.closed());
}

TEST(ClientQueue, ClosedOnceEverySenderIsGoneAndDrained) {
    auto [tx, rx] = make_queue<std::string>();
    {
        auto copy = tx;
        auto moved = std::move(tx);
        copy.send("a");
        EXPECT_FALSE(rx.closed());
        moved.send("b");
    }
    // Gone, but two values still wait.
    EXPECT_FALSE(rx.closed());
    EXPECT_EQ(rx.try_take(), "a");
    EXPECT_EQ(rx.try_take(), "b");
    EXPECT_TRUE(rx.closed());
}

TEST(ClientQueue, SendsFailQuietlyOnceTheReceiverIsGone) {
    auto [tx, rx] = make_queue<std::string>();
    tx.send("kept until the receiver goes");
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send("dropped"));
}

TEST(ClientToken, CancellingIsSeenByEveryCopy) {
    CancelToken a;
    auto b = a;
    EXPECT_FALSE(b.cancelled());
    a.cancel();
    EXPECT_TRUE(b.cancelled());
}

class ClientRuntimeTasks : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = Runtime::start(4);
        ASSERT_TRUE(started);
        rt = std::move(*started);
    }
    void TearDown() override {
        if (rt) {
            EXPECT_TRUE(rt->shutdown(2s));
        }
    }
    std::unique_ptr<Runtime> rt;
};

TEST_F(ClientRuntimeTasks, TokenWakesAWaitRacedWithALongSleep) {
    CancelToken token;
    std::atomic<bool> waiting{false};
    std::atomic<int> winner{-1};
    rt->spawn([&]() -> Task<void> {
        waiting = true;
        auto r = co_await (sleep_for(60s) || token.wait());
        winner = static_cast<int>(r.index());
    });
    ASSERT_TRUE(eventually([&] { return waiting.load(); }));
    const auto t0 = Clock::now();
    token.cancel();
    ASSERT_TRUE(eventually([&] { return winner != -1; }));
    EXPECT_EQ(winner, 1);
    EXPECT_LT(Clock::now() - t0, 500ms);
}

TEST_F(ClientRuntimeTasks, AnAlreadyCancelledTokenIsReadyAtOnce) {
    CancelToken token;
    token.cancel();
    std::atomic<bool> done{false};
    rt->spawn([&]() -> Task<void> {
        co_await token.wait();
        done = true;
    });
    EXPECT_TRUE(eventually([&] { return done.load(); }, 1s));
}

// Several threads send while the receiver keeps racing its readiness wait
// against short timers: every value arrives, in each sender's order.
TEST_F(ClientRuntimeTasks, RacedReadinessWaitsLoseNothing) {
    constexpr int senders = 4;
    constexpr int per_sender = 5000;
    auto [tx, rx] = make_queue<std::pair<int, int>>();
    std::atomic<int> received{0};
    std::atomic<bool> in_order{true};
    std::atomic<bool> closed{false};
    rt->spawn([&, rx = std::move(rx)]() mutable -> Task<void> {
        std::vector<int> next(senders, 0);
        for (;;) {
            co_await (wait_ready(rx.readiness()) || sleep_for(std::chrono::microseconds(random_index(200))));
            while (auto v = rx.try_take()) {
                if (v->second != next[v->first]) {
                    in_order = false;
                }
                next[v->first] = v->second + 1;
                ++received;
            }
            if (rx.closed()) {
                closed = true;
                co_return;
            }
        }
    });
    std::vector<std::thread> threads;
    for (int s = 0; s < senders; ++s) {
        threads.emplace_back([s, copy = tx] {
            for (int i = 0; i < per_sender; ++i) {
                copy.send({s, i});
                if (i % 500 == 0) {
                    std::this_thread::sleep_for(1ms);
                }
            }
        });
    }
    { auto last = std::move(tx); }
    for (auto& t : threads) {
        t.join();
    }
    ASSERT_TRUE(eventually([&] { return closed.load(); }));
    EXPECT_EQ(received, senders * per_sender);
    EXPECT_TRUE(in_order);
}

TEST_F(ClientRuntimeTasks, BlockingJobsRunSideBySide) {
    std::mutex mutex;
    std::condition_variable cv;
    int running = 0;
    int most = 0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(rt->spawn_blocking([&] {
            std::unique_lock lock(mutex);
            most = std::max(most, ++running);
            cv.notify_all();
            // Each job holds on until another one runs beside it; jobs that
            // ran one after another would each wait here in vain.
            cv.wait_for(lock, test_support::scaled(3s), [&] { return most >= 2; });
            --running;
        }));
    }
    auto seen = [&](auto what) {
        return eventually([&] {
            std::lock_guard lock(mutex);
            return what();
        });
    };
    EXPECT_TRUE(seen([&] { return most >= 2; }));
    EXPECT_TRUE(seen([&] { return running == 0; }));
    EXPECT_TRUE(rt->shutdown(2s));  // the jobs are done with the locals
}

// Jobs that wait a long time, each for its own reason (a polkit prompt
// apiece), must not queue behind one another, however few the workers.
TEST(ClientRuntimeBlocking, EveryJobRunsAtOnceHoweverManyWait) {
    auto rt = Runtime::start(1);
    ASSERT_TRUE(rt);
    constexpr int jobs = 6;
    std::mutex mutex;
    std::condition_variable cv;
    int running = 0;
    bool release = false;
    for (int i = 0; i < jobs; ++i) {
        ASSERT_TRUE((*rt)->spawn_blocking([&] {
            std::unique_lock lock(mutex);
            ++running;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
            --running;
            cv.notify_all();
        }));
    }
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(cv.wait_for(lock, test_support::scaled(30s), [&] { return running == jobs; }))
            << running << " running";
        release = true;
        cv.notify_all();
        EXPECT_TRUE(cv.wait_for(lock, test_support::scaled(30s), [&] { return running == 0; }));
    }
    EXPECT_TRUE((*rt)->shutdown(2s));
}

// Counts the threads a runtime starts; the start numbered `fail_from` (from 0)
// fails as a thread limit would make it, and every later one too.
struct CountedStarts {
    explicit CountedStarts(unsigned first_failure) : fail_from(first_failure) {}

    ThreadStart start() {
        return [this](std::move_only_function<void()> body) -> std::expected<std::thread, std::error_code> {
            if (calls++ >= fail_from) {
                return std::unexpected(std::error_code(EAGAIN, std::generic_category()));
            }
            return start_thread([this, body = std::move(body)]() mutable {
                body();
                ++ended;
            });
        };
    }

    unsigned fail_from;
    std::atomic<unsigned> calls{0};
    std::atomic<unsigned> ended{0};
};

TEST(ClientRuntimeStart, AThreadThatCannotStartStopsTheOnesStarted) {
    for (const unsigned fail_at : {0u, 1u, 3u}) {
        CountedStarts starts(fail_at);
        auto rt = Runtime::start_with(4, starts.start());
        ASSERT_FALSE(rt) << fail_at;
        EXPECT_EQ(rt.error(), "Resource temporarily unavailable (os error 11)");
        EXPECT_EQ(starts.calls, fail_at + 1);
        EXPECT_EQ(starts.ended, fail_at);  // stopped and joined before the answer
    }
    CountedStarts enough(4);
    auto rt = Runtime::start_with(4, enough.start());
    ASSERT_TRUE(rt);
    EXPECT_TRUE((*rt)->shutdown(2s));
}

TEST(ClientRuntimeBlocking, AJobWithoutAThreadIsDroppedUnrun) {
    CountedStarts starts(1);  // the worker, then no thread for the pool
    auto rt = Runtime::start_with(1, starts.start());
    ASSERT_TRUE(rt);
    auto captured = std::make_shared<int>(0);
    bool ran = false;
    EXPECT_FALSE((*rt)->spawn_blocking([&ran, captured] { ran = true; }));
    EXPECT_EQ(captured.use_count(), 1);  // its captures are gone with it
    EXPECT_TRUE((*rt)->shutdown(2s));
    EXPECT_FALSE(ran);

    auto plain = Runtime::start(1);
    ASSERT_TRUE(plain);
    EXPECT_TRUE((*plain)->shutdown(2s));
    EXPECT_FALSE((*plain)->spawn_blocking([&ran] { ran = true; }));  // after shut-down
    EXPECT_FALSE(ran);
}

TEST(ClientRuntimeShutdown, DropsWaitingTasksAndClosesTheirQueues) {
    auto rt = Runtime::start(2);
    ASSERT_TRUE(rt);
    auto [tx, rx] = make_queue<int>();
    auto [requests, requests_rx] = make_queue<int>();
    (*rt)->spawn([tx = std::move(tx), requests_rx = std::move(requests_rx)]() mutable -> Task<void> {
        tx.send(1);
        co_await wait_ready(requests_rx.readiness());  // never ready
    });
    ASSERT_TRUE(eventually([&] { return rx.try_take() == 1; }));
    const auto t0 = Clock::now();
    EXPECT_TRUE((*rt)->shutdown(2s));
    EXPECT_LT(Clock::now() - t0, 500ms);
    // The task's sender went with it; its receiver too.
    EXPECT_TRUE(rx.closed());
    EXPECT_FALSE(requests.send(2));
}

TEST(ClientRuntimeShutdown, GivesUpOnABlockingJobAtTheLimit) {
    auto rt = Runtime::start(1);
    ASSERT_TRUE(rt);
    // The job runs until the test lets it go: surely still running at the limit.
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool started = false;
        bool open = false;
    };
    auto gate = std::make_shared<Gate>();
    ASSERT_TRUE((*rt)->spawn_blocking([gate] {
        std::unique_lock lock(gate->mutex);
        gate->started = true;
        gate->cv.notify_all();
        gate->cv.wait(lock, [&] { return gate->open; });
    }));
    // A task left waiting: it goes when the runtime is finally destroyed.
    auto task_alive = std::make_shared<int>(0);
    const std::weak_ptr<int> task_left = task_alive;
    auto [never, never_rx] = make_queue<int>();
    (*rt)->spawn([alive = std::move(task_alive), rx = std::move(never_rx)]() mutable -> Task<void> {
        co_await wait_ready(rx.readiness());
    });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(gate->mutex);
        return gate->started;
    }));
    const auto t0 = Clock::now();
    EXPECT_FALSE((*rt)->shutdown(100ms));
    EXPECT_LT(Clock::now() - t0, 500ms);
    rt->reset();
    // Nothing is destroyed under the running job; once it finishes on its
    // own, the runtime is cleaned up behind it.
    EXPECT_FALSE(task_left.expired());
    {
        std::lock_guard lock(gate->mutex);
        gate->open = true;
    }
    gate->cv.notify_all();
    EXPECT_TRUE(eventually([&] { return task_left.expired(); }));
}

}  // namespace
}  // namespace vantorel_ipc::runtime
