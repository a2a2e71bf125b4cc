#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "aeris/core/FrameObserver.h"
#include "aeris/core/VirtualClock.h"
#include "aeris/core/WorkClock.h"
#include "aeris/display/Stage.h"
#include "editor/app/QKModelImpex.h"
#include "editor/app/QKSelection.h"
#include "editor/brush/BrushWorld.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "extension/native/LumoraExtension.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBStateMessage.h"
#include "support/TempDir.h"
#include "utils/QKRuntime.h"
#include "utils/QKTempFileBag.h"
#include "utils/QKUtils.h"

namespace editor::brush::test {

using aeris::Point;
using aeris::Rectangle;

// A brush tool with a fixed stamp spacing.
class SpacedTool : public QKBrushTool {
public:
    int get_minSteps() const override { return spacing; }
    int spacing = 1;
};

class QKBrushToolTest : public BrushWorld {};

TEST_F(QKBrushToolTest, ModesFromTheToolXMLAndStoredSettings) {
    open(64, 48);
    struct Case {
        const char* id;
        int mode;
        double size, softness, flow;
    } cases[] = {
        {"paintTool", QKBrush::MODE_PAINT, 75, 1, 1},
        {"penTool", QKBrush::MODE_PEN, 15, 0, 1},
        {"eraserTool", QKBrush::MODE_ERASE, 75, 0, 1},
        {"sprayTool", QKBrush::MODE_SPRAY, 200, 1, 0.15},
    };
    for (const Case& c : cases) {
        auto brush = brushTool(c.id)->getBrush();
        EXPECT_EQ(brush->get_mode(), c.mode) << c.id;
        EXPECT_EQ(brush->get_size(), c.size) << c.id;
        EXPECT_EQ(brush->get_softness(), c.softness) << c.id;
        EXPECT_EQ(brush->get_flow(), c.flow) << c.id;
    }
    // Stored settings override the presets at set-up, "stylus" included.
    auto pen = brushTool("penTool");
    pen->getBrush()->set_size(40);
    pen->setPressureFlags(3);
    pen->settingsChanged();
    restart();
    open(64, 48);
    EXPECT_EQ(brushTool("penTool")->getBrush()->get_size(), 40);
    EXPECT_EQ(brushTool("penTool")->getPressureFlags(), 3u);
    EXPECT_EQ(brushTool("paintTool")->getCursorForPoint(*view, Point()), "paintCursor");
    EXPECT_FALSE(neb::NEBControlMessage::send(pen, "anything", nullptr));
}

TEST_F(QKBrushToolTest, PressureFlagsAtCreation) {
    struct Case {
        const char* device;
        std::optional<std::string> preset;
        std::uint32_t flags;
    } cases[] = {
        {"Lumora Tablet", std::nullopt, QKBrush::PRESSURE_FLOW},  // no entry: the flags so far stand
        {"ASUS Transformer", std::nullopt, 0},
        {"my toshiba", std::string("false"), 0},
        {"aSuS", std::string("true"), 3},
        {"Lumora Tablet", std::string("true"), 3},
    };
    for (const Case& c : cases) EXPECT_EQ(QKBrushTool::pressureFlagsFor(c.device, c.preset), c.flags) << c.device;
    // A tool made without the configuration entry gets the flow flag.
    ASSERT_FALSE(neb::NEBConfiguration::getConfig("OEMPresetUseStylusPressure"));
    EXPECT_EQ(neb::NEBObject::create<QKBrushTool>()->getPressureFlags(), QKBrush::PRESSURE_FLOW);
}

TEST_F(QKBrushToolTest, SegmentsBecomeSpacedStampRequests) {
    open(64, 48);
    auto tool = neb::NEBObject::create<SpacedTool>();
    tool->set_toolmanager(manager);
    tool->getBrush()->set_softness(0);
    tool->getBrush()->set_size(3);  // side 5: offset −2.5
    tool->getBrush()->buildBrush();
    auto bits = std::make_shared<aeris::BitmapData>(64, 48, true, 0);
    struct Case {
        int spacing;
        Point from, to;
        std::vector<double> xs;  // stamp positions' x
        double last;
    } cases[] = {
        {4, Point(10, 5), Point(20, 5), {12, 16}, 18},  // 4/10 and 8/10 of the way
        {5, Point(10, 5), Point(12, 5), {10}, 12},      // shorter than the spacing: one stamp on the end
        {1, Point(10, 5), Point(10, 5), {8}, 10},       // zero length counts as one pixel
        {2, Point(0, 5), Point(3.4, 5), {0}, 2.0 * 2 / 3.4 * 3.4 / 2},
    };
    for (const Case& c : cases) {
        tool->spacing = c.spacing;
        Point last = tool->doDrawFromTo(bits, c.from, c.to);
        std::vector<double> xs;
        for (const auto& item : tool->drawingQueue()) xs.push_back(item.pos.x);
        EXPECT_EQ(xs, c.xs) << c.spacing;
        EXPECT_NEAR(last.x, c.last, 1e-9) << c.spacing;
        tool->workOnDrawingQueue(true);
    }
    // Stamps are drawn and the changed rectangle grows by each, clipped to the document.
    tool->alterRect(Point(62, 46));
    EXPECT_EQ(*tool->changedRect(), Rectangle(0, 3, 64, 45));
}

TEST_F(QKBrushToolTest, SmoothingLengthAndPressureWeights) {
    open(64, 48);
    auto tool = brushTool("penTool");
    struct Smooth {
        double smoothness;
        int count;
    } smooths[] = {{0, 1}, {0.25, 3}, {1, 9}};
    for (const Smooth& s : smooths) {
        mainPrefs().set("stylusSmoothness", s.smoothness);
        tool->startPointTracking(*view, Point(10, 10), nullptr);
        EXPECT_EQ(tool->smoothCount(), s.count);
        Point p = tool->smoothCurrentPoint(Point(19, 10));
        EXPECT_NEAR(p.x, 10 + 9.0 / s.count, 1e-9);
        tool->endPointTracking(*view, Point(10, 10), Point(10, 10), Point(10, 10), nullptr);
    }
    mainPrefs().set("stylusSmoothness", 0.25);

    // Pressure held at 0 or 1 from the start, strength 0.8, size 50: 10 and 90.
    tool->setPressureFlags(3);
    tool->getBrush()->set_size(50);
    tool->startPointTracking(*view, Point(10, 10), touch(0));
    EXPECT_EQ(tool->getBrush()->get_size(), 10);
    EXPECT_NEAR(tool->getBrush()->get_flow(), 0.2, 1e-9);
    tool->endPointTracking(*view, Point(10, 10), Point(10, 10), Point(10, 10), touch(0));
    EXPECT_EQ(tool->getBrush()->get_size(), 50);  // back to the setting
    EXPECT_EQ(tool->getBrush()->get_flow(), 1);
    tool->startPointTracking(*view, Point(10, 10), touch(1));
    EXPECT_EQ(tool->getBrush()->get_size(), 90);
    // A step of 3.6 px weighs the previous pressure 0.95: one step to pressure 0 moves
    // the size by 5 % of the span.
    tool->handlePressure(touch(0), 3.6);
    EXPECT_EQ(tool->getBrush()->get_size(), std::floor(80 * 0.95 + 10 + 0.5));
    tool->endPointTracking(*view, Point(10, 10), Point(10, 10), Point(10, 10), touch(0));
    // A finger (contact size) never uses pressure.
    tool->startPointTracking(*view, Point(10, 10), touch(0, false));
    EXPECT_FALSE(tool->doesPressure());
    EXPECT_EQ(tool->getBrush()->get_size(), 50);
    tool->endPointTracking(*view, Point(10, 10), Point(10, 10), Point(10, 10), touch(0, false));
}

TEST_F(QKBrushToolTest, PaintStrokeIsOneUndoStepWithExactBytes) {
    open(64, 48);
    auto paint = brushTool("paintTool");
    ASSERT_EQ(manager->get_currentTool(), paint);
    paint->getBrush()->set_size(9);
    paint->getBrush()->set_softness(0);
    auto before = pixels(2);
    stroke(paint, {Point(10, 10), Point(20, 12), Point(30, 20), Point(40, 24)});
    auto after = pixels(2);
    EXPECT_NE(before, after);
    EXPECT_EQ(undoDepth(), 1);
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Brushing");
    // The default colour at the stroke's middle, full alpha at a hard-enough centre.
    std::uint32_t mid = pixel(2, 20, 12);
    EXPECT_EQ(mid & 0xFFFFFF, editor::tool::QKTool::DEFAULT_GLOBAL_COLOR);
    EXPECT_EQ(pixel(2, 60, 4), 0u);
    model->undoManager()->undoGroup();
    EXPECT_EQ(pixels(2), before);
    model->undoManager()->redoGroup();
    EXPECT_EQ(pixels(2), after);
    EXPECT_TRUE(paint->drawingQueue().empty());
    EXPECT_FALSE(view->get_forceCursorVisible());
}

// With smoothing the drawn point trails the finger; the release draws the rest of the way,
// whichever way the stroke went: a level or upright stroke too ended short of the finger.
TEST_F(QKBrushToolTest, AStrokeEndsWhereTheFingerLifts) {
    open(64, 48);
    mainPrefs().set("stylusSmoothness", 1);
    auto paint = brushTool("paintTool");
    paint->getBrush()->set_size(3);
    paint->getBrush()->set_softness(0);
    const struct {
        Point from, to;
        const char* what;
    } cases[] = {
        {Point(10, 20), Point(50, 20), "level"},
        {Point(30, 5), Point(30, 40), "upright"},
        {Point(10, 10), Point(50, 40), "slanting"},
    };
    for (const auto& c : cases) {
        std::vector<Point> points;
        for (int i = 0; i <= 8; ++i)
            points.emplace_back(c.from.x + (c.to.x - c.from.x) * i / 8, c.from.y + (c.to.y - c.from.y) * i / 8);
        stroke(paint, points);
        EXPECT_NE(pixel(2, static_cast<int>(c.to.x), static_cast<int>(c.to.y)), 0u) << c.what;
    }
    mainPrefs().set("stylusSmoothness", 0.25);
}

TEST_F(QKBrushToolTest, TapStampsOnceAndOutsideCommitsNothing) {
    open(64, 48);
    auto pen = brushTool("penTool");
    manager->setCurrentTool("penTool");
    stroke(pen, {Point(20, 20)});
    EXPECT_EQ(*pen->changedRect(), Rectangle(12, 12, 17, 17));  // one tip: side 17 at 20 − 8.5 rounded
    EXPECT_EQ(undoDepth(), 1);
    stroke(pen, {Point(-100, -100), Point(-90, -100)});
    EXPECT_EQ(pen->changedRect()->width, 5);
    EXPECT_EQ(undoDepth(), 1);
}

TEST_F(QKBrushToolTest, OpacityEraserAndSelection) {
    open(64, 48);
    auto pen = brushTool("penTool");
    manager->setCurrentTool("penTool");
    pen->getBrush()->set_opacity(0.5);
    stroke(pen, {Point(10, 10), Point(30, 10)});
    std::uint32_t half = pixel(2, 20, 10);
    EXPECT_NEAR(static_cast<int>(half >> 24), 128, 1);

    auto eraser = brushTool("eraserTool");
    manager->setCurrentTool("eraserTool");
    model->layerManager()->doSelectLayer(model->layerList()[0]);
    eraser->getBrush()->set_size(10);
    stroke(eraser, {Point(40, 30), Point(50, 30)});
    EXPECT_EQ(pixel(0, 45, 30) >> 24, 0u);
    EXPECT_EQ(pixel(0, 45, 40), 0xFFFFFFFFu);
    // The stylus's eraser end erases with any brush.
    manager->setCurrentTool("penTool");
    pen->getBrush()->set_opacity(1);
    pen->set_penEraser(true);
    EXPECT_EQ(pen->getDrawingBlendMode(), "erase");
    stroke(pen, {Point(5, 40), Point(15, 40)});
    EXPECT_EQ(pixel(0, 10, 40) >> 24, 0u);
    pen->set_penEraser(false);

    // A selection clips the stroke.
    model->layerManager()->doSelectLayer(model->layerList()[1]);
    model->selection()->bitmapData()->fillRect(Rectangle(0, 0, 32, 48), 0xFFFFFFFF);
    model->selection()->update();
    stroke(pen, {Point(20, 25), Point(44, 25)});
    EXPECT_EQ(pixel(1, 25, 25) >> 24, 255u);
    EXPECT_EQ(pixel(1, 40, 25), 0u);
}

TEST_F(QKBrushToolTest, StoredSizeAboveTheMaximumStampsWhole) {
    open(600, 600);
    auto paint = brushTool("paintTool");
    aeris::XML xml = aeris::XML::parse("<tool brushSize='450' brushSoftness='0'/>");
    paint->settingsFromXML(xml);
    stroke(paint, {Point(300, 300)});
    // The tip is 452 px wide: its right part lies beyond a 400 px colour patch.
    EXPECT_EQ(pixel(2, 300 + 200, 300) >> 24, 255u);
    EXPECT_EQ(pixel(2, 300 - 200, 300) >> 24, 255u);
}

TEST_F(QKBrushToolTest, SprayStampsWhileResting) {
    open(64, 48);
    auto spray = brushTool("sprayTool");
    manager->setCurrentTool("sprayTool");
    spray->getBrush()->set_size(10);
    auto painted = [&] {
        int n = 0;
        auto bits = model->layerManager()->workingBitmapData();
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) n += (bits->getPixel32(x, y) >> 24) != 0;
        return n;
    };
    spray->startPointTracking(*view, Point(30, 20), touch(1, false));
    EXPECT_TRUE(spray->drawingQueue().empty());
    int atStart = painted();
    // The finger rests: each 50 ms tick queues a jittered segment, frames draw it.
    loop->advance(5 * QKBrushTool::SPRAY_MS + 1);
    int resting = painted();
    EXPECT_GT(resting, atStart);
    // Jitter stays within 0.15 × size of the point; the tip is 18 px (soft), placed to the
    // nearest pixel.
    EXPECT_GE(spray->changedRect()->x, 30 - 1.5 - 9 - 0.5);
    EXPECT_LE(spray->changedRect()->x + spray->changedRect()->width, 30 + 1.5 + 9 + 0.5);
    spray->endPointTracking(*view, Point(30, 20), Point(30, 20), Point(30, 20), touch(1, false));
    EXPECT_EQ(undoDepth(), 1);
    std::size_t queued = spray->drawingQueue().size();
    loop->advance(10 * QKBrushTool::SPRAY_MS);
    EXPECT_EQ(spray->drawingQueue().size(), queued);  // the timer stopped with the stroke
}

