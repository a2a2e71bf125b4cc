/*
 * Feeds the ripple shader a centre point that the user sets by touch, and marks that point with a
 * cross-hair for a while. Setting up the panel creates the hide timer and places a first centre.
 * From then on touches go through crossHairTrigger, which clamps and stores the point, moves the
 * mark, and then either previews or starts the hide countdown. Both parameter setters read the
 * stored point through centerUniform, so a preview and a direct apply use the same centre. Without
 * a live model no point is stored.
 */
#include "editor/processor/QKRippleProcessor.h"

#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKProcessorHandles.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKGLCommandSequence.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBLocale.h"

namespace editor::processor {

QKRippleProcessor::QKRippleProcessor() { iWantsTouch = true; }

// Only stops the timer. crossHairDispose needs a shared pointer to this object, and none can be
// made any more during destruction.
QKRippleProcessor::~QKRippleProcessor() {
    if (iCrossHairTimer) iCrossHairTimer->stop();
}

void QKRippleProcessor::postCreate() {
    QKShaderProcessor::postCreate();
    iCrossHair = loadHandleImage("qkSpotTargetIcon");
}

std::string QKRippleProcessor::getUndoTitle() {
    return neb::NEBLocale::getStringForKey("$$$/QKImageProcessor/Apply Ripple=Apply Ripple");
}

void QKRippleProcessor::setupMaps(app::QKModel& model) {
    iModel = model.sharedAs<app::QKModel>();
}

std::vector<double> QKRippleProcessor::centerUniform() const {
    auto model = iModel.lock();
    if (!iCenterPoint || !model || model->width() <= 0 || model->height() <= 0) return {0, 0};
    // Maps 0..size to −1..1 on each axis: in a 1000 × 500 document the point (500, 100) gives (0,
    // −0.6).
    return {iCenterPoint->x / model->width() * 2 - 1, iCenterPoint->y / model->height() * 2 - 1};
}

void QKRippleProcessor::setParamsToShader(extension::QKGLCommandSequence& sequence, const std::string& phase) {
    QKShaderProcessor::setParamsToShader(sequence, phase);
    sequence.setParamFloatMulti("center", centerUniform(), 2);
}

void QKRippleProcessor::setArrayParamsToShader(const std::vector<QKShaderParamPtr>& params) {
    QKShaderProcessor::setArrayParamsToShader(params);
    extension::QKExtensionWrapper::get_instance()->setParamFloatMulti("center", centerUniform(), 2);
}

void QKRippleProcessor::setupPanel(const std::shared_ptr<::ui::QKBasePanelModule>& module) {
    // Must be set before crossHairInit, because crossHairTrigger returns at once while tracking is
    // off and the first centre would not be placed.
    iTrackingEnabled = true;
    crossHairInit();
    QKShaderProcessor::setupPanel(module);
}

void QKRippleProcessor::endFilterSession() {
    // Cleared first, so that a late touch can neither move the centre nor bring the mark back.
    // iCenterPoint itself is kept for later applies.
    iTrackingEnabled = false;
    crossHairDispose();
    QKShaderProcessor::endFilterSession();
}

void QKRippleProcessor::endUI() {
    QKShaderProcessor::endUI();
    // May follow endFilterSession's dispose; the second call then finds no timer and no mark on
    // display, and does nothing.
    crossHairDispose();
}

void QKRippleProcessor::startPointTracking(app::QKEditorView&, const aeris::Point& point,
                                           const std::shared_ptr<neb::NEBEventMessage>&) {
    iCrossHairTracking = true;
    crossHairTrigger(point);
}

void QKRippleProcessor::currentPointTracking(app::QKEditorView&, const aeris::Point&, const aeris::Point& current,
                                             const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    crossHairTrigger(current);
}

void QKRippleProcessor::endPointTracking(app::QKEditorView&, const aeris::Point&, const aeris::Point& current,
                                         const aeris::Point&, const std::shared_ptr<neb::NEBEventMessage>&) {
    // Cleared before the trigger, so that this last call starts the hide countdown instead of
    // another preview.
    iCrossHairTracking = false;
    crossHairTrigger(current);
}

void QKRippleProcessor::crossHairInit() {
    // Drops the timer of an earlier opening, so two timers never run for one mark.
    crossHairDispose();
    iCrossHairTimer = std::make_shared<aeris::Timer>(kCrossHairDelay);
    // Held weakly, so the timer's listener does not keep the processor alive.
    std::weak_ptr<QKRippleProcessor> self = sharedAs<QKRippleProcessor>();
    iCrossHairTimer->addEventListener(aeris::TimerEvent::TIMER, self, &QKRippleProcessor::crossHairTimer);
    if (auto model = iModel.lock()) crossHairTrigger(aeris::Point(model->width() / 2.0, model->height() / 5.0));
}

void QKRippleProcessor::crossHairTrigger(const aeris::Point& point) {
    auto model = iModel.lock();
    if (!iTrackingEnabled || !model) return;
    // A countdown left from an earlier touch must not hide the mark in the middle of a new drag.
    if (iCrossHairTimer) iCrossHairTimer->reset();
    aeris::Point c = point;
    // Keeps the centre off the document's border. With a width of 800, −5 becomes 1 and 800
    // becomes 799, while 799.5 stays as it is.
    if (c.x <= 0) c.x = 1;
    if (c.y <= 0) c.y = 1;
    if (c.x >= model->width()) c.x = model->width() - 1;
    if (c.y >= model->height()) c.y = model->height() - 1;
    iCenterPoint = c;
    auto canvas = model->canvasView();
    auto mark = iCrossHair ? iCrossHair->get_displayObject() : nullptr;
    if (canvas && mark) {
        const aeris::Point p = canvas->bitmapToViewPoint(c);
        mark->setX(p.x);
        mark->setY(p.y);
        // Added again it comes to the top.
        canvas->get_drawContainer()->addChild(mark);
    }
    if (iCrossHairTracking) {
        previewShader(get_module());
    } else if (iCrossHairTimer) {
        iCrossHairTimer->start();
    }
}

void QKRippleProcessor::crossHairTimer() {
    // The reset ends the countdown after one tick. Only the mark goes; the centre stays and the
    // shader goes on using it.
    if (iCrossHairTimer) iCrossHairTimer->reset();
    auto mark = iCrossHair ? iCrossHair->get_displayObject() : nullptr;
    if (mark && mark->parent()) mark->parent()->removeChild(mark);
}

void QKRippleProcessor::crossHairDispose() {
    if (iCrossHairTimer) {
        iCrossHairTimer->stop();
        iCrossHairTimer->removeEventListener(aeris::TimerEvent::TIMER, std::weak_ptr<QKRippleProcessor>(
                                                                           sharedAs<QKRippleProcessor>()),
                                             &QKRippleProcessor::crossHairTimer);
        iCrossHairTimer = nullptr;
    }
    auto mark = iCrossHair ? iCrossHair->get_displayObject() : nullptr;
    if (mark && mark->parent()) mark->parent()->removeChild(mark);
}

}  // namespace editor::processor
