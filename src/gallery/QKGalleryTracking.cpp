/*
 * Carries out the gallery's selection modes and the file work behind them: delete, duplicate,
 * move, rename, new folder and import. A mode is set first, which marks the items of the level on
 * show as enabled; taps then build up iSelection, newest first, and the file methods act on lists
 * of items through the handler's store. The selection can outlive a change of level, so items are
 * matched by id rather than by object. A move takes three steps in order: prepareMove, answerClash
 * for each clash, carryOutMove. Failures come back as error texts, or for an import as a path left
 * out of the result.
 */
#include "gallery/QKGalleryTracking.h"

#include <algorithm>

#include "gallery/QKGalleryNames.h"
#include "neb/resource/NEBLocale.h"
#include "sync/SyncEngine.h"

namespace gallery {

namespace {

// importFiles cuts this extension off by a fixed length of 5, so a change here needs one there
// too.
constexpr const char* kProjectExtension = ".kldx";
// Free names tried for one copy before giving up: names taken on the disk and by other
// programs meanwhile.
constexpr int kNameAttempts = 1000;
// Folders counted for the delete question, at most this deep.
constexpr int kMaxDepth = 64;

// Adds exactly one slash where the folder has none at its end: "/a" and "b" give "/a/b", "/" and
// "b" give "/b".
std::string ensurePath(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() != '/' ? folder + "/" + name : folder + name;
}

// "/a/b.kldx" gives "/a"; "/b.kldx" and a path with no slash both give "/", so the result is never
// empty.
std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string trackingText(const char* key) { return neb::NEBLocale::getStringForKey(key); }

}  // namespace

bool QKGalleryTracking::isSupportedForTrackMode(const QKGalleryItem& item) const { return takes(iTrackMode, item); }

// Asks about a mode without entering it: iTrackMode, the enabled flags and the selection stay as
// they are.
bool QKGalleryTracking::hasItemsFor(int mode) const {
    const auto& level = iHandler.getFilesForNode();
    return std::any_of(level.begin(), level.end(), [this, mode](const auto& item) { return takes(mode, *item); });
}

// Items that are not files can be used only while browsing or creating a folder. Files must still
// exist in the store when asked, so one removed by another program since the listing is refused;
// publish, duplicate and move also refuse folders, which delete accepts.
bool QKGalleryTracking::takes(int mode, const QKGalleryItem& item) const {
    if (item.type != "file") return mode == TRACK_CREATE_FOLDER || mode == TRACK_NONE;
    switch (mode) {
        case TRACK_NONE:
        case TRACK_DELETE:
        case TRACK_CREATE_FOLDER: return iHandler.store().exists(item.file.path);
        case TRACK_PUBLISH:
        case TRACK_DUPLICATE:
        case TRACK_MOVE: return !item.isFolder() && iHandler.store().exists(item.file.path);
        default: return false;
    }
}

std::string QKGalleryTracking::setupTrackMode(int mode, bool publishHasContentTypes) {
    iTrackMode = mode;
    // The mode must be stored before this call, since enableItems judges the items by iTrackMode.
    enableItems();
    return mode == TRACK_PUBLISH && publishHasContentTypes ? PUBLISH_PANEL : INFO_PANEL;
}

void QKGalleryTracking::enableItems() {
    for (const auto& item : iHandler.getFilesForNode()) {
        item->enabled = isSupportedForTrackMode(*item);
        // Ticks belong to the selection: a level listed again shows the ones still in it.
        item->selected = std::any_of(iSelection.begin(), iSelection.end(),
                                     [&item](const auto& chosen) { return chosen->id == item->id; });
    }
}

// While browsing, a tap needs a point, and its height decides between opening and renaming: with
// pictureHeight 100, y 100 opens and y 101 renames. In a selection mode the point is optional, and
// a given one must lie on the picture to toggle the item.
QKGalleryTracking::Tap QKGalleryTracking::trackItem(std::size_t index, std::optional<std::pair<double, double>> point,
                                                    double pictureWidth, double pictureHeight) {
    auto item = iHandler.getItemForIndex(index);
    if (!item) return Tap::NONE;
    if (iTrackMode == TRACK_NONE) {
        if (item->type == "resourceHandler") return Tap::OPEN_HANDLER;
        if (!item->enabled || !point || point->first < 0) return Tap::NONE;
        // Remembered for the caller's follow-up, such as opening or renaming; only browsing taps
        // set it.
        iCurrentTrackedItem = item;
        if (point->second <= pictureHeight) return item->isFolder() ? Tap::OPEN_FOLDER : Tap::OPEN_PROJECT;
        return Tap::RENAME;
    }
    if (iTrackMode != TRACK_DELETE && iTrackMode != TRACK_PUBLISH && iTrackMode != TRACK_DUPLICATE &&
        iTrackMode != TRACK_MOVE)
        return Tap::NONE;
    // Asks the store again instead of reading item->enabled, as the file may have gone since the
    // flags were set.
    if (!isSupportedForTrackMode(*item)) return Tap::NONE;
    if (point && (point->second > pictureHeight || point->first > pictureWidth || point->first < 0)) return Tap::NONE;
    updateSelectionForItem(item, !item->selected);
    // A new pick goes to the front, so the back is the oldest. With a limit of 1 and A chosen,
    // tapping B makes {B, A} and then drops A, so the newest pick wins. A limit of -1 means none.
    if (iTrackMode == TRACK_PUBLISH && iMaxFilesToPublish != -1 && int(iSelection.size()) > iMaxFilesToPublish)
        updateSelectionForItem(iSelection.back(), false);
    return Tap::TOGGLED;
}

// Erasing by id before inserting keeps an item in the selection at most once, and a repeated pick
// moves to the front. `item` may be a reference into iSelection itself, as trackItem passes its
// back, so with `selected` false it must not be read after the erase.
void QKGalleryTracking::updateSelectionForItem(const std::shared_ptr<QKGalleryItem>& item, bool selected) {
    item->selected = selected;
    auto found = std::find_if(iSelection.begin(), iSelection.end(), [&item](const auto& s) { return s->id == item->id; });
    if (found != iSelection.end()) iSelection.erase(found);
    if (selected) iSelection.insert(iSelection.begin(), item);
}

void QKGalleryTracking::clearSelection() {
    while (!iSelection.empty()) {
        auto item = iSelection.back();
        iSelection.pop_back();
        item->selected = false;
    }
    // The selection may hold older objects for the same ids than the level does, so the level's
    // own ticks are cleared as well.
    for (const auto& item : iHandler.getFilesForNode()) item->selected = false;
}

void QKGalleryTracking::cancelTrackMode() {
    iTrackMode = TRACK_NONE;
    iCurrentTrackedItem = nullptr;
    clearSelection();
}

// Publish texts start from general ones and are then overridden by the row of the selector; an
// unknown selector keeps "Export Project". Modes other than publish, duplicate and move return
// with `texts` false and both strings unset.
QKGalleryTracking::InfoTexts QKGalleryTracking::infoTexts(int mode, const std::string& publishSelector,
                                                          const std::string& os) {
    InfoTexts out;
    out.texts = mode == TRACK_PUBLISH || mode == TRACK_DUPLICATE || mode == TRACK_MOVE;
    if (mode == TRACK_DUPLICATE) {
        out.title = trackingText("$$$/QKGallery/Duplicate Projects=Duplicate Projects");
        out.subtitle = trackingText("$$$/QKGallery/Select project(s) to be duplicated=Select project(s) to be duplicated.");
        return out;
    }
    if (mode == TRACK_MOVE) {
        out.title = trackingText("$$$/QKGallery/Move Projects=Move Projects");
        out.subtitle = trackingText("$$$/QKGallery/Select project(s) to be moved=Select project(s) to be moved.");
        return out;
    }
    if (mode != TRACK_PUBLISH) return out;
    const std::string shared = trackingText("$$$/QKGallery/Select project(s) to be shared.=Select project(s) to be shared.");
    out.title = trackingText("$$$/QKGallery/Export Project=Export Project");
    out.subtitle = shared;
    const struct {
        const char* selector;
        const char* title;
        const char* subtitle;
    } rows[] = {
        {"publishSkyvault", "$$$/QKGallery/Upload to Sky Vault=Upload to Sky Vault",
         "$$$/QKGallery/Select project(s) to be uploaded.=Select project(s) to be uploaded."},
        {"publishCameraRoll", nullptr, "$$$/QKGallery/Select project(s) to be saved.=Select project(s) to be saved."},
        {"publishFacebook", "$$$/QKGallery/Share to Social Network=Share to Social Network",
         "$$$/QKGallery/Select a project to be shared.=Select a project to be shared."},
        {"publishMail", "$$$/QKGallery/Share by E-mail=Share by E-mail",
         "$$$/QKGallery/Select project(s) to be shared.=Select project(s) to be shared."},
        {"publishPrinter", "$$$/QKGallery/Send to Printer=Send to Printer",
         "$$$/QKGallery/Select a project to be printed.=Select a project to be printed."},
        {"publishITunes", "$$$/QKPublishITunesTarget/SendToITunes=Copy to Documents",
         "$$$/QKGallery/Select project(s) to be sent.=Select project(s) to be sent."},
        {"publishDocuments", "$$$/QKGallery/Copy to Documents=Copy to Documents",
         "$$$/QKGallery/Select project(s) to be sent.=Select project(s) to be sent."},
        {"publishOpenIn", "$$$/QKGallery/Share=Share", nullptr},
    };
    // A null title picks the save text by system. A null subtitle is replaced on iOS only, so
    // "publishOpenIn" elsewhere keeps the general "Select project(s) to be shared."
    for (const auto& row : rows) {
        if (publishSelector != row.selector) continue;
        if (row.title) {
            out.title = trackingText(row.title);
        } else {
            out.title = os == "NEBOSIOS" ? trackingText("$$$/QKGallery/iOS/Save to Camera Roll=Save to Camera Roll")
                                         : trackingText("$$$/QKGallery/Android/Save to Gallery=Save to Gallery");
        }
        if (row.subtitle) {
            out.subtitle = trackingText(row.subtitle);
        } else if (os == "NEBOSIOS") {
            out.subtitle = trackingText("$$$/QKGallery/Select project to be shared.=Select project to be shared.");
        }
        break;
    }
    return out;
}

// Each entry that is not a directory counts as one project, at any level below. A folder that
// cannot be listed adds 0, so the number shown in the question may be too low but the question is
// still asked.
int QKGalleryTracking::countProjects(const std::string& folder, int depth) const {
    if (depth > kMaxDepth) return 0;
    const auto entries = iHandler.store().listFolder(folder);
    int count = 0;
    for (const auto& entry : entries ? *entries : std::vector<QKStoreEntry>{})
        count += entry.isDirectory ? countProjects(entry.path, depth + 1) : 1;
    return count;
}

// Only gathers what the question needs and deletes nothing. Two projects and a folder holding
// three give three files, folders 1, projectsInFolders 3 and askFirst true; projects alone leave
// askFirst as it was.
QKGalleryTracking::DeleteRequest QKGalleryTracking::deleteRequest() const {
    DeleteRequest request;
    request.files = iSelection;
    for (const auto& item : iSelection) {
        if (!item->isFolder()) continue;
        request.askFirst = true;
        ++request.folders;
        request.projectsInFolders += countProjects(item->file.path, 0);
    }
    return request;
}

QKGalleryItemList QKGalleryTracking::withoutFolders(const QKGalleryItemList& items) {
    QKGalleryItemList projects;
    for (const auto& item : items)
        if (!item->isFolder()) projects.push_back(item);
    return projects;
}

// Takes an item of the level on show out of both the level and the selection, so that no later
// action runs on a file that is gone. The disk is not touched.
void QKGalleryTracking::removeItem(const std::shared_ptr<QKGalleryItem>& item) {
    auto& level = iHandler.getFilesForNode();
    auto found = std::find_if(level.begin(), level.end(), [&item](const auto& i) { return i->id == item->id; });
    if (found == level.end()) return;
    iSelection.erase(std::remove_if(iSelection.begin(), iSelection.end(), [&item](const auto& s) { return s->id == item->id; }),
                     iSelection.end());
    level.erase(found);
}

// One failure does not stop the rest; the failed item stays listed and its error is collected.
// `items` must be a list of its own, not iSelection or the level, because removeItem erases from
// both during the loop.
std::vector<std::string> QKGalleryTracking::deleteItems(const QKGalleryItemList& items) {
    std::vector<std::string> errors;
    for (const auto& item : items) {
        const std::string error = iHandler.store().removeEntry(item->file.path);
        if (!error.empty()) {
            errors.push_back(error);
            continue;
        }
        // Only after the entry is gone, so a project that could not be deleted keeps its
        // thumbnail.
        iHandler.thumbnails().remove(iHandler.store().nativePath(item->file.path));
        removeItem(item);
    }
    return errors;
}

std::vector<std::string> QKGalleryTracking::titlesOfLevel() const {
    std::vector<std::string> titles;
    for (const auto& item : iHandler.getFilesForNode()) titles.push_back(item->name);
    return titles;
}

std::string QKGalleryTracking::duplicateItem(const QKGalleryItem& item, std::string* error) {
    if (item.type != "file" || item.isFolder()) {
        if (error) *error = "Error copying file";
        return {};
    }
    // The names of the project's own folder: a pick may come from another level than the one on show.
    const std::string folder = parentOf(item.file.path);
    // The titles on show are added to the names on the disk only when the project lies in the
    // current folder; those of another level would block free names for no reason.
    std::vector<std::string> titles = folder == iHandler.getCurrentFolder() ? titlesOfLevel() : std::vector<std::string>{};
    std::string failed;
    // Another program may take the free name while the copy is written: the copy then
    // goes to the next one.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        // Listed again on each attempt, so names that appeared during the last copy are avoided
        // too.
        if (const auto entries = iHandler.store().listFolder(folder))
            for (const auto& entry : *entries) titles.push_back(entry.basename);
        const std::string base = QKGalleryNames::getFittingFilename(titles, item.file.basename, false);
        const std::string target = ensurePath(folder, base + kProjectExtension);
        failed = iHandler.store().copyEntry(item.file.path, target);
        if (failed.empty()) {
            if (error) error->clear();
            return target;
        }
        // A failed copy with no file at the target is a real error and ends the loop. If the
        // target exists, the name counts as taken: it joins the titles and the next attempt picks
        // another.
        if (!iHandler.store().exists(target)) break;
        titles.push_back(base);
    }
    if (error) *error = failed;
    return {};
}

