/*
 * Reports the milliseconds elapsed since construction, measured on the steady clock.
 */
#include "aeris/core/RealClock.h"

namespace aeris {

RealClock::RealClock() : origin_(std::chrono::steady_clock::now()) {}

double RealClock::now() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - origin_).count();
}

}  // namespace aeris
