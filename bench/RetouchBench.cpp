// The retouching tools' stamps on a 4096 × 4096 layer, each beside an OpenCV loop doing
// the same patch work in the same iteration, the two taking turns at going first: clone
// (the source patch copied through the tip, `copyTo` with the tip as mask), blur
// (`GaussianBlur` of the patch, then through the tip) and smudge (`remap` of the patch by
// the stamp's displacement, then through the tip), with a fully soft 200 px brush (a 303 px
// tip) at places along a wandering path.
// Heal: the finish of a 1000 × 1000 stroke (heal2 with blur 333) beside the same
// arithmetic in OpenCV (two three-pass box blurs, saturating subtract and add, the mask).
// Counters: "median_ms" and "p99_ms" per stamp (ours), "vs_opencv" our total over the
// reference's (below 1 we are faster).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKModel.h"
#include "editor/brush/QKBrush.h"
#include "editor/brush/QKCloneTool.h"
#include "editor/brush/QKFilterTool.h"
#include "editor/brush/QKSmudgeTool.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKImageUtils.h"
#include "BenchSupport.h"

namespace {

using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;

// One side sizes four images in each World (layer, work, source, target): 4096 × 4096 pixels at 4
// bytes is 64 MiB apiece.
constexpr int kSide = 4096;
// Both the number of places on the path and the iteration count of the stamp benchmarks, so a run
// visits each place once.
constexpr int kStamps = 400;

// A tool reading a given layer of a small document (the stamp's work is the same).
template <class Tool>
class OnLayer : public Tool {
public:
    std::shared_ptr<editor::app::QKLayer> get_currLayer() const override { return layer; }
    std::shared_ptr<editor::app::QKModel> get_model() const override { return model; }
    // Sets the source offset directly, with no stroke behind it. The `if constexpr` drops the body
    // for tools not derived from the clone tool, which lets stampRun call this for each tool type;
    // for the others it does nothing.
    void cloneFrom(const Point& offset) {
        if constexpr (std::is_base_of_v<editor::brush::QKCloneTool, Tool>) {
            this->iOffsetSetMode = editor::brush::QKCloneTool::OFFSET_SET_MODE_NONE;
            this->iOffset = offset;
        }
    }
    std::shared_ptr<editor::app::QKLayer> layer;
    std::shared_ptr<editor::app::QKModel> model;
};

// The seed is fixed, so runs work on the same pixels. The alpha byte is forced to 0xFF and the low
// 24 bits of each draw become the colour, which makes the layer opaque throughout.
std::vector<std::uint32_t> noisePixels() {
    std::vector<std::uint32_t> px(std::size_t(kSide) * kSide);
    std::mt19937 random(99);
    for (auto& p : px) p = 0xFF000000u | (random() & 0xFFFFFFu);
    return px;
}

// What both sides work on: our layer and `source` start from the same pixels, `work` and `target`
// from zeros. The class state and main loop scopes are declared first, so they exist before the
// objects created after them and are destroyed last.
struct World {
    aeris::ClassState::Scope classState;
    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    std::shared_ptr<editor::app::QKModel> model;
    std::shared_ptr<editor::app::QKLayer> layer;
    std::shared_ptr<BitmapData> work;
    cv::Mat source, target;
    World() {
        model = editor::app::QKModel::create();
        model->setSize(64, 64);
        model->setupModel();
        layer = editor::app::QKLayer::createLayerWithSize(kSide, kSide);
        const auto px = noisePixels();
        layer->bitmapData()->setVector(layer->bitmapData()->rect(), px);
        work = std::make_shared<BitmapData>(kSide, kSide, true, 0);
        for (int y = 0; y < kSide; ++y) std::fill_n(work->row(y), kSide, 0u);
        // The Mat constructor only wraps the memory it is given, and px dies with this
        // constructor, so the clone is what gives `source` pixels of its own.
        source = cv::Mat(kSide, kSide, CV_8UC4, const_cast<std::uint32_t*>(px.data())).clone();
        target = cv::Mat::zeros(kSide, kSide, CV_8UC4);
    }
};

// A walk from the layer's centre whose heading changes by up to 0.4 radians a stamp and whose step
// is a tenth of the tip: 30.3 px for a 303 px tip.
std::vector<Point> placesFor(int side) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> turn(-0.4, 0.4);
    std::vector<Point> places;
    double x = kSide / 2.0, y = kSide / 2.0, angle = 0;
    const double step = side * 0.1;
    for (int i = 0; i < kStamps; ++i) {
        angle += turn(random);
        // With a 303 px tip the corner stays within 400 to 3393, so the patch, and the clone
        // source 40 px left and 30 px up of it, lie inside the layer. std::clamp needs its low
        // bound not above the high one, so `side` may be at most 3296.
        x = std::clamp(x + std::cos(angle) * step, 400.0, double(kSide - side - 400));
        y = std::clamp(y + std::sin(angle) * step, 400.0, double(kSide - side - 400));
        // Only the stored place is floored; x and y keep their fractions, so rounding doesn't add
        // up along the path.
        places.emplace_back(std::floor(x), std::floor(y));
    }
    return places;
}

