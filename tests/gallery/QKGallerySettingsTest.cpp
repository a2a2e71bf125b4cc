// The gallery's settings driven windowless: the list of pages, the detail panel's pages
// and what they store and record, the settings command, the storage figures; the account
// page and the sync panel against the loopback cloud stand-in and real engine runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <fstream>
#include <limits>
#include <sstream>

#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/File.h"
#include "aeris/net/NetworkSettings.h"
#include "aeris/net/URLOpener.h"
#include "engine/api/ApiTestUtil.h"
#include "engine/fs/OrvaneServer.h"
#include "engine/synclib/SyncTestUtil.h"
#include "extension/pressure/QKPressureProvider.h"
#include "gallery/QKCommandModel.h"
#include "gallery/QKGalleryEditTextPanelModule.h"
#include "gallery/QKGallerySettingsDetailPanelModule.h"
#include "gallery/QKGallerySettingsListPanelModule.h"
#include "gallery/QKGallerySettingsServices.h"
#include "gallery/QKGallerySyncPanelModule.h"
#include "gallery/QKSubject.h"
#include "media/QKMediaClasses.h"
#include "media/QKMediaListControl.h"
#include "media/QKServiceClient.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "media/sync/QKSyncEngine.h"
#include "media/sync/StandInCloud.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBSlider.h"
#include "neb/controls/NEBTextField.h"
#include "neb/controls/NEBTimeBar.h"
#include "neb/gpustage/NEBCanvas3D.h"
#include "neb/gpustage/NEBMesh.h"
#include "neb/gpustage/NEBTexture.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBViewStack.h"
#include "support/LoopPump.h"
#include "support/ScopedEnv.h"
#include "sync/SyncBridge.h"
#include "sync/SyncEngine.h"
#include "sync/SyncEngineError.h"
#include "ui/PanelTestSupport.h"
#include "ui/QKACanvasView.h"
#include "ui/QKAPanelTransitionSprite.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKImage.h"
#include "ui/QKPopup.h"
#include "ui/QKSlideCheckBox.h"
#include "ui/QKTextField.h"
#include "ui/theme/QKApplicationTheme.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"
#include "utils/QKContext3D.h"
#include "utils/QKMetrionWrapper.h"
#include "utils/QKOrientationLock.h"
#include "utils/QKRuntime.h"
#include "utils/TallyscopeClient.h"

