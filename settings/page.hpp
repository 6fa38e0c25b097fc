#pragma once
// The pages of the configuration window: the context the main window hands
// to every page builder, the layout rules they share, the builders of both
// tabs, the in-place refresh and the page keys.
//
// A builder runs inside the open scroll group of the main window, creates
// the page's widgets at their unscrolled places, registers in `Live` the few
// that `refresh` updates, and returns the y below what it drew. Widget
// callbacks never act at once: they write the draft or a shared cell, or
// queue a request in the outbox; the next loop turn acts on it.
//
//     Build b{console, cells.form, cells.outbox, cells.rebuild, cells.enrol, cells.pending, live, font, bold};
//     int bottom = page::status(b, 18, top, 706, now);
//     page::refresh(live, console, *cells.form, tab, now);   // every turn

#include "chrome/button.hpp"
#include "chrome/draw.hpp"
#include "chrome/input.hpp"
#include "chrome/toggle.hpp"
#include "ipc/client.hpp"
#include "settings/command_code.hpp"
#include "settings/form.hpp"
#include "settings/state.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class Fl_Box;

namespace vantorel_settings::page {

using vantorel_chrome::Button;
using vantorel_chrome::Color;
using vantorel_chrome::Field;
using vantorel_chrome::PlainWidget;
using vantorel_chrome::Rect;
using vantorel_chrome::Toggle;
using vantorel_chrome::Tone;
using vantorel_ipc::ClientRequest;

// A single-threaded shared cell: the main window holds one reference, the
// widget callbacks that write it hold others. Callbacks run one at a time
// from the toolkit's event handling, never while a page is built.
template <typename T>
using Cell = std::shared_ptr<T>;

// A battery test waiting for the user's confirmation.
struct PendingConfirmation {
    std::string device_uid;
    CommandCode command;
    bool operator==(const PendingConfirmation&) const = default;
};

using Outbox = std::vector<ClientRequest>;

// The window's two tabs, in the order of its tab strip. Not plain `Status`:
// the X11 headers define it as a macro.
enum class Tab : std::uint8_t { StatusTab, ConfigurationTab };

// The cells the main window creates once and shares with the pages.
struct Cells {
    Cell<Tab> tab;
    Cell<form::Form> form;
    Cell<Outbox> outbox;
    Cell<bool> rebuild;  // true at start: the first turn builds
    Cell<bool> enrol;    // "Connect to the cloud" was pressed
    Cell<std::optional<PendingConfirmation>> pending;
    Cell<std::int32_t> scroll_offset;
    Cell<std::int32_t> line_step;
    Cell<std::int32_t> page_step;

    static Cells make();
};

// Read and reset in one step.
bool take(bool& flag);
Outbox take(Outbox& outbox);
std::optional<PendingConfirmation> take(std::optional<PendingConfirmation>& pending);

// One SNMP target card's refreshed parts.
struct TargetRow {
    vantorel_ipc::form::TargetId target{};
    Fl_Box* note = nullptr;
    Button test;
};

struct Build;

// The name a control is known by across rebuilds: its card (a device, a
// draft target, a section), the row of the card it stands in (a credential
// row, a row of radios; empty elsewhere) and its own label. Kept in parts,
// never parsed: a card's name holds agent data such as a device uid.
struct FocusName {
    std::string card;
    std::string row;
    std::string control;

    bool operator==(const FocusName&) const = default;
    // "card/row/control", or "card/control" outside a row; for reading.
    std::string text() const;
};

struct Focusable {
    Fl_Widget* control = nullptr;
    FocusName name;
};

// The widgets of the current page that `refresh` updates in place; emptied
// before every rebuild.
struct Live {
    std::vector<TargetRow> targets;                       // in draft order
    std::vector<Cell<std::uint64_t>> probe_baselines;     // one per target row
    std::vector<Fl_Box*> diagnostics;                     // value frames, in order
    std::vector<Fl_Box*> events;                          // event line frames
    Fl_Box* save_note = nullptr;
    Fl_Box* restart_note = nullptr;
    Fl_Box* shutdown_note = nullptr;
    std::optional<Button> save;
    Cell<std::uint64_t> save_baseline;  // null while no "Save" is built

