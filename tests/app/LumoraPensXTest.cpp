// The lumora executable with pressure pens, on a private X server and a private system bus
// (BlueZ from dbusmock): the Bluetooth pen chosen in the preferences, a white photo with a
// green band open in the editor, the paint tool's size following the pressure. Strokes come
// from a pen device of the X server ("Lumora stylus", a pointer of its own driven through
// XTest; the window takes it for a pen of full pressure); pictures from xwd. Without a
// Bluetooth pen the window's pressure reaches the stroke; with one connected its pressure
// does, on its curve, and its barrel button at the touch's time picks a colour instead of
// painting. Then the settings' stylus page lists the three kinds of pen and None is chosen;
// in a document opened after that the window's pen still paints with its pressure.

#include <gtest/gtest.h>

// Before Xlib, whose Bool macro would break the value type.
#include "StartupAnswers.h"
#include "aeris/io/SharedObject.h"
#include "editor/tool/QKTool.h"
#include "neb/resource/NEBPrefs.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/BusMock.h"
#include "support/Picture.h"
#include "support/ProgramWindow.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"

namespace app::pens_test {
namespace {

namespace fs = std::filesystem;
using lumora::test::Picture;

constexpr std::uint32_t kPaper = 0xFFFFFF;
constexpr std::uint32_t kBand = 0x20A040;
constexpr std::uint32_t kPaint = editor::QKTool::DEFAULT_GLOBAL_COLOR;
// The tick of a list's chosen entry, the settings' pages, the gallery's ground.
constexpr std::uint32_t kTick = 0x487BD1;
constexpr std::uint32_t kSettingsPage = 0x2B2F36;
constexpr std::uint32_t kGalleryGround = 0x323232;
constexpr int kDocWidth = 320, kDocHeight = 220, kBandTop = 180;
constexpr int kBrushSize = 16;
// The swatch of the paint tool's colour button, below the document on a 640 x 480 screen.
constexpr int kSwatchX = 320, kSwatchY = 376;
// The paint tool's size at full strength for a touch's pressure t: twice its size times the
// brush's response 3t^2 - 2t^3, at least 1.
int sizeAt(double t) {
    return std::max(1, static_cast<int>(std::lround(2 * kBrushSize * (3 * t * t - 2 * t * t * t))));
}
constexpr const char* kPen = "AA:BB:CC:DD:EE:07";

// A pointer of its own on the X server (a second master, whose XTest slave is named like a
// stylus), moved and pressed through XTest.
class Stylus {
public:
    explicit Stylus(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (!display_) return;
        int major = 2, minor = 2;
        if (XIQueryVersion(display_, &major, &minor) != Success) return;
        XIAddMasterInfo add{};
        add.type = XIAddMaster;
        add.name = const_cast<char*>("Lumora stylus");
        add.send_core = True;
        add.enable = True;
        XIChangeHierarchy(display_, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1);
        XSync(display_, False);
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
        for (int i = 0; i < count; ++i)
            if (std::strcmp(devices[i].name, "Lumora stylus XTEST pointer") == 0)
                device_ = XOpenDevice(display_, static_cast<XID>(devices[i].deviceid));
        XIFreeDeviceInfo(devices);
    }
    ~Stylus() {
        if (device_) XCloseDevice(display_, device_);
        if (display_) XCloseDisplay(display_);
    }
    Stylus(const Stylus&) = delete;
    Stylus& operator=(const Stylus&) = delete;

