/*
 * Turns strokes drawn over a four-channel image into a mask of selected pixels, 255 or 0. Strokes
 * are parsed from a byte record and drawn into a mask of 255 for foreground, 0 for background and
 * 128 for unknown. A full run fits two colour models to the old strokes, fills a map of foreground
 * probability, lets each new stroke adjust the map around itself, and decides unknown pixels by
 * path distance over that map. Models, map and the last selected count stay in the engine, so an
 * update needs an earlier full run at the same image size.
 */
#include "extension/native/ScribbleSegmentEngine.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace extension::native {

namespace {

// Passed to each model fit: five components over samples of four bytes, which is why sample counts
// are byte sizes divided by 4.
constexpr int kComponents = 5;
constexpr int kChannels = 4;
constexpr int kLongestLine = 32767;  // the thickest line the drawing takes

// Reads a little-endian word: FF 00 00 00 gives 255, FF FF FF FF gives -1. The position moves only
// on success.
bool readWord(std::span<const std::uint8_t> bytes, std::size_t& at, std::int32_t& out) {
    // The size test comes first, because size() - 4 would wrap around for a shorter span.
    if (bytes.size() < 4 || at > bytes.size() - 4) return false;
    out = std::int32_t(std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
                       std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24);
    at += 4;
    return true;
}

// Calls fn(x, y, p) for every pixel whose mask is `value` and which has a neighbour whose
// mask is not, in raster order.
template <class Fn>
void forEdgePixels(const cv::Mat& mask, std::uint8_t value, Fn fn) {
    const int w = mask.cols, h = mask.rows;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = mask.ptr<std::uint8_t>(y);
        const std::uint8_t* up = y > 0 ? mask.ptr<std::uint8_t>(y - 1) : nullptr;
        const std::uint8_t* down = y + 1 < h ? mask.ptr<std::uint8_t>(y + 1) : nullptr;
        for (int x = 0; x < w; ++x) {
            if (row[x] != value) continue;
            // Neighbours outside the image are not counted, so a stroke running along the border
            // has no edge there.
            const bool edge = (x > 0 && row[x - 1] != value) || (x + 1 < w && row[x + 1] != value) ||
                              (up && up[x] != value) || (down && down[x] != value);
            if (edge) fn(x, y, y * w + x);
        }
    }
}

// Returns four bytes per edge pixel. With `near`, pixels whose falloff is 255, outside the
// stroke's radius, are left out. The result is empty when the value is absent or fills the whole
// mask.
std::vector<std::uint8_t> edgeSamples(const cv::Mat& image, const cv::Mat& mask, std::uint8_t value,
                                      const std::vector<std::uint8_t>* near = nullptr) {
    std::vector<std::uint8_t> samples;
    forEdgePixels(mask, value, [&](int x, int y, int p) {
        if (near && (*near)[p] == 255) return;
        const std::uint8_t* px = image.ptr<std::uint8_t>(y) + 4 * x;
        samples.insert(samples.end(), px, px + 4);
    });
    return samples;
}

// Cuts the segment a–b to the box [lo, hi]² per axis (Liang–Barsky); false when it misses.
bool clipSegment(cv::Point2d& a, cv::Point2d& b, cv::Point2d lo, cv::Point2d hi) {
    // t0 and t1 bound the part of the segment still inside, as fractions from a to b. For x from
    // -10 to 10 and a box of 0 to 5, the low side gives t0 = 0.5 and the high side t1 = 0.75,
    // which are x = 0 and x = 5.
    double t0 = 0, t1 = 1;
    const double d[2] = {b.x - a.x, b.y - a.y};
    const double from[2] = {a.x, a.y}, low[2] = {lo.x, lo.y}, high[2] = {hi.x, hi.y};
    for (int axis = 0; axis < 2; ++axis) {
        const double p[2] = {-d[axis], d[axis]}, q[2] = {from[axis] - low[axis], high[axis] - from[axis]};
        for (int side = 0; side < 2; ++side) {
            // The segment runs parallel to this side: it lies wholly inside or wholly outside, and
            // a division by zero is avoided. A single point takes this path on both axes.
            if (p[side] == 0) {
                if (q[side] < 0) return false;
                continue;
            }
            const double t = q[side] / p[side];
            if (p[side] < 0)
                t0 = std::max(t0, t);
            else
                t1 = std::min(t1, t);
        }
    }
    if (t0 > t1) return false;
    // a is overwritten first, so b must be computed from the saved start.
    const cv::Point2d start = a;
    a = start + t0 * (b - start);
    b = start + t1 * (b - start);
    return true;
}

