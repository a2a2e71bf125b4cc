/*
 * Draws colour fields over a green ground and checks the pixels and the visible frames and marks
 * for each alpha, state and colour mode. The fixture's helpers set up a refreshed field and draw
 * it into a new bitmap, so each drawing shows the field as last refreshed. Wherever the field
 * paints nothing, the green shows through. Tests that change a field afterwards refresh it again
 * before they draw it or read its parts.
 */
#include <gtest/gtest.h>

#include "ClipThemeWorld.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBColorField.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBDefaultColorFieldTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/view/NEBViewClasses.h"
#include "support/TempDir.h"

namespace neb {
namespace {

// Colour fields 30 x 20 made in code on the "colorfield" clip, drawn on green.
class DefaultColorFieldThemeTest : public test::ClipThemeWorld {
protected:
    DefaultColorFieldThemeTest() : ClipThemeWorld({"colorfield"}) { NEBObject::create<NEBDefaultColorFieldTheme>(); }

    // Every property is set before the single refresh, so the returned field can be drawn at once.
    std::shared_ptr<NEBColorField> field(std::int32_t color, double alpha, bool supportsAlpha = true) {
        auto made = NEBObject::create<NEBColorField>();
        made->set_width(30);
        made->set_height(20);
        made->set_colorValue(color);
        made->set_alphaValue(alpha);
        made->set_supportsAlpha(supportsAlpha);
        made->refreshGraphics();
        return made;
    }
    static std::shared_ptr<aeris::BitmapData> draw(const std::shared_ptr<NEBColorField>& f) {
        auto bitmap = std::make_shared<aeris::BitmapData>(30, 20, false, 0xFF00FF00);
        bitmap->draw(f->get_displayObject());
        return bitmap;
    }
    // Hides the base fixture's function of the same name: here each channel may differ by at most
    // 2, which leaves room for the rounding of blended colours.
    static bool near(std::uint32_t pixel, std::uint32_t want) {
        for (int shift : {16, 8, 0}) {
            if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 2)
                return false;
        }
        return true;
    }
};

TEST_F(DefaultColorFieldThemeTest, ATranslucentColourLiesOverTheBlackAndWhiteBackdrop) {
    const struct {
        const char* name;
        double alpha;
        bool supportsAlpha;
        // The backdrop is white at the upper right and black at the lower left. Red at alpha 0.5
        // gives 255 * 0.5 = 127.5, about 0x80, in green and blue over white, hence 0xFF8080, and
        // in red over black, hence 0x800000. Without alpha support the alpha is ignored and both
        // points are plain red.
        std::uint32_t upperRight, lowerLeft;
    } cases[] = {
        {"half red with alpha support", 0.5, true, 0xFF8080, 0x800000},
        {"half red without alpha support", 0.5, false, 0xFF0000, 0xFF0000},
        {"opaque red", 1, true, 0xFF0000, 0xFF0000},
    };
    for (const auto& c : cases) {
        auto bitmap = draw(field(0xFF0000, c.alpha, c.supportsAlpha));
        EXPECT_TRUE(near(bitmap->getPixel(24, 5), c.upperRight))
            << c.name << std::hex << " " << bitmap->getPixel(24, 5);
        EXPECT_TRUE(near(bitmap->getPixel(5, 15), c.lowerLeft)) << c.name << std::hex << " " << bitmap->getPixel(5, 15);
        // Column 2 lies outside the colour's inset and still shows the green ground.
        EXPECT_TRUE(near(bitmap->getPixel(2, 10), 0x00FF00)) << c.name << ": outside the inset colour";
    }
}

TEST_F(DefaultColorFieldThemeTest, APreviewFillsTheWholeField) {
    auto f = field(0x0000FF, 1);
    f->set_isPreview(true);
    f->refreshGraphics();
    auto bitmap = draw(f);
    // Opposite corners, (0, 0) and (29, 19), must both be blue, so a preview has no inset.
    EXPECT_TRUE(near(bitmap->getPixel(0, 0), 0x0000FF));
    EXPECT_TRUE(near(bitmap->getPixel(29, 19), 0x0000FF));
    EXPECT_FALSE(part(f, "normal")->visible());
    EXPECT_TRUE(part(f, "preview")->visible());
}

TEST_F(DefaultColorFieldThemeTest, FramesAndMarksFollowStateAndMode) {
    auto f = field(0x00FF00, 1);
    f->set_enabled(false);
    f->refreshGraphics();
    EXPECT_TRUE(part(f, "disabled")->visible());
    EXPECT_FALSE(part(f, "normal")->visible());
    EXPECT_TRUE(near(draw(f)->getPixel(15, 10), 0x00FF00)) << "a disabled field shows no colour";

    f->set_enabled(true);
    f->set_colorValue(0x0000FF);
    f->refreshGraphics();
    // The mode is changed on a field that is enabled and refreshed again, so the mark is not mixed
    // up with the disabled look.
    f->set_colorMode(NEBColorField::MODE_NONE);
    f->refreshGraphics();
    EXPECT_TRUE(part(f, "colornone")->visible());
    EXPECT_FALSE(part(f, "colormultiple")->visible());
    // The mark is inset by 3 on each side: 30 - 2 * 3 = 24.
    EXPECT_EQ(part(f, "colornone")->x(), 3);
    EXPECT_EQ(part(f, "colornone")->width(), 24);

    // This step depends on the one before: the mark still visible is the one MODE_NONE turned on,
    // and an unknown mode neither hides nor replaces it.
    f->set_colorMode("other");
    f->refreshGraphics();
    EXPECT_TRUE(part(f, "colornone")->visible()) << "an unknown mode leaves the marks";
}

}  // namespace
}  // namespace neb
