#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "aeris/display/BitmapData.h"
#include "editor/brush/QKEffectPaintTool.h"
#include "editor/brush/RetouchWorld.h"
#include "editor/processor/QKBasicColorProcessor.h"
#include "editor/processor/QKDodgeBurnProcessor.h"
#include "editor/processor/QKImageProcessorManager.h"
#include "editor/processor/QKPanelImageProcessor.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "neb/view/NEBViewClasses.h"
#include "ui/QKColumnListPanel.h"
#include "ui/QKUIClasses.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"
#include "neb/application/NEBModule.h"

namespace editor::brush::test {
namespace {

using aeris::Point;
using aeris::Rectangle;
using aeris::Value;
using processor::QKImageProcessorManager;

// A processor whose run writes nothing (a GL effect without the engine, say).
class SilentProcessor : public processor::QKImageProcessor {
public:
    bool process(app::QKModel&, const std::shared_ptr<aeris::BitmapData>&, const std::shared_ptr<aeris::BitmapData>&,
                 const std::optional<Rectangle>&, const std::vector<Value>& args) override {
        ++runs;
        lastArgs = args;
        return false;
    }
    int runs = 0;
    std::vector<Value> lastArgs;
};

// A panel effect whose panel only records that it opened; its preview is a flat colour.
class RecordingPanelProcessor : public processor::QKPanelImageProcessor {
public:
    void startUI(const std::shared_ptr<app::QKModel>& model, const std::shared_ptr<::ui::QKBasePanelModule>&) override {
        ++opened;
        if (auto working = model->layerManager()->workingBitmapData()) working->fillRect(working->rect(), 0xFF20C040);
    }
    int opened = 0;
};

// The shipped "fxbrushing" table with a few entries of the tests' own after it.
class EffectPaintTest : public RetouchWorld {
protected:
    EffectPaintTest() {
        static const bool defined = [] {
            neb::NEBViewClasses::define();
            ::ui::QKUIClasses::define();
            neb::NEBClasses::registerClass("qkeffectpainttool", neb::NEBClass::find("editor::QKEffectPaintTool"));
            neb::NEBClasses::consolidateClasses();
            return true;
        }();
        (void)defined;
        std::ifstream in(lumora::test::sourceDir() / "resource/ui/toolmanager.xml");
        std::stringstream text;
        text << in.rdbuf();
        std::string xml = text.str();
        const std::string extra =
            "<effect id='silent' processor='silentProcessor' values='7' settings='none'/>"
            "<effect id='withPanel' processor='silentProcessor'/>"
            "<effect id='panelEffect' processor='recordingPanel'/>";
        xml.insert(xml.find("</fxbrushing>"), extra);
        neb::NEBResource::loadResource(aeris::XML::parse(xml));
        loop->advance(10);
        QKEffectPaintTool::resetEffectsInfos();
        processors = neb::NEBObject::create<QKImageProcessorManager>();
        auto dodge = neb::NEBObject::create<processor::QKDodgeBurnProcessor>();
        dodge->set_id("dodgeBurnProcessor");
        auto basic = neb::NEBObject::create<processor::QKBasicColorProcessor>();
        basic->set_id("basicColorProcessor");
        silent = neb::NEBObject::create<SilentProcessor>();
        silent->set_id("silentProcessor");
        panelProcessor = neb::NEBObject::create<RecordingPanelProcessor>();
        panelProcessor->set_id("recordingPanel");
        processors->setProcessorList({dodge, basic, silent, panelProcessor});
    }
    ~EffectPaintTest() override { QKEffectPaintTool::resetEffectsInfos(); }

    std::shared_ptr<QKEffectPaintTool> openEffects(int width, int height) {
        openRetouch(width, height, "<qkeffectpainttool id='effectPaintTool' toolIdent='effectPaint' mode='paint'/>"
                                   "<qkbrushtool id='penTool' toolIdent='pen' mode='pen'/>");
        auto tool = pick<QKEffectPaintTool>("effectPaintTool");
        tip(*tool, 10, 0);
        return tool;
    }
    void choose(const std::shared_ptr<QKEffectPaintTool>& tool, const std::string& id) {
        const auto& infos = QKEffectPaintTool::effectsInfos();
        for (std::size_t i = 0; i < infos.size(); ++i)
            if (infos[i].id == id) neb::NEBControlMessage::send(tool, "effectIndex_" + std::to_string(i), nullptr);
        ASSERT_EQ(tool->get_effectsIdent(), id);
    }
    // A stroke along row y from x 20 to 40.
    void paint(const std::shared_ptr<QKEffectPaintTool>& tool, double y = 20) {
        stroke(tool, {Point(20, y), Point(25, y), Point(30, y), Point(35, y), Point(40, y)});
    }
    static std::uint32_t dodged(std::uint32_t p, double k) {
        std::uint32_t q = p & 0xFF000000u;
        for (int s : {16, 8, 0}) {
            const double c = (p >> s) & 255;
            q |= std::uint32_t(std::lround(c + (255 - c) * k)) << s;
        }
        return q;
    }