    bool ready() const { return device_ != nullptr; }
    void moveTo(int x, int y) {
        int axes[2] = {x, y};
        XTestFakeDeviceMotionEvent(display_, device_, False, 0, axes, 2, CurrentTime);
        XSync(display_, False);
    }
    void press(bool down) {
        XTestFakeDeviceButtonEvent(display_, device_, 1, down ? True : False, nullptr, 0, CurrentTime);
        XSync(display_, False);
    }

private:
    Display* display_;
    XDevice* device_ = nullptr;
};

// Where the document shows: its top left on the screen and its zoom.
struct Placement {
    int left = 0, top = 0;
    double zoom = 0;
};

class LumoraPensXTest : public lumora::test::ProgramScreenTest {
protected:
    void SetUp() override {
        bluez_.emplace("tests/extension/native/bluez_mock.py");
        ASSERT_FALSE(bluez_->address.empty()) << "dbusmock's BlueZ did not start";
        if (!openScreen(640, 480)) return;
        env_.set("DBUS_SYSTEM_BUS_ADDRESS", bluez_->address.c_str());
        storePreferences();
        watch(LUMORA_BINARY, screen_->display(), 640, 480);
        stylus_.emplace(screen_->display());
        ASSERT_TRUE(stylus_->ready()) << "the X server made no second pointer";
        photo_ = files_.path() / "paper.png";
        Picture p;
        p.width = kDocWidth;
        p.height = kDocHeight;
        for (int y = 0; y < kDocHeight; ++y)
            for (int x = 0; x < kDocWidth; ++x) p.rgb.push_back(y < kBandTop ? kPaper : kBand);
        ASSERT_TRUE(lumora::test::writePNG(p, photo_));
    }
    // The start-up dialogs answered, the editor's and the gallery's coach marks seen, the
    // Bluetooth pen chosen, the paint tool's size on the
    // pressure at full strength without smoothing.
    void storePreferences() {
        app::test::storeStartupAnswers(home_.path());
        aeris::File::setApplicationStoragePath(home_.path() / ".local" / "share" / "lumora");
        const std::string tool = "<tool ident=\"paint\" brushSize=\"" + std::to_string(kBrushSize) +
                                 "\" brushSoftness=\"0\" brushOpacity=\"1\" brushFlow=\"1\" stylus=\"1\"/>";
        aeris::Value prefs = aeris::Value::map(
            {{"coachMarks", aeris::Value::map({{"coachMarksModel", "coachMarksModel"},
                                               {"coachMarksGallery", "coachMarksGallery"},
                                               {"coachMarksGalleryEmptyFolder", "coachMarksGalleryEmptyFolder"}})},
             {"selectedPressureProviderId", "PogoConnect"},
             {"stylusPressure", 1.0},
             {"stylusSmoothness", 0.0},
             {editor::QKTool::TOOLS_SETTINGS_KEY, aeris::Value::map({{"tool-paint", tool}})}});
        auto store = aeris::SharedObject::getLocal("lumora1.mainPrefs");
        store->data().set(neb::NEBPrefs::MARKUP_KEY, aeris::Value(neb::NEBPrefs::objectToMarkup(prefs)));
        store->flush(0);
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath({});
    }

    // The document: the box of the paper's white (rows with much of it), the band below.
    static std::optional<Placement> placementOf(const Picture& p) {
        int left = p.width, right = -1, top = -1;
        for (int y = 0; y < p.height && right < 0; ++y) {
            int first = -1, last = -1;
            for (int x = 0; x < p.width; ++x)
                if (p.at(x, y) == kPaper) {
                    if (first < 0) first = x;
                    last = x;
                }
            if (last - first < 100) continue;
            top = y, left = first, right = last;
        }
        if (right < 0) return std::nullopt;
        const double zoom = (right - left + 1) / static_cast<double>(kDocWidth);
        const int band = top + static_cast<int>((kBandTop + 2) * zoom);
        if (band >= p.height || p.at((left + right) / 2, band) != kBand) return std::nullopt;
        return Placement{left, top, zoom};
    }

    // Waits for the photo in the editor; the document slides in, so its place is read once
    // two pictures agree.
    bool openedPhoto(const std::string& artifact) {
        // Steady over three shots: a stalled program can hold a frame of the opening's zoom.
        std::optional<Placement> last;
        int same = 0;
        const bool seen = waitFor(artifact, [&](const Picture& p) {
                              const auto now = placementOf(p);
                              same = now && last && now->left == last->left && now->top == last->top &&
                                             now->zoom == last->zoom
                                         ? same + 1
                                         : 0;
                              last = now;
                              return same >= 2;
                          }).has_value();
        if (seen) place_ = *last;
        return seen;
    }

    int screenX(double docX) const { return place_.left + static_cast<int>(docX * place_.zoom); }
    int screenY(double docY) const { return place_.top + static_cast<int>(docY * place_.zoom); }

