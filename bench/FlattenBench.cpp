// Flattening a document of 20 layers of 4096 × 4096 premultiplied pixels (opaque,
// translucent and transparent areas, as painted layers have) into one canvas, as the
// flattening converter does, beside the memory-bandwidth limit of the same work measured
// in the same iterations: the same threads reading every layer byte once and reading and
// writing the canvas once (the least traffic any flatten can make). "vs_bandwidth_limit"
// is our time over the limit's (the goal is at most 2, that is at least half the
// bandwidth); "GBps" and "limit_GBps" are the two in bytes moved per second.
//   /0  20 normal layers at full opacity
//   /1  20 normal layers at 70 % opacity
//   /2  the layer blend modes in turn (normal, darken, multiply, ... subtract)
// "bound" and "met" beside: at most 1.5 for /0 and /1, 4 for /2.
//
// FlattenBigMode: the path the program takes for a document a user has, 20 photo-like
// layers opened from their project file in big mode (each layer in its pixel buffer's
// file): the flattening converter, which draws the layers a few a pass as it reads them
// back from their files, beside the least a flatten from those files can do on the same
// threads: each layer's file read once into memory made ready before, band by band, and
// the canvas written once ("vs_read_pass"; the goal is at most 1.5). The document is
// opened again before each round (the converter releases the layers it drew).
//
// FlattenImageTap: the layers panel's Flatten Image on that document, from the tap to the
// picture (the one layer left shown again and the canvas's picture composed at 1280 x 800,
// as the open's picture is), beside the same read pass ("tap_vs_read_pass"; the goal is at
// most 1.5), and the peak from before the open to that picture over the layers' raw bytes
// ("peak_over_raw"; the goal is at most 0.35, what the open alone leaves, which
// "open_peak_over_raw" gives beside it). Each round runs in a process of its own, started
// afresh, so that its peak is the open's and the tap's alone.
//
// MergeDownTap: Merge Down of the top layer on the same document, from the tap to the
// picture, beside a plain program doing the same work: the two layers' files read, blended
// and written into a new file, and the picture drawn ("tap_vs_peer"; at most 1.5). A read
// pass alone writes nothing while the merge must write a new layer, so its ratio is shown
// ("tap_vs_read_pass") but is no goal. DuplicateLayerTap: Duplicate of the top layer (one
// deleted first: the document is at its most layers) beside `cp --reflink=auto` of its file
// and the picture (at most 1.5).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "BigDocument.h"
#include "aeris/core/OnThreads.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Matrix.h"
#include "convert/QKImageConverters.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerBigData.h"
#include "editor/app/QKLayerManager.h"

namespace {

using aeris::BitmapData;
using lumora::bench::closeFiles;
using lumora::bench::layerFiles;
using lumora::bench::median;
using lumora::bench::Ratio;
using lumora::bench::showPicture;

constexpr int kSide = 4096;
constexpr int kLayers = 20;

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return unsigned(std::max(1, CPU_COUNT(&set)));
}

// Areas of 256 × 256 pixels that are opaque, translucent (a gradient of alpha), noisy in
// alpha or empty, in an arrangement that differs from layer to layer.
std::shared_ptr<BitmapData> paintedLayer(unsigned seed) {
    auto b = std::make_shared<BitmapData>(kSide, kSide, true, 0);
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < kSide; ++y) {
        uint32_t* row = b->row(y);
        for (int x = 0; x < kSide; ++x) {
            state = state * 1664525u + 1013904223u;
            uint32_t a;
            switch ((x / 256 + 3 * (y / 256) + seed) % 4) {
                case 0: a = 255; break;
                case 1: a = uint32_t(x % 256); break;
                case 2: a = state >> 24; break;
                default: a = 0; break;
            }
            const uint32_t r = (uint32_t(x) * 255 / kSide + (state >> 29)) & 0xFF, g = (uint32_t(y) + seed * 40) & 0xFF,
                           bl = (state >> 16) & 0xFF;
            auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
            row[x] = a << 24 | pre(r) << 16 | pre(g) << 8 | pre(bl);
        }
    }
    b->markChanged();
    return b;
}

const std::vector<std::shared_ptr<BitmapData>>& layers() {
    static const std::vector<std::shared_ptr<BitmapData>> all = [] {
        std::vector<std::shared_ptr<BitmapData>> out;
        for (int i = 0; i < kLayers; ++i) out.push_back(paintedLayer(unsigned(i)));
        return out;
    }();
    return all;
}

