#pragma once
// Desktop alerts: their wording, the coalescing of repeated events, and the
// queue that shows them on a thread of their own.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantorel_ipc::notify {

// One desktop notification to show.
struct Alert {
    std::string title;
    std::string body;  // plain text; the sender escapes it for markup
    bool critical = false;

    bool operator==(const Alert&) const = default;
};

// The alert for an agent event kind, naming the device by `label`; none for
// kinds the user is not told about.
std::optional<Alert> message_for(std::uint8_t kind, std::string_view label);

// Lets one alert per (device, event kind) through within 60 s of the agent's
// event time. Suppressed events do not refresh the stored time.
class Coalescer {
public:
    static constexpr std::int64_t window_s = 60;

    // Records `ts` when it answers true.
    bool should_notify(std::string_view device_uid, std::uint8_t kind, std::int64_t ts);

private:
    std::map<std::pair<std::string, std::uint8_t>, std::int64_t> last_;
};

// Shows one notification. Implementations may block.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(std::string_view title, std::string_view body, bool critical) = 0;
};

using NotifierFactory = std::function<std::unique_ptr<Notifier>()>;

struct Queue;

// Hands notifications to one detached thread, "ups-notify", which shows them
// one at a time in order. Never blocks the caller. Dropping the last
// AsyncNotifier lets the thread finish what is queued and end.
class AsyncNotifier final : public Notifier {
public:
    // The factory runs on the new thread. A thread that cannot be started
    // is logged once; every later notify is dropped with a warning.
    static AsyncNotifier spawn(NotifierFactory factory);

    AsyncNotifier(AsyncNotifier&&) noexcept;
    AsyncNotifier& operator=(AsyncNotifier&&) noexcept;
    AsyncNotifier(const AsyncNotifier&) = delete;
    AsyncNotifier& operator=(const AsyncNotifier&) = delete;
    ~AsyncNotifier() override;

    void notify(std::string_view title, std::string_view body, bool critical) override;

private:
    explicit AsyncNotifier(std::shared_ptr<Queue> queue);
    void close();

    std::shared_ptr<Queue> queue_;
};

}  // namespace vantorel_ipc::notify
