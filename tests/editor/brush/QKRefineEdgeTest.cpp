// Refining the selection's edge: the panel's messages as its module sends them, a band
// painted by touches over a soft-edged disc, the real matting run polled frame by frame,
// the result against the disc's true alpha, the private band history in memory and in
// files, and runs that end (Cancel, Apply over a preview, failures) without leftovers.

#include <cmath>
#include <thread>

#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "editor/app/QKEditorView.h"
#include "editor/brush/QKBrush.h"
#include "editor/brush/QKRefineEdgeProcessor.h"
#include "editor/brush/QKSimpleBrushPanelModule.h"
#include "editor/processor/ProcessorFixture.h"
#include "extension/QKAM.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBControlMessage.h"
#include "ui/QKBasePanelModule.h"
#include "ui/QKControlBarView.h"

namespace editor::brush::test {
namespace {

using aeris::Point;
using extension::QKAM;

// Small enough for a real matting run in a test, and with both sides even, so a preview at half
// size is exactly 60 by 40.
constexpr int W = 120;
constexpr int H = 80;
// The disc: centre, radius and the half width of its soft rim, as the matting tests have it.
constexpr double CX = W / 2.0, CY = H / 2.0, RADIUS = H * 0.32, SOFT = 3;

// Takes the place of the real control bar: it records what the processor adds and does no layout,
// so tests can read the items back by index.
class RefineBar : public ::ui::QKControlBarView {
public:
    // The returned index is the item's position, from 0, and setControlValues later finds the item
    // by it. An index that was never handed out throws from at().
    int addControl(const aeris::Value&, const std::string& type, const std::string& selector, const std::string&,
                   const std::shared_ptr<neb::NEBImage>&, const aeris::Value& values, std::uint32_t) override {
        items.push_back({type, selector, values});
        return int(items.size()) - 1;
    }
    void setControlValues(int index, const aeris::Value& values) override { items.at(std::size_t(index)).values = values; }
    void updateItem(int) override {}
    void calcLayout() override {}
    // For the two toggles the third value is the selected flag. The brush item keeps its panel's
    // module name in the same place, so this must not be asked of index 2.
    bool selected(int index) const { return items.at(std::size_t(index)).values.at(2).asBool(); }
    struct Item {
        std::string type, selector;
        aeris::Value values;
    };
    std::vector<Item> items;
};

// The device facade with one call made to fail.
class FailingFacade : public extension::QKDeviceExtensionWrapper {
public:
    // A nonzero initCode is returned without calling the device, so no job comes into being.
    int AMInit(int w, int h, const extension::BitmapDataPtr& image, const extension::BitmapDataPtr& trimap) override {
        return initCode ? initCode : QKDeviceExtensionWrapper::AMInit(w, h, image, trimap);
    }
    // A null target is a poll, a real one fetches the result. Only polls use up runningPolls; once
    // those are gone pollCode, if set, replaces the device's answer for both kinds of call.
    int AMGetResult(const extension::BitmapDataPtr& target) override {
        if (!target && runningPolls > 0) {
            --runningPolls;
            return QKAM::kECAMStatusRunning;
        }
        return pollCode ? pollCode : QKDeviceExtensionWrapper::AMGetResult(target);
    }
    // Zero means no interference: the call goes through to the real device.
    int initCode = 0;
    int pollCode = 0;
    // Polls answered "running" whatever the job does, so a quick run still shows progress.
    int runningPolls = 0;
};

double discAlpha(int x, int y) {
    return std::clamp((RADIUS + SOFT - std::hypot(x + 0.5 - CX, y + 0.5 - CY)) / (2 * SOFT), 0.0, 1.0);
}

// The loop is advanced by hand, so deferred work and polling happen only where a test lets them.
// The processor is driven as its panel and the canvas would do it, through control messages and
// point tracking calls.
class RefineEdgeTest : public processor::test::ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        makeDocument(W, H);
        // The image: an orange disc with a soft rim over a blue-green gradient.
        auto layer = model->layerManager()->currentLayer();
        auto pixels = layer->lockBigBitmapData();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double a = discAlpha(x, y);
                // Red falls from 180 to 80 and blue rises from 60 to 210 across the width, green
                // rises from 40 to 160 down the height. The colours behind the disc vary, so the
                // matting cannot work from one flat background.
                const double bg[3] = {180 - 100.0 * x / W, 40 + 120.0 * y / H, 60 + 150.0 * x / W};
                const double fg[3] = {220, 170, 40};
                std::uint32_t c = 0xFF000000;
                // The shifts are 16, 8 and 0 for red, green and blue. A blend of two values within
                // 0 to 255 stays in that range, so no channel spills into the next; inside the
                // disc, where a is 1, the pixel is 0xFFDCAA28.
                for (int k = 0; k < 3; ++k) c |= std::uint32_t(std::lround(a * fg[k] + (1 - a) * bg[k])) << (16 - 8 * k);
                pixels->row(y)[x] = c;
            }
        // The rows were written directly, past any setter, so the bitmap and then the layer have
        // to be told of the change before the unlock.
        pixels->markChanged();
        layer->bitmapDataDidChange();
        layer->unlockBigBitmapData(true);
        // The selection: the disc cut hard at its radius.
        auto mask = model->selection()->bitmapData();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                mask->setPixel32(x, y, std::hypot(x + 0.5 - CX, y + 0.5 - CY) < RADIUS ? 0xFFFFFFFF : 0);
        // The mask's pixels were set behind the selection's back; update() makes it take them in.
        // The hard cut runs where the true alpha is a half, so the rim is wrong on both sides
        // until it is refined.
        model->selection()->update();
        canvas = neb::NEBObject::create<app::QKEditorView>();
        canvas->sizeTo(W, H);
        canvas->set_model(model);
        canvas->setupView(W + 20, H + 150);
    }

    // The processor is created on the first call and reused afterwards, so a test can open the
    // panel repeatedly on the same object. The bar and the module are new each time, as they are
    // for a freshly opened panel.
    std::shared_ptr<QKRefineEdgeProcessor> open() {
        if (!refine) {
            refine = neb::NEBObject::create<QKRefineEdgeProcessor>();
            manager->setProcessorList({refine});
        }
        refine->startUI(model, nullptr);
        bar = neb::NEBObject::create<RefineBar>();
        module = neb::NEBObject::create<::ui::QKBasePanelModule>();
        module->set_refID(QKRefineEdgeProcessor::REF_ID);
        auto dispatcher = neb::NEBObject::create<neb::NEBReferenceDispatcher>();
        // The processor reaches the bar through this dispatcher, under this name, so it must be in
        // place before the setup messages are sent.
        dispatcher->addReference(bar, "controlBarView");
        module->set_refDispatcher(dispatcher);
        send(::ui::QKBasePanelModule::SELECTOR_SETUP);
        send(::ui::QKBasePanelModule::SELECTOR_DID_SETUP);
        return refine;
    }
    // The message is handed back as soon as controlMessage returns, so it is valid for the length
    // of that call.
    void send(const std::string& selector) {
        auto message = neb::NEBControlMessage::createMessage(selector, module, false);
        refine->controlMessage(message);
        neb::NEBControlMessage::releaseMessage(message);
    }
    void close() {
        send(::ui::QKBasePanelModule::SELECTOR_WILL_CLOSE);
        send(::ui::QKBasePanelModule::SELECTOR_CLOSE);
    }
    // What Apply and Cancel do with the panel: the work a loop turn later, then the close.
    void finish(const char* selector) {
        send(selector);
        loop.loop()->advance(1);
        close();
    }

    // A stroke by touches; its commit comes a loop turn later.
    void stroke(const std::vector<Point>& points) {
        // Each move passes the stroke's start, the new point and the one before it: points a, b, c
        // give the moves a to b and b to c. A single point gives a start and an end with no move
        // between them.
        refine->startPointTracking(*canvas, points.front(), nullptr);
        for (std::size_t i = 1; i < points.size(); ++i)
            refine->currentPointTracking(*canvas, points.front(), points[i], points[i - 1], nullptr);
        refine->endPointTracking(*canvas, points.front(), points.back(), points.back(), nullptr);
        loop.loop()->advance(1);
    }
    // Once around the disc's rim.
    void paintRim() {
        // The last of the 49 points falls on the first and closes the ring. Neighbours are about
        // 3.4 px apart, little against the 16 px brush the matting tests use.
        std::vector<Point> ring;
        for (int i = 0; i <= 48; ++i) {
            const double t = i * 2 * M_PI / 48;
            ring.emplace_back(CX + RADIUS * std::cos(t), CY + RADIUS * std::sin(t));
        }
        stroke(ring);
    }
    // Frames until the run ended (the matting works on its own thread meanwhile).
    void runToEnd() {
        const double frame = 1000.0 / loop.loop()->frameRate();
        // The bound turns a run that never ends into a failed check instead of an endless loop.
        // The yield gives the matting thread a chance to work, since the hand-driven clock may run
        // far faster than real time.
        for (int i = 0; i < 200000 && refine->get_running(); ++i) {
            loop.loop()->advance(frame);
            std::this_thread::yield();
        }
        ASSERT_FALSE(refine->get_running());
    }

    void frames(int n) {
        // The extra millisecond makes each advance longer than a frame, so rounding cannot lose
        // one.
        for (int i = 0; i < n; ++i) loop.loop()->advance(1000.0 / loop.loop()->frameRate() + 1);
    }
    // One alpha byte per pixel, row by row. The size is fixed at W by H, so the test with its own
    // larger document reads single pixels instead.
    std::vector<std::uint8_t> selectionAlpha() {
        auto mask = model->selection()->bitmapData();
        std::vector<std::uint8_t> a(std::size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) a[std::size_t(y) * W + x] = std::uint8_t(mask->getPixel32(x, y) >> 24);
        return a;
    }
    std::uint32_t bandAlpha(int x, int y) { return refine->get_refineBitmapData()->getPixel32(x, y) >> 24; }
    // The overlay is the inverse of the selection: 255 is full red over unselected pixels and 0 is
    // clear over selected ones.
    std::uint32_t overlayAlpha(int x, int y) {
        return refine->get_workingLayer()->bitmapData()->getPixel32(x, y) >> 24;
    }
    // Counts the pixels with any alpha at all, however faint.
    std::size_t inked(const std::shared_ptr<aeris::BitmapData>& b) {
        std::size_t n = 0;
        for (int y = 0; y < b->height(); ++y)
            for (int x = 0; x < b->width(); ++x) n += (b->getPixel32(x, y) >> 24) != 0;
        return n;
    }
    // The whole line has to match, not a part of it.
    bool logged(const std::string& line) { return std::find(host->lines.begin(), host->lines.end(), line) != host->lines.end(); }

    std::shared_ptr<app::QKEditorView> canvas;
    std::shared_ptr<QKRefineEdgeProcessor> refine;
    std::shared_ptr<RefineBar> bar;
    std::shared_ptr<::ui::QKBasePanelModule> module;
};

