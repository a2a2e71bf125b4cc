/*
 * Turns sync state passed in by the caller into badges, button states and status lines, and sets
 * the engine's bandwidth limits. Nothing is kept between calls: a result follows from the
 * arguments and, for texts and the limit, from the locale and the preferences. wifiWait holds the
 * Wi-Fi rule once for both the cloud button and the panel's idle line, which keeps the two in
 * agreement, while the badge rules take the answer as a flag. In the badge and button functions
 * the order of the tests is the priority of the states.
 */
#include "gallery/QKGallerySyncStatus.h"

#include "gallery/QKSyncResourceHandler.h"
#include "media/sync/QKSyncEngine.h"
#include "media/sync/QKSyncEngineTrace.h"
#include "media/sync/QKSyncFile.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "sync/SyncEngineError.h"

namespace gallery {

using media::QKSyncFile;

// A state string that matches none of the three named states counts as UNKNOWN_NETWORK, so a new
// network kind is a wait until it is named here. With wifiOnly false the answer is NONE even on a
// mobile link.
QKGallerySyncStatus::WifiWait QKGallerySyncStatus::wifiWait(const std::string& networkState, bool wifiOnly) {
    if (!wifiOnly || networkState == media::QKSyncEngine::NETWORK_STATE_WIFI ||
        networkState == media::QKSyncEngine::NETWORK_STATE_OFFLINE)
        return WifiWait::NONE;
    return networkState == media::QKSyncEngine::NETWORK_STATE_MOBILE ? WifiWait::MOBILE_NETWORK
                                                                     : WifiWait::UNKNOWN_NETWORK;
}

QKGallerySyncStatus::Layout QKGallerySyncStatus::layoutFor(const std::string& status, const std::string& activity,
                                                           bool isFolder, int error, bool started, bool synchronizing,
                                                           bool waitingForWifi) {
    if (!started) return {};
    const bool moving = activity == QKSyncFile::ACTIVITY_DOWNLOADING || activity == QKSyncFile::ACTIVITY_UPLOADING;
    if (status == QKSyncFile::STATUS_UNSYNCHRONIZED_UPLOAD || status == QKSyncFile::STATUS_UNSYNCHRONIZED_DOWNLOAD) {
        if (isFolder) return {};
        // Tested before `synchronizing`, so a project whose last transfer failed keeps the error
        // badge even while a run goes on.
        if (error != QKSyncResourceHandler::ERROR_NO) return {Badge::ERROR, true};
        // For a project waiting to upload with ERROR_NO and no run, waitingForWifi true gives
        // WAITING_FOR_WIFI and false gives ERROR; both set shortTitle.
        if (!synchronizing) return {waitingForWifi ? Badge::WAITING_FOR_WIFI : Badge::ERROR, true};
        return {Badge::PROGRESS, false};
    }
    // This comes before the conflict test, so a project in conflict that is being transferred
    // shows progress, and the error badge once the transfer is over if the conflict remains.
    if (moving) return isFolder ? Layout{} : Layout{Badge::PROGRESS, false};
    // A file in conflict is not in step, whatever its activity says.
    if (status == QKSyncFile::STATUS_UNSYNCHRONIZED_CONFLICT) return {Badge::ERROR, true};
    if (activity == QKSyncFile::ACTIVITY_NONE) return {Badge::SYNCED, true};
    return {};
}

QKGallerySyncStatus::Layout QKGallerySyncStatus::layoutFor(const QKGalleryItem& item, bool started, bool synchronizing,
                                                           bool waitingForWifi) {
    // Without known sync data the status and activity say nothing about the file, so no badge is
    // shown rather than a wrong "synced".
    if (item.type != "file" || !item.syncKnown) return {};
    return layoutFor(item.syncStatus, item.syncActivity, item.isFolder(), item.error, started, synchronizing,
                     waitingForWifi);
}

const char* QKGallerySyncStatus::stateName(Badge badge) {
    switch (badge) {
        case Badge::SYNCED: return "syncedClip";
        case Badge::ERROR: return "errorClip";
        case Badge::PROGRESS: return "progressClip";
        case Badge::WAITING_FOR_WIFI: return "waitingClip";
        case Badge::NONE: break;
    }
    return "";
}

// With full 102, completed 25, total 100 and zoom 2 the width is 100 × 0.25 × 2 = 50. The fraction
// is not clamped, so completed must not exceed total if the bar is to stay within its artwork.
double QKGallerySyncStatus::progressBarWidth(double full, double completed, double total, double zoom) {
    const double fraction = total > 0 ? completed / total : 0;
    return (full - 2) * fraction * zoom;
}

QKGallerySyncStatus::SyncButton QKGallerySyncStatus::syncButtonState(bool signedIn, bool started, bool outOfStorage,
                                                                    const std::string& networkState, bool wifiOnly,
                                                                    bool synchronizing) {
    // The first match wins: a full storage hides an offline link, and both hide a wait for Wi-Fi.
    // SYNCING therefore shows only when nothing above stands in the way, even if `synchronizing`
    // is true.
    if (!signedIn) return SyncButton::SIGNED_OUT;
    if (!started) return SyncButton::OFF;
    if (outOfStorage) return SyncButton::WARNING;
    if (networkState == media::QKSyncEngine::NETWORK_STATE_OFFLINE) return SyncButton::OFFLINE;
    if (wifiWait(networkState, wifiOnly) != WifiWait::NONE) return SyncButton::WAITING_FOR_WIFI;
    return synchronizing ? SyncButton::SYNCING : SyncButton::IDLE;
}

// SIGNED_OUT, OFF and IDLE share the plain title, so the title alone does not tell them apart.
std::string QKGallerySyncStatus::syncButtonTitle(SyncButton state) {
    const char* key = "$$$/QKGallery/Sky Vault=Sky Vault";
    switch (state) {
        case SyncButton::WARNING: key = "$$$/QKGallery/Cloud/Button Full=Sky Vault: full"; break;
        case SyncButton::OFFLINE: key = "$$$/QKGallery/Cloud/Button Offline=Sky Vault: offline"; break;
        case SyncButton::WAITING_FOR_WIFI: key = "$$$/QKGallery/Cloud/Button WiFi=Sky Vault: Wi-Fi"; break;
        case SyncButton::SYNCING: key = "$$$/QKGallery/Cloud/Button Syncing=Sky Vault: syncing"; break;
        default: break;
    }
    return neb::NEBLocale::getStringForKey(key);
}

std::string QKGallerySyncStatus::syncPanelIdleText(const std::string& networkState, bool wifiOnly) {
    const char* key = "$$$/QKGallerySyncPanelModule/Complete=Complete";
    switch (wifiWait(networkState, wifiOnly)) {
        case WifiWait::MOBILE_NETWORK:
            key =
                "$$$/QKGallerySyncPanelModule/Waiting Mobile=Waiting for Wi-Fi: this device is on a mobile "
                "network. Turn off \"Sync over Wi-Fi only\" to sync over it.";
            break;
        case WifiWait::UNKNOWN_NETWORK:
            key =
                "$$$/QKGallerySyncPanelModule/Waiting Unknown=Waiting for Wi-Fi: this device cannot tell "
                "whether its network is Wi-Fi. Turn off \"Sync over Wi-Fi only\" to sync over it.";
            break;
        case WifiWait::NONE: break;
    }
    return neb::NEBLocale::getStringForKey(key);
}

QKGallerySyncStatus::RetryLine QKGallerySyncStatus::syncPanelRetryLine(int code, int secondsLeft) {
    namespace E = sv::sync::SyncEngineError;
    // Both codes are shown as another device's turn, and this flag also goes out as waitingTurn,
    // which lets the caller pick an icon other than the error one.
    const bool turn = code == E::SV_LOCKED_BY_ANOTHER_JOB || code == E::SV_ITEM_CACHE_EMPTIED;
    if (!turn && code != E::SV_CANNOT_CONNECT_TO_HOST) return {};
    std::string text = neb::NEBLocale::getStringForKey(
        turn ? (secondsLeft > 0 ? "$$$/QKGallerySyncPanelModule/Other Device In=Another device is syncing; trying "
                                  "again in %1 s."
                                : "$$$/QKGallerySyncPanelModule/Other Device Now=Another device is syncing; trying "
                                  "again now.")
             : (secondsLeft > 0 ? "$$$/QKGallerySyncPanelModule/Unreachable In=Sky Vault cannot be reached; trying "
                                  "again in %1 s."
                                : "$$$/QKGallerySyncPanelModule/Unreachable Now=Sky Vault cannot be reached; trying "
                                  "again now."));
    // The "now" texts carry no %1 and pass through unchanged; with 12 seconds left, "in %1 s"
    // becomes "in 12 s".
    if (const auto at = text.find("%1"); at != std::string::npos) text.replace(at, 2, std::to_string(secondsLeft));
    return {text, turn};
}

std::uint32_t QKGallerySyncStatus::throttleLimit() {
    const aeris::Value value = neb::NEBPrefs::prefs().get(THROTTLE_PREF);
    if (!value.isNumber()) return DEFAULT_THROTTLE_LIMIT;
    const double limit = value.asNumber();
    // The range is checked before the cast because converting a double outside the 32-bit range is
    // undefined. A NaN fails both comparisons and gives the default; 300.7 is cut to 300.
    return limit >= 0 && limit <= 4294967295.0 ? std::uint32_t(limit) : DEFAULT_THROTTLE_LIMIT;
}

void QKGallerySyncStatus::throttleSyncEngine(media::QKSyncEngine& wrapper, bool throttle) {
    // The preference is read at each throttling call, so a changed limit takes effect the next
    // time throttling is switched on, not at once.
    if (!wrapper.get_isInitialized()) return;
    const std::uint32_t limit = throttle ? throttleLimit() : 0;
    media::syncTrace(throttle ? "SyncEngine's bandwidth is being throttled"
                              : "SyncEngine is working with full bandwidth capabilities");
    wrapper.set_uploadBandwidthLimit(limit);
    wrapper.set_downloadBandwidthLimit(limit);
}

}  // namespace gallery
