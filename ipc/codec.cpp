/*
 * Turns client messages into single-line compact JSON, turns agent lines back into server
 * messages, and cuts the agent's byte stream into lines. Encoding builds text through Writer,
 * whose first_ flag decides where commas go and which keeps the first non-UTF-8 text, named by its
 * key, so that encode_line can return an error instead. Decoding lets tagged::read_as match the
 * "t" tag against server_tags and hands the position it finds to read_variant. LineBuffer keeps
 * unread bytes in one string, with start_ marking the next line and scanned_ sparing a second
 * search of bytes already seen.
 */
#include "ipc/codec.hpp"

#include "ipc/json_read.hpp"
#include "ipc/tagged.hpp"
#include "ipc/utf8.hpp"

#include <fmt/format.h>

#include <array>
#include <cstring>

namespace vantorel_ipc::codec {
namespace {

using namespace vantorel_ipc::message;
using namespace vantorel_ipc::config;

// Compact JSON for what the programs write. Only the quotation mark, the
// backslash and characters below U+0020 are escaped; everything else,
// non-ASCII included, passes as UTF-8. A text that is not UTF-8 is a fault:
// the agent would refuse the line and drop the connection with every
// request in flight.
class Writer {
public:
    Writer() { out_.reserve(128); }

    // Moves the text out, so it is called once, after the last write; encode_line checks fault()
    // before calling it.
    std::string take() { return std::move(out_); }
    // The first text that could not be written, named by its key.
    const std::optional<std::string>& fault() const { return fault_; }

    void open() {
        out_ += '{';
        first_ = true;
    }
    void close() {
        out_ += '}';
        first_ = false;
    }
    void open_list() {
        out_ += '[';
        first_ = true;
    }
    void close_list() {
        out_ += ']';
        first_ = false;
    }

    // Starts an element of a list.
    void element() {
        // A comma goes before each element except the first: open_list() left first_ true, and the
        // previous element's close() or value left it false.
        if (!first_) {
            out_ += ',';
        }
        first_ = true;
    }

    // Writes a comma unless this is the object's first key. key_ is set only after the key itself
    // is written, so a fault found in the value that follows names this key; key_ views k, which
    // must stay alive until that value is written.
    void key(std::string_view k) {
        if (!first_) {
            out_ += ',';
        }
        first_ = false;
        string(k);
        out_ += ':';
        key_ = k;
    }

    // Only the first invalid text is recorded, and the text is still written; encode_line then
    // discards the whole line. Bytes of 0x80 and above pass through unchanged as UTF-8.
    void string(std::string_view s) {
        if (!fault_ && !utf8::valid(s)) {
            fault_ = "the text of `" + std::string(key_) + "` is not valid UTF-8";
        }
        out_ += '"';
        for (char ch : s) {
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\t': out_ += "\\t"; break;
            case '\n': out_ += "\\n"; break;
            case '\f': out_ += "\\f"; break;
            case '\r': out_ += "\\r"; break;
            default:
                if (c < 0x20) {
                    fmt::format_to(std::back_inserter(out_), "\\u{:04x}", c);
                } else {
                    out_ += ch;
                }
            }
        }
        out_ += '"';
        first_ = false;
    }

    void number(std::uint64_t n) {
        fmt::format_to(std::back_inserter(out_), "{}", n);
        first_ = false;
    }
    void boolean(bool b) {
        out_ += b ? "true" : "false";
        first_ = false;
    }
    void null() {
        out_ += "null";
        first_ = false;
    }

    template <class E>
        requires std::is_enum_v<E>
    void number(E e) {
        number(static_cast<std::uint64_t>(e));
    }

    // An absent value becomes null rather than a missing key: the caller has already written the
    // key, so the object has the same keys either way.
    template <class T, class F>
    void optional(const std::optional<T>& v, F&& write) {
        if (v) {
            write(*v);
        } else {
            null();
        }
    }

