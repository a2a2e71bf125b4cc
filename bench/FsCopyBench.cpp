// Copying a tree of 10,000 files (about 1 GB, mixed sizes) from one local folder to
// another through the engine's file systems (TsFsCopyFile, one file at a time, folders
// made as the walk goes), beside `cp -a` followed by `sync` and `rclone copy` on the same
// tree in the same run. Ours makes its copies durable (one sync batch for the walk, flushed
// inside the timing), so its fair reference is a copy that reaches the disk too. The tree
// is read once before timing (warm cache); every timed command starts with nothing left to
// write; every copy is verified against the source. Counters: ours over each reference
// (below 1 we are faster).
// LUMORA_BENCH_FS_MB scales the tree (default 1024).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/base/VelStringUtil.h"
#include "engine/fs/TsFsCopy.h"
#include "engine/fs/UnixFileSys.h"
#include "engine/io/TsAtomicWrite.h"

namespace {

namespace fsys = std::filesystem;
using Clock = std::chrono::steady_clock;

ts::CVelString Wide(const std::string& s) { return ts::RfUtf8ToUnicodeStr(s.c_str()); }

struct Tree {
    fsys::path base;
    fsys::path source;
    size_t files = 0;
    uint64_t bytes = 0;
};

// 100 folders of 100 files: mostly small and middle-sized files, a few large ones.
Tree& SourceTree() {
    static Tree tree = [] {
        Tree t;
        const char* mb = std::getenv("LUMORA_BENCH_FS_MB");
        const uint64_t target = (mb ? std::strtoull(mb, nullptr, 10) : 1024) << 20;
        std::string templ = (fsys::temp_directory_path() / "tsfs-bench-XXXXXX").string();
        t.base = ::mkdtemp(templ.data());
        t.source = t.base / "src";
        std::vector<char> block(8 << 20);
        uint32_t x = 12345;
        for (auto& c : block) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
        // Per 100 files: 1 of 8 MiB, 9 of 512 KiB, 90 of 1 to 64 KiB, scaled to the target.
        const double scale =
            static_cast<double>(target) / (10000.0 / 100 * (8.0 * 1048576 + 9 * 524288.0 + 90 * 33280.0));
        for (int d = 0; d < 100; ++d) {
            fsys::create_directories(t.source / ("d" + std::to_string(d)));
            for (int f = 0; f < 100; ++f) {
                size_t size = f == 0 ? (8u << 20) : f < 10 ? (512u << 10) : 1024u * (1 + (f * 7 + d) % 64);
                size = static_cast<size_t>(static_cast<double>(size) * scale);
                std::ofstream(t.source / ("d" + std::to_string(d)) / ("f" + std::to_string(f) + ".bin"),
                              std::ios::binary)
                    .write(block.data() + (d * 131 + f * 17) % 4096, static_cast<std::streamsize>(size));
                ++t.files;
                t.bytes += size;
            }
        }
        return t;
    }();
    return tree;
}

bool EngineCopy(ts::TsFileSys& src, ts::TsFileSys& dst, const ts::CVelString& folder) {
    ts::CVelList<ts::TsFileInfo> list;
    ts::VelTErr eErr;
    ts::CVelString sErr;
    if (!src.ListDir(folder, list, eErr, sErr)) return false;
    for (ts::VelPosition pos = list.GetHeadPosition(); pos;) {
        const ts::TsFileInfo& info = list.GetNext(pos);
        const ts::CVelString path = folder + u"/" + info.m_sName;
        if (info.IsFolder()) {
            if (!dst.MakeFolder(path, eErr, sErr) || !EngineCopy(src, dst, path)) return false;
            continue;
        }
        int64_t size = info.m_n64Size;
        if (!ts::TsFsCopyFile(&src, path, &dst, false, path, ts::CVelString(), size, eErr, sErr)) return false;
    }
    return true;
}

bool Same(const fsys::path& a, const fsys::path& b) {
    return std::system(("diff -rq '" + a.string() + "' '" + b.string() + "' >/dev/null").c_str()) == 0;
}

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The start of a timed command, after the disk has caught up with earlier writes.
Clock::time_point Start() {
    ::sync();
    return Clock::now();
}

void BM_CopyTreeLocalToLocal(benchmark::State& state) {
    Tree& tree = SourceTree();
    if (std::system(("cat $(find '" + tree.source.string() + "' -type f) > /dev/null").c_str()) != 0) {
        state.SkipWithError("the source tree cannot be read");
        return;
    }  // the cache warmed
    const bool haveRclone = std::system("command -v rclone >/dev/null 2>&1") == 0;
    double ours = 0, cp = 0, rclone = 0;
    int run = 0;
    for (auto _ : state) {
        const fsys::path oursDst = tree.base / ("ours" + std::to_string(run));
        const fsys::path cpDst = tree.base / ("cp" + std::to_string(run));
        const fsys::path rcDst = tree.base / ("rclone" + std::to_string(run));
        ++run;
        fsys::create_directories(oursDst);
        ts::UnixFileSys src, dst;
        ts::TsConnectInfo conn;
        ts::VelTErr eErr;
        ts::CVelString sErr;
        conn.m_sUrl = u"file://" + Wide(tree.source.string());
        src.ConnectFS(conn, nullptr, eErr, sErr);
        conn.m_sUrl = u"file://" + Wide(oursDst.string());
        dst.ConnectFS(conn, nullptr, eErr, sErr);

        auto t0 = Start();
        bool ok;
        {
            // The copies' data and names reach the disk once for the whole walk.
            ts::TsFolderSyncBatch batch;
            ok = EngineCopy(src, dst, ts::CVelString()) && batch.Flush();
        }
        const double tOurs = Seconds(t0);
        t0 = Start();
        const bool cpOk =
            std::system(("cp -a '" + tree.source.string() + "' '" + cpDst.string() + "' && sync").c_str()) == 0;
        const double tCp = Seconds(t0);
        double tRclone = 0;
        bool rcOk = true;
        if (haveRclone) {
            t0 = Start();
            rcOk = std::system(
                       ("rclone copy --config /dev/null -q '" + tree.source.string() + "' '" + rcDst.string() + "'")
                           .c_str()) == 0;
            tRclone = Seconds(t0);
        }
        state.SetIterationTime(tOurs);
        if (!ok || !cpOk || !rcOk || !Same(tree.source, oursDst) || !Same(tree.source, cpDst) ||
            (haveRclone && !Same(tree.source, rcDst))) {
            state.SkipWithError("a copy differs from its source");
            break;
        }
        ours += tOurs;
        cp += tCp;
        rclone += tRclone;
        for (const auto& p : {oursDst, cpDst, rcDst}) fsys::remove_all(p);
    }
    state.counters["files"] = static_cast<double>(tree.files);
    state.counters["MB"] = static_cast<double>(tree.bytes >> 20);
    if (cp > 0) state.counters["ours_over_cp_a_sync"] = ours / cp;
    if (rclone > 0) state.counters["ours_over_rclone"] = ours / rclone;
    state.SetBytesProcessed(static_cast<int64_t>(tree.bytes) * state.iterations());
    std::error_code ec;
    fsys::remove_all(tree.base, ec);
}
BENCHMARK(BM_CopyTreeLocalToLocal)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
