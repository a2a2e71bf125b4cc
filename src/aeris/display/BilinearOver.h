#pragma once

// Rows of a premultiplied ARGB source sampled bilinearly through an affine map in 16.16
// fixed point and laid over premultiplied rows through 8-bit coverage, in the arithmetic of
// pixman's bilinear fetch (7-bit weights, samples outside the source transparent) and its
// over operator, so the bytes are those of pixman's composite through the same matrix.
//
// Per channel: a sample at (x, y) takes the four pixels around (x - 1/2, y - 1/2) with the
// weights fx = frac(x - 1/2) and fy alike cut to 7 bits and doubled; the channel is
// (tl·(256−fx)(256−fy) + tr·fx(256−fy) + bl·(256−fx)fy + br·fx·fy) >> 16. The coverage m
// scales it (c·m / 255, rounded); the result s then goes over d as s + d·(255 − αs) / 255
// (rounded, sums held at 255).

#include <cstddef>
#include <cstdint>

namespace aeris {

struct BilinearSource {
    const uint32_t* pixels = nullptr;
    size_t stride = 0;  // in pixels
    int width = 0, height = 0;
};

// n pixels of `row` from pixel 0: x, y the sample point of the first one (its centre mapped
// into the source), ux, uy the step from one pixel to the next; coverage 0 leaves a pixel.
void bilinearOverRow(const BilinearSource& source, int32_t x, int32_t y, int32_t ux, int32_t uy,
                     const uint8_t* coverage, uint32_t* row, int n);
// The n pixels such a row would leave over clear ones, written without reading `row`.
void bilinearClearRow(const BilinearSource& source, int32_t x, int32_t y, int32_t ux, int32_t uy,
                      const uint8_t* coverage, uint32_t* row, int n);
// The row over without the processor's vector instructions (which the rows above take where
// they are offered): the two give the same bytes.
void bilinearOverRowPlain(const BilinearSource& source, int32_t x, int32_t y, int32_t ux, int32_t uy,
                          const uint8_t* coverage, uint32_t* row, int n);

}  // namespace aeris
