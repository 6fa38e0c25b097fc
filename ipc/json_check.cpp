#include "ipc/json_check.hpp"

#include "ipc/json.hpp"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace vantorel_ipc::json::check {
namespace {

struct Span {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// "parse error at line L, column C: what", counting from 1 like nlohmann.
std::string error_at(std::string_view text, std::size_t offset, std::string_view what) {
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n');
    const std::size_t column = offset - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
    return fmt::format("parse error at line {}, column {}: {}", line, column, what);
}

// Where the first array or object deeper than `max_depth` opens.
std::size_t too_deep_at(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) {
                return i;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return text.size();
}

// What nlohmann's parser makes of a text: only its fault and the depth.
class FaultFinder final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return false; }
    bool key(string_t&) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error_ = e.what();
        // Drop nlohmann's "[json.exception.parse_error.101] " prefix.
        if (auto pos = error_.find("] "); error_.starts_with("[json.exception.") && pos != std::string::npos) {
            error_.erase(0, pos + 2);
        }
        return false;
    }

    const std::string& error() const { return error_; }
    bool too_deep() const { return too_deep_; }

private:
    bool open() {
        if (depth_ >= max_depth) {
            too_deep_ = true;
            return false;
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    std::size_t depth_ = 0;
    std::string error_;
    bool too_deep_ = false;
};

// A finite number as long as `written`, a number beyond the range of a
// double (five characters at the least: "1e309"), that ends the same way:
// in exponent digits or not, so that what follows reads as it did.
std::string stand_in(std::string_view written) {
    const bool exponent = written.find_first_of("eE") != std::string_view::npos;
    return (exponent ? "0e" : "0.") + std::string(written.size() - 2, '0');
}

}  // namespace

bool valid(std::string_view text) {
    Reader reader(text);
    return reader.skip() && reader.at_end();
}

std::string error_text(std::string_view text) {
    // nlohmann would skip a byte-order mark and stop at a NUL byte as if the
    // text ended there; neither belongs in a JSON text.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return error_at(text, 0, "unexpected byte-order mark; expected a JSON value");
    }
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return error_at(text, nul, "unexpected NUL byte");
    }
    // nlohmann refuses a number beyond the range of a double, which is no
    // fault here: the numbers of that kind before the fault get stand-ins of
    // the same length, so that nlohmann names the fault where it stands.
    std::vector<Span> beyond;
    Reader reader(text);
    reader.report_beyond_double(
        [](void* spans, std::size_t offset, std::size_t size) {
            static_cast<std::vector<Span>*>(spans)->push_back({offset, size});
        },
        &beyond);
    reader.skip();
    std::string patched;
    std::string_view seen = text;
    for (const Span& s : beyond) {
        if (patched.empty()) {
            patched = text;
        }
        patched.replace(s.offset, s.size, stand_in(text.substr(s.offset, s.size)));
        seen = patched;
    }
    FaultFinder finder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(seen.begin(), seen.end(), &finder);
    } catch (const std::exception& e) {
        return e.what();
    }
    if (!ok && finder.too_deep()) {
        return error_at(text, too_deep_at(text), "recursion limit exceeded");
    }
    if (!ok && !finder.error().empty()) {
        // nlohmann shows what it read since the last string or number began;
        // when that is a stand-in, it shows the number as written instead.
        std::string error = finder.error();
        if (!beyond.empty() && beyond.back().offset == reader.last_token_offset()) {
            const Span& last = beyond.back();
            const std::string shown = "last read: '" + stand_in(text.substr(last.offset, last.size));
            if (const auto at = error.find(shown); at != std::string::npos) {
                error.replace(at + shown.size() - last.size, last.size, text.substr(last.offset, last.size));
            }
        }
        return error;
    }
    return "invalid JSON";
}

}  // namespace vantorel_ipc::json::check
