// The recycling table: metrics and rows from its delegate, the row window and cell reuse,
// geometry queries, and one finger's tap, swipe, scroll, hold-to-drag and run-out, with
// the fading thumb of its scroll bar.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKTableControl.h"
#include "utils/QKScrollObject.h"

namespace ui::test {
namespace {

using ::testing::ElementsAre;

// Hands out `count` cells whose reference object is their index; logs fills and clears.
class CountingDelegate : public QKTableControlDelegate {
public:
    int tableControlNumberOfCells(QKTableControl&) override { return count; }
    void tableControlCellForRowAtIndex(QKTableControl&, int index, int, const QKTableControlCellPtr& cell) override {
        // Counts add up over a test, so a reload shows as one more fill for the index.
        ++fills[index];
        cell->set_refObject(aeris::Value(static_cast<double>(index)));
        // One child per fill: a cell refilled without being emptied first would hold two, which
        // the child count after updateCell would show.
        auto mark = std::make_shared<aeris::Sprite>();
        mark->graphics().beginFill(0x2f6fb8, 1);
        mark->graphics().drawRect(0, 0, 100, 100);
        cell->get_displayObject()->addChild(mark);
    }
    void tableControlClearCellAtIndex(QKTableControl&, int index, int, const QKTableControlCellPtr&) override {
        cleared.push_back(index);
    }
    int count = 0;
    std::map<int, int> fills;
    std::vector<int> cleared;
};

class TableControlTest : public PanelWorld {
protected:
    TableControlTest() {
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><imageResource id='tableControlScrollBarClip' className='tableControlScrollBarClip'/>"
            "</resource>"));
        // Scroll state is kept per scroll id outside the tables, so a scroll left running by one
        // test would reach the next. It is reset on both sides of a test, after the views are
        // deleted.
        utils::QKScrollObject::resetForTesting();
    }
    ~TableControlTest() override {
        for (auto& t : tables) t->deleteView();
        utils::QKScrollObject::resetForTesting();
    }
    std::shared_ptr<QKTableControl> table(double w, double h, int cells) {
        auto t = std::dynamic_pointer_cast<QKTableControl>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
            "<qktablecontrol width='" + num(w) + "' height='" + num(h) + "' selector='tap'/>")));
        mainView->addSubview(t);
        t->set_target(to);
        // The delegate is shared by a test's tables: its count is that of the table made last, and
        // fills and clears add up over all of them. Checks on an earlier table's fills or clears
        // therefore belong before the next call. The count must be set before updateData, which
        // builds the rows from it.
        delegate->count = cells;
        t->set_delegate(delegate);
        t->updateData();
        tables.push_back(t);
        return t;
    }
    static int rowsInSprite(const QKTableControl& t) {
        int n = 0;
        for (const auto& r : t.get_rowInfos()) n += r.inSprite ? 1 : 0;
        return n;
    }
    static void scrollTo(QKTableControl& t, double y) {
        // Sets the offset directly, without the limits that scrollContent applies, so a test can
        // go past the end; the second call then brings the row window up to date.
        t.set_scrollOffset({0, y});
        t.updateVisibleCells();
    }
    void tap(QKTableControl& t, aeris::Point at, aeris::Point end) {
        // Press, 10 ms, one move and release. That is well inside the 400 ms hold, so the outcome
        // depends on the way from `at` to `end`.
        t.startMouseTracking(at, nullptr);
        loop->advance(10);
        t.currentMouseTracking(at, end, at, true, nullptr);
        t.endMouseTracking(at, end, end, nullptr);
    }
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
    std::shared_ptr<LogTarget> to = target("target");
    std::vector<std::shared_ptr<QKTableControl>> tables;
};