// The program's device facade, counting the pixel files written through it (on the main
// thread: the undo writer's worker writes its own).
class CountingDevice : public extension::QKDeviceExtensionWrapper {
public:
    static std::shared_ptr<CountingDevice> make() { return std::shared_ptr<CountingDevice>(new CountingDevice()); }
    bool bitmapDataToFile(const extension::BitmapDataPtr& b, const Rectangle& r, const std::string& path) override {
        ++pixelFiles;
        return QKDeviceExtensionWrapper::bitmapDataToFile(b, r, path);
    }
    int pixelFiles = 0;
};

// A stroke over about 1000 × 1000 pixels commits over frames behind a busy indicator.
class DeferredCommitTest : public BrushWorld {
protected:
    void SetUp() override {
        aeris::BitmapData::registerNativeClass();
        extension::native::registerLumoraExtension();
        extension::QKNEUtils::resetForTesting();
        open(1100, 1100);
        paint = brushTool("paintTool");
        paint->getBrush()->set_size(60);
        paint->getBrush()->set_softness(0);
        // Each stamp costs 1 ms of the slice clock: a 25 ms slice draws 26 stamps.
        sliceClock.emplace([this] { return sliceTime += 1; });
    }
    void bigStroke() {
        std::vector<Point> points;
        for (int i = 0; i <= 20; ++i) points.push_back(Point(60 + 49 * i, 60 + 49 * i));
        paint->startPointTracking(*view, points.front(), nullptr);
        // The frames between the moves draw part of the queue, in random order.
        for (std::size_t i = 1; i < points.size(); ++i) {
            paint->currentPointTracking(*view, points.front(), points[i], points[i - 1], nullptr);
            loop->advance(frame());
        }
        paint->endPointTracking(*view, points.front(), points.back(), points[points.size() - 2], nullptr);
    }
    void TearDown() override { extension::QKNEUtils::resetForTesting(); }
    double frame() { return 1000.0 / loop->frameRate(); }
    double sliceTime = 0;
    std::optional<aeris::WorkClock::Scope> sliceClock;
    std::shared_ptr<CountingDevice> device = CountingDevice::make();
    extension::QKExtensionWrapper::InstanceScope facade{device};
    std::shared_ptr<QKBrushTool> paint;
};

