// The gradient processor's editing session: panel set-up and close, the preview, apply
// and cancel, the preset list's messages and the selectors of the panel.

#include <algorithm>
#include <cmath>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKGradientProcessor.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBViewStack.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKGradientEditorInterface.h"
#include "ui/QKItemViewInterface.h"
#include "ui/QKProcessorViewInterface.h"
#include "utils/QKUtils.h"

namespace editor::processor {

using aeris::Point;
using aeris::Value;

namespace {

// refID of the small list panel with the type and reverse commands. Its set-up message reaches the
// same setupPanel as the main panel's, so this value tells the two apart.
constexpr const char* kEditPanelRef = "editPanelButton";

// Apply and cancel hand over the full document rather than iStartRect, because composePreview also
// writes the pixels outside the working rectangle.
aeris::Rectangle wholeDocument(const app::QKModel& model) {
    return aeris::Rectangle(0, 0, model.width(), model.height());
}

}  // namespace

// Only asks the container to open the panel; the session itself is built in setupPanel when the
// panel's set-up message arrives. iModel has to be stored before openPanel, since setupPanel gives
// up when it cannot lock the model.
void QKGradientProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                  const std::shared_ptr<::ui::QKBasePanelModule>&) {
    iViewMode = VIEW_MODE_ITEMS;
    iModel = model;
    auto container = model ? std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model->containerView()) : nullptr;
    if (container)
        container->openPanel(nullptr, MODULE_ID, sharedAs<neb::NEBObject>(),
                             ::ui::QKBasePanelModule::POSITION_MODE_BOTTOM, nullptr, false, MODULE_ID, 0, 200);
}

// Answers the set-up message of two panels. The list panel just gets its three rows and returns;
// the main panel starts the session. A null module, another refID or a model that is gone leaves
// everything untouched.
void QKGradientProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (!module) return;
    if (module->get_refID() == kEditPanelRef) {
        auto list = std::dynamic_pointer_cast<::ui::QKBaseListPanelModule>(module);
        if (!list) return;
        // Each row holds a locale key with its default text after the equals sign, an icon name
        // and a selector. The selectors have to match entries in panelMessages, or a tap on the
        // row would fall through to the base class.
        const char* items[][3] = {
            {"$$$/gradientProcessor/Linear Type=Linear Type", "panelIconGradientLinear", "gradientLinearSelector"},
            {"$$$/gradientProcessor/Radial Type=Radial Type", "panelIconGradientRadial", "gradientRadialSelector"},
            {"$$$/gradientProcessor/Reverse Spots=Reverse Spots", "panelIconGradientReverse", "gradientReverseSelector"}};
        for (const auto& item : items)
            list->addItem("none", neb::NEBLocale::getStringForKey(item[0]), item[1], item[2], sharedAs<neb::NEBObject>(),
                          Value(), false, false);
        return;
    }
    if (module->get_refID() != MODULE_ID) return;
    auto model = iModel.lock();
    if (!model) return;
    // The store is read just when no presets are in memory, so a later opening keeps the list and
    // the current gradient that closePanel left behind.
    if (iGradientList.empty()) loadGradients();
    auto layer = model->layerManager()->currentLayer();
    // A fade mask shows a faded copy of the layer in the working bitmap. With the layer still
    // visible underneath, its full pixels would show through and hide the fade.
    if (layer) layer->setBitmapVisible(!iIsAlpha);
    // A fresh history keeps undo from reaching steps of an earlier opening. It also changes which
    // sender onUndoChanged accepts.
    resetUndoManager();
    // Stored before the panelObject lookups further down, which give null without an open panel.
    iModule = module;
    module->set_dontClose(true);
    if (auto refs = module->get_refDispatcher()) refs->set_delegate(sharedAs<neb::NEBObject>());
    model->startModal(false, "none");
    const aeris::Rectangle rect = model->workingRect();
    // The fade mask skips this because composePreview overwrites the full working bitmap with the
    // layer's pixels or with transparency.
    if (!iIsAlpha)
        if (auto working = model->layerManager()->workingBitmapData()) working->fillRect(rect, 0x00000000);
    // Has to exist before updateGradient, which does nothing while the map is null. A plain
    // gradient never draws into the map, so there it merely marks the session as open.
    iGradientMap = std::make_shared<aeris::BitmapData>(model->width(), model->height(), true, 0x00000000);
    // Set ahead of the first preview, because drawGradient fills exactly this rectangle.
    iStartRect = rect;
    setToGradientObject(iCurrentGradient);
    updateGradient();
    initSelection();
    updateSelection();
    updateUndoButtons();
    // The flag keeps the registration single if set-up runs again without a close in between;
    // closePanel unregisters and clears it.
    if (!iListening) {
        neb::NEBMessage::registerForBroadcast(neb::NEBUndoManager::SELECTOR_UNDOCHANGED, sharedAs<neb::NEBObject>());
        iListening = true;
    }
    // The list is given just a count. Its cells are drawn when it sends SELECTOR_UPDATE, which
    // listViewMsg answers, and the item size of 60 fits the drawing there: a margin of 7, a frame
    // of 46 and again 7.
    if (auto list = std::dynamic_pointer_cast<::ui::QKItemViewInterface>(panelObject("listView"))) {
        list->set_type(::ui::QKItemViewInterface::TYPE_LIST);
        list->set_target(sharedAs<neb::NEBObject>());
        list->set_itemSize(60);
        list->set_editable(true);
        list->setup(static_cast<int>(iGradientList.size()));
        if (auto view = std::dynamic_pointer_cast<neb::NEBView>(panelObject("listView"))) view->refreshGraphics();
    }
    for (const char* name : {"editorView", "preview"}) {
        auto view = panelObject(name);
        if (auto v = std::dynamic_pointer_cast<::ui::QKProcessorViewInterface>(view))
            v->setupWithProcessor(sharedAs<neb::NEBObject>());
        if (auto v = std::dynamic_pointer_cast<neb::NEBView>(view); v && std::string(name) == "editorView")
            v->refreshGraphics();
    }
    // View 0 is the preset list and agrees with VIEW_MODE_ITEMS set in startUI, so the first
    // switch in onViewSwitch leads to the stop editor.
    if (auto stack = std::dynamic_pointer_cast<neb::NEBViewStack>(panelObject("viewStack"))) stack->switchToView(0, false);
}

