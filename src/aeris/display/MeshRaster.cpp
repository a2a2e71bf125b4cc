/*
 * Draws textured triangles into rows of premultiplied ARGB pixels, and can also draw them at
 * double size and average the result down. The constructor stores for each kept triangle a map
 * from device pixels back to texels. span cuts a triangle with one row's centre line, and drawRow
 * or drawRows steps through the texture along that cut. Both rely on span, so the plain and the
 * four-row path choose the same pixels and texels. drawHalved shares one raster between threads,
 * which only read it, and gives each band of target rows to a single thread.
 */
#include "aeris/display/MeshRaster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "aeris/core/OnThreads.h"
#include "aeris/display/WideLoop.h"

namespace aeris {

// The map is solved from the edge vectors at t[0]: both texture edges must land on the device
// edges, and the translation then puts t[0] on p[0]. Texture points (0,0), (4,0), (0,4) and device
// points (10,10), (18,10), (10,18) give det 16, a = 8·4/16 = 2 and tx = 10.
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
    // A device triangle squashed to a line gives a determinant near zero, and the constructor
    // could not invert its map. NaN input gets past the comparison with det above and is stopped
    // by the finite tests.
    const double m = out.determinant();
    return std::isfinite(m) && std::abs(m) > 1e-14 && std::isfinite(out.tx) && std::isfinite(out.ty);
}

// Each triangle index must have a point in device and a pair in uv. The pixels are not copied, so
// they must outlive all drawing. The stride product is computed in double so that it cannot wrap
// before the comparison with the largest int32.
MeshRaster::MeshRaster(const std::vector<Point>& device, const std::vector<double>& uv,
                       const std::vector<std::array<int, 3>>& triangles, const Texture& texture)
    : texture_(texture),
      wideIndex_(texture.width > 0 && texture.height > 0 &&
                 double(texture.stride) * (texture.height - 1) + texture.width <= 2147483647.0) {
    tris_.reserve(triangles.size());
    const double W = texture.width, H = texture.height;
    for (const auto& tri : triangles) {
        Tri t{{device[size_t(tri[0])], device[size_t(tri[1])], device[size_t(tri[2])]}, Matrix(), 0, 0};
        Point tc[3];
        for (int k = 0; k < 3; ++k) tc[k] = Point(uv[size_t(tri[k]) * 2] * W, uv[size_t(tri[k]) * 2 + 1] * H);
        Matrix toDevice;
        // A dropped triangle leaves no gap in tris_, so indexes count the kept triangles, not the
        // caller's list. A texture of zero width or height puts its texture points on one line, so
        // no triangle is kept and drawRow never wraps by zero.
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
        // Must round as span does: a row counts when its centre y + 0.5 lies from top up to, but
        // not including, bottom. Top 1.2 and bottom 1.4 both round to 1, so such a sliver reaches
        // no row.
        if (std::max(y0, int(std::ceil(t.top - 0.5))) < std::min(y1, int(std::ceil(t.bottom - 0.5)))) out.push_back(i);
    }
    return out;
}

double MeshRaster::work(int w, int h) const {
    double work = 0;
    for (const Tri& t : tris_) {
        const double tw = std::max({t.p[0].x, t.p[1].x, t.p[2].x}) - std::min({t.p[0].x, t.p[1].x, t.p[2].x});
        // The box is limited to the target's size, wherever it lies: a 300 x 50 box on a 200 x 100
        // target adds 200·50 = 10000. Overlapping triangles count in full.
        work += std::min(tw, double(w)) * std::min(t.bottom - t.top, double(h));
    }
    return work;
}

namespace {

// Taken off u and v before the floor, so that a coordinate exactly on a texel border goes to the
// lower texel: 3.0 reads texel 2. span's bounds and every drawing loop must apply the same shift.
constexpr double kTie = 1.0 / 65536;

void over(uint32_t src, uint32_t& dst) {
    const uint32_t sa = src >> 24;
    if (sa == 255) {
        dst = src;
    } else if (src != 0) {
        // The shifts divide by 255 with rounding. For alpha 128 over a channel of 200, 200·127 +
        // 128 = 25528, plus 99, shifted by 8 gives 100 (99.6 exactly). The min keeps a sum above
        // 255 from carrying into the next channel.
        const uint32_t d = dst, keep = 255 - sa;
        uint32_t r = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t c = ((d >> shift) & 0xFF) * keep + 128;
            r |= std::min<uint32_t>(255, ((src >> shift) & 0xFF) + ((c + (c >> 8)) >> 8)) << shift;
        }
        dst = r;
    }
}

