/*
 * Tests the codec in three groups: encoding client messages into JSON lines, decoding agent lines
 * into messages, and cutting a byte stream into lines with LineBuffer. The encode tests compare
 * exact output text, so key order, null for an absent optional, numbers for enum choices and
 * tagged objects for secrets are all fixed by them. The decode tests look for a part of the error
 * text, because some texts carry a position. The line tests pass reads through lines_of, which
 * acts like a connection: it appends each read, drains every ready line, stops at the first error
 * and calls finish at the end. summary shortens very long lines so that a failure stays readable.
 */
#include "ipc/codec.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace vantorel_ipc;
using namespace vantorel_ipc::message;
using namespace vantorel_ipc::config;

namespace {

// Reports an encoding error as a test failure and then returns an empty string, so the comparison
// that follows also fails instead of value() throwing.
std::string encoded(const ClientMessage& m) {
    auto line = codec::encode_line(m);
    EXPECT_TRUE(line) << line.error();
    return line.value_or("");
}

// The id defaults to 7, which is why every expected line in the tests that use this helper begins
// with "id":7.
std::string request_line(Request r, std::uint64_t id = 7) { return encoded(RequestMessage{id, std::move(r)}); }

// Fields left unset here (from, name, v3) encode as null, as the expected lines show; V2c encodes
// as 1.
SnmpTargetPatch v2c_target() {
    SnmpTargetPatch t;
    t.host = "10.0.0.5";
    t.port = 161;
    t.version = SnmpVersionChoice::V2c;
    t.community = SecretSet{"public"};
    return t;
}

}  // namespace

