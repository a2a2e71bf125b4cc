#include "aeris/core/WorkClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "aeris/core/ClassState.h"

namespace aeris {
namespace {

double steadyMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Without a clock of a test's, the steady clock in ms.
void expectSteady() {
    const double before = steadyMs();
    const double now = WorkClock::now();
    EXPECT_GE(now, before);
    EXPECT_LE(now, steadyMs());
}

// An inner fixture's clock goes with it and gives the outer one back, not the steady clock.
TEST(WorkClockTest, AScopeReadsItsClockUntilItGoesAndPutsThePreviousBack) {
    expectSteady();
    {
        WorkClock::Scope outer{[] { return -1.0; }};
        EXPECT_EQ(WorkClock::now(), -1);
        {
            WorkClock::Scope inner{[] { return -2.0; }};
            EXPECT_EQ(WorkClock::now(), -2);
        }
        EXPECT_EQ(WorkClock::now(), -1);
    }
    expectSteady();
}

// A clock whose Scope a test never ended does not reach the next test.
TEST(WorkClockTest, AClassStateResetGivesTheSteadyClockBack) {
    std::optional<WorkClock::Scope> left;
    left.emplace([] { return -1.0; });
    ClassState::resetAll();
    expectSteady();
}

}  // namespace
}  // namespace aeris
