#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "aeris/display/MeshRaster.h"

using namespace aeris;

// A folded 3 x 3 mesh over a repeating texture with see-through texels: the halved draw
// is the mean of each 2 x 2 block of the double-size draw, the same on one thread or
// several (bands of rows), and covers pixels no triangle reaches with transparency.
TEST(MeshRaster, HalvedDrawIsTheMeanOfTheDoubleSizeDrawOnAnyThreads) {
    std::mt19937 random(22);
    const int TW = 13, TH = 11;
    std::vector<uint32_t> texels(size_t(TW) * TH);
    for (uint32_t& p : texels) {
        const uint32_t a = random() % 3 == 0 ? 255 : random() % 256;
        p = a << 24 | uint32_t(random() % (a + 1)) << 16 | uint32_t(random() % (a + 1)) << 8 | uint32_t(random() % (a + 1));
    }
    // The middle vertex pulled past its neighbour: two triangles overlap.
    const std::vector<Point> device = {{1, 2},   {30, 0},  {62, 3},  {0, 33},  {52, 30},
                                       {64, 34}, {2, 70},  {33, 66}, {70, 71}};
    std::vector<double> uv;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) uv.insert(uv.end(), {j * 1.5 - 0.25, i * 1.25});
    std::vector<std::array<int, 3>> tris;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            const int d = j + 3 * i;
            tris.push_back({d, d + 1, d + 4});
            tris.push_back({d, d + 4, d + 3});
        }
    const MeshRaster raster(device, uv, tris, {texels.data(), size_t(TW), TW, TH, true});
    const int w = 37, h = 40;
    std::vector<uint32_t> full(size_t(4) * w * h, 0);
    for (int t = 0; t < raster.size(); ++t)
        for (int y = 0; y < 2 * h; ++y) raster.drawRow(t, y, 0, 2 * w, full.data() + size_t(y) * 2 * w);
    std::vector<uint32_t> expected(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 2;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx) sum += (full[size_t(2 * y + dy) * 2 * w + size_t(2 * x + dx)] >> shift) & 0xFF;
                out |= (sum / 4) << shift;
            }
            expected[size_t(y) * w + x] = out;
        }
    int covered = 0;
    for (const uint32_t p : expected) covered += p != 0;
    ASSERT_GT(covered, w * h / 2);
    for (const int threads : {1, 3}) {
        // A wider target: what lies beyond w stays as it was.
        std::vector<uint32_t> got(size_t(w + 3) * h, 0xDEADBEEFu);
        drawHalved(raster, got.data(), size_t(w + 3), w, h, threads);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(got[size_t(y) * (w + 3) + x], expected[size_t(y) * w + x]) << x << "," << y << " on " << threads;
            ASSERT_EQ(got[size_t(y) * (w + 3) + w], 0xDEADBEEFu);
        }
    }
}
