#include "aeris/display/FilterKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <system_error>
#include <thread>

#include "aeris/core/OnThreads.h"
#include "aeris/display/BoxBlur.h"
#include "aeris/display/PixelMath.h"
#include "aeris/display/WideLoop.h"

namespace aeris::filterkernel {

namespace {

std::atomic<int> bandLimit{0};
std::atomic<bool> floatPlanes{false};

// Whether the alpha of a shadow, glow or bevel blurs in fixed point.
bool fixedPoint(double blurX, double blurY) {
    return !floatPlanes.load() && boxFitsFixedPoint(blurX) && boxFitsFixedPoint(blurY);
}

// How many bands (threads) work on `count` samples: up to eight when they are many.
int bandsFor(size_t count) {
    constexpr size_t kParallel = size_t(1) << 18;
    int bands = count < kParallel ? 1 : int(std::clamp(aeris::usableCores(), 1u, 8u));
    return limitedBands(bands);
}

// Runs work(begin, end) over 0..count in bands on threads of their own; the bands never
// share an index.
template <class Work>
void inBands(size_t count, const Work& work) {
    const int bands = bandsFor(count);
    std::vector<std::thread> workers;
    for (int i = 1; i < bands; ++i) {
        const size_t b = count * size_t(i) / size_t(bands), e = count * size_t(i + 1) / size_t(bands);
        try {
            workers.emplace_back([&work, b, e] { work(b, e); });
        } catch (const std::system_error&) {
            work(b, e);
        }
    }
    work(0, count / size_t(bands));
    for (auto& t : workers) t.join();
}

}  // namespace

int boxReach(double amount) {
    if (!(amount > 1)) return 0;
    return static_cast<int>(std::ceil((amount + 1) / 2)) - 1;
}

int clampQuality(int quality) { return std::clamp(quality, 0, 15); }

FilterMargins blurMargins(double blurX, double blurY, int passes) {
    int p = clampQuality(passes);
    int rx = boxReach(blurX) * p, ry = boxReach(blurY) * p;
    return FilterMargins{rx, ry, rx, ry};
}

float Plane::sample(double x, double y, const Edge& edge) const {
    auto get = [&](int ix, int iy) -> float {
        if (ix >= 0 && iy >= 0 && ix < width && iy < height) return at(ix, iy);
        switch (edge.kind) {
            case Edge::Zero: return 0;
            case Edge::Value: return edge.value;
            case Edge::Clamp:
                if (width == 0 || height == 0) return 0;
                return at(std::clamp(ix, 0, width - 1), std::clamp(iy, 0, height - 1));
        }
        return 0;
    };
    double fx = std::floor(x), fy = std::floor(y);
    int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    double tx = x - fx, ty = y - fy;
    if (tx == 0 && ty == 0) return get(ix, iy);
    double top = get(ix, iy) * (1 - tx) + get(ix + 1, iy) * tx;
    double bot = get(ix, iy + 1) * (1 - tx) + get(ix + 1, iy + 1) * tx;
    return static_cast<float>(top * (1 - ty) + bot * ty);
}

// boxBlur(Plane&...) lives in BoxBlur.cpp beside the pixel blur it shares its passes with.

std::vector<Plane> toPlanes(const PixelBuffer& buf) {
    std::vector<Plane> planes(4, Plane(buf.width(), buf.height()));
    const uint32_t* src = buf.data();
    size_t n = size_t(buf.width()) * buf.height();
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = src[i];
        planes[0].v[i] = float(pixel::alpha(p));
        planes[1].v[i] = float(pixel::red(p));
        planes[2].v[i] = float(pixel::green(p));
        planes[3].v[i] = float(pixel::blue(p));
    }
    return planes;
}

namespace {
inline uint32_t toByte(double v, uint32_t limit) {
    if (!(v > 0)) return 0;
    auto r = static_cast<uint32_t>(v + 0.5);
    return std::min(r, limit);
}
}  // namespace

void fromPlanes(const std::vector<Plane>& planes, PixelBuffer& buf) {
    uint32_t* dst = buf.data();
    size_t n = size_t(buf.width()) * buf.height();
    for (size_t i = 0; i < n; ++i) {
        uint32_t a = toByte(planes[0].v[i], 255);
        dst[i] = pixel::pack(a, toByte(planes[1].v[i], a), toByte(planes[2].v[i], a), toByte(planes[3].v[i], a));
    }
}

