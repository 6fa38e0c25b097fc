/*
 * Runs polkit's command-line tools as child processes. `ask` starts `pkcheck` with nothing
 * captured and waits for it, and `spawn_task` runs that wait on the runtime's pool before handing
 * the request on, whatever the outcome. `query_configure_action` reads `pkaction`'s output through
 * a pipe, `road_exists` keeps its first answer, and `can_act` combines such an answer with the
 * link's state.
 */
#include "settings/authorize.hpp"

#include "ipc/branding.hpp"
#include "ipc/spawn.hpp"
#include "ipc/utf8.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <expected>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace vantorel_settings::authorize {
namespace {

namespace spawn = vantorel_ipc::spawn;

// Starts `args[0]` through the search path, standard input and error on
// the null device, standard output there too or on `out_fd`.
std::expected<pid_t, int> start(const std::vector<std::string>& args, int out_fd) {
    const spawn::Options options{
        .search_path = true,
        .in = spawn::Stream::null(),
        .out = out_fd < 0 ? spawn::Stream::null() : spawn::Stream::to(out_fd),
        .err = spawn::Stream::null(),
    };
    return spawn::start(args, options);
}

void reap(pid_t pid) {
    int status = 0;
    // Retries only when a signal interrupted the wait; any other failure ends the loop and the
    // status is dropped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

void ask(std::string_view action_id) {
    const auto pid = start({"pkcheck", "--action-id", std::string(action_id), "--process", std::to_string(getpid()),
                            "--allow-user-interaction"},
                           -1);
    if (pid) {
        reap(*pid);
    }
}

std::optional<std::string_view> action_for(const vantorel_ipc::ClientRequest& request) {
    using R = vantorel_ipc::ClientRequest;
    return std::visit(
        [](const auto& r) -> std::optional<std::string_view> {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, R::Refresh> || std::is_same_v<T, R::AnswerShutdown>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, R::SendCommand>) {
                return command_action;
            } else {
                return configure_action;
            }
        },
        request.value);
}

void spawn_task(vantorel_ipc::runtime::Runtime& rt, std::string_view action_id, vantorel_ipc::ClientRequest request,
                vantorel_ipc::RequestSender requests) {
    struct Task {
        std::string action;
        vantorel_ipc::ClientRequest request;
        vantorel_ipc::RequestSender requests;

        // The agent decides; a closed queue means the client has ended.
        void deliver() { static_cast<void>(requests.send(std::move(request))); }
    };
    // Shared so that both the pool's closure and the fallback below reach the one request.
    auto task = std::make_shared<Task>(Task{std::string(action_id), std::move(request), std::move(requests)});
    if (!rt.spawn_blocking([task] {
            ask(task->action);
            task->deliver();
        })) {
        // No thread to wait on: like a pkcheck that cannot start.
        task->deliver();
    }
}

bool names_configure_action(std::string_view output) {
    return vantorel_ipc::branding::trim_white_space(output) == configure_action;
}

bool query_configure_action() {
    std::array<int, 2> pipe_fds{};
    // Without a pipe no query is made and the action counts as absent.
    if (pipe2(pipe_fds.data(), O_CLOEXEC) != 0) {
        return false;
    }
    const auto pid = start({"pkaction", "--action-id", std::string(configure_action)}, pipe_fds[1]);
    // The parent's copy of the write end is closed at once, so `read` sees end of file when
    // `pkaction` exits; left open, the loop would block for ever.
    close(pipe_fds[1]);
    std::string output;
    if (pid) {
        std::array<char, 4096> chunk{};
        for (;;) {
            const ssize_t n = read(pipe_fds[0], chunk.data(), chunk.size());
            if (n > 0) {
                output.append(chunk.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
    }
    close(pipe_fds[0]);
    if (!pid) {
        return false;
    }
    reap(*pid);
    // The exit status is ignored: only output that names the action counts.
    return names_configure_action(output);
}

bool road_exists() {
    // Computed on the first call only: installing the policy later needs a
    // new window.
    static const bool KNOWN = query_configure_action();
    return KNOWN;
}

bool can_act(Control control, const state::Link& link, bool road) {
    switch (control) {
    case Control::StatusAction:
    // Command buttons and the editor need a live link plus either privileges or an installed
    // action that `pkcheck` can ask about.
    case Control::Editor: return link.connected() && (link.privileged() || road);
    case Control::Save:
    case Control::Test: return link.privileged();
    }
    // Reached only for a value outside the enum's four.
    return false;
}

}  // namespace vantorel_settings::authorize
