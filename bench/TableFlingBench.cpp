// A table of 10,000 cells flung at 60 frames a second (the kinetic run-out on the frames,
// flung again whenever it comes to rest), each frame rendered, against the same frame
// with every visible cell drawn anew, in the same iteration. "vs_redraw" is our frame over
// the redrawing one (goal: at most 0.5); "fps" our frame rate.

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/text/TextField.h"
#include "neb/application/NEBFramework.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/view/NEBViewClasses.h"
#include "ui/QKTableControl.h"
#include "ui/QKUIClasses.h"
#include "utils/QKRuntime.h"
#include "utils/QKScrollObject.h"
#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr int kFlingCells = 10000;
constexpr int kFlingWidth = 720, kFlingHeight = 960;

// Climbs from the working directory, then from the running executable's path, and returns the
// artwork folder of the first ancestor that holds the scroll bar clip. An empty path means neither
// climb found one.
std::filesystem::path flingArtwork() {
    for (auto start : {std::filesystem::current_path(), std::filesystem::read_symlink("/proc/self/exe")}) {
        // The parent of the root is the root itself, so comparing the two ends the climb, and the
        // root is not tried.
        for (auto at = start; !at.empty() && at != at.parent_path(); at = at.parent_path()) {
            if (std::filesystem::exists(at / "resource" / "artwork" / "tableControlScrollBarClip.svg"))
                return at / "resource" / "artwork";
        }
    }
    return {};
}

// A browser-like cell: a framed thumbnail ground and its name.
class ThumbnailCells : public ui::QKTableControlDelegate {
public:
    int tableControlNumberOfCells(ui::QKTableControl&) override { return kFlingCells; }
    // Runs for the table and also straight from the redraw side of the benchmark. Each call adds a
    // new name field while g.clear() empties just the drawing, which is why the redraw side calls
    // clearCell first.
    void tableControlCellForRowAtIndex(ui::QKTableControl&, int index, int, const ui::QKTableControlCellPtr& cell) override {
        auto sprite = cell->get_displayObject();
        auto& g = sprite->graphics();
        g.clear();
        g.beginFill(0xB4B4B4, 1);
        g.drawRoundRect(0, 0, 100, 100, 6, 6);
        g.beginFill(0xF2F2F2, 1);
        g.drawRect(2, 2, 96, 96);
        g.beginFill(0x2F6FB8, 0.85);
        g.drawRect(20, 30, 60, 40);
        g.endFill();
        auto name = std::make_shared<aeris::TextField>();
        name->setText("Picture " + std::to_string(index));
        name->setY(80);
        name->setWidth(100);
        name->setHeight(18);
        sprite->addChild(name);
        // The benchmark reads this number back from getVisibleRefObjectList to find the cell in
        // the cache, so it has to stay the cell's index.
        cell->set_refObject(aeris::Value(static_cast<double>(index)));
    }
    void tableControlClearCellAtIndex(ui::QKTableControl&, int, int, const ui::QKTableControlCellPtr&) override {}
};

// Drags the pointer in five moves of 60 pixels, 8 ms of loop time apart, then releases it. With
// down true it goes from y 500 to 200, which raises the scroll offset; otherwise it goes to 800.
// Both ends lie within the 960 pixel height.
void fling(ui::QKTableControl& table, bool down) {
    const double y = 500;
    const double step = down ? -60 : 60;
    table.startMouseTracking({300, y}, nullptr);
    for (int i = 1; i <= 5; ++i) {
        aeris::MainLoop::instance()->advance(8);
        table.currentMouseTracking({300, y}, {300, y + i * step}, {300, y + (i - 1) * step}, true, nullptr);
    }
    table.endMouseTracking({300, y}, {300, y + 5 * step}, {300, y + 4 * step}, nullptr);
}

void BM_TableControl_FlingAt60(benchmark::State& state) {
    aeris::ClassState::Scope classState;
    aeris::MainLoop::Scope loop(aeris::MainLoop::createVirtual());
    neb::NEBFramework::defineClasses();
    neb::NEBViewClasses::define();
    neb::NEBControlClasses::define();
    ui::QKUIClasses::define();
    neb::NEBClasses::consolidateClasses();
    neb::NEBObject::create<neb::NEBLocale>();
    aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(flingArtwork()));
    neb::NEBResource::loadResource(aeris::XML::parse(
        "<resource><imageResource id='tableControlScrollBarClip' className='tableControlScrollBarClip'/></resource>"));
    // Scroll state is reached through static calls and a shared SCROLL_ID, so it is reset here and
    // again at the end to keep one run's motion out of another.
    utils::QKScrollObject::resetForTesting();
    auto stage = aeris::Stage::create(kFlingWidth, kFlingHeight);
    utils::QKRuntime::hooks().stage = [stage] { return stage; };  // the run-out steps on its frames
    auto table = std::dynamic_pointer_cast<ui::QKTableControl>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
        "<qktablecontrol width='" + std::to_string(kFlingWidth) + "' height='" + std::to_string(kFlingHeight) + "'/>")));
    auto cells = std::make_shared<ThumbnailCells>();
    table->set_delegate(cells);
    table->updateData();
    stage->addChild(table->get_displayObject());
    // Renders once before the loop, so the table's first drawing is not counted in a measured
    // frame.
    stage->renderFrame();

    lumora::bench::Ratio ratio(state);
    bool down = true;
    int frames = 0;
    double ours = 0;
    for (auto _ : state) {
        if (!utils::QKScrollObject::isScrolling(ui::QKTableControl::SCROLL_ID)) {
            const double y = table->get_scrollOffset().y;
            // The direction turns past 1000 rows and turns back below 10; in between it stays as
            // it was. With rows 100 high, that is above 100000 and below 1000.
            if (y > 1000 * table->get_rowHeight()) down = false;
            if (y < 10 * table->get_rowHeight()) down = true;
            fling(*table, down);
        }
        ++frames;
        ratio.measure(
            [&] {
                const auto t0 = std::chrono::steady_clock::now();
                // One frame's time, about 16.67 ms, moves the run-out before the render. The
                // redrawing side does not advance the loop, so it leaves the scroll position
                // alone.
                loop->advance(1000.0 / 60);
                benchmark::DoNotOptimize(stage->renderFrame());
                ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            },
            [&] {
                // The same frame from a table that draws every visible cell anew.
                for (const auto& ref : table->getVisibleRefObjectList()) {
                    const int index = ref.asInt();
                    const auto& cell = table->get_cellCache().at(index);
                    table->clearCell(cell);
                    cells->tableControlCellForRowAtIndex(*table, index, kFlingCells, cell);
                }
                benchmark::DoNotOptimize(stage->renderFrame());
            });
    }
    ratio.report("vs_redraw");
    // Frames over the seconds spent on our side alone: 120 frames in 0.6 s give 200, so the figure
    // can exceed 60. The floor of 1e-9 avoids dividing by zero when no frame ran.
    state.counters["fps"] = benchmark::Counter(frames / std::max(ours, 1e-9));
    stage->removeChild(table->get_displayObject());
    table->deleteView();
    utils::QKScrollObject::resetForTesting();
    // The hook's lambda holds a shared pointer to the stage, which would keep it alive after this
    // function returns.
    utils::QKRuntime::hooks().stage = nullptr;
    aeris::ArtworkLibrary::setInstance(nullptr);
}

}  // namespace

BENCHMARK(BM_TableControl_FlingAt60)->UseManualTime()->Unit(benchmark::kMillisecond);