// Finds the clashes and moves nothing. Moving A and B to a folder that already has B's file name
// gives files {A, B} and duplicates {B}. An empty result means the destination is the origin and
// there is nothing to do.
std::optional<QKGalleryTracking::Move> QKGalleryTracking::prepareMove(const QKGalleryItemList& items,
                                                                      const std::string& origin,
                                                                      const std::string& destFolder) const {
    if (origin == destFolder) return std::nullopt;
    Move move;
    move.destFolder = destFolder;
    move.files = items;
    for (const auto& item : items)
        if (iHandler.store().exists(ensurePath(destFolder, fileNameOf(item->file.path)))) move.duplicates.push_back(item);
    return move;
}

// Settles the clash at the front, so it is called once for each entry of `duplicates`. Replace
// keeps the item in `files` and notes it in `replacing`; otherwise it leaves `files` and stays
// where it is. With files {A, B, C} and clashes {B, C}, yes then no leaves files {A, B} and
// replacing {B}.
void QKGalleryTracking::answerClash(Move& move, bool replace) {
    if (move.duplicates.empty()) return;
    auto first = move.duplicates.front();
    move.duplicates.erase(move.duplicates.begin());
    if (replace) {
        move.replacing.push_back(first);
        return;
    }
    // Compares pointers, not ids, so `files` and `duplicates` must share the same item objects, as
    // prepareMove sets them up.
    auto found = std::find(move.files.begin(), move.files.end(), first);
    if (found != move.files.end()) move.files.erase(found);
}

