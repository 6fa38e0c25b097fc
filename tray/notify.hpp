#pragma once
// Desktop notifications through the freedesktop notification service on the
// session bus.

#include "ipc/notify.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace vantorel_tray::notify {

// Notification servers may read the body as markup, and device names come
// from the UPS: "&", "<" and ">" become entities.
std::string escape_markup(std::string_view text);

// Calls Notify and waits for the reply; failures are logged, never retried.
// Blocks for as long as the service takes, so it runs on the notifier thread.
class LinuxNotifier final : public vantorel_ipc::notify::Notifier {
public:
    void notify(std::string_view title, std::string_view body, bool critical) override;
};

// The notifier for this platform, shaped to be AsyncNotifier::spawn's factory.
std::unique_ptr<vantorel_ipc::notify::Notifier> platform_notifier();

}  // namespace vantorel_tray::notify
