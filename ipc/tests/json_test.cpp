/*
 * Tests the JSON pull reader on key order, repeated keys and number kinds, then the checker's
 * refusals with their exact texts. Those texts give a line and a 1-based column for NUL bytes,
 * byte-order marks, nesting past 128 and faults after numbers beyond a double. The last test
 * covers parse_as, which converts one text to a typed value and reports type and range errors. The
 * local parse helper joins check::valid and check::error_text into one result, asking for the
 * error text only after the check fails.
 */
#include "ipc/json.hpp"
#include "ipc/json_check.hpp"
#include "ipc/json_read.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace json = vantorel_ipc::json;

namespace {

// Whether a whole text is one JSON text, with the text of its fault.
std::expected<void, std::string> parse(std::string_view text) {
    if (json::check::valid(text)) {
        return {};
    }
    return std::unexpected(json::check::error_text(text));
}

}  // namespace

TEST(JsonParse, KeepsKeyOrderRepeatsAndNumberKinds) {
    // "b" appears twice with different number kinds, and the surrounding white space must not stop
    // at_end.
    json::Reader in(R"( {"b":1,"a":-2,"b":3.0,"c":"x","d":[null,true]} )");
    ASSERT_TRUE(in.open_object());
    std::vector<std::string> keys;
    std::vector<json::Kind> kinds;
    std::string_view key;
    std::size_t items = 0;
    while (in.next_member(key)) {
        keys.emplace_back(key);
        if (in.at_number()) {
            json::Number n;
            const std::string_view written = in.number(n);
            kinds.push_back(n.kind);
            // Only the second "b" is a Float, and its written text keeps the ".0" that the value
            // alone would lose.
            if (key == "b" && n.kind == json::Kind::Float) {
                EXPECT_EQ(written, "3.0");
            }
        } else if (in.at_array()) {
            // Array items are counted by skipping each one, so the object's last value is read
            // without a typed call.
            in.open_array();
            while (in.next_item()) {
                ++items;
                ASSERT_TRUE(in.skip());
            }
        } else {
            ASSERT_TRUE(in.skip());
        }
    }
    EXPECT_TRUE(in.at_end());
    EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "b", "c", "d"}));
    // Only number members add a kind: b, a and b give three, and "c" and "d" add none.
    EXPECT_EQ(kinds, (std::vector<json::Kind>{json::Kind::Unsigned, json::Kind::Signed, json::Kind::Float}));
    EXPECT_EQ(items, 2u);
}

TEST(JsonParse, RefusesTrailingDataAndBadText) {
    // Two values in a row, trailing garbage, an empty text, a lone high surrogate escape and the
    // invalid byte 0xff all fail the whole-text check.
    for (const char* text : {R"({"a":1}{"b":2})", R"({"a":1} x)", "", "{", "\"\\ud800\"", "{\"a\":\"\xff\"}"}) {
        EXPECT_FALSE(parse(text)) << text;
    }
}

// A NUL byte is not the end of the text, and a byte-order mark is not white space.
TEST(JsonParse, RefusesNulBytesAndByteOrderMarks) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {std::string("{\"a\":1}\0", 8), "parse error at line 1, column 8: unexpected NUL byte"},
        {std::string("{\"a\":1}\0junk", 12), "parse error at line 1, column 8: unexpected NUL byte"},
        {std::string("{\"a\":1}\n \0", 10), "parse error at line 2, column 2: unexpected NUL byte"},
        {std::string("\0{\"a\":1}", 8), "parse error at line 1, column 1: unexpected NUL byte"},
        {"\xEF\xBB\xBF{\"a\":1}", "parse error at line 1, column 1: unexpected byte-order mark; expected a JSON value"},
    };
    for (const auto& c : cases) {
        auto v = parse(c.text);
        ASSERT_FALSE(v) << c.error;
        EXPECT_EQ(v.error(), c.error);
    }
}

