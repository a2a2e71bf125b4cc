// The item grid: geometry for both layouts, and the gestures through the tracking calls on
// the virtual clock (tap, long-press lift, reorder, drop at the end, drag out to delete,
// no scrolling while lifted) with a target that records the messages.

#include <vector>

#include "aeris/display/Sprite.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKItemView.h"
#include "utils/QKScrollObject.h"

namespace ui::test {
namespace {

using aeris::Point;

// One recorded message, copied into plain values. index and newIndex are -1 when the message
// carried no item or no new index, so a missing value can't be taken for cell 0.
struct GridSent {
    std::string selector;
    int index;
    int newIndex;
};

class GridTarget : public neb::NEBObject {
public:
    // Answers false and records nothing for a message of another kind. The item's index is copied
    // when the message arrives, so a later rebuild that renumbers the items can't change what was
    // recorded.
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        auto control = std::dynamic_pointer_cast<neb::NEBControlMessage>(message);
        if (!control) return false;
        auto item = control->get_data().get("item").asObject<QKItemViewItem>();
        const auto newIndex = control->get_data().get("newIndex");
        sent.push_back(
            {control->get_selector(), item ? item->index : -1, newIndex.isUndefined() ? -1 : newIndex.asInt()});
        return true;
    }
    std::vector<GridSent> sent;
};

// Leaves setup() to the caller, so each case picks its own item count once size, type and item
// size are in place.
std::shared_ptr<QKItemView> makeItemGrid(double width, double height, int type, double size) {
    auto grid = std::make_shared<QKItemView>();
    grid->sizeTo(width, height);
    grid->set_type(type);
    grid->set_itemSize(size);
    return grid;
}

// The grid's geometry needs no running application.
TEST(ItemViewGeometry, ColumnsRowsAndPlaces) {
    // index picks one item of the built list and place is where it must lie. At width 320 six
    // columns of 50 fit, so 14 items need three rows and item 13 falls in row 2, column 1: (50,
    // 100). TYPE_1D reports no columns or rows and lays the items along x, which puts item 13 at
    // 13 * 50 = 650.
    struct Case {
        double width;
        int type;
        int count;
        int columns;
        int rows;
        int index;
        Point place;
    };
    // clang-format off
    const Case cases[] = {
        {320, QKItemView::TYPE_2D, 14, 6, 3, 6, {0, 50}},     // items 6 to 11 in the second row
        {320, QKItemView::TYPE_2D, 14, 6, 3, 13, {50, 100}},
        {330, QKItemView::TYPE_2D, 7, 6, 2, 5, {250, 0}},
        {30, QKItemView::TYPE_2D, 3, 1, 3, 2, {0, 100}},       // narrower than an item: one column
        {0, QKItemView::TYPE_2D, 2, 1, 2, 1, {0, 50}},
        {320, QKItemView::TYPE_1D, 14, 0, 0, 13, {650, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " count " + std::to_string(c.count));
        auto grid = makeItemGrid(c.width, 100, c.type, 50);
        ASSERT_TRUE(grid);
        grid->setup(c.count);
        EXPECT_EQ(grid->get_columnCount(), c.columns);
        EXPECT_EQ(grid->get_rowCount(), c.rows);
        // Has to stop the test on a wrong size, because the next line indexes the list without a
        // check.
        ASSERT_EQ(grid->get_itemList().size(), static_cast<std::size_t>(c.count));
        const auto& item = grid->get_itemList()[static_cast<std::size_t>(c.index)];
        EXPECT_EQ(item->pos.x, c.place.x);
        EXPECT_EQ(item->pos.y, c.place.y);
        // The place is kept twice, in the item's pos and in its sprite, and the two must agree.
        EXPECT_EQ(item->sprite->x(), c.place.x);
        EXPECT_EQ(item->sprite->y(), c.place.y);
    }
}

TEST(ItemViewGeometry, IndexUnderAPoint) {
    // An index of -1 means no item. At (10, 60) the row is 1 and the column 0, so 1 * 6 + 0 = 6.
    // At x 305 the column would be 6, and row 0 would then also give 6, so the column has to be
    // checked before the sum. In TYPE_1D only x counts here: 460 / 50 gives 9, although y 500 is
    // far below the grid.
    struct Case {
        double width;
        int type;
        Point p;
        int index;
    };
    // clang-format off
    const Case cases[] = {
        {320, QKItemView::TYPE_2D, {0, 0}, 0},
        {320, QKItemView::TYPE_2D, {299, 49}, 5},
        {320, QKItemView::TYPE_2D, {10, 60}, 6},
        {320, QKItemView::TYPE_2D, {305, 10}, -1},   // the strip right of the last column
        {320, QKItemView::TYPE_2D, {305, 60}, -1},   // not the next row's first item
        {320, QKItemView::TYPE_2D, {320, 10}, -1},
        {320, QKItemView::TYPE_2D, {-1, 10}, -1},
        {30, QKItemView::TYPE_2D, {20, 60}, 1},      // one column
        {30, QKItemView::TYPE_2D, {40, 60}, -1},
        {320, QKItemView::TYPE_1D, {-1, 0}, -1},
        {320, QKItemView::TYPE_1D, {460, 500}, 9},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + " at " + std::to_string(c.p.x) + "," + std::to_string(c.p.y));
        auto grid = makeItemGrid(c.width, 100, c.type, 50);
        ASSERT_TRUE(grid);
        grid->setup(12);
        EXPECT_EQ(grid->itemIdxForPos(c.p), c.index);
    }
}

TEST(ItemViewGeometry, ShortContentStartsAtTheStartAndScrollToItemJumps) {
    auto grid = makeItemGrid(320, 100, QKItemView::TYPE_2D, 50);
    ASSERT_TRUE(grid);
    grid->setup(30);  // 5 rows of 50 in 100
    // Item 20 is in row 20 / 6 = 3, which starts at 150. The content is 250 high in a view of 100,
    // so 150 is also the furthest it can scroll.
    auto item = grid->get_itemList()[20];
    // scrollToItem() finds the item by its refObject, so the item needs one before the call.
    item->refObject = std::make_shared<aeris::Object>();
    grid->scrollToItem(item->refObject);
    EXPECT_EQ(grid->get_scrollOffset().y, -150);  // row 3, clamped to the last 100 px
    EXPECT_EQ(grid->get_itemSprite()->y(), -150);
    // An object that no item refers to must leave the offset as it is.
    grid->scrollToItem(std::make_shared<aeris::Object>());
    EXPECT_EQ(grid->get_scrollOffset().y, -150);
    // Four items make one row of 50, less than the view's height, so the old offset of -150 no
    // longer fits and both the offset and the sprite must return to 0.
    grid->updateItems(4);
    EXPECT_EQ(grid->get_scrollOffset().y, 0);
    EXPECT_EQ(grid->get_itemSprite()->y(), 0);
}

// A 6-column editable grid of 14 items (three rows in 200 px) in a panel container.
class ItemViewTest : public PanelWorld {
protected:
    void SetUp() override {
        grid_ = std::dynamic_pointer_cast<QKItemView>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qkitemview id='testGrid' x='0' y='0' width='320' height='200'/>")));
        ASSERT_TRUE(grid_) << "the class is registered";
        // No item size is set, so the points used below rely on the default giving cells of 50:
        // (75, 25) is item 1 and (125, 75) is item 8.
        grid_->set_type(QKItemView::TYPE_2D);
        ASSERT_TRUE(grid_);
        container->addSubview(grid_);
        grid_->set_editable(true);
        grid_->set_target(target_);
        grid_->setup(14);
        // Dropped after setup(), so that the tests count only what comes later.
        target_->sent.clear();
        loop->advance(400);
    }
    // Scrolling is shared state behind static functions, so a scroll still running here could
    // reach into the next test.
    void TearDown() override { utils::QKScrollObject::cancelScrollAll(); }

