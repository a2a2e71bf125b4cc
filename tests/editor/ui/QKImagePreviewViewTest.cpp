// The effect preview in the application's artwork: the picture scaled to the view, the
// mask's red as alpha (mirrored when "flipped"), the title in the lower part, the 0.85 and
// 0.75 alphas; the preview shows, and a second loadImage replaces the first bitmap. A
// shader effect's panel shows its effect's picture and name.

#include "EditorScreen.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "editor/app/QKModel.h"
#include "editor/ui/QKImagePreviewView.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "ui/QKBasePanelModule.h"

namespace editor::ui::test {
namespace {

class ImagePreviewTest : public EditorScreen {
protected:
    void SetUp() override { ASSERT_TRUE(start(480, 640)); }
    std::shared_ptr<QKImagePreviewView> make(const std::string& attributes) {
        return std::dynamic_pointer_cast<QKImagePreviewView>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<qkimagepreviewview id='imageView' width='300' height='200' " + attributes + "/>")));
    }
    // An image resource alone at a preview's scale: a 150-wide design in `width`.
    static std::uint32_t drawn(const char* id, double x, double y, bool flipped, double width = 300) {
        auto image = neb::NEBImageResource::loadImage(id);
        auto bits = std::make_shared<aeris::BitmapData>(static_cast<int>(width), static_cast<int>(width), true, 0);
        const double s = width / QKImagePreviewView::DESIGN_WIDTH;
        bits->draw(image->get_displayObject(),
                   flipped ? aeris::Matrix(-s, 0, 0, s, width, 0) : aeris::Matrix(s, 0, 0, s, 0, 0), std::nullopt, "",
                   std::nullopt, true);
        return bits->getPixel32(static_cast<int>(x), static_cast<int>(y));
    }
    // The mask's red there, as the preview's alpha should follow it.
    static std::uint32_t maskRed(double x, double y, bool flipped, double width = 300) {
        return (drawn(QKImagePreviewView::MASK_ID, x, y, flipped, width) >> 16) & 0xFF;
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

// A name fits the preview whole, short or long, in the layouts' 150 x 100: its text within
// the field (which starts 20 in and ends at the edge) and within the 30 below its top.
TEST_F(ImagePreviewTest, ATitleFitsThePreviewWhole) {
    for (const char* title : {"Tint", "Old Sepia", "Posterize Color", "Sunny Afternoon", "Halftone Pattern"}) {
        SCOPED_TRACE(title);
        auto view = std::dynamic_pointer_cast<QKImagePreviewView>(
            neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkimagepreviewview width='150' height='100'/>")));
        ASSERT_TRUE(view);
        view->set_title(title);
        auto field = view->titleField();
        EXPECT_EQ(field->text(), title);
        EXPECT_EQ(field->width(), 130);
        EXPECT_LE(field->textWidth(), field->width() - 4) << "cut at the right";
        EXPECT_LE(field->textHeight(), 30) << "cut at the bottom";
    }
}

TEST_F(ImagePreviewTest, AShaderEffectsPanelShowsItsPictureAndName) {
    openEditor();
    ASSERT_TRUE(model_);
    EXPECT_TRUE(neb::NEBControlMessage::send(model_, "tint", nullptr));
    settle();
    std::shared_ptr<::ui::QKBasePanelModule> panel;
    for (const auto& module :
         std::dynamic_pointer_cast<::ui::QKBaseContainerView>(model_->containerView())->get_panelStack())
        if (module->get_refID() == "shaderProcessorModule") panel = module;
    ASSERT_TRUE(panel) << "the tint effect's panel";
    auto view = std::dynamic_pointer_cast<QKImagePreviewView>(
        panel->get_refDispatcher()->getReference(aeris::Value("imageView")));
    ASSERT_TRUE(view) << "the panel's layout has the preview under \"imageView\"";
    EXPECT_EQ(view->get_title(), "Tint");
    EXPECT_EQ(view->get_previewImage(), "fxTintImage");
    ASSERT_TRUE(view->offscreen());
    EXPECT_TRUE(view->get_drawContainer()->visible());
    EXPECT_DOUBLE_EQ(view->offscreenBitmap()->alpha(), 0.85);
    const auto& composed = *view->offscreen();
    // The picture at its design size where the mask is white; transparent where it is black.
    int opaque = 0, clear = 0, titled = 0;
    for (int y = 2; y < 100; y += 7) {
        for (int x = 2; x < 150; x += 7) {
            const std::uint32_t got = composed.getPixel32(x, y);
            const std::uint32_t red = maskRed(x, y, false, 150);
            EXPECT_NEAR(static_cast<int>(got >> 24), static_cast<int>(red), 2) << x << "," << y;
            if (red < 250) {
                clear += red < 5;
                continue;
            }
            ++opaque;
            const std::uint32_t picture = drawn("fxTintImage", x, y, false, 150);
            int most = 0;
            for (int shift : {16, 8, 0})
                most = std::max(most, std::abs(static_cast<int>((got >> shift) & 0xFF) -
                                               static_cast<int>((picture >> shift) & 0xFF)));
            // The title lies over the picture's lower part, screened in: only lighter.
            if (y >= 70 && most > 8) {
                ++titled;
                for (int shift : {16, 8, 0})
                    EXPECT_GE((got >> shift) & 0xFF, ((picture >> shift) & 0xFF) - 2) << x << "," << y;
            } else {
                EXPECT_LE(most, 8) << "the picture at " << x << "," << y;
            }
        }
    }
    EXPECT_GT(opaque, 100);
    EXPECT_GT(clear, 0) << "the mask's soft edge";
    EXPECT_GT(titled, 0) << "the name across the lower part";
    EXPECT_TRUE(neb::NEBControlMessage::send(panel, "CancelFilter", nullptr));
    settle();
}

}  // namespace
}  // namespace editor::ui::test
