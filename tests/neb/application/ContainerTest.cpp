/*
 * Checks how containers are built from markup, searched by id and taken apart again. Containers
 * add their windows to the workspace of the current application, so the fixture builds an
 * application first and the tests read the workspace's calls from the shared log. Editor mode is a
 * class-wide switch that cuts this tie, which is why some tests turn it on to compare both ways.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aeris/core/Errors.h"
#include "neb/application/AppTestSupport.h"

namespace neb::test {
namespace {

using ::testing::ElementsAre;

class ContainerTest : public AppTest {
protected:
    void SetUp() override {
        // Has to come first: it registers the test classes that the markup below names.
        AppTest::SetUp();
        // Containers talk to the application's workspace.
        application = buildApplication("<windows><testWorkspace id='ws'/></windows>");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on
        // an application being there.
        ASSERT_TRUE(application);
        appLog().clear();
    }
    static std::vector<std::string> ids(const NEBContainer::ObjectList& objects) {
        std::vector<std::string> out;
        for (const auto& object : objects) out.push_back(object->get_id());
        return out;
    }
    std::shared_ptr<NEBContainer> build(const std::string& markup) {
        return NEBContainer::createFromXML(aeris::XML::parse(markup));
    }

    std::shared_ptr<TestApplication> application;
};

// Children that don't fit their group are dropped without an error: an unknown class, a plain
// message handler among the menus, a container among the windows. Two windows groups feed one
// list, in document order.
TEST_F(ContainerTest, GroupsAreBuiltWindowsFirstWhateverTheirOrder) {
    auto container = build(
        "<container id='c'>"
        "  <objects><messageHandler id='o1'/><nosuchclass id='lost'/></objects>"
        "  <menus><testMenu id='m1'/><messageHandler id='notAMenu'/></menus>"
        "  <windows><testWindow id='w1'/><container id='notAWindow'/></windows>"
        "  <windows><testWindow id='w2'/></windows>"
        "</container>");
    EXPECT_THAT(ids(container->get_windowList()), ElementsAre("w1", "w2"));
    EXPECT_THAT(ids(container->get_menuList()), ElementsAre("m1"));
    EXPECT_THAT(ids(container->get_objectList()), ElementsAre("o1"));
    // Windows join the workspace when the container is complete, in list order.
    EXPECT_THAT(appLog(), ElementsAre("addWindow w1", "addWindow w2"));
}

// The id "shared" exists as a view, a menu and an object, so the search order alone decides which
// one is returned. An unknown id gives null.
TEST_F(ContainerTest, FindObjectByIDPrefersViewsThenMenusThenObjects) {
    auto container = build(
        "<container>"
        "  <objects><messageHandler id='shared'/><messageHandler id='plain'/></objects>"
        "  <menus><testMenu id='shared'/><testMenu id='menuOnly'/></menus>"
        "  <windows><testWindow id='w'><view id='shared'/></testWindow></windows>"
        "</container>");
    const auto& window = std::dynamic_pointer_cast<TestWindow>(container->get_windowList()[0]);
    // Compares pointers, since all three candidates would pass a comparison of ids.
    EXPECT_EQ(container->findObjectByID("shared"), window->views[0]);
    EXPECT_EQ(container->findObjectByID("menuOnly"), container->get_menuList()[1]);
    EXPECT_EQ(container->findObjectByID("plain"), container->get_objectList()[1]);
    EXPECT_EQ(container->findObjectByID("none"), nullptr);
}

TEST_F(ContainerTest, DeleteWindowsRemovesTheLastFirstAndEmptiesTheList) {
    struct Case {
        bool editor;
        std::vector<std::string> log;
    };
    // In both modes the windows go from last to first, and a window leaves the workspace before
    // its view is deleted.
    const std::vector<Case> cases = {
        {false,
         {"removeWindow w3", "deleteView w3", "removeWindow w2", "deleteView w2", "removeWindow w1", "deleteView w1"}},
        // Editor mode leaves the workspace alone but still deletes the windows.
        {true, {"deleteView w3", "deleteView w2", "deleteView w1"}},
    };
    for (const Case& c : cases) {
        NEBApplication::set_isEditor(c.editor);
        auto container = build(
            "<container><windows><testWindow id='w1'/><testWindow id='w2'/><testWindow id='w3'/></windows>"
            "</container>");
        // Drops what building the container logged, so the comparison sees the deletion alone.
        appLog().clear();
        container->deleteContainer();
        EXPECT_EQ(appLog(), c.log) << "editor " << c.editor;
        EXPECT_TRUE(container->get_windowList().empty());
        appLog().clear();
        // A second deletion finds an empty list and does nothing, so it may follow
        // deleteContainer().
        container->deleteWindows();
        EXPECT_TRUE(appLog().empty());
        // The switch is static and would otherwise carry over beyond this case.
        NEBApplication::set_isEditor(false);
    }
}

// Three different failures end in the same exception type: empty XML, a class that isn't
// registered, and a registered class that is no container.
TEST_F(ContainerTest, CreateFromXMLRefusesWhatBuildsNoContainer) {
    EXPECT_THROW(NEBContainer::createFromXML(aeris::XML()), aeris::TypeError);
    EXPECT_THROW(build("<nosuchclass/>"), aeris::TypeError);
    EXPECT_THROW(build("<messageHandler/>"), aeris::TypeError);
}

TEST_F(ContainerTest, WithoutApplicationOnlyEditorModeCanFinishAContainer) {
    // Removes the application that SetUp built, so there is no workspace for the window to join.
    NEBApplication::resetForTesting();
    EXPECT_THROW(build("<container><windows><testWindow id='w'/></windows></container>"), aeris::TypeError);
    // The same markup now succeeds because editor mode skips the workspace, and the window is
    // still kept in the container's list.
    NEBApplication::set_isEditor(true);
    auto container = build("<container><windows><testWindow id='w'/></windows></container>");
    EXPECT_EQ(container->get_windowList().size(), 1u);
}

}  // namespace
}  // namespace neb::test