// A long record can take seconds to draw: a stop is looked at about every million pixels.
void drawPolyline(cv::Mat& mask, const ScribbleStroke& stroke, std::uint8_t value, JobControl* control) {
    // Strokes the record gives with fewer than two points arrive here empty and draw nothing.
    if (stroke.points.size() < 2) return;
    double drawn = 0;
    // Points far outside the image are brought to its margin first: drawing a line that
    // starts billions of pixels away costs seconds. Segments inside are drawn as they are.
    const double margin = stroke.width + 2.0;
    const cv::Point2d lo(-margin, -margin), hi(mask.cols - 1 + margin, mask.rows - 1 + margin);
    // A Rect excludes its right and bottom ends, hence the + 1. With 100 columns and width 5 the
    // margin is 7, and the box holds x from -7 to 106.
    const cv::Rect box(cv::Point(int(lo.x), int(lo.y)), cv::Point(int(hi.x) + 1, int(hi.y) + 1));
    for (std::size_t i = 1; i < stroke.points.size(); ++i) {
        cv::Point a = stroke.points[i - 1], b = stroke.points[i];
        if (!box.contains(a) || !box.contains(b)) {
            cv::Point2d ca(a.x, a.y), cb(b.x, b.y);
            if (!clipSegment(ca, cb, lo, hi)) continue;
            a = cv::Point(int(std::lround(ca.x)), int(std::lround(ca.y)));
            b = cv::Point(int(std::lround(cb.x)), int(std::lround(cb.y)));
        }
        cv::line(mask, a, b, cv::Scalar(value), stroke.width, cv::LINE_8, 0);
        // A rough cost in pixels, taken after clipping: 100 across at width 9 counts 101 * 10 =
        // 1010. The sum carries over from segment to segment, so many short ones reach a check
        // too.
        drawn += (std::abs(double(b.x) - a.x) + std::abs(double(b.y) - a.y) + 1) * (stroke.width + 1);
        if (control && drawn > double(1 << 20)) {
            drawn = 0;
            control->check();
        }
    }
}

// One row or column of the squared distance transform, in place (f has n values).
void envelope(float* f, int n, std::vector<float>& d, std::vector<int>& v, std::vector<double>& z) {
    // n must be at least 1, since v[0] is written below. The buffers come from the caller so that
    // rows and columns reuse their memory.
    d.resize(std::size_t(n));
    v.resize(std::size_t(n));
    z.resize(std::size_t(n) + 1);
    // Each f[p] is a parabola f[p] + (q - p)² over q. v lists the positions whose parabola is
    // lowest somewhere, and z[k] is where v[k] takes over from the one before it.
    int k = 0;
    v[0] = 0;
    z[0] = -1e15;
    z[1] = 1e15;
    auto meet = [&](int q, int p) {
        return ((double(f[q]) + double(q) * q) - (double(f[p]) + double(p) * p)) / (2.0 * (q - p));
    };
    for (int q = 1; q < n; ++q) {
        // A parabola that would take over no later than its predecessor did hides that
        // predecessor, which is dropped. For f = 0, 9, 9 position 1 starts at 5, position 2 would
        // meet it at 1.5, so 1 goes and 2 meets 0 at 3.25; the result is 0, 1, 4.
        double s = meet(q, v[k]);
        while (k > 0 && s <= z[k]) s = meet(q, v[--k]);
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = 1e15;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < q) ++k;
        const double dq = q - v[k];
        d[q] = float(dq * dq + f[v[k]]);
    }
    // The results need their own buffer until here, because f is still read for later positions.
    std::memcpy(f, d.data(), sizeof(float) * std::size_t(n));
}

}  // namespace

