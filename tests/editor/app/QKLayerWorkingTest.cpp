/*
 * Checks the display structure that the layer stack inserts into the current layer for strokes,
 * previews and the quick-mask overlay, and the test for whether a fill would be covered. One
 * container moves from layer to layer, borrowing the current layer's bitmap and giving it back
 * when another layer becomes current or the document is saved. Strokes and previews share one
 * working bitmap, so each begin call needs its matching end call to clear the pixels and restore
 * what was hidden. The last test covers the reduced bitmap used for big previews.
 */
#include <gtest/gtest.h>

#include <functional>

#include "LayerStackFixture.h"
#include "aeris/display/BlendMode.h"

using namespace editor::app;

namespace {

// Three layers of the 8 x 4 document: opaque blue and opaque green over the left half,
// half-transparent red above them there.
class WorkingStructureTest : public test::LayerStackFixture {
public:
    // The current layer is cleared at the end so that each test starts with no working structure
    // attached to a layer and picks its own. The layers are then at(0) blue, at(1) green and at(2)
    // red, from bottom to top.
    void SetUp() override {
        LayerStackFixture::SetUp();
        add("blue", {0, 0, 4, 4}, 0xFF0000FF);
        add("green", {0, 0, 4, 4}, 0xFF00FF00);
        add("red", {0, 0, 4, 4}, 0x80FF0000);
        stack->setCurrentLayer(nullptr);
    }
};

}  // namespace

TEST_F(WorkingStructureTest, TheWorkingContainerFollowsTheCurrentLayer) {
    auto a = at(0);
    auto b = at(1);
    stack->setCurrentLayer(a);
    auto container = stack->workingContainer();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->parent(), a->sprite());
    // Child order is drawing order. The quick-mask overlay lies under the working layer, and the
    // stroke lies above the layer's own bitmap.
    EXPECT_EQ(container->getChildAt(0), stack->quickMaskLayer());
    EXPECT_EQ(container->getChildAt(1), stack->workingLayer());
    EXPECT_EQ(stack->workingLayer()->getChildAt(0), a->bitmap());
    EXPECT_EQ(stack->workingLayer()->getChildAt(1), stack->workingSelectionLayer());
    EXPECT_EQ(stack->workingSelectionLayer()->getChildAt(0), stack->workingBitmap());
    EXPECT_EQ(stack->workingSelectionLayer()->getChildAt(1), stack->selectionBitmap());
    // The selection lies over the stroke within the same parent, so its alpha trims the stroke and
    // leaves the layer's bitmap below alone.
    EXPECT_EQ(stack->selectionBitmap()->blendMode(), aeris::BlendMode::ALPHA);
    EXPECT_EQ(container->blendMode(), aeris::BlendMode::LAYER);
    EXPECT_FALSE(stack->selectionBitmap()->visible());  // no selection yet

    stack->setCurrentLayer(b);
    // The bitmap was taken out of the layer's sprite while the layer was current. It has to go
    // back on a switch, or the layer would lose its picture.
    EXPECT_EQ(a->bitmap()->parent(), a->sprite());
    EXPECT_EQ(stack->workingLayer()->getChildAt(0), b->bitmap());
    EXPECT_EQ(b->sprite()->getChildAt(b->sprite()->numChildren() - 1), container);
    EXPECT_FALSE(a->sprite()->contains(container));
    EXPECT_EQ(stack->workingContainer(), container);  // built once
    stack->setCurrentLayer(b);                        // the same layer again changes nothing
    EXPECT_EQ(stack->workingLayer()->getChildAt(0), b->bitmap());
    EXPECT_EQ(stack->workingLayer()->numChildren(), 2);

    // The selection shows over the working bitmap once there is one.
    select(aeris::Rectangle(1, 1, 2, 2));
    EXPECT_TRUE(stack->selectionBitmap()->visible());
    EXPECT_EQ(stack->selectionBitmap()->bitmapData(), model->selection()->bitmapData());

    // A save takes the structure down; the next stroke builds it again.
    model->modelWillSave();
    EXPECT_EQ(b->bitmap()->parent(), b->sprite());
    EXPECT_FALSE(container->parent());
    // The working bitmap data goes too, so code that keeps a pointer across a save must ask the
    // stack again.
    EXPECT_FALSE(stack->workingBitmapData());
    auto bitmap = stack->beginWorkingBitmap();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(stack->workingLayer()->getChildAt(0), b->bitmap());
    // The container is read from the stack again, since the rebuilt one need not be the object
    // held in the local variable.
    EXPECT_EQ(stack->workingContainer()->parent(), b->sprite());
}

