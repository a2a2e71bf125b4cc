// The gradient panel's swatch in the application's artwork: the processor's gradient in a
// 3-pixel translucent rounded frame, the add symbol and the one "addGradient" at a press
// while the presets show; none and no symbol while the stop editor shows.

#include "EditorScreen.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BitmapData.h"
#include "editor/processor/QKGradientProcessor.h"
#include "editor/ui/QKGradientPreview.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBCoreUtils.h"
#include "ui/QKPanelArt.h"

namespace editor::ui::test {
namespace {

using processor::QKGradientProcessor;

class GradientPreviewTest : public EditorScreen {
protected:
    // A fatal failure here keeps the test body from running, so the body can count on a started
    // screen.
    void SetUp() override { ASSERT_TRUE(start(480, 640)); }
};

TEST_F(GradientPreviewTest, FramedGradientAndTheAddPress) {
    auto gradient = neb::NEBObject::create<QKGradientProcessor>();
    gradient->set_startRect(aeris::Rectangle(0, 0, 100, 50));
    auto left = std::make_shared<processor::QKGradientObject>();
    left->startPoint = aeris::Point(0, 0.5);
    left->endPoint = aeris::Point(1, 0.5);
    // Red at the left end and blue at the right, so a mirrored gradient would fail both opaque
    // probes below.
    left->stops = {QKGradientProcessor::createStop(0xFF0000, 1, 0), QKGradientProcessor::createStop(0x0000FF, 1, 1)};
    gradient->setToGradientObject(left);
    auto preview = std::dynamic_pointer_cast<QKGradientPreview>(neb::NEBCoreUtils::createObjectTree(
        aeris::XML::parse("<qkgradientpreview id='testPreview' width='200' height='40'/>")));
    ASSERT_TRUE(preview) << "the class is registered";
    preview->setup(gradient);
    // Starts fully transparent, so a pixel the preview leaves undrawn reads 0; the corner probe
    // relies on that.
    auto shot = std::make_shared<aeris::BitmapData>(200, 40, true, 0);
    shot->draw(preview->get_displayObject());
    struct Probe {
        const char* what;
        int x, y;
        std::uint32_t argb;
        int tolerance;
    };
    // The frame takes x 0 to 2 and 197 to 199, so 4 and 195 each lie one pixel clear of it. Its
    // alpha is 0.2 * 255 = 51, which is 0x33.
    const Probe probes[] = {
        {"the gradient's start inside the frame", 4, 20, 0xFFFC0002, 6},
        {"its end", 195, 12, 0xFF0100FD, 6},
        {"the frame: 0.2 black", 1, 20, 0x33000000, 2},
        {"outside the rounded corner", 0, 0, 0x00000000, 2},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        const std::uint32_t got = shot->getPixel32(p.x, p.y);
        // Opaque probes need full alpha and compare each colour channel. The others compare alpha
        // alone: 0x33 with tolerance 2 accepts 49 to 53.
        if (p.argb >> 24 == 0xFF) {
            EXPECT_EQ(got >> 24, 0xFFu);
            for (int s : {16, 8, 0})
                EXPECT_NEAR(int((got >> s) & 255), int((p.argb >> s) & 255), p.tolerance) << std::hex << got;
        } else {
            EXPECT_NEAR(int(got >> 24), int(p.argb >> 24), p.tolerance) << std::hex << got;
        }
    }
    auto clip = ::ui::themeClip(preview->get_themeData());
    ASSERT_TRUE(clip);
    auto add = clip->getChildByName("addGradient");
    ASSERT_TRUE(add);
    EXPECT_TRUE(add->visible());
    // The symbol's right edge stays 5 pixels inside the 200-wide view; a 30-wide symbol would sit
    // at x 165.
    EXPECT_DOUBLE_EQ(add->x(), 200 - add->width() - 5);

    // A press adds the gradient to the presets at once; in the stop editor's mode nothing.
    preview->startMouseTracking(aeris::Point(100, 20), nullptr);
    preview->currentMouseTracking(aeris::Point(100, 20), aeris::Point(150, 20), aeris::Point(100, 20), true, nullptr);
    preview->endMouseTracking(aeris::Point(100, 20), aeris::Point(150, 20), aeris::Point(150, 20), nullptr);
    // Counted after the whole press, 50-pixel drag and release, so a second add from the move or
    // the release would show. Fatal because the next line reads entry 0.
    ASSERT_EQ(gradient->get_gradientList().size(), 1u) << "one addGradient";
    EXPECT_EQ(gradient->get_gradientList()[0]->stops.size(), 2u);
    // Switches the same processor the preview was set up with; the checks below mean nothing
    // unless the mode really changed.
    neb::NEBControlMessage::send(gradient, "viewGroup", nullptr);
    ASSERT_EQ(gradient->get_viewMode(), QKGradientProcessor::VIEW_MODE_EDITOR);
    preview->refreshGraphics();
    EXPECT_FALSE(add->visible());
    preview->startMouseTracking(aeris::Point(100, 20), nullptr);
    // The press alone is enough here, as that is when an add would happen; the count stays at the
    // one from before.
    EXPECT_EQ(gradient->get_gradientList().size(), 1u);
}

}  // namespace
}  // namespace editor::ui::test
