#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InputTestSupport.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using MouseRoutingTest = InputWorld;

// A document window at (100, 100); views are placed in its content, which starts at the
// window's origin with the test theme.
constexpr const char* kDocument = R"(
  <window id="doc" type="document" x="100" y="100" width="400" height="300">
    <recordingView id="back" x="10" y="20" width="100" height="100"/>
    <recordingView id="front" x="60" y="20" width="100" height="100"/>
    <recordingView id="capturer" x="10" y="150" width="80" height="80" captures="true">
      <recordingView id="captured" x="10" y="10" width="40" height="40"/>
    </recordingView>
    <recordingView id="holder" x="200" y="150" width="150" height="100">
      <recordingView id="disabled" x="10" y="10" width="80" height="80" mouseEnabled="false">
        <recordingView id="deep" x="10" y="10" width="40" height="40"/>
      </recordingView>
    </recordingView>
  </window>)";

TEST_F(MouseRoutingTest, APressGoesToTheFrontmostViewThatTakesIt) {
    start(kDocument);
    struct Case {
        double x, y;
        const char* tracker;
    };
    const Case cases[] = {
        {170, 150, "front"},      // in the overlap of back and front
        {120, 150, "back"},       // back alone
        {130, 270, "capturer"},   // over its subview, but it captures
        {325, 275, "holder"},     // over a view whose input is off, and its subview
        {259.9, 150, "front"},    // just inside the right edge of front
        {260, 150, "doc"},        // on the right edge: outside front and back
        {600, 600, "workspace"},  // no window here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tracker);
        inputLog().clear();
        EXPECT_TRUE(down(c.x, c.y));
        ASSERT_TRUE(NEBView::get_trackView());
        EXPECT_EQ(NEBView::get_trackView()->get_id(), c.tracker);
        up(c.x, c.y);
        EXPECT_FALSE(NEBView::get_trackView());
    }
}

TEST_F(MouseRoutingTest, TrackingRepeatsAt600AndThenEvery100Ms) {
    start(kDocument);
    down(120, 130);  // (10, 10) in back
    loop_->advance(300);
    move(130, 140);
    loop_->advance(700);
    up(130, 140);
    loop_->advance(1000);
    EXPECT_THAT(inputLog(), ElementsAre("back start (10,10)", "back move (20,20) from (10,10)",
                                        "back repeat (20,20) from (20,20)", "back repeat (20,20) from (20,20)",
                                        "back repeat (20,20) from (20,20)", "back repeat (20,20) from (20,20)",
                                        "back repeat (20,20) from (20,20)", "back end (20,20)"));
}

TEST_F(MouseRoutingTest, KeepTrackingOutlastsOneRelease) {
    start(kDocument);
    down(120, 130);
    NEBView::set_keepTracking(true);
    EXPECT_TRUE(up(120, 130));
    EXPECT_TRUE(NEBView::get_trackView()) << "the release does not end a kept tracking";
    move(125, 135);
    EXPECT_TRUE(down(170, 150)) << "the next press is swallowed";
    EXPECT_FALSE(NEBView::get_keepTracking());
    up(170, 150);
    EXPECT_FALSE(NEBView::get_trackView());
    EXPECT_THAT(inputLog(), ElementsAre("back start (10,10)", "back end (10,10)", "back move (15,15) from (10,10)",
                                        "back end (60,30)"));
}

TEST_F(MouseRoutingTest, OverCallsFollowThePointerButWaitForTheRelease) {
    start(R"(
      <window id="doc" type="document" x="0" y="0" width="400" height="300">
        <recordingView id="A" x="0" y="20" width="100" height="100" over="true"/>
        <recordingView id="B" x="100" y="20" width="100" height="100" over="true"/>
      </window>
      <window id="tool" type="tool" x="0" y="20" width="50" height="50" initVisible="false"/>)");
    // Views register as they finish creation, a later sibling before an earlier one; the
    // calls follow that order.
    const auto& registered = NEBView::get_mouseOverArray();
    const auto at = [&](const char* id) {
        return std::find(registered.begin(), registered.end(), find(workspace, id)) - registered.begin();
    };
    ASSERT_LT(at("B"), at("A"));
    move(10, 30);
    move(20, 40);
    move(150, 40);  // from A into B
    EXPECT_THAT(inputLog(), ElementsAre("A enter", "A over (20,20)", "B enter", "A exit"));

    inputLog().clear();
    down(150, 40);
    move(50, 40);  // while B tracks, A is not entered
    up(50, 40);
    EXPECT_THAT(inputLog(),
                ElementsAre("B start (50,20)", "B move (-50,20) from (50,20)", "B end (-50,20)", "B exit", "A enter"));

    inputLog().clear();
    workspace->openWindow(find<NEBWindow>(workspace, "tool"));
    move(10, 30);  // the tool window now covers A here
    EXPECT_THAT(inputLog(), ElementsAre("A exit"));
}

