// Cubic segments (stepping, splitting, crossings) and vector paths (path-data text,
// segments, drawing a leading part, glyph outlines as paths).
#include <gtest/gtest.h>

#include <cmath>

#include "FontTestSupport.h"
#include "aeris/core/XML.h"
#include "aeris/display/Matrix.h"
#include "editor/text/QKCurve.h"
#include "editor/text/QKFontUtils.h"
#include "editor/text/QKPath.h"

namespace {

using aeris::Point;
using editor::text::PathCommand;
using editor::text::QKCurve;
using editor::text::QKPath;
using fonttest::RecordingTarget;
using Calls = std::vector<std::string>;

void expectNear(const Point& p, double x, double y) {
    EXPECT_NEAR(p.x, x, 1e-9);
    EXPECT_NEAR(p.y, y, 1e-9);
}

TEST(QKCurve, SteppingByLengthAndByParameter) {
    QKCurve line(Point(0, 0), Point(0, 0), Point(10, 0), Point(10, 0), 10);
    EXPECT_NEAR(line.length(), 10, 1e-6);
    EXPECT_NEAR(line.getLinearPoint(0.25).x, 2.5, 0.05);
    expectNear(line.getPointForT(0.25), 1.5625, 0);
    expectNear(line.getLinearPoint(1), 10, 0);
    EXPECT_NEAR(line.getTLinear(line.getLinearT(0.3)), 0.3, 1e-9);

    QKCurve arch(Point(0, 0), Point(0, 1), Point(1, 1), Point(1, 0));
    expectNear(arch.getPointForT(0), 0, 0);
    expectNear(arch.getPointForT(1), 1, 0);
    expectNear(arch.getPointForT(0.5), 0.5, 0.75);
    const auto halves = arch.split(0.5);
    expectNear(halves[0].p2(), 0, 0.5);
    expectNear(halves[0].p3(), 0.25, 0.75);
    expectNear(halves[0].p4(), 0.5, 0.75);
    expectNear(halves[1].p2(), 0.75, 0.75);
    expectNear(halves[1].p3(), 1, 0.5);
    const auto at = arch.splitPoints(0.5);
    expectNear(at[0], 0.5, 0.75);
    expectNear(at[1], 0.25, 0.75);
    expectNear(at[2], 0.75, 0.75);
    QKCurve flipped = arch;
    flipped.flip();
    expectNear(flipped.getLinearPoint(0), 1, 0);
    QKCurve dot(Point(3, 3), Point(3, 3), Point(3, 3), Point(3, 3));
    EXPECT_EQ(dot.length(), 0);
    expectNear(dot.getLinearPoint(0.5), 3, 3);
}

TEST(QKCurve, DrawnAsStraightSteps) {
    const Point p1(0, 0), p2(0, 1), p3(1, 1), p4(1, 0);
    RecordingTarget whole, half, none;
    QKCurve::drawCurve(p1, p2, p3, p4, 10, &whole, 1.0);
    QKCurve::drawCurve(p1, p2, p3, p4, 10, &half, 0.5);
    QKCurve::drawCurve(p1, p2, p3, p4, 10, nullptr, NAN);
    ASSERT_EQ(whole.calls.size(), 10u);
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(whole.calls.back().c_str(), "L %lf %lf", &x, &y), 2);
    EXPECT_NEAR(x, 1, 1e-9);  // P4 within rounding
    EXPECT_NEAR(y, 0, 1e-9);
    ASSERT_EQ(half.calls.size(), 5u);
    EXPECT_EQ(half.calls.back(), "L 0.5 0.75");
}

TEST(QKCurve, CrossingsOfSegmentsAndCurves) {
    const auto ua = QKCurve::lineSection(Point(0, 0), Point(2, 2), Point(0, 2), Point(2, 0));
    EXPECT_DOUBLE_EQ(ua[0], 0.5);
    EXPECT_DOUBLE_EQ(ua[1], 0.5);
    QKCurve a(Point(0, 0), Point(0, 0), Point(10, 10), Point(10, 10));
    QKCurve b(Point(0, 10), Point(0, 10), Point(10, 0), Point(10, 0));
    QKCurve far(Point(20, 20), Point(20, 20), Point(30, 30), Point(30, 30));
    const auto hits = QKCurve::section(a, b);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_DOUBLE_EQ(hits[0].t1, 0.5);
    EXPECT_DOUBLE_EQ(hits[0].t2, 0.5);
    EXPECT_TRUE(QKCurve::section(a, far).empty());
    QKCurve arch(Point(0, 0), Point(0, 10), Point(10, 10), Point(10, 0));
    QKCurve across(Point(-1, 5), Point(-1, 5), Point(11, 5), Point(11, 5));
    EXPECT_EQ(QKCurve::section(arch, across).size(), 2u);  // in and out again
    EXPECT_EQ(QKCurve::curveListSection(a, {&a, &b}, &a).size(), 1u);
}

std::shared_ptr<QKPath> pathOf(const std::string& data) {
    auto path = neb::NEBObject::create<QKPath>();
    path->setPointData(data);
    return path;
}

