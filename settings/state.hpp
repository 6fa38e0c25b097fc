#pragma once
// The window's copy of everything the agent reported, changed only by
// Console::apply, one client event at a time, on the main thread.

#include "config.hpp"
#include "payload.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantorel_settings::state {

namespace config = vantorel_ipc::config;
namespace payload = vantorel_ipc::payload;

struct Link {
    struct Connecting {
        bool operator==(const Connecting&) const = default;
    };
    struct Connected {
        bool privileged = false;
        std::string agent_version;
        bool operator==(const Connected&) const = default;
    };
    struct Down {
        std::uint8_t reason = 0;  // the disconnection reason code, 1 to 5
        std::string message;
        bool operator==(const Down&) const = default;
    };
    std::variant<Connecting, Connected, Down> value;

    bool operator==(const Link&) const = default;

    bool connected() const { return std::holds_alternative<Connected>(value); }
    // Up and privileged.
    bool privileged() const {
        const auto* c = std::get_if<Connected>(&value);
        return c && c->privileged;
    }
};

// Why there is no configuration view to edit.
struct NoView {
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Failed {
        std::string text;
        bool operator==(const Failed&) const = default;
    };
    std::variant<Loading, Failed> value;

    bool operator==(const NoView&) const = default;
};

// "Loading", or "Failed" with the quoted text.
std::string debug_text(const NoView& no_view);

// Automatic shutdown as the Status tab shows it.
struct Protection {
    struct Unknown {
        bool operator==(const Unknown&) const = default;
    };
    struct Off {
        bool operator==(const Off&) const = default;
    };
    struct On {
        std::string device_uid;
        bool operator==(const On&) const = default;
    };
    std::variant<Unknown, Off, On> value;

    bool operator==(const Protection&) const = default;
};

Protection protection_of(const std::optional<payload::ServiceStatus>& status);

// "Unknown", "Off", or "On" with the quoted device uid.
std::string debug_text(const Protection& protection);

struct EventLine {
    std::string device_uid;
    std::int64_t time = 0;  // the agent's stamp, seconds since the epoch
    std::uint8_t kind = 0;  // the pushed event type

    bool operator==(const EventLine&) const = default;
};

struct CommandOutcome {
    std::string device_uid;     // empty when the failure named no command
    std::uint8_t command = 0;   // 0 when the failure named no command
    bool ok = false;
    std::optional<std::string> message;  // the agent's failure text
    std::int64_t at = 0;        // when the window received it, seconds since the epoch

    bool operator==(const CommandOutcome&) const = default;
};

struct ProbeReport {
    std::string host;
    std::uint16_t port = 0;
    config::SnmpProbeResult result;
    std::uint64_t sequence = 0;

    bool operator==(const ProbeReport&) const = default;
};

struct ProbeFailure {
    std::string text;
    std::uint64_t sequence = 0;

    bool operator==(const ProbeFailure&) const = default;
};

// The end of an enrolment or a save: the warning or failure text, if any.
struct RequestOutcome {
    std::optional<std::string> message;
    std::uint64_t sequence = 0;
    bool ok = false;

    bool operator==(const RequestOutcome&) const = default;
};

inline constexpr std::size_t max_event_lines = 200;

}  // namespace vantorel_settings::state
