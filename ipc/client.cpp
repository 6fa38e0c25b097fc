/*
 * Runs the program's connection to the agent. A client task opens a channel, sends a Hello, waits
 * for a Welcome of protocol version 1, then runs a session that writes newline-ended requests and
 * reads responses and pushes, reconnecting after a growing delay until cancelled. Each request
 * gets an id and an entry in a pending map before it is written; responses are matched to entries
 * by id and turned into ClientEvents, and entries older than the request time-out fail. Events
 * pass through a queue to a forwarding task that moves them into a mutex-guarded inbox and calls a
 * wake callback; the program reads that inbox and sends requests through a Link.
 */
#include "ipc/client.hpp"

#include "ipc/branding.hpp"
#include "ipc/logging.hpp"
#include "ipc/utf8.hpp"

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <deque>
#include <limits>
#include <mutex>

namespace vantorel_ipc {

namespace {
using namespace asio::experimental::awaitable_operators;
using transport::IoError;
using Clock = std::chrono::steady_clock;

constexpr std::string_view log_target = "vantorel_ipc::client";
}  // namespace

// Phrase that begins every failure text for a request of this kind, e.g. a denied Command reads
// "sending a command to the UPS: not enough privileges". The return after the switch covers a
// value outside the listed cases.
std::string_view RequestKind::activity() const {
    switch (value) {
    case Snapshot:
        return "reading the UPS state";
    case ServiceStatus:
        return "reading the diagnostics";
    case Subscribe:
        return "subscribing to updates";
    case Command:
        return "sending a command to the UPS";
    case Enroll:
        return "connecting to the cloud";
    case ConfigView:
        return "reading the configuration";
    case SetConfig:
        return "saving the configuration";
    case TestSnmp:
        return "testing the SNMP target";
    case ShutdownAnswer:
        return "answering the automatic shutdown";
    case ShutdownState:
        return "checking the automatic shutdown";
    }
    return "talking to the agent";
}

// Spelling used in debug logs; "Unknown" for a value outside the listed cases.
std::string_view RequestKind::name() const {
    switch (value) {
    case Snapshot:
        return "Snapshot";
    case ServiceStatus:
        return "ServiceStatus";
    case Subscribe:
        return "Subscribe";
    case Command:
        return "Command";
    case Enroll:
        return "Enroll";
    case ConfigView:
        return "ConfigView";
    case SetConfig:
        return "SetConfig";
    case TestSnmp:
        return "TestSnmp";
    case ShutdownAnswer:
        return "ShutdownAnswer";
    case ShutdownState:
        return "ShutdownState";
    }
    return "Unknown";
}

// Log text for a response's request kind, where "none" means the response matched no entry in
// flight.
std::string debug_text(std::optional<RequestKind> kind) {
    return kind ? std::string(kind->name()) : std::string("none");
}

namespace client {

// Any reason other than the two named ones ends in "invalid request".
std::string deny_text(message::DenyReason reason, RequestKind kind) {
    std::string out(kind.activity());
    switch (reason) {
    case message::DenyReason::NotPrivileged:
        out += ": not enough privileges";
        break;
    case message::DenyReason::ProtocolMismatch:
        out += ": incompatible protocol version";
        break;
    default:
        out += ": invalid request";
        break;
    }
    return out;
}

// 500 ms doubled per attempt and capped at 15 s: attempts 0, 1, 2, 3, 4 give 500, 1000, 2000,
// 4000, 8000 ms, and 5 would give 16000, so 15000. The shift is capped at 16 so it cannot
// overflow: 500 << 16 is 32,768,000, still cut to 15000.
std::chrono::milliseconds backoff_after(std::uint32_t attempts) {
    const std::uint64_t ms = std::uint64_t{500} << std::min<std::uint32_t>(attempts, 16);
    return std::chrono::milliseconds(std::min<std::uint64_t>(ms, 15'000));
}

// A missing endpoint and a refused connection both mean the agent is not running; a permission
// error means it refused this user; every other kind is Other.
DisconnectReason classify(const transport::IoError& e) {
    switch (e.kind) {
    case IoError::Kind::NotFound:
    case IoError::Kind::ConnectionRefused:
        return DisconnectReason::NotRunning;
    case IoError::Kind::PermissionDenied:
        return DisconnectReason::Refused;
    default:
        return DisconnectReason::Other;
    }
}

// ---- lines ----

namespace {

// Gives callers one shape: a framing error becomes an InvalidData I/O error carrying the codec's
// text, and a line becomes a present optional, leaving the empty optional to mean end of stream.
LineResult line_result(std::expected<std::string, codec::LineError> line) {
    if (!line) {
        return std::unexpected(
            transport::io_error(IoError::Kind::InvalidData, std::string(codec::line_error_text(line.error()))));
    }
    return std::optional<std::string>(std::move(*line));
}

}  // namespace

// Never blocks. Returns nullopt when no whole line is buffered and the channel has nothing now. A
// buffered line is served before the channel is read again, and at most one chunk is read per
// call. A read of zero bytes sets at_end; from then on the channel is not read, the unterminated
// rest is given as a last line, and then an empty optional marks the end.
std::optional<LineResult> poll_line(LineReader& reader) {
    if (auto line = reader.buffer.next_line()) {
        return line_result(std::move(*line));
    }
    if (!reader.at_end) {
        auto got = reader.channel->try_read(reader.chunk);
        if (!got) {
            return LineResult(std::unexpected(std::move(got.error())));
        }
        if (!*got) {
            return std::nullopt;  // nothing to read yet
        }
        if (**got > 0) {
            reader.buffer.append(std::string_view(reader.chunk.data(), **got));
            if (auto line = reader.buffer.next_line()) {
                return line_result(std::move(*line));
            }
            // A chunk that completes no line still returns nullopt; the caller waits for
            // readability and polls again.
            return std::nullopt;
        }
        reader.at_end = true;
    }
    // End of stream: what is left without a "\n" is a last line.
    if (auto last = reader.buffer.finish()) {
        return line_result(std::move(*last));
    }
    return LineResult(std::optional<std::string>());
}

// Has no time limit of its own: it alternates polling and waiting for readability until poll_line
// gives a line, an end or an error.
runtime::Task<LineResult> read_line(LineReader& reader) {
    for (;;) {
        if (auto line = poll_line(reader)) {
            co_return std::move(*line);
        }
        co_await reader.channel->wait_readable();
    }
}

// ---- writing ----

namespace {

// Writes may be partial, so the loop drops what was written and retries until the view is empty.
runtime::Task<std::expected<void, IoError>> write_all(transport::Channel& writer, std::string_view bytes) {
    while (!bytes.empty()) {
        auto n = co_await writer.write(std::span<const char>(bytes.data(), bytes.size()));
        if (!n) {
            co_return std::unexpected(std::move(n.error()));
        }
        // A write of zero bytes is an error; retrying it could loop forever without progress.
        if (*n == 0) {
            co_return std::unexpected(transport::io_error(IoError::Kind::WriteZero, "failed to write whole buffer"));
        }
        // The min keeps a reported count larger than the request from running past the view's end.
        bytes.remove_prefix(std::min(*n, bytes.size()));
    }
    co_return std::expected<void, IoError>{};
}

// An encoded line, then its "\n" as a write of its own, then the flush.
runtime::Task<std::expected<void, IoError>> write_line(transport::Channel& writer, const std::string& line) {
    if (auto r = co_await write_all(writer, line); !r) {
        co_return r;
    }
    if (auto r = co_await write_all(writer, "\n"); !r) {
        co_return r;
    }
    co_return co_await writer.flush();
}

}  // namespace

// An encoding failure is returned as InvalidData before any byte is written, so the stream stays
// in step.
runtime::Task<std::expected<void, IoError>> send(transport::Channel& writer, const message::ClientMessage& msg) {
    auto line = codec::encode_line(msg);
    if (!line) {
        co_return std::unexpected(transport::io_error(IoError::Kind::InvalidData, line.error()));
    }
    co_return co_await write_line(writer, *line);
}

// ---- time-outs ----

std::optional<Clock::time_point> pending_deadline(const PendingMap& pending, std::chrono::milliseconds timeout) {
    // The earliest send time of all entries plus the time-out, e.g. entries sent at 10 s and 12 s
    // with a 5 s time-out give 15 s. An empty map gives nullopt: no time-out is due.
    std::optional<Clock::time_point> earliest;
    for (const auto& [id, p] : pending) {
        if (!earliest || p.sent < *earliest) {
            earliest = p.sent;
        }
    }
    if (!earliest) {
        return std::nullopt;
    }
    return *earliest + timeout;
}

// With nothing in flight it sleeps until the clock's maximum, so in a race of waits it never
// finishes first. The deadline is read once, when the wait starts; the session loop recomputes it
// on every pass.
runtime::Task<void> next_pending_deadline(const PendingMap& pending, std::chrono::milliseconds timeout,
                                          const runtime::Clock& clock) {
    co_await clock.sleep_until(pending_deadline(pending, timeout).value_or(Clock::time_point::max()));
}

// ---- session ----

namespace {

// Empty once Unicode white space is removed at both ends.
bool is_blank(std::string_view line) {
    // An empty line counts as blank. A byte that is not valid UTF-8 makes the line not blank, so
    // it goes on to the decoder, which logs it.
    std::size_t pos = 0;
    while (pos < line.size()) {
        auto c = utf8::next(line, pos);
        if (!c || !branding::is_white_space(*c)) {
            return false;
        }
    }
    return true;
}

using SendResult = std::expected<void, IoError>;

// One wire request about to be made, with what its entry keeps.
struct Outgoing {
    // command and probe are copies kept in the entry, because body is moved into the wire message;
    // route uses them to report which device or target an answer belongs to.
    RequestKind kind;
    message::Request body;
    std::optional<DeviceCommand> command;
    std::optional<ProbeTarget> probe;
};

// Sent once per connection, in this order; on a fresh session they take ids 1 to 4.
std::vector<Outgoing> opening_requests() {
    namespace wire = message::request;
    std::vector<Outgoing> out;
    out.push_back({RequestKind::Subscribe, wire::Subscribe{}, std::nullopt, std::nullopt});
    out.push_back({RequestKind::Snapshot, wire::GetSnapshot{}, std::nullopt, std::nullopt});
    out.push_back({RequestKind::ServiceStatus, wire::GetServiceStatus{}, std::nullopt, std::nullopt});
    out.push_back({RequestKind::ShutdownState, wire::GetShutdownNotice{}, std::nullopt, std::nullopt});
    return out;
}

std::vector<Outgoing> tick_requests() {
    auto out = opening_requests();
    // Relies on Subscribe being first in opening_requests.
    out.erase(out.begin());  // the subscription is not renewed
    return out;
}

// A Refresh gives two requests, every other handled request one; a request of any other
// alternative gives an empty list, which send_requests writes nothing for.
std::vector<Outgoing> plan(ClientRequest req) {
    namespace wire = message::request;
    std::vector<Outgoing> out;
    auto& v = req.value;
    if (std::holds_alternative<ClientRequest::Refresh>(v)) {
        out.push_back({RequestKind::Snapshot, wire::GetSnapshot{}, std::nullopt, std::nullopt});
        out.push_back({RequestKind::ServiceStatus, wire::GetServiceStatus{}, std::nullopt, std::nullopt});
    } else if (auto* c = std::get_if<ClientRequest::SendCommand>(&v)) {
        // Copied before device_uid is moved into the wire body below.
        DeviceCommand command{c->device_uid, c->code};
        out.push_back({RequestKind::Command, wire::SendCommand{std::move(c->device_uid), c->code}, std::move(command),
                       std::nullopt});
    } else if (auto* e = std::get_if<ClientRequest::Enroll>(&v)) {
        out.push_back({RequestKind::Enroll, wire::Enroll{std::move(e->blob)}, std::nullopt, std::nullopt});
    } else if (std::holds_alternative<ClientRequest::LoadConfig>(v)) {
        out.push_back({RequestKind::ConfigView, wire::GetConfigView{}, std::nullopt, std::nullopt});
    } else if (auto* sc = std::get_if<ClientRequest::SaveConfig>(&v)) {
        out.push_back({RequestKind::SetConfig, wire::SetConfig{std::move(sc->patch)}, std::nullopt, std::nullopt});
    } else if (auto* p = std::get_if<ClientRequest::ProbeTarget>(&v)) {
        // Copied before target is moved into the wire body below.
        ProbeTarget target{p->target.host, p->target.port};
        out.push_back({RequestKind::TestSnmp, wire::TestSnmpTarget{std::move(p->target), std::move(p->based_on)},
                       std::nullopt, std::move(target)});
    } else if (auto* a = std::get_if<ClientRequest::AnswerShutdown>(&v)) {
        // Both answers carry the same episode; defer chooses which wire request is sent.
        message::Request body = a->defer ? message::Request(wire::ShutdownDefer{a->episode})
                                         : message::Request(wire::ShutdownIgnore{a->episode});
        out.push_back({RequestKind::ShutdownAnswer, std::move(body), std::nullopt, std::nullopt});
    }
    return out;
}

// Coroutines here take their arguments as named values: g++ 12 destroys a
// brace-initialised temporary inside a co_await expression twice.
struct Session {
    // Owned by the caller, so entries left when the session ends can still be failed there.
    PendingMap& pending;
    const EventSender& events;
    const runtime::Clock& clock;
    // Starts at 1 for each session; in run_client_with each connection gets a new, empty map, so
    // ids never meet an older entry.
    std::uint64_t next_id = 1;

    // Takes the next id and makes the entry, before anything is written.
    message::RequestMessage record(Outgoing o) {
        // The entry exists before the bytes go out, so a response read right after the write finds
        // it, and an entry whose write fails is still there to be reported as interrupted.
        const std::uint64_t id = next_id++;
        pending.insert_or_assign(id, Pending{o.kind, clock.now(), std::move(o.command), std::move(o.probe)});
        return message::RequestMessage{id, std::move(o.body)};
    }

    // A request that could not be encoded fails alone; nothing was written,
    // so the connection and the requests in flight on it are fine.
    void refuse(std::uint64_t id, const std::string& why) {
        // The id was recorded just before encoding, so the node is always present.
        auto node = pending.extract(id);
        Pending& p = node.mapped();
        events.send(ClientEvent::Failed{p.kind, std::move(p.command), std::string(p.kind.activity()) + ": " + why});
    }

    // Ids are collected first and extracted afterwards, because removing from the map while
    // iterating it would break the loop. An entry expires at exactly the time-out; a send time
    // later than now counts as age zero rather than a negative age.
    void expire(std::chrono::milliseconds timeout) {
        const auto now = clock.now();
        std::vector<std::uint64_t> expired;
        for (const auto& [id, p] : pending) {
            const auto age = now > p.sent ? now - p.sent : Clock::duration::zero();
            if (age >= timeout) {
                expired.push_back(id);
            }
        }
        for (auto id : expired) {
            auto node = pending.extract(id);
            Pending& p = node.mapped();
            events.send(ClientEvent::Failed{p.kind, std::move(p.command),
                                            std::string(p.kind.activity()) + std::string(client::timeout_suffix)});
        }
    }

    // An id with no entry: already expired, answered before, or never sent on this connection.
    static void unmatched(std::uint64_t id, const message::Response& res) {
        logging::warn(log_target, "unmatched response id",
                      {logging::field("id", id), logging::debug_field("other", message::debug_text(res))});
    }

    // Logged at debug only, and the fields are not built at all when debug is off.
    static void unexpected_variant(const message::Response& res, RequestKind kind) {
        if (logging::enabled(logging::Level::Debug)) {
            logging::debug(log_target, "unexpected response variant",
                           {logging::debug_field("other", message::debug_text(res)),
                            logging::quoted("kind", std::string(kind.name()))});
        }
    }

    // State responses (Snapshot, ServiceStatus, ConfigView, ShutdownNotice) are forwarded whether
    // or not an entry matched, so an answer arriving after its time-out still updates the program.
    // A plain Ok for a kind other than Command, Enroll or SetConfig sends nothing; its entry is
    // simply dropped.
    void route(message::ResponseMessage msg) {
        namespace res = message::response;
        // Taken out before the variant is looked at: a second answer with the
        // same id finds nothing.
        std::optional<Pending> entry;
        if (auto node = pending.extract(msg.id)) {
            entry = std::move(node.mapped());
        }
        const std::optional<RequestKind> kind = entry ? std::optional<RequestKind>(entry->kind) : std::nullopt;
        auto is = [&](RequestKind k) { return kind && *kind == k; };
        auto& r = msg.res;

        if (std::holds_alternative<res::Ok>(r)) {
            // Needs the stored command, since Ok itself says nothing about which device was
            // commanded.
            if (is(RequestKind::Command) && entry->command) {
                events.send(ClientEvent::CommandDone{entry->command->device_uid, entry->command->code});
            } else if (is(RequestKind::Enroll)) {
                events.send(ClientEvent::EnrollAccepted{std::nullopt});
            } else if (is(RequestKind::SetConfig)) {
                events.send(ClientEvent::ConfigSaved{std::nullopt});
            }
        } else if (auto* w = std::get_if<res::OkWithWarning>(&r)) {
            if (is(RequestKind::Enroll)) {
                events.send(ClientEvent::EnrollAccepted{std::move(w->message)});
            } else if (is(RequestKind::SetConfig)) {
                events.send(ClientEvent::ConfigSaved{std::move(w->message)});
            } else {
                logging::warn(
                    log_target, "ok with warning for a request that has no handler for it",
                    {logging::debug_field("kind", debug_text(kind)), logging::display("message", w->message)});
            }
        } else if (auto* s = std::get_if<res::Snapshot>(&r)) {
            events.send(ClientEvent::Devices{std::move(s->snapshot.devices)});
        } else if (auto* st = std::get_if<res::ServiceStatus>(&r)) {
            events.send(ClientEvent::Status{std::move(st->status)});
        } else if (auto* cv = std::get_if<res::ConfigView>(&r)) {
            events.send(ClientEvent::Config{std::move(cv->view)});
        } else if (auto* n = std::get_if<res::ShutdownNotice>(&r)) {
            events.send(ClientEvent::Notice{std::move(n->notice)});
        } else if (auto* p = std::get_if<res::SnmpProbe>(&r)) {
            // Only a TestSnmp entry with its stored target can be reported; the result alone lacks
            // host and port.
            if (is(RequestKind::TestSnmp) && entry->probe) {
                events.send(ClientEvent::Probe{entry->probe->host, entry->probe->port, std::move(p->result)});
            } else if (kind) {
                unexpected_variant(r, *kind);
            } else {
                unmatched(msg.id, r);
            }
        } else if (std::holds_alternative<res::ConfigRaw>(r)) {
            if (kind) {
                unexpected_variant(r, *kind);
            } else {
                unmatched(msg.id, r);
            }
        } else if (auto* d = std::get_if<res::Denied>(&r)) {
            // Without an entry there is no kind to name in the text, so the denial is only logged.
            if (entry) {
                events.send(
                    ClientEvent::Failed{entry->kind, std::move(entry->command), deny_text(d->reason, entry->kind)});
            } else {
                unmatched(msg.id, r);
            }
        } else if (auto* e = std::get_if<res::Error>(&r)) {
            if (entry) {
                events.send(ClientEvent::Failed{entry->kind, std::move(entry->command), std::move(e->message)});
            } else {
                unmatched(msg.id, r);
            }
        }
    }

    // A blank or undecodable line is dropped and the connection kept; one bad line does not end
    // the session.
    void take_line(std::string_view line) {
        if (is_blank(line)) {
            return;
        }
        auto decoded = codec::decode_line(line);
        if (!decoded) {
            logging::warn(log_target, "undecodable line from the agent", {logging::display("error", decoded.error())});
            return;
        }
        if (auto* push = std::get_if<message::PushMessage>(&*decoded)) {
            events.send(ClientEvent::Pushed{std::move(push->push)});
        } else if (auto* response = std::get_if<message::ResponseMessage>(&*decoded)) {
            route(std::move(*response));
        }
        // A second welcome means nothing.
    }
};

// Writes each request after making its entry; stops at the first error,
// leaving that entry in flight.
runtime::Task<SendResult> send_requests(transport::Channel& writer, Session& s, std::vector<Outgoing>& out) {
    // An encoding failure fails that request alone and the loop moves on; a write failure ends the
    // loop, and entries not yet recorded are never made.
    for (auto& o : out) {
        message::RequestMessage request = s.record(std::move(o));
        const std::uint64_t id = request.id;
        const message::ClientMessage msg = std::move(request);
        auto line = codec::encode_line(msg);
        if (!line) {
            s.refuse(id, line.error());
            continue;
        }
        auto r = co_await write_line(writer, *line);
        if (!r) {
            co_return r;
        }
    }
    co_return SendResult{};
}

}  // namespace

// Returns success when the agent closes the stream and an error on any read or write failure;
// there is no other way out, as no cancel token reaches it. Entries still in flight are left in
// pending for the caller.
runtime::Task<std::expected<void, IoError>> run_session_with_requests(transport::Channel& writer, LineReader& reader,
                                                                      PendingMap& pending, RequestReceiver& requests,
                                                                      const EventSender& events,
                                                                      std::chrono::milliseconds refresh,
                                                                      std::chrono::milliseconds request_timeout,
                                                                      const runtime::Clock& clock) {
    Session s{pending, events, clock};
    auto opening = opening_requests();
    if (auto r = co_await send_requests(writer, s, opening); !r) {
        co_return r;
    }
    // The refresh timer's first tick is due at once and taken here. Later
    // ticks keep to the grid from now on, so ticks missed while a write held
    // the session are delivered one after another.
    auto next_tick = clock.now() + refresh;
    bool queue_open = true;

    for (;;) {
        // Poll the sources from a random one; the first found ready is served.
        // Polling takes nothing that is not handled right away.
        bool served = false;
        // A random start means a steady stream of lines cannot hold off ticks, time-outs or
        // requests: each source is first in turn by chance.
        const std::size_t start = runtime::random_index(4);
        for (std::size_t i = 0; i < 4 && !served; ++i) {
            switch ((start + i) % 4) {
            case 0:
                if (auto line = poll_line(reader)) {
                    served = true;
                    // A read error ends the session with that error.
                    if (!*line) {
                        co_return std::unexpected(std::move(line->error()));
                    }
                    // End of stream: the agent closed; any unterminated last line was already
                    // given by poll_line.
                    if (!**line) {
                        co_return std::expected<void, IoError>{};  // the agent closed
                    }
                    s.take_line(***line);
                }
                break;
            case 1:
                if (clock.now() >= next_tick) {
                    served = true;
                    // Advancing by refresh, not from now, keeps the grid: with refresh 5 s and a
                    // write holding the session until 17 s, the ticks due at 5, 10 and 15 s are
                    // served on three successive passes.
                    next_tick += refresh;
                    auto out = tick_requests();
                    if (auto r = co_await send_requests(writer, s, out); !r) {
                        co_return r;
                    }
                }
                break;
            case 2:
                // Time-outs are checked only when the earliest entry is due, so a pass without due
                // entries costs no map walk in expire.
                if (auto due = pending_deadline(pending, request_timeout); due && clock.now() >= *due) {
                    served = true;
                    s.expire(request_timeout);
                }
                break;
            case 3:
                if (queue_open) {
                    if (auto req = requests.try_take()) {
                        served = true;
                        auto out = plan(std::move(*req));
                        if (auto r = co_await send_requests(writer, s, out); !r) {
                            co_return r;
                        }
                    } else if (requests.closed()) {
                        served = true;
                        queue_open = false;
                    }
                }
                break;
            }
        }
        if (served) {
            continue;
        }
        // Nothing ready: sleep until something may be. Only readiness is
        // awaited, so whichever wait loses the race loses nothing.
        if (queue_open) {
            co_await (reader.channel->wait_readable() || clock.sleep_until(next_tick) ||
                      next_pending_deadline(pending, request_timeout, clock) ||
                      runtime::wait_ready(requests.readiness()));
        } else {
            // Once the queue is seen closed it is left out of the wait, as it has nothing more to
            // give.
            co_await (reader.channel->wait_readable() || clock.sleep_until(next_tick) ||
                      next_pending_deadline(pending, request_timeout, clock));
        }
    }
}

// ---- client task ----

namespace {

// The first line, waited for at most `limit`.
runtime::Task<LineResult> read_welcome_line(LineReader& reader, std::chrono::milliseconds limit,
                                            const runtime::Clock& clock) {
    // The deadline is fixed before the loop, so bytes trickling in wake the loop but do not extend
    // the wait: with a 3 s limit the welcome must be whole within about 3 s.
    const auto deadline = clock.now() + limit;
    for (;;) {
        if (auto line = poll_line(reader)) {
            co_return std::move(*line);
        }
        if (clock.now() >= deadline) {
            co_return std::unexpected(transport::io_error(IoError::Kind::TimedOut, std::string(welcome_timeout_text)));
        }
        co_await (reader.channel->wait_readable() || clock.sleep_until(deadline));
    }
}

// Only a Welcome with protocol_version 1 is accepted; a push, a response or another version first
// counts as incompatible.
std::optional<message::Welcome> accepted_welcome(std::string_view line) {
    auto decoded = codec::decode_line(line);
    if (!decoded) {
        return std::nullopt;
    }
    auto* welcome = std::get_if<message::Welcome>(&*decoded);
    if (!welcome || welcome->protocol_version != 1) {
        return std::nullopt;
    }
    return std::move(*welcome);
}

// Each remaining entry, including one whose write failed, is reported as interrupted; the map is
// cleared after the loop, not during it.
void fail_in_flight(PendingMap& pending, const EventSender& events) {
    for (auto& [id, p] : pending) {
        events.send(ClientEvent::Failed{p.kind, std::move(p.command),
                                        std::string(p.kind.activity()) + std::string(interrupted_suffix)});
    }
    pending.clear();
}

}  // namespace

// Each pass opens one connection and ends with a delay, even after a clean close. A failed step
// sets failure, reported once below; a close before the welcome or a wrong welcome sends its own
// Disconnected and leaves failure empty, so the program gets exactly one event per pass.
runtime::Task<void> run_client_with(EventSender events, RequestReceiver requests, runtime::CancelToken cancel,
                                    transport::Opener opener, Timing timing) {
    const runtime::Clock& clock = *timing.clock;
    std::uint32_t attempts = 0;
    while (!cancel.cancelled()) {
        std::optional<IoError> failure;
        bool welcomed = false;
        {
            auto opened = co_await opener();
            if (!opened) {
                failure = std::move(opened.error());
            } else {
                transport::Channel& channel = **opened;
                LineReader reader(channel);
                const message::ClientMessage hello = message::Hello{};
                auto first = co_await send(channel, hello);
                if (!first) {
                    failure = std::move(first.error());
                } else if (auto line = co_await read_welcome_line(reader, timing.welcome_timeout, clock); !line) {
                    failure = std::move(line.error());
                } else if (!*line) {
                    events.send(ClientEvent::Disconnected{DisconnectReason::Incompatible,
                                                          std::string(closed_before_welcome_text)});
                } else if (auto welcome = accepted_welcome(**line); !welcome) {
                    events.send(
                        ClientEvent::Disconnected{DisconnectReason::Incompatible, std::string(incompatible_text)});
                } else {
                    events.send(ClientEvent::Connected{std::move(welcome->agent_version), welcome->privileged});
                    welcomed = true;
                    // A fresh map per connection: ids from a dropped connection cannot match
                    // answers on the next.
                    PendingMap pending;
                    auto ended = co_await run_session_with_requests(channel, reader, pending, requests, events,
                                                                    timing.refresh, timing.request_timeout, clock);
                    // Runs before the Disconnected event, so the program sees its requests fail
                    // before it sees the connection go.
                    fail_in_flight(pending, events);
                    if (ended) {
                        events.send(ClientEvent::Disconnected{DisconnectReason::Closed, std::string(closed_text)});
                    } else {
                        failure = std::move(ended.error());
                    }
                }
            }
        }  // the channel is closed here
        // Only a connection that got a welcome resets the count, so after a session ends the next
        // delay is backoff(0); three failed opens in a row wait backoff(0), backoff(1),
        // backoff(2).
        if (welcomed) {
            attempts = 0;
        }
        if (failure) {
            events.send(ClientEvent::Disconnected{classify(*failure), transport::error_text(*failure)});
        }
        const auto delay = timing.backoff(attempts);
        // Saturates instead of wrapping back to zero and the shortest delay.
        if (attempts < std::numeric_limits<std::uint32_t>::max()) {
            ++attempts;
        }
        // Whichever ends first; a cancellation is seen at the top either way.
        const auto until = clock.now() + delay;
        co_await (clock.sleep_until(until) || cancel.wait());
    }
    // A program that sees the events end must find its requests refused, so
    // the requests' receiver goes first: g++ 12 destroys a coroutine's
    // parameters in the order they were made, the events' sender first.
    RequestReceiver{std::move(requests)};
}

runtime::Task<void> run_client(EventSender events, RequestReceiver requests, runtime::CancelToken cancel) {
    transport::Opener opener = transport::open_channel;
    Timing timing;
    return run_client_with(std::move(events), std::move(requests), std::move(cancel), std::move(opener),
                           std::move(timing));
}

// ---- program side ----

struct Link::Inbox {
    // Shared by the forwarding task and the Link; mutex guards events and ended, and wake is
    // called outside it.
    std::mutex mutex;
    std::deque<ClientEvent> events;
    bool ended = false;
    std::function<void()> wake;
};

namespace {

// Drains every event ready, calling wake after each, and only then checks whether the queue is
// closed; events sent before the close are all in the inbox before ended is set.
runtime::Task<void> forward_events(EventReceiver events, std::shared_ptr<Link::Inbox> inbox) {
    for (;;) {
        co_await runtime::wait_ready(events.readiness());
        while (auto ev = events.try_take()) {
            {
                std::lock_guard lock(inbox->mutex);
                inbox->events.push_back(std::move(*ev));
            }
            if (inbox->wake) {
                inbox->wake();
            }
        }
        if (events.closed()) {
            {
                std::lock_guard lock(inbox->mutex);
                inbox->ended = true;
            }
            if (inbox->wake) {
                inbox->wake();
            }
            co_return;
        }
    }
}

}  // namespace

Link::Link(RequestSender requests, runtime::CancelToken cancel, std::shared_ptr<Inbox> inbox)
    : requests_(std::move(requests)), cancel_(std::move(cancel)), inbox_(std::move(inbox)) {}

// Uses the platform's channel opener and default timing.
Link Link::start(runtime::Runtime& rt, std::function<void()> wake) {
    return start_with(rt, std::move(wake), transport::open_channel, Timing{});
}

// Makes the request and event queues and spawns two tasks: the client, which takes the event
// sender and request receiver, and the forwarder, which takes the event receiver and a share of
// the inbox. The Link keeps the request sender, the cancel token and its own share of the inbox.
Link Link::start_with(runtime::Runtime& rt, std::function<void()> wake, transport::Opener opener, Timing timing) {
    auto [request_tx, request_rx] = runtime::make_queue<ClientRequest>();
    auto [event_tx, event_rx] = runtime::make_queue<ClientEvent>();
    runtime::CancelToken cancel;
    auto inbox = std::make_shared<Inbox>();
    inbox->wake = std::move(wake);

    rt.spawn([events = std::move(event_tx), requests = std::move(request_rx), cancel, opener = std::move(opener),
              timing = std::move(timing)]() mutable {
        return run_client_with(std::move(events), std::move(requests), cancel, std::move(opener), std::move(timing));
    });
    rt.spawn([events = std::move(event_rx), inbox]() mutable { return forward_events(std::move(events), inbox); });
    return Link(std::move(request_tx), std::move(cancel), std::move(inbox));
}

// Returns the queue's answer, which the client side refuses once it has ended.
bool Link::send(ClientRequest request) const {
    return requests_.send(std::move(request));
}

// A further sender for the same queue, for code that sends without holding the Link.
RequestSender Link::requests() const {
    return requests_;
}

// Events come out in the order the forwarder put them in; nullopt when none is waiting now.
std::optional<ClientEvent> Link::poll() {
    std::lock_guard lock(inbox_->mutex);
    if (inbox_->events.empty()) {
        return std::nullopt;
    }
    std::optional<ClientEvent> ev(std::move(inbox_->events.front()));
    inbox_->events.pop_front();
    return ev;
}

// True only once the forwarder has seen the queue close and every event has been polled, so a
// caller that stops at ended loses nothing.
bool Link::ended() const {
    std::lock_guard lock(inbox_->mutex);
    return inbox_->ended && inbox_->events.empty();
}

// Cancels the token that the client task checks before each connection and races against its retry
// delay.
void Link::cancel() const {
    cancel_.cancel();
}

}  // namespace client

}  // namespace vantorel_ipc
