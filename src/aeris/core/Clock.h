#pragma once

namespace aeris {

// The time every timer, frame and getTimer() reading goes through: milliseconds on a
// monotonic scale whose zero is arbitrary. The application runs on a RealClock; tests
// run on a VirtualClock that only moves when they advance it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

}  // namespace aeris
