// FTP download and upload of one large file (800 MB by default) through the framework's
// FTP connection, beside curl on the same loopback vsftpd in the same run. Every transfer
// is checked by size. Counters: ours over curl (below 1 we are faster; the goal is at
// most 1.5), and for the upload the peak resident memory it added beyond the file that
// is sent (the goal: bounded, a few megabytes, whatever the file's size). The first
// download lands in memory, as loadFile hands it over; the second goes into a local file
// as it arrives (retrieveToFile), beside curl writing a file and discarding. Each
// reports the machine's load average at its end: other work on the machine slows both
// sides, but not always alike.
// LUMORA_BENCH_FTP_MB sets the size.
//
// BM_FtpSlowUpload is the long case, run by hand: LUMORA_BENCH_FTP_SLOW_MB (e.g. 200)
// uploaded to a vsftpd held to 1 MB/s (LUMORA_BENCH_FTP_SLOW_RATE bytes a second) with
// the connection's usual 30 s time-out; it must complete, with progress throughout and
// bounded memory. Without the variable it is skipped.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/RealClock.h"
#include "neb/filesystem/NEBFtpConnection.h"
#include "support/FtpServers.h"
#include "support/LoopPump.h"

namespace {

using lumora::test::FtpTestServer;
using neb::NEBFtpConnection;

std::size_t benchBytes() {
    const char* mb = std::getenv("LUMORA_BENCH_FTP_MB");
    return static_cast<std::size_t>(mb ? std::strtoull(mb, nullptr, 10) : 800) << 20;
}

// One server and one file for both benchmarks.
struct Setup {
    FtpTestServer server{FtpTestServer::Kind::VSFTPD};
    std::shared_ptr<aeris::ByteArray> content = std::make_shared<aeris::ByteArray>();
    std::string localCopy;

    Setup() {
        const std::size_t size = benchBytes();
        content->setLength(size);
        std::uint32_t x = 12345;
        auto* bytes = content->data();
        for (std::size_t i = 0; i < size; i += 4) {
            x = x * 1103515245u + 12345u;
            for (std::size_t k = 0; k < 4 && i + k < size; ++k) bytes[i + k] = static_cast<std::uint8_t>(x >> (8 * k));
        }
        std::ofstream(server.served("big.bin"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
        localCopy = server.served("../curl-source.bin");
        std::filesystem::copy_file(server.served("big.bin"), localCopy);
    }
    std::string url(const std::string& name) const {
        return "ftp://127.0.0.1:" + std::to_string(server.port()) + server.remoteDir() + name;
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

// Runs one operation of a fresh connection to its answer.
NEBFtpConnection::Result runFtp(const std::function<void(NEBFtpConnection&, NEBFtpConnection::Done)>& call) {
    aeris::ClassState::Scope classState;
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    auto& s = setup();
    auto ftp = std::make_shared<NEBFtpConnection>(
        neb::NEBFtpSettings{"127.0.0.1", s.server.port(), s.server.login(), s.server.password(), 60000});
    bool answered = false;
    NEBFtpConnection::Result result;
    call(*ftp, [&](const NEBFtpConnection::Result& r) {
        answered = true;
        result = r;
    });
    lumora::test::pumpUntil(*loop.loop(), [&] { return answered; }, 120000);
    ftp->close();
    loop.loop()->runUntilIdle();
    return result;
}

void runCurl(const std::string& arguments) {
    const std::string command = "curl -s -S --fail " + arguments;
    if (std::system(command.c_str()) != 0) std::abort();
}

long residentKb(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return 0;
}

double loadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// curl is timed twice: writing the file (the bytes end up in memory on both sides, for
// curl in the page cache) and discarding it (-o /dev/null, the lower bound).
void BM_FtpDownloadVsCurl(benchmark::State& state) {
    auto& s = setup();
    if (!s.server.running()) return state.SkipWithError("vsftpd did not start");
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    double ours = 0, curlToFile = 0, curlDiscarding = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto r = runFtp([&](NEBFtpConnection& c, auto done) { c.retrieve(s.server.remoteDir() + "big.bin", done); });
        const auto t1 = Clock::now();
        if (!r.ok || !r.bytes || r.bytes->length() != s.content->length()) std::abort();
        r = {};
        const auto t2 = Clock::now();
        runCurl("-o " + s.server.served("../curl-download.bin") + " " + s.url("big.bin"));
        const auto t3 = Clock::now();
        runCurl("-o /dev/null " + s.url("big.bin"));
        const auto t4 = Clock::now();
        ours += seconds(t1 - t0);
        curlToFile += seconds(t3 - t2);
        curlDiscarding += seconds(t4 - t3);
        state.SetIterationTime(seconds(t1 - t0));
    }
    state.counters["ours_over_curl"] = ours / curlToFile;
    state.counters["ours_over_curl_discarding"] = ours / curlDiscarding;
    state.counters["load_1min"] = loadAverage();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.content->length()));
}

void BM_FtpDownloadToFileVsCurl(benchmark::State& state) {
    auto& s = setup();
    if (!s.server.running()) return state.SkipWithError("vsftpd did not start");
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const std::string ours = s.server.served("../ours-download.bin");
    const std::string curls = s.server.served("../curl-download.bin");
    double oursTime = 0, curlToFile = 0, curlDiscarding = 0;
    long addedKb = 0;
    for (auto _ : state) {
        // No old file to drop on either side: that would be timed as part of the write.
        std::filesystem::remove(ours);
        std::filesystem::remove(curls);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = residentKb("VmRSS:");
        const auto t0 = Clock::now();
        auto r = runFtp(
            [&](NEBFtpConnection& c, auto done) { c.retrieveToFile(s.server.remoteDir() + "big.bin", ours, done); });
        const auto t1 = Clock::now();
        addedKb = std::max(addedKb, residentKb("VmHWM:") - before);
        if (!r.ok || std::filesystem::file_size(ours) != s.content->length()) std::abort();
        runCurl("-o " + curls + " " + s.url("big.bin"));
        const auto t2 = Clock::now();
        runCurl("-o /dev/null " + s.url("big.bin"));
        const auto t3 = Clock::now();
        oursTime += seconds(t1 - t0);
        curlToFile += seconds(t2 - t1);
        curlDiscarding += seconds(t3 - t2);
        state.SetIterationTime(seconds(t1 - t0));
    }
    std::filesystem::remove(ours);
    std::filesystem::remove(curls);
    state.counters["ours_over_curl"] = oursTime / curlToFile;
    state.counters["ours_over_curl_discarding"] = oursTime / curlDiscarding;
    state.counters["peak_added_MB"] = static_cast<double>(addedKb) / 1024.0;
    state.counters["load_1min"] = loadAverage();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.content->length()));
}

