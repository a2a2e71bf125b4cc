/*
 * Applies the sync engine's file events to the items of the folder on show and asks the host to
 * redraw. handle() sorts a message into progress or file event; both find the item by its plain
 * path, copy the file's state into it and call the host's functions. Lists of moved, vacated and
 * deleted paths last between events and stop late messages from bringing cells back or overwriting
 * them. syncStarted() and syncCompleted() empty these lists, so they must be called at the run's
 * ends. A further list names the folders that have a transfer going on below them.
 */
#include "gallery/QKGallerySyncEvents.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "gallery/QKSyncResourceHandler.h"
#include "media/sync/QKSyncEngine.h"
#include "media/sync/QKSyncEngineTrace.h"
#include "media/sync/QKSyncFile.h"

namespace gallery {

using media::QKSyncEngine;
using media::QKSyncFile;

namespace {

std::shared_ptr<QKSyncFile> fileIn(const aeris::Value& data, const char* key) {
    return data.isMap() ? data.get(key).asObject<QKSyncFile>() : nullptr;
}

bool contains(const std::vector<std::string>& list, const std::string& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
}

void traceFile(const std::string& prefix, const QKSyncFile* file) {
    if (!file) {
        media::syncTrace(prefix + " sync file is null");
        return;
    }
    media::syncTrace(prefix + " " + file->path + " activity " + file->activity + " status " + file->status);
}

// A missing date becomes NaN, which cannot be mistaken for a real time such as 0.
double dateOf(const QKSyncFile::Date& date) { return date ? *date : std::numeric_limits<double>::quiet_NaN(); }

}  // namespace

QKGallerySyncEvents::QKGallerySyncEvents(QKSyncResourceHandler& handler, Host host)
    : iHandler(handler), iHost(std::move(host)) {}

QKGallerySyncEvents::EmptyHint QKGallerySyncEvents::emptyFolderHint(std::size_t items, bool atRoot, bool rootListed,
                                                                    bool newProjectPanelOpen) {
    if (items > 0) return EmptyHint::NONE;
    if (!atRoot) return EmptyHint::MESSAGE;
    // An empty top level gives a hint only once it has been listed and while no new-project panel
    // is open.
    return rootListed && !newProjectPanelOpen ? EmptyHint::NEW_PROJECT_PANEL : EmptyHint::NONE;
}

// Gives paths one form for comparing: "/Work/" becomes "/Work", "/" stays as it is and an empty
// path becomes "/".
std::string QKGallerySyncEvents::plainPath(const std::string& path) {
    std::string plain = path;
    while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
    return plain.empty() ? "/" : plain;
}

std::string QKGallerySyncEvents::parentFolder(const std::string& path) {
    const std::string plain = plainPath(path);
    const auto slash = plain.rfind('/');
    // "/Work/a.png" gives "/Work"; "/a.png", and a name without a slash, give "/".
    return slash == std::string::npos || slash == 0 ? "/" : plain.substr(0, slash);
}

// Searches only the level on show, so null also means that the file lies in another folder.
std::shared_ptr<QKGalleryItem> QKGallerySyncEvents::getItemForPath(const std::string& path) const {
    const std::string plain = plainPath(path);
    for (const auto& item : iHandler.getFilesForNode())
        if (item->type == "file" && plainPath(item->file.path) == plain) return item;
    return nullptr;
}

bool QKGallerySyncEvents::inCurrentFolder(const QKSyncFile& file) const {
    return parentFolder(file.path) == plainPath(iHandler.getCurrentFolder());
}

// An upload whose local file no longer exists. Without an exists hook nothing counts as deleted.
bool QKGallerySyncEvents::wasDeleted(const QKSyncFile& file) const {
    return file.status == QKSyncFile::STATUS_UNSYNCHRONIZED_UPLOAD && iHost.exists && !iHost.exists(file.path);
}

void QKGallerySyncEvents::takeState(QKGalleryItem& item, const QKSyncFile& file) const {
    item.syncKnown = true;
    item.syncStatus = file.status;
    item.syncActivity = file.activity;
}

// Adds the item and its state but does not redraw; the caller has to call the host's refresh.
std::shared_ptr<QKGalleryItem> QKGallerySyncEvents::addFile(const QKSyncFile& file) {
    QKStoreEntry entry;
    entry.path = plainPath(file.path);
    // A trailing slash marks a folder even when the flag is not set. It has to be read from
    // file.path, because entry.path has already lost it.
    entry.isDirectory = file.isDirectory || (file.path.size() > 1 && file.path.back() == '/');
    entry.basename = entry.isDirectory || file.basename.empty() ? file.name : file.basename;
    // Last resort when the file carries no name: the final part of the path.
    if (entry.basename.empty()) entry.basename = entry.path.substr(entry.path.rfind('/') + 1);
    entry.creationTime = dateOf(file.creationDate);
    entry.modificationTime = dateOf(file.modificationDate);
    auto item = iHandler.addItemForSyncFile(entry, true);
    takeState(*item, file);
    return item;
}

void QKGallerySyncEvents::removeItem(const std::shared_ptr<QKGalleryItem>& item) {
    auto& files = iHandler.getFilesForNode();
    files.erase(std::remove(files.begin(), files.end(), item), files.end());
    if (iHost.refresh) iHost.refresh();
}

void QKGallerySyncEvents::update(const std::shared_ptr<QKGalleryItem>& item) {
    if (item && iHost.updateSyncStatus) iHost.updateSyncStatus(item);
}

bool QKGallerySyncEvents::handle(const std::string& selector, const aeris::Value& data) {
    if (selector == QKSyncEngine::SELECTOR_FILE_PROGRESS) {
        handleSyncFileProgress(data);
        return true;
    }
    static const char* const kEvents[] = {
        QKSyncEngine::SELECTOR_FILE_STARTED,          QKSyncEngine::SELECTOR_FILE_COMPLETED,
        QKSyncEngine::SELECTOR_FILE_CREATED,          QKSyncEngine::SELECTOR_FILE_UPDATED,
        QKSyncEngine::SELECTOR_FILE_DELETED,          QKSyncEngine::SELECTOR_FILE_ERROR,
        QKSyncEngine::SELECTOR_FILE_MOVE_STARTED,     QKSyncEngine::SELECTOR_FILE_MOVE_COMPLETED,
        QKSyncEngine::SELECTOR_FILE_CONFLICT_STARTED, QKSyncEngine::SELECTOR_FILE_CONFLICT_COMPLETED};
    // Returning false for an unknown selector lets QKGallery::syncMessage() go on to test the run
    // selectors.
    if (std::none_of(std::begin(kEvents), std::end(kEvents), [&](const char* s) { return selector == s; }))
        return false;
    handleSyncFileEvent(selector, data);
    return true;
}

void QKGallerySyncEvents::handleSyncFileEvent(const std::string& selector, const aeris::Value& data) {
    auto file = fileIn(data, "syncFile");
    traceFile(selector, file.get());
    if (!file) return;
    const std::string path = plainPath(file->path);
    auto item = getItemForPath(path);
    // Once a move has completed, its new path ignores every event but FILE_COMPLETED until the
    // lists are emptied. Completion must pass, since it enables the item and ends its progress.
    if (contains(iRenameSessionStack, path) && selector != QKSyncEngine::SELECTOR_FILE_COMPLETED) {
        media::syncTrace("is in rename session");
        return;
    }
    if (selector == QKSyncEngine::SELECTOR_FILE_MOVE_STARTED) {
        // The move's progress still names the old path: it must not bring that cell back.
        iNewFileSessionStack.push_back(path);
        if (inCurrentFolder(*file) && item) removeItem(item);
    } else if (selector == QKSyncEngine::SELECTOR_FILE_MOVE_COMPLETED) {
        auto moved = fileIn(data, "movedFile");
        if (!moved) return;
        traceFile("Moved File ", moved.get());
        const std::string movedPath = plainPath(moved->path);
        media::syncTrace("add to session: " + movedPath);
        iRenameSessionStack.push_back(movedPath);
        media::syncTrace("add to new: " + path);
        // The path may already be here from the move's start. Duplicates do no harm, as the list
        // is only searched and emptied.
        iNewFileSessionStack.push_back(path);
        if (!inCurrentFolder(*moved)) return;
        // The item may already stand at the new path; then only its state changes and no second
        // cell is added.
        if (auto movedItem = getItemForPath(movedPath)) {
            takeState(*movedItem, *moved);
            update(movedItem);
        } else {
            movedItem = addFile(*moved);
            if (iHost.refresh) iHost.refresh();
            update(movedItem);
        }
    } else if (selector == QKSyncEngine::SELECTOR_FILE_CONFLICT_STARTED) {
        if (item) removeItem(item);
        else if (iHost.dropThumbnail) iHost.dropThumbnail(path);
    } else if (selector == QKSyncEngine::SELECTOR_FILE_CONFLICT_COMPLETED) {
        auto copy = fileIn(data, "renamedFile");
        traceFile("Renamed File ", copy.get());
        // The file left the level when its conflict started; its copy comes in beside it.
        if (copy && inCurrentFolder(*copy) && !getItemForPath(copy->path)) addFile(*copy);
        // The original comes back only if it is in this folder, has no item yet and exists in the
        // store.
        if (inCurrentFolder(*file) && !getItemForPath(path) && iHost.exists && iHost.exists(path)) addFile(*file);
        if (iHost.refresh) iHost.refresh();
    } else if (selector == QKSyncEngine::SELECTOR_FILE_ERROR) {
        if (!item) return;
        media::syncTrace(data.get("error").asString() + " code " + data.get("code").asString());
        // Kept on the item until a FILE_STARTED event sets it back to ERROR_NO.
        item->error = int(data.get("code").asNumber());
        takeState(*item, *file);
        progressEnd(item);
        update(item);
        // The failed item stays visible with its error unless its local file is missing; then
        // there is nothing left to show.
        if (iHost.exists && !iHost.exists(path)) removeItem(item);
    } else if (selector == QKSyncEngine::SELECTOR_FILE_COMPLETED) {
        if (!item) return;
        takeState(*item, *file);
        item->enabled = true;
        // Dropped before the refresh, so the cells are not laid out with the picture from before
        // the transfer.
        if (iHost.dropThumbnail) iHost.dropThumbnail(path);
        progressEnd(item);
        if (iHost.refresh) iHost.refresh();
        update(item);
    } else if (selector == QKSyncEngine::SELECTOR_FILE_CREATED) {
        if (!inCurrentFolder(*file)) return;
        if (!item) item = addFile(*file);
        takeState(*item, *file);
        // Must follow takeState(), which would otherwise overwrite it with the status the file
        // carries.
        item->syncStatus = QKSyncFile::STATUS_SYNCHRONIZED;
        item->enabled = true;
        if (iHost.refresh) iHost.refresh();
        if (iHost.verifyEmptyFolder) iHost.verifyEmptyFolder();
        update(item);
    } else if (selector == QKSyncEngine::SELECTOR_FILE_DELETED) {
        // Recorded even when the file is in another folder or has no item, so that a late start or
        // progress message cannot add its cell again.
        iDeletedSessionStack.push_back(path);
        // The item is taken out here only if the host does not animate its removal.
        if (inCurrentFolder(*file) && item && !(iHost.removeAnimated && iHost.removeAnimated(item))) removeItem(item);
        if (iHost.verifyEmptyFolder) iHost.verifyEmptyFolder();
    } else if (selector == QKSyncEngine::SELECTOR_FILE_STARTED) {
        if (!inCurrentFolder(*file) || wasDeleted(*file)) return;
        if (!item) {
            // Only adding is refused after a deletion; an item still on the level is updated as
            // usual.
            if (contains(iDeletedSessionStack, path)) return;
            item = addFile(*file);
        }
        item->error = QKSyncResourceHandler::ERROR_NO;
        takeState(*item, *file);
        // Replaces the status just copied by takeState(), so the order of these two lines matters.
        item->syncStatus = QKSyncFile::STATUS_UNSYNCHRONIZED_DOWNLOAD;
        // Nothing of it on the device yet: dimmed until its download completes.
        if (iHost.exists && !iHost.exists(path)) item->enabled = false;
        if (iHost.refresh) iHost.refresh();
        if (iHost.verifyEmptyFolder) iHost.verifyEmptyFolder();
        update(item);
    } else if (selector == QKSyncEngine::SELECTOR_FILE_UPDATED) {
        // Done even without an item on this level, so the old picture is gone when its folder is
        // next shown.
        if (iHost.dropThumbnail) iHost.dropThumbnail(path);
        if (item) {
            takeState(*item, *file);
            if (iHost.refresh) iHost.refresh();
        }
    }
}

void QKGallerySyncEvents::handleSyncFileProgress(const aeris::Value& data) {
    auto file = fileIn(data, "syncFile");
    if (!file) return;
    const std::string path = plainPath(file->path);
    const double completed = data.get("bytesCompleted").asNumber(), total = data.get("bytesTotal").asNumber();
    if (inCurrentFolder(*file)) {
        auto item = getItemForPath(path);
        // Progress may add a cell whose start was not seen, but not for a path that a move has
        // vacated, a deletion has recorded, or whose upload has lost its local file.
        if (!item && !contains(iNewFileSessionStack, path) && !contains(iDeletedSessionStack, path) &&
            !wasDeleted(*file)) {
            item = addFile(*file);
            // A download's cell brought back by its progress is dimmed as at its start.
            if (iHost.exists && !iHost.exists(path)) item->enabled = false;
            if (iHost.verifyEmptyFolder) iHost.verifyEmptyFolder();
            if (iHost.refresh) iHost.refresh();
        }
        if (item) {
            takeState(*item, *file);
            progressContinue(item, completed, total);
        }
        return;
    }
    // Below the level on show: the sub-folder holding it shows the transfer.
    const std::string current = plainPath(iHandler.getCurrentFolder());
    // The closing slash keeps "/Work2/a.png" from counting as below "/Work". The root already ends
    // in one, so none is added.
    const std::string prefix = current == "/" ? "/" : current + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return;
    const std::string below = path.substr(prefix.size());
    const auto slash = below.find('/');
    if (slash == std::string::npos) return;
    // With "/Work" on show, "/Work/Set/Old/a.png" leaves "Set/Old/a.png" below it, and the folder
    // "/Work/Set" shows the transfer.
    if (auto folder = getItemForPath(prefix + below.substr(0, slash))) progressContinue(folder, completed, total);
}

void QKGallerySyncEvents::progressContinue(const std::shared_ptr<QKGalleryItem>& item, double completed,
                                           double total) {
    if (!item) return;
    // A transfer at zero first clears what an earlier one left, folder marks included; the lines
    // below then set the new progress.
    if (completed <= 0) progressEnd(item);
    if (item->isFolder()) {
        iFolderProgress.push_back(plainPath(item->file.path));
    } else {
        // A negative count is raised to 0, because below zero means that no bar is shown.
        item->progressCompleted = std::max(completed, 0.0);
        item->progressTotal = total;
    }
    update(item);
    // A total not given yet keeps the bar, empty, until the size is known.
    if (total > 0 && completed >= total) progressEnd(item);
}

// Ends the marks of all folders, not just this item's, and does so even for a null item. A folder
// whose transfer goes on is marked again by its next progress message.
void QKGallerySyncEvents::progressEnd(const std::shared_ptr<QKGalleryItem>& item) {
    if (item) {
        item->progressCompleted = -1;
        item->progressTotal = 0;
        update(item);
    }
    cancelFolderProgressAnimations();
}

void QKGallerySyncEvents::cancelFolderProgressAnimations() {
    if (iFolderProgress.empty()) return;
    std::vector<std::string> stopped;
    // The list is emptied before the updates because the host reads it through folderProgress();
    // otherwise the cells would be redrawn with their marks still on.
    stopped.swap(iFolderProgress);
    // A folder no longer on the level gives null, which update() ignores.
    for (const auto& path : stopped) update(getItemForPath(path));
}

// Leaves the deleted paths in place, so a file deleted before the run started is still not added
// again during it.
void QKGallerySyncEvents::syncStarted() {
    iRenameSessionStack.clear();
    iNewFileSessionStack.clear();
}

// The end of a run empties all three lists, after which a path deleted earlier may get a cell
// again.
void QKGallerySyncEvents::syncCompleted() {
    syncStarted();
    iDeletedSessionStack.clear();
}

}  // namespace gallery
