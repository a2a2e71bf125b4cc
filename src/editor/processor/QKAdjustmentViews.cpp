#include "editor/processor/QKAdjustmentViews.h"

#include <algorithm>
#include <cmath>

#include "aeris/display/BitmapData.h"

namespace editor::processor {

// The end point's negative lengths turn its tangent back towards the start. The control heights
// become 0, 1/3, 2/3 and 1, for which the cubic reduces to h = t, the identity.
std::vector<QKCurvesViewInterface::Point> QKCurveMath::defaultCurve() {
    QKCurvesViewInterface::Point start;
    QKCurvesViewInterface::Point end;
    end.x = 1;
    end.y = 1;
    end.len1 = -1;
    end.len2 = -1;
    return {start, end};
}

std::vector<std::uint32_t> QKCurveMath::table(const std::vector<QKCurvesViewInterface::Point>& points) {
    std::vector<std::uint32_t> out(256, 0);
    if (points.size() < 2) {
        for (std::uint32_t i = 0; i < 256; ++i) out[i] = i;
        return out;
    }
    std::size_t segment = 0;
    for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0;
        // At most one step a entry, as the editor walks its points.
        if (x > points[segment + 1].x && segment + 2 < points.size()) ++segment;
        const auto& a = points[segment];
        const auto& b = points[segment + 1];
        const double span = b.x - a.x;
        // t runs linearly with x across the segment, so only the heights follow a cubic and
        // vectorX plays no part. Two points at the same x give t = 0, the first one's height,
        // instead of a division by zero.
        const double t = span != 0 ? (x - a.x) / span : 0;
        const double p0 = a.y, p1 = a.y + a.vectorY * a.len1, p2 = b.y + b.vectorY * b.len2, p3 = b.y;
        const double u = 1 - t;
        double h = u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
        // Tangents can push the cubic outside 0..1, as can an x beyond the end points, where t
        // leaves 0..1.
        h = std::clamp(h, 0.0, 1.0);
        out[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(std::floor(h * 255 + 0.5));
    }
    return out;
}

// Gamma is stored around 0, which gives exponent 1. Gamma 1 gives 1/2, so 0.25 rises to 0.5; gamma
// -1 gives 2, so 0.25 falls to 0.0625.
double QKLevelMath::level(const double* g, double x) {
    const double inMin = g[0], inMax = g[1], gamma = g[2], outMin = g[3], outMax = g[4];
    // Tested first, so an input range that is empty or reversed acts as a threshold at inMax, and
    // the division below never sees a zero span.
    if (x >= inMax) return outMax;
    if (x <= inMin || inMax <= inMin) return outMin;
    const double t = (x - inMin) / (inMax - inMin);
    const double e = gamma < 0 ? 1 - gamma : 1 / (gamma + 1);
    return outMin + (outMax - outMin) * std::pow(t, e);
}

void QKLevelMath::mapValues(const QKLevelViewInterface::Values& values, std::vector<std::uint32_t>& red,
                            std::vector<std::uint32_t>& green, std::vector<std::uint32_t>& blue) {
    const double* composite = values.data();
    std::vector<std::uint32_t>* tables[3] = {&red, &green, &blue};
    const int shifts[3] = {16, 8, 0};
    for (int c = 0; c < 3; ++c) {
        // Group 0 is the composite, so the channels start at 5, 10 and 15.
        const double* channel = values.data() + 5 * (c + 1);
        for (int i = 0; i < 256; ++i) {
            // The channel's own levels apply first and the composite works on their result;
            // swapping them changes the output. The byte below is truncated, not rounded: 127.9
            // becomes 127.
            const double v = level(composite, level(channel, i / 255.0)) * 255;
            const auto byte = static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0));
            tables[c]->push_back(byte << shifts[c]);
        }
    }
}

QKCurvesStandInView::QKCurvesStandInView() { setPoints(std::nullopt); }

std::vector<std::uint32_t> QKCurvesStandInView::getLUT(int channel, const std::vector<std::uint32_t>* base,
                                                       int shift) const {
    // Out-of-range channels fall to the nearest curve: -1 reads master, 7 reads blue.
    const int c = std::clamp(channel, 0, 3);
    std::vector<std::uint32_t> own = QKCurveMath::table(iCurves[static_cast<std::size_t>(c)]);
    if (!base) return own;
    std::vector<std::uint32_t> out;
    out.reserve(base->size());
    // Chains two tables: a base entry of 40 picks own[40]. Base entries must be unshifted, since
    // 256 or more yields 0. The shift applies only on this path.
    for (std::uint32_t index : *base) out.push_back((index < 256 ? own[index] : 0) << shift);
    return out;
}

void QKCurvesStandInView::setPoints(const std::optional<Curves>& points) {
    if (points) {
        iCurves = *points;
    } else {
        for (auto& curve : iCurves) curve = QKCurveMath::defaultCurve();
    }
}

void QKLevelStandInView::getMapValues(std::vector<std::uint32_t>& red, std::vector<std::uint32_t>& green,
                                      std::vector<std::uint32_t>& blue) const {
    QKLevelMath::mapValues(iValues, red, green, blue);
}

void QKLevelStandInView::setHistogram(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    // A null bitmap empties the stored histogram.
    iHistogram = bitmap ? bitmap->histogram() : std::vector<std::vector<double>>{};
}

}  // namespace editor::processor
