#include "ipc/runtime.hpp"

#include "ipc/logging.hpp"

#include <asio.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <random>
#include <system_error>
#include <thread>

namespace vantorel_ipc::runtime {

namespace detail {

std::uint64_t Readiness::add_waker(std::move_only_function<void()> wake) {
    auto key = next_key_++;
    wakers_.emplace_back(key, std::move(wake));
    return key;
}

void Readiness::remove_waker(std::uint64_t key) {
    std::erase_if(wakers_, [key](const auto& w) { return w.first == key; });
}

std::vector<std::move_only_function<void()>> Readiness::take_wakers() {
    std::vector<std::move_only_function<void()>> out;
    out.reserve(wakers_.size());
    for (auto& w : wakers_) {
        out.push_back(std::move(w.second));
    }
    wakers_.clear();
    return out;
}

void run_wakers(std::vector<std::move_only_function<void()>> wakers) {
    for (auto& w : wakers) {
        w();
    }
}

}  // namespace detail

Task<void> wait_ready(std::shared_ptr<detail::Readiness> source) {
    auto ex = co_await asio::this_coro::executor;
    // The task parks on a timer that never expires; a wake-up cancels it.
    // The wake-up is posted to the task's strand, so it cannot run before
    // the wait below has started.
    auto park = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
    std::uint64_t key = 0;
    {
        std::lock_guard lock(source->mutex);
        if (source->ready_locked()) {
            co_return;
        }
        key = source->add_waker([park, ex] { asio::post(ex, [park] { park->cancel(); }); });
    }
    // Unregisters on every way out, a task dropped at shut-down included.
    struct Unregister {
        std::shared_ptr<detail::Readiness> source;
        std::uint64_t key;
        ~Unregister() {
            std::lock_guard lock(source->mutex);
            source->remove_waker(key);
        }
    } unregister{source, key};
    std::error_code ec;  // cancelled on wake-up
    co_await park->async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

Task<void> sleep_until(std::chrono::steady_clock::time_point t) {
    asio::steady_timer timer(co_await asio::this_coro::executor, t);
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

Task<void> sleep_for(std::chrono::steady_clock::duration d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    std::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

namespace {

struct SteadyClock final : Clock {
    time_point now() const override { return std::chrono::steady_clock::now(); }
    Task<void> sleep_until(time_point t) const override { return runtime::sleep_until(t); }
};

}  // namespace

std::shared_ptr<const Clock> steady_clock() {
    static const std::shared_ptr<const Clock> clock = std::make_shared<const SteadyClock>();
    return clock;
}

struct CancelToken::State final : detail::Readiness {
    bool cancelled = false;
    bool ready_locked() const override { return cancelled; }
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
    std::vector<std::move_only_function<void()>> wakers;
    {
        std::lock_guard lock(state_->mutex);
        state_->cancelled = true;
        wakers = state_->take_wakers();
    }
    detail::run_wakers(std::move(wakers));
}

bool CancelToken::cancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

Task<void> CancelToken::wait() const {
    return wait_ready(state_);
}

std::expected<std::thread, std::error_code> start_thread(std::move_only_function<void()> body) {
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& e) {
        return std::unexpected(e.code());
    }
}

namespace {

// "Resource temporarily unavailable (os error 11)" for an error number.
std::string system_text(const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category() ||
        ec.category() == asio::system_category()) {
        return std::generic_category().message(ec.value()) + " (os error " + std::to_string(ec.value()) + ")";
    }
    return ec.message();
}

// Threads for blocking jobs, started as they are needed, so that a job never
// waits behind another: several of them may each wait a long time (a polkit
// prompt apiece). A thread stays for later jobs until shut-down. The state is
// shared with the threads, so a thread left running at shut-down never
// touches freed memory.
struct BlockingPool {
    std::mutex mutex;
    std::condition_variable work;      // a job was queued, or the pool stops
    std::condition_variable finished;  // a thread ended
    std::deque<std::move_only_function<void()>> jobs;
    std::size_t idle = 0;     // threads waiting for a job
    std::size_t threads = 0;  // threads not yet ended
    bool stopping = false;

    static void serve(const std::shared_ptr<BlockingPool>& pool) {
        std::unique_lock lock(pool->mutex);
        for (;;) {
            ++pool->idle;
            pool->work.wait(lock, [&] { return pool->stopping || !pool->jobs.empty(); });
            --pool->idle;
            if (pool->stopping) {
                break;
            }
            auto job = std::move(pool->jobs.front());
            pool->jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;  // its captures go before the next wait
            lock.lock();
        }
        --pool->threads;
        pool->finished.notify_all();
    }
};

}  // namespace

struct Runtime::Impl {
    std::optional<asio::io_context> context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::thread> workers;
    std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>();
    ThreadStart start_thread;
    bool stopped = false;
    bool clean = true;

    Impl(unsigned n, ThreadStart start) : start_thread(std::move(start)) {
        // Every worker runs the context, but what a handler posts stays with
        // the worker that posted it. With the default hint each such post
        // woke an idle worker: one line from the agent woke most of them.
        context.emplace(1);
        work.emplace(context->get_executor());
        workers.reserve(n);
    }

    // Stops and joins what was started, for a runtime that could not start.
    void abandon() {
        work.reset();
        context->stop();
        for (auto& t : workers) {
            t.join();
        }
        workers.clear();
    }
};

Runtime::Runtime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::start(unsigned workers) {
    return start_with(workers, runtime::start_thread);
}

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::start_with(unsigned workers, ThreadStart start) {
    if (workers == 0) {
        workers = std::max(1u, std::thread::hardware_concurrency());
    }
    std::unique_ptr<Impl> impl;
    try {
        impl = std::make_unique<Impl>(workers, std::move(start));
    } catch (const std::system_error& e) {
        return std::unexpected(system_text(e.code()));
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    for (unsigned i = 0; i < workers; ++i) {
        auto thread = impl->start_thread([ctx = &*impl->context] { ctx->run(); });
        if (!thread) {
            // Joinable threads must not be destroyed: that would end the
            // process instead of reporting why the runtime did not start.
            impl->abandon();
            return std::unexpected(system_text(thread.error()));
        }
        impl->workers.push_back(std::move(*thread));  // room was reserved
    }
    return std::unique_ptr<Runtime>(new Runtime(std::move(impl)));
}

Runtime::~Runtime() {
    if (impl_) {
        shutdown(std::chrono::seconds(2));
    }
}

void Runtime::spawn(std::move_only_function<Task<void>()> make) {
    // Handing Asio the callable keeps it alive for the whole task.
    asio::co_spawn(asio::make_strand(*impl_->context), std::move(make), [](std::exception_ptr e) {
        if (!e) {
            return;
        }
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            logging::error("vantorel_ipc::client", "task failed", {logging::display("error", x.what())});
        } catch (...) {
            logging::error("vantorel_ipc::client", "task failed", {logging::display("error", "unknown exception")});
        }
    });
}

bool Runtime::spawn_blocking(std::move_only_function<void()> job) {
    if (!impl_) {
        return false;  // left behind at a shut-down that timed out
    }
    const auto& pool = impl_->pool;
    std::unique_lock lock(pool->mutex);
    if (pool->stopping) {
        return false;
    }
    pool->jobs.push_back(std::move(job));
    if (pool->jobs.size() <= pool->idle) {
        pool->work.notify_one();
        return true;
    }
    auto thread = impl_->start_thread([pool] { BlockingPool::serve(pool); });
    if (!thread) {
        auto dropped = std::move(pool->jobs.back());
        pool->jobs.pop_back();
        lock.unlock();  // the job's captures may take locks of their own
        return false;
    }
    ++pool->threads;
    thread->detach();  // shutdown waits for it through `threads`
    return true;
}

bool Runtime::shutdown(std::chrono::milliseconds limit) {
    if (!impl_) {
        return false;
    }
    if (impl_->stopped) {
        return impl_->clean;
    }
    impl_->stopped = true;
    impl_->work.reset();
    impl_->context->stop();
    std::deque<std::move_only_function<void()>> unstarted;  // dropped unrun, outside the lock
    {
        std::lock_guard lock(impl_->pool->mutex);
        impl_->pool->stopping = true;
        unstarted.swap(impl_->pool->jobs);
    }
    impl_->pool->work.notify_all();
    unstarted.clear();

    // Joined on a helper thread so that the wait has a limit. When the limit
    // passes first, the helper takes the runtime over and destroys it once
    // the last thread is done: nothing is destroyed under a running thread.
    struct Joining {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        std::unique_ptr<Impl> orphan;
    };
    auto joining = std::make_shared<Joining>();
    std::thread joiner([impl = impl_.get(), joining] {
        for (auto& t : impl->workers) {
            t.join();
        }
        {
            std::unique_lock lock(impl->pool->mutex);
            impl->pool->finished.wait(lock, [&] { return impl->pool->threads == 0; });
        }
        std::unique_ptr<Impl> orphan;
        {
            std::lock_guard lock(joining->mutex);
            joining->done = true;
            orphan = std::move(joining->orphan);
        }
        joining->cv.notify_all();
        if (orphan) {
            orphan->context.reset();
        }
    });
    {
        std::unique_lock lock(joining->mutex);
        if (!joining->cv.wait_for(lock, limit, [&] { return joining->done; })) {
            joining->orphan = std::move(impl_);
            lock.unlock();
            joiner.detach();
            return false;
        }
    }
    joiner.join();
    // Destroying the context drops the tasks that were still waiting.
    impl_->context.reset();
    return true;
}

asio::io_context& Runtime::context() {
    return *impl_->context;
}

std::size_t random_index(std::size_t n) {
    thread_local std::minstd_rand engine{std::random_device{}()};
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine);
}

}  // namespace vantorel_ipc::runtime
