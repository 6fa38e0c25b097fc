#include "chrome/event_loop.hpp"

#include "ipc/logging.hpp"

#include <FL/Fl.H>

#include <chrono>
#include <thread>
#include <utility>

namespace vantorel_chrome::event_loop {

namespace {
std::atomic<bool> odd_result_reported{false};
}

Reaction react(double wait_result, std::atomic<bool>& reported) {
    if (wait_result == 0.0 || wait_result == 1.0) return {};
    return Reaction{true, !reported.exchange(true)};
}

void settle(double seconds) {
    const Reaction r = react(Fl::wait(seconds), odd_result_reported);
    if (r.report) {
        vantorel_ipc::logging::debug("vantorel_chrome::event_loop",
                                     "toolkit wait reported a value outside 0 to 1; on Unix this is the "
                                     "count of ready descriptors from poll, not an error; carrying on");
    }
    if (r.pause) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct Waker::State {
    std::function<void()> awake;
    std::atomic<bool> waiting{false};
};

Waker::Waker() : Waker([] { Fl::awake(); }) {}

Waker::Waker(std::function<void()> awake) : state_(std::make_shared<State>()) {
    state_->awake = std::move(awake);
}

// Both exchanges are read-modify-writes: the one in `rearm` reads the latest
// `wake`, so what was queued before a wake-up it skipped is seen by the
// main thread's take that follows.
void Waker::wake() const {
    if (!state_->waiting.exchange(true, std::memory_order_acq_rel)) state_->awake();
}

void Waker::rearm() const { state_->waiting.exchange(false, std::memory_order_acq_rel); }

}  // namespace vantorel_chrome::event_loop
