#pragma once
// The reconnecting client of the agent: what programs ask of it, what it
// reports, and the task that keeps the connection.
//
//     auto rt = runtime::Runtime::start();
//     auto link = client::Link::start(**rt, [] { Fl::awake(); });
//     link.send(ClientRequest::Refresh{});
//     while (auto ev = link.poll()) { ... }
//     link.cancel();
//     (*rt)->shutdown(std::chrono::seconds(2));

#include "ipc/codec.hpp"
#include "ipc/config.hpp"
#include "ipc/message.hpp"
#include "ipc/payload.hpp"
#include "ipc/runtime.hpp"
#include "ipc/shutdown.hpp"
#include "ipc/transport.hpp"

#include <chrono>
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantorel_ipc {

// The kind of a request in flight, with the phrase its failure texts open with.
struct RequestKind {
    enum Value : std::uint8_t {
        Snapshot = 1,
        ServiceStatus,
        Subscribe,
        Command,
        Enroll,
        ConfigView,
        SetConfig,
        TestSnmp,
        ShutdownAnswer,
        ShutdownState,
    };
    Value value;

    constexpr RequestKind(Value v) : value(v) {}  // NOLINT: implicit on purpose
    bool operator==(const RequestKind&) const = default;

    std::string_view activity() const;  // "saving the configuration"
    std::string_view name() const;      // "SetConfig"
};

// "none" or the name ("SetConfig"), for log fields.
std::string debug_text(std::optional<RequestKind> kind);

enum class DisconnectReason : std::uint8_t {
    NotRunning = 1,    // nothing at the socket, or nobody listening
    Refused = 2,       // permissions, or an untrusted peer
    Incompatible = 3,  // closed before the welcome, or no version 1 welcome
    Closed = 4,        // the agent closed a live connection
    Other = 5,         // any other input/output error
};

// The device command a request or failure is about.
struct DeviceCommand {
    std::string device_uid;
    std::uint8_t code = 0;
    bool operator==(const DeviceCommand&) const = default;
};

struct ProbeTarget {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const ProbeTarget&) const = default;
};

// What a program asks of the client.
struct ClientRequest {
    struct Refresh {
        bool operator==(const Refresh&) const = default;
    };
    struct SendCommand {
        std::string device_uid;
        std::uint8_t code = 0;
        bool operator==(const SendCommand&) const = default;
    };
    struct Enroll {
        std::string blob;
        bool operator==(const Enroll&) const = default;
    };
    struct LoadConfig {
        bool operator==(const LoadConfig&) const = default;
    };
    struct SaveConfig {
        config::ConfigPatch patch;
        bool operator==(const SaveConfig&) const = default;
    };
    struct ProbeTarget {
        config::SnmpTargetPatch target;
        std::string based_on;
        bool operator==(const ProbeTarget&) const = default;
    };
    struct AnswerShutdown {
        std::uint64_t episode = 0;
        bool defer = false;
        bool operator==(const AnswerShutdown&) const = default;
    };
    using Value = std::variant<Refresh, SendCommand, Enroll, LoadConfig, SaveConfig, ProbeTarget, AnswerShutdown>;

    template <typename V>
    requires std::constructible_from<Value, V&&> ClientRequest(V&& v)
        : value(std::forward<V>(v)) {}  // NOLINT: implicit on purpose

    Value value;
    bool operator==(const ClientRequest&) const = default;
};

// What the client reports. Every event owns its data.
struct ClientEvent {
    struct Connected {
        std::string agent_version;
        bool privileged = false;
        bool operator==(const Connected&) const = default;
    };
    struct Devices {
        std::vector<payload::DeviceView> devices;
        bool operator==(const Devices&) const = default;
    };
    struct Status {
        payload::ServiceStatus status;
        bool operator==(const Status&) const = default;
    };
    struct Pushed {
        payload::Push push;
        bool operator==(const Pushed&) const = default;
    };
    struct Notice {
        std::optional<shutdown::ShutdownNotice> notice;
        bool operator==(const Notice&) const = default;
    };
    struct Failed {
        RequestKind kind;
        std::optional<DeviceCommand> command;  // present for device commands
        std::string message;                   // ready to show
        bool operator==(const Failed&) const = default;
    };
    struct CommandDone {
        std::string device_uid;
        std::uint8_t code = 0;
        bool operator==(const CommandDone&) const = default;
    };
    struct EnrollAccepted {
        std::optional<std::string> warning;
        bool operator==(const EnrollAccepted&) const = default;
    };
    struct Config {
        config::ConfigView view;
        bool operator==(const Config&) const = default;
    };
    struct ConfigSaved {
        std::optional<std::string> warning;
        bool operator==(const ConfigSaved&) const = default;
    };
    struct Probe {
        std::string host;
        std::uint16_t port = 0;
        config::SnmpProbeResult result;
        bool operator==(const Probe&) const = default;
    };
    struct Disconnected {
        DisconnectReason reason = DisconnectReason::Other;
        std::string message;
        bool operator==(const Disconnected&) const = default;
    };
    using Value = std::variant<Connected, Devices, Status, Pushed, Notice, Failed, CommandDone, EnrollAccepted, Config,
                               ConfigSaved, Probe, Disconnected>;

