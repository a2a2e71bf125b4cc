// The shipped shaders run on Mesa through the shader processor: direct apply, tiled apply
// on a big document and the asynchronous preview each match the CPU formula within 2/255,
// also through a feathered selection; GL filter sizes, blur sources and the uniforms sent.
#include <gtest/gtest.h>

#include "ShaderTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "EffectFixture.h"
#include "ShaderReference.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "editor/app/BigDataFixture.h"
#include "editor/app/QKLayer.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKShaderManager.h"
#include "editor/processor/QKShaderProcessor.h"
#include "editor/processor/QKShaderSource.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKGL.h"
#include "extension/QKGLCommandSequence.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/resource/NEBLocale.h"
#include "support/LoopPump.h"
#include "support/PixelWords.h"
#include "utils/QKDebugOutput.h"

using namespace editor::processor;
using editor::app::QKLayer;
using editor::app::QKModel;
using editor::processor::test::Image;
using editor::processor::test::Params;
using editor::processor::test::blend;
using editor::processor::test::featheredSelection;
using editor::processor::test::fixture;
using editor::processor::test::imageOf;
using editor::processor::test::worst;

namespace {

using editor::processor::test::TextSource;
using editor::processor::test::readFile;
using editor::processor::test::shaderFolder;

class QKShaderRunTest : public editor::app::test::BigDataTest {
protected:
    void SetUp() override {
        BigDataTest::SetUp();
        utils::QKDebugOutput::setHook([this](const std::string& line) { log.push_back(line); });
        for (const auto& entry : std::filesystem::directory_iterator(shaderFolder())) {
            if (entry.path().extension() != ".glsl") continue;
            auto s = neb::NEBObject::createWithXML<TextSource>(aeris::XML::parse("<shaderSource/>"));
            s->setText(readFile(entry.path()));
        }
        shaders = neb::NEBObject::create<QKShaderManager>();
        shaders->postCreate();
        manager = neb::NEBObject::create<QKImageProcessorManager>();
    }
    void TearDown() override {
        utils::QKDebugOutput::setHook(nullptr);
        BigDataTest::TearDown();
    }

    std::shared_ptr<QKShaderProcessor> processorFor(const std::string& id) {
        auto p = neb::NEBObject::create<QKShaderProcessor>();
        p->set_shaderID(id);
        manager->setProcessorList({p});
        return p;
    }

    std::shared_ptr<QKModel> document(const std::shared_ptr<aeris::BitmapData>& pixels) {
        auto model = QKModel::create();
        model->setSize(pixels->width(), pixels->height());
        model->setupModel();
        auto layer = QKLayer::createLayerWithSize(pixels->width(), pixels->height(), pixels);
        model->layerManager()->insertLayer(layer, 0);
        model->layerManager()->doSelectLayer(layer);
        return model;
    }

    // Sets every shown parameter to a value off its default and answers what the engine
    // receives at the scale.
    static Params setParams(const QKShaderRecord& r, double scale) {
        Params out;
        for (const auto& p : r.params) {
            if (p->type == "color") {
                p->value = double(0x3366CC);
                out.c[p->varname] = {0x33 / 255.0, 0x66 / 255.0, 0xCC / 255.0};
                if (p->varname == "sourceColor") {  // a colour the fixture holds
                    p->value = double(0xC08040);
                    out.c[p->varname] = {0xC0 / 255.0, 0x80 / 255.0, 0x40 / 255.0};
                }
            } else if (p->type == "angle") {
                p->value = 37;
                out.n[p->varname] = 37;
            } else if (p->type == "number") {
                p->value = *p->minValue + (*p->maxValue - *p->minValue) * 0.7;
                out.n[p->varname] = *p->value * (p->doesScale ? scale : 1);
            }
        }
        return out;
    }

    // Frames on the virtual clock until done.
    void runFrames(const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) loop_.loop()->advance(50);
    }

    aeris::ClassState::Scope classState_;
    std::shared_ptr<neb::NEBLocale> locale_ = neb::NEBObject::create<neb::NEBLocale>();
    std::shared_ptr<QKShaderManager> shaders;
    std::shared_ptr<QKImageProcessorManager> manager;
    std::vector<std::string> log;
};

