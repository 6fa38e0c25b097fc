/*
 * Pins down the exact English text that the settings window's word helpers produce for UPS status
 * flags, command buttons, event and command codes, runtimes, measurements, elapsed times, link
 * states and form errors. Each test feeds in boundary and out-of-range values and compares whole
 * strings, so any change in wording, order, rounding or separator shows up here. The tests share
 * only the `dash` constant and can run in any order.
 */
#include "settings/words.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace words = vantorel_settings::words;
using vantorel_settings::CommandCode;
using vantorel_settings::state::Link;

namespace {

// The placeholder the helpers return when there is nothing to show: no known flag, no runtime, no
// measurement.
const std::string dash = "\xE2\x80\x94";

}  // namespace

TEST(WordsFlags, LabelsInDisplayOrder) {
    // Bits above 0x3FF are ignored: 0xFFFFFFFF reads the same as 0x3FF, and 0x400 alone has no
    // known bit, so it gives the placeholder.
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {0x202, "Fault, On battery"},
        {0x400, dash},
        {0, dash},
        {0x011, "On mains, Charging"},
        {0x3FF, "Fault, Battery low, Replace battery, Overload, On battery, Bypass, Output off, On mains, Charging, "
                "Discharging"},
        {0xFFFFFFFF, "Fault, Battery low, Replace battery, Overload, On battery, Bypass, Output off, On mains, "
                     "Charging, Discharging"},
    };
    for (const auto& [flags, text] : cases) {
        EXPECT_EQ(words::status_text(flags), text) << flags;
    }
    // `flag_labels` gives the same labels as a list, but returns an empty list rather than the
    // placeholder when no known bit is set.
    EXPECT_EQ(words::flag_labels(0x024), (std::vector<std::string>{"Battery low", "Discharging"}));
    EXPECT_TRUE(words::flag_labels(0x400).empty());
}

TEST(WordsCommands, ButtonsInTableOrderEachOnce) {
    using Caps = std::vector<std::string>;
    using Codes = std::vector<CommandCode>;
    // The result follows the helper's own table order, not the input order, and unknown capability
    // names are dropped.
    EXPECT_EQ(words::buttons_for(Caps{"battery_test_deep", "beeper_mute", "self_destruct"}),
              (Codes{CommandCode::BeeperMute, CommandCode::DeepBatteryTest}));
    // A repeated capability still yields one button.
    EXPECT_EQ(words::buttons_for(Caps{"beeper_mute", "beeper_mute"}), (Codes{CommandCode::BeeperMute}));
    EXPECT_EQ(words::buttons_for(Caps{"battery_test_cancel", "battery_test_quick", "beeper_disable", "beeper_enable",
                                      "battery_test_deep", "beeper_mute"}),
              (Codes{CommandCode::BeeperEnable, CommandCode::BeeperDisable, CommandCode::BeeperMute,
                     CommandCode::QuickBatteryTest, CommandCode::DeepBatteryTest, CommandCode::CancelBatteryTest}));
    // Names match exactly: a different letter case or a trailing space is not recognised.
    EXPECT_TRUE(words::buttons_for(Caps{"Beeper_mute", "beeper_mute "}).empty());
    EXPECT_TRUE(words::buttons_for({}).empty());
}

TEST(WordsTables, CommandAndEventLabels) {
    // Codes 1 to 6 are known; 0 and anything from 7 upward fall back to the unknown label.
    const std::vector<std::string> commands = {"Unknown command",    "Enable beeper",     "Disable beeper",
                                               "Mute beeper",        "Quick battery test", "Deep battery test",
                                               "Cancel battery test", "Unknown command"};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // Brace-initialising the enum from a byte lets the test reach values outside the named
        // enumerators.
        EXPECT_EQ(words::command_label(CommandCode{static_cast<std::uint8_t>(i)}), commands[i]) << i;
    }
    EXPECT_EQ(words::command_label(CommandCode{255}), "Unknown command");
    // Event codes 1 to 10 have labels; 0, 11 and above fall back to the unknown label.
    const std::vector<std::string> events = {
        "Unknown event",       "Switched to battery", "Back on mains",      "Battery low",
        "Fault",               "Replace battery",     "Battery test result", "Communication lost",
        "Communication restored", "Overload",         "Overload cleared",   "Unknown event"};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(words::event_label(static_cast<std::uint8_t>(i)), events[i]) << i;
    }
    EXPECT_EQ(words::event_label(255), "Unknown event");
}

