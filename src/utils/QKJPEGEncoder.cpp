#include "utils/QKJPEGEncoder.h"

#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The number of bits of |v| (v ≠ 0) and the bits that code v: v itself when positive,
// the low bits of v − 1 when negative.
inline int magnitudeBits(int v) { return 32 - __builtin_clz(unsigned(v < 0 ? -v : v)); }
inline unsigned valueBits(int v, int bits) { return unsigned(v < 0 ? v - 1 : v) & ((1u << bits) - 1); }

// floor(v + 0.5): halves go up, as the file's quantisation wants.
inline int roundHalfUp(float v) {
    const float u = v + 0.5f;
    const int t = int(u);
    return t > u ? t - 1 : t;
}

// Luminance and colour differences of one straight 0x..RRGGBB pixel, luminance shifted
// by −128.
inline void toYCbCr(std::uint32_t rgb, float& y, float& cb, float& cr) {
    const float r = float((rgb >> 16) & 0xFF), g = float((rgb >> 8) & 0xFF), b = float(rgb & 0xFF);
    y = 0.29900f * r + 0.58700f * g + 0.11400f * b - 128.0f;
    cb = -0.16874f * r - 0.33126f * g + 0.50000f * b;
    cr = 0.50000f * r - 0.41869f * g - 0.08131f * b;
}

// Bit k set when coefficient k is not 0. Packing to bytes keeps every nonzero value
// nonzero (the packs saturate), so one compare covers sixteen coefficients.
inline std::uint64_t nonzeroMask(const int* coefficients) {
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t mask = 0;
    for (int g = 0; g < 4; ++g) {
        const auto* p = reinterpret_cast<const __m128i*>(coefficients + 16 * g);
        const __m128i low = _mm_packs_epi32(_mm_loadu_si128(p), _mm_loadu_si128(p + 1));
        const __m128i high = _mm_packs_epi32(_mm_loadu_si128(p + 2), _mm_loadu_si128(p + 3));
        const unsigned zeros = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packs_epi16(low, high), zero)));
        mask |= std::uint64_t(~zeros & 0xFFFFu) << (16 * g);
    }
    return mask;
#else
    std::uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) mask |= std::uint64_t(coefficients[k] != 0) << k;
    return mask;
#endif
}

// Room that one MCU can need in the worst case: three blocks of 64 codes of at most
// 16 + 11 bits, every byte stuffed.
constexpr std::size_t kMcuWorstBytes = 3 * 64 * 27 / 8 * 2 + 16;

}  // namespace

QKJPEGEncoder::QKJPEGEncoder(double quality) {
    initHuffmanTbl();
    initQuantTables(scaleFactorForQuality(quality));
}

int QKJPEGEncoder::scaleFactorForQuality(double quality) {
    double q = quality;
    if (q <= 0) q = 1;
    if (q > 100) q = 100;
    if (q < 50) return int(5000 / q);
    if (q >= 50) return int(200 - 2 * q);
    return 0;  // not a number
}

QKJPEGEncoder::CodeTable QKJPEGEncoder::computeHuffmanTbl(const std::uint8_t* nrcodes, const std::uint8_t* values) {
    CodeTable table{};
    int code = 0, p = 0;
    for (int k = 1; k <= 16; ++k) {
        for (int j = 0; j < nrcodes[k]; ++j) {
            table[values[p]] = Code{std::uint16_t(code), std::uint8_t(k)};
            ++p;
            ++code;
        }
        code *= 2;
    }
    return table;
}

void QKJPEGEncoder::initHuffmanTbl() {
    YDC_HT = computeHuffmanTbl(std_dc_luminance_nrcodes, std_dc_luminance_values);
    UVDC_HT = computeHuffmanTbl(std_dc_chrominance_nrcodes, std_dc_chrominance_values);
    YAC_HT = computeHuffmanTbl(std_ac_luminance_nrcodes, std_ac_luminance_values);
    UVAC_HT = computeHuffmanTbl(std_ac_chrominance_nrcodes, std_ac_chrominance_values);
}

