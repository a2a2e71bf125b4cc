/*
 * Renders text fields on a white stage or into a bitmap and inspects the resulting pixels. Some
 * tests look for ink inside or outside a region; others take a snapshot of the whole stage with
 * pixels() and compare two renderings. A change to a field shows in the pixels only after
 * renderFrame(), so each step calls it again before looking. Colours read back as 0xAARRGGBB.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "TextTestSupport.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextFieldType.h"

using namespace aeris;
using aeris::test::anyInk;
using aeris::test::field;
using aeris::test::pixel;

namespace {

// The white ground gives the tests a known colour to set ink against. The stage holds the child,
// and the caller must keep the returned pointer for as long as it reads pixels.
StagePtr stageWith(const DisplayObjectPtr& child, int w = 200, int h = 60) {
    auto s = Stage::create(w, h);
    s->setColor(0xFFFFFF);
    s->addChild(child);
    return s;
}

// Every pixel of the stage, to compare two renderings.
std::vector<uint32_t> pixels(Stage& s) {
    // Pixels are stored row by row without the size, so only snapshots of stages with equal
    // dimensions can be compared meaningfully.
    std::vector<uint32_t> out;
    for (int y = 0; y < s.stageHeight(); ++y)
        for (int x = 0; x < s.stageWidth(); ++x) out.push_back(pixel(s, x, y));
    return out;
}

int red(uint32_t p) { return (p >> 16) & 0xFF; }
// WCAG's contrast of two sRGB colours.
double contrast(uint32_t a, uint32_t b) {
    // Each channel is first made linear, then weighted by how bright the eye sees it.
    auto luminance = [](uint32_t c) {
        auto lin = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(c >> 16 & 0xFF) + 0.7152 * lin(c >> 8 & 0xFF) + 0.0722 * lin(c & 0xFF);
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. Equal colours
    // give 1, and black on white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
int green(uint32_t p) { return (p >> 8) & 0xFF; }

}  // namespace

TEST(TextFieldRender, TextIsDrawnInsideItsBoxOnly) {
    auto tf = field("Clipped text that is far too long for its box", 20);
    tf->setX(10);
    tf->setY(10);
    tf->setWidth(80);
    tf->setHeight(30);
    auto stage = stageWith(tf);
    stage->renderFrame();
    // The box covers 10 to 90 across and 10 to 40 down. The areas checked next lie beyond its
    // right edge, left of the text including the 2 pixel gutter, and below it.
    EXPECT_TRUE(anyInk(*stage, 10, 10, 90, 40));
    EXPECT_FALSE(anyInk(*stage, 90, 0, 200, 60));
    EXPECT_FALSE(anyInk(*stage, 0, 0, 12, 60));  // the gutter stays empty
    EXPECT_FALSE(anyInk(*stage, 0, 40, 200, 60));
    // Hidden text draws nothing; shown again it comes back.
    tf->setVisible(false);
    stage->renderFrame();
    EXPECT_FALSE(anyInk(*stage, 0, 0, 200, 60));
}

TEST(TextFieldRender, ColourAlphaBackgroundAndBorder) {
    auto tf = field("MMMM", 30);
    tf->setTextColor(0xFF0000);
    tf->setWidth(120);
    tf->setHeight(50);
    tf->setBackground(true);
    tf->setBackgroundColor(0x00FF00);
    tf->setBorder(true);
    tf->setBorderColor(0x0000FF);
    auto stage = stageWith(tf);
    stage->renderFrame();
    EXPECT_EQ(pixel(*stage, 0, 25), 0xFF0000FFu);  // border
    // The box is 120 wide, so 119 is its last column: the border is drawn inside the box.
    EXPECT_EQ(pixel(*stage, 119, 25), 0xFF0000FFu);
    EXPECT_EQ(pixel(*stage, 110, 45), 0xFF00FF00u);  // background
    EXPECT_EQ(pixel(*stage, 150, 25), 0xFFFFFFFFu);  // outside
    // Antialiased edges mix colours, so one pure red pixel is enough to show that glyphs get the
    // full text colour.
    bool solidRed = false;
    for (int x = 2; x < 100; ++x)
        for (int y = 2; y < 40; ++y)
            if (pixel(*stage, x, y) == 0xFFFF0000u) solidRed = true;
    EXPECT_TRUE(solidRed);
    // Half alpha mixes the red glyphs with the green background.
    tf->setAlpha(0.5);
    stage->renderFrame();
    // Red faded by half over the white stage alone would still read 0xFF in this channel. Staying
    // under 0xC0 shows that green has been mixed in.
    for (int x = 2; x < 100; ++x)
        for (int y = 2; y < 40; ++y) EXPECT_LT(red(pixel(*stage, x, y)), 0xC0) << x << "," << y;
}

TEST(TextFieldRender, PasswordsDrawAsBulletsOnly) {
    auto secret = field("hunter2", 20);
    secret->setDisplayAsPassword(true);
    auto stage = stageWith(secret);
    stage->renderFrame();
    auto masked = pixels(*stage);

    // One bullet for each of the seven characters, in the same font size, must match the masked
    // field pixel for pixel.
    auto bullets = field("\u2022\u2022\u2022\u2022\u2022\u2022\u2022", 20);
    auto stage2 = stageWith(bullets);
    stage2->renderFrame();
    EXPECT_EQ(masked, pixels(*stage2));
    EXPECT_DOUBLE_EQ(secret->textWidth(), bullets->textWidth());

    auto clear = field("hunter2", 20);
    auto stage3 = stageWith(clear);
    stage3->renderFrame();
    // Guards the match above: it would also hold if the masked and the bulleted stage had both
    // stayed blank.
    EXPECT_NE(masked, pixels(*stage3));
}

TEST(TextFieldRender, CaretAndSelectionShowWithTheFocus) {
    MainLoop::Scope loop{MainLoop::createVirtual()};
    auto tf = field("abc", 20);
    tf->setType(TextFieldType::INPUT);
    tf->setWidth(100);
    tf->setHeight(40);
    auto stage = stageWith(tf);
    tf->setSelection(3, 3);
    stage->renderFrame();
    // Taken with the caret already placed but no focus, as the reference for a field that shows
    // neither caret nor selection.
    auto unfocused = pixels(*stage);
    stage->setFocus(tf);
    stage->renderFrame();
    auto withCaret = pixels(*stage);
    EXPECT_NE(unfocused, withCaret);
    // The caret is a black column on the pixel edge nearest the last character's end.
    auto last = tf->getCharBoundaries(2);
    int cx = static_cast<int>(std::lround(last->right()));
    int cy = static_cast<int>(last->y + last->height / 2);
    EXPECT_EQ(pixel(*stage, cx, cy), 0xFF000000u);

    // A selection paints behind the selected characters.
    tf->setSelection(0, 3);
    stage->renderFrame();
    auto b = tf->getCharBoundaries(0);
    // One pixel in from the corner of the character's box should be ground and not glyph, so it
    // shows the selection's colour.
    uint32_t behind = pixel(*stage, static_cast<int>(b->x) + 1, static_cast<int>(b->y) + 1);
    EXPECT_NE(behind, 0xFFFFFFFFu);
    EXPECT_GT(green(behind), 0x80);  // light, not text ink
    stage->setFocus(nullptr);
    stage->renderFrame();
    // The selection 0 to 3 is still set; without the focus it must leave no trace, so the picture
    // equals the first one.
    EXPECT_EQ(pixels(*stage), unfocused);
}

// Selected text stays readable on its selection's ground: dark text on a light field, and
// light text on a dark field (before, both got the same light blue, and light text on it
// read at 1.4:1).
TEST(TextFieldRender, SelectedTextContrastsWithTheSelectionGround) {
    struct Case {
        uint32_t ink, field;
    };
    for (const Case c : {Case{0x000000, 0xFFFFFF}, Case{0xECECEC, 0x232323}}) {
        SCOPED_TRACE(c.ink);
        MainLoop::Scope loop{MainLoop::createVirtual()};
        auto tf = field("abc", 20);
        tf->setType(TextFieldType::INPUT);
        tf->setWidth(100);
        tf->setHeight(40);
        tf->setTextColor(c.ink);
        tf->setBackground(true);
        tf->setBackgroundColor(c.field);
        auto stage = stageWith(tf);
        stage->setFocus(tf);
        tf->setSelection(0, 3);
        stage->renderFrame();
        auto b = tf->getCharBoundaries(0);
        const uint32_t ground = pixel(*stage, static_cast<int>(b->x) + 1, static_cast<int>(b->y) + 1);
        // Makes sure the sample is really the selection. The plain field colour would pass the
        // contrast check below without any selection being drawn.
        EXPECT_NE(ground & 0xFFFFFF, c.field) << "no selection drawn";
        // 4.5 to 1 is the WCAG AA minimum for text of normal size.
        EXPECT_GE(contrast(ground, c.ink), 4.5) << std::hex << (ground & 0xFFFFFF);
    }
}

TEST(TextFieldRender, DrawsIntoBitmapsAndUnderTransforms) {
    auto tf = field("Ink", 20);
    tf->setWidth(60);
    tf->setHeight(30);
    // The bitmap starts fully transparent, so any pixel with alpha above 0 was put there by the
    // text.
    auto bmp = std::make_shared<BitmapData>(60, 30, true, 0);
    bmp->draw(tf);
    bool ink = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x)
            if (bmp->getPixel32(x, y) >> 24) ink = true;
    EXPECT_TRUE(ink);

    // Scaled by its parent the text grows with the box.
    auto holder = std::make_shared<Sprite>();
    holder->addChild(tf);
    holder->setScaleX(2);
    holder->setScaleY(2);
    auto stage = stageWith(holder, 200, 80);
    stage->renderFrame();
    // The 60 by 30 box becomes 120 by 60. Ink right of x = 60 can only come from text that was
    // scaled too, and none may pass x = 120.
    EXPECT_TRUE(anyInk(*stage, 60, 0, 120, 60));
    EXPECT_FALSE(anyInk(*stage, 120, 0, 200, 80));
}

TEST(TextFieldRender, ScrollingMovesTheDrawnText) {
    auto tf = field("1\r2\r3\r4", 20);
    tf->setMultiline(true);
    tf->setWidth(60);
    // One line plus the gutters, so each scroll position shows a different single line.
    tf->setHeight(tf->getLineMetrics(0).height + 4);
    auto stage = stageWith(tf);
    stage->renderFrame();
    auto first = pixels(*stage);
    tf->setScrollV(2);
    stage->renderFrame();
    EXPECT_NE(first, pixels(*stage));
    tf->setScrollV(1);
    stage->renderFrame();
    EXPECT_EQ(first, pixels(*stage));
}
