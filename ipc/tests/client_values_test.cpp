// Requests, events and their texts; error classification; writing one
// message; taking lines from a channel.

#include "ipc/client.hpp"
#include "ipc/tests/client_fake_agent.hpp"

#include <asio.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>

namespace vantorel_ipc {
namespace {

using transport::IoError;
using testing::run;

// Checks every request kind against one table of its wire number, name and activity phrase, so a
// new kind needs a new row here or it goes untested.
TEST(ClientKinds, PhrasesAndNames) {
    struct Row {
        RequestKind kind;
        std::uint8_t value;
        const char* name;
        const char* phrase;
    };
    const Row rows[] = {
        {RequestKind::Snapshot, 1, "Snapshot", "reading the UPS state"},
        {RequestKind::ServiceStatus, 2, "ServiceStatus", "reading the diagnostics"},
        {RequestKind::Subscribe, 3, "Subscribe", "subscribing to updates"},
        {RequestKind::Command, 4, "Command", "sending a command to the UPS"},
        {RequestKind::Enroll, 5, "Enroll", "connecting to the cloud"},
        {RequestKind::ConfigView, 6, "ConfigView", "reading the configuration"},
        {RequestKind::SetConfig, 7, "SetConfig", "saving the configuration"},
        {RequestKind::TestSnmp, 8, "TestSnmp", "testing the SNMP target"},
        {RequestKind::ShutdownAnswer, 9, "ShutdownAnswer", "answering the automatic shutdown"},
        {RequestKind::ShutdownState, 10, "ShutdownState", "checking the automatic shutdown"},
    };
    for (const auto& r : rows) {
        // The uint8_t value is widened to int so that a mismatch prints as a number rather than as
        // a character.
        EXPECT_EQ(static_cast<int>(r.kind.value), r.value);
        EXPECT_EQ(r.kind.name(), r.name);
        EXPECT_EQ(r.kind.activity(), r.phrase);
    }
    // An empty optional gives "none" rather than any kind's name.
    EXPECT_EQ(debug_text(std::optional<RequestKind>()), "none");
    EXPECT_EQ(debug_text(std::optional<RequestKind>(RequestKind::Command)), "Command");
}

TEST(ClientKinds, DenyTexts) {
    using message::DenyReason;
    // A deny text is the kind's activity phrase, a colon, then the reason's text. For example,
    // SetConfig with NotPrivileged gives "saving the configuration" followed by ": not enough
    // privileges".
    EXPECT_EQ(client::deny_text(DenyReason::NotPrivileged, RequestKind::SetConfig),
              "saving the configuration: not enough privileges");
    EXPECT_EQ(client::deny_text(DenyReason::ProtocolMismatch, RequestKind::Command),
              "sending a command to the UPS: incompatible protocol version");
    EXPECT_EQ(client::deny_text(DenyReason::Malformed, RequestKind::Enroll),
              "connecting to the cloud: invalid request");
}

// Pins the numeric value of each DisconnectReason so that these numbers cannot shift, and pins the
// two fixed disconnect texts.
TEST(ClientKinds, DisconnectReasonNumbers) {
    EXPECT_EQ(static_cast<int>(DisconnectReason::NotRunning), 1);
    EXPECT_EQ(static_cast<int>(DisconnectReason::Refused), 2);
    EXPECT_EQ(static_cast<int>(DisconnectReason::Incompatible), 3);
    EXPECT_EQ(static_cast<int>(DisconnectReason::Closed), 4);
    EXPECT_EQ(static_cast<int>(DisconnectReason::Other), 5);
    EXPECT_EQ(client::closed_before_welcome_text, "la connessione si è interrotta prima della risposta di benvenuto");
    EXPECT_EQ(client::incompatible_text, "versione di protocollo non compatibile");
}

// Classification goes by the errno number alone. ENOENT and ECONNREFUSED both give NotRunning,
// EACCES and EPERM give Refused, and every other number in the table gives Other. The error text
// is the system message followed by "(os error N)" with the raw number.
TEST(ClientClassify, OsErrorsByTheirNumber) {
    struct Row {
        int errnum;
        DisconnectReason reason;
        const char* text;
    };
    const Row rows[] = {
        {ENOENT, DisconnectReason::NotRunning, "No such file or directory (os error 2)"},
        {ECONNREFUSED, DisconnectReason::NotRunning, "Connection refused (os error 111)"},
        {EACCES, DisconnectReason::Refused, "Permission denied (os error 13)"},
        {EPERM, DisconnectReason::Refused, "Operation not permitted (os error 1)"},
        {ECONNRESET, DisconnectReason::Other, "Connection reset by peer (os error 104)"},
        {EPIPE, DisconnectReason::Other, "Broken pipe (os error 32)"},
        {ETIMEDOUT, DisconnectReason::Other, "Connection timed out (os error 110)"},
        {EMFILE, DisconnectReason::Other, "Too many open files (os error 24)"},
    };
    for (const auto& r : rows) {
        // os_error wraps a raw errno value into an IoError.
        const auto e = transport::os_error(r.errnum);
        EXPECT_EQ(client::classify(e), r.reason) << r.errnum;
        EXPECT_EQ(transport::error_text(e), r.text);
    }
}

// Errors raised by the transport itself rather than by the OS are still classified. An untrusted
// socket owner counts as Refused, and invalid data counts as Other.
TEST(ClientClassify, ErrorsOfOurOwn) {
    const auto untrusted = transport::untrusted_owner_error();
    EXPECT_EQ(client::classify(untrusted), DisconnectReason::Refused);
    EXPECT_EQ(transport::error_text(untrusted), transport::untrusted_owner_text);
    // untrusted_owner is an optional member, so it is asserted before being dereferenced below.
    ASSERT_TRUE(untrusted.untrusted_owner);
    EXPECT_EQ(transport::debug_text(*untrusted.untrusted_owner),
              "UntrustedOwner(\"the socket is not owned by the agent service account; refusing to talk to it\")");
    const auto invalid = transport::io_error(IoError::Kind::InvalidData, "stream did not contain valid UTF-8");
    EXPECT_EQ(client::classify(invalid), DisconnectReason::Other);
    EXPECT_EQ(transport::error_text(invalid), "stream did not contain valid UTF-8");
    // Asio's own codes for OS errors keep their number.
    const std::error_code refused(ECONNREFUSED, asio::system_category());
    // An asio error_code in the system category classifies the same as the plain errno, so
    // ECONNREFUSED still gives NotRunning.
    EXPECT_EQ(client::classify(transport::io_error(refused)), DisconnectReason::NotRunning);
}

// Events compare by their whole payload. a and c differ only in the command number, 4 against 5,
// and that alone makes them unequal.
TEST(ClientValues, EventsAndRequestsCompareByContent) {
    ClientEvent a = ClientEvent::Failed{RequestKind::Command, DeviceCommand{"ups-1", 4}, "x"};
    ClientEvent b = ClientEvent::Failed{RequestKind::Command, DeviceCommand{"ups-1", 4}, "x"};
    ClientEvent c = ClientEvent::Failed{RequestKind::Command, DeviceCommand{"ups-1", 5}, "x"};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // The request alternative is reached through the value variant, so std::get fails if the
    // variant holds another alternative.
    ClientRequest r = ClientRequest::AnswerShutdown{5, false};
    EXPECT_EQ(std::get<ClientRequest::AnswerShutdown>(r.value).episode, 5u);
}

// ---- writing and reading through a channel ----

// A channel that takes at most `accept` bytes per write and records each
// write; reads come from a script of chunks.
class ScriptedChannel final : public transport::Channel {
public:
    // The default of 1 << 20, which is 1048576 bytes, lets a whole message go in one write unless
    // a test lowers it.
    std::size_t accept = 1 << 20;
    // When set, every write fails with this error before anything is recorded in writes.
    std::optional<IoError> fail_write;
    std::vector<std::string> writes;
    int flushes = 0;
    // Each script entry is handled as follows. An error is returned as the read's error. An empty
    // optional makes the read report that it would wait. An empty string makes the read return
    // zero bytes.
    std::deque<std::expected<std::optional<std::string>, IoError>> reads;  // none: would wait; "": end

