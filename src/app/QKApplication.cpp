#include "app/QKApplication.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "aeris/core/Event.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/display/Stage.h"
#include "extension/QKExtensionWrapper.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBClass.h"
#include "neb/driver/NEBDriver.h"

namespace app {

namespace {

std::shared_ptr<aeris::Stage> gStage;
aeris::ListenerId gResizeListener{};
bool gScaling = false;
double gVMStartupTime = std::numeric_limits<double>::quiet_NaN();
std::string gStartupErrorString;

}  // namespace

QKApplication::QKApplication() = default;
QKApplication::~QKApplication() = default;

void QKApplication::defineClass() {
    neb::NEBClass::define<QKApplication, neb::NEBApplication>("app::QKApplication");
}

std::shared_ptr<QKApplication> QKApplication::get_instance() {
    return std::dynamic_pointer_cast<QKApplication>(neb::NEBApplication::get_instance());
}

void QKApplication::setupUIScaling(const std::shared_ptr<aeris::Stage>& stage) {
    stopUIScaling();
    gStage = stage;
    if (!stage) return;
    gResizeListener = stage->addEventListener(aeris::Event::RESIZE, [](const aeris::EventPtr&) { resizeHandler(); });
    gScaling = true;
}

void QKApplication::resizeHandler() {
    if (!gStage) return;
    const int shorter = std::min(gStage->stageWidth(), gStage->stageHeight());
    const double zoom = shorter / 480.0;
    if (auto driver = neb::NEBDriver::get_instance()) driver->set_zoomFactor(zoom);
    auto extension = extension::QKExtensionWrapper::get_instance();
    if (!extension || !extension->isAvailable(extension::QKExtensionWrapper::EXT_MODULE_UTILS)) return;
    if (auto framework = neb::NEBFramework::get_instance()) framework->set_zoomFactor(zoom);
}

void QKApplication::stopUIScaling() {
    if (gStage && gScaling) gStage->removeEventListener(gResizeListener);
    gScaling = false;
}

std::shared_ptr<aeris::Stage> QKApplication::get_stage() { return gStage; }

double QKApplication::get_vmStartupTime() {
    if (!std::isnan(gVMStartupTime)) return gVMStartupTime;
    const int samples = 1 << cStartupProbeExp;
    auto extension = extension::QKExtensionWrapper::get_instance();
    double sum = 0;
    for (int i = 0; i < samples; ++i) {
        const double now = extension ? extension->getTimestamp() : 0.0;
        sum += now - aeris::getTimer();
    }
    gVMStartupTime = sum / samples;
    return gVMStartupTime;
}

const std::string& QKApplication::get_startupErrorString() { return gStartupErrorString; }
void QKApplication::set_startupErrorString(const std::string& text) { gStartupErrorString = text; }

void QKApplication::resetForTesting() {
    stopUIScaling();
    gStage = nullptr;
    gVMStartupTime = std::numeric_limits<double>::quiet_NaN();
    gStartupErrorString.clear();
}

}  // namespace app
