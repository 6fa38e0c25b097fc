#pragma once
// The programs' log file: set-up and structured events.
//
//     logging::init("vantorel-tray");
//     logging::warn("vantorel_ipc::client", "unmatched response id",
//                   {logging::field("id", id), logging::debug_field("other", debug_text(res))});

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel_ipc::logging {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

// One named value of an event, with the form it is written in.
struct Field {
    enum class Form : std::uint8_t {
        Signed,    // plain number
        Unsigned,  // plain number
        Float,     // plain number
        Boolean,   // true / false
        Display,   // the text as is, without quotes
        Quoted,    // a plain string value: in double quotes, with escapes
        Debug,     // a debug form prepared by the caller, as is
    };
    std::string_view name;
    Form form = Form::Display;
    std::int64_t signed_value = 0;
    std::uint64_t unsigned_value = 0;
    double float_value = 0;
    bool bool_value = false;
    std::string text;
};

template <std::signed_integral T>
Field field(std::string_view name, T value) {
    return Field{name, Field::Form::Signed, static_cast<std::int64_t>(value), 0, 0, false, {}};
}
template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
Field field(std::string_view name, T value) {
    return Field{name, Field::Form::Unsigned, 0, static_cast<std::uint64_t>(value), 0, false, {}};
}
// Exact types only, so a string literal or pointer does not turn into `true`.
template <std::floating_point T>
Field field(std::string_view name, T value) {
    return Field{name, Field::Form::Float, 0, 0, static_cast<double>(value), false, {}};
}
template <std::same_as<bool> T>
Field field(std::string_view name, T value) {
    return Field{name, Field::Form::Boolean, 0, 0, 0, value, {}};
}
Field display(std::string_view name, std::string text);
Field quoted(std::string_view name, std::string text);
Field debug_field(std::string_view name, std::string text);

// The folder the log files go under: XDG_STATE_HOME, else ".local/state"
// under HOME, else none. As the XDG base-directory rule has it, an empty or
// relative XDG_STATE_HOME counts as unset; an empty or relative HOME gives
// no folder, so no log ever lands under the current directory. A null
// pointer is an unset variable.
std::optional<std::string> state_directory(const char* xdg_state_home, const char* home);

// Chooses the log file for `program` under the state directory, moves an
// oversized one aside and installs the process-wide sink. A log that reaches
// 2 MiB while the program runs is moved aside too, before the next line, so
// the log and its ".log.old" stay near 4 MiB together. Without a usable file
// events are dropped; nothing goes to the terminal. A second call stops the
// program with "Unable to install global subscriber".
void init(std::string_view program);

// Whether events at `level` are written (INFO and above, fixed). Lets callers
// skip building the fields of an event that would be dropped.
constexpr bool enabled(Level level) { return level >= Level::Info; }

void event(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    event(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    event(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    event(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    event(Level::Error, target, message, fields);
}

// A text value longer than this many bytes is cut at a character boundary
// and ends in "… (N bytes)" with its whole length: one bad line from the
// agent, quoted in an error, cannot fill the log.
inline constexpr std::size_t max_field_bytes = 4096;

// One log line as written, "\n" included; exposed for tests. Control
// characters and invalid UTF-8 in the message and in text values are written
// as visible escapes, so no text can split or forge a line.
std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message, std::initializer_list<Field> fields);

}  // namespace vantorel_ipc::logging
