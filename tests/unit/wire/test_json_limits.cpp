// The depth guard of JSON read from peers.
#include <gtest/gtest.h>

#include <string>

#include "dms/transport/json_limits.h"

using namespace dms::transport;

namespace {

// Opens and closes `depth` levels around nothing: Nested(3) is "[[[]]]".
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
    // A depth equal to the limit passes. The escaped quote leaves its string open, so the brackets
    // after it are text; the escaped backslash lets the string close, so the four arrays after it
    // count and give 1 + 4 = 5 levels against a limit of 1. Side by side, four empty arrays in a
    // list reach depth 2 only.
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
    // This text is valid JSON, so the only ground for refusing it is its depth.
    auto value = ParseJson(Nested(300000), kMaxJsonDepth, &why);
    EXPECT_TRUE(value.is_discarded());
    EXPECT_EQ(why, JsonReadError::TooDeep);

    // `why` still holds TooDeep from the call above; each call has to set it anew, back to None on
    // success as well.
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

namespace {

// The kind of every value, recursively: equal values of different number
// kinds (5 unsigned and 5 signed) compare equal, so the kinds are compared
// apart.
std::string Kinds(const nlohmann::json& v) {
    // For example, [5,-5] gives "array(unsigned,signed,)". Each child is followed by a comma, the
    // last one too, and the members of an object are listed by value without their names.
    std::string out = v.type_name();
    if (v.is_number_unsigned()) out = "unsigned";
    // The library counts unsigned numbers as integers too, so they have to be excluded here.
    if (v.is_number_integer() && !v.is_number_unsigned()) out = "signed";
    if (v.is_number_float()) out = "float";
    if (v.is_structured()) {
        out += "(";
        for (auto it = v.begin(); it != v.end(); ++it) out += Kinds(*it) + ",";
        out += ")";
    }
    return out;
}

}  // namespace

TEST(JsonLimits, ParseGivesWhatTheLibraryParserGives) {
    struct Case {
        const char* name;
        std::string text;
        const char* kinds;  // nullptr: refused; "": any the library parser gives
    };
    // The number cases sit on edges: 9223372036854775807 is the largest signed 64-bit value,
    // 18446744073709551615 is the largest unsigned one, and one more no longer fits and becomes a
    // float. In the invalid UTF-8 case, \xC3 announces a second byte that \x28 cannot be. The
    // first case is used again by its index after the loop and must stay first.
    const Case cases[] = {
        {"a call", R"({"op":"call","id":7,"class":"TdmGeralServer","method":"DataHoraBD","params":[true,false]})",
         ""},
        {"whole numbers without a sign are unsigned, with one signed", "[0,5,-5,9223372036854775807]",
         "array(unsigned,unsigned,signed,unsigned,)"},
        {"beyond the signed range", "[18446744073709551615]", "array(unsigned,)"},
        {"beyond 64 bits the number is a float", "[18446744073709551616]", "array(float,)"},
        {"fractions and exponents", "[1.5,-0.25,1e2,1.0]", "array(float,float,float,float,)"},
        {"escapes and accents", R"(["a\"b\\c\u00e7\n","Período","\ud83d\ude00"])", "array(string,string,string,)"},
        {"of a repeated member the last holds", R"({"op":"provider","op":"call"})", "object(string,)"},
        {"nesting", R"({"a":{"b":[null,{}]}})", "object(object(array(null,object(),),),)"},
        {"a byte-order mark before the value", "\xEF\xBB\xBF[1]", "array(unsigned,)"},
        {"white space around", " \n\t[1] \r\n", "array(unsigned,)"},
        {"trailing text", "[1] x", nullptr},
        {"invalid UTF-8 in a string", "[\"\xC3\x28\"]", nullptr},
        {"a lone surrogate", R"(["\ud800"])", nullptr},
        {"a control character in a string", "[\"a\x01\"]", nullptr},
        {"a missing value", R"({"a":})", nullptr},
        {"above the fast parser's size", "[" + std::string(5000, ' ') + "\"x\"]", "array(string,)"},
    };
    for (const Case& c : cases) {
        JsonReadError why = JsonReadError::None;
        const nlohmann::json got = ParseJson(c.text, kMaxJsonDepth, &why);
        // With exceptions off the library gives a discarded value for bad text instead of
        // throwing.
        const nlohmann::json expected = nlohmann::json::parse(c.text, nullptr, false);
        // Leaving the round here also keeps the null `kinds` from being read further down.
        if (!c.kinds) {
            EXPECT_TRUE(got.is_discarded()) << c.name;
            EXPECT_EQ(why, JsonReadError::Malformed) << c.name;
            continue;
        }
        ASSERT_FALSE(got.is_discarded()) << c.name;
        EXPECT_EQ(why, JsonReadError::None) << c.name;
        EXPECT_EQ(got, expected) << c.name;
        // Comparing equal is not enough: 1 and 1.0 are equal as numbers but print differently.
        EXPECT_EQ(got.dump(), expected.dump()) << c.name;
        EXPECT_EQ(Kinds(got), Kinds(expected)) << c.name;
        if (*c.kinds) {
            EXPECT_EQ(Kinds(got), c.kinds) << c.name;
        }
    }
    const nlohmann::json call = ParseJson(cases[0].text);
    EXPECT_TRUE(call["id"].is_number_unsigned());
    EXPECT_EQ(call["params"], nlohmann::json::array({true, false}));
    EXPECT_EQ(ParseJson(R"({"op":"provider","op":"call"})")["op"], "call");
    EXPECT_EQ(ParseJson(R"(["\u00e7"])")[0], "ç");
}

