// The editor's command dispatcher: every bar button, menu item and layers-panel item that
// reaches the document arrives here as a control message. Work that rewrites pixels or the
// selection, and the start of the heavy processors, is deferred to the activity spinner.
#include <algorithm>
#include <functional>
#include <map>
#include <utility>

#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKBaseTumulusHandler.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKLayerView.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBInterfaceHooks.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBView.h"
#include "utils/QKDebugOutput.h"

namespace editor::app {

namespace {

using Message = std::shared_ptr<neb::NEBControlMessage>;

// Handed by defer to wrapWithNativeSpinner, so the commands that go through defer share this one
// value.
constexpr int kSpinnerDelay = 500;
// The layers panel: the room kept above the bottom bar, and the least height (a row of
// layers and its buttons).
constexpr double kLayerViewGap = 8, kLeastLayerViewHeight = 120;
constexpr const char* kHardwareBack = "QKApplicationHardwareBack";
// The media browser panel's reports.
constexpr const char* kMediaSelected = "QKMediaManagerMediaSelected";
// Selectors are matched as whole strings, so this spelling is part of the message's name and has
// to equal what is sent.
constexpr const char* kMediaCanceled = "QKMediaManagerCancled";
// Sent by cmdHardwareBack to the running processor. It has no row in commandTable, as the model
// sends it and does not take it.
constexpr const char* kProcessorCancel = "QKPanelImageProcessorCancel";

// One command that starts a processor. The selector finds the row, the id and class go to
// getProcessorForID, and the page goes to trackAppSpecific. The id is what tells processors apart:
// "gradient" and "alphaMask" name the same class under two ids.
struct ProcessorRow {
    const char* selector;
    const char* processorID;
    const char* processorClass;
    const char* page;
};

// Deferred, after the visibility check, on the working rectangle.
const std::vector<ProcessorRow> kProcessorRows = {
    {"transform", "transformProcessor", "QKTransformProcessor", "Editor Toolbar: Transform"},
    {"warp", "warpProcessor", "QKWarpProcessor", "Others Menu: Warp"},
    {"render", "renderProcessor", "QKRenderProcessor", "Others Menu: Render"},
    {"gradient", "gradientProcessor", "QKGradientProcessor", "Others Menu: Add Gradient"},
    {"alphaMask", "alphaMaskProcessor", "QKGradientProcessor", "Others Menu: Add Fade"},
};

// Started at once, outside the deferred rows.
constexpr ProcessorRow kLensflareRow{"lensflare", "lensflareProcessor", "QKLensFlareProcessor",
                                     "Others Menu: Lensflare"};
// Crop is deferred like the rows above but skips the visibility check, so it can't be one of
// kProcessorRows: cmdProcessor would refuse it on a hidden layer.
constexpr ProcessorRow kCropRow{"crop", "cropProcessor", "QKCropProcessor", "Others Menu: Crop"};

// One command that opens a panel. The moduleID alone does not name a panel:
// "columnListPanelModule" serves both "topBarMoreItem" and "topBarEditItem", and the refID tells
// the two apart.
struct PanelRow {
    const char* selector;
    const char* moduleID;
    const char* refID;
};

// commandTable registers these selectors and cmdOpenPanel reads the same rows, so a new panel
// button needs a row here and no handler of its own.
const std::vector<PanelRow> kPanelRows = {
    {"resize", "resizeDocumentPanelModule", "resizePanel"},
    {"rotate", "rotateDocumentPanelModule", "rotatePanel"},
    {"topBarAdjustmentItem", "adjustmentListPanelModule", "adjustmentListPanel"},
    {"topBarFxItem", "effectsListPanelModule", "fxListPanel"},
    {"topBarMoreItem", "columnListPanelModule", "otherListPanel"},
    {"topBarSelectionItem", "baseListPanelModule", "selectionListPanel"},
    // The edit and selection grid: "actionListPanel" is filled by nothing.
    {"topBarEditItem", "columnListPanelModule", "editSelectionListPanel"},
    // The media browser; its choice comes back as MEDIA_SELECTED.
    {"addImage", "mediaManagerPanelModule", "mediaManagerPanel"},
};

// One selection command. The titleKey names its undo group, and the page is what gets tracked.
struct SelectionRow {
    const char* selector;
    const char* titleKey;
    const char* page;
};

// cmdSelection tells the first three apart by selector and treats whatever is left as
// "selectAlpha". A further row needs its own branch there, or it would select the layer's pixels.
const std::vector<SelectionRow> kSelectionRows = {
    {"selectAll", "$$$/QKModel/Select All=Select All", "Selection Menu: Select All"},
    {"clearSelection", "$$$/QKModel/Clear Selection=Clear Selection", "Selection Menu: Deselect"},
    {"invertSelection", "$$$/QKModel/Invert Selection=Invert Selection", "Selection Menu: Inverse"},
    {"selectAlpha", "$$$/QKSelectionTool/Select Opaque Pixel=Select Opaque Pixel", "Selection Menu: Select Pixels"},
};

// Returns the first row with this selector, or nullptr. The pointer leads into the table itself;
// since the tables are constant and live as long as the program, deferred work may keep it.
template <class Row>
const Row* findRow(const std::vector<Row>& rows, const std::string& selector) {
    // The std::string on the left makes this a comparison of characters, not of pointers.
    auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return selector == row.selector; });
    return it == rows.end() ? nullptr : &*it;
}

}  // namespace

