#include "ipc/json.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace vantorel_ipc::json {
namespace {

// "parse error at line L, column C: what", counting from 1 like the parser.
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

class TreeBuilder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return add(Value{}) != nullptr; }

    bool boolean(bool b) {
        Value v;
        v.kind = Kind::Boolean;
        v.boolean = b;
        return add(std::move(v)) != nullptr;
    }

    bool number_integer(number_integer_t n) {
        Value v;
        v.kind = Kind::Signed;
        v.signed_number = n;
        return add(std::move(v)) != nullptr;
    }

    bool number_unsigned(number_unsigned_t n) {
        Value v;
        v.kind = Kind::Unsigned;
        v.unsigned_number = n;
        return add(std::move(v)) != nullptr;
    }

    bool number_float(number_float_t n, const string_t& written) {
        Value v;
        v.kind = Kind::Float;
        v.float_number = n;
        v.text = written;
        return add(std::move(v)) != nullptr;
    }

    bool string(string_t& s) {
        Value v;
        v.kind = Kind::String;
        v.text = std::move(s);
        return add(std::move(v)) != nullptr;
    }

    bool binary(binary_t&) { return false; }

    bool start_object(std::size_t) { return open(Kind::Object); }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Kind::Array); }
    bool end_array() { return close(); }

    bool key(string_t& k) {
        pending_key_ = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        error_ = e.what();
        // Drop nlohmann's "[json.exception.parse_error.101] " prefix.
        if (auto pos = error_.find("] "); error_.starts_with("[json.exception.") && pos != std::string::npos) {
            error_.erase(0, pos + 2);
        }
        return false;
    }

    Value take_root() { return std::move(root_); }
    const std::string& error() const { return error_; }
    bool too_deep() const { return too_deep_; }

private:
    Value* add(Value v) {
        if (open_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Value& parent = *open_.back();
        if (parent.kind == Kind::Array) {
            parent.items.push_back(std::move(v));
            return &parent.items.back();
        }
        parent.members.push_back(Member{std::move(pending_key_), std::move(v)});
        return &parent.members.back().value;
    }

    bool open(Kind kind) {
        if (open_.size() >= max_depth) {
            too_deep_ = true;
            return false;
        }
        Value v;
        v.kind = kind;
        // Only the containers still open are kept by address; a parent's
        // vector is not touched while one of its children is open.
        open_.push_back(add(std::move(v)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    Value root_;
    std::vector<Value*> open_;
    std::string pending_key_;
    std::string error_;
    bool too_deep_ = false;
};

}  // namespace

std::expected<Value, std::string> parse(std::string_view text) {
    // The parser would skip a byte-order mark and stop at a NUL byte as if
    // the text ended there; neither belongs in a JSON text.
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected(error_at(text, 0, "unexpected byte-order mark; expected a JSON value"));
    }
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        return std::unexpected(error_at(text, nul, "unexpected NUL byte"));
    }
    TreeBuilder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!ok && builder.too_deep()) {
        return std::unexpected(error_at(text, too_deep_at(text), "recursion limit exceeded"));
    }
    if (!ok) {
        return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    }
    return builder.take_root();
}

}  // namespace vantorel_ipc::json
