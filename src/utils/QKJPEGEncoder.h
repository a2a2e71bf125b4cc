#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "neb/core/NEBMessageHandler.h"
#include "utils/QKJPEGKernels.h"

namespace aeris {
class BitmapData;
class ByteArray;
}  // namespace aeris

namespace utils {

// Writes a bitmap, or a byte array of 0xAARRGGBB words with its size, as a baseline JPEG:
// JFIF 1.01, Y/Cb/Cr without subsampling, the standard quantisation tables of the JPEG
// standard's annex K scaled by the quality, its example Huffman tables, no restart
// markers. Alpha never reaches the file: pixels are coded from their straight colour.
//
// Quality: 1 to 100 (below 1 counts as 1, above 100 as 100, not a number as 100); the
// scale factor is 5000/q below 50, else 200 − 2q (whole part), as the common encoders
// use it, so 50 keeps the tables, 75 halves them and 100 makes them all 1.
//
// - Sizes outside 1 to 65,535 raise ArgumentError (#2008) before anything is written.
// - A byte array is read in its own byte order; too few bytes raise EOFError (#2030)
//   before anything is written. A null source is the null-reference error (#1009).
// - Blocks past the right and bottom edges repeat the last column and row.
// The returned array holds the whole file, its position at the end. Pixels are read in
// place; the arithmetic (integer, the same bits on every processor) is QKJPEGKernels.h's.
class QKJPEGEncoder : public neb::NEBMessageHandler {
public:
    static constexpr const char* CONTENT_TYPE = "image/jpeg";
    static constexpr int MAX_SIDE = 65535;

    explicit QKJPEGEncoder(double quality = 50);

    std::string contentType() const { return CONTENT_TYPE; }

    std::shared_ptr<aeris::ByteArray> encode(const std::shared_ptr<aeris::BitmapData>& image);
    std::shared_ptr<aeris::ByteArray> encodeByteArray(const std::shared_ptr<aeris::ByteArray>& pixels, int width,
                                                      int height, bool transparent = true);
    // Nothing to stop here; the time-sliced encoder stops at its next step.
    virtual void cancel() {}

    // The table scale factor a quality gives (see above).
    static int scaleFactorForQuality(double quality);
    // The quantisers as written into the file, in zig-zag order.
    const std::array<std::uint8_t, 64>& luminanceTable() const { return YTable; }
    const std::array<std::uint8_t, 64>& chrominanceTable() const { return UVTable; }

    std::string className() const override { return "QKJPEGEncoder"; }

    // Tests: the portable arithmetic instead of the processor's fastest; every set
    // writes the same file.
    void useKernels(jpeg::KernelSet set) { kernel = jpeg::mcuKernel(set); }

protected:
    // Where the pixels come from: a bitmap or a byte array of words (exactly one set).
    struct Source {
        std::shared_ptr<aeris::BitmapData> bitmap;
        std::shared_ptr<aeris::ByteArray> bytes;
        int width = 0;
        int height = 0;
    };
    static void requireSize(int width, int height);
    // Checks the source before any output: null, size and (for bytes) length.
    static void requireSource(const Source& source);

    // Starts a new file: SOI, APP0, DQT, SOF0, DHT, SOS, with the bit writer empty.
    void writeHeaders(int width, int height);
    // Reads, transforms and codes the 8 × 8 block at (xpos, ypos) as one MCU (Y, Cb, Cr).
    void encodeBlock(const Source& source, int xpos, int ypos) { encodeBlocks(source, xpos / 8, xpos / 8 + 1, ypos); }
    // The MCUs of block columns [first, end) in the block row at ypos.
    void encodeBlocks(const Source& source, int first, int end, int ypos);
    // Pads the last byte with one-bits and ends the file with EOI.
    void finishFile();
    // The file written so far, as a byte array (its position at the end).
    std::shared_ptr<aeris::ByteArray> takeFile();

    int iDCY = 0, iDCU = 0, iDCV = 0;

private:
    // Huffman codes by symbol: the code in bits 8 and up, its length in the low byte.
    using CodeTable = std::array<std::uint32_t, 256>;
    static CodeTable computeHuffmanTbl(const std::uint8_t* nrcodes, const std::uint8_t* values);
    void initQuantTables(int sf);
    std::shared_ptr<aeris::ByteArray> encodeWhole(const Source& source);

    void ensureRoom(std::size_t n);
    void writeByte(int value) {
        ensureRoom(1);
        out[outSize++] = std::uint8_t(value);
    }
    void writeWord(int value) {
        writeByte(value >> 8);
        writeByte(value);
    }
    void writeAPP0();
    void writeDQT();
    void writeSOF0(int width, int height);
    void writeDHT();
    void writeSOS();

    CodeTable YDC_HT{}, UVDC_HT{}, YAC_HT{}, UVAC_HT{};
    std::array<std::uint8_t, 64> YTable{}, UVTable{};
    jpeg::Divisors lumaDivisors{}, chromaDivisors{};
    jpeg::McuKernel kernel = jpeg::mcuKernel(jpeg::bestKernelSet());
    std::unique_ptr<std::uint8_t[]> out;
    std::size_t outSize = 0, outCapacity = 0;
    // Bits not yet written: the newest lowest, 64 − bitRoom of them.
    std::uint64_t bitBuffer = 0;
    int bitRoom = 64;
};

}  // namespace utils
