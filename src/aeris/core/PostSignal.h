#pragma once

#include <cstdint>
#include <memory>

#include "aeris/core/MainLoop.h"

namespace aeris {

// Worker threads hand their news to the main loop through post(); a thread waiting for
// such news (a test's main thread) blocks in waitBeyond() instead of polling or sleeping.
// Any thread.
class PostSignal {
public:
    // Posts the task to the loop (dropped when the loop is gone) and wakes waiters.
    static void post(const std::weak_ptr<MainLoop>& loop, MainLoop::Task task);
    // How many posts were made so far.
    static std::uint64_t count();
    // Blocks until count() exceeds `seen` or maxWaitMs of real time pass; false when
    // nothing came.
    static bool waitBeyond(std::uint64_t seen, double maxWaitMs);
};

}  // namespace aeris
