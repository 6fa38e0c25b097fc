/*
 * Tests the tray's notifications: escape_markup against entity cases, and the platform notifier
 * over a private D-Bus session bus whose recording service captures each call's signature and
 * arguments. AsyncNotifier is driven through Tracked, which sets a shared Gone flag when its
 * worker thread destroys it, so tests can wait for that thread to end. Death tests run the whole
 * path in fresh processes with their own log and check that each failed call is warned once.
 */
#include "tray/notify.hpp"

#include "ipc/logging.hpp"
#include "tray/tests/session_bus.hpp"
#include "tests/wait.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace ipc_notify = vantorel_ipc::notify;
namespace tray_notify = vantorel_tray::notify;
using namespace std::chrono_literals;
using test_support::PrivateBus;
using test_support::RecordingService;
using testing::ElementsAre;
using testing::Field;

namespace {

// Only &, < and > are replaced. Quotes and non-ASCII text pass through, and an existing entity is
// escaped again.
TEST(NotifyEscapeMarkup, Entities) {
    const std::pair<std::string, std::string> cases[] = {
        {"Rack A", "Rack A"},
        {"", ""},
        {"&", "&amp;"},
        {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
        {"a &amp; b", "a &amp;amp; b"},
        {"\"quoted\" 'single'", "\"quoted\" 'single'"},
        {"Über 3 kVA — ok", "Über 3 kVA — ok"},
        {"<<&&>>", "&lt;&lt;&amp;&amp;&gt;&gt;"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(tray_notify::escape_markup(in), out) << in;
    }
}

// Forwards to the platform notifier and says when the notifier thread let go of it.
struct Gone {
    std::mutex m;
    std::condition_variable cv;
    bool gone = false;
    bool wait() {
        std::unique_lock l(m);
        // Returns false if the scaled 30-second limit passes before the flag is set.
        return cv.wait_for(l, test_support::scaled(30s), [&] { return gone; });
    }
};

class Tracked : public ipc_notify::Notifier {
public:
    explicit Tracked(std::shared_ptr<Gone> g) : inner_(tray_notify::platform_notifier()), gone_(std::move(g)) {}
    ~Tracked() override {
        // The platform notifier is destroyed before any waiter can see gone.
        inner_.reset();
        // The flag is set under the mutex so the predicate in wait() cannot miss the notification.
        std::lock_guard l(gone_->m);
        gone_->gone = true;
        gone_->cv.notify_all();
    }
    void notify(std::string_view title, std::string_view body, bool critical) override {
        inner_->notify(title, body, critical);
    }

private:
    std::unique_ptr<ipc_notify::Notifier> inner_;
    std::shared_ptr<Gone> gone_;
};

ipc_notify::NotifierFactory tracked(const std::shared_ptr<Gone>& g) {
    // Every Tracked the factory makes shares the same Gone, which outlives the notifier through
    // the shared pointer.
    return [g] { return std::make_unique<Tracked>(g); };
}

// The session bus that the notifier finds through the environment.
void use_bus(const std::string& address) { ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1); }

TEST(LinuxNotifierBus, SendsTheArgumentsWithTheirTypes) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    RecordingService service(bus);
    ASSERT_TRUE(service.ready()) << "the recording service did not take the name";
    use_bus(bus.address());

    // The label comes from the UPS and may hold markup characters.
    const auto critical = ipc_notify::message_for(1, "Rack <A> & B");
    const auto plain = ipc_notify::message_for(2, "Rack <A> & B");
    ASSERT_TRUE(critical && plain);
    auto notifier = tray_notify::platform_notifier();
    notifier->notify(critical->title, critical->body, critical->critical);
    notifier->notify(plain->title, plain->body, plain->critical);
    notifier->notify(plain->title, plain->body, plain->critical);

    const auto calls = service.wait_for_calls(3);
    // The freedesktop Notify signature: app name, replaced id, icon, summary, body, actions, hints
    // and timeout. Replaced id 0 makes every call a new notification, and only the critical one
    // carries urgency byte 2.
    constexpr auto sig = "(susssasa{sv}i)";
    const std::string second =
        "('UPS', uint32 0, '', 'Back on mains', 'Rack &lt;A&gt; &amp; B is back on mains power.', @as [], @a{sv} {}, -1)";
    EXPECT_THAT(calls,
                ElementsAre(AllOf(Field(&test_support::NotifyCall::signature, sig),
                                  Field(&test_support::NotifyCall::args,
                                        "('UPS', uint32 0, '', 'On battery', 'Rack &lt;A&gt; &amp; B switched to "
                                        "battery power.', @as [], {'urgency': <byte 0x02>}, -1)")),
                            AllOf(Field(&test_support::NotifyCall::signature, sig),
                                  Field(&test_support::NotifyCall::args, second)),
                            // Nothing is replaced: the same alert again is sent again.
                            AllOf(Field(&test_support::NotifyCall::signature, sig),
                                  Field(&test_support::NotifyCall::args, second))));
}

TEST(LinuxNotifierBus, AServiceThatDoesNotAnswerDoesNotHoldUpQueuing) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    // The second argument keeps the service from answering until release().
    RecordingService service(bus, true);
    ASSERT_TRUE(service.ready()) << "the recording service did not take the name";
    use_bus(bus.address());

