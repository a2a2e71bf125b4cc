#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "PixelTestSupport.h"
#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BilinearOver.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlendMode.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/display/ColorMatrixFilter.h"
#include "aeris/display/GlowFilter.h"
#include "aeris/display/Matrix.h"
#include "aeris/display/PixelMath.h"
#include "aeris/display/Renderer.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/WideVectors.h"
#include "support/ErrorId.h"
#include "support/VectorWidths.h"

using namespace aeris;
using aeris::test::hex;

namespace {

// Stored (premultiplied) words of a source and a destination that between them hold
// opaque, half-transparent, faint and transparent pixels and the colour extremes.
const uint32_t kSrc[12] = {0xFF808080, 0xFF000000, 0xFFFFFFFF, 0x80402010, 0x01010101, 0x00000000,
                           0xFF123456, 0xC0C00000, 0x40004000, 0xFFFF00FF, 0x7F7F7F7F, 0x10080402};
const uint32_t kDst[12] = {0xFF404040, 0xFFFFFFFF, 0xFF000000, 0xFF102030, 0x80808080, 0xFF654321,
                           0x00000000, 0x40200000, 0xFF00FF00, 0x80004080, 0xFFFFFFFF, 0x20202020};

std::shared_ptr<BitmapData> fromWords(int w, int h, const uint32_t* words) {
    auto b = std::make_shared<BitmapData>(w, h, true, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->row(y)[x] = words[y * w + x];
    b->markChanged();
    return b;
}

// Ids 1..6 of a 3 × 2 opaque source, row by row; 0 where nothing was drawn.
std::vector<std::vector<int>> ids(const BitmapData& b, int w, int h) {
    std::vector<std::vector<int>> out(h, std::vector<int>(w));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[y][x] = int(b.getPixel32(x, y) & 0xFF);
    return out;
}

}  // namespace

TEST(BitmapDataDraw, EveryBlendModeMatchesTheBlendArithmetic) {
    const char* modes[] = {"normal", "layer",    "multiply", "screen", "lighten", "darken",  "difference",
                           "add",    "subtract", "invert",   "alpha",  "erase",   "overlay", "hardlight"};
    auto src = fromWords(4, 3, kSrc);
    for (const char* mode : modes) {
        BlendMode::Kind kind = *BlendMode::parse(mode);
        // In place over the same area, then moved by a whole pixel onto a larger bitmap.
        auto dst = fromWords(4, 3, kDst);
        dst->draw(src, std::nullopt, std::nullopt, mode);
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(hex(dst->row(i / 4)[i % 4]), hex(BlendMode::blend(kind, kSrc[i], kDst[i])))
                << mode << " pixel " << i;

        // Long rows, opaque but for one pixel, over a destination that is opaque but for
        // every 50th pixel: whole runs of opaque pairs and runs with exceptions.
        auto longSrc = std::make_shared<BitmapData>(130, 2, true, 0);
        auto longDst = std::make_shared<BitmapData>(130, 2, true, 0);
        std::vector<uint32_t> before;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 130; ++x) {
                uint32_t v = uint32_t(x * 37 + y * 101);
                longSrc->row(y)[x] = y == 1 && x == 100 ? 0x80402010 : 0xFF000000u | (v * 0x010307u & 0xFFFFFF);
                longDst->row(y)[x] = x % 50 == 7 ? 0x40302010 : 0xFF000000u | (v * 0x0705030u & 0xFFFFFF);
                before.push_back(longDst->row(y)[x]);
            }
        longSrc->markChanged();
        longDst->markChanged();
        longDst->draw(longSrc, std::nullopt, std::nullopt, mode);
        for (int i = 0; i < 260; ++i)
            ASSERT_EQ(hex(longDst->row(i / 130)[i % 130]),
                      hex(BlendMode::blend(kind, longSrc->row(i / 130)[i % 130], before[i])))
                << mode << " long row pixel " << i;

        auto big = std::make_shared<BitmapData>(6, 5, true, 0xFF336699);
        uint32_t under = big->row(0)[0];
        big->draw(src, Matrix(1, 0, 0, 1, 1, 2), std::nullopt, mode);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                bool covered = x >= 1 && x < 5 && y >= 2 && y < 5;
                uint32_t s = covered ? kSrc[(y - 2) * 4 + (x - 1)] : 0;
                uint32_t expected =
                    covered || kind == BlendMode::Kind::Alpha ? BlendMode::blend(kind, s, under) : under;
                EXPECT_EQ(hex(big->row(y)[x]), hex(expected)) << mode << " at " << x << "," << y;
            }
    }
}