Plane alphaPlane(const PixelBuffer& buf) {
    Plane p(buf.width(), buf.height(), Plane::Unfilled{});
    const uint32_t* src = buf.data();
    inBands(p.v.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) p.v[i] = float(pixel::alpha(src[i])) / 255.f;
    });
    return p;
}

void limitBandsForTesting(int bands) { bandLimit.store(std::max(0, bands)); }

int limitedBands(int bands) {
    const int limit = bandLimit.load();
    return limit ? std::min(bands, limit) : bands;
}

void useFloatPlanesForTesting(bool on) { floatPlanes.store(on); }

void inRowBands(int rows, int width, const std::function<void(int y0, int y1)>& work) {
    if (rows <= 0 || width <= 0) return;
    // Whole rows: the bands' ends rounded to them.
    inBands(size_t(rows) * size_t(width), [&](size_t begin, size_t end) {
        const int y0 = int((begin + size_t(width) - 1) / size_t(width)),
                  y1 = int((end + size_t(width) - 1) / size_t(width));
        if (y1 > y0) work(y0, y1);
    });
}

namespace {

// Effect colour layer as premultiplied 0..255 doubles.
struct Layer {
    double a, r, g, b;
};

Layer effectAt(double cov, uint32_t rgb, double alpha) {
    double e = std::clamp(cov, 0.0, 1.0) * std::clamp(alpha, 0.0, 1.0);
    return Layer{255 * e, ((rgb >> 16) & 0xFF) * e, ((rgb >> 8) & 0xFF) * e, (rgb & 0xFF) * e};
}

uint32_t combine(uint32_t src, Layer E, Placement placement, bool knockout, bool hideObject) {
    double sa = pixel::alpha(src) / 255.0;
    double s[4] = {double(pixel::alpha(src)), double(pixel::red(src)), double(pixel::green(src)),
                   double(pixel::blue(src))};
    double e[4] = {E.a, E.r, E.g, E.b};
    double ea = E.a / 255.0;
    double o[4];
    for (int c = 0; c < 4; ++c) {
        double v = 0;
        if (hideObject) {
            v = placement == Placement::Inner ? e[c] * sa : e[c];
        } else if (knockout) {
            v = placement == Placement::Inner ? e[c] * sa : placement == Placement::Outer ? e[c] * (1 - sa) : e[c];
        } else {
            switch (placement) {
                case Placement::Inner: v = e[c] * sa + s[c] * (1 - ea); break;
                case Placement::Outer: v = s[c] + e[c] * (1 - sa); break;
                case Placement::Full: v = e[c] + s[c] * (1 - ea); break;
            }
        }
        o[c] = v;
    }
    uint32_t a = toByte(o[0], 255);
    return pixel::pack(a, toByte(o[1], a), toByte(o[2], a), toByte(o[3], a));
}

}  // namespace

