// The lumora executable signed in to the loopback cloud stand-in, on a private X server:
// "From Sky Vault" opens the media browser on the cloud's root, its picture's cell with
// the service's tile; the empty folder beside it shows its hint over the grid; back at the
// root the picture, chosen and confirmed, opens as a new document in the stand-in's source
// rendition. The browser covers the window with its own ground (none of the project
// screen's bars shows through or lies over its buttons) and its source list's titles end
// inside the list. Input comes from xdotool, pictures from xwd; every picture is kept as
// an artifact. The grid's place is found from the tile's pixels, the controls' from the
// program's walk channel; CI runs a landscape size, the benches all four. Without a camera
// the source list offers none; with the test camera it offers one (a landscape and a
// portrait start).

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CloudSignIn.h"
#include "StartupAnswers.h"
#include "aeris/core/ByteArray.h"
#include "aeris/io/EncryptedLocalStore.h"
#include "aeris/io/SharedObject.h"
#include "engine/api/ApiTestUtil.h"
#include "engine/fs/OrvaneServer.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "support/CameraBars.h"
#include "support/Picture.h"
#include "support/PictureScan.h"
#include "support/ProgramWindow.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/WindowSizes.h"
#include "utils/QKUtils.h"

namespace cloudimportx {
namespace {

namespace fs = std::filesystem;
using lumora::test::cameraBarsShown;
using lumora::test::Picture;
using lumora::test::ShownBox;
using lumora::test::WindowSize;

// The stand-in's renditions: every tile and every source picture one colour.
constexpr std::uint32_t kTile = 0x2878C8, kSource = 0xC87828, kGridBack = 0x323232;
// The browser's ground (artwork "mediaBackgroundClip") and its list's titles.
constexpr std::uint32_t kGround = 0x232323;

bool near(std::uint32_t a, std::uint32_t b, int tolerance = 10) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
    return true;
}

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; empty when right < left
    int count = 0;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    int midX() const { return (left + right) / 2; }
    int midY() const { return (top + bottom) / 2; }
};

