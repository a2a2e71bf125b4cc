// The gallery's project management: the selection modes' bars and cells, the name panel,
// the questions before deleting folders and replacing projects, and the move's folder
// chooser over the store's levels.

#include <algorithm>
#include <optional>
#include <utility>

#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "convert/QKConverterManager.h"
#include "convert/QKStoreFile.h"
#include "gallery/QKGallery.h"
#include "gallery/QKGalleryEditTextPanelModule.h"
#include "gallery/QKGalleryFolderManagementPanelModule.h"
#include "gallery/QKGalleryGrid.h"
#include "gallery/QKGalleryNames.h"
#include "gallery/QKGallerySettingsServices.h"
#include "gallery/QKGalleryTracking.h"
#include "gallery/QKSyncResourceHandler.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "ui/QKAButtons.h"
#include "ui/QKACanvasView.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKImage.h"
#include "ui/QKLabels.h"
#include "utils/QKMetrionWrapper.h"

namespace gallery {

namespace {

// The cell's picture square and the title below it (the layout of layOutItems).
constexpr double kPictureWidth = 150;
// tapItem builds its points from these sizes: a title tap becomes (75, 124), which is 14 below the
// picture, and a picture tap becomes (75, 55), its middle.
constexpr double kPictureHeight = 110;
// The alpha of a cell whose item is not enabled in the current mode. applyCellStates uses it as an
// upper limit, so a fading cell can still go below it.
constexpr double kDimmed = 0.3;
// These four selectors mark state messages that the gallery addresses to itself. manageState tells
// the answers apart by comparing them, so each must stay distinct.
constexpr const char* kCloseNamePanel = "galleryCloseNamePanel";
constexpr const char* kPreviewRead = "galleryNamePreviewRead";
constexpr const char* kDeleteQuestion = "galleryDeleteFolderQuestion";
constexpr const char* kReplaceQuestion = "galleryReplaceQuestion";
// The deleted cells' fade: this many steps, this far apart (ms).
constexpr int kFadeSteps = 5;
// Five steps of 40 ms make the whole fade last about 200 ms.
constexpr double kFadeStepMs = 40;

std::string manageText(const char* key) { return neb::NEBLocale::getStringForKey(key); }

// The search resumes behind the inserted text, so a replacement that contains the mark is not
// replaced again. The mark must not be empty, because an empty string is found at every position
// and the loop would not end.
std::string replaceAll(std::string message, const std::string& mark, const std::string& by) {
    for (auto at = message.find(mark); at != std::string::npos; at = message.find(mark, at + by.size()))
        message.replace(at, mark.size(), by);
    return message;
}

// A static text or a field of the bars, redrawn when it changes.
void setViewText(const neb::NEBObjectPtr& object, const std::string& value) {
    // A missing view, or one that is neither a text nor a field, fails both casts and is left
    // alone, so callers can pass the result of findViewByID directly.
    if (auto text = std::dynamic_pointer_cast<neb::NEBText>(object)) {
        // updateManageBars runs after every tick and mode change, so an unchanged text returns
        // here without a redraw.
        if (text->get_text() == value) return;
        text->set_text(value);
        text->refreshGraphics();
    } else if (auto field = std::dynamic_pointer_cast<neb::NEBTextField>(object)) {
        if (field->get_text() == value) return;
        field->set_text(value);
        field->refreshGraphics();
    }
}

}  // namespace

// What the management flows must remember between messages: the name being edited, the move under
// way, the delete waiting for its answer and the running fade. Panels and alerts answer later, so
// none of this can live in local variables.
struct QKGallery::Manage {
    // RENAME edits the tracked item, NEW_FOLDER comes from the create-folder mode, and
    // BROWSER_FOLDER is a folder made inside the move chooser. endNaming ends the track mode for
    // NEW_FOLDER only, and the sync engine is throttled for RENAME only.
    enum class Naming { NONE, RENAME, NEW_FOLDER, BROWSER_FOLDER };
    Naming naming = Naming::NONE;
    bool folderMode = false;
    // Handed to the panel's text editing: true for a rename, false for both ways of making a new
    // folder, where the proposed name may be kept as it is.
    bool verifyChange = true;
    std::string origText;
    std::string title;
    std::shared_ptr<QKGalleryEditTextPanelModule> namePanel;
    // Held weakly, so the delayed close finds nothing to do if the panel has gone in the meantime.
    std::weak_ptr<QKGalleryEditTextPanelModule> closingNamePanel;
    // The renamed project's picture being read for the panel (at most one), and its file.
    std::shared_ptr<convert::QKConverterManager> previewRead;
    // Compared with the path that comes back in the answer, so a late answer for another project's
    // picture is dropped.
    std::string previewPath;
    bool choosingFolder = false;
    // The folder the chosen items are in. The chooser's OK stays disabled while this is also the
    // folder on show.
    std::string originFolder;
    // The levels that were open before the chooser, given back to the handler by endMoveBrowser.
    std::vector<QKGalleryResourceHandler::HistoryItem> originHistory;
    QKGalleryItemList moving;
    // Empty until a destination is prepared. While it is set, its duplicates are the name clashes
    // still to be asked about.
    std::optional<QKGalleryTracking::Move> move;
    // Kept while the question about folders is open, and taken out again by deleteNow.
    QKGalleryTracking::DeleteRequest pendingDelete;
    // The shared pointers keep deleted items alive, so applyCellStates can still match them to
    // their cells until the fade ends.
    std::vector<std::shared_ptr<QKGalleryItem>> fading;
    double fadeAlpha = 1;
    std::shared_ptr<aeris::Timer> fadeTimer;
};

// Creates the state on first use. The const queries below test iManage themselves, so that merely
// asking does not create it.
QKGallery::Manage& QKGallery::manage() {
    if (!iManage) iManage = std::make_shared<Manage>();
    return *iManage;
}

bool QKGallery::isChoosingMoveFolder() const { return iManage && iManage->choosingFolder; }

bool QKGallery::isNaming() const { return iManage && iManage->naming != Manage::Naming::NONE; }

// The top bar gives way to every flow that has a bar or panel of its own. The picking modes are
// read from iTracking, while publishing is read from iTrackMode.
bool QKGallery::topBarShown() const {
    const int mode = iTracking->trackMode();
    const bool picking = mode == TRACK_DELETE || mode == TRACK_DUPLICATE || mode == TRACK_MOVE;
    return !iCloudBarShown && iTrackMode != TRACK_PUBLISH && iPublishChannels.empty() && !picking && !isNaming() &&
           !isChoosingMoveFolder();
}

void QKGallery::hideTipsForMode() {
    if (auto& hide = QKGallerySettingsServices::hooks().hideCoachMarks) hide();
}

// Does nothing while publishing, naming or choosing a folder, so a mode cannot change underneath a
// flow that relies on it. Otherwise it switches the mode and brings cells and bars into line with
// it.
void QKGallery::setTrackMode(int mode) {
    if (iTrackMode == TRACK_PUBLISH || isNaming() || isChoosingMoveFolder()) return;
    if (mode == TRACK_CREATE_FOLDER) {
        // Set up and applied at once: the name bar for the new folder.
        iTracking->setupTrackMode(TRACK_CREATE_FOLDER);
        // startNaming recognises a new folder by the tracking's TRACK_CREATE_FOLDER, so that mode
        // has to be set up before this call. iTrackMode is left as it is, and endNaming puts the
        // tracking back to TRACK_NONE.
        startNaming(true, manageText("$$$/QKGalleryFolderManagementPanelModule/Enter Folder Name=Enter Folder Name"),
                    manageText("$$$/QKSyncResourceHandler/New Folder=New Folder"), false);
        return;
    }
    // Asking for the mode already on switches it off: a second press of Delete while deleting ends
    // in TRACK_NONE, just as Cancel does.
    if (mode == iTracking->trackMode() || mode == TRACK_NONE) {
        iTracking->cancelTrackMode();
        iTracking->setupTrackMode(TRACK_NONE);
        iTrackMode = TRACK_NONE;
    } else {
        closeCloudBar();
        hideTipsForMode();
        iTracking->setupTrackMode(mode);
        iTrackMode = mode;
    }
    applyCellStates();
    updateManageBars();
}

// Sets which items of the level can be picked. The chooser's own rule is written after
// enableItems, so it has the last word on the enabled flags.
void QKGallery::prepareCells() {
    iTracking->enableItems();
    // The folder chooser takes folders only.
    if (!isChoosingMoveFolder()) return;
    for (const auto& item : iHandler->getFilesForNode()) item->enabled = item->isFolder();
    QKGalleryTracking::showCoachMarks(iHandler->getCurrentFolder() == manage().originFolder);
}

// Copies the item states into the grid's cells. It changes only marks and alpha and loads nothing,
// so it is cheap enough to run for each tick and each step of a fade.
void QKGallery::applyCellStates() {
    const bool publishing = iTrackMode == TRACK_PUBLISH;
    const auto& fading = manage().fading;
    iGrid->updateCells([&](QKGalleryCell& cell) {
        if (!cell.item) return;
        // Publishing keeps its own list of paths, so cells are matched by path here and the items'
        // selected and enabled flags are ignored.
        if (publishing) {
            cell.chosen = std::find(iPublishSelection.begin(), iPublishSelection.end(), cell.path) != iPublishSelection.end();
            cell.alpha = 1;
            return;
        }
        // A cell the mode does not take is dimmed; a picked one shows its mark.
        cell.chosen = cell.item->selected;
        cell.alpha = cell.item->enabled ? 1.0 : kDimmed;
        // The lower alpha wins, so a dimmed cell does not brighten when its fade starts: at a fade
        // of 0.8 it stays at 0.3, and at 0.2 it drops to 0.2.
        if (std::find(fading.begin(), fading.end(), cell.item) != fading.end())
            cell.alpha = std::min(cell.alpha, manage().fadeAlpha);
    });
}

// Shows or hides the canvases inside the bars to match their bar and the grid. Without a grid
// canvas nothing is touched.
void QKGallery::drawBarCanvases() {
    auto view = get_containerView();
    auto grid = view ? std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID("galleryCanvas")) : nullptr;
    if (!grid) return;
    // Out of sight the grid's canvas is hidden; a bar's canvas drawn then would take the
    // back buffer from the screen in front (the editor's, the media browser's).
    const bool onShow = grid->get_visible();
    // Only direct children of the container's own subviews are looked at, so a canvas nested
    // deeper in a bar is not switched here.
    for (const auto& bar : view->get_subviews())
        for (const auto& child : bar->get_subviews()) {
            auto canvas = std::dynamic_pointer_cast<ui::QKACanvasView>(child);
            const bool draws = onShow && bar->get_visible();
            // Visibility is set only when it differs, which spares canvases that are already in
            // the right state.
            if (canvas && canvas->get_visible() != draws) canvas->set_visible(draws);
        }
}

