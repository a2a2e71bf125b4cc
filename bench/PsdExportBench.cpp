// The layered export: a project of 20 layers of 4096 × 4096 photo-like pixels read from
// its file by the packed reader and written as a PSD by the timer-sliced writer (one step
// per tick, driven on the virtual clock), beside a plain single-threaded pass over the same
// file that inflates the same chunks and packs the same planes with PackBits, the two taking
// turns at going first over five rounds (the median of the last four). Goal:
// "vs_plain_pass" at most 1.0. Peak RSS is reported beside the project and PSD sizes (goal:
// at most the compressed project plus one raw layer and the composite). Each run is a
// process of its own (the binary started again for it), so its peak memory is its own.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "../tests/editor/app/ProjectFixture.h"
#include "BenchSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/File.h"
#include "convert/QKConverterClasses.h"
#include "convert/QKConverterManager.h"
#include "convert/QKStoreFile.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/native/LumoraExtension.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBApplicationInterface.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/view/NEBView.h"
#include "projectfile/QKProjectFile.h"
#include "utils/QKTempFileBag.h"

namespace {

using projectfile::QKProjectData;
using projectfile::QKProjectFile;

class Workspace : public neb::NEBView, public neb::NEBWorkspaceInterface {
public:
    bool dispatchChainMessage(const neb::NEBMessagePtr&) override { return false; }
};
class Application : public neb::NEBApplicationInterface {
public:
    std::shared_ptr<neb::NEBWorkspaceInterface> get_workspace() const override { return workspace; }
    std::shared_ptr<Workspace> workspace = neb::NEBObject::create<Workspace>();
};
class Answer : public neb::NEBMessageHandler {
public:
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override {
        state = message->get_state();
        result = message->get_data()["result"];
        return true;
    }
    std::string state;
    aeris::Value result;
};

std::uint32_t word(const std::string& file, std::size_t at) {
    return std::uint32_t(std::uint8_t(file[at])) << 24 | std::uint32_t(std::uint8_t(file[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(file[at + 2])) << 8 | std::uint8_t(file[at + 3]);
}

// Plain PackBits of one row (runs of 3 or more, literals up to 128) into `out`, which has
// room for the worst case (width + width / 128 + 1): its length. The run's end and the next
// run's start are looked for eight bytes at a time, the literals copied whole.
std::size_t plainPack(const std::uint8_t* row, std::size_t width, std::uint8_t* out) {
    auto load = [](const std::uint8_t* p) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    };
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    // The first zero byte of v (8 when none), in memory order on this little-endian machine.
    auto firstZero = [](std::uint64_t v) {
        const std::uint64_t zeros = (v - kOnes) & ~v & kHighs;
        return zeros ? std::size_t(__builtin_ctzll(zeros)) / 8 : std::size_t(8);
    };
    std::uint8_t* o = out;
    std::size_t i = 0;
    while (i < width) {
        std::size_t runLength = 1;
        const std::uint64_t same = kOnes * row[i];
        while (i + runLength + 8 <= width && runLength + 8 <= 128) {
            const std::uint64_t differ = load(row + i + runLength) ^ same;
            if (differ) {
                runLength += std::size_t(__builtin_ctzll(differ)) / 8;
                goto counted;
            }
            runLength += 8;
        }
        while (i + runLength < width && runLength < 128 && row[i + runLength] == row[i]) ++runLength;
    counted:
        if (runLength >= 3) {
            *o++ = std::uint8_t(257 - runLength);
            *o++ = row[i];
            i += runLength;
            continue;
        }
        // The literals end where three equal bytes begin (or at 128, or at the row's end).
        const std::size_t limit = std::min(width, i + 128);
        std::size_t end = i;
        while (end + 10 <= width && end + 8 <= limit) {
            const std::size_t z =
                firstZero((load(row + end) ^ load(row + end + 1)) | (load(row + end) ^ load(row + end + 2)));
            if (z < 8) {
                end += z;
                goto found;
            }
            end += 8;
        }
        while (end < limit && !(end + 2 < width && row[end] == row[end + 1] && row[end] == row[end + 2])) ++end;
    found:
        *o++ = std::uint8_t(end - i - 1);
        std::memcpy(o, row + i, end - i);
        o += end - i;
        i = end;
    }
    return std::size_t(o - out);
}

// The reference: the file read whole in one read, each layer inflated in one call, its
// pixels split into the four planes a row at a time (a word a pixel) and each plane's row
// packed with PackBits.
std::size_t plainPass(const std::string& path, int side) {
    std::string file;
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        file.resize(std::size_t(in.tellg()));
        in.seekg(0);
        in.read(file.data(), std::streamsize(file.size()));
    }
    std::size_t at = 24;
    if (file.compare(at, 4, "THMB") == 0) at += 8 + word(file, at + 4);
    const std::size_t infoEnd = at + 8 + word(file, at + 4);
    const std::string info = file.substr(at + 8, infoEnd - at - 8);
    at = infoEnd;
    std::size_t packed = 0;
    std::vector<std::uint8_t> pixels, out, planes;
    std::size_t search = 0;
    while (at + 8 <= file.size()) {
        // Rectangle of the next layer element with pixels.
        search = info.find("<layer", search);
        if (search == std::string::npos) break;
        const auto attr = [&](const char* name, int fallback) {
            const std::size_t end = info.find('>', search);
            const std::size_t p = info.find(std::string(" ") + name + "=\"", search);
            return p == std::string::npos || p > end ? fallback : std::atoi(info.c_str() + p + std::strlen(name) + 3);
        };
        const int w = attr("width", side), h = attr("height", side);
        ++search;
        if (w <= 0 || h <= 0) continue;
        const std::uint32_t length = word(file, at + 4);
        pixels.resize(std::size_t(w) * h * 4);
        uLongf size = uLongf(pixels.size());
        uncompress(pixels.data(), &size, reinterpret_cast<const Bytef*>(file.data() + at + 8), length);
        at += 8 + length;
        const std::size_t width = std::size_t(w);
        planes.resize(width * 4);
        out.resize(width + width / 128 + 1);
        for (int r = 0; r < h; ++r) {
            const std::uint8_t* source = pixels.data() + std::size_t(r) * width * 4;
            std::uint8_t* plane[4] = {planes.data(), planes.data() + width, planes.data() + 2 * width,
                                      planes.data() + 3 * width};
            for (std::size_t c = 0; c < width; ++c) {
                std::uint32_t v;
                std::memcpy(&v, source + c * 4, 4);
                plane[0][c] = std::uint8_t(v);
                plane[1][c] = std::uint8_t(v >> 8);
                plane[2][c] = std::uint8_t(v >> 16);
                plane[3][c] = std::uint8_t(v >> 24);
            }
            for (int k = 0; k < 4; ++k) packed += plainPack(plane[k], width, out.data());
        }
    }
    return packed;
}

// One export of the project at `projectPath` and the plain pass after it, in this process:
// the export's seconds, the plain pass's, the peak resident bytes of the export (this
// process's high-water mark), the PSD's bytes and the ticks taken.
void exportOnce(const std::string& projectPath, bool plainFirst, double (&out)[5]) {
    out[0] = -1;
    const std::string folder = std::filesystem::path(projectPath).parent_path().string();
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::BitmapData::registerNativeClass();
    utils::QKTempFileBag::InstanceScope bag{utils::QKTempFileBag::create(folder)};
    // The native utilities registered, as the program has them.
    extension::native::registerLumoraExtension();
    extension::QKExtensionWrapper::InstanceScope facade{extension::QKDeviceExtensionWrapper::create()};
    neb::NEBFramework::defineClasses();
    convert::QKConverterClasses::define();
    neb::NEBClasses::consolidateClasses();
    neb::NEBObject::create<neb::NEBLocale>();
    auto application = std::make_shared<Application>();
    neb::NEBApplicationInterface::set_instance(application);
    std::ifstream resource(LUMORA_SOURCE_DIR "/resource/app/convert.xml");
    const std::string text((std::istreambuf_iterator<char>(resource)), std::istreambuf_iterator<char>());
    neb::NEBResource::loadResource(aeris::XML::parse(text));
    auto manager = convert::QKConverterManager::create();
    auto answer = neb::NEBObject::create<Answer>();
    const int side = std::atoi(std::getenv("LUMORA_BENCH_PSD_SIDE") ? std::getenv("LUMORA_BENCH_PSD_SIDE") : "0");
    double plainSeconds = 0;
    const auto timedPlainPass = [&] {
        const auto p0 = std::chrono::steady_clock::now();
        plainPass(projectPath, side);
        plainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - p0).count();
    };
    if (plainFirst) timedPlainPass();
    const auto t0 = std::chrono::steady_clock::now();
    manager->convertTo(std::make_shared<convert::QKStoreFile>(projectPath), "psd",
                       std::make_shared<neb::NEBStateMessage>("psd", answer), "PSD");
    int steps = 0;
    while (answer->state.empty() && steps < 100000) {
        loop.loop()->advance(20);
        ++steps;
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double peak = double(lumora::bench::statusKilobytes("VmHWM")) * 1024;
    if (!plainFirst) timedPlainPass();
    if (auto file = answer->result.asObject<aeris::File>()) {
        out[3] = double(std::filesystem::file_size(file->nativePath()));
    } else if (auto bytes = answer->result.asObject<aeris::ByteArray>()) {
        out[3] = double(bytes->length());
    }
    out[0] = std::chrono::duration<double>(t1 - t0).count();
    out[1] = plainSeconds;
    // After the plain pass the high-water mark is the plain pass's own.
    out[2] = plainFirst ? -1 : peak;
    out[4] = steps;
    if (answer->state != convert::QKConverterManager::CONVERSION_COMPLETE) out[0] = -1;
}

void BM_PsdExport(benchmark::State& state) {
    const int layers = int(state.range(0));
    const int side = int(state.range(1));
    if (const char* alone = lumora::bench::aloneArgument()) {
        // "path" or "path|plain first"
        const std::string argument = alone;
        const std::size_t bar = argument.find('|');
        double out[5] = {-1, 0, 0, 0, 0};
        exportOnce(argument.substr(0, bar), bar != std::string::npos, out);
        lumora::bench::handBack(out);
    }
    char pattern[] = "/var/tmp/lumora-psd-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern) ? pattern : "/var/tmp";
    const std::string projectPath = folder + "/project.kldx";
    {
        std::string error;
        const auto bytes = QKProjectFile::writeToBytes(editor::app::test::sampleProject(side, side, layers), error, 4);
        std::ofstream(projectPath, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    setenv("LUMORA_BENCH_PSD_SIDE", std::to_string(side).c_str(), 1);
    const std::string only = "^BM_PsdExport/" + std::to_string(layers) + "/" + std::to_string(side) + "/";
    double rss = 0, psd = 0, ticks = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        double got[5] = {-1, 0, 0, 0, 0};
        // Taking turns at going first, as the machine's speed drifts.
        const std::string argument = projectPath + (ratios.size() % 2 ? "|plain first" : "");
        if (!lumora::bench::runAlone(only, argument, got) || got[0] < 0) {
            state.SkipWithError("the export failed");
            std::filesystem::remove_all(folder);
            return;
        }
        state.SetIterationTime(got[0]);
        if (got[1] > 0) ratios.push_back(got[0] / got[1]);
        rss = std::max(rss, got[2]);
        psd = got[3];
        ticks = got[4];
    }
    const double project = double(std::filesystem::file_size(projectPath));
    const double rawLayer = double(side) * side * 4;
    // The median of the rounds, the first (caches and pages still cold) left out.
    if (ratios.size() > 1) ratios.erase(ratios.begin());
    std::sort(ratios.begin(), ratios.end());
    const std::size_t n = ratios.size();
    state.counters["vs_plain_pass"] = n == 0 ? 0 : n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
    state.counters["rounds"] = double(n);
    state.counters["peak_rss_MB"] = rss / 1e6;
    state.counters["project_MB"] = project / 1e6;
    state.counters["psd_MB"] = psd / 1e6;
    state.counters["allowed_MB"] = (project + 2 * rawLayer) / 1e6;
    state.counters["ticks"] = ticks;
    lumora::bench::nameLoad(state);
    std::filesystem::remove_all(folder);
}

BENCHMARK(BM_PsdExport)
    ->Args({4, 512})
    ->Args({20, 4096})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