// A span whose texels all lie inside the texture: floor is truncation and nothing wraps.
void drawInside(const uint32_t* tex, size_t stride, double u, double v, double du, double dv, uint32_t* dst, int n) {
    for (int i = 0; i < n; ++i, u += du, v += dv)
        over(tex[size_t(int(v - kTie)) * stride + size_t(int(u - kTie))], dst[i]);
}

#if defined(__x86_64__)
// Four rows' inside spans side by side, one row a lane: each lane adds the steps in the
// order the plain loop does, so every lane sees the plain loop's coordinates. Lanes off in
// `live` write to `base`'s dummy row. u and v come back advanced by n.
__attribute__((target("avx2"))) void drawInsideWide(const uint32_t* tex, int stride, double u[4], double v[4],
                                                    double du, double dv, const int live[4], uint32_t* const base[4],
                                                    int n) {
    __m256d U = _mm256_loadu_pd(u), V = _mm256_loadu_pd(v);
    const __m256d DU = _mm256_set1_pd(du), DV = _mm256_set1_pd(dv), tie = _mm256_set1_pd(kTie);
    const __m128i S = _mm_set1_epi32(stride);
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(live));
    // Lanes off fetch texel 0 made opaque, so that they never hold the others back.
    const uint32_t dead0 = live[0] ? 0 : 0xFF000000u, dead1 = live[1] ? 0 : 0xFF000000u;
    const uint32_t dead2 = live[2] ? 0 : 0xFF000000u, dead3 = live[3] ? 0 : 0xFF000000u;
    uint32_t* const b0 = base[0];
    uint32_t* const b1 = base[1];
    uint32_t* const b2 = base[2];
    uint32_t* const b3 = base[3];
    for (int i = 0; i < n; ++i) {
        const __m128i tx = _mm256_cvttpd_epi32(_mm256_sub_pd(U, tie));
        const __m128i ty = _mm256_cvttpd_epi32(_mm256_sub_pd(V, tie));
        const __m128i at = _mm_add_epi32(_mm_mullo_epi32(ty, S), tx);
        // The indices through memory and four plain loads: quicker here than a gather.
        alignas(16) int at4[4];
        // A live lane's -1 keeps its index, and a 0 turns the index into 0, so a lane that is off
        // still loads an existing texel.
        _mm_store_si128(reinterpret_cast<__m128i*>(at4), _mm_and_si128(at, mask));
        U = _mm256_add_pd(U, DU);
        V = _mm256_add_pd(V, DV);
        const uint32_t s0 = tex[at4[0]] | dead0, s1 = tex[at4[1]] | dead1;
        const uint32_t s2 = tex[at4[2]] | dead2, s3 = tex[at4[3]] | dead3;
        // The AND reaches 0xFF000000 only when all four alphas are 255, and then plain stores do
        // what over would do.
        if ((s0 & s1 & s2 & s3) >= 0xFF000000u) {
            b0[i] = s0, b1[i] = s1, b2[i] = s2, b3[i] = s3;
        } else {
            over(s0, b0[i]), over(s1, b1[i]), over(s2, b2[i]), over(s3, b3[i]);
        }
    }
    _mm256_storeu_pd(u, U);
    _mm256_storeu_pd(v, V);
}
#endif

}  // namespace

