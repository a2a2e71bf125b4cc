// The project file: saving and opening a document of 20 layers of 4096 × 4096 pixels
// (photo-like, with transparency), beside zlib's one-call compress and uncompress of the
// same layer bytes on one thread. The save compresses several layers at once (one per
// core) and keeps the file order; "vs_single_zlib" below 1/cores is the goal, beside the
// floor that one stream per layer sets ("floor_vs_single_zlib"). The open
// decompresses several layers at once too and reports whether it came back bit for bit.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/editor/app/ProjectFixture.h"
#include "BenchSupport.h"
#include "ModelRuntime.h"
#include "StateReceiver.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/PostSignal.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/ColorTransform.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKModelImpex.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "projectfile/QKProjectFile.h"
#include "projectfile/QKProjectReader.h"
#include "utils/QKTempFileBag.h"

namespace {

using editor::app::QKModel;
using editor::app::QKModelImpex;
using lumora::bench::Ratio;
using projectfile::QKProjectData;
using projectfile::QKProjectFile;
using projectfile::QKProjectLayer;

constexpr int kSide = 4096;
constexpr int kLayers = 20;

// kLayers layers covering a kSide x kSide canvas, their pixels left for the caller to fill.
QKProjectData fullSideProject() { return editor::app::test::fullLayersProject(kSide, kSide, kLayers); }

// The cores this process may run on (taskset narrows them).
unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

const QKProjectData& bigProject() {
    static const QKProjectData data = [] {
        QKProjectData d;
        d.width = kSide;
        d.height = kSide;
        d.selectedLayerIndex = 0;
        for (int i = 0; i < kLayers; ++i) {
            QKProjectLayer layer;
            layer.name = "Layer " + std::to_string(i);
            layer.blendMode = i % 9;
            layer.width = kSide;
            layer.height = kSide;
            layer.pixels = editor::app::test::photoPixels(kSide, kSide, static_cast<std::uint32_t>(i));
            d.layers.push_back(std::move(layer));
        }
        return d;
    }();
    return data;
}

void BM_ProjectSave(benchmark::State& state) {
    const auto& data = bigProject();
    const unsigned threads = usableCores();
    Ratio ratio(state);
    std::size_t fileBytes = 0;
    std::size_t zlibBytes = 0;  // the reference's layers, beside the file: no gain from packing less
    for (auto _ : state) {
        ratio.measure(
            [&] {
                std::size_t total = 0;
                std::string error;
                QKProjectFile::write(
                    data,
                    [&](std::span<const std::uint8_t> block) {
                        total += block.size();
                        return true;
                    },
                    error, threads);
                fileBytes = total;
            },
            [&] {
                zlibBytes = 0;
                for (const auto& layer : data.layers) {
                    uLongf size = compressBound(static_cast<uLong>(layer.pixels.size()));
                    std::vector<std::uint8_t> out(size);
                    compress2(out.data(), &size, layer.pixels.data(), static_cast<uLong>(layer.pixels.size()),
                              Z_DEFAULT_COMPRESSION);
                    benchmark::DoNotOptimize(out.data());
                    zlibBytes += size;
                }
            });
    }
    ratio.report("vs_single_zlib");
    // A layer is one zlib stream of the file, packed by one thread: the save takes at least
    // ceil(layers / threads) layer times. One layer written on one thread beside zlib on
    // it gives that floor ("floor_vs_single_zlib"; below 1/cores the goal can be met).
    {
        QKProjectData one;
        one.width = kSide;
        one.height = kSide;
        one.selectedLayerIndex = 0;
        one.layers.push_back(data.layers.front());
        double layerOurs = 0;
        double layerZlib = 0;
        const auto t0 = std::chrono::steady_clock::now();
        std::string error;
        QKProjectFile::write(one, [](std::span<const std::uint8_t>) { return true; }, error, 1);
        const auto t1 = std::chrono::steady_clock::now();
        const auto& pixels = one.layers.front().pixels;
        uLongf size = compressBound(static_cast<uLong>(pixels.size()));
        std::vector<std::uint8_t> out(size);
        compress2(out.data(), &size, pixels.data(), static_cast<uLong>(pixels.size()), Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(out.data());
        const auto t2 = std::chrono::steady_clock::now();
        layerOurs = std::chrono::duration<double>(t1 - t0).count();
        layerZlib = std::chrono::duration<double>(t2 - t1).count();
        const double rounds = std::ceil(double(kLayers) / threads);
        state.counters["layer_vs_zlib"] = layerOurs / layerZlib;
        state.counters["floor_vs_single_zlib"] = rounds * layerOurs / (kLayers * layerZlib);
        state.counters["goal_vs_single_zlib"] = 1.0 / threads;
    }
    state.counters["threads"] = threads;
    state.counters["file_MiB"] = static_cast<double>(fileBytes) / (1 << 20);
    state.counters["zlib_layers_MiB"] = static_cast<double>(zlibBytes) / (1 << 20);
}
BENCHMARK(BM_ProjectSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// A document of one 4096 × 4096 layer saved on 8 threads beside zlib's one-call compress of
// the layer on one thread, taking turns: the layer's stream is compressed in pieces at once,
// so the goal is at most 0.25. The file is read back by zlib's reader ("exact").
void BM_ProjectSaveOneLayer(benchmark::State& state) {
    QKProjectData one;
    one.width = kSide;
    one.height = kSide;
    one.selectedLayerIndex = 0;
    one.layers.push_back(bigProject().layers.front());
    const auto& pixels = one.layers.front().pixels;
    Ratio ratio(state);
    std::vector<std::uint8_t> file;
    for (auto _ : state) {
        ratio.measure(
            [&] {
                std::string error;
                file = QKProjectFile::writeToBytes(one, error, 8);
            },
            [&] {
                uLongf size = compressBound(static_cast<uLong>(pixels.size()));
                std::vector<std::uint8_t> out(size);
                compress2(out.data(), &size, pixels.data(), static_cast<uLong>(pixels.size()), Z_DEFAULT_COMPRESSION);
                benchmark::DoNotOptimize(out.data());
            });
    }
    ratio.report("vs_single_zlib");
    auto check = QKProjectFile::read(file);
    state.counters["exact"] = check.ok && check.data.layers.front().pixels == pixels ? 1 : 0;
    state.counters["file_MiB"] = double(file.size()) / (1 << 20);
    state.counters["goal_vs_single_zlib"] = 0.25;
}
BENCHMARK(BM_ProjectSaveOneLayer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_ProjectOpen(benchmark::State& state) {
    std::string error;
    const auto file = QKProjectFile::writeToBytes(bigProject(), error, usableCores());
    std::vector<std::vector<std::uint8_t>> chunks;
    for (const auto& layer : bigProject().layers) {
        uLongf size = compressBound(static_cast<uLong>(layer.pixels.size()));
        std::vector<std::uint8_t> out(size);
        compress2(out.data(), &size, layer.pixels.data(), static_cast<uLong>(layer.pixels.size()),
                  Z_DEFAULT_COMPRESSION);
        out.resize(size);
        chunks.push_back(std::move(out));
    }
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                auto result = QKProjectFile::read(file, usableCores());
                benchmark::DoNotOptimize(result.ok);
            },
            [&] {
                std::vector<std::uint8_t> out(static_cast<std::size_t>(kSide) * kSide * 4);
                for (const auto& chunk : chunks) {
                    uLongf size = static_cast<uLongf>(out.size());
                    uncompress(out.data(), &size, chunk.data(), static_cast<uLong>(chunk.size()));
                    benchmark::DoNotOptimize(out.data());
                }
            });
    }
    ratio.report("vs_single_zlib");
    // The 20-layer document reads back bit for bit.
    auto check = QKProjectFile::read(file);
    state.counters["exact"] = check.ok && check.data.layers == bigProject().layers ? 1 : 0;
}
BENCHMARK(BM_ProjectOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long statusKilobytes(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    }
    return -1;
}

using lumora::bench::OpenReceiver;

// Opens the 20-layer 4096 × 4096 project from its file into a document (big mode: every
// layer goes into its pixel buffer's file) in a child process, so that its peak resident
// memory is the open's own. Nothing of the file is in memory when the peak is reset: what
// the open reads of it counts with everything else it holds. The target is at most
// 0.6 × the raw pixel bytes. The file is made by the streaming writer from generated
// layers, so no full set of pixels is ever held. The opened document is then saved again
// from its buffers (time and peak likewise).
void BM_ProjectOpenPeakMemory(benchmark::State& state) {
    const double rawBytes = double(kSide) * kSide * 4 * kLayers;
    double peakOverRaw = -1;
    double seconds = 0;
    double fileMiB = 0;
    double savePeakOverRaw = -1;
    double saveSeconds = 0;
    double zlibSeconds = 0;
    for (auto _ : state) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) {
            state.SkipWithError("no pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(pipeFds[0]);
            double out[6] = {-1, 0, 0, -1, 0, 0};
            {
                const lumora::bench::ModelRuntime runtime;
                QKProjectData project = fullSideProject();
                const std::string path = runtime.folder() + "/bench.kldx";
                {
                    std::ofstream file(path, std::ios::binary);
                    std::string error;
                    QKProjectFile::write(
                        project,
                        [](std::size_t i) {
                            return editor::app::test::photoPixels(kSide, kSide, static_cast<std::uint32_t>(i));
                        },
                        [&](std::span<const std::uint8_t> block) {
                            file.write(reinterpret_cast<const char*>(block.data()),
                                       static_cast<std::streamsize>(block.size()));
                            return bool(file);
                        },
                        error, usableCores());
                }
                std::error_code sizeError;
                out[2] = double(std::filesystem::file_size(path, sizeError)) / (1 << 20);

                auto model = QKModel::create();
                auto receiver = neb::NEBObject::create<OpenReceiver>();
                auto impex = QKModelImpex::create(model, std::make_shared<neb::NEBStateMessage>("open", receiver));
                {
                    std::ofstream clear("/proc/self/clear_refs");
                    clear << "5";  // the peak starts again from here
                }
                const long base = statusKilobytes("VmRSS");
                const auto start = std::chrono::steady_clock::now();
                impex->openModelWithPath(path);
                runtime.stepWhile([&] { return receiver->state.empty(); }, [&] { return impex->workerBusy(); });
                out[1] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                const long peak = statusKilobytes("VmHWM");
                if (receiver->state == QKModelImpex::STATE_OPEN_COMPLETE && model->isBigMode()) {
                    out[0] = double(peak - base) * 1024 / rawBytes;
                }
                std::filesystem::remove(path, sizeError);

                // Saving the opened big document: layers read from their buffers one at a
                // time on the main thread, compressed on several.
                model->setDirty(true);
                auto saveReceiver = neb::NEBObject::create<OpenReceiver>();
                auto saver = QKModelImpex::create(model, std::make_shared<neb::NEBStateMessage>("save", saveReceiver));
                {
                    std::ofstream clear("/proc/self/clear_refs");
                    clear << "5";
                }
                const long saveBase = statusKilobytes("VmRSS");
                const auto saveStart = std::chrono::steady_clock::now();
                saver->saveModel();
                auto saving = [&] {
                    return saveReceiver->state == QKModelImpex::STATE_SAVE_START ||
                           saveReceiver->state == QKModelImpex::STATE_SAVE_PROGRESS;
                };
                runtime.stepWhile(saving, [&] { return saver->workerBusy(); });
                out[4] = std::chrono::duration<double>(std::chrono::steady_clock::now() - saveStart).count();
                if (saveReceiver->state == QKModelImpex::STATE_SAVE_COMPLETE) {
                    out[3] = double(statusKilobytes("VmHWM") - saveBase) * 1024 / rawBytes;
                }
                model->releaseModel();

                // The reference: one layer through zlib's one-call compress on one thread,
                // times the layer count.
                const auto layer = editor::app::test::photoPixels(kSide, kSide, 0);
                uLongf size = compressBound(static_cast<uLong>(layer.size()));
                std::vector<std::uint8_t> packed(size);
                const auto zlibStart = std::chrono::steady_clock::now();
                compress2(packed.data(), &size, layer.data(), static_cast<uLong>(layer.size()), Z_DEFAULT_COMPRESSION);
                out[5] = kLayers * std::chrono::duration<double>(std::chrono::steady_clock::now() - zlibStart).count();
            }
            if (write(pipeFds[1], out, sizeof out) != static_cast<ssize_t>(sizeof out)) _exit(1);
            _exit(0);
        }
        close(pipeFds[1]);
        double in[6] = {-1, 0, 0, -1, 0, 0};
        if (read(pipeFds[0], in, sizeof in) != static_cast<ssize_t>(sizeof in)) in[0] = -1;
        close(pipeFds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        peakOverRaw = in[0];
        seconds = in[1];
        fileMiB = in[2];
        savePeakOverRaw = in[3];
        saveSeconds = in[4];
        zlibSeconds = in[5];
        state.SetIterationTime(seconds > 0 ? seconds : 1e-9);
    }
    // Below 0.6 is the goal; -1 means the open failed.
    state.counters["peak_over_raw"] = peakOverRaw;
    state.counters["file_MiB"] = fileMiB;
    state.counters["open_s"] = seconds;
    // The save of the opened big document, beside single-threaded zlib of its layers.
    state.counters["save_peak_over_raw"] = savePeakOverRaw;
    state.counters["save_s"] = saveSeconds;
    state.counters["save_vs_single_zlib"] = zlibSeconds > 0 ? saveSeconds / zlibSeconds : -1;
}
BENCHMARK(BM_ProjectOpenPeakMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

namespace {

// Opens the 20-layer 4096 × 4096 project from its file as the program does (the real
// model, big mode, layers into their buffers) up to the first picture of the document on a
// 1280 × 800 screen: every layer resampled to the screen and the layers composed over
// white with their blend modes and opacities. Each round runs in a process of its own
// (started afresh, so that its peak resident memory is the open's own), with the
// reference beside it, taking turns at going first: the file's layers inflated by zlib on
// one thread. Goals: within 2 s on 15 cores (6 s on two: run under taskset -c 0,1), peak
// at most 0.6 × the raw pixel bytes.
void openToPictureOnce(const std::string& path, int round, double out[5]) {
    const lumora::bench::ModelRuntime runtime;
    const double rawBytes = double(kSide) * kSide * 4 * kLayers;

    auto reference = [&] {
        projectfile::QKFileProjectSource source(path);
        projectfile::QKProjectReader reader(source);
        if (!reader.open()) return;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSide) * kSide * 4);
        for (std::size_t i = 0; i < reader.head().layers.size(); ++i) {
            std::vector<std::uint8_t> stored(static_cast<std::size_t>(reader.storedLength(i)));
            if (!reader.storedLayer(i, stored)) return;
            uLongf size = static_cast<uLongf>(pixels.size());
            uncompress(pixels.data(), &size, stored.data(), static_cast<uLong>(stored.size()));
            benchmark::DoNotOptimize(pixels.data());
        }
    };
    auto ours = [&] {
        auto model = QKModel::create();
        auto receiver = neb::NEBObject::create<OpenReceiver>();
        auto impex = QKModelImpex::create(model, std::make_shared<neb::NEBStateMessage>("open", receiver));
        {
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";  // the peak starts again from here
        }
        const long base = lumora::bench::statusKilobytes("VmRSS");
        const auto start = std::chrono::steady_clock::now();
        impex->openModelWithPath(path);
        runtime.stepWhile([&] { return receiver->state.empty(); }, [&] { return impex->workerBusy(); });
        if (receiver->state != QKModelImpex::STATE_OPEN_COMPLETE || !model->isBigMode()) return;
        out[4] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        auto manager = model->layerManager();
        manager->setDisplaySize(1280, 800);
        manager->setPanZoomParams(aeris::Point(0, 0), 800.0 / kSide);
        manager->updateLayerPanZoom();
        auto picture = std::make_shared<aeris::BitmapData>(1280, 800, true, 0xFFFFFFFF);
        for (const auto& layer : model->layerList()) {
            if (!layer->visible() || !layer->bitmapData()) continue;
            const char* blend = editor::app::QKLayer::blendModeFlarion(layer->blendMode());
            picture->draw(layer->bitmapData(), std::nullopt, aeris::ColorTransform(1, 1, 1, layer->alpha()),
                          blend ? blend : "");
        }
        benchmark::DoNotOptimize(picture->getPixel32(640, 400));
        out[0] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        out[1] = double(lumora::bench::statusKilobytes("VmHWM") - base) * 1024 / rawBytes;
        picture->dispose();
        model->releaseModel();
    };
    const auto timed = [](auto&& work) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    if (round % 2 == 0) {
        ours();
        out[2] = timed(reference);
    } else {
        out[2] = timed(reference);
        ours();
    }
    out[3] = usableCores();
}

// The rounds of one file, each in a process of its own (openToPictureOnce); `filter`
// names the benchmark that runs them, `pixels` gives layer i's.
void openToPictureRounds(benchmark::State& state, const std::string& filter,
                         const std::function<std::vector<std::uint8_t>(std::size_t)>& pixels) {
    if (const char* alone = lumora::bench::aloneArgument()) {
        // "<round> <path>"
        const std::string argument = alone;
        const auto space = argument.find(' ');
        double out[5] = {-1, -1, 0, 0, 0};
        openToPictureOnce(argument.substr(space + 1), std::atoi(argument.substr(0, space).c_str()), out);
        lumora::bench::handBack(out);
    }
    char pattern[] = "/var/tmp/lumora-open-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern) ? pattern : "/var/tmp";
    const std::string path = folder + "/bench.kldx";
    {
        QKProjectData project = fullSideProject();
        std::ofstream file(path, std::ios::binary);
        std::string error;
        QKProjectFile::write(
            project, pixels,
            [&](std::span<const std::uint8_t> block) {
                file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
                return bool(file);
            },
            error, usableCores());
    }
    std::vector<double> seconds, ratios, opened;
    double peak = 0;
    int round = 0;
    for (auto _ : state) {
        double got[5] = {-1, -1, 0, 0, 0};
        if (!lumora::bench::runAlone(filter, std::to_string(round) + " " + path, got) || got[0] < 0) {
            state.SkipWithError("the open failed");
            break;
        }
        state.SetIterationTime(got[0]);
        if (round > 0) {  // the first round (file still cold) is left out
            seconds.push_back(got[0]);
            opened.push_back(got[4]);
            ratios.push_back(got[2] > 0 ? got[0] / got[2] : 0);
            peak = std::max(peak, got[1]);
        }
        state.counters["threads"] = got[3];
        ++round;
    }
    auto median = [](std::vector<double> v) {
        if (v.empty()) return -1.0;
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    state.counters["open_s"] = median(seconds);
    state.counters["layers_in_s"] = median(opened);  // to the open's end, before the picture
    state.counters["open_s_max"] = seconds.empty() ? -1 : *std::max_element(seconds.begin(), seconds.end());
    state.counters["vs_single_inflate"] = median(ratios);
    state.counters["peak_over_raw"] = peak;  // the highest of the rounds
    state.counters["rounds"] = double(seconds.size());
    lumora::bench::nameLoad(state);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
void BM_ProjectOpenToPicture(benchmark::State& state) {
    openToPictureRounds(state, "^BM_ProjectOpenToPicture/", [](std::size_t i) {
        return editor::app::test::photoPixels(kSide, kSide, static_cast<std::uint32_t>(i));
    });
}
BENCHMARK(BM_ProjectOpenToPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// The same with layers of one colour each, whose streams hold a thousand times fewer bytes
// than their pixels: the layers beyond the first decode at once only as far as the bound
// on what is in flight lets them (QKProjectReader.cpp), which they earn by finishing.
void BM_ProjectOpenFlatToPicture(benchmark::State& state) {
    openToPictureRounds(state, "^BM_ProjectOpenFlatToPicture/", [](std::size_t i) {
        const std::uint8_t r = std::uint8_t(40 + 10 * i), g = std::uint8_t(200 - 8 * i);
        std::vector<std::uint8_t> out(std::size_t(kSide) * kSide * 4);
        for (std::size_t p = 0; p < out.size(); p += 4) {
            out[p] = 0xFF;
            out[p + 1] = r;
            out[p + 2] = g;
            out[p + 3] = 0x60;
        }
        return out;
    });
}
BENCHMARK(BM_ProjectOpenFlatToPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

// The same with layers painted in a band of a sixteenth of the canvas and clear elsewhere,
// whose streams hold a few dozen times fewer bytes than their pixels: more than their own
// bytes earn in the bound on what is in flight, far less than a layer of one colour.
void BM_ProjectOpenBandsToPicture(benchmark::State& state) {
    openToPictureRounds(state, "^BM_ProjectOpenBandsToPicture/", [](std::size_t i) {
        constexpr int kBand = kSide / 16;
        const auto band = editor::app::test::photoPixels(kSide, kBand, static_cast<std::uint32_t>(i));
        std::vector<std::uint8_t> out(std::size_t(kSide) * kSide * 4, 0);
        const std::size_t top = (i * 7 % 15) * std::size_t(kBand);
        std::copy(band.begin(), band.end(), out.begin() + std::ptrdiff_t(top * kSide * 4));
        return out;
    });
}
BENCHMARK(BM_ProjectOpenBandsToPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
