/*
 * Checks JSON::parse and JSON::stringify with tables of texts and values, first against each other
 * and then against fixed results. Parsing builds a Value tree and reports bad text with a
 * SyntaxError; writing takes such a tree and reports a cycle or a plain object with a TypeError
 * and too deep a nesting with a RangeError. The tests share no state.
 */
#include "aeris/core/JSON.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"

namespace aeris {
namespace {

// An Object with nothing but a class name, which stringify must refuse.
class Thing : public Object {
public:
    std::string className() const override { return "Thing"; }
};

TEST(JSON, RoundTripsCompactText) {
    // Each text is already in the exact form stringify writes, so the trip must give back the same
    // bytes: no spaces, a plus sign in 1e+21, members in their own order (z, a, m) instead of
    // sorted.
    const char* texts[] = {
        "null",
        "true",
        "0",
        "-12",
        "2.5",
        "1e+21",
        "0.30000000000000004",
        "\"\"",
        "\"a\\\"b\\\\c\\n\\t\\u0001\"",
        "\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\"",
        "[]",
        "{}",
        "[1,\"two\",[3,[4]],{\"k\":null}]",
        "{\"z\":1,\"a\":{\"nested\":[true,false]},\"m\":\"x\"}",
        "3000000000",
    };
    for (const char* text : texts) EXPECT_EQ(text, JSON::stringify(JSON::parse(text))) << text;
}

TEST(JSON, ParsesValuesOfTheRightKind) {
    Value v = JSON::parse(
        " { \"i\" : 7 , \"big\": 3000000000, \"f\": 1.0, \"neg0\": -0, \"e\": 1E2,"
        " \"s\": \"\\u00e4\\ud83d\\ude00\\/\", \"a\": [ ], \"n\": null } ");
    ASSERT_TRUE(v.isMap());
    EXPECT_EQ((std::vector<std::string>{"i", "big", "f", "neg0", "e", "s", "a", "n"}), v.keys());
    // Kind depends on spelling and size: 7 is an Int, 3000000000 is past 2147483647 and becomes a
    // Number, and 1.0 is a Number because of its fraction.
    EXPECT_EQ(Value::Kind::Int, v["i"].kind());
    EXPECT_EQ(Value::Kind::Number, v["big"].kind());
    EXPECT_EQ(Value::Kind::Number, v["f"].kind());
    // -0 compares equal to 0, so only the sign bit shows that parsing kept the sign.
    EXPECT_TRUE(std::signbit(v["neg0"].asNumber()));
    EXPECT_EQ(100, v["e"].asNumber());
    EXPECT_EQ("\xC3\xA4\xF0\x9F\x98\x80/", v["s"].asString());
    EXPECT_TRUE(v["a"].isArray());
    EXPECT_TRUE(v["n"].isNull());
    // A double ends near 1.8e308; a larger number is read as infinity, not refused.
    EXPECT_TRUE(JSON::parse("1e400").asNumber() == std::numeric_limits<double>::infinity());

    Value repeated = JSON::parse("{\"a\":1,\"b\":2,\"a\":3}");
    // A repeated name keeps its first place but takes the last value.
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), repeated.keys());
    EXPECT_EQ(Value(3), repeated["a"]);
    EXPECT_EQ("\xEF\xBF\xBD", JSON::parse("\"\\ud800\"").asString()) << "a lone surrogate";
}

TEST(JSON, RefusesWhatIsNotStrictJSON) {
    const char* texts[] = {
        "",
        "   ",
        "[1,]",
        "{\"a\":1,}",
        "{'a':1}",
        "{a:1}",
        "[1 2]",
        "01",
        "1.",
        ".5",
        "+1",
        "-",
        "1e",
        "NaN",
        "Infinity",
        "tru",
        "nul",
        "\"unterminated",
        "\"tab\there\"",
        "\"bad \\x escape\"",
        "\"\\u12\"",
        "[1] [2]",
        "// comment\n1",
        "{\"a\" 1}",
        "[",
        "{\"a\":",
        "\"\\",
    };
    for (const char* text : texts) {
        try {
            JSON::parse(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const SyntaxError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("at offset")) << e.what();
        }
    }
}

