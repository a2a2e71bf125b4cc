/*
 * Connects a processor to its open panel, its document and the canvas. startUI stores the
 * document, touches are converted to bitmap points and passed to the point tracking methods, and
 * endUI closes the panels. Document and panel are held by weak pointers that have to be locked at
 * each use, while the inverted selection map is owned here and has to be disposed explicitly.
 */
#include "editor/processor/QKPanelImageProcessor.h"

#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarHandlers.h"
#include "utils/QKImageUtils.h"

namespace editor::processor {

QKPanelImageProcessor::QKPanelImageProcessor() = default;
QKPanelImageProcessor::~QKPanelImageProcessor() = default;

void QKPanelImageProcessor::postCreate() {
    QKImageProcessor::postCreate();
    // Without XML neither bar nor label is set, and setupBarView then does nothing.
    if (iXML.isNull()) return;
    const std::string barID = iXML.attribute("customBarView");
    if (!barID.empty())
        iCustomBarView = std::dynamic_pointer_cast<neb::NEBView>(neb::NEBCoreUtils::getObjectForID(barID));
    if (auto label = iXML.attributeIfPresent("label")) iLabel = neb::NEBLocale::getStringForKey(*label);
}

bool QKPanelImageProcessor::handleControlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // The base runs first, so the stage cache is dropped after the message has taken effect; an
    // unhandled message leaves the cache alone.
    const bool handled = QKImageProcessor::handleControlMessage(message);
    if (handled) {
        if (auto model = iModel.lock())
            if (model->editorView()) model->editorView()->invalidateStageCache();
    }
    return handled;
}

bool QKPanelImageProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (message->get_selector() == ::ui::QKBasePanelModule::SELECTOR_REQUEST_CLOSE) {
        // shared_from_this needs this object to be owned by a shared_ptr. The base does not see
        // the close request; the result is that of sending the cancel message.
        auto self = std::static_pointer_cast<neb::NEBObject>(shared_from_this());
        return neb::NEBControlMessage::send(self, SELECTOR_CANCEL, self);
    }
    return QKImageProcessor::controlMessage(message);
}

void QKPanelImageProcessor::cleanupModelData() {
    iModel.reset();
    iModule.reset();
    // The map holds the closed document's pixels.
    cleanupInvertSelection();
}

void QKPanelImageProcessor::setupBarView() {
    if (!iCustomBarView) return;
    auto manager = iProcessorManager.lock();
    auto dispatcher = manager ? manager->get_referenceDispatcher() : nullptr;
    if (!dispatcher) return;
    auto title = dispatcher->getReference(aeris::Value("filterTitleText"));
    // The title may be either of two kinds of text object, so both casts are tried; a missing one
    // fails both and is skipped.
    if (auto text = std::dynamic_pointer_cast<neb::NEBText>(title)) {
        text->set_text(iLabel);
        text->refreshGraphics();
    } else if (auto field = std::dynamic_pointer_cast<neb::NEBTextField>(title)) {
        field->set_text(iLabel);
        field->refreshGraphics();
    }
    // Set both ways, so that a button left visible or hidden earlier is corrected too.
    if (auto reset =
            std::dynamic_pointer_cast<neb::NEBView>(dispatcher->getReference(aeris::Value("filterResetButton"))))
        reset->set_visible(iWantsReset);
}

// Works on a clone of the mask, since inverting it in place would change the user's selection.
// With no selection it returns before the old map is touched, so a caller that wants none must
// call cleanupInvertSelection.
void QKPanelImageProcessor::calcInvertSelection(app::QKModel& model) {
    auto selection = model.selection();
    if (!selection || selection->empty()) return;
    auto mask = selection->bitmapData()->clone();
    app::QKSelection::invertSelection(mask);
    utils::QKImageUtils::quantizeAlphaBitmap(mask);
    cleanupInvertSelection();
    iInvertSelectionMap = std::make_shared<aeris::BitmapData>(model.width(), model.height(), true, 0);
    app::QKLayerPtr layer = model.layerManager()->currentLayer();
    // Outside big preview mode the full bitmap has to be locked, and the unlock below is tied to
    // the same flag. It also runs when the lock gave no pixels, in which case the map stays
    // transparent.
    const bool locked = !model.bigPreviewMode();
    std::shared_ptr<aeris::BitmapData> pixels = locked ? layer->lockBigBitmapData() : layer->bitmapData();
    if (pixels)
        iInvertSelectionMap->copyPixels(pixels, iInvertSelectionMap->rect(), aeris::Point(0, 0), mask,
                                        aeris::Point(0, 0), false);
    if (locked) layer->unlockBigBitmapData(false);
    mask->dispose();
}