    // The press point is kept because each later call of the gesture passes it again.
    void press(Point p) {
        start_ = p;
        grid_->startMouseTracking(p, nullptr);
    }
    // The clock runs before the call, so afterMs is the time that has passed when the grid hears
    // of the move. With the default of 20 ms a few moves stay far below the one second of a long
    // press.
    void move(Point p, double afterMs = 20) {
        loop->advance(afterMs);
        grid_->currentMouseTracking(start_, p, p, true, nullptr);
    }
    void release(Point p) {
        loop->advance(20);
        grid_->endMouseTracking(start_, p, p, nullptr);
    }
    std::vector<std::string> selectors() const {
        std::vector<std::string> out;
        for (const auto& s : target_->sent) out.push_back(s.selector);
        return out;
    }

    std::shared_ptr<QKItemView> grid_;
    std::shared_ptr<GridTarget> target_ = std::make_shared<GridTarget>();
    Point start_;
};

TEST_F(ItemViewTest, ALongPressLiftsAfterASecondNotAtIt) {
    press({75, 25});  // item 1
    move({75, 25}, 1000);
    EXPECT_FALSE(grid_->isDragMode()) << "at 1000 ms nothing is lifted yet";
    // One more millisecond makes 1001 since the press, and the item lifts although the finger has
    // not moved.
    move({75, 25}, 1);
    ASSERT_TRUE(grid_->isDragMode());
    EXPECT_EQ(grid_->get_dragItem()->index, 1);
    EXPECT_EQ(grid_->get_itemList()[1], grid_->get_dragItem()) << "it stays over its own cell";
    EXPECT_EQ(grid_->get_dragItem()->sprite->scaleX(), QKItemView::LIFT_SCALE);
    // The lifted sprite leaves itemSprite, the parent whose y follows the scroll offset.
    EXPECT_NE(grid_->get_dragItem()->sprite->parent(), grid_->get_itemSprite());
    move({75, 250});
    EXPECT_EQ(grid_->get_itemList().size(), 13u) << "outside the grid it leaves the list";
    move({75, 25});
    EXPECT_EQ(grid_->get_itemList()[1], grid_->get_dragItem()) << "back over its own cell";
    // A drop on the item's own cell is still reported as a sort, with newIndex equal to the old
    // index. One sort and 14 updates make the 15 messages.
    release({75, 25});
    ASSERT_EQ(target_->sent.size(), 15u) << "a sort, then a rebuild drawing every item";
    EXPECT_EQ(target_->sent[0].selector, QKItemViewInterface::SELECTOR_SORT);
    EXPECT_EQ(target_->sent[0].newIndex, 1);
    EXPECT_EQ(target_->sent[1].selector, QKItemViewInterface::SELECTOR_UPDATE);
}

TEST_F(ItemViewTest, TenPixelRules) {
    // Exactly 10 px on each axis neither lifts nor scrolls; the release is no tap.
    press({75, 25});
    move({85, 35});
    EXPECT_FALSE(grid_->isDragMode());
    EXPECT_FALSE(grid_->isScrollMode());
    release({75, 15});
    EXPECT_TRUE(target_->sent.empty());
    // Under 10 px is a tap on the item under the release.
    press({75, 25});
    move({80, 30});
    release({80, 30});
    ASSERT_EQ(selectors(), std::vector<std::string>{QKItemViewInterface::SELECTOR_CLICK});
    EXPECT_EQ(target_->sent[0].index, 1);
    target_->sent.clear();
    // 11 px across the scroll direction lifts, 11 px along it scrolls.
    press({75, 25});
    // TYPE_2D scrolls along y, so 11 px in x are enough to lift at once, only 20 ms after the
    // press.
    move({86, 25});
    EXPECT_TRUE(grid_->isDragMode());
    release({86, 25});
    // Ending a lift sends messages, which must not count for the next gesture.
    target_->sent.clear();
    press({75, 25});
    move({75, 36});
    EXPECT_TRUE(grid_->isScrollMode());
    EXPECT_FALSE(grid_->isDragMode());
    EXPECT_TRUE(utils::QKScrollObject::isScrolling(QKItemView::SCROLL_ID)) << "the shared scroll id";
    // The release is still over item 1, yet a gesture that has scrolled ends without a click.
    release({75, 36});
    EXPECT_TRUE(target_->sent.empty());
}

TEST_F(ItemViewTest, AGridThatIsNotEditableLiftsNothingAndTaps) {
    grid_->set_editable(false);
    press({25, 75});  // item 6
    // 1500 ms is well past the limit for a lift, so it is the editable flag that holds it back.
    // The press then counts as a tap in spite of its length.
    move({25, 75}, 1500);
    EXPECT_FALSE(grid_->isDragMode());
    release({25, 75});
    ASSERT_EQ(target_->sent.size(), 1u);
    EXPECT_EQ(target_->sent[0].selector, QKItemViewInterface::SELECTOR_CLICK);
    EXPECT_EQ(target_->sent[0].index, 6);
}

TEST_F(ItemViewTest, DropsSortToACellToTheEndOrDeleteOutside) {
    struct Case {
        const char* name;
        std::vector<Point> path;  // after the lift of item 0 at (25, 25)
        std::string selector;
        int newIndex;
    };
    // Cells count on past the items: the last of the 14 is in cell 13, so (125, 125) is cell 14,
    // the first empty one, and (275, 125) is cell 17. Cell 17 changes nothing, so the drop follows
    // the last point that did: cell 8 in one case, outside the grid in another. A delete carries
    // no newIndex, hence -1.
    const Case cases[] = {
        {"onto item 8", {{125, 75}}, QKItemViewInterface::SELECTOR_SORT, 8},
        {"first empty cell", {{125, 75}, {125, 125}}, QKItemViewInterface::SELECTOR_SORT, 14},
        {"a later empty cell keeps the last place", {{125, 75}, {275, 125}}, QKItemViewInterface::SELECTOR_SORT, 8},
        {"out of the grid", {{125, 75}, {125, 240}}, QKItemViewInterface::SELECTOR_DELETE, -1},
        {"out, then a later empty cell", {{125, 240}, {275, 125}}, QKItemViewInterface::SELECTOR_DELETE, -1},
        {"right of the columns", {{310, 25}}, QKItemViewInterface::SELECTOR_SORT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one grid, so the order left by the last drop is rebuilt first and the
        // messages of that rebuild are thrown away.
        grid_->updateItems(14);
        target_->sent.clear();
        press({25, 25});
        move({25, 25}, 1001);
        ASSERT_TRUE(grid_->isDragMode());
        for (const auto& p : c.path) move(p);
        // Holding still at the last point gives a scroll time to show itself, also at y 240 below
        // the grid.
        loop->advance(300);
        EXPECT_FALSE(grid_->isScrollMode()) << "no scroll while lifted";
        EXPECT_EQ(grid_->get_scrollOffset().y, 0);
        release(c.path.back());
        ASSERT_FALSE(target_->sent.empty());
        EXPECT_EQ(target_->sent[0].selector, c.selector);
        // The lifted item keeps index 0 while the list is reordered around it; newIndex alone
        // tells where it goes.
        EXPECT_EQ(target_->sent[0].index, 0);
        EXPECT_EQ(target_->sent[0].newIndex, c.newIndex);
    }
}

TEST_F(ItemViewTest, OthersShuffleInTwoHundredMilliseconds) {
    press({25, 25});
    move({25, 25}, 1001);
    ASSERT_TRUE(grid_->isDragMode());
    move({125, 75});  // over cell 8
    // With item 0 held over cell 8, item 1 moves to the front of the list but keeps its index, and
    // its sprite has to travel from x 50 to x 0.
    const auto moved = grid_->get_itemList()[0];
    ASSERT_EQ(moved->index, 1);  // heading for cell 0
    EXPECT_TRUE(grid_->animating());
    // After 50 of the 200 ms the sprite must be under way. The open bounds leave the shape of the
    // easing free.
    loop->advance(50);
    EXPECT_GT(moved->sprite->x(), 0);
    EXPECT_LT(moved->sprite->x(), 50);
    // 250 ms in all, past the end of the animation, so the place must now be exact.
    loop->advance(200);
    EXPECT_EQ(moved->sprite->x(), 0);
    EXPECT_FALSE(grid_->animating());
    release({25, 25});
}

}  // namespace
}  // namespace ui::test
