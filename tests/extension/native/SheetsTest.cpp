// The extension's sheets on a private X server: the camera screen of "cameraui", the
// photo library's picker and the services' sheets (mail composer, print, open-in), driven
// by pointer clicks and typing from outside as a user would.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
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
#include "extension/native/sheets/ServiceSheets.h"
#include "extension/native/sheets/SheetWindow.h"
#include "aeris/core/JSON.h"
#include "aeris/io/File.h"
#include "aeris/net/NetworkSettings.h"
#include "extension/native/MailMessage.h"
#include "extension/native/ServiceThreads.h"
#include "ServiceFixtures.h"
#include "support/CupsHarness.h"
#include <gio/gio.h>
#include "support/LoopPump.h"
#include "support/Picture.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/XWindow.h"

#include "support/WindowSizes.h"

// Last: its macros (Bool, None) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace extension::native::test {
namespace {

using namespace lumora::test;
using aeris::Value;
namespace fs = std::filesystem;

// Red above 192 with green and blue below 64, so a colour passes with room for JPEG loss and
// camera conversion. The big photo's (200,40,40) passes by 8 on red, the yellow photo's
// (240,240,0) fails on green, and the stage's 0x336699 fails on red. The alpha byte plays no part.
bool reddish(std::uint32_t c) { return ((c >> 16) & 0xFF) > 0xC0 && ((c >> 8) & 0xFF) < 0x40 && (c & 0xFF) < 0x40; }
// Drops the alpha byte, so that a dumped pixel compares equal to constants such as kStageColour,
// which carry none.
std::uint32_t rgb(std::uint32_t c) { return c & 0xFFFFFF; }

// The same size as the screen asked for in SetUpTestSuite. The stage lies at 0,0 without a border,
// so a point in a layout is also the point on the screen that click() sends the pointer to. Change
// the three together.
constexpr int kStageWidth = 480, kStageHeight = 320;
constexpr std::uint32_t kStageColour = 0x336699;

// The lookups run in the member initialisers, so they happen once, when programs() first builds
// its static object.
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
    // Runs once for each suite, so again for ServiceSheetsTest, which inherits it and shares the
    // same statics. An early return leaves display() null; SetUp then skips the case or fails it,
    // so nothing here reports the reason.
    static void SetUpTestSuite() {
        if (!programs().all()) return;
        screen() = std::make_unique<VirtualScreen>(*programs().xvfb, "480x320x24");
        display() = XOpenDisplay(screen()->display().c_str());
        if (!display()) return;
        Display* x = display();
        // The stage colour is the window's background, which the server paints by itself wherever
        // a sheet's window has gone. No client has to redraw the stage for the tests to find
        // 0x336699 there again.
        stage() = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, kStageWidth, kStageHeight, 0, 0, kStageColour);
        // shot(), view() and the direct dumps find the window by this title.
        XStoreName(x, stage(), "sheets-stage");
        XMapWindow(x, stage());
        // Other clients are about to use this window by its id, over connections of their own.
        // Without the round trip the create and map requests could still wait in this connection's
        // buffer, and the id would mean nothing to the server.
        XSync(x, False);
        pictures() = std::make_unique<TempDir>();
        // The picker's order comes from the file times. The two small pictures are set to
        // 1700000000 (green) and 1700000001 (yellow), while sideways.jpg keeps the time of its
        // writing, which is later. Newest first that gives sideways, yellow, green, and the picker
        // test counts on the first two.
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
    // The connection closes before its server ends, since Xlib ends the process by default when a
    // connection is lost. Everything goes back to null, so that the next suite's set-up starts
    // afresh.
    static void TearDownTestSuite() {
        if (display()) XCloseDisplay(display());
        display() = nullptr;
        screen().reset();
        pictures().reset();
    }

    // The variables are set before any context exists. The pictures folder is shared by the suite,
    // but the cache is this case's own empty folder, so no thumbnail from an earlier case can
    // stand in for one that should be made now. The camera variable gives a red 320x240 source,
    // which is why the tests look for red and for those sizes.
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
    // Sheets may still be open when a case fails half way. Disposing the contexts comes first,
    // while the stage is still set and while levels_, which their listeners write to, still
    // exists.
    void TearDown() override {
        for (auto& context : contexts_) context->dispose();
        setSpinnerHost(nullptr);
    }

    // With false the provider is taken away, which is how the tests play a program that has no
    // stage to show a sheet on. The lambda holds its own copy of the host, frame included, so it
    // depends on no local of this function.
    static void hostOnStage(bool on) {
        if (!on) return setSpinnerHost(nullptr);
        // Scale 1 and the stage's size must match what the tests pass to the layouts' of(), or the
        // clicks miss the controls. The frame handed over is one opaque word per pixel, 480 x 320
        // = 153,600 of them, in the window's own colour.
        SpinnerHost host{screen()->display(), std::uint32_t(stage()), 1, kStageWidth, kStageHeight,
                         std::vector<std::uint32_t>(std::size_t(kStageWidth) * kStageHeight, 0xFF000000 | kStageColour)};
        setSpinnerHost([host] { return std::optional<SpinnerHost>(host); });
    }

    // All contexts made here write to the one levels_ list, so the counts given to events() run
    // over the whole case and over its contexts. The listener holds a bare `this`; TearDown
    // disposes the contexts before the fixture goes.
    std::shared_ptr<aeris::ExtensionContext> context(const char* type) {
        auto made = aeris::ExtensionContext::createExtensionContext(kExtensionID, type);
        EXPECT_TRUE(made);
        made->addEventListener(aeris::StatusEvent::STATUS, [this](const aeris::EventPtr& e) {
            // Keeps the level alone. The open-in test, which needs the code too, adds a second
            // listener.
            levels_.push_back(std::dynamic_pointer_cast<aeris::StatusEvent>(e)->level());
        });
        contexts_.push_back(made);
        return made;
    }

    // The events so far after the loop has run what the sheets posted, waiting for at
    // least `count` (a tapped photo is read whole first: seconds on a loaded machine).
    std::vector<std::string> events(std::size_t count) {
        // The count is a total since the case began, not the number of new events: after one
        // cancel, the next is awaited with events(2). A wait that gives out still returns what
        // came, so callers compare the list or check its size before using back(). With 0 there is
        // nothing to wait for.
        pumpUntil(*loop_.loop(), [&] { return levels_.size() >= count; });
        return levels_;
    }

