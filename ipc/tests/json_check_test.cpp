// The reader against nlohmann's parser: it accepts exactly the texts nlohmann
// accepts (but for our own refusals of a byte-order mark, a NUL byte and deep
// nesting, and numbers beyond the range of a double, which only nlohmann
// refuses), and reading an accepted text meets what nlohmann's reader
// reports, in the same order.

#include "ipc/json.hpp"
#include "ipc/json_check.hpp"
#include "ipc/tests/nlohmann_reading.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace json = vantorel_ipc::json;

namespace {

// Reads one value, writing what it meets as NlohmannEvents does; false on a fault.
bool walk(json::Reader& in, std::vector<std::string>& out) {
    // The branches try each kind in turn and write the event before reading the value, so the
    // event order matches nlohmann's. Anything none of them claims is passed to skip, whose result
    // stands for the value.
    if (in.at_null()) {
        out.emplace_back("null");
        return in.null();
    }
    if (in.at_boolean()) {
        bool b = false;
        const bool ok = in.boolean(b);
        // The event is written even when reading fails, because events are compared only for texts
        // both readers accept.
        out.emplace_back(b ? "true" : "false");
        return ok;
    }
    if (in.at_number()) {
        json::Number n;
        // number returns the text as written, empty on a fault. A float event carries both the
        // double and that text, so floats must agree in value and in spelling.
        const std::string_view written = in.number(n);
        switch (n.kind) {
        case json::Kind::Unsigned:
            out.push_back(fmt::format("unsigned {}", n.unsigned_number));
            break;
        case json::Kind::Signed:
            out.push_back(fmt::format("signed {}", n.signed_number));
            break;
        default:
            out.push_back(fmt::format("float {} {}", n.float_number, written));
            break;
        }
        return !written.empty();
    }
    if (in.at_string()) {
        std::string text;
        const bool ok = in.string(text);
        out.push_back("string " + text);
        return ok;
    }
    if (in.at_array()) {
        out.emplace_back("[");
        // next_item and next_member return false both at the closing bracket and on a fault, so
        // faulted() after the loop tells the two apart.
        if (!in.open_array()) return false;
        while (in.next_item()) {
            if (!walk(in, out)) return false;
        }
        out.emplace_back("]");
        return !in.faulted();
    }
    if (in.at_object()) {
        out.emplace_back("{");
        if (!in.open_object()) return false;
        std::string_view key;
        // Repeated keys come out once per occurrence, in text order, each followed by its own
        // value.
        while (in.next_member(key)) {
            out.push_back("key " + std::string(key));
            if (!walk(in, out)) return false;
        }
        out.emplace_back("}");
        return !in.faulted();
    }
    return in.skip();
}

// Checks one text both ways; a failure names the text.
void same_reading(std::string_view text) {
    // Texts the nlohmann side marks as not comparable are skipped entirely, with nothing checked.
    const auto want = vantorel_ipc::testing::nlohmann_reading(text);
    if (!want.comparable) {
        return;
    }
    // The checker and the Reader are tested separately. valid must agree with nlohmann, and so
    // must a walk that also reaches at_end, so data after one value counts as a refusal.
    ASSERT_EQ(json::check::valid(text), want.accepted) << "text: " << text;
    json::Reader in(text);
    std::vector<std::string> walked;
    const bool read = walk(in, walked) && in.at_end();
    ASSERT_EQ(read, want.accepted) << "text: " << text;
    if (read) {
        // On a refused text the two readers stop at different points, so event lists are compared
        // only when the text was read.
        ASSERT_EQ(walked, want.events) << "text: " << text;
    }
}

// Starting texts for the mangling test. They hold repeated keys, the largest u64 id, escaped
// surrogate pairs, raw multibyte UTF-8, integers past the signed and unsigned ranges, and white
// space around tokens.
const std::vector<std::string> seeds = {
    R"({"t":"welcome","protocol_version":1,"agent_version":"2.1.0","privileged":true})",
    R"({"t":"push","push":{"t":"sample","device_uid":"usb-0003","state":{"ts":1765870005,"status_flags":17,)"
    R"("load_pct":23.5,"battery_charge":97.0,"battery_runtime_s":2400,"temperature":-3.5e-1}}})",
    R"({"t":"response","id":18446744073709551615,"res":{"t":"error","message":"\u00e9\ud83d\ude00 \"q\" \\ \/ \b\f\n\r\t"}})",
    "{\"k\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\",\"n\":[-0,0,-9223372036854775808,9223372036854775808,1E+2,0.5e-3]}",
    R"( [ null , true , false , { } , [ ] , "" , 12345678901234567890123 , -1.0 ] )",
    R"({"a":{"a":{"a":[[{"b":1,"b":2,"\u0062":3}]]}},"t":"x","t":"y"})",
};

}  // namespace

