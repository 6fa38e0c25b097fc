/*
 * Turns agent event kinds into alert wording, filters repeats per device and kind, and hands
 * alerts to one detached pthread that shows them through a Notifier built on that thread.
 * AsyncNotifier and the thread share a Queue guarded by its mutex. notify pushes items and signals
 * the condition variable, and the thread pops them one at a time and shows each outside the lock.
 * Each side marks itself gone with a flag. close sets sender_gone, so the thread drains what is
 * left and stops. The thread sets receiver_gone when it ends, so later notify calls drop their
 * item with a warning.
 */
#include "ipc/notify.hpp"

#include "ipc/logging.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>

namespace vantorel_ipc::notify {

namespace {

constexpr std::string_view target = "vantorel_ipc::notify";

// On overflow the result is clamped to the int64 limit on the side where the true difference lies.
// A negative b can only overflow upward, so it gives max; otherwise the result is min.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return r;
}

// The body is built as before + label + after in one reserved allocation. An empty before puts the
// label first.
Alert make(std::string_view title, std::string_view before, std::string_view label, std::string_view after,
           bool critical) {
    std::string body;
    body.reserve(before.size() + label.size() + after.size());
    body.append(before).append(label).append(after);
    return Alert{std::string(title), std::move(body), critical};
}

}  // namespace

// Kinds 0, 6 and anything above 8 give nullopt. For example, kind 3 with label "Rack A" gives the
// body "The battery in Rack A is running out.".
std::optional<Alert> message_for(std::uint8_t kind, std::string_view label) {
    switch (kind) {
    case 1: return make("On battery", "", label, " switched to battery power.", true);
    case 2: return make("Back on mains", "", label, " is back on mains power.", false);
    case 3: return make("Battery low", "The battery in ", label, " is running out.", true);
    case 4: return make("Fault", "", label, " reported a fault.", true);
    case 5: return make("Replace the battery", "The battery in ", label, " needs replacing.", false);
    case 7: return make("Not answering", "Lost communication with ", label, ".", true);
    case 8: return make("Answering again", "Communication with ", label, " is back.", false);
    default: return std::nullopt;
    }
}

// The key copies the uid and pairs it with kind, so each kind has its own window per device. For
// example, with 100 stored, ts 159 gives 59 < 60 and answers false, leaving 100 stored. ts 160
// gives 60, answers true and stores 160. A ts earlier than the stored one gives a negative
// difference and is suppressed too.
bool Coalescer::should_notify(std::string_view device_uid, std::uint8_t kind, std::int64_t ts) {
    auto key = std::make_pair(std::string(device_uid), kind);
    if (auto it = last_.find(key); it != last_.end()) {
        if (saturating_sub(ts, it->second) < window_s) {
            return false;
        }
        it->second = ts;
        return true;
    }
    last_.emplace(std::move(key), ts);
    return true;
}

struct Item {
    std::string title;
    std::string body;
    bool critical = false;
};

// Shared through shared_ptr by the AsyncNotifier and the dispatch thread. Every field is touched
// only under mutex.
struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Item> items;
    bool sender_gone = false;
    bool receiver_gone = false;
};

namespace {

// Allocated on the heap because pthread_create passes a single void*; run takes ownership of it.
struct ThreadStart {
    std::shared_ptr<Queue> queue;
    NotifierFactory factory;
};

void dispatch(Queue& q, Notifier& notifier) {
    for (;;) {
        std::unique_lock lock(q.mutex);
        // Returning only once the deque is empty means items queued before close are still shown.
        q.ready.wait(lock, [&] { return !q.items.empty() || q.sender_gone; });
        if (q.items.empty()) {
            return;
        }
        Item item = std::move(q.items.front());
        q.items.pop_front();
        lock.unlock();
        // The lock is released first, so a blocking notifier never holds up notify callers.
        notifier.notify(item.title, item.body, item.critical);
    }
}

// Clearing discards items that will never be shown.
void release_receiver(Queue& q) {
    std::lock_guard lock(q.mutex);
    q.receiver_gone = true;
    q.items.clear();
}

void* run(void* arg) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    pthread_setname_np(pthread_self(), "ups-notify");
    // An empty factory or a null notifier skips dispatch and goes straight to releasing the
    // receiver. Clearing the factory drops its captures now rather than when the thread ends.
    std::unique_ptr<Notifier> notifier = start->factory ? start->factory() : nullptr;
    start->factory = nullptr;
    if (notifier) {
        dispatch(*start->queue, *notifier);
    }
    notifier.reset();
    release_receiver(*start->queue);
    return nullptr;
}

// Detached, default stack size; gives the error number on failure.
int start_thread(std::unique_ptr<ThreadStart> start) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) {
        return rc;
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t id{};
    const int rc = pthread_create(&id, &attr, run, start.get());
    pthread_attr_destroy(&attr);
    if (rc == 0) {
        start.release();  // the thread owns it now
    }
    return rc;
}

std::string os_error_text(int code) {
    return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

AsyncNotifier AsyncNotifier::spawn(NotifierFactory factory) {
    auto queue = std::make_shared<Queue>();
    if (int rc = start_thread(std::make_unique<ThreadStart>(ThreadStart{queue, std::move(factory)})); rc != 0) {
        release_receiver(*queue);
        logging::warn(target, "failed to spawn the notification dispatch thread; notifications will be dropped",
                      {logging::display("error", os_error_text(rc))});
    }
    return AsyncNotifier(std::move(queue));
}

AsyncNotifier::AsyncNotifier(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}

AsyncNotifier::AsyncNotifier(AsyncNotifier&& other) noexcept = default;

// Closes this object's own queue first, so its thread learns the sender is gone before other's
// queue is adopted.
AsyncNotifier& AsyncNotifier::operator=(AsyncNotifier&& other) noexcept {
    if (this != &other) {
        close();
        queue_ = std::move(other.queue_);
    }
    return *this;
}

AsyncNotifier::~AsyncNotifier() { close(); }

// A moved-from or already closed object has a null queue_ and returns at once. The flag is set
// under the lock so the waiting predicate sees it, and the notify comes after the lock is
// released.
void AsyncNotifier::close() {
    if (!queue_) {
        return;
    }
    {
        std::lock_guard lock(queue_->mutex);
        queue_->sender_gone = true;
    }
    queue_->ready.notify_one();
    queue_.reset();
}

// The item is built before locking, which keeps the string copies out of the critical section. It
// is dropped when queue_ is null or the receiver is gone.
void AsyncNotifier::notify(std::string_view title, std::string_view body, bool critical) {
    Item item{std::string(title), std::string(body), critical};
    bool queued = false;
    if (queue_) {
        std::lock_guard lock(queue_->mutex);
        if (!queue_->receiver_gone) {
            queue_->items.push_back(std::move(item));
            queued = true;
        }
    }
    if (!queued) {
        logging::warn(target, "notification dispatch thread is gone; dropping this notification");
        return;
    }
    queue_->ready.notify_one();
}

}  // namespace vantorel_ipc::notify