// Works out every bar and button afresh from the current modes and keeps nothing from the last
// call, so any flow can call it after changing its state. Without a container it does nothing.
void QKGallery::updateManageBars() {
    auto view = get_containerView();
    if (!view) return;
    auto find = [&view](const std::string& id) { return std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID(id)); };
    const int mode = iTracking->trackMode();
    // The tracking stays in TRACK_MOVE while the chooser is open, so the mode alone cannot tell
    // picking projects from picking their destination.
    const bool selecting = (mode == TRACK_DELETE || mode == TRACK_DUPLICATE || mode == TRACK_MOVE) && !isChoosingMoveFolder();
    const bool naming = isNaming();
    // Naming a new folder inside the chooser hides the chooser's bar. It comes back when endNaming
    // calls this method again.
    const bool choosing = isChoosingMoveFolder() && !naming;
    const bool publishing = iTrackMode == TRACK_PUBLISH;
    auto show = [&find](const char* id, bool visible) {
        if (auto bar = find(id)) bar->set_visible(visible);
    };
    show("galleryMoveBar", choosing);
    show("gallerySelectBar", selecting && !naming);
    show("gallerySelectFolders", selecting && mode == TRACK_MOVE);
    show("galleryPublishBar", publishing && !naming);
    show("galleryChannelBar", !iPublishChannels.empty() && !naming && !choosing && !selecting && !publishing);
    show("galleryTopBar", topBarShown());
    // New projects come in only while the screen is browsing.
    show("galleryImportBar", !naming && !choosing && !selecting && !publishing);
    // Has to follow the show calls, because each canvas takes its visibility from its bar.
    drawBarCanvases();
    auto setText = [&view](const char* id, const std::string& value) { setViewText(view->findViewByID(id), value); };
    auto enable = [&view](const char* id, bool enabled, const std::string& title = {}) {
        setBarButton(std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID(id)), enabled, title);
    };
    if (selecting) {
        // For a mode without texts of its own, the delete wording is used instead.
        const auto texts = QKGalleryTracking::infoTexts(mode, "", "");
        setText("gallerySelectTitle",
                texts.texts ? texts.title : manageText("$$$/QKGallery/Delete Projects=Delete Projects"));
        setText("gallerySelectSubtitle", texts.texts ? texts.subtitle
                                                     : manageText("$$$/QKGallery/Select projects and folders to be deleted.=Select projects and folders to be deleted."));
        // The OK button carries the number of ticked items and is disabled at zero. It is redrawn
        // only when the number or the enabled state changes.
        const std::size_t count = iTracking->selection().size();
        if (auto ok = std::dynamic_pointer_cast<ui::QKNumberedButton>(view->findViewByID("gallerySelectOK"));
            ok && (ok->get_numberValue() != double(count) || ok->get_enabled() != (count > 0))) {
            ok->set_numberValue(double(count));
            ok->set_enabled(count > 0);
            ok->refreshGraphics();
        }
    }
    if (choosing) {
        const std::string folder = iHandler->getCurrentFolder();
        // The top level has no name of its own, so the store's is shown. Elsewhere the last part
        // of the path is taken: "/Trips/Rome" shows "Rome".
        setText("galleryMoveFolder", folder == "/" ? iHandler->uiName() : folder.substr(folder.find_last_of('/') + 1));
        // Not into the folder the projects are in.
        enable("galleryMoveOK", folder != manage().originFolder);
    }
    // No flow is under way, which is when a new one may start.
    const bool idle = !selecting && !naming && !choosing && !publishing;
    // Each command is offered while the level holds something for it to pick, and stays
    // pressable in its own mode, where a second press leaves it.
    const auto offered = [&](int command) {
        return (idle && iTracking->hasItemsFor(command)) || (selecting && mode == command);
    };
    enable("galleryDeleteButton", offered(TRACK_DELETE));
    enable("galleryDuplicateButton", offered(TRACK_DUPLICATE));
    enable("galleryMoveButton", offered(TRACK_MOVE));
    // Needs no items to work on, so unlike the three commands above it is offered on an empty
    // level too.
    enable("galleryNewFolderButton", idle);
    // The bar that shows now may take more rows than the one before.
    fitBars();
}