namespace {

using gallery::QKGallerySettingsDetailPanelModule;
using gallery::QKGallerySettingsListPanelModule;
using gallery::QKGallerySettingsServices;
using gallery::QKStorageFigures;
using Detail = QKGallerySettingsDetailPanelModule;

class PageRecorder : public utils::TallyscopeClient {
public:
    void setupMetrion() override {}
    void optInWorkflowStart() override {}
    std::string visitorId() const override { return "test"; }
    int optIn() const override { return 1; }
    void track(const std::string&, const aeris::Value&, bool) override {}
    void trackApp(const aeris::Value& props) override { pages.push_back(props.get("pageName").asString()); }
    void restartOptInWorkflowWithValue(int, bool, int) override {}
    std::vector<std::string> pages;
};

// A pen kind with a configuration of its own that remembers where it was asked to point.
class TestPen : public extension::pressure::QKPressureProvider {
public:
    std::string getId() const override { return "test.pen"; }
    std::string getDisplayName() const override { return "Test Pen"; }
    std::string getDisplayNameZString() const override { return "$$$/Test/Pen=Test Pen"; }
    std::string getRequirementsZString() const override { return "$$$/Test/PenNeeds=Needs a test"; }
    bool hasConfigureUI() const override { return true; }
    void invokeConfigureUI(const aeris::Rectangle& anchor) override { anchors.push_back(anchor); }
    std::vector<aeris::Rectangle> anchors;
};

std::string sourceText(const char* path) {
    std::ifstream in(lumora::test::sourceDir() / "resource" / path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class GallerySettingsTest : public ui::test::PanelWorld {
protected:
    GallerySettingsTest() {
        workspaceApp = ui::test::WorkspaceApplication::start();
        ui::test::buildApplicationTheme();
        for (const char* file : {"ui/artwork-gallery.xml", "ui/artwork-media.xml", "ui/gallery-settings.xml"})
            neb::NEBResource::loadResource(aeris::XML::parse(sourceText(file)));
        neb::NEBResource::loadResource(aeris::XML::parse(
            "<resource><xmlResource id='mainPrefs'><obj subVersion='1' lumora1=''/></xmlResource></resource>"));
        aeris::File::setApplicationStoragePath(storage.path());
        media::QKMediaClasses::define();
        ui::QKThemeClasses::define();
        Detail::defineClass();
        QKGallerySettingsListPanelModule::defineClass();
        neb::NEBClasses::registerClass("qkgallerysettingsdetailpanelmodule",
                                       neb::NEBClass::find("app::QKGallerySettingsDetailPanelModule"));
        neb::NEBClasses::registerClass("qkgallerysettingslistpanelmodule",
                                       neb::NEBClass::find("app::QKGallerySettingsListPanelModule"));
        neb::NEBClasses::registerClass("qkslidecheckbox", neb::NEBClass::find("ui::QKSlideCheckBox"));
        neb::NEBClasses::consolidateClasses();
        utils::TallyscopeClient::hooks().create = [this](const std::string&, const std::string&, const std::string&,
                                                         bool) { return recorder; };
        utils::QKMetrionWrapper::instance()->setup();
        aeris::URLOpener::setHandler([this](const std::string& url) { opened.push_back(url); });
        auto& hooks = QKGallerySettingsServices::hooks();
        hooks.currentContainerView = [this] { return container; };
        hooks.resetCoachMarks = [this] { ++resets; };
    }
    ~GallerySettingsTest() override {
        // The panels give back their orientation holds before the lock goes.
        container->forceCloseChildren(nullptr);
        QKGallerySettingsServices::hooks() = {};
        aeris::URLOpener::setHandler(nullptr);
        utils::QKMetrionWrapper::resetForTesting();
        utils::TallyscopeClient::resetForTesting();
        utils::QKOrientationLock::resetForTesting();
        neb::NEBFramework::set_touchBlinkingEnabled(false);
        aeris::File::setApplicationStoragePath({});
    }

    std::shared_ptr<QKGallerySettingsListPanelModule> openList() {
        aeris::Point origin;
        auto list = std::dynamic_pointer_cast<QKGallerySettingsListPanelModule>(container->openPanel(
            nullptr, QKGallerySettingsListPanelModule::MODULE_ID, nullptr, 12, &origin, true));
        settle();
        return list;
    }
    std::shared_ptr<Detail> openDetail() {
        auto panel = gallery::openSettingsDetail(container, nullptr, nullptr);
        settle();
        return panel;
    }
    bool send(const std::shared_ptr<neb::NEBObject>& to, const std::string& selector,
              const std::shared_ptr<neb::NEBObject>& sender = nullptr) {
        return neb::NEBControlMessage::send(to, selector, sender);
    }
    template <class T>
    static std::shared_ptr<T> part(const std::shared_ptr<Detail>& panel, const char* name) {
        return panel->get_refDispatcher()->get_objects().get(name).asObject<T>();
    }
    static std::string text(const std::shared_ptr<Detail>& panel, const char* name) {
        auto field = part<neb::NEBText>(panel, name);
        return field ? field->get_text() : "<none>";
    }
    static int chapter(const std::shared_ptr<Detail>& panel, const char* stack = "viewStack") {
        return part<neb::NEBViewStack>(panel, stack)->get_currentChapterIndex();
    }
    std::vector<std::shared_ptr<Detail>> openDetails() const {
        std::vector<std::shared_ptr<Detail>> found;
        for (const auto& panel : container->get_panelStack())
            if (auto detail = std::dynamic_pointer_cast<Detail>(panel)) found.push_back(detail);
        return found;
    }

    lumora::test::TempDir storage;
    std::shared_ptr<ui::test::WorkspaceApplication> workspaceApp;
    std::shared_ptr<PageRecorder> recorder = std::make_shared<PageRecorder>();
    std::vector<std::string> opened;
    int resets = 0;
};

TEST_F(GallerySettingsTest, TheListShowsSixPagesAndEachRowSlidesItsPageIn) {
    // The hold the gallery takes when it opens the settings.
    auto lock = utils::QKOrientationLock::instance();
    const int before = lock->lockedIndex();
    const auto hold = lock->acquire();
    QKGallerySettingsServices::hooks().settingsClosed = [lock, hold] { lock->release(nullptr, hold); };
    auto list = openList();
    ASSERT_TRUE(list);
    auto rows = list->get_refDispatcher()->get_objects().get("categoryControl").asObject<media::QKMediaListControl>();
    ASSERT_TRUE(rows);
    const std::vector<std::string> titles = {"My Account", "General", "Image Import", "Privacy Policy", "Help", "About"};
    ASSERT_EQ(rows->get_itemList().size(), titles.size());
    for (std::size_t i = 0; i < titles.size(); ++i)
        EXPECT_EQ(rows->get_itemList()[static_cast<int>(i)].get("title").asString(), titles[i]);
    EXPECT_EQ(rows->get_selectedIdx(), -1);

    const struct {
        const char* row;
        const char* title;
        int chapter;
        const char* page;
    } pages[] = {{"myAccount", "My Account", Detail::CHAPTER_MYACCOUNT, "Settings: My Account"},
                 {"preferences", "General", Detail::CHAPTER_GENERAL, "Settings: General Preferences"},
                 {"importPreferences", "Image Import", Detail::CHAPTER_IMPORT, "Settings: Import Preferences"},
                 {"privacy", "Privacy Policy", Detail::CHAPTER_PRIVACY, "Settings: Privacy"},
                 {"help", "Help", Detail::CHAPTER_HELP, "Settings: Help"},
                 {"about", "About", Detail::CHAPTER_ABOUT, "Settings: About"}};
    for (const auto& p : pages) {
        EXPECT_TRUE(send(list, p.row));
        settle();
        const auto details = openDetails();
        // The page shown before closed first.
        ASSERT_EQ(details.size(), 1u) << p.row;
        EXPECT_EQ(text(details[0], "textTitle"), p.title);
        EXPECT_EQ(chapter(details[0]), p.chapter) << p.row;
        EXPECT_EQ(recorder->pages.back(), p.page);
    }
    // Back on a page ends the whole settings screen.
    send(openDetails()[0], "back");
    settle();
    EXPECT_TRUE(container->get_panelStack().empty());
    EXPECT_EQ(lock->lockedIndex(), before) << "the settings' hold was not given back";
}

TEST_F(GallerySettingsTest, TheCommandOpensTheNamedPageFullScreen) {
    auto model = gallery::QKDocumentModel::createModel();
    auto message = std::make_shared<gallery::QKCommandMessage>(gallery::QKDocumentModel::SETTINGS_SHOW, nullptr);
    message->setValue("selector", "help");
    model->executeByCommandMessage(message);
    settle();
    const auto details = openDetails();
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0]->get_positionMode(), 12);
    EXPECT_EQ(text(details[0], "textTitle"), "Help");
    EXPECT_EQ(chapter(details[0]), Detail::CHAPTER_HELP);
    EXPECT_EQ(recorder->pages, (std::vector<std::string>{"Settings: Help", "Gallery Toolbar: Settings"}));
    gallery::QKDocumentModel::resetForTesting();
}

TEST_F(GallerySettingsTest, TheGeneralAndImportPagesKeepWhatTheUserChooses) {
    auto panel = openDetail();
    ASSERT_TRUE(panel);
    // First run: the stored defaults.
    EXPECT_EQ(text(panel, "stylusSmoothnessText"), "25%");
    EXPECT_EQ(text(panel, "stylusPressureText"), "80%");
    panel->showImportPreferences();
    auto sizes = part<ui::QKPopup>(panel, "maxPixelPopup");
    EXPECT_EQ(sizes->get_selectedItem(), 0);
    EXPECT_EQ(sizes->getItemTitleAt(0), "3 Megapixel (2048 x 1536)");
    for (const auto& [memory, entries] : {std::pair{600000.0, 8}, std::pair{600001.0, 9}}) {
        QKGallerySettingsServices::hooks().memoryKB = [m = memory] { return m; };
        panel->showImportPreferences();
        EXPECT_EQ(sizes->get_itemCount(), entries) << memory;
    }
    sizes->set_selectedItem(2);
    send(panel, "maxPixels", sizes);
    EXPECT_EQ(neb::NEBPrefs::prefs().get("importPixelIdx").asNumber(), 2);
    EXPECT_EQ(neb::NEBPrefs::prefs().get("importPixelWidth2").asNumber(), 2592);

    // A slider shows its value while it moves and stores it only when it lets go.
    auto pressure = part<neb::NEBSlider>(panel, "stylusPressureSlider");
    pressure->set_sliderValue(0.333);
    send(panel, "stylusPressureLive", pressure);
    EXPECT_EQ(text(panel, "stylusPressureText"), "33%");
    EXPECT_FALSE(neb::NEBPrefs::prefs().get("stylusPressure").isNumber());
    send(panel, "stylusPressure", pressure);
    EXPECT_DOUBLE_EQ(neb::NEBPrefs::prefs().get("stylusPressure").asNumber(), 0.333);

    // Presentation markers follow the switch; the tips button works once.
    auto markers = part<ui::QKSlideCheckBox>(panel, "presentationMode");
    for (bool on : {true, false}) {
        markers->set_selected(on);
        send(panel, "presentationMode", markers);
        EXPECT_EQ(neb::NEBFramework::get_touchBlinkingEnabled(), on);
        EXPECT_EQ(recorder->pages.back(), std::string("Pref Settings: Presentation Mode - ") + (on ? "on" : "off"));
    }
    auto tips = neb::NEBObject::create<neb::NEBButton>();
    send(panel, "resetScreenTips", tips);
    EXPECT_EQ(resets, 1);
    EXPECT_FALSE(tips->get_enabled());

    container->closeChildren(nullptr);
    settle();
    EXPECT_EQ(recorder->pages.back(), "Pref Settings: Max Import: 5 MP");
    // Opened again, the page shows what was stored.
    auto again = openDetail();
    again->showImportPreferences();
    EXPECT_EQ(part<ui::QKPopup>(again, "maxPixelPopup")->get_selectedItem(), 2);
    EXPECT_EQ(text(again, "stylusPressureText"), "33%");
}

TEST_F(GallerySettingsTest, ThePenPageFollowsTheProvidersOfTheApplication) {
    auto pen = std::make_shared<TestPen>();
    int preferred = 0;
    int initialized = 0;
    auto& hooks = QKGallerySettingsServices::hooks();
    hooks.pressureProviders = [pen] { return std::vector<QKGallerySettingsServices::Provider>{pen}; };
    hooks.preferredProviderIndex = [&preferred] { return preferred; };
    hooks.setPreferredProviderIndex = [&preferred](int index) { preferred = index; };
    hooks.initializePressure = [&initialized] { ++initialized; };
    auto panel = openDetail();
    panel->showGeneralPreferences();
    // The general page's button leads to the pen page.
    EXPECT_TRUE(send(panel, "stylus"));
    EXPECT_EQ(chapter(panel), Detail::CHAPTER_STYLUS);
    EXPECT_EQ(text(panel, "textTitle"), "Stylus");
    auto popup = part<ui::QKPopup>(panel, "stylusSelectPopup");
    ASSERT_EQ(popup->get_itemCount(), 2);
    EXPECT_EQ(popup->getItemTitleAt(0), "None");
    EXPECT_EQ(popup->getItemTitleAt(1), "Test Pen");
    EXPECT_EQ(popup->get_selectedItem(), 1);
    // The popups open their lists in this panel's container.
    EXPECT_EQ(popup->get_panelModule(), panel);
    EXPECT_EQ(part<ui::QKPopup>(panel, "maxPixelPopup")->get_panelModule(), panel);
    EXPECT_TRUE(part<neb::NEBButton>(panel, "stylusConfigureButton")->get_visible());
    EXPECT_EQ(text(panel, "stylusRequirementsText"), "Needs a test");

    // The same entry changes nothing.
    send(panel, "stylusSelect", popup);
    EXPECT_EQ(initialized, 0);

    // The configuration points at the button in interface units.
    utils::QKRuntime::hooks().zoomFactor = [] { return 2.0; };
    auto button = part<neb::NEBButton>(panel, "stylusConfigureButton");
    const aeris::Point at = button->get_displayObject()->localToGlobal(aeris::Point(0, 0));
    button->moveTo(button->get_x() + 200 - at.x, button->get_y() + 100 - at.y);
    send(panel, "stylusConfigure");
    ASSERT_EQ(pen->anchors.size(), 1u);
    EXPECT_DOUBLE_EQ(pen->anchors[0].x, 100);
    EXPECT_DOUBLE_EQ(pen->anchors[0].y, 50);
    utils::QKRuntime::hooks().zoomFactor = nullptr;

    popup->set_selectedItem(0);
    send(panel, "stylusSelect", popup);
    EXPECT_EQ(preferred, -1);
    EXPECT_EQ(initialized, 1);
    EXPECT_FALSE(button->get_visible());
    EXPECT_EQ(text(panel, "stylusRequirementsText"), "");
    container->closeChildren(nullptr);
    settle();
    const std::vector<std::string> last(recorder->pages.end() - 2, recorder->pages.end());
    EXPECT_EQ(last, (std::vector<std::string>{"Stylus Settings: Change Stylus: Test Pen > None",
                                              "Stylus Settings: Set Stylus: None"}));
}

// The social network's page follows its client: signed out with Sign In, the reason when
// a sign-in cannot go, signed in with the user's name, Sign Out and the comments.
TEST_F(GallerySettingsTest, TheSocialPageFollowsItsClient) {
    bool signedIn = false;
    std::vector<std::shared_ptr<neb::NEBStateMessage>> asked;
    auto& hooks = QKGallerySettingsServices::hooks();
    hooks.socialSignedIn = [&signedIn] { return signedIn; };
    hooks.socialUserName = [] { return std::string("Ann"); };
    hooks.socialLogin = [&asked](const std::shared_ptr<neb::NEBStateMessage>& reply) { asked.push_back(reply); };
    hooks.socialLogout = [&asked](const std::shared_ptr<neb::NEBStateMessage>& reply) { asked.push_back(reply); };
    auto panel = openDetail();
    panel->showFacebook();
    auto stack = part<neb::NEBViewStack>(panel, "facebookViewStack");
    EXPECT_EQ(stack->get_currentChapterIndex(), 0) << "signed out";
    EXPECT_TRUE(send(panel, "facebookLogin"));
    ASSERT_EQ(asked.size(), 1u);
    asked[0]->set_state("ServiceClientHandler_error");
    asked[0]->set_data(aeris::Value::map({{"error", "Facebook is not set up on this device."}}));
    asked[0]->send();
    EXPECT_EQ(text(panel, "facebookSignedOutText"), "Facebook is not set up on this device.");
    signedIn = true;
    asked[0]->set_state("ServiceClientHandler_complete");
    asked[0]->send();
    EXPECT_EQ(stack->get_currentChapterIndex(), 1);
    EXPECT_EQ(text(panel, "facebookSignInText"), "Signed in as Ann");
    EXPECT_TRUE(send(panel, "facebookLogout"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1]->get_selector(), "facebookLogout");
    EXPECT_FALSE(part<neb::NEBView>(panel, "facebookCommentsButton")->get_visible()) << "no comments to offer";

    // Comments: the settings step aside and the comments open over their container.
    std::vector<std::shared_ptr<ui::QKBaseContainerView>> commentsOver;
    hooks.socialComments = [&](const std::shared_ptr<ui::QKBaseContainerView>& over) {
        EXPECT_TRUE(over->get_panelStack().empty() || over->get_panelStack().back() != panel);
        commentsOver.push_back(over);
    };
    panel->showFacebook();
    EXPECT_TRUE(part<neb::NEBView>(panel, "facebookCommentsButton")->get_visible());
    EXPECT_TRUE(send(panel, "facebookComments"));
    settle();
    EXPECT_EQ(commentsOver, std::vector<std::shared_ptr<ui::QKBaseContainerView>>{container});
    EXPECT_TRUE(container->get_panelStack().empty());
    hooks.socialComments = nullptr;
    hooks.socialSignedIn = nullptr;
    hooks.socialUserName = nullptr;
    hooks.socialLogin = nullptr;
    hooks.socialLogout = nullptr;
}

TEST_F(GallerySettingsTest, TheGeneralPagesDropboxLineSignsOut) {
    auto panel = openDetail();
    ASSERT_TRUE(panel);
    panel->showGeneralPreferences();
    auto line = part<neb::NEBView>(panel, "dropboxView");
    ASSERT_TRUE(line);
    EXPECT_FALSE(line->get_visible()) << "without the volume, no line";

    bool signedIn = true;
    int logouts = 0;
    auto& hooks = QKGallerySettingsServices::hooks();
    hooks.dropboxOffered = [] { return true; };
    hooks.dropboxSignedIn = [&signedIn] { return signedIn; };
    hooks.dropboxLogout = [&] {
        ++logouts;
        signedIn = false;
    };
    panel->showGeneralPreferences();
    EXPECT_TRUE(line->get_visible());
    EXPECT_EQ(text(panel, "dropboxText"), "Dropbox: signed in");
    auto signOut = part<neb::NEBView>(panel, "dropboxSignOutButton");
    ASSERT_TRUE(signOut);
    EXPECT_TRUE(signOut->get_visible());
    EXPECT_TRUE(send(panel, "dropboxSignOut"));
    EXPECT_EQ(logouts, 1);
    EXPECT_EQ(text(panel, "dropboxText"), "Dropbox: not signed in");
    EXPECT_FALSE(signOut->get_visible()) << "nothing more to sign out of";
    EXPECT_EQ(recorder->pages.back(), "Dropbox Settings: Logout");
}

TEST_F(GallerySettingsTest, StorageFiguresOfTheAccountPage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double used, total;
        const char* share;
        const char* amount;
    } cases[] = {
        {0.25, 2, "Total Storage: 12% used", "256MB of 2GB"}, {3.6, 20, "Total Storage: 18% used", "4GB of 20GB"},
        {0.0004, 2, "Total Storage: 0% used", "0MB of 2GB"},  {0.5, 0, "Total Storage: 0% used", "512MB of 0GB"},
        {1, 5, "Total Storage: 20% used", "1GB of 5GB"},      {nan, 2, "Total Storage: 0% used", "0MB of 2GB"},
        {-3, inf, "Total Storage: 0% used", "0MB of 0GB"},    {2, nan, "Total Storage: 0% used", "2GB of 0GB"},
    };
    auto panel = openDetail();
    for (const auto& c : cases) {
        panel->updateQuota(c.used, c.total);
        EXPECT_EQ(text(panel, "accountStorageTotalText"), c.share) << c.used << " of " << c.total;
        EXPECT_EQ(text(panel, "accountStorageText"), c.amount) << c.used << " of " << c.total;
        auto bar = part<neb::NEBTimeBar>(panel, "accountStorageTimeBar");
        EXPECT_TRUE(std::isfinite(bar->get_timeBarValue()) && std::isfinite(bar->get_maxValue()));
    }
    // The sync panel's rounding of the same figures.
    EXPECT_EQ(QKStorageFigures::of(0.9996, 5).used, 1024);
    EXPECT_EQ(QKStorageFigures::of(3.5, 20).percent, 17);
    EXPECT_EQ(QKStorageFigures::of(3.5, 20).used, 4);
    EXPECT_EQ(QKStorageFigures::of(1, 7.9).total, 7);