TEST(BitmapDataDraw, QuarterTurnsAndMirrorsMovePixelsExactly) {
    using Grid = std::vector<std::vector<int>>;
    auto turned = [](double degrees, double tx, double ty) {
        Matrix m;
        m.rotate(degrees * std::numbers::pi / 180);
        m.translate(tx, ty);
        return m;
    };
    struct Case {
        const char* what;
        Matrix m;
        Grid expected;  // top-left 3 × 3 of the destination
    } cases[] = {
        {"moved", Matrix(1, 0, 0, 1, 0, 1), {{0, 0, 0}, {1, 2, 3}, {4, 5, 6}}},
        {"quarter turn", turned(90, 2, 0), {{4, 1, 0}, {5, 2, 0}, {6, 3, 0}}},
        {"half turn", turned(180, 3, 2), {{6, 5, 4}, {3, 2, 1}, {0, 0, 0}}},
        {"three quarters", turned(270, 0, 3), {{3, 6, 0}, {2, 5, 0}, {1, 4, 0}}},
        {"mirrored left to right", Matrix(-1, 0, 0, 1, 3, 0), {{3, 2, 1}, {6, 5, 4}, {0, 0, 0}}},
        {"mirrored top to bottom", Matrix(1, 0, 0, -1, 0, 2), {{4, 5, 6}, {1, 2, 3}, {0, 0, 0}}},
        {"transposed", Matrix(0, 1, 1, 0, 0, 0), {{1, 4, 0}, {2, 5, 0}, {3, 6, 0}}},
        {"scaled by 2 (resampled)", Matrix(2, 0, 0, 2, 0, 0), {{1, 1, 2}, {1, 1, 2}, {4, 4, 5}}},
    };
    auto src = std::make_shared<BitmapData>(3, 2, false, 0);
    for (int i = 0; i < 6; ++i) src->setPixel32(i % 3, i / 3, 0xFF000000u | uint32_t(i + 1));
    for (const Case& c : cases) {
        for (bool smoothing : {false, true}) {
            if (smoothing && c.m.a == 2) continue;
            BitmapData dst(4, 4, true, 0);
            dst.draw(src, c.m, std::nullopt, "", std::nullopt, smoothing);
            Grid got = ids(dst, 3, 3);
            EXPECT_EQ(got, c.expected) << c.what << (smoothing ? " with smoothing" : "");
        }
    }
}

TEST(BitmapDataDraw, ColourTransformClipAndSelf) {
    struct Case {
        const char* what;
        ColorTransform ct;
        const char* mode;
        uint32_t src, dst;  // straight
    } cases[] = {
        {"half alpha", ColorTransform(1, 1, 1, 0.5), "normal", 0xFFFFFFFF, 0x00000000},
        {"offsets and multipliers", ColorTransform(1, 0, 1, 1, -51, 0, 300), "normal", 0xFF336699, 0x00000000},
        {"half alpha over colour", ColorTransform(1, 1, 1, 0.5), "normal", 0xFFFF0000, 0xFF0000FF},
        {"transform then multiply", ColorTransform(0.5, 1, 1, 1, 0, 0, 0, -64), "multiply", 0xFFFFFF00, 0xFF808080},
        {"transform then add", ColorTransform(1, 1, 1, 0.25), "add", 0xFF404040, 0xFF404040},
    };
    for (const Case& c : cases) {
        auto src = std::make_shared<BitmapData>(1, 1, true, c.src);
        BitmapData dst(1, 1, true, c.dst);
        uint32_t s = c.ct.applyToPremultiplied(src->row(0)[0]);
        uint32_t expected = BlendMode::blend(*BlendMode::parse(c.mode), s, dst.row(0)[0]);
        dst.draw(src, std::nullopt, c.ct, c.mode);
        EXPECT_EQ(hex(dst.row(0)[0]), hex(expected)) << c.what;
    }
    BitmapData half(1, 1, true, 0);
    half.draw(std::make_shared<BitmapData>(1, 1), std::nullopt, ColorTransform(1, 1, 1, 0.5));
    EXPECT_EQ(hex(half.getPixel32(0, 0)), "7FFFFFFF");  // 255 · 0.5 truncated

    // Clip rectangles: whole pixels exactly; a fractional one never reaches outside.
    auto white = std::make_shared<BitmapData>(4, 3, false, 0xFFFFFFFF);
    for (Rectangle clip : {Rectangle(1, 0, 2, 3), Rectangle(1.25, 0.5, 1.5, 2)}) {
        BitmapData dst(4, 3, true, 0);
        dst.draw(white, std::nullopt, std::nullopt, "", clip);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                bool inside = x >= 1 && x < 3;
                if (clip.width == 2) {
                    EXPECT_EQ(dst.getPixel32(x, y) != 0, inside) << x << "," << y;
                } else if (!inside) {
                    EXPECT_EQ(dst.getPixel32(x, y), 0u) << x << "," << y;
                }
            }
    }
    // Onto itself: the source is the bitmap as it was.
    auto row = std::make_shared<BitmapData>(3, 1, true, 0);
    for (int x = 0; x < 3; ++x) row->setPixel32(x, 0, 0xFF000000u | uint32_t(x + 1));
    row->draw(row, Matrix(1, 0, 0, 1, 1, 0));
    EXPECT_EQ(ids(*row, 3, 1), (std::vector<std::vector<int>>{{1, 1, 2}}));
    // "alpha" clears the target beyond the source; the colour transform changes only the
    // source's own pixels (here it lends a transparent one alpha 128).
    const ColorTransform lend(1, 1, 1, 1, 0, 0, 0, 128);
    auto masked = std::make_shared<BitmapData>(3, 1, true, 0xFF336699);
    uint32_t under = masked->row(0)[1];
    masked->draw(std::make_shared<BitmapData>(1, 1, true, 0), Matrix(1, 0, 0, 1, 1, 0), lend, "alpha");
    EXPECT_EQ(masked->row(0)[0], 0u);
    EXPECT_EQ(hex(masked->row(0)[1]),
              hex(BlendMode::blend(BlendMode::Kind::Alpha, lend.applyToPremultiplied(0), under)));
    EXPECT_EQ(masked->row(0)[2], 0u);
    // An opaque bitmap stays opaque, whatever the blend mode takes away.
    BitmapData opaque(2, 1, false, 0xFFFFFFFF);
    opaque.draw(std::make_shared<BitmapData>(1, 1), std::nullopt, std::nullopt, "erase");
    EXPECT_EQ(hex(opaque.getPixel32(0, 0)), "FF000000");
    EXPECT_EQ(hex(opaque.getPixel32(1, 0)), "FFFFFFFF");
}

