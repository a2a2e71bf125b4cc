/*
 * Exercises a menu's layout, its enabling by test messages, tracking with submenus, scrolling and
 * placement at the workspace's edges. Most steps go through a menu button: a press opens the menu,
 * moves with the button down change the tracked row, and the release chooses a row or closes the
 * menu. The shared inputLog records both the menus' select and deselect notices and the messages
 * at the target, so its order shows the course of a drag. Some steps call the menu directly,
 * through showMenu, checkEnabled or calculateItems.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MenuTestSupport.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Answers test messages true only for the selectors of its "yes" attribute and checks
// the asking item for those of "checks"; writes "<id> <selector>[ test]".
class AnsweringTarget : public NEBView {
public:
    bool controlMessage(const std::shared_ptr<NEBControlMessage>& message) override {
        const std::string& selector = message->get_selector();
        inputLog().push_back(iID + " " + selector + (message->get_isTestMessage() ? " test" : ""));
        // The spaces on both sides make the search match whole words: the selector "a" is not
        // found in " auto ", though the letter is.
        auto words = [&](const char* name) { return " " + iXML.attribute(name) + " "; };
        if (words("checks").find(" " + selector + " ") != std::string::npos) {
            // The item is checked while the message is still being answered, whatever the answer
            // is. A sender that is not a menu item is left alone.
            if (auto item = std::dynamic_pointer_cast<NEBMenuItem>(message->get_sender())) item->set_checked(true);
        }
        // An ordinary message counts as handled; only a test message depends on the "yes" list.
        return !message->get_isTestMessage() || words("yes").find(" " + selector + " ") != std::string::npos;
    }
};

// A menu button at (20, 20), 80 x 20, opening "File" at (20, 40): rows 100 wide from
// stage y 50: Open 50..70, Sub 70..90 (its submenu opens at (120, 60): A 70..90, B
// 90..110), a separator 90..98, Off 98..118, Auto 118..138.
class MenuTest : public MenuWorld {
protected:
    MenuTest() { defineTestClass<AnsweringTarget>("answeringTarget", "neb::test::AnsweringTarget"); }

    // The argument replaces the default attributes of the target "t" and does not add to them, so
    // a call that gives only "checks" leaves "t" answering false to test messages.
    void startFile(const std::string& autoAttributes = "yes=\"auto\"") {
        startMenus(R"(<menuButton id="mb" x="20" y="20" width="80" height="20" menu="file"/>
                      <answeringTarget id="t" x="0" y="300" width="10" height="10" )" +
                       autoAttributes + "/>",
                   R"(<menu id="file" title="File">
                        <menuItem title="Open" target="t" selector="openFile"/>
                        <menuItem title="Sub"><menu title="Sub"><menuItem title="A" target="t" selector="a"/>
                          <menuItem title="B" target="t" selector="b"/></menu></menuItem>
                        <menuItem title="-"/>
                        <menuItem title="Off" enabled="TRUE" target="t" selector="off"/>
                        <menuItem title="Auto" autoEnabled="true" target="t" selector="auto"/>
                      </menu>)");
        file = menuNamed("file");
    }

    std::shared_ptr<NEBMenu> file;
};

TEST_F(MenuTest, OpeningAsksAutoEnabledTargetsAndPlacesTheMenuBelowTheButton) {
    startFile();
    stage->mouseDown(30, 30);
    // Opening asks only for "Auto", the one item with autoEnabled; the others keep the state from
    // their markup.
    EXPECT_THAT(inputLog(), ElementsAre("t auto test"));
    EXPECT_TRUE(file->get_visible());
    // The lower left corner of the button: x 20, y 20 + 20.
    EXPECT_EQ(file->get_x(), 20);
    EXPECT_EQ(file->get_y(), 40);
    EXPECT_EQ(file->get_width(), 100);  // wider than the button's 80 - 20
    // Margin, Open, Sub, separator, Off, Auto, margin: 108 in all, so the menu ends at stage y
    // 148.
    EXPECT_EQ(file->get_height(), 10 + 20 + 20 + 8 + 20 + 20 + 10);
    const auto& rows = file->get_itemList();
    // Row positions are local to the menu: 10 + 20 + 20 = 50, which is stage y 90.
    EXPECT_EQ(rows[2]->rect.y, 50);
    EXPECT_EQ(rows[2]->rect.height, 8);
    // "TRUE" is not "true"; the separator stays enabled; the target enabled "Auto".
    EXPECT_FALSE(rows[3]->menuItem->get_enabled());
    EXPECT_TRUE(rows[2]->menuItem->get_enabled());
    EXPECT_TRUE(rows[4]->menuItem->get_enabled());
    EXPECT_TRUE(file->get_enabled());
    EXPECT_FALSE(file->get_scrolls());
    // Below the menu's end at 148, so the release closes it without a choice.
    stage->mouseUp(50, 200);
    EXPECT_FALSE(file->get_visible());
}

TEST_F(MenuTest, TrackingHilitesEnabledRowsAndCascades) {
    // In each case the expected list starts after the press. A release on an enabled row with a
    // target adds the target's line at the end; the separator is hilited but sends nothing.
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> moves;
        std::pair<double, double> release;
        std::vector<std::string> expected;
    } cases[] = {
        {"press, drag onto Open, release", {{50, 60}}, {50, 60}, {"menu File itemSelect Open", "t openFile"}},
        {"onto a disabled row clears the hilite",
         {{50, 60}, {50, 100}},
         {50, 100},
         {"menu File itemSelect Open", "menu File itemDeselect Open"}},
        {"the separator is tracked like any row", {{50, 94}}, {50, 94}, {"menu File itemSelect -"}},
        {"into the submenu and release on B",
         {{50, 80}, {130, 80}, {130, 100}},
         {130, 100},
         {"menu File itemSelect Sub", "menu Sub itemSelect A", "menu Sub itemDeselect A", "menu Sub itemSelect B",
          "t b"}},
        {"out of both menus keeps the parent row and its submenu, chooses nothing",
         {{50, 80}, {130, 80}, {400, 300}},
         {400, 300},
         {"menu File itemSelect Sub", "menu Sub itemSelect A", "menu Sub itemDeselect A"}},
        {"another parent row closes the submenu",
         {{50, 80}, {50, 60}},
         {50, 60},
         {"menu File itemSelect Sub", "menu File itemDeselect Sub", "menu File itemSelect Open", "t openFile"}},
    };
    startFile();
    auto sub = file->getItemAt(1)->get_submenu();
    ASSERT_TRUE(sub);
    for (const auto& c : cases) {
        stage->mouseDown(30, 30);
        // Opening has just logged "t auto test", which is not part of the drag.
        inputLog().clear();
        for (const auto& [x, y] : c.moves) stage->mouseMove(x, y);
        // The extra checks are tied to words in the case's name, so a renamed case would skip them
        // without a failure.
        if (std::string(c.name).find("out of both") != std::string::npos) {
            // Outside both menus no row counts as tracked, yet the submenu stays up so that the
            // finger can come back to it.
            EXPECT_TRUE(sub->get_visible()) << c.name;
            EXPECT_EQ(file->getTrackedItem(), nullptr) << c.name;
            EXPECT_EQ(file->getTrackedIdx(), -1) << c.name;
        }
        if (std::string(c.name).find("on B") != std::string::npos) {
            EXPECT_EQ(file->getTrackedIdx(), 1) << c.name;  // the index within the submenu
            // The submenu starts at the parent's right edge, 20 + 100. Its y is the row's 70 less
            // the margin of 10, which puts its first row level with "Sub".
            EXPECT_EQ(sub->get_x(), 120) << c.name;
            EXPECT_EQ(sub->get_y(), 60) << c.name;
        }
        stage->mouseUp(c.release.first, c.release.second);
        EXPECT_EQ(inputLog(), c.expected) << c.name;
        // Every case has to end closed, since a press with the menu still open would be absorbed
        // instead of opening it.
        EXPECT_FALSE(file->get_visible()) << c.name;
        EXPECT_FALSE(sub->get_visible()) << c.name << ": the cascade closes with its menu";
    }
}

TEST_F(MenuTest, TestMessagesEnableAndCheckItemsAndATargetlessItemStaysOff) {
    startFile("checks=\"auto\"");  // answers false, checks the item while it answers
    stage->mouseDown(30, 30);
    // Index 4 because the separator counts as an item.
    auto autoItem = file->getItemAt(4);
    EXPECT_FALSE(autoItem->get_enabled());
    EXPECT_TRUE(autoItem->get_checked());
    // The middle of "Auto", 118..138. The log gets neither a select notice nor a message.
    stage->mouseMove(50, 128);
    stage->mouseUp(50, 128);
    EXPECT_THAT(inputLog(), ElementsAre("t auto test")) << "a disabled row is never chosen";

    // With no target there is nobody to ask, so showing the menu again leaves the item off, and
    // sending its message reports false.
    autoItem->set_target(nullptr);
    file->showMenu(true);
    EXPECT_FALSE(autoItem->get_enabled());
    EXPECT_FALSE(autoItem->sendMessage(false));
    file->showMenu(false);

    // A submenu's items decide its row; a menu with nothing enabled is disabled.
    auto sub = file->getItemAt(1)->get_submenu();
    // Once both items of the submenu ask for a target and have none, checking the outer menu works
    // from the inside out: the items go off, then the submenu, then the row that holds it.
    for (const auto& entry : sub->get_itemList()) {
        entry->menuItem->set_autoEnabled(true);
        entry->menuItem->set_target(nullptr);
    }
    file->checkEnabled();
    EXPECT_FALSE(sub->get_enabled());
    EXPECT_FALSE(file->getItemAt(1)->get_enabled());
}

TEST_F(MenuTest, ATapKeepsTheMenuOpenAndTheNextReleaseChooses) {
    startMenus(R"(<menuButton id="mb" x="20" y="20" width="80" height="20" menu="file" target="t" selector="mb"/>
                  <recordingTarget id="t" x="0" y="300" width="10" height="10"/>)",
               R"(<menu id="file" title="File"><menuItem title="Open" target="t" selector="openFile"/></menu>)");
    file = menuNamed("file");
    // Press and release at the same point are a tap: it clicks the button, which sends its own
    // test and message, and leaves the menu open.
    stage->mouseDown(30, 30);
    stage->mouseUp(30, 30);
    EXPECT_TRUE(file->get_visible());
    stage->mouseDown(50, 60);  // absorbed
    stage->mouseMove(52, 62);
    stage->mouseUp(52, 62);
    EXPECT_FALSE(file->get_visible());
    EXPECT_THAT(targetMessages(),
                ElementsAre("t mb controlStateNone test value false", "t mb controlStateNone value false",
                            "t openFile controlStateNone value 0"));

    // A release inside the button a little away from the press clicks it and closes.
    inputLog().clear();
    stage->mouseDown(30, 30);
    // One unit of movement is enough to make this a drag instead of a tap.
    stage->mouseUp(31, 30);
    EXPECT_FALSE(file->get_visible());
    EXPECT_THAT(targetMessages(),
                ElementsAre("t mb controlStateNone test value false", "t mb controlStateNone value false"));

    // Disabled: nothing at all.
    inputLog().clear();
    object<NEBMenuButton>("mb")->set_enabled(false);
    stage->mouseDown(30, 30);
    stage->mouseUp(30, 30);
    EXPECT_FALSE(file->get_visible());
    EXPECT_THAT(targetMessages(), IsEmpty());
}

TEST_F(MenuTest, ScrollBandsStepByTheFingersDepth) {
    // 40 rows of 20 and two margins of 10 are taller than the workspace's 768.
    std::string rows;
    // 40 * 20 + 2 * 10 = 820 exceeds the 768, so the height is cut to 768; the view keeps 748
    // between the margins and the content is 800.
    for (int i = 0; i < 40; ++i) rows += "<menuItem title=\"r" + std::to_string(i) + "\"/>";
    startMenus(R"(<menuButton id="mb" x="20" y="20" width="80" height="20" menu="long"/>)",
               "<menu id=\"long\" title=\"Long\">" + rows + "</menu>");
    auto menu = menuNamed("long");
    stage->mouseDown(30, 30);
    ASSERT_EQ(menu->get_height(), 768);
    EXPECT_EQ(menu->get_viewHeight(), 748);
    EXPECT_EQ(menu->get_contentHeight(), 800);
    EXPECT_TRUE(menu->get_scrolls());
    EXPECT_EQ(menu->get_y(), 0);  // moved up to end at the bottom edge

    // Each move inside a band steps the offset by floor(depth * 20 / 10). At the top the depth is
    // 9 - y, at the bottom y - 757. The largest offset that scrolling down reaches is 800 - 748 =
    // 52; set_yOffset takes the 100 as given, and a step up from there is only held at 0.
    const struct {
        double from, y, to;
    } cases[] = {
        {100, 0, 82},    // floor(9 * 20 / 10) = 18
        {10, 0, 0},      // never below 0
        {100, 5, 92},    // floor(4 * 20 / 10) = 8
        {100, 9, 100},   // a depth of 0
        {100, 10, 100},  // the band's edge is outside it
        {20, 767, 40},   // floor(10 * 20 / 10) = 20
        {20, 758, 20},   // the edge again
        {20, 762, 30},   // floor(5 * 20 / 10) = 10
        {45, 767, 52},   // never past 800 - 748
    };
    for (const auto& c : cases) {
        // The offset is set anew for each case, so the cases do not build on each other.
        menu->set_yOffset(c.from);
        stage->mouseMove(60, c.y);
        EXPECT_EQ(menu->get_yOffset(), c.to) << "from " << c.from << " at y " << c.y;
    }
    stage->mouseUp(60, 400);
}

TEST_F(MenuTest, LayoutEdgesAndPlacementAtTheWorkspaceEdge) {
    // The first menu's only child is no menu item, so it has no rows.
    startMenus("", R"(<menu id="empty"><unknownThing/></menu>
                      <menu id="tall"/><menu id="one"><menuItem title="x"/></menu>)");
    auto empty = menuNamed("empty");
    // With no rows the width comes from the minimum alone and the height from the two margins.
    empty->set_minWidth(70);
    empty->calculateItems();
    EXPECT_EQ(empty->get_width(), 70);
    EXPECT_EQ(empty->get_height(), 20);
    EXPECT_EQ(empty->get_contentHeight(), 0);
    EXPECT_FALSE(empty->get_scrolls());
    empty->checkEnabled();
    EXPECT_FALSE(empty->get_enabled());
    // Tracking a menu without rows must leave the index at -1.
    empty->trackMenu(aeris::Point(5, 5));
    EXPECT_EQ(empty->getTrackedIdx(), -1);

    // Exactly as tall as the workspace: not cut.
    auto tall = menuNamed("tall");
    for (int i = 0; i < 37; ++i) tall->addItem(NEBObject::create<NEBMenuItem>());
    tall->addItem(NEBObject::create<NEBMenuItem>());
    // The title "-" turns the item into a separator, 8 high instead of 20, which brings the sum to
    // exactly 768.
    tall->getItemAt(37)->set_title("-");  // 37 * 20 + 8 + 20 = 768
    tall->calculateItems();
    EXPECT_EQ(tall->get_height(), 768);
    EXPECT_FALSE(tall->get_scrolls());

    auto one = menuNamed("one");
    // Both edges would be crossed, so the menu of 100 x 40 is moved back to end at 1024 and 768.
    one->showMenu(true, aeris::Point(1000, 760));
    EXPECT_EQ(one->get_x(), 1024 - 100);
    EXPECT_EQ(one->get_y(), 768 - 40);
    one->showMenu(false);
    one->set_minWidth(1100);
    one->showMenu(true, aeris::Point(10, 10));
    // Wider than the workspace, the menu still ends at the right edge: 1024 - 1100 = -76, with its
    // left part outside.
    EXPECT_EQ(one->get_x(), -76);

    // Inserting past the end appends; removing a stranger changes nothing.
    auto extra = NEBObject::create<NEBMenuItem>();
    extra->set_title("last");
    // The menu has one item, so index 9 is past the end and the new one lands at 1.
    one->insertItem(extra, 9);
    EXPECT_EQ(one->getItemAt(1), extra);
    EXPECT_EQ(extra->get_menu(), one);
    one->removeItem(NEBObject::create<NEBMenuItem>());
    EXPECT_EQ(one->getItemCount(), 2);
    one->removeItem(extra);
    // Inserting sets the item's link to its menu and removing clears it.
    EXPECT_EQ(extra->get_menu(), nullptr);
    EXPECT_EQ(one->getItemCount(), 1);
}

}  // namespace
}  // namespace neb::test
