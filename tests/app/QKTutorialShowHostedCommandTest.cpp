// The hosted tutorials command: the page's address by language, the frame's wait before
// the web panel opens busy, the hand-over reported in the panel (or its error), Close,
// and the offline alert on a mobile device; the orientation lock taken and released once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "aeris/net/URLOpener.h"
#include "app/QKTutorialShowHostedCommand.h"
#include "extension/QKNEUtils.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/view/NEBText.h"
#include "ui/QKProgressView.h"
#include "utils/QKOrientationLock.h"

namespace app::test {
namespace {

using Command = QKTutorialShowHostedCommand;

TEST(HostedTutorialsAddressTest, TheLanguageGivesThePagesLocale) {
    const std::string base = std::string(Command::DEFAULT_HOST) + "/resources/parvel/tutorials/";
    struct Case {
        const char* language;
        const char* locale;
    };
    const Case cases[] = {{"de", "de"}, {"en", "en"}, {"fr", "fr"}, {"ja", "ja"}, {"ru", "ru"}, {"it", "it"},
                          {"es", "es"}, {"pt", "pt"}, {"zh-CN", "en"}, {"EN", "en"}, {"", "en"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        EXPECT_EQ(Command::getTutorialsURL(c.language), base + c.locale + "/index.html");
    }
}

class HostedTutorialsTest : public ShellWorld {
protected:
    HostedTutorialsTest() {
        aeris::URLOpener::setHandler([this](const std::string& url) { opened.push_back(url); });
        auto& env = Command::environment();
        env.language = [] { return "de"; };
        env.runningOnMobile = [this] { return mobile; };
        env.networkState = [this] { return network; };
        command = neb::NEBObject::create<Command>();
    }
    ~HostedTutorialsTest() override {
        if (!command->hasFinished()) command->finished();
        command->dispose();
        settle();
        aeris::URLOpener::setHandler(nullptr);
        aeris::URLOpener::setProgram("xdg-open");
        Command::environment() = {};
    }
    template <class T>
    std::shared_ptr<T> part(const char* name) {
        auto panel = topPanel();
        return panel ? panel->get_refDispatcher()->get_objects().get(name).asObject<T>() : nullptr;
    }
    // The test's stage may turn: the lock answers after its change time, between frames.
    void waitForPortrait() { loop->advance(utils::QKOrientationLock::cOrientationDelay); }
    // The panels open under no reference id: the top one's module id.
    std::string topModule() const {
        auto panel = topPanel();
        return panel ? panel->get_id() : "";
    }
    int locks() const { return utils::QKOrientationLock::instance()->lockedIndex(); }

    std::shared_ptr<Command> command;
    std::vector<std::string> opened;
    bool mobile = false;
    std::string network = extension::QKNEUtils::NETWORK_STATE_WIFI;
};

TEST_F(HostedTutorialsTest, OneFrameLaterThePageGoesToTheBrowserAndThePanelSaysSo) {
    const int before = locks();
    command->execute();
    EXPECT_EQ(topModule(), "") << "waiting for portrait and the next frame";
    waitForPortrait();
    loop->advance(10);
    settle();
    ASSERT_EQ(topModule(), Command::PANEL_ID);
    auto progress = part<ui::QKProgressView>("progressView");
    ASSERT_TRUE(progress);
    loop->advance(10);
    EXPECT_EQ(opened, std::vector<std::string>{Command::getTutorialsURL("de")});
    EXPECT_FALSE(progress->get_isBusy());
    EXPECT_NE(part<neb::NEBText>("statusText")->get_text().find("opened"), std::string::npos);
    EXPECT_GT(locks(), before) << "portrait while the panel is up";

    press("websiteCloseButton");
    settle();
    EXPECT_TRUE(command->hasFinished());
    EXPECT_TRUE(screen->get_panelStack().empty());
    EXPECT_EQ(locks(), before);
}

// A web view that cannot hand the page over ends the busy display and says why.
TEST_F(HostedTutorialsTest, AHandOverThatFailsEndsTheBusyDisplayAndShowsTheError) {
    aeris::URLOpener::setHandler(nullptr);
    aeris::URLOpener::setProgram("lumora-no-such-opener");
    command->execute();
    waitForPortrait();
    loop->advance(10);
    settle();
    loop->advance(10);
    auto progress = part<ui::QKProgressView>("progressView");
    ASSERT_TRUE(progress);
    EXPECT_FALSE(progress->get_isBusy());
    EXPECT_NE(part<neb::NEBText>("statusText")->get_text().find("could not be opened"), std::string::npos)
        << part<neb::NEBText>("statusText")->get_text();
    EXPECT_FALSE(command->hasFinished()) << "Close is left to the user";
}

TEST_F(HostedTutorialsTest, OfflineOnAMobileDeviceAnAlertShowsAndEitherButtonEndsTheCommand) {
    for (const std::string state : {extension::QKNEUtils::NETWORK_STATE_OFFLINE,
                                    extension::QKNEUtils::NETWORK_STATE_UNKNOWN}) {
        SCOPED_TRACE(state);
        mobile = true;
        network = state;
        command = neb::NEBObject::create<Command>();
        const int before = locks();
        command->execute();
        waitForPortrait();
        loop->advance(10);
        settle();
        EXPECT_EQ(topModule(), "alertPanelModule");
        EXPECT_FALSE(command->get_websiteModule());
        press(state == extension::QKNEUtils::NETWORK_STATE_OFFLINE ? "alertOkButton" : "alertCancelButton");
        settle();
        EXPECT_TRUE(command->hasFinished());
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(locks(), before);
        command->dispose();
    }
}

}  // namespace
}  // namespace app::test
