// Whole sync jobs, local to local, through the engine's entry point (SL_RunJob) or as the
// `tandemsync` command, beside outside tools on the same trees in the same run:
// - a first one-way sync of 10,000 files of 4 to 64 KiB into an empty folder, as the
//   `tandemsync --one-way` command and through the entry point, beside `cp -a`, `cp -a`
//   followed by `sync` (ours makes its copies durable) and `rclone sync`, in turns that
//   each start with another of them, medians and ranges compared, with the load average;
//   the CPU time of ours and of `cp -a` are compared too;
// - a one-way re-sync of 100,000 small files where nothing changed, beside `rclone sync`
//   and `rclone bisync` (both prepared by a first run of their own);
// - a two-way re-run of 50,000 small files in nested folders where nothing changed, the
//   `tandemsync` command beside Unison (prepared by a first run of its own), in turns,
//   medians of the rounds after the first, with the load average;
// - what a third partner of a hub adds to such a run: the no-change run of the third
//   partner with a hub that has two, over the no-change run of a pair that is alone
//   (third_over_two; pair_of_three_over_two for the first partner of the three).
// Counters: ours over each reference (below 1 we are faster); the first sync's goal,
// command_over_cp_a_sync at most 1, with "bound" and "met" beside. LUMORA_BENCH_SYNC_FILES
// scales the one-way re-sync (default 100000), LUMORA_BENCH_TWOWAY_FILES the two-way ones
// (default 50000); LUMORA_BENCH_TANDEMSYNC names the command the one-way and two-way ones
// run (default the build's own).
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
#include <functional>
#include <string>
#include <vector>

#include "BenchSupport.h"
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

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The one-minute load average, from /proc/loadavg.
double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double d = -1;
    in >> d;
    return d;
}

void SetLoadCounters(benchmark::State& state, double dLoadBefore) {
    state.counters["load_before"] = dLoadBefore;
    state.counters["load_after"] = LoadAverage();
}

// The lowest, the median and the highest of times (seconds) as counters in milliseconds.
void SetTimeCounters(benchmark::State& state, const std::string& sName, const std::vector<double>& times) {
    if (times.empty()) return;
    state.counters[sName + "_ms"] = Median(times) * 1000;
    state.counters[sName + "_min_ms"] = *std::min_element(times.begin(), times.end()) * 1000;
    state.counters[sName + "_max_ms"] = *std::max_element(times.begin(), times.end()) * 1000;
}

// The command the one-way and two-way runs start; LUMORA_BENCH_TANDEMSYNC measures another
// build of it (an earlier one, say).
std::string TandemsyncCommand() {
    const char* sz = std::getenv("LUMORA_BENCH_TANDEMSYNC");
    return sz && *sz ? sz : TANDEMSYNC_EXE;
}

