#include "form.hpp"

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

bool Form::adopt(const config::ConfigView& view) {
    if (based_on && *based_on == view.based_on) {
        return false;
    }
    draft = vantorel_ipc::form::draft_from(view);
    based_on = view.based_on;
    probe_failure.reset();
    return true;
}

namespace {

// Where a target's index stands once target `removed` is gone; none for
// the removed one itself.
std::optional<std::size_t> after_removal(std::size_t index, std::size_t removed) {
    if (index == removed) return std::nullopt;
    return index > removed ? index - 1 : index;
}

}  // namespace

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
