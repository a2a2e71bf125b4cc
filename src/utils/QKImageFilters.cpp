// The neighbourhood filters of QKImageUtils: edge map, healing, blur and palette.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "aeris/core/OnThreads.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/ConvolutionFilter.h"
#include "aeris/display/Matrix.h"
#include "neb/core/NullReference.h"
#include "utils/QKImageUtils.h"

namespace utils {

using aeris::BitmapData;
using aeris::Point;
using aeris::Rectangle;

namespace {

void requireBitmap(const QKImageUtils::BitmapDataPtr& bitmap, const char* what) {
    if (!bitmap) neb::throwNullReference(what);
}

aeris::Matrix translation(double x, double y) { return aeris::Matrix(1, 0, 0, 1, x, y); }

// What both heal variants check before touching anything.
Point healOffset(const QKImageUtils::BitmapDataPtr& bitmap, const std::optional<Point>& offset,
                 const QKImageUtils::BitmapDataPtr& mask, const QKImageUtils::BitmapDataPtr& target) {
    requireBitmap(bitmap, "the bitmap to heal");
    requireBitmap(mask, "the healing mask");
    requireBitmap(target, "the healing target");
    if (!offset) neb::throwNullReference("the healing offset");
    return *offset;
}

// The four rect-sized patches of heal2: S, blur(S), D and blur(D). A finish keeps its
// patches for the next one while they are at most kKept pixels (a healed rect grows no
// further than about that), which spares the page faults of fresh ones.
struct HealPatches {
    static constexpr int64_t kKept = int64_t(1) << 20;
    QKImageUtils::BitmapDataPtr sample, smoothSample, plain, smoothPlain;
};

struct SparePatches {
    std::mutex mutex;
    HealPatches patches;
};

SparePatches& sparePatches() {
    static SparePatches cSpare;
    return cSpare;
}

HealPatches takePatches(int width, int height) {
    {
        SparePatches& spare = sparePatches();
        std::lock_guard<std::mutex> hold(spare.mutex);
        const auto& kept = spare.patches.sample;
        if (kept && kept->width() == width && kept->height() == height) return std::exchange(spare.patches, {});
    }
    auto make = [&] { return std::make_shared<BitmapData>(width, height, true, 0); };
    return HealPatches{make(), make(), make(), make()};
}

void keepPatches(HealPatches p) {
    if (int64_t(p.sample->width()) * p.sample->height() > HealPatches::kKept) return;
    SparePatches& spare = sparePatches();
    std::lock_guard<std::mutex> hold(spare.mutex);
    spare.patches = std::move(p);
}

// The pixel a coordinate falls in, as the bitmap operations take it.
int64_t wholePixel(double v) {
    if (!(v == v)) return 0;
    return int64_t(std::clamp(std::floor(v), -1e9, 1e9));
}

// Runs work(first, last) over bands of the rows from j0 to j1: on up to 4 threads for an
// area of `pixels` 2^18 or more. A band that cannot have its own thread runs here.
template <class Work>
void inRowBands(int j0, int j1, int64_t pixels, const Work& work) {
    const int rows = j1 - j0;
    const int bands =
        pixels < (int64_t(1) << 18) ? 1 : std::clamp(std::min(int(aeris::usableCores()), rows / 16), 1, 4);
    std::vector<std::thread> workers;
    for (int b = 1; b < bands; ++b) {
        const int first = j0 + rows * b / bands, last = j0 + rows * (b + 1) / bands;
        try {
            workers.emplace_back([&work, first, last] { work(first, last); });
        } catch (const std::system_error&) {
            work(first, last);
        }
    }
    work(j0, j0 + rows / bands);
    for (auto& t : workers) t.join();
}

// Whether the whole pixels of r lie within the bitmap.
bool inside(const BitmapData& b, const Rectangle& r) {
    const double x0 = std::floor(r.x), y0 = std::floor(r.y);
    return x0 >= 0 && y0 >= 0 && std::floor(r.x + r.width) <= b.width() && std::floor(r.y + r.height) <= b.height();
}

// Each premultiplied channel times m/255, rounded, as a masked copy scales it.
inline uint32_t scaleBy(uint32_t p, uint32_t m) {
    if (m == 255) return p;
    if (m == 0) return 0;
    uint32_t rb = (p & 0x00FF00FFu) * m + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    uint32_t ag = ((p >> 8) & 0x00FF00FFu) * m + 0x00800080u;
    ag = (ag + ((ag >> 8) & 0x00FF00FFu)) & 0xFF00FF00u;
    return ag | rb;
}

// A pixel laid over transparency: nothing for alpha 0, else its colour held to its alpha.
inline uint32_t overNothing(uint32_t p) {
    const uint32_t a = p >> 24;
    if (a == 0) return 0;
    auto ch = [a](uint32_t c) { return std::min(a, c); };
    return (a << 24) | (ch((p >> 16) & 0xFF) << 16) | (ch((p >> 8) & 0xFF) << 8) | ch(p & 0xFF);
}

// R = blur(D) − (blur(S) − S) + (S − blur(S)) through the mask's alpha into rect of the
// target, row by row: each row's sums stay in cache, and bands of rows share nothing.
// The mask row under a target row is read before that row is written (they may be one).
void finishHeal(const HealPatches& p, const QKImageUtils::BitmapDataPtr& mask,
                const QKImageUtils::BitmapDataPtr& target, const Rectangle& rect) {
    using Kind = aeris::BlendMode::Kind;
    const int width = p.sample->width(), height = p.sample->height();
    const int64_t cx = wholePixel(rect.x), cy = wholePixel(rect.y);
    // The rows and columns of the patch that land in the target.
    const int i0 = int(std::clamp<int64_t>(-cx, 0, width)), i1 = int(std::clamp<int64_t>(target->width() - cx, i0, width));
    const int j0 = int(std::clamp<int64_t>(-cy, 0, height)), j1 = int(std::clamp<int64_t>(target->height() - cy, j0, height));
    if (i0 == i1 || j0 == j1) return;
    const int mw = mask->width(), mh = mask->height();
    const bool scaled = mask->transparent();
    const uint32_t force = target->transparent() ? 0 : 0xFF000000u;
    const uint32_t* s0 = p.sample->row(0);
    const uint32_t* bs0 = p.smoothSample->row(0);
    uint32_t* r0 = p.smoothPlain->row(0);
    const size_t stride = size_t(p.sample->stride()) / 4;
    const uint32_t* m0 = mask->row(0);
    const size_t maskStride = size_t(mask->stride()) / 4;
    uint32_t* t0 = target->row(0);
    const size_t targetStride = size_t(target->stride()) / 4;
    auto rows = [&](int first, int last) {
        std::vector<uint32_t> darker(static_cast<size_t>(width)), lighter(static_cast<size_t>(width));
        for (int j = first; j < last; ++j) {
            const uint32_t* s = s0 + size_t(j) * stride;
            const uint32_t* bs = bs0 + size_t(j) * stride;
            uint32_t* r = r0 + size_t(j) * stride;
            std::copy_n(bs, width, darker.data());
            aeris::BlendMode::blendSpan(Kind::Subtract, s, darker.data(), size_t(width));  // blur(S) − S
            std::copy_n(s, width, lighter.data());
            aeris::BlendMode::blendSpan(Kind::Subtract, bs, lighter.data(), size_t(width));  // S − blur(S)
            aeris::BlendMode::blendSpan(Kind::Subtract, darker.data(), r, size_t(width));
            aeris::BlendMode::blendSpan(Kind::Add, lighter.data(), r, size_t(width));
            // Mask and target pixels share their places.
            const int64_t y = cy + j;
            uint32_t* t = t0 + size_t(y) * targetStride;
            // Beyond the mask nothing is copied.
            const int k0 = y < mh ? i0 : i1, k1 = y < mh ? int(std::clamp<int64_t>(mw - cx, k0, i1)) : i1;
            const uint32_t* m = m0 + size_t(y < mh ? y : 0) * maskStride;
            if (scaled) {
                for (int i = k0; i < k1; ++i) t[cx + i] = overNothing(scaleBy(r[i], m[cx + i] >> 24)) | force;
            } else {
                for (int i = k0; i < k1; ++i) t[cx + i] = overNothing(r[i]) | force;
            }
            for (int i = i0; i < k0; ++i) t[cx + i] = force;
            for (int i = k1; i < i1; ++i) t[cx + i] = force;
        }
    };
    inRowBands(j0, j1, int64_t(width) * height, rows);
    target->markChanged(Rectangle(double(cx + i0), double(cy + j0), i1 - i0, j1 - j0));
}

}  // namespace

void QKImageUtils::calculateEdgeMap(const BitmapDataPtr& source, const BitmapDataPtr& target,
                                    const std::optional<Point>& offset, const BitmapDataPtr& scratch) {
    requireBitmap(source, "the edge map's source");
    requireBitmap(target, "the edge map's target");
    auto work = scratch ? scratch : source->clone();
    const Point shift = offset.value_or(Point(0, 0));
    target->fillRect(target->rect(), 0);
    for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        work->copyPixels(source, source->rect(), Point(0, 0));
        work->draw(source, translation(shift.x + dx, shift.y + dy), std::nullopt, "difference");
        target->draw(work, std::nullopt, std::nullopt, "add");
    }
    if (!scratch) work->dispose();
}

