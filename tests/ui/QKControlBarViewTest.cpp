// The control bar's cells, list operations, selection by taps, swipes and deselect timers,
// and the mends: unknown types and indexes outside the list change nothing, insertion
// answers where the item landed, a resize before the first layout lays the bar out.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "ControlBarTestSupport.h"

namespace ui::test {
namespace {

// Adds nothing to its base but a suite name. The positions below rely on a bar 600 wide: n cells
// of 120 start at (600 - 120 * n) / 2 as long as they fit.
class ControlBarViewTest : public ControlBarWorld {};

TEST_F(ControlBarViewTest, CellsWidenCentreOrScrollByTheNumberOfItems) {
    // visibleCells is the number of whole cells that the bar has room for, not the number of items
    // in it: 600 / 120 = 5 even with three items or none, and 600 / 88 gives 6.
    struct Case {
        const char* what;
        int items;
        std::vector<int> hidden;
        double cell, scrollPos;
        int visibleCells;
        bool scrolls;
    } cases[] = {
        {"three widen to 120 and centre", 3, {}, 120, 120, 5, false},
        {"ten keep 88 and scroll", 10, {}, 88, 0, 6, true},
        {"a hidden item counts for the width, not the row", 4, {1}, 120, 120, 5, false},
        {"an empty bar", 0, {}, 120, 300, 5, false},
    };
    // All cases share one bar, so each also checks that the layout forgets the previous case's
    // items. With no items the row has no width and starts at the middle, 300.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bar->removeAllItems();
        for (int i = 0; i < c.items; ++i) addCheck();
        // With item 1 of four hidden, the three left take 360 and start at 120; a row that still
        // made room for the hidden one would start at 60.
        for (int h : c.hidden) bar->setControlVisible(h, false);
        bar->calcLayout();
        EXPECT_EQ(bar->get_itemWidth(), c.cell);
        EXPECT_EQ(bar->get_scrollPos(), c.scrollPos);
        EXPECT_EQ(bar->get_visibleItems(), c.visibleCells);
        EXPECT_EQ(bar->get_needsScroll(), c.scrolls);
        // A hidden item keeps its clip in the row, merely invisible, so the children match the
        // whole list.
        EXPECT_EQ(bar->get_itemsClip()->numChildren(), c.items);
        EXPECT_EQ(bar->get_scrollClip()->getChildByName("rightfade")->visible(), c.scrolls);
        EXPECT_FALSE(bar->get_scrollClip()->getChildByName("leftfade")->visible());
        // x is the expected offset within the row and moves on only past shown items. A hidden
        // clip therefore shares its place with the next shown one: items 1 and 2 both sit at 120.
        double x = 0;
        for (int i = 0; i < c.items; ++i) {
            const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), i) != c.hidden.end();
            EXPECT_EQ(item(i)->clip->visible(), !hidden) << i;
            EXPECT_EQ(item(i)->clip->x(), x) << i;
            // The item's position is given in the bar, so it includes the scroll position, while
            // the clip's x is relative to the row.
            EXPECT_EQ(bar->getItemPosition(item(i)).x, c.scrollPos + x) << i;
            if (!hidden) x += c.cell;
        }
    }
}

TEST_F(ControlBarViewTest, PointsFindTheVisibleCellUnderThem) {
    for (int i = 0; i < 4; ++i) addCheck();
    bar->setControlVisible(1, false);
    bar->calcLayout();  // 4 x 120 would fill 480; three shown from 120
    struct Case {
        double x;
        int index;
    } cases[] = {{119, -1}, {120, 0}, {239, 0}, {240, 2}, {360, 3}, {479, 3}, {480, -1}};
    // A cell includes its left edge but not its right one: 239 is still item 0, and 240 is already
    // item 2 because the hidden item 1 takes no room.
    for (const auto& c : cases) EXPECT_EQ(bar->getIdxForPoint(aeris::Point(c.x, 10)), c.index) << c.x;
    EXPECT_EQ(bar->getItemPosition(nullptr).x, 480);  // not in the list: after the last visible one
    // Several items can share a selector; the first one answers.
    EXPECT_EQ(bar->getItemFromSelector("check"), 0);
    EXPECT_EQ(bar->getItemFromSelector("nothing"), -1);
}

