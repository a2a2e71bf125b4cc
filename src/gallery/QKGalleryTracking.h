#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gallery/QKSyncResourceHandler.h"

namespace gallery {

// The project list's selection modes and the changes they make to the store: which cells a
// mode takes, what a tap does, the selection (newest first), and deleting, duplicating,
// moving (with the clash question), renaming and new folders. The store answers at once
// here, so each change is done when its call returns; the caller lists the level again.
class QKGalleryTracking {
public:
    // The mode constants are the gallery's (QKGallery::TRACK_...).
    static constexpr int TRACK_NONE = 0;
    static constexpr int TRACK_DELETE = 1;
    static constexpr int TRACK_PUBLISH = 2;
    static constexpr int TRACK_DUPLICATE = 3;
    static constexpr int TRACK_MOVE = 4;
    static constexpr int TRACK_MOVE_EXTERNAL = 5;
    static constexpr int TRACK_CREATE_FOLDER = 6;
    static constexpr const char* INFO_PANEL = "galleryInfoDialogPanelModule";
    static constexpr const char* PUBLISH_PANEL = "galleryPublishDialogPanelModule";

    explicit QKGalleryTracking(QKSyncResourceHandler& handler) : iHandler(handler) {}

    int trackMode() const { return iTrackMode; }
    bool isSupportedForTrackMode(const QKGalleryItem& item) const;
    // Whether the level on show holds an item that `mode` would take: a command with nothing
    // to pick is not offered.
    bool hasItemsFor(int mode) const;
    // Enters the mode: every item of the level enabled by whether the mode takes it. Answers
    // the panel to show with it.
    std::string setupTrackMode(int mode, bool publishHasContentTypes = false);
    // Sets "enabled" again for the level on show (after it was listed again).
    void enableItems();

    enum class Tap { NONE, OPEN_FOLDER, OPEN_PROJECT, RENAME, OPEN_HANDLER, TOGGLED };
    // A tap on the cell at `index`; the point is relative to the cell, the picture the
    // cell's top `pictureWidth` x `pictureHeight`. Browsing: the picture opens, the title
    // below renames. In modes 1-4 a tap on the picture of an enabled cell ticks or unticks
    // it (no point: anywhere).
    Tap trackItem(std::size_t index, std::optional<std::pair<double, double>> point, double pictureWidth,
                  double pictureHeight);
    void clearSelection();
    void cancelTrackMode();
    // Newest first.
    const QKGalleryItemList& selection() const { return iSelection; }
    // The publish target's limit (-1: none); the newest tap wins over the oldest tick.
    void set_maxFilesToPublish(int max) { iMaxFilesToPublish = max; }
    const std::shared_ptr<QKGalleryItem>& currentTrackedItem() const { return iCurrentTrackedItem; }
    void set_currentTrackedItem(std::shared_ptr<QKGalleryItem> item) { iCurrentTrackedItem = std::move(item); }

    // The info panel's title and subtitle for a mode (and a publish target by its
    // selector, "" for none) on an operating system ("NEBOSIOS", "NEBOSAndroid", ...);
    // `texts` false where the mode leaves the panel's own texts.
    struct InfoTexts {
        bool texts = false;
        std::string title, subtitle;
    };
    static InfoTexts infoTexts(int mode, const std::string& publishSelector, const std::string& os);

    // Deleting: the selection, and whether the folder question comes first (it does for any
    // folder in it) with the number of projects inside those folders.
    struct DeleteRequest {
        QKGalleryItemList files;
        bool askFirst = false;
        int folders = 0;
        int projectsInFolders = 0;
    };
    DeleteRequest deleteRequest() const;
    static QKGalleryItemList withoutFolders(const QKGalleryItemList& items);
    // Removes the entries from the store and their items from the level; answers the errors.
    std::vector<std::string> deleteItems(const QKGalleryItemList& items);

    // A copy beside the project, named by the free-name sequence of its level ("Sunset"
    // beside "Sunset1" gives "Sunset2"); answers the copy's store path, empty on failure,
    // when `error` then holds why.
    std::string duplicateItem(const QKGalleryItem& item, std::string* error = nullptr);

    // A move waiting for the clash answers: the entries whose name the destination holds
    // are asked about one by one, first to last.
    struct Move {
        std::string destFolder;
        QKGalleryItemList files;
        QKGalleryItemList duplicates;
        QKGalleryItemList replacing;
    };
    // Null when the destination is the folder the entries are in (nothing to do).
    std::optional<Move> prepareMove(const QKGalleryItemList& items, const std::string& origin,
                                    const std::string& destFolder) const;
    // The answer for the first clash: replace it, or leave that entry where it is.
    static void answerClash(Move& move, bool replace);
    // Carries the move out once no clash is left unanswered; answers the errors.
    std::vector<std::string> carryOutMove(const Move& move);

    // The clash text for the entry's file name.
    static std::string clashText(const std::string& fileName);

    // Renames the project or folder (a folder stays in its parent); answers an error text.
    std::string renameItem(const QKGalleryItem& item, const std::string& newName);
    std::string createFolder(const std::string& name);
    // Outside files placed in a store folder, each on a free numbered name of that folder
    // (never over a project); answers the store paths made.
    std::vector<std::string> importFiles(const std::vector<std::string>& nativeFiles, const std::string& destFolder);

    // The destination choosers' coach mark for a level: "coachMarksMoveFileSameFolder" in
    // the folder the entries come from, "coachMarksMoveFile" elsewhere. The coach marks sit
    // above this module: the application fills the hook (unset: none show).
    static void showCoachMarks(bool originFolder);
    static inline std::function<void(const std::string& id)> coachMarkHook;

    // The "textVerification" answer for the typed (cleaned) name in the current level.
    bool verifyName(const std::string& name, bool folder, bool& isFile) const;

private:
    bool takes(int mode, const QKGalleryItem& item) const;
    void updateSelectionForItem(const std::shared_ptr<QKGalleryItem>& item, bool selected);
    void removeItem(const std::shared_ptr<QKGalleryItem>& item);
    std::vector<std::string> titlesOfLevel() const;
    int countProjects(const std::string& folder, int depth) const;

    QKSyncResourceHandler& iHandler;
    int iTrackMode = TRACK_NONE;
    QKGalleryItemList iSelection;
    std::shared_ptr<QKGalleryItem> iCurrentTrackedItem;
    int iMaxFilesToPublish = -1;
};

}  // namespace gallery
