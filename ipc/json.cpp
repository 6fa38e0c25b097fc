#include "json.hpp"

#include <nlohmann/json.hpp>

namespace vantorel_ipc::json {
namespace {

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
            error_ = "recursion limit exceeded";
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
};

}  // namespace

std::expected<Value, std::string> parse(std::string_view text) {
    TreeBuilder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
    if (!ok) {
        return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    }
    return builder.take_root();
}

}  // namespace vantorel_ipc::json
