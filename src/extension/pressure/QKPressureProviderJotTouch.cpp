#include "extension/pressure/QKPressureProviderJotTouch.h"

#include "aeris/core/ClassState.h"

namespace extension::pressure {

namespace {
const aeris::ClassState::Entry kJotTouchClassState(&QKPressureProviderJotTouch::resetForTesting);
}

const std::shared_ptr<QKPressureProviderJotTouch>& QKPressureProviderJotTouch::instance() {
    if (!cInstance) cInstance = std::make_shared<QKPressureProviderJotTouch>();
    return cInstance;
}

QKPressureProviderJotTouch::QKPressureProviderJotTouch() : QKDevicePressureProvider("pressure.jottouch") {
    countInstance(cInstanceCounter);
}

void QKPressureProviderJotTouch::resetForTesting() {
    if (cInstance) cInstance->disposeContextForTesting();
    cInstance = nullptr;
    cInstanceCounter = 0;
}

std::shared_ptr<QKPressureSource> QKPressureProviderJotTouch::createPressureSource(const std::string& id,
                                                                               const std::string& state) {
    if (id.empty()) return nullptr;
    return std::make_shared<QKPressureSourceJotTouch>(id, QKPressureSource::TYPE_PEN, 2, state);
}

unsigned QKPressureSourceJotTouch::getButtonStateBitmask(double time) {
    return nativeButtonMask({aeris::Value(time)});
}

double QKPressureSourceJotTouch::getPressure(double time) {
    return nativePressure({aeris::Value(time)});
}

}  // namespace extension::pressure
