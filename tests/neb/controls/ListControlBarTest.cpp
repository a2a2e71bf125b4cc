/*
 * Drives the list's header bar with stage mouse events and checks what a press turns into: a
 * resize, a sort click or a column move. Every test starts from the four columns and three rows
 * built in SetUp, so the x values in the tests are positions in that layout. Stage events use y 30
 * to hit the header, while points handed straight to the bar are in its own coordinates and use y
 * 10. Time passes only through loop_, which drives the repeats of a held press and the tool tip
 * delay.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "ListControlSupport.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBMobileCursorInterface.h"

namespace neb::test {
namespace {

// Header cells: "name" 0-100 (sorts, moves, sizes, the sort column), "size" 100-180
// (sorts, sizes, minimum 30), "kind" 180-240 (moves only), "check" 240-280 (none).
class ListControlBarTest : public ListWorld {
protected:
    void SetUp() override {
        startList("",
                  "<listControlColumn id=\"name\" width=\"100\" canSort=\"true\" canMove=\"true\" canSize=\"true\" "
                  "toolTip=\"Sort by name\"/>"
                  "<listControlColumn id=\"size\" width=\"80\" minWidth=\"30\" canSort=\"true\" canSize=\"true\"/>"
                  "<listControlColumn id=\"kind\" width=\"60\" canMove=\"true\"/>"
                  "<listControlColumn id=\"check\" width=\"40\" type=\"checkBox\"/>");
        // The rows are stored as b, a, c with sizes 2, 3, 1. By name they show as "a b c" and by
        // size as "c b a", so either sort differs from the stored order and from the other.
        auto rows = fill({"b", "a", "c"});
        const char* sizes[] = {"2", "3", "1"};
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i]->get_items()[1]->set_text(sizes[i]);
        refresh();
    }
    NEBListControlColumnPtr column(std::size_t i) { return list->get_columnList()[i]; }
    std::string order() {
        std::string out;
        for (const auto& c : list->get_visibleColumnList()) out += (out.empty() ? "" : " ") + c->get_id();
        return out;
    }
    // With x0 equal to x1 this is a plain click. Passing a y1 outside the header releases the
    // button off the bar.
    void drag(double x0, double x1, double y1 = 30) {
        stage->mouseDown(x0, 30);
        stage->mouseMove(x1, y1);
        stage->mouseUp(x1, y1);
    }
};

// The resize zone reaches 3 pixels to both sides of a sizable column's right edge: for the edge at
// 100, presses at 97 and 103 resize while 96 and 104 do not.
TEST_F(ListControlBarTest, PressesNearARightEdgeResize) {
    const struct {
        double press;
        std::int32_t mode;
    } cases[] = {{97, NEBListControlBar::TRACK_SIZE},
                 {103, NEBListControlBar::TRACK_SIZE},  // reaches into "size": still a resize
                 {96, NEBListControlBar::TRACK_MOVESORT},
                 {104, NEBListControlBar::TRACK_MOVESORT},
                 {238, NEBListControlBar::TRACK_NONE}};  // "kind" cannot size: a move would start
    for (const auto& c : cases) {
        stage->mouseDown(c.press, 30);
        // 238 lies within 3 pixels of the edge at 240, but "kind" has no canSize, so this press is
        // compared with TRACK_MOVE and not with the table's entry.
        EXPECT_EQ(bar->get_trackMode(), c.press == 238 ? NEBListControlBar::TRACK_MOVE : c.mode) << c.press;
        stage->mouseUp(c.press, 30);
        loop_->advance(1000);
    }
    EXPECT_EQ(bar->getCursorForPoint(aeris::Point(98, 10)), "splitSizeHCursor");
    EXPECT_NE(bar->getCursorForPoint(aeris::Point(238, 10)), "splitSizeHCursor");
    column(1)->set_scales(true);
    EXPECT_EQ(bar->getSizeColumnForPoint(aeris::Point(178, 10)), -1) << "a scaling column has no zone";

    drag(98, 58);
    EXPECT_EQ(column(0)->get_width(), 60);
    EXPECT_EQ(column(1)->get_x(), 60) << "the layout follows";
    // The edge now stands at 60, so the press has to move to 58 to find the zone again.
    drag(58, -200);
    EXPECT_EQ(column(0)->get_width(), 0) << "minWidth 0";
    // Puts "size" back at 100-180 and ends its scaling; without both, the press at 178 would find
    // no zone. The drag asks for 80 - 178 = -98 and stops at the minWidth of 30.
    column(0)->set_width(100);
    column(1)->set_width(80);
    column(1)->set_scales(false);
    list->calculateColumns();
    drag(178, 0);
    EXPECT_EQ(column(1)->get_width(), 30);
}

TEST_F(ListControlBarTest, ClicksSortAndReverse) {
    EXPECT_EQ(shown(), "a b c");
    drag(140, 140);
    EXPECT_EQ(list->get_sortColumnIdx(), 1);
    EXPECT_EQ(shown(), "c b a") << "by size";
    drag(140, 140);
    EXPECT_TRUE(column(1)->get_sortDesc());
    // Descending by size gives 3, 2, 1, which reads the same as the name order, so the sortDesc
    // check above is what tells the two apart.
    EXPECT_EQ(shown(), "a b c");

    // Off the header and released there: nothing; back on it: a sort click.
    drag(50, 50, 5);
    EXPECT_EQ(list->get_sortColumnIdx(), 1);
    stage->mouseDown(50, 30);
    stage->mouseMove(50, 45);
    stage->mouseMove(52, 30);
    stage->mouseUp(52, 30);
    EXPECT_EQ(list->get_sortColumnIdx(), 0);
    // The former sort column is not forgotten: it moves to second place in the stack.
    EXPECT_EQ(list->get_sortColumnStack()[1], column(1));

    // 8 pixels is still a click on a movable header; 9 start a move.
    drag(50, 58);
    EXPECT_TRUE(column(0)->get_sortDesc());
    drag(50, 59);
    EXPECT_TRUE(column(0)->get_sortDesc()) << "a move sorts nothing";
    EXPECT_EQ(order(), "name size kind check");

    drag(260, 260);
    EXPECT_EQ(list->get_sortColumnIdx(), 0) << "a header that neither moves nor sorts";
}

TEST_F(ListControlBarTest, AMovableHeaderIsLiftedAndDropsAmongTheColumns) {
    // The info is fetched before the move and kept, so the checks follow the same header while the
    // order changes.
    auto info = bar->get_columnInfoList()[2];
    stage->mouseDown(200, 30);
    EXPECT_EQ(bar->get_trackMode(), NEBListControlBar::TRACK_MOVE) << "moves only: lifted at once";
    EXPECT_EQ(info->displayObject->alpha(), 0.6);
    EXPECT_EQ(info->displayObject->parent()->getChildIndex(info->displayObject),
              info->displayObject->parent()->numChildren() - 1);
    EXPECT_EQ(list->get_displayRowList()[0]->items[2]->displayObject->alpha(), 0.6);
    stage->mouseMove(100, 30);  // newX 80: reaches the left edge of "size"
    EXPECT_EQ(order(), "name kind size check");
    // The header would stand at 180 - 300 = -120; it is held at 0 and still takes the first place.
    stage->mouseMove(-100, 30);
    EXPECT_EQ(order(), "kind name size check");
    EXPECT_EQ(info->displayObject->x(), 0) << "never left of 0";
    stage->mouseUp(-100, 30);
    EXPECT_EQ(info->displayObject->alpha(), 1);
    EXPECT_EQ(list->get_displayRowList()[0]->items[2]->displayObject->alpha(), 1);

    // "kind" again, now first, dragged right past the end: one place per pointer move.
    stage->mouseDown(30, 30);
    stage->mouseMove(400, 30);
    EXPECT_EQ(order(), "name kind size check");
    stage->mouseMove(401, 30);
    stage->mouseMove(402, 30);
    stage->mouseUp(402, 30);
    EXPECT_EQ(order(), "name size check kind");
    // The column list keeps its declared order while the visible one changes, so index 2 is still
    // "kind", now starting at 100 + 80 + 40.
    EXPECT_EQ(column(2)->get_x(), 220);
}

TEST_F(ListControlBarTest, AMoveHeldBeyondTheEdgeScrollsTheListOnEveryRepeat) {
    column(0)->set_width(300);  // 480 wide in all: 180 to scroll
    list->calculateColumns();
    list->updateScroll();
    stage->mouseDown(30, 30);
    stage->mouseMove(310, 30);  // 10 beyond the right edge
    EXPECT_EQ(list->get_scrollOffset().x, 10);
    // Each repeat scrolls by the 10 pixels the pointer is beyond the edge. The next 300 ms bring
    // three repeats, from 20 to 50, and 3000 ms more would pass the limit of 480 - 300 = 180.
    loop_->advance(600);  // the first repeat of the held press
    EXPECT_EQ(list->get_scrollOffset().x, 20);
    loop_->advance(300);
    EXPECT_EQ(list->get_scrollOffset().x, 50);
    loop_->advance(3000);
    EXPECT_EQ(list->get_scrollOffset().x, 180) << "within what updateScroll allows";
    stage->mouseUp(310, 30);
}

// The pointer, as the touch cursor reports it to the workspace's tool tips.
class BarPointer : public NEBMobileCursorInterface {
public:
    aeris::Point at;
    aeris::Point get_touchCursorPos() const override { return at; }
    void updateCursorSprite() override {}
};

TEST_F(ListControlBarTest, TheWorkspaceShowsTheHeaderTips) {
    auto pointer = std::make_shared<BarPointer>();
    NEBMobileCursorInterface::set_instance(pointer);
    struct Forget {
        // The instance is global, so it is reset when the scope ends, however the test leaves it;
        // a later test would otherwise still see this pointer.
        ~Forget() { NEBMobileCursorInterface::set_instance(nullptr); }
    } forget;
    pointer->at = {50, 30};
    loop_->advance(2100);
    EXPECT_EQ(workspace->get_toolTip().get("text").asString(), "Sort by name");
    pointer->at = {150, 30};
    loop_->advance(100);
    EXPECT_EQ(workspace->get_toolTip().get("text").asString(), "Columns");
}

// A column's tip applies only strictly inside its header. On the edge at 100, and at 290 beyond
// the last column's end at 280, the bar's own tip is returned.
TEST_F(ListControlBarTest, ToolTipsComeFromTheColumnOrTheBar) {
    EXPECT_EQ(bar->getToolTipForPoint(aeris::Point(50, 10)), "Sort by name");
    EXPECT_EQ(bar->getToolTipForPoint(aeris::Point(150, 10)), "Columns") << "the column has none";
    EXPECT_EQ(bar->getToolTipForPoint(aeris::Point(100, 10)), "Columns") << "on an edge";
    EXPECT_EQ(bar->getToolTipForPoint(aeris::Point(290, 10)), "Columns");
}

}  // namespace
}  // namespace neb::test
