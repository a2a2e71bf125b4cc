#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "aeris/net/URLLoader.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBModule.h"
#include "neb/application/NEBUpdater.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NEBWindowInterface.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/cursor/NEBCursor.h"
#include "neb/resource/DisplayLoader.h"
#include "neb/resource/NEBLoadManager.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/resource/NEBResource.h"

namespace neb::test {

// What the stand-ins below were asked to do, in order.
inline std::vector<std::string>& appLog() {
    static std::vector<std::string> log;
    return log;
}

// A window of the view core reduced to what containers use: its type, whether it opens
// at once, the ids of its views (its child elements), and deletion.
class TestWindow : public NEBMessageHandler, public NEBWindowInterface {
public:
    void readXML() override {
        NEBMessageHandler::readXML();
        type = iXML.hasAttribute("type") ? iXML.attribute("type") : "normal";
        initialVisible = iXML.attribute("initialVisible") == "true";
        for (const aeris::XML& child : iXML.elements()) {
            auto view = NEBObject::create<NEBObject>();
            view->set_id(child.attribute("id"));
            views.push_back(view);
        }
    }
    std::string get_type() const override { return type; }
    bool get_initialVisible() const override { return initialVisible; }
    bool get_visible() const override { return visible; }
    std::shared_ptr<NEBObject> findViewByID(const std::string& id) override {
        for (const auto& view : views) {
            if (view->get_id() == id) return view;
        }
        return nullptr;
    }
    void deleteView() override { appLog().push_back("deleteView " + iID); }

    std::string type;
    bool initialVisible = false;
    bool visible = false;
    std::vector<NEBObjectPtr> views;
};

// The smallest workspace start-up can run with: it logs what the application asks of
// it and keeps the event messages it is given.
class TestWorkspace : public TestWindow, public NEBWorkspaceInterface {
public:
    bool dispatchChainMessage(const NEBMessagePtr&) override { return false; }
    void setRootContainer(const std::shared_ptr<aeris::DisplayObjectContainer>& container) override {
        root = container;
        appLog().push_back("setRootContainer");
    }
    void start() override { appLog().push_back("workspace start"); }
    void sizeTo(double width, double height) override {
        appLog().push_back("sizeTo " + std::to_string(int(width)) + "x" + std::to_string(int(height)));
    }
    void setActive(bool active) override { appLog().push_back(active ? "setActive true" : "setActive false"); }
    bool get_isModal() const override { return modal; }
    void addWindow(const NEBObjectPtr& window) override { appLog().push_back("addWindow " + window->get_id()); }
    void openWindow(const NEBObjectPtr& window) override {
        appLog().push_back("openWindow " + window->get_id());
        if (auto view = std::dynamic_pointer_cast<TestWindow>(window)) view->visible = true;
    }
    void closeWindow(const NEBObjectPtr& window) override {
        appLog().push_back("closeWindow " + window->get_id());
        if (auto view = std::dynamic_pointer_cast<TestWindow>(window)) view->visible = false;
    }
    void removeWindow(const NEBObjectPtr& window) override { appLog().push_back("removeWindow " + window->get_id()); }
    bool takeMessage(const NEBMessagePtr& message) override {
        received.push_back(message);
        return true;
    }

    std::shared_ptr<aeris::DisplayObjectContainer> root;
    bool modal = false;
    std::vector<NEBMessagePtr> received;
};

class TestMenu : public NEBMessageHandler {};

// An application class as a program writes one: it logs its hooks.
class TestApplication : public NEBApplication {
public:
    void applicationDidInit() override {
        appLog().push_back("applicationDidInit");
        NEBApplication::applicationDidInit();
    }
    void applicationWillRun() override { appLog().push_back("applicationWillRun"); }
    void applicationWillTerminate() override { appLog().push_back("applicationWillTerminate"); }
    void openFiles(const NEBFileList& files) override {
        for (const auto& file : files) opened.push_back(file);
    }
    bool takeMessage(const NEBMessagePtr& message) override {
        taken.push_back(message);
        return NEBApplication::takeMessage(message);
    }
    NEBFileList opened;
    std::vector<NEBMessagePtr> taken;
};

// A module that logs its hooks.
class TestModule : public NEBModule {
public:
    void moduleDidInit() override { appLog().push_back("moduleDidInit " + iID); }
    void moduleWillTerminate() override { appLog().push_back("moduleWillTerminate " + iID); }
};

// Logs every broadcast it is registered for, with the application's state then.
class BroadcastLog : public NEBMessageHandler {
public:
    bool takeMessage(const NEBMessagePtr& message) override {
        auto application = NEBApplication::get_instance();
        appLog().push_back("broadcast " + message->get_selector() +
                           (application ? " in " + application->get_state() : std::string()));
        return false;
    }
    void listen(const std::vector<std::string>& selectors) {
        for (const auto& selector : selectors) NEBMessage::registerForBroadcast(selector, sharedAs<NEBObject>());
    }
};

inline void registerTestClasses() {
    static bool done = [] {
        NEBFramework::defineClasses();
        NEBClasses::addClass("testWindow", NEBClass::define<TestWindow, NEBMessageHandler>("lumora_test::TestWindow"),
                             "window");
        NEBClasses::addClass("testWorkspace", NEBClass::define<TestWorkspace, TestWindow>("lumora_test::TestWorkspace"),
                             "workspace");
        NEBClasses::addClass("testMenu", NEBClass::define<TestMenu, NEBMessageHandler>("lumora_test::TestMenu"),
                             "menu");
        NEBClasses::addClass("testApplication",
                             NEBClass::define<TestApplication, NEBApplication>("lumora_test::TestApplication"),
                             "application");
        NEBClasses::addClass("testModule", NEBClass::define<TestModule, NEBModule>("lumora_test::TestModule"),
                             "module");
        return true;
    }();
    (void)done;
}

// Ends the loads a run left under way. A load still running when the test's loop goes
// keeps its loader alive for ever (its end is posted to a loop that no longer exists).
inline void closePendingLoads() {
    for (const auto& request : NEBLoadManager::get_instance()->get_requests()) {
        if (request->urlLoader) request->urlLoader->close();
        if (request->displayLoader) request->displayLoader->close();
    }
}

// Ends what a run left in the classes, as a new process starts (between runs of one test).
inline void resetFrameworkState() {
    closePendingLoads();
    aeris::ClassState::resetAll();
    appLog().clear();
}

// Application-level tests: the test classes registered, a virtual-clock loop, and
// clean class-wide state before and after.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerTestClasses();
        appLog().clear();
    }
    void TearDown() override { closePendingLoads(); }

    // Loads a resource element (with inline items) as start-up would; fails the test
    // unless it answers "resourceLoaded".
    void loadResource(const std::string& markup) {
        auto sink = NEBObject::create<NEBMessageHandler>();
        auto message = std::make_shared<NEBStateMessage>("load", sink);
        ASSERT_TRUE(NEBResource::loadResource(aeris::XML::parse(markup), message)) << markup;
        loop->runUntilIdle();
        ASSERT_EQ(message->get_state(), NEBResource::STATE_LOADED)
            << message->get_data()["errorDescription"].asString();
    }
    // Builds an application from the inner markup; the log starts empty afterwards.
    std::shared_ptr<TestApplication> buildApplication(const std::string& inner) {
        auto application = std::dynamic_pointer_cast<TestApplication>(NEBContainer::createFromXML(
            aeris::XML::parse("<testApplication id='app'>" + inner + "</testApplication>")));
        appLog().clear();
        return application;
    }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
};

}  // namespace neb::test
