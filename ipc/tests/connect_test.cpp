/*
 * Checks the connection-code format end to end: base32 and the two check characters against fixed
 * vectors, the exact payload encode writes, decoding of valid and pasted codes, and the error
 * chosen at each boundary. Helpers build codes around arbitrary payloads with a correct checksum,
 * so decode's JSON and field checks can be reached directly. Further cases cover normalising a
 * typed address, taking the host from a url, validating the code field and the numbering of
 * ConnectError.
 */
#include "ipc/connect.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace connect = vantorel_ipc::connect;
using connect::ConnectError;

namespace {

// A code around any payload, valid or not, with correct check characters.
std::string wrap(std::string_view payload) {
    // Prefix, base32 body and check are joined with no separator, the same layout the boundary
    // test splits as four characters, body and last two characters.
    return "UPS1" + connect::b32_encode(payload) + connect::check_of(payload);
}

// Folds a result into one string so each boundary case compares a single value: "ok " plus the
// host on success, otherwise the error's debug name.
std::string outcome(const std::string& text) {
    auto r = connect::decode(text);
    return r ? "ok " + r->host : std::string(connect::debug_name(r.error()));
}

// Lowers ASCII A to Z only; every other byte, including each byte of multi-byte text, passes
// through untouched.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return s;
}

// A valid code that the boundary cases cut apart and reassemble; its mixed-case code shows that
// decode leaves the payload's case alone.
const std::string good = connect::encode("https://cloud.example.com/portal", "AbC123");

// A valid code of exactly 512 bytes: a 316-byte payload takes 506 base32
// characters.
std::string code_of_512() {
    const std::string head = "https://cloud.example.com/";
    // The payload is the url plus 21 bytes: 15 of JSON around it and 6 for the code. So 316 - 21 -
    // 26 leaves 269 'p's. 316 bytes are 2528 bits, 505.6 five-bit groups, rounded up to 506
    // characters; with the four-character prefix and two check characters that makes 512.
    const std::string url = head + std::string(316 - 15 - 6 - head.size(), 'p');
    return connect::encode(url, "ABC123");
}

}  // namespace

TEST(ConnectBase32, MatchesTheStandardVectors) {
    // The last input holds a zero byte, so it is built with an explicit length; a plain literal
    // would end at the zero.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},           {"f", "MY"},          {"fo", "MZXQ"},          {"foo", "MZXW6"},
        {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"}, {std::string("\xFF\x00", 2), "74AA"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(connect::b32_encode(in), out) << in;
    }
}

TEST(ConnectCheck, IsTheTopTenBitsOfTheSha256) {
    // SHA-256 of "" begins e3b0, of "abc" ba78, of one zero byte 6e34.
    EXPECT_EQ(connect::check_of(""), "4O");
    EXPECT_EQ(connect::check_of("abc"), "XJ");
    EXPECT_EQ(connect::check_of(std::string(1, '\0')), "NY");
}

TEST(ConnectEncode, WritesTheFixedPayloadUnescaped) {
    const std::string payload = R"({"u":"https://a.b","c":"X1"})";
    EXPECT_EQ(connect::encode("https://a.b", "X1"), wrap(payload));
}

TEST(ConnectDecode, RoundTripsAndGivesTheHost) {
    auto r = connect::decode(good);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (connect::ConnectionInfo{"https://cloud.example.com/portal", "AbC123", "cloud.example.com"}));
}

TEST(ConnectDecode, IgnoresPastedWhiteSpaceAndCase) {
    std::string spaced;
    for (std::size_t i = 0; i < good.size(); ++i) {
        spaced += good[i];
        // Cycles through the five blanks decode strips, one after each character, so every kind
        // appears throughout the code.
        spaced += std::string_view(" \t\n\r\f").substr(i % 5, 1);
    }
    const std::vector<std::string> pasted = {lower(good), spaced, "\n  " + good + "\r\n", lower(spaced)};
    for (const auto& text : pasted) {
        auto r = connect::decode(text);
        ASSERT_TRUE(r) << text;
        EXPECT_EQ(r->code, "AbC123");  // the payload keeps the code's own case
    }
}

