// The image processors in the running application, without a window: the module
// "imageProcessorManager" loads at start, and the commands the editor's adjustment menu
// sends reach it: invert, black and white and auto fix change the layer as one undo step
// each under its own name, curves opens its panel, its graph bent by touch previews and
// applies, levels opens its panel over the layer's histogram, previews a dragged handle
// and cancels; the effects of their own classes and match colour open their panels; the
// selection menu's feather, grow or shrink and transform change the selection.

#include <gtest/gtest.h>

#include <thread>

#include "EditorWindowlessFixture.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayerManager.h"
#include "editor/brush/QKBrush.h"
#include "editor/brush/QKRefineEdgeProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKWarpProcessor.h"
#include "extension/QKExtensionWrapper.h"
#include "ui/QKControlBarView.h"
#include "editor/ui/QKColorGradationsView.h"
#include "editor/ui/QKImagePreviewView.h"
#include "editor/ui/QKLevelView.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBControl.h"
#include "neb/controls/NEBRadioGroup.h"
#include "neb/view/NEBText.h"
#include "ui/QKControlBarView.h"

namespace {

using app::Lumora;
using app::QKApplication;
using editor::app::QKModel;

class ProcessorWiringTest : public app::test::EditorWindowlessFixture {
protected:
    // One colour.
    void fillLayer(aeris::BitmapData& bitmap) override { bitmap.fillRect(aeris::Rectangle(0, 0, 40, 30), 0xFF102030); }
};

TEST_F(ProcessorWiringTest, AdjustmentCommandsReachTheProcessors) {
    start();
    auto manager = editor::processor::QKImageProcessorManager::get_instance();
    ASSERT_TRUE(manager);
    for (const char* id : {"basicColorProcessor", "autoFixProcessor", "curvesProcessor", "levelsProcessor"})
        EXPECT_TRUE(manager->getProcessorForID(id)) << id;

    command("invert");
    EXPECT_EQ(pixel(), 0xFFEFDFCFu);
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Invert");

    command("blackNWhite");
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Black & White");
    const std::uint32_t grey = pixel();
    EXPECT_EQ(grey & 0xFF, (grey >> 16) & 0xFF);
    command("autoFix");
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Auto Fix");
    model_->undoManager()->undoGroup();
    model_->undoManager()->undoGroup();
    EXPECT_EQ(pixel(), 0xFFEFDFCFu);

    command("editCurves");
    auto curves = panel("curvesModule");
    ASSERT_TRUE(curves) << "the curves panel opens";
    EXPECT_TRUE(model_->modal());
    auto reference = [](const std::shared_ptr<ui::QKBasePanelModule>& module, const char* name) {
        return module->get_refDispatcher()->getReference(aeris::Value(name));
    };
    auto working = [&] { return model_->layerManager()->workingBitmapData()->getPixel32(5, 5); };
    // The panel's graph reports to the panel; its channel group picks blue, whose white
    // end dragged to the bottom takes the blue out of the preview.
    auto graph = std::dynamic_pointer_cast<editor::ui::QKColorGradationsView>(reference(curves, "curvesView"));
    ASSERT_TRUE(graph) << "the curves panel holds the graph";
    EXPECT_EQ(graph->get_module(), curves);
    auto channels = std::dynamic_pointer_cast<neb::NEBRadioGroup>(reference(curves, "rgbRadio"));
    ASSERT_TRUE(channels);
    channels->set_selectedItem(3);
    channels->sendMessage();
    EXPECT_EQ(graph->get_curveMode(), 3);
    const double w = graph->get_width(), h = graph->get_height();
    graph->startMouseTracking(aeris::Point(w - 35, 35), nullptr);
    graph->currentMouseTracking(aeris::Point(w - 35, 35), aeris::Point(w - 35, h + 50), aeris::Point(w - 35, 35), true,
                                nullptr);
    graph->endMouseTracking(aeris::Point(w - 35, 35), aeris::Point(w - 35, h + 50), aeris::Point(w - 35, h + 50), nullptr);
    settle();
    EXPECT_EQ(working(), 0xFFEFDF00u) << "the preview follows the graph";
    EXPECT_TRUE(neb::NEBControlMessage::send(curves, "ApplyFilter", nullptr));
    settle();
    EXPECT_FALSE(panel("curvesModule"));
    EXPECT_FALSE(model_->modal());
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Apply Curves");
    EXPECT_EQ(pixel(), 0xFFEFDF00u);
    model_->undoManager()->undoGroup();
    EXPECT_EQ(pixel(), 0xFFEFDFCFu);

    command("editLevels");
    auto levels = panel("levelsModule");
    ASSERT_TRUE(levels) << "the levels panel opens";
    // The output white point dragged to the middle halves the preview's channels.
    auto editor = std::dynamic_pointer_cast<editor::ui::QKLevelView>(reference(levels, "levelView"));
    ASSERT_TRUE(editor) << "the levels panel holds the editor";
    EXPECT_EQ(editor->get_target(), levels);
    EXPECT_EQ(editor->counts(0)[0xEF], 40 * 30) << "the layer's histogram";
    const double lw = editor->get_width(), lh = editor->get_height();
    editor->startMouseTracking(aeris::Point(lw - 35, lh * 0.75), nullptr);
    editor->endMouseTracking(aeris::Point(lw - 35, lh * 0.75), aeris::Point(lw / 2, lh * 0.75),
                             aeris::Point(lw / 2, lh * 0.75), nullptr);
    settle();
    EXPECT_EQ((working() >> 16) & 0xFF, std::uint32_t(0xEF / 255.0 * 0.5 * 255)) << std::hex << working();
    EXPECT_TRUE(neb::NEBControlMessage::send(levels, "CancelLevels", nullptr));
    settle();
    EXPECT_FALSE(panel("levelsModule"));
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Invert") << "Cancel adds no step";
    EXPECT_EQ(pixel(), 0xFFEFDFCFu);
}

// Ripple, scratches, lighting and watercolour from the effects menu, match colour from the
// layer info panel's command over a second layer: each opens its effect panel, and Cancel
// leaves the layer as it was.
TEST_F(ProcessorWiringTest, TheEffectsOfTheirOwnClassesAndMatchColorOpenTheirPanels) {
    start();
    auto cancel = [&](const std::string& what) {
        auto effect = panel("shaderProcessorModule");
        ASSERT_TRUE(effect) << what << " opens its panel";
        EXPECT_TRUE(neb::NEBControlMessage::send(effect, "CancelFilter", nullptr)) << what;
        settle();
        EXPECT_FALSE(panel("shaderProcessorModule")) << what;
        EXPECT_FALSE(model_->modal()) << what;
        EXPECT_EQ(pixel(), 0xFF102030u) << what;
    };
    for (const char* selector : {"ripple", "scratches", "lighting", "aquarell"}) {
        command(selector);
        cancel(selector);
    }
    auto top = editor::app::QKLayer::createLayerWithSize(40, 30);
    top->bitmapData()->fillRect(aeris::Rectangle(0, 0, 40, 30), 0xFF102030);
    model_->layerManager()->insertLayer(top, 1);
    model_->layerManager()->doSelectLayer(top);
    EXPECT_TRUE(neb::NEBControlMessage::send(model_->layerManager(), "matchColor", nullptr));
    settle();
    cancel("matchColor");
}

// Blur, drop shadow, glow, bevel and edges from the effects menu over a layer with a transparent
// corner (the last three need one): each opens its control-bar panel, shows its preview in
// the working bitmap, and Cancel leaves the layer as it was and the editor not modal;
// Apply of the glow makes one step of its name.
TEST_F(ProcessorWiringTest, BlurShadowGlowBevelAndEdgesOpenTheirPanelsAndCancel) {
    start();
    auto layer = model_->layerManager()->currentLayer();
    layer->bitmapData()->fillRect(aeris::Rectangle(20, 15, 20, 15), 0);
    const std::uint32_t corner = 0;
    for (const char* selector : {"blur", "dropShadow", "glow", "bevel", "edges"}) {
        command(selector);
        const char* refID = std::string(selector) == "edges" ? "edgesModule" : "dropShadowGlowBevelModule";
        auto effect = panel(refID);
        ASSERT_TRUE(effect) << selector << " opens its panel";
        EXPECT_TRUE(model_->modal()) << selector;
        auto working = model_->layerManager()->workingBitmapData();
        ASSERT_TRUE(working) << selector;
        bool changed = false;
        for (int y = 0; y < 30 && !changed; ++y)
            for (int x = 0; x < 40 && !changed; ++x)
                changed = working->getPixel32(x, y) != layer->bitmapData()->getPixel32(x, y);
        EXPECT_TRUE(changed) << selector << " previews into the working bitmap";
        EXPECT_TRUE(neb::NEBControlMessage::send(effect, "CancelFilter", nullptr)) << selector;
        settle();
        EXPECT_FALSE(panel(refID)) << selector;
        EXPECT_FALSE(model_->modal()) << selector;
        EXPECT_EQ(pixel(), 0xFF102030u) << selector;
        EXPECT_EQ(layer->bitmapData()->getPixel32(21, 16), corner) << selector;
        EXPECT_FALSE(model_->undoManager()->canUndo()) << selector;
    }
    command("glow");
    EXPECT_TRUE(neb::NEBControlMessage::send(panel("dropShadowGlowBevelModule"), "ApplyFilter", nullptr));
    settle();
    EXPECT_FALSE(panel("dropShadowGlowBevelModule"));
    EXPECT_FALSE(model_->modal());
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Apply Glow");
    EXPECT_NE(layer->bitmapData()->getPixel32(21, 16), corner) << "the glow reaches into the corner";
}

// Acrylic, shred and colour drops from the effects menu: each opens its control-bar panel
// with its sliders, previews on the GL engine into the working bitmap, and Cancel leaves
// the layer; Apply of the drops makes one step of its name.
TEST_F(ProcessorWiringTest, TheBrushEffectsOpenTheirPanelsPreviewAndApply) {
    start();
    auto layer = model_->layerManager()->currentLayer();
    auto gl = extension::QKExtensionWrapper::get_instance();
    for (const auto& [selector, refID, sliders] :
         {std::tuple{"acrylic", "acrylicModule", 3}, std::tuple{"collage", "collageModule", 2},
          std::tuple{"drops", "dropsModule", 2}}) {
        command(selector);
        auto effect = panel(refID);
        ASSERT_TRUE(effect) << selector << " opens its panel";
        EXPECT_TRUE(model_->modal()) << selector;
        auto dispatcher = effect->get_refDispatcher();
        auto bar = std::dynamic_pointer_cast<ui::QKControlBarView>(
            dispatcher ? dispatcher->getReference(aeris::Value("controlBarView")) : nullptr);
        ASSERT_TRUE(bar) << selector;
        EXPECT_EQ(int(bar->get_contolItemList().size()), sliders) << selector;
        gl->asyncJoin();
        settle();
        auto working = model_->layerManager()->workingBitmapData();
        ASSERT_TRUE(working) << selector;
        bool changed = false;
        for (int y = 0; y < 30 && !changed; ++y)
            for (int x = 0; x < 40 && !changed; ++x)
                changed = working->getPixel32(x, y) != layer->bitmapData()->getPixel32(x, y);
        EXPECT_TRUE(changed) << selector << " previews into the working bitmap";
        EXPECT_TRUE(neb::NEBControlMessage::send(effect, "CancelFilter", nullptr)) << selector;
        settle();
        EXPECT_FALSE(panel(refID)) << selector;
        EXPECT_FALSE(model_->modal()) << selector;
        EXPECT_EQ(pixel(), 0xFF102030u) << selector;
        EXPECT_FALSE(model_->undoManager()->canUndo()) << selector;
    }
    command("drops");
    gl->asyncJoin();
    settle();
    EXPECT_TRUE(neb::NEBControlMessage::send(panel("dropsModule"), "ApplyFilter", nullptr));
    settle();
    EXPECT_FALSE(panel("dropsModule"));
    EXPECT_FALSE(model_->modal());
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Apply Drops");
}

// Fill & Stroke from the Others menu: its panel names the kind and offers kind, colour and
// (for stroke and noise) the width or amount; the noise previews; Apply is one step.
TEST_F(ProcessorWiringTest, FillAndStrokeOpensItsPanelAndAppliesAsOneStep) {
    start();
    command("render");
    auto module = panel("renderModule");
    ASSERT_TRUE(module);
    EXPECT_TRUE(model_->modal());
    auto refs = module->get_refDispatcher();
    auto label = std::dynamic_pointer_cast<neb::NEBText>(refs->getReference(aeris::Value("labelText")));
    auto bar = std::dynamic_pointer_cast<ui::QKControlBarView>(refs->getReference(aeris::Value("controlBarView")));
    ASSERT_TRUE(label && bar);
    EXPECT_EQ(label->get_text(), "Fill");
    ASSERT_EQ(bar->get_contolItemList().size(), 3u);
    EXPECT_FALSE(bar->get_contolItemList()[2]->visible) << "fill has no slider";
    EXPECT_EQ(model_->layerManager()->workingBitmapData()->getPixel32(5, 5), 0xFFFFFFFFu) << "opaque white";
    // The popup reports to the bar's target, the processor.
    auto render = editor::processor::QKImageProcessorManager::get_instance()->getProcessorForID("renderProcessor");
    ASSERT_TRUE(render);
    auto noise = neb::NEBControlMessage::createMessage("renderType", bar, false);
    noise->set_data(aeris::Value::map({{"selectedItem", 2.0}}));
    EXPECT_TRUE(render->handleControlMessage(noise));
    neb::NEBControlMessage::releaseMessage(noise);
    EXPECT_EQ(label->get_text(), "Noise");
    EXPECT_TRUE(bar->get_contolItemList()[2]->visible);
    EXPECT_EQ(bar->get_contolItemList()[2]->title, "Amount");
    EXPECT_TRUE(neb::NEBControlMessage::send(module, "ApplyFilter", nullptr));
    settle();
    EXPECT_FALSE(panel("renderModule"));
    EXPECT_FALSE(model_->modal());
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Apply Render");
}

// Lens Flare from the Others menu: the panel shows the current set's thumbnail and offers
// the shipped sets; Apply is one step.
TEST_F(ProcessorWiringTest, LensFlareOpensItsPanelWithTheShippedSets) {
    start();
    command("lensflare");
    settle();
    auto module = panel("lensflareModule");
    ASSERT_TRUE(module);
    EXPECT_TRUE(model_->modal());
    auto refs = module->get_refDispatcher();
    auto bar = std::dynamic_pointer_cast<ui::QKControlBarView>(refs->getReference(aeris::Value("controlBarView")));
    auto preview =
        std::dynamic_pointer_cast<editor::ui::QKImagePreviewView>(refs->getReference(aeris::Value("imageView")));
    ASSERT_TRUE(bar && preview);
    ASSERT_EQ(bar->get_contolItemList().size(), 3u);
    EXPECT_EQ(bar->get_contolItemList()[0]->selector, "typePopup");
    EXPECT_GE(bar->get_contolItemList()[0]->itemList.size(), 3u) << "the shipped sets";
    ASSERT_TRUE(preview->offscreen());
    bool lit = false;
    for (int x = 0; x < 150 && !lit; ++x) lit = (preview->offscreen()->getPixel32(x, 20) & 0xFFFFFF) > 0x404040;
    EXPECT_TRUE(lit) << "the thumbnail shows a flare";
    EXPECT_TRUE(neb::NEBControlMessage::send(module, "ApplyFilter", nullptr));
    settle();
    EXPECT_FALSE(panel("lensflareModule"));
    EXPECT_FALSE(model_->modal());
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Apply Lens Flare");
}

}  // namespace

