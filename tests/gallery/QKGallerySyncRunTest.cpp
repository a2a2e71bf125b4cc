// The level on show over real runs of the engine against the loopback cloud stand-in: a
// saved project goes queued, then synced, and reaches the stand-in as it was written;
// another client's project comes in dimmed with its download badge and is enabled once
// down; another client's deletion takes the cell away; a project changed on both sides is
// kept twice; the gallery's own copies, renames and new folders wait for upload and reach
// the stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "aeris/net/NetworkSettings.h"
#include "engine/api/ApiTestUtil.h"
#include "engine/fs/OrvaneServer.h"
#include "engine/synclib/SyncTestUtil.h"
#include "gallery/QKGallerySyncEvents.h"
#include "gallery/QKGallerySyncStatus.h"
#include "gallery/QKGalleryTracking.h"
#include "gallery/QKSyncProjectStore.h"
#include "gallery/QKSyncResourceHandler.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "media/sync/QKSyncFile.h"
#include "media/sync/StandInCloud.h"
#include "media/sync/SyncWrapperWorld.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBControlMessage.h"
#include "support/ScopedEnv.h"
#include "sync/SyncBridge.h"
#include "sync/SyncEngine.h"

namespace gallery::test {
namespace {

namespace fs = std::filesystem;
using Badge = QKGallerySyncStatus::Badge;
using media::QKSyncEngine;

ts::test::OrvaneServer& standin() {
    static ts::test::OrvaneServer s;
    return s;
}

// The wrapper's target: the file events go to the level, the run's start and end empty
// the path lists; every message leaves a note of the watched project's look.
class Screen : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        const std::string& selector = message->get_selector();
        if (selector == QKSyncEngine::SELECTOR_ENGINE_SYNC_STARTED) events->syncStarted();
        if (selector == QKSyncEngine::SELECTOR_FILE_CONFLICT_COMPLETED) ++conflicts;
        if (selector == QKSyncEngine::SELECTOR_ENGINE_SYNC_COMPLETED) {
            events->syncCompleted();
            ++completed;
        }
        events->handle(selector, message->get_data());
        if (auto item = events->getItemForPath(watched); item && item->progressCompleted > 0 &&
                                                        item->progressCompleted < item->progressTotal)
            midTransfer.push_back(item->progressCompleted / item->progressTotal);
        note();
        return true;
    }
    void note() {
        auto item = events->getItemForPath(watched);
        if (!item) return;
        auto w = QKSyncEngine::get_instance();
        const bool wifiWait = QKGallerySyncStatus::wifiWait(w->get_networkState(), w->get_wifiOnly()) !=
                              QKGallerySyncStatus::WifiWait::NONE;
        const auto badge =
            QKGallerySyncStatus::layoutFor(*item, w->get_isStarted(), w->get_isSynchronizing(), wifiWait).badge;
        if (badges.empty() || badges.back() != badge) badges.push_back(badge);
        if (!item->enabled) sawDimmed = true;
    }
    QKGallerySyncEvents* events = nullptr;
    std::string watched;
    std::vector<Badge> badges;
    bool sawDimmed = false;
    int completed = 0;
    int conflicts = 0;
    std::vector<double> midTransfer;  // the watched project's part done while it moves
};

class GallerySyncRuns : public media::test::SyncWrapperWorld {
protected:
    ts::test::NotSystemGroupScope group;
    lumora::test::ScopedEnv extraCa{"LUMORA_SYNC_EXTRA_CA", ts::test::Pki().caPem.string()};
    std::shared_ptr<media::QKSkyvaultFilesystem> client;
    std::shared_ptr<QKSyncProjectStore> store;
    std::shared_ptr<QKSyncResourceHandler> handler;
    std::unique_ptr<QKGallerySyncEvents> events;
    std::shared_ptr<Screen> screen = neb::NEBObject::create<Screen>();