// The contrast of two captured colours, as text's is measured (relative luminance).
double contrast(std::uint32_t a, std::uint32_t b) {
    auto luminance = [](std::uint32_t c) {
        auto linear = [](std::uint32_t v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c >> 16 & 0xFF) + 0.7152 * linear(c >> 8 & 0xFF) + 0.0722 * linear(c & 0xFF);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Where a colour shows (within a box of the picture, the whole one by default).
Box whereShown(const Picture& p, std::uint32_t rgb, Box within = {}) {
    if (within.right < within.left) within = {0, 0, p.width - 1, p.height - 1};
    const auto shown = lumora::test::scan(p, lumora::test::Colours::near(rgb, 10),
                                          {within.left, within.top, within.right, within.bottom});
    Box found{shown.box.left, shown.box.top, shown.box.right, shown.box.bottom};
    found.count = int(shown.count);
    return found;
}

class LumoraCloudImportXTest : public lumora::test::ProgramScreenTest,
                               public ::testing::WithParamInterface<WindowSize> {
protected:
    void SetUp() override {
        width_ = GetParam().width;
        height_ = GetParam().height;
        if (!openScreen(width_, height_)) return;
        ASSERT_TRUE(cloud_.ok);
        cloud_.Control(R"({"other": [["new", "/b.jpg", "jpeg"], ["mkdir", "/Empty"]]})");
        env_.set("LUMORA_EXTRA_CA", ts::test::Pki().caPem.c_str());
        storeSignedIn();
        watch(LUMORA_BINARY, screen_->display(), width_, height_, 900, 50);
        const std::string socket = (runtime_.path() / "walk.sock").string();
        environment({"LUMORA_WALK=" + socket});
        walk_.emplace(socket);
    }
    // The stage is shown at the window's shorter side over 480.
    double zoom() const { return std::min(width_, height_) / 480.0; }
    int px(double units) const { return int(std::lround(units * zoom())); }
    std::string shot(const std::string& what) const {
        return "lumora-cloud-" + std::to_string(width_) + "x" + std::to_string(height_) + "-" + what + ".png";
    }
    // The named control's box once the program shows it at rest.
    ShownBox shown(const std::string& name) {
        const auto box = walk_->waitForView(name);
        EXPECT_TRUE(box) << "no " << name << " shown";
        return box.value_or(ShownBox{});
    }
    static Box boxOf(const ShownBox& b) { return {b.x, b.y, b.x + b.w - 1, b.y + b.h - 1}; }

    // "From Sky Vault" tapped until the browser shows the cloud's root (the project
    // screen's bar may not take taps before it is up); the root's picture.
    std::optional<Picture> openBrowser() {
        const ShownBox fromCloud = shown("galleryFromCloudButton");
        const int tileArea = int(600 * zoom() * zoom()), tileWidth = px(150);
        const auto withTile = [&](const Picture& p) {
            const Box tile = whereShown(p, kTile);
            return tile.count > tileArea && tile.width() < tileWidth;
        };
        std::optional<Picture> root;
        for (int attempt = 0; attempt < 10 && !root; ++attempt) {
            clickAt(fromCloud.midX(), fromCloud.midY());
            root = waitFor(shot("root"), withTile, 200);
        }
        // The cells slide in: a picture of them mid-way puts every place measured from the
        // tile off.
        if (root && !walk_->waitForIdle()) return std::nullopt;
        return root ? waitFor(shot("root"), withTile) : root;
    }
    // The source list dragged up as far as it goes (a drag chooses no row); the rows' titles
    // then shown in it, top to bottom, once it rests.
    std::vector<std::pair<std::string, ShownBox>> sourcesToTheEnd(const Box& sources) {
        const std::string x = std::to_string(sources.midX());
        xdo("mousemove --sync " + x + " " + std::to_string(sources.bottom - px(20)) + " mousedown 1" +
            " mousemove --sync " + x + " " + std::to_string(sources.midY()) + " mousemove --sync " + x + " " +
            std::to_string(sources.top + px(20)) + " mousemove --sync " + x + " " + std::to_string(sources.top) +
            " mouseup 1");
        std::vector<std::pair<std::string, ShownBox>> rows;
        walk_->waitForShown([&](const aeris::Value& tree) -> std::optional<aeris::Value> {
            rows.clear();
            const aeris::Value& objects = tree["objects"];
            for (std::size_t i = 0; i < objects.size(); ++i) {
                const aeris::Value& o = objects.at(i);
                const ShownBox b = lumora::test::windowBoxOf(o);
                if (o["kind"].asString() != "text" || o["beneath"].asBool() || b.midX() < sources.left ||
                    b.midX() > sources.right || b.midY() < sources.top || b.midY() > sources.bottom)
                    continue;
                rows.emplace_back(o["text"].asString(), b);
            }
            std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.y < b.second.y; });
            // At the end the photo library's title shows whole (its unclipped box inside the
            // list; stage pixels are window pixels times the scale).
            const double scale = tree["scale"].asNumber();
            for (std::size_t i = 0; i < objects.size(); ++i) {
                const aeris::Value& o = objects.at(i);
                const ShownBox b = lumora::test::windowBoxOf(o);
                if (o["kind"].asString() == "text" && o["text"].asString() == "Local Photos" &&
                    b.midX() >= sources.left && b.midX() <= sources.right &&
                    (o["fully"].asNumber() + o["fullh"].asNumber()) / scale <= sources.bottom + 1)
                    return o;
            }
            return std::nullopt;
        });
        return rows;
    }
    static std::vector<std::string> titlesOf(const std::vector<std::pair<std::string, ShownBox>>& rows) {
        std::vector<std::string> titles;
        for (const auto& row : rows) titles.push_back(row.first);
        return titles;
    }

    // As a user who signed in before: the cloud's settings, the sign-in record in the
    // encrypted store, the start-up answers.
    void storeSignedIn() {
        aeris::SharedObject::resetForTesting();
        aeris::File::setApplicationStoragePath(home_.path() / ".local" / "share" / "lumora");
        app::test::storeCloudSignInHere(cloud_.port);
        app::test::storeStartupAnswersHere(0, {"coachMarksModel", "coachMarksUploadToCloud", "coachMarksAddImage"});
        aeris::File::setApplicationStoragePath({});
    }


    ts::test::NotSystemGroupScope group_;
    ts::test::OrvaneServer cloud_;
    int width_ = 0, height_ = 0;
};