namespace {

// Feather, grow or shrink, refine and transform from the selection menu: each opens its panel in
// the application, and Apply makes one step of its own name.
TEST_F(ProcessorWiringTest, TheSelectionMenuFeathersAndResizesTheSelection) {
    start();
    command("selectAll");
    struct Case {
        const char* selector;
        const char* refID;
        const char* undo;
    };
    for (const Case& c : {Case{"featherSelection", "featherSelectionModule", "Undo Feather Selection"},
                          Case{"sizeSelection", "sizeSelectionModule", "Undo Size Selection"}}) {
        SCOPED_TRACE(c.selector);
        command(c.selector);
        auto module = panel(c.refID);
        ASSERT_TRUE(module) << "the panel opens";
        EXPECT_TRUE(model_->modal());
        EXPECT_TRUE(neb::NEBControlMessage::send(module, c.selector == std::string("sizeSelection") ? "apply" : "ApplyFilter",
                                                 nullptr));
        settle();
        EXPECT_FALSE(panel(c.refID));
        EXPECT_FALSE(model_->modal());
        EXPECT_EQ(model_->undoManager()->getUndoString(), c.undo);
        EXPECT_TRUE(model_->layerManager()->currentLayer()->bitmap()->visible()) << "no layer left hidden";
    }

    // Refine edge: a band painted over the selection's border, Apply mattes it.
    command("clearSelection");
    command("selectAll");
    const std::size_t layers = model_->layerList().size();
    command("refineEdge");
    auto module = panel("refineEdgeModule");
    ASSERT_TRUE(module) << "the panel opens";
    EXPECT_TRUE(model_->modal());
    EXPECT_EQ(model_->layerList().size(), layers + 1) << "the overlay layer";
    auto refine = std::dynamic_pointer_cast<editor::brush::QKRefineEdgeProcessor>(
        editor::processor::QKImageProcessorManager::get_instance()->getProcessorForID("refineEdgeProcessor"));
    ASSERT_TRUE(refine);
    auto canvas = neb::NEBObject::create<editor::app::QKEditorView>();
    refine->getBrush()->set_size(10);
    refine->brushChanged();
    refine->startPointTracking(*canvas, aeris::Point(2, 2), nullptr);
    refine->currentPointTracking(*canvas, aeris::Point(2, 2), aeris::Point(38, 4), aeris::Point(2, 2), nullptr);
    refine->endPointTracking(*canvas, aeris::Point(2, 2), aeris::Point(38, 4), aeris::Point(38, 4), nullptr);
    settle();
    EXPECT_TRUE(neb::NEBControlMessage::send(module, "ApplyFilter", nullptr));
    settle();
    for (int i = 0; i < 100000 && refine->get_running(); ++i) {
        loop_.loop()->advance(20);
        std::this_thread::yield();
    }
    EXPECT_FALSE(panel("refineEdgeModule"));
    EXPECT_FALSE(model_->modal());
    EXPECT_EQ(model_->layerList().size(), layers);
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Refine Edge");

    // Transform: the command opens the transform panel; Apply is one step of the document.
    command("selectAll");
    const int depth = model_->undoManager()->get_stackCounter();
    command("transformSelection");
    auto transform = panel("transformModule");
    ASSERT_TRUE(transform) << "the panel opens";
    EXPECT_TRUE(model_->modal());
    EXPECT_TRUE(neb::NEBControlMessage::send(transform, "ApplyTransform", nullptr));
    settle();
    EXPECT_FALSE(panel("transformModule"));
    EXPECT_FALSE(model_->modal());
    EXPECT_EQ(model_->undoManager()->get_stackCounter(), depth + 1);
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Apply Transform");
}

// Warp from the Others menu: its panel opens over the layer; a corner handle dragged in is
// one step of the panel (its undo button enabled); Apply is one "Apply Warp" step of the
// document that leaves the corner transparent, and undoes exactly.
TEST_F(ProcessorWiringTest, WarpFromTheMenuBendsTheLayerAsOneStep) {
    start();
    const int depth = model_->undoManager()->get_stackCounter();
    command("warp");
    auto warpPanel = panel("warpModule");
    ASSERT_TRUE(warpPanel) << "the panel opens";
    EXPECT_TRUE(model_->modal());
    auto warp = std::dynamic_pointer_cast<editor::processor::QKWarpProcessor>(
        editor::processor::QKImageProcessorManager::get_instance()->getProcessorForID("warpProcessor"));
    ASSERT_TRUE(warp);
    EXPECT_EQ(model_->editorView()->currentProcessor(), warp) << "the canvas hands it its touches";
    auto canvas = model_->canvasView();
    ASSERT_TRUE(canvas);
    const aeris::Point corner(0, 0), to(12, 10);
    warp->startPointTracking(*canvas, corner, nullptr);
    warp->currentPointTracking(*canvas, corner, to, corner, nullptr);
    warp->endPointTracking(*canvas, corner, to, to, nullptr);
    EXPECT_EQ(warp->undoManager()->get_stackCounter(), 1);
    auto undo = std::dynamic_pointer_cast<neb::NEBControl>(warpPanel->get_refDispatcher()->getReference(aeris::Value("undoButton")));
    ASSERT_TRUE(undo);
    EXPECT_TRUE(undo->get_enabled());
    EXPECT_TRUE(neb::NEBControlMessage::send(warpPanel, "ApplyWarp", nullptr));
    settle();
    EXPECT_FALSE(panel("warpModule"));
    EXPECT_FALSE(model_->modal());
    EXPECT_EQ(model_->undoManager()->get_stackCounter(), depth + 1);
    EXPECT_EQ(model_->undoManager()->getUndoString(), "Undo Apply Warp");
    EXPECT_EQ(pixel(), 0u) << "the corner pulled in leaves it empty";
    model_->undoManager()->undoGroup();
    EXPECT_EQ(pixel(), 0xFF102030u);
}

}  // namespace

