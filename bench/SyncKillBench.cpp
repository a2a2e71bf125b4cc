// The sync client killed outright at many seeded points of a run (tests/sync/SyncKillTest:
// each point checks that "config" parses, nothing is lost or cut on either side and the
// next start finishes). Reports the seconds one point takes; a failed point fails the run.
// And the same for the tandemsync command with busy writers on both sides.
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

// tandemsync runs, paced and killed, beside a writer on each side (tests/engine/cli
// CliTest.BusyWritersOnBothSidesKeepEveryNamesOwnBytes, each of its rows for the seconds
// given): a name holding other bytes, a lost version or an undone deletion fails the run.
void BM_TandemsyncBusyWriters(benchmark::State& state) {
    const char* binary = std::getenv("LUMORA_CLI_TESTS");
    if (!binary) {
        state.SkipWithError("set LUMORA_CLI_TESTS to the engine_cli_tests binary (build/asan/src/engine/cli)");
        return;
    }
    const int seconds = int(state.range(0));
    for (auto _ : state) {
        const std::string command = "LUMORA_SYNC_BUSY_SECONDS=" + std::to_string(seconds) + " " + binary +
                                    " --gtest_filter=CliTest.BusyWritersOnBothSidesKeepEveryNamesOwnBytes"
                                    " --gtest_brief=1 >/dev/null";
        if (std::system(command.c_str()) != 0) state.SkipWithError("a name lost its bytes (run the test for the row)");
    }
    state.counters["s_per_row"] = seconds;
}
BENCHMARK(BM_TandemsyncBusyWriters)->Arg(300)->Unit(benchmark::kSecond)->Iterations(1);

// Three partners' runs through each hub (local folder, S3, cloud drive), a share of them
// killed, beside a writer on each partner (tests/engine/api *BusyHub.*, each of its rows
// for the seconds given): a name holding other bytes, a lost version, an undone deletion
// or a conflict of a name one partner writes fails the run.
void BM_HubBusyWriters(benchmark::State& state) {
    const char* binary = std::getenv("LUMORA_API_TESTS");
    if (!binary) {
        state.SkipWithError("set LUMORA_API_TESTS to the engine_api_tests binary (build/asan/src/engine/api)");
        return;
    }
    const std::string tests = std::filesystem::path(LUMORA_SOURCE_DIR).string();
    const int seconds = int(state.range(0));
    for (auto _ : state) {
        const std::string command = "LUMORA_SOURCE_DIR=" + tests +
                                    " LUMORA_SYNC_BUSY_SECONDS=" + std::to_string(seconds) + " " + binary +
                                    " --gtest_filter=*BusyHub.* --gtest_brief=1 >/dev/null";
        if (std::system(command.c_str()) != 0) state.SkipWithError("a name lost its bytes (run the test for the row)");
    }
    state.counters["s_per_row"] = seconds;
}
BENCHMARK(BM_HubBusyWriters)->Arg(120)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
