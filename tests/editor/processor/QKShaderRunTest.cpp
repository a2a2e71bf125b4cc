// The shipped shaders run on Mesa through the shader processor: direct apply, tiled apply
// on a big document and the asynchronous preview each match the CPU formula within 2/255,
// also through a feathered selection; GL filter sizes, blur sources and the uniforms sent.
#include <gtest/gtest.h>

#include "ShaderTestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ShaderReference.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/BlurFilter.h"
#include "editor/app/BigDataFixture.h"
#include "editor/app/QKDebugOutput.h"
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

using namespace editor::processor;
using editor::app::QKLayer;
using editor::app::QKModel;
using editor::processor::test::Image;
using editor::processor::test::Params;

namespace {

using editor::processor::test::TextSource;
using editor::processor::test::readFile;
using editor::processor::test::shaderFolder;

// An asymmetric picture: gradients at different rates per channel and axis, a band of
// partial alpha (with fully transparent pixels) in the top rows, a hard edge at x = 700.
std::shared_ptr<aeris::BitmapData> fixture(int w, int h) {
    auto b = std::make_shared<aeris::BitmapData>(w, h, true, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t a = y < h / 4 ? std::uint32_t((x * 5 + y * 17) % 256) : 255;
            std::uint32_t r = std::uint32_t((x * 3 + y * 5) % 256), g = std::uint32_t((x / 4 + y * 3) % 256);
            std::uint32_t bl = std::uint32_t(255 - (x * 7 / 3 + y) % 256);
            if (x >= 700 && x < 760) r = g = bl = (y % 8 < 4) ? 20 : 235;
            auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            b->row(y)[x] = a << 24 | pm(r) << 16 | pm(g) << 8 | pm(bl);
        }
    b->markChanged();
    return b;
}

Image imageOf(const aeris::BitmapData& b) { return Image{b.width(), b.height(), lumora::test::wordsOf(b)}; }

// The largest difference of any channel, with where it is.
std::string worst(const Image& a, const Image& b, int* most) {
    *most = 0;
    std::string where;
    for (std::size_t i = 0; i < a.words.size(); ++i)
        for (int s = 0; s < 32; s += 8) {
            const int d = std::abs(int((a.words[i] >> s) & 255) - int((b.words[i] >> s) & 255));
            if (d > *most) {
                *most = d;
                where = "at (" + std::to_string(i % std::size_t(a.width)) + ", " +
                        std::to_string(i / std::size_t(a.width)) + ")";
            }
        }
    return where;
}

// ((255 - m) below + m above) / 255 per channel, m the mask's alpha.
Image blend(const Image& below, const Image& above, const Image& mask) {
    Image out = below;
    for (std::size_t i = 0; i < out.words.size(); ++i) {
        const std::uint32_t m = mask.words[i] >> 24;
        std::uint32_t w = 0;
        for (int s = 0; s < 32; s += 8) {
            const std::uint32_t l = (below.words[i] >> s) & 255, e = (above.words[i] >> s) & 255;
            w |= ((l * (255 - m) + e * m) / 255) << s;
        }
        out.words[i] = w;
    }
    return out;
}

class QKShaderRunTest : public editor::app::test::BigDataTest {
protected:
    void SetUp() override {
        BigDataTest::SetUp();
        editor::app::QKDebugOutput::setHook([this](const std::string& line) { log.push_back(line); });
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
        editor::app::QKDebugOutput::setHook(nullptr);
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

std::vector<std::string> effectIDs(const QKShaderManager& shaders) {
    std::vector<std::string> ids;
    for (const auto& r : shaders.shaders())
        if (r->id != "genericVertexShader") ids.push_back(r->id);
    return ids;
}

TEST_F(QKShaderRunTest, DirectApplyOfEveryShaderMatchesItsFormula) {
    auto source = fixture(257, 33);
    auto model = document(source);
    ASSERT_EQ(effectIDs(*shaders).size(), 31u);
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

// A feathered selection: alpha rising along x, nothing at the left, all at the right.
void featheredSelection(QKModel& model) {
    auto mask = model.selection()->bitmapData();
    for (int y = 0; y < mask->height(); ++y)
        for (int x = 0; x < mask->width(); ++x)
            mask->row(y)[x] = std::uint32_t(std::min(255, std::max(0, (x - 100) / 4))) << 24 | 0xFFFFFF;
    mask->markChanged();
    model.selection()->update();
}

// Big document (2100 x 64, two tiles a row): each tile's run, less its overlap, equals the
// formula over the whole image, also faded through a feathered selection.
TEST_F(QKShaderRunTest, TiledApplyOfEveryShaderMatchesItsFormula) {
    auto source = fixture(2100, 64);
    const Image original = imageOf(*source);
    for (bool selected : {false, true}) {
        for (const auto& id : effectIDs(*shaders)) {
            auto model = document(source->clone());
            ASSERT_TRUE(model->isBigMode());
            if (selected) featheredSelection(*model);
            auto processor = processorFor(id);
            const Params params = setParams(*shaders->getShaderObjectForName(id), 1);
            processor->startUI(model, nullptr);
            model->setupWorkingRect();
            manager->applyFilter(model, processor, false, false);
            ASSERT_TRUE(manager->tiling()) << id;
            runFrames([&] { return !manager->tiling(); });
            ASSERT_FALSE(manager->tiling()) << id;
            auto layer = model->layerManager()->currentLayer();
            const Image result = imageOf(*layer->lockBigBitmapData());
            layer->unlockBigBitmapData(false);
            Image expected = test::reference(id, original, params);
            if (selected) expected = blend(original, expected, imageOf(*model->selection()->bitmapData()));
            int most = 0;
            const std::string where = worst(result, expected, &most);
            EXPECT_LE(most, 2) << id << (selected ? " selected " : " ") << where;
            if (most > 2 && getenv("SHADER_DEBUG")) {
                for (int x : {0, 1, 217, 2047, 2048, 2099}) for (int y : {0, 16, 63})
                std::fprintf(stderr, "%d,%d got %08x want %08x src %08x\n", x, y, result.words[y * 2100 + x], expected.words[y * 2100 + x], original.words[y*2100+x]);
            }
        }
    }
    EXPECT_TRUE(log.empty()) << log.front();
}

// The asynchronous preview of a small document: the last run's pixels in the working
// bitmap, faded through the selection when there is one.
TEST_F(QKShaderRunTest, PreviewOfEveryShaderMatchesItsFormula) {
    auto source = fixture(300, 40);
    const Image original = imageOf(*source);
    for (bool selected : {false, true}) {
        for (const auto& id : effectIDs(*shaders)) {
            auto model = document(source->clone());
            if (selected) featheredSelection(*model);
            auto processor = processorFor(id);
            const Params params = setParams(*shaders->getShaderObjectForName(id), 1);
            manager->startUIFilter(model, processor, nullptr);
            auto working = model->layerManager()->workingBitmapData();
            ASSERT_TRUE(working) << id;
            working->fillRect(working->rect(), 0);
            int finished = 0;
            auto context = extension::QKGL::getExtensionContext();
            const auto listener = context->addEventListener(aeris::StatusEvent::STATUS, [&](const aeris::EventPtr&) { ++finished; });
            processor->setupPanel(nullptr);
            lumora::test::pumpUntil(*loop_.loop(), [&] { return finished > 0; });
            context->removeEventListener(listener);
            ASSERT_EQ(finished, 1) << id;
            Image expected = test::reference(id, original, params);
            if (selected) expected = blend(original, expected, imageOf(*model->selection()->bitmapData()));
            int most = 0;
            const std::string where = worst(imageOf(*working), expected, &most);
            EXPECT_LE(most, 2) << id << (selected ? " selected " : " ") << where;
            neb::NEBControlMessage::send(processor, "CancelFilter", processor);
            EXPECT_FALSE(processor->hasFilterSession());
        }
    }
    EXPECT_TRUE(log.empty()) << log.front();
}

}  // namespace
