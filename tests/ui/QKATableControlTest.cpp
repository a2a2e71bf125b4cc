// The GPU grid: columns, items, the set-up and fill phases of a refresh as the band moves,
// taps, swipes, the wheel and a fling that ends where the scroll formulas say.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "aeris/core/Event.h"
#include "aeris/core/TimeFunctions.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKAScrollObject.h"
#include "ui/QKATableControl.h"
#include "ui/ScrollOracle.h"
#include "utils/QKRuntime.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;

// Notes every call; a set-up hangs a child under the node, as the browsers' looks do.
class RecordingDelegate : public QKATableControlDelegate {
public:
    void tableControlSetupItemAtIndex(QKATableControl&, int index, int count,
                                      const neb::NEBDisplayObject3DPtr& node) override {
        calls.push_back("setup " + std::to_string(index) + "/" + std::to_string(count));
        node->addChild(neb::NEBObject::create<neb::NEBDisplayObject3D>());
    }
    void tableControlFillItemAtIndex(QKATableControl&, int index, int, const neb::NEBDisplayObject3DPtr&) override {
        calls.push_back("fill " + std::to_string(index));
    }
    void tableControlClearItemAtIndex(QKATableControl&, int index, int count,
                                      const neb::NEBDisplayObject3DPtr&) override {
        calls.push_back("clear " + std::to_string(index) + "/" + std::to_string(count));
    }
    void tableControlSelectItemAtIndex(QKATableControl&, int index, const neb::NEBDisplayObject3DPtr&,
                                       const aeris::Point& local) override {
        calls.push_back("select " + std::to_string(index) + " at " + num(local.x) + "," + num(local.y));
    }
    void tableControlSwipeLeft(QKATableControl&) override { calls.push_back("left"); }
    void tableControlSwipeRight(QKATableControl&) override { calls.push_back("right"); }
    std::vector<std::string> calls;
};

