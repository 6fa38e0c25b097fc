#pragma once
// The single-instance rule of both programs: a listening Unix socket in the
// abstract namespace, named after the program and held until the process
// ends. The name does not depend on the user, so the rule holds for every
// user of one machine (of one network namespace).
//
//     if (auto address = guard::guard_address("vantorel-settings")) {
//         if (!guard::hold_guard(*address)) { ... another one runs: hand over and end ... }
//     }   // the descriptor stays open until the process ends

#include <sys/socket.h>
#include <sys/un.h>

#include <expected>
#include <optional>
#include <string_view>

namespace vantorel_ipc::guard {

// An abstract-namespace address: a NUL byte and the name, no terminator.
struct GuardAddress {
    sockaddr_un addr{};
    socklen_t length = 0;
};

// None when the name does not fit.
std::optional<GuardAddress> guard_address(std::string_view name);

// Listens on the abstract name, close-on-exec, with the system's maximum
// backlog, and gives the descriptor; the error number when the name is
// taken (or no socket can be had). The caller keeps the descriptor open
// until it exits and never accepts on it.
std::expected<int, int> hold_guard(const GuardAddress& address);

}  // namespace vantorel_ipc::guard
