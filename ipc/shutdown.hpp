#pragma once
// A running automatic-shutdown episode as the agent reports it.

#include "json_read.hpp"

#include <cstdint>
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

json::Status read(const json::Value& v, ShutdownNotice& out);
std::string debug_text(const ShutdownNotice& n);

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
