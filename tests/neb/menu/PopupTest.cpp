#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "MenuTestSupport.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A popup 120 x 20 at (20, 100) with the items Red, Green, Blue (rows 20 high under a
// margin of 10), reporting "pick" to the target "t".
class PopupTest : public MenuWorld {
protected:
    void startPopup(const std::string& attributes) {
        startMenus(R"(<popup id="p" x="20" y="100" width="120" height="20" target="t" selector="pick" )" + attributes +
                   R"(><menuItem title="Red"/><menuItem title="Green"/><menuItem title="Blue"/></popup>
                      <recordingTarget id="t" x="0" y="300" width="10" height="10"/>)");
        popup = object<NEBPopup>("p");
        menu = popup->get_menu();
    }

    std::shared_ptr<NEBPopup> popup;
    std::shared_ptr<NEBMenu> menu;
};

TEST_F(PopupTest, OpensWithTheChosenItemOverTheControl) {
    const struct {
        int selected;
        double menuY;
        std::vector<bool> checks;
    } cases[] = {
        {-1, 100 - 10, {false, false, false}},  // the first item stands in, unchecked
        {1, 100 - 30, {false, true, false}},
        {2, 100 - 50, {false, false, true}},
    };
    startPopup("");
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->get_visible());
    EXPECT_EQ(menu->get_superview(), nullptr);
    for (const auto& c : cases) {
        popup->set_selectedItem(c.selected);
        popup->showMenu(true);
        EXPECT_EQ(menu->get_x(), 20);
        EXPECT_EQ(menu->get_y(), c.menuY) << c.selected;
        EXPECT_GE(menu->get_width(), 100);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(menu->getItemAt(i)->get_checked(), c.checks[i]) << c.selected << " " << i;
        popup->showMenu(false);
    }
    // Near the top, a choice far down opens the menu at 0, not above the screen.
    popup->set_y(5);
    popup->set_selectedItem(2);
    popup->showMenu(true);
    EXPECT_EQ(menu->get_y(), 0);
    popup->showMenu(false);
}

TEST_F(PopupTest, PressDragReleaseChoosesAndATapKeepsTheMenuOpen) {
    startPopup("selectedItem=\"0\"");
    // The menu lies with Red over the popup: Red 100..120, Green 120..140, Blue 140..160.
    stage->mouseDown(40, 110);
    stage->mouseMove(40, 150);
    stage->mouseUp(40, 150);
    EXPECT_EQ(popup->get_selectedItem(), 2);
    EXPECT_FALSE(menu->get_visible());
    EXPECT_THAT(inputLog(),
                ElementsAre("t pick controlStateNone test value 0", "popup refresh p 0", "menu  itemSelect Blue",
                            "popup refresh p 2", "t pick controlStateNone value 2"));

    // A tap: open until the next release, which chooses (the same item sends again).
    inputLog().clear();
    stage->mouseDown(40, 110);  // Blue lies over the popup now
    stage->mouseUp(40, 110);
    EXPECT_TRUE(menu->get_visible());
    stage->mouseDown(40, 112);  // absorbed
    stage->mouseMove(41, 110);
    stage->mouseUp(41, 110);
    EXPECT_FALSE(menu->get_visible());
    EXPECT_THAT(targetMessages(),
                ElementsAre("t pick controlStateNone test value 2", "t pick controlStateNone value 2"));

    // Released beside every item: closed, the choice kept, nothing sent.
    inputLog().clear();
    stage->mouseDown(40, 110);
    stage->mouseMove(400, 110);
    stage->mouseUp(400, 110);
    EXPECT_FALSE(menu->get_visible());
    EXPECT_EQ(popup->get_selectedItem(), 2);
    EXPECT_THAT(targetMessages(), ElementsAre("t pick controlStateNone test value 2"));

    // Disabled: no message, no menu, no redraw on hover.
    inputLog().clear();
    popup->set_enabled(false);
    stage->mouseMove(40, 110);
    stage->mouseDown(40, 110);
    stage->mouseUp(40, 130);
    EXPECT_FALSE(menu->get_visible());
    EXPECT_THAT(inputLog(), IsEmpty());
}

TEST_F(PopupTest, InsertingAndRemovingKeepTheChoice) {
    const struct {
        const char* name;
        int selected;
        std::function<void(NEBPopup&)> change;
        int expected;
    } cases[] = {
        {"insert at 0", 1, [](NEBPopup& p) { p.insertItemAt("x", 0); }, 2},
        {"insert at 1", 1, [](NEBPopup& p) { p.insertItemAt("x", 1); }, 2},
        {"insert at 2", 1, [](NEBPopup& p) { p.insertItemAt("x", 2); }, 1},
        {"insert at 3", 1, [](NEBPopup& p) { p.insertItemAt("x", 3); }, 1},
        {"remove before", 1, [](NEBPopup& p) { p.removeItemAt(0); }, 1},
        {"remove the last, chosen", 2, [](NEBPopup& p) { p.removeItemAt(2); }, 1},
        {"remove all", 2, [](NEBPopup& p) { p.removeAllItems(); }, -1},
    };
    for (const auto& c : cases) {
        auto p = build<NEBPopup>(R"(<popup><menuItem title="a"/><menuItem title="b"/><menuItem title="c"/></popup>)");
        p->set_selectedItem(c.selected);
        c.change(*p);
        EXPECT_EQ(p->get_selectedItem(), c.expected) << c.name;
    }
    auto p = build<NEBPopup>(R"(<popup><menuItem title="only"/></popup>)");
    p->set_selectedItem(0);
    EXPECT_EQ(p->getItemTitleAt(0), "only");
    EXPECT_EQ(p->getItemTitleAt(-1), "");
    EXPECT_EQ(p->getItemTitleAt(1), "");
    p->removeItemAt(0);
    EXPECT_EQ(p->get_selectedItem(), -1);
    p->addItem("new");
    EXPECT_EQ(p->getItemTitleAt(0), "new");
}

}  // namespace
}  // namespace neb::test