namespace {

// Whether combining leaves the pixel as it is: nothing of the effect reaches it (no
// coverage, or beneath an opaque object for an outer effect) and its colours lie within its
// alpha, so repacking would not change them either.
inline bool untouched(uint32_t p, float cov, Placement placement, bool plain) {
    if (!plain) return false;
    const uint32_t a = pixel::alpha(p);
    if (placement == Placement::Outer && a == 255) return true;
    return cov <= 0 && pixel::red(p) <= a && pixel::green(p) <= a && pixel::blue(p) <= a;
}

// The pixels of a row no effect reaches (as untouched() says, with nothing[k] 1 where no
// coverage reaches pixel k) go to dst or'ed with force, the others unchanged; their
// indices, in order, go to `reached`, whose count is returned. dst may be src.
int copyUntouched(const uint32_t* src, uint32_t* dst, int n, uint32_t force, bool outer, bool plain,
                  const uint32_t* nothing, int* reached) {
    if (!plain) {
        if (dst != src) std::copy_n(src, n, dst);
        for (int k = 0; k < n; ++k) reached[k] = k;
        return n;
    }
    thread_local std::vector<uint32_t> marks;
    marks.resize(size_t(n) + 8);
    const uint32_t whole = outer ? 1 : 0;
    const size_t count = size_t(n);
    auto loop = [count, force, whole](const uint32_t* src, uint32_t* dst, const uint32_t* __restrict nothing,
                                      uint32_t* __restrict marks) LUMORA_LOOP {
        for (size_t k = 0; k < count; ++k) {
            const uint32_t p = src[k], a = p >> 24;
            const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            const uint32_t within = uint32_t(std::max(std::max(r, g), b) <= a);
            const uint32_t keep = (whole & uint32_t(a == 255)) | (nothing[k] & within);
            dst[k] = p | (force & (0u - keep));
            marks[k] = keep ^ 1;
        }
    };
    if (src == dst) {
        runLoop([&loop](uint32_t* __restrict px, const uint32_t* __restrict nothing, uint32_t* __restrict marks)
                    LUMORA_LOOP { loop(px, px, nothing, marks); },
                dst, nothing, marks.data());
    } else {
        runLoop([&loop](const uint32_t* __restrict src, uint32_t* __restrict dst, const uint32_t* __restrict nothing,
                        uint32_t* __restrict marks) LUMORA_LOOP { loop(src, dst, nothing, marks); },
                src, dst, nothing, marks.data());
    }
    std::fill_n(marks.data() + n, 8, 0u);
    int found = 0;
    for (int k = 0; k < n; k += 8) {
        const uint32_t* m = marks.data() + k;
        if ((m[0] | m[1] | m[2] | m[3] | m[4] | m[5] | m[6] | m[7]) == 0) continue;
        for (int i = k; i < std::min(n, k + 8); ++i)
            if (marks[size_t(i)]) reached[found++] = i;
    }
    return found;
}

}  // namespace

FilterRows rowsOf(PixelBuffer& buf, bool clampEdges) {
    FilterRows rows;
    rows.source = buf.data();
    rows.sourceStride = size_t(buf.width());
    rows.width = buf.width();
    rows.height = buf.height();
    rows.destination = buf.data();
    rows.destinationStride = size_t(buf.width());
    rows.x1 = buf.width();
    rows.y1 = buf.height();
    rows.clampEdges = clampEdges;
    return rows;
}

// The step is the same for every pixel: whole steps and one pair of weights; pixels whose
// four neighbours lie inside take the direct path, the rest ask the edge.
void sampleSpan(const Plane& a, int y, double sx, double sy, int xa, int xb, const Edge& edge, float* out) {
    const double fx = std::floor(sx), fy = std::floor(sy);
    const double tx = sx - fx, ty = sy - fy;
    const int dx = static_cast<int>(fx), dy = static_cast<int>(fy);
    const int ix0 = std::clamp(std::max(0, -dx), xa, xb),
              ix1 = std::clamp(std::min(a.width, a.width - dx - 1), ix0, xb);
    const int syi = y + dy;
    const bool inside = syi >= 0 && syi + 1 < a.height;
    int x = xa;
    if (inside) {
        for (; x < ix0; ++x) out[x - xa] = a.sample(x + sx, y + sy, edge);
        const float* top = &a.v[size_t(syi) * a.width];
        const float* bottom = top + a.width;
        if (tx == 0 && ty == 0)
            for (; x < ix1; ++x) out[x - xa] = top[x + dx];
        for (; x < ix1; ++x) {
            const int s = x + dx;
            const double t = top[s] * (1 - tx) + top[s + 1] * tx;
            const double b = bottom[s] * (1 - tx) + bottom[s + 1] * tx;
            out[x - xa] = static_cast<float>(t * (1 - ty) + b * ty);
        }
    }
    for (; x < xb; ++x) out[x - xa] = a.sample(x + sx, y + sy, edge);
}