TEST_F(ControlBarViewTest, TitlesAndDimmingFollowTheSelectionAndEnabledState) {
    const int a = addSlider();
    const int b = addCheck();
    bar->calcLayout();
    auto title = [&](int i) { return item(i)->clip->getChildByName("title"); };
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::TextField>(title(a))->text(), "Title");
    // 90 - 27 puts the title at 63.
    EXPECT_EQ(title(a)->y(), std::floor(BAR_H - 27));
    EXPECT_EQ(title(a)->alpha(), 0.45);
    // Two cells start at (600 - 240) / 2 = 180, so this tap lands on the very left edge of the
    // first, which belongs to it.
    tapBar(120 + 60);
    EXPECT_EQ(bar->get_selectedItemIdx(), a);
    EXPECT_TRUE(item(a)->clip->getChildByName("select")->visible());
    EXPECT_EQ(title(a)->alpha(), 1);
    EXPECT_FALSE(item(b)->clip->getChildByName("select")->visible());
    bar->setControlEnabled(a, false);  // the selected item: deselected first
    EXPECT_EQ(bar->get_selectedItemIdx(), -1);
    // Disabling dims the whole cell, whereas an unselected item has just its title dimmed.
    EXPECT_EQ(item(a)->clip->alpha(), 0.45);
    EXPECT_FALSE(topPanel());
    bar->setControlTitle(b, "Plain");
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::TextField>(title(b))->text(), "Plain");
}

TEST_F(ControlBarViewTest, TapsSelectDeselectAndClick) {
    const int slider = addSlider();
    const int angle = add(QKControlBarView::TYPE_ANGLE, aeris::Value::array({0, -180, 180}));
    const int check = addCheck(false);
    const int off = addSlider("other");
    bar->setControlEnabled(off, false);
    bar->calcLayout();  // 4 x 120 from x 60
    // The middle of cell i; for the first, 60 + 60 = 120.
    auto at = [](int i) { return 60 + 120 * i + 60.0; };
    struct Step {
        // `messages` is a running total, since the record is not cleared between steps; it stays
        // at 1 after the check box's click.
        const char* what;
        double x;
        int selected;
        const char* panel;  // the reference id of the HUD on top, "" for none
        std::size_t messages;
        // Where the press lifts, when it slides off its cell first.
        std::optional<aeris::Point> lift = std::nullopt;
    } steps[] = {
        {"a slider opens its HUD", at(slider), slider, "sliderControl", 0},
        {"another item swaps the selection", at(angle), angle, "angleControl", 0},
        {"a check box clicks and keeps it", at(check), angle, "angleControl", 1},
        {"the selected item again deselects", at(angle), -1, "", 1},
        {"select again", at(slider), slider, "sliderControl", 1},
        {"a disabled item deselects", at(off), -1, "", 1},
        {"select again", at(slider), slider, "sliderControl", 1},
        {"empty space deselects", 10, -1, "", 1},
        {"a press slid onto the next item chooses nothing", at(slider), -1, "", 1, aeris::Point(at(angle), 30)},
        {"a check box's press lifted below the bar clicks nothing", at(check), -1, "", 1, aeris::Point(at(check), 400)},
        {"select again", at(slider), slider, "sliderControl", 1},
        {"a press lifted above the bar keeps the selection", at(slider), slider, "sliderControl", 1,
         aeris::Point(at(slider), -40)},
    };
    // The steps run on one bar and each starts from the selection left by the one before, which is
    // why some of them do nothing but select again.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Calls the tracking methods directly because the press and the lift are at different
        // points. In the last step the pressed slider is already selected: lifted in place it
        // would be deselected, but lifted above the bar it stays.
        if (s.lift) {
            const aeris::Point p(s.x, 30);
            bar->startMouseTracking(p, nullptr);
            bar->currentMouseTracking(p, *s.lift, p, true, nullptr);
            bar->endMouseTracking(p, *s.lift, *s.lift, nullptr);
        } else {
            tapBar(s.x);
        }
        // Opening and closing panels has to finish before the top one can be checked.
        settle();
        EXPECT_EQ(bar->get_selectedItemIdx(), s.selected);
        auto panel = topPanel();
        EXPECT_EQ(panel ? panel->get_refID() : std::string(), s.panel);
        EXPECT_EQ(tool->messages.size(), s.messages);
    }
    // The box was added unchecked, so its single click reports true.
    EXPECT_EQ(tool->data(0).get("selected"), aeris::Value(true));
}

