// The workspace: its start, window bookkeeping, activation, the front-window searches,
// foreground and background, and the cursor for what lies under the pointer.

#include <cmath>
#include <string>
#include <vector>

#include "ViewTestSupport.h"
#include "aeris/display/Stage.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/cursor/NEBCursor.h"
#include "neb/view/NEBDialog.h"
#include "neb/core/NEBMenuItemInterface.h"

namespace neb {
namespace {

using test::ViewWorld;

// Can take the focus, which the focus test needs of the view it hands to setFocusView().
class WorkspaceFocusView : public NEBView {
public:
    WorkspaceFocusView() { iCanHaveFocus = true; }
};

// Asks for the cross cursor everywhere inside it.
class CrossView : public NEBView {
public:
    std::string getCursorForPoint(const aeris::Point&) override { return NEBCursor::CURSOR_CROSS; }
};

// Keeps the last check mark it was given. It starts checked, so a test can tell "set to false"
// from "never set".
class WorkspaceMenuItem : public NEBObject, public NEBMenuItemInterface {
public:
    void set_checked(bool value) override { checked = value; }
    bool checked = true;
};

class WorkspaceTest : public ViewWorld {
protected:
    WorkspaceTest() {
        // The static initializer runs once per program, however many tests build this fixture. The
        // names given here are the element names used in the windows' XML.
        static const bool registered = [] {
            NEBClasses::addClass("wsFocusView", NEBClass::define<WorkspaceFocusView, NEBView>("neb::test::WsFocusView"),
                                 "view");
            NEBClasses::addClass("crossView", NEBClass::define<CrossView, NEBView>("neb::test::CrossView"), "view");
            return true;
        }();
        (void)registered;
    }

    // Builds a 1024 by 768 workspace with the given window elements after it and starts it. The
    // workspace activates a document window during this call, so tests find that already done.
    std::shared_ptr<NEBWorkspace> start(const std::string& windows) {
        application_ = buildApplication("<workspace width='1024' height='768'/>" + windows);
        auto workspace = workspaceOf(application_);
        workspace->start();
        return workspace;
    }

