/*
 * Computes angles, curves, meshes, bitmap sizes and pseudo-random numbers, and draws curves and
 * arcs into a Graphics. Curves and patches share one method: CubicPower turns four control values
 * into starting differences, and the step helpers then reach each next point by addition alone.
 * dicePatchMesh relies on patchInitForward for its tables, and setVertexIndexes numbers vertices
 * in the same row-by-row order. Most functions work on their arguments only; the two generators
 * share cSeedValue, so a call to either changes what the other returns next, and the checker tile
 * is kept for reuse.
 */
#include <cmath>
#include <numbers>

#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Matrix.h"
#include "utils/QKRuntime.h"
#include "utils/QKUtils.h"

namespace utils {

namespace {

constexpr std::uint32_t kCheckerLight = 0xFF999999;
constexpr std::uint32_t kCheckerDark = 0xFF888888;
constexpr double kTouchDistance = 30;
constexpr std::uint64_t kMinimalStandardModulus = 2147483647;  // 2^31 - 1
constexpr std::uint64_t kMinimalStandardMultiplier = 16807;

// Power coefficients of a cubic Bezier's control values (value = A t^3 + B t^2 + C t + D).
struct CubicPower {
    double a, b, c, d;
    CubicPower(double c0, double c1, double c2, double c3)
        : a(3 * (c1 - c2) + c3 - c0), b(3 * (c0 - 2 * c1 + c2)), c(3 * (c1 - c0)), d(c0) {}
    // The three functions give the differences at t = 0 for a step of h. For the curve t^3 with h
    // = 1 they are 1, 6 and 6.
    double first(double h) const { return a * h * h * h + b * h * h + c * h; }
    double second(double h) const { return 6 * a * h * h * h + 2 * b * h * h; }
    double third(double h) const { return 6 * a * h * h * h; }
};

double coordinateOf(const aeris::Point& p, int coordinate) { return coordinate == 0 ? p.x : p.y; }

// Ascending order matters: each entry adds its neighbour's value from before this step, and row[3]
// stays constant. For t^3, {0, 1, 6, 6} becomes {1, 7, 12, 6}, then {8, 19, 18, 6}.
void stepRow(std::vector<double>& row) {
    for (int q = 0; q < 3; ++q) row[q] += row[q + 1];
}

// In forward[k + 4 * q], k is the order of the difference along a row and q the order down the
// patch. Each k is moved one row down, then the row state is reloaded from q = 0, because stepRow
// has used it up.
void stepForward(std::vector<double>& forward, std::vector<double>& row) {
    for (int k = 0; k < 4; ++k) {
        for (int q = 0; q < 3; ++q) forward[k + 4 * q] += forward[k + 4 * q + 4];
        row[k] = forward[k];
    }
}

}  // namespace

double QKUtils::pointAngle(const aeris::Point& a, const aeris::Point& b) {
    const double g = a.length() * b.length();
    if (g == 0) return 0;
    double d = a.x * b.x + a.y * b.y;
    // Rounding can push the dot product of parallel vectors just past the product of their
    // lengths, and acos gives NaN outside -1 to 1.
    if (std::abs(d) > g)
        d = d >= 0 ? 1 : -1;
    else
        d /= g;
    return std::acos(d);
}

void QKUtils::rotatePoint(aeris::Point& point, double angle) {
    // Both results are worked out before either is stored, since each needs the old x and y.
    const double x = point.x * std::cos(angle) - point.y * std::sin(angle);
    const double y = point.x * std::sin(angle) + point.y * std::cos(angle);
    point.x = x;
    point.y = y;
}

aeris::Point QKUtils::getBezierCurvePoint(const aeris::Point& p0, const aeris::Point& p1, const aeris::Point& p2,
                                          const aeris::Point& p3, double t) {
    // The weights add up to 1; at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8.
    const double s = 1 - t;
    const double w0 = s * s * s, w1 = 3 * s * s * t, w2 = 3 * s * t * t, w3 = t * t * t;
    return {w0 * p0.x + w1 * p1.x + w2 * p2.x + w3 * p3.x, w0 * p0.y + w1 * p1.y + w2 * p2.y + w3 * p3.y};
}

void QKUtils::drawCurve(aeris::Graphics& graphics, const aeris::Point& p0, const aeris::Point& p1,
                        const aeris::Point& p2, const aeris::Point& p3, int segments, double fraction) {
    const double h = 1.0 / segments;
    const CubicPower px(p0.x, p1.x, p2.x, p3.x), py(p0.y, p1.y, p2.y, p3.y);
    double x = p0.x, y = p0.y;
    double dx1 = px.first(h), dx2 = px.second(h), dx3 = px.third(h);
    double dy1 = py.first(h), dy2 = py.second(h), dy3 = py.third(h);
    // Truncated towards zero: 20 segments with a fraction of 0.52 give 10 lines, ending at t =
    // 0.5.
    const auto count = static_cast<int>(segments * fraction);
    for (int i = 0; i < count; ++i) {
        x += dx1;
        y += dy1;
        graphics.lineTo(x, y);
        // The first difference must take the second before that one is advanced in turn.
        dx1 += dx2;
        dx2 += dx3;
        dy1 += dy2;
        dy2 += dy3;
    }
}

aeris::Rectangle QKUtils::rectFromPoints(const aeris::Point& a, const aeris::Point& b) {
    const double x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x, b.x) - x, std::max(a.y, b.y) - y};
}