// Picks the reference work in stampRun; it has to be passed together with the matching Tool type,
// as nothing checks the pair.
enum Kind { kClone, kBlur, kSmudge };

template <class Tool>
void stampRun(benchmark::State& state, Kind kind) {
    World world;
    auto tool = neb::NEBObject::create<OnLayer<Tool>>();
    tool->layer = world.layer;
    tool->model = world.model;
    auto brush = tool->getBrush();
    brush->set_size(200);
    brush->set_softness(1);
    brush->buildBrush();
    auto tip = brush->get_bitmapData();
    const Rectangle rect = brush->get_bitmapRect();
    const int side = tip->width();
    // The same offset is written out as `at.x - 40, at.y - 30` in the clone reference, so the two
    // must change together.
    tool->cloneFrom(Point(-40, -30));
    const std::vector<Point> places = placesFor(side);

    cv::Mat mask(side, side, CV_8UC1);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) mask.at<std::uint8_t>(y, x) = std::uint8_t(tip->getPixel32(x, y) >> 24);
    // The maps name the source pixel of each target pixel, here 3 px to its left. At x = 0 that is
    // -3, which BORDER_WRAP turns into side - 3, or 300 for a 303 px tip.
    cv::Mat patch, mapX(side, side, CV_32FC1), mapY(side, side, CV_32FC1);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) mapX.at<float>(y, x) = float(x) - 3, mapY.at<float>(y, x) = float(y);

    using Clock = std::chrono::steady_clock;
    std::vector<double> times;
    double oursTotal = 0, theirsTotal = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const Point& p = places[i % places.size()];
        const cv::Rect at(int(p.x), int(p.y), side, side);
        auto ours = [&] { tool->compositeBrush(world.work, p, rect); };
        auto reference = [&] {
            // A view into the target, not a copy: its size and type already fit the patch, so
            // copyTo writes straight into the big image.
            cv::Mat into = world.target(at);
            switch (kind) {
                case kClone: world.source(cv::Rect(at.x - 40, at.y - 30, side, side)).copyTo(into, mask); break;
                case kBlur:
                    // A zero size lets OpenCV derive the kernel from the sigma of 2.
                    cv::GaussianBlur(world.source(at), patch, cv::Size(0, 0), 2);
                    patch.copyTo(into, mask);
                    break;
                case kSmudge:
                    cv::remap(world.source(at), patch, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_WRAP);
                    patch.copyTo(into, mask);
                    break;
            }
        };
        // Taking turns at going first, as the machine's speed drifts.
        const bool oursFirst = i++ % 2 == 0;
        auto t0 = Clock::now();
        if (oursFirst)
            ours();
        else
            reference();
        auto t1 = Clock::now();
        if (oursFirst)
            reference();
        else
            ours();
        auto t2 = Clock::now();
        const double first = std::chrono::duration<double>(t1 - t0).count();
        const double second = std::chrono::duration<double>(t2 - t1).count();
        // Our time whichever side went first; it alone goes into the percentiles and the reported
        // iteration time.
        const double a = oursFirst ? first : second;
        times.push_back(a);
        oursTotal += a;
        theirsTotal += oursFirst ? second : first;
        state.SetIterationTime(a);
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["median_ms"] = times[times.size() / 2] * 1000;
        // With 400 samples the index is 396, the fourth slowest stamp; the median above takes
        // index 200.
        state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)] * 1000;
    }
    if (theirsTotal > 0) state.counters["vs_opencv"] = oursTotal / theirsTotal;
}

