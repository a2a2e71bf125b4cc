// The extension's sheets on a private X server: the camera screen of "cameraui" and the
// photo library's picker, driven by pointer clicks from outside as a user would.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "aeris/core/MainLoop.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/SerialQueue.h"
#include "extension/native/ServiceNatives.h"
#include "extension/native/sheets/CameraSheet.h"
#include "extension/native/sheets/PickerSheet.h"
#include "extension/native/sheets/Pickers.h"
#include "extension/native/sheets/SheetWindow.h"
#include "support/LoopPump.h"
#include "support/Picture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/XWindow.h"

// Last: its macros (Bool, None) would break the headers above.
#include <X11/Xlib.h>

namespace extension::native::test {
namespace {

using namespace lumora::test;
using aeris::Value;
namespace fs = std::filesystem;

bool reddish(std::uint32_t c) { return ((c >> 16) & 0xFF) > 0xC0 && ((c >> 8) & 0xFF) < 0x40 && (c & 0xFF) < 0x40; }
std::uint32_t rgb(std::uint32_t c) { return c & 0xFFFFFF; }

constexpr int kStageWidth = 480, kStageHeight = 320;
constexpr std::uint32_t kStageColour = 0x336699;

struct Programs {
    std::optional<std::string> xvfb = findProgram("Xvfb"), xwd = findProgram("xwd"),
                               xdotool = findProgram("xdotool"), python = std::optional<std::string>("/usr/bin/python3");
    bool all() const { return xvfb && xwd && xdotool && python; }
};

// One X server and stage window for every case; a pictures folder with three photos, the
// newest a 5000 x 3000 JPEG stored on its side (EXIF 6) with a blue block at its stored
// top left.
class SheetsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!programs().all()) return;
        screen() = std::make_unique<VirtualScreen>(*programs().xvfb, "480x320x24");
        display() = XOpenDisplay(screen()->display().c_str());
        if (!display()) return;
        Display* x = display();
        stage() = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, kStageWidth, kStageHeight, 0, 0, kStageColour);
        XStoreName(x, stage(), "sheets-stage");
        XMapWindow(x, stage());
        XSync(x, False);
        pictures() = std::make_unique<TempDir>();
        const std::string script =
            "import os,sys\n"
            "from PIL import Image\n"
            "d=sys.argv[1]\n"
            "big=Image.new('RGB',(5000,3000),(200,40,40))\n"
            "big.paste((0,0,255),(0,0,500,500))\n"
            "e=Image.Exif(); e[0x0112]=6\n"
            "big.save(os.path.join(d,'sideways.jpg'),quality=90,exif=e.tobytes())\n"
            "for i,c in enumerate([(0,160,0),(240,240,0)]):\n"
            "  p=os.path.join(d,'small%d.jpg'%i); Image.new('RGB',(64,48),c).save(p)\n"
            "  os.utime(p,(1700000000+i,1700000000+i))\n";
        ASSERT_TRUE(runAndWait({*programs().python, "-c", script, pictures()->path().string()}));
    }
    static void TearDownTestSuite() {
        if (display()) XCloseDisplay(display());
        display() = nullptr;
        screen().reset();
        pictures().reset();
    }

    void SetUp() override {
        if (!programs().all()) GTEST_SKIP() << "Xvfb, xwd, xdotool or python3 is missing (scripts/setup installs them)";
        ASSERT_TRUE(display());
        env_.set("XDG_PICTURES_DIR", pictures()->path().c_str());
        env_.set("XDG_CACHE_HOME", cache_.path().c_str());
        env_.set("LUMORA_TEST_CAMERAS", "videotestsrc:red:320x240@15");
        aeris::BitmapData::registerNativeClass();
        registerLumoraExtension();
        hostOnStage(true);
    }
    void TearDown() override {
        for (auto& context : contexts_) context->dispose();
        setSpinnerHost(nullptr);
    }

    static void hostOnStage(bool on) {
        if (!on) return setSpinnerHost(nullptr);
        SpinnerHost host{screen()->display(), std::uint32_t(stage()), 1, kStageWidth, kStageHeight,
                         std::vector<std::uint32_t>(std::size_t(kStageWidth) * kStageHeight, 0xFF000000 | kStageColour)};
        setSpinnerHost([host] { return std::optional<SpinnerHost>(host); });
    }

    std::shared_ptr<aeris::ExtensionContext> context(const char* type) {
        auto made = aeris::ExtensionContext::createExtensionContext(kExtensionID, type);
        EXPECT_TRUE(made);
        made->addEventListener(aeris::StatusEvent::STATUS, [this](const aeris::EventPtr& e) {
            levels_.push_back(std::dynamic_pointer_cast<aeris::StatusEvent>(e)->level());
        });
        contexts_.push_back(made);
        return made;
    }

    // The events so far after the loop has run what the sheets posted, waiting for at
    // least `count` (a tapped photo is read whole first: seconds on a loaded machine).
    std::vector<std::string> events(std::size_t count) {
        pumpUntil(*loop_.loop(), [&] { return levels_.size() >= count; });
        return levels_;
    }

    // The stage as the screen shows it, after the sheets painted `frames` more frames.
    std::optional<Picture> shot(const std::string& name, long frames = 2) {
        const long target = SheetWindow::framesPainted() + frames;
        for (int spin = 0; spin < 2000 && !SheetWindow::waitForFrames(target, 2); ++spin) loop_->runUntilIdle();
        EXPECT_GE(SheetWindow::framesPainted(), target);
        WindowDump dump = dumpWindow(*programs().xwd, screen()->display(), "sheets-stage", name);
        EXPECT_TRUE(dump.picture) << dump.why;
        return dump.picture;
    }
    // Waits until the camera screen shows its first frames; the screen then.
    std::optional<Picture> livePreview(const std::string& name) {
        const auto layout = CameraSheetLayout::of(kStageWidth, kStageHeight, 1);
        std::optional<Picture> live;
        for (int tries = 0; tries < 50; ++tries) {
            live = shot(name);
            if (live && reddish(live->at(layout.previewWidth / 2, kStageHeight / 2))) break;
        }
        return live;
    }
    void click(double x, double y) {
        ASSERT_EQ(0, xdotool(*programs().xdotool, screen()->display(),
                             "mousemove --sync " + std::to_string(int(x)) + " " + std::to_string(int(y)) + " click 1"));
    }

    static Programs& programs() {
        static Programs p;
        return p;
    }
    static std::unique_ptr<VirtualScreen>& screen() {
        static std::unique_ptr<VirtualScreen> s;
        return s;
    }
    static Display*& display() {
        static Display* d = nullptr;
        return d;
    }
    static Window& stage() {
        static Window w = 0;
        return w;
    }
    static std::unique_ptr<TempDir>& pictures() {
        static std::unique_ptr<TempDir> p;
        return p;
    }

    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    EnvGuard env_;
    TempDir cache_;
    std::vector<std::shared_ptr<aeris::ExtensionContext>> contexts_;
    std::vector<std::string> levels_;
};


