// The edge-aware stamp: growth from radius 4 to the brush's reach on flat ground, a hard
// brush held at a disc's rim by the edge map, and the sampling of stroke segments (7.6
// pixels, every third sample, deforming on 15 pixels but not on 20 late in a stroke).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "editor/brush/QKEdgeAwareBrush.h"

using editor::brush::QKEdgeAwareBrush;

namespace {

class EdgeAwareBrushTest : public ::testing::Test {
protected:
    // The farthest stamp pixel with any alpha from the polygon's centre.
    static double reach(const QKEdgeAwareBrush& brush) {
        const auto& b = *brush.brushBitmap();
        double best = 0;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x)
                if (b.getPixel32(x, y) >> 24)
                    best = std::max(best, std::hypot(x + 0.5 - brush.size() / 2, y + 0.5 - brush.size() / 2));
        return best;
    }
    static std::vector<double> radii(const QKEdgeAwareBrush& brush) {
        std::vector<double> r;
        for (const auto& ray : brush.rays()) r.push_back(ray.r);
        return r;
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
};

TEST_F(EdgeAwareBrushTest, OnFlatGroundTheRaysGrowAPixelASampleUpToTheReach) {
    QKEdgeAwareBrush brush;
    brush.setBrush(40, 0.5, 0.8, 0x197BCE);
    brush.buildEdgeBrush();
    brush.startStroke();
    ASSERT_DOUBLE_EQ(brush.maxRadius(), 15);
    // The first stamp is the circle of radius 4.
    EXPECT_LE(reach(brush), 4 + 1 + 40 / 4 * 0.5 + 1);
    for (int k = 1; k <= 14; ++k) {
        brush.deformMaskShape(aeris::Point(10, 10));
        for (double r : radii(brush)) ASSERT_DOUBLE_EQ(r, std::min(4.0 + k, 15.0)) << k;
    }
    brush.updateEdgeBrush();
    // Hard inside: flow 0.8 paints at alpha 0.64.
    EXPECT_EQ(brush.brushBitmap()->getPixel32(20, 20) >> 24, std::uint32_t(std::lround(0.64 * 255)));
    EXPECT_EQ(brush.brushBitmap()->width(), 42);
}

TEST_F(EdgeAwareBrushTest, AHardBrushStopsAtADiscsRim) {
    // A layer of grey with a dark disc of radius 12 about (50, 50).
    auto layer = std::make_shared<aeris::BitmapData>(100, 100, true, 0xFFC0C0C0);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            if ((x + 0.5 - 50) * (x + 0.5 - 50) + (y + 0.5 - 50) * (y + 0.5 - 50) <= 144)
                layer->setPixel32(x, y, 0xFF202020);
    auto scratch = std::make_shared<aeris::BitmapData>(100, 100, true, 0);
    QKEdgeAwareBrush brush;
    brush.setBrush(60, 0, 1, 0xFFFFFF);
    brush.rebuildEdgeBitmap(layer, scratch);
    ASSERT_TRUE(brush.edgeBitmap());
    EXPECT_EQ(scratch->getColorBoundsRect(0xFFFFFFFF, 0, false).width, 0);  // the scratch is left clear
    brush.startStroke();
    for (int k = 0; k < 60; ++k) brush.deformMaskShape(aeris::Point(50, 50));
    brush.updateEdgeBrush();
    const double r = reach(brush);
    EXPECT_LE(r, 12 + 2);
    EXPECT_GE(r, 10);
    for (double ray : radii(brush)) EXPECT_GT(ray, 8);
    // Without an edge map the same stroke reaches the brush's edge.
    brush.dropEdgeBitmap();
    brush.startStroke();
    for (int k = 0; k < 60; ++k) brush.deformMaskShape(aeris::Point(50, 50));
    for (double ray : radii(brush)) EXPECT_DOUBLE_EQ(ray, 30);
}

TEST_F(EdgeAwareBrushTest, SegmentsSampleEveryPixelAndStampEveryStepsThSample) {
    struct Case {
        const char* what;
        double size, softness;
        aeris::Point from, to;
        std::vector<double> stampTs;  // sample parameters that stamp
        int counter;
    } cases[] = {
        {"7.6 px, steps 2", 40, 0, {0, 0}, {7.6, 0}, {1 / 7.6, 3 / 7.6, 5 / 7.6, 7 / 7.6}, 7},
        {"7 px, steps 3", 20, 0.25, {0, 0}, {0, 7}, {1 / 7.0, 4 / 7.0, 1.0}, 7},
        {"one point", 20, 0, {5, 5}, {5, 5}, {1.0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QKEdgeAwareBrush brush;
        brush.setBrush(c.size, c.softness, 1, 0);
        brush.buildEdgeBrush();
        brush.startStroke();
        std::vector<aeris::Point> stamps;
        const aeris::Point last =
            brush.drawFromTo(c.from, c.to, [&](const aeris::Point& u, const aeris::Rectangle&) { stamps.push_back(u); });
        ASSERT_EQ(stamps.size(), c.stampTs.size());
        for (std::size_t i = 0; i < stamps.size(); ++i) {
            const double t = c.stampTs[i];
            EXPECT_NEAR(stamps[i].x, c.from.x * (1 - t) + c.to.x * t - c.size / 2, 1e-9) << i;
            EXPECT_NEAR(stamps[i].y, c.from.y * (1 - t) + c.to.y * t - c.size / 2, 1e-9) << i;
        }
        EXPECT_NEAR(last.x, stamps.back().x + c.size / 2, 1e-9);
        EXPECT_EQ(brush.trackCounter(), c.counter);
    }
}

TEST_F(EdgeAwareBrushTest, LateInAStrokeOnlySlowSegmentsDeform) {
    QKEdgeAwareBrush brush;
    brush.setBrush(100, 0, 1, 0);
    brush.buildEdgeBrush();
    brush.startStroke();
    brush.drawFromTo({0, 0}, {50, 0}, nullptr);  // young: past size / 2 - 4 after this
    ASSERT_EQ(brush.trackCounter(), 50);
    brush.resetPointArray();
    int stamps = 0;
    brush.drawFromTo({50, 0}, {70, 0}, [&](const aeris::Point&, const aeris::Rectangle&) { ++stamps; });
    EXPECT_EQ(stamps, 10);
    for (double r : radii(brush)) EXPECT_DOUBLE_EQ(r, 4);  // 20 px: the last shape as it was
    brush.drawFromTo({70, 0}, {85, 0}, nullptr);
    for (double r : radii(brush)) EXPECT_DOUBLE_EQ(r, 19);  // 15 px: a deformation per sample
}

}  // namespace