TEST(WordsRuntime, Boundaries) {
    // Below 60 s only seconds are shown, below an hour minutes and seconds, and from an hour hours
    // and minutes with seconds dropped. For example, 4294967295 s is 1193046 h with 1695 s left
    // over, which is 28 min 15 s, so it prints "1193046 h 28 min".
    const std::vector<std::pair<std::optional<std::uint32_t>, std::string>> cases = {
        {std::nullopt, dash}, {0, "0 s"},           {59, "59 s"},          {60, "1 min 0 s"},
        {65, "1 min 5 s"},    {3599, "59 min 59 s"}, {3600, "1 h 0 min"},   {7200, "2 h 0 min"},
        {7322, "2 h 2 min"},  {4294967295u, "1193046 h 28 min"},
    };
    for (const auto& [s, text] : cases) {
        EXPECT_EQ(words::runtime_human(s), text);
    }
}

TEST(WordsMeasures, OneDecimalOnlyWhenItShows) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A decimal shows only when the value's fractional part reaches the first decimal place. So
    // 230.04 prints "230 V", while 229.96, with a fraction of .96, keeps the decimal and rounds up
    // to "230.0 V". Values too large for a 64-bit integer clamp to its limits, and infinity and
    // NaN print as text.
    const std::vector<std::pair<std::optional<double>, std::string>> cases = {
        {std::nullopt, dash},
        {230.0, "230 V"},
        {230.04, "230 V"},
        {230.4, "230.4 V"},
        {229.96, "230.0 V"},
        {229.95, "229.9 V"},  // 229.9499999... in binary
        {0.25, "0.2 V"},      // an exact tie goes to even
        {0.75, "0.8 V"},
        {-0.04, "0 V"},
        {-3.5, "-3.5 V"},
        {-229.96, "-230.0 V"},
        {0.05, "0.1 V"},        // just above a twentieth
        {0.5 - 0.45, "0 V"},    // just below one
        {1e300, "9223372036854775807 V"},
        {-1e300, "-9223372036854775808 V"},
        {inf, "inf V"},
        {nan, "nan V"},
    };
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(words::volts(v), text) << (v ? *v : -1);
    }
    // Temperatures follow the same rule as volts: 41.25 is an exact tie and rounds to the even
    // digit, giving 41.2.
    EXPECT_EQ(words::celsius(21.5), "21.5 \xC2\xB0" "C");
    EXPECT_EQ(words::celsius(41.0), "41 \xC2\xB0" "C");
    EXPECT_EQ(words::celsius(41.25), "41.2 \xC2\xB0" "C");
    EXPECT_EQ(words::celsius(std::nullopt), dash);
}

TEST(WordsSince, Boundaries) {
    const std::int64_t now = 1'700'000'000;
    // Differences under 5 s, including times in the future, read "just now". The hour count has no
    // upper cap, so 90000 s reads "25 h ago".
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {-30, "just now"}, {0, "just now"},     {4, "just now"},       {5, "5 s ago"},
        {59, "59 s ago"},  {60, "1 min ago"},   {3599, "59 min ago"},  {3600, "1 h ago"},
        {90000, "25 h ago"},
    };
    for (const auto& [d, text] : cases) {
        EXPECT_EQ(words::since(now - d, now), text) << d;
    }
    EXPECT_EQ(words::since(std::nullopt, now), "never");
}