// Turns a tap into the action the tracking decides on. An item that is null or no longer in the
// current level is ignored, since the tracking addresses items by their index in that level.
void QKGallery::tapItem(const std::shared_ptr<QKGalleryItem>& item, bool onTitle) {
    const auto& level = iHandler->getFilesForNode();
    const auto found = std::find(level.begin(), level.end(), item);
    if (!item || found == level.end()) return;
    // In the chooser a tap can only go down into a folder. Titles and projects do nothing, so no
    // rename or project opens in the middle of a move.
    if (isChoosingMoveFolder()) {
        if (!onTitle && item->isFolder()) iHandler->enterFolder(item);
        return;
    }
    // The grid has already decided whether the title or the picture was hit, but trackItem expects
    // a point in the cell, so a representative one is made for each.
    const auto point = onTitle ? std::pair{kPictureWidth / 2, kPictureHeight + 14} : std::pair{kPictureWidth / 2, kPictureHeight / 2};
    switch (iTracking->trackItem(std::size_t(found - level.begin()), point, kPictureWidth, kPictureHeight)) {
        case QKGalleryTracking::Tap::OPEN_FOLDER: iHandler->enterFolder(item); break;
        case QKGalleryTracking::Tap::OPEN_PROJECT: openProjectAt(iHandler->store().nativePath(item->file.path)); break;
        case QKGalleryTracking::Tap::RENAME:
            startNaming(item->isFolder(),
                        item->isFolder() ? manageText("$$$/QKGalleryFolderManagementPanelModule/Rename Folder=Rename Folder")
                                         : manageText("$$$/QKGalleryEditTextPanelModule/Rename Project=Rename Project"),
                        item->file.basename, true);
            break;
        // A tick changes only marks and the count on OK, so the level need not be loaded again.
        case QKGalleryTracking::Tap::TOGGLED:
            applyCellStates();
            updateManageBars();
            break;
        default: break;
    }
}

