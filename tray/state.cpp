/*
 * Folds each client event into the Resident on the main thread with a nested std::visit: link
 * events set fields directly, and pushes go through on_push. An alert comes only from a device
 * event that the coalescer lets through. device_label supplies the name for that alert and for the
 * countdown window.
 */
#include "tray/state.hpp"

#include <algorithm>
#include <utility>
#include <variant>

namespace vantorel_tray::state {

namespace {

namespace ipc = vantorel_ipc;
namespace push = vantorel_ipc::payload::push;
using Event = vantorel_ipc::ClientEvent;

// Merges the lambdas into one visitor by inheriting every call operator.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

std::optional<Alert> Resident::apply(ipc::ClientEvent event) {
    std::optional<Alert> alert;
    const auto on_push = Overloaded{
        [&](push::Sample& s) {
            // A sample for a device not in the list is dropped. Only the first entry with that id
            // is updated.
            auto it = std::ranges::find(devices, s.device_uid, &ipc::payload::DeviceView::device_uid);
            if (it != devices.end()) {
                it->state = std::move(s.state);
            }
        },
        [&](push::Event& e) {
            // Asked before the wording, so kinds without words still record their time.
            if (coalescer.should_notify(e.device_uid, e.event_type, e.ts)) {
                alert = ipc::notify::message_for(e.event_type, device_label(e.device_uid));
            }
        },
        [&](push::ServiceStatus& s) { status = std::move(s.status); },
        [&](push::Shutdown& s) { shutdown.apply(s.notice); },
    };
    // The catch-all lambda leaves any other event kind without effect.
    std::visit(Overloaded{
                   [&](Event::Connected&) { connected = true; },
                   [&](Event::Devices& d) { devices = std::move(d.devices); },
                   [&](Event::Status& s) { status = std::move(s.status); },
                   [&](Event::Pushed& p) { std::visit(on_push, p.push); },
                   [&](Event::Notice& n) { shutdown.sync(n.notice); },
                   [&](Event::Failed& f) {
                       // The shutdown still comes at the deadline: show the countdown again.
                       if (f.kind == ipc::RequestKind::ShutdownAnswer) {
                           // Only a failed shutdown answer touches the dialog; other failed
                           // requests are ignored.
                           shutdown.answer_failed();
                       }
                   },
                   [&](Event::Disconnected&) { connected = false; },
                   [](auto&) {},
               },
               event.value);
    return alert;
}

// A plain linear search. An unknown id falls back to the id itself, so an alert still names
// something.
std::string Resident::device_label(std::string_view device_uid) const {
    auto it = std::ranges::find(devices, device_uid, &ipc::payload::DeviceView::device_uid);
    if (it == devices.end()) {
        return std::string(device_uid);
    }
    return std::string(ipc::payload::display_name(*it));
}

}  // namespace vantorel_tray::state