namespace {

// A plane whose storage is this thread's last one's while that was large enough: fresh
// pages of a large plane cost about as much as the work on it.
class KeptPlane {
public:
    KeptPlane(int w, int h) {
        plane.width = w, plane.height = h;
        plane.v.swap(spare());
        plane.v.resize(size_t(w) * size_t(h));
    }
    ~KeptPlane() {
        // Up to a 4096-pixel square with its margins.
        constexpr size_t kKept = size_t(4400) * 4400;
        if (plane.v.size() <= kKept) plane.v.swap(spare());
    }
    KeptPlane(const KeptPlane&) = delete;
    KeptPlane& operator=(const KeptPlane&) = delete;
    Plane plane;

private:
    static std::vector<float, UnfilledAllocator<float>>& spare() {
        thread_local std::vector<float, UnfilledAllocator<float>> kept;
        return kept;
    }
};

// Row y of the block's alpha (0..1, or its inverse), margins included: transparent beyond
// the source rect, or its edge pixels repeated.
void alphaRow(const FilterRows& rows, bool invert, int y, float* out) {
    const FilterMargins& m = rows.margins;
    const int w = rows.width, h = rows.height, width = m.left + w + m.right;
    const float outside = invert ? 1.f : 0.f;
    const int sy = y - m.top;
    if (!rows.clampEdges && (sy < 0 || sy >= h)) {
        std::fill(out, out + width, outside);
        return;
    }
    const uint32_t* src = rows.source + size_t(std::clamp(sy, 0, h - 1)) * rows.sourceStride;
    auto value = [invert](uint32_t px) {
        const float a = float(pixel::alpha(px)) / 255.f;
        return invert ? 1 - a : a;
    };
    const float first = rows.clampEdges ? value(src[0]) : outside;
    const float last = rows.clampEdges ? value(src[w - 1]) : outside;
    std::fill(out, out + m.left, first);
    for (int x = 0; x < w; ++x) out[m.left + x] = value(src[x]);
    std::fill(out + m.left + w, out + width, last);
}

// Blurs the block's alpha into the plane.
void blurredAlpha(const FilterRows& rows, bool invert, double blurX, double blurY, int quality, const Edge& edge,
                  Plane& a) {
    boxBlur(
        a, blurX, blurY, quality, edge, [&](int y, float* row) { alphaRow(rows, invert, y, row); },
        [&](int y, int x0, int x1, const float* values) {
            std::copy(values, values + (x1 - x0), &a.v[size_t(y) * a.width + size_t(x0)]);
        });
}

// Runs combineRow(j, src, dst, n, scratch) for each written row (source row j from x0, its
// destination, n pixels; room for 2n floats) in bands.
template <class Row>
void writeRows(const FilterRows& rows, const Row& combineRow) {
    const int n = rows.x1 - rows.x0;
    if (n <= 0 || rows.y1 <= rows.y0) return;
    inRowBands(rows.y1 - rows.y0, n, [&](int r0, int r1) {
        std::vector<float> cov(size_t(n) * 2);
        for (int r = r0; r < r1; ++r) {
            const int j = rows.y0 + r;
            const uint32_t* src = rows.source + size_t(j) * rows.sourceStride + rows.x0;
            uint32_t* dst = rows.destination + size_t(r) * rows.destinationStride;
            combineRow(j, src, dst, n, cov.data());
        }
    });
}

// Which block rows and columns around its own each written pixel reads, as offsets.
struct Reach {
    int dyMin = 0, dyMax = 0, dxMin = 0, dxMax = 0;
    // Both neighbours of a bilinear sample at offset (sx, sy).
    void add(double sx, double sy, bool first) {
        const int dx = int(std::floor(sx)), dy = int(std::floor(sy));
        dxMin = first ? dx : std::min(dxMin, dx), dxMax = first ? dx + 1 : std::max(dxMax, dx + 1);
        dyMin = first ? dy : std::min(dyMin, dy), dyMax = first ? dy + 1 : std::max(dyMax, dy + 1);
    }
};

// The last few rows of the block's blurred alpha a band of written rows reads; beyond the
// block a row of zeros, or with clamped edges the edge row.
class BlurredRows {
public:
    BlurredRows(int slots, size_t lanes, int height, bool clamp, int x0, int width)
        : slots_(slots),
          lanes_(lanes),
          height_(height),
          clamp_(clamp),
          x0_(x0),
          width_(width),
          store_(slots > 1 ? size_t(slots) * lanes : 0),
          rows_(size_t(slots), nullptr),
          zero_(lanes + 2, 0.f) {}
    // Row y's values; one slot only keeps the pointer (used before the next row comes).
    void put(int y, const float* values) {
        const size_t slot = size_t(y % slots_);
        if (slots_ == 1) {
            rows_[0] = values;
            return;
        }
        std::copy_n(values, lanes_, store_.data() + slot * lanes_);
        rows_[slot] = store_.data() + slot * lanes_;
    }
    // Block row y from block column x0() on (zeros where nothing is kept).
    const float* row(int y) const {
        if (y < 0 || y >= height_) {
            if (!clamp_) return zero_.data();
            y = std::clamp(y, 0, height_ - 1);
        }
        const float* r = rows_[size_t(y % slots_)];
        return r ? r : zero_.data();
    }
    int x0() const { return x0_; }
    // Column x of a row: beyond the block zero, or the edge column.
    float at(const float* row, int x) const {
        if (x < 0 || x >= width_) {
            if (!clamp_) return 0;
            x = std::clamp(x, 0, width_ - 1);
        }
        return row[x - x0_];
    }

private:
    int slots_;
    size_t lanes_;
    int height_;
    bool clamp_;
    int x0_, width_;
    std::vector<float> store_;
    std::vector<const float*> rows_;
    std::vector<float> zero_;
};

// Plane::sample at (x + sx, y + sy) for block columns x from xa to xb of block row y, over
// the kept rows: the same arithmetic.
void sampleKept(const BlurredRows& kept, int width, int y, double sx, double sy, int xa, int xb, float* out) {
    const double fx = std::floor(sx), fy = std::floor(sy);
    const double tx = sx - fx, ty = sy - fy;
    const int dx = static_cast<int>(fx), dy = static_cast<int>(fy);
    const float* top = kept.row(y + dy);
    const float* bottom = kept.row(y + dy + 1);
    auto sample = [&](int x) -> float {
        const int ix = x + dx;
        if (tx == 0 && ty == 0) return kept.at(top, ix);
        const double t = kept.at(top, ix) * (1 - tx) + kept.at(top, ix + 1) * tx;
        const double b = kept.at(bottom, ix) * (1 - tx) + kept.at(bottom, ix + 1) * tx;
        return static_cast<float>(t * (1 - ty) + b * ty);
    };
    // Where both columns lie inside the block: straight from the rows.
    const int i0 = std::clamp(-dx, xa, xb), i1 = std::clamp(width - dx - 1, i0, xb);
    int x = xa;
    for (; x < i0; ++x) out[x - xa] = sample(x);
    const float* t0 = top + dx - kept.x0() + x;
    const float* b0 = bottom + dx - kept.x0() + x;
    const int count = i1 - x;
    float* o = out + (x - xa);
    if (tx == 0 && ty == 0) {
        std::copy_n(t0, count, o);
    } else if (ty == 0) {
        // The lower row weighs nothing: b · 0 adds nothing to t · 1.
        runLoop(
            [count, tx](const float* __restrict t0, float* __restrict o) LUMORA_LOOP {
                for (int i = 0; i < count; ++i) o[i] = static_cast<float>(t0[i] * (1 - tx) + t0[i + 1] * tx);
            },
            t0, o);
    } else {
        runLoop(
            [count, tx, ty](const float* __restrict t0, const float* __restrict b0, float* __restrict o) LUMORA_LOOP {
                for (int i = 0; i < count; ++i) {
                    const double t = t0[i] * (1 - tx) + t0[i + 1] * tx;
                    const double b = b0[i] * (1 - tx) + b0[i + 1] * tx;
                    o[i] = static_cast<float>(t * (1 - ty) + b * ty);
                }
            },
            t0, b0, o);
    }
    x = i1;
    for (; x < xb; ++x) out[x - xa] = sample(x);
}

// Block row y's alpha bytes: transparent beyond the source rect, or its edge pixels
// repeated (rows beyond it are only asked for then).
void alphaBytes(const FilterRows& rows, int y, uint8_t* out) {
    const FilterMargins& m = rows.margins;
    const int w = rows.width;
    const uint32_t* src = rows.source + size_t(std::clamp(y - m.top, 0, rows.height - 1)) * rows.sourceStride;
    std::fill(out, out + m.left, rows.clampEdges ? uint8_t(src[0] >> 24) : uint8_t(0));
    uint8_t* __restrict o = out + m.left;
    for (int x = 0; x < w; ++x) o[x] = uint8_t(src[x] >> 24);
    std::fill(out + m.left + w, out + m.left + w + m.right, rows.clampEdges ? uint8_t(src[w - 1] >> 24) : uint8_t(0));
}

// The block's alpha blurred in fixed point (not inverted): its horizontal passes once, then
// in bands of written rows the vertical ones, each written source row j handed to
// use(j, kept) as soon as the rows it reaches are in.
template <class Use>
void blurredBands(const FilterRows& rows, double blurX, double blurY, int quality, const Reach& reach, const Use& use) {
    const FilterMargins& m = rows.margins;
    const int W = m.left + rows.width + m.right, H = m.top + rows.height + m.bottom;
    const int top = m.top, left = m.left;
    const bool clamp = rows.clampEdges;
    // With clamped edges the edge row or column is always among those read.
    auto lowIn = [clamp](int v, int n) { return std::clamp(v, 0, clamp ? n - 1 : n); };
    auto highIn = [clamp](int v, int n) { return std::clamp(v, clamp ? 1 : 0, n); };
    BlurWindow window;
    window.x0 = lowIn(left + rows.x0 + reach.dxMin, W),
    window.x1 = std::max(window.x0, highIn(left + rows.x1 + reach.dxMax, W));
    window.y0 = lowIn(top + rows.y0 + reach.dyMin, H),
    window.y1 = std::max(window.y0, highIn(top + rows.y1 + reach.dyMax, H));
    window.dataY0 = top, window.dataY1 = top + rows.height;
    CoverageBlur blur(W, H, blurX, blurY, quality, clamp, window);
    const CoverageBlur::Fill fill = [&](int y, uint8_t* row) { alphaBytes(rows, y, row); };
    // Into another bitmap each band blurs its own rows' alpha as it goes, the source rows
    // still in cache when they are combined, unless the rows it repeats from its
    // neighbours would be many; in place every source row is read before any is written.
    const int bands = bandsFor(size_t(rows.y1 - rows.y0) * size_t(rows.x1 - rows.x0));
    const int repeated = 2 * (clampQuality(quality) * boxReach(blurY) + reach.dyMax - reach.dyMin);
    const uint32_t* sourceEnd = rows.source + size_t(rows.height - 1) * rows.sourceStride + size_t(rows.width);
    const uint32_t* destinationEnd =
        rows.destination + size_t(rows.y1 - rows.y0 - 1) * rows.destinationStride + size_t(rows.x1 - rows.x0);
    const bool apart = sourceEnd <= rows.destination || destinationEnd <= rows.source;
    const bool banded = apart && size_t(bands) * size_t(repeated) * 8 <= size_t(H);
    if (!banded) blur.horizontal(fill, bandsFor(size_t(W) * size_t(H)));
    const int slots = reach.dyMax - reach.dyMin + 1;
    const size_t lanes = size_t(window.x1 - window.x0);
    inRowBands(rows.y1 - rows.y0, rows.x1 - rows.x0, [&](int b0, int b1) {
        const int j0 = rows.y0 + b0, j1 = rows.y0 + b1;
        BlurredRows kept(slots, lanes, H, clamp, window.x0, W);
        int next = j0;
        auto lastRead = [&](int j) { return std::min(top + j + reach.dyMax, H - 1); };
        const int lo = std::max(window.y0, lowIn(top + j0 + reach.dyMin, H));
        const int hi = std::min(window.y1, highIn(top + j1 + reach.dyMax, H));
        blur.rows(
            lo, hi,
            [&](int y, const float* values) {
                kept.put(y, values);
                for (; next < j1 && lastRead(next) <= y; ++next) use(next, kept);
            },
            banded ? &fill : nullptr);
        for (; next < j1; ++next) use(next, kept);
    });
}

}  // namespace