TEST_F(ControlBarViewTest, TenItemsSwipeAndSnapByItemWhileShortMovesStayTaps) {
    for (int i = 0; i < 10; ++i) addSlider("s" + std::to_string(i));
    bar->calcLayout();
    // A move of 10 pixels is a tap on the cell under the start.
    bar->startMouseTracking(aeris::Point(130, 30), nullptr);
    bar->currentMouseTracking(aeris::Point(130, 30), aeris::Point(120, 30), aeris::Point(130, 30), true, nullptr);
    // Both points lie in cell 1, which spans 88 to 176, and a distance of exactly 10 does not yet
    // count as a swipe.
    bar->endMouseTracking(aeris::Point(130, 30), aeris::Point(120, 30), aeris::Point(120, 30), nullptr);
    EXPECT_FALSE(bar->get_swiped());
    EXPECT_EQ(bar->get_selectedItemIdx(), 1);
    // More than 10 swipes: the selection goes, the row follows the finger and settles on
    // a cell boundary.
    aeris::Point p(500, 30);
    bar->startMouseTracking(p, nullptr);
    // Ten moves of 25 take the finger from 500 to 250. `p` trails one move behind, because the
    // third argument is the previous point.
    for (int i = 1; i <= 10; ++i) {
        const aeris::Point q(500 - 25 * i, 30);
        bar->currentMouseTracking(aeris::Point(500, 30), q, p, true, nullptr);
        p = q;
        loop->advance(10);
    }
    bar->endMouseTracking(aeris::Point(500, 30), p, p, nullptr);
    EXPECT_TRUE(bar->get_swiped());
    EXPECT_EQ(bar->get_selectedItemIdx(), -1);
    // Gives the row time to come to rest; right after the release it may still be moving.
    wait(3000);
    EXPECT_LT(bar->get_scrollPos(), 0);
    // The row is 880 wide in a bar of 600, so it can move left by 280 at most. The last cell
    // boundary within that range is 3 * 88 = 264.
    EXPECT_GE(bar->get_scrollPos(), 600 - 880);
    const double pos = bar->get_scrollPos();
    EXPECT_NEAR(pos, 88 * std::round(pos / 88), 0.01);
    EXPECT_EQ(bar->get_itemsClip()->x(), bar->get_scrollPos());
    EXPECT_TRUE(bar->get_scrollClip()->getChildByName("leftfade")->visible());
    // Hit tests follow the scrolled row.
    EXPECT_EQ(bar->getIdxForPoint(aeris::Point(1, 30)), static_cast<int>(std::floor((1 - pos) / 88)));
}

TEST_F(ControlBarViewTest, DeselectTimeoutsCountFromSelectionOrTheLastHUDTouch) {
    // The last argument is the deselect timeout in milliseconds, and 0 means that no timer is
    // started at all.
    const int never = addSlider("never", nullptr, 0);
    const int soon = addSlider("soon", nullptr, 3000);
    bar->calcLayout();
    tapBar(bar->getItemPosition(item(never)).x + 10);
    EXPECT_FALSE(bar->get_deselectTimerRunning());
    wait(10000);
    EXPECT_EQ(bar->get_selectedItemIdx(), never);

    tapBar(bar->getItemPosition(item(soon)).x + 10);
    settle();
    EXPECT_EQ(bar->get_selectedItemIdx(), soon);
    // Two of the three seconds pass before the touch, so the selection is still there and the
    // timer is running.
    wait(2000);
    // A touch on the HUD stops the timer; its end starts the whole timeout again.
    auto view = hud();
    ASSERT_TRUE(view);
    const aeris::Point p(400, 50);
    view->startMouseTracking(p, nullptr);
    EXPECT_FALSE(bar->get_deselectTimerRunning());
    wait(500);
    view->endMouseTracking(p, p, p, nullptr);
    // A timer that merely resumed would have had at most a second left and would have fired by
    // now. The further 200 ms below bring the time since the touch to 3100, past the full timeout.
    wait(2900);
    EXPECT_EQ(bar->get_selectedItemIdx(), soon);
    wait(200);
    EXPECT_EQ(bar->get_selectedItemIdx(), -1);
    settle();
    EXPECT_FALSE(topPanel());
}

