#pragma once
// The resident's copy of what the agent reported, folded from client events
// on the main thread.

#include "ipc/client.hpp"
#include "ipc/notify.hpp"
#include "ipc/payload.hpp"
#include "ipc/shutdown.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel_tray::state {

using Alert = vantorel_ipc::notify::Alert;

struct Resident {
    std::optional<vantorel_ipc::payload::ServiceStatus> status;
    std::vector<vantorel_ipc::payload::DeviceView> devices;
    vantorel_ipc::shutdown::ShutdownDialog shutdown;
    vantorel_ipc::notify::Coalescer coalescer;
    bool connected = false;

    // Folds one event in; a device event may give an alert to show.
    std::optional<Alert> apply(vantorel_ipc::ClientEvent event);

    // The display name of the first device with this id; the id itself
    // for a device not listed.
    std::string device_label(std::string_view device_uid) const;
};

}  // namespace vantorel_tray::state