    void field(std::string_view k, std::string_view s) {
        key(k);
        string(s);
    }
    void field(std::string_view k, std::uint64_t n) {
        key(k);
        number(n);
    }
    // Each write() below calls tag() right after open(), which places "t" before every other key
    // of its object.
    void tag(std::string_view t) { field("t", t); }

private:
    std::string out_;
    bool first_ = true;
    std::string_view key_;  // the key of the value being written
    std::optional<std::string> fault_;
};

// A secret is written as one of three tagged objects, such as {"t":"keep"} or {"t":"clear"}; only
// the set form carries a "value" key with the text.
void write(Writer& w, const SecretPatch& secret) {
    w.open();
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, SecretKeep>) {
                w.tag("keep");
            } else if constexpr (std::is_same_v<S, SecretClear>) {
                w.tag("clear");
            } else {
                w.tag("set");
                w.field("value", s.value);
            }
        },
        secret);
    w.close();
}

void write_optional_text(Writer& w, std::string_view k, const std::optional<std::string>& text) {
    w.key(k);
    w.optional(text, [&](const std::string& s) { w.string(s); });
}

template <class E>
void write_optional_enum(Writer& w, std::string_view k, const std::optional<E>& e) {
    w.key(k);
    w.optional(e, [&](E v) { w.number(v); });
}

// Keys come in a fixed order; the two protocol fields are a number or null, while both key fields
// are always written as secret objects.
void write(Writer& w, const SnmpV3Patch& p) {
    w.open();
    w.field("user", p.user);
    w.key("security_level");
    w.number(p.security_level);
    write_optional_enum(w, "auth_proto", p.auth_proto);
    w.key("auth_key");
    write(w, p.auth_key);
    write_optional_enum(w, "priv_proto", p.priv_proto);
    w.key("priv_key");
    write(w, p.priv_key);
    w.close();
}

void write(Writer& w, const SnmpTargetPatch& p) {
    w.open();
    w.key("from");
    w.optional(p.from, [&](std::uint32_t n) { w.number(n); });
    w.field("host", p.host);
    w.field("port", p.port);
    w.key("version");
    w.number(p.version);
    write_optional_text(w, "name", p.name);
    w.key("community");
    write(w, p.community);
    w.key("v3");
    w.optional(p.v3, [&](const SnmpV3Patch& v3) { write(w, v3); });
    w.close();
}

void write(Writer& w, const ShutdownPatch& p) {
    w.open();
    w.key("enabled");
    w.boolean(p.enabled);
    write_optional_text(w, "mains_device_id", p.mains_device_id);
    w.field("max_on_battery_min", p.max_on_battery_min);
    w.field("countdown_s", p.countdown_s);
    w.close();
}

// An absent target list is written as null and an empty one as [], so the two stay distinct on the
// wire; shutdown is likewise null when absent.
void write(Writer& w, const ConfigPatch& p) {
    w.open();
    w.field("based_on", p.based_on);
    write_optional_enum(w, "source", p.source);
    w.key("snmp_targets");
    w.optional(p.snmp_targets, [&](const std::vector<SnmpTargetPatch>& targets) {
        w.open_list();
        for (const auto& t : targets) {
            w.element();
            write(w, t);
        }
        w.close_list();
    });
    w.key("shutdown");
    w.optional(p.shutdown, [&](const ShutdownPatch& s) { write(w, s); });
    w.close();
}

