#pragma once
// Single-line text field drawn by the kit, plain or masked for secrets.
//
//     auto f = input::field(r, font, tone, input::PLAIN, true, status);
//     f.set_value(draft.host);
//     f.on_change([](const std::string& text) { ... every edit ... });

#include "chrome/draw.hpp"
#include "chrome/widget.hpp"
#include "ipc/payload.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class Fl_Input;

namespace vantorel_chrome::input {

struct State {
    bool focus = false;
    bool enabled = true;
};

// 2 masks the text (FL_SECRET_INPUT); anything else is a plain field.
using Kind = std::uint8_t;
inline constexpr Kind PLAIN = 1;
inline constexpr Kind SECRET = 2;

inline constexpr std::int32_t TEXT_SIZE = 14;

struct Field {
    std::shared_ptr<State> state;
    Fl_Input* input = nullptr;            // owned by its FLTK group
    PlainWidget* background = nullptr;    // owned by its FLTK group; frame, fill and focus ring

    // Asks for keyboard focus; a refusal is ignored.
    void focus();
    // Replaces the text only when it differs, so cursor and selection stay.
    void set_value(std::string_view text);
    // Runs with the whole text after every edit by the user (never for
    // set_value), once the toolkit is done with the field: it may delete it.
    void on_change(std::function<void(const std::string&)> callback);
    // The text as it stands.
    std::string value() const;
};

// A new field in the open group: its background, then the text input inset
// 3 pixels. Its enabled look is fixed here; a page rebuilds a field whose
// state changes. The selection colour is the status's accent. Focused, its
// edge is the focus ring, within its rectangle. It holds one line (see
// `single_line`) and leaves Page Up and Page Down to its window.
Field field(Rect r, std::int32_t font, Tone tone, Kind kind, bool enabled,
            const std::optional<vantorel_ipc::payload::ServiceStatus>& status);

// Line height + 10.
std::int32_t field_height(std::int32_t font, std::int32_t size);

// What a field takes of a text pasted, dropped or typed into it: each line
// break (LF, CR, CR LF) becomes one space, other control characters and DEL
// are dropped, so a host or a name never carries them to the agent.
std::string single_line(std::string_view text);

}  // namespace vantorel_chrome::input

namespace vantorel_chrome {
using input::Field;
}
