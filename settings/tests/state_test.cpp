/*
 * Drives a Console through ClientEvents with apply, one event at a time, and checks which fields
 * each event sets, clears or leaves alone. The helpers build events and payloads around one fixed
 * time. busy() fills every field, so a test can apply one more event and compare the whole console
 * with a second busy() in which only the expected fields are changed. The enrolment, save and
 * probe counters, the 200-line event roll, device labels and the debug texts of Protection and
 * NoView are checked the same way.
 */
#include "settings/state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace state = vantorel_settings::state;
namespace payload = vantorel_ipc::payload;
namespace config = vantorel_ipc::config;
using state::Console;
using state::Link;
using state::NoView;
using vantorel_ipc::ClientEvent;
using vantorel_ipc::DeviceCommand;
using vantorel_ipc::DisconnectReason;
using vantorel_ipc::RequestKind;
using vantorel_settings::CommandCode;

namespace {

// The time passed to apply; the readings and command outcomes built here carry it too.
constexpr std::int64_t now = 1'700'000'000;

payload::DeviceView device(std::string uid, std::optional<std::string> vendor, std::optional<std::string> model) {
    payload::DeviceView d;
    d.device_uid = std::move(uid);
    d.vendor = std::move(vendor);
    d.model = std::move(model);
    return d;
}

// A reading at the fixed time with the given flags and an 80% charge, so two readings differ only
// by their flags.
payload::DeviceState reading(std::uint32_t flags) {
    payload::DeviceState s;
    s.ts = now;
    s.status_flags = flags;
    s.battery_charge = 80.0;
    return s;
}

ClientEvent sample(std::string uid, std::uint32_t flags) {
    return ClientEvent::Pushed{payload::push::Sample{std::move(uid), reading(flags)}};
}

// A pushed device event of the given type and time; the tests read back only its uid, type and
// time.
ClientEvent device_event(std::string uid, std::uint8_t type, std::int64_t ts) {
    return ClientEvent::Pushed{payload::push::Event{std::move(uid), type, 3, ts}};
}

payload::ServiceStatus status(std::string version) {
    payload::ServiceStatus s;
    s.agent_version = std::move(version);
    return s;
}

// A failed request of the given kind; the command is left out unless a test names one.
ClientEvent failed(RequestKind kind, std::string message, std::optional<DeviceCommand> command = std::nullopt) {
    return ClientEvent::Failed{kind, std::move(command), std::move(message)};
}

config::ConfigView view(std::string token) {
    config::ConfigView v;
    v.based_on = std::move(token);
    return v;
}

// A console holding something in every field.
Console busy() {
    Console c;
    c.apply(ClientEvent::Connected{"2.1.0", true}, now);
    c.apply(ClientEvent::Devices{{device("a", "V", "M")}}, now);
    c.apply(ClientEvent::Status{status("2.1.0")}, now);
    c.apply(device_event("a", 1, now), now);
    c.apply(ClientEvent::Config{view("rev-1")}, now);
    c.apply(ClientEvent::CommandDone{"a", 3}, now);
    c.apply(ClientEvent::EnrollAccepted{std::nullopt}, now);
    c.apply(ClientEvent::ConfigSaved{std::nullopt}, now);
    c.apply(ClientEvent::Probe{"h", 161, {}}, now);
    c.apply(failed(RequestKind::TestSnmp, "no"), now);
    // Applied last, so last_failure reads "last"; the probe failure before it still fills
    // probe_failure.
    c.apply(failed(RequestKind::Snapshot, "last"), now);
    return c;
}

}  // namespace

TEST(ConsoleStart, EmptyAndConnecting) {
    const Console c;
    // A new console waits for its connection and treats the view as loading.
    EXPECT_EQ(c.link, Link{Link::Connecting{}});
    EXPECT_EQ(c.no_view, NoView{NoView::Loading{}});
    EXPECT_FALSE(c.status || c.view || c.last_failure || c.command_outcome || c.probe_report || c.probe_failure ||
                 c.enrol_outcome || c.save_outcome);
    EXPECT_TRUE(c.devices.empty() && c.events.empty());
    // All three counters start at zero, so the first enrolment, save or probe result gets 1.
    EXPECT_EQ(c.enrol_counter + c.save_counter + c.probe_counter, 0u);
}

TEST(ConsoleLink, ConnectedAndDownChangeOnlyTheLink) {
    Console c = busy();
    // Compared with a fresh busy() whose link alone is set, so the disconnect must leave every
    // other field as it was, stale status and devices included.
    c.apply(ClientEvent::Disconnected{DisconnectReason::Closed, "the connection was closed"}, now);
    Console expected = busy();
    expected.link = {Link::Down{vantorel_ipc::DisconnectReason::Closed, "the connection was closed"}};
    EXPECT_EQ(c, expected);
    // A reconnection likewise replaces only the link, here with an unprivileged one.
    c.apply(ClientEvent::Connected{"2.2.0", false}, now);
    expected.link = {Link::Connected{false, "2.2.0"}};
    EXPECT_EQ(c, expected);
}