TEST_F(ControlBarViewTest, SelectFirstItemTakesTheFirstUsableSliderOrAngle) {
    // Each item before the angle is ruled out for a reason of its own: the check box and the
    // colour by type, one slider because it is hidden, the other because it is disabled.
    addCheck();
    add(QKControlBarView::TYPE_COLOR, aeris::Value::array({0xFF0000}));
    const int hidden = addSlider("hidden");
    const int disabled = addSlider("disabled");
    const int angle = add(QKControlBarView::TYPE_ANGLE, aeris::Value::array({0, 0, 90}));
    bar->setControlVisible(hidden, false);
    bar->setControlEnabled(disabled, false);
    bar->calcLayout();
    // This only asks for the selection; the bar makes it when the transition-ended message
    // arrives, and the flag is cleared once that is done.
    bar->set_firstItemAtStart(true);
    auto ended = std::make_shared<neb::NEBControlMessage>(QKBaseContainerView::SELECTOR_TRANSITION_ENDED, nullptr, false);
    EXPECT_TRUE(bar->controlMessage(ended));
    EXPECT_EQ(bar->get_selectedItemIdx(), angle);
    EXPECT_FALSE(bar->get_firstItemAtStart());
    settle();
    EXPECT_EQ(topPanel()->get_refID(), "angleControl");
}

TEST_F(ControlBarViewTest, UnknownTypesAndIndexesOutsideTheListChangeNothing) {
    addCheck();
    addSlider();
    bar->calcLayout();
    EXPECT_THROW(add("QKControlBarNoSuchType"), aeris::TypeError);
    EXPECT_THROW(bar->insertControlAt(0, nullptr, "QKControlBarNoSuchType", "x", "T"), aeris::TypeError);
    // The list holds two items, so 2 is the first index past its end.
    EXPECT_THROW(bar->setControlEnabled(2, false), aeris::RangeError);
    EXPECT_THROW(bar->setControlValues(-1, aeris::Value::array({true})), aeris::RangeError);
    EXPECT_THROW(bar->selectItem(5, true), aeris::RangeError);
    // A negative position is refused, whereas one beyond the end is accepted and means the end, as
    // the next test shows.
    EXPECT_THROW(bar->insertControlAt(-1, nullptr, QKControlBarView::TYPE_CHECKBOX, "x", "T",
                                      nullptr, aeris::Value::array({true})),
                 aeris::RangeError);
    // The calls that threw must not have left a half-added item behind.
    EXPECT_EQ(bar->get_contolItemList().size(), 2u);
    EXPECT_EQ(bar->get_selectedItemIdx(), -1);
}

TEST_F(ControlBarViewTest, InsertionAnswersWhereTheItemLanded) {
    addCheck();
    addCheck();
    // With two items in the list, 99 is cut down to 2, and the answer is that index and not the
    // one asked for.
    const int landed = bar->insertControlAt(99, nullptr, QKControlBarView::TYPE_SLIDER, "tail", "T", nullptr,
                                            aeris::Value::array({1, 0, 2}));
    EXPECT_EQ(landed, 2);
    EXPECT_EQ(item(2)->selector, "tail");
    EXPECT_EQ(bar->insertControlAt(1, nullptr, QKControlBarView::TYPE_SLIDER, "middle", "T", nullptr,
                                   aeris::Value::array({1, 0, 2})),
              1);
    // Inserting at 1 pushed this item from 2 to 3, so an index kept from before an insertion may
    // be out of date.
    EXPECT_EQ(bar->getItemFromSelector("tail"), 3);
}

TEST_F(ControlBarViewTest, AResizeBeforeTheFirstLayoutLaysTheBarOutFully) {
    addSlider();
    addCheck();
    addSlider("late");
    bar->sizeTo(480, BAR_H);  // no calcLayout yet
    for (int i = 0; i < 3; ++i) {
        // Cells and icons are made by the layout, not when an item is added, so having them here
        // proves that the resize ran one.
        ASSERT_TRUE(item(i)->clip) << i;
        EXPECT_TRUE(item(i)->iconSprite) << i;
    }
    EXPECT_EQ(bar->get_itemWidth(), 120);
    // (480 - 360) / 2 for three cells.
    EXPECT_EQ(bar->get_scrollPos(), 60);
    // An item added after the layout has no cell: the next resize makes one.
    addCheck();
    bar->sizeTo(600, BAR_H);
    EXPECT_TRUE(item(3)->clip);
    // Four cells now take 480 of the 600. Had the new item been left out, the row would start at
    // 120.
    EXPECT_EQ(bar->get_scrollPos(), 60);
}

TEST_F(ControlBarViewTest, RemovingItemsKeepsTheOldCellsUntilTheNextLayout) {
    addCheck();
    addSlider();
    bar->calcLayout();
    // This empties the list but leaves the clips in place; code that reads the row before the next
    // layout still finds the old cells.
    bar->removeAllItems();
    EXPECT_EQ(bar->get_itemsClip()->numChildren(), 2);
    bar->calcLayout();
    EXPECT_EQ(bar->get_itemsClip()->numChildren(), 0);
}

}  // namespace
}  // namespace ui::test