aeris::Rectangle QKUtils::rectFromPointArray(const std::vector<aeris::Point>& points) {
    if (points.empty()) throw aeris::ArgumentError("A rectangle needs at least one point.");
    // Starting from a real point instead of 0 keeps the origin out of the result; a single point
    // gives a rectangle of zero size.
    double minX = points[0].x, maxX = points[0].x, minY = points[0].y, maxY = points[0].y;
    for (const auto& p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

// Overwrites from index 0 and grows the vector as needed; entries past the last one written stay.
// A grid of 3 by 2 vertices gives 0, 1, 4, 0, 4, 3 and then 1, 2, 5, 1, 5, 4.
void QKUtils::setVertexIndexes(std::vector<std::int32_t>& indexes, int perRow, int rows) {
    std::size_t at = 0;
    const auto put = [&](std::int32_t index) {
        if (at >= indexes.size()) indexes.resize(at + 1);
        indexes[at++] = index;
    };
    for (int j = 0; j + 1 < rows; ++j) {
        for (int k = 0; k + 1 < perRow; ++k) {
            const std::int32_t v = k + j * perRow;
            for (const std::int32_t index : {v, v + 1, v + perRow + 1, v, v + perRow + 1, v + perRow}) put(index);
        }
    }
}

void QKUtils::patchInitForward(const std::vector<aeris::Point>& patch, int coordinate, double u, double v,
                               std::vector<double>& forward, std::vector<double>& rowState) {
    // along[i + 4 * n] holds the n-th difference in u of control row i. The second loop treats
    // each group of four as a cubic in v, which gives the 16 mixed differences.
    std::array<double, 16> along{};
    for (int i = 0; i < 4; ++i) {
        const CubicPower row(coordinateOf(patch.at(4 * i), coordinate), coordinateOf(patch.at(4 * i + 1), coordinate),
                             coordinateOf(patch.at(4 * i + 2), coordinate),
                             coordinateOf(patch.at(4 * i + 3), coordinate));
        along[i] = row.d;
        along[i + 4] = row.first(u);
        along[i + 8] = row.second(u);
        along[i + 12] = row.third(u);
    }
    forward.resize(std::max<std::size_t>(forward.size(), 16));
    for (int j = 0; j < 4; ++j) {
        const CubicPower column(along[4 * j], along[4 * j + 1], along[4 * j + 2], along[4 * j + 3]);
        forward[j] = column.d;
        forward[j + 4] = column.first(v);
        forward[j + 8] = column.second(v);
        forward[j + 12] = column.third(v);
    }
    rowState.resize(std::max<std::size_t>(rowState.size(), 4));
    std::copy_n(forward.begin(), 4, rowState.begin());
}

void QKUtils::dicePatchMesh(const std::vector<aeris::Point>& patch, std::vector<double>& vertices, int perRow, int rows,
                            double scale, const aeris::Point& offset) {
    // One step fewer than there are vertices, so the first and last of each row and column lie on
    // the patch's edges.
    const double u = 1.0 / (perRow - 1), v = 1.0 / (rows - 1);
    std::vector<double> forwardX, forwardY, rowX, rowY;
    patchInitForward(patch, 0, u, v, forwardX, rowX);
    patchInitForward(patch, 1, u, v, forwardY, rowY);
    vertices.resize(std::max<std::size_t>(vertices.size(), 2 * static_cast<std::size_t>(perRow) * rows));
    for (int i = 0; i < rows; ++i) {
        for (int m = 0; m < perRow; ++m) {
            const std::size_t at = 2 * (static_cast<std::size_t>(m) + static_cast<std::size_t>(i) * perRow);
            vertices[at] = rowX[0] * scale + offset.x;
            vertices[at + 1] = rowY[0] * scale + offset.y;
            stepRow(rowX);
            stepRow(rowY);
        }
        stepForward(forwardX, rowX);
        stepForward(forwardY, rowY);
    }
}

void QKUtils::drawArc(aeris::Graphics& graphics, double cx, double cy, double radius, double yRadius, double startAngle,
                      double endAngle) const {
    constexpr double toRadians = std::numbers::pi / 180;
    const double sweepDegrees = endAngle - startAngle;
    // A sweep of 100 degrees gives 3 curves; a sweep of 0 gives none, so the division by count is
    // never reached. The pen is not moved to the start of the arc; the caller does that.
    const auto count = static_cast<int>(std::ceil(std::abs(sweepDegrees) / 45));
    const double sweep = sweepDegrees * toRadians, start = startAngle * toRadians;
    const double aspect = yRadius / radius;
    double s = start;
    for (int i = 1; i <= count; ++i) {
        // Worked out from the start each time, so rounding errors do not add up along the arc.
        const double e = start + i * sweep / count;
        const double half = (e - s) / 2;
        // The control point lies where the tangents at both ends meet. Half a piece is at most
        // 22.5 degrees, so the cosine stays well above 0.
        const double controlRadius = radius / std::cos(half);
        graphics.curveTo(cx + controlRadius * std::cos(s + half), cy + controlRadius * std::sin(s + half) * aspect,
                         cx + radius * std::cos(e), cy + radius * std::sin(e) * aspect);
        s = e;
    }
}

void QKUtils::beginCheckerFill(aeris::Graphics& graphics, double size, double offsetX, double offsetY) {
    if (!cCheckerBitmap) {
        cCheckerBitmap = std::make_shared<aeris::BitmapData>(2, 2, true, kCheckerLight);
        cCheckerBitmap->fillRect(aeris::Rectangle(0, 0, 1, 1), kCheckerDark);
        cCheckerBitmap->fillRect(aeris::Rectangle(1, 1, 1, 1), kCheckerDark);
    }
    aeris::Matrix m;
    // Scaled first, so the offset counts in final pixels and is not multiplied by size.
    m.scale(size, size);
    m.translate(offsetX, offsetY);
    graphics.beginBitmapFill(cCheckerBitmap, m, true, false);
}

double QKUtils::touchDistance() { return kTouchDistance * QKRuntime::zoomFactor(); }

std::shared_ptr<aeris::BitmapData> QKUtils::shrinkBitmap(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                         double factor, bool disposeSource) {
    // The caller gets the same bitmap back, not a copy, and it is not disposed even with
    // disposeSource.
    if (factor >= 1) return bitmap;
    auto shrunk = std::make_shared<aeris::BitmapData>(static_cast<int>(bitmap->width() * factor),
                                                      static_cast<int>(bitmap->height() * factor), true, 0);
    aeris::Matrix m;
    m.scale(factor, factor);
    shrunk->draw(bitmap, m, std::nullopt, "", std::nullopt, true);
    if (disposeSource) bitmap->dispose();
    return shrunk;
}

double QKUtils::getShrinkFactor(const aeris::Rectangle& source, const aeris::Rectangle& limit, double startFactor) {
    double scale = startFactor;
    double scaledWidth = source.width * startFactor;
    if (source.height * startFactor > limit.height) {
        scale = limit.height / (source.height * startFactor) * startFactor;
        scaledWidth *= scale;
    }
    if (scaledWidth > limit.width) scale *= limit.width / scaledWidth;
    return scale;
}

bool QKUtils::limitPixelsProportionately(aeris::Point& size, std::uint32_t maxPixels, std::uint32_t maxEdge) {
    if (static_cast<double>(static_cast<std::int64_t>(size.x * size.y)) <= maxPixels) return false;
    const double width = size.x, height = size.y;
    // Solves width * height = maxPixels at the old proportions: 4000 x 3000 with a limit of
    // 3000000 becomes 2000 x 1500. Rounding down keeps the product within the limit.
    const double root = std::sqrt(maxPixels * width / height);
    size.x = std::floor(root);
    size.y = std::floor(root * height / width);
    limitLongEdge(size, maxEdge);
    return true;
}

bool QKUtils::limitLongEdge(aeris::Point& size, std::uint32_t maxEdge) {
    const double edge = maxEdge;
    if (size.x <= edge && size.y <= edge) return false;
    // The side that needs the stronger reduction decides: 2000 x 1500 with an edge of 1000 gives
    // 0.5, so 1000 x 750. A side of 0 is not divided by.
    const double s = std::min(size.y > 0 ? edge / size.y : edge, size.x > 0 ? edge / size.x : edge);
    if (s >= 1) return false;
    size.x = std::floor(size.x * s);
    size.y = std::floor(size.y * s);
    return true;
}

double QKUtils::seedRandom(std::int32_t seed) {
    if (seed != -1) cSeedValue = static_cast<std::uint32_t>(seed);
    // The constants are 64 bits wide, so the product cannot overflow before the remainder is
    // taken. From 31 the state becomes 521017; a state of 0 stays 0 until reseeded.
    cSeedValue = static_cast<std::uint32_t>(cSeedValue * kMinimalStandardMultiplier % kMinimalStandardModulus);
    return static_cast<double>(cSeedValue) / static_cast<double>(kMinimalStandardModulus);
}

double QKUtils::splitRandom() {
    const std::uint32_t s = cSeedValue;
    const std::uint32_t low = (s & 0xFFFFu) * 16807u;
    // The upper half is sign-extended before multiplying, so from 0x8000 up it counts as negative.
    // For 4391965 the halves are 67 and 1053, high is 1126069 and low 17697771, and n becomes
    // 201076945.
    const std::uint32_t high = std::uint32_t(std::int32_t(std::int16_t(std::uint16_t(s >> 16))) * 16807);
    std::uint32_t n = high + ((low & 0x7FFFu) << 16) + (low >> 15);
    if (std::int32_t(n) < 0) n -= 0x7FFFFFFFu;
    cSeedValue = n;
    return double(n) / 2147483647.0;
}

}  // namespace utils