std::vector<std::string> QKGalleryTracking::carryOutMove(const Move& move) {
    std::vector<std::string> errors;
    // With a clash still unanswered nothing is moved at all, rather than part of the list.
    if (!move.duplicates.empty()) return {"Error moving file"};
    for (const auto& item : move.files) {
        // Replacing is allowed item by item, only where the user agreed. A file that turned up at
        // the destination after prepareMove is not in `replacing`, so its move is asked for
        // without it.
        const bool replace = std::find(move.replacing.begin(), move.replacing.end(), item) != move.replacing.end();
        const std::string error =
            iHandler.store().moveEntry(item->file.path, ensurePath(move.destFolder, fileNameOf(item->file.path)), replace);
        if (!error.empty()) errors.push_back(error);
    }
    return errors;
}

std::string QKGalleryTracking::clashText(const std::string& fileName) {
    std::string message = trackingText(
        "$$$/QKSyncResourceHandler/NameTaken=A project named %1 already exists. Either replace it or rename and move it later.");
    const auto at = message.find("%1");
    if (at != std::string::npos) message.replace(at, 2, "\"" + fileName + "\"");
    return message;
}

// A rename is a move within the item's own folder, with replacing off. The extension is added
// here, so newName comes without it: "/a/Old.kldx" and "New" give "/a/New.kldx", while the folder
// "/a/Old" becomes "/a/New".
std::string QKGalleryTracking::renameItem(const QKGalleryItem& item, const std::string& newName) {
    const std::string target = ensurePath(parentOf(item.file.path), item.isFolder() ? newName : newName + kProjectExtension);
    bool isFile = true;
    if (!verifyName(newName, item.isFolder(), isFile)) return "Invalid filename " + newName;
    return iHandler.store().moveEntry(item.file.path, target, false);
}

