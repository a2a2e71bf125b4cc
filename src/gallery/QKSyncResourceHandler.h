#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gallery/QKGalleryResourceHandler.h"
#include "gallery/QKProjectStore.h"

namespace aeris {
class BitmapData;
}

namespace gallery {

// A cell of the project list: a project or folder of the store, or (top level only)
// another handler of the gallery.
struct QKGalleryItem {
    std::string id;
    std::string name;
    std::string type;  // "file" or "resourceHandler"
    QKStoreEntry file;
    int handlerIndex = -1;  // a handler's position in the gallery's list
    bool selected = false;
    bool enabled = true;
    int error = -1;
    // The file's sync state while the store reports one (handler entries never do).
    bool syncKnown = false;
    std::string syncStatus;
    std::string syncActivity = "none";
    // A running transfer's bytes (completed below 0: none runs).
    double progressCompleted = -1;
    double progressTotal = 0;
    std::vector<std::shared_ptr<QKGalleryItem>> files;  // a folder's items once listed
    bool isFolder() const { return type == "file" && file.isDirectory; }
};

using QKGalleryItemList = std::vector<std::shared_ptr<QKGalleryItem>>;

// Project thumbnails by file and modification time: a file saved again is read again, one
// that did not change is not.
class QKThumbnailCache {
public:
    using Reader = std::function<std::shared_ptr<aeris::BitmapData>(const std::string& nativePath)>;
    explicit QKThumbnailCache(Reader reader) : iReader(std::move(reader)) {}
    // Null for a file that carries no readable thumbnail (remembered as such too).
    std::shared_ptr<aeris::BitmapData> get(const std::string& nativePath, double modificationTime);
    // What a read of the file as it is now gave (null: no thumbnail), or nothing when the
    // file was not read at that time.
    std::optional<std::shared_ptr<aeris::BitmapData>> find(const std::string& nativePath,
                                                           double modificationTime) const;
    void put(const std::string& nativePath, double modificationTime, std::shared_ptr<aeris::BitmapData> bitmap) {
        iEntries[nativePath] = {modificationTime, std::move(bitmap)};
    }
    void remove(const std::string& nativePath) { iEntries.erase(nativePath); }
    std::size_t size() const { return iEntries.size(); }

private:
    Reader iReader;
    std::map<std::string, std::pair<double, std::shared_ptr<aeris::BitmapData>>> iEntries;
};

// The project list controller: the store one folder level at a time, each level a page of
// the history. Listing is synchronous here; the level on show changes only once its
// listing succeeded.
class QKSyncResourceHandler : public QKGalleryResourceHandler {
public:
    static constexpr int ERROR_NO = -1;

    QKSyncResourceHandler(std::shared_ptr<QKProjectStore> store, QKThumbnailCache::Reader thumbnailReader);

    // The item order: handler entries in the gallery's order, then projects newest first
    // (by name, ignoring case, when the times say nothing), then folders by name.
    static int compareItems(const QKGalleryItem& a, const QKGalleryItem& b);
    static void ensureSortPolicyForItemList(QKGalleryItemList& list);
    static std::shared_ptr<QKGalleryItem> createItem(const std::string& id, const std::string& name,
                                                     const std::string& type);

    // Appends an item for the entry to the list; `sort` sorts that list.
    std::shared_ptr<QKGalleryItem> addItemForSyncFileWithItemList(QKGalleryItemList& list, const QKStoreEntry& file,
                                                                  bool sort = true);
    std::shared_ptr<QKGalleryItem> addItemForSyncFile(const QKStoreEntry& file, bool sort = true);
    void ensureSortPolicyForItems() { ensureSortPolicyForItemList(getFilesForNode()); }

    // The items of the level on show.
    QKGalleryItemList& getFilesForNode();
    std::shared_ptr<QKGalleryItem> getItemForIndex(std::size_t index);
    // The folder on show ("/" at the top level).
    std::string getCurrentFolder() const;
    const std::shared_ptr<QKGalleryItem>& currentNode() const { return iCurrentNode; }

    // A folder item entered: its level is listed and shown, or, when it cannot be listed,
    // the level on show stays (and the error is reported).
    void enterFolder(const std::shared_ptr<QKGalleryItem>& folder);
    void onNavigationBack();

    // The item's sync status and activity as the store reports them now.
    void readSyncState(QKGalleryItem& item) const;

    std::shared_ptr<aeris::BitmapData> thumbnailForItem(const QKGalleryItem& item);
    // The project's file on this device for its thumbnail's read ("" for a folder or a
    // handler entry); the thumbnail a read of it as it is now gave; a read's result kept.
    std::string thumbnailPathForItem(const QKGalleryItem& item) const;
    std::optional<std::shared_ptr<aeris::BitmapData>> knownThumbnailForItem(const QKGalleryItem& item) const;
    void keepThumbnailForItem(const QKGalleryItem& item, const std::shared_ptr<aeris::BitmapData>& bitmap);
    QKThumbnailCache& thumbnails() { return iThumbnails; }
    QKProjectStore& store() { return *iStore; }

    // Told after every listing that changed the level on show, and of a folder that could
    // not be listed.
    std::function<void()> onListed;
    std::function<void(const std::string& message)> onError;

protected:
    void applyHistory(const HistoryItem& item) override;

private:
    std::shared_ptr<QKProjectStore> iStore;
    QKGalleryItemList iRootFiles;
    std::shared_ptr<QKGalleryItem> iCurrentNode;
    QKThumbnailCache iThumbnails;
};

}  // namespace gallery