    static void SetUpTestSuite() { ASSERT_TRUE(ts::test::InitDriversOnce()); }
    void SetUp() override {
        SyncWrapperWorld::SetUp();
        ASSERT_TRUE(standin().ok);
        media::test::useStandInAsCloud(standin());
        client = neb::NEBObject::create<media::QKSkyvaultFilesystem>();
        store = std::make_shared<QKSyncProjectStore>([this] { return files().string(); });
        handler = std::make_shared<QKSyncResourceHandler>(store, nullptr);
        QKGallerySyncEvents::Host host_;
        host_.exists = [this](const std::string& path) { return store->exists(path); };
        events = std::make_unique<QKGallerySyncEvents>(*handler, std::move(host_));
        screen->events = events.get();
    }
    void TearDown() override {
        if (auto w = QKSyncEngine::get_instance(); w->get_isStarted()) w->stop();
        sv::sync::bridge::waitForIdleForTesting();
        sv::sync::bridge::setLogSinkForTesting(nullptr);
        aeris::NetworkSettings::setCertificateAuthorityFile("");
        media::QKServiceClientManager::removeAll();
        ts::test::ForgetCache();
        SyncWrapperWorld::TearDown();
    }
    bool until(const std::function<bool()>& done) {
        for (int turn = 0; turn < 3000 && !done(); ++turn) {
            lumora::test::pumpUntil(*loop.loop(), done, 20);
            loop->advance(10);
        }
        return done();
    }
    // A minute of the clock and about two seconds of the loop: time for a run that is not
    // to come.
    void settle() {
        for (int turn = 0; turn < 100; ++turn) {
            lumora::test::pumpUntil(*loop.loop(), [] { return false; }, 20);
            loop->advance(600);
        }
    }
    void save(const std::string& path, const std::string& content) {
        auto write = store->newWrite();
        ASSERT_TRUE(write->open(store->nativePath(path)));
        ASSERT_TRUE(write->append({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}));
        ASSERT_TRUE(write->commit()) << write->error();
        handler->loadHistory();
    }
    std::shared_ptr<QKSyncEngine> signedInAndSynced() {
        client->loginWithCredentials(ts::test::kUser, ts::test::kPassword, answers->ask("signIn"));
        EXPECT_TRUE(until([&] { return client->isLoggedIn(); }));
        auto w = wrapper();
        sv::sync::SyncEngine::instance()->setNetworkStateSource([] { return &sv::sync::NetworkState::WIFI; });
        w->addTarget(screen);
        w->start();
        EXPECT_TRUE(until([&] { return screen->completed == 1; }));
        handler->loadHistory();
        return w;
    }
};

TEST_F(GallerySyncRuns, SavesGoUpAndAnotherClientsProjectsComeAndGo) {
    auto w = signedInAndSynced();
    ASSERT_FALSE(HasFailure());

    // A save: queued while the run takes it up, synced once it is up, the same bytes there.
    const std::string content(200000, 's');
    screen->watched = "/Trip.kldx";
    save("/Trip.kldx", content);
    screen->note();
    ASSERT_TRUE(until([&] { return screen->completed >= 2 && fs::exists(standin().tree() / "Trip.kldx"); }));
    handler->loadHistory();
    screen->note();
    EXPECT_EQ(slurp(standin().tree() / "Trip.kldx"), content);
    ASSERT_FALSE(screen->badges.empty());
    EXPECT_NE(std::find(screen->badges.begin(), screen->badges.end(), Badge::PROGRESS), screen->badges.end())
        << testing::PrintToString(screen->badges);
    EXPECT_EQ(screen->badges.back(), Badge::SYNCED) << testing::PrintToString(screen->badges);

    // Another client's project: in the level dimmed with the download badge, then enabled
    // (its download slowed, or a loaded machine saw it only once whole).
    screen->watched = "/Remote.kldx";
    screen->badges.clear();
    const int runs = screen->completed;
    standin().Control(
        R"({"other": [["new", "/Remote.kldx", "from elsewhere"]], "hold": 0, "slow_download_of": "Remote.kldx"})");
    loop->advance(600 * 1000.0);
    ASSERT_TRUE(until([&] { return fs::exists(files() / "Remote.kldx") && screen->completed > runs; }));
    auto remote = events->getItemForPath("/Remote.kldx");
    ASSERT_TRUE(remote);
    EXPECT_TRUE(screen->sawDimmed);
    EXPECT_TRUE(remote->enabled);
    EXPECT_NE(std::find(screen->badges.begin(), screen->badges.end(), Badge::PROGRESS), screen->badges.end())
        << testing::PrintToString(screen->badges);

    // Its deletion over there takes it away here.
    const int before = screen->completed;
    standin().Control(R"({"other": [["delete", "/Remote.kldx"]], "hold": 0})");
    loop->advance(600 * 1000.0);
    ASSERT_TRUE(until([&] { return !fs::exists(files() / "Remote.kldx") && screen->completed > before; }));
    EXPECT_FALSE(events->getItemForPath("/Remote.kldx"));
    EXPECT_TRUE(events->getItemForPath("/Trip.kldx"));

    // The storage full: the upload refused, the button's warning and the project's error
    // badge; the next run's start clears the warning.
    const auto button = [&] {
        return QKGallerySyncStatus::syncButtonState(true, w->get_isStarted(), w->isOutOfCloudStorage(),
                                                    w->get_networkState(), w->get_wifiOnly(), false);
    };
    standin().Control(R"({"quota_full": 20})");
    screen->watched = "/Full.kldx";
    save("/Full.kldx", "full");
    ASSERT_TRUE(until([&] { return w->isOutOfCloudStorage(); }));
    EXPECT_EQ(button(), QKGallerySyncStatus::SyncButton::WARNING);
    auto refused = events->getItemForPath("/Full.kldx");
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->error, QKSyncResourceHandler::ERROR_NO);
    EXPECT_EQ(QKGallerySyncStatus::layoutFor(*refused, true, true).badge, Badge::ERROR);
    standin().Control("{}");
    const int runsBefore = screen->completed;
    ASSERT_TRUE(until([&] { return !w->get_isSynchronizing(); }));
    w->saveSyncFile(std::make_shared<media::QKSyncFile>("/Next.kldx"), {reinterpret_cast<const std::uint8_t*>("n"), 1},
                    answers->ask("saveFile"));
    ASSERT_TRUE(until([&] { return screen->completed > runsBefore && fs::exists(standin().tree() / "Next.kldx"); }));
    EXPECT_FALSE(w->isOutOfCloudStorage());
    EXPECT_NE(button(), QKGallerySyncStatus::SyncButton::WARNING);
}

