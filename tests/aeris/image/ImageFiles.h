#pragma once

// Small picture files written with the format libraries' own encoders (and BMP by hand),
// for the decoder tests.

#include <cstdint>
#include <vector>

namespace aeris::test {

using Bytes = std::vector<std::uint8_t>;

// Straight 0xAARRGGBB pixels, row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// colorType: 6 RGBA, 2 RGB, 0 grey, 4 grey + alpha, 3 palette (with a tRNS entry for
// every colour whose alpha is not 255). bitDepth 8 or 16.
Bytes writePng(const Picture& p, int colorType, int bitDepth = 8, bool interlaced = false);

// quality 1..100; grey writes one channel; cmyk writes four inverted channels and the APP14
// marker that says so.
enum class JpegKind { Colour, Grey, Cmyk, Progressive };
Bytes writeJpeg(const Picture& p, JpegKind kind, int quality = 100);

// Indices into `colours` (RGB), on a logical screen of screenW × screenH, the frame at
// (left, top); transparentIndex −1 for none.
Bytes writeGif(int screenW, int screenH, int left, int top, int w, int h, const std::vector<std::uint8_t>& indices,
               const std::vector<std::uint32_t>& colours, int transparentIndex, bool interlaced);

// bits 1, 4, 8 (palette), 16 (5-6-5 bit fields), 24, 32 (bit fields with alpha when
// withAlpha); bottom-up unless topDown.
Bytes writeBmp(const Picture& p, int bits, bool topDown = false, bool withAlpha = false,
               const std::vector<std::uint32_t>& palette = {});

}  // namespace aeris::test
