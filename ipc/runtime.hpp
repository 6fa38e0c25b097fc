#pragma once
// The asynchronous runtime under the agent link: worker threads, a pool for
// blocking work, timers, a cancellation token and unbounded queues.
//
// Asio is only named here, never included: the programs include this header
// and a translation unit that pulls Asio in takes many seconds to build.
// Code that awaits a Task includes <asio.hpp> itself.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace asio {
class any_io_executor;
class io_context;
template <typename T, typename Executor>
class awaitable;
}  // namespace asio

namespace vantorel_ipc::runtime {

// A coroutine of the runtime.
template <typename T = void>
using Task = asio::awaitable<T, asio::any_io_executor>;

namespace detail {

// A source a task can wait on without taking anything from it: the task
// sleeps until `ready_locked` holds, then takes what it wants without waiting.
class Readiness {
public:
    virtual ~Readiness() = default;

    std::mutex mutex;

    // Called with `mutex` held.
    virtual bool ready_locked() const = 0;

    // With `mutex` held. The wake-up runs on the thread that made the source
    // ready, after the lock is released.
    std::uint64_t add_waker(std::move_only_function<void()> wake);
    void remove_waker(std::uint64_t key);
    std::vector<std::move_only_function<void()>> take_wakers();

private:
    std::uint64_t next_key_ = 0;
    std::vector<std::pair<std::uint64_t, std::move_only_function<void()>>> wakers_;
};

void run_wakers(std::vector<std::move_only_function<void()>> wakers);

template <typename T>
struct QueueState final : Readiness {
    std::deque<T> items;
    std::size_t senders = 1;
    bool receiver_open = true;

    bool ready_locked() const override { return !items.empty() || senders == 0; }
};

}  // namespace detail

// Completes once `source` is ready, at once when it already is. It takes
// nothing, so it may lose a race against other waits without losing data.
// Cancellable; runs on the strand of its task (every spawned task has one).
Task<void> wait_ready(std::shared_ptr<detail::Readiness> source);

Task<void> sleep_for(std::chrono::steady_clock::duration d);
Task<void> sleep_until(std::chrono::steady_clock::time_point t);

// The time a task reads and waits for. The programs use the steady clock;
// a test hands in a clock that moves only when the test moves it.
class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    // Completes once `now()` has reached `t`; cancellable like `sleep_until`.
    virtual Task<void> sleep_until(time_point t) const = 0;
};

// The steady clock and the runtime's timers.
std::shared_ptr<const Clock> steady_clock();

// Shared by the main thread and the client; cancelling is final.
class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool cancelled() const;
    // Completes once the token is cancelled.
    Task<void> wait() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Sending end of an unbounded first-in first-out queue. Copies are further
// senders; the queue reports closed once every sender is gone.
template <typename T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { release(); }

    // False when the receiver is gone; the value is then dropped.
    bool send(T value) const {
        if (!state_) {
            return false;
        }
        std::vector<std::move_only_function<void()>> wakers;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_open) {
                return false;
            }
            state_->items.push_back(std::move(value));
            wakers = state_->take_wakers();
        }
        detail::run_wakers(std::move(wakers));
        return true;
    }

private:
    void release() {
        if (!state_) {
            return;
        }
        std::vector<std::move_only_function<void()>> wakers;
        {
            std::lock_guard lock(state_->mutex);
            if (--state_->senders == 0) {
                wakers = state_->take_wakers();
            }
        }
        detail::run_wakers(std::move(wakers));
        state_.reset();
    }

    std::shared_ptr<detail::QueueState<T>> state_;
};

// Receiving end; there is one. Dropping it makes every later send fail.
template <typename T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::QueueState<T>> state) : state_(std::move(state)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        Receiver old(std::move(other));
        std::swap(state_, old.state_);
        return *this;
    }
    ~Receiver() {
        if (!state_) {
            return;
        }
        std::deque<T> left;  // destroyed outside the lock
        std::lock_guard lock(state_->mutex);
        state_->receiver_open = false;
        left.swap(state_->items);
    }

    // The oldest value, or none when the queue is empty right now.
    std::optional<T> try_take() {
        std::lock_guard lock(state_->mutex);
        if (state_->items.empty()) {
            return std::nullopt;
        }
        std::optional<T> v(std::move(state_->items.front()));
        state_->items.pop_front();
        return v;
    }

    // Empty, and every sender gone: nothing will ever come.
    bool closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->items.empty() && state_->senders == 0;
    }

    // Ready when a value waits or the queue is closed; for `wait_ready`.
    std::shared_ptr<detail::Readiness> readiness() const { return state_; }

private:
    std::shared_ptr<detail::QueueState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_queue() {
    auto state = std::make_shared<detail::QueueState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

// Starts one thread running `body`, or gives the system's reason why not.
using ThreadStart = std::function<std::expected<std::thread, std::error_code>(std::move_only_function<void()> body)>;
std::expected<std::thread, std::error_code> start_thread(std::move_only_function<void()> body);

// A multi-threaded I/O context with one worker per processor and a pool for
// blocking work.
class Runtime {
public:
    // `workers` 0 means one per processor. When a thread cannot be had, the
    // workers already started are stopped again and the error is the
    // system's text for it: "Resource temporarily unavailable (os error 11)".
    static std::expected<std::unique_ptr<Runtime>, std::string> start(unsigned workers = 0);
    // The same with the threads, the pool's included, started by `start`;
    // for tests.
    static std::expected<std::unique_ptr<Runtime>, std::string> start_with(unsigned workers, ThreadStart start);

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    // Shuts down with a 2-second limit unless that was done already.
    ~Runtime();

    // Runs a task on a strand of its own. The callable lives as long as the
    // task, so a coroutine lambda may use its captures. An exception escaping
    // the task is logged.
    void spawn(std::move_only_function<Task<void>()> make);
    // Runs a blocking job on the pool. A job never waits for another one to
    // end: the pool starts a thread whenever none is free, and keeps it for
    // later jobs. False, and the job dropped unrun, when no thread can be
    // had for it or the runtime was shut down.
    [[nodiscard]] bool spawn_blocking(std::move_only_function<void()> job);

    // Stops the workers and drops every task where it stands, then waits at
    // most `limit` for the workers and the pool's jobs. False when something
    // was still running at the limit; it is then left behind.
    bool shutdown(std::chrono::milliseconds limit);

    asio::io_context& context();

    struct Impl;

private:
    explicit Runtime(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A number in [0, n) for the random start of a poll over several sources.
std::size_t random_index(std::size_t n);

}  // namespace vantorel_ipc::runtime
