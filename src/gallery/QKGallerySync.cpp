// The gallery's synchronisation on its cells: badges, bars and strips from the items'
// states, the sync wrapper's file events, and the engine slowed while the user works
// elsewhere (the editor, a rename, the media browser).
#include "gallery/QKGallery.h"
#include "gallery/QKGalleryGrid.h"
#include "gallery/QKGallerySyncEvents.h"
#include "gallery/QKSyncResourceHandler.h"
#include "media/QKMediaManager.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "media/sync/QKSyncEngine.h"
#include "gallery/QKGalleryTracking.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBText.h"
#include "ui/QKBaseContainerView.h"
#include "utils/QKRuntime.h"

namespace gallery {

namespace {

using media::QKSyncEngine;

// The wrapper's target for the screen: the wrapper keeps its targets, the screen is not
// kept alive by it.
class SyncTarget : public neb::NEBMessageHandler {
public:
    std::weak_ptr<QKGallery> gallery;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override {
        // A message that arrives after the screen has gone counts as not handled.
        auto screen = gallery.lock();
        return screen && screen->syncMessage(message);
    }
    std::string className() const override { return "QKGallerySyncTarget"; }
};

// Events about a whole run rather than one file. syncMessage() answers each of them by reading
// every item's state again.
constexpr const char* kRunSelectors[] = {QKSyncEngine::SELECTOR_ENGINE_STARTED, QKSyncEngine::SELECTOR_ENGINE_SYNC_STARTED,
                                         QKSyncEngine::SELECTOR_ENGINE_SYNC_COMPLETED, QKSyncEngine::SELECTOR_ENGINE_STOPPED};

// The length of a full bar, in interface units.
constexpr double kProgressFull = QKGalleryGrid::THUMB_SIDE;

}  // namespace

// Builds the event handler before the target joins the engine, so the first message delivered
// already finds iSyncEvents. The handler works on *iHandler, which must therefore exist by now.
// The host's callbacks all go through the weak pointer and do nothing, or answer false, once the
// gallery is gone.
void QKGallery::setupSync() {
    std::weak_ptr<QKGallery> self = sharedAs<QKGallery>();
    QKGallerySyncEvents::Host host;
    host.refresh = [self] {
        if (auto gallery = self.lock()) gallery->syncItemsChanged();
    };
    // The item given is ignored: the look of all cells on the level is worked out again.
    host.updateSyncStatus = [self](const std::shared_ptr<QKGalleryItem>&) {
        if (auto gallery = self.lock()) gallery->updateSyncStatusForCurrentFiles();
    };
    host.dropThumbnail = [self](const std::string& path) {
        auto gallery = self.lock();
        if (!gallery) return;
        // The thumbnail store and the grid are both addressed by the native path, not by the store
        // path the event carries.
        const std::string file = gallery->iHandler->store().nativePath(path);
        gallery->iHandler->thumbnails().remove(file);
        gallery->iGrid->thumbnailChanged(file);
    };
    host.verifyEmptyFolder = [self] {
        if (auto gallery = self.lock()) gallery->verifyEmptyFolder();
    };
    // True means the fade has taken over the item's removal. False, when the screen is gone or
    // inactive, tells QKGallerySyncEvents to take the item out at once.
    host.removeAnimated = [self](const std::shared_ptr<QKGalleryItem>& item) {
        auto gallery = self.lock();
        if (!gallery || !gallery->isActive()) return false;
        gallery->fadeOutItem(item);
        return true;
    };
    host.exists = [self](const std::string& path) {
        auto gallery = self.lock();
        return gallery && gallery->iHandler->store().exists(path);
    };
    iSyncEvents = std::make_unique<QKGallerySyncEvents>(*iHandler, std::move(host));
    auto target = neb::NEBObject::create<SyncTarget>();
    target->gallery = self;
    iSyncTarget = target;
    auto engine = QKSyncEngine::get_instance();
    engine->addTarget(target);
    iSyncEngine = engine;
    neb::NEBMessage::registerForBroadcast(media::QKMediaManager::SELECTOR_WILL_SHOW_UP, sharedAs<neb::NEBObject>());
    neb::NEBMessage::registerForBroadcast(media::QKMediaManager::SELECTOR_WILL_CLOSE, sharedAs<neb::NEBObject>());
}

void QKGallery::stopSync() {
    // Not get_instance(): a gallery that outlives the wrapper (both held until the process
    // ends) would reach it after its destructor ran.
    if (auto engine = iSyncEngine.lock(); engine && iSyncTarget) engine->removeTarget(iSyncTarget);
    // With both pointers cleared, a second call does nothing.
    iSyncTarget.reset();
    iSyncEngine.reset();
}

// File events go to iSyncEvents first; what it declines is matched against the run selectors, and
// anything else returns false as not handled.
bool QKGallery::syncMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    // A refusal (the storage full) shows on the button.
    if (selector == QKSyncEngine::SELECTOR_FILE_ERROR || selector == QKSyncEngine::SELECTOR_ERROR) updateSyncButton();
    if (iSyncEvents && iSyncEvents->handle(selector, message->get_data())) return true;
    if (std::find(std::begin(kRunSelectors), std::end(kRunSelectors), selector) == std::end(kRunSelectors)) return false;
    // The session lists are emptied before the states are read and the cells updated, so the new
    // run starts without the paths of the last one.
    if (iSyncEvents && selector == QKSyncEngine::SELECTOR_ENGINE_SYNC_STARTED) iSyncEvents->syncStarted();
    if (iSyncEvents && selector == QKSyncEngine::SELECTOR_ENGINE_SYNC_COMPLETED) iSyncEvents->syncCompleted();
    // A run event can concern any item on the level, so each state is read again before the cells
    // and the button are updated from it.
    for (const auto& item : iHandler->getFilesForNode()) iHandler->readSyncState(*item);
    updateSyncStatusForCurrentFiles();
    updateSyncButton();
    return true;
}