void QKImageUtils::heal(const BitmapDataPtr& bitmap, const std::optional<Point>& offset, const BitmapDataPtr& mask,
                        const BitmapDataPtr& target, const Rectangle& rect, double radius) {
    const Point off = healOffset(bitmap, offset, mask, target);
    const Point corner(rect.x, rect.y);
    // The sample moved into place: pixel p holds the bitmap's p − offset.
    auto detail = bitmap->clone();
    detail->fillRect(detail->rect(), 0);
    detail->copyPixels(bitmap, bitmap->rect(), off);
    auto smooth = detail->clone();
    smooth->applyFilter(smooth, rect, corner, aeris::BlurFilter(radius, radius, 3));
    auto darker = smooth->clone();
    darker->draw(detail, std::nullopt, std::nullopt, "subtract");  // K = blur(S) − S
    detail->draw(smooth, std::nullopt, std::nullopt, "subtract");  // L = S − blur(S)
    smooth->copyPixels(bitmap, bitmap->rect(), Point(0, 0));
    smooth->applyFilter(smooth, rect, corner, aeris::BlurFilter(radius, radius, 3));
    smooth->draw(darker, std::nullopt, std::nullopt, "subtract");
    smooth->draw(detail, std::nullopt, std::nullopt, "add");  // R = blur(D) − K + L
    detail->fillRect(detail->rect(), 0);
    detail->copyPixels(smooth, rect, corner, mask, corner, true);
    target->fillRect(rect, 0);
    target->copyPixels(detail, rect, corner);
    for (const auto& b : {detail, smooth, darker}) b->dispose();
}

