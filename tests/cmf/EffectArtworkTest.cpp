// The effect, adjustment and font previews and the effect textures: previews in the frame
// 150 wide and composed with the preview mask as the settings panel does, textures in the
// layouts the effects cut them by, font previews by "<resource name>-img", and contact
// sheets of the family.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ArtworkFamilySupport.h"
#include "aeris/display/BitmapDataChannel.h"
#include "aeris/display/Point.h"
#include "aeris/display/Rectangle.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBResource.h"
#include "neb/resource/NEBResourceClasses.h"

namespace cmf::test {
namespace {

using aeris::Matrix;

class EffectArtworkTest : public ArtworkFamilyTest {
protected:
    // A preview composed as the effect panel's preview view does it: the preview scaled by
    // w / 150 from the origin, its opacity the red channel of the mask drawn at the same
    // scale (mirrored about the frame's middle when flipped).
    std::shared_ptr<aeris::BitmapData> compose(const std::string& previewId, int w, int h, bool flipped) {
        const double s = w / 150.0;
        auto bitmap = std::make_shared<aeris::BitmapData>(w, h, true, 0);
        auto maskBitmap = bitmap->clone();
        bitmap->draw(clip(previewId), Matrix(s, 0, 0, s, 0, 0));
        const Matrix mask = flipped ? Matrix(-s, 0, 0, s, 150 * s, 0) : Matrix(s, 0, 0, s, 0, 0);
        maskBitmap->draw(clip("previewMask"), mask, std::nullopt, "", std::nullopt, true);
        bitmap->copyChannel(maskBitmap, aeris::Rectangle(0, 0, w, h), aeris::Point(0, 0), aeris::BitmapDataChannel::RED,
                            aeris::BitmapDataChannel::ALPHA);
        return bitmap;
    }
    // Draws the map moved by (-x, -y) into a clear w x h bitmap: how the effects cut tiles.
    std::shared_ptr<aeris::BitmapData> cut(const std::string& id, int x, int y, int w, int h) {
        return render(clip(id), w, h, Matrix(1, 0, 0, 1, -x, -y));
    }
};

bool isPreview(const FamilySymbol& s) { return s.name.ends_with("Preview") || s.name == "QKEffectDetails"; }

// Previews are 150 x 100 from the top left and fill it, no two alike; a sheet of them at
// the 0.8 the lists show them at.
TEST_F(EffectArtworkTest, PreviewsFillTheirFrameAndDiffer) {
    const auto symbols = readFamily("previews");
    ASSERT_EQ(symbols.size(), 77u);
    std::vector<std::shared_ptr<aeris::BitmapData>> previews;
    for (const FamilySymbol& s : symbols) {
        SCOPED_TRACE(s.name);
        auto c = clip(s.clip);
        ASSERT_TRUE(c);
        const aeris::Rectangle bounds = c->getBounds(c);
        EXPECT_NEAR(bounds.x, 0, 0.01);
        EXPECT_NEAR(bounds.y, 0, 0.01);
        EXPECT_NEAR(bounds.width, s.width, 1.01);
        EXPECT_NEAR(bounds.height, s.height, 1.01);
        EXPECT_TRUE(s.children.empty());
        if (isPreview(s)) {
            EXPECT_EQ(s.width, 150);
            auto picture = render(c, 120, 80, Matrix(0.8, 0, 0, 0.8, 0, 0));
            EXPECT_GE(coverage(*picture, 0, 0, 120, 80), std::int64_t{255} * 120 * 80 * 995 / 1000)
                << "fills its frame";
            for (std::size_t i = 0; i < previews.size(); ++i)
                EXPECT_FALSE(samePixels(*picture, *previews[i])) << "alike: preview " << i;
            previews.push_back(picture);
        }
    }
    EXPECT_EQ(previews.size(), 52u);
    writeSheet("artwork-previews-in-lists.png", previews, 124, 9);
}

// White in the mask shows the preview, black and no mask hide it; a flipped view mirrors
// the mask only; a view 300 wide draws at twice the size.
TEST_F(EffectArtworkTest, ThePreviewComposeShowsThePreviewOnlyWhereTheMaskIsWhite) {
    struct Case {
        int w, h;
        bool flipped;
    };
    for (const Case c : {Case{150, 120, false}, Case{150, 120, true}, Case{300, 240, false}, Case{300, 240, true}}) {
        SCOPED_TRACE(std::to_string(c.w) + (c.flipped ? " flipped" : ""));
        const int k = c.w / 150;
        auto composed = compose("fxLightingImage", c.w, c.h, c.flipped);
        auto plain = render(clip("fxLightingImage"), c.w, c.h, Matrix(k, 0, 0, k, 0, 0));
        // The cut corner is black in the mask: top right, or top left when flipped.
        const int cutX = c.flipped ? 10 : 140, openX = c.flipped ? 125 : 25;
        EXPECT_EQ(alphaAt(*composed, cutX * k, 5 * k), 0u) << "black hides";
        EXPECT_EQ(alphaAt(*composed, openX * k, 5 * k), 255u) << "white shows";
        EXPECT_EQ(alphaAt(*composed, 75 * k, 50 * k), 255u);
        EXPECT_EQ(composed->getPixel32(75 * k, 50 * k) & 0xFFFFFF, plain->getPixel32(75 * k, 50 * k) & 0xFFFFFF)
            << "the preview keeps its colours and orientation";
        EXPECT_EQ(alphaAt(*composed, 75 * k, 110 * k), 0u) << "no mask below the frame";
    }
    // Flipping moves only the mask: the opaque pixels keep the unflipped preview's colours.
    auto straight = compose("fxHDRImage", 150, 100, false);
    auto flipped = compose("fxHDRImage", 150, 100, true);
    EXPECT_EQ(straight->getPixel32(30, 60), flipped->getPixel32(30, 60));
}

// The compose's opacity agrees with one worked out apart from the program: the mask drawn
// by rsvg-convert and its red channel taken with numpy (tests/cmf/preview_compose.py).
TEST_F(EffectArtworkTest, ThePreviewsOpacityMatchesAnOutsideCompose) {
    lumora::test::TempDir dir;
    struct Case {
        int w, h;
        bool flipped;
    };
    for (const Case c : {Case{150, 120, false}, Case{300, 240, true}}) {
        SCOPED_TRACE(std::to_string(c.w) + (c.flipped ? " flipped" : ""));
        const auto out = dir.path() / "oracle.png";
        const std::string command =
            "/usr/bin/python3 '" + (lumora::test::sourceDir() / "tests/cmf/preview_compose.py").string() + "' '" +
            (lumora::test::sourceDir() / "resource/artwork").string() + "' " + std::to_string(c.w) + " " +
            std::to_string(c.h) + " " + (c.flipped ? "flipped" : "straight") + " '" + out.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const auto oracle = lumora::test::readPNG(out.string());
        ASSERT_TRUE(oracle);
        ASSERT_EQ(oracle->width, c.w);
        auto composed = compose("fxGlassImage", c.w, c.h, c.flipped);
        int apart = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const int expected = static_cast<int>(oracle->at(x, y) & 0xFF);
                if (std::abs(static_cast<int>(alphaAt(*composed, x, y)) - expected) > 8) ++apart;
            }
        EXPECT_LE(apart, c.w * c.h / 200) << "pixels whose opacity differs, out of " << c.w * c.h;
    }
}

// Each drop lies inside its own rectangle of the drop map, and nothing lies outside them.
TEST_F(EffectArtworkTest, EachDropStaysInsideItsRectangle) {
    const aeris::Rectangle rects[] = {
        {86, 56, 145, 139}, {287, 54, 175, 137}, {43, 286, 197, 177}, {296, 293, 159, 178}};
    auto map = render(clip("dropMap"), 512, 512);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            if (alphaAt(*map, x, y) == 0) continue;
            bool inside = false;
            for (const auto& r : rects) inside |= x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
            ASSERT_TRUE(inside) << "ink at " << x << ", " << y;
        }
    std::int64_t drops[4];
    for (int n = 0; n < 4; ++n) {
        const auto& r = rects[n];
        auto drop = cut("dropMap", int(r.x), int(r.y), int(r.width), int(r.height));
        drops[n] = coverage(*drop, 0, 0, int(r.width), int(r.height));
        EXPECT_GT(drops[n], 255 * r.width * r.height / 5) << "drop " << n << " fills its rectangle";
        EXPECT_NEAR(drops[n], coverage(*map, int(r.x), int(r.y), int(r.width), int(r.height)), drops[n] / 1000)
            << "drop " << n << " is the map's rectangle";
    }
}