// Undoes what setupPanel set up and keeps the gradient for the next opening. It ignores a null
// module and panels with another refID, such as the command list closing above the main panel.
void QKGradientProcessor::closePanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    if (!module || module->get_refID() != MODULE_ID) return;
    // Runs before storeGradients so that the store receives the gradient just edited. With an
    // empty working rectangle the earlier current gradient stays.
    if (iStartRect.width > 0 && iStartRect.height > 0) iCurrentGradient = createGradientObject();
    storeGradients();
    clearSelection();
    // Once the map is null, a late undo notification reaching updateGradient returns early instead
    // of painting after the session has ended.
    if (iGradientMap) iGradientMap->dispose();
    iGradientMap = nullptr;
    if (auto model = iModel.lock()) model->exitModal(true);
    if (iListening) {
        neb::NEBMessage::unregisterForBroadcast(neb::NEBUndoManager::SELECTOR_UNDOCHANGED, sharedAs<neb::NEBObject>());
        iListening = false;
    }
    iModule.reset();
}

// The painted shape is always iStartRect; start, end and yScale go only into the fill matrix. The
// points may therefore lie outside the rectangle, and moving them shifts the colours without
// changing the covered area.
void QKGradientProcessor::drawGradient(aeris::Graphics& graphics, const Point& start, const Point& end,
                                       double yScale) const {
    graphics.lineStyle();
    beginFill(graphics, iType, iStopArray, createMatrix(iType, start, end, yScale));
    graphics.drawRect(iStartRect.x, iStartRect.y, iStartRect.width, iStartRect.height);
    graphics.endFill();
}

// Collects the inputs for composePreview and then refreshes the panel's preview. It does nothing
// without a model, a working bitmap or an open session.
void QKGradientProcessor::updateGradient() {
    auto model = iModel.lock();
    if (!model || !iGradientMap) return;
    auto working = model->layerManager()->workingBitmapData();
    if (!working) return;
    auto selection = model->selection();
    // An empty selection, or one without a mask bitmap, counts as no selection, so the gradient
    // then covers the full working rectangle.
    const bool selected = selection && !selection->empty() && selection->bitmapData();
    auto layer = iIsAlpha ? model->layerManager()->currentLayer() : nullptr;
    // Just the fade mask needs the layer's pixels. The lock is held through composePreview and
    // released right after it, so the pointer must not be kept beyond that call.
    auto pixels = layer ? layer->lockBigBitmapData() : nullptr;
    composePreview(working, selected ? selection->bitmapData() : nullptr, pixels);
    if (layer) layer->unlockBigBitmapData(false);
    if (auto preview = std::dynamic_pointer_cast<neb::NEBView>(panelObject("preview"))) preview->refreshGraphics();
}