// Pairs each selector with the member function that carries it out. The table is built at the
// first call and then shared. It reads the row tables above, so it must not be called before those
// are initialised, for instance from a static initialiser elsewhere. The order matters only for a
// selector listed twice: controlMessage runs the first match.
const std::vector<std::pair<std::string, QKModel::CommandFunction>>& QKModel::commandTable() {
    static const std::vector<std::pair<std::string, CommandFunction>> table = [] {
        std::vector<std::pair<std::string, CommandFunction>> rows = {
            {neb::NEBUndoManager::SELECTOR_UNDOCHANGED, &QKModel::cmdUndoChanged},
            {"undo", &QKModel::cmdUndo},
            {"redo", &QKModel::cmdRedo},
            {"QKPanelModuleSetup", &QKModel::cmdPanelSetup},
            {"QKPanelModuleClose", &QKModel::cmdPanelClose},
            {"showLayers", &QKModel::cmdShowLayers},
        };
        // One handler for all six, since the message is passed on whole and the layer manager
        // reads the selector from it.
        for (const char* s : {"newFromCameraRoll", "newFromGoogle", "newFromFacebook", "newFromCloud", "newFromCamera",
                              "addPhotoLayer"})
            rows.emplace_back(s, &QKModel::cmdPhotoLayer);
        // The selector doubles as the operation's name: cmdRotate hands it unchanged to
        // transformImage.
        for (const char* s : {"Rotate90CW", "Rotate90CCW", "Rotate180", "FlipHorizontal", "FlipVertical"})
            rows.emplace_back(s, &QKModel::cmdRotate);
        // Registered from the very table in which cmdProcessor looks the selector up. That is why
        // the handler may use the row it finds without a null check; the same holds for the panel
        // and selection rows below.
        for (const auto& row : kProcessorRows) rows.emplace_back(row.selector, &QKModel::cmdProcessor);
        rows.emplace_back("lensflare", &QKModel::cmdLensflare);
        rows.emplace_back("liveCamera", &QKModel::cmdLiveCamera);
        rows.emplace_back("crop", &QKModel::cmdCrop);
        for (const auto& row : kPanelRows) rows.emplace_back(row.selector, &QKModel::cmdOpenPanel);
        rows.emplace_back("editText", &QKModel::cmdEditText);
        rows.emplace_back("editWebText", &QKModel::cmdEditWebText);
        for (const auto& row : kSelectionRows) rows.emplace_back(row.selector, &QKModel::cmdSelection);
        for (const char* s : {"featherSelection", "transformSelection", "sizeSelection", "refineEdge"})
            rows.emplace_back(s, &QKModel::cmdSelectionProcessor);
        for (const char* s : {"actionCut", "actionCopy", "actionCopyMerged", "actionClear", "actionExtract"})
            rows.emplace_back(s, &QKModel::cmdEdit);
        rows.emplace_back("actionPaste", &QKModel::cmdPaste);
        rows.emplace_back("toggleGPUMode", &QKModel::cmdToggleGPUMode);
        // Both reports of the media browser go to one handler, which tells them apart by the
        // selector.
        rows.emplace_back(kMediaSelected, &QKModel::cmdMediaSelected);
        rows.emplace_back(kMediaCanceled, &QKModel::cmdMediaSelected);
        rows.emplace_back("showCursor", &QKModel::cmdShowCursor);
        rows.emplace_back("savePicture", &QKModel::cmdSavePicture);
        rows.emplace_back(kHardwareBack, &QKModel::cmdHardwareBack);
        return rows;
    }();
    return table;
}

// Looks in the deferred rows first, then in the two single ones. "alphaMask" gives
// "QKGradientProcessor" and "crop" gives "QKCropProcessor". An empty string means that the
// selector is in none of these rows, not that it starts no processor: "featherSelection" gives an
// empty string too.
std::string QKModel::processorClassFor(const std::string& selector) {
    if (const ProcessorRow* row = findRow(kProcessorRows, selector)) return row->processorClass;
    for (const ProcessorRow* row : {&kLensflareRow, &kCropRow})
        if (selector == row->selector) return row->processorClass;
    return "";
}