    // Copies at most into.size() bytes. Any leftover is pushed back to the front, so the next read
    // continues mid-chunk.
    std::expected<std::optional<std::size_t>, IoError> try_read(std::span<char> into) override {
        if (reads.empty()) {
            return std::nullopt;
        }
        auto next = std::move(reads.front());
        reads.pop_front();
        if (!next) {
            return std::unexpected(next.error());
        }
        // This consumes the "would wait" entry, so a later read moves on to the next chunk.
        if (!*next) {
            return std::nullopt;
        }
        // For an empty string n is 0, and the reader takes a zero-byte read as end of stream.
        auto n = std::min(into.size(), (*next)->size());
        std::copy_n((*next)->data(), n, into.data());
        if (n < (*next)->size()) {
            reads.push_front(std::optional<std::string>((*next)->substr(n)));
        }
        return n;
    }
    // Completes at once, so a reader that waits simply retries try_read and takes the next script
    // entry.
    runtime::Task<void> wait_readable() override { co_return; }
    runtime::Task<std::expected<std::size_t, IoError>> write(std::span<const char> bytes) override {
        if (fail_write) {
            co_return std::unexpected(*fail_write);
        }
        // With accept set to 0, the write returns zero bytes.
        const auto n = std::min(accept, bytes.size());
        writes.emplace_back(bytes.data(), n);
        co_return n;
    }
    runtime::Task<std::expected<void, IoError>> flush() override {
        ++flushes;
        co_return std::expected<void, IoError>{};
    }
};

// send issues the JSON text and the newline as two separate write calls, then flushes exactly
// once.
TEST(ClientSend, LineAndNewlineAreSeparateWritesThenAFlush) {
    ScriptedChannel ch;
    const message::ClientMessage msg = message::RequestMessage{7, message::request::GetSnapshot{}};
    auto r = run(client::send(ch, msg));
    EXPECT_TRUE(r);
    EXPECT_EQ(ch.writes, (std::vector<std::string>{R"({"t":"request","id":7,"req":{"t":"get_snapshot"}})", "\n"}));
    EXPECT_EQ(ch.flushes, 1);
}

// With only 4 bytes accepted per write, send keeps writing the remainder. Each piece is at most 4
// bytes, and the pieces join into the full line ending with its newline.
TEST(ClientSend, ShortWritesAreContinued) {
    ScriptedChannel ch;
    ch.accept = 4;
    const message::ClientMessage msg = message::Hello{};
    EXPECT_TRUE(run(client::send(ch, msg)));
    std::string all;
    for (const auto& w : ch.writes) {
        EXPECT_LE(w.size(), 4u);
        all += w;
    }
    EXPECT_EQ(all, "{\"t\":\"hello\",\"protocol_version\":1}\n");
}

// A write that accepts nothing is reported as WriteZero rather than retried forever, and no flush
// follows.
TEST(ClientSend, AZeroByteWriteFails) {
    ScriptedChannel ch;
    ch.accept = 0;
    const message::ClientMessage msg = message::Hello{};
    auto r = run(client::send(ch, msg));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, IoError::Kind::WriteZero);
    EXPECT_EQ(ch.flushes, 0);
}

// The channel's error comes back as it is. Nothing is recorded, because fail_write is checked
// before the write is stored.
TEST(ClientSend, TheFirstWriteErrorIsReturnedUnchanged) {
    ScriptedChannel ch;
    ch.fail_write = transport::os_error(EPIPE);
    const message::ClientMessage msg = message::Hello{};
    auto r = run(client::send(ch, msg));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), transport::os_error(EPIPE));
    EXPECT_TRUE(ch.writes.empty());
}