// The static_assert on the last branch makes any request alternative without a branch of its own
// fail to compile, instead of being written as get_shutdown_notice.
void write(Writer& w, const Request& req) {
    w.open();
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, request::Subscribe>) {
                w.tag("subscribe");
            } else if constexpr (std::is_same_v<R, request::GetSnapshot>) {
                w.tag("get_snapshot");
            } else if constexpr (std::is_same_v<R, request::GetServiceStatus>) {
                w.tag("get_service_status");
            } else if constexpr (std::is_same_v<R, request::GetConfigRaw>) {
                w.tag("get_config_raw");
            } else if constexpr (std::is_same_v<R, request::SendCommand>) {
                w.tag("send_command");
                w.field("device_uid", r.device_uid);
                w.field("kind", r.kind);
            } else if constexpr (std::is_same_v<R, request::Enroll>) {
                w.tag("enroll");
                w.field("blob", r.blob);
            } else if constexpr (std::is_same_v<R, request::GetConfigView>) {
                w.tag("get_config_view");
            } else if constexpr (std::is_same_v<R, request::SetConfig>) {
                w.tag("set_config");
                w.key("patch");
                write(w, r.patch);
            } else if constexpr (std::is_same_v<R, request::TestSnmpTarget>) {
                w.tag("test_snmp_target");
                w.key("target");
                write(w, r.target);
                w.field("based_on", r.based_on);
            } else if constexpr (std::is_same_v<R, request::ShutdownDefer>) {
                w.tag("shutdown_defer");
                w.field("episode", r.episode);
            } else if constexpr (std::is_same_v<R, request::ShutdownIgnore>) {
                w.tag("shutdown_ignore");
                w.field("episode", r.episode);
            } else {
                static_assert(std::is_same_v<R, request::GetShutdownNotice>);
                w.tag("get_shutdown_notice");
            }
        },
        req);
    w.close();
}

// Envelope bodies, read by field name before the body is handed to its reader.
struct WelcomeFields {
    std::uint32_t protocol_version = 0;
    std::string agent_version;
    bool privileged = false;
};
// The bodies are read where their key stands, like any other field, so the
// first fault in the object's order is the one reported.
struct ResponseBody {
    Response value;
};
struct PushBody {
    payload::Push value;
};

json::Status read(json::Reader& in, ResponseBody& out) {
    auto res = read_response(in);
    if (!res) {
        return std::unexpected(std::move(res.error()));
    }
    out.value = std::move(*res);
    return {};
}

json::Status read(json::Reader& in, PushBody& out) {
    auto push = payload::read_push(in);
    if (!push) {
        return std::unexpected(std::move(push.error()));
    }
    out.value = std::move(*push);
    return {};
}

struct ResponseFields {
    std::uint64_t id = 0;
    ResponseBody res;
};
struct PushFields {
    PushBody push;
};

// A tag's position here is the index read_variant receives: 0 for welcome, 1 for response, 2 for
// push, so this order must match its switch.
constexpr std::array<std::string_view, 3> server_tags = {"welcome", "response", "push"};

// Only 0 and 1 are matched by value; every other index is read as a Push record. Each case reads
// into a field struct first, and only a complete record becomes a message.
json::Result<ServerMessage> read_variant(std::size_t index, json::Reader& in) {
    switch (index) {
    case 0: {
        WelcomeFields f;
        auto st = json::read_record(in, "Welcome", f,
                                    json::required("protocol_version", &WelcomeFields::protocol_version),
                                    json::required("agent_version", &WelcomeFields::agent_version),
                                    json::required("privileged", &WelcomeFields::privileged));
        if (!st) {
            return std::unexpected(std::move(st.error()));
        }
        return Welcome{f.protocol_version, std::move(f.agent_version), f.privileged};
    }
    case 1: {
        ResponseFields f;
        auto st = json::read_record(in, "Response", f, json::required("id", &ResponseFields::id),
                                    json::required("res", &ResponseFields::res));
        if (!st) {
            return std::unexpected(std::move(st.error()));
        }
        return ResponseMessage{f.id, std::move(f.res.value)};
    }
    default: {
        PushFields f;
        auto st = json::read_record(in, "Push", f, json::required("push", &PushFields::push));
        if (!st) {
            return std::unexpected(std::move(st.error()));
        }
        // Assigned in place: g++ 12 at -O2 takes the moved variant in a
        // braced PushMessage for uninitialised.
        ServerMessage msg{std::in_place_type<PushMessage>};
        std::get<PushMessage>(msg).push = std::move(f.push.value);
        return msg;
    }
    }
}

json::Result<ServerMessage> read_server_message(json::Reader& in) {
    return tagged::read_as<ServerMessage>(in, "ServerMessage", server_tags,
                                          [&](std::size_t index) { return read_variant(index, in); });
}

