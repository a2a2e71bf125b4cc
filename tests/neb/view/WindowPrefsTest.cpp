/*
 * Checks that a workspace can write its window layout as a windowPrefs element and take such an
 * element back. Each test builds a workspace from markup with start, then either flattens the
 * written element into strings or feeds in a parsed record and looks at the windows. Records and
 * windows are matched by id, so the ids in the markup and in the record have to agree. The cases
 * cover docking order, unusable numbers, places beyond the workspace's edges and the tabbed mode.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InputTestSupport.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using WindowPrefsTest = InputWorld;

// Gives one line per window element in document order, so a comparison covers the order of the
// records as well as their values. The form is "id visible x,y WxH dockState dockIdx", for example
// "floating true 10.5,20 200x150 dockNone -1".
std::vector<std::string> recorded(const aeris::XML& prefs) {
    std::vector<std::string> out;
    for (const aeris::XML& window : prefs.elements("windows").elements("window")) {
        out.push_back(window.attribute("id") + " " + window.attribute("visible") + " " + window.attribute("x") + "," +
                      window.attribute("y") + " " + window.attribute("width") + "x" + window.attribute("height") + " " +
                      window.attribute("dockState") + " " + window.attribute("dockIdx"));
    }
    return out;
}

TEST_F(WindowPrefsTest, OnlyNamedToolWindowsAreRecorded) {
    // The document window and the tool window without an id are the two that must be missing from
    // the record. The hidden docked window is still written: it holds dock index 1, but its place
    // stays 0,0 because the layout gives it no room.
    start(R"(
      <window id="doc" type="document" width="200" height="150"/>
      <window type="tool" width="200" height="150"/>
      <window id="floating" type="tool" x="10.5" y="20" width="200" height="150"/>
      <window id="first" type="tool" dockState="dockLeft" width="100" height="100" canSize="false"/>
      <window id="second" type="tool" dockState="dockLeft" width="100" height="100" canSize="false"
              initVisible="false"/>)");
    const aeris::XML prefs = workspace->writeWindowPrefXML();
    EXPECT_EQ(prefs.localName(), "windowPrefs");
    EXPECT_EQ(prefs.attribute("windowsAsTabs"), "false");
    // Back to front: the docked windows lie behind the floating one.
    EXPECT_THAT(recorded(prefs), ElementsAre("first true 2,2 100x100 dockLeft 0", "second false 0,0 100x100 dockLeft 1",
                                             "floating true 10.5,20 200x150 dockNone -1"));
    // The root holds the windows list first and the containers element second, and nothing else.
    EXPECT_EQ(prefs.elements().length(), 2u);
    EXPECT_EQ(prefs.elements()[1].localName(), "containers");
}

TEST_F(WindowPrefsTest, ReadingDocksAgainInIndexOrder) {
    start(R"(
      <window id="a" type="tool" width="100" height="30" minHeight="10" canSize="false"/>
      <window id="b" type="tool" width="100" height="40" minHeight="10" canSize="false"/>
      <window id="c" type="tool" width="100" height="50" minHeight="10" canSize="false"/>
      <window id="other" type="tool" x="5" y="6" width="100" height="100"/>
      <window id="doc" type="document" width="200" height="150"/>)");
    // Written by hand with the indexes out of order; "10" must come after "2".
    workspace->readWindowPrefXML(aeris::XML::parse(R"(
      <windowPrefs windowsAsTabs="false">
        <windows>
          <window id="c" visible="true" x="0" y="0" width="100" height="50" dockState="dockTop" dockIdx="10"/>
          <window id="a" visible="true" x="0" y="0" width="100" height="30" dockState="dockTop" dockIdx="0"/>
          <window id="b" visible="True" x="0" y="0" width="100" height="40" dockState="dockTop" dockIdx="2"/>
          <window id="ghost" visible="true" dockState="dockTop" dockIdx="1"/>
        </windows>
        <containers/>
      </windowPrefs>)"));
    // The indexes read are 0, 2 and 10, and the workspace closes the gaps to 0, 1 and 2. The ghost
    // record names no existing window, so its index 1 takes no slot. Comparing the indexes as text
    // would put "10" before "2" and swap b and c.
    std::vector<std::string> order;
    for (const char* id : {"a", "b", "c"}) {
        auto window = find<NEBWindow>(workspace, id);
        order.push_back(id + std::string(" ") + std::to_string(workspace->getWindowDockIdx(window)));
    }
    EXPECT_THAT(order, ElementsAre("a 0", "b 1", "c 2"));
    EXPECT_FALSE(find(workspace, "b")->get_visible()) << "only the text \"true\" shows a window";
    // The first 2 is the space above the band, 30 is the height of a, and the second 2 is the
    // space between docked windows, which puts c at 34. A visible b would push it further down by
    // its own height and another gap.
    EXPECT_EQ(find(workspace, "c")->get_y(), 2 + 30 + 2) << "b is hidden, so c follows a";
    EXPECT_EQ(find(workspace, "other")->get_x(), 5) << "a window the element does not name keeps its state";
    const auto& windows = workspace->get_contentView()->get_subviews();
    // The place in the subview list is the stacking order, where a later view is drawn in front of
    // an earlier one.
    auto position = [&](const NEBViewPtr& view) {
        return std::find(windows.begin(), windows.end(), view) - windows.begin();
    };
    EXPECT_LT(position(workspace->dockBackground()), position(find(workspace, "a")))
        << "docked windows end in front of the others of their layer";
    EXPECT_LT(position(find(workspace, "a")), position(find(workspace, "b")));
    EXPECT_LT(position(find(workspace, "b")), position(find(workspace, "c")));
    EXPECT_FALSE(workspace->get_tabbedWindows());
}

TEST_F(WindowPrefsTest, ADamagedRecordDoesNotMoveWindowsToNowhere) {
    start(R"(<window id="t" type="tool" x="40" y="50" width="200" height="150"/>)");
    workspace->readWindowPrefXML(aeris::XML::parse(R"(
      <windowPrefs>
        <windows>
          <window id="t" visible="true" x="abc" y="60" width="250" height="150" dockState="dockNone" dockIdx="-1"/>
        </windows>
      </windowPrefs>)"));
    // Each value is judged by itself: the unusable x is passed over while y and width from the
    // same record still apply.
    auto tool = find(workspace, "t");
    EXPECT_EQ(tool->get_x(), 40) << "no number: the window keeps its place";
    EXPECT_EQ(tool->get_y(), 60);
    EXPECT_EQ(tool->get_width(), 250);
}

// Places kept on a larger screen: the title bar comes back within the workspace
// (1024 x 768), with a grip of it across.
TEST_F(WindowPrefsTest, RestoredPlacesKeepTheTitleBarOnScreen) {
    start(R"(<window id="t" type="tool" x="40" y="50" width="200" height="150"/>)");
    struct Case {
        const char* x;
        const char* y;
        double shownX, shownY;
    };
    // The x limits leave 40 units of the window in view: 1500 becomes 984, and -1000 becomes -160,
    // where the 200 wide window ends at 40. For y the limits are 0 and 752, which leaves 16 units
    // above the lower edge. At -150 the window still shows 50 units, so that place is kept as it
    // is.
    for (const Case& c :
         {Case{"100", "-300", 100, 0}, Case{"1500", "2000", 1024 - 40, 768 - 16}, Case{"-1000", "40", 40 - 200, 40},
          Case{"-150", "700", -150, 700}, Case{"600", "400", 600, 400}}) {
        SCOPED_TRACE(std::string(c.x) + "," + c.y);
        // The same window is used for all cases. Every record gives both coordinates, so a case
        // does not depend on where the one before left the window.
        workspace->readWindowPrefXML(aeris::XML::parse(
            std::string(R"(<windowPrefs><windows><window id="t" visible="true" x=")") + c.x + "\" y=\"" + c.y +
            R"(" width="200" height="150" dockState="dockNone" dockIdx="-1"/></windows></windowPrefs>)"));
        auto tool = find(workspace, "t");
        EXPECT_EQ(tool->get_x(), c.shownX);
        EXPECT_EQ(tool->get_y(), c.shownY);
    }
}

TEST_F(WindowPrefsTest, TheTabbedModeFollowsTheElement) {
    start(R"(<window id="doc" type="document" width="200" height="150"/>)");
    struct Case {
        const char* attribute;
        bool tabbed;
    };
    // The first case comes twice because reading sets the mode and must not toggle it: a second
    // "true" has to leave the tabs on. "TRUE" then switches them off, as only the exact lower case
    // text counts.
    for (const Case& c : {Case{R"(windowsAsTabs="true")", true}, Case{R"(windowsAsTabs="true")", true},
                          Case{R"(windowsAsTabs="TRUE")", false}, Case{"", false}}) {
        SCOPED_TRACE(c.attribute);
        workspace->readWindowPrefXML(aeris::XML::parse(std::string("<windowPrefs ") + c.attribute + "/>"));
        EXPECT_EQ(workspace->get_tabbedWindows(), c.tabbed);
    }
}

}  // namespace
}  // namespace neb::test