TEST(ConnectDecode, EachErrorAtItsBoundary) {
    // The body is the code without its four-character prefix and two check characters, so cases
    // can alter one part and keep the rest.
    const std::string body = good.substr(4, good.size() - 6);
    const std::string check = good.substr(good.size() - 2);
    struct Case {
        std::string text;
        std::string expected;
    };
    // Several cases pin which check wins when two fail: a 513-byte text is TooLong before its
    // prefix is looked at, a missing prefix beats TooShort, a bad character beats a bad length,
    // and a bad address beats a bad code. Payloads wrapped with a correct check reach the JSON
    // checks: duplicate or missing keys, a non-string code, trailing data, an array, a leading
    // mark or a NUL all fail, while extra keys, any key order and surrounding blanks pass.
    const std::vector<Case> cases = {
        {code_of_512(), "ok cloud.example.com"},
        {code_of_512() + "A", "TooLong"},
        {std::string(513, 'X'), "TooLong"},
        {"", "BadPrefix"},
        {"UPS", "BadPrefix"},
        {"UPS2" + body + check, "BadPrefix"},
        {"UPS1AAA", "TooShort"},
        {"UPS1AANY", "BadPayload"},        // two characters, one zero byte, correct check
        {"UPS1ABNY", "BadLength"},         // two characters whose last two bits are set
        {"UPS1AAAXX", "BadLength"},        // three characters leave seven bits
        {"UPS1" + body + "A" + check, "BadLength"},
        {"UPS1" + body.substr(0, 3) + "0" + body.substr(4) + check, "BadAlphabet"},
        {"UPS1" + body + "1" + check, "BadAlphabet"},   // beats the length test
        {"UPS18" + body.substr(1) + check, "BadAlphabet"},
        {"UPS1" + body.substr(0, 9) + "9" + body.substr(10) + check, "BadAlphabet"},
        {"UPS1" + body.substr(0, 5) + "\xC3\xA9" + body.substr(7) + check, "BadAlphabet"},
        {"UPS1" + body.substr(0, 5) + "\xC2\xA0" + body.substr(5) + check, "BadAlphabet"},  // no-break space stays
        {"UPS1" + body.substr(0, 5) + "\v" + body.substr(5) + check, "BadAlphabet"},
        {"UPS1" + body + (check == "AA" ? "AB" : "AA"), "BadChecksum"},
        {wrap(R"({"u":"https://h","u":"https://h","c":"C"})"), "BadPayload"},
        {wrap(R"({"u":"https://h"})"), "BadPayload"},
        {wrap(R"({"u":"https://h","c":7})"), "BadPayload"},
        {wrap(R"({"u":"https://h","c":"C"} {})"), "BadPayload"},
        {wrap(R"(["https://h","C"])"), "BadPayload"},
        {wrap("\xEF\xBB\xBF" R"({"u":"https://h","c":"C"})"), "BadPayload"},        // a byte order mark before
        {wrap(std::string(R"({"u":"https://h","c":"C"})") + '\0'), "BadPayload"},   // a NUL byte after
        {wrap(std::string(R"({"u":"https://h","c":"C"})") + '\0' + "{}"), "BadPayload"},
        {wrap(R"( {"x":[1,{"y":2}],"c":"C","u":"https://h"} )"), "ok h"},
        {wrap(R"({"u":"ftp://h","c":"C"})"), "BadUrl"},
        {wrap(R"({"u":"https://h","c":"C-1"})"), "BadCode"},
        {wrap(R"({"u":"ftp://h","c":"C-1"})"), "BadUrl"},  // both wrong: the address is checked first
        {wrap(R"({"u":"https://","c":""})"), "BadUrl"},
        {connect::encode("https://h\"x", "C"), "BadPayload"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.text), c.expected) << c.text;
    }
}

TEST(ConnectDecode, BlanksDoNotCountTowardsTheLimit) {
    const std::string code = code_of_512();
    std::string spaced;
    for (char c : code) {
        // One blank after each character doubles the text to 1024 bytes, yet it decodes, so the
        // 512-byte limit is measured after blanks are dropped.
        spaced += c;
        spaced += ' ';
    }
    EXPECT_EQ(outcome(spaced), "ok cloud.example.com");
}

TEST(ConnectFields, NormaliseTheAddress) {
    struct Case {
        std::string address;
        std::string code;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"cloud.example.com", "C1", "https://cloud.example.com"},
        {"  http://cloud.example.com:8080/x  ", "\tC1\n", "http://cloud.example.com:8080/x"},
        {"\xE3\x80\x80https://c.example\xC2\xA0", "\xE2\x80\x83" "C1", "https://c.example"},  // Unicode blanks
        {"HTTPS://cloud.example.com", "C1", "https://HTTPS://cloud.example.com"},
        {"", "C1", ""},
        {"   ", "C1", ""},
    };
    for (const auto& c : cases) {
        const std::string code = connect::encode_from_fields(c.address, c.code);
        std::string payload = R"({"u":")" + c.url + R"(","c":"C1"})";
        EXPECT_EQ(code, wrap(payload)) << c.address;
    }
    // With the doubled prefix, the authority ends at the first slash after it, leaving HTTPS: as
    // the host.
    EXPECT_EQ(outcome(connect::encode_from_fields("HTTPS://cloud.example.com", "C1")), "ok HTTPS:");
    // An empty address is still encoded, but decode rejects the resulting url.
    EXPECT_EQ(outcome(connect::encode_from_fields("", "C1")), "BadUrl");
}

TEST(ConnectHost, TakesTheAuthorityOfHttpAddresses) {
    struct Case {
        std::string url;
        std::optional<std::string> host;
    };
    // The authority ends at a slash, question mark or hash and may run to 255 bytes; an empty
    // authority, user info, a space, DEL, bytes above 0x7F, an uppercase scheme or a scheme other
    // than http and https give no host.
    const std::vector<Case> cases = {
        {"https://cloud.example.com", "cloud.example.com"},
        {"http://cloud.example.com", "cloud.example.com"},
        {"https://cloud.example.com:8443/path?q=1", "cloud.example.com:8443"},
        {"https://h?x/y", "h"},
        {"https://h#frag", "h"},
        {"https://" + std::string(255, 'h'), std::string(255, 'h')},
        {"https://" + std::string(256, 'h'), std::nullopt},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://user@h", std::nullopt},
        {"https://h x", std::nullopt},
        {"https://h\x7F", std::nullopt},
        {"https://h\xC3\xA9", std::nullopt},
        {"HTTPS://h", std::nullopt},
        {"ftp://h", std::nullopt},
        {"h", std::nullopt},
    };
    for (const auto& c : cases) {
        auto h = connect::host_of(c.url);
        EXPECT_EQ(h ? std::optional<std::string>(*h) : std::nullopt, c.host) << c.url;
        // validated_host must agree with host_of case for case, turning no host into BadUrl.
        auto v = connect::validated_host(c.url);
        if (c.host) {
            EXPECT_EQ(v, *c.host);
        } else {
            EXPECT_EQ(v, std::unexpected(ConnectError::BadUrl));
        }
    }
}

TEST(ConnectCode, LettersAndDigitsUpToSixtyFour) {
    EXPECT_TRUE(connect::validate_code("a"));
    EXPECT_TRUE(connect::validate_code("Zz09"));
    EXPECT_TRUE(connect::validate_code(std::string(64, 'k')));
    // Rejected: empty, 65 characters, a hyphen, a space, non-ASCII bytes and an underscore.
    for (const std::string& bad : {std::string(), std::string(65, 'k'), std::string("ab-c"), std::string("ab c"),
                                  std::string("\xC3\xA9"), std::string("a_b")}) {
        EXPECT_EQ(connect::validate_code(bad), std::unexpected(ConnectError::BadCode)) << bad;
    }
}

TEST(ConnectErrors, NumbersAndNamesInOrder) {
    const std::vector<std::string_view> names = {"TooLong",     "BadPrefix",  "TooShort", "BadAlphabet", "BadLength",
                                                 "BadChecksum", "BadPayload", "BadUrl",   "BadCode"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Values start at 1, so index i names value i + 1; inserting a value anywhere shifts every
        // later number.
        EXPECT_EQ(connect::debug_name(static_cast<ConnectError>(i + 1)), names[i]);
    }
}