// Answers for commandTable alone. Effects, adjustments and panel messages are taken earlier in
// controlMessage, so "tint" is false here although the model handles it.
bool QKModel::handlesCommand(const std::string& selector) {
    const auto& table = commandTable();
    return std::any_of(table.begin(), table.end(), [&](const auto& row) { return row.first == selector; });
}

// Offers the message to the adjustments, the effects and the panels, then to the command table;
// the first to return true ends the search. A selector used by one of the earlier handlers
// therefore hides a table row of the same name. False tells the sender that nobody here took the
// message.
bool QKModel::controlMessage(const Message& message) {
    if (adjustmentMessage(message) || fxMessage(message)) return true;
    if (resizePanelMessage(message) || panelMessage(message)) return true;
    const std::string& selector = message->get_selector();
    for (const auto& [name, function] : commandTable()) {
        if (name != selector) continue;
        // A test message asks whether the command is handled; nothing is carried out.
        if (message->get_isTestMessage()) {
            // For the photo-layer selectors the layer manager gives the answer, and it gets the
            // message still marked as a test. For the other rows true means that the selector is
            // known, not that the command would succeed: "liveCamera" is answered true even at the
            // layer limit.
            if (function == &QKModel::cmdPhotoLayer) return iLayerManager->handleControlMessage(message);
            return true;
        }
        // The handler's own result goes back to the sender. It can be false for a known selector,
        // as when cmdHardwareBack finds no application.
        return (this->*function)(message);
    }
    return false;
}

// Queues work behind the spinner. The work may run after the calling handler has returned, so it
// must capture copies or pointers to the constant rows, never references to the message or to
// locals. It gets the model as an argument instead of capturing this, because only a weak pointer
// is held meanwhile and a waiting command does not keep the document alive.
void QKModel::defer(std::function<void(QKModel&)> work) {
    std::weak_ptr<QKModel> weak = sharedAs<QKModel>();
    QKModelServices::instance()->wrapWithNativeSpinner(kSpinnerDelay, [weak, work = std::move(work)] {
        // Once locked, this pointer keeps the model alive until the work is done, even if the work
        // drops other references to it.
        auto self = weak.lock();
        // The document may have been closed since: its work goes with it.
        if (!self || !self->isOpenDocument()) return;
        work(*self);
        // Its picture follows at once: the next frame tick came up to a frame interval later
        // (42 ms when idle), as long again as a flip of 20 big layers takes.
        aeris::MainLoop::instance()->requestRender();
    });
}

// Runs op at once between creating and submitting one undo group, so whatever op records is undone
// in a single step. As op has finished when this returns, it may capture by reference. The group
// is submitted whatever op did; an operation that can turn out to do nothing has to build its
// group itself, as cmdRotate does. If op throws, nothing is submitted.
void QKModel::groupedOperation(const std::string& titleKey,
                               const std::function<void(const neb::NEBUndoGroupPtr&)>& op) {
    auto undoGroup = iUndoManager->createGroup(neb::NEBLocale::getStringForKey(titleKey), "", nullptr);
    op(undoGroup);
    undoGroup->submit();
}

// Without a selection the rectangle is the whole document: (0, 0, 800, 600) for one of 800 by 600.
// With one it is the selection's bounds. Callers set it just before they start the processor, so
// that it reflects the selection of that moment.
void QKModel::setWorkingRectFromSelection() {
    if (iSelection->empty()) {
        iWorkingRect = aeris::Rectangle(0, 0, iWidth, iHeight);
    } else {
        iWorkingRect = iSelection->getRect();
    }
}

// Does no more than fetch and start. Checking the layer's visibility, setting the working
// rectangle and deferring are left to the caller, as the commands differ in which of these they
// need.
void QKModel::startProcessor(const std::string& id, const std::string& className) {
    auto services = QKModelServices::instance();
    services->startUIFilter(*this, services->getProcessorForID(id, className));
}

void QKModel::closePanels() { QKModelServices::instance()->forceCloseChildren(*this); }

// Brings the model in line with its undo history after a change: the buttons, the unsaved flag,
// the cached stage, the GPU compositor and an open menu panel.
bool QKModel::cmdUndoChanged(const Message& message) {
    // A notice from another undo manager counts as handled but changes nothing. That covers a late
    // one from the manager deleteModel has replaced.
    if (message->get_sender() != iUndoManager) return true;
    if (iUndoButton && iRedoButton) updateUndoButtons();
    const bool saved = iUndoManager->isSaveState();
    // Leaves iDirty as the opposite of saved: if both are true or both false, the flag is turned
    // over. Undoing back to the saved state thus clears it.
    if (iDirty == saved) iDirty = !saved;
    // Must follow the line above, which would otherwise clear the flag: a document opened from a
    // bitmap counts as unsaved even at the save state.
    if (iOpenedFromBitmap) iDirty = true;
    if (iEditorView) iEditorView->invalidateStageCache();
    // GPU View shows the layers as they were when it began until told.
    if (iEditorView && iEditorView->gpuMode)
        if (auto compositor = QKBaseTumulusHandler::get_instance()) compositor->modelPixelsChanged();
    if (iMenuPanelModule) refreshPanel(iMenuPanelModule);
    return true;
}

