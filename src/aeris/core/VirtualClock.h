#pragma once

#include "aeris/core/Clock.h"

namespace aeris {

// A clock that stands still until told to move; it never goes back. MainLoop::advance
// moves it from one due item to the next. Main thread only.
class VirtualClock : public Clock {
public:
    explicit VirtualClock(double start = 0) : now_(start) {}
    double now() const override { return now_; }
    // Moves forward by ms (ArgumentError when negative or not finite).
    void advance(double ms);
    // Moves to the given time; a time in the past leaves the clock where it is.
    void advanceTo(double time);

private:
    double now_;
};

}  // namespace aeris