// Builds the preview from scratch on each call, so repeated calls during a drag do not pile up. A
// plain gradient is drawn directly into the working bitmap; a fade mask first builds an opacity
// map and then multiplies the layer copy by it.
void QKGradientProcessor::composePreview(const std::shared_ptr<aeris::BitmapData>& workingBitmap,
                                         const std::shared_ptr<aeris::BitmapData>& selection,
                                         const std::shared_ptr<aeris::BitmapData>& layerPixels) {
    if (!workingBitmap) return;
    aeris::BitmapData& working = *workingBitmap;
    const aeris::Rectangle rect = iStartRect;
    if (!iGradientSprite) iGradientSprite = std::make_shared<aeris::Sprite>();
    iGradientSprite->graphics().clear();
    drawGradient(iGradientSprite->graphics(), iStartPoint, iEndPoint, iYScale);
    if (!iIsAlpha) {
        // The gradient straight into the working bitmap, then scaled by the selection's
        // coverage in place: the same pixels as going through the gradient map, in two
        // passes fewer. Only translucent stops need the rectangle cleared under them.
        clearAround(working, rect);
        const bool opaque = std::all_of(iStopArray.begin(), iStopArray.end(),
                                        [](const QKColorStopPtr& stop) { return stop->alpha >= 1; });
        // std::all_of gives true for an empty list, so that case is tested separately: without
        // stops nothing is sure to cover the pixels of the previous preview.
        if (!opaque || iStopArray.empty()) working.fillRect(rect, 0x00000000);
        working.draw(iGradientSprite);
        // Source and target are the same bitmap, and the last argument, false, replaces pixels
        // instead of blending them. An opaque pixel under a mask value of 128 ends at an alpha of
        // about 128, and one under 0 becomes transparent. Blending would leave the unmasked
        // gradient outside the selection.
        if (selection) working.copyPixels(workingBitmap, rect, Point(rect.x, rect.y), selection, Point(rect.x, rect.y), false);
        return;
    }
    // The map has to match the working bitmap pixel for pixel, so it is made anew when it is
    // missing or the sizes differ.
    if (!iGradientMap || iGradientMap->width() != working.width() || iGradientMap->height() != working.height())
        iGradientMap = std::make_shared<aeris::BitmapData>(working.width(), working.height(), true, 0x00000000);
    // The layer is copied in again each time because the alpha draw below changes the working
    // bitmap itself. Without the copy, an opacity of 0.5 would give 0.5 on the first preview and
    // 0.25 on the second.
    if (layerPixels)
        working.copyPixels(layerPixels, aeris::Rectangle(0, 0, working.width(), working.height()), Point(0, 0));
    else
        working.fillRect(aeris::Rectangle(0, 0, working.width(), working.height()), 0x00000000);
    // Without a selection the map holds the gradient's own opacity, and "alpha" multiplies the
    // layer copy by it: a layer alpha of 200 under a stop opacity of 0.5 becomes 100.
    if (!selection) {
        iGradientMap->fillRect(rect, 0x00000000);
        iGradientMap->draw(iGradientSprite);
        working.draw(iGradientMap, std::nullopt, std::nullopt, "alpha");
    } else {
        // The map starts opaque, loses the selection's coverage, and then gets the gradient drawn
        // over it. Its opacity becomes 1 - s * (1 - g) for coverage s and gradient opacity g.
        // Unselected pixels keep 1, fully selected ones get g, and s = 0.5 with g = 0.4 gives 0.7,
        // so soft selection edges fade gradually.
        iGradientMap->fillRect(rect, 0xFF000000);
        iGradientMap->draw(selection, std::nullopt, std::nullopt, "erase");
        iGradientMap->draw(iGradientSprite);
        // Clipped to the rectangle because the map was filled opaque just there; an unclipped draw
        // would multiply the layer outside it by the map's transparent pixels.
        working.draw(iGradientMap, std::nullopt, std::nullopt, "alpha", rect);
    }
}