// The limit: bands of rows taken by whichever thread is free, each band's rows of every
// layer read (summed) and the canvas's rows read and written.
void bandwidthPass(BitmapData& canvas, unsigned threads) {
    constexpr int kRows = 8;
    std::atomic<int> next{0};
    auto work = [&] {
        uint64_t sum = 0;
        for (int y0; (y0 = next.fetch_add(kRows)) < kSide;) {
            for (const auto& layer : layers())
                for (int y = y0; y < y0 + kRows; ++y) {
                    const auto* s = reinterpret_cast<const uint64_t*>(layer->row(y));
                    for (int x = 0; x < kSide / 2; ++x) sum += s[x];
                }
            for (int y = y0; y < y0 + kRows; ++y) {
                uint32_t* d = canvas.row(y);
                for (int x = 0; x < kSide; ++x) d[x] += uint32_t(sum);
            }
        }
        benchmark::DoNotOptimize(sum);
    };
    std::vector<std::thread> others;
    for (unsigned i = 1; i < threads; ++i) others.emplace_back(work);
    work();
    for (auto& t : others) t.join();
}

const char* const kModes[] = {"normal", "darken",  "multiply",   "lighten", "screen",
                              "add",    "overlay", "difference", "subtract"};

// As the flattening converter draws: every layer onto a transparent canvas.
void flatten(BitmapData& canvas, int variant) {
    std::vector<BitmapData::Layer> all;
    for (int i = 0; i < kLayers; ++i) {
        const double opacity = variant == 1 ? 0.7 : 1.0;
        const char* mode = variant == 2 ? kModes[i % 9] : "normal";
        all.push_back({layers()[size_t(i)], aeris::ColorTransform(1, 1, 1, opacity), *aeris::BlendMode::parse(mode)});
    }
    canvas.drawLayers(all);
}

void BM_Flatten(benchmark::State& state) {
    const int variant = int(state.range(0));
    const unsigned threads = usableCores();
    layers();
    auto canvas = std::make_shared<BitmapData>(kSide, kSide, true, 0);
    BitmapData limitCanvas(kSide, kSide, true, 0);
    Ratio ratio(state);
    for (auto _ : state) {
        canvas->fillRect(canvas->rect(), 0);
        ratio.measure([&] { flatten(*canvas, variant); }, [&] { bandwidthPass(limitCanvas, threads); });
        benchmark::ClobberMemory();
    }
    ratio.report("vs_bandwidth_limit", variant == 2 ? 4.0 : 1.5);
    const double bytes = double(kSide) * kSide * 4 * (kLayers + 2);
    if (ratio.oursSeconds() > 0) state.counters["GBps"] = bytes / ratio.oursSeconds() / 1e9;
    if (ratio.referenceSeconds() > 0) state.counters["limit_GBps"] = bytes / ratio.referenceSeconds() / 1e9;
    state.counters["threads"] = threads;
}

// The flattening converter, its result kept.
class FlattenTaker : public convert::QKConverterBitmapData {
public:
    void conversionComplete(const aeris::Value& result) override { flat = result.asObject<BitmapData>(); }
    std::shared_ptr<BitmapData> flat;
};

// The read pass: bands of rows taken by whichever thread is free, each band's rows of every
// layer's file read into the thread's buffer (the file's rows start after its 8-byte
// header) and summed, and the canvas's rows written.
void filesReadPass(const std::vector<int>& files, BitmapData& canvas, unsigned threads) {
    constexpr int kRows = 8;
    const std::size_t rowBytes = std::size_t(kSide) * 4;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    aeris::onThreads(threads, [&](unsigned) {
        std::vector<std::uint64_t> rows(rowBytes * kRows / 8);
        std::uint64_t sum = 0;
        for (int y0; (y0 = next.fetch_add(kRows)) < kSide;) {
            for (const int fd : files) {
                const ssize_t n = pread(fd, rows.data(), rowBytes * kRows, off_t(8 + std::size_t(y0) * rowBytes));
                if (n != ssize_t(rowBytes * kRows)) failed = true;
                for (const std::uint64_t w : rows) sum += w;
            }
            for (int y = y0; y < y0 + kRows; ++y) {
                uint32_t* d = canvas.row(y);
                for (int x = 0; x < kSide; ++x) d[x] = uint32_t(sum);
            }
        }
        benchmark::DoNotOptimize(sum);
    });
    if (failed) throw std::runtime_error("a layer's file could not be read");
}