void QKJPEGEncoder::initQuantTables(int sf) {
    auto scaled = [sf](int base) {
        const int t = (base * sf + 50) / 100;
        return std::uint8_t(t < 1 ? 1 : t > 255 ? 255 : t);
    };
    for (int i = 0; i < 64; ++i) {
        YTable[kZigZag[i]] = scaled(kLuminanceQuant[i]);
        UVTable[kZigZag[i]] = scaled(kChrominanceQuant[i]);
    }
    static constexpr double aasf[8] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                                       1.0, 0.785694958, 0.541196100, 0.275899379};
    for (int r = 0, i = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c, ++i) {
            fdtbl_Y[i] = float(1.0 / (YTable[kZigZag[i]] * aasf[r] * aasf[c] * 8.0));
            fdtbl_UV[i] = float(1.0 / (UVTable[kZigZag[i]] * aasf[r] * aasf[c] * 8.0));
        }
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
    if (source.bytes && source.bytes->length() < 4 * std::uint64_t(source.width) * std::uint64_t(source.height))
        throw aeris::EOFError("Error #2030: The pixels end before the image does.", aeris::errorIds::END_OF_FILE);
}

std::shared_ptr<ByteArray> QKJPEGEncoder::encode(const std::shared_ptr<aeris::BitmapData>& image) {
    if (!image) neb::throwNullReference("the bitmap to encode as JPEG");
    Source source{image, nullptr, image->width(), image->height()};
    requireSource(source);
    writeHeaders(source.width, source.height);
    for (int y = 0; y < source.height; y += 8)
        for (int x = 0; x < source.width; x += 8) encodeBlock(source, x, y);
    finishFile();
    return takeFile();
}

std::shared_ptr<ByteArray> QKJPEGEncoder::encodeByteArray(const std::shared_ptr<ByteArray>& pixels, int width,
                                                          int height, bool) {
    Source source{nullptr, pixels, width, height};
    requireSource(source);
    writeHeaders(width, height);
    for (int y = 0; y < height; y += 8)
        for (int x = 0; x < width; x += 8) encodeBlock(source, x, y);
    finishFile();
    return takeFile();
}

void QKJPEGEncoder::writeHeaders(int width, int height) {
    byteout.clear();
    // A rough guess at the file's size saves most regrowing.
    byteout.reserve(std::size_t(width) * std::size_t(height) / 2 + 1024);
    bitBuffer = 0;
    bitCount = 0;
    writeWord(0xFFD8);
    writeAPP0();
    writeDQT();
    writeSOF0(width, height);
    writeDHT();
    writeSOS();
    iDCY = iDCU = iDCV = 0;
}

void QKJPEGEncoder::encodeBlock(const Source& source, int xpos, int ypos) {
    if (source.bitmap)
        RGB2YUVBitmap(*source.bitmap, xpos, ypos, source.width, source.height);
    else
        RGB2YUVByteArray(*source.bytes, xpos, ypos, source.width, source.height);
    byteout.reserve(byteout.size() + kMcuWorstBytes);
    iDCY = processDU(YDU.data(), fdtbl_Y.data(), iDCY, YDC_HT, YAC_HT);
    iDCU = processDU(UDU.data(), fdtbl_UV.data(), iDCU, UVDC_HT, UVAC_HT);
    iDCV = processDU(VDU.data(), fdtbl_UV.data(), iDCV, UVDC_HT, UVAC_HT);
}

void QKJPEGEncoder::finishFile() {
    fillBits();
    writeWord(0xFFD9);
}

