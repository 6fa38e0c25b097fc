#pragma once
// The window's copy of everything the agent reported, changed only by
// Console::apply, one client event at a time, on the main thread.

#include "ipc/client.hpp"
#include "ipc/config.hpp"
#include "ipc/payload.hpp"
#include "settings/command_code.hpp"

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
        vantorel_ipc::DisconnectReason reason = vantorel_ipc::DisconnectReason::Other;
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
    CommandCode command;        // 0 when the failure named no command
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

// The system clock in whole seconds since the epoch; 0 before 1970.
std::int64_t unix_now();

struct Console {
    std::optional<payload::ServiceStatus> status;
    std::vector<payload::DeviceView> devices;  // the agent's order
    std::deque<EventLine> events;              // oldest first, at most max_event_lines
    std::optional<std::string> last_failure;   // of any request
    std::optional<CommandOutcome> command_outcome;
    std::optional<config::ConfigView> view;
    NoView no_view;
    std::optional<ProbeReport> probe_report;
    std::optional<ProbeFailure> probe_failure;
    std::optional<RequestOutcome> enrol_outcome;
    std::optional<RequestOutcome> save_outcome;
    Link link;
    // Each grows by one before every outcome of its kind; the first is 1.
    std::uint64_t enrol_counter = 0;
    std::uint64_t save_counter = 0;
    std::uint64_t probe_counter = 0;

    bool operator==(const Console&) const = default;

    // Folds one event in; `now` stamps command outcomes.
    void apply(vantorel_ipc::ClientEvent event, std::int64_t now);
    void apply(vantorel_ipc::ClientEvent event) { apply(std::move(event), unix_now()); }

    // The display name of the first device with this uid; the uid itself
    // for a device not listed.
    std::string device_label(std::string_view uid) const;
};

}  // namespace vantorel_settings::state
