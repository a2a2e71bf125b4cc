// The brush selection tool on small documents: the three modes inside the stroke's
// bounds, opacity, taps, short moves adding up, and the edge-aware tip (its rays, their
// pull and growth, when it adapts) along a disc's rim.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Shape.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/brush/QKBrushSelectionTool.h"
#include "editor/brush/QKToolClasses.h"
#include "editor/tool/SelectionWorld.h"

namespace editor::brush::test {
namespace {

using aeris::Point;
using aeris::Rectangle;

// A small document with the tool picked in it. Strokes go through the tool's own tracking calls,
// and the results are read from the selection's mask.
class BrushSelectionTest : public editor::tool::test::SelectionWorld {
protected:
    BrushSelectionTest() {
        // The classes are registered once for the whole program, as the fixture is constructed
        // anew for each test. A static local does this on first use.
        static const bool defined = [] {
            QKToolClasses::define();
            neb::NEBClasses::registerClass("qkbrushselectiontool",
                                           neb::NEBClass::find("editor::QKBrushSelectionTool"));
            neb::NEBClasses::consolidateClasses();
            return true;
        }();
        (void)defined;
    }
    void openWith(bool edgeAware, int side = 64) {
        open(side, side, std::string("<qkbrushselectiontool id='brushSel' toolIdent='brushSel' edgeAware='") +
                             (edgeAware ? "true" : "false") + "'/>");
        brush = pick<QKBrushSelectionTool>("brushSel");
        brush->getBrush()->set_size(10);
        brush->getBrush()->set_softness(0);
        brush->getBrush()->set_flow(1);
        // The tool is told after the brush's settings were changed directly; the tests do the same
        // after their own changes.
        brush->brushChanged();
    }
    // A stroke along row y from x0 to x1, a pixel a move.
    std::vector<Point> row(double y, double x0, double x1) {
        std::vector<Point> out;
        // Both ends are included: from 40 to 60 gives 21 points.
        for (double x = x0; x <= x1; x += 1) out.push_back(Point(x, y));
        return out;
    }
    void paintLayer(const std::shared_ptr<aeris::Shape>& shape) {
        model->layerManager()->currentLayer()->bitmapData()->draw(shape);
        // The layer's pixels were changed behind the tool's back, so it has to be told before it
        // can go by the new picture.
        brush->layerChanged();
    }
    std::shared_ptr<QKBrushSelectionTool> brush;
};

TEST_F(BrushSelectionTest, NewAddAndRemoveWorkInsideTheStrokesBounds) {
    openWith(false);
    // Column 10 lies in the old selection and far from the stroke, column 50 under the stroke and
    // outside the old selection. New drops the first and gains the second, add has both, and
    // remove keeps the first only.
    struct Case {
        int mode;
        unsigned oldFar, stroke;  // alpha: the old selection away from the stroke, the stroke
    } cases[] = {
        {editor::tool::QKSelectionTool::MODE_NEW, 0, 255},
        {editor::tool::QKSelectionTool::MODE_ADD, 255, 255},
        {editor::tool::QKSelectionTool::MODE_REMOVE, 255, 0},
    };
    for (const Case& c : cases) {
        selectRect(Rectangle(0, 20, 30, 20));  // rows 20..39, columns 0..29
        editor::tool::QKSelectionTool::set_mode(c.mode);
        const auto before = mask();
        const int depth = undoDepth();
        drag(*brush, row(30, 40, 60));
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(alphaAt(10, 30), c.oldFar);
        EXPECT_EQ(alphaAt(50, 30), c.stroke);
        if (c.mode != editor::tool::QKSelectionTool::MODE_NEW) expectOneStep(before, depth, "Change Selection");
        // The stroke's radius is 5 around row 30, so row 32 lies well inside it and row 40 well
        // outside.
        if (c.mode == editor::tool::QKSelectionTool::MODE_NEW) EXPECT_EQ(alphaAt(50, 32), 255u);
        EXPECT_EQ(alphaAt(50, 40), 0u) << "the stroke is 10 px high";
        // The working bitmap is clear again.
        EXPECT_TRUE(model->layerManager()->workingBitmapData()->getColorBoundsRect(0xFFFFFFFF, 0, false).isEmpty());
    }
    // Remove takes the old selection away under the stroke.
    selectRect(Rectangle(0, 20, 64, 20));
    editor::tool::QKSelectionTool::set_mode(editor::tool::QKSelectionTool::MODE_REMOVE);
    drag(*brush, row(30, 40, 60));
    EXPECT_EQ(alphaAt(50, 30), 0u);
    EXPECT_EQ(alphaAt(50, 22), 255u);
    EXPECT_EQ(alphaAt(10, 30), 255u);
}

TEST_F(BrushSelectionTest, OpacityTapsAndShortMoves) {
    openWith(false);
    brush->getBrush()->set_opacity(0.5);
    brush->brushChanged();
    drag(*brush, row(30, 10, 40));
    // Half of 255 is about 128. The tips of a stroke moved a pixel at a time overlap heavily, and
    // that must not add up to more than the opacity.
    EXPECT_NEAR(int(alphaAt(25, 30)), 128, 2);
    brush->getBrush()->set_opacity(1);

    // A tap paints no dot and clears, as one "Clear Selection".
    const auto before = mask();
    const int depth = undoDepth();
    tap(*brush, Point(25, 30));
    EXPECT_TRUE(model->selection()->empty());
    expectOneStep(before, depth, "Clear Selection");

    // Below the brush's minimum step nothing is painted until the moves add up.
    brush->getBrush()->set_flow(0.5);
    brush->getBrush()->set_size(30);
    brush->brushChanged();
    // The moves below are one pixel each, so 21 and 22 stay under the step of 3 and the third
    // move, to 23, reaches it.
    ASSERT_EQ(brush->getBrush()->minSteps(false), 3);
    auto work = model->layerManager()->workingBitmapData();
    brush->startPointTracking(*view, Point(20, 20), nullptr);
    for (double x : {21.0, 22.0}) {
        brush->currentPointTracking(*view, Point(20, 20), Point(x, 20), Point(x - 1, 20), nullptr);
        EXPECT_TRUE(work->getColorBoundsRect(0xFFFFFFFF, 0, false).isEmpty()) << x;
    }
    brush->currentPointTracking(*view, Point(20, 20), Point(23, 20), Point(22, 20), nullptr);
    EXPECT_FALSE(work->getColorBoundsRect(0xFFFFFFFF, 0, false).isEmpty());
    brush->endPointTracking(*view, Point(20, 20), Point(23, 20), Point(22, 20), nullptr);
}

TEST_F(BrushSelectionTest, SettingsKeepEdgeAwareAndTheStylusFlagsButPressureStaysOff) {
    // Opened with edge awareness on, so that the false read from the settings is a visible change.
    // The stylus value must survive being written out again although the tool reports no pressure
    // flags.
    openWith(true);
    auto xml = aeris::XML::parse("<tool edgeAware='false' stylus='3'/>");
    brush->settingsFromXML(xml);
    EXPECT_FALSE(brush->get_edgeAware());
    EXPECT_EQ(brush->getPressureFlags(), 0u);
    aeris::XML out = aeris::XML::element("tool");
    brush->settingsToXML(out);
    EXPECT_EQ(out.attribute("stylus"), "3");
    EXPECT_EQ(out.attribute("edgeAware"), "false");
}

TEST_F(BrushSelectionTest, TheTipStartsAsRaysOfFourAndGrowsAPixelAStepToItsRadius) {
    openWith(true);
    brush->getBrush()->set_size(30);
    brush->brushChanged();
    brush->resetPointArray();
    const auto& rays = brush->get_pointArray();
    // With 64 rays around the circle, ray 16 is a quarter turn from the first and points straight
    // down the y axis. The points are relative to the tip's box, whose centre is at 30 / 2 = 15.
    ASSERT_EQ(rays.size(), 64u);
    for (const auto& ray : rays) {
        EXPECT_EQ(ray.r, 4);
        EXPECT_NEAR(std::hypot(ray.p.x - 15, ray.p.y - 15), 4, 1e-9);
    }
    EXPECT_NEAR(rays[16].d.x, 0, 1e-12);
    EXPECT_NEAR(rays[16].d.y, 1, 1e-12);
    // A flat layer: one pixel more per deformation up to s / 2 = 15 (softness 0).
    for (int step = 1; step <= 14; ++step) {
        brush->deformMaskShape(Point(32, 32));
        EXPECT_NEAR(brush->get_pointArray()[0].r, std::min(4.0 + step, 15.0), 1e-9) << step;
    }
    brush->deformMaskShape(Point(32, 32));
    EXPECT_NEAR(brush->get_pointArray()[0].r, 15, 1e-9);

    // A full edge everywhere (one-pixel stripes): a full-length ray shrinks by
    // 8 × 0.75 − 1 = 5 in one deformation; with sensitivity 0 edges do nothing.
    auto stripes = std::make_shared<aeris::Shape>();
    for (int x = 0; x < 64; x += 2) {
        stripes->graphics().beginFill(0x000000, 1);
        stripes->graphics().drawRect(x, 0, 1, 64);
        stripes->graphics().endFill();
    }
    // The layer is filled with white before the black stripes are drawn, and the edge map is built
    // after both. Deforming earlier would still go by the flat layer.
    model->layerManager()->currentLayer()->bitmapData()->fillRect(Rectangle(0, 0, 64, 64), 0xFFFFFFFF);
    paintLayer(stripes);
    brush->buildEdgeMap(true);
    brush->deformMaskShape(Point(32, 32));
    // 15 - 5 = 10. With the sensitivity at 0 the same edges are ignored and the ray grows by its
    // usual pixel to 11.
    EXPECT_NEAR(brush->get_pointArray()[0].r, 10, 1e-9);
    brush->set_sensitivity(0);
    brush->deformMaskShape(Point(32, 32));
    EXPECT_NEAR(brush->get_pointArray()[0].r, 11, 1e-9);
}

TEST_F(BrushSelectionTest, AnEdgeOf64CountsInFull) {
    struct Case {
        double v, weight;
    } cases[] = {{0, 0}, {31.875, 0.5}, {64, 1}, {255, 1}};
    for (const Case& c : cases) EXPECT_NEAR(QKBrushSelectionTool::edgeWeight(c.v), c.weight, 1e-9) << c.v;
    // The weight is not a straight ramp: one through 0.5 at 31.875 would give 63 / 63.75 = 0.988,
    // below the bound. It has to flatten out close to the top without reaching 1 before 64.
    EXPECT_LT(QKBrushSelectionTool::edgeWeight(63), 1);
    EXPECT_GT(QKBrushSelectionTool::edgeWeight(63), 0.99);
}

TEST_F(BrushSelectionTest, LateInAStrokeOnlySegmentsBelowSixteenPixelsAdaptTheTip) {
    openWith(true);
    brush->getBrush()->set_size(20);
    brush->brushChanged();
    auto work = model->layerManager()->workingBitmapData();
    brush->startPointTracking(*view, Point(5, 30), nullptr);
    // The first stretch (s / 2 − 4 = 6 counted pixels) always adapts: 8 steps + 8.
    brush->drawFromTo(work, Point(5, 30), Point(13, 30), 8);
    ASSERT_EQ(brush->get_trackCounter(), 16);
    struct Case {
        // A segment that adapts the tip adds twice its steps to the counter, 15 + 15 = 30, and one
        // that does not adds them once. The limit lies between 15 and 16.
        int steps, grows;
    } cases[] = {{15, 30}, {16, 16}};
    for (const Case& c : cases) {
        // The counter runs on through the stroke, so each row looks at the difference. Both rows
        // come after the first stretch, which would adapt at either length.
        const int before = brush->get_trackCounter();
        brush->drawFromTo(work, Point(13, 30), Point(13 + c.steps, 30), c.steps);
        EXPECT_EQ(brush->get_trackCounter() - before, c.grows) << c.steps;
    }
    // A one-pixel segment stamps once, at its end.
    work->fillRect(work->rect(), 0);
    const Point end = brush->drawFromTo(work, Point(40, 40), Point(41, 40), 1);
    EXPECT_EQ(end, Point(41, 40));
    const Rectangle painted = work->getColorBoundsRect(0xFFFFFFFF, 0, false);
    EXPECT_NEAR(painted.x + painted.width / 2, 41, 1.5);
    brush->endPointTracking(*view, Point(5, 30), Point(41, 40), Point(40, 40), nullptr);
}

TEST_F(BrushSelectionTest, EdgeAwareStrokeAlongADiscStaysWithinTwoPixelsOfItsRim) {
    openWith(true, 128);
    brush->getBrush()->set_size(30);
    brush->brushChanged();
    auto disc = std::make_shared<aeris::Shape>();
    disc->graphics().beginFill(0x303030, 1);
    disc->graphics().drawCircle(64, 64, 40);
    disc->graphics().endFill();
    // A light ground first, then the dark disc, so the rim is the only edge in the picture.
    model->layerManager()->currentLayer()->bitmapData()->fillRect(Rectangle(0, 0, 128, 128), 0xFFF0F0F0);
    paintLayer(disc);
    // Slowly along a circle 8 px inside the rim: a plain brush (radius 15) would spill 7 px.
    std::vector<Point> path;
    // Half a circle of radius 32 in 90 moves, each about 1.1 pixels long, which keeps the segments
    // short enough for the tip to go on adapting.
    for (int i = 0; i <= 90; ++i) {
        const double a = M_PI * i / 90;
        path.push_back(Point(64 + 32 * std::cos(a), 64 + 32 * std::sin(a)));
    }
    drag(*brush, path);
    ASSERT_FALSE(model->selection()->empty());
    double furthest = 0;
    // Measures from the disc's centre to the centre of each pixel that is more than half selected,
    // and keeps the greatest distance.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            if (alphaAt(x, y) > 127) furthest = std::max(furthest, std::hypot(x + 0.5 - 64, y + 0.5 - 64));
    // The rim is at 40, so 42 allows two pixels of spill. The lower bound stops a tip that never
    // grew from passing: with its starting radius of 4 on a path of radius 32 it would reach about
    // 36.
    EXPECT_LE(furthest, 42.0);
    EXPECT_GT(furthest, 36.0) << "the stroke still reaches towards the rim";
}

}  // namespace
}  // namespace editor::brush::test