TEST_F(TableControlTest, MetricsFollowTheWidth) {
    // The cases fit floor((width - 40) / 134) columns, centred with the offset rounded down. 320
    // gives 280 / 134, so 2 columns and (320 - 268) / 2 = 26 on the left; 174 is the narrowest
    // width with a column, and 173 has none, leaving floor(173 / 2) = 86.
    struct Case {
        double width;
        int columns, leftOffset;
    } cases[] = {{320, 2, 26}, {174, 1, 20}, {442, 3, 20}, {173, 0, 86}};
    for (const auto& c : cases) {
        auto t = table(c.width, 400, 10);
        EXPECT_EQ(t->get_colWidth(), 134) << c.width;
        EXPECT_EQ(t->get_columnCount(), c.columns) << c.width;
        EXPECT_EQ(t->get_leftOffset(), c.leftOffset) << c.width;
    }
    auto t = table(320, 400, 10);
    auto first = t->get_cellCache().at(0)->get_displayObject();
    auto second = t->get_cellCache().at(1)->get_displayObject();
    EXPECT_EQ(first->x(), 26 + 17) << "each cell sits half the spacing into its column";
    EXPECT_EQ(second->x(), 26 + 134 + 17);
    EXPECT_EQ(t->get_rowInfos()[0].sprite->y(), 50) << "the top margin";
    EXPECT_EQ(t->get_rowInfos()[1].sprite->y(), 50 + 134);

    // Three columns put 10 cells in 4 rows. The content, 586 high, fits into 700, so the last row
    // is loaded too and its children can be counted.
    auto three = table(450, 700, 10);
    EXPECT_EQ(three->get_rowInfos().size(), 4u);
    auto size = aeris::Value::map();
    three->getContentSize(size);
    EXPECT_EQ(size.get("height").asNumber(), 4 * 134 + 50);
    EXPECT_EQ(three->get_rowInfos()[3].sprite->numChildren(), 1) << "the last row holds one cell";
}

// Zero columns is the edge case for row arithmetic, as cells cannot be divided by it. The queries
// must answer with -1, NOT_NEEDED or an empty list, and the content shrinks to 0 rows plus the
// margin of 50.
TEST_F(TableControlTest, AViewTooNarrowForAColumnShowsNoRows) {
    auto t = table(100, 400, 10);
    EXPECT_EQ(t->get_columnCount(), 0);
    EXPECT_TRUE(t->get_rowInfos().empty());
    EXPECT_TRUE(t->get_cellCache().empty());
    EXPECT_TRUE(delegate->fills.empty());
    auto size = aeris::Value::map();
    t->getContentSize(size);
    EXPECT_EQ(size.get("height").asNumber(), 50) << "only the top margin";
    EXPECT_EQ(t->getCellIndexForPoint({50, 100}), -1);
    EXPECT_EQ(t->getYScrollToCenterCellIndex(5), QKTableControl::NOT_NEEDED);
    EXPECT_TRUE(t->getVisibleRefObjectList().empty());
    scrollTo(*t, 300);
    t->scrollContent();
    EXPECT_EQ(t->get_scrollOffset().y, 0);
    t->sizeTo(320, 400);
    EXPECT_EQ(t->get_columnCount(), 2) << "widened, it shows its rows";
    // Rows start at 50, 184 and 318; the fourth would start at 452, below the view of 400.
    EXPECT_EQ(rowsInSprite(*t), 3);
}

TEST_F(TableControlTest, RowsLoadInViewAndCellsAreReused) {
    auto t = table(320, 400, 100);  // 50 rows; 3 shown, a window of 4 from row -1
    // The count allows for a row cut at both edges, while the cache holds 6 because row -1 does
    // not exist. Scrolled to 134, the first row is floor((134 - 50) / 134) = 0, so rows 0 to 3
    // fill the whole window with 8 cells.
    EXPECT_EQ(t->get_visibleCellCount(), (3 + 1) * 2);
    EXPECT_EQ(t->get_cellCache().size(), 6u);
    EXPECT_EQ(rowsInSprite(*t), 3);
    std::vector<double> refs;
    for (const auto& r : t->getVisibleRefObjectList()) refs.push_back(r.asNumber());
    EXPECT_THAT(refs, ElementsAre(0, 1, 2, 3, 4, 5));
    scrollTo(*t, 134);
    EXPECT_EQ(rowsInSprite(*t), 4);
    EXPECT_EQ(t->get_cellCache().size(), 8u);

    // updateCell: a loaded cell is cleared and asked for once; an unloaded one is left.
    t->updateCell(3);
    EXPECT_EQ(delegate->fills[3], 2);
    EXPECT_EQ(t->get_cellCache().at(3)->get_displayObject()->numChildren(), 1);
    // 60 is a valid index whose row is not loaded; -1 and 100 lie just outside the 100 cells. None
    // of the three may reach the delegate.
    t->updateCell(60);
    t->updateCell(-1);
    t->updateCell(100);
    EXPECT_EQ(delegate->fills.count(60), 0u);

    // A reload sends every cell through the queue; new rows take queued cells first.
    t->updateData();
    EXPECT_EQ(t->get_cellQueue().size(), 0u) << "the visible rows took all back";
    EXPECT_EQ(delegate->fills[0], 2);
    t->resizeView(320, 400);
    EXPECT_EQ(delegate->fills[0], 3) << "a resize reloads";
}

