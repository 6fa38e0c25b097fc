/*
 * Builds the enrolment and battery-test dialogs and runs the enrolment dialog's turn. Each `open`
 * measures its texts first, so the content height is known when `Chrome::open` makes the window,
 * then lays widgets out top to bottom and wires them to shared strings and flags. Turns read those
 * flags with `take` and relabel boxes only on a change. `busy` ties a sent code to the console's
 * enrol sequence.
 */
#include "settings/dialog.hpp"

#include "chrome/text.hpp"
#include "ipc/branding.hpp"
#include "ipc/connect.hpp"
#include "theme/theme.hpp"

#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>

#include <cstring>
#include <utility>

namespace vantorel_settings::dialog {

namespace {

namespace connect = vantorel_ipc::connect;
namespace text = vantorel_chrome::text;
using vantorel_chrome::TextStyle;

// The dialogs' colours: the kit's palette for the window's tone, by role.
constexpr const vantorel_chrome::Palette& colours = vantorel_chrome::SET_A;

// Only sizes the preview line: a long host, so that any real one fits.
constexpr std::string_view sample_address = "https://enrolment.north-europe.cloud.example";
// Paired with `sample_address` only to build a code whose preview line can be measured.
constexpr std::string_view sample_code = "K7Q2M9X4T1";

// Reads a flag and clears it, so each click is acted on in one turn only.
bool take(bool& flag) { return std::exchange(flag, false); }

void relabel(Fl_Box* frame, std::string_view wanted) {
    const char* shown = frame->label();
    // A null label counts as empty; an unchanged text is left alone, so a quiet turn triggers no
    // redraw.
    if (std::string_view(shown ? shown : "") == wanted) return;
    frame->copy_label(std::string(wanted).c_str());
    // A label without a box: the window repaints the area beneath it too.
    vantorel_chrome::redraw_control(*frame, 0);
}

void set_enabled_on_change(Button& b, bool enabled) {
    if (b.state->enabled != enabled) b.set_enabled(enabled);
}

Chrome open_window(std::int32_t font, std::int32_t bold, const std::optional<ServiceStatus>& status,
                   Fl_Window* owner, std::int32_t content_height) {
    vantorel_chrome::ChromeSpec spec{vantorel_theme::product_name(status), status, WIDTH, true};
    spec.escape_closes = true;
    spec.owner = owner;
    return Chrome::open(spec, font, bold, content_height);
}

}  // namespace

std::string preview_of(std::string_view address, std::string_view code, const Decoded& info) {
    namespace branding = vantorel_ipc::branding;
    // White space alone in both fields means nothing has been typed yet: no preview and no
    // complaint. One filled field is enough to show the decode result.
    if (branding::trim_white_space(address).empty() && branding::trim_white_space(code).empty()) return {};
    if (!info) return std::string(invalid_code_text);
    return preview_text(info->host);
}

std::string preview_text(std::string_view host) {
    return "You will be connected to " + std::string(host) + ". Continue?";
}

std::string preview_for(std::string_view address, std::string_view code) {
    // Encodes the fields into one code and decodes it back, as `step` does before it sends that
    // code.
    return preview_of(address, code, connect::decode(connect::encode_from_fields(address, code)));
}

ButtonRow button_row(std::int32_t y, std::int32_t line, std::int32_t first_text_w, std::int32_t second_text_w) {
    // Each button is its text width plus 36 wide. Example: texts 60 and 90 give a first button
    // from 18 to 114 and a second at 123, 126 wide, ending at 249, so both share the row; a second
    // text of 350 would end at 509, past 438, and drops to x 18.
    const std::int32_t h = line + 18;
    ButtonRow row;
    row.first = Rect{COLUMN_X, y, first_text_w + 36, h};
    row.second = Rect{COLUMN_X + row.first.w + 9, y, second_text_w + 36, h};
    if (row.second.x != COLUMN_X && row.second.x + row.second.w > COLUMN_X + COLUMN_WIDTH) {
        row.second.x = COLUMN_X;
        row.second.y = y + line + 27;
    }
    return row;
}

Enrol Enrol::open(std::int32_t font, std::int32_t bold, const std::optional<ServiceStatus>& status,
                  Fl_Window* owner) {
    const std::int32_t lh12 = text::line_height(font, 12);
    const std::int32_t lh13 = text::line_height(font, 13);
    const std::int32_t fh = vantorel_chrome::input::field_height(font, 14);
    const std::int32_t h1 = text::measure(font, 14, enrol_intro, COLUMN_WIDTH);
    const std::int32_t h2 = text::measure(font, 12, enrol_hint, COLUMN_WIDTH);
    // The sample always decodes; its host is a long one.
    const auto sample = connect::decode(connect::encode(sample_address, sample_code));
    const std::int32_t hp =
        text::measure(font, 12, preview_text(sample ? sample->host : sample_address), COLUMN_WIDTH);

    Enrol d;
    // The button row is lh13 + 18 tall; the top margin 18, the gaps from `line` (6+3+6+3+6+6+6+9 =
    // 45) and the button padding 18 make 81 of the 99.
    d.chrome = open_window(font, bold, status, owner, lh13 + h1 + h2 + hp + 4 * lh12 + 2 * fh + 99);
    // Hands out the next full-width rectangle of height `h`, then moves `y` past it and `gap`.
    const auto line = [&](std::int32_t& y, std::int32_t h, std::int32_t gap) {
        const Rect r{COLUMN_X, y, COLUMN_WIDTH, h};
        y += h + gap;
        return r;
    };
    std::int32_t y = d.chrome.bar_height + 18;
    text::block(line(y, h1, 6), enrol_intro, TextStyle{font, 14, colours.TEXT_SECONDARY});
    text::block(line(y, lh12, 3), address_label, TextStyle{font, 12, colours.TEXT_MUTED});
    d.address = vantorel_chrome::input::field(line(y, fh, 6), font, 1, vantorel_chrome::input::PLAIN, true, status);
    text::block(line(y, lh12, 3), code_label, TextStyle{font, 12, colours.TEXT_MUTED});
    d.code = vantorel_chrome::input::field(line(y, fh, 6), font, 1, vantorel_chrome::input::PLAIN, true,
                                           std::nullopt);
    text::block(line(y, h2, 6), enrol_hint, TextStyle{font, 12, colours.TEXT_MUTED});
    d.preview = text::block(line(y, hp, 6), "", TextStyle{font, 12, colours.TEXT_SECONDARY});
    d.status = text::block(line(y, 2 * lh12, 9), "", TextStyle{font, 12, colours.WARNING});

    const ButtonRow row =
        button_row(y, lh13, text::width(font, 13, cancel_label), text::width(font, 13, connect_label));
    d.cancel = vantorel_chrome::button::button(row.first, cancel_label, font, 1, true);
    d.connect = vantorel_chrome::button::button(row.second, connect_label, font, 1, true);
    // Starts disabled; `step` enables it once the fields decode and the link is up.
    d.connect.set_enabled(false);

    // The callbacks capture these shared pointers, not `d`, so they stay valid after `d` is moved
    // out by the return.
    d.address_text = std::make_shared<std::string>();
    d.code_text = std::make_shared<std::string>();
    d.connect_flag = std::make_shared<bool>(false);
    d.cancel_flag = std::make_shared<bool>(false);
    d.address.on_change([t = d.address_text](const std::string& s) { *t = s; });
    d.code.on_change([t = d.code_text](const std::string& s) { *t = s; });
    d.cancel.set_callback([f = d.cancel_flag] { *f = true; });
    d.connect.set_callback([f = d.connect_flag] { *f = true; });

    d.chrome.end();
    d.chrome.show();
    return d;
}

EnrolStep Enrol::step(const state::Console& console) {
    if (!focused) {
        address.focus();
        focused = true;
    }

    const auto& outcome = console.enrol_outcome;
    // Only an outcome numbered past the mark answers: with `busy` at 4, outcome 4 is an older
    // answer and is ignored, and 5 ends the wait.
    if (busy && outcome && outcome->sequence > *busy) {
        busy.reset();
        // No message: success closes the dialog and failure shows a fixed text. With a message the
        // dialog stays open and shows it.
        if (!outcome->message) {
            if (outcome->ok) return EnrolStep{EnrolStep::Close{}};
            relabel(status, not_connected_text);
        } else {
            if (outcome->ok) {
                // Accepted with a warning: the typed code has done its job.
                address.set_value("");
                code.set_value("");
                address_text->clear();
                code_text->clear();
            }
            relabel(status, *outcome->message);
        }
    }

    // Rebuilt every turn from the mirrored texts, so the preview and Connect follow each
    // keystroke; a click sends this same blob.
    const std::string blob = connect::encode_from_fields(*address_text, *code_text);
    const Decoded info = connect::decode(blob);
    relabel(preview, preview_of(*address_text, *code_text, info));

    if (busy) relabel(status, connecting_text);

    const bool connected = console.link.connected();
    const bool can_connect = !busy && connected && info.has_value();
    // While the answer is awaited on a live link there is nothing to cancel.
    const bool can_cancel = !busy || !connected;
    set_enabled_on_change(connect, can_connect);
    set_enabled_on_change(cancel, can_cancel);

    // `take` runs first, so a click on a disabled Connect is cleared and dropped.
    if (take(*connect_flag) && can_connect) {
        // With no outcome yet the mark is 0, so the first outcome numbered above 0 answers it.
        busy = outcome ? outcome->sequence : 0;
        relabel(status, "");
        return EnrolStep{EnrolStep::Send{blob}};
    }
    const bool cancelled = take(*cancel_flag);
    // During a wait on a live link, a close is held back. Once the answer clears `busy`, a close
    // still set ends the dialog on that turn.
    if (can_cancel && (cancelled || closed())) return EnrolStep{EnrolStep::Close{}};
    return EnrolStep{EnrolStep::Idle{}};
}

void Enrol::bring_back() {
    // Shown again, it is no longer closed.
    *chrome.closed = false;
    chrome.show();
}

void Enrol::hide() { chrome.window->hide(); }

bool Enrol::closed() const { return *chrome.closed || !chrome.is_open(); }

Confirm Confirm::open(std::int32_t font, std::int32_t bold, const std::optional<ServiceStatus>& status,
                      std::string device_uid, CommandCode command, Fl_Window* owner) {
    const std::int32_t lh13 = text::line_height(font, 13);
    const std::int32_t ht = text::measure(font, 14, battery_test_warning, COLUMN_WIDTH);

    Confirm d;
    d.device_uid = std::move(device_uid);
    d.command = command;
    // The 63 covers the top margin 18, the gap 9 and the button padding 18, plus 18 more.
    d.chrome = open_window(font, bold, status, owner, lh13 + ht + 63);
    const std::int32_t top = d.chrome.bar_height + 18;
    text::block(Rect{COLUMN_X, top, COLUMN_WIDTH, ht}, battery_test_warning, TextStyle{font, 14, colours.TEXT_SECONDARY});

    const ButtonRow row =
        button_row(top + ht + 9, lh13, text::width(font, 13, cancel_label), text::width(font, 13, run_test_label));
    d.cancel = vantorel_chrome::button::button(row.first, cancel_label, font, 1, true);
    d.run = vantorel_chrome::button::button(row.second, run_test_label, font, 1, true);
    d.run_flag = std::make_shared<bool>(false);
    d.cancel_flag = std::make_shared<bool>(false);
    d.cancel.set_callback([f = d.cancel_flag] { *f = true; });
    d.run.set_callback([f = d.run_flag] { *f = true; });

    d.chrome.end();
    d.chrome.show();
    return d;
}

void Confirm::hide() { chrome.window->hide(); }

bool Confirm::closed() const { return *chrome.closed || !chrome.is_open(); }

}  // namespace vantorel_settings::dialog
