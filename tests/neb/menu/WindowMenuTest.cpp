#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "MenuTestSupport.h"
#include "neb/menu/NEBWindowMenu.h"

namespace neb::test {
namespace {

using testing::ElementsAre;

// The window menu with two static items, the document window "doc" (visible), two tool
// windows and a hidden document window.
class WindowMenuTest : public MenuWorld {
protected:
    void startWindows() {
        startMenus("", R"(<windowMenu id="wm" title="Window"><menuItem title="Minimize"/><menuItem title="-"/>
                            </windowMenu>)");
        menu = NEBWindowMenu::get_instance();
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu, menuNamed("wm"));
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& entry : menu->get_itemList()) out.push_back(entry->menuItem->get_title());
        return out;
    }
    std::shared_ptr<NEBWindow> window(const std::string& markup) {
        auto made = build<NEBWindow>(markup);
        workspace->addWindow(made);
        return made;
    }

    std::shared_ptr<NEBWindowMenu> menu;
};

TEST_F(WindowMenuTest, RegisteredWindowsSortByCharacterCode) {
    startWindows();
    const std::vector<std::string> registered = {"beta",
                                                 "Alpha",
                                                 "alpha",
                                                 "\xC3\x89"
                                                 "bauche",
                                                 "zeta",
                                                 "Zeta",
                                                 "\xEF\xBD\x86ull",
                                                 "\xF0\x9F\x98\x80",
                                                 "alpha",
                                                 "",
                                                 "Beta"};
    std::vector<std::shared_ptr<NEBObject>> windows;
    for (const auto& title : registered) {
        windows.push_back(NEBObject::create<NEBView>());
        menu->addWindow(windows.back(), title);
    }
    std::vector<std::string> listed;
    for (const auto& info : menu->get_windowInfoList()) listed.push_back(info.title);
    // ICU's code point order is the oracle: capitals before small letters, accents after.
    std::vector<std::string> expected;
    std::copy_if(registered.begin(), registered.end(), std::back_inserter(expected),
                 [](const std::string& t) { return !t.empty(); });
    std::stable_sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return icu::UnicodeString::fromUTF8(a).compareCodePointOrder(icu::UnicodeString::fromUTF8(b)) < 0;
    });
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(listed.front(), "Alpha");
    // Equal titles keep their registration order.
    std::vector<std::shared_ptr<NEBObject>> alphas;
    for (const auto& info : menu->get_windowInfoList())
        if (info.title == "alpha") alphas.push_back(info.window);
    EXPECT_THAT(alphas, ElementsAre(windows[2], windows[8]));

    // Renaming sorts again and rebuilds; a window never listed is not added.
    menu->changeWindowTitle(windows[0], "AAA");
    EXPECT_EQ(menu->get_windowInfoList().front().title, "AAA");
    EXPECT_EQ(titles()[2], "AAA");
    menu->changeWindowTitle(windows[9], "listed now?");
    EXPECT_EQ(menu->get_windowInfoList().size(), expected.size());
}

TEST_F(WindowMenuTest, RebuildsKeepTheStaticItemsAndFollowTheWorkspace) {
    startWindows();
    // The application's start broadcast "appPostInit": only "Tabbed Mode" is dynamic.
    EXPECT_THAT(titles(), ElementsAre("Minimize", "-", "Tabbed Mode", "-", "Doc"));
    auto tool = window(R"(<window id="tool" type="tool" title="Layers" x="600" y="0" width="100" height="100"/>)");
    window(R"(<window id="second" type="document" title="Second" x="50" y="50" width="200" height="200"/>)");
    window(R"(<window id="hidden" type="document" title="Hidden" visible="false" width="200" height="200"/>)");
    menu->updateWindowMenu();
    EXPECT_THAT(titles(), ElementsAre("Minimize", "-", "Layers", "-", "Tabbed Mode", "-", "Doc", "Second"));
    const auto& rows = menu->get_itemList();
    EXPECT_EQ(rows[2]->menuItem->get_target(), tool);
    EXPECT_EQ(rows[2]->menuItem->get_selector(), "windowMenu");
    EXPECT_EQ(rows[4]->menuItem->get_selector(), "NEBCombineAsTabs");
    EXPECT_FALSE(rows[3]->menuItem->get_enabled());

    // Opening asks the windows: the visible tool window and the active document are checked.
    tool->set_visible(false);
    menu->showMenu(true, aeris::Point(0, 0));
    EXPECT_FALSE(rows[2]->menuItem->get_checked());
    EXPECT_TRUE(rows[2]->menuItem->get_enabled());
    menu->showMenu(false);

    // Closing a document window rebuilds through the workspace.
    workspace->closeWindow(object<NEBWindow>("doc"));
    EXPECT_THAT(titles(), ElementsAre("Minimize", "-", "Layers", "-", "Tabbed Mode", "-", "Second"));
    // A rebuild hook sees the menu, not in editor mode.
    int told = 0;
    NEBMenuBar::set_menuChangedFnct([&](const NEBObjectPtr& changed) { told += changed == menu ? 1 : 100; });
    menu->updateWindowMenu();
    NEBApplication::set_isEditor(true);
    menu->updateWindowMenu();
    NEBApplication::set_isEditor(false);
    EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace neb::test
