/*
 * Takes the application object through its life: building from markup, start-up, busy phases,
 * quitting, the info record and update checks. The tests drive a TestApplication whose workspace,
 * modules and broadcast listener write their calls to one shared log, so a single list shows how
 * direct calls and broadcasts interleave. That log is static and outlives an object, so it has to
 * be cleared after set-up and before the steps being checked. Replayed messages and opened files
 * are kept in lists on the test objects instead, so they don't appear in the log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aeris/core/Errors.h"
#include "aeris/display/MouseEvent.h"
#include "aeris/io/File.h"
#include "neb/application/AppTestSupport.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/cursor/NEBCursor.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBLocalFileSystem.h"

namespace neb::test {
namespace {

using ::testing::ElementsAre;

// The order of the two windows matters. The first must be a workspace or building throws; it
// becomes the application's workspace, which leaves "own" as the one entry in the window list.
const char* WORKSPACE = "<windows><testWorkspace id='ws'/><testWindow id='own'/></windows>";

// Building alone sets the instance behind both accessors. The state is still STATE_INIT because
// start() has not been called.
TEST_F(AppTest, TheFirstWindowIsTheWorkspaceAndNotOneOfTheApplicationsWindows) {
    auto application = buildApplication(WORKSPACE);
    ASSERT_TRUE(application);
    EXPECT_EQ(NEBApplication::get_instance(), application);
    EXPECT_EQ(NEBApplicationInterface::get_instance(), application);
    EXPECT_EQ(std::dynamic_pointer_cast<TestWorkspace>(application->get_workspace())->get_id(), "ws");
    // An ASSERT rather than an EXPECT, because the next line indexes the list and must not run on
    // an empty one.
    ASSERT_EQ(application->get_windowList().size(), 1u);
    EXPECT_EQ(application->get_windowList()[0]->get_id(), "own");
    EXPECT_EQ(application->get_state(), NEBApplication::STATE_INIT);
}

// createApplication() takes its markup from the loaded resource with the id "application" and
// reports both kinds of failure by throwing aeris::Error with a fixed text.
TEST_F(AppTest, ApplicationsThatCannotBeBuiltSaySo) {
    struct Case {
        std::string resource;  // the resource holding "application", empty for none
        std::string error;
    };
    // The third row does contain a workspace, but in second place, and fails with the same text as
    // the row with no windows at all: position decides, not presence.
    const std::vector<Case> cases = {
        {"", "Missing application resource!"},
        {"<testApplication/>", "First window of application is no NEBWorkspace!"},
        {"<testApplication><windows><testWindow id='w'/><testWorkspace id='ws'/></windows></testApplication>",
         "First window of application is no NEBWorkspace!"},
    };
    for (const Case& c : cases) {
        // Resources are class-wide, so without this reset the "application" element of one case
        // could still be found by the next.
        NEBResource::resetForTesting();
        if (!c.resource.empty()) {
            loadResource("<resource id='r'><xmlResource id='application'>" + c.resource + "</xmlResource></resource>");
        }
        // ADD_FAILURE records a failure without throwing, so a build that wrongly succeeds is
        // reported and the loop goes on. An exception of another type passes this catch and fails
        // the test in GoogleTest.
        try {
            NEBApplication::createApplication();
            ADD_FAILURE() << "built from " << c.resource;
        } catch (const aeris::Error& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
    }
}

TEST_F(AppTest, StartRunsItsStepsInOrder) {
    // The module has a window that opens at once, so the log can show where adding and opening it
    // fall relative to the module's own hook.
    loadResource(
        "<resource id='r1'><moduleResource id='first' autoLoad='true'><testModule id='first'><windows>"
        "<testWindow id='panel' initialVisible='true'/></windows></testModule></moduleResource></resource>");
    // "manual" lacks autoLoad, so it must leave no trace in the log and must not be counted in the
    // auto-load list, which ends up with two entries for three modules.
    loadResource(
        "<resource id='r2'><moduleResource id='second' autoLoad='true'><testModule id='second'/></moduleResource>"
        "<moduleResource id='manual'><testModule id='manual'/></moduleResource></resource>");
    auto application = buildApplication(WORKSPACE);
    auto broadcasts = NEBObject::create<BroadcastLog>();
    broadcasts->listen({NEBApplication::SELECTOR_APP_PRE_INIT, NEBApplication::SELECTOR_APP_POST_INIT});
    appLog().clear();

    application->start(nullptr, 800, 600);
    // The state is already stateRun at the first broadcast. Modules follow in the order their
    // resources were loaded: the window "panel" joins the workspace, then the module's hook runs,
    // and the window opens after that. The application's hook comes after both modules, and the
    // workspace starts before it is sized. "own" does not show up because it isn't initially
    // visible and its addWindow was logged before the clear.
    EXPECT_THAT(appLog(), ElementsAre("setRootContainer", "broadcast appPreInit in stateRun", "addWindow panel",
                                      "moduleDidInit first", "openWindow panel", "moduleDidInit second",
                                      "applicationDidInit", "broadcast appPostInit in stateRun", "workspace start",
                                      "sizeTo 800x600", "applicationWillRun"));
    EXPECT_EQ(NEBModule::get_autoLoadList().size(), 2u);
    EXPECT_EQ(application->get_state(), NEBApplication::STATE_RUN);
}

TEST_F(AppTest, FilesHandedOverBeforeTheStartAreOpenedOnce) {
    auto application = buildApplication(WORKSPACE);
    // The waiting entry is a plain aeris::File, while openFiles() takes an NEBFileList. The local
    // file system is therefore created before start(), so that the path can be handed over as one
    // of its files.
    NEBObject::createWithXML<NEBLocalFileSystem>(aeris::XML::parse(R"(<localFileSystem id="localFS"/>)"));
    NEBApplication::get_filesToOpenList().push_back(std::make_shared<aeris::File>("/tmp/picture.png"));
    application->start(nullptr, 10, 10);
    ASSERT_EQ(application->opened.size(), 1u);
    EXPECT_EQ(application->opened[0]->getNativePath(), "/tmp/picture.png") << "as a file of the local file system";
    // Start-up empties the waiting list, so a later pass over it finds nothing to open again.
    EXPECT_TRUE(NEBApplication::get_filesToOpenList().empty());
}

TEST_F(AppTest, BusyPhasesNestAndReplayTheKeptMouseRelease) {
    auto application = buildApplication(WORKSPACE);
    auto workspace = std::dynamic_pointer_cast<TestWorkspace>(application->get_workspace());
    auto broadcasts = NEBObject::create<BroadcastLog>();
    broadcasts->listen({NEBFramework::SELECTOR_EVENT_PROCESSED});

    // Two starts need two ends. The cursor stack gets one wait cursor for the whole nest, not one
    // per call.
    application->startBusy();
    application->startBusy();
    EXPECT_THAT(NEBCursor::get_cursorStack(), ElementsAre(NEBCursor::CURSOR_WAIT));
    auto release = std::make_shared<NEBEventMessage>(application,
                                                     std::make_shared<aeris::MouseEvent>(aeris::MouseEvent::MOUSE_UP));
    // Set after startBusy() on purpose, since the start of a new busy phase drops a message kept
    // earlier.
    application->set_busyMouseMsg(release);
    // The first end takes the depth from 2 to 1: still busy, the cursor stays and nothing is
    // replayed yet.
    application->endBusy();
    EXPECT_TRUE(NEBApplication::get_isBusy());
    EXPECT_EQ(NEBCursor::get_cursorStack().size(), 1u);
    EXPECT_TRUE(workspace->received.empty());
    // The outermost end removes the cursor and passes the kept message, the same object, to the
    // workspace.
    application->endBusy();
    EXPECT_FALSE(NEBApplication::get_isBusy());
    EXPECT_TRUE(NEBCursor::get_cursorStack().empty());
    ASSERT_EQ(workspace->received.size(), 1u);
    EXPECT_EQ(workspace->received[0], release);
    // The replay itself is not in the log because TestWorkspace stores messages in its received
    // list. What remains is the broadcast, in stateInit as the application was never started.
    EXPECT_THAT(appLog(), ElementsAre("broadcast NEBEventProcessed in stateInit"));

    // A new busy phase forgets the old message; ending it replays nothing.
    appLog().clear();
    application->startBusy();
    application->endBusy();
    // Still the one message from the first phase, and with nothing to replay there is no broadcast
    // either.
    EXPECT_EQ(workspace->received.size(), 1u);
    EXPECT_TRUE(appLog().empty());
}

TEST_F(AppTest, QuitIsRefusedWhileBusyOrModalAndOtherwiseTerminates) {
    auto application = buildApplication(WORKSPACE);
    auto workspace = std::dynamic_pointer_cast<TestWorkspace>(application->get_workspace());
    int terminated = 0;
    // Replaces the real end of the program with a counter, so the test process survives a quit and
    // can count them.
    NEBApplication::set_terminateFunction([&] { ++terminated; });
    auto broadcasts = NEBObject::create<BroadcastLog>();
    broadcasts->listen({NEBApplication::SELECTOR_APP_PRE_TERM, NEBApplication::SELECTOR_APP_POST_TERM});
    // send() carries the command out, test() merely asks whether it would be accepted. Both have
    // to give the same answer in each situation below.
    auto quit = [&] { return NEBControlMessage::send(application, NEBControlMessage::SELECTOR_QUIT, nullptr); };
    auto ask = [&] { return NEBControlMessage::test(application, NEBControlMessage::SELECTOR_QUIT, nullptr); };

    application->startBusy();
    EXPECT_FALSE(ask());
    EXPECT_FALSE(quit());
    application->endBusy();
    workspace->modal = true;
    EXPECT_FALSE(ask());
    EXPECT_FALSE(quit());
    workspace->modal = false;
    EXPECT_TRUE(ask());
    // Two refused quits and three questions have gone by, one of them answered with yes, and none
    // of them ended anything or reached a hook.
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(appLog().empty());

    EXPECT_TRUE(quit());
    EXPECT_EQ(terminated, 1);
    EXPECT_THAT(appLog(), ElementsAre("broadcast appPreTerm in stateInit", "applicationWillTerminate",
                                      "broadcast appPostTerm in stateInit"));

    auto requester = NEBObject::create<NEBMessageHandler>();
    auto reply = std::make_shared<NEBStateMessage>("quitting", requester);
    // The direct call answers through the state message as well as ending the program, so the
    // counter goes from 1 to 2.
    application->applicationShouldTerminate(reply);
    EXPECT_EQ(reply->get_state(), NEBApplication::APPLICATION_STATE_QUIT);
    EXPECT_EQ(terminated, 2);
}

TEST_F(AppTest, ApplicationInfoCarriesTheFrameworkVersion) {
    struct Case {
        bool platform;
        std::string version;
        std::string description;
        std::string wantVersion;
        std::string wantDescription;
    };
    // Without platform info the version falls back to the framework's. With it, the first
    // NEBVERSION in a text is replaced and a second one stays, as the description in the middle
    // row shows; text around the placeholder is kept, so "NEBVERSION beta" becomes "Pellux 1.0
    // (main) beta".
    const std::vector<Case> cases = {
        {false, "", "", "Pellux 1.0 (main)", ""},
        {true, "2.1", "Made with NEBVERSION; NEBVERSION", "2.1", "Made with Pellux 1.0 (main); NEBVERSION"},
        {true, "NEBVERSION beta", "", "Pellux 1.0 (main) beta", ""},
    };
    auto application = buildApplication(WORKSPACE);
    for (const Case& c : cases) {
        // The hook is static, so it is cleared first; otherwise a case without platform info would
        // see the function set by an earlier one.
        NEBApplication::getAppInfoInternal = nullptr;
        if (c.platform) {
            NEBApplication::getAppInfoInternal = [&] {
                return Value::map(
                    {{"name", "Lumora"}, {"version", c.version}, {"description", c.description}, {"copyright", ""}});
            };
        }
        Value info = application->getApplicationInfo();
        EXPECT_EQ(info["version"].asString(), c.wantVersion);
        EXPECT_EQ(info["description"].asString(), c.wantDescription);
        EXPECT_EQ(info["name"].asString(), c.platform ? "Lumora" : "");
    }
}

// A framework whose update settings a test chooses, and an updater that counts checks.
class UpdateSettings : public NEBFramework {
public:
    void configure(bool autoUpdate, const std::string& url) {
        iAutoUpdate = autoUpdate;
        iUpdateInfoURL = url;
    }
};

class CountingUpdater : public NEBUpdater {
public:
    // Records the request as "url version" and starts no load. The state message is ignored, so a
    // caller waiting on it gets no answer.
    void checkUpdate(const std::string& url, const std::string& version,
                     const std::shared_ptr<NEBStateMessage>&) override {
        checks.push_back(url + " " + version);
    }
    std::vector<std::string> checks;
};

TEST_F(AppTest, UpdateChecksRunOnlyWhenConfigured) {
    struct Case {
        bool autoUpdate;
        std::string url;
        bool automatic;
        bool checked;
    };
    // A check needs a URL in every case. An automatic one also needs autoUpdate, while an explicit
    // one ignores that setting, hence the last row is checked although autoUpdate is false.
    const std::vector<Case> cases = {
        {true, "", true, false},     {true, "", false, false},      {false, "u.xml", true, false},
        {true, "u.xml", true, true}, {false, "u.xml", false, true},
    };
    auto application = buildApplication(WORKSPACE);
    auto framework = NEBObject::create<UpdateSettings>();
    for (const Case& c : cases) {
        // A fresh updater per case starts with an empty list, so the expected count is 0 or 1
        // rather than a running total.
        auto updater = NEBObject::create<CountingUpdater>();
        NEBUpdater::set_instance(updater);
        framework->configure(c.autoUpdate, c.url);
        application->checkForUpdates(c.automatic);
        ASSERT_EQ(updater->checks.size(), c.checked ? 1u : 0u) << c.url << " automatic " << c.automatic;
        if (c.checked) {
            EXPECT_EQ(updater->checks[0], c.url + " Pellux 1.0 (main)");
        }
    }
    // The command asks explicitly, a test of it only answers.
    auto updater = NEBObject::create<CountingUpdater>();
    NEBUpdater::set_instance(updater);
    // With autoUpdate off, a check can come about only if the command counts as an explicit
    // request.
    framework->configure(false, "u.xml");
    EXPECT_TRUE(NEBControlMessage::test(application, "checkForUpdates", nullptr));
    EXPECT_TRUE(updater->checks.empty());
    EXPECT_TRUE(NEBControlMessage::send(application, "checkForUpdates", nullptr));
    EXPECT_EQ(updater->checks.size(), 1u);
    EXPECT_FALSE(NEBControlMessage::send(application, "noSuchCommand", nullptr));
}

}  // namespace
}  // namespace neb::test