TEST_F(DeferredCommitTest, DrainsInSlicesAndCommitsTwoFramesAfterTheQueueEmpties) {
    bigStroke();
    EXPECT_TRUE(paint->busy());
    EXPECT_EQ(application->busy, 1);
    EXPECT_EQ(paint->needFinalizeWork(), 2);
    ASSERT_TRUE(paint->progressSprite());
    EXPECT_EQ(paint->progressSprite()->parent().get(),
              static_cast<aeris::DisplayObjectContainer*>(view->get_tempTrackSprite().get()));
    std::size_t queued = paint->drawingQueue().size();
    ASSERT_GT(queued, 26u * 3);
    loop->advance(frame());
    EXPECT_EQ(paint->drawingQueue().size(), queued - 26);
    int frames = 1;
    while (!paint->drawingQueue().empty() && frames < 1000) {
        loop->advance(frame());
        ++frames;
    }
    EXPECT_EQ(undoDepth(), 0);
    loop->advance(frame());  // countdown 2 → 1
    EXPECT_EQ(undoDepth(), 0);
    // The commit: a band of the stroke a frame (the first of a fixed size, the others as the
    // frame's time allows), one undo step at the end.
    const Rectangle r = *paint->changedRect();
    const double rows = std::floor(QKBrushTool::COMMIT_BAND_PIXELS / r.width);
    ASSERT_GT(r.height, rows);
    device->pixelFiles = 0;
    int bands = 0;
    while (!paint->commitBandsDone() && bands < 1000) {
        EXPECT_EQ(undoDepth(), 0) << bands;
        EXPECT_TRUE(paint->busy()) << bands;
        loop->advance(frame());
        if (++bands == 1) EXPECT_EQ(paint->commitRow(), r.y + rows) << "the first band";
    }
    EXPECT_GT(bands, 1);
    // The bands' old pixels reach their files on the undo writer's worker: a busy disk held
    // a band's frame 30-60 ms.
    EXPECT_EQ(device->pixelFiles, 0);
    // The stroke's end, its undo step, in a frame of its own after the last band.
    EXPECT_EQ(undoDepth(), 0);
    EXPECT_TRUE(paint->busy());
    loop->advance(frame());
    EXPECT_EQ(undoDepth(), 1);
    EXPECT_FALSE(paint->busy());
    EXPECT_EQ(application->busy, 0);
    EXPECT_FALSE(paint->progressSprite());
    EXPECT_EQ(pixel(2, 560, 560) & 0xFFFFFF, editor::tool::QKTool::DEFAULT_GLOBAL_COLOR);
}

// After its first band a commit takes as many rows a frame as the frame's time left allows at
// what the band before cost a row (here the runtime clock moves by a cost a row committed), at
// least a few and at most a million pixels or twice the band before (a larger band's copies
// are fresh memory, whose faults the band before did not show): each band within its share of
// the time left (COMMIT_TIME_SHARE of the frame's work share) or the least band, a quiet
// machine's commit in fewer frames than the first band's size would take. Before, a fixed 200,000 pixels a frame
// took 17-23 ms of a busy machine's frames.
TEST_F(DeferredCommitTest, BandsAfterTheFirstFitTheFramesTimeLeft) {
    for (const double rowMs : {0.002, 0.05, 2.0}) {
        SCOPED_TRACE(testing::Message() << rowMs << " ms a row");
        double startRow = 0;
        sliceClock.reset();
        sliceClock.emplace([&] { return sliceTime += 0.001; });
        bigStroke();
        while (!paint->drawingQueue().empty() || paint->needFinalizeWork() > 1) loop->advance(frame());
        const Rectangle r = *paint->changedRect();
        sliceClock.reset();
        sliceClock.emplace([&] { return (paint->commitRow() - startRow) * rowMs; });
        startRow = r.y;
        std::vector<double> bands;
        double row = r.y;
        while (!paint->commitBandsDone() && bands.size() < 2000) {
            loop->advance(frame());
            if (paint->commitRow() != row) bands.push_back(paint->commitRow() - row);
            row = paint->commitRow();
        }
        ASSERT_TRUE(paint->commitBandsDone());
        ASSERT_GT(bands.size(), 1u);
        EXPECT_EQ(bands.front(), std::floor(QKBrushTool::COMMIT_BAND_PIXELS / r.width)) << "the first band";
        const double share = QKBrushTool::COMMIT_TIME_SHARE * QKBrushTool::FRAME_WORK_SHARE * 1000 / loop->frameRate();
        const double least = std::floor(QKBrushTool::COMMIT_BAND_LEAST_PIXELS / r.width);
        const double most = std::floor(QKBrushTool::COMMIT_BAND_MOST_PIXELS / r.width);
        // The last band is what was left.
        for (std::size_t i = 1; i + 1 < bands.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "band " << i << " of " << bands[i] << " rows");
            EXPECT_LE(bands[i] * rowMs, std::max(share, least * rowMs) + rowMs);
            EXPECT_LE(bands[i], std::max(least, 2 * bands[i - 1])) << "grown more than twice the band before";
            EXPECT_GE(bands[i], std::min({most, std::floor(share / rowMs), 2 * bands[i - 1]}));
        }
        if (rowMs < 0.01) EXPECT_LT(bands.size(), std::ceil(r.height / bands.front())) << "a quiet machine's commit";
        while (paint->needFinalizeWork() > 0) loop->advance(frame());
        EXPECT_EQ(pixel(2, 560, 560) & 0xFFFFFF, editor::tool::QKTool::DEFAULT_GLOBAL_COLOR);
    }
    EXPECT_EQ(undoDepth(), 3);
}