    // Signed out: the first state and no request; a reply nobody waits for is dropped.
    panel->showMyAccount();
    EXPECT_EQ(chapter(panel, "accountViewStack"), 0);
    auto stale = std::make_shared<neb::NEBStateMessage>("getQuotas", panel, "ServiceClientHandler_error");
    panel->stateMessage(stale);
    EXPECT_EQ(text(panel, "accountStorageText"), "2GB of 0GB");
}

TEST_F(GallerySettingsTest, WebPagesOpenInTheBrowserAndAreRecorded) {
    auto panel = openDetail();
    for (const auto& [selector, page] :
         {std::pair{"visitForum", "Help Settings: Forum"}, std::pair{"thirdParty", "About Settings: Third Party"},
          std::pair{"accountManageAccount", "My Account Settings: Manage Account"}}) {
        opened.clear();
        EXPECT_TRUE(send(panel, selector));
        ASSERT_EQ(opened.size(), 1u) << selector;
        EXPECT_EQ(opened[0].rfind("https://", 0), 0u) << opened[0];
        EXPECT_EQ(recorder->pages.back(), page);
    }
    opened.clear();
    send(panel, "gotoPrivacy");
    EXPECT_EQ(opened.size(), 1u);
}

// The sync wrapper as the panel reads it, with the calls the panel made.
class StandInEngine : public gallery::QKSyncPanelEngine {
public:
    bool isStarted() const override { return started; }
    bool isSynchronizing() const override { return synchronizing; }
    bool isAuthenticated() const override { return signedIn; }
    bool isOutOfCloudStorage() const override { return full; }
    std::string networkState() const override { return network; }
    bool wifiOnly() const override { return wifi; }
    void setWifiOnly(bool w) override { wifi = w; }
    void start() override { calls.push_back("start"); }
    void stop() override { calls.push_back("stop"); }
    void requestAuthentication(const std::shared_ptr<neb::NEBStateMessage>& reply,
                               const std::shared_ptr<ui::QKBasePanelModule>&) override {
        calls.push_back("sign in");
        signIn = reply;
    }
    double retryPendingMs(int& code) const override {
        code = pendingCode;
        return pendingMs;
    }
    void addTarget(const neb::NEBObjectPtr& t) override { target = t; }
    void removeTarget(const neb::NEBObjectPtr&) override { target = nullptr; }
    // Tells the panel what the wrapper tells its targets.
    void tell(const std::string& selector, aeris::Value data = aeris::Value::map()) {
        auto message = std::make_shared<neb::NEBControlMessage>(selector, nullptr, false, "controlStateNone");
        message->set_data(data);
        if (target) target->takeMessage(message);
    }
    bool started = false, synchronizing = false, signedIn = false, full = false, wifi = true;
    double pendingMs = 0;
    int pendingCode = 0;
    std::string network = media::QKSyncEngine::NETWORK_STATE_WIFI;
    std::vector<std::string> calls;
    std::shared_ptr<neb::NEBStateMessage> signIn;
    neb::NEBObjectPtr target;
};

