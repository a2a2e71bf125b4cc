#pragma once

#include <cstdint>
#include <string>

namespace media {
class QKSyncEngine;
}

namespace app {

struct QKGalleryItem;

// What a cell of the gallery shows of its file's synchronisation: one badge beside the
// title and, while a transfer runs, a project's bar (a folder's strip is the grid's), and
// the throttling of the sync engine while the user works elsewhere.
class QKGallerySyncStatus {
public:
    enum class Badge { NONE, SYNCED, ERROR, PROGRESS };
    struct Layout {
        Badge badge = Badge::NONE;
        // The title moved right by the badge, so the short title shows.
        bool shortTitle = false;
    };

    // The preference (in "mainPrefs") holding the limit, in KB/s each way, that the engine
    // gets while throttled; 0 means no limit.
    static constexpr const char* THROTTLE_PREF = "syncThrottleLimit";
    static constexpr std::uint32_t DEFAULT_THROTTLE_LIMIT = 256;

    // The badge rules, by file status and activity: with the wrapper stopped no badge;
    // waiting for a transfer, a project shows the error badge when its last transfer
    // failed (`error` other than -1) or the wrapper is idle, else the queued one (folders
    // none); a transfer running, the queued badge (folders none); in conflict, the error
    // badge; otherwise (activity "none") the synced badge. Synced and error badges move
    // the title.
    static Layout layoutFor(const std::string& status, const std::string& activity, bool isFolder, int error,
                            bool started, bool synchronizing);
    static Layout layoutFor(const QKGalleryItem& item, bool started, bool synchronizing);
    // The display state a badge is drawn as ("syncedClip", "errorClip", "progressClip"),
    // empty for none.
    static const char* stateName(Badge badge);

    // A project's bar: (full − 2) × completed / total × zoom, 0 when total is not above 0;
    // `full` is the length of the default cell's progress artwork.
    static double progressBarWidth(double full, double completed, double total, double zoom);

    // The cloud button's state: signed out; sync off; the storage full (from a refusal
    // until the next run starts); offline; waiting for Wi-Fi (Wi-Fi only on a mobile
    // network: nothing moves); a run going on; in step.
    enum class SyncButton { SIGNED_OUT, OFF, WARNING, OFFLINE, WAITING_FOR_WIFI, SYNCING, IDLE };
    static SyncButton syncButtonState(bool signedIn, bool started, bool outOfStorage, const std::string& networkState,
                                      bool wifiOnly, bool synchronizing);
    // The button's title for the state ("Sky Vault", with what is wrong or going on).
    static std::string syncButtonTitle(SyncButton state);

    // The limit from the preference (DEFAULT_THROTTLE_LIMIT when it holds no number of 0 or more).
    static std::uint32_t throttleLimit();
    // Throttled: both limits to throttleLimit(), upload first; else both to 0. Nothing
    // before the wrapper is initialised.
    static void throttleSyncEngine(media::QKSyncEngine& wrapper, bool throttle);
};

}  // namespace app
