/*
 * Starts a program with posix_spawn from a list of file actions. The list sets the child's
 * standard input, output and error as the Options ask, and closes every descriptor from 3 up. The
 * program is started from its own path, or looked up on PATH. Failures come back as the error
 * number that the posix call returned.
 */
#include "ipc/spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace vantorel_ipc::spawn {

namespace {

// The file actions that put `stream` in place of the child's `target`.
int lead(posix_spawn_file_actions_t& actions, int target, const Stream& stream) {
    // Ours adds no action, so the child inherits our descriptor at that number.
    switch (stream.kind) {
    case Stream::Kind::Ours:
        return 0;
    case Stream::Kind::Null:
        // Standard input gets /dev/null for reading and the two outputs get it for writing.
        return ::posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                                  target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    case Stream::Kind::Descriptor:
        break;
    }
    // Descriptor falls out of the switch to here.
    return ::posix_spawn_file_actions_adddup2(&actions, stream.fd, target);
}

}  // namespace

std::expected<pid_t, int> start(const std::vector<std::string>& argv, const Options& options) {
    if (argv.empty()) return std::unexpected(EINVAL);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // posix_spawn takes non-const pointers but does not write through them; they point into
    // `argv`, which outlives the call, and the list ends with a null.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    // When init fails there is nothing to destroy yet, so it returns at once.
    if (const int err = ::posix_spawn_file_actions_init(&actions); err != 0) return std::unexpected(err);
    int err = lead(actions, STDIN_FILENO, options.in);
    if (err == 0) err = lead(actions, STDOUT_FILENO, options.out);
    if (err == 0) err = lead(actions, STDERR_FILENO, options.err);
    // Last: the original of a descriptor put in a stream's place goes too.
    if (err == 0) err = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    if (err == 0) {
        // These calls return the error number instead of setting errno, and `pid` is written only
        // when the child starts.
        err = options.search_path ? ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ)
                                  : ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    }
    ::posix_spawn_file_actions_destroy(&actions);
    // The actions are destroyed above on every path, before either return.
    if (err != 0) return std::unexpected(err);
    return pid;
}

}  // namespace vantorel_ipc::spawn