class GallerySyncPanelTest : public GallerySettingsTest {
protected:
    GallerySyncPanelTest() {
        gallery::QKSyncPanelEngine::set(engine);
        gallery::QKGallerySyncPanelModule::defineClass();
        neb::NEBClasses::registerClass("qkgallerysyncpanelmodule", neb::NEBClass::find("app::QKGallerySyncPanelModule"));
        neb::NEBClasses::consolidateClasses();
    }
    ~GallerySyncPanelTest() override { gallery::QKSyncPanelEngine::set(nullptr); }
    std::shared_ptr<gallery::QKGallerySyncPanelModule> openSync() {
        aeris::Point centre;
        auto panel = std::dynamic_pointer_cast<gallery::QKGallerySyncPanelModule>(
            container->openPanel(nullptr, gallery::QKGallerySyncPanelModule::MODULE_ID, nullptr, 7, &centre));
        settle();
        return panel;
    }
    template <class T>
    static std::shared_ptr<T> piece(const std::shared_ptr<gallery::QKGallerySyncPanelModule>& panel, const char* name) {
        return panel->get_refDispatcher()->get_objects().get(name).asObject<T>();
    }
    static std::string status(const std::shared_ptr<gallery::QKGallerySyncPanelModule>& panel) {
        return piece<neb::NEBText>(panel, "syncStatusText")->get_text();
    }
    std::shared_ptr<StandInEngine> engine = std::make_shared<StandInEngine>();
};

TEST_F(GallerySyncPanelTest, SyncIsSwitchedOnlyWithASignIn) {
    auto panel = openSync();
    ASSERT_TRUE(panel);
    auto on = piece<neb::NEBButton>(panel, "syncOnButton");
    auto wifi = piece<neb::NEBButton>(panel, "wifiOnlyButton");
    EXPECT_EQ(status(panel), "Off");
    EXPECT_EQ(panel->get_iconState(), gallery::QKGallerySyncPanelModule::ICON_STATE_OFF);
    // The stored flag shows, but cannot be changed while sync is off.
    EXPECT_TRUE(wifi->get_selected());
    EXPECT_FALSE(wifi->get_enabled());

    // Signed out: the switch asks for a sign-in; cancelling it leaves sync off.
    on->set_selected(true);
    send(panel, "enableSync", on);
    EXPECT_EQ(engine->calls, std::vector<std::string>{"sign in"});
    engine->signIn->set_state(media::QKSyncEngine::STATE_CANCELED);
    engine->signIn->send();
    EXPECT_FALSE(on->get_selected());
    EXPECT_FALSE(wifi->get_enabled());

    // A completed sign-in switches it on; the wrapper's notice brings the switches along.
    send(panel, "enableSync", on);
    engine->signedIn = true;
    engine->signIn->set_state(media::QKSyncEngine::STATE_COMPLETE);
    engine->signIn->send();
    EXPECT_EQ(engine->calls.back(), "start");
    EXPECT_EQ(recorder->pages.back(), "Sync: On");
    engine->started = true;
    engine->tell(media::QKSyncEngine::SELECTOR_ENGINE_STARTED);
    EXPECT_TRUE(on->get_selected());
    EXPECT_TRUE(wifi->get_enabled());
    wifi->set_selected(false);
    send(panel, "wifiOnlySync", wifi);
    EXPECT_FALSE(engine->wifi);
    send(panel, "enableSync", on);
    EXPECT_EQ(engine->calls.back(), "stop");
    EXPECT_EQ(recorder->pages.back(), "Sync: Off");

    container->closeChildren(nullptr);
    settle();
    EXPECT_FALSE(engine->target) << "the panel still hears the wrapper";
}

