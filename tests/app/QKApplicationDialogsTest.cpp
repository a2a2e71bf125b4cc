// The start-up dialogs as the user meets them: the stored answers decide which dialog
// shows, the panels' buttons answer, the answers are stored (a refusal never), and the end
// is broadcast once; the device's description goes out once; the welcome panel's modes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "aeris/io/Capabilities.h"
#include "app/QKWelcomePanelView.h"
#include "cmf/QKCMFSymbols.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/gpustage/NEBDisplayObject3D.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/view/NEBText.h"
#include "support/FileSizeLimit.h"
#include "support/TempDir.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKMediaHostInterfaces.h"
#include "utils/QKUtils.h"

namespace app::test {
namespace {

using utils::QKMetrionWrapper;

class Listener : public neb::NEBMessageHandler {
public:
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override {
        heard.push_back(message->get_selector());
        return true;
    }
    std::vector<std::string> heard;
};

class StartupDialogsTest : public ShellWorld {
protected:
    StartupDialogsTest() {
        listener = neb::NEBObject::create<Listener>();
        neb::NEBMessage::registerForBroadcast(QKApplication::SELECTOR_STARTUP_DIALOGS_PASSED, listener);
    }
    ~StartupDialogsTest() override {
        neb::NEBMessage::unregisterForBroadcast(QKApplication::SELECTOR_STARTUP_DIALOGS_PASSED, listener);
    }
    int broadcasts() const { return static_cast<int>(listener->heard.size()); }
    std::shared_ptr<Listener> listener;
};

// Stored answers (none, the agreement, both) against the user's answers: which dialogs
// show, what is stored, whether start-up goes on (the refusal first: the application
// stays past its dialogs once it got there).
TEST_F(StartupDialogsTest, TheStoredAnswersDecideTheDialogsAndOnlyGivenAnswersAreStored) {
    enum Stored { NOTHING, AGREEMENT, BOTH };
    struct Case {
        const char* name;
        Stored stored;
        std::vector<std::string> presses;  // in order, each on the top panel
        std::vector<std::string> shown;    // the dialogs met, in order
        bool passed;
        bool agreementStored;
        int optInStored;
        bool diskFull = false;
    };
    const Case cases[] = {
        {"first start, decline twice",
         NOTHING,
         {"eulaDeclineButton", "eulaDeclineButton"},
         {"eulaPanelModule", "eulaPanelModule"},
         false,
         false,
         QKMetrionWrapper::OPT_UNKNOWN},
        {"first start, accept, opt in",
         NOTHING,
         {"eulaAcceptButton", "metrionYesButton"},
         {"eulaPanelModule", "metrionPanelModule"},
         true,
         true,
         QKMetrionWrapper::OPT_IN},
        {"first start, accept, opt out",
         NOTHING,
         {"eulaAcceptButton", "metrionNoButton"},
         {"eulaPanelModule", "metrionPanelModule"},
         true,
         true,
         QKMetrionWrapper::OPT_OUT},
        {"agreement stored",
         AGREEMENT,
         {"metrionYesButton"},
         {"metrionPanelModule"},
         true,
         true,
         QKMetrionWrapper::OPT_IN},
        {"both stored", BOTH, {}, {}, true, true, QKMetrionWrapper::OPT_OUT},
        // The answers hold for this run though the disk refuses them, and the window says so.
        {"first start on a full disk",
         NOTHING,
         {"eulaAcceptButton", "metrionYesButton"},
         {"eulaPanelModule", "metrionPanelModule"},
         true,
         true,
         QKMetrionWrapper::OPT_IN,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers().remove(QKLocalAnalytics::KEY_EULA_ACCEPTED);
        answers().remove(QKLocalAnalytics::KEY_OPT_IN);
        if (c.stored != NOTHING) answers().set(QKLocalAnalytics::KEY_EULA_ACCEPTED, true);
        if (c.stored == BOTH) answers().set(QKLocalAnalytics::KEY_OPT_IN, QKMetrionWrapper::OPT_OUT);
        listener->heard.clear();
        exitCodes.clear();

        app->applicationWillRun();
        settle();
        std::vector<std::string> shown;
        {
            std::optional<lumora::test::FileSizeLimit> full;
            if (c.diskFull) full.emplace(16);
            for (const auto& button : c.presses) {
                shown.push_back(topPanelId());
                EXPECT_EQ(broadcasts(), 0) << "not before the last answer";
                press(button);
            }
        }
        if (c.diskFull) {
            loop->advance(1000);
            settle();
            auto alert = screen->get_panelStack().empty()
                             ? nullptr
                             : std::dynamic_pointer_cast<ui::QKAlertPanelModule>(screen->get_panelStack().back());
            ASSERT_TRUE(alert) << "the refused answers are not said";
            auto text = std::dynamic_pointer_cast<neb::NEBText>(
                alert->get_refDispatcher()->getReference(aeris::Value(std::string("descriptionText"))));
            ASSERT_TRUE(text);
            EXPECT_NE(text->get_text().find("could not be saved"), std::string::npos) << text->get_text();
            screen->forceCloseChildren(nullptr);
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(broadcasts(), c.passed ? 1 : 0);
        EXPECT_EQ(app->get_startupDialogsPassed(), c.passed);
        EXPECT_EQ(exitCodes, c.passed ? std::vector<int>{} : std::vector<int>{-1});
        EXPECT_EQ(answers().get(QKLocalAnalytics::KEY_EULA_ACCEPTED).asBool(), c.agreementStored);
        const aeris::Value optIn = answers().get(QKLocalAnalytics::KEY_OPT_IN);
        EXPECT_EQ(optIn.isNumber() ? static_cast<int>(optIn.asNumber()) : -1, c.optInStored);
        if (c.passed) EXPECT_TRUE(screen->get_panelStack().empty()) << topPanelId();
        if (!c.passed) screen->forceCloseChildren(nullptr);
        utils::QKEulaMessageHandler::resetForTesting();
    }
}

// On iOS the agreement is not asked, and it is not stored either: the user never
// answered it.
TEST_F(StartupDialogsTest, OnIOSTheAgreementIsNeitherAskedNorStored) {
    aeris::Capabilities::Overrides overrides;
    overrides.os = "Linux 5.4";
    overrides.playerType = "External";
    overrides.manufacturer = "Orvane iOS";
    aeris::Capabilities::setOverrides(overrides);
    auto framework = neb::NEBObject::create<neb::NEBFramework>();
    aeris::Capabilities::clearOverrides();
    ASSERT_EQ(framework->get_os(), neb::NEBFramework::OS_IOS);
    app->applicationWillRun();
    settle();
    EXPECT_EQ(topPanelId(), "metrionPanelModule");
    press("metrionYesButton");
    EXPECT_EQ(broadcasts(), 1);
    EXPECT_FALSE(answers().has(QKLocalAnalytics::KEY_EULA_ACCEPTED));
    EXPECT_EQ(answers().get(QKLocalAnalytics::KEY_OPT_IN).asNumber(), QKMetrionWrapper::OPT_IN);
}

// With both answers stored nothing is asked: the launch is tracked and the end broadcast
// during applicationWillRun; the device's description goes out once, unknown figures
// reading "N/A".
TEST_F(StartupDialogsTest, TheDeviceDescriptionIsSentOnceWithUnknownFiguresAsNA) {
    answers().set(QKLocalAnalytics::KEY_EULA_ACCEPTED, true);
    answers().set(QKLocalAnalytics::KEY_OPT_IN, QKMetrionWrapper::OPT_IN);
    app->applicationWillRun();
    EXPECT_EQ(broadcasts(), 1);
    EXPECT_TRUE(screen->get_panelStack().empty());
    ASSERT_TRUE(client);
    EXPECT_EQ(client->events, std::vector<std::string>{"Launch"});
    auto metrion = QKMetrionWrapper::instance();
    const std::vector<std::string> expected{
        "Device Info: Model: " + extension::QKExtensionWrapper::get_instance()->getDeviceName(),
        "Device Info: Platform: " + metrion->platform(),
        "Device Info: Density: " + metrion->density(),
        "Device Info: Screen Res: " + metrion->screenRes(),
        "Device Info: Inches: " + metrion->inches(),
        "Device Info: CPU Cores: N/A",
        "Device Info: Memory: N/A",
    };
    EXPECT_EQ(client->pages, expected);
    EXPECT_TRUE(neb::NEBPrefs::prefs("mainPrefs").get("trackedDeviceInfo").asBool());
    app->trackDeviceInfo();
    app->allDialogsPassed();
    EXPECT_EQ(client->pages.size(), expected.size()) << "once per installation";

    // The end of the run is tracked too.
    app->applicationWillTerminate();
    EXPECT_EQ(client->events, (std::vector<std::string>{"Launch", "Exit"}));
}

// A write of the preferences that fails (a full disk, as the file-size limit gives it) is
// said in an alert over the screen, once for its reason however often the settings change,
// and the store keeps the bytes it had.
TEST_F(StartupDialogsTest, AFailedWriteOfThePreferencesIsSaidAndTheOldBytesKept) {
    answers().set(QKLocalAnalytics::KEY_EULA_ACCEPTED, true);
    answers().set(QKLocalAnalytics::KEY_OPT_IN, QKMetrionWrapper::OPT_IN);
    app->applicationWillRun();
    const std::size_t panels = screen->get_panelStack().size();
    aeris::Value prefs = neb::NEBPrefs::prefs("mainPrefs");
    prefs.set("brushSize", 12);
    ASSERT_TRUE(neb::NEBPrefs::savePrefs("mainPrefs"));
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(storage.path()))
        if (e.is_regular_file() && e.path().string().find("mainPrefs") != std::string::npos) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u) << "where the store keeps the preferences";
    const std::string before = lumora::test::readWholeFile(files[0]);
    for (int change : {13, 14}) {
        prefs.set("brushSize", change);
        lumora::test::FileSizeLimit full(16);
        EXPECT_FALSE(neb::NEBPrefs::savePrefs("mainPrefs"));
    }
    loop->advance(1000);
    settle();
    EXPECT_EQ(lumora::test::readWholeFile(files[0]), before);
    ASSERT_EQ(screen->get_panelStack().size(), panels + 1) << "one alert for the failed writes";
    auto alert = std::dynamic_pointer_cast<ui::QKAlertPanelModule>(screen->get_panelStack().back());
    ASSERT_TRUE(alert);
    auto text = std::dynamic_pointer_cast<neb::NEBText>(
        alert->get_refDispatcher()->getReference(aeris::Value(std::string("descriptionText"))));
    ASSERT_TRUE(text);
    EXPECT_NE(text->get_text().find("Your settings could not be saved"), std::string::npos) << text->get_text();
    EXPECT_NE(text->get_text().find("saved before are kept"), std::string::npos) << text->get_text();
}

// A stand-in for the GPU picture of a panel: it records its kind and message.
class FakeSprite : public neb::NEBDisplayObject3D, public ui::QKPanelTransitionSpriteInterface {
public:
    void beginTransitionAs(int kind, const std::shared_ptr<neb::NEBStateMessage>& message) override {
        kinds.push_back(kind);
        done = message;
    }
    std::vector<int> kinds;
    std::shared_ptr<neb::NEBStateMessage> done;
};

TEST_F(StartupDialogsTest, TheWelcomePanelShowsPlainAtOnceOrSlidesInFullScreen) {
    cmf::QKCMFSymbols::define();
    std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "artwork-media.xml");
    std::stringstream artwork;
    artwork << in.rdbuf();
    neb::NEBResource::loadResource(aeris::XML::parse(artwork.str()));
    // Plain: visible at once, laid out, no transition.
    app->showWelcomePanel(true);
    auto plain = topPanel();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_refID(), "welcomePanelModule");
    // Laid out for the whole stage, the page takes the full-screen mode from then on.
    EXPECT_EQ(plain->get_positionMode(), ui::QKBasePanelModule::POSITION_MODE_FULLSCREEN);
    EXPECT_TRUE(plain->get_view()->get_visible());
    auto welcome = plain->get_refDispatcher()->get_objects().get("welcomeView").asObject<QKWelcomePanelView>();
    ASSERT_TRUE(welcome);
    EXPECT_TRUE(welcome->get_isSetup());
    screen->forceCloseChildren(nullptr);

