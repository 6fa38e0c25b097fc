#pragma once
// Runs a test body in a forked child that has a log file of its own, and
// gives back what it logged. The log sink can be installed only once per
// process, so tests that read log events do it this way.

#include "ipc/logging.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

struct ChildLog {
    int exit_code = -1;  // -1 when the child did not exit normally
    std::vector<std::string> lines;

    // The lines that contain `needle`.
    std::vector<std::string> with(const std::string& needle) const {
        std::vector<std::string> out;
        for (const auto& l : lines) {
            if (l.find(needle) != std::string::npos) out.push_back(l);
        }
        return out;
    }
};

// The body's return value is the child's exit code.
inline ChildLog logged_in_child(const std::function<int()>& body) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "vantorel-test-XXXXXX").string();
    const fs::path dir = ::mkdtemp(pattern.data());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
        vantorel_ipc::logging::init("child");
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildLog r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(dir / "child" / "child.log");
    for (std::string l; std::getline(in, l);) r.lines.push_back(l);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return r;
}

}  // namespace test_support