TEST(BitmapDataDraw, DisplaySubtreesWithEverySetting) {
    // A sprite holding a green 2 × 2 square and, inside it, a blue pixel.
    auto tree = std::make_shared<Sprite>();
    auto square = std::make_shared<Shape>();
    square->graphics().beginFill(0x00FF00);
    square->graphics().drawRect(0, 0, 2, 2);
    square->graphics().endFill();
    auto dot = std::make_shared<Shape>();
    dot->graphics().beginFill(0x0000FF);
    dot->graphics().drawRect(1, 1, 1, 1);
    dot->graphics().endFill();
    tree->addChild(square);
    tree->addChild(dot);
    tree->setX(50);  // the tree's own place plays no part
    struct Case {
        const char* what;
        ColorTransform ct;
        const char* mode;
        std::optional<Rectangle> clip;
        std::vector<std::string> rows;  // 4 × 4 straight values
    } cases[] = {
        {"moved",
         ColorTransform(),
         "normal",
         std::nullopt,
         {"FF808080 FF808080 FF808080 FF808080", "FF808080 FF00FF00 FF00FF00 FF808080",
          "FF808080 FF00FF00 FF0000FF FF808080", "FF808080 FF808080 FF808080 FF808080"}},
        {"red added by the colour transform, then difference",
         ColorTransform(0, 1, 1, 1, 255),
         "difference",
         std::nullopt,
         {"FF808080 FF808080 FF808080 FF808080", "FF808080 FF7F7F80 FF7F7F80 FF808080",
          "FF808080 FF7F7F80 FF7F807F FF808080", "FF808080 FF808080 FF808080 FF808080"}},
        {"clipped",
         ColorTransform(),
         "normal",
         Rectangle(2, 0, 2, 4),
         {"FF808080 FF808080 FF808080 FF808080", "FF808080 FF808080 FF00FF00 FF808080",
          "FF808080 FF808080 FF0000FF FF808080", "FF808080 FF808080 FF808080 FF808080"}},
    };
    for (const Case& c : cases) {
        BitmapData dst(4, 4, false, 0xFF808080);
        dst.draw(tree, Matrix(1, 0, 0, 1, 1, 1), c.ct, c.mode, c.clip);
        std::vector<std::string> rows;
        for (int y = 0; y < 4; ++y) {
            std::string r;
            for (int x = 0; x < 4; ++x) r += (x ? " " : "") + hex(dst.getPixel32(x, y));
            rows.push_back(r);
        }
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}

TEST(BitmapDataDraw, Arguments) {
    BitmapData dst(2, 2);
    struct Case {
        const char* what;
        std::function<void()> call;
        int id;
    } cases[] = {
        {"no source", [&] { dst.draw(nullptr); }, errorIds::NULL_PARAMETER},
        {"unknown blend mode",
         [&] { dst.draw(std::make_shared<BitmapData>(1, 1), std::nullopt, std::nullopt, "burn"); },
         errorIds::PARAMETER_NOT_ACCEPTED},
        {"not drawable", [&] { dst.draw(std::make_shared<ByteArray>()); }, errorIds::TYPE_COERCION_FAILED},
    };
    for (const Case& c : cases) {
        EXPECT_THROWS_ERROR_ID(c.call(), Error, c.id) << c.what;
    }
}

TEST(BitmapDataDraw, ColorTransformOfAnArea) {
    struct Case {
        const char* what;
        ColorTransform ct;
        bool transparent;
        uint32_t in, out;  // straight
    } cases[] = {
        {"invert", ColorTransform(-1, -1, -1, 1, 255, 255, 255, 0), true, 0xFF336699, 0xFFCC9966},
        {"half alpha truncates", ColorTransform(1, 1, 1, 0.5), true, 0xFFFFFFFF, 0x7FFFFFFF},
        {"offsets clamp", ColorTransform(1, 1, 1, 1, 300, 0, -300), true, 0xFF336699, 0xFFFF6600},
        {"alpha offset on a transparent pixel", ColorTransform(1, 1, 1, 1, 0, 0, 0, 255), true, 0x00FFFFFF, 0xFF000000},
        {"tint", ColorTransform(0, 0, 0, 1, 255, 128, 0), true, 0x80FFFFFF, 0x80FF8000},
        {"an opaque bitmap keeps alpha", ColorTransform(1, 1, 1, 0.5), false, 0xFF336699, 0xFF336699},
    };
    for (const Case& c : cases) {
        BitmapData b(3, 1, c.transparent, c.in);
        b.colorTransform(Rectangle(1, -1, 5, 5), c.ct);
        EXPECT_EQ(hex(b.getPixel32(1, 0)), hex(c.out)) << c.what;
        EXPECT_EQ(hex(b.getPixel32(2, 0)), hex(c.out)) << c.what;
        EXPECT_EQ(hex(b.getPixel32(0, 0)), hex(BitmapData(1, 1, c.transparent, c.in).getPixel32(0, 0)))
            << c.what << " (outside the rectangle)";
    }
}

TEST(BitmapDataDraw, BlurThroughApplyFilterAtQualityOneAndThree) {
    struct Case {
        double blurX;
        int quality;
        std::vector<uint32_t> alphas;  // from the lit pixel outwards
    } cases[] = {
        {3, 1, {0x55, 0x55, 0x00, 0x00}},  // 1/3 each
        {3, 3, {0x42, 0x39, 0x1C, 0x09}},  // (1 3 6 7 6 3 1) / 27
        {2, 1, {0x80, 0x40, 0x00, 0x00}},  // ¼ ½ ¼
        {2, 3, {0x50, 0x3C, 0x18, 0x04}},  // (1 6 15 20 15 6 1) / 64
    };
    for (const Case& c : cases) {
        auto b = std::make_shared<BitmapData>(9, 3, true, 0);
        b->setPixel32(4, 1, 0xFFFFFFFF);
        b->applyFilter(b, b->rect(), Point(), BlurFilter(c.blurX, 0, c.quality));
        std::string what = "blurX " + std::to_string(c.blurX) + " quality " + std::to_string(c.quality);
        for (int d = 0; d < 4; ++d) {
            EXPECT_EQ(hex(b->row(1)[4 + d]), hex(c.alphas[d] * 0x01010101u)) << what << " at +" << d;
            EXPECT_EQ(hex(b->row(1)[4 - d]), hex(c.alphas[d] * 0x01010101u)) << what << " at -" << d;
        }
        EXPECT_EQ(b->row(0)[4], 0u) << what;
    }
    // A glow's spread follows the same passes.
    for (int quality : {1, 3}) {
        auto b = std::make_shared<BitmapData>(9, 1, true, 0);
        b->setPixel32(4, 0, 0xFF000000);
        b->applyFilter(b, b->rect(), Point(), GlowFilter(0xFF0000, 1, 3, 0, 1, quality));
        EXPECT_EQ(hex(b->getPixel32(5, 0)), quality == 1 ? "55FF0000" : "39FF0000");
        EXPECT_EQ(hex(b->getPixel32(6, 0)), quality == 1 ? "00000000" : "1CFF0000");
        EXPECT_EQ(hex(b->getPixel32(4, 0)), "FF000000");
    }
}

// A blur streams rows straight from the source to the destination; a subclass of the
// filter takes the path through a buffer of the whole block, which must agree with it
// wherever the output lands, onto another bitmap or onto the source itself.
TEST(BitmapDataDraw, StreamedBlurAgreesWithTheBufferedOne) {
    struct BufferedBlur : BlurFilter {
        using BlurFilter::BlurFilter;
    };
    struct Case {
        const char* what;
        bool transparent;
        bool self;
        Rectangle rect;
        Point dest;
    } cases[] = {
        {"whole, in place", true, true, Rectangle(0, 0, 24, 16), Point(0, 0)},
        {"whole, opaque, in place", false, true, Rectangle(0, 0, 24, 16), Point(0, 0)},
        {"onto itself, down within the margin", true, true, Rectangle(0, 0, 24, 12), Point(1, 2)},
        {"onto itself, down past the margin", false, true, Rectangle(0, 0, 24, 10), Point(0, 6)},
        {"onto itself, up and left", true, true, Rectangle(4, 5, 20, 11), Point(0, 0)},
        {"area partly outside the source", true, false, Rectangle(-3, -2, 12, 30), Point(2, 1)},
        {"output partly outside the destination", false, false, Rectangle(2, 2, 20, 12), Point(-5, 9)},
        {"output entirely outside", true, false, Rectangle(0, 0, 24, 16), Point(40, 0)},
    };
    std::mt19937 random(11);
    for (bool transparent : {true, false}) {
        auto original = std::make_shared<BitmapData>(24, 16, transparent, 0);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) original->setPixel32(x, y, random() | (random() % 3 ? 0xFF000000u : 0));
        for (const Case& c : cases) {
            if (c.transparent != transparent) continue;
            for (auto [blurX, blurY, quality] :
                 {std::tuple{4.0, 4.0, 1}, std::tuple{9.0, 2.5, 3}, std::tuple{1.0, 6.0, 2}}) {
                auto streamed = original->clone();
                auto buffered = original->clone();
                streamed->applyFilter(c.self ? streamed : original->clone(), c.rect, c.dest,
                                      BlurFilter(blurX, blurY, quality));
                buffered->applyFilter(c.self ? buffered : original->clone(), c.rect, c.dest,
                                      BufferedBlur(blurX, blurY, quality));
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 24; ++x)
                        ASSERT_EQ(hex(streamed->getPixel32(x, y)), hex(buffered->getPixel32(x, y)))
                            << c.what << ", blur " << blurX << "x" << blurY << " quality " << quality << " at " << x
                            << "," << y;
            }
        }
    }
}

