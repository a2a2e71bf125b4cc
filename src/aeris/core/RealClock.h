#pragma once

#include <chrono>

#include "aeris/core/Clock.h"

namespace aeris {

// The steady clock, in milliseconds since this clock was made. Safe to read from any
// thread.
class RealClock : public Clock {
public:
    RealClock();
    double now() const override;

private:
    std::chrono::steady_clock::time_point origin_;
};

}  // namespace aeris
