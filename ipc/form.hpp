#pragma once
// The configuration editor's draft: editable texts made from the agent's
// view, their validation, and the patch (or probe target) made from them.
// Everything here is pure.

#include "ipc/config.hpp"
#include "ipc/payload.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantorel_ipc::form {

// What to do with one stored credential. Replacing with an empty text means
// the field was opened and nothing typed yet: it counts as keep.
struct KeepCredential {
    bool operator==(const KeepCredential&) const = default;
};
struct RemoveCredential {
    bool operator==(const RemoveCredential&) const = default;
};
struct ReplaceCredential {
    std::string text;
    bool operator==(const ReplaceCredential&) const = default;
};
using CredentialEdit = std::variant<KeepCredential, RemoveCredential, ReplaceCredential>;

// Keep, or a replacement with nothing typed.
bool counts_as_keep(const CredentialEdit& edit);

struct DraftV3 {
    std::string user;
    config::SecurityLevel security_level = config::SecurityLevel::NoAuthNoPriv;
    std::optional<config::AuthProto> auth_proto;
    CredentialEdit auth_key;
    std::optional<config::PrivProto> priv_proto;
    CredentialEdit priv_key;

    bool operator==(const DraftV3&) const = default;
};

// A draft target's identity while the draft lives: given when the draft is
// made (0, 1, … in the view's order) or the target added, and never given
// again in the same draft. What names a target (a control, a probe, a note)
// names it by id, so it still names the same target after others are
// removed, and nothing once that target is gone.
enum class TargetId : std::uint32_t {};

struct DraftTarget {
    TargetId id{};
    std::optional<std::uint32_t> from;  // the view target it was made from
    std::string host;
    std::string port;
    config::SnmpVersionChoice version = config::SnmpVersionChoice::V2c;
    std::string name;  // empty: none
    CredentialEdit community;
    std::optional<DraftV3> v3;  // kept while the version is V2c, so switching back restores it

    bool operator==(const DraftTarget&) const = default;

    static DraftTarget new_empty();
};

struct DraftShutdown {
    bool enabled = false;
    std::optional<std::string> mains_device_id;
    std::string countdown;  // seconds
    std::string cap;        // minutes on battery

    bool operator==(const DraftShutdown&) const = default;
};

struct Draft {
    std::vector<DraftTarget> targets;
    DraftShutdown shutdown;
    config::SourceChoice source = config::SourceChoice::Unconfigured;
    TargetId next_id{};  // the id of the next target added

    bool operator==(const Draft&) const = default;
};

Draft draft_from(const config::ConfigView& view);

// Appends a blank target under a new id; returns the id.
TargetId add_target(Draft& draft);
// Removes the target; false when it is gone already.
bool remove_target(Draft& draft, TargetId id);
// The target, and its place in the list; none once it is gone.
DraftTarget* find_target(Draft& draft, TargetId id);
const DraftTarget* find_target(const Draft& draft, TargetId id);
std::optional<std::size_t> place_of(const Draft& draft, TargetId id);

// The ranges the shutdown fields accept; the window words its notes with them.
inline constexpr std::uint32_t min_countdown_s = 10;
inline constexpr std::uint32_t max_countdown_s = 300;
inline constexpr std::uint32_t min_cap_min = 1;
inline constexpr std::uint32_t max_cap_min = 120;

std::optional<std::uint16_t> parsed_port(const DraftTarget& target);  // 1 to 65535

// The target stands at this address: its host without the white space
// around it, and its port as parsed. A probe answers for the address it was
// sent to.
bool at_address(const DraftTarget& target, std::string_view host, std::uint16_t port);
std::optional<std::uint32_t> parsed_countdown(const DraftShutdown& shutdown);
std::optional<std::uint32_t> parsed_cap(const DraftShutdown& shutdown);

// What keeps a target from being saved or tested, in the order the fields
// are checked.
enum class TargetFieldError : std::uint8_t {
    EmptyAddress,
    BadPort,
    NoUser,                     // SNMPv3 without a user name
    NoAuthenticationAlgorithm,  // a level with authentication
    NoEncryptionAlgorithm,      // a level with encryption
};

// The first error of target `index`; none when it is fine or not there.
std::optional<TargetFieldError> field_error(const Draft& draft, std::size_t index);

enum class ShutdownFieldError : std::uint8_t {
    NoUps,  // on without a UPS chosen
    BadCountdown,
    BadCap,
};

// The first error of the shutdown fields; none when they are fine.
std::optional<ShutdownFieldError> shutdown_field_error(const Draft& draft);

config::SnmpTargetPatch target_patch(const DraftTarget& target);

// None when the draft is invalid or changes nothing.
std::optional<config::ConfigPatch> patch_from(const Draft& draft, const config::ConfigView& view);

bool save_enabled(const Draft& draft, const config::ConfigView& view, bool connected, bool privileged);

// The target to test; a blank one for an index beyond the list.
config::SnmpTargetPatch probe_from(const Draft& draft, std::size_t index, const config::ConfigView& view);

struct EnrollmentSection {
    struct Unknown {
        bool operator==(const Unknown&) const = default;
    };
    struct NotEnrolled {
        bool operator==(const NotEnrolled&) const = default;
    };
    struct Enrolled {
        std::string host;
        std::optional<std::string> agent_id;
        bool operator==(const Enrolled&) const = default;
    };
    std::variant<Unknown, NotEnrolled, Enrolled> value;

    bool operator==(const EnrollmentSection&) const = default;
};

// "Unknown", "NotEnrolled", or "Enrolled" with its host and agent id.
std::string debug_text(const EnrollmentSection& section);

EnrollmentSection enrollment_section(const std::optional<payload::ServiceStatus>& status);

// A configured source the editor's choice does not offer.
enum class UnofferableSource : std::uint8_t { Mock = 1, Unconfigured };

// "none", "Mock" or "Unconfigured".
std::string debug_text(const std::optional<UnofferableSource>& source);

std::optional<UnofferableSource> unofferable_source(const config::ConfigView& view);

struct DeviceOption {
    std::string device_uid;
    std::string label;
    bool present = false;

    bool operator==(const DeviceOption&) const = default;
};

// The listed devices, then a configured mains device the agent no longer
// lists, so that it stays selectable.
std::vector<DeviceOption> shutdown_device_options(const config::ConfigView& view,
                                                  const std::vector<payload::DeviceView>& devices);

}  // namespace vantorel_ipc::form