TEST(BitmapDataDraw, ApplyFilterPlacesAndClipsItsOutput) {
    // An identity colour matrix copies, so only the placement shows.
    const ColorMatrixFilter identity;
    struct Case {
        Rectangle rect;
        Point dest;
        std::vector<int> expected;  // 0 untouched
    } cases[] = {
        {Rectangle(0, 0, 3, 1), Point(1, 0), {0, 1, 2, 3, 0}}, {Rectangle(-2, 0, 5, 1), Point(0, 0), {0, 0, 1, 2, 3}},
        {Rectangle(1, 0, 9, 1), Point(3, 0), {0, 0, 0, 2, 3}}, {Rectangle(0, 0, 3, 1), Point(-1, 0), {2, 3, 0, 0, 0}},
        {Rectangle(0, 1, 3, 1), Point(0, 0), {0, 0, 0, 0, 0}},
    };
    auto src = std::make_shared<BitmapData>(3, 1, true, 0);
    for (int x = 0; x < 3; ++x) src->setPixel32(x, 0, 0xFF000000u | uint32_t(x + 1));
    for (const Case& c : cases) {
        BitmapData dst(5, 1, true, 0);
        dst.applyFilter(src, c.rect, c.dest, identity);
        std::vector<int> got;
        for (int x = 0; x < 5; ++x) got.push_back(int(dst.getPixel32(x, 0) & 0xFF));
        EXPECT_EQ(got, c.expected) << c.rect.toString() << " to " << c.dest.x;
    }
    // A colour matrix on straight values, written into an opaque bitmap.
    const ColorMatrixFilter swap({0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0});
    BitmapData opaque(1, 1, false, 0);
    opaque.applyFilter(std::make_shared<BitmapData>(1, 1, true, 0x80FF8000), Rectangle(0, 0, 1, 1), Point(), swap);
    EXPECT_EQ(hex(opaque.getPixel32(0, 0)), "FF004080");  // (0, 128, 255) at alpha 128, over black
    EXPECT_THROW(opaque.applyFilter(nullptr, Rectangle(0, 0, 1, 1), Point(), swap), TypeError);
}

