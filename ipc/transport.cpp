/*
 * Connects the client to the agent over a Unix stream socket and wraps the connected socket as a
 * Channel. open_channel_at builds the address and connects by hand so the system's error number
 * reaches the user. It waits out a connect still in progress, then reads the peer's credentials
 * and refuses any peer that trusted_peer rejects before returning a SocketChannel. Errno values
 * and Asio error codes are all turned into IoError, with known errno values mapped to a Kind and
 * the number kept for error_text.
 */
#include "ipc/transport.hpp"

#include <asio.hpp>

#include <cerrno>
#include <cstddef>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

namespace vantorel_ipc::transport {

namespace {

using Socket = asio::local::stream_protocol::socket;

// Maps an errno to a coarse Kind; EACCES and EPERM both give PermissionDenied, anything unlisted
// gives Other, and os_error keeps the exact number.
IoError::Kind kind_of_errno(int errnum) {
    switch (errnum) {
    case ENOENT:
        return IoError::Kind::NotFound;
    case ECONNREFUSED:
        return IoError::Kind::ConnectionRefused;
    case EACCES:
    case EPERM:
        return IoError::Kind::PermissionDenied;
    case ECONNRESET:
        return IoError::Kind::ConnectionReset;
    case EPIPE:
        return IoError::Kind::BrokenPipe;
    case ETIMEDOUT:
        return IoError::Kind::TimedOut;
    default:
        return IoError::Kind::Other;
    }
}

// Channel over the connected socket: reads never wait and report would-block as none, while writes
// go through Asio's awaitable write.
class SocketChannel final : public Channel {
public:
    explicit SocketChannel(Socket socket) : socket_(std::move(socket)) {}

    // Would-block, try-again and interrupted reads give none, so the caller waits with
    // wait_readable and tries again; Asio's eof becomes a count of 0, the Channel's end-of-stream
    // signal.
    std::expected<std::optional<std::size_t>, IoError> try_read(std::span<char> into) override {
        std::error_code ec;
        auto n = socket_.read_some(asio::buffer(into.data(), into.size()), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::interrupted) {
            return std::nullopt;
        }
        if (ec == asio::error::eof) {
            return std::size_t{0};
        }
        if (ec) {
            return std::unexpected(io_error(ec));
        }
        return n;
    }

    // Completes on readiness and on failure alike, so try_read must follow to tell which.
    runtime::Task<void> wait_readable() override {
        std::error_code ec;  // an error shows in the read that follows
        co_await socket_.async_wait(Socket::wait_read, asio::redirect_error(asio::use_awaitable, ec));
    }

    // A single async_write_some may take fewer bytes than given; the returned count says how many
    // went.
    runtime::Task<std::expected<std::size_t, IoError>> write(std::span<const char> bytes) override {
        std::error_code ec;
        auto n = co_await socket_.async_write_some(asio::buffer(bytes.data(), bytes.size()),
                                                   asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            co_return std::unexpected(io_error(ec));
        }
        co_return n;
    }

