// The lumora executable with pressure pens, on a private X server and a private system bus
// (BlueZ from dbusmock): the Bluetooth pen chosen in the preferences, a white photo with a
// green band open in the editor, the paint tool's size following the pressure. Strokes come
// from a pen device of the X server ("Lumora stylus", a pointer of its own driven through
// XTest; the window takes it for a pen of full pressure); pictures from xwd. Without a
// Bluetooth pen the window's pressure reaches the stroke; with one connected its pressure
// does, on its curve, and its barrel button at the touch's time picks a colour instead of
// painting. Then the settings' stylus page lists the three kinds of pen and None is chosen;
// in a document opened after that the window's pen still paints with its pressure. At a
// size a user has (1024 x 768 in CI, all four with bench/screen_tests_all_sizes.sh); the
// controls pressed are found where the program's walk channel says they are drawn.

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
#include "support/WindowSizes.h"

namespace app::pens_test {
namespace {

namespace fs = std::filesystem;
using lumora::test::Picture;
using lumora::test::ShownBox;
using lumora::test::WindowSize;

constexpr std::uint32_t kPaper = 0xFFFFFF;
constexpr std::uint32_t kBand = 0x20A040;
constexpr std::uint32_t kPaint = editor::tool::QKTool::DEFAULT_GLOBAL_COLOR;
// The tick of a list's chosen entry.
constexpr std::uint32_t kTick = 0x487BD1;
constexpr int kDocWidth = 320, kDocHeight = 220, kBandTop = 180;
constexpr int kBrushSize = 16;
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

class LumoraPensXTest : public lumora::test::ProgramScreenTest, public ::testing::WithParamInterface<WindowSize> {
protected:
    void SetUp() override {
        bluez_.emplace("tests/extension/native/bluez_mock.py");
        ASSERT_FALSE(bluez_->address.empty()) << "dbusmock's BlueZ did not start";
        const WindowSize size = GetParam();
        if (!openScreen(size.width, size.height)) return;
        env_.set("DBUS_SYSTEM_BUS_ADDRESS", bluez_->address.c_str());
        storePreferences();
        watch(LUMORA_BINARY, screen_->display(), size.width, size.height);
        const std::string socket = (runtime_.path() / "walk.sock").string();
        environment({"LUMORA_WALK=" + socket});
        walk_.emplace(socket);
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
             {editor::tool::QKTool::TOOLS_SETTINGS_KEY, aeris::Value::map({{"tool-paint", tool}})}});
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