bool MeshRaster::span(int index, int y, int x0, int x1, Span& s) const {
    const Tri& t = tris_[size_t(index)];
    if (y < int(std::ceil(t.top - 0.5)) || y >= int(std::ceil(t.bottom - 0.5))) return false;
    const double yc = y + 0.5;
    double xs[2];
    int found = 0;
    for (int e = 0; e < 3 && found < 2; ++e) {
        const Point& p = t.p[e];
        const Point& q = t.p[(e + 1) % 3];
        // Ordering the ends by y makes two triangles compute a shared edge from the same operands,
        // so their crossings are equal to the last bit and leave neither gap nor overlap.
        const Point& lo = p.y < q.y ? p : q;
        const Point& hi = p.y < q.y ? q : p;
        // A vertex exactly on the centre line counts for the edge that starts there, not for the
        // one that ends there. Horizontal edges never pass, which also keeps the division below
        // from dividing by zero.
        if (!(lo.y <= yc && yc < hi.y)) continue;
        xs[found++] = lo.x + (yc - lo.y) * (hi.x - lo.x) / (hi.y - lo.y);
    }
    if (found < 2) return false;
    const double left = std::min(xs[0], xs[1]), right = std::max(xs[0], xs[1]);
    // A pixel belongs to the span when its centre is at or after left and before right: 2.5 to 5.5
    // gives pixels 2, 3 and 4, and a neighbour starting at 5.5 begins with pixel 5.
    s.xa = std::max(x0, int(std::ceil(left - 0.5)));
    s.xb = std::min(x1, int(std::ceil(right - 0.5)));
    if (s.xa >= s.xb) return false;
    const Matrix& a = t.toTexture;
    s.u = a.a * (s.xa + 0.5) + a.c * yc + a.tx;
    s.v = a.b * (s.xa + 0.5) + a.d * yc + a.ty;
    // The coordinates change linearly: the ends bound them, with a margin far above what
    // the loop's sums can drift from the products.
    const double last = double(s.xb - 1 - s.xa);
    const double ue = s.u + a.a * last, ve = s.v + a.b * last;
    constexpr double margin = 1.0 / 1024;
    const double ulo = std::min(s.u, ue) - kTie - margin, uhi = std::max(s.u, ue) - kTie + margin;
    const double vlo = std::min(s.v, ve) - kTie - margin, vhi = std::max(s.v, ve) - kTie + margin;
    s.inside = ulo >= 0 && vlo >= 0 && uhi < texture_.width && vhi < texture_.height;
    return true;
}

void MeshRaster::drawRow(int index, int y, int x0, int x1, uint32_t* row) const {
    Span s;
    if (!span(index, y, x0, x1, s)) return;
    const Matrix& a = tris_[size_t(index)].toTexture;
    const uint32_t* tex = texture_.pixels;
    const size_t stride = texture_.stride;
    if (s.inside) return drawInside(tex, stride, s.u, s.v, a.a, a.b, row + s.xa, s.xb - s.xa);
    // floor without a library call (texture coordinates stay far inside the int range).
    auto floorInt = [](double d) {
        // The cast cuts towards zero, so -0.3 becomes 0 and the comparison takes it down to -1.
        const int i = int(d);
        return d < i ? i - 1 : i;
    };
    const int W = texture_.width, H = texture_.height;
    const bool repeat = texture_.repeat;
    auto wrap = [repeat](int i, int n) {
        // With n = 4, index -1 becomes 3 when repeating and 0 otherwise; index 5 becomes 1 or 3.
        if (i >= 0 && i < n) return i;
        if (!repeat) return i < 0 ? 0 : n - 1;
        i %= n;
        return i < 0 ? i + n : i;
    };
    double u = s.u, v = s.v;
    for (int x = s.xa; x < s.xb; ++x, u += a.a, v += a.b) {
        const int tx = wrap(floorInt(u - kTie), W), ty = wrap(floorInt(v - kTie), H);
        over(tex[size_t(ty) * stride + size_t(tx)], row[x]);
    }
}