// The first one-way sync as the user runs it: `tandemsync --one-way SRC DST`, a process
// with a state folder of its own that nothing has used, beside the same job through the
// engine's entry point in this process, `cp -a` + `sync`, `cp -a` and `rclone sync`. The
// source is read once before the rounds, so every one of them reads it from the page
// cache; each round writes into fresh destinations, each command starts once the disk
// has caught up with what was written before (Start), and each round starts with another
// of them, in the listed order in the first half of the rounds and backwards in the
// second: each then follows another one in turn, and none always comes after a tool that
// left its writes to the disk (`cp -a`, `rclone`). The round's own ratio of the command over `cp -a` + `sync` is kept too: a disk
// shared with others swings both within a round less than between rounds.
void BM_FirstSyncLocalToLocal(benchmark::State& state) {
    const fsys::path base = MakeBase();
    const size_t nFiles = 10000;
    MakeSmallFilesTree(base / "src", nFiles);
    Shell("cat $(find " + Q(base / "src") + " -type f) > /dev/null");
    const double dLoad = LoadAverage();
    std::vector<double> command, inProcess, cp, cpSync, rclone, roundRatio;
    double commandCpu = 0, inProcessCpu = 0, cpCpu = 0;
    int run = 0;
    for (auto _ : state) {
        const std::string sRun = std::to_string(run);
        const fsys::path dCommand = base / ("cmd" + sRun), dIn = base / ("in" + sRun), dCp = base / ("cp" + sRun),
                         dCpSync = base / ("cpsync" + sRun), dRclone = base / ("rclone" + sRun),
                         stateHome = base / ("state" + sRun), temp = base / ("tmp" + sRun);
        fsys::create_directories(dIn);
        fsys::create_directories(temp);
        int nInResult = -1;
        bool bCommand = false, bCp = false, bCpSync = false, bRclone = false;
        // A process's CPU time over the children waited for (sh and what it starts).
        auto timedShell = [&](const std::string& s, std::vector<double>& times, double* pCpu) {
            const double c0 = CpuSeconds(RUSAGE_CHILDREN);
            const auto t0 = Start();
            const bool ok = Shell(s);
            times.push_back(SinceSeconds(t0));
            if (pCpu) *pCpu += CpuSeconds(RUSAGE_CHILDREN) - c0;
            return ok;
        };
        const std::vector<std::function<void()>> steps = {
            [&] {
                bCommand = timedShell("XDG_STATE_HOME=" + Q(stateHome) + " " + Q(TandemsyncCommand()) + " --one-way " +
                                          Q(base / "src") + " " + Q(dCommand) + " >/dev/null 2>&1",
                                      command, &commandCpu);
            },
            [&] {
                const double c0 = CpuSeconds(RUSAGE_SELF);
                const auto t0 = Start();
                nInResult = lumora::bench::RunSyncJob(base / "src", dIn, temp, 1, true);
                inProcess.push_back(SinceSeconds(t0));
                inProcessCpu += CpuSeconds(RUSAGE_SELF) - c0;
            },
            [&] { bCp = timedShell("cp -a " + Q(base / "src") + " " + Q(dCp), cp, &cpCpu); },
            [&] { bCpSync = timedShell("cp -a " + Q(base / "src") + " " + Q(dCpSync) + " && sync", cpSync, nullptr); },
            [&] {
                bRclone = timedShell("rclone sync --config /dev/null -q " + Q(base / "src") + " " + Q(dRclone), rclone,
                                     nullptr);
            },
        };
        const size_t n = steps.size(), nRun = static_cast<size_t>(run);
        const bool bBackwards = nRun >= static_cast<size_t>(state.max_iterations) / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t k = (i + nRun) % n;
            steps[bBackwards ? n - 1 - k : k]();
        }
        ++run;
        state.SetIterationTime(command.back());
        roundRatio.push_back(command.back() / cpSync.back());
        const auto same = [&](const fsys::path& d) {
            return CountFiles(d) == nFiles &&
                   Shell("diff -rq -x _tsdata_ " + Q(base / "src") + " " + Q(d) + " >/dev/null");
        };
        if (!bCommand || nInResult != 0 || !bCp || !bCpSync || !bRclone || !same(dCommand) || !same(dIn) ||
            CountFiles(dRclone) != nFiles || fsys::exists(base / "src" / "_tsdata_")) {
            state.SkipWithError("a sync did not give the source tree");
            break;
        }
        for (const auto& d : {dCommand, dIn, dCp, dCpSync, dRclone, stateHome, temp}) fsys::remove_all(d);
    }
    if (!cpSync.empty()) {
        SetTimeCounters(state, "command", command);
        SetTimeCounters(state, "in_process", inProcess);
        SetTimeCounters(state, "cp_a_sync", cpSync);
        SetTimeCounters(state, "cp_a", cp);
        state.counters["command_over_cp_a_sync"] = Median(command) / Median(cpSync);
        state.counters["in_process_over_cp_a_sync"] = Median(inProcess) / Median(cpSync);
        state.counters["command_over_cp_a"] = Median(command) / Median(cp);
        state.counters["command_over_rclone_sync"] = Median(command) / Median(rclone);
        state.counters["round_ratio_median"] = Median(roundRatio);
        state.counters["round_ratio_min"] = *std::min_element(roundRatio.begin(), roundRatio.end());
        state.counters["round_ratio_max"] = *std::max_element(roundRatio.begin(), roundRatio.end());
    }
    lumora::bench::nameGoal(state, "command_over_cp_a_sync", 1.0);
    if (cpCpu > 0) {
        state.counters["cpu_command_over_cp_a"] = commandCpu / cpCpu;
        state.counters["cpu_in_process_over_cp_a"] = inProcessCpu / cpCpu;
    }
    SetLoadCounters(state, dLoad);
    std::error_code ec;
    fsys::remove_all(base, ec);
}
// Ten rounds: each of the five goes first twice, once in each order.
BENCHMARK(BM_FirstSyncLocalToLocal)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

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

