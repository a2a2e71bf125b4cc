#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"

namespace media {
class QKSyncFile;
}

namespace gallery {

struct QKGalleryItem;
class QKSyncResourceHandler;

// The sync wrapper's file events applied to the level on show: items added (dimmed until
// their download completes), refreshed, re-badged and removed, the progress of a project
// and of the folder holding a transfer, and three lists of paths that keep late events of
// moved and deleted files from bringing them back (emptied at a run's start and end).
// Script thread only.
class QKGallerySyncEvents {
public:
    // What the events need of the screen.
    struct Host {
        // The level's items changed (added, removed, enabled): the cells follow.
        std::function<void()> refresh;
        // An item's sync look changed.
        std::function<void(const std::shared_ptr<QKGalleryItem>&)> updateSyncStatus;
        // The file's cached thumbnail goes (it changed, or a conflict replaced it).
        std::function<void(const std::string& path)> dropThumbnail;
        // Whether the store holds the file now.
        std::function<bool(const std::string& path)> exists;
        // The level may have become empty, or stopped being so.
        std::function<void()> verifyEmptyFolder;
        // A deleted file's item to take away with an animation: true when the screen took
        // it (it goes from the level at the animation's end); unset or false, it goes now.
        std::function<bool(const std::shared_ptr<QKGalleryItem>&)> removeAnimated;
    };

    QKGallerySyncEvents(QKSyncResourceHandler& handler, Host host);

    // One event of the wrapper ("QKSyncEngineFile..." with its data record); false for a
    // selector that is none of them.
    bool handle(const std::string& selector, const aeris::Value& data);
    void handleSyncFileEvent(const std::string& selector, const aeris::Value& data);
    void handleSyncFileProgress(const aeris::Value& data);
    // The run's start empties the rename and new-file lists, its end all three.
    void syncStarted();
    void syncCompleted();

    // A progress event for the item: its bar (a project) or strip (a folder) from the
    // first event; the bar ends at completion; every end stops every folder strip.
    void progressContinue(const std::shared_ptr<QKGalleryItem>& item, double completed, double total);
    void progressEnd(const std::shared_ptr<QKGalleryItem>& item);
    void cancelFolderProgressAnimations();
    // The folders whose strip runs, one entry per progress event.
    const std::vector<std::string>& folderProgress() const { return iFolderProgress; }

    // The item of the level on show for a store path, or null.
    std::shared_ptr<QKGalleryItem> getItemForPath(const std::string& path) const;
    // A local project removed before it was uploaded.
    bool wasDeleted(const media::QKSyncFile& file) const;

    const std::vector<std::string>& renameSessionStack() const { return iRenameSessionStack; }
    const std::vector<std::string>& newFileSessionStack() const { return iNewFileSessionStack; }
    const std::vector<std::string>& deletedSessionStack() const { return iDeletedSessionStack; }

    // What an empty level shows: nothing while it holds items; in a folder the centred
    // message and the coach mark, each time; at the top, once listed, the new-project
    // panel unless it is open already.
    enum class EmptyHint { NONE, MESSAGE, NEW_PROJECT_PANEL };
    static EmptyHint emptyFolderHint(std::size_t items, bool atRoot, bool rootListed, bool newProjectPanelOpen);
    static constexpr const char* EMPTY_FOLDER_TEXT =
        "$$$/QKSyncResourceHandler/NoDocuments=There are no Pictorix Go projects in this directory.";
    static constexpr const char* EMPTY_FOLDER_COACH_MARK = "coachMarksGalleryEmptyFolder";

    // A store path without a folder's trailing "/" ("/" stays).
    static std::string plainPath(const std::string& path);
    // The folder a path lies in ("/" for the top level).
    static std::string parentFolder(const std::string& path);

private:
    bool inCurrentFolder(const media::QKSyncFile& file) const;
    std::shared_ptr<QKGalleryItem> addFile(const media::QKSyncFile& file);
    void removeItem(const std::shared_ptr<QKGalleryItem>& item);
    void takeState(QKGalleryItem& item, const media::QKSyncFile& file) const;
    void update(const std::shared_ptr<QKGalleryItem>& item);

    QKSyncResourceHandler& iHandler;
    Host iHost;
    std::vector<std::string> iRenameSessionStack;
    std::vector<std::string> iNewFileSessionStack;
    std::vector<std::string> iDeletedSessionStack;
    std::vector<std::string> iFolderProgress;
};

}  // namespace gallery
