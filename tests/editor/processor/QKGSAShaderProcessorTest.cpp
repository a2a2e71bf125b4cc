// A GPU-assembly effect: its registers, and its run through the processor manager with the
// canvas in GPU mode on the real compositor (apply writes the filtered layer as one undo
// step, cancel leaves it).
#include <gtest/gtest.h>

#include <cmath>

#include "ShaderTestSupport.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Stage.h"
#include "aeris/gpu/GpuStage.h"
#include "editor/app/QKContext3D.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKTumulusHandler.h"
#include "editor/processor/QKGSAShaderProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKShaderManager.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/controls/NEBColorField.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/gpustage/NEBMesh.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKBasePanelModule.h"

namespace editor::processor::test {
namespace {

using app::QKLayer;

TEST(QKGSAShaderProcessorRegisters, EachParameterTypeFillsOneRegister) {
    const struct {
        const char* type;
        double value;
        std::vector<double> want;
    } cases[] = {
        {"number", 0.25, {0.25, 0, 0, 0}},
        {"angle", 270, {270, 0, 0, 0}},  // as stored, no unit change
        {"color", 0xFF8000, {1, 128 / 255.0, 0, 0}},
        // Each channel at most the alpha.
        {"coloralpha", double(0x80FF2000u), {128 / 255.0, 32 / 255.0, 0, 128 / 255.0}},
        {"bool", 1, {}},
        {"choice", 2, {}},
    };
    for (const auto& c : cases) {
        QKShaderParam p;
        p.type = c.type;
        p.value = c.value;
        std::vector<double> got = QKGSAShaderProcessor::registerValues(p);
        ASSERT_EQ(got.size(), c.want.size()) << c.type;
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-9) << c.type << " " << i;
    }
}

bool near(std::uint32_t a, std::uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
    return true;
}

// The effect: colour × amount + tint, the layer's alpha kept; fc0.x = 1 comes from the
// constant entry, then the parameters in order: amount in fc1, tint in fc2.
constexpr const char* kShader =
    "/*$$$<s id='scaleTint' label='$$$/T=Scale Tint' shaderType='gsa'>"
    "<constant register='0' values='1,0,0,0'/>"
    "<var varname='amount' type='number' min='0' max='1' default='0.5'/>"
    "<var varname='tint' type='color' default='204060'/>"
    "</s>$$$*/"
    "mov ft0, v0\ntex ft1, ft0, fs0 <2d,nearest,nomip>\nmul ft2, ft1, fc1.xxxx\nadd ft2, ft2, fc2\n"
    "mov ft2.w, ft1.w\n";

// Controls without a theme: their drawing is not what is tested.
class PlainSlider : public neb::NEBSlider {
public:
    void initGraphics() override {}
    void refreshGraphics(const std::string& = REFRESH_ALL) override {}
};
class PlainColorField : public neb::NEBColorField {
public:
    void initGraphics() override {}
    void refreshGraphics(const std::string& = REFRESH_ALL) override {}
};

class QKGSAShaderProcessorTest : public ::testing::Test {
protected:
    QKGSAShaderProcessorTest() {
        loop->setFrameRate(10);
        loop->advance(1000);
        neb::NEBGeometryUtils::disposeNormalizedQuad();
        app::QKContext3D::get_instance()->set_stage(stage);
        compositor = app::QKBaseTumulusHandler::create<app::QKTumulusHandler>();
        auto source = neb::NEBObject::createWithXML<TextSource>(aeris::XML::parse("<shaderSource/>"));
        source->setText(kShader);
        shaders = neb::NEBObject::create<QKShaderManager>();
        shaders->postCreate();
        model = app::QKModel::create();
        model->setSize(40, 30);
        model->setupModel();
        auto layer = QKLayer::createLayerWithSize(40, 30);
        layer->bitmapData()->fillRect(aeris::Rectangle(0, 0, 40, 30), 0xFF336699);
        model->layerManager()->insertLayer(layer, 0);
        model->layerManager()->doSelectLayer(layer);
        view = neb::NEBObject::create<app::QKEditorView>();
        view->sizeTo(64, 48);
        view->set_model(model);
        view->setupView(64, 300);
        manager = neb::NEBObject::create<QKImageProcessorManager>();
        effect = neb::NEBObject::create<QKGSAShaderProcessor>();
        effect->set_shaderID("scaleTint");
        manager->setProcessorList({effect});
    }
    ~QKGSAShaderProcessorTest() override {
        compositor->stopModelView();
        app::QKBaseTumulusHandler::resetForTesting();
        QKShaderManager::resetForTesting();
    }
    // Started as the editor starts a GPU filter; its panel (none here) set up after.
    void start() {
        manager->startGPUUIFilter(model, effect, nullptr);
        send(ui::QKBasePanelModule::SELECTOR_SETUP);
        loop->advance(200);
    }
    void send(const char* selector) {
        effect->controlMessage(neb::NEBControlMessage::createMessage(selector, nullptr, false));
    }
    std::uint32_t layerPixel(int x, int y) { return model->layerList()[0]->bitmapData()->getPixel32(x, y); }

