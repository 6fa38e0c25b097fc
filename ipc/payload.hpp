#pragma once
// Device and service records the agent sends.

#include "ipc/branding.hpp"
#include "ipc/json_read.hpp"
#include "ipc/shutdown.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantorel_ipc::payload {

// Bits of DeviceState::status_flags that the programs know.
namespace flag {
inline constexpr std::uint32_t on_mains = 0x001;
inline constexpr std::uint32_t on_battery = 0x002;
inline constexpr std::uint32_t battery_low = 0x004;
inline constexpr std::uint32_t replace_battery = 0x008;
inline constexpr std::uint32_t charging = 0x010;
inline constexpr std::uint32_t discharging = 0x020;
inline constexpr std::uint32_t overload = 0x040;
inline constexpr std::uint32_t bypass = 0x080;
inline constexpr std::uint32_t output_off = 0x100;
inline constexpr std::uint32_t fault = 0x200;
}  // namespace flag

struct DeviceState {
    std::int64_t ts = 0;
    std::uint32_t status_flags = 0;
    std::optional<double> load_pct;
    std::optional<double> battery_charge;
    std::optional<std::uint32_t> battery_runtime_s;
    std::optional<double> battery_voltage;
    std::optional<double> input_voltage;
    std::optional<double> output_voltage;
    std::optional<double> input_frequency;
    std::optional<double> output_frequency;
    std::optional<double> temperature;

    bool operator==(const DeviceState&) const = default;
};

struct DeviceView {
    std::string device_uid;
    std::optional<std::string> vendor;
    std::optional<std::string> model;
    std::optional<std::string> serial;
    std::uint8_t source = 0;
    std::vector<std::string> capabilities;
    std::optional<DeviceState> state;

    bool operator==(const DeviceView&) const = default;
};

// The name both programs show for a unit: its model, else its vendor, else
// its id. A model or vendor that is present wins even when empty.
std::string_view display_name(const DeviceView& d);

struct SnapshotPayload {
    std::vector<DeviceView> devices;

    bool operator==(const SnapshotPayload&) const = default;
};

struct ShutdownStatus {
    bool enabled = false;
    std::optional<std::string> mains_device_id;

    bool operator==(const ShutdownStatus&) const = default;
};

struct ServiceStatus {
    std::string agent_version;
    std::optional<std::string> agent_id;
    bool enrolled = false;
    std::string cloud_url;
    bool cloud_reachable = false;
    std::optional<std::int64_t> last_ship_ts;
    std::uint64_t buffer_depth = 0;
    std::string source;
    std::optional<std::string> source_unavailable;
    std::uint64_t tick_interval_s = 0;
    branding::Brand branding;
    std::optional<ShutdownStatus> shutdown;

    bool operator==(const ServiceStatus&) const = default;
};

// Ordered by gravity: the worst of several is the largest.
enum class Health : std::uint8_t { Unknown = 1, Online, OnBattery, Alarm, Unreachable };

// The health rule for one reading; gives Unknown to Alarm, never Unreachable.
Health health_from_status_flags(std::uint32_t status_flags);

json::Status read(json::Reader& in, DeviceState& out);
json::Status read(json::Reader& in, DeviceView& out);
json::Status read(json::Reader& in, SnapshotPayload& out);
json::Status read(json::Reader& in, ShutdownStatus& out);
json::Status read(json::Reader& in, ServiceStatus& out);

// Debug forms for log fields: the type name and the fields in order.
std::string debug_text(const DeviceState& r);
std::string debug_text(const DeviceView& r);
std::string debug_text(const SnapshotPayload& r);
std::string debug_text(const ShutdownStatus& r);
std::string debug_text(const ServiceStatus& r);

// Unsolicited news from the agent, tagged by "t".
namespace push {
struct Sample {
    std::string device_uid;
    DeviceState state;
    bool operator==(const Sample&) const = default;
};
struct Event {
    std::string device_uid;
    std::uint8_t event_type = 0;
    std::uint8_t severity = 0;
    std::int64_t ts = 0;
    bool operator==(const Event&) const = default;
};
struct ServiceStatus {
    payload::ServiceStatus status;
    bool operator==(const ServiceStatus&) const = default;
};
struct Shutdown {
    shutdown::ShutdownNotice notice;
    bool operator==(const Shutdown&) const = default;
};
}  // namespace push

using Push = std::variant<push::Sample, push::Event, push::ServiceStatus, push::Shutdown>;

// Reads the value found under "push"; the tag may stand anywhere among the keys.
json::Result<Push> read_push(json::Reader& in);
std::string debug_text(const Push& p);

}  // namespace vantorel_ipc::payload

template <>
struct vantorel_ipc::json::EnumTraits<vantorel_ipc::payload::Health> {
    static constexpr std::string_view name = "Health";
    static constexpr std::array<std::string_view, 5> names = {"Unknown", "Online", "OnBattery", "Alarm", "Unreachable"};
};
