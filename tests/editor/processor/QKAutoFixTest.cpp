/*
 * Checks the automatic tone correction at three levels: the arithmetic from histograms to values,
 * the GL measurement and correction against a CPU formula, and the manager's tiled run with undo
 * and failure. The GL tests share a fixture that registers one processor under a fixed id, which
 * the manager then uses to find it. Rendered pixels are compared with a small tolerance, while
 * restored or untouched layers must match exactly. The last test covers where shader text is
 * looked up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ProcessorFixture.h"
#include "editor/processor/QKAutoFixProcessor.h"
#include "editor/processor/QKProcessorShaders.h"

namespace editor::processor::test {
namespace {

using Values = QKAutoFixProcessor::Values;

// Builds a 256-level histogram from sparse pairs. A level listed twice keeps its last count, and
// levels must lie in 0..255 because the index is unchecked.
std::vector<double> levels(std::initializer_list<std::pair<int, double>> counts) {
    std::vector<double> h(256, 0);
    for (auto [level, count] : counts) h[std::size_t(level)] = count;
    return h;
}

TEST(QKAutoFixValuesTest, MeasurementsFromTheHistograms) {
    // Levels 5 to 250, inner mean 191.5: M = 0.5, A = 0.75, centre 1 + 1.414 x 0.5.
    Values v = QKAutoFixProcessor::valuesFromHistograms(levels({{5, 1}, {250, 4}, {144, 1}}),
                                                        levels({{40, 3}, {200, 1}}), 1);
    EXPECT_DOUBLE_EQ(v.minLum, 5 / 255.0);
    EXPECT_DOUBLE_EQ(v.maxLum, 250 / 255.0);
    EXPECT_NEAR(v.centerLum, 1.707, 1e-9);
    EXPECT_DOUBLE_EQ(v.maxSat, 200 / 255.0);
    // Inner mean 127: A = 126 / 254, U = 2 x (0.5 - A).
    v = QKAutoFixProcessor::valuesFromHistograms(levels({{5, 1}, {250, 1}, {126, 1}, {127, 1}}), levels({{0, 1}}), 0.5);
    // A mean just below the middle takes the reciprocal branch: U is about 0.00787, so the
    // exponent is 1 / 1.01113, slightly under 1, and brightens.
    EXPECT_NEAR(v.centerLum, 1 / (1 + 1.414 * (2 * (0.5 - 126.0 / 254))), 1e-12);
    EXPECT_NEAR(v.centerLum, 0.98899, 1e-5);
    EXPECT_DOUBLE_EQ(v.amount, 0.5);
    // Grey: saturation 0 everywhere gives 1, not 0.
    EXPECT_DOUBLE_EQ(v.maxSat, 1);
    // Only black and white: no inner mean, so no mid-tone correction (not NaN).
    v = QKAutoFixProcessor::valuesFromHistograms(levels({{0, 10}, {255, 4}}), levels({{0, 14}}), 1);
    EXPECT_DOUBLE_EQ(v.centerLum, 1);
    EXPECT_DOUBLE_EQ(v.minLum, 0);
    EXPECT_DOUBLE_EQ(v.maxLum, 1);
}

// The correction program's formula, for straight colours 0..1.
std::uint32_t reference(std::uint32_t word, const Values& v) {
    // The words hold premultiplied ARGB, so each channel is divided by alpha before the correction
    // and multiplied by it again at the end.
    const double a = (word >> 24) / 255.0;
    // Fully transparent pixels leave here, before the division by alpha.
    if (a == 0) return 0;
    double rgb[3] = {((word >> 16) & 0xFF) / 255.0 / a, ((word >> 8) & 0xFF) / 255.0 / a, (word & 0xFF) / 255.0 / a};
    double s[3];
    // At least one level wide, so a layer of a single luminance does not divide by zero.
    const double range = std::max(v.maxLum - v.minLum, 1 / 255.0);
    for (int c = 0; c < 3; ++c) {
        rgb[c] = std::clamp(rgb[c], 0.0, 1.0);
        // Stretches the measured range to 0..1, then applies the exponent: above 1 darkens the
        // mid-tones, below 1 brightens them, and 0 and 1 stay put.
        s[c] = std::pow(std::clamp((rgb[c] - v.minLum) / range, 0.0, 1.0), v.centerLum);
    }
    const double l = 0.299 * s[0] + 0.587 * s[1] + 0.114 * s[2];
    // A maximum saturation of 0.8 gives a boost of 1.25; anything at or below 0.5 gives 2.
    const double boost = std::min(1 / std::max(v.maxSat, 0.5), 2.0);
    std::uint32_t out = word & 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
        const double corrected = std::clamp(l + (s[c] - l) * boost, 0.0, 1.0);
        const double mixed = rgb[c] + (corrected - rgb[c]) * std::clamp(v.amount, 0.0, 1.0);
        // The shifts are 16, 8 and 0 for red, green and blue. The mix stays within 0..1, so no
        // byte spills into its neighbour.
        out |= std::uint32_t(std::lround(mixed * a * 255)) << (16 - 8 * c);
    }
    return out;
}

class AutoFixTest : public ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        autoFix->set_id("autoFixProcessor");
        manager->setProcessorList({autoFix});
    }
    // Within 2 of 255 in every byte.
    static void expectNear(const std::vector<std::uint32_t>& got, const std::vector<std::uint32_t>& want) {
        // Stops this helper before unequal sizes could be indexed out of range; the calling test
        // itself carries on.
        ASSERT_EQ(got.size(), want.size());
        int worst = 0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            for (int s = 0; s < 32; s += 8) {
                const int d = std::abs(int((got[i] >> s) & 0xFF) - int((want[i] >> s) & 0xFF));
                if (d > worst) worst = d, at = i;
            }
        // The message reads the pixel only on failure, when a difference was found and the index
        // is therefore valid.
        EXPECT_LE(worst, 2) << "pixel " << at << ": " << std::hex << got[at] << " against " << want[at];
    }
    std::shared_ptr<QKAutoFixProcessor> autoFix = neb::NEBObject::create<QKAutoFixProcessor>();
};

TEST_F(AutoFixTest, TheGLMeasurementAndCorrectionMatchTheFormula) {
    // Luminance from 40 to 200 and a little colour.
    auto image = std::make_shared<aeris::BitmapData>(64, 16, true, 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            // Runs from 40 at x = 0 to 200 at x = 63, so blue peaks at 210 and no channel
            // overflows its byte.
            const std::uint32_t g = 40 + std::uint32_t(x * 160 / 63);
            image->setPixel32(x, y, 0xFF000000u | g << 16 | (g * 9 / 10) << 8 | std::min(255u, g + 10));
        }
    makeDocument(64, 16);
    ASSERT_EQ(device->createContext(), 0);
    auto measured = autoFix->aquireBitmap(image, {aeris::Value("0.5")});
    // Released before the assertion below, which would otherwise leave the test with the context
    // still open.
    device->destroyContext();
    ASSERT_TRUE(measured) << (host->lines.empty() ? "" : host->lines[0]);
    // The darkest column is (40, 36, 50), a luminance of about 38.8.
    EXPECT_NEAR(measured->minLum * 255, 0.299 * 40 + 0.587 * 36 + 0.114 * 50, 1.5);
    // The widest channel spread relative to the largest channel is 14 / 50 = 0.28, in that same
    // column.
    EXPECT_LT(measured->maxSat, 0.3);
    EXPECT_DOUBLE_EQ(measured->amount, 0.5);

    auto result = std::make_shared<aeris::BitmapData>(64, 16, true, 0);
    ASSERT_TRUE(autoFix->process(*model, image, result, std::nullopt, {aeris::Value(0.75)}));
    Values v = *measured;
    // The measurement was taken with amount 0.5 but the run used 0.75, so only the amount is
    // replaced for the reference.
    v.amount = 0.75;
    std::vector<std::uint32_t> want;
    for (std::uint32_t w : lumora::test::wordsOf(*image)) want.push_back(reference(w, v));
    expectNear(lumora::test::wordsOf(*result), want);
}

TEST_F(AutoFixTest, TilesShareOneMeasurementAndEqualOneWholeRun) {
    makeDocument(2100, 8);
    const auto layer = layerCopy();
    auto whole = std::make_shared<aeris::BitmapData>(2100, 8, true, 0);
    // One untiled run over the untouched copy gives the expected picture. Tiles that each measured
    // their own part would stretch differently and drift from it.
    ASSERT_TRUE(autoFix->process(*model, layer, whole));
    manager->applyFilterDirect(model, "autoFixProcessor");
    EXPECT_EQ(runFrames(), 3);
    EXPECT_TRUE(host->lines.empty()) << host->lines[0];
    expectNear(layerWords(), lumora::test::wordsOf(*whole));
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Auto Fix");
    model->undoManager()->undoGroup();
    // Undo must bring back the exact words, so no tolerance here.
    EXPECT_EQ(layerWords(), lumora::test::wordsOf(*layer));
}

// The engine answers a failure for the chosen command sequence.
class FailingSequences : public extension::QKDeviceExtensionWrapper {
public:
    int executeSequence(const extension::ByteArrayPtr& commands) override {
        // Counts from 1, so the default failAt of 0 never matches. The failing call does not reach
        // the real engine.
        return ++runs == failAt ? -1100 : QKDeviceExtensionWrapper::executeSequence(commands);
    }
    int runs = 0;
    int failAt = 0;
};

TEST_F(AutoFixTest, AFailedTileLeavesTheLayerAndNoStep) {
    makeDocument(2100, 8);
    const auto before = layerWords();
    auto failing = std::make_shared<FailingSequences>();
    failing->failAt = 2;  // the second tile
    // Must be in place before the filter starts, so that its sequences go through the failing
    // wrapper.
    extension::QKExtensionWrapper::InstanceScope scope(failing);
    manager->applyFilterDirect(model, "autoFixProcessor");
    runFrames();
    EXPECT_FALSE(manager->tiling());
    // The first tile succeeded, yet nothing of it may show in the layer.
    EXPECT_EQ(layerWords(), before);
    EXPECT_FALSE(model->undoManager()->canUndo());
    ASSERT_GE(host->lines.size(), 2u);
    EXPECT_EQ(host->lines[0], "cmdSequenceFailed!: err=-1100");
}

TEST(QKProcessorShadersTest, TheLibraryComesFirstTheBuiltInsFillIn) {
    EXPECT_NE(QKProcessorShaders::getShaderSourceForName("autoFixShader").find("centerLum"), std::string::npos);
    EXPECT_EQ(QKProcessorShaders::getShaderSourceForName("noSuchShader"), "");
    QKProcessorShaders::setLookup([](const std::string& name) -> std::optional<std::string> {
        if (name == "aquireShader") return std::string("library text");
        // An empty optional means the lookup does not know the name, and the built-in text is used
        // instead.
        return std::nullopt;
    });
    EXPECT_EQ(QKProcessorShaders::getShaderSourceForName("aquireShader"), "library text");
    EXPECT_NE(QKProcessorShaders::getShaderSourceForName("genericVertexShader"), "");
    // The lookup is static and would outlive this test, so it is cleared for those that follow.
    QKProcessorShaders::setLookup(nullptr);
}

}  // namespace
}  // namespace editor::processor::test