// Whoever still holds the pointer from get_invertSelectionMap is left with a disposed bitmap.
// Clearing the member makes a second call harmless and lets a null check tell that there is no
// map.
void QKPanelImageProcessor::cleanupInvertSelection() {
    if (!iInvertSelectionMap) return;
    iInvertSelectionMap->dispose();
    iInvertSelectionMap = nullptr;
}

void QKPanelImageProcessor::setupMaps(app::QKModel&) {}

void QKPanelImageProcessor::disposeMaps(app::QKModel&) {}

aeris::Value QKPanelImageProcessor::getControlsArray() { return aeris::Value::array(); }

// The module is not stored here; iModule is filled through set_module.
void QKPanelImageProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                    const std::shared_ptr<::ui::QKBasePanelModule>&) {
    iModel = model;
}

void QKPanelImageProcessor::endUI() {
    // Closing number fields and colour items would otherwise send their values back here.
    ::ui::QKColorBarHandler::set_dontSend(true);
    // Has to run between the two flag changes. If the document is gone nothing is closed, but the
    // flag is still cleared.
    if (auto model = iModel.lock()) app::QKModelServices::instance()->forceCloseChildren(*model);
    ::ui::QKColorBarHandler::set_dontSend(false);
}

bool QKPanelImageProcessor::safeToCacheStageSprite(double stageWidth, double stageHeight) const {
    // Only the product counts: 4096 by 4096 and 8192 by 2048 both just pass, 4097 by 4096 does
    // not.
    return stageWidth * stageHeight <= MAX_CACHED_STAGE_PIXELS;
}

bool QKPanelImageProcessor::hasNeutralSettings() { return false; }

namespace {

aeris::Point pointOf(const aeris::Value& touch, const char* key) {
    const aeris::Value p = touch.get(key);
    return aeris::Point(p.get("x").asNumber(), p.get("y").asNumber());
}

}  // namespace

// The touch holds view coordinates; subclasses get bitmap points and need no conversion of their
// own.
void QKPanelImageProcessor::startTouchTracking(app::QKEditorView& view, aeris::Value touch,
                                               const std::shared_ptr<neb::NEBEventMessage>& message) {
    if (touch.get("count").asNumber() != 0) return;
    startPointTracking(view, view.viewToBitmapPoint(pointOf(touch, "startPoint")), message);
}

void QKPanelImageProcessor::currentTouchTracking(app::QKEditorView& view, aeris::Value touch,
                                                 const std::shared_ptr<neb::NEBEventMessage>& message) {
    if (touch.get("count").asNumber() != 0) return;
    // All three points are converted at each call, the start point included, so they share the
    // view's mapping of that moment.
    currentPointTracking(view, view.viewToBitmapPoint(pointOf(touch, "startPoint")),
                         view.viewToBitmapPoint(pointOf(touch, "currentPoint")),
                         view.viewToBitmapPoint(pointOf(touch, "previousPoint")), message);
}

void QKPanelImageProcessor::endTouchTracking(app::QKEditorView& view, aeris::Value touch,
                                             const std::shared_ptr<neb::NEBEventMessage>& message) {
    // An end with another count is dropped, so a subclass gets its end only from a call with count
    // 0.
    if (touch.get("count").asNumber() != 0) return;
    endPointTracking(view, view.viewToBitmapPoint(pointOf(touch, "startPoint")),
                     view.viewToBitmapPoint(pointOf(touch, "currentPoint")),
                     view.viewToBitmapPoint(pointOf(touch, "previousPoint")), message);
}

std::string QKPanelImageProcessor::getCursorForPoint(app::QKEditorView&, const aeris::Point&) {
    return CURSOR_NAME_CROSS;
}

}  // namespace editor::processor