TEST_P(LumoraCloudImportXTest, TheCloudsPictureCellsAnEmptyFoldersHintAndThePictureAsANewDocument) {
    start();
    // The project screen's import bar (resource/ui/gallery.xml): "From Sky Vault".
    const int tileArea = int(600 * zoom() * zoom());
    const std::optional<Picture> root = openBrowser();
    ASSERT_TRUE(root) << "the root's picture with its tile";
    // The browser fills the window with its own ground (resource/ui/media.xml, laid out at
    // 460 by 420 and grown to the stage): the source list under the path bar's height, the
    // folders right of it, Cancel and OK at the bottom right. Where the project screen's bars
    // have their buttons (Export and New at the top left; Local Photos, Delete and Duplicate
    // at the bottom) only the browser's ground shows: above the source list, between the
    // collector and Cancel from a little above the buttons down, between Cancel and OK. OK,
    // not enabled before a choice, lies 10 right of Cancel, as wide.
    const Box sources = boxOf(shown("mediaBrowserSources")), cancel = boxOf(shown("mediaBrowserCancel"));
    ASSERT_FALSE(HasFailure());
    const Box ok{cancel.left + px(120), cancel.top, cancel.right + px(120), cancel.bottom};
    const Box topLeft{0, 0, sources.right, sources.top - 1},
        underGrid{px(196), cancel.top - px(8), cancel.left - 2, height_ - 1},
        betweenButtons{cancel.right + 2, ok.top, ok.left - 2, ok.bottom};
    for (const Box& ground : {topLeft, underGrid, betweenButtons}) {
        const Box shown = whereShown(*root, kGround, ground);
        EXPECT_EQ(shown.count, ground.width() * ground.height())
            << "the browser's ground from " << ground.left << ", " << ground.top << " (0x" << std::hex
            << root->at(ground.left, ground.top) << std::dec << " there)";
    }
    // The browser's cells from the tile's place: the picture first (names ignoring case),
    // the folder one cell (140 + 10) to its right; the grid's top left 10, 8 before the
    // first cell, whose thumbnail's middle is 76, 66 into it.
    const Box tile = whereShown(*root, kTile);
    const int gridLeft = tile.midX() - px(86), gridTop = tile.midY() - px(74);
    clickAt(tile.midX() + px(150), tile.midY());

    // The empty folder: no cell, and the hint's letters over the grid's ground where the
    // browser lays it (15, 140 within the grid, 300 by 40; its upper part, where the
    // cells' titles of the first row end, left out).
    const Box hint{gridLeft + px(15), gridTop + px(152), gridLeft + px(315), gridTop + px(180)};
    // The same picture twice running: the levels' slide over.
    const auto steady = [](const std::function<bool(const Picture&)>& seen) {
        auto last = std::make_shared<std::vector<std::uint32_t>>();
        return [seen, last](const Picture& p) {
            const bool same = *last == p.rgb;
            *last = p.rgb;
            return same && seen(p);
        };
    };
    const auto letters = [hint](const Picture& p) {
        int count = 0;
        for (int y = hint.top; y <= hint.bottom; ++y)
            for (int x = hint.left; x <= hint.right; ++x) count += !near(p.at(x, y), kGridBack, 40);
        return count;
    };
    auto empty = waitFor(shot("empty"), steady([&](const Picture& p) {
                             const Box grid{gridLeft, gridTop, gridLeft + px(329), gridTop + px(325)};
                             return whereShown(p, kTile, grid).count == 0 &&
                                    whereShown(p, kGridBack, grid).count > int(300 * 300 * zoom() * zoom()) &&
                                    letters(p) > int(40 * zoom());
                         }));
    ASSERT_TRUE(empty) << "the hint over the empty folder's grid";
    // The source list's titles end inside it: a cut one runs up to the list's edge, where
    // no letter shows then (the rows' grounds are plain there).
    {
        int letters = 0;
        for (int y = sources.top + px(6); y < sources.bottom; ++y)
            for (int x = sources.right - px(7); x <= sources.right; ++x) {
                const std::uint32_t at = empty->at(x, y);
                letters += ((at >> 16) & 0xFF) > 0x60 && ((at >> 8) & 0xFF) > 0x60 && (at & 0xFF) > 0x60;
            }
        EXPECT_EQ(letters, 0) << "letters at the source list's right edge";
        // And the titles are there, right of the icons.
        const Box titles{sources.left + px(60), sources.top + px(6), sources.right - px(8), sources.bottom};
        int lit = 0;
        for (int y = titles.top; y <= titles.bottom; ++y)
            for (int x = titles.left; x <= titles.right; ++x) {
                const std::uint32_t at = empty->at(x, y);
                lit += ((at >> 16) & 0xFF) > 0x60 && ((at >> 8) & 0xFF) > 0x60 && (at & 0xFF) > 0x60;
            }
        EXPECT_GT(lit, int(200 * zoom() * zoom())) << "the source list's titles";
    }

    // Without a camera the list offers no camera source: at its end the photo library's
    // row is the last.
    {
        const auto titles = titlesOf(sourcesToTheEnd(sources));
        EXPECT_FALSE(titles.empty() || titles.back() != "Local Photos") << "the list's end";
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "Camera"), 0) << "a camera source without a camera";
    }

    // Back by a tap on the path bar above the grid, where it is drawn.
    const Box path = boxOf(shown("mediaBrowserPath"));
    ASSERT_FALSE(HasFailure());
    clickAt(path.midX(), path.midY());
    auto back =
        waitFor(shot("back"), steady([&](const Picture& p) {
                    const Box again = whereShown(p, kTile);
                    return again.count > tileArea && std::abs(again.midX() - tile.midX()) <= 2 && letters(p) == 0;
                }));
    ASSERT_TRUE(back) << "the root again, without the hint";
    // The picture's cell title (its name, under the cell's left part) reads on the grid's
    // ground: its strongest pixel stands out by 4.5:1 at least (it was dark grey on it).
    {
        // Below the tile and its frame (light, plain under the tile's middle, past the
        // short name).
        const Box cell = whereShown(*back, kTile);
        int top = cell.bottom + 1;
        while (top < cell.bottom + px(8) && back->at(cell.midX(), top) != kGridBack) ++top;
        double strongest = 1;
        for (int y = top; y <= top + px(12); ++y)
            for (int x = cell.left; x <= cell.left + px(40); ++x)
                strongest = std::max(strongest, contrast(back->at(x, y), kGridBack));
        EXPECT_GE(strongest, 4.5) << "the cell's title against the grid's ground";
    }

    // The picture chosen: the browser's OK (at the window's bottom right) changes from its
    // look without a choice; then tapped, the browser imports it.
    const int okX = ok.midX(), okY = ok.midY();
    const auto okLook = [&](const Picture& p) {
        std::vector<std::uint32_t> look;
        for (int y = okY - px(12); y <= okY + px(12); ++y)
            for (int x = okX - px(40); x <= okX + px(40); ++x) look.push_back(p.at(x, y));
        return look;
    };
    const auto unchosen = okLook(*back);
    clickAt(tile.midX(), tile.midY());
    ASSERT_TRUE(waitFor(shot("chosen"), steady([&](const Picture& p) { return okLook(p) != unchosen; })))
        << "OK enabled by the choice";
    clickAt(okX, okY);
    EXPECT_TRUE(waitFor(shot("document"), steady([&](const Picture& p) {
                            return whereShown(p, kSource).count > int(20000 * zoom() * zoom());
                        })))
        << "the source rendition as a new document in the editor";
}