    // The stage as the screen shows it, after the sheets painted `frames` more frames.
    std::optional<Picture> shot(const std::string& name, long frames = 2) {
        // The counter is one for all sheets, so the target is set from its present value. Waiting
        // and running the loop take turns, because work the sheet posts to the loop is done here
        // and on no other thread; waiting alone could hold up the very frame awaited.
        const long target = SheetWindow::framesPainted() + frames;
        for (int spin = 0; spin < 2000 && !SheetWindow::waitForFrames(target, 2); ++spin) loop_->runUntilIdle();
        EXPECT_GE(SheetWindow::framesPainted(), target);
        // The dump is taken even when the frames fell short, which leaves a picture of the state
        // that failed. The result can be empty, so callers test it.
        WindowDump dump = dumpWindow(*programs().xwd, screen()->display(), "sheets-stage", name);
        EXPECT_TRUE(dump.picture) << dump.why;
        return dump.picture;
    }
    // Waits until the camera screen shows its first frames; the screen then.
    std::optional<Picture> livePreview(const std::string& name) {
        // Takes up to 50 shots and returns the last one, red or not. A caller that depends on the
        // camera being live has to check the colour itself, as the first camera test does.
        const auto layout = CameraSheetLayout::of(kStageWidth, kStageHeight, 1);
        std::optional<Picture> live;
        for (int tries = 0; tries < 50; ++tries) {
            live = shot(name);
            if (live && reddish(live->at(layout.previewWidth / 2, kStageHeight / 2))) break;
        }
        return live;
    }
    // The pointer is moved and pressed through the X server, so the sheet gets the click as it
    // would a user's. Fractions are cut off. The ASSERT leaves this helper and not the test, which
    // runs on after a failed click.
    void click(double x, double y) {
        ASSERT_EQ(0, xdotool(*programs().xdotool, screen()->display(),
                             "mousemove --sync " + std::to_string(int(x)) + " " + std::to_string(int(y)) + " click 1"));
    }
    // Escape with the pointer over the stage's middle (the sheet).
    void escape() {
        // Where no window has taken the focus, X gives keys to the window under the pointer.
        // Moving to the middle first makes that the sheet, wherever the last click left the
        // pointer.
        ASSERT_EQ(0, xdotool(*programs().xdotool, screen()->display(),
                             "mousemove --sync " + std::to_string(kStageWidth / 2) + " " +
                                 std::to_string(kStageHeight / 2) + " key Escape"));
    }

    // These accessors hand out references to function-local statics: set-up fills them and
    // tear-down empties them by assigning through the call, and nothing is built before its first
    // use.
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

    // Declared first, so it is destroyed last and the contexts below are released while the loop
    // is still in place. The loop turns when a test pumps it, through events(), shot(), view() or
    // pumpUntil; until then posted events wait.
    aeris::MainLoop::Scope loop_{aeris::MainLoop::createVirtual()};
    EnvGuard env_;
    TempDir cache_;
    std::vector<std::shared_ptr<aeris::ExtensionContext>> contexts_;
    std::vector<std::string> levels_;
};


// Takes the camera path from end to end: launch, live frames, the shutter, the event, the
// hand-over of the bitmap and the stage uncovered again. The control positions come from the same
// size and scale as the host's, so no coordinate is written out here.
TEST_F(SheetsTest, CameraScreenPreviewsTakesOnePictureAndGoes) {
    auto camera = context("cameraui");
    camera->call("launch", "public.image", true);
    const auto layout = CameraSheetLayout::of(kStageWidth, kStageHeight, 1);
    // The preview shows the camera's frames beside the dark strip of controls.
    const auto live = livePreview("camera-sheet-live");
    ASSERT_TRUE(live);
    EXPECT_TRUE(reddish(live->at(layout.previewWidth / 2, kStageHeight / 2)));
    // The strip's red must stay under 0x40. Were the preview drawn across the whole stage, the
    // camera's red would show here.
    EXPECT_LT((live->at(layout.stripLeft + 4, kStageHeight - 4) >> 16) & 0xFF, 0x40u);
    // Showing the screen sends nothing; the first event comes from the shutter.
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

TEST_F(SheetsTest, CameraScreenCancelsByItsButtonOrEscapeAndRefusesWhatItCannotShow) {
    // Neither bad call may open a screen or send an event: 7 stands where a media type belongs,
    // and the string "yes" where a boolean does.
    auto camera = context("cameraui");
    camera->call("launch", 7, true);  // not a media type
    camera->call("launch", "public.image", "yes");
    EXPECT_TRUE(events(0).empty());

    camera->call("launch", "public.image", false);
    // The proof that the second launch did nothing comes below: one click on Cancel gives exactly
    // one event, and the list is compared whole.
    camera->call("launch", "public.image", false);  // one screen at a time
    shot("camera-sheet-cancel");
    const auto layout = CameraSheetLayout::of(kStageWidth, kStageHeight, 1);
    click(layout.cancelLeft + layout.cancelWidth / 2.0, layout.cancelTop + layout.cancelHeight / 2.0);
    EXPECT_EQ(events(1), std::vector<std::string>{"pictureCancelled"});
    EXPECT_TRUE(camera->call("getImage").isNull());
    // Escape as Cancel.
    camera->call("launch", "public.image", false);
    shot("camera-sheet-escape");
    escape();
    // Both cancels are in the list, as it keeps the events of the whole case.
    EXPECT_EQ(events(2), (std::vector<std::string>{"pictureCancelled", "pictureCancelled"}));

    // No camera, or no stage to show it on: the caller hears at once.
    env_.set("LUMORA_TEST_CAMERAS", "");
    // An empty list of test cameras need not mean no camera, since the machine may have one. The
    // step runs when none is found, and the event count afterwards is therefore 3 or 2.
    if (!firstCameraId()) {
        camera->call("launch", "public.image", false);
        EXPECT_EQ(events(3).size(), 3u);
    }
    env_.set("LUMORA_TEST_CAMERAS", "videotestsrc:red:320x240@15");
    hostOnStage(false);
    camera->call("launch", "public.image", false);
    // One more than what has been heard so far, and not a fixed number, because the step before
    // may or may not have added an event.
    const auto heard = events(levels_.size() + 1);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back(), "pictureCancelled");
}