    // A stroke along a document row, from x 60 to 260, as the pen device draws it.
    void stroke(double row) {
        stylus_->moveTo(screenX(60), screenY(row));
        stylus_->press(true);
        for (int x = 70; x <= 260; x += 10) {
            stylus_->moveTo(screenX(x), screenY(row));
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        stylus_->press(false);
    }

    // The rows of paint in the document's column 160, within 17 of `row`, in document pixels.
    int paintedHeight(const Picture& p, double row, std::uint32_t colour = kPaint, int column = 160) const {
        int rows = 0;
        for (int y = screenY(row - 17); y <= screenY(row + 17); ++y) rows += p.at(screenX(column), y) == colour;
        return static_cast<int>(rows / place_.zoom + 0.5);
    }
    // Waits for a stroke's paint at `row` to reach the screen and come to rest (a stroke still
    // arriving shows only the edge of its dabs at the column; a stalled program can hold that
    // for shots on end, so its last dabs, near the end at 250, must be there too); its height
    // then.
    int strokeHeight(const std::string& artifact, double row, std::uint32_t colour = kPaint) {
        int last = -1, same = 0;
        auto shot = waitFor(artifact, [&](const Picture& p) {
            const int height = paintedHeight(p, row, colour);
            same = height > 0 && height == last && paintedHeight(p, row, colour, 250) > 0 ? same + 1 : 0;
            last = height;
            return same >= 2;
        });
        return shot ? paintedHeight(*shot, row, colour) : 0;
    }

    // Clicks with the mouse, then waits for the screen to change and come to rest.
    bool clickThrough(int x, int y) {
        const auto before = dump();
        clickAt(x, y);
        // At rest: changed, then the same over three shots (a loaded machine can stall a
        // slide for one, and a tap in mid-slide is lost).
        std::optional<Picture> last;
        int same = 0;
        return waitFor("pens-x-click.png", [&](const Picture& p) {
                   same = last && last->rgb == p.rgb && (!before || before->rgb != p.rgb) ? same + 1 : 0;
                   last = p;
                   return same >= 2;
               }).has_value();
    }
    // The pixels of light text in a box.
    static int lightPixels(const Picture& p, int left, int top, int right, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const std::uint32_t c = p.at(x, y);
                n += (c >> 16 & 0xFF) > 0xB0 && (c >> 8 & 0xFF) > 0xB0 && (c & 0xFF) > 0xB0;
            }
        return n;
    }

