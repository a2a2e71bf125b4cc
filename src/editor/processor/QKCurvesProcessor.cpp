/*
 * Drives two tone adjustments, curves and levels, from messages their panels send. For both,
 * startUI stores the model, builds the inverted selection map and opens the panel; the setup
 * message then connects the panel's view, change messages redraw the preview, and apply, cancel or
 * close end the session. Pixels go through one lookup table per colour channel, in the preview as
 * in process. Curves keeps its tables as a member filled by the preview, while levels reads them
 * from the view whenever they are needed. Model, view and manager are reached through weak
 * pointers, so each use locks first and skips its work when the object is gone.
 */
#include "editor/processor/QKCurvesProcessor.h"

#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKProcessorPixels.h"
#include "editor/processor/QKPanelProcessorKit.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBRadioGroup.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"

namespace editor::processor {

namespace {

// Null when the sender is not a panel module; setupPanel copes with that by skipping the view
// lookup, the radio group and the delegate.
std::shared_ptr<::ui::QKBasePanelModule> moduleOf(const std::shared_ptr<neb::NEBControlMessage>& message) {
    return std::dynamic_pointer_cast<::ui::QKBasePanelModule>(message->get_sender());
}

// A missing module or dispatcher gives null, which passes harmlessly through the callers' dynamic
// casts, so an absent panel item is simply left out.
neb::NEBObjectPtr itemOf(const std::shared_ptr<::ui::QKBasePanelModule>& module, const char* name) {
    auto dispatcher = module ? module->get_refDispatcher() : nullptr;
    return dispatcher ? dispatcher->getReference(aeris::Value(name)) : nullptr;
}

// Compares text rather than pointers, because the left side is a std::string.
bool isSelector(const std::string& selector, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (selector == name) return true;
    return false;
}

}  // namespace

// ---- curves ----

QKCurvesProcessor::QKCurvesProcessor() {
    iWantsTouch = true;
    iWantsReset = true;
    iNeedsShrinkPreview = true;
}

// Selectors handled here return true and stop; the rest fall through to the base class. Apply and
// cancel each answer to two names.
bool QKCurvesProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == ::ui::QKBasePanelModule::SELECTOR_SETUP) {
        setupPanel(moduleOf(message));
        return true;
    }
    if (selector == ::ui::QKBasePanelModule::SELECTOR_CLOSE) {
        closePanel();
        return true;
    }
    if (selector == QKCurvesViewInterface::CURVE_CHANGED_SELECTOR) {
        previewCurves();
        return true;
    }
    if (selector == "ResetFilter") {
        // Changing the view's points does not touch iTables, so the preview has to follow;
        // otherwise process would still map with the curves from before the reset.
        if (auto view = iView.lock()) view->setPoints(std::nullopt);
        previewCurves();
        return true;
    }
    if (isSelector(selector, {SELECTOR_APPLY, "ApplyFilter"})) {
        apply();
        return true;
    }
    if (isSelector(selector, {SELECTOR_CANCEL, "CancelFilter"})) {
        cancel();
        return true;
    }
    return QKPanelImageProcessor::controlMessage(message);
}

// The UI is ended even when the model or manager has gone, so the panel does not depend on the
// filter having run.
void QKCurvesProcessor::apply() {
    auto model = iModel.lock();
    auto manager = iProcessorManager.lock();
    if (model && manager)
        manager->applyFilter(model, std::static_pointer_cast<QKImageProcessor>(shared_from_this()), false, false);
    endUI();
}

void QKCurvesProcessor::cancel() {
    auto model = iModel.lock();
    auto manager = iProcessorManager.lock();
    if (model && manager) manager->cancelFilter(*model, std::static_pointer_cast<QKImageProcessor>(shared_from_this()));
    endUI();
}