void QKImageUtils::heal2(const BitmapDataPtr& bitmap, const std::optional<Point>& offset, const BitmapDataPtr& mask,
                         const BitmapDataPtr& target, const Rectangle& rect, double radius) {
    const Point off = healOffset(bitmap, offset, mask, target);
    const int width = int(std::floor(rect.x + rect.width) - std::floor(rect.x));
    const int height = int(std::floor(rect.y + rect.height) - std::floor(rect.y));
    if (width <= 0 || height <= 0) return;
    const aeris::BlurFilter blur(radius, radius, 3);
    HealPatches p = takePatches(width, height);
    const Rectangle whole(0, 0, width, height);
    // S: the sample moved into place; D: the bitmap under rect.
    const Rectangle from(rect.x - off.x, rect.y - off.y, width, height);
    if (!inside(*bitmap, from)) p.sample->fillRect(whole, 0);
    p.sample->copyPixels(bitmap, from, Point(0, 0));
    // The blurs read one bitmap and write another, which lets a large one share the work
    // among threads.
    p.smoothSample->applyFilter(p.sample, whole, Point(0, 0), blur);
    // Beyond the bitmap the blurred sample stays under the destination's pixels.
    if (!inside(*bitmap, rect)) p.plain->copyPixels(p.smoothSample, whole, Point(0, 0));
    p.plain->copyPixels(bitmap, rect, Point(0, 0));
    p.smoothPlain->applyFilter(p.plain, whole, Point(0, 0), blur);
    finishHeal(p, mask, target, rect);
    keepPatches(std::move(p));
}