std::string QKGalleryTracking::createFolder(const std::string& name) {
    bool isFile = true;
    if (!verifyName(name, true, isFile)) return "Cannot create directory";
    return iHandler.store().createFolder(ensurePath(iHandler.getCurrentFolder(), name));
}

// Returns the paths that were made, which may be fewer than the files given; a file that could not
// be brought in is skipped and the others go on. The folder is listed anew for each file, so two
// files of the same name in one call do not collide.
std::vector<std::string> QKGalleryTracking::importFiles(const std::vector<std::string>& nativeFiles,
                                                        const std::string& destFolder) {
    std::vector<std::string> made;
    for (const auto& file : nativeFiles) {
        std::string base = fileNameOf(file);
        // "Beat.kldx" becomes "Beat"; a name that is nothing but the extension is left whole. The
        // comparison is case-sensitive.
        if (base.size() > 5 && base.compare(base.size() - 5, 5, kProjectExtension) == 0) base.resize(base.size() - 5);
        base = QKGalleryNames::cleanName(base, false);
        if (base.empty()) base = "Untitled";
        std::vector<std::string> titles;
        if (const auto entries = iHandler.store().listFolder(destFolder))
            for (const auto& entry : *entries) titles.push_back(entry.basename);
        // Checked again on the disk: the listing leaves out what is no entry of ours, and
        // another program may take a free name before the file is in.
        std::string name = QKGalleryNames::getAvailableFilename(titles, base);
        for (int n = 1; n < kNameAttempts; ++n) {
            const std::string target = ensurePath(destFolder, name + kProjectExtension);
            if (!iHandler.store().exists(target)) {
                if (iHandler.store().importFile(file, target).empty()) {
                    made.push_back(target);
                    break;
                }
                // The import failed and left no file at the target, so another name would not help
                // and this file is given up. If the target exists now, the name was taken
                // meanwhile and the next number is tried.
                if (!iHandler.store().exists(target)) break;
            }
            name = QKGalleryNames::getAvailableFilename(titles, base, n);
        }
    }
    return made;
}

