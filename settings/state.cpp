/*
 * Folds the agent's reports into the window's Console by visiting each client event with a Fold
 * that holds the console and the time the event was received. A device list or status answer
 * clears the last failure text, while a failure sets it and also lands in the outcome slot of its
 * request kind. Enrolment, save and probe outcomes each take the next number of their own counter,
 * so a new outcome can be told from an old one with the same text. The rest derives display values
 * from the console: a device's label, the shutdown protection the Status tab shows, and debug
 * text.
 */
#include "settings/state.hpp"

#include "ipc/clock.hpp"
#include "ipc/debug_text.hpp"

#include <algorithm>
#include <chrono>

namespace vantorel_settings::state {
namespace {

using vantorel_ipc::ClientEvent;
using vantorel_ipc::RequestKind;

// Builds the name followed by the data, quoted by append_quoted, inside parentheses; both
// debug_text overloads use it for the alternatives that carry text.
std::string named(std::string_view name, const std::string& data) {
    std::string out(name);
    out += '(';
    vantorel_ipc::debug::append_quoted(out, data);
    out += ')';
    return out;
}

// One event folded into the console.
struct Fold {
    // The console every overload writes into; Fold lives only for one visit.
    Console& c;
    // The receive time that apply was given, copied into command outcomes only.
    std::int64_t now;

    // Replaces the whole link; devices, status and the view are left as the last answers set them,
    // here and on Down.
    void operator()(ClientEvent::Connected& e) const {
        c.link = {Link::Connected{e.privileged, std::move(e.agent_version)}};
    }
    void operator()(ClientEvent::Disconnected& e) const {
        c.link = {Link::Down{e.reason, std::move(e.message)}};
    }
    // Answers replace the list wholesale in the agent's order and clear last_failure, so a failure
    // message lasts only until the next successful answer.
    void operator()(ClientEvent::Devices& e) const {
        c.devices = std::move(e.devices);
        c.last_failure.reset();
    }
    void operator()(ClientEvent::Status& e) const {
        c.status = std::move(e.status);
        c.last_failure.reset();
    }
    // Visits the inner push variant with this same Fold, so each push kind reaches one of the
    // overloads below.
    void operator()(ClientEvent::Pushed& e) const { std::visit(*this, e.push); }
    // Only the first device with a matching uid takes the sample; a sample for a device not in the
    // list is dropped.
    void operator()(payload::push::Sample& s) const {
        for (payload::DeviceView& d : c.devices) {
            if (d.device_uid == s.device_uid) {
                d.state = std::move(s.state);
                return;
            }
        }
    }
    // Appends, then trims from the front: with 200 lines held, the 201st event pops the oldest,
    // keeping events at most max_event_lines.
    void operator()(payload::push::Event& e) const {
        c.events.push_back({std::move(e.device_uid), e.ts, e.event_type});
        while (c.events.size() > max_event_lines) {
            c.events.pop_front();
        }
    }
    // Unlike an answer, a push leaves the last failure text.
    void operator()(payload::push::ServiceStatus& s) const { c.status = std::move(s.status); }
    // A pushed shutdown and a notice leave the console unchanged.
    void operator()(payload::push::Shutdown&) const {}
    void operator()(ClientEvent::Notice&) const {}
    // Success carries no message; the code is wrapped as a CommandCode, and `now` marks when the
    // window saw it.
    void operator()(ClientEvent::CommandDone& e) const {
        c.command_outcome = CommandOutcome{std::move(e.device_uid), CommandCode{e.code}, true, std::nullopt, now};
    }
    // The counter is bumped before it is read, so the first outcome gets sequence 1 and the
    // console's counter always equals the newest outcome's sequence.
    void operator()(ClientEvent::EnrollAccepted& e) const {
        c.enrol_outcome = RequestOutcome{std::move(e.warning), ++c.enrol_counter, true};
    }
    // A view arriving sets no_view back to Loading, dropping any earlier Failed text.
    void operator()(ClientEvent::Config& e) const {
        c.view = std::move(e.view);
        c.no_view = {NoView::Loading{}};
    }
    void operator()(ClientEvent::ConfigSaved& e) const {
        c.save_outcome = RequestOutcome{std::move(e.warning), ++c.save_counter, true};
    }
    // Reports and ProbeFailure share probe_counter, so whichever of the two came later has the
    // larger sequence.
    void operator()(ClientEvent::Probe& e) const {
        c.probe_report = ProbeReport{std::move(e.host), e.port, std::move(e.result), ++c.probe_counter};
    }
    void operator()(ClientEvent::Failed& e) const {
        c.last_failure = e.message;
        switch (e.kind.value) {
        case RequestKind::Command: {
            // Starts with an empty uid and a zero code; both are filled only when the failure
            // names the command it answers.
            CommandOutcome o{{}, CommandCode{}, false, std::move(e.message), now};
            if (e.command) {
                o.device_uid = std::move(e.command->device_uid);
                o.command = CommandCode{e.command->code};
            }
            c.command_outcome = std::move(o);
            break;
        }
        case RequestKind::Enroll:
            c.enrol_outcome = RequestOutcome{std::move(e.message), ++c.enrol_counter, false};
            break;
        case RequestKind::ConfigView:
            c.no_view = {NoView::Failed{std::move(e.message)}};
            break;
        case RequestKind::SetConfig:
            c.save_outcome = RequestOutcome{std::move(e.message), ++c.save_counter, false};
            break;
        case RequestKind::TestSnmp:
            c.probe_failure = ProbeFailure{std::move(e.message), ++c.probe_counter};
            break;
        // These kinds have no outcome slot; only last_failure records them.
        case RequestKind::Snapshot:
        case RequestKind::ServiceStatus:
        case RequestKind::Subscribe:
        case RequestKind::ShutdownAnswer:
        case RequestKind::ShutdownState: break;
        }
    }
};

}  // namespace

std::int64_t unix_now() { return vantorel_ipc::clock::unix_now(); }

void Console::apply(ClientEvent event, std::int64_t now) {
    std::visit(Fold{*this, now}, event.value);
}

// Linear scan in list order, so with duplicate uids the first entry's display name wins.
std::string Console::device_label(std::string_view uid) const {
    for (const payload::DeviceView& d : devices) {
        if (d.device_uid == uid) {
            return std::string(payload::display_name(d));
        }
    }
    return std::string(uid);
}

std::string debug_text(const NoView& no_view) {
    if (const auto* f = std::get_if<NoView::Failed>(&no_view.value)) {
        return named("Failed", f->text);
    }
    return "Loading";
}

// On needs enabled plus a non-empty mains device id: enabled with an empty id gives Off, and a
// missing status or shutdown part gives Unknown.
Protection protection_of(const std::optional<payload::ServiceStatus>& status) {
    if (!status || !status->shutdown) {
        return {Protection::Unknown{}};
    }
    const payload::ShutdownStatus& s = *status->shutdown;
    if (s.enabled && s.mains_device_id && !s.mains_device_id->empty()) {
        return {Protection::On{*s.mains_device_id}};
    }
    return {Protection::Off{}};
}

std::string debug_text(const Protection& protection) {
    if (const auto* on = std::get_if<Protection::On>(&protection.value)) {
        return named("On", on->device_uid);
    }
    return std::holds_alternative<Protection::Off>(protection.value) ? "Off" : "Unknown";
}

}  // namespace vantorel_settings::state
