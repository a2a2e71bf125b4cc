// The camera fill: its arithmetic (the crop, the error texts, the icons' turns) and a whole
// session on test cameras of GStreamer's videotestsrc: live frames in the working bitmap,
// a picture cut to the document and kept as one step, a cancel, a switch of cameras.
#include "ProcessorFixture.h"

#include <chrono>
#include <thread>

#include "aeris/display/NativeGeometry.h"
#include "editor/processor/QKCameraProcessor.h"
#include "extension/QKCamera.h"
#include "extension/QKCameraCapabilities.h"
#include "extension/native/CameraTask.h"
#include "extension/native/LumoraExtension.h"
#include "neb/application/NEBUndoManager.h"
#include "neb/core/NEBControlMessage.h"
#include "support/ScopedEnv.h"
#include "ui/QKBasePanelModule.h"

namespace editor::processor::test {
namespace {

using Fill = QKCameraProcessor;

TEST(QKCameraFillArithmetic, CropErrorsAndIconTurns) {
    auto locale = neb::NEBObject::create<neb::NEBLocale>();
    const aeris::Rectangle square = Fill::fitRectInRect(aeris::Rectangle(0, 0, 400, 300), 1, 1);
    EXPECT_EQ(square, aeris::Rectangle(50, 0, 300, 300));
    EXPECT_EQ(Fill::fitRectInRect(aeris::Rectangle(10, 10, 100, 100), 2, 1), aeris::Rectangle(10, 35, 100, 50));
    const aeris::Rectangle band = Fill::fitRectInRect(aeris::Rectangle(0, 0, 4000, 3000), 300, 100);
    EXPECT_EQ(band.width, 4000);
    EXPECT_NEAR(band.height, 1333.33, 0.01);

    const std::string unknown =
        "Unknown error occured. Please try again. If problem persists, restart the device.";
    EXPECT_EQ(Fill::getErrorString(-9999), unknown);
    EXPECT_EQ(Fill::getErrorString(-2000), unknown);
    EXPECT_EQ(Fill::getErrorString(1000), "Operation canceled");
    EXPECT_EQ(Fill::getErrorString(-9999, true), "Unknown error");
    EXPECT_EQ(Fill::getErrorString(5, true), "Unknown error");
    EXPECT_EQ(Fill::getErrorString(-1002, true), "Opening the camera device failed");
    EXPECT_EQ(Fill::getErrorString(0, true), "No Error");

    // Device orientation by row, interface by column.
    const char* names[] = {"default", "rotatedRight", "rotatedLeft", "upsideDown"};
    const int table[4][4] = {{0, 270, 90, 0}, {90, 0, 0, 270}, {270, 0, 0, 270}, {0, 90, 270, 0}};
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(Fill::buttonRotationFor(names[d], names[i]), table[d][i]) << d << " " << i;
    EXPECT_EQ(Fill::degreesForOrientation("unknown"), 0);
    // A quarter turn in five steps; 270 to 0 goes on across 0, never back through 180; a half
    // turn goes the direct way.
    struct Turn {
        int from, to, steps;
        int second;
    };
    for (const Turn& t : {Turn{0, 90, 5, 36}, Turn{270, 0, 5, 306}, Turn{0, 270, 5, 324}, Turn{90, 270, 10, 126}}) {
        int angle = t.from, steps = 0, second = -1;
        while (angle != t.to && steps < 40) {
            angle = Fill::rotationStep(angle, t.to);
            if (++steps == 2) second = angle;
        }
        EXPECT_EQ(steps, t.steps) << t.from << " to " << t.to;
        EXPECT_EQ(second, t.second) << t.from << " to " << t.to;
    }
}

// Which of red, green and blue are lit: bits 4, 2 and 1.
int lit(std::uint32_t c) { return ((c >> 16 & 0xFF) > 0x80) << 2 | ((c >> 8 & 0xFF) > 0x80) << 1 | ((c & 0xFF) > 0x80); }

// A document with the camera fill of the manager, on two test cameras: the back one shows
// colour bars, the front one plain blue.
class QKCameraFillSessionTest : public ProcessorFixture {
protected:
    void SetUp() override {
        ProcessorFixture::SetUp();
        aeris::registerGeometryNativeClasses();
        extension::QKCamera::resetForTesting();
        Fill::resetCamerasForTesting();
        camera = neb::NEBObject::create<QKCameraProcessor>();
        manager->setProcessorList({camera});
        camera->set_processormanager(manager);
    }
    void TearDown() override {
        if (camera) camera->endFilterSession();
        // Every camera of the case ends before the next (its threads gone with it).
        if (auto task = extension::native::lastOpenedCameraTask())
            pump([&] { return task->state() == extension::native::kCameraFinished; });
        Fill::resetCamerasForTesting();
        extension::QKCamera::resetForTesting();
        ProcessorFixture::TearDown();
    }
    void start() {
        manager->startUIFilter(model, camera, nullptr);
        camera->setupPanel(nullptr);
        send(::ui::QKBasePanelModule::SELECTOR_DID_SETUP);
    }
    void send(const std::string& selector, aeris::Value data = nullptr) {
        auto message = neb::NEBControlMessage::createMessage(selector, camera, false);
        message->set_data(data);
        EXPECT_TRUE(camera->controlMessage(message)) << selector;
        neb::NEBControlMessage::releaseMessage(message);
    }
    // Runs the clock in 20 ms ticks while the camera's threads work, until `done` (bounded).
    bool pump(const std::function<bool()>& done, int ticks = 1500) {
        for (int i = 0; i < ticks; ++i) {
            if (done()) return true;
            loop.loop()->advance(QKCameraProcessor::PREVIEW_TIMER_INTERVAL);
            loop.loop()->runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    std::uint32_t workingAt(int x, int y) { return model->layerManager()->workingBitmapData()->getPixel32(x, y); }

    lumora::test::ScopedEnv cameras{"LUMORA_TEST_CAMERAS",
                                    "videotestsrc:smpte:320x240@30/back,videotestsrc:blue:320x240@30/front"};
    std::shared_ptr<QKCameraProcessor> camera;
};

// The bars from the left: white, yellow, cyan, green, magenta, red, blue.
constexpr int kBars[7] = {7, 6, 3, 2, 5, 4, 1};

TEST_F(QKCameraFillSessionTest, LiveFramesThenThePictureCutToTheDocumentKeptAsOneStep) {
    makeDocument(200, 100);
    const auto before = layerWords();
    start();
    ASSERT_TRUE(camera->camera());
    EXPECT_EQ(camera->camera()->position(), "back") << "the back camera first";
    EXPECT_TRUE(model->modal());
    // Live frames cover the working bitmap: the bars from left to right.
    ASSERT_TRUE(pump([&] { return lit(workingAt(200 * 5 / 14, 10)) == kBars[2]; })) << std::hex << workingAt(70, 10);
    EXPECT_TRUE(lit(workingAt(200 * 11 / 14, 10)) == kBars[5]) << std::hex << workingAt(157, 10);
    // Frames can show before the preview's start is answered, which prepares the controls.
    EXPECT_TRUE(pump([&] { return !camera->flashModes().empty(); }));
    EXPECT_EQ(camera->flashModes(), std::vector<std::string>{"off"}) << "a test camera has no flash";
    EXPECT_EQ(camera->formatTextCallback(0), "") << "nor zoom ratios";
    EXPECT_EQ(layerWords(), before) << "the layer waits for Keep";

    send(Fill::SELECTOR_CAPTURE);
    ASSERT_TRUE(pump([&] { return camera->shownPage() == 1; })) << "the accept page after the picture";
    ASSERT_TRUE(camera->pictureBitmapData());
    // The picture is the centred 320 x 160 band of the frame: at 200 x 100 its top three
    // quarters show the bars.
    EXPECT_EQ(camera->pictureBitmapData()->width(), 320);
    EXPECT_EQ(camera->pictureBitmapData()->height(), 160);
    for (int bar = 0; bar < 7; ++bar)
        EXPECT_TRUE(lit(workingAt(int(200 * (bar + 0.5) / 7), 30)) == kBars[bar])
            << "bar " << bar << " " << std::hex << workingAt(int(200 * (bar + 0.5) / 7), 30);
    const auto shown = lumora::test::wordsOf(*model->layerManager()->workingBitmapData());
    send(Fill::SELECTOR_KEEP);
    EXPECT_TRUE(camera->applied());
    EXPECT_EQ(layerWords(), shown) << "kept as it was shown";
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Add Camera Fill");
    model->undoManager()->undoGroup();
    EXPECT_EQ(layerWords(), before);
}

// Through a selection rising from nothing at the left to full at the right: the live
// frames and the kept picture show as far as the selection lets them, the layer outside.
TEST_F(QKCameraFillSessionTest, ThroughASelectionTheLayerStaysWhereTheSelectionIsEmpty) {
    makeDocument(140, 70);
    selectRamp();
    const auto layer = layerCopy();
    start();
    // The right edge shows the bars' last colour (blue) at full strength, the left edge the layer.
    ASSERT_TRUE(pump([&] { return lit(workingAt(139, 10)) == kBars[6]; })) << std::hex << workingAt(139, 10);
    EXPECT_EQ(workingAt(0, 10), layer->getPixel32(0, 10));
    send(Fill::SELECTOR_CAPTURE);
    ASSERT_TRUE(pump([&] { return camera->shownPage() == 1; }));
    EXPECT_EQ(workingAt(0, 30), layer->getPixel32(0, 30)) << "the layer where the selection is empty";
    EXPECT_EQ(lit(workingAt(139, 30)), kBars[6]);
    const auto shown = lumora::test::wordsOf(*model->layerManager()->workingBitmapData());
    send(Fill::SELECTOR_KEEP);
    EXPECT_EQ(layerWords(), shown);
    EXPECT_EQ(model->undoManager()->getUndoString(), "Undo Add Camera Fill");
}

TEST_F(QKCameraFillSessionTest, ACancelWaitsForTheCameraAndARetakeOpensItAgain) {
    makeDocument(120, 90);
    const auto before = layerWords();
    start();
    ASSERT_TRUE(pump([&] { return lit(workingAt(60, 10)) == kBars[3]; }));
    send(Fill::SELECTOR_CAPTURE);
    ASSERT_TRUE(pump([&] { return camera->shownPage() == 1; }));
    send(Fill::SELECTOR_RETAKE);
    EXPECT_FALSE(camera->pictureBitmapData()) << "the old picture goes";
    ASSERT_TRUE(pump([&] { return camera->camera()->getFinishCode() == extension::QKCamera::CAMERA_UNKNOWN; }))
        << "the camera opens again";
    send(Fill::SELECTOR_CANCEL_CAPTURE);
    EXPECT_TRUE(model->modal()) << "the fill ends once the camera has finished";
    ASSERT_TRUE(pump([&] { return !model->modal(); }));
    EXPECT_EQ(layerWords(), before);
    EXPECT_FALSE(model->undoManager()->canUndo());
}

// A camera that fails while it shows its picture ends the fill with the error shown,
// the layer as it was; a zoom between a capture and the camera's end keeps the picture.
TEST_F(QKCameraFillSessionTest, AFailingCameraEndsTheFillAndAChangeDuringACaptureKeepsThePicture) {
    makeDocument(120, 90);
    const auto before = layerWords();
    start();
    ASSERT_TRUE(pump([&] { return lit(workingAt(60, 10)) == kBars[3]; }));
    auto task = extension::native::lastOpenedCameraTask();
    ASSERT_TRUE(task);
    task->postErrorForTesting();
    ASSERT_TRUE(pump([&] { return !model->modal(); })) << "the fill ends";
    EXPECT_EQ(layerWords(), before);
    EXPECT_FALSE(model->undoManager()->canUndo());

    start();
    ASSERT_TRUE(pump([&] { return lit(workingAt(60, 10)) == kBars[3]; }));
    send(Fill::SELECTOR_CAPTURE);
    send(Fill::SELECTOR_ZOOM, aeris::Value::map({{"value", 0.0}}));
    ASSERT_TRUE(pump([&] { return camera->shownPage() == 1; })) << "the picture still shows";
    send(Fill::SELECTOR_CANCEL_ACCEPT);
    EXPECT_FALSE(model->modal());
}

TEST_F(QKCameraFillSessionTest, TheOtherCameraTakesOverOnceTheFirstHasFinished) {
    makeDocument(100, 100);
    start();
    ASSERT_TRUE(pump([&] { return lit(workingAt(50, 10)) == kBars[3]; }));
    send(Fill::SELECTOR_TOGGLE_CAMERA);
    ASSERT_TRUE(pump([&] { return lit(workingAt(50, 50)) == 1; })) << std::hex << workingAt(50, 50);
    EXPECT_EQ(camera->camera()->position(), "front");
    send(Fill::SELECTOR_CANCEL_CAPTURE);
    ASSERT_TRUE(pump([&] { return !model->modal(); }));
}

}  // namespace
}  // namespace editor::processor::test
