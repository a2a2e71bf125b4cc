// The GPU-assembly effects: the register table (constants first, parameters after them, a
// colour as r, g, b, 0, a colour with alpha limited by its alpha), the control messages,
// and the manager's GPU path on Mesa: applied through the compositor's GPU mode, the tint's
// GPU form equals its GLSL form within 2/255, keeps the layer outside the selection and
// leaves GPU mode; cancel and an apply without GPU mode change nothing.
#include "EffectFixture.h"

#include <map>

#include "aeris/display/Stage.h"
#include "aeris/gpu/GpuStage.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKTumulusHandler.h"
#include "editor/processor/QKGSAShaderProcessor.h"
#include "editor/processor/QKShaderProcessor.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/gpustage/NEBMesh.h"
#include "utils/QKContext3D.h"

namespace editor::processor::test {
namespace {

// Writes down the registers set, by register.
class RecordingCompositor : public app::QKBaseTumulusHandler {
public:
    // Keeps the whole vector under its first register; a second write to the same register
    // replaces the first. Tests clear the map between messages to see what each one writes by
    // itself.
    void setGPUParam(const std::vector<double>& values, int first) override { registers[first] = values; }
    std::map<int, std::vector<double>> registers;
};

// The constants take registers 0 and 1, so the five parameters follow in order: n at 2, flag at 3,
// turn at 4, tone at 5 and wash at 6. Adding a constant or moving a parameter shifts the numbers
// expected below.
const char* const kTableShader =
    "/*$$$<s id='gsaTable' shaderType='gsa' label='$$$/QKModel/Tint=Tint'>"
    "<constant register='0' values='1,0,0,0'/><constant register='1' values='0.5,0.25,2,8'/>"
    "<var varname='n' type='number' default='0.75' min='0' max='1'/>"
    "<var varname='flag' type='bool' default='true'/>"
    "<var varname='turn' type='angle' default='90' min='0' max='360'/>"
    "<var varname='tone' type='color' default='336699'/>"
    "<var varname='wash' type='coloralpha' default='80ff0000'/>"
    "</s>$$$*/mov ft2, ft1\n";

class QKGSAShaderProcessorTest : public EffectTest {
protected:
    // The shader is only named here; the processor finds it by that id. Listing the processor with
    // the manager replaces the list set by an earlier call.
    std::shared_ptr<QKGSAShaderProcessor> gsa(const std::string& shader) {
        auto p = neb::NEBObject::createWithXML<QKGSAShaderProcessor>(aeris::XML::parse(
            "<qkgsashaderprocessor id='gsa' label='$$$/QKModel/Tint=Tint' shaderID='" + shader + "'/>"));
        p->postCreate();
        manager->setProcessorList({p});
        return p;
    }
    // For calls straight to handleControlMessage, whose return value the test wants to check.
    std::shared_ptr<neb::NEBControlMessage> message(const std::shared_ptr<QKGSAShaderProcessor>& p,
                                                    const std::string& selector, aeris::Value data) {
        auto m = std::make_shared<neb::NEBControlMessage>(selector, p, false);
        m->set_data(data);
        return m;
    }
};

TEST_F(QKGSAShaderProcessorTest, RegistersAfterTheConstantsAndTheControlMessages) {
    // The order matters: the text is in place before the library's postCreate, and the library
    // exists before a processor asks for the shader by name.
    neb::NEBObject::create<TextSource>()->setText(kTableShader);
    auto library = neb::NEBObject::create<QKShaderManager>();
    library->postCreate();
    auto recording = app::QKBaseTumulusHandler::create<RecordingCompositor>();
    auto p = gsa("gsaTable");
    using V = std::vector<double>;
    // The first message writes the constants alone, and the second, sent below, the parameters
    // alone. Each carries the compositor that is to receive the registers.
    neb::NEBControlMessage::send(p, app::QKBaseTumulusHandler::GSA_SHADER_INIT_SELECTOR, recording);
    EXPECT_EQ(recording->registers, (std::map<int, V>{{0, {1, 0, 0, 0}}, {1, {0.5, 0.25, 2, 8}}}));
    recording->registers.clear();
    neb::NEBControlMessage::send(p, app::QKBaseTumulusHandler::GSA_SHADER_SETPARAMS_SELECTOR, recording);
    // The colour 336699 becomes 51/255, 102/255 and 153/255, that is 0.2, 0.4 and 0.6, with 0 in
    // fourth place. The wash has alpha 128, so its full red comes out as 128/255, no higher than
    // the alpha.
    EXPECT_EQ(recording->registers, (std::map<int, V>{{2, {0.75, 0, 0, 0}},
                                                      {4, {90, 0, 0, 0}},
                                                      {5, {0.2, 0.4, 0.6, 0}},
                                                      {6, {128 / 255.0, 0, 0, 128 / 255.0}}}))
        << "the bool writes nothing and keeps register 3";
    recording->registers.clear();
    // The argument is a count of parameters: 0 writes nothing and 1 writes n alone. The calls name
    // no compositor; the processor still writes to the one from the messages.
    p->setArrayParamsToShader(0);
    EXPECT_TRUE(recording->registers.empty());
    p->setArrayParamsToShader(1);
    EXPECT_EQ(recording->registers, (std::map<int, V>{{2, {0.75, 0, 0, 0}}}));

    // A change is stored and asks for a new frame; a typed text for a colour changes nothing.
    auto params = library->getShaderObjectForName("gsaTable")->params;
    // Cleared first, so that the flag found set below must come from the message.
    recording->set_renderTextureDirty(false);
    aeris::Value value = aeris::Value::map();
    value.set("value", aeris::Value(0.4));
    EXPECT_TRUE(p->handleControlMessage(message(p, "nLive", value)));
    EXPECT_EQ(params[0]->value, 0.4);
    EXPECT_TRUE(recording->get_renderTextureDirty());
    // The message counts as handled although the value 0.4 it carries is not stored.
    EXPECT_TRUE(p->handleControlMessage(message(p, "toneText", value)));
    EXPECT_EQ(params[3]->value, double(0x336699));
    aeris::Value wash = aeris::Value::map();
    wash.set("color", aeris::Value(double(0x00FF00)));
    wash.set("alphaValue", aeris::Value(0.5));
    EXPECT_TRUE(p->handleControlMessage(message(p, "wash", wash)));
    // 0.5 * 255 is 127.5, cut to 127 or 0x7F; rounding would have given 0x80. The alpha then goes
    // above the 24 colour bits.
    EXPECT_EQ(params[4]->value, double(0x7F00FF00u)) << "the alpha truncated";
    EXPECT_TRUE(p->handleControlMessage(message(p, "ResetFilter", aeris::Value::map())));
    // Reset returns to the defaults declared in the shader's XML, not to the values before the
    // last change.
    EXPECT_EQ(params[0]->value, 0.75);
    EXPECT_EQ(params[4]->value, double(0x80FF0000u));
    EXPECT_EQ(p->getUndoTitle(), "Apply Tint");
}

// The compositor on Mesa's GPU stage, and the canvas whose GPU mode shows it.
class GPUModeTest : public QKGSAShaderProcessorTest {
protected:
    // At 10 frames a second one frame lasts 100 ms, which the frames() helper counts on. The quad
    // and the context are shared by the whole process, while the stage is new for each test, so
    // both are renewed before the compositor is created.
    void SetUp() override {
        QKGSAShaderProcessorTest::SetUp();
        loop_.loop()->setFrameRate(10);
        loop_.loop()->advance(1000);
        neb::NEBGeometryUtils::disposeNormalizedQuad();
        utils::QKContext3D::get_instance()->set_stage(stage);
        compositor = app::QKBaseTumulusHandler::create<app::QKTumulusHandler>();
    }
    void TearDown() override {
        // The compositor stops before the base class takes down what it was set up on.
        compositor->stopModelView();
        QKGSAShaderProcessorTest::TearDown();
    }
    // The canvas has the size of the stage, and gets its model before setupView. The caller must
    // keep the returned pointer for as long as the session needs the view.
    std::shared_ptr<app::QKEditorView> canvasOver(const std::shared_ptr<app::QKModel>& model) {
        auto view = neb::NEBObject::create<app::QKEditorView>();
        view->sizeTo(64, 48);
        view->set_model(model);
        view->setupView(64, 48);
        return view;
    }
    // The tint's shader form, applied directly, with the values both forms get.
    Image glslTint(const std::shared_ptr<aeris::BitmapData>& source) {
        // The values are stored in the library's shader object, not in the processor, so they are
        // set before process reads them. The call bypasses the manager and any selection: the
        // whole source is tinted into a fresh target.
        auto r = shaders->getShaderObjectForName("tintShader");
        r->params[0]->value = double(0x3366CC);
        r->params[1]->value = 0.7;
        auto p = neb::NEBObject::create<QKShaderProcessor>();
        p->set_shaderID("tintShader");
        auto model = document(source->clone());
        auto target = std::make_shared<aeris::BitmapData>(source->width(), source->height(), true, 0);
        EXPECT_TRUE(p->process(*model, source, target));
        return imageOf(*target);
    }
    std::shared_ptr<QKGSAShaderProcessor> tint() {
        auto r = shaders->getShaderObjectForName("tintGSAShader");
        // Must stay equal to the values in glslTint, or the two forms are no longer comparable.
        r->params[0]->value = double(0x3366CC);
        r->params[1]->value = 0.7;
        return gsa("tintGSAShader");
    }
    void frames(int n) { loop_.loop()->advance(100.0 * n); }