    std::shared_ptr<QKImageProcessorManager> processors;
    std::shared_ptr<SilentProcessor> silent;
    std::shared_ptr<RecordingPanelProcessor> panelProcessor;
};

TEST_F(EffectPaintTest, TheTableReadsTheShippedResource) {
    const auto& infos = QKEffectPaintTool::effectsInfos();
    ASSERT_GE(infos.size(), 4u);
    EXPECT_EQ(infos[0].id, "dodgeBurn");
    EXPECT_EQ(infos[0].uiname, "Dodge");
    EXPECT_EQ(infos[0].values, std::vector<Value>{Value("0.35")});
    EXPECT_FALSE(infos[0].doSettings);
    EXPECT_EQ(QKEffectPaintTool::getEffectsInfoForIdent("nothing such")->id, "dodgeBurn");
    struct Case {
        const char* id;
        bool settings, restart, native;
    } cases[] = {{"invert", false, true, false}, {"softSkin", true, false, true}, {"withPanel", true, false, false}};
    for (const Case& c : cases) {
        const auto* info = QKEffectPaintTool::getEffectsInfoForIdent(c.id);
        ASSERT_EQ(info->id, c.id);
        EXPECT_EQ(info->doSettings, c.settings) << c.id;
        EXPECT_EQ(info->restartOnStroke, c.restart) << c.id;
        EXPECT_EQ(info->isNative, c.native) << c.id;
    }
}

TEST_F(EffectPaintTest, StrokesPaintTheProcessedLayerOneUndoStepEach) {
    auto tool = openEffects(64, 40);
    EXPECT_EQ(tool->get_effectsIdent(), "dodgeBurn");
    const auto original = pixels(2);
    paint(tool);
    EXPECT_FALSE(tool->needsPrepare());
    EXPECT_EQ(undoDepth(), 1);
    for (int x : {22, 28, 32}) {
        const std::uint32_t want = dodged(original[std::size_t(20 * 64 + x)], 0.35);
        const std::uint32_t got = pixel(2, x, 20);
        for (int s : {16, 8, 0}) EXPECT_NEAR(int(got >> s & 255), int(want >> s & 255), 1) << x;
    }
    EXPECT_EQ(pixel(2, 30, 35), original[std::size_t(35 * 64 + 30)]);
    const auto once = pixels(2);
    model->undoManager()->undoGroup();
    EXPECT_EQ(pixels(2), original);
    model->undoManager()->redoGroup();
    EXPECT_EQ(pixels(2), once);
    // The own strokes' undo and redo keep the source.
    const auto source = tool->effectSource();
    EXPECT_FALSE(tool->needsPrepare());
    paint(tool, 30);
    EXPECT_EQ(tool->effectSource(), source);
    EXPECT_EQ(undoDepth(), 2);
}

TEST_F(EffectPaintTest, TheEraserEndErases) {
    auto tool = openEffects(64, 40);
    tool->set_penEraser(true);
    paint(tool);
    tool->set_penEraser(false);
    EXPECT_EQ(pixel(2, 26, 20), 0u);
    EXPECT_EQ(undoDepth(), 1);
}

TEST_F(EffectPaintTest, AnEffectThatWritesNothingPaintsTheLayerItself) {
    auto tool = openEffects(64, 40);
    choose(tool, "silent");
    const auto original = pixels(2);
    paint(tool);
    EXPECT_EQ(silent->runs, 1);
    // The entry's values are the run's arguments.
    EXPECT_EQ(silent->lastArgs, std::vector<Value>{Value("7")});
    int most = 0;
    const auto after = pixels(2);
    for (std::size_t i = 0; i < after.size(); ++i)
        for (int s : {0, 8, 16, 24}) most = std::max(most, std::abs(int(after[i] >> s & 255) - int(original[i] >> s & 255)));
    EXPECT_LE(most, 1);  // no red, nothing but rounding
}

TEST_F(EffectPaintTest, ValuesChooseTheOperation) {
    auto tool = openEffects(64, 40);
    choose(tool, "blackNWhite");
    paint(tool);
    const std::uint32_t p = pixel(2, 30, 20);
    EXPECT_EQ(p >> 16 & 255, p & 255);
    EXPECT_EQ(p >> 8 & 255, p & 255);
}

TEST_F(EffectPaintTest, ARestartingEffectIsMadeAnewAtEveryStrokeAndPaints) {
    auto tool = openEffects(64, 40);
    choose(tool, "invert");
    const auto original = pixels(2);
    paint(tool);
    EXPECT_EQ(pixel(2, 30, 20), original[std::size_t(20 * 64 + 30)] ^ 0x00FFFFFFu);
    EXPECT_TRUE(tool->needsPrepare());
    const int counter = tool->paintCounter();
    paint(tool);  // the inverted layer inverted again
    EXPECT_EQ(pixel(2, 30, 20), original[std::size_t(20 * 64 + 30)]);
    EXPECT_EQ(tool->paintCounter(), counter + 1);
    EXPECT_EQ(undoDepth(), 2);
}

TEST_F(EffectPaintTest, ForeignUndoLayerOrSizeChangesRecompute) {
    auto tool = openEffects(64, 40);
    auto pen = std::static_pointer_cast<QKBrushTool>(manager->getToolForID("penTool"));
    paint(tool);
    ASSERT_FALSE(tool->needsPrepare());
    // Another tool's stroke undone: the layer changed under the source.
    manager->setCurrentTool("penTool");
    stroke(pen, {Point(5, 5), Point(10, 5)});
    manager->setCurrentTool("effectPaintTool");
    paint(tool);
    ASSERT_FALSE(tool->needsPrepare());
    model->undoManager()->undoGroup();  // own stroke
    EXPECT_FALSE(tool->needsPrepare());
    model->undoManager()->undoGroup();  // the pen's
    EXPECT_TRUE(tool->needsPrepare());
    paint(tool);
    EXPECT_FALSE(tool->needsPrepare());
    tool->modelSizeChanged();
    EXPECT_TRUE(tool->needsPrepare());
    paint(tool);
    tool->layerChanged();
    EXPECT_TRUE(tool->needsPrepare());
}

TEST_F(EffectPaintTest, AnEffectWithSettingsWaitsForItsPanel) {
    auto tool = openEffects(64, 40);
    choose(tool, "withPanel");  // its processor has no panel: effectsSettings does nothing
    const auto original = pixels(2);
    paint(tool);
    EXPECT_EQ(pixels(2), original);
    EXPECT_TRUE(tool->settingsPending());
    loop->advance(QKEffectPaintTool::SETTINGS_DELAY_MS - 10);
    EXPECT_TRUE(tool->settingsPending());
    loop->advance(20);
    EXPECT_FALSE(tool->settingsPending());
    // The panel's result: the preview in the working bitmap.
    auto preview = model->layerManager()->beginPreviewBitmap();
    ASSERT_TRUE(preview);
    preview->fillRect(preview->rect(), 0xFF3060C0);
    neb::NEBControlMessage::send(tool, QKImageProcessorManager::FILTER_APPLY_DONE_SELECTOR, processors);
    EXPECT_FALSE(tool->needsPrepare());
    paint(tool);
    EXPECT_EQ(pixel(2, 30, 20), 0xFF3060C0u);
    EXPECT_EQ(pixel(2, 30, 35), original[std::size_t(35 * 64 + 30)]);
    // After a cancel the next touch asks again.
    tool->setNeedNewFilterRun(true);
    neb::NEBControlMessage::send(tool, QKImageProcessorManager::CANCEL_FILTER_SELECTOR, processors);
    paint(tool, 30);
    EXPECT_TRUE(tool->settingsPending());
    EXPECT_EQ(undoDepth(), 1);
}

// Through the processor manager: chosen, the panel opens at once; Apply hands the preview
// over without an undo step of its own; strokes then paint it.
TEST_F(EffectPaintTest, ThePanelsResultBecomesTheSource) {
    auto tool = openEffects(64, 40);
    choose(tool, "panelEffect");
    EXPECT_EQ(panelProcessor->opened, 1);
    EXPECT_FALSE(processors->get_createUndos());
    processors->applyFilter(model, panelProcessor);
    EXPECT_TRUE(processors->get_createUndos());
    EXPECT_EQ(undoDepth(), 0);
    EXPECT_FALSE(tool->needsPrepare());
    paint(tool);
    EXPECT_EQ(pixel(2, 30, 20), 0xFF20C040u);
    EXPECT_EQ(undoDepth(), 1);
    // Later: a touch with the source invalid opens the panel 100 ms after it.
    tool->setNeedNewFilterRun(true);
    paint(tool, 30);
    EXPECT_EQ(panelProcessor->opened, 1);
    loop->advance(QKEffectPaintTool::SETTINGS_DELAY_MS + 1);
    EXPECT_EQ(panelProcessor->opened, 2);
    processors->cancelFilter(*model, panelProcessor);
    EXPECT_TRUE(tool->needsPrepare());
    EXPECT_EQ(undoDepth(), 1);
}

TEST_F(EffectPaintTest, TheChooserListsTheEffects) {
    auto tool = openEffects(64, 40);
    ::ui::QKThemeClasses::define();
    ::ui::QKTheme::resetPoolForTesting();
    auto theme = neb::NEBObject::create<::ui::QKTheme>();
    neb::NEBResource::loadResource(aeris::XML::parse(
        "<resource><moduleResource id='chooser'><qkcolumnlistpanelmodule id='chooser' view='chooserView' "
        "listView='chooserGrid' refdispatcher='chooserRefs'><objects><qkpanelview id='chooserView' width='340' "
        "height='320'><text id='chooserTitle' width='300' height='22'/>"
        "<qkcolumnlistpanelview id='chooserGrid' width='300' height='200'/></qkpanelview>"
        "<referenceDispatcher id='chooserRefs'><objRef refId='chooserTitle' refName='titleText'/>"
        "</referenceDispatcher></objects></qkcolumnlistpanelmodule></moduleResource></resource>"));
    loop->advance(10);
    auto panel =
        std::dynamic_pointer_cast<::ui::QKColumnListPanelModule>(neb::NEBModule::createFromResource("chooser"));
    ASSERT_TRUE(panel && panel->get_listView());
    panel->set_refID("effectChooser");
    tool->setupPanel(panel);
    auto title = std::dynamic_pointer_cast<neb::NEBText>(panel->get_refDispatcher()->getReference(aeris::Value("titleText")));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->get_text(), "Effects");
    const auto& infos = QKEffectPaintTool::effectsInfos();
    ASSERT_EQ(panel->get_itemList().size(), infos.size());
    // Without the GL engine the native effects cannot be chosen.
    for (std::size_t i = 0; i < infos.size(); ++i)
        EXPECT_EQ(panel->get_itemList().at(i).get("disabled").asBool(), infos[i].isNative) << infos[i].id;
    // Four columns when the document's container is wider than high, else three.
    struct Case {
        double width, height;
        int columns;
    } cases[] = {{800, 600, 4}, {600, 800, 3}, {700, 700, 3}};
    for (const Case& c : cases) {
        auto container = neb::NEBObject::create<neb::NEBView>();
        container->sizeTo(c.width, c.height);
        model->setContainerView(container);
        tool->setupPanel(panel);
        EXPECT_EQ(panel->get_listView()->get_columnCount(), c.columns) << c.width << " x " << c.height;
        EXPECT_EQ(panel->get_itemList().size(), infos.size());  // filled anew, not appended
    }
    model->setContainerView(nullptr);
    panel->deleteModule();
    ::ui::QKTheme::resetPoolForTesting();
}

}  // namespace
}  // namespace editor::brush::test

