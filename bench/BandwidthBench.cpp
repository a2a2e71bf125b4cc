// The job's speed limits on the wall clock. A 20 MiB file goes through a whole job run
// (analysis and sync) at 2,048 KB/s each way: a local copy, an upload to the loopback S3
// test server and a download from it. Each should take 10 s: the counter "over_10s" is
// the time over 10 s (the limit holds within 10% between 0.9 and 1.1). A fourth run stops
// the local copy after 2 s; "stop_s" is how long the stop took to end the run (under 0.5).
// Needs the S3 test server of scripts/setup (LUMORA_SOURCE_DIR names the checkout when
// the benchmark runs elsewhere).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "engine/exec/ExecPasses.h"
#include "engine/fs/S3FileSys.h"
#include "engine/fs/TsFileSysLib.h"
#include "engine/net/VelNetSettings.h"
#include "engine/synclib/JobRun.h"
#include "support/TempDir.h"
#include "support/engine/NetTestServers.h"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kLimitKBps = 2048;
constexpr size_t kFileBytes = 20u << 20;

double SinceSeconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The engine's drivers, the S3 test server and a folder for the runs, once per process.
struct BenchWorld {
    BenchWorld() {
        ts::CVelString sErr;
        fsys::create_directories(dir / "profile");
        bDrivers = ts::TsFileSysLibInit(ts::test::W((dir / "profile").string()), sErr);
        ts::VelNetSettings settings = ts::VelGetNetSettings();
        settings.m_resolverOverrides["s3.lumora.test"] = "127.0.0.1";
        settings.m_nRetryWaitSec = 0;
        ts::VelSetNetSettings(settings);
        ts::TsSetS3Endpoint("s3.lumora.test", ".lumora.test");
        ts::TsJobRunInfo().bCreateMissingRoot = true;
        ts::TsJobRunInfo().sMirrorRoot = ts::test::W((dir / "mirrors").string());
        fsys::create_directories(dir / "source");
        // Bytes that do not compress, should a transfer ever compress.
        std::string text(kFileBytes, '\0');
        std::mt19937 random(20);
        for (char& c : text) c = static_cast<char>(random());
        std::ofstream(dir / "source" / "big.bin", std::ios::binary) << text;
    }
    // A fresh S3 folder on the server.
    ts::TsConnectInfo S3Side() {
        ts::TsConnectInfo conn;
        conn.m_sUrl =
            ts::test::W("s3://S3RVER:S3RVER@s3.lumora.test:" + std::to_string(ts::test::TheS3TestServer().port) +
                        "/photos/bench" + std::to_string(::getpid()) + "-" + std::to_string(++nFolders));
        conn.m_bHostBasedAddr = false;
        return conn;
    }
    // A fresh, empty local folder.
    fsys::path LocalSide() {
        const fsys::path p = dir / ("local" + std::to_string(++nFolders));
        fsys::create_directories(p);
        return p;
    }

    lumora::test::TempDir dir;
    bool bDrivers = false;
    int nFolders = 0;
};

BenchWorld& World() {
    static BenchWorld world;
    return world;
}

// A side of a job: a local folder or an S3 folder.
struct Side {
    fsys::path local;
    ts::TsConnectInfo s3;
    bool bS3 = false;
};

// One whole run from `from` to `to` at the limit; the wall-clock seconds it took.
double RunJob(const Side& from, const Side& to, int nLimitKBps, ts::CbJobProgress& progress, bool& bOk) {
    ts::CSyncJob job;
    job.SetName(u"bandwidth");
    job.SetProgress(&progress);
    const Side* sides[2] = {&from, &to};
    for (int n = 0; n < 2; ++n) {
        if (sides[n]->bS3)
            job.SetRoot(n, sides[n]->s3);
        else
            job.ApplyDirOption(n, u"file://" + ts::test::W(sides[n]->local.string()));
    }
    ts::TsInstallExecution(job);
    job.Opt().m_nSpeedLimit = nLimitKBps;
    job.Opt().m_nUpSpeedLimit = nLimitKBps;
    job.bDoAnalyze = true;
    job.bDoSync = true;
    ts::VelTErr eErr;
    ts::CVelString sErr;
    const Clock::time_point t0 = Clock::now();
    bOk = ts::TsRunWorker(&job, nullptr, eErr, sErr) && job.m_nSyncErr == 0;
    return SinceSeconds(t0);
}

enum class Way { kLocal, kUpload, kDownload };

void BM_LimitedTransfer(benchmark::State& state) {
    BenchWorld& world = World();
    if (!world.bDrivers || !ts::test::TheS3TestServer().ok) {
        state.SkipWithError("the engine's drivers or the S3 test server did not start");
        return;
    }
    const Way way = static_cast<Way>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Side source{world.dir / "source", {}, false};
        if (way == Way::kDownload) {
            // The file reaches the server first, without a limit.
            Side server{{}, world.S3Side(), true};
            ts::CbJobProgress seed;
            bool bSeeded = false;
            RunJob(source, server, 0, seed, bSeeded);
            if (!bSeeded) {
                state.SkipWithError("the file did not reach the S3 test server");
                return;
            }
            source = server;
        }
        Side target{world.LocalSide(), {}, false};
        if (way == Way::kUpload) target = Side{{}, world.S3Side(), true};
        state.ResumeTiming();
        ts::CbJobProgress progress;
        bool bOk = false;
        const double nSeconds = RunJob(source, target, kLimitKBps, progress, bOk);
        if (!bOk) {
            state.SkipWithError("the run failed");
            return;
        }
        state.SetIterationTime(nSeconds);
        state.counters["over_10s"] = nSeconds / 10.0;
    }
}
BENCHMARK(BM_LimitedTransfer)
    ->ArgName("way")
    ->Arg(static_cast<int>(Way::kLocal))
    ->Arg(static_cast<int>(Way::kUpload))
    ->Arg(static_cast<int>(Way::kDownload))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// A stop two seconds into a limited local copy: the time from the request to the run's
// end.
void BM_StopDuringALimitedCopy(benchmark::State& state) {
    BenchWorld& world = World();
    if (!world.bDrivers) {
        state.SkipWithError("the engine's drivers did not start");
        return;
    }
    for (auto _ : state) {
        const Side source{world.dir / "source", {}, false};
        const Side target{world.LocalSide(), {}, false};
        ts::CbJobProgress progress;
        std::atomic<int64_t> nStopAt{0};
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            nStopAt = Clock::now().time_since_epoch().count();
            progress.RequestStop(u"bench");
        });
        bool bOk = false;
        RunJob(source, target, kLimitKBps, progress, bOk);
        const Clock::time_point end = Clock::now();
        stopper.join();
        const double nStop =
            std::chrono::duration<double>(end - Clock::time_point(Clock::duration(nStopAt.load()))).count();
        state.SetIterationTime(nStop);
        state.counters["stop_s"] = nStop;
    }
}
BENCHMARK(BM_StopDuringALimitedCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