TEST_F(SheetsTest, PickerHandsBackTheTappedPhotoUpright) {
    auto roll = context("cameraroll");
    const Value anchor = Value::map({{"x", 40}, {"y", 20}, {"width", 360}, {"height", 280}});
    // The call returns whether the picker opened; the choice itself comes later as an event. The
    // second call is refused while the first picker is up.
    ASSERT_EQ(roll->call("pickImage", anchor, false), Value(true));
    EXPECT_EQ(roll->call("pickImage", anchor, false), Value(false)) << "one picker at a time";
    // The rectangle repeats the anchor map above. The popover is placed from it, so the two must
    // stay equal for the cell positions to hold.
    const auto layout = PickerSheetLayout::of(kStageWidth, kStageHeight, 1, SheetRect{40, 20, 360, 280});
    // The thumbnails arrive: the newest photo first, turned upright (its blue block at the
    // top right).
    const double cx = layout.grid.x + layout.cell / 2, cy = layout.grid.y + layout.cell / 2;
    std::optional<Picture> shown;
    // Thumbnails come after the sheet's first frames, so a single shot could catch empty cells.
    // The loop ends as soon as the first cell's middle is red, and the checks after it judge the
    // last shot.
    for (int tries = 0; tries < 50; ++tries) {
        shown = shot("picker-sheet");
        if (shown && reddish(shown->at(int(cx), int(cy)))) break;
    }
    ASSERT_TRUE(shown);
    EXPECT_TRUE(reddish(shown->at(int(cx), int(cy))));
    // The middle of the second cell, one and a half cells in. Its green byte must be 0xF0, the 240
    // of the yellow picture; the older green picture would give 0xA0 if the order were wrong.
    EXPECT_EQ(rgb(shown->at(int(layout.grid.x + layout.cell * 1.5), int(cy))) >> 8 & 0xFF, 0xF0u)
        << "the yellow photo is second";
    // The stage's blue byte is 0x99, so any smaller value at this corner means that the sheet
    // darkened it.
    EXPECT_LT(rgb(shown->at(2, 2)) & 0xFF, 0x99u) << "the stage dimmed around the popover";

    click(cx, cy);
    EXPECT_EQ(events(1), std::vector<std::string>{"imagePickerPicked"});
    auto picked = roll->call("getPickedImage").asObject<aeris::BitmapData>();
    ASSERT_TRUE(picked);
    // Upright, the 5000 x 3000 photo is 3000 x 5000. The longer side is brought to 4096, and the
    // width becomes 3000 * 4096 / 5000 = 2457.6, cut to 2457.
    EXPECT_EQ(picked->width(), 2457);
    EXPECT_EQ(picked->height(), 4096);
    // EXIF 6 asks for a quarter turn clockwise, which takes the stored top left to the top right.
    // The 500-pixel block is about 409 pixels wide after scaling, so 20 pixels in from the corner
    // lies well inside it. The check at 20,20 below would find blue had the turn been left out.
    const std::uint32_t corner = picked->getPixel32(picked->width() - 20, 20);
    EXPECT_TRUE((corner & 0xFF) > 0xF0 && ((corner >> 8) & 0xFF) < 0x20 && ((corner >> 16) & 0xFF) < 0x20)
        << std::hex << corner;
    EXPECT_TRUE(reddish(picked->getPixel32(20, 20)));
    EXPECT_TRUE(roll->call("getPickedImage").isNull());
}

TEST_F(SheetsTest, PickerCancelsByItsButtonATapOutsideOrEscape) {
    auto roll = context("cameraroll");
    // No anchor here, to match the null that the calls below pass; the popover then has its place
    // by default.
    const auto layout = PickerSheetLayout::of(kStageWidth, kStageHeight, 1, std::nullopt);
    ASSERT_EQ(roll->call("pickImage", Value(nullptr), false), Value(true));
    shot("picker-cancel");
    click(layout.cancel.x + layout.cancel.width / 2, layout.cancel.y + layout.cancel.height / 2);
    EXPECT_EQ(events(1), std::vector<std::string>{"imagePickerCanceled"});

    ASSERT_EQ(roll->call("pickImage", Value(nullptr), false), Value(true));
    shot("picker-outside");
    // Half the popover's own offset from the stage's corner, a point in the margin above and to
    // the left of it.
    click(layout.popover.x / 2, layout.popover.y / 2);
    ASSERT_EQ(events(2).size(), 2u);
    EXPECT_EQ(events(2).back(), "imagePickerCanceled");
    EXPECT_TRUE(roll->call("getPickedImage").isNull());

    ASSERT_EQ(roll->call("pickImage", Value(nullptr), false), Value(true));
    shot("picker-escape");
    escape();
    ASSERT_EQ(events(3).size(), 3u);
    EXPECT_EQ(events(3).back(), "imagePickerCanceled");

    // From the camera: the camera screen, and its picture is the picked one.
    ASSERT_EQ(roll->call("pickImage", Value(nullptr), true), Value(true));
    // With true as its second argument pickImage opens the camera screen, yet the events and
    // getPickedImage stay those of the picker. The shutter is pressed only after a wait for live
    // frames.
    ASSERT_TRUE(livePreview("picker-camera"));
    const auto camera = CameraSheetLayout::of(kStageWidth, kStageHeight, 1);
    click(camera.shutterX, camera.shutterY);
    ASSERT_EQ(events(4).size(), 4u);
    EXPECT_EQ(events(4).back(), "imagePickerPicked");
    auto picked = roll->call("getPickedImage").asObject<aeris::BitmapData>();
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->width(), 320);

    hostOnStage(false);
    // Refused by the return value alone.
    EXPECT_EQ(roll->call("pickImage", Value(nullptr), false), Value(false)) << "no stage, no picker";
}

// The program's end takes its window down under a sheet still shown: the sheet's window goes
// with it, its requests fail, and that ends nothing; closed then, it is closed cleanly, and
// the next sheet over a window shows.
TEST_F(SheetsTest, AStageWindowGoneUnderItsSheetEndsNothing) {
    // Uses a window of its own, because destroying the shared stage would break the cases that
    // follow.
    Display* x = display();
    const Window gone = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, kStageWidth, kStageHeight, 0, 0, 0);
    XMapWindow(x, gone);
    XSync(x, False);
    const std::vector<std::uint32_t> black(std::size_t(kStageWidth) * kStageHeight, 0xFF000000);
    SpinnerHost host{screen()->display(), std::uint32_t(gone), 1, kStageWidth, kStageHeight, black};
    setSpinnerHost([host] { return std::optional<SpinnerHost>(host); });
    // Made directly and not through context(), so TearDown does not know it. The test itself
    // decides when it is disposed, which has to be after the window is gone.
    auto roll = aeris::ExtensionContext::createExtensionContext(kExtensionID, "cameraroll");
    ASSERT_TRUE(roll);
    ASSERT_EQ(roll->call("pickImage", Value(nullptr), false), Value(true));
    const long painted = SheetWindow::framesPainted();
    // The sheet has to be on the screen before its parent goes. Without this wait the window could
    // be destroyed before the sheet existed, and the case would pass without trying anything.
    for (int spin = 0; spin < 2000 && !SheetWindow::waitForFrames(painted + 1, 2); ++spin) loop_->runUntilIdle();
    ASSERT_GT(SheetWindow::framesPainted(), painted) << "the sheet does not show";
    XDestroyWindow(x, gone);
    // The round trip makes sure that the server has destroyed the window, and with it the sheet's
    // window inside, before the sheet is asked to close.
    XSync(x, False);
    roll->dispose();

    hostOnStage(true);
    auto again = context("cameraroll");
    ASSERT_EQ(again->call("pickImage", Value(nullptr), false), Value(true));
    EXPECT_TRUE(shot("picker-after-a-stage-gone"));
}

// ---- the services' sheets ----

constexpr std::uint32_t kHilite = 0x7780CC;  // the look's default hilite

// Compares blue, green and red one by one and ignores alpha; the largest single difference
// decides. 0x6070B8 is near 0x7780CC, as the channels differ by 23, 16 and 20, all within 24.
bool near(std::uint32_t a, std::uint32_t b, int tolerance = 24) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

