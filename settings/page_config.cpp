// The "Configuration" tab: the cloud card of an enrolled agent, the editor,
// and the diagnostics with the recent events; and the in-place refresh of
// everything on it that changes without a new layout.

#include "settings/page.hpp"
#include "settings/words.hpp"
#include "version.hpp"

#include <FL/Fl_Box.H>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vantorel_settings::page {
namespace {

namespace config = vantorel_ipc::config;
namespace drafts = vantorel_ipc::form;

// Both the number of event frames the diagnostics card builds and the cap in event_texts, so every
// line event_texts returns has a frame to land in.
constexpr std::size_t event_lines = 12;
constexpr std::string_view window_version = vantorel::version;

// Order matters: refresh pairs these rows by index with the ten status values diagnostics_values
// pushes after its first three, so a label added or moved here needs its value moved there too.
constexpr std::string_view diagnostics_labels[] = {
    "Agent identifier", "Enrolment",  "Cloud URL", "Cloud reachable",  "Last successful upload",
    "Items queued",     "Source",     "Reading interval", "Agent version", "Window version",
};

void cloud_card(const Build& b, Cursor& c) {
    const drafts::EnrollmentSection section = drafts::enrollment_section(b.console.status);
    const auto* enrolled = std::get_if<drafts::EnrollmentSection::Enrolled>(&section.value);
    // Without an enrolled status no card is drawn and the cursor is left where it was.
    if (enrolled == nullptr) {
        return;
    }
    Card card = open_card(b, c);
    measured_block(card.inner, "Connected to " + enrolled->host, b.bold, 14, colours.TEXT);
    if (enrolled->agent_id) {
        text_block(b, card.inner, "Agent " + *enrolled->agent_id, 12, colours.TEXT_FAINT);
    }
    close_card(card, card.inner.y, c);
}

void diagnostics_card(const Build& b, Cursor& c) {
    heading(b, c, "Diagnostics");
    Card card = open_card(b, c);
    Cursor& in = card.inner;
    // Frames are pushed in the exact order diagnostics_values builds its strings, because refresh
    // matches them by index: three frames always, then ten label rows and one warning only when a
    // status exists.
    std::vector<Fl_Box*>& values = b.live.diagnostics;

    values.push_back(row_pair(in, "Connection", b.font, b.bold));
    values.push_back(text_block(b, in, "", 12, colours.TEXT_MUTED));
    in.y += 6;
    const CardName card_name(b.live, "diagnostics");
    Button refresh_button = button_at(b, in.x, in.y, "Refresh", b.console.link.connected(), in.w);
    // The callback keeps its own copy of b.outbox and nothing else of the Build.
    refresh_button.set_callback([outbox = b.outbox] { send(*outbox, vantorel_ipc::ClientRequest::Refresh{}); });
    in.y += button_height(b) + 6;
    values.push_back(text_block(b, in, "", 12, colours.WARNING));

    in.y += 6;
    // With no status, no label rows and no event frames exist, so refresh fills just the first
    // three frames and its event loop has nothing to visit.
    if (!b.console.status) {
        text_block(b, in, "No diagnostics received from the agent.", 14, colours.TEXT_MUTED);
    } else {
        for (std::string_view label : diagnostics_labels) {
            values.push_back(row_pair(in, label, b.font, b.bold));
        }
        in.y += 6;
        values.push_back(text_block(b, in, "", 12, colours.WARNING));
        in.y += 18;
        measured_block(in, "Recent events", b.bold, 14, colours.TEXT);
        in.y += 6;
        for (std::size_t i = 0; i < event_lines; ++i) {
            b.live.events.push_back(text_block(b, in, "", 12, colours.TEXT_MUTED));
        }
    }
    close_card(card, in.y, c);
}

// The values of the diagnostics frames, in frame order.
std::vector<std::string> diagnostics_values(const state::Console& console, std::int64_t now) {
    std::vector<std::string> v;
    v.push_back(words::connection_summary(console.link));
    const auto* down = std::get_if<state::Link::Down>(&console.link.value);
    // An empty string while the link is up blanks the frame that showed the last link-down
    // message.
    v.push_back(down ? down->message : std::string());
    v.push_back(console.last_failure.value_or(std::string()));
    if (const auto& s = console.status) {
        v.push_back(s->agent_id.value_or(std::string(words::dash)));
        v.emplace_back(s->enrolled ? "Enrolled" : "Not enrolled");
        v.push_back(s->cloud_url);
        v.emplace_back(s->cloud_reachable ? "Yes" : "No");
        v.push_back(words::since(s->last_ship_ts, now));
        v.push_back(std::to_string(s->buffer_depth));
        v.push_back(s->source);
        v.push_back(std::to_string(s->tick_interval_s) + " s");
        v.push_back(s->agent_version);
        v.emplace_back(window_version);
        // The last value lands in the warning frame built after the label rows, not in a row of
        // its own.
        v.push_back(s->source_unavailable.value_or(std::string()));
    }
    return v;
}

// The newest events first, at most twelve.
std::vector<std::string> event_texts(const state::Console& console, std::int64_t now) {
    std::vector<std::string> lines;
    // Walks from the back, which the newest-first order relies on: with 20 events it takes those
    // at places 19 down to 8 and stops at twelve.
    for (auto it = console.events.rbegin(); it != console.events.rend() && lines.size() < event_lines; ++it) {
        lines.push_back(words::since(it->time, now) + "  \u2014  " + console.device_label(it->device_uid) +
                        "  \u2014  " + std::string(words::event_label(it->kind)));
    }
    if (lines.empty()) {
        // Refresh puts this in the first event frame and blanks the other eleven.
        lines.emplace_back("No event recorded.");
    }
    return lines;
}

// Button::set_enabled redraws always: call it only on a change.
void enable(Button& button, bool enabled) {
    if (button.state->enabled != enabled) {
        button.set_enabled(enabled);
    }
}

std::string restart_text(const state::Console& console, const form::Form& form) {
    // No note without a view or draft, or when the draft keeps the view's source.
    if (!console.view || !form.draft || form.draft->source == console.view->source) {
        return {};
    }
    // Any change to or from USB needs a restart; a change between two sources, neither of them
    // USB, takes effect at once.
    if (console.view->source == config::SourceChoice::Usb || form.draft->source == config::SourceChoice::Usb) {
        return "This change takes effect only when the service is restarted.";
    }
    return "This change takes effect immediately, with no restart.";
}

// The first note that applies to the target.
std::string target_note(const state::Console& console, const form::Form& form, drafts::TargetId id) {
    // A target no longer in the draft, such as one just removed, gets an empty note.
    const std::optional<std::size_t> place = form.place_of(id);
    if (!place) {
        return {};
    }
    // The checks run in priority order: a field error hides a running probe, which hides a
    // failure, which hides an older report.
    if (const auto error = drafts::field_error(*form.draft, *place)) {
        return std::string(words::target_error(*error));
    }
    if (form.probing && form.probing->target == id) {
        return "Testing\u2026";
    }
    if (form.probe_failure && form.probe_failure->target == id) {
        return form.probe_failure->text;
    }
    // The report answers the target whose address and port it echoes.
    const auto& report = console.probe_report;
    if (report && drafts::at_address(form.draft->targets[*place], report->host, report->port)) {
        return report->result.user_message(report->host, report->port);
    }
    return {};
}

void refresh_targets(Live& live, const state::Console& console, const form::Form& form) {
    // The newest answer sequence seen so far, from either a report or a failure; with a report of
    // 4 and a failure of 7 it is 7. Each Test button's callback copies this into form.probing when
    // clicked.
    std::uint64_t probe_sequence = 0;
    if (console.probe_report) {
        probe_sequence = console.probe_report->sequence;
    }
    if (console.probe_failure) {
        probe_sequence = std::max(probe_sequence, console.probe_failure->sequence);
    }
    for (std::size_t i = 0; i < live.targets.size(); ++i) {
        // A missing or null baseline is skipped rather than written.
        if (i < live.probe_baselines.size() && live.probe_baselines[i]) {
            *live.probe_baselines[i] = probe_sequence;
        }
        // A privileged link as the agent reported it: the polkit action alone is not enough.
        // Nor while a save is under way: the editor is off, and the probe
        // would name the view being replaced.
        const drafts::TargetId id = live.targets[i].target;
        const std::optional<std::size_t> place = form.place_of(id);
        const bool testable = place && !drafts::field_error(*form.draft, *place) && !form.probing &&
                              !form.saving && console.link.privileged();
        enable(live.targets[i].test, testable);
        show_fitted(live.targets[i].note, target_note(console, form, id));
    }
}

}  // namespace

