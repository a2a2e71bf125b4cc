/*
 * Answers the document model's requests for panels, alerts, filters, transitions and platform
 * facts with plain defaults. instance() hands out one shared object, made on first demand, and
 * install() puts another in its place. Panel and filter requests do nothing or return empty
 * results, and alerts go to the debug output. Tracking, orientation locking, deferred work and new
 * photo layers are passed on to the objects that handle them.
 */
#include "editor/app/QKModelServices.h"

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/io/Capabilities.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/view/NEBView.h"
#include "utils/QKDebugOutput.h"
#include "utils/QKMetrionWrapper.h"
#include "utils/QKOrientationLock.h"

namespace editor::app {

namespace {

std::shared_ptr<QKModelServices> gInstalled;
// The callback drops the installed object, after which the next instance() call makes a default
// one.
const aeris::ClassState::Entry kQKModelServicesState([] { gInstalled.reset(); });

}  // namespace

std::shared_ptr<QKModelServices> QKModelServices::instance() {
    if (!gInstalled) gInstalled = std::make_shared<QKModelServices>();
    return gInstalled;
}

// Installing null brings the default back at the next instance() call. A caller still holding the
// earlier pointer keeps that object alive.
void QKModelServices::install(const std::shared_ptr<QKModelServices>& services) { gInstalled = services; }

void QKModelServices::openPanel(QKModel&, const std::string& moduleID, const std::string&) {
    utils::QKDebugOutput::debugStr("QKModel: no panel system to open " + moduleID);
}

void QKModelServices::forceCloseChildren(QKModel&) {}

std::vector<double> QKModelServices::panelTops(QKModel&) { return {}; }
std::vector<double> QKModelServices::bottomPanelTops(QKModel&) { return {}; }
std::vector<QKModelServices::PanelBox> QKModelServices::panelBoxes(QKModel&) { return {}; }

std::shared_ptr<QKMenuPanel> QKModelServices::menuPanel(const neb::NEBObjectPtr&) { return nullptr; }

// There is no animation: the view takes its end value at once, and for an alpha transition that
// value is in x. The message is sent even without a view, so a model waiting for the selector
// still goes on.
void QKModelServices::transitionView(QKModel& model, const std::string& selector,
                                     const std::shared_ptr<neb::NEBView>& view, int type, const aeris::Point& value,
                                     int) {
    if (view && type == TRANSITION_MOVE) view->moveTo(value.x, value.y);
    if (view && type == TRANSITION_ALPHA) view->get_displayObject()->setAlpha(value.x);
    neb::NEBControlMessage::send(model.sharedAs<neb::NEBObject>(), selector, nullptr,
                                 neb::NEBControlMessage::STATE_NONE);
}

void QKModelServices::showAlert(QKModel&, const std::string& title, const std::string& message, const std::string&,
                                const std::string&) {
    // The separator is left out when the message is empty, so a bare title does not end in a
    // colon.
    utils::QKDebugOutput::debugStr("QKModel alert: " + title + (message.empty() ? "" : ": " + message));
}

void QKModelServices::bindContainer(QKModel&) {}

// Null stands for no such processor, so callers have to test the result.
neb::NEBObjectPtr QKModelServices::getProcessorForID(const std::string&, const std::string&) { return nullptr; }

void QKModelServices::startUIFilter(QKModel&, const neb::NEBObjectPtr&) {}

void QKModelServices::startGPUUIFilter(QKModel&, const neb::NEBObjectPtr&) {}

void QKModelServices::applyFilterDirect(QKModel&, const std::string&, const std::vector<std::string>&, bool) {}

void QKModelServices::releaseProcessors(QKModel&) {}

void QKModelServices::startUI(QKModel&, const neb::NEBObjectPtr&) {}

// Any processor counts as a camera here; only null gives false.
bool QKModelServices::isCameraAvailable(const neb::NEBObjectPtr& processor) { return processor != nullptr; }

void QKModelServices::trackAppSpecific(const std::string& pageName) {
    utils::QKMetrionWrapper::instance()->trackAppSpecific(pageName);
}

void QKModelServices::wrapWithNativeSpinner(int, std::function<void()> work) {
    // Handed to the main loop instead of being called here, so callers must not rely on the work
    // being done when this returns.
    aeris::MainLoop::instance()->callLater(std::move(work));
}

void QKModelServices::acquireOrientationLock(const std::string& aspectRatio, std::function<void()> callback) {
    utils::QKOrientationLock::instance()->acquire(aspectRatio, std::move(callback));
}

std::string QKModelServices::osDescription() { return aeris::Capabilities::os(); }

std::string QKModelServices::language() {
    auto framework = neb::NEBFramework::get_instance();
    // Empty when there is no framework yet, so the caller needs its own fallback.
    return framework ? framework->get_language() : std::string();
}

bool QKModelServices::clipboardHasImage() { return false; }

std::shared_ptr<aeris::BitmapData> QKModelServices::clipboardImage() { return nullptr; }

void QKModelServices::addTransformPhotoLayer(QKModel& model, const std::shared_ptr<aeris::BitmapData>& bitmap) {
    // Without a layer manager the bitmap is dropped and nothing is reported.
    if (model.layerManager()) model.layerManager()->addTransformPhotoLayer(bitmap);
}

bool QKModelServices::runDocumentCommand(const std::string&) { return false; }

}  // namespace editor::app
