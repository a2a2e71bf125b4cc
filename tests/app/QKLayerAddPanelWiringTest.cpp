// The layers view's add button, without a window: a tap opens the panel of ways to add a
// layer; its "New Layer" adds one empty layer above the current one as one undo step,
// titled "New Layer", and closes the panel; its selection button is enabled only with a
// selection; "Cancel" closes it and changes nothing.

#include <gtest/gtest.h>

#include "EditorWindowlessFixture.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKSelection.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/controls/NEBControl.h"
#include "neb/view/NEBView.h"
#include "ui/QKPanelView.h"

namespace {

class LayerAddPanelTest : public app::test::EditorWindowlessFixture {
protected:
    void fillLayer(aeris::BitmapData& bitmap) override { bitmap.fillRect(aeris::Rectangle(0, 0, 40, 30), 0xFF808080); }

    static void tap(const std::shared_ptr<neb::NEBView>& view) {
        ASSERT_TRUE(view);
        const aeris::Point at(5, 5);
        view->startMouseTracking(at, nullptr);
        view->endMouseTracking(at, at, at, nullptr);
    }
    std::shared_ptr<ui::QKBasePanelModule> openAddPanel() {
        auto button = std::dynamic_pointer_cast<neb::NEBView>(model_->containerView()->findViewByID("editorLayerAddButton"));
        EXPECT_TRUE(button) << "the layers view holds the add button";
        if (!button) return nullptr;
        tap(button);
        settle();
        return panel("addLayerPanel");
    }
    std::shared_ptr<neb::NEBView> panelButton(const std::shared_ptr<ui::QKBasePanelModule>& module, const char* id) {
        return std::dynamic_pointer_cast<neb::NEBView>(module->get_view()->findViewByID(id));
    }
    std::shared_ptr<neb::NEBControl> selectionButton(const std::shared_ptr<ui::QKBasePanelModule>& module) {
        return std::dynamic_pointer_cast<neb::NEBControl>(
            module->get_refDispatcher()->getReference(aeris::Value("addLayerSelectionButton")));
    }
};

TEST_F(LayerAddPanelTest, NewLayerSelectionButtonAndCancel) {
    start();
    auto manager = model_->layerManager();
    auto undo = model_->undoManager();
    undo->reset();
    const auto first = manager->currentLayer();

    // Cancel: the panel closes, the document keeps its one layer and no step.
    auto module = openAddPanel();
    ASSERT_TRUE(module) << "the add button opens the panel";
    tap(panelButton(module, "addLayerCancelButton"));
    settle();
    EXPECT_FALSE(panel("addLayerPanel"));
    EXPECT_EQ(model_->layerList().size(), 1u);
    EXPECT_FALSE(undo->canUndo());

    // The selection button follows the selection each time the panel opens.
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "with a selection" : "without a selection");
        if (selected) command("selectAll");
        ASSERT_EQ(model_->selection()->empty(), !selected);
        module = openAddPanel();
        ASSERT_TRUE(module);
        auto button = selectionButton(module);
        ASSERT_TRUE(button) << "the panel names its selection button";
        EXPECT_EQ(button->get_enabled(), selected);
        tap(panelButton(module, "addLayerCancelButton"));
        settle();
        EXPECT_FALSE(panel("addLayerPanel"));
    }

    // New Layer: an empty layer above the current one, current now, one undo step.
    undo->reset();
    module = openAddPanel();
    ASSERT_TRUE(module);
    tap(panelButton(module, "addLayerEmptyButton"));
    settle();
    EXPECT_FALSE(panel("addLayerPanel")) << "the panel closes once the layer is added";
    const auto& layers = model_->layerList();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0], first);
    auto added = layers[1];
    EXPECT_EQ(manager->currentLayer(), added);
    EXPECT_FALSE(added->name().empty()) << "a layer without a name cannot be written out";
    EXPECT_EQ(undo->getUndoString(), "Undo New Layer");
    auto pixels = added->lockBigBitmapData();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->getPixel32(5, 5), 0u) << "the new layer is empty";
    added->unlockBigBitmapData(false);
    ASSERT_TRUE(undo->canUndo());
    undo->undoGroup();
    EXPECT_EQ(model_->layerList().size(), 1u);
    EXPECT_EQ(manager->currentLayer(), first);
    EXPECT_FALSE(undo->canUndo()) << "one step";
}

}  // namespace
