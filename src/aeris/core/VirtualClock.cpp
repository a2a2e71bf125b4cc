/*
 * Moves a stored time forward only: advance rejects a bad step with ArgumentError, advanceTo
 * silently ignores an unusable target.
 */
#include "aeris/core/VirtualClock.h"

#include <cmath>

#include "aeris/core/Errors.h"

namespace aeris {

void VirtualClock::advance(double ms) {
    if (!std::isfinite(ms) || ms < 0) throw ArgumentError("clock can only move forward");
    now_ += ms;
}

void VirtualClock::advanceTo(double time) {
    if (std::isfinite(time) && time > now_) now_ = time;
}

}  // namespace aeris
