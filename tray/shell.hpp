#pragma once
// The resident's shell: the notification-area icon, its menu title, the
// notifier and the countdown window, brought in line with the Resident once
// per loop turn.
//
//     auto shell = app::Shell::create(product_name);
//     if (auto alert = resident.apply(event)) shell.notify(*alert);
//     for (auto& r : shell.sync(resident, now)) link.send(r);

#include "chrome/countdown.hpp"
#include "chrome/font.hpp"
#include "ipc/client.hpp"
#include "ipc/notify.hpp"
#include "ipc/payload.hpp"
#include "tray/state.hpp"
#include "tray/tray.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel_tray::app {

// Episode, deadline and postpone flag of the notice a countdown window shows.
struct CountdownKey {
    std::uint64_t episode = 0;
    std::int64_t deadline_ts = 0;
    bool can_defer = false;

    static CountdownKey of(const vantorel_ipc::shutdown::ShutdownNotice& n);
    bool operator==(const CountdownKey&) const = default;
};

// The worst health of the devices that have a reading; Unreachable while
// the link is down.
vantorel_ipc::payload::Health resident_health(const state::Resident& r);

class Shell {
public:
    using Health = vantorel_ipc::payload::Health;
    using Tray = tray::linux::Tray;

    // Icon and menu (a refused icon is logged and the Shell runs without),
    // fonts, then the notifier thread. Never fails. The display must be open.
    static Shell create(std::string_view product_name);

    // Test seam: a Shell from parts already made (no icon when `tray` is none),
    // and the clock of the countdown's input guard.
    Shell(std::string_view product_name, std::optional<Tray> tray, vantorel_ipc::notify::AsyncNotifier notifier,
          vantorel_chrome::font::Slots fonts,
          vantorel_chrome::countdown::Clock clock = std::chrono::steady_clock::now);

    Shell(Shell&&) noexcept;
    Shell& operator=(Shell&&) noexcept;
    ~Shell();

    // Logs "notifying" and queues the alert for the notifier thread.
    void notify(const state::Alert& alert);

    // Product name, health, then the countdown window: answers read from it
    // become requests, and `resident.shutdown` is updated to match. `now` is
    // seconds since the Unix epoch.
    std::vector<vantorel_ipc::ClientRequest> sync(state::Resident& resident, std::int64_t now);

    Tray* tray() { return tray_ ? &*tray_ : nullptr; }
    const Tray* tray() const { return tray_ ? &*tray_ : nullptr; }
    const std::string& name() const { return name_; }
    Health health() const { return health_; }
    vantorel_chrome::font::Slots fonts() const { return fonts_; }
    vantorel_chrome::CountdownWindow* countdown() { return countdown_ ? &*countdown_ : nullptr; }
    const std::optional<CountdownKey>& countdown_key() const { return key_; }

private:
    void close_countdown();

    vantorel_ipc::notify::AsyncNotifier notifier_;
    std::string name_;
    std::optional<Tray> tray_;
    std::optional<CountdownKey> key_;  // set while a window is open
    std::optional<vantorel_chrome::CountdownWindow> countdown_;
    vantorel_chrome::font::Slots fonts_;
    vantorel_chrome::countdown::Clock clock_;
    Health health_ = Health::Unknown;
};

}  // namespace vantorel_tray::app