TEST(JsonLimits, CallRequestsAreReadIntoTheirMembersAndEverythingElseIsLeftToTheWholeReading) {
    struct Case {
        const char* name;
        std::string text;
        // False means that the quick reading leaves the text alone, not that the text is wrong: a
        // disconnect request is valid and still not taken.
        bool taken;
    };
    const std::string call = R"("class":"TdmGeralServer","method":"DataHoraBD")";
    // The first three cases are read again by index below, so their order matters.
    const Case cases[] = {
        {"a call", R"({"op":"call","id":7,)" + call + R"(,"params":[true,false]})", true},
        {"a call without params", R"({"op":"call","id":7,)" + call + "}", true},
        {"a negative id", R"({"op":"call","id":-3,)" + call + "}", true},
        {"the last of a repeated op holds: call", R"({"op":"provider","op":"call","id":1,)" + call + "}", true},
        {"the last of a repeated op holds: provider", R"({"op":"call","op":"provider","id":1,)" + call + "}", false},
        {"another op", R"({"op":"disconnect","id":9})", false},
        {"no id", R"({"op":"call",)" + call + "}", false},
        {"an id of text", R"({"op":"call","id":"x",)" + call + "}", false},
        {"a fractional id", R"({"op":"call","id":1.5,)" + call + "}", false},
        {"a class that is no text", R"({"op":"call","id":1,"class":5,"method":"M"})", false},
        {"no method", R"({"op":"call","id":1,"class":"C"})", false},
        {"params that are no list", R"({"op":"call","id":1,)" + call + R"(,"params":{"a":1}})", false},
        {"params nested past the limit", R"({"op":"call","id":1,)" + call + R"(,"params":[[[[1]]]]})", false},
        {"not JSON", R"({"op":"call","id":1,)", false},
        {"a list", "[1,2]", false},
        {"above the quick reading's size", R"({"op":"call","id":1,)" + call + R"(,"params":[")" +
                                               std::string(5000, 'x') + R"("]})",
         false},
    };
    for (const Case& c : cases) {
        CallRequestFields fields;
        // With a limit of 4 the params [[[[1]]]] are too deep, because the object around them is a
        // level as well: 1 + 4 = 5.
        EXPECT_EQ(ReadCallRequest(c.text, 4, fields), c.taken) << c.name;
    }

    CallRequestFields fields;
    ASSERT_TRUE(ReadCallRequest(cases[0].text, kMaxJsonDepth, fields));
    EXPECT_EQ(fields.id, 7);
    EXPECT_TRUE(fields.id.is_number_unsigned());  // as the library parser reads it
    EXPECT_EQ(fields.cls, "TdmGeralServer");
    EXPECT_EQ(fields.method, "DataHoraBD");
    EXPECT_EQ(fields.params, nlohmann::json::array({true, false}));
    ASSERT_TRUE(ReadCallRequest(cases[1].text, kMaxJsonDepth, fields));
    // This text has no params. The same `fields` is used again, so the list must be emptied and
    // not still hold the true and false of the reading before.
    EXPECT_EQ(fields.params, nlohmann::json::array());
    ASSERT_TRUE(ReadCallRequest(cases[2].text, kMaxJsonDepth, fields));
    EXPECT_EQ(fields.id, -3);
    // is_number_integer is also true for unsigned values, so telling a signed one takes both
    // conditions.
    EXPECT_TRUE(fields.id.is_number_integer() && !fields.id.is_number_unsigned());
}

