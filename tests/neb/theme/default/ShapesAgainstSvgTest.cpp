// What the themes draw in code against the same shapes written as SVG and drawn by
// rsvg-convert: the slider's colour capsule, the colour well's black and white backdrop
// under a translucent colour, and a view's frame lines.

#include <gtest/gtest.h>

#include "ClipThemeWorld.h"

#include <memory>
#include <string>

#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "neb/controls/NEBColorField.h"
#include "neb/controls/NEBSlider.h"
#include "neb/theme/default/NEBDefaultColorFieldTheme.h"
#include "neb/theme/default/NEBDefaultSliderTheme.h"
#include "support/SvgOracle.h"

namespace neb {
namespace {

// The theme is created before the theme objects for the two clips named in the base constructor.
// Each test then sets up one control or view, takes the sprite it has drawn and hands it to
// expectSame with a hand-written SVG of equal size.
class ShapesAgainstSvgTest : public test::ClipThemeWorld {
protected:
    ShapesAgainstSvgTest() : ClipThemeWorld({"slider", "colorfield"}) {
        NEBTheme::createTheme(aeris::XML());
        NEBObject::create<NEBDefaultSliderTheme>();
        NEBObject::create<NEBDefaultColorFieldTheme>();
    }

    // Ours over white beside rsvg-convert's; all but a few edge pixels agree.
    static void expectSame(const std::shared_ptr<aeris::DisplayObject>& drawn, int width, int height,
                           const std::string& svg, const char* what) {
        // An opaque white bitmap gives translucent paint a known ground, so the comparison is
        // between finished colours and not between alpha values.
        auto ours = std::make_shared<aeris::BitmapData>(width, height, false, 0xFFFFFFFF);
        ours->draw(drawn);
        auto theirs = lumora::test::renderSvg(svg);
        // A failed ASSERT returns from this helper alone; the calling test carries on, so a loop
        // over several shapes still reaches the later ones.
        ASSERT_TRUE(theirs) << "rsvg-convert did not draw " << what;
        ASSERT_EQ(theirs->width, width) << what;
        const auto d = lumora::test::compare(*ours, *theirs);
        // The limit of 4 counts differing pixels, whatever the image size; the worst channel
        // difference is merely reported.
        EXPECT_LE(d.differing, 4) << what << ": worst channel difference " << d.worst;
    }
};

TEST_F(ShapesAgainstSvgTest, TheSliderCapsule) {
    auto slider = NEBObject::create<NEBSlider>();
    slider->set_startColor(0xFF0000);
    slider->set_endColor(0x0000FF);
    slider->set_endAlpha(0.5);
    auto sprite = std::make_shared<aeris::Sprite>();
    slider->drawColorBackground(sprite, aeris::Rectangle(0, 0, 100, 20));
    // The capsule is inset by one pixel, from 1 to 99 across and 1 to 19 down, with corners of 9.
    // The gradient still spans the full 0 to 100, so the left edge is already 1% on its way to
    // blue. No start alpha is set, yet the first stop expects full opacity.
    expectSame(sprite, 100, 20, R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="20">
      <defs><linearGradient id="g" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="100" y2="0">
        <stop offset="0" stop-color="#ff0000" stop-opacity="1"/>
        <stop offset="1" stop-color="#0000ff" stop-opacity="0.5"/></linearGradient></defs>
      <path d="M10 1 L90 1 Q99 1 99 10 Q99 19 90 19 L10 19 Q1 19 1 10 Q1 1 10 1 Z" fill="url(#g)"/></svg>)svg",
               "capsule");
}

TEST_F(ShapesAgainstSvgTest, TheColourBackdropUnderHalfARed) {
    auto field = NEBObject::create<NEBColorField>();
    field->set_width(30);
    field->set_height(20);
    field->set_colorValue(0xFF0000);
    field->set_alphaValue(0.5);
    field->set_supportsAlpha(true);
    field->refreshGraphics();
    // An inset of 3 leaves 24 by 14 of the 30 by 20 field. Half red over the white half gives
    // about 255, 128, 128, and over the black triangle about 128, 0, 0.
    expectSame(part(field, "content"), 30, 20, R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="30" height="20">
      <rect x="3" y="3" width="24" height="14" fill="#ffffff"/>
      <path d="M3 3 L27 17 L3 17 Z" fill="#000000"/>
      <rect x="3" y="3" width="24" height="14" fill="#ff0000" fill-opacity="0.5"/></svg>)svg",
               "colour backdrop");
}

// Right and bottom lines sit one pixel inside the size, at 99 and 49 for 100 by 50. In the SVG one
// path holds the lines of a case, so corners where they cross are not darkened twice.
TEST_F(ShapesAgainstSvgTest, FrameLinesOfAView) {
    const struct {
        std::int32_t flags;
        const char* path;
    } cases[] = {
        {NEBView::FRAME_TOP | NEBView::FRAME_LEFT | NEBView::FRAME_BOTTOM | NEBView::FRAME_RIGHT,
         "M0 0 L0 50 M99 0 L99 50 M0 0 L100 0 M0 49 L100 49"},
        {NEBView::FRAME_BOTTOM, "M0 49 L100 49"},
        {NEBView::FRAME_LEFT | NEBView::FRAME_RIGHT, "M0 0 L0 50 M99 0 L99 50"},
    };
    for (const auto& c : cases) {
        auto view = NEBObject::create<NEBView>();
        view->set_width(100);
        view->set_height(50);
        view->set_drawFrame(c.flags);
        view->refreshGraphics();
        // The front layer exists only once flags have been drawn, and expectSame needs something
        // to draw.
        ASSERT_TRUE(view->get_frontLayer());
        std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50"><path d=")";
        svg += c.path;
        svg += R"(" fill="none" stroke="#000000" stroke-opacity="0.2" stroke-width="1"/></svg>)";
        expectSame(view->get_frontLayer(), 100, 50, svg, c.path);
    }
    auto bare = NEBObject::create<NEBView>();
    bare->set_drawFrame(0);
    bare->refreshGraphics();
    EXPECT_FALSE(bare->get_frontLayer()) << "no flags, no lines";
}

}  // namespace
}  // namespace neb