// The vector forms of the bilinear row (AVX2, and SSSE3 with AVX2 off) give the plain form's
// bytes: samples inside, across the edges and outside the source, steps either way, partial
// coverage, over clear, opaque and half transparent pixels; the row written whole gives the
// plain row over clear pixels.
TEST(BitmapDataDraw, BilinearRowsAgreeWithAndWithoutVectorInstructions) {
    std::mt19937 random(67);
    std::vector<uint32_t> pixels(37 * 23);
    for (auto& p : pixels) {
        const uint32_t a = random() % 3 == 0 ? 255 : random() % 256;
        auto c = [&] { return uint32_t(random() % (a + 1)); };
        p = a << 24 | c() << 16 | c() << 8 | c();
    }
    const BilinearSource source{pixels.data(), 37, 37, 23};
    lumora::test::withEachVectorWidth([&, rows = random](bool) {
        auto draw = rows;  // both widths the same rows
        for (int trial = 0; trial < 200; ++trial) {
            const int n = 64;
            std::vector<uint8_t> coverage(n);
            std::vector<uint32_t> plain(n);
            for (int i = 0; i < n; ++i) {
                const uint32_t kind = draw() % 4;
                coverage[size_t(i)] = uint8_t(kind == 0 ? 0 : kind == 1 ? draw() % 256 : 255);
                plain[size_t(i)] = draw() % 3 == 0 ? 0 : pixels[draw() % pixels.size()];
            }
            std::vector<uint32_t> wide = plain;
            const auto x = int32_t(draw() % (50 << 16)) - (6 << 16), y = int32_t(draw() % (36 << 16)) - (6 << 16);
            const auto ux = int32_t(draw() % (3 << 16)) - (3 << 15), uy = int32_t(draw() % (2 << 16)) - (1 << 16);
            bilinearOverRowPlain(source, x, y, ux, uy, coverage.data(), plain.data(), n);
            bilinearOverRow(source, x, y, ux, uy, coverage.data(), wide.data(), n);
            ASSERT_EQ(plain, wide) << "from " << x << "," << y << " by " << ux << "," << uy;
            // Written whole without reading what the row held: the row over clear pixels.
            std::vector<uint32_t> overClear(size_t(n), 0);
            bilinearOverRowPlain(source, x, y, ux, uy, coverage.data(), overClear.data(), n);
            bilinearClearRow(source, x, y, ux, uy, coverage.data(), wide.data(), n);
            ASSERT_EQ(overClear, wide) << "cleared, from " << x << "," << y << " by " << ux << "," << uy;
        }
    });
}