// With a camera (the test camera's colour bars) the same browser lists Camera after the
// photo library. Tapped, the camera screen shows over the browser at once. In landscape its
// shutter's picture opens as a new document; in portrait a cancel leaves the camera's
// content in the browser, whose Take Picture shows the screen again, and then the shutter's
// picture opens.
class LumoraCameraSourceXTest : public LumoraCloudImportXTest {
protected:
    void SetUp() override {
        env_.set("LUMORA_TEST_CAMERAS", "videotestsrc:smpte:320x240@15");
        LumoraCloudImportXTest::SetUp();
    }
    // The camera screen's strip on the right (window pixels): the shutter in its middle,
    // Cancel at its top.
    int strip() const { return std::min(width_ / 2, 112); }
    int shutterX() const { return width_ - strip() / 2; }
    // The camera screen: its live bars left of the strip, the shutter's white disc.
    std::optional<Picture> cameraScreen(const std::string& what) {
        return waitFor(shot(what), [&](const Picture& p) {
            return cameraBarsShown(p, 0, height_) && (p.at(shutterX(), height_ / 2) & 0xFF) > 0xE0;
        });
    }
};

TEST_P(LumoraCameraSourceXTest, CameraAfterThePhotoLibraryShowsTheCameraScreenAndItsPictureOpens) {
    start();
    ASSERT_TRUE(openBrowser()) << "the browser on the cloud's root";
    const Box sources = boxOf(shown("mediaBrowserSources"));
    ASSERT_FALSE(HasFailure());
    const auto rows = sourcesToTheEnd(sources);
    const auto titles = titlesOf(rows);
    std::string listed;
    for (const auto& title : titles) listed += " \"" + title + "\"";
    const auto camera = std::find(titles.begin(), titles.end(), "Camera");
    ASSERT_TRUE(camera != titles.end() && camera != titles.begin()) << "no camera source in the list:" << listed;
    EXPECT_EQ(*(camera - 1), "Local Photos") << "the camera right after the photo library:" << listed;
    const ShownBox row = rows[std::size_t(camera - titles.begin())].second;
    clickAt(row.midX(), row.midY());
    ASSERT_TRUE(cameraScreen("camera")) << "no camera screen";
    if (height_ > width_) {
        clickAt(shutterX(), 28);  // Cancel
        EXPECT_TRUE(waitFor(shot("camera-cancelled"), [&](const Picture& p) {
            return !cameraBarsShown(p, 0, height_);
        })) << "the camera screen after its cancel";
        const ShownBox again = shown("cameraMediaTakePicture");
        ASSERT_FALSE(HasFailure()) << "the camera's content after a cancel";
        clickAt(again.midX(), again.midY());
        ASSERT_TRUE(cameraScreen("camera-again")) << "no camera screen from Take Picture";
    }
    clickAt(shutterX(), height_ / 2);
    // The editor (the camera screen gone before it), its document the bars.
    shown("editorTransformButton");
    ASSERT_FALSE(HasFailure()) << "no editor";
    EXPECT_TRUE(waitFor(shot("camera-document"), [&](const Picture& p) {
        return cameraBarsShown(p, px(60), height_ - px(100));
    })) << "the picture did not open as a document";
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraCameraSourceXTest,
                         ::testing::Values(WindowSize{1024, 768}, WindowSize{768, 1024}),
                         [](const ::testing::TestParamInfo<WindowSize>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraCloudImportXTest, ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}})),
                         [](const ::testing::TestParamInfo<WindowSize>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace cloudimportx
