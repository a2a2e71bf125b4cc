/*
 * Runs the camera context on GStreamer test sources instead of real cameras, from listing and
 * preview to pictures, parameters, failures and the task that turns its frames with the device.
 * The fixture keeps status events as "code@level", and until() runs the loop and uses them up in
 * order. A call answers at once whether it was accepted; an accepted command reports its result
 * later in an event carrying its command id. Preview frames are fetched by polling. Expected
 * pixels are worked out separately, by Pillow or by expectedAt, and the orientation functions are
 * checked against tables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <fstream>
#include <iterator>
#include <thread>

#include "ExportFixture.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/native/CameraTask.h"
#include "extension/native/CameraTask360.h"
#include "extension/native/LumoraExtension.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace extension::native::test {
namespace {

using aeris::Value;

// The id spells out the source: pattern, frame size and frames per second. The same text is listed
// in LUMORA_TEST_CAMERAS and passed as deviceId.
constexpr const char* kBars = "videotestsrc:smpte:320x240@4";
constexpr const char* kBall = "videotestsrc:ball:160x120@4";

// A camera context on test cameras of videotestsrc: small frames, four a second.
class CameraContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        aeris::BitmapData::registerNativeClass();
        registerLumoraExtension();
        camera_ = aeris::ExtensionContext::createExtensionContext(kExtensionID, "camera");
        ASSERT_TRUE(camera_);
        camera_->addEventListener(aeris::StatusEvent::STATUS, [this](const aeris::EventPtr& e) {
            auto s = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
            // For a command the code holds name, result and command id, as in
            // "startPreview|0|id1@command"; the task's own steps look like "open@state".
            events_.push_back(s->code() + "@" + s->level());
        });
    }
    void TearDown() override {
        // The counter is shared by all tasks, so a test that ends early must not leave failing
        // starts to the next test.
        CameraTask::failingStartsForTesting() = 0;
        if (camera_) camera_->dispose();
    }

    static Value device(const std::string& id) { return Value::map({{"deviceId", id}}); }
    template <class... A>
    Value call(const std::string& name, A&&... args) {
        return camera_->call(name, std::forward<A>(args)...);
    }
    // Waits for that event and answers the events up to and including it.
    std::vector<std::string> until(const std::string& event) {
        // Bounded by a count of turns, so an event that never comes ends in a failure rather than
        // a hang.
        for (long spins = 0; spins < 200000000; ++spins) {
            for (std::size_t i = 0; i < events_.size(); ++i)
                if (events_[i] == event) {
                    // Later events stay for the next call. With started, open and closed waiting,
                    // until("open@state") answers the first two and leaves closed. Comparing the
                    // answer with a full list therefore also proves that nothing else came in
                    // between.
                    std::vector<std::string> seen(events_.begin(), events_.begin() + long(i) + 1);
                    events_.erase(events_.begin(), events_.begin() + long(i) + 1);
                    return seen;
                }
            loop_->runUntilIdle();
            std::this_thread::yield();
        }
        ADD_FAILURE() << "no " << event;
        return {};
    }
    // Does not run the loop: a frame is handed over by the call itself and not announced by an
    // event.
    bool waitForFrame(const std::shared_ptr<aeris::BitmapData>& bitmap) {
        for (long spins = 0; spins < 200000000; ++spins) {
            if (call("getNextPreviewFrame", device(kBars), bitmap).asBool()) return true;
            std::this_thread::yield();
        }
        return false;
    }

    // Set before SetUp creates the context. The last entry names no usable camera and must not be
    // listed.
    lumora::test::ScopedEnv cameras_{"LUMORA_TEST_CAMERAS", std::string(kBars) + "," + kBall + ",bogus"};
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    std::shared_ptr<aeris::ExtensionContext> camera_;
    std::vector<std::string> events_;
};

TEST_F(CameraContextTest, ListsTheTestCameras) {
    auto cameras = aeris::ExtensionContext::createExtensionContext(kExtensionID, "camera[static]");
    ASSERT_TRUE(cameras);
    const Value list = cameras->call("enumerateCameras");
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < list.size(); ++i) {
        ids.push_back(list[i]["deviceId"].asString());
        EXPECT_EQ(list[i]["position"].asString(), "unknown");
    }
    // Needed before end() - 2 below. Only the last two entries are compared, so cameras listed
    // ahead of the test ones do no harm, while an accepted "bogus" would show up at the end.
    ASSERT_GE(ids.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(ids.end() - 2, ids.end()), (std::vector<std::string>{kBars, kBall}));
}

TEST_F(CameraContextTest, PreviewsFramesAndTakesAPicture) {
    EXPECT_EQ(call("getFinishCode").asInt(), 0) << "no task yet";
    EXPECT_FALSE(call("open").asBool()) << "a short call";
    // An empty id and, below, a width that is not whole are refused at once, without creating a
    // task that would then occupy the context.
    EXPECT_FALSE(call("open", device(""), 64, 48).asBool());
    EXPECT_FALSE(call("open", device(kBars), 64.5, 48).asBool());
    ASSERT_TRUE(call("open", device(kBars), 64, 48).asBool());
    EXPECT_FALSE(call("open", device(kBars), 64, 48).asBool()) << "already open";
    EXPECT_EQ(until("open@state"), (std::vector<std::string>{"started@state", "open@state"}));
    EXPECT_EQ(call("getFinishCode").asInt(), -9999);
    // The camera keeps capturing at its own 320 pixels; the 64 x 48 given to open is the size of
    // the preview bitmaps.
    EXPECT_EQ(lastOpenedCameraTask()->captureWidth(), 320);

    EXPECT_FALSE(call("stopPreview", device(kBars), "id0").asBool()) << "not running";
    EXPECT_FALSE(call("startPreview", device(kBars)).asBool()) << "no command id";
    ASSERT_TRUE(call("startPreview", device(kBars), "id1").asBool());
    EXPECT_FALSE(call("startPreview", device(kBars), "id2").asBool()) << "running";
    until("startPreview|0|id1@command");

    auto frame = std::make_shared<aeris::BitmapData>(64, 48, true, 0);
    auto wrong = std::make_shared<aeris::BitmapData>(48, 64, true, 0);
    ASSERT_TRUE(waitForFrame(frame));
    EXPECT_FALSE(call("getNextPreviewFrame", device(kBars), frame).asBool()) << "each frame once";
    for (long spins = 0; spins < 200000000 && !call("getNextPreviewFrame", device(kBars), wrong).asBool(); ++spins) {
        if (call("getNextPreviewFrame", device(kBars), frame).asBool()) break;  // the next frame came in
        std::this_thread::yield();
    }
    // Bars: grey at the left edge, blue at the right of the top part.
    const std::uint32_t left = frame->row(5)[1], right = frame->row(5)[62];
    EXPECT_NE(left, right);
    // The top byte is alpha: preview pixels are opaque.
    EXPECT_EQ(left >> 24, 0xFFu);

    ASSERT_TRUE(call("stopPreview", device(kBars), "id3").asBool());
    until("stopPreview|0|id3@command");
    ASSERT_TRUE(call("takePicture", device(kBars), "id4").asBool());
    // The command's own result comes first, then the two states. The picture is fetched only after
    // "pictureReady".
    EXPECT_EQ(until("pictureReady@state"),
              (std::vector<std::string>{"takePicture|0|id4@command", "pictureTaken@state", "pictureReady@state"}));
    EXPECT_FALSE(call("startPreview", device(kBars), "id5").asBool()) << "after a picture";
    auto whole = std::make_shared<aeris::BitmapData>(320, 240, true, 0);
    ASSERT_TRUE(call("getPictureData", device(kBars), whole).asBool());
    // A square cut from a 4:3 picture: the height decides the scale, 240 / 120 = 2, so 240 of the
    // 320 columns are used and (320 - 240) / 2 = 40 are dropped on each side. That is the crop
    // from 40 to 280 given to Pillow.
    auto square = std::make_shared<aeris::BitmapData>(120, 120, true, 0);
    ASSERT_TRUE(call("getPictureData", device(kBars), square).asBool());

    // The square is the centre of the picture, scaled: as Pillow cuts and scales it.
    lumora::test::TempDir dir;
    {
        std::ofstream out(dir / "whole.raw", std::ios::binary);
        // Pixels are 32-bit values with alpha on top, so a little-endian machine writes them as
        // blue, green, red, alpha, the order Pillow is told to read.
        for (int y = 0; y < 240; ++y) out.write(reinterpret_cast<const char*>(whole->row(y)), 320 * 4);
    }
    EXPECT_EQ(runTool("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                      "i=Image.frombytes('RGBA',(320,240),open(sys.argv[1],'rb').read(),'raw','BGRA'); "
                      "open(sys.argv[2],'wb').write(i.crop((40,0,280,240)).resize((120,120),Image.BOX)"
                      ".tobytes('raw','BGRA'))\" " +
                      (dir / "whole.raw").string() + " " + (dir / "square.raw").string()),
              "");
    std::ifstream in(dir / "square.raw", std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The loop below indexes this text directly, so its size has to be right first.
    ASSERT_EQ(expected.size(), 120u * 120 * 4);
    double sum = 0;
    // Compares the three colour bytes and leaves alpha out. Shift 0 takes blue, which is also byte
    // 0 of each pixel in the file.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            for (int c = 0; c < 3; ++c)
                sum += std::abs(int(square->row(y)[x] >> (8 * c) & 255) -
                                int(static_cast<unsigned char>(expected[(std::size_t(y) * 120 + x) * 4 + c])));
    // The mean over 43200 colour values may be off by two steps of 255, which leaves room for
    // rounding but not for a shifted crop.
    EXPECT_LE(sum / (120 * 120 * 3), 2.0);

    ASSERT_TRUE(call("cancel", device(kBars)).asBool());
    EXPECT_EQ(until("finished@state"), (std::vector<std::string>{"closed@state", "finished@state"}));
    EXPECT_EQ(call("getFinishCode").asInt(), 0);
    ASSERT_TRUE(call("open", device(kBall), 32, 32).asBool()) << "reopened";
    until("open@state");

    // Opened again the moment it is cancelled: the new task waits for the old to let the
    // camera go, and the old one's last events are not the new one's.
    ASSERT_TRUE(call("cancel", device(kBall)).asBool());
    ASSERT_TRUE(call("open", device(kBars), 32, 24).asBool()) << "a camera being closed is no longer in use";
    // An exact list: a late "closed" or "finished" from the cancelled task would show up here.
    EXPECT_EQ(until("open@state"), (std::vector<std::string>{"started@state", "open@state"}));
    EXPECT_EQ(call("getFinishCode").asInt(), -9999) << "the new task's, not finished";
    EXPECT_FALSE(call("open", device(kBars), 32, 24).asBool()) << "in use";
}

TEST_F(CameraContextTest, FailuresReachTheirOwnTask) {
    // An unlisted camera is accepted by open and fails afterwards, which shows as "closed" and
    // "finished" with no "open" before them.
    ASSERT_TRUE(call("open", device("videotestsrc:missing:8x8"), 16, 16).asBool()) << "not a listed camera";
    EXPECT_EQ(until("finished@state"), (std::vector<std::string>{"started@state", "closed@state", "finished@state"}));
    // A task that ended by failing still answers -9999, the same as a running one; a cancelled
    // task answers 0.
    EXPECT_EQ(call("getFinishCode").asInt(), -9999);

    auto other = aeris::ExtensionContext::createExtensionContext(kExtensionID, "camera");
    std::vector<std::string> otherEvents;
    other->addEventListener(aeris::StatusEvent::STATUS, [&](const aeris::EventPtr& e) {
        auto s = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
        otherEvents.push_back(s->code());
    });
    ASSERT_TRUE(other->call("open", device(kBall), 16, 16).asBool());
    // Opened after the other context's camera, so that lastOpenedCameraTask() below is this one.
    ASSERT_TRUE(call("open", device(kBars), 16, 16).asBool());
    until("open@state");
    ASSERT_TRUE(call("startPreview", device(kBars), "id1").asBool());
    until("startPreview|0|id1@command");
    lastOpenedCameraTask()->postErrorForTesting();
    // A preview that breaks while running is reported as a stop, under the id of the command that
    // started it.
    until("stopPreview|-2000|id1@command");

    // Two, because the first failed start is tried again without an event. A count of one would be
    // used up before the retry.
    CameraTask::failingStartsForTesting() = 2;
    ASSERT_TRUE(call("startPreview", device(kBars), "id2").asBool());
    EXPECT_EQ(until("startPreview|-2000|id2@command"), (std::vector<std::string>{"startPreview|-2000|id2@command"}))
        << "one quiet retry, then the failure";
    // Delivers whatever is still waiting, so that the other context's list is complete before it
    // is searched for the error.
    loop_->runUntilIdle();
    for (const auto& e : otherEvents) EXPECT_EQ(e.find("-2000"), std::string::npos) << e;
    // The listener refers to otherEvents, which is destroyed before the context, so the context is
    // disposed first.
    other->dispose();
}

TEST_F(CameraContextTest, CapabilitiesAndParameters) {
    const Value none = call("getCapabilities", device("videotestsrc:missing:8x8"));
    EXPECT_TRUE(none.isNull());
    const Value capabilities = call("getCapabilities", device(kBars));
    ASSERT_FALSE(capabilities.isNull());
    ASSERT_EQ(capabilities["supportedPreviewSizes"].size(), 1u) << "the source's own size: no preset fits";
    EXPECT_EQ(capabilities["supportedPreviewSizes"][0]["width"].asInt(), 320);
    EXPECT_EQ(capabilities["supportedPictureSizes"][0]["height"].asInt(), 240);
    EXPECT_TRUE(capabilities["supportedFlashModes"].isNull()) << "no flash, no torch";
    ASSERT_EQ(capabilities["supportedFocusModes"].size(), 1u);
    EXPECT_EQ(capabilities["supportedFocusModes"][0].asString(), "fixed");

    EXPECT_TRUE(call("getParameters").isNull()) << "no task";
    ASSERT_TRUE(call("open", device(kBars), 32, 24).asBool());
    until("open@state");
    const Value parameters = call("getParameters");
    ASSERT_FALSE(parameters.isNull());
    EXPECT_EQ(parameters["flashMode"].asString(), "off");
    EXPECT_EQ(parameters["focusMode"].asString(), "fixed");
    // The source's own width, not the 32 passed to open.
    EXPECT_EQ(parameters["previewSize"]["width"].asInt(), 320);
    EXPECT_EQ(parameters["pictureSize"]["height"].asInt(), 240);
    EXPECT_EQ(parameters["zoomRatio"].asInt(), 100);

    auto size = [](int w, int h) { return Value::map({{"width", w}, {"height", h}}); };
    // Here accepted means only that the call answered true. Flash "on" is accepted by a camera
    // without a flash and changes nothing, as the checks after the loop show.
    struct Case {
        const char* name;
        Value parameters;
        bool accepted;
    };
    // One bad member refuses the whole set, as with "macro" beside a valid flash. Sizes are judged
    // as a pair: 800 x 600 is refused when given for both preview and picture, but accepted as a
    // preview size alone.
    const Case cases[] = {
        {"torch", Value::map({{"flashMode", "torch"}}), true},
        {"flash on a camera without one", Value::map({{"flashMode", "on"}}), true},
        {"unknown flash", Value::map({{"flashMode", "strobe"}}), false},
        {"unknown focus beside a good flash", Value::map({{"flashMode", "off"}, {"focusMode", "macro"}}), false},
        {"focus not text", Value::map({{"focusMode", 3}}), false},
        {"sizes that differ", Value::map({{"previewSize", size(1280, 720)}, {"pictureSize", size(1920, 1080)}}), false},
        {"a size of no preset", Value::map({{"previewSize", size(800, 600)}, {"pictureSize", size(800, 600)}}), false},
        {"a preview size alone", Value::map({{"previewSize", size(800, 600)}}), true},
        {"a preset the source cannot give", Value::map({{"previewSize", size(640, 480)}, {"pictureSize", size(640, 480)}}), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A fresh id for each row, so that until() cannot be satisfied by the event of an earlier
        // one.
        const std::string id = "p" + std::to_string(++n);
        EXPECT_EQ(call("setParameters", device(kBars), c.parameters, id).asBool(), c.accepted) << c.name;
        if (c.accepted) until("setParameters|0|" + id + "@command");
    }
    EXPECT_FALSE(call("setParameters", device(kBars), Value::map({{"flashMode", "off"}})).asBool()) << "no command id";
    const Value after = call("getParameters");
    EXPECT_EQ(after["flashMode"].asString(), "off") << "what the camera cannot take stays as it was";
    EXPECT_EQ(after["previewSize"]["width"].asInt(), 320);
    // until() has used up the accepted rows' events, so an empty list means the refused calls sent
    // none.
    EXPECT_TRUE(events_.empty());
}


TEST(CameraOrientationTest, DeviceReadingsRotationsAndGravity) {
    struct Usable {
        int device, interface, remembered, expected;
    };
    // A reading of 0 or 5 gives way to the remembered one, and to the interface's if nothing is
    // remembered: (5, 3, 4) gives 4, but (5, 1, 0) gives 1. Unlike 5, a reading of 6 stands for
    // itself.
    for (const Usable& c : std::initializer_list<Usable>{
             {2, 3, 1, 2},  // a usable reading wins
             {5, 1, 0, 1},  // face up at the start: the interface's
             {5, 3, 4, 4},  // later face-up readings keep the last usable one
             {0, 0, 0, 0},  // nothing usable at all
             {6, 7, 0, 6},
         })
        EXPECT_EQ(usableDeviceOrientation(c.device, c.interface, c.remembered), c.expected)
            << c.device << " " << c.interface << " " << c.remembered;
    struct Turn {
        int device, interface, degrees;
    };
    // For 3 and 4 the device and the interface count in opposite ways: (3, 4) and (4, 3) need no
    // turn, while the equal pair (3, 3) needs half a turn. A device reading of 5 turns nothing.
    for (const Turn& c : std::initializer_list<Turn>{{1, 3, -90}, {2, 3, 90}, {3, 1, -90}, {3, 2, 90}, {3, 3, 180},
                                                     {3, 4, 0}, {4, 1, -90}, {4, 2, 90}, {4, 3, 0}, {5, 3, 0}})
        EXPECT_EQ(cameraRotationDegrees(c.device, c.interface), c.degrees) << c.device << " " << c.interface;
    struct Gravity {
        double x, y, z;
        int orientation;
    };
    // The component of greatest size decides, and its sign picks between two values: x = -0.9
    // gives 3, x = 0.95 gives 4. A vector as short as (0.1, 0.1, 0.1) gives 0, and so does one
    // containing NaN.
    for (const Gravity& c : std::initializer_list<Gravity>{{0, -1, 0, 1}, {0.1, 0.98, 0.1, 2}, {-0.9, 0.2, 0.1, 3},
                                                           {0.95, -0.1, 0, 4}, {0.1, 0.1, -0.99, 5}, {0, 0.2, 1, 6},
                                                           {0.1, 0.1, 0.1, 0}, {NAN, 0, 0, 0}})
        EXPECT_EQ(deviceOrientationFromGravity(c.x, c.y, c.z), c.orientation) << c.x << " " << c.y << " " << c.z;
}

// The colour the device-oriented task should show at (u, v) of a width x height bitmap,
// worked back from the raw frame by coordinates: mirror, the centred cover crop, the turn.
std::uint32_t expectedAt(const aeris::BitmapData& raw, int degrees, bool front, int width, int height, int u, int v) {
    const double W = raw.width(), H = raw.height();
    const bool quarter = degrees == 90 || degrees == -90;
    // The size of the frame after the turn; a quarter turn swaps width and height.
    const double RW = quarter ? H : W, RH = quarter ? W : H;
    // Mirrors the place in the finished bitmap, so the flip applies to what is shown after the
    // turn: with width 64, u = 0 looks up column 63.
    const double x = front ? width - 1 - u : u;
    // The smaller ratio makes the cut fill the bitmap without bars. From 320 x 240 to 200 x 160
    // without a turn the ratios are 1.6 and 1.5, so s is 1.5, the cut is 300 x 240, and 10 columns
    // are lost on each side. Adding 0.5 aims at the middle of a pixel.
    const double s = std::min(RW / width, RH / height);
    const double rx = (RW - width * s) / 2 + (x + 0.5) * s, ry = (RH - height * s) / 2 + (v + 0.5) * s;
    double sx = rx, sy = ry;
    // Takes a point of the turned frame back to the raw one. For a 64 x 48 bitmap turned by 90, s
    // is 3.75 and the top margin 70, so pixel (0, 0) has rx = 1.875 and ry = 71.875, which is
    // column 71 of row 238 in the raw frame.
    if (degrees == 90) sx = ry, sy = H - rx;         // turned clockwise
    else if (degrees == -90) sx = W - ry, sy = rx;   // counter-clockwise
    else if (degrees == 180) sx = W - rx, sy = H - ry;
    return raw.row(std::clamp(int(sy), 0, int(H) - 1))[std::clamp(int(sx), 0, int(W) - 1)];
}

// The share of sample points within a small distance of the expected colour.
double orientedAgreement(const aeris::BitmapData& raw, const aeris::BitmapData& shown, int degrees, bool front) {
    int near = 0, total = 0;
    // Walks a grid of points, not every pixel: steps of 10 both ways for a 200 x 160 bitmap and of
    // 3 for 64 x 48.
    for (int v = 2; v < shown.height(); v += std::max(1, shown.height() / 16))
        for (int u = 2; u < shown.width(); u += std::max(1, shown.width() / 20)) {
            const std::uint32_t a = expectedAt(raw, degrees, front, shown.width(), shown.height(), u, v);
            const std::uint32_t b = shown.row(v)[u];
            bool close = true;
            // All three colour channels must be within 40. One raw pixel is compared with a scaled
            // one, so points at the edge of a bar may miss, which is why the callers ask for a
            // share and not for full agreement.
            for (int shift : {0, 8, 16}) close &= std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) <= 40;
            near += close;
            ++total;
        }
    return double(near) / total;
}

TEST_F(CameraContextTest, ADeviceOrientedTaskTurnsByTheDeviceAndMirrorsTheFrontCamera) {
    constexpr const char* kBack = "videotestsrc:smpte:320x240@15/back";
    constexpr const char* kFront = "videotestsrc:smpte:320x240@15/front";
    lumora::test::ScopedEnv cameras{"LUMORA_TEST_CAMERAS", std::string(kBack) + "," + kFront};
    // Atomic because the source may be asked on another thread while the test changes the value.
    std::atomic<int> orientation{4};
    setDeviceOrientationSource([&orientation] { return orientation.load(); });
    // A shared_ptr built from null with a deleter still runs the deleter, so the source is removed
    // however the test ends, and before the orientation it refers to is destroyed.
    std::shared_ptr<void> restore(nullptr, [](void*) { setDeviceOrientationSource(nullptr); });
    // Device orientation and the turn it gives on the desktop's landscape interface.
    const std::pair<int, int> turns[] = {{1, -90}, {2, 90}, {3, 180}, {4, 0}};

    std::shared_ptr<aeris::BitmapData> raw;
    for (const char* id : {kBack, kFront}) {
        SCOPED_TRACE(id);
        const bool front = id == kFront;
        // The first context still has the back camera's task, so the front camera gets a new one,
        // which needs its own listener.
        if (front) {
            camera_->dispose();
            camera_ = aeris::ExtensionContext::createExtensionContext(kExtensionID, "camera");
            camera_->addEventListener(aeris::StatusEvent::STATUS, [this](const aeris::EventPtr& e) {
                auto s = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
                events_.push_back(s->code() + "@" + s->level());
            });
        }
        // The fourth argument asks for the task that follows the device; the cast below checks
        // that this kind was made.
        ASSERT_TRUE(call("open", device(id), 64, 48, true).asBool());
        until("open@state");
        auto task = std::dynamic_pointer_cast<CameraTask360>(lastOpenedCameraTask());
        ASSERT_TRUE(task) << "the device-oriented task";
        EXPECT_EQ(task->front(), front);
        std::vector<std::string> finished;
        std::mutex finishedMutex;
        auto delegate = std::make_shared<CameraTask360::Delegate>();
        delegate->commandFinished = [&](const std::string& cid, const std::string& type, int result) {
            std::lock_guard lock(finishedMutex);
            finished.push_back(type + "|" + std::to_string(result) + "|" + cid);
        };
        task->setDelegate(delegate);
        ASSERT_TRUE(call("startPreview", device(id), "p1").asBool());
        until("startPreview|0|p1@command");
        // Previews in each orientation: a frame made after the change.
        std::vector<std::shared_ptr<aeris::BitmapData>> previews;
        for (const auto& [reading, degrees] : turns) {
            orientation = reading;
            auto preview = std::make_shared<aeris::BitmapData>(64, 48, true, 0);
            ASSERT_TRUE(waitForFrame(preview));
            // The first frame may have been made before the orientation changed, so only the
            // second is kept, overwriting the first in the same bitmap.
            ASSERT_TRUE(waitForFrame(preview));
            previews.push_back(preview);
        }
        ASSERT_TRUE(call("stopPreview", device(id), "p2").asBool());
        until("stopPreview|0|p2@command");
        ASSERT_TRUE(call("takePicture", device(id), "shot").asBool());
        until("pictureReady@state");
        // Taken once, from the back camera, at full size and without a turn, this picture is the
        // raw frame for both rounds: the two cameras show the same pattern, and expectedAt adds
        // the front camera's mirroring.
        if (!front) {
            orientation = 4;  // no turn
            raw = std::make_shared<aeris::BitmapData>(320, 240, true, 0);
            ASSERT_TRUE(call("getPictureData", device(id), raw).asBool());
        }
        ASSERT_TRUE(raw);
        for (std::size_t k = 0; k < std::size(turns); ++k) {
            const auto [reading, degrees] = turns[k];
            SCOPED_TRACE("device orientation " + std::to_string(reading));
            // The turn is applied when the picture data is fetched, so a single shot serves all
            // four orientations.
            orientation = reading;
            // 200 x 160 is not 4:3, so the centred crop is tested along with the turn.
            auto picture = std::make_shared<aeris::BitmapData>(200, 160, true, 0);
            ASSERT_TRUE(call("getPictureData", device(id), picture).asBool());
            EXPECT_GT(orientedAgreement(*raw, *picture, degrees, front), 0.9);
            EXPECT_GT(orientedAgreement(*raw, *previews[k], degrees, front), 0.85);
            // The wrong way round does not pass.
            if (degrees) {
                // Turns 90 into -90 and 180 into 0, and flips the mirroring as well. Without this
                // check, a pattern that looks alike both ways could pass the tests above by
                // chance.
                EXPECT_LT(orientedAgreement(*raw, *picture, -degrees + (degrees == 180 ? 180 : 0), !front), 0.6);
            }
        }
        std::lock_guard lock(finishedMutex);
        // The delegate hears of the picture command too, under the id given to takePicture and
        // with result 0.
        EXPECT_NE(std::find(finished.begin(), finished.end(), "takePicture|0|shot"), finished.end());
    }
}

}  // namespace
}  // namespace extension::native::test
