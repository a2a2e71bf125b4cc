/*
 * Checks the PackBits row encoder and compressBitmapRLE, the native that writes image planes with
 * it. Fixed vectors pin the exact bytes chosen, while random rows go through pack() and a separate
 * decoder, so a mistake in the encoder cannot hide in its own inverse. The native's tests then
 * look at the layout around the packed rows and at refused input.
 */
#include <gtest/gtest.h>

#include <random>

#include "NativeFixture.h"
#include "extension/native/PackBits.h"

using namespace extension::native;
using aeris::ByteArray;
using aeris::Value;
using extension::native::test::UtilsContextTest;

namespace {

std::vector<std::uint8_t> pack(const std::vector<std::uint8_t>& row) {
    // The encoder writes through a bare pointer and returns the length used, so the buffer first
    // takes the worst case and is then cut.
    std::vector<std::uint8_t> out(packBitsBound(row.size()));
    out.resize(packBitsEncode(row, out.data()));
    return out;
}

// Written from the file format's description, not from the encoder.
std::vector<std::uint8_t> unpack(const std::uint8_t* in, std::size_t n) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n;) {
        // Read as signed: 0 to 127 announces header + 1 literal bytes, -1 to -127 announces 1 -
        // header copies of the next byte, and -128 is skipped. 0xFC is -4, so five copies.
        const int header = static_cast<std::int8_t>(in[i++]);
        if (header >= 0) {
            out.insert(out.end(), in + i, in + i + header + 1);
            i += std::size_t(header) + 1;
        } else if (header != -128) {
            out.insert(out.end(), std::size_t(1 - header), in[i++]);
        }
    }
    return out;
}

std::vector<std::uint8_t> repeat(std::size_t n, std::uint8_t b) { return std::vector<std::uint8_t>(n, b); }

}  // namespace

TEST(PackBits, Vectors) {
    std::vector<std::uint8_t> distinct(200);
    for (int i = 0; i < 200; ++i) distinct[i] = std::uint8_t(i);
    struct Case {
        std::vector<std::uint8_t> row, packed;
    };
    // Four equal bytes stay literal and five become a run. A run holds at most 128, so 130 nines
    // give 0x81 (-127, 128 copies) and a literal pair.
    const Case cases[] = {
        {{}, {}},
        {{0x61}, {0x00, 0x61}},
        {{0x61, 0x61, 0x61, 0x61, 0x62}, {0x04, 0x61, 0x61, 0x61, 0x61, 0x62}},
        {{0x61, 0x61, 0x61, 0x61, 0x61, 0x62}, {0xFC, 0x61, 0x00, 0x62}},
        {{1, 2, 1, 2, 1, 2, 7, 7, 7, 7, 7}, {0x05, 1, 2, 1, 2, 1, 2, 0xFC, 7}},
        {repeat(130, 9), {0x81, 9, 0x01, 9, 9}},
    };
    for (const auto& c : cases) EXPECT_EQ(pack(c.row), c.packed);
    auto packed = pack(distinct);
    // Two literal blocks with a header each: 0x7C announces 125 bytes, which puts the next header
    // at index 126, and 0x4A announces the other 75.
    ASSERT_EQ(packed.size(), 202u);
    EXPECT_EQ(packed[0], 0x7C);
    EXPECT_EQ(packed[126], 0x4A);
}

TEST(PackBits, AnIndependentDecoderGivesTheRowsBack) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::uint8_t> row(rng() % 700);
        for (std::size_t i = 0; i < row.size();) {
            // Every third trial draws runs of up to 200, past the limit of a single header; the
            // others stay at six or fewer, around the point where a run starts to pay.
            const std::size_t run = 1 + rng() % (trial % 3 == 0 ? 200 : 6);
            const std::uint8_t value = std::uint8_t(rng() % 4);
            for (std::size_t k = 0; k < run && i < row.size(); ++k)
                row[i++] = trial % 5 == 0 ? std::uint8_t(rng()) : value;
        }
        const auto packed = pack(row);
        ASSERT_LE(packed.size(), packBitsBound(row.size()));
        ASSERT_EQ(unpack(packed.data(), packed.size()), row) << trial;
    }
}

TEST_F(UtilsContextTest, CompressBitmapRLEWritesTablesAndPlanes) {
    auto target = std::make_shared<ByteArray>();
    target->setLength(64);
    EXPECT_EQ(call("compressBitmapRLE", bytes({0x80, 0x11, 0x22, 0x33}), 1, 1, target, -1), Value(12));
    // Three big-endian 16-bit row lengths come first, then the packed red, green and blue rows.
    // With -1 the alpha byte 0x80 is left out.
    EXPECT_EQ(std::vector<std::uint8_t>(target->data(), target->data() + 12),
              (std::vector<std::uint8_t>{0, 2, 0, 2, 0, 2, 0, 0x11, 0, 0x22, 0, 0x33}));

    std::vector<std::uint8_t> opaque;
    for (int i = 0; i < 6 * 3; ++i) opaque.insert(opaque.end(), {0xFF, 1, 2, 3});
    // Plane 0 is alpha: three lengths of two bytes, then three rows of two. The header 257 - 6 =
    // 251 is -5 as a signed byte, so six copies.
    EXPECT_EQ(call("compressBitmapRLE", bytes(opaque), 6, 3, target, 0), Value(3 * 2 + 3 * 2));
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(target->data()[2 * y + 1], 2);
        EXPECT_EQ(target->data()[6 + 2 * y], 257 - 6);
        EXPECT_EQ(target->data()[6 + 2 * y + 1], 0xFF);
    }
    std::vector<std::uint8_t> four(4 * 4, 0xFF);
    // Four equal bytes are too few for a run: one header and four literals after the two length
    // bytes.
    EXPECT_EQ(call("compressBitmapRLE", bytes(four), 4, 1, target, 0), Value(2 + 5));
    EXPECT_EQ(target->data()[2], 0x03);
    EXPECT_EQ(call("compressBitmapRLE", bytes(four), 4, 1, target, 7), Value(2 + 5));  // a plane of zeros
    EXPECT_EQ(target->data()[3], 0x00);

    const auto small = std::make_shared<ByteArray>();
    small->setLength(4);
    const Value refused[] = {
        call("compressBitmapRLE", bytes(four), 5, 1, target, 0),   // source too short
        call("compressBitmapRLE", bytes(opaque), 6, 3, small, 0),  // target too small
        call("compressBitmapRLE", bytes(four), 4, 1, target, -2),
        call("compressBitmapRLE", nullptr, 4, 1, target, 0),
    };
    for (const auto& v : refused) EXPECT_EQ(v, Value(-1));
}
