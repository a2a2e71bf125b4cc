/*
 * Lays out a small grid of nodes through a positioning strategy and checks where they stand
 * before, during and after its animations. The grid passes each item and its slot to the strategy,
 * which places the node at once, slides it or lets it grow, depending on its type and current
 * index. The fixture sets the zoom to 2, so node positions are in pixels and twice the grid's
 * units. It also advances the loop and the animation manager together and counts the completion
 * closures.
 */
#include <gtest/gtest.h>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "neb/animation/NEBAnimation.h"
#include "neb/gpustage/NEBDisplayObject3D.h"
#include "utils/QKRuntime.h"
#include "utils/QKTableControlHelper.h"

using Strategy = utils::QKATableControlAnimatedPositioningStrategy;
using utils::QKTableControlHelper;

namespace {

// A grid of four columns of 140 x 160 cells, laying out through its strategy.
class Grid : public utils::QKATableControlGrid {
public:
    explicit Grid(std::uint32_t count) {
        for (std::uint32_t i = 0; i < count; ++i) nodes.push_back(std::make_shared<neb::NEBDisplayObject3D>());
    }
    std::uint32_t get_itemCount() const override { return static_cast<std::uint32_t>(nodes.size()); }
    // Four columns: index 5 is column 1 of row 1, at (140, 160) plus the shift. The first argument
    // plays no part.
    aeris::Point getPosition(std::int32_t, std::int32_t index) const override {
        return {shift + 140.0 * (index % 4), 160.0 * (index / 4)};
    }
    // Goes through the items in index order, passing the slot of the item's own index; any move to
    // another slot is the strategy's doing.
    void layOut(Strategy& strategy) {
        for (std::size_t i = 0; i < nodes.size(); ++i)
            strategy.updatePositionForItem(*this, static_cast<std::int32_t>(i), nodes[i],
                                           getPosition(0, static_cast<std::int32_t>(i)));
    }
    std::vector<std::shared_ptr<neb::NEBDisplayObject3D>> nodes;
    double shift = 0;  // moves every slot right, in units
};

struct StrategyFixture : ::testing::Test {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope state;
    int completions = 0;

    StrategyFixture() {
        utils::QKRuntime::hooks().zoomFactor = [] { return 2.0; };
    }
    // Every animation to its end, and the end messages delivered.
    void runAnimations() {
        // 40 frames of 16 ms make 640 ms. The clock moves before the manager updates, so each
        // update sees new time.
        for (int frame = 0; frame < 40; ++frame) {
            loop->advance(16);
            neb::NEBCoreAnimationManager::instance()->update();
        }
        // End messages arrive through the loop, so it needs a further turn after the last update;
        // without it the closures might not have run.
        loop->advance(100);
    }
    std::unique_ptr<Strategy> strategy(std::int32_t type, std::int32_t index) {
        auto s = std::make_unique<Strategy>();
        s->set_type(type);
        s->setCurrentIndex(index);
        // The closure points to the fixture and may run after the strategy itself is gone.
        s->set_completeClosure([this] { ++completions; });
        return s;
    }
};

}  // namespace

TEST(QKTableControlHelper, CellMetrics) {
    EXPECT_EQ(QKTableControlHelper::cellSize().width(), 140);
    EXPECT_EQ(QKTableControlHelper::cellSize().height(), 160);
    EXPECT_EQ(QKTableControlHelper::imageSize().width(), 128);
    EXPECT_EQ(QKTableControlHelper::itemTextMargin(), 10);
    EXPECT_EQ(QKTableControlHelper::itemTextLeftMargin(), 3);
}

TEST_F(StrategyFixture, DeleteSlidesTheFollowingItems) {
    Grid grid(6);
    // 999 is no slot's position, so a node that has not moved yet can be told from one already
    // placed.
    for (std::size_t i = 3; i < 6; ++i) grid.nodes[i]->set_x(999);
    auto s = strategy(Strategy::DELETE, 3);
    grid.layOut(*s);
    s.reset();  // dropped once laid out; the closure still runs
    // Items before the index are placed straight away: slot 2 is at 280 units, 560 pixels.
    EXPECT_EQ(grid.nodes[2]->get_x(), 560);
    EXPECT_EQ(grid.nodes[3]->get_x(), 999);
    runAnimations();
    // Slot 3 is at 420 units, 840 pixels.
    EXPECT_EQ(grid.nodes[3]->get_x(), 840);
    EXPECT_EQ(grid.nodes[5]->get_x(), 280);
    EXPECT_EQ(grid.nodes[5]->get_y(), 320);
    // Three nodes slid, yet the closure ran once for the whole layout.
    EXPECT_EQ(completions, 1);

    // Deleting the last item: nothing moves and nothing completes.
    Grid shorter(3);
    // Three items are left and the index is 3, so no item stands at or after the gap.
    auto last = strategy(Strategy::DELETE, 3);
    shorter.layOut(*last);
    runAnimations();
    EXPECT_EQ(completions, 1);
}

