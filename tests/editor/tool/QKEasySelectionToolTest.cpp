// The edge-snapping lasso: vertex spacing and clamping while drawing, closing the loop,
// the walk's steps on hand-made rings, and whole gestures over a disc and a flat area.

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Shape.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/tool/QKEasySelectionTool.h"
#include "editor/tool/SelectionWorld.h"

namespace editor::tool::test {
namespace {

using aeris::Point;
using aeris::Rectangle;
using Points = QKEasySelectionTool::Points;

constexpr int kEasySide = 96;

class EasySelectionTest : public SelectionWorld {
protected:
    EasySelectionTest() {
        open(kEasySide, kEasySide, "<qkeasyselectiontool id='easyTool' toolIdent='easy'/>");
        easy = pick<QKEasySelectionTool>("easyTool");
    }
    Points ring(const std::vector<Point>& at) {
        Points points;
        for (const Point& p : at) easy->addVertex(points, p, documentBounds());
        return points;
    }
    Rectangle documentBounds() const { return Rectangle(0, 0, kEasySide, kEasySide); }
    // A loop of n points on a circle (clockwise on screen).
    static std::vector<Point> circle(double cx, double cy, double r, int n) {
        std::vector<Point> out;
        for (int i = 0; i <= n; ++i) {
            const double a = 2 * M_PI * i / n;
            out.push_back(Point(cx + r * std::cos(a), cy + r * std::sin(a)));
        }
        return out;
    }
    // A disc (dark unless told) drawn on the top layer, over the white bottom layer or over
    // a ground of its own.
    void disc(double cx, double cy, double r, std::uint32_t colour = 0x202020,
              std::optional<std::uint32_t> ground = std::nullopt) {
        if (ground) model->layerList()[2]->bitmapData()->fillRect(documentBounds(), 0xFF000000u | *ground);
        auto shape = std::make_shared<aeris::Shape>();
        shape->graphics().beginFill(colour, 1);
        shape->graphics().drawCircle(cx, cy, r);
        shape->graphics().endFill();
        model->layerList()[2]->bitmapData()->draw(shape);
    }
    std::shared_ptr<QKEasySelectionTool> easy;
};

TEST_F(EasySelectionTest, MovesAddAVertexAboutEveryTwoPixelsClampedOntoTheDocument) {
    struct Case {
        Point from, to;
        std::vector<Point> added;
    } cases[] = {
        {Point(10, 10), Point(11.5, 10), {Point(11.5, 10)}},
        {Point(10, 10), Point(13, 14), {Point(11, 34.0 / 3), Point(12, 38.0 / 3), Point(13, 14)}},
        {Point(5, 5), Point(-1, 5), {Point(3.5, 5), Point(2, 5), Point(0.5, 5), Point(0, 5)}},
        {Point(94, 95), Point(100, 95), {Point(95.5, 95), Point(96, 95), Point(96, 95), Point(96, 95)}},
    };
    for (const Case& c : cases) {
        easy->startPointTracking(*view, c.from, nullptr);
        easy->currentPointTracking(*view, c.from, c.to, c.from, nullptr);
        const Points& points = *easy->get_points();
        ASSERT_EQ(points.size(), c.added.size() + 1) << c.to.x;
        for (std::size_t i = 0; i < c.added.size(); ++i) {
            EXPECT_NEAR(points[i + 1].p.x, c.added[i].x, 1e-9) << i;
            EXPECT_NEAR(points[i + 1].p.y, c.added[i].y, 1e-9) << i;
        }
        easy->activate(false);
        easy->activate(true);
    }
}

TEST_F(EasySelectionTest, ClosingFillsTheGapAboutEveryTwoPixels) {
    struct Case {
        double gap;
        std::vector<double> at;  // new vertices, as shares of the way from last to first
    } cases[] = {{2, {}}, {1, {}}, {2.5, {0.5}}, {3, {1.0 / 3, 2.0 / 3}}, {6, {0.25, 0.5, 0.75}}};
    for (const Case& c : cases) {
        Points points = ring({Point(40, 40), Point(50, 40), Point(50, 50), Point(40 + c.gap, 40)});
        std::swap(points[0], points[3]);  // last = (40, 40), first = (40 + gap, 40)
        easy->closePoints(points, documentBounds());
        ASSERT_EQ(points.size(), 4 + c.at.size()) << c.gap;
        for (std::size_t i = 0; i < c.at.size(); ++i) EXPECT_NEAR(points[4 + i].p.x, 40 + c.gap * c.at[i], 1e-9);
    }
}

TEST_F(EasySelectionTest, SmoothingRemovesCrowdedVerticesAndEmptiesTwoVertexRings) {
    Points two = ring({Point(10, 10), Point(30, 30)});
    QKEasySelectionTool::smoothPoints(two);
    EXPECT_TRUE(two.empty());
    // A vertex whose neighbours lie 1.9 apart goes; at 2 it stays.
    for (auto [gap, kept] : {std::pair{1.9, 4u}, std::pair{2.0, 5u}}) {
        Points points =
            ring({Point(20, 20), Point(21, 10), Point(20 + gap, 20), Point(60, 60), Point(20, 60)});
        QKEasySelectionTool::smoothPoints(points);
        EXPECT_EQ(points.size(), kept) << gap;
    }
}

TEST_F(EasySelectionTest, NormalsPointInwardWhicheverWayTheLoopIsDrawn) {
    std::vector<Point> loop = circle(48, 48, 20, 24);
    loop.pop_back();
    Points cw = ring(loop);
    std::reverse(loop.begin(), loop.end());
    Points ccw = ring(loop);
    const bool a = QKEasySelectionTool::calculateDirections(cw, 40);
    const bool b = QKEasySelectionTool::calculateDirections(ccw, 40);
    EXPECT_NE(a, b);
    // dir × normal points at the centre either way.
    for (auto [points, inward] : {std::pair{&cw, a}, std::pair{&ccw, b}}) {
        const auto& v = (*points)[3];
        const double dir = inward ? 1 : -1;
        EXPECT_LT(std::hypot(v.p.x + dir * v.direct.x - 48, v.p.y + dir * v.direct.y - 48), std::hypot(v.p.x - 48, v.p.y - 48));
    }
}

TEST_F(EasySelectionTest, AVertexStopsOnTheCrestAndTheWeakThresholdIsSix) {
    // A one-vertex ring stepping right over maps whose strength is v1 × v8 / 256.
    struct Case {
        unsigned v1;
        double before;  // the vertex's edge value
        bool sticky;
    } cases[] = {
        {24, 200, true},   // 24 × 64 / 256 = 6: not below 6 but below 200 -> stays
        {24, 6, false},    // equal to the edge value -> moves
        {23, 200, false},  // 5.75 < 6 -> moves
    };
    for (const Case& c : cases) {
        aeris::BitmapData fine(8, 8, true, 0xFF000000 | c.v1);
        aeris::BitmapData coarse(1, 1, true, 0xFF000040);
        Points points = ring({Point(3, 3)});
        points[0].direct = Point(1, 0);
        points[0].edgeValue = c.before;
        QKEasySelectionTool::iteratePoints(points, 1, fine, coarse, 0);
        EXPECT_EQ(points[0].sticky, c.sticky) << c.v1 << " " << c.before;
        EXPECT_EQ(points[0].p.x, c.sticky ? 3 : 4);
    }
    // Off the maps the strength is 0: the vertex walks on.
    aeris::BitmapData fine(8, 8, true, 0xFFFFFFFF), coarse(1, 1, true, 0xFFFFFFFF);
    EXPECT_EQ(QKEasySelectionTool::edgeStrength(fine, coarse, Point(-1, 3)), 0);
    EXPECT_NEAR(QKEasySelectionTool::edgeStrength(fine, coarse, Point(3, 3)), 255.0 * 255 / 256, 1e-9);
}

// The full-size edge map: per channel the saturated sum of the absolute differences with
// the picture moved a pixel each way (OpenCV's absdiff as the oracle), made grey as
// 0.3 R + 0.4 G + 0.3 B, then blurred by 1.1 px in three passes.
TEST_F(EasySelectionTest, TheEdgeMapIsTheAbsoluteDifferencesMadeGreyAndBlurred) {
    disc(48, 48, 20);
    auto top = model->layerList()[2]->bitmapData();
    top->fillRect(Rectangle(10, 60, 20, 20), 0xFFC03070);
    auto merged = model->createMergedBitmapData();
    cv::Mat picture(kEasySide, kEasySide, CV_8UC4, merged->row(0), std::size_t(merged->stride()));
    cv::Mat sum = cv::Mat::zeros(kEasySide, kEasySide, CV_8UC4);
    for (auto [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        cv::Mat moved = cv::Mat::zeros(kEasySide, kEasySide, CV_8UC4);
        const cv::Rect from(std::max(0, -dx), std::max(0, -dy), kEasySide - std::abs(dx), kEasySide - std::abs(dy));
        const cv::Rect to(std::max(0, dx), std::max(0, dy), from.width, from.height);
        picture(from).copyTo(moved(to));
        cv::Mat diff;
        cv::absdiff(picture, moved, diff);
        cv::add(sum, diff, sum);  // saturating
    }
    auto oracle = std::make_shared<aeris::BitmapData>(kEasySide, kEasySide, true, 0);
    for (int y = 0; y < kEasySide; ++y) {
        for (int x = 0; x < kEasySide; ++x) {
            const cv::Vec4b v = sum.at<cv::Vec4b>(y, x);  // B, G, R, A
            const int grey = std::min(255, int(0.3 * v[2] + 0.4 * v[1] + 0.3 * v[0] + 0.5));
            oracle->setPixel32(x, y, 0xFF000000u | std::uint32_t(grey) * 0x010101u);
        }
    }
    oracle->applyFilter(oracle, oracle->rect(), Point(0, 0), aeris::BlurFilter(1.1, 1.1, 3));
    auto map = easy->buildEdgeMap(1);
    ASSERT_TRUE(map);
    int worst = 0;
    // The border row and column meet what lies beyond the picture: inside only.
    for (int y = 4; y < kEasySide - 4; ++y)
        for (int x = 4; x < kEasySide - 4; ++x)
            worst = std::max(worst, std::abs(int(map->getPixel(x, y) & 0xFF) - int(oracle->getPixel(x, y) & 0xFF)));
    EXPECT_LE(worst, 1) << "the grey's rounding";
    EXPECT_GT(map->getPixel(68, 48) & 0xFF, 60u) << "the disc's rim is an edge";
    EXPECT_EQ(map->getPixel(48, 48) & 0xFF, 0u);
    auto coarse = easy->buildEdgeMap(8);
    ASSERT_TRUE(coarse);
    EXPECT_EQ(coarse->width(), kEasySide / 8);
}

// The walk rests on a disc's rim of strong contrast and of moderate contrast alike: a red
// disc on mid grey is an edge to snap to as a black one on white is.
class EasySelectionDiscTest : public EasySelectionTest,
                              public ::testing::WithParamInterface<std::pair<std::uint32_t, std::uint32_t>> {};

TEST_P(EasySelectionDiscTest, TheWalkRestsOnTheDiscsRim) {
    const auto [colour, ground] = GetParam();
    disc(48, 48, 20, colour, ground);
    const auto loop = circle(48, 48, 32, 80);
    drag(*easy, loop);
    ASSERT_FALSE(model->selection()->empty());
    EXPECT_EQ(undoTitle(), "Undo Change Selection");
    // The selection follows the disc: 2 px inside its rim selected, 2 px beyond it not.
    for (int k = 0; k < 16; ++k) {
        const double a = 2 * M_PI * k / 16;
        const int ix = int(std::lround(48 + 18 * std::cos(a))), iy = int(std::lround(48 + 18 * std::sin(a)));
        const int ox = int(std::lround(48 + 22 * std::cos(a))), oy = int(std::lround(48 + 22 * std::sin(a)));
        EXPECT_GT(alphaAt(ix, iy), 127u) << k;
        EXPECT_EQ(alphaAt(ox, oy), 0u) << k;
    }
    EXPECT_FALSE(easy->get_points());
    EXPECT_TRUE(easy->get_drawSprite()->graphics().empty()) << "the loop is erased";
}

INSTANTIATE_TEST_SUITE_P(Contrasts, EasySelectionDiscTest,
                         ::testing::Values(std::pair{0x202020u, 0xFFFFFFu}, std::pair{0xD02020u, 0x808080u}),
                         [](const auto& info) { return info.index == 0 ? "DarkOnWhite" : "RedOnGrey"; });

TEST_F(EasySelectionTest, AFlatAreaGivesTheDrawnLoopAndATinyLoopChangesNothing) {
    // Large enough that 40 passes inward do not shrink it to nothing.
    const auto loop = circle(48, 48, 45, 140);
    drag(*easy, loop);
    // No vertex rests on an edge: the drawn loop comes back (less the smoothed-away ones).
    EXPECT_EQ(alphaAt(48, 48), 255u);
    EXPECT_EQ(alphaAt(48 + 42, 48), 255u);
    EXPECT_EQ(alphaAt(48, 48 - 42), 255u);
    EXPECT_EQ(alphaAt(4, 4), 0u);
    const int depth = undoDepth();
    const auto before = mask();
    QKSelectionTool::set_mode(QKSelectionTool::MODE_ADD);
    drag(*easy, {Point(10, 10), Point(11, 10), Point(11, 11)});
    EXPECT_EQ(undoDepth(), depth);
    EXPECT_TRUE(mask() == before);
    // A tap in the add mode changes nothing; in the new mode it clears.
    tap(*easy, Point(48, 48));
    EXPECT_EQ(undoDepth(), depth);
    QKSelectionTool::set_mode(QKSelectionTool::MODE_NEW);
    tap(*easy, Point(48, 48));
    EXPECT_TRUE(model->selection()->empty());
}

TEST_F(EasySelectionTest, TheLoopOnScreenIsRedrawnAfterPanAndZoom) {
    easy->startPointTracking(*view, Point(10, 10), nullptr);
    easy->currentPointTracking(*view, Point(10, 10), Point(30, 10), Point(10, 10), nullptr);
    EXPECT_FALSE(easy->get_drawSprite()->graphics().empty());
    view->zoomTo(2);
    easy->panZoomChanged();
    EXPECT_FALSE(easy->get_drawSprite()->graphics().empty());
    const auto bounds = easy->get_drawSprite()->getBounds(easy->get_drawSprite());
    EXPECT_NEAR(bounds.width, 40 + 12, 1.5) << "20 document px at zoom 2 plus the 12 px line";
}

}  // namespace
}  // namespace editor::tool::test
