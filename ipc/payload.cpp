/*
 * Reads the agent's device, service and push records from JSON, renders them as debug text for log
 * fields, and derives a health class from status flags. Each reader passes its required, optional
 * and defaulted fields to record::read_whole, so a failed read leaves the output untouched. A push
 * is read by finding its "t" tag among push_tags and dispatching on the tag's index to the reader
 * for that alternative. The result is wrapped in the Push variant. The debug_text overloads list
 * the same fields in declaration order, and the Push overload visits whichever alternative is
 * held.
 */
#include "ipc/payload.hpp"

#include "ipc/debug_text.hpp"
#include "ipc/record.hpp"
#include "ipc/tagged.hpp"

#include <array>

namespace vantorel_ipc::payload {
namespace {

// Any of these bits makes a reading an Alarm, whatever else is set. charging and discharging are
// in neither mask, so they never change the health class.
constexpr std::uint32_t alarm_bits =
    flag::replace_battery | flag::overload | flag::bypass | flag::output_off | flag::fault;
constexpr std::uint32_t battery_bits = flag::on_battery | flag::battery_low;

// The order must match the switch in read_push: index 0 is sample, 1 event, 2 service_status and 3
// shutdown.
constexpr std::array<std::string_view, 4> push_tags = {"sample", "event", "service_status", "shutdown"};

// Both fields are required; the nested state goes through the DeviceState reader's field rules.
json::Status read_sample(json::Reader& in, push::Sample& out) {
    return record::read_whole(in, "Sample", out, json::required("device_uid", &push::Sample::device_uid),
                              json::required("state", &push::Sample::state));
}

json::Status read_event(json::Reader& in, push::Event& out) {
    return record::read_whole(in, "Event", out, json::required("device_uid", &push::Event::device_uid),
                              json::required("event_type", &push::Event::event_type),
                              json::required("severity", &push::Event::severity),
                              json::required("ts", &push::Event::ts));
}

// Reads into a value-initialised P and moves it into the Push variant only on success. An error is
// forwarded unchanged, so the caller sees the inner reader's message.
template <class P>
json::Result<Push> read_variant(json::Reader& in, json::Status (*reader)(json::Reader&, P&)) {
    P p{};
    if (auto st = reader(in, p); !st) {
        return std::unexpected(std::move(st.error()));
    }
    return Push{std::move(p)};
}

// These two wrap the standalone record readers so that their results land in the push structs'
// single member.
json::Status read_service_status_push(json::Reader& in, push::ServiceStatus& out) { return read(in, out.status); }

json::Status read_shutdown_push(json::Reader& in, push::Shutdown& out) { return shutdown::read(in, out.notice); }

}  // namespace

// Checked from worst to best, so the gravest matching class wins. For example, 0x041
// (on_mains|overload) gives Alarm, 0x003 (on_mains|on_battery) gives OnBattery, and 0x010
// (charging alone) or 0 gives Unknown.
Health health_from_status_flags(std::uint32_t status_flags) {
    if ((status_flags & alarm_bits) != 0) {
        return Health::Alarm;
    }
    if ((status_flags & battery_bits) != 0) {
        return Health::OnBattery;
    }
    if ((status_flags & flag::on_mains) != 0) {
        return Health::Online;
    }
    return Health::Unknown;
}

// The returned view points into d, so it must not outlive d or a change to its strings.
std::string_view display_name(const DeviceView& d) {
    if (d.model) {
        return *d.model;
    }
    if (d.vendor) {
        return *d.vendor;
    }
    return d.device_uid;
}

// Only ts and status_flags are listed as required. Each measurement is optional and stays nullopt
// when the agent leaves it out.
json::Status read(json::Reader& in, DeviceState& out) {
    using R = DeviceState;
    return record::read_whole(
        in, "DeviceState", out, json::required("ts", &R::ts), json::required("status_flags", &R::status_flags),
        json::optional("load_pct", &R::load_pct), json::optional("battery_charge", &R::battery_charge),
        json::optional("battery_runtime_s", &R::battery_runtime_s),
        json::optional("battery_voltage", &R::battery_voltage), json::optional("input_voltage", &R::input_voltage),
        json::optional("output_voltage", &R::output_voltage), json::optional("input_frequency", &R::input_frequency),
        json::optional("output_frequency", &R::output_frequency), json::optional("temperature", &R::temperature));
}

// capabilities is listed as defaulted rather than optional because its member is a plain vector,
// not a std::optional.
json::Status read(json::Reader& in, DeviceView& out) {
    using R = DeviceView;
    return record::read_whole(in, "DeviceView", out, json::required("device_uid", &R::device_uid),
                              json::optional("vendor", &R::vendor), json::optional("model", &R::model),
                              json::optional("serial", &R::serial), json::required("source", &R::source),
                              json::defaulted("capabilities", &R::capabilities), json::optional("state", &R::state));
}

// The devices key is listed as required, as the only field.
json::Status read(json::Reader& in, SnapshotPayload& out) {
    return record::read_whole(in, "SnapshotPayload", out, json::required("devices", &SnapshotPayload::devices));
}

json::Status read(json::Reader& in, ShutdownStatus& out) {
    using R = ShutdownStatus;
    return record::read_whole(in, "ShutdownStatus", out, json::required("enabled", &R::enabled),
                              json::optional("mains_device_id", &R::mains_device_id));
}

// branding is defaulted and shutdown is optional. The other non-optional members are all listed as
// required, so a status missing any of them fails as a whole.
json::Status read(json::Reader& in, ServiceStatus& out) {
    using R = ServiceStatus;
    return record::read_whole(in, "ServiceStatus", out, json::required("agent_version", &R::agent_version),
                              json::optional("agent_id", &R::agent_id), json::required("enrolled", &R::enrolled),
                              json::required("cloud_url", &R::cloud_url),
                              json::required("cloud_reachable", &R::cloud_reachable),
                              json::optional("last_ship_ts", &R::last_ship_ts),
                              json::required("buffer_depth", &R::buffer_depth), json::required("source", &R::source),
                              // Absent or null both mean none: an optional field.
                              json::optional("source_unavailable", &R::source_unavailable),
                              json::required("tick_interval_s", &R::tick_interval_s),
                              json::defaulted("branding", &R::branding), json::optional("shutdown", &R::shutdown));
}

// Each debug_text names its fields in declaration order. A member added to one of these structs
// needs a matching field here and in its read overload.
std::string debug_text(const DeviceState& r) {
    return debug::StructText("DeviceState")
        .field("ts", r.ts)
        .field("status_flags", r.status_flags)
        .field("load_pct", r.load_pct)
        .field("battery_charge", r.battery_charge)
        .field("battery_runtime_s", r.battery_runtime_s)
        .field("battery_voltage", r.battery_voltage)
        .field("input_voltage", r.input_voltage)
        .field("output_voltage", r.output_voltage)
        .field("input_frequency", r.input_frequency)
        .field("output_frequency", r.output_frequency)
        .field("temperature", r.temperature)
        .finish();
}

std::string debug_text(const DeviceView& r) {
    return debug::StructText("DeviceView")
        .field("device_uid", r.device_uid)
        .field("vendor", r.vendor)
        .field("model", r.model)
        .field("serial", r.serial)
        .field("source", r.source)
        .field("capabilities", r.capabilities)
        .field("state", r.state)
        .finish();
}

std::string debug_text(const SnapshotPayload& r) {
    return debug::StructText("SnapshotPayload").field("devices", r.devices).finish();
}

std::string debug_text(const ShutdownStatus& r) {
    return debug::StructText("ShutdownStatus")
        .field("enabled", r.enabled)
        .field("mains_device_id", r.mains_device_id)
        .finish();
}

std::string debug_text(const ServiceStatus& r) {
    return debug::StructText("ServiceStatus")
        .field("agent_version", r.agent_version)
        .field("agent_id", r.agent_id)
        .field("enrolled", r.enrolled)
        .field("cloud_url", r.cloud_url)
        .field("cloud_reachable", r.cloud_reachable)
        .field("last_ship_ts", r.last_ship_ts)
        .field("buffer_depth", r.buffer_depth)
        .field("source", r.source)
        .field("source_unavailable", r.source_unavailable)
        .field("tick_interval_s", r.tick_interval_s)
        .field("branding", r.branding)
        .field("shutdown", r.shutdown)
        .finish();
}

// The lambda captures the reader by reference, so the chosen alternative reads from the same
// reader state that read_as used. Index 3, shutdown, is handled by default.
json::Result<Push> read_push(json::Reader& in) {
    // The body is the same object: each reader skips the "t" key.
    return tagged::read_as<Push>(in, "Push", push_tags, [&](std::size_t index) {
        switch (index) {
        case 0:
            return read_variant<push::Sample>(in, read_sample);
        case 1:
            return read_variant<push::Event>(in, read_event);
        case 2:
            return read_variant<push::ServiceStatus>(in, read_service_status_push);
        default:
            return read_variant<push::Shutdown>(in, read_shutdown_push);
        }
    });
}

// Sample and Event are rendered inline under their push type names. A service-status push reuses
// the full ServiceStatus text. Shutdown text is renamed from ShutdownNotice to Shutdown to match
// the alternative's name.
std::string debug_text(const Push& p) {
    struct Visitor {
        std::string operator()(const push::Sample& s) const {
            return debug::StructText("Sample").field("device_uid", s.device_uid).field("state", s.state).finish();
        }
        std::string operator()(const push::Event& e) const {
            return debug::StructText("Event")
                .field("device_uid", e.device_uid)
                .field("event_type", e.event_type)
                .field("severity", e.severity)
                .field("ts", e.ts)
                .finish();
        }
        std::string operator()(const push::ServiceStatus& s) const { return debug_text(s.status); }
        std::string operator()(const push::Shutdown& s) const {
            return debug::renamed(shutdown::debug_text(s.notice), "ShutdownNotice", "Shutdown");
        }
    };
    // Every alternative of Push has an overload here. An alternative added to the variant without
    // one fails to compile.
    return std::visit(Visitor{}, p);
}

}  // namespace vantorel_ipc::payload