// Clears up to four strips that do not overlap: top and bottom over the full width, left and right
// just as high as the rectangle. For a 100 x 80 bitmap and a rectangle at (10, 20) of 50 x 40
// these are 100 x 20 at the top, 100 x 20 from y = 60, 10 x 40 at the left and 40 x 40 from x =
// 60. A strip without extent is skipped.
void QKGradientProcessor::clearAround(aeris::BitmapData& bitmap, const aeris::Rectangle& rect) {
    const double W = bitmap.width(), H = bitmap.height();
    const double right = rect.x + rect.width, bottom = rect.y + rect.height;
    if (rect.y > 0) bitmap.fillRect(aeris::Rectangle(0, 0, W, rect.y), 0);
    if (bottom < H) bitmap.fillRect(aeris::Rectangle(0, bottom, W, H - bottom), 0);
    if (rect.x > 0) bitmap.fillRect(aeris::Rectangle(0, rect.y, rect.x, rect.height), 0);
    if (right < W) bitmap.fillRect(aeris::Rectangle(right, rect.y, W - right, rect.height), 0);
}

// Takes the working bitmap as the last preview left it and does not render again, so the preview
// must be up to date. The step goes into the document's undo manager, not the processor's own
// history, and the pixels are taken before endPreviewBitmap ends the preview.
void QKGradientProcessor::applyGradient() {
    auto model = iModel.lock();
    if (!model) return;
    auto undo = model->undoManager();
    auto group = undo->createGroup(UNDO_TITLE);
    const aeris::Rectangle rect = wholeDocument(*model);
    auto working = model->layerManager()->workingBitmapData();
    auto layer = model->layerManager()->currentLayer();
    if (working && layer) {
        // The faded copy has to replace the layer, since drawing it over the original would leave
        // the original pixels showing through. A plain gradient is laid over the existing pixels
        // instead.
        if (iIsAlpha)
            model->setLayerBitmap(layer, working, std::nullopt, "normal", rect, group, false);
        else
            model->copyLayerBitmap(layer, working, std::nullopt, "normal", rect, group, false);
    }
    undo->addGroup(group);
    model->layerManager()->endPreviewBitmap(rect);
    if (auto view = model->editorView()) {
        // Detaches the processor from the canvas, so the view no longer has it as its current
        // processor once the preview has ended.
        view->setCurrentProcessor(nullptr);
        view->updateCursor();
    }
}

// Ends the preview and detaches from the canvas as applyGradient does, but writes no layer pixels
// and adds no undo step.
void QKGradientProcessor::cancelGradient() {
    auto model = iModel.lock();
    if (!model) return;
    model->layerManager()->endPreviewBitmap(wholeDocument(*model));
    if (auto view = model->editorView()) {
        view->setCurrentProcessor(nullptr);
        view->updateCursor();
    }
}

// Handles the list's four selectors. An update ties the cell to its gradient through refObject,
// and click, delete and sort then work on that object rather than on an index that may have moved.
void QKGradientProcessor::listViewMsg(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    auto item = message->get_data().get("item").asObject<::ui::QKItemViewItem>();
    if (!item) return;
    auto gradient = std::dynamic_pointer_cast<QKGradientObject>(item->refObject);
    if (selector == ::ui::QKItemViewInterface::SELECTOR_UPDATE) {
        // The index is checked because a cell may lie beyond the current list. It then gets a null
        // refObject, shows the bare checkerboard, and later clicks on it end at the null test
        // below.
        gradient = item->index >= 0 && item->index < static_cast<int>(iGradientList.size())
                       ? iGradientList[static_cast<std::size_t>(item->index)]
                       : nullptr;
        item->refObject = gradient;
        if (!item->sprite) return;
        auto& g = item->sprite->graphics();
        g.clear();
        g.lineStyle();
        g.beginFill(0x000000, 0.1);
        g.drawRoundRect(7, 7, 46, 46, 6, 6);
        g.endFill();
        // The checkerboard lies under the swatch so that translucent stops can be told from opaque
        // ones; the gradient is filled over the same rounded square.
        utils::QKUtils::beginCheckerFill(g, 5, 0, 0);
        g.drawRoundRect(10, 10, 40, 40, 3, 3);
        g.endFill();
        if (gradient) {
            beginGradientObjIconFill(g, aeris::Rectangle(10, 10, 40, 40), *gradient);
            g.drawRoundRect(10, 10, 40, 40, 3, 3);
            g.endFill();
        }
        return;
    }
    if (!gradient) return;
    if (selector == ::ui::QKItemViewInterface::SELECTOR_CLICK) {
        setFromGradient(gradient);
    } else if (selector == ::ui::QKItemViewInterface::SELECTOR_DELETE) {
        removeGradientUser(gradient);
    } else if (selector == ::ui::QKItemViewInterface::SELECTOR_SORT) {
        // A move is a removal and an insertion in one group, so a single undo reverts both. The
        // insertion sees the list without the gradient: moving A in [A, B, C] to newIndex 2 passes
        // through [B, C] and ends as [B, C, A].
        auto group = createUndoGroup("$$$/GradientProcessor/Insert Gradient=Insert Gradient");
        removeGradientUndo(gradient, group);
        insertGradientUndo(gradient, message->get_data().get("newIndex").asInt(), group);
        addUndoGroup(group);
    }
}