// Two-way no-change re-runs as a user runs them: the `tandemsync` command and Unison, each
// a process on two real folders whose state is in place, taken in turns (ours, Unison,
// ours, ...) so that both meet the same load; the first round is dropped and medians are
// compared.
struct TwoWayTrees {
    fsys::path base;
    size_t nFiles = 0;
    std::string sOurs(const fsys::path& a, const fsys::path& b) const {
        return "XDG_STATE_HOME=" + Q(base / "state") + " " + Q(TandemsyncCommand()) + " " + Q(a) + " " + Q(b) +
               " >/dev/null 2>&1";
    }
    // The same choices as ours: times kept, no questions, nothing printed.
    std::string sUnison(const fsys::path& a, const fsys::path& b) const {
        return "UNISON=" + Q(base / "unison") + " unison " + Q(a) + " " + Q(b) +
               " -batch -auto -times -silent >/dev/null 2>&1";
    }
};

// nFiles files in folders of nPerFolder, 25 such folders to a group: three levels below the
// top.
TwoWayTrees MakeTwoWayTrees(const std::vector<std::string>& folders, size_t nPerFolder) {
    TwoWayTrees t;
    t.base = MakeBase();
    t.nFiles = EnvNumber("LUMORA_BENCH_TWOWAY_FILES", 50000);
    const fsys::path flat = t.base / "flat";
    MakeTree(flat, t.nFiles, t.nFiles * 2048);
    const fsys::path first = t.base / folders.front();
    for (size_t i = 0; i < t.nFiles; ++i) {
        const fsys::path set =
            first / ("group" + std::to_string(i / (nPerFolder * 25))) / ("set" + std::to_string(i / nPerFolder));
        if (i % nPerFolder == 0) fsys::create_directories(set);
        const std::string sName = "item" + std::to_string(i) + ".dat";
        fsys::rename(flat / ("set" + std::to_string(i / 100)) / sName, set / sName);
    }
    fsys::remove_all(flat);
    for (const std::string& s : folders) fsys::create_directories(t.base / s);
    for (const char* s : {"state", "unison"}) fsys::create_directories(t.base / s);
    // Run as root, items of user and group root would count as the system's and be left
    // out of a two-way run: the trees get another group, which set-group-ID folders pass
    // on to what the first runs write.
    if (::geteuid() == 0)
        for (const std::string& s : folders)
            Shell("chgrp -R 65534 " + Q(t.base / s) + " && find " + Q(t.base / s) + " -type d -exec chmod g+s {} +");
    return t;
}