    // Full screen over the gallery's canvas: hidden behind the sliding picture until its
    // end; an unfinished transition changes nothing.
    auto root = std::make_shared<neb::NEBDisplayObject3D>();
    std::shared_ptr<FakeSprite> sprite;
    auto& hooks = ui::QKMediaHostServices::hooks();
    hooks.galleryCanvasRoot = [&] { return root; };
    hooks.createPanelTransitionSprite = [&](const std::shared_ptr<ui::QKBasePanelModule>&) {
        sprite = std::make_shared<FakeSprite>();
        return sprite;
    };
    app->showWelcomePanel(false);
    auto full = topPanel();
    ASSERT_TRUE(full);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(full->get_positionMode(), ui::QKBasePanelModule::POSITION_MODE_FULLSCREEN);
    EXPECT_EQ(sprite->kinds, std::vector<int>{ui::QKPanelTransitionSpriteInterface::TRANSITION_FROM_RIGHT});
    EXPECT_FALSE(full->get_view()->get_visible());
    EXPECT_TRUE(app->stateMessage(sprite->done));
    EXPECT_FALSE(full->get_view()->get_visible()) << "state None: not finished";
    sprite->done->set_state(ui::QKPanelTransitionSpriteInterface::STATE_COMPLETE);
    EXPECT_TRUE(sprite->done->send());
    EXPECT_TRUE(full->get_view()->get_visible());