// The UTF-8 check runs on whole lines, because a read of read_size bytes can end inside a
// multibyte character that the next read completes.
std::expected<std::string, LineError> checked(std::string line) {
    if (!utf8::valid(line)) {
        return std::unexpected(LineError::InvalidUtf8);
    }
    return line;
}

}  // namespace

// Any message that is not a Hello is read as a RequestMessage. A Hello with protocol version 1
// encodes as {"t":"hello","protocol_version":1}.
std::expected<std::string, std::string> encode_line(const ClientMessage& msg) {
    Writer w;
    if (const auto* hello = std::get_if<Hello>(&msg)) {
        w.open();
        w.tag("hello");
        w.field("protocol_version", hello->protocol_version);
        w.close();
    } else {
        const auto& r = std::get<RequestMessage>(msg);
        w.open();
        w.tag("request");
        w.field("id", r.id);
        w.key("req");
        write(w, r.req);
        w.close();
    }
    if (w.fault()) {
        return std::unexpected(*w.fault());
    }
    return w.take();
}

std::expected<ServerMessage, std::string> decode_line(std::string_view line) {
    json::Reader in(line);
    auto msg = read_server_message(in);
    return json::read_text(line, in, std::move(msg));
}

// The length in the TooLong text is max_line, 16 * 1024 * 1024, and has to change with it. The
// final return covers values outside the enum.
std::string_view line_error_text(LineError e) {
    switch (e) {
    case LineError::InvalidUtf8:
        return "stream did not contain valid UTF-8";
    case LineError::TooLong:
        return "line longer than 16777216 bytes";
    }
    return "invalid line";
}

// The erase happens only when the taken lines make up at least half the buffer, so it never moves
// more bytes than it frees: with 10000 bytes held and start_ at 6000 the prefix goes, with start_
// at 3000 nothing moves.
void LineBuffer::append(std::string_view bytes) {
    // Drop lines already taken before the buffer grows again.
    if (start_ > 0 && start_ * 2 >= pending_.size()) {
        pending_.erase(0, start_);
        scanned_ -= start_;
        start_ = 0;
    }
    pending_.append(bytes);
}

// The search starts at scanned_, so bytes searched by an earlier call are not searched again;
// without a newline, scanned_ moves to the end for the next call.
std::optional<std::expected<std::string, LineError>> LineBuffer::next_line() {
    const auto newline = pending_.find('\n', scanned_);
    if (newline == std::string::npos) {
        scanned_ = pending_.size();
        // A "\r" at the end may be the first half of the line's "\r\n", which
        // is not part of the line: it counts only once the next byte shows.
        std::size_t held = pending_.size() - start_;
        if (held > 0 && pending_.back() == '\r') --held;
        // The length is checked before any newline arrives, so a line that never ends is refused
        // once more than max_line bytes are held, instead of growing the buffer without bound.
        if (held > max_line) {
            return std::unexpected(LineError::TooLong);
        }
        return std::nullopt;
    }
    std::size_t end = newline;
    // The end > start_ test keeps an empty line, a "\n" at start_, from looking at the byte before
    // it, which belongs to the previous line. A line of "ab\r\n" yields "ab".
    if (end > start_ && pending_[end - 1] == '\r') {
        --end;
    }
    if (end - start_ > max_line) {
        return std::unexpected(LineError::TooLong);
    }
    std::string line = pending_.substr(start_, end - start_);
    start_ = newline + 1;
    scanned_ = start_;
    return checked(std::move(line));
}

// After a last line is returned the buffer is emptied, so a second call returns none. With "abc\r"
// left and no newline, the line is the four bytes "abc\r", where next_line would have held the
// "\r" back.
std::optional<std::expected<std::string, LineError>> LineBuffer::finish() {
    if (start_ >= pending_.size()) {
        return std::nullopt;
    }
    // Without a "\n" a final "\r" belongs to the line, and so counts.
    if (pending_.size() - start_ > max_line) {
        return std::unexpected(LineError::TooLong);
    }
    std::string line = pending_.substr(start_);
    pending_.clear();
    start_ = 0;
    scanned_ = 0;
    return checked(std::move(line));
}

}  // namespace vantorel_ipc::codec
