/*
 * Drives the geometry classes through the native value interface, where classes, properties and
 * methods are all reached by name and each call reports a status. The fixture registers the
 * classes before each test and takes them out afterwards, while its helpers build objects and read
 * numbers back. The tests go from construction to property writes to method calls, and tell a name
 * that does not exist (NoSuchName) from a known one that refuses what it is given (ScriptError).
 */
#include "aeris/display/NativeGeometry.h"

#include <gtest/gtest.h>

#include <vector>

#include "aeris/ext/NativeClasses.h"
#include "aeris/ext/NativeValue.h"

namespace aeris {
namespace {

using ext::NativeStatus;
using ext::NativeValue;

class NativeGeometryTest : public ::testing::Test {
protected:
    void SetUp() override { registerGeometryNativeClasses(); }
    void TearDown() override {
        // The registry is reached through static calls and outlives the fixture, so each name is
        // taken out here by hand.
        for (const char* name : {"flarion.geom.Rectangle", "flarion.geom.Point", "flarion.geom.Matrix"})
            ext::NativeClasses::unregisterClass(name);
    }

    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    // After a failure the test goes on with whatever out holds.
    static NativeValue build(const char* cls, std::vector<double> numbers) {
        std::vector<NativeValue> args;
        for (double n : numbers) args.push_back(NativeValue::fromDouble(n));
        NativeValue out;
        EXPECT_EQ(NativeValue::newObject(cls, args, out), NativeStatus::Ok) << cls;
        return out;
    }
    static double read(const NativeValue& object, const char* name) {
        NativeValue v;
        // A starting value that no test expects, so a conversion that writes nothing cannot pass
        // for a real 0.
        double d = -999;
        EXPECT_EQ(object.getProperty(name, v), NativeStatus::Ok) << name;
        EXPECT_EQ(v.toDouble(d), NativeStatus::Ok) << name;
        return d;
    }
};

TEST_F(NativeGeometryTest, BuildsEachClassByNameWithTheLanguagesDefaults) {
    struct Case {
        const char* cls;
        std::vector<double> args;
        // May be a partial list: only the properties named here are checked.
        std::vector<std::pair<const char*, double>> expected;
    };
    const Case cases[] = {
        {"flarion.geom.Rectangle",
         {1, 2, 30, 40},
         {{"x", 1}, {"y", 2}, {"width", 30}, {"height", 40}, {"right", 31}, {"bottom", 42}}},
        {"flarion.geom.Rectangle", {}, {{"x", 0}, {"width", 0}}},
        {"flarion.geom.Point", {3, 4}, {{"x", 3}, {"y", 4}, {"length", 5}}},
        {"flarion.geom.Matrix", {}, {{"a", 1}, {"b", 0}, {"c", 0}, {"d", 1}, {"tx", 0}, {"ty", 0}}},
        {"flarion.geom.Matrix", {2, 0, 0, 3, 10, 20}, {{"a", 2}, {"d", 3}, {"tx", 10}, {"ty", 20}}},
    };
    for (const Case& c : cases) {
        const NativeValue object = build(c.cls, c.args);
        for (const auto& [name, value] : c.expected) EXPECT_EQ(read(object, name), value) << c.cls << "." << name;
    }
}

TEST_F(NativeGeometryTest, PropertiesAreWrittenByNameAsTheLanguageConverts) {
    const NativeValue rect = build("flarion.geom.Rectangle", {10, 10, 20, 20});
    ASSERT_EQ(rect.setProperty("left", NativeValue::fromInt32(5)), NativeStatus::Ok);  // right edge stays
    EXPECT_EQ(read(rect, "width"), 25);
    // Text is converted to a number on the way in: with the top at 10, a height of 7.5 puts the
    // bottom at 17.5.
    ASSERT_EQ(rect.setProperty("height", NativeValue::fromUTF8("7.5")), NativeStatus::Ok);
    EXPECT_EQ(read(rect, "bottom"), 17.5);
    const NativeValue corner = build("flarion.geom.Point", {40, 50});
    // Moves the far corner and keeps left at 5 and top at 10, so the size becomes 35 by 40.
    ASSERT_EQ(rect.setProperty("bottomRight", corner), NativeStatus::Ok);
    EXPECT_EQ(read(rect, "width"), 35);
    NativeValue size;
    // The size comes back as an object whose y is the height.
    ASSERT_EQ(rect.getProperty("size", size), NativeStatus::Ok);
    EXPECT_EQ(read(size, "y"), 40);

    std::string error;
    const NativeValue point = build("flarion.geom.Point", {3, 4});
    // length can be read but not set, and the error text must name it. The unknown z below gets a
    // different status.
    EXPECT_EQ(point.setProperty("length", NativeValue::fromInt32(1), &error), NativeStatus::ScriptError);
    EXPECT_NE(error.find("length"), std::string::npos);
    EXPECT_EQ(point.setProperty("z", NativeValue::fromInt32(1)), NativeStatus::NoSuchName);
    // The property exists but does not take a number, so this is a script error and not a missing
    // name.
    EXPECT_EQ(rect.setProperty("topLeft", NativeValue::fromInt32(1), &error), NativeStatus::ScriptError);
}

TEST_F(NativeGeometryTest, MethodsWorkOnTheObjectAndGiveNewOnes) {
    const NativeValue matrix = build("flarion.geom.Matrix", {});
    std::vector<NativeValue> scale = {NativeValue::fromDouble(2), NativeValue::fromDouble(3)};
    ASSERT_EQ(matrix.callMethod("scale", scale), NativeStatus::Ok);
    // The same pair serves as the offset. (1, 1) is scaled to (2, 3) and then moved to (4, 6); the
    // other order would give (6, 12).
    ASSERT_EQ(matrix.callMethod("translate", scale), NativeStatus::Ok);
    std::vector<NativeValue> at = {build("flarion.geom.Point", {1, 1})};
    NativeValue moved;
    ASSERT_EQ(matrix.callMethod("transformPoint", at, &moved), NativeStatus::Ok);
    EXPECT_EQ(read(moved, "x"), 4);
    EXPECT_EQ(read(moved, "y"), 6);
    EXPECT_EQ(read(at[0], "x"), 1);  // the argument is left alone

    const NativeValue a = build("flarion.geom.Rectangle", {0, 0, 10, 10});
    std::vector<NativeValue> other = {build("flarion.geom.Rectangle", {5, 5, 10, 10})};
    NativeValue joined, overlaps;
    // Spans of 0 to 10 and 5 to 15 join into 0 to 15.
    ASSERT_EQ(a.callMethod("union", other, &joined), NativeStatus::Ok);
    EXPECT_EQ(read(joined, "width"), 15);
    ASSERT_EQ(a.callMethod("intersects", other, &overlaps), NativeStatus::Ok);
    EXPECT_TRUE(overlaps.value().asBool());
    NativeValue text;
    // Also shows that union left a itself at 10 by 10.
    ASSERT_EQ(a.callMethod("toString", {}, &text), NativeStatus::Ok);
    EXPECT_EQ(text.value().asString(), "(x=0, y=0, w=10, h=10)");

    std::string error;
    EXPECT_EQ(a.callMethod("union", {}, nullptr, &error), NativeStatus::ScriptError);  // missing
    EXPECT_EQ(a.callMethod("union", at, nullptr, &error), NativeStatus::ScriptError);  // a Point
    EXPECT_EQ(a.callMethod("rotate", {}), NativeStatus::NoSuchName);
}

}  // namespace
}  // namespace aeris