// The shaders whose own processors bring their maps or weights, and the measurement of
// match colour: those processors' tests run them.
// The grow and shrink pass works on the selection mask (checked against OpenCV with its
// processor).
const std::set<std::string> kMapShaders = {"scratches",      "aquireMatchColorShader", "matchColorShader",
                                           "paletteShader",  "aquarellShader",         "lighting",
                                           "sizeShader",     "directionShader",        "multiplyParticleShader",
                                           "transformVertexShader"};

// Every shader but the vertex program, the preludes, which run within their users, and the
// shaders of maps, masks and particles.
std::vector<std::string> effectIDs(const QKShaderManager& shaders) {
    std::set<std::string> preludes;
    for (const auto& r : shaders.shaders()) preludes.insert(r->prelude);
    std::vector<std::string> ids;
    for (const auto& r : shaders.shaders())
        if (r->id != "genericVertexShader" && !preludes.count(r->id) && !kMapShaders.count(r->id))
            ids.push_back(r->id);
    return ids;
}

TEST_F(QKShaderRunTest, DirectApplyOfEveryShaderMatchesItsFormula) {
    auto source = fixture(257, 33);
    auto model = document(source);
    ASSERT_EQ(effectIDs(*shaders).size(), 32u);
    for (const auto& id : effectIDs(*shaders)) {
        auto processor = processorFor(id);
        const Params params = setParams(*shaders->getShaderObjectForName(id), 1);
        auto target = std::make_shared<aeris::BitmapData>(257, 33, true, 0);
        ASSERT_TRUE(processor->process(*model, source, target)) << id;
        int most = 0;
        const std::string where = worst(imageOf(*target), test::reference(id, imageOf(*source), params), &most);
        EXPECT_LE(most, 2) << id << " " << where;
    }
    EXPECT_TRUE(log.empty()) << log.front();
}

// Big document (2100 x 64, two tiles a row): each tile's run, less its overlap, equals the
// formula over the whole image, faded through a feathered selection (one shader also
// without a selection: one GL run per case is the cost).
TEST_F(QKShaderRunTest, TiledApplyOfEveryShaderMatchesItsFormula) {
    auto source = fixture(2100, 64);
    const Image original = imageOf(*source);
    for (const auto& id : effectIDs(*shaders)) {
        const Params params = setParams(*shaders->getShaderObjectForName(id), 1);
        const Image formula = test::reference(id, original, params);
        for (bool selected : {false, true}) {
            if (!selected && id != "sharpenShader") continue;
            auto model = document(source->clone());
            ASSERT_TRUE(model->isBigMode());
            if (selected) featheredSelection(*model);
            auto processor = processorFor(id);
            processor->startUI(model, nullptr);
            model->setupWorkingRect();
            manager->applyFilter(model, processor, false, false);
            ASSERT_TRUE(manager->tiling()) << id;
            runFrames([&] { return !manager->tiling(); });
            ASSERT_FALSE(manager->tiling()) << id;
            auto layer = model->layerManager()->currentLayer();
            const Image result = imageOf(*layer->lockBigBitmapData());
            layer->unlockBigBitmapData(false);
            const Image expected =
                selected ? blend(original, formula, imageOf(*model->selection()->bitmapData())) : formula;
            int most = 0;
            const std::string where = worst(result, expected, &most);
            EXPECT_LE(most, 2) << id << (selected ? " selected " : " ") << where;
            if (selected) continue;
            // The result went to the layer without a copy; undo and redo give exact bytes.
            model->undoManager()->undoGroup();
            EXPECT_EQ(imageOf(*layer->lockBigBitmapData()).words, original.words) << id;
            layer->unlockBigBitmapData(false);
            model->undoManager()->redoGroup();
            EXPECT_EQ(imageOf(*layer->lockBigBitmapData()).words, result.words) << id;
            layer->unlockBigBitmapData(false);
        }
    }
    EXPECT_TRUE(log.empty()) << log.front();
}

