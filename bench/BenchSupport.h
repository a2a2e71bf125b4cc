#pragma once

// What the benchmarks that measure against a reference share.

#include <benchmark/benchmark.h>

#include <chrono>

namespace lumora::bench {

// Times ours and the reference once per iteration; the iteration time is ours (the
// benchmark runs with UseManualTime). report() sets a counter to ours over the reference:
// below 1 we are faster.
class Ratio {
public:
    explicit Ratio(benchmark::State& state) : state_(state) {}
    template <class Ours, class Reference>
    void measure(Ours&& ours, Reference&& reference) {
        const auto t0 = Clock::now();
        ours();
        const auto t1 = Clock::now();
        reference();
        const auto t2 = Clock::now();
        ours_ += seconds(t1 - t0);
        reference_ += seconds(t2 - t1);
        state_.SetIterationTime(seconds(t1 - t0));
    }
    void report(const char* name) {
        if (reference_ > 0) state_.counters[name] = ours_ / reference_;
    }

private:
    using Clock = std::chrono::steady_clock;
    static double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

    benchmark::State& state_;
    double ours_ = 0;
    double reference_ = 0;
};

}  // namespace lumora::bench
