// Whole sync jobs through the engine's entry point (SL_RunJob, local to local) beside
// outside tools on the same trees in the same run:
// - a first one-way sync of 10,000 files of 4 to 64 KiB into an empty folder, beside
//   `cp -a`, `cp -a` followed by `sync` (ours makes its copies durable) and `rclone sync`;
//   the CPU time of ours and of `cp -a` are compared too;
// - a one-way re-sync of 100,000 small files where nothing changed, beside `rclone sync`
//   and `rclone bisync` (both prepared by a first run of their own);
// - a two-way re-sync of 50,000 small files where nothing changed, beside Unison
//   (prepared by a first run of its own).
// Counters: ours over each reference (below 1 we are faster). LUMORA_BENCH_SYNC_FILES
// scales the one-way re-sync (default 100000), LUMORA_BENCH_TWOWAY_FILES the two-way one
// (default 50000).
// Every timed command starts with nothing left to write to the disk: the engine makes its
// copies durable before it records them, and must not pay for what others wrote before.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SyncBenchSupport.h"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

double SinceSeconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The start of a timed command, after the disk has caught up with earlier writes.
Clock::time_point Start() {
    ::sync();
    return Clock::now();
}

uint64_t EnvNumber(const char* szName, uint64_t nDefault) {
    const char* sz = std::getenv(szName);
    return sz && *sz ? std::strtoull(sz, nullptr, 10) : nDefault;
}

// nFiles files in folders of 100, their sizes cycling up to nMaxSize with a few large ones.
void MakeTree(const fsys::path& root, size_t nFiles, uint64_t nBytes) {
    std::vector<char> noise(1 << 20);
    uint32_t x = 2463534242u;
    for (char& c : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    const uint64_t nAverage = nBytes / nFiles;
    for (size_t i = 0; i < nFiles; ++i) {
        const fsys::path folder = root / ("set" + std::to_string(i / 100));
        if (i % 100 == 0) fsys::create_directories(folder);
        // Every 50th file is 20 times the average, the rest share what is left.
        uint64_t nSize = i % 50 == 0 ? nAverage * 20 : nAverage * 30 / 49 * ((i * 7) % 10 + 1) / 6;
        std::ofstream out(folder / ("item" + std::to_string(i) + ".dat"), std::ios::binary);
        for (uint64_t nDone = 0; nDone < nSize;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(nSize - nDone, noise.size() - (i % 4096)));
            out.write(noise.data() + i % 4096, static_cast<std::streamsize>(n));
            nDone += n;
        }
    }
}

