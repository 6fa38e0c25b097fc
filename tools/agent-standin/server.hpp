#pragma once
// The socket side of the stand-in: sessions, lines, pushes, signals.

#include "tools/agent-standin/scenario.hpp"

#include <string>

namespace standin {

struct ServerOptions {
    std::string socket_path = "/run/vantorel/agent.sock";
    std::string log_path;  // empty: no transcript; "-": standard error
    bool privileged = true;
};

// Serves until SIGTERM or SIGINT; returns the exit status.
int run_server(const ServerOptions& options, Scenario scenario);

}  // namespace standin