namespace {

// A step whose pixels are not at hand stays as it is, and the window says why.
void undoOrSay(QKModel& model, const std::function<void()>& step) {
    // Only an IOError becomes an alert, with its own text as the message. Any other exception
    // passes on to whoever runs the deferred work.
    try {
        step();
    } catch (const aeris::IOError& error) {
        neb::NEBInterfaceHooks::showAlert(
            neb::NEBInterfaceHooks::AlertKind::Warning, model.sharedAs<neb::NEBObject>(), "undoFailed",
            neb::NEBLocale::getStringForKey("$$$/QKModel/UndoFileFailedTitle=Undo Not Possible"), error.what(), "", "",
            "OK_TITLE", nullptr);
    }
}

}  // namespace

// The catching is done inside the deferred work, as that is where the step runs and may throw. The
// buttons and the unsaved flag are not touched here; cmdUndoChanged looks after them.
bool QKModel::cmdUndo(const Message&) {
    defer([](QKModel& self) { undoOrSay(self, [&] { self.iUndoManager->undoGroup(); }); });
    return true;
}

bool QKModel::cmdRedo(const Message&) {
    defer([](QKModel& self) { undoOrSay(self, [&] { self.iUndoManager->redoGroup(); }); });
    return true;
}

bool QKModel::cmdPanelSetup(const Message& message) {
    setupPanel(message->get_sender());
    return true;
}

bool QKModel::cmdPanelClose(const Message& message) {
    closePanel(message->get_sender());
    return true;
}

// A toggle with a third state. A panel in view is hidden and a hidden one is shown, but one that
// fitLayerViewToPanels took away for a dialog is brought back by closing the dialog.
bool QKModel::cmdShowLayers(const Message&) {
    if (!iLayerView) return true;
    // A panel a dialog took away is shut as far as the user sees: the tap shows it.
    if (iLayerView->get_visible() && !iLayerViewUnderDialog) {
        iLayerView->set_visible(false);
        return true;
    }
    // Shown under a dialog it would not be seen: the dialog closes, as the panels open close
    // at a tap on any other button of the bar.
    if (iLayerViewUnderDialog || layerViewUnderDialog()) closePanels();
    // Cleared because the panel is now shown at the user's wish. Left set, it would make
    // fitLayerViewToPanels treat the panel as one it still has to restore.
    iLayerViewUnderDialog = false;
    iLayerView->set_visible(true);
    // Has to come after set_visible, since fitLayerView returns at once for a hidden panel.
    fitLayerView();
    return true;
}

// Sets the panel's height from the height it was drawn with and the room down to the bottom bar or
// the container's end, whichever is higher. Hidden panels are left alone, so this must be called
// again when one is shown.
void QKModel::fitLayerView() {
    if (!iLayerView || !iLayerView->get_visible()) return;
    // Its buttons keep to its bottom: a panel drawn for a tall window ends above the bottom
    // bar (the tool options' row counted), shorter where the window is.
    if (iLayerViewDrawn.first.lock() != iLayerView) iLayerViewDrawn = {iLayerView, iLayerView->get_height()};
    // The height from the first time this view was fitted, kept with a weak pointer to that view.
    // Measuring the present height instead would make every shrinking permanent. A new layer view
    // does not match the pointer and is measured afresh.
    const double drawn = iLayerViewDrawn.second;
    auto container = iLayerView->get_superview();
    // Without a container the limit is worked out from the drawn height alone.
    double below = container ? container->get_height() : drawn + iLayerView->get_y();
    if (iBottomBar && iBottomBar->get_visible()) below = std::min(below, iBottomBar->get_y());
    // Drawn 500 high at y 60 with the bar at 540, the panel gets 540 - 8 - 60 = 472. With the bar
    // at 700 there is room for 632, and it keeps its 500. With the bar at 150 only 82 would be
    // left, so it gets the least height of 120 and reaches past the bar's top.
    const double height = std::max(kLeastLayerViewHeight, std::min(drawn, below - kLayerViewGap - iLayerView->get_y()));
    if (height != iLayerView->get_height()) iLayerView->sizeTo(iLayerView->get_width(), height);
    // It shows the current layer's row, however far the list was scrolled from it.
    if (auto list = iLayerManager ? iLayerManager->layerView() : nullptr; list && iLayerManager->currentLayer())
        list->scrollItemVisible(iLayerManager->currentLayer());
}