TEST(ConsoleAnswers, DevicesAndStatusClearTheFailureButAPushDoesNot) {
    Console c;
    c.apply(failed(RequestKind::Snapshot, "boom"), now);
    // A pushed status replaces the status but keeps last_failure at "boom"; only an answered
    // Status clears it.
    c.apply(ClientEvent::Pushed{payload::push::ServiceStatus{status("pushed")}}, now);
    EXPECT_EQ(c.status->agent_version, "pushed");
    EXPECT_EQ(c.last_failure, "boom");
    c.apply(ClientEvent::Status{status("answered")}, now);
    EXPECT_EQ(c.status->agent_version, "answered");
    EXPECT_EQ(c.last_failure, std::nullopt);

    c.apply(ClientEvent::Devices{{device("a", {}, {}), device("b", {}, {})}}, now);
    c.apply(failed(RequestKind::ServiceStatus, "boom"), now);
    // A Devices answer replaces the whole list, so "a" and "b" are gone, and it clears the failure
    // left by the ServiceStatus request.
    c.apply(ClientEvent::Devices{{device("c", {}, {})}}, now);
    ASSERT_EQ(c.devices.size(), 1u);
    EXPECT_EQ(c.devices[0].device_uid, "c");
    EXPECT_EQ(c.last_failure, std::nullopt);
}

TEST(ConsoleSamples, GoToTheFirstDeviceWithTheUid) {
    Console c;
    payload::DeviceView first = device("a", {}, "first");
    payload::DeviceView second = device("a", {}, "second");
    second.state = reading(0x002);
    // Two devices share uid "a": the first has no reading and the second has one.
    c.apply(ClientEvent::Devices{{device("z", {}, {}), first, second}}, now);
    ASSERT_FALSE(c.devices[1].state);

    c.apply(sample("a", 0x001), now);
    ASSERT_TRUE(c.devices[1].state);  // a device without reading gets one
    EXPECT_EQ(*c.devices[1].state, reading(0x001));
    // The sample lands in the first "a" only; the second keeps its own reading and the "z" device
    // stays without one.
    EXPECT_EQ(c.devices[2].state, reading(0x002));
    EXPECT_FALSE(c.devices[0].state);
    EXPECT_EQ(c.device_label("a"), "first");

    const Console before = c;
    // A sample for a uid not in the list changes nothing at all.
    c.apply(sample("unknown", 0x200), now);
    EXPECT_EQ(c, before);
}

TEST(ConsoleEvents, AppendAndRollAtTwoHundred) {
    Console c;
    // 200 events with types 1 to 10 and times 0 to 199 fill the roll exactly.
    for (int i = 0; i < 200; ++i) {
        c.apply(device_event("u" + std::to_string(i), static_cast<std::uint8_t>(1 + i % 10), i), now);
    }
    ASSERT_EQ(c.events.size(), 200u);
    EXPECT_EQ(c.events.front(), (state::EventLine{"u0", 0, 1}));
    // The 201st event drops the oldest, "u0", so the roll stays at 200 lines.
    c.apply(device_event("u200", 7, 200), now);
    ASSERT_EQ(c.events.size(), 200u);
    EXPECT_EQ(c.events.front().device_uid, "u1");
    EXPECT_EQ(c.events.back(), (state::EventLine{"u200", 200, 7}));
    // Events 201 to 649 follow, 650 in all, so the 200 kept are the ones timed 450 to 649, in
    // order.
    for (int i = 201; i < 650; ++i) {
        c.apply(device_event("u" + std::to_string(i), 1, i), now);
    }
    ASSERT_EQ(c.events.size(), 200u);
    for (std::size_t k = 0; k < c.events.size(); ++k) {
        EXPECT_EQ(c.events[k].time, static_cast<std::int64_t>(450 + k));
    }
}

TEST(ConsoleIgnored, ShutdownNoticesChangeNothing) {
    Console c = busy();
    vantorel_ipc::shutdown::ShutdownNotice n;
    n.episode = 4;
    // A pushed shutdown notice and both Notice answers, the empty one included, leave the busy
    // console exactly as it was.
    c.apply(ClientEvent::Pushed{payload::push::Shutdown{n}}, now);
    c.apply(ClientEvent::Notice{n}, now);
    c.apply(ClientEvent::Notice{std::nullopt}, now);
    EXPECT_EQ(c, busy());
}

