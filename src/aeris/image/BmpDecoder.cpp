/*
 * Turns a BMP file held in memory into a bitmap. Both probe and decode start from readHeader,
 * which bounds-checks the header and refuses depths and compressions the pixel loop has no case
 * for. decode then checks the size, prepares a palette for up to 8 bits a pixel or mask channels
 * for 16 and 32, makes sure the pixel rows lie inside the data, and fills the bitmap row by row.
 * Errors leave as exceptions, so a partly filled bitmap is not returned.
 */
#include "aeris/image/BmpDecoder.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "aeris/display/BitmapData.h"
#include "aeris/display/PixelArea.h"
#include "aeris/display/PixelMath.h"
#include "aeris/image/ImageDecoder.h"

namespace aeris {

namespace {

[[noreturn]] void fail(const std::string& what) { ImageDecoder::fail(ImageFormat::BMP, what); }

std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t le32(const std::uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

// A channel given by a bit mask, scaled to 0..255.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;
    explicit Channel(std::uint32_t m = 0) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        std::uint32_t bits = m >> shift;
        // A run of ones shares no bit with itself plus one: 0x1F & 0x20 is 0 and passes, 0x5 & 0x6
        // is 4 and fails. A full 32-bit mask wraps to 0 and passes too.
        if (bits & (bits + 1)) fail("a colour mask with gaps");
        max = bits;
    }
    std::uint32_t operator()(std::uint32_t v) const {
        // An absent channel has max 0, so this return also prevents a division by zero below.
        if (!mask) return 0;
        // Adding max / 2 rounds to the nearest value: with mask 0x7C00 a field of 16 gives (16 *
        // 255 + 15) / 31 = 132, and 31 gives 255. Wide masks need the 64-bit product.
        return std::uint32_t(((std::uint64_t(v & mask) >> shift) * 255 + max / 2) / max);
    }
};

enum Compression : std::uint32_t { RGB = 0, RLE8 = 1, RLE4 = 2, BITFIELDS = 3, ALPHABITFIELDS = 6 };

struct Header {
    std::size_t pixelOffset = 0;
    std::size_t headerSize = 0;
    std::int64_t width = 0, height = 0;
    bool topDown = false;
    int bits = 0;
    std::uint32_t compression = RGB;
    std::uint32_t colorsUsed = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool hasMasks = false;
};

Header readHeader(std::span<const std::uint8_t> d) {
    // 14 bytes of file header plus the shortest info header of 12, enough for the reads up to
    // offset 25.
    if (d.size() < 26) fail("the data ends early");
    Header h;
    h.pixelOffset = le32(&d[10]);
    h.headerSize = le32(&d[14]);
    if (h.headerSize == 12) {
        h.width = le16(&d[18]);
        h.height = le16(&d[20]);
        h.bits = int(le16(&d[24]));
    } else if (h.headerSize == 40 || h.headerSize == 52 || h.headerSize == 56 || h.headerSize == 108 ||
               h.headerSize == 124) {
        if (d.size() < 14 + h.headerSize) fail("the data ends early");
        // These sizes are signed, unlike the 16-bit ones above. A negative width passes through
        // here and is refused by checkSize in decode.
        h.width = std::int32_t(le32(&d[18]));
        h.height = std::int32_t(le32(&d[22]));
        h.bits = int(le16(&d[28]));
        h.compression = le32(&d[30]);
        h.colorsUsed = le32(&d[46]);
        if (h.compression == BITFIELDS || h.compression == ALPHABITFIELDS) {
            // After a 40-byte header the masks follow it; longer headers hold them.
            std::size_t at = 54, count = h.compression == ALPHABITFIELDS ? 4 : 3;
            // A 52-byte header holds three masks, so a fourth may lie past the data.
            if (d.size() < at + 4 * count) fail("the data ends early");
            for (std::size_t i = 0; i < count; ++i) h.masks[i] = le32(&d[at + 4 * i]);
            // The length check above guarantees at least 70 bytes for such a header, so this read
            // stays in bounds.
            if (h.headerSize >= 56) h.masks[3] = le32(&d[66]);
            h.hasMasks = true;
        } else if (h.headerSize >= 56 && h.bits == 32) {
            h.masks[3] = 0;  // without bit fields the fourth byte is unused
        }
    } else {
        fail("unsupported header of " + std::to_string(h.headerSize) + " bytes");
    }
    if (h.height < 0) {
        h.topDown = true;
        // In 64 bits, negating the lowest 32-bit value, -2147483648, does not overflow.
        h.height = -h.height;
    }
    if (h.compression == RLE8 || h.compression == RLE4) fail("run-length compressed files are not supported");
    if (h.compression != RGB && h.compression != BITFIELDS && h.compression != ALPHABITFIELDS)
        fail("unsupported compression " + std::to_string(h.compression));
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        fail("unsupported " + std::to_string(h.bits) + " bits a pixel");
    if (h.hasMasks && h.bits != 16 && h.bits != 32) fail("colour masks need 16 or 32 bits a pixel");
    return h;
}

}  // namespace