// Type and points share one group, so one undo restores both. Choosing the type already in use
// still resets the points.
void QKGradientProcessor::setType(int type) {
    const aeris::Rectangle& r = iStartRect;
    auto group = createUndoGroup("$$$/GradientProcessor/Set Type=Set Type");
    setTypeUndo(type, group);
    // For a rectangle of 400 x 200 at the origin, linear runs from (200, 0) to (200, 200). Radial
    // runs from the centre (200, 100) to (400, 100) with a yScale of 200 / 400 = 0.5, so the
    // ellipse is 200 wide and 100 high from its centre and touches all four sides.
    if (type == TYPE_LINEAR)
        setPositionsUndo(Point(r.x + r.width / 2, r.y), Point(r.x + r.width / 2, r.y + r.height), 1.0, group);
    else
        setPositionsUndo(Point(r.x + r.width / 2, r.y + r.height / 2), Point(r.x + r.width, r.y + r.height / 2),
                         r.height / r.width, group);
    addUndoGroup(group);
}

// Wraps a single geometry change in its own group, so a finished drag can be undone as one step.
void QKGradientProcessor::setPositions(const Point& start, const Point& end, double yScale) {
    auto group = createUndoGroup("$$$/GradientProcessor/Set Positions=Set Positions");
    setPositionsUndo(start, end, yScale, group);
    addUndoGroup(group);
}

const neb::NEBDispatchTable& QKGradientProcessor::panelMessages() {
    using T = neb::NEBDispatchTable;
    using P = QKGradientProcessor;
    // Built once and shared by all instances; the entries are member functions, and controlMessage
    // supplies the object. Some actions are reachable under two selectors, such as SELECTOR_APPLY
    // and "ApplyGradient".
    static const T table(nullptr, {
                                      T::entry(::ui::QKItemViewInterface::SELECTOR_CLICK, &P::onListView),
                                      T::entry(::ui::QKItemViewInterface::SELECTOR_DELETE, &P::onListView),
                                      T::entry(::ui::QKItemViewInterface::SELECTOR_SORT, &P::onListView),
                                      T::entry(::ui::QKItemViewInterface::SELECTOR_UPDATE, &P::onListView),
                                      T::entry(neb::NEBUndoManager::SELECTOR_UNDOCHANGED, &P::onUndoChanged),
                                      T::entry(::ui::QKBasePanelModule::SELECTOR_SETUP, &P::onPanelSetup),
                                      T::entry(::ui::QKBasePanelModule::SELECTOR_WILL_CLOSE, &P::onPanelWillClose),
                                      T::entry(SELECTOR_APPLY, &P::onApply),
                                      T::entry("ApplyGradient", &P::onApply),
                                      T::entry(SELECTOR_CANCEL, &P::onCancel),
                                      T::entry("CancelGradient", &P::onCancel),
                                      T::entry("undoButton", &P::onUndoButton),
                                      T::entry("redoButton", &P::onRedoButton),
                                      T::entry("gradientLinearSelector", &P::onLinearSelector),
                                      T::entry("gradientRadialSelector", &P::onRadialSelector),
                                      T::entry("gradientReverseSelector", &P::onReverseSelector),
                                      T::entry("reverse", &P::onReverse),
                                      T::entry("viewGroup", &P::onViewSwitch),
                                      T::entry("addGradient", &P::onAddGradient),
                                      T::entry(UNDO_NOTIFY, &P::onUndoNotify),
                                  });
    return table;
}

bool QKGradientProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // Holds a reference to this object until the handler returns. Handlers such as onApply detach
    // the processor from the view and end the UI, which could otherwise release the last owner
    // while the handler is still running.
    auto self = sharedAs<QKGradientProcessor>();
    if (auto handler = panelMessages().find(message->get_selector())) return (*handler)(*this, message);
    return QKPanelImageProcessor::controlMessage(message);
}

