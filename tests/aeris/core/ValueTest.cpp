/*
 * Pins down a dynamic value type: which kind a C++ argument turns into, how it converts and
 * compares, and what happens when it is copied, cloned or written through a subscript. Tables
 * cover conversion and equality, with each equality checked in both orders. The container tests
 * rest on one rule: copying an array or map value copies a handle to shared contents, and only the
 * clone functions make new ones. Subscripts give a place that reads as undefined when nothing is
 * there and changes the container only when it is assigned to.
 */
#include "aeris/core/Value.h"

#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"

namespace aeris {
namespace {

// NaN is not equal even to itself, so the tables can name it as an expected value but the checks
// need isnan.
constexpr double kValueNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kValueInf = std::numeric_limits<double>::infinity();

// Overrides only the class name, which the default text picks up as "[object ValueThing]".
class ValueThing : public Object {
public:
    std::string className() const override { return "ValueThing"; }
};

// Supplies its own text, which conversions and loose equality then use: one that says "42"
// converts to the number 42.
class Named : public Object {
public:
    explicit Named(std::string text) : text_(std::move(text)) {}
    std::string toString() const override { return text_; }

private:
    std::string text_;
};

TEST(Value, ConstructionPicksTheLanguagesKind) {
    struct Case {
        Value value;
        Value::Kind kind;
        std::string_view typeOf;
    };
    // Wide integers take the narrowest kind that holds them. 3000000000 is above the int maximum
    // of 2147483647 but fits an unsigned 32-bit value; -3000000000 and 2 to the 40th fit neither
    // and become Number. A double stays Number even when whole. Null pointers and an empty XML all
    // become Null, whose type name is "object".
    const Case cases[] = {
        {Value(), Value::Kind::Undefined, "undefined"},
        {Value(nullptr), Value::Kind::Null, "object"},
        {true, Value::Kind::Bool, "boolean"},
        {-5, Value::Kind::Int, "number"},
        {5u, Value::Kind::UInt, "number"},
        {std::int64_t{3000000000}, Value::Kind::UInt, "number"},
        {std::int64_t{-3000000000}, Value::Kind::Number, "number"},
        {std::uint64_t{1} << 40, Value::Kind::Number, "number"},
        {std::size_t{7}, Value::Kind::UInt, "number"},
        {2.5, Value::Kind::Number, "number"},
        {4.0, Value::Kind::Number, "number"},
        {"text", Value::Kind::String, "string"},
        {std::string(100, 'x'), Value::Kind::String, "string"},
        {static_cast<const char*>(nullptr), Value::Kind::Null, "object"},
        {Value::array({1, 2}), Value::Kind::Array, "object"},
        {Value::map({{"a", 1}}), Value::Kind::Map, "object"},
        {std::make_shared<ValueThing>(), Value::Kind::Object, "object"},
        {std::shared_ptr<ValueThing>(), Value::Kind::Null, "object"},
        {XML::parse("<a/>"), Value::Kind::XML, "xml"},
        {XML(), Value::Kind::Null, "object"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.kind, c.value.kind()) << c.value;
        EXPECT_EQ(c.typeOf, c.value.typeOf()) << c.value;
    }
}

TEST(Value, IntAndUintTestsFollowTheValueNotTheKind) {
    struct Case {
        Value value;
        bool isInt, isUInt, isNumber;
    };
    // 4.0 counts as both int and uint although its kind is Number, 3000000000.0 only as uint, and
    // 5000000000.0 as neither. Strings and booleans fail all three tests, since nothing is
    // converted here.
    const Case cases[] = {
        {4.0, true, true, true},           {-4.0, true, false, true},          {2.5, false, false, true},
        {3000000000.0, false, true, true}, {5000000000.0, false, false, true}, {-1, true, false, true},
        {4294967295u, false, true, true},  {kValueNaN, false, false, true},    {"4", false, false, false},
        {true, false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.isInt, c.value.isInt()) << c.value;
        EXPECT_EQ(c.isUInt, c.value.isUInt()) << c.value;
        EXPECT_EQ(c.isNumber, c.value.isNumber()) << c.value;
    }
}

TEST(Value, ConversionsFollowTheLanguage) {
    struct Case {
        Value value;
        bool asBool;
        double asNumber;
        std::string asString;
    };
    // Only the empty string is false, so "0" and "false" are true. Arrays become numbers by way of
    // their text: an empty one gives "" and then 0, and one holding 5 gives "5" and then 5. Null
    // and undefined elements print as nothing, hence the run of commas in "1,a,,,2,3".
    const Case cases[] = {
        {Value(), false, kValueNaN, "undefined"},
        {nullptr, false, 0, "null"},
        {true, true, 1, "true"},
        {false, false, 0, "false"},
        {0, false, 0, "0"},
        {-0.0, false, -0.0, "0"},
        {kValueNaN, false, kValueNaN, "NaN"},
        {0.1 + 0.2, true, 0.1 + 0.2, "0.30000000000000004"},
        {4294967295u, true, 4294967295.0, "4294967295"},
        {"", false, 0, ""},
        {"0", true, 0, "0"},
        {"false", true, kValueNaN, "false"},
        {" 12 ", true, 12, " 12 "},
        {Value::array({}), true, 0, ""},
        {Value::array({5}), true, 5, "5"},
        {Value::array({1, "a", nullptr, Value(), Value::array({2, 3})}), true, kValueNaN, "1,a,,,2,3"},
        {Value::map({}), true, kValueNaN, "[object Object]"},
        {std::make_shared<ValueThing>(), true, kValueNaN, "[object ValueThing]"},
        {std::make_shared<Named>("42"), true, 42, "42"},
        {XML::parse("<a>7</a>"), true, 7, "7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.asBool, c.value.asBool()) << c.value;
        double n = c.value.asNumber();
        // NaN must be tested apart because EXPECT_EQ compares with ==, which is false for it.
        if (std::isnan(c.asNumber))
            EXPECT_TRUE(std::isnan(n)) << c.value;
        else
            EXPECT_EQ(c.asNumber, n) << c.value;
        EXPECT_EQ(c.asString, c.value.asString()) << c.value;
    }
}

TEST(Value, IntegerAccessorsWrapLikeTheLanguage) {
    EXPECT_EQ(2, Value("2.9").asInt());
    EXPECT_EQ(0, Value("abc").asInt());
    EXPECT_EQ(0, Value("").asInt());
    // Values wrap modulo 2 to the 32nd: 3000000000 minus 4294967296 is -1294967296. In the other
    // direction, -1 becomes 4294967295.
    EXPECT_EQ(-1294967296, Value("3000000000").asInt());
    EXPECT_EQ(3000000000u, Value("3000000000").asUInt());
    EXPECT_EQ(4294967295u, Value(-1).asUInt());
    // The fraction is cut off first, which leaves exactly 2 to the 32nd, and that wraps to 0.
    EXPECT_EQ(0u, Value(4294967296.5).asUInt());
}

TEST(Value, StrictEquality) {
    // Kept in variables so that the same array, map, object or XML can stand on both sides of a
    // row; a new one with equal contents must compare as different.
    auto arr = Value::array({1});
    auto map = Value::map({{"a", 1}});
    auto obj = std::make_shared<ValueThing>();
    auto xml = XML::parse("<a/>");
    struct Case {
        Value a, b;
        bool equal;
    };
    // Int, UInt and Number compare by numeric value whatever their kind, but nothing is converted
    // between a number, a string and a boolean.
    const Case cases[] = {
        {1, 1.0, true},
        {1, 1u, true},
        {0.0, -0.0, true},
        {kValueNaN, kValueNaN, false},
        {"1", 1, false},
        {"abc", "abc", true},
        {"short", std::string("short"), true},
        {std::string(40, 'y'), std::string(40, 'y'), true},
        {nullptr, Value(), false},
        {nullptr, nullptr, true},
        {Value(), Value(), true},
        {true, 1, false},
        {arr, arr, true},
        {arr, Value::array({1}), false},
        {map, map, true},
        {map, Value::map({{"a", 1}}), false},
        {obj, obj, true},
        {obj, std::make_shared<ValueThing>(), false},
        {xml, xml, true},
        {xml, Value(XML::parse("<a/>")), false},
        {xml, Value(xml.copy()), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.equal, strictEquals(c.a, c.b)) << c.a << " === " << c.b;
        // Equality picks its path by the kinds of both sides, so the swapped order is checked as
        // well.
        EXPECT_EQ(c.equal, strictEquals(c.b, c.a)) << c.b << " === " << c.a;
    }
}

TEST(Value, LooseEquality) {
    auto arr = Value::array({1, 2});
    struct Case {
        Value a, b;
        bool equal;
    };
    // Null and undefined equal each other but not 0, "" or false. A boolean counts as a number, so
    // true equals "1", while "true" turns into NaN and does not match. An array meets a string or
    // number through its text, yet two arrays are still compared by identity. XML differs from the
    // strict case: two separately parsed trees with the same content are equal.
    const Case cases[] = {
        {nullptr, Value(), true},
        {nullptr, 0, false},
        {Value(), 0, false},
        {Value(), "", false},
        {nullptr, false, false},
        {"1", 1, true},
        {"1.0", 1, true},
        {"", 0, true},
        {" \n", 0, true},
        {"abc", kValueNaN, false},
        {kValueNaN, kValueNaN, false},
        {true, 1, true},
        {true, "1", true},
        {false, "", true},
        {false, "0", true},
        {true, 2, false},
        {"true", true, false},
        {0.0, -0.0, true},
        {kValueInf, "Infinity", true},
        {Value::array({1, 2}), "1,2", true},
        {Value::array({}), 0, true},
        {Value::array({}), false, true},
        {arr, arr, true},
        {arr, Value::array({1, 2}), false},
        {Value::map({}), "[object Object]", true},
        {std::make_shared<Named>("7"), 7, true},
        {XML::parse("<a>5</a>"), "5", true},
        {XML::parse("<a>5</a>"), 5, true},
        {XML::parse("<a><b/></a>"), XML::parse("<a><b/></a>"), true},
        {XML::parse("<a x='1'/>"), XML::parse("<a x='2'/>"), false},
        {XML::parse("<a/>"), nullptr, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.equal, looseEquals(c.a, c.b)) << c.a << " == " << c.b;
        EXPECT_EQ(c.equal, looseEquals(c.b, c.a)) << c.b << " == " << c.a;
    }
}

TEST(Value, ArraysAndMapsAreSharedByReference) {
    Value list = Value::array({1, 2});
    Value alias = list;
    // Both names refer to one array, so the push and the write below show through list.
    alias.push(3);
    alias[0] = "first";
    EXPECT_EQ(3u, list.size());
    EXPECT_EQ(Value("first"), list[0]);

    Value record = Value::map({{"inner", Value::map({})}});
    Value inner = record["inner"];
    // inner is a handle to the map inside record, so this write and the next, made by different
    // routes, land in the same map.
    inner["x"] = 1;
    record["inner"]["y"] = 2;
    EXPECT_EQ(Value(1), record["inner"]["x"]);
    EXPECT_EQ(Value(2), inner["y"]);

    Value copy = record.shallowClone();
    copy["z"] = 3;
    EXPECT_FALSE(record.has("z"));
    EXPECT_TRUE(copy["inner"] == record["inner"]);  // the shallow copy shares members
}

TEST(Value, CloneIsIndependentAndKeepsSharingAndCycles) {
    Value shared = Value::array({1});
    Value root = Value::map({{"a", shared}, {"b", shared}, {"xml", XML::parse("<p q='1'/>")}});
    // The map now contains itself. A clone that did not remember what it had already copied would
    // never finish.
    root["self"] = root;
    Value copy = root.clone();

    // Goes into the copy's array only: shared keeps one element, while the copy's "b" shows two.
    copy["a"].push(2);
    copy["xml"].asXML().setAttribute("q", "2");
    EXPECT_EQ(1u, shared.size());
    EXPECT_EQ("1", root["xml"].asXML().attribute("q"));
    EXPECT_EQ(2u, copy["b"].size()) << "a and b were one array and stay one";
    EXPECT_TRUE(copy["self"] == copy) << "the cycle points at the copy";
    EXPECT_FALSE(copy["a"] == shared);

    root.remove("self");  // break the cycles so the test does not leak
    copy.remove("self");
}

TEST(Value, WritingThroughSubscriptsCreatesKeysReadingDoesNot) {
    Value record = Value::map();
    EXPECT_TRUE(record["missing"].isUndefined());
    EXPECT_FALSE(record.has("missing"));
    // Reading on from a missing key gives undefined again instead of failing.
    EXPECT_TRUE(record["missing"]["deeper"].isUndefined());

    record["b"] = 1;
    record["a"] = 2;
    record["b"] = 3;  // keeps its place
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), record.keys());
    EXPECT_TRUE(record.remove("b"));
    EXPECT_FALSE(record.remove("b"));
    record["b"] = 4;  // comes back at the end
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), record.keys());

    Value list = Value::array();
    // Writing past the end extends the array; the skipped places 0 and 1 read as undefined.
    list[2] = "c";
    ASSERT_EQ(3u, list.size());
    EXPECT_TRUE(list[0].isUndefined());
    EXPECT_TRUE(list[99].isUndefined());
    EXPECT_EQ(3u, list.size()) << "reading past the end changes nothing";
    EXPECT_EQ(Value("c"), list[std::size_t{2}]);
    // A negative index reads as undefined like any missing element, but cannot be written, and the
    // failed write leaves the size alone.
    EXPECT_TRUE(list[-1].isUndefined());
    EXPECT_THROW(list[-1] = 1, TypeError);
    EXPECT_EQ(3u, list.size());

    // A const map goes through the read-only subscript, which must give the same answers.
    const Value& constRecord = record;
    EXPECT_EQ(Value(4), constRecord["b"]);
    EXPECT_TRUE(constRecord["nothing"].isUndefined());
}