// Carries out the mode for the ticked items when OK is pressed. Duplicating finishes here, whereas
// deleting folders and moving go on through later messages.
void QKGallery::applyTrackMode() {
    const int mode = iTracking->trackMode();
    if (iTracking->selection().empty()) return;
    if (mode == TRACK_DELETE) {
        // Stored rather than kept local, because the answer to the question arrives later through
        // manageState.
        manage().pendingDelete = iTracking->deleteRequest();
        if (manage().pendingDelete.askFirst) {
            askDeleteFolders();
        } else {
            deleteNow(false);
        }
    } else if (mode == TRACK_DUPLICATE) {
        std::vector<std::string> errors;
        // Oldest tick first.
        const auto chosen = iTracking->selection();
        // The selection lists the newest tick first, hence the reverse walk. Ticking A and then B
        // duplicates A before B.
        for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
            std::string error;
            // An empty result means the copy failed and the reason is in error. The loop goes on,
            // so one failure does not stop the other copies.
            if (iTracking->duplicateItem(**it, &error).empty()) errors.push_back(error);
            // Each copy counts for the next one's name.
            iHandler->historyInvokeAgain();
        }
        setTrackMode(TRACK_NONE);
        refresh();
        showError(errors);
    } else if (mode == TRACK_MOVE) {
        startMoveBrowser();
    }
}

// Puts the two counts into the question. With 2 folders holding 7 projects it reads "2 folder(s)
// with 7 project(s)". Nothing is deleted until manageState receives the answer under
// kDeleteQuestion.
void QKGallery::askDeleteFolders() {
    const auto& request = manage().pendingDelete;
    std::string message = manageText(
        "$$$/QKSyncResourceHandler/DeleteFolders=The selection holds %1 folder(s) with %2 project(s) inside. Delete the folders with everything in them, or the selected projects only?");
    message = replaceAll(replaceAll(message, "%1", std::to_string(request.folders)), "%2",
                         std::to_string(request.projectsInFolders));
    ui::QKAlertPanelModule::showAlert(sharedAs<neb::NEBObject>(), get_containerView(), nullptr,
                                      manageText("$$$/QKSyncResourceHandler/Delete Folders=Delete Folders"), message,
                                      manageText("$$$/QKSyncResourceHandler/Projects Only=Projects Only"),
                                      manageText("$$$/QKSyncResourceHandler/Delete All=Delete All"),
                                      std::make_shared<neb::NEBStateMessage>(kDeleteQuestion, sharedAs<neb::NEBObject>()));
}

// Deletes the pending request at once and then lets its cells fade. With withFolders false the
// chosen folders are left out and only the projects picked directly go.
void QKGallery::deleteNow(bool withFolders) {
    auto& m = manage();
    // Copied before the pending request is cleared, since the list of files to delete is still
    // read from it below.
    const auto request = m.pendingDelete;
    m.pendingDelete = {};
    const auto chosen = withFolders ? request.files : QKGalleryTracking::withoutFolders(request.files);
    // The cells of what goes fade before their items leave the level.
    const auto& level = iHandler->getFilesForNode();
    // Only items of the level on show have a cell to fade. The search has to run before
    // deleteItems, while they are still listed there.
    for (const auto& item : chosen)
        if (std::find(level.begin(), level.end(), item) != level.end()) m.fading.push_back(item);
    // setTrackMode below applies the cell states, so the alpha has to be back at 1 by then for the
    // fade to start from full view.
    m.fadeAlpha = 1;
    const auto errors = iTracking->deleteItems(chosen);
    setTrackMode(TRACK_NONE);
    showError(errors);
    fadeDeletedCells();
}

// Starts the fade of the listed cells. With none listed the level is refreshed at once; otherwise
// fadeStep does that at the end.
void QKGallery::fadeDeletedCells() {
    auto& m = manage();
    if (m.fading.empty()) {
        refresh();
        return;
    }
    // One timer serves all fading cells. Starting again while a fade runs replaces the timer, and
    // the cells already listed fade along with the new ones.
    if (m.fadeTimer) m.fadeTimer->stop();
    m.fadeTimer = std::make_shared<aeris::Timer>(kFadeStepMs, kFadeSteps);
    m.fadeTimer->addEventListener(aeris::TimerEvent::TIMER, sharedAs<QKGallery>(), &QKGallery::fadeStep);
    m.fadeTimer->start();
}

// Adds one item to the fade. The check keeps an item from being listed twice when it is already on
// its way out.
void QKGallery::fadeOutItem(const std::shared_ptr<QKGalleryItem>& item) {
    auto& m = manage();
    if (std::find(m.fading.begin(), m.fading.end(), item) == m.fading.end()) m.fading.push_back(item);
    fadeDeletedCells();
}

// Runs on each timer event. At counts 1 to 5 the alpha is 0.8, 0.6, 0.4, 0.2 and 0. Without a
// timer it goes straight to 0 and finishes.
void QKGallery::fadeStep() {
    auto& m = manage();
    m.fadeAlpha = m.fadeTimer ? 1.0 - double(m.fadeTimer->currentCount()) / kFadeSteps : 0.0;
    applyCellStates();
    // The items are let go and the level refreshed only after the last step, since a refresh
    // before that would end the fade early.
    if (m.fadeTimer && m.fadeTimer->currentCount() < kFadeSteps) return;
    if (m.fadeTimer) m.fadeTimer->stop();
    m.fadeTimer = nullptr;
    m.fading.clear();
    m.fadeAlpha = 1;
    refresh();
}

