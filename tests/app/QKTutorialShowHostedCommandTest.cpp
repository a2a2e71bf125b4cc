// The tutorials command: where the hosted page cannot hand a tutorial back (this runtime's
// never can), the shipped tutorials in a list, a tap opening one, Cancel none. Where it
// can: the page's address by language, the frame's wait before
// the web panel opens busy, the hand-over reported in the panel (or its error), Close,
// and the offline alert on a mobile device; the orientation lock taken and released once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "aeris/core/MainLoop.h"
#include "aeris/net/URLOpener.h"
#include "aeris/window/StageWebView.h"
#include "app/QKTutorialShowHostedCommand.h"
#include "extension/QKNEUtils.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/view/NEBText.h"
#include "support/PagelessWebEngine.h"
#include "tutorial/QKTutorialInfo.h"
#include "ui/QKBaseListPanelView.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKHTMLView.h"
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
        // A page that could hand a tutorial back; this runtime's cannot (TutorialListTest).
        env.hostedPageAnswers = [] { return true; };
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

// The page wants portrait: a device's screen turns for it (and back at the end), a desktop
// window, which cannot turn, keeps the stage its own shape (a portrait stage there ran past
// the window's bottom edge).
TEST_F(HostedTutorialsTest, ADeviceTurnsToPortraitForThePageAWindowKeepsItsShape) {
    struct Case {
        bool mobile;
        double widthWhileUp;
    };
    for (const Case c : {Case{true, H}, Case{false, W}}) {
        SCOPED_TRACE(c.mobile ? "device" : "window");
        mobile = c.mobile;
        command = neb::NEBObject::create<Command>();
        command->execute();
        waitForPortrait();
        loop->advance(10);
        settle();
        ASSERT_EQ(topModule(), Command::PANEL_ID);
        EXPECT_EQ(stage->stageWidth(), c.widthWhileUp);
        press("websiteCloseButton");
        settle();
        waitForPortrait();
        EXPECT_TRUE(command->hasFinished());
        EXPECT_EQ(stage->stageWidth(), W) << "the stage as it was";
        command->dispose();
    }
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

// A web view whose page cannot be reached (offline, the site down): the shipped tutorials
// are listed in its place, not a dead panel.
TEST_F(HostedTutorialsTest, AHostedPageThatCannotBeReachedGivesWayToTheShippedList) {
    struct Unreachable : lumora::test::PagelessWebEngine {
        using PagelessWebEngine::PagelessWebEngine;
        // As a real engine does, on a later turn.
        void loadURL(const std::string&) override {
            aeris::MainLoop::instance()->callLater([this] { client.failed("the host cannot be reached"); });
        }
    };
    aeris::StageWebView::setEngine(
        {[] { return true; }, [](aeris::WebEngine::Client& client) { return std::make_unique<Unreachable>(client); }});
    // On a device the page's portrait goes before the list comes: the list is laid out for
    // the screen as it is.
    for (const bool device : {false, true}) {
        SCOPED_TRACE(device ? "device" : "window");
        mobile = device;
        command = neb::NEBObject::create<Command>();
        command->execute();
        waitForPortrait();
        loop->advance(10);
        settle();
        loop->advance(10);
        settle();
        waitForPortrait();
        settle();
        EXPECT_EQ(topModule(), Command::LIST_PANEL_ID);
        EXPECT_EQ(stage->stageWidth(), W) << "the list on the stage as it was";
        EXPECT_FALSE(command->hasFinished());
        command->finished();
        settle();
        command->dispose();
    }
    aeris::StageWebView::setEngine({});
}

// A page shown, then a failure: of a move inside it (the page stays, its top row saying
// what failed), or of the page itself (its web process ended: the shipped list says so and
// offers to try again, which asks for the page anew).
TEST_F(HostedTutorialsTest, AFailedMoveKeepsThePageAndADeadPageOffersToTryAgain) {
    struct Shown : lumora::test::PagelessWebEngine {
        explicit Shown(Client& client) : PagelessWebEngine(client) { last() = &client; }
        ~Shown() override { last() = nullptr; }
        static Client*& last() {
            static Client* client = nullptr;
            return client;
        }
        void loadURL(const std::string& url) override {
            aeris::MainLoop::instance()->callLater([this, url] {
                client.locationChanged(url);
                client.loaded();
            });
        }
    };
    aeris::StageWebView::setEngine(
        {[] { return true; }, [](aeris::WebEngine::Client& client) { return std::make_unique<Shown>(client); }});
    const struct Case {
        std::string error;
        const char* kept;  // the words the page's top row then shows, or null for the list
    } cases[] = {
        {std::string(aeris::StageWebView::CANNOT_FOLLOW) + " (tel:): tel:+15550100", "cannot be followed"},
        {std::string(aeris::StageWebView::UNREACHABLE) + " (refused): http://127.0.0.1:3/", "cannot be reached"},
        {std::string(ui::QKHTMLView::ERROR_STOPPED_ANSWERING) + " in 20 s", "does not answer"},
        {std::string(aeris::StageWebView::PROCESS_ENDED) + ": https://example.org/", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        command = neb::NEBObject::create<Command>();
        command->execute();
        waitForPortrait();
        loop->advance(10);
        settle();
        loop->advance(10);
        settle();
        ASSERT_EQ(topModule(), Command::PANEL_ID);
        ASSERT_TRUE(Shown::last());
        Shown::last()->failed(c.error);
        settle();
        waitForPortrait();
        settle();
        if (c.kept) {
            EXPECT_EQ(topModule(), Command::PANEL_ID) << "the page kept";
            EXPECT_NE(part<neb::NEBText>("noteText")->get_text().find(c.kept), std::string::npos)
                << part<neb::NEBText>("noteText")->get_text();
        } else {
            ASSERT_EQ(topModule(), Command::LIST_PANEL_ID);
            auto list = std::dynamic_pointer_cast<ui::QKBaseListPanelModule>(topPanel());
            ASSERT_TRUE(list);
            const aeris::Value items = list->get_itemList();
            ASSERT_GE(items.size(), 3u);
            EXPECT_NE(items.at(0).get("title").asString().find("stopped working"), std::string::npos);
            EXPECT_EQ(items.at(1).get("title").asString(), "Try Again");
            neb::NEBControlMessage::send(command, Command::SELECTOR_LIST_RETRY, list->get_listView());
            waitForPortrait();
            loop->advance(10);
            settle();
            loop->advance(10);
            settle();
            EXPECT_EQ(topModule(), Command::PANEL_ID) << "the page asked for again";
        }
        command->finished();
        settle();
        command->dispose();
    }
    aeris::StageWebView::setEngine({});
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

// No web view can hand a tutorial id back here: the command lists the catalogue.
class TutorialListTest : public ShellWorld {
protected:
    TutorialListTest() {
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><xmlResource id='tutorialtoc'><toc>"
            "<t id='b' baseurl='app:/b/' title='Brushes' description='Paint with them.' metrionId='mb'/>"
            "<t id='a' baseurl='app:/a/' title='Layers'/>"
            "<t id='c' baseurl='app:/c/'/>"
            "</toc></xmlResource></resource>"));
        tutorial::QKTutorialInfo::setupTutorialInfos();
        Command::environment().openTutorial = [this](const std::shared_ptr<tutorial::QKTutorialInfo>& info) {
            opened.push_back(info->get_id());
        };
        command = neb::NEBObject::create<Command>();
        command->execute();
        settle();
    }
    ~TutorialListTest() override {
        if (!command->hasFinished()) command->finished();
        command->dispose();
        settle();
        Command::environment() = {};
    }
    std::shared_ptr<ui::QKBaseListPanelModule> list() const {
        return std::dynamic_pointer_cast<ui::QKBaseListPanelModule>(topPanel());
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        const aeris::Value items = list()->get_itemList();
        for (std::size_t i = 0; i < items.size(); ++i) out.push_back(items.at(i).get("title").asString());
        return out;
    }
    std::shared_ptr<ui::QKBaseListPanelView> view() const { return list() ? list()->get_listView() : nullptr; }
    // A finger down and up on the row.
    static void tapRow(ui::QKBaseListPanelView& view, int row) {
        const aeris::Point at(20, view.get_itemHeight() * (row + 0.5));
        view.startMouseTracking(at, nullptr);
        view.endMouseTracking(at, at, at, nullptr);
    }

    std::shared_ptr<Command> command;
    std::vector<std::string> opened;
};

TEST_F(TutorialListTest, TheCataloguesEntriesShowInItsOrderThenCancel) {
    ASSERT_TRUE(list()) << topPanel();
    EXPECT_EQ(topPanel()->get_id(), Command::LIST_PANEL_ID);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Brushes: Paint with them.", "Layers", "c", "Cancel"}));
    EXPECT_TRUE(opened.empty());
}

TEST_F(TutorialListTest, ATapOpensThatTutorialOnceAndClosesTheList) {
    auto rows = view();
    ASSERT_TRUE(rows);
    tapRow(*rows, 1);
    tapRow(*rows, 1);  // the list is still sliding out
    tapRow(*rows, 0);
    settle();
    loop->advance(300);
    settle();
    EXPECT_EQ(opened, std::vector<std::string>{"a"});
    EXPECT_TRUE(command->hasFinished());
    EXPECT_TRUE(screen->get_panelStack().empty());
}

// Cancel, and Back (Escape on a desktop) as the application hands it to the top panel.
TEST_F(TutorialListTest, CancelOrBackOpensNothing) {
    for (const bool back : {false, true}) {
        SCOPED_TRACE(back ? "back" : "Cancel");
        if (back) {
            command->dispose();
            command = neb::NEBObject::create<Command>();
            command->execute();
            settle();
        }
        ASSERT_TRUE(view());
        if (back)
            EXPECT_TRUE(list()->requestClose());
        else
            tapRow(*view(), 3);
        loop->advance(300);
        settle();
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(command->hasFinished());
        EXPECT_TRUE(screen->get_panelStack().empty());
    }
}

}  // namespace
}  // namespace app::test