// Long covered rows take sixteen or eight samples at a time over the run whose samples lie inside,
// found once per row: rows that enter and leave the source at each edge (the run's ends
// exactly on a pixel's edge, half a step off, and one fixed-point unit either side), rows
// wholly inside or wholly outside, either direction, a few holes in the coverage, over
// opaque, half transparent and clear targets.
TEST(BitmapDataDraw, LongCoveredRowsAgreeWithAndWithoutVectorInstructions) {
    std::mt19937 random(113);
    const int w = 301, h = 67;
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (auto& p : pixels) {
        const uint32_t a = random() % 4 == 0 ? random() % 256 : 255;
        auto c = [&] { return uint32_t(random() % (a + 1)); };
        p = a << 24 | c() << 16 | c() << 8 | c();
    }
    const BilinearSource source{pixels.data(), size_t(w), w, h};
    constexpr int32_t one = 1 << 16, half = 1 << 15;
    const int32_t turnX = int32_t(std::lround(std::cos(0.122) * one)),
                  turnY = int32_t(std::lround(std::sin(0.122) * one));
    struct Case {
        const char* what;
        int32_t x, y, ux, uy;
        int n;
    };
    const Case cases[] = {
        {"turned, across the whole source", -3 * one, 20 * one, turnX, turnY / 4, 320},
        {"turned back, across the whole source", (w + 3) * one, 40 * one, -turnX, -turnY / 4, 320},
        {"entering on the left edge exactly", half - 5 * one, 30 * one + 7, one, 0, 120},
        {"entering one unit late", half - 5 * one + 1, 30 * one + 7, one, 0, 120},
        {"entering one unit early", half - 5 * one - 1, 30 * one + 7, one, 0, 120},
        {"leaving on the right edge exactly", (w - 100) * one + half, 10 * one, one, 0, 130},
        {"leaving one unit short of the right edge", (w - 100) * one + half - 1, 10 * one, one, 0, 130},
        {"leaving a weight's step past the right edge", (w - 100) * one + half + 0x300, 10 * one, one, 0, 130},
        {"a weight's step below the last row", 10 * one, (h - 1) * one + half + 0x300, one, 0, 200},
        {"down and out of the bottom", 40 * one, 20 * one, one / 3, one / 2, 120},
        {"up and out of the top", 40 * one, 40 * one, one / 2, -one / 2, 120},
        {"along the last row", 10 * one, (h - 1) * one + half - 1, one, 0, 200},
        {"just below the last row", 10 * one, (h - 1) * one + half, one, 0, 200},
        {"standing still inside", 50 * one + 123, 30 * one + 321, 0, 0, 40},
        {"standing still outside", -one, 30 * one, 0, 0, 40},
        {"enlarged, inside", 5 * one, 5 * one, one / 3, one / 7, 250},
        {"shrunk, across", -2 * one, 60 * one, 3 * one / 2, -one / 5, 250},
    };
    // Each row also cut short at its end or started later by up to seven steps, so that the
    // run's ends meet every place in a group of eight; over each kind of target in turn.
    lumora::test::withEachVectorWidth([&, rows = random](bool) {
        auto draw = rows;  // both widths the same rows
        for (const Case& c : cases)
            for (int variant = 0; variant < 16; ++variant) {
                const int late = variant < 8 ? 0 : variant - 8, cut = variant < 8 ? variant : 0;
                const int n = c.n - late - cut, target = variant % 3;
                const int32_t x = c.x + late * c.ux, y = c.y + late * c.uy;
                std::vector<uint8_t> coverage(size_t(n), 255);
                for (int hole = 0; hole < 2; ++hole) coverage[draw() % coverage.size()] = uint8_t(draw() % 255);
                std::vector<uint32_t> plain(size_t(n), target == 0 ? 0xFF204060u : target == 1 ? 0x80402010u : 0u);
                std::vector<uint32_t> wide = plain;
                bilinearOverRowPlain(source, x, y, c.ux, c.uy, coverage.data(), plain.data(), n);
                bilinearOverRow(source, x, y, c.ux, c.uy, coverage.data(), wide.data(), n);
                EXPECT_EQ(plain, wide) << c.what << ", " << late << " steps later, " << cut << " shorter";
                if (target == 2) {
                    // Written whole over what the row held: the row laid over clear pixels.
                    std::fill(wide.begin(), wide.end(), 0xFF204060u);
                    bilinearClearRow(source, x, y, c.ux, c.uy, coverage.data(), wide.data(), n);
                    EXPECT_EQ(plain, wide) << c.what << ", cleared, " << late << " steps later, " << cut << " shorter";
                }
            }
    });
}

// A large smoothed draw goes in bands of rows on several threads: each case drawn into a
// target of 2^20 pixels (the banded way) must give the pixels of the same draw in one band
// and those of cairo's draw in one piece (a clip to the whole target keeps it there), the
// seams included.
TEST(BitmapDataDraw, LargeSmoothedDrawInBandsGivesTheOnePieceDraw) {
    struct Case {
        const char* what;
        Matrix m;
        bool opaqueTarget;
        uint32_t fill = 0xFF336699;
    };
    const double k = 1024.0 / 1126.0;
    const double c = std::cos(0.35), s = std::sin(0.35), c7 = std::cos(0.122), s7 = std::sin(0.122);
    const Case cases[] = {
        {"shrunk", Matrix(k, 0, 0, k, 0, 0), false},
        // Shrunk further the draw filters with the box: a row's taps then reach past its band.
        {"halved", Matrix(0.5, 0, 0, 0.5, 0, 0), false},
        {"halved onto whole pixels further in, over an opaque target", Matrix(0.5, 0, 0, 0.5, 37, 101), true},
        {"a third across, a hair short of whole down", Matrix(1.0 / 3, 0, 0, 1023.5 / 1126, 0, 0), false},
        {"a hair short across, a fifth down", Matrix(1023.5 / 1126, 0, 0, 0.2, 0, 0), false},
        {"at the box filter's edge", Matrix(1 / 1.36, 0, 0, 1 / 1.36, 0, 0), false},
        {"just short of the box filter", Matrix(1 / 1.34, 0, 0, 1 / 1.34, 0, 0), false},
        {"to a thumbnail, past the widest box", Matrix(0.05, 0, 0, 0.06, 3, 0), false},
        {"halved onto a fraction of a pixel", Matrix(0.5, 0, 0, 0.5, 0.25, 0.75), false},
        {"halved over a half transparent target", Matrix(0.5, 0, 0, 0.5, 0, 0), false, 0x80241A08},
        {"quarter turn and shrunk", Matrix(0, k, -k, 0, 1024, 0), false},
        {"quarter turn the other way and shrunk, over an opaque target", Matrix(0, -k, k, 0, 0, 1024), true},
        {"mirrored and shrunk", Matrix(-k, 0, 0, k, 1024, 0), false},
        {"half a pixel off", Matrix(k, 0, 0, k, 0.5, 0.5), false},
        {"enlarged", Matrix(1.25, 0, 0, 1.25, -40, -40), false},
        {"turned 20 degrees and enlarged", Matrix(1.3 * c, 1.3 * s, -1.3 * s, 1.3 * c, 150.25, -300.5), false},
        {"turned 7 degrees, all of it inside", Matrix(0.8 * c7, 0.8 * s7, -0.8 * s7, 0.8 * c7, 160.5, 40.25), false},
        {"slanted over an opaque target", Matrix(1, 0.1, 0.2, 1, -100, -40), true},
        {"turned 20 degrees over a half transparent target", Matrix(c, s, -s, c, 200.75, -150.125), false, 0x80241A08},
        {"mirrored and enlarged over a clear target", Matrix(-1.2, 0, 0, 1.2, 1100.5, -60), false, 0},
        {"turned, enlarged and skewed, covering the whole target",
         Matrix(1.5 * c7, 1.5 * s7, -1.5 * s7 + 0.05, 1.5 * c7, -251.5, -429.25), false, 0},
    };
    std::mt19937 random(85);
    auto source = std::make_shared<BitmapData>(1126, 1126, true, 0);
    for (int y = 0; y < source->height(); ++y)
        for (int x = 0; x < source->width(); ++x) {
            const uint32_t a = random() % 256;
            auto c = [&] { return uint32_t(random() % (a + 1)); };
            source->row(y)[x] = a << 24 | c() << 16 | c() << 8 | c();
        }
    source->markChanged();
    for (const Case& c : cases) {
        auto banded = std::make_shared<BitmapData>(1024, 1024, !c.opaqueTarget, c.fill);
        auto plain = std::make_shared<BitmapData>(1024, 1024, !c.opaqueTarget, c.fill);
        auto oneBand = std::make_shared<BitmapData>(1024, 1024, !c.opaqueTarget, c.fill);
        auto whole = std::make_shared<BitmapData>(1024, 1024, !c.opaqueTarget, c.fill);
        banded->draw(source, c.m, std::nullopt, "", std::nullopt, true);
        {
            // The bands' loops without the processor's vector instructions.
            WideVectors::Scope off(false);
            plain->draw(source, c.m, std::nullopt, "", std::nullopt, true);
        }
        Renderer::limitDrawBandsForTesting(1);
        oneBand->draw(source, c.m, std::nullopt, "", std::nullopt, true);
        Renderer::limitDrawBandsForTesting(0);
        whole->draw(source, c.m, std::nullopt, "", Rectangle(0, 0, 1024, 1024), true);
        for (const auto& [other, how] :
             {std::pair{oneBand, "one band"}, std::pair{whole, "one piece"}, std::pair{plain, "plain loops"}}) {
            int differing = 0;
            for (int y = 0; y < 1024 && differing < 5; ++y)
                for (int x = 0; x < 1024 && differing < 5; ++x)
                    if (banded->row(y)[x] != other->row(y)[x]) {
                        ++differing;
                        ADD_FAILURE() << c.what << " at " << x << "," << y << ": " << hex(banded->row(y)[x]) << " vs "
                                      << how << " " << hex(other->row(y)[x]);
                    }
        }
    }
}

