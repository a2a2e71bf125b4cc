// The Workspace menu of the window menu and its dialogs on the started workspace: layouts
// saved, applied and deleted as a user does it (menu items chosen, names typed, keys
// pressed), kept in "mainPrefs" and back at the next start over the same storage.

#include "../menu/MenuTestSupport.h"
#include "../view/WorksetTestSupport.h"
#include "CompositeTestSupport.h"
#include "aeris/io/File.h"
#include "neb/application/NEBWorksetManager.h"
#include "neb/driver/NEBDriver.h"
#include "neb/menu/NEBMenuClasses.h"
#include "neb/menu/NEBMenuItem.h"
#include "neb/menu/NEBPopup.h"
#include "neb/menu/NEBWindowMenu.h"
#include "neb/view/NEBDialog.h"

namespace neb::test {
namespace {

using testing::ElementsAre;

// A tool window whose place tells the layouts apart.
constexpr const char* kWorkspaceWindows =
    R"(<inspectedWorkspace/><window id="tools" type="tool" x="10" y="10" width="100" height="100"
       initialVisible="true"/>)";

class WorkspaceMenuTest : public CompositeWorld {
protected:
    WorkspaceMenuTest() {
        NEBMenuClasses::define();
        NEBDriver::installInterfaceHooks();
        aeris::File::setApplicationStoragePath(storage.path());
        menuTheme = NEBObject::create<RecordingMenuTheme>();
        popupTheme = NEBObject::create<RecordingPopupTheme>();
        declareMainPrefs();
        begin();
    }
    ~WorkspaceMenuTest() override { aeris::File::setApplicationStoragePath({}); }

    // An application with a workset manager and a window menu, started.
    void begin() {
        application = buildApplication(kWorkspaceWindows);
        workspace = std::dynamic_pointer_cast<InspectedWorkspace>(workspaceOf(application));
        workspaces.push_back(workspace);
        manager = std::dynamic_pointer_cast<NEBWorksetManager>(
            NEBCoreUtils::createObjectTree(aeris::XML::parse("<worksetManager/>")));
        windowMenu = std::dynamic_pointer_cast<NEBWindowMenu>(
            NEBCoreUtils::createObjectTree(aeris::XML::parse("<windowMenu/>")));
        if (!listening) framework->installDefaultEventListeners(stage);
        listening = true;
        application->start(stage, 1024, 768);
    }
    // A later start over the same storage: stores, preferences and resources read anew.
    void restart() {
        reopenStores();
        release(workspace);
        begin();
    }

    std::shared_ptr<NEBMenu> workspaceMenu() {
        for (std::int32_t i = 0; i < windowMenu->getItemCount(); ++i) {
            auto item = windowMenu->getItemAt(i);
            if (item->get_title() == "Workspace") return std::dynamic_pointer_cast<NEBMenu>(item->get_submenu());
        }
        return nullptr;
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        auto menu = workspaceMenu();
        for (std::int32_t i = 0; menu && i < menu->getItemCount(); ++i) out.push_back(menu->getItemAt(i)->get_title());
        return out;
    }
    // Chooses the Workspace menu's item as a user does; false when it refuses (disabled).
    bool choose(const std::string& title) {
        auto menu = workspaceMenu();
        for (std::int32_t i = 0; menu && i < menu->getItemCount(); ++i) {
            auto item = menu->getItemAt(i);
            if (item->get_title() != title) continue;
            if (item->get_autoEnabled() && !item->sendMessage(true)) return false;
            return item->sendMessage();
        }
        ADD_FAILURE() << "no item " << title;
        return false;
    }
    std::shared_ptr<NEBWindow> tools() { return inWorkspace<NEBWindow>("tools"); }