// Turns the grid into a folder chooser for the ticked items. The tracking's mode stays TRACK_MOVE,
// and it is choosingFolder that changes how taps, cells and bars behave.
void QKGallery::startMoveBrowser() {
    auto& m = manage();
    // Set before the top level loads, so the cells prepared for it already follow the chooser's
    // rule.
    m.choosingFolder = true;
    // Folder, history and selection are noted before clearHistory, because afterwards the handler
    // no longer stands at the level the user came from.
    m.originFolder = iHandler->getCurrentFolder();
    m.originHistory = iHandler->history();
    m.moving = iTracking->selection();
    m.move.reset();
    // The chooser starts at the store's top level.
    iHandler->clearHistory();
    iHandler->loadHistory();
}

// Prepares the move into the folder on show. If there is nothing to carry out, the chooser closes
// and the former level returns.
void QKGallery::moveHere() {
    auto& m = manage();
    m.move = iTracking->prepareMove(m.moving, m.originFolder, iHandler->getCurrentFolder());
    if (!m.move) {
        endMoveBrowser();
        return;
    }
    nextClash();
}

// One step of a loop that runs through messages: it asks about the first remaining clash and
// returns, and manageState records the answer and calls it again. Once no duplicates are left, the
// move is carried out.
void QKGallery::nextClash() {
    auto& m = manage();
    if (!m.move) return;
    if (!m.move->duplicates.empty()) {
        // Only the name behind the last slash goes into the question, so "/Trips/Sunset" asks
        // about "Sunset".
        const std::string path = m.move->duplicates.front()->file.path;
        ui::QKAlertPanelModule::showAlert(sharedAs<neb::NEBObject>(), get_containerView(), nullptr,
                                          manageText("$$$/QKSyncResourceHandler/Replace Project=Replace Project"),
                                          QKGalleryTracking::clashText(path.substr(path.find_last_of('/') + 1)),
                                          manageText("$$$/QKSyncResourceHandler/Don't Replace=Don't Replace"),
                                          manageText("$$$/QKSyncResourceHandler/Replace=Replace"),
                                          std::make_shared<neb::NEBStateMessage>(kReplaceQuestion, sharedAs<neb::NEBObject>()));
        return;
    }
    // Has to run before endMoveBrowser, which resets the prepared move. Errors are shown last,
    // over the restored level.
    const auto errors = iTracking->carryOutMove(*m.move);
    endMoveBrowser();
    showError(errors);
}

// The other way to choose a destination: a panel over the grid instead of the grid itself. It
// needs the move mode and at least one ticked item.
void QKGallery::openFolderPanel() {
    auto container = get_containerView();
    if (!container || iTracking->trackMode() != TRACK_MOVE || iTracking->selection().empty()) return;
    // A static initialiser runs once, so the panel class is defined before the first openPanel and
    // not again on later calls.
    static const bool defined = [] {
        QKGalleryFolderManagementPanelModule::defineClass();
        return true;
    }();
    (void)defined;
    aeris::Point centre(0, 0);
    container->openPanel(nullptr, QKGalleryFolderManagementPanelModule::MODULE_ID, sharedAs<neb::NEBObject>(),
                         ui::QKBasePanelModule::POSITION_MODE_CENTER, &centre, true,
                         QKGalleryFolderManagementPanelModule::MODULE_ID);
}

// The common end of a move, whether carried out, cancelled or without a destination. It clears the
// move and leaves the mode before the level is shown again, so the cells come back in their normal
// state.
void QKGallery::endMoveBrowser() {
    auto& m = manage();
    m.choosingFolder = false;
    m.move.reset();
    m.moving.clear();
    iTracking->cancelTrackMode();
    iTracking->setupTrackMode(TRACK_NONE);
    iTrackMode = TRACK_NONE;
    // Filled only by the chooser, which left the level. After the folder panel it is empty, the
    // handler is still at the right level, and a refresh is enough.
    auto history = std::move(m.originHistory);
    // A moved-from vector is not guaranteed to be empty, so it is cleared explicitly. Old levels
    // left here would be restored after the next move.
    m.originHistory.clear();
    if (history.empty()) {
        refresh();
    } else {
        iHandler->restoreHistory(std::move(history));
    }
    updateManageBars();
}

// Opens the name panel for a rename or a new folder. The result comes back through nameDone or
// endNaming, and if the panel cannot be opened the naming ends here again.
void QKGallery::startNaming(bool folderMode, const std::string& title, const std::string& name, bool verifyChange) {
    auto& m = manage();
    // The chooser is tested first: the tracking is in TRACK_MOVE there, which would otherwise
    // count as a rename.
    m.naming = isChoosingMoveFolder() ? Manage::Naming::BROWSER_FOLDER
                                      : (iTracking->trackMode() == TRACK_CREATE_FOLDER ? Manage::Naming::NEW_FOLDER : Manage::Naming::RENAME);
    m.folderMode = folderMode;
    m.verifyChange = verifyChange;
    // All naming fields are filled in before openPanel, because the panel's set-up notice arrives
    // during that call and namePanelSetup reads them.
    m.origText = name;
    m.title = title;
    // Paired with the release in endNaming, which also runs when the panel fails to open.
    if (m.naming == Manage::Naming::RENAME) throttleSyncEngine(true);
    static const bool defined = [] {
        QKGalleryEditTextPanelModule::defineClass();
        return true;
    }();
    (void)defined;
    auto container = get_containerView();
    aeris::Point origin(0, 0);
    // The panel fills itself in from its set-up notice (namePanelSetup).
    auto panel = container ? container->openPanel(nullptr, QKGalleryEditTextPanelModule::MODULE_ID, sharedAs<neb::NEBObject>(),
                                                  ui::QKBasePanelModule::POSITION_MODE_FULLSCREEN, &origin, false,
                                                  QKGalleryEditTextPanelModule::MODULE_ID)
                           : nullptr;
    // manageMessage may already have stored the panel during set-up. This assignment settles it,
    // leaving null when there is no container or the panel is of another type.
    m.namePanel = std::dynamic_pointer_cast<QKGalleryEditTextPanelModule>(panel);
    if (!m.namePanel) {
        endNaming();
        return;
    }
    if (auto analytics = utils::QKMetrionWrapper::instance()) analytics->trackAppSpecific("Gallery: Rename File");
    updateManageBars();
}

