// The bandwidth limiter on a clock of the test's own.
#include <gtest/gtest.h>

#include "engine/exec/BandwidthLimiter.h"

namespace ts {
namespace {

using namespace std::chrono;

// Drives the limiter on simulated time: the sleep it is given moves the same clock it reads, so
// waits finish at once and their total and longest single step can be checked exactly.
struct FakeTime {
  steady_clock::time_point now{};
  milliseconds slept{0};
  milliseconds longest{0};
  TsBandwidthLimiter Make() {
    // Both callbacks capture this object's address, so it must stay in place and outlive the
    // limiter.
    return TsBandwidthLimiter([this] { return now; },
                              [this](milliseconds d) {
                                now += d;
                                slept += d;
                                longest = std::max(longest, d);
                              });
  }
};

TEST(BandwidthLimiterTest, RatesHoldFromTheFirstByte) {
  struct Case {
    int64_t nLimit, nTotal, nChunk;
    milliseconds expected;
  };
  // 2,048 KB/s for 20 MiB is 10 s; a limit of 0 never sleeps.
  for (const Case& c : {Case{2048 * 1024, 20 << 20, 64 << 10, milliseconds(10000)},
                        Case{1000, 100, 100, milliseconds(100)}, Case{0, 20 << 20, 64 << 10, milliseconds(0)}}) {
    FakeTime t;
    TsBandwidthLimiter limiter = t.Make();
    limiter.SetLimit(c.nLimit);
    // 20 MiB in 64 KiB chunks makes 320 calls, their waits adding up in the clock.
    for (int64_t done = 0; done < c.nTotal; done += c.nChunk) ASSERT_TRUE(limiter.Account(c.nChunk, nullptr));
    EXPECT_NEAR(static_cast<double>(t.slept.count()), static_cast<double>(c.expected.count()), 2.0) << c.nLimit;
    EXPECT_LE(t.longest, TsBandwidthLimiter::kSlice);
  }
}

TEST(BandwidthLimiterTest, TheFirstChunkIsAlreadyLimitedAndAPhaseStartsAfresh) {
  FakeTime t;
  TsBandwidthLimiter limiter = t.Make();
  limiter.SetLimit(1000);
  ASSERT_TRUE(limiter.Account(50, nullptr));
  EXPECT_EQ(t.slept, milliseconds(50));
  // Time spent without transfers is not made up by a burst in a new phase.
  t.now += seconds(60);
  limiter.StartPhase();
  ASSERT_TRUE(limiter.Account(1000, nullptr));
  // 50 ms from the first chunk plus 1,000 ms for 1,000 bytes; an idle minute counted as credit
  // would have added nothing.
  EXPECT_EQ(t.slept, milliseconds(1050));
}

TEST(BandwidthLimiterTest, AStopEndsTheSleepWithinASlice) {
  FakeTime t;
  TsBandwidthLimiter limiter = t.Make();
  limiter.SetLimit(1000);
  int nAsked = 0;
  // The whole wait would be 100 s; stopping at the second question after two slices shows that
  // each slice is followed by a question.
  EXPECT_FALSE(limiter.Account(100000, [&] { return ++nAsked >= 2; }));
  EXPECT_EQ(t.slept, 2 * TsBandwidthLimiter::kSlice);
}

}  // namespace
}  // namespace ts
