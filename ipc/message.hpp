/*
 * Defines the messages of the agent protocol as plain records and variants. A program sends Hello
 * and RequestMessage, each request carrying a uint64_t id and one Request alternative. The agent
 * sends Welcome, ResponseMessage with an id and one Response alternative, and PushMessage. Every
 * record compares member by member through a defaulted ==. Of these types only Response is given a
 * reader and a debug text here, and the order of its alternatives is what its reader's tag indexes
 * map onto.
 */
#pragma once
// The envelopes of the agent protocol and the answers to requests.

#include "ipc/config.hpp"
#include "ipc/json_read.hpp"
#include "ipc/payload.hpp"
#include "ipc/shutdown.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vantorel_ipc::message {

// Numbering starts at 1; the names in the EnumTraits specialization at the end of this header
// follow this declaration order.
enum class DenyReason : std::uint8_t { NotPrivileged = 1, ProtocolMismatch, Malformed };

// The outcome of one request, tagged by "t".
namespace response {
struct Ok {
    bool operator==(const Ok&) const = default;
};
struct OkWithWarning {
    std::string message;
    bool operator==(const OkWithWarning&) const = default;
};
struct Snapshot {
    payload::SnapshotPayload snapshot;
    bool operator==(const Snapshot&) const = default;
};
struct ServiceStatus {
    payload::ServiceStatus status;
    bool operator==(const ServiceStatus&) const = default;
};
struct ConfigRaw {
    std::string json;  // the agent's whole configuration, credentials included: never logged
    bool operator==(const ConfigRaw&) const = default;
};
struct ConfigView {
    config::ConfigView view;
    bool operator==(const ConfigView&) const = default;
};
struct SnmpProbe {
    config::SnmpProbeResult result;
    bool operator==(const SnmpProbe&) const = default;
};
struct ShutdownNotice {
    std::optional<shutdown::ShutdownNotice> notice;
    bool operator==(const ShutdownNotice&) const = default;
};
struct Denied {
    // Defaults to NotPrivileged, value 1; no enumerator has the value 0.
    DenyReason reason = DenyReason::NotPrivileged;
    bool operator==(const Denied&) const = default;
};
struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};
}  // namespace response

using Response = std::variant<response::Ok, response::OkWithWarning, response::Snapshot, response::ServiceStatus,
                              response::ConfigRaw, response::ConfigView, response::SnmpProbe,
                              response::ShutdownNotice, response::Denied, response::Error>;

// Reads the value found under "res"; the tag may stand anywhere among the keys.
json::Result<Response> read_response(json::Reader& in);

// For log fields. Never shows the content of ConfigRaw.
std::string debug_text(const Response& r);

// The operations of the agent protocol, tagged by "t".
namespace request {
// Requests without parameters are empty structs: the alternative chosen is the whole request.
struct Subscribe {
    bool operator==(const Subscribe&) const = default;
};
struct GetSnapshot {
    bool operator==(const GetSnapshot&) const = default;
};
struct GetServiceStatus {
    bool operator==(const GetServiceStatus&) const = default;
};
struct GetConfigRaw {
    bool operator==(const GetConfigRaw&) const = default;
};
struct SendCommand {
    std::string device_uid;
    // Kept as a raw byte; no enum names its values here.
    std::uint8_t kind = 0;
    bool operator==(const SendCommand&) const = default;
};
struct Enroll {
    std::string blob;
    bool operator==(const Enroll&) const = default;
};
struct GetConfigView {
    bool operator==(const GetConfigView&) const = default;
};
struct SetConfig {
    config::ConfigPatch patch;
    bool operator==(const SetConfig&) const = default;
};
struct TestSnmpTarget {
    config::SnmpTargetPatch target;
    std::string based_on;
    bool operator==(const TestSnmpTarget&) const = default;
};
struct ShutdownDefer {
    std::uint64_t episode = 0;
    bool operator==(const ShutdownDefer&) const = default;
};
struct ShutdownIgnore {
    std::uint64_t episode = 0;
    bool operator==(const ShutdownIgnore&) const = default;
};
struct GetShutdownNotice {
    bool operator==(const GetShutdownNotice&) const = default;
};
}  // namespace request

using Request = std::variant<request::Subscribe, request::GetSnapshot, request::GetServiceStatus,
                             request::GetConfigRaw, request::SendCommand, request::Enroll, request::GetConfigView,
                             request::SetConfig, request::TestSnmpTarget, request::ShutdownDefer,
                             request::ShutdownIgnore, request::GetShutdownNotice>;

// What the programs write.
struct Hello {
    // Hello starts at version 1 while Welcome starts at 0, so a default Welcome always differs
    // from a default Hello in this field.
    std::uint32_t protocol_version = 1;
    bool operator==(const Hello&) const = default;
};
struct RequestMessage {
    std::uint64_t id = 0;
    Request req;
    bool operator==(const RequestMessage&) const = default;
};
using ClientMessage = std::variant<Hello, RequestMessage>;

// What the agent writes.
struct Welcome {
    std::uint32_t protocol_version = 0;
    std::string agent_version;
    bool privileged = false;
    bool operator==(const Welcome&) const = default;
};
struct ResponseMessage {
    std::uint64_t id = 0;
    Response res;
    bool operator==(const ResponseMessage&) const = default;
};
struct PushMessage {
    payload::Push push;
    bool operator==(const PushMessage&) const = default;
};
using ServerMessage = std::variant<Welcome, ResponseMessage, PushMessage>;

}  // namespace vantorel_ipc::message

// Specialized outside the namespace with full qualification; name and names give the json readers
// the text of DenyReason, with names listed in the order the enumerators are declared, three for
// three.
template <>
struct vantorel_ipc::json::EnumTraits<vantorel_ipc::message::DenyReason> {
    static constexpr std::string_view name = "DenyReason";
    static constexpr std::array<std::string_view, 3> names = {"NotPrivileged", "ProtocolMismatch", "Malformed"};
};
