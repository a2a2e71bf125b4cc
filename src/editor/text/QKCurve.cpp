/*
 * Measures, samples, cuts and intersects cubic Bezier curves. calculate() turns the four points
 * into forward differences; the length, the length-to-parameter conversions and getLinearPoint
 * then step through copies of them, so they agree on one set of chords. section() goes another
 * way: it breaks both curves into straight segments, files those of the first in a coarse grid and
 * tests those of the second against the cells they touch. Any change to the points has to be
 * followed by calculate(), as in flip().
 */
#include "editor/text/QKCurve.h"

#include <algorithm>
#include <cmath>

#include "aeris/core/Errors.h"
#include "editor/text/QKFontUtils.h"

namespace editor::text {

namespace {

using aeris::Point;

Point lerp(const Point& a, const Point& b, double t) { return Point(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)); }

// d0 is the start value, d1 the first step, d2 the change of that step and d3 the constant change
// of d2. For coordinates 0, 0, 0, 1 and h = 1/2 they are 0, 1/8, 3/4, 3/4: adding d1 gives 1/8, d1
// grows to 7/8, and the next step lands on 1.
struct Differences {
    double d0, d1, d2, d3;
};

// Forward differences of one coordinate of the cubic for step size h.
Differences differences(double p1, double p2, double p3, double p4, double h) {
    const double a = (p4 - p1 + 3 * (p2 - p3)) * h * h * h;
    const double b = 3 * (p1 - 2 * p2 + p3) * h * h;
    return {p1, a + b + 3 * (p2 - p1) * h, 6 * a + 2 * b, 6 * a};
}

}  // namespace

QKCurve::QKCurve(const Point& p1, const Point& p2, const Point& p3, const Point& p4, double tessel)
    : iP1(p1), iP2(p2), iP3(p3), iP4(p4), iTessel(tessel) {
    calculate();
}

// iTessel must not be zero, since the step size is its reciprocal. The length comes last because
// it sums chords built from the differences just stored.
void QKCurve::calculate() {
    const double h = 1 / iTessel;
    const Differences x = differences(iP1.x, iP2.x, iP3.x, iP4.x, h);
    const Differences y = differences(iP1.y, iP2.y, iP3.y, iP4.y, h);
    iDx0 = x.d0, iDx1 = x.d1, iDx2 = x.d2, iDx3 = x.d3;
    iDy0 = y.d0, iDy1 = y.d1, iDy2 = y.d2, iDy3 = y.d3;
    calculateLength();
}

void QKCurve::calculateLength() {
    iLength = 0;
    double dx = iDx1, dy = iDy1, ddx = iDx2, ddy = iDy2;
    for (int k = 0; k < iTessel; ++k) {
        iLength += std::hypot(dx, dy);
        // The step takes the old second difference before that one grows; swapping the two
        // additions would lead the walk off the curve.
        dx += ddx, ddx += iDx3;
        dy += ddy, ddy += iDy3;
    }
}

Point QKCurve::getPointForT(double t) const {
    const double u = 1 - t;
    return Point(u * u * (u * iP1.x + 3 * t * iP2.x) + t * t * (3 * u * iP3.x + t * iP4.x),
                 u * u * (u * iP1.y + 3 * t * iP2.y) + t * t * (3 * u * iP3.y + t * iP4.y));
}

aeris::Rectangle QKCurve::bounds() const {
    const double minX = std::min({iP1.x, iP2.x, iP3.x, iP4.x}), maxX = std::max({iP1.x, iP2.x, iP3.x, iP4.x});
    const double minY = std::min({iP1.y, iP2.y, iP3.y, iP4.y}), maxY = std::max({iP1.y, iP2.y, iP3.y, iP4.y});
    return aeris::Rectangle(minX, minY, maxX - minX, maxY - minY);
}

// Handles that sit on their own ends reduce the curve to the chord iP1 to iP4. split, splitPoints
// and segments then read t as the fraction of that chord, while getPointForT eases along it: t =
// 0.25 gives 0.15625 of the way.
bool QKCurve::straight() const { return iP1 == iP2 && iP3 == iP4; }

std::vector<QKCurve> QKCurve::split(double t) const {
    if (straight()) {
        const Point g = lerp(iP1, iP4, t);
        return {QKCurve(iP1, iP1, g, g, iTessel), QKCurve(g, g, iP4, iP4, iTessel)};
    }
    // De Casteljau: repeated interpolation ends in the cut point p1234, and the points found on
    // the way are the handles of the two halves, which together trace the old curve.
    const Point p12 = lerp(iP1, iP2, t), p23 = lerp(iP2, iP3, t), p34 = lerp(iP3, iP4, t);
    const Point p123 = lerp(p12, p23, t), p234 = lerp(p23, p34, t);
    const Point p1234 = lerp(p123, p234, t);
    return {QKCurve(iP1, p12, p123, p1234, iTessel), QKCurve(p1234, p234, p34, iP4, iTessel)};
}

