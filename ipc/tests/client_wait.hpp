#pragma once
// Waiting in the agent-link tests: a wait polls its condition until a
// deadline, never sleeps a fixed time. Deadlines are stretched by
// VANTOREL_TEST_SLOWDOWN where a build runs slower, as the whole-program
// tests stretch theirs.

#include <chrono>
#include <cstdlib>
#include <thread>

namespace vantorel_ipc::testing {

// `limit` times the slow-down factor of the build under test (1 when unset).
inline std::chrono::milliseconds scaled(std::chrono::milliseconds limit) {
    static const long factor = [] {
        const char* text = std::getenv("VANTOREL_TEST_SLOWDOWN");
        const long n = text != nullptr ? std::strtol(text, nullptr, 10) : 1;
        return n > 0 ? n : 1;
    }();
    return limit * factor;
}

// Polls `done` until it holds; false once the (scaled) limit has passed.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return done();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vantorel_ipc::testing