TEST_F(MouseRoutingTest, TheWheelScrollsTheNearestViewWithBars) {
    start(R"(
      <window id="doc" type="document" x="0" y="0" width="400" height="300">
        <recordingView id="scroller" x="0" y="20" width="200" height="200" hScrollBar="hbar" vScrollBar="vbar">
          <recordingView id="leaf" x="10" y="10" width="50" height="50"/>
        </recordingView>
        <recordingScrollBar id="hbar" x="0" y="250" width="200" height="10"/>
        <recordingScrollBar id="vbar" x="210" y="20" width="10" height="200"/>
        <recordingView id="plain" x="250" y="20" width="50" height="50"/>
      </window>)");
    struct Case {
        double x, y;
        bool shift;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {20, 40, false, {"leaf wheel 0,3", "scroller wheel 0,3", "vbar bar 0,3"}},
        {20, 40, true, {"leaf wheel 3,0", "scroller wheel 3,0", "hbar bar 3,0"}},
        {150, 150, false, {"scroller wheel 0,3", "vbar bar 0,3"}},
        {260, 30, false, {"plain wheel 0,3"}},  // climbs no further than its window's content
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << (c.shift ? " shift" : ""));
        inputLog().clear();
        EXPECT_TRUE(mouse(aeris::MouseEvent::MOUSE_WHEEL, c.x, c.y, c.shift, 3));
        EXPECT_EQ(inputLog(), c.log);
    }
}

TEST_F(MouseRoutingTest, TabMovesTheFocusAlongTheTabList) {
    start(R"(
      <window id="doc" type="document" x="0" y="0" width="400" height="300">
        <recordingView id="low" x="10" y="50" width="20" height="20" focus="true"/>
        <recordingView id="right" x="200" y="10" width="20" height="20" focus="true"/>
        <recordingView id="left" x="20" y="10" width="20" height="20" focus="true"/>
        <recordingView id="mute" x="300" y="10" width="20" height="20"/>
      </window>)");
    auto doc = find<NEBWindow>(workspace, "doc");
    struct Case {
        const char* from;
        const char* type;
        bool shift;
        const char* to;
        bool prevented;
    };
    const Case cases[] = {
        {"left", "keyDown", false, "right", true}, {"right", "keyDown", false, "low", true},
        {"low", "keyDown", false, "left", true},    // wraps to the first
        {"left", "keyDown", true, "low", true},     // Shift-Tab wraps to the last
        {"right", "keyUp", false, "right", false},  // a key-up moves nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.type << (c.shift ? " shift" : ""));
        doc->setFocusView(find(workspace, c.from));
        auto event = key(c.type, NEBEventMessage::KEY_TAB, c.shift);
        EXPECT_EQ(doc->get_focusView()->get_id(), c.to);
        EXPECT_EQ(event->isDefaultPrevented(), c.prevented);
    }
}

TEST_F(MouseRoutingTest, TabWithNothingToFocusIsLeftAlone) {
    start(R"(
      <window id="tool" type="tool" x="0" y="0" width="400" height="300">
        <recordingView id="field" x="10" y="50" width="20" height="20" focus="true"/>
      </window>)");
    ASSERT_FALSE(workspace->get_activeToolWindow());
    auto field = find(workspace, "field");
    auto event = std::make_shared<aeris::KeyboardEvent>("keyDown", true, true, 0, NEBEventMessage::KEY_TAB);
    EXPECT_FALSE(field->keyEvent(std::make_shared<NEBEventMessage>(nullptr, event)))
        << "no active window: the tab list is empty";
    EXPECT_FALSE(event->isDefaultPrevented());
}

TEST_F(MouseRoutingTest, AModalDialogKeepsPressesFromOtherWindows) {
    start(std::string(kDocument) + R"(
      <dialog id="dlg" x="600" y="100" width="200" height="100" initVisible="false">
        <recordingView id="inDialog" x="0" y="20" width="200" height="80"/>
      </dialog>
      <window id="menu" type="menu" x="600" y="400" width="100" height="100">
        <recordingView id="inMenu" x="0" y="20" width="100" height="80"/>
      </window>)");
    workspace->openDialog(find<NEBDialog>(workspace, "dlg"));
    struct Case {
        double x, y;
        const char* tracker;  // the workspace itself takes what its windows refuse
    };
    const Case cases[] = {{120, 150, "workspace"}, {610, 130, "inDialog"}, {610, 430, "inMenu"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        down(c.x, c.y);
        ASSERT_TRUE(NEBView::get_trackView());
        EXPECT_EQ(NEBView::get_trackView()->get_id(), c.tracker);
        up(c.x, c.y);
    }
}

TEST_F(MouseRoutingTest, WhileTheKeyboardIsUpOnlyItsWindowTakesPresses) {
    class Keyboard : public NEBMobileKeyboardInterface {
    public:
        std::shared_ptr<NEBWindow> window;
        std::shared_ptr<NEBWindow> getKeyboardWindow() override { return window; }
    };
    start(std::string(kDocument) + R"(
      <window id="keys" type="tool" x="600" y="400" width="100" height="100">
        <recordingView id="key" x="0" y="20" width="100" height="80"/>
      </window>)");
    auto keyboard = std::make_shared<Keyboard>();
    keyboard->window = find<NEBWindow>(workspace, "keys");
    NEBMobileKeyboardInterface::set_instance(keyboard);
    down(120, 150);
    EXPECT_EQ(NEBView::get_trackView()->get_id(), "workspace");
    up(120, 150);
    down(610, 430);
    EXPECT_EQ(NEBView::get_trackView()->get_id(), "key");
}

TEST_F(MouseRoutingTest, AReleaseWhileBusyEndsTheTrackingAfterwards) {
    start(kDocument);
    down(120, 130);
    application->startBusy();
    EXPECT_FALSE(move(130, 140)) << "other events are dropped while busy";
    EXPECT_FALSE(up(130, 140));
    EXPECT_TRUE(NEBView::get_trackView());
    application->endBusy();
    EXPECT_FALSE(NEBView::get_trackView());
    EXPECT_THAT(inputLog(), ElementsAre("back start (10,10)", "back end (20,20)"));
}

}  // namespace
}  // namespace neb::test