// Tests whether a centred panel's box overlaps the layers panel's rectangle. The comparisons are
// strict, so touching edges do not count: a box ending at 700 leaves a panel starting at x 700
// free. Visibility plays no part, which lets callers ask about a panel that is hidden just now.
bool QKModel::layerViewUnderDialog() {
    if (!iLayerView) return false;
    const auto boxes = QKModelServices::instance()->panelBoxes(*this);
    const double x = iLayerView->get_x(), y = iLayerView->get_y();
    return std::any_of(boxes.begin(), boxes.end(), [&](const auto& box) {
        return box.place == QKModelServices::PanelBox::Centre && box.left < x + iLayerView->get_width() &&
               x < box.right && box.top < y + iLayerView->get_height() && y < box.bottom;
    });
}

// Adapts the layers panel to the other panels in three steps: it goes away under a dialog, moves
// left of panels on the right, and gets shorter above panels at the bottom. Each step remembers
// what it changed (iLayerViewUnderDialog, iLayerViewRightGap, iLayerViewBesidePanel) and takes it
// back once its cause has gone, so this has to run both when panels open and when they close.
void QKModel::fitLayerViewToPanels() {
    if (!iLayerView) return;
    const auto boxes = QKModelServices::instance()->panelBoxes(*this);
    const double y = iLayerView->get_y();
    // A dialog over it (Add Image's browser, a question) takes it away until it closes: the
    // part left beside the dialog took presses meant for neither.
    const bool underDialog = layerViewUnderDialog();
    // The flag is set only for a panel that was visible. One the user had hidden before the dialog
    // came stays hidden after it.
    if (underDialog && iLayerView->get_visible()) {
        iLayerView->set_visible(false);
        iLayerViewUnderDialog = true;
    } else if (!underDialog && iLayerViewUnderDialog) {
        iLayerView->set_visible(true);
        iLayerViewUnderDialog = false;
    }
    // A hidden panel is neither moved nor sized. Any remembered gap or height is kept for the next
    // call that finds it visible.
    if (!iLayerView->get_visible()) return;
    // The leftmost edge among the right-hand panels that share some height with the layers panel:
    // for edges at 900 and 850 it is 850. It stays empty if there are none.
    std::optional<double> left;
    for (const auto& box : boxes)
        if (box.place == QKModelServices::PanelBox::Right && box.top < y + iLayerView->get_height() && y < box.bottom)
            left = std::min(left.value_or(box.left), box.left);
    // Called without an edge too, as that is what moves the panel back.
    besideRightPanels(left);
    // The highest top among the bottom panels. One that starts at or above the layers panel's own
    // top is passed over, since no height could end above it.
    std::optional<double> top;
    for (double t : QKModelServices::instance()->bottomPanelTops(*this))
        if (t > iLayerView->get_y()) top = std::min(top.value_or(t), t);
    if (!top) {
        // The bars may be on their way back: the height it had, not one fitted to them now.
        if (!iLayerViewBesidePanel) return;
        iLayerView->sizeTo(iLayerView->get_width(), *iLayerViewBesidePanel);
        iLayerViewBesidePanel.reset();
    } else {
        // Remembered only when the first bottom panel appears, and before the sizing below. Taken
        // again while a panel is open, it would record the shortened height and the full one would
        // be lost.
        if (!iLayerViewBesidePanel) iLayerViewBesidePanel = iLayerView->get_height();
        // Worked out from the remembered height, so the panel can also grow when a bottom panel
        // gets lower. From 472 at y 60 with a panel's top at 400 it becomes 400 - 8 - 60 = 332,
        // and it does not go below 120.
        const double height = std::max(kLeastLayerViewHeight,
                                       std::min(*iLayerViewBesidePanel, *top - kLayerViewGap - iLayerView->get_y()));
        if (height != iLayerView->get_height()) iLayerView->sizeTo(iLayerView->get_width(), height);
    }
    // A change of height can move the current layer's row out of sight, so the list is scrolled to
    // it again.
    if (auto list = iLayerManager ? iLayerManager->layerView() : nullptr; list && iLayerManager->currentLayer())
        list->scrollItemVisible(iLayerManager->currentLayer());
}

