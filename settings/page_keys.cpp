#include "settings/page.hpp"

#include "ipc/debug_text.hpp"
#include "ipc/form.hpp"
#include "settings/words.hpp"

#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vantorel_settings::page {
namespace {

namespace ipc_form = vantorel_ipc::form;
using vantorel_ipc::json::debug_name;

void append_link(std::string& key, const state::Link& link) {
    std::visit(
        [&key](const auto& l) {
            using L = std::decay_t<decltype(l)>;
            if constexpr (std::is_same_v<L, state::Link::Connecting>) {
                key += "|connecting";
            } else if constexpr (std::is_same_v<L, state::Link::Connected>) {
                key += l.privileged ? "|up+priv" : "|up";
            } else {
                key += "|down";
                key += std::to_string(std::to_underlying(l.reason));
            }
        },
        link.value);
}

// A text from the agent, as its length, a colon and the text: no text can
// run into the part after it, so two states never give the same key. The
// debug forms are quoted with escapes, and the window's own words and
// numbers never hold the separators.
void append_text(std::string& key, std::string_view text) {
    key += std::to_string(text.size());
    key += ':';
    key += text;
}

// Everything a device card shows, in the texts it shows them in. The key
// memo compares these same fields (page_key_memo.cpp).
void append_device(std::string& key, const vantorel_ipc::payload::DeviceView& d) {
    key += '|';
    append_text(key, d.device_uid);
    append_text(key, vantorel_ipc::payload::display_name(d));
    if (!d.state) {
        key += "~none";
    } else {
        const vantorel_ipc::payload::DeviceState& s = *d.state;
        for (const std::string& part :
             {std::to_string(s.status_flags), words::percent(s.battery_charge), words::runtime_human(s.battery_runtime_s),
              words::percent(s.load_pct), words::volts(s.input_voltage), words::volts(s.output_voltage),
              words::celsius(s.temperature)}) {
            key += '~';
            key += part;
        }
    }
    key += '~';
    vantorel_ipc::debug::append(key, words::buttons_for(d.capabilities));
}

void append_edit(std::string& key, const ipc_form::CredentialEdit& edit) {
    if (std::holds_alternative<ipc_form::KeepCredential>(edit)) {
        key += "|u";
    } else if (std::holds_alternative<ipc_form::RemoveCredential>(edit)) {
        key += "|c";
    } else {
        key += "|t";
    }
}

}  // namespace

std::string status_key(const state::Console& console, std::int64_t now) {
    std::string key = "status";
    append_link(key, console.link);
    key += '|';
    key += state::debug_text(state::protection_of(console.status));
    key += '|';
    key += ipc_form::debug_text(ipc_form::enrollment_section(console.status));
    if (console.status && console.status->source_unavailable) {
        key += "|unavailable";
        append_text(key, *console.status->source_unavailable);
    }
    for (const vantorel_ipc::payload::DeviceView& d : console.devices) append_device(key, d);
    if (const auto& out = console.command_outcome; out && outcome_shown(*out, now)) {
        key += "|out";
        append_text(key, out->device_uid);
        key += std::to_string(out->command.value);
        key += out->ok ? "true" : "false";
        // A newer outcome of the same command, with its own text, shows for
        // its own five seconds.
        key += '@';
        key += std::to_string(out->at);
        if (out->message) {
            key += '~';
            append_text(key, *out->message);
        }
    }
    return key;
}

bool outcome_shown(const state::CommandOutcome& outcome, std::int64_t now) {
    return static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(outcome.at) < 5;
}

std::string config_key(const state::Console& console, const form::Form& form) {
    std::string key = "config";
    key += console.link.connected() ? "|up" : "|down";
    if (console.link.privileged()) key += "+priv";
    key += '|';
    key += ipc_form::debug_text(ipc_form::enrollment_section(console.status));
    key += console.status && console.status->enrolled ? "|editor" : "|no-editor";
    if (console.view) {
        key += '|';
        append_text(key, console.view->based_on);
        key += '|';
        key += ipc_form::debug_text(ipc_form::unofferable_source(*console.view));
    } else {
        key += '|';
        key += state::debug_text(console.no_view);
    }
    if (form.draft) {
        const ipc_form::Draft& draft = *form.draft;
        // The editor is built disabled while a save is under way.
        if (form.saving) key += "|saving";
        key += "|n";
        key += std::to_string(draft.targets.size());
        for (const ipc_form::DraftTarget& t : draft.targets) {
            key += '|';
            key += debug_name(t.version);
            append_edit(key, t.community);
            if (t.version == vantorel_ipc::config::SnmpVersionChoice::V3 && t.v3) {
                key += '|';
                key += debug_name(t.v3->security_level);
                append_edit(key, t.v3->auth_key);
                append_edit(key, t.v3->priv_key);
            }
        }
        if (console.view) {
            // By name too: a renamed UPS is offered under its new name.
            for (const ipc_form::DeviceOption& o : ipc_form::shutdown_device_options(*console.view, console.devices)) {
                key += '|';
                append_text(key, o.device_uid);
                append_text(key, o.label);
                key += o.present ? '+' : '-';
            }
        }
    }
    return key;
}

}  // namespace vantorel_settings::page
