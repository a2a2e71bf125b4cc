#include "aeris/core/OnThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

// Every part runs once, whatever the count; a part that throws is raised only after the
// others have finished, so none is left writing into what the caller then frees.
TEST(OnThreads, EveryPartRunsOnceAndAFailureWaitsForTheRest) {
    for (unsigned count : {0u, 1u, 2u, 7u}) {
        std::vector<std::atomic<int>> runs(count);
        aeris::onThreads(count, [&](unsigned i) { ++runs[i]; });
        for (unsigned i = 0; i < count; ++i) EXPECT_EQ(runs[i], 1) << "part " << i << " of " << count;
    }
    std::atomic<int> finished{0};
    EXPECT_THROW(aeris::onThreads(4,
                                  [&](unsigned i) {
                                      if (i == 1) throw std::runtime_error("part 1");
                                      ++finished;
                                  }),
                 std::runtime_error);
    EXPECT_EQ(finished, 3);
    EXPECT_GE(aeris::usableCores(), 1u);
}

}  // namespace