std::shared_ptr<ByteArray> QKJPEGEncoder::takeFile() {
    auto file = std::make_shared<ByteArray>(std::span<const std::uint8_t>(byteout));
    file->setPosition(file->length());
    std::vector<std::uint8_t>().swap(byteout);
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
    writeWord(132);
    writeByte(0);
    for (auto q : YTable) writeByte(q);
    writeByte(1);
    for (auto q : UVTable) writeByte(q);
}

void QKJPEGEncoder::writeSOF0(int width, int height) {
    writeWord(0xFFC0);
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
    for (int b : {1, 0x00, 2, 0x11, 3, 0x11}) writeByte(b);
    writeByte(0);
    writeByte(0x3F);
    writeByte(0);
}

// ---- blocks ---------------------------------------------------------------------------

// Blocks are held column by column (element [x][y] at 8x + y), so that both passes of
// the transform run down whole columns, eight at a time.

void QKJPEGEncoder::RGB2YUVBitmap(const aeris::BitmapData& image, int xpos, int ypos, int width, int height) {
    const bool opaque = !image.transparent();
    // One row() a block (it raises for a bitmap disposed meanwhile and lets cairo finish
    // drawing); the other rows follow by the stride.
    const std::uint32_t* first = image.row(0);
    const std::size_t strideWords = std::size_t(image.stride()) / 4;
    for (int y = 0; y < 8; ++y) {
        const std::uint32_t* row = first + std::size_t(std::min(ypos + y, height - 1)) * strideWords;
        for (int x = 0; x < 8; ++x) {
            const std::uint32_t word = row[std::min(xpos + x, width - 1)];
            const int p = 8 * x + y;
            toYCbCr(opaque ? word : aeris::pixel::unpremultiply(word), YDU[p], UDU[p], VDU[p]);
        }
    }
}

void QKJPEGEncoder::RGB2YUVByteArray(ByteArray& pixels, int xpos, int ypos, int width, int height) {
    const std::size_t last =
        (std::size_t(std::min(xpos + 7, width - 1)) + std::size_t(std::min(ypos + 7, height - 1)) * width) * 4;
    if (last + 4 > pixels.length())
        throw aeris::EOFError("Error #2030: The pixels end before the image does.", aeris::errorIds::END_OF_FILE);
    // Byte offsets of R, G and B within a word in the array's byte order.
    const bool big = pixels.endian() == aeris::Endian::BIG;
    const int red = big ? 1 : 2, green = big ? 2 : 1, blue = big ? 3 : 0;
    const std::uint8_t* data = pixels.data();
    int columns[8];
    for (int x = 0; x < 8; ++x) columns[x] = std::min(xpos + x, width - 1) * 4;
    for (int y = 0; y < 8; ++y) {
        const std::uint8_t* row = data + std::size_t(std::min(ypos + y, height - 1)) * width * 4;
        for (int x = 0; x < 8; ++x) {
            const std::uint8_t* in = row + columns[x];
            const float r = in[red], g = in[green], b = in[blue];
            const int p = 8 * x + y;
            YDU[p] = 0.29900f * r + 0.58700f * g + 0.11400f * b - 128.0f;
            UDU[p] = -0.16874f * r - 0.33126f * g + 0.50000f * b;
            VDU[p] = 0.50000f * r - 0.41869f * g - 0.08131f * b;
        }
    }
    pixels.setPosition(last + 4);
}

