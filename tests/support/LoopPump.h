#pragma once

#include <functional>

#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"

namespace lumora::test {

// Runs the loop's due work until `done` holds, blocking between turns until a worker
// posts news. A worker silent for maxWaitMs of real time ends the wait (the test then
// fails on its own checks instead of hanging); it is a bound, never a measurement.
inline bool pumpUntil(aeris::MainLoop& loop, const std::function<bool()>& done, double maxWaitMs = 30000) {
    for (;;) {
        auto seen = aeris::PostSignal::count();
        loop.runUntilIdle();
        if (done()) return true;
        if (!aeris::PostSignal::waitBeyond(seen, maxWaitMs)) {
            loop.runUntilIdle();
            return done();
        }
    }
}

}  // namespace lumora::test
