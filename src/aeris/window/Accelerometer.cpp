#include "aeris/window/Accelerometer.h"

#include "aeris/core/Errors.h"

namespace aeris {

void Accelerometer::setRequestedUpdateInterval(double ms) {
    if (!(ms >= 0)) throw ArgumentError("the update interval cannot be negative", errorIds::PARAMETER_NOT_ACCEPTED);
    interval_ = ms;
}

}  // namespace aeris