    // Every control the keyboard can reach, by name, as in
    // "device:ups-a/Enable beeper" or "target:v0/Community/Replace". A
    // rebuild gives the focus back to the control of the same name.
    std::vector<Focusable> focusable;
    std::string card;  // the card being built
    std::string row;   // the row of it being built, if any
    // Set by a callback whose rebuild brings a new control that should have
    // the focus (the field that "Replace" opens).
    Cell<std::optional<FocusName>> focus_after = std::make_shared<std::optional<FocusName>>();
};

// Names the card, and the row of it, being built while it lives; the
// names before come back after.
class CardName {
public:
    CardName(Live& live, std::string card, std::string row = {});
    ~CardName();
    CardName(const CardName&) = delete;
    CardName& operator=(const CardName&) = delete;

private:
    Live& live_;
    std::string card_before_;
    std::string row_before_;
};

// Registers a control of the card and row being built under its label.
void focusable(const Build& b, Fl_Widget* control, std::string_view label);
// The registered name of a widget; none for a widget that is none of the
// page's controls.
std::optional<FocusName> focus_name(const Live& live, const Fl_Widget* widget);
// The control registered under `name` exactly, or none: where a press in
// progress goes after a rebuild, never to another command.
Fl_Widget* control_named(const Live& live, const FocusName& name);
// The control registered under `name`; else, for a control of a row, the
// row's first control; else none, so the focus never moves to another
// card's control.
Fl_Widget* focus_target(const Live& live, const FocusName& name);

// What a page builder is given.
struct Build {
    const state::Console& console;
    Cell<form::Form> form;
    Cell<Outbox> outbox;
    Cell<bool> rebuild;
    Cell<bool> enrol;
    Cell<std::optional<PendingConfirmation>> pending;
    Live& live;
    std::int32_t font = 0;  // regular
    std::int32_t bold = 1;
    Tone tone = 1;
};

// The page's colours: the kit's palette for the window's tone, by role
// (`colours.TEXT`, `colours.WARNING`, ...).
inline constexpr const vantorel_chrome::Palette& colours = vantorel_chrome::SET_A;

// The page's left edge, width and top margin inside the scroll area.
inline constexpr std::int32_t PAGE_X = 18;
inline constexpr std::int32_t PAGE_WIDTH = 706;
inline constexpr std::int32_t PAGE_MARGIN = 18;

// ---------------------------------------------------------------------------
// Layout rules. Heights are measured in the regular face unless a rule says
// otherwise; every halving truncates.

// The y of the next free line, with the column it runs in.
struct Cursor {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
};

// Regular-face line height and wrapped height at a size.
std::int32_t lh(const Build& b, std::int32_t size);
std::int32_t tw(const Build& b, std::int32_t size, std::string_view text);
std::int32_t measured(const Build& b, std::int32_t size, std::string_view text, std::int32_t width);

// A wrapped text block at the cursor, max(measured height, line height)
// high; the cursor moves below it.
Fl_Box* text_block(const Build& b, Cursor& c, std::string_view text, std::int32_t size, Color color);
// The same with its measured height alone, in `font` (the named exceptions:
// headings, card titles, the device status line, bold texts).
Fl_Box* measured_block(Cursor& c, std::string_view text, std::int32_t font, std::int32_t size, Color color);
// An empty block as high as `sample` wraps at the cursor's width (at least
// one line), for a note `refresh` fills; the cursor moves below it.
Fl_Box* note_block(const Build& b, Cursor& c, std::string_view sample, std::int32_t size, Color color);

// Size 15, primary, its measured height; the cursor moves by it plus 6.
void heading(const Build& b, Cursor& c, std::string_view text);

// A card drawn behind its content: made at the cursor before the content,
// sized when it closes.
struct Card {
    PlainWidget* frame = nullptr;
    std::int32_t top = 0;
    Cursor inner;  // inset 18 on every side
};
Card open_card(const Build& b, const Cursor& c);
// Closes the card 18 below `bottom` (its last element's bottom) and moves
// the outer cursor to max(card top, bottom + 18) + 18.
void close_card(Card& card, std::int32_t bottom, Cursor& outer);

// Button measures: tw(13, label) + 36 wide, lh(13) + 18 high.
std::int32_t button_width(const Build& b, std::string_view label);
std::int32_t button_height(const Build& b);
// A button at (x, y); `cap` limits its width (a capped button).
Button button_at(const Build& b, std::int32_t x, std::int32_t y, std::string_view label, bool enabled,
                 std::optional<std::int32_t> cap = std::nullopt);

// Elements placed one after the other on lines `row_height` high, `gap`
// apart both ways; an element that is not the first of its line and would
// pass the line end starts the next line.
struct Flow {
    std::int32_t start_x = 0;
    std::int32_t line_width = 1;
    std::int32_t next_x = 0;
    std::int32_t y = 0;  // top of the current line
    std::int32_t row_height = 0;
    std::int32_t gap = 0;
    std::int32_t lines = 1;

