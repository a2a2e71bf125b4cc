#pragma once

// Loading the sharing server beside nginx, for its benchmark (bench/WebShareBench.cpp) and
// the running program's (bench/web_share_program.sh): Debian's nginx.conf as shipped with
// its paths moved, and wrk rounds through the Digest script (tests/extension/native/
// wrk_digest.lua), optionally run inside another network namespace.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "support/ProgramOutput.h"

namespace lumora::test {

// Debian's nginx.conf as shipped (worker_processes auto, sendfile and tcp_nopush on, its
// access log, gzip and events) with its files moved into `conf`, not daemonised, and the
// site's server block replaced by one listening at `listen` ("host:port") serving `root`
// (PUT taken under /uploads/). As root the workers stay root: the shipped www-data could
// not read a private temporary folder. Empty when nginx is not installed.
inline std::string shippedNginx(const std::filesystem::path& conf, const std::filesystem::path& root,
                                const std::string& listen) {
    std::ifstream in("/etc/nginx/nginx.conf");
    if (!in) return {};
    std::string c((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto replace = [&c](const char* pattern, const std::string& with) {
        c = std::regex_replace(c, std::regex(pattern), with);
    };
    replace("(^|\\n)\\s*user\\s+[^;]*;", ::geteuid() == 0 ? "$1user root;" : "$1");
    replace("(^|\\n)\\s*pid\\s+[^;]*;", "$1pid " + (conf / "nginx.pid").string() + ";");
    replace("(^|\\n)\\s*error_log\\s+[^;]*;", "$1error_log " + (conf / "error.log").string() + ";");
    replace("(\\n)\\s*access_log\\s+[^;]*;", "$1\taccess_log " + (conf / "access.log").string() + ";");
    std::string server = "server {\n  listen " + listen + ";\n  root " + root.string() + ";\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
        server += std::string("  ") + temp + "_temp_path " + (conf / temp).string() + ";\n";
    server += "  location /uploads/ { dav_methods PUT; client_max_body_size 1g; }\n}\n";
    const std::string before = c;
    replace("(\\n)\\s*include\\s+/etc/nginx/sites-enabled/[^;]*;", "$1" + server);
    if (c == before) return {};
    return "daemon off;\n" + c;
}

// The nginx command for a configuration written as above into `conf`/nginx.conf.
inline std::vector<std::string> nginxCommand(const std::filesystem::path& conf) {
    return {"nginx", "-p", conf.string(), "-e", (conf / "error.log").string(), "-c", (conf / "nginx.conf").string()};
}

struct WrkRun {
    bool ok = false;
    double requests = 0, socketErrors = 0, timeouts = 0, non2xx = 0, seconds = 0, bytes = 0;
    double passedPerSecond() const { return seconds > 0 ? (requests - non2xx) / seconds : 0; }
};

inline int wrkThreads(int connections) { return std::clamp(connections / 4, 1, 8); }

// Fresh nonces from the sharing server's challenges, one for each wrk thread (comma-
// separated); `prefix` runs curl elsewhere (nsenter ...), empty: here.
inline std::string shareNonces(const std::vector<std::string>& prefix, const std::string& base, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> args = prefix;
        args.insert(args.end(), {"curl", "-s", "-i", "--max-time", "10", base + "/"});
        const auto run = runProgram(args);
        std::smatch m;
        if (std::regex_search(run.out, m, std::regex("nonce=\"([0-9a-f]+)\"")))
            out += (out.empty() ? "" : ",") + m[1].str();
    }
    return out;
}

// Nonces for a server without Digest: the client signs as much as for ours.
inline std::string fakeNonces(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::string(32, '0');
    return out;
}

// GETs of `path` through `script` (wrk_digest.lua), signed from the first request with
// `nonces` (one for each thread); empty: each connection meets a challenge first.
inline WrkRun runWrk(const std::vector<std::string>& prefix, const std::filesystem::path& script,
                     const std::string& base, const char* path, int connections, const std::string& duration,
                     const std::string& nonces, const std::string& password = "123456") {
    std::vector<std::string> args = prefix;
    args.insert(args.end(), {"env", "WRK_PASSWORD=" + password, std::string("WRK_PATH=") + path});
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

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double loadAverage() {
    double one = 0;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

}  // namespace lumora::test