    auto gone = std::make_shared<Gone>();
    {
        // Leaving this block drops the notifier; the queued alerts are still delivered afterwards,
        // once the service answers.
        auto notifier = ipc_notify::AsyncNotifier::spawn(tracked(gone));
        // None of these can be shown before the service answers the first:
        // queuing them must not wait for that.
        for (int i = 1; i <= 5; ++i) {
            notifier.notify("Alert " + std::to_string(i), "body", false);
        }
        EXPECT_EQ(service.wait_for_calls(1).size(), 1u) << "the first is sent and waits for its answer";
        // Only one call has arrived, because the worker sends the next one only after an answer.
        EXPECT_EQ(service.calls().size(), 1u) << "and the next waits for it";
        service.release();
    }
    const auto calls = service.wait_for_calls(5);
    ASSERT_EQ(calls.size(), 5u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_THAT(calls[i].args, testing::StartsWith("('UPS', uint32 0, '', 'Alert " + std::to_string(i + 1) + "'"));
        // A pending value of 0 means the call arrived while no earlier call was still unanswered.
        EXPECT_EQ(calls[i].pending, 0) << "call " << i << " was sent before the previous one was answered";
    }
    // The thread ends once the queue is drained and the notifier dropped.
    EXPECT_TRUE(gone->wait());
}

// Runs in a fresh process of its own (see below), so it may set up the log:
// sends two alerts through the whole path and writes what was logged to stderr.
[[noreturn]] void two_alerts_and_print_the_log(bool with_bus) {
    std::vector<std::string> log;
    {
        test_support::TempDir state;
        std::optional<PrivateBus> bus;
        if (with_bus) {
            bus.emplace();
            use_bus(bus->address());
        } else {
            // A socket path that does not exist, so every connection attempt fails.
            use_bus("unix:path=" + (state.path() / "no-bus").string());
        }
        ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        // The log goes under the XDG_STATE_HOME that was just set, in child/child.log.
        vantorel_ipc::logging::init("child");
        auto gone = std::make_shared<Gone>();
        {
            auto notifier = ipc_notify::AsyncNotifier::spawn(tracked(gone));
            notifier.notify("On battery", "A switched to battery power.", true);
            notifier.notify("Back on mains", "A is back on mains power.", false);
        }
        if (!gone->wait()) std::cerr << "the notifier thread did not end\n";
        std::ifstream in(state.path() / "child" / "child.log");
        for (std::string l; std::getline(in, l);) log.push_back(l);
    }
    for (const auto& l : log) std::cerr << l << "\n";
    std::cerr.flush();
    std::_Exit(0);
}

std::size_t count(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    // The search moves on by one character, so overlapping matches are counted too.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

TEST(LinuxNotifierDeathTest, EveryFailedCallIsWarned) {
    // A fresh process each: GLib's bus threads do not survive a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string warn = " WARN vantorel_tray::notify: could not show a desktop notification error=";
    struct Case {
        bool with_bus;
        std::string error;
    };
    const Case cases[] = {
        {false, "Could not connect: No such file or directory"},
        {true, "org.freedesktop.DBus.Error.ServiceUnknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(two_alerts_and_print_the_log(c.with_bus), testing::ExitedWithCode(0),
                    testing::Truly([&](const std::string& err) {
                        // Exactly two warnings are expected, each carrying this case's error text,
                        // and no other WARN line.
                        return count(err, warn) == 2 && count(err, c.error) == 2 && count(err, " WARN ") == 2;
                    }))
            << (c.with_bus ? "a bus without a notification service" : "no bus");
    }
}

}  // namespace