class GridTest : public PanelWorld {
protected:
    ~GridTest() override {
        for (auto& g : grids) g->deleteView();
    }
    // The default layout (200 x 200 cells, 20 margins, 10 gaps) at 660 x 440: three
    // columns, two rows in view.
    std::shared_ptr<QKATableControl> grid(int items, double w = 660, double h = 440) {
        auto g = std::dynamic_pointer_cast<QKATableControl>(
            neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkatablecontrol/>")));
        g->set_delegate(delegate);
        g->addItems(items);
        g->sizeTo(w, h);
        grids.push_back(g);
        return g;
    }
    std::vector<std::string> take() { return std::exchange(delegate->calls, {}); }
    static bool attached(const QKATableControl& g, int i) {
        return g.items()[std::size_t(i)]->displayObject3D->get_parent() != nullptr;
    }
    void tap(QKATableControl& g, aeris::Point p) {
        g.startMouseTracking(p, nullptr);
        g.endMouseTracking(p, p, p, nullptr);
    }

    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::vector<std::shared_ptr<QKATableControl>> grids;
};

TEST_F(GridTest, ColumnsContentAndPositions) {
    struct {
        double width;
        int cols;
    } widths[] = {{660, 3}, {659, 2}, {239, 0}, {240, 1}};
    for (const auto& c : widths) EXPECT_EQ(grid(0, c.width)->getRowCount(), c.cols) << c.width;
    auto empty = grid(0);
    EXPECT_EQ(empty->getIndexOfFirstVisibleItem(), -1);
    neb::Value size = neb::Value::map();
    empty->getContentSize(size);
    EXPECT_EQ(size.get("height").asNumber(), 30);
    EXPECT_EQ(grid(7)->getPosition(99, 4), aeris::Point(230, 230));
    EXPECT_FALSE(grid(2)->getPositionForIndex(2));
}

TEST_F(GridTest, ItemsGoInAtTheirIndexAndLeaveWithAClearCall) {
    auto g = grid(2, 660, 100);
    auto a = g->items()[0], b = g->items()[1];
    g->addItems(3, 1);
    ASSERT_EQ(g->get_itemCount(), 5u);
    EXPECT_EQ(g->items()[0], a);
    EXPECT_EQ(g->items()[4], b);
    g->addItems(1);
    EXPECT_EQ(g->items()[5]->displayObject3D->get_id(), "1");
    take();
    g->refreshItems();
    EXPECT_THAT(take(), ElementsAre("setup 1/6", "fill 1", "setup 2/6", "fill 2")) << "the first was done before";
    auto third = g->items()[3];
    g->removeItem(2);
    g->removeItem(9);
    EXPECT_THAT(take(), ElementsAre("clear 2/6"));
    EXPECT_EQ(g->items()[2], third) << "the items behind move up";
    EXPECT_TRUE(g->items()[1]->fill);
}

TEST_F(GridTest, RefreshesSetUpAndFillTheBand) {
    auto g = grid(12);  // rows at 20, 230, 440 (at the bottom edge), 650
    EXPECT_THAT(take(), ElementsAre("setup 0/12", "fill 0", "setup 1/12", "fill 1", "setup 2/12", "fill 2",
                                    "setup 3/12", "fill 3", "setup 4/12", "fill 4", "setup 5/12", "fill 5"));
    EXPECT_FALSE(attached(*g, 6)) << "a row whose top is at the grid's height is not in view";

    g->refreshItems(false, true);  // loadAll: everything below too
    EXPECT_THAT(take(), ElementsAre("setup 6/12", "fill 6", "setup 7/12", "fill 7", "setup 8/12", "fill 8",
                                    "setup 9/12", "fill 9", "setup 10/12", "fill 10", "setup 11/12", "fill 11"));

    g->set_scrollOffset(aeris::Point(0, 230));  // the first row's bottom exactly at 0
    g->refreshItems(true);
    EXPECT_FALSE(attached(*g, 0));
    EXPECT_TRUE(attached(*g, 3));
    EXPECT_TRUE(g->items()[0]->setup) << "a row out of the band keeps its flags";
    EXPECT_TRUE(take().empty()) << "nothing new";

    g->invalidateItem(3);
    g->invalidateItem(40);
    g->refreshItems(true);  // onlyFill: set up, no fill
    EXPECT_THAT(take(), ElementsAre("setup 3/12"));
    g->refreshItems();
    EXPECT_THAT(take(), ElementsAre("fill 3"));

    auto& force = g->acquireDefaultRefreshOptions();
    force.forceRefresh = true;
    force.onlyFill = true;
    auto node = g->items()[4]->displayObject3D;
    auto before = node->getChildAt(0);
    g->refreshItemsWithOptions(force);
    EXPECT_THAT(take(), ElementsAre("setup 3/12", "fill 3", "setup 4/12", "fill 4", "setup 5/12", "fill 5",
                                    "setup 6/12", "fill 6", "setup 7/12", "fill 7", "setup 8/12", "fill 8",
                                    "setup 9/12", "fill 9", "setup 10/12", "fill 10", "setup 11/12", "fill 11"));
    EXPECT_EQ(node->get_children().size(), 1u);
    EXPECT_NE(node->getChildAt(0), before) << "emptied, then set up anew";

    // An emptied node is set up again even when its flags say done.
    node->removeChildAt(0);
    g->refreshItems();
    EXPECT_THAT(take(), ElementsAre("setup 4/12", "fill 4"));
}

// A zoom that changes after the cells were drawn (the window's size came late, or changed):
// the cells in view are set up and filled again and placed at the new zoom.
TEST_F(GridTest, AChangedZoomSetsUpAndPlacesTheCellsAgain) {
    double zoom = 1;
    utils::QKRuntime::hooks().zoomFactor = [&zoom] { return zoom; };
    auto g = grid(4);
    take();
    EXPECT_EQ(g->getPositionForIndex(3), aeris::Point(20, 230));
    zoom = 1.6;
    g->zoomChanged();
    EXPECT_THAT(take(), ElementsAre("setup 0/4", "fill 0", "setup 1/4", "fill 1", "setup 2/4", "fill 2", "setup 3/4",
                                    "fill 3"));
    EXPECT_EQ(g->getPositionForIndex(3), aeris::Point(32, 368));
    utils::QKRuntime::hooks().zoomFactor = nullptr;
}

TEST_F(GridTest, BrokenStatesBreakNoRefresh) {
    auto g = grid(6);
    take();
    // An item cleared but kept is passed over; the rest still refresh.
    g->clearItemObject(*g->items()[1], 1, 6);
    g->invalidateItem(4);
    g->refreshItems();
    EXPECT_THAT(take(), ElementsAre("clear 1/6", "setup 4/6", "fill 4"));
    // Without a delegate the nodes are placed and attached, nobody is asked.
    auto lonely = grid(0);
    lonely->set_delegate(nullptr);
    lonely->addItems(4);
    lonely->refreshItems();
    EXPECT_TRUE(attached(*lonely, 3));
    tap(*lonely, {120, 120});
    // Narrower than one cell: one column, nothing divides by zero.
    auto narrow = grid(3, 100, 440);
    EXPECT_EQ(narrow->getRowCount(), 0);
    neb::Value size = neb::Value::map();
    narrow->getContentSize(size);
    EXPECT_EQ(size.get("height").asNumber(), 2 * 20 + 3 * 200 + 2 * 10);
    EXPECT_EQ(narrow->items()[1]->displayObject3D->get_y(), 230);
    narrow->checkScrollPosition();
    EXPECT_EQ(narrow->getItemIdxForPoint({50, 240}), 1);
}

TEST_F(GridTest, TapsHitTheCellTheyTouchAsDrawn) {
    auto g = grid(7);
    take();
    // Every drawn cell answers a tap at its own position, in every row.
    for (int i = 0; i < 6; ++i) {
        const auto node = g->items()[std::size_t(i)]->displayObject3D;
        EXPECT_EQ(g->getItemIdxForPoint({node->get_x() + 1, node->get_y() + 1}), i) << i;
        EXPECT_EQ(g->getItemIdxForPoint({node->get_x(), node->get_y() + 1}), -1) << "on the border: " << i;
    }
    tap(*g, {250, 30});
    EXPECT_THAT(take(), ElementsAre("select 1 at 20,10"));
    tap(*g, {225, 30});  // in the gap
    EXPECT_TRUE(take().empty());

    struct Case {
        std::vector<aeris::Point> moves;
        std::vector<std::string> calls;
    } cases[] = {
        {{{250, 30}, {244, 31}}, {"left", "select 1 at 14,11"}},
        {{{250, 30}, {256, 31.9}}, {"right", "select 1 at 26,11.9"}},
        // A vertical step of 2 is no swipe; the drag moved the content by one unit.
        {{{250, 30}, {256, 32}}, {"select 1 at 26,11"}},
        {{{250, 30}, {240, 31}, {230, 32}, {210, 33}}, {"left", "select 0 at 190,12"}},
        {{{250, 30}, {250, 36}}, {}},
    };
    for (const auto& c : cases) {
        aeris::Point start = c.moves.front(), previous = start;
        g->startMouseTracking(start, nullptr);
        for (std::size_t i = 1; i < c.moves.size(); ++i) {
            g->currentMouseTracking(start, c.moves[i], previous, true, nullptr);
            previous = c.moves[i];
        }
        g->endMouseTracking(start, previous, previous, nullptr);
        g->cancelScroll();
        g->resetScroll();
        g->refreshItems();
        EXPECT_EQ(take(), c.calls) << c.moves.size() << " moves to " << previous.x << "," << previous.y;
    }
}

TEST_F(GridTest, ScrollLimitsAndTheWheel) {
    auto g = grid(10);
    g->set_scrollOffset(aeris::Point(0, 900));
    g->checkScrollPosition();
    EXPECT_EQ(g->get_scrollOffset().y, 700);
    auto few = grid(3);
    few->set_scrollOffset(aeris::Point(0, 50));
    few->checkScrollPosition();
    EXPECT_EQ(few->get_scrollOffset().y, 0);

    // A notch: a third of a row (rows 210 apart).
    g->set_scrollOffset(aeris::Point(0, 100));
    g->mouseWheel({}, 0, 1);
    EXPECT_EQ(g->get_scrollOffset().y, 30);
    g->mouseWheel({}, 0, -3);
    EXPECT_EQ(g->get_scrollOffset().y, 240) << "three notches, a row";
    g->mouseWheel({}, 0, 4);
    EXPECT_EQ(g->get_scrollOffset().y, 0);
    g->mouseWheel({}, 0, -1000);
    EXPECT_EQ(g->get_scrollOffset().y, 870 - 440) << "the content's end";
    EXPECT_EQ(g->items()[0]->displayObject3D->get_y(), 20 - 430) << "the wheel moves the cells";
    few->mouseWheel({}, 0, -3);
    EXPECT_EQ(few->get_scrollOffset().y, 0) << "short content never goes negative";
}

TEST_F(GridTest, AFlingGlidesWhereTheFormulasSayAndFillsOnlyWhenSlow) {
    stage->setFrameRate(24);
    lumora::test::TempDir dir;
    auto g = grid(300);
    take();
    std::ostringstream events;
    std::vector<int> frames;
    auto listener = stage->addEventListener(aeris::Event::ENTER_FRAME,
                                            [&](auto&) { frames.push_back(aeris::getTimer()); });
    auto at = [] { return std::to_string(aeris::getTimer()); };
    neb::Value size = neb::Value::map();
    g->getContentSize(size);
    const aeris::Point start{300, 400};
    g->startMouseTracking(start, nullptr);
    g->currentMouseTracking(start, {300, 390}, start, true, nullptr);
    events << "[\"start\", " << at() << ", 0, 400, " << size.get("height").asNumber() << ", 440, 150]\n";
    events << "[\"move\", " << at() << ", 390]\n";
    loop->advance(20);
    g->currentMouseTracking(start, {300, 300}, {300, 390}, true, nullptr);
    events << "[\"move\", " << at() << ", 300]\n";
    loop->advance(20);
    g->currentMouseTracking(start, {300, 200}, {300, 300}, true, nullptr);
    events << "[\"move\", " << at() << ", 200]\n";
    g->endMouseTracking(start, {300, 200}, {300, 200}, nullptr);
    events << "[\"end\", " << at() << ", 200]\n";
    EXPECT_EQ(stage->frameRate(), 60);
    bool fastSkipped = false;
    for (int i = 0; i < 1200 && g->scrollObject()->timerActive(); ++i) {
        loop->advance(1000.0 / 60);
        if (std::abs(g->scrollObject()->get_speed()) >= 20) {
            const int first = g->getIndexOfFirstVisibleItem();
            fastSkipped = fastSkipped || (g->items()[std::size_t(first)]->setup && !g->items()[std::size_t(first)]->fill);
        }
    }
    stage->removeEventListener(listener);
    ASSERT_FALSE(g->scrollObject()->timerActive());
    EXPECT_EQ(stage->frameRate(), 24) << "60 frames a second only while gliding";
    EXPECT_TRUE(fastSkipped) << "cells passing by fast are set up, not filled";
    for (int t : frames) events << "[\"frame\", " << t << "]\n";
    const auto expected = runScrollOracle(dir, events.str());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(g->get_scrollOffset().y, std::floor(-expected.back().offset));
    const int first = g->getIndexOfFirstVisibleItem();
    EXPECT_TRUE(g->items()[std::size_t(first) + 3]->fill) << "once slow, the cells in view are filled";
}

// A release past an end springs back at once, keeping the drag's sampled speed as its own
// through the ease: where it lands, at rest, the cells in view are filled all the same,
// and the next drag fills what it brings into view.
TEST_F(GridTest, AReleasePastAnEndLandsAtRestAndFillsTheCellsInView) {
    auto g = grid(12);  // four rows; the end is at 870 - 440
    const auto fling = [&](double from, double to) {
        g->startMouseTracking({300, from}, nullptr);
        loop->advance(20);
        g->currentMouseTracking({300, from}, {300, to}, {300, from}, true, nullptr);
        g->endMouseTracking({300, from}, {300, to}, {300, to}, nullptr);
        for (int i = 0; i < 1200 && g->scrollObject()->timerActive(); ++i) loop->advance(1000.0 / 60);
        ASSERT_FALSE(g->scrollObject()->timerActive());
    };
    fling(100, 400);  // down past the start: back to 0
    EXPECT_EQ(g->get_scrollOffset().y, 0);
    fling(440, 0);  // up past the end
    ASSERT_EQ(g->get_scrollOffset().y, 430);
    for (int i = 3; i < 12; ++i) EXPECT_TRUE(g->items()[std::size_t(i)]->fill) << "item " << i << " in view at rest";
}

// A long grid after jumps, a load of everything, and items added and taken away in front
// of the band: exactly the cells in view are attached, each where its row and column put it.
TEST_F(GridTest, OnlyTheCellsInViewStayAttachedAsTheGridJumpsAndChanges) {
    auto g = grid(3000);  // 1,000 rows of three
    auto check = [&](const std::string& step) {
        const double offset = g->get_scrollOffset().y;
        for (int i = 0; i < int(g->get_itemCount()); ++i) {
            const double top = 20 - offset + (i / 3) * 210;
            const bool inView = top + 210 > 0 && top < 440;
            ASSERT_EQ(attached(*g, i), inView) << step << ": item " << i;
            if (inView) {
                const auto& node = g->items()[std::size_t(i)]->displayObject3D;
                ASSERT_EQ(node->get_y(), std::floor(top)) << step << ": item " << i;
                ASSERT_EQ(node->get_x(), 20 + (i % 3) * 210) << step << ": item " << i;
            }
        }
    };
    const struct {
        const char* step;
        double offset;
        bool loadAll;
    } jumps[] = {{"row 100", 21000, false}, {"between rows", 21105, false}, {"back to the top", 0, false},
                 {"everything below", 0, true}, {"the last rows", 209700, false}, {"row 500", 105000, false}};
    for (const auto& jump : jumps) {
        g->set_scrollOffset(aeris::Point(0, jump.offset));
        g->refreshItems(true, jump.loadAll);
        if (!jump.loadAll) check(jump.step);
    }
    g->addItems(3, 0);  // the attached cells move a row down, out of the band's indices
    g->refreshItems(true);
    check("three added in front");
    g->addItems(1, 0);
    g->removeItem(0);
    g->removeItem(0);
    g->refreshItems(true);
    check("two taken away in front");
}

TEST_F(GridTest, DeletingTheGraphicsStopsTheGlideAndClearsTheItems) {
    auto g = grid(3);
    take();
    g->startMouseTracking({100, 300}, nullptr);
    g->currentMouseTracking({100, 300}, {100, 200}, {100, 300}, true, nullptr);
    g->endMouseTracking({100, 300}, {100, 100}, {100, 200}, nullptr);
    EXPECT_TRUE(g->scrollObject()->timerActive());
    g->deleteGraphics();
    EXPECT_FALSE(g->scrollObject()->timerActive());
    EXPECT_EQ(g->get_itemCount(), 0u);
    EXPECT_THAT(take(), ElementsAre("clear 0/3", "clear 1/3", "clear 2/3"));
}

}  // namespace
}  // namespace ui::test
