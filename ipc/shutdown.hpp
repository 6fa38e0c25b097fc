#pragma once
// A running automatic-shutdown episode as the agent reports it.

#include "ipc/json_read.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel_ipc::shutdown {

enum class ShutdownPhase : std::uint8_t { Counting = 1, Deferred, Ignored, Cancelled, Expired };
enum class ShutdownCause : std::uint8_t { LowBattery = 1, TimeCap };

struct ShutdownNotice {
    std::uint64_t episode = 0;
    ShutdownPhase phase = ShutdownPhase::Counting;
    ShutdownCause cause = ShutdownCause::LowBattery;
    std::string device_uid;
    std::int64_t deadline_ts = 0;
    bool can_defer = false;

    bool operator==(const ShutdownNotice&) const = default;
};

json::Status read(json::Reader& in, ShutdownNotice& out);
std::string debug_text(const ShutdownNotice& n);

// The notice the countdown window shows. `raise` asks the window to come to
// the front; whoever shows the window clears it.
struct ShutdownDialog {
    std::optional<ShutdownNotice> notice;  // phases Counting and Deferred only
    bool raise = false;
    // Set aside when the user answers, until the agent reports again: a
    // failed answer does not stop the shutdown, so the window must return.
    std::optional<ShutdownNotice> answered_notice;

    void sync(const std::optional<ShutdownNotice>& n);  // the answer to get_shutdown_notice
    void apply(const ShutdownNotice& n);                // a pushed notice
    void answered();
    // Brings the answered notice back, raised, unless the agent has
    // reported anything since the answer.
    void answer_failed();
};

// Whole seconds left until `deadline`, 0 once it has passed.
std::uint32_t countdown_seconds(std::int64_t deadline, std::int64_t now);

}  // namespace vantorel_ipc::shutdown

template <>
struct vantorel_ipc::json::EnumTraits<vantorel_ipc::shutdown::ShutdownPhase> {
    static constexpr std::string_view name = "ShutdownPhase";
    static constexpr std::array<std::string_view, 5> names = {"Counting", "Deferred", "Ignored", "Cancelled", "Expired"};
};

template <>
struct vantorel_ipc::json::EnumTraits<vantorel_ipc::shutdown::ShutdownCause> {
    static constexpr std::string_view name = "ShutdownCause";
    static constexpr std::array<std::string_view, 2> names = {"LowBattery", "TimeCap"};
};