    static Flow at(std::int32_t x, std::int32_t y, std::int32_t line_width, std::int32_t row_height,
                   std::int32_t gap);
    // Where the next element of width `w` goes; advances past it and the gap.
    Rect place(std::int32_t w);
    // lines × row height + (lines − 1) × gap.
    std::int32_t height() const;
    std::int32_t bottom() const { return y + row_height; }
};

// The buttons' flow (6 apart, lines lh(13) + 18 high) for a line starting
// at (x, y) and ending at x + line_width.
Flow button_flow(const Build& b, std::int32_t x, std::int32_t y, std::int32_t line_width);
// The next button of a flow, as high as the flow's lines; not capped.
Button flow_button(const Build& b, Flow& flow, std::string_view label, bool enabled);

// A label/value row at the cursor: label 220 wide (regular 12, muted), value
// frame beside it (bold 14, primary), lh(14) + 6 high. Returns the empty
// value frame.
Fl_Box* row_pair(Cursor& c, std::string_view label, std::int32_t font, std::int32_t bold);

// input::field_height at 14.
std::int32_t field_height(const Build& b);
// A field row: label (x, y, 220, fh), a field `width` wide at x + 220
// showing `text`; the cursor moves down by fh.
Field field_row(const Build& b, Cursor& c, std::string_view label, std::int32_t width, std::string_view text,
                vantorel_chrome::input::Kind kind, bool enabled);

struct RadioChoice {
    std::string_view label;
    bool on = false;
};
// A radio row: label (x, y, 220, rowh) and radios from x + 220, each
// tw(14) + rowh × 3 / 2 + 18 wide, 18 apart, wrapping within
// max(w − 220, 1). Without a label the radios start at x and wrap within w.
// The cursor moves below the row.
std::vector<Toggle> radio_row(const Build& b, Cursor& c, std::optional<std::string_view> label,
                              std::span<const RadioChoice> choices, bool enabled);

// Relabels and redraws the frame only when the text differs, byte for byte.
void set_label(Fl_Box* frame, std::string_view text);
// A frame never grows for its text: one that does not fit is shortened
// with "…", and the whole text becomes the frame's tooltip (none when it
// fits). Relabels through `set_label`.
void show_fitted(Fl_Box* frame, std::string_view text);

void send(Outbox& outbox, ClientRequest request);

// The sentence of a permission hint: "Only root, or a member of the
// "vantorel" group, can <what>. From a terminal: <command>".
std::string permission_hint(std::string_view what, std::string_view command);

// ---------------------------------------------------------------------------
// Builders. Each returns the y below its content (its final cursor + 18
// for the two pages).

std::int32_t status(const Build& b, std::int32_t x, std::int32_t y, std::int32_t w, std::int64_t now);
std::int32_t config(const Build& b, std::int32_t x, std::int32_t y, std::int32_t w);

// The configuration editor at the cursor; the cursor ends below it.
void editor(const Build& b, Cursor& c);
// The two algorithms of an SNMPv3 target.
enum class Algorithm : std::uint8_t { Authentication, Encryption };
// An algorithm row of the target.
void proto_row(const Build& b, Cursor& c, vantorel_ipc::form::TargetId target, Algorithm kind, bool enabled);

// The credentials of an SNMP target: the SNMPv2c community, the SNMPv3 keys.
enum class Credential : std::uint8_t { Community, AuthenticationKey, EncryptionKey };

// Which credential a row edits.
struct Secret {
    Credential kind = Credential::Community;
    vantorel_ipc::form::TargetId target{};

    // Stores the edit; dropped for a key of a target without an SNMPv3
    // block and for a target that does not exist.
    void set(vantorel_ipc::form::Draft& draft, vantorel_ipc::form::CredentialEdit edit) const;
};

// A credential row at the cursor; `stored` says whether the agent holds it.
void secret_row(const Build& b, Cursor& c, std::string_view label, bool stored, bool enabled, Credential kind,
                vantorel_ipc::form::TargetId target);
// "Undo" as the next element of a credential row's flow.
void undo_button(const Build& b, Flow& flow, Credential kind, vantorel_ipc::form::TargetId target, bool enabled);

// Brings the registered widgets of the Configuration tab in line with the
// console and the form; nothing on the Status tab.
void refresh(Live& live, const state::Console& console, const form::Form& form, Tab tab, std::int64_t now);

// ---------------------------------------------------------------------------
// Page keys: everything the layout of a tab depends on, so a page is built
// again exactly when its key changes.

std::string status_key(const state::Console& console, std::int64_t now);
// Whether a command outcome is still shown: less than 5 seconds old, the
// age taken unsigned so that one stamped after now (a clock gone back) is
// not.
bool outcome_shown(const state::CommandOutcome& outcome, std::int64_t now);
std::string config_key(const state::Console& console, const form::Form& form);

}  // namespace vantorel_settings::page