// The "t" tag always comes first, and ids are plain unsigned numbers up to the largest uint64
// value. Unit requests carry only their tag, while the others carry their fields in declaration
// order.
TEST(CodecEncode, EnvelopesAndRequests) {
    struct Case {
        ClientMessage message;
        std::string line;
    };
    const std::vector<Case> cases = {
        {Hello{}, R"({"t":"hello","protocol_version":1})"},
        {RequestMessage{7, request::GetSnapshot{}}, R"({"t":"request","id":7,"req":{"t":"get_snapshot"}})"},
        {RequestMessage{1, request::Subscribe{}}, R"({"t":"request","id":1,"req":{"t":"subscribe"}})"},
        {RequestMessage{2, request::GetServiceStatus{}}, R"({"t":"request","id":2,"req":{"t":"get_service_status"}})"},
        {RequestMessage{3, request::GetConfigRaw{}}, R"({"t":"request","id":3,"req":{"t":"get_config_raw"}})"},
        {RequestMessage{4, request::GetShutdownNotice{}}, R"({"t":"request","id":4,"req":{"t":"get_shutdown_notice"}})"},
        {RequestMessage{5, request::GetConfigView{}}, R"({"t":"request","id":5,"req":{"t":"get_config_view"}})"},
        {RequestMessage{6, request::SendCommand{"ups-1", 4}},
         R"({"t":"request","id":6,"req":{"t":"send_command","device_uid":"ups-1","kind":4}})"},
        {RequestMessage{8, request::Enroll{"UPS1ABC"}}, R"({"t":"request","id":8,"req":{"t":"enroll","blob":"UPS1ABC"}})"},
        {RequestMessage{9, request::ShutdownDefer{12}}, R"({"t":"request","id":9,"req":{"t":"shutdown_defer","episode":12}})"},
        {RequestMessage{18446744073709551615u, request::ShutdownIgnore{12}},
         R"({"t":"request","id":18446744073709551615,"req":{"t":"shutdown_ignore","episode":12}})"},
        {RequestMessage{10, request::TestSnmpTarget{v2c_target(), "rev-3"}},
         R"({"t":"request","id":10,"req":{"t":"test_snmp_target","target":{"from":null,"host":"10.0.0.5","port":161,)"
         R"("version":1,"name":null,"community":{"t":"set","value":"public"},"v3":null},"based_on":"rev-3"}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encoded(c.message), c.line);
    }
}

// The patch fields go in the order based_on, source, snmp_targets, shutdown. A nullopt target list
// encodes as null, while an empty vector encodes as [], so emptied and only_source must differ.
TEST(CodecEncode, ConfigPatches) {
    ConfigPatch only_source{"rev-1", SourceChoice::Usb, std::nullopt, std::nullopt};

    ConfigPatch emptied{"rev-1", std::nullopt, std::vector<SnmpTargetPatch>{}, std::nullopt};

    SnmpTargetPatch first = v2c_target();
    first.from = 0;
    first.port = 65535;
    first.name = "rack";
    // A kept secret encodes as {"t":"keep"}, a cleared one as {"t":"clear"} and a set one as
    // {"t":"set","value":...}.
    first.community = SecretKeep{};
    SnmpTargetPatch v3 = v2c_target();
    v3.version = SnmpVersionChoice::V3;
    v3.community = SecretClear{};
    // The SnmpV3Patch fields are user, security level, auth proto, auth key, priv proto and priv
    // key; NoAuthNoPriv encodes as 1 and an absent proto as null.
    v3.v3 = SnmpV3Patch{"ops", SecurityLevel::NoAuthNoPriv, std::nullopt, SecretKeep{}, std::nullopt, SecretClear{}};
    // The quote in based_on checks that escaping also applies inside a patch. 4294967295 is the
    // largest u32 and must encode without loss.
    ConfigPatch full{"r\"2", SourceChoice::Snmp, std::vector<SnmpTargetPatch>{first, v3},
                     ShutdownPatch{true, "ups-1", 4294967295u, 60}};
    SnmpTargetPatch secured = v2c_target();
    secured.version = SnmpVersionChoice::V3;
    secured.community = SecretKeep{};
    // AuthPriv encodes as 3, Sha256 as 3 and Aes as 2, as in the `algorithms` line below.
    secured.v3 = SnmpV3Patch{"ops", SecurityLevel::AuthPriv, AuthProto::Sha256, SecretSet{"k1"}, PrivProto::Aes,
                             SecretKeep{}};
    ConfigPatch algorithms{"rev-1", std::nullopt, std::vector<SnmpTargetPatch>{secured}, std::nullopt};

    struct Case {
        ConfigPatch patch;
        std::string json;
    };
    // Usb encodes as 2, Snmp as 3 and V3 as 2; `from` is a number when set and null when not.
    const std::vector<Case> cases = {
        {only_source, R"({"based_on":"rev-1","source":2,"snmp_targets":null,"shutdown":null})"},
        {emptied, R"({"based_on":"rev-1","source":null,"snmp_targets":[],"shutdown":null})"},
        {full, R"({"based_on":"r\"2","source":3,"snmp_targets":[)"
               R"({"from":0,"host":"10.0.0.5","port":65535,"version":1,"name":"rack","community":{"t":"keep"},"v3":null},)"
               R"({"from":null,"host":"10.0.0.5","port":161,"version":2,"name":null,"community":{"t":"clear"},)"
               R"("v3":{"user":"ops","security_level":1,"auth_proto":null,"auth_key":{"t":"keep"},"priv_proto":null,)"
               R"("priv_key":{"t":"clear"}}}],)"
               R"("shutdown":{"enabled":true,"mains_device_id":"ups-1","max_on_battery_min":4294967295,"countdown_s":60}})"},
        {algorithms, R"({"based_on":"rev-1","source":null,"snmp_targets":[)"
                     R"({"from":null,"host":"10.0.0.5","port":161,"version":2,"name":null,"community":{"t":"keep"},)"
                     R"("v3":{"user":"ops","security_level":3,"auth_proto":3,"auth_key":{"t":"set","value":"k1"},)"
                     R"("priv_proto":2,"priv_key":{"t":"keep"}}}],"shutdown":null})"},
    };
    // Each patch is wrapped in SetConfig with id 7, so only the patch body differs between cases.
    for (const auto& c : cases) {
        EXPECT_EQ(request_line(request::SetConfig{c.patch}),
                  R"({"t":"request","id":7,"req":{"t":"set_config","patch":)" + c.json + "}}");
    }
}

// Blob text runs through the same escaping as every other string, so one request kind is enough to
// cover it.
TEST(CodecEncode, EscapesOnlyQuotesBackslashesAndControls) {
    struct Case {
        std::string value;
        std::string json;
    };
    const std::vector<Case> cases = {
        {"a\"b", R"("a\"b")"},
        {"a\\b", R"("a\\b")"},
        {"line\nnext", R"("line\nnext")"},
        {"\b\t\f\r", R"("\b\t\f\r")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {std::string("nul\0", 4), R"("nul\u0000")"},
        {"caf\xc3\xa9 \xe2\x82\xac /<>", "\"caf\xc3\xa9 \xe2\x82\xac /<>\""},
        {"\x7f", "\"\x7f\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(request_line(request::Enroll{c.value}), R"({"t":"request","id":7,"req":{"t":"enroll","blob":)" + c.json + "}}")
            << c.json;
    }
}

// The agent refuses a line that is not UTF-8 and drops the connection, so
// the encoder refuses it first, naming the key of the text.
TEST(CodecEncode, RefusesTextThatIsNotUtf8) {
    // 0xff never occurs in UTF-8, so each patch below carries it in exactly one text field.
    const std::string bad = "ab\xff";
    SnmpTargetPatch bad_host = v2c_target();
    bad_host.host = bad;
    SnmpTargetPatch bad_name = v2c_target();
    bad_name.name = "rack " + bad;
    SnmpTargetPatch bad_community = v2c_target();
    bad_community.community = SecretSet{bad};
    SnmpTargetPatch bad_user = v2c_target();
    bad_user.v3 = SnmpV3Patch{bad, SecurityLevel::NoAuthNoPriv, std::nullopt, SecretKeep{}, std::nullopt, SecretKeep{}};
    SnmpTargetPatch bad_key = v2c_target();
    // The 0xc0 lead byte never occurs in UTF-8, so the auth key is refused even though the rest of
    // the target is valid.
    bad_key.v3 = SnmpV3Patch{"ops", SecurityLevel::AuthNoPriv, AuthProto::Sha, SecretSet{"k\xc0\xaf"}, std::nullopt,
                             SecretKeep{}};
    // Wraps one target in a SetConfig whose other fields are absent; `{}` for the shutdown field
    // is an empty optional.
    auto with_targets = [](SnmpTargetPatch t) {
        return request::SetConfig{ConfigPatch{"rev-1", std::nullopt, std::vector<SnmpTargetPatch>{std::move(t)}, {}}};
    };
    struct Case {
        Request request;
        std::string error;  // empty: encoded
    };
    // The error names the innermost key of the bad text, not its path. A secret's text is named
    // `value`, from its {"t":"set","value":...} form, for a community and an auth key alike. The
    // last case mixes two-, three- and four-byte sequences and must encode.
    const std::vector<Case> cases = {
        {request::SendCommand{bad, 1}, "the text of `device_uid` is not valid UTF-8"},
        {request::Enroll{"UPS1\xed\xa0\x80"}, "the text of `blob` is not valid UTF-8"},  // a surrogate
        {request::Enroll{"UPS1\xe2\x82"}, "the text of `blob` is not valid UTF-8"},       // cut short
        {request::SetConfig{ConfigPatch{bad, std::nullopt, std::nullopt, std::nullopt}},
         "the text of `based_on` is not valid UTF-8"},
        {request::SetConfig{ConfigPatch{"rev-1", std::nullopt, std::nullopt, ShutdownPatch{true, bad, 10, 60}}},
         "the text of `mains_device_id` is not valid UTF-8"},
        {with_targets(bad_host), "the text of `host` is not valid UTF-8"},
        {with_targets(bad_name), "the text of `name` is not valid UTF-8"},
        {with_targets(bad_community), "the text of `value` is not valid UTF-8"},
        {with_targets(bad_user), "the text of `user` is not valid UTF-8"},
        {with_targets(bad_key), "the text of `value` is not valid UTF-8"},
        {request::TestSnmpTarget{v2c_target(), bad}, "the text of `based_on` is not valid UTF-8"},
        {request::Enroll{"caf\xc3\xa9 \xf0\x9f\x94\x8b \xef\xbf\xbf"}, ""},
    };
    // An index loop lets each failure name its case by position.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto line = codec::encode_line(RequestMessage{7, cases[i].request});
        if (cases[i].error.empty()) {
            EXPECT_TRUE(line) << i;
        } else {
            // ASSERT stops this test before error() would be read from a successful result.
            ASSERT_FALSE(line) << i;
            EXPECT_EQ(line.error(), cases[i].error) << i;
        }
    }
}

// Decoding accepts keys in any order and skips unknown keys such as "future". It also trims
// spaces, tabs and a trailing "\r\n" around the object, as the `ok` line shows.
TEST(CodecDecode, Envelopes) {
    auto welcome = codec::decode_line(R"({"protocol_version":1,"agent_version":"2.1.0","privileged":true,"t":"welcome","future":[1]})");
    ASSERT_TRUE(welcome) << welcome.error();
    EXPECT_EQ(std::get<Welcome>(*welcome), (Welcome{1, "2.1.0", true}));

    auto ok = codec::decode_line(" \t{\"t\":\"response\",\"id\":9,\"res\":{\"t\":\"ok\"}}\r\n ");
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_EQ(std::get<ResponseMessage>(*ok).id, 9u);
    EXPECT_TRUE(std::holds_alternative<response::Ok>(std::get<ResponseMessage>(*ok).res));

    // A negative ts is accepted, so the event time is a signed number; the Event fields are
    // device_uid, event_type, severity and ts.
    auto push = codec::decode_line(R"({"push":{"t":"event","device_uid":"u","event_type":2,"severity":1,"ts":-1},"t":"push"})");
    ASSERT_TRUE(push) << push.error();
    EXPECT_EQ(std::get<payload::push::Event>(std::get<PushMessage>(*push).push),
              (payload::push::Event{"u", 2, 1, -1}));
}

// Each case needs only the expected part of the error, because some texts add a line and column.
TEST(CodecDecode, RefusedLines) {
    struct Case {
        std::string line;
        std::string error;  // expected text, or a part of it
    };
    // A client tag such as "hello" is unknown among the agent's three variants, and a repeated "t"
    // is refused like any repeated key. Text after the object, an empty line and a top-level array
    // are refused. 200 nested brackets hit the recursion limit. The object before the NUL is 40
    // bytes long, so the NUL is reported at column 41, and the string is 45 bytes counting "junk".
    // The three bytes before the brace are not taken as whitespace, so they fail at column 1.
    const std::vector<Case> cases = {
        {R"({"t":"response","res":{"t":"ok"}})", "missing field `id`"},
        {R"({"t":"welcome","protocol_version":1,"agent_version":"x"})", "missing field `privileged`"},
        {R"({"t":"response","id":1})", "missing field `res`"},
        {R"({"t":"push"})", "missing field `push`"},
        {R"({"t":"welcome","t":"welcome","protocol_version":1,"agent_version":"x","privileged":true})", "duplicate field `t`"},
        {R"({"protocol_version":1})", "missing field `t`"},
        {R"({"t":"hello"})", "unknown variant `hello`, expected one of `welcome`, `response`, `push`"},
        {R"({"t":"response","id":1,"id":2,"res":{"t":"ok"}})", "duplicate field `id`"},
        {R"({"t":"response","id":-1,"res":{"t":"ok"}})", "invalid value"},
        {R"({"t":"welcome","protocol_version":1,"agent_version":"x","privileged":1})", "invalid type"},
        {R"({"t":"push","push":{"t":"ok"}})", "unknown variant `ok`"},
        // Keys in the order they stand: a fault in a body before the other keys wins.
        {R"({"t":"response","res":{"t":"nope"}})", "unknown variant `nope`"},
        {R"({"t":"response","res":{"t":"denied","reason":9},"id":-1})", "unknown DenyReason: 9"},
        {R"({"t":"response","res":{"t":"error"},"id":1,"id":2})", "missing field `message`"},
        {R"({"t":"response","id":-1,"res":{"t":"nope"}})", "invalid value"},
        {R"({"t":"push","push":{"t":"sample"},"push":1})", "missing field `device_uid`"},
        {R"({"t":"push","push":{"t":"sample","device_uid":"u","state":{"ts":1,"status_flags":1}},"push":1})",
         "duplicate field `push`"},
        {R"({"t":"response","id":1,"res":{"t":"ok"}}{"t":"push"})", "line 1"},
        {R"(["welcome",1,"x",true])", "invalid type"},
        {"", "line 1"},
        {std::string(200, '[') + std::string(200, ']'), "recursion limit"},
        {std::string("{\"t\":\"response\",\"id\":1,\"res\":{\"t\":\"ok\"}}\0junk", 45), "line 1, column 41"},
        {"\xEF\xBB\xBF{\"t\":\"push\",\"push\":{\"t\":\"event\",\"device_uid\":\"u\",\"event_type\":1,\"severity\":1,\"ts\":1}}",
         "line 1, column 1"},
    };
    // Each case must be refused; ASSERT keeps error() from being read on a success.
    for (const auto& c : cases) {
        auto r = codec::decode_line(c.line);
        ASSERT_FALSE(r) << c.line;
        EXPECT_NE(r.error().find(c.error), std::string::npos) << c.line << " -> " << r.error();
    }
}

namespace {

// Feeds `chunks` and collects what the buffer gives, ending the stream at the
// end. The first error ends it too, as it ends the connection.
std::vector<std::string> lines_of(const std::vector<std::string_view>& chunks) {
    codec::LineBuffer buffer;
    std::vector<std::string> out;
    bool failed = false;
    // Returns false when no line is ready. Otherwise it records the line, or "ERROR: " plus the
    // error text, and returns false after an error so the drain loop stops.
    auto take = [&](std::optional<std::expected<std::string, codec::LineError>> line) {
        if (!line) return false;
        out.push_back(*line ? std::move(**line) : "ERROR: " + std::string(codec::line_error_text(line->error())));
        failed = !*line;
        return !failed;
    };
    for (const auto& chunk : chunks) {
        // All ready lines are drained after every read. An error returns before finish, as a
        // dropped connection would.
        buffer.append(chunk);
        while (take(buffer.next_line())) {
        }
        if (failed) return out;
    }
    // finish gives what is left after the last newline, such as "d" or "last\r" in the split
    // cases; a cut-off UTF-8 sequence fails here.
    take(buffer.finish());
    return out;
}
// Lets cases own their chunks as strings; the views point into them and stay valid for the call.
std::vector<std::string> lines_of(const std::vector<std::string>& chunks) {
    return lines_of(std::vector<std::string_view>(chunks.begin(), chunks.end()));
}

// `text` cut into reads at `cuts`, in ascending order.
std::vector<std::string_view> reads_of(std::string_view text, const std::vector<std::size_t>& cuts) {
    // Cuts at or before the previous one are skipped, so no empty read is made, and the rest after
    // the last cut is always added. With "abcde" and cuts {3, 4}, the reads are "abc", "d" and
    // "e".
    std::vector<std::string_view> reads;
    std::size_t from = 0;
    for (const std::size_t at : cuts) {
        if (at <= from) continue;
        reads.push_back(text.substr(from, at - from));
        from = at;
    }
    reads.push_back(text.substr(from));
    return reads;
}

// A line of only "x" as its length, so a failure does not print megabytes.
std::vector<std::string> summary(std::vector<std::string> lines) {
    // Lines made only of 'x', longer than 64 bytes and no longer than max_line + 2, become their
    // length followed by " x". Error texts and short lines stay as they are.
    static const std::string xs(codec::LineBuffer::max_line + 2, 'x');
    for (auto& l : lines) {
        // Compares the whole line with a prefix of xs of the same length, so a line needs no copy
        // to be checked.
        if (l.size() > 64 && l.size() <= xs.size() && l.compare(0, l.size(), xs, 0, l.size()) == 0) {
            l = std::to_string(l.size()) + " x";
        }
    }
    return lines;
}

}  // namespace

// "\n" and "\r\n" both end a line even when split between reads. A "\r" inside a line stays, and
// only the "\r" right before "\n" is dropped, so "x\r\r\n" gives "x\r". At the end of the stream a
// trailing "\r" is kept. No bytes give no lines, while "\n\n" gives two empty ones. UTF-8 is
// checked per line, after earlier good lines have been given out, and a sequence split between
// reads is joined before the check.
TEST(CodecLines, SplitsAcrossReads) {
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {{"a\nb\n"}, {"a", "b"}},
        {{"a\r\nb\r\n"}, {"a", "b"}},
        {{"a\r", "\nb"}, {"a", "b"}},
        {{"ab", "c\n", "", "d"}, {"abc", "d"}},
        {{"\n\n"}, {"", ""}},
        {{"x\ry\n"}, {"x\ry"}},
        {{"x\r", "\r\n"}, {"x\r"}},
        {{"x\r\r", "\n"}, {"x\r"}},
        {{"last\r"}, {"last\r"}},
        {{""}, {}},
        {{"ok\n\xff\xfe\n"}, {"ok", "ERROR: stream did not contain valid UTF-8"}},
        {{"\xed\xa0\x80\n"}, {"ERROR: stream did not contain valid UTF-8"}},
        {{"\xc3"}, {"ERROR: stream did not contain valid UTF-8"}},
        {{"caf\xc3", "\xa9\n"}, {"caf\xc3\xa9"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lines_of(c.chunks), c.lines);
    }
}

// A 100000-byte value sent in read_size pieces comes back as one line and decodes intact.
TEST(CodecLines, LongLinesReadWholeUpToTheCap) {
    const std::string long_value(100000, 'x');
    const std::string line = R"({"t":"response","id":3,"res":{"t":"error","message":")" + long_value + "\"}}";
    std::vector<std::string> chunks;
    for (std::size_t i = 0; i < line.size(); i += codec::LineBuffer::read_size) {
        chunks.push_back(line.substr(i, codec::LineBuffer::read_size));
    }
    chunks.push_back("\n");
    auto lines = lines_of(chunks);
    ASSERT_EQ(lines.size(), 1u);
    auto decoded = codec::decode_line(lines[0]);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(std::get<response::Error>(std::get<ResponseMessage>(*decoded).res).message, long_value);

    codec::LineBuffer buffer;
    const std::string block(codec::LineBuffer::read_size, 'y');
    std::optional<std::expected<std::string, codec::LineError>> got;
    // Feeds blocks with no newline until a result arrives or just over max_line bytes have gone
    // in. A set `got` means the refusal came without waiting for a newline.
    for (std::size_t fed = 0; fed <= codec::LineBuffer::max_line && !got; fed += block.size()) {
        buffer.append(block);
        got = buffer.next_line();
    }
    ASSERT_TRUE(got);
    ASSERT_FALSE(*got);
    EXPECT_EQ(got->error(), codec::LineError::TooLong);
}

// A line is judged by its length without its "\r\n", whichever read brings
// the "\r"; a byte more than the cap is refused with either ending.
TEST(CodecLines, CapCountsTheLineWithoutItsEnding) {
    constexpr std::size_t cap = codec::LineBuffer::max_line;
    const std::string at_cap = std::to_string(cap) + " x";
    const std::string too_long = "ERROR: line longer than 16777216 bytes";
    struct Case {
        std::size_t length;
        std::string ending;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {cap, "\r\n", {at_cap}},
        {cap + 1, "\r\n", {too_long}},
        {cap, "\r\r\n", {too_long}},  // only the last "\r" is the ending's
        {cap, "\n", {at_cap}},
        {cap + 1, "\n", {too_long}},
    };
    for (const auto& c : cases) {
        const std::string text = std::string(c.length, 'x') + c.ending;
        // Bit b of mask puts a cut before byte last3 + b. For a cap-byte line with "\r\n", last3
        // is cap - 1, and mask 6 gives the reads cap x's, "\r" and "\n". With "\n" alone the two
        // bytes before it are x's, so masks with bit 0 or 1 set are skipped as repeats.
        const std::size_t last3 = text.size() - 3;
        // Every way of cutting the last three bytes into reads: a cut or none
        // before each of them. With "\n" alone only the cut before it matters.
        const bool has_cr = c.ending.size() > 1;
        for (unsigned mask = 0; mask < 8; ++mask) {
            if (!has_cr && (mask & 3u) != 0) continue;
            std::vector<std::size_t> cuts;
            for (unsigned b = 0; b < 3; ++b) {
                if (mask & (1u << b)) cuts.push_back(last3 + b);
            }
            EXPECT_EQ(summary(lines_of(reads_of(text, cuts))), c.lines)
                << c.length << " bytes, ending " << c.ending.size() << " bytes, cuts " << mask;
        }
    }
}

// The buffer never waits past the cap for a line it already knows is too
// long; only a "\r" that may start the ending is held back.
TEST(CodecLines, OverTheCapRefusedOnceKnown) {
    // cap x's then "\r" is not refused yet, because the "\r" may begin the ending. cap + 1 x's are
    // refused at once. When "y" follows the "\r", the "\r" is content and the line is already cap
    // + 2 bytes, so it is refused without waiting for a newline.
    constexpr std::size_t cap = codec::LineBuffer::max_line;
    struct Case {
        std::vector<std::string> reads;  // the stream stays open after them
        bool refused;
    };
    const Case cases[] = {
        {{std::string(cap, 'x'), "\r"}, false},
        {{std::string(cap + 1, 'x')}, true},
        {{std::string(cap, 'x') + "\r", "y"}, true},
    };
    for (const auto& c : cases) {
        codec::LineBuffer buffer;
        std::optional<std::expected<std::string, codec::LineError>> got;
        for (const auto& r : c.reads) {
            buffer.append(r);
            got = buffer.next_line();
        }
        if (c.refused) {
            ASSERT_TRUE(got) << c.reads.size();
            ASSERT_FALSE(*got);
            EXPECT_EQ(got->error(), codec::LineError::TooLong);
        } else {
            // No result yet means the buffer is still waiting for the rest of the line.
            EXPECT_FALSE(got) << c.reads.size();
        }
    }
    // At the end of the stream a final "\r" is the line's own byte.
    const std::string full(cap, 'x');
    using Reads = std::vector<std::string_view>;
    // At the end of the stream, finish accepts a cap-byte line. With a final "\r" and no "\n",
    // that "\r" counts as content, making cap + 1 bytes, so the line is refused.
    EXPECT_EQ(summary(lines_of(Reads{full})), std::vector<std::string>{std::to_string(cap) + " x"});
    EXPECT_EQ(summary(lines_of(Reads{full, "\r"})),
              std::vector<std::string>{"ERROR: line longer than 16777216 bytes"});
}
