/*
 * Drives a workspace with scripted pointer events and checks what becomes of its windows. A press
 * picks the track mode from what lies under the pointer, moves then act on the window or tab that
 * was caught, and the release completes or drops the action. The tests go from the close box,
 * moving, sizing and docking to modal dialogs, activation and the tab row. Positions are workspace
 * units, in a workspace of 1024 x 768 unless start is given another size, so the literal
 * coordinates depend on the markup of each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InputTestSupport.h"
#include "neb/view/NEBMenuInterface.h"
#include "neb/core/NEBMenuItemInterface.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using WindowTrackingTest = InputWorld;

TEST_F(WindowTrackingTest, TheCloseBoxClosesOnlyWhenReleasedInside) {
    start(R"(<window id="t" type="tool" x="100" y="100" width="200" height="150"/>)");
    auto tool = find<NEBWindow>(workspace, "t");
    down(105, 105);
    EXPECT_EQ(workspace->trackMode(), NEBWorkspace::TRACK_CLOSE);
    EXPECT_TRUE(tool->get_closeSelected());
    // The press alone closes nothing. Leaving the box unselects it, and the release outside then
    // ends the tracking with the window still open.
    move(150, 150);
    EXPECT_FALSE(tool->get_closeSelected()) << "the box unselects when the pointer leaves it";
    up(150, 150);
    EXPECT_TRUE(tool->get_visible());
    EXPECT_FALSE(tool->get_closeHilited());

    // The same press with a small move inside the box does close the window on release, which
    // shows as the window being hidden.
    down(105, 105);
    move(106, 106);
    up(106, 106);
    EXPECT_FALSE(tool->get_visible());
    EXPECT_FALSE(tool->get_closeSelected());
}

TEST_F(WindowTrackingTest, CloseWinsOverMoveAndSizeOverMove) {
    // At a height of 15 the close box, the size grip and the title bar crowd into one strip, so
    // the order in which they are tested decides the mode.
    start(R"(<window id="t" type="tool" x="100" y="300" width="200" height="15" minHeight="10"/>)");
    struct Case {
        double x, y;
        std::int32_t mode;
    };
    const Case cases[] = {
        {105, 305, NEBWorkspace::TRACK_CLOSE},
        {295, 307, NEBWorkspace::TRACK_SIZE},
        {200, 303, NEBWorkspace::TRACK_MOVE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        down(c.x, c.y);
        EXPECT_EQ(workspace->trackMode(), c.mode);
        up(c.x, c.y);
        // Releasing in the close box hides the window, and the next case could not hit a hidden
        // one.
        find<NEBWindow>(workspace, "t")->set_visible(true);
    }
}

TEST_F(WindowTrackingTest, DraggingMovesWithinTheLimitsAndSizingKeepsTheBounds) {
    start(R"(<window id="t" type="tool" x="100" y="100" width="200" height="150" maxWidth="400"/>)");
    auto tool = find<NEBWindow>(workspace, "t");
    // The window keeps its distance to the pointer, here 50 across and 5 down from its corner. The
    // move by 20 therefore takes x from 100 to 120.
    down(150, 105);
    move(170, 135.5);
    EXPECT_EQ(frame(tool), "120,130 200x150");
    // The pointer is held at 1024,768, and with the grip distance of 50 and 5 the corner ends at
    // 974,763. The window itself may hang over the edge.
    move(2000, 2000);
    EXPECT_EQ(frame(tool), "974,763 200x150") << "the pointer counts only up to the workspace's edges";
    up(2000, 2000);
    // The theme hears of the drag once at its start and once at its end, however many moves lie
    // between.
    EXPECT_THAT(inputLog(), ElementsAre("theme startDrag t", "theme endDrag t"));
    EXPECT_TRUE(workspace->windowPrefsDirty());

    // Back to a known corner, so that the grip lies 5 units inside the lower right corner at
    // 300,250.
    tool->moveTo(100, 100);
    down(295, 245);  // the size grip
    // Sizes follow the distance from the press: 35 to the right gives 235, and 145 upward would
    // give a height of 5, which the minimum raises to 100.
    move(330, 100);
    EXPECT_EQ(frame(tool), "100,100 235x100") << "at least the minimum height of 100";
    // Still measured from the press and not from the limited size before: 605 to the right would
    // give 805, cut to 400, and 55 down gives 205.
    move(900, 300);
    EXPECT_EQ(frame(tool), "100,100 400x205") << "at most the maximum width";
    up(900, 300);
    EXPECT_TRUE(tool->get_displayObject()->mouseChildren());
}

TEST_F(WindowTrackingTest, AToolWindowDroppedOnADockLineDocksThere) {
    start(R"(
      <window id="t" type="tool" x="100" y="100" width="200" height="150"/>
      <window id="flat" type="tool" x="100" y="400" width="200" height="150" canDockHoriz="false"/>
      <window id="d" type="document" x="400" y="100" width="200" height="150"/>)");
    auto tool = find<NEBWindow>(workspace, "t");
    down(150, 105);
    // x 1021 lies on the dock line along the right edge. While the button is held the line is only
    // drawn on the top layer; docking waits for the release.
    move(1021, 300);
    EXPECT_FALSE(workspace->get_topLayer()->graphics().empty()) << "the line is shown as the drop target";
    up(1021, 300);
    EXPECT_TRUE(workspace->get_topLayer()->graphics().empty());
    EXPECT_EQ(tool->get_dockState(), NEBWindow::DOCK_RIGHT);
    // The docked window keeps its width of 200 and ends 2 units before the right edge, at 1022, so
    // it starts at 822. Its height fills the workspace less 2 units above and below: 768 - 4 =
    // 764.
    EXPECT_EQ(frame(tool), "822,2 200x764");
    EXPECT_EQ(tool->get_layer(), NEBWindow::LAYER_TOOLDOCKED);

    // Both windows are released on a dock line and must stay free: one forbids docking at the left
    // and right, the other is a document window.
    for (const char* id : {"flat", "d"}) {
        SCOPED_TRACE(id);
        auto window = find<NEBWindow>(workspace, id);
        // This point is in the title bar but clear of the close box, so the press starts a move.
        down(window->get_x() + 50, window->get_y() + 5);
        move(2, 300);  // on the left edge's line
        up(2, 300);
        EXPECT_EQ(window->get_dockState(), NEBWindow::DOCK_NONE);
    }
}

TEST_F(WindowTrackingTest, ADockedWindowUndocksAtTheFirstMoveOnly) {
    start(R"(<window id="bar" type="tool" dockState="dockTop" width="300" height="30" minHeight="10"/>)");
    auto bar = find<NEBWindow>(workspace, "bar");
    // Docking at the top stretches the window to 1024 - 4 = 1020, while its declared width of 300
    // is kept for later.
    ASSERT_EQ(frame(bar), "2,2 1020x30");
    down(500, 5);
    up(500, 5);
    EXPECT_EQ(bar->get_dockState(), NEBWindow::DOCK_TOP) << "a press without a move changes nothing";

    down(500, 5);
    move(510, 200);
    EXPECT_EQ(bar->get_dockState(), NEBWindow::DOCK_NONE);
    EXPECT_EQ(frame(bar), "370,197 300x30") << "back at its floating width, centred under the pointer";
    // With its only window gone, the top dock no longer takes any room.
    EXPECT_EQ(workspace->get_topDockMargin(), 0);
    // From here on it is an ordinary drag: 10 right and 10 down move the window by the same
    // amount.
    move(520, 210);
    EXPECT_EQ(frame(bar), "380,207 300x30");
    up(520, 210);
    EXPECT_EQ(bar->get_dockState(), NEBWindow::DOCK_NONE);
}

TEST_F(WindowTrackingTest, DockLinesResizeTheWindowBeforeThem) {
    start(R"(
      <window id="L1" type="tool" dockState="dockLeft" width="100" height="100"/>
      <window id="L2" type="tool" dockState="dockLeft" width="100" height="100"/>)");
    auto first = find<NEBWindow>(workspace, "L1");
    // Lines at x 0, 102 (between the two) and 208.
    EXPECT_EQ(workspace->getCursorForPoint({102, 300}), NEBCursor::CURSOR_SPLITSIZEH);
    EXPECT_EQ(workspace->getCursorForPoint({104, 300}), NEBCursor::CURSOR_NONE) << "a docked window covers the line";
    EXPECT_EQ(workspace->getCursorForPoint({500, 300}), NEBCursor::CURSOR_NONE);

    struct Case {
        double toX;
        double width;
    };
    down(102, 300);
    ASSERT_EQ(workspace->trackMode(), NEBWorkspace::TRACK_DOCKSIZE);
    EXPECT_FALSE(first->get_displayObject()->mouseChildren());
    // The width changes by the distance from the press at 102. Moving to 152 adds 50 and gives
    // 150; the move to 5000 is stopped at 924; the move to 0 would give -2 and is held at the
    // minimum of 100.
    for (const Case& c : {Case{152, 150}, Case{5000, 924}, Case{0, 100}}) {
        SCOPED_TRACE(c.toX);
        move(c.toX, 300);
        EXPECT_EQ(first->get_width(), c.width);
        EXPECT_EQ(find(workspace, "L2")->get_x(), 2 + c.width + 2) << "the band is laid out again";
    }
    up(0, 300);
    // The window's children get no mouse events while the line is dragged, and the release has to
    // turn them on again or the window would stay deaf to clicks.
    EXPECT_TRUE(first->get_displayObject()->mouseChildren());
    EXPECT_TRUE(workspace->windowPrefsDirty());

    down(104, 300);  // taken by the workspace, but over the docked window it sizes nothing
    EXPECT_EQ(workspace->trackMode(), NEBWorkspace::TRACK_NONE);
    up(104, 300);
}

TEST_F(WindowTrackingTest, APressOutsideAClickModalDialogEndsIt) {
    start(R"(
      <dialog id="dlg" x="300" y="300" width="200" height="100" clickModal="true" initVisible="false"/>
      <window id="menu" type="menu" x="600" y="300" width="100" height="100"/>)");
    auto dialog = find<NEBDialog>(workspace, "dlg");
    // The dialog is declared hidden and comes up through startModal, which also makes the
    // workspace modal.
    dialog->startModal();
    ASSERT_TRUE(workspace->get_isModal());
    down(650, 350);  // on a menu: the dialog stays
    up(650, 350);
    EXPECT_TRUE(workspace->get_isModal());
    // captureMouse is called directly to see its answer: the press that ends the dialog returns
    // false. The dialog closes with the OK response, as if it had been confirmed.
    EXPECT_FALSE(workspace->captureMouse({10, 700}));
    EXPECT_FALSE(workspace->get_isModal());
    EXPECT_EQ(dialog->get_response(), NEBDialog::RESPONSE_OK);
    EXPECT_FALSE(dialog->get_visible());
}

TEST_F(WindowTrackingTest, AClickActivatesAToolWindowOnlyWhereFocusCanGo) {
    start(R"(
      <window id="d" type="document" x="0" y="0" width="300" height="300"/>
      <window id="t" type="tool" x="400" y="0" width="300" height="300">
        <recordingView id="field" x="0" y="20" width="100" height="50" focus="true"/>
        <recordingView id="label" x="0" y="100" width="100" height="50"/>
        <recordingView id="frozen" x="0" y="200" width="100" height="50" focus="true"/>
      </window>)");
    // The frozen view asks for focus just like the field, but a locked view cannot take it, so a
    // click there must not activate the window.
    view("frozen")->set_isLocked(true);
    struct Case {
        double x, y;
        const char* active;
    };
    // The clicks that activate nothing come first. After the click on the field the tool window is
    // active, and an empty answer could no longer be expected.
    const Case cases[] = {{410, 130, ""}, {410, 230, ""}, {410, 30, "t"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        down(c.x, c.y);
        up(c.x, c.y);
        auto active = workspace->get_activeToolWindow();
        EXPECT_EQ(active ? active->get_id() : "", c.active);
    }
    auto document = find<NEBWindow>(workspace, "d");
    find<NEBWindow>(workspace, "t")->bringToFront();
    down(150, 150);
    up(150, 150);
    EXPECT_EQ(workspace->get_activeDocWindow(), document);
    EXPECT_FALSE(workspace->get_activeToolWindow()) << "the document takes the activation back";
}

TEST_F(WindowTrackingTest, TheCloseBoxHilitesUnderThePointer) {
    start(R"(<window id="t" type="tool" x="100" y="100" width="200" height="150"/>)");
    auto tool = find<NEBWindow>(workspace, "t");
    // No button is pressed in this test: the hilite follows the bare pointer, and the workspace
    // remembers the window whose box is lit so that it can put it out again.
    move(600, 600);  // the pointer enters the workspace
    move(105, 105);
    EXPECT_TRUE(tool->get_closeHilited());
    EXPECT_EQ(workspace->lastCloseWindow(), tool);
    move(150, 150);
    EXPECT_FALSE(tool->get_closeHilited());
    EXPECT_FALSE(workspace->lastCloseWindow());
}

// Gives the ids of the tabbed windows from left to right, so that the front entry is the first
// tab.
std::vector<std::string> tabIds(const std::shared_ptr<NEBWorkspace>& workspace) {
    std::vector<std::string> out;
    for (const auto& window : workspace->get_tabWindowList()) out.push_back(window->get_id());
    return out;
}

// Declared in the order d1, d2, d3, these windows appear in the tab row the other way round, with
// d3 first.
constexpr const char* kThreeDocuments = R"(
  <window id="d1" type="document" width="200" height="150"/>
  <window id="d2" type="document" width="200" height="150"/>
  <window id="d3" type="document" width="200" height="150"/>)";

TEST_F(WindowTrackingTest, TabsAreChosenDraggedAndClosed) {
    start(kThreeDocuments);
    workspace->toggleTabWindows(false);
    ASSERT_THAT(tabIds(workspace), ElementsAre("d3", "d2", "d1"));
    // Tabs at x 0, 160 and 320, 150 wide and 20 high.
    down(200, 10);
    // x 200 falls in the second tab, which runs from 160 to 310, and is 40 units from its left
    // edge. That distance is kept during the drag.
    EXPECT_EQ(workspace->trackMode(), NEBWorkspace::TRACK_TAB);
    EXPECT_EQ(workspace->get_activeDocWindow()->get_id(), "d2") << "pressing a tab chooses its window";
    move(260, 10);
    move(350, 10);  // the tab's right edge at 460, the next one's at 470
    EXPECT_THAT(tabIds(workspace), ElementsAre("d3", "d2", "d1")) << "not yet past the next tab";
    // At 360 the dragged tab reaches from 320 to 470. Its right edge now meets that of d1, and
    // meeting it is enough to change places.
    move(360, 10);
    EXPECT_THAT(tabIds(workspace), ElementsAre("d3", "d1", "d2"));
    // The tab's left edge would be at -30, so d2 passes both other tabs in a single move.
    move(10, 10);
    EXPECT_THAT(tabIds(workspace), ElementsAre("d2", "d3", "d1")) << "to the left it jumps to the reached tab";
    up(10, 10);

    // After the drag d2 is the first tab, so its close box is found at the left end of the row.
    down(5, 10);  // the close box of the active tab
    EXPECT_EQ(workspace->trackMode(), NEBWorkspace::TRACK_TABCLOSE);
    up(5, 10);
    EXPECT_THAT(tabIds(workspace), ElementsAre("d3", "d1"));
    EXPECT_FALSE(find(workspace, "d2")->get_visible());
}

TEST_F(WindowTrackingTest, ATabSwitchFadesTheNewContentInOverTheOld) {
    // The transition has to be loaded before the tabs are switched. Its duration of 100 sets the
    // two steps of 50 below.
    NEBResource::loadResource(aeris::XML::parse(
        R"(<resource><xmlResource id="transitions"><transitions>
             <alphaViewTransition transitionName="tabswitchtransition" duration="100"/>
           </transitions></xmlResource></resource>)"));
    start(kThreeDocuments);
    workspace->toggleTabWindows(false);
    // d3 is the first tab and the one showing its content, and the press at x 200 chooses d2, the
    // second.
    auto oldContent = find<NEBWindow>(workspace, "d3")->get_contentView();
    auto newContent = find<NEBWindow>(workspace, "d2")->get_contentView();
    down(200, 10);
    EXPECT_TRUE(oldContent->get_visible()) << "the old content stays under the fading one";
    EXPECT_TRUE(oldContent->get_viewContainer()->cacheAsBitmap());
    EXPECT_EQ(newContent->get_alpha(), 0);
    // Time passes only when the loop is advanced, so the middle of the fade can be examined
    // exactly. At 50 of 100 the old content must still be there, or the background would show
    // through the half transparent new one.
    loop_->advance(50);
    EXPECT_TRUE(oldContent->get_visible());
    loop_->advance(50);
    EXPECT_EQ(newContent->get_alpha(), 1);
    EXPECT_FALSE(oldContent->get_visible()) << "the end of the fade lays the tabs out again";
    EXPECT_TRUE(newContent->get_visible());
    up(200, 10);
}

// The menu and items the tab-menu button builds, as the controls would provide them.
class TabMenu : public NEBWindow, public NEBMenuInterface {
public:
    std::vector<NEBObjectPtr> items;
    NEBObjectPtr tracked;
    void addItem(const NEBObjectPtr& item) override { items.push_back(item); }
    void removeAllItems() override { items.clear(); }
    void showMenu(bool show, const std::optional<aeris::Point>&) override { set_visible(show); }
    // Takes the first item wherever the pointer is, so a test needs no item layout to make a
    // choice. An empty menu tracks nothing.
    void trackMenu(const aeris::Point&) override { tracked = items.empty() ? nullptr : items.front(); }
    NEBObjectPtr getTrackedItem() override { return tracked; }
};

// Keeps the title and the check mark the workspace gives to an entry of the tab menu.
class TabMenuItem : public NEBObject, public NEBMenuItemInterface {
public:
    std::string title;
    bool checked = false;
    void set_checked(bool value) override { checked = value; }
    void set_title(const std::string& value) override { title = value; }
};

TEST_F(WindowTrackingTest, TheTabMenuListsTheHiddenTabs) {
    std::shared_ptr<TabMenu> menu;
    // The workspace gets its menu and items from this factory by element name. The menu is also
    // kept in the local variable, so the test can look into it later; other names yield null.
    NEBCoreUtils::set_factoryFunction([&](const std::string& name, const aeris::XML&) -> NEBObjectPtr {
        if (name == "menu") {
            menu = NEBObject::createWithXML<TabMenu>(aeris::XML::parse("<menu/>"));
            // The type is set by hand because the bare menu element carries no attributes.
            menu->set_type(NEBWindow::TYPE_MENU);
            return menu;
        }
        if (name == "menuItem") return NEBObject::create<TabMenuItem>();
        return nullptr;
    });
    // Four tabs of 150 with gaps of 10 need 630 units, more than the 500 given to start. Three
    // need 470 and fit, so d1, the last in the row, is left for the menu.
    start(R"(
      <window id="d1" type="document" width="200" height="150" title="First"/>
      <window id="d2" type="document" width="200" height="150"/>
      <window id="d3" type="document" width="200" height="150"/>
      <window id="d4" type="document" width="200" height="150"/>)",
          500, 400);
    workspace->toggleTabWindows(false);
    ASSERT_TRUE(workspace->tabMenuEnabled());
    down(5, 5);  // the menu button
    up(5, 5);    // a click: the menu stays open
    // The factory refers to the local menu variable and must not stay installed once this test has
    // returned.
    NEBCoreUtils::set_factoryFunction(nullptr);
    ASSERT_TRUE(menu);
    // Tracking goes on after the button is up, so the next press still reaches the open menu.
    EXPECT_TRUE(NEBView::get_keepTracking());
    ASSERT_EQ(menu->items.size(), 1u) << "only the tab the row cannot show";
    auto item = std::dynamic_pointer_cast<TabMenuItem>(menu->items.front());
    EXPECT_EQ(item->title, "First");
    EXPECT_FALSE(item->checked);
    EXPECT_TRUE(menu->get_visible());

    move(60, 60);
    down(60, 60);
    up(60, 60);
    EXPECT_EQ(tabIds(workspace).front(), "d1") << "the chosen window moves to the first tab";
    EXPECT_EQ(workspace->get_activeDocWindow()->get_id(), "d1");
    EXPECT_FALSE(menu->get_visible());
    // Choosing also cleans up: the items are dropped and the menu is taken out of the workspace.
    EXPECT_TRUE(menu->items.empty());
    EXPECT_FALSE(menu->get_superview()) << "the menu leaves the workspace";
}

}  // namespace
}  // namespace neb::test
