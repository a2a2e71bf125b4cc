// The wheel chooser's geometry: sizes, shifts and centres of the items for a finger's
// position and distance, the dead zone, and which item a finger marks.

#include <gtest/gtest.h>

#include <cmath>

#include "editor/ui/QKWheelLayout.h"

namespace editor::ui::test {
namespace {

TEST(WheelLayout, TenItemsAtRadius62) {
    const auto items = QKWheelLayout::layout(10, 0.3, 62);
    ASSERT_EQ(items.size(), 10u);
    struct Case {
        int i;
        double position;
        double size;
    };
    const Case cases[] = {{0, 0.07775, 40.212}, {1, 0.16664, 40.212}, {2, 0.27109, 54.130},
                          {3, 0.38275, 46.177}, {4, 0.47780, 40.212}, {9, 0.92225, 40.212}};
    for (const auto& c : cases) {
        SCOPED_TRACE("item " + std::to_string(c.i));
        EXPECT_NEAR(items[c.i].position, c.position, 1e-4);
        EXPECT_NEAR(items[c.i].size, c.size, 1e-3);
    }
    EXPECT_NEAR(items[2].centre.x, 120.38, 0.01);
    EXPECT_NEAR(items[2].centre.y, -105.40, 0.01);
    EXPECT_NEAR(items[2].size / QKWheelLayout::ITEM_SIZE, 1.4245, 1e-4);
    EXPECT_NEAR(std::atan2(items[0].centre.y, items[0].centre.x) * 180 / M_PI, -76.005, 1e-3);
}

TEST(WheelLayout, FiveItemsShrinkUnderTheFingerAndDrawTheOthersIn) {
    const auto items = QKWheelLayout::layout(5, 0.5, 150);
    const double slot = QKWheelLayout::ITEM_RADIUS * M_PI * 0.8 / 5;
    EXPECT_NEAR(items[2].size, 76, 1e-9);
    EXPECT_NEAR(items[0].size, slot, 1e-9);
    EXPECT_GT(items[0].position, items[0].restPosition) << "toward the finger";
    EXPECT_LT(items[4].position, items[4].restPosition);
}

TEST(WheelLayout, TheDeadZoneMagnifiesNothing) {
    for (double r : {0.0, 20.0, 40.0}) {
        for (const auto& item : QKWheelLayout::layout(10, 0.3, r)) {
            EXPECT_NEAR(item.size, 40.2124, 1e-4) << "radius " << r;
            EXPECT_EQ(item.position, item.restPosition);
        }
    }
}

TEST(WheelLayout, AFingerMarksTheNearestItemWithinTheSpan) {
    struct Case {
        aeris::Point offset;
        int n;
        int item;
    };
    const Case cases[] = {
        {{-30, -80}, 10, 0},  // above left: clamps to the first
        {{-30, 80}, 10, 9},   // below left: the last
        {{80, 10}, 10, 5},    // just below straight right: past halfway from 4 to 5
        {{0, -80}, 10, 0},
        {{0, 80}, 10, 9},
        {{80, 0}, 1, 0},      // a single item
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset.x) + "," + std::to_string(c.offset.y) + " of " + std::to_string(c.n));
        EXPECT_EQ(QKWheelLayout::itemAt(QKWheelLayout::positionFor(c.offset), c.n), c.item);
    }
}

TEST(WheelLayout, OneItemStandsInTheMiddle) {
    const auto items = QKWheelLayout::layout(1, 0.5, 100);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].restPosition, 0.5);
    EXPECT_TRUE(std::isfinite(items[0].position));
    EXPECT_NEAR(items[0].centre.x, QKWheelLayout::ITEM_RADIUS, 1e-9);
    EXPECT_NEAR(items[0].size, 76, 1e-9);
    EXPECT_TRUE(QKWheelLayout::layout(0, 0.5, 100).empty());
}

}  // namespace
}  // namespace editor::ui::test
