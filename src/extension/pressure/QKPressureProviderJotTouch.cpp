/*
 * Gives the base class the name "pressure.jottouch" and builds the source objects, each a pen with
 * two buttons in the state the caller passes.
 */
#include "extension/pressure/QKPressureProviderJotTouch.h"

#include "aeris/core/ClassState.h"

namespace extension::pressure {

namespace {
const aeris::ClassState::Entry kJotTouchClassState(&QKPressureProviderJotTouch::resetForTesting);
}

QKPressureProviderJotTouch::QKPressureProviderJotTouch() : QKDevicePressureProviderOf("pressure.jottouch") {}

std::shared_ptr<QKPressureSource> QKPressureProviderJotTouch::createPressureSource(const std::string& id,
                                                                               const std::string& state) {
    // Without an id no source is made, so a caller has to accept null.
    if (id.empty()) return nullptr;
    return std::make_shared<QKPressureSourceJotTouch>(id, QKPressureSource::TYPE_PEN, 2, state);
}

}  // namespace extension::pressure
