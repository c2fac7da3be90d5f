// The depth guard of JSON read from peers.
#include <gtest/gtest.h>

#include <string>

#include "dms/transport/json_limits.h"

using namespace dms::transport;

namespace {

std::string Nested(std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

}  // namespace

TEST(JsonLimits, DepthCountsArraysAndObjectsOutsideStrings) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        bool within;
    };
    const Case cases[] = {
        {"flat object", R"({"op":"call","id":1})", 1, true},
        {"two levels against one", R"({"params":[1]})", 1, false},
        {"exactly the limit", Nested(256), 256, true},
        {"one past the limit", Nested(257), 256, false},
        {"brackets inside a string", R"({"a":"[[[[[[[[[[{{{{{{{{"})", 1, true},
        {"escaped quote keeps the string open", R"({"a":"\"[[[["})", 1, true},
        {"escaped backslash closes the string", R"({"a":"\\",[[[[]]]]})", 1, false},
        {"siblings do not add up", "[[],[],[],[]]", 2, true},
        {"objects nest like arrays", R"({"a":{"b":{"c":{}}}})", 3, false},
        {"unbalanced closers are the parser's matter", "]]]][[", 2, true},
    };
    for (const Case& c : cases) EXPECT_EQ(JsonDepthWithin(c.text, c.limit), c.within) << c.name;
}

TEST(JsonLimits, ParseTellsTooDeepFromMalformed) {
    JsonReadError why = JsonReadError::None;
    auto value = ParseJson(Nested(300000), kMaxJsonDepth, &why);
    EXPECT_TRUE(value.is_discarded());
    EXPECT_EQ(why, JsonReadError::TooDeep);

    value = ParseJson("{\"a\":", kMaxJsonDepth, &why);
    EXPECT_TRUE(value.is_discarded());
    EXPECT_EQ(why, JsonReadError::Malformed);

    value = ParseJson(R"({"a":[1,{"b":"x"}]})", kMaxJsonDepth, &why);
    ASSERT_FALSE(value.is_discarded());
    EXPECT_EQ(why, JsonReadError::None);
    EXPECT_EQ(value["a"][1]["b"], "x");
    // A value within the limit can be printed back (printing recurses per level).
    EXPECT_EQ(ParseJson(Nested(kMaxJsonDepth)).dump(), Nested(kMaxJsonDepth));
}