TEST_F(SheetsTest, CameraScreenPreviewsTakesOnePictureAndGoes) {
    auto camera = context("cameraui");
    camera->call("launch", "public.image", true);
    const auto layout = CameraSheetLayout::of(kStageWidth, kStageHeight, 1);
    // The preview shows the camera's frames beside the dark strip of controls.
    const auto live = livePreview("camera-sheet-live");
    ASSERT_TRUE(live);
    EXPECT_TRUE(reddish(live->at(layout.previewWidth / 2, kStageHeight / 2)));
    EXPECT_LT((live->at(layout.stripLeft + 4, kStageHeight - 4) >> 16) & 0xFF, 0x40u);
    EXPECT_TRUE(events(0).empty());

    click(layout.shutterX, layout.shutterY);
    EXPECT_EQ(events(1), std::vector<std::string>{"pictureAvailable"});
    const Value image = camera->call("getImage");
    auto bitmap = image.asObject<aeris::BitmapData>();
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width(), 320);
    EXPECT_EQ(bitmap->height(), 240);
    EXPECT_EQ(bitmap->getPixel32(160, 120) >> 24, 0xFFu);
    EXPECT_TRUE(reddish(bitmap->getPixel32(160, 120)));
    EXPECT_TRUE(camera->call("getImage").isNull()) << "a picture is handed over once";
    // The stage is back.
    WindowDump after = dumpWindow(*programs().xwd, screen()->display(), "sheets-stage", "camera-sheet-gone");
    ASSERT_TRUE(after.picture);
    EXPECT_EQ(rgb(after.picture->at(100, 100)), kStageColour);
}

TEST_F(SheetsTest, CameraScreenCancelsAndRefusesWhatItCannotShow) {
    auto camera = context("cameraui");
    camera->call("launch", 7, true);  // not a media type
    camera->call("launch", "public.image", "yes");
    EXPECT_TRUE(events(0).empty());

    camera->call("launch", "public.image", false);
    camera->call("launch", "public.image", false);  // one screen at a time
    shot("camera-sheet-cancel");
    const auto layout = CameraSheetLayout::of(kStageWidth, kStageHeight, 1);
    click(layout.cancelLeft + layout.cancelWidth / 2.0, layout.cancelTop + layout.cancelHeight / 2.0);
    EXPECT_EQ(events(1), std::vector<std::string>{"pictureCancelled"});
    EXPECT_TRUE(camera->call("getImage").isNull());

    // No camera, or no stage to show it on: the caller hears at once.
    env_.set("LUMORA_TEST_CAMERAS", "");
    if (!firstCameraId()) {
        camera->call("launch", "public.image", false);
        EXPECT_EQ(events(2).size(), 2u);
    }
    env_.set("LUMORA_TEST_CAMERAS", "videotestsrc:red:320x240@15");
    hostOnStage(false);
    camera->call("launch", "public.image", false);
    const auto heard = events(levels_.size() + 1);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "pictureCancelled");
}

