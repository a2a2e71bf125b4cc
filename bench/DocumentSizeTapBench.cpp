// Steps that change the document's size, on the document a user has (20 full layers of
// 4096 × 4096 photo-like pixels opened from their project file, big mode), from the tap to
// the picture: the document shown at 1280 x 800 before, the step, and after it the layers
// shown again and the canvas's picture composed from them, as the open's picture is. Each
// round opens the document afresh (the step leaves it changed). Beside OpenCV's best use of
// the same cores: the 20 layers shared over as many threads as ours may use, each thread
// working 4096 × 4096 words of its own into its own output made ready before
// ("vs_opencv"; the goal is at most 1):
//   CropTapToPicture       Apply Crop of a 7° straighten, fitted inside the document (what
//                          the Apply button's spinner runs) vs cv::warpAffine onto the frame
//   ImageSizeTapToPicture  Image Size's OK at half the width and height (the model's
//                          resize, taken on the main loop as the panel's OK takes it) vs
//                          cv::resize, bilinear
// The old pixels' undo files are written on a worker the user does not wait for: finished
// untimed before OpenCV's turn.

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <optional>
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
    Ratio ratio(state);
    for (auto _ : state) {
        auto model = openShown(document, *picture);
        if (!model) {
            state.SkipWithError("the document did not open in big mode");
            return;
        }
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
        if (!peer) peer.emplace(w, h);
        ratio.measure(
            [&] {
                crop->cropDocument();
                showPicture(*model, *picture);
            },
            [&] {
                peer->run([&](const cv::Mat& from, cv::Mat& to) {
                    cv::warpAffine(from, to, matrix, to.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
                });
            },
            [&] { model->finishUndoFiles(); });
        crop->endUI();
        neb::NEBControlMessage::send(crop, ui::QKBasePanelModule::SELECTOR_WILL_CLOSE, module);
        if (model->width() != w || model->height() != h) {
            state.SkipWithError("the crop did not leave the frame's size");
            return;
        }
        state.counters["degrees"] = crop->rotation() * 180 / 3.14159265358979323846;
    }
    ratio.report("vs_opencv", 1.0);
    if (peer) state.counters["threads"] = peer->threads;
}

void BM_ImageSizeTapToPicture(benchmark::State& state) {
    BigDocument document;
    auto picture = std::make_shared<aeris::BitmapData>(1280, 800, true, 0xFFFFFFFF);
    constexpr int kHalf = kSide / 2;
    Peer peer(kHalf, kHalf);
    auto loop = aeris::MainLoop::instance();
    Ratio ratio(state);
    for (auto _ : state) {
        auto model = openShown(document, *picture);
        if (!model) {
            state.SkipWithError("the document did not open in big mode");
            return;
        }
        ratio.measure(
            [&] {
                model->resizeDocument(aeris::Point(kHalf, kHalf));
                lumora::test::pumpUntil(*loop, [&] { return model->width() == kHalf; });
                showPicture(*model, *picture);
            },
            [&] {
                peer.run(
                    [](const cv::Mat& from, cv::Mat& to) { cv::resize(from, to, to.size(), 0, 0, cv::INTER_LINEAR); });
            },
            [&] { model->finishUndoFiles(); });
        if (model->width() != kHalf || model->height() != kHalf) {
            state.SkipWithError("the document did not take its new size");
            return;
        }
    }
    ratio.report("vs_opencv", 1.0);
    state.counters["threads"] = peer.threads;
}

}  // namespace

BENCHMARK(BM_CropTapToPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_ImageSizeTapToPicture)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
