// The process-wide log sink: the file chosen at start-up, moved aside when
// full, and one lock for it.

#include "ipc/logging.hpp"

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

// The log being written and its names; guarded by sink_lock.
struct Sink {
    int fd = -1;  // -1: events are formatted and dropped
    std::string path;
    std::string old_path;  // where a full log is moved, replacing the one there
};

std::atomic<bool> installed{false};
std::mutex sink_lock;
// Never destroyed: a thread still running while the process exits may log.
Sink& sink = *new Sink;

void write_stderr(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool absolute(const char* path) { return path != nullptr && path[0] == '/'; }

int open_file(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
}

// The log for `program`, moved aside first when full; fd -1 when there is
// none to be had.
Sink open_log(std::string_view program) {
    const auto base = state_directory(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
    if (!base) return {};
    const fs::path dir = fs::path(*base) / program;
    std::error_code ec;
    fs::create_directories(dir, ec);  // mode 0777 before umask
    if (ec) return {};
    const std::string name(program);
    Sink s{-1, (dir / (name + ".log")).string(), (dir / (name + ".log.old")).string()};
    struct stat st {};
    if (::stat(s.path.c_str(), &st) == 0 && st.st_size >= rotate_at) {
        // On failure the big file is simply appended to.
        (void)::rename(s.path.c_str(), s.old_path.c_str());
    }
    s.fd = open_file(s.path);
    return s;
}

// Before each line: a log that has reached the limit while running is moved
// aside as at start-up and a fresh one opened, so one noisy agent cannot fill
// the disk. A failed rename leaves it to grow, as at start-up; the next line
// tries again. Called under the lock, so no line goes to a half-moved log.
void rotate_if_full(Sink& s) {
    struct stat ours {};
    if (::fstat(s.fd, &ours) != 0 || ours.st_size < rotate_at) return;
    // Another instance starting up may have moved our file aside already:
    // then the file under the name is not ours to move, only to follow.
    struct stat named {};
    const bool still_named =
        ::stat(s.path.c_str(), &named) == 0 && named.st_dev == ours.st_dev && named.st_ino == ours.st_ino;
    if (still_named && ::rename(s.path.c_str(), s.old_path.c_str()) != 0) return;
    const int fresh = open_file(s.path);
    if (fresh < 0) return;  // the moved file takes the lines meanwhile
    ::close(s.fd);
    s.fd = fresh;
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
    Sink opened = open_log(program);
    const std::lock_guard guard(sink_lock);
    sink = std::move(opened);
}

void event(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
    if (!enabled(level)) return;
    const std::string line = format_line(std::chrono::system_clock::now(), level, target, message, fields);
    const std::lock_guard guard(sink_lock);
    if (sink.fd < 0) return;
    rotate_if_full(sink);
    write_line(sink.fd, line);
}

}  // namespace vantorel_ipc::logging