namespace editor::brush::test {
namespace {

// Over 2048 pixels a side the layer's own pixels are the full-resolution ones; the
// effect is made tile by tile from them, and pixel draw reads its colours there too.
TEST_F(EffectPaintTest, BigLayersUseTheirFullResolutionPixels) {
    auto tool = openEffects(2100, 24);
    ASSERT_TRUE(model->isBigMode());
    auto& layers = *model->layerManager();
    auto layer = model->layerList()[2];
    auto full = [&](int x, int y) {
        auto big = layers.lockLayerBigBitmapData(*layer);
        const std::uint32_t p = big->getPixel32(x, y);
        layers.unlockLayerBigBitmapData(*layer, false);
        return p;
    };
    const std::uint32_t before = full(2070, 12);
    stroke(tool, {Point(2060, 12), Point(2065, 12), Point(2070, 12), Point(2075, 12), Point(2080, 12)});
    EXPECT_EQ(undoDepth(), 1);
    const std::uint32_t want = dodged(before, 0.35), got = full(2070, 12);
    for (int s : {16, 8, 0}) EXPECT_NEAR(int(got >> s & 255), int(want >> s & 255), 1);
    ASSERT_TRUE(tool->effectSource());
    EXPECT_EQ(tool->effectSource()->width(), 2100);
}

}  // namespace
}  // namespace editor::brush::test
