#pragma once

// Scans of a captured picture (support/Picture.h) that the screen tests make at every
// capture: the pixels of some colours counted, their box and their middle, the regions they
// make, the pixels where two pictures differ. Compiled once with the build's optimisation
// (tests/support/PictureScan.cpp): written in each test at -O0 these loops over whole
// screens were most of a screen test's own CPU.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "support/Picture.h"

namespace lumora::test {

// A box of pixels, both ends included; empty when right < left.
struct PixelBox {
    int left = 0, top = 0, right = -1, bottom = -1;
};
// Every pixel of any picture (clipped to each picture scanned).
inline constexpr PixelBox kEverywhere{0, 0, 1 << 30, 1 << 30};

// The colours a scan looks for: those inside any of its ranges, a range holding the colours
// whose red, green and blue each lie between its low's and its high's (0xRRGGBB both); or
// those a function takes, for a test of another shape.
struct Colours {
    struct Range {
        std::uint32_t low, high;
    };
    std::vector<Range> ranges;
    bool (*takes)(std::uint32_t) = nullptr;

    static Colours exactly(std::uint32_t colour) { return {{{colour, colour}}}; }
    static Colours anyOf(std::initializer_list<std::uint32_t> colours) {
        Colours out;
        for (std::uint32_t c : colours) out.ranges.push_back({c, c});
        return out;
    }
    // Each channel within `tolerance` of the colour's.
    static Colours near(std::uint32_t colour, int tolerance);
    // Each channel from the low's to the high's.
    static Colours between(std::uint32_t low, std::uint32_t high) { return {{{low, high}}}; }
    static Colours where(bool (*takes)(std::uint32_t)) { return {{}, takes}; }
    // Every colour but this one.
    static Colours allBut(std::uint32_t colour);
    bool has(std::uint32_t colour) const;
};

// What a scan found: how many pixels, their box (left and top the picture's width and
// height, right and bottom -1, when there are none) and the sums of their columns and rows.
struct PixelScan {
    long count = 0;
    PixelBox box;
    long sumX = 0, sumY = 0;
};

// The pixels of `colours` in `within`, every `step`th column of every `step`th row from its
// top left.
PixelScan scan(const Picture& p, const Colours& colours, PixelBox within = kEverywhere, int step = 1);
// The regions of `colours` (4-connected), in the order of their first pixel row by row.
std::vector<PixelScan> regions(const Picture& p, const Colours& colours);
// The region of `colours` that holds the pixel at x, y (none when that pixel is not of them).
PixelScan regionAt(const Picture& p, const Colours& colours, int x, int y);
// The pixels of `within` (every `step`th as for scan) where the pictures differ; both the
// same size.
long differing(const Picture& a, const Picture& b, PixelBox within = kEverywhere, int step = 1);

}  // namespace lumora::test
