// The layers panel in the running editor, in a real window: the editor's layers button
// shows it, xdotool drags the current row 41 pixels (mid-shuffle screenshot) and taps a
// row's visibility corner; the canvas shows each change. Probe colours come from the
// artwork and the layers' own fills.

#include "EditorScreen.h"
#include "aeris/artwork/MovieClip.h"
#include "editor/app/QKEditorView.h"
#include "editor/ui/QKLayerView.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/theme/default/ArtworkColour.h"

namespace editor::ui::test {
namespace {

using aeris::Point;

constexpr std::uint32_t kBand = 0x3A7BD5;  // the first layer's band over its top half
constexpr std::uint32_t kRed = 0xD53A3A;   // the second layer, all over

class LayerPanelScreenTest : public EditorScreen {};

TEST_F(LayerPanelScreenTest, TheLayersButtonShowsThePanelWhoseRowsReorderAndHide) {
    if (!screenTools()) GTEST_SKIP() << "Xvfb, xdotool or xwd is not installed (scripts/setup installs them)";
    ASSERT_TRUE(start(480, 640));
    ASSERT_TRUE(showWindow());
    openEditor();
    ASSERT_TRUE(model_);
    auto manager = model_->layerManager();
    auto red = app::QKLayer::createLayerWithSize(200, 300);
    red->bitmapData()->fillRect(aeris::Rectangle(0, 0, 200, 300), 0xFF000000 | kRed);
    manager->insertLayer(red, 1);
    manager->doSelectLayer(red);
    model_->undoManager()->reset();
    auto list = object<QKLayerView>("editorLayerList");
    ASSERT_TRUE(list);
    auto canvas = model_->canvasView();
    ASSERT_TRUE(canvas);
    settle();
    loop()->advance(400);

    // The layers button shows the panel.
    EXPECT_FALSE(model_->layerView()->get_visible());
    ASSERT_TRUE(pointerTo(stagePoint(object("editorLayersButton"), 22, 22)));
    ASSERT_TRUE(xdo("click 1"));
    ASSERT_TRUE(pumpUntil([&] { return model_->layerView()->get_visible(); })) << "the layers button";
    settle();
    ASSERT_EQ(list->get_itemList().size(), 2u);
    // Two rows at the bottom of the 308-pixel list: the red layer on top, current.
    EXPECT_EQ(list->get_itemSprite()->y(), 264 - 160);
    const std::uint32_t selected = neb::test::artworkColour("layerItem", "backSelect", 150, 40, 0);
    const std::uint32_t other = neb::test::artworkColour("layerItem", "back", 150, 40, 0);
    const Point topRow = stagePoint(list, 150, 104 + 40), bottomRow = stagePoint(list, 150, 184 + 40);
    const Point upperHalf = stagePoint(canvas, canvas->bitmapToViewPoint(Point(100, 75)).x,
                                       canvas->bitmapToViewPoint(Point(100, 75)).y);
    const Point lowerHalf = stagePoint(canvas, canvas->bitmapToViewPoint(Point(100, 225)).x,
                                       canvas->bitmapToViewPoint(Point(100, 225)).y);
    {
        const auto shot = capture("layers-panel");
        EXPECT_LE(gap(at(shot, topRow), selected), 8) << "the current row";
        EXPECT_LE(gap(at(shot, bottomRow), other), 8) << "the other row";
        // The thumbnails: the red layer's in the top row, the band in the bottom one.
        EXPECT_LE(gap(at(shot, stagePoint(list, 60 + 35, 104 + 40)), kRed), 64) << "red thumbnail, under the light";
        EXPECT_LE(gap(at(shot, stagePoint(list, 60 + 35, 184 + 22)), kBand), 64) << "band thumbnail, under the light";
        EXPECT_LE(gap(at(shot, upperHalf), kRed), 8) << "the red layer covers the canvas";
    }

    // The current row dragged 41 pixels down takes the lower row; the other glides up.
    const Point press = stagePoint(list, 150, 104 + 40);
    ASSERT_TRUE(pointerTo(press));
    ASSERT_TRUE(xdo("mousedown 1"));
    ASSERT_TRUE(pumpUntil([&] { return list->get_trackMode() == QKLayerView::TRACK_MODE_SORT; }));
    ASSERT_TRUE(pointerTo(Point(press.x, press.y + 20)));
    ASSERT_TRUE(pointerTo(Point(press.x, press.y + 41)));
    ASSERT_TRUE(pumpUntil([&] { return list->animating(); })) << "the shuffle starts";
    loop()->advance(50);
    {
        const auto shot = capture("layers-panel-mid-shuffle");
        EXPECT_LE(gap(at(shot, Point(press.x, press.y + 41)), selected), 8) << "the row under the finger";
        EXPECT_GT(list->get_itemList()[0]->clip->y(), 0) << "the other row on its way up";
        EXPECT_LT(list->get_itemList()[0]->clip->y(), 80);
    }
    ASSERT_TRUE(xdo("mouseup 1"));
    ASSERT_TRUE(pumpUntil([&] { return model_->undoManager()->canUndo(); })) << "the release moves the layer";
    settle();
    EXPECT_NE(model_->undoManager()->getUndoString().find("Move Layer"), std::string::npos);
    EXPECT_EQ(model_->layerList().front(), red) << "the red layer at the bottom now";
    {
        const auto shot = capture("layers-panel-moved");
        EXPECT_LE(gap(at(shot, upperHalf), kBand), 8) << "the band over the red layer";
        EXPECT_LE(gap(at(shot, lowerHalf), kRed), 8);
        EXPECT_LE(gap(at(shot, bottomRow), selected), 8) << "the current row is the lower one";
    }

    // A tap in the red row's corner hides it without selecting anything.
    loop()->advance(400);
    ASSERT_TRUE(pointerTo(stagePoint(list, 20, 184 + 20)));
    ASSERT_TRUE(xdo("click 1"));
    ASSERT_TRUE(pumpUntil([&] { return !red->visible(); })) << "the corner hides the layer";
    settle();
    EXPECT_EQ(manager->currentLayer(), red);
    const auto shot = capture("layers-panel-hidden");
    EXPECT_GT(gap(at(shot, lowerHalf), kRed), 60) << "the canvas no longer shows the red layer";

    // The info button below the list opens the current layer's info panel.
    ASSERT_TRUE(pointerTo(stagePoint(object("editorLayerInfoButton"), 22, 22)));
    ASSERT_TRUE(xdo("click 1"));
    ASSERT_TRUE(pumpUntil([&] { return list->get_layerInfoPanel() != nullptr; })) << "the info button";
    settle();
    EXPECT_EQ(list->get_inspectedLayer(), red);
    capture("layer-info-panel");
}

}  // namespace
}  // namespace editor::ui::test
