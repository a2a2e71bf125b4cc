// The effect preview in the application's artwork: the picture scaled to the view, the
// mask's red as alpha (mirrored when "flipped"), the title in the lower part, the 0.85 and
// 0.75 alphas; the preview shows, and a second loadImage replaces the first bitmap.

#include "EditorScreen.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/Sprite.h"
#include "editor/ui/QKImagePreviewView.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"

namespace editor::test {
namespace {

class ImagePreviewTest : public EditorScreen {
protected:
    void SetUp() override { ASSERT_TRUE(start(480, 640)); }
    std::shared_ptr<QKImagePreviewView> make(const std::string& attributes) {
        return std::dynamic_pointer_cast<QKImagePreviewView>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qkimagepreviewview id='imageView' width='300' height='200' " + attributes + "/>")));
    }
    // The mask alone at that scale, as the preview's alpha should follow it.
    static std::uint32_t maskRed(double x, double y, bool flipped) {
        auto mask = neb::NEBImageResource::loadImage(QKImagePreviewView::MASK_ID);
        auto bits = std::make_shared<aeris::BitmapData>(300, 200, true, 0);
        const double s = 2;
        bits->draw(mask->get_displayObject(),
                   flipped ? aeris::Matrix(-s, 0, 0, s, 300, 0) : aeris::Matrix(s, 0, 0, s, 0, 0), std::nullopt, "",
                   std::nullopt, true);
        return (bits->getPixel32(static_cast<int>(x), static_cast<int>(y)) >> 16) & 0xFF;
    }
};

TEST_F(ImagePreviewTest, ComposedShownAndReplaced) {
    auto view = make("previewImage='fxEdgesImage' title='Edges'");
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->offscreen()) << "the layout's image is composed at once";
    EXPECT_TRUE(view->get_drawContainer()->visible()) << "the preview shows";
    EXPECT_DOUBLE_EQ(view->offscreenBitmap()->alpha(), 0.85);
    EXPECT_EQ(view->offscreen()->width(), 300);
    // The mask's red channel is the alpha, unmirrored, everywhere we look.
    for (const auto& [x, y] : {std::pair{5.0, 5.0}, std::pair{150.0, 100.0}, std::pair{295.0, 20.0}, std::pair{40.0, 190.0}}) {
        const int alpha = static_cast<int>(view->offscreen()->getPixel32(static_cast<int>(x), static_cast<int>(y)) >> 24);
        EXPECT_NEAR(alpha, static_cast<int>(maskRed(x, y, false)), 2) << x << "," << y;
    }
    // A second image replaces the first bitmap.
    auto first = view->offscreenBitmap();
    view->loadImage("fxEdgesImage");
    EXPECT_NE(view->offscreenBitmap(), first);
    int bitmaps = 0;
    for (int i = 0; i < view->get_drawContainer()->numChildren(); ++i)
        if (std::dynamic_pointer_cast<aeris::Bitmap>(view->get_drawContainer()->getChildAt(i))) ++bitmaps;
    EXPECT_EQ(bitmaps, 1);
    EXPECT_FALSE(first->bitmapData()) << "the old pixels are given back";

    // setImage draws into the same bitmap, on opaque black; its own bitmap has 0.75.
    auto shown = view->offscreenBitmap();
    view->setImage(neb::NEBImageResource::loadImage("fxEdgesImage"));
    EXPECT_EQ(view->offscreenBitmap(), shown);
    EXPECT_TRUE(view->get_previewImage().empty());
    auto fresh = make("title='Flare'");
    EXPECT_FALSE(fresh->offscreen());
    fresh->setImage(neb::NEBImageResource::loadImage("fxEdgesImage"));
    EXPECT_DOUBLE_EQ(fresh->offscreenBitmap()->alpha(), 0.75);
}

TEST_F(ImagePreviewTest, FlippedMirrorsTheMask) {
    for (const char* flipped : {"true", "false"}) {
        SCOPED_TRACE(flipped);
        auto view = make(std::string("previewImage='fxEdgesImage' flipped='") + flipped + "'");
        const bool mirrored = std::string(flipped) == "true";
        EXPECT_EQ(view->get_flipped(), mirrored);
        for (double x : {4.0, 60.0, 240.0, 296.0}) {
            const int alpha = static_cast<int>(view->offscreen()->getPixel32(static_cast<int>(x), 100) >> 24);
            EXPECT_NEAR(alpha, static_cast<int>(maskRed(x, 100, mirrored)), 2) << x;
        }
    }
}

}  // namespace
}  // namespace editor::test