// Fills the opening panel with title, mode and text. For a renamed project it also looks for a
// picture: first in the grid's cells, then in the handler's known ones, and only then by reading
// the file.
void QKGallery::namePanelSetup(const std::shared_ptr<QKGalleryEditTextPanelModule>& panel) {
    auto& m = manage();
    panel->set_title(m.title);
    panel->set_folderMode(m.folderMode);
    panel->setupTextEditing(m.origText, "", m.verifyChange);
    // Folders and new names have no picture, so the panel stays without one.
    auto item = m.naming == Manage::Naming::RENAME ? iTracking->currentTrackedItem() : nullptr;
    if (!item || item->isFolder()) return;
    // The picture the cell shows or the one kept when it was read; otherwise a read of the
    // converter's, as the grid's are, its answer given to the panel still open.
    const std::string shownPath = iHandler->store().nativePath(item->file.path);
    // A cell marked as read ends the search even if its thumbnail is null. showPreview then leaves
    // the panel as it is, and no second read is started.
    for (const auto& cell : iGrid->cells()) {
        if (cell.kind != QKGalleryCell::Kind::Project || cell.path != shownPath || !cell.thumbnailRead) continue;
        showPreview(cell.thumbnail);
        return;
    }
    if (auto known = iHandler->knownThumbnailForItem(*item)) {
        showPreview(*known);
        return;
    }
    // At most one read exists at a time, so an earlier one is given up before a new one starts.
    cancelPreviewRead();
    const std::string path = iHandler->thumbnailPathForItem(*item);
    m.previewRead = path.empty() ? nullptr : convert::QKConverterManager::create();
    // Without a path or a converter the panel simply works without a picture.
    if (!m.previewRead) return;
    m.previewPath = path;
    auto answer = std::make_shared<neb::NEBStateMessage>(kPreviewRead, sharedAs<neb::NEBObject>());
    // The path travels with the message so that previewRead can tell which project the answer
    // belongs to.
    answer->set_data(aeris::Value::map({{"path", path}}));
    m.previewRead->convertTo(aeris::Value(std::make_shared<convert::QKStoreFile>(path)),
                             convert::QKConverterManager::CONTENTTYPE_THUMBNAIL, answer,
                             convert::QKConverterManager::PATH_FILE_TO_THUMBNAIL);
}

// Does nothing without a thumbnail or an open name panel, so it can be called with whatever a cell
// or a read delivers.
void QKGallery::showPreview(const std::shared_ptr<aeris::BitmapData>& thumbnail) {
    if (!thumbnail || !iManage || !iManage->namePanel) return;
    auto picture = std::make_shared<ui::QKImage>();
    picture->initFromDisplayObject(std::make_shared<aeris::Bitmap>(thumbnail));
    iManage->namePanel->setupPreviewImage(picture);
}

// Drops the read under way, if there is one. The path is cleared and the field emptied before
// cancel runs, so no read counts as current by then.
void QKGallery::cancelPreviewRead() {
    if (!iManage) return;
    iManage->previewPath.clear();
    // A cancelled read answers nothing.
    if (auto read = std::exchange(iManage->previewRead, nullptr)) {
        read->cancel();
        read->deleteModule();
    }
}

// Takes the converter's answers. It returns true in every case, since a message with this selector
// concerns nobody else.
bool QKGallery::previewRead(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& state = message->get_state();
    const bool complete = state == convert::QKConverterManager::CONVERSION_COMPLETE;
    // States other than complete and error are only steps on the way, so the read stays in place.
    if (!complete && state != convert::QKConverterManager::CONVERSION_ERROR) return true;
    if (!iManage || !iManage->previewRead) return true;
    const aeris::Value data = message->get_data();
    // An answer for a different path belongs to a read that has been replaced, and must not touch
    // the current one.
    const bool current = data.isMap() && data.get("path").stringOr() == iManage->previewPath;
    if (!current) return true;
    iManage->previewPath.clear();
    // The converter is released after success and error alike, while a picture is shown only after
    // success.
    if (auto read = std::exchange(iManage->previewRead, nullptr)) read->deleteModule();
    if (complete) showPreview(data.get("result").asObject<aeris::BitmapData>());
    return true;
}

// Checks the text while it is being typed. The verdict is the return value, and isFile is put into
// the message's data beside it.
bool QKGallery::verifyTypedName(const std::shared_ptr<neb::NEBControlMessage>& message) {
    aeris::Value data = message->get_data();
    // Data that is missing or not a string is checked as an empty name.
    const std::string name = data.isMap() && data.get("text").isString() ? data.get("text").asString() : "";
    bool isFile = true;
    const bool free = iTracking->verifyName(name, manage().folderMode, isFile);
    if (data.isMap()) data.set("isFile", isFile);
    return free;
}

// Applies the accepted name. An empty error string means success, and both ways of making a folder
// share the createFolder branch.
void QKGallery::nameDone(const std::string& name) {
    auto& m = manage();
    std::string error;
    if (m.naming == Manage::Naming::RENAME) {
        // The tracked item has to be read before endNaming, which sets it to null.
        if (auto item = iTracking->currentTrackedItem()) error = iTracking->renameItem(*item, name);
    } else {
        error = iTracking->createFolder(name);
    }
    endNaming();
    refresh();
    if (!error.empty()) showError({error});
}

