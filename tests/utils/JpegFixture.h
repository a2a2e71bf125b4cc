#pragma once

// The JPEG encoders' test picture in five areas: a radial sine and two ramps (the top
// quarters), a checker of 16-pixel squares (bottom left), thin lines every 32 pixels and
// mid grey with uniform noise of ±8 (the two halves of the bottom right quarter).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "aeris/core/ByteArray.h"

namespace lumora::test {

struct JpegFixture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    // The same pixels as opaque big-endian 0xAARRGGBB words.
    std::shared_ptr<aeris::ByteArray> words() const {
        auto out = std::make_shared<aeris::ByteArray>();
        for (std::size_t i = 0; i < rgb.size(); i += 3)
            out->writeUnsignedInt(0xFF000000u | std::uint32_t(rgb[i]) << 16 | std::uint32_t(rgb[i + 1]) << 8 |
                                  rgb[i + 2]);
        out->setPosition(0);
        return out;
    }
};

inline JpegFixture makeJpegFixture(int size = 512) {
    JpegFixture f{size, size, {}};
    f.rgb.reserve(std::size_t(size) * size * 3);
    std::uint32_t seed = 12345;
    const int half = size / 2;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) % 17) - 8;
            const bool noisy = x >= half + half / 2 && y >= half;
            double r, g, b;
            if (x < half && y < half) {
                const double d = std::hypot(x - half / 2.0, y - half / 2.0);
                const double s = std::sin(d / 8.0);
                r = 128 + 90 * s;
                g = 128 + 60 * std::sin(d / 12.0);
                b = 128 - 80 * s;
            } else if (y < half) {
                r = 255.0 * (x - half) / (half - 1);
                g = 255.0 * y / (half - 1);
                b = 96;
            } else if (x < half) {
                const bool on = ((x / 16) + (y / 16)) % 2 == 0;
                r = on ? 220 : 30;
                g = on ? 200 : 50;
                b = on ? 40 : 210;
            } else if (!noisy) {
                const bool line = x % 32 == 0 || y % 32 == 0;
                r = line ? 20 : 180;
                g = line ? 30 : 170;
                b = line ? 40 : 150;
            } else {
                r = g = b = 128;
            }
            for (double v : {r, g, b})
                f.rgb.push_back(std::uint8_t(std::clamp(int(std::lround(v)) + (noisy ? noise : 0), 0, 255)));
        }
    return f;
}

}  // namespace lumora::test
