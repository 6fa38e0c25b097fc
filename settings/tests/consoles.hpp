#pragma once
// Fixed window states for the page tests, the main-window tests and the
// benchmark: each is a Console as the agent's events would have left it.

#include "state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace consoles {

namespace payload = vantorel_ipc::payload;
using vantorel_settings::state::Console;
using vantorel_settings::state::Link;

inline constexpr std::int64_t NOW = 1'700'000'000;

inline const std::vector<std::string> ALL_COMMANDS = {"beeper_enable",      "beeper_disable",    "beeper_mute",
                                                      "battery_test_quick", "battery_test_deep", "battery_test_cancel"};

inline payload::DeviceState reading(std::uint32_t flags) {
    payload::DeviceState s;
    s.ts = NOW;
    s.status_flags = flags;
    s.battery_charge = 97.0;
    s.battery_runtime_s = 2725;
    s.load_pct = 23.4;
    s.input_voltage = 230.0;
    s.output_voltage = 229.6;
    s.temperature = 31.5;
    return s;
}

inline payload::DeviceView device(std::string uid, std::string model, std::vector<std::string> capabilities,
                                  std::optional<payload::DeviceState> state) {
    payload::DeviceView d;
    d.device_uid = std::move(uid);
    d.vendor = "Morvex";
    d.model = std::move(model);
    d.capabilities = std::move(capabilities);
    d.state = std::move(state);
    return d;
}

inline payload::ServiceStatus status(bool enrolled) {
    payload::ServiceStatus s;
    s.agent_version = "2.1.0";
    s.agent_id = "agt-7f3a";
    s.enrolled = enrolled;
    s.cloud_url = "https://cloud.example.net/api";
    s.source = "usb";
    s.tick_interval_s = 5;
    return s;
}

inline Link connected(bool privileged) { return Link{Link::Connected{privileged, "2.1.0"}}; }

inline Console base(Link link = connected(true)) {
    Console c;
    c.link = std::move(link);
    c.status = status(true);
    return c;
}

// No UPS; with the agent's reason for it, or without.
inline Console no_devices(bool source_unavailable) {
    Console c = base();
    if (source_unavailable) c.status->source_unavailable = "The USB bus cannot be read: permission denied.";
    return c;
}

// One UPS on battery with two commands, one that never sent a reading.
inline Console on_battery_and_silent() {
    Console c = base();
    c.status->shutdown = payload::ShutdownStatus{true, "ups-a"};
    c.devices.push_back(device("ups-a", "Back-UPS 700", {"beeper_mute", "battery_test_quick"},
                               reading(payload::flag::on_battery | payload::flag::discharging)));
    c.devices.push_back(device("ups-b", "Smart-UPS 1500", ALL_COMMANDS, std::nullopt));
    return c;
}

// Three UPS: two cards in the first row, the first taller than the second.
inline Console three_devices() {
    Console c = base();
    c.devices.push_back(device("ups-a", "Back-UPS 700", ALL_COMMANDS, reading(payload::flag::on_mains)));
    c.devices.push_back(device("ups-b", "Smart-UPS 1500", {}, reading(payload::flag::on_mains | payload::flag::charging)));
    c.devices.push_back(device("ups-c", "Eco 650", {"beeper_mute"}, reading(payload::flag::fault)));
    return c;
}

// One UPS offering every command, so its buttons take two lines.
inline Console all_commands() {
    Console c = base();
    c.devices.push_back(device("ups-a", "Back-UPS 700", ALL_COMMANDS, reading(payload::flag::on_mains)));
    return c;
}

// The same UPS offering only the first command: one line of buttons.
inline Console one_command() {
    Console c = base();
    c.devices.push_back(device("ups-a", "Back-UPS 700", {"beeper_enable"}, reading(payload::flag::on_mains)));
    return c;
}

// Refused by the peer check: last known values under the banner.
inline Console refused() {
    Console c = on_battery_and_silent();
    c.link = Link{Link::Down{2, "refused"}};
    return c;
}

// Connected without privileges, agent not enrolled: the cloud card and the
// commands, with or without hints depending on the installed polkit action.
inline Console unprivileged() {
    Console c = base(connected(false));
    c.status = status(false);
    c.status->shutdown = payload::ShutdownStatus{false, std::nullopt};
    c.devices.push_back(device("ups-a", "Back-UPS 700", {"beeper_enable", "beeper_disable", "battery_test_quick"},
                               reading(payload::flag::on_mains)));
    return c;
}

inline Console charge(std::optional<double> value) {
    Console c = base();
    auto r = reading(payload::flag::on_mains);
    r.battery_charge = value;
    c.devices.push_back(device("ups-a", "Back-UPS 700", {}, r));
    return c;
}

// Sixteen UPS with every command: a large page.
inline Console sixteen_devices() {
    Console c = base();
    for (int i = 0; i < 16; ++i) {
        c.devices.push_back(device("ups-" + std::to_string(i), "Back-UPS " + std::to_string(700 + i), ALL_COMMANDS,
                                   reading(i % 3 == 0 ? payload::flag::on_battery : payload::flag::on_mains)));
    }
    return c;
}

}  // namespace consoles
