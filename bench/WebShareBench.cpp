// The Wi-Fi sharing server on loopback, started with the options the sharing panel gives
// it, beside Debian's nginx as shipped (its nginx.conf: a worker for each core, sendfile
// and tcp_nopush on, its access log) serving the same folder, both loaded by wrk through
// the same Digest script. Ours checks every request: each wrk thread keeps
// a nonce the server issued, as a client does, and counts up; nginx, which has no Digest
// module, gets the same signed requests and ignores them, so the client does the same
// work for both. Download: 16 and 256 connections on a 100 KB and a 10 MB project; rounds
// alternate ours, nginx, ours, nginx ... (the machine's speed drifts), the first pair is
// dropped and the medians of the rest compared. Counters: ours_over_nginx (rate over
// rate: the goal is at least 0.9), each side's requests a second, errors, the load average
// before and after. Upload: 64 MB by curl. Hold: 1,000 connections (LUMORA_BENCH_WEB_SECONDS,
// 60 by default) on the 100 KB project, each meeting the challenge first; counters:
// requests, errors, the process's resident memory at the start, its peak and at the end.
// Costly If headers: one client's, beside another's downloads.
// The running program's figures beside these, its panel's server loaded from another
// network namespace over a veth: bench/web_share_program.sh.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "aeris/core/MainLoop.h"
#include "aeris/core/Value.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/ServiceNatives.h"
#include "support/ProgramOutput.h"
#include "support/TempDir.h"
#include "support/WebShareLoad.h"
#include "support/engine/NetTestServers.h"

namespace {

namespace fs = std::filesystem;
using lumora::test::median;
using lumora::test::runProgram;
using lumora::test::runWrk;
using lumora::test::WrkRun;
using lumora::test::wrkThreads;

constexpr const char* kProject100k = "/Project%20100k.kldx";
constexpr const char* kProject10m = "/Project%2010m.kldx";

long webShareStatusField(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + std::strlen(name));
    return -1;
}

void writeProject(const fs::path& path, std::size_t size) {
    std::string block(1 << 20, '\0');
    std::uint32_t x = 7;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t done = 0; done < size; done += block.size()) {
        for (auto& c : block) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
        out.write(block.data(), std::streamsize(std::min(block.size(), size - done)));
    }
}

struct Share {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    lumora::test::TempDir dir;
    std::shared_ptr<aeris::ExtensionContext> httpd;
    ts::test::ChildProcess nginx;
    std::string ours, theirs;
    bool ok = false;
    std::filesystem::path upload() const { return dir.path() / "upload.kldx"; }

    Share() {
        const fs::path root = dir.path() / "root", conf = dir.path() / "nginx";
        fs::create_directories(root);
        fs::create_directories(conf);
        writeProject(root / "Project 100k.kldx", 100 << 10);
        writeProject(root / "Project 10m.kldx", 10 << 20);
        fs::create_directories(root / "uploads");
        writeProject(dir.path() / "upload.kldx", 64 << 20);

        const int nginxPort = ts::test::FreePort();
        const std::string c = lumora::test::shippedNginx(conf, root, "127.0.0.1:" + std::to_string(nginxPort));
        if (c.empty()) return;
        std::ofstream(conf / "nginx.conf") << c;
        if (!nginx.Start(lumora::test::nginxCommand(conf), conf / "stderr.log") ||
            !ts::test::WaitForPort(nginx, nginxPort))
            return;
        theirs = "http://127.0.0.1:" + std::to_string(nginxPort);

        extension::native::registerLumoraExtension();
        httpd = aeris::ExtensionContext::createExtensionContext(extension::native::kExtensionID, "httpd");
        const std::string passwords = (dir.path() / "htpasswd").string();
        httpd->call("modifyPasswdFile", passwords, "Pictogo", "Pictogo", "123456");
        const std::string port = std::to_string(ts::test::FreePort());
        ok = httpd
                 ->call("start",
                        aeris::Value::array({"document_root", root.string(), "listening_ports", "127.0.0.1:" + port,
                                             "global_passwords_file", passwords, "authentication_domain", "Pictogo",
                                             "extra_mime_types", ".kldx=application/vnd.orvane.pictogo"}))
                 .asBool();
        ours = "http://127.0.0.1:" + port;
        // Signed in, as a client is before it opens its many connections (the server holds
        // fewer for an address that has not).
        if (ok) runProgram({"curl", "-s", "-o", "/dev/null", "--digest", "-u", "Pictogo:123456", ours + "/"});
    }
    ~Share() { extension::native::stopWebServer(); }
};

