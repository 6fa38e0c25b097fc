/*
 * Checks the tray resident's state: how Resident::apply changes it for each kind of client event,
 * how device_label picks a name, and how device alerts are coalesced per device and kind. The
 * tables of cases start from one sample resident, may adjust it, then compare what apply did
 * against a copy changed by hand. The coalescer lives inside the resident, so its memory carries
 * across events, including a disconnect and reconnect. The PrintTo overloads let gtest print
 * payload, notice and alert values readably when a comparison fails.
 */
#include "tray/state.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ipc = vantorel_ipc;
namespace payload = vantorel_ipc::payload;
namespace push = vantorel_ipc::payload::push;
namespace shutdown = vantorel_ipc::shutdown;
using Event = vantorel_ipc::ClientEvent;
using vantorel_tray::state::Alert;
using vantorel_tray::state::Resident;

namespace vantorel_ipc::shutdown {
// gtest finds PrintTo overloads by argument-dependent lookup, so each one sits in the namespace of
// the type it prints.
void PrintTo(const ShutdownNotice& n, std::ostream* os) { *os << debug_text(n); }
}  // namespace vantorel_ipc::shutdown
namespace vantorel_ipc::payload {
void PrintTo(const DeviceView& d, std::ostream* os) { *os << debug_text(d); }
void PrintTo(const ServiceStatus& s, std::ostream* os) { *os << debug_text(s); }
}  // namespace vantorel_ipc::payload
namespace vantorel_ipc::notify {
// Prints title, body and the critical flag so a mismatched alert is readable in a failure message.
void PrintTo(const Alert& a, std::ostream* os) {
    *os << "{" << a.title << " | " << a.body << " | " << (a.critical ? "critical" : "normal") << "}";
}
}  // namespace vantorel_ipc::notify

