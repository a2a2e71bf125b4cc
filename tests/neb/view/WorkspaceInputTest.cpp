/*
 * Sends touches and mouse presses into a stage and compares what the views write to a shared input
 * log, line by line and in order. The fixture builds a document window, a tool window and a hidden
 * dialog, connects the framework's listeners to the stage, starts the application and then empties
 * the log. Tests give stage coordinates, while the log shows them relative to the view that took
 * the press.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InputTestSupport.h"
#include "aeris/display/Stage.h"
#include "aeris/window/Multitouch.h"

namespace neb::test {
namespace {

using testing::ElementsAre;

// The whole road of platform input: the stage (which also reports the primary touch as
// mouse events), the framework's listeners, the workspace and its views.
class WorkspaceInputTest : public InputWorld {
protected:
    WorkspaceInputTest() {
        // This setting is global to the program, so the destructor turns it off again for the
        // tests that follow.
        aeris::Multitouch::setTouchScreenPresent(true);
        framework = NEBObject::create<NEBFramework>();
        stage = aeris::Stage::create(1024, 768);
        application = buildApplication(R"(
          <inspectedWorkspace/>
          <window id="doc" type="document" x="100" y="100" width="400" height="300">
            <recordingView id="canvas" x="0" y="20" width="300" height="200"/>
          </window>
          <window id="tool" type="tool" x="600" y="100" width="200" height="200">
            <recordingView id="knob" x="10" y="20" width="50" height="50"/>
          </window>
          <dialog id="dlg" x="300" y="300" width="200" height="100" initVisible="false">
            <recordingView id="ok" x="10" y="20" width="80" height="30"/>
          </dialog>)");
        workspace = std::dynamic_pointer_cast<InspectedWorkspace>(workspaceOf(application));
        workspaces.push_back(workspace);
        framework->installDefaultEventListeners(stage);
        application->start(stage, 1024, 768);
        // Anything logged during the start is dropped, so each test sees just its own input.
        inputLog().clear();
    }
    ~WorkspaceInputTest() override { aeris::Multitouch::setTouchScreenPresent(false); }

    std::shared_ptr<NEBFramework> framework;
    std::shared_ptr<aeris::Stage> stage;
};

TEST_F(WorkspaceInputTest, ATouchReachesItsViewAsATouchAndAsTheMouse) {
    ASSERT_EQ(application->get_state(), NEBApplication::STATE_RUN);
    // The canvas begins at (100,120) on the stage: window (100,100) plus view (0,20). So (110,130)
    // is logged as (10,10), and the move to (700,140) as (600,20).
    stage->touchBegin(1, 110, 130);
    stage->touchMove(1, 700, 140);  // over the tool window: still the canvas's touch and press
    stage->touchEnd(1, 700, 140);
    EXPECT_THAT(inputLog(),
                ElementsAre("canvas touch start 1", "canvas start (10,10)", "canvas touch move 1",
                            "canvas move (600,20) from (10,10)", "canvas touch end 1", "canvas end (600,20)"));
    EXPECT_FALSE(NEBView::get_trackView());
    EXPECT_TRUE(NEBView::get_allTouchList().empty());
}

TEST_F(WorkspaceInputTest, WhileADialogIsOpenOnlyItsViewsGetInput) {
    workspace->openDialog(find<NEBDialog>(workspace, "dlg"));
    // This point lies on the canvas and the mouse point below on the knob; the open dialog keeps
    // both from getting anything.
    stage->touchBegin(1, 110, 130);
    stage->touchEnd(1, 110, 130);
    stage->mouseDown(620, 130);
    stage->mouseUp(620, 130);
    EXPECT_TRUE(inputLog().empty());
    stage->touchBegin(2, 320, 330);
    stage->touchEnd(2, 320, 330);
    EXPECT_THAT(inputLog(), ElementsAre("ok touch start 2", "ok start (10,10)", "ok touch end 2", "ok end (10,10)"));
}

TEST_F(WorkspaceInputTest, HoldingTheMouseRepeatsOnTheVirtualClock) {
    stage->mouseDown(620, 130);
    // The virtual clock moves 650 ms without real waiting, long enough for exactly one repeat.
    loop_->advance(650);
    stage->mouseUp(620, 130);
    EXPECT_THAT(inputLog(), ElementsAre("knob start (10,10)", "knob repeat (10,10) from (10,10)", "knob end (10,10)"));
    EXPECT_EQ(workspace->get_activeToolWindow(), nullptr) << "the knob cannot take the focus";
}

TEST_F(WorkspaceInputTest, EachTakenTouchHoldsTheHighestFrameRateUntilItEnds) {
    stage->touchBegin(1, 110, 130);
    stage->touchBegin(2, 120, 130);
    EXPECT_EQ(framework->get_frameRateHighCount(), 2);
    stage->touchBegin(3, 620, 130);  // refused: the canvas holds the touches
    EXPECT_EQ(framework->get_frameRateHighCount(), 2);
    // The refused touch was never counted, so its end must not lower the count: only the end of
    // touch 2 takes it from 2 to 1.
    stage->touchEnd(3, 620, 130);
    stage->touchEnd(2, 120, 130);
    EXPECT_EQ(framework->get_frameRateHighCount(), 1);
    application->startBusy();
    stage->touchMove(1, 130, 130);  // cancelled by the busy phase
    application->endBusy();
    EXPECT_EQ(framework->get_frameRateHighCount(), 0);
    // Touch 1 gave up its share when it was cancelled. Its late end must not count down a second
    // time, below zero.
    stage->touchEnd(1, 130, 130);
    EXPECT_EQ(framework->get_frameRateHighCount(), 0);
}

}  // namespace
}  // namespace neb::test