void QKGalleryTracking::showCoachMarks(bool originFolder) {
    if (coachMarkHook) coachMarkHook(originFolder ? "coachMarksMoveFileSameFolder" : "coachMarksMoveFile");
}

// Checks the trimmed name for the level on show. `isFile` is always set and tells the caller what
// kind of entry the name clashes with; for names refused at once it is simply true.
bool QKGalleryTracking::verifyName(const std::string& name, bool folder, bool& isFile) const {
    const std::string clean = QKGalleryNames::trim(name);
    // Refused before any probe: a project named so would also hide as a dot file, and a
    // folder of the engine's own names would never sync.
    if (clean.empty() || clean == "." || clean == ".." || (folder && sv::sync::SyncEngine::isEngineFolderName(clean))) {
        isFile = true;
        return false;
    }
    std::vector<QKGalleryNames::Entry> level;
    for (const auto& item : iHandler.getFilesForNode()) level.push_back({item->name, item->isFolder()});
    const auto availability = QKGalleryNames::isFilenameAvailable(clean, level);
    isFile = availability.isFile;
    // A project is checked with its extension on, since that is the name the disk will see. The
    // validity check runs first, and `isFile` is already set by then whichever of the two fails.
    return QKGalleryNames::isValidFilename(folder ? clean : clean + kProjectExtension, folder, iHandler.store().probeFolder()) &&
           availability.available;
}

}  // namespace gallery
