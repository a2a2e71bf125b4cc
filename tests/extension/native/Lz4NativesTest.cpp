/*
 * Takes bitmaps and byte arrays through the LZ4 natives and back, then checks what they answer to
 * unusable input. Bitmaps are packed into a new ByteArray, while Deflate and Inflate replace an
 * array's content in place.
 */
#include <gtest/gtest.h>

#include <random>

#include "NativeFixture.h"
#include "aeris/ext/LockablePixels.h"

using aeris::ByteArray;
using aeris::Value;
using extension::native::test::UtilsContextTest;

namespace {

// Compressible but not trivial: runs of a few values with noise.
std::vector<std::uint8_t> sample(std::size_t n, unsigned seed = 7) {
    // One run of 37 bytes in five is noise, the rest follow i / 300: bytes 0 to 36 are random, 37
    // to 184 are zero, and 185 to 221 are random again.
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = (i / 37) % 5 == 0 ? std::uint8_t(rng()) : std::uint8_t(i / 300);
    return out;
}

// Pixels whose rows are padded beyond their width.
class PaddedPixels : public aeris::Object, public aeris::ext::LockablePixels {
public:
    bool lockPixels(aeris::ext::PixelLockInfo& info) override {
        // Four pixels take 16 bytes but a row takes 24, and two rows fill the 48 bytes.
        // lz4Compress answers null for such a layout.
        info = {4, 2, 4 * 4 + 8, true, true, pixels.data()};
        return true;
    }
    void invalidatePixels(int, int, int, int) override {}
    void unlockPixels() override {}
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(48, 0x11);
};

}  // namespace

TEST_F(UtilsContextTest, Lz4NativesRoundTripBitmapsAndByteArrays) {
    const auto all = everyValidWord();
    // Rounds up so that the last, partly filled row still fits.
    const int w = 256, h = int((all.size() + 255) / 256);
    auto source = bitmap(w, h, all);
    auto packed = call("lz4Compress", source).asObject<ByteArray>();
    ASSERT_TRUE(packed);
    EXPECT_EQ(packed->position(), 0u);
    auto back = bitmap(w, h);
    EXPECT_EQ(call("lz4Uncompress", packed, back), Value(true));
    EXPECT_EQ(words(*back), words(*source));
    EXPECT_EQ(call("lz4Uncompress", packed, bitmap(w, h + 1)), Value(false));  // size must match exactly

    const auto original = sample(300000);
    auto array = bytes(original);
    // Deflate has to ignore the position: the round trip below returns all bytes, including the
    // first five.
    array->setPosition(5);
    ASSERT_EQ(call("lz4Deflate", array), Value(true));
    EXPECT_EQ(array->position(), array->length());
    EXPECT_LT(array->length(), original.size());
    ASSERT_EQ(call("lz4Inflate", array), Value(true));
    EXPECT_EQ(array->position(), 0u);
    EXPECT_EQ(content(*array), original);

    // A refused inflate leaves the array's bytes as they were.
    auto plain = bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(call("lz4Inflate", plain), Value(false));
    EXPECT_EQ(content(*plain), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    auto empty = std::make_shared<ByteArray>();
    EXPECT_EQ(call("lz4Deflate", empty), Value(false));
    EXPECT_EQ(call("lz4Inflate", empty), Value(false));
    EXPECT_EQ(call("lz4Deflate", nullptr), Value(false));
    EXPECT_TRUE(call("lz4Compress", nullptr).isNull());
    EXPECT_TRUE(call("lz4Compress", std::make_shared<PaddedPixels>()).isNull());
}
