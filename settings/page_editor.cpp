// The configuration editor: source, SNMP targets with their credentials,
// automatic shutdown and "Save". It shows and edits the Form's draft; typed
// text changes only the draft, every choice that adds, removes or changes
// rows asks for a rebuild.

#include "chrome/pick.hpp"
#include "chrome/text.hpp"
#include "settings/authorize.hpp"
#include "settings/page.hpp"
#include "settings/words.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantorel_settings::page {
namespace {

namespace config = vantorel_ipc::config;
namespace drafts = vantorel_ipc::form;
using config::SecurityLevel;
using config::SnmpVersionChoice;
using config::SourceChoice;

using ViewCopy = std::shared_ptr<const config::ConfigView>;

constexpr std::string_view link_down_text = "The service is not answering \u2014 the configuration cannot be changed.";
constexpr std::string_view restart_sample = "This change takes effect only when the service is restarted.";

// Runs `write` on the draft when there is one; the Form is borrowed only
// for the write.
void edit_draft(form::Form& form, const std::function<void(drafts::Draft&)>& write) {
    if (form.draft) {
        write(*form.draft);
    }
}

// The same for the target, ignored once it is gone.
void edit_target(form::Form& form, drafts::TargetId id, const std::function<void(drafts::DraftTarget&)>& write) {
    if (drafts::DraftTarget* target = form.target(id)) {
        write(*target);
    }
}

// Once a click has asked for a rebuild, the page shown is no longer the
// draft's: a second "Add target" of the same turn would add a blank target
// the user never saw, and "Remove" would take away a target whose new card
// (a radio of it just chosen, say) the user has not seen. Until the
// rebuild both do nothing; every other choice names its target by id.
bool waiting_for_rebuild(const Cell<bool>& rebuild) { return *rebuild; }

// The view target a draft target was made from: its credentials are the
// ones a kept credential keeps. None for a target added here.
const config::SnmpTargetView* origin(const config::ConfigView& view, const drafts::DraftTarget& target) {
    if (!target.from || *target.from >= view.snmp_targets.size()) {
        return nullptr;
    }
    return &view.snmp_targets[*target.from];
}

struct Stored {
    bool community = false;
    bool auth_key = false;
    bool priv_key = false;
};

Stored stored_credentials(const config::ConfigView& view, const drafts::DraftTarget& target) {
    Stored s;
    if (const config::SnmpTargetView* o = origin(view, target)) {
        s.community = o->community_set;
        if (o->v3) {
            s.auth_key = o->v3->auth_key_set;
            s.priv_key = o->v3->priv_key_set;
        }
    }
    return s;
}

// A new SNMPv3 block: the strongest level with common algorithms, nothing
// typed yet.
drafts::DraftV3 default_v3() {
    drafts::DraftV3 v3;
    v3.security_level = SecurityLevel::AuthPriv;
    v3.auth_proto = config::AuthProto::Sha;
    v3.priv_proto = config::PrivProto::Aes;
    return v3;
}

// Radio callbacks of one row, each with the choice it stands for; each
// choice asks for a rebuild.
template <typename Choose>
void on_radios(std::vector<Toggle>& radios, const Cell<bool>& rebuild, Choose choose) {
    for (std::size_t k = 0; k < radios.size(); ++k) {
        radios[k].on_toggle([rebuild, choose, k](bool) {
            choose(k);
            *rebuild = true;
        });
    }
}

// A radio of a row and the value it stands for, in the row's order.
template <typename Value>
struct Offered {
    std::string_view label;
    Value value;
};

constexpr std::array<Offered<SecurityLevel>, 3> security_levels{{
    {"None", SecurityLevel::NoAuthNoPriv},
    {"Authentication", SecurityLevel::AuthNoPriv},
    {"Authentication and encryption", SecurityLevel::AuthPriv},
}};
constexpr std::array<Offered<config::AuthProto>, 3> authentication_algorithms{{
    {"MD5", config::AuthProto::Md5},
    {"SHA", config::AuthProto::Sha},
    {"SHA-256", config::AuthProto::Sha256},
}};
constexpr std::array<Offered<config::PrivProto>, 2> encryption_algorithms{{
    {"DES", config::PrivProto::Des},
    {"AES", config::PrivProto::Aes},
}};

template <typename Value, std::size_t N>
std::vector<RadioChoice> choices_of(const std::array<Offered<Value>, N>& offered, std::optional<Value> current) {
    std::vector<RadioChoice> choices;
    for (const Offered<Value>& o : offered) {
        choices.push_back({o.label, current == o.value});
    }
    return choices;
}

// The radios of one algorithm of the target: the one `proto` names in its
// SNMPv3 block.
template <typename Proto, std::size_t N>
void algorithm_row(const Build& b, Cursor& c, drafts::TargetId target, std::string_view label,
                   const std::array<Offered<Proto>, N>& offered, std::optional<Proto> drafts::DraftV3::*proto,
                   bool enabled) {
    std::optional<Proto> current;
    if (const drafts::DraftTarget* t = b.form->target(target)) {
        if (const auto& v3 = t->v3) {
            current = (*v3).*proto;
        }
    }
    std::vector<Toggle> radios = radio_row(b, c, label, choices_of(offered, current), enabled);
    on_radios(radios, b.rebuild, [form = b.form, target, offered, proto](std::size_t k) {
        edit_target(*form, target, [&offered, proto, k](drafts::DraftTarget& t) {
            if (t.v3) {
                (*t.v3).*proto = offered[k].value;
            }
        });
    });
}

void permission_line(const Build& b, Cursor& c, bool enabled) {
    if (!b.console.link.connected()) {
        text_block(b, c, link_down_text, 14, colours.WARNING);
        c.y += 6;
    } else if (!enabled) {
        text_block(b, c, permission_hint("change the configuration", "sudo vantorel-agent config set ..."), 14, colours.TEXT_MUTED);
        c.y += 6;
    }
}

// What stands in place of the editor without a view.
void no_view(const Build& b, Cursor& c) {
    if (const auto* failed = std::get_if<state::NoView::Failed>(&b.console.no_view.value)) {
        text_block(b, c, failed->text, 14, colours.WARNING);
        c.y += 6;
        // Reading needs no privilege, only a live link.
        const CardName card_name(b.live, "reading");
        Button retry = button_at(b, c.x, c.y, "Try again", b.console.link.connected(), c.w);
        retry.set_callback([outbox = b.outbox] { send(*outbox, vantorel_ipc::ClientRequest::LoadConfig{}); });
        c.y += button_height(b);
    } else {
        text_block(b, c, "Reading the configuration\u2026", 14, colours.TEXT_MUTED);
    }
}

void source_card(const Build& b, Cursor& c, const drafts::Draft& draft, const config::ConfigView& view,
                 bool enabled) {
    heading(b, c, "Source");
    const CardName card_name(b.live, "source");
    Card card = open_card(b, c);
    Cursor& in = card.inner;
    const std::array<RadioChoice, 2> choices{RadioChoice{"USB", draft.source == SourceChoice::Usb},
                                             RadioChoice{"SNMP", draft.source == SourceChoice::Snmp}};
    std::vector<Toggle> radios = radio_row(b, in, std::nullopt, choices, enabled);
    on_radios(radios, b.rebuild, [form = b.form](std::size_t k) {
        edit_draft(*form, [k](drafts::Draft& d) { d.source = k == 0 ? SourceChoice::Usb : SourceChoice::Snmp; });
    });

    const auto unofferable = drafts::unofferable_source(view);
    if (unofferable == drafts::UnofferableSource::Mock) {
        in.y += 6;
        text_block(b, in, "Current source: simulated, set by hand in config.json. It is no longer offered here.", 12,
                   colours.TEXT_MUTED);
    } else if (unofferable == drafts::UnofferableSource::Unconfigured) {
        in.y += 6;
        text_block(b, in, "No source configured: the agent is not reading any UPS. Choose one below.", 12, colours.WARNING);
    }
    in.y += 6;
    b.live.restart_note = note_block(b, in, restart_sample, 12, colours.WARNING);
    close_card(card, in.y, c);
}

// The SNMPv3 rows of the target: user, security level, and per level the
// algorithm and key rows.
void v3_rows(const Build& b, Cursor& in, const drafts::DraftTarget& target, std::int32_t fw, Stored stored,
             bool enabled) {
    const drafts::DraftV3* v3 = target.v3 ? &*target.v3 : nullptr;
    Field user = field_row(b, in, "User", fw, v3 ? v3->user : std::string(), vantorel_chrome::input::PLAIN, enabled);
    user.on_change([form = b.form, id = target.id](const std::string& text) {
        edit_target(*form, id, [&text](drafts::DraftTarget& t) {
            if (t.v3) {
                t.v3->user = text;
            }
        });
    });

    const SecurityLevel level = v3 ? v3->security_level : SecurityLevel::AuthPriv;
    std::vector<Toggle> radios =
        radio_row(b, in, "Security", choices_of(security_levels, std::optional(level)), enabled);
    on_radios(radios, b.rebuild, [form = b.form, id = target.id](std::size_t k) {
        edit_target(*form, id, [k](drafts::DraftTarget& t) {
            if (t.v3) {
                t.v3->security_level = security_levels[k].value;
            }
        });
    });

    if (level != SecurityLevel::NoAuthNoPriv) {
        proto_row(b, in, target.id, Algorithm::Authentication, enabled);
        secret_row(b, in, "Authentication key", stored.auth_key, enabled, Credential::AuthenticationKey, target.id);
    }
    if (level == SecurityLevel::AuthPriv) {
        proto_row(b, in, target.id, Algorithm::Encryption, enabled);
        secret_row(b, in, "Encryption key", stored.priv_key, enabled, Credential::EncryptionKey, target.id);
    }
}

// A draft target's card is known by the target's id, never by its place:
// after "Remove" the focus must not land on the next target's controls. A
// draft made from a new view numbers its targets afresh, so a target added
// here is named apart from the view's: its name never passes to one of them.
std::string target_card_name(const drafts::DraftTarget& target) {
    return (target.from ? "target:v" : "target:n") + std::to_string(std::to_underlying(target.id));
}

void target_card(const Build& b, Cursor& c, const drafts::DraftTarget& target, const ViewCopy& view, bool enabled) {
    const CardName card_name(b.live, target_card_name(target));
    Card card = open_card(b, c);
    Cursor& in = card.inner;
    const std::int32_t fw = std::min(std::max(in.w - 220, 1), 280);
    const auto plain = vantorel_chrome::input::PLAIN;

    // Typed text changes only the draft; the refresh updates the note.
    Field host = field_row(b, in, "Address", fw, target.host, plain, enabled);
    host.on_change([form = b.form, id = target.id](const std::string& text) {
        edit_target(*form, id, [&text](drafts::DraftTarget& t) { t.host = text; });
    });
    Field port = field_row(b, in, "Port", fw, target.port, plain, enabled);
    port.on_change([form = b.form, id = target.id](const std::string& text) {
        edit_target(*form, id, [&text](drafts::DraftTarget& t) { t.port = text; });
    });
    Field name = field_row(b, in, "Name", fw, target.name, plain, enabled);
    name.on_change([form = b.form, id = target.id](const std::string& text) {
        edit_target(*form, id, [&text](drafts::DraftTarget& t) { t.name = text; });
    });

    const bool v2c = target.version == SnmpVersionChoice::V2c;
    const std::array<RadioChoice, 2> versions{RadioChoice{"SNMPv2c", v2c}, RadioChoice{"SNMPv3", !v2c}};
    std::vector<Toggle> radios = radio_row(b, in, "Version", versions, enabled);
    on_radios(radios, b.rebuild, [form = b.form, id = target.id](std::size_t k) {
        edit_target(*form, id, [k](drafts::DraftTarget& t) {
            t.version = k == 0 ? SnmpVersionChoice::V2c : SnmpVersionChoice::V3;
            // The block stays while the target is SNMPv2c, so switching back restores it.
            if (t.version == SnmpVersionChoice::V3 && !t.v3) {
                t.v3 = default_v3();
            }
        });
    });

    const Stored stored = stored_credentials(*view, target);
    if (v2c) {
        secret_row(b, in, "Community", stored.community, enabled, Credential::Community, target.id);
    } else {
        v3_rows(b, in, target, fw, stored, enabled);
    }

    in.y += 6;
    Fl_Box* note = note_block(b, in, words::target_error(drafts::TargetFieldError::BadPort), 12, colours.WARNING);

    in.y += 6;
    Flow flow = button_flow(b, in.x, in.y, in.w);
    // Enabled by the refresh, for a valid target on a privileged link.
    Button test = flow_button(b, flow, "Test", false);
    auto baseline = std::make_shared<std::uint64_t>(0);
    test.set_callback([form = b.form, outbox = b.outbox, view, baseline, id = target.id] {
        // A second click of the same turn: the first probe is under way.
        if (form->probing) {
            return;
        }
        const std::optional<std::size_t> place = form->place_of(id);
        if (!place) {
            return;  // no draft, or removed in this turn: nothing to test
        }
        config::SnmpTargetPatch probe = drafts::probe_from(*form->draft, *place, *view);
        form->probing = form::Probing{id, *baseline, probe.host, probe.port};
        form->probe_failure.reset();
        send(*outbox, vantorel_ipc::ClientRequest::ProbeTarget{std::move(probe), view->based_on});
    });
    Button remove = flow_button(b, flow, "Remove", enabled);
    remove.set_callback([form = b.form, rebuild = b.rebuild, id = target.id] {
        if (waiting_for_rebuild(rebuild)) {
            return;
        }
        form->remove_target(id);
        *rebuild = true;
    });
    b.live.targets.push_back(TargetRow{target.id, note, test});
    b.live.probe_baselines.push_back(baseline);

    close_card(card, flow.bottom(), c);
    // Target cards stand closer together than other cards.
    c.y = card.frame->y() + card.frame->h() + 6;
}

void targets_section(const Build& b, Cursor& c, const drafts::Draft& draft, const ViewCopy& view, bool enabled) {
    heading(b, c, "SNMP targets");
    if (draft.targets.empty()) {
        text_block(b, c, "No SNMP target configured.", 14, colours.TEXT_MUTED);
        c.y += 6;
    }
    for (const drafts::DraftTarget& target : draft.targets) {
        target_card(b, c, target, view, enabled);
    }
    const CardName card_name(b.live, "targets");
    Button add = button_at(b, c.x, c.y, "Add target", enabled, c.w);
    add.set_callback([form = b.form, rebuild = b.rebuild] {
        if (waiting_for_rebuild(rebuild)) {
            return;
        }
        edit_draft(*form, [](drafts::Draft& d) { drafts::add_target(d); });
        *rebuild = true;
    });
    c.y += button_height(b) + 18;
}

std::vector<vantorel_chrome::pick::Option> device_choices(const config::ConfigView& view,
                                                          const std::vector<vantorel_ipc::payload::DeviceView>& devices) {
    std::vector<vantorel_chrome::pick::Option> options;
    for (drafts::DeviceOption& o : drafts::shutdown_device_options(view, devices)) {
        options.push_back({std::move(o.device_uid), o.present ? std::move(o.label) : o.label + " (not seen)"});
    }
    return options;
}

void shutdown_card(const Build& b, Cursor& c, const drafts::Draft& draft, const config::ConfigView& view,
                   bool enabled) {
    heading(b, c, "Automatic shutdown");
    const CardName card_name(b.live, "shutdown");
    Card card = open_card(b, c);
    Cursor& in = card.inner;
    const std::int32_t rowh = vantorel_chrome::toggle::height(b.font, 14);

    // The shutdown controls change only the draft; the refresh shows the error note.
    Toggle check = vantorel_chrome::toggle::toggle(
        Rect{in.x, in.y, in.w, rowh}, "Shut this computer down when the UPS that powers it is about to run out of battery",
        b.font, b.tone, vantorel_chrome::toggle::CHECK, draft.shutdown.enabled);
    check.set_enabled(enabled);
    focusable(b, check.widget, "enabled");
    check.on_toggle([form = b.form](bool on) { edit_draft(*form, [on](drafts::Draft& d) { d.shutdown.enabled = on; }); });
    in.y += rowh + 6;

    vantorel_chrome::text::line(Rect{in.x, in.y, in.w, lh(b, 14)}, "UPS that powers this computer",
                                {b.font, 12, colours.TEXT_MUTED});
    in.y += lh(b, 14);

    const std::vector<vantorel_chrome::pick::Option> options = device_choices(view, b.console.devices);
    const std::int32_t pick_h = vantorel_chrome::pick::height(b.font, 14, options.size());
    vantorel_chrome::Pick pick = vantorel_chrome::pick::pick(Rect{c.x + 36, in.y, c.w - 54, pick_h}, b.font, b.tone,
                                                             "None", options, draft.shutdown.mains_device_id);
    pick.set_enabled(enabled);
    {
        const CardName in_row(b.live, b.live.card, "UPS");
        for (std::size_t row = 0; row < pick.rows->toggles.size(); ++row) {
            focusable(b, pick.rows->toggles[row].widget, row == 0 ? std::string("none") : options[row - 1].value);
        }
    }
    pick.on_change([form = b.form](std::optional<std::string> uid) {
        edit_draft(*form, [&uid](drafts::Draft& d) { d.shutdown.mains_device_id = std::move(uid); });
    });
    in.y += pick_h + 6;

    const auto plain = vantorel_chrome::input::PLAIN;
    Field countdown = field_row(b, in, "Countdown (seconds)", 90, draft.shutdown.countdown, plain, enabled);
    countdown.on_change([form = b.form](const std::string& text) {
        edit_draft(*form, [&text](drafts::Draft& d) { d.shutdown.countdown = text; });
    });
    Field cap = field_row(b, in, "Cap on minutes running on battery", 90, draft.shutdown.cap, plain, enabled);
    cap.on_change([form = b.form](const std::string& text) {
        edit_draft(*form, [&text](drafts::Draft& d) { d.shutdown.cap = text; });
    });

    in.y += 6;
    // As high as the longest of the field errors.
    b.live.shutdown_note = note_block(b, in, words::shutdown_error(drafts::ShutdownFieldError::BadCap), 12, colours.WARNING);
    close_card(card, in.y, c);
}

void save_row(const Build& b, Cursor& c, const ViewCopy& view) {
    // Enabled by the refresh, for a valid changed draft on a privileged link.
    const CardName card_name(b.live, "save");
    Button save = button_at(b, c.x, c.y, "Save", false, c.w);
    auto baseline = std::make_shared<std::uint64_t>(0);
    save.set_callback([form = b.form, outbox = b.outbox, view, baseline] {
        // A second click of the same turn: the first save is under way.
        if (!form->draft || form->saving) {
            return;
        }
        // The draft may have turned invalid since the last refresh.
        std::optional<config::ConfigPatch> patch = drafts::patch_from(*form->draft, *view);
        if (!patch) {
            return;
        }
        form->saving = *baseline;
        form->note.reset();
        send(*outbox, vantorel_ipc::ClientRequest::SaveConfig{std::move(*patch)});
    });
    b.live.save = save;
    b.live.save_baseline = baseline;
    c.y += button_height(b) + 6;
    b.live.save_note = note_block(b, c, "Saving\u2026", 12, colours.TEXT_MUTED);
}

}  // namespace