namespace {

// A reading with only its time stamp and status flags set; every other field keeps its default.
payload::DeviceState reading(std::int64_t ts, std::uint32_t flags) {
    payload::DeviceState s;
    s.ts = ts;
    s.status_flags = flags;
    return s;
}

// The state defaults to none, which is how the cases build a device without a reading.
payload::DeviceView device(std::string uid, std::optional<std::string> vendor, std::optional<std::string> model,
                           std::optional<payload::DeviceState> state = std::nullopt) {
    payload::DeviceView d;
    d.device_uid = std::move(uid);
    d.vendor = std::move(vendor);
    d.model = std::move(model);
    d.state = std::move(state);
    return d;
}

// A status with only the agent version set, enough for equality checks.
payload::ServiceStatus status(std::string version) {
    payload::ServiceStatus s;
    s.agent_version = std::move(version);
    return s;
}

// Every notice shares cause, device, the number and the flag; only episode and phase vary between
// calls.
shutdown::ShutdownNotice notice(std::uint64_t episode, shutdown::ShutdownPhase phase) {
    return {episode, phase, shutdown::ShutdownCause::TimeCap, "ups-1", 5000, true};
}

// A pushed device event whose third field is always 2; the alert tests below show which alert each
// kind number gives, for example 1 gives "On battery" and 2 gives "Back on mains".
Event event(std::string uid, std::uint8_t kind, std::int64_t ts) {
    return Event::Pushed{push::Event{std::move(uid), kind, 2, ts}};
}

// Connected, three devices (one without a reading), a status, no notice.
Resident sample_resident() {
    // ups-1 has a model, vendor and reading, ups-2 only a vendor and ups-3 neither, which the
    // label and alert tests rely on.
    Resident r;
    r.connected = true;
    r.status = status("1.0.0");
    r.devices = {device("ups-1", "Eaton", "5P 1550", reading(10, payload::flag::on_mains)),
                 device("ups-2", "APC", std::nullopt), device("ups-3", std::nullopt, std::nullopt)};
    return r;
}

// Compares field by field so a failure names the field; the coalescer is left out, so differences
// in remembered alert times never fail these checks.
void expect_same(const Resident& got, const Resident& want, const std::string& name) {
    EXPECT_EQ(got.connected, want.connected) << name;
    EXPECT_EQ(got.status, want.status) << name;
    EXPECT_EQ(got.devices, want.devices) << name;
    EXPECT_EQ(got.shutdown.notice, want.shutdown.notice) << name;
    EXPECT_EQ(got.shutdown.raise, want.shutdown.raise) << name;
}

// The before step runs ahead of the copy into the expected resident, so it shapes both sides,
// while change runs on the expected copy only.
struct ApplyCase {
    std::string name;
    std::function<void(Resident&)> before;  // extra set-up of the sample resident
    Event event;
    std::function<void(Resident&)> change;  // what the event does to it
    std::optional<Alert> alert;
};

TEST(ResidentApply, EveryEvent) {
    const auto nothing = [](Resident&) {};
    // The lambdas below capture this notice by reference, which holds because the cases are all
    // run inside this test.
    const auto counting7 = notice(7, shutdown::ShutdownPhase::Counting);
    const std::vector<ApplyCase> cases = {
        {"connected sets the flag", [](Resident& r) { r.connected = false; }, Event::Connected{"2.0", true},
         [](Resident& r) { r.connected = true; }, std::nullopt},
        {"devices replace the list whole", nothing, Event::Devices{{device("ups-9", "X", "Y")}},
         [](Resident& r) { r.devices = {device("ups-9", "X", "Y")}; }, std::nullopt},
        {"an empty device list empties it", nothing, Event::Devices{{}}, [](Resident& r) { r.devices.clear(); },
         std::nullopt},
        {"status replaces the status", nothing, Event::Status{status("2.0.0")},
         [](Resident& r) { r.status = status("2.0.0"); }, std::nullopt},
        {"a sample replaces a reading whole", nothing,
         Event::Pushed{push::Sample{"ups-1", reading(20, payload::flag::on_battery)}},
         [](Resident& r) { r.devices[0].state = reading(20, payload::flag::on_battery); }, std::nullopt},
        {"a sample gives a device without one a reading", nothing,
         Event::Pushed{push::Sample{"ups-2", reading(21, payload::flag::on_mains)}},
         [](Resident& r) { r.devices[1].state = reading(21, payload::flag::on_mains); }, std::nullopt},
        {"a sample for an unknown id changes nothing", nothing,
         Event::Pushed{push::Sample{"ups-7", reading(22, payload::flag::on_mains)}}, nothing, std::nullopt},
        {"a sample goes to the first of two devices with the id",
         [](Resident& r) { r.devices.push_back(device("ups-1", "Other", "Twin")); },
         Event::Pushed{push::Sample{"ups-1", reading(23, payload::flag::fault)}},
         [](Resident& r) { r.devices[0].state = reading(23, payload::flag::fault); }, std::nullopt},
        {"a device event gives its alert and changes no record", nothing, event("ups-1", 1, 100), nothing,
         Alert{"On battery", "5P 1550 switched to battery power.", true}},
        {"a pushed service status replaces the status", nothing,
         Event::Pushed{push::ServiceStatus{status("3.0.0")}}, [](Resident& r) { r.status = status("3.0.0"); },
         std::nullopt},
        {"a pushed notice is stored and raised", nothing, Event::Pushed{push::Shutdown{counting7}},
         [&](Resident& r) {
             // Storing a notice also sets raise, whether it arrives pushed or polled.
             r.shutdown.notice = counting7;
             r.shutdown.raise = true;
         },
         std::nullopt},
        {"a polled notice is stored and raised", nothing, Event::Notice{counting7},
         [&](Resident& r) {
             r.shutdown.notice = counting7;
             r.shutdown.raise = true;
         },
         std::nullopt},
        {"an empty poll clears the notice",
         [&](Resident& r) {
             // The set-up stores and raises a notice so the empty poll has something to clear.
             r.shutdown.notice = counting7;
             r.shutdown.raise = true;
         },
         Event::Notice{std::nullopt},
         [](Resident& r) {
             r.shutdown.notice.reset();
             r.shutdown.raise = false;
         },
         std::nullopt},
        {"disconnected keeps devices, status and notice",
         [&](Resident& r) { r.shutdown.notice = counting7; }, Event::Disconnected{ipc::DisconnectReason::Closed, "x"},
         [](Resident& r) { r.connected = false; }, std::nullopt},
        {"a failed command is ignored", nothing,
         Event::Failed{ipc::RequestKind::Command, ipc::DeviceCommand{"ups-1", 3}, "failed"}, nothing, std::nullopt},
        {"a failed shutdown answer with nothing answered is ignored", nothing,
         Event::Failed{ipc::RequestKind::ShutdownAnswer, std::nullopt, "failed"}, nothing, std::nullopt},
        {"a failed answer brings the answered countdown back",
         [&](Resident& r) {
             // Raise is cleared before answered() so that a raise seen afterwards can only come
             // from the failed answer bringing the countdown back.
             r.shutdown.apply(counting7);
             r.shutdown.raise = false;
             r.shutdown.answered();
         },
         Event::Failed{ipc::RequestKind::ShutdownAnswer, std::nullopt, "answering the automatic shutdown: no answer"},
         [&](Resident& r) {
             r.shutdown.notice = counting7;
             r.shutdown.raise = true;
         },
         std::nullopt},
        {"another kind of failure does not bring it back",
         [&](Resident& r) {
             // Here raise is left as apply set it; a failed ShutdownState request must leave
             // whatever answered() made untouched.
             r.shutdown.apply(counting7);
             r.shutdown.answered();
         },
         Event::Failed{ipc::RequestKind::ShutdownState, std::nullopt, "checking the automatic shutdown: x"}, nothing,
         std::nullopt},
        {"command done is ignored", nothing, Event::CommandDone{"ups-1", 3}, nothing, std::nullopt},
        {"enrol accepted is ignored", nothing, Event::EnrollAccepted{"warning"}, nothing, std::nullopt},
        {"a configuration is ignored", nothing, Event::Config{}, nothing, std::nullopt},
        {"a saved configuration is ignored", nothing, Event::ConfigSaved{std::nullopt}, nothing, std::nullopt},
        {"a probe result is ignored", nothing, Event::Probe{"10.0.0.1", 161, {}}, nothing, std::nullopt},
    };
    // Each case starts from a fresh sample resident, so no case inherits another's devices, notice
    // or coalescer memory.
    for (const auto& c : cases) {
        Resident r = sample_resident();
        c.before(r);
        // The expected resident is copied after before ran, so set-up changes appear on both sides
        // and only change separates them.
        Resident want = r;
        c.change(want);
        const auto alert = r.apply(c.event);
        EXPECT_EQ(alert, c.alert) << c.name;
        expect_same(r, want, c.name);
    }
}

// Devices and the coalescer both survive a disconnect followed by a reconnect.
TEST(ResidentApply, ReconnectingKeepsEverything) {
    Resident r = sample_resident();
    const auto devices = r.devices;
    // The first event at 100 must raise an alert, so the later suppression proves the coalescer
    // remembered it.
    ASSERT_EQ(r.apply(event("ups-1", 1, 100)).has_value(), true);
    r.apply(Event::Disconnected{ipc::DisconnectReason::NotRunning, "gone"});
    r.apply(Event::Connected{"1.0.1", false});
    EXPECT_TRUE(r.connected);
    EXPECT_EQ(r.devices, devices);
    // The coalescer still remembers the first event.
    EXPECT_FALSE(r.apply(event("ups-1", 1, 130)).has_value());
}

// A label is the model, else the vendor, else the id, taken from the first device with an exactly
// equal id; an id with no device gives itself back.
TEST(ResidentLabel, ModelThenVendorThenId) {
    Resident r;
    r.devices = {device("ups-1", "Eaton", "5P 1550"), device("ups-2", "APC", std::nullopt),
                 device("ups-3", std::nullopt, std::nullopt), device("ups-4", "Riello", ""),
                 device("ups-5", std::nullopt, "Sentinel"), device("ups-1", "Twin", "Second")};
    const std::pair<std::string, std::string> cases[] = {
        {"ups-1", "5P 1550"},  // the first device with the id
        {"ups-2", "APC"},
        {"ups-3", "ups-3"},
        {"ups-4", ""},  // an empty model still wins
        {"ups-5", "Sentinel"},
        {"ups-6", "ups-6"},  // unknown: the id itself
        {"UPS-1", "UPS-1"},  // byte for byte
        {"", ""},
    };
    for (const auto& [uid, label] : cases) {
        EXPECT_EQ(r.device_label(uid), label) << uid;
    }
}

struct AlertStep {
    Event event;
    std::optional<Alert> alert;
};

// Alerts for one device and kind are held back for 60 seconds: 1059 is 59 seconds after 1000 and
// gives nothing, while 1060 is 60 seconds after and alerts again.
TEST(ResidentAlerts, CoalescedPerDeviceAndKind) {
    const Alert on_battery{"On battery", "5P 1550 switched to battery power.", true};
    const Alert back{"Back on mains", "5P 1550 is back on mains power.", false};
    // Each case runs its steps in order on one resident, so every step sees the coalescer memory
    // left by the steps before it.
    const struct {
        const char* name;
        std::vector<AlertStep> steps;
    } cases[] = {
        {"59 s later nothing, 60 s later again",
         {{event("ups-1", 1, 1000), on_battery}, {event("ups-1", 1, 1059), std::nullopt},
          {event("ups-1", 1, 1060), on_battery}}},
        {"two kinds of one device",
         {{event("ups-1", 1, 1000), on_battery}, {event("ups-1", 2, 1001), back}}},
        {"one kind of two devices",
         {{event("ups-1", 7, 1000), Alert{"Not answering", "Lost communication with 5P 1550.", true}},
          {event("ups-2", 7, 1000), Alert{"Not answering", "Lost communication with APC.", true}}}},
        {"a kind without words is still coalesced",
         {{event("ups-1", 6, 1000), std::nullopt}, {event("ups-1", 6, 1030), std::nullopt},
          {event("ups-1", 1, 1030), on_battery}}},
        {"an unknown device is named by its id",
         {{event("ups-8", 3, 1000), Alert{"Battery low", "The battery in ups-8 is running out.", true}}}},
        {"a device with neither model nor vendor is named by its id",
         {{event("ups-3", 5, 1000), Alert{"Replace the battery", "The battery in ups-3 needs replacing.", false}}}},
        {"an empty model leaves the sentence starting with a blank",
         {{event("ups-4", 4, 1000), Alert{"Fault", " reported a fault.", true}},
          {event("ups-4", 2, 1000), Alert{"Back on mains", " is back on mains power.", false}}}},
        {"a clock stepped back",
         {{event("ups-1", 8, 1000), Alert{"Answering again", "Communication with 5P 1550 is back.", false}},
          {event("ups-1", 8, 500), std::nullopt}, {event("ups-1", 8, 1059), std::nullopt},
          {event("ups-1", 8, 1060), Alert{"Answering again", "Communication with 5P 1550 is back.", false}}}},
    };
    for (const auto& c : cases) {
        Resident r = sample_resident();
        // ups-4 has an empty model, so its label is an empty string and the sentence begins with
        // the blank that follows.
        r.devices.push_back(device("ups-4", "Riello", ""));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            // A stepped-back clock is traced by the last case: 500 is suppressed and leaves 1000
            // as the remembered time, so 1059 is still held back and 1060 alerts.
            EXPECT_EQ(r.apply(c.steps[i].event), c.steps[i].alert) << c.name << ", step " << i;
        }
    }
}

}  // namespace

namespace {

// Kind 6 gives no alert text, yet its time is recorded: asking the coalescer directly at 1059
// shows 1000 is still inside the window.
TEST(ResidentAlerts, UnwordedKindRecordsItsTime) {
    Resident r = sample_resident();
    EXPECT_EQ(r.apply(event("ups-1", 6, 1000)), std::nullopt);
    EXPECT_FALSE(r.coalescer.should_notify("ups-1", 6, 1059));
}

}  // namespace
