// Steps that change the document's size, on the document a user has (20 full layers of
// 4096 × 4096 photo-like pixels opened from their project file, big mode), from the tap to
// the picture: the document shown at 1280 x 800 before, the step, and after it the layers
// shown again and the canvas's picture composed from them, as the open's picture is. Each
// round opens the document afresh (the step leaves it changed). Beside a plain program using
// OpenCV on the same cores: the 20 layers shared over as many threads as ours may use, each
// thread reading into a 4096 × 4096 buffer of its own and working into its own output made
// ready before:
//   CropTapToPicture       Apply Crop of a 7° straighten, fitted inside the document (what
//                          the Apply button's spinner runs) beside a plain program doing
//                          the same work on the same threads: each layer's file read,
//                          cv::warpAffine onto the frame, the result written to a new file
//                          (the old one kept, as undo needs it) and its display taken, then
//                          the picture composed from the displays ("tap_vs_peer"; at most
//                          1). OpenCV's warp alone of layers already in memory, reading and
//                          writing nothing, is shown beside ("vs_opencv_in_memory"), no goal,
//                          and the most the tap's memory rose, in layers ("tap_peak_over_layer")
//   ImageSizeTapToPicture  Image Size's OK at half the width and height (the model's
//                          resize, taken on the main loop as the panel's OK takes it) beside
//                          the same plain program with cv::resize's area filter, the one
//                          that matches our smoothed shrink, its results held in fresh
//                          memory as our layers out of big mode are, no file written
//                          ("tap_vs_peer"; at most 1); the resize alone of layers in memory
//                          beside ("vs_opencv_in_memory")
// The old pixels' undo files are written on a worker the user does not wait for: finished
// untimed before OpenCV's turn.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tests/editor/app/ProjectFixture.h"
#include "../tests/support/LoopPump.h"
#include "BenchSupport.h"
#include "BigDocument.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/OnThreads.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/ColorTransform.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKCropProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "neb/core/NEBControlMessage.h"
#include "ui/QKBasePanelModule.h"

