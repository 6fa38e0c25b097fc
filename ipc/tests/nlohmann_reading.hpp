#pragma once
// What nlohmann's parser makes of a text, for the tests and the fuzz target
// that hold the agent-line reader against it: every value it meets, one line
// each, and whether the text is one the reader must accept too. The reader
// refuses a byte-order mark, a NUL byte and nesting deeper than
// `json::max_depth` where nlohmann does not; nlohmann refuses a number beyond
// the range of a double, which the reader lets through, and stops there, so
// such a text cannot be compared.

#include "ipc/json.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel_ipc::testing {

// How deep arrays and objects nest, strings skipped.
inline std::size_t nesting(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

class NlohmannEvents final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return add("null"); }
    bool boolean(bool b) override { return add(b ? "true" : "false"); }
    bool number_integer(number_integer_t n) override { return add(fmt::format("signed {}", n)); }
    bool number_unsigned(number_unsigned_t n) override { return add(fmt::format("unsigned {}", n)); }
    bool number_float(number_float_t n, const string_t& written) override {
        return add(fmt::format("float {} {}", n, written));
    }
    bool string(string_t& s) override { return add("string " + s); }
    bool binary(binary_t&) override { return false; }
    bool key(string_t& k) override { return add("key " + k); }
    bool start_object(std::size_t) override { return add("{"); }
    bool end_object() override { return add("}"); }
    bool start_array(std::size_t) override { return add("["); }
    bool end_array() override { return add("]"); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        overflow = e.id == 406;
        return false;
    }

    std::vector<std::string> lines;
    bool overflow = false;

private:
    bool add(std::string line) {
        lines.push_back(std::move(line));
        return true;
    }
};

struct NlohmannReading {
    bool comparable = true;  // false: nlohmann stopped at a number beyond a double
    bool accepted = false;   // as the reader must decide
    std::vector<std::string> events;
};

inline NlohmannReading nlohmann_reading(std::string_view text) {
    NlohmannReading r;
    NlohmannEvents events;
    const bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &events);
    if (!ok && events.overflow) {
        r.comparable = false;
        return r;
    }
    r.accepted = ok && !text.starts_with("\xEF\xBB\xBF") && text.find('\0') == std::string_view::npos &&
                 nesting(text) <= json::max_depth;
    r.events = std::move(events.lines);
    return r;
}

}  // namespace vantorel_ipc::testing
