#pragma once
// Waiting in GUI tests: the toolkit is pumped while the condition is polled,
// so X events, timers and redraws go on meanwhile; the deadline and its
// slow-down are those of tests/wait.hpp.
//
//     xdotool("click 1");
//     ASSERT_TRUE(test_support::pump_until([&] { return Fl::pushed() == nullptr; }));

#include "tests/wait.hpp"

#include <FL/Fl.H>

#include <chrono>
#include <functional>

namespace test_support {

// Pumps FLTK until `done` holds; false once the (scaled) limit has passed.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = default_limit) {
    const Deadline deadline(limit);
    while (!done()) {
        if (deadline.passed()) {
            return done();
        }
        Fl::wait(0.01);
    }
    return true;
}

}  // namespace test_support