// The record is a count, then for each stroke its type, update flag, width, point count and
// coordinates. On false, `out` may hold the strokes read so far and must not be used.
bool readScribbleRecord(std::span<const std::uint8_t> bytes, int longerSide, std::vector<ScribbleStroke>& out) {
    out.clear();
    std::size_t at = 0;
    std::int32_t count = 0;
    if (!readWord(bytes, at, count) || count < 0) return false;
    // Every stroke takes at least six words: a count the bytes cannot hold is refused
    // before anything is reserved for it.
    if (std::uint64_t(count) * 24 > bytes.size() - at) return false;
    out.reserve(std::size_t(count));
    // Widths are brought into range, not refused: with a longer side of 4000, 0 becomes 1 and 9000
    // becomes 4000.
    const int thickest = std::clamp(longerSide, 1, kLongestLine);
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t type = 0, update = 0, width = 0, points = 0;
        if (!readWord(bytes, at, type) || !readWord(bytes, at, update) || !readWord(bytes, at, width) ||
            !readWord(bytes, at, points))
            return false;
        ScribbleStroke stroke;
        stroke.foreground = type == 255;
        stroke.firstNew = update == 255;
        stroke.width = std::clamp(width, 1, thickest);
        // With fewer than two points, or a negative count, the record still carries one pair of
        // coordinates. It is skipped, which makes the shortest stroke 4 + 2 words.
        const std::int64_t taken = points >= 2 ? points : 1;
        if (std::uint64_t(taken) * 8 > bytes.size() - at) return false;
        if (points >= 2) {
            stroke.points.resize(std::size_t(points));
            for (auto& p : stroke.points) {
                std::int32_t x = 0, y = 0;
                // These reads cannot fail: the room for all points was checked above.
                readWord(bytes, at, x);
                readWord(bytes, at, y);
                p = cv::Point(x, y);
            }
        } else {
            at += 8;
        }
        // A stroke without points is kept as well, since its firstNew flag can still mark where
        // the new strokes begin.
        out.push_back(std::move(stroke));
    }
    return true;
}

// Expects floats with 0 at the seeds and a large value elsewhere. Rows go first, then columns add
// the vertical part: with a seed at (0, 0), column 3 holds 9 in row 0, and (3, 4) becomes 9 + 16 =
// 25.
void squaredDistanceTransform(cv::Mat& values) {
    std::vector<float> d, column;
    std::vector<int> v;
    std::vector<double> z;
    for (int y = 0; y < values.rows; ++y) envelope(values.ptr<float>(y), values.cols, d, v, z);
    column.resize(std::size_t(values.rows));
    for (int x = 0; x < values.cols; ++x) {
        // envelope works on adjacent values, so each column is copied out and back.
        for (int y = 0; y < values.rows; ++y) column[y] = values.at<float>(y, x);
        envelope(column.data(), values.rows, d, v, z);
        for (int y = 0; y < values.rows; ++y) values.at<float>(y, x) = column[y];
    }
}

void geodesicDistance(const cv::Mat& mask, const std::vector<std::uint8_t>& map, std::uint8_t seedValue,
                      std::vector<std::int32_t>& distances, JobControl* control) {
    const int w = mask.cols, h = mask.rows;
    const std::size_t n = std::size_t(w) * h;
    // Pixels that no path reaches keep kUnreached.
    distances.assign(n, kUnreached);
    std::vector<std::uint8_t> finished(n, 0);
    // One pointer indexes the whole mask, which therefore must have no gaps between its rows.
    const std::uint8_t* m = mask.ptr<std::uint8_t>(0);
    struct Bucket {
        std::vector<std::int32_t> items;
        std::size_t head = 0;
    };
    // A ring of 256 buckets replaces a sorted queue. A step costs 0 to 255, so all waiting
    // distances lie within 255 of the current one and no two different distances share a bucket.
    std::vector<Bucket> buckets(256);
    std::size_t queued = 0;
    for (std::size_t p = 0; p < n; ++p) {
        // Strokes of the opposite kind are closed from the start, so paths cannot cross them.
        if (m[p] == 255 - seedValue) finished[p] = 1;
        if (m[p] != seedValue) continue;
        distances[p] = 0;
        const int x = int(p % std::size_t(w)), y = int(p / std::size_t(w));
        const bool inner = (x == 0 || m[p - 1] == seedValue) && (x + 1 == w || m[p + 1] == seedValue) &&
                           (y == 0 || m[p - w] == seedValue) && (y + 1 == h || m[p + w] == seedValue);
        // A seed surrounded by seeds cannot improve a neighbour, so only the rim of a stroke is
        // queued.
        if (inner) {
            finished[p] = 1;
        } else {
            buckets[0].items.push_back(std::int32_t(p));
            ++queued;
        }
    }
    std::size_t current = 0, popped = 0;
    while (queued > 0) {
        Bucket& bucket = buckets[current];
        // This distance is used up, so the search moves to the next. From 250 a step of 10 gives
        // 260, which waits in bucket 4 and is reached after the ring wraps.
        if (bucket.head == bucket.items.size()) {
            bucket.items.clear();
            bucket.head = 0;
            current = (current + 1) % 256;
            continue;
        }
        // The item is copied and found by index because a step of cost 0 appends to this same
        // bucket, which may move its storage.
        const std::int32_t p = bucket.items[bucket.head++];
        --queued;
        if (control && (++popped & 0xFFFFF) == 0) control->check();
        // A pixel is queued again each time its distance drops. The smallest comes out first, and
        // the later entries are skipped here.
        if (finished[p]) continue;
        finished[p] = 1;
        const int x = p % w, y = p / w;
        const std::int32_t neighbours[4] = {x > 0 ? p - 1 : -1, x + 1 < w ? p + 1 : -1, y > 0 ? p - w : -1,
                                            y + 1 < h ? p + w : -1};
        for (const std::int32_t q : neighbours) {
            if (q < 0 || finished[q]) continue;
            const std::int32_t candidate = distances[p] + std::abs(int(map[p]) - int(map[q]));
            if (candidate < distances[q]) {
                distances[q] = candidate;
                buckets[std::size_t(candidate) % 256].items.push_back(q);
                ++queued;
            }
        }
    }
}