TEST_F(GallerySyncPanelTest, TheStateFollowsTheWrapper) {
    engine->started = engine->signedIn = true;
    auto panel = openSync();
    EXPECT_EQ(status(panel), "Complete");
    engine->synchronizing = true;
    engine->tell(media::QKSyncEngine::SELECTOR_ENGINE_SYNC_STARTED);
    EXPECT_EQ(status(panel), "In progress");
    EXPECT_EQ(panel->get_iconState(), gallery::QKGallerySyncPanelModule::ICON_STATE_PROGRESS);
    engine->network = media::QKSyncEngine::NETWORK_STATE_OFFLINE;
    engine->tell(media::QKSyncEngine::SELECTOR_ENGINE_SYNC_STARTED);
    EXPECT_EQ(status(panel), "Pending");

    // Whole percents, each once.
    engine->tell(media::QKSyncEngine::SELECTOR_PROGRESS, aeris::Value::map({{"percentComplete", 41.2}}));
    EXPECT_EQ(status(panel), "41% complete");
    piece<neb::NEBText>(panel, "syncStatusText")->set_text("marked");
    engine->tell(media::QKSyncEngine::SELECTOR_PROGRESS, aeris::Value::map({{"percentComplete", 41.9}}));
    EXPECT_EQ(status(panel), "marked");
    engine->synchronizing = false;
    engine->tell(media::QKSyncEngine::SELECTOR_ENGINE_SYNC_COMPLETED);
    EXPECT_EQ(status(panel), "Complete");
    engine->tell(media::QKSyncEngine::SELECTOR_PROGRESS, aeris::Value::map({{"percentComplete", 41}}));
    EXPECT_EQ(status(panel), "41% complete");

    // A failed run shows its error; a full storage its own page, the state line kept.
    engine->tell(media::QKSyncEngine::SELECTOR_ERROR, aeris::Value::map({{"error", "The server did not answer."}}));
    EXPECT_EQ(status(panel), "The server did not answer.");
    EXPECT_EQ(panel->get_iconState(), gallery::QKGallerySyncPanelModule::ICON_STATE_ERROR);
    engine->full = true;
    engine->tell(media::QKSyncEngine::SELECTOR_ENGINE_STARTED);
    auto stack = piece<neb::NEBViewStack>(panel, "viewStack");
    EXPECT_EQ(stack->get_currentChapterIndex(), gallery::QKGallerySyncPanelModule::CHAPTER_FULL);
    EXPECT_EQ(status(panel), "The server did not answer.");
}

// A run that waits for another device's, or for the cloud to answer, is tried again by the
// wrapper itself: the line says so in the panel's words and counts down to the try, not
// the engine's text; waiting its turn is no failure of this device (no error icon).
TEST_F(GallerySyncPanelTest, ARunTriedAgainSaysWhenAndWhy) {
    namespace E = sv::sync::SyncEngineError;
    engine->started = engine->signedIn = true;
    auto panel = openSync();
    const std::string engineText =
        "Another job is Syncing in folder vesk://sync/,\nit was started by: By: their-phone.ann [c0ffee].";
    const struct {
        int code;
        double retryIn;
        const char *first, *later, *now;
        int icon;
    } cases[] = {
        {E::SV_LOCKED_BY_ANOTHER_JOB, 5000, "Another device is syncing; trying again in 5 s.",
         "Another device is syncing; trying again in 2 s.", "Another device is syncing; trying again now.",
         gallery::QKGallerySyncPanelModule::ICON_STATE_PROGRESS},
        {E::SV_ITEM_CACHE_EMPTIED, 4200, "Another device is syncing; trying again in 5 s.",
         "Another device is syncing; trying again in 2 s.", "Another device is syncing; trying again now.",
         gallery::QKGallerySyncPanelModule::ICON_STATE_PROGRESS},
        {E::SV_CANNOT_CONNECT_TO_HOST, 5000, "Sky Vault cannot be reached; trying again in 5 s.",
         "Sky Vault cannot be reached; trying again in 2 s.", "Sky Vault cannot be reached; trying again now.",
         gallery::QKGallerySyncPanelModule::ICON_STATE_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        engine->tell(media::QKSyncEngine::SELECTOR_ERROR,
                     aeris::Value::map({{"error", engineText}, {"code", c.code}, {"retryIn", c.retryIn}}));
        EXPECT_EQ(status(panel), c.first);
        EXPECT_EQ(panel->get_iconState(), c.icon);
        loop->advance(3000);
        EXPECT_EQ(status(panel), c.later);
        loop->advance(3000);
        EXPECT_EQ(status(panel), c.now);
        // The try starts: the line follows the run again and counts no more.
        engine->synchronizing = true;
        engine->tell(media::QKSyncEngine::SELECTOR_ENGINE_SYNC_STARTED);
        loop->advance(2000);
        EXPECT_EQ(status(panel), "In progress");
        engine->synchronizing = false;
    }
    // A failure not tried again, or one with no try pending, keeps the wrapper's text.
    engine->tell(media::QKSyncEngine::SELECTOR_ERROR,
                 aeris::Value::map({{"error", engineText}, {"code", E::SV_LOCKED_BY_ANOTHER_JOB}, {"retryIn", 0}}));
    EXPECT_EQ(status(panel), engineText);
    EXPECT_EQ(panel->get_iconState(), gallery::QKGallerySyncPanelModule::ICON_STATE_ERROR);
}

// A panel opened while the wrapper waits to try a refused run again shows the wait and
// counts it down, as the panel that heard the refusal did; with no try pending it says
// the last run completed.
TEST_F(GallerySyncPanelTest, APanelOpenedWhileARunWaitsItsTurnShowsTheWait) {
    namespace E = sv::sync::SyncEngineError;
    engine->started = engine->signedIn = true;
    auto panel = openSync();
    engine->pendingCode = E::SV_LOCKED_BY_ANOTHER_JOB;
    engine->pendingMs = 5000;
    engine->tell(media::QKSyncEngine::SELECTOR_ERROR,
                 aeris::Value::map({{"error", "locked"}, {"code", engine->pendingCode}, {"retryIn", 5000}}));
    container->closePanel(panel);
    settle();
    loop->advance(2000);
    engine->pendingMs = 3000;
    panel = openSync();
    EXPECT_EQ(status(panel), "Another device is syncing; trying again in 3 s.");
    EXPECT_EQ(panel->get_iconState(), gallery::QKGallerySyncPanelModule::ICON_STATE_PROGRESS);
    loop->advance(2000);
    EXPECT_EQ(status(panel), "Another device is syncing; trying again in 1 s.");
    container->closePanel(panel);
    settle();
    engine->pendingMs = 0;
    panel = openSync();
    EXPECT_EQ(status(panel), "Complete");
    EXPECT_EQ(panel->get_iconState(), gallery::QKGallerySyncPanelModule::ICON_STATE_COMPLETE);
}

// Started and idle under Wi-Fi only with no Wi-Fi to be seen: the line says why nothing
// moves and what lets it, not "Complete"; turning Wi-Fi only off says so at once.
TEST_F(GallerySyncPanelTest, AnIdleWrapperHeldBackByWiFiOnlySaysWhy) {
    engine->started = engine->signedIn = true;
    engine->network = media::QKSyncEngine::NETWORK_STATE_UNKNOWN;
    auto panel = openSync();
    EXPECT_NE(status(panel).find("cannot tell whether its network is Wi-Fi"), std::string::npos) << status(panel);
    EXPECT_NE(status(panel).find("Turn off \"Sync over Wi-Fi only\""), std::string::npos) << status(panel);
    EXPECT_EQ(panel->get_iconState(), gallery::QKGallerySyncPanelModule::ICON_STATE_OFF);
    engine->network = media::QKSyncEngine::NETWORK_STATE_MOBILE;
    engine->tell(media::QKSyncEngine::SELECTOR_ENGINE_SYNC_COMPLETED);
    EXPECT_NE(status(panel).find("mobile network"), std::string::npos) << status(panel);
    auto wifi = piece<neb::NEBButton>(panel, "wifiOnlyButton");
    wifi->set_selected(false);
    send(panel, "wifiOnlySync", wifi);
    EXPECT_FALSE(engine->wifi);
    EXPECT_EQ(status(panel), "Complete");
    EXPECT_EQ(panel->get_iconState(), gallery::QKGallerySyncPanelModule::ICON_STATE_COMPLETE);
}

TEST_F(GallerySyncPanelTest, StorageFiguresOfTheSyncPanel) {
    auto panel = openSync();
    const struct {
        double used, quota;
        const char* full;
        const char* amount;
    } cases[] = {{0.25, 2, "12% full", "256MB of 2GB"}, {0.9996, 5, "19% full", "1024MB of 5GB"},
                 {1, 5, "20% full", "1GB of 5GB"},      {3.5, 20, "17% full", "4GB of 20GB"},
                 {7, 7.9, "88% full", "7GB of 7GB"},    {-1, std::numeric_limits<double>::quiet_NaN(), "0% full", "0MB of 0GB"}};
    for (const auto& c : cases) {
        panel->updateQuota(c.used, c.quota);
        EXPECT_EQ(piece<neb::NEBText>(panel, "accountStorageTotalText")->get_text(), c.full) << c.used;
        EXPECT_EQ(piece<neb::NEBText>(panel, "quotaTimeBarText")->get_text(), c.amount) << c.used;
    }
}

// Answers the name panel's question: a name in `taken` is refused, as a project's when
// `isFile`; every message is logged.
class NameTarget : public neb::NEBMessageHandler {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        heard.push_back(message->get_selector());
        last = message->get_data().isMap() ? message->get_data().get("text") : aeris::Value();
        if (message->get_selector() != gallery::QKGalleryEditTextPanelModule::TEXT_VERIFICATION) return true;
        const std::string name = message->get_data().get("text").asString();
        if (name != taken) return true;
        aeris::Value data = message->get_data();
        data.set("isFile", isFile);
        return false;
    }
    std::vector<std::string> heard;
    aeris::Value last;
    std::string taken;
    bool isFile = false;
};

