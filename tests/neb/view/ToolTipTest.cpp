#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InputTestSupport.h"
#include "neb/core/NEBMobileCursorInterface.h"

namespace neb::test {
namespace {

using testing::ElementsAre;

// The pointer, as the touch cursor reports it.
class Pointer : public NEBMobileCursorInterface {
public:
    aeris::Point at;
    aeris::Point get_touchCursorPos() const override { return at; }
    void updateCursorSprite() override {}
};

class ToolTipTest : public InputWorld {
protected:
    // The member initialiser of pointer runs before this body, so a live object is registered. The
    // destructor clears the registration, or the next test would still read this one's pointer.
    ToolTipTest() { NEBMobileCursorInterface::set_instance(pointer); }
    ~ToolTipTest() override { NEBMobileCursorInterface::set_instance(nullptr); }

    void startWithViews() {
        start(R"(
          <window id="doc" type="document" x="0" y="0" width="1024" height="600">
            <recordingView id="hello" x="0" y="20" width="200" height="100" toolTip="Hello"/>
            <recordingView id="bye" x="200" y="20" width="200" height="100" toolTip="Bye"/>
            <recordingView id="silent" x="400" y="20" width="200" height="100"/>
            <recordingView id="edge" x="900" y="20" width="124" height="100" toolTip="Edge"/>
          </window>)");
        inputLog().clear();
    }
    void point(double x, double y) { pointer->at = {x, y}; }
    std::shared_ptr<aeris::Sprite> sprite() {
        return workspace->get_toolTip().get("displayObject").asObject<aeris::Sprite>();
    }
    bool shown() { return workspace->get_toolTip().get("visible").asBool(); }
    std::string place() { return aeris::numberToString(sprite()->x()) + "," + aeris::numberToString(sprite()->y()); }

    std::shared_ptr<Pointer> pointer = std::make_shared<Pointer>();
};

TEST_F(ToolTipTest, ATipShowsAfterTheRestBelowThePointer) {
    startWithViews();
    point(50, 50);
    loop_->advance(2000);
    EXPECT_FALSE(shown()) << "resting exactly 2000 ms is not enough";
    loop_->advance(100);
    ASSERT_TRUE(shown());
    EXPECT_EQ(workspace->get_toolTip().get("text").asString(), "Hello");
    EXPECT_EQ(workspace->get_toolTip().get("view").asObject<NEBView>()->get_id(), "hello");
    // The tip keeps the pointer's x and stands 20 below its y: 50 + 20 = 70.
    EXPECT_EQ(place(), "50,70");
    EXPECT_THAT(inputLog(), ElementsAre("theme showTip Hello"));

    point(60, 55);  // the same view and text: the tip stays where it appeared
    loop_->advance(100);
    EXPECT_EQ(place(), "50,70");

    point(250, 60);  // another text: follows at once
    loop_->advance(100);
    EXPECT_EQ(workspace->get_toolTip().get("text").asString(), "Bye");
    EXPECT_EQ(place(), "250,80");

    point(450, 60);  // no text: hidden, and the rest starts again
    loop_->advance(100);
    EXPECT_FALSE(shown());
    point(50, 50);
    loop_->advance(2000);
    EXPECT_FALSE(shown());
    loop_->advance(100);
    EXPECT_TRUE(shown());
}

TEST_F(ToolTipTest, APressHidesTheTipAtOnce) {
    startWithViews();
    point(50, 50);
    loop_->advance(2100);
    ASSERT_TRUE(shown());
    inputLog().clear();
    down(50, 50);
    EXPECT_FALSE(shown());
    EXPECT_THAT(inputLog(), testing::Contains("theme hideTip"));
    up(50, 50);
    loop_->advance(1000);
    // By now the pointer has stood still for 3100 ms, so a rest not restarted by the press would
    // have brought the tip back.
    EXPECT_FALSE(shown()) << "the rest restarted with the press";
}

TEST_F(ToolTipTest, NearTheRightEdgeTheTipMovesLeft) {
    startWithViews();
    struct Case {
        double x, y;
        const char* place;
    };
    // The limit is 1024 - 10 = 1014. From x 1000 the tip would end at 1100, which is 86 too far,
    // so it is placed at 1000 - 86 = 914.
    const Case cases[] = {
        {1000, 50, "914,70"},  // 1000 + 100 passes 1024 - 10: moved back by the overflow
        {905, 50, "905,70"},   // 905 + 100 fits exactly
        {20, 50, "20,70"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.place);
        // The first two cases lie over the same view. Without the reset the tip would still be
        // showing the same text and would stay at 914 for the second.
        workspace->resetToolTip();
        point(c.x, c.y);
        loop_->advance(2100);
        ASSERT_TRUE(shown());
        EXPECT_EQ(place(), c.place);
    }
}

TEST_F(ToolTipTest, CloseMoveHidesTheTipBeyondThreeUnits) {
    startWithViews();
    struct Case {
        double dx;
        bool stays;
    };
    for (const Case& c : {Case{3, true}, Case{4, false}}) {
        SCOPED_TRACE(c.dx);
        workspace->resetToolTip();
        point(50, 50);
        loop_->advance(2100);
        ASSERT_TRUE(shown());
        // Set reaches the workspace's own tip because the copied Value refers to the same object.
        // Both moves stay over "hello", where a tip without closeMove would remain.
        Value(workspace->get_toolTip()).set("closeMove", true);
        point(50 + c.dx, 50);
        loop_->advance(100);
        EXPECT_EQ(shown(), c.stays);
    }
}

TEST_F(ToolTipTest, TabsShowTheirWindowsText) {
    start(R"(<window id="d1" type="document" width="200" height="150" toolTip="First document"/>)");
    workspace->toggleTabWindows(false);
    point(20, 5);
    loop_->advance(2100);
    ASSERT_TRUE(shown());
    EXPECT_EQ(workspace->get_toolTip().get("text").asString(), "First document");
    // The text comes from the window, but the view recorded for a tab's tip is the workspace.
    EXPECT_EQ(workspace->get_toolTip().get("view").asObject<NEBView>(), workspace);
}

TEST_F(ToolTipTest, TheTimerRestsWhileTheApplicationIsInactive) {
    startWithViews();
    ASSERT_TRUE(workspace->toolTipTimer());
    EXPECT_TRUE(workspace->toolTipTimer()->get_running());
    workspace->setActive(false);
    workspace->setActive(false);
    EXPECT_FALSE(workspace->toolTipTimer()->get_running());
    point(50, 50);
    loop_->advance(3000);
    EXPECT_FALSE(shown());
    // One activation undoes both deactivations, so the calls are not counted.
    workspace->setActive(true);
    EXPECT_TRUE(workspace->toolTipTimer()->get_running());
    // The 3000 ms spent inactive count towards the rest, so the first 100 ms after resuming are
    // enough.
    loop_->advance(100);
    EXPECT_TRUE(shown());
}

}  // namespace
}  // namespace neb::test
