#include "aeris/display/MeshRaster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

namespace aeris {

bool textureToDevice(const Point t[3], const Point p[3], Matrix& out) {
    double dt1x = t[1].x - t[0].x, dt1y = t[1].y - t[0].y;
    double dt2x = t[2].x - t[0].x, dt2y = t[2].y - t[0].y;
    double det = dt1x * dt2y - dt2x * dt1y;
    if (std::abs(det) < 1e-12) return false;
    double dp1x = p[1].x - p[0].x, dp1y = p[1].y - p[0].y;
    double dp2x = p[2].x - p[0].x, dp2y = p[2].y - p[0].y;
    double a = (dp1x * dt2y - dp2x * dt1y) / det;
    double c = (-dp1x * dt2x + dp2x * dt1x) / det;
    double b = (dp1y * dt2y - dp2y * dt1y) / det;
    double d = (-dp1y * dt2x + dp2y * dt1x) / det;
    out = Matrix(a, b, c, d, p[0].x - (a * t[0].x + c * t[0].y), p[0].y - (b * t[0].x + d * t[0].y));
    const double m = out.determinant();
    return std::isfinite(m) && std::abs(m) > 1e-14 && std::isfinite(out.tx) && std::isfinite(out.ty);
}

MeshRaster::MeshRaster(const std::vector<Point>& device, const std::vector<double>& uv,
                       const std::vector<std::array<int, 3>>& triangles, const Texture& texture)
    : texture_(texture) {
    tris_.reserve(triangles.size());
    const double W = texture.width, H = texture.height;
    for (const auto& tri : triangles) {
        Tri t{{device[size_t(tri[0])], device[size_t(tri[1])], device[size_t(tri[2])]}, Matrix(), 0, 0};
        Point tc[3];
        for (int k = 0; k < 3; ++k) tc[k] = Point(uv[size_t(tri[k]) * 2] * W, uv[size_t(tri[k]) * 2 + 1] * H);
        Matrix toDevice;
        if (!textureToDevice(tc, t.p, toDevice)) continue;
        t.toTexture = toDevice;
        t.toTexture.invert();
        t.top = std::min({t.p[0].y, t.p[1].y, t.p[2].y});
        t.bottom = std::max({t.p[0].y, t.p[1].y, t.p[2].y});
        tris_.push_back(t);
    }
}

std::vector<int> MeshRaster::crossing(int y0, int y1) const {
    std::vector<int> out;
    for (int i = 0; i < size(); ++i) {
        const Tri& t = tris_[size_t(i)];
        if (std::max(y0, int(std::ceil(t.top - 0.5))) < std::min(y1, int(std::ceil(t.bottom - 0.5)))) out.push_back(i);
    }
    return out;
}

double MeshRaster::work(int w, int h) const {
    double work = 0;
    for (const Tri& t : tris_) {
        const double tw = std::max({t.p[0].x, t.p[1].x, t.p[2].x}) - std::min({t.p[0].x, t.p[1].x, t.p[2].x});
        work += std::min(tw, double(w)) * std::min(t.bottom - t.top, double(h));
    }
    return work;
}

void MeshRaster::drawRow(int index, int y, int x0, int x1, uint32_t* row) const {
    const Tri& t = tris_[size_t(index)];
    if (y < int(std::ceil(t.top - 0.5)) || y >= int(std::ceil(t.bottom - 0.5))) return;
    constexpr double tie = 1.0 / 65536;
    // floor without a library call (texture coordinates stay far inside the int range).
    auto floorInt = [](double d) {
        const int i = int(d);
        return d < i ? i - 1 : i;
    };
    const int W = texture_.width, H = texture_.height;
    const bool repeat = texture_.repeat;
    auto wrap = [repeat](int i, int n) {
        if (i >= 0 && i < n) return i;
        if (!repeat) return i < 0 ? 0 : n - 1;
        i %= n;
        return i < 0 ? i + n : i;
    };
    const double yc = y + 0.5;
    double xs[2];
    int found = 0;
    for (int e = 0; e < 3 && found < 2; ++e) {
        const Point& p = t.p[e];
        const Point& q = t.p[(e + 1) % 3];
        const Point& lo = p.y < q.y ? p : q;
        const Point& hi = p.y < q.y ? q : p;
        if (!(lo.y <= yc && yc < hi.y)) continue;
        xs[found++] = lo.x + (yc - lo.y) * (hi.x - lo.x) / (hi.y - lo.y);
    }
    if (found < 2) return;
    const double left = std::min(xs[0], xs[1]), right = std::max(xs[0], xs[1]);
    const int xa = std::max(x0, int(std::ceil(left - 0.5))), xb = std::min(x1, int(std::ceil(right - 0.5)));
    if (xa >= xb) return;
    const Matrix& a = t.toTexture;
    const uint32_t* tex = texture_.pixels;
    const size_t stride = texture_.stride;
    double u = a.a * (xa + 0.5) + a.c * yc + a.tx, v = a.b * (xa + 0.5) + a.d * yc + a.ty;
    auto over = [](uint32_t src, uint32_t& dst) {
        const uint32_t sa = src >> 24;
        if (sa == 255) {
            dst = src;
        } else if (src != 0) {
            const uint32_t d = dst, keep = 255 - sa;
            uint32_t r = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const uint32_t c = ((d >> shift) & 0xFF) * keep + 128;
                r |= std::min<uint32_t>(255, ((src >> shift) & 0xFF) + ((c + (c >> 8)) >> 8)) << shift;
            }
            dst = r;
        }
    };
    // Where the span's texels all lie inside the texture no coordinate wraps, and floor is
    // truncation. The coordinates change linearly: the ends bound them, with a margin far
    // above what the loop's sums can drift from the products.
    {
        const double last = double(xb - 1 - xa);
        const double ue = u + a.a * last, ve = v + a.b * last;
        constexpr double margin = 1.0 / 1024;
        const double ulo = std::min(u, ue) - tie - margin, uhi = std::max(u, ue) - tie + margin;
        const double vlo = std::min(v, ve) - tie - margin, vhi = std::max(v, ve) - tie + margin;
        if (ulo >= 0 && vlo >= 0 && uhi < W && vhi < H) {
            for (int x = xa; x < xb; ++x, u += a.a, v += a.b)
                over(tex[size_t(int(v - tie)) * stride + size_t(int(u - tie))], row[x]);
            return;
        }
    }
    for (int x = xa; x < xb; ++x, u += a.a, v += a.b) {
        const int tx = wrap(floorInt(u - tie), W), ty = wrap(floorInt(v - tie), H);
        over(tex[size_t(ty) * stride + size_t(tx)], row[x]);
    }
}

