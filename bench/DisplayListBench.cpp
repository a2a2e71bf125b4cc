// Rendering a stage of a few hundred display objects, against cairo filling the same
// area. Each iteration draws one frame, then times cairo painting the whole stage once
// in the same iteration; "fps" is our frame rate and "vs_fill" how many cairo fills one
// frame costs.
//
//   all_move   every object moves each frame (the whole stage is redrawn)
//   one_moves  a single object moves (only its old and new place are redrawn)

#include "aeris/display/BlurFilter.h"
#include "aeris/display/CairoPtr.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Scene {
    aeris::StagePtr stage = aeris::Stage::create(kWidth, kHeight);
    std::vector<aeris::DisplayObjectPtr> objects;

    explicit Scene(int count) {
        stage->setColor(0x202020);
        for (int i = 0; i < count; ++i) {
            // A mix like a screen of controls: panels, rounded buttons, icons, a few faded.
            auto holder = std::make_shared<aeris::Sprite>();
            auto shape = std::make_shared<aeris::Shape>();
            auto& g = shape->graphics();
            uint32_t color = 0x406080 + uint32_t(i * 2654435761u) % 0x7F7F7F;
            switch (i % 4) {
                case 0:
                    g.beginFill(color);
                    g.drawRect(0, 0, 60, 30);
                    break;
                case 1:
                    g.lineStyle(1, 0xFFFFFF, 1, false, "normal", "", "", 3);
                    g.beginFill(color, 0.8);
                    g.drawRoundRect(0, 0, 50, 24, 6);
                    break;
                case 2:
                    g.beginFill(color);
                    g.drawCircle(12, 12, 12);
                    break;
                default:
                    g.lineStyle(2, color);
                    g.moveTo(0, 0);
                    g.curveTo(20, 30, 40, 0);
                    break;
            }
            g.endFill();
            holder->addChild(shape);
            holder->setX((i * 37) % (kWidth - 60));
            holder->setY((i * 53) % (kHeight - 30));
            if (i % 10 == 0) holder->setAlpha(0.6);
            if (i % 25 == 0) holder->setRotation(15);
            stage->addChild(holder);
            objects.push_back(holder);
        }
        stage->renderFrame();
    }
};

double cairoFill(cairo_t* cr) {
    auto t0 = Clock::now();
    cairo_set_source_rgb(cr, 0.125, 0.125, 0.125);
    cairo_paint(cr);
    cairo_surface_flush(cairo_get_target(cr));
    return seconds(Clock::now() - t0);
}

void run(benchmark::State& state, bool allMove) {
    Scene scene(static_cast<int>(state.range(0)));
    aeris::CairoSurfacePtr ref(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight));
    aeris::CairoPtr owner(cairo_create(ref.get()));
    cairo_t* cr = owner.get();
    double ours = 0, reference = 0;
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        auto t0 = Clock::now();
        if (allMove) {
            for (auto& o : scene.objects) o->setX(o->x() + ((frame & 1) ? 1 : -1));
        } else {
            auto& o = scene.objects[size_t(frame) % scene.objects.size()];
            o->setY(o->y() + ((frame & 1) ? 1 : -1));
        }
        benchmark::DoNotOptimize(scene.stage->renderFrame());
        ours += seconds(Clock::now() - t0);
        reference += cairoFill(cr);
    }
    state.counters["fps"] = benchmark::Counter(frame / ours);
    state.counters["fill_fps"] = benchmark::Counter(frame / reference);
    state.counters["vs_fill"] = benchmark::Counter(ours / reference);
}

void BM_StageFrame_AllMove(benchmark::State& state) { run(state, true); }
void BM_StageFrame_OneMoves(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_StageFrame_AllMove)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StageFrame_OneMoves)->Arg(300)->Unit(benchmark::kMillisecond);
