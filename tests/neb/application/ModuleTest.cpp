/*
 * Follows modules from their resource markup to their deletion. Creating a module adds its windows
 * to the workspace and opens some of them, and deleting it takes the same steps back. The test
 * classes write each step to a shared log, so most checks compare the log's exact order. The other
 * tests cover finding a module's main object and choosing modules by name, type and auto-load
 * flag.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "neb/application/AppTestSupport.h"

namespace neb::test {
namespace {

using ::testing::ElementsAre;

class ModuleTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        application = buildApplication("<windows><testWorkspace id='ws'/></windows>");
        ASSERT_TRUE(application);
        // Building the application may log steps of its own; the tests compare whole logs, so they
        // start from an empty one.
        appLog().clear();
    }
    std::shared_ptr<TestApplication> application;
};

TEST_F(ModuleTest, OpensItsInitiallyVisibleWindowsButNotDialogs) {
    loadResource(
        "<resource id='r'><moduleResource id='panel'>"
        "<testModule id='panel'><windows>"
        "  <testWindow id='tools' initialVisible='true'/>"
        "  <testWindow id='ask' type='dialog' initialVisible='true'/>"
        "  <testWindow id='later'/>"
        "</windows></testModule></moduleResource></resource>");
    auto module = NEBModule::createFromResource("panel");
    ASSERT_TRUE(module);
    // All windows are added in markup order before the module reports its init, and only then is
    // anything opened. "ask" stays closed because it is a dialog, "later" because it is not marked
    // initially visible.
    EXPECT_THAT(appLog(), ElementsAre("addWindow tools", "addWindow ask", "addWindow later", "moduleDidInit panel",
                                      "openWindow tools"));

    // The dialog runs now; deleting the module closes only what it opened itself, but
    // every window leaves the workspace.
    std::dynamic_pointer_cast<TestWindow>(module->get_windowList()[1])->visible = true;
    appLog().clear();
    module->deleteModule();
    // Termination is reported first, while the windows are still in place. The windows then go in
    // the reverse of the order they were added, each removed from the workspace before its view is
    // deleted.
    EXPECT_THAT(appLog(),
                ElementsAre("moduleWillTerminate panel", "closeWindow tools", "removeWindow later", "deleteView later",
                            "removeWindow ask", "deleteView ask", "removeWindow tools", "deleteView tools"));
}

TEST_F(ModuleTest, EditorModeOpensAndClosesNothing) {
    loadResource(
        "<resource id='r'><moduleResource id='panel'><testModule id='panel'><windows>"
        "<testWindow id='tools' initialVisible='true'/></windows></testModule></moduleResource></resource>");
    // Set before the module is created, because creation is already when windows would be added
    // and opened.
    NEBApplication::set_isEditor(true);
    auto module = NEBModule::createFromResource("panel");
    // Outside the editor a visible window of this kind would be closed on deletion; here the log
    // must show no close.
    std::dynamic_pointer_cast<TestWindow>(module->get_windowList()[0])->visible = true;
    module->deleteModule();
    // Only the view is deleted. Nothing was added to the workspace, so nothing is removed from it
    // either.
    EXPECT_THAT(appLog(), ElementsAre("moduleDidInit panel", "moduleWillTerminate panel", "deleteView tools"));
}

TEST_F(ModuleTest, MainObjectIsFoundAnywhereInTheModule) {
    struct Case {
        std::string markup;
        std::string mainObject;  // empty: none
    };
    const std::vector<Case> cases = {
        // Declared after the attribute that names it, in a later group.
        {"<module id='m' mainObject='worker'><windows><testWindow id='w'/></windows>"
         "<objects><messageHandler id='first'/><messageHandler id='worker'/></objects></module>",
         "worker"},
        {"<module id='m'><objects><messageHandler id='worker'/></objects></module>", ""},
        {"<module id='m' mainObject='absent'><objects><messageHandler id='worker'/></objects></module>", ""},
    };
    for (const Case& c : cases) {
        auto module = std::dynamic_pointer_cast<NEBModule>(NEBContainer::createFromXML(aeris::XML::parse(c.markup)));
        ASSERT_TRUE(module);
        // No attribute and an id that matches no object look the same to the caller: the main
        // object is null.
        if (c.mainObject.empty()) {
            EXPECT_EQ(module->get_mainObject(), nullptr) << c.markup;
        } else {
            ASSERT_TRUE(module->get_mainObject()) << c.markup;
            EXPECT_EQ(module->get_mainObject()->get_id(), c.mainObject);
        }
    }
}

TEST_F(ModuleTest, ModulesByNameTypeAndAutoLoadFollowTheResourceOrder) {
    loadResource(
        "<resource id='first'>"
        "<moduleResource id='a' moduleType='tool' autoLoad='true'><module id='a'/></moduleResource>"
        "<moduleResource id='b' moduleType='panel'><module id='b'/></moduleResource>"
        "<moduleResource id='notModule' moduleType='tool'><container id='c'/></moduleResource>"
        "</resource>");
    loadResource(
        "<resource id='second'>"
        "<moduleResource id='d' moduleType='tool' autoLoad='true'><module id='d'/></moduleResource>"
        "</resource>");

    EXPECT_EQ(NEBModule::createFromResource("missing"), nullptr);
    EXPECT_EQ(NEBModule::createFromResource("notModule"), nullptr);
    EXPECT_EQ(NEBModule::createFromResource("b")->get_id(), "b");

    auto tools = NEBModule::createModuleListForType("tool");
    // A resource of the right type that holds no module keeps its place as a null entry, so
    // callers must check each element. "b" is left out because its type is "panel".
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0]->get_id(), "a");
    EXPECT_EQ(tools[1], nullptr);
    EXPECT_EQ(tools[2]->get_id(), "d");

    // Takes the marked modules of both resources, in the order the resources were loaded.
    NEBModule::autoLoadModules();
    std::vector<std::string> loaded;
    for (const auto& module : NEBModule::get_autoLoadList()) loaded.push_back(module->get_id());
    EXPECT_THAT(loaded, ElementsAre("a", "d"));
}

}  // namespace
}  // namespace neb::test