    runtime::Task<std::expected<void, IoError>> flush() override {
        // A socket keeps no buffer of its own.
        co_return std::expected<void, IoError>{};
    }

private:
    Socket socket_;
};

}  // namespace

// Escapes each quote and backslash with a backslash so the quoted message stays unambiguous; a
// message containing a"b prints with a backslash before that quote.
std::string debug_text(const UntrustedOwner& e) {
    std::string out = "UntrustedOwner(\"";
    for (char c : e.message) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += "\")";
    return out;
}

// Keeps the number, derives the Kind from it and leaves the message empty, since error_text builds
// the text from the number.
IoError os_error(int errnum) {
    return IoError{kind_of_errno(errnum), errnum, {}, std::nullopt};
}

// os_error stays 0, so error_text returns this message.
IoError io_error(IoError::Kind kind, std::string message) {
    return IoError{kind, 0, std::move(message), std::nullopt};
}

// Any code in a system or generic category becomes an OS error by its value; Asio's eof gets a
// fixed text, and any other code keeps its category's message.
IoError io_error(const std::error_code& ec) {
    // Asio reports OS errors under a system category of its own.
    if (ec.category() == asio::system_category() || ec.category() == std::system_category() ||
        ec.category() == std::generic_category()) {
        return os_error(ec.value());
    }
    if (ec == asio::error::eof) {
        return io_error(IoError::Kind::Other, "unexpected end of file");
    }
    return io_error(IoError::Kind::Other, ec.message());
}

// PermissionDenied with the fixed text, plus the UntrustedOwner marker so a caller can tell this
// refusal from an OS permission error.
IoError untrusted_owner_error() {
    IoError e = io_error(IoError::Kind::PermissionDenied, std::string(untrusted_owner_text));
    e.untrusted_owner = UntrustedOwner{};
    return e;
}

// An IoError made by os_error(2) gives the generic category's text for 2 followed by " (os error
// 2)".
std::string error_text(const IoError& e) {
    if (e.os_error != 0) {
        return std::generic_category().message(e.os_error) + " (os error " + std::to_string(e.os_error) + ")";
    }
    return e.message;
}

// getpwnam_r fills record and points result at it on success; a nonzero rc or a null result (no
// such account) both give none.
std::optional<std::uint32_t> service_account_uid() {
    const std::string name(service_account);
    // Fixed size on purpose: an entry that does not fit is no account of ours.
    std::vector<char> buffer(4096, '\0');
    passwd record{};
    passwd* result = nullptr;
    int rc = ::getpwnam_r(name.c_str(), &record, buffer.data(), buffer.size(), &result);
    if (rc != 0 || result == nullptr) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(result->pw_uid);
}

// A peer uid of 0 or the caller's own uid returns true before service_uid is called; when the
// service account is unknown, any other peer is refused.
bool trusted_peer(std::uint32_t peer_uid, std::uint32_t own_uid,
                  const std::function<std::optional<std::uint32_t>()>& service_uid) {
    if (peer_uid == 0 || peer_uid == own_uid) {
        return true;
    }
    auto account = service_uid();
    return account && *account == peer_uid;
}

runtime::Task<OpenResult> open_channel() {
    return open_channel_at(std::string(socket_path));
}

// The path must leave room for a terminating zero in sun_path, hence >=. addr is zero-filled, so
// the copy needs no terminator of its own.
runtime::Task<OpenResult> open_channel_at(std::string path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof(addr.sun_path)) {
        co_return std::unexpected(io_error(IoError::Kind::Other, "the socket path is too long"));
    }
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, path.size());
    // Non-blocking from the start, so connect returns at once with EINPROGRESS instead of holding
    // the thread.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        co_return std::unexpected(os_error(errno));
    }
    Socket socket(co_await asio::this_coro::executor);
    std::error_code ec;
    // If assign fails, fd is still owned here and must be closed by hand.
    socket.assign(asio::local::stream_protocol(), fd, ec);
    if (ec) {
        ::close(fd);
        co_return std::unexpected(io_error(ec));
    }
    // Connected by hand: Asio reports a refusal with EAGAIN (the agent's
    // listen queue is full) as ENOBUFS, and the user should see what the
    // system said.
    const auto addr_len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    // addr_len covers the family field, the path and one terminating zero. EINTR is handled like
    // EINPROGRESS: the connect goes on, and the wait below settles it.
    if (::connect(socket.native_handle(), reinterpret_cast<const sockaddr*>(&addr), addr_len) != 0) {
        const int err = errno;
        if (err != EINPROGRESS && err != EINTR) {
            co_return std::unexpected(os_error(err));
        }
        // Still under way: it has ended once the socket is writable.
        co_await socket.async_wait(Socket::wait_write, asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            co_return std::unexpected(io_error(ec));
        }
        // After the writable wait, SO_ERROR holds the connect's outcome; if it cannot be read,
        // getsockopt's own errno is reported instead.
        int so_error = 0;
        socklen_t so_len = sizeof so_error;
        if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &so_error, &so_len) != 0) {
            so_error = errno;
        }
        if (so_error != 0) {
            co_return std::unexpected(os_error(so_error));
        }
    }

    // The peer's credentials as the kernel recorded them; the socket is closed before either
    // refusal so no connection to a rejected peer is left open.
    ucred peer{};
    socklen_t len = sizeof(peer);
    if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0) {
        auto err = os_error(errno);
        socket.close(ec);
        co_return std::unexpected(err);
    }
    if (!trusted_peer(peer.uid, ::getuid(), service_account_uid)) {
        socket.close(ec);
        co_return std::unexpected(untrusted_owner_error());
    }
    // Tells Asio the socket is non-blocking, so read_some in try_read returns would_block instead
    // of waiting.
    socket.non_blocking(true, ec);
    if (ec) {
        co_return std::unexpected(io_error(ec));
    }
    co_return std::make_unique<SocketChannel>(std::move(socket));
}

}  // namespace vantorel_ipc::transport
