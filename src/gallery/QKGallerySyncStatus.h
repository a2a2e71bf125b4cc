#pragma once

#include <cstdint>
#include <string>

namespace media {
class QKSyncEngine;
}

namespace gallery {

struct QKGalleryItem;

// What a cell of the gallery shows of its file's synchronisation: one badge beside the
// title and, while a transfer runs, a project's bar (a folder's strip is the grid's), and
// the throttling of the sync engine while the user works elsewhere.
class QKGallerySyncStatus {
public:
    enum class Badge { NONE, SYNCED, ERROR, PROGRESS, WAITING_FOR_WIFI };
    struct Layout {
        Badge badge = Badge::NONE;
        // The title moved right by the badge, so the short title shows.
        bool shortTitle = false;
    };

    // The preference (in "mainPrefs") holding the limit, in KB/s each way, that the engine
    // gets while throttled; 0 means no limit.
    static constexpr const char* THROTTLE_PREF = "syncThrottleLimit";
    static constexpr std::uint32_t DEFAULT_THROTTLE_LIMIT = 256;

    // Why the network rule keeps runs from starting while Wi-Fi only is on: the link is
    // known not to be Wi-Fi (mobile), or its kind cannot be told (no network-state source
    // answers: the rule wants Wi-Fi it can see). Offline is not a wait for Wi-Fi.
    enum class WifiWait { NONE, MOBILE_NETWORK, UNKNOWN_NETWORK };
    static WifiWait wifiWait(const std::string& networkState, bool wifiOnly);

    // The badge rules, by file status and activity: with the wrapper stopped no badge;
    // waiting for a transfer, a project shows the error badge when its last transfer
    // failed (`error` other than -1); else, the wrapper idle, the Wi-Fi badge while the
    // rule waits for Wi-Fi (nothing failed: nothing was tried) and the error badge
    // otherwise; else the queued one (folders none); a transfer running, the queued badge
    // (folders none); in conflict, the error badge; otherwise (activity "none") the synced
    // badge. Synced, error and Wi-Fi badges move the title.
    static Layout layoutFor(const std::string& status, const std::string& activity, bool isFolder, int error,
                            bool started, bool synchronizing, bool waitingForWifi);
    static Layout layoutFor(const QKGalleryItem& item, bool started, bool synchronizing, bool waitingForWifi = false);
    // The display state a badge is drawn as ("syncedClip", "errorClip", "progressClip",
    // "waitingClip"), empty for none.
    static const char* stateName(Badge badge);

    // A project's bar: (full − 2) × completed / total × zoom, 0 when total is not above 0;
    // `full` is the length of the default cell's progress artwork.
    static double progressBarWidth(double full, double completed, double total, double zoom);

    // The cloud button's state: signed out; sync off; the storage full (from a refusal
    // until the next run starts); offline; waiting for Wi-Fi (wifiWait: nothing moves); a
    // run going on; in step.
    enum class SyncButton { SIGNED_OUT, OFF, WARNING, OFFLINE, WAITING_FOR_WIFI, SYNCING, IDLE };
    static SyncButton syncButtonState(bool signedIn, bool started, bool outOfStorage, const std::string& networkState,
                                      bool wifiOnly, bool synchronizing);
    // The button's title for the state ("Sky Vault", with what is wrong or going on).
    static std::string syncButtonTitle(SyncButton state);

    // The sync panel's status line while the wrapper runs and no run goes on: why nothing
    // moves and what lets it, while the rule waits for Wi-Fi; else "Complete".
    static std::string syncPanelIdleText(const std::string& networkState, bool wifiOnly);

    // The status line of a failed run that is tried again by itself, in `secondsLeft` s (0:
    // now): another device holding the cloud's lock (the run waits its turn: no failure of
    // this device's), or the cloud out of reach; empty for a failure not tried again.
    struct RetryLine {
        std::string text;
        bool waitingTurn = false;
    };
    static RetryLine syncPanelRetryLine(int code, int secondsLeft);

    // The limit from the preference (DEFAULT_THROTTLE_LIMIT when it holds no number of 0 or more).
    static std::uint32_t throttleLimit();
    // Throttled: both limits to throttleLimit(), upload first; else both to 0. Nothing
    // before the wrapper is initialised.
    static void throttleSyncEngine(media::QKSyncEngine& wrapper, bool throttle);
};

}  // namespace gallery