    // A tap at the middle of what `find` picks from the walk channel's tree, once the screen
    // shows it at rest; false when it does not.
    template <typename Find>
    bool tapShown(Find&& find) {
        const auto box = walk_->waitForShown(find);
        if (box) clickAt(box->midX(), box->midY());
        return box.has_value();
    }
    bool tapView(const std::string& name) {
        return tapShown([&](const aeris::Value& tree) { return lumora::test::shownView(tree, name); });
    }
    bool tapText(const std::string& text) {
        return tapShown([&](const aeris::Value& tree) { return lumora::test::shownText(tree, text); });
    }
    // The tree once the screen is at rest.
    std::optional<aeris::Value> treeAtRest() {
        for (int i = 0; i < 200 && running(); ++i) {
            auto idle = walk_->ask("idle");
            if (idle && idle->get("idle").asBool())
                if (auto tree = walk_->ask("tree")) return tree;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }
    // The pixels of a colour in a box of the window.
    static int pixelsOf(const Picture& p, const ShownBox& box, std::uint32_t colour) {
        int n = 0;
        for (int y = std::max(0, box.y); y < std::min(p.height, box.y + box.h); ++y)
            for (int x = std::max(0, box.x); x < std::min(p.width, box.x + box.w); ++x) n += p.at(x, y) == colour;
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

TEST_P(LumoraPensXTest, StrokesFollowTheBluetoothPenElseTheWindowsPen) {
    start({photo_.string()});
    ASSERT_TRUE(openedPhoto("pens-x-editor.png")) << "the photo did not open in the editor";
    // The swatch of the paint tool's colour: the control bar's Color item.
    const auto swatch = walk_->waitForShown([](const aeris::Value& tree) -> std::optional<aeris::Value> {
        const aeris::Value& objects = tree["objects"];
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (const aeris::Value& o = objects.at(i);
                o["kind"].asString() == "item" && o["name"].asString() == "Color" && !lumora::test::parked(o))
                return o;
        return std::nullopt;
    });
    ASSERT_TRUE(swatch) << "no Color item in the control bar";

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
    ASSERT_TRUE(waitFor("pens-x-picking.png", [&](const Picture& p) { return pixelsOf(p, *swatch, kBand) >= 4; }))
        << "the colour button did not take the band's green";
    penReads(1000, 0);
    stroke(150);
    auto picked = waitFor("pens-x-button.png", [&](const Picture& p) { return p.at(screenX(160), screenY(150)) == kBand; });
    ASSERT_TRUE(picked) << "no stroke in the band's green after the button";
    for (int x : {80, 160, 240}) EXPECT_EQ(picked->at(screenX(x), screenY(200)), kBand) << "painted over the band at " << x;

    // The stylus page lists the three kinds, the Bluetooth pen ticked, and None can be
    // chosen: the editor closed without saving, Settings, General, "Pressure Pens...".
    ASSERT_TRUE(tapView("editorDoneButtonqkbar")) << "no Done in the editor";
    ASSERT_TRUE(tapShown([](const aeris::Value& tree) {
        auto button = lumora::test::shownView(tree, "closeNewlyModelDontSaveButton");
        return button ? button : lumora::test::shownView(tree, "closeModelDontSaveButton");
    })) << "no Don't Save in the question on closing";
    ASSERT_TRUE(tapView("gallerySettingsButton")) << "no Settings on the project screen";
    ASSERT_TRUE(tapText("General")) << "no General in the settings";
    ASSERT_TRUE(tapView("gallerySettingsStylusButton")) << "no Pressure Pens on the General page";
    // Configure shows for the Bluetooth pen's kit; a tap lost in a stalled slide is made again.
    bool onPenPage = walk_->waitForView("gallerySettingsStylusConfigure", 100).has_value();
    if (!onPenPage && tapView("gallerySettingsStylusButton"))
        onPenPage = walk_->waitForView("gallerySettingsStylusConfigure").has_value();
    ASSERT_TRUE(onPenPage) << "the pen page did not open with Configure shown";
    // The list: "None", then the three in a column, the Bluetooth pen (the third) ticked.
    ASSERT_TRUE(tapView("gallerySettingsStylusPopup"));
    std::vector<aeris::Value> rows;
    const bool listed =
        walk_
            ->waitForShown([&](const aeris::Value& tree) -> std::optional<aeris::Value> {
                auto none = lumora::test::shownText(tree, "None");
                if (!none) return std::nullopt;
                rows.clear();
                const aeris::Value& objects = tree["objects"];
                for (std::size_t i = 0; i < objects.size(); ++i) {
                    const aeris::Value& o = objects.at(i);
                    if (o["kind"].asString() == "text" && !o["beneath"].asBool() && !o["outsideModal"].asBool() &&
                        std::abs(o["winx"].asNumber() - (*none)["winx"].asNumber()) < 4)
                        rows.push_back(o);
                }
                std::sort(rows.begin(), rows.end(), [](const aeris::Value& a, const aeris::Value& b) {
                    return a["winy"].asNumber() < b["winy"].asNumber();
                });
                if (rows.size() < 4 || rows.front()["text"].asString() != "None") return std::nullopt;
                return none;
            })
            .has_value();
    ASSERT_TRUE(listed) << "the stylus list does not show None and the three";
    // A row's tick stands left of its title, as far as the title is high.
    const auto tickOf = [](const aeris::Value& row) {
        const ShownBox title = lumora::test::windowBoxOf(row);
        return ShownBox{title.x - 2 * title.h, title.y, 2 * title.h, title.h};
    };
    auto list = waitFor("pens-x-stylus-list.png", [&](const Picture& p) {
        for (std::size_t i = 0; i < 4; ++i)
            if ((pixelsOf(p, tickOf(rows[i]), kTick) > 0) != (i == 2)) return false;
        return true;
    });
    ASSERT_TRUE(list) << "the stylus list does not tick the Bluetooth pen alone";
    // "None" chosen: no pen kit to configure, the list closed.
    const std::string last = rows[3]["text"].asString();
    clickAt(lumora::test::windowBoxOf(rows[0]).midX(), lumora::test::windowBoxOf(rows[0]).midY());
    EXPECT_TRUE(until(
        [&] {
            auto tree = treeAtRest();
            return tree && !lumora::test::shownView(*tree, "gallerySettingsStylusConfigure") &&
                   !lumora::test::shownText(*tree, last);
        },
        30))
        << "the Configure button or the list stayed after None was chosen";

    // Without a provider the window's pen still reaches the stroke: back in the gallery, the
    // photo handed over by a second start opens as a new document.
    ASSERT_TRUE(tapView("gallerySettingsBack")) << "no Done on the pen page";
    ASSERT_TRUE(walk_->waitForView("gallerySettingsButton")) << "the stylus page's Done did not lead to the gallery";
    ASSERT_TRUE(lumora::test::runAndWait({LUMORA_BINARY, photo_.string()}));
    ASSERT_TRUE(openedPhoto("pens-x-editor-again.png")) << "the handed photo did not open in the editor";
    stroke(18);
    EXPECT_NEAR(strokeHeight("pens-x-no-provider.png", 18, kBand), sizeAt(1), 1) << "in the colour picked before";
}

std::string sizeName(const ::testing::TestParamInfo<WindowSize>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraPensXTest, ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}})), sizeName);

}  // namespace
}  // namespace app::pens_test
