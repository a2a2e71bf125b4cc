// A filter's Apply on the document a user has (20 full layers of 4096 × 4096 photo-like
// pixels opened from their project file, big mode), from the tap to the picture: Levels
// open on the top layer with its values moved, the panel's Apply (the message its button
// sends) and the picture composed again at 1280 x 800. Beside a plain program doing the
// same work on the same cores: the layer's file read into memory made ready before,
// cv::LUT with the same tables over it, and the picture composed ("tap_vs_peer"; at most
// 1.5: the apply also keeps the old pixels for undo, which the peer does not). The argument
// is how many Applies the document had before: a second one (Levels again, Curves after
// Levels) starts from the working bitmap the first left.
//   LevelsApplyTapToPicture/0, /1

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <opencv2/core.hpp>

#include <memory>
#include <optional>
#include <vector>

#include "BenchSupport.h"
#include "BigDocument.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/ColorTransform.h"
#include "editor/app/QKLayerBigData.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/processor/QKAdjustmentViews.h"
#include "editor/processor/QKCurvesProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/ui/QKLevelView.h"
#include "neb/core/NEBControlMessage.h"

namespace {

using lumora::bench::BigDocument;
using lumora::bench::Ratio;
using lumora::bench::showPicture;

constexpr int kSide = BigDocument::kSide;

cv::Mat lutOf(const editor::processor::QKPaletteTables& t) {
    cv::Mat lut(1, 256, CV_8UC4);
    for (int i = 0; i < 256; ++i)
        lut.at<cv::Vec4b>(0, i) =
            cv::Vec4b(std::uint8_t(t.blue[std::size_t(i)]), std::uint8_t(t.green[std::size_t(i)] >> 8),
                      std::uint8_t(t.red[std::size_t(i)] >> 16), std::uint8_t(i));
    return lut;
}

void BM_LevelsApplyTapToPicture(benchmark::State& state) {
    BigDocument document;
    auto picture = std::make_shared<aeris::BitmapData>(1280, 800, true, 0xFFFFFFFF);
    auto manager = neb::NEBObject::create<editor::processor::QKImageProcessorManager>();
    const std::size_t bytes = std::size_t(kSide) * kSide * 4;
    std::vector<std::uint8_t> read(bytes, 1), out(bytes, 1);
    cv::Mat readView(kSide, kSide, CV_8UC4, read.data()), outView(kSide, kSide, CV_8UC4, out.data());
    bool applied = true;
    Ratio ratio(state);
    for (auto _ : state) {
        auto model = document.open();
        if (!model) {
            state.SkipWithError("the document did not open in big mode");
            return;
        }
        auto layers = model->layerManager();
        layers->setDisplaySize(1280, 800);
        layers->setPanZoomParams(aeris::Point(0, 0), 800.0 / kSide);
        layers->doSelectLayer(model->layerList().back());
        showPicture(*model, *picture);
        // As the canvas does once the open's picture is taken: the working bitmap's memory made ready.
        layers->readyWorkingBitmap();
        const auto stored =
            layers->currentLayer()->bigData() ? layers->currentLayer()->bigData()->storedFile() : std::nullopt;
        const int file = stored ? open(stored->path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
        if (file < 0) {
            state.SkipWithError("the layer is not in its file");
            return;
        }
        auto levels = neb::NEBObject::create<editor::processor::QKLevelsProcessor>();
        auto view = neb::NEBObject::create<editor::ui::QKLevelView>();
        auto values = editor::processor::QKLevelViewInterface::NEUTRAL;
        values[2] = 0.4;
        values[5 + 3] = 0.1;
        for (std::int64_t round = 0; round <= state.range(0); ++round) {
            if (round > 0) {
                neb::NEBControlMessage::send(levels, "ApplyLevels", nullptr);
                showPicture(*model, *picture);
                model->finishUndoFiles();
                layers->readyWorkingBitmap();  // the canvas's idle frame after the picture
                levels = neb::NEBObject::create<editor::processor::QKLevelsProcessor>();
                view = neb::NEBObject::create<editor::ui::QKLevelView>();
            }
            levels->set_processormanager(manager);
            manager->startUIFilter(model, levels, nullptr);
            levels->setupPanel(nullptr, view);
            view->setValues(values);
        }
        editor::processor::QKPaletteTables tables;
        view->getMapValues(tables.red, tables.green, tables.blue);
        const cv::Mat lut = lutOf(tables);
        const auto before = model->undoManager()->get_stackCounter();
        ratio.measure(
            [&] {
                neb::NEBControlMessage::send(levels, "ApplyLevels", nullptr);
                showPicture(*model, *picture);
            },
            [&] {
                applied = pread(file, read.data(), bytes, 8) == ssize_t(bytes) && applied;
                cv::LUT(readView, lut, outView);
                showPicture(*model, *picture);
            },
            [&] { model->finishUndoFiles(); });
        close(file);
        if (!applied || model->undoManager()->get_stackCounter() != before + 1) {
            state.SkipWithError("the apply left no step");
            return;
        }
    }
    ratio.report("tap_vs_peer", 1.5);
}

}  // namespace

BENCHMARK(BM_LevelsApplyTapToPicture)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