TEST_F(WorkingStructureTest, StrokesAndPreviewsUseTheWorkingBitmap) {
    stack->setCurrentLayer(at(2));
    select(aeris::Rectangle(0, 0, 2, 2));
    // The opacity goes to the working bitmap, but the blend mode goes to its parent, so the stroke
    // is blended with the layer as one group. Passing false leaves the selection mask out even
    // though a selection exists.
    auto bitmap = stack->beginWorkingBitmap(0.5, aeris::BlendMode::ERASE, false);
    ASSERT_EQ(bitmap, stack->workingBitmap());
    EXPECT_DOUBLE_EQ(bitmap->alpha(), 0.5);
    EXPECT_EQ(stack->workingSelectionLayer()->blendMode(), aeris::BlendMode::ERASE);
    EXPECT_FALSE(stack->selectionBitmap()->visible());
    stack->workingBitmapData()->fillRect(aeris::Rectangle(0, 0, 8, 4), 0xFF123456);
    // Only the given rectangle is cleared: the pixel at x 1 is gone while the one at x 5 stays. A
    // caller has to pass an area that covers the whole stroke, or its remains stay in the working
    // bitmap.
    stack->endWorkingBitmap(aeris::Rectangle(0, 0, 2, 4));
    EXPECT_EQ(stack->workingSelectionLayer()->blendMode(), aeris::BlendMode::LAYER);
    EXPECT_EQ(stack->workingBitmapData()->getPixel32(1, 1), 0u);
    EXPECT_EQ(stack->workingBitmapData()->getPixel32(5, 1), 0xFF123456u);
    EXPECT_FALSE(stack->selectionBitmap()->visible());  // left until the next update
    model->selection()->update();
    EXPECT_TRUE(stack->selectionBitmap()->visible());

    // A preview stands in for the layer with its opacity and blend mode.
    at(2)->setAlpha(0.25);
    at(2)->setBlendMode(QKLayer::BLEND_MODE_SCREEN);
    auto preview = stack->beginPreviewBitmap();
    ASSERT_EQ(preview, stack->workingBitmapData());
    EXPECT_EQ(preview->getPixel32(1, 1), at(2)->bitmapData()->getPixel32(1, 1));
    // This pixel still held 0xFF123456 from the stroke. Starting the preview also clears what lies
    // outside the layer's pixels, so no leftovers show.
    EXPECT_EQ(preview->getPixel32(5, 1), 0u);
    EXPECT_DOUBLE_EQ(stack->workingBitmap()->alpha(), 0.25);
    EXPECT_EQ(stack->workingBitmap()->blendMode(), "screen");
    EXPECT_FALSE(stack->selectionBitmap()->visible());
    // The layer's own bitmap is hidden during the preview, otherwise both copies would be drawn
    // and the half-transparent red would show twice.
    EXPECT_FALSE(at(2)->bitmap()->visible());
    // Unlike the end of a stroke, this empties the whole working bitmap: the preview filled the
    // left half, yet a 1 × 1 rectangle leaves nothing behind.
    stack->endPreviewBitmap(aeris::Rectangle(0, 0, 1, 1));
    EXPECT_TRUE(stack->workingBitmapData()->getColorBoundsRect(0xFFFFFFFF, 0, false).isEmpty());
    EXPECT_TRUE(at(2)->bitmap()->visible());
}

