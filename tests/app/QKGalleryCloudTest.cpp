// The project screen over the sync wrapper: saves marked for upload and the engine's own
// folder kept out of the list; the cloud bar's sign-in by name and password against the
// loopback cloud stand-in, sync switched on and off, sign-out; the media browser's cloud
// source: its listing on the GPU grid, a picture imported, an empty folder's hint on show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "GalleryProjects.h"
#include "ShellTestSupport.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/ByteArray.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Matrix.h"
#include "aeris/net/NetworkSettings.h"
#include "aeris/net/URLOpener.h"
#include "gallery/QKGallery.h"
#include "gallery/QKGalleryEditTextPanelModule.h"
#include "gallery/QKGalleryGrid.h"
#include "gallery/QKGallerySyncStatus.h"
#include "gallery/QKGalleryTracking.h"
#include "gallery/QKSyncResourceHandler.h"
#include "media/QKMediaManager.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "media/skyvault/QKSkyvaultFolderViewController.h"
#include "media/skyvault/QKSkyvaultMediaHandler.h"
#include "media/sync/QKSyncEngine.h"
#include "media/sync/QKSyncFile.h"
#include "neb/application/NEBModule.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/gpustage/NEBSprite3D.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/view/NEBText.h"
#include "support/ControlFile.h"
#include "support/LoopPump.h"
#include "support/engine/NetTestServers.h"
#include "sync/SyncEngine.h"
#include "ui/QKAButtons.h"
#include "ui/QKACanvasView.h"
#include "ui/QKADisplayObjectRepresentation.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKMediaHostInterfaces.h"
#include "ui/QKMediaManagerPanelModule.h"
#include "utils/QKRuntime.h"

namespace app::test {
namespace {

namespace fs = std::filesystem;

// The application's side of the screen: what the screen answered.
class Bystander : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        // The screen reuses its message: what it carried is taken as it arrives.
        if (auto state = std::dynamic_pointer_cast<neb::NEBStateMessage>(message))
            answers.push_back({state->get_state(), state->get_data().clone()});
        return true;
    }
    struct Answer {
        std::string state;
        aeris::Value data;
    };
    std::vector<Answer> answers;
};

