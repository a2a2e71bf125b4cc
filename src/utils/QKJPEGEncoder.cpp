/*
 * Turns pixels into a complete baseline JPEG in one growing buffer. encode and encodeByteArray
 * wrap their input as a Source; encodeWhole checks it, writes the header segments, codes the block
 * rows from top to bottom, closes the bit stream and hands the file over. encodeBlocks sends 8 × 8
 * pixels at a time through the kernel and the quantised blocks to a BitSink, whose state is kept
 * in bitBuffer and bitRoom between calls. The DC predictors carry over likewise, so blocks must be
 * coded left to right, row by row, between writeHeaders and finishFile.
 */
#include "utils/QKJPEGEncoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/PixelMath.h"
#include "neb/core/NullReference.h"
#include "utils/QKJPEGTables.h"

namespace utils {

using aeris::ByteArray;
using namespace utils::jpeg;

namespace {

// Room that one MCU can need in the worst case: three blocks of 64 codes of at most
// 16 + 11 bits, every byte stuffed, and the eight bytes a word flush may write at once.
constexpr std::size_t kMcuWorstBytes = 3 * 64 * 27 / 8 * 2 + 16;

// A bitmap's pixels are native 32-bit words, while the kernels look at bytes in memory, so the
// layout depends on the host's byte order.
constexpr jpeg::PixelLayout kNativeWords =
    std::endian::native == std::endian::little ? jpeg::kBgraBytes : jpeg::kArgbBytes;

// The entropy coder's bits: a 64-bit buffer that leaves as one word when it fills.
struct BitSink {
    // Only the low 64 − room bits are pending; stale bits that were already written may lie above
    // them.
    std::uint64_t bits;
    int room;  // free bits in `bits`, 1 … 64
    std::uint8_t* out;

    // Appends the low n bits of code (n ≤ 32, code has no higher bits).
    void put(std::uint64_t code, int n) {
        // A code that exactly fills the buffer takes the flush path, which keeps room at 1 or
        // more. That path needs room ≤ n ≤ 32, so the shift by room stays below 64.
        if (n < room) {
            bits = bits << n | code;
            room -= n;
            return;
        }
        // The top bits of the code complete the word and n becomes what is left over. With room 5
        // and n 8, five bits go out now, three stay and room becomes 61.
        n -= room;
        flush(bits << room | code >> n);
        // The bits already written fall off the top before the next flush.
        bits = code;
        room = 64 - n;
    }

    void flush(std::uint64_t word) {
        // No byte of the word is 0xFF: all eight leave at once, else one by one, stuffed.
        const std::uint64_t inverted = ~word;
        // A 0xFF byte in the word is a zero byte in its inverse, and this expression is nonzero
        // exactly when some byte is zero.
        if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
            if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
            std::memcpy(out, &word, 8);
            out += 8;
            return;
        }
        for (int shift = 56; shift >= 0; shift -= 8) emit(std::uint8_t(word >> shift));
    }

    void emit(std::uint8_t byte) {
        *out++ = byte;
        // In entropy-coded data 0xFF would start a marker, so a zero byte follows it to tell the
        // decoder that it is data.
        if (byte == 0xFF) *out++ = 0;
    }

    static std::uint64_t codeBits(std::uint32_t code) { return code >> 8; }
    static int codeLength(std::uint32_t code) { return int(code & 0xFF); }

    // A Huffman code followed by the `size` low bits of value (v − 1 for negative v).
    void putWithValue(std::uint32_t code, int size, int value) {
        // Adding value >> 31 subtracts one from negatives only. With size 3, 5 gives 101, and −5
        // becomes −6, whose low three bits are 010; a leading 0 thus marks a negative value.
        const std::uint64_t extra = std::uint32_t(value + (value >> 31)) & ((1u << size) - 1);
        put(codeBits(code) << size | extra, codeLength(code) + size);
    }

