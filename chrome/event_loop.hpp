#pragma once
// One bounded step of the toolkit's event wait, and the wake-up that other
// threads use to end it early.
//
//     const event_loop::Waker waker;                    // wakes with Fl::awake
//     start_worker([waker] { queue(event); waker.wake(); });
//     for (;;) { waker.rearm(); while (auto e = take()) ...; event_loop::settle(0.5); }

#include <atomic>
#include <functional>
#include <memory>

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

// At most one wake-up waits at a time: the turn it starts takes everything
// queued until then, so more wake-ups before it would only start turns
// with nothing to do. Copies share one state; any thread may wake.
class Waker {
public:
    Waker();  // wakes the toolkit's wait (Fl::awake)
    explicit Waker(std::function<void()> awake);

    // After queueing something for the main thread.
    void wake() const;
    // On the main thread, before taking what was queued: anything queued
    // from now on wakes the wait again.
    void rearm() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vantorel_chrome::event_loop