// A layout while the slides of an earlier one still run: the nodes end on the later
// layout's slots, on whole pixels as the grid's own placement, whether it slides or places.
TEST_F(StrategyFixture, ALaterLayoutReplacesTheSlidesStillRunning) {
    // The second layout slides the nodes again for DELETE and places them directly for INSERT;
    // either way the old slides must not go on pulling at them.
    for (std::int32_t later : {Strategy::DELETE, Strategy::INSERT}) {
        Grid grid(6);
        for (std::size_t i = 3; i < 6; ++i) grid.nodes[i]->set_x(999);
        auto first = strategy(Strategy::DELETE, 3);
        grid.layOut(*first);
        // 150 ms is part of the way: node 3 has left 999 but not reached 840.
        for (int frame = 0; frame < 3; ++frame) {
            loop->advance(50);
            neb::NEBCoreAnimationManager::instance()->update();
        }
        ASSERT_GT(grid.nodes[3]->get_x(), 840) << "still sliding";
        // 10.25 units are 20.5 pixels, so the exact results end in a half and show the rounding
        // down: 430.25 * 2 = 860.5 becomes 860.
        grid.shift = 10.25;
        auto second = strategy(later, 3);
        grid.layOut(*second);
        runAnimations();
        EXPECT_EQ(grid.nodes[2]->get_x(), 580) << later;  // floor(290.25 * 2)
        EXPECT_EQ(grid.nodes[3]->get_x(), 860) << later;
        EXPECT_EQ(grid.nodes[5]->get_x(), 300) << later;
        EXPECT_EQ(grid.nodes[5]->get_y(), 320) << later;
        EXPECT_EQ(completions, 1) << "the replaced slides' closure is dropped";
        // The counter belongs to the fixture and would otherwise carry over into the second round.
        completions = 0;
    }
}

TEST_F(StrategyFixture, MakingRoomMovesItemsOneSlotOn) {
    Grid grid(5);
    auto s = strategy(Strategy::MOVE_AFTER_INSERT, 2);
    grid.layOut(*s);
    runAnimations();
    // Index 1 lies before the gap and keeps its own slot, 140 units or 280 pixels.
    EXPECT_EQ(grid.nodes[1]->get_x(), 280);
    // Slot 2 stays free for the item to come.
    EXPECT_EQ(grid.nodes[2]->get_x(), 840);  // slot 3
    EXPECT_EQ(grid.nodes[4]->get_x(), 280);  // slot 5
    EXPECT_EQ(grid.nodes[4]->get_y(), 320);
    EXPECT_EQ(completions, 1);

    // No item has index 9, so nothing is animated. The layout itself must run the closure, or a
    // caller waiting for it would wait forever.
    auto past = strategy(Strategy::MOVE_AFTER_INSERT, 9);
    grid.layOut(*past);
    EXPECT_EQ(completions, 2);  // at once, from the last item
}

TEST_F(StrategyFixture, InsertGrowsOnlyTheNewItem) {
    Grid grid(3);
    auto s = strategy(Strategy::INSERT, 1);
    grid.layOut(*s);
    for (const auto& node : grid.nodes) EXPECT_EQ(node->get_pivotX(), 150);
    // Before the first frame the new item is invisible and tiny, while the scale of its neighbour
    // is still 1.
    EXPECT_EQ(grid.nodes[1]->get_alpha(), 0);
    EXPECT_EQ(grid.nodes[1]->get_scaleX(), 0.0001);
    EXPECT_EQ(grid.nodes[0]->get_scaleX(), 1);
    runAnimations();
    EXPECT_EQ(grid.nodes[1]->get_alpha(), 1);
    EXPECT_EQ(grid.nodes[1]->get_scaleY(), 1);
    EXPECT_EQ(completions, 1);

    // With type 7 the layout leaves nodes alone: slot 0 would have put x at 0, but it stays at -5.
    auto other = strategy(7, 0);
    grid.nodes[0]->set_x(-5);
    grid.layOut(*other);
    EXPECT_EQ(grid.nodes[0]->get_x(), -5);
}