Share& share() {
    static Share s;
    return s;
}

std::filesystem::path wrkScript() { return fs::path(LUMORA_SOURCE_DIR) / "tests/extension/native/wrk_digest.lua"; }

// Args: connections, project size in KB.
void BM_WebShareDownloadBesideNginx(benchmark::State& state) {
    auto& s = share();
    if (!s.ok) return state.SkipWithError("no server");
    const int connections = int(state.range(0));
    const char* path = state.range(1) >= 10240 ? kProject10m : kProject100k;
    const char* env = std::getenv("LUMORA_BENCH_WEB_ROUND_SECONDS");
    const std::string round = std::string(env ? env : "3") + "s";
    constexpr int kPairs = 6;  // the first is dropped
    std::vector<double> oursRates, theirRates;
    const double loadBefore = lumora::test::loadAverage();
    double errors = 0;
    for (auto _ : state) {
        for (int pair = 0; pair < kPairs; ++pair) {
            const int threads = wrkThreads(connections);
            const WrkRun a = runWrk({}, wrkScript(), s.ours, path, connections, round,
                                    lumora::test::shareNonces({}, s.ours, threads));
            const WrkRun b =
                runWrk({}, wrkScript(), s.theirs, path, connections, round, lumora::test::fakeNonces(threads));
            if (!a.ok || !b.ok) return state.SkipWithError("wrk gave no counts");
            errors += a.socketErrors + a.timeouts + a.non2xx + b.socketErrors + b.timeouts + b.non2xx;
            if (pair == 0) continue;
            oursRates.push_back(a.passedPerSecond());
            theirRates.push_back(b.passedPerSecond());
        }
    }
    const double ours = median(oursRates), theirs = median(theirRates);
    state.counters["ours_over_nginx"] = theirs > 0 ? ours / theirs : 0;
    state.counters["ours_rps"] = ours;
    state.counters["nginx_rps"] = theirs;
    state.counters["ours_MBps"] = ours * double(state.range(1)) / 1024;
    state.counters["errors"] = errors;
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = lumora::test::loadAverage();
}
BENCHMARK(BM_WebShareDownloadBesideNginx)
    ->ArgNames({"connections", "kb"})
    ->Args({16, 100})
    ->Args({256, 100})
    ->Args({16, 10240})
    ->Args({256, 10240})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

// A 64 MB upload by curl, ours (written to a temporary, synced and renamed) beside nginx's
// (written where it goes, not synced): ours_MBps is the figure; the ratio shows what the
// sync costs on this disk.
void BM_WebShareUploadBesideNginx(benchmark::State& state) {
    auto& s = share();
    if (!s.ok) return state.SkipWithError("no server");
    const auto put = [&](const std::string& base, bool digest) {
        std::vector<std::string> args = {"curl", "-s", "-f", "-o", "/dev/null", "-T", s.upload().string()};
        if (digest) args.insert(args.end(), {"--digest", "-u", "Pictogo:123456"});
        args.push_back(base + "/uploads/Upload.kldx");
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = runProgram(args).status == 0;
        return ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() : -1.0;
    };
    std::vector<double> ours, theirs;
    const double loadBefore = lumora::test::loadAverage();
    for (auto _ : state)
        for (int pair = 0; pair < 6; ++pair) {
            const double a = put(s.ours, true), b = put(s.theirs, false);
            if (a < 0 || b < 0) return state.SkipWithError("an upload failed");
            if (pair == 0) continue;
            ours.push_back(a);
            theirs.push_back(b);
        }
    state.counters["ours_MBps"] = 64 / median(ours);
    state.counters["nginx_MBps"] = 64 / median(theirs);
    state.counters["ours_over_nginx"] = median(theirs) / median(ours);
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = lumora::test::loadAverage();
}
BENCHMARK(BM_WebShareUploadBesideNginx)->Unit(benchmark::kSecond)->Iterations(1);

