#include "runtime.hpp"

#include "logging.hpp"

#include <asio.hpp>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <random>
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

struct Runtime::Impl {
    std::optional<asio::io_context> context;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::thread> workers;
    asio::thread_pool pool;
    bool stopped = false;
    bool clean = true;

    explicit Impl(unsigned n) : pool(std::max(2u, n)) {
        // Every worker runs the context, but what a handler posts stays with
        // the worker that posted it. With the default hint each such post
        // woke an idle worker: one line from the agent woke most of them.
        context.emplace(1);
        work.emplace(context->get_executor());
    }
};

Runtime::Runtime(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::expected<std::unique_ptr<Runtime>, std::string> Runtime::start(unsigned workers) {
    if (workers == 0) {
        workers = std::max(1u, std::thread::hardware_concurrency());
    }
    try {
        auto impl = std::make_unique<Impl>(workers);
        for (unsigned i = 0; i < workers; ++i) {
            impl->workers.emplace_back([ctx = &*impl->context] { ctx->run(); });
        }
        return std::unique_ptr<Runtime>(new Runtime(std::move(impl)));
    } catch (const std::exception& e) {
        return std::unexpected(std::string("cannot start the runtime: ") + e.what());
    }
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

void Runtime::spawn_blocking(std::move_only_function<void()> job) {
    asio::post(impl_->pool, [job = std::make_shared<std::move_only_function<void()>>(std::move(job))] { (*job)(); });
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
    impl_->pool.stop();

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
        impl->pool.join();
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