std::vector<Point> QKCurve::splitPoints(double t) const {
    if (straight()) {
        const Point g = lerp(iP1, iP4, t);
        return {g, g, g};
    }
    const Point p12 = lerp(iP1, iP2, t), p23 = lerp(iP2, iP3, t), p34 = lerp(iP3, iP4, t);
    const Point p123 = lerp(p12, p23, t), p234 = lerp(p23, p34, t);
    return {lerp(p123, p234, t), p123, p234};
}

// Parameter t becomes 1 - t. The differences start from iP1, so they must be rebuilt.
void QKCurve::flip() {
    std::swap(iP1, iP4);
    std::swap(iP2, iP3);
    calculate();
}

// Both walk the chords of the differences; chord k spans the parameters k/n to (k+1)/n.
double QKCurve::getLinearT(double s) const {
    const double target = s * iLength;
    double dx = iDx1, dy = iDy1, ddx = iDx2, ddy = iDy2, m = 0;
    const int n = static_cast<int>(std::ceil(iTessel));
    for (int k = 0; k < n; ++k) {
        const double d = std::hypot(dx, dy);
        // With iTessel 2 and chords of 2 and 6, s = 0.5 aims at 4: chord 0 ends at 2, so the
        // result is (1 + 2/6) / 2 = 0.667. A chord of zero length is passed over, which avoids
        // dividing by it.
        if (d > 0 && target < m + d) return (k + (target - m) / d) / iTessel;
        m += d;
        dx += ddx, ddx += iDx3;
        dy += ddy, ddy += iDy3;
    }
    return 0;
}

double QKCurve::getTLinear(double t) const {
    if (iLength <= 0) return 0;
    double dx = iDx1, dy = iDy1, ddx = iDx2, ddy = iDy2, m = 0;
    const int n = static_cast<int>(std::ceil(iTessel));
    for (int k = 0; k < n; ++k) {
        const double d = std::hypot(dx, dy);
        const double from = k / iTessel, to = (k + 1) / iTessel;
        // The way back: with chords of 2 and 6, t = 0.667 lies a third into chord 1, giving (2 +
        // 2) / 8 = 0.5. The max holds a negative t at 0.
        if (t < to) return (m + d * std::max(0.0, (t - from) * iTessel)) / iLength;
        m += d;
        dx += ddx, ddx += iDx3;
        dy += ddy, ddy += iDy3;
    }
    return 0;
}

Point QKCurve::getLinearPoint(double s) const {
    const double target = s * iLength;
    double x = iDx0, y = iDy0, dx = iDx1, dy = iDy1, ddx = iDx2, ddy = iDy2, m = 0;
    for (int k = 0; k < iTessel; ++k) {
        const double d = std::hypot(dx, dy);
        if (target < m + d) return Point(x + dx * (target - m) / d, y + dy * (target - m) / d);
        m += d;
        x += dx, y += dy;
        dx += ddx, ddx += iDx3;
        dy += ddy, ddy += iDy3;
    }
    return Point(x, y);
}

void QKCurve::drawCurve(const Point& p1, const Point& p2, const Point& p3, const Point& p4, int steps,
                        QKVectorTarget* target, double fraction) {
    if (steps <= 0) return;
    const double h = 1.0 / steps;
    Differences x = differences(p1.x, p2.x, p3.x, p4.x, h), y = differences(p1.y, p2.y, p3.y, p4.y, h);
    // steps fixes the step size, fraction how many steps are drawn: 20 steps at 0.5 give 10 lines
    // ending at t = 0.5. A fraction above 1 runs on past p4 along the same cubic.
    const double wanted = fraction * steps;
    // Bounded like the steps asked for, so a huge fraction cannot loop for ever.
    const int count = std::isfinite(wanted) ? static_cast<int>(std::clamp(wanted, -1.0, 64.0 * steps + 64)) : 0;
    if (count <= 0) return;
    if (!target) throw aeris::TypeError("drawCurve without a target", aeris::errorIds::NULL_REFERENCE);
    double px = x.d0, py = y.d0;
    for (int k = 0; k < count; ++k) {
        px += x.d1, x.d1 += x.d2, x.d2 += x.d3;
        py += y.d1, y.d1 += y.d2, y.d2 += y.d3;
        target->lineTo(px, py);
    }
}

std::array<double, 2> QKCurve::lineSection(const Point& a1, const Point& a2, const Point& b1, const Point& b2) {
    // Zero for parallel lines; the quotients are then infinite or NaN and fail the range test in
    // checkArray.
    const double den = (b2.y - b1.y) * (a2.x - a1.x) - (b2.x - b1.x) * (a2.y - a1.y);
    const double ua = ((b2.x - b1.x) * (a1.y - b1.y) - (b2.y - b1.y) * (a1.x - b1.x)) / den;
    const double ub = ((a2.x - a1.x) * (a1.y - b1.y) - (a2.y - a1.y) * (a1.x - b1.x)) / den;
    return {ua, ub};
}