    // Held by the fixture so that the application lives on after start() returns the workspace
    // alone.
    std::shared_ptr<NEBApplication> application_;
};

TEST_F(WorkspaceTest, ANewWorkspaceIsEmptyAndActive) {
    // Built without start(), because the checks up to the call further down are about the state
    // before it.
    application_ = buildApplication("<workspace width='1024' height='768'/>");
    auto workspace = workspaceOf(application_);
    EXPECT_FALSE(workspace->get_tabbedWindows());
    EXPECT_FALSE(workspace->get_activeDocWindow());
    EXPECT_FALSE(workspace->get_activeToolWindow());
    EXPECT_FALSE(workspace->get_activeDialogWindow());
    EXPECT_FALSE(workspace->get_isModal());
    EXPECT_TRUE(workspace->get_isActive());
    // Until the start the margin is not a number, which tells "not laid out yet" from a real
    // margin of 0, the value after the start.
    EXPECT_TRUE(std::isnan(workspace->get_topDockMargin()));
    EXPECT_EQ(workspace->get_type(), NEBWindow::TYPE_WORKSPACE);
    EXPECT_EQ(workspace->get_layer(), NEBWindow::LAYER_WORKSPACE);
    EXPECT_TRUE(workspace->get_isWorkspace());
    EXPECT_FALSE(workspace->get_canClose());
    // The top layer is the cursor layer, above the windows; the nine cursors are known.
    EXPECT_EQ(NEBCursor::get_cursorLayer(), workspace->get_topLayer());
    // The last child is drawn over its siblings, so this is what keeps the cursor above the
    // windows.
    EXPECT_EQ(workspace->get_displayObject()->children().back(), workspace->get_topLayer());
    EXPECT_EQ(NEBCursor::get_cursorList().size(), 9u);
    EXPECT_FALSE(workspace->get_tabLayer()->visible());
    // The dock background is a plain tool window in the docked-tool layer.
    auto windows = workspace->get_contentView()->get_subviews();
    // Code that counts or walks the content view's subviews meets this window too, even when no
    // window was declared.
    ASSERT_EQ(windows.size(), 1u);
    auto background = std::dynamic_pointer_cast<NEBWindow>(windows[0]);
    ASSERT_TRUE(background);
    EXPECT_EQ(background->get_type(), NEBWindow::TYPE_TOOL);
    EXPECT_EQ(background->get_style(), NEBWindow::STYLE_PLAIN);
    EXPECT_EQ(background->get_layer(), NEBWindow::LAYER_TOOLDOCKED);
    EXPECT_FALSE(background->get_inWindowMenu());
    EXPECT_FALSE(background->get_mouseEnabled());

    workspace->start();
    EXPECT_EQ(workspace->get_topDockMargin(), 0);
    // The dock background is a tool window, so starting with nothing else leaves no active
    // document.
    EXPECT_FALSE(workspace->get_activeDocWindow());
}

TEST_F(WorkspaceTest, StartActivatesTheFrontDocumentWindow) {
    auto workspace = start(
        "<window id='back' type='document'/><window id='front' type='document'/>"
        "<window id='hidden' type='document' visible='false'/><window id='tool' type='tool'/>");
    auto front = find<NEBWindow>(workspace, "front");
    // Later windows lie in front. "hidden" and "tool" come after "front" but are passed over, one
    // for being invisible and the other for its type.
    EXPECT_EQ(workspace->get_activeDocWindow(), front);
    EXPECT_TRUE(front->get_active());
    EXPECT_TRUE(front->get_hilited());
    EXPECT_FALSE(find<NEBWindow>(workspace, "back")->get_hilited());
}

TEST_F(WorkspaceTest, OpeningAWindowTooLargeShrinksOnlyWhatDoesNotFit) {
    // The windows are declared invisible so that windowOpen() is what shows them, after they have
    // been given their sizes.
    auto workspace = start(
        "<window id='w0' type='document' x='40' y='30' visible='false'/>"
        "<window id='w1' type='document' x='40' y='30' visible='false'/>"
        "<window id='w2' type='document' x='40' y='30' visible='false'/>");
    struct Case {
        const char* id;
        double width, height;
        double expectedWidth, expectedHeight;
    };
    // Each side is limited by itself against 1024 by 768: 2000 by 300 becomes 1024 by 300, and 300
    // by 900 becomes 300 by 768. A window that fits keeps its size.
    for (const Case& c :
         {Case{"w0", 2000, 300, 1024, 300}, Case{"w1", 300, 900, 300, 768}, Case{"w2", 300, 200, 300, 200}}) {
        SCOPED_TRACE(c.id);
        auto window = find<NEBWindow>(workspace, c.id);
        window->sizeTo(c.width, c.height);
        window->windowOpen();
        EXPECT_TRUE(window->get_visible());
        EXPECT_EQ(window->get_width(), c.expectedWidth);
        EXPECT_EQ(window->get_height(), c.expectedHeight);
        // The position is not part of the fitting. The first window stays at x = 40 with a width
        // of 1024, so it reaches to 1064, past the workspace's right edge.
        EXPECT_EQ(window->get_x(), 40);
        EXPECT_EQ(window->get_y(), 30);
        EXPECT_EQ(workspace->get_activeDocWindow(), window);
    }
}

TEST_F(WorkspaceTest, ToolWindowsBorrowTheDocumentFocus) {
    auto workspace =
        start("<window id='doc' type='document'><wsFocusView id='field'/></window><window id='tool' type='tool'/>");
    auto doc = find<NEBWindow>(workspace, "doc");
    auto tool = find<NEBWindow>(workspace, "tool");
    auto field = find(workspace, "field");
    doc->setFocusView(field);
    ASSERT_TRUE(field->get_hasFocus());

    // The tool window takes the focus away from the field while it is active.
    workspace->activateWindow(tool);
    EXPECT_EQ(workspace->get_activeToolWindow(), tool);
    EXPECT_FALSE(field->get_hasFocus());
    EXPECT_TRUE(tool->get_active());

    workspace->activateWindow(doc);
    // The document window remembers its focus view: the field gets the focus back without another
    // setFocusView().
    EXPECT_TRUE(field->get_hasFocus());
    EXPECT_FALSE(workspace->get_activeToolWindow());
    EXPECT_FALSE(tool->get_active());
    EXPECT_EQ(workspace->get_activeDocWindow(), doc);
}

TEST_F(WorkspaceTest, ClosingTheActiveDocumentActivatesTheNextOne) {
    auto workspace = start("<window id='a' type='document'/><window id='b' type='document'/>");
    auto a = find<NEBWindow>(workspace, "a");
    auto b = find<NEBWindow>(workspace, "b");
    // The later window is in front and so active, which makes closing it the case where a
    // successor has to be found.
    ASSERT_EQ(workspace->get_activeDocWindow(), b);
    b->windowClose();
    EXPECT_FALSE(b->get_visible());
    EXPECT_EQ(workspace->get_activeDocWindow(), a);
    EXPECT_TRUE(a->get_active());
    a->windowClose();
    // With no visible document window left there is no active one, rather than a stale pointer to
    // the closed window.
    EXPECT_FALSE(workspace->get_activeDocWindow());
    // A removed window leaves the workspace.
    workspace->removeWindow(a);
    EXPECT_FALSE(a->get_superview());
    // An empty window pointer is answered with a TypeError, not ignored.
    EXPECT_THROW(workspace->openWindow(NEBWindowPtr()), aeris::TypeError);
}

TEST_F(WorkspaceTest, FrontWindowSearchSkipsHiddenLockedAndOtherTypes) {
    auto workspace = start(
        "<window id='doc' type='document'/>"
        "<window id='tool' type='tool'><window id='nested' type='document'/></window>"
        "<window id='locked' type='document'/>");
    // "locked" was declared last and would be the front document, so finding "doc" shows that the
    // lock counts.
    find(workspace, "locked")->set_isLocked(true);
    EXPECT_EQ(workspace->findFrontWindow(workspace, NEBWindow::TYPE_DOCUMENT)->get_id(), "doc");
    EXPECT_EQ(workspace->findFrontWindow(workspace, NEBWindow::TYPE_TOOL)->get_id(), "tool");
    find(workspace, "doc")->set_visible(false);
    // "nested" is a visible document window too, but it sits inside a tool window, and the search
    // does not find it there. With "doc" hidden and "locked" locked, nothing is left.
    EXPECT_FALSE(workspace->findFrontWindow(workspace, NEBWindow::TYPE_DOCUMENT));
    EXPECT_FALSE(workspace->findFrontWindow(workspace, NEBWindow::TYPE_DIALOG));
}

TEST_F(WorkspaceTest, WindowUnderAPointIsNeverTheWorkspace) {
    auto workspace = start("<window id='w' type='document' x='100' y='100' width='200' height='200'/>");
    auto w = find<NEBWindow>(workspace, "w");
    EXPECT_EQ(workspace->findWindowForGlobalPoint(aeris::Point(150, 150)), w);
    // Over the bare workspace the result is null, so callers have to expect it.
    EXPECT_FALSE(workspace->findWindowForGlobalPoint(aeris::Point(10, 10)));
    // The second argument names a window to leave out. The point is inside w, but nothing else
    // lies under it.
    EXPECT_FALSE(workspace->findWindowForGlobalPoint(aeris::Point(150, 150), w));
}

TEST_F(WorkspaceTest, GoingToTheBackgroundHidesToolWindowsAndDeactivates) {
    auto workspace = start("<window id='doc' type='document'/><window id='tool' type='tool'/>");
    auto doc = find<NEBWindow>(workspace, "doc");
    auto tool = find<NEBWindow>(workspace, "tool");
    // Done twice on purpose: a repeated deactivation must not forget which windows to bring back,
    // as the checks after the loop would show.
    for (int i = 0; i < 2; ++i) {
        workspace->setActive(false);
        EXPECT_FALSE(workspace->get_isActive());
        // A window has two containers, one for its views and one for its drawing, and both have to
        // be hidden for it to vanish.
        EXPECT_FALSE(tool->get_viewContainer()->visible());
        EXPECT_FALSE(tool->get_drawContainer()->visible());
        EXPECT_FALSE(doc->get_active());
        EXPECT_FALSE(doc->get_hilited());
    }
    workspace->setActive(true);
    EXPECT_TRUE(tool->get_viewContainer()->visible());
    // The document that was active before comes back as active and hilited without an
    // activateWindow() call.
    EXPECT_TRUE(doc->get_active());
    EXPECT_TRUE(doc->get_hilited());
}

TEST_F(WorkspaceTest, TheTabbedModeQuestionTogglesNothing) {
    auto workspace = start("");
    auto item = NEBObject::create<WorkspaceMenuItem>();
    // Asking whether the command is available also sets the item's check mark to the present mode.
    // Here the mark goes from true to false, as the windows are not tabbed.
    EXPECT_TRUE(NEBControlMessage::test(workspace, NEBWorkspace::COMBINE_AS_TABS_SELECTOR, item));
    EXPECT_FALSE(item->checked);
    EXPECT_FALSE(workspace->get_tabbedWindows());
}

TEST_F(WorkspaceTest, TheCursorFollowsWhatLiesUnderThePointer) {
    auto workspace = start(
        "<window id='w' type='document' x='100' y='100' width='200' height='200'>"
        "<crossView width='50' height='50'/></window>"
        "<dialog id='d' x='600' y='100' width='100' height='100' visible='false'/>");
    auto stage = aeris::Stage::create(1024, 768);
    // Puts the workspace on the stage, so that the pointer moves made there concern its views.
    workspace->setRootContainer(stage);
    struct Step {
        double x, y;
        bool modal;
        bool active;
        const char* cursor;
    };
    // The steps share one workspace and build on each other. Once opened, the dialog stays open,
    // so the modal step has to be the last. Three steps use the same point (110,110), which leaves
    // the state of the workspace as the only reason for a different cursor.
    const Step steps[] = {
        {110, 110, false, true, NEBCursor::CURSOR_CROSS},  // over the cross view
        {250, 250, false, true, ""},                       // elsewhere in the window
        {110, 110, false, false, ""},                      // in the background
        {110, 110, true, true, ""},                        // outside the open dialog
    };
    auto dialog = find<NEBDialog>(workspace, "d");
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
        if (s.modal && !workspace->get_isModal()) dialog->openDialog();
        // Set anew in each step: the third one sends the workspace to the background and the
        // fourth brings it back, so that there only the dialog can suppress the cross.
        workspace->setActive(s.active);
        stage->mouseMove(s.x, s.y);
        // The pointer does not move between the last two steps, so the cursor is worked out again
        // explicitly instead of relying on a change of position.
        workspace->updateCursor();
        EXPECT_EQ(NEBCursor::get_currentCursorID(), s.cursor);
        // A cursor clip exists exactly when a cursor id is set; an empty id goes with no clip.
        EXPECT_EQ(static_cast<bool>(NEBCursor::get_cursorClip()), std::string(s.cursor) != "");
    }
}

}  // namespace
}  // namespace neb