// Moves the layers panel left of the given edge, or back to its place if there is none. The caller
// must have made sure that iLayerView exists. The place is kept as the distance from the
// container's right edge, not as an x, so it still holds after the container's width has changed.
void QKModel::besideRightPanels(std::optional<double> left) {
    auto container = iLayerView->get_superview();
    if (!container) return;
    const double W = container->get_width(), w = iLayerView->get_width();
    const double top = iLayerView->get_y();
    // With no gap remembered the panel stands where it belongs. The gap is taken once, before the
    // first move; later calls would measure the moved position.
    if (!iLayerViewRightGap) {
        if (!left) return;
        iLayerViewRightGap = W - iLayerView->get_x() - w;
    }
    // Whole beside them, its buttons in reach; back at its place once they have gone.
    double x = W - *iLayerViewRightGap - w;
    // In a container 1000 wide, a panel 200 wide at x 780 has a gap of 20. With an edge at 760 it
    // goes to 760 - 8 - 200 = 552. An edge at 150 would give -58, so it stops at 0 and the two
    // overlap.
    if (left) {
        x = std::max(0.0, std::min(x, *left - kLayerViewGap - w));
    } else {
        // Forgotten only after x has been worked out from it, so the next panel on the right
        // measures the gap anew.
        iLayerViewRightGap.reset();
    }
    if (x != iLayerView->get_x()) iLayerView->moveTo(x, top);
}

// The use is tracked whatever the layer manager answers. Test messages do not come through here,
// as controlMessage sends them straight to the manager, so merely asking is not counted.
bool QKModel::cmdPhotoLayer(const Message& message) {
    QKModelServices::instance()->trackAppSpecific("Editor Toolbar: Add Photo Layer");
    return iLayerManager->handleControlMessage(message);
}

bool QKModel::cmdRotate(const Message& message) {
    iTransformSelector = message->get_selector();
    // The work carries out the selector it was dispatched with, whatever came after.
    const std::string selector = iTransformSelector;
    defer([selector](QKModel& self) {
        auto group =
            self.iUndoManager->createGroup(neb::NEBLocale::getStringForKey("$$$/QKModel/Rotate=Rotate"), "", nullptr);
        // A transform that returns false leaves its group unsubmitted. groupedOperation would
        // submit it in any case.
        if (self.transformImage(selector, group)) group->submit();
    });
    closePanels();
    QKModelServices::instance()->trackAppSpecific("Others Menu: Rotate");
    return true;
}

// Visibility and working rectangle are looked at inside the deferred work, so they are those of
// the moment the processor starts. The use is tracked even if the check then stops the start.
bool QKModel::cmdProcessor(const Message& message) {
    const ProcessorRow* row = findRow(kProcessorRows, message->get_selector());
    defer([row](QKModel& self) {
        if (!self.checkLayerVisible()) return;
        self.setWorkingRectFromSelection();
        self.startProcessor(row->processorID, row->processorClass);
    });
    QKModelServices::instance()->trackAppSpecific(row->page);
    return true;
}

// The steps of cmdProcessor, but carried out before the handler returns.
bool QKModel::cmdLensflare(const Message&) {
    if (checkLayerVisible()) {
        setWorkingRectFromSelection();
        startProcessor(kLensflareRow.processorID, kLensflareRow.processorClass);
    }
    QKModelServices::instance()->trackAppSpecific(kLensflareRow.page);
    return true;
}

// Goes through the layer limit, the visibility checks and the orientation lock in turn;
// onCameraFillOrientationOk starts the processor once the lock is granted.
bool QKModel::cmdLiveCamera(const Message& message) {
    auto services = QKModelServices::instance();
    const std::string os = services->osDescription();
    // Looks for the names anywhere in the text, so a longer name that contains "iPhone4" counts as
    // well.
    const bool isLimitedDevice = os.find("iPod") != std::string::npos || os.find("iPhone4") != std::string::npos;
    // Comes to 1 in the plain case, 1.1 with a selection, 2.5 on a limited device and 2.75 with
    // both.
    const double securityFactor = (isLimitedDevice ? 2.5 : 1) * (iSelection->empty() ? 1 : 1.1);
    // The camera needs room for one more layer, so reaching the limit is enough: with a limit of
    // 10, the tenth layer already brings the warning.
    if (static_cast<int>(iLayerList.size()) >= maxLayers(securityFactor)) {
        showNoMoreLayersWarning(message->get_selector());
    } else if (checkLayerVisible() && checkLayerFillVisible()) {
        closePanels();
        std::weak_ptr<QKModel> weak = sharedAs<QKModel>();
        // The callback can come after the document was closed, so it holds the model weakly and
        // asks again whether the document is open.
        services->acquireOrientationLock("landscape", [weak] {
            if (auto self = weak.lock(); self && self->isOpenDocument()) self->onCameraFillOrientationOk();
        });
    }
    services->trackAppSpecific("Others Menu: Camera");
    return true;
}

bool QKModel::cmdCrop(const Message&) {
    defer([](QKModel& self) {
        self.setWorkingRectFromSelection();
        self.startProcessor(kCropRow.processorID, kCropRow.processorClass);
    });
    QKModelServices::instance()->trackAppSpecific(kCropRow.page);
    return true;
}