TEST(JsonLimits, TheDepthVerdictIsTheSameWhicheverParserReadsTheText) {
    // Around the limit, with empty and filled innermost levels, arrays and
    // objects: a short text (the quick reading) and the same text padded past
    // its size (the plain reading) get the same verdict.
    auto objects = [](std::size_t depth, const std::string& inner) {
        // `inner` goes into the innermost object: a depth of 3 with "b":1 gives
        // {"a":{"a":{"b":1}}}. The loops start at 1 because that object is itself a level.
        std::string text;
        for (std::size_t i = 1; i < depth; ++i) text += "{\"a\":";
        text += "{" + inner + "}";
        for (std::size_t i = 1; i < depth; ++i) text += "}";
        return text;
    };
    auto arrays = [](std::size_t depth, const std::string& inner) {
        return std::string(depth - 1, '[') + "[" + inner + "]" + std::string(depth - 1, ']');
    };
    // One below the limit, the limit itself, and one and two above it, where an off-by-one in
    // either parser would show.
    for (std::size_t depth : {kMaxJsonDepth - 1, kMaxJsonDepth, kMaxJsonDepth + 1, kMaxJsonDepth + 2}) {
        const bool within = depth <= kMaxJsonDepth;
        const std::pair<std::string, std::string> texts[] = {
            {"empty arrays", arrays(depth, "")},
            {"arrays around a number", arrays(depth, "1")},
            {"empty objects", objects(depth, "")},
            {"objects around a member", objects(depth, "\"b\":1")},
        };
        for (const auto& [name, text] : texts) {
            // The spaces add no depth; they only make the text longer than the quick reading
            // takes.
            const std::string padded = text + std::string(5000, ' ');
            for (const std::string* t : {&text, &padded}) {
                JsonReadError why = JsonReadError::None;
                const nlohmann::json value = ParseJson(*t, kMaxJsonDepth, &why);
                // The depth check called alone must agree with the verdict ParseJson gives for the
                // same text.
                EXPECT_EQ(JsonDepthWithin(*t, kMaxJsonDepth), within) << name << " " << depth;
                EXPECT_EQ(why, within ? JsonReadError::None : JsonReadError::TooDeep)
                    << name << " " << depth << (t == &padded ? " padded" : "");
                EXPECT_EQ(value.is_discarded(), !within) << name << " " << depth;
            }
        }
    }
}

TEST(JsonLimits, PlainCallAnswersAreReadIntoTheirMembersAndEverythingElseIsLeftToTheWholeReading) {
    struct Case {
        const char* name;
        std::string text;
        // An error or a callback is valid JSON but no plain answer, so it is declined wherever the
        // telling member stands: in one case the error comes before the id and the result.
        bool taken;
    };
    // 9223372036854775808 is one past the largest signed 64-bit value. The first three cases are
    // read again by index below.
    const Case cases[] = {
        {"an answer", R"({"id":7,"result":"17/12/2026 10:00:00","params":[true,{"$date":"2026-12-17"}]})", true},
        {"no result, no params", R"({"id":7})", true},
        {"a negative id", R"({"id":-3,"result":null})", true},
        {"an error", R"({"id":7,"error":{"kind":"class","message":"x"}})", false},
        {"an error before the result", R"({"error":"x","id":7,"result":1})", false},
        {"a callback", R"({"op":"callback","id":7,"seq":1,"callback":"Confirma","value":"?"})", false},
        {"no id", R"({"result":1})", false},
        {"a null id", R"({"id":null,"result":1})", false},
        {"an id of text", R"({"id":"7","result":1})", false},
        {"an id past 64 signed bits", R"({"id":9223372036854775808,"result":1})", false},
        {"a result nested past the limit", R"({"id":1,"result":[[[[1]]]]})", false},
        {"not JSON", R"({"id":1,"result":)", false},
        {"a list", "[1,2]", false},
        {"above the quick reading's size", R"({"id":1,"result":")" + std::string(5000, 'x') + R"("})", false},
    };
    for (const Case& c : cases) {
        CallAnswerFields fields;
        // Again the outer object counts: a result of [[[[1]]]] makes 5 levels against 4.
        EXPECT_EQ(ReadCallAnswer(c.text, 4, fields), c.taken) << c.name;
    }

    CallAnswerFields fields;
    ASSERT_TRUE(ReadCallAnswer(cases[0].text, kMaxJsonDepth, fields));
    const nlohmann::json whole = nlohmann::json::parse(cases[0].text);
    EXPECT_EQ(fields.id, 7);
    EXPECT_EQ(fields.result, whole["result"]);
    // Compared as text, which would also show a number printed in another way.
    EXPECT_EQ(fields.params.dump(), whole["params"].dump());
    // This answer has only an id. The result must turn null and the params an empty list, although
    // `fields` still holds those of the first answer.
    ASSERT_TRUE(ReadCallAnswer(cases[1].text, kMaxJsonDepth, fields));
    EXPECT_TRUE(fields.result.is_null());
    EXPECT_EQ(fields.params, nlohmann::json::array());
    ASSERT_TRUE(ReadCallAnswer(cases[2].text, kMaxJsonDepth, fields));
    EXPECT_EQ(fields.id, -3);
}
