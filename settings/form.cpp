#include "settings/form.hpp"

#include <algorithm>

namespace vantorel_settings::form {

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
            if (!p.forgotten) probe_failure = ProbeNote{p.index, console.probe_failure->text};
        }
    }
    return load;
}

namespace {

// Where the target at the tested address stands in a draft: its old place
// when it is still there, else the first such target.
std::optional<std::size_t> tested_target(const vantorel_ipc::form::Draft& draft, const Probing& p) {
    const auto tested = [&p](const vantorel_ipc::form::DraftTarget& t) {
        return vantorel_ipc::form::at_address(t, p.host, p.port);
    };
    if (p.index < draft.targets.size() && tested(draft.targets[p.index])) return p.index;
    const auto it = std::find_if(draft.targets.begin(), draft.targets.end(), tested);
    if (it == draft.targets.end()) return std::nullopt;
    return static_cast<std::size_t>(it - draft.targets.begin());
}

// Where a target's index stands once target `removed` is gone; none for
// the removed one itself.
std::optional<std::size_t> after_removal(std::size_t index, std::size_t removed) {
    if (index == removed) return std::nullopt;
    return index > removed ? index - 1 : index;
}

}  // namespace

bool Form::adopt(const config::ConfigView& view) {
    if (based_on && *based_on == view.based_on) {
        return false;
    }
    draft = vantorel_ipc::form::draft_from(view);
    based_on = view.based_on;
    probe_failure.reset();
    // The view may list the targets in another order (saved elsewhere): the
    // answer is shown under the target tested, or under none.
    if (probing && !probing->forgotten) {
        if (const auto index = tested_target(*draft, *probing)) {
            probing->index = *index;
        } else {
            probing->forgotten = true;
        }
    }
    return true;
}

void Form::remove_target(std::size_t index) {
    if (!draft || index >= draft->targets.size()) {
        return;
    }
    draft->targets.erase(draft->targets.begin() + static_cast<std::ptrdiff_t>(index));
    // The probe is still under way: Test stays off until its answer comes.
    if (probing && !probing->forgotten) {
        if (const auto moved = after_removal(probing->index, index)) {
            probing->index = *moved;
        } else {
            probing->forgotten = true;
        }
    }
    if (probe_failure) {
        if (const auto moved = after_removal(probe_failure->index, index)) {
            probe_failure->index = *moved;
        } else {
            probe_failure.reset();
        }
    }
}

}  // namespace vantorel_settings::form
