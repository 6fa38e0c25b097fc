// The process-wide log sink: the file chosen at start-up and one lock for it.

#include "logging.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vantorel_ipc::logging {

namespace {

namespace fs = std::filesystem;

constexpr off_t rotate_at = 2 * 1024 * 1024;

std::atomic<bool> installed{false};
std::mutex sink_lock;
int sink_fd = -1;  // -1: events are formatted and dropped

void write_stderr(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool absolute(const char* path) { return path != nullptr && path[0] == '/'; }

// The open log file, or -1 when there is none to be had.
int open_log(std::string_view program) {
    const auto base = state_directory(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    if (!base) return -1;
    const fs::path dir = fs::path(*base) / program;
    std::error_code ec;
    fs::create_directories(dir, ec);  // mode 0777 before umask
    if (ec) return -1;
    const std::string name(program);
    const fs::path file = dir / (name + ".log");
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && st.st_size >= rotate_at) {
        // On failure the big file is simply appended to.
        (void)::rename(file.c_str(), (dir / (name + ".log.old")).c_str());
    }
    return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

// The whole line, so lines from several threads never mix; called under the lock.
void write_line(int fd, std::string_view line) {
    while (!line.empty()) {
        const ssize_t n = ::write(fd, line.data(), line.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            write_stderr("log: a line could not be written and is lost: " +
                         std::error_code(err, std::system_category()).message() + "\n");
            return;
        }
        line.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::optional<std::string> state_directory(const char* xdg_state_home, const char* home) {
    if (absolute(xdg_state_home)) return std::string(xdg_state_home);
    if (absolute(home)) return (fs::path(home) / ".local" / "state").string();
    return std::nullopt;
}

void init(std::string_view program) {
    if (installed.exchange(true)) {
        write_stderr("Unable to install global subscriber\n");
        std::abort();
    }
    const int fd = open_log(program);
    const std::lock_guard guard(sink_lock);
    sink_fd = fd;
}

void event(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
    if (!enabled(level)) return;
    const std::string line = format_line(std::chrono::system_clock::now(), level, target, message, fields);
    const std::lock_guard guard(sink_lock);
    if (sink_fd < 0) return;
    write_line(sink_fd, line);
}

}  // namespace vantorel_ipc::logging
