// BitmapData on 4096 × 4096 layers beside OpenCV doing the same work on the same pixel
// bytes (a bitmap's rows viewed as 8-bit B, G, R, A), timed in the same iterations. The
// counter "vs_opencv" is our time over OpenCV's: below 1 we are faster.
//
// The layers are opaque, where the blend modes reduce to OpenCV's per-channel
// arithmetic (add/subtract saturate, multiply and screen round, difference is absdiff);
// overlay and hard light are built from OpenCV operations. Blur quality n is n box passes
// against cv::blur run n times; the colour matrix is cv::transform with a 4 × 5 matrix.

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "BenchSupport.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/ColorMatrixFilter.h"

namespace {

using aeris::BitmapData;

constexpr int kSide = 4096;

using lumora::bench::Ratio;

// An opaque layer of noise with some flat areas, as photos have.
std::shared_ptr<BitmapData> layer(unsigned seed) {
    auto b = std::make_shared<BitmapData>(kSide, kSide, true, 0);
    std::mt19937 random(seed);
    for (int y = 0; y < kSide; ++y) {
        std::uint32_t* row = b->row(y);
        for (int x = 0; x < kSide; ++x) row[x] = 0xFF000000u | (random() & 0xFFFFFF);
    }
    b->markChanged();
    return b;
}

cv::Mat view(BitmapData& b) { return cv::Mat(b.height(), b.width(), CV_8UC4, b.row(0), size_t(b.stride())); }

struct Layers {
    std::shared_ptr<BitmapData> top = layer(1), bottom = layer(2), out = layer(3);
    cv::Mat s = view(*top), d = view(*bottom), o = view(*out);
};

Layers& layers() {
    static Layers l;
    return l;
}

void BM_CopyPixels(benchmark::State& state) {
    Layers& l = layers();
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure([&] { l.out->copyPixels(l.top, l.top->rect(), aeris::Point()); }, [&] { l.s.copyTo(l.o); });
        benchmark::ClobberMemory();
    }
    ratio.report("vs_opencv");
}

// OpenCV's form of each blend mode over opaque pixels: (top, bottom) → out.
using CvBlend = std::function<void(const cv::Mat&, const cv::Mat&, cv::Mat&)>;

void hardlight(const cv::Mat& s, const cv::Mat& d, cv::Mat& o) {
    // s ≤ 127: 2·s·d/255; else 255 − 2·(255 − s)·(255 − d)/255.
    cv::Mat low, high, is, id, mask;
    cv::multiply(s, d, low, 2.0 / 255);
    cv::bitwise_not(s, is);
    cv::bitwise_not(d, id);
    cv::multiply(is, id, high, 2.0 / 255);
    cv::bitwise_not(high, high);
    cv::compare(s, cv::Scalar::all(127), mask, cv::CMP_GT);
    cv::bitwise_and(high, mask, high);
    cv::bitwise_not(mask, mask);
    cv::bitwise_and(low, mask, low);
    cv::bitwise_or(low, high, o);
}

const std::map<std::string, CvBlend>& cvBlends() {
    static const std::map<std::string, CvBlend> m = {
        {"normal", [](const cv::Mat& s, const cv::Mat&, cv::Mat& o) { s.copyTo(o); }},
        {"layer", [](const cv::Mat& s, const cv::Mat&, cv::Mat& o) { s.copyTo(o); }},
        {"multiply", [](const cv::Mat& s, const cv::Mat& d, cv::Mat& o) { cv::multiply(s, d, o, 1.0 / 255); }},
        {"screen",
         [](const cv::Mat& s, const cv::Mat& d, cv::Mat& o) {
             cv::Mat is, id;
             cv::bitwise_not(s, is);
             cv::bitwise_not(d, id);
             cv::multiply(is, id, o, 1.0 / 255);
             cv::bitwise_not(o, o);
         }},
        {"lighten", [](const cv::Mat& s, const cv::Mat& d, cv::Mat& o) { cv::max(s, d, o); }},
        {"darken", [](const cv::Mat& s, const cv::Mat& d, cv::Mat& o) { cv::min(s, d, o); }},
        {"difference", [](const cv::Mat& s, const cv::Mat& d, cv::Mat& o) { cv::absdiff(s, d, o); }},
        {"add", [](const cv::Mat& s, const cv::Mat& d, cv::Mat& o) { cv::add(s, d, o); }},
        {"subtract", [](const cv::Mat& s, const cv::Mat& d, cv::Mat& o) { cv::subtract(d, s, o); }},
        {"invert", [](const cv::Mat&, const cv::Mat& d, cv::Mat& o) { cv::bitwise_not(d, o); }},
        {"alpha", [](const cv::Mat&, const cv::Mat& d, cv::Mat& o) { d.copyTo(o); }},
        {"erase", [](const cv::Mat&, const cv::Mat&, cv::Mat& o) { o.setTo(cv::Scalar::all(0)); }},
        {"overlay", [](const cv::Mat& s, const cv::Mat& d, cv::Mat& o) { hardlight(d, s, o); }},
        {"hardlight", hardlight},
    };
    return m;
}

