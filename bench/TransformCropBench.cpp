// Apply of the layer transform and of a turned crop on a 4096 × 4096 document (big mode),
// one run each (the crop six, each on a document of its own, the first left out), timed beside OpenCV's affine warp of the same pixels through the same
// matrix in the same iteration ("vs_opencv", our time over OpenCV's: below 1 we are
// faster; the goal is at most 1):
//   TransformApply  scale 1.3, turn 20°, skew 5° of the whole layer: the draw into the
//                   working pixels and the "Apply Transform" step vs cv::warpAffine
//   CropApply7      a 7° straighten, fitted: every layer turned and cut in one draw and the
//                   "Apply Crop" step vs cv::warpAffine onto the frame (the old pixels'
//                   undo file, written on a worker, finished untimed before OpenCV's turn)
//   WarpStep        the fine render after a warp step (corners pulled in, the interior turned
//                   and moved) of the whole layer: the 20 x 20 mesh at double size, halved in
//                   four tiles, vs cv::remap (linear) through the same mesh's map

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKCropProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKTransformProcessor.h"
#include "editor/processor/QKWarpProcessor.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKBasePanelModule.h"
#include "utils/QKTempFileBag.h"
#include "utils/QKUtils.h"

namespace {

using lumora::bench::Ratio;

constexpr int kSide = 4096;
constexpr double kPi = 3.14159265358979323846;

cv::Mat view(aeris::BitmapData& b) { return cv::Mat(b.height(), b.width(), CV_8UC4, b.row(0), size_t(b.stride())); }

cv::Mat cvMatrix(const aeris::Matrix& m) {
    return (cv::Mat_<double>(2, 3) << m.a, m.c, m.tx + 0.5 * (m.a + m.c) - 0.5, m.b, m.d,
            m.ty + 0.5 * (m.b + m.d) - 0.5);
}

// The runtime's native classes and the extension, before anything uses them.
struct Natives {
    Natives() {
        aeris::BitmapData::registerNativeClass();
        extension::native::registerLumoraExtension();
        extension::QKNEUtils::resetForTesting();
    }
};

struct Document : Natives {
    Document() {
        locale->setup();
        auto pixels = std::make_shared<aeris::BitmapData>(kSide, kSide, true, 0);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                pixels->row(y)[x] = 0xFF000000u | std::uint32_t((x * 7) & 0xFF) << 16 |
                                    std::uint32_t((y * 5) & 0xFF) << 8 | std::uint32_t((x + y) & 0xFF);
        pixels->markChanged();
        model = editor::app::QKModel::create();
        model->setSize(kSide, kSide);
        model->setupModel();
        layer = editor::app::QKLayer::createLayerWithSize(kSide, kSide, pixels);
        model->layerManager()->insertLayer(layer, 0);
        model->layerManager()->doSelectLayer(layer);
        model->setupWorkingRect();
        manager = neb::NEBObject::create<editor::processor::QKImageProcessorManager>();
    }
    ~Document() { model->releaseModel(); }
    std::shared_ptr<aeris::BitmapData> source() {
        auto copy = layer->lockBigBitmapData()->clone();
        layer->unlockBigBitmapData(false);
        return copy;
    }
    std::shared_ptr<ui::QKBasePanelModule> module(const char* id) {
        auto m = neb::NEBObject::create<ui::QKBasePanelModule>();
        m->set_refID(id);
        return m;
    }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    std::string folder = [] {
        char pattern[] = "/var/tmp/lumora-bench-XXXXXX";
        return std::string(mkdtemp(pattern) ? pattern : "/var/tmp");
    }();
    // Gone once the bag is closed: each run leaves a layer's worth of undo files.
    struct RemovedAtEnd {
        const std::string& path;
        ~RemovedAtEnd() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removed{folder};
    utils::QKTempFileBag::InstanceScope bag{utils::QKTempFileBag::create(folder)};
    extension::QKExtensionWrapper::InstanceScope facade{nullptr};
    std::shared_ptr<extension::QKExtensionWrapper> device = extension::QKDeviceExtensionWrapper::create();
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    editor::app::QKModelPtr model;
    editor::app::QKLayerPtr layer;
    std::shared_ptr<editor::processor::QKImageProcessorManager> manager;
};

void BM_TransformApply(benchmark::State& state) {
    Document doc;
    auto transform = neb::NEBObject::create<editor::processor::QKTransformProcessor>();
    Ratio ratio(state);
    for (auto _ : state) {
        auto source = doc.source();
        doc.manager->startUIFilter(doc.model, transform, nullptr);
        auto module = doc.module("transformModule");
        neb::NEBControlMessage::send(transform, ui::QKBasePanelModule::SELECTOR_SETUP, module);
        transform->setScale(1.3, 1.3);
        transform->setRotation(20 * kPi / 180);
        transform->setSkew(5 * kPi / 180, 0);
        aeris::Matrix m(1, 0, 0, 1, -transform->startRect().x, -transform->startRect().y);
        m.concat(transform->getTransformMatrix());
        cv::Mat out;
        ratio.measure([&] { transform->applyTransform(); },
                      [&] {
                          cv::warpAffine(view(*source), out, cvMatrix(m), cv::Size(kSide, kSide), cv::INTER_LINEAR,
                                         cv::BORDER_CONSTANT);
                          benchmark::DoNotOptimize(out.data);
                      });
        transform->endUI();
        neb::NEBControlMessage::send(transform, ui::QKBasePanelModule::SELECTOR_WILL_CLOSE, module);
    }
    ratio.report("vs_opencv");
}

void BM_CropApply7(benchmark::State& state) {
    Ratio ratio(state);
    for (auto _ : state) {
        // A document of its own each round: after an undo its pixels would first come back
        // from their file.
        auto doc = std::make_unique<Document>();
        auto crop = neb::NEBObject::create<editor::processor::QKCropProcessor>();
        auto source = doc->source();
        doc->manager->startUIFilter(doc->model, crop, nullptr);
        auto module = doc->module("cropModule");
        neb::NEBControlMessage::send(crop, ui::QKBasePanelModule::SELECTOR_SETUP, module);
        neb::NEBControlMessage::send(crop, "straighten", nullptr);
        crop->setStraightenLine({0, 0}, {1000, -123});
        neb::NEBControlMessage::send(crop, "ApplyCrop", nullptr);
        const double w = std::floor(crop->size().x), h = std::floor(crop->size().y);
        aeris::Matrix m(1, 0, 0, 1, -kSide / 2.0, -kSide / 2.0);
        m.rotate(crop->rotation());
        m.translate(kSide / 2.0 - crop->position().x, kSide / 2.0 - crop->position().y);
        cv::Mat out;
        ratio.measure([&] { crop->cropDocument(); },
                      [&] {
                          cv::warpAffine(view(*source), out, cvMatrix(m), cv::Size(int(w), int(h)), cv::INTER_LINEAR,
                                         cv::BORDER_CONSTANT);
                          benchmark::DoNotOptimize(out.data);
                      },
                      // The old pixels' undo file is written on a worker the user does not wait for.
                      [&] { doc->model->finishUndoFiles(); });
        state.counters["degrees"] = crop->rotation() * 180 / kPi;
        crop->endUI();
        neb::NEBControlMessage::send(crop, ui::QKBasePanelModule::SELECTOR_WILL_CLOSE, module);
    }
    ratio.report("vs_opencv");
}

// Where each pixel centre of a W x H picture samples the texture through the mesh (n x n
// vertices, texture coordinates j / (n - 1), i / (n - 1)), in cv::remap's pixel frame; -1
// outside the mesh.
void meshMaps(const std::vector<double>& mesh, int n, int W, int H, int textureW, int textureH, cv::Mat& mapX,
              cv::Mat& mapY) {
    mapX = cv::Mat(H, W, CV_32F, cv::Scalar(-1));
    mapY = cv::Mat(H, W, CV_32F, cv::Scalar(-1));
    auto vx = [&](int k) { return mesh[2 * std::size_t(k)]; };
    auto vy = [&](int k) { return mesh[2 * std::size_t(k) + 1]; };
    for (int i = 0; i + 1 < n; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            const int d = j + i * n;
            for (const auto& tri : {std::array<int, 3>{d, d + 1, d + n + 1}, std::array<int, 3>{d, d + n + 1, d + n}}) {
                const double ax = vx(tri[0]), ay = vy(tri[0]), bx = vx(tri[1]), by = vy(tri[1]), cx = vx(tri[2]), cy = vy(tri[2]);
                const double den = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
                if (den == 0) continue;
                const int x0 = std::max(0, int(std::floor(std::min({ax, bx, cx})))), x1 = std::min(W, int(std::ceil(std::max({ax, bx, cx}))));
                const int y0 = std::max(0, int(std::floor(std::min({ay, by, cy})))), y1 = std::min(H, int(std::ceil(std::max({ay, by, cy}))));
                auto uvOf = [&](int k, int c) { return c == 0 ? double(k % n) / (n - 1) : double(k / n) / (n - 1); };
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        const double px = x + 0.5, py = y + 0.5;
                        const double l1 = ((px - ax) * (cy - ay) - (py - ay) * (cx - ax)) / den;
                        const double l2 = ((bx - ax) * (py - ay) - (by - ay) * (px - ax)) / den;
                        const double l0 = 1 - l1 - l2;
                        if (l0 < 0 || l1 < 0 || l2 < 0) continue;
                        const double u = l0 * uvOf(tri[0], 0) + l1 * uvOf(tri[1], 0) + l2 * uvOf(tri[2], 0);
                        const double v = l0 * uvOf(tri[0], 1) + l1 * uvOf(tri[1], 1) + l2 * uvOf(tri[2], 1);
                        mapX.at<float>(y, x) = float(u * textureW - 0.5);
                        mapY.at<float>(y, x) = float(v * textureH - 0.5);
                    }
            }
        }
}

void BM_WarpStep(benchmark::State& state) {
    Document doc;
    auto warp = neb::NEBObject::create<editor::processor::QKWarpProcessor>();
    Ratio ratio(state);
    for (auto _ : state) {
        auto source = doc.source();
        doc.manager->startUIFilter(doc.model, warp, nullptr);
        auto module = doc.module("warpModule");
        neb::NEBControlMessage::send(warp, ui::QKBasePanelModule::SELECTOR_SETUP, module);
        auto grab = [&](int handle) {
            return warp->getWarpControlPoint(warp->getWarpControlPoints()[std::size_t(handle)], 1e-3).front();
        };
        auto pull = [&](int handle, double dx, double dy) {
            const aeris::Point from = warp->getWarpControlPoints()[std::size_t(handle)];
            warp->perturbWarpMesh(from, aeris::Point(from.x + dx, from.y + dy), false, grab(handle));
        };
        pull(0, 300, 200);
        pull(11, -250, -150);
        pull(12, -200, 350);
        pull(13, 120, -90);
        std::vector<double> mesh(2 * 20 * 20);
        utils::QKUtils::dicePatchMesh(warp->warpArray(), mesh, 20, 20, 1.0, aeris::Point(0, 0));
        cv::Mat mapX, mapY, out;
        meshMaps(mesh, 20, kSide, kSide, kSide, kSide, mapX, mapY);
        ratio.measure([&] { warp->updateWarpBitmap(1); },
                      [&] {
                          cv::remap(view(*source), out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
                          benchmark::DoNotOptimize(out.data);
                      });
        neb::NEBControlMessage::send(warp, "CancelWarp", nullptr);
        neb::NEBControlMessage::send(warp, ui::QKBasePanelModule::SELECTOR_WILL_CLOSE, module);
    }
    ratio.report("vs_opencv");
}

}  // namespace

BENCHMARK(BM_TransformApply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CropApply7)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_WarpStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
