#include "settings/form.hpp"

#include <algorithm>

namespace vantorel_settings::form {

namespace drafts = vantorel_ipc::form;

namespace {

// A draft made from a view numbers its targets by their places, so a
// target's place in a draft that goes is the id it takes in a draft of a
// view listing the targets in the same order: the one read back after a
// save lists them as they were sent. None for a target already gone.
std::optional<drafts::TargetId> id_in_next_draft(const drafts::Draft& draft, drafts::TargetId id) {
    const auto place = drafts::place_of(draft, id);
    if (!place) return std::nullopt;
    return drafts::TargetId{static_cast<std::uint32_t>(*place)};
}

// The target of a fresh draft that a probe follows: the one with the id it
// names while that one stands at the address tested, else the first there.
std::optional<drafts::TargetId> tested_target(const drafts::Draft& draft, drafts::TargetId named, const Probing& p) {
    const auto tested = [&p](const drafts::DraftTarget& t) { return drafts::at_address(t, p.host, p.port); };
    if (const drafts::DraftTarget* same = drafts::find_target(draft, named); same && tested(*same)) return named;
    const auto it = std::ranges::find_if(draft.targets, tested);
    if (it == draft.targets.end()) return std::nullopt;
    return it->id;
}

}  // namespace

bool Form::reconcile(const state::Console& console, bool connected, bool on_configuration_tab) {
    bool load = false;
    if (connected && on_configuration_tab && !view_requested) {
        view_requested = true;
        load = true;
    }

    // An outcome not above the baseline belongs to an earlier save.
    if (saving && console.save_outcome && console.save_outcome->sequence > *saving) {
        const state::RequestOutcome& outcome = *console.save_outcome;
        saving.reset();
        note = outcome.message.value_or(std::string(saved_note));
        if (outcome.ok) {
            if (probing && probing->target && draft) probing->target = id_in_next_draft(*draft, *probing->target);
            draft.reset();
            based_on.reset();
        }
        // Read back after every save, whatever its end, the tab and the link.
        load = true;
    }

    if (probing) {
        const Probing p = *probing;
        // The report wins over a failure just as new.
        if (console.probe_report && console.probe_report->sequence > p.baseline) {
            probing.reset();
            probe_failure.reset();
        } else if (console.probe_failure && console.probe_failure->sequence > p.baseline) {
            probing.reset();
            if (p.target) probe_failure = ProbeNote{*p.target, console.probe_failure->text};
        }
    }
    return load;
}

bool Form::adopt(const config::ConfigView& view) {
    if (based_on && *based_on == view.based_on) {
        return false;
    }
    if (probing && probing->target && draft) probing->target = id_in_next_draft(*draft, *probing->target);
    draft = drafts::draft_from(view);
    based_on = view.based_on;
    probe_failure.reset();
    // The view may list the targets in another order (saved elsewhere): the
    // answer is shown under the target tested, or under none.
    if (probing && probing->target) {
        probing->target = tested_target(*draft, *probing->target, *probing);
    }
    return true;
}

drafts::DraftTarget* Form::target(drafts::TargetId id) { return draft ? drafts::find_target(*draft, id) : nullptr; }

const drafts::DraftTarget* Form::target(drafts::TargetId id) const {
    return draft ? drafts::find_target(*draft, id) : nullptr;
}

std::optional<std::size_t> Form::place_of(drafts::TargetId id) const {
    return draft ? drafts::place_of(*draft, id) : std::nullopt;
}

void Form::remove_target(drafts::TargetId id) {
    if (!draft || !drafts::remove_target(*draft, id)) {
        return;
    }
    if (probing && probing->target == id) {
        probing->target.reset();
    }
    if (probe_failure && probe_failure->target == id) {
        probe_failure.reset();
    }
}

}  // namespace vantorel_settings::form