TEST(JsonCheck, TableOfTextsReadsAsNlohmannReadsThem) {
    // The table covers the number grammar, trailing and missing commas, cut literals, bad escapes,
    // lone and paired surrogates, and UTF-8 at each boundary: overlong forms, encoded surrogates,
    // and code points past U+10FFFF. It also covers white space JSON allows against \f and \v, a
    // byte-order mark, a NUL, and 128 against 129 levels of nesting.
    const std::vector<std::string> texts = {
        "0", "-0", "-", "01", "1.", ".5", "1e", "1e+", "1E-2", "+1", "1.5e308", "2.2250738585072014e-308",
        "[1,]", "[,1]", "{\"a\":1,}", "{\"a\" 1}", "{1:1}", "[1 2]", "tru", "truex", "nul", "[true,false,null]",
        "\"\\x\"", "\"\\u12\"", "\"\\u12G4\"", "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"\\ud800\\udc00\"",
        "\"\\uD83D\\uDE00\"", "\"a\tb\"", "\"\x1f\"", "\"\x7f\"", "\"\xC0\x80\"", "\"\xC2\x80\"", "\"\xE0\x9F\xBF\"",
        "\"\xE0\xA0\x80\"", "\"\xED\x9F\xBF\"", "\"\xED\xA0\x80\"", "\"\xF0\x8F\xBF\xBF\"", "\"\xF0\x90\x80\x80\"",
        "\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"", "\"\xFF\"", "\"\xC3\"", "\"\xE2\x82\"",
        "\"abc", "\"abc\\\"", "\"0123456789abcdef\\\"0123456789abcdef\"", "  {}  ", "{}x", "{} {}", "\r\n\t[]",
        "\f[]", "[]\v", "\xEF\xBB\xBF[]", std::string("[\0]", 3), std::string(128, '[') + std::string(128, ']'),
        std::string(129, '[') + std::string(129, ']'), "[\"" + std::string(300, 'x') + "\\n\"]",
    };
    for (const auto& text : texts) {
        same_reading(text);
    }
}

// Every text a byte away from a real line, and many a few bytes away: what
// a broken agent or a cut line gives.
TEST(JsonCheck, MangledLinesReadAsNlohmannReadsThem) {
    // Pieces used to mangle a seed: structural characters, escape starts, number characters, white
    // space, literal prefixes, control bytes, lone UTF-8 lead and continuation bytes, an encoded
    // surrogate and out-of-range leads.
    const std::vector<std::string> pieces = {
        "{", "}", "[", "]", "\"", ":", ",", "\\", "\\u", "\\ud83d", "\\ude00", "0", "1", "9", "-", "+", ".", "e",
        "E", " ", "\t", "\n", "t", "f", "n", "true", "null", "\x01", "\x1f", "\x7f", "\x80", "\xBF", "\xC2", "\xC3\xA9",
        "\xE0", "\xED\xA0\x80", "\xF0\x9F\x98\x80", "\xF4\x90", "\xFF",
    };
    std::mt19937 random(20261217);  // fixed: the same texts every run
    // pick(n) is uniform over 0..n-1, so n must be at least 1.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    for (const auto& seed : seeds) {
        same_reading(seed);
        // Each byte position gives two texts, the seed with that byte removed and the seed cut
        // just before it, so a seed of L bytes yields 2L texts.
        for (std::size_t at = 0; at < seed.size(); ++at) {
            std::string removed = seed;
            removed.erase(at, 1);
            same_reading(removed);
            same_reading(seed.substr(0, at));
        }
        for (int round = 0; round < 3000; ++round) {
            std::string text = seed;
            // 1 + pick(3) gives one to three edits per round.
            for (std::size_t edits = 1 + pick(3); edits > 0; --edits) {
                // The position can equal the text size: an insert then appends, a replace of zero
                // bytes also appends, and an erase removes nothing.
                const std::size_t at = pick(text.size() + 1);
                const std::string& piece = pieces[pick(pieces.size())];
                switch (pick(3)) {
                case 0:
                    text.insert(at, piece);
                    break;
                case 1:
                    // The replaced span is capped at the bytes left, so a piece near the end
                    // overwrites the tail and lengthens the text.
                    text.replace(at, std::min<std::size_t>(piece.size(), text.size() - at), piece);
                    break;
                default:
                    // Removes 0 to 3 bytes; erase stops at the end of the text.
                    text.erase(at, pick(4));
                    break;
                }
            }
            same_reading(text);
            // A fatal assert inside same_reading returns only from that helper, so this check
            // stops the test at the first mismatch instead of reporting thousands.
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
        }
    }
}