bool QKCurvesProcessor::process(app::QKModel&, const std::shared_ptr<aeris::BitmapData>& source,
                                const std::shared_ptr<aeris::BitmapData>& destination,
                                const std::optional<aeris::Rectangle>& rect, const std::vector<aeris::Value>&) {
    // Empty tables mean no preview has run yet; the false result reports that nothing was written.
    if (!source || !destination || iTables.empty()) return false;
    const aeris::Rectangle area = rect ? *rect : source->rect();
    // The destination point equals the area's own corner, so pixels keep their place: an area
    // starting at (40, 30) is written from (40, 30).
    QKProcessorPixels::paletteMapRGB(source, area, destination, aeris::Point(area.x, area.y), iTables.red,
                                     iTables.green, iTables.blue);
    return true;
}

std::string QKCurvesProcessor::getUndoTitle() {
    return neb::NEBLocale::getStringForKey("$$$/QKModel/Apply Curves=Apply Curves");
}

void QKCurvesProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                const std::shared_ptr<::ui::QKBasePanelModule>&) {
    iModel = model;
    if (!model) return;
    // Must come before the panel opens, since setup ends in a preview that reads the map.
    calcInvertSelection(*model);
    panelkit::openPreviewPanel(model, MODULE_ID, std::static_pointer_cast<neb::NEBObject>(shared_from_this()),
                               MODULE_ID, true);
}

// Asks whether tables exist, not what they map: curves that change nothing still count as settings
// once previewed.
bool QKCurvesProcessor::hasNeutralSettings() { return iTables.empty(); }

void QKCurvesProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module,
                                   std::shared_ptr<QKCurvesViewInterface> view) {
    iModule = module;
    if (!view) view = std::dynamic_pointer_cast<QKCurvesViewInterface>(itemOf(module, "curvesView"));
    iView = view;
    if (view) {
        // On the first opening iPoints is empty, the same argument a reset passes; later it holds
        // what closePanel saved.
        view->setPoints(iPoints);
        view->setCurveMode(iCurveMode);
    }
    if (auto radio = std::dynamic_pointer_cast<neb::NEBRadioGroup>(itemOf(module, "rgbRadio"))) {
        radio->set_selectedItem(iCurveMode);
        radio->updateButtons();
    }
    if (module && module->get_refDispatcher())
        module->get_refDispatcher()->set_delegate(std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    if (auto model = iModel.lock()) model->startModal(false, "none");
    // Comes last because it needs the view stored and its points restored.
    previewCurves();
}

void QKCurvesProcessor::closePanel() {
    // Curves and channel are read back while the view still exists; if it has gone, the values
    // saved earlier stay. Applied and cancelled sessions are not told apart here.
    if (auto view = iView.lock()) {
        iPoints = view->getPoints();
        iCurveMode = view->curveMode();
    }
    cleanupInvertSelection();
    if (auto model = iModel.lock()) model->exitModal(true);
}

void QKCurvesProcessor::previewCurves() {
    auto view = iView.lock();
    // Without a view the previous tables are left as they are, so process can still use them.
    if (!view) return;
    using V = QKCurvesViewInterface;
    const auto red = view->getLUT(V::MODE_RED);
    const auto green = view->getLUT(V::MODE_GREEN);
    const auto blue = view->getLUT(V::MODE_BLUE);
    // The channel table is fed into the master curve, in that order. If the red curve takes 100 to
    // 120 and the master takes 120 to 140, red entry 100 stands for 140. The offsets 16, 8 and 0
    // put each result at its channel's place in a packed RGB pixel.
    iTables.red = view->getLUT(V::MODE_CURVE, &red, 16);
    iTables.green = view->getLUT(V::MODE_CURVE, &green, 8);
    iTables.blue = view->getLUT(V::MODE_CURVE, &blue, 0);
    if (auto model = iModel.lock()) renderPalettePreview(*model, iTables, iInvertSelectionMap);
}

// ---- levels ----

QKLevelsProcessor::QKLevelsProcessor() {
    iNeedsShrinkPreview = true;
    iWantsTouch = true;
}

bool QKLevelsProcessor::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == ::ui::QKBasePanelModule::SELECTOR_SETUP) {
        setupPanel(moduleOf(message));
        return true;
    }
    if (selector == ::ui::QKBasePanelModule::SELECTOR_CLOSE) {
        closePanel();
        return true;
    }
    // Changes during a drag and final changes share one preview path.
    if (isSelector(selector, {QKLevelViewInterface::LEVELS_CHANGED_SELECTOR,
                              QKLevelViewInterface::LEVELS_FINAL_CHANGED_SELECTOR})) {
        previewLevels();
        return true;
    }
    auto self = std::static_pointer_cast<QKImageProcessor>(shared_from_this());
    if (isSelector(selector, {SELECTOR_APPLY, "ApplyLevels"})) {
        auto model = iModel.lock();
        // Has to precede endUI: process asks the view for its tables, and once the view is gone
        // there are none to apply.
        if (auto manager = iProcessorManager.lock(); manager && model) manager->applyFilter(model, self, false, false);
        endUI();
        return true;
    }
    if (isSelector(selector, {SELECTOR_CANCEL, "CancelLevels"})) {
        auto model = iModel.lock();
        if (auto manager = iProcessorManager.lock(); manager && model) manager->cancelFilter(*model, self);
        endUI();
        return true;
    }
    return QKPanelImageProcessor::controlMessage(message);
}