    // A finished transition of another kind closes the screen's panels.
    auto other = std::make_shared<neb::NEBStateMessage>("otherTransition", app,
                                                        ui::QKPanelTransitionSpriteInterface::STATE_COMPLETE);
    EXPECT_TRUE(app->onWelcomePanelTransition(other));
    settle();
    EXPECT_TRUE(screen->get_panelStack().empty());
}

}  // namespace
}  // namespace app::test

namespace app::test {
namespace {

// Start-up errors and other debug lines go to the log; only a development build (the
// switch "debugConsole" of resource/development) shows them in a console panel, each line
// on its own.
TEST_F(StartupDialogsTest, TheDebugConsoleIsForDevelopmentBuildsOnly) {
    lumora::test::TempDir appDir;
    aeris::File::setApplicationDirectoryPath(appDir.path());
    testing::internal::CaptureStderr();
    app->debugStr("compositor failed");
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("compositor failed"), std::string::npos) << logged;
    EXPECT_TRUE(screen->get_panelStack().empty());
    EXPECT_FALSE(app->get_debugPanel());

    appDir.write("resource/development", R"({"debugConsole": "true"})");
    utils::QKUtils::resetForTesting();
    for (const char* line : {"one", "two", "three"}) app->debugStr(line);
    app->debugStr(" more", false);
    auto panel = app->get_debugPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->get_refID(), "debugModule");
    EXPECT_EQ(topPanel(), panel);
    auto console = panel->get_refDispatcher()->get_objects().get("console").asObject<neb::NEBText>();
    ASSERT_TRUE(console);
    EXPECT_EQ(console->get_text(), "one\ntwo\nthree more");
    screen->closeChildren(nullptr);
    settle();
    EXPECT_FALSE(app->get_debugPanel()) << "its close notice clears it";
    utils::QKUtils::resetForTesting();
    aeris::File::setApplicationDirectoryPath({});
}

}  // namespace
}  // namespace app::test
