/*
 * Checks how BitmapData stores, changes and shares its pixels, from size limits and single pixels
 * to byte and vector transfer, fills, scrolling, locking, swapping and native access. Pixels are
 * stored as premultiplied words, which row() exposes, while getPixel32 and the transfer calls use
 * straight ones; tests choose between the two views on purpose. A group of tests looks at the
 * memory behind the pixels, using mincore to see which pages are resident, so the order of making,
 * disposing and first reading a bitmap matters there. The display tests follow a change through
 * lock and unlock to the rendered surface.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PixelTestSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Value.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Stage.h"
#include "aeris/ext/BitmapLock.h"
#include "aeris/ext/NativeClasses.h"
#include "aeris/ext/NativeValue.h"
#include "support/ErrorId.h"

using namespace aeris;
using aeris::test::bitmap;
using aeris::test::hex;

namespace {

// The bitmap as rows of straight hex values, for readable failures.
std::vector<std::string> straightRows(const BitmapData& b) {
    std::vector<std::string> rows;
    for (int y = 0; y < b.height(); ++y) {
        std::string r;
        for (int x = 0; x < b.width(); ++x) r += (x ? " " : "") + hex(b.getPixel32(x, y));
        rows.push_back(r);
    }
    return rows;
}

// A bitmap whose pixels are numbered 1, 2, ... row by row (opaque blue levels).
std::shared_ptr<BitmapData> numbered(int w, int h) {
    // Numbers go into the low byte upwards, so they stay distinct in numbers(), which keeps just
    // that byte, up to 255 pixels. Full alpha makes the stored word equal the straight one, so no
    // rounding disturbs them.
    auto b = std::make_shared<BitmapData>(w, h, true, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->setPixel32(x, y, 0xFF000000u | uint32_t(y * w + x + 1));
    return b;
}

// Blue levels of a numbered bitmap, row by row.
std::vector<int> numbers(const BitmapData& b) {
    std::vector<int> out;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) out.push_back(int(b.getPixel32(x, y) & 0xFF));
    return out;
}

}  // namespace

TEST(BitmapData, SizeLimitsAndFill) {
    // The cases put the limits at 1 to 8192 for each side and 16,777,216 pixels for the area. 8192
    // × 2048 and 4096 × 4096 both reach that area exactly and pass; 8192 × 2049 and 4097 × 4096
    // exceed it by one row or column, although their sides are allowed.
    struct Case {
        int w, h;
        bool ok;
    } cases[] = {
        {1, 1, true},       {8192, 1, true},  {1, 8192, true},  {8192, 2048, true},
        {4096, 4096, true}, {8193, 1, false}, {1, 8193, false}, {4097, 4096, false},
        {0, 5, false},      {5, 0, false},    {-1, 5, false},   {8192, 2049, false},
    };
    for (const Case& c : cases) {
        std::string what = std::to_string(c.w) + " x " + std::to_string(c.h);
        if (c.ok) {
            BitmapData b(c.w, c.h, false, 0);
            EXPECT_EQ(b.width(), c.w) << what;
            // Reads the far corner, so that the storage is shown to cover the whole size asked
            // for. An opaque bitmap filled with 0 reads as opaque black.
            EXPECT_EQ(hex(b.getPixel32(c.w - 1, c.h - 1)), "FF000000") << what;
        } else {
            EXPECT_THROWS_ERROR_ID(BitmapData b(c.w, c.h), ArgumentError, errorIds::INVALID_BITMAP) << what;
        }
    }
    // The fill passes through the same rules as a written pixel, so what is read back can differ
    // from what was given.
    struct Fill {
        bool transparent;
        uint32_t fill, read;
    } fills[] = {
        {true, 0x80FF0000, 0x80FF0000},
        {true, 0x00123456, 0x00000000},   // alpha 0 keeps no colour
        {false, 0x00123456, 0xFF123456},  // an opaque bitmap ignores the fill's alpha
        {false, 0x80FF0000, 0xFFFF0000},
    };
    for (const Fill& f : fills) {
        BitmapData b(2, 2, f.transparent, f.fill);
        EXPECT_EQ(hex(b.getPixel32(1, 1)), hex(f.read)) << hex(f.fill);
    }
    EXPECT_EQ(hex(BitmapData(1, 1).getPixel32(0, 0)), "FFFFFFFF");  // default: opaque white
}

// Premultiplying rounds, so the first write may lose colour. What must hold is that the value read
// back, written again, gives the same stored word; otherwise repeated reading and writing would
// shift colours step by step.
TEST(BitmapData, PremultipliedRoundTripNeverDrifts) {
    BitmapData b(1, 1, true, 0);
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t c = 0; c < 256; ++c) {
            // Red rises while green falls, and since 7 is odd, c * 7 & 0xFF takes each blue value
            // once as c runs. With 256 alphas this covers each channel at each alpha in 65,536
            // writes.
            uint32_t in = a << 24 | c << 16 | (255 - c) << 8 | (c * 7 & 0xFF);
            b.setPixel32(0, 0, in);
            // The stored, premultiplied word, compared below beside the straight value: two stored
            // words could otherwise differ unnoticed behind the same reading.
            uint32_t stored = b.row(0)[0];
            uint32_t first = b.getPixel32(0, 0);
            b.setPixel32(0, 0, first);
            ASSERT_EQ(hex(b.row(0)[0]), hex(stored)) << "input " << hex(in);
            ASSERT_EQ(hex(b.getPixel32(0, 0)), hex(first)) << "input " << hex(in);
            if (a == 255) {
                ASSERT_EQ(hex(first), hex(in));
            }
            if (a == 0) {
                ASSERT_EQ(first, 0u);
            }
            // Alpha is not scaled, so it comes back exactly even where the colour is rounded.
            ASSERT_EQ(first >> 24, a);
        }
    }
    // Examples of the rounding. 0x80 at alpha 0x7F is stored as 128 * 127 / 255, about 64, and
    // read as 64 * 255 / 127, about 128.5, which gives 0x81. At alpha 1 a channel can be stored
    // only as 0 or 1, so 0x12, 0x34 and 0x56 all fall to 0 while 0xFF survives.
    struct Case {
        uint32_t in, read;
    } cases[] = {
        {0x80FF0000, 0x80FF0000}, {0x01FFFFFF, 0x01FFFFFF}, {0x01123456, 0x01000000},
        {0x7F808080, 0x7F818181}, {0xFE010203, 0xFE010203}, {0x00FFFFFF, 0x00000000},
    };
    for (const Case& c : cases) {
        b.setPixel32(0, 0, c.in);
        EXPECT_EQ(hex(b.getPixel32(0, 0)), hex(c.read)) << hex(c.in);
        EXPECT_EQ(hex(b.getPixel(0, 0)), hex(c.read & 0xFFFFFF)) << hex(c.in);
    }
}

// Writes outside the bitmap are ignored and reads there give 0. The table steps one pixel over
// each edge and then visits the four corners.
TEST(BitmapData, SinglePixelsAtEveryEdge) {
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {{-1, 0, false}, {0, -1, false}, {3, 0, false}, {0, 2, false},
                 {0, 0, true},   {2, 0, true},   {0, 1, true},  {2, 1, true}};
    for (const Case& c : cases) {
        BitmapData b(3, 2, true, 0x40000000);
        b.setPixel32(c.x, c.y, 0xFF00FF00);
        b.setPixel(c.x, c.y, 0x0000FF);  // keeps the alpha just set
        EXPECT_EQ(hex(b.getPixel32(c.x, c.y)), c.inside ? "FF0000FF" : "00000000") << c.x << "," << c.y;
        // Counting changed pixels catches a write that lands in the wrong place: x = 3 in row 0,
        // unchecked, could reach the first pixel of row 1.
        int changed = 0;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) changed += b.getPixel32(x, y) != 0x40000000u;
        EXPECT_EQ(changed, c.inside ? 1 : 0) << c.x << "," << c.y;
    }
    // An opaque bitmap takes the colour and drops the alpha of 0x10.
    BitmapData opaque(1, 1, false, 0);
    opaque.setPixel32(0, 0, 0x10ABCDEF);
    EXPECT_EQ(hex(opaque.getPixel32(0, 0)), "FFABCDEF");
    BitmapData clear(1, 1, true, 0);
    clear.setPixel(0, 0, 0xABCDEF);  // alpha 0 stays 0, so the colour is lost
    EXPECT_EQ(clear.getPixel32(0, 0), 0u);
}

// Each pixel becomes four bytes, alpha first, in row order. The rectangle is clipped beforehand,
// so pixels outside add no bytes: (-1, -1, 3, 3) covers the whole 2 × 2 and yields 16 bytes, not
// 36. The colour given with alpha 0 comes out as zeros.
TEST(BitmapData, GetPixelsWritesBigEndianStraightWords) {
    auto b = bitmap(2, 2, {{0, 0, 0xFF102030}, {1, 0, 0x80FF0000}, {0, 1, 0x00ABCDEF}, {1, 1, 0xFFFFFFFF}});
    struct Case {
        Rectangle rect;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {Rectangle(0, 0, 2, 1), {0xFF, 0x10, 0x20, 0x30, 0x80, 0xFF, 0x00, 0x00}},
        {Rectangle(-1, -1, 3, 3),
         {0xFF, 0x10, 0x20, 0x30, 0x80, 0xFF, 0x00, 0x00, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
          0xFF}},  // clipped to the bitmap
        {Rectangle(1, 1, 5, 5), {0xFF, 0xFF, 0xFF, 0xFF}},
        {Rectangle(2, 0, 1, 1), {}},
        {Rectangle(0, 0, 0, 2), {}},
    };
    for (const Case& c : cases) {
        auto bytes = b->getPixels(c.rect);
        EXPECT_EQ(bytes->endian(), Endian::BIG);
        EXPECT_EQ(bytes->position(), c.bytes.size()) << "position is left at the end";
        EXPECT_EQ(std::vector<uint8_t>(bytes->data(), bytes->data() + bytes->length()), c.bytes) << c.rect.toString();
    }
    // Into an existing array: from its position, in its byte order.
    ByteArray out;
    // Moves the position to 4, where the pixel has to start. The byte order is switched only
    // afterwards, so it applies to the pixel's word and not to this one.
    out.writeUnsignedInt(0xDEADBEEF);
    out.setEndian(Endian::LITTLE);
    b->copyPixelsToByteArray(Rectangle(0, 0, 1, 1), out);
    EXPECT_EQ(out.length(), 8u);
    // 0xFF102030 with its lowest byte first. Starting at offset 4 shows that the pixel was
    // appended, not written over the first word.
    EXPECT_EQ(std::vector<uint8_t>(out.data() + 4, out.data() + 8), (std::vector<uint8_t>{0x30, 0x20, 0x10, 0xFF}));
}

// Bytes are consumed only for pixels inside the bitmap. In the clipped case Rectangle(1, -1, 5, 3)
// leaves column 1 of both rows, so the first word goes to (1, 0) and the second to (1, 1), with
// nothing skipped for the parts cut off.
TEST(BitmapData, SetPixelsReadsFromThePositionInTheArraysOrder) {
    struct Case {
        const char* what;
        bool transparent;
        Endian endian;
        std::vector<uint8_t> bytes;
        size_t position;
        Rectangle rect;
        std::vector<std::string> rows;
        bool eof;
    } cases[] = {
        {"big-endian words",
         true,
         Endian::BIG,
         {0x80, 0xFF, 0, 0, 0xFF, 1, 2, 3},
         0,
         Rectangle(0, 0, 2, 1),
         {"80FF0000 FF010203", "00000000 00000000"},
         false},
        {"from the position",
         true,
         Endian::BIG,
         {9, 9, 0xFF, 1, 2, 3},
         2,
         Rectangle(1, 1, 1, 1),
         {"00000000 00000000", "00000000 FF010203"},
         false},
        {"little-endian array",
         true,
         Endian::LITTLE,
         {3, 2, 1, 0xFF},
         0,
         Rectangle(0, 0, 1, 1),
         {"FF010203 00000000", "00000000 00000000"},
         false},
        {"opaque bitmap forces alpha",
         false,
         Endian::BIG,
         {0x10, 1, 2, 3},
         0,
         Rectangle(0, 0, 1, 1),
         {"FF010203 FF000000", "FF000000 FF000000"},
         false},
        {"clipped rectangle",
         true,
         Endian::BIG,
         {0xFF, 1, 1, 1, 0xFF, 2, 2, 2},
         0,
         Rectangle(1, -1, 5, 3),
         {"00000000 FF010101", "00000000 FF020202"},
         false},
        {"too few bytes: what fits, then EOF",
         true,
         Endian::BIG,
         {0xFF, 1, 1, 1, 0xFF, 2},
         0,
         Rectangle(0, 0, 2, 2),
         {"FF010101 00000000", "00000000 00000000"},
         true},
    };
    for (const Case& c : cases) {
        BitmapData b(2, 2, c.transparent, 0);
        ByteArray in{std::span<const uint8_t>(c.bytes)};
        // Order and position are set after construction and before the read, as setPixels takes
        // both from the array.
        in.setEndian(c.endian);
        in.setPosition(c.position);
        // Caught here rather than with EXPECT_THROW, so that the rows are compared after a failure
        // too: with 6 bytes the first pixel must stay written, and the 2 bytes left over must not
        // touch the second.
        bool eof = false;
        try {
            b.setPixels(c.rect, in);
        } catch (const EOFError& e) {
            eof = true;
            EXPECT_EQ(e.errorID(), errorIds::END_OF_FILE) << c.what;
        }
        EXPECT_EQ(eof, c.eof) << c.what;
        EXPECT_EQ(straightRows(b), c.rows) << c.what;
    }
    // A round trip through the bytes keeps every stored word.
    auto src = bitmap(3, 1, {{0, 0, 0x7F808080}, {1, 0, 0x01FFFFFF}, {2, 0, 0xC0123456}});
    auto bytes = src->getPixels(src->rect());
    // getPixels leaves the position at the end, so without this rewind setPixels would find no
    // bytes and throw EOFError.
    bytes->setPosition(0);
    BitmapData dst(3, 1, true, 0);
    dst.setPixels(dst.rect(), *bytes);
    // Stored words are compared because the colours chosen lose precision: the bytes hold rounded
    // straight values, and these must premultiply back to the same words.
    for (int x = 0; x < 3; ++x) EXPECT_EQ(hex(dst.row(0)[x]), hex(src->row(0)[x]));
}

// The same transfer as with bytes, one straight word per pixel. Clipping again decides the length:
// columns -5 to 4 leave two pixels, and a rectangle wholly outside gives an empty vector.
TEST(BitmapData, VectorsOfStraightWords) {
    auto b = bitmap(2, 2, {{0, 0, 0xFF102030}, {1, 0, 0x80FF0000}, {1, 1, 0x00FFFFFF}});
    EXPECT_EQ(b->getVector(Rectangle(-5, 0, 10, 1)), (std::vector<uint32_t>{0xFF102030, 0x80FF0000}));
    EXPECT_EQ(b->getVector(Rectangle(1, 0, 1, 2)), (std::vector<uint32_t>{0x80FF0000, 0}));
    EXPECT_TRUE(b->getVector(Rectangle(3, 3, 1, 1)).empty());

    b->setVector(Rectangle(0, 1, 2, 1), {0x40FFFFFF, 0xFF00FF00});
    EXPECT_EQ(straightRows(*b), (std::vector<std::string>{"FF102030 80FF0000", "40FFFFFF FF00FF00"}));
    try {
        // Three values for four pixels: the call throws RangeError, but only after writing what it
        // was given. The rows checked below therefore show three new pixels and the old fourth
        // one.
        b->setVector(b->rect(), {0xFF111111, 0xFF222222, 0xFF333333});
        ADD_FAILURE() << "a short vector was accepted";
    } catch (const RangeError&) {}
    EXPECT_EQ(straightRows(*b), (std::vector<std::string>{"FF111111 FF222222", "FF333333 FF00FF00"}));
}

// Both edges are floored, not the width: x = 1.5 with width 2 runs from floor(1.5) = 1 to
// floor(3.5) = 3, and y = 0.5 with height 1 fills just row 0. A negative or zero size fills
// nothing.
TEST(BitmapData, FillRectClipsAtEveryEdge) {
    struct Case {
        Rectangle rect;
        int x0, y0, x1, y1;  // the pixels expected filled; empty when x1 <= x0
    } cases[] = {
        {Rectangle(1, 1, 2, 2), 1, 1, 3, 3},   {Rectangle(-2, -2, 3, 3), 0, 0, 1, 1},
        {Rectangle(3, 3, 5, 5), 3, 3, 4, 4},   {Rectangle(-1, 1, 9, 1), 0, 1, 4, 2},
        {Rectangle(2, -9, 1, 99), 2, 0, 3, 4}, {Rectangle(1.5, 0.5, 2, 1), 1, 0, 3, 1},  // edges floor to whole pixels
        {Rectangle(4, 0, 2, 2), 0, 0, 0, 0},   {Rectangle(0, 0, -1, 2), 0, 0, 0, 0},
        {Rectangle(0, 0, 0, 0), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        BitmapData b(4, 4, true, 0);
        b.fillRect(c.rect, 0x80FF0000);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                // For the empty cases x0 and x1 are both 0, so this is false everywhere and the
                // whole bitmap must stay clear.
                bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(hex(b.getPixel32(x, y)), in ? "80FF0000" : "00000000")
                    << c.rect.toString() << " at " << x << "," << y;
            }
    }
}

// The fill spreads from the seed to neighbours left, right, above and below that hold the same
// value as the seed. The maps are drawn so that stopping too early or passing between diagonal
// walls shows up as a different picture.
TEST(BitmapData, FloodFillIsFourConnected) {
    struct Case {
        const char* what;
        std::vector<std::string> map;  // '#' wall, '.' open; the fill starts at (sx, sy)
        int sx, sy;
        std::vector<std::string> filled;  // '*' for filled
    } cases[] = {
        {"diagonal neighbours are not connected", {".#.", "#..", "..."}, 0, 0, {"*#.", "#..", "..."}},
        {"the rest from the other side", {".#.", "#..", "..."}, 2, 2, {".#*", "#**", "***"}},
        {"a comb needs runs above and below",
         {"#.#.#.#", "#.#.#.#", "#.....#", "#.#.#.#", "#######"},
         1,
         0,
         {"#*#*#*#", "#*#*#*#", "#*****#", "#*#*#*#", "#######"}},
        {"a spiral",
         {".....", "####.", "...#.", ".#...", ".####"},
         0,
         4,
         {"*****", "####*", "***#*", "*#***", "*####"}},
        {"walls fill too", {"#.#", "###", "..."}, 1, 1, {"*.*", "***", "..."}},
    };
    for (const Case& c : cases) {
        int h = int(c.map.size()), w = int(c.map[0].size());
        BitmapData b(w, h, true, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (c.map[y][x] == '#') b.setPixel32(x, y, 0x80000000);
        // Read before the fill, which overwrites it; it is used in the failure message.
        uint32_t seed = b.getPixel32(c.sx, c.sy);
        b.floodFill(c.sx, c.sy, 0xFFFF0000);
        // Starts as the original map, so just the filled pixels need marking, and the others are
        // checked to hold their old value exactly.
        std::vector<std::string> got(c.map);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (b.getPixel32(x, y) == 0xFFFF0000u) {
                    got[y][x] = '*';
                } else {
                    EXPECT_EQ(b.getPixel32(x, y), c.map[y][x] == '#' ? 0x80000000u : 0u);
                }
        EXPECT_EQ(got, c.filled) << c.what << " (seed " << hex(seed) << ")";
    }
    // The fill colour itself, or a seed outside: nothing changes.
    auto b = numbered(3, 1);
    // Pixel 1 of the numbered row already holds this colour. A fill that recognises its area by
    // the old colour would never see a pixel as done here, so this case has to end at once.
    b->floodFill(1, 0, 0xFF000002);
    b->floodFill(-1, 0, 0xFFFFFFFF);
    b->floodFill(3, 0, 0xFFFFFFFF);
    EXPECT_EQ(numbers(*b), (std::vector<int>{1, 2, 3}));
    // Large areas do not recurse.
    BitmapData big(2048, 2048, true, 0);
    // 4,194,304 pixels in one area, more than a call per pixel could be expected to fit on the
    // stack. The pixel read is a corner far from the seed.
    big.floodFill(1000, 1000, 0xFF00FF00);
    EXPECT_EQ(hex(big.getPixel32(0, 2047)), "FF00FF00");
}

// Each pixel takes the value that lay at (x - dx, y - dy) before the call, and keeps its own where
// that lies outside. Copying in place must therefore run away from the direction of movement:
// shifting 1 2 3 right from the left end would give 1 1 1 instead of 1 1 2.
TEST(BitmapData, ScrollMovesWholePixelsAndKeepsWhatIsUncovered) {
    struct Case {
        int dx, dy;
        std::vector<int> expected;
    } cases[] = {
        {1, 0, {1, 1, 2, 4, 4, 5, 7, 7, 8}}, {-1, 0, {2, 3, 3, 5, 6, 6, 8, 9, 9}},
        {0, 1, {1, 2, 3, 1, 2, 3, 4, 5, 6}}, {0, -1, {4, 5, 6, 7, 8, 9, 7, 8, 9}},
        {1, 1, {1, 2, 3, 4, 1, 2, 7, 4, 5}}, {-2, -2, {9, 2, 3, 4, 5, 6, 7, 8, 9}},
        {3, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {0, -7, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {0, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        // A fresh bitmap for each case, since scrolling overwrites the numbers. With (-2, -2) only
        // pixel 9 has a place to go, the top left corner; a shift of 3 or more has none.
        auto b = numbered(3, 3);
        b->scroll(c.dx, c.dy);
        EXPECT_EQ(numbers(*b), c.expected) << c.dx << "," << c.dy;
    }
}

TEST(BitmapData, CloneDisposeAndErrors) {
    auto b = numbered(2, 2);
    auto copy = b->clone();
    // Written after the clone was made, so the copy would show it if the two shared their pixels.
    b->setPixel32(0, 0, 0xFFFFFFFF);
    EXPECT_EQ(numbers(*copy), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_TRUE(copy->transparent());

    b->dispose();
    // Disposing twice is allowed and does nothing more.
    b->dispose();
    EXPECT_TRUE(b->disposed());
    // Takes a callable so that the throwing call runs inside the macro, with one label per
    // operation for the failure message.
    auto expect2015 = [](const char* what, auto&& call) {
        EXPECT_THROWS_ERROR_ID(call(), ArgumentError, errorIds::INVALID_BITMAP) << what;
    };
    expect2015("width", [&] { (void)b->width(); });
    expect2015("getPixel32", [&] { (void)b->getPixel32(0, 0); });
    expect2015("fillRect", [&] { b->fillRect(Rectangle(0, 0, 1, 1), 0); });
    // In the last two the bitmap called is alive and the source is disposed; the error must come
    // up all the same.
    expect2015("copy from it", [&] { copy->copyPixels(b, Rectangle(0, 0, 1, 1), Point()); });
    expect2015("draw it", [&] { copy->draw(b); });
}

namespace {

// How many of the whole pages inside the bitmap's pixels are in memory, of how many.
std::pair<std::size_t, std::size_t> residentPages(BitmapData& b) {
    // Start is rounded up and end down to a page boundary, so pages shared with other memory are
    // not counted, and mincore gets the aligned address it requires. With pages of 4096 bytes,
    // data at 0x1010 starts counting at 0x2000. The bitmap must be large enough to hold a whole
    // page, as end - start is unsigned. A failed call returns {0, 0}, which callers rule out by
    // asserting that the second number is above 0.
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto data = reinterpret_cast<std::uintptr_t>(b.row(0));
    const std::uintptr_t start = (data + page - 1) & ~(page - 1);
    const std::uintptr_t end = (data + std::size_t(b.stride()) * std::size_t(b.height())) & ~(page - 1);
    std::vector<unsigned char> in((end - start) / page);
    if (mincore(reinterpret_cast<void*>(start), end - start, in.data()) != 0) return {0, 0};
    std::size_t n = 0;
    // Just the lowest bit of each byte says whether the page is resident; the others are reserved.
    for (unsigned char c : in) n += c & 1;
    return {n, in.size()};
}

}  // namespace

TEST(BitmapData, TouchAheadBringsThePagesInAndKeepsEveryValue) {
    // An odd size, which no bitmap let go of before hands over touched already.
    auto b = std::make_shared<BitmapData>(2001, 1999, true, 0);
    // Set before the worker starts, near the beginning and at the very end, to show that touching
    // pages preserves what is already there.
    b->setPixel32(7, 3, 0xFF112233);
    b->setPixel32(2000, 1998, 0x80FFFFFF);
    const std::uint32_t last = b->getPixel32(2000, 1998);
    b->touchAhead();
    // Written while the worker runs: its faulting in changes no value.
    for (int y = 0; y < 1999; y += 97) b->setPixel32(1000, y, 0xFF00FF00);
    // touchAhead does not wait for the pages, so the test polls every 10 ms. The deadline turns a
    // worker that never finishes into a failed expectation below instead of a test that hangs.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto pages = residentPages(*b);
    while (pages.first < pages.second && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pages = residentPages(*b);
    }
    // Also catches a failed mincore, whose {0, 0} ends the loop at once and would make the next
    // comparison hold.
    ASSERT_GT(pages.second, 0u);
    EXPECT_EQ(pages.first, pages.second) << "pages still out after touchAhead";
    EXPECT_EQ(b->getPixel32(7, 3), 0xFF112233u);
    EXPECT_EQ(b->getPixel32(2000, 1998), last);
    for (int y = 0; y < 1999; y += 97) EXPECT_EQ(b->getPixel32(1000, y), 0xFF00FF00u) << y;
    // Pixels nobody wrote, one beside a written one and one in the last row, must still read as
    // clear.
    EXPECT_EQ(b->getPixel32(1001, 0), 0u);
    EXPECT_EQ(b->getPixel32(0, 1998), 0u);
    // Disposed while it waits its turn, the bitmap's memory goes once the worker is done.
    auto gone = std::make_shared<BitmapData>(2003, 1997, true, 0);
    // Disposed right after the request, so the worker may not have reached it yet. Asking again
    // must then fail like other calls on a disposed bitmap.
    gone->touchAhead();
    gone->dispose();
    EXPECT_THROWS_ERROR_ID(gone->touchAhead(), ArgumentError, errorIds::INVALID_BITMAP);
}

TEST(BitmapData, ABitmapMadeAsAnotherGoesTakesItsMemoryAsItLeftIt) {
    // A wand's taps: each makes its mask (about 800 x 700, a size whose block is freed
    // late) as the last one's goes; the next tap's may be a little smaller.
    auto last = std::make_shared<BitmapData>(800, 700, true, 0xFF336699);
    // The old bitmap is disposed before the new one is made; the other way round, its block could
    // not be handed over.
    for (const auto& [w, h] : {std::pair{800, 700}, std::pair{760, 690}}) {
        last->dispose();
        auto next = std::make_shared<BitmapData>(w, h, true, 0);
        // Taken before anything reads the pixels, because reading would itself bring fresh pages
        // in and hide the difference.
        const auto pages = residentPages(*next);
        ASSERT_GT(pages.second, 0u);
        EXPECT_EQ(pages.first, pages.second) << w << " x " << h << ": fresh pages, not the block let go";
        const std::uint32_t* words = next->row(0);
        // stride() is in bytes and the pointer steps in 32-bit words, hence the division by 4.
        // Counting goes through the stored words so that leftovers show whatever their alpha.
        const std::size_t stride = std::size_t(next->stride()) / 4;
        int set = 0;
        for (int y = 0; y < h; ++y)
            set += int(std::count_if(words + y * stride, words + y * stride + w,
                                     [](std::uint32_t word) { return word != 0; }));
        EXPECT_EQ(set, 0) << w << " x " << h << ": the block's old pixels left in a cleared bitmap";
        // Gives the block nonzero words again, so that the next, smaller bitmap would show any it
        // failed to clear. It then becomes the one to be let go.
        next->fillRect(next->rect(), 0xFF102030);
        last = next;
    }
}

TEST(BitmapData, ABitmapInTheBlockOfALargerOneHoldsNoMoreMemoryThanItsOwn) {
    // Twenty layers' displays at one zoom, then each made again smaller as the view zooms
    // out (each new one made as the one before goes): the larger blocks taken back must not
    // keep their pages beyond the new bitmaps' ends, which the bitmaps never use.
    struct Zoom {
        int fromW, fromH, toW, toH;
        bool transparent;
        std::uint32_t fill;
    };
    const Zoom zooms[] = {
        {1023, 1023, 800, 720, true, 0},           // just under 4 MB to a little over half of it
        {1024, 512, 512, 512, true, 0},            // 2 MB to exactly 1 MB, half of it
        {1023, 1023, 900, 640, true, 0xFF336699},  // filled with a colour
        {980, 1000, 980, 620, false, 0x00336699},  // opaque
        {1000, 1000, 999, 999, true, 0},           // just smaller
        {1024, 1024, 1023, 1023, true, 0},         // 4 MB exactly, a block kept, to just under it
    };
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    std::vector<std::shared_ptr<BitmapData>> shown;
    int taken = 0;
    for (const Zoom& c : zooms) {
        // Filled with a colour, so that its pages have been written and are resident before the
        // block is let go.
        auto from = std::make_shared<BitmapData>(c.fromW, c.fromH, true, 0xFF102030);
        // Address and size are noted while the bitmap still has its pixels. The address is kept as
        // a number, for comparison only.
        const auto block = reinterpret_cast<std::uintptr_t>(from->row(0));
        const std::size_t fromBytes = std::size_t(from->stride()) * std::size_t(c.fromH);
        from->dispose();
        auto to = std::make_shared<BitmapData>(c.toW, c.toH, c.transparent, c.fill);
        // Keeps each new bitmap alive to the end, so that a later case cannot be given a block an
        // earlier one still uses.
        shown.push_back(to);
        const auto data = reinterpret_cast<std::uintptr_t>(to->row(0));
        const std::string name = std::to_string(c.fromW) + " x " + std::to_string(c.fromH) + " to " +
                                 std::to_string(c.toW) + " x " + std::to_string(c.toH);
        // An equal address is the sign that the block was taken back.
        if (data != block) continue;  // a fresh block holds what it is asked for only
        ++taken;
        // The tail runs from the first whole page after the new bitmap's last byte to the last
        // whole page of the old block. At four bytes a pixel, 1024 × 512 to 512 × 512 leaves
        // 1,048,576 bytes, about 256 pages of 4096.
        const std::uintptr_t start = (data + std::size_t(to->stride()) * std::size_t(c.toH) + page - 1) & ~(page - 1);
        const std::uintptr_t end = (block + fromBytes) & ~(page - 1);
        // Sizes that are close may leave no whole page: 1000 × 1000 to 999 × 999 frees just 7,996
        // bytes, which need not contain an aligned page of 4096.
        if (end <= start) continue;
        std::vector<unsigned char> in((end - start) / page);
        // mincore fails on unmapped addresses, so the tail has to stay mapped while its pages are
        // given back.
        ASSERT_EQ(mincore(reinterpret_cast<void*>(start), end - start, in.data()), 0) << name;
        const auto kept = std::count_if(in.begin(), in.end(), [](unsigned char in_core) { return (in_core & 1) != 0; });
        EXPECT_EQ(kept, 0) << name << ": " << kept << " of the larger block's " << in.size()
                           << " pages past the bitmap's end still held";
    }
    // Without this the test would pass with nothing checked if each case got a fresh block.
    EXPECT_GT(taken, 0) << "no bitmap took a larger block back";
}

TEST(BitmapData, BitmapsMadeAndLetGoOnManyThreadsAtOnceEachHaveMemoryOfTheirOwn) {
    // The bands of a filter or the layers of a read, each on its own core, making and
    // letting go bitmaps of the sizes whose blocks wait to be freed, cleared and filled.
    const struct {
        int width, height;
    } sizes[] = {{512, 512}, {700, 700}, {724, 724}, {800, 700}, {1000, 1000}, {1023, 1023}, {1024, 1024}, {600, 900}};
    constexpr int kThreads = 6, kRounds = 40;
    // One counter per thread, written by that thread alone, so no lock is needed. The expectations
    // run on the main thread after the joins.
    std::vector<int> wrong(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; what is captured by
        // reference outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            std::vector<std::pair<std::shared_ptr<BitmapData>, std::uint32_t>> held;
            for (int round = 0; round < kRounds; ++round) {
                // There are 8 sizes and 7 shares no factor with 8, so a thread goes through them
                // all in 8 rounds. The offset t * 3 starts the six threads at indices 0, 3, 6, 1,
                // 4 and 7, so that they differ in size at the same round.
                const auto& size = sizes[std::size_t(round * 7 + t * 3) % std::size(sizes)];
                // Every third bitmap is cleared, which shows leftovers of an old block. The others
                // carry the thread in red and the round in blue, so a foreign word differs from
                // the expected one. With alpha 0 or 255 the stored word equals the colour, which
                // lets the check below read row() directly.
                const std::uint32_t colour = round % 3 == 0 ? 0u : 0xFF000000u | std::uint32_t(t << 16 | round);
                auto b = std::make_shared<BitmapData>(size.width, size.height, true, colour);
                held.emplace_back(b, colour);
                // Each still held is as it was made: no other bitmap shares its memory.
                for (const auto& [h, want] : held) {
                    const std::uint32_t* words = h->row(0);
                    const std::size_t stride = std::size_t(h->stride()) / 4;
                    // Samples a grid to keep the rounds quick, and the last pixel separately,
                    // since the steps of 37 and 29 may miss the end of the block.
                    for (int y = 0; y < h->height(); y += 37)
                        for (int x = 0; x < h->width(); x += 29) wrong[std::size_t(t)] += words[y * stride + x] != want;
                    wrong[std::size_t(t)] += words[(h->height() - 1) * stride + h->width() - 1] != want;
                }
                // Lets the oldest go once four are held, so blocks are released all the time while
                // three others stay in use. A bitmap is checked in up to four rounds.
                if (held.size() > 3) held.erase(held.begin());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[std::size_t(t)], 0) << "thread " << t;
}

TEST(BitmapData, DisplaysSeeChangesMadeWhileLockedAtTheLastUnlock) {
    auto stage = Stage::create(4, 4);
    auto data = std::make_shared<BitmapData>(4, 4, false, 0xFF000000);
    stage->addChild(std::make_shared<Bitmap>(data));
    stage->renderFrame();
    // Reads pixel (1, 1) from the rendered surface: one stride down, second word. The flush is
    // needed before cairo's pixel memory is read directly.
    auto shown = [&] {
        cairo_surface_t* s = stage->surface();
        cairo_surface_flush(s);
        return hex(
            reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) + cairo_image_surface_get_stride(s))[1]);
    };
    // Locks are counted: two calls need two unlocks before displays learn of the changes.
    data->lock();
    data->lock();
    data->setPixel32(1, 1, 0xFFFFFFFF);
    data->fillRect(Rectangle(3, 3, 1, 1), 0xFFFF0000);
    // False means there was nothing to draw, although two changes are waiting.
    EXPECT_FALSE(stage->renderFrame());
    data->unlock();
    EXPECT_FALSE(stage->renderFrame()) << "still locked once";
    EXPECT_EQ(shown(), "FF000000");
    data->unlock();
    EXPECT_TRUE(stage->renderFrame());
    EXPECT_EQ(shown(), "FFFFFFFF");
    // The count must not drop below zero, or the change that follows might not reach the display.
    data->unlock();  // one too many: nothing happens
    data->setPixel32(1, 1, 0xFF00FF00);
    EXPECT_TRUE(stage->renderFrame());
    EXPECT_EQ(shown(), "FF00FF00");
}

TEST(BitmapData, NativeCodeLocksThePixels) {
    auto b = std::make_shared<BitmapData>(3, 2, false, 0xFF000000);
    // The lock hands native code the stored words themselves, so size, stride and the
    // premultiplied flag describe the bitmap's own memory.
    ext::BitmapLock lock;
    ASSERT_EQ(ext::NativeValue(Value(b)).acquireBitmap(lock), ext::NativeStatus::Ok);
    EXPECT_EQ(lock.width(), 3u);
    EXPECT_EQ(lock.height(), 2u);
    EXPECT_EQ(lock.stride(), size_t(b->stride()));
    EXPECT_FALSE(lock.hasAlpha());
    EXPECT_TRUE(lock.premultiplied());
    // Native code writes a word without alpha into the opaque bitmap.
    reinterpret_cast<uint32_t*>(lock.bits() + lock.stride())[2] = 0x00123456;
    // Marks the pixel just written: one stride down and index 2 is (2, 1), given here as x, y,
    // width and height.
    EXPECT_EQ(lock.invalidateRect(2, 1, 1, 1), ext::NativeStatus::Ok);
    // Read after invalidateRect, so the rise checked below comes from the release.
    uint64_t before = b->version();
    lock.release();
    EXPECT_GT(b->version(), before);
    // The word was written with alpha 0, but an opaque bitmap must still read as fully opaque.
    EXPECT_EQ(hex(b->getPixel32(2, 1)), "FF123456");

    // Disposed while native code holds it: the memory stays until the lock goes.
    auto t = std::make_shared<BitmapData>(2, 2, true, 0);
    ext::BitmapLock held;
    ASSERT_EQ(ext::NativeValue(Value(t)).acquireBitmap(held), ext::NativeStatus::Ok);
    EXPECT_TRUE(held.hasAlpha());
    t->dispose();
    EXPECT_TRUE(t->disposed());
    // Writes through the pointer after dispose, which is valid only because the lock still holds
    // the memory.
    reinterpret_cast<uint32_t*>(held.bits())[0] = 0xFFFFFFFF;
    held.release();
    ext::BitmapLock again;
    // A disposed bitmap is reported to native code as a status, not as an exception.
    EXPECT_EQ(ext::NativeValue(Value(t)).acquireBitmap(again), ext::NativeStatus::InvalidObject);
}

TEST(BitmapData, NativeCodeCreatesBitmapsByClassName) {
    // Registration has to come first, since find looks the factory up by class name.
    BitmapData::registerNativeClass();
    auto factory = ext::NativeClasses::find("flarion.display.BitmapData");
    ASSERT_TRUE(factory);
    // Width, height, transparent and fill, in the order of the constructor. With just the two
    // sizes below, the defaults apply and give opaque white.
    std::vector<Value> args{Value(3), Value(2), Value(false), Value(0x123456u)};
    auto made = factory(args).asObject<BitmapData>();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->width(), 3);
    EXPECT_FALSE(made->transparent());
    EXPECT_EQ(hex(made->getPixel32(2, 1)), "FF123456");
    std::vector<Value> two{Value(1), Value(1)};
    EXPECT_EQ(hex(factory(two).asObject<BitmapData>()->getPixel32(0, 0)), "FFFFFFFF");
    // 9000 is above the side limit of 8192, and the constructor's error has to come out through
    // the factory.
    std::vector<Value> tooBig{Value(9000), Value(1)};
    EXPECT_THROW(factory(tooBig), ArgumentError);
}

// Trading pixels moves no word: each bitmap then shows the other's, and both count as
// changed; an opaque bitmap keeps full alpha; a trade that would mix sizes, or pull pixels
// from under native code or a disposed bitmap, is refused and changes nothing.
TEST(BitmapData, SwapPixelsTradesOrRefusesWhole) {
    auto a = std::make_shared<BitmapData>(3, 2, true, 0xFF112233);
    auto b = std::make_shared<BitmapData>(3, 2, true, 0x80FFFFFF);
    const auto aWords = a->getVector(a->rect()), bWords = b->getVector(b->rect());
    // The address of a's pixels. Finding it in b after the trade proves that the storage changed
    // hands and was not copied.
    const uint32_t* aRow = a->row(0);
    const uint64_t aVersion = a->version(), bVersion = b->version();
    ASSERT_TRUE(a->swapPixels(*b));
    EXPECT_EQ(a->getVector(a->rect()), bWords);
    EXPECT_EQ(b->getVector(b->rect()), aWords);
    EXPECT_EQ(b->row(0), aRow);
    EXPECT_GT(a->version(), aVersion);
    EXPECT_GT(b->version(), bVersion);

    // One bitmap for each refusal: another width, disposed, and locked by native code. After each,
    // a must still show what it got in the first trade.
    BitmapData wider(4, 2, true, 0), gone(3, 2, true, 0);
    gone.dispose();
    ext::PixelLockInfo info;
    BitmapData locked(3, 2, true, 0);
    ASSERT_TRUE(locked.lockPixels(info));
    for (BitmapData* other : {&wider, &gone, &locked}) {
        EXPECT_FALSE(a->swapPixels(*other));
        EXPECT_EQ(a->getVector(a->rect()), bWords);
    }
    // Ends the native lock before the bitmap goes out of scope. Trading a bitmap with itself
    // counts as done, not refused.
    locked.unlockPixels();
    EXPECT_TRUE(a->swapPixels(*a));

    BitmapData opaque(3, 2, false, 0xFF445566), half(3, 2, true, 0x80FFFFFF);
    ASSERT_TRUE(opaque.swapPixels(half));
    // 0x80FFFFFF is stored as 0x80808080, since 255 * 128 / 255 = 128. The trade moves that word
    // as it is and the opaque side only raises its alpha, so the result is grey, not white.
    EXPECT_EQ(opaque.getPixel32(0, 0), 0xFF808080u);  // premultiplied 0x80808080, alpha made full
    EXPECT_EQ(half.getPixel32(1, 1), 0xFF445566u);
}
