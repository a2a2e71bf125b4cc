#pragma once

// Textured triangles drawn without smoothing straight onto premultiplied ARGB rows, the
// work of drawTriangles onto an image; also for callers that compose the rows themselves.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "aeris/display/Matrix.h"
#include "aeris/display/Point.h"

namespace aeris {

// The affine map from texture to device that takes the three texture points t to the
// device points p; false when either side is degenerate.
bool textureToDevice(const Point t[3], const Point p[3], Matrix& out);

// Each pixel centre takes the texel its triangle's affine map gives and is laid over what
// the row holds (premultiplied over); triangles sharing an edge share no pixel.
class MeshRaster {
public:
    struct Texture {
        const uint32_t* pixels = nullptr;
        size_t stride = 0;  // in pixels
        int width = 0, height = 0;
        bool repeat = false;  // else the edge texels go on
    };
    // device: vertex positions in pixels; uv: two texture coordinates (0..1) per vertex;
    // triangles with a degenerate map are left out.
    MeshRaster(const std::vector<Point>& device, const std::vector<double>& uv,
               const std::vector<std::array<int, 3>>& triangles, const Texture& texture);

    int size() const { return int(tris_.size()); }
    // The triangles reaching rows y0..y1-1, in drawing order.
    std::vector<int> crossing(int y0, int y1) const;
    // Lays triangle t over pixels x0..x1-1 of row y (`row` points at pixel 0).
    void drawRow(int t, int y, int x0, int x1, uint32_t* row) const;
    // drawRow onto rows y..y+n-1 (n at most 4), rows[r] taking row y + r; the same bytes.
    // `spare` holds x1 - x0 pixels of scratch.
    void drawRows(int t, int y, int n, int x0, int x1, uint32_t* const rows[4], uint32_t* spare) const;
    // The area of the triangles' boxes within a w x h target: how much a draw costs.
    double work(int w, int h) const;

private:
    // Where triangle t crosses row y within x0..x1-1, the texture coordinates at its first
    // pixel centre, and whether all its texels lie inside the texture.
    struct Span {
        int xa = 0, xb = 0;
        double u = 0, v = 0;
        bool inside = false;
    };
    bool span(int t, int y, int x0, int x1, Span& s) const;

    struct Tri {
        Point p[3];
        Matrix toTexture;
        double top, bottom;
    };
    std::vector<Tri> tris_;
    Texture texture_;
    bool wideIndex_ = false;  // every texel's index fits an int32
};

// The mesh drawn at double size over transparent and halved: pixel (x, y) of the w x h
// target is the rounded mean of samples 2x..2x+1 by 2y..2y+1, every target pixel written.
// Rows go in bands on up to `threads` threads (0: as many as the cores allow, at most 16);
// the bytes do not depend on the count.
void drawHalved(const MeshRaster& raster, uint32_t* target, size_t stride, int w, int h, int threads = 0);

}  // namespace aeris
