// The Wi-Fi sharing server on loopback. Download: a folder of projects (100 KB to 20 MB,
// 71 MB, fetched five times) by curl with 16 transfers at once, with Digest, beside a
// loopback nginx serving the same files in the same run (Debian's nginx has no Digest
// module: it serves them without a login, which only favours it). Counter: our time over
// nginx's (the goal is at most 1.11, that is at least 0.9 of its rate). Load: wrk with
// Digest, 1,000 connections (LUMORA_BENCH_WEB_SECONDS, 60 by default) on one project;
// counters: requests, socket errors and time-outs, the process's threads and resident
// memory after the run. Both report the machine's load average.

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "BenchSupport.h"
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

int webShareFreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    close(s);
    return ntohs(a.sin_port);
}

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

struct Server {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    lumora::test::TempDir dir;
    std::shared_ptr<aeris::ExtensionContext> httpd;
    std::string base;
    std::vector<std::string> names;
    bool ok = false;

    Server() {
        auto& nginx = ts::test::SharedNginx();
        if (!nginx.ok) return;
        extension::native::registerLumoraExtension();
        httpd = aeris::ExtensionContext::createExtensionContext(extension::native::kExtensionID, "httpd");
        fs::create_directories(dir.path() / "root");
        const std::pair<std::size_t, int> sizes[] = {{100 << 10, 10}, {1 << 20, 10}, {5 << 20, 4}, {20 << 20, 2}};
        std::string block(1 << 20, '\0');
        std::uint32_t x = 7;
        for (const auto& [size, count] : sizes)
            for (int i = 0; i < count; ++i) {
                const std::string name = "Project " + std::to_string(size >> 10) + "k " + std::to_string(i) + ".kldx";
                std::ofstream out(dir.path() / "root" / name, std::ios::binary);
                for (std::size_t done = 0; done < size; done += block.size()) {
                    for (auto& c : block) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
                    out.write(block.data(), std::streamsize(std::min(block.size(), size - done)));
                }
                out.close();
                fs::copy_file(dir.path() / "root" / name, nginx.Www() / name, fs::copy_options::overwrite_existing);
                names.push_back(name);
            }
        const std::string passwords = (dir.path() / "htpasswd").string();
        httpd->call("modifyPasswdFile", passwords, "Pictogo", "Pictogo", "123456");
        const std::string port = std::to_string(webShareFreePort());
        ok = httpd->call("start", aeris::Value::array({"document_root", (dir.path() / "root").string(), "listening_ports",
                                                       "127.0.0.1:" + port, "global_passwords_file", passwords,
                                                       "authentication_domain", "Pictogo"}))
                 .asBool();
        base = "http://127.0.0.1:" + port + "/";
    }
    ~Server() { extension::native::stopWebServer(); }

    // A curl configuration fetching every project five times from `root`.
    std::string curlConfig(const std::string& root) const {
        const fs::path path = dir.path() / ("curl-" + std::to_string(std::hash<std::string>{}(root)));
        std::ofstream out(path);
        for (int round = 0; round < 5; ++round)
            for (const auto& name : names) {
                std::string encoded;
                for (char c : name) encoded += c == ' ' ? std::string("%20") : std::string(1, c);
                out << "url = \"" << root << encoded << "\"\noutput = \"/dev/null\"\n";
            }
        return path.string();
    }
};

Server& server() {
    static Server s;
    return s;
}

void BM_WebShareDownloadBesideNginx(benchmark::State& state) {
    auto& s = server();
    if (!s.ok) return state.SkipWithError("no server");
    const std::string nginxBase = "http://127.0.0.1:" + std::to_string(ts::test::SharedNginx().httpPort) + "/";
    const std::string ours = s.curlConfig(s.base), theirs = s.curlConfig(nginxBase);
    lumora::bench::Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                runProgram({"curl", "-s", "-f", "-Z", "--parallel-max", "16", "--digest", "-u", "Pictogo:123456", "-K", ours});
            },
            [&] { runProgram({"curl", "-s", "-f", "-Z", "--parallel-max", "16", "-K", theirs}); });
    }
    ratio.report("ours_over_nginx");
    state.counters["load"] = webShareLoad();
    state.SetBytesProcessed(state.iterations() * 5 * 71 * (1 << 20));
}
BENCHMARK(BM_WebShareDownloadBesideNginx)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WebShareThousandConnections(benchmark::State& state) {
    auto& s = server();
    if (!s.ok) return state.SkipWithError("no server");
    const char* seconds = std::getenv("LUMORA_BENCH_WEB_SECONDS");
    const std::string duration = std::string(seconds ? seconds : "60") + "s";
    const auto script = fs::path(LUMORA_SOURCE_DIR) / "tests/extension/native/wrk_digest.lua";
    std::string path = "/";
    for (char c : s.names.front()) path += c == ' ' ? std::string("%20") : std::string(1, c);
    for (auto _ : state) {
        const auto run = runProgram({"env", "WRK_PASSWORD=123456", "WRK_PATH=" + path, "wrk", "-t", "8", "-c", "1000",
                                     "-d", duration, "--timeout", "10s", "-s", script.string(), s.base},
                                    true);
        std::smatch m;
        if (!std::regex_search(run.out, m,
                               std::regex("requests=(\\d+) connect=(\\d+) read=(\\d+) write=(\\d+) timeout=(\\d+) "
                                          "non2xx=(\\d+)")))
            return state.SkipWithError(run.out.c_str());
        state.counters["requests"] = std::stod(m[1]);
        state.counters["socket_errors"] = std::stod(m[2]) + std::stod(m[3]) + std::stod(m[4]);
        state.counters["timeouts"] = std::stod(m[5]);
        state.counters["non2xx"] = std::stod(m[6]);
    }
    state.counters["threads"] = double(webShareStatusField("Threads:"));
    state.counters["rss_kb"] = double(webShareStatusField("VmRSS:"));
    state.counters["load"] = webShareLoad();
}
BENCHMARK(BM_WebShareThousandConnections)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
