// The stage colour put under a see-through GPU picture on its way to a window: every
// width of the pass gives the words the one-pixel pass gives, for every alpha with every
// channel value and in runs of one alpha the wide passes take a quick way through, and
// those are the picture over the colour as the 2D renderer blends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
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

// Pictures in read order, each with a tail no width divides.
struct Pattern {
    const char* name;
    std::vector<uint32_t> (*make)(ReadOrder);
};

const Pattern PATTERNS[] = {
    {"every alpha with every value in each channel",
     [](ReadOrder order) {
         std::vector<uint32_t> p;
         for (uint32_t a = 0; a < 256; ++a)
             for (uint32_t v = 0; v < 256; ++v) p.push_back(read(order, v, 255 - v, (v * 7) & 0xFF, a));
         return p;
     }},
    // Runs one alpha long, from a pixel to beyond two cache lines, starting and ending
    // anywhere; colour beyond alpha in them.
    {"runs of one alpha",
     [](ReadOrder order) {
         std::vector<uint32_t> p;
         const uint32_t alphas[] = {0, 0xFF, 0x80, 1, 0xFE};
         const size_t lengths[] = {1, 7, 8, 9, 31, 32, 33, 64, 65, 100};
         // Every alpha in a run of every length.
         for (size_t round = 0; round < 5; ++round)
             for (size_t run = 0; run < std::size(lengths); ++run)
                 for (size_t k = 0; k < lengths[run]; ++k) {
                     const uint32_t v = uint32_t(p.size() * 37) & 0xFF;
                     p.push_back(read(order, v, 255 - v, 0xFF, alphas[(run + round) % 5]));
                 }
         return p;
     }},
    // Eight pixels apart the alpha repeats, so every cache line agrees with the next
    // lane by lane; along a line it does not.
    {"alpha repeating every eight pixels",
     [](ReadOrder order) {
         std::vector<uint32_t> p;
         for (uint32_t i = 0; i < 4096; ++i) p.push_back(read(order, 0x40, 0x80, 0xC0, i % 8 == 5 ? 0x90 : 0xFF));
         return p;
     }},
    // Eight pixels of one alpha, then eight of another.
    {"alpha changing every eight pixels",
     [](ReadOrder order) {
         std::vector<uint32_t> p;
         for (uint32_t i = 0; i < 4096; ++i) p.push_back(read(order, 0x10, 0x20, 0x30, (i / 8) % 3 ? 0 : 0x30));
         return p;
     }},
};

TEST(StageColourTest, EveryWidthGivesTheSameWords) {
    for (ReadOrder order : ORDERS)
        for (const Pattern& pattern : PATTERNS) {
            std::vector<uint32_t> picture = pattern.make(order);
            picture.resize(picture.size() + 3, read(order, 1, 2, 3, 4));
            for (uint32_t under : {0x000000u, 0xFFFFFFu, 0x203040u, 0x80FF01u}) {
                std::vector<uint32_t> expected = picture;
                ASSERT_TRUE(putColourUnder(expected.data(), expected.size(), under, 1, order));
                for (int lanes : {0, 4, 8})
                    // Aligned as the rows of a picture start, and off by a word.
                    for (size_t from : {0, 1}) {
                        std::vector<uint32_t> shown = picture;
                        if (!putColourUnder(shown.data() + from, shown.size() - from, under, lanes, order)) continue;
                        ASSERT_TRUE(putColourUnder(shown.data(), from, under, 1, order));
                        auto [at, want] = std::mismatch(shown.begin(), shown.end(), expected.begin());
                        EXPECT_TRUE(at == shown.end())
                            << pattern.name << ", lanes " << lanes << " from " << from << ", under " << std::hex
                            << under << ": word " << picture[size_t(at - shown.begin())] << " at " << std::dec
                            << (at - shown.begin()) << " gave " << std::hex << *at << ", not " << *want;
                    }
            }
        }
}

}  // namespace
}  // namespace aeris::gpu
