// Match colour: the measurement of a layer at half size on the GL engine (centres over the
// pixels that show, minima and maxima as bins), the layer manager's command that measures
// the current layer and the one below, sets the weights and opens the effect, and the
// effect against its formula with those weights, whole and in tiles.
#include "EffectFixture.h"

#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "editor/app/QKModelServices.h"
#include "extension/QKGL.h"
#include "support/LoopPump.h"
#include "editor/processor/QKMatchColorProcessor.h"
#include "editor/processor/QKPanelImageProcessor.h"
#include "aeris/display/ColorTransform.h"
#include "neb/core/NEBControlMessage.h"

namespace editor::processor::test {
namespace {

// The processor lookup and the panel start through the test's manager.
class ManagerServices : public app::QKModelServices {
public:
    std::shared_ptr<QKImageProcessorManager> manager;
    int started = 0;
    neb::NEBObjectPtr getProcessorForID(const std::string& id, const std::string& className) override {
        auto p = manager->getProcessorForID(id);
        return p && p->className() == className ? p : nullptr;
    }
    void startUIFilter(app::QKModel& model, const neb::NEBObjectPtr& processor) override {
        ++started;
        manager->startUIFilter(model.sharedAs<app::QKModel>(), std::dynamic_pointer_cast<QKPanelImageProcessor>(processor),
                               nullptr);
    }
};

std::shared_ptr<aeris::BitmapData> filled(int w, int h, std::uint32_t colour) {
    return std::make_shared<aeris::BitmapData>(w, h, true, colour);
}

// The shader's formula: L, X, Y of the straight colour, each through scale and offset,
// back to colour, alpha kept.
Image matched(const Image& im, const std::array<double, 9>& w) {
    Image out = im;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            const V4 p = im.at(x, y);
            const V3 c = straight(p);
            double L = luma(c), X = 0.5 + 0.564 * (c.b - L), Y = 0.5 + 0.713 * (c.r - L);
            L = w[0] * L + w[1];
            X = w[3] * X + w[4];
            Y = w[6] * Y + w[7];
            const double r = L + (Y - 0.5) / 0.713, b = L + (X - 0.5) / 0.564;
            const V3 m{clamp01(r), clamp01((L - 0.299 * r - 0.114 * b) / 0.587), clamp01(b)};
            out.words[std::size_t(y) * std::size_t(im.width) + std::size_t(x)] = word(withAlpha(m, p.a));
        }
    return out;
}

class QKMatchColorTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        services->manager = manager;
        app::QKModelServices::install(services);
    }
    void TearDown() override {
        app::QKModelServices::install(nullptr);
        EffectTest::TearDown();
    }
    std::shared_ptr<QKMatchColorProcessor> matcher() {
        auto p = neb::NEBObject::createWithXML<QKMatchColorProcessor>(
            aeris::XML::parse("<qkmatchcolorprocessor id='matchColorProcessor' shaderID='matchColorShader'/>"));
        manager->setProcessorList({p});
        return p;
    }
    std::shared_ptr<ManagerServices> services = std::make_shared<ManagerServices>();
};

TEST_F(QKMatchColorTest, TheMeasurementAtHalfSize) {
    // Left half transparent, right half opaque grey 200 (so L 200, X and Y at the middle).
    auto halves = filled(40, 10, 0);
    halves->fillRect(aeris::Rectangle(20, 0, 20, 10), 0xFFC8C8C8);
    auto red = filled(301, 41, 0xFFFF0000);
    const struct {
        const char* name;
        std::shared_ptr<aeris::BitmapData> bitmap;
        int width, height;
        double minLum, maxLum, centerLum;
    } cases[] = {
        {"flat 128", filled(20, 8, 0xFF808080), 10, 4, 128, 128, 128 / 255.0},
        {"transparent areas", halves, 20, 5, 0, 200, 200 / 255.0},
        {"odd width", red, 150, 20, 76, 76, 76 / 255.0},
        {"narrower than 2", filled(1, 30, 0xFF808080), 0, 15, -1, -1, 0},
    };
    for (const auto& c : cases) {
        const auto v = QKMatchColorProcessor::getValuesForBitmap(c.bitmap);
        EXPECT_EQ(v.width, c.width) << c.name;
        EXPECT_EQ(v.height, c.height) << c.name;
        EXPECT_EQ(v.minLum, c.minLum) << c.name;
        EXPECT_EQ(v.maxLum, c.maxLum) << c.name;
        EXPECT_NEAR(v.centerLum, c.centerLum, 0.5 / 255) << c.name;
    }
    const auto grey = QKMatchColorProcessor::getValuesForBitmap(halves);
    EXPECT_EQ(grey.minX, 0) << "transparent pixels pull the minimum to 0";
    EXPECT_NEAR(grey.centerX, 0.5, 1 / 255.0) << "and weigh nothing in the centre";
    EXPECT_NEAR(grey.maxY, 128, 1);
    const auto r = QKMatchColorProcessor::getValuesForBitmap(red);
    EXPECT_NEAR(r.centerY, 0.5 + 0.713 * (1 - 0.299), 1 / 255.0) << "red goes to blue";
    EXPECT_NEAR(r.centerX, 0.5 + 0.564 * -0.299, 1 / 255.0);
    EXPECT_TRUE(log.empty()) << log.front();

    // Without the engine: four steps logged, the plain half-size copy measured (grey 200
    // has luminance 200 as it is).
    extension::QKExtensionWrapper::InstanceScope none{std::make_shared<NoExtension>()};
    const auto plain = QKMatchColorProcessor::getValuesForBitmap(halves);
    ASSERT_EQ(log.size(), 4u);
    const char* const steps[] = {"createContext(): ", "createAquireFilter(): ", "prepareTextureFromBitmapData(): ",
                                 "applyFilter(): "};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(log[std::size_t(i)].rfind(steps[i], 0), 0u) << log[std::size_t(i)];
    EXPECT_EQ(plain.maxLum, 200);
    EXPECT_EQ(plain.maxX, 200) << "unfiltered: green is grey";
}

