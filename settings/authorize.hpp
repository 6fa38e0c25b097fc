#pragma once
// Polkit's part in privileged requests. The window runs `pkcheck` so that
// the desktop's authentication agent can ask the user, then sends the
// request whatever the answer: the agent checks the peer itself and a
// refusal comes back as a failure like any other.

#include "ipc/client.hpp"
#include "ipc/runtime.hpp"
#include "settings/state.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace vantorel_settings::authorize {

inline constexpr std::string_view configure_action = "it.morvex.vantorel.configure";
inline constexpr std::string_view command_action = "it.morvex.vantorel.command";

// Runs `pkcheck` from the search path for our own process, user interaction
// allowed, standard streams on the null device, and waits for it to end.
// Its answer and a failure to start it are dropped. Blocks: run it on the
// runtime's pool for blocking work.
void ask(std::string_view action_id);

// The action a request needs on a link that is not privileged; none for a
// refresh and a shutdown answer, which never go through polkit.
std::optional<std::string_view> action_for(const vantorel_ipc::ClientRequest& request);

// The authorisation task: on the runtime's pool for blocking work, `ask`,
// then send the request whatever the answer (dropped when the client has
// ended). Nothing waits for it, and the pool gives each task a thread of its
// own, so requests from several such tasks arrive in the order their
// `pkcheck` processes end. Without a thread for it the request goes at once.
void spawn_task(vantorel_ipc::runtime::Runtime& rt, std::string_view action_id,
                vantorel_ipc::ClientRequest request, vantorel_ipc::RequestSender requests);

// Whether the configure action is installed, asked of `pkaction` on the
// first call and fixed for the life of the process. Main thread only; the
// first call blocks until `pkaction` ends.
bool road_exists();

// One `pkaction` query, uncached.
bool query_configure_action();

// Whether `pkaction`'s output names the configure action: exactly, once
// white space is trimmed from both ends.
bool names_configure_action(std::string_view output);

// The controls that need privileges.
enum class Control : std::uint8_t {
    StatusAction,  // device command buttons, "Connect to the cloud"
    Editor,        // the configuration editor's fields
    Save,
    Test,          // the SNMP "Test" button
};

// Whether a control is offered; `road` is `road_exists()`. Save and Test
// need a privileged link: an installed action is not enough.
bool can_act(Control control, const state::Link& link, bool road);

}  // namespace vantorel_settings::authorize