TEST(Value, WritingIntoWhatIsNoContainerFails) {
    Value undefinedValue;
    Value text = "abc";
    Value record = Value::map();
    EXPECT_THROW(undefinedValue["k"] = 1, TypeError);
    EXPECT_THROW(text[0] = 1, TypeError);
    // The missing key reads as undefined, which cannot hold members. No map is created on the way,
    // so the key is still absent after the error.
    EXPECT_THROW(record["missing"]["deeper"] = 1, TypeError);
    EXPECT_THROW(text.push(1), TypeError);
    EXPECT_THROW(undefinedValue.set("k", 1), TypeError);
    EXPECT_FALSE(record.has("missing"));
}

TEST(Value, LargeMapsKeepOrderAndFindKeys) {
    Value record = Value::map();
    for (int i = 0; i < 100; ++i) record[std::to_string(i)] = i;
    // Removes the 34 multiples of 3 from 0 to 99, which leaves 66. Adding "0" back makes 67 and
    // puts it last, so "1" is now the first key. Lookups must still find the entries that have
    // moved up.
    for (int i = 0; i < 100; i += 3) record.remove(std::to_string(i));
    record["0"] = "again";
    std::vector<std::string> keys = record.keys();
    ASSERT_EQ(66u + 1u, keys.size());
    EXPECT_EQ("1", keys.front());
    EXPECT_EQ("0", keys.back());
    for (int i = 0; i < 100; ++i) EXPECT_EQ(i % 3 != 0 || i == 0, record.has(std::to_string(i))) << i;
    EXPECT_EQ(Value(98), record["98"]);
}

