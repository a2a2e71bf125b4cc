// The sync client killed outright at many seeded points of a run (tests/sync/SyncKillTest:
// each point checks that "config" parses, nothing is lost or cut on either side and the
// next start finishes). Reports the seconds one point takes; a failed point fails the run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

void BM_SyncKilledMidRun(benchmark::State& state) {
    const std::string tests = std::filesystem::path(LUMORA_SOURCE_DIR).string();
    const char* binary = std::getenv("LUMORA_SYNC_TESTS");
    if (!binary) {
        state.SkipWithError("set LUMORA_SYNC_TESTS to the sync_tests binary (build/asan/src/sync/sync_tests)");
        return;
    }
    const int points = int(state.range(0));
    for (auto _ : state) {
        const std::string command = "LUMORA_SOURCE_DIR=" + tests + " LUMORA_SYNC_KILL_POINTS=" +
                                    std::to_string(points) + " " + binary +
                                    " --gtest_filter=SyncKill.ManySeededPoints --gtest_brief=1 >/dev/null";
        if (std::system(command.c_str()) != 0) state.SkipWithError("a kill point lost or cut data (run the test for the seed)");
    }
    state.counters["points"] = points;
    state.counters["s_per_point"] = benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate |
                                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_SyncKilledMidRun)->Arg(200)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