namespace {

// The Others menu's GPU View switches the canvas to the GPU compositor; there the tint is
// the GPU-assembly effect, and Cancel leaves GPU mode and the layer as they were.
TEST_F(ProcessorWiringTest, GPUViewFromTheMenuPreviewsTheTintOnTheCompositor) {
    start();
    command("toggleGPUMode");
    ASSERT_TRUE(model_->editorView()->gpuMode) << "the application has a GPU compositor";
    command("tint");
    auto manager = editor::processor::QKImageProcessorManager::get_instance();
    EXPECT_EQ(model_->editorView()->currentProcessor(), manager->getProcessorForID("tintGSAProcessor"))
        << "the GPU-assembly form runs";
    auto effect = panel("shaderProcessorModule");
    ASSERT_TRUE(effect) << "its panel opens";
    EXPECT_TRUE(neb::NEBControlMessage::send(effect, "CancelFilter", nullptr));
    settle();
    EXPECT_FALSE(model_->editorView()->gpuMode) << "Cancel leaves GPU mode";
    EXPECT_EQ(pixel(), 0xFF102030u);
    command("toggleGPUMode");
    EXPECT_TRUE(model_->editorView()->gpuMode);
    command("toggleGPUMode");
    EXPECT_FALSE(model_->editorView()->gpuMode);
}

}  // namespace
