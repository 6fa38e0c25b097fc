#include "ipc/guard.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace vantorel_ipc::guard {

std::optional<GuardAddress> guard_address(std::string_view name) {
    GuardAddress a;
    a.addr.sun_family = AF_UNIX;
    // Byte 0 of the path stays NUL: the abstract namespace.
    if (name.size() + 1 > sizeof a.addr.sun_path) return std::nullopt;
    std::memcpy(a.addr.sun_path + 1, name.data(), name.size());
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return a;
}

std::expected<int, int> hold_guard(const GuardAddress& address) {
    // Close-on-exec, so a program started later (the configuration window
    // from the resident, polkit's tools from the window) does not hold the
    // name after this process ends.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.addr), address.length) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        const int err = errno;
        ::close(fd);
        return std::unexpected(err);
    }
    return fd;
}

}  // namespace vantorel_ipc::guard