TEST_F(SheetsTest, PickerHandsBackTheTappedPhotoUpright) {
    auto roll = context("cameraroll");
    const Value anchor = Value::map({{"x", 40}, {"y", 20}, {"width", 360}, {"height", 280}});
    ASSERT_EQ(roll->call("pickImage", anchor, false), Value(true));
    EXPECT_EQ(roll->call("pickImage", anchor, false), Value(false)) << "one picker at a time";
    const auto layout = PickerSheetLayout::of(kStageWidth, kStageHeight, 1, SheetRect{40, 20, 360, 280});
    // The thumbnails arrive: the newest photo first, turned upright (its blue block at the
    // top right).
    const double cx = layout.grid.x + layout.cell / 2, cy = layout.grid.y + layout.cell / 2;
    std::optional<Picture> shown;
    for (int tries = 0; tries < 50; ++tries) {
        shown = shot("picker-sheet");
        if (shown && reddish(shown->at(int(cx), int(cy)))) break;
    }
    ASSERT_TRUE(shown);
    EXPECT_TRUE(reddish(shown->at(int(cx), int(cy))));
    EXPECT_EQ(rgb(shown->at(int(layout.grid.x + layout.cell * 1.5), int(cy))) >> 8 & 0xFF, 0xF0u)
        << "the yellow photo is second";
    EXPECT_LT(rgb(shown->at(2, 2)) & 0xFF, 0x99u) << "the stage dimmed around the popover";

    click(cx, cy);
    EXPECT_EQ(events(1), std::vector<std::string>{"imagePickerPicked"});
    auto picked = roll->call("getPickedImage").asObject<aeris::BitmapData>();
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->width(), 2457);
    EXPECT_EQ(picked->height(), 4096);
    const std::uint32_t corner = picked->getPixel32(picked->width() - 20, 20);
    EXPECT_TRUE((corner & 0xFF) > 0xF0 && ((corner >> 8) & 0xFF) < 0x20 && ((corner >> 16) & 0xFF) < 0x20)
        << std::hex << corner;
    EXPECT_TRUE(reddish(picked->getPixel32(20, 20)));
    EXPECT_TRUE(roll->call("getPickedImage").isNull());
}

TEST_F(SheetsTest, PickerCancelsByItsButtonOrATapOutside) {
    auto roll = context("cameraroll");
    const auto layout = PickerSheetLayout::of(kStageWidth, kStageHeight, 1, std::nullopt);
    ASSERT_EQ(roll->call("pickImage", Value(nullptr), false), Value(true));
    shot("picker-cancel");
    click(layout.cancel.x + layout.cancel.width / 2, layout.cancel.y + layout.cancel.height / 2);
    EXPECT_EQ(events(1), std::vector<std::string>{"imagePickerCanceled"});

    ASSERT_EQ(roll->call("pickImage", Value(nullptr), false), Value(true));
    shot("picker-outside");
    click(layout.popover.x / 2, layout.popover.y / 2);
    ASSERT_EQ(events(2).size(), 2u);
    EXPECT_EQ(events(2).back(), "imagePickerCanceled");
    EXPECT_TRUE(roll->call("getPickedImage").isNull());

    // From the camera: the camera screen, and its picture is the picked one.
    ASSERT_EQ(roll->call("pickImage", Value(nullptr), true), Value(true));
    ASSERT_TRUE(livePreview("picker-camera"));
    const auto camera = CameraSheetLayout::of(kStageWidth, kStageHeight, 1);
    click(camera.shutterX, camera.shutterY);
    ASSERT_EQ(events(3).size(), 3u);
    EXPECT_EQ(events(3).back(), "imagePickerPicked");
    auto picked = roll->call("getPickedImage").asObject<aeris::BitmapData>();
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->width(), 320);

    hostOnStage(false);
    EXPECT_EQ(roll->call("pickImage", Value(nullptr), false), Value(false)) << "no stage, no picker";
}

// The camera screen's picture as the script gets it: at most 4096 on its longer side by
// the library's rule, every pixel opaque.
TEST(CameraScreenPictureTest, ScaledUnderTheLimitAndOpaque) {
    aeris::BitmapData::registerNativeClass();
    struct Case {
        std::uint32_t width, height, expectedWidth, expectedHeight;
    };
    for (const Case& c : std::initializer_list<Case>{{8000, 10, 4096, 5}, {4096, 30, 4096, 30}, {20, 6000, 13, 4096}}) {
        PhotoPixels pixels{c.width, c.height, std::vector<std::uint32_t>(std::size_t(c.width) * c.height, 0x00204060)};
        auto bitmap = uprightBitmap(std::move(pixels)).value().asObject<aeris::BitmapData>();
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->width(), int(c.expectedWidth));
        EXPECT_EQ(bitmap->height(), int(c.expectedHeight));
        EXPECT_EQ(bitmap->getPixel32(0, 0) >> 24, 0xFFu);
    }
}

// A camera's queue whose last owner lets go from one of its own tasks (a sheet closed
// while the camera opens) ends by itself instead of joining its own thread.
TEST(SerialQueueTest, ALastOwnerDroppedOnTheQueueItself) {
    auto queue = std::make_shared<std::unique_ptr<SerialQueue>>(std::make_unique<SerialQueue>());
    std::promise<void> ran;
    (*queue)->post([queue, &ran] {
        queue->reset();
        ran.set_value();
    });
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace extension::native::test
