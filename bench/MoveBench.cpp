// A folder of 1,000 small files written together (one size, one time) moved on one side:
// the engine's sync of the move beside its own first copy of the same folder, in the
// same run. Counter: the move's sync over that copy (goal: at most 0.5; copying the
// folder again and deleting the old one costs more than the copy alone). The run fails
// when the folder arrives as a copy rather than a move.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "SyncBenchSupport.h"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

double SinceSeconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

ino_t Inode(const fsys::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

void BM_MovedFolderOfSmallFiles(benchmark::State& state) {
    std::string templ = (fsys::temp_directory_path() / "tsmove-bench-XXXXXX").string();
    const fsys::path base = ::mkdtemp(templ.data());
    const int nFiles = 1000;
    const time_t t = ::time(nullptr) - 86400;
    double move = 0, copy = 0;
    int run = 0;
    for (auto _ : state) {
        const fsys::path src = base / ("src" + std::to_string(run)), dst = base / ("dst" + std::to_string(run)),
                         temp = base / "tmp";
        ++run;
        for (const fsys::path& p : {src / "photos", dst, temp}) fsys::create_directories(p);
        std::string text(1024, '.');
        for (int i = 0; i < nFiles; ++i) {
            const fsys::path file = src / "photos" / ("p" + std::to_string(i) + ".jpg");
            std::snprintf(text.data(), 16, "%08d", i);
            std::ofstream(file, std::ios::binary) << text;
            utimbuf tb{t, t};
            ::utime(file.c_str(), &tb);
        }
        ::sync();
        auto t0 = Clock::now();
        const int nFirst = lumora::bench::RunSyncJob(src, dst, temp);
        const double tCopy = SinceSeconds(t0);
        const ino_t nBefore = Inode(dst / "photos" / "p7.jpg");
        fsys::create_directories(src / "archive");
        fsys::rename(src / "photos", src / "archive" / "photos");
        ::sync();
        t0 = Clock::now();
        const int nMove = lumora::bench::RunSyncJob(src, dst, temp);
        const double tMove = SinceSeconds(t0);
        state.SetIterationTime(tMove);
        if (nFirst != 0 || nMove != 0 || nBefore == 0 || Inode(dst / "archive" / "photos" / "p7.jpg") != nBefore ||
            fsys::exists(dst / "photos")) {
            state.SkipWithError("the moved folder was not moved on the other side");
            break;
        }
        move += tMove;
        copy += tCopy;
        fsys::remove_all(src);
        fsys::remove_all(dst);
    }
    if (copy > 0) state.counters["move_over_first_copy"] = move / copy;
    std::error_code ec;
    fsys::remove_all(base, ec);
}
BENCHMARK(BM_MovedFolderOfSmallFiles)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