TEST(Value, ArrayEditing) {
    Value list = Value::array({"a", "c"});
    list.insert(1, "b");
    // An index past the end appends, giving a, b, c, d; removing past the end does nothing.
    list.insert(99, "d");
    list.removeAt(0);
    list.removeAt(99);
    std::vector<std::string> texts;
    for (const Value& v : list.items()) texts.push_back(v.asString());
    EXPECT_EQ((std::vector<std::string>{"b", "c", "d"}), texts);
    list.clear();
    EXPECT_TRUE(list.empty());
}

TEST(Value, ObjectsComeBackByType) {
    auto thing = std::make_shared<ValueThing>();
    Value v = thing;
    EXPECT_EQ(thing, v.asObject<ValueThing>());
    // A stored object of another class, or a value that holds no object at all, gives a null
    // pointer instead of an error.
    EXPECT_EQ(nullptr, v.asObject<Named>());
    EXPECT_EQ(nullptr, Value(5).asObject<ValueThing>());
    EXPECT_EQ(thing, v.asObject());
}

TEST(Value, CopiesAndMovesKeepContent) {
    std::string longText(50, 'z');
    Value a = longText;
    Value b = a;
    Value c = std::move(a);
    EXPECT_EQ(longText, b.stringView());
    EXPECT_EQ(longText, c.stringView());
    EXPECT_TRUE(a.isUndefined());  // NOLINT: a moved-from value is undefined

    Value list = Value::array({Value::array({1})});
    list = list[0];  // the old array holds the new value: it must survive the swap
    EXPECT_EQ(Value(1), list[0]);
    Value nested = Value::array({Value::array({2})});
    // The element is copied into a temporary first and then moved in, so this takes the move route
    // to the same replacement of an array by its own element.
    nested = Value(nested.at(0));
    EXPECT_EQ(Value(2), nested[0]);
}

TEST(Value, SlotAssignmentCopiesTheValueNotThePlace) {
    Value a = Value::map({{"x", 1}});
    Value b = Value::map({{"y", 2}});
    // Both sides are places, not plain values. The 2 must be read out now, or the later change of
    // b would show up in a.
    a["x"] = b["y"];
    b["y"] = 3;
    EXPECT_EQ(Value(2), a["x"]);
}

TEST(Value, PrintsReadably) {
    Value v = Value::map({{"a", Value::array({1, "two", nullptr})}, {"b", true}});
    // The map is now inside itself, so printing has to notice a container it is already writing;
    // it puts "{...}" there.
    v["self"] = v;
    std::ostringstream out;
    out << v;
    EXPECT_EQ("{\"a\": [1, \"two\", null], \"b\": true, \"self\": {...}}", out.str());
    // Takes the map out of itself; otherwise it would hold its own contents alive after the test.
    v.remove("self");
}

TEST(Value, ArrayTextOfACycleEnds) {
    Value list = Value::array({1});
    // When the text reaches the list inside itself, that element adds nothing: "1", a comma and an
    // empty text give "1,".
    list.push(list);
    EXPECT_EQ("1,", list.asString());
    list.removeAt(1);
}

}  // namespace
}  // namespace aeris