    // The mock pen's reading: pressure in thousandths and its button mask. The reading
    // reaches the program over the bus with no answer to wait for; the pause (long enough
    // for a loaded two-core machine) lets it land before the stroke's touches.
    void penReads(int thousandths, int buttons) {
        ASSERT_TRUE(bluez_->command("value " + std::string(kPen) + " " + std::to_string(thousandths) + " " +
                                    std::to_string(buttons)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }

    std::optional<lumora::test::BusMock> bluez_;
    lumora::test::TempDir files_;
    std::optional<Stylus> stylus_;
    fs::path photo_;
    Placement place_;
};

TEST_F(LumoraPensXTest, StrokesFollowTheBluetoothPenElseTheWindowsPen) {
    start({photo_.string()});
    ASSERT_TRUE(openedPhoto("pens-x-editor.png")) << "the photo did not open in the editor";

    // No Bluetooth pen yet: the window's pen presses fully, twice the brush size.
    stroke(18);
    EXPECT_NEAR(strokeHeight("pens-x-window-pen.png", 18), sizeAt(1), 1);

    // The pen appears; the program takes it and asks for its readings.
    ASSERT_TRUE(bluez_->command("pen " + std::string(kPen) + " StudioPen 3 2"));
    ASSERT_TRUE(until([&] { return bluez_->command("notifying " + std::string(kPen)); }, 30))
        << "the program did not connect to the pen";

    // Its pressure on the curve p^1.5 (0.25 gives 0.125, 0.64 gives 0.512): widths of 1, 17
    // and 32 where the readings themselves would give 5, 23 and 32.
    struct Case {
        int thousandths;
        double row;
    };
    for (const Case& c : {Case{250, 52}, Case{640, 80}, Case{1000, 115}}) {
        SCOPED_TRACE(c.thousandths);
        penReads(c.thousandths, 0);
        stroke(c.row);
        EXPECT_NEAR(strokeHeight("pens-x-pen-" + std::to_string(c.thousandths) + ".png", c.row),
                    sizeAt(std::pow(c.thousandths / 1000.0, 1.5)), 1);
    }

    // The barrel button held at the touches' time: the stroke over the band picks its green
    // and paints nothing; released, the next stroke paints in the picked colour.
    penReads(1000, 1);
    stroke(200);
    // The pick is seen before the button is let go: a program behind on its touches would
    // else take them with the button up, and paint.
    ASSERT_TRUE(waitFor("pens-x-picking.png", [&](const Picture& p) { return p.at(kSwatchX, kSwatchY) == kBand; }))
        << "the colour button did not take the band's green";
    penReads(1000, 0);
    stroke(150);
    auto picked = waitFor("pens-x-button.png", [&](const Picture& p) { return p.at(screenX(160), screenY(150)) == kBand; });
    ASSERT_TRUE(picked) << "no stroke in the band's green after the button";
    for (int x : {80, 160, 240}) EXPECT_EQ(picked->at(screenX(x), screenY(200)), kBand) << "painted over the band at " << x;

    // The stylus page lists the three kinds, the Bluetooth pen ticked, and None can be
    // chosen: the editor closed without saving, Settings, General, "Pressure Pens...".
    for (const auto& [x, y] : {std::pair{77, 22}, {190, 287}, {179, 461}, {170, 162}, {120, 327}})
        ASSERT_TRUE(clickThrough(x, y)) << "nothing changed after a click at " << x << ", " << y;
    // A machine that stalls a slide for a few shots passes for one at rest, and the tap that
    // follows is lost: the pen page (its Configure button) is waited for, and asked again.
    const auto penPage = [&](const Picture& p) { return lightPixels(p, 350, 64, 450, 84) > 30; };
    bool onPenPage = waitFor("pens-x-pen-page.png", penPage).has_value();
    for (int again = 0; again < 2 && !onPenPage && running(); ++again) {
        clickAt(120, 327);
        onPenPage = waitFor("pens-x-pen-page.png", penPage).has_value();
    }
    ASSERT_TRUE(onPenPage) << "the pen page did not open";
    // The list opens at the stage's top: "None", then the three, the Bluetooth pen ticked.
    clickAt(250, 74);
    auto list = waitFor("pens-x-stylus-list.png", [&](const Picture& p) {
        for (int row : {30, 90, 150, 210})
            if (lightPixels(p, 210, row - 17, 360, row + 17) < 100) return false;
        return p.at(197, 150) == kTick;
    });
    ASSERT_TRUE(list) << "the stylus list does not show None and the three, the Bluetooth pen ticked";
    // "None" chosen: no pen kit to configure.
    const std::uint32_t configure = list->at(400, 74);
    clickAt(250, 30);
    EXPECT_TRUE(waitFor("pens-x-stylus-none.png", [&](const Picture& p) {
        return p.at(400, 74) != configure && p.at(400, 74) == p.at(400, 240);
    })) << "the Configure button stayed after None was chosen";

    // Without a provider the window's pen still reaches the stroke: back in the gallery, the
    // photo handed over by a second start opens as a new document.
    ASSERT_TRUE(waitFor("pens-x-stylus-closed.png", [&](const Picture& p) {
        return lightPixels(p, 210, 193, 360, 227) == 0;
    })) << "the stylus list stayed open";
    // Done: the gallery.
    clickAt(571, 26);
    ASSERT_TRUE(waitFor("pens-x-gallery.png", [&](const Picture& p) {
        return p.at(500, 240) != kSettingsPage && p.at(250, 350) == kGalleryGround;
    })) << "the stylus page's Done did not lead to the gallery";
    ASSERT_TRUE(lumora::test::runAndWait({LUMORA_BINARY, photo_.string()}));
    ASSERT_TRUE(openedPhoto("pens-x-editor-again.png")) << "the handed photo did not open in the editor";
    stroke(18);
    EXPECT_NEAR(strokeHeight("pens-x-no-provider.png", 18, kBand), sizeAt(1), 1) << "in the colour picked before";
}

}  // namespace
}  // namespace app::pens_test