// Nothing is cached, so the result follows the view's present values; with no view the tables come
// back empty and process returns false.
QKPaletteTables QKLevelsProcessor::freshTables() const {
    QKPaletteTables tables;
    if (auto view = iView.lock()) view->getMapValues(tables.red, tables.green, tables.blue);
    return tables;
}

bool QKLevelsProcessor::process(app::QKModel&, const std::shared_ptr<aeris::BitmapData>& source,
                                const std::shared_ptr<aeris::BitmapData>& destination,
                                const std::optional<aeris::Rectangle>& rect, const std::vector<aeris::Value>&) {
    // One snapshot serves all three channels of this call.
    const QKPaletteTables tables = freshTables();
    if (!source || !destination || tables.empty()) return false;
    const aeris::Rectangle area = rect ? *rect : source->rect();
    QKProcessorPixels::paletteMapRGB(source, area, destination, aeris::Point(area.x, area.y), tables.red, tables.green,
                                     tables.blue);
    return true;
}

void QKLevelsProcessor::startUI(const std::shared_ptr<app::QKModel>& model,
                                const std::shared_ptr<::ui::QKBasePanelModule>&) {
    iModel = model;
    if (!model) return;
    calcInvertSelection(*model);
    panelkit::openPreviewPanel(model, MODULE_ID, std::static_pointer_cast<neb::NEBObject>(shared_from_this()),
                               MODULE_ID, true);
}

void QKLevelsProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module,
                                   std::shared_ptr<QKLevelViewInterface> view) {
    iModule = module;
    if (!view) view = std::dynamic_pointer_cast<QKLevelViewInterface>(itemOf(module, "levelView"));
    iView = view;
    auto model = iModel.lock();
    if (view) {
        view->setValues(std::nullopt);
        // Each link is checked, as a model may lack a layer manager or a current layer; the
        // histogram is then not set.
        if (model && model->layerManager() && model->layerManager()->currentLayer())
            view->setHistogram(model->layerManager()->currentLayer()->bitmapData());
        if (auto drawn = std::dynamic_pointer_cast<neb::NEBView>(view)) drawn->refreshGraphics();
        // The sum of the sides is compared, not the area: 1000 × 500 gives 1500 and keeps live
        // changes, 1000 × 501 gives 1501 and turns them off.
        if (model && model->workingRect().width + model->workingRect().height > LIVE_LIMIT) view->set_liveAction(false);
    }
    if (module && module->get_refDispatcher())
        module->get_refDispatcher()->set_delegate(std::static_pointer_cast<neb::NEBObject>(shared_from_this()));
    if (model) model->startModal(false, "none");
}

// Unlike curves, nothing is read back from the view, because setup resets its values anyway.
void QKLevelsProcessor::closePanel() {
    cleanupInvertSelection();
    if (auto model = iModel.lock()) model->exitModal(true);
}

void QKLevelsProcessor::previewLevels() {
    if (auto model = iModel.lock()) renderPalettePreview(*model, freshTables(), iInvertSelectionMap);
}

}  // namespace editor::processor
