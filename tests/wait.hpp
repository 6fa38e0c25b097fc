#pragma once
// Waiting in tests: a wait polls its condition until a deadline and never
// sleeps a fixed time. Every deadline is stretched by VANTOREL_TEST_SLOWDOWN
// where a build runs slower (the sanitizer build), as the whole-program
// tests stretch theirs. The limit only stops a broken build from hanging:
// a condition that must come true is given far longer than it needs.
//
//     ASSERT_TRUE(test_support::eventually([&] { return done.load(); }));
//     cv.wait_for(lock, test_support::scaled(3s), [&] { return ready; });
//     for (const test_support::Deadline d; !d.passed();) { ... }
//
// GUI tests pump the toolkit while they wait: tests/gui_wait.hpp.

#include <chrono>
#include <cstdlib>
#include <thread>

namespace test_support {

// How long a wait waits unless it says otherwise, before the slow-down.
inline constexpr std::chrono::milliseconds default_limit{20'000};

// The slow-down factor of the build under test, read once; 1 when unset.
inline long slowdown() {
    static const long factor = [] {
        const char* text = std::getenv("VANTOREL_TEST_SLOWDOWN");
        const long n = text != nullptr ? std::strtol(text, nullptr, 10) : 1;
        return n > 0 ? n : 1;
    }();
    return factor;
}

// `limit` times the slow-down factor.
inline std::chrono::milliseconds scaled(std::chrono::milliseconds limit) { return limit * slowdown(); }

// The moment a wait of `limit` (scaled) gives up, counted from its making.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit = default_limit)
        : at_(std::chrono::steady_clock::now() + scaled(limit)) {}

    bool passed() const { return std::chrono::steady_clock::now() >= at_; }
    std::chrono::steady_clock::time_point at() const { return at_; }

private:
    std::chrono::steady_clock::time_point at_;
};

// Polls `done` until it holds; false once the (scaled) limit has passed.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = default_limit) {
    const Deadline deadline(limit);
    while (!done()) {
        if (deadline.passed()) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace test_support