class GalleryCloudTest : public ShellWorld {
protected:
    GalleryCloudTest() {
        // Clients an earlier case left alive (signed in against its own server) are not this one's.
        media::QKServiceClientManager::removeAll();
        std::ofstream(server.path() / "config.json")
            << R"({"client_id": "lumoratestclient01", "client_secret": "s3cret-of-the-test", "accounts": {"ann": "pa ss&1"},
                  "plain_tokens": []})";
        port = ts::test::FreePort();
        const auto& pki = ts::test::Pki();
        started =
            standin.Start(
                {"/usr/bin/python3", (lumora::test::sourceDir() / "tests/engine/fs/orvane_server.py").string(),
                 std::to_string(port), server.path().string(), pki.Crt("good").string(), pki.Key("good").string()},
                server.path() / "server.log") &&
            ts::test::WaitForPort(standin, port);
        aeris::NetworkSettings::setCertificateAuthorityFile(pki.caPem.string());
        const std::string host = "localhost:" + std::to_string(port);
        neb::NEBConfiguration::initConfigs(aeris::XML::parse(
            "<config><entry name=\"Tosk_clientID\" value=\"lumoratestclient01\"/><entry name=\"Tosk_secret\" "
            "value=\"s3cret-of-the-test\"/><entry name=\"Tosk_host\" value=\"" + host +
            "\"/><entry name=\"Skyvault_host\" value=\"" + host + "\"/></config>"));
        // The name-and-password dialog, answered as a user would.
        neb::NEBFileSystem::installAccountEntry([this](const neb::NEBStateMessagePtr& answer, const std::string&,
                                                       const std::string&) {
            answer->set_state(dialogAnswer);
            answer->get_data().set("login", "ann");
            answer->get_data().set("password", password);
            answer->sendLater(0);
        });
        for (const char* file : {"gallery.xml", "gallery-names.xml", "media.xml"}) {
            std::ifstream in(lumora::test::sourceDir() / "resource/ui" / file);
            std::stringstream text;
            text << in.rdbuf();
            neb::NEBResource::loadResource(aeris::XML::parse(text.str()));
        }
        writeProject(fs::path(gallery::QKGallery::storeFolder()) / "Beach.kldx", 0xFF2060C0);
        gallery = std::dynamic_pointer_cast<gallery::QKGallery>(neb::NEBModule::createFromResource("gallery"));
        gallery->setupGallery(content, std::make_shared<neb::NEBStateMessage>("gallery", bystander, "None"));
        gallery->show();
    }
    ~GalleryCloudTest() override {
        neb::NEBFileSystem::installAccountEntry(nullptr);
        aeris::NetworkSettings::setCertificateAuthorityFile("");
        gallery->cancelModel();
        gallery->get_containerView()->forceCloseChildren(nullptr);
        loop->advance(2000);
        gallery->get_containerView()->killAllTransitions();
        gallery->get_containerView()->deleteView();
    }
    std::shared_ptr<neb::NEBView> view(const std::string& id) {
        return std::dynamic_pointer_cast<neb::NEBView>(gallery->get_containerView()->findViewByID(id));
    }
    // The button a bar's GPU button draws (its title and enabled flag), or the ordinary one.
    std::shared_ptr<neb::NEBButton> button(const std::string& id) {
        if (auto drawn = std::dynamic_pointer_cast<ui::QKAWrappedButton>(view(id))) return drawn->buttonObject();
        return std::dynamic_pointer_cast<neb::NEBButton>(view(id));
    }
    // A GPU button is pressed and released at its middle, as the touch routing does.
    void tap(const std::string& id) {
        if (auto drawn = std::dynamic_pointer_cast<ui::QKAControl>(view(id))) {
            const aeris::Point middle(drawn->get_width() / 2, drawn->get_height() / 2);
            drawn->startMouseTracking(middle, nullptr);
            drawn->endMouseTracking(middle, middle, middle, nullptr);
            return;
        }
        auto pressed = button(id);
        ASSERT_TRUE(pressed) << id;
        pressed->buttonClicked();
    }
    // Signed in with the right password from the cloud panel.
    void signIn() {
        password = "pa ss&1";
        tap("galleryCloudButton");
        tap("galleryCloudSignIn");
        ASSERT_TRUE(until([&] { return gallery->cloudClient()->isLoggedIn(); }));
    }
    // Signed in, the panel closed, the document commands ready for an import.
    void signInForImport() {
        ASSERT_NO_FATAL_FAILURE(signIn());
        tap("galleryCloudClose");
        app->setupDocumentCommands();
    }
    std::string status() {
        auto t = std::dynamic_pointer_cast<neb::NEBText>(gallery->get_containerView()->findViewByID("galleryCloudStatus"));
        return t ? t->get_text() : "";
    }
    bool until(const std::function<bool()>& done) {
        for (int turn = 0; turn < 1500 && !done(); ++turn) {
            lumora::test::pumpUntil(*loop.loop(), done, 20);
            loop->advance(10);
        }
        return done();
    }

    lumora::test::TempDir server;
    ts::test::ChildProcess standin;
    int port = 0;
    bool started = false;
    std::string dialogAnswer = "responseOk";
    std::string password = "wrong";
    std::shared_ptr<Bystander> bystander = neb::NEBObject::create<Bystander>();
    std::shared_ptr<gallery::QKGallery> gallery;
};

TEST_F(GalleryCloudTest, SavesAreMarkedForUploadAndTheEnginesFolderIsNotListed) {
    const fs::path store = gallery::QKGallery::storeFolder();
    fs::create_directories(store / sv::sync::SyncEngine::SYNC_TSDATA_DIRECTORY);
    fs::create_directories(store / "Trips");
    auto listed = gallery->resourceHandler().store().listFolder("/");
    ASSERT_TRUE(listed);
    std::vector<std::string> names;
    for (const auto& entry : *listed) names.push_back(entry.basename);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Beach", "Trips"}));
    auto stream = gallery->startSaveModelStream(false, false, std::nullopt);
    ASSERT_FALSE(stream.isNull());
    EXPECT_TRUE(gallery->progressSaveModelStream(std::make_shared<aeris::ByteArray>(std::vector<std::uint8_t>{1, 2}), stream));
    EXPECT_TRUE(gallery->completeSaveModelStream(stream));
    EXPECT_EQ(fs::file_size(store / "Untitled.kldx"), 2u);
    EXPECT_EQ(sv::sync::SyncEngine::instance()->getFileStatusUsingPath("/Untitled.kldx"), "unsynchronized_upload");

    // A project a run brought down shows once the run has finished.
    writeProject(store / "Downloaded.kldx", 0xFF102030);
    EXPECT_EQ(gallery->get_projectNames().size(), 2u);
    neb::NEBMessage::broadcast(std::make_shared<neb::NEBControlMessage>(media::QKSyncEngine::SELECTOR_ENGINE_SYNC_COMPLETED,
                                                                        nullptr, false));
    EXPECT_EQ(gallery->get_projectNames().size(), 3u);
}