TEST(JSON, RefusesStringsThatAreNoUTF8) {
    // "truncated at the end" also lacks its closing quote, and the message must still be about
    // UTF-8. The literal with \x80 is split because the b after it would be read as a further hex
    // digit.
    const struct {
        const char* what;
        std::string text;
    } bad[] = {
        {"overlong slash", "\"\xC0\xAF\""},
        {"overlong NUL in three bytes", "\"\xE0\x80\x80\""},
        {"overlong in four bytes", "\"\xF0\x8F\xBF\xBF\""},
        {"high surrogate", "\"\xED\xA0\x80\""},
        {"low surrogate", "\"\xED\xBF\xBF\""},
        {"surrogate pair as two sequences", "\"\xED\xA0\xBD\xED\xB8\x80\""},
        {"truncated before the quote", "\"\xE2\x82\""},
        {"truncated at the end", "\"\xF0\x9F\x98"},
        {"past U+10FFFF", "\"\xF4\x90\x80\x80\""},
        {"five-byte lead", "\"\xF8\x88\x80\x80\x80\""},
        {"lone continuation", "\"a\x80" "b\""},
        {"invalid byte FF", "\"\xFF\""},
        {"in a member name", "{\"\xC3\":1}"},
    };
    for (const auto& c : bad) {
        try {
            JSON::parse(c.text);
            ADD_FAILURE() << "accepted: " << c.what;
        } catch (const SyntaxError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find("UTF-8")) << c.what << ": " << e.what();
        }
    }
    // The limits of each length still read, byte for byte.
    for (const std::string good : {"\x7F", "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xEE\x80\x80",
                                   "\xEF\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF", "caf\xC3\xA9 \xE2\x82\xAC"})
        EXPECT_EQ(good, JSON::parse("\"" + good + "\"").asString());
}

TEST(JSON, BoundsNesting) {
    auto nested = [](int depth) {
        return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
    };
    EXPECT_NO_THROW(JSON::parse(nested(JSON::kMaxDepth)));
    EXPECT_THROW(JSON::parse(nested(JSON::kMaxDepth + 1)), SyntaxError);
    EXPECT_THROW(JSON::parse(nested(1000000)), SyntaxError);
    EXPECT_THROW(JSON::parse("[[[1]]]", 2), SyntaxError);
}

TEST(JSON, StringifyEscapesAndSkips) {
    struct Case {
        Value value;
        const char* text;
    };
    // An empty Value() is written by its place: null in an array, left out with its name in a map,
    // no text at all on its own. The three bytes of the encoded surrogate are replaced one by one,
    // giving three U+FFFD.
    const Case cases[] = {
        {"quote\" backslash\\ slash/ \b\f\n\r\t \x01\x1f \x7f",
         "\"quote\\\" backslash\\\\ slash/ \\b\\f\\n\\r\\t \\u0001\\u001f \x7f\""},
        {"bad \xFF byte \xC3", "\"bad \xEF\xBF\xBD byte \xEF\xBF\xBD\""},
        {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {-0.0, "0"},
        {4294967295u, "4294967295"},
        {Value::array({Value(), nullptr, 1}), "[null,null,1]"},
        {Value::map({{"gone", Value()}, {"kept", nullptr}}), "{\"kept\":null}"},
        {Value::map({{"k\"ey\n", 1}}), "{\"k\\\"ey\\n\":1}"},
        {XML::parse("<a b=\"1\"/>"), "\"<a b=\\\"1\\\"/>\""},
        {Value(), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, JSON::stringify(c.value)) << c.value;
}

TEST(JSON, StringifyWithIndent) {
    Value v = Value::map({{"a", Value::array({1, Value::map({})})}, {"b", Value::array({})}});
    EXPECT_EQ("{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}", JSON::stringify(v, "  "));
    EXPECT_EQ(v.clone()["a"][0], JSON::parse(JSON::stringify(v, "\t"))["a"][0]);
}

TEST(JSON, StringifyRefusesCyclesAndObjects) {
    Value cyclic = Value::map();
    // The array holds the same map, not a copy, which closes the cycle.
    cyclic["me"] = Value::array({cyclic});
    EXPECT_THROW(JSON::stringify(cyclic), TypeError);
    cyclic.remove("me");

    Value shared = Value::array({1});
    EXPECT_EQ("[[1],[1]]", JSON::stringify(Value::array({shared, shared}))) << "shared is not cyclic";
    EXPECT_THROW(JSON::stringify(Value::map({{"o", std::make_shared<Thing>()}})), TypeError);

    Value deep = Value::array();
    // Both names start on the same array; at then steps inward while deep keeps the outermost. The
    // chain is kMaxDepth + 6 arrays long and has no cycle, hence the RangeError.
    Value at = deep;
    for (int i = 0; i < JSON::kMaxDepth + 5; ++i) {
        Value next = Value::array();
        at.push(next);
        at = next;
    }
    EXPECT_THROW(JSON::stringify(deep), RangeError);
}

}  // namespace
}  // namespace aeris