// A button drawn whole: inside the stage, its fill (or outline) along all four sides, and
// its label's ink well inside its ends.
std::string buttonWhole(const Picture& shown, const SheetRect& r, bool filled) {
    // Returns an empty string when the button is whole and otherwise the first thing found wrong,
    // so that a test comparing with "" prints the reason.
    if (r.x < 0 || r.y < 0 || r.x + r.width > shown.width || r.y + r.height > shown.height) return "outside the stage";
    const int x0 = int(r.x), y0 = int(r.y), x1 = int(r.x + r.width) - 1, y1 = int(r.y + r.height) - 1;
    const int midY = (y0 + y1) / 2, midX = (x0 + x1) / 2;
    // A filled button is probed 5 pixels inside each side and an outlined one 1 pixel inside,
    // where its line runs. The probes sit at the middle of the sides, away from the corners.
    const int in = filled ? 4 : 0;
    const std::pair<int, int> sides[] = {{x0 + in + 1, midY}, {x1 - in - 1, midY}, {midX, y0 + in + 1}, {midX, y1 - in - 1}};
    for (auto [x, y] : sides) {
        bool found = false;
        // Looks one pixel to either side, across the edge being probed: along x for the left and
        // right sides, along y for the top and bottom. This allows for rounding and for a softened
        // line.
        for (int d = -1; d <= 1 && !found; ++d)
            found = near(rgb(shown.at(x + (y == midY ? d : 0), y + (y == midY ? 0 : d))), kHilite);
        if (!found) return "no edge at " + std::to_string(x) + "," + std::to_string(y);
    }
    int first = -1, last = -1;
    // The colour just inside the left end on the middle row is taken as the button's ground.
    // Pixels farther than 40 from both this and the hilite count as the label's ink, so the same
    // scan works for filled and for outlined buttons.
    const std::uint32_t ground = rgb(shown.at(x0 + 6, midY));
    for (int x = x0 + 3; x < x1 - 2; ++x)
        if (!near(rgb(shown.at(x, midY)), ground, 40) && !near(rgb(shown.at(x, midY)), kHilite, 40)) {
            if (first < 0) first = x;
            last = x;
        }
    if (first < 0) return "no label";
    // The scan starts 3 pixels in but ink must keep 6 pixels from the ends, so a label that is too
    // wide is seen in the pixels between.
    if (first < x0 + 6 || last > x1 - 6) return "the label reaches the ends";
    return "";
}

class ServiceSheetsTest : public SheetsTest {
protected:
    // A skip in the base's SetUp returns from that function alone, hence the question here. The
    // storage path is set before the mail folders are reset, so that the case works in its own
    // empty folder.
    void SetUp() override {
        SheetsTest::SetUp();
        if (IsSkipped()) return;
        fs::create_directories(storage_.path());
        aeris::File::setApplicationStoragePath(storage_.path());
        resetMailFoldersForTesting();
    }
    // The service threads are joined first, since they may still use the sheets and the mail
    // settings cleared after them. All of these are settings of the whole process and would
    // otherwise reach the next case. The base's tear-down, which disposes the contexts, comes
    // last.
    void TearDown() override {
        joinServiceThreads();
        setMailComposer(nullptr);
        setPrintSheet(nullptr);
        setOpenInSheet(nullptr);
        saveMailServer(std::nullopt);
        aeris::NetworkSettings::setCertificateAuthorityFile("");
        resetMailFoldersForTesting();
        SheetsTest::TearDown();
    }
    // The stage as shown once the sheet had a moment to paint what changed (it paints only
    // on changes, so no frame count is owed).
    std::optional<Picture> view(const std::string& name) {
        // Unlike shot(), running out of turns is no failure here: a sheet with nothing new to
        // paint is simply dumped as it stands.
        const long target = SheetWindow::framesPainted() + 1;
        for (int spin = 0; spin < 50 && !SheetWindow::waitForFrames(target, 4); ++spin) loop_->runUntilIdle();
        WindowDump dump = dumpWindow(*programs().xwd, screen()->display(), "sheets-stage", name);
        EXPECT_TRUE(dump.picture) << dump.why;
        return dump.picture;
    }
    void clickAt(const SheetRect& r) { click(r.x + r.width / 2, r.y + r.height / 2); }
    void type(const std::string& text) {
        // The text goes between single quotes, so it must not contain one. The keys reach whatever
        // field has the focus, which is why the tests click a field before typing.
        ASSERT_EQ(0, xdotool(*programs().xdotool, screen()->display(), "type --delay 15 '" + text + "'"));
    }
    // Until the sheet's window shows what was asked (or it is gone).
    template <class Hook>
    bool untilDown(const Hook& hook) {
        // False when the wait gives out with the sheet still up, so the tests assert on it.
        return pumpUntil(*loop_.loop(), [&] { return !hook->sheetUp(); });
    }
    // With the error code a folder that does not exist reads as an empty list instead of throwing.
    std::vector<std::string> attachmentNames() const {
        std::vector<std::string> names;
        std::error_code error;
        if (const auto folder = attachmentFolder())
            for (const auto& e : fs::directory_iterator(*folder, error)) names.push_back(e.path().filename().string());
        return names;
    }

    TempDir storage_;
};

