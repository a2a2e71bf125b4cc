/*
 * Builds the JaJa pens and ties their provider to the application's place on screen: a pen told of
 * the background stops its provider, and one told of the foreground starts it again.
 */
#include "extension/pressure/QKPressureProviderJaja.h"

#include "aeris/core/ClassState.h"

namespace extension::pressure {

namespace {
const aeris::ClassState::Entry kJajaClassState(&QKPressureProviderJaja::resetForTesting);
}

QKPressureProviderJaja::QKPressureProviderJaja() : QKDevicePressureProviderOf("pressure.jaja") {}

std::shared_ptr<QKPressureSource> QKPressureProviderJaja::createPressureSource(const std::string& id,
                                                                               const std::string& state) {
    if (id.empty()) return nullptr;
    return std::make_shared<QKPressureSourceJaja>(id, QKPressureSource::TYPE_PEN, 2, state);
}

void QKPressureSourceJaja::onWillEnterBackground() {
    // A source has no provider until setProvider has run, which discoveredSource sees to.
    if (provider()) provider()->stop();
}

void QKPressureSourceJaja::onDidEnterForeground() {
    if (provider()) provider()->start();
}

}  // namespace extension::pressure