// The asynchronous preview of a small document: the run's pixels in the working bitmap,
// faded through the selection when there is one (as above, one shader also without).
TEST_F(QKShaderRunTest, PreviewOfEveryShaderMatchesItsFormula) {
    auto source = fixture(300, 40);
    const Image original = imageOf(*source);
    auto context = extension::QKGL::getExtensionContext();
    ASSERT_TRUE(context);
    int finished = 0;
    const auto listener =
        context->addEventListener(aeris::StatusEvent::STATUS, [&](const aeris::EventPtr&) { ++finished; });
    for (const auto& id : effectIDs(*shaders)) {
        const Params params = setParams(*shaders->getShaderObjectForName(id), 1);
        const Image formula = test::reference(id, original, params);
        for (bool selected : {false, true}) {
            if (!selected && id != "sharpenShader") continue;
            auto model = document(source->clone());
            if (selected) featheredSelection(*model);
            auto processor = processorFor(id);
            manager->startUIFilter(model, processor, nullptr);
            auto working = model->layerManager()->workingBitmapData();
            ASSERT_TRUE(working) << id;
            working->fillRect(working->rect(), 0);
            finished = 0;
            processor->setupPanel(nullptr);
            lumora::test::pumpUntil(*loop_.loop(), [&] { return finished > 0; });
            ASSERT_EQ(finished, 1) << id;
            const Image expected =
                selected ? blend(original, formula, imageOf(*model->selection()->bitmapData())) : formula;
            int most = 0;
            const std::string where = worst(imageOf(*working), expected, &most);
            EXPECT_LE(most, 2) << id << (selected ? " selected " : " ") << where;
            neb::NEBControlMessage::send(processor, "CancelFilter", processor);
            EXPECT_FALSE(processor->hasFilterSession());
        }
    }
    context->removeEventListener(listener);
    EXPECT_TRUE(log.empty()) << log.front();
}

// The uniforms a command sequence sets, decoded: name to values.
std::map<std::string, std::vector<float>> uniformsOf(const extension::QKGLCommandSequence& seq) {
    const auto& bytes = *seq.sequence();
    std::map<std::string, std::vector<float>> out;
    std::size_t at = 0;
    auto u32 = [&] {
        std::uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        at += 4;
        return v;
    };
    auto f32 = [&] {
        float v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        at += 4;
        return v;
    };
    while (at < bytes.length()) {
        const std::uint32_t op = u32();
        if (op != 1 && op != 2) break;
        std::string name(reinterpret_cast<const char*>(bytes.data() + at));
        at += (name.size() + 4) / 4 * 4;
        std::vector<float> values;
        if (op == 1) {
            values.push_back(f32());
        } else {
            u32();  // components
            const std::uint32_t n = u32();
            for (std::uint32_t i = 0; i < n; ++i) values.push_back(f32());
        }
        out[name] = values;
    }
    return out;
}

class ExposedProcessor : public QKShaderProcessor {
public:
    using QKShaderProcessor::computeBlurSize;
    using QKShaderProcessor::iEffectOffset;
    using QKShaderProcessor::iEffectScale;
};

const char* const kTestShaders[] = {
    ("/*$$$<s id='paramShader' pixelLocal='false'>"
    "<var varname='size' type='number' min='0' max='50' default='10' doesScale='true'/>"
    "<var varname='turn' type='angle' min='0' max='360' default='90'/>"
    "<var varname='tone' type='color' default='ff8000'/>"
    "<var varname='wash' type='coloralpha' default='80ff0000'/>"
    "<var varname='flag' type='bool' default='true'/>"
    "<var varname='count' type='int' default='3'/>"
    "<var varname='mode' type='choice' default='1' titles='a,b'/>"
     "</s>$$$*/precision highp float; void main() { gl_FragColor = vec4(1.0); }"),
    ("/*$$$<s id='blurSourceShader' source1='blur' blurAmount='4'/>$$$*/"
     "precision highp float; void main() { gl_FragColor = vec4(1.0); }"),
    "/*$$$<s id='brokenShader'/>$$$*/void main() { gl_FragColor = nothing; }",
};

