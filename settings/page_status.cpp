// The "Status" tab: link banner, automatic shutdown, the cloud card of an
// agent that is not enrolled, and one card per UPS. It registers nothing
// for refresh: everything it shows is in its page key, so it changes only
// by being built again.

#include "settings/page.hpp"

#include "chrome/text.hpp"
#include "chrome/window.hpp"
#include "ipc/form.hpp"
#include "settings/authorize.hpp"
#include "settings/words.hpp"
#include "theme/theme.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorel_settings::page {
namespace {

namespace text = vantorel_chrome::text;
namespace payload = vantorel_ipc::payload;
using vantorel_chrome::TextStyle;

// Who may press the command buttons and "Connect to the cloud", and whether
// to say why they are off.
struct Rights {
    // Comes from authorize::can_act for the StatusAction control; when false, every command button
    // and "Connect to the cloud" is built disabled.
    bool can_act = false;
    // Set only while the link is up and acting is still refused, so a down link shows its banner
    // without a permission hint.
    bool hint = false;
};

// Converts a float width to int32 without leaving the int32 range: NaN gives 0, values at or
// beyond either end clamp to that end, and anything else truncates toward zero, so 312.7 becomes
// 312.
std::int32_t saturated(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// Any health other than the three named here, such as an unknown one, falls back to the neutral
// colour.
Color health_color(std::uint32_t status_flags) {
    switch (payload::health_from_status_flags(status_flags)) {
    case payload::Health::Alarm: return colours.DANGER;
    case payload::Health::OnBattery: return colours.WARNING;
    case payload::Health::Online: return colours.SUCCESS;
    default: return colours.NEUTRAL;
    }
}

// Nothing shows while connected. A Down link with reason Refused gets its own headline; Connecting
// and every other reason get the generic one.
void link_banner(const Build& b, Cursor& c) {
    const state::Link& link = b.console.link;
    if (link.connected()) return;
    const auto* down = std::get_if<state::Link::Down>(&link.value);
    const bool refused = down && down->reason == vantorel_ipc::DisconnectReason::Refused;
    text_block(b, c,
               refused ? "Connection refused \u2014 last known values"
                       : "The UPS service is not answering \u2014 last known values",
               14, colours.WARNING);
    // Only a Down link carries a reason to put into words; while connecting, the headline stands
    // alone.
    if (down) text_block(b, c, words::link_failure(down->reason), 12, colours.TEXT_MUTED);
    c.y += 6;
}

void shutdown_line(const Build& b, Cursor& c) {
    const auto& status = b.console.status;
    // Without a status or its shutdown part, the line is left out rather than shown as off.
    if (!status || !status->shutdown) return;
    const payload::ShutdownStatus& s = *status->shutdown;
    // "On" needs both the enabled flag and a non-empty mains device id; enabled without a device
    // is reported as off, in warning colour.
    if (s.enabled && s.mains_device_id && !s.mains_device_id->empty()) {
        text_block(b, c,
                   fmt::format("Automatic shutdown: on, powered by \u201c{}\u201d.",
                               b.console.device_label(*s.mains_device_id)),
                   14, colours.TEXT_MUTED);
    } else {
        text_block(b, c, "Automatic shutdown: off. This computer will not be shut down when the power fails.", 14,
                   colours.WARNING);
    }
    c.y += 6;
}

void cloud_card(const Build& b, Cursor& c, const Rights& rights) {
    const auto section = vantorel_ipc::form::enrollment_section(b.console.status);
    // Only the NotEnrolled section gets the card; every other enrollment state shows nothing here.
    if (!std::holds_alternative<vantorel_ipc::form::EnrollmentSection::NotEnrolled>(section.value)) return;
    const CardName card_name(b.live, "cloud");
    Card card = open_card(b, c);
    Cursor& in = card.inner;
    text_block(b, in, "This agent is not connected to a cloud.", 14, colours.WARNING);
    in.y += 6;
    Button connect = button_at(b, in.x, in.y, "Connect to the cloud", rights.can_act, in.w);
    // The next turn opens the enrolment dialog.
    connect.set_callback([enrol = b.enrol] { *enrol = true; });
    // button_at places the button at a fixed point, so the cursor is stepped past it by hand.
    in.y += button_height(b);
    if (rights.hint) {
        in.y += 6;
        text_block(b, in, permission_hint("connect the agent", "sudo vantorel-agent enroll --code <code>"), 12, colours.TEXT_MUTED);
    }
    close_card(card, in.y, c);
}

void reading_rows(const Build& b, Cursor& c, const payload::DeviceState& s) {
    // The order here is the order of rows on the card. append_device puts these same formatted
    // texts into the page key, so a row changed here must change there too, or the card will not
    // be rebuilt when it should.
    const std::pair<std::string_view, std::string> rows[] = {
        {"Battery charge", words::percent(s.battery_charge)},
        {"Estimated runtime", words::runtime_human(s.battery_runtime_s)},
        {"Load", words::percent(s.load_pct)},
        {"Input voltage", words::volts(s.input_voltage)},
        {"Output voltage", words::volts(s.output_voltage)},
        {"Temperature", words::celsius(s.temperature)},
    };
    // The label takes the left half and the value the rest, at least 1 pixel: with w 301, label
    // 150 and value 151.
    const std::int32_t label_w = c.w / 2;
    const std::int32_t value_w = std::max(c.w - label_w, 1);
    // Rows are as tall as a 14-point line, the value's size, though labels are drawn at 12.
    const std::int32_t h = lh(b, 14);
    for (const auto& [label, value] : rows) {
        text::line(Rect{c.x, c.y, label_w, h}, label, TextStyle{b.font, 12, colours.TEXT_MUTED});
        // An absurd reading must not run past its column.
        show_fitted(text::line(Rect{c.x + label_w, c.y, value_w, h}, "", TextStyle{b.bold, 14, colours.TEXT}), value);
        c.y += h;
    }
}

// Battery tests wait for the user's confirmation; the other commands go out
// on the next turn.
void command_buttons(const Build& b, Cursor& c, const payload::DeviceView& d, const Rights& rights) {
    // With no buttons for these capabilities there is no flow and no hint, and the cursor stays
    // where it was.
    const std::vector<CommandCode> codes = words::buttons_for(d.capabilities);
    if (codes.empty()) return;
    Flow flow = button_flow(b, c.x, c.y + 6, c.w);
    for (const CommandCode code : codes) {
        Button button = flow_button(b, flow, words::command_label(code), rights.can_act);
        if (code.is_battery_test()) {
            // The uid and code are captured by value: the callback runs after this build, when `d`
            // may no longer exist.
            button.set_callback([pending = b.pending, uid = d.device_uid, code] {
                *pending = PendingConfirmation{uid, code};
            });
        } else {
            button.set_callback([outbox = b.outbox, uid = d.device_uid, code] {
                send(*outbox, ClientRequest::SendCommand{uid, code.value});
            });
        }
    }
    // The flow may have wrapped onto several lines; its bottom is where the next block goes.
    c.y = flow.bottom();
    if (rights.hint) {
        c.y += 6;
        text_block(b, c, permission_hint("send commands", "sudo vantorel-agent device command <command>"), 12, colours.TEXT_MUTED);
    }
}

void outcome_line(const Build& b, Cursor& c, const payload::DeviceView& d, std::int64_t now) {
    const auto& out = b.console.command_outcome;
    // The outcome shows only on the card of the device it was for, and only while outcome_shown
    // holds for the same `now` the page key used.
    if (!out || out->device_uid != d.device_uid || !outcome_shown(*out, now)) {
        return;
    }
    const std::string_view label = words::command_label(out->command);
    // Success ignores any message; a failure quotes the agent's message when there is one, as
    // "<label> failed: busy."
    std::string sentence = out->ok        ? fmt::format("{} succeeded.", label)
                           : out->message ? fmt::format("{} failed: {}.", label, *out->message)
                                          : fmt::format("{} failed.", label);
    c.y += 6;
    text_block(b, c, sentence, 12, out->ok ? colours.TEXT_MUTED : colours.WARNING);
}

// One UPS card at (cx, yr), cw wide; returns its height.
std::int32_t device_card(const Build& b, const payload::DeviceView& d, std::int32_t cx, std::int32_t yr,
                         std::int32_t cw, const Rights& rights, std::int64_t now) {
    const CardName card_name(b.live, "device:" + d.device_uid);
    // The frame starts one pixel tall and is resized at the end, once the content has fixed its
    // height.
    PlainWidget* frame = vantorel_chrome::window::card(Rect{cx, yr, cw, 1}, b.tone);
    // 18 pixels of padding on each side.
    const std::int32_t inner = cw - 36;
    const std::string title(payload::display_name(d));
    const std::int32_t title_h = text::measure(b.bold, 15, title, inner);
    // A name wraps; a word of it wider than the card cannot, so the title
    // is shortened within the lines it measured.
    show_fitted(text::block(Rect{cx + 18, yr + 18, inner, title_h}, "", TextStyle{b.bold, 15, colours.TEXT}), title);
    // Content starts 6 pixels below the title's measured height, under the 18-pixel top padding.
    Cursor c{cx + 18, yr + 24 + title_h, inner};
    if (!d.state) {
        text_block(b, c, "No reading received.", 14, colours.TEXT_MUTED);
    } else {
        const std::uint32_t flags = d.state->status_flags;
        measured_block(c, "Status: " + words::status_text(flags), b.font, 14, health_color(flags));
        c.y += 6;
        reading_rows(b, c, *d.state);
        command_buttons(b, c, d, rights);
        outcome_line(b, c, d, now);
    }
    // Adds the 18-pixel bottom padding; the caller uses this to find the tallest card of a row.
    const std::int32_t height = c.y - yr + 18;
    frame->resize(cx, yr, cw, height);
    return height;
}

void device_grid(const Build& b, Cursor& c, const Rights& rights, std::int64_t now) {
    const auto& devices = b.console.devices;
    const std::size_t columns = vantorel_theme::card_columns(static_cast<float>(c.w));
    const std::int32_t cw = saturated(vantorel_theme::card_width(static_cast<float>(c.w), columns));
    // Cards go row by row, each row starting at one y. With 5 devices and 2 columns, the rows hold
    // cards 0–1, 2–3 and 4.
    for (std::size_t first = 0; first < devices.size(); first += columns) {
        const std::int32_t yr = c.y;
        std::int32_t tallest = 0;
        const std::size_t end = std::min(first + columns, devices.size());
        for (std::size_t i = first; i < end; ++i) {
            // Column within the row; each card sits cw plus an 18-pixel gap to the right of the
            // one before.
            const auto j = static_cast<std::int32_t>(i - first);
            tallest = std::max(tallest, device_card(b, devices[i], c.x + j * (cw + 18), yr, cw, rights, now));
        }
        // The next row begins 18 pixels below the row's tallest card, so shorter cards leave a gap
        // beneath them.
        c.y = std::max(yr, yr + 18 + tallest);
    }
}

void no_devices(const Build& b, Cursor& c) {
    text_block(b, c, "The agent is not seeing any UPS.", 14, colours.TEXT_SECONDARY);
    const auto& status = b.console.status;
    // The agent's own text on why its source is unavailable follows the plain sentence, in warning
    // colour.
    if (status && status->source_unavailable) {
        c.y += 6;
        text_block(b, c, *status->source_unavailable, 12, colours.WARNING);
    }
}

}  // namespace

std::int32_t status(const Build& b, std::int32_t x, std::int32_t y, std::int32_t w, std::int64_t now) {
    const state::Link& link = b.console.link;
    // Asked on every build, so the one-time polkit probe runs at the first
    // build even while the link is down.
    const bool road = authorize::road_exists();
    Rights rights;
    rights.can_act = authorize::can_act(authorize::Control::StatusAction, link, road);
    // A down link leaves the controls off without a hint; the banner already explains why.
    rights.hint = link.connected() && !rights.can_act;

    Cursor c{x, y, w};
    link_banner(b, c);
    shutdown_line(b, c);
    cloud_card(b, c, rights);
    if (b.console.devices.empty()) {
        no_devices(b, c);
    } else {
        device_grid(b, c, rights, now);
    }
    // The y below the last block plus an 18-pixel margin, which the caller takes as the page's
    // bottom.
    return c.y + 18;
}

}  // namespace vantorel_settings::page