// Torn paper: one scrap in each 256 x 256 tile, tile 2 being rows 512 to 767; no scrap
// crosses into the next tile.
TEST_F(EffectArtworkTest, TornPaperTilesAreStackedQuarters) {
    auto strip = render(clip("tornPaperMap"), 256, 1024);
    std::vector<std::shared_ptr<aeris::BitmapData>> tiles;
    for (int i = 0; i < 4; ++i) {
        auto tile = cut("tornPaperMap", 0, 256 * i, 256, 256);
        EXPECT_GT(coverage(*tile, 0, 0, 256, 256), 255 * 256 * 256 / 2) << "tile " << i;
        // The tile's border rows and columns are clear: the scrap stays inside.
        EXPECT_EQ(coverage(*tile, 0, 0, 256, 2) + coverage(*tile, 0, 254, 256, 2), 0) << "tile " << i;
        EXPECT_EQ(coverage(*tile, 0, 0, 2, 256) + coverage(*tile, 254, 0, 2, 256), 0) << "tile " << i;
        for (const auto& other : tiles) EXPECT_FALSE(samePixels(*tile, *other)) << "tile " << i;
        tiles.push_back(tile);
    }
    for (int y = 0; y < 256; y += 17)
        for (int x = 0; x < 256; x += 13)
            ASSERT_EQ(tiles[2]->getPixel32(x, y), strip->getPixel32(x, 512 + y)) << x << ", " << y;
}

