/*
 * Drives the selection transform through panel messages and direct setters, and checks the mask,
 * the preview and the undo histories it leaves behind. Each test starts the processor on a small
 * document, changes position, rotation, scale or the expand amount, and ends with apply or cancel,
 * which also closes the panel. The transform works on a separate copy of the mask, so the
 * document's selection changes on apply alone. For the expand passes a recording engine replaces
 * the GL one, and the command bytes it receives are compared with a sequence built by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "ProcessorFixture.h"
#include "TransformFixture.h"
#include "aeris/core/ByteArray.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "aeris/ext/StatusEvent.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKModelServices.h"
#include "editor/app/QKSelection.h"
#include "editor/processor/QKSelectionTransformProcessor.h"
#include "extension/QKGLCommandSequence.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/controls/NEBSlider.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/theme/NEBSliderTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "ui/QKBasePanelModule.h"

namespace editor::processor::test {
namespace {

// A GL engine that accepts every call and keeps the sequences it was asked to run.
class RecordingEngine : public extension::QKExtensionWrapper {
public:
    // A return of 0 stands for success, so the processor goes through its whole GL setup without a
    // real context.
    bool isAvailable(const std::string&) override { return true; }
    int createContext() override { return 0; }
    int destroyContext() override { return 0; }
    int createFilterEx(int, int, const std::optional<std::string>&, const std::optional<std::string>&) override {
        return 0;
    }
    int prepareTextureEmpty(int, std::uint32_t, std::uint32_t, int, int) override { return 0; }
    int prepareTextureFromBitmapData(int, const std::shared_ptr<aeris::BitmapData>&, int, int) override { return 0; }
    int destroyFilter() override { return 0; }
    int asyncJoin() override { return 0; }
    int asyncInterrupt() override {
        // Interrupts and runs go into one list, so a test can check that the old run is stopped
        // before a new one begins.
        calls.push_back("interrupt");
        return 0;
    }
    int asyncReadPixels(const std::shared_ptr<aeris::BitmapData>& target) override {
        // Opaque green occurs nowhere in the masks, so its presence proves that the pixels were
        // read back.
        target->fillRect(target->rect(), 0xFF00FF00);
        return 0;
    }
    int asyncExecuteSequence(const std::shared_ptr<aeris::ByteArray>& commands) override {
        calls.push_back("run");
        // The bytes are copied, because the caller owns the array and may reuse or free it after
        // the call.
        runs.emplace_back(commands->data(), commands->data() + commands->length());
        return 0;
    }
    std::vector<std::string> calls;
    std::vector<std::vector<std::uint8_t>> runs;
};

// A 48 x 40 document with an asymmetric hard selection (an "L"), the processor and a
// stand-in of its panel.
class SelectionTransformTest : public ProcessorFixture {
protected:
    static constexpr int W = 48, H = 40;
    // The document's size and its selection: by default an asymmetric "L".
    virtual aeris::Point size() const { return aeris::Point(W, H); }
    // The upright arm covers columns 10 to 15 and rows 8 to 29, the foot columns 10 to 29 and rows
    // 24 to 29. The bounds are therefore 20 x 22 from (10, 8), and a wrong turn or a flip would
    // show.
    virtual bool selected(int x, int y) const {
        return (x >= 10 && x < 16 && y >= 8 && y < 30) || (x >= 10 && x < 30 && y >= 24 && y < 30);
    }
    void SetUp() override {
        ProcessorFixture::SetUp();
        // The undo texts are compared in English, so the region is fixed.
        neb::NEBObject::create<RegionLocale>()->useRegion("en-US");
        processor->set_id("selectionTransformProcessor");
        manager->setProcessorList({processor});
        services->processor = processor;
        services->manager = manager;
        // Installed with the processor and the manager already filled in, before the canvas is
        // created.
        app::QKModelServices::install(services);
        module->set_refID("transformModule");
        module->set_refDispatcher(dispatcher);
        const int w = int(size().x), h = int(size().y);
        makeDocument(w, h);
        canvas = neb::NEBObject::create<app::QKEditorView>();
        canvas->sizeTo(w + 20, h + 150);
        canvas->set_model(model);
        canvas->sizeTo(w + 20, h + 150);
        canvas->layerInserted(model->layerList()[0], 0);
        canvas->setupView(w + 20, h + 150);
        auto mask = model->selection()->bitmapData();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) mask->setPixel32(x, y, selected(x, y) ? 0xFFFFFFFF : 0x00FFFFFF);
        // The pixels are written directly, so the selection is told that it is no longer empty and
        // then updated. The working rectangle is set up after that.
        model->selection()->setEmpty(false);
        model->selection()->update();
        model->setupWorkingRect();
        // The range ends at 20 on both sides, the limits the amount test expects for typed
        // numbers.
        slider->set_minValue(-20);
        slider->set_maxValue(20);
        dispatcher->addReference(slider, "valueSlider");
        dispatcher->addReference(field, "valueField");
    }
    void TearDown() override {
        // The shared services are removed and the canvas lets go of the model before the base
        // class takes the document down.
        app::QKModelServices::install(nullptr);
        canvas->set_model(nullptr);
        ProcessorFixture::TearDown();
    }
    // The module already holds its dispatcher with the slider and the field, so the processor can
    // find its controls during setup.
    void start() {
        manager->startUIFilter(model, processor, nullptr);
        neb::NEBControlMessage::send(processor, ::ui::QKBasePanelModule::SELECTOR_SETUP, module);
    }
    void closePanel() { neb::NEBControlMessage::send(processor, ::ui::QKBasePanelModule::SELECTOR_WILL_CLOSE, module); }
    // Apply is followed by one turn of the loop, so that deferred work is done before the panel
    // closes. The mask can be read as soon as this returns.
    void apply() {
        neb::NEBControlMessage::send(processor, "ApplyTransform", nullptr);
        loop.loop()->advance(1);
        closePanel();
    }
    void cancel() {
        neb::NEBControlMessage::send(processor, "CancelTransform", nullptr);
        closePanel();
    }
    // Keeps the alpha alone, row by row. The colour beneath is left out because it does not belong
    // to the selection: unselected pixels here are white with alpha 0.
    std::vector<std::uint32_t> maskWords() const {
        auto mask = model->selection()->bitmapData();
        std::vector<std::uint32_t> words;
        for (int y = 0; y < model->height(); ++y)
            for (int x = 0; x < model->width(); ++x) words.push_back(mask->getPixel32(x, y) >> 24);
        return words;
    }
    std::uint32_t alphaAt(int x, int y) const { return model->selection()->bitmapData()->getPixel32(x, y) >> 24; }

    std::shared_ptr<QKSelectionTransformProcessor> processor = neb::NEBObject::create<QKSelectionTransformProcessor>();
    std::shared_ptr<ProcessorServices> services = std::make_shared<ProcessorServices>("selectionTransformProcessor");
    std::shared_ptr<::ui::QKBasePanelModule> module = neb::NEBObject::create<::ui::QKBasePanelModule>();
    std::shared_ptr<neb::NEBReferenceDispatcher> dispatcher = neb::NEBObject::create<neb::NEBReferenceDispatcher>();
    std::shared_ptr<app::QKEditorView> canvas;
    // The panel's slider draws through the framework's look.
    std::shared_ptr<neb::NEBDefaultTheme> theme = neb::NEBObject::create<neb::NEBDefaultTheme>();
    std::shared_ptr<neb::NEBSliderTheme> sliderTheme = neb::NEBObject::create<neb::NEBSliderTheme>();
    std::shared_ptr<neb::NEBSlider> slider = neb::NEBObject::create<neb::NEBSlider>();
    std::shared_ptr<FakeField> field = neb::NEBObject::create<FakeField>();
};

TEST_F(SelectionTransformTest, TheWorkingMaskHasAMarginAndThePreviewLiesAboveTheLayers) {
    start();
    auto data = processor->transformData();
    ASSERT_NE(data, nullptr);
    // The "L" spans 20 x 22 pixels.
    EXPECT_EQ(data->width(), 20 + 40);
    EXPECT_EQ(data->height(), 22 + 40);
    // Document pixel (10, 8), the first of the upright arm, lies at (20, 20). Column 19 is margin,
    // and column 30 is document column 20, to the right of the arm.
    EXPECT_EQ(data->getPixel32(20, 20) >> 24, 0xFFu);
    EXPECT_EQ(data->getPixel32(19, 20) >> 24, 0u);
    EXPECT_EQ(data->getPixel32(30, 20) >> 24, 0u);
    auto layers = model->editorView()->layerSprite;
    ASSERT_GT(layers->numChildren(), 0);
    // The last child is drawn on top, so the preview covers the layers.
    EXPECT_EQ(layers->getChildAt(layers->numChildren() - 1), processor->transformContainer());
    // In this mode the mask's alpha removes what was drawn beneath it in the container, so the
    // selected part is left clear.
    EXPECT_EQ(processor->transformBitmap()->blendMode(), "erase");
    cancel();
    EXPECT_EQ(processor->transformContainer(), nullptr);
    // Closing must take the container out of the list without leaving a gap.
    for (int i = 0; i < layers->numChildren(); ++i) EXPECT_NE(layers->getChildAt(i), nullptr);
}

TEST_F(SelectionTransformTest, TheStartRectangleIsACopyOfTheSelectionBounds) {
    start();
    const aeris::Rectangle before = processor->startRect();
    // Selecting the whole document moves the bounds to its edges. A start rectangle shared with
    // the selection would follow them.
    model->selection()->bitmapData()->fillRect(model->selection()->bitmapData()->rect(), 0xFFFFFFFF);
    model->selection()->update();
    EXPECT_EQ(processor->startRect(), before);
    cancel();
}

TEST_F(SelectionTransformTest, ApplyIsOneStepWithExactUndoAndRedo) {
    struct Case {
        const char* name;
        double rotation;
    };
    const Case cases[] = {
        {"no change returns the mask", 0},
        {"rotate 90 degrees", std::numbers::pi / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = maskWords();
        const int depth = model->undoManager()->get_stackCounter();
        start();
        processor->setRotation(c.rotation);
        // The position is where the top left corner of the bounds goes: (10, 8) moves to (30, 10),
        // with the rest turned about it. Row 8 then fills the pixel column just left of 30, which
        // is 29, or 37 - 8.
        if (c.rotation != 0) processor->setPosition(30, 10);
        apply();
        EXPECT_EQ(model->undoManager()->get_stackCounter(), depth + 1);
        EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Apply Transform");
        const auto after = maskWords();
        if (c.rotation == 0) {
            // An apply without a change must give back the exact mask, so resampling may not
            // soften the edges.
            EXPECT_EQ(after, before);
        } else {
            // Mask pixel (x, y) lands on (37 - y, x).
            // Vertical arm x 10..15, y 8..29 -> band y 10..15, x 8..29.
            EXPECT_EQ(alphaAt(20, 12), 0xFFu);
            // Horizontal arm x 10..29, y 24..29 -> band x 8..13, y 10..29.
            EXPECT_EQ(alphaAt(11, 25), 0xFFu);
            // Traced back, this is mask pixel (25, 12), above the foot and right of the arm. The
            // next one comes from (33, 25), past the end of the foot.
            EXPECT_EQ(alphaAt(25, 25), 0u);
            EXPECT_EQ(alphaAt(12, 33), 0u);
        }
        model->undoManager()->undoGroup();
        EXPECT_EQ(maskWords(), before);
        model->undoManager()->redoGroup();
        EXPECT_EQ(maskWords(), after);
        // Returns to the original mask, so the next case starts from the same one.
        model->undoManager()->undoGroup();
    }
}

TEST_F(SelectionTransformTest, ADragShowsThePreviewUnsmoothedUntilTheFingerLifts) {
    start();
    const aeris::Point from(20, 20), to(26, 23);
    // Starting the drag turns smoothing off, and lifting the finger turns it on again.
    processor->startPointTracking(*canvas, from, nullptr);
    EXPECT_FALSE(processor->transformBitmap()->smoothing());
    processor->currentPointTracking(*canvas, from, to, from, nullptr);
    processor->endPointTracking(*canvas, from, to, to, nullptr);
    EXPECT_TRUE(processor->transformBitmap()->smoothing());
    // The preview follows the moved position.
    EXPECT_EQ(processor->transformBitmap()->matrix(), processor->createTransformMatrix());
    cancel();
}

TEST_F(SelectionTransformTest, MovedOffTheDocumentClearsTheSelection) {
    const auto before = maskWords();
    start();
    // The position 148 is far beyond the right edge at 48, so no pixel lands in the document. It
    // still counts as a change and can be undone.
    processor->setPosition(W + 100, 0);
    apply();
    EXPECT_TRUE(model->selection()->empty());
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Apply Transform");
    model->undoManager()->undoGroup();
    EXPECT_EQ(maskWords(), before);
}

TEST_F(SelectionTransformTest, CancelChangesNothing) {
    const auto before = maskWords();
    const int depth = model->undoManager()->get_stackCounter();
    start();
    processor->setRotation(0.4);
    processor->setScale(2, 2);
    cancel();
    EXPECT_EQ(maskWords(), before);
    EXPECT_EQ(model->undoManager()->get_stackCounter(), depth);
    // The working copy is given up on Cancel along with the preview.
    EXPECT_EQ(processor->transformData(), nullptr);
}

// A band 2080 pixels long and 20 high: too long for the working bitmap at full size.
class WideSelectionTransformTest : public SelectionTransformTest {
protected:
    // Long enough to need reducing, while the height stays small.
    aeris::Point size() const override { return aeris::Point(2100, 40); }
    bool selected(int x, int y) const override { return x >= 10 && x < 2090 && y >= 10 && y < 30; }
};

TEST_F(WideSelectionTransformTest, IsScaledDownByOneFactorAndComesBackOnApply) {
    start();
    const aeris::Point c = processor->scaleCorrection();
    // The working bitmap may be 2048 wide, and two margins of 20 leave 2008 for the 2080 columns
    // of the band, a factor of about 1.036.
    EXPECT_DOUBLE_EQ(c.x, 2080.0 / 2008);
    // The same factor across: a grow by n working pixels is round, not stretched.
    EXPECT_DOUBLE_EQ(c.y, c.x);
    EXPECT_LE(processor->transformData()->width(), 2048);
    // The 20 rows shrink to a little over 19, and the margins bring that to about 60. A band kept
    // at its own height across would also fit, so the equal factors above are the stricter check.
    EXPECT_LT(processor->transformData()->height(), 64);
    apply();
    // Finds the box around the pixels whose alpha is not 0. One pixel of tolerance allows for the
    // soft edge of scaling down and up again.
    const aeris::Rectangle r = model->selection()->bitmapData()->getColorBoundsRect(0xFF000000, 0, false);
    EXPECT_NEAR(r.x, 10, 1);
    EXPECT_NEAR(r.y, 10, 1);
    EXPECT_NEAR(r.right(), 2090, 1);
    EXPECT_NEAR(r.bottom(), 30, 1);
    EXPECT_EQ(alphaAt(1000, 20), 0xFFu);
    EXPECT_EQ(alphaAt(1000, 4), 0u);
}

// The sequence the passes must be: "type", then n - 1 ping-pong passes from texture 0,
// the last one into the output.
std::vector<std::uint8_t> expectedPasses(double type, const std::vector<int>& chain) {
    // The chain lists the textures read, one pass for each. For {0, 1, 2} the passes go from 0 to
    // 1, from 1 to 2 and from 2 to the output; for {0} the loop is skipped and the single pass
    // goes straight out.
    extension::QKGLCommandSequence seq;
    seq.setParamFloat("type", type);
    seq.setMainTexture(0);
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        seq.setRenderTarget(chain[i + 1]);
        seq.clear(7);
        seq.draw();
        // What was just drawn becomes the input of the next pass.
        seq.setMainTexture(std::uint32_t(chain[i + 1]));
    }
    seq.setRenderTarget(-1);
    seq.clear(7);
    seq.draw();
    // Reading back comes after the last draw, when the output is complete.
    seq.getPixels();
    const auto& b = *seq.sequence();
    // The bytes are copied out because the sequence ends with this function.
    return {b.data(), b.data() + b.length()};
}

TEST_F(SelectionTransformTest, ExpandRunsOnePassPerWholePixelPingPongingFromTheStartMask) {
    auto engine = std::make_shared<RecordingEngine>();
    extension::QKExtensionWrapper::InstanceScope scope(engine);
    struct Case {
        double amount;
        double type;
        std::vector<int> chain;  // textures read, in order
    };
    // The sign selects the type, 0 to grow and 1 to shrink, and the size gives the number of
    // passes. An amount of 0.5 still gets one pass. Each chain starts at texture 0, so amounts do
    // not build on one another.
    const Case cases[] = {
        {1, 0.0, {0}}, {2, 0.0, {0, 1}}, {3, 0.0, {0, 1, 2}}, {-3, 1.0, {0, 1, 2}}, {0.5, 0.0, {0}},
    };
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        // Both records are cleared, so the checks see this amount's run and nothing from the one
        // before.
        engine->runs.clear();
        engine->calls.clear();
        processor->applyFilter(c.amount);
        ASSERT_EQ(engine->runs.size(), 1u);
        EXPECT_EQ(engine->runs[0], expectedPasses(c.type, c.chain));
        EXPECT_EQ(engine->calls.front(), "interrupt");
    }
    // Back to 0: no pass, the running one is stopped, the mask drawn afresh.
    engine->runs.clear();
    engine->calls.clear();
    // The mask is wiped first, so a filled pixel afterwards proves that amount 0 redraws it
    // without any GL run.
    processor->transformData()->fillRect(processor->transformData()->rect(), 0);
    processor->applyFilter(0);
    EXPECT_TRUE(engine->runs.empty());
    EXPECT_EQ(engine->calls, std::vector<std::string>{"interrupt"});
    EXPECT_EQ(processor->transformData()->getPixel32(20, 20) >> 24, 0xFFu);
    cancel();
}

TEST_F(SelectionTransformTest, SetExpandIsOneUndoablePanelStep) {
    auto engine = std::make_shared<RecordingEngine>();
    extension::QKExtensionWrapper::InstanceScope scope(engine);
    start();
    processor->setExpand(3);
    EXPECT_EQ(processor->value(), 3);
    // The panel has an undo history of its own, apart from the document's.
    EXPECT_EQ(processor->undoManager()->getUndoString(), "Undo Set Expand");
    processor->setExpand(-2);
    EXPECT_EQ(processor->value(), -2);
    // Cleared so that the one run counted next is the one undo starts.
    engine->runs.clear();
    processor->undoManager()->undoGroup();
    EXPECT_EQ(processor->value(), 3);
    ASSERT_EQ(engine->runs.size(), 1u);
    // Going from -2 back to 3 runs the three passes for 3 from the start mask, not five passes on
    // top of the shrunken one.
    EXPECT_EQ(engine->runs[0], expectedPasses(0.0, {0, 1, 2}));
    processor->undoManager()->redoGroup();
    EXPECT_EQ(processor->value(), -2);
    EXPECT_EQ(engine->runs.back(), expectedPasses(1.0, {0, 1}));
    // The document history is untouched until Apply.
    const int depth = model->undoManager()->get_stackCounter();
    cancel();
    EXPECT_EQ(model->undoManager()->get_stackCounter(), depth);
}

TEST_F(SelectionTransformTest, TheFieldTheSlidersAndTheBarSetTheAmountWithinItsRange) {
    auto engine = std::make_shared<RecordingEngine>();
    extension::QKExtensionWrapper::InstanceScope scope(engine);
    start();
    struct Case {
        const char* name;
        std::function<void()> act;
        double value;
        int steps;  // panel steps added
    };
    // The messages have no sender, so the processor gets its value from the registered controls
    // or, for the bar, from the data.
    auto send = [&](const char* selector, const aeris::Value& data = nullptr) {
        auto m = std::make_shared<neb::NEBControlMessage>(selector, nullptr, false);
        m->set_data(data);
        EXPECT_TRUE(processor->controlMessage(m));
    };
    // The cases build on each other. Text that is no number and a slider still being dragged both
    // leave the -20 of the third case and add no step; releasing the slider sets 5 as one step.
    const Case cases[] = {
        {"typed within range", [&] { field->text = "7"; send("valueField"); }, 7, 1},
        {"typed beyond range", [&] { field->text = "45"; send("valueField"); }, 20, 1},
        {"typed below range", [&] { field->text = "-99"; send("valueField"); }, -20, 1},
        {"no number", [&] { field->text = "abc"; send("valueField"); }, -20, 0},
        {"slider dragged", [&] { slider->set_sliderValue(4); send("valueSliderLive"); }, -20, 0},
        {"slider released", [&] { slider->set_sliderValue(5); send("valueSliderFinal"); }, 5, 1},
        {"control bar", [&] { send("expandValue", aeris::Value::map({{"value", aeris::Value(-6.0)}})); }, -6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew for each case, since the steps of the earlier ones stay in the history.
        const int before = processor->undoManager()->get_stackCounter();
        c.act();
        EXPECT_EQ(processor->value(), c.value);
        EXPECT_EQ(processor->undoManager()->get_stackCounter(), before + c.steps);
    }
    // The field shows the amount last set.
    EXPECT_EQ(field->text, "-6");
    cancel();
}

TEST_F(SelectionTransformTest, OnlyASuccessfulRunIsReadBackIntoTheWorkingMask) {
    auto engine = std::make_shared<RecordingEngine>();
    extension::QKExtensionWrapper::InstanceScope scope(engine);
    start();
    auto data = processor->transformData();
    // This pixel lies in the margin, outside the mask's shape.
    const std::uint32_t before = data->getPixel32(2, 2);
    struct Case {
        const char* level;
        const char* code;
        bool read;
    };
    // Reading back needs both the "finished" level and the code "0". The successful case stands
    // last because it overwrites the pixel the other two compare with.
    for (const Case& c : {Case{"finished", "-5001", false}, Case{"progress", "0", false}, Case{"finished", "0", true}}) {
        SCOPED_TRACE(std::string(c.level) + " " + c.code);
        processor->onFilterComplete(std::make_shared<aeris::StatusEvent>(aeris::StatusEvent::STATUS, false, false,
                                                                         c.code, c.level));
        EXPECT_EQ(data->getPixel32(2, 2), c.read ? 0xFF00FF00u : before);
    }
    cancel();
}

}  // namespace
}  // namespace editor::processor::test