bool QKModel::cmdOpenPanel(const Message& message) {
    const PanelRow* row = findRow(kPanelRows, message->get_selector());
    QKModelServices::instance()->openPanel(*this, row->moduleID, row->refID);
    return true;
}

// Text works on the whole document whatever is selected, so the rectangle is set directly and not
// through setWorkingRectFromSelection.
bool QKModel::cmdEditText(const Message&) {
    if (!iLayerManager->canCreateNewLayer("newText", true)) return true;
    iWorkingRect = aeris::Rectangle(0, 0, iWidth, iHeight);
    startProcessor("textProcessor", "QKTextProcessor");
    return true;
}

// Starts one of two text processors, chosen by the interface language. The use is tracked even if
// no layer could be created.
bool QKModel::cmdEditWebText(const Message&) {
    auto services = QKModelServices::instance();
    if (iLayerManager->canCreateNewLayer("newText", true)) {
        iWorkingRect = aeris::Rectangle(0, 0, iWidth, iHeight);
        const std::string language = services->language();
        const bool isKringel = language == "ja" || language == "zh-CN" || language == "zh-TR" || language == "ko" ||
                               language == "zh-hans" || language == "zh-hant";
        const bool isCyrillic = language == "ru";
        const bool isUnknown = language == "xu";
        // "ja" or "ru" leads to QKTextProcessor, "de" to QKWebTextProcessor. Codes are compared
        // whole, so each variant of a language has to be listed by itself.
        const bool installedFonts = isKringel || isCyrillic || isUnknown;
        if (installedFonts)
            startProcessor("textProcessor", "QKTextProcessor");
        else
            startProcessor("webTextProcessor", "QKWebTextProcessor");
    }
    services->trackAppSpecific("Others Menu: Add Text");
    return true;
}

bool QKModel::cmdSelection(const Message& message) {
    const SelectionRow* row = findRow(kSelectionRows, message->get_selector());
    const std::string selector = row->selector;
    // The row may be captured as a pointer because its table is constant; the selector is a copy,
    // as the message may be gone by then. The undo group is created inside the deferred work too,
    // so it is open only while the selection changes.
    defer([row, selector](QKModel& self) {
        self.groupedOperation(row->titleKey, [&](const neb::NEBUndoGroupPtr& group) {
            if (selector == "selectAll") {
                self.iSelection->selectAll(group);
            } else if (selector == "clearSelection") {
                self.iSelection->clear(group, true);
            } else if (selector == "invertSelection") {
                self.iSelection->invert(group);
            } else {
                self.iLayerManager->selectPixels(self.iLayerManager->currentLayer(), group);
            }
        });
    });
    closePanels();
    QKModelServices::instance()->trackAppSpecific(row->page);
    return true;
}

// Feather and refine are started with startUI after a null check, the other two through
// startProcessor. None of them is deferred or sets the working rectangle.
bool QKModel::cmdSelectionProcessor(const Message& message) {
    auto services = QKModelServices::instance();
    const std::string& selector = message->get_selector();
    if (selector == "featherSelection" || selector == "refineEdge") {
        // Only refining asks for a visible layer. If that fails, the message still counts as
        // handled, but nothing is tracked.
        if (selector == "refineEdge" && !checkLayerVisible()) return true;
        const bool feather = selector == "featherSelection";
        auto processor = feather ? services->getProcessorForID("featherSelectionProcessor", "QKFeatherSelectionProcessor")
                                 : services->getProcessorForID("refineEdgeProcessor", "QKRefineEdgeProcessor");
        if (processor) {
            services->startUI(*this, processor);
        } else {
            // Nothing to start: the processor manager holds no such processor.
            utils::QKDebugOutput::debugStr("QKModel: no processor for " + selector);
        }
        services->trackAppSpecific(feather ? "Selection Menu: Feather" : "Selection Menu: Refine");
    } else if (selector == "transformSelection") {
        startProcessor("selectionTransformProcessor", "QKSelectionTransformProcessor");
        services->trackAppSpecific("Selection Menu: Transform");
    } else {
        startProcessor("sizeSelectionProcessor", "QKSizeSelectionProcessor");
        services->trackAppSpecific("Selection Menu: Resize");
    }
    return true;
}