    aeris::MainLoop::Scope loop{aeris::MainLoop::createVirtual()};
    aeris::ClassState::Scope classState;
    std::shared_ptr<neb::NEBLocale> locale = neb::NEBObject::create<neb::NEBLocale>();
    aeris::StagePtr stage = aeris::Stage::create(64, 48);
    std::shared_ptr<aeris::GpuStage> gpu = aeris::gpuStages(stage)[0];
    std::shared_ptr<app::QKTumulusHandler> compositor;
    std::shared_ptr<QKShaderManager> shaders;
    app::QKModelPtr model;
    std::shared_ptr<app::QKEditorView> view;
    std::shared_ptr<QKImageProcessorManager> manager;
    std::shared_ptr<QKGSAShaderProcessor> effect;
};

TEST_F(QKGSAShaderProcessorTest, ApplyWritesTheFilteredLayerAndEndsGPUMode) {
    start();
    EXPECT_TRUE(view->get_gpuMode());
    EXPECT_FALSE(view->get_layerSprite()->visible());
    ASSERT_TRUE(compositor->modelViewReady());
    EXPECT_EQ(compositor->get_delegate(), effect);
    // The preview: the canvas shows the filtered layer at the view's offset (12, 9).
    auto shown = std::make_shared<aeris::BitmapData>(64, 48, true, 0);
    compositor->readBack(shown);
    const std::uint32_t want = 0xFF000000u | 0x3A << 16 | 0x73 << 8 | 0xAD;
    EXPECT_TRUE(near(shown->getPixel32(20, 20), want)) << std::hex << shown->getPixel32(20, 20);

    send("ApplyFilter");
    EXPECT_FALSE(view->get_gpuMode());
    EXPECT_TRUE(view->get_layerSprite()->visible());
    EXPECT_TRUE(near(layerPixel(0, 0), want)) << std::hex << layerPixel(0, 0);
    EXPECT_TRUE(near(layerPixel(39, 29), want)) << std::hex << layerPixel(39, 29);
    ASSERT_TRUE(model->undoManager()->canUndo());
    model->undoManager()->undoGroup();
    EXPECT_EQ(layerPixel(5, 5), 0xFF336699u);
}

// The panel's controls, found by the parameters' names: filled from the values when the
// panel is set up, and a slider's live change or a colour picked previews at once.
TEST_F(QKGSAShaderProcessorTest, ThePanelsControlsPreviewAndCancelKeepsTheLayer) {
    auto module = neb::NEBObject::create<ui::QKBasePanelModule>();
    auto refs = neb::NEBObject::create<neb::NEBReferenceDispatcher>();
    auto slider = neb::NEBObject::create<PlainSlider>();
    auto well = neb::NEBObject::create<PlainColorField>();
    refs->addReference(slider, "amount");
    refs->addReference(well, "tint");
    module->set_refDispatcher(refs);
    manager->startGPUUIFilter(model, effect, nullptr);
    effect->controlMessage(neb::NEBControlMessage::createMessage(ui::QKBasePanelModule::SELECTOR_SETUP, module, false));
    EXPECT_EQ(slider->get_sliderValue(), 0.5);
    EXPECT_EQ(slider->get_maxValue(), 1);
    EXPECT_EQ(well->get_colorValue(), 0x204060);
    EXPECT_EQ(refs->get_delegate(), effect);

    auto shownAt = [&](int x, int y) {
        loop->advance(100);
        auto shown = std::make_shared<aeris::BitmapData>(64, 48, true, 0);
        compositor->readBack(shown);
        return shown->getPixel32(x, y);
    };
    slider->set_sliderValue(1);
    send("amountLive");
    EXPECT_TRUE(near(shownAt(20, 20), 0xFF53A6F9u)) << std::hex << shownAt(20, 20);
    well->set_colorValue(0);
    send("tint");
    EXPECT_TRUE(near(shownAt(20, 20), 0xFF336699u)) << std::hex << shownAt(20, 20);
    send("CancelFilter");
    EXPECT_FALSE(view->get_gpuMode());
    EXPECT_EQ(layerPixel(5, 5), 0xFF336699u);
    EXPECT_FALSE(model->undoManager()->canUndo());
    send("ResetFilter");  // the record is shared by the library
    EXPECT_EQ(slider->get_sliderValue(), 0.5);
}

}  // namespace
}  // namespace editor::processor::test
