// The project's own client against the stand-in: the handshake, the
// opening requests, and a configuration round trip.
#include "ipc/client.hpp"
#include "tests/wait.hpp"
#include "tools/agent-standin/tests/harness.hpp"

#include <asio.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <optional>
#include <mutex>

using namespace vantorel_ipc;
using namespace std::chrono_literals;
using vantorel_ipc::ClientEvent;
using vantorel_ipc::ClientRequest;

namespace {

// Wraps a client::Link started on its own runtime and turns the link's wake callback into a
// condition variable, so next() can sleep between polls instead of spinning.
class LinkToStandin {
public:
    // Members are built in declaration order. mutex_, woken_ and runtime_ all exist before link_
    // starts, so the wake callback (which captures this) and *runtime_ are ready when the link
    // begins.
    explicit LinkToStandin(const std::string& socket)
        : runtime_(runtime::Runtime::start(2).value()),
          link_(client::Link::start_with(
              *runtime_, [this] { wake(); }, [socket] { return transport::open_channel_at(socket); },
              client::Timing{})) {}

    // The link is cancelled while the runtime it was started on still exists. Members are then
    // destroyed in reverse order, link_ before runtime_.
    ~LinkToStandin() {
        link_.cancel();
        runtime_->shutdown(2s);
    }

    void send(ClientRequest r) { ASSERT_TRUE(link_.send(std::move(r))); }

    // The next event of type E, passing over others; none after 10 s (scaled).
    template <class E>
    std::optional<E> next() {
        const test_support::Deadline deadline(10s);
        while (!deadline.passed()) {
            // Drains every queued event and drops those of other types, so an event skipped here
            // is lost to later calls. Tests must ask for events in the order they arrive.
            while (auto event = link_.poll()) {
                if (auto* e = std::get_if<E>(&event->value)) {
                    return *e;
                }
            }
            // The 50 ms timeout covers a wake that fires between the poll above and this wait,
            // since the notify is tied to no predicate.
            std::unique_lock lock(mutex_);
            woken_.wait_for(lock, 50ms);
        }
        return std::nullopt;
    }

private:
    void wake() {
        std::lock_guard lock(mutex_);
        woken_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable woken_;
    std::unique_ptr<runtime::Runtime> runtime_;
    client::Link link_;
};

}  // namespace

// The opening events are asked for in arrival order: Connected, Devices (two devices), Status
// (enrolled), then a Notice. Asking out of order would discard the earlier ones.
TEST(StandinThroughClient, HandshakeAndOpeningAnswers) {
    standin_test::Standin standin;
    LinkToStandin link(standin.socket());

    const auto connected = link.next<ClientEvent::Connected>();
    ASSERT_TRUE(connected);
    EXPECT_FALSE(connected->agent_version.empty());
    const auto devices = link.next<ClientEvent::Devices>();
    ASSERT_TRUE(devices);
    EXPECT_EQ(devices->devices.size(), 2u);
    const auto status = link.next<ClientEvent::Status>();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->status.enrolled);
    ASSERT_TRUE(link.next<ClientEvent::Notice>());

    const auto hello = standin.transcript("recv");
    ASSERT_GE(hello.size(), 5u);
    EXPECT_EQ(hello[0], R"({"t":"hello","protocol_version":1})");
    EXPECT_EQ(hello[1], R"({"t":"request","id":1,"req":{"t":"subscribe"}})");
}

// Saves a patch built on the first view's token and expects a new token on reload. Sending the
// same patch again reuses the first, now stale, token and must fail as a SetConfig request.
TEST(StandinThroughClient, SavedPatchChangesTheNextViewAndAStaleOneFails) {
    standin_test::Standin standin;
    LinkToStandin link(standin.socket());
    ASSERT_TRUE(link.next<ClientEvent::Connected>());

    link.send(ClientRequest::LoadConfig{});
    const auto first_event = link.next<ClientEvent::Config>();
    ASSERT_TRUE(first_event);
    const config::ConfigView first = first_event->view;

    config::ConfigPatch patch;
    patch.based_on = first.based_on;
    // The last two fields are read back below as max_on_battery_min 42 and countdown_s 90.
    patch.shutdown = config::ShutdownPatch{true, std::nullopt, 42, 90};
    link.send(ClientRequest::SaveConfig{patch});
    ASSERT_TRUE(link.next<ClientEvent::ConfigSaved>());

    link.send(ClientRequest::LoadConfig{});
    const auto second_event = link.next<ClientEvent::Config>();
    ASSERT_TRUE(second_event);
    const config::ConfigView second = second_event->view;
    EXPECT_NE(second.based_on, first.based_on);
    EXPECT_EQ(second.shutdown.max_on_battery_min, 42u);
    EXPECT_EQ(second.shutdown.countdown_s, 90u);

    link.send(ClientRequest::SaveConfig{patch});
    const auto failed = link.next<ClientEvent::Failed>();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, RequestKind::SetConfig);
}