TEST_F(QKMatchColorTest, DefaultWeightsAndTheWeightsSent) {
    auto p = matcher();
    EXPECT_EQ(p->weights(), (std::array<double, 9>{0, 1, 0, 0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(p->getUndoTitle(), "Match Color");
}

// The command on a document of two layers: the weights from both measurements, the panel
// started; applied, the current layer follows the formula with those weights (a small
// document as a whole, a big one in tiles).
TEST_F(QKMatchColorTest, TheCommandMeasuresStartsAndAppliesWholeAndTiled) {
    auto context = extension::QKGL::getExtensionContext();
    ASSERT_TRUE(context);
    int finished = 0;
    const auto listener =
        context->addEventListener(aeris::StatusEvent::STATUS, [&](const aeris::EventPtr&) { ++finished; });
    for (const auto& [width, height] : {std::pair{300, 40}, std::pair{2100, 64}}) {
        auto below = fixture(width, height);
        // A darker, flatter picture below.
        auto darker = std::make_shared<aeris::BitmapData>(width, height, true, 0);
        darker->draw(below, std::nullopt, aeris::ColorTransform(0.5, 0.6, 0.4, 1, 30, 20, 10, 0));
        below = darker;
        const auto f = matcher()->colorStatsForBitmap(below);
        auto model = document(below);
        auto top = app::QKLayer::createLayerWithSize(width, height, fixture(width, height));
        model->layerManager()->insertLayer(top, 1);
        model->layerManager()->doSelectLayer(top);
        auto p = matcher();
        const Image original = layerImage(*model);
        const auto e = p->colorStatsForBitmap(layerCopyOf(*model));
        const auto expected = app::QKLayerManager::matchColorWeights(e, f);
        ASSERT_NE(expected, (std::array<double, 9>{1, 0, 0, 1, 0, 0, 1, 0, 0})) << "the layers differ";

        model->layerManager()->matchColor();
        EXPECT_EQ(services->started, 1);
        services->started = 0;
        EXPECT_EQ(p->weights(), expected);
        EXPECT_EQ(p->get_model(), model) << "the panel runs on the document";
        finished = 0;
        p->setupPanel(nullptr);
        // Apply commits the preview of a small document: it has to be there.
        if (!model->isBigMode()) lumora::test::pumpUntil(*loop_.loop(), [&] { return finished > 0; });
        neb::NEBControlMessage::send(p, "ApplyFilter", p);
        if (model->isBigMode()) {
            ASSERT_TRUE(manager->tiling());
            runFrames([&] { return !manager->tiling(); });
        }
        int most = 0;
        const std::string where = worst(layerImage(*model), matched(original, expected), &most);
        EXPECT_LE(most, 2) << width << " x " << height << " " << where;
        EXPECT_EQ(model->undoManager()->get_groupStack().back()->get_uiString(), "Match Color");
    }
    context->removeEventListener(listener);
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(QKMatchColorTest, NothingWithoutALayerBelow) {
    auto model = document(fixture(40, 20));
    matcher();
    model->layerManager()->matchColor();
    EXPECT_EQ(services->started, 0);
}

}  // namespace
}  // namespace editor::processor::test