TEST_F(QKShaderRunTest, FilterSizesAndBlurSources) {
    const struct {
        int width, height, margin;
        int filterWidth, filterHeight, textureWidth, textureHeight;
        bool big;
    } sizes[] = {
        {1000, 800, 0, 1000, 800, 1000, 800, false},
        {3000, 1500, 16, 2016, 1500, 2048, 1500, true},
        {3000, 1500, 0, 2048, 1500, 2048, 1500, true},
        {1500, 2100, 50, 1500, 1948, 1500, 2048, true},
    };
    for (const auto& c : sizes) {
        const auto f = QKShaderManager::filterSizeFor(c.width, c.height, c.margin);
        EXPECT_EQ(std::vector<int>({f.width, f.height, f.textureWidth, f.textureHeight}),
                  std::vector<int>({c.filterWidth, c.filterHeight, c.textureWidth, c.textureHeight}))
            << c.width << " x " << c.height << " margin " << c.margin;
        EXPECT_EQ(f.big, c.big);
    }
    // The blur is the radius plus one: 3 at half size, 5 on a small image, 81 from 10 %.
    QKShaderRecord amount, percent, large;
    amount.blurAmount = 4;
    percent.blurAmount = 0;
    percent.blurPercentAmount = 0.1;
    large.blurPercentAmount = 0.5;
    EXPECT_EQ(QKShaderManager::blurRadiusFor(amount, 3000, 100) + 1, 3);
    EXPECT_EQ(QKShaderManager::blurRadiusFor(amount, 300, 100) + 1, 5);
    EXPECT_EQ(QKShaderManager::blurRadiusFor(percent, 1000, 600) + 1, 81);
    EXPECT_EQ(QKShaderManager::blurRadiusFor(large, 1000, 600), 128) << "capped";

    for (const char* text : kTestShaders) neb::NEBObject::create<TextSource>()->setText(text);
    auto library = neb::NEBObject::create<QKShaderManager>();
    library->postCreate();
    auto gl = extension::QKExtensionWrapper::get_instance();
    ASSERT_EQ(gl->createContext(), 0);
    auto picture = fixture(64, 32);
    ASSERT_TRUE(library->createShaderFilter("blurSourceShader", picture));
    auto blurred = library->getShaderObjectForName("blurSourceShader")->source1Object;
    ASSERT_TRUE(blurred);
    auto expected = picture->clone();
    expected->applyFilter(expected, expected->rect(), aeris::Point(0, 0), aeris::BlurFilter(5, 5, 3));
    EXPECT_EQ(lumora::test::wordsOf(*blurred), lumora::test::wordsOf(*expected));
    EXPECT_TRUE(library->destroyShaderFilter("blurSourceShader"));
    EXPECT_FALSE(library->getShaderObjectForName("blurSourceShader")->source1Object);
    EXPECT_TRUE(blurred->disposed());

    EXPECT_FALSE(library->createShaderFilter("noSuchShader", picture));
    EXPECT_TRUE(log.empty()) << "an unknown id is not logged";
    EXPECT_FALSE(library->createShaderFilter("brokenShader", picture));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("createFilter(): -1103: ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find("nothing"), std::string::npos) << "the compiler's log follows: " << log[0];
    EXPECT_EQ(gl->destroyContext(), 0);
}

TEST_F(QKShaderRunTest, ParametersReachTheEngineAsItTakesThem) {
    for (const char* text : kTestShaders) neb::NEBObject::create<TextSource>()->setText(text);
    auto library = neb::NEBObject::create<QKShaderManager>();
    library->postCreate();
    auto record = library->getShaderObjectForName("paramShader");
    ASSERT_TRUE(record);

    using V = std::vector<double>;
    EXPECT_EQ(QKShaderProcessor::colorComponents(double(0x80FF0000u), true), V({128 / 255.0, 0, 0, 128 / 255.0}));
    EXPECT_EQ(QKShaderProcessor::colorComponents(double(0x00FF8040u), true), V({0, 0, 0, 0}));
    EXPECT_EQ(QKShaderProcessor::colorComponents(double(0xFFFF8040u), true), V({1, 128 / 255.0, 64 / 255.0, 1}));
    EXPECT_EQ(QKShaderProcessor::colorComponents(double(0xFF8040), false), V({1, 128 / 255.0, 64 / 255.0}));

    // A 1500 x 1000 document at scale 0.5 and at full size.
    auto model = QKModel::create();
    model->setSize(1500, 1000);
    auto p = neb::NEBObject::create<ExposedProcessor>();
    p->set_shaderID("paramShader");
    p->startUI(model, nullptr);
    p->computeBlurSize(*model, 0.5);
    EXPECT_EQ(p->get_blurSize(), aeris::Point(1024, 512));
    p->computeBlurSize(*model, 1);
    EXPECT_EQ(p->get_blurSize(), aeris::Point(2048, 1024));

    p->iEffectScale = 0.5;
    p->iEffectOffset = aeris::Point(30, 40);
    extension::QKGLCommandSequence seq;
    p->setParamsToShader(seq, QKShaderProcessor::kPhaseCommands);
    const auto sent = uniformsOf(seq);
    using F = std::vector<float>;
    EXPECT_EQ(sent.at("size"), F({5})) << "10 pixels at scale 0.5";
    EXPECT_EQ(sent.at("turn"), F({90})) << "angles are not scaled";
    EXPECT_EQ(sent.at("tone"), F({1, float(128 / 255.0), 0}));
    EXPECT_EQ(sent.at("wash"), F({float(128 / 255.0), 0, 0, float(128 / 255.0)}));
    EXPECT_EQ(sent.at("image_pixeloffsetscale"), F({30, 40, 0.5, 0}));
    EXPECT_EQ(sent.at("image_blursize"), F({2048, 1024}));
    for (const char* none : {"flag", "count", "mode", "qk_uniform_imagesize"}) EXPECT_EQ(sent.count(none), 0u) << none;
    extension::QKGLCommandSequence final;
    p->setParamsToShader(final, QKShaderProcessor::kPhaseFinal);
    EXPECT_EQ(final.sequence()->length(), 0u);

    // Control messages: the alpha of a colour is truncated (0.5 gives 127); a type without a
    // control is answered and left alone; a live number message changes the value.
    auto message = [&](const std::string& selector, aeris::Value data) {
        auto m = std::make_shared<neb::NEBControlMessage>(selector, p, false);
        m->set_data(data);
        return p->setParamFromMessage(m);
    };
    aeris::Value wash = aeris::Value::map();
    wash.set("color", aeris::Value(double(0x00FF00)));
    wash.set("alphaValue", aeris::Value(0.5));
    EXPECT_TRUE(message("wash", wash));
    EXPECT_EQ(record->params[3]->value, double(0x7F00FF00u));
    aeris::Value on = aeris::Value::map();
    on.set("value", aeris::Value(0));
    EXPECT_TRUE(message("flag", on));
    EXPECT_EQ(record->params[4]->value, 1);
    EXPECT_TRUE(message("flagLive", on));
    aeris::Value size = aeris::Value::map();
    size.set("value", aeris::Value(33));
    EXPECT_TRUE(message("sizeLive", size));
    EXPECT_EQ(record->params[0]->value, 33);
    EXPECT_FALSE(message("elsewhere", size));

    // The undo title: the localised Apply, a blank, the label.
    auto blur = neb::NEBObject::createWithXML<QKShaderProcessor>(
        aeris::XML::parse("<qkshaderprocessor id='b' label='$$$/QKModel/Gaussian Blur=Blur' shaderID='x'/>"));
    blur->postCreate();
    EXPECT_EQ(blur->getUndoTitle(), "Apply Blur");
}

// A document that closes with an effect open: the panel's GL session ends first (the
// preview joined, the status listener removed, the filter and context gone), so no
// preview reaches the released document.
TEST_F(QKShaderRunTest, ClosingTheDocumentEndsTheEffectsGLSession) {
    auto model = document(fixture(300, 40));
    auto processor = processorFor("sharpenShader");
    manager->startUIFilter(model, processor, nullptr);
    auto context = extension::QKGL::getExtensionContext();
    ASSERT_TRUE(context);
    processor->setupPanel(nullptr);
    ASSERT_TRUE(processor->hasFilterSession());
    EXPECT_TRUE(context->hasEventListener(aeris::StatusEvent::STATUS));
    auto working = model->layerManager()->workingBitmapData();
    working->fillRect(working->rect(), 0xFF345678);
    manager->cleanupProcessors();  // what closing the document does
    EXPECT_FALSE(processor->hasFilterSession());
    EXPECT_FALSE(context->hasEventListener(aeris::StatusEvent::STATUS));
    EXPECT_NE(extension::QKExtensionWrapper::get_instance()->destroyFilter(), 0) << "no filter is left";
    loop_.loop()->runUntilIdle();
    EXPECT_EQ(working->getPixel32(5, 5), 0xFF345678u) << "the preview reached the closed document";
}

}  // namespace
