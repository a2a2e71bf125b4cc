#pragma once

// What the benchmarks that measure against a reference share.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumora::bench {

// The machine's load average over the last minute (the machine is shared: a figure is
// read beside the load it ran at).
inline double loadAverage() {
    double load[1] = {-1};
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

// Sets the "load" counter of a benchmark to the load average now.
inline void nameLoad(benchmark::State& state) { state.counters["load"] = loadAverage(); }

// "bound" and "met" beside the counter `name` already set (met 1 when it is at most the
// bound, or at least it with atLeast; 0 when it is missed or missing).
inline void nameGoal(benchmark::State& state, const char* name, double bound, bool atLeast = false) {
    const auto figure = state.counters.find(name);
    const bool met =
        figure != state.counters.end() && (atLeast ? double(figure->second) >= bound : double(figure->second) <= bound);
    state.counters["bound"] = bound;
    state.counters["met"] = met ? 1 : 0;
}

// The median of some figures (0 of none).
inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Times ours and the reference once per iteration, taking turns at going first (ours then
// the reference, then the reference then ours, ...) as the machine's speed drifts; the
// iteration time is ours (the benchmark runs with UseManualTime). report() sets a counter
// to the median over the rounds of ours over the reference, below 1 we are faster, with
// the first round (caches and pages still cold) left out when there are others, and
// "load" to the load average.
class Ratio {
public:
    explicit Ratio(benchmark::State& state) : state_(state) {}
    template <class Ours, class Reference>
    void measure(Ours&& ours, Reference&& reference) {
        measure(ours, reference, [] {});
    }
    // The same with `settle` run untimed straight after ours, before anything else is timed:
    // work ours leaves on other threads (files written in the background) does not run in
    // the reference's time.
    template <class Ours, class Reference, class Settle>
    void measure(Ours&& ours, Reference&& reference, Settle&& settle) {
        double o = 0, r = 0;
        if (ours_.size() % 2 == 0) {
            o = timed(ours);
            settle();
            r = timed(reference);
        } else {
            r = timed(reference);
            o = timed(ours);
            settle();
        }
        ours_.push_back(o);
        reference_.push_back(r);
        state_.SetIterationTime(o);
    }
    void report(const char* name) {
        std::vector<double> ratios;
        for (size_t i = counted(); i < ours_.size(); ++i)
            if (reference_[i] > 0) ratios.push_back(ours_[i] / reference_[i]);
        if (!ratios.empty()) state_.counters[name] = median(ratios);
        state_.counters["rounds"] = double(ours_.size() - counted());
        nameLoad(state_);
    }
    // The same, with the goal beside the figure: "bound" and "met" (1 when the figure is at
    // most the bound, or at least it with AtLeast, else 0).
    enum Sense { AtMost, AtLeast };
    void report(const char* name, double bound, Sense sense = AtMost) {
        report(name);
        nameGoal(state_, name, bound, sense == AtLeast);
    }
    // The median times of the counted rounds, in seconds.
    double oursSeconds() const { return countedMedian(ours_); }
    double referenceSeconds() const { return countedMedian(reference_); }

private:
    using Clock = std::chrono::steady_clock;
    template <class Work>
    static double timed(Work& work) {
        const auto t0 = Clock::now();
        work();
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }
    size_t counted() const { return ours_.size() > 1 ? 1 : 0; }
    double countedMedian(const std::vector<double>& times) const {
        std::vector<double> v;
        for (size_t i = counted(); i < times.size(); ++i) v.push_back(times[i]);
        return median(std::move(v));
    }
    benchmark::State& state_;
    std::vector<double> ours_, reference_;
};

// A peak of memory is measured in a process of its own: a forked child starts from its
// parent's high-water mark (and from what earlier benchmarks of the run left resident), so
// the binary is started again with only the one benchmark run (`filter`, a regular
// expression of its full name), told `argument` in LUMORA_BENCH_ALONE. In that process
// aloneArgument() gives the argument, the benchmark does the work once and handBack()
// returns `out` to runAlone() here and ends the process. runAlone is false when the
// process could not be started or gave nothing back.
inline const char* aloneArgument() { return std::getenv("LUMORA_BENCH_ALONE"); }

template <class T>
[[noreturn]] void handBack(const T& out) {
    static_assert(std::is_trivially_copyable_v<T>);
    const char* fd = std::getenv("LUMORA_BENCH_ALONE_FD");
    const bool sent = fd && write(std::atoi(fd), &out, sizeof out) == ssize_t(sizeof out);
    _exit(sent ? 0 : 2);
}

template <class T>
bool runAlone(const std::string& filter, const std::string& argument, T& out) {
    static_assert(std::is_trivially_copyable_v<T>);
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        setenv("LUMORA_BENCH_ALONE", argument.c_str(), 1);
        setenv("LUMORA_BENCH_ALONE_FD", std::to_string(fds[1]).c_str(), 1);
        // Its own report is not wanted.
        if (const int quiet = open("/dev/null", O_WRONLY); quiet >= 0) dup2(quiet, 1);
        const std::string only = "--benchmark_filter=" + filter;
        execl("/proc/self/exe", "lumora_bench", only.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return false;
    }
    size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&out);
    for (ssize_t n; got < sizeof out && (n = read(fds[0], bytes + got, sizeof out - got)) > 0;) got += size_t(n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return got == sizeof out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// kB of a line of /proc/self/status ("VmHWM", "VmRSS"); -1 when there is none.
inline long statusKilobytes(const char* field) {
    std::ifstream in("/proc/self/status");
    const std::string key = std::string(field) + ":";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

}  // namespace lumora::bench
