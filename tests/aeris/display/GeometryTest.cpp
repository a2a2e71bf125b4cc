/*
 * Checks the geometry value types against small cases whose answers can be worked out by hand. The
 * main subject is order and boundaries: which of two combined transforms acts first, and which
 * edges belong to a rectangle. Each test builds its own values, so the tests share no state and
 * can run in any order. Exact comparison is used where the arithmetic allows it, and a tolerance
 * where rotation or division leaves rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "aeris/display/ColorTransform.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/Matrix3D.h"
#include "aeris/display/Rectangle.h"
#include "aeris/display/Vector3D.h"

using namespace aeris;

namespace {
constexpr double kPi = std::numbers::pi;

void expectPoint(const Point& p, double x, double y) {
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
}
}  // namespace

TEST(Rectangle, SetOperations) {
    struct Case {
        Rectangle a, b, intersection, unite;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 10, 10}, {5, 5, 5, 5}, {0, 0, 15, 15}},
        {{0, 0, 10, 10}, {10, 0, 5, 5}, {}, {0, 0, 15, 10}},  // touching edges do not overlap
        {{0, 0, 10, 10}, {0, 0, 0, 0}, {}, {0, 0, 10, 10}},   // an empty one does not count
        {{-5, -5, 2, 2}, {1, 1, 2, 2}, {}, {-5, -5, 8, 8}},
    };
    // Having no overlap must yield a rectangle equal to a default-constructed one, not merely one
    // without area.
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.intersection(c.b), c.intersection) << c.a.toString() << c.b.toString();
        EXPECT_EQ(c.a.union_(c.b), c.unite) << c.a.toString() << c.b.toString();
        EXPECT_EQ(c.a.intersects(c.b), !c.intersection.isEmpty());
    }
}

TEST(Rectangle, ContainsAndInflate) {
    Rectangle r(10, 20, 30, 40);
    EXPECT_TRUE(r.contains(10, 20));
    EXPECT_FALSE(r.contains(40, 20));  // right edge is outside
    EXPECT_FALSE(r.contains(10, 60));
    EXPECT_TRUE(r.containsRect(Rectangle(10, 20, 30, 40)));
    EXPECT_FALSE(r.containsRect(Rectangle(11, 20, 30, 40)));
    EXPECT_FALSE(r.containsRect(Rectangle(15, 25, 0, 0)));  // empty
    // Every side moves outwards: x is 10 - 2 = 8 and width is 30 + 2·2 = 34.
    r.inflate(2, 3);
    EXPECT_EQ(r, Rectangle(8, 17, 34, 46));
    // Moving the left edge keeps the right one at 8 + 34 = 42, so the width has to change.
    r.setLeft(0);
    EXPECT_EQ(r.right(), 42);
}

TEST(Matrix, ConcatMeansThisThenOther) {
    Matrix m;
    m.scale(2, 3);
    m.translate(10, 0);
    // (1, 1) scales to (2, 3) and moves to (12, 3); moving first would give x = 22.
    expectPoint(m.transformPoint(Point(1, 1)), 12, 3);
    Matrix r;
    r.rotate(kPi / 2);
    m.concat(r);  // then a quarter turn
    expectPoint(m.transformPoint(Point(1, 1)), -3, 12);
    // A delta ignores translation: (2, 3) turns into (-3, 2).
    expectPoint(m.deltaTransformPoint(Point(1, 1)), -3, 2);
}

TEST(Matrix, InvertRoundTripsAndSingularGoesToZero) {
    Matrix m(2, 0.5, -1, 3, 7, -4);
    Matrix inv = m;
    inv.invert();
    Point p = inv.transformPoint(m.transformPoint(Point(3, 9)));
    expectPoint(p, 3, 9);

    // The determinant is 1·4 - 2·2 = 0. Inverting clears the translation too, not just the four
    // linear terms.
    Matrix singular(1, 2, 2, 4, 5, 5);
    singular.invert();
    EXPECT_EQ(singular, Matrix(0, 0, 0, 0, 0, 0));
}

TEST(Matrix, CreateBoxAndGradientBox) {
    Matrix box;
    box.createBox(2, 3, kPi / 2, 5, 6);
    // Scale, turn, then move: (1, 0) becomes (2, 0), then (0, 2), then (5, 8).
    expectPoint(box.transformPoint(Point(1, 0)), 5, 8);
    expectPoint(box.transformPoint(Point(0, 1)), 2, 6);

    // The gradient square of side 1638.4 lands exactly on the box.
    Matrix g;
    g.createGradientBox(200, 100, 0, 10, 20);
    expectPoint(g.transformPoint(Point(-819.2, -819.2)), 10, 20);
    expectPoint(g.transformPoint(Point(819.2, 819.2)), 210, 120);
}

TEST(ColorTransform, ConcatAppliesSecondFirst) {
    ColorTransform outer(0.5, 1, 1, 0.5, 10, 0, 0, 0);
    ColorTransform inner(1, 1, 1, 0.5, 100, 0, 0, 0);
    outer.concat(inner);
    // red: (r + 100)·0.5 + 10, alpha: a·0.25
    EXPECT_DOUBLE_EQ(outer.redMultiplier, 0.5);
    EXPECT_DOUBLE_EQ(outer.redOffset, 60);
    EXPECT_DOUBLE_EQ(outer.alphaMultiplier, 0.25);
    // Alpha is 255·0.25 = 63.75, cut down to 63 (0x3F); red is the offset 60 (0x3C).
    EXPECT_EQ(outer.applyToARGB(0xFF000000), 0x3F3C0000u);

    ColorTransform tint;
    tint.setColor(0x123456);
    EXPECT_EQ(tint.color(), 0x123456u);
    // Tinting replaces the colour but leaves the alpha of 0x80 alone.
    EXPECT_EQ(tint.applyToARGB(0x80FFFFFF), 0x80123456u);
}

TEST(Matrix3D, ColumnVectorsAppendAndPrepend) {
    Matrix3D m;
    m.appendScale(2, 2, 2);
    m.appendTranslation(10, 0, 0);
    // Scale first, then move.
    Vector3D v = m.transformVector(Vector3D(1, 1, 1));
    EXPECT_NEAR(v.x, 12, 1e-12);
    EXPECT_NEAR(v.y, 2, 1e-12);
    EXPECT_NEAR(v.w, 1, 1e-12);
    // Raw data is column by column: the translation is 12..14.
    EXPECT_DOUBLE_EQ(m.rawData()[12], 10);

    Matrix3D p;
    p.appendTranslation(10, 0, 0);
    p.prependScale(2, 2, 2);  // prepending puts the scale before the move
    EXPECT_EQ(p, m);

    Matrix3D r;
    r.appendRotation(90, Vector3D::Z_AXIS);
    Vector3D x = r.transformVector(Vector3D(1, 0, 0));
    EXPECT_NEAR(x.x, 0, 1e-12);
    EXPECT_NEAR(x.y, 1, 1e-12);  // same turning sense as the 2-D matrix

    Matrix3D inv = m;
    // Asserted because the round trip below means nothing without an inverse.
    ASSERT_TRUE(inv.invert());
    Vector3D back = inv.transformVector(m.transformVector(Vector3D(3, -4, 5)));
    EXPECT_NEAR(back.x, 3, 1e-12);
    EXPECT_NEAR(back.y, -4, 1e-12);
    EXPECT_NEAR(back.z, 5, 1e-12);

    Matrix3D flat;
    // A zero z scale flattens space, so no inverse exists and the return value must say so.
    flat.appendScale(1, 1, 0);
    EXPECT_FALSE(flat.invert());
}

TEST(Vector3D, CrossAndNormalize) {
    Vector3D c = Vector3D::X_AXIS.crossProduct(Vector3D::Y_AXIS);
    EXPECT_TRUE(c.equals(Vector3D::Z_AXIS));
    Vector3D v(3, 4, 0);
    // Returns the length from before the call and changes the vector in place.
    EXPECT_DOUBLE_EQ(v.normalize(), 5);
    EXPECT_NEAR(v.length(), 1, 1e-12);
    EXPECT_NEAR(Vector3D::angleBetween(Vector3D::X_AXIS, Vector3D::Y_AXIS), kPi / 2, 1e-12);
}