// A turned draw made a band of target rows at a time, each band from a window holding only
// the source rows it says it reads, into rows that held other pixels, gives drawBitmap's one
// draw of the whole source into a clear target: large
// targets (drawn in bands) and a single row or column (drawn by cairo), bands of one row up
// to all of them, turns either way, none, slight and steep, slanted, mirrored and enlarged.
TEST(BitmapDataDraw, TurnedRowsFromWindowsOfTheSourceGiveTheWholeDraw) {
    constexpr int kW = 700, kH = 640;
    std::mt19937 random(29);
    auto source = std::make_shared<BitmapData>(kW, kH, true, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            // Patches of one colour beside noise: both flat and sharp edges between samples.
            const uint32_t a = (x / 40 + y / 30) % 3 == 0 ? 255 : random() % 256;
            auto c = [&] { return uint32_t(random() % (a + 1)); };
            source->row(y)[x] = a << 24 | c() << 16 | c() << 8 | c();
        }
    source->markChanged();
    ASSERT_EQ(source->stride(), kW * 4);
    // About the source's centre, then the cut's corner moved to the target's origin.
    const auto turn = [](double degrees, double cutX, double cutY) {
        Matrix m(1, 0, 0, 1, -kW / 2.0, -kH / 2.0);
        m.rotate(degrees * std::numbers::pi / 180);
        m.translate(kW / 2.0 - cutX, kH / 2.0 - cutY);
        return m;
    };
    struct Case {
        const char* what;
        Matrix m;
        int width, height;
    };
    const Case cases[] = {
        {"7 degrees, a cut inside", turn(7, 60, 70), 580, 500},
        {"no turn, a cut inside", turn(0, 31, 17), 600, 560},
        {"a fraction of a degree back", turn(-0.3, 0, 0), kW, kH},
        {"45 degrees, the corners beside the source", turn(45, -100, -120), 900, 880},
        {"12 degrees back, the whole source's frame", turn(-12, 0, 0), kW, kH},
        {"slanted", Matrix(1, 0.08, 0.15, 1, -20, -10), 640, 600},
        {"turned and mirrored", Matrix(-std::cos(0.2), std::sin(0.2), std::sin(0.2), std::cos(0.2), 690, -40), 650,
         600},
        {"turned and enlarged",
         Matrix(1.2 * std::cos(0.1), 1.2 * std::sin(0.1), -1.2 * std::sin(0.1), 1.2 * std::cos(0.1), -30.25, -60.5),
         760, 700},
        {"one row, 7 degrees", turn(7, 40, 300), 620, 1},
        {"one column, 20 degrees back", turn(-20, 350, 40), 1, 560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitmapData whole(c.width, c.height, true, 0);
        Renderer::drawBitmap(whole, *source, c.m, ColorTransform(), BlendMode::Kind::Normal, std::nullopt, true);
        const auto turned = TurnedRows::make(c.m, kW, kH, c.width, c.height);
        ASSERT_TRUE(turned);
        for (int band : {1, 7, 64, c.height}) {
            SCOPED_TRACE(band);
            // Rows holding something else: the draw writes them whole.
            std::vector<uint32_t> rows(std::size_t(c.width) * c.height, 0x80FF00FFu);
            for (int y0 = 0; y0 < c.height; y0 += band) {
                const int y1 = std::min(c.height, y0 + band);
                const auto [first, end] = turned->sourceRows(y0, y1);
                if (first >= end) continue;
                // The window alone in its memory: a read past it is out of bounds.
                std::vector<uint32_t> window(source->row(first), source->row(first) + std::size_t(kW) * (end - first));
                turned->draw(y0, y1, window.data(), kW, first, end - first, rows.data() + std::size_t(y0) * c.width,
                             std::size_t(c.width));
            }
            int differing = 0;
            for (int y = 0; y < c.height && differing < 5; ++y)
                for (int x = 0; x < c.width && differing < 5; ++x)
                    if (rows[std::size_t(y) * c.width + x] != whole.row(y)[x]) {
                        ++differing;
                        ADD_FAILURE() << "at " << x << "," << y << ": " << hex(rows[std::size_t(y) * c.width + x])
                                      << " vs the whole draw's " << hex(whole.row(y)[x]);
                    }
        }
    }
}

TEST(BitmapDataDraw, LayersInOnePassGiveTheDrawsOneAfterAnother) {
    // Large enough for several threads and bands; every mode, opacities, a tint (drawn on
    // its own) and the canvas itself as a layer. Layers of other sizes than the canvas; or
    // all covering it, with opaque areas wide enough to hide whole runs of the layers below
    // (a pass then starts each run at the layer that hides it) and edges inside runs.
    std::mt19937 random(5);
    // Opaque where (x / stripe + y / 16 + shift) % 3 is 0, clear where it is 1.
    auto painted = [&](int w, int h, int stripe, int shift) {
        auto b = std::make_shared<BitmapData>(w, h, true, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t r = uint32_t(random());
                const int area = (x / stripe + y / 16 + shift) % 3;
                const uint32_t a = area == 0 ? 255 : area == 1 ? 0 : r >> 24;
                auto c = [&](int sh) { return pixel::mul255((r >> sh) & 0xFF, a); };
                b->row(y)[x] = a << 24 | c(0) << 16 | c(8) << 8 | c(16);
            }
        b->markChanged();
        return b;
    };
    const int w = 613, h = 509;
    const BlendMode::Kind kinds[] = {
        BlendMode::Kind::Normal, BlendMode::Kind::Multiply,   BlendMode::Kind::Screen,    BlendMode::Kind::Lighten,
        BlendMode::Kind::Darken, BlendMode::Kind::Difference, BlendMode::Kind::Add,       BlendMode::Kind::Subtract,
        BlendMode::Kind::Invert, BlendMode::Kind::Overlay,    BlendMode::Kind::Hardlight, BlendMode::Kind::Layer,
        BlendMode::Kind::Erase,  BlendMode::Kind::Alpha,      BlendMode::Kind::Normal,    BlendMode::Kind::Normal};
    struct Case {
        const char* what;
        bool otherSizes;
        int stripe;
    } cases[] = {{"layers of other sizes", true, 32}, {"layers covering the canvas, hiding runs below", false, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BitmapData::Layer> layers;
        for (size_t i = 0; i < std::size(kinds); ++i) {
            const int lw = !c.otherSizes ? w + int(i % 2) * 7 : i % 4 == 1 ? w - 100 : i % 4 == 2 ? w + 7 : w;
            const int lh = c.otherSizes && i % 5 == 3 ? h / 2 : h;
            double opacity = i % 3 == 0 ? 1.0 : i % 3 == 1 ? 0.6 : 0.01;
            // Covering the canvas, normal layers hide what lies below them, but for one faded.
            const bool normal = kinds[i] == BlendMode::Kind::Normal || kinds[i] == BlendMode::Kind::Layer;
            if (!c.otherSizes && normal) opacity = i == 14 ? 0.6 : 1.0;
            layers.push_back({painted(lw, lh, c.stripe, int(i)), ColorTransform(1, 1, 1, opacity), kinds[i]});
        }
        layers.insert(layers.begin() + 5,
                      {layers[2].source, ColorTransform(1, 0.5, 1, 1, 20, 0, 0, 0), BlendMode::Kind::Normal});
        for (bool transparent : {true, false}) {
            SCOPED_TRACE(transparent ? "transparent canvas" : "opaque canvas");
            auto once = std::make_shared<BitmapData>(w, h, transparent, 0x20304050);
            auto each = std::make_shared<BitmapData>(w, h, transparent, 0x20304050);
            auto selfLayers = layers;
            selfLayers.insert(selfLayers.begin() + 9, {once, ColorTransform(1, 1, 1, 0.5), BlendMode::Kind::Normal});
            once->drawLayers(selfLayers);
            // The same layers again after the canvas as a layer: one pass of all of them.
            once->drawLayers(layers);
            for (const auto& layer : selfLayers)
                each->draw(layer.source == once ? each : layer.source, std::nullopt, layer.colorTransform,
                           BlendMode::name(layer.blendMode));
            for (const auto& layer : layers)
                each->draw(layer.source, std::nullopt, layer.colorTransform, BlendMode::name(layer.blendMode));
            for (int y = 0, wrong = 0; y < h && !wrong; ++y)
                for (int x = 0; x < w && !wrong; ++x)
                    if (once->row(y)[x] != each->row(y)[x]) {
                        ADD_FAILURE() << "pixel " << x << ", " << y << ": " << hex(once->row(y)[x]) << " instead of "
                                      << hex(each->row(y)[x]);
                        wrong = 1;
                    }
        }
    }
}
