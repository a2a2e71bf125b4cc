// Worksets over a started workspace: static and custom layouts, kept in "mainPrefs" and
// restored by a second start of the same storage folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InputTestSupport.h"
#include "WorksetTestSupport.h"
#include "aeris/io/File.h"
#include "neb/application/NEBWorksetManager.h"
#include "neb/resource/NEBPrefs.h"
#include "support/TempDir.h"

namespace neb::test {
namespace {

// A tool window whose place tells the layouts apart.
constexpr const char* kTools = R"(<window id="tools" type="tool" x="10" y="10" width="100" height="100"
                                        initialVisible="true"/>
    <dialog id="ask" x="300" y="300" width="200" height="100" initVisible="false"/>)";

// run() starts an application over the storage folder and restart() prepares the next start, so a
// restart() has to be followed by another run() before the workspace, the tools window or the
// manager is used again.
class WorksetTest : public InputWorld {
protected:
    WorksetTest() {
        // Members are built before this body runs, so the temporary folder already exists when its
        // path is handed over.
        aeris::File::setApplicationStoragePath(storage.path());
        declareMainPrefs();
    }
    // The path is cleared here, before the members go, while the folder of the storage member is
    // still there.
    ~WorksetTest() override { aeris::File::setApplicationStoragePath({}); }

    // The manager (with static workset ids) in the application's objects, then start.
    std::shared_ptr<NEBWorksetManager> run(const std::string& staticIds = "") {
        application = buildApplication("<inspectedWorkspace/>" + std::string(kTools));
        workspace = std::dynamic_pointer_cast<InspectedWorkspace>(workspaceOf(application));
        workspaces.push_back(workspace);
        // The manager is made after the application is built and before the workspace starts,
        // because the start is what picks the layout: the tests read the restored positions right
        // after run().
        manager = std::dynamic_pointer_cast<NEBWorksetManager>(
            NEBCoreUtils::createObjectTree(aeris::XML::parse("<worksetManager>" + staticIds + "</worksetManager>")));
        workspace->sizeTo(1024, 768);
        workspace->start();
        return manager;
    }
    // A later start over the same storage: stores, preferences and resources read anew.
    void restart() {
        // Flushing comes first inside this call, so whatever the finished run stored is kept. The
        // manager member still holds the old manager until run() replaces it.
        reopenStores();
        release(workspace);
    }
    std::shared_ptr<NEBWindow> tools() { return find<NEBWindow>(workspace, "tools"); }
    void moveTools(double x) { tools()->set_x(x); }
    // The order of the list is kept, so comparing the names also checks the order of the worksets.
    static std::vector<std::string> names(const std::vector<Value>& worksets) {
        std::vector<std::string> out;
        for (const auto& w : worksets) out.push_back(w.get("name").asString());
        return out;
    }

