/*
 * Checks how a workspace lays out its docked windows and keeps that layout current. The tests
 * build a workspace from window XML, then compare the dock lines, the margins and the window
 * frames with worked-out coordinates. Docking or undocking changes a window's state, and
 * calculateDocking() then turns the states into positions, so the tests call it before they look
 * at frames. The later tests cover finding a line near a point, the drawn background, dialogs on a
 * resize and the new layout after a hide transition.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InputTestSupport.h"
#include "neb/view/NEBViewVisibleTransition.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using DockingTest = InputWorld;

// "type idx x1,y1-x2,y2" plus " sizable".
std::vector<std::string> lines(const std::shared_ptr<InspectedWorkspace>& workspace, const std::string& type) {
    // Keeps the workspace's own order, so an ElementsAre on the result also checks that the lines
    // run from the edge inwards.
    std::vector<std::string> out;
    for (const Value& line : workspace->dockLines().items()) {
        if (line.get("type").asString() != type) continue;
        // Whole coordinates come out without decimals, which keeps the expected strings short.
        auto n = [&](const char* key) { return aeris::numberToString(line.get(key).asNumber()); };
        out.push_back(n("idx") + " " + n("x1") + "," + n("y1") + "-" + n("x2") + "," + n("y2") +
                      (line.get("canSize").asBool() ? " sizable" : ""));
    }
    return out;
}

TEST_F(DockingTest, BandsStackFromTheirEdgeWithALineBeforeEachWindow) {
    start(R"(
      <window id="A" type="tool" dockState="dockTop" width="300" height="30" minHeight="10" canSize="true"/>
      <window id="B" type="tool" dockState="dockTop" width="300" height="40" minHeight="10" canSize="false"/>
      <window id="L" type="tool" dockState="dockLeft" width="100" height="100" canSize="true"/>
      <window id="R" type="tool" dockState="dockRight" width="120" height="100" canSize="false"/>)");
    EXPECT_THAT(lines(workspace, "dockTop"), ElementsAre("0 0,0-1024,0", "1 0,32-1024,32 sizable", "2 0,78-1024,78"));
    EXPECT_EQ(workspace->get_topDockMargin(), 78);
    // The width is 1024 less 2 on both sides; B cannot be sized and keeps its 300.
    EXPECT_EQ(frame(find(workspace, "A")), "2,2 1020x30") << "a sizable window spans the band";
    EXPECT_EQ(frame(find(workspace, "B")), "2,34 300x40");

    EXPECT_THAT(lines(workspace, "dockBottom"), ElementsAre("0 0,768-1024,768"))
        << "an empty band: one line at its edge";
    EXPECT_EQ(workspace->get_bottomDockMargin(), 0);

    // The side bands lie between the top and the bottom band; without a bottom band a
    // sizable window reaches down to the vertical margin.
    EXPECT_THAT(lines(workspace, "dockLeft"), ElementsAre("0 0,78-0,768", "1 106,78-106,768 sizable"));
    // Starts at the top margin of 78 and ends 2 above the bottom edge: 768 - 2 - 78 = 688.
    EXPECT_EQ(frame(find(workspace, "L")), "2,78 100x688");
    EXPECT_EQ(workspace->get_leftDockMargin(), 106);
    // The right band is counted from the other edge: R ends at 1022 and starts at 902, and the
    // closing line lies 4 further in, at 898. That gives the margin of 1024 - 898 = 126.
    EXPECT_THAT(lines(workspace, "dockRight"), ElementsAre("0 1024,78-1024,768", "1 898,78-898,768"));
    EXPECT_EQ(frame(find(workspace, "R")), "902,78 120x100");
    EXPECT_EQ(workspace->get_rightDockMargin(), 126);
}

TEST_F(DockingTest, MenusSpanOnlyTheTopBandAndSidesStartAtTheMargin) {
    start(R"(
      <window id="topMenu" type="menu" dockState="dockTop" width="100" height="20" minHeight="10" canSize="false"/>
      <window id="bottomMenu" type="menu" dockState="dockBottom" width="100" height="20" minHeight="10" canSize="false"/>
      <window id="hidden" type="tool" dockState="dockBottom" width="100" height="20" initVisible="false"/>)",
          1024, 768);
    // The top menu is stretched to the band although it cannot be sized; the bottom one keeps its
    // width of 100.
    EXPECT_EQ(frame(find(workspace, "topMenu")), "2,2 1020x20");
    EXPECT_EQ(frame(find(workspace, "bottomMenu")), "2,746 100x20");
    EXPECT_NE(find<NEBWindow>(workspace, "topMenu")->get_layer(), NEBWindow::LAYER_TOOLDOCKED)
        << "a menu keeps its layer";
    // The hidden window holds index 1, so the closing line gets index 2. It lies at 742, which is
    // 4 above the menu's top at 746: the hidden window takes no room.
    EXPECT_THAT(lines(workspace, "dockBottom"), ElementsAre("0 0,768-1024,768", "2 0,742-1024,742"))
        << "a hidden window is skipped but keeps its index";

    auto workspace2 = start(R"(
      <window id="side" type="tool" dockState="dockRight" width="100" height="50" canSize="true"/>)");
    // x is 1024 - 2 - 100 = 922, and the height is 768 less 2 above and below.
    EXPECT_EQ(frame(find(workspace2, "side")), "922,2 100x764") << "no top or bottom band: inset by the margin";
}

TEST_F(DockingTest, DockingSavesTheFloatingStateAndUndockingGivesItBack) {
    start(R"(
      <window id="t" type="tool" x="50" y="60" width="200" height="150" canSize="true"/>
      <window id="d" type="document" x="0" y="0" width="200" height="150"/>
      <window id="u" type="tool" dockState="dockLeft" width="80" height="80"/>)");
    auto tool = find<NEBWindow>(workspace, "t");
    // Differs from the "scale" that docking sets, so the check after undocking shows that the old
    // value was really given back.
    tool->set_sizeBehaveX("center");
    workspace->dockWindow(tool, NEBWindow::DOCK_TOP);
    workspace->calculateDocking();
    EXPECT_EQ(tool->get_layer(), NEBWindow::LAYER_TOOLDOCKED);
    EXPECT_EQ(tool->get_sizeBehaveX(), "scale");
    EXPECT_EQ(frame(tool), "2,2 1020x150");

    // Layer, size behaviour and width must all return to their floating values, and the band left
    // empty must give up its margin.
    workspace->undockWindow(tool);
    workspace->calculateDocking();
    EXPECT_EQ(tool->get_dockState(), NEBWindow::DOCK_NONE);
    EXPECT_EQ(tool->get_layer(), NEBWindow::LAYER_TOOL);
    EXPECT_EQ(tool->get_sizeBehaveX(), "center");
    EXPECT_EQ(tool->get_width(), 200) << "back at its floating width";
    EXPECT_EQ(workspace->get_topDockMargin(), 0);

    auto document = find<NEBWindow>(workspace, "d");
    // The refused request leaves the window's state as it was.
    workspace->dockWindow(document, NEBWindow::DOCK_LEFT);
    EXPECT_EQ(document->get_dockState(), NEBWindow::DOCK_NONE) << "only tool and menu windows dock";

    // Index 0 is nearest to the edge; past the end appends.
    workspace->dockWindow(tool, NEBWindow::DOCK_LEFT, 0);
    workspace->calculateDocking();
    EXPECT_EQ(workspace->getWindowDockIdx(tool), 0);
    EXPECT_EQ(workspace->getWindowDockIdx(find<NEBWindow>(workspace, "u")), 1);
    EXPECT_EQ(tool->get_x(), 2);
}

TEST_F(DockingTest, DockLinesAreFoundWithinFiveUnitsOnTheirEdgesOnly) {
    start(R"(<window id="A" type="tool" dockState="dockTop" width="300" height="30" minHeight="10" canSize="true"/>)");
    // The top band's lines lie at y 0 and 36.
    struct Case {
        double x, y;
        bool vertical, horizontal;
        const char* found;  // "type idx", or "" for none
    };
    // For the line at y 36 the reach runs from 31, which still counts, up to but not including 41.
    // The left band is empty, so its one line lies at x 0, and the point at x 3 finds it unless
    // vertical lines are ruled out.
    const Case cases[] = {
        {500, 31, true, true, "dockTop 1"}, {500, 40.9, true, true, "dockTop 1"},
        {500, 41, true, true, ""},   // the lower bound is exclusive
        {500, 31, true, false, ""},  // horizontal lines not admitted
        {3, 300, true, true, "dockLeft 0"}, {3, 300, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const Value line = workspace->getDockLine({c.x, c.y}, c.vertical, c.horizontal);
        // A result that is not a map means that no line was found.
        const std::string found =
            line.isMap() ? line.get("type").asString() + " " + line.get("idx").asString() : std::string();
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(DockingTest, TheBackgroundShowsTheBandsWhileActive) {
    start(R"(<window id="A" type="tool" dockState="dockTop" width="300" height="30" minHeight="10"/>)");
    auto& graphics = workspace->dockBackground()->get_displayObject()->graphics();
    // The band reaches from y 0 to its margin at 36, so 10 hits the drawing and 300 does not.
    EXPECT_TRUE(graphics.hitTest(500, 10));
    EXPECT_FALSE(graphics.hitTest(500, 300));
    workspace->setActive(false);
    EXPECT_TRUE(graphics.empty());
    workspace->setActive(true);
    EXPECT_TRUE(graphics.hitTest(500, 10));
}

TEST_F(DockingTest, OpenDialogsAreCentredAgainWhenTheWorkspaceResizes) {
    start(R"(
      <dialog id="centred" width="400" height="300" centerPosition="true" initVisible="false"/>
      <dialog id="free" x="10" y="20" width="100" height="100" sizeY="center" initVisible="false"/>)");
    auto centred = find<NEBDialog>(workspace, "centred");
    auto free = find<NEBDialog>(workspace, "free");
    // Opened first, so it lies below the other dialog; the resize must reach the whole stack and
    // not just the top.
    workspace->openDialog(free);
    workspace->openDialog(centred);
    workspace->sizeTo(1024, 768);
    EXPECT_EQ(frame(centred), "312,156 400x300");
    workspace->sizeTo(800, 600);
    // x is (800 - 400) / 2 = 200 and y is (600 - 300) / 3 = 100. The other dialog is centred
    // through its size behaviour and takes the half: (600 - 100) / 2 = 250.
    EXPECT_EQ(frame(centred), "200,100 400x300");
    EXPECT_EQ(frame(free), "10,250 100x100") << "only its centred axis moves";
}

TEST_F(DockingTest, AShowOrHideTransitionEndsWithTheDockingLaidOutAgain) {
    start(R"(<window id="A" type="tool" dockState="dockTop" width="300" height="30" minHeight="10"/>)");
    auto window = find<NEBWindow>(workspace, "A");
    // Cleared first, so that the mark found at the end must come from the hiding.
    workspace->clearWindowPrefsDirty();
    auto transition = NEBObject::create<NEBViewVisibleTransition>();
    transition->set_trigger(window);
    transition->set_duration(50);
    NEBAnimationManager::get_instance()->addTransition(transition);
    window->set_visible(false);  // what a hiding client does
    // The window is already set to hidden, but its room of 2 + 30 + 4 = 36 is kept until the
    // transition has run its 50 units.
    EXPECT_EQ(workspace->get_topDockMargin(), 36);
    loop_->advance(50);
    EXPECT_EQ(workspace->get_topDockMargin(), 0);
    EXPECT_TRUE(workspace->windowPrefsDirty());
}

}  // namespace
}  // namespace neb::test
