// The Wi-Fi sharing server on loopback beside nginx set up as a real deployment would be
// (two worker processes, sendfile and tcp_nopush on) serving the same folder, both loaded
// by wrk through the same Digest script. Ours checks every request: each wrk thread keeps
// a nonce the server issued, as a client does, and counts up; nginx, which has no Digest
// module, gets the same signed requests and ignores them, so the client does the same
// work for both. Download: 16 and 256 connections on a 100 KB and a 10 MB project; rounds
// alternate ours, nginx, ours, nginx ... (the machine's speed drifts), the first pair is
// dropped and the medians of the rest compared. Counters: ours_over_nginx (rate over
// rate: the goal is at least 0.9), each side's requests a second, errors, the load average
// before and after. Upload: 64 MB by curl. Hold: 1,000 connections (LUMORA_BENCH_WEB_SECONDS,
// 60 by default) on the 100 KB project, each meeting the challenge first; counters:
// requests, errors, the process's resident memory at the start, its peak and at the end.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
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
#include "support/engine/NetTestServers.h"

namespace {

namespace fs = std::filesystem;
using lumora::test::runProgram;

constexpr const char* kProject100k = "/Project%20100k.kldx";
constexpr const char* kProject10m = "/Project%2010m.kldx";

double webShareLoad() {
    double one = 0;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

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
        std::string c = "worker_processes 2; daemon off; master_process on;\n";
        if (::geteuid() == 0) c += "user root;\n";
        c += "error_log " + (conf / "error.log").string() + "; pid " + (conf / "nginx.pid").string() + ";\n";
        c += "events { worker_connections 4096; }\nhttp {\n access_log off; sendfile on; tcp_nopush on;\n";
        c += " keepalive_timeout 60; keepalive_requests 1000000; default_type application/octet-stream;\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            c += std::string(" ") + temp + "_temp_path " + (conf / temp).string() + ";\n";
        c += " server { listen 127.0.0.1:" + std::to_string(nginxPort) + "; root " + root.string() + ";\n";
        c += "  location /uploads/ { dav_methods PUT; client_max_body_size 1g; } }\n}\n";
        std::ofstream(conf / "nginx.conf") << c;
        if (!nginx.Start({"nginx", "-p", conf.string(), "-e", (conf / "error.log").string(), "-c",
                          (conf / "nginx.conf").string()},
                         conf / "stderr.log") ||
            !ts::test::WaitForPort(nginxPort))
            return;
        theirs = "http://127.0.0.1:" + std::to_string(nginxPort);

        extension::native::registerLumoraExtension();
        httpd = aeris::ExtensionContext::createExtensionContext(extension::native::kExtensionID, "httpd");
        const std::string passwords = (dir.path() / "htpasswd").string();
        httpd->call("modifyPasswdFile", passwords, "Pictogo", "Pictogo", "123456");
        const std::string port = std::to_string(ts::test::FreePort());
        ok = httpd->call("start", aeris::Value::array({"document_root", root.string(), "listening_ports",
                                                       "127.0.0.1:" + port, "global_passwords_file", passwords,
                                                       "authentication_domain", "Pictogo"}))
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

struct WrkRun {
    bool ok = false;
    double requests = 0, socketErrors = 0, timeouts = 0, non2xx = 0, seconds = 0, bytes = 0;
    double passedPerSecond() const { return seconds > 0 ? (requests - non2xx) / seconds : 0; }
};

int wrkThreads(int connections) { return std::clamp(connections / 4, 1, 8); }

// Fresh nonces from our server's challenges, one for each wrk thread.
std::string ourNonces(const std::string& base, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        const auto run = runProgram({"curl", "-s", "-i", base + "/"});
        std::smatch m;
        if (std::regex_search(run.out, m, std::regex("nonce=\"([0-9a-f]+)\""))) out += (out.empty() ? "" : ",") + m[1].str();
    }
    return out;
}

// Signed requests from the first with the given nonces (comma-separated, one for each
// thread); empty: each connection meets a challenge first.
WrkRun runWrk(const std::string& base, const char* path, int connections, const std::string& duration,
              const std::string& nonces) {
    const auto script = fs::path(LUMORA_SOURCE_DIR) / "tests/extension/native/wrk_digest.lua";
    std::vector<std::string> args = {"env", "WRK_PASSWORD=123456", std::string("WRK_PATH=") + path};
    if (!nonces.empty()) args.push_back("WRK_NONCES=" + nonces);
    args.insert(args.end(), {"wrk", "-t", std::to_string(wrkThreads(connections)), "-c", std::to_string(connections),
                             "-d", duration, "--timeout", "10s", "-s", script.string(), base});
    const auto run = runProgram(args, true);
    std::smatch m;
    WrkRun r;
    if (!std::regex_search(run.out, m,
                           std::regex("requests=(\\d+) connect=(\\d+) read=(\\d+) write=(\\d+) timeout=(\\d+) "
                                      "non2xx=(\\d+) microseconds=(\\d+) bytes=(\\d+)")))
        return r;
    r.ok = true;
    r.requests = std::stod(m[1]);
    r.socketErrors = std::stod(m[2]) + std::stod(m[3]) + std::stod(m[4]);
    r.timeouts = std::stod(m[5]);
    r.non2xx = std::stod(m[6]);
    r.seconds = std::stod(m[7]) / 1e6;
    r.bytes = std::stod(m[8]);
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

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
    const double loadBefore = webShareLoad();
    double errors = 0;
    for (auto _ : state) {
        for (int pair = 0; pair < kPairs; ++pair) {
            const int threads = wrkThreads(connections);
            const WrkRun a = runWrk(s.ours, path, connections, round, ourNonces(s.ours, threads));
            std::string fake;
            for (int i = 0; i < threads; ++i) fake += (i ? ",": "") + std::string(32, '0');
            const WrkRun b = runWrk(s.theirs, path, connections, round, fake);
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
    state.counters["load_after"] = webShareLoad();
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
    const double loadBefore = webShareLoad();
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
    state.counters["load_after"] = webShareLoad();
}
BENCHMARK(BM_WebShareUploadBesideNginx)->Unit(benchmark::kSecond)->Iterations(1);

void BM_WebShareThousandConnections(benchmark::State& state) {
    auto& s = share();
    if (!s.ok) return state.SkipWithError("no server");
    const char* seconds = std::getenv("LUMORA_BENCH_WEB_SECONDS");
    const std::string duration = std::string(seconds ? seconds : "60") + "s";
    constexpr int kConnections = 1000;
    const double loadBefore = webShareLoad();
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
    for (auto _ : state) run = runWrk(s.ours, kProject100k, kConnections, duration, "");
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
    state.counters["load_after"] = webShareLoad();
}
BENCHMARK(BM_WebShareThousandConnections)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
