#pragma once
// Fixed window states for the page tests, the main-window tests and the
// benchmarks: each is a Console as the agent's events would have left it.

#include "ipc/config.hpp"
#include "settings/state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace consoles {

namespace payload = vantorel_ipc::payload;
namespace config = vantorel_ipc::config;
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
    c.link = Link{Link::Down{vantorel_ipc::DisconnectReason::Refused, "refused"}};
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

// Names and readings too long for their card: a 60-character model with
// no blank, an absurd voltage and load; a long name with blanks that wraps;
// a long word after a blank.
inline const std::string NAME_WITHOUT_BLANKS = "MorvexPowerGuardOnlineDoubleConversionRackTower3000VAEdition";
inline const std::string NAME_WITH_BLANKS = "Morvex PowerGuard Online Double Conversion Rack Tower 3000VA";
inline const std::string LONG_WORD_AFTER_A_BLANK = "Morvex PowerGuardOnlineDoubleConversionRackTower3000VA";

inline Console long_names() {
    Console c = base();
    auto absurd = reading(payload::flag::on_mains);
    absurd.input_voltage = 1e30;
    absurd.load_pct = -1e30;
    c.devices.push_back(device("ups-a", NAME_WITHOUT_BLANKS, {"beeper_mute"}, absurd));
    c.devices.push_back(device("ups-b", NAME_WITH_BLANKS, {}, reading(payload::flag::on_mains)));
    c.devices.push_back(device("ups-c", LONG_WORD_AFTER_A_BLANK, {}, std::nullopt));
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

// ---- the Configuration tab

// A view with an SNMPv2c target (community stored) and an SNMPv3 target
// (both keys stored), read by SNMP, automatic shutdown on.
inline config::ConfigView two_targets_view() {
    config::ConfigView view;
    view.based_on = "rev-1";
    view.source = config::SourceChoice::Snmp;
    config::SnmpTargetView a;
    a.host = "10.0.0.1";
    a.port = 161;
    a.version = config::SnmpVersionChoice::V2c;
    a.name = "Rack A";
    a.community_set = true;
    config::SnmpTargetView b;
    b.host = "ups-b.lan";
    b.port = 1161;
    b.version = config::SnmpVersionChoice::V3;
    b.v3 = config::SnmpV3View{"monitor", config::SecurityLevel::AuthPriv, config::AuthProto::Sha, true,
                              config::PrivProto::Aes, true};
    view.snmp_targets = {a, b};
    view.shutdown = config::ShutdownView{true, "ups-1", 10, 60};
    return view;
}

// A UPS the agent lists without capabilities or a reading.
inline payload::DeviceView listed(std::string uid, std::optional<std::string> model) {
    payload::DeviceView d;
    d.device_uid = std::move(uid);
    d.vendor = "Acme";
    d.model = std::move(model);
    return d;
}

// An enrolled agent's status as the diagnostics show it.
inline payload::ServiceStatus editor_status() {
    payload::ServiceStatus s;
    s.agent_version = "2.1.0";
    s.agent_id = "agt-42";
    s.enrolled = true;
    s.cloud_url = "https://cloud.example.net/api";
    s.cloud_reachable = true;
    s.last_ship_ts = NOW - 75;
    s.buffer_depth = 7;
    s.source = "snmp";
    s.source_unavailable = "SNMP target ups-b.lan does not answer.";
    s.tick_interval_s = 30;
    return s;
}

// An enrolled agent on a privileged link, with two UPS units and the view.
inline Console editor_console(const config::ConfigView& view) {
    Console console;
    console.link = connected(true);
    console.status = editor_status();
    console.devices = {listed("ups-1", "Smart 1500"), listed("ups-2", std::nullopt)};
    console.view = view;
    return console;
}

// Eight targets, every other one SNMPv3 with both keys stored; sixteen
// units with readings; forty events: a large Configuration tab.
inline Console large_editor_console() {
    config::ConfigView view;
    view.based_on = "rev-1";
    view.source = config::SourceChoice::Snmp;
    for (int i = 0; i < 8; ++i) {
        config::SnmpTargetView t;
        t.host = "10.0.0." + std::to_string(i + 1);
        t.port = 161;
        t.name = "Rack " + std::to_string(i + 1);
        t.community_set = true;
        if (i % 2 == 1) {
            t.version = config::SnmpVersionChoice::V3;
            t.v3 = config::SnmpV3View{"monitor", config::SecurityLevel::AuthPriv, config::AuthProto::Sha, true,
                                      config::PrivProto::Aes, true};
        }
        view.snmp_targets.push_back(t);
    }
    view.shutdown = config::ShutdownView{true, "ups-1", 10, 60};
    Console console = editor_console(view);
    console.devices.clear();
    for (int i = 0; i < 16; ++i) {
        payload::DeviceView d = listed("ups-" + std::to_string(i + 1), "Smart " + std::to_string(1000 + i * 100));
        d.state = payload::DeviceState{NOW, 0x011, 30.0, 100.0, 3600, 27.0, 230.0, 230.0, 50.0, 50.0, 25.0};
        console.devices.push_back(d);
    }
    for (int i = 0; i < 40; ++i) {
        console.events.push_back(vantorel_settings::state::EventLine{
            "ups-" + std::to_string(i % 16 + 1), NOW - 600 + i, static_cast<std::uint8_t>(i % 10 + 1)});
    }
    return console;
}

}  // namespace consoles