std::vector<QKCurve::Segment> QKCurve::segments() const {
    if (straight()) return {Segment{0, 1, iP1, iP4}};
    std::vector<Segment> out;
    const int n = static_cast<int>(iTessel);
    Point previous = iP1;
    for (int i = 1; i <= n - 1; ++i) {
        const double t = static_cast<double>(i) / (n - 1);
        const Point p = getPointForT(t);
        out.push_back(Segment{static_cast<double>(i - 1) / (n - 1), t, previous, p});
        previous = p;
    }
    return out;
}

namespace {

// The grid cells a segment's box covers, as [x0, x1] x [y0, y1].
std::array<int, 4> cellsOf(const QKCurve::Segment& s, const aeris::Rectangle& area, double scale) {
    // Clamping keeps the result a valid row or column even for a coordinate outside area.
    auto cell = [&](double v, double origin) {
        const double c = std::floor((v - origin) * scale);
        return static_cast<int>(std::clamp(std::isfinite(c) ? c : 0.0, 0.0, QKCurve::ARRAY_SIZE - 1.0));
    };
    return {cell(std::min(s.p1.x, s.p2.x), area.x), cell(std::max(s.p1.x, s.p2.x), area.x),
            cell(std::min(s.p1.y, s.p2.y), area.y), cell(std::max(s.p1.y, s.p2.y), area.y)};
}

}  // namespace

void QKCurve::renderInArray(const Segment& segment, const aeris::Rectangle& area, Grid& grid, double scale) {
    const auto c = cellsOf(segment, area, scale);
    for (int y = c[2]; y <= c[3]; ++y)
        for (int x = c[0]; x <= c[1]; ++x) grid[y * ARRAY_SIZE + x].push_back(segment);
}

std::vector<QKCurve::Hit> QKCurve::checkArray(const Segment& segment, const aeris::Rectangle& area, const Grid& grid,
                                              double scale) {
    // Each filed segment once, in the order it was filed (by its parameter).
    std::vector<const Segment*> candidates;
    const auto c = cellsOf(segment, area, scale);
    for (int y = c[2]; y <= c[3]; ++y)
        for (int x = c[0]; x <= c[1]; ++x)
            for (const Segment& f : grid[y * ARRAY_SIZE + x]) candidates.push_back(&f);
    // Equal t1 is taken to mean the same segment filed in several cells, so a grid must hold the
    // segments of a single curve.
    std::sort(candidates.begin(), candidates.end(), [](const Segment* a, const Segment* b) { return a->t1 < b->t1; });
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const Segment* a, const Segment* b) { return a->t1 == b->t1; }),
                     candidates.end());
    std::vector<Hit> hits;
    for (const Segment* f : candidates) {
        // ua runs along the filed segment and ub along the tested one, so Hit.t1 belongs to the
        // curve in the grid. Both ends count, so a crossing exactly on a joint can be reported by
        // both neighbours.
        const auto [ua, ub] = lineSection(f->p1, f->p2, segment.p1, segment.p2);
        if (ua >= 0 && ua <= 1 && ub >= 0 && ub <= 1)
            hits.push_back(Hit{f->t1 * (1 - ua) + f->t2 * ua, segment.t1 * (1 - ub) + segment.t2 * ub});
    }
    return hits;
}

std::vector<QKCurve::Hit> QKCurve::section(const QKCurve& a, const QKCurve& b) {
    aeris::Rectangle ra = a.bounds(), rb = b.bounds();
    // A horizontal or vertical line has a box without height or width; the minimum of 1 lets it
    // overlap and keeps the scale from dividing by zero.
    ra.width = std::max(ra.width, 1.0), ra.height = std::max(ra.height, 1.0);
    rb.width = std::max(rb.width, 1.0), rb.height = std::max(rb.height, 1.0);
    if (!ra.intersects(rb)) return {};
    Grid grid;
    const aeris::Rectangle area = ra.union_(rb);
    // The longer side sets one scale for both axes: an area of 90 by 45 gives 0.1, so columns run
    // from 0 to 9 and rows from 0 to 4.
    const double scale = std::min((ARRAY_SIZE - 1) / area.width, (ARRAY_SIZE - 1) / area.height);
    for (const Segment& s : a.segments()) renderInArray(s, area, grid, scale);
    std::vector<Hit> result;
    for (const Segment& s : b.segments()) {
        auto hits = checkArray(s, area, grid, scale);
        result.insert(result.end(), hits.begin(), hits.end());
    }
    return result;
}

std::vector<QKCurve::Hit> QKCurve::curveListSection(const QKCurve& a, const std::vector<const QKCurve*>& curves,
                                                    const QKCurve* except) {
    std::vector<Hit> result;
    for (const QKCurve* c : curves) {
        // Compared by address, so an equal copy of the curve is still tested.
        if (c == except) continue;
        auto hits = section(a, *c);
        result.insert(result.end(), hits.begin(), hits.end());
    }
    return result;
}

}  // namespace editor::text