class GalleryNamePanelTest : public GallerySettingsTest {
protected:
    GalleryNamePanelTest() {
        for (const char* file : {"ui/gallery-names.xml", "ui/panels.xml"})
            neb::NEBResource::loadResource(aeris::XML::parse(sourceText(file)));
        gallery::QKGalleryEditTextPanelModule::defineClass();
        neb::NEBClasses::registerClass("qkgalleryedittextpanelmodule",
                                       neb::NEBClass::find("app::QKGalleryEditTextPanelModule"));
        neb::NEBClasses::consolidateClasses();
    }
    std::shared_ptr<gallery::QKGalleryEditTextPanelModule> openNames(const std::string& name, bool folder = false) {
        aeris::Point origin;
        auto panel = std::dynamic_pointer_cast<gallery::QKGalleryEditTextPanelModule>(
            container->openPanel(nullptr, gallery::QKGalleryEditTextPanelModule::MODULE_ID, names, 12, &origin, true));
        if (!panel) return nullptr;
        panel->set_folderMode(folder);
        panel->setupTextEditing(name);
        settle();
        return panel;
    }
    static std::shared_ptr<ui::QKTextField> field(const std::shared_ptr<gallery::QKGalleryEditTextPanelModule>& panel) {
        return panel->get_refDispatcher()->get_objects().get("editTextField").asObject<ui::QKTextField>();
    }
    // Types the name and taps Done; the title of the alert it raised, or "".
    std::string done(const std::shared_ptr<gallery::QKGalleryEditTextPanelModule>& panel, const std::string& typed) {
        field(panel)->set_text(typed);
        send(panel, gallery::QKGalleryEditTextPanelModule::EDITING_DONE);
        settle();
        std::string title;
        for (const auto& open : container->get_panelStack())
            if (auto alert = std::dynamic_pointer_cast<ui::QKAlertPanelModule>(open)) {
                auto refs = alert->get_refDispatcher();
                auto text = refs ? refs->get_objects().get("titleText").asObject<neb::NEBText>() : nullptr;
                title = text ? text->get_text() : "?";
                container->closePanel(alert);
                settle();
            }
        return title;
    }
    std::shared_ptr<NameTarget> names = neb::NEBObject::create<NameTarget>();
};

TEST_F(GalleryNamePanelTest, TypedNamesAreCleanedThenPutToTheTarget) {
    const struct {
        const char* typed;
        bool folder;
        const char* clean;
    } cases[] = {{"#1 Trip", false, "#1 Trip"}, {"..x", false, "x"}, {" .x", false, ".x"}, {"x.y", true, "x.y"}};
    for (const auto& c : cases) {
        auto panel = openNames("Photo", c.folder);
        ASSERT_TRUE(panel);
        names->heard.clear();
        EXPECT_EQ(done(panel, c.typed), "") << c.typed;
        EXPECT_EQ(names->heard, (std::vector<std::string>{"textVerification", "textEditingDone"})) << c.typed;
        EXPECT_EQ(names->last.asString(), c.clean) << c.typed;
        EXPECT_EQ(field(panel)->get_text(), c.clean);
        container->closeChildren(nullptr);
        settle();
    }
    // A change of case alone is no change: the target is not asked.
    auto panel = openNames("Photo");
    names->heard.clear();
    done(panel, "photo");
    EXPECT_EQ(names->heard, std::vector<std::string>{"textEditingCanceled"});
}

TEST_F(GalleryNamePanelTest, RefusedAndEmptyNamesRaiseTheirAlertsAndThePanelStays) {
    static const std::string kLongNameText(260, 'n');
    const char* kLongName = kLongNameText.c_str();
    const struct {
        const char* typed;
        bool folder, isFile;
        const char* title;
    } cases[] = {{"...", false, false, "Empty Project Name"},
                 {"   ", true, false, "Empty Folder Name"},
                 {"Taken", false, true, "Duplicate Project Name"},
                 {"Taken", false, false, "Duplicate Name"},
                 {"Taken", true, true, "Duplicate Name"},
                 {"Taken", true, false, "Duplicate Folder Name"},
                 // What a file name cannot hold is refused with a word, never dropped or cut unseen.
                 {"a/b?c", false, false, "Name Not Allowed"},
                 {"#1 Trip", true, false, "Name Not Allowed"},
                 {"a\\b", true, false, "Name Not Allowed"},
                 {kLongName, false, false, "Name Too Long"},
                 {kLongName, true, false, "Name Too Long"}};
    names->taken = "Taken";
    for (const auto& c : cases) {
        auto panel = openNames("Photo", c.folder);
        names->isFile = c.isFile;
        names->heard.clear();
        EXPECT_EQ(done(panel, c.typed), c.title) << c.typed << " " << c.folder << c.isFile;
        EXPECT_EQ(std::count(names->heard.begin(), names->heard.end(), "textEditingDone"), 0);
        EXPECT_EQ(container->get_panelStack().size(), 1u) << "the panel stays";
        container->closeChildren(nullptr);
        settle();
    }
}

TEST_F(GalleryNamePanelTest, ThePictureCoversItsSquareAndReturnPutsItDown) {
    auto panel = openNames("Photo");
    auto picture = std::make_shared<ui::QKImage>();
    picture->initFromDisplayObject(std::make_shared<aeris::Bitmap>(std::make_shared<aeris::BitmapData>(400, 200, false, 0xFF3366CC)));
    panel->setupPreviewImage(picture);
    ASSERT_TRUE(panel->previewBitmapData());
    EXPECT_EQ(panel->previewBitmapData()->width(), 400);
    auto holder = panel->get_refDispatcher()->get_objects().get("imageView").asObject<neb::NEBView>();
    std::shared_ptr<aeris::Bitmap> shown;
    std::function<void(const std::shared_ptr<aeris::DisplayObject>&)> find = [&](const std::shared_ptr<aeris::DisplayObject>& o) {
        if (auto b = std::dynamic_pointer_cast<aeris::Bitmap>(o)) shown = b;
        if (auto c = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(o))
            for (int i = 0; i < c->numChildren(); ++i) find(c->getChildAt(i));
    };
    find(holder->get_drawContainer());
    ASSERT_TRUE(shown);
    EXPECT_DOUBLE_EQ(shown->scaleX(), 0.69);
    EXPECT_DOUBLE_EQ(shown->x(), -69);
    auto preview = panel->bottomImageView();
    const double typing = preview->get_y();
    EXPECT_LT(typing, panel->get_view()->get_height() - preview->get_height());
    // Return, then the field loses the focus within 100 ms: the picture stays below it.
    send(panel, ui::QKTextField::CHANGE_RETURN);
    loop->advance(50);
    send(panel, ui::QKTextField::CHANGE_CLICKOUT);
    loop->advance(100);
    EXPECT_EQ(preview->get_y(), typing);
    // Return alone: at the bottom 100 ms later.
    send(panel, ui::QKTextField::CHANGE_RETURN);
    loop->advance(110);
    EXPECT_EQ(preview->get_y(), panel->get_view()->get_height() - preview->get_height());
    container->closeChildren(nullptr);
    settle();
    EXPECT_FALSE(panel->previewBitmapData());
    // A picture of one pixel's height makes none.
    auto thin = openNames("Thin");
    auto line = std::make_shared<ui::QKImage>();
    line->initFromDisplayObject(std::make_shared<aeris::Bitmap>(std::make_shared<aeris::BitmapData>(100, 1)));
    thin->setupPreviewImage(line);
    EXPECT_FALSE(thin->previewBitmapData());
}

