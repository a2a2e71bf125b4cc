/*
 * Drives the project list: it shows one store folder at a time, with each level kept as a history
 * page. Entering a folder pushes a page, and applying a page lists the folder, switches the
 * current node and rebuilds that node's items in sorted order. The top level has no node and keeps
 * its items in a list of its own. Thumbnails are cached beside this by native path and
 * modification time, so they outlast the items, which are made anew at every listing.
 */
#include "gallery/QKSyncResourceHandler.h"

#include <algorithm>
#include <cmath>

namespace gallery {

namespace {

// Changes the letters A to Z and no other byte, so multi-byte characters stay whole and the order
// does not depend on the locale.
std::string lowerCase(const std::string& text) {
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// Gives -1, 0 or 1. "Beta" against "alpha" compares "beta" with "alpha" and gives 1, though the
// raw bytes would put the capital first. Names that differ only in case give 0.
int compareNames(const std::string& a, const std::string& b) {
    const std::string na = lowerCase(a), nb = lowerCase(b);
    return na < nb ? -1 : (nb < na ? 1 : 0);
}

}  // namespace

std::shared_ptr<aeris::BitmapData> QKThumbnailCache::get(const std::string& nativePath, double modificationTime) {
    auto found = iEntries.find(nativePath);
    // The time must match exactly; a newer or older one counts as another version of the file.
    if (found != iEntries.end() && found->second.first == modificationTime) return found->second.second;
    auto bitmap = iReader ? iReader(nativePath) : nullptr;
    // Replaces the entry of an earlier time, so a path holds one bitmap at most. A null result is
    // stored too, which spares a file without a thumbnail a second read.
    iEntries[nativePath] = {modificationTime, bitmap};
    return bitmap;
}

std::optional<std::shared_ptr<aeris::BitmapData>> QKThumbnailCache::find(const std::string& nativePath,
                                                                         double modificationTime) const {
    auto found = iEntries.find(nativePath);
    if (found == iEntries.end() || found->second.first != modificationTime) return std::nullopt;
    // The outer optional says whether the file was read at this time, the inner pointer what the
    // read gave; a null pointer in here is a real answer.
    return found->second.second;
}

QKSyncResourceHandler::QKSyncResourceHandler(std::shared_ptr<QKProjectStore> store,
                                             QKThumbnailCache::Reader thumbnailReader)
    : iStore(std::move(store)), iThumbnails(std::move(thumbnailReader)) {}

// Negative puts a first. Of two projects created at 200 and 100, the one at 200 gives -1 and comes
// first; with equal times the names decide. Two folders skip the times and go straight to the
// names.
int QKSyncResourceHandler::compareItems(const QKGalleryItem& a, const QKGalleryItem& b) {
    const bool aFile = a.type == "file", bFile = b.type == "file";
    const bool aHandler = a.type == "resourceHandler", bHandler = b.type == "resourceHandler";
    if (aFile && bFile) {
        const auto& fa = a.file;
        const auto& fb = b.file;
        if (!fa.isDirectory && fb.isDirectory) return -1;
        if (fa.isDirectory && !fb.isDirectory) return 1;
        if (!fa.isDirectory) {
            // NaN compares false both ways: a missing time orders by name.
            if (fa.creationTime > fb.creationTime) return -1;
            if (fa.creationTime < fb.creationTime) return 1;
        }
        return compareNames(fa.basename, fb.basename);
    }
    if (aFile && bHandler) return 1;
    if (aHandler && bFile) return -1;
    if (aHandler && bHandler) return a.handlerIndex < b.handlerIndex ? -1 : (a.handlerIndex > b.handlerIndex ? 1 : 0);
    return 0;
}

void QKSyncResourceHandler::ensureSortPolicyForItemList(QKGalleryItemList& list) {
    // The items are dereferenced unchecked, so the list must hold no null. Items that compare
    // equal may come out in either order.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return compareItems(*a, *b) < 0; });
}

std::shared_ptr<QKGalleryItem> QKSyncResourceHandler::createItem(const std::string& id, const std::string& name,
                                                                 const std::string& type) {
    auto item = std::make_shared<QKGalleryItem>();
    item->id = id;
    item->name = name;
    item->type = type;
    return item;
}

std::shared_ptr<QKGalleryItem> QKSyncResourceHandler::addItemForSyncFileWithItemList(QKGalleryItemList& list,
                                                                                     const QKStoreEntry& file,
                                                                                     bool sort) {
    // Keyed by the store path, so what is cached for a file is found again by its next item.
    auto item = createItem(file.path, file.basename, "file");
    item->file = file;
    readSyncState(*item);
    list.push_back(item);
    if (sort) ensureSortPolicyForItemList(list);
    return item;
}

std::shared_ptr<QKGalleryItem> QKSyncResourceHandler::addItemForSyncFile(const QKStoreEntry& file, bool sort) {
    return addItemForSyncFileWithItemList(getFilesForNode(), file, sort);
}

void QKSyncResourceHandler::readSyncState(QKGalleryItem& item) const {
    auto state = iStore->syncState(item.file.path);
    // Without a state the item is marked unknown, but its status and activity texts keep their
    // last values; check syncKnown before using them.
    item.syncKnown = bool(state);
    if (!state) return;
    item.syncStatus = state->first;
    item.syncActivity = state->second;
}

// Returns the live list of the level on show, so what is appended or sorted through it changes
// that level directly.
QKGalleryItemList& QKSyncResourceHandler::getFilesForNode() { return iCurrentNode ? iCurrentNode->files : iRootFiles; }

std::shared_ptr<QKGalleryItem> QKSyncResourceHandler::getItemForIndex(std::size_t index) {
    auto& files = getFilesForNode();
    return index < files.size() ? files[index] : nullptr;
}

std::string QKSyncResourceHandler::getCurrentFolder() const { return iCurrentNode ? iCurrentNode->file.path : "/"; }

void QKSyncResourceHandler::enterFolder(const std::shared_ptr<QKGalleryItem>& folder) {
    if (!folder || !folder->isFolder()) return;
    historyFore(folder, folder->name);
}

void QKSyncResourceHandler::onNavigationBack() {
    if (!isHistoryRoot()) historyBack(-1);
}

void QKSyncResourceHandler::applyHistory(const HistoryItem& item) {
    const bool root = item.type == HISTORY_ROOT;
    if (!root && item.type != HISTORY_NODE) return;
    // The node is read for a folder page only; a root page needs none.
    const std::string folder = root ? std::string("/") : item.node->file.path;
    auto entries = iStore->listFolder(folder);
    if (!entries) {
        // The page could not be shown: its step goes, so the next back leaves the level on
        // show rather than one below it.
        if (iLastHistoryStep == HISTORY_STEP_FORE) dropLastHistoryItem();
        if (onError) onError(folder);
        return;
    }
    // Must come before getFilesForNode, which picks its list by the current node. Up to here
    // nothing on show was touched, so a failed listing leaves the old level whole.
    iCurrentNode = root ? nullptr : item.node;
    auto& files = getFilesForNode();
    files.clear();
    // Added unsorted and sorted once afterwards, rather than sorting the growing list at each
    // entry.
    for (const auto& entry : *entries) addItemForSyncFile(entry, false);
    ensureSortPolicyForItems();
    if (onListed) onListed();
}

// Reads the file on the spot when the cache has no match. To do the read elsewhere, take the path,
// ask knownThumbnailForItem first and hand the result to keepThumbnailForItem.
std::shared_ptr<aeris::BitmapData> QKSyncResourceHandler::thumbnailForItem(const QKGalleryItem& item) {
    if (item.type != "file" || item.file.isDirectory) return nullptr;
    const std::string path = iStore->nativePath(item.file.path);
    return path.empty() ? nullptr : iThumbnails.get(path, item.file.modificationTime);
}

std::string QKSyncResourceHandler::thumbnailPathForItem(const QKGalleryItem& item) const {
    if (item.type != "file" || item.file.isDirectory) return "";
    return iStore->nativePath(item.file.path);
}

std::optional<std::shared_ptr<aeris::BitmapData>> QKSyncResourceHandler::knownThumbnailForItem(
    const QKGalleryItem& item) const {
    const std::string path = thumbnailPathForItem(item);
    // A filled optional holding null: it is known that there is no thumbnail, so no read is called
    // for. Nullopt from the lookup below means the file still has to be read.
    if (path.empty()) return std::shared_ptr<aeris::BitmapData>();
    return iThumbnails.find(path, item.file.modificationTime);
}

void QKSyncResourceHandler::keepThumbnailForItem(const QKGalleryItem& item,
                                                 const std::shared_ptr<aeris::BitmapData>& bitmap) {
    const std::string path = thumbnailPathForItem(item);
    // Stored under the item's own modification time, so pass the item the read was made for.
    if (!path.empty()) iThumbnails.put(path, item.file.modificationTime, bitmap);
}

}  // namespace gallery
