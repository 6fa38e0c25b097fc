#pragma once
// A device command by the agent's number for it, the number that goes out
// on the wire. The window offers the six it names; an outcome may echo a
// number the window does not know, which is kept as it came.
//
//     CommandCode code = CommandCode::DeepBatteryTest;
//     if (code.is_battery_test()) { ... }        // asks before it goes out
//     SendCommand{uid, code.value};

#include <cstdint>
#include <string>

namespace vantorel_settings {

struct CommandCode {
    enum Known : std::uint8_t {
        BeeperEnable = 1,
        BeeperDisable,
        BeeperMute,
        QuickBatteryTest,
        DeepBatteryTest,
        CancelBatteryTest,
    };
    std::uint8_t value = 0;  // 0: a failure that named no command

    constexpr CommandCode() = default;
    constexpr CommandCode(Known known) : value(known) {}  // NOLINT: implicit on purpose
    constexpr explicit CommandCode(std::uint8_t wire) : value(wire) {}

    bool operator==(const CommandCode&) const = default;

    // The two tests that wait for the user's confirmation.
    constexpr bool is_battery_test() const { return value == QuickBatteryTest || value == DeepBatteryTest; }
};

// The agent's number, as page keys show it.
inline std::string debug_text(CommandCode code) { return std::to_string(code.value); }

}  // namespace vantorel_settings
