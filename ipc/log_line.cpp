// The text of one log line: time, level, target, message and fields.

#include "ipc/logging.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace vantorel_ipc::logging {

// Each builds a text Field with the numeric members at zero; the form alone tells append_value
// whether to write the text bare or in double quotes.
Field display(std::string_view name, std::string text) {
    return Field{name, Field::Form::Display, 0, 0, 0, false, std::move(text)};
}
Field quoted(std::string_view name, std::string text) {
    return Field{name, Field::Form::Quoted, 0, 0, 0, false, std::move(text)};
}
Field debug_field(std::string_view name, std::string text) {
    return Field{name, Field::Form::Debug, 0, 0, 0, false, std::move(text)};
}

namespace {

// One UTF-8 sequence; `valid` false means a single stray byte.
struct Unit {
    char32_t cp = 0;
    // These defaults are what every failed decode returns, so the caller escapes just the lead
    // byte and resumes right after it.
    std::size_t len = 1;
    bool valid = false;
};

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Strict decoding: no overlong forms, no surrogates, nothing above U+10FFFF.
Unit decode(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t len = 0;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    char32_t cp = 0;
    // 0xC0 and 0xC1 fall to the invalid case, as they could only begin overlong forms; 0xF5 and
    // above would pass U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
        // The second byte's range does the strict checks: after 0xE0 it must be at least 0xA0 (no
        // overlong forms), after 0xED at most 0x9F (no surrogates).
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
        // After 0xF0 at least 0x90 against overlong forms; after 0xF4 at most 0x8F, capping the
        // result at U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return {};
    }
    if (s.size() - i < len) return {};
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b1 < lo || b1 > hi) return {};
    // Each further byte adds six bits: for E2 82 AC, cp goes 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (b1 & 0x3F);
    for (std::size_t k = 2; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (!is_continuation(b)) return {};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, len, true};
}

// Characters that could break a line or drive a terminal when the log is read.
bool is_control(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

enum class Style : std::uint8_t {
    Visible,  // text kept as is apart from controls and bad bytes
    Quoted,   // a debug string: quotes and backslashes escaped too
};

void append_escaped(std::string& out, std::string_view text, Style style) {
    const bool quoted = style == Style::Quoted;
    std::size_t i = 0;
    while (i < text.size()) {
        const Unit u = decode(text, i);
        if (!u.valid) {
            fmt::format_to(std::back_inserter(out), "\\x{:02x}", static_cast<unsigned char>(text[i]));
        } else if (quoted && u.cp == U'"') {
            out += "\\\"";
        } else if (quoted && u.cp == U'\\') {
            out += "\\\\";
        } else if (quoted && u.cp == 0) {
            out += "\\0";
        } else if (u.cp == U'\n') {
            out += "\\n";
        } else if (u.cp == U'\r') {
            out += "\\r";
        } else if (u.cp == U'\t') {
            out += "\\t";
        } else if (is_control(u.cp)) {
            fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(u.cp));
        } else {
            out.append(text.substr(i, u.len));
        }
        i += u.len;
    }
}

// Five characters each, INFO and WARN padded on the left, so targets line up; the last return
// covers a value outside the enumerators.
std::string_view level_column(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return " INFO";
        case Level::Warn: return " WARN";
        case Level::Error: return "ERROR";
    }
    return "  ???";
}

void append_time(std::string& out, std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // Flooring to microseconds and then to days keeps the time of day within one day, also before
    // the epoch; subseconds then count microseconds, written as six digits, and the Z marks UTC.
    const auto us = floor<microseconds>(when);
    const auto day = floor<days>(us);
    const year_month_day ymd{day};
    const hh_mm_ss tod{us - day};
    fmt::format_to(std::back_inserter(out), "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(ymd.year()),
                   static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), tod.hours().count(),
                   tod.minutes().count(), tod.seconds().count(), tod.subseconds().count());
}

// At most `max_field_bytes` of the text, cut before a character that would
// not fit whole.
std::string_view head_of(std::string_view text) {
    if (text.size() <= max_field_bytes) return text;
    std::size_t cut = max_field_bytes;
    // text[cut] is the first byte left out; while it is a continuation byte the character
    // straddles the cut, so the cut backs up towards its lead byte, at most three steps. A
    // three-byte character at 4095 to 4097 gives a cut of 4095.
    for (int back = 0; back < 3 && cut > 0 && is_continuation(static_cast<unsigned char>(text[cut])); ++back) --cut;
    return text.substr(0, cut);
}

// A text value, capped; the mark of a cut value says how long it was.
void append_text(std::string& out, std::string_view text, Style style) {
    const std::string_view head = head_of(text);
    append_escaped(out, head, style);
    // The mark counts the whole value: a 5000-byte text becomes up to 4096 bytes escaped, then "…
    // (5000 bytes)".
    if (head.size() < text.size()) fmt::format_to(std::back_inserter(out), "\u2026 ({} bytes)", text.size());
}

void append_value(std::string& out, const Field& f) {
    auto it = std::back_inserter(out);
    switch (f.form) {
        case Field::Form::Signed: fmt::format_to(it, "{}", f.signed_value); return;
        case Field::Form::Unsigned: fmt::format_to(it, "{}", f.unsigned_value); return;
        case Field::Form::Float: fmt::format_to(it, "{}", f.float_value); return;
        case Field::Form::Boolean: out += f.bool_value ? "true" : "false"; return;
        case Field::Form::Display:
        // Debug text is already in its final form, so like Display it is only escaped for controls
        // and bad bytes, never put in quotes.
        case Field::Form::Debug: append_text(out, f.text, Style::Visible); return;
        case Field::Form::Quoted:
            // The mark stays inside the quotes: the value remains one token.
            out += '"';
            append_text(out, f.text, Style::Quoted);
            out += '"';
            return;
    }
}

}  // namespace

std::string format_line(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                        std::string_view message, std::initializer_list<Field> fields) {
    std::string out;
    // 64 covers the 27-character time, the level column and the separators.
    out.reserve(64 + target.size() + message.size());
    append_time(out, when);
    out += ' ';
    out += level_column(level);
    out += ' ';
    out += target;
    out += ": ";
    append_escaped(out, message, Style::Visible);
    for (const Field& f : fields) {
        if (f.name.starts_with("log.")) continue;
        out += ' ';
        out += f.name;
        out += '=';
        append_value(out, f);
    }
    out += '\n';
    return out;
}

}  // namespace vantorel_ipc::logging