TEST_F(GalleryCloudTest, TheCloudBarSignsInSwitchesSyncAndSignsOut) {
    ASSERT_TRUE(started);
    tap("galleryCloudButton");
    ASSERT_TRUE(gallery->cloudBarShown());
    EXPECT_EQ(status(), "Not signed in");
    EXPECT_FALSE(button("galleryCloudSync")->get_enabled());

    // A wrong password is the service's refusal, shown in the bar; the right one signs in.
    tap("galleryCloudSignIn");
    ASSERT_TRUE(until([&] { return status() != "Not signed in"; }));
    EXPECT_FALSE(gallery->cloudClient()->isLoggedIn());
    password = "pa ss&1";
    tap("galleryCloudSignIn");
    ASSERT_TRUE(until([&] { return gallery->cloudClient()->isLoggedIn() && status() == "Signed in"; })) << status();
    EXPECT_TRUE(button("galleryCloudSync")->get_enabled());
    EXPECT_FALSE(button("galleryCloudSignIn")->get_enabled());

    auto wrapper = media::QKSyncEngine::get_instance();
    tap("galleryCloudSync");
    EXPECT_TRUE(wrapper->get_isStarted());
    EXPECT_EQ(status(), "Signed in, sync on");
    EXPECT_EQ(button("galleryCloudSync")->get_title(), "Sync Off");
    tap("galleryCloudSignOut");
    EXPECT_FALSE(wrapper->get_isStarted());
    ASSERT_TRUE(until([&] { return !gallery->cloudClient()->isLoggedIn() && status() == "Not signed in"; }));
    tap("galleryCloudClose");
    EXPECT_FALSE(gallery->cloudBarShown());
}

TEST_F(GalleryCloudTest, AnEmptyFolderSaysSoAndAsksForItsCoachMark) {
    fs::create_directories(fs::path(gallery::QKGallery::storeFolder()) / "Empty");
    std::vector<std::string> marks;
    gallery::QKGalleryTracking::coachMarkHook = [&](const std::string& id) { marks.push_back(id); };
    gallery->refresh();
    auto message = [&] {
        return std::dynamic_pointer_cast<neb::NEBText>(gallery->get_containerView()->findViewByID("galleryMessageText"));
    };
    ASSERT_TRUE(message());
    EXPECT_FALSE(message()->get_visible());
    std::shared_ptr<gallery::QKGalleryItem> folder;
    for (const auto& item : gallery->resourceHandler().getFilesForNode())
        if (item->isFolder()) folder = item;
    ASSERT_TRUE(folder);
    gallery->resourceHandler().enterFolder(folder);
    EXPECT_TRUE(message()->get_visible());
    EXPECT_EQ(message()->get_text(), "There are no Pictorix Go projects in this directory.");
    EXPECT_EQ(marks, std::vector<std::string>{"coachMarksGalleryEmptyFolder"});
    gallery->resourceHandler().onNavigationBack();
    EXPECT_FALSE(message()->get_visible());
    gallery::QKGalleryTracking::coachMarkHook = nullptr;
}