TEST(WordsSince, WildAgentTimesSaturate) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // The difference would overflow 64 bits, so it saturates at the largest value:
    // 9223372036854775807 s divided by 3600 is 2562047788015215 whole hours.
    EXPECT_EQ(words::since(min, 1'700'000'000), "2562047788015215 h ago");
    EXPECT_EQ(words::since(min, max), "2562047788015215 h ago");
    // A time after `now` counts as a negative difference, however far off it is, and so reads
    // "just now".
    EXPECT_EQ(words::since(max, -1), "just now");
    EXPECT_EQ(words::since(max, min), "just now");
    EXPECT_EQ(words::since(min + 1, 0), "2562047788015215 h ago");
}

TEST(WordsLink, Summaries) {
    EXPECT_EQ(words::connection_summary(Link{Link::Connecting{}}), "connecting\xE2\x80\xA6");
    // The agent version is always shown, and "privileged session" is added only when the first
    // `Connected` field is true.
    EXPECT_EQ(words::connection_summary(Link{Link::Connected{true, "2.1.0"}}), "live (agent 2.1.0, privileged session)");
    EXPECT_EQ(words::connection_summary(Link{Link::Connected{false, "2.1.0"}}), "live (agent 2.1.0)");
    using vantorel_ipc::DisconnectReason;
    const std::vector<std::pair<DisconnectReason, std::string>> sentences = {
        {DisconnectReason::NotRunning, "The UPS agent service does not appear to be running on this computer."},
        {DisconnectReason::Refused,
         "Something on this computer is answering in place of the UPS service. It is not being used, for safety. "
         "Check that the \xE2\x80\x9Cvantorel-agent\xE2\x80\x9D service is running."},
        {DisconnectReason::Incompatible,
         "The agent refused the connection: check that the agent and this window are the same version."},
        {DisconnectReason::Closed, "The connection to the agent was interrupted."},
        {DisconnectReason::Other, "Cannot communicate with the agent."},
    };
    for (const auto& [reason, sentence] : sentences) {
        EXPECT_EQ(words::link_failure(reason), sentence);
        // A down link reads "interrupted", a separator, then the same sentence `link_failure`
        // gives. The operating system text carried with the reason does not appear.
        EXPECT_EQ(words::connection_summary(Link{Link::Down{reason, "os text"}}), "interrupted \xE2\x80\x94 " + sentence);
    }
}

TEST(WordsShutdown, FieldErrors) {
    using vantorel_ipc::form::ShutdownFieldError;
    EXPECT_EQ(words::shutdown_error(ShutdownFieldError::NoUps), "Choose which UPS powers this computer.");
    // These messages spell out the accepted ranges, so they must change whenever the form's limits
    // change.
    EXPECT_EQ(words::shutdown_error(ShutdownFieldError::BadCountdown),
              "The countdown must be between 10 and 300 seconds.");
    EXPECT_EQ(words::shutdown_error(ShutdownFieldError::BadCap),
              "The cap on minutes running on battery must be between 1 and 120.");
}

TEST(WordsTargets, FieldErrors) {
    using vantorel_ipc::form::TargetFieldError;
    // Each target field error has its own sentence; the port message gives the 1 to 65535 range.
    const std::vector<std::pair<TargetFieldError, std::string>> notes = {
        {TargetFieldError::EmptyAddress, "The target address cannot be empty."},
        {TargetFieldError::BadPort, "The port must be a number between 1 and 65535."},
        {TargetFieldError::NoUser, "The SNMPv3 user name cannot be empty."},
        {TargetFieldError::NoAuthenticationAlgorithm, "Choose the authentication algorithm."},
        {TargetFieldError::NoEncryptionAlgorithm, "Choose the encryption algorithm."},
    };
    for (const auto& [error, note] : notes) {
        EXPECT_EQ(words::target_error(error), note) << note;
    }
}