// Committed in bands, the layer gets every pixel of the stroke and no frame shows any of it
// twice or not at all (the layer and the working bitmap over it the same picture
// throughout); one undo gives back the layer as it was, one redo the stroke. Before, the
// whole commit ran in one frame (19-22 ms over 1,278 x 891 pixels of a 4096-pixel layer).
TEST_F(DeferredCommitTest, ABandAFrameCommitsEveryPixelAndUndoRestoresThem) {
    auto layer = model->layerList()[2];
    layer->bitmapData()->fillRect(Rectangle(0, 0, 1100, 1100), 0x80336699);
    const auto before = pixels(2);
    bigStroke();
    while (!paint->drawingQueue().empty()) loop->advance(frame());
    auto working = model->layerManager()->workingBitmapData();
    // The picture the stroke makes: the working bitmap drawn over the layer as the commit does.
    auto expected = layer->bitmapData()->clone();
    expected->draw(working);
    auto shown = [&] {
        auto now = layer->bitmapData()->clone();
        now->draw(working);
        return now->getVector(now->rect());
    };
    const auto picture = expected->getVector(expected->rect());
    int frames = 0;
    while (paint->busy() && frames < 100) {
        loop->advance(frame());
        ++frames;
        EXPECT_EQ(shown(), picture) << "frame " << frames << " of the commit";
    }
    EXPECT_GT(frames, 2);
    EXPECT_EQ(pixels(2), picture);
    EXPECT_EQ(working->getColorBoundsRect(0xFF000000, 0, false).width, 0) << "stroke left in the working bitmap";
    ASSERT_EQ(undoDepth(), 1);
    model->undoManager()->undoGroup();
    EXPECT_EQ(pixels(2), before);
    model->undoManager()->redoGroup();
    EXPECT_EQ(pixels(2), picture);
}

// After the touch the stamps still queued and the commit's bands run at the display's rate,
// and each slice takes its share of that frame (10 ms of a 60 fps frame: 25 ms passed it
// alone); the idle rate comes back with the undo step. Before, the rate dropped to 24 fps at
// the release and the commit's frames ran at it.
TEST_F(DeferredCommitTest, TheDisplaysRateHoldsUntilTheCommitEndsAndSlicesFollowIt) {
    auto stage = aeris::Stage::create(200, 150);
    utils::QKRuntime::hooks().stage = [stage] { return stage; };
    struct Unhook {
        ~Unhook() { utils::QKRuntime::hooks().stage = nullptr; }
    } unhook;
    stage->setFrameRate(24);
    bigStroke();
    EXPECT_EQ(stage->frameRate(), app::QKEditorView::MOTION_FRAME_RATE);
    std::size_t queued = paint->drawingQueue().size();
    ASSERT_GT(queued, 11u * 3);
    loop->advance(frame());
    EXPECT_EQ(paint->drawingQueue().size(), queued - 11);
    int frames = 0;
    bool reraised = false;
    while (paint->busy() && frames < 1000) {
        EXPECT_EQ(stage->frameRate(), app::QKEditorView::MOTION_FRAME_RATE) << "frame " << frames;
        // Whatever else ends meanwhile (a slide) puts the idle rate back: the next frame asks again.
        if (!reraised && paint->drawingQueue().empty()) {
            utils::QKUtils::resetFrameRate();
            reraised = true;
        }
        loop->advance(frame());
        ++frames;
    }
    EXPECT_TRUE(reraised);
    EXPECT_EQ(undoDepth(), 1);
    EXPECT_EQ(stage->frameRate(), 24);
    loop->advance(frame());
    EXPECT_EQ(stage->frameRate(), 24);
}

// A fast stroke's release may find most of its stamps still queued: they count towards the
// large stroke too. Before, only the drawn part did, and such a stroke committed whole in the
// release (1.2 s over 3609 x 3674 pixels of a 4096 x 4096 layer).
TEST_F(DeferredCommitTest, AFastStrokesQueuedStampsMakeItALargeOne) {
    std::vector<Point> points;
    for (int i = 0; i <= 20; ++i) points.push_back(Point(60 + 49 * i, 60 + 49 * i));
    stroke(paint, points);
    EXPECT_EQ(undoDepth(), 0) << "committed whole in the release";
    EXPECT_TRUE(paint->busy());
    int frames = 0;
    while (paint->busy() && frames < 1000) {
        loop->advance(frame());
        ++frames;
    }
    EXPECT_EQ(undoDepth(), 1);
    EXPECT_EQ(pixel(2, 1040, 1040) & 0xFFFFFF, editor::tool::QKTool::DEFAULT_GLOBAL_COLOR);
}

TEST_F(DeferredCommitTest, ToolSwitchModalStartOrNewStrokeFinishItFirst) {
    struct Case {
        const char* how;
    } cases[] = {{"switch"}, {"modal"}, {"stroke"}};
    for (const Case& c : cases) {
        manager->setCurrentTool("paintTool");
        int depth = undoDepth();
        bigStroke();
        loop->advance(frame());
        ASSERT_FALSE(paint->drawingQueue().empty());
        auto afterFirst = pixels(2);
        if (std::string(c.how) == "switch") {
            manager->setCurrentTool("penTool");
        } else if (std::string(c.how) == "modal") {
            manager->modelStartsModal();
        } else {
            paint->startPointTracking(*view, Point(5, 5), nullptr);
            EXPECT_EQ(undoDepth(), depth + 1) << c.how;  // the old stroke, before the new one starts
            paint->endPointTracking(*view, Point(5, 5), Point(5, 5), Point(5, 5), nullptr);
        }
        EXPECT_EQ(undoDepth(), depth + (std::string(c.how) == "stroke" ? 2 : 1)) << c.how;
        EXPECT_FALSE(paint->busy()) << c.how;
        EXPECT_EQ(application->busy, 0) << c.how;
        EXPECT_TRUE(paint->drawingQueue().empty()) << c.how;
        for (int i = 0; i < 5; ++i) loop->advance(frame());
        EXPECT_EQ(undoDepth(), depth + (std::string(c.how) == "stroke" ? 2 : 1)) << c.how;  // committed once
        // The whole stroke landed, not only the part drawn before the switch.
        EXPECT_EQ(pixel(2, 1040, 1040) & 0xFFFFFF, editor::tool::QKTool::DEFAULT_GLOBAL_COLOR) << c.how;
        model->layerList()[2]->bitmapData()->fillRect(Rectangle(0, 0, 1100, 1100), 0);
        (void)afterFirst;
    }
}

