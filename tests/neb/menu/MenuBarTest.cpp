/*
 * Checks how a menu bar collects its menus, lays out their titles and follows the mouse from title
 * to title into the open menu. The bar is built from markup by startBar and then driven through
 * stage mouse events, with the result read from the messages at the target "t" and from the bar's
 * menu list. The bars are also kept in a static list, which a bar leaves on deleteView.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MenuTestSupport.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A bar 400 x 20 at (0, 0) with the referenced menu "Window" first, then "File" and
// "Edit" written inside it; titles 40 wide from x 8: Window 8..48, File 48..88, Edit
// 88..128. Menus open at the title's bottom-left, rows from y 30.
class MenuBarTest : public MenuWorld {
protected:
    // The menuRef without a name and the one naming "t", which is a view and no menu, add no
    // entry, so three titles remain. The "window" menu is passed apart from the bar's markup, in
    // the second argument.
    void startBar(const std::string& barAttributes = "") {
        startMenus(R"(<menuBar id="bar" x="0" y="0" width="400" height="20" )" + barAttributes + R"(>
                        <menu id="file" title="File"><menuItem title="Open" target="t" selector="openFile"/></menu>
                        <menuRef/><menuRef menu="t"/><menuRef menu="window"/>
                        <menu id="edit" title="Edit"><menuItem title="Cut" target="t" selector="cutText"/></menu>
                      </menuBar>
                      <recordingTarget id="t" x="0" y="300" width="10" height="10"/>)",
                   R"(<menu id="window" title="Window"><menuItem title="Next" target="t" selector="next"/></menu>)");
        bar = object<NEBMenuBar>("bar");
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& entry : bar->get_menuList()) out.push_back(entry->menu->get_title());
        return out;
    }

    std::shared_ptr<NEBMenuBar> bar;
};

TEST_F(MenuBarTest, ReferencedMenusComeFirstAndInnerMenusLeaveTheTree) {
    startBar();
    EXPECT_THAT(titles(), ElementsAre("Window", "File", "Edit"));
    for (const auto& entry : bar->get_menuList()) {
        EXPECT_FALSE(entry->menu->get_visible());
        // The bar keeps an inner menu in its list, not as a subview.
        EXPECT_NE(entry->menu->get_superview(), bar);
    }
    const auto& list = bar->get_menuList();
    // The first title starts at 8 and each is 40 wide, which gives 8, 48 and 88.
    EXPECT_EQ(list[0]->rect.x, 8);
    EXPECT_EQ(list[1]->rect.x, 48);
    EXPECT_EQ(list[2]->rect.x, 88);
    EXPECT_EQ(list[2]->rect.width, 40);
    EXPECT_EQ(list[2]->rect.height, 20);
    EXPECT_THAT(NEBMenuBar::get_menuBars(), ElementsAre(bar));
    bar->deleteView();
    EXPECT_THAT(NEBMenuBar::get_menuBars(), IsEmpty());
}

TEST_F(MenuBarTest, PressingSlidingAndTapping) {
    // The cases run in order on one bar. The tap has to stay last: it leaves "File" open, and the
    // steps after the loop start from that open menu.
    const struct {
        const char* name;
        std::pair<double, double> press;
        std::vector<std::pair<double, double>> moves;
        std::pair<double, double> release;
        std::vector<std::string> messages;
        const char* openAfter;  // the menu left open ("" for none)
    } cases[] = {
        {"press on File, into its menu, release on Open",
         {60, 10},
         {{60, 40}},
         {60, 40},
         {"t openFile controlStateNone value 0"},
         ""},
        {"slide to Edit, down, release on Cut",
         {60, 10},
         {{100, 10}, {100, 40}},
         {100, 40},
         {"t cutText controlStateNone value 0"},
         ""},
        {"off the bar keeps the menu; released on nothing", {60, 10}, {{300, 300}}, {300, 300}, {}, ""},
        {"between titles opens nothing until a title is reached",
         {200, 10},
         {{20, 10}, {20, 40}},
         {20, 40},
         {"t next controlStateNone value 0"},
         ""},
        {"a tap keeps the menu open", {60, 10}, {}, {60, 10}, {}, "File"},
    };
    startBar();
    for (const auto& c : cases) {
        inputLog().clear();
        stage->mouseDown(c.press.first, c.press.second);
        for (const auto& [x, y] : c.moves) stage->mouseMove(x, y);
        stage->mouseUp(c.release.first, c.release.second);
        EXPECT_EQ(targetMessages(), c.messages) << c.name;
        std::string open;
        // The titles of visible menus are joined, so two menus open at once would give "FileEdit"
        // and fail the comparison. A title must be selected exactly while its menu shows.
        for (const auto& entry : bar->get_menuList()) {
            if (entry->menu->get_visible()) open += entry->menu->get_title();
            EXPECT_EQ(entry->selected, entry->menu->get_visible()) << c.name;
        }
        EXPECT_EQ(open, c.openAfter) << c.name;
    }
    // After the tap: the next press is absorbed, the release after a move chooses.
    inputLog().clear();
    // The press lands on the row "Open" (y 30..50) but chooses nothing by itself; the message
    // comes with the release.
    stage->mouseDown(60, 35);
    stage->mouseMove(60, 40);
    stage->mouseUp(60, 40);
    EXPECT_THAT(targetMessages(), ElementsAre("t openFile controlStateNone value 0"));
    EXPECT_FALSE(menuNamed("window")->get_visible());
}

TEST_F(MenuBarTest, TheInitHookRunsOutsideTheEditorOnly) {
    std::vector<std::string> seen;
    // The hook is called while a bar is being built, so it must be set before the first build.
    NEBMenuBar::set_menuBarInitFnct([&](const NEBObjectPtr& bar) { seen.push_back(bar->get_id()); });
    NEBApplication::set_isEditor(true);
    auto quiet = build<NEBMenuBar>(R"(<menuBar id="quiet"/>)");
    // The editor flag belongs to the application and not to a bar, so it is switched back before
    // the second bar is built.
    NEBApplication::set_isEditor(false);
    auto told = build<NEBMenuBar>(R"(<menuBar id="told"/>)");
    EXPECT_THAT(seen, ElementsAre("told"));
    // These bars are built outside a window's markup and are taken out of the static list by hand;
    // the first test expects to find its own bar alone there.
    quiet->deleteView();
    told->deleteView();
}

}  // namespace
}  // namespace neb::test