// Both sides changed one project between runs: both are kept, each with its own bytes, here
// and over there; another client's rename and move into a folder follow in the level.
TEST_F(GallerySyncRuns, BothSidesChangedKeepBothAndRenamesAndMovesFollow) {
    auto w = signedInAndSynced();
    ASSERT_FALSE(HasFailure());
    save("/Both.kldx", "first");
    ASSERT_TRUE(until([&] { return fs::exists(standin().tree() / "Both.kldx") && !w->get_isSynchronizing(); }));

    w->stop();
    ASSERT_TRUE(until([&] { return !w->get_isStarted(); }));
    save("/Both.kldx", "mine");
    standin().Control(R"({"other": [["write", "/Both.kldx", "theirs"]], "hold": 0})");
    const int runs = screen->completed;
    w->start();
    const auto copies = [&](const fs::path& root) {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(root))
            if (e.path().filename().string().rfind("Both", 0) == 0) found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    ASSERT_TRUE(until([&] {
        return screen->completed > runs && !w->get_isSynchronizing() && copies(files()).size() == 2 &&
               copies(standin().tree()).size() == 2;
    })) << testing::PrintToString(copies(files())) << testing::PrintToString(copies(standin().tree()));
    EXPECT_EQ(screen->conflicts, 1) << "the level heard of the conflict";
    const auto here = copies(files());
    EXPECT_EQ(here, copies(standin().tree()));
    std::set<std::string> contents;
    for (const auto& name : here) {
        EXPECT_EQ(slurp(files() / name), slurp(standin().tree() / name)) << name;
        contents.insert(slurp(files() / name));
    }
    EXPECT_EQ(contents, (std::set<std::string>{"mine", "theirs"})) << "each copy keeps its own side's bytes";
    handler->loadHistory();
    for (const auto& name : here) EXPECT_TRUE(events->getItemForPath("/" + name)) << name;
    QKGalleryItemList sorted = handler->getFilesForNode();
    QKSyncResourceHandler::ensureSortPolicyForItemList(sorted);
    EXPECT_EQ(sorted, handler->getFilesForNode()) << "the copy stands at its sorted place";

    // Another client renames it, then moves it into a new folder.
    int before = screen->completed;
    standin().Control(R"({"other": [["rename", "/Both.kldx", "Renamed.kldx"]], "hold": 0})");
    loop->advance(600 * 1000.0);
    ASSERT_TRUE(until([&] { return fs::exists(files() / "Renamed.kldx") && screen->completed > before; }));
    EXPECT_FALSE(fs::exists(files() / "Both.kldx"));
    // The move's own events name the new path: the level follows before any listing.
    EXPECT_TRUE(events->getItemForPath("/Renamed.kldx")) << "the move's events";
    EXPECT_FALSE(events->getItemForPath("/Both.kldx")) << "the move's events";
    handler->loadHistory();
    EXPECT_TRUE(events->getItemForPath("/Renamed.kldx"));
    EXPECT_FALSE(events->getItemForPath("/Both.kldx"));
    before = screen->completed;
    standin().Control(R"({"other": [["mkdir", "/Trips"], ["move", "/Renamed.kldx", "/Trips"]], "hold": 0})");
    loop->advance(600 * 1000.0);
    ASSERT_TRUE(until([&] { return fs::exists(files() / "Trips" / "Renamed.kldx") && screen->completed > before; }));
    EXPECT_FALSE(fs::exists(files() / "Renamed.kldx"));
    handler->loadHistory();
    EXPECT_FALSE(events->getItemForPath("/Renamed.kldx"));
    EXPECT_TRUE(events->getItemForPath("/Trips"));
}