TEST_F(RefineEdgeTest, ThePanelAddsTheRedOverlayAndCancelPutsTheLayersBack) {
    // The selection, the layer count and the current layer are noted before the panel opens;
    // Cancel is measured against all three.
    const auto before = selectionAlpha();
    const std::size_t layers = model->layerList().size();
    auto source = model->layerManager()->currentLayer();
    open();
    EXPECT_EQ(refine->get_quality(), 1);
    EXPECT_EQ(refine->get_previewQuality(), 2);
    EXPECT_TRUE(model->modal());
    ASSERT_EQ(model->layerList().size(), layers + 1);
    auto overlay = refine->get_workingLayer();
    EXPECT_EQ(model->layerList().back(), overlay) << "on top";
    EXPECT_EQ(model->layerManager()->currentLayer(), overlay);
    EXPECT_EQ(overlay->alpha(), 0.5);
    EXPECT_EQ(overlayAlpha(int(CX), int(CY)), 0u) << "selected: clear";
    EXPECT_EQ(overlay->bitmapData()->getPixel32(2, 2), 0xFFFF0000u) << "unselected: red";
    // The bar: two toggles (Add on) and the brush item with the small brush panel.
    ASSERT_EQ(bar->items.size(), 3u);
    EXPECT_EQ(bar->items[0].selector, "refineModeAdd");
    EXPECT_EQ(bar->items[1].selector, "refineModeClear");
    EXPECT_EQ(bar->items[2].type, ::ui::QKControlBarView::TYPE_BRUSHSETTINGS);
    EXPECT_EQ(bar->items[2].values.at(2).asString(), "simpleBrushPanelModule");
    struct Mode {
        const char* selector;
        int mode;
        std::uint32_t dabCentre;
    };
    // Clear comes first because Add is already on after opening, so each of the two messages
    // really switches the mode.
    for (const Mode& m : {Mode{"refineModeClear", QKRefineEdgeProcessor::MODE_REM, 0xFFFF0000u},
                          Mode{"refineModeAdd", QKRefineEdgeProcessor::MODE_ADD, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(m.selector);
        send(m.selector);
        EXPECT_EQ(refine->get_mode(), m.mode);
        EXPECT_EQ(bar->selected(0), m.mode == QKRefineEdgeProcessor::MODE_ADD);
        EXPECT_EQ(bar->selected(1), m.mode == QKRefineEdgeProcessor::MODE_REM);
        // The dab at the default size is wide enough for (25, 25) to be inside it, while its
        // corner stays transparent because the dab is round.
        EXPECT_EQ(refine->get_workingBrush()->getPixel32(25, 25), m.dabCentre);
        EXPECT_EQ(refine->get_workingBrush()->getPixel32(0, 0), 0u) << "outside the disc";
    }
    // The brush item's panel: the size only, the processor its owner while it is open.
    auto brushPanel = neb::NEBObject::create<QKSimpleBrushPanelModule>();
    brushPanel->set_refID(QKRefineEdgeProcessor::BRUSH_REF_ID);
    // Set to true first, so that finding it false afterwards proves that setupPanel turned it off.
    brushPanel->set_hasSoftness(true);
    refine->setupPanel(brushPanel);
    // The owner is held as a QKBrushOwner, so the processor is cast to that base before the two
    // addresses are compared.
    EXPECT_EQ(brushPanel->get_owner().get(), static_cast<QKBrushOwner*>(refine.get()));
    EXPECT_FALSE(brushPanel->get_hasSoftness());
    refine->closePanel(brushPanel);
    EXPECT_FALSE(brushPanel->get_owner());
    EXPECT_TRUE(model->modal()) << "the brush panel's close leaves the refine panel open";
    // The brush panel's size change rebuilds the dab.
    refine->getBrush()->set_size(1);
    // The size is set on the brush and brushChanged announces it, in that order. Size 1 gives a
    // dab one pixel wide and a radius of 1, not a half.
    refine->brushChanged();
    EXPECT_EQ(refine->get_workingBrush()->width(), 1);
    EXPECT_EQ(refine->get_radius(), 1);

    finish("CancelFilter");
    EXPECT_EQ(model->layerList().size(), layers);
    EXPECT_EQ(model->layerManager()->currentLayer(), source);
    EXPECT_EQ(selectionAlpha(), before);
    // Opening, switching modes and cancelling must leave no entry in the document's history.
    EXPECT_EQ(model->undoManager()->get_stackCounter(), 0);
    EXPECT_FALSE(model->modal());
    EXPECT_FALSE(model->editorView()->currentProcessor());
}

TEST_F(RefineEdgeTest, DabsFollowTheTouchAndStrokesUndoInMemoryAndInFiles) {
    // No run starts here: the overlay shows what the strokes did to it.
    auto facade = std::make_shared<FailingFacade>();
    // While the scope lives, calls to the device go to this facade. The failing AMInit stops each
    // preview that a stroke asks for, so no matte is drawn over the veil.
    extension::QKExtensionWrapper::InstanceScope scope(facade);
    facade->initCode = QKAM::kECAMResultErrorOutOfMemory;
    open();
    // With a one-pixel dab, the number of inked pixels equals the number of dabs stamped at
    // different places.
    refine->getBrush()->set_size(1);
    refine->brushChanged();
    // Looks the buffer up anew on each call, so no check holds on to an older bitmap.
    auto buffer = [&] { return model->layerManager()->workingBitmapData(); };
    // From (10, 10) to (20, 13): one dab per pixel of the longer axis, the last at the end.
    refine->startPointTracking(*canvas, Point(10, 10), nullptr);
    EXPECT_EQ(inked(buffer()), 0u) << "none at the start";
    // The step is 10 across and 3 down, so the longer axis gives 10 dabs. The start pixel gets
    // none of its own, which is why the count is 10 and not 11.
    refine->currentPointTracking(*canvas, Point(10, 10), Point(20, 13), Point(10, 10), nullptr);
    EXPECT_EQ(inked(buffer()), 10u);
    EXPECT_NE(buffer()->getPixel32(20, 13), 0u);
    // The brush outline is on display while the stroke is under way.
    EXPECT_TRUE(refine->get_brushOutlineShape() && refine->get_brushOutlineShape()->parent());
    refine->endPointTracking(*canvas, Point(10, 10), Point(20, 13), Point(10, 10), nullptr);
    loop.loop()->advance(1);
    EXPECT_FALSE(refine->get_brushOutlineShape()) << "the outline goes with the stroke";
    EXPECT_EQ(inked(buffer()), 0u) << "the stroke buffer is cleared";
    // The stroke has moved from the buffer into the band by now; the colour marks the pixel as
    // undecided and the alpha says how strongly the dab covered it.
    const std::uint32_t banded = refine->get_refineBitmapData()->getPixel32(20, 13);
    EXPECT_EQ(banded & 0xFFFFFF, 0x808080u) << "grey 128";
    EXPECT_EQ(banded >> 24, refine->get_workingBrush()->getPixel32(0, 0) >> 24) << "alpha: the dab's coverage";
    EXPECT_EQ(refine->get_undoManager()->get_stackCounter(), 1);
    // A move under a pixel still stamps one dab, on the pixel of the new point.
    refine->startPointTracking(*canvas, Point(30, 30), nullptr);
    // The longer axis is 0.6 px, which alone would give no whole step. The dab lands on (30, 30),
    // so 30.6 is cut down and not rounded to 31.
    refine->currentPointTracking(*canvas, Point(30, 30), Point(30.6, 30.6), Point(30, 30), nullptr);
    EXPECT_EQ(inked(buffer()), 1u);
    EXPECT_NE(buffer()->getPixel32(30, 30), 0u);
    refine->endPointTracking(*canvas, Point(30, 30), Point(30.6, 30.6), Point(30, 30), nullptr);
    loop.loop()->advance(1);
    EXPECT_EQ(refine->get_undoManager()->get_stackCounter(), 2);
    EXPECT_EQ(model->undoManager()->get_stackCounter(), 0) << "the document's history is not touched";
    // A touch that never moves commits nothing.
    stroke({Point(40, 40)});
    EXPECT_EQ(refine->get_undoManager()->get_stackCounter(), 2);

    refine->getBrush()->set_size(8);
    refine->brushChanged();
    // Each pass paints, undoes, redoes and undoes again. The last undo restores the band, so the
    // second pass repeats the same stroke from the same state with the other kind of storage.
    for (bool files : {false, true}) {
        SCOPED_TRACE(files ? "files" : "memory");
        // Switched before the stroke, because the stroke is what creates the undo entry.
        model->setUseUndoFileCache(files);
        const auto bandBefore = lumora::test::wordsOf(*refine->get_refineBitmapData());
        stroke({Point(60, 20), Point(90, 30)});
        const auto painted = lumora::test::wordsOf(*refine->get_refineBitmapData());
        // (75, 25) is the middle of the line from (60, 20) to (90, 30).
        EXPECT_GT(bandAlpha(75, 25), 0u);
        send("undoButton");
        EXPECT_EQ(lumora::test::wordsOf(*refine->get_refineBitmapData()), bandBefore);
        send("redoButton");
        EXPECT_EQ(lumora::test::wordsOf(*refine->get_refineBitmapData()), painted);
        send("undoButton");
    }
    // A Clear stroke over an empty part of the band leaves it empty, yet is one entry.
    const int entries = refine->get_undoManager()->get_stackCounter();
    send("refineModeClear");
    stroke({Point(60, 60), Point(80, 62)});
    EXPECT_EQ(bandAlpha(70, 61), 0u);
    EXPECT_EQ(refine->get_undoManager()->get_stackCounter(), entries + 1);
    // Reset: an empty band and the selection shown again.
    send("refineModeAdd");
    // This corner is unselected and therefore red. The line passes (15, 6.2), so the 8 px brush
    // covers the pixel read next, and Reset must turn it from 0 back to 255.
    stroke({Point(5, 5), Point(30, 8)});
    EXPECT_EQ(overlayAlpha(15, 6), 0u) << "the band punches through the veil";
    send("reset");
    EXPECT_EQ(inked(refine->get_refineBitmapData()), 0u);
    EXPECT_EQ(overlayAlpha(15, 6), 255u);
    // Reset empties the band but does not take back that refinements were made.
    EXPECT_TRUE(refine->get_didRefinements());
    finish("CancelFilter");
}

TEST_F(RefineEdgeTest, ApplyMattesTheBandIntoOneRefineEdgeStep) {
    const auto hard = selectionAlpha();
    open();
    // Painted along radius 25.6, a 16 px brush covers distances of about 17.6 to 33.6. That takes
    // in the whole soft rim, 22.6 to 28.6, with known pixels left on both sides.
    refine->getBrush()->set_size(16);
    refine->brushChanged();
    paintRim();
    ASSERT_TRUE(refine->get_running()) << "a stroke asks for a preview";
    EXPECT_TRUE(refine->get_runIsPreview());
    // The preview quality of 2 divides both sides, 120 by 80 to 60 by 40; the final run's quality
    // of 1 keeps the full size.
    EXPECT_EQ(refine->get_runWidth(), W / 2);
    EXPECT_EQ(refine->get_runHeight(), H / 2);
    {
        // A preview shows progress only once it has run for a second.
        auto slow = std::make_shared<FailingFacade>();
        // The scope ends with the block, and the real device answers again afterwards. Until then
        // each poll says "running", so the job cannot finish before the second is over, however
        // quick it is.
        extension::QKExtensionWrapper::InstanceScope scope(slow);
        slow->runningPolls = 1000000;
        host->events.clear();
        // About 0.9 seconds of frames must stay silent; the next 0.2 seconds and one frame more
        // carry the run past the one-second mark.
        frames(int(0.9 * loop.loop()->frameRate()));
        EXPECT_TRUE(host->events.empty());
        frames(int(0.2 * loop.loop()->frameRate()) + 1);
        ASSERT_FALSE(host->events.empty());
        EXPECT_EQ(host->events.front(), "start");
    }
    runToEnd();
    // The veil now shows the matte: a ramp across the rim instead of the hard cut.
    const int rimX = int(CX + RADIUS), rimY = int(CY);
    EXPECT_GT(overlayAlpha(rimX, rimY), 20u);
    EXPECT_LT(overlayAlpha(rimX, rimY), 235u);
    EXPECT_EQ(selectionAlpha(), hard) << "a preview changes no selection";

    // The preview's events are dropped, so the first one found below belongs to the final run.
    host->events.clear();
    auto facade = std::make_shared<FailingFacade>();
    extension::QKExtensionWrapper::InstanceScope scope(facade);
    // Two polls answered "running" make sure that progress is shown even if the job is done before
    // the first poll.
    facade->runningPolls = 2;
    finish("ApplyFilter");
    EXPECT_TRUE(model->modal()) << "the final run ends the modal state";
    EXPECT_EQ(refine->get_runWidth(), W);
    EXPECT_EQ(refine->get_runHeight(), H);
    runToEnd();
    EXPECT_FALSE(model->modal());
    ASSERT_FALSE(host->events.empty());
    EXPECT_EQ(host->events.front(), "start") << "the final run shows progress from its first poll";
    EXPECT_EQ(host->events.back(), "end");
    // Asserted before the third event is read, since a shorter list would make that index invalid.
    ASSERT_GE(host->events.size(), 4u);
    const std::string& state = host->events[2];
    EXPECT_EQ(state.substr(state.size() - 2), " %") << "the percentage under the display";
    const auto soft = selectionAlpha();
    double error = 0;
    int count = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double r = std::hypot(x + 0.5 - CX, y + 0.5 - CY);
            // Pixels more than 5 px from the radius are left out; they are plainly inside or
            // outside, and their near-zero errors would hide a bad rim in the average.
            if (std::fabs(r - RADIUS) > SOFT + 2) continue;
            error += std::fabs(soft[std::size_t(y) * W + x] - 255 * discAlpha(x, y));
            ++count;
        }
    // The mean difference is in alpha levels of 0 to 255. The hard cut would not pass: it is off
    // by about 64 on average over 6 of the ring's 10 pixels of width, which comes to about 38.
    EXPECT_LT(error / count, 6.0) << "within the matting's bound on the rim";
    EXPECT_EQ(soft[std::size_t(CY) * W + std::size_t(CX)], 255);
    EXPECT_EQ(soft[0], 0);
    EXPECT_EQ(model->undoManager()->get_stackCounter(), 1);
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Refine Edge");
    // Undo and redo are compared over the whole mask, so both states must come back exactly.
    model->undoManager()->undoGroup();
    EXPECT_EQ(selectionAlpha(), hard);
    model->undoManager()->redoGroup();
    EXPECT_EQ(selectionAlpha(), soft);
}

TEST_F(RefineEdgeTest, BigDocumentsRunAtAHalfAndPreviewsAtAQuarter) {
    // Wider than the big-mode side, yet small: the run sizes are the case.
    model->releaseModel();
    // The new document takes the place of the one SetUp made, and its width alone puts it into big
    // mode; at 16 rows the matting stays quick.
    makeDocument(2100, 16);
    ASSERT_TRUE(model->isBigMode());
    auto mask = model->selection()->bitmapData();
    // The selection's edge is at x 1000, and the stroke from 980 to 1020 lays the band across it.
    mask->fillRect(aeris::Rectangle(0, 0, 1000, 16), 0xFFFFFFFF);
    model->selection()->update();
    open();
    EXPECT_EQ(refine->get_quality(), 2);
    EXPECT_EQ(refine->get_previewQuality(), 4);
    refine->getBrush()->set_size(8);
    refine->brushChanged();
    stroke({Point(980, 8), Point(1020, 8)});
    ASSERT_TRUE(refine->get_running());
    // 2100 by 16 divided by 4 is 525 by 4; the final run divides by 2 and gets 1050 by 8.
    EXPECT_EQ(refine->get_runWidth(), 525);
    EXPECT_EQ(refine->get_runHeight(), 4);
    runToEnd();
    finish("ApplyFilter");
    EXPECT_EQ(refine->get_runWidth(), 1050);
    EXPECT_EQ(refine->get_runHeight(), 8);
    runToEnd();
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Refine Edge");
    // Both pixels are far from the band, so enlarging the half-size result must leave them fully
    // selected and fully unselected.
    EXPECT_EQ(model->selection()->bitmapData()->getPixel32(100, 8) >> 24, 255u);
    EXPECT_EQ(model->selection()->bitmapData()->getPixel32(2000, 8) >> 24, 0u);
}

// Each case goes on with the same processor and model, so anything one of them left behind would
// show in the next.
TEST_F(RefineEdgeTest, RunsEndWithoutLeftovers) {
    const auto hard = selectionAlpha();
    // Apply before any stroke: no run, nothing changes.
    open();
    finish("ApplyFilter");
    EXPECT_FALSE(refine->get_running());
    EXPECT_FALSE(model->modal());
    EXPECT_EQ(model->undoManager()->get_stackCounter(), 0);

    // Cancel during a preview: the job is released, the modal state left.
    open();
    refine->getBrush()->set_size(16);
    refine->brushChanged();
    paintRim();
    ASSERT_TRUE(refine->get_running());
    finish("CancelFilter");
    EXPECT_FALSE(refine->get_running());
    EXPECT_FALSE(model->modal());
    // Polling with no job is answered with the wrong-parameter code, which makes it a test for the
    // job's release.
    EXPECT_EQ(device->AMGetResult(nullptr), QKAM::kECAMResultErrorWrongParam) << "no job left";
    EXPECT_FALSE(refine->get_workingLayer());
    // Further frames give a poll or a late result the chance to appear; the selection and the
    // history must still be untouched.
    frames(5);
    EXPECT_EQ(selectionAlpha(), hard);
    EXPECT_EQ(model->undoManager()->get_stackCounter(), 0);

    // Apply during a preview: the final run starts at once, at full size.
    open();
    paintRim();
    // Both asserts make sure that Apply really meets a preview at work; otherwise the case would
    // repeat the plain Apply.
    ASSERT_TRUE(refine->get_running());
    ASSERT_TRUE(refine->get_runIsPreview());
    finish("ApplyFilter");
    EXPECT_TRUE(refine->get_running());
    EXPECT_FALSE(refine->get_runIsPreview());
    // The preview was half as wide, so the full width shows that a new run has replaced it.
    EXPECT_EQ(refine->get_runWidth(), W);
    runToEnd();
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Refine Edge");
    EXPECT_FALSE(model->modal());
    // Takes the selection back to the hard cut and the history to zero, which is what the failure
    // cases below compare against.
    model->undoManager()->undoGroup();

    struct Failure {
        const char* name;
        int initCode, pollCode;
        const char* line;
    };
    // The first case fails before a job exists, the second when a started job is polled. The
    // number in each expected line is the code the facade returns.
    for (const Failure& f : {Failure{"init", QKAM::kECAMResultErrorOutOfMemory, 0, "AMInit: -1002"},
                             Failure{"poll", 0, QKAM::kECAMResultError, "AMGetResult: -1000"}}) {
        SCOPED_TRACE(f.name);
        auto facade = std::make_shared<FailingFacade>();
        // Set before the panel opens and released at the end of the pass, so each case runs from
        // opening to Apply on its own facade.
        extension::QKExtensionWrapper::InstanceScope scope(facade);
        facade->initCode = f.initCode;
        facade->pollCode = f.pollCode;
        // Cleared so that a line from the other case cannot satisfy the check.
        host->lines.clear();
        open();
        paintRim();
        frames(2);
        EXPECT_FALSE(refine->get_running()) << "no polling goes on";
        EXPECT_TRUE(logged(f.line));
        EXPECT_EQ(overlayAlpha(2, 2), 255u) << "the overlay keeps its content";
        // Apply starts from a failed preview and its own run fails as well. The panel must still
        // close, the modal state end and the selection stay as it was, with no undo entry.
        finish("ApplyFilter");
        frames(2);
        EXPECT_TRUE(logged(f.line));
        EXPECT_FALSE(refine->get_running());
        EXPECT_FALSE(model->modal());
        EXPECT_EQ(selectionAlpha(), hard);
        EXPECT_EQ(model->undoManager()->get_stackCounter(), 0);
    }
}

}  // namespace
}  // namespace editor::brush::test