// A big-mode document (its layers' full-resolution pixels in buffers over files).
class BigModeStrokeTest : public BrushWorld {
protected:
    void SetUp() override {
        aeris::BitmapData::registerNativeClass();
        extension::native::registerLumoraExtension();
        extension::QKNEUtils::resetForTesting();
        open(2200, 120);
        paint = brushTool("paintTool");
        paint->getBrush()->set_size(40);
        paint->getBrush()->set_softness(0);
    }
    void TearDown() override { extension::QKNEUtils::resetForTesting(); }
    // Each read of the slice clock costs the stroke a millisecond.
    void countSliceClock() {
        sliceClock.emplace([this] { return sliceTime += 1; });
    }
    // Frames on the virtual clock in which `spent` goes ahead of the tool's own frame handler
    // (as the editor view's does) and `render` to the frame's render; the slice clock counted.
    void timeFrames() {
        countSliceClock();
        auto* clock = &dynamic_cast<aeris::VirtualClock&>(loop->clock());
        paint->activate(false);
        ahead->addEventListener(aeris::Event::ENTER_FRAME,
                                [this, clock](const std::shared_ptr<aeris::Event>&) { clock->advance(spent); });
        paint->activate(true);
        loop->setFrameRenderer([this, clock] { clock->advance(render); });
    }
    // The third layer's top band painted half see-through, as strokes find it.
    editor::app::QKLayerPtr paintThirdLayer() {
        auto layer = model->layerList()[2];
        auto bits = layer->lockBigBitmapData();
        bits->fillRect(Rectangle(0, 0, 2200, 120), 0x80336699);
        layer->unlockBigBitmapData(true);
        return layer;
    }
    // The third layer painted and out of memory, as after the project opens, each piece of it
    // read ahead costing 3 ms of the slice clock in frames timed as timeFrames does.
    std::shared_ptr<editor::app::QKLayerBigData> thirdLayerReadAtThreeMsAPiece() {
        auto data = paintThirdLayer()->bigData();
        if (!data) return nullptr;
        model->layerManager()->lingeringLayer(nullptr);
        constexpr auto rows = std::uint32_t(QKBrushTool::READ_AHEAD_PIXELS / 2200);
        timeFrames();
        sliceClock.emplace([data] { return 3 * std::ceil(double(data->rowsReadAhead()) / rows); });
        return data;
    }
    std::vector<std::uint32_t> fullPixels(int index) {
        auto layer = model->layerList()[static_cast<std::size_t>(index)];
        auto bits = layer->lockBigBitmapData();
        auto words = bits->getVector(bits->rect());
        layer->unlockBigBitmapData(false);
        return words;
    }
    lumora::test::TempDir dir{std::filesystem::temp_directory_path()};
    utils::QKTempFileBag::InstanceScope bag{utils::QKTempFileBag::create(dir.path().string())};
    std::shared_ptr<CountingDevice> device = CountingDevice::make();
    extension::QKExtensionWrapper::InstanceScope facade{device};
    std::shared_ptr<QKBrushTool> paint;
    double sliceTime = 0, spent = 0, render = 0;
    std::optional<aeris::WorkClock::Scope> sliceClock;
    std::shared_ptr<aeris::Sprite> ahead = std::make_shared<aeris::Sprite>();
};

// In big mode a stroke far under the large-stroke size commits over frames too, with no busy
// ring, and its one undo step gives back the full-resolution pixels exactly. Before, it
// committed whole in the release event (690 ms on a 4096 x 4096 layer).
TEST_F(BigModeStrokeTest, ASmallStrokeCommitsOverFramesAndUndoesExactly) {
    ASSERT_TRUE(model->isBigMode());
    paintThirdLayer();
    const auto before = fullPixels(2);
    std::vector<Point> points;
    for (int i = 0; i <= 12; ++i) points.push_back(Point(100 + 50 * i, 60));
    stroke(paint, points);
    EXPECT_EQ(undoDepth(), 0) << "committed in the release";
    EXPECT_FALSE(paint->busy());
    EXPECT_FALSE(paint->progressSprite());
    int frames = 0;
    while (paint->needFinalizeWork() > 0 && frames < 100) {
        loop->advance(1000.0 / loop->frameRate());
        ++frames;
    }
    EXPECT_GT(frames, 1);
    ASSERT_EQ(undoDepth(), 1);
    const auto after = fullPixels(2);
    EXPECT_EQ(after[60 * 2200 + 400] & 0xFFFFFF, editor::tool::QKTool::DEFAULT_GLOBAL_COLOR);
    EXPECT_EQ(after[5 * 2200 + 400], before[5 * 2200 + 400]);
    model->undoManager()->undoGroup();
    EXPECT_EQ(fullPixels(2), before);
    model->undoManager()->redoGroup();
    EXPECT_EQ(fullPixels(2), after);
}

// The states of a project's save, which it stops as soon as it starts.
class StoppedSave : public neb::NEBObject {
public:
    bool takeMessage(const neb::NEBMessagePtr& message) override {
        states.push_back(std::static_pointer_cast<neb::NEBStateMessage>(message)->get_state());
        if (auto save = impex.lock(); save && states.back() == app::QKModelImpex::STATE_SAVE_START) save->cancel();
        return true;
    }
    std::weak_ptr<app::QKModelImpex> impex;
    std::vector<std::string> states;
};