// Closes the children of the gradient panel and leaves the panel itself open; without an open
// module it does nothing.
void QKGradientProcessor::closePanelsAbove() {
    if (auto module = get_module()) ::ui::QKBasePanelModule::closeChildren(module->get_containerView(), module);
}

bool QKGradientProcessor::onListView(const std::shared_ptr<neb::NEBControlMessage>& message) {
    listViewMsg(message);
    return true;
}

bool QKGradientProcessor::onUndoChanged(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // The message is a broadcast, so changes of other undo managers, such as the document's,
    // arrive here too. Just those of the processor's own history affect its buttons.
    if (message->get_sender() == iUndoManager) updateUndoButtons();
    return true;
}

bool QKGradientProcessor::onPanelSetup(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // A sender that is no panel module gives null from the cast, which setupPanel ignores;
    // closePanel does the same for the closing message.
    setupPanel(std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender()));
    return true;
}

bool QKGradientProcessor::onPanelWillClose(const std::shared_ptr<neb::NEBControlMessage>& message) {
    closePanel(std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender()));
    return true;
}

bool QKGradientProcessor::onApply(const std::shared_ptr<neb::NEBControlMessage>&) {
    // Applied before endUI, so the pixels are taken while the session and its working bitmap are
    // still in place.
    applyGradient();
    endUI();
    return true;
}

bool QKGradientProcessor::onCancel(const std::shared_ptr<neb::NEBControlMessage>&) {
    cancelGradient();
    endUI();
    return true;
}

bool QKGradientProcessor::onUndoButton(const std::shared_ptr<neb::NEBControlMessage>&) {
    // Steps through the processor's own history; the document's undo stack is not touched while
    // the gradient is being edited.
    iUndoManager->undoGroup();
    return true;
}

bool QKGradientProcessor::onRedoButton(const std::shared_ptr<neb::NEBControlMessage>&) {
    iUndoManager->redoGroup();
    return true;
}

bool QKGradientProcessor::onLinearSelector(const std::shared_ptr<neb::NEBControlMessage>&) {
    setType(TYPE_LINEAR);
    closePanelsAbove();
    return true;
}

bool QKGradientProcessor::onRadialSelector(const std::shared_ptr<neb::NEBControlMessage>&) {
    setType(TYPE_RADIAL);
    closePanelsAbove();
    return true;
}

bool QKGradientProcessor::onReverseSelector(const std::shared_ptr<neb::NEBControlMessage>&) {
    reverse();
    closePanelsAbove();
    return true;
}

bool QKGradientProcessor::onReverse(const std::shared_ptr<neb::NEBControlMessage>&) {
    reverse();
    return true;
}

bool QKGradientProcessor::onViewSwitch(const std::shared_ptr<neb::NEBControlMessage>&) {
    // Toggles between 0 and 1. The value doubles as the page index in the view stack, so the
    // VIEW_MODE constants must keep the order of the stack's pages.
    iViewMode = (iViewMode + 1) % 2;
    // The switch names the view it leads to.
    if (auto button = std::dynamic_pointer_cast<neb::NEBButton>(panelObject("viewSwitchButton"))) {
        button->set_title(neb::NEBLocale::getStringForKey(iViewMode == VIEW_MODE_EDITOR
                                                              ? "$$$/gradientProcessor/Presets=Presets"
                                                              : "$$$/gradientProcessor/Stops=Stops"));
        button->refreshGraphics();
    }
    if (auto stack = std::dynamic_pointer_cast<neb::NEBViewStack>(panelObject("viewStack")))
        stack->switchToView(iViewMode, false);
    if (auto preview = std::dynamic_pointer_cast<neb::NEBView>(panelObject("preview"))) preview->refreshGraphics();
    closePanelsAbove();
    // Stops may have changed while the presets were showing, for instance by a click on one, so
    // the editor rebuilds its stops when it comes into view.
    if (iViewMode == VIEW_MODE_EDITOR)
        if (auto editor = std::dynamic_pointer_cast<::ui::QKGradientEditorInterface>(panelObject("editorView")))
            editor->updateStops();
    return true;
}

bool QKGradientProcessor::onAddGradient(const std::shared_ptr<neb::NEBControlMessage>&) {
    addGradient();
    return true;
}

// Brings the canvas in line with the gradient's data after a change in the history: first the
// composed pixels, then the handles.
bool QKGradientProcessor::onUndoNotify(const std::shared_ptr<neb::NEBControlMessage>&) {
    updateGradient();
    updateSelection();
    return true;
}

}  // namespace editor::processor
