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

void combineEffect(PixelBuffer& buf, const Plane& coverage, uint32_t rgb, double alpha, Placement placement,
                   bool knockout, bool hideObject) {
    uint32_t* px = buf.data();
    const bool plain = !knockout && !hideObject;
    inBands(coverage.v.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (untouched(px[i], coverage.v[i], placement, plain)) continue;
            px[i] = combine(px[i], effectAt(coverage.v[i], rgb, alpha), placement, knockout, hideObject);
        }
    });
}

void combineTwoEffects(PixelBuffer& buf, const Plane& cov1, uint32_t rgb1, double alpha1, const Plane& cov2,
                       uint32_t rgb2, double alpha2, Placement placement, bool knockout) {
    uint32_t* px = buf.data();
    inBands(cov1.v.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            if (untouched(px[i], std::max(cov1.v[i], cov2.v[i]), placement, !knockout)) continue;
            Layer a = effectAt(cov1.v[i], rgb1, alpha1);
            Layer b = effectAt(cov2.v[i], rgb2, alpha2);
            // The two never overlap much; lay the first over the second.
            double k = 1 - a.a / 255.0;
            Layer e{a.a + b.a * k, a.r + b.r * k, a.g + b.g * k, a.b + b.b * k};
            px[i] = combine(px[i], e, placement, knockout, false);
        }
    });
}

Point offsetOf(double distance, double angleDegrees) {
    double t = angleDegrees * std::numbers::pi / 180;
    return Point(distance * std::cos(t), distance * std::sin(t));
}

Plane coverage(const PixelBuffer& buf, bool invert, double blurX, double blurY, int quality, Point shift,
               double strength, bool clampEdges) {
    Plane a = alphaPlane(buf);
    if (invert)
        inBands(a.v.size(), [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) a.v[i] = 1 - a.v[i];
        });
    Edge edge{clampEdges ? Edge::Clamp : Edge::Value, invert ? 1.f : 0.f};
    boxBlur(a, blurX, blurY, quality, edge);
    auto scaled = [strength](double v) { return static_cast<float>(std::clamp(v * strength, 0.0, 1.0)); };
    if (shift.x == 0 && shift.y == 0) {
        inBands(a.v.size(), [&](size_t begin, size_t end) {
            for (size_t i = begin; i < end; ++i) a.v[i] = scaled(a.v[i]);
        });
        return a;
    }
    Plane out(a.width, a.height, Plane::Unfilled{});
    // The shift is the same for every pixel: whole steps and one pair of weights. Pixels whose
    // four neighbours lie inside take the direct path, the rest ask the edge.
    const double fx = std::floor(-shift.x), fy = std::floor(-shift.y);
    const double tx = -shift.x - fx, ty = -shift.y - fy;
    const int dx = static_cast<int>(fx), dy = static_cast<int>(fy);
    const int x0 = std::max(0, -dx), x1 = std::min(a.width, a.width - dx - 1);
    inBands(size_t(a.height) * size_t(a.width), [&](size_t begin, size_t end) {
        for (int y = int(begin / size_t(a.width)); y < int(end / size_t(a.width)); ++y) {
            const int sy = y + dy;
            float* row = &out.v[size_t(y) * a.width];
            const bool inside = sy >= 0 && sy + 1 < a.height;
            int x = 0;
            if (inside) {
                for (; x < std::min(x0, a.width); ++x) row[x] = scaled(a.sample(x - shift.x, y - shift.y, edge));
                const float* top = &a.v[size_t(sy) * a.width];
                const float* bottom = top + a.width;
                if (tx == 0 && ty == 0)
                    for (; x < x1; ++x) row[x] = scaled(top[x + dx]);
                for (; x < x1; ++x) {
                    const int s = x + dx;
                    const double t = top[s] * (1 - tx) + top[s + 1] * tx;
                    const double b = bottom[s] * (1 - tx) + bottom[s + 1] * tx;
                    row[x] = scaled(static_cast<float>(t * (1 - ty) + b * ty));
                }
            }
            for (; x < a.width; ++x) row[x] = scaled(a.sample(x - shift.x, y - shift.y, edge));
        }
    });
    return out;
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