// A slowed server: the project coming down shows its part done mid-transfer. Wi-Fi only on
// a mobile link, and offline: a save waits on the device until the network allows it.
TEST_F(GallerySyncRuns, ASlowTransferShowsItsProgressAndTheNetworkRulesHoldSavesBack) {
    const sv::sync::NetworkState* network = &sv::sync::NetworkState::WIFI;
    auto w = signedInAndSynced();
    ASSERT_FALSE(HasFailure());
    auto engine = sv::sync::SyncEngine::instance();
    engine->setNetworkStateSource([&network] { return network; });
    // The engine outlives this case.
    const std::shared_ptr<void> back(nullptr, [engine](void*) {
        engine->setNetworkStateSource([] { return &sv::sync::NetworkState::WIFI; });
    });

    screen->watched = "/Slow.kldx";
    const std::string big(400000, 'b');
    standin().Control(R"({"slow_download": 1, "hold": 0, "other": [["new", "/Slow.kldx", ")" + big + R"("]]})");
    loop->advance(600 * 1000.0);
    ASSERT_TRUE(until([&] { return fs::exists(files() / "Slow.kldx") && !w->get_isSynchronizing(); }));
    EXPECT_EQ(slurp(files() / "Slow.kldx"), big);
    ASSERT_FALSE(screen->midTransfer.empty()) << "no progress seen while the project came down";
    EXPECT_GT(screen->midTransfer.front(), 0.0);
    EXPECT_LT(screen->midTransfer.front(), 1.0);
    auto slow = events->getItemForPath("/Slow.kldx");
    ASSERT_TRUE(slow);
    EXPECT_LT(slow->progressCompleted, 0) << "the bar goes once the transfer ends";

    // Wi-Fi only on a mobile link: the save stays here, marked for upload, until Wi-Fi.
    w->set_wifiOnly(true);
    network = &sv::sync::NetworkState::MOBILE;
    engine->onNetworkChange();
    save("/Held.kldx", "held");
    const int runs = screen->completed;
    settle();
    EXPECT_FALSE(fs::exists(standin().tree() / "Held.kldx"));
    EXPECT_EQ(screen->completed, runs) << "no run on a mobile link";
    EXPECT_EQ(QKGallerySyncStatus::syncButtonState(true, w->get_isStarted(), w->isOutOfCloudStorage(),
                                                   w->get_networkState(), w->get_wifiOnly(), false),
              QKGallerySyncStatus::SyncButton::WAITING_FOR_WIFI);
    // Offline, then Wi-Fi only off: still nothing moves.
    network = &sv::sync::NetworkState::OFFLINE;
    engine->onNetworkChange();
    w->set_wifiOnly(false);
    settle();
    EXPECT_FALSE(fs::exists(standin().tree() / "Held.kldx"));
    EXPECT_EQ(QKGallerySyncStatus::syncButtonState(true, w->get_isStarted(), w->isOutOfCloudStorage(),
                                                   w->get_networkState(), w->get_wifiOnly(), false),
              QKGallerySyncStatus::SyncButton::OFFLINE);
    // Wi-Fi again: it goes up.
    network = &sv::sync::NetworkState::WIFI;
    engine->onNetworkChange();
    ASSERT_TRUE(until([&] { return fs::exists(standin().tree() / "Held.kldx") && !w->get_isSynchronizing(); }));
    EXPECT_EQ(slurp(standin().tree() / "Held.kldx"), "held");
}

// The stand-in's tree as files.
std::set<std::string> cloudFiles() {
    std::set<std::string> out;
    std::error_code error;
    for (fs::recursive_directory_iterator it(standin().tree(), error), end; !error && it != end; it.increment(error))
        out.insert(it->path().lexically_relative(standin().tree()).generic_string());
    return out;
}