// Numbers as the readers get them: the kinds nlohmann gives, and outside the
// range of a double a float of infinity or zero where nlohmann refuses.
TEST(JsonNumber, KindsValuesAndTheEdgesOfTheirRanges) {
    // value is read only for floats. For integer kinds both integer members are compared, so the
    // reader must leave the member it does not use at 0.
    struct Case {
        std::string text;
        json::Kind kind;
        double value;  // for floats
        std::uint64_t unsigned_number = 0;
        std::int64_t signed_number = 0;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // 2^64 and beyond become Float, while -0 stays Signed and -0.0 a Float with its sign. Past a
    // double's range, values go to infinity or to a zero of matching sign. 9007199254740993 is
    // 2^53 + 1 and rounds to even, giving 2^53.
    const std::vector<Case> cases = {
        {"0", json::Kind::Unsigned, 0},
        {"18446744073709551615", json::Kind::Unsigned, 0, 18446744073709551615ULL},
        {"18446744073709551616", json::Kind::Float, 18446744073709551616.0},
        {"99999999999999999999", json::Kind::Float, 1e20},
        {"-0", json::Kind::Signed, 0, 0, 0},
        {"-9223372036854775808", json::Kind::Signed, 0, 0, std::numeric_limits<std::int64_t>::min()},
        {"-9223372036854775809", json::Kind::Float, -9223372036854775809.0},
        {"-0.0", json::Kind::Float, -0.0},
        {"1e400", json::Kind::Float, inf},
        {"-1e400", json::Kind::Float, -inf},
        {"1" + std::string(400, '0'), json::Kind::Float, inf},
        {"1e-400", json::Kind::Float, 0.0},
        {"-1e-400", json::Kind::Float, -0.0},
        {"0.000000000000000000000000000001e-400", json::Kind::Float, 0.0},
        {"0." + std::string(400, '0') + "1e800", json::Kind::Float, inf},
        {"1.7976931348623157e308", json::Kind::Float, 1.7976931348623157e308},
        {"-1.7976931348623157e308", json::Kind::Float, -1.7976931348623157e308},
        {"1.7976931348623159e308", json::Kind::Float, inf},
        {"4.9406564584124654e-324", json::Kind::Float, 4.9406564584124654e-324},
        {"2.2250738585072014e-308", json::Kind::Float, 2.2250738585072014e-308},
        {"9007199254740993.0", json::Kind::Float, 9007199254740992.0},
        {"229.8", json::Kind::Float, 229.8},
        {"0.1", json::Kind::Float, 0.1},
        {"1E2", json::Kind::Float, 100.0},
    };
    for (const auto& c : cases) {
        json::Reader in(c.text);
        json::Number n;
        ASSERT_FALSE(in.number(n).empty()) << c.text;
        // at_end confirms that number consumed the whole text and left nothing unread.
        ASSERT_TRUE(in.at_end()) << c.text;
        EXPECT_EQ(n.kind, c.kind) << c.text;
        if (c.kind == json::Kind::Float) {
            EXPECT_EQ(n.float_number, c.value) << c.text;
            // EXPECT_EQ holds -0.0 equal to 0.0, so the sign is checked on its own.
            EXPECT_EQ(std::signbit(n.float_number), std::signbit(c.value)) << c.text;
        } else {
            EXPECT_EQ(n.unsigned_number, c.unsigned_number) << c.text;
            EXPECT_EQ(n.signed_number, c.signed_number) << c.text;
        }
    }
}

// Decimals of every common shape read to the same double as the library's
// correctly rounded reader gives.
TEST(JsonNumber, DecimalsReadAsTheLibraryReadsThem) {
    std::mt19937_64 random(17);
    for (int i = 0; i < 20000; ++i) {
        // Shifting by 0 to 63 bits spreads the values from 0 up to 20 digits rather than nearly
        // always 19 or 20.
        const std::uint64_t digits = random() >> (random() % 64);
        const auto fraction_digits = static_cast<std::size_t>(random() % 24);
        std::string text = std::to_string(digits);
        // A point inside the digits splits them, while a longer fraction pads with zeros. Digits
        // 42 with 5 fraction digits give "0." + "000" + "42" = "0.00042", and with 2 give "0.42".
        if (fraction_digits > 0 && fraction_digits < text.size()) {
            text.insert(text.size() - fraction_digits, ".");
        } else if (fraction_digits > 0) {
            text = "0." + std::string(fraction_digits - text.size(), '0') + text;
        }
        // About one text in four gets an exponent from -30 to 29.
        if (random() % 4 == 0) text += fmt::format("e{}", static_cast<int>(random() % 60) - 30);
        if (random() % 2 == 0) text.insert(0, "-");
        json::Reader in(text);
        json::Number n;
        ASSERT_FALSE(in.number(n).empty()) << text;
        ASSERT_TRUE(in.at_end()) << text;
        double want = 0;
        // from_chars is correctly rounded and takes the same forms, including a leading minus.
        // Integer kinds are converted to double for the comparison.
        std::from_chars(text.data(), text.data() + text.size(), want);
        const double got = n.kind == json::Kind::Float      ? n.float_number
                           : n.kind == json::Kind::Signed   ? static_cast<double>(n.signed_number)
                                                            : static_cast<double>(n.unsigned_number);
        ASSERT_EQ(got, want) << text;
    }
}
