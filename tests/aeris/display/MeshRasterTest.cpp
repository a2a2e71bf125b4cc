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

// Rows drawn together (side by side where their spans lie inside the texture) are the rows
// drawn one at a time: spans inside, across each edge (wrapped and clamped), spans that end
// at different lengths or not at all, and clipped ends, over see-through and empty texels.
TEST(MeshRaster, RowsDrawnTogetherMatchRowsDrawnAlone) {
    std::mt19937 random(5);
    const int TW = 19, TH = 15;
    std::vector<uint32_t> texels(size_t(TW + 2) * TH);
    for (uint32_t& p : texels) {
        const uint32_t kind = random() % 4, a = kind == 0 ? 0 : kind == 1 ? random() % 256 : 255;
        p = a << 24 | uint32_t(random() % (a + 1)) << 16 | uint32_t(random() % (a + 1)) << 8 | uint32_t(random() % (a + 1));
    }
    struct Case {
        const char* name;
        std::array<Point, 3> device;
        std::array<double, 6> uv;
        bool repeat;
        int x0, x1;
    };
    const Case cases[] = {
        {"inside", {{{2, 1}, {57, 6}, {9, 47}}}, {0.1, 0.1, 0.9, 0.2, 0.15, 0.85}, true, 0, 64},
        {"steep edges", {{{30, 0}, {61, 50}, {1, 44}}}, {0.5, 0.05, 0.95, 0.9, 0.05, 0.8}, false, 0, 64},
        {"across right and bottom, wrapped", {{{0, 0}, {63, 3}, {5, 50}}}, {0.3, 0.2, 1.6, 0.4, 0.4, 1.7}, true, 0, 64},
        {"across left and top, clamped", {{{0, 0}, {63, 3}, {5, 50}}}, {-0.4, -0.3, 0.8, 0.1, 0.1, 0.9}, false, 0, 64},
        {"across left and top, wrapped", {{{4, 2}, {60, 9}, {2, 52}}}, {-0.4, 0.5, 0.8, -0.3, 0.1, 0.9}, true, 0, 64},
        {"touching the edge", {{{0, 0}, {64, 0}, {0, 52}}}, {0, 0, 1, 0, 0, 1}, true, 0, 64},
        {"a sliver", {{{20, 3}, {23, 41}, {21, 44}}}, {0.2, 0.1, 0.3, 0.8, 0.25, 0.9}, true, 0, 64},
        {"clipped", {{{-9, 1}, {80, 8}, {6, 50}}}, {0.05, 0.1, 0.95, 0.15, 0.1, 0.9}, false, 11, 40},
    };
    const int w = 64, h = 56;
    for (const Case& c : cases) {
        std::vector<double> uv(c.uv.begin(), c.uv.end());
        const MeshRaster raster({c.device.begin(), c.device.end()}, uv, {{0, 1, 2}},
                                {texels.data(), size_t(TW + 2), TW, TH, c.repeat});
        ASSERT_EQ(raster.size(), 1) << c.name;
        std::vector<uint32_t> background(size_t(w) * h);
        for (uint32_t& p : background) p = uint32_t(random());
        for (int n = 1; n <= 4; ++n)
            for (int y = -2; y + n <= h; ++y) {
                std::vector<uint32_t> alone(size_t(w) * 4), together(size_t(w) * 4), spare(alone.size());
                for (int r = 0; r < n; ++r)
                    for (int x = 0; x < w; ++x)
                        alone[size_t(r) * w + x] = together[size_t(r) * w + x] = background[size_t(std::max(0, y + r)) * w + x];
                for (int r = 0; r < n; ++r) raster.drawRow(0, y + r, c.x0, c.x1, alone.data() + size_t(r) * w);
                uint32_t* const rows[4] = {together.data(), together.data() + w, together.data() + 2 * w,
                                           together.data() + 3 * w};
                raster.drawRows(0, y, n, c.x0, c.x1, rows, spare.data());
                for (size_t i = 0; i < alone.size(); ++i)
                    ASSERT_EQ(together[i], alone[i]) << c.name << ": rows " << y << "+" << n << " at " << i % w << ","
                                                     << y + int(i / w);
            }
    }
}