TEST_F(GalleryCloudTest, TheEngineSlowsWhileTheEditorARenameOrTheMediaBrowserIsOpen) {
    ASSERT_TRUE(started);
    auto wrapper = media::QKSyncEngine::get_instance();
    wrapper->initialize();
    ASSERT_TRUE(wrapper->get_isInitialized());
    const auto limits = [&] {
        return std::pair{wrapper->get_uploadBandwidthLimit(), wrapper->get_downloadBandwidthLimit()};
    };
    const std::pair<std::uint32_t, std::uint32_t> slow{256, 256}, full{0, 0};
    gallery->applicationDidSetupEditor();
    EXPECT_EQ(limits(), slow);
    gallery->applicationDidCloseEditor();
    EXPECT_EQ(limits(), full);

    // A rename's name panel, until it is cancelled.
    const auto& cells = gallery->grid().cells();
    const auto project = std::find_if(cells.begin(), cells.end(), [](const gallery::QKGalleryCell& c) {
        return c.kind == gallery::QKGalleryCell::Kind::Project;
    });
    ASSERT_NE(project, cells.end());
    gallery->openCell(std::size_t(project - cells.begin()), true);
    ASSERT_TRUE(gallery->isNaming());
    EXPECT_EQ(limits(), slow);
    std::shared_ptr<gallery::QKGalleryEditTextPanelModule> names;
    for (const auto& open : gallery->get_containerView()->get_panelStack())
        if (auto panel = std::dynamic_pointer_cast<gallery::QKGalleryEditTextPanelModule>(open)) names = panel;
    ASSERT_TRUE(names);
    names->controlMessage(std::make_shared<neb::NEBControlMessage>(
        gallery::QKGalleryEditTextPanelModule::EDITING_CANCELED, names, false));
    EXPECT_FALSE(gallery->isNaming());
    EXPECT_EQ(limits(), full);

    // The media browser over the screen.
    ASSERT_NO_FATAL_FAILURE(signInForImport());
    tap("galleryFromCloudButton");
    EXPECT_EQ(limits(), slow);
    gallery->get_containerView()->forceCloseChildren(nullptr);
    EXPECT_EQ(limits(), full);
    // The browser's listing answers (and is ignored) before the case ends with its server.
    EXPECT_TRUE(until([&] { return !gallery->cloudClient()->hasRequestsInFlight(); }));
}

TEST_F(GalleryCloudTest, ImportSelectorsOpenTheBrowserOrSignInFirst) {
    app->setupDocumentCommands();
    std::vector<std::string> opened;
    aeris::URLOpener::setHandler([&](const std::string& url) { opened.push_back(url); });
    const auto browserShown = [&] { return gallery->get_containerView()->findViewByID("mediaPanelView") != nullptr; };
    auto container = gallery->get_containerView();
    auto canvas = std::dynamic_pointer_cast<neb::NEBView>(container->findViewByID("galleryCanvas"));
    ASSERT_TRUE(canvas);
    std::vector<std::string> marks;
    auto& hooks = ui::QKMediaHostServices::hooks();
    const auto kept = hooks.showCoachMarks;
    hooks.showCoachMarks = [&](const std::string& id) { marks.push_back(id); };
    for (const char* selector : {"newMedia", "newFromGoogle", "newMediaFromWelcome"}) {
        marks.clear();
        neb::NEBControlMessage::send(gallery, selector, nullptr);
        ASSERT_TRUE(browserShown()) << selector;
        // Over the whole screen, as a new project's browser with its own tip; the screen's
        // canvas gives way to it.
        auto panel = std::dynamic_pointer_cast<ui::QKMediaManagerPanelModule>(container->get_panelStack().back());
        ASSERT_TRUE(panel) << selector;
        EXPECT_TRUE(panel->get_newDocumentMode()) << selector;
        const auto view = panel->get_view();
        EXPECT_EQ(panel->get_positionMode(), ui::QKBasePanelModule::POSITION_MODE_FULLSCREEN) << selector;
        EXPECT_EQ(std::vector<double>({view->get_x(), view->get_y(), view->get_width(), view->get_height()}),
                  std::vector<double>({0, 0, container->get_width(), container->get_height()}))
            << selector;
        auto browser = std::dynamic_pointer_cast<neb::NEBView>(container->findViewByID("mediaBrowserMain"));
        ASSERT_TRUE(browser);
        EXPECT_EQ(browser->get_width(), container->get_width()) << selector;
        EXPECT_EQ(browser->get_height(), container->get_height()) << selector;
        EXPECT_TRUE(view->get_visible()) << selector;
        EXPECT_FALSE(canvas->get_visible()) << selector;
        EXPECT_EQ(marks, std::vector<std::string>{ui::QKMediaManagerPanelModule::COACH_MARKS_NEW_DOCUMENT}) << selector;
        container->forceCloseChildren(nullptr);
        EXPECT_FALSE(browserShown()) << selector;
        EXPECT_TRUE(canvas->get_visible()) << selector << ": the screen's canvas back";
    }
    hooks.showCoachMarks = kept;
    // Signed out, the cloud asks for the sign-in (in the browser) and opens nothing yet.
    neb::NEBControlMessage::send(gallery, "newFromCloud", nullptr);
    EXPECT_FALSE(browserShown());
    EXPECT_EQ(opened.size(), 1u);
    // The user gives the sign-in up: the command ends and still nothing opens.
    gallery->cloudClient()->cancelLogin();
    loop->runUntilIdle();
    EXPECT_FALSE(browserShown());
    aeris::URLOpener::setHandler(nullptr);
}