TEST_F(WorkingStructureTest, TheQuickMaskOverlayRedsTheWorkingLayer) {
    stack->setCurrentLayer(at(0));
    stack->showQuickMask();
    // In ERASE mode the working layer cuts its own alpha out of the overlay drawn beneath it, so
    // the overlay remains where the mask is transparent.
    EXPECT_EQ(stack->workingLayer()->blendMode(), aeris::BlendMode::ERASE);
    EXPECT_TRUE(stack->quickMaskLayer()->graphicsIfAny() && !stack->quickMaskLayer()->graphicsIfAny()->empty());
    stack->hideQuickMask();
    EXPECT_EQ(stack->workingLayer()->blendMode(), aeris::BlendMode::LAYER);
    // Hiding empties the graphics object but keeps it, so it can be read here without the null
    // check used above.
    EXPECT_TRUE(stack->quickMaskLayer()->graphicsIfAny()->empty());

    // Making a quick-mask layer current shows it; leaving it hides it.
    at(1)->setQuickMask(true);
    // Setting the flag is not enough by itself; the overlay follows when the layer is made
    // current.
    stack->setCurrentLayer(at(1));
    EXPECT_EQ(stack->workingLayer()->blendMode(), aeris::BlendMode::ERASE);
    stack->setCurrentLayer(at(2));
    EXPECT_EQ(stack->workingLayer()->blendMode(), aeris::BlendMode::LAYER);
}

TEST_F(WorkingStructureTest, AFillIsHiddenOnlyUnderOpaqueNormalLayers) {
    // Layer 1 is opaque over the left half; layer 2 half transparent there.
    struct Case {
        const char* what;
        // The change receives the fixture when it runs, after the layers have been rebuilt, so
        // at() finds the new ones. A null function means the layers stay as built.
        std::function<void(WorkingStructureTest&)> change;
        int layer;
        bool hidden;
    };
    const std::vector<Case> cases = {
        {"top layer", nullptr, 2, false},
        {"under a half-transparent layer", nullptr, 1, false},
        {"selection under the opaque half",
         [](WorkingStructureTest& t) {
             t.select({0, 0, 4, 4});
         },
         0, true},
        {"selection reaching past it",
         [](WorkingStructureTest& t) {
             // The selection covers x 3 to 5, and the opaque green ends at x 4, so one column of
             // the fill would still be seen.
             t.select({3, 0, 2, 1});
         },
         0, false},
        {"hidden layer", [](WorkingStructureTest& t) { t.at(0)->setVisible(false); }, 0, true},
        {"covering layer at 0.99",
         [](WorkingStructureTest& t) {
             t.select({0, 0, 4, 4});
             t.at(1)->setAlpha(0.99);
         },
         0, false},
        {"covering layer in multiply",
         [](WorkingStructureTest& t) {
             t.select({0, 0, 4, 4});
             t.at(1)->setBlendMode(QKLayer::BLEND_MODE_MULTIPLY);
         },
         0, false},
        {"covering layer hidden",
         [](WorkingStructureTest& t) {
             t.select({0, 0, 4, 4});
             t.at(1)->setVisible(false);
         },
         0, false},
    };
    for (const auto& c : cases) {
        // Building the document again for each case keeps one case's selection, opacity or
        // visibility from reaching the next.
        SetUp();
        if (c.change) c.change(*this);
        EXPECT_EQ(stack->fillWillBeHidden(at(c.layer)), c.hidden) << c.what;
    }
    EXPECT_TRUE(stack->fillWillBeHidden(nullptr));  // no current layer
}

TEST(WorkingBitmapSize, ABigPreviewReducesTheWorkingBitmap) {
    // Declared first, so it is destroyed last and outlives the model and the stack.
    aeris::ClassState::Scope classState;
    auto model = QKModel::create();
    model->setSize(5000, 3000);
    model->setupModel();
    // The reduction has to be set before the working bitmap is built, because the bitmap takes its
    // size then.
    model->setBigPreviewMode(true, 2048);
    auto stack = model->layerManager();
    stack->setupWorkingBitmap();
    ASSERT_TRUE(stack->workingBitmapData());
    EXPECT_EQ(stack->workingBitmapData()->width(), 2048);
    // 3000 × 2048 / 5000 = 1228.8, which is cut to 1228. Both axes are scaled back by the width's
    // ratio, about 2.44, so pixels stay square.
    EXPECT_EQ(stack->workingBitmapData()->height(), 1228);
    EXPECT_DOUBLE_EQ(stack->workingSelectionLayer()->scaleX(), 5000.0 / 2048);
    EXPECT_DOUBLE_EQ(stack->workingSelectionLayer()->scaleY(), 5000.0 / 2048);
}
