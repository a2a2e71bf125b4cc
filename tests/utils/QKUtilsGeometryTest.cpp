/*
 * Checks the geometry, bitmap and random number helpers of QKUtils against values worked out by
 * hand or by a second, slower formula. The curve and patch tests compare results with Bernstein
 * sums computed here, while the arc and curve drawing is judged by the bounds of the shape it
 * leaves. Helpers that change their argument in place are given a local point, which is read back
 * afterwards. The random number tests share one stored seed between two generators, so the order
 * of calls inside them matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Shape.h"
#include "utils/QKRuntime.h"
#include "utils/QKUtils.h"

using aeris::Point;
using utils::QKUtils;

namespace {

constexpr double kPi = std::numbers::pi;

// Weight of control point i, from 0 to 3, in a cubic curve at t. The four weights sum to 1: at t =
// 0.5 they are 0.125, 0.375, 0.375 and 0.125.
double bernstein(int i, double t) {
    const double s = 1 - t;
    const double w[] = {s * s * s, 3 * s * s * t, 3 * s * t * t, t * t * t};
    return w[i];
}

// The patch point at (u, v) by the direct double Bernstein sum.
Point patchPoint(const std::vector<Point>& patch, double u, double v) {
    Point p;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The patch holds 16 points row by row, so v goes with the row i and u with the column
            // j. Swapping them would give the transposed patch.
            const double w = bernstein(i, v) * bernstein(j, u);
            p.x += w * patch[4 * i + j].x;
            p.y += w * patch[4 * i + j].y;
        }
    return p;
}

}  // namespace

TEST(QKUtilsGeometry, AnglesAndRotation) {
    EXPECT_DOUBLE_EQ(QKUtils::pointAngle({1, 0}, {0, 1}), kPi / 2);
    EXPECT_DOUBLE_EQ(QKUtils::pointAngle({1, 0}, {-2, 0}), kPi);
    // A zero vector has no direction, and dividing by its length would give NaN, so 0 is expected.
    EXPECT_EQ(QKUtils::pointAngle({0, 0}, {1, 1}), 0);
    // Rounding can push the cosine of two parallel vectors just above 1, where acos gives NaN. The
    // tolerance below is wide because near 1 an error of 1e-16 in the cosine already becomes about
    // 1e-8 in the angle.
    const double nearlyParallel = QKUtils::pointAngle({0.1, 0.3}, {0.1 * 3, 0.3 * 3});
    EXPECT_FALSE(std::isnan(nearlyParallel));
    EXPECT_NEAR(nearlyParallel, 0, 1e-7);
    Point p{1, 0};
    // The point is turned in place, and a positive quarter turn takes (1, 0) to (0, 1).
    QKUtils::rotatePoint(p, kPi / 2);
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 1, 1e-12);
}

TEST(QKUtilsGeometry, CurvesAndPatchesMatchBernsteinSums) {
    const Point p0{0, 0}, p1{10, 40}, p2{50, -20}, p3{60, 10};
    for (double t : {0.0, 0.25, 0.5, 1.0}) {
        const Point q = QKUtils::getBezierCurvePoint(p0, p1, p2, p3, t);
        // The term of p0 is left out because its x is 0. At t = 0.5 the sum is 3.75 + 18.75 + 7.5
        // = 30.
        EXPECT_DOUBLE_EQ(q.x, bernstein(1, t) * 10 + bernstein(2, t) * 50 + bernstein(3, t) * 60);
    }
    // Half of 20 segments: 10 lines, the last one ending at t = 0.5.
    auto shape = std::make_shared<aeris::Shape>();
    auto& g = shape->graphics();
    g.beginFill(0);
    g.moveTo(p0.x, p0.y);
    QKUtils::drawCurve(g, p0, p1, p2, p3, 20, 0.5);
    g.endFill();
    const auto bounds = shape->getBounds(shape);
    const Point half = QKUtils::getBezierCurvePoint(p0, p1, p2, p3, 0.5);
    // The control points' x values rise from 0 to 60, so x grows along the whole curve and the
    // right edge of the bounds is the last point drawn, x = 30 at t = 0.5.
    EXPECT_NEAR(bounds.x + bounds.width, half.x, 1e-6);

    std::vector<Point> patch;
    // The squares and the single bump of 9 make the patch uneven, so mixed-up rows and columns or
    // a plain bilinear blend would not match.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            patch.push_back({j * 10.0 + i * i, i * 10.0 - j * j * 2.0 + (i == 1 && j == 2) * 9});
    std::vector<double> vertices;
    // Five columns by four rows with two numbers a vertex give 40 values, each scaled by 2 and
    // then moved by (3, -1). The size is asserted first because the loop below indexes the vector
    // unchecked.
    QKUtils::dicePatchMesh(patch, vertices, 5, 4, 2, {3, -1});
    ASSERT_EQ(vertices.size(), 40u);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 5; ++col) {
            // Five columns have four gaps between them and four rows have three, so the last
            // column and row land exactly on u = 1 and v = 1.
            const Point expected = patchPoint(patch, col / 4.0, row / 3.0);
            // Vertices lie row by row as x, y pairs: column 3 of row 2 starts at 2 * (3 + 10) =
            // 26.
            const std::size_t at = 2 * (col + row * 5);
            EXPECT_NEAR(vertices[at], expected.x * 2 + 3, 1e-9) << row << "," << col;
            EXPECT_NEAR(vertices[at + 1], expected.y * 2 - 1, 1e-9) << row << "," << col;
        }
}

TEST(QKUtilsGeometry, RectanglesAndIndexes) {
    // The corners may come in any order: x runs from 2 to 5 and y from 1 to 7, giving width 3 and
    // height 6.
    const auto r = QKUtils::rectFromPoints({5, 1}, {2, 7});
    EXPECT_EQ(r, aeris::Rectangle(2, 1, 3, 6));
    EXPECT_EQ(QKUtils::rectFromPointArray({{4, 4}, {1, 9}, {6, -2}}), aeris::Rectangle(1, -2, 5, 11));
    EXPECT_THROW(QKUtils::rectFromPointArray({}), aeris::ArgumentError);
    // A grid of 3 by 2 vertices has two cells of two triangles, so 12 indexes are written. The
    // vector is longer and filled with -1 to show that the entry after them stays untouched.
    std::vector<std::int32_t> indexes(20, -1);
    QKUtils::setVertexIndexes(indexes, 3, 2);
    EXPECT_EQ(std::vector<std::int32_t>(indexes.begin(), indexes.begin() + 12),
              (std::vector<std::int32_t>{0, 1, 4, 0, 4, 3, 1, 2, 5, 1, 5, 4}));
    EXPECT_EQ(indexes[12], -1);
}

TEST(QKUtilsGeometry, ArcsCheckerAndTouch) {
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    aeris::ClassState::Scope state;
    struct Case {
        double start, end;
        aeris::Rectangle bounds;
    };
    // A quarter of an ellipse 10 wide and 5 high ends exactly on both axes.
    for (const auto& c : {Case{0, 90, {0, 0, 10, 5}}, Case{180, 270, {-10, -5, 10, 5}}, Case{0, -90, {0, -5, 10, 5}}}) {
        auto shape = std::make_shared<aeris::Shape>();
        auto& g = shape->graphics();
        g.beginFill(0);
        g.moveTo(0, 0);
        // The line from the centre to the arc's start must come first: it makes the shape a wedge
        // whose bounds include the centre.
        g.lineTo(10 * std::cos(c.start * kPi / 180), 5 * std::sin(c.start * kPi / 180));
        QKUtils().drawArc(g, 0, 0, 10, 5, c.start, c.end);
        g.endFill();
        const auto b = shape->getBounds(shape);
        EXPECT_NEAR(b.x, c.bounds.x, 1e-6) << c.start;
        EXPECT_NEAR(b.y, c.bounds.y, 1e-6) << c.start;
        EXPECT_NEAR(b.width, c.bounds.width, 1e-6) << c.start;
        EXPECT_NEAR(b.height, c.bounds.height, 1e-6) << c.start;
    }
    auto shape = std::make_shared<aeris::Shape>();
    QKUtils::beginCheckerFill(shape->graphics(), 5);
    shape->graphics().drawRect(0, 0, 20, 20);
    shape->graphics().endFill();
    aeris::BitmapData target(20, 20, true, 0);
    target.draw(shape);
    // Cells are 5 pixels wide: (4, 4) is still in the first cell, (5, 0) is in its neighbour with
    // the other colour, and (5, 5) lies diagonally across and has the first colour again.
    EXPECT_EQ(target.getPixel32(0, 0), 0xFF888888u);
    EXPECT_EQ(target.getPixel32(4, 4), 0xFF888888u);
    EXPECT_EQ(target.getPixel32(5, 0), 0xFF999999u);
    EXPECT_EQ(target.getPixel32(5, 5), 0xFF888888u);

    utils::QKRuntime::hooks().zoomFactor = [] { return 2.0; };
    EXPECT_EQ(QKUtils::touchDistance(), 60);
}

TEST(QKUtilsGeometry, SizeLimitsAndShrinking) {
    // 12 million pixels must shrink to 4 million, a factor of sqrt(1/3) on each side: 2309.4 and
    // 1732.05, cut to whole pixels.
    Point size{4000, 3000};
    EXPECT_TRUE(QKUtils::limitPixelsProportionately(size, 4000000, 4096));
    EXPECT_EQ(size.x, 2309);
    EXPECT_EQ(size.y, 1732);
    size = {1000, 1000};
    EXPECT_FALSE(QKUtils::limitPixelsProportionately(size, 4000000, 4096));
    EXPECT_EQ(size.x, 1000);
    size = {5000, 1000};
    EXPECT_TRUE(QKUtils::limitLongEdge(size, 4096));
    // The long edge is set to the limit and the other follows: 1000 * 4096 / 5000 = 819.2, which
    // becomes 819.
    EXPECT_EQ(size.x, 4096);
    EXPECT_EQ(size.y, 819);
    // The tighter side decides: 200 into 100 gives 0.5 although the height already fits. A
    // rectangle that is smaller than the space gives 1, so nothing is enlarged.
    EXPECT_DOUBLE_EQ(QKUtils::getShrinkFactor({0, 0, 200, 100}, {0, 0, 100, 100}), 0.5);
    EXPECT_DOUBLE_EQ(QKUtils::getShrinkFactor({0, 0, 100, 400}, {0, 0, 100, 100}), 0.25);
    EXPECT_DOUBLE_EQ(QKUtils::getShrinkFactor({0, 0, 10, 10}, {0, 0, 100, 100}), 1);

    auto source = std::make_shared<aeris::BitmapData>(40, 20, true, 0xFF00FF00);
    // A factor above 1 hands back the same bitmap object, not a copy, so a change to the result is
    // then a change to the source.
    EXPECT_EQ(QKUtils::shrinkBitmap(source, 1.5), source);
    auto small = QKUtils::shrinkBitmap(source, 0.25, false);
    EXPECT_EQ(small->width(), 10);
    EXPECT_EQ(small->height(), 5);
    EXPECT_EQ(small->getPixel32(5, 2), 0xFF00FF00u);
}

TEST(QKUtilsGeometry, SeedRandomIsTheMinimalStandardGenerator) {
    aeris::ClassState::Scope state;
    EXPECT_DOUBLE_EQ(QKUtils::seedRandom(1), 16807.0 / 2147483647.0);
    EXPECT_EQ(QKUtils::seedValue(), 16807u);
    // The call with seed 1 was already the first step, so the loop starts at 1 and makes 9999
    // more. The value after 10000 steps from seed 1 is the usual check number of this generator.
    for (int i = 1; i < 10000; ++i) QKUtils::seedRandom();
    EXPECT_EQ(QKUtils::seedValue(), 1043618065u);
    // Zero is a fixed point of a purely multiplicative generator: once the seed is 0, each further
    // step gives 0 again.
    QKUtils::seedRandom(0);
    EXPECT_EQ(QKUtils::seedRandom(), 0);
}

// The brush effects' step shares the state but is another generator: from 4391965 the
// minimal standard step would give 0.3731.
TEST(QKUtilsGeometry, SplitRandomStepsTheSharedStateItsOwnWay) {
    aeris::ClassState::Scope state;
    QKUtils::setSeedValue(4391965);
    EXPECT_NEAR(QKUtils::splitRandom(), 0.0936337, 1e-7);
    EXPECT_NEAR(QKUtils::splitRandom(), 0.8469818, 1e-7);
    QKUtils::setSeedValue(1741751555);
    EXPECT_NEAR(QKUtils::splitRandom(), 0.2701660, 1e-7);
    // The signed top half and the wrap of a negative sum.
    for (const auto& [seed, next] : {std::pair{0x0000FFFFu, 1046053709u}, std::pair{0x7FFF8000u, 550731776u},
                                     std::pair{0xFFFF0001u, 1101446745u}}) {
        // The stored seed is compared exactly here, because the tolerance on the returned fraction
        // above could hide an error in the low bits.
        QKUtils::setSeedValue(seed);
        QKUtils::splitRandom();
        EXPECT_EQ(QKUtils::seedValue(), next) << seed;
    }
    // Seeding and stepping in one call still uses the multiplier 16807, even after splitRandom has
    // worked on the same state: 4391965 * 16807 leaves 801311757 modulo 2147483647, or 0.3731.
    EXPECT_NEAR(QKUtils::seedRandom(4391965), 0.3731399, 1e-7);
}
