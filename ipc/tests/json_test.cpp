#include "ipc/json.hpp"
#include "ipc/json_read.hpp"

#include <gtest/gtest.h>

#include <string>

namespace json = vantorel_ipc::json;

TEST(JsonParse, KeepsKeyOrderRepeatsAndNumberKinds) {
    auto v = json::parse(R"( {"b":1,"a":-2,"b":3.0,"c":"x","d":[null,true]} )");
    ASSERT_TRUE(v) << v.error();
    ASSERT_EQ(v->kind, json::Kind::Object);
    ASSERT_EQ(v->members.size(), 5u);
    EXPECT_EQ(v->members[0].key, "b");
    EXPECT_EQ(v->members[0].value.kind, json::Kind::Unsigned);
    EXPECT_EQ(v->members[1].value.kind, json::Kind::Signed);
    EXPECT_EQ(v->members[2].key, "b");
    EXPECT_EQ(v->members[2].value.kind, json::Kind::Float);
    EXPECT_EQ(v->members[2].value.text, "3.0");
    EXPECT_EQ(v->members[4].value.items.size(), 2u);
}

TEST(JsonParse, RefusesTrailingDataAndBadText) {
    for (const char* text : {R"({"a":1}{"b":2})", R"({"a":1} x)", "", "{", "\"\\ud800\"", "{\"a\":\"\xff\"}"}) {
        EXPECT_FALSE(json::parse(text)) << text;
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
        auto v = json::parse(c.text);
        ASSERT_FALSE(v) << c.error;
        EXPECT_EQ(v.error(), c.error);
    }
}

TEST(JsonParse, NestingLimitIs128) {
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(json::parse(nested(128)));
    auto deep = json::parse(nested(129));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error(), "parse error at line 1, column 129: recursion limit exceeded");
    auto in_object = json::parse(R"({"a":"[{","b":)" + nested(200) + "}");
    ASSERT_FALSE(in_object);
    EXPECT_EQ(in_object.error(), "parse error at line 1, column 142: recursion limit exceeded");
}
