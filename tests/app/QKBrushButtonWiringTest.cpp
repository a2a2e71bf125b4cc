// The brush button in the editor's bottom bar, without a window: a vertical swipe sizes
// the current brush tool's brush (one pixel a point, halves up, 1 to 200), floats the
// inverted tip over the workspace and shows the size in the editor's info window; a
// sideways swipe changes nothing; a tap opens the brush panel and a second tap closes it;
// a swipe opens none.

#include <gtest/gtest.h>

#include "EditorWindowlessFixture.h"
#include "aeris/display/Bitmap.h"
#include "editor/app/QKEditorView.h"
#include "editor/brush/QKBrush.h"
#include "editor/brush/QKBrushPanelButton.h"
#include "editor/brush/QKBrushTool.h"

namespace {

class BrushButtonTest : public app::test::EditorWindowlessFixture {
protected:
    void fillLayer(aeris::BitmapData& bitmap) override { bitmap.fillRect(aeris::Rectangle(0, 0, 40, 30), 0xFF808080); }
};

TEST_F(BrushButtonTest, ASwipeSizesTheBrushATapOpensThePanel) {
    start();
    auto button = std::dynamic_pointer_cast<editor::brush::QKBrushPanelButton>(
        model_->containerView()->findViewByID("editorBrushButton"));
    ASSERT_TRUE(button) << "the bottom bar holds the brush button";
    auto tool = std::dynamic_pointer_cast<editor::brush::QKBrushTool>(button->get_target());
    ASSERT_TRUE(tool) << "it serves the current brush tool";
    auto brush = tool->getBrush();
    const double h = button->get_height();
    const aeris::Point start(22, 22);

    struct Case {
        const char* name;
        double size, dx, dy, want;
    };
    const Case cases[] = {
        {"30.4 down", 20, 0, 30.4, 50}, {"30.5 down", 20, 0, 30.5, 51}, {"25 up", 20, 0, -25, 1},
        {"past the largest", 190, 0, 40, 200}, {"sideways", 20, 60, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        brush->set_size(c.size);
        brush->buildBrush();
        button->startMouseTracking(start, nullptr);
        // Past half the button's height first, then to the end point.
        const aeris::Point away(start.x + (c.dx != 0 ? h : 0), start.y + (c.dy != 0 ? (c.dy > 0 ? h : -h) : 0));
        button->currentMouseTracking(start, away, start, true, nullptr);
        ASSERT_TRUE(button->get_swipeMode());
        const aeris::Point end(start.x + c.dx, start.y + c.dy);
        button->currentMouseTracking(start, end, away, true, nullptr);
        EXPECT_EQ(brush->get_size(), c.want);
        auto preview = button->get_brushPreview();
        ASSERT_TRUE(preview);
        EXPECT_TRUE(preview->parent()) << "the tip floats over the workspace";
        EXPECT_EQ(preview->blendMode(), "invert");
        EXPECT_EQ(preview->bitmapData(), tool->get_brushBitmap());
        if (c.want == 50) EXPECT_EQ(model_->canvasView()->get_infoText(), "Size: 50");
        button->endMouseTracking(start, end, end, nullptr);
        settle();
        EXPECT_FALSE(button->get_swipeMode());
        EXPECT_FALSE(preview->parent()) << "gone at the release";
        EXPECT_FALSE(panel("editorBrushButton")) << "a swipe opens no panel";
        EXPECT_EQ(brush->get_size(), c.want) << "the size stays";
    }

    // A tap opens the brush panel, a second one closes it.
    auto tap = [&] {
        button->startMouseTracking(start, nullptr);
        button->currentMouseTracking(start, aeris::Point(24, 25), start, true, nullptr);
        button->endMouseTracking(start, aeris::Point(24, 25), aeris::Point(24, 25), nullptr);
        settle();
    };
    tap();
    EXPECT_TRUE(panel("editorBrushButton")) << "the tap opens the brush panel";
    tap();
    EXPECT_FALSE(panel("editorBrushButton")) << "the second tap closes it";
}

}  // namespace

namespace {

class EditorTopBarTest : public app::test::EditorWindowlessFixture {
protected:
    void fillLayer(aeris::BitmapData& bitmap) override { bitmap.fillRect(aeris::Rectangle(0, 0, 40, 30), 0xFF808080); }
};

// In landscape the top bar's hide button shows, drawn from its artwork (light arrows); a
// document closed as the application closes one (its views first, then the document)
// draws nothing more of its bars.
TEST_F(EditorTopBarTest, TheHideButtonDrawsAndAClosedDocumentDrawsNoMore) {
    start();
    auto container = model_->containerView();
    container->sizeTo(900, 600);
    model_->containerSizeChanged();
    auto hide = std::dynamic_pointer_cast<neb::NEBView>(model_->hideTopButton());
    ASSERT_TRUE(hide);
    EXPECT_TRUE(hide->get_visible());
    ASSERT_TRUE(hide->get_themeData().isMap());
    aeris::BitmapData drawn(44, 44, true, 0);
    drawn.draw(hide->get_displayObject());
    int light = 0;
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 44; ++x) light += (drawn.getPixel32(x, y) >> 24) > 0x80 && (drawn.getPixel32(x, y) & 0xFF) > 0xC0;
    EXPECT_GT(light, 10) << "no arrows drawn";

    container->removeFromSuperview();
    container->deleteView();
    EXPECT_NO_THROW(model_->releaseModel());
    model_->deleteModule();
    model_ = nullptr;
}

}  // namespace