void MeshRaster::drawRows(int index, int y, int n, int x0, int x1, uint32_t* const rows[4], uint32_t* spare) const {
#if defined(__x86_64__)
    Span s[4];
    int live[4] = {0, 0, 0, 0}, lanes = 0, common = x1 - x0;
    for (int r = 0; r < n; ++r)
        if (span(index, y + r, x0, x1, s[r]) && s[r].inside && wideIndex_) {
            live[r] = -1;
            ++lanes;
            common = std::min(common, s[r].xb - s[r].xa);
        }
    if (lanes >= 2 && common > 0 && WideVectors::on()) {
        const Matrix& a = tris_[size_t(index)].toTexture;
        double u[4] = {0, 0, 0, 0}, v[4] = {0, 0, 0, 0};
        uint32_t* base[4];
        for (int r = 0; r < 4; ++r) {
            // Rows from n on are never live, so they write to spare and rows[r] is not read for
            // them.
            base[r] = live[r] ? rows[r] + s[r].xa : spare;
            if (live[r]) u[r] = s[r].u, v[r] = s[r].v;
        }
        drawInsideWide(texture_.pixels, int(texture_.stride), u, v, a.a, a.b, live, base, common);
        for (int r = 0; r < n; ++r) {
            // Live spans of 40, 38 and 41 pixels share 38 steps; u and v already stand behind
            // those, so the tails of 2, 0 and 3 pixels continue the same sums. Other rows go whole
            // through drawRow, which returns at once where the triangle misses the row.
            if (live[r])
                drawInside(texture_.pixels, texture_.stride, u[r], v[r], a.a, a.b, base[r] + common,
                           s[r].xb - s[r].xa - common);
            else
                drawRow(index, y + r, x0, x1, rows[r]);
        }
        return;
    }
#endif
    (void)spare;
    for (int r = 0; r < n; ++r) drawRow(index, y + r, x0, x1, rows[r]);
}

void drawHalved(const MeshRaster& raster, uint32_t* target, size_t stride, int w, int h, int threads) {
    if (w <= 0 || h <= 0) return;
    if (threads <= 0) threads = int(std::clamp(aeris::usableCores(), 1u, 16u));
    // Bands of a few rows, each with the triangles that reach it.
    constexpr int kBandRows = 16;
    const int bands = (h + kBandRows - 1) / kBandRows;
    std::atomic<int> next{0};
    auto halveRows = [](const uint32_t* __restrict top, const uint32_t* __restrict bottom, uint32_t* __restrict out,
                        int n) LUMORA_LOOP {
        for (int x = 0; x < n; ++x) {
            const uint32_t p[4] = {top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]};
            // Two channels at a time: four sums of bytes stay below 2^10 per lane.
            const uint32_t rb =
                (p[0] & 0x00FF00FFu) + (p[1] & 0x00FF00FFu) + (p[2] & 0x00FF00FFu) + (p[3] & 0x00FF00FFu) + 0x00020002u;
            const uint32_t ag = ((p[0] >> 8) & 0x00FF00FFu) + ((p[1] >> 8) & 0x00FF00FFu) +
                                ((p[2] >> 8) & 0x00FF00FFu) + ((p[3] >> 8) & 0x00FF00FFu) + 0x00020002u;
            // The 2 added to each lane rounds the quarter: bytes 1, 1, 2, 2 sum to 6, and 8 >> 2
            // is 2. The masks drop the low bits that the shift pulls in from the lane above.
            out[x] = ((rb >> 2) & 0x00FF00FFu) | (((ag >> 2) & 0x00FF00FFu) << 8);
        }
    };
    auto run = [&] {
        // Two target rows a step: four double-size rows, drawn side by side.
        std::vector<uint32_t> rows(size_t(w) * 10);
        uint32_t* const sample[4] = {rows.data(), rows.data() + size_t(w) * 2, rows.data() + size_t(w) * 4,
                                     rows.data() + size_t(w) * 6};
        uint32_t* const spare = rows.data() + size_t(w) * 8;
        // The counter gives each band to one thread, so no two threads write the same target row
        // and the result does not depend on which thread takes it.
        for (int b = next++; b < bands; b = next++) {
            const int y0 = b * kBandRows, y1 = std::min(h, y0 + kBandRows);
            const std::vector<int> tris = raster.crossing(2 * y0, 2 * y1);
            for (int y = y0; y < y1; y += 2) {
                const int outRows = std::min(2, y1 - y);
                // The buffer is reused, so the samples must be transparent again before each step.
                // With an odd h the last step has one target row and clears and draws two sample
                // rows only.
                std::fill(rows.begin(), rows.begin() + ptrdiff_t(w) * 4 * outRows, 0u);
                for (const int t : tris) raster.drawRows(t, 2 * y, 2 * outRows, 0, 2 * w, sample, spare);
                for (int k = 0; k < outRows; ++k)
                    filterkernel::runLoop(halveRows, sample[2 * k], sample[2 * k + 1], target + size_t(y + k) * stride,
                                          w);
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
    // The workers use this function's locals by reference, so they must all end before it returns.
    for (auto& t : workers) t.join();
}

}  // namespace aeris