void ScribbleSegmentEngine::check() {
    // Without a control the run goes on to its end.
    if (control_) control_->check();
}

// Clearing the map makes segmentUpdate return without a result until segmentAll has filled it
// again.
void ScribbleSegmentEngine::create() {
    foregroundModel_.clear();
    backgroundModel_.clear();
    probabilityMap_.clear();
    mapSize_ = cv::Size();
    foregroundCount_ = 0;
}

void ScribbleSegmentEngine::destroy() {
    probabilityMap_.clear();
    probabilityMap_.shrink_to_fit();
    mapSize_ = cv::Size();
    foregroundModel_.release();
    backgroundModel_.release();
}

// Draws up to the first stroke flagged as new and returns its index, or the number of strokes if
// none is. Strokes after that index count as new whatever their own flag says. Where strokes
// cross, the later one wins.
std::size_t ScribbleSegmentEngine::drawOldStrokes(cv::Mat& mask, const std::vector<ScribbleStroke>& strokes) const {
    mask.setTo(128);
    std::size_t i = 0;
    for (; i < strokes.size() && !strokes[i].firstNew; ++i)
        drawPolyline(mask, strokes[i], strokes[i].foreground ? 255 : 0, control_);
    return i;
}

std::uint8_t ScribbleSegmentEngine::drawStroke(cv::Mat& mask, const ScribbleStroke& stroke, JobControl* control) {
    const std::uint8_t value = stroke.foreground ? 255 : 0;
    // The mask is wiped first, so it holds this stroke alone.
    mask.setTo(128);
    drawPolyline(mask, stroke, value, control);
    return value;
}

bool ScribbleSegmentEngine::trainModels(const cv::Mat& image, const cv::Mat& mask) {
    // The models keep pointers to their samples only while they fit.
    const std::vector<std::uint8_t> foreground = edgeSamples(image, mask, 255);
    if (!foreground.empty())
        foregroundModel_.fit(foreground.data(), kComponents, kChannels, int(foreground.size() / 4));
    check();
    const std::vector<std::uint8_t> background = edgeSamples(image, mask, 0);
    if (!background.empty())
        backgroundModel_.fit(background.data(), kComponents, kChannels, int(background.size() / 4));
    // False when either side has no edge pixels, though the other model may have been refitted by
    // then.
    return !foreground.empty() && !background.empty();
}

std::uint8_t ScribbleSegmentEngine::probability(float pF, float pB) {
    // Neither model knows the colour: the middle value avoids dividing 0 by 0 below.
    if (pF + pB == 0) return 128;
    // The log of 0 is infinite, so a large finite value takes its place; with pB = 0 and pF = 0.1,
    // t becomes 1 and the result 255.
    const float LF = pF > 0 ? float(-std::log(double(pF))) : 1e8f;
    const float LB = pB > 0 ? float(-std::log(double(pB))) : 1e8f;
    const float t = std::clamp(LB / (LF + LB + 1e-8f), 0.0f, 1.0f);
    return std::uint8_t(pF / (pF + pB) > 0.5f ? 255.0f * std::sqrt(t) : 255.0f * t * t);
}