// Brush tips, cut column by column: each inside its cell and larger than the one before,
// so tip 4 (the fifth) is the top tip of the right column.
TEST_F(EffectArtworkTest, BrushTipsGoDownTheLeftColumnThenTheRight) {
    std::int64_t previous = 0;
    for (int n = 0; n < 8; ++n) {
        const int c = n / 4, r = n % 4;
        auto tip = cut("brushMap", 128 * c, 128 * r, 128, 128);
        const std::int64_t covered = coverage(*tip, 0, 0, 128, 128);
        EXPECT_GT(covered, previous) << "tip " << n << " at column " << c << ", row " << r;
        EXPECT_EQ(coverage(*tip, 0, 0, 128, 1) + coverage(*tip, 0, 127, 128, 1) + coverage(*tip, 0, 0, 1, 128) +
                      coverage(*tip, 127, 0, 1, 128),
                  0)
            << "tip " << n << " inside its cell";
        previous = covered;
    }
    auto map = clip("brushMap");
    EXPECT_LE(map->getBounds(map).width, 256);
    EXPECT_LE(map->getBounds(map).height, 512);
}

// Scratch maps and shader textures are laid out in 512 x 512 and differ from one another.
TEST_F(EffectArtworkTest, TexturesFill512Squares) {
    const char* ids[] = {"scratchMap1",  "scratchMap2", "scratchMap3",   "scratchMap4",
                         "qkScratchMap", "qkDirtMap",   "qkAquarellMap", "qkCharcoalMap"};
    std::vector<std::shared_ptr<aeris::BitmapData>> drawn;
    for (const char* id : ids) {
        auto c = clip(id);
        const aeris::Rectangle b = c->getBounds(c);
        EXPECT_GE(b.x, 0) << id;
        EXPECT_GE(b.y, 0) << id;
        EXPECT_LE(b.x + b.width, 512.01) << id;
        EXPECT_LE(b.y + b.height, 512.01) << id;
        auto picture = render(c, 128, 128, Matrix(0.25, 0, 0, 0.25, 0, 0));
        EXPECT_GT(coverage(*picture, 0, 0, 128, 128), 0) << id;
        for (const auto& other : drawn) EXPECT_FALSE(samePixels(*picture, *other)) << id;
        drawn.push_back(picture);
    }
}

// A built-in font named X in the font list shows the image "X-img": the resource binds
// every such id to its preview, which fits the font list's row (380 x 46, from 10, 10).
TEST_F(EffectArtworkTest, FontPreviewIdsAreTheResourceNameAndImg) {
    neb::NEBResourceClasses::define();
    QKCMFSymbols::define();
    std::ifstream in(lumora::test::sourceDir() / "resource" / "ui" / "artwork-previews.xml");
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_TRUE(neb::NEBResource::loadResource(aeris::XML::parse(text.str())));
    int fonts = 0;
    for (const FamilySymbol& s : readFamily("previews")) {
        if (!s.name.starts_with("QKFontPreview_")) continue;
        ++fonts;
        const std::string face = s.name.substr(std::string("QKFontPreview_").size());
        auto image = neb::NEBImageResource::loadImage(face + "-img");
        ASSERT_TRUE(image && image->getMovieClip()) << face;
        EXPECT_EQ(image->getMovieClip()->artworkId(), s.clip);
        EXPECT_LE(image->getMovieClip()->width(), 360) << face;
        EXPECT_LE(image->getMovieClip()->height(), 26) << face;
    }
    EXPECT_EQ(fonts, 13);
}

}  // namespace
}  // namespace cmf::test