// The modification times of the state files of a side's engine folder, to see that a run
// with nothing to do wrote none.
std::string StateStamp(const fsys::path& side) {
    std::string s;
    std::error_code ec;
    for (fsys::directory_iterator it(side / "_tsdata_", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind("_file_state", 0) == 0)
            s += it->path().filename().string() + "@" +
                 std::to_string(fsys::last_write_time(it->path(), ec).time_since_epoch().count()) + ";";
    return s;
}

// Times one command; false when it failed.
bool Timed(const std::string& sCommand, std::vector<double>& times, bool bKeep) {
    const auto t0 = Start();
    const bool ok = Shell(sCommand);
    if (bKeep) times.push_back(SinceSeconds(t0));
    return ok;
}

// The argument is the files a folder: many small folders cost a run more than few large ones.
void BM_TwoWayResyncWithoutChanges(benchmark::State& state) {
    const TwoWayTrees t = MakeTwoWayTrees({"left", "right"}, static_cast<size_t>(state.range(0)));
    const fsys::path &base = t.base, left = base / "left", right = base / "right";
    const bool bHaveUnison = Shell("command -v unison >/dev/null 2>&1");
    const bool bReady = Shell("cp -a " + Q(left) + " " + Q(base / "uleft")) && Shell("mkdir " + Q(base / "uright")) &&
                        Shell(t.sOurs(left, right)) && CountFiles(right) == t.nFiles &&
                        (!bHaveUnison || Shell(t.sUnison(base / "uleft", base / "uright")));
    const std::string sStamps = StateStamp(left) + StateStamp(right);
    const double dLoad = LoadAverage();
    std::vector<double> ours, unison;
    int nRound = 0;
    for (auto _ : state) {
        if (!bReady) {
            state.SkipWithError("the first runs failed");
            break;
        }
        const bool bKeep = nRound++ > 0;  // the first round warms up
        const bool bOurs = Timed(t.sOurs(left, right), ours, bKeep);
        const bool bUnison = !bHaveUnison || Timed(t.sUnison(base / "uleft", base / "uright"), unison, bKeep);
        state.SetIterationTime(ours.empty() ? 0 : ours.back());
        if (!bOurs || !bUnison) {
            state.SkipWithError("a re-run failed");
            break;
        }
    }
    if (StateStamp(left) + StateStamp(right) != sStamps) state.SkipWithError("a run with no changes rewrote state");
    state.counters["ours_ms"] = Median(ours) * 1000;
    if (!unison.empty()) {
        state.counters["unison_ms"] = Median(unison) * 1000;
        state.counters["ours_over_unison"] = Median(ours) / Median(unison);
    }
    state.counters["files"] = static_cast<double>(t.nFiles);
    SetLoadCounters(state, dLoad);
    std::error_code ec;
    fsys::remove_all(base, ec);
}
BENCHMARK(BM_TwoWayResyncWithoutChanges)
    ->Arg(100)
    ->Arg(10)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

// What a third partner costs a run with nothing to do: hub2 has one partner (pair), hub3
// two (pair3 and third, each synced with it). Timed in turns: the no-change run of pair
// with hub2 (two partners in all), the one of the third partner with hub3, and the one of
// pair3 with hub3 (a pair of the three). third_over_two is the third partner's run over
// the two-partner run; pair_of_three_over_two the same for the first partner's.
void BM_ThirdPartnerWithoutChanges(benchmark::State& state) {
    const TwoWayTrees t = MakeTwoWayTrees({"pair", "hub2", "hub3", "pair3", "third"}, 100);
    const fsys::path& base = t.base;
    const bool bReady = Shell("cp -a " + Q(base / "pair" / ".") + " " + Q(base / "pair3")) &&
                        Shell(t.sOurs(base / "pair", base / "hub2")) && Shell(t.sOurs(base / "pair3", base / "hub3")) &&
                        Shell(t.sOurs(base / "third", base / "hub3")) &&
                        Shell(t.sOurs(base / "pair3", base / "hub3")) && CountFiles(base / "hub2") == t.nFiles &&
                        CountFiles(base / "third") == t.nFiles;
    const double dLoad = LoadAverage();
    std::vector<double> two, third, pairOfThree;
    int nRound = 0;
    for (auto _ : state) {
        if (!bReady) {
            state.SkipWithError("the first runs failed");
            break;
        }
        const bool bKeep = nRound++ > 0;
        const bool ok = Timed(t.sOurs(base / "pair", base / "hub2"), two, bKeep) &&
                        Timed(t.sOurs(base / "third", base / "hub3"), third, bKeep) &&
                        Timed(t.sOurs(base / "pair3", base / "hub3"), pairOfThree, bKeep);
        state.SetIterationTime(third.empty() ? 0 : third.back());
        if (!ok) {
            state.SkipWithError("a re-run failed");
            break;
        }
    }
    if (!two.empty()) {
        state.counters["two_ms"] = Median(two) * 1000;
        state.counters["third_over_two"] = Median(third) / Median(two);
        state.counters["pair_of_three_over_two"] = Median(pairOfThree) / Median(two);
    }
    state.counters["files"] = static_cast<double>(t.nFiles);
    SetLoadCounters(state, dLoad);
    std::error_code ec;
    fsys::remove_all(base, ec);
}
BENCHMARK(BM_ThirdPartnerWithoutChanges)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
