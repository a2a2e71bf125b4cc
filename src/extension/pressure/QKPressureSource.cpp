/*
 * Holds what is known of one pen and the work that does not depend on its kind: looking up a
 * button, shaping the pressure, announcing a state and reaching fields by name. The button lookup
 * rests on the mask a subclass supplies, while the pressure curve works on whatever raw value the
 * caller hands in.
 */
#include "extension/pressure/QKPressureSource.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/Errors.h"
#include "extension/pressure/QKPressureProvider.h"

namespace extension::pressure {

QKPressureSource::QKPressureSource(std::string id, unsigned type, unsigned buttonCount, std::string state,
                                   std::string displayName)
    : iId(std::move(id)),
      iDisplayName(std::move(displayName)),
      iType(type),
      iButtonCount(buttonCount),
      iState(std::move(state)) {}

std::string QKPressureSource::toString() const { return iId + " (" + getDisplayNameSafe() + ")"; }

std::string QKPressureSource::getDisplayNameSafe() const {
    if (!iDisplayName.empty()) return iDisplayName;
    return iProvider ? iProvider->getDisplayName() : "Unnamed";
}

bool QKPressureSource::getButtonState(unsigned button, double time) {
    // Buttons count from 0, so with two buttons 1 is the last valid one and 2 throws before the
    // mask is asked for.
    if (button >= iButtonCount) throw aeris::IllegalOperationError("illegal button");
    // Moves the button's bit to the lowest place: mask 2 gives 1 for button 1 and 0 for button 0.
    // The remainder keeps the shift below 32, as shifting by the full width of the type is
    // undefined.
    return ((getButtonStateBitmask(time) >> (button % 32)) & 1u) != 0;
}

unsigned QKPressureSource::getButtonStateBitmask(double) { throwNeedsOverrideException(); }
double QKPressureSource::getPressure(double) { throwNeedsOverrideException(); }
void QKPressureSource::disconnect() { throwNeedsOverrideException(); }
void QKPressureSource::connect() { throwNeedsOverrideException(); }

double QKPressureSource::getUnbiasedPressure(double pressure) const {
    // With the default offset 0, scale 1 and exponent 1.5, a raw 0.25 becomes 0.125. A NaN fails
    // the comparison below too and comes out as 0.
    const double base = (pressure - iBiasOffset) * iBiasScale;
    // A negative base has no real power; it lies below the curve's start.
    if (!(base >= 0)) return 0;
    // The cap matters once the scale exceeds 1: raw 0.8 at scale 2 gives 1.6 ^ 1.5, about 2.02,
    // and is returned as 1.
    return std::max(0.0, std::min(1.0, std::pow(base, iBiasExponent)));
}

void QKPressureSource::changeState(const std::string& state) {
    iState = state;
    dispatchEvent(std::make_shared<QKPressureSourceEvent>(QKPressureSourceEvent::NOTIFY,
                                                          sharedAs<QKPressureSource>()));
}

void QKPressureSource::throwNeedsOverrideException() const {
    throw aeris::IllegalOperationError("method needs overridden implementation");
}

bool QKPressureSource::getProperty(std::string_view name, aeris::Value& out) const {
    // A pen without its own display name reads as null, not as an empty string. For an unknown
    // name the result is false and `out` is left untouched.
    if (name == "id") out = aeris::Value(iId);
    else if (name == "type") out = aeris::Value(static_cast<double>(iType));
    else if (name == "buttonCount") out = aeris::Value(static_cast<double>(iButtonCount));
    else if (name == "state") out = aeris::Value(iState);
    else if (name == "displayName") out = iDisplayName.empty() ? aeris::Value(nullptr) : aeris::Value(iDisplayName);
    else return false;
    return true;
}

bool QKPressureSource::setProperty(std::string_view name, const aeris::Value& value) {
    // Only these two can be written by name; for others, such as "id" or "state", nothing changes
    // and false comes back. No event follows a write.
    if (name == "type") iType = value.asUInt();
    else if (name == "buttonCount") iButtonCount = value.asUInt();
    else return false;
    return true;
}

}  // namespace extension::pressure
