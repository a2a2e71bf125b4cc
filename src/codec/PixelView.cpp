/*
 * Builds the index table for nearest-pixel shrinking: a source of 5 and a count of 3 step by 2 and
 * pick 0, 2, 4.
 */
#include "codec/PixelView.h"

#include <cmath>

namespace codec {

std::vector<std::uint32_t> nearestTable(std::uint32_t source, std::uint32_t count) {
    std::vector<std::uint32_t> table(count);
    const float step = count > 1 ? float(source - 1) / float(count - 1) : 0.0f;
    for (std::uint32_t i = 0; i < count; ++i) {
        const long v = std::lroundf(float(i) * step);
        // The clamp keeps a product rounded up in single precision from pointing past the last
        // source pixel.
        table[i] = std::uint32_t(v < 0 ? 0 : (v >= long(source) ? source - 1 : v));
    }
    return table;
}

}  // namespace codec