TEST_F(ServiceSheetsTest, MailComposerSendsWhatIsTypedShowsARefusalAndCancelsByItsButtonOrEscape) {
    TempDir smtp;
    // The constructor returns once the server has printed its ready line, from which the port and
    // the certificate file are read. The port check catches a server that did not start, as the
    // port then stays 0.
    SmtpServer server(smtp.path(), "alice", "secret");
    ASSERT_GT(server.port(), 0);
    // The client must accept the test server's certificate, or the encrypted connection fails
    // before any sign-in.
    aeris::NetworkSettings::setCertificateAuthorityFile(server.caFile());
    saveMailServer(MailServer{"127.0.0.1", server.port(), true, "alice", "alice@example.org"}, "secret");
    auto composer = std::make_shared<DrawnMailComposer>();
    setMailComposer(composer);
    auto mail = context("email");
    const auto layout = MailSheetLayout::of(kStageWidth, kStageHeight, 1);

    // The length is given because the text holds a zero byte: four letters, 0 and 1 make 6 bytes,
    // whereas the plain constructor would stop after the letters. One more letter per file makes
    // the two attachments differ.
    const std::string psd = std::string("8BPS\0\1", 6);
    std::vector<Value> paths;
    for (int i = 0; i < 2; ++i)
        paths.emplace_back(mail->call("saveFile", [&] {
            auto a = std::make_shared<aeris::ByteArray>();
            a->writeUTFBytes(psd + char('a' + i));
            return a;
        }(), "IMAGE/X-PICTORIX", "Project " + std::to_string(i), i).asString());
    ASSERT_TRUE(mail->call("sendMail", "Two projects", "Here they are.", "IMAGE/X-PICTORIX", Value::array(paths)).asBool());
    // The saved files have left the folder by the time sendMail returns, although nothing is sent
    // yet. The composer must hold them itself, and the two attachments read from the sent mail
    // below show that it does.
    EXPECT_TRUE(attachmentNames().empty());
    ASSERT_TRUE(composer->sheetUp());
    EXPECT_FALSE(mail->call("sendMail", "again", "", "text/plain", Value::array()).asBool()) << "one composer at a time";
    const auto shown = view("mail-composer");
    ASSERT_TRUE(shown);
    EXPECT_EQ(buttonWhole(*shown, layout.sheet.action, true), "") << "Send";
    EXPECT_EQ(buttonWhole(*shown, layout.sheet.cancel, false), "") << "Cancel";
    EXPECT_LT(rgb(shown->at(2, 2)) & 0xFF, 0x99u) << "the stage dimmed around the sheet";

    clickAt(layout.to);
    type("bob@example.org");
    clickAt(layout.sheet.action);
    // The sheet goes down when the mail is sent and stays up with a message otherwise. The message
    // is read only if the assertion fails, when the sheet is still there to ask.
    ASSERT_TRUE(untilDown(composer)) << composer->sheetUp()->message();
    const Value read = aeris::JSON::parse(runProgram({"/usr/bin/python3", mailScript("mail_read.py"), smtp / "1.eml"}).out);
    EXPECT_EQ(read["to"].asString(), "bob@example.org");
    EXPECT_EQ(read["subject"].asString(), "Two projects");
    EXPECT_EQ(read["text"].asString(), "Here they are.");
    ASSERT_EQ(read["attachments"].size(), 2u);
    for (int i = 0; i < 2; ++i) {
        // The type was given in capitals and arrives in small letters, and the extension .psd was
        // added to the name from the script.
        EXPECT_EQ(read["attachments"][i]["name"].asString(), "Project " + std::to_string(i) + ".psd");
        EXPECT_EQ(read["attachments"][i]["type"].asString(), "image/x-pictorix");
    }

    // A refused sign-in is shown on the sheet, which stays for another try.
    saveMailServer(MailServer{"127.0.0.1", server.port(), true, "alice", "alice@example.org"}, "wrong");
    ASSERT_TRUE(mail->call("sendMail", "s", "b", "text/plain", Value::array()).asBool());
    view("mail-composer-again");
    clickAt(layout.to);
    type("bob@example.org");
    clickAt(layout.sheet.action);
    // The sheet is asked for first and its message second, because sheetUp() gives nothing once
    // the sheet is down.
    ASSERT_TRUE(pumpUntil(*loop_.loop(), [&] { return composer->sheetUp() && !composer->sheetUp()->message().empty(); }));
    EXPECT_EQ(composer->sheetUp()->message(), "The mail server refused the sign-in.");
    const auto refused = view("mail-composer-refused");
    ASSERT_TRUE(refused);
    // One strongly red pixel anywhere in the message's rectangle is enough, since most pixels
    // there are background or the softened edges of letters.
    bool red = false;
    for (int x = int(layout.message.x); x < int(layout.message.x + layout.message.width) && !red; ++x)
        for (int y = int(layout.message.y); y < int(layout.message.y + layout.message.height) && !red; ++y)
            red = ((refused->at(x, y) >> 16) & 0xFF) > 0xA0 && ((refused->at(x, y) >> 8) & 0xFF) < 0x70;
    EXPECT_TRUE(red) << "the refusal in the error colour";

    clickAt(layout.sheet.cancel);
    ASSERT_TRUE(untilDown(composer));
    // The first mail was 1.eml, so a 2.eml would come from the refused attempt or from Cancel.
    EXPECT_FALSE(fs::exists(smtp / "2.eml")) << "Cancel sends nothing";

    // Escape as Cancel, the fields typed in kept unsent.
    ASSERT_TRUE(mail->call("sendMail", "s", "b", "text/plain", Value::array()).asBool());
    view("mail-composer-escape");
    clickAt(layout.to);
    type("bob@example.org");
    escape();
    ASSERT_TRUE(untilDown(composer));
    EXPECT_FALSE(fs::exists(smtp / "2.eml")) << "Escape sends nothing";
}

// The print sheet's choices as the context hands them on, then on to the real sheet.
class RecordingPrintSheet : public PrintSheet {
public:
    explicit RecordingPrintSheet(std::shared_ptr<DrawnPrintSheet> drawn) : drawn_(std::move(drawn)) {}
    // The drawn sheet does the work; only the callback is wrapped, noting the choice before
    // passing it on with its finishing function. The wrapper holds a bare `this`, so this object
    // has to outlive the shown sheet, which the test ensures by keeping its own pointer.
    bool present(const std::vector<PrintDestination>& destinations, const PrintOrigin& origin, Chosen chosen) override {
        return drawn_->present(destinations, origin, [this, chosen](const PrintChoice& choice, PrintSheet::Finished f) {
            choices_.push_back(choice);
            chosen(choice, std::move(f));
        });
    }
    std::shared_ptr<DrawnPrintSheet> drawn_;
    std::vector<PrintChoice> choices_;
};

TEST_F(ServiceSheetsTest, PrintSheetSendsOneJobOfTheChosenCopiesAndCancels) {
    TempDir out;
    lumora::test::CupsHarness cups(out.path());
    if (!cups.running()) GTEST_SKIP() << cups.why();
    auto drawn = std::make_shared<DrawnPrintSheet>();
    auto sheet = std::make_shared<RecordingPrintSheet>(drawn);
    setPrintSheet(sheet);
    auto printer = context("printer");
    const auto layout = PrintSheetLayout::of(kStageWidth, kStageHeight, 1);
    TempDir work;
    const auto jpeg = jpegOf(work);

    ASSERT_TRUE(printer->call("print", jpeg, "image/jpeg", Value::null()).asBool());
    const auto shown = view("print-sheet");
    ASSERT_TRUE(shown);
    EXPECT_EQ(buttonWhole(*shown, layout.sheet.action, true), "") << "Print";
    EXPECT_EQ(buttonWhole(*shown, layout.sheet.cancel, false), "") << "Cancel";
    // Two steps up and one down from a single copy, 1 + 2 - 1 = 2, so the count checked below
    // depends on both buttons working.
    clickAt(layout.more);
    clickAt(layout.more);
    clickAt(layout.fewer);
    // The second paper choice, which the recorded choice below shows to be A4.
    clickAt(layout.paper[1]);
    view("print-sheet-chosen");
    clickAt(layout.sheet.action);
    ASSERT_TRUE(untilDown(drawn));
    ASSERT_EQ(sheet->choices_.size(), 1u);
    EXPECT_EQ(sheet->choices_[0].printer, "PDF");
    EXPECT_EQ(sheet->choices_[0].copies, 2);
    EXPECT_EQ(sheet->choices_[0].paper, "iso_a4_210x297mm");
    // The sheet closes before the printer is done, so the page is awaited separately.
    const auto pdf = awaitPdf(out.path());
    ASSERT_TRUE(pdf) << "the printer wrote no page";
    EXPECT_EQ(pageShowsPicture(*pdf, work.path(), "print-sheet-page.png"), "");

    ASSERT_TRUE(printer->call("print", jpeg, "image/jpeg", Value::null()).asBool());
    view("print-sheet-cancel");
    clickAt(layout.sheet.cancel);
    ASSERT_TRUE(untilDown(drawn));
    EXPECT_EQ(sheet->choices_.size(), 1u) << "Cancel prints nothing";
    const std::string jobs = runProgram({"lpstat", "-W", "all", "-o", "PDF"}).out;
    // lpstat writes a line for each job, finished ones included. One line shows both that two
    // copies went as a single job and that the cancelled sheet made none.
    EXPECT_EQ(std::count(jobs.begin(), jobs.end(), '\n'), 1) << "one job: " << jobs;
}

