#pragma once
// Applying a configuration patch to the stand-in's configuration view.

#include "tools/agent-standin/scenario.hpp"

#include <expected>
#include <string>
#include <vector>

namespace standin {

// Why a patch was not applied: a malformed one is refused ("denied"), a
// well-formed one that makes no sense fails with a message ("error").
struct Refusal {
    bool malformed = false;
    std::string message;
};

struct Patched {
    Json view;                          // based_on still the old token
    std::vector<std::string> warnings;  // for an "ok_with_warning" answer
};

// The view after `patch`. Credentials are not kept, only whether one is set,
// so "keep" takes the flag of the view target that "from" names.
std::expected<Patched, Refusal> apply_config_patch(const Json& view, const Json& patch, const Json& devices);

// The view entry that one target patch stands for, checked like a saved one.
std::expected<Json, Refusal> target_from_patch(const Json& view, const Json& target);

}  // namespace standin
