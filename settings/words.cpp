/*
 * Turns the agent's raw values into the short English texts the window shows: status bits, device
 * commands, event kinds, runtimes, measures, ages and connection states. An absent value becomes
 * the dash, and a lookup that finds nothing falls back to a fixed sentence instead of failing.
 * Numbers go through rounded, so NaN and out-of-range doubles never reach an integer cast. Ages go
 * through saturating_sub, because the times come from the agent.
 */
#include "settings/words.hpp"

#include "ipc/form.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace vantorel_settings::words {
namespace {

namespace form = vantorel_ipc::form;

// One status bit and its word; flag_labels scans the table below in order, so the table's order is
// the display order.
struct Flag {
    std::uint32_t bit;
    std::string_view label;
};

// Gravest first: the order the words are shown in.
constexpr Flag flags[] = {
    {0x200, "Fault"},     {0x004, "Battery low"}, {0x008, "Replace battery"}, {0x040, "Overload"},
    {0x002, "On battery"}, {0x080, "Bypass"},      {0x100, "Output off"},      {0x001, "On mains"},
    {0x010, "Charging"},  {0x020, "Discharging"},
};

// Indexed by event kind minus one: kind 1 is the first entry, and event_label turns away 0 and
// anything past the last entry.
constexpr std::string_view event_labels[] = {
    "Switched to battery", "Back on mains",      "Battery low",            "Fault",    "Replace battery",
    "Battery test result", "Communication lost", "Communication restored", "Overload", "Overload cleared",
};

// One decimal only when it would not read as zero.
std::string measure(std::optional<double> value, std::string_view unit) {
    if (!value) {
        return std::string(dash);
    }
    const double v = *value;
    // The first decimal of the fractional part: 12.04 gives 0.4, which rounds to 0, so the text is
    // "12 V"; 12.3 gives 3, so the text is "12.3 V". For an infinity the fraction is NaN, so it
    // takes the decimal branch.
    const double tenth = std::round((v - std::trunc(v)) * 10);
    if (tenth != 0 || std::isnan(tenth)) {
        // fmt rounds the exact binary value, ties to even.
        return fmt::format("{:.1f}{}", v, unit);
    }
    // Whole numbers go through rounded, so a huge value saturates instead of overflowing the
    // conversion.
    return fmt::format("{}{}", rounded(v), unit);
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t d = 0;
    // On overflow the true difference lies past the end of the range that b's sign points to:
    // subtracting a negative overflows upward, so 0 minus the minimum gives the maximum.
    if (__builtin_sub_overflow(a, b, &d)) {
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return d;
}

}  // namespace

std::vector<std::string> flag_labels(std::uint32_t status_flags) {
    std::vector<std::string> labels;
    for (const Flag& f : flags) {
        // Bits with no entry in the table are ignored, and labels follow table order, not bit
        // order: 0x006 gives "Battery low", then "On battery".
        if (status_flags & f.bit) {
            labels.emplace_back(f.label);
        }
    }
    return labels;
}

std::string status_text(std::uint32_t status_flags) {
    const std::vector<std::string> labels = flag_labels(status_flags);
    if (labels.empty()) {
        return std::string(dash);
    }
    return fmt::format("{}", fmt::join(labels, ", "));
}

std::vector<CommandCode> buttons_for(const std::vector<std::string>& capabilities) {
    std::vector<CommandCode> codes;
    // The command table is the outer loop and the capabilities the inner one, so codes keep
    // display order and each appears once even when a capability name repeats; unknown names are
    // dropped.
    for (const Command& c : commands) {
        for (const std::string& name : capabilities) {
            if (name == c.capability) {
                codes.push_back(c.code);
                break;
            }
        }
    }
    return codes;
}

std::string_view command_label(CommandCode code) {
    for (const Command& c : commands) {
        if (c.code == code) {
            return c.label;
        }
    }
    return "Unknown command";
}

std::string_view event_label(std::uint8_t kind) {
    // Kind 3 gives "Battery low"; 0 and 11 give the fallback.
    if (kind >= 1 && kind <= std::size(event_labels)) {
        return event_labels[kind - 1];
    }
    return "Unknown event";
}

std::string_view link_failure(vantorel_ipc::DisconnectReason reason) {
    using vantorel_ipc::DisconnectReason;
    switch (reason) {
    case DisconnectReason::NotRunning: return "The UPS agent service does not appear to be running on this computer.";
    case DisconnectReason::Refused:
        return "Something on this computer is answering in place of the UPS service. It is not being used, for safety. "
               "Check that the \u201cvantorel-agent\u201d service is running.";
    case DisconnectReason::Incompatible:
        return "The agent refused the connection: check that the agent and this window are the same version.";
    case DisconnectReason::Closed: return "The connection to the agent was interrupted.";
    // Other, and any value outside the listed ones, gets the general sentence below.
    case DisconnectReason::Other: break;
    }
    return "Cannot communicate with the agent.";
}

std::string runtime_human(std::optional<std::uint32_t> seconds) {
    if (!seconds) {
        return std::string(dash);
    }
    const std::uint32_t s = *seconds;
    if (s < 60) {
        return fmt::format("{} s", s);
    }
    // 125 s reads "2 min 5 s"; 3725 s reads "1 h 2 min", because the seconds are dropped once
    // hours show.
    if (s < 3600) {
        return fmt::format("{} min {} s", s / 60, s % 60);
    }
    return fmt::format("{} h {} min", s / 3600, s % 3600 / 60);
}

std::int64_t rounded(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    const double r = std::round(v);
    // 2^63 is the first double above the int64 range, while -2^63 is itself representable, hence
    // the strict comparison below.
    if (r >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (r < -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(r);
}

std::string percent(std::optional<double> v) {
    if (!v) {
        return std::string(dash);
    }
    return std::to_string(rounded(*v)) + "%";
}

std::string volts(std::optional<double> v) { return measure(v, " V"); }

std::string celsius(std::optional<double> t) { return measure(t, " \u00B0C"); }

std::string since(std::optional<std::int64_t> time, std::int64_t now) {
    if (!time) {
        return "never";
    }
    // The time is the agent's: a wild one must not overflow.
    const std::int64_t d = saturating_sub(now, *time);
    // A negative difference, which means a time ahead of now, also lands here; 125 s gives "2 min
    // ago" and 7300 s "2 h ago" by truncating division.
    if (d <= 4) {
        return "just now";
    }
    if (d <= 59) {
        return fmt::format("{} s ago", d);
    }
    if (d <= 3599) {
        return fmt::format("{} min ago", d / 60);
    }
    return fmt::format("{} h ago", d / 3600);
}

std::string connection_summary(const state::Link& link) {
    // A connected link names the agent's version and, when privileged, the session; a state that
    // is neither Connected nor Down reads as still connecting.
    if (const auto* c = std::get_if<state::Link::Connected>(&link.value)) {
        return fmt::format("live (agent {}{})", c->agent_version, c->privileged ? ", privileged session" : "");
    }
    if (const auto* d = std::get_if<state::Link::Down>(&link.value)) {
        return fmt::format("interrupted \u2014 {}", link_failure(d->reason));
    }
    return "connecting\u2026";
}

std::string_view target_error(form::TargetFieldError error) {
    switch (error) {
    case form::TargetFieldError::EmptyAddress: return "The target address cannot be empty.";
    case form::TargetFieldError::BadPort: return "The port must be a number between 1 and 65535.";
    case form::TargetFieldError::NoUser: return "The SNMPv3 user name cannot be empty.";
    case form::TargetFieldError::NoAuthenticationAlgorithm: return "Choose the authentication algorithm.";
    case form::TargetFieldError::NoEncryptionAlgorithm: return "Choose the encryption algorithm.";
    }
    return {};
}

std::string shutdown_error(form::ShutdownFieldError error) {
    switch (error) {
    case form::ShutdownFieldError::NoUps: return "Choose which UPS powers this computer.";
    case form::ShutdownFieldError::BadCountdown:
        return fmt::format("The countdown must be between {} and {} seconds.", form::min_countdown_s, form::max_countdown_s);
    case form::ShutdownFieldError::BadCap:
        return fmt::format("The cap on minutes running on battery must be between {} and {}.", form::min_cap_min, form::max_cap_min);
    }
    return {};
}

}  // namespace vantorel_settings::words