namespace {

using lumora::bench::BigDocument;
using lumora::bench::closeFiles;
using lumora::bench::layerFiles;
using lumora::bench::Ratio;
using lumora::bench::showPicture;

constexpr int kSide = BigDocument::kSide;
constexpr int kLayers = BigDocument::kLayers;

// OpenCV's side: a layer's words and a ready output for each thread; the threads take the
// 20 layers in turn.
struct Peer {
    Peer(int outWidth, int outHeight) : threads(std::min<unsigned>(aeris::usableCores(), kLayers)) {
        photos.reserve(threads);
        for (unsigned t = 0; t < threads; ++t) {
            photos.push_back(editor::app::test::photoPixels(kSide, kSide, t + 1));
            sources.emplace_back(kSide, kSide, CV_8UC4, photos.back().data());
            outs.emplace_back(outHeight, outWidth, CV_8UC4, cv::Scalar::all(0));
        }
    }
    template <class Work>
    void run(Work&& work) {
        std::atomic<int> next{0};
        aeris::onThreads(threads, [&](unsigned t) {
            for (int i; (i = next.fetch_add(1)) < kLayers;) {
                work(sources[t], outs[t]);
                benchmark::DoNotOptimize(outs[t].data);
            }
        });
    }
    unsigned threads;
    std::vector<std::vector<std::uint8_t>> photos;
    std::vector<cv::Mat> sources, outs;
};

// The peak starts again from here (a counter's reset, no walk of the memory); the memory
// held now, in kilobytes.
long startPeak() {
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    return lumora::bench::statusKilobytes("VmRSS");
}

// A layer file's words follow its header.
constexpr off_t kLayerHeader = 8;

bool readAll(int fd, void* into, std::size_t bytes, off_t at) {
    auto* p = static_cast<char*>(into);
    while (bytes > 0) {
        const ssize_t got = pread(fd, p, bytes, at);
        if (got <= 0) return false;
        p += got, at += got, bytes -= std::size_t(got);
    }
    return true;
}

bool writeAll(int fd, const void* from, std::size_t bytes, off_t at) {
    const auto* p = static_cast<const char*>(from);
    while (bytes > 0) {
        const ssize_t put = pwrite(fd, p, bytes, at);
        if (put <= 0) return false;
        p += put, at += put, bytes -= std::size_t(put);
    }
    return true;
}

// `m`'s whole pages brought in at one call, as our fresh layers' rows are, not a fault a page.
void populate(const cv::Mat& m) {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    constexpr std::uintptr_t kPage = 4096;
    const auto from = reinterpret_cast<std::uintptr_t>(m.data);
    const std::uintptr_t start = (from + kPage - 1) & ~(kPage - 1),
                         end = (from + m.total() * m.elemSize()) & ~(kPage - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
}

// A step as a plain program makes it on `peer`'s threads: each layer's file read whole,
// `work` (from, to) making its result, the result written with its header into a new file
// `name`-i.layer in `folder` (left there for the caller to remove untimed) and its display
// taken as it passes; then the picture composed from the displays. With `kept` (a result our
// step holds in memory, out of big mode, writing no file) each result goes into fresh memory
// of its own there, brought in as our new layers' is, and no file is written. Throws when a
// file fails.
template <class Work>
void filePeer(Peer& peer, const std::vector<int>& files, const std::string& folder, const std::string& name,
              Work&& work, std::vector<std::shared_ptr<aeris::BitmapData>>& displays, aeris::BitmapData& picture,
              std::vector<cv::Mat>* kept = nullptr) {
    const std::size_t sourceBytes = std::size_t(kSide) * kSide * 4;
    if (kept) kept->assign(std::size_t(kLayers), cv::Mat());
    std::atomic<int> next{0};
    std::atomic<bool> bad{false};
    aeris::onThreads(peer.threads, [&](unsigned t) {
        for (int i; !bad && (i = next.fetch_add(1)) < kLayers;) {
            if (!readAll(files[std::size_t(i)], peer.sources[t].data, sourceBytes, kLayerHeader)) {
                bad = true;
                return;
            }
            cv::Mat& to = kept ? (*kept)[std::size_t(i)] : peer.outs[t];
            if (kept) {
                to.create(peer.outs[t].size(), CV_8UC4);
                populate(to);
            }
            work(peer.sources[t], to);
            if (!kept) {
                const std::string path = folder + "/" + name + "-" + std::to_string(i) + ".layer";
                const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                const std::uint64_t header = 0;
                const bool wrote = out >= 0 && writeAll(out, &header, sizeof header, 0) &&
                                   writeAll(out, to.data, std::size_t(to.cols) * to.rows * 4, kLayerHeader);
                if (out < 0 || close(out) != 0 || !wrote) {
                    bad = true;
                    return;
                }
            }
            aeris::BitmapData& display = *displays[std::size_t(i)];
            for (int dy = 0; dy < display.height(); ++dy) {
                const auto* s = to.ptr<std::uint32_t>(int(std::int64_t(dy) * to.rows / display.height()));
                std::uint32_t* d = display.row(dy);
                for (int dx = 0; dx < display.width(); ++dx) d[dx] = s[std::int64_t(dx) * to.cols / display.width()];
            }
            display.markChanged();
        }
    });
    if (bad) throw std::runtime_error("the peer could not read or write a layer");
    picture.fillRect(picture.rect(), 0xFFFFFFFF);
    for (const auto& display : displays) picture.draw(display, std::nullopt, aeris::ColorTransform(), "");
    benchmark::DoNotOptimize(picture.getPixel32(640, 400));
}

void removePeerFiles(const std::string& folder, const std::string& name) {
    for (int i = 0; i < kLayers; ++i) std::filesystem::remove(folder + "/" + name + "-" + std::to_string(i) + ".layer");
}

// The layers' files of `model`, each checked to hold a whole layer's words; empty (none left
// open) when one is not.
std::vector<int> wholeLayerFiles(const editor::app::QKModel& model) {
    std::vector<int> files = layerFiles(model);
    struct stat size {};
    if (files.size() == std::size_t(kLayers) && std::count(files.begin(), files.end(), -1) == 0 &&
        fstat(files[0], &size) == 0 && size.st_size == kLayerHeader + off_t(kSide) * kSide * 4)
        return files;
    closeFiles(files);
    return {};
}

std::string folderOf(int fd) {
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).parent_path().string();
}

// Displays of the w × h result at the scale the view shows it.
std::vector<std::shared_ptr<aeris::BitmapData>> resultDisplays(int w, int h) {
    const double scale = std::min(1280.0 / w, 800.0 / h);
    std::vector<std::shared_ptr<aeris::BitmapData>> displays;
    for (int i = 0; i < kLayers; ++i)
        displays.push_back(
            std::make_shared<aeris::BitmapData>(std::max(1, int(w * scale)), std::max(1, int(h * scale)), true, 0u));
    return displays;
}

// Our tap's median over the in-memory work's median (`inMemory`, seconds a round), the first
// round (files still cold) left out as Ratio leaves it.
void reportInMemory(benchmark::State& state, const Ratio& ratio, std::vector<double> inMemory) {
    if (inMemory.size() > 1) inMemory.erase(inMemory.begin());
    std::sort(inMemory.begin(), inMemory.end());
    const std::size_t n = inMemory.size();
    if (n > 0)
        state.counters["vs_opencv_in_memory"] =
            ratio.oursSeconds() / (n % 2 ? inMemory[n / 2] : (inMemory[n / 2 - 1] + inMemory[n / 2]) / 2);
}

template <class Work>
double timedInMemory(Peer& peer, Work&& work) {
    const auto t0 = std::chrono::steady_clock::now();
    peer.run(work);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::shared_ptr<editor::app::QKModel> openShown(BigDocument& document, aeris::BitmapData& picture) {
    auto model = document.open();
    if (!model) return nullptr;
    model->layerManager()->setDisplaySize(1280, 800);
    model->layerManager()->setPanZoomParams(aeris::Point(0, 0), 800.0 / kSide);
    showPicture(*model, picture);
    return model;
}

void BM_CropTapToPicture(benchmark::State& state) {
    BigDocument document;
    auto picture = std::make_shared<aeris::BitmapData>(1280, 800, true, 0xFFFFFFFF);
    auto manager = neb::NEBObject::create<editor::processor::QKImageProcessorManager>();
    std::optional<Peer> peer;
    std::vector<std::shared_ptr<aeris::BitmapData>> displays;
    std::vector<double> inMemory;
    double tapPeak = 0;
    Ratio ratio(state);
    for (auto _ : state) {
        auto model = openShown(document, *picture);
        if (!model) {
            state.SkipWithError("the document did not open in big mode");
            return;
        }
        const std::vector<int> files = wholeLayerFiles(*model);
        if (files.empty()) {
            state.SkipWithError("a layer is not in a file of its whole words");
            return;
        }
        const std::string folder = folderOf(files[0]);
        auto crop = neb::NEBObject::create<editor::processor::QKCropProcessor>();
        manager->startUIFilter(model, crop, nullptr);
        auto module = neb::NEBObject::create<ui::QKBasePanelModule>();
        module->set_refID("cropModule");
        neb::NEBControlMessage::send(crop, ui::QKBasePanelModule::SELECTOR_SETUP, module);
        neb::NEBControlMessage::send(crop, "straighten", nullptr);
        crop->setStraightenLine({0, 0}, {1000, -123});
        neb::NEBControlMessage::send(crop, "ApplyCrop", nullptr);
        const int w = int(std::floor(crop->size().x)), h = int(std::floor(crop->size().y));
        aeris::Matrix m(1, 0, 0, 1, -kSide / 2.0, -kSide / 2.0);
        m.rotate(crop->rotation());
        m.translate(kSide / 2.0 - crop->position().x, kSide / 2.0 - crop->position().y);
        const cv::Mat matrix = (cv::Mat_<double>(2, 3) << m.a, m.c, m.tx + 0.5 * (m.a + m.c) - 0.5, m.b, m.d,
                                m.ty + 0.5 * (m.b + m.d) - 0.5);
        const auto warp = [&](const cv::Mat& from, cv::Mat& to) {
            cv::warpAffine(from, to, matrix, to.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        };
        if (!peer) peer.emplace(w, h);
        if (displays.empty()) displays = resultDisplays(w, h);
        ratio.measure(
            [&] {
                const long base = startPeak();
                crop->cropDocument();
                showPicture(*model, *picture);
                tapPeak = std::max(tapPeak, double(lumora::bench::statusKilobytes("VmHWM") - base) * 1024);
            },
            [&] { filePeer(*peer, files, folder, "peer-crop", warp, displays, *picture); },
            [&] { model->finishUndoFiles(); });
        closeFiles(files);
        removePeerFiles(folder, "peer-crop");
        inMemory.push_back(timedInMemory(*peer, warp));
        crop->endUI();
        neb::NEBControlMessage::send(crop, ui::QKBasePanelModule::SELECTOR_WILL_CLOSE, module);
        if (model->width() != w || model->height() != h) {
            state.SkipWithError("the crop did not leave the frame's size");
            return;
        }
        state.counters["degrees"] = crop->rotation() * 180 / 3.14159265358979323846;
    }
    ratio.report("tap_vs_peer", 1.0);
    // Information only.
    reportInMemory(state, ratio, inMemory);
    // Information too: how far the tap's memory rose at most, in layers' raw bytes.
    state.counters["tap_peak_over_layer"] = tapPeak / (double(kSide) * kSide * 4);
    if (peer) state.counters["threads"] = peer->threads;
}

void BM_ImageSizeTapToPicture(benchmark::State& state) {
    BigDocument document;
    auto picture = std::make_shared<aeris::BitmapData>(1280, 800, true, 0xFFFFFFFF);
    constexpr int kHalf = kSide / 2;
    // Out of big mode our new layers stay in memory and no file is written.
    constexpr bool staysBig = kHalf > editor::app::QKModel::BIG_MODE_DIMENSION;
    Peer peer(kHalf, kHalf);
    auto displays = resultDisplays(kHalf, kHalf);
    const auto shrink = [](const cv::Mat& from, cv::Mat& to) { cv::resize(from, to, to.size(), 0, 0, cv::INTER_AREA); };
    auto loop = aeris::MainLoop::instance();
    std::vector<double> inMemory;
    Ratio ratio(state);
    for (auto _ : state) {
        auto model = openShown(document, *picture);
        if (!model) {
            state.SkipWithError("the document did not open in big mode");
            return;
        }
        const std::vector<int> files = wholeLayerFiles(*model);
        if (files.empty()) {
            state.SkipWithError("a layer is not in a file of its whole words");
            return;
        }
        const std::string folder = folderOf(files[0]);
        std::vector<cv::Mat> kept;
        ratio.measure(
            [&] {
                model->resizeDocument(aeris::Point(kHalf, kHalf));
                lumora::test::pumpUntil(*loop, [&] { return model->width() == kHalf; });
                showPicture(*model, *picture);
            },
            [&] { filePeer(peer, files, folder, "peer-size", shrink, displays, *picture, staysBig ? nullptr : &kept); },
            [&] { model->finishUndoFiles(); });
        if (model->isBigMode() != staysBig) {
            state.SkipWithError("the document's mode after the step is not the one the peer took");
            return;
        }
        kept.clear();
        closeFiles(files);
        removePeerFiles(folder, "peer-size");
        inMemory.push_back(timedInMemory(peer, shrink));
        if (model->width() != kHalf || model->height() != kHalf) {
            state.SkipWithError("the document did not take its new size");
            return;
        }
    }
    ratio.report("tap_vs_peer", 1.0);
    // Information only.
    reportInMemory(state, ratio, inMemory);
    state.counters["threads"] = peer.threads;
}

}  // namespace

BENCHMARK(BM_CropTapToPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_ImageSizeTapToPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