// One signed-in client sending If headers of 64 tagged places, each a name missing from a
// folder of 5,000 accented names (once a read of the whole folder for each tag, on the
// thread that served others' downloads too), from 8 connections at once, while another
// address downloads a project a request at a time. Counters: the other's download times
// (median and slowest, ms) with and without the load, and the costly requests answered.
void BM_WebShareDownloadsBesideCostlyIfHeaders(benchmark::State& state) {
    auto& s = share();
    if (!s.ok) return state.SkipWithError("no server");
    const fs::path many = s.dir.path() / "root" / "Many";
    if (!fs::exists(many)) {
        fs::create_directories(many);
        for (int i = 0; i < 5000; ++i) std::ofstream(many / ("Bild \xC3\xA9t\xC3\xA9 " + std::to_string(i) + ".kldx"));
    }
    std::string ifHeader = "If:";
    for (int i = 0; i < 64; ++i) ifHeader += " </Many/fehlt%20%C3%BC" + std::to_string(i) + "> ([\"x\"])";
    const auto downloads = [&](int count) {
        std::vector<double> ms;
        for (int i = 0; i < count; ++i) {
            const auto run = runProgram({"curl", "-s", "-o", "/dev/null", "--interface", "127.0.0.2", "--digest", "-u",
                                         "Pictogo:123456", "-w", "%{time_total}", s.ours + kProject100k});
            ms.push_back(std::atof(run.out.c_str()) * 1000);
        }
        return ms;
    };
    const double loadBefore = lumora::test::loadAverage();
    std::vector<double> quiet, loaded;
    std::atomic<long> costly{0};
    for (auto _ : state) {
        quiet = downloads(40);
        std::atomic<bool> done{false};
        std::vector<std::thread> clients;
        for (int c = 0; c < 8; ++c)
            clients.emplace_back([&] {
                while (!done) {
                    runProgram({"curl", "-s", "-o", "/dev/null", "--digest", "-u", "Pictogo:123456", "-H", ifHeader,
                                s.ours + kProject100k});
                    ++costly;
                }
            });
        loaded = downloads(40);
        done = true;
        for (auto& c : clients) c.join();
    }
    const auto slowest = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    state.counters["quiet_median_ms"] = median(quiet);
    state.counters["quiet_max_ms"] = slowest(quiet);
    state.counters["loaded_median_ms"] = median(loaded);
    state.counters["loaded_max_ms"] = slowest(loaded);
    state.counters["costly_answered"] = double(costly.load());
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = lumora::test::loadAverage();
}
BENCHMARK(BM_WebShareDownloadsBesideCostlyIfHeaders)->Unit(benchmark::kSecond)->Iterations(1);

void BM_WebShareThousandConnections(benchmark::State& state) {
    auto& s = share();
    if (!s.ok) return state.SkipWithError("no server");
    const char* seconds = std::getenv("LUMORA_BENCH_WEB_SECONDS");
    const std::string duration = std::string(seconds ? seconds : "60") + "s";
    constexpr int kConnections = 1000;
    const double loadBefore = lumora::test::loadAverage();
    const long rssStart = webShareStatusField("VmRSS:");
    std::atomic<bool> done{false};
    std::atomic<long> rssPeak{rssStart}, threadsPeak{0};
    std::thread sampler([&] {
        while (!done) {
            rssPeak = std::max(rssPeak.load(), webShareStatusField("VmRSS:"));
            threadsPeak = std::max(threadsPeak.load(), webShareStatusField("Threads:"));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    WrkRun run;
    for (auto _ : state) run = runWrk({}, wrkScript(), s.ours, kProject100k, kConnections, duration, "");
    done = true;
    sampler.join();
    if (!run.ok) return state.SkipWithError("wrk gave no counts");
    state.counters["requests"] = run.requests;
    // What came back, headers and the challenges' short answers included: about the
    // project's size when the requests were really answered.
    state.counters["kb_per_request"] = run.requests > 0 ? run.bytes / run.requests / 1024 : 0;
    state.counters["socket_errors"] = run.socketErrors;
    state.counters["timeouts"] = run.timeouts;
    state.counters["non2xx_beyond_challenges"] = std::max(0.0, run.non2xx - kConnections);
    state.counters["rss_start_kb"] = double(rssStart);
    state.counters["rss_peak_kb"] = double(rssPeak.load());
    state.counters["rss_end_kb"] = double(webShareStatusField("VmRSS:"));
    state.counters["threads_peak"] = double(threadsPeak.load());
    state.counters["load_before"] = loadBefore;
    state.counters["load_after"] = lumora::test::loadAverage();
}
BENCHMARK(BM_WebShareThousandConnections)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