    void codeBlock(const std::int16_t* block, std::uint64_t columnMask, int& predictor, const std::uint32_t* dc,
                   const std::uint32_t* ac) {
        // DC is coded as the difference from the previous block of the same component, so the
        // predictor must be updated even when the difference is 0.
        const int diff = block[0] - predictor;
        predictor = block[0];
        // The size is the bit length of the magnitude: 5 needs 3 bits. Zero is handled apart
        // because __builtin_clz is undefined for it.
        const int dcSize = diff == 0 ? 0 : 32 - __builtin_clz(unsigned(diff < 0 ? -diff : diff));
        putWithValue(dc[dcSize], dcSize, diff);

        // Bit 0 is the DC coefficient, coded above. The remaining bits are in zig-zag order, so
        // taking the lowest set bit each time visits the nonzero coefficients in file order and
        // skips the zeros.
        std::uint64_t mask = jpeg::zigZagMask(columnMask) & ~std::uint64_t(1);
        int previous = 0;
        while (mask) {
            const int i = __builtin_ctzll(mask);
            mask &= mask - 1;
            int run = i - previous - 1;
            previous = i;
            // A symbol holds a run of at most 15, so each 16 zeros need a code of their own
            // (0xF0). After index 1, a value at index 20 has a run of 18: one 0xF0, then a run of
            // 2.
            for (; run >= 16; run -= 16) put(codeBits(ac[0xF0]), codeLength(ac[0xF0]));
            const int value = block[jpeg::kColumnIndexOfZigZag[std::size_t(i)]];
            // The mask marks nonzero coefficients only, so the argument of __builtin_clz is never
            // 0 here.
            const int size = 32 - __builtin_clz(unsigned(value < 0 ? -value : value));
            putWithValue(ac[run * 16 + size], size, value);
        }
        // Symbol 0 ends the block early. A block whose last coefficient is nonzero is already
        // complete and must not carry it.
        if (previous != 63) put(codeBits(ac[0]), codeLength(ac[0]));
    }
};

}  // namespace

QKJPEGEncoder::QKJPEGEncoder(double quality)
    : YDC_HT(computeHuffmanTbl(std_dc_luminance_nrcodes, std_dc_luminance_values)),
      UVDC_HT(computeHuffmanTbl(std_dc_chrominance_nrcodes, std_dc_chrominance_values)),
      YAC_HT(computeHuffmanTbl(std_ac_luminance_nrcodes, std_ac_luminance_values)),
      UVAC_HT(computeHuffmanTbl(std_ac_chrominance_nrcodes, std_ac_chrominance_values)) {
    initQuantTables(scaleFactorForQuality(quality));
}

int QKJPEGEncoder::scaleFactorForQuality(double quality) {
    double q = quality;
    if (q <= 0) q = 1;
    if (q > 100) q = 100;
    if (q < 50) return int(5000 / q);
    // A separate test instead of an else: NaN fails each comparison and falls through to 0, the
    // same factor that quality 100 gives.
    if (q >= 50) return int(200 - 2 * q);
    return 0;  // not a number
}

QKJPEGEncoder::CodeTable QKJPEGEncoder::computeHuffmanTbl(const std::uint8_t* nrcodes, const std::uint8_t* values) {
    CodeTable table{};
    int code = 0, p = 0;
    // Codes of one length count upwards, and the doubling moves on to the next length. After a
    // single 2-bit code 00 the counter is 1, so the 3-bit codes start at 010. A decoder rebuilds
    // the same codes from the lists in writeDHT. Symbols not listed keep a length of 0.
    for (int k = 1; k <= 16; ++k) {
        for (int j = 0; j < nrcodes[k]; ++j) {
            table[values[p]] = std::uint32_t(code) << 8 | std::uint32_t(k);
            ++p;
            ++code;
        }
        code *= 2;
    }
    return table;
}