TEST(QKPath, WalksDrawTheirStepsAndParts) {
    struct Case {
        const char* data;
        double part;
        Calls expected;
    } cases[] = {
        {"", 1, {}},
        {"l,1,1", 1, {}},
        {"l,0,0;l,10,0", 1, {"M 0 0", "L 10 0", "L 0 0"}},
        {"m,0,0;l,10,0;l,10,10", 1, {"M 0 0", "L 10 0", "L 10 10", "M 0 0"}},
        {"m,0,0;l,10,0;c,20,0;l,20,10", 1, {"M 0 0", "L 10 0", "L 0 0", "M 20 0", "L 20 10", "M 0 0"}},
        {"l,0,0;l,10,0;l,10,10;l,0,10", 0.5, {"M 0 0", "L 10 0", "L 10 10"}},
        {"l,0,0;l,10,0;l,10,10;l,0,10", 0.6, {"M 0 0", "L 10 0", "L 10 10", "L 6 10"}},
        {"l,0,0;l,10,0;l,10,10;l,0,10", 0, {"M 0 0"}},
        {"l,0,0;l,10,0;l,10,10;l,0,10", 5, {"M 0 0", "L 10 0", "L 10 10", "L 0 10", "L 0 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        RecordingTarget target;
        pathOf(c.data)->drawPath(target, c.part);
        EXPECT_EQ(target.calls, c.expected);
    }
    RecordingTarget moved;
    pathOf("l,0,0;l,10,0")->drawMatrixPath(moved, aeris::Matrix(2, 0, 0, 2, 5, 5));
    EXPECT_EQ(moved.calls, (Calls{"M 5 5", "L 25 5", "L 5 5"}));
    RecordingTarget curved;
    QKPath::setCurveTessel(4);
    pathOf("l,0,0,,,0,10;l,10,0,0,10")->drawPath(curved, 0.5);
    QKPath::setCurveTessel(20);
    EXPECT_EQ(curved.calls.size(), 1u + 4u);  // the moveTo and the first curve's four steps
    EXPECT_EQ(pathOf("m,0,0;l,10,0;l,10,10")->createCurves(20).size(), 2u);
    EXPECT_TRUE(pathOf("l,1,1")->createCurves(20).empty());
}

TEST(QKPath, PathDataTextRoundTripsToTwoDecimals) {
    auto path = neb::NEBObject::create<QKPath>();
    path->pathPoints().push_back(QKPath::createLinePathPoint(QKPath::POINT_TYPE_MOVE, 0, 0));
    auto a = QKPath::createLinePathPoint(QKPath::POINT_TYPE_LINE, 1, 2);
    a->prevC = Point(3, 4);
    auto b = QKPath::createLinePathPoint(QKPath::POINT_TYPE_LINE, 1, 2);
    b->nextC = Point(0, 5);
    auto c = QKPath::createLinePathPoint(QKPath::POINT_TYPE_CLOSEMOVE, 1.234, 12.5);
    auto d = QKPath::createLinePathPoint("other", -3, 0);
    for (auto& p : {a, b, c, d}) path->pathPoints().push_back(p);
    const std::string text = path->generatePathData();
    EXPECT_EQ(text, "m,,;l,1.00,2.00,3.00,4.00;l,1.00,2.00,,,,5.00;c,1.23,12.50;,-3.00,");
    auto back = pathOf(text);
    ASSERT_EQ(back->pathPoints().size(), 5u);
    EXPECT_EQ(back->pathPoints()[0]->type, QKPath::POINT_TYPE_MOVE);
    EXPECT_EQ(back->pathPoints()[3]->position.x, 1.23);
    EXPECT_EQ(back->pathPoints()[4]->type, QKPath::POINT_TYPE_LINE);
    EXPECT_EQ(back->pathPoints()[0]->owner.lock(), back);
    auto empty = pathOf("");
    ASSERT_EQ(empty->pathPoints().size(), 1u);
    EXPECT_TRUE(std::isnan(empty->pathPoints()[0]->position.x));
    back->setPointData(text);
    EXPECT_EQ(back->pathPoints().size(), 10u);  // appends

    auto clone = back->clone();
    ASSERT_EQ(clone->pathPoints().size(), 10u);
    EXPECT_EQ(clone->pathPoints()[1]->owner.lock(), clone);
    clone->pathPoints()[1]->position.x = 99;
    EXPECT_EQ(back->pathPoints()[1]->position.x, 1);

    auto fromXML = neb::NEBObject::createWithXML<QKPath>(aeris::XML::parse(
        R"(<path id="p"><point type="move" x="1" y="2"/><point x="3" ny="4"/><other/></path>)"));
    EXPECT_EQ(fromXML->get_id(), "p");
    ASSERT_EQ(fromXML->pathPoints().size(), 2u);
    EXPECT_EQ(fromXML->pathPoints()[1]->type, QKPath::POINT_TYPE_LINE);
    EXPECT_EQ(fromXML->pathPoints()[1]->nextC.y, 4);
}

TEST(QKPath, GlyphOutlinesBecomePaths) {
    editor::text::FontRecord font;
    font.ascent = 0.8;
    editor::text::GlyphRecord glyph;
    EXPECT_EQ(QKPath::createGlyphPath(font, glyph, 100, Point(5, 5)), nullptr);
    PathCommand move, line, curve;
    move.type = 1, move.x = 0.5, move.y = -0.8;
    line.type = 3, line.x = 0, line.y = 0;
    curve.type = 4, curve.x1 = 0.1, curve.y1 = 0, curve.x2 = 0.2, curve.y2 = 0.1, curve.x3 = 0.3, curve.y3 = 0.2;
    glyph.pathData = {move, line, curve};
    auto path = QKPath::createGlyphPath(font, glyph, 100, Point(5, 5));
    ASSERT_TRUE(path);
    const auto& points = path->pathPoints();
    ASSERT_EQ(points.size(), 4u);
    expectNear(points[0]->position, 50, 0);
    expectNear(points[1]->position, 0, 80);
    expectNear(points[1]->nextC, 10, 0);
    expectNear(points[2]->position, 30, 100);
    expectNear(points[2]->prevC, -10, -10);
    expectNear(points[3]->position, 50, 0);
    EXPECT_EQ(points[3]->type, QKPath::POINT_TYPE_LINE);
}

}  // namespace
