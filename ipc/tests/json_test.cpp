#include "json.hpp"
#include "json_read.hpp"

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

TEST(JsonParse, NestingLimitIs128) {
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(json::parse(nested(128)));
    auto deep = json::parse(nested(129));
    ASSERT_FALSE(deep);
    EXPECT_NE(deep.error().find("recursion limit"), std::string::npos);
}
