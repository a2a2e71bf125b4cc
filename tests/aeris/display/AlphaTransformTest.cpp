/*
 * Draws one picture twice, as a faded Bitmap on a Stage and through BitmapData::draw with the same
 * matrix, colour transform and blend mode, and requires equal pixels. Both targets start from the
 * same opaque background, so differences come from the blending alone.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "PixelTestSupport.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/ColorTransform.h"
#include "aeris/display/Stage.h"

using namespace aeris;
using aeris::test::hex;
using aeris::test::stagePixel;

// A layer's opacity reaches the screen through the renderer and the flattened picture
// through BitmapData::draw: both must give the same pixels.
TEST(AlphaTransform, StageAndBitmapDrawAgree) {
    constexpr int kW = 40, kH = 30;
    constexpr uint32_t kBackground = 0x336699;
    // A fixed seed gives the same picture in each run, so a failing pixel can be found again.
    std::mt19937 random(3);
    auto picture = std::make_shared<BitmapData>(16, 8, true, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // Columns 0 to 5 are opaque, 6 and 7 fully transparent, the rest take a random alpha,
            // so one picture covers both extremes and the values between.
            uint32_t a = x < 6 ? 255 : x < 8 ? 0 : random() % 256;
            picture->setPixel32(x, y, a << 24 | (random() & 0xFFFFFF));
        }
    struct Case {
        double multiplier;
        const char* mode;
        double scale;  // 2: not whole pixels for BitmapData::draw's exact copy
    } cases[] = {
        {0.5, "normal", 1},   {0.25, "normal", 1},    {0.3, "normal", 1},  {0.07, "normal", 1}, {0.999, "normal", 1},
        {0.5, "multiply", 1}, {0.3, "difference", 1}, {0.25, "screen", 1}, {0.5, "normal", 2},  {0.3, "multiply", 2},
    };
    for (const Case& c : cases) {
        // Only alpha is scaled; the colour multipliers stay at 1.
        const ColorTransform fade(1, 1, 1, c.multiplier);
        auto stage = Stage::create(kW, kH);
        stage->setColor(kBackground);
        auto shown = std::make_shared<Bitmap>(picture);
        shown->setX(5);
        shown->setY(7);
        // At scale 2 the picture covers 32 × 16 pixels from (5, 7) and still fits the 40 × 30
        // stage.
        shown->setScaleX(c.scale);
        shown->setScaleY(c.scale);
        shown->setColorTransform(fade);
        shown->setBlendMode(c.mode);
        stage->addChild(shown);
        stage->renderFrame();

        BitmapData flat(kW, kH, false, 0xFF000000u | kBackground);
        flat.draw(picture, Matrix(c.scale, 0, 0, c.scale, 5, 7), fade, c.mode);

        std::string what =
            std::string(c.mode) + " at " + std::to_string(c.multiplier) + " scaled " + std::to_string(int(c.scale));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(hex(flat.row(y)[x]), hex(stagePixel(*stage, x, y))) << what << " at " << x << "," << y;
    }
}