TEST_F(TableControlTest, TheLoadedRowWindowUnloadsFarRowsButNeverVisibleOnes) {
    auto t = table(320, 400, 100);
    t->set_maxLoadedRowCount(10);
    // Steps of 67 are half a row, so rows come in one at a time. At the last offset, 3350, the
    // first row is floor(3300 / 134) = 24. Row 27 coming in drops row 17, whose cells are 34 and
    // 35, and leaves rows 18 to 27 loaded.
    for (int y = 0; y <= 25 * 134; y += 67) scrollTo(*t, y);
    // Rows 24 to 27 are in view; each row coming in unloaded the one ten before it.
    EXPECT_TRUE(t->get_rowInfos()[25].loaded);
    EXPECT_FALSE(t->get_rowInfos()[15].loaded);
    EXPECT_FALSE(t->get_rowInfos()[17].loaded);
    EXPECT_TRUE(t->get_rowInfos()[18].loaded);
    EXPECT_THAT(std::vector<int>(delegate->cleared.end() - 2, delegate->cleared.end()), ElementsAre(34, 35));

    // Rows 10 to 13 in view (4 to 13 loaded), then a jump to rows 0 to 3: each unloaded
    // row coming in unloads the loaded one ten after it, 13 included, whose sprite was on
    // screen and is taken out once.
    auto jump = table(320, 400, 100);
    jump->set_maxLoadedRowCount(10);
    for (int y = 0; y <= 10 * 134 + 50; y += 67) scrollTo(*jump, y);
    // The loop ends at 1340, where rows 9 to 12 are in view. The further 50 pixels bring in row
    // 13, which unloads row 3 and sets up the jump.
    scrollTo(*jump, 10 * 134 + 50);
    ASSERT_TRUE(jump->get_rowInfos()[13].inSprite);
    ASSERT_FALSE(jump->get_rowInfos()[3].loaded);
    scrollTo(*jump, 134);
    for (int r = 0; r < 4; ++r) EXPECT_TRUE(jump->get_rowInfos()[r].loaded) << r;
    for (int r = 10; r < 14; ++r) EXPECT_FALSE(jump->get_rowInfos()[r].loaded) << r;
    EXPECT_FALSE(jump->get_rowInfos()[13].sprite->parent());
    EXPECT_EQ(rowsInSprite(*jump), 4);

    // A window smaller than the rows on screen keeps every visible row loaded and shown.
    auto small = table(320, 400, 100);
    small->set_maxLoadedRowCount(2);
    for (int y = 0; y <= 20 * 134; y += 40) {
        scrollTo(*small, y);
        // floor and not a plain cast: at y = 0 the quotient is -0.37, which must give row -1. A
        // cast would give 0 and make the loop expect row 3, which is not in the window yet.
        const int first = static_cast<int>(std::floor((y - 50) / 134.0));
        for (int r = std::max(first, 0); r < first + 4 && r < 50; ++r) {
            ASSERT_TRUE(small->get_rowInfos()[r].loaded) << "row " << r << " at " << y;
            ASSERT_TRUE(small->get_rowInfos()[r].inSprite) << "row " << r << " at " << y;
            // Two children means that both cells are there and that neither was added twice when
            // the row came back into view.
            ASSERT_EQ(small->get_rowInfos()[r].sprite->numChildren(), 2) << "row " << r << " at " << y;
        }
    }
}

