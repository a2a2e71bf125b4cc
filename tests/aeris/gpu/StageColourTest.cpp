// The stage colour put under a see-through GPU picture on its way to a window: every
// width of the pass gives the words the one-pixel pass gives, for every alpha with every
// channel value, and those are the picture over the colour as the 2D renderer blends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "aeris/gpu/GpuScreen.h"

namespace aeris::gpu {
namespace {

// A pixel's bytes in memory as the GPU reads them: R, G, B, A, or B, G, R, A.
uint32_t read(ReadOrder order, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return order == ReadOrder::rgba ? a << 24 | b << 16 | g << 8 | r : a << 24 | r << 16 | g << 8 | b;
}

constexpr ReadOrder ORDERS[] = {ReadOrder::rgba, ReadOrder::bgra};

TEST(StageColourTest, PutUnderAsBlended) {
    struct Case {
        uint32_t r, g, b, a, under, shown;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0x203040, 0xFF203040},              // nothing drawn: the colour
        {0x12, 0x34, 0x56, 0xFF, 0x203040, 0xFF123456},  // opaque: the picture
        // Half: 0x80 of the picture, 127/255 of the colour.
        {0x40, 0x20, 0x10, 0x80, 0xFFFFFF, 0xFFBF9F8F},
        // Colour beyond alpha is cut to it.
        {0xCC, 0x33, 0x66, 0x80, 0x203040, 0xFF904B86},
    };
    for (ReadOrder order : ORDERS)
        for (const Case& c : cases) {
            uint32_t word = read(order, c.r, c.g, c.b, c.a);
            ASSERT_TRUE(putColourUnder(&word, 1, c.under, 1, order));
            EXPECT_EQ(word, c.shown) << std::hex << read(order, c.r, c.g, c.b, c.a) << " read as "
                                     << (order == ReadOrder::rgba ? "RGBA" : "BGRA");
        }
}

TEST(StageColourTest, EveryWidthGivesTheSameWords) {
    for (ReadOrder order : ORDERS) {
        // Every alpha with every value in each channel, and a tail no width divides.
        std::vector<uint32_t> picture;
        for (uint32_t a = 0; a < 256; ++a)
            for (uint32_t v = 0; v < 256; ++v) picture.push_back(read(order, v, 255 - v, (v * 7) & 0xFF, a));
        picture.resize(picture.size() + 3, read(order, 1, 2, 3, 4));
        for (uint32_t under : {0x000000u, 0xFFFFFFu, 0x203040u, 0x80FF01u}) {
            std::vector<uint32_t> expected = picture;
            ASSERT_TRUE(putColourUnder(expected.data(), expected.size(), under, 1, order));
            for (int lanes : {0, 4, 8}) {
                std::vector<uint32_t> shown = picture;
                // Off by a word, so no width finds its words aligned.
                if (!putColourUnder(shown.data() + 1, shown.size() - 1, under, lanes, order)) continue;
                ASSERT_TRUE(putColourUnder(shown.data(), 1, under, 1, order));
                auto [at, want] = std::mismatch(shown.begin(), shown.end(), expected.begin());
                EXPECT_TRUE(at == shown.end())
                    << "lanes " << lanes << ", under " << std::hex << under << ": word "
                    << picture[size_t(at - shown.begin())] << " gave " << *at << ", not " << *want;
            }
        }
    }
}

}  // namespace
}  // namespace aeris::gpu