ImageInfo BmpDecoder::probe(std::span<const std::uint8_t> data) {
    Header h = readHeader(data);
    ImageInfo info;
    info.format = ImageFormat::BMP;
    info.width = int(std::clamp<std::int64_t>(h.width, 0, 1 << 30));
    // A height of 2147483648 would not fit an int, so it is reported as 1 << 30; probe does not
    // apply the bitmap size limit.
    info.height = int(std::clamp<std::int64_t>(h.height, 0, 1 << 30));
    // decode makes its bitmap transparent under the same condition, even if the alpha values all
    // turn out to be 0.
    info.transparent = h.masks[3] != 0;
    return info;
}

std::shared_ptr<BitmapData> BmpDecoder::decode(std::span<const std::uint8_t> d) {
    Header h = readHeader(d);
    ImageDecoder::checkSize(ImageFormat::BMP, h.width, h.height);
    const int w = int(h.width), ht = int(h.height);

    // The colour table sits between the header (and its masks) and the pixels.
    std::vector<std::uint32_t> palette;
    if (h.bits <= 8) {
        std::size_t entry = h.headerSize == 12 ? 3 : 4;
        // Bit fields were refused for these depths, so no masks stand between header and table.
        std::size_t at = 14 + h.headerSize;
        std::size_t count = h.colorsUsed ? std::min<std::size_t>(h.colorsUsed, 1u << h.bits) : 1u << h.bits;
        if (at > d.size()) fail("the data ends early");
        count = std::min(count, (d.size() - at) / entry);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* p = &d[at + i * entry];
            palette.push_back(pixel::pack(255, p[2], p[1], p[0]));
        }
        // With the table at its full 2^bits entries, whatever index a pixel holds is in range.
        palette.resize(std::size_t(1) << h.bits, 0xFF000000u);  // missing entries read as black
    }

    std::uint32_t defaults[4] = {0x7C00, 0x03E0, 0x001F, 0};  // 16 bits: 5-5-5
    if (h.bits == 32) defaults[0] = 0xFF0000, defaults[1] = 0xFF00, defaults[2] = 0xFF;
    const std::uint32_t* masks = h.hasMasks ? h.masks : defaults;
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(h.hasMasks ? h.masks[3] : 0);

    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and give (120 +
    // 31) / 32 * 4 = 16.
    const std::size_t stride = (std::size_t(w) * std::size_t(h.bits) + 31) / 32 * 4;
    // The offset is tested first because the unsigned subtraction would otherwise wrap.
    if (h.pixelOffset > d.size() || stride * std::size_t(ht) > d.size() - h.pixelOffset) fail("the data ends early");

    bool transparent = alpha.mask != 0;
    auto bitmap = std::make_shared<BitmapData>(w, ht, transparent, 0);
    // Settled only after the last pixel, hence the second pass over the bitmap below.
    bool anyAlpha = false;
    for (int y = 0; y < ht; ++y) {
        // Files are stored bottom row first unless the height was negative: with 3 rows, y = 0
        // reads file row 2.
        const std::uint8_t* src = &d[h.pixelOffset + stride * std::size_t(h.topDown ? y : ht - 1 - y)];
        std::uint32_t* out = bitmap->row(y);
        for (int x = 0; x < w; ++x) {
            std::uint32_t p;
            switch (h.bits) {
                // The leftmost pixel is the highest bit: x = 10 takes bit 5 of byte 1.
                case 1: p = palette[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
                case 4: p = palette[(src[x >> 1] >> (x & 1 ? 0 : 4)) & 15]; break;
                case 8: p = palette[src[x]]; break;
                case 24: p = pixel::pack(255, src[3 * x + 2], src[3 * x + 1], src[3 * x]); break;
                default: {
                    std::uint32_t v = h.bits == 16 ? le16(&src[2 * x]) : le32(&src[4 * x]);
                    std::uint32_t a = alpha.mask ? alpha(v) : 255;
                    anyAlpha |= a != 0;
                    p = pixel::pack(a, red(v), green(v), blue(v));
                }
            }
            out[x] = p;
        }
    }
    if (transparent) {
        // Many writers leave the alpha bytes 0: such a picture is meant opaque.
        for (int y = 0; y < ht; ++y) {
            std::uint32_t* row = bitmap->row(y);
            for (int x = 0; x < w; ++x) row[x] = anyAlpha ? pixelarea::stored(row[x]) : row[x] | 0xFF000000u;
        }
    }
    bitmap->markChanged();
    return bitmap;
}

}  // namespace aeris
