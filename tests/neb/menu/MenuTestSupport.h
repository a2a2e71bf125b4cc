#pragma once

// Menus on a started workspace with the real stage: platform input goes through the
// framework's listeners to the owners (menu button, popup, bar), and the menu theme, the
// targets and the windows write down what they get in the input log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../controls/ControlTestSupport.h"
#include "neb/menu/NEBMenu.h"
#include "neb/menu/NEBMenuBar.h"
#include "neb/menu/NEBMenuButton.h"
#include "neb/menu/NEBMenuClasses.h"
#include "neb/menu/NEBPopup.h"
#include "neb/menu/NEBSwitchBar.h"
#include "neb/theme/NEBMenuButtonTheme.h"
#include "neb/theme/NEBMenuTheme.h"
#include "neb/theme/NEBPopupTheme.h"
#include "neb/theme/NEBSwitchBarTheme.h"

namespace neb::test {

// Known metrics: a margin E of 10, rows 20 high (separators 8) and 100 wide, bar titles
// 40 wide from x 8. Writes "menu <title> <change> <item>" for the state changes.
class RecordingMenuTheme : public NEBMenuTheme {
public:
    double margin = 10;
    double barTitleWidth = 40;

    double menuBarGetLeftOffset(const BarPtr&) override { return 8; }
    double menuBarGetMenuTitleWidth(const BarPtr&, const BarEntryPtr&) override { return barTitleWidth; }
    double menuGetVertOffset(const MenuPtr&) override { return margin; }
    double menuGetItemHeight(const MenuPtr&, const EntryPtr& entry) override {
        return entry->menuItem->get_isSeparator() ? 8 : 20;
    }
    double menuGetItemWidth(const MenuPtr&, const EntryPtr&) override { return 100; }
    void menuStateChanged(const std::string& change, const MenuPtr& menu, const EntryPtr& entry) override {
        inputLog().push_back("menu " + menu->get_title() + " " + change + " " + entry->menuItem->get_title());
    }
};

// "popup refresh <id> <selected item>" for every refresh.
class RecordingPopupTheme : public NEBPopupTheme {
public:
    void refreshGraphics(const PopupPtr& popup, const std::string&) override {
        inputLog().push_back("popup refresh " + popup->get_id() + " " + std::to_string(popup->get_selectedItem()));
    }
};

class MenuWorld : public ControlWorld {
protected:
    MenuWorld() {
        NEBMenuClasses::define();
        menuTheme = NEBObject::create<RecordingMenuTheme>();
        popupTheme = NEBObject::create<RecordingPopupTheme>();
        menuButtonTheme = NEBObject::create<NEBMenuButtonTheme>();
        switchBarTheme = NEBObject::create<NEBSwitchBarTheme>();
    }

    // The markup in one document window at (0, 0) of 600 x 400, the menus in the
    // application's menu list; started on a stage of 1024 x 768.
    void startMenus(const std::string& content, const std::string& menus = "") {
        auto container = NEBContainer::createFromXML(aeris::XML::parse(
            "<application><windows><inspectedWorkspace/><window id=\"doc\" type=\"document\" title=\"Doc\" x=\"0\" y=\"0\" "
            "width=\"600\" height=\"400\">" +
            content + "</window></windows><menus>" + menus + "</menus></application>"));
        application = std::dynamic_pointer_cast<NEBApplication>(container);
        ASSERT_TRUE(application);
        workspace = std::dynamic_pointer_cast<InspectedWorkspace>(workspaceOf(application));
        workspaces.push_back(workspace);
        framework->installDefaultEventListeners(stage);
        application->start(stage, 1024, 768);
        inputLog().clear();
    }

    std::shared_ptr<NEBMenu> menuNamed(const std::string& id) {
        for (const auto& menu : application->get_menuList()) {
            if (menu->get_id() == id) return std::dynamic_pointer_cast<NEBMenu>(menu);
        }
        ADD_FAILURE() << "no menu '" << id << "'";
        return nullptr;
    }

    // Messages of the recording target "t" only.
    static std::vector<std::string> targetMessages() {
        std::vector<std::string> out;
        for (const auto& line : inputLog())
            if (line.rfind("t ", 0) == 0) out.push_back(line);
        return out;
    }

    std::shared_ptr<RecordingMenuTheme> menuTheme;
    std::shared_ptr<RecordingPopupTheme> popupTheme;
    std::shared_ptr<NEBMenuButtonTheme> menuButtonTheme;
    std::shared_ptr<NEBSwitchBarTheme> switchBarTheme;
};

}  // namespace neb::test