// The settings on a GPU canvas, as the gallery shows them: pages slide in over the list's
// snapshot, which leaves the canvas with the settings.
class GallerySettingsGpuTest : public GallerySettingsTest {
protected:
    GallerySettingsGpuTest() {
        utils::QKRuntime::hooks().zoomFactor = [this] { return zoom; };
        neb::NEBGeometryUtils::disposeNormalizedQuad();
        utils::QKContext3D::get_instance()->set_stage(stage);
        canvas = std::dynamic_pointer_cast<ui::QKACanvasView>(
            neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkacanvasview width='64' height='48'/>")));
        loop->advance(30);
        stage->setFrameRate(24);
        QKGallerySettingsServices::hooks().galleryCanvasRoot = [this] { return root(); };
    }
    ~GallerySettingsGpuTest() override {
        container->forceCloseChildren(nullptr);
        QKGallerySettingsServices::hooks().galleryCanvasRoot = nullptr;
        if (canvas) canvas->deleteView();
        utils::QKContext3D::resetForTesting();
        utils::QKRuntime::hooks().zoomFactor = nullptr;
    }
    std::shared_ptr<neb::NEBDisplayObject3D> root() const {
        return canvas && canvas->get_canvas() ? canvas->get_canvas()->get_displayObject() : nullptr;
    }
    void slide() { loop->advance(ui::QKAPanelTransitionSprite::DURATION + 100); }
    std::shared_ptr<ui::QKACanvasView> canvas;
    double zoom = 1;
};

TEST_F(GallerySettingsGpuTest, PagesSlideInOverTheListsSnapshotWhichGoesWithTheSettings) {
    ASSERT_TRUE(root());
    // The canvas view's own node is there from the start.
    const std::size_t own = root()->get_children().size();
    for (const double z : {1.0, 2.0}) {
        zoom = z;
        auto list = openList();
        ASSERT_TRUE(list);
        send(list, "help");
        auto details = openDetails();
        ASSERT_EQ(details.size(), 1u);
        EXPECT_FALSE(details[0]->get_view()->get_visible()) << "the page shows only as its snapshot while it slides";
        EXPECT_FALSE(list->get_view()->get_visible());
        auto behind = list->get_backgroundPanelSprite();
        ASSERT_TRUE(behind);
        EXPECT_DOUBLE_EQ(behind->get_scaleX(), z);
        EXPECT_DOUBLE_EQ(list->get_view()->get_displayObject()->scaleX(), 1);
        slide();
        EXPECT_TRUE(details[0]->get_view()->get_visible());
        EXPECT_EQ(root()->get_children().size(), own + 1) << "the list's snapshot alone";

        // A second page replaces the first and the list's snapshot with a new one.
        send(list, "about");
        slide();
        EXPECT_EQ(openDetails().size(), 1u);
        EXPECT_EQ(root()->get_children().size(), own + 1);

        send(openDetails()[0], "back");
        slide();
        EXPECT_TRUE(container->get_panelStack().empty());
        EXPECT_EQ(root()->get_children().size(), own) << "a snapshot outlived the settings";
        EXPECT_FALSE(list->get_backgroundPanelSprite());
    }
}

// The window resized while a page shows: the list's snapshot behind it (seen when the page
// slides away) is taken again at the new zoom, and again once the hidden list is laid out
// for the new size, not kept as the list looked before.
TEST_F(GallerySettingsGpuTest, TheListsSnapshotBehindAPageFollowsTheZoomAndTheListsSize) {
    auto list = openList();
    ASSERT_TRUE(list);
    send(list, "help");
    slide();
    auto behind = list->get_backgroundPanelSprite();
    ASSERT_TRUE(behind);
    const auto look = list->get_view()->get_displayObject();
    // At half the device resolution from a zoom of 2.
    const auto expectTakenAt = [&](double z) {
        ASSERT_TRUE(behind->get_texture());
        EXPECT_DOUBLE_EQ(behind->get_scaleX(), z);
        EXPECT_DOUBLE_EQ(behind->get_scaleY(), z);
        EXPECT_EQ(behind->get_texture()->get_bitmapDataWidth(), std::floor(look->width() * (z >= 2 ? z / 2 : 1) + 0.5));
        EXPECT_EQ(look->scaleX(), 1);
        EXPECT_FALSE(list->get_view()->get_visible()) << "the list shows only as its snapshot";
    };
    for (const double z : {1.6, 2.5, 1.0}) {
        SCOPED_TRACE(z);
        zoom = z;
        loop->advance(100);
        expectTakenAt(z);
    }
    const double width = look->width();
    container->sizeTo(container->get_width() - 100, container->get_height());
    ASSERT_LT(look->width(), width) << "the list is not laid out again";
    expectTakenAt(1);
    EXPECT_EQ(list->get_backgroundPanelSprite(), behind);
}

// The account page and the sync panel over the cloud client and the sync wrapper, against
// the loopback cloud stand-in: sign-in in the manager's name and password panel, the
// quota the stand-in answers, real runs of the engine.
ts::test::OrvaneServer& cloud() {
    static ts::test::OrvaneServer s;
    return s;
}

class GalleryCloudPanelsTest : public GallerySettingsTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(ts::test::InitDriversOnce()); }
    GalleryCloudPanelsTest() {
        for (const char* file : {"ui/panels.xml", "ui/media.xml"})
            neb::NEBResource::loadResource(aeris::XML::parse(sourceText(file)));
        media::test::useStandInAsCloud(cloud());
        client = neb::NEBObject::create<media::QKSkyvaultFilesystem>();
        media::QKServiceClientManager::hooks().currentContainerView = [this] { return container; };
        gallery::QKGallerySyncPanelModule::defineClass();
        neb::NEBClasses::registerClass("qkgallerysyncpanelmodule", neb::NEBClass::find("app::QKGallerySyncPanelModule"));
        neb::NEBClasses::consolidateClasses();
        sv::sync::SyncEngine::instance()->setNetworkStateSource([] { return &sv::sync::NetworkState::WIFI; });
    }
    ~GalleryCloudPanelsTest() override {
        container->forceCloseChildren(nullptr);
        if (auto w = media::QKSyncEngine::get_instance(); w->get_isStarted()) w->stop();
        sv::sync::bridge::waitForIdleForTesting();
        sv::sync::bridge::setLogSinkForTesting(nullptr);
        aeris::NetworkSettings::setCertificateAuthorityFile("");
        media::QKServiceClientManager::hooks() = {};
        media::QKServiceClientManager::removeAll();
        ts::test::ForgetCache();
    }
    bool until(const std::function<bool()>& done) {
        for (int turn = 0; turn < 3000 && !done(); ++turn) {
            lumora::test::pumpUntil(*loop.loop(), done, 20);
            loop->advance(10);
        }
        return done();
    }
    // Types into the manager's sign-in panel and sends its button.
    bool signInPanel(const char* selector, const std::string& user = "", const std::string& password = "") {
        auto manager = media::QKServiceClientManager::get_instance();
        auto refs = manager->get_refDispatcher();
        if (!refs) return false;
        const auto field = [&](const char* name) {
            return std::dynamic_pointer_cast<neb::NEBTextField>(refs->getReference(aeris::Value(std::string(name))));
        };
        if (!user.empty()) {
            field("usernameText")->set_text(user);
            field("passwordText")->set_text(password);
        }
        return manager->takeMessage(std::make_shared<neb::NEBControlMessage>(selector, nullptr, false));
    }
    static bool signInShows() { return media::QKServiceClientManager::get_instance()->get_isActive(); }
    std::size_t quotaRequests() const {
        const auto lines = cloud().Requests();
        return static_cast<std::size_t>(
            std::count(lines.begin(), lines.end(), std::string("GET /api/profile/quota")));
    }

    ts::test::NotSystemGroupScope group;
    lumora::test::ScopedEnv extraCa{"LUMORA_SYNC_EXTRA_CA", ts::test::Pki().caPem.string()};
    std::shared_ptr<media::QKSkyvaultFilesystem> client;
};

