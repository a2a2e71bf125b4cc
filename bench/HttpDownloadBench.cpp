// 200 MB (LUMORA_BENCH_HTTP_MB sets the size) from a loopback nginx through NEBHTTPClient
// into memory, beside curl on the same server in the same run, once writing a file and
// once discarding. Every transfer is checked by size. Counters: curl's time over ours
// (our share of curl's rate; the goal is at least 0.8) and the machine's load average at
// the end.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "neb/net/NEBHTTPClient.h"
#include "support/LoopPump.h"
#include "support/engine/NetTestServers.h"

namespace {

// The size is in MiB: the default 200 << 20 gives 209,715,200 bytes. A value that doesn't start
// with a number parses as 0 and gives an empty file.
std::size_t benchBytes() {
    const char* mb = std::getenv("LUMORA_BENCH_HTTP_MB");
    return static_cast<std::size_t>(mb ? std::strtoull(mb, nullptr, 10) : 200) << 20;
}

struct Setup {
    std::size_t size = benchBytes();
    std::string url;
    bool ok = false;
    // Leaves ok false and url empty when nginx isn't up, so the benchmark has to test ok before
    // using either.
    Setup() {
        auto& nginx = ts::test::SharedNginx();
        if (!nginx.ok) return;
        std::ofstream out(nginx.Www() / "big.bin", std::ios::binary);
        std::string block(1 << 20, '\0');
        // The fixed seed makes the same bytes on every run, and x carries on from block to block,
        // so the blocks aren't copies of one another.
        std::uint32_t x = 12345;
        for (std::size_t done = 0; done < size; done += block.size()) {
            for (auto& c : block) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
            out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), size - done)));
        }
        url = "http://127.0.0.1:" + std::to_string(nginx.httpPort) + "/big.bin";
        ok = true;
    }
};

// Built on the first call and kept for the process, so the big file is written once, before any
// timing starts.
Setup& setup() {
    static Setup s;
    return s;
}

class Receiver : public neb::NEBObject, public neb::NEBHTTPDelegate {
public:
    void onHTTPClientComplete(const std::shared_ptr<neb::NEBHTTPMethod>&, const std::string&, const aeris::Value& data,
                              std::uint32_t) override {
        // Data that isn't a ByteArray counts as length 0, which the caller's size check then
        // rejects.
        auto bytes = data.asObject<aeris::ByteArray>();
        length = bytes ? bytes->length() : 0;
        done = true;
    }
    // Setting done ends the wait in downloadOurs; length stays 0, so a failed transfer can't pass
    // for a full one.
    void onHTTPClientError(const std::shared_ptr<neb::NEBHTTPMethod>&, const std::shared_ptr<aeris::ErrorEvent>&) override {
        done = true;
    }
    void onHTTPClientProgress(const std::shared_ptr<neb::NEBHTTPMethod>&, const std::shared_ptr<aeris::ProgressEvent>&) override {}
    bool done = false;
    std::size_t length = 0;
};

// Each call builds its own class state, loop and client, and all of that falls within the measured
// time. The two scopes come first so that they outlive the objects made under them.
std::size_t downloadOurs(const std::string& url) {
    aeris::ClassState::Scope classState;
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    auto receiver = neb::NEBObject::create<Receiver>();
    auto client = neb::NEBObject::create<neb::NEBHTTPClient>();
    client->set_delegate(receiver);
    auto method = neb::NEBHTTPClient::createMethod("GET", url);
    method->set_dataFormat("binary");
    client->executeMethod(method);
    lumora::test::pumpUntil(*loop.loop(), [&] { return receiver->done; }, 300000);
    client->release();
    // Lets work left over from the release run while the receiver and the loop still exist.
    loop.loop()->runUntilIdle();
    return receiver->length;
}

void runCurl(const std::string& arguments) {
    // With --fail an HTTP error status gives a non-zero exit, so an error page is never timed as a
    // download.
    const std::string command = "curl -s -S --fail " + arguments;
    if (std::system(command.c_str()) != 0) std::abort();
}

double loadAverage() {
    double load = 0;
    // The first field is the one-minute average; load stays 0 if the file can't be read.
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

void BM_HttpDownloadVsCurl(benchmark::State& state) {
    auto& s = setup();
    if (!s.ok) return state.SkipWithError("nginx did not start");
    using Clock = std::chrono::steady_clock;
    auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const auto copy = std::filesystem::temp_directory_path() / "lumora-bench-curl.bin";
    double ours = 0, curlToFile = 0, curlDiscarding = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (downloadOurs(s.url) != s.size) std::abort();
        const auto t1 = Clock::now();
        runCurl("-o " + copy.string() + " " + s.url);
        const auto t2 = Clock::now();
        runCurl("-o /dev/null " + s.url);
        const auto t3 = Clock::now();
        // Checked and removed after t3, so neither step counts towards a measured time.
        if (std::filesystem::file_size(copy) != s.size) std::abort();
        std::filesystem::remove(copy);
        ours += seconds(t1 - t0);
        curlToFile += seconds(t2 - t1);
        curlDiscarding += seconds(t3 - t2);
        // Only our transfer is reported as the iteration's time; the curl runs show up in the
        // counters alone.
        state.SetIterationTime(seconds(t1 - t0));
    }
    // Ratios of times summed over all iterations: 0.4 s for curl against 0.5 s for ours gives 0.8,
    // and above 1 ours is the faster.
    state.counters["rate_vs_curl"] = curlToFile / ours;
    state.counters["rate_vs_curl_discarding"] = curlDiscarding / ours;
    state.counters["load_1min"] = loadAverage();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.size));
}

BENCHMARK(BM_HttpDownloadVsCurl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
