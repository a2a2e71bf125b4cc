#pragma once

// The outside judges of the encoders' files: libpng's simplified reader, libjpeg's
// decoder and reference encoder, PIL and Python's zlib (run as /usr/bin/python3).

#include <cstdint>
#include <string>
#include <vector>

#include "aeris/core/ByteArray.h"

namespace lumora::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(const aeris::ByteArray& a) { return Bytes(a.data(), a.data() + a.length()); }

// Decoded pixels: RGBA (4 bytes a pixel) or RGB (3).
struct Decoded {
    bool ok = false;
    int width = 0, height = 0;
    Bytes pixels;
    std::string error;
};

Decoded decodePngWithLibpng(const Bytes& file);
// RGB; ok false with libjpeg's message on a broken file.
Decoded decodeJpegWithLibjpeg(const Bytes& file);
// PIL's decode, as RGBA for PNG and RGB for JPEG.
Decoded decodeWithPil(const Bytes& file, bool rgba);

// libjpeg's baseline encoder at a table scale factor with the float DCT, 4:4:4, from
// RGB bytes.
Bytes encodeJpegWithLibjpeg(const Bytes& rgb, int width, int height, int scaleFactor);
// libjpeg's standard tables at a scale factor, natural order: luminance, then chrominance.
std::vector<int> libjpegQuantTables(int scaleFactor);
// libjpeg's standard Huffman tables as a DHT segment's payload would list them: for DC 0,
// AC 0, DC 1, AC 1 the class/id byte, 16 counts and the symbols.
Bytes libjpegStandardHuffmanPayload();

// Python's zlib.decompress of a stream (Adler-32 checked); ok false when it refuses.
Decoded inflateWithPython(const Bytes& stream);

// The bytes of the first marker segment `marker` (0xFFxx) of a JPEG file, after its
// length; empty when there is none.
Bytes jpegSegment(const Bytes& file, int marker);

// Peak signal-to-noise ratio of two RGB pictures of the same size, in dB.
double psnr(const Bytes& a, const Bytes& b);

}  // namespace lumora::test