void BM_FlattenBigMode(benchmark::State& state) {
    lumora::bench::BigDocument document;
    const unsigned threads = usableCores();
    BitmapData limitCanvas(kSide, kSide, true, 0);
    Ratio ratio(state);
    for (auto _ : state) {
        auto model = document.open();
        if (!model) {
            state.SkipWithError("the document did not open in big mode");
            return;
        }
        std::vector<aeris::Value> layers;
        std::vector<int> files;
        for (const auto& layer : model->layerList()) {
            layers.emplace_back(layer);
            const auto stored = layer->bigData() ? layer->bigData()->storedFile() : std::nullopt;
            if (stored) files.push_back(open(stored->path.c_str(), O_RDONLY | O_CLOEXEC));
        }
        if (files.size() != layers.size() || std::count(files.begin(), files.end(), -1) > 0) {
            state.SkipWithError("a layer is not in its file");
            return;
        }
        auto taker = neb::NEBObject::create<FlattenTaker>();
        ratio.measure([&] { taker->convert(aeris::Value::array(layers)); },
                      [&] { filesReadPass(files, limitCanvas, threads); });
        for (const int fd : files) close(fd);
        if (!taker->flat) {
            state.SkipWithError("the converter gave no picture");
            return;
        }
        taker->flat->dispose();
    }
    ratio.report("vs_read_pass", 1.5);
    state.counters["threads"] = threads;
}

void startPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";  // the peak starts again from here
}

// One round of the flatten tap in a process of its own, so that its peak is the open's and
// the tap's alone: out is {tap s, read pass s, peak / raw, the open's peak / raw, threads},
// the tap's time -1 when it failed.
void flattenTapOnce(const std::string& path, int round, double out[5]) {
    lumora::bench::BigDocument document(path);
    const unsigned threads = usableCores();
    BitmapData limitCanvas(kSide, kSide, true, 0);
    auto picture = std::make_shared<BitmapData>(1280, 800, true, 0xFFFFFFFF);
    const double raw = double(kSide) * kSide * 4 * kLayers;
    startPeak();
    const long base = lumora::bench::statusKilobytes("VmRSS");
    auto model = document.open();
    if (!model) return;
    auto manager = model->layerManager();
    manager->setDisplaySize(1280, 800);
    manager->setPanZoomParams(aeris::Point(0, 0), 800.0 / kSide);
    showPicture(*model, *picture);
    out[3] = double(lumora::bench::statusKilobytes("VmHWM") - base) * 1024 / raw;
    const std::vector<int> files = layerFiles(*model);
    if (std::count(files.begin(), files.end(), -1) > 0) return;
    const auto timed = [](auto&& work) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    bool flattened = false;
    const auto tap = [&] {
        flattened = manager->flattenImage();
        showPicture(*model, *picture);
    };
    const auto reference = [&] { filesReadPass(files, limitCanvas, threads); };
    double tapSeconds = 0;
    if (round % 2 == 0) {
        tapSeconds = timed(tap);
        out[1] = timed(reference);
    } else {
        out[1] = timed(reference);
        tapSeconds = timed(tap);
    }
    out[2] = double(lumora::bench::statusKilobytes("VmHWM") - base) * 1024 / raw;
    out[4] = threads;
    for (const int fd : files) close(fd);
    if (flattened && model->layerList().size() == 1) out[0] = tapSeconds;
}

void BM_FlattenImageTap(benchmark::State& state) {
    if (const char* alone = lumora::bench::aloneArgument()) {
        // "<round> <path>"
        const std::string argument = alone;
        const auto space = argument.find(' ');
        double out[5] = {-1, 0, 0, 0, 0};
        flattenTapOnce(argument.substr(space + 1), std::atoi(argument.substr(0, space).c_str()), out);
        lumora::bench::handBack(out);
    }
    lumora::bench::BigDocument document;
    std::vector<double> ratios, taps, reads;
    double peak = 0, openPeak = 0, threads = 0;
    int round = 0;
    for (auto _ : state) {
        double got[5] = {-1, 0, 0, 0, 0};
        if (!lumora::bench::runAlone("^BM_FlattenImageTap/", std::to_string(round) + " " + document.path(), got) ||
            got[0] < 0) {
            state.SkipWithError("the flatten failed");
            return;
        }
        state.SetIterationTime(got[0]);
        if (round > 0 && got[1] > 0) {  // the first round (files still cold) is left out
            ratios.push_back(got[0] / got[1]);
            taps.push_back(got[0]);
            reads.push_back(got[1]);
            peak = std::max(peak, got[2]);
            openPeak = std::max(openPeak, got[3]);
        }
        threads = got[4];
        ++round;
    }
    const std::size_t n = ratios.size();
    if (n > 0) {
        state.counters["tap_vs_read_pass"] = median(ratios);
        state.counters["tap_s"] = median(taps);
        state.counters["read_pass_s"] = median(reads);
    }
    lumora::bench::nameGoal(state, "tap_vs_read_pass", 1.5);
    state.counters["peak_over_raw"] = peak;  // the highest of the rounds
    state.counters["open_peak_over_raw"] = openPeak;
    state.counters["rounds"] = double(n);
    state.counters["threads"] = threads;
    lumora::bench::nameLoad(state);
}