void BM_CloneStamp(benchmark::State& state) { stampRun<editor::brush::QKCloneTool>(state, kClone); }
void BM_BlurStamp(benchmark::State& state) { stampRun<editor::brush::QKBlurTool>(state, kBlur); }
void BM_SmudgeStamp(benchmark::State& state) { stampRun<editor::brush::QKSmudgeTool>(state, kSmudge); }

// The heal at the end of a 1000 × 1000 stroke.
void BM_HealFinish(benchmark::State& state) {
    World world;
    const Rectangle r(1000, 1000, 1000, 1000);
    const double radius = 1000 / 3.0;
    auto mask = std::make_shared<BitmapData>(kSide, kSide, true, 0);
    // Alpha 0xC0 is 192, the value cvMask holds for the reference.
    mask->fillRect(r, 0xC0000000u);
    const cv::Rect at(1000, 1000, 1000, 1000);
    cv::Mat cvMask(1000, 1000, CV_8UC1, cv::Scalar(192));
    // Setting the low bit makes the box odd and so centred on its pixel: 333.3 gives 333, while
    // 334 would give 335.
    const int box = int(radius) | 1;
    auto blur3 = [&](const cv::Mat& in, cv::Mat& out) {
        cv::blur(in, out, cv::Size(box, box), cv::Point(-1, -1), cv::BORDER_CONSTANT);
        cv::blur(out, out, cv::Size(box, box), cv::Point(-1, -1), cv::BORDER_CONSTANT);
        cv::blur(out, out, cv::Size(box, box), cv::Point(-1, -1), cv::BORDER_CONSTANT);
    };
    lumora::bench::Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure(
            [&] {
                utils::QKImageUtils::heal2(world.layer->bitmapData(), Point(300, 200), mask, world.work, r, radius);
            },
            [&] {
                // The source patch sits at the stroke's corner minus the offset given to heal2:
                // 1000 - 300 = 700 and 1000 - 200 = 800.
                cv::Mat s = world.source(cv::Rect(700, 800, 1000, 1000)), d = world.source(at), bs, bd, n, pd, out;
                blur3(s, bs);
                blur3(d, bd);
                // Unsigned bytes can't hold a signed difference, so the source's detail is split
                // in two: n where it is darker than its blur, pd where it is brighter. With s =
                // 120, bs = 100 and bd = 60, n is 0, pd is 20 and the result 80; with s = 90, n is
                // 10 and the result 50.
                cv::subtract(bs, s, n);
                cv::subtract(s, bs, pd);
                cv::subtract(bd, n, out);
                cv::add(out, pd, out);
                cv::Mat wide;
                // The mask is repeated over four channels because multiply needs operands of the
                // same type; 80 under a mask of 192 becomes 80 × 192 / 255, about 60.
                cv::merge(std::vector<cv::Mat>(4, cvMask), wide);
                cv::multiply(out, wide, out, 1 / 255.0);
                out.copyTo(world.target(at));
            });
    }
    ratio.report("vs_opencv");
}

// Manual time is needed here, since the loop body also runs the OpenCV reference, which must not
// count as ours.
BENCHMARK(BM_CloneStamp)->Iterations(kStamps)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlurStamp)->Iterations(kStamps)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmudgeStamp)->Iterations(kStamps)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HealFinish)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
