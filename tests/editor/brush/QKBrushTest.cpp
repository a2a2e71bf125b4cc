/*
 * Checks a brush from its settings to the tip bitmap it stamps with. Size, softness and flow go in
 * through setters or XML, buildBrush turns them into a tip or takes one from the cache, and the
 * tests read back the bitmap, its placement and the stamp spacing. Tests that look at a tip
 * therefore call buildBrush after changing a setting. One test hands the tips' alpha to a Python
 * script for comparison, so it needs an interpreter at a fixed path.
 */
#include "editor/brush/QKBrush.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "aeris/core/ClassState.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "support/TempDir.h"

namespace editor::brush::test {

using aeris::Point;

class QKBrushTest : public ::testing::Test {
protected:
    // Declared before the brush, so it is constructed first and still exists when the brush is
    // destroyed.
    aeris::ClassState::Scope classState;
    std::shared_ptr<QKBrush> brush = neb::NEBObject::create<QKBrush>();
};

TEST_F(QKBrushTest, SizeSetterKeepsItsUpperBoundButStoredSettingsDoNot) {
    // A value above 200 is refused, not clamped: 201 leaves the default 75 in place, as NaN does,
    // while 200 itself is accepted.
    brush->set_size(201);
    EXPECT_EQ(brush->get_size(), 75);
    brush->set_size(std::nan(""));
    EXPECT_EQ(brush->get_size(), 75);
    brush->set_size(200);
    EXPECT_EQ(brush->get_size(), 200);
    brush->set_size(0.5);
    EXPECT_EQ(brush->get_size(), 0.5);
    aeris::XML xml = aeris::XML::parse("<tool brushSize=\"350\" brushFlow=\"0.5\"/>");
    brush->settingsFromXML(xml);
    EXPECT_EQ(brush->get_size(), 350);
    EXPECT_EQ(brush->get_flow(), 0.5);
    EXPECT_EQ(brush->get_softness(), 0.8);  // absent attributes leave the field
}

// The brush is fresh here, so these strings also pin the defaults 75, 0.8, 1 and 1.
TEST_F(QKBrushTest, SettingsXMLHasTwoDecimals) {
    aeris::XML xml = aeris::XML::element("tool");
    brush->settingsToXML(xml);
    EXPECT_EQ(xml.attribute("brushSize"), "75.00");
    EXPECT_EQ(xml.attribute("brushSoftness"), "0.80");
    EXPECT_EQ(xml.attribute("brushOpacity"), "1.00");
    EXPECT_EQ(xml.attribute("brushFlow"), "1.00");
}

TEST_F(QKBrushTest, SprayReadsFullySoftButStoresItsSoftness) {
    brush->set_mode(QKBrush::MODE_SPRAY);
    brush->set_softness(0);
    EXPECT_EQ(brush->get_softness(), 1);
    EXPECT_EQ(brush->get_hardness(), 0);
    EXPECT_FALSE(brush->get_supportsSoftness());
    aeris::XML xml = aeris::XML::element("tool");
    brush->settingsToXML(xml);
    // The XML gets the stored 0, not the 1 that the getter reports in spray mode, so saving does
    // not lose the user's softness.
    EXPECT_EQ(xml.attribute("brushSoftness"), "0.00");
    brush->set_size(20);
    EXPECT_EQ(brush->tipSide(), 33);  // floor(22 × 1.5)
    EXPECT_EQ(brush->getDrawingBlendMode(), "layer");
    brush->set_mode(QKBrush::MODE_ERASE);
    EXPECT_EQ(brush->getDrawingBlendMode(), "erase");
}

TEST_F(QKBrushTest, SpacingAndStampPositions) {
    // The tip side is floor((size + 2) × (1 + softness / 2)): size 75 at softness 0.8 gives 77 ×
    // 1.4 = 107.8, so 107. A hard tip expects a spacing of 1 whether or not softOnly is set.
    struct Case {
        double size, softness, flow;
        bool softOnly;
        int steps;
    } cases[] = {
        {75, 0, 1, false, 1},
        {200, 1, 0.15, false, 69},  // side 303
        {75, 0.8, 1, false, 10},    // side 107: floor(0.0894 × 107) + 1
        {40, 1, 1, true, 11},
        {40, 0, 1, true, 1},
    };
    for (const Case& c : cases) {
        brush->set_size(c.size);
        brush->set_softness(c.softness);
        brush->set_flow(c.flow);
        brush->buildBrush();
        EXPECT_EQ(brush->minSteps(c.softOnly), c.steps) << c.size << " " << c.softness << " " << c.flow;
    }
    brush->set_size(3);
    brush->set_softness(0);
    brush->buildBrush();
    ASSERT_EQ(brush->get_bitmapRect().width, 5);
    // The offset of -2.5 puts the corner at 7.5, which goes to the whole pixel 8; getBitmapOffset
    // keeps the fraction.
    EXPECT_EQ(brush->getBitmapPos(Point(10, 10)), Point(8, 8));
    EXPECT_EQ(brush->getBitmapOffset(), Point(-2.5, -2.5));
    // At full opacity the result is null, so callers must test it before use.
    EXPECT_FALSE(brush->createDrawingColorTransform());
    brush->set_opacity(0.5);
    ASSERT_TRUE(brush->createDrawingColorTransform());
    EXPECT_EQ(brush->createDrawingColorTransform()->alphaMultiplier, 0.5);
}

TEST_F(QKBrushTest, SmallHardTipsAreSquareThenDisc) {
    brush->set_softness(0);
    brush->set_size(2);
    brush->buildBrush();
    auto tip = brush->get_bitmapData();
    ASSERT_EQ(tip->width(), 4);
    EXPECT_EQ(tip->getPixel32(0, 0), 0xFF000000u);
    EXPECT_EQ(tip->getPixel32(1, 1), 0xFF000000u);
    // The opaque 2 × 2 square sits in the tip's top-left corner, with the two spare pixels to its
    // right and below.
    EXPECT_EQ(tip->getPixel32(2, 0), 0u);
    EXPECT_EQ(tip->getPixel32(0, 2), 0u);
    brush->set_size(3);
    brush->buildBrush();
    tip = brush->get_bitmapData();
    ASSERT_EQ(tip->width(), 5);
    EXPECT_EQ(tip->getPixel32(1, 1) >> 24, 255u);  // centre of the 3 px disc
    EXPECT_LT(tip->getPixel32(0, 0) >> 24, 200u);  // a disc: its corner is only partly covered
}

TEST_F(QKBrushTest, CacheKeepsThirtyMostRecentTips) {
    brush->set_softness(0.5);
    brush->set_size(10.2);
    brush->buildBrush();
    // Held weakly so that the test itself does not keep the tip alive through the evictions below.
    std::weak_ptr<aeris::BitmapData> first = brush->get_bitmapData();
    brush->set_size(10.7);
    brush->buildBrush();
    EXPECT_EQ(brush->get_bitmapData(), first.lock());  // same key: the tip built first
    // Sizes 10.2 and 10.7 both give a side of 15 (15.25 and 15.875 floored), so the shared tip
    // fits either.
    EXPECT_EQ(brush->get_bitmapRect().width, std::floor(12.7 * 1.25));
    // The key drops the size's fraction instead of rounding it, or 10.7 would become 11 and miss
    // the cache.
    EXPECT_EQ(brush->getKeyForBrush(10, 1), (10u << 16) | (255u << 8) | 128u);
    brush->set_size(11);
    brush->buildBrush();
    const auto queued = brush->get_bitmapData();  // as a stamp queued with it holds it

    for (int size = 12; size <= 41; ++size) {  // 30 more keys: the 31st and 32nd evict 10 and 11
        brush->set_size(size);
        brush->buildBrush();
    }
    EXPECT_EQ(brush->cache().size(), 30u);
    // Eviction may free the tip or only dispose it; either passes when nobody else holds it.
    EXPECT_TRUE(first.expired() || first.lock()->disposed());
    EXPECT_FALSE(queued->disposed()) << "an evicted tip a queued stamp still draws with";
    EXPECT_EQ(brush->cacheKeys().front(), brush->getKeyForBrush(12, 1));

    brush->set_size(12);
    brush->buildBrush();  // a hit moves to the most recent end without rendering
    EXPECT_EQ(brush->cacheKeys().back(), brush->getKeyForBrush(12, 1));
    EXPECT_EQ(brush->cacheKeys().front(), brush->getKeyForBrush(13, 1));
    EXPECT_EQ(brush->cache().size(), 30u);

    // Clearing also drops the brush's current tip, so buildBrush has to run before the next stamp.
    brush->clearBrushCache();
    EXPECT_TRUE(brush->cache().empty());
    EXPECT_EQ(brush->get_bitmapData(), nullptr);
}

TEST_F(QKBrushTest, OutlineIsAFaintBlueRing) {
    auto sprite = std::make_shared<aeris::Sprite>();
    brush->set_size(40);
    brush->drawBrushOutline(*sprite, Point(50, 50), true);
    auto bitmap = std::make_shared<aeris::BitmapData>(100, 100, true, 0);
    bitmap->draw(sprite);
    // Size 40 means a radius of 20, so the ring around (50, 50) crosses (70, 50), and the centre
    // stays unfilled.
    std::uint32_t ring = bitmap->getPixel32(70, 50);
    EXPECT_GT(ring >> 24, 0u);
    EXPECT_EQ(ring & 0xFFFF00u, 0u);  // blue only
    EXPECT_EQ(bitmap->getPixel32(50, 50), 0u);
}

// Tip alpha against the ramp's definition, computed by numpy.
TEST_F(QKBrushTest, TipAlphaMatchesReference) {
    struct Case {
        double size, softness, flow;
    } cases[] = {{40, 0.8, 1}, {31, 1, 0.6}, {25, 0.3, 0.9}, {60, 0, 1}, {17, 0, 0.5}, {120, 0.5, 0.15}};
    lumora::test::TempDir dir(std::filesystem::temp_directory_path());
    std::ofstream out(dir / "tips.txt");
    for (const Case& c : cases) {
        brush->set_size(c.size);
        brush->set_softness(c.softness);
        brush->set_flow(c.flow);
        brush->buildBrush();
        auto tip = brush->get_bitmapData();
        // One line per tip: side, size, softness, flow, then the alpha values row by row.
        out << tip->width() << " " << c.size << " " << c.softness << " " << c.flow;
        for (int y = 0; y < tip->height(); ++y)
            for (int x = 0; x < tip->width(); ++x) out << " " << (tip->getPixel32(x, y) >> 24);
        out << "\n";
    }
    // Closing flushes the stream; without it the script could read a truncated file.
    out.close();
    std::string script = (lumora::test::sourceDir() / "tests/editor/brush/tip_reference.py").string();
    std::string command =
        "/usr/bin/python3 " + script + " " + (dir / "tips.txt").string() + " >" + (dir / "out.txt").string() + " 2>&1";
    // The script's output and errors both go to out.txt, which is printed when its exit status is
    // not zero.
    EXPECT_EQ(std::system(command.c_str()), 0) << dir.read("out.txt");
}

}  // namespace editor::brush::test
