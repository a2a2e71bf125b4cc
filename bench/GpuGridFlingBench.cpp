// A fling over a GPU grid of 10,000 textured 200 x 200 cells in a 1024 x 768 canvas view:
// each frame the glide steps on the virtual clock, the grid places and attaches its band,
// and the canvas renders and presents on the shared context, waited for until the GPU has
// finished the picture. The reference, in the same iteration, is the display list showing
// the same visible cells (bitmaps of the same pictures) on a 1024 x 768 stage of its own:
// the stage's frame (what changed, redrawn by cairo into its surface), as a display-list
// screen presents; neither side includes the copy to a window. Counters: our frame times
// p50 and p99 and the display list's, in ms (goal: ours within 16.7 ms at zoom 1, and below
// the display list's); bitmap_p50_ms is the same cells drawn straight into a bitmap, the
// display list's least possible work. The label names the renderer.
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/gpu/Context3D.h"
#include "editor/app/QKContext3D.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/gpustage/NEBGpuRenderer.h"
#include "neb/gpustage/NEBSprite3D.h"
#include "neb/gpustage/NEBTexture.h"
#include "neb/view/NEBViewClasses.h"
#include "ui/QKACanvasView.h"
#include "ui/QKAScrollObject.h"
#include "ui/QKATableControl.h"
#include "ui/QKUIClasses.h"
#include "utils/QKRuntime.h"

namespace {

constexpr int kCells = 10000, kW = 1024, kH = 768, kSide = 200, kPictures = 8;

std::shared_ptr<aeris::BitmapData> cellPicture(uint32_t seed) {
    auto b = std::make_shared<aeris::BitmapData>(kSide, kSide, true, 0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            b->setPixel32(x, y, 0xFF000000u | ((x + seed * 29) & 0xFF) << 16 | ((y * 2) & 0xFF) << 8 | (seed * 40 & 0xFF));
    return b;
}

// Each cell a textured quad of one of the shared pictures.
class TexturedCells : public ui::QKATableControlDelegate {
public:
    void tableControlSetupItemAtIndex(ui::QKATableControl&, int index, int, const neb::NEBDisplayObject3DPtr& node) override {
        auto s = neb::NEBObject::create<neb::NEBSprite3D>();
        const auto& t = textures[std::size_t(index % kPictures)];
        s->setTexture(t);
        s->setSize(kSide, kSide);
        s->get_uvTransform().width = kSide / t->get_textureWidth();
        s->get_uvTransform().height = kSide / t->get_textureHeight();
        node->addChild(s);
    }
    void tableControlFillItemAtIndex(ui::QKATableControl&, int, int, const neb::NEBDisplayObject3DPtr&) override {}
    void tableControlClearItemAtIndex(ui::QKATableControl&, int, int, const neb::NEBDisplayObject3DPtr&) override {}
    void tableControlSelectItemAtIndex(ui::QKATableControl&, int, const neb::NEBDisplayObject3DPtr&,
                                       const aeris::Point&) override {}
    void tableControlSwipeLeft(ui::QKATableControl&) override {}
    void tableControlSwipeRight(ui::QKATableControl&) override {}
    std::vector<std::shared_ptr<neb::NEBTexture>> textures;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

void BM_GpuGridFling(benchmark::State& state) {
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
    auto stage = aeris::Stage::create(kW, kH);
    utils::QKRuntime::hooks().stage = [stage] { return stage; };
    neb::NEBFramework::defineClasses();
    neb::NEBViewClasses::define();
    ui::QKUIClasses::define();
    neb::NEBClasses::consolidateClasses();
    editor::app::QKContext3D::get_instance()->set_stage(stage);
    stage->setFrameRate(60);

    auto cells = std::make_shared<TexturedCells>();
    std::vector<std::shared_ptr<aeris::BitmapData>> pictures;
    for (int i = 0; i < kPictures; ++i) {
        pictures.push_back(cellPicture(uint32_t(i)));
        cells->textures.push_back(neb::NEBTexture::createTextureFromBitmapData(pictures.back(), false));
    }
    auto canvas = std::dynamic_pointer_cast<ui::QKACanvasView>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
        "<qkacanvasview width='1024' height='768'><qkatablecontrol id='grid' width='1024' height='768'/>"
        "</qkacanvasview>")));
    canvas->sizeTo(kW, kH);
    auto grid = std::dynamic_pointer_cast<ui::QKATableControl>(canvas->findViewByID("grid"));
    grid->set_delegate(cells);
    grid->addItems(kCells);
    grid->refreshItems();
    loop->advance(50);
    auto context = editor::app::QKContext3D::get_instance()->get_context3D();
    if (!context) return state.SkipWithError("no GPU context");
    auto finish = [&] { context->runWithContext([] { glFinish(); }); };

    // The display list's side: the visible cells as bitmaps, placed at the same offset.
    auto listRoot = std::make_shared<aeris::Sprite>();
    std::vector<std::shared_ptr<aeris::Bitmap>> listCells;
    for (int i = 0; i < 4 * 6; ++i) {
        listCells.push_back(std::make_shared<aeris::Bitmap>(pictures[std::size_t(i % kPictures)]));
        listRoot->addChild(listCells.back());
    }
    auto listStage = aeris::Stage::create(kW, kH);
    listStage->setColor(0x323232);
    listStage->addChild(listRoot);
    auto target = std::make_shared<aeris::BitmapData>(kW, kH, true, 0);
    auto placeList = [&] {
        const double offset = grid->get_scrollOffset().y, pitch = kSide + 10;
        const int firstRow = int(offset / pitch);
        for (std::size_t i = 0; i < listCells.size(); ++i) {
            const int row = firstRow + int(i / 4), col = int(i % 4);
            listCells[i]->setX(97 + col * pitch);
            listCells[i]->setY(20 + row * pitch - offset);
        }
    };
    auto drawBitmap = [&] {
        target->fillRect(aeris::Rectangle(0, 0, kW, kH), 0xFF323232);
        target->draw(listRoot);
    };

    auto fling = [&] {
        const aeris::Point start{500, 700};
        grid->startMouseTracking(start, nullptr);
        grid->currentMouseTracking(start, {500, 650}, start, true, nullptr);
        loop->advance(16);
        grid->currentMouseTracking(start, {500, 300}, {500, 650}, true, nullptr);
        grid->endMouseTracking(start, {500, 300}, {500, 300}, nullptr);
    };
    std::vector<double> ours, reference, bitmap;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        if (!grid->scrollObject()->timerActive()) {
            if (grid->get_scrollOffset().y > 200000) grid->resetScroll();
            fling();
        }
        const auto t0 = Clock::now();
        loop->advance(1000.0 / 60);
        finish();
        const auto t1 = Clock::now();
        placeList();
        listStage->renderFrame();
        const auto t2 = Clock::now();
        drawBitmap();
        const auto t3 = Clock::now();
        ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        reference.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        bitmap.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["p50_ms"] = percentile(ours, 0.5);
    state.counters["p99_ms"] = percentile(ours, 0.99);
    state.counters["list_p50_ms"] = percentile(reference, 0.5);
    state.counters["list_p99_ms"] = percentile(reference, 0.99);
    state.counters["bitmap_p50_ms"] = percentile(bitmap, 0.5);
    state.SetLabel("GL_RENDERER " + neb::NEBGpuRenderer::name(context));
    grid->cancelScroll();
    canvas->deleteView();
    editor::app::QKContext3D::resetForTesting();
}
BENCHMARK(BM_GpuGridFling)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

}  // namespace
