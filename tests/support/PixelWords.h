#pragma once

// Bitmaps as lists of stored pixel words, for the tests of code that moves pixels.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "aeris/display/BitmapData.h"

namespace lumora::test {

// A transparent bitmap holding these stored words row by row (0 past their end).
inline std::shared_ptr<aeris::BitmapData> bitmapOfWords(int w, int h, const std::vector<std::uint32_t>& words) {
    auto b = std::make_shared<aeris::BitmapData>(w, h, true, 0);
    for (int y = 0; y < h; ++y) {
        std::uint32_t* row = b->row(y);
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            row[x] = i < words.size() ? words[i] : 0;
        }
    }
    b->markChanged();
    return b;
}

inline std::vector<std::uint32_t> wordsOf(const aeris::BitmapData& b) {
    // Its room taken once: grown row by row, a big layer's words were copied and faulted in
    // again at every doubling.
    std::vector<std::uint32_t> out;
    out.reserve(std::size_t(std::max(0, b.width())) * std::size_t(std::max(0, b.height())));
    for (int y = 0; y < b.height(); ++y) out.insert(out.end(), b.row(y), b.row(y) + b.width());
    return out;
}

// Every valid premultiplied word shape: each (alpha, colour ≤ alpha) pair appears in the
// red channel, the other channels valid too.
inline std::vector<std::uint32_t> everyValidWord() {
    std::vector<std::uint32_t> out;
    for (std::uint32_t a = 0; a < 256; ++a)
        for (std::uint32_t c = 0; c <= a; ++c) out.push_back(a << 24 | c << 16 | ((a - c) << 8) | (c * 7 % (a + 1)));
    return out;
}

}  // namespace lumora::test
