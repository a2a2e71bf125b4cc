/*
 * Checks the layer stack operations that combine layers or trade pixels with the selection, and
 * two static calculations: colour-match weights and pan/zoom rectangles. The stack tests fill a
 * small document with add(), run an operation, then compare names(), pixels or the selection. Most
 * of them also step through the undo manager, which has to restore the layer order and the current
 * layer. Colours are 0xAARRGGBB, and names() lists the layers from bottom to top with a star on
 * the current one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "LayerStackFixture.h"

using namespace editor::app;

namespace {

using LayerMergeTest = test::LayerStackFixture;

}  // namespace

TEST_F(LayerMergeTest, MergeVisibleTakesTheTopmostVisiblePlace) {
    add("A", {0, 0, 4, 4}, 0xFFFF0000);
    add("B", {0, 0, 8, 4}, 0xFF00FF00, false);
    add("C", {4, 0, 4, 4}, 0xFF0000FF);
    add("D", {0, 0, 8, 4}, 0xFFFFFFFF, false);
    ASSERT_TRUE(stack->mergeVisibleLayers());
    const auto merged = stack->currentLayer();
    // The merged layer takes the place of C, the highest visible one, so hidden B stays below it
    // and hidden D above. The rename comes after the merge, and the M still listed after redo
    // shows that redo puts this same layer back instead of merging afresh.
    merged->setName("M");
    EXPECT_EQ(names(), "B,M*,D");
    EXPECT_EQ(merged->bitmapData()->getPixel32(1, 1), 0xFFFF0000u);
    EXPECT_EQ(merged->bitmapData()->getPixel32(6, 1), 0xFF0000FFu);
    EXPECT_DOUBLE_EQ(merged->alpha(), 1);
    EXPECT_EQ(merged->blendMode(), 0);
    model->undoManager()->undoGroup();
    EXPECT_EQ(names(), "A,B,C,D*");
    model->undoManager()->redoGroup();
    EXPECT_EQ(names(), "B,M*,D");
}

TEST_F(LayerMergeTest, MergeDownBakesBothOpacitiesAndKeepsTheLowerBlendMode) {
    auto lower = add("L", {0, 0, 8, 4}, 0xFFFFFFFF, true, 0.5);
    lower->setBlendMode(QKLayer::BLEND_MODE_MULTIPLY);
    add("U", {0, 0, 2, 2}, 0xFF000000, false, 0.5);  // hidden layers merge too
    ASSERT_TRUE(stack->mergeDownLayer());
    const auto merged = stack->currentLayer();
    EXPECT_EQ(model->layerList().size(), 1u);
    EXPECT_EQ(merged->blendMode(), QKLayer::BLEND_MODE_MULTIPLY);
    // Both opacities now sit in the pixels, so the layer's own alpha has to be 1 or they would
    // apply twice. White at 0.5 becomes pixel alpha 128.
    EXPECT_DOUBLE_EQ(merged->alpha(), 1);
    const auto plain = merged->bitmapData()->getPixel32(5, 3);
    EXPECT_NEAR(static_cast<int>(plain >> 24), 128, 1);
    // Black at 0.5 over white at 0.5 gives alpha 0.5 + 0.5 × 0.5 = 0.75, about 191. Blue comes out
    // near 255 × 0.25 / 0.75 = 85, well under the bound.
    const auto covered = merged->bitmapData()->getPixel32(0, 0);
    EXPECT_NEAR(static_cast<int>(covered >> 24), 191, 2);  // 0.5 over 0.5
    EXPECT_LT(covered & 0xFF, 0xC0u);                      // darkened by the upper layer

    // The bottom layer has nothing to merge into.
    EXPECT_FALSE(stack->mergeDownLayer());
    EXPECT_FALSE(stack->canMatchColor());
    // One undo is enough because the refused merge left no undo group of its own.
    model->undoManager()->undoGroup();
    EXPECT_EQ(names(), "L,U*");
    EXPECT_TRUE(stack->canMatchColor());
}

TEST_F(LayerMergeTest, FlattenDiscardsHiddenLayersAndUndoBringsThemBack) {
    add("A", {0, 0, 8, 4}, 0xFFFF0000);
    add("B", {0, 0, 8, 4}, 0xFF00FF00, false);
    ASSERT_TRUE(stack->flattenImage());
    ASSERT_EQ(model->layerList().size(), 1u);
    EXPECT_EQ(model->layerList()[0]->bitmapData()->getPixel32(3, 3), 0xFFFF0000u);
    model->undoManager()->undoGroup();
    EXPECT_EQ(names(), "A,B*");

    // Nothing to do with one layer, or one visible layer for merge visible.
    model->undoManager()->reset();
    // B is current after the undo, so B is the layer deleted and visible A remains alone.
    stack->deleteLayer();
    EXPECT_FALSE(stack->flattenImage());
    EXPECT_FALSE(stack->mergeVisibleLayers());
}

TEST_F(LayerMergeTest, SelectPixelsFollowsTheLayersAlpha) {
    auto layer = add("A", {2, 1, 3, 2}, 0x80102030);
    // selectPixels records its change in the group it is handed. The caller creates that group and
    // adds it to the undo manager, which is what the undo at the end relies on.
    auto group = model->undoManager()->createGroup("select");
    stack->selectPixels(layer, group);
    model->undoManager()->addGroup(group);
    auto selection = model->selection();
    EXPECT_EQ(selection->getRect(), aeris::Rectangle(2, 1, 3, 2));
    // The selection is white carrying the layer's alpha, so 0x80102030 turns into 0x80FFFFFF.
    EXPECT_EQ(selection->getColorAtPoint({3, 2}), 0x80FFFFFFu);

    // A new layer from the selection takes the current layer's pixels inside it.
    ASSERT_TRUE(stack->addSelectionLayer());
    EXPECT_EQ(stack->currentLayer()->bitmapData()->getColorBoundsRect(0xFFFFFFFF, 0, false),
              aeris::Rectangle(2, 1, 3, 2));

    // An empty layer empties the selection.
    auto empty = add("E", {0, 0, 0, 0}, 0);
    auto second = model->undoManager()->createGroup("select");
    stack->selectPixels(empty, second);
    model->undoManager()->addGroup(second);
    EXPECT_TRUE(selection->empty());
    model->undoManager()->undoGroup();
    EXPECT_EQ(selection->getRect(), aeris::Rectangle(2, 1, 3, 2));
}

// The values run in triples, one per axis. The first weight is a scale, the range of f over that
// of e: (80 - 0) / (40 - 20) = 4. The second is an offset that lines up the low ends: 0 - 4 × 20 =
// -80. The third triple of e has no range, so its scale stays 1 and its offset is 10 - 10 = 0.
TEST(LayerMatchColor, WeightsMapRangesAndFlatAxesStayPut) {
    QKLayerManager::ColorStats e{200, 100, 150, 40, 20, 30, 10, 10, 10};  // y is flat
    QKLayerManager::ColorStats f{100, 0, 50, 80, 0, 40, 90, 10, 50};
    const auto w = QKLayerManager::matchColorWeights(e, f);
    EXPECT_DOUBLE_EQ(w[0], 1.0);
    EXPECT_DOUBLE_EQ(w[1], -100);
    EXPECT_DOUBLE_EQ(w[2], -100);
    EXPECT_DOUBLE_EQ(w[3], 4);
    EXPECT_DOUBLE_EQ(w[4], -80);
    EXPECT_DOUBLE_EQ(w[6], 1);
    EXPECT_DOUBLE_EQ(w[7], 0);
    // Dividing by the flat range would give infinity or NaN. The loop also covers w[5] and w[8],
    // which have no exact check.
    for (double v : w) EXPECT_TRUE(std::isfinite(v));
}

TEST_F(LayerMergeTest, QuickMaskTurnsTheSelectionIntoALayerAndBack) {
    auto base = add("A", {0, 0, 8, 4}, 0xFF808080);
    auto selection = model->selection();
    selection->bitmapData()->fillRect(aeris::Rectangle(1, 1, 3, 2), 0xC0FFFFFF);
    // The pixels were written straight into the bitmap, so the selection needs this update before
    // its state matches them.
    selection->update();

    stack->enterQuickMaskMode();
    ASSERT_TRUE(stack->isQuickMaskMode());
    EXPECT_TRUE(stack->quickMaskShown());
    EXPECT_TRUE(selection->empty());
    auto mask = stack->currentLayer();
    EXPECT_EQ(model->layerList().back(), mask);
    EXPECT_EQ(mask->bitmapData()->getPixel32(2, 2), 0xC0FFFFFFu);

    mask->bitmapData()->fillRect(aeris::Rectangle(6, 0, 1, 1), 0xFFFFFFFF);  // painting on the mask
    stack->exitQuickMaskMode();
    EXPECT_FALSE(stack->quickMaskShown());
    EXPECT_EQ(stack->currentLayer(), base);
    EXPECT_EQ(model->layerList().size(), 1u);
    // The old selection spans x 1 to 4 and y 1 to 3. The painted pixel at (6, 0) stretches that to
    // x 1 to 7 and y 0 to 3.
    EXPECT_EQ(selection->getRect(), aeris::Rectangle(1, 0, 6, 3));
    EXPECT_EQ(selection->getColorAtPoint({2, 2}), 0xC0FFFFFFu);

    model->undoManager()->undoGroup();  // back in quick-mask mode, the selection in the layer
    EXPECT_EQ(stack->currentLayer(), mask);
    EXPECT_TRUE(stack->quickMaskShown());
    EXPECT_TRUE(selection->empty());

    // A save leaves quick-mask mode so the mask is kept as the selection.
    model->modelWillSave();
    EXPECT_FALSE(stack->isQuickMaskMode());
    EXPECT_FALSE(selection->empty());
}

TEST(LayerPanZoom, DisplayMappingFollowsZoomAndScroll) {
    // big is the part of the 4000 × 3000 image in view, display the size it is drawn at, and scale
    // the ratio between them. In the first row 1024 / 0.25 = 4096 exceeds the image width, so big
    // stops at 4000 and scale is 1024 / 4000 = 0.256.
    const struct {
        const char* what;
        aeris::Point offset;
        double zoom, interfaceZoom;
        aeris::Rectangle big, display;
        double scale;
    } cases[] = {
        {"zoomed out, the whole image fits", {0, 0}, 0.25, 2, {0, 0, 4000, 3000}, {0, 0, 1024, 768}, 0.256},
        {"zoom 1, scrolled", {-1000, -500}, 1, 2, {1000, 500, 1024, 768}, {0, 0, 1024, 768}, 1},
        {"zoom 2 keeps one pixel per pixel", {0, 0}, 2, 2, {0, 0, 512, 384}, {0, 0, 512, 384}, 1},
        {"interface zoom 1.5", {0, 0}, 1, 1.5, {0, 0, 1536, 1152}, {0, 0, 1024, 768}, 2.0 / 3.0},
        {"scrolled past the right edge", {-3500, 0}, 1, 1, {3500, 0, 500, 768}, {0, 0, 500, 768}, 1},
        {"interface zoom below 1", {0, 0}, 1, 0.5, {0, 0, 1024, 768}, {0, 0, 1024, 768}, 1},
        {"zoom 0 shows nothing", {0, 0}, 0, 1, {0, 0, 0, 0}, {0, 0, 0, 0}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The offset is negative when scrolled: -3500 starts big at x 3500, leaving 4000 - 3500 =
        // 500 pixels to show.
        auto pz = QKLayerManager::computePanZoom(4000, 3000, 1024, 768, c.offset, c.zoom, c.interfaceZoom);
        EXPECT_EQ(pz.bigRect, c.big);
        EXPECT_EQ(pz.displayRect, c.display);
        EXPECT_NEAR(pz.scale, c.scale, 1e-12);
    }
}