// A save or a merge taken in the frames after the release of a stroke on a saved document,
// while the stroke still commits in bands, has the whole stroke: the picture written back
// (the layers merged), the project (which is written, its layer holding the stroke) and the
// merged layer of Flatten Image, Merge Visible and Merge Down, the stroke committed once. Before, the merge drew the layers without the working bitmap that held
// the stroke, and the project seemed clean (no undo step yet) and was not written.
TEST_F(BigModeStrokeTest, ASaveRightAfterTheReleaseKeepsTheWholeStroke) {
    model->setToolManager(manager);
    // A merge is one step after the stroke's; undone, the stroke's layer is back.
    const auto merged = [&](std::function<bool(editor::app::QKLayerManager&)> merge) {
        return [this, merge] {
            EXPECT_TRUE(merge(*model->layerManager()));
            auto layer = model->layerManager()->currentLayer();
            auto bits = layer->lockBigBitmapData();
            const std::uint32_t pixel = bits->getPixel32(400, 60);
            layer->unlockBigBitmapData(false);
            return pixel;
        };
    };
    struct Case {
        const char* save;
        std::function<std::uint32_t()> strokePixel;
        int steps = 0;
    } cases[] = {
        {"flatten image", merged([](auto& m) { return m.flattenImage(); }), 1},
        {"merge visible", merged([](auto& m) { return m.mergeVisibleLayers(); }), 1},
        {"merge down", merged([](auto& m) { return m.mergeDownLayer(); }), 1},
        {"picture",
         [&] {
             auto merged = model->createMergedBitmapData();
             const std::uint32_t pixel = merged->getPixel32(400, 60);
             merged->dispose();
             return pixel;
         }},
        {"project",
         [&] {
             auto receiver = neb::NEBObject::create<StoppedSave>();
             auto impex =
                 app::QKModelImpex::create(model, std::make_shared<neb::NEBStateMessage>("modelImpex", receiver));
             receiver->impex = impex;
             impex->saveModel();
             EXPECT_EQ(receiver->states, std::vector<std::string>{app::QKModelImpex::STATE_SAVE_START});
             return fullPixels(2)[60 * 2200 + 400];
         }},
    };
    for (const Case& c : cases) {
        model->undoManager()->setSaveState();
        model->setDirty(false);
        const int depth = undoDepth();
        std::vector<Point> points;
        for (int i = 0; i <= 12; ++i) points.push_back(Point(100 + 50 * i, 60));
        stroke(paint, points);
        ASSERT_GT(paint->needFinalizeWork(), 0) << c.save;
        EXPECT_EQ(c.strokePixel() & 0xFFFFFF, editor::tool::QKTool::DEFAULT_GLOBAL_COLOR) << c.save;
        for (int i = 0; i < 5; ++i) loop->advance(1000.0 / loop->frameRate());
        EXPECT_EQ(undoDepth(), depth + 1 + c.steps) << c.save;
        for (int i = 0; i < c.steps; ++i) model->undoManager()->undoGroup();
        ASSERT_EQ(model->layerList().size(), 3u) << c.save;
        EXPECT_EQ(fullPixels(2)[60 * 2200 + 400] & 0xFFFFFF, editor::tool::QKTool::DEFAULT_GLOBAL_COLOR) << c.save;
    }
}

// While a big-mode stroke runs its frames read the layer's full-resolution pixels ahead, so
// the commit's first band does not read the whole layer in one frame (69 ms on a 4096 x
// 4096 layer); the commit takes what was read and undoes exactly.
// Released in big mode, a slice of the stamps still queued takes half its share of the
// frame: that frame also draws their spread over the whole stack again (the slice and it
// took 20 ms of a 16.7 ms frame).
TEST_F(BigModeStrokeTest, TheStampsLeftAtTheReleaseDrainInHalfSlices) {
    ASSERT_TRUE(model->isBigMode());
    countSliceClock();
    paint->startPointTracking(*view, Point(100, 60), nullptr);
    for (int i = 1; i <= 20; ++i)
        paint->currentPointTracking(*view, Point(100, 60), Point(100 + 90 * i, 60), Point(10 + 90 * i, 60), nullptr);
    const std::size_t during = paint->drawingQueue().size();
    paint->endPointTracking(*view, Point(100, 60), Point(1900, 60), Point(1810, 60), nullptr);
    const std::size_t queued = paint->drawingQueue().size();
    const auto slice = std::size_t(std::floor(QKBrushTool::frameBudgetMs() / 2)) + 1;
    ASSERT_GE(queued, during);
    ASSERT_GT(queued, 2 * slice);
    loop->advance(1000.0 / loop->frameRate());
    EXPECT_EQ(paint->drawingQueue().size(), queued - slice);
    while (paint->needFinalizeWork() > 0) loop->advance(1000.0 / loop->frameRate());
    EXPECT_EQ(undoDepth(), 1);
}

// A released slice ends where the frame can still draw: what the frame spent before it (other
// handlers, the layer read ahead) and what its last render took come off the frame's work
// share (at 24 fps 33.3 ms; the released slice's own share 12.5 ms, a stamp 1 ms of the slice
// clock). Before, released frames of a big-mode stroke read ahead 5 ms, drew a 5 ms slice and
// rendered 7 ms: 19-22 ms of a 16.7 ms frame.
TEST_F(BigModeStrokeTest, AReleasedSliceLeavesTheFrameWhatItSpentAndItsRender) {
    ASSERT_TRUE(model->isBigMode());
    ASSERT_EQ(loop->frameRate(), 24);
    timeFrames();
    struct Case {
        double spent, render;
        std::size_t stamps;
    };
    for (const Case c : {Case{0, 0, 13}, Case{0, 25, 9}, Case{10, 15, 9}, Case{10, 0, 13}, Case{20, 20, 1}}) {
        SCOPED_TRACE(testing::Message() << "spent " << c.spent << " ms, render " << c.render << " ms");
        spent = c.spent, render = c.render;
        paint->startPointTracking(*view, Point(100, 60), nullptr);
        for (int i = 1; i <= 20; ++i)
            paint->currentPointTracking(*view, Point(100, 60), Point(100 + 90 * i, 60), Point(10 + 90 * i, 60),
                                        nullptr);
        paint->endPointTracking(*view, Point(100, 60), Point(1900, 60), Point(1810, 60), nullptr);
        // The first frame after the release renders at this case's cost; the second is judged.
        std::vector<std::size_t> sizes{paint->drawingQueue().size()};
        for (int guard = 0; sizes.size() < 3 && guard < 100; ++guard) {
            loop->advance(1000.0 / 24);
            if (paint->drawingQueue().size() != sizes.back()) sizes.push_back(paint->drawingQueue().size());
        }
        ASSERT_EQ(sizes.size(), 3u);
        EXPECT_EQ(sizes[1] - sizes[2], c.stamps);
        spent = render = 0;
        for (int guard = 0; paint->needFinalizeWork() > 0 && guard < 1000; ++guard) loop->advance(1000.0 / 24);
        ASSERT_EQ(paint->needFinalizeWork(), 0);
    }
    EXPECT_EQ(undoDepth(), 5);
}

// A released slice leaves room for the render its stamps bring, not for the last render
// alone. Here a stamp costs 0.5 ms and the render of a frame's stamps 24 ms, whatever their
// number (they spread over the stroke), or 2 ms for one stamp or none; one render is slowed
// to 36 ms, which cuts the next frame to a stamp. Every frame after the first stays within
// its work share (33.3 ms at 24 fps) and a stamp. Before, the frame after the one-stamp frame
// reckoned on its 2 ms render, drew a whole 12.5 ms slice and rendered 24 ms: 37 ms.
TEST_F(BigModeStrokeTest, AReleasedSliceReckonsWithTheRenderBeforeASpeckOfAFrame) {
    ASSERT_TRUE(model->isBigMode());
    ASSERT_EQ(loop->frameRate(), 24);
    auto& clock = dynamic_cast<aeris::VirtualClock&>(loop->clock());
    aeris::WorkClock::Scope stampCost{[&clock] {
        clock.advance(0.5);
        return clock.now();
    }};
    struct Frame {
        double work, render;
    };
    std::vector<Frame> frames;
    double render = 0;
    aeris::setFrameObserver([&](bool tick, double, double work, double) {
        if (tick) frames.push_back({work, render});
    });
    struct Reset {
        ~Reset() { aeris::setFrameObserver(nullptr); }
    } reset;
    std::size_t queued = 0;
    int spread = 0;
    loop->setFrameRenderer([&] {
        const std::size_t drawn = queued - paint->drawingQueue().size();
        queued = paint->drawingQueue().size();
        render = drawn <= 1 ? 2 : ++spread == 3 ? 36 : 24;
        clock.advance(render);
    });
    loop->advance(1000.0 / 24);
    paint->startPointTracking(*view, Point(100, 60), nullptr);
    for (int i = 1; i <= 20; ++i)
        paint->currentPointTracking(*view, Point(100, 60), Point(100 + 90 * i, 60), Point(10 + 90 * i, 60), nullptr);
    paint->endPointTracking(*view, Point(100, 60), Point(1900, 60), Point(1810, 60), nullptr);
    queued = paint->drawingQueue().size();
    ASSERT_GT(queued, 150u);
    frames.clear();
    for (int guard = 0; paint->needFinalizeWork() > 0 && guard < 1000; ++guard) loop->advance(1000.0 / 24);
    ASSERT_EQ(undoDepth(), 1);
    ASSERT_GT(spread, 4);
    const double share = QKBrushTool::FRAME_WORK_SHARE * 1000 / 24;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].render == 36) continue;  // no frame foresees that
        EXPECT_LE(frames[i].work, share + 0.5)
            << "frame " << i << " after the release, its render " << frames[i].render << " ms";
    }
}