// The last branch stands for "actionExtract". A further edit command needs a branch of its own, a
// place in commandTable and a page in the map below.
bool QKModel::cmdEdit(const Message& message) {
    const std::string selector = message->get_selector();
    defer([selector](QKModel& self) {
        if (selector == "actionCut") {
            self.cutCommand();
        } else if (selector == "actionCopy") {
            self.copyCommand();
        } else if (selector == "actionCopyMerged") {
            self.copyMergedCommand();
        } else if (selector == "actionClear") {
            self.clearCommand();
        } else {
            self.extractCommand();
        }
    });
    closePanels();
    static const std::map<std::string, std::string> kPages = {{"actionCut", "Action Menu: Cut"},
                                                              {"actionCopy", "Action Menu: Copy"},
                                                              {"actionCopyMerged", "Action Menu: Copy Merged"},
                                                              {"actionClear", "Action Menu: Clear"},
                                                              {"actionExtract", "Action Menu: Extract"}};
    // at() throws for a selector without a page, so the map has to cover each selector registered
    // for this handler.
    QKModelServices::instance()->trackAppSpecific(kPages.at(selector));
    return true;
}

bool QKModel::cmdPaste(const Message&) {
    if (iLayerManager->canCreateNewLayer("paste", true)) pasteFromClipboardTransform();
    QKModelServices::instance()->trackAppSpecific("Action Menu: Paste");
    return true;
}

// The mode is read from the view, and the model keeps no copy that could differ. While it is on,
// cmdUndoChanged reports to the compositor and fxMessage prefers an effect's GPU form.
bool QKModel::cmdToggleGPUMode(const Message&) {
    closePanels();
    if (!iEditorView) return true;
    if (iEditorView->gpuMode) {
        iEditorView->stopGPUMode();
    } else {
        iEditorView->startGPUMode();
    }
    return true;
}

// A picture chosen in the media browser joins the document as a photo layer to place.
bool QKModel::cmdMediaSelected(const Message& message) {
    const aeris::Value data = message->get_data();
    // Data that is not a map, or that holds no BitmapData, gives a null bitmap. A selection report
    // then changes nothing here, and the browser is not closed.
    auto bitmap = data.isMap() ? data.get("bitmapData").asObject<aeris::BitmapData>() : nullptr;
    if (message->get_selector() == kMediaSelected && bitmap)
        QKModelServices::instance()->addTransformPhotoLayer(*this, bitmap);
    // Cancelled (its Cancel, or Escape as on every other panel): the browser leaves.
    else if (message->get_selector() == kMediaCanceled)
        closePanels();
    return true;
}

bool QKModel::cmdSavePicture(const Message&) {
    closePanels();
    // The save dialog and the writing belong to the application's document commands.
    QKModelServices::instance()->runDocumentCommand("QKDocumentSavePicture");
    return true;
}

// The flag is turned over even without a view. When the cursor is switched on it starts at the
// middle of the view, converted to bitmap coordinates, since cursorPosition is kept in those; it
// is placed before its thumb is shown. Switching off leaves the position alone.
bool QKModel::cmdShowCursor(const Message&) {
    iShowCursor = !iShowCursor;
    if (iEditorView) {
        if (iShowCursor) {
            const aeris::Point pos =
                iEditorView->viewToBitmapPoint(aeris::Point(iEditorView->width / 2, iEditorView->height / 2));
            iEditorView->cursorPosition.x = pos.x;
            iEditorView->cursorPosition.y = pos.y;
            iEditorView->updateCursor();
        }
        iEditorView->showCursorThumb(iShowCursor);
    }
    closePanels();
    QKModelServices::instance()->trackAppSpecific("Action Menu: Toggle Pointer");
    return true;
}

// One press goes back one level: a running processor is cancelled, and only without one does the
// application get "backToGallery". The result is that of the message sent.
bool QKModel::cmdHardwareBack(const Message&) {
    QKModelServices::instance()->cancelAllCommands();
    auto processor = iEditorView ? iEditorView->currentProcessor() : nullptr;
    auto self = sharedAs<neb::NEBObject>();
    if (!processor) {
        if (iEditorView) iEditorView->endZLayers();
        auto application = neb::NEBApplication::get_instance();
        if (!application) return false;  // nobody to go back to
        return neb::NEBControlMessage::send(application, "backToGallery", self,
                                            neb::NEBControlMessage::STATE_NONE);
    }
    return neb::NEBControlMessage::send(processor, kProcessorCancel, self, neb::NEBControlMessage::STATE_NONE);
}

// Takes the document apart from the outside in. The container leaves the screen before its
// contents are released, and the view itself is deleted after the layers.
void QKModel::deleteModel() {
    if (iContainerView) iContainerView->removeFromSuperview();
    releaseModel();
    // A fresh manager replaces the old one, so the model lets go of the old undo steps while
    // iUndoManager stays usable for code that still reaches it.
    iUndoManager = neb::NEBObject::create<neb::NEBUndoManager>();
    if (iContainerView) iContainerView->deleteView();
    iContainerView = nullptr;
    deleteModule();
    // The views' pictures went after the layers (releaseModel dropped those kept then).
    aeris::BitmapData::dropKept();
}

}  // namespace editor::app