// What a plain program does for the same taps, on the same threads: Merge Down's two layer
// files read band by band, the top blended over the one below (premultiplied, source over)
// and written into a new file beside them; Duplicate's layer file copied by `cp
// --reflink=auto`. Either keeps the old layers (undo needs them) and ends with the picture:
// the new layer's display taken from the result as it passes (Duplicate's from the copy
// read back) and the view composed.
constexpr int kDisplaySide = 800;

template <class Work>
double timedSeconds(Work&& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The first round (files still cold) is left out, as Ratio leaves it.
double medianAfterFirst(std::vector<double> v) {
    if (v.size() > 1) v.erase(v.begin());
    return median(std::move(v));
}

std::string besideFile(int fd) {
    const std::string self = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
    return self.substr(0, self.rfind('/') + 1) + "peer-result.layer";
}

void displayRows(const uint32_t* band, int y0, int rows, BitmapData& display) {
    for (int dy = 0; dy < kDisplaySide; ++dy) {
        const int sy = int(std::int64_t(dy) * kSide / kDisplaySide);
        if (sy < y0 || sy >= y0 + rows) continue;
        const uint32_t* s = band + std::size_t(sy - y0) * kSide;
        uint32_t* d = display.row(dy);
        for (int dx = 0; dx < kDisplaySide; ++dx) d[dx] = s[std::int64_t(dx) * kSide / kDisplaySide];
    }
}

void peerBands(const std::vector<int>& sources, const std::string& target, unsigned threads, BitmapData& display) {
    constexpr int kRows = 32;
    const std::size_t rowBytes = std::size_t(kSide) * 4, bandBytes = rowBytes * kRows;
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) throw std::runtime_error("the peer's result could not be made");
    const std::uint64_t header = 0;
    bool failed = pwrite(out, &header, sizeof header, 0) != ssize_t(sizeof header);
    std::atomic<int> next{0};
    std::atomic<bool> bad{false};
    aeris::onThreads(threads, [&](unsigned) {
        std::vector<uint32_t> below(bandBytes / 4), top(bandBytes / 4);
        for (int y0; (y0 = next.fetch_add(kRows)) < kSide;) {
            const off_t at = off_t(8 + std::size_t(y0) * rowBytes);
            if (pread(sources[0], below.data(), bandBytes, at) != ssize_t(bandBytes)) bad = true;
            if (sources.size() > 1) {
                if (pread(sources[1], top.data(), bandBytes, at) != ssize_t(bandBytes)) bad = true;
                for (std::size_t i = 0; i < below.size(); ++i) {
                    const uint32_t t = top[i], b = below[i], keep = 255 - (t >> 24);
                    const uint32_t rb = ((b & 0xFF00FF) * keep + 0x800080) >> 8 & 0xFF00FF;
                    const uint32_t ag = ((b >> 8 & 0xFF00FF) * keep + 0x800080) & 0xFF00FF00;
                    below[i] = t + (rb | ag);
                }
            }
            if (pwrite(out, below.data(), bandBytes, at) != ssize_t(bandBytes)) bad = true;
            displayRows(below.data(), y0, kRows, display);
        }
    });
    failed = close(out) != 0 || failed || bad;
    if (failed) throw std::runtime_error("the peer's result could not be written");
}

void mergePeer(editor::app::QKModel& model, const std::vector<int>& two, unsigned threads,
               const std::shared_ptr<BitmapData>& display, BitmapData& picture) {
    const std::string target = besideFile(two[0]);
    peerBands(two, target, threads, *display);
    showPicture(model, picture);
    picture.draw(display);
    std::filesystem::remove(target);
}

void duplicatePeer(editor::app::QKModel& model, int layer, const std::shared_ptr<BitmapData>& display,
                   BitmapData& picture) {
    const std::string source = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(layer)).string();
    const std::string target = besideFile(layer);
    const std::string command = "cp --reflink=auto -- '" + source + "' '" + target + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cp failed");
    const int copy = open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (copy < 0) throw std::runtime_error("the copy could not be read");
    // The copy's display: only the rows it shows are read.
    std::vector<uint32_t> row(kSide);
    for (int dy = 0; dy < kDisplaySide; ++dy) {
        const int sy = int(std::int64_t(dy) * kSide / kDisplaySide);
        if (pread(copy, row.data(), row.size() * 4, off_t(8 + std::size_t(sy) * kSide * 4)) != ssize_t(row.size() * 4))
            throw std::runtime_error("the copy could not be read");
        displayRows(row.data(), sy, 1, *display);
    }
    close(copy);
    showPicture(model, picture);
    picture.draw(display);
    std::filesystem::remove(target);
}