// The open-in sheet lists what it was given; the test reads the rows' order from it.
class RecordingOpenInSheet : public OpenInSheet {
public:
    explicit RecordingOpenInSheet(std::shared_ptr<DrawnOpenInSheet> drawn) : drawn_(std::move(drawn)) {}
    bool present(const std::vector<OpenInApplication>& applications, const PrintOrigin& origin,
                 std::function<bool(const std::string&)> chosen, std::function<void()> closed) override {
        // The list is kept before the sheet is shown, because rows are drawn in this order and
        // rowOf() turns an application's index into a place to click.
        applications_ = applications;
        return drawn_->present(applications, origin, std::move(chosen), std::move(closed));
    }
    std::shared_ptr<DrawnOpenInSheet> drawn_;
    std::vector<OpenInApplication> applications_;
};

// Leaves the enclosing function with the reason as text, so it fits functions that return
// std::string. It serves code run in a child process, where a failed gtest assertion would not
// reach the parent; the text goes to stderr and the exit code carries the result.
#define SHEET_CHECK(condition, what) \
    if (!(condition)) return std::string(what) + " (" #condition ")"

TEST_F(ServiceSheetsTest, OpenInSheetHandsTheFileToTheTappedApplicationOrToNone) {
    // GLib reads the XDG folders once a process, so the case runs in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child starts the test program anew and runs this case from its
    // set-up on, so it has its own X server and fixture. The parent builds this lambda but does
    // not call it.
    auto run = [this]() -> std::string {
        TempDir dir;
        ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
        fs::create_directories(dir / "ran");
        for (const std::string app : {"fake-a", "fake-b"}) {
            const auto script = dir.write(app, "#!/bin/sh\nprintf '%s' \"$1\" > '" + (dir / "ran" / app).string() + "'\n");
            fs::permissions(script, fs::perms::owner_all);
            dir.write("data/applications/lumora-" + app + ".desktop", "[Desktop Entry]\nType=Application\nName=" + app +
                                                                         "\nExec=" + script.string() +
                                                                         " %f\nMimeType=image/png;\n");
        }
        // Builds the cache that links types to desktop files. GLib looks there for the
        // applications of image/png, so this has to come after both files are written and before
        // the sheet asks.
        SHEET_CHECK(runProgram({"update-desktop-database", (dir / "data/applications").string()}).status == 0,
                    "update-desktop-database");
        auto drawn = std::make_shared<DrawnOpenInSheet>();
        auto sheet = std::make_shared<RecordingOpenInSheet>(drawn);
        setOpenInSheet(sheet);
        // The blank in the name matters: the URL carries it as %20, and the application has to be
        // given the decoded name. The eight signature bytes make the file start as a PNG; what
        // follows is no real picture.
        const auto picture = dir.write("Picture One.png", std::string("\x89PNG\r\n\x1a\n", 8) + "pixels");
        gchar* uri = g_filename_to_uri(picture.c_str(), nullptr, nullptr);
        const std::string url(uri);
        g_free(uri);
        auto utils = context("utils");
        std::vector<std::string> heard;
        utils->addEventListener(aeris::StatusEvent::STATUS, [&](const aeris::EventPtr& e) {
            auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
            heard.push_back(status->code() + "|" + status->level());
        });
        const auto layout = OpenInSheetLayout::of(kStageWidth, kStageHeight, 1);
        // Rows are 40 high at scale 1, so the application at index 2 starts 80 below the list's
        // top. The index is looked up because other applications of the machine may be listed too.
        // An id that is not listed gives a rectangle of width 0, which the check below turns into
        // a failure.
        auto rowOf = [&](const std::string& id) {
            for (std::size_t i = 0; i < sheet->applications_.size(); ++i)
                if (sheet->applications_[i].id == id)
                    return SheetRect{layout.applications.x, layout.applications.y + 40.0 * double(i),
                                     layout.applications.width, 40};
            return SheetRect{};
        };
        auto pump = [&](const std::function<bool()>& done) { return pumpUntil(*loop_.loop(), done); };

        SHEET_CHECK(utils->call("openPath", url, nullptr).asBool(), "the sheet");
        SHEET_CHECK(rowOf("lumora-fake-a.desktop").width > 0 && rowOf("lumora-fake-b.desktop").width > 0, "listed");
        const auto shown = view("open-in-sheet");
        SHEET_CHECK(shown && buttonWhole(*shown, layout.sheet.cancel, false).empty(), "Cancel drawn whole");
        clickAt(rowOf("lumora-fake-b.desktop"));
        SHEET_CHECK(pump([&] { return !drawn->sheetUp() && heard.size() >= 2; }), "the sheet closed");
        // Two events in this order: the choice, with the application's id as its code, then the
        // closing, with an empty code. Cancel below gives the second alone.
        SHEET_CHECK(heard == (std::vector<std::string>{"lumora-fake-b.desktop|documentSharedWith", "|documentInteraction"}),
                    "the events");
        // The application is a process of its own and may write its file after the sheet has
        // closed.
        SHEET_CHECK(awaitFile(dir / "ran", "fake-b"), "the chosen application ran");
        SHEET_CHECK(fs::path(fileText(dir / "ran" / "fake-b")).filename() == "Picture One.png", "on a copy of the file");

        SHEET_CHECK(utils->call("openPath", url, nullptr).asBool(), "the sheet again");
        view("open-in-cancel");
        clickAt(layout.sheet.cancel);
        SHEET_CHECK(pump([&] { return !drawn->sheetUp() && heard.size() >= 3; }), "closed by Cancel");
        SHEET_CHECK(heard.back() == "|documentInteraction", "closing is heard");
        SHEET_CHECK(!fs::exists(dir / "ran" / "fake-a"), "Cancel hands the file to none");
        return "";
    };
    // The child exits with 0 when run() returned an empty reason. The empty pattern accepts any
    // output on stderr, so the exit code alone decides.
    EXPECT_EXIT(
        {
            const std::string error = run();
            if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(error.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The window server goes (a logout) under a sheet still shown: the sheet's thread then waits
// for its end without taking a core (its connection's socket, hung up, would wake every
// poll at once through the program's saving end), and its close still ends it. In a process
// of its own: the display's loss is the process's.
TEST_F(SheetsTest, ADisplayGoneUnderASheetCostsNoCPUAndItStillCloses) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // One painted when asked, one painted frame after frame as the camera's preview is.
    struct Plain final : SheetWindow::Content {
        // An interval of -1 stands for painting when asked and 0 for frame after frame, as the
        // case table below uses them.
        explicit Plain(int interval) : interval(interval) {}
        void paint(cairo_t* cr, int, int) override {
            cairo_set_source_rgb(cr, 0.2, 0.4, 0.6);
            cairo_paint(cr);
        }
        void tap(int, int) override {}
        void escape() override {}
        int frameIntervalMs() const override { return interval; }
        int interval;
    };
    auto run = [](int interval, WindowSize size) -> std::string {
        // A server of this run's own, which can be ended without taking the suite's screen along.
        auto server = std::make_unique<VirtualScreen>(
            *programs().xvfb, std::to_string(size.width) + "x" + std::to_string(size.height) + "x24");
        // As the program has them: Xlib's own answer to a lost connection set aside by its
        // window, a write to a connection gone not ending the process.
        XSetIOErrorHandler([](Display*) { return 0; });
        // Ending the server closes the far end of the sheet's socket. A write to it would
        // otherwise raise SIGPIPE and end the child before anything is measured.
        std::signal(SIGPIPE, SIG_IGN);
        Display* x = XOpenDisplay(server->display().c_str());
        SHEET_CHECK(x, "a connection");
        const Window parent =
            XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, unsigned(size.width), unsigned(size.height), 0, 0, 0);
        XMapWindow(x, parent);
        XSync(x, False);
        // Declared before the sheet, so on an early return the sheet is destroyed first and cannot
        // paint from a content that is gone.
        Plain content(interval);
        const long painted = SheetWindow::framesPainted();
        auto sheet = SheetWindow::open(server->display(), std::uint32_t(parent), content);
        SHEET_CHECK(sheet, "the sheet");
        SHEET_CHECK(SheetWindow::waitForFrames(painted + 1, 20000), "the sheet painted");
        // The test's own connection is closed in good order first, so the sheet's is the one left
        // to lose its server. The 300 ms below give its thread time to notice before the measuring
        // starts.
        XCloseDisplay(x);
        server.reset();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // User and system time of the whole process, so the sheet's thread is counted whichever
        // thread asks.
        const auto used = [] {
            rusage r{};
            getrusage(RUSAGE_SELF, &r);
            return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                   double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
        };
        const double before = used();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double spent = used() - before;
        // This thread sleeps through the measured second, so what is spent belongs to others. A
        // thread waking without pause would use close to 1 s; the bound of 0.3 s leaves room for a
        // slow machine.
        SHEET_CHECK(spent < 0.3, "a second at rest took " + std::to_string(spent) + " s of CPU");
        // Closing has to come back although the display is lost; a sheet that could not end its
        // thread would hold the child here.
        sheet.reset();
        return "";
    };
    // A stage's full frame goes up in many requests: the server may go between them.
    const struct {
        int interval;
        WindowSize size;
    } cases[] = {{-1, {320, 240}}, {0, {320, 240}}, {-1, kWindowSizes.front()}, {0, kWindowSizes.front()}};
    // A child for each case, because the error handler, the ignored signal and the lost display
    // belong to the whole process. The trace names the case in the parent's report.
    for (const auto [interval, size] : cases) {
        SCOPED_TRACE(std::string(interval < 0 ? "painted when asked" : "painted frame after frame") + " at " +
                     std::to_string(size.width) + " x " + std::to_string(size.height));
        EXPECT_EXIT(
            {
                const std::string error = run(interval, size);
                if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
                std::exit(error.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A sheet's frame shows whole on a stage of each size a user has, over each true-colour
// visual the server offers its windows: a full frame is far past the server's plain request
// size, and a visual the frame's words do not fit goes the slower way.
TEST_F(SheetsTest, AFrameShowsWholeAtEveryWindowSizeAndVisual) {
    // A colour of its own at every pixel: a band lost, shifted or in the wrong channel shows.
    struct Pattern final : SheetWindow::Content {
        // Red and green are the low bytes of x and y, and blue tells the 256-pixel blocks apart.
        // For 300,520 that is red 44, green 8 and blue 1 * 40 + 2 * 8 = 56, or 0x2C0838. Painting
        // and checking both use this function, so they cannot drift apart.
        static std::uint32_t at(int x, int y) {
            return std::uint32_t((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x >> 8) * 40 + (y >> 8) * 8));
        }
        void paint(cairo_t* cr, int width, int height) override {
            cairo_surface_t* frame = cairo_get_target(cr);
            // Cairo wants its pending drawing flushed before the pixels are written directly, and
            // to be told afterwards that they changed. Rows are stepped by the stride in bytes,
            // which may exceed the width times four.
            cairo_surface_flush(frame);
            unsigned char* data = cairo_image_surface_get_data(frame);
            const int stride = cairo_image_surface_get_stride(frame);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride)[x] = 0xFF000000 | at(x, y);
            cairo_surface_mark_dirty(frame);
        }
        void tap(int, int) override {}
        void escape() override {}
    };
    for (const char* depth : {"24", "16"}) {
        VirtualScreen server(*programs().xvfb, std::to_string(kScreenForAllSizes.width) + "x" +
                                                   std::to_string(kScreenForAllSizes.height) + "x" + depth);
        Display* x = XOpenDisplay(server.display().c_str());
        ASSERT_TRUE(x);
        XVisualInfo wanted{};
        wanted.screen = DefaultScreen(x);
        wanted.c_class = TrueColor;
        int count = 0;
        // Asks for the true-colour visuals of the default screen alone. The array belongs to Xlib
        // and is freed after the loop, as `info` refers into it.
        XVisualInfo* visuals = XGetVisualInfo(x, VisualScreenMask | VisualClassMask, &wanted, &count);
        ASSERT_GT(count, 0);
        std::vector<int> depthsSeen;
        for (int v = 0; v < count; ++v) {
            const XVisualInfo& info = visuals[v];
            // Servers list several visuals of the same depth; the first of each depth is tried.
            if (std::find(depthsSeen.begin(), depthsSeen.end(), info.depth) != depthsSeen.end()) continue;
            depthsSeen.push_back(info.depth);
            for (const WindowSize size : kWindowSizes) {
                SCOPED_TRACE("a depth " + std::to_string(info.depth) + " window of " + std::to_string(size.width) +
                             " x " + std::to_string(size.height) + " on a depth " + depth + " screen");
                XSetWindowAttributes a{};
                // A window whose visual differs from its parent's needs a colormap for that visual
                // and a border pixel of its own. With the inherited defaults the server would
                // refuse to create it with BadMatch.
                a.colormap = XCreateColormap(x, DefaultRootWindow(x), info.visual, AllocNone);
                const Window parent =
                    XCreateWindow(x, DefaultRootWindow(x), 0, 0, unsigned(size.width), unsigned(size.height), 0,
                                  info.depth, InputOutput, info.visual, CWColormap | CWBorderPixel | CWBackPixel, &a);
                XMapWindow(x, parent);
                XSync(x, False);
                Pattern content;
                const long painted = SheetWindow::framesPainted();
                auto sheet = SheetWindow::open(server.display(), std::uint32_t(parent), content);
                ASSERT_TRUE(sheet);
                ASSERT_TRUE(SheetWindow::waitForFrames(painted + 1, 20000)) << "no frame";
                XSync(x, False);
                // The image of a window includes the windows shown on top of it, so reading the
                // parent gives what the sheet painted.
                XImage* shown =
                    XGetImage(x, parent, 0, 0, unsigned(size.width), unsigned(size.height), AllPlanes, ZPixmap);
                ASSERT_TRUE(shown);
                // Each channel to its 8 bits, as few as the visual keeps.
                const auto channel = [](unsigned long pixel, unsigned long mask) {
                    // For a 16-bit visual's red mask 0xF800 the shift is 11 and there are 5 bits,
                    // so a full red reads 31 and becomes 31 << 3 = 248. With 8 bits per channel
                    // the last shift is 0 and the value is exact.
                    if (!mask) return 0;
                    const int shift = __builtin_ctzl(mask), bits = __builtin_popcountl(mask);
                    return int(((pixel & mask) >> shift) << (8 - bits));
                };
                int wrong = 0;
                std::string first;
                for (int py = 0; py < size.height; ++py)
                    for (int px = 0; px < size.width; ++px) {
                        const unsigned long pixel = XGetPixel(shown, px, py);
                        const std::uint32_t want = Pattern::at(px, py);
                        const int got[] = {channel(pixel, info.red_mask), channel(pixel, info.green_mask),
                                           channel(pixel, info.blue_mask)};
                        const int expected[] = {int(want >> 16 & 0xFF), int(want >> 8 & 0xFF), int(want & 0xFF)};
                        // Five bits lose the lowest three, so 255 comes back as 248, 7 off; hence
                        // the 8 allowed under depth 24. From 24 on the value must be exact. The
                        // break counts a pixel once however many channels are wrong, and the first
                        // such pixel is kept for the message.
                        for (int c = 0; c < 3; ++c)
                            if (std::abs(got[c] - expected[c]) > (info.depth < 24 ? 8 : 0)) {
                                if (!wrong++) first = "pixel " + std::to_string(px) + "," + std::to_string(py);
                                break;
                            }
                    }
                EXPECT_EQ(wrong, 0) << "first at " << first;
                XDestroyImage(shown);
                // The sheet closes before its parent is destroyed, and the colormap goes after the
                // window that uses it.
                sheet.reset();
                XDestroyWindow(x, parent);
                XFreeColormap(x, a.colormap);
                XSync(x, False);
            }
        }
        XFree(visuals);
        XCloseDisplay(x);
    }
}

// The service sheets' layouts on stages from a small phone's to a large tablet's, at one
// and two pixels a point: everything inside the panel, the panel inside the stage, the
// rows in order without overlap, the header's buttons apart.
TEST(ServiceSheetLayoutTest, EveryPartFitsInOrderOnSmallAndLargeStages) {
    struct Case {
        int width, height;
        double scale;
    };
    // Sizes are in pixels and the scale in pixels per point, so 640 x 480 at 2 has the same 320 x
    // 240 points as the first case, with the rounding of the larger scale.
    const Case cases[] = {{320, 240, 1}, {480, 320, 1}, {1024, 768, 1}, {1024, 768, 2}, {2048, 1536, 2}, {640, 480, 2}};
    // Half a pixel is allowed for rounding at each side. A part squeezed to no width or height
    // fails too, though it would lie inside by position.
    auto inside = [](const SheetRect& inner, const SheetRect& outer) {
        return inner.width > 0 && inner.height > 0 && inner.x >= outer.x - 0.5 && inner.y >= outer.y - 0.5 &&
               inner.x + inner.width <= outer.x + outer.width + 0.5 && inner.y + inner.height <= outer.y + outer.height + 0.5;
    };
    auto above = [](const SheetRect& a, const SheetRect& b) { return a.y + a.height <= b.y + 0.5; };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "@" + std::to_string(c.scale));
        const SheetRect stage{0, 0, double(c.width), double(c.height)};
        const auto mail = MailSheetLayout::of(c.width, c.height, c.scale);
        const auto print = PrintSheetLayout::of(c.width, c.height, c.scale);
        const auto open = OpenInSheetLayout::of(c.width, c.height, c.scale);
        for (const auto* sheet : {&mail.sheet, &print.sheet, &open.sheet}) {
            EXPECT_TRUE(inside(sheet->panel, stage));
            EXPECT_TRUE(inside(sheet->cancel, sheet->header));
            EXPECT_TRUE(inside(sheet->action, sheet->header));
            // Strict and without tolerance, so that the two buttons do not touch.
            EXPECT_LT(sheet->cancel.x + sheet->cancel.width, sheet->action.x);
            EXPECT_TRUE(inside(sheet->content, sheet->panel));
        }
        // The array's order is the expected order from top to bottom; each row is compared with
        // the one before it.
        const SheetRect* mailRows[] = {&mail.to, &mail.subject, &mail.body, &mail.attachments, &mail.message};
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_TRUE(inside(*mailRows[i], mail.sheet.content)) << "mail row " << i;
            if (i) EXPECT_TRUE(above(*mailRows[i - 1], *mailRows[i])) << "mail row " << i;
        }
        EXPECT_TRUE(inside(print.printers, print.sheet.content));
        EXPECT_TRUE(above(print.printers, print.fewer));
        EXPECT_TRUE(above(print.fewer, print.paper[0]));
        EXPECT_TRUE(above(print.paper[0], print.message));
        for (const auto& r : {print.fewer, print.copies, print.more, print.paper[0], print.paper[2], print.message})
            EXPECT_TRUE(inside(r, print.sheet.content));
        // Tighter than inside(), which would let the last button stand out by half a pixel.
        EXPECT_LE(print.more.x + print.more.width, print.sheet.content.x + print.sheet.content.width);
        EXPECT_TRUE(inside(open.applications, open.sheet.content));
        EXPECT_TRUE(above(open.applications, open.message));
    }
}

// Recipients as typed: commas, semicolons and blanks part them; empty parts are none.
TEST(ServiceSheetLayoutTest, RecipientsAreTheTypedWords) {
    // The doubled semicolon, the comma followed by a blank and the blanks at both ends must not
    // yield empty recipients; the order typed is kept.
    EXPECT_EQ(MailComposerSheet::recipients(" bob@example.org, eve@example.org;;ann@example.org  "),
              (std::vector<std::string>{"bob@example.org", "eve@example.org", "ann@example.org"}));
    EXPECT_TRUE(MailComposerSheet::recipients(" , ; ").empty());
}

// The camera screen's picture as the script gets it: at most 4096 on its longer side by
// the library's rule, every pixel opaque.
TEST(CameraScreenPictureTest, ScaledUnderTheLimitAndOpaque) {
    // These cases have no fixture, so the class that asObject() looks for is registered here.
    aeris::BitmapData::registerNativeClass();
    struct Case {
        std::uint32_t width, height, expectedWidth, expectedHeight;
    };
    // The short side is cut, not rounded: 10 * 4096 / 8000 = 5.12 gives 5, and 20 * 4096 / 6000 =
    // 13.65 gives 13. A side of exactly 4096 is left alone.
    for (const Case& c : std::initializer_list<Case>{{8000, 10, 4096, 5}, {4096, 30, 4096, 30}, {20, 6000, 13, 4096}}) {
        // The source words have an alpha of 0, so the 0xFF checked below has to come from
        // uprightBitmap().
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
    // Two levels of ownership: the task shares the holder, and the holder owns the queue. The task
    // can thus empty the holder and destroy the queue while it runs on that queue's own thread.
    auto queue = std::make_shared<std::unique_ptr<SerialQueue>>(std::make_unique<SerialQueue>());
    std::promise<void> ran;
    (*queue)->post([queue, &ran] {
        // The promise is kept only after the queue's destructor has returned. If that destructor
        // waited for its own thread, the value would not be set, and the 10-second limit below
        // would report it instead of hanging.
        queue->reset();
        ran.set_value();
    });
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
}  // namespace extension::native::test