void BM_Draw(benchmark::State& state, const std::string& mode) {
    Layers& l = layers();
    const CvBlend& reference = cvBlends().at(mode);
    cv::Mat o(kSide, kSide, CV_8UC4);
    Ratio ratio(state);
    for (auto _ : state) {
        // Each pass starts from the bottom layer, as a compositor does.
        l.out->copyPixels(l.bottom, l.bottom->rect(), aeris::Point());
        ratio.measure([&] { l.out->draw(l.top, std::nullopt, std::nullopt, mode); }, [&] { reference(l.s, l.d, o); });
        benchmark::ClobberMemory();
    }
    ratio.report("vs_opencv");
}

void BM_Blur(benchmark::State& state) {
    const int quality = int(state.range(0));
    Layers& l = layers();
    const aeris::BlurFilter blur(9, 9, quality);
    cv::Mat a(kSide, kSide, CV_8UC4), b(kSide, kSide, CV_8UC4);
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure([&] { l.out->applyFilter(l.top, l.top->rect(), aeris::Point(), blur); },
                      [&] {
                          const cv::Mat* from = &l.s;
                          for (int pass = 0; pass < quality; ++pass) {
                              cv::Mat& to = pass % 2 ? b : a;
                              cv::blur(*from, to, cv::Size(9, 9));
                              from = &to;
                          }
                      });
        benchmark::ClobberMemory();
    }
    ratio.report("vs_opencv");
}

void BM_ColorMatrix(benchmark::State& state) {
    Layers& l = layers();
    // Half saturation with a little brightness, rows for red, green, blue, alpha.
    const std::vector<double> m = {0.6, 0.3, 0.1, 0, 10, 0.15, 0.75, 0.1, 0, 10, 0.15, 0.3, 0.55, 0, 10, 0, 0, 0, 1, 0};
    const aeris::ColorMatrixFilter filter(m);
    // The same rows in OpenCV's channel order (B, G, R, A) of the same bytes.
    const int order[4] = {2, 1, 0, 3};  // OpenCV channel → our row
    cv::Mat cm(4, 5, CV_32F);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) cm.at<float>(r, c) = float(m[order[r] * 5 + order[c]]);
        cm.at<float>(r, 4) = float(m[order[r] * 5 + 4]);
    }
    cv::Mat o(kSide, kSide, CV_8UC4);
    Ratio ratio(state);
    for (auto _ : state) {
        ratio.measure([&] { l.out->applyFilter(l.top, l.top->rect(), aeris::Point(), filter); },
                      [&] { cv::transform(l.s, o, cm); });
        benchmark::ClobberMemory();
    }
    ratio.report("vs_opencv");
}

int registerDraws() {
    for (const char* mode : {"normal", "layer", "multiply", "screen", "lighten", "darken", "difference", "add",
                             "subtract", "invert", "alpha", "erase", "overlay", "hardlight"})
        benchmark::RegisterBenchmark((std::string("BM_Draw/") + mode).c_str(), BM_Draw, std::string(mode))
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    return 0;
}
[[maybe_unused]] const int kDraws = registerDraws();

}  // namespace

BENCHMARK(BM_CopyPixels)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blur)->Arg(1)->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColorMatrix)->UseManualTime()->Unit(benchmark::kMillisecond);