    aeris::StagePtr stage = aeris::Stage::create(64, 48);
    // Initialised from stage, so it has to be declared after it; members are initialised in the
    // order of their declaration.
    std::shared_ptr<aeris::GpuStage> gpu = aeris::gpuStages(stage)[0];
    std::shared_ptr<app::QKTumulusHandler> compositor;
};

TEST_F(GPUModeTest, ApplyEqualsTheShaderFormKeepsTheLayerOutsideTheSelectionAndLeavesGPUMode) {
    auto source = fixture(200, 100);
    const Image original = imageOf(*source);
    const Image glsl = glslTint(source);
    // Guards the comparison: if the tint changed nothing, an Apply that did nothing would pass as
    // well.
    ASSERT_NE(glsl.words, original.words);
    // The first round tints the whole layer, the second goes through a feathered selection. Each
    // has its own document, view and processor, so the second also shows that GPU mode can be
    // entered again.
    for (bool selected : {false, true}) {
        auto model = document(source->clone());
        if (selected) featheredSelection(*model);
        auto view = canvasOver(model);
        auto p = tint();
        manager->startGPUUIFilter(model, p, nullptr);
        EXPECT_TRUE(view->get_gpuMode());
        EXPECT_EQ(std::dynamic_pointer_cast<QKGSAShaderProcessor>(view->get_currentProcessor()), p);
        p->setupPanel(nullptr);
        // The compositor works as the loop advances, so the program is ready only after some
        // frames. Apply is sent once filterReady confirms it.
        frames(2);
        ASSERT_TRUE(compositor->filterReady()) << "the tint's program assembled";
        neb::NEBControlMessage::send(p, "ApplyFilter", p);
        EXPECT_FALSE(view->get_gpuMode()) << "Apply leaves GPU mode";
        EXPECT_TRUE(compositor->shaderSource().empty()) << "a later GPU mode shows no filter";
        EXPECT_FALSE(compositor->get_delegate());
        EXPECT_FALSE(view->get_currentProcessor());
        EXPECT_EQ(model->undoManager()->get_groupStack().back()->get_uiString(), "Apply Tint");
        const Image result = layerImage(*model);
        const Image mask = imageOf(*model->selection()->bitmapData());
        const Image expected = selected ? blend(original, glsl, mask) : glsl;
        int most = 0;
        const std::string where = worst(result, expected, &most);
        // The two forms are separate shader programs, and the blend rounds too, so up to 2 per
        // channel is allowed.
        EXPECT_LE(most, 2) << (selected ? "selected " : "") << where;
        // Outside the selection no tolerance applies: a pixel with mask 0 must keep its exact
        // word, which the limit of 2 above would not prove.
        if (selected)
            for (std::size_t i = 0; i < result.words.size(); ++i)
                if ((mask.words[i] >> 24) == 0) ASSERT_EQ(result.words[i], original.words[i]) << "outside, at " << i;
    }
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(GPUModeTest, CancelAndAnApplyWithoutGPUModeChangeNothing) {
    auto source = fixture(120, 60);
    const Image original = imageOf(*source);
    auto model = document(source->clone());
    auto view = canvasOver(model);
    auto p = tint();
    manager->startGPUUIFilter(model, p, nullptr);
    p->setupPanel(nullptr);
    frames(2);
    // The frames before this have already drawn the tint on the canvas, so the test shows that the
    // drawing never reached the layer.
    neb::NEBControlMessage::send(p, "CancelFilter", p);
    EXPECT_FALSE(view->get_gpuMode());
    EXPECT_FALSE(view->get_currentProcessor());
    EXPECT_EQ(layerImage(*model).words, original.words);
    // Started the other way, the canvas never drew through the compositor.
    manager->startUIFilter(model, p, nullptr);
    neb::NEBControlMessage::send(p, "ApplyFilter", p);
    EXPECT_EQ(layerImage(*model).words, original.words) << "an empty read-back would have replaced it";
    // Even an Apply that is refused ends the session and clears the canvas's processor.
    EXPECT_FALSE(view->get_currentProcessor());
    // The log holds one entry for the whole test, so the cancelled GPU session before it logged
    // nothing.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "applyGPUFilter(): the canvas is not in GPU mode");
}

}  // namespace
}  // namespace editor::processor::test
