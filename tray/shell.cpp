/*
 * Brings the icon, its title, the notifier and the countdown window in line with the Resident.
 * create makes the tray (optional), resolves fonts and spawns the notifier thread. sync then works
 * in a fixed order each call: product name, health, any answer read from the open countdown
 * window, then opening, replacing or closing that window, and finally refreshing it. key_ records
 * which notice the open window shows, so that an answer is sent only for that notice and a changed
 * notice replaces the window.
 */
#include "tray/shell.hpp"

#include "ipc/logging.hpp"
#include "theme/theme.hpp"
#include "tray/notify.hpp"

#include <algorithm>
#include <utility>

namespace vantorel_tray::app {

namespace {

namespace logging = vantorel_ipc::logging;
using vantorel_ipc::ClientRequest;
using vantorel_ipc::payload::Health;

constexpr std::string_view shell_target = "vantorel_tray::app";

}  // namespace

CountdownKey CountdownKey::of(const vantorel_ipc::shutdown::ShutdownNotice& n) {
    return CountdownKey{n.episode, n.deadline_ts, n.can_defer};
}

// Devices are ranked with std::max, so the enumerator order of Health is the severity order.
// Devices with no reading are skipped, and a connected Resident with no readings at all stays
// Unknown.
Health resident_health(const state::Resident& r) {
    if (!r.connected) return Health::Unreachable;
    Health h = Health::Unknown;
    for (const auto& device : r.devices) {
        if (!device.state) continue;
        h = std::max(h, vantorel_ipc::payload::health_from_status_flags(device.state->status_flags));
    }
    return h;
}

Shell Shell::create(std::string_view product_name) {
    std::optional<Tray> made;
    if (auto t = Tray::create(product_name)) {
        made.emplace(std::move(*t));
    } else {
        logging::warn(shell_target, "no notification-area icon; carrying on without one",
                      {logging::display("error", t.error().text)});
    }
    const vantorel_chrome::font::Slots fonts = vantorel_chrome::font::resolve();
    auto notifier = vantorel_ipc::notify::AsyncNotifier::spawn(notify::platform_notifier);
    return Shell(product_name, std::move(made), std::move(notifier), fonts);
}

Shell::Shell(std::string_view product_name, std::optional<Tray> tray, vantorel_ipc::notify::AsyncNotifier notifier,
             vantorel_chrome::font::Slots fonts, vantorel_chrome::countdown::Clock clock)
    : notifier_(std::move(notifier)),
      name_(product_name),
      tray_(std::move(tray)),
      fonts_(fonts),
      clock_(std::move(clock)) {}

Shell::Shell(Shell&&) noexcept = default;
Shell& Shell::operator=(Shell&&) noexcept = default;
Shell::~Shell() = default;

void Shell::notify(const state::Alert& alert) {
    logging::info(shell_target, "notifying",
                  {logging::quoted("title", alert.title), logging::field("critical", alert.critical)});
    notifier_.notify(alert.title, alert.body, alert.critical);
}

// Clears the key together with the window, so key_ holds a value only while a window is open.
void Shell::close_countdown() {
    if (countdown_) countdown_->close();
    countdown_.reset();
    key_.reset();
}

std::vector<ClientRequest> Shell::sync(state::Resident& resident, std::int64_t now) {
    // 1. Product name.
    std::string name = vantorel_theme::product_name(resident.status);
    // The tray is told only on a change, so a sync with nothing new touches no icon.
    if (name != name_) {
        name_ = std::move(name);
        if (tray_) tray_->set_product_name(name_);
    }

    // 2. Health.
    const Health h = resident_health(resident);
    if (h != health_) {
        health_ = h;
        if (tray_) tray_->set_health(h);
    }

    // 3. Answer. A click answers the episode its window showed: when one
    // drain ended that episode and began another, the user never saw the
    // new one, so the window goes and nothing is sent.
    std::vector<ClientRequest> requests;
    auto& dialog = resident.shutdown;
    if (countdown_) {
        // The answer counts only while the notice still carries the episode the window was opened
        // for. For example, with key episode 4 and notice episode 5, a click sends nothing and
        // only closes the window.
        const bool shown = dialog.notice && key_ && dialog.notice->episode == key_->episode;
        switch (countdown_->answer()) {
        case vantorel_chrome::countdown::Answer::Defer:
            // A Defer is sent only while the current notice still allows one; either way the
            // window closes.
            if (shown && dialog.notice->can_defer) {
                requests.emplace_back(ClientRequest::AnswerShutdown{dialog.notice->episode, true});
                dialog.answered();
            }
            close_countdown();
            break;
        case vantorel_chrome::countdown::Answer::Ignore:
            if (shown) {
                requests.emplace_back(ClientRequest::AnswerShutdown{dialog.notice->episode, false});
                dialog.answered();
            }
            close_countdown();
            break;
        case vantorel_chrome::countdown::Answer::NoAnswer:
            break;
        }
    }

    // 4. Window.
    if (!dialog.notice) {
        close_countdown();
        return requests;
    }
    const auto& n = *dialog.notice;
    // An equal key keeps the window and serves any pending raise. A new deadline or defer flag on
    // the same episode gives a different key, so the window is replaced.
    if (countdown_ && key_ == CountdownKey::of(n)) {
        const bool raise = std::exchange(dialog.raise, false);
        if (raise) countdown_->raise();
    } else {
        // The old window, if any, goes first. The new one opens with the current label, and any
        // pending raise is dropped along with it.
        close_countdown();
        const std::string label = resident.device_label(n.device_uid);
        countdown_.emplace(vantorel_chrome::Countdown::open(
            vantorel_chrome::Countdown{n, label, resident.status, fonts_.regular, fonts_.bold, clock_}));
        key_ = CountdownKey::of(n);
        dialog.raise = false;
    }

    // 5. Refresh.
    countdown_->set_connected(resident.connected);
    countdown_->tick(now);
    return requests;
}

}  // namespace vantorel_tray::app