// What the gallery changes in the store with sync on waits for upload, and the next run
// takes it to the cloud: a copy ("Sunset" beside "Sunset1" gives "Sunset2"), a rename, a
// new folder. The folder question of a delete comes with sync off and on.
TEST_F(GallerySyncRuns, TheGallerysChangesWaitForUploadAndReachTheCloud) {
    put("Sunset.kldx", "sunset");
    put("Sunset1.kldx", "sunset one");
    put("Trips/Trip.kldx", "trip");
    QKGalleryTracking tracking{*handler};
    const auto item = [&](const std::string& name) {
        for (const auto& entry : handler->getFilesForNode())
            if (entry->name == name) return entry;
        return std::shared_ptr<QKGalleryItem>();
    };
    const auto askDelete = [&](const char* project) {
        tracking.setupTrackMode(QKGalleryTracking::TRACK_DELETE);
        for (const char* name : {project, "Trips"}) {
            auto& level = handler->getFilesForNode();
            const auto at = std::find(level.begin(), level.end(), item(name));
            EXPECT_NE(at, level.end()) << name;
            EXPECT_EQ(tracking.trackItem(static_cast<std::size_t>(at - level.begin()), std::pair{75.0, 50.0}, 150, 110),
                      QKGalleryTracking::Tap::TOGGLED);
        }
        return tracking.deleteRequest();
    };
    // A folder in the selection asks first, sync off (here) or on (below).
    handler->loadHistory();
    auto request = askDelete("Sunset");
    EXPECT_TRUE(request.askFirst) << "sync off";
    EXPECT_EQ(request.projectsInFolders, 1);
    tracking.cancelTrackMode();

    client->loginWithCredentials(ts::test::kUser, ts::test::kPassword, answers->ask("signIn"));
    ASSERT_TRUE(until([&] { return client->isLoggedIn(); }));
    auto w = wrapper();
    sv::sync::SyncEngine::instance()->setNetworkStateSource([] { return &sv::sync::NetworkState::WIFI; });
    w->addTarget(screen);
    w->start();
    const auto inCloud = [](const char* path) { return cloudFiles().count(path) == 1; };
    ASSERT_TRUE(until([&] { return screen->completed >= 1 && inCloud("Trips/Trip.kldx"); }));
    handler->loadHistory();
    const auto status = [&](const std::string& name) {
        auto found = item(name);
        return found ? found->syncStatus : "<not listed>";
    };
    ASSERT_EQ(status("Sunset"), media::QKSyncFile::STATUS_SYNCHRONIZED);

    const int runs = screen->completed;
    EXPECT_EQ(tracking.duplicateItem(*item("Sunset")), "/Sunset2.kldx");
    EXPECT_EQ(tracking.renameItem(*item("Sunset1"), "Dawn"), "");
    EXPECT_EQ(tracking.createFolder("Album"), "");
    handler->loadHistory();
    for (const char* name : {"Sunset2", "Dawn", "Album"})
        EXPECT_EQ(status(name), media::QKSyncFile::STATUS_UNSYNCHRONIZED_UPLOAD) << name;
    EXPECT_EQ(status("Sunset"), media::QKSyncFile::STATUS_SYNCHRONIZED) << "the copy's source is unchanged";
    ASSERT_TRUE(until([&] {
        return screen->completed > runs && inCloud("Sunset2.kldx") && inCloud("Dawn.kldx") && inCloud("Album") &&
               !inCloud("Sunset1.kldx");
    })) << screen->completed << " runs, from " << runs << "; cloud " << testing::PrintToString(cloudFiles());
    EXPECT_TRUE(until([&] { return slurp(standin().tree() / "Sunset2.kldx") == "sunset"; }));
    EXPECT_TRUE(until([&] { return slurp(standin().tree() / "Dawn.kldx") == "sunset one"; }));
    ASSERT_TRUE(until([&] { return !w->get_isSynchronizing(); }));
    handler->loadHistory();
    EXPECT_EQ(status("Sunset2"), media::QKSyncFile::STATUS_SYNCHRONIZED);

    // Sync on: the question again; "deleteFolderCancel" deletes only the projects.
    request = askDelete("Sunset2");
    EXPECT_TRUE(request.askFirst) << "sync on";
    EXPECT_EQ(request.projectsInFolders, 1);
    EXPECT_TRUE(tracking.deleteItems(QKGalleryTracking::withoutFolders(request.files)).empty());
    tracking.cancelTrackMode();
    EXPECT_FALSE(fs::exists(files() / "Sunset2.kldx"));
    EXPECT_TRUE(fs::exists(files() / "Trips" / "Trip.kldx"));
    // The next run takes the deletion to the cloud, and ends.
    const int before = screen->completed;
    ASSERT_TRUE(until([&] { return screen->completed > before && !inCloud("Sunset2.kldx"); }));
    ASSERT_TRUE(until([&] { return !w->get_isSynchronizing(); }));
    const int settled = screen->completed;
    settle();
    EXPECT_EQ(screen->completed, settled) << "no run after run for a deletion";
    EXPECT_TRUE(inCloud("Trips/Trip.kldx"));
}

}  // namespace
}  // namespace gallery::test