TEST(ConsoleOutcomes, SuccessesCountAndKeepTheWarning) {
    Console c;
    // A finished command is recorded as a success with no text, stamped with the time given to
    // apply.
    c.apply(ClientEvent::CommandDone{"ups-1", 4}, now);
    EXPECT_EQ(c.command_outcome,
              (state::CommandOutcome{"ups-1", CommandCode::QuickBatteryTest, true, std::nullopt, now}));

    c.apply(ClientEvent::EnrollAccepted{std::nullopt}, now);
    EXPECT_EQ(c.enrol_outcome, (state::RequestOutcome{std::nullopt, 1, true}));
    // Each enrolment answer raises the count, so a repeated answer is still news; a warning text
    // is kept together with the success.
    c.apply(ClientEvent::EnrollAccepted{"cloud slow"}, now);
    EXPECT_EQ(c.enrol_outcome, (state::RequestOutcome{"cloud slow", 2, true}));

    c.apply(ClientEvent::ConfigSaved{"restart needed"}, now);
    EXPECT_EQ(c.save_outcome, (state::RequestOutcome{"restart needed", 1, true}));
    c.apply(ClientEvent::ConfigSaved{std::nullopt}, now);
    EXPECT_EQ(c.save_outcome, (state::RequestOutcome{std::nullopt, 2, true}));
    // Saving uses one count for successes and failures: 1, then 2, then 3 for the failure, and
    // save_counter ends at 3.
    c.apply(failed(RequestKind::SetConfig, "saving the configuration: not enough privileges"), now);
    EXPECT_EQ(c.save_outcome,
              (state::RequestOutcome{"saving the configuration: not enough privileges", 3, false}));
    EXPECT_EQ(c.save_counter, 3u);

    config::SnmpProbeResult r;
    r.outcome = config::ProbeOutcome::Reachable;
    c.apply(ClientEvent::Probe{"10.0.0.5", 1161, r}, now);
    EXPECT_EQ(c.probe_report, (state::ProbeReport{"10.0.0.5", 1161, r, 1}));
    // Probe reports and probe failures also share one count: the report gets 1 and the later
    // failure gets 2.
    c.apply(failed(RequestKind::TestSnmp, "testing the SNMP target: no answer within the timeout"), now);
    EXPECT_EQ(c.probe_failure, (state::ProbeFailure{"testing the SNMP target: no answer within the timeout", 2}));
    EXPECT_EQ(c.probe_report->sequence, 1u);  // the report stays beside the newer failure
    // Neither saves nor probes touch the enrolment count, which is still 2.
    EXPECT_EQ(c.enrol_counter, 2u);
}

TEST(ConsoleFailures, ByKind) {
    struct Case {
        RequestKind kind;
        // check receives the console before and after the failure, so a case can expect a count
        // one past the old one.
        void (*check)(const Console& before, const Console& after);
    };
    const std::vector<Case> cases = {
        {RequestKind::Command,
         [](const Console&, const Console& c) {
             EXPECT_EQ(c.command_outcome,
                       (state::CommandOutcome{"ups-1", CommandCode::DeepBatteryTest, false, "text", now}));
         }},
        {RequestKind::Enroll,
         [](const Console& b, const Console& c) {
             EXPECT_EQ(c.enrol_outcome, (state::RequestOutcome{"text", b.enrol_counter + 1, false}));
         }},
        {RequestKind::ConfigView,
         [](const Console& b, const Console& c) {
             EXPECT_EQ(c.no_view, NoView{NoView::Failed{"text"}});
             EXPECT_EQ(c.view, b.view);  // an older view stays
             EXPECT_TRUE(c.view);
         }},
        {RequestKind::SetConfig,
         [](const Console& b, const Console& c) {
             EXPECT_EQ(c.save_outcome, (state::RequestOutcome{"text", b.save_counter + 1, false}));
         }},
        {RequestKind::TestSnmp,
         [](const Console& b, const Console& c) {
             EXPECT_EQ(c.probe_failure, (state::ProbeFailure{"text", b.probe_counter + 1}));
         }},
    };
    for (const Case& k : cases) {
        const Console before = busy();
        Console c = before;
        // Every kind gets a command; the Command case expects the outcome to take its uid and
        // command from it, together with the failure text.
        c.apply(failed(k.kind, "text", DeviceCommand{"ups-1", 5}), now);
        // Every failure, whatever its kind, also sets last_failure to its text.
        EXPECT_EQ(c.last_failure, "text") << int{k.kind.value};
        k.check(before, c);
    }
    // These kinds have no outcome of their own, so only last_failure changes.
    for (const RequestKind kind : {RequestKind::Snapshot, RequestKind::ServiceStatus, RequestKind::Subscribe,
                                   RequestKind::ShutdownAnswer, RequestKind::ShutdownState}) {
        Console c = busy();
        c.apply(failed(kind, "only the text"), now);
        Console expected = busy();
        expected.last_failure = "only the text";
        EXPECT_EQ(c, expected) << int{kind.value};
    }
}