// The cloud button's title follows the sync state. However long, the screen laid out again
// (as when the editor closes) keeps its width, and the grid its own: its columns stay put.
TEST_F(GalleryCloudTest, TheCloudButtonsTitlesLeaveTheScreensWidthAlone) {
    auto view = gallery->get_containerView();
    ASSERT_TRUE(view);
    auto grid = std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID("galleryGrid"));
    ASSERT_TRUE(grid);
    // The screen of the layout's own size: its bar's buttons fill it to the edge.
    constexpr double width = 640, height = 480;
    view->sizeTo(width, height);
    const double gridWidth = grid->get_width();
    using State = gallery::QKGallerySyncStatus::SyncButton;
    for (State state : {State::SYNCING, State::WARNING, State::OFFLINE, State::WAITING_FOR_WIFI}) {
        const std::string title = gallery::QKGallerySyncStatus::syncButtonTitle(state);
        gallery::QKGallery::setBarButton(this->view("galleryCloudButton"), std::nullopt, title);
        view->sizeTo(width, height);
        EXPECT_EQ(view->get_width(), width) << title;
        EXPECT_EQ(grid->get_width(), gridWidth) << title;
    }
}

TEST_F(GalleryCloudTest, CellsShowTheirBadgeBarAndStripWhileSyncIsOn) {
    ASSERT_TRUE(started);
    aeris::ArtworkLibrary::setInstance(
        std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
    fs::create_directories(fs::path(gallery::QKGallery::storeFolder()) / "Trips");
    gallery->refresh();
    const auto index = [&](const std::string& title) {
        const auto& cells = gallery->grid().cells();
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (cells[i].title == title) return i;
        return cells.size();
    };
    const auto shows = [&](const std::string& title, const std::string& state) {
        const auto states = gallery->grid().shownStates(index(title));
        return std::find(states.begin(), states.end(), state) != states.end();
    };
    // Sync off: full titles, no badge.
    EXPECT_TRUE(shows("Beach", gallery::QKGalleryGrid::STATE_TITLE));
    for (const char* badge : {"syncedClip", "errorClip", "progressClip", "waitingClip"})
        EXPECT_FALSE(shows("Beach", badge)) << badge;

    ASSERT_NO_FATAL_FAILURE(signIn());
    tap("galleryCloudSync");
    ASSERT_TRUE(media::QKSyncEngine::get_instance()->get_isStarted());
    gallery->refresh();
    // Written outside a save, the project waits for its upload; the engine idle under the
    // default Wi-Fi only with no network kind known here: waiting for Wi-Fi, not failed.
    EXPECT_TRUE(shows("Beach", "waitingClip"));
    EXPECT_FALSE(shows("Beach", "errorClip"));
    EXPECT_TRUE(shows("Beach", gallery::QKGalleryGrid::STATE_TITLE_SHORT));

    const auto event = [&](const std::string& selector, const std::string& path, double done, double total) {
        auto message = std::make_shared<neb::NEBControlMessage>(selector, nullptr, false);
        message->set_data(aeris::Value::map({{"syncFile", aeris::Value(std::make_shared<media::QKSyncFile>(path))},
                                             {"bytesCompleted", done}, {"bytesTotal", total}}));
        gallery->syncMessage(message);
    };
    event(media::QKSyncEngine::SELECTOR_FILE_PROGRESS, "/Beach.kldx", 50, 200);
    EXPECT_TRUE(shows("Beach", gallery::QKGalleryGrid::STATE_PROGRESS));
    EXPECT_EQ(gallery->grid().statePicture(index("Beach"), gallery::QKGalleryGrid::STATE_PROGRESS)->width(),
              int(std::ceil((gallery::QKGalleryGrid::THUMB_SIDE - 2) * 0.25 * utils::QKRuntime::zoomFactor())));
    event(media::QKSyncEngine::SELECTOR_FILE_PROGRESS, "/Trips/Inside/Far.kldx", 10, 100);
    EXPECT_TRUE(shows("Trips", gallery::QKGalleryGrid::STATE_FOLDER_PROGRESS));
    // The folder's stripe moves on the clock, inside the cell's width.
    auto stripe = gallery->grid().stateSprite(index("Trips"), gallery::QKGalleryGrid::STATE_FOLDER_PROGRESS);
    ASSERT_TRUE(stripe);
    EXPECT_LE(stripe->get_width(), (gallery::QKGalleryGrid::ITEM_WIDTH - 20) * utils::QKRuntime::zoomFactor() + 1);
    const double at = stripe->get_uvTransformX();
    loop->advance(700);
    EXPECT_NE(stripe->get_uvTransformX(), at);
    event(media::QKSyncEngine::SELECTOR_FILE_PROGRESS, "/Beach.kldx", 200, 200);
    EXPECT_FALSE(shows("Beach", gallery::QKGalleryGrid::STATE_PROGRESS));
    EXPECT_FALSE(shows("Trips", gallery::QKGalleryGrid::STATE_FOLDER_PROGRESS));
    const double stopped = stripe->get_uvTransformX();
    loop->advance(700);
    EXPECT_EQ(stripe->get_uvTransformX(), stopped) << "its slide ends with the transfer";

    // Another client deleted it: the cell fades on the clock, then leaves the level.
    fs::remove(fs::path(gallery::QKGallery::storeFolder()) / "Beach.kldx");
    event(media::QKSyncEngine::SELECTOR_FILE_DELETED, "/Beach.kldx", 0, 0);
    loop->advance(60);
    ASSERT_LT(index("Beach"), gallery->grid().cells().size());
    EXPECT_LT(gallery->grid().cells()[index("Beach")].alpha, 1.0);
    ASSERT_TRUE(until([&] { return index("Beach") == gallery->grid().cells().size(); }));
    writeProject(fs::path(gallery::QKGallery::storeFolder()) / "Beach.kldx", 0xFF2060C0);
    gallery->refresh();

    tap("galleryCloudSync");
    EXPECT_FALSE(shows("Beach", "errorClip"));
    EXPECT_TRUE(shows("Beach", gallery::QKGalleryGrid::STATE_TITLE));
    aeris::ArtworkLibrary::setInstance(nullptr);
}

TEST_F(GalleryCloudTest, FromSkyVaultOpensTheBrowserOnTheCloudAndItsPictureBecomesAProject) {
    ASSERT_TRUE(started);
    ASSERT_NO_FATAL_FAILURE(signInForImport());
    neb::NEBPrefs::prefs().set("importPixelWidth2", 300);
    lumora::test::writeControlFile(
        server.path() / "control.json",
        R"({"other": [["new", "/b.jpg", "jpeg"], ["mkdir", "/Trips"], ["new", "/A.kldx", "project"]]})");

    tap("galleryFromCloudButton");
    auto source = std::dynamic_pointer_cast<media::QKSkyvaultMediaHandler>(
        media::QKMediaHandler::getMediaHandlerForType(media::QKSkyvaultMediaHandler::TYPE));
    ASSERT_TRUE(source);
    ASSERT_TRUE(until([&] { return source->getChildNodes().size() == 3; }));
    std::vector<std::string> names;
    for (const auto& item : source->getChildNodes()) names.push_back(item.get("name").asString());
    EXPECT_EQ(names, (std::vector<std::string>{"A.kldx", "b.jpg", "Trips"}));
    // A project opens as a new one: the source takes projects from here.
    EXPECT_TRUE(source->isSupportedFile(source->getChildNodes()[0]));
    // The folder is on the GPU grid: its level holds the listing and takes the tap.
    auto level = std::dynamic_pointer_cast<media::QKSkyvaultFolderViewController>(source->currentViewController());
    ASSERT_TRUE(level);
    EXPECT_EQ(level->get_items().size(), 3u);
    // Its cells are set up on the browser's canvas, the picture with its tile.
    ASSERT_TRUE(until([&] { return level->getRepresentation(level->get_items()[1]) != nullptr; }));
    EXPECT_TRUE(level->getRepresentation(level->get_items()[1])->getDisplayState(media::QKMediaViewController::STATE_THUMBNAIL));

    source->trackCellIndex(1);
    EXPECT_EQ(level->get_selection(), 1);
    source->loadData();
    ASSERT_TRUE(until([&] { return !bystander->answers.empty(); }));
    EXPECT_EQ(bystander->answers.back().state, gallery::QKGallery::STATE_IMAGE_SELECTED);
    auto bitmap = bystander->answers.back().data.get("bitmapData").asObject<aeris::BitmapData>();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width(), 300);
    EXPECT_EQ(bitmap->height(), 150);
    // The browser closed with its answer.
    EXPECT_FALSE(gallery->get_containerView()->findViewByID("mediaPanelView"));
}