void QKJPEGEncoder::initQuantTables(int sf) {
    auto scaled = [sf](int base) {
        // Adding 50 rounds to the nearest whole: a base of 16 with factor 50 gives 850 / 100 = 8.
        // The clamp keeps the value in one byte and above zero, since it becomes a divisor.
        const int t = (base * sf + 50) / 100;
        return std::uint8_t(t < 1 ? 1 : t > 255 ? 255 : t);
    };
    for (int i = 0; i < 64; ++i) {
        YTable[kZigZag[i]] = scaled(kLuminanceQuant[i]);
        UVTable[kZigZag[i]] = scaled(kChrominanceQuant[i]);
    }
    // The file needs zig-zag order but Divisors::set takes rows, so the clamped values are put
    // back in natural order. Both sides then use identical quantisers.
    std::uint8_t natural[2][64];
    for (int i = 0; i < 64; ++i) {
        natural[0][i] = YTable[kZigZag[i]];
        natural[1][i] = UVTable[kZigZag[i]];
    }
    lumaDivisors.set(natural[0]);
    chromaDivisors.set(natural[1]);
}

// ---- the file -------------------------------------------------------------------------

void QKJPEGEncoder::requireSize(int width, int height) {
    if (width < 1 || height < 1 || width > MAX_SIDE || height > MAX_SIDE)
        throw aeris::ArgumentError("A JPEG image needs a width and a height from 1 to 65,535 pixels.",
                                   aeris::errorIds::PARAMETER_NOT_ACCEPTED);
}

void QKJPEGEncoder::requireSource(const Source& source) {
    if (!source.bitmap && !source.bytes) neb::throwNullReference("the image to encode as JPEG");
    requireSize(source.width, source.height);
    // The size check comes first, so no negative side reaches this product. It is taken in 64 bits
    // because the largest image exceeds 32.
    if (source.bytes && source.bytes->length() < 4 * std::uint64_t(source.width) * std::uint64_t(source.height))
        throw aeris::EOFError("Error #2030: The pixels end before the image does.", aeris::errorIds::END_OF_FILE);
}

std::shared_ptr<ByteArray> QKJPEGEncoder::encode(const std::shared_ptr<aeris::BitmapData>& image) {
    if (!image) neb::throwNullReference("the bitmap to encode as JPEG");
    return encodeWhole(Source{image, nullptr, image->width(), image->height()});
}

std::shared_ptr<ByteArray> QKJPEGEncoder::encodeByteArray(const std::shared_ptr<ByteArray>& pixels, int width,
                                                          int height, bool) {
    // The last parameter has no effect, as the alpha byte is not coded.
    return encodeWhole(Source{nullptr, pixels, width, height});
}

std::shared_ptr<ByteArray> QKJPEGEncoder::encodeWhole(const Source& source) {
    requireSource(source);
    writeHeaders(source.width, source.height);
    // Rounds up to whole blocks: a width of 17 gives 3.
    const int across = (source.width + 7) / 8;
    for (int y = 0; y < source.height; y += 8) encodeBlocks(source, 0, across, y);
    finishFile();
    return takeFile();
}

void QKJPEGEncoder::writeHeaders(int width, int height) {
    outSize = 0;
    // A rough guess at the file's size saves most regrowing.
    ensureRoom(std::size_t(width) * std::size_t(height) / 2 + 1024);
    bitBuffer = 0;
    bitRoom = 64;
    writeWord(0xFFD8);
    writeAPP0();
    writeDQT();
    writeSOF0(width, height);
    writeDHT();
    writeSOS();
    // A decoder starts its scan with predictors of 0, so each file must as well.
    iDCY = iDCU = iDCV = 0;
}

void QKJPEGEncoder::ensureRoom(std::size_t n) {
    if (outCapacity - outSize >= n) return;
    const std::size_t capacity = std::max(outCapacity * 2, outSize + n);
    // Not value-initialised: the bytes are written before they are read.
    std::unique_ptr<std::uint8_t[]> grown(new std::uint8_t[capacity]);
    // Growing moves the buffer, so a pointer into it is valid only until the next call. While
    // nothing is written, out may be null and must not reach memcpy.
    if (outSize) std::memcpy(grown.get(), out.get(), outSize);
    out = std::move(grown);
    outCapacity = capacity;
}

