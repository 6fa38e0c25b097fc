#pragma once
// Starting another program: its arguments as given, no shell, and nothing
// of ours in the child but the standard streams chosen here.
//
//     spawn::Options options{.search_path = true, .in = spawn::Stream::null(), .out = spawn::Stream::to(pipe_in)};
//     auto pid = spawn::start({"pkaction", "--action-id", action}, options);
//     if (!pid) { ... pid.error() is the error number ... }
//     // ... read the pipe, then waitpid(*pid, ...)

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace vantorel_ipc::spawn {

// Where one of the child's standard streams leads.
struct Stream {
    enum class Kind : std::uint8_t { Ours, Null, Descriptor };
    Kind kind = Kind::Ours;
    int fd = -1;  // Descriptor: one of ours, put in the stream's place

    static Stream ours() { return {}; }
    static Stream null() { return {Kind::Null, -1}; }
    static Stream to(int fd) { return {Kind::Descriptor, fd}; }
};

struct Options {
    bool search_path = false;  // argv[0] looked up on PATH; else it is the path
    Stream in{};
    Stream out{};
    Stream err{};
};

// Starts argv[0] with `argv` and our environment, and gives the child's
// process id; the error number when it cannot be started (EINVAL for no
// arguments). Not every library marks its descriptors close-on-exec (FLTK's
// wake-up pipe, for one), and a child holding them would keep our ends alive
// after we exit: everything from 3 up is closed in the child. The caller
// reaps the child.
std::expected<pid_t, int> start(const std::vector<std::string>& argv, const Options& options = {});

}  // namespace vantorel_ipc::spawn
