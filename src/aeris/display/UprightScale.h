#pragma once

// A smoothed draw of a bitmap through an upright scale (a·x + tx, d·y + ty), row by row in
// the arithmetic of the one-piece draw cairo and pixman make of it over the same extents:
// one 16.16 matrix for every row, so rows made in any bands, on any threads, from any
// source rows that hold what a row reads, give that draw's pixels word for word.
//
// Which filter: with the sampling map's scale terms (target to source, BitmapRenderer::
// samplingInverse) each below 4/3, or exactly 2 over whole pixels, pixman's bilinear fetch
// (the arithmetic of BilinearOver.h). Otherwise the box filter of width r per axis (r the
// scale term held to 16, and 1 below 4/3): a tap at distance t from the sample
// weighs max(0, min(r, 1, (r + 1) / 2 − |t|)), the row of taps normalised to 16.16 and cut
// toward zero, the rest on the middle tap, for each of 2^k sample phases (k the least with
// r·2^k > 128). A pixel's tap weighs (fx·fy + 2^15) >> 16; each channel is
// Σ c·f, rounded at bit 16 and held to 0..255; samples outside the source are clear. The
// result goes over the target as pixman's over does (s + d·(255 − αs) / 255, rounded, held).

#include <pixman.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "aeris/display/IntBox.h"
#include "aeris/display/Matrix.h"

namespace aeris {

// The 16.16 matrix (`inverse`, target to source) with the source offset pixman's
// compositor makes it for a draw whose extents have their centre at (xc, yc): an integer
// part of the translation moved into the source offset, the rest rounded to 16.16 and
// corrected to agree with the exact matrix at that centre.
pixman_transform_t pixmanTransform(const Matrix& inverse, double xc, double yc, int& offsetX, int& offsetY);

class UprightScale {
public:
    // The draw through `m` of a sourceWidth × sourceHeight bitmap onto the target pixels
    // `area` (its extents: the source's outline, rounded out, within the target), each of
    // which the outline covers whole. Nothing when the draw is not upright, does not scale,
    // or the outline cuts a pixel of `area`.
    static std::optional<UprightScale> make(const Matrix& m, int sourceWidth, int sourceHeight, const IntBox& area);

    const IntBox& area() const { return iArea; }
    // The source rows [first, last) that target row y reads, within the source.
    std::pair<int, int> sourceRows(int y) const;
    // Target row y of the area laid over `out` (the row's pixel area.x0 on), from the source
    // rows [top, top + count) at `rows` (`stride` pixels apart); they must hold sourceRows(y).
    void drawRow(const uint32_t* rows, std::size_t stride, int top, int count, int y, uint32_t* out) const;

private:
    UprightScale() = default;
    // Row y's sample position in 16.16 source rows.
    int32_t rowSample(int y) const;

    IntBox iArea;
    int iSourceWidth = 0, iSourceHeight = 0;
    bool iBox = false;
    // The first column's sample and the step, in 16.16.
    int32_t iX0 = 0, iUx = 0;
    pixman_transform_t iTransform{};
    int iOffsetX = 0, iOffsetY = 0;
    // Box: taps a way, phase bits a way, and the weights of each phase (16.16).
    int iTapsX = 0, iTapsY = 0, iPhaseBitsY = 0;
    std::vector<int32_t> iWeightsX, iWeightsY;
    // Each target column's first source column and its phase (box), or its left source
    // column from −1 and its two weights (bilinear).
    std::vector<int32_t> iFirstColumn, iColumnPhase;
    // Bilinear: every column two whole source columns on from the last, inside the source.
    bool iHalving = false;
};

}  // namespace aeris
