#include "extension/pressure/QKPressureProviderJaja.h"

#include "aeris/core/ClassState.h"

namespace extension::pressure {

namespace {
const aeris::ClassState::Entry kJajaClassState(&QKPressureProviderJaja::resetForTesting);
}

const std::shared_ptr<QKPressureProviderJaja>& QKPressureProviderJaja::instance() {
    if (!cInstance) cInstance = std::make_shared<QKPressureProviderJaja>();
    return cInstance;
}

QKPressureProviderJaja::QKPressureProviderJaja() : QKDevicePressureProvider("pressure.jaja") {
    countInstance(cInstanceCounter);
}

void QKPressureProviderJaja::resetForTesting() {
    if (cInstance) cInstance->disposeContextForTesting();
    cInstance = nullptr;
    cInstanceCounter = 0;
}

std::shared_ptr<QKPressureSource> QKPressureProviderJaja::createPressureSource(const std::string& id,
                                                                               const std::string& state) {
    if (id.empty()) return nullptr;
    return std::make_shared<QKPressureSourceJaja>(id, QKPressureSource::TYPE_PEN, 2, state);
}

unsigned QKPressureSourceJaja::getButtonStateBitmask(double time) {
    return nativeButtonMask({aeris::Value(time)});
}

double QKPressureSourceJaja::getPressure(double time) {
    return nativePressure({aeris::Value(time)});
}

void QKPressureSourceJaja::onWillEnterBackground() {
    if (provider()) provider()->stop();
}

void QKPressureSourceJaja::onDidEnterForeground() {
    if (provider()) provider()->start();
}

}  // namespace extension::pressure
