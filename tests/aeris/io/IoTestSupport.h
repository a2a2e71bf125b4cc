#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "support/ScopedEnv.h"

namespace lumora::test {

// Runs the loop until `done` holds. Between turns it blocks until a worker posts its
// answer (never sleeping on a timer); the limit only ends a hung test.
template <class Done>
::testing::AssertionResult runUntil(aeris::MainLoop& loop, Done done) {
    for (;;) {
        auto seen = aeris::PostSignal::count();
        loop.runUntilIdle();
        if (done()) return ::testing::AssertionSuccess();
        if (!aeris::PostSignal::waitBeyond(seen, 60000))
            return ::testing::AssertionFailure() << "no answer from the worker";
    }
}

}  // namespace lumora::test