// A drag's slice leaves room for the renders of its moves too, not only for the tick's own.
// Here two moves a frame each render 12 ms between the ticks, the tick's render (little left
// to draw) 1 ms, and a read of the slice clock costs 0.25 ms. Every frame interval after the
// first (its tick and the moves up to the next one) stays within the work share (33.3 ms at
// 24 fps) and a millisecond. Before, the slice reckoned with the tick's 1 ms render alone and
// drew its whole 25 ms share: 51 ms an interval; and the first tick with stamps, before the
// estimate had taken in the moves' renders since the tick before, still did.
TEST_F(BigModeStrokeTest, ADragsSliceLeavesRoomForTheRendersOfItsMoves) {
    ASSERT_TRUE(model->isBigMode());
    ASSERT_EQ(loop->frameRate(), 24);
    auto& clock = dynamic_cast<aeris::VirtualClock&>(loop->clock());
    aeris::WorkClock::Scope stampCost{[&clock] {
        clock.advance(0.25);
        return clock.now();
    }};
    struct Item {
        bool tick;
        double work;
    };
    std::vector<Item> items;
    aeris::setFrameObserver([&](bool tick, double, double work, double) { items.push_back({tick, work}); });
    struct Reset {
        ~Reset() { aeris::setFrameObserver(nullptr); }
    } reset;
    bool moved = false;
    loop->setFrameRenderer([&] { clock.advance(std::exchange(moved, false) ? 12 : 1); });
    const double frame = 1000.0 / 24;
    loop->advance(frame);
    // The moves come 5 and 20 ms after each tick began, as long as the drag lasts.
    Point last(100, 60);
    int moves = 0, dragFrames = 0;
    paint->activate(false);
    ahead->addEventListener(aeris::Event::ENTER_FRAME, [&](const std::shared_ptr<aeris::Event>&) {
        if (dragFrames == 0 || --dragFrames == 0) return;
        for (double at : {5.0, 20.0}) {
            loop->schedule(at, [&] {
                const Point to(++moves % 2 ? 2100 : 100, 60);
                paint->currentPointTracking(*view, Point(100, 60), to, last, nullptr);
                last = to;
                moved = true;
                loop->requestRender();
            });
        }
    });
    paint->activate(true);
    paint->startPointTracking(*view, Point(100, 60), nullptr);
    dragFrames = 9;
    while (dragFrames > 0) loop->advance(frame);
    ASSERT_FALSE(paint->drawingQueue().empty()) << "the slices were not full";
    paint->endPointTracking(*view, Point(100, 60), last, last, nullptr);
    std::vector<double> intervals;
    for (const Item& item : items) {
        if (item.tick)
            intervals.push_back(item.work);
        else if (!intervals.empty())
            intervals.back() += item.work;
    }
    ASSERT_EQ(intervals.size(), 10u);
    const double share = QKBrushTool::FRAME_WORK_SHARE * 1000 / 24;
    // Judged from the first tick with stamps (the first of the drag has none to draw; the
    // loop's first tick comes before the press); the last has no moves after it.
    for (std::size_t i = 2; i + 1 < intervals.size(); ++i) EXPECT_LE(intervals[i], share + 1) << "frame " << i;
    aeris::setFrameObserver(nullptr);
    for (int guard = 0; paint->needFinalizeWork() > 0 && guard < 1000; ++guard) loop->advance(frame);
    EXPECT_EQ(undoDepth(), 1);
}

// The frame that ends a commit in bands draws nothing of the stroke again: its bands already
// cleared the working bitmap, and its blend mode stays as it was. Before, that frame cleared
// the stroke's area again and set the blend mode again unchanged, redrawing the whole canvas
// (13 ms of 20 layers).
TEST_F(BigModeStrokeTest, TheFrameThatEndsTheBandsRedrawsNothingOfTheStroke) {
    ASSERT_TRUE(model->isBigMode());
    auto stage = aeris::Stage::create(2220, 270);
    stage->addChild(view->get_displayObject());
    std::vector<Point> points;
    for (int i = 0; i <= 12; ++i) points.push_back(Point(100 + 50 * i, 60));
    stroke(paint, points);
    stage->renderFrame();
    std::vector<aeris::Rectangle> last;
    for (int guard = 0; paint->needFinalizeWork() > 0 && guard < 100; ++guard) {
        loop->advance(1000.0 / loop->frameRate());
        stage->renderFrame();
        last = stage->lastRedraw();
    }
    ASSERT_EQ(undoDepth(), 1);
    const Point middle = view->bitmapToViewPoint(Point(400, 60));
    const Point at = view->get_displayObject()->localToGlobal(middle);
    for (const auto& r : last) EXPECT_FALSE(r.containsPoint(at)) << r.toString() << " holds " << at.x << "," << at.y;
}

TEST_F(BigModeStrokeTest, TheStrokesFramesReadTheLayerAheadOfItsCommit) {
    auto layer = paintThirdLayer();
    const auto before = fullPixels(2);
    auto data = layer->bigData();
    ASSERT_TRUE(data);
    // As after the project opens: no layer held in memory.
    model->layerManager()->lingeringLayer(nullptr);
    ASSERT_EQ(data->lockCount(), 0);
    const double frame = 1000.0 / loop->frameRate();
    paint->startPointTracking(*view, Point(100, 60), nullptr);
    loop->advance(frame);
    EXPECT_GT(data->rowsReadAhead(), 0u);
    for (int i = 1; i <= 12; ++i) {
        paint->currentPointTracking(*view, Point(100, 60), Point(100 + 50 * i, 60), Point(50 + 50 * i, 60), nullptr);
        loop->advance(frame);
    }
    EXPECT_EQ(data->rowsReadAhead(), 120u);
    paint->endPointTracking(*view, Point(100, 60), Point(700, 60), Point(650, 60), nullptr);
    int frames = 0;
    while (paint->needFinalizeWork() > 0 && frames < 100) {
        loop->advance(frame);
        ++frames;
    }
    ASSERT_EQ(undoDepth(), 1);
    EXPECT_EQ(data->rowsReadAhead(), 0u);
    const auto after = fullPixels(2);
    EXPECT_EQ(after[60 * 2200 + 400] & 0xFFFFFF, editor::tool::QKTool::DEFAULT_GLOBAL_COLOR);
    EXPECT_EQ(after[5 * 2200 + 400], before[5 * 2200 + 400]);
    model->undoManager()->undoGroup();
    EXPECT_EQ(fullPixels(2), before);
}