    template <typename V>
    requires std::constructible_from<Value, V&&> ClientEvent(V&& v)
        : value(std::forward<V>(v)) {}  // NOLINT: implicit on purpose

    Value value;
    bool operator==(const ClientEvent&) const = default;
};

// One request in flight.
struct Pending {
    RequestKind kind;
    std::chrono::steady_clock::time_point sent;
    std::optional<DeviceCommand> command;  // "send_command" only
    std::optional<ProbeTarget> probe;      // "test_snmp_target" only
};

using PendingMap = std::map<std::uint64_t, Pending>;
using RequestSender = runtime::Sender<ClientRequest>;
using RequestReceiver = runtime::Receiver<ClientRequest>;
using EventSender = runtime::Sender<ClientEvent>;
using EventReceiver = runtime::Receiver<ClientEvent>;

namespace client {

inline constexpr std::string_view closed_before_welcome_text =
    "la connessione si è interrotta prima della risposta di benvenuto";
inline constexpr std::string_view incompatible_text = "versione di protocollo non compatibile";
inline constexpr std::string_view closed_text = "the connection was closed";
inline constexpr std::string_view interrupted_suffix = ": the connection was interrupted";
inline constexpr std::string_view timeout_suffix = ": no answer within the timeout";
inline constexpr std::string_view welcome_timeout_text = "no welcome from the agent in time";

// The activity phrase followed by what the agent's refusal means.
std::string deny_text(message::DenyReason reason, RequestKind kind);

// 0.5 s doubling per attempt, at most 15 s.
std::chrono::milliseconds backoff_after(std::uint32_t attempts);

DisconnectReason classify(const transport::IoError& e);

// The product's time constants and the clock they are counted on; tests
// shorten them, or hand in a clock of their own and move it.
struct Timing {
    std::chrono::milliseconds refresh{30'000};
    std::chrono::milliseconds request_timeout{20'000};
    // A peer that accepts and never welcomes is given up after this.
    std::chrono::milliseconds welcome_timeout{20'000};
    std::function<std::chrono::milliseconds(std::uint32_t)> backoff = backoff_after;
    std::shared_ptr<const runtime::Clock> clock = runtime::steady_clock();
};

// Lines from the channel's read side, through one reused read buffer.
struct LineReader {
    explicit LineReader(transport::Channel& ch) : channel(&ch) {}

    transport::Channel* channel;
    codec::LineBuffer buffer;
    std::vector<char> chunk = std::vector<char>(codec::LineBuffer::read_size);
    bool at_end = false;
};

// A line, none at end of stream, or the error that ends the connection.
using LineResult = std::expected<std::optional<std::string>, transport::IoError>;

// Takes a line if one can be had without waiting.
std::optional<LineResult> poll_line(LineReader& reader);
runtime::Task<LineResult> read_line(LineReader& reader);

// Writes one message and its "\n" as two writes, then flushes. A message
// that cannot be encoded is an invalid-data error, with nothing written.
runtime::Task<std::expected<void, transport::IoError>> send(transport::Channel& writer,
                                                            const message::ClientMessage& msg);

// The earliest moment a request in flight reaches the time-out.
std::optional<std::chrono::steady_clock::time_point> pending_deadline(const PendingMap& pending,
                                                                      std::chrono::milliseconds timeout);
// Completes at that moment on `clock`; never with nothing in flight.
runtime::Task<void> next_pending_deadline(const PendingMap& pending, std::chrono::milliseconds timeout,
                                          const runtime::Clock& clock);

// One live connection after the welcome. Success when the agent closed it,
// the error when reading or writing failed. What is left in `pending` had
// no answer.
runtime::Task<std::expected<void, transport::IoError>> run_session_with_requests(
    transport::Channel& writer, LineReader& reader, PendingMap& pending, RequestReceiver& requests,
    const EventSender& events, std::chrono::milliseconds refresh, std::chrono::milliseconds request_timeout,
    const runtime::Clock& clock);

// Connects, reconnects and reports until `cancel` is cancelled between
// connections; the event queue closes when it ends.
runtime::Task<void> run_client(EventSender events, RequestReceiver requests, runtime::CancelToken cancel);
runtime::Task<void> run_client_with(EventSender events, RequestReceiver requests, runtime::CancelToken cancel,
                                    transport::Opener opener, Timing timing);

// What a program holds: the client task and its event forwarder on a
// runtime, the request queue, and the events taken without blocking.
class Link {
public:
    // `wake` runs on a worker after each event is queued for `poll`.
    static Link start(runtime::Runtime& rt, std::function<void()> wake);
    static Link start_with(runtime::Runtime& rt, std::function<void()> wake, transport::Opener opener, Timing timing);

    // False once the client task has ended.
    bool send(ClientRequest request) const;
    // Another sender, for threads that send requests of their own.
    RequestSender requests() const;
    std::optional<ClientEvent> poll();
    // The client task has ended and every event was taken.
    bool ended() const;
    // Stops the client before its next attempt or during its back-off.
    void cancel() const;

    struct Inbox;

private:
    Link(RequestSender requests, runtime::CancelToken cancel, std::shared_ptr<Inbox> inbox);

    RequestSender requests_;
    runtime::CancelToken cancel_;
    std::shared_ptr<Inbox> inbox_;
};

}  // namespace client

}  // namespace vantorel_ipc
