// The neighbourhood filters of QKImageUtils: edge map, healing, blur and palette.
#include <cmath>
#include <limits>
#include <random>

#include "aeris/display/BitmapData.h"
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
    const Point corner(rect.x, rect.y);
    const aeris::BlurFilter blur(radius, radius, 3);
    auto detail = std::make_shared<BitmapData>(width, height, true, 0);
    detail->copyPixels(bitmap, Rectangle(rect.x - off.x, rect.y - off.y, width, height), Point(0, 0));
    // The blurs read one bitmap and write another, which lets a large one share the work
    // among threads.
    auto smooth = std::make_shared<BitmapData>(width, height, true, 0);
    smooth->applyFilter(detail, detail->rect(), Point(0, 0), blur);
    auto darker = smooth->clone();
    darker->draw(detail, std::nullopt, std::nullopt, "subtract");
    detail->draw(smooth, std::nullopt, std::nullopt, "subtract");
    // Beyond the bitmap the blurred sample stays under the destination's pixels.
    smooth->copyPixels(bitmap, rect, Point(0, 0));
    auto plain = smooth;
    smooth = std::make_shared<BitmapData>(width, height, true, 0);
    smooth->applyFilter(plain, plain->rect(), Point(0, 0), blur);
    plain->dispose();
    smooth->draw(darker, std::nullopt, std::nullopt, "subtract");
    smooth->draw(detail, std::nullopt, std::nullopt, "add");
    detail->fillRect(detail->rect(), 0);
    detail->copyPixels(smooth, smooth->rect(), Point(0, 0), mask, corner, true);
    target->fillRect(rect, 0);
    target->copyPixels(detail, detail->rect(), corner);
    for (const auto& b : {detail, smooth, darker}) b->dispose();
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