void QKJPEGEncoder::encodeBlocks(const Source& source, int first, int end, int ypos) {
    const int width = source.width, height = source.height;
    const std::uint8_t* base = nullptr;
    std::size_t stride = 0;
    jpeg::PixelLayout layout = kNativeWords;
    bool premultiplied = false;
    if (source.bitmap) {
        const aeris::BitmapData& image = *source.bitmap;
        // row() raises for a bitmap disposed meanwhile and lets drawing finish.
        base = reinterpret_cast<const std::uint8_t*>(image.row(0));
        stride = std::size_t(image.stride());
        premultiplied = image.transparent();
    } else {
        ByteArray& pixels = *source.bytes;
        // The array may have shrunk since the last step.
        const std::size_t last = (std::size_t(std::min(8 * end - 1, width - 1)) +
                                  std::size_t(std::min(ypos + 7, height - 1)) * std::size_t(width)) *
                                 4;
        // last is the byte offset of the furthest pixel this call reads. For a 10 × 10 image with
        // end 2 and ypos 8 it is (9 + 9 · 10) · 4 = 396, so 400 bytes are needed.
        if (last + 4 > pixels.length())
            throw aeris::EOFError("Error #2030: The pixels end before the image does.", aeris::errorIds::END_OF_FILE);
        base = pixels.data();
        stride = std::size_t(width) * 4;
        layout = pixels.endian() == aeris::Endian::BIG ? jpeg::kArgbBytes : jpeg::kBgraBytes;
        pixels.setPosition(last + 4);
    }

    // BitSink writes without checking bounds, so the worst case for the whole run is reserved
    // before its pointer is taken.
    ensureRoom(std::size_t(end - first) * kMcuWorstBytes);
    BitSink sink{bitBuffer, bitRoom, out.get() + outSize};
    jpeg::McuCoefficients mcu;
    alignas(16) std::uint32_t edge[64];
    const bool wholeRows = ypos + 8 <= height;
    for (int b = first; b < end; ++b) {
        const int xpos = 8 * b;
        const std::uint8_t* pixels = base + std::size_t(ypos) * stride + std::size_t(xpos) * 4;
        std::size_t pixelStride = stride;
        // The kernel reads a full 8 × 8 block, so blocks crossing an edge, and those needing their
        // alpha divided out, are first built in edge.
        if (premultiplied || !wholeRows || xpos + 8 > width) {
            // Past the edges the last column and row repeat; colour is coded straight.
            for (int y = 0; y < 8; ++y) {
                const std::uint8_t* row = base + std::size_t(std::min(ypos + y, height - 1)) * stride;
                for (int x = 0; x < 8; ++x) {
                    std::uint32_t word;
                    std::memcpy(&word, row + std::size_t(std::min(xpos + x, width - 1)) * 4, 4);
                    // Copying whole words keeps their byte order, so layout still describes the
                    // pixels in edge.
                    edge[8 * y + x] = premultiplied ? aeris::pixel::unpremultiply(word) : word;
                }
            }
            pixels = reinterpret_cast<const std::uint8_t*>(edge);
            pixelStride = 32;
        }
        kernel(pixels, pixelStride, layout, lumaDivisors, chromaDivisors, mcu);
        sink.codeBlock(mcu.block[0], mcu.nonzero[0], iDCY, YDC_HT.data(), YAC_HT.data());
        sink.codeBlock(mcu.block[1], mcu.nonzero[1], iDCU, UVDC_HT.data(), UVAC_HT.data());
        sink.codeBlock(mcu.block[2], mcu.nonzero[2], iDCV, UVDC_HT.data(), UVAC_HT.data());
    }
    bitBuffer = sink.bits;
    bitRoom = sink.room;
    outSize = std::size_t(sink.out - out.get());
}