// The common end of naming, for Done, Cancel, a closed panel and one that did not open. It resets
// the naming state, stops the picture read and brings the bars back.
void QKGallery::endNaming() {
    auto& m = manage();
    // The kind is remembered first because the steps below still depend on it, while the field
    // must already be NONE when updateManageBars asks isNaming.
    const auto naming = m.naming;
    m.naming = Manage::Naming::NONE;
    // Done and Cancel close the panel on the next turn, once its own answer has ended;
    // only that panel (an error alert may have opened meanwhile).
    if (m.namePanel) {
        m.closingNamePanel = m.namePanel;
        m.namePanel = nullptr;
        std::make_shared<neb::NEBStateMessage>(kCloseNamePanel, sharedAs<neb::NEBObject>(), "None")->sendLater(0);
    }
    cancelPreviewRead();
    if (naming == Manage::Naming::RENAME) throttleSyncEngine(false);
    keyboardWentDown();
    iTracking->set_currentTrackedItem(nullptr);
    // A new folder's mode ends with its name; a rename leaves the mode as it was.
    if (naming == Manage::Naming::NEW_FOLDER) {
        // A folder named inside the chooser does not come this way, so the chooser stays open and
        // the move can go on.
        iTracking->cancelTrackMode();
        iTracking->setupTrackMode(TRACK_NONE);
    }
    updateManageBars();
}

// However many errors a batch collects, the alert shows the first one; an empty list shows
// nothing.
void QKGallery::showError(const std::vector<std::string>& errors) {
    if (!errors.empty()) alert(manageText("$$$/QKGalleryFolderManagementPanelModule/Error=Error"), errors.front());
}

// The name panel has a table of its own because its set-up notice shares a selector with the
// folder panel's, and each needs a different handler.
const neb::NEBDispatchTable& QKGallery::namePanelMessages() {
    using T = neb::NEBDispatchTable;
    static const T table(nullptr,
                         {
                             T::entry(ui::QKBasePanelModule::SELECTOR_SETUP, &QKGallery::onNamePanelSetup),
                             T::entry(QKGalleryEditTextPanelModule::TEXT_VERIFICATION, &QKGallery::onNameVerify),
                             T::entry(QKGalleryEditTextPanelModule::EDITING_DONE, &QKGallery::onNameDone),
                             T::entry(QKGalleryEditTextPanelModule::EDITING_CANCELED, &QKGallery::onNameCanceled),
                             T::entry(ui::QKBasePanelModule::SELECTOR_CLOSE, &QKGallery::onNamePanelClosed),
                         });
    return table;
}

// Handlers for the bars' buttons and the folder panel. The mode buttons share one template, so a
// further mode needs only another entry.
const neb::NEBDispatchTable& QKGallery::manageMessages() {
    using T = neb::NEBDispatchTable;
    using G = QKGallery;
    static const T table(nullptr,
                         {
                             T::entry("galleryDelete", &G::onTrackMode<TRACK_DELETE>),
                             T::entry("galleryDuplicate", &G::onTrackMode<TRACK_DUPLICATE>),
                             T::entry("galleryMove", &G::onTrackMode<TRACK_MOVE>),
                             T::entry("galleryNewFolder", &G::onTrackMode<TRACK_CREATE_FOLDER>),
                             T::entry("gallerySelectOK", &G::onSelectOK),
                             T::entry("gallerySelectFolders", &G::onSelectFolders),
                             T::entry(ui::QKBasePanelModule::SELECTOR_SETUP, &G::onFolderPanelSetup),
                             T::entry(QKGalleryFolderManagementPanelModule::SELECTOR_OK, &G::onFolderPanelOK),
                             T::entry(QKGalleryFolderManagementPanelModule::SELECTOR_CANCEL, &G::onFolderPanelCancel),
                             T::entry("gallerySelectCancel", &G::onTrackMode<TRACK_NONE>),
                             T::entry("galleryMoveOK", &G::onMoveOK),
                             T::entry("galleryMoveCancel", &G::onMoveCancel),
                             T::entry("galleryMoveNewFolder", &G::onMoveNewFolder),
                         });
    return table;
}

// Sends a message to the name panel's table or the general one. Returning false tells the caller
// that the message was not taken here.
bool QKGallery::manageMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    // Null for any other sender, such as a bar's button, and such messages go straight to the
    // general table.
    auto namePanel = std::dynamic_pointer_cast<QKGalleryEditTextPanelModule>(message->get_sender());
    // The set-up notice comes while the panel opens, before the opener holds it.
    if (namePanel && isNaming() && !manage().namePanel && selector == ui::QKBasePanelModule::SELECTOR_SETUP)
        manage().namePanel = namePanel;
    // Every message of the naming panel is taken, the ones without a handler too.
    if (namePanel && isNaming() && namePanel == manage().namePanel) {
        if (auto handler = namePanelMessages().find(selector)) return (*handler)(*this, message);
        return true;
    }
    if (auto handler = manageMessages().find(selector)) return (*handler)(*this, message);
    return false;
}

bool QKGallery::onNamePanelSetup(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // The cast cannot fail here: manageMessage uses this table only for a sender that is the
    // current name panel.
    namePanelSetup(std::dynamic_pointer_cast<QKGalleryEditTextPanelModule>(message->get_sender()));
    return true;
}

// The return value is the verdict on the name, not a sign that the message was handled.
bool QKGallery::onNameVerify(const std::shared_ptr<neb::NEBControlMessage>& message) {
    return verifyTypedName(message);
}

