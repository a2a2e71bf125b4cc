#include "support/Picture.h"

#include <cstdio>
#include <memory>

namespace lumora::test {

std::optional<Picture> readWindowDump(const std::string& path, std::string& why) {
    Picture p;
    if (!readWindowDump(path, why, p)) return std::nullopt;
    return p;
}

bool readWindowDump(const std::string& path, std::string& why, Picture& p) {
    // The header first, then the rows: in the X server's own layout they are read straight
    // into the picture (a copy of the whole dump was a large block more at every capture).
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), std::fclose);
    unsigned char header[100];
    if (!in || std::fread(header, 1, sizeof header, in.get()) != sizeof header) return why = "short header", false;
    auto field = [&](std::size_t i) {
        const unsigned char* o = header + i * 4;
        return std::uint32_t(o[0]) << 24 | std::uint32_t(o[1]) << 16 | std::uint32_t(o[2]) << 8 | o[3];
    };
    const std::uint32_t headerSize = field(0), version = field(1), format = field(2);
    const std::uint32_t width = field(4), height = field(5), byteOrder = field(7);
    const std::uint32_t bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    const std::uint32_t masks[3] = {field(14), field(15), field(16)};
    if (version != 7 || format != 2) return why = "not a ZPixmap dump of version 7", false;
    if (bitsPerPixel != 32) return why = "expected 32 bits per pixel", false;
    if (bytesPerLine < std::size_t(width) * 4) return why = "rows shorter than the width", false;
    const long start = long(headerSize) + long(colours) * 12;
    const long size = std::fseek(in.get(), 0, SEEK_END) == 0 ? std::ftell(in.get()) : -1;
    if (size < start + long(bytesPerLine) * long(height) || std::fseek(in.get(), start, SEEK_SET) != 0)
        return why = "short image", false;
    // Each channel: the mask shifted down to bit 0, and by how much.
    std::uint32_t shift[3] = {0, 0, 0}, bits[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        std::uint32_t mask = masks[c];
        while (mask && !(mask & 1)) mask >>= 1, ++shift[c];
        bits[c] = mask;
    }
    // Into the memory of the picture given (a wait's last capture): a fresh one at every
    // capture was cleared and faulted in whole.
    p.width = static_cast<int>(width);
    p.height = static_cast<int>(height);
    p.rgb.resize(std::size_t(width) * height);
    std::uint32_t* out = p.rgb.data();
    // The X server's own layout on this machine (least significant byte first, red, green and
    // blue from the top byte down): rows read whole, the pad byte cleared.
    const std::uint32_t one = 1;
    const bool littleEndian = reinterpret_cast<const unsigned char&>(one) == 1;
    if (littleEndian && byteOrder == 0 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF) {
        const std::size_t row = std::size_t(width) * 4, pad = bytesPerLine - row;
        for (std::uint32_t y = 0; y < height; ++y) {
            if (std::fread(out + std::size_t(y) * width, 1, row, in.get()) != row ||
                (pad && y + 1 < height && std::fseek(in.get(), long(pad), SEEK_CUR) != 0))
                return why = "short image", false;
        }
        for (std::uint32_t *q = out, *end = out + p.rgb.size(); q != end; ++q) *q &= 0xFFFFFF;
        return true;
    }
    std::vector<unsigned char> b(std::size_t(bytesPerLine) * height);
    if (std::fread(b.data(), 1, b.size(), in.get()) != b.size()) return why = "short image", false;
    for (std::uint32_t y = 0; y < height; ++y) {
        const unsigned char* q = b.data() + std::size_t(y) * bytesPerLine;
        for (std::uint32_t x = 0; x < width; ++x, q += 4) {
            const std::uint32_t v = byteOrder == 0 ? (q[0] | q[1] << 8 | q[2] << 16 | std::uint32_t(q[3]) << 24)
                                                   : (std::uint32_t(q[0]) << 24 | q[1] << 16 | q[2] << 8 | q[3]);
            *out++ = (v >> shift[0] & bits[0]) << 16 | (v >> shift[1] & bits[1]) << 8 | (v >> shift[2] & bits[2]);
        }
    }
    return true;
}

}  // namespace lumora::test
