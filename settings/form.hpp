#pragma once
// The configuration editor's state: the draft being edited, the token of
// the view it came from, the save or probe under way and how the last ones
// ended. Brought in line with the console once per loop turn.

#include "ipc/form.hpp"
#include "settings/state.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vantorel_settings::form {

namespace config = vantorel_ipc::config;

// An outcome is ours when its sequence number is above the baseline: the
// console's counter as the page last saw it when the button was pressed.
struct Probing {
    // The draft target under test; none once it is gone (removed, or not in
    // a new draft): its answer then shows nowhere. While a save has dropped
    // the draft, the id the target takes in the next one.
    std::optional<vantorel_ipc::form::TargetId> target;
    std::uint64_t baseline = 0;
    // The address tested, as sent: a new draft finds the target by it.
    std::string host = {};
    std::uint16_t port = 0;

    bool operator==(const Probing&) const = default;
};

struct ProbeNote {
    vantorel_ipc::form::TargetId target{};
    std::string text;

    bool operator==(const ProbeNote&) const = default;
};

struct Form {
    std::optional<std::uint64_t> saving;  // the save baseline while a save is under way
    std::optional<Probing> probing;
    std::optional<vantorel_ipc::form::Draft> draft;
    std::optional<std::string> based_on;  // present exactly when the draft is
    std::optional<std::string> note;      // how the last save ended
    std::optional<ProbeNote> probe_failure;
    bool view_requested = false;  // on this connection

    bool operator==(const Form&) const = default;

    // Ends a save or probe whose outcome arrived. True when the view must be
    // asked for now: once per connection when the configuration tab shows,
    // and after every save.
    bool reconcile(const state::Console& console, bool connected, bool on_configuration_tab);

    // Makes a fresh draft from a view with another token, dropping older
    // edits. True when it did. A probe under way follows its target into
    // the new draft (the first at the address tested, the same place when
    // it is there), else it is forgotten.
    bool adopt(const config::ConfigView& view);

    // The draft's target of that id, and its place in the draft; none
    // without a draft or once the target is gone.
    vantorel_ipc::form::DraftTarget* target(vantorel_ipc::form::TargetId id);
    const vantorel_ipc::form::DraftTarget* target(vantorel_ipc::form::TargetId id) const;
    std::optional<std::size_t> place_of(vantorel_ipc::form::TargetId id) const;

    // Removes the draft target, when it is still there. A probe of it goes
    // on, Test staying off until the answer, which then shows nowhere; its
    // note goes with it.
    void remove_target(vantorel_ipc::form::TargetId id);
};

inline constexpr std::string_view saved_note = "Configuration saved.";

}  // namespace vantorel_settings::form
