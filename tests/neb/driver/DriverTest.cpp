/*
 * Starts the driver with a test application and workspace, sends it what the runtime would send,
 * and checks what arrives. Most tests call start() or restart(), act on the shared
 * NativeApplication, and then read appLog() or what the test application recorded. Some reactions
 * wait for a later turn of the loop, so those tests advance it before they look. The log also
 * collects entries from start-up, so it is cleared before the action under test. The tests of the
 * descriptor, the icon and the quit item call the driver directly, without starting an
 * application.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverTestSupport.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/BrowserInvokeEvent.h"
#include "neb/application/NEBUpdater.h"
#include "neb/driver/NEBAerisExtensionHandler.h"
#include "neb/driver/NEBAerisUpdater.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "neb/resource/NEBImage.h"

namespace neb::test {
namespace {

using ::testing::ElementsAre;

class DriverTest : public StartupRun {
public:
    // Null once the application has been reset, so tests that reset it must take the pointer
    // beforehand or not call this.
    std::shared_ptr<TestApplication> application() {
        return std::dynamic_pointer_cast<TestApplication>(NEBApplication::get_instance());
    }
    // Needs a running application, since the result of application() is used unchecked.
    std::shared_ptr<TestWorkspace> workspace() {
        return std::dynamic_pointer_cast<TestWorkspace>(application()->get_workspace());
    }
    // The application folder is passed as the current directory, so a relative argument such as
    // photo.jpg resolves inside it. The loop then runs until idle so that the result can be read
    // on return.
    void invoke(std::vector<std::string> arguments) {
        aeris::NativeApplication::nativeApplication()->invoke(std::move(arguments), app.path().string());
        loop->runUntilIdle();
    }
};

TEST_F(DriverTest, StartInstallsTheDriverItsHooksAndTheFramework) {
    int made = 0;
    auto own = NEBObject::create<NEBUpdater>();
    // Set before start(), because the updater is made during start-up. The count shows that the
    // hook is called exactly once.
    NEBDriverAERIS::set_createUpdaterFunction([&] {
        ++made;
        return own;
    });
    start();
    ASSERT_EQ(startupError, "");
    auto driver = NEBDriverAERIS::get_instance();
    ASSERT_TRUE(driver);
    EXPECT_EQ(NEBDriver::get_instance(), driver);
    EXPECT_EQ(driver->get_resourceURL(), "resource/");
    EXPECT_TRUE(driver->get_standalone());
    EXPECT_TRUE(driver->get_useNativeMenus());
    EXPECT_TRUE(driver->get_allowQuit());
    EXPECT_TRUE(driver->get_browserInvocationParams().empty());
    EXPECT_EQ(made, 1);
    EXPECT_EQ(NEBUpdater::get_instance(), own);
    // The handler is made once, by the driver's own kind.
    auto handler = driver->get_extensionHandler();
    EXPECT_TRUE(std::dynamic_pointer_cast<NEBAerisExtensionHandler>(handler));
    EXPECT_EQ(driver->get_extensionHandler(), handler);
    auto framework = NEBFramework::get_instance();
    EXPECT_EQ(framework->get_driver(), driver);
    EXPECT_EQ(framework->get_rootContainer(), stage);
    EXPECT_EQ(stage->align(), "TL");
    EXPECT_EQ(stage->scaleMode(), "noScale");
    EXPECT_TRUE(NEBApplication::get_terminateFunction());
}

TEST_F(DriverTest, WithoutUpdaterHookTheRuntimesUpdaterIsInstalled) {
    start();
    EXPECT_TRUE(std::dynamic_pointer_cast<NEBAerisUpdater>(NEBUpdater::get_instance()));
}

TEST_F(DriverTest, QuitQuestionsAreAnsweredOnTheNextTurn) {
    struct Case {
        const char* name;
        std::function<void(DriverTest&)> setup;
        bool terminates;
    };
    // Busy and modal each refuse the quit. Without an application there is nothing to refuse it,
    // so the run ends, but nobody is told.
    const std::vector<Case> cases = {
        {"idle", [](DriverTest&) {}, true},
        {"busy", [](DriverTest& t) { t.application()->startBusy(); }, false},
        {"modal", [](DriverTest& t) { t.workspace()->modal = true; }, false},
        {"no application yet", [](DriverTest&) { NEBApplication::resetForTesting(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a fresh start, because the one before may have left an exit request, a
        // busy state or no application at all.
        restart();
        ASSERT_EQ(startupError, "");
        c.setup(*this);
        appLog().clear();
        auto native = aeris::NativeApplication::nativeApplication();
        // The runtime never quits by itself: the driver cancels the request at once.
        EXPECT_FALSE(native->requestExit());
        EXPECT_FALSE(native->exitRequested());
        EXPECT_TRUE(appLog().empty());
        // The answer comes on this turn. Until here the request is cancelled and the log is empty,
        // even in the idle case that goes on to terminate.
        loop->advance(1);
        EXPECT_EQ(native->exitRequested(), c.terminates);
        const bool asked = std::find(appLog().begin(), appLog().end(), "applicationWillTerminate") != appLog().end();
        // Idle expects the message; busy and modal do not, as they refuse. With no application the
        // exit happens but the second half is false, so no message is expected.
        EXPECT_EQ(asked, c.terminates && NEBApplication::get_instance() != nullptr);
    }
}

// The system's termination (SIGTERM) is not a question: busy or modal, the run ends and
// the application hears that it terminates, without a document being asked anything.
TEST_F(DriverTest, TheSystemsTerminationIsNeverRefused) {
    const std::vector<std::pair<const char*, std::function<void(DriverTest&)>>> cases = {
        {"idle", [](DriverTest&) {}},
        {"busy", [](DriverTest& t) { t.application()->startBusy(); }},
        {"modal", [](DriverTest& t) { t.workspace()->modal = true; }},
        {"no application yet", [](DriverTest&) { NEBApplication::resetForTesting(); }},
    };
    for (const auto& [name, setup] : cases) {
        SCOPED_TRACE(name);
        restart();
        ASSERT_EQ(startupError, "");
        setup(*this);
        appLog().clear();
        auto native = aeris::NativeApplication::nativeApplication();
        int exits = 0;
        // Counts the exits in place of the handler set at start-up, so that the test can check
        // there is exactly one.
        native->setExitHandler([&](int) { ++exits; });
        native->terminate();
        // Already true here, before the loop turns, unlike a quit question. The application has
        // been told by this point too, while the exit handler is checked after the next turn.
        EXPECT_TRUE(native->exitRequested());
        const bool told = std::find(appLog().begin(), appLog().end(), "applicationWillTerminate") != appLog().end();
        EXPECT_EQ(told, NEBApplication::get_instance() != nullptr);
        loop->advance(1);
        EXPECT_EQ(exits, 1);
        // The handler refers to the local counter, so it must be gone before this pass of the loop
        // ends.
        native->setExitHandler(nullptr);
    }
}

TEST_F(DriverTest, InvocationArgumentsOpenFilesAndNeverLoadExtensions) {
    struct Case {
        bool running;
        std::vector<std::string> arguments;
        std::vector<std::string> opened;  // names, when running
        std::vector<std::string> queued;  // names, before the application runs
    };
    // The option swallows the argument after it: /tmp/plugin is neither opened nor queued, while
    // photo.jpg is. As the last argument it has nothing to swallow, and the files before it still
    // open.
    const std::vector<Case> cases = {
        {true, {"-loadExtension", "/tmp/plugin", "photo.jpg"}, {"photo.jpg"}, {}},
        {false, {"-loadExtension", "/tmp/plugin", "photo.jpg"}, {}, {"photo.jpg"}},
        {true, {"a.png", "b.png", "-loadExtension"}, {"a.png", "b.png"}, {}},
    };
    for (const Case& c : cases) {
        restart();
        ASSERT_EQ(startupError, "");
        // Taken before the reset below, after which application() would give null. The kept
        // pointer lets the queued case check that the old application opened nothing.
        auto running = application();
        NEBObject::createWithXML<NEBLocalFileSystem>(aeris::XML::parse(R"(<localFileSystem id="localFS"/>)"));
        if (!c.running) {
            // Before the start the same arguments are queued for it.
            NEBApplication::resetForTesting();
        }
        invoke(c.arguments);
        std::vector<std::string> opened, queued;
        for (const auto& file : running->opened) opened.push_back(file->get_name());
        for (const auto& file : NEBApplication::get_filesToOpenList()) queued.push_back(file->name());
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(queued, c.queued);
        // The queued case opens nothing, so c.opened[0] below would be out of range.
        if (!c.running) continue;
        EXPECT_EQ(running->opened.at(0)->getNativePath(), (app.path() / c.opened[0]).string());
    }
}

TEST_F(DriverTest, BrowserInvocationCollectsWordsAtEverySpace) {
    start();
    auto native = aeris::NativeApplication::nativeApplication();
    native->browserInvoke({"open file", "now"});
    native->browserInvoke({"two  spaces"});
    loop->runUntilIdle();
    // The words of both invocations pile up in one list. Splitting at each single space turns the
    // double space into an empty word between "two" and "spaces".
    EXPECT_THAT(NEBDriverAERIS::get_instance()->get_browserInvocationParams(),
                ElementsAre("open", "file", "now", "two", "", "spaces"));
}

TEST_F(DriverTest, ActivationAndResizeReachTheWorkspace) {
    start();
    // ElementsAre compares the whole log, so entries from start-up would make it fail.
    appLog().clear();
    aeris::NativeApplication::nativeApplication()->setActive(true);
    aeris::NativeApplication::nativeApplication()->setActive(false);
    stage->setSize(1024, 768);
    loop->runUntilIdle();
    EXPECT_THAT(appLog(), ElementsAre("setActive true", "setActive false", "sizeTo 1024x768"));
}

TEST_F(DriverTest, NetworkChangesReachTheApplication) {
    start();
    auto native = aeris::NativeApplication::nativeApplication();
    native->dispatchEvent(std::make_shared<aeris::Event>(aeris::Event::NETWORK_CHANGE));
    // No loop turn is needed: the application has the message as soon as the dispatch returns. The
    // assertion guards the back() calls, which need a non-empty list.
    ASSERT_FALSE(application()->taken.empty());
    EXPECT_EQ(application()->taken.back()->get_selector(), aeris::Event::NETWORK_CHANGE);
    // The application itself is the sender, not the native object that dispatched the event.
    EXPECT_EQ(application()->taken.back()->get_sender(), application());
}

TEST_F(DriverTest, OwnQuitItemsAreAllowedExceptOnAMac) {
    struct Case {
        std::string os;
        bool allowQuit;
    };
    // Both spellings of the Mac name count, so letter case does not matter. The override is set
    // before each driver is made, so it holds whenever the driver reads the system's name.
    for (const Case& c :
         std::vector<Case>{{"Mac OS 14.1", false}, {"MACINTOSH", false}, {"Linux 6.1", true}, {"Windows 11", true}}) {
        aeris::Capabilities::Overrides overrides;
        overrides.os = c.os;
        aeris::Capabilities::setOverrides(overrides);
        EXPECT_EQ(std::make_shared<NEBDriverAERIS>(nullptr)->get_allowQuit(), c.allowQuit) << c.os;
    }
}

TEST_F(DriverTest, ApplicationInformationComesFromTheDescriptor) {
    struct Case {
        std::string descriptor;  // empty: none
        std::string name, version, versionLabel, copyright;
        // Tells two cases apart: without a descriptor the version is an empty string, but a
        // descriptor that lacks a version element gives nullopt.
        std::optional<std::string> applicationVersion;
    };
    const std::string ns = "xmlns='http://ns.example.invalid/app/3.2'";
    // version wins over versionNumber, so 2.1 is reported and not 3.0. With versionNumber alone
    // the information shows 3.0, yet getApplicationVersion() gives nullopt because it does not
    // fall back to that element.
    const std::vector<Case> cases = {
        {"", "", "", "", "", std::string()},
        {"<application " + ns +
             "><name>Lumora</name><version>2.1</version><versionNumber>3.0</versionNumber>"
             "<copyright>(c) us</copyright></application>",
         "Lumora", "2.1", "", "(c) us", std::string("2.1")},
        {"<application " + ns + "><versionNumber>3.0</versionNumber><versionLabel>beta</versionLabel></application>",
         "", "3.0", "beta", "", std::nullopt},
        // Elements of another namespace are not the descriptor's.
        {"<application " + ns + "><x:name xmlns:x='urn:other'>Other</x:name></application>", "", "", "", "",
         std::nullopt},
    };
    for (const Case& c : cases) {
        auto native = aeris::NativeApplication::nativeApplication();
        native->setApplicationDescriptor(c.descriptor.empty() ? aeris::XML() : aeris::XML::parse(c.descriptor));
        Value info = NEBDriverAERIS::getApplicationInfo();
        // The same five keys in the same order are expected for every descriptor; missing elements
        // leave empty texts.
        EXPECT_EQ(info.keys(),
                  (std::vector<std::string>{"name", "version", "description", "copyright", "versionLabel"}));
        EXPECT_EQ(info["name"].asString(), c.name);
        EXPECT_EQ(info["version"].asString(), c.version);
        EXPECT_EQ(info["versionLabel"].asString(), c.versionLabel);
        EXPECT_EQ(info["copyright"].asString(), c.copyright);
        EXPECT_EQ(NEBDriverAERIS::getApplicationVersion(), c.applicationVersion) << c.descriptor;
    }
    aeris::NativeApplication::nativeApplication()->setApplicationDescriptor(aeris::XML());
    aeris::XML fallback = NEBDriverAERIS::getAppDescriptorML();
    // With the descriptor cleared a default one is returned. Its version element is looked up in
    // the document's own namespace.
    EXPECT_EQ(fallback.child("version", fallback.namespaceURI())[0].toString(), "1.0");
}

TEST_F(DriverTest, TheTallestIconBitmapIsTheApplicationIcon) {
    // A reference to the live list, so the bitmaps added below are seen by the driver. While it is
    // still empty, there is no icon.
    auto& bitmaps = aeris::NativeApplication::nativeApplication()->icon().bitmaps;
    EXPECT_EQ(NEBDriverAERIS::getApplicationIcon(32), nullptr);
    std::vector<std::shared_ptr<aeris::BitmapData>> icons;
    for (int height : {16, 128, 48, 128}) {
        icons.push_back(std::make_shared<aeris::BitmapData>(height, height));
        bitmaps.push_back(icons.back());
    }
    // The requested 16 does not select the 16 pixel bitmap: the tallest wins. Of the two with
    // height 128 the first is kept, which is icons[1].
    auto image = NEBDriverAERIS::getApplicationIcon(16);
    ASSERT_TRUE(image);
    auto bitmap = std::dynamic_pointer_cast<aeris::Bitmap>(image->get_displayObject());
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->bitmapData(), icons[1]);
}

}  // namespace
}  // namespace neb::test
