/*
 * Implements the quoting and number forms used by the debug text builders, so that any text or
 * double goes into a log field as a single unambiguous line.
 */
#include "ipc/debug_text.hpp"

#include "ipc/utf8.hpp"

#include <fmt/format.h>

#include <cmath>

namespace vantorel_ipc::debug {

void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        switch (b) {
        case '"':
            out += "\\\"";
            ++i;
            continue;
        case '\\':
            out += "\\\\";
            ++i;
            continue;
        case '\n':
            out += "\\n";
            ++i;
            continue;
        case '\r':
            out += "\\r";
            ++i;
            continue;
        case '\t':
            out += "\\t";
            ++i;
            continue;
        case '\0':
            out += "\\0";
            ++i;
            continue;
        default:
            break;
        }
        if (b < 0x20 || b == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", b);
            ++i;
            continue;
        }
        std::size_t end = i;
        const auto c = utf8::next(text, end);
        const std::size_t len = end - i;
        // An invalid sequence escapes only its first byte as "\x{..}" and resumes at the next
        // byte, so a valid character right after it is kept.
        if (!c) {
            out += fmt::format("\\x{{{:02x}}}", b);
            ++i;
            continue;
        }
        // U+0080 to U+009F are valid UTF-8 but still control characters, so the whole sequence is
        // escaped.
        if (*c >= 0x80 && *c <= 0x9F) {  // C1 controls
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(*c));
            i = end;
            continue;
        }
        out.append(text.substr(i, len));
        i += len;
    }
    out += '"';
}

void append_double(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    const std::string text = fmt::format("{}", value);
    out += text;
    // fmt writes 3.0 as "3", so ".0" is added; "1e+20" and "0.5" already have a marker.
    if (text.find_first_of(".e") == std::string::npos) {
        out += ".0";
    }
}

// Replaces only a leading match: "Inner { x: 1 }" renamed from "Inner" to "Outer" gives "Outer {
// x: 1 }"; text that does not start with `from` comes back unchanged.
std::string renamed(std::string text, std::string_view from, std::string_view to) {
    if (text.starts_with(from)) {
        text.replace(0, from.size(), to);
    }
    return text;
}

}  // namespace vantorel_ipc::debug
