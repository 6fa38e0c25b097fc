#pragma once
// One bounded step of the toolkit's event wait.

#include <atomic>

namespace vantorel_chrome::event_loop {

// Waits for toolkit events for at most `seconds`, handling those that come.
void settle(double seconds);

// What one wait result calls for. FLTK on X11 may report the number of ready
// descriptors; that is no error, but a wait that keeps returning at once
// must not spin.
struct Reaction {
    bool pause = false;   // sleep 10 ms
    bool report = false;  // emit the once-only debug event
    bool operator==(const Reaction&) const = default;
};
Reaction react(double wait_result, std::atomic<bool>& reported);

}  // namespace vantorel_chrome::event_loop