    lumora::test::TempDir storage;
    std::shared_ptr<RecordingMenuTheme> menuTheme;
    std::shared_ptr<RecordingPopupTheme> popupTheme;
    std::shared_ptr<NEBWorksetManager> manager;
    std::shared_ptr<NEBWindowMenu> windowMenu;
    bool listening = false;
};

TEST_F(WorkspaceMenuTest, WorksetsAreSavedAppliedDeletedAndKeptForTheNextStart) {
    EXPECT_THAT(titles(), ElementsAre("Save Workspace...", "Delete Workspace...", "Save Workspace Prefs", "-",
                                      "Default Workspace"));
    EXPECT_FALSE(choose("Delete Workspace...")) << "nothing to delete yet";

    // Saved under a typed name, under no name, and a cancelled save.
    tools()->set_x(300);
    ASSERT_TRUE(choose("Save Workspace..."));
    auto dialog = inWorkspace<NEBDialog>("saveWorkspaceDialog");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->get_visible());
    EXPECT_FALSE(choose("Save Workspace Prefs")) << "refused while the dialog is up";
    type("Retouching");
    press(aeris::Keyboard::ENTER);
    EXPECT_FALSE(inWorkspace<NEBDialog>("saveWorkspaceDialog")) << "the module went with the answer";
    ASSERT_TRUE(choose("Save Workspace..."));
    press(aeris::Keyboard::ENTER);
    ASSERT_TRUE(choose("Save Workspace..."));
    type("Lost");
    press(aeris::Keyboard::ESCAPE);
    EXPECT_FALSE(inWorkspace<NEBDialog>("saveWorkspaceDialog"));
    EXPECT_THAT(titles(), ElementsAre("Save Workspace...", "Delete Workspace...", "Save Workspace Prefs", "-",
                                      "Default Workspace", "-", "Retouching", "Untitled Workspace"));

    // Applied from its item.
    tools()->set_x(500);
    ASSERT_TRUE(choose("Retouching"));
    EXPECT_EQ(tools()->get_x(), 300);

    // Deleted through the popup: the second, then (popup disabled) the only one is offered.
    ASSERT_TRUE(choose("Delete Workspace..."));
    auto popup = inWorkspace<NEBPopup>("workspacePopup");
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->getItemTitleAt(0), "Retouching");
    EXPECT_EQ(popup->getItemTitleAt(1), "Untitled Workspace");
    EXPECT_TRUE(popup->get_enabled());
    popup->set_selectedItem(1);
    press(aeris::Keyboard::ENTER);
    EXPECT_FALSE(inWorkspace<NEBDialog>("deleteWorkspaceDialog"));
    ASSERT_TRUE(choose("Delete Workspace..."));
    popup = inWorkspace<NEBPopup>("workspacePopup");
    EXPECT_EQ(popup->get_selectedItem(), 0);
    EXPECT_FALSE(popup->get_enabled()) << "one workset: nothing to choose";
    press(aeris::Keyboard::ESCAPE);
    EXPECT_THAT(titles(), ElementsAre("Save Workspace...", "Delete Workspace...", "Save Workspace Prefs", "-",
                                      "Default Workspace", "-", "Retouching"));

    // Kept by "Save Workspace Prefs"; the next start lists it and comes back to the layout
    // in use then, not to the default one.
    tools()->set_x(450);
    ASSERT_TRUE(choose("Save Workspace Prefs"));
    restart();
    EXPECT_THAT(titles(), ElementsAre("Save Workspace...", "Delete Workspace...", "Save Workspace Prefs", "-",
                                      "Default Workspace", "-", "Retouching"));
    EXPECT_EQ(tools()->get_x(), 450);
    ASSERT_TRUE(choose("Retouching"));
    EXPECT_EQ(tools()->get_x(), 300);

    // Deleting the last one takes the custom section away.
    ASSERT_TRUE(choose("Delete Workspace..."));
    press(aeris::Keyboard::ENTER);
    EXPECT_THAT(titles(), ElementsAre("Save Workspace...", "Delete Workspace...", "Save Workspace Prefs", "-",
                                      "Default Workspace"));
}

}  // namespace
}  // namespace neb::test
