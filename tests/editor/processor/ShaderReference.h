#pragma once

// The formulas of the shipped shaders on the CPU, in double precision, each written from
// the formula beside its shader: the GL results must match them within 2/255.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace editor::processor::test {

struct V4 {
    double r = 0, g = 0, b = 0, a = 0;
};
struct V3 {
    double r = 0, g = 0, b = 0;
};
inline V3 operator+(V3 x, V3 y) { return {x.r + y.r, x.g + y.g, x.b + y.b}; }
inline V3 operator-(V3 x, V3 y) { return {x.r - y.r, x.g - y.g, x.b - y.b}; }
inline V3 operator*(V3 x, double s) { return {x.r * s, x.g * s, x.b * s}; }
inline V3 operator*(V3 x, V3 y) { return {x.r * y.r, x.g * y.g, x.b * y.b}; }
inline V3 operator+(V3 x, double s) { return {x.r + s, x.g + s, x.b + s}; }
inline V3 all(double v) { return {v, v, v}; }
inline V4 operator+(V4 x, V4 y) { return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a}; }
inline V4 operator-(V4 x, V4 y) { return {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a}; }
inline V4 operator*(V4 x, double s) { return {x.r * s, x.g * s, x.b * s, x.a * s}; }
inline double mix(double x, double y, double t) { return x + (y - x) * t; }
inline V3 mix(V3 x, V3 y, double t) { return x + (y - x) * t; }
inline V4 mix(V4 x, V4 y, double t) { return x + (y - x) * t; }
inline double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
inline double fract(double v) { return v - std::floor(v); }
inline double luma(V3 c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }
inline V3 straight(V4 p) {
    if (p.a <= 0) return {};
    return {clamp01(p.r / p.a), clamp01(p.g / p.a), clamp01(p.b / p.a)};
}
inline double luma(V4 p) { return luma(straight(p)); }

// Premultiplied 0xAARRGGBB words of one image; samples repeat the edge of `limit`.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint32_t> words;
    V4 at(int x, int y) const {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        const std::uint32_t w = words[std::size_t(y) * std::size_t(width) + std::size_t(x)];
        return {((w >> 16) & 255) / 255.0, ((w >> 8) & 255) / 255.0, (w & 255) / 255.0, (w >> 24) / 255.0};
    }
    V4 bilinear(double tx, double ty) const {
        const double fx = tx - 0.5, fy = ty - 0.5;
        const double ix = std::floor(fx), iy = std::floor(fy);
        const double wx = fx - ix, wy = fy - iy;
        const int x = int(ix), y = int(iy);
        return mix(mix(at(x, y), at(x + 1, y), wx), mix(at(x, y + 1), at(x + 1, y + 1), wx), wy);
    }
    double edge(int x, int y) const {
        auto L = [&](int dx, int dy) { return luma(at(x + dx, y + dy)); };
        const double gx = (L(1, -1) + 2 * L(1, 0) + L(1, 1)) - (L(-1, -1) + 2 * L(-1, 0) + L(-1, 1));
        const double gy = (L(-1, 1) + 2 * L(0, 1) + L(1, 1)) - (L(-1, -1) + 2 * L(0, -1) + L(1, -1));
        return std::sqrt(gx * gx + gy * gy) * 0.25;
    }
};

// Parameter values as the engine receives them: numbers (doesScale already applied) and
// colours as their components.
struct Params {
    std::map<std::string, double> n;
    std::map<std::string, V3> c;
    double operator[](const std::string& k) const { return n.at(k); }
    V3 color(const std::string& k) const { return c.at(k); }
};

inline std::uint32_t word(V4 p) {
    auto byte = [](double v) { return std::uint32_t(std::lround(clamp01(v) * 255)); };
    return byte(p.a) << 24 | byte(p.r) << 16 | byte(p.g) << 8 | byte(p.b);
}

using LocalFormula = std::function<V3(V3 c, double L, const Params&)>;
using PositionFormula = std::function<V4(const Image&, int x, int y, double Px, double Py, const Params&)>;

inline V4 withAlpha(V3 c, double a) {
    return {clamp01(c.r) * a, clamp01(c.g) * a, clamp01(c.b) * a, a};
}

inline double posterizeStep(double y, double k) { return std::floor(y) + clamp01((fract(y) - 0.5) * k + 0.5); }
inline double softLight(double a) {
    if (a <= 0.5) return a - (1 - 2 * a) * a * (1 - a);
    const double d = a <= 0.25 ? ((16 * a - 12) * a + 4) * a : std::sqrt(a);
    return a + (2 * a - 1) * (d - a);
}

// The whole image through the shader's formula; pixel centres P in the same pixels.
// Defined in ShaderReference.cpp, which is compiled optimised: over every shader and
// every pixel of the tiled case it was most of this binary's run at -O0.
Image reference(const std::string& id, const Image& im, const Params& p);

}  // namespace editor::processor::test
