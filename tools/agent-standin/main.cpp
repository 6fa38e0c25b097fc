// agent-standin: speaks the agent's side of the socket protocol, for demos and tests.
#include "tools/agent-standin/scenario.hpp"
#include "tools/agent-standin/server.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Printed as is for --help and -h; the options it lists are exactly those the loop in main
// accepts, so adding an option means changing both places.
constexpr const char* usage = R"(usage: agent-standin [options]

Stands in for the UPS agent service: listens on a Unix socket, greets every
client, answers its requests and pushes news from a scenario.

  --socket PATH     listen at PATH (default /run/vantorel/agent.sock); the
                    directory is created when missing
  --scenario FILE   the world to serve, a JSON scenario (default: the built-in
                    two-UPS normal day); see tools/agent-standin/README.md
  --log FILE        append every line received and sent, time-stamped, to
                    FILE ("-" for standard error)
  --privileged      tell clients their session is privileged
  --unprivileged    tell clients their session is not privileged
                    (default: the scenario's "privileged", true if unset)
  --check           read the scenario, report any fault and exit
  --help            show this text

Stops cleanly on SIGTERM or SIGINT and removes its socket. Each SIGUSR1
runs the timeline steps cued to it ("on_signal").
)";

// Prints the message and a hint to standard error and returns 2, which main returns unchanged as
// the exit status, so a bad command line or a bad scenario can be told apart from a server that
// failed to start (run_server gives 1 then).
int fail(const std::string& text) {
    std::fprintf(stderr, "agent-standin: %s\n%s", text.c_str(), "try agent-standin --help\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    standin::ServerOptions options;
    std::optional<std::string> scenario_path;
    std::optional<bool> privileged;
    bool check = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Consumes the following argument as this option's value by advancing i, so the loop does
        // not read it again as an option; at the end of argv it yields nullopt, e.g. "--log" given
        // last ends with "--log needs a value".
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == "--socket" || arg == "--scenario" || arg == "--log") {
            auto v = value();
            if (!v) return fail(std::string(arg) + " needs a value");
            if (arg == "--socket") options.socket_path = *v;
            else if (arg == "--scenario") scenario_path = *v;
            else options.log_path = *v;
        } else if (arg == "--privileged" || arg == "--unprivileged") {
            // Each of the two flags overwrites the same optional, so whichever comes last on the
            // command line wins.
            privileged = arg == "--privileged";
        } else if (arg == "--check") {
            check = true;
        } else {
            return fail("unknown option " + std::string(arg));
        }
    }

    // A scenario file is read on top of the built-in world, so keys it leaves out keep their
    // built-in values; without --scenario the built-in world is served as it is.
    auto scenario = scenario_path ? standin::load_scenario(*scenario_path) : standin::builtin_scenario();
    if (!scenario) return fail(scenario.error());
    if (check) {
        // The step count adds the timed steps and the steps cued to SIGUSR1.
        std::printf("%s: %zu devices, %zu timeline steps\n", scenario_path ? scenario_path->c_str() : "built-in",
                    scenario->devices.size(), scenario->timeline.size() + scenario->on_signal.size());
        return 0;
    }
    // Only an explicit flag overrides the scenario's own "privileged" value.
    options.privileged = privileged.value_or(scenario->privileged);
    return standin::run_server(options, std::move(*scenario));
}