namespace {

// The one-dimensional float transform of Arai, Agui and Nakajima down each of the eight
// columns of a column-major block at once; its output scale is folded into the
// quantisers.
inline void transformColumns(float* d) {
    for (int c = 0; c < 8; ++c) {
        float* v = d + c;
        const float t0 = v[0] + v[56], t7 = v[0] - v[56];
        const float t1 = v[8] + v[48], t6 = v[8] - v[48];
        const float t2 = v[16] + v[40], t5 = v[16] - v[40];
        const float t3 = v[24] + v[32], t4 = v[24] - v[32];

        const float t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
        v[0] = t10 + t11;
        v[32] = t10 - t11;
        const float z1 = (t12 + t13) * 0.707106781f;
        v[16] = t13 + z1;
        v[48] = t13 - z1;

        const float s10 = t4 + t5, s11 = t5 + t6, s12 = t6 + t7;
        const float z5 = (s10 - s12) * 0.382683433f;
        const float z2 = 0.541196100f * s10 + z5;
        const float z4 = 1.306562965f * s12 + z5;
        const float z3 = s11 * 0.707106781f;
        const float z11 = t7 + z3, z13 = t7 - z3;
        v[40] = z13 + z2;
        v[24] = z13 - z2;
        v[8] = z11 + z4;
        v[56] = z11 - z4;
    }
}

inline void transpose8(float* d) {
    for (int r = 0; r < 8; ++r)
        for (int c = r + 1; c < 8; ++c) std::swap(d[8 * r + c], d[8 * c + r]);
}

}  // namespace

void QKJPEGEncoder::fDCTQuant(float* data, const float* fdtbl) {
    // Held column by column, the first pass transforms the rows of the picture and the
    // second, after the transpose, its columns; the result is in natural order.
    transformColumns(data);
    transpose8(data);
    transformColumns(data);
    alignas(32) int quantised[64];
    for (int i = 0; i < 64; ++i) quantised[i] = roundHalfUp(data[i] * fdtbl[i]);
    const int dc = quantised[0];
    // 8-bit samples keep every AC coefficient within the tables' ten bits; rounding at
    // quality 100 must not step past them.
    for (int i = 0; i < 64; ++i) quantised[i] = std::clamp(quantised[i], -1023, 1023);
    quantised[0] = dc;
    for (int i = 0; i < 64; ++i) DU[kZigZag[i]] = quantised[i];
    DUNonzero = nonzeroMask(DU.data());
}

int QKJPEGEncoder::processDU(float* block, const float* fdtbl, int DC, const CodeTable& HTDC, const CodeTable& HTAC) {
    const Code EOB = HTAC[0x00];
    const Code ZRL = HTAC[0xF0];
    fDCTQuant(block, fdtbl);

    const int diff = DU[0] - DC;
    if (diff == 0) {
        writeBits(HTDC[0]);
    } else {
        const int bits = magnitudeBits(diff);
        writeBits(HTDC[bits], valueBits(diff, bits), bits);
    }

    // The coded coefficients: the nonzero AC ones, found through their bit mask.
    std::uint64_t ac = DUNonzero & ~std::uint64_t(1);
    if (ac == 0) {
        writeBits(EOB);
        return DU[0];
    }
    const int end = 63 - __builtin_clzll(ac);
    int previous = 0;
    while (ac) {
        const int i = __builtin_ctzll(ac);
        ac &= ac - 1;
        int zeros = i - previous - 1;
        previous = i;
        for (; zeros >= 16; zeros -= 16) writeBits(ZRL);
        const int bits = magnitudeBits(DU[i]);
        writeBits(HTAC[zeros * 16 + bits], valueBits(DU[i], bits), bits);
    }
    if (end != 63) writeBits(EOB);
    return DU[0];
}

void QKJPEGEncoder::writeBits(Code code, unsigned extra, int extraLength) {
    bitBuffer = (bitBuffer << code.len | code.val) << extraLength | extra;
    bitCount += code.len + extraLength;
    if (bitCount < 32) return;
    while (bitCount >= 8) {
        bitCount -= 8;
        emitByte(std::uint32_t(bitBuffer >> bitCount) & 0xFF);
    }
}

void QKJPEGEncoder::fillBits() {
    const int pad = 8 - bitCount % 8;
    writeBits(Code{std::uint16_t((1u << pad) - 1), std::uint8_t(pad)});
    while (bitCount >= 8) {
        bitCount -= 8;
        emitByte(std::uint32_t(bitBuffer >> bitCount) & 0xFF);
    }
}

}  // namespace utils