void shadeRows(const FilterRows& rows, const Shade& shade) {
    if (rows.width <= 0 || rows.height <= 0) return;
    const FilterMargins& m = rows.margins;
    const double strength = shade.strength;
    auto scaled = [strength](double v) { return static_cast<float>(std::clamp(v * strength, 0.0, 1.0)); };
    const bool plain = !shade.knockout && !shade.hideObject;
    const int left = m.left, top = m.top;
    // Source row j's pixels from column i, n of them, combined with their coverage.
    auto combineSpan = [&](int j, int i, int n, const float* cov) {
        const uint32_t* src = rows.source + size_t(j) * rows.sourceStride + size_t(i);
        uint32_t* dst = rows.destination + size_t(j - rows.y0) * rows.destinationStride + size_t(i - rows.x0);
        thread_local std::vector<int> reached;
        thread_local std::vector<uint32_t> nothing;
        reached.resize(size_t(n)), nothing.resize(size_t(n));
        runLoop(
            [n](const float* __restrict cov, uint32_t* __restrict nothing) LUMORA_LOOP {
                for (int k = 0; k < n; ++k) nothing[k] = uint32_t(cov[k] <= 0);
            },
            cov, nothing.data());
        const int count = copyUntouched(src, dst, n, rows.force, shade.placement == Placement::Outer, plain,
                                        nothing.data(), reached.data());
        for (int r = 0; r < count; ++r) {
            const int k = reached[size_t(r)];
            dst[k] = combine(dst[k], effectAt(cov[k], shade.rgb, shade.alpha), shade.placement, shade.knockout,
                             shade.hideObject) |
                     rows.force;
        }
    };
    const bool moved = shade.shift.x != 0 || shade.shift.y != 0;
    if (fixedPoint(shade.blurX, shade.blurY)) {
        // The blur of the inverse is the inverse of the blur: beyond the block lies 1 - 0.
        const int n = rows.x1 - rows.x0, width = left + rows.width + m.right;
        if (n <= 0 || rows.y1 <= rows.y0) return;
        Reach reach;
        if (moved) reach.add(-shade.shift.x, -shade.shift.y, true);
        const bool invert = shade.invert;
        blurredBands(rows, shade.blurX, shade.blurY, shade.quality, reach, [&](int j, const BlurredRows& kept) {
            thread_local std::vector<float> cov, samples;
            cov.resize(size_t(n));
            const int by = top + j, bx = left + rows.x0;
            const float* blurred = kept.row(by) + (bx - kept.x0());
            if (moved) {
                samples.resize(size_t(n));
                sampleKept(kept, width, by, -shade.shift.x, -shade.shift.y, bx, bx + n, samples.data());
                blurred = samples.data();
            }
            runLoop(
                [n, invert, strength](const float* __restrict blurred, float* __restrict cov) LUMORA_LOOP {
                    for (int i = 0; i < n; ++i) {
                        const float v = invert ? 1 - blurred[i] : blurred[i];
                        cov[i] = static_cast<float>(std::clamp(v * strength, 0.0, 1.0));
                    }
                },
                blurred, cov.data());
            combineSpan(j, rows.x0, n, cov.data());
        });
        return;
    }
    KeptPlane kept(m.left + rows.width + m.right, m.top + rows.height + m.bottom);
    Plane& a = kept.plane;
    const Edge edge{rows.clampEdges ? Edge::Clamp : Edge::Value, shade.invert ? 1.f : 0.f};
    if (!moved) {
        // Each pixel's coverage is its own blurred alpha: combined as the blur hands it out.
        const int bx0 = left + rows.x0, bx1 = left + rows.x1;
        boxBlur(
            a, shade.blurX, shade.blurY, shade.quality, edge,
            [&](int y, float* row) { alphaRow(rows, shade.invert, y, row); },
            [&](int y, int x0, int x1, const float* values) {
                const int j = y - top, c0 = std::max(x0, bx0), c1 = std::min(x1, bx1);
                if (j < rows.y0 || j >= rows.y1 || c0 >= c1) return;
                thread_local std::vector<float> cov;
                cov.resize(size_t(c1 - c0));
                for (int x = c0; x < c1; ++x) cov[size_t(x - c0)] = scaled(values[x - x0]);
                combineSpan(j, c0 - left, c1 - c0, cov.data());
            });
        return;
    }
    blurredAlpha(rows, shade.invert, shade.blurX, shade.blurY, shade.quality, edge, a);
    writeRows(rows, [&](int j, const uint32_t*, uint32_t*, int n, float* cov) {
        const int by = top + j, bx = left + rows.x0;
        sampleSpan(a, by, -shade.shift.x, -shade.shift.y, bx, bx + n, edge, cov);
        for (int i = 0; i < n; ++i) cov[i] = scaled(cov[i]);
        combineSpan(j, rows.x0, n, cov);
    });
}

