#pragma once
// A clock that moves only when the test moves it. Handed to the client in
// its Timing, it makes a time-out, a back-off or a refresh tick fall exactly
// where the test puts the clock, however busy the machine is.
//
//     auto clock = std::make_shared<ManualClock>();
//     ... start the client with clock_timing(clock) ...
//     ASSERT_TRUE(clock->waits_for(ManualClock::start + 20s));  // the client waits for it
//     clock->advance_to(ManualClock::start + 20s);              // and it comes

#include "ipc/runtime.hpp"
#include "tests/wait.hpp"

#include <asio.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace vantorel_ipc::testing {

using test_support::eventually;
using test_support::scaled;

class ManualClock final : public runtime::Clock {
public:
    // Where every test's clock starts; any fixed time would do.
    static constexpr time_point start{std::chrono::hours(1)};

    time_point now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    runtime::Task<void> sleep_until(time_point t) const override {
        auto sleeper = std::make_shared<Sleeper>(t);
        {
            std::lock_guard lock(mutex_);
            if (now_ >= t) {
                co_return;
            }
            std::erase_if(sleepers_, [](const std::weak_ptr<Sleeper>& weak) { return weak.expired(); });
            sleepers_.push_back(sleeper);
        }
        // Woken by `advance_to`, or cancelled by a wait that won a race.
        std::shared_ptr<runtime::detail::Readiness> source = sleeper;
        co_await runtime::wait_ready(source);
    }

    // Moves the clock on (never back) and wakes every task whose time came.
    void advance_to(time_point t) {
        std::vector<std::shared_ptr<Sleeper>> due;
        {
            std::lock_guard lock(mutex_);
            now_ = std::max(now_, t);
            std::erase_if(sleepers_, [&](const std::weak_ptr<Sleeper>& weak) {
                auto sleeper = weak.lock();
                if (sleeper && sleeper->until <= now_) {
                    due.push_back(std::move(sleeper));
                    return true;
                }
                return !sleeper;
            });
        }
        for (auto& sleeper : due) {
            sleeper->wake();
        }
    }
    void advance(std::chrono::steady_clock::duration d) { advance_to(now() + d); }

    // Succeeds once some task waits on the clock for exactly `t`: the point
    // at which a test may move the clock there and expect what follows.
    ::testing::AssertionResult waits_for(time_point t, std::chrono::milliseconds limit = std::chrono::seconds(3)) const {
        if (eventually([&] { return std::ranges::count(waits(), t) > 0; }, limit)) {
            return ::testing::AssertionSuccess();
        }
        auto failure = ::testing::AssertionFailure() << "nothing waits for start + " << since_start(t) << " ms (now "
                                                     << since_start(now()) << " ms); waits:";
        for (auto w : waits()) {
            failure << " " << since_start(w);
        }
        return failure;
    }

private:
    struct Sleeper final : runtime::detail::Readiness {
        explicit Sleeper(time_point t) : until(t) {}

        bool ready_locked() const override { return due; }

        void wake() {
            std::vector<std::move_only_function<void()>> wakers;
            {
                std::lock_guard lock(mutex);
                due = true;
                wakers = take_wakers();
            }
            runtime::detail::run_wakers(std::move(wakers));
        }

        const time_point until;
        bool due = false;
    };

    // The times that tasks wait for and that have not come yet.
    std::vector<time_point> waits() const {
        std::lock_guard lock(mutex_);
        std::vector<time_point> out;
        for (const auto& weak : sleepers_) {
            if (auto sleeper = weak.lock(); sleeper && sleeper->until > now_) {
                out.push_back(sleeper->until);
            }
        }
        return out;
    }

    static long long since_start(time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t - start).count();
    }

    mutable std::mutex mutex_;
    time_point now_ = start;
    mutable std::vector<std::weak_ptr<Sleeper>> sleepers_;
};

}  // namespace vantorel_ipc::testing
