#pragma once
// The short English texts the window shows for the agent's raw values.
// Pure: the caller passes the current time where one is needed.

#include "ipc/form.hpp"
#include "settings/command_code.hpp"
#include "settings/state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel_settings::words {

// Shown for an absent value.
inline constexpr std::string_view dash = "\u2014";

// Labels of the set status bits in display order, joined by ", "; the dash
// when no labelled bit is set.
std::string status_text(std::uint32_t status_flags);
std::vector<std::string> flag_labels(std::uint32_t status_flags);

struct Command {
    CommandCode code;
    std::string_view capability;
    std::string_view label;
};

// Device commands in display order.
inline constexpr Command commands[] = {
    {CommandCode::BeeperEnable, "beeper_enable", "Enable beeper"},
    {CommandCode::BeeperDisable, "beeper_disable", "Disable beeper"},
    {CommandCode::BeeperMute, "beeper_mute", "Mute beeper"},
    {CommandCode::QuickBatteryTest, "battery_test_quick", "Quick battery test"},
    {CommandCode::DeepBatteryTest, "battery_test_deep", "Deep battery test"},
    {CommandCode::CancelBatteryTest, "battery_test_cancel", "Cancel battery test"},
};

// The command codes a device offers, in display order, each once.
std::vector<CommandCode> buttons_for(const std::vector<std::string>& capabilities);

std::string_view command_label(CommandCode code);
std::string_view event_label(std::uint8_t kind);

// The sentence for a disconnection reason.
std::string_view link_failure(vantorel_ipc::DisconnectReason reason);

std::string runtime_human(std::optional<std::uint32_t> seconds);
// A number rounded half away from zero, saturated to 64 bits, NaN as 0.
std::int64_t rounded(double v);
// "49%" for 49.4, or the dash when absent.
std::string percent(std::optional<double> v);

std::string volts(std::optional<double> v);
std::string celsius(std::optional<double> t);

// How long ago `time` was; a time in the future is "just now".
std::string since(std::optional<std::int64_t> time, std::int64_t now);

std::string connection_summary(const state::Link& link);

// The notes of the editor's field checks.
std::string_view target_error(vantorel_ipc::form::TargetFieldError error);
std::string shutdown_error(vantorel_ipc::form::ShutdownFieldError error);

}  // namespace vantorel_settings::words
