#include "aeris/display/FilterKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <system_error>
#include <thread>

#include "aeris/display/PixelMath.h"

namespace aeris::filterkernel {

namespace {

std::atomic<int> bandLimit{0};

// Runs work(begin, end) over 0..count in up to eight bands on threads of their own when the
// count is large; the bands never share an index.
template <class Work>
void inBands(size_t count, const Work& work) {
    constexpr size_t kParallel = size_t(1) << 18;
    int bands = count < kParallel ? 1 : int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    if (const int limit = bandLimit.load()) bands = std::min(bands, limit);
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
    const int ix0 = std::clamp(std::max(0, -dx), xa, xb), ix1 = std::clamp(std::min(a.width, a.width - dx - 1), ix0, xb);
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

}  // namespace

void shadeRows(const FilterRows& rows, const Shade& shade) {
    if (rows.width <= 0 || rows.height <= 0) return;
    const FilterMargins& m = rows.margins;
    KeptPlane kept(m.left + rows.width + m.right, m.top + rows.height + m.bottom);
    Plane& a = kept.plane;
    const Edge edge{rows.clampEdges ? Edge::Clamp : Edge::Value, shade.invert ? 1.f : 0.f};
    const double strength = shade.strength;
    auto scaled = [strength](double v) { return static_cast<float>(std::clamp(v * strength, 0.0, 1.0)); };
    const bool plain = !shade.knockout && !shade.hideObject;
    const int left = m.left, top = m.top;
    // Source row j's pixels from column i, n of them, combined with their coverage.
    auto combineSpan = [&](int j, int i, int n, const float* cov) {
        const uint32_t* src = rows.source + size_t(j) * rows.sourceStride + size_t(i);
        uint32_t* dst = rows.destination + size_t(j - rows.y0) * rows.destinationStride + size_t(i - rows.x0);
        for (int k = 0; k < n; ++k) {
            const uint32_t p = src[k];
            dst[k] = (untouched(p, cov[k], shade.placement, plain)
                          ? p
                          : combine(p, effectAt(cov[k], shade.rgb, shade.alpha), shade.placement, shade.knockout,
                                    shade.hideObject)) |
                     rows.force;
        }
    };
    if (shade.shift.x == 0 && shade.shift.y == 0) {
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
    KeptPlane kept(m.left + rows.width + m.right, m.top + rows.height + m.bottom);
    Plane& a = kept.plane;
    const Edge edge{rows.clampEdges ? Edge::Clamp : Edge::Zero, 0};
    blurredAlpha(rows, false, bevel.blurX, bevel.blurY, bevel.quality, edge, a);
    const Point off = bevel.offset;
    const double strength = bevel.strength;
    const int left = rows.margins.left, top = rows.margins.top;
    writeRows(rows, [&](int j, const uint32_t* src, uint32_t* dst, int n, float* cov) {
        const int by = top + j, bx = left + rows.x0;
        float* lit = cov;
        float* far = cov + n;
        sampleSpan(a, by, -off.x, -off.y, bx, bx + n, edge, lit);
        sampleSpan(a, by, off.x, off.y, bx, bx + n, edge, far);
        for (int i = 0; i < n; ++i) {
            // The far side of an edge (seen from the light) is in shadow.
            const double v = double(lit[i]) - double(far[i]);
            const float shadow = static_cast<float>(std::clamp(v * strength, 0.0, 1.0));
            const float highlight = static_cast<float>(std::clamp(-v * strength, 0.0, 1.0));
            const uint32_t p = src[i];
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