// The layer is read ahead once more only while a read as long as the last still fits in the
// read-ahead's time (here each read of rows costs 3 ms of the 5), also a frame's first read:
// before, a read begun 3 ms in ended the read-ahead at 6 ms, and a frame with 2 ms left read
// 3 ms; at load 15 such last reads took 5 ms to 8-12 ms.
TEST_F(BigModeStrokeTest, TheLayerIsReadAheadOnceMoreOnlyWhileAnotherReadFits) {
    ASSERT_EQ(QKBrushTool::READ_AHEAD_MS, 5);
    auto data = thirdLayerReadAtThreeMsAPiece();
    ASSERT_TRUE(data);
    ASSERT_EQ(data->lockCount(), 0);
    const auto rows = std::uint32_t(QKBrushTool::READ_AHEAD_PIXELS / 2200);
    const double frame = 1000.0 / loop->frameRate();
    paint->startPointTracking(*view, Point(100, 60), nullptr);
    for (std::uint32_t frames = 1; frames <= 3; ++frames) {
        loop->advance(frame);
        EXPECT_EQ(data->rowsReadAhead(), frames * rows) << "after frame " << frames;
    }
    spent = QKBrushTool::FRAME_WORK_SHARE * frame - 2;
    loop->advance(frame);
    EXPECT_EQ(data->rowsReadAhead(), 3 * rows) << "a frame with 2 ms left read";
    spent = 0;
    loop->advance(frame);
    EXPECT_EQ(data->rowsReadAhead(), 4 * rows) << "a frame with its time left read nothing";
    paint->endPointTracking(*view, Point(100, 60), Point(100, 60), Point(100, 60), nullptr);
    for (int guard = 0; paint->needFinalizeWork() > 0 && guard < 100; ++guard) loop->advance(frame);
    EXPECT_EQ(undoDepth(), 1);
}

// The commit's first band, not yet timed, waits for the frame after a read that ends in its
// own (here each piece read costs 3 ms): before, the last read and the first band together
// took 15-18 ms of a 16.7 ms frame. Once the rows are all in, it waits no more.
TEST_F(BigModeStrokeTest, TheFirstBandWaitsForTheFrameAfterTheLastRead) {
    auto data = thirdLayerReadAtThreeMsAPiece();
    ASSERT_TRUE(data);
    ASSERT_EQ(data->lockCount(), 0);
    const double frame = 1000.0 / loop->frameRate();
    paint->startPointTracking(*view, Point(100, 60), nullptr);
    loop->advance(frame);
    paint->currentPointTracking(*view, Point(100, 60), Point(700, 60), Point(650, 60), nullptr);
    paint->endPointTracking(*view, Point(100, 60), Point(700, 60), Point(650, 60), nullptr);
    paint->workOnDrawingQueue(true);
    // The first band takes the rows read ahead into the layer.
    ASSERT_GT(data->rowsReadAhead(), 0u);
    std::uint32_t readBefore = 0;
    for (int frames = 0; data->rowsReadAhead() > 0 && frames < 100; ++frames) {
        readBefore = data->rowsReadAhead();
        loop->advance(frame);
    }
    ASSERT_EQ(data->rowsReadAhead(), 0u);
    EXPECT_EQ(readBefore, 120u) << "the first band came in the frame of the last read";
    for (int guard = 0; paint->needFinalizeWork() > 0 && guard < 100; ++guard) loop->advance(frame);
    EXPECT_EQ(undoDepth(), 1);
    EXPECT_EQ(fullPixels(2)[60 * 2200 + 400] & 0xFFFFFF, editor::tool::QKTool::DEFAULT_GLOBAL_COLOR);
}

// The layer is read ahead only in what the frame has left (here each piece costs 1 ms of the
// slice clock): a frame whose work share went to other handlers or to its last render reads
// nothing while the stroke is drawn. The commit, once it waits for the rows, still reads a
// piece a frame, comes, and undoes exactly. Before, every frame of the stroke read a million
// pixels whatever it had left (206 ms in one frame at load 15).
TEST_F(BigModeStrokeTest, TheLayerIsReadAheadOnlyInTheTimeTheFrameHasLeft) {
    ASSERT_EQ(loop->frameRate(), 24);
    auto layer = paintThirdLayer();
    auto data = layer->bigData();
    ASSERT_TRUE(data);
    timeFrames();
    const double frame = 1000.0 / loop->frameRate();
    struct Case {
        double spent, render;
        bool reads;
    };
    // The frame's work share at 24 fps is 33.3 ms.
    for (const Case c : {Case{0, 0, true}, Case{10, 20, true}, Case{40, 0, false}, Case{0, 40, false}}) {
        SCOPED_TRACE(testing::Message() << "spent " << c.spent << " ms, render " << c.render << " ms");
        const auto pixels = fullPixels(2);
        model->layerManager()->lingeringLayer(nullptr);
        ASSERT_EQ(data->lockCount(), 0);
        spent = c.spent, render = c.render;
        loop->advance(frame);  // the last render now takes this case's time
        paint->startPointTracking(*view, Point(100, 60), nullptr);
        loop->advance(frame);
        if (c.reads) {
            EXPECT_GT(data->rowsReadAhead(), 0u);
        } else {
            EXPECT_EQ(data->rowsReadAhead(), 0u);
        }
        for (int i = 1; i <= 12; ++i) {
            paint->currentPointTracking(*view, Point(100, 60), Point(100 + 50 * i, 60), Point(50 + 50 * i, 60),
                                        nullptr);
            loop->advance(frame);
        }
        EXPECT_EQ(data->rowsReadAhead(), c.reads ? 120u : 0u);
        const int depth = undoDepth();
        paint->endPointTracking(*view, Point(100, 60), Point(700, 60), Point(650, 60), nullptr);
        // The stamps left drawn at once: what follows are the commit's own frames.
        paint->workOnDrawingQueue(true);
        for (int guard = 0; paint->needFinalizeWork() > 0 && guard < 100; ++guard) loop->advance(frame);
        ASSERT_EQ(paint->needFinalizeWork(), 0);
        ASSERT_EQ(undoDepth(), depth + 1);
        const auto after = fullPixels(2);
        EXPECT_EQ(after[60 * 2200 + 400] & 0xFFFFFF, editor::tool::QKTool::DEFAULT_GLOBAL_COLOR);
        EXPECT_EQ(after[5 * 2200 + 400], pixels[5 * 2200 + 400]);
        model->undoManager()->undoGroup();
        EXPECT_EQ(fullPixels(2), pixels);
        model->undoManager()->redoGroup();
        EXPECT_EQ(fullPixels(2), after);
    }
}

}  // namespace editor::brush::test