bool QKGallery::onNameDone(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const aeris::Value data = message->get_data();
    nameDone(data.isMap() && data.get("text").isString() ? data.get("text").asString() : "");
    return true;
}

bool QKGallery::onNameCanceled(const std::shared_ptr<neb::NEBControlMessage>&) {
    endNaming();
    return true;
}

bool QKGallery::onNamePanelClosed(const std::shared_ptr<neb::NEBControlMessage>&) {
    // Closed some other way (the back key): nothing is renamed.
    manage().namePanel = nullptr;
    // With namePanel already null, endNaming sends no delayed close for a panel that is closing
    // anyway.
    endNaming();
    return true;
}

// The mode is a template argument, so each table entry gets a handler of its own without reading
// anything from the message. TRACK_NONE serves as Cancel.
template <int mode>
bool QKGallery::onTrackMode(const std::shared_ptr<neb::NEBControlMessage>&) {
    setTrackMode(mode);
    return true;
}

bool QKGallery::onSelectOK(const std::shared_ptr<neb::NEBControlMessage>&) {
    applyTrackMode();
    return true;
}

bool QKGallery::onSelectFolders(const std::shared_ptr<neb::NEBControlMessage>&) {
    openFolderPanel();
    return true;
}

bool QKGallery::onFolderPanelSetup(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto panel = std::dynamic_pointer_cast<QKGalleryFolderManagementPanelModule>(message->get_sender());
    // Other panels send the same set-up selector. Returning false leaves their notices to the
    // caller.
    if (!panel) return false;
    panel->set_syncHandler(iHandler);
    panel->set_numberOfMoveFiles(int(iTracking->selection().size()));
    panel->set_originPath(iHandler->getCurrentFolder());
    return true;
}

// Closes the folder panel and moves into its destination, going through the same clash questions
// as the chooser.
bool QKGallery::onFolderPanelOK(const std::shared_ptr<neb::NEBControlMessage>& message) {
    auto panel = std::dynamic_pointer_cast<ui::QKBasePanelModule>(message->get_sender());
    if (auto container = get_containerView(); container && panel) container->closePanel(panel);
    const aeris::Value data = message->get_data();
    // No usable destination gives an empty string, which leaves the move unset and just ends the
    // mode.
    const std::string destination =
        data.isMap() && data.get("destination").isString() ? data.get("destination").asString() : "";
    auto& m = manage();
    // The chooser was not opened on this way, so the origin and the items are noted here instead
    // of in startMoveBrowser.
    m.originFolder = iHandler->getCurrentFolder();
    m.moving = iTracking->selection();
    m.move = destination.empty() ? std::nullopt : iTracking->prepareMove(m.moving, m.originFolder, destination);
    if (m.move) {
        nextClash();
    } else {
        endMoveBrowser();
    }
    return true;
}

// Only the ticks are dropped. The move mode itself is not left here, so other items can be picked.
bool QKGallery::onFolderPanelCancel(const std::shared_ptr<neb::NEBControlMessage>&) {
    iTracking->clearSelection();
    refresh();
    return true;
}

bool QKGallery::onMoveOK(const std::shared_ptr<neb::NEBControlMessage>&) {
    // Repeats the condition under which updateManageBars enables the button, so the move never
    // targets the folder it starts from.
    if (isChoosingMoveFolder() && iHandler->getCurrentFolder() != manage().originFolder) moveHere();
    return true;
}

bool QKGallery::onMoveCancel(const std::shared_ptr<neb::NEBControlMessage>&) {
    if (isChoosingMoveFolder()) endMoveBrowser();
    return true;
}

bool QKGallery::onMoveNewFolder(const std::shared_ptr<neb::NEBControlMessage>&) {
    // Not while a name is already being typed, which would open a second panel over the first.
    // startNaming sees the open chooser and records BROWSER_FOLDER.
    if (isChoosingMoveFolder() && !isNaming())
        startNaming(true, manageText("$$$/QKGalleryFolderManagementPanelModule/Enter Folder Name=Enter Folder Name"),
                    manageText("$$$/QKGalleryFolderManagementPanelModule/New Folder=New Folder"), false);
    return true;
}

// Receives the delayed messages and alert answers the gallery addressed to itself. A selector it
// knows is taken even when there is nothing left to do.
bool QKGallery::manageState(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == kPreviewRead) return previewRead(message);
    if (selector == kCloseNamePanel) {
        // Reads iManage directly so that a late message does not create the state. A panel that
        // has already gone gives null and nothing is closed.
        auto panel = iManage ? iManage->closingNamePanel.lock() : nullptr;
        if (auto container = get_containerView(); container && panel) container->closePanel(panel);
        return true;
    }
    const bool ok = message->get_state() == ui::QKAlertPanelModule::RESPONSE_OK;
    // False when the alert ends without either button. For the delete question that means nothing
    // is deleted.
    const bool answered = ok || message->get_state() == ui::QKAlertPanelModule::RESPONSE_CANCEL;
    if (selector == kDeleteQuestion) {
        // "deleteFolderDelete" deletes everything chosen, "deleteFolderCancel" the projects only.
        if (answered) deleteNow(ok);
        return true;
    }
    if (selector == kReplaceQuestion) {
        // "replaceFileDo" or "replaceFileDont"; closing the question keeps the project too.
        if (answered && iManage && iManage->move) {
            // The answer is recorded in the prepared move first, so nextClash sees the updated
            // list and either asks again or carries the move out.
            QKGalleryTracking::answerClash(*iManage->move, ok);
            nextClash();
        }
        return true;
    }
    return false;
}

}  // namespace gallery
