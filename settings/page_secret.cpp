// A credential row of an SNMP target: the agent never shows a stored
// credential, so the row offers to keep it, remove it or replace it, and
// shows which of the three the draft holds.

#include "chrome/text.hpp"
#include "settings/page.hpp"

#include <FL/Fl_Input.H>

#include <algorithm>
#include <utility>
#include <variant>

namespace vantorel_settings::page {
namespace {

namespace drafts = vantorel_ipc::form;

constexpr std::string_view unchanged_text = "\u2022\u2022\u2022\u2022  unchanged";
constexpr std::string_view none_stored_text = "no credential stored";
constexpr std::string_view removal_text = "will be removed when you save";

// The edit the draft holds for the credential: keep where there is nothing
// to edit (no draft, no such target, a key of a target without SNMPv3).
drafts::CredentialEdit current_edit(const form::Form& form, Credential kind, drafts::TargetId id) {
    const drafts::DraftTarget* found = form.target(id);
    if (found == nullptr) {
        return drafts::KeepCredential{};
    }
    const drafts::DraftTarget& target = *found;
    if (kind == Credential::Community) {
        return target.community;
    }
    if (!target.v3) {
        return drafts::KeepCredential{};
    }
    return kind == Credential::AuthenticationKey ? target.v3->auth_key : target.v3->priv_key;
}

// Stores an edit from a row callback; a Form without a draft stores nothing.
void store(form::Form& form, Secret secret, drafts::CredentialEdit edit) {
    if (form.draft) {
        secret.set(*form.draft, std::move(edit));
    }
}

void text_in_flow(const Build& b, Flow& flow, std::string_view text, Color color) {
    const Rect r = flow.place(tw(b, 14, text) + 18);
    vantorel_chrome::text::line(r, text, {b.font, 14, color});
}

}  // namespace

void Secret::set(vantorel_ipc::form::Draft& draft, vantorel_ipc::form::CredentialEdit edit) const {
    drafts::DraftTarget* t = drafts::find_target(draft, target);
    if (t == nullptr) {
        return;
    }
    if (kind == Credential::Community) {
        t->community = std::move(edit);
    } else if (t->v3 && kind == Credential::AuthenticationKey) {
        t->v3->auth_key = std::move(edit);
    } else if (t->v3 && kind == Credential::EncryptionKey) {
        t->v3->priv_key = std::move(edit);
    }
}

void secret_row(const Build& b, Cursor& c, std::string_view label, bool stored, bool enabled, Credential kind,
                drafts::TargetId target) {
    const drafts::CredentialEdit edit = current_edit(*b.form, kind, target);
    const std::int32_t fh = field_height(b);
    const Secret secret{kind, target};
    const CardName row(b.live, b.live.card, std::string(label));
    // "Replace" opens the field: the keyboard goes to it.
    const FocusName field_name{b.live.card, b.live.row, "field"};

    vantorel_chrome::text::line(Rect{c.x, c.y, 220, fh}, label, {b.font, 12, colours.TEXT_MUTED});
    Flow flow = Flow::at(c.x + 220, c.y, std::max(c.w - 220, 1), fh, 6);

    if (std::holds_alternative<drafts::RemoveCredential>(edit)) {
        text_in_flow(b, flow, removal_text, colours.WARNING);
        undo_button(b, flow, kind, target, enabled);
    } else if (const auto* replace = std::get_if<drafts::ReplaceCredential>(&edit)) {
        const Rect r = flow.place(220);
        Field field = vantorel_chrome::input::field(r, b.font, b.tone, vantorel_chrome::input::SECRET, enabled,
                                                    b.console.status);
        field.set_value(replace->text);
        focusable(b, field.input, "field");
        // Typing changes only the draft: the page keeps its layout.
        field.on_change([form = b.form, secret](const std::string& text) {
            store(*form, secret, drafts::ReplaceCredential{text});
        });
        undo_button(b, flow, kind, target, enabled);
    } else {
        text_in_flow(b, flow, stored ? unchanged_text : none_stored_text, colours.TEXT_MUTED);
        // As high as the row's lines, not the usual button height.
        Button replace_button = flow_button(b, flow, "Replace", enabled);
        replace_button.set_callback([form = b.form, rebuild = b.rebuild, focus = b.live.focus_after, field_name,
                                     secret] {
            store(*form, secret, drafts::ReplaceCredential{});
            *focus = field_name;
            *rebuild = true;
        });
        // Nothing stored, nothing to remove.
        if (stored) {
            Button remove_button = flow_button(b, flow, "Remove credential", enabled);
            remove_button.set_callback([form = b.form, rebuild = b.rebuild, secret] {
                store(*form, secret, drafts::RemoveCredential{});
                *rebuild = true;
            });
        }
    }
    c.y += flow.height();
}

void undo_button(const Build& b, Flow& flow, Credential kind, drafts::TargetId target, bool enabled) {
    Button undo = flow_button(b, flow, "Undo", enabled);
    undo.set_callback([form = b.form, rebuild = b.rebuild, secret = Secret{kind, target}] {
        store(*form, secret, drafts::KeepCredential{});
        *rebuild = true;
    });
}

}  // namespace vantorel_settings::page
