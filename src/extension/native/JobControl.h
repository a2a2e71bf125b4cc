#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace extension::native {

// Thrown by JobControl::check once a stop was asked for; the job's thread catches it at its
// top and ends quietly. It never leaves a worker.
struct JobStopped {};

// How a long job learns that its owner wants it to end. The owner calls requestStop() and
// then joins; the job calls check() between units of work (an iteration, a patch, a level,
// a pass), so it ends within one unit. Any thread.
class JobControl {
public:
    void requestStop() { stop_.store(true, std::memory_order_release); }
    bool stopRequested() const { return stop_.load(std::memory_order_acquire); }
    void reset() {
        stop_.store(false);
        checks_.store(0);
    }

    // Throws JobStopped when a stop was asked for.
    void check() {
        const std::uint64_t n = checks_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (probe()) probe()(*this, n);
        if (stopRequested()) throw JobStopped{};
    }
    std::uint64_t checks() const { return checks_.load(std::memory_order_relaxed); }

    // Tests: called on the job's thread at every check with the job's check count, before
    // the stop is looked at. Set it while no job runs.
    using Probe = std::function<void(const JobControl&, std::uint64_t)>;
    static Probe& probe() {
        static Probe p;
        return p;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> checks_{0};
};

}  // namespace extension::native
