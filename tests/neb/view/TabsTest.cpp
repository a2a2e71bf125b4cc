/*
 * Checks the mode in which a workspace shows its document windows as tabs. The tests open windows
 * from markup, switch the mode with toggleTabWindows or the combine command, and compare the tab
 * order, the frames and which content is visible. The same call switches the mode on and off, so
 * its effect depends on the current state. Its argument chooses whether the change is animated,
 * and most tests pass false to see the end state at once.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InputTestSupport.h"
#include "neb/view/NEBViewRectTransition.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using TabsTest = InputWorld;

// Windows d1, d2 and so on, each 10 further right and down than the one before. The different
// places let a test tell whether a window got its own frame back.
std::string documents(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i + 1);
        out += "<window id=\"d" + n + "\" type=\"document\" x=\"" + std::to_string(10 * i) + "\" y=\"" +
               std::to_string(10 * i) + "\" width=\"200\" height=\"150\" toolTip=\"doc " + n + "\"/>";
    }
    return out;
}

// Lists the ids in tab order and marks the tabs that found no room in the row.
std::vector<std::string> tabOrder(const std::shared_ptr<NEBWorkspace>& workspace) {
    std::vector<std::string> out;
    for (const auto& window : workspace->get_tabWindowList()) {
        out.push_back(window->get_id() + (window->get_tabInfo().get("visible").asBool() ? "" : " hidden"));
    }
    return out;
}

TEST_F(TabsTest, TabsThatDoNotFitTheRowAreHiddenBehindTheMenu) {
    struct Case {
        double width;
        int windows;
        bool menu;
    };
    // The row is the workspace's width; each tab takes 150 and the gap after it 10.
    const Case cases[] = {{500, 3, false}, {480, 3, false}, {479, 3, true}, {500, 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " / " << c.windows);
        start(documents(c.windows), c.width, 400);
        workspace->toggleTabWindows(false);
        EXPECT_EQ(workspace->tabMenuEnabled(), c.menu);
        const auto order = tabOrder(workspace);
        ASSERT_EQ(order.size(), static_cast<std::size_t>(c.windows));
        // The tabs that fit come first, so the hidden ones are at the end of the order.
        const std::size_t shown = c.width >= 480 ? 3 : 2;
        for (std::size_t i = 0; i < order.size(); ++i) {
            EXPECT_EQ(order[i].find("hidden") == std::string::npos, i < shown) << order[i];
        }
    }
}

TEST_F(TabsTest, TabbedWindowsShareTheAreaBelowTheRow) {
    start(documents(3) + R"(<window id="side" type="tool" dockState="dockLeft" width="100" height="50"/>)", 1024, 768);
    workspace->toggleTabWindows(false);
    // The front-most document window gets the first tab and stays active.
    EXPECT_THAT(tabOrder(workspace), ElementsAre("d3", "d2", "d1"));
    EXPECT_EQ(workspace->get_activeDocWindow()->get_id(), "d3");
    // The docked tool window takes 106 on the left. The frames below follow from it: 1024 - 106 =
    // 918 wide and, under a row of 20, 768 - 20 = 748 high.
    const double left = workspace->get_leftDockMargin();
    ASSERT_EQ(left, 106);
    for (const char* id : {"d1", "d2", "d3"}) {
        SCOPED_TRACE(id);
        auto window = find<NEBWindow>(workspace, id);
        EXPECT_EQ(frame(window), "106,20 918x748");
        EXPECT_EQ(window->get_contentView()->get_visible(), std::string(id) == "d3") << "only the active one shows";
        EXPECT_EQ(window->get_sizeBehaveX(), "scale");
    }
    const Value tab = find<NEBWindow>(workspace, "d2")->get_tabInfo();
    // The second tab starts one tab and one gap after the margin: 106 + 150 + 10 = 266. The first
    // ends at 256, so x 260 falls between them.
    EXPECT_EQ(tab.get("tabRect").get("x").asNumber(), 266);
    EXPECT_THAT(inputLog(), testing::Contains("theme tabBackground 106,0,918,768"));

    EXPECT_EQ(workspace->getTabIdxForPoint({270, 5}), 1);
    EXPECT_EQ(workspace->getTabIdxForPoint({260, 5}), -1) << "in the gap";
    // The copy refers to the same tab object, so the change reaches the workspace although tab
    // itself is const.
    Value(tab).set("visible", false);
    EXPECT_EQ(workspace->getTabIdxForPoint({270, 5}), -1) << "an invisible tab is not hit";
}

TEST_F(TabsTest, SwitchingOffPutsEveryWindowBack) {
    start(documents(2), 1024, 768);
    workspace->toggleTabWindows(false);
    const std::string opened = R"(<window id="late" type="document" x="300" y="200" width="250" height="120"
                                          initVisible="false"/>)";
    // Opened while the mode is on, this window gets the last tab. It must still return to the
    // frame in its markup, which it has not been shown at.
    auto late = build<NEBWindow>(opened);
    workspace->addWindow(late);
    workspace->openWindow(late);
    EXPECT_THAT(tabOrder(workspace), ElementsAre("d2", "d1", "late"));
    // The second call switches the mode off.
    workspace->toggleTabWindows(false);
    EXPECT_FALSE(workspace->get_tabbedWindows());
    EXPECT_TRUE(workspace->get_tabWindowList().empty());
    EXPECT_FALSE(workspace->get_tabLayer()->visible());
    EXPECT_EQ(frame(find(workspace, "d1")), "0,0 200x150");
    EXPECT_EQ(frame(find(workspace, "d2")), "10,10 200x150");
    EXPECT_EQ(frame(late), "300,200 250x120");
    for (const char* id : {"d1", "d2", "late"}) {
        EXPECT_TRUE(find<NEBWindow>(workspace, id)->get_contentView()->get_visible()) << id;
        EXPECT_EQ(find(workspace, id)->get_sizeBehaveY(), "top") << id;
    }
}

TEST_F(TabsTest, SwitchingOnWithoutDocumentsShowsAnEmptyRow) {
    start(R"(<window id="hidden" type="document" width="200" height="150" initVisible="false"/>)");
    // Animation is asked for, but there is no window to move, so no transition may be left
    // running.
    workspace->toggleTabWindows(true);
    EXPECT_TRUE(workspace->get_tabbedWindows());
    EXPECT_TRUE(workspace->get_tabWindowList().empty()) << "an invisible document window gets no tab";
    EXPECT_TRUE(workspace->get_tabLayer()->visible());
    EXPECT_TRUE(NEBAnimationManager::get_instance()->get_transitionList().empty());
}

TEST_F(TabsTest, TheActiveWindowMovesIntoItsTabAnimated) {
    // The transition is found by its name and lasts 100, the same amount by which the loop is
    // advanced below.
    NEBResource::loadResource(aeris::XML::parse(
        R"(<resource><xmlResource id="transitions"><transitions>
             <viewRectTransition transitionName="viewastabtransition" duration="100"/>
           </transitions></xmlResource></resource>)"));
    start(documents(1), 1024, 768);
    auto window = find(workspace, "d1");
    workspace->toggleTabWindows(true);
    EXPECT_EQ(frame(window), "0,0 200x150") << "the animation starts at the old place";
    loop_->advance(100);
    EXPECT_EQ(frame(window), "0,20 1024x748");

    // Switching off runs the same way back: the frame stays in the tab until the loop has
    // advanced.
    workspace->toggleTabWindows(true);
    EXPECT_EQ(frame(window), "0,20 1024x748");
    loop_->advance(100);
    EXPECT_EQ(frame(window), "0,0 200x150");
}

TEST_F(TabsTest, TheCombineCommandTogglesTheMode) {
    start(documents(1));
    // The command needs no sender. Taking it switches the mode and marks the window preferences as
    // changed.
    auto command = std::make_shared<NEBControlMessage>(NEBWorkspace::COMBINE_AS_TABS_SELECTOR, nullptr, false);
    EXPECT_TRUE(workspace->takeMessage(command));
    EXPECT_TRUE(workspace->get_tabbedWindows());
    EXPECT_TRUE(workspace->windowPrefsDirty());
}

}  // namespace
}  // namespace neb::test