void QKJPEGEncoder::finishFile() {
    ensureRoom(32);
    BitSink sink{bitBuffer, bitRoom, out.get() + outSize};
    // One-bits up to the next whole byte (a whole byte of them when none is open).
    const int pad = 8 - (64 - sink.room) % 8;
    sink.put((1u << pad) - 1, pad);
    // If the padding filled the word, put has flushed it, room is 64 and the loop does not run.
    for (int shift = 64 - sink.room - 8; shift >= 0; shift -= 8) sink.emit(std::uint8_t(sink.bits >> shift));
    outSize = std::size_t(sink.out - out.get());
    bitBuffer = 0;
    bitRoom = 64;
    writeWord(0xFFD9);
}

std::shared_ptr<ByteArray> QKJPEGEncoder::takeFile() {
    auto file = std::make_shared<ByteArray>(std::span<const std::uint8_t>(out.get(), outSize));
    file->setPosition(file->length());
    out.reset();
    // The capacity must fall to 0 with the buffer, or ensureRoom would allow writes through a null
    // pointer.
    outSize = outCapacity = 0;
    return file;
}

void QKJPEGEncoder::writeAPP0() {
    writeWord(0xFFE0);
    writeWord(16);
    for (int b : {0x4A, 0x46, 0x49, 0x46, 0}) writeByte(b);
    writeByte(1);  // version 1.01
    writeByte(1);
    writeByte(0);  // no units: an aspect ratio
    writeWord(1);
    writeWord(1);
    writeByte(0);  // no thumbnail
    writeByte(0);
}

void QKJPEGEncoder::writeDQT() {
    writeWord(0xFFDB);
    // A segment length counts its own two bytes: 2 + 2 · (1 + 64) = 132.
    writeWord(132);
    writeByte(0);
    for (auto q : YTable) writeByte(q);
    writeByte(1);
    for (auto q : UVTable) writeByte(q);
}

void QKJPEGEncoder::writeSOF0(int width, int height) {
    writeWord(0xFFC0);
    // 2 + 6 bytes of frame data + 1 component count + 3 · 3 = 17; the height comes before the
    // width.
    writeWord(17);
    writeByte(8);
    writeWord(height & 0xFFFF);
    writeWord(width & 0xFFFF);
    writeByte(3);
    for (int c = 1; c <= 3; ++c) {
        writeByte(c);
        writeByte(0x11);  // no subsampling
        writeByte(c == 1 ? 0 : 1);
    }
}

void QKJPEGEncoder::writeDHT() {
    writeWord(0xFFC4);
    // 418 = 2 + 4 · (1 + 16) + 2 · 12 + 2 · 162. In each table id the high digit is 0 for DC and 1
    // for AC, the low digit the table number.
    writeWord(0x01A2);
    auto table = [this](int id, const std::uint8_t* nrcodes, const std::uint8_t* values, int count) {
        writeByte(id);
        for (int k = 1; k <= 16; ++k) writeByte(nrcodes[k]);
        for (int i = 0; i < count; ++i) writeByte(values[i]);
    };
    table(0x00, std_dc_luminance_nrcodes, std_dc_luminance_values, 12);
    table(0x10, std_ac_luminance_nrcodes, std_ac_luminance_values, 162);
    table(0x01, std_dc_chrominance_nrcodes, std_dc_chrominance_values, 12);
    table(0x11, std_ac_chrominance_nrcodes, std_ac_chrominance_values, 162);
}

void QKJPEGEncoder::writeSOS() {
    writeWord(0xFFDA);
    writeWord(12);
    writeByte(3);
    // Pairs of component and tables (DC digit, AC digit). They must match the tables encodeBlocks
    // codes with: 0 for Y, 1 for both chroma components.
    for (int b : {1, 0x00, 2, 0x11, 3, 0x11}) writeByte(b);
    writeByte(0);
    // Coefficients 0 to 63 in a single scan; the entropy-coded data follows directly after this
    // segment.
    writeByte(0x3F);
    writeByte(0);
}

}  // namespace utils
