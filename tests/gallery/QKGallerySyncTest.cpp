/*
 * Checks how sync state reaches the gallery screen. The first tests run tables of inputs through
 * pure rules that choose a badge, a bar length, a panel text, a button state or an empty-folder
 * hint. A second group checks the bandwidth limits set on a sync wrapper. The rest send engine
 * selectors, each with a QKSyncFile, through QKGallerySyncEvents::handle and read the outcome from
 * the items of a QKSyncResourceHandler over a temporary folder. There a file must be created
 * before list() to be in the first listing, and syncStarted and syncCompleted decide how long
 * moved, new and deleted paths are remembered.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gallery/QKGallerySyncEvents.h"
#include "gallery/QKGallerySyncStatus.h"
#include "gallery/QKProjectStore.h"
#include "gallery/QKSyncResourceHandler.h"
#include "media/sync/QKSyncEngine.h"
#include "media/sync/QKSyncFile.h"
#include "media/sync/SyncWrapperWorld.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "support/TempDir.h"

namespace gallery::test {
namespace {

using Badge = QKGallerySyncStatus::Badge;
using media::QKSyncEngine;
using media::QKSyncFile;

// The table pins which input wins when several apply. Stopped comes before everything, a running
// upload or download comes before the file's status, and a recorded error turns a waiting upload
// from PROGRESS or WAITING_FOR_WIFI into ERROR.
TEST(GallerySyncBadges, RulesByStatusActivityKindAndEngine) {
    const std::string up = QKSyncFile::STATUS_UNSYNCHRONIZED_UPLOAD, down = QKSyncFile::STATUS_UNSYNCHRONIZED_DOWNLOAD,
                      synced = QKSyncFile::STATUS_SYNCHRONIZED, conflict = QKSyncFile::STATUS_UNSYNCHRONIZED_CONFLICT;
    struct Case {
        std::string status, activity;
        bool folder;
        // -1 stands for no error; a code such as 5 marks a failed transfer.
        int error;
        bool started, synchronizing, waitingForWifi;
        Badge badge;
        // In this table the short title goes with SYNCED, ERROR and WAITING_FOR_WIFI; rows with
        // NONE or PROGRESS keep the long one. A new row should follow that pairing unless the rule
        // itself changes.
        bool shortTitle;
    };
    // Folders follow narrower rules than files: a synced folder shows SYNCED, but one waiting for
    // upload or downloading shows NONE where a file would show PROGRESS. An activity other than
    // uploading or downloading, such as "copying", gives NONE even on a synced file.
    const Case cases[] = {
        // A stopped wrapper shows nothing, whatever the file says.
        {synced, "none", false, -1, false, false, false, Badge::NONE, false},
        {up, "none", false, 5, false, true, false, Badge::NONE, false},
        {up, "none", false, -1, false, false, true, Badge::NONE, false},
        {synced, "none", false, -1, true, false, false, Badge::SYNCED, true},
        {synced, "none", true, -1, true, true, false, Badge::SYNCED, true},
        // Waiting for upload: queued while a run goes on, not in step after an error or while idle.
        {up, "none", false, -1, true, true, false, Badge::PROGRESS, false},
        {up, "none", false, 5, true, true, false, Badge::ERROR, true},
        {up, "none", false, -1, true, false, false, Badge::ERROR, true},
        {down, "none", false, -1, true, true, false, Badge::PROGRESS, false},
        {up, "none", true, -1, true, true, false, Badge::NONE, false},
        // Idle because Wi-Fi only holds runs back: waiting, not failed; a failure stays one.
        {up, "none", false, -1, true, false, true, Badge::WAITING_FOR_WIFI, true},
        {down, "none", false, -1, true, false, true, Badge::WAITING_FOR_WIFI, true},
        {up, "none", false, 5, true, false, true, Badge::ERROR, true},
        {up, "none", true, -1, true, false, true, Badge::NONE, false},
        {synced, "none", false, -1, true, false, true, Badge::SYNCED, true},
        {conflict, "none", false, -1, true, false, true, Badge::ERROR, true},
        {synced, "uploading", false, -1, true, true, false, Badge::PROGRESS, false},
        {synced, "downloading", true, -1, true, true, false, Badge::NONE, false},
        // A conflict is never shown as synced.
        {conflict, "none", false, -1, true, true, false, Badge::ERROR, true},
        {conflict, "uploading", false, -1, true, true, false, Badge::PROGRESS, false},
        {synced, "copying", false, -1, true, true, false, Badge::NONE, false},
    };
    for (const auto& c : cases) {
        const auto layout = QKGallerySyncStatus::layoutFor(c.status, c.activity, c.folder, c.error, c.started,
                                                           c.synchronizing, c.waitingForWifi);
        // The inputs are printed because all rows fail on this same line; EXPECT rather than
        // ASSERT lets the remaining rows run after a failure.
        EXPECT_EQ(layout.badge, c.badge) << c.status << " " << c.activity << " folder " << c.folder << " error "
                                         << c.error << " started " << c.started << " syncing " << c.synchronizing
                                         << " waiting for Wi-Fi " << c.waitingForWifi;
        EXPECT_EQ(layout.shortTitle, c.shortTitle) << c.status << " " << c.activity;
    }
    // Handler entries and files the store says nothing of get no badge.
    QKGalleryItem handlerEntry;
    handlerEntry.type = "resourceHandler";
    // Sync state is marked as known, so the entry cannot be refused a badge merely for lacking it.
    handlerEntry.syncKnown = true;
    EXPECT_EQ(QKGallerySyncStatus::layoutFor(handlerEntry, true, true).badge, Badge::NONE);
    // Here the type is an ordinary file and syncKnown keeps its default, the opposite mix to the
    // handler entry above.
    QKGalleryItem unknown;
    unknown.type = "file";
    EXPECT_EQ(QKGallerySyncStatus::layoutFor(unknown, true, true).badge, Badge::NONE);
    EXPECT_STREQ(QKGallerySyncStatus::stateName(Badge::ERROR), "errorClip");
    EXPECT_STREQ(QKGallerySyncStatus::stateName(Badge::WAITING_FOR_WIFI), "waitingClip");
}

TEST(GallerySyncBadges, ProgressBarLength) {
    // The expected values fit (width - 2) * completed / total * last argument: 101 * 50 / 200 * 2
    // = 50.5 here, and 101 * 200 / 200 * 1 = 101 in the last check.
    EXPECT_DOUBLE_EQ(QKGallerySyncStatus::progressBarWidth(103, 50, 200, 2), 50.5);
    // A total of zero must give a length of 0. A plain 0 / 0 in floating point would give NaN,
    // which equals nothing and would fail this check.
    EXPECT_DOUBLE_EQ(QKGallerySyncStatus::progressBarWidth(103, 0, 0, 2), 0);
    EXPECT_DOUBLE_EQ(QKGallerySyncStatus::progressBarWidth(103, 200, 200, 1), 101);
}

// Offline counts as no wait even with the Wi-Fi rule on, because the wait text tells the user to
// turn that rule off, and doing so would not bring a network back.
TEST(GallerySyncBadges, WhenWiFiOnlyHoldsRunsBack) {
    using W = QKGallerySyncStatus::WifiWait;
    const auto locale = neb::NEBObject::create<neb::NEBLocale>();  // the texts' defaults
    const std::string wifi = QKSyncEngine::NETWORK_STATE_WIFI, mobile = QKSyncEngine::NETWORK_STATE_MOBILE,
                      offline = QKSyncEngine::NETWORK_STATE_OFFLINE, unknown = QKSyncEngine::NETWORK_STATE_UNKNOWN;
    struct Case {
        std::string network;
        bool wifiOnly;
        W wait;
        // Only a fragment of the text is searched for, so wording around it can change without
        // touching the table.
        const char* panel;
    } cases[] = {
        {wifi, true, W::NONE, "Complete"},
        {mobile, true, W::MOBILE_NETWORK, "is on a mobile network"},
        // No network-state source: the rule cannot see Wi-Fi and holds every run back.
        {unknown, true, W::UNKNOWN_NETWORK, "cannot tell whether its network is Wi-Fi"},
        {offline, true, W::NONE, "Complete"},
        {unknown, false, W::NONE, "Complete"},
        {mobile, false, W::NONE, "Complete"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QKGallerySyncStatus::wifiWait(c.network, c.wifiOnly), c.wait) << c.network << " " << c.wifiOnly;
        // The same network and switch go to both functions, so the text and the wait value cannot
        // drift apart: the hint about the switch must appear when there is a wait and must be
        // absent when there is none.
        const std::string text = QKGallerySyncStatus::syncPanelIdleText(c.network, c.wifiOnly);
        EXPECT_NE(text.find(c.panel), std::string::npos) << c.network << " " << c.wifiOnly << ": " << text;
        // A wait names the switch that ends it.
        EXPECT_EQ(text.find("Turn off \"Sync over Wi-Fi only\"") != std::string::npos, c.wait != W::NONE) << text;
    }
}

// Rows with several conditions set fix their order. Signed out wins over a full store and a
// running sync, a stopped engine wins over full, and full wins over both offline and
// synchronizing.
TEST(GallerySyncBadges, SyncButtonStates) {
    using B = QKGallerySyncStatus::SyncButton;
    const std::string wifi = QKSyncEngine::NETWORK_STATE_WIFI, mobile = QKSyncEngine::NETWORK_STATE_MOBILE,
                      offline = QKSyncEngine::NETWORK_STATE_OFFLINE, unknown = QKSyncEngine::NETWORK_STATE_UNKNOWN;
    struct Case {
        bool signedIn, started, full;
        std::string network;
        // With an unknown network this flag alone decides between WAITING_FOR_WIFI and IDLE, as
        // two neighbouring rows show.
        bool wifiOnly, synchronizing;
        B state;
    } cases[] = {
        {false, true, true, wifi, false, true, B::SIGNED_OUT},
        {true, false, true, wifi, false, false, B::OFF},
        {true, true, true, offline, false, true, B::WARNING},
        {true, true, false, offline, false, false, B::OFFLINE},
        {true, true, false, mobile, true, false, B::WAITING_FOR_WIFI},
        {true, true, false, unknown, true, false, B::WAITING_FOR_WIFI},
        {true, true, false, unknown, false, false, B::IDLE},
        {true, true, false, mobile, false, true, B::SYNCING},
        {true, true, false, wifi, true, false, B::IDLE},
    };
    // The flags print as 0 or 1 with no spaces: a failing mobile row with wifiOnly set reads 110,
    // then the network name, then 10.
    for (const auto& c : cases)
        EXPECT_EQ(QKGallerySyncStatus::syncButtonState(c.signedIn, c.started, c.full, c.network, c.wifiOnly, c.synchronizing),
                  c.state)
            << c.signedIn << c.started << c.full << c.network << c.wifiOnly << c.synchronizing;
}

// An empty folder below the root gets the plain message even when listed is false. At the root, an
// empty level gets the new-project panel only once it has been listed and while that panel is not
// already open, so nothing pops up before the listing is in.
TEST(GallerySyncBadges, EmptyFolderHints) {
    using H = QKGallerySyncEvents::EmptyHint;
    struct Case {
        std::size_t items;
        bool root, listed, panelOpen;
        H hint;
    } cases[] = {
        {2, false, true, false, H::NONE},        {0, false, false, false, H::MESSAGE},
        {0, true, true, true, H::NONE},          {0, true, true, false, H::NEW_PROJECT_PANEL},
        {0, true, false, false, H::NONE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QKGallerySyncEvents::emptyFolderHint(c.items, c.root, c.listed, c.panelOpen), c.hint)
            << c.items << c.root << c.listed << c.panelOpen;
}

class GallerySyncThrottle : public media::test::SyncWrapperWorld {
protected:
    // The throttle test writes to the shared preferences root, so it is reset here; otherwise the
    // last stored limit would leak into later tests in the same process. This is done before the
    // base class takes its own world down.
    void TearDown() override {
        neb::NEBPrefs::resetForTesting();
        SyncWrapperWorld::TearDown();
    }
};

TEST_F(GallerySyncThrottle, LimitsComeFromTheSettingAndFullSpeedRestoresThem) {
    auto w = wrapper();
    // Before the client is initialised nothing is set (and nothing throws).
    QKGallerySyncStatus::throttleSyncEngine(*w, true);
    w->initialize();
    ASSERT_TRUE(w->get_isInitialized());
    QKGallerySyncStatus::throttleSyncEngine(*w, true);
    // No preference is stored yet, so the default applies. Comparing one direction with the
    // constant and the other with 256 also pins the constant's value, as both directions get the
    // same limit.
    EXPECT_EQ(w->get_uploadBandwidthLimit(), QKGallerySyncStatus::DEFAULT_THROTTLE_LIMIT);
    EXPECT_EQ(w->get_downloadBandwidthLimit(), 256u);
    EXPECT_NE(std::find(traces.begin(), traces.end(), "SyncEngine's bandwidth is being throttled"), traces.end());
    // Turning throttling off writes 0 to both limits, which stands for full speed.
    QKGallerySyncStatus::throttleSyncEngine(*w, false);
    EXPECT_EQ(w->get_uploadBandwidthLimit(), 0u);
    EXPECT_EQ(w->get_downloadBandwidthLimit(), 0u);
    // A stored number from zero up is used as it is, so 64 gives 64 and 0 leaves the speed
    // unlimited even while throttled. A negative number or a text falls back to 256; without that,
    // -3 turned into an unsigned limit would become a huge one.
    for (const auto& [stored, expected] : std::vector<std::pair<aeris::Value, std::uint32_t>>{
             {aeris::Value(64), 64}, {aeris::Value(0), 0}, {aeris::Value(-3), 256}, {aeris::Value("fast"), 256}}) {
        // The wrapper stays the same through the loop, so each expected value also shows that the
        // preference is read again at every throttle call.
        neb::NEBPrefs::prefsRoot().set("mainPrefs", aeris::Value::map({{QKGallerySyncStatus::THROTTLE_PREF, stored}}));
        QKGallerySyncStatus::throttleSyncEngine(*w, true);
        EXPECT_EQ(w->get_uploadBandwidthLimit(), expected) << stored.asString();
        EXPECT_EQ(w->get_downloadBandwidthLimit(), expected) << stored.asString();
    }
}

// The level on show over a store folder, the events' host recording what the screen is told.
class GallerySyncEvents : public ::testing::Test {
protected:
    // Member order matters. The store's path is built from tmp, and the handler from the store, so
    // they must be declared in this order; events comes last and is therefore destroyed before the
    // handler it was built on.
    lumora::test::TempDir tmp;
    std::shared_ptr<QKLocalProjectStore> store = std::make_shared<QKLocalProjectStore>((tmp / "files").string());
    std::shared_ptr<QKSyncResourceHandler> handler = std::make_shared<QKSyncResourceHandler>(store, nullptr);
    std::set<std::string> present;  // what the store "holds" for exists
    std::vector<std::string> dropped;
    int refreshes = 0, updates = 0, emptyChecks = 0;
    std::unique_ptr<QKGallerySyncEvents> events;

    // GoogleTest builds a new fixture for each test, so counters, dropped paths and session lists
    // start empty. The callbacks capture this, which stays valid because events is a member of the
    // same object.
    void SetUp() override {
        std::filesystem::create_directories(tmp / "files");
        QKGallerySyncEvents::Host host;
        host.refresh = [this] { ++refreshes; };
        host.updateSyncStatus = [this](const std::shared_ptr<QKGalleryItem>&) { ++updates; };
        host.dropThumbnail = [this](const std::string& path) { dropped.push_back(path); };
        // The answer comes from the set and not from the disk, so a test can make a file vanish
        // for the events by erasing its path while the real file stays.
        host.exists = [this](const std::string& path) { return present.count(path) > 0; };
        host.verifyEmptyFolder = [this] { ++emptyChecks; };
        events = std::make_unique<QKGallerySyncEvents>(*handler, std::move(host));
    }
    // Takes a path without a leading slash: "Trips/B.kldx" creates the folder Trips and the file
    // on disk, and enters "/Trips/B.kldx" in present, the form that events and items use.
    void project(const std::string& rel) {
        std::filesystem::create_directories((tmp / "files" / rel).parent_path());
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before anything lists the folder.
        std::ofstream(tmp / "files" / rel) << "x";
        present.insert("/" + rel);
    }
    // Reads the store afresh, then steps into the folder if it is not the root. The folder needs
    // an item in the level on show, since enterFolder is handed what getItemForPath finds.
    void list(const std::string& folder = "/") {
        handler->loadHistory();
        if (folder != "/") handler->enterFolder(events->getItemForPath(folder));
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_EQ(handler->getCurrentFolder(), folder);
    }
    static std::shared_ptr<QKSyncFile> file(const std::string& path, const std::string& status = "",
                                            const std::string& activity = "none") {
        auto f = std::make_shared<QKSyncFile>(path);
        f->status = status;
        f->activity = activity;
        return f;
    }
    // A true result means that the selector was recognised, not that it changed anything: events
    // that are deliberately ignored also pass this check.
    void send(const std::string& selector, const std::shared_ptr<QKSyncFile>& f, aeris::Value extra = aeris::Value::map()) {
        extra.set("syncFile", aeris::Value(f));
        EXPECT_TRUE(events->handle(selector, extra)) << selector;
    }
    // Reports a download in every case, which matters because an unlisted file is added for a
    // download but not for an upload. Tests of upload progress call send directly.
    void progress(const std::string& path, double done, double total) {
        send(QKSyncEngine::SELECTOR_FILE_PROGRESS, file(path, QKSyncFile::STATUS_UNSYNCHRONIZED_DOWNLOAD, "downloading"),
             aeris::Value::map({{"bytesCompleted", done}, {"bytesTotal", total}}));
    }
    // Returns the paths in the order the handler lists them, so callers can check sorting and
    // duplicates as well as presence.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& item : handler->getFilesForNode()) out.push_back(item->file.path);
        return out;
    }
};

TEST_F(GallerySyncEvents, ADownloadComesInDimmedWithItsBarAndIsEnabledWhenComplete) {
    list();
    // The engine already calls the file synchronized, yet the new item has to be disabled and
    // marked as waiting for download while present does not hold it.
    send(QKSyncEngine::SELECTOR_FILE_STARTED, file("/Trip.kldx", "synchronized"));
    auto item = events->getItemForPath("/Trip.kldx");
    ASSERT_TRUE(item);
    EXPECT_FALSE(item->enabled);
    EXPECT_EQ(item->syncStatus, QKSyncFile::STATUS_UNSYNCHRONIZED_DOWNLOAD);
    EXPECT_EQ(QKGallerySyncStatus::layoutFor(*item, true, true).badge, Badge::PROGRESS);
    progress("/Trip.kldx", 0, 0);
    EXPECT_EQ(item->progressCompleted, 0);  // the size not known yet: an empty bar
    progress("/Trip.kldx", 50, 200);
    EXPECT_EQ(item->progressCompleted, 50);
    EXPECT_EQ(item->progressTotal, 200);
    // The file counts as existing before the completion is sent, as it would once a download has
    // been written.
    present.insert("/Trip.kldx");
    send(QKSyncEngine::SELECTOR_FILE_COMPLETED, file("/Trip.kldx", "synchronized"));
    EXPECT_TRUE(item->enabled);
    // A negative value means no bar at all, unlike the 0 above, which is a bar with no length.
    EXPECT_LT(item->progressCompleted, 0);
    EXPECT_EQ(QKGallerySyncStatus::layoutFor(*item, true, true).badge, Badge::SYNCED);
    EXPECT_EQ(names(), std::vector<std::string>{"/Trip.kldx"});
    // The last transfer's bytes end the bar too.
    progress("/Trip.kldx", 200, 200);
    // Progress of 200 out of 200 ends the bar instead of drawing a full one that no later event
    // might remove.
    EXPECT_LT(item->progressCompleted, 0);
}

TEST_F(GallerySyncEvents, ProgressAddsUnlistedFilesButNeverMovedAwayOrDeletedOnes) {
    project("Old.kldx");
    list();
    // No start event was sent for this path; progress alone is enough to list an unknown download.
    progress("/New.kldx", 10, 100);
    ASSERT_TRUE(events->getItemForPath("/New.kldx"));
    // Nothing of it here yet: dimmed, as a download's cell is at its start.
    EXPECT_FALSE(events->getItemForPath("/New.kldx")->enabled);
    EXPECT_GT(emptyChecks, 0);
    // Moved away from /Old.kldx to /Renamed.kldx; deleted /Gone.kldx.
    send(QKSyncEngine::SELECTOR_FILE_MOVE_STARTED, file("/Old.kldx"));
    // The old item leaves the level when the move starts, not when it completes.
    EXPECT_FALSE(events->getItemForPath("/Old.kldx"));
    // syncFile carries the path before the move and movedFile the one after it.
    send(QKSyncEngine::SELECTOR_FILE_MOVE_COMPLETED, file("/Old.kldx"),
         aeris::Value::map({{"movedFile", aeris::Value(file("/Renamed.kldx", "synchronized"))}}));
    send(QKSyncEngine::SELECTOR_FILE_DELETED, file("/Gone.kldx"));
    // Late events for paths that are gone must not bring their cells back; neither progress nor,
    // below, a start event may do so.
    progress("/Old.kldx", 1, 2);
    progress("/Gone.kldx", 1, 2);
    send(QKSyncEngine::SELECTOR_FILE_STARTED, file("/Gone.kldx"));
    EXPECT_FALSE(events->getItemForPath("/Old.kldx"));
    EXPECT_FALSE(events->getItemForPath("/Gone.kldx"));
    EXPECT_TRUE(events->getItemForPath("/Renamed.kldx"));
    // A local project removed before its upload does not come back either.
    progress("/Local.kldx", 0, 0);
    EXPECT_TRUE(events->getItemForPath("/Local.kldx"));
    // The same kind of progress event as for /Local.kldx, but for an upload: the source file is
    // neither listed nor in present, so no item is made.
    send(QKSyncEngine::SELECTOR_FILE_PROGRESS, file("/Unsent.kldx", QKSyncFile::STATUS_UNSYNCHRONIZED_UPLOAD),
         aeris::Value::map({{"bytesCompleted", 1}, {"bytesTotal", 2}}));
    EXPECT_FALSE(events->getItemForPath("/Unsent.kldx"));
    // The run's end forgets them all.
    events->syncCompleted();
    EXPECT_TRUE(events->renameSessionStack().empty());
    EXPECT_TRUE(events->newFileSessionStack().empty());
    EXPECT_TRUE(events->deletedSessionStack().empty());
    // This very call was refused before syncCompleted; with the deleted list empty, the path
    // counts as a new download again.
    progress("/Gone.kldx", 1, 2);
    EXPECT_TRUE(events->getItemForPath("/Gone.kldx"));
}

TEST_F(GallerySyncEvents, AMovedFileIgnoresEverythingButItsCompletionUntilTheNextRun) {
    project("Trips/Inside.kldx");
    list();
    // The file comes from a folder that is not on show, so the move has to create an item here
    // rather than rename one.
    send(QKSyncEngine::SELECTOR_FILE_MOVE_COMPLETED, file("/Trips/Inside.kldx"),
         aeris::Value::map({{"movedFile", aeris::Value(file("/Inside.kldx", "synchronized"))}}));
    auto item = events->getItemForPath("/Inside.kldx");
    ASSERT_TRUE(item);
    EXPECT_EQ(events->renameSessionStack(), std::vector<std::string>{"/Inside.kldx"});
    // The new-file list holds the path the file left, while the rename list holds the path it
    // arrived at.
    EXPECT_EQ(events->newFileSessionStack(), std::vector<std::string>{"/Trips/Inside.kldx"});
    // Each of these would otherwise leave a trace: the error would set code 5, and the deletion
    // would remove the item.
    for (const char* ignored : {QKSyncEngine::SELECTOR_FILE_STARTED, QKSyncEngine::SELECTOR_FILE_UPDATED,
                                QKSyncEngine::SELECTOR_FILE_ERROR, QKSyncEngine::SELECTOR_FILE_DELETED})
        send(ignored, file("/Inside.kldx", QKSyncFile::STATUS_UNSYNCHRONIZED_UPLOAD),
             aeris::Value::map({{"error", "late"}, {"code", 5}}));
    EXPECT_EQ(item->error, -1);
    EXPECT_TRUE(item->enabled);
    EXPECT_TRUE(events->getItemForPath("/Inside.kldx"));
    // Disabled by hand so that the completion has something visible to undo; the item was already
    // enabled, and the check would pass without it.
    item->enabled = false;
    send(QKSyncEngine::SELECTOR_FILE_COMPLETED, file("/Inside.kldx", "synchronized"));
    EXPECT_TRUE(item->enabled);
    // A run's start empties the rename and new-file lists; the deleted one waits for its end.
    send(QKSyncEngine::SELECTOR_FILE_DELETED, file("/Other.kldx"));
    events->syncStarted();
    EXPECT_TRUE(events->renameSessionStack().empty());
    EXPECT_TRUE(events->newFileSessionStack().empty());
    EXPECT_EQ(events->deletedSessionStack(), std::vector<std::string>{"/Other.kldx"});
    // The same error that was ignored above now counts, because the run's start emptied the rename
    // list.
    send(QKSyncEngine::SELECTOR_FILE_ERROR, file("/Inside.kldx", QKSyncFile::STATUS_UNSYNCHRONIZED_UPLOAD),
         aeris::Value::map({{"error", "quota"}, {"code", 5}}));
    EXPECT_EQ(item->error, 5);
}

TEST_F(GallerySyncEvents, ErrorsKeepOrRemoveTheItemByWhetherTheFileStillExists) {
    project("A.kldx");
    project("B.kldx");
    list();
    // Only the set loses the path. Both items are listed and both get the same error, so existence
    // is the one difference that decides which stays.
    present.erase("/B.kldx");
    for (const char* path : {"/A.kldx", "/B.kldx"})
        send(QKSyncEngine::SELECTOR_FILE_ERROR, file(path, QKSyncFile::STATUS_UNSYNCHRONIZED_UPLOAD),
             aeris::Value::map({{"error", "refused"}, {"code", 5}}));
    auto a = events->getItemForPath("/A.kldx");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->error, 5);
    EXPECT_EQ(QKGallerySyncStatus::layoutFor(*a, true, true).badge, Badge::ERROR);
    EXPECT_FALSE(events->getItemForPath("/B.kldx"));
    // A new transfer clears the error.
    send(QKSyncEngine::SELECTOR_FILE_STARTED, file("/A.kldx", QKSyncFile::STATUS_UNSYNCHRONIZED_UPLOAD, "uploading"));
    // The pointer taken before the start event still sees the change, so the listed item is
    // updated in place and not replaced.
    EXPECT_EQ(a->error, -1);
    // Errors and completions of files without an item change nothing.
    const auto before = names();
    send(QKSyncEngine::SELECTOR_FILE_ERROR, file("/None.kldx"), aeris::Value::map({{"error", "x"}, {"code", 1}}));
    send(QKSyncEngine::SELECTOR_FILE_COMPLETED, file("/None.kldx"));
    EXPECT_EQ(names(), before);
}

TEST_F(GallerySyncEvents, AConflictKeepsBothAtTheirSortedPlaces) {
    project("Trip.kldx");
    project("Zoo.kldx");
    list();
    // The item is taken off the level until the conflict is settled; the completion below puts
    // back the original path and adds the renamed copy.
    send(QKSyncEngine::SELECTOR_FILE_CONFLICT_STARTED, file("/Trip.kldx"));
    EXPECT_FALSE(events->getItemForPath("/Trip.kldx"));
    const std::string copy = "/Trip (Conflicted copy from Maker Model on 2026-12-19).kldx";
    // substr(1) removes the leading slash, as project() adds its own.
    project(copy.substr(1));
    auto renamed = file(copy, "unsynchronized_upload");
    // The engine's copy is the newest project: it leads the level.
    renamed->creationDate = std::make_shared<double>(4.0e12);
    send(QKSyncEngine::SELECTOR_FILE_CONFLICT_COMPLETED, file("/Trip.kldx"),
         aeris::Value::map({{"renamedFile", aeris::Value(renamed)}}));
    const auto listed = names();
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], copy);
    // Compared as a set because the order of these two is not fixed here: neither is given a
    // creation date by the test.
    EXPECT_EQ(std::set<std::string>(listed.begin() + 1, listed.end()), (std::set<std::string>{"/Trip.kldx", "/Zoo.kldx"}));
    // A conflict of a file not listed drops its cached picture.
    send(QKSyncEngine::SELECTOR_FILE_CONFLICT_STARTED, file("/Elsewhere.kldx"));
    EXPECT_EQ(dropped, std::vector<std::string>{"/Elsewhere.kldx"});
}

TEST_F(GallerySyncEvents, UpdatesDeletionsAndCreationsOfTheLevel) {
    project("A.kldx");
    project("Trips/B.kldx");
    list();
    send(QKSyncEngine::SELECTOR_FILE_UPDATED, file("/A.kldx", "synchronized"));
    EXPECT_EQ(dropped, std::vector<std::string>{"/A.kldx"});
    send(QKSyncEngine::SELECTOR_FILE_DELETED, file("/A.kldx"));
    EXPECT_FALSE(events->getItemForPath("/A.kldx"));
    // Created: in step at once, enabled, added once.
    send(QKSyncEngine::SELECTOR_FILE_CREATED, file("/C.kldx", ""));
    // The repeat is deliberate, since the engine's second report of a path must find the existing
    // item and not add another.
    send(QKSyncEngine::SELECTOR_FILE_CREATED, file("/C.kldx", ""));
    auto c = events->getItemForPath("/C.kldx");
    ASSERT_TRUE(c);
    // The event came with an empty status, so the value is set by the handling of the creation
    // itself.
    EXPECT_EQ(c->syncStatus, QKSyncFile::STATUS_SYNCHRONIZED);
    const auto listed = names();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "/C.kldx"), 1);
    // Files of other levels do not appear here.
    send(QKSyncEngine::SELECTOR_FILE_CREATED, file("/Trips/D.kldx", ""));
    send(QKSyncEngine::SELECTOR_FILE_STARTED, file("/Trips/E.kldx", ""));
    // The folder entry stems from the file created before list(). The events for D and E, one
    // level down, add neither themselves nor a second /Trips.
    EXPECT_EQ(names(), (std::vector<std::string>{"/C.kldx", "/Trips"}));
    EXPECT_FALSE(events->handle("QKSyncEngineSomethingElse", aeris::Value::map()));
}

TEST_F(GallerySyncEvents, TransfersBelowShowOnTheFolderHoldingThemUntilAnyEnd) {
    project("Trips/Summer/Beach.kldx");
    project("Trips/Old.kldx");
    project("Top.kldx");
    list();
    auto trips = events->getItemForPath("/Trips");
    ASSERT_TRUE(trips && trips->isFolder());
    progress("/Trips/Summer/Beach.kldx", 10, 100);
    progress("/Trips/Old.kldx", 10, 100);
    // One entry is kept for each transfer, not for each folder, so two transfers below /Trips list
    // it twice, even though one lies a level deeper.
    EXPECT_EQ(events->folderProgress(), (std::vector<std::string>{"/Trips", "/Trips"}));
    EXPECT_LT(trips->progressCompleted, 0);  // a folder gets no bar
    // One end of any project stops both stripes.
    events->progressEnd(events->getItemForPath("/Top.kldx"));
    EXPECT_TRUE(events->folderProgress().empty());
    // Inside the folder, the sub-folder holds the stripe.
    list("/Trips");
    progress("/Trips/Summer/Beach.kldx", 10, 100);
    // The stripe goes to the direct child of the level on show: /Trips/Summer/Beach.kldx maps to
    // /Trips when seen from the root and to /Trips/Summer when seen from /Trips.
    EXPECT_EQ(events->folderProgress(), std::vector<std::string>{"/Trips/Summer"});
}

}  // namespace
}  // namespace gallery::test