void bevelRows(const FilterRows& rows, const Bevel& bevel) {
    if (rows.width <= 0 || rows.height <= 0) return;
    const FilterMargins& m = rows.margins;
    const Point off = bevel.offset;
    const double strength = bevel.strength;
    const int left = rows.margins.left, top = rows.margins.top;
    // Source row j's n pixels from x0 lit across their samples of the blurred alpha.
    auto combineRow = [&](const uint32_t* src, uint32_t* dst, int n, const float* lit, const float* far) {
        thread_local std::vector<int> reached;
        thread_local std::vector<uint32_t> nothing;
        reached.resize(size_t(n)), nothing.resize(size_t(n));
        // Equal samples, or no strength, light nothing.
        const uint32_t dark = strength == 0 ? 1 : 0;
        runLoop(
            [n, dark](const float* __restrict lit, const float* __restrict far, uint32_t* __restrict nothing)
                LUMORA_LOOP {
                    for (int k = 0; k < n; ++k) nothing[k] = dark | uint32_t(lit[k] == far[k]);
                },
            lit, far, nothing.data());
        const int count = copyUntouched(src, dst, n, rows.force, bevel.placement == Placement::Outer, !bevel.knockout,
                                        nothing.data(), reached.data());
        for (int r = 0; r < count; ++r) {
            const int i = reached[size_t(r)];
            // The far side of an edge (seen from the light) is in shadow.
            const double v = double(lit[i]) - double(far[i]);
            const float shadow = static_cast<float>(std::clamp(v * strength, 0.0, 1.0));
            const float highlight = static_cast<float>(std::clamp(-v * strength, 0.0, 1.0));
            const uint32_t p = dst[i];
            if (untouched(p, std::max(highlight, shadow), bevel.placement, !bevel.knockout)) {
                dst[i] = p | rows.force;
                continue;
            }
            const Layer h = effectAt(highlight, bevel.highlightRgb, bevel.highlightAlpha);
            const Layer s = effectAt(shadow, bevel.shadowRgb, bevel.shadowAlpha);
            // The two never overlap much; lay the highlight over the shadow.
            const double k = 1 - h.a / 255.0;
            const Layer e{h.a + s.a * k, h.r + s.r * k, h.g + s.g * k, h.b + s.b * k};
            dst[i] = combine(p, e, bevel.placement, bevel.knockout, false) | rows.force;
        }
    };
    if (fixedPoint(bevel.blurX, bevel.blurY)) {
        const int n = rows.x1 - rows.x0, width = left + rows.width + m.right;
        if (n <= 0 || rows.y1 <= rows.y0) return;
        Reach reach;
        reach.add(-off.x, -off.y, true);
        reach.add(off.x, off.y, false);
        blurredBands(rows, bevel.blurX, bevel.blurY, bevel.quality, reach, [&](int j, const BlurredRows& kept) {
            thread_local std::vector<float> samples;
            samples.resize(size_t(n) * 2);
            const int by = top + j, bx = left + rows.x0;
            float* lit = samples.data();
            float* far = lit + n;
            sampleKept(kept, width, by, -off.x, -off.y, bx, bx + n, lit);
            sampleKept(kept, width, by, off.x, off.y, bx, bx + n, far);
            combineRow(rows.source + size_t(j) * rows.sourceStride + rows.x0,
                       rows.destination + size_t(j - rows.y0) * rows.destinationStride, n, lit, far);
        });
        return;
    }
    KeptPlane kept(m.left + rows.width + m.right, m.top + rows.height + m.bottom);
    Plane& a = kept.plane;
    const Edge edge{rows.clampEdges ? Edge::Clamp : Edge::Zero, 0};
    blurredAlpha(rows, false, bevel.blurX, bevel.blurY, bevel.quality, edge, a);
    writeRows(rows, [&](int j, const uint32_t* src, uint32_t* dst, int n, float* cov) {
        const int by = top + j, bx = left + rows.x0;
        float* lit = cov;
        float* far = cov + n;
        sampleSpan(a, by, -off.x, -off.y, bx, bx + n, edge, lit);
        sampleSpan(a, by, off.x, off.y, bx, bx + n, edge, far);
        combineRow(src, dst, n, lit, far);
    });
}

Point offsetOf(double distance, double angleDegrees) {
    double t = angleDegrees * std::numbers::pi / 180;
    return Point(distance * std::cos(t), distance * std::sin(t));
}

FilterMargins shadowMargins(double blurX, double blurY, int quality, Point shift) {
    FilterMargins m = blurMargins(blurX, blurY, quality);
    m.left += static_cast<int>(std::ceil(std::max(0.0, -shift.x)));
    m.right += static_cast<int>(std::ceil(std::max(0.0, shift.x)));
    m.top += static_cast<int>(std::ceil(std::max(0.0, -shift.y)));
    m.bottom += static_cast<int>(std::ceil(std::max(0.0, shift.y)));
    return m;
}

}  // namespace aeris::filterkernel