    lumora::test::TempDir storage;
    std::shared_ptr<NEBWorksetManager> manager;
};

TEST_F(WorksetTest, AFirstStartMakesTheDefaultWorksetFromTheLayoutItFinds) {
    run();
    ASSERT_EQ(NEBWorksetManager::get_instance(), manager);
    ASSERT_EQ(manager->get_staticWorksets().size(), 1u);
    const Value& fallback = manager->get_staticWorksets()[0];
    EXPECT_EQ(fallback.get("name").asString(), NEBWorksetManager::DEFAULT_WORKSET_NAME);
    EXPECT_FALSE(fallback.get("isCustom").asBool());
    EXPECT_TRUE(manager->get_customWorksets().empty());
    // Delete is about custom worksets: it is refused here although one static workset exists.
    EXPECT_FALSE(NEBControlMessage::test(manager, NEBWorksetManager::MENU_SELECTOR_DELETE, nullptr))
        << "nothing to delete";
}

TEST_F(WorksetTest, SavedWorksetsAndTheCurrentLayoutComeBackAtTheNextStart) {
    run();
    const double startX = tools()->get_x();
    moveTools(300);
    // This workset holds the tools window at x = 300. The later move to 500 must not change it.
    auto saved = manager->saveWorkset("Retouching");
    // An empty name is replaced by the untitled name, and the workset goes after the ones saved
    // before.
    manager->saveWorkset("");
    EXPECT_EQ(names(manager->get_customWorksets()),
              (std::vector<std::string>{"Retouching", NEBWorksetManager::UNTITLED_WORKSET_NAME}));
    moveTools(500);
    // Stores the worksets and, separately, the current layout with the tools window at 500.
    EXPECT_TRUE(NEBControlMessage::send(manager, NEBWorksetManager::SELECTOR_SAVE_PREFS, nullptr));

    // Apply from a menu item's data.
    auto item = NEBObject::create<NEBObject>();
    item->get_data()["workset"] = saved;
    // Applying moves the live window from 500 back to 300 but does not rewrite the stored current
    // layout, which is why the next start finds 500.
    EXPECT_TRUE(NEBControlMessage::send(manager, NEBWorksetManager::MENU_SELECTOR_APPLY, item));
    EXPECT_EQ(tools()->get_x(), 300);

    // The stored form.
    const Value prefs = NEBPrefs::prefs();
    ASSERT_TRUE(prefs.get("worksets").isArray());
    aeris::XML first = prefs.get("worksets").at(0).asXML();
    EXPECT_EQ(first.localName(), "workset");
    EXPECT_EQ(first.attribute("name"), "Retouching");
    EXPECT_EQ(first.attribute("custom"), "true");
    // The current layout has its own key and a name of its own, so it does not show up among the
    // custom worksets.
    EXPECT_EQ(prefs.get("currentWorkset").asXML().attribute("name"), NEBWorksetManager::CURRENT_WORKSET_NAME);

    restart();
    run();
    EXPECT_EQ(names(manager->get_customWorksets()),
              (std::vector<std::string>{"Retouching", NEBWorksetManager::UNTITLED_WORKSET_NAME}));
    EXPECT_EQ(tools()->get_x(), 500) << "the stored current layout, not the default one";
    // Guards the check above: if the window began at 500, a lost layout would go unnoticed.
    EXPECT_NE(startX, 500);

    manager->deleteWorkset(0);
    EXPECT_EQ(names(manager->get_customWorksets()),
              (std::vector<std::string>{NEBWorksetManager::UNTITLED_WORKSET_NAME}));
    // No save message is sent after the deletion, so only termination can have stored it.
    // Otherwise both worksets would return below.
    application->applicationShouldTerminate(nullptr);  // termination writes them too
    restart();
    run();
    EXPECT_EQ(manager->get_customWorksets().size(), 1u);
}

TEST_F(WorksetTest, StaticWorksetsComeFromResourcesAndMissingOnesAreLeftOut) {
    // The resource is loaded before run(), so that the id "wide" can be found when the static
    // worksets are read.
    NEBResource::loadResource(
        aeris::XML::parse(R"(<resource><xmlResource id="wide"><workset name="$$$/W/Wide=Wide" custom="TRUE">)"
                          R"(<windowPrefs/></workset></xmlResource></resource>)"));
    auto layout = [&] {
        // The layout of the workspace as it writes it, under the workset's root.
        return workspace->writeWindowPrefXML();
    };
    run(R"(<ref id="missing"/><ref id="wide"/>)");
    // The list of ids keeps the missing one, while the list of worksets holds just what was found.
    // With one found, no default workset is added.
    ASSERT_EQ(manager->get_staticWorksetIDs(), (std::vector<std::string>{"missing", "wide"}));
    ASSERT_EQ(names(manager->get_staticWorksets()), (std::vector<std::string>{"$$$/W/Wide=Wide"}));
    EXPECT_FALSE(manager->get_staticWorksets()[0].get("isCustom").asBool()) << "\"TRUE\" is not custom";
    EXPECT_EQ(manager->writeWorksetToXML(manager->get_staticWorksets()[0]).attribute("custom"), "false");
    EXPECT_FALSE(layout().isNull());
}

TEST_F(WorksetTest, StoredWorksetsWithoutALayoutAreLeftOut) {
    run();
    // Taken before the move, so that the default position and the saved 300 can be told apart at
    // the end.
    const double startX = tools()->get_x();
    moveTools(300);
    manager->saveWorkset("Kept");
    EXPECT_TRUE(NEBControlMessage::send(manager, NEBWorksetManager::SELECTOR_SAVE_PREFS, nullptr));
    // A damaged file: a custom workset and the current layout without their layouts.
    Value prefs = NEBPrefs::prefs();
    Value worksets = prefs.get("worksets");
    worksets.push(Value(aeris::XML::parse(R"(<workset name="Broken" custom="true"/>)")));
    prefs["worksets"] = worksets;
    // Replaces the good current layout written above, which had the tools window at 300, by one
    // that has a name and no content.
    prefs["currentWorkset"] = Value(aeris::XML::parse(R"(<workset name="currentSet" custom="true"/>)"));
    NEBPrefs::savePrefs(NEBPrefs::MAIN_PREFS);

    restart();
    run();
    // "Broken" is dropped by itself; the intact workset stored beside it survives.
    EXPECT_EQ(names(manager->get_customWorksets()), std::vector<std::string>{"Kept"});
    EXPECT_EQ(tools()->get_x(), startX) << "the default workset, as at a first start";
}

TEST_F(WorksetTest, CommandsAreRefusedWhileADialogIsModal) {
    run();
    // Gives the delete command something to delete. Without it the first loop would fail on that
    // selector even with no dialog open.
    manager->saveWorkset("one");
    for (const char* selector : {NEBWorksetManager::SELECTOR_SAVE_PREFS, NEBWorksetManager::MENU_SELECTOR_SAVE,
                                 NEBWorksetManager::MENU_SELECTOR_DELETE, NEBWorksetManager::MENU_SELECTOR_APPLY}) {
        // test() only asks whether a command is available, so the loop neither saves nor deletes
        // anything.
        EXPECT_TRUE(NEBControlMessage::test(manager, selector, nullptr)) << selector;
    }
    find<NEBDialog>(workspace, "ask")->startModal();
    for (const char* selector : {NEBWorksetManager::SELECTOR_SAVE_PREFS, NEBWorksetManager::MENU_SELECTOR_SAVE,
                                 NEBWorksetManager::MENU_SELECTOR_DELETE, NEBWorksetManager::MENU_SELECTOR_APPLY}) {
        EXPECT_FALSE(NEBControlMessage::test(manager, selector, nullptr)) << selector;
    }
    EXPECT_FALSE(NEBControlMessage::test(manager, "other", nullptr));
}

}  // namespace
}  // namespace neb::test