void ScribbleSegmentEngine::computeProbabilityMap(const cv::Mat& image, const cv::Mat& mask) {
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* m = mask.ptr<std::uint8_t>(y);
        const std::uint8_t* px = image.ptr<std::uint8_t>(y);
        // The map is packed without row padding, so it is indexed by the image's width.
        std::uint8_t* out = probabilityMap_.data() + std::size_t(y) * image.cols;
        for (int x = 0; x < image.cols; ++x)
            out[x] = m[x] == 128
                         ? probability(foregroundModel_.density(px + 4 * x), backgroundModel_.density(px + 4 * x))
                         : m[x];
    }
}

// 0 on the stroke, rising with distance to 255 at the radius and beyond. With a squared radius of
// 400, a squared distance of 100 gives 255 * 0.5, stored as 127.
std::vector<std::uint8_t> ScribbleSegmentEngine::strokeFalloff(const cv::Mat& strokeMask, float radiusSquared) {
    // Stands for "no stroke pixel known" and exceeds the squared radii both callers pass, so a
    // stroke that left no pixels yields 255 everywhere.
    const float far = float(strokeMask.total());
    cv::Mat distance(strokeMask.size(), CV_32FC1);
    for (int y = 0; y < strokeMask.rows; ++y) {
        const std::uint8_t* m = strokeMask.ptr<std::uint8_t>(y);
        float* d = distance.ptr<float>(y);
        for (int x = 0; x < strokeMask.cols; ++x) d[x] = m[x] != 128 ? 0.0f : far;
    }
    squaredDistanceTransform(distance);
    std::vector<std::uint8_t> falloff(strokeMask.total());
    const float* d = distance.ptr<float>(0);
    for (std::size_t i = 0; i < falloff.size(); ++i) {
        if (d[i] > radiusSquared)
            falloff[i] = 255;
        else
            falloff[i] = radiusSquared == 0 ? 0 : std::uint8_t(255.0 * std::sqrt(double(d[i]) / double(radiusSquared)));
    }
    return falloff;
}

void ScribbleSegmentEngine::updateNearStroke(const cv::Mat& image, const cv::Mat& mask, const cv::Mat& strokeMask,
                                             const std::vector<std::uint8_t>& falloff, std::uint8_t strokeValue) {
    // The stroke's colours are weighed against opposite strokes inside the radius. If there are
    // none, the model of the opposite side from the last training steps in.
    const std::vector<std::uint8_t> strokeSamples = edgeSamples(image, strokeMask, strokeValue);
    const std::vector<std::uint8_t> oppositeSamples = edgeSamples(image, mask, 255 - strokeValue, &falloff);
    if (strokeSamples.empty()) return;
    ColorMixtureModel strokeModel, localModel;
    strokeModel.fit(strokeSamples.data(), kComponents, kChannels, int(strokeSamples.size() / 4));
    if (!oppositeSamples.empty())
        localModel.fit(oppositeSamples.data(), kComponents, kChannels, int(oppositeSamples.size() / 4));
    const bool foreground = strokeValue == 255;
    const ColorMixtureModel& other = localModel.trained() ? localModel
                                     : foreground         ? backgroundModel_
                                                          : foregroundModel_;
    const int w = image.cols;
    for (std::size_t p = 0; p < falloff.size(); ++p) {
        // Outside the radius the map stays as it is.
        if (falloff[p] == 255) continue;
        const int x = int(p % std::size_t(w)), y = int(p / std::size_t(w));
        const std::uint8_t m = mask.at<std::uint8_t>(y, x), s = strokeMask.at<std::uint8_t>(y, x);
        // Drawn pixels take the stroke's value outright; only unknown ones are estimated from
        // colour.
        if (m != 128) {
            probabilityMap_[p] = m;
        } else if (s != 128) {
            probabilityMap_[p] = s;
        } else {
            const std::uint8_t* px = image.ptr<std::uint8_t>(y) + 4 * x;
            const float own = strokeModel.density(px), opposite = other.density(px);
            const float pF = foreground ? own : opposite, pB = foreground ? opposite : own;
            if (pF + pB == 0) continue;
            const std::uint8_t v = std::uint8_t(255.0f * pF / (pF + pB));
            // A foreground stroke can only raise the map and a background stroke only lower it.
            // Foreground densities of 0.3 against 0.1 give 191, which replaces 150 but leaves 200.
            if (foreground ? v > probabilityMap_[p] : v < probabilityMap_[p]) probabilityMap_[p] = v;
        }
    }
}