// Merge Down of the top layer onto the one below it, from the tap to the picture, beside the
// same merge done plainly.
void BM_MergeDownTap(benchmark::State& state) {
    lumora::bench::BigDocument document;
    const unsigned threads = usableCores();
    BitmapData limitCanvas(kSide, kSide, true, 0);
    auto picture = std::make_shared<BitmapData>(1280, 800, true, 0xFFFFFFFF);
    bool merged = true;
    const auto display = std::make_shared<BitmapData>(kDisplaySide, kDisplaySide, true, 0);
    std::vector<double> readPass;
    Ratio ratio(state);
    for (auto _ : state) {
        auto model = document.open();
        if (!model) {
            state.SkipWithError("the document did not open in big mode");
            return;
        }
        auto manager = model->layerManager();
        manager->setDisplaySize(1280, 800);
        manager->setPanZoomParams(aeris::Point(0, 0), 800.0 / kSide);
        manager->doSelectLayer(model->layerList().back());
        showPicture(*model, *picture);
        std::vector<int> files = layerFiles(*model);
        const std::vector<int> two(files.end() - 2, files.end());
        if (std::count(two.begin(), two.end(), -1) > 0) {
            state.SkipWithError("a layer is not in its file");
            return;
        }
        ratio.measure(
            [&] {
                merged = manager->mergeDownLayer() && merged;
                showPicture(*model, *picture);
            },
            [&] { mergePeer(*model, two, threads, display, *picture); });
        readPass.push_back(timedSeconds([&] { filesReadPass(two, limitCanvas, threads); }));
        closeFiles(files);
        if (!merged || model->layerList().size() != std::size_t(kLayers - 1)) {
            state.SkipWithError("the merge did not leave one layer fewer");
            return;
        }
    }
    ratio.report("tap_vs_peer", 1.5);
    state.counters["tap_vs_read_pass"] = ratio.oursSeconds() / medianAfterFirst(readPass);
    state.counters["threads"] = threads;
}

// Duplicate of the top layer, from the tap to the picture, beside the copy of its file done
// plainly.
void BM_DuplicateLayerTap(benchmark::State& state) {
    lumora::bench::BigDocument document;
    const unsigned threads = usableCores();
    BitmapData limitCanvas(kSide, kSide, true, 0);
    auto picture = std::make_shared<BitmapData>(1280, 800, true, 0xFFFFFFFF);
    bool duplicated = true;
    const auto display = std::make_shared<BitmapData>(kDisplaySide, kDisplaySide, true, 0);
    std::vector<double> readPass;
    Ratio ratio(state);
    for (auto _ : state) {
        auto model = document.open();
        if (!model) {
            state.SkipWithError("the document did not open in big mode");
            return;
        }
        auto manager = model->layerManager();
        manager->setDisplaySize(1280, 800);
        manager->setPanZoomParams(aeris::Point(0, 0), 800.0 / kSide);
        // The document is at its most layers: one goes first, as a user makes room.
        manager->doSelectLayer(model->layerList().back());
        manager->deleteLayer();
        manager->doSelectLayer(model->layerList().back());
        showPicture(*model, *picture);
        std::vector<int> files = layerFiles(*model);
        const std::vector<int> top(files.end() - 1, files.end());
        if (top.front() < 0) {
            state.SkipWithError("the layer is not in its file");
            return;
        }
        ratio.measure(
            [&] {
                duplicated = manager->duplicateLayer() && duplicated;
                showPicture(*model, *picture);
            },
            [&] { duplicatePeer(*model, top.front(), display, *picture); });
        readPass.push_back(timedSeconds([&] { filesReadPass(top, limitCanvas, threads); }));
        for (const int fd : files)
            if (fd >= 0) close(fd);
        if (!duplicated || model->layerList().size() != std::size_t(kLayers)) {
            state.SkipWithError("the duplicate did not add a layer");
            return;
        }
    }
    ratio.report("tap_vs_peer", 1.5);
    state.counters["tap_vs_read_pass"] = ratio.oursSeconds() / medianAfterFirst(readPass);
    state.counters["threads"] = threads;
}

}  // namespace

BENCHMARK(BM_DuplicateLayerTap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_MergeDownTap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FlattenImageTap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FlattenBigMode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_Flatten)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