QKGallerySyncStatus::SyncButton QKGallery::syncButtonState() {
    auto wrapper = QKSyncEngine::get_instance();
    return QKGallerySyncStatus::syncButtonState(cloudClient()->isLoggedIn(), wrapper->get_isStarted(),
                                                wrapper->isOutOfCloudStorage(), wrapper->get_networkState(),
                                                wrapper->get_wifiOnly(), wrapper->get_isSynchronizing());
}

void QKGallery::updateSyncButton() {
    auto view = get_containerView();
    auto button = view ? std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID("galleryCloudButton")) : nullptr;
    if (!button) return;
    const std::string title = QKGallerySyncStatus::syncButtonTitle(syncButtonState());
    // An unchanged title ends here, so repeated errors and run events do not set the button again.
    if (barButtonTitle(button) == title) return;
    setBarButton(button, std::nullopt, title);
}

// Returns true for both media browser notices even when the gallery is inactive: the notice is
// consumed, but the engine's pace is left alone.
bool QKGallery::mediaManagerNotice(const std::string& selector) {
    const bool showing = selector == media::QKMediaManager::SELECTOR_WILL_SHOW_UP;
    if (!showing && selector != media::QKMediaManager::SELECTOR_WILL_CLOSE) return false;
    if (isActive()) throttleSyncEngine(showing);
    return true;
}

void QKGallery::syncItemsChanged() {
    // The cells follow the items as they are now: no listing (the store may be mid-run),
    // and items keep their dimming.
    iProjectNames.clear();
    // Rebuilds the list from files only, by the last part of the path: "/Work/Sketch" gives
    // "Sketch". Without a slash, npos + 1 wraps to 0 and the whole path is kept.
    for (const auto& item : iHandler->getFilesForNode())
        if (item->type == "file" && !item->file.isDirectory) iProjectNames.push_back(item->file.path.substr(item->file.path.rfind('/') + 1));
    layOutItems();
    verifyEmptyFolder();
}

// With the last two arguments fixed to true, an empty top level gives no hint and an empty
// sub-folder gives MESSAGE, so the new-project hint cannot come from here.
void QKGallery::verifyEmptyFolder() {
    // The top level's New is in the bar (there is no new-project panel to open).
    const auto hint = QKGallerySyncEvents::emptyFolderHint(iHandler->getFilesForNode().size(), iHandler->isHistoryRoot(),
                                                           true, true);
    auto view = get_containerView();
    auto message = view ? std::dynamic_pointer_cast<neb::NEBText>(view->findViewByID("galleryMessageText")) : nullptr;
    const bool show = hint == QKGallerySyncEvents::EmptyHint::MESSAGE;
    if (message) {
        message->set_text(show ? neb::NEBLocale::getStringForKey(QKGallerySyncEvents::EMPTY_FOLDER_TEXT) : "");
        message->set_visible(show);
        message->refreshGraphics();
    }
    // Does not depend on the text view: the hook is called each time a check finds an empty
    // sub-folder, even when no message view was found.
    if (show && QKGalleryTracking::coachMarkHook)
        QKGalleryTracking::coachMarkHook(QKGallerySyncEvents::EMPTY_FOLDER_COACH_MARK);
}

// Reads the engine's state once, before the cells are walked, so every cell of one pass is judged
// by the same values.
void QKGallery::updateSyncStatusForCurrentFiles() {
    auto wrapper = QKSyncEngine::get_instance();
    const bool started = wrapper->get_isStarted(), synchronizing = wrapper->get_isSynchronizing();
    const bool waitingForWifi = QKGallerySyncStatus::wifiWait(wrapper->get_networkState(), wrapper->get_wifiOnly()) !=
                                QKGallerySyncStatus::WifiWait::NONE;
    const double zoom = utils::QKRuntime::zoomFactor();
    // The conditional yields a temporary vector whose life the reference extends to the end of the
    // method, so it stays valid while the grid calls the lambda.
    const auto& stripes = iSyncEvents ? iSyncEvents->folderProgress() : std::vector<std::string>{};
    iGrid->updateSyncLook([&](QKGalleryCell& cell) {
        if (!cell.item) return;
        const QKGalleryItem& item = *cell.item;
        const auto layout = QKGallerySyncStatus::layoutFor(item, started, synchronizing, waitingForWifi);
        cell.badge = QKGallerySyncStatus::stateName(layout.badge);
        cell.shortTitle = layout.shortTitle;
        // A width of -1 means no bar. progressEnd() sets progressCompleted to -1, while 0 is a
        // transfer that has just begun and still gets a width. Folders never get a bar; they are
        // marked through folderProgress below.
        cell.progressWidth = !item.isFolder() && item.progressCompleted >= 0
                                 ? QKGallerySyncStatus::progressBarWidth(kProgressFull, item.progressCompleted,
                                                                         item.progressTotal, zoom)
                                 : -1;
        // The list holds paths without trailing slashes, so the folder's own path is brought to
        // the same form before the search.
        cell.folderProgress = item.isFolder() && std::find(stripes.begin(), stripes.end(),
                                                           QKGallerySyncEvents::plainPath(item.file.path)) != stripes.end();
    });
}

void QKGallery::throttleSyncEngine(bool throttle) {
    QKGallerySyncStatus::throttleSyncEngine(*QKSyncEngine::get_instance(), throttle);
}

// Valid only after setupSync() has created the object.
QKGallerySyncEvents& QKGallery::syncEvents() const { return *iSyncEvents; }

}  // namespace gallery