TEST_F(TableControlTest, GeometryQueries) {
    auto t = table(320, 400, 9);  // 5 rows, the last with one cell
    struct Point {
        // Hits go by column and row, spacing included: column 0 runs from x = 26 to 160, so 150 is
        // still cell 0 although its drawing ends at 143. y = 590 lies in row 4, where column 0 is
        // cell 8 and column 1 would be cell 9, which does not exist.
        double x, y;
        int index;
    } points[] = {{43, 60, 0},  {150, 60, 0}, {160, 60, 1},  {20, 60, -1}, {300, 60, -1},
                  {43, 40, -1}, {43, 190, 2}, {160, 590, -1}, {43, 590, 8}, {43, 800, -1}};
    for (const auto& p : points) EXPECT_EQ(t->getCellIndexForPoint({p.x, p.y}), p.index) << p.x << "," << p.y;

    // At 200 cell 0, from 50 to 150, is out of view, so an offset is asked for; back at 0, cell 1
    // is wholly visible and none is needed. Centring subtracts (400 - 100) / 2 = 150.
    scrollTo(*t, 200);
    EXPECT_EQ(t->getYScrollToCenterCellIndex(0), 0) << "centring 50 - 150 is negative";
    scrollTo(*t, 0);
    EXPECT_EQ(t->getYScrollToCenterCellIndex(1), QKTableControl::NOT_NEEDED);
    // This gives 436, past the last offset of 320. The query limits its answer at 0 but not at the
    // end.
    EXPECT_EQ(t->getYScrollToCenterCellIndex(8), 4 * 134 + 50 - 150);
    auto tall = table(320, 60, 9);
    EXPECT_EQ(tall->getYScrollToCenterCellIndex(4), 2 * 134 + 50) << "a cell taller than the view: its top";

    // scrollContent pulls an offset past the end back; short content scrolls to 0.
    scrollTo(*t, 5000);
    t->scrollContent();
    EXPECT_EQ(t->get_scrollOffset().y, 5 * 134 + 50 - 400);
    auto shortTable = table(320, 400, 2);
    scrollTo(*shortTable, 90);
    shortTable->scrollContent();
    EXPECT_EQ(shortTable->get_scrollOffset().y, 0);
}

TEST_F(TableControlTest, OneFingerTapsSwipesAndScrolls) {
    auto t = table(320, 400, 100);
    tap(*t, {60, 80}, {60, 80});
    ASSERT_THAT(log, ElementsAre("target:tap"));
    auto data = to->last->get_data();
    EXPECT_EQ(data.get("cellIndex").asInt(), 0);
    EXPECT_EQ(data.get("refObject").asNumber(), 0);
    EXPECT_TRUE(data.has("globalTouchPoint"));

    log.clear();
    // 420 pixels down from y = 80 ends at 500, below the view's height of 400.
    tap(*t, {60, 80}, {60, 500});  // up outside the view
    tap(*t, {200, 80}, {200, 86});  // 6 pixels: a scroll, no tap
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(t->get_trackMode(), QKTableControl::TRACK_MODE_SCROLL);

    // 100 pixels across against 10 down counts as a swipe and not as a scroll.
    for (double dx : {100.0, -100.0}) tap(*t, {150, 200}, {150 + dx, 210});
    EXPECT_THAT(log, ElementsAre("target:QKTableControlSelectorSwipeLeft", "target:QKTableControlSelectorSwipeLeft"));

    // A long press without canDrag is still a tap.
    log.clear();
    t->startMouseTracking({60, 80}, nullptr);
    loop->advance(1000);
    t->endMouseTracking({60, 80}, {60, 80}, {60, 80}, nullptr);
    EXPECT_THAT(log, ElementsAre("target:tap"));

    // A disabled table ignores the finger.
    log.clear();
    t->set_enabled(false);
    tap(*t, {60, 80}, {60, 80});
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(utils::QKScrollObject::isScrolling(QKTableControl::SCROLL_ID));
}