void editor(const Build& b, Cursor& c) {
    // Asked on every build, so the answer is known from the first page on.
    const bool road = authorize::road_exists();
    const bool permitted = authorize::can_act(authorize::Control::Editor, b.console.link, road);
    permission_line(b, c, permitted);
    // While a save is under way nothing can be edited: a successful save
    // replaces the draft by the view read back, and a change typed meanwhile
    // would be lost without a word. The page is built again when it ends.
    const bool enabled = permitted && !b.form->saving;

    if (!b.console.view) {
        no_view(b, c);
        return;
    }
    if (!b.form->draft) {
        return;
    }
    // Callbacks keep this copy: the view may change before they run.
    const ViewCopy view = std::make_shared<const config::ConfigView>(*b.console.view);
    const drafts::Draft& draft = *b.form->draft;

    source_card(b, c, draft, *view, enabled);
    targets_section(b, c, draft, view, enabled);
    shutdown_card(b, c, draft, *view, enabled);
    save_row(b, c, view);
}

void proto_row(const Build& b, Cursor& c, drafts::TargetId target, Algorithm kind, bool enabled) {
    if (kind == Algorithm::Authentication) {
        algorithm_row(b, c, target, "Authentication algorithm", authentication_algorithms,
                      &drafts::DraftV3::auth_proto, enabled);
    } else {
        algorithm_row(b, c, target, "Encryption algorithm", encryption_algorithms, &drafts::DraftV3::priv_proto,
                      enabled);
    }
}

}  // namespace vantorel_settings::page
