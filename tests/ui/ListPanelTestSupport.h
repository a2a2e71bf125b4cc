#pragma once

// Pixel checks for screenshots whose colours come out of blending (alpha, shading):
// each channel within a tolerance, and colours scaled as a black overlay scales them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "support/Picture.h"

namespace ui::test {

// The colour under black at `alpha`.
inline std::uint32_t darkened(std::uint32_t rgb, double alpha) {
    std::uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const double channel = static_cast<double>((rgb >> shift) & 0xFF) * (1 - alpha);
        out |= static_cast<std::uint32_t>(std::lround(channel)) << shift;
    }
    return out;
}

inline ::testing::AssertionResult colourNear(std::uint32_t actual, std::uint32_t expected, int tolerance = 2) {
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance)
            return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
    }
    return ::testing::AssertionSuccess();
}

// Mostly blue: the check mark, whatever it is drawn over.
inline ::testing::AssertionResult bluish(std::uint32_t rgb) {
    const int r = static_cast<int>((rgb >> 16) & 0xFF), b = static_cast<int>(rgb & 0xFF);
    if (b > r + 80) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hex << "0x" << rgb << " is not blue";
}

}  // namespace ui::test