TEST_F(TableControlTest, AHoldOffersADragAndTheRunOutStopsAtATouch) {
    auto t = table(320, 400, 100);
    t->set_canDrag(true);
    t->startMouseTracking({60, 80}, nullptr);
    // 399 and then 2 more milliseconds put the hold time of 400 between the two checks.
    loop->advance(399);
    EXPECT_TRUE(log.empty());
    loop->advance(2);
    ASSERT_THAT(log, ElementsAre("target:QKTableControlDragStart"));
    EXPECT_EQ(to->last->get_data().get("cellIndex").asInt(), 0);
    t->currentMouseTracking({60, 80}, {90, 120}, {60, 80}, true, nullptr);
    t->endMouseTracking({60, 80}, {90, 120}, {90, 120}, nullptr);
    EXPECT_THAT(log, ElementsAre("target:QKTableControlDragStart", "target:QKTableControlDragEnd"))
        << "a refused drag reports no moves, but its end";

    log.clear();
    // The target's answer to the drag start decides whether moves are reported. Now that it
    // accepts, the single move below gives one DragCurrent.
    to->answer = true;
    t->startMouseTracking({60, 80}, nullptr);
    loop->advance(401);
    t->currentMouseTracking({60, 80}, {90, 120}, {60, 80}, true, nullptr);
    t->endMouseTracking({60, 80}, {90, 120}, {90, 120}, nullptr);
    EXPECT_THAT(log, ElementsAre("target:QKTableControlDragStart", "target:QKTableControlDragCurrent",
                                 "target:QKTableControlDragEnd"));

    // Held where there is no cell: drag mode without messages, no tap, no scroll.
    log.clear();
    // x = 10 is left of the first column, which starts at 26, so no cell can be offered.
    t->startMouseTracking({10, 80}, nullptr);
    loop->advance(401);
    t->endMouseTracking({10, 80}, {10, 80}, {10, 80}, nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(t->get_trackMode(), QKTableControl::TRACK_MODE_DRAG);

    // A fling runs out on the frames; a touch stops it where it is.
    t->set_canDrag(false);
    t->startMouseTracking({150, 350}, nullptr);
    // Eight moves of 40 pixels, 10 ms apart, give the finger speed at release. Moving up makes the
    // offset grow.
    for (double y = 330; y >= 50; y -= 40) {
        loop->advance(10);
        t->currentMouseTracking({150, 350}, {150, y}, {150, y + 40}, true, nullptr);
    }
    t->endMouseTracking({150, 350}, {150, 50}, {150, 90}, nullptr);
    loop->advance(50);
    const double running = t->get_scrollOffset().y;
    loop->advance(50);
    EXPECT_GT(t->get_scrollOffset().y, running) << "it runs out";
    t->startMouseTracking({150, 200}, nullptr);
    // Read after the press, so the 300 ms that follow would reveal a run-out still moving the
    // content.
    const double caught = t->get_scrollOffset().y;
    loop->advance(300);
    EXPECT_EQ(t->get_scrollOffset().y, caught);
    t->endMouseTracking({150, 200}, {150, 200}, {150, 200}, nullptr);
    EXPECT_FALSE(utils::QKScrollObject::isScrolling(QKTableControl::SCROLL_ID));
}

TEST_F(TableControlTest, TheThumbShowsItsShareAndFadesOut) {
    auto t = table(320, 268, 40);  // 20 rows: content ten times the view
    auto bar = std::dynamic_pointer_cast<QKTableControlScrollBar>(t->get_vScrollBar());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->get_x(), 320 - 20 - 5);
    auto thumb = bar->thumb();
    ASSERT_TRUE(thumb);
    // Takes the content's position, so -1340 means an offset of 1340.
    t->scrollFunction(-1340, QKTableControl::SCROLL_ID);
    EXPECT_EQ(thumb->alpha(), 1);
    EXPECT_EQ(thumb->height(), 26) << "a tenth of the view";
    // The share is taken from the rows alone, 20 * 134 = 2680, without the top margin: 268 * 268 /
    // 2680 = 26.8 gives a height of 26, and 1340 / 2412 * 242 = 134.4 gives y = 134.
    EXPECT_EQ(thumb->y(), std::floor(1340.0 / (2680 - 268) * (268 - 26)));
    loop->advance(500);
    EXPECT_EQ(thumb->alpha(), 1) << "full until 500 ms";
    // 850 ms in all, the middle of the fade from 500 to 1200. The tolerance of 0.03 is worth 21 ms
    // of it, which allows for the fade moving in frame steps.
    loop->advance(350);
    EXPECT_NEAR(thumb->alpha(), 0.5, 0.03) << "half way through the fade";
    loop->advance(360);
    EXPECT_LE(thumb->alpha(), 0) << "gone by 1200 ms";
    EXPECT_FALSE(bar->get_transitionActive());

    // Content that fits leaves nothing to scroll, so the thumb must stay hidden even when the
    // scroll function is called.
    auto fits = table(320, 670, 4);  // 2 rows in a view that holds 5
    auto fitsBar = std::dynamic_pointer_cast<QKTableControlScrollBar>(fits->get_vScrollBar());
    fits->scrollFunction(0, QKTableControl::SCROLL_ID);
    EXPECT_EQ(fitsBar->thumb()->alpha(), 0);
}

}  // namespace
}  // namespace ui::test