TEST_F(GalleryCloudPanelsTest, TheAccountPageSignsInAndShowsTheCloudsFigures) {
    ASSERT_TRUE(cloud().ok);
    // The figures are held until the page has shown that it waits for them.
    cloud().Control(R"({"quota": {"storage_used": 0.25, "storage_quota": 2}, "quota_hold": 1})");
    auto panel = openDetail();
    panel->showMyAccount();
    EXPECT_EQ(chapter(panel, "accountViewStack"), 0) << "signed out";

    send(panel, "accountGetStarted");
    ASSERT_TRUE(signInShows());
    EXPECT_EQ(recorder->pages.back(), "My Account Settings: Get Started");
    signInPanel("signIn", ts::test::kUser, ts::test::kPassword);
    ASSERT_TRUE(until([&] { return chapter(panel, "accountViewStack") == 1; }));
    EXPECT_FALSE(signInShows());
    EXPECT_EQ(text(panel, "accountEmailText"), "Orvane ID: ann@example.com");
    EXPECT_EQ(text(panel, "accountStorageText"), "Loading...");
    EXPECT_DOUBLE_EQ(part<neb::NEBText>(panel, "accountStorageText")->get_alpha(), 0.5);
    cloud().Control(R"({"quota": {"storage_used": 0.25, "storage_quota": 2}})");
    ASSERT_TRUE(until([&] { return text(panel, "accountStorageText") != "Loading..."; }));
    EXPECT_EQ(text(panel, "accountStorageText"), "256MB of 2GB");
    EXPECT_EQ(text(panel, "accountStorageTotalText"), "Total Storage: 12% used");

    // A refused quota request empties the line.
    cloud().Control(R"({"answer": [500, "{\"error\": \"down\"}", "application/json"]})");
    panel->showMyAccount();
    ASSERT_TRUE(until([&] { return text(panel, "accountStorageText") != "Loading..."; }));
    EXPECT_EQ(text(panel, "accountStorageText"), "");

    // Opened twice in quick succession: only the second request's figures show.
    cloud().Control(R"({"quota": {"storage_used": 0.25, "storage_quota": 2}})");
    const std::size_t asked = quotaRequests();
    panel->showMyAccount();
    ASSERT_TRUE(until([&] { return quotaRequests() > asked; })) << "the first request reached the cloud";
    cloud().Control(R"({"quota": {"storage_used": 3.6, "storage_quota": 20}})");
    panel->showMyAccount();
    std::vector<std::string> shown;
    ASSERT_TRUE(until([&] {
        const std::string now = text(panel, "accountStorageText");
        if (shown.empty() || shown.back() != now) shown.push_back(now);
        return now == "4GB of 20GB";
    })) << testing::PrintToString(shown);
    EXPECT_EQ(shown, std::vector<std::string>({"Loading...", "4GB of 20GB"}));
    EXPECT_EQ(text(panel, "accountStorageTotalText"), "Total Storage: 18% used");

    send(panel, "accountSignOut");
    ASSERT_TRUE(until([&] { return chapter(panel, "accountViewStack") == 0; }));
    EXPECT_FALSE(client->isLoggedIn());
}

TEST_F(GalleryCloudPanelsTest, TheSyncPanelSwitchesTheWrapperAndFollowsItsRuns) {
    ASSERT_TRUE(cloud().ok);
    auto w = media::QKSyncEngine::get_instance();
    aeris::Point centre;
    auto panel = std::dynamic_pointer_cast<gallery::QKGallerySyncPanelModule>(
        container->openPanel(nullptr, gallery::QKGallerySyncPanelModule::MODULE_ID, nullptr, 7, &centre));
    settle();
    ASSERT_TRUE(panel);
    const auto button = [&](const char* name) {
        return panel->get_refDispatcher()->get_objects().get(name).asObject<neb::NEBButton>();
    };
    const auto status = [&] {
        return panel->get_refDispatcher()->get_objects().get("syncStatusText").asObject<neb::NEBText>()->get_text();
    };
    auto on = button("syncOnButton");
    auto wifi = button("wifiOnlyButton");
    EXPECT_EQ(status(), "Off");
    EXPECT_FALSE(wifi->get_enabled());

    // Signed out, the switch asks for the sign-in; cancelled, sync stays off.
    on->set_selected(true);
    send(panel, "enableSync", on);
    ASSERT_TRUE(signInShows());
    signInPanel("cancelAuthentication");
    EXPECT_FALSE(signInShows());
    EXPECT_FALSE(on->get_selected());
    EXPECT_FALSE(w->get_isStarted());

    // Signed in there, sync starts: the switches follow the wrapper, the first run ends
    // complete.
    on->set_selected(true);
    send(panel, "enableSync", on);
    signInPanel("signIn", ts::test::kUser, ts::test::kPassword);
    ASSERT_TRUE(until([&] { return w->get_isStarted() && on->get_selected(); }));
    EXPECT_EQ(recorder->pages.back(), "Sync: On");
    EXPECT_TRUE(wifi->get_enabled());
    ASSERT_TRUE(until([&] { return status() == "Complete"; })) << status();
    EXPECT_EQ(panel->get_iconState(), gallery::QKGallerySyncPanelModule::ICON_STATE_COMPLETE);
    wifi->set_selected(false);
    send(panel, "wifiOnlySync", wifi);
    EXPECT_FALSE(w->get_wifiOnly());

    // A run that cannot reach the cloud shows the error icon and the wrapper's text; one
    // refused for a full storage the full page.
    const auto save = [&](const char* path) {
        auto message = std::make_shared<neb::NEBStateMessage>("saveFile", neb::NEBObject::create<neb::NEBObject>());
        message->set_data(aeris::Value::map());
        w->saveSyncFile(std::make_shared<media::QKSyncFile>(path), {reinterpret_cast<const std::uint8_t*>("p"), 1},
                        message);
    };
    auto engine = sv::sync::SyncEngine::instance();
    engine->setServerEndpoint("localhost:1");
    save("/Unsent.kldx");
    ASSERT_TRUE(until([&] { return panel->get_iconState() == gallery::QKGallerySyncPanelModule::ICON_STATE_ERROR; }))
        << status();
    EXPECT_FALSE(status().empty());
    EXPECT_NE(status(), "Complete");
    EXPECT_TRUE(w->get_isStarted());
    engine->setServerEndpoint("localhost:" + std::to_string(cloud().port));
    cloud().Control(R"({"quota_full": 20})");
    save("/Full.kldx");
    auto stack = panel->get_refDispatcher()->get_objects().get("viewStack").asObject<neb::NEBViewStack>();
    ASSERT_TRUE(until([&] {
        return w->isOutOfCloudStorage() && !w->get_isSynchronizing() &&
               stack->get_currentChapterIndex() == gallery::QKGallerySyncPanelModule::CHAPTER_FULL;
    })) << status();
    cloud().Control("{}");

    // Off: the wrapper stops, the switches go off with it.
    send(panel, "enableSync", on);
    ASSERT_TRUE(until([&] { return !w->get_isStarted() && !on->get_selected(); }));
    EXPECT_EQ(recorder->pages.back(), "Sync: Off");
    EXPECT_EQ(status(), "Off");
    EXPECT_FALSE(wifi->get_enabled());
}

}  // namespace