// An empty cloud folder says so where the user looks: over the browser's GPU grid, whose
// canvas covers the views under it. What the browser shows over the grid's area is drawn
// and set against the grid's own picture.
TEST_F(GalleryCloudTest, AnEmptyCloudFolderSaysSoOverTheGrid) {
    ASSERT_TRUE(started);
    ASSERT_NO_FATAL_FAILURE(signInForImport());
    lumora::test::writeControlFile(server.path() / "control.json",
                                   R"({"other": [["new", "/b.jpg", "jpeg"], ["mkdir", "/Empty"]]})");
    tap("galleryFromCloudButton");
    auto source = std::dynamic_pointer_cast<media::QKSkyvaultMediaHandler>(
        media::QKMediaHandler::getMediaHandlerForType(media::QKSkyvaultMediaHandler::TYPE));
    ASSERT_TRUE(source);
    ASSERT_TRUE(until([&] { return source->getChildNodes().size() == 2; }));
    auto browser = std::dynamic_pointer_cast<media::QKMediaManager>(source->get_target());
    ASSERT_TRUE(browser);
    auto canvas = browser->canvasView();
    ASSERT_TRUE(canvas && canvas->get_visible());
    // The listings answered and the grid drawn since (a slide under way changes nothing:
    // the browser's drawing is set against the grid's picture of the same frame).
    const auto settled = [&] {
        return until([&] { return !gallery->cloudClient()->hasRequestsInFlight(); }) && (loop->advance(50), true);
    };
    // Device pixels of the grid's area where the browser shows other than the grid's picture.
    const auto coveredPixels = [&] {
        auto grid = canvas->picture();
        if (!grid) return -1;
        const double zoom = utils::QKRuntime::zoomFactor();
        auto main = browser->mainView();
        auto shot = std::make_shared<aeris::BitmapData>(int(std::ceil(main->get_width() * zoom)),
                                                        int(std::ceil(main->get_height() * zoom)), false, 0xFF000000u);
        shot->draw(main->get_displayObject(), aeris::Matrix(zoom, 0, 0, zoom, 0, 0));
        const int left = int(canvas->get_x() * zoom), top = int(canvas->get_y() * zoom);
        int covered = 0;
        for (int y = 0; y < grid->height() && top + y < shot->height(); ++y)
            for (int x = 0; x < grid->width() && left + x < shot->width(); ++x)
                covered += shot->getPixel(left + x, top + y) != grid->getPixel(x, y);
        return covered;
    };
    const auto message = [&] {
        auto text = std::dynamic_pointer_cast<neb::NEBText>(browser->get_refDispatcher()->getReference("messageText"));
        return text && text->get_visible() ? text->get_text() : "";
    };
    ASSERT_TRUE(settled());
    EXPECT_EQ(coveredPixels(), 0) << "a listed folder: the grid alone";

    source->trackCellIndex(1);
    ASSERT_TRUE(until([&] { return source->get_history()->size() == 2 && source->getChildNodes().empty(); }));
    ASSERT_TRUE(settled());
    EXPECT_EQ(message(), "No files available");
    EXPECT_GT(coveredPixels(), 40) << "the hint's letters over the grid";

    source->historyBack();
    ASSERT_TRUE(settled());
    EXPECT_EQ(source->getChildNodes().size(), 2u);
    EXPECT_EQ(message(), "");
    EXPECT_EQ(coveredPixels(), 0) << "the hint goes with its folder";
}

}  // namespace
}  // namespace app::test
