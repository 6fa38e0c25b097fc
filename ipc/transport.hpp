#pragma once
// The socket to the agent service, and the check of who serves it.

#include "ipc/runtime.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace vantorel_ipc::transport {

inline constexpr std::string_view socket_path = "/run/vantorel/agent.sock";
inline constexpr std::string_view service_account = "vantorel";
inline constexpr std::string_view untrusted_owner_text =
    "the socket is not owned by the agent service account; refusing to talk to it";

// The peer failed the ownership check.
struct UntrustedOwner {
    std::string message{untrusted_owner_text};
    bool operator==(const UntrustedOwner&) const = default;
};
std::string debug_text(const UntrustedOwner& e);  // UntrustedOwner("...")

// An input/output error: an operating-system error number, or a kind with a
// message of its own.
struct IoError {
    enum class Kind : std::uint8_t {
        NotFound,
        ConnectionRefused,
        PermissionDenied,
        ConnectionReset,
        BrokenPipe,
        InvalidData,
        WriteZero,
        TimedOut,
        Other,
    };
    Kind kind = Kind::Other;
    int os_error = 0;     // the error number; 0 when this is not an OS error
    std::string message;  // the text when this is not an OS error
    std::optional<UntrustedOwner> untrusted_owner;

    bool operator==(const IoError&) const = default;
};

IoError os_error(int errnum);
IoError io_error(IoError::Kind kind, std::string message);
IoError io_error(const std::error_code& ec);
// Permission denied, carrying UntrustedOwner.
IoError untrusted_owner_error();

// "<system text> (os error N)" for an OS error, else the message.
std::string error_text(const IoError& e);

// The connected socket as the client uses it.
class Channel {
public:
    virtual ~Channel() = default;

    // Bytes read without waiting: a count (0 at end of stream), or none when
    // nothing can be read yet.
    virtual std::expected<std::optional<std::size_t>, IoError> try_read(std::span<char> into) = 0;
    // Completes when a read would not wait: data, end of stream or an error.
    virtual runtime::Task<void> wait_readable() = 0;
    // Writes some of `bytes`, waiting until the peer takes at least one.
    virtual runtime::Task<std::expected<std::size_t, IoError>> write(std::span<const char> bytes) = 0;
    virtual runtime::Task<std::expected<void, IoError>> flush() = 0;
};

using OpenResult = std::expected<std::unique_ptr<Channel>, IoError>;
using Opener = std::function<runtime::Task<OpenResult>()>;

// Connects to the agent socket and checks its owner.
runtime::Task<OpenResult> open_channel();
// The same on another path; for tests.
runtime::Task<OpenResult> open_channel_at(std::string path);

// The uid of the service account, looked up afresh; none when unknown.
std::optional<std::uint32_t> service_account_uid();

// Root, our own real uid, or the service account. `service_uid` is only
// asked when the first two fail.
bool trusted_peer(std::uint32_t peer_uid, std::uint32_t own_uid,
                  const std::function<std::optional<std::uint32_t>()>& service_uid);

}  // namespace vantorel_ipc::transport
