/*
 * Starts the configuration program as a child process and tracks whether it is still running, and
 * turns a failure to start it into text for users and for debug logs. `ConfigWindow` holds an
 * optional program directory and the child's pid. `open` and `open_in` both go through `start`,
 * which checks that the file exists and spawns it. `is_open` reaps an exited child without
 * blocking and then forgets it. Moving hands the pid over, and destroying a window whose child
 * still runs only logs; the process is left alive.
 */
#include "tray/console.hpp"

#include "ipc/debug_text.hpp"
#include "ipc/logging.hpp"
#include "ipc/spawn.hpp"

#include <sys/wait.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

namespace vantorel_tray::console {

namespace fs = std::filesystem;

namespace {

namespace logging = vantorel_ipc::logging;

constexpr std::string_view target = "vantorel_tray::console";

// The system's message for `err` followed by its number in parentheses.
std::string os_text(int err) {
    return std::generic_category().message(err) + " (os error " + std::to_string(err) + ")";
}

// Builds `Os { code: N, message: "..." }`, with the message quoted by the shared debug helper.
std::string os_debug(int err) {
    std::string out = "Os { code: " + std::to_string(err) + ", message: ";
    vantorel_ipc::debug::append_quoted(out, std::generic_category().message(err));
    out += " }";
    return out;
}

}  // namespace

std::string display_text(const OpenError& e) {
    switch (e.kind) {
    case OpenError::Kind::NoSelf:
        return "cannot locate this executable: " + os_text(e.os_error);
    case OpenError::Kind::Missing:
        return e.path.string() + " is not there";
    case OpenError::Kind::Refused:
        break;
    }
    // `Refused` breaks out of the switch to reach this return, which also answers any kind the
    // cases do not name.
    return "the system refused to start it: " + os_text(e.os_error);
}

std::string debug_text(const OpenError& e) {
    switch (e.kind) {
    case OpenError::Kind::NoSelf:
        return "NoSelf(" + os_debug(e.os_error) + ")";
    case OpenError::Kind::Missing: {
        std::string out = "Missing(";
        vantorel_ipc::debug::append_quoted(out, e.path.string());
        return out + ")";
    }
    case OpenError::Kind::Refused:
        break;
    }
    return "Refused(" + os_debug(e.os_error) + ")";
}

// `std::exchange` leaves `other` without a child, so its destructor logs nothing for a pid that
// now belongs to this object.
ConfigWindow::ConfigWindow(ConfigWindow&& other) noexcept
    : program_dir_(std::move(other.program_dir_)), child_(std::exchange(other.child_, std::nullopt)) {}

ConfigWindow& ConfigWindow::operator=(ConfigWindow&& other) noexcept {
    if (this != &other) {
        // `gone` takes over the current state, so if this object already had a running child, the
        // "leaving running" log entry is written when `gone` is destroyed.
        ConfigWindow gone(std::move(*this));
        program_dir_ = std::move(other.program_dir_);
        child_ = std::exchange(other.child_, std::nullopt);
    }
    return *this;
}

ConfigWindow::~ConfigWindow() {
    if (!child_) return;
    logging::info(target, "leaving the configuration window running",
                  {logging::field("pid", static_cast<std::uint32_t>(*child_))});
}

std::expected<bool, OpenError> ConfigWindow::open() {
    // A child that is still running is not an error: the result is `false`, and `true` means a new
    // child was started.
    if (is_open()) return false;
    if (program_dir_) return start(*program_dir_);
    std::error_code ec;
    // The link names this executable, so the program is looked for beside it; a path without a
    // parent falls back to ".".
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(OpenError{OpenError::Kind::NoSelf, ec.value(), {}});
    return start(self.has_parent_path() ? self.parent_path() : fs::path("."));
}

std::expected<bool, OpenError> ConfigWindow::open_in(const fs::path& dir) {
    if (is_open()) return false;
    return start(dir);
}

std::expected<bool, OpenError> ConfigWindow::start(const fs::path& dir) {
    const fs::path program = dir / program_name;
    std::error_code ec;
    // The error code is not checked, so a path whose status cannot be read also counts as missing,
    // reported with OS error 0.
    if (!fs::is_regular_file(program, ec)) return std::unexpected(OpenError{OpenError::Kind::Missing, 0, program});

    // With only standard input, output and error of ours.
    const auto pid = vantorel_ipc::spawn::start({program.string()});
    if (!pid) return std::unexpected(OpenError{OpenError::Kind::Refused, pid.error(), {}});
    child_ = *pid;
    return true;
}

// With `WNOHANG`, `waitpid` returns 0 while the child runs. It is retried on `EINTR`, and any
// other result (the child exited and was reaped, or an error) clears `child_`.
bool ConfigWindow::is_open() {
    if (!child_) return false;
    int status = 0;
    pid_t got = -1;
    do {
        got = ::waitpid(*child_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == 0) return true;
    child_.reset();
    return false;
}

}  // namespace vantorel_tray::console