TEST(ConsoleFailures, CommandWithoutItsCommand) {
    Console c;
    c.apply(failed(RequestKind::Command, "agent error"), now);
    // Without the request's command, the outcome gets an empty uid and a default code but still
    // keeps the failure text and the time.
    EXPECT_EQ(c.command_outcome, (state::CommandOutcome{"", CommandCode{}, false, "agent error", now}));
}

TEST(ConsoleConfig, AViewEndsAFailedRead) {
    Console c;
    c.apply(failed(RequestKind::ConfigView, "no"), now);
    EXPECT_FALSE(c.view);
    EXPECT_EQ(c.no_view, NoView{NoView::Failed{"no"}});
    c.apply(ClientEvent::Config{view("rev-2")}, now);
    EXPECT_EQ(c.view->based_on, "rev-2");
    // A view that arrives sets no_view back to Loading and drops the failure.
    EXPECT_EQ(c.no_view, NoView{NoView::Loading{}});
}

TEST(ConsoleClock, StampsCommandOutcomesWithTheSystemClock) {
    Console c;
    const std::int64_t before = state::unix_now();
    // Without a time argument, apply stamps with state::unix_now, so the stamp falls between the
    // two reads of it around the call.
    c.apply(ClientEvent::CommandDone{"ups-1", 1});
    const std::int64_t after = state::unix_now();
    ASSERT_TRUE(c.command_outcome);
    EXPECT_GE(c.command_outcome->at, before);
    EXPECT_LE(c.command_outcome->at, after);
    // Checks that the clock gives a plausible count of Unix seconds rather than zero.
    EXPECT_GT(before, 1'500'000'000);
}

TEST(ConsoleLabels, ModelThenVendorThenUid) {
    Console c;
    // One device for each step of the order: model and vendor, vendor only, neither, and an empty
    // model.
    c.apply(ClientEvent::Devices{{device("m", "Vendor", "Model"), device("v", "Vendor", std::nullopt),
                                  device("u", std::nullopt, std::nullopt), device("e", "Vendor", "")}},
            now);
    EXPECT_EQ(c.device_label("m"), "Model");
    EXPECT_EQ(c.device_label("v"), "Vendor");
    EXPECT_EQ(c.device_label("u"), "u");
    // An empty model is used as it is instead of passing on to the vendor.
    EXPECT_EQ(c.device_label("e"), "");
    // Uids are matched exactly, so "M" finds no device and, like a missing uid, is returned as its
    // own label.
    EXPECT_EQ(c.device_label("M"), "M");  // byte for byte
    EXPECT_EQ(c.device_label("missing"), "missing");
}

TEST(ConsoleForms, ProtectionAndNoView) {
    using state::Protection;
    EXPECT_EQ(state::protection_of(std::nullopt), Protection{Protection::Unknown{}});
    payload::ServiceStatus s;
    EXPECT_EQ(state::protection_of(s), Protection{Protection::Unknown{}});
    s.shutdown = payload::ShutdownStatus{true, std::nullopt};
    // Protection is On only when shutdown is enabled and names a non-empty device. An enabled
    // status with no device or an empty one is Off, as is a disabled one, and no status at all is
    // Unknown.
    EXPECT_EQ(state::protection_of(s), Protection{Protection::Off{}});
    s.shutdown = payload::ShutdownStatus{true, ""};
    EXPECT_EQ(state::protection_of(s), Protection{Protection::Off{}});
    s.shutdown = payload::ShutdownStatus{false, "ups-1"};
    EXPECT_EQ(state::protection_of(s), Protection{Protection::Off{}});
    s.shutdown = payload::ShutdownStatus{true, "ups-1"};
    EXPECT_EQ(state::protection_of(s), Protection{Protection::On{"ups-1"}});

    EXPECT_EQ(state::debug_text(Protection{Protection::Unknown{}}), "Unknown");
    EXPECT_EQ(state::debug_text(Protection{Protection::Off{}}), "Off");
    EXPECT_EQ(state::debug_text(Protection{Protection::On{"ups-1"}}), "On(\"ups-1\")");
    EXPECT_NE(state::debug_text(Protection{Protection::On{"ups-2"}}), "On(\"ups-1\")");
    EXPECT_EQ(state::debug_text(NoView{NoView::Loading{}}), "Loading");
    // Quotes inside the failure text are escaped with backslashes in the debug form.
    EXPECT_EQ(state::debug_text(NoView{NoView::Failed{"a \"b\""}}), "Failed(\"a \\\"b\\\"\")");
}