std::vector<double> QKImageUtils::gaussianKernel(double radius) {
    if (!(radius != 0 && radius >= -2)) return {1};  // also catches not-a-number
    int n = int(std::floor(radius + 2));
    if (n % 2 == 0) ++n;
    if (n <= 1) return {1};
    std::vector<double> weights;
    for (int o = 0; o < n; ++o) {
        const double t = (o - (n - 1) / 2.0) * (4.0 * n / radius) / (n - 1);
        weights.push_back(std::floor(n / std::pow(2.718281828459, t * t) + 0.5));
    }
    return weights;
}

void QKImageUtils::applyGaussianBlurToBitmap(double radius, const BitmapDataPtr& source, const BitmapDataPtr& target) {
    requireBitmap(source, "the bitmap to blur");
    const auto& into = target ? target : source;
    const auto weights = gaussianKernel(radius);
    double sum = 0;
    for (double w : weights) sum += w;
    const double n = double(weights.size());
    into->applyFilter(source, source->rect(), Point(0, 0),
                      aeris::ConvolutionFilter(n, 1, weights, sum, 0, false, true));
    into->applyFilter(into, into->rect(), Point(0, 0), aeris::ConvolutionFilter(1, n, weights, sum, 0, false, true));
}

std::vector<std::uint32_t> QKImageUtils::calcPalette(const BitmapDataPtr& bitmap,
                                                     const std::function<double()>& random) {
    requireBitmap(bitmap, "the bitmap to sample");
    static std::mt19937 cGenerator{std::random_device{}()};
    auto next = [&random] {
        if (random) return random();
        return std::uniform_real_distribution<double>(0, 1)(cGenerator);
    };
    struct Sample {
        std::uint32_t col;
        double lum, i, q, sat;
    };
    std::vector<Sample> samples;
    double sumI = 0, sumQ = 0;
    for (int k = 0; k < 256; ++k) {
        const int x = int(bitmap->width() * next());
        const int y = int(bitmap->height() * next());
        const std::uint32_t c = bitmap->getPixel32(x, y);
        const double r = ((c >> 16) & 0xFF) / 255.0, g = ((c >> 8) & 0xFF) / 255.0, b = (c & 0xFF) / 255.0;
        const double lum = (0.5 - std::fabs((r + g + b) / 3 - 0.5)) * 2;
        const double i = 0.596 * r - 0.275 * g - 0.321 * b;
        const double q = 0.212 * r - 0.523 * g + 0.311 * b;
        samples.push_back({c, lum, i, q, std::hypot(i, q)});
        sumI += i;
        sumQ += q;
    }
    std::vector<std::uint32_t> result(3, 0xFFFFFF);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double i1 = nan, q1 = nan, i2 = nan, q2 = nan;
    double best = 2;
    for (const auto& s : samples) {
        const double l =
            (s.i - sumI / 256) * (s.i - sumI / 256) + (s.q - sumQ / 256) * (s.q - sumQ / 256) + (1 - s.sat);
        if (l < best) {
            result.assign(3, s.col);
            i1 = s.i;
            q1 = s.q;
            best = l;
        }
    }
    auto distance = [](const Sample& s, double i, double q) { return (s.i - i) * (s.i - i) + (s.q - q) * (s.q - q); };
    best = 0;
    for (const auto& s : samples) {
        const double v = s.lum * s.sat * distance(s, i1, q1);
        if (v > best) {
            result[1] = s.col;
            i2 = s.i;
            q2 = s.q;
            best = v;
        }
    }
    best = 0;
    for (const auto& s : samples) {
        const double v = s.lum * s.sat * distance(s, i1, q1) * distance(s, i2, q2);
        if (v > best) {
            result[2] = s.col;
            best = v;
        }
    }
    return result;
}

}  // namespace utils