void drawHalved(const MeshRaster& raster, uint32_t* target, size_t stride, int w, int h, int threads) {
    if (w <= 0 || h <= 0) return;
    if (threads <= 0) threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    // Bands of a few rows, each with the triangles that reach it.
    constexpr int kBandRows = 16;
    const int bands = (h + kBandRows - 1) / kBandRows;
    std::atomic<int> next{0};
    auto run = [&] {
        std::vector<uint32_t> rows(size_t(w) * 4);
        uint32_t* top = rows.data();
        uint32_t* bottom = top + size_t(w) * 2;
        for (int b = next++; b < bands; b = next++) {
            const int y0 = b * kBandRows, y1 = std::min(h, y0 + kBandRows);
            const std::vector<int> tris = raster.crossing(2 * y0, 2 * y1);
            for (int y = y0; y < y1; ++y) {
                std::fill(rows.begin(), rows.end(), 0u);
                for (const int t : tris) {
                    raster.drawRow(t, 2 * y, 0, 2 * w, top);
                    raster.drawRow(t, 2 * y + 1, 0, 2 * w, bottom);
                }
                uint32_t* out = target + size_t(y) * stride;
                for (int x = 0; x < w; ++x) {
                    const uint32_t p[4] = {top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]};
                    // Two channels at a time: four sums of bytes stay below 2^10 per lane.
                    const uint32_t rb = (p[0] & 0x00FF00FFu) + (p[1] & 0x00FF00FFu) + (p[2] & 0x00FF00FFu) +
                                        (p[3] & 0x00FF00FFu) + 0x00020002u;
                    const uint32_t ag = ((p[0] >> 8) & 0x00FF00FFu) + ((p[1] >> 8) & 0x00FF00FFu) +
                                        ((p[2] >> 8) & 0x00FF00FFu) + ((p[3] >> 8) & 0x00FF00FFu) + 0x00020002u;
                    out[x] = ((rb >> 2) & 0x00FF00FFu) | (((ag >> 2) & 0x00FF00FFu) << 8);
                }
            }
        }
    };
    std::vector<std::thread> workers;
    for (int t = 1; t < std::min(threads, bands); ++t) {
        try {
            workers.emplace_back(run);
        } catch (const std::system_error&) {
            break;  // the threads there are share the rows
        }
    }
    run();
    for (auto& t : workers) t.join();
}

}  // namespace aeris