// Lays out from top to bottom, with the editor only for an enrolled agent, and returns the y below
// the last card as the page height.
std::int32_t config(const Build& b, std::int32_t x, std::int32_t y, std::int32_t w) {
    Cursor c{x, y, w};
    cloud_card(b, c);
    if (b.console.status && b.console.status->enrolled) {
        editor(b, c);
        c.y += 18;
    }
    diagnostics_card(b, c);
    return c.y;
}

void refresh(Live& live, const state::Console& console, const form::Form& form, Tab tab, std::int64_t now) {
    // Nothing on the status tab is refreshed here.
    if (tab == Tab::StatusTab) {
        return;
    }
    // live.save is only set when the editor built its Save row, which needs both a view and a
    // draft.
    if (live.save) {
        if (live.save_baseline) {
            *live.save_baseline = console.save_outcome ? console.save_outcome->sequence : 0;
        }
        const bool savable = console.view && form.draft && !form.saving &&
                             drafts::save_enabled(*form.draft, *console.view, console.link.connected(),
                                                  console.link.privileged());
        enable(*live.save, savable);
    }
    if (live.save_note) {
        // While saving, "Saving…" replaces any note from the last save.
        show_fitted(live.save_note, form.saving ? std::string("Saving\u2026") : form.note.value_or(std::string()));
    }
    if (live.restart_note) {
        show_fitted(live.restart_note, restart_text(console, form));
    }
    if (live.shutdown_note) {
        // Without a draft there is no error, so the note is blanked.
        const auto error = form.draft ? drafts::shutdown_field_error(*form.draft) : std::nullopt;
        show_fitted(live.shutdown_note, error ? words::shutdown_error(*error) : std::string());
    }
    refresh_targets(live, console, form);

    const std::vector<std::string> values = diagnostics_values(console, now);
    // The min keeps writes within the frames built: if the page was built before a status arrived,
    // only three frames exist although fourteen values come back.
    for (std::size_t i = 0; i < std::min(values.size(), live.diagnostics.size()); ++i) {
        show_fitted(live.diagnostics[i], values[i]);
    }
    const std::vector<std::string> lines = event_texts(console, now);
    for (std::size_t i = 0; i < live.events.size(); ++i) {
        // Frames past the last line are cleared with an empty view, so old events do not linger.
        show_fitted(live.events[i], i < lines.size() ? std::string_view(lines[i]) : std::string_view());
    }
}

}  // namespace vantorel_settings::page