// Traced through the script: "ab" has no newline, so no line yet. "c\r\nde" completes "abc" with
// the carriage return dropped and leaves "de". The would-wait entry gives nothing. "f\ng" yields
// "def" and leaves "g". End of stream then delivers the unterminated "g", and every later call
// reports end as nullopt.
TEST(ClientLines, SplitsAcrossReadsAndDeliversTheLastLineAtEnd) {
    ScriptedChannel ch;
    ch.reads.push_back(std::optional<std::string>("ab"));
    ch.reads.push_back(std::optional<std::string>("c\r\nde"));
    ch.reads.push_back(std::optional<std::string>());  // nothing for now
    ch.reads.push_back(std::optional<std::string>("f\ng"));
    ch.reads.push_back(std::optional<std::string>(""));  // end of stream
    client::LineReader reader(ch);
    // poll_line returns empty when no complete line is ready without waiting.
    EXPECT_FALSE(client::poll_line(reader));  // "ab": no line yet
    auto l1 = client::poll_line(reader);
    // The outer optional says a result is ready, the inner result must be a success, and its value
    // is the line itself.
    ASSERT_TRUE(l1 && *l1);
    EXPECT_EQ(**l1, std::optional<std::string>("abc"));
    EXPECT_FALSE(client::poll_line(reader));  // would wait
    EXPECT_EQ(run(client::read_line(reader)), client::LineResult(std::optional<std::string>("def")));
    EXPECT_EQ(run(client::read_line(reader)), client::LineResult(std::optional<std::string>("g")));
    EXPECT_EQ(run(client::read_line(reader)), client::LineResult(std::nullopt));
    // End of stream stays sticky: asking again gives nullopt again.
    EXPECT_EQ(run(client::read_line(reader)), client::LineResult(std::nullopt));
}

// After "ok", the next line holds bytes that are not valid UTF-8, so that read fails with the
// transport's UTF-8 text and classifies as Other.
TEST(ClientLines, InvalidUtf8AndReadErrorsEndTheStream) {
    ScriptedChannel ch;
    ch.reads.push_back(std::optional<std::string>("ok\n\xff\xfe\n"));
    ch.reads.push_back(std::unexpected(transport::os_error(ECONNRESET)));
    client::LineReader reader(ch);
    EXPECT_EQ(run(client::read_line(reader)), client::LineResult(std::optional<std::string>("ok")));
    auto bad = run(client::read_line(reader));
    ASSERT_FALSE(bad);
    EXPECT_EQ(transport::error_text(bad.error()), "stream did not contain valid UTF-8");
    EXPECT_EQ(client::classify(bad.error()), DisconnectReason::Other);
    // The reader still reads after the UTF-8 failure, so the next call reaches the scripted
    // ECONNRESET and returns it unchanged.
    auto reset = run(client::read_line(reader));
    ASSERT_FALSE(reset);
    EXPECT_EQ(reset.error(), transport::os_error(ECONNRESET));
}

}  // namespace
}  // namespace vantorel_ipc