TEST(JsonParse, NestingLimitIs128) {
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // At 129 levels the error names column 129, the '[' that first passes the limit.
    EXPECT_TRUE(parse(nested(128)));
    auto deep = parse(nested(129));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "parse error at line 1, column 129: recursion limit exceeded");
    // Brackets inside the string do not count, but the object does. The prefix up to the colon
    // takes 14 bytes at depth 1, so the 128th '[' at column 14 + 128 = 142 makes depth 129.
    auto in_object = parse(R"({"a":"[{","b":)" + nested(200) + "}");
    ASSERT_FALSE(in_object);
    EXPECT_EQ(in_object.error(), "parse error at line 1, column 142: recursion limit exceeded");
}

// A number beyond the range of a double is no fault of the text: the fault
// that follows it is named as nlohmann names it, with the number as written.
TEST(JsonParse, NumbersBeyondADoubleAreNoFault) {
    struct Case {
        std::string text;
        std::string error;  // empty: the text is read
    };
    const std::vector<Case> cases = {
        {"[1e400,-1e400,1E999,-1.5e308000]", ""},
        {"[1e400x]", "parse error at line 1, column 7: syntax error while parsing array - invalid literal; "
                     "last read: '1e400x'; expected ']'"},
        {"[1e400, tru]", "parse error at line 1, column 12: syntax error while parsing value - invalid literal; "
                         "last read: '1e400, tru]'"},
        {"[1e400,1e5x]", "parse error at line 1, column 11: syntax error while parsing array - invalid literal; "
                         "last read: '1e5x'; expected ']'"},
        {"[-1e999e]", "parse error at line 1, column 8: syntax error while parsing array - invalid literal; "
                      "last read: '-1e999e'; expected ']'"},
        {"[1.5e400.]", "parse error at line 1, column 9: syntax error while parsing array - invalid literal; "
                       "last read: '1.5e400.'; expected ']'"},
        {"[1" + std::string(400, '0') + " .]",
         "parse error at line 1, column 404: syntax error while parsing array - invalid literal; last read: '1" +
             std::string(400, '0') + " .'; expected ']'"},
        {R"([1e400,{"a":1 "b"}])",
         "parse error at line 1, column 17: syntax error while parsing object - unexpected string literal; expected '}'"},
        {R"({"a":1,})", "parse error at line 1, column 8: syntax error while parsing object key - unexpected '}'; "
                        "expected string literal"},
        {R"(["a\u12"])", "parse error at line 1, column 8: syntax error while parsing value - invalid string: '\\u' "
                         "must be followed by 4 hex digits; last read: '\"a\\u12\"'"},
    };
    for (const auto& c : cases) {
        auto v = parse(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(v) << c.text;
        } else {
            ASSERT_FALSE(v) << c.text;
            EXPECT_EQ(v.error(), c.error) << c.text;
        }
    }
}

// Float fields take any JSON number; integer fields keep their ranges.
TEST(JsonRead, FloatFieldsTakeAnyNumberIntegerFieldsTheirRange) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string text;
        double value;
    };
    const std::vector<Case> floats = {
        {"1e400", inf}, {"-1e400", -inf}, {"1e-400", 0.0}, {"-0", 0.0}, {"-0.0", -0.0},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()}, {"18446744073709551616", 18446744073709551616.0},
    };
    for (const auto& c : floats) {
        auto v = json::parse_as<double>(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error();
        EXPECT_EQ(*v, c.value) << c.text;
        EXPECT_EQ(std::signbit(*v), std::signbit(c.value)) << c.text;
    }
    // Integer targets refuse any float text, even one beyond a double, with an "invalid type"
    // message quoting the number as written.
    EXPECT_EQ(json::parse_as<std::uint8_t>("1e400").error(), "invalid type: floating point `1e400`, expected u8");
    EXPECT_EQ(json::parse_as<std::int64_t>("-1e400").error(), "invalid type: floating point `-1e400`, expected i64");
    // A 401-digit integer does not fit u64 and is refused as an "invalid value", with all its
    // digits kept in the message.
    EXPECT_EQ(json::parse_as<std::uint64_t>("1" + std::string(400, '0')).error(),
              "invalid value: integer `1" + std::string(400, '0') + "`, expected u64");
}