void BM_FtpUploadVsCurl(benchmark::State& state) {
    auto& s = setup();
    if (!s.server.running()) return state.SkipWithError("vsftpd did not start");
    lumora::bench::Ratio ratio(state);
    long addedKb = 0;
    for (auto _ : state) {
        ratio.measure(
            [&] {
                // The peak from here on: what the upload adds to the file it sends.
                std::ofstream("/proc/self/clear_refs") << "5";
                const long before = residentKb("VmRSS:");
                auto r = runFtp([&](NEBFtpConnection& c, auto done) {
                    c.store(s.server.remoteDir() + "up.bin", s.content, done);
                });
                if (!r.ok || std::filesystem::file_size(s.server.served("up.bin")) != s.content->length())
                    std::abort();
                addedKb = std::max(addedKb, residentKb("VmHWM:") - before);
            },
            [&] {
                runCurl("-T " + s.localCopy + " " + s.url("curl-up.bin"));
            });
    }
    ratio.report("ours_over_curl");
    state.counters["peak_added_MB"] = static_cast<double>(addedKb) / 1024.0;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.content->length()));
}

void BM_FtpSlowUpload(benchmark::State& state) {
    const char* mb = std::getenv("LUMORA_BENCH_FTP_SLOW_MB");
    if (!mb) return state.SkipWithError("set LUMORA_BENCH_FTP_SLOW_MB to run the slow upload");
    const char* rate = std::getenv("LUMORA_BENCH_FTP_SLOW_RATE");
    FtpTestServer server(FtpTestServer::Kind::VSFTPD, rate ? std::strtoull(rate, nullptr, 10) : 1000000);
    if (!server.running()) return state.SkipWithError("vsftpd did not start");
    auto content = std::make_shared<aeris::ByteArray>();
    content->setLength(static_cast<std::size_t>(std::strtoull(mb, nullptr, 10)) << 20);
    std::size_t progress = 0;
    long addedKb = 0;
    for (auto _ : state) {
        aeris::ClassState::Scope classState;
        // Real time: the time-out is what is tried here.
        aeris::MainLoop::Scope loop(std::make_shared<aeris::MainLoop>(std::make_shared<aeris::RealClock>()));
        auto ftp = std::make_shared<NEBFtpConnection>(
            neb::NEBFtpSettings{"127.0.0.1", server.port(), server.login(), server.password(), 30000});
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = residentKb("VmRSS:");
        NEBFtpConnection::Result result;
        ftp->store(
            server.remoteDir() + "slow.bin", content,
            [&](const NEBFtpConnection::Result& r) {
                result = r;
                aeris::MainLoop::instance()->quit();
            },
            [&](double, double) { ++progress; });
        loop.loop()->run();
        if (!result.ok) return state.SkipWithError(("the slow upload failed: " + result.text).c_str());
        addedKb = std::max(addedKb, residentKb("VmHWM:") - before);
    }
    state.counters["progress_reports"] = static_cast<double>(progress);
    state.counters["peak_added_MB"] = static_cast<double>(addedKb) / 1024.0;
}

BENCHMARK(BM_FtpDownloadVsCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FtpDownloadToFileVsCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FtpUploadVsCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FtpSlowUpload)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