// Selects an unknown pixel when its path to background is at least as long as its path to
// foreground, and returns the number selected.
int ScribbleSegmentEngine::geodesicSegment(const cv::Mat& mask, cv::Mat& output) {
    std::vector<std::int32_t> toForeground, toBackground;
    geodesicDistance(mask, probabilityMap_, 255, toForeground, control_);
    check();
    geodesicDistance(mask, probabilityMap_, 0, toBackground, control_);
    check();
    int count = 0;
    const std::uint8_t* m = mask.ptr<std::uint8_t>(0);
    for (int y = 0; y < mask.rows; ++y) {
        std::uint8_t* out = output.ptr<std::uint8_t>(y);
        for (int x = 0; x < mask.cols; ++x) {
            const std::size_t p = std::size_t(y) * mask.cols + x;
            bool selected = m[p] == 255;
            if (m[p] == 128) {
                const float dF = float(toForeground[p]), dB = float(toBackground[p]);
                float sum = dB + dF;
                // Both distances are 0: dividing by 1 gives 0, so the pixel is not selected.
                if (sum == 0) sum = 1;
                // Distances of 30 to foreground and 10 to background give 0.25, not selected; a
                // tie gives 0.5 and is selected.
                selected = dB / sum >= 0.5f;
            }
            out[x] = selected ? 255 : 0;
            count += selected;
        }
    }
    return count;
}

void ScribbleSegmentEngine::segmentAll(const cv::Mat& image, cv::Mat& output,
                                       const std::vector<ScribbleStroke>& strokes) {
    if (image.empty() || output.empty() || strokes.empty()) return;
    // No selection exists yet, so a quarter of the image stands in for its size. For 1200 x 1000
    // that is 300000, and divided by 30 it is a squared radius of 10000, or 100 pixels.
    foregroundCount_ = int(std::min<std::int64_t>(std::int64_t(image.total()) / 4, INT32_MAX));
    if (mapSize_ != image.size() || probabilityMap_.size() != image.total()) {
        probabilityMap_.assign(image.total(), 0);
        mapSize_ = image.size();
    }
    cv::Mat mask(image.size(), CV_8UC1), strokeMask(image.size(), CV_8UC1);
    const std::size_t firstNew = drawOldStrokes(mask, strokes);
    check();
    // Without both kinds of old stroke there is nothing to compare, and the output keeps what the
    // caller put in it.
    if (!trainModels(image, mask)) return;
    check();
    computeProbabilityMap(image, mask);
    check();
    for (std::size_t i = firstNew; i < strokes.size(); ++i) {
        const std::uint8_t value = drawStroke(strokeMask, strokes[i], control_);
        const std::vector<std::uint8_t> falloff = strokeFalloff(strokeMask, float(foregroundCount_) / 30.0f);
        // The stroke joins the mask before the map is updated, so it replaces older strokes it
        // crosses and they give no samples there.
        strokeMask.copyTo(mask, strokeMask != 128);
        updateNearStroke(image, mask, strokeMask, falloff, value);
        check();
    }
    // The new count sets the radius for a following segmentUpdate.
    foregroundCount_ = geodesicSegment(mask, output);
}

void ScribbleSegmentEngine::segmentUpdate(const cv::Mat& image, cv::Mat& output,
                                          const std::vector<ScribbleStroke>& strokes) {
    // The map must come from an earlier full run at this size; otherwise the output is left
    // untouched.
    if (image.empty() || output.empty() || strokes.empty() || probabilityMap_.empty() || mapSize_ != image.size())
        return;
    cv::Mat mask(image.size(), CV_8UC1), strokeMask(image.size(), CV_8UC1);
    const std::size_t firstNew = drawOldStrokes(mask, strokes);
    check();
    for (std::size_t i = firstNew; i < strokes.size(); ++i) {
        const std::uint8_t value = drawStroke(strokeMask, strokes[i], control_);
        strokeMask.copyTo(mask, strokeMask != 128);
        // Every new stroke enters the mask, but only the last one changes the map. Its radius
        // follows the last selection: 30000 selected pixels give a squared radius of 1000, about
        // 32 pixels.
        if (i + 1 == strokes.size()) {
            const std::vector<std::uint8_t> falloff = strokeFalloff(strokeMask, float(foregroundCount_) / 30.0f);
            updateNearStroke(image, mask, strokeMask, falloff, value);
        }
        check();
    }
    foregroundCount_ = geodesicSegment(mask, output);
}

}  // namespace extension::native