// 10,000 files of 4 to 64 KiB in folders of 100.
void MakeSmallFilesTree(const fsys::path& root, size_t nFiles) {
    std::vector<char> noise(64 << 10);
    uint32_t x = 88172645u;
    for (char& c : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    for (size_t i = 0; i < nFiles; ++i) {
        const fsys::path folder = root / ("set" + std::to_string(i / 100));
        if (i % 100 == 0) fsys::create_directories(folder);
        const size_t nSize = (4 + (i * 7919) % 61) << 10;
        std::ofstream(folder / ("item" + std::to_string(i) + ".dat"), std::ios::binary)
            .write(noise.data() + (i * 131) % 256, static_cast<std::streamsize>(nSize - (i * 131) % 256));
    }
}

// CPU seconds (user and system) of this process or of its waited-for children so far.
double CpuSeconds(int nWho) {
    struct rusage ru {};
    ::getrusage(nWho, &ru);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

bool Shell(const std::string& s) { return std::system(s.c_str()) == 0; }
std::string Q(const fsys::path& p) { return "'" + p.string() + "'"; }

// The user's files of a folder (the engine's own folder left out).
size_t CountFiles(const fsys::path& root) {
    size_t n = 0;
    for (auto it = fsys::recursive_directory_iterator(root); it != fsys::recursive_directory_iterator(); ++it) {
        if (it->path().filename() == "_tsdata_") {
            it.disable_recursion_pending();
            continue;
        }
        n += it->is_regular_file();
    }
    return n;
}

fsys::path MakeBase() {
    std::string templ = (fsys::temp_directory_path() / "tssync-bench-XXXXXX").string();
    return ::mkdtemp(templ.data());
}

void BM_FirstSyncLocalToLocal(benchmark::State& state) {
    const fsys::path base = MakeBase();
    const size_t nFiles = 10000;
    MakeSmallFilesTree(base / "src", nFiles);
    fsys::create_directories(base / "tmp");
    Shell("cat $(find " + Q(base / "src") + " -type f) > /dev/null");  // warm the cache
    double ours = 0, cp = 0, cpSync = 0, rclone = 0, oursCpu = 0, cpCpu = 0;
    int run = 0;
    for (auto _ : state) {
        const std::string sRun = std::to_string(run++);
        const fsys::path dOurs = base / ("ours" + sRun), dCp = base / ("cp" + sRun), dCpSync = base / ("cpsync" + sRun),
                         dRclone = base / ("rclone" + sRun);
        fsys::create_directories(dOurs);
        double c0 = CpuSeconds(RUSAGE_SELF);
        auto t0 = Start();
        const int nResult = lumora::bench::RunSyncJob(base / "src", dOurs, base / "tmp");
        const double tOurs = SinceSeconds(t0);
        oursCpu += CpuSeconds(RUSAGE_SELF) - c0;
        c0 = CpuSeconds(RUSAGE_CHILDREN);
        t0 = Start();
        const bool bCp = Shell("cp -a " + Q(base / "src") + " " + Q(dCp));
        const double tCp = SinceSeconds(t0);
        cpCpu += CpuSeconds(RUSAGE_CHILDREN) - c0;
        t0 = Start();
        const bool bCpSync = Shell("cp -a " + Q(base / "src") + " " + Q(dCpSync) + " && sync");
        const double tCpSync = SinceSeconds(t0);
        t0 = Start();
        const bool bRclone = Shell("rclone sync --config /dev/null -q " + Q(base / "src") + " " + Q(dRclone));
        const double tRclone = SinceSeconds(t0);
        state.SetIterationTime(tOurs);
        if (nResult != 0 || !bCp || !bCpSync || !bRclone || CountFiles(dOurs) != nFiles ||
            CountFiles(dRclone) != nFiles ||
            !Shell("diff -rq -x _tsdata_ " + Q(base / "src") + " " + Q(dOurs) + " >/dev/null")) {
            state.SkipWithError("a sync did not give the source tree");
            break;
        }
        ours += tOurs;
        cp += tCp;
        cpSync += tCpSync;
        rclone += tRclone;
        for (const auto& d : {dOurs, dCp, dCpSync, dRclone}) fsys::remove_all(d);
    }
    if (cp > 0) state.counters["ours_over_cp_a"] = ours / cp;
    if (cpSync > 0) state.counters["ours_over_cp_a_sync"] = ours / cpSync;
    if (rclone > 0) state.counters["ours_over_rclone_sync"] = ours / rclone;
    if (cpCpu > 0) state.counters["cpu_ours_over_cp_a"] = oursCpu / cpCpu;
    state.counters["cp_a_ms"] = cp * 1000 / std::max<double>(1, static_cast<double>(state.iterations()));
    std::error_code ec;
    fsys::remove_all(base, ec);
}
BENCHMARK(BM_FirstSyncLocalToLocal)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_ResyncWithoutChanges(benchmark::State& state) {
    const fsys::path base = MakeBase();
    const size_t nFiles = EnvNumber("LUMORA_BENCH_SYNC_FILES", 100000);
    MakeTree(base / "src", nFiles, nFiles * 2048);
    for (const char* s : {"tmp", "ours", "bisync", "work"}) fsys::create_directories(base / s);
    const std::string sBisync = "rclone bisync --config /dev/null -q --workdir " + Q(base / "work") + " " +
                                Q(base / "src") + " " + Q(base / "bisync");
    const bool bReady = lumora::bench::RunSyncJob(base / "src", base / "ours", base / "tmp") == 0 &&
                        Shell("rclone sync --config /dev/null -q " + Q(base / "src") + " " + Q(base / "sync")) &&
                        Shell(sBisync + " --resync");
    double ours = 0, sync = 0, bisync = 0;
    for (auto _ : state) {
        if (!bReady) {
            state.SkipWithError("the first runs failed");
            break;
        }
        auto t0 = Start();
        const int nResult = lumora::bench::RunSyncJob(base / "src", base / "ours", base / "tmp");
        const double tOurs = SinceSeconds(t0);
        t0 = Start();
        const bool bSync = Shell("rclone sync --config /dev/null -q " + Q(base / "src") + " " + Q(base / "sync"));
        const double tSync = SinceSeconds(t0);
        t0 = Start();
        const bool bBisync = Shell(sBisync);
        const double tBisync = SinceSeconds(t0);
        state.SetIterationTime(tOurs);
        if (nResult != 0 || !bSync || !bBisync) {
            state.SkipWithError("a re-sync failed");
            break;
        }
        ours += tOurs;
        sync += tSync;
        bisync += tBisync;
    }
    if (sync > 0) state.counters["ours_over_rclone_sync"] = ours / sync;
    if (bisync > 0) state.counters["ours_over_rclone_bisync"] = ours / bisync;
    state.counters["files"] = static_cast<double>(nFiles);
    std::error_code ec;
    fsys::remove_all(base, ec);
}
BENCHMARK(BM_ResyncWithoutChanges)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_TwoWayResyncWithoutChanges(benchmark::State& state) {
    const fsys::path base = MakeBase();
    const size_t nFiles = EnvNumber("LUMORA_BENCH_TWOWAY_FILES", 50000);
    MakeTree(base / "left", nFiles, nFiles * 2048);
    for (const char* s : {"tmp", "right", "uright", "unison"}) fsys::create_directories(base / s);
    // Run as root, items of user and group root would count as the system's and be left
    // out of a two-way run: both trees get another group, which set-group-ID folders pass
    // on to what the first run writes.
    if (::geteuid() == 0)
        Shell("chgrp -R 65534 " + Q(base / "left") + " " + Q(base / "right") + " && find " + Q(base / "left") + " " +
              Q(base / "right") + " -type d -exec chmod g+s {} +");
    // Unison keeps its archives in its own folder, not the user's.
    const std::string sUnison = "UNISON=" + Q(base / "unison") + " unison " + Q(base / "uleft") + " " +
                                Q(base / "uright") + " -batch -silent -auto >/dev/null 2>&1";
    const bool bHaveUnison = Shell("command -v unison >/dev/null 2>&1");
    const bool bReady = Shell("cp -a " + Q(base / "left") + " " + Q(base / "uleft")) &&
                        lumora::bench::RunSyncJob(base / "left", base / "right", base / "tmp", 0) == 0 &&
                        CountFiles(base / "right") == nFiles && (!bHaveUnison || Shell(sUnison));
    double ours = 0, unison = 0;
    for (auto _ : state) {
        if (!bReady) {
            state.SkipWithError("the first runs failed");
            break;
        }
        auto t0 = Start();
        const int nResult = lumora::bench::RunSyncJob(base / "left", base / "right", base / "tmp", 0);
        const double tOurs = SinceSeconds(t0);
        double tUnison = 0;
        bool bUnison = true;
        if (bHaveUnison) {
            t0 = Start();
            bUnison = Shell(sUnison);
            tUnison = SinceSeconds(t0);
        }
        state.SetIterationTime(tOurs);
        if (nResult != 0 || !bUnison) {
            state.SkipWithError("a re-sync failed");
            break;
        }
        ours += tOurs;
        unison += tUnison;
    }
    if (unison > 0) state.counters["ours_over_unison"] = ours / unison;
    state.counters["files"] = static_cast<double>(nFiles);
    std::error_code ec;
    fsys::remove_all(base, ec);
}
BENCHMARK(BM_TwoWayResyncWithoutChanges)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
