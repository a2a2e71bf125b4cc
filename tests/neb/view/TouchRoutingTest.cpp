/*
 * Sends touch messages through a running workspace and checks which view takes each touch and what
 * it is told. A begin finds its owner by position; later messages find it by touch id, wherever
 * the finger is. The recording views write their calls to the input log and keep the touch
 * records, so a record can still be read after its touch has ended. The lists of live touches
 * belong to the NEBView class, not to a view, so the looping tests end their touches before the
 * next case begins.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InputTestSupport.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using TouchRoutingTest = InputWorld;

constexpr const char* kBegin = aeris::TouchEvent::TOUCH_BEGIN;
constexpr const char* kMove = aeris::TouchEvent::TOUCH_MOVE;
constexpr const char* kEnd = aeris::TouchEvent::TOUCH_END;

// A canvas and a button side by side in a document window at the origin.
constexpr const char* kWindows = R"(
  <window id="doc" type="document" x="0" y="0" width="600" height="400">
    <recordingView id="canvas" x="0" y="20" width="300" height="300"/>
    <recordingView id="button" x="400" y="20" width="100" height="50"/>
    <recordingView id="catcher" x="400" y="100" width="100" height="100" captures="true">
      <recordingView id="caught" x="10" y="10" width="50" height="50"/>
    </recordingView>
    <recordingView id="deaf" x="400" y="250" width="100" height="100" captures="true" acceptsMouse="false">
      <recordingView id="under" x="10" y="10" width="50" height="50"/>
    </recordingView>
    <recordingView id="parent" x="520" y="250" width="70" height="100">
      <recordingView id="locked" x="10" y="10" width="50" height="50"/>
    </recordingView>
  </window>
  <dialog id="dlg" x="700" y="0" width="200" height="200" initVisible="false">
    <recordingView id="inDialog" x="0" y="20" width="200" height="180"/>
  </dialog>)";

TEST_F(TouchRoutingTest, TheViewThatTookABeginOwnsTheTouchUntilItEnds) {
    start(kWindows);
    EXPECT_TRUE(touch(kBegin, 7, 10, 40));
    EXPECT_TRUE(touch(kMove, 7, 450, 40));  // over the button: still the canvas's
    // An end answers false even though the canvas receives it, as the log below shows.
    EXPECT_FALSE(touch(kEnd, 7, 460, 45));
    touch(kMove, 7, 20, 40);  // after the end nobody owns the id
    touch(kEnd, 7, 20, 40);
    EXPECT_THAT(inputLog(), ElementsAre("canvas touch start 7", "canvas touch move 7", "canvas touch end 7"));

    auto canvas = view("canvas");
    ASSERT_EQ(canvas->touchesSeen.size(), 1u);
    // The record is entered once, at the begin, and updated in place, so this entry now holds the
    // state at the end of the touch.
    const Value record = canvas->touchesSeen.front();
    // Points are in the owner's coordinates, also when they lie outside it. The canvas starts at y
    // 20, so (10,40) becomes (10,20) and (460,45) becomes (460,25).
    EXPECT_EQ(NEBTouchRecord::point(record, "startPoint"), aeris::Point(10, 20));
    EXPECT_EQ(NEBTouchRecord::point(record, "previousPoint"), aeris::Point(450, 20));
    EXPECT_EQ(NEBTouchRecord::point(record, "currentPoint"), aeris::Point(460, 25));
    EXPECT_EQ(record.get("type").asInt(), NEBView::TOUCH_END);
    // With no touches left the view still gives an empty array, not null.
    EXPECT_TRUE(canvas->get_touches().isArray());
    EXPECT_TRUE(canvas->get_touches().empty());
    EXPECT_TRUE(NEBView::get_touchTrackList().empty());
    EXPECT_TRUE(NEBView::get_allTouchList().empty());
}

TEST_F(TouchRoutingTest, ABeginRecordKeepsItsPointsApart) {
    start(kWindows);
    touch(kBegin, 1, 10, 40);
    const Value record = view("canvas")->touchesSeen.front();
    EXPECT_EQ(NEBTouchRecord::point(record, "previousPoint"), NEBTouchRecord::point(record, "startPoint"));
    // Comparing the values tests identity, not coordinates. Were the points one shared object,
    // updating the current point would also move the start point.
    EXPECT_FALSE(record.get("previousPoint") == record.get("startPoint")) << "each point is an object of its own";
    EXPECT_FALSE(record.get("currentPoint") == record.get("startPoint"));
    EXPECT_EQ(record.get("intent").asString(), "unknown");
    EXPECT_FALSE(record.get("buttonDown").asBool());
    touch(kMove, 1, 15, 45);
    // After a single move the previous point is where the touch began, which is why it still
    // equals the start point.
    EXPECT_EQ(NEBTouchRecord::point(record, "previousPoint"), aeris::Point(10, 20));
    EXPECT_EQ(NEBTouchRecord::point(record, "startPoint"), aeris::Point(10, 20));
}

TEST_F(TouchRoutingTest, FurtherFingersGoOnlyToTheViewThatHoldsTouches) {
    start(kWindows);
    touch(kBegin, 1, 10, 40);
    EXPECT_TRUE(touch(kBegin, 2, 50, 40)) << "a second finger on the canvas";
    // The refusal comes before the button is told anything, so the log has no entry for touch 3.
    EXPECT_FALSE(touch(kBegin, 3, 450, 40)) << "the button and every other view refuse";
    EXPECT_THAT(inputLog(), ElementsAre("canvas touch start 1", "canvas touch start 2"));
}

// A new touch counts one more than the view's latest touch still down, or 0 if there is none.
// After touches 1 and 2 have counts 0 and 1, lifting 1 leaves count 1, so the third gets 2;
// lifting 2 leaves count 0, so the third gets 1. The number of fingers down is the same in both
// cases.
TEST_F(TouchRoutingTest, CountsFollowTheLastLiveTouchOfTheView) {
    start(kWindows);
    struct Case {
        int lifted;
        int thirdCount;
    };
    for (const Case& c : {Case{1, 2}, Case{2, 1}}) {
        SCOPED_TRACE(c.lifted);
        auto canvas = view("canvas");
        // Records of ended touches stay in this list, so it is emptied to let the indexes below
        // start at this case's first touch.
        canvas->touchesSeen.clear();
        touch(kBegin, 1, 10, 40);
        touch(kBegin, 2, 20, 40);
        touch(kEnd, c.lifted, 20, 40);
        touch(kBegin, 3, 30, 40);
        ASSERT_EQ(canvas->touchesSeen.size(), 3u);
        EXPECT_EQ(canvas->touchesSeen[0].get("count").asInt(), 0);
        EXPECT_EQ(canvas->touchesSeen[1].get("count").asInt(), 1);
        EXPECT_EQ(canvas->touchesSeen[2].get("count").asInt(), c.thirdCount);
        // This is the finger of the first two that is still down: 3 - 1 = 2 or 3 - 2 = 1. It must
        // be lifted with the third, or the next case would not start counting from 0.
        touch(kEnd, 3 - c.lifted, 0, 0);
        touch(kEnd, 3, 0, 0);
    }
}

TEST_F(TouchRoutingTest, LargeContactsAreRecordedButNotTracked) {
    start(kWindows);
    struct Case {
        double size;
        bool ignored;
    };
    // A contact of size 50 is still handled as a finger and one of 60 is not, so the limit lies
    // between them.
    for (const Case& c : {Case{60, true}, Case{50, false}}) {
        SCOPED_TRACE(c.size);
        inputLog().clear();
        EXPECT_TRUE(touch(kBegin, 4, 10, 40, c.size));
        touch(kMove, 4, 12, 40, c.size);
        ASSERT_EQ(NEBView::get_allTouchList().size(), 1u) << "the view owns the touch either way";
        EXPECT_EQ(NEBView::get_allTouchList().at(0).get("ignore").asBool(), c.ignored);
        touch(kEnd, 4, 12, 40, c.size);
        if (c.ignored) {
            EXPECT_TRUE(inputLog().empty());
        } else {
            EXPECT_THAT(inputLog(), ElementsAre("canvas touch start 4", "canvas touch move 4", "canvas touch end 4"));
        }
        // An ignored touch leaves the list at its end too, although the view hears nothing of it.
        EXPECT_TRUE(NEBView::get_allTouchList().empty());
    }
}

TEST_F(TouchRoutingTest, ARestingPalmDoesNotBlockOtherViews) {
    start(kWindows);
    // An ignored touch does not make the canvas a holder of touches, so the button may accept a
    // finger. From then on the button is the holder, and the canvas is refused despite owning the
    // palm.
    EXPECT_TRUE(touch(kBegin, 1, 10, 40, 80));  // the palm on the canvas
    EXPECT_TRUE(touch(kBegin, 2, 450, 40)) << "a finger on the button is taken";
    EXPECT_FALSE(touch(kBegin, 3, 50, 40)) << "the button holds a real touch now";
    EXPECT_THAT(inputLog(), ElementsAre("button touch start 2"));
}

TEST_F(TouchRoutingTest, ABeginWithALiveIdCancelsTheOldTouchFirst) {
    start(kWindows);
    touch(kBegin, 5, 10, 40);
    // The cancel has to come before the new begin is offered. While the canvas still held touch 5,
    // the button would be refused like any other view.
    touch(kBegin, 5, 450, 40);
    EXPECT_THAT(inputLog(), ElementsAre("canvas touch start 5", "canvas touch cancel 5", "button touch start 5"));
    EXPECT_EQ(NEBTouchRecord::point(view("canvas")->touchesSeen.front(), "currentPoint"), aeris::Point(450, 20))
        << "the cancelled record ends at the point of the message that cancelled it";
}

TEST_F(TouchRoutingTest, WhileBusyEveryTouchMessageCancelsItsTouch) {
    start(kWindows);
    touch(kBegin, 1, 10, 40);
    application->startBusy();
    EXPECT_FALSE(touch(kMove, 1, 20, 40));
    EXPECT_FALSE(touch(kBegin, 2, 20, 40)) << "nothing begins while busy";
    application->endBusy();
    // The cancel ended the ownership, so after the busy time the messages for touch 1 find no view
    // and log nothing.
    touch(kMove, 1, 30, 40);
    touch(kEnd, 1, 30, 40);
    EXPECT_THAT(inputLog(), ElementsAre("canvas touch start 1", "canvas touch cancel 1"));
}

TEST_F(TouchRoutingTest, GatesCaptureAndLocksDecideWhoIsOffered) {
    start(kWindows);
    view("locked")->set_isLocked(true);
    struct Case {
        double x, y;
        const char* owner;  // the view whose record it is
    };
    // The first three points lie over an inner view that is passed by. For example, "caught"
    // covers x 410 to 460 and y 110 to 160, so (430,140) is inside it, yet "catcher" takes the
    // touch.
    const Case cases[] = {
        {430, 140, "catcher"},    // over its subview, but it captures
        {430, 280, "doc"},        // captures without accepting: offered below it
        {540, 270, "parent"},     // a locked view's subtree is passed over
        {595, 380, "doc"},        // empty window area
        {800, 600, "workspace"},  // nothing but the workspace
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        EXPECT_TRUE(touch(kBegin, 9, c.x, c.y));
        // The look-up message carries the id 9 but no position, so the view found is the recorded
        // owner and not a fresh hit at the point.
        const Value found = NEBView::findViewForTouch(
            std::make_shared<NEBEventMessage>(nullptr, std::make_shared<aeris::TouchEvent>(kMove, true, false, 9)));
        ASSERT_TRUE(found.get("view").asObject<NEBView>());
        EXPECT_EQ(found.get("view").asObject<NEBView>()->get_id(), c.owner);
        // A touch left down would make its owner the holder, and the begin of the next case would
        // be refused.
        touch(kEnd, 9, c.x, c.y);
    }
}

TEST_F(TouchRoutingTest, AModalDialogKeepsTouchesFromOtherWindows) {
    start(kWindows);
    workspace->openDialog(find<NEBDialog>(workspace, "dlg"));
    touch(kBegin, 1, 10, 40);
    touch(kEnd, 1, 10, 40);
    touch(kBegin, 2, 710, 40);
    // The canvas logs nothing for touch 1, although it lies under that point and would take it
    // without the dialog.
    EXPECT_THAT(inputLog(), ElementsAre("inDialog touch start 2"));
}

TEST_F(TouchRoutingTest, ProximityBecomesTouchOverCalls) {
    start(kWindows);
    view("canvas")->setWantsTouchOverEvents(true);
    view("button")->setWantsTouchOverEvents(true);
    touch(aeris::TouchEvent::PROXIMITY_BEGIN, 1, 10, 40);
    touch(aeris::TouchEvent::PROXIMITY_MOVE, 1, 10, 40);
    touch(aeris::TouchEvent::PROXIMITY_MOVE, 1, 20, 40);
    touch(aeris::TouchEvent::PROXIMITY_MOVE, 1, 450, 40);
    touch(aeris::TouchEvent::PROXIMITY_END, 1, 450, 40);
    // The begin and the move at the same point give one enter call between them. Moving within the
    // canvas gives an over call in its own coordinates, and crossing to the button gives the exit
    // before the enter.
    EXPECT_THAT(inputLog(), ElementsAre("canvas touch enter", "canvas touch over (20,20)", "canvas touch exit",
                                        "button touch enter", "button touch exit"));

    inputLog().clear();
    down(450, 40);  // while a view tracks the mouse, hovering changes nothing
    touch(aeris::TouchEvent::PROXIMITY_MOVE, 1, 10, 40);
    touch(aeris::TouchEvent::PROXIMITY_END, 1, 10, 40);
    up(450, 40);
    EXPECT_THAT(inputLog(), ElementsAre("button start (50,20)", "button end (50,20)"));
}

}  // namespace
}  // namespace neb::test
