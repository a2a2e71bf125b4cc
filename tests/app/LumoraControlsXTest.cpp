// The lumora executable on a private X server, driven by the mouse where its controls are
// drawn, at a landscape and a portrait size: a 4:3 photo opens whole between the editor's
// bars; every tile of And More and of the effects answers a press where it is drawn; a tap
// that closes a menu leaves the picture and the undo history as they were; the transforms'
// Extras and Expand open above their panels; GPU View draws the document where the canvas
// did; a pan and a pinch show the document while they move; the file dialog opens at home,
// sorted and whole in the window, the names it has room for whole; the editor's coach
// marks come one at a time at their arrows; the question on leaving a new document offers
// a name and refuses an empty one; the colour loupe stays whole in the window with its
// pixels in its ring. Input from xdotool, pictures from xwd, each kept as an artifact.

#include <gtest/gtest.h>

#include "CloudSignIn.h"
#include "GalleryProjects.h"
#include "GalleryScreen.h"
#include "StartupAnswers.h"
#include "editor/app/ProjectFixture.h"
#include "editor/app/QKEditorView.h"
#include "editor/app/QKModel.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "aeris/core/XML.h"
#include "app/QKClasses.h"
#include "editor/processor/QKCanvasOverlayProcessor.h"
#include "editor/processor/QKPanelImageProcessor.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/core/NEBObject.h"
#include "neb/resource/NEBLocale.h"
#include "support/Picture.h"
#include "support/PictureScan.h"
#include "support/ProgramWindow.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/WindowSizes.h"
#include "support/WindowWords.h"
#include "support/engine/NetTestServers.h"
#include "walk/EditorScreens.h"

namespace app::controls_test {
namespace {

namespace fs = std::filesystem;
using lumora::test::Colours;
using lumora::test::Picture;

// The photo's quarters, each its own colour: its corners tell whether all of it shows.
constexpr std::uint32_t kTopLeft = 0xD02020, kTopRight = 0x20B040, kBottomLeft = 0x2050D0, kBottomRight = 0xE0C020;
constexpr int kPhotoWidth = 1200, kPhotoHeight = 900;
constexpr std::uint32_t kCanvasBack = editor::app::QKEditorView::DEFAULT_BACK_COLOR;
// The strip under each grid tile's title.
constexpr std::uint32_t kTitleStrip = 0x1D2025;
// The editor's bars in units: the top one, and the bottom one with the tool options above
// its row of buttons.
constexpr int kTopBar = 44, kBottomBar = 134;

using Size = lumora::test::WindowSize;

using Box = lumora::test::PixelBox;

// A walk channel tree's objects as text, less what names them by address: a new start's
// differ, so two programs shown alike give the same text.
std::string objectsWithoutAddresses(const aeris::Value& tree) {
    aeris::Value objects = tree["objects"];
    for (std::size_t i = 0; i < objects.size(); ++i) {
        aeris::Value o = objects.at(i);
        for (const char* key : {"id", "parent", "view"}) o.remove(key);
        objects.set(i, std::move(o));
    }
    return aeris::JSON::stringify(objects);
}

class LumoraControlsXTest : public lumora::test::ProgramScreenTest, public ::testing::WithParamInterface<Size> {
protected:
    void SetUp() override {
        width_ = GetParam().width;
        height_ = GetParam().height;
        if (!openScreen(width_, height_)) return;
        app::test::storeStartupAnswers(home_.path(), 0, seenCoachMarks_);
        const char* program = std::getenv("LUMORA_CONTROLS_BINARY");
        watch(program ? program : LUMORA_BINARY, screen_->display(), width_, height_);
        const std::string socket = (runtime_.path() / "walk.sock").string();
        environment({"LUMORA_WALK=" + socket});
        walk_.emplace(socket);
        photo_ = files_.path() / "photo.png";
        Picture p;
        p.width = kPhotoWidth;
        p.height = kPhotoHeight;
        p.rgb.resize(std::size_t(kPhotoWidth) * kPhotoHeight);
        for (int y = 0; y < kPhotoHeight; ++y)
            for (int x = 0; x < kPhotoWidth; ++x) {
                const bool right = x >= kPhotoWidth / 2, bottom = y >= kPhotoHeight / 2;
                p.rgb[std::size_t(y) * kPhotoWidth + x] =
                    bottom ? (right ? kBottomRight : kBottomLeft) : (right ? kTopRight : kTopLeft);
            }
        ASSERT_TRUE(lumora::test::writePNG(p, photo_));
    }

    // What a tap did is judged once the program has handled its release and is idle
    // again: on a loaded machine a tile's action held the loop for a second before anything
    // was drawn, and three captures of the untouched grid running passed for the screen at
    // rest.
    void clickAt(int x, int y) {
        if (!walk_) return ProgramScreenTest::clickAt(x, y);
        walk_->waitForIdle();
        const std::optional<double> before = walk_->releases();
        ProgramScreenTest::clickAt(x, y);
        if (before && walk_->waitForRelease(*before)) walk_->waitForIdle();
    }

    // A view of the walk channel's tree pressed where it is drawn; its box.
    std::optional<lumora::test::ShownBox> press(const std::string& view) {
        auto box = walk_->waitForView(view);
        if (box) clickAt(box->midX(), box->midY());
        return box;
    }

    std::string name(const std::string& what) const {
        return "controls-x-" + std::to_string(width_) + "x" + std::to_string(height_) + "-" + what + ".png";
    }
    // The stage is shown at the shorter side over 480.
    double zoom() const { return std::min(width_, height_) / 480.0; }
    int px(double units) const { return static_cast<int>(units * zoom()); }

    // The photo's box on the screen: rows and columns with its colours.
    static Box photoBox(const Picture& p) {
        return lumora::test::scan(p, Colours::anyOf({kTopLeft, kTopRight, kBottomLeft, kBottomRight})).box;
    }

    // The screen at rest showing what `shows` looks for: the same picture three times running,
    // the program idle (a loaded one held still mid-slide for three pictures).
    std::optional<Picture> shownAtRest(const std::string& artifact, const std::function<bool(const Picture&)>& shows,
                                       std::optional<int> tries = std::nullopt) {
        std::optional<Picture> last;
        int same = 0;
        return waitFor(
            artifact,
            [&](const Picture& p) {
                const bool some = shows(p) && (!walk_ || walk_->waitForIdle(1));
                const bool repeated = last && last->rgb == p.rgb;
                same = some && repeated ? same + 1 : 0;
                // A repeat is kept as it is: a window's picture copied at every look was much of
                // a screen test's own time.
                if (!repeated) last = p;
                return same >= 2;
            },
            tries);
    }
    // The editor with the photo, at rest. A start's open of the photo under ASan on a loaded
    // machine outlasted the watch's looks.
    std::optional<Picture> openedPhoto(const std::string& artifact) {
        return shownAtRest(
            artifact, [](const Picture& p) { return photoBox(p).right > 0; }, 450);
    }
    // After a click: the screen at rest (the same three times running, each passing `also`
    // when one is given), changed or not. The next picture is taken once the program has
    // answered the walk channel: one held in a long frame (a big document's press draws its
    // picture of the screen) shows the same picture while the rest of a swipe waits, and
    // three captures of it were taken for rest.
    std::optional<Picture> settled(const std::string& artifact, const std::optional<Picture>& before = std::nullopt,
                                   bool mustChange = false, int tries = 60,
                                   const std::function<bool(const Picture&)>& also = nullptr) {
        std::optional<Picture> last;
        int same = 0;
        return waitFor(
            artifact,
            [&](const Picture& p) {
                const bool changed = !before || before->rgb != p.rgb;
                const bool repeated = last && last->rgb == p.rgb;
                same = repeated && (!mustChange || changed) && (!also || also(p)) ? same + 1 : 0;
                if (!repeated) last = p;
                if (same < 2 && walk_) walk_->ask("idle");
                return same >= 2;
            },
            tries);
    }

    // The title strips of a grid's tiles on the screen, as boxes; sorted into columns, each
    // from the top.
    std::vector<Box> tileStrips(const Picture& p) const {
        std::vector<Box> out;
        for (const auto& region : lumora::test::regions(p, Colours::exactly(kTitleStrip))) {
            const Box& r = region.box;
            const int w = r.right - r.left + 1, h = r.bottom - r.top + 1;
            if (w >= px(60) && h >= px(10) && h <= px(40)) out.push_back(r);
        }
        std::sort(out.begin(), out.end(), [](const Box& a, const Box& b) {
            return a.left != b.left ? a.left < b.left : a.top < b.top;
        });
        return out;
    }
    // A grid shown and at rest: its strips the same over three pictures.
    std::optional<Picture> gridShown(const std::string& artifact, std::vector<Box>& strips) {
        std::optional<std::vector<Box>> last;
        int same = 0;
        auto key = [](const std::vector<Box>& v) {
            std::vector<int> k;
            for (const Box& b : v) k.insert(k.end(), {b.left, b.top, b.right, b.bottom});
            return k;
        };
        auto shot = waitFor(artifact, [&](const Picture& p) {
            auto now = tileStrips(p);
            same = !now.empty() && last && key(*last) == key(now) ? same + 1 : 0;
            last = std::move(now);
            return same >= 2;
        });
        if (shot) strips = *last;
        return shot;
    }
    static std::vector<std::uint32_t> pixelsIn(const Picture& p, const Box& b) {
        std::vector<std::uint32_t> out;
        for (int y = b.top; y <= b.bottom; ++y)
            for (int x = b.left; x <= b.right; ++x) out.push_back(p.at(x, y));
        return out;
    }
    // A press on the tile at the middle of its title strip: the tile takes the highlight (its
    // title drawn inverted); the finger then slides off the menu onto the canvas and lifts,
    // which chooses nothing and clears the highlight. True when the tile answered.
    bool tileAnswers(const Picture& before, const Box& strip, const std::string& artifact) {
        const int x = (strip.left + strip.right) / 2, y = (strip.top + strip.bottom) / 2;
        const auto shown = pixelsIn(before, strip);
        xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
        const bool lit = waitFor(artifact, [&](const Picture& p) { return pixelsIn(p, strip) != shown; }, 20).has_value();
        xdo("mousemove --sync " + std::to_string(px(4)) + " " + std::to_string(height_ / 2) + " mouseup 1");
        // Unlit again, the menu still open.
        EXPECT_TRUE(waitFor(artifact, [&](const Picture& p) { return pixelsIn(p, strip) == shown; }, 40))
            << "the menu did not come back to rest after the tile at " << x << ", " << y;
        return lit;
    }
    // Every tile of the grid shown answers where it is drawn.
    void expectEveryTileAnswers(const std::string& menu, const Picture& shot, const std::vector<Box>& strips) {
        for (const Box& strip : strips) {
            EXPECT_TRUE(tileAnswers(shot, strip, name(menu + "-press")))
                << menu << ": the tile whose title lies at " << strip.left << ".." << strip.right << ", " << strip.top
                << ".." << strip.bottom << " did not answer a press";
        }
    }
    // The tiles of the grid shown, by column from the left and in each from the top.
    static std::vector<std::vector<Box>> columnsOf(const std::vector<Box>& strips) {
        std::vector<std::vector<Box>> columns;
        for (const Box& b : strips) {
            if (columns.empty() || std::abs(columns.back().front().left - b.left) > 4) columns.emplace_back();
            columns.back().push_back(b);
        }
        return columns;
    }

    // A stroke across the middle of `canvas` in steps, then a tap on Undo; `undone` the
    // picture after it.
    void strokeAndUndo(const std::string& drawnArtifact, const std::string& undoneArtifact, const Picture& before,
                       const Box& canvas, std::optional<Picture>& undone) {
        const int y0 = (canvas.top + canvas.bottom) / 2, x0 = width_ / 4;
        xdo("mousemove --sync " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1");
        for (int step = 1; step <= 12; ++step)
            xdo("mousemove --sync " + std::to_string(x0 + step * width_ / 24) + " " +
                std::to_string(y0 + (step % 4) * px(6)));
        xdo("mouseup 1");
        auto stroked = settled(name(drawnArtifact), before, true);
        ASSERT_TRUE(stroked) << "the stroke drew nothing";
        ASSERT_GT(lumora::test::differing(before, *stroked, canvas), 100) << "the stroke drew nothing on the canvas";
        auto undo = walk_->waitForView("editorUndoButton");
        ASSERT_TRUE(undo) << "no Undo button shown";
        clickAt(undo->midX(), undo->midY());
        undone = settled(name(undoneArtifact), stroked, true);
        ASSERT_TRUE(undone) << "Undo changed nothing";
    }
    // A button of the rotate panel (And More, Rotate) pressed where the walk channel says it
    // is drawn ("rotateDocumentCW" turns right, "rotateDocumentFlipH" flips), once the window
    // shows something there other than `editor`, the window before; `pressed`, when given, is
    // set just before the press.
    void pressRotate(const std::string& button, const std::string& step, const Picture& editor,
                     std::chrono::steady_clock::time_point* pressed = nullptr) {
        ASSERT_TRUE(press("editorMoreButton")) << "no And More button shown";
        std::vector<Box> strips;
        ASSERT_TRUE(gridShown(name("rotate-more-" + step), strips)) << "And More did not open";
        auto rotate = walk_->waitForItem("Rotate");
        ASSERT_TRUE(rotate) << "And More shows no Rotate";
        clickAt(rotate->midX(), rotate->midY());
        auto at = walk_->waitForView(button);
        ASSERT_TRUE(at) << "the rotate panel shows no " << button;
        auto panel = settled(name("rotate-panel-" + step));
        ASSERT_TRUE(panel && tileStrips(*panel).empty()) << "And More stayed open after Rotate";
        ASSERT_NE(panel->at(at->midX(), at->midY()), editor.at(at->midX(), at->midY()))
            << "nothing drawn where the walk channel puts " << button;
        if (pressed) *pressed = std::chrono::steady_clock::now();
        clickAt(at->midX(), at->midY());
    }

    // A text of the open panels where it is drawn, uncovered (the panel on top may be another
    // of the same tool's, a dial of an effect).
    std::optional<lumora::test::ShownBox> textShown(const std::string& text, int tries = 200) {
        return walk_->waitForShown(
            [&](const aeris::Value& tree) -> std::optional<aeris::Value> {
                const aeris::Value& objects = tree["objects"];
                for (std::size_t i = 0; i < objects.size(); ++i) {
                    const aeris::Value& o = objects.at(i);
                    if (o["kind"].asString() == "text" && o["text"].asString() == text && !o["beneath"].asBool() &&
                        !o["outsideModal"].asBool())
                        return o;
                }
                return std::nullopt;
            },
            tries);
    }
    // What keeps the photo from lying whole between the top bar and the bottom bar; "" when
    // nothing does.
    std::string outsideTheBars(const Picture& p) const {
        const Box b = photoBox(p);
        const int barTop = px(kTopBar), barBottom = height_ - px(kBottomBar);
        std::string why;
        if (b.right <= 0) return "no photo shown";
        if (b.top < barTop) why += " under the top bar (top " + std::to_string(b.top) + ")";
        if (b.bottom > barBottom) why += " under the bottom bar (bottom " + std::to_string(b.bottom) + ")";
        if (b.left < 0 || b.right >= width_) why += " beyond the window's side";
        // A bar over its edge cuts the box the photo shows in: the canvas's ground beyond it.
        const int midX = (b.left + b.right) / 2;
        if (p.at(midX, std::max(0, b.top - 2)) != kCanvasBack) why += " cut at its top";
        if (p.at(midX, std::min(height_ - 1, b.bottom + 2)) != kCanvasBack) why += " cut at its bottom";
        for (std::uint32_t c : {kTopLeft, kTopRight, kBottomLeft, kBottomRight})
            if (!lumora::test::scan(p, Colours::exactly(c)).count) why += " a quarter hidden";
        return why;
    }
    // GPU View switched on or off by its tile of And More where it is drawn (the fourth
    // column's first tile in a landscape window, the third column's third in a portrait one);
    // the window at rest with the grid closed.
    // `label`, when asked, gets the words of the tile's title strip as the grid showed them.
    std::optional<Picture> toggleGPUView(const std::string& what, std::string* label = nullptr) {
        if (!press("editorMoreButton")) {
            ADD_FAILURE() << "no And More button shown";
            return std::nullopt;
        }
        std::vector<Box> strips;
        const auto grid = gridShown(name(what + "-more"), strips);
        if (!grid) {
            ADD_FAILURE() << "And More did not open";
            return std::nullopt;
        }
        const bool portrait = height_ > width_;
        const auto columns = columnsOf(strips);
        if (columns.size() < (portrait ? 3u : 4u) || columns[portrait ? 2 : 3].size() < (portrait ? 3u : 1u)) {
            ADD_FAILURE() << "And More has no GPU View tile where it is drawn";
            return std::nullopt;
        }
        const Box tile = portrait ? columns[2][2] : columns[3][0];
        if (label)
            *label = lumora::test::wordsIn(*grid, tile.left, tile.top, tile.right - tile.left + 1,
                                           tile.bottom - tile.top + 1, std::max(1, int(std::lround(3 / zoom()))),
                                           name(what + "-tile-words"));
        clickAt((tile.left + tile.right) / 2, (tile.top + tile.bottom) / 2);
        std::optional<Picture> last;
        int same = 0;
        return waitFor(
            name(what),
            [&](const Picture& p) {
                same = tileStrips(p).empty() && last && last->rgb == p.rgb ? same + 1 : 0;
                last = p;
                return same >= 2;
            },
            120);
    }

    // As settled, judged in a box only (the selection's outline moves all the time): the box
    // changed from `before` and the same three times running.
    std::optional<Picture> settledIn(const std::string& artifact, const Picture& before, const Box& box) {
        std::optional<std::vector<std::uint32_t>> last;
        const auto was = pixelsIn(before, box);
        int same = 0;
        return waitFor(artifact, [&](const Picture& p) {
            auto now = pixelsIn(p, box);
            same = now != was && last && *last == now ? same + 1 : 0;
            last = std::move(now);
            return same >= 2;
        });
    }

    int width_ = 1024, height_ = 768;
    // The coach marks the user has seen: the editor's, unless a test is about them.
    std::vector<std::string> seenCoachMarks_ = app::test::kSeenCoachMarks;
    lumora::test::TempDir files_;
    fs::path photo_;
};

// The whole photo lies between the top bar and the bottom bar with its tool options: each
// of its four corners shows its quarter's colour, inside the free band and clear of it by
// the fit's margin at most.
// The fit at a third, wider size as well.
class LumoraPhotoFitXTest : public LumoraControlsXTest {};

TEST_P(LumoraPhotoFitXTest, APhotoOpensWholeBetweenTheBars) {
    start({photo_.string()});
    auto shot = openedPhoto(name("photo"));
    ASSERT_TRUE(shot) << "the photo did not open";
    const Box b = photoBox(*shot);
    const int barTop = px(kTopBar), barBottom = height_ - px(kBottomBar);
    EXPECT_GE(b.top, barTop) << "under the top bar";
    EXPECT_LE(b.bottom, barBottom) << "under the bottom bar";
    EXPECT_GE(b.left, 0);
    EXPECT_LT(b.right, width_);
    // Its corners, a little inside: all four quarters show.
    const int in = px(4);
    EXPECT_EQ(shot->at(b.left + in, b.top + in), kTopLeft);
    EXPECT_EQ(shot->at(b.right - in, b.top + in), kTopRight);
    EXPECT_EQ(shot->at(b.left + in, b.bottom - in), kBottomLeft);
    EXPECT_EQ(shot->at(b.right - in, b.bottom - in), kBottomRight);
    // The canvas's ground beyond each edge: no bar cuts the photo off.
    const int midX = (b.left + b.right) / 2, midY = (b.top + b.bottom) / 2;
    EXPECT_EQ(shot->at(midX, b.top - 2), kCanvasBack) << "above the photo";
    EXPECT_EQ(shot->at(midX, b.bottom + 2), kCanvasBack) << "below the photo";
    if (b.left >= 2) EXPECT_EQ(shot->at(b.left - 2, midY), kCanvasBack) << "left of the photo";
    if (b.right + 2 < width_) EXPECT_EQ(shot->at(b.right + 2, midY), kCanvasBack) << "right of the photo";
    // The photo keeps its shape: 4:3 within a pixel or two.
    EXPECT_NEAR((b.right - b.left + 1) * 3.0, (b.bottom - b.top + 1) * 4.0, 8);
    // Fitted to the band, not shrunk further: it meets the band's margin on one side.
    const int slackY = (b.top - barTop) + (barBottom - b.bottom), slackX = b.left + (width_ - 1 - b.right);
    EXPECT_LE(std::min(slackY, slackX), px(20) + 4) << "smaller than the band allows";
}

// And More: every tile takes a press where it is drawn, the last column and the last rows
// too. A drag over the grid chooses nothing; a tap on Fill & Stroke (the first column's
// fourth row in both shapes) closes the menu and opens its panel.
TEST_P(LumoraControlsXTest, EveryTileOfAndMoreAnswersWhereItIsDrawn) {
    start({photo_.string()});
    auto editor = openedPhoto(name("grid-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";

    ASSERT_TRUE(press("editorMoreButton")) << "no And More button shown";
    std::vector<Box> strips;
    auto more = gridShown(name("more"), strips);
    ASSERT_TRUE(more) << "And More did not open";
    // Fifteen places, the camera's a pad here (no camera): fourteen titles.
    EXPECT_EQ(strips.size(), 14u);
    expectEveryTileAnswers("more", *more, strips);

    // A drag from the first tile down over two more lifts on a tile: nothing is chosen.
    const auto columns = columnsOf(strips);
    ASSERT_GE(columns.size(), 3u);
    ASSERT_GE(columns[0].size(), 3u);
    const Box from = columns[0][0], to = columns[0][2];
    xdo("mousemove --sync " + std::to_string((from.left + from.right) / 2) + " " + std::to_string(from.top) +
        " mousedown 1");
    for (int step = 1; step <= 8; ++step)
        xdo("mousemove --sync " + std::to_string((from.left + from.right) / 2) + " " +
            std::to_string(from.top + (to.top - from.top) * step / 8));
    xdo("mouseup 1");
    std::vector<Box> after;
    EXPECT_TRUE(gridShown(name("more-dragged"), after) && after.size() == strips.size())
        << "a drag over the grid chose a tile";

    // Fill & Stroke (the first column's fourth): the menu goes, its panel comes.
    ASSERT_GE(columns[0].size(), 4u);
    const Box fill = columns[0][3];
    clickAt((fill.left + fill.right) / 2, (fill.top + fill.bottom) / 2);
    auto filling = settled(name("more-fill"), editor, true);
    ASSERT_TRUE(filling) << "nothing came of a tap on Fill & Stroke";
    EXPECT_TRUE(tileStrips(*filling).empty()) << "And More stayed open";
    const Box photo = photoBox(*editor);
    EXPECT_NE(filling->at(photo.left + 4, photo.top + 4), kTopLeft) << "no fill over the photo";
}

// Rotate opens the rotate panel; its buttons, pressed where the walk channel says they are
// drawn, turn and flip the document: a quarter turn right brings the photo's bottom-left
// quarter to its top left, a flip then swaps its left and right.
TEST_P(LumoraControlsXTest, RotateTurnsAndFlipsTheDocument) {
    start({photo_.string()});
    auto editor = openedPhoto(name("rotate-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    // The photo's corner colours, a little inside the box it shows in.
    auto corners = [&](const Picture& p) {
        const Box b = photoBox(p);
        const int in = px(4);
        return std::vector<std::uint32_t>{p.at(b.left + in, b.top + in), p.at(b.right - in, b.top + in),
                                          p.at(b.left + in, b.bottom - in), p.at(b.right - in, b.bottom - in)};
    };
    ASSERT_NO_FATAL_FAILURE(pressRotate("rotateDocumentCW", "right", *editor));
    auto turned = waitFor(name("rotate-turned"),
                          [&](const Picture& p) { return photoBox(p).right > 0 && corners(p)[0] == kBottomLeft; });
    ASSERT_TRUE(turned) << "Turn Right 90 did not turn the photo";
    EXPECT_EQ(corners(*turned), (std::vector<std::uint32_t>{kBottomLeft, kTopLeft, kBottomRight, kTopRight}));
    const Box tall = photoBox(*turned);
    EXPECT_GT(tall.bottom - tall.top, tall.right - tall.left) << "the turned photo is not upright";
    ASSERT_NO_FATAL_FAILURE(pressRotate("rotateDocumentFlipH", "flip", *editor));
    auto flipped = waitFor(name("rotate-flipped"),
                           [&](const Picture& p) { return photoBox(p).right > 0 && corners(p)[0] == kTopLeft; });
    ASSERT_TRUE(flipped) << "Flip Horizontal did not flip the photo";
    EXPECT_EQ(corners(*flipped), (std::vector<std::uint32_t>{kTopLeft, kBottomLeft, kTopRight, kBottomRight}));
}

// Crop Image applied with its frame unchanged, Image Size confirmed and Rotate's quarter turn,
// each pressed where it is drawn, leave the photo whole between the bars, and so do their
// undos: the view was centred in the whole window, a fifth of the photo under the bottom bar
// (at 1280 x 800 it moved from y 83 to 183).
TEST_P(LumoraControlsXTest, CropImageSizeAndRotateLeaveThePhotoBetweenTheBars) {
    start({photo_.string()});
    auto editor = openedPhoto(name("resized-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    ASSERT_EQ(outsideTheBars(*editor), "");
    auto expectBetweenBars = [&](const std::string& step, const std::optional<Picture>& before) {
        auto shot = settled(name("resized-" + step), before, false, 60,
                            [&](const Picture& p) { return tileStrips(p).empty() && photoBox(p).right > 0; });
        ASSERT_TRUE(shot) << step << ": the window did not come to rest";
        EXPECT_EQ(outsideTheBars(*shot), "") << step;
        auto undo = walk_->waitForView("editorUndoButton");
        ASSERT_TRUE(undo) << step << ": no Undo shown";
        clickAt(undo->midX(), undo->midY());
        auto undone = settled(name("resized-" + step + "-undone"), shot, false, 60,
                              [&](const Picture& p) { return photoBox(p).right > 0; });
        ASSERT_TRUE(undone) << step << ": the window did not come to rest after Undo";
        EXPECT_EQ(outsideTheBars(*undone), "") << step << ", undone";
    };
    auto fromMore = [&](const std::string& title, const std::string& button) {
        ASSERT_TRUE(press("editorMoreButton")) << "no And More button shown";
        std::vector<Box> strips;
        ASSERT_TRUE(gridShown(name("resized-more"), strips)) << "And More did not open";
        auto tile = walk_->waitForItem(title);
        ASSERT_TRUE(tile) << "no " << title << " tile";
        clickAt(tile->midX(), tile->midY());
        auto press = textShown(button);
        ASSERT_TRUE(press) << title << " shows no " << button;
        clickAt(press->midX(), press->midY());
    };
    ASSERT_NO_FATAL_FAILURE(fromMore("Crop Image", "Apply"));
    ASSERT_NO_FATAL_FAILURE(expectBetweenBars("crop", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(fromMore("Image Size", "OK"));
    ASSERT_NO_FATAL_FAILURE(expectBetweenBars("image-size", std::nullopt));
    ASSERT_NO_FATAL_FAILURE(pressRotate("rotateDocumentCW", "fit", *editor));
    ASSERT_NO_FATAL_FAILURE(expectBetweenBars("rotate", editor));
}

// The effects grid, each of its four tabs (chosen on the switch bar where the walk channel
// says it is drawn): every tile takes a press where it is drawn, the right and the bottom
// ones too.
TEST_P(LumoraControlsXTest, EveryTileOfTheEffectsAnswersWhereItIsDrawn) {
    start({photo_.string()});
    ASSERT_TRUE(openedPhoto(name("fx-editor"))) << "the photo did not open";
    ASSERT_TRUE(press("editorEffectsButton")) << "no Effects button shown";
    std::vector<Box> strips;
    auto effects = gridShown(name("fx"), strips);
    ASSERT_TRUE(effects) << "the effects did not open";
    const char* const tabs[] = {"Basic", "Stylize", "Artistic", "Photo"};
    for (int tab = 0; tab < 4; ++tab) {
        SCOPED_TRACE(tabs[tab]);
        auto title = textShown(tabs[tab]);
        ASSERT_TRUE(title) << "the switch bar shows no " << tabs[tab];
        clickAt(title->midX(), title->midY());
        // Each tab differs from the one before (the panel opens on the last).
        ASSERT_TRUE(settled(name("fx-tab" + std::to_string(tab)), effects, true)) << "the tab did not change";
        auto shown = gridShown(name("fx-tab" + std::to_string(tab)), strips);
        ASSERT_TRUE(shown) << "the tab's grid did not show";
        expectEveryTileAnswers("fx-tab" + std::to_string(tab), *shown, strips);
        effects = shown;
    }
}

// With the brush, a tap on the photo beside an open menu closes the menu and nothing else:
// the photo is as it was under the tap, and Undo as it was (nothing to undo).
TEST_P(LumoraControlsXTest, TheTapThatClosesAMenuPaintsNothing) {
    start({photo_.string()});
    auto editor = openedPhoto(name("tap-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    const Box b = photoBox(*editor);
    ASSERT_TRUE(press("editorSelectionButton")) << "no Selection button shown";
    auto menu = settled(name("tap-menu"), editor, true);
    ASSERT_TRUE(menu) << "the selection menu did not open";
    // In the red quarter, clear of the menu in the middle.
    const int x = b.left + (b.right - b.left) / 8, y = b.top + (b.bottom - b.top) / 4;
    ASSERT_EQ(menu->at(x, y), kTopLeft) << "the menu covers the place of the tap";
    clickAt(x, y);
    auto closed = settled(name("tap-closed"), menu, true);
    ASSERT_TRUE(closed) << "the tap did not close the menu";
    int painted = 0;
    for (int dy = -px(20); dy <= px(20); ++dy)
        for (int dx = -px(20); dx <= px(20); ++dx) painted += closed->at(x + dx, y + dy) != kTopLeft;
    EXPECT_EQ(painted, 0) << "the tap painted on the photo";
    // Undo, at the top bar's right (units from the right edge).
    const int right = width_, undoLeft = right - px(132), undoRight = right - px(88);
    int undoChanged = 0;
    for (int yy = 0; yy < px(44); ++yy)
        for (int xx = undoLeft; xx < undoRight; ++xx) undoChanged += closed->at(xx, yy) != editor->at(xx, yy);
    EXPECT_EQ(undoChanged, 0) << "Undo changed: the tap left a step to undo";
    EXPECT_EQ(closed->rgb, editor->rgb) << "the editor is not as it was before the menu";
}

// The transform's bar: its controls 120 units apart about the middle, their icons 120 units
// above the bottom; Apply at the bottom right.
struct TransformPanel {
    int barX(int item, int items) const { return width / 2 + px((item - (items - 1) / 2.0) * 120); }
    int barY() const { return height - px(120); }
    int width, height;
    std::function<int(double)> px;
};

// The layer transform's Extras: its list opens above the bar and the transform stays (its
// panel, the photo under the handles); before, the tap closed the panel, dropped the
// transform and hid the layer.
TEST_P(LumoraControlsXTest, TheLayerTransformsExtrasOpenAboveItsPanel) {
    start({photo_.string()});
    auto editor = openedPhoto(name("extras-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    ASSERT_TRUE(press("editorTransformButton")) << "no Transform button shown";
    auto transform = settled(name("extras-transform"), editor, true);
    ASSERT_TRUE(transform) << "the transform did not start";
    const TransformPanel panel{width_, height_, [this](double u) { return px(u); }};
    // Flip-X, Flip-Y, Extras.
    clickAt(panel.barX(2, 3), panel.barY());
    auto extras = settled(name("extras-open"), transform, true);
    ASSERT_TRUE(extras) << "nothing came of a tap on Extras";
    const Box before = photoBox(*transform), after = photoBox(*extras);
    EXPECT_GT(after.right, after.left) << "the layer is hidden";
    // The picture may move clear of the list (a tall window), never change its size.
    EXPECT_EQ(after.right - after.left, before.right - before.left) << "the transform was dropped";
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top) << "the transform was dropped";
    // Apply still there, where it was.
    const int applyX = width_ - px(60), applyY = height_ - px(28);
    int applyChanged = 0;
    for (int y = applyY - px(10); y <= applyY + px(10); ++y)
        for (int x = applyX - px(30); x <= applyX + px(30); ++x) applyChanged += extras->at(x, y) != transform->at(x, y);
    EXPECT_EQ(applyChanged, 0) << "the transform panel closed";
    // The list: new light text above the bar (its three commands).
    int lit = 0;
    for (int y = px(44); y < panel.barY() - px(40); ++y)
        for (int x = 0; x < width_; ++x) {
            const std::uint32_t c = extras->at(x, y);
            lit += (c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 && (c & 0xFF) > 0xC0 && c != transform->at(x, y);
        }
    EXPECT_GT(lit, px(200)) << "no list of commands above the bar";
}

// The selection transform's Expand: its slider opens above the bar and the transform stays,
// and the slider follows a drag to its end (a contraction of 20 pixels).
TEST_P(LumoraControlsXTest, TheSelectionTransformsExpandOpensItsSlider) {
    start({photo_.string()});
    auto editor = openedPhoto(name("expand-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    // Select All, then Transform, from the edit grid (Select All the third column's second
    // tile in both shapes; Transform the fourth column's second in landscape, the second
    // column's fourth in portrait).
    const bool portrait = height_ > width_;
    auto editTile = [&](int column, int row, const std::string& step) {
        ASSERT_TRUE(press("editorEditButton")) << "no Edit button shown";
        std::vector<Box> strips;
        ASSERT_TRUE(gridShown(name("expand-" + step), strips)) << "the edit grid did not open";
        const auto columns = columnsOf(strips);
        ASSERT_GT(int(columns.size()), column);
        ASSERT_GT(int(columns[column].size()), row);
        const Box& tile = columns[column][row];
        clickAt((tile.left + tile.right) / 2, (tile.top + tile.bottom) / 2);
    };
    // The menu's place, and the bars' (where the transform's panel comes).
    const Box middle{width_ / 2 - px(60), height_ / 2 - px(40), width_ / 2 + px(60), height_ / 2 + px(40)};
    const Box bottom{0, height_ - px(150), width_ - 1, height_ - 1};
    ASSERT_NO_FATAL_FAILURE(editTile(2, 1, "select-all"));
    ASSERT_TRUE(waitFor(name("expand-selected"), [&](const Picture& p) { return pixelsIn(p, middle) == pixelsIn(*editor, middle); }))
        << "the edit grid stayed after Select All";
    ASSERT_NO_FATAL_FAILURE(editTile(portrait ? 1 : 3, portrait ? 3 : 1, "transform"));
    auto transform = settledIn(name("expand-transform"), *editor, bottom);
    ASSERT_TRUE(transform && tileStrips(*transform).empty()) << "the selection transform did not start";
    const TransformPanel panel{width_, height_, [this](double u) { return px(u); }};
    // Expand, Flip-X, Flip-Y, Extras; its slider comes above the bar.
    clickAt(panel.barX(0, 4), panel.barY());
    const Box above{width_ / 4, panel.barY() - px(100), width_ * 3 / 4, panel.barY() - px(40)};
    auto slider = settledIn(name("expand-slider"), *transform, above);
    ASSERT_TRUE(slider) << "nothing came of a tap on Expand";
    const int applyX = width_ - px(60), applyY = height_ - px(28);
    int applyChanged = 0;
    for (int y = applyY - px(10); y <= applyY + px(10); ++y)
        for (int x = applyX - px(30); x <= applyX + px(30); ++x) applyChanged += slider->at(x, y) != transform->at(x, y);
    EXPECT_EQ(applyChanged, 0) << "the transform panel closed";
    EXPECT_GT(photoBox(*slider).right, 0) << "the layer is hidden";
    // Something new above the bar: the slider's panel.
    int changed = 0;
    for (int y = px(44); y < panel.barY() - px(40); ++y)
        for (int x = 0; x < width_; ++x) changed += slider->at(x, y) != transform->at(x, y);
    EXPECT_GT(changed, px(2000)) << "no slider above the bar";
    // The knob (in the middle at 0) dragged to the left end: the slider follows (-20 px).
    const int knobY = panel.barY() - px(80);
    xdo("mousemove --sync " + std::to_string(width_ / 2 + px(30)) + " " + std::to_string(knobY) + " mousedown 1");
    for (int step = 1; step <= 10; ++step)
        xdo("mousemove --sync " + std::to_string(width_ / 2 + px(30) - step * (width_ / 2 - px(60)) / 10) + " " + std::to_string(knobY));
    xdo("mouseup 1");
    EXPECT_TRUE(settledIn(name("expand-contracted"), *slider, above)) << "the slider did not follow the drag";
}

// GPU View, chosen on its tile of And More where it is drawn, shows the document where the
// canvas drew it: a square of 40 document pixels keeps its size and its place, each within
// a pixel. The interface zoom here has a fraction; the canvas draws by its whole part.
// Chosen again, it gives back the canvas's picture unchanged.
class LumoraGPUViewXTest : public LumoraControlsXTest {
protected:
    static constexpr int kDocWidth = 320, kDocHeight = 240, kSquareX = 140, kSquareY = 100, kSquareSide = 40;
    static constexpr std::uint32_t kGround = 0xF0F0F0, kSquare = 0x2050D0;
    // The square's box on the screen: pixels within a little of its colour.
    static Box squareBox(const Picture& p) { return lumora::test::scan(p, Colours::near(kSquare, 8)).box; }
};

TEST_P(LumoraGPUViewXTest, TheDocumentStaysWhereTheCanvasDrewIt) {
    const fs::path file = files_.path() / "square.png";
    Picture doc = lumora::test::solidPicture(kDocWidth, kDocHeight, kGround);
    for (int y = kSquareY; y < kSquareY + kSquareSide; ++y)
        for (int x = kSquareX; x < kSquareX + kSquareSide; ++x) doc.rgb[std::size_t(y) * kDocWidth + x] = kSquare;
    ASSERT_TRUE(lumora::test::writePNG(doc, file));
    start({file.string()});
    std::optional<Picture> last;
    int same = 0;
    auto canvas = waitFor(name("gpu-canvas"), [&](const Picture& p) {
        same = squareBox(p).right > 0 && last && last->rgb == p.rgb ? same + 1 : 0;
        last = p;
        return same >= 2;
    });
    ASSERT_TRUE(canvas) << "the document did not open";
    const Box drawn = squareBox(*canvas);
    ASSERT_EQ(drawn.right - drawn.left + 1, kSquareSide) << "the canvas's own square";
    ASSERT_EQ(drawn.bottom - drawn.top + 1, kSquareSide);

    std::string offLabel;
    auto gpu = toggleGPUView("gpu-view", &offLabel);
    ASSERT_TRUE(gpu) << "And More did not close after GPU View";
    EXPECT_NE(offLabel.find("GPU View"), std::string::npos) << offLabel;
    EXPECT_EQ(offLabel.find("On"), std::string::npos) << "the tile says on before the view is: " << offLabel;
    const Box shown = squareBox(*gpu);
    ASSERT_GE(shown.right, 0) << "GPU View shows no document";
    EXPECT_NEAR(shown.right - shown.left + 1, kSquareSide, 1) << "the square's width in GPU View";
    EXPECT_NEAR(shown.bottom - shown.top + 1, kSquareSide, 1) << "its height";
    EXPECT_NEAR(shown.left, drawn.left, 1) << "its left edge moved";
    EXPECT_NEAR(shown.top, drawn.top, 1) << "its top edge moved";
    // The rest as it was too: the canvas's ground and the bars, within 2/255.
    int differing = 0;
    for (std::size_t i = 0; i < gpu->rgb.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(int((gpu->rgb[i] >> shift) & 0xFF) - int((canvas->rgb[i] >> shift) & 0xFF)) > 2) {
                ++differing;
                break;
            }
    EXPECT_EQ(differing, 0) << "pixels that changed with the mode";

    // GPU View again, its tile saying the view is on: the canvas comes back as it was, what
    // lay beneath it hidden again.
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    std::string label;
    auto back = toggleGPUView("gpu-back", &label);
    ASSERT_TRUE(back) << "And More did not close in GPU View";
    EXPECT_NE(label.find("On"), std::string::npos) << "the GPU View tile does not say it is on: " << label;
    EXPECT_TRUE(back->rgb == canvas->rgb) << "the canvas did not come back as it was";
}

// A pan (alt-drag) and a pinch (a drag that alt makes two touches held: the two-finger mode
// of the canvas's gestures, in which the program shows its cached pictures) keep the
// document on screen while they move: captured before the release, the canvas band shows
// the picture at rest, moved by the drag, within 2/255 where it is one colour. Before, the
// interface's snapshot over the canvas's held the project screen's ground, and the whole
// band was grey from press to release. A 1024 x 768 photo and a small three-layer project.
class LumoraCanvasMotionXTest : public LumoraControlsXTest {
protected:
    // The pixels of the bottom bar's row of buttons (its lowest 44 units) that differ between
    // a picture with the document under the bar and one with the bare canvas there: none
    // where the bar is opaque.
    int barShowsThrough(const Picture& over, const Picture& bare) const {
        int differing = 0;
        for (int y = height_ - px(44); y < height_; ++y)
            for (int x = 0; x < width_; ++x) differing += over.at(x, y) != bare.at(x, y);
        return differing;
    }
    static constexpr int kProjectWidth = 200, kProjectHeight = 150;
    static constexpr std::uint32_t kProjectGround = 0x3070B0, kProjectBand = 0xE0C020, kProjectSquare = 0xC03030;

    // The document to open: the photo's quarters at 1024 x 768, or a project of an opaque
    // ground, a band at half opacity and an opaque square.
    fs::path document(bool project) {
        if (!project) {
            const fs::path file = files_.path() / "photo1024.png";
            Picture p;
            p.width = 1024;
            p.height = 768;
            p.rgb.resize(std::size_t(p.width) * p.height);
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x)
                    p.rgb[std::size_t(y) * p.width + x] = y >= p.height / 2
                                                              ? (x >= p.width / 2 ? kBottomRight : kBottomLeft)
                                                              : (x >= p.width / 2 ? kTopRight : kTopLeft);
            EXPECT_TRUE(lumora::test::writePNG(p, file));
            return file;
        }
        using projectfile::QKProjectLayer;
        projectfile::QKProjectData data;
        data.width = kProjectWidth;
        data.height = kProjectHeight;
        data.selectedLayerIndex = 0;
        data.layers = {QKProjectLayer{"Ground", true, 1, 0, false, 0, 0, kProjectWidth, kProjectHeight,
                                      app::test::solid(kProjectWidth, kProjectHeight, 0xFF000000 | kProjectGround)},
                       QKProjectLayer{"Band", true, 0.5, 0, false, 20, 40, 160, 40,
                                      app::test::solid(160, 40, 0xFF000000 | kProjectBand)},
                       QKProjectLayer{"Square", true, 1, 0, false, 120, 20, 50, 100,
                                      app::test::solid(50, 100, 0xFF000000 | kProjectSquare)}};
        projectfile::QKProjectFile::thumbnailSize(kProjectWidth, kProjectHeight, data.thumbnailWidth,
                                                  data.thumbnailHeight);
        data.thumbnail = app::test::solid(data.thumbnailWidth, data.thumbnailHeight, 0xFF000000 | kProjectGround);
        std::string error;
        const auto bytes = projectfile::QKProjectFile::writeToBytes(data, error);
        EXPECT_EQ(error, "");
        const fs::path file = files_.path() / "layers.kldx";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    }

    // Whether a good part of the window shows the colour.
    static bool shows(const Picture& p, std::uint32_t colour) {
        return lumora::test::scan(p, Colours::exactly(colour)).count > 1000;
    }
    // The canvas band between the bars, a little inside.
    Box band() const { return {2, px(kTopBar) + 2, width_ - 3, height_ - px(kBottomBar) - 3}; }
    static bool near(std::uint32_t a, std::uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
        return true;
    }
    // The places of the band where the picture at rest is one colour two pixels around.
    std::vector<std::pair<int, int>> steadyPlaces(const Picture& rest) const {
        std::vector<std::pair<int, int>> out;
        const Box b = band();
        for (int y = b.top + 2; y <= b.bottom - 2; y += 2)
            for (int x = b.left + 2; x <= b.right - 2; x += 2) {
                const std::uint32_t c = rest.at(x, y);
                bool one = true;
                for (int d : {-2, -1, 1, 2})
                    one = one && rest.at(x + d, y) == c && rest.at(x, y + d) == c && rest.at(x + d, y + d) == c &&
                          rest.at(x + d, y - d) == c;
                if (one) out.emplace_back(x, y);
            }
        return out;
    }
    // A pinch's zoom about a point of the window; the zoom snaps to a step within 4 %.
    struct Scale {
        double zoom;
        int cx, cy;
    };
    // How many steady places of `rest`, scaled by `scale` (within its snap), moved by (dx, dy)
    // and still in the band (below `top`), `moving` does not show within 2/255; the shift is
    // found within two pixels of the drag's.
    int differing(const Picture& rest, const std::vector<std::pair<int, int>>& steady, const Picture& moving, int dx,
                  int dy, int top, int step = 1, Scale scale = {1, 0, 0}) const {
        Box b = band();
        b.top = std::max(b.top, top);
        int best = -1;
        // The count of a scale and shift, given up once it passes the best so far (it cannot
        // be the least then); the drag's own shift first, which is most often the one.
        auto count = [&](double zoom, int sx, int sy) {
            int off = 0;
            for (std::size_t i = 0; i < steady.size() && (best < 0 || off <= best); i += std::size_t(step)) {
                const int x = int(std::lround(scale.cx + zoom * (steady[i].first - scale.cx))) + sx;
                const int y = int(std::lround(scale.cy + zoom * (steady[i].second - scale.cy))) + sy;
                if (x < b.left || x > b.right || y < b.top || y > b.bottom) continue;
                off += !near(moving.at(x, y), rest.at(steady[i].first, steady[i].second));
            }
            if (best < 0 || off < best) best = off;
        };
        count(scale.zoom, dx, dy);
        const int zooms = scale.zoom == 1 ? 0 : 8;
        for (int z = -zooms; z <= zooms && best != 0; ++z) {
            const double zoom = scale.zoom * (1 + 0.005 * z);
            for (int sy = dy - 2; sy <= dy + 2 && best != 0; ++sy)
                for (int sx = dx - 2; sx <= dx + 2 && best != 0; ++sx) count(zoom, sx, sy);
        }
        return best;
    }
    // Dumps while the gesture is held until the band (below `top`) shows the picture at rest
    // scaled and moved by (dx, dy); the last count of places it did not show.
    int heldPicture(const std::string& artifact, const Picture& rest, int dx, int dy, int top = 0,
                    Scale scale = {1, 0, 0}) {
        const auto steady = steadyPlaces(rest);
        EXPECT_GT(steady.size(), 1000u) << "too little of the picture at rest is one colour";
        int off = -1;
        waitFor(
            artifact,
            [&](const Picture& p) {
                off = differing(rest, steady, p, dx, dy, top, 7, scale);
                if (off == 0) off = differing(rest, steady, p, dx, dy, top, 1, scale);
                return off == 0;
            },
            30);
        return off;
    }
    // A fast swipe-pan (alt from the press) by (dx, dy), its moves sent without waiting for
    // each to be seen, judged by one capture halfway while held and one right after the
    // release: each the picture at rest moved by some point of the path (the program may not
    // have drawn the last moves yet), within 2/255 where it is one colour, below `top`. The
    // counts of places each did not show. There is no fling: the pan stops at the release.
    std::pair<int, int> swipe(const std::string& artifact, const Picture& rest, int x, int y, int dx, int dy, int top) {
        constexpr int kSteps = 6;
        const auto steady = steadyPlaces(rest);
        auto judge = [&](const std::string& when) {
            int best = -1;
            waitFor(
                name(artifact + "-" + when),
                [&](const Picture& p) {
                    for (int s = 0; s <= kSteps && best != 0; ++s) {
                        const int sx = dx * s / kSteps, sy = dy * s / kSteps;
                        int off = differing(rest, steady, p, sx, sy, top, 7);
                        if (off == 0) off = differing(rest, steady, p, sx, sy, top, 1);
                        if (best < 0 || off < best) best = off;
                    }
                    return true;
                },
                1);
            return best;
        };
        auto moves = [&](int from, int to) {
            std::string out;
            for (int step = from; step <= to; ++step)
                out += " mousemove " + std::to_string(x + dx * step / kSteps) + " " +
                       std::to_string(y + dy * step / kSteps);
            return out;
        };
        xdo("keydown alt mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1" +
            moves(1, kSteps / 2));
        const int held = judge("held");
        xdo(moves(kSteps / 2 + 1, kSteps).substr(1) + " mouseup 1 keyup alt");
        return {held, judge("released")};
    }
    // A mouse pinch about (x, y): a plain press, alt pressed before the drag moves, so that a
    // second finger mirrored about the press is held. The first step (past a tap) takes the
    // fingers' distance, the last doubles it: 200 % about the press.
    Scale pinch(int x, int y) {
        xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 keydown alt");
        for (int step = 0; step <= 5; ++step)
            xdo("mousemove --sync " + std::to_string(x + px(20) + px(20) * step / 5) + " " + std::to_string(y));
        return {2, x, y};
    }
    // The words of the zoom label while a gesture is held, read where it is drawn: the middle
    // of a pill centred under the top bar.
    std::string zoomLabelWhileHeld(const std::string& what) {
        std::string words;
        waitFor(
            name(what),
            [&](const Picture& p) {
                words = lumora::test::wordsIn(p, width_ / 2 - px(40), px(50) + 30 + px(4), px(80), px(22), 3,
                                              name(what + "-words"), lumora::test::Layout::Line);
                return !words.empty() && std::isdigit(static_cast<unsigned char>(words[0]));
            },
            10);
        return words;
    }
};

TEST_P(LumoraCanvasMotionXTest, TheDocumentShowsWhilePannedAndPinched) {
    for (bool project : {false, true}) {
        SCOPED_TRACE(project ? "three-layer project" : "1024 x 768 photo");
        const std::string kind = project ? "layers" : "photo";
        start({document(project).string()});
        auto rest = shownAtRest(name("motion-" + kind), [&](const Picture& p) {
            return project ? shows(p, kProjectSquare) : photoBox(p).right > 0;
        });
        ASSERT_TRUE(rest) << "the document did not open";
        if (project) {
            // The band at half opacity over the ground.
            const std::uint32_t composite = 0x889868;
            EXPECT_GT(lumora::test::scan(*rest, Colours::near(composite, 2)).count, 1000)
                << "the layers' composite does not show";
        }
        // From the band's middle.
        const int x = width_ / 2, y = (px(kTopBar) + height_ - px(kBottomBar)) / 2;
        const int dx = px(30), dy = px(20);

        // Pan: alt held from the press; held at each step, and captured before the release.
        xdo("keydown alt mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
        for (int step = 1; step <= 6; ++step)
            xdo("mousemove --sync " + std::to_string(x + dx * step / 6) + " " + std::to_string(y + dy * step / 6));
        EXPECT_EQ(heldPicture(name("motion-" + kind + "-pan"), *rest, dx, dy), 0)
            << "places of the document the band did not show in the middle of a pan";
        xdo("mouseup 1 keyup alt");
        auto panned = settled(name("motion-" + kind + "-panned"), rest, true);
        ASSERT_TRUE(panned) << "the pan did not end at rest";

        const Scale zoomed = pinch(x, y);
        // Below the zoom label the pinch shows under the top bar.
        EXPECT_EQ(heldPicture(name("motion-" + kind + "-pinch"), *panned, 0, 0, px(kTopBar + 100), zoomed), 0)
            << "places of the document the band did not show in the middle of a pinch";
        xdo("mouseup 1 keyup alt");
        auto pinched = settled(name("motion-" + kind + "-pinched"));
        ASSERT_TRUE(pinched) << "the pinch did not end at rest";
        // Zoomed, the document reaches under the bottom bar, which hides it.
        EXPECT_EQ(barShowsThrough(*pinched, *rest), 0) << "the document shows through the bottom bar's row of buttons";

        const auto [held, released] = swipe("motion-" + kind + "-swipe", *pinched, x, y, -dx, -dy, px(kTopBar + 100));
        EXPECT_EQ(held, 0) << "places of the document the band did not show in the middle of a fast swipe";
        EXPECT_EQ(released, 0) << "places of the document the band did not show right after a fast swipe";
        auto swiped = settled(name("motion-" + kind + "-swiped"), std::nullopt, false);
        ASSERT_TRUE(swiped) << "the swipe did not end at rest";
        EXPECT_EQ(differing(*pinched, steadyPlaces(*pinched), *swiped, -dx, -dy, px(kTopBar + 100)), 0)
            << "the document at rest after the swipe is not where the drag left it";
        if (!project) {
            // GPU View shows the photo where the canvas drew it, and keeps it on screen in the
            // middle of a pan.
            auto gpu = toggleGPUView("motion-photo-gpu");
            ASSERT_TRUE(gpu) << "And More did not close after GPU View";
            EXPECT_EQ(differing(*swiped, steadyPlaces(*swiped), *gpu, 0, 0, px(kTopBar + 100)), 0)
                << "places of the photo GPU View does not show where the canvas did";
            xdo("keydown alt mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
            for (int step = 1; step <= 6; ++step)
                xdo("mousemove --sync " + std::to_string(x + dx * step / 6) + " " + std::to_string(y + dy * step / 6));
            EXPECT_EQ(heldPicture(name("motion-photo-gpu-pan"), *gpu, dx, dy, px(kTopBar + 100)), 0)
                << "places of the photo GPU View did not show in the middle of a pan";
            xdo("mouseup 1 keyup alt");
            ASSERT_TRUE(settled(name("motion-photo-gpu-panned"), gpu, true)) << "the pan in GPU View did not end";
        }
        stop();
    }
}

// The exploded 3D view, opened by a double click on the current layer in the layers panel,
// shows the layers (the GPU picture under the display list, uncovered) and has its own way
// out: its Done button, which gives the editor back with the layers panel open as it was.
TEST_P(LumoraCanvasMotionXTest, TheLayerViewIn3DShowsAndEndsByItsButton) {
    for (bool project : {true, false}) {
        SCOPED_TRACE(project ? "three-layer project" : "1024 x 768 photo");
        const std::string kind = project ? "" : "-photo";
        // What the layers show: the project's square and ground, or the photo's quarters.
        auto layersShown = [project](const Picture& p) {
            return project ? shows(p, kProjectSquare) && shows(p, kProjectGround)
                           : shows(p, kTopLeft) && shows(p, kBottomRight);
        };
        start({document(project).string()});
        std::optional<Picture> last;
        int same = 0;
        auto rest = waitFor(name("zlayers-editor" + kind), [&](const Picture& p) {
            same = layersShown(p) && last && last->rgb == p.rgb ? same + 1 : 0;
            last = p;
            return same >= 2;
        });
        ASSERT_TRUE(rest) << "the document did not open";
        // The layers button at the bottom bar's right end; its panel below the top bar on the
        // right, the list (items of 80 units, the top layer first) 6 units inside it.
        clickAt(width_ - px(22), height_ - px(22));
        auto panel = settled(name("zlayers-panel" + kind), rest, true);
        ASSERT_TRUE(panel) << "the layers panel did not open";
        // The current layer, the lowest: the project's ground (third), the photo's only one
        // (the list keeps its rows at its foot).
        const int itemX = width_ - px(220 - 6 - 100), currentY = px(52 + 6 + 2 * 80 + 40);
        xdo("mousemove --sync " + std::to_string(itemX) + " " + std::to_string(currentY) +
            " click --repeat 2 --delay 120 1");
        auto zlayers = settled(name("zlayers-view" + kind), panel, true);
        ASSERT_TRUE(zlayers) << "the double click on the current layer changed nothing";
        EXPECT_TRUE(layersShown(*zlayers)) << "the 3D view does not show the layers";
        // Nothing of the panel, which would lie over the stack.
        const Box list{width_ - px(214), px(58), width_ - px(14), px(58 + 240)};
        EXPECT_NE(pixelsIn(*zlayers, list), pixelsIn(*panel, list)) << "the layers panel stayed over the 3D view";

        // A drag tilts the stack: another picture, the layers still in it.
        xdo("mousemove --sync " + std::to_string(width_ / 2) + " " + std::to_string(height_ / 2) + " mousedown 1");
        for (int step = 1; step <= 6; ++step)
            xdo("mousemove --sync " + std::to_string(width_ / 2 + px(10) * step) + " " + std::to_string(height_ / 2));
        xdo("mouseup 1");
        auto tilted = settled(name("zlayers-tilted" + kind), zlayers, true);
        ASSERT_TRUE(tilted) << "a drag did not tilt the 3D view";
        EXPECT_TRUE(project ? shows(*tilted, kProjectSquare) : layersShown(*tilted))
            << "the tilted view does not show the layers";

        // Done, at the top left where the top bar was: the editor as it was, the panel open.
        clickAt(px(32), px(22));
        EXPECT_TRUE(waitFor(
            name("zlayers-done" + kind), [&](const Picture& p) { return p.rgb == panel->rgb; }, 60))
            << "Done did not give back the editor and its layers panel as they were";
        stop();
    }
}

// The grids keep inside the window, a square one too (as narrow as a portrait one): every
// title of Adjustments lies whole inside it, and the edit grid's too; a drag up the edit
// grid shows its rows below (a grid taller than the window scrolls), still inside.
class LumoraMenusFitXTest : public LumoraControlsXTest {
protected:
    void expectInside(const std::vector<Box>& strips, const std::string& menu) {
        for (const Box& b : strips)
            EXPECT_TRUE(b.left > 0 && b.top > 0 && b.right < width_ - 1 && b.bottom < height_ - 1)
                << menu << ": the title at " << b.left << ".." << b.right << ", " << b.top << ".." << b.bottom
                << " is cut by the window's edge";
    }
};

TEST_P(LumoraMenusFitXTest, TheGridsKeepInsideTheWindow) {
    start({photo_.string()});
    auto editor = openedPhoto(name("fit-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    ASSERT_TRUE(press("editorAdjustmentsButton")) << "no Adjustments button shown";
    std::vector<Box> strips;
    ASSERT_TRUE(gridShown(name("fit-adjustments"), strips)) << "Adjustments did not open";
    // Twelve adjustments, every one whole.
    EXPECT_EQ(strips.size(), 12u);
    expectInside(strips, "Adjustments");
    // Closed by a tap beside it, then the edit grid.
    clickAt(px(4), height_ / 2);
    ASSERT_TRUE(waitFor(name("fit-closed"), [&](const Picture& p) { return tileStrips(p).empty(); }))
        << "Adjustments did not close";
    ASSERT_TRUE(press("editorEditButton")) << "no Edit button shown";
    ASSERT_TRUE(gridShown(name("fit-edit"), strips)) << "the edit grid did not open";
    expectInside(strips, "Edit");
    // A drag up over the grid, from its lowest row: the rows move up, or all of them show.
    const Box& from = strips.back();
    const int x = (from.left + from.right) / 2;
    xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(from.top) + " mousedown 1");
    for (int step = 1; step <= 8; ++step)
        xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(from.top - step * px(30)));
    xdo("mouseup 1");
    std::vector<Box> dragged;
    ASSERT_TRUE(gridShown(name("fit-edit-dragged"), dragged)) << "the edit grid closed on a drag";
    expectInside(dragged, "Edit, dragged");
    // Its fourteen entries all shown, or the drag moved them.
    const int scrolled = strips.front().top - dragged.front().top;
    EXPECT_TRUE(scrolled > 0 || strips.size() >= 14u) << "rows lie below the window and the drag showed none";
}

// Curves and levels, chosen on their Adjustments tiles where they are drawn, dock at the window's right in a landscape window and at its
// bottom in a portrait one, and the photo is fitted into what they leave: at least nine
// tenths of it stay in view (Levels at 1024 x 768 covered a third of it, Curves at
// 768 x 1024 the lower 55 %). Cancel brings the photo back as it was; Curves' white point
// dragged down darkens the photo in view.
class LumoraPreviewPanelXTest : public LumoraControlsXTest {
protected:
    // The share of the photo on the screen that shows: its quarters' pixels over its whole
    // size, measured from the corner farthest from the middle on each axis (the panel covers
    // one side); none when a quarter is hidden whole.
    static double shownShare(const Picture& p) {
        using lumora::test::scan;
        const auto tl = scan(p, Colours::exactly(kTopLeft)), tr = scan(p, Colours::exactly(kTopRight));
        const auto bl = scan(p, Colours::exactly(kBottomLeft)), br = scan(p, Colours::exactly(kBottomRight));
        if (!tl.count || !tr.count || !bl.count || !br.count) return 0;
        const int left = std::min(tl.box.left, bl.box.left), right = std::max(tr.box.right, br.box.right) + 1;
        const int top = std::min(tl.box.top, tr.box.top), bottom = std::max(bl.box.bottom, br.box.bottom) + 1;
        const int midX = tr.box.left, midY = bl.box.top;
        const double w = 2.0 * std::max(midX - left, right - midX), h = 2.0 * std::max(midY - top, bottom - midY);
        return double(tl.count + tr.count + bl.count + br.count) / (w * h);
    }
    // The adjustment's tile of the Adjustments grid pressed where the walk channel says it is
    // drawn (the grid's columns differ between landscape and portrait).
    std::optional<Picture> openAdjustment(const std::string& title, const std::string& step, const Picture& editor) {
        if (!press("editorAdjustmentsButton")) return std::nullopt;
        std::vector<Box> strips;
        if (!gridShown(name("preview-adjustments-" + step), strips)) return std::nullopt;
        auto tile = walk_->waitForItem(title);
        if (!tile) return std::nullopt;
        clickAt(tile->midX(), tile->midY());
        return settled(name("preview-" + step), editor, true);
    }
    // A button of the open panel by its title, where the walk channel says it is drawn.
    std::optional<lumora::test::ShownBox> panelButton(const std::string& title) {
        return walk_->waitForShown([&](const aeris::Value& tree) { return lumora::test::shownText(tree, title); });
    }
};

TEST_P(LumoraPreviewPanelXTest, CurvesAndLevelsLeaveThePictureInView) {
    start({photo_.string()});
    auto editor = openedPhoto(name("preview-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    EXPECT_GE(shownShare(*editor), 0.99);
    // Levels first, cancelled.
    auto levels = openAdjustment("Levels", "levels", *editor);
    ASSERT_TRUE(levels && tileStrips(*levels).empty()) << "Levels did not open";
    EXPECT_GE(shownShare(*levels), 0.9) << "the levels panel covers the photo";
    auto cancel = panelButton("Cancel");
    ASSERT_TRUE(cancel) << "the levels panel shows no Cancel";
    clickAt(cancel->midX(), cancel->midY());
    ASSERT_TRUE(waitFor(name("preview-levels-closed"), [&](const Picture& p) { return p.rgb == editor->rgb; }))
        << "Cancel did not close the levels panel where it is drawn and bring the photo back as it was";
    auto curves = openAdjustment("Curves", "curves", *editor);
    ASSERT_TRUE(curves && tileStrips(*curves).empty()) << "Curves did not open";
    EXPECT_GE(shownShare(*curves), 0.9) << "the curves panel covers the photo";
    const long shown =
        lumora::test::scan(*curves, Colours::anyOf({kTopLeft, kTopRight, kBottomLeft, kBottomRight})).count;
    // The white point (the graph's top right, 275 x 69 units into the panel) dragged down.
    auto title = panelButton("Curves");
    ASSERT_TRUE(title) << "the curves panel shows no title";
    const int panelX = title->x - px(15), panelY = title->y - px(10);
    const int knobX = panelX + px(275), knobY = panelY + px(69);
    xdo("mousemove --sync " + std::to_string(knobX) + " " + std::to_string(knobY) + " mousedown 1");
    for (int step = 1; step <= 8; ++step)
        xdo("mousemove --sync " + std::to_string(knobX) + " " + std::to_string(knobY + step * px(15)));
    xdo("mouseup 1");
    auto darker = waitFor(name("preview-curves-dragged"), [&](const Picture& p) {
        return lumora::test::scan(p, Colours::anyOf({kTopLeft, kTopRight, kBottomLeft, kBottomRight})).count * 2 <
               shown;
    });
    EXPECT_TRUE(darker) << "no change of the photo in view beside the curves panel";
}

// Every panel that previews an edit on the picture (Feather's too), chosen on its tile where
// the walk channel says it is drawn, leaves at least nine tenths of the photo in view, the
// layers panel open too, whole beside each panel with its buttons answering; Cancel gives the
// photo back where it was. The photo is at least nine tenths the size of the largest
// rectangle of its shape beside all the panels drawn: with the layers panel, Directional Blur
// and Colorize fitted it at 1 % of its area in a corner, and Feather did not fit it at all. The other panels covered a third of it (64-66 % at 1280 x 800), Levels and Curves
// with the layers panel 59-64 % in portrait; docked at the right they lay over the layers
// panel's buttons. A preview changes the photo's colours: where the photo lies is the walk
// channel's, what of it shows is the window's picture (not the canvas's ground, under no
// panel the channel lists).
// The effects that need transparent pixels: on an opaque photo they open no panel.
const std::set<std::string> kRefuseAnOpaquePhoto{"Drop Shadow", "Glow", "Bevel"};

class LumoraEveryPreviewPanelXTest : public LumoraPreviewPanelXTest {
protected:
    struct Tile {
        const char* menu;  // "adjust", "more", or the effects tab's name
        const char* title;
    };
    // The share of the document's box that shows the photo in the window: inside the window,
    // under none of the panels open (those smaller than the window), not the canvas's ground.
    double documentShown(const Picture& p, const aeris::Value& tree) const {
        const aeris::Value& d = tree["document"];
        if (!d.isMap()) return 0;
        const double dx = d["winx"].asNumber(), dy = d["winy"].asNumber(), dw = d["winw"].asNumber(),
                     dh = d["winh"].asNumber();
        if (!(dw > 0) || !(dh > 0)) return 0;
        std::vector<Box> panels;
        auto cover = [&](const aeris::Value& o) {
            const Box b{int(o["winx"].asNumber()), int(o["winy"].asNumber()),
                        int(o["winx"].asNumber() + o["winw"].asNumber()) - 1,
                        int(o["winy"].asNumber() + o["winh"].asNumber()) - 1};
            if ((b.right - b.left + 1.0) * (b.bottom - b.top + 1) < 0.95 * width_ * height_) panels.push_back(b);
        };
        const aeris::Value& list = tree["panels"];
        for (std::size_t i = 0; i < list.size(); ++i) cover(list.at(i));
        // The layers panel is the editor's own view, no panel of the stack.
        if (auto layers = lumora::test::shownView(tree, "editorLayerView")) cover(*layers);
        long shown = 0;
        const int left = std::max(0, int(std::ceil(dx))), top = std::max(0, int(std::ceil(dy)));
        const int right = std::min(width_, int(dx + dw)), bottom = std::min(height_, int(dy + dh));
        // Each row's columns under a panel marked once, not every pixel tried on every panel.
        std::vector<char> covered(std::size_t(std::max(0, width_)));
        for (int y = top; y < bottom; ++y) {
            std::fill(covered.begin(), covered.end(), 0);
            for (const Box& b : panels)
                if (y >= b.top && y <= b.bottom)
                    for (int x = std::max(0, b.left); x <= std::min(width_ - 1, b.right); ++x)
                        covered[std::size_t(x)] = 1;
            const std::uint32_t* row = p.rgb.data() + std::size_t(y) * std::size_t(p.width);
            for (int x = left; x < right; ++x)
                if (!covered[std::size_t(x)] && row[x] != kCanvasBack) ++shown;
        }
        return double(shown) / (dw * dh);
    }
    // The largest rectangle of the document's shape that lies in the window beside every
    // panel the walk channel lists and the layers panel: its size over the document's as
    // shown. Such a rectangle's sides lie on the window's and the
    // panels' edges, so every pair of those edges is tried.
    double largestFitScale(const aeris::Value& tree) const {
        const aeris::Value& d = tree["document"];
        const double dw = d["winw"].asNumber(), dh = d["winh"].asNumber();
        if (!(dw > 0) || !(dh > 0)) return 0;
        std::vector<lumora::test::ShownBox> covers;
        const aeris::Value& list = tree["panels"];
        for (std::size_t i = 0; i < list.size(); ++i) covers.push_back(lumora::test::windowBoxOf(list.at(i)));
        if (auto layers = lumora::test::shownView(tree, "editorLayerView"))
            covers.push_back(lumora::test::windowBoxOf(*layers));
        std::vector<double> xs{0, double(width_)}, ys{0, double(height_)};
        std::vector<lumora::test::ShownBox> in;
        for (const auto& c : covers) {
            // One as large as the window is a frame over it all (a menu's shade), no panel beside.
            if (double(c.w) * c.h >= 0.95 * width_ * height_) continue;
            in.push_back(c);
            for (int x : {c.x, c.x + c.w}) xs.push_back(std::clamp(double(x), 0.0, double(width_)));
            for (int y : {c.y, c.y + c.h}) ys.push_back(std::clamp(double(y), 0.0, double(height_)));
        }
        double best = 0;
        for (double l : xs)
            for (double r : xs)
                for (double t : ys)
                    for (double b : ys) {
                        if (r <= l || b <= t) continue;
                        const bool free = std::none_of(in.begin(), in.end(), [&](const lumora::test::ShownBox& c) {
                            return c.x < r && c.x + c.w > l && c.y < b && c.y + c.h > t;
                        });
                        if (free) best = std::max(best, std::min((r - l) / dw, (b - t) / dh));
                    }
        return best;
    }
    // The tile's menu opened by its top bar button, the effects' tab by its name, where they
    // are drawn; the tile pressed; the panel's Cancel once it shows.
    std::optional<lumora::test::ShownBox> openTile(const Tile& tile) {
        const std::string menu = tile.menu;
        // A selection's panels need one: all of the picture chosen first. The selection menu
        // is a list, its rows by their words.
        if (menu == "select") {
            for (const char* row : {"Select All", tile.title}) {
                if (!press("editorSelectionButton")) return std::nullopt;
                auto at = textShown(row);
                if (!at) return std::nullopt;
                clickAt(at->midX(), at->midY());
            }
            return textShown("Cancel");
        }
        if (!press(menu == "adjust" ? "editorAdjustmentsButton"
                   : menu == "more" ? "editorMoreButton"
                                    : "editorEffectsButton"))
            return std::nullopt;
        std::vector<Box> strips;
        if (!gridShown(name("every-preview-menu"), strips)) return std::nullopt;
        if (menu != "adjust" && menu != "more") {
            auto tab = panelButton(menu);
            if (!tab) return std::nullopt;
            clickAt(tab->midX(), tab->midY());
        }
        auto at = walk_->waitForItem(tile.title);
        if (!at) return std::nullopt;
        clickAt(at->midX(), at->midY());
        // One that refuses the photo opens no panel: what it says comes instead.
        if (kRefuseAnOpaquePhoto.count(tile.title)) return std::nullopt;
        return textShown("Cancel");
    }
    // A tile that refuses an opaque photo says why, whole in the window, and its OK pressed
    // where it is drawn leaves the photo as it was; "" when so, else what failed.
    std::string refusalSaid(const Tile& tile, const Picture& editor) {
        if (openTile(tile)) return "a panel opened on an opaque photo";
        auto words = textShown("This filter needs transparent pixels.");
        if (!words) return "it opened nothing and said nothing";
        if (words->x < 0 || words->y < 0 || words->x + words->w > width_ || words->y + words->h > height_)
            return "its words lie past the window's edge";
        auto ok = textShown("OK");
        if (!ok) return "its words come with no OK";
        clickAt(ok->midX(), ok->midY());
        const Box was = photoBox(editor);
        auto same = [&](const Picture& p) {
            const Box b = photoBox(p);
            return b.left == was.left && b.top == was.top && b.right == was.right && b.bottom == was.bottom;
        };
        if (!waitFor(name(std::string("every-preview-refused-") + tile.title), same, 60))
            return "OK did not give the photo back as it was";
        if (auto tree = walk_->ask("tree"); !tree || lumora::test::shownText(*tree, "OK"))
            return "OK did not close what it said";
        return "";
    }
    // The tiles the walk channel lists on a menu's grid (the effects' on each tab named by
    // the walk's screens), each as a row. A menu that does not open, or lists none, is a failure of its own.
    // The menu is then closed by a tap on the photo beside it, and the next one listed in the
    // same program once the window shows the photo as it opened; else from a start of its own.
    std::vector<Tile> listedTiles(const char* menu) {
        std::vector<Tile> tiles;
        const std::string m = menu;
        const bool back = listingOpened_ && waitFor(
                                                name("every-preview-listing-back"),
                                                [&](const Picture& p) { return p.rgb == listingOpened_->rgb; }, 20);
        if (!back) {
            stop();
            start({photo_.string()});
            listingOpened_ = openedPhoto(name("every-preview-listing"));
            if (!listingOpened_) {
                ADD_FAILURE() << "the photo did not open";
                return tiles;
            }
            listingObjects_ = objectsAtRest();
        }
        const std::string button = m == "adjust" ? "editorAdjustmentsButton"
                                   : m == "more" ? "editorMoreButton"
                                                 : "editorEffectsButton";
        if (!press(button)) {
            ADD_FAILURE() << "no button opens the " << m << " menu";
            return tiles;
        }
        std::vector<Box> strips;
        if (!gridShown(name("every-preview-list"), strips)) {
            ADD_FAILURE() << "the " << m << " menu did not open";
            return tiles;
        }
        if (m != "adjust" && m != "more") {
            auto tab = panelButton(m);
            if (!tab) {
                ADD_FAILURE() << "no tab " << m;
                return tiles;
            }
            clickAt(tab->midX(), tab->midY());
            // The tab's grid in place of the one the menu opened on.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            walk_->waitForIdle();
        }
        const auto listed = walk_->waitForShown([&](const aeris::Value& t) -> std::optional<aeris::Value> {
            for (const auto& o : t["objects"].items())
                if (o["kind"].asString() == "item" && !o["outsidePanel"].asBool() && !o["outsideModal"].asBool())
                    return o;
            return std::nullopt;
        });
        auto tree = listed ? walk_->ask("tree") : std::nullopt;
        if (tree)
            for (const auto& o : (*tree)["objects"].items())
                if (o["kind"].asString() == "item" && !o["outsidePanel"].asBool() && !o["outsideModal"].asBool())
                    tiles.push_back({menu, titles_.insert(o["name"].asString()).first->c_str()});
        EXPECT_FALSE(tiles.empty()) << "the walk channel lists no tile on the " << m << " menu";
        // In the red quarter or on the canvas's ground beside the photo, where the menu leaves
        // either shown.
        const Box b = photoBox(*listingOpened_);
        const int midY = (b.top + b.bottom) / 2;
        const std::pair<int, int> places[] = {{b.left + (b.right - b.left) / 8, b.top + (b.bottom - b.top) / 4},
                                              {b.left / 2, midY},
                                              {(b.right + width_) / 2, midY}};
        if (auto shot = dump(); shot && shot->width == width_ && shot->height == height_)
            for (const auto& [x, y] : places)
                if (x >= 0 && x < width_ && (shot->at(x, y) == kTopLeft || shot->at(x, y) == kCanvasBack)) {
                    clickAt(x, y);
                    break;
                }
        return tiles;
    }
    // The photo as the program listing the menus opened it, and the walk channel's objects then.
    std::optional<Picture> listingOpened_;
    std::string listingObjects_;
    // The walk channel's objects, less their addresses, the same twice running once the
    // program is idle; "" when they do not come to rest.
    std::string objectsAtRest() {
        std::string last;
        for (int i = 0; i < 100 && running(); ++i) {
            auto tree = walk_->waitForIdle() ? walk_->ask("tree") : std::nullopt;
            const std::string now = tree ? objectsWithoutAddresses(*tree) : "";
            if (!now.empty() && now == last) return now;
            last = now;
        }
        return "";
    }
    // The menus whose every tile previews its edit: Adjustments and each effects tab the
    // walk reaches.
    static std::vector<std::string> effectTabs() {
        std::vector<std::string> tabs;
        for (const auto& screen : lumora::test::editorScreens())
            if (screen.presses.size() == 2 && screen.presses[0] == "editorEffectsButton" && screen.presses[1][0] == '"')
                tabs.push_back(screen.presses[1].substr(1));
        return tabs;
    }
    // The titles the rows point at.
    std::set<std::string> titles_;
    // The panel's share measured at rest, then Cancel pressed where it is drawn: the photo
    // back where it was, as it was. "" when both hold, else what failed.
    std::string measureAndCancel(const Tile& tile, const Picture& editor, double& share, double& fit) {
        share = fit = 0;
        actedAtOnce_ = false;
        auto cancel = openTile(tile);
        if (!cancel) {
            // A tile that applies its edit at once (Invert) opens no panel: an undo step came
            // of it, and Undo gives the photo back.
            if (!press("editorUndoButton")) return "no panel with a Cancel opened, and no edit to undo";
            actedAtOnce_ = true;
            const Box was = photoBox(editor);
            if (!waitFor(
                    name("every-preview-undone"),
                    [&](const Picture& p) {
                        const Box b = photoBox(p);
                        return b.left == was.left && b.top == was.top && b.right == was.right && b.bottom == was.bottom;
                    },
                    60))
                return "Undo did not give the photo back after the edit applied at once";
            return "";
        }
        auto shot = settled(name(std::string("every-preview-") + tile.title), std::nullopt, false, 120);
        auto tree = walk_->ask("tree");
        if (!shot || !tree) return "the panel did not come to rest";
        share = documentShown(*shot, *tree);
        // The picture's size over that of the largest of its shape beside the panels.
        const double largest = largestFitScale(*tree);
        fit = largest > 0 ? 1 / largest : 0;
        std::string cut;
        if (layersOpen_) cut = layersWholeBeside(*shot, *tree);
        cancel = textShown("Cancel");
        if (!cancel) return "the panel's Cancel went";
        clickAt(cancel->midX(), cancel->midY());
        // The selection chosen for it goes too: its outline runs round the photo's edge.
        if (std::string(tile.menu) == "select") {
            if (!press("editorSelectionButton")) return "no Selection button after Cancel";
            auto deselect = textShown("Deselect");
            if (!deselect) return "no Deselect in the selection menu";
            clickAt(deselect->midX(), deselect->midY());
        }
        // The brush's ring may show where a processor's cursor was.
        const Box was = photoBox(editor);
        auto same = [&](const Picture& p) {
            const Box b = photoBox(p);
            return b.left == was.left && b.top == was.top && b.right == was.right && b.bottom == was.bottom &&
                   tileStrips(p).empty();
        };
        if (!waitFor(name("every-preview-cancelled"), same, 60))
            return "Cancel did not give the photo back where it was";
        return cut;
    }
    // With the layers panel open: no panel lies over it (a slider's across the window cut
    // through its rows, curves and levels docked at the right lay over it), and its Add and
    // Info show as they did before any panel opened and take a press where they are drawn.
    // "" when all holds, else what failed.
    std::string layersWholeBeside(const Picture& shot, const aeris::Value& tree) {
        // A dial or slider of the effect open above its bar: the layers panel lies outside
        // that panel, still shown.
        auto shownBeside = [&](const std::string& name) -> std::optional<aeris::Value> {
            for (const auto& o : tree["objects"].items())
                if (o["kind"].asString() == "view" && o["name"].asString() == name && !o["outsideModal"].asBool() &&
                    !lumora::test::parked(o))
                    return o;
            return std::nullopt;
        };
        auto layers = shownBeside("editorLayerView");
        // In a narrow window a dial over the effect's bar takes the layers panel's room, and
        // the panel steps aside until it closes; beside the bar alone it stays.
        if (!layers && tree["panels"].size() > 1 && height_ > width_) return "";
        if (!layers) return "the layers panel went";
        const auto l = lumora::test::windowBoxOf(*layers);
        if (l.x < 0 || l.y < 0 || l.x + l.w > width_ || l.y + l.h > height_)
            return "the layers panel is cut by the window";
        const aeris::Value& list = tree["panels"];
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto b = lumora::test::windowBoxOf(list.at(i));
            if (b.w * double(b.h) < 0.95 * width_ * height_ && b.x < l.x + l.w - 1 && l.x < b.x + b.w - 1 &&
                b.y < l.y + l.h - 1 && l.y < b.y + b.h - 1)
                return "a panel lies over the layers panel";
        }
        // A button's light glyph on its ground (a moved panel samples it at another
        // fraction of a pixel: counted, not compared pixel by pixel).
        auto glyph = [](const Picture& p, const lumora::test::ShownBox& b) {
            long light = 0;
            for (int y = b.y; y < b.y + b.h; ++y)
                for (int x = b.x; x < b.x + b.w; ++x) {
                    const std::uint32_t c = p.at(x, y);
                    light += (c >> 16 & 0xFF) > 0xC0 && (c >> 8 & 0xFF) > 0xC0 && (c & 0xFF) > 0xC0;
                }
            return light;
        };
        for (const auto& [button, was] : layerButtons_) {
            auto now = shownBeside(button);
            if (!now) return button + " is not shown";
            const auto b = lumora::test::windowBoxOf(*now);
            if (b.w != was.w || b.h != was.h) return button + " is cut";
            const long before = glyph(*layersShot_, was), after = glyph(shot, b);
            if (after * 5 < before * 4 || after * 4 > before * 5)
                return button + " is not drawn as it was (" + std::to_string(after) + " light pixels, " +
                       std::to_string(before) + " before)";
            auto hit = walk_->ask("hit " + std::to_string((*now)["x"].asNumber() + (*now)["w"].asNumber() / 2) + " " +
                                  std::to_string((*now)["y"].asNumber() + (*now)["h"].asNumber() / 2));
            if (!hit || (*hit)["hit"]["name"].asString() != button)
                return "a press on " + button + " does not reach it";
        }
        return "";
    }
    bool layersOpen_ = false;
    // The last tile measured opened no panel: it applied its edit at once.
    bool actedAtOnce_ = false;
    std::optional<Picture> layersShot_;
    std::map<std::string, lumora::test::ShownBox> layerButtons_;
    // The photo opened and each tile's panel measured; then the layers panel opened and the
    // panels that dock beside it measured again: every tile in portrait, where it takes most
    // of the room, `landscape` in CI's landscape size (the benches take every tile at every
    // size); Feather, chosen from the selection menu, which leaves its tool chosen, last.
    void expectEveryPanel(const std::vector<Tile>& tiles, const std::vector<Tile>& landscape, bool feather) {
        const Tile featherTile{"select", "Feather"};
        // The table in the program that listed the menus when it is back as its start left
        // it: the photo as it opened and the same objects where they were; else from a start
        // of its own.
        std::optional<Picture> editor;
        const auto opened = [&](const Picture& p) { return p.rgb == listingOpened_->rgb; };
        if (listingOpened_ && !listingObjects_.empty() && waitFor(name("every-preview-editor-back"), opened, 20) &&
            objectsAtRest() == listingObjects_)
            editor = listingOpened_;
        listingOpened_.reset();
        if (!editor) {
            stop();
            start({photo_.string()});
            editor = openedPhoto(name("every-preview-editor"));
        }
        ASSERT_TRUE(editor) << "the photo did not open";
        std::printf("%dx%d: the photo's share in view with each panel open\n", width_, height_);
        expectTable(tiles, *editor, "");
        const bool everyTile = lumora::test::allSizesAsked() || height_ > width_;
        std::vector<Tile> beside = everyTile ? tiles : landscape;
        if (feather) beside.push_back(featherTile);
        if (beside.empty()) return;
        // The layers panel open beside them: its button at the bottom bar's right end.
        clickAt(width_ - px(22), height_ - px(22));
        auto layers = settled(name("every-preview-layers"), editor, true);
        ASSERT_TRUE(layers) << "the layers panel did not open";
        ASSERT_TRUE(walk_->waitForView("editorLayerView")) << "the walk channel shows no layers panel";
        for (const char* button : {"editorLayerAddButton", "editorLayerInfoButton"}) {
            auto box = walk_->waitForView(button);
            ASSERT_TRUE(box) << button << " is not shown";
            layerButtons_[button] = *box;
        }
        layersShot_ = layers;
        layersOpen_ = true;
        expectTable(beside, *layers, "(layers) ");
        if (!feather) return;
        // The layers panel closed by its button again, Feather alone.
        clickAt(width_ - px(22), height_ - px(22));
        ASSERT_TRUE(walk_->waitForShown([](const aeris::Value& tree) -> std::optional<aeris::Value> {
            if (lumora::test::shownView(tree, "editorLayerView")) return std::nullopt;
            return tree["document"];
        })) << "the layers panel did not close";
        layersOpen_ = false;
        expectTable({featherTile}, *editor, "");
    }
    void expectTable(const std::vector<Tile>& tiles, const Picture& editor, const std::string& beside) {
        for (const Tile& tile : tiles) {
            if (kRefuseAnOpaquePhoto.count(tile.title)) {
                const std::string failed = refusalSaid(tile, editor);
                std::printf("  %-22s %-10s %srefuses the opaque photo%s%s\n", tile.title, tile.menu, beside.c_str(),
                            failed.empty() ? ", says why" : ": ", failed.c_str());
                EXPECT_TRUE(failed.empty()) << tile.title << ": " << failed;
                continue;
            }
            double share = 0, fit = 0;
            const std::string failed = measureAndCancel(tile, editor, share, fit);
            if (actedAtOnce_ && failed.empty()) {
                std::printf("  %-22s %-10s %sapplied at once, undone\n", tile.title, tile.menu, beside.c_str());
                continue;
            }
            std::printf("  %-22s %-10s %s%5.1f %% shown, %5.1f %% of the largest fit%s%s\n", tile.title, tile.menu,
                        beside.c_str(), share * 100, fit * 100, failed.empty() ? "" : ", ", failed.c_str());
            EXPECT_TRUE(failed.empty()) << tile.title << ": " << failed;
            EXPECT_GE(share, 0.9) << tile.title << beside << ": the panel covers the photo";
            EXPECT_GE(fit, 0.9) << tile.title << beside << ": the photo is smaller than the panels leave room for";
        }
    }
};

// Every panel that previews, in two halves of its menus run side by side (a half is a
// program's start; the whole was the longest screen test of a run): each tile the walk
// channel lists on Adjustments and on each effects tab, and the And More tiles that preview.
// Drop Shadow, Glow and Bevel refuse an opaque photo and say why; their rows judge that.
// And More's tiles that preview their edit on the picture, as the program's menu and commands
// say: a tile whose command starts a panel processor that draws no overlay of its own on the
// canvas. The others open a screen of their own (crop, warp, text, the media browser, the save
// dialog) or act at once. A tile the program neither starts a processor for nor handles, or
// whose processor the class registry cannot make, fails: its kind is unknown.
std::set<std::string> morePreviews() {
    app::QKClasses::registerQKClasses();
    neb::NEBClasses::consolidateClasses();  // as the framework does when it is built
    // The titles in the program's own words (the window's language, English, is its default).
    const auto locale = neb::NEBObject::create<neb::NEBLocale>();
    std::set<std::string> previews;
    for (const auto& [selector, titleKey] : editor::app::QKModel::otherMenuItems()) {
        const std::string title = locale->doGetStringForKey(titleKey);
        std::string id = editor::app::QKModel::processorClassFor(selector);
        if (id.empty()) {
            EXPECT_TRUE(editor::app::QKModel::handlesCommand(selector))
                << "And More's " << title << " (" << selector << ") starts no processor and no command handles it";
            continue;
        }
        for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const neb::NEBClass* cls = neb::NEBClasses::classForName(id);
        if (!cls || !cls->canConstruct()) {
            ADD_FAILURE() << "And More's " << title << ": the registry cannot make its processor " << id;
            continue;
        }
        auto object = neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<" + id + "/>"));
        auto* panel = dynamic_cast<editor::processor::QKPanelImageProcessor*>(object.get());
        if (!panel) {
            ADD_FAILURE() << "And More's " << title << ": its processor " << id << " opens no panel";
            continue;
        }
        if (!dynamic_cast<editor::processor::QKCanvasOverlayProcessor*>(panel)) previews.insert(title);
    }
    neb::NEBLocale::resetForTesting();
    EXPECT_FALSE(previews.empty()) << "no And More tile previews";
    return previews;
}

TEST_P(LumoraEveryPreviewPanelXTest, AdjustmentsBasicStylizeAndMorePanelsLeaveThePictureInView) {
    const auto tabs = effectTabs();
    ASSERT_GE(tabs.size(), 2u) << "the walk reaches no effects tabs";
    std::vector<Tile> tiles = listedTiles("adjust");
    for (std::size_t t = 0; t < tabs.size() / 2; ++t)
        for (const Tile& tile : listedTiles(titles_.insert(tabs[t]).first->c_str())) tiles.push_back(tile);
    const std::set<std::string> morePreviewing = morePreviews();
    std::set<std::string> more;
    for (const Tile& tile : listedTiles("more")) {
        more.insert(tile.title);
        if (morePreviewing.count(tile.title)) tiles.push_back(tile);
    }
    for (const std::string& previews : morePreviewing)
        EXPECT_TRUE(more.count(previews)) << "And More lists no " << previews;
    expectEveryPanel(tiles, {{"adjust", "Levels"}, {"adjust", "Curves"}, {"Basic", "Directional Blur"}}, true);
}

TEST_P(LumoraEveryPreviewPanelXTest, ArtisticAndPhotoPanelsAndThoseBesideTheLayersLeaveThePictureInView) {
    const auto tabs = effectTabs();
    ASSERT_GE(tabs.size(), 2u) << "the walk reaches no effects tabs";
    std::vector<Tile> tiles;
    for (std::size_t t = tabs.size() / 2; t < tabs.size(); ++t)
        for (const Tile& tile : listedTiles(titles_.insert(tabs[t]).first->c_str())) tiles.push_back(tile);
    expectEveryPanel(tiles, {}, false);
}

// In GPU View a stroke shows as it is drawn, and its undo too: the stroke was taken (Undo came)
// while the canvas kept the picture GPU View began with until it was switched off.
class LumoraGPUStrokeXTest : public LumoraControlsXTest {};

TEST_P(LumoraGPUStrokeXTest, AStrokeInGPUViewShowsAtOnce) {
    start({photo_.string()});
    ASSERT_TRUE(openedPhoto(name("gpu-stroke-editor"))) << "the photo did not open";
    auto gpu = toggleGPUView("gpu-stroke-on");
    ASSERT_TRUE(gpu) << "GPU View did not come on";
    const Box canvas{0, px(kTopBar) + 2, width_ - 1, height_ - px(kBottomBar) - 3};
    std::optional<Picture> undone;
    ASSERT_NO_FATAL_FAILURE(strokeAndUndo("gpu-stroke-drawn", "gpu-stroke-undone", *gpu, canvas, undone));
    EXPECT_EQ(lumora::test::differing(*gpu, *undone, canvas), 0) << "the undone stroke still shows in GPU View";
}

// A stroke across a photo of fine texture shown at the fit's fractional zoom, and its undo
// by the Undo button where the walk channel says it is drawn: the canvas is then as it was
// drawn whole before the stroke. The parts redrawn for the stroke and its undo sampled the
// photo a hair off along their edges: lines of the neighbouring photo row or column showed
// (387 pixels after a stroke at 1280 x 800, 1,883 after its undo).
class LumoraStrokeRedrawXTest : public LumoraControlsXTest {};

TEST_P(LumoraStrokeRedrawXTest, AStrokeAndItsUndoLeaveTheCanvasAsDrawnWhole) {
    // Every photo row and column unlike its neighbours.
    Picture texture;
    texture.width = kPhotoWidth;
    texture.height = kPhotoHeight;
    texture.rgb.resize(std::size_t(kPhotoWidth) * kPhotoHeight);
    for (int y = 0; y < kPhotoHeight; ++y)
        for (int x = 0; x < kPhotoWidth; ++x)
            texture.rgb[std::size_t(y) * kPhotoWidth + x] = (std::uint32_t((x * 37 + y * 11) % 7) * 36) << 16 |
                                                            (std::uint32_t(x % 5) * 60) << 8 |
                                                            std::uint32_t(y % 3) * 110;
    ASSERT_TRUE(lumora::test::writePNG(texture, photo_));
    start({photo_.string()});
    // Between the bars, where only the canvas draws.
    const Box canvas{0, px(kTopBar) + 2, width_ - 1, height_ - px(kBottomBar) - 3};
    auto before = settled(name("stroke-editor"), std::nullopt, false, 120, [&](const Picture& p) {
        return lumora::test::scan(p, Colours::allBut(kCanvasBack), canvas).count >
               long(canvas.right - canvas.left) * (canvas.bottom - canvas.top) / 8;
    });
    ASSERT_TRUE(before) << "the photo did not open";
    std::optional<Picture> undone;
    ASSERT_NO_FATAL_FAILURE(strokeAndUndo("stroke-drawn", "stroke-undone", *before, canvas, undone));
    EXPECT_EQ(lumora::test::differing(*before, *undone, canvas), 0)
        << "the canvas after the stroke and its undo is not the photo drawn whole";
}

// Crop's W field, pressed where the walk channel says it is drawn (And More, Crop Image, the
// fields button), opens the number keypad beside it, not over it (at 1280 x 800 the keypad
// lay at x 23-490 over the field at 358-508); two digits pressed on their keys show in the
// field, read from the window.
class LumoraKeypadXTest : public LumoraControlsXTest {
protected:
    static bool overlap(const lumora::test::ShownBox& a, const lumora::test::ShownBox& b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    }
};

TEST_P(LumoraKeypadXTest, CropsWidthKeypadOpensBesideItsFieldAndTheFieldShowsWhatIsTyped) {
    start({photo_.string()});
    auto editor = openedPhoto(name("keypad-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    ASSERT_TRUE(press("editorMoreButton")) << "no And More button shown";
    auto crop = walk_->waitForItem("Crop Image");
    ASSERT_TRUE(crop) << "And More shows no Crop Image";
    clickAt(crop->midX(), crop->midY());
    ASSERT_TRUE(press("cropFieldsButton")) << "the crop panel shows no fields button";
    auto field = press("crop_widthField");
    ASSERT_TRUE(field) << "the crop panel shows no W field";
    auto keypad = walk_->waitForView("numberKeyboardView");
    ASSERT_TRUE(keypad) << "the W field opened no keypad";
    EXPECT_FALSE(overlap(*keypad, *field))
        << "the keypad at x " << keypad->x << "-" << keypad->x + keypad->w << ", y " << keypad->y << "-"
        << keypad->y + keypad->h << " lies over its field at x " << field->x << "-" << field->x + field->w;
    EXPECT_GE(keypad->x, 0);
    EXPECT_LE(keypad->x + keypad->w, width_);
    ASSERT_TRUE(press("Key7") && press("Key3")) << "the keypad shows no digit keys";
    auto typed = settled(name("keypad-typed"));
    ASSERT_TRUE(typed);
    const std::string shown = lumora::test::wordsIn(*typed, field->x, field->y, field->w, field->h, 3,
                                                    name("keypad-field-words"), lumora::test::Layout::Line);
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    EXPECT_NE(shown.find("73"), std::string::npos) << "the field shows \"" << shown << "\", not the digits typed";
}

// The layers panel, opened by its button where the walk channel says it is drawn, and then
// the text tool's panel over the bottom bar (And More, Text): the layers panel ends above
// the text panel: its
// Add and Info buttons lie whole above the panel's top, and Add pressed where it is drawn
// opens the panel of new layers (at 1280 x 800 the text panel's top edge cut both).
class LumoraLayersBesideToolPanelXTest : public LumoraKeypadXTest {};

TEST_P(LumoraLayersBesideToolPanelXTest, TheLayersPanelsButtonsLieAboveTheTextPanel) {
    start({photo_.string()});
    auto editor = openedPhoto(name("layers-text-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    ASSERT_TRUE(press("editorLayersButton")) << "no layers button shown";
    ASSERT_TRUE(walk_->waitForView("editorLayerAddButton")) << "the layers panel did not open";
    ASSERT_TRUE(press("editorMoreButton")) << "no And More button shown";
    auto text = walk_->waitForItem("Text");
    ASSERT_TRUE(text) << "And More shows no Text";
    clickAt(text->midX(), text->midY());
    auto panel = walk_->waitForView("textPanelView");
    ASSERT_TRUE(panel) << "the text tool's panel did not open";
    auto before = settled(name("layers-text-open"));
    ASSERT_TRUE(before);
    for (const char* button : {"editorLayerAddButton", "editorLayerInfoButton"}) {
        auto box = walk_->waitForView(button);
        ASSERT_TRUE(box) << button << " not shown";
        EXPECT_LE(box->y + box->h, panel->y) << button << " runs under the text panel's top at " << panel->y;
    }
    ASSERT_TRUE(press("editorLayerAddButton"));
    const Box middle{width_ / 2 - px(100), height_ / 2 - px(60), width_ / 2 + px(100), height_ / 2 + px(60)};
    EXPECT_TRUE(settledIn(name("layers-text-add"), *before, middle)) << "Add did not answer where it is drawn";
}

// Add Image's browser opened over the layers panel takes it away: a press where the walk
// channel said its Add button is, before the browser came, does not reach the button, and
// once the browser is cancelled the window shows the editor and its layers panel as they
// were, no layer added. The button stayed live beside the browser's edge, half under it.
TEST_P(LumoraLayersBesideToolPanelXTest, AddImagesBrowserTakesThePressesOverTheLayersPanel) {
    start({photo_.string()});
    auto editor = openedPhoto(name("layers-browser-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    ASSERT_TRUE(press("editorLayersButton")) << "no layers button shown";
    auto add = walk_->waitForView("editorLayerAddButton");
    ASSERT_TRUE(add) << "the layers panel did not open";
    auto layers = settled(name("layers-browser-layers"), editor, true);
    ASSERT_TRUE(layers);
    ASSERT_TRUE(press("editorMoreButton")) << "no And More button shown";
    auto item = walk_->waitForItem("Add Image");
    ASSERT_TRUE(item) << "And More shows no Add Image";
    clickAt(item->midX(), item->midY());
    ASSERT_TRUE(textShown("Local Photos")) << "Add Image opened no browser";
    ASSERT_TRUE(settled(name("layers-browser-open"), layers, true));
    const double before = walk_->releases().value_or(0);
    clickAt(add->midX(), add->midY());
    ASSERT_TRUE(walk_->waitForRelease(before)) << "the press was not handled";
    const auto last = walk_->ask("last");
    ASSERT_TRUE(last);
    EXPECT_NE((*last)["click"]["name"].asString(), "editorLayerAddButton") << "the covered Add button took the press";
    auto cancel = textShown("Cancel");
    ASSERT_TRUE(cancel) << "the browser shows no Cancel";
    clickAt(cancel->midX(), cancel->midY());
    auto back = settled(name("layers-browser-cancelled"), std::nullopt, false, 60,
                        [&](const Picture& p) { return lumora::test::differing(*layers, p) == 0; });
    EXPECT_TRUE(back) << "after the browser the window is not as it was (a layer added, or the layers panel gone)";
}

// Every screen of the editor's list that, opened over the layers panel, takes the panel away
// (a dialog in the window's middle that lies over it, not a modal one that takes every press):
// one tap on the Layers button where it was drawn, with the dialog up, shows the panel again
// in the window, as one tap shows it when it was shut, and a second tap shuts it; so too with
// the panel shut when the dialog came. The first tap only ended the dialog's hold on the panel
// and showed nothing, a second one opening it; with the panel shut, the tap opened it beneath
// Add Image's browser, unseen.
TEST_P(LumoraLayersBesideToolPanelXTest, OneTapOnLayersShowsThePanelADialogTookAway) {
    start({photo_.string()});
    auto editor = openedPhoto(name("layers-held-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    auto layersButton = walk_->waitForView("editorLayersButton");
    ASSERT_TRUE(layersButton) << "no layers button shown";
    const auto listed = [&](const char* view) {
        const auto tree = walk_->ask("tree views");
        if (!tree) return false;
        const aeris::Value& objects = (*tree)["objects"];
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (objects.at(i)["name"].asString() == view) return true;
        return false;
    };
    // Nothing open over the editor: no modal view, no panel on top.
    const auto atRest = [&] {
        walk_->waitForIdle();
        const auto tree = walk_->ask("tree views");
        return tree && (*tree)["modal"].isNull() && (*tree)["panel"].isNull();
    };
    // The panel open when the dialog comes (the dialog holds it) and shut then (the tap opens
    // it where the dialog lies): either way one tap shows it, and a second shuts it again.
    for (const bool shutBefore : {false, true}) {
        int held = 0;
        for (const auto& screen : lumora::test::editorScreens()) {
            std::vector<std::string> presses = screen.presses;
            const bool ofThePanel = !presses.empty() && presses.front() == "editorLayersButton";
            if (ofThePanel) presses.erase(presses.begin());
            if (presses.empty()) continue;
            // A screen of the panel's own cannot come with the panel shut: the row judges the
            // editor as the shut panel leaves it, instead of looking for its buttons in vain.
            if (shutBefore && ofThePanel) presses.clear();
            const std::string shot = std::string(screen.name) + (shutBefore ? "-shut" : "-held");
            SCOPED_TRACE(shot);
            // Judged at rest: one look at a busy program answers no, and the tap would shut the panel.
            if (!(walk_->waitForIdle() && walk_->waitForView("editorLayerAddButton", 3))) press("editorLayersButton");
            auto list = walk_->waitForView("editorLayerList");
            ASSERT_TRUE(list) << "the layers panel did not open";
            auto open = settled(name(shot + "-layers"));
            ASSERT_TRUE(open);
            if (shutBefore) {
                press("editorLayersButton");
                ASSERT_TRUE(settled(name(shot + "-shut"), open, true)) << "the Layers button did not shut the panel";
            }
            const auto shown = [&](const std::string& step, int tries) {
                if (step[0] == '#') return walk_->waitForItem(step.substr(1), tries);
                if (step[0] == '"') return textShown(step.substr(1), tries);
                return walk_->waitForView(step, tries);
            };
            for (std::size_t s = 0; s < presses.size(); ++s) {
                const std::string& step = presses[s];
                // A switch an earlier screen left on (crop's fields) is not pressed off again:
                // the screen's next step already shows.
                if (s + 1 < presses.size() && shown(presses[s + 1], 1)) continue;
                const std::optional<lumora::test::ShownBox> at = shown(step, 200);
                // A screen that still cannot be reached is judged as far as it is.
                if (!at) {
                    std::fprintf(stderr, "%s: no %s shown after the screens before it\n", shot.c_str(), step.c_str());
                    break;
                }
                clickAt(at->midX(), at->midY());
            }
            auto dialog = settled(name(shot + "-dialog"));
            ASSERT_TRUE(dialog);
            const auto tree = walk_->ask("tree views");
            ASSERT_TRUE(tree);
            const bool modal = !(*tree)["modal"].isNull();
            // Only where the Layers button is there to tap and the panel is not seen.
            if (!modal && !listed("editorLayerList") && walk_->waitForView("editorLayersButton", 3)) {
                const Box panel{list->x, list->y, list->x + list->w - 1, list->y + list->h - 1};
                // What of the panel the dialog's picture leaves out: its pixels that differ.
                const long gone = lumora::test::differing(*open, *dialog, panel);
                ++held;
                clickAt(layersButton->midX(), layersButton->midY());
                auto tapped = settled(name(shot + "-tapped"));
                ASSERT_TRUE(tapped);
                const long back = gone - lumora::test::differing(*open, *tapped, panel);
                EXPECT_GT(back, gone / 4) << shot << ": one tap on Layers did not show the panel (" << back
                                          << " of its " << gone << " hidden pixels drawn again)";
                clickAt(layersButton->midX(), layersButton->midY());
                auto again = settled(name(shot + "-tapped-again"));
                ASSERT_TRUE(again);
                const long shut = lumora::test::differing(*open, *again, panel);
                EXPECT_GT(shut, gone / 4) << shot << ": a second tap on Layers did not shut the panel (" << shut
                                          << " of its " << gone << " pixels changed)";
            }
            // The screen put away as a user does: Back until nothing is open over the editor,
            // and Back once more where that asks whether to leave it.
            for (int i = 0; i < 6 && !atRest(); ++i) xdo("key Escape");
            if (walk_->waitForIdle() && listed("closeNewlyModelPanelView")) xdo("key Escape");
            ASSERT_TRUE(atRest()) << "the screen did not close";
        }
        EXPECT_GT(held, 0) << "no screen of the list lay over the layers panel's place"
                           << (shutBefore ? " with the panel shut" : " with the panel open");
    }
}

// Eight alt-wheel notches in over the photo and eight out again: the photo is back at the
// zoom and place it had; zoomed in under the bottom bars it does not show through them (notch by notch, the snapped zoom steps and whole offsets piled up
// and left another zoom).
TEST_P(LumoraControlsXTest, TheWheelsNotchesInAndOutReturnToTheZoom) {
    start({photo_.string()});
    auto editor = openedPhoto(name("wheel-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    const Box b = photoBox(*editor);
    const std::string at =
        std::to_string(b.left + (b.right - b.left) / 3) + " " + std::to_string(b.top + (b.bottom - b.top) / 3);
    auto notches = [&](int button) {
        std::string words = "mousemove --sync " + at + " keydown alt";
        for (int i = 0; i < 8; ++i) words += " click " + std::to_string(button);
        xdo(words + " keyup alt");
    };
    notches(4);
    auto in = settled(name("wheel-in"), editor, true, 60,
                      [&](const Picture& p) { return photoBox(p).right - photoBox(p).left > b.right - b.left; });
    ASSERT_TRUE(in) << "eight notches did not zoom in";
    // The bottom bars now lie over the photo and show none of it: they are as they were over
    // the canvas's ground (two 1-pixel seams where their slices met showed the photo).
    const Box bars{0, height_ - px(kBottomBar), width_ - 1, height_ - 1};
    EXPECT_EQ(lumora::test::differing(*editor, *in, bars), 0) << "the photo shows through the bottom bars";
    notches(5);
    const int inWidth = photoBox(*in).right - photoBox(*in).left;
    auto out = settled(name("wheel-out"), in, true, 60,
                       [&](const Picture& p) { return photoBox(p).right - photoBox(p).left < inWidth; });
    ASSERT_TRUE(out) << "eight notches back did not zoom out";
    const Box back = photoBox(*out);
    EXPECT_EQ(back.left, b.left);
    EXPECT_EQ(back.right, b.right) << "the photo's width came back " << back.right - back.left << ", not "
                                   << b.right - b.left;
    EXPECT_EQ(back.top, b.top);
    EXPECT_EQ(back.bottom, b.bottom);
}

// The layers panel, opened by its button at the bottom bar's right, ends above the bar
// with its tool options; its Add button, pressed where it is drawn (60 units into the
// panel, 48 above its bottom), opens the panel of new layers in the middle of the window.
TEST_P(LumoraControlsXTest, LayersPanelButtonsLieAboveTheBottomBar) {
    start({photo_.string()});
    auto editor = openedPhoto(name("layers-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    clickAt(width_ - px(22), height_ - px(22));
    auto layers = settled(name("layers-open"), editor, true);
    ASSERT_TRUE(layers) << "the layers panel did not open";
    // The panel's extent down its middle column (212 units wide, 8 from the right edge).
    const int column = width_ - px(8 + 106);
    int bottom = -1;
    for (int y = 0; y < height_; ++y)
        if (layers->at(column, y) != editor->at(column, y)) bottom = y;
    const int barTop = height_ - px(kBottomBar);
    ASSERT_GT(bottom, 0) << "no layers panel at its place";
    EXPECT_LE(bottom, barTop - px(4)) << "the layers panel runs under the bottom bar";
    clickAt(width_ - px(8 + 212 - 60 - 22), bottom - px(26));
    const Box middle{width_ / 2 - px(100), height_ / 2 - px(60), width_ / 2 + px(100), height_ / 2 + px(60)};
    EXPECT_TRUE(settledIn(name("layers-add"), *layers, middle)) << "Add did not answer where it is drawn";
}

// A 4096 x 4096 document of 20 layers is in big mode (its layers hold only the part in
// view, redrawn from their pixels after each change of pan and zoom): a pan, a pinch and a
// fling (released while the drag moves fast) show it while they move, the band the picture
// at rest moved by the drag within 2/255 where it is one colour, and it comes back to rest
// where the drag left it. Before, each step of the gesture redrew every layer (most of a
// second a step in a release build). The document is made here, of pieces of 700 x 700 (a
// full-size layer costs its opening in this build most of a minute).
class LumoraBigCanvasMotionXTest : public LumoraCanvasMotionXTest {
protected:
    static constexpr int kBigSide = 4096, kBigLayers = 20, kPiece = 700;
    static constexpr std::uint32_t kBigGround = 0x406080;
    // The top layer's colour (opaque, over all the others).
    static std::uint32_t pieceColour(int i) { return (i * 0x2B1F3Du + 0x204060u) & 0xFFFFFF; }

    fs::path bigDocument() {
        using projectfile::QKProjectLayer;
        projectfile::QKProjectData data;
        data.width = kBigSide;
        data.height = kBigSide;
        data.selectedLayerIndex = kBigLayers - 1;
        for (int i = 0; i < kBigLayers; ++i) {
            const std::uint32_t colour = 0xFF000000u | pieceColour(i);
            data.layers.push_back(QKProjectLayer{"Piece " + std::to_string(i), true, i % 4 == 0 ? 0.5 : 1, 0, false,
                                                 (i * 577) % (kBigSide - kPiece), (i * 1031) % (kBigSide - kPiece),
                                                 kPiece, kPiece, app::test::solid(kPiece, kPiece, colour)});
        }
        projectfile::QKProjectFile::thumbnailSize(kBigSide, kBigSide, data.thumbnailWidth, data.thumbnailHeight);
        data.thumbnail = app::test::solid(data.thumbnailWidth, data.thumbnailHeight, 0xFF000000 | kBigGround);
        std::string error;
        const auto bytes = projectfile::QKProjectFile::writeToBytes(data, error);
        EXPECT_EQ(error, "");
        const fs::path file = files_.path() / "big.kldx";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    }

    // A document as a user has one: `layers` full layers of `side` x `side` of photo-like
    // pixels (gradients, noise, alpha falling off and transparent runs), written a layer at a
    // time; its thumbnail one colour, so no picture of the project screen passes for it.
    fs::path photoDocument(const std::string& name, int side, int layers) {
        projectfile::QKProjectData data;
        data.width = side;
        data.height = side;
        data.selectedLayerIndex = layers - 1;
        for (int i = 0; i < layers; ++i)
            data.layers.push_back(
                projectfile::QKProjectLayer{"Photo " + std::to_string(i), true, 1, 0, false, 0, 0, side, side, {}});
        projectfile::QKProjectFile::thumbnailSize(side, side, data.thumbnailWidth, data.thumbnailHeight);
        data.thumbnail = app::test::solid(data.thumbnailWidth, data.thumbnailHeight, 0xFF000000 | kBigGround);
        const fs::path file = files_.path() / name;
        std::ofstream out(file, std::ios::binary);
        std::string error;
        EXPECT_TRUE(projectfile::QKProjectFile::write(
            data,
            [&](std::size_t i) { return editor::app::test::photoPixels(side, side, static_cast<std::uint32_t>(i)); },
            [&](std::span<const std::uint8_t> block) {
                out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
                return bool(out);
            },
            error, std::max(1u, std::thread::hardware_concurrency() / 4)))
            << error;
        return file;
    }
    // A photo document's picture in the band: four squares spread over it each of many
    // colours (the project screen, a bare canvas and a coarse grey stand-in are of few).
    bool showsPhoto(const Picture& p) const {
        const Box b = band();
        const int side = px(24);
        for (const double fx : {0.3, 0.7})
            for (const double fy : {0.3, 0.7}) {
                const int x0 = b.left + int((b.right - b.left) * fx) - side / 2;
                const int y0 = b.top + int((b.bottom - b.top) * fy) - side / 2;
                std::vector<std::uint32_t> colours;
                for (int y = y0; y < y0 + side; ++y)
                    for (int x = x0; x < x0 + side; ++x) colours.push_back(p.at(x, y));
                std::sort(colours.begin(), colours.end());
                if (std::unique(colours.begin(), colours.end()) - colours.begin() < 48) return false;
            }
        return true;
    }

    // Of the places a gesture brought into the band (`before` maps a place of `moving` to
    // where it showed when the gesture began, outside the band), those where `after`, the
    // release's picture, is one colour four pixels around and not the canvas's `ground`: how
    // many `moving` shows farther than a coarse picture may stray (24/255, which the ground
    // fails), and how many were judged, below `top`. `after` may lie within two pixels, and
    // a pinch's zoom about (cx, cy) within its snap, of where `moving` has them.
    struct Brought {
        int off = -1, judged = 0;
    };
    Brought brought(const Picture& moving, const Picture& after, std::uint32_t ground,
                    const std::function<std::pair<double, double>(int, int)>& before, int cx, int cy, bool zoomed,
                    int top = 0) const {
        auto close = [](std::uint32_t a, std::uint32_t b) {
            for (int shift : {0, 8, 16})
                if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 24) return false;
            return true;
        };
        const Box b = band();
        auto inside = [&](double x, double y) { return x >= b.left && x <= b.right && y >= b.top && y <= b.bottom; };
        std::vector<std::pair<int, int>> places;
        for (int y = std::max(b.top, top) + 4; y <= b.bottom - 4; y += 2)
            for (int x = b.left + 4; x <= b.right - 4; x += 2) {
                const auto [bx, by] = before(x, y);
                if (inside(bx, by) || close(after.at(x, y), ground)) continue;
                bool one = true;
                for (int d : {-4, -2, 2, 4})
                    one = one && after.at(x + d, y) == after.at(x, y) && after.at(x, y + d) == after.at(x, y) &&
                          after.at(x + d, y + d) == after.at(x, y) && after.at(x + d, y - d) == after.at(x, y);
                if (one) places.emplace_back(x, y);
            }
        Brought out;
        out.judged = int(places.size());
        const int zooms = zoomed ? 8 : 0;
        for (int z = -zooms; z <= zooms; ++z)
            for (int sy = -2; sy <= 2; ++sy)
                for (int sx = -2; sx <= 2; ++sx) {
                    const double f = 1 + 0.005 * z;
                    int off = 0;
                    for (const auto& [x, y] : places) {
                        const int mx = int(std::lround(cx + f * (x - cx))) + sx;
                        const int my = int(std::lround(cy + f * (y - cy))) + sy;
                        off += !inside(mx, my) || !close(moving.at(mx, my), after.at(x, y));
                    }
                    if (out.off < 0 || off < out.off) out.off = off;
                }
        return out;
    }
};

TEST_P(LumoraBigCanvasMotionXTest, ABigDocumentShowsWhilePannedPinchedAndFlung) {
    start({bigDocument().string()});
    // Opened once the editor's slide has ended; a slow start held one early picture of it
    // three captures running.
    walk_->waitForIdle();
    auto rest = settled(name("motion-big"), std::nullopt, false, 120,
                        [&](const Picture& p) { return shows(p, pieceColour(kBigLayers - 1)); });
    ASSERT_TRUE(rest) << "the big document did not open";
    const int x = width_ / 2, y = (px(kTopBar) + height_ - px(kBottomBar)) / 2;
    const int dx = px(30), dy = px(20);

    xdo("keydown alt mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
    for (int step = 1; step <= 6; ++step)
        xdo("mousemove --sync " + std::to_string(x + dx * step / 6) + " " + std::to_string(y + dy * step / 6));
    EXPECT_EQ(heldPicture(name("motion-big-pan"), *rest, dx, dy), 0)
        << "places of the big document the band did not show in the middle of a pan";
    xdo("mouseup 1 keyup alt");
    auto panned = settled(name("motion-big-panned"), rest, true, 120);
    ASSERT_TRUE(panned) << "the pan did not end at rest";
    EXPECT_EQ(differing(*rest, steadyPlaces(*rest), *panned, dx, dy, 0), 0)
        << "the big document at rest after the pan is not where the drag left it";

    const Scale zoomed = pinch(x, y);
    EXPECT_EQ(heldPicture(name("motion-big-pinch"), *panned, 0, 0, px(kTopBar + 100), zoomed), 0)
        << "places of the big document the band did not show in the middle of a pinch";
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    const std::string label = zoomLabelWhileHeld("motion-big-pinch-label");
    // Its percentage: tesseract reads the sign at this size as one thing or another.
    EXPECT_TRUE(!label.empty() && std::isdigit(static_cast<unsigned char>(label[0])))
        << "the zoom label does not show in the middle of a pinch: it reads \"" << label << "\"";
    xdo("mouseup 1 keyup alt");
    auto pinched = settled(name("motion-big-pinched"), std::nullopt, false, 120);
    ASSERT_TRUE(pinched) << "the pinch did not end at rest";

    // Fling: a fast swipe, seen halfway and right after its release.
    const auto [held, released] = swipe("motion-big-fling", *pinched, x, y, -dx, -dy, px(kTopBar + 100));
    EXPECT_EQ(held, 0) << "places of the big document the band did not show in the middle of a fling";
    EXPECT_EQ(released, 0) << "places of the big document the band did not show right after a fling";
    auto flung = settled(name("motion-big-flung"), std::nullopt, false, 120);
    ASSERT_TRUE(flung) << "the fling did not end at rest";
    EXPECT_EQ(differing(*pinched, steadyPlaces(*pinched), *flung, -dx, -dy, px(kTopBar + 100)), 0)
        << "the big document at rest after the fling is not where the drag left it";
    // Pinched and flung, the document reaches under the bottom bar, which hides it as it
    // hides a small one.
    EXPECT_EQ(barShowsThrough(*flung, *rest), 0) << "the big document shows through the bottom bar's row of buttons";

    // What a gesture brings into view shows the document, coarse, not the canvas's ground,
    // until the release draws it sharp. Before, it was the ground from press to release. The
    // pan is tried again (back and forth) while idle frames may still be making the coarse
    // picture; a pinch that zooms out follows.
    const std::uint32_t ground = rest->at(band().left + 1, band().top + 1);
    std::optional<Picture> shown = flung;
    Brought panIn;
    for (int attempt = 0; attempt < 4 && panIn.off != 0; ++attempt) {
        const int sx = (attempt % 2 ? -3 : 3) * dx, sy = (attempt % 2 ? -3 : 3) * dy;
        const auto steady = steadyPlaces(*shown);
        xdo("keydown alt mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
        for (int step = 1; step <= 6; ++step)
            xdo("mousemove --sync " + std::to_string(x + sx * step / 6) + " " + std::to_string(y + sy * step / 6));
        auto held = waitFor(
            name("motion-big-pan-in"),
            [&](const Picture& p) { return differing(*shown, steady, p, sx, sy, 0, 7) == 0; }, 30);
        xdo("mouseup 1 keyup alt");
        ASSERT_TRUE(held) << "the big document did not follow the pan";
        auto after = settled(name("motion-big-pan-in-after"), shown, true, 120);
        ASSERT_TRUE(after) << "the pan did not end at rest";
        panIn = brought(
            *held, *after, ground, [&](int mx, int my) { return std::pair<double, double>(mx - sx, my - sy); }, 0, 0,
            false);
        shown = after;
    }
    EXPECT_GT(panIn.judged, 200) << "the pan brought too little of the document into view to judge";
    EXPECT_EQ(panIn.off, 0) << "places a pan brought into view did not show the document in its middle";

    // The pinch too, zoomed back in between tries (the picture's last rows come last).
    Brought pinchIn;
    for (int attempt = 0; attempt < 4 && pinchIn.off != 0; ++attempt) {
        if (attempt > 0) {
            pinch(x, y);
            xdo("mouseup 1 keyup alt");
            shown = settled(name("motion-big-pinch-out-again"), shown, true, 120);
            ASSERT_TRUE(shown) << "the pinch did not end at rest";
        }
        const auto steady = steadyPlaces(*shown);
        xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 keydown alt");
        for (int step = 0; step <= 5; ++step)
            xdo("mousemove --sync " + std::to_string(x + px(40) - px(20) * step / 5) + " " + std::to_string(y));
        const Scale out{0.5, x, y};
        auto held = waitFor(
            name("motion-big-pinch-out"),
            [&](const Picture& p) { return differing(*shown, steady, p, 0, 0, px(kTopBar + 100), 7, out) == 0; }, 30);
        xdo("mouseup 1 keyup alt");
        ASSERT_TRUE(held) << "the big document did not follow the pinch";
        auto after = settled(name("motion-big-pinch-out-after"), shown, true, 120);
        ASSERT_TRUE(after) << "the pinch did not end at rest";
        pinchIn = brought(
            *held, *after, ground,
            [&](int mx, int my) { return std::pair<double, double>(x + (mx - x) / 0.5, y + (my - y) / 0.5); }, x, y,
            true, px(kTopBar + 100));
        shown = after;
    }
    EXPECT_GT(pinchIn.judged, 200) << "the pinch brought too little of the document into view to judge";
    EXPECT_EQ(pinchIn.off, 0) << "places a pinch brought into view did not show the document in its middle";
    flung = shown;

    // GPU View shows the big document where the canvas did, within 2/255 where it is one
    // colour, and gives the canvas back.
    auto gpu = toggleGPUView("motion-big-gpu");
    ASSERT_TRUE(gpu) << "GPU View did not come to rest";
    EXPECT_EQ(differing(*flung, steadyPlaces(*flung), *gpu, 0, 0, 0), 0)
        << "places of the big document GPU View did not show as the canvas did";
    auto canvas = toggleGPUView("motion-big-gpu-back");
    ASSERT_TRUE(canvas) << "the canvas did not come back from GPU View";
    EXPECT_EQ(differing(*flung, steadyPlaces(*flung), *canvas, 0, 0, 0), 0)
        << "places of the big document the canvas did not show after GPU View";

    // The 3D view, by a double click on the current layer in the layers panel: the longest run
    // down the list's right edge of a colour other than the rows' own is its highlight.
    clickAt(width_ - px(22), height_ - px(22));
    auto panel = settled(name("motion-big-layers"), canvas, true, 120);
    ASSERT_TRUE(panel) << "the layers panel did not open";
    const int edge = width_ - px(30), listTop = px(kTopBar + 2), listBottom = height_ - px(kBottomBar + 4);
    // The highlight's middle row and its height.
    auto highlight = [&](const Picture& p) {
        std::map<std::uint32_t, int> counts;
        for (int y = listTop; y < listBottom; ++y) ++counts[p.at(edge, y)];
        const std::uint32_t rows =
            std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        std::pair<int, int> best{-1, 0};
        for (int y = listTop + 1, run = 0; y < listBottom; ++y) {
            run = p.at(edge, y) != rows && p.at(edge, y) == p.at(edge, y - 1) ? run + 1 : 0;
            if (run > best.second) best = {y - run / 2, run};
        }
        return best;
    };
    const std::pair<int, int> shownLit = highlight(*panel);
    const int current = shownLit.first, lit = shownLit.second;
    ASSERT_GT(lit, px(20)) << "no current layer highlighted in the layers panel";
    xdo("mousemove --sync " + std::to_string(width_ - px(220 - 6 - 100)) + " " + std::to_string(current) +
        " click --repeat 2 --delay 120 1");
    auto zlayers = settled(name("motion-big-3d"), panel, true, 120);
    ASSERT_TRUE(zlayers) << "the double click on the current layer changed nothing";
    // The stack seen from the front at the start: each layer's piece in its colour, the opaque
    // ones within 2/255.
    for (int i : {kBigLayers - 3, kBigLayers - 2, kBigLayers - 1})
        EXPECT_GT(lumora::test::scan(*zlayers, Colours::near(pieceColour(i), 2)).count, 1000)
            << "the 3D view does not show the piece of layer " << i;
    // Done: the editor as it was, the canvas within 2/255 and the panel open with the same
    // layer highlighted in the same place (its edge rows may take another fraction of a pixel).
    clickAt(px(32), px(22));
    const Box canvasBand{0, px(kTopBar) + 2, width_ - px(220) - 2, height_ - px(kBottomBar) - 3};
    EXPECT_TRUE(waitFor(
        name("motion-big-3d-done"),
        [&](const Picture& p) {
            const auto [at, height] = highlight(p);
            if (std::abs(at - current) > 1 || std::abs(height - lit) > 2) return false;
            for (int y = canvasBand.top; y <= canvasBand.bottom; ++y)
                for (int x = canvasBand.left; x <= canvasBand.right; ++x)
                    if (!near(p.at(x, y), panel->at(x, y))) return false;
            return true;
        },
        120))
        << "Done did not give back the editor and its layers panel as they were";
    stop();
}

// The running program's own frame clock, logged where LUMORA_FRAME_LOG names a file: during
// a pinch and then a pan (alt from the press) held on the 1024 x 768 photo the frame ticks
// come at the motion rate, none sooner than the cadence allows and none inside the one
// before, and the moves draw (the log's event lines); released, the idle rate comes back.
// Before, the pan's press waited seconds behind the pinch (the pointer left where it was
// pressed again) and its ticks came at the idle rate. bench/frame_times.sh sets
// LUMORA_FRAME_BENCH=1: a long pinch and pan on the photo and on a 4096 x 4096 project of 20
// full layers of photo-like pixels, printing the p50 and p99 of the intervals and of the work inside each tick and each
// event, and the project's pinch's release with the frames to the end of the work it left;
// then a stroke over the project, with the ticks from its release to its commit's end.
class LumoraFrameLogXTest : public LumoraBigCanvasMotionXTest {
protected:
    struct Frame {
        double start = 0, interval = 0, work = 0, fps = 0;
    };
    struct Log {
        std::vector<Frame> ticks, events;
    };
    // Read on from the last call's end: the whole log parsed at each poll (thousands of lines
    // after the pinches) took a good part of the cores the program's frames were measured on.
    const Log& frames(const fs::path& file) {
        std::ifstream in(file);
        in.seekg(logRead_);
        std::string line;
        // A line without its end is still being written: it is read whole next time.
        while (std::getline(in, line) && !in.eof()) {
            logRead_ = in.tellg();
            Frame f;
            char kind[8] = {};
            if (line.empty() || line[0] == '#') continue;
            if (std::sscanf(line.c_str(), "%7s %lf %lf %lf %lf", kind, &f.start, &f.interval, &f.work, &f.fps) != 5)
                continue;
            (std::string(kind) == "tick" ? log_.ticks : log_.events).push_back(f);
        }
        return log_;
    }
    // What was logged while a pinch of at least `steps` moves was held (a plain press, alt
    // before the drag moves), from its first drawn move; it is held until
    // `wanted` ticks are in (or half a minute has passed: this build takes long over its first).
    // With `pan`, alt is held from the press: the one-finger pan, which moves the picture.
    // With `release`, what was logged from the release on comes there too, until the work it
    // left is done (five ticks running without work).
    Log pinch(const fs::path& file, int steps, std::size_t wanted, bool pan = false, Log* release = nullptr) {
        const int x = width_ / 2, y = (px(kTopBar) + height_ - px(kBottomBar)) / 2;
        // The press waits until the program takes it: idle ticks logged meanwhile are not
        // the gesture's.
        if (walk_) walk_->waitForIdle();
        const Log before = frames(file);
        const std::string at = std::to_string(x) + " " + std::to_string(y);
        // A gesture before this one may have left the pointer at the press: a synced move to
        // where the pointer already is holds the press back for seconds (no motion to wait for).
        xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y - px(30)));
        xdo(pan ? "keydown alt mousemove --sync " + at + " mousedown 1"
                : "mousemove --sync " + at + " mousedown 1 keydown alt");
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        auto drop = [](std::vector<Frame>& v, std::size_t n) {
            v.erase(v.begin(), v.begin() + std::ptrdiff_t(std::min(v.size(), n)));
        };
        // The gesture's own: the two ticks after the press left out, and any tick before its
        // first drawn move (on busy cores idle ticks still come before the press is taken),
        // with the one after it: that tick was already due at the rate before.
        auto gesture = [&](Log log) {
            drop(log.ticks, before.ticks.size() + 2);
            drop(log.events, before.events.size());
            if (!log.events.empty()) {
                while (!log.ticks.empty() && log.ticks.front().start < log.events.front().start)
                    log.ticks.erase(log.ticks.begin());
                drop(log.ticks, 1);
            }
            return log;
        };
        Log held;
        for (int step = 1;; ++step) {
            const int out = step % 20 < 10 ? step % 20 : 20 - step % 20;
            xdo("mousemove --sync " + std::to_string(x + px(4) * out) + " " + std::to_string(y));
            const Log& now = frames(file);
            if (step >= steps && (gesture(now).ticks.size() >= wanted || std::chrono::steady_clock::now() > limit)) {
                held = now;
                break;
            }
        }
        xdo("mouseup 1 keyup alt");
        if (release) {
            const std::size_t ticks = held.ticks.size(), events = held.events.size();
            until([&] { return quiet(frames(file), ticks); }, 120);
            *release = frames(file);
            drop(release->ticks, ticks);
            drop(release->events, events);
        }
        return gesture(held);
    }
    // At least ten ticks logged past the first `from`, the last five without work.
    static bool quiet(const Log& log, std::size_t from) {
        if (log.ticks.size() < from + 10) return false;
        for (std::size_t i = log.ticks.size() - 5; i < log.ticks.size(); ++i)
            if (log.ticks[i].work >= 1) return false;
        return true;
    }
    static double percentile(std::vector<double> v, double p) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
    }
    // A stroke with the brush (the editor's tool at the start) zigzagging over most of the
    // band, and the ticks from its release (or with `fromPress` its press) to the end of its
    // commit (five ticks running without work: the rate may drop to the idle one before it ends).
    Log stroke(const fs::path& file, bool fromPress = false) {
        const int left = px(40), right = width_ - px(40), top = px(kTopBar + 40),
                  bottom = height_ - px(kBottomBar + 40);
        std::size_t before = frames(file).ticks.size();
        xdo("mousemove --sync " + std::to_string(left) + " " + std::to_string(top) + " mousedown 1");
        for (int i = 1; i <= 12; ++i)
            xdo("mousemove --sync " + std::to_string(i % 2 ? right : left) + " " +
                std::to_string(top + (bottom - top) * i / 12));
        if (!fromPress) before = frames(file).ticks.size();
        xdo("mouseup 1");
        until([&] { return quiet(frames(file), before); }, 120);
        Log out = frames(file);
        out.ticks.erase(out.ticks.begin(), out.ticks.begin() + std::ptrdiff_t(std::min(out.ticks.size(), before)));
        out.events.clear();
        return out;
    }
    void print(const char* what, const Log& held) const {
        double load[1] = {-1};
        getloadavg(load, 1);
        for (const auto* kind : {&held.ticks, &held.events}) {
            std::vector<double> intervals, work, rates;
            for (const Frame& f : *kind)
                intervals.push_back(f.interval), work.push_back(f.work), rates.push_back(f.fps);
            // An event's first interval reaches back before the pinch.
            if (kind == &held.events && !intervals.empty()) intervals.erase(intervals.begin());
            if (kind->empty()) continue;
            const auto over = std::count_if(work.begin(), work.end(), [](double w) { return w > 1000 / 60.0; });
            // The bound: no frame's work past a frame of the display's 60 Hz.
            std::printf(
                "frame times, %d x %d window, %s, %s: %zu, interval p50 %.1f ms p99 %.1f ms, work p50 %.1f ms p99 "
                "%.1f ms max %.1f ms, %td past 16.7 ms (bound 0: %s), rate asked %g to %g fps (load %.2f)\n",
                width_, height_, what, kind == &held.ticks ? "ticks" : "drawn events", kind->size(),
                percentile(intervals, 0.5), percentile(intervals, 0.99), percentile(work, 0.5), percentile(work, 0.99),
                percentile(work, 1), over, over == 0 ? "met" : "missed", percentile(rates, 0), percentile(rates, 1),
                load[0]);
        }
    }
    std::optional<Picture> opened(const std::string& artifact, const std::function<bool(const Picture&)>& some) {
        std::optional<Picture> last;
        int same = 0;
        return waitFor(
            artifact,
            [&](const Picture& p) {
                same = some(p) && last && last->rgb == p.rgb ? same + 1 : 0;
                last = p;
                return same >= 2;
            },
            120);
    }
    Log log_;
    std::streamoff logRead_ = 0;
};

TEST_P(LumoraFrameLogXTest, APinchsAndAPansFramesAreLoggedAtTheMotionRate) {
    const char* benchAsked = std::getenv("LUMORA_FRAME_BENCH");
    const bool bench = benchAsked && std::string(benchAsked) == "1";
    const fs::path file = files_.path() / "frames.log";
    env_.set("LUMORA_FRAME_LOG", file.c_str());
    start({document(false).string()});
    ASSERT_TRUE(opened(name("frames-photo"), [](const Picture& p) { return photoBox(p).right > 0; }))
        << "the photo did not open";
    const double rate = editor::app::QKEditorView::MOTION_FRAME_RATE;
    auto expectMotionRate = [&](const Log& held) {
        const auto& ticks = held.ticks;
        ASSERT_GE(ticks.size(), 5u) << "too few frame ticks logged while the gesture was held";
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "tick " << i << " at " << ticks[i].start << " ms");
            EXPECT_EQ(ticks[i].fps, rate) << "the gesture's frame rate";
            EXPECT_GE(ticks[i].work, 0);
            EXPECT_LT(ticks[i].work, 5000);
            EXPECT_GT(ticks[i].interval, 0);
            EXPECT_LT(ticks[i].interval, 5000);
            if (i == 0) continue;
            EXPECT_NEAR(ticks[i].interval, ticks[i].start - ticks[i - 1].start, 0.01);
            EXPECT_GE(ticks[i].interval, ticks[i - 1].work - 0.01) << "a tick began inside the one before";
        }
        // A late tick is followed by a sooner one, but the cadence allows no more than the rate.
        EXPECT_GE(ticks.back().start - ticks.front().start, double(ticks.size() - 2) * 1000 / rate)
            << "more ticks than the frame rate allows";
        EXPECT_FALSE(held.events.empty()) << "the gesture's moves drew nothing";
        for (const Frame& e : held.events) EXPECT_TRUE(e.work >= 0 && e.work < 5000) << e.work;
    };
    // The pinch zooms about the press; the pan after it moves the picture without zooming.
    const Log pinched = pinch(file, bench ? 200 : 8, 5);
    {
        SCOPED_TRACE("pinch");
        expectMotionRate(pinched);
    }
    const Log panned = pinch(file, bench ? 200 : 8, 5, true);
    {
        SCOPED_TRACE("pan");
        expectMotionRate(panned);
    }
    // Released, the program ticks at its idle rate again.
    const std::size_t released = frames(file).ticks.size();
    EXPECT_TRUE(until([&] { return frames(file).ticks.size() >= released + 3; }, 30)) << "no ticks after the release";
    const Log after = frames(file);
    ASSERT_FALSE(after.ticks.empty());
    EXPECT_LT(after.ticks.back().fps, rate) << "the motion rate held after the release";
    if (!bench) return;
    print("1024 x 768 photo, pinch", pinched);
    print("1024 x 768 photo, pan", panned);
    stop();
    // Full layers of photo-like pixels, as a user's document has: solid pieces compress to
    // nothing and draw from a few tiles, and their frames were quick where a real one's are not.
    start({photoDocument("photo20.kldx", kBigSide, kBigLayers).string()});
    ASSERT_TRUE(opened(name("frames-big"), [this](const Picture& p) { return showsPhoto(p); }))
        << "the big document did not open";
    Log release;
    print("4096 x 4096 project of 20 layers, pinch", pinch(file, 200, 5, false, &release));
    print("4096 x 4096 project of 20 layers, a pinch's release to the end of its work", release);
    print("4096 x 4096 project of 20 layers, pan", pinch(file, 200, 5, true));
    print("4096 x 4096 project of 20 layers, a stroke's release to its commit's end", stroke(file));
}

// bench/frame_times.sh: the first stroke after an open of the 4096 x 4096 project of 20
// layers and a second one after it, each from its press to its commit's end, in runs of a
// start each (LUMORA_FRAME_STROKE_RUNS, 3 unless given). The first stroke's press and its
// first tenth of a second took 18-54 ms ticks in 9 of 22 runs where a second stroke's did not.
TEST_P(LumoraFrameLogXTest, AFirstStrokeAfterAnOpenKeepsToTheFrameAsASecondDoes) {
    const char* benchAsked = std::getenv("LUMORA_FRAME_BENCH");
    if (!benchAsked || std::string(benchAsked) != "1") GTEST_SKIP() << "a benchmark: bench/frame_times.sh";
    const char* runsAsked = std::getenv("LUMORA_FRAME_STROKE_RUNS");
    const int runs = runsAsked ? std::max(1, std::atoi(runsAsked)) : 3;
    const fs::path file = files_.path() / "frames.log";
    env_.set("LUMORA_FRAME_LOG", file.c_str());
    const fs::path document = photoDocument("photo20.kldx", kBigSide, kBigLayers);
    // A start with a pinch before: the tool's options, over the band at the first start, go
    // with the first gesture and stay away.
    start({this->document(false).string()});
    ASSERT_TRUE(opened(name("frames-first-photo"), [](const Picture& p) { return photoBox(p).right > 0; }))
        << "the photo did not open";
    pinch(file, 8, 5);
    walk_->waitForIdle();
    stop();
    struct Tally {
        int runs = 0, missed = 0;
        double worst = 0;
    } first, second;
    auto count = [](Tally& t, const Log& log) {
        double worst = 0;
        for (const Frame& f : log.ticks) worst = std::max(worst, f.work);
        ++t.runs;
        t.missed += worst > 1000 / 60.0;
        t.worst = std::max(t.worst, worst);
    };
    for (int run = 1; run <= runs; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        std::error_code ignored;
        fs::remove(file, ignored);
        log_ = {};
        logRead_ = 0;
        start({document.string()});
        ASSERT_TRUE(opened(name("frames-first-stroke"), [this](const Picture& p) { return showsPhoto(p); }))
            << "the big document did not open";
        // As a user begins: once the picture shows and the program takes input.
        walk_->waitForIdle();
        const Log one = stroke(file, true);
        print("4096 x 4096 project of 20 layers, the first stroke after the open, its press to its commit's end", one);
        const Log two = stroke(file, true);
        print("4096 x 4096 project of 20 layers, a second stroke, its press to its commit's end", two);
        count(first, one), count(second, two);
        stop();
    }
    double load[1] = {-1};
    getloadavg(load, 1);
    for (const auto& [what, t] : {std::pair{"the first stroke after an open", first}, {"a second stroke", second}})
        std::printf(
            "frame times, %d x %d window, %s: %d runs, %d with a tick past 16.7 ms, worst tick %.1f ms (bound: no "
            "tick past 16.7 ms: %s) (load %.2f)\n",
            width_, height_, what, t.runs, t.missed, t.worst, t.missed == 0 ? "met" : "missed", load[0]);
}

// bench/flip_times.sh sets LUMORA_FLIP_BENCH=1: Flip Horizontal pressed on the rotate panel
// over a 4096 x 4096 project of 20 full layers of photo-like pixels, five times, each
// printing the seconds from the press (just before the press is sent) to the first capture of
// the flipped picture that then stays (once the capture is read), and the frames the
// program logged from the press to then (their work in ms).
TEST_P(LumoraFrameLogXTest, AFlipOfTheBigProjectShowsItsPicture) {
    const char* benchAsked = std::getenv("LUMORA_FLIP_BENCH");
    if (!benchAsked || std::string(benchAsked) != "1") GTEST_SKIP() << "a benchmark: bench/flip_times.sh";
    const fs::path file = files_.path() / "frames.log";
    env_.set("LUMORA_FRAME_LOG", file.c_str());
    const fs::path document = photoDocument("photo20.kldx", kBigSide, kBigLayers);
    start({document.string()});
    auto shown =
        settled(name("flip-opened"), std::nullopt, false, 1200, [this](const Picture& p) { return showsPhoto(p); });
    ASSERT_TRUE(shown) << "the big document did not open";
    walk_->waitForIdle();
    for (int run = 1; run <= 5; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        auto before = settled(name("flip-before"));
        ASSERT_TRUE(before);
        const std::size_t ticks = frames(file).ticks.size(), events = frames(file).events.size();
        std::chrono::steady_clock::time_point tapped{};
        ASSERT_NO_FATAL_FAILURE(pressRotate("rotateDocumentFlipH", "flip-" + std::to_string(run), *before, &tapped));
        // The flipped photo: across its middle, the mean colour of each square of 16 pixels is
        // the one of the square mirrored from it before (the fine grain of the photo falls
        // on other pixels after the display's sampling).
        // The photo's extent across the band's middle: where the canvas's ground is not.
        const Box area = band();
        const int y = (area.top + area.bottom) / 2, side = 16;
        const std::uint32_t ground = before->at(area.left + 1, y);
        Box b{area.right, area.top, area.left, area.bottom};
        for (int x = area.left; x <= area.right; ++x)
            if (before->at(x, y) != ground) b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        ASSERT_LT(b.left, b.right) << "no photo across the band";
        const auto mean = [&](const Picture& p, int x0) {
            std::array<int, 3> sum{};
            for (int yy = y; yy < y + side; ++yy)
                for (int xx = x0; xx < x0 + side; ++xx)
                    for (int c = 0; c < 3; ++c) sum[std::size_t(c)] += int((p.at(xx, yy) >> (8 * c)) & 0xFF);
            for (int& v : sum) v /= side * side;
            return sum;
        };
        const auto mirrored = [&](const Picture& p) {
            int same = 0, all = 0;
            for (int x = b.left + 4; x + side <= b.right - 4; x += side, ++all) {
                const auto now = mean(p, x), then = mean(*before, b.right + b.left - x - side + 1);
                bool close = true;
                for (std::size_t c = 0; c < 3; ++c) close = close && std::abs(now[c] - then[c]) <= 16;
                same += close ? 1 : 0;
            }
            return all > 0 && same * 10 >= all * 9;
        };
        std::optional<Picture> last;
        std::chrono::steady_clock::time_point lastAt{};
        const bool flipped = bool(waitFor(
            name("flip-flipped-" + std::to_string(run)),
            [&](const Picture& p) {
                const auto now = std::chrono::steady_clock::now();
                if (!mirrored(p) || !showsPhoto(p)) {
                    last.reset();
                    return false;
                }
                if (last && last->rgb == p.rgb) return true;
                last = p;
                lastAt = now;
                return false;
            },
            600));
        ASSERT_TRUE(flipped) << "Flip Horizontal did not flip the picture";
        const Log& log = frames(file);
        std::vector<std::pair<Frame, const char*>> after;
        for (std::size_t i = ticks; i < log.ticks.size(); ++i) after.push_back({log.ticks[i], "tick"});
        for (std::size_t i = events; i < log.events.size(); ++i) after.push_back({log.events[i], "event"});
        std::sort(after.begin(), after.end(),
                  [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
        // In the program: from the press's event to the end of the item that drew the flip, the
        // longest logged after it.
        std::size_t drew = 0;
        for (std::size_t i = 0; i < after.size(); ++i)
            if (after[i].first.work > after[drew].first.work) drew = i;
        double pressAt = -1;
        for (std::size_t i = 0; i < drew; ++i)
            if (std::string(after[i].second) == "event") pressAt = after[i].first.start;
        const double inProgram =
            after.empty() || pressAt < 0 ? -1 : after[drew].first.start + after[drew].first.work - pressAt;
        std::string work;
        for (const auto& [f, kind] : after)
            if (f.work >= 1)
                work += std::string(" ") + kind + " at " + std::to_string(int(f.start)) + " for " +
                        std::to_string(int(f.work));
        double load[1] = {-1};
        getloadavg(load, 1);
        // The bound: OpenCV's flip of the 20 layers on five cores (BM_FlipDocument: 37 ms). The
        // captures' time holds the press's own sending and the capture's reading besides.
        const double seconds = std::chrono::duration<double>(lastAt - tapped).count();
        std::printf(
            "flip times, run %d: in the program, the press to the flipped picture drawn %.3f s (bound 0.040 s: "
            "%s); the press sent to the flipped picture captured %.3f s; items with work (ms):%s (load %.2f)\n",
            run, inProgram / 1000, inProgram > 0 && inProgram <= 40 ? "met" : "missed", seconds, work.c_str(), load[0]);
        walk_->waitForIdle();
    }
}

// A stroke over a document of several layers, and then a change to every layer: the window
// shows the document drawn whole each time (the layers under the painted one are kept as one
// picture while the stroke is drawn and committed; a picture that outlived a change to them
// would show them as they were).
class LumoraLayersBelowXTest : public LumoraBigCanvasMotionXTest {};

TEST_P(LumoraLayersBelowXTest, AStrokeOverLayersAndATurnAfterItShowTheDocumentDrawnWhole) {
    const fs::path file = photoDocument("layers.kldx", 1024, 3);
    const Box canvas{0, px(kTopBar) + 2, width_ - 1, height_ - px(kBottomBar) - 3};
    auto opened = [&](const std::string& what) {
        return settled(name(what), std::nullopt, false, 120, [this](const Picture& p) { return showsPhoto(p); });
    };
    // The turn from the document as it opens.
    start({file.string()});
    auto fresh = opened("below-fresh");
    ASSERT_TRUE(fresh) << "the document did not open";
    ASSERT_NO_FATAL_FAILURE(pressRotate("rotateDocumentCW", "below-fresh", *fresh));
    auto freshTurned = settled(name("below-fresh-turned"), fresh, true);
    ASSERT_TRUE(freshTurned) << "Turn Right 90 changed nothing";
    stop();

    start({file.string()});
    auto before = opened("below-editor");
    ASSERT_TRUE(before) << "the document did not open";
    std::optional<Picture> undone;
    ASSERT_NO_FATAL_FAILURE(strokeAndUndo("below-stroked", "below-undone", *before, canvas, undone));
    EXPECT_EQ(lumora::test::differing(*before, *undone, canvas), 0)
        << "the canvas after the stroke and its undo is not the document drawn whole";
    ASSERT_NO_FATAL_FAILURE(pressRotate("rotateDocumentCW", "below", *undone));
    auto turned = settled(name("below-turned"), undone, true);
    ASSERT_TRUE(turned) << "Turn Right 90 changed nothing";
    EXPECT_EQ(lumora::test::differing(*freshTurned, *turned, canvas), 0)
        << "after a stroke the turn shows otherwise than the turn of the document as it opened";
}

// A project opens to its picture the same way whether a file manager hands it over
// (`lumora FILE`) or it is tapped on the project screen: the handed-over file opened from
// its layers, as the tap does. Before, the hand-over read the whole file into memory, copied
// it and opened the copy: 3.5 to 4 times the time and 2.6 times the memory of the tap.
// bench/open_times.sh sets LUMORA_OPEN_BENCH=1: 20 full layers of 4096 x 4096, five runs of
// each path taking turns, each printing the seconds to the picture in the window (from the
// launch, or from the tap) and the program's peak memory over the layers' raw pixels.
class LumoraOpenXTest : public LumoraBigCanvasMotionXTest {
protected:
    struct Opened {
        double seconds = -1, peakOverRaw = -1;
    };
    // Seconds from `since` to the first capture of the picture that then stays (the next
    // capture the same), and the peak of the program's memory then.
    Opened openedPhoto(const std::string& artifact, std::chrono::steady_clock::time_point since, double rawBytes) {
        std::optional<Picture> last;
        std::chrono::steady_clock::time_point lastAt{};
        Opened out;
        const bool shown = bool(waitFor(
            artifact,
            [&](const Picture& p) {
                const auto now = std::chrono::steady_clock::now();
                if (!showsPhoto(p)) {
                    last.reset();
                    return false;
                }
                if (last && last->rgb == p.rgb) return true;
                last = p;
                lastAt = now;
                return false;
            },
            1200));
        if (!shown) return out;
        out.seconds = std::chrono::duration<double>(lastAt - since).count();
        out.peakOverRaw = double(statusKilobytes("VmHWM")) * 1024 / rawBytes;
        return out;
    }
    long statusKilobytes(const std::string& field) const {
        std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
        return -1;
    }
};

TEST_P(LumoraOpenXTest, AProjectHandedOverOpensAsATapOpensIt) {
    const char* benchAsked = std::getenv("LUMORA_OPEN_BENCH");
    const bool bench = benchAsked && std::string(benchAsked) == "1";
    const int side = bench ? 4096 : 1024, layers = bench ? 20 : 4, runs = bench ? 5 : 1;
    const double raw = double(side) * side * 4 * layers;
    const fs::path handed = photoDocument("Handed.kldx", side, layers);
    // The same file in the store, where the project screen lists it.
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    fs::create_directories(store);
    fs::create_hard_link(handed, store / "Listed.kldx");
    const app::test::GalleryScreen grid{width_, height_, false};
    const auto cell = grid.thumbMiddle(0);
    for (int run = 1; run <= runs; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        double load[1] = {-1};
        getloadavg(load, 1);
        const auto launched = std::chrono::steady_clock::now();
        start({handed.string()});
        const Opened byFile = openedPhoto(name("open-by-file"), launched, raw);
        EXPECT_GT(byFile.seconds, 0) << "the handed-over project did not show its picture";
        stop();

        start();
        ASSERT_TRUE(waitFor(
            name("open-listed"), [&](const Picture& p) { return p.at(cell.x, cell.y) == kBigGround; }, 600))
            << "the project is not listed";
        walk_->waitForIdle();
        const double screenOverRaw = double(statusKilobytes("VmRSS")) * 1024 / raw;
        const auto tapped = std::chrono::steady_clock::now();
        ProgramScreenTest::clickAt(cell.x, cell.y);
        const Opened byTap = openedPhoto(name("open-by-tap"), tapped, raw);
        EXPECT_GT(byTap.seconds, 0) << "the tapped project did not show its picture";
        stop();
        // The bounds: the picture within 1.6 s, the peak at most 0.6 x the layers' raw pixels.
        const auto met = [](const Opened& o) {
            return o.seconds > 0 && o.seconds <= 1.6 && o.peakOverRaw <= 0.6 ? "met" : "missed";
        };
        if (bench)
            std::printf(
                "open times, run %d: lumora FILE %.2f s peak %.2f x raw (bound 1.6 s, 0.6 x: %s); tap %.2f s peak "
                "%.2f x raw (bound 1.6 s, 0.6 x: %s) (the project screen before it %.2f) (load %.2f)\n",
                run, byFile.seconds, byFile.peakOverRaw, met(byFile), byTap.seconds, byTap.peakOverRaw, met(byTap),
                screenOverRaw, load[0]);
    }
}

std::string sizeName(const ::testing::TestParamInfo<Size>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraControlsXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {768, 1024}})), sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraPhotoFitXTest,
                         ::testing::Values(Size{1024, 768}, Size{768, 1024}, Size{1280, 800}, Size{800, 1280}),
                         sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraCanvasMotionXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {768, 1024}})), sizeName);
// CI runs the landscape size; bench/screen_tests_all_sizes.sh the others.
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraOpenXTest, ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}})), sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraBigCanvasMotionXTest, ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}})),
                         sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraFrameLogXTest, ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}})),
                         sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraLayersBelowXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {768, 1024}})), sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraMenusFitXTest, ::testing::ValuesIn([] {
                             auto sizes = lumora::test::sizesFor({{1024, 768}, {768, 1024}});
                             sizes.insert(sizes.begin(), Size{800, 800});
                             return sizes;
                         }()),
                         sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraStrokeRedrawXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1280, 800}, {768, 1024}})), sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraKeypadXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1280, 800}, {768, 1024}})), sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraLayersBesideToolPanelXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1280, 800}, {768, 1024}})), sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraPreviewPanelXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {768, 1024}})), sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraEveryPreviewPanelXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1280, 800}, {768, 1024}})), sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraGPUStrokeXTest, ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}})),
                         sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraGPUViewXTest,
                         ::testing::Values(Size{1280, 800}, Size{1024, 768}, Size{768, 1024}, Size{800, 1280}),
                         sizeName);

}  // namespace
}  // namespace app::controls_test
namespace app::controls_test {
namespace {

// The file dialog, from Open Image on the project screen of a user whose home holds two
// folders and three pictures: it opens at home, lists the folders first, lies inside the
// window (a portrait one too) and shows its bottom buttons whole.
class LumoraFileDialogXTest : public LumoraControlsXTest {
protected:
    static constexpr std::uint32_t kGround = 0x323232, kFace = 0x3D3D3D;
    static constexpr std::uint32_t kFolderIcon = 0xF3CC6A, kFileIcon = 0xFFFFFF;
    // The icons of the file list, top to bottom: 'F' a folder's, 'f' a file's.
    static std::string icons(const Picture& p) {
        int column = -1;
        for (int y = 0; y < p.height && column < 0; ++y)
            for (int x = 0; x < p.width && column < 0; ++x)
                if (p.at(x, y) == kFolderIcon || p.at(x, y) == kFileIcon) column = x;
        std::string out;
        char last = 0;
        for (int y = 0; column >= 0 && y < p.height; ++y) {
            char kind = 0;
            for (int x = std::max(0, column - 4); x < std::min(p.width, column + 24) && !kind; ++x)
                kind = p.at(x, y) == kFolderIcon ? 'F' : p.at(x, y) == kFileIcon ? 'f' : 0;
            if (kind && kind != last) out += kind;
            last = kind;
        }
        return out;
    }
    // The dialog's title bar: the topmost run of the face colour through the window's middle
    // wider than a third of the window (a button of the screen behind is narrower).
    static std::optional<Box> titleBar(const Picture& p) {
        for (int y = 0; y < p.height / 2; ++y) {
            if (p.at(p.width / 2, y) != kFace) continue;
            int left = p.width / 2, right = p.width / 2;
            while (left > 0 && p.at(left - 1, y) == kFace) --left;
            while (right < p.width - 1 && p.at(right + 1, y) == kFace) ++right;
            if (right - left > p.width / 3) return Box{left, y, right, y};
        }
        return std::nullopt;
    }
};

TEST_P(LumoraFileDialogXTest, OpensAtHomeWithFoldersFirstAndLiesWholeInTheWindow) {
    for (const char* folder : {"Zeta", "alpha"}) fs::create_directories(home_.path() / folder);
    for (const char* file : {"b.png", "A.png", "c.png"}) std::ofstream(home_.path() / file) << "x";
    start();
    ASSERT_TRUE(settled(name("dialog-projects"), std::nullopt, false, 150)) << "no project screen";
    // Open Image: the top bar's third button (Export, New; From Search is hidden here),
    // where the bar spreads them across the window.
    std::vector<std::pair<int, int>> topBar;
    ASSERT_TRUE(waitFor(name("dialog-projects"), [&](const Picture& p) {
        topBar = lumora::test::runsAlong(p, px(25), kGround, 1);
        return p.at(20, height_ - px(3)) == kGround && topBar.size() >= 3;
    })) << "no top bar";
    clickAt((topBar[2].first + topBar[2].second) / 2, px(25));
    std::string last;
    auto dialog = waitFor(name("dialog"), [&](const Picture& p) {
        const std::string now = icons(p);
        const bool steady = !now.empty() && now == last;
        last = now;
        return steady && titleBar(p);
    });
    ASSERT_TRUE(dialog) << "no file dialog";
    EXPECT_EQ(icons(*dialog), "FFfff") << "not the home folder's two folders, then its three pictures";
    const Box bar = *titleBar(*dialog);
    EXPECT_GT(bar.left, 0) << "the dialog runs off the window's left side";
    EXPECT_LT(bar.right, width_ - 1) << "the dialog runs off the window's right side";
    // OK, 50 units left of the dialog's right edge: below the file list, past the ground,
    // its button whole (24 units from its top line to its bottom line), ground under it.
    const int x = bar.right - px(50);
    int y = height_ / 2;
    while (y < height_ && dialog->at(x, y) != kGround) ++y;
    while (y < height_ && dialog->at(x, y) == kGround) ++y;
    ASSERT_LT(y, height_) << "no OK button";
    const int top = y;
    while (y < height_ && dialog->at(x, y) != kGround) ++y;
    EXPECT_NEAR(y - top, px(24), 2) << "OK is cut: " << y - top << " of " << px(24) << " pixels show";
    int ground = 0;
    while (y + ground < height_ && dialog->at(x, y + ground) == kGround) ++ground;
    EXPECT_GE(ground, px(8)) << "the dialog ends under its buttons";

    // Its 1-px frame (edge grey, 1.6 pixels wide at these zooms: a pixel of it at least
    // 0x48 where the line crosses) runs whole along its four edges: found beside the title
    // bar's ends and above its middle, the bottom edge where the right one ends. The docked
    // window's ground, left at its drawn size over the dialog, hid the top left 200 x 100
    // units of it.
    auto lit = [&](int px_, int py) {
        if (px_ < 0 || py < 0 || px_ >= width_ || py >= height_) return false;
        const std::uint32_t c = dialog->at(px_, py);
        return std::max({c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF}) >= 0x48;
    };
    auto crossed = [&](int px_, int py, bool across) {
        return lit(px_, py) || (across ? lit(px_ - 1, py) || lit(px_ + 1, py) : lit(px_, py - 1) || lit(px_, py + 1));
    };
    auto firstLit = [&](int px_, int py, int dx, int dy) -> std::optional<int> {
        for (int i = 0; i <= px(3); ++i)
            if (lit(px_ + dx * i, py + dy * i)) return dx ? px_ + dx * i : py + dy * i;
        return std::nullopt;
    };
    const int row = bar.top + px(8), middle = (bar.left + bar.right) / 2;
    const auto left = firstLit(bar.left, row, -1, 0), right = firstLit(bar.right, row, 1, 0);
    const auto frameTop = firstLit(middle, bar.top, 0, -1);
    ASSERT_TRUE(left && right && frameTop)
        << "no frame beside the title bar (" << bar.left << ".." << bar.right << " at " << bar.top << "): left "
        << left.has_value() << ", right " << right.has_value() << ", top " << frameTop.has_value();
    int bottom = *frameTop;
    while (bottom + 1 < height_ && crossed(*right, bottom + 1, true)) ++bottom;
    ASSERT_GT(bottom - *frameTop, px(100)) << "the frame's right edge ends at " << bottom;
    int gaps[4] = {0, 0, 0, 0};  // top, right, bottom, left
    for (int px_ = *left; px_ <= *right; ++px_) {
        gaps[0] += !crossed(px_, *frameTop, false);
        gaps[2] += !crossed(px_, bottom, false);
    }
    for (int py = *frameTop; py <= bottom; ++py) {
        gaps[1] += !crossed(*right, py, true);
        gaps[3] += !crossed(*left, py, true);
    }
    const char* edges[] = {"top", "right", "bottom", "left"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(gaps[i], 0) << "the frame's " << edges[i] << " edge misses " << gaps[i] << " pixels (the dialog at "
                              << *left << ".." << *right << ", " << *frameTop << ".." << bottom << ")";
}

// A name the file list has room for shows whole, read from the window, in a portrait
// window too (there the name column was 60 units, and "Mango.png" read "Mango...."); the
// list leaves out what it can spare instead. A name too long for any room is shortened,
// its start still read.
TEST_P(LumoraFileDialogXTest, NamesThatFitTheListShowWhole) {
    ASSERT_TRUE(lumora::test::findProgram("tesseract")) << "tesseract is not installed (scripts/setup)";
    const std::string longName = "A picture whose name runs on far longer than any list could show it.png";
    // In the list's order: names in a reader's order.
    const std::vector<std::string> names{longName, "Holiday 2024.jpg", "Mango.png", "Sunset beach.png"};
    for (const auto& file : names) std::ofstream(home_.path() / file) << "x";
    start();
    ASSERT_TRUE(settled(name("names-projects"), std::nullopt, false, 150)) << "no project screen";
    std::vector<std::pair<int, int>> topBar;
    ASSERT_TRUE(waitFor(name("names-projects"), [&](const Picture& p) {
        topBar = lumora::test::runsAlong(p, px(25), kGround, 1);
        return p.at(20, height_ - px(3)) == kGround && topBar.size() >= 3;
    })) << "no top bar";
    clickAt((topBar[2].first + topBar[2].second) / 2, px(25));
    std::string last;
    auto dialog = waitFor(name("names-dialog"), [&](const Picture& p) {
        const std::string now = icons(p);
        const bool steady = now.size() == names.size() && now == last;
        last = now;
        return steady && titleBar(p);
    });
    ASSERT_TRUE(dialog) << "no file dialog listing the " << names.size() << " pictures: " << last;
    const Box bar = *titleBar(*dialog);
    // Each file icon's rows, top to bottom, and its line read from the icon's right to the
    // dialog's right edge.
    int column = -1;
    for (int y = 0; y < height_ && column < 0; ++y)
        for (int x = 0; x < width_ && column < 0; ++x)
            if (dialog->at(x, y) == kFileIcon) column = x;
    std::vector<std::pair<int, int>> rows;
    for (int y = 0; y < height_; ++y) {
        bool icon = false;
        for (int x = column; x < std::min(width_, column + px(16)) && !icon; ++x) icon = dialog->at(x, y) == kFileIcon;
        if (icon && (rows.empty() || rows.back().second < y - 1))
            rows.emplace_back(y, y);
        else if (icon)
            rows.back().second = y;
    }
    ASSERT_EQ(rows.size(), names.size()) << "file icons in the list";
    const int scale = std::max(1, int(std::lround(3 / zoom())));
    // Spaces aside: tesseract sets one at times where the letters lie apart ("2024. jpg").
    auto letters = [](std::string text) {
        std::erase(text, ' ');
        return text;
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const int left = column + px(18), top = rows[i].first - px(3), bottom = rows[i].second + px(3);
        const std::string said =
            lumora::test::wordsIn(*dialog, left, top, bar.right - px(10) - left, bottom - top + 1, scale,
                                  name("names-row" + std::to_string(i)), lumora::test::Layout::Line);
        if (names[i] == longName)
            EXPECT_EQ(letters(said).rfind(letters("A picture whose"), 0), 0u)
                << "the long name's start is not shown: \"" << said << "\"";
        else
            EXPECT_NE(letters(said).find(letters(names[i])), std::string::npos) << "the row reads \"" << said << "\"";
    }
}

// The editor's coach marks over the first photo opened: one bubble at a time, its arrow
// on its frame and the bubble inside the window; each tap brings the next, the last goes.
class LumoraCoachMarksXTest : public LumoraControlsXTest {
protected:
    LumoraCoachMarksXTest() { seenCoachMarks_.clear(); }
    static constexpr std::uint32_t kBubble = 0xF2F2F2;
    // The blue of the bubbles' frames and arrows (anti-aliased edges in), by region of `least`
    // pixels or more: a frame is a ring of many pixels; an arrow away from its frame is a
    // region of its own.
    static bool blue(std::uint32_t c) {
        const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return b > 0xC0 && g > 0x80 && r < g;
    }
    static std::vector<Box> blues(const Picture& p, int least) {
        std::vector<Box> out;
        for (const auto& region : lumora::test::regions(p, Colours::where(blue)))
            if (region.count >= least) out.push_back(region.box);
        return out;
    }
    std::vector<Box> frames(const Picture& p) const { return blues(p, px(600)); }
    // Where the bubble's fill begins (every fourth pixel looked at), or -1 with no bubble up:
    // cheap enough to ask of every picture.
    static int fillStart(const Picture& p) {
        const auto bubble = lumora::test::scan(p, Colours::exactly(kBubble), lumora::test::kEverywhere, 4);
        if (bubble.count <= 50) return -1;
        // The first pixel looked at: in the box's top row, at its least column there.
        for (int x = bubble.box.left; x <= bubble.box.right; x += 4)
            if (p.at(x, bubble.box.top) == kBubble) return bubble.box.top * p.width + x;
        return -1;
    }
    std::vector<Box> marks(const Picture& p) const { return blues(p, px(60)); }
};

TEST_P(LumoraCoachMarksXTest, TheEditorsCoachMarksComeOneAtATimeEachAtItsArrow) {
    start({photo_.string()});
    // A bubble up and where it was in the picture before (the fade-in over), or the photo
    // in its own colours without one.
    std::optional<int> last;
    auto steady = [&](const Picture& p, bool bubble) {
        const int now = fillStart(p);
        const bool same = last && *last == now;
        last = now;
        return bubble ? same && now >= 0 : now < 0 && photoBox(p).right > 0;
    };
    std::vector<Picture> shown;
    auto shot = waitFor(name("coach-1"), [&](const Picture& p) { return steady(p, true); });
    ASSERT_TRUE(shot) << "no coach marks over the first photo";
    for (int bubble = 1; bubble <= 3; ++bubble) {
        SCOPED_TRACE("bubble " + std::to_string(bubble));
        const auto frame = frames(*shot);
        ASSERT_EQ(frame.size(), 1u) << "bubbles at once";
        const Box& b = frame.front();
        EXPECT_TRUE(b.left > 0 && b.top > 0 && b.right < width_ - 1 && b.bottom < height_ - 1) << "off the window";
        for (const Picture& before : shown)
            EXPECT_NE(frames(before).front().top * width_ + frames(before).front().left, b.top * width_ + b.left)
                << "the same bubble again";
        shown.push_back(*shot);
        // A tap about the window's middle (a new place each time: a move to where the
        // pointer is already waits for a motion that never comes): the next bubble, or none
        // after the last.
        const int before = fillStart(*shot);
        clickAt(width_ / 2 + px(10) * bubble, height_ / 2);
        last.reset();
        if (bubble < 3) {
            shot = waitFor(name("coach-" + std::to_string(bubble + 1)),
                           [&](const Picture& p) { return steady(p, true) && fillStart(p) != before; });
            ASSERT_TRUE(shot) << "no next bubble after the tap";
        }
    }
    auto editor = waitFor(name("coach-gone"), [&](const Picture& p) { return steady(p, false); });
    ASSERT_TRUE(editor) << "the coach marks stayed after the last";
    // Each bubble's arrow on its frame: besides the editor's own blue (icons, the colour
    // swatch: the same boxes after the marks) one blue region, not a frame and an arrow apart.
    // (The bubble's body shows seams a pixel high at a zoom with a fraction, through which
    // the photo's blue shows: no arrow is that thin.)
    const auto own = marks(*editor);
    auto isOwn = [&](const Box& m) {
        if (m.bottom - m.top < 3 || m.right - m.left < 3) return true;
        return std::any_of(own.begin(), own.end(), [&](const Box& o) {
            return std::abs(o.left - m.left) <= 2 && std::abs(o.top - m.top) <= 2 && std::abs(o.right - m.right) <= 2 &&
                   std::abs(o.bottom - m.bottom) <= 2;
        });
    };
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto found = marks(shown[i]);
        EXPECT_EQ(std::count_if(found.begin(), found.end(), [&](const Box& m) { return !isOwn(m); }), 1)
            << "bubble " << i + 1 << ": its arrow stands away from it";
    }
}

// The question on leaving a changed new document (Escape, as the system's Back): its name
// field offers a name, and Save with the name cleared is refused with an alert, the
// question staying and nothing saved.
class LumoraSaveQuestionXTest : public LumoraControlsXTest {
protected:
    // The question's panel (420 x 150 units) in the middle of the stage; its parts by their
    // places in it, in units.
    int unitsX(double x) const { return px((width_ / zoom() - 420) / 2 + x); }
    int unitsY(double y) const { return px((height_ / zoom() - 150) / 2 + y); }
    // Pixels of the name field (20, 52, 380 wide; its box drawn from 58 to 71) unlike its
    // own ground, inside its frame: its text's ink (past the place of the caret at its start).
    int fieldInk(const Picture& p) const {
        const std::uint32_t ground = p.at(unitsX(380), unitsY(64));
        int ink = 0;
        for (int y = unitsY(60); y < unitsY(69); ++y)
            for (int x = unitsX(28); x < unitsX(390); ++x) {
                int d = 0;
                for (int shift : {0, 8, 16})
                    d += std::abs(int(p.at(x, y) >> shift & 0xFF) - int(ground >> shift & 0xFF));
                ink += d > 150;
            }
        return ink;
    }
};

TEST_P(LumoraSaveQuestionXTest, TheNameOfferedIsNotEmptyAndAnEmptyOneIsRefused) {
    start({photo_.string()});
    auto editor = openedPhoto(name("save-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    const Box b = photoBox(*editor);
    // A stroke across the red quarter, taken by the canvas: the document changed.
    const int y = b.top + (b.bottom - b.top) / 4;
    const std::optional<double> released = walk_->releases();
    ASSERT_TRUE(released) << "the walk channel does not answer";
    xdo("mousemove --sync " + std::to_string(b.left + px(20)) + " " + std::to_string(y) + " mousedown 1");
    for (int step = 1; step <= 8; ++step)
        xdo("mousemove --sync " + std::to_string(b.left + px(20 + 10 * step)) + " " + std::to_string(y));
    xdo("mouseup 1");
    std::string why;
    ASSERT_TRUE(walk_->handledBy("QKEditorView", *released, why)) << "the canvas did not take the stroke: " << why;
    auto painted = settled(name("save-painted"), editor, true);
    ASSERT_TRUE(painted) << "the stroke did not paint";
    xdo("key Escape");
    auto question = settled(name("save-question"), painted, true);
    ASSERT_TRUE(question) << "no question on leaving";
    EXPECT_GT(fieldInk(*question), px(40)) << "the question offers an empty name";
    // The name cleared: a click at the field's end, then BackSpace past its length.
    clickAt(unitsX(395), unitsY(64));
    xdo("key --repeat 40 BackSpace");
    auto cleared = waitFor(name("save-cleared"), [&](const Picture& p) { return fieldInk(p) == 0; });
    ASSERT_TRUE(cleared) << "the name field did not empty";
    clickAt(unitsX(340), unitsY(121));  // Save
    auto refused = settled(name("save-refused"), cleared, true);
    ASSERT_TRUE(refused) << "nothing came of Save with an empty name";
    // An alert over the question: the picture changed about the middle, the editor still
    // under it (its top bar as it was) and no project written.
    EXPECT_EQ(pixelsIn(*refused, Box{0, 0, width_ - 1, px(40)}), pixelsIn(*cleared, Box{0, 0, width_ - 1, px(40)}))
        << "the editor went: the empty name was taken";
    const fs::path store = home_.path() / ".local/share/lumora/sync/files";
    std::error_code error;
    EXPECT_TRUE(!fs::exists(store, error) || fs::is_empty(store, error)) << "a project was saved without a name";
}

// The loupe of the colour panel's strip, pressed at the strip's top left corner and held
// (the picture taken mid-press): its whole ring inside the window, the magnified pixels
// inside the ring, nothing of them beyond it.
class LumoraLoupeXTest : public LumoraControlsXTest {
protected:
    static constexpr std::uint32_t kRing = 0xF2F2F2;
    static bool saturated(std::uint32_t c) {
        const int r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return std::max({r, g, b}) - std::min({r, g, b}) > 60;
    }
};

TEST_P(LumoraLoupeXTest, TheLoupeLiesWholeInTheWindowAndItsPixelsInItsRing) {
    start({photo_.string()});
    auto editor = openedPhoto(name("loupe-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    clickAt(width_ / 2, height_ - px(105));  // Color, the tool options' middle item
    auto panel = settled(name("loupe-panel"), editor, true);
    ASSERT_TRUE(panel) << "no colour panel";
    // The strip: the first row below the bar whose middle run of colour holds many colours
    // (the photo's rows hold two); its left edge along a row through it.
    auto run = [&](int y, int& from) {
        from = width_ / 2;
        while (from > 0 && saturated(panel->at(from - 1, y))) --from;
        std::vector<std::uint32_t> seen;
        for (int x = from; x < width_ && saturated(panel->at(x, y)); ++x)
            if (std::find(seen.begin(), seen.end(), panel->at(x, y)) == seen.end()) seen.push_back(panel->at(x, y));
        return seen.size();
    };
    int top = px(50), left = 0;
    while (top < height_ && (!saturated(panel->at(width_ / 2, top)) || run(top + px(30), left) < 50)) ++top;
    ASSERT_LT(top, height_) << "no colour strip";
    const int x = left + px(3), y = top + px(3);
    xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
    xdo("mousemove --sync " + std::to_string(x + 1) + " " + std::to_string(y));
    // The ring's light band: pixels of its colour the panel did not have.
    auto ring = [&](const Picture& p) {
        Box b{p.width, p.height, -1, -1};
        for (int yy = 0; yy < p.height; ++yy)
            for (int xx = 0; xx < p.width; ++xx)
                if (p.at(xx, yy) == kRing && panel->at(xx, yy) != kRing)
                    b = {std::min(b.left, xx), std::min(b.top, yy), std::max(b.right, xx), std::max(b.bottom, yy)};
        return b;
    };
    auto held = waitFor(
        name("loupe-held"), [&](const Picture& p) { return ring(p).right - ring(p).left > px(60); }, 60);
    xdo("mouseup 1");
    ASSERT_TRUE(held) << "no loupe while the strip is pressed";
    const Box b = ring(*held);
    EXPECT_GT(b.top, 0) << "the loupe is cut by the window's top";
    EXPECT_GT(b.left, 0) << "the loupe is cut by the window's left side";
    EXPECT_NEAR(b.bottom - b.top, b.right - b.left, 3) << "the ring is not whole";
    // Beyond the ring (46 units out from its middle, along the upper diagonals, where the
    // pick changes nothing else) the screen as it was: the magnified square's corners, 49.5
    // units out, do not show there.
    const double cx = (b.left + b.right) / 2.0, cy = (b.top + b.bottom) / 2.0, d = 46 * zoom() / std::sqrt(2.0);
    for (auto [sx, sy] : {std::pair{-1, -1}, {1, -1}}) {
        const int px0 = int(cx + sx * d), py0 = int(cy + sy * d);
        if (px0 < 0 || py0 < 0 || px0 >= width_ || py0 >= height_) continue;
        EXPECT_EQ(held->at(px0, py0), panel->at(px0, py0))
            << "the magnified square spills out of the ring at " << px0 << ", " << py0;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraSaveQuestionXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {800, 1280}})), sizeName);
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraLoupeXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1024, 768}, {800, 1280}})), sizeName);

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraCoachMarksXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1280, 800}, {768, 1024}})), sizeName);

INSTANTIATE_TEST_SUITE_P(Sizes, LumoraFileDialogXTest,
                         ::testing::Values(Size{1280, 800}, Size{1024, 768}, Size{768, 1024}, Size{800, 1280}),
                         sizeName);

}  // namespace
}  // namespace app::controls_test
namespace app::controls_test {
namespace {

using aeris::Value;
using lumora::test::WindowSize;

// A running program resized between the four sizes lays itself out as one started at the
// new size: the project screen and the editor, each judged after every resize through the
// program's walk channel and real presses. Every control it shows lies inside the window, a
// hit test at its middle returns it (a ground holding others, at the point of a 9 x 9 grid
// over it nearest its middle that reaches it), and a real press there starts its tracking;
// the pointer then slides off to the window's far corner and lifts, choosing nothing.
// Before, the project screen's bars kept the layout of the size the screen was shown at:
// a window grown wider left them in its left part, one made narrower cut them off.
class LumoraResizeXTest : public lumora::test::ProgramScreenTest {
protected:
    void SetUp() override {
        const WindowSize screen = lumora::test::kScreenForAllSizes;
        if (!openScreen(screen.width, screen.height)) return;
        app::test::storeStartupAnswers(home_.path());
        socket_ = (runtime_.path() / "walk.sock").string();
        environment({"LUMORA_WALK=" + socket_});
        channel_.emplace(socket_);
        photo_ = files_.path() / "photo.png";
        Picture p = lumora::test::solidPicture(800, 600, 0x8090A0);
        ASSERT_TRUE(lumora::test::writePNG(p, photo_));
    }
    // The program in a window of `size` (kept from a run before), opening `arguments`.
    void startAt(WindowSize size, const std::vector<std::string>& arguments) {
        lumora::test::storeWindowBounds(home_.path(), size);
        size_ = size;
        watch(LUMORA_BINARY, screen_->display(), size.width, size.height);
        start(arguments);
    }
    void resizeTo(WindowSize size) {
        size_ = size;
        watch(LUMORA_BINARY, screen_->display(), size.width, size.height);
        xdo(lumora::test::resizeWords(size));
    }
    std::string title() const { return std::to_string(size_.width) + "x" + std::to_string(size_.height); }

    // The tree once the stage has the window's size and the screen is at rest: no transition
    // or animation, the same objects three times running.
    std::optional<Value> settledTree(int tries = 400) {
        std::string last;
        int same = 0;
        for (int i = 0; i < tries && running(); ++i) {
            auto idle = channel_->ask("idle");
            auto tree = idle && idle->get("idle").asBool() ? channel_->ask("tree") : std::nullopt;
            const bool sized = tree && int((*tree)["stage"]["w"].asNumber()) == size_.width &&
                               int((*tree)["stage"]["h"].asNumber()) == size_.height;
            const std::string now =
                sized && !controlsOf(*tree).empty() ? aeris::JSON::stringify(tree->get("objects")) : "";
            same = !now.empty() && now == last ? same + 1 : 0;
            last = now;
            if (same >= 2) return tree;
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        return std::nullopt;
    }
    struct Area {
        double x = 0, y = 0, w = 0, h = 0;
        bool contains(const Area& o) const {
            return o.x >= x - 0.5 && o.y >= y - 0.5 && o.x + o.w <= x + w + 0.5 && o.y + o.h <= y + h + 0.5;
        }
    };
    static Area areaOf(const Value& o, const std::string& prefix) {
        return {o[prefix + "x"].asNumber(), o[prefix + "y"].asNumber(), o[prefix + "w"].asNumber(),
                o[prefix + "h"].asNumber()};
    }
    static std::string describe(const Value& o) {
        const Area b = areaOf(o, "win");
        char box[64];
        std::snprintf(box, sizeof box, " at %.0f,%.0f %.0fx%.0f", b.x, b.y, b.w, b.h);
        return (o["name"].asString().empty() ? "(unnamed)" : o["name"].asString()) + " (" + o["class"].asString() +
               ")" + box;
    }
    // The controls a user can press: views that are controls or leaves (not a plain picture,
    // text or frame), and grid tiles; none outside the modal view or the panel open on top.
    static std::vector<Value> controlsOf(const Value& tree) {
        std::vector<Value> out;
        const Value& objects = tree["objects"];
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const Value& o = objects.at(i);
            const std::string kind = o["kind"].asString(), cls = o["class"].asString();
            if (kind == "text" || o["outsideModal"].asBool() || o["outsidePanel"].asBool() || lumora::test::parked(o))
                continue;
            const bool decoration =
                !o["control"].asBool() && (cls == "NEBImageView" || cls == "NEBText" || cls == "NEBView");
            if ((o["control"].asBool() || o["leaf"].asBool()) && !decoration) out.push_back(o);
        }
        return out;
    }
    // The layout rules, judged on the screen shown at the size the window has now.
    void judge(const std::string& screen) {
        SCOPED_TRACE(screen + " at " + title());
        auto tree = settledTree();
        ASSERT_TRUE(tree) << "the stage did not take the window's size and come to rest";
        shown_[screen + " " + title()] = keysOf(*tree);
        auto shot = waitFor(
            "resize-" + screen + "-" + title() + ".png",
            [&](const Picture& p) { return p.width == size_.width && p.height == size_.height; }, 60);
        ASSERT_TRUE(shot) << "no picture of the window at its size";
        const double W = size_.width, H = size_.height;
        const auto controls = controlsOf(*tree);
        ASSERT_FALSE(controls.empty()) << "no control shown";
        struct Press {
            std::string owner;
            int index, x, y;
            std::string what;
        };
        std::vector<Press> presses;
        for (const Value& c : controls) {
            const Area b = areaOf(c, "win"), full = areaOf(c, "full");
            // Cut by the window: past an edge of it and drawn up to that edge (a list's
            // content its own mask cuts is not).
            const bool cut = (full.x < -0.5 && b.x < 0.5) || (full.y < -0.5 && b.y < 0.5) ||
                             (full.x + full.w > W + 0.5 && b.x + b.w > W - 0.5) ||
                             (full.y + full.h > H + 0.5 && b.y + b.h > H - 0.5);
            const bool off = b.x + b.w <= 0 || b.y + b.h <= 0 || b.x >= W || b.y >= H;
            EXPECT_FALSE(cut || off) << describe(c) << " is cut by the window's edge";
            if (off) continue;
            const bool tile = c["kind"].asString() == "item";
            const std::string owner = tile ? c["parent"].asString() : c["id"].asString();
            const int index = tile ? int(c["index"].asNumber()) : -1;
            std::string coveredBy;
            auto reaches = [&](double x, double y) {
                auto hit = channel_->ask("hit " + std::to_string(x) + " " + std::to_string(y));
                if (!hit) return false;
                if (tile) {
                    if ((*hit)["hit"]["id"].asString() == owner && int((*hit)["item"].asNumber()) == index) return true;
                } else {
                    const Value& chain = (*hit)["chain"];
                    for (std::size_t k = 0; k < chain.size(); ++k)
                        if (chain.at(k).asString() == owner) return true;
                }
                if (coveredBy.empty())
                    coveredBy = (*hit)["hit"].isNull() ? "nothing" : (*hit)["hit"]["name"].asString();
                return false;
            };
            bool ground = false;
            for (const Value& other : controls)
                if (other["id"].asString() != c["id"].asString() && b.contains(areaOf(other, "win"))) ground = true;
            const double cx = b.x + b.w / 2, cy = b.y + b.h / 2;
            std::optional<std::pair<double, double>> point;
            if (reaches(cx, cy)) {
                point = {{cx, cy}};
            } else if (ground) {
                double best = 1e18;
                for (int gy = 0; gy < 9; ++gy)
                    for (int gx = 0; gx < 9; ++gx) {
                        const double x = b.x + b.w * (gx + 0.5) / 9, y = b.y + b.h * (gy + 0.5) / 9;
                        const double d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                        if (d < best && reaches(x, y)) best = d, point = {{x, y}};
                    }
            }
            EXPECT_TRUE(point) << describe(c) << " is covered by " << coveredBy;
            // Grounds, tiles and the canvas are judged by their hit only: a press there takes
            // a tile (the control bar's chooses on the press) or paints.
            if (point && !ground && !tile && c["class"].asString() != "QKEditorView")
                presses.push_back({owner, index, int(point->first), int(point->second), describe(c)});
        }
        // The presses, each where the control is drawn.
        const auto keys = keysOf(*tree);
        for (const Press& press : presses) {
            xdo("mousemove --sync " + std::to_string(press.x) + " " + std::to_string(press.y) + " mousedown 1");
            std::optional<Value> last;
            auto taken = [&] {
                return last && (*last)["down"]["id"].asString() == press.owner &&
                       (press.index < 0 || int((*last)["item"].asNumber()) == press.index);
            };
            for (int i = 0; i < 40 && !taken(); ++i) {
                last = channel_->ask("last");
                if (!taken()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
            xdo("mousemove --sync " + std::to_string(press.x < W / 2 ? int(W) - 2 : 1) + " " +
                std::to_string(press.y < H / 2 ? int(H) - 2 : 1) + " mouseup 1");
            EXPECT_TRUE(taken()) << press.what << ": a press where it is drawn went to "
                                 << (last && !(*last)["down"].isNull() ? (*last)["down"]["name"].asString()
                                                                       : std::string("nothing"));
            auto now = settledTree(200);
            ASSERT_TRUE(now && keysOf(*now) == keys) << "the screen changed after a press on " << press.what;
        }
    }
    // The names of controls described by `keysOf`.
    static std::vector<std::string> namesOf(const std::vector<std::string>& keys) {
        std::vector<std::string> out;
        for (const auto& key : keys) out.push_back(key.substr(0, key.find(" (")));
        return out;
    }
    // The controls shown, each by its name, class and box.
    static std::vector<std::string> keysOf(const Value& tree) {
        std::vector<std::string> out;
        for (const Value& c : controlsOf(tree)) out.push_back(describe(c));
        std::sort(out.begin(), out.end());
        return out;
    }

    // The question open on top stands in the window's middle: its edges found by hit tests
    // from its name field outwards (a hit inside it names it in its chain).
    void expectQuestionCentred() {
        SCOPED_TRACE("the question at " + title());
        auto tree = settledTree();
        ASSERT_TRUE(tree && !(*tree)["panel"].isNull()) << "no question open";
        const std::string panel = (*tree)["panel"]["id"].asString();
        std::optional<Area> field;
        for (const Value& c : controlsOf(*tree))
            if (c["name"].asString() == "closeNewlyModelProjectName") field = areaOf(c, "win");
        ASSERT_TRUE(field) << "no name field on the question";
        auto inside = [&](double x, double y) {
            auto hit = channel_->ask("hit " + std::to_string(x) + " " + std::to_string(y));
            if (!hit) return false;
            const Value& chain = (*hit)["chain"];
            for (std::size_t k = 0; k < chain.size(); ++k)
                if (chain.at(k).asString() == panel) return true;
            return false;
        };
        // The last point inside going from `in` towards `out` along one axis.
        auto edge = [&](double in, double out, auto at) {
            if (at(out)) return out;
            while (std::abs(out - in) > 1) {
                const double mid = std::floor((in + out) / 2);
                (at(mid) ? in : out) = mid;
            }
            return in;
        };
        const double cx = field->x + field->w / 2, cy = field->y + field->h / 2;
        const double W = size_.width, H = size_.height;
        auto row = [&](double x) { return inside(x, cy); };
        auto column = [&](double y) { return inside(cx, y); };
        const double left = edge(cx, 0, row), right = edge(cx, W - 1, row);
        const double top = edge(cy, 0, column), bottom = edge(cy, H - 1, column);
        EXPECT_NEAR((left + right) / 2, W / 2, 3) << "from " << left << " to " << right;
        EXPECT_NEAR((top + bottom) / 2, H / 2, 3) << "from " << top << " to " << bottom;
    }
    // Leaves the editor for the project screen: Escape, then Don't Save on the question
    // about the new document. With `turning`, the question is judged in the middle of the
    // window, then turned to another size while it shows and back.
    void leaveEditor(std::optional<WindowSize> turning = std::nullopt) {
        xdo("key Escape");
        for (int i = 0; i < 200; ++i) {
            auto tree = settledTree();
            ASSERT_TRUE(tree) << "no question on leaving the editor";
            for (const Value& c : controlsOf(*tree))
                if (c["name"].asString() == "closeNewlyModelDontSaveButton") {
                    if (turning) {
                        const WindowSize back = size_;
                        ASSERT_NO_FATAL_FAILURE(expectQuestionCentred());
                        resizeTo(*turning);
                        ASSERT_NO_FATAL_FAILURE(expectQuestionCentred());
                        resizeTo(back);
                        ASSERT_NO_FATAL_FAILURE(expectQuestionCentred());
                        turning.reset();
                        break;
                    }
                    const Area b = areaOf(c, "win");
                    clickAt(int(b.x + b.w / 2), int(b.y + b.h / 2));
                    return;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        FAIL() << "no Don't Save on the question on leaving the editor";
    }
    // The controls each screen showed at each size ("editor 1280x800").
    std::map<std::string, std::vector<std::string>> shown_;
    WindowSize size_{1280, 800};
    lumora::test::TempDir files_;
    std::string socket_;
    std::optional<lumora::test::WalkChannel> channel_;
    fs::path photo_;
};

// The editor with a photo at each size in turn and back at the first, where it shows what
// it showed there at the start; then (Escape, Don't Save) the project screen, shown at the
// first size, the same way round the other sizes. The question on leaving stands in the
// window's middle, also once the window is turned while it shows.
TEST_F(LumoraResizeXTest, AResizedWindowLaysItselfOutAsOneStartedAtItsSize) {
    const auto& sizes = lumora::test::kWindowSizes;
    startAt(sizes.front(), {photo_.string()});
    for (const char* screen : {"editor", "projects"}) {
        if (screen == std::string("projects")) ASSERT_NO_FATAL_FAILURE(leaveEditor(sizes.back()));
        ASSERT_NO_FATAL_FAILURE(judge(screen));
        const auto first = shown_[screen + std::string(" ") + title()];
        for (std::size_t i = 1; i < sizes.size(); ++i) {
            resizeTo(sizes[screen == std::string("editor") ? i : sizes.size() - i]);
            ASSERT_NO_FATAL_FAILURE(judge(screen));
            // The project screen's buttons are the same at every size (wrapped onto more
            // rows in a narrow window, none lost past its edge).
            if (screen == std::string("projects"))
                EXPECT_EQ(namesOf(shown_[screen + std::string(" ") + title()]), namesOf(first))
                    << "the project screen at " << title() << " lost or gained controls";
        }
        resizeTo(sizes.front());
        ASSERT_NO_FATAL_FAILURE(judge(screen));
        EXPECT_EQ(shown_[screen + std::string(" ") + title()], first)
            << screen << ": back at " << title() << " it does not show what it showed there first";
    }
    // With the benches, each size from a start of its own: the same controls in the same
    // places as the resized window showed.
    if (!lumora::test::allSizesAsked()) return;
    for (const WindowSize& size : sizes) {
        stop();
        startAt(size, {photo_.string()});
        for (const char* screen : {"editor", "projects"}) {
            SCOPED_TRACE(std::string(screen) + " started at " + title());
            auto fresh = settledTree();
            ASSERT_TRUE(fresh) << "the screen did not come to rest";
            EXPECT_EQ(keysOf(*fresh), shown_[screen + std::string(" ") + title()]);
            if (screen == std::string("editor")) ASSERT_NO_FATAL_FAILURE(leaveEditor());
        }
    }
}

// Export with five channels (the cloud signed in to, the social network set up): each
// channel's label shows whole at each size, the bar wrapping onto more rows where the labels
// do not fit on one. Before, the buttons shared the bar's width evenly and five cut their
// labels ("Upload to Sky V"). The cloud's host is a port nothing listens on: the channels
// are offered by the settings alone.
TEST_F(LumoraResizeXTest, ExportsChannelsShowTheirLabelsWholeAtEverySize) {
    aeris::SharedObject::resetForTesting();
    aeris::File::setApplicationStoragePath(home_.path() / ".local" / "share" / "lumora");
    const std::string host = "localhost:" + std::to_string(ts::test::FreePort());
    app::test::storeCloudSignInHere(ts::test::FreePort());
    app::test::storeFrameworkSettingsHere(
        {{"Facebook_appID", "1357"}, {"Facebook_graphHost", host}, {"Facebook_webHost", host}});
    app::test::storeStartupAnswersHere(0, {"coachMarksModel", "coachMarksUploadToCloud", "coachMarksGallery"});
    aeris::SharedObject::resetForTesting();
    aeris::File::setApplicationStoragePath({});
    const auto& sizes = lumora::test::kWindowSizes;
    startAt(sizes.front(), {});
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (i > 0) resizeTo(sizes[i]);
        SCOPED_TRACE("Export at " + title());
        std::optional<Value> tree;
        std::map<std::string, std::string> names;  // id -> name of the channel buttons shown
        for (int attempt = 0; attempt < 20 && names.size() < 5; ++attempt) {
            tree = settledTree();
            ASSERT_TRUE(tree) << "the screen did not come to rest";
            names.clear();
            for (const Value& c : controlsOf(*tree)) {
                const std::string name = c["name"].asString();
                if (name.rfind("galleryChannel", 0) == 0 && name != "galleryChannelCancel")
                    names[c["id"].asString()] = name;
                // The channels are asked for once: Export is pressed while it shows.
                if (name == "galleryExportButton" && i == 0) {
                    const Area b = areaOf(c, "win");
                    clickAt(int(b.x + b.w / 2), int(b.y + b.h / 2));
                }
            }
        }
        ASSERT_EQ(names.size(), 5u) << "five channels to export to";
        const Area window{0, 0, double(size_.width), double(size_.height)};
        for (const Value& c : controlsOf(*tree)) {
            if (!names.count(c["id"].asString()) && c["name"].asString() != "galleryChannelCancel") continue;
            const Area b = areaOf(c, "win");
            EXPECT_TRUE(window.contains(b)) << describe(c) << " lies outside the window";
        }
        std::map<std::string, std::string> labels;
        const Value& objects = (*tree)["objects"];
        for (std::size_t k = 0; k < objects.size(); ++k) {
            const Value& t = objects.at(k);
            if (t["kind"].asString() != "text" || t["view"].isNull()) continue;
            auto button = names.find(t["view"].asString());
            if (button == names.end()) continue;
            labels[button->second] = t["text"].asString();
            const Area shown = areaOf(t, ""), full = areaOf(t, "full");
            EXPECT_LE(t["textWidth"].asNumber(), t["boxWidth"].asNumber() + 0.5)
                << '"' << t["text"].asString() << "\" is wider than its box on " << button->second;
            EXPECT_GE(shown.w, full.w - 0.5) << '"' << t["text"].asString() << "\" is cut on " << button->second;
        }
        EXPECT_EQ(labels.size(), names.size()) << "a channel button shows no label";
        ASSERT_TRUE(waitFor(
            "resize-export-" + title() + ".png",
            [&](const Picture& p) { return p.width == size_.width && p.height == size_.height; }, 60));
    }
}

// A document of twelve layers, its bottom one current (the list's last row), with the layers
// panel open while the window turns from portrait to landscape and back: at each size every
// control lies in the window uncovered and answers a press (Add and Info above the bottom
// bar with its tool options), and the current layer's row shows whole in the list. Before,
// the panel kept the height it was given when it opened: turned to landscape its buttons
// lay under the bottom bar.
// An effect's panel open while the window turns to portrait and back keeps inside the window,
// its Cancel and Apply whole, the photo in view beside it, and the window's picture shows its
// bar and slider as they are when they open at that size; Cancel then gives the photo back
// where it was. The panel kept its landscape place (Apply and Cancel outside the window),
// the slider its landscape track (cut at the portrait window's edge), and Cancel left the
// photo shrunk off centre.
// Each window size turned: 1280 x 800 to 800 x 1280, and 1024 x 768 to 768 x 1024.
class LumoraTurnXTest : public LumoraResizeXTest,
                        public ::testing::WithParamInterface<std::pair<WindowSize, WindowSize>> {};

TEST_P(LumoraTurnXTest, APanelOpenWhileTheWindowTurnsStaysInItAndCancelGivesThePictureBack) {
    const WindowSize landscape = GetParam().first, portrait = GetParam().second;
    startAt(landscape, {photo_.string()});
    auto tree = settledTree();
    ASSERT_TRUE(tree && (*tree)["document"].isMap()) << "the editor did not come to rest";
    const Area before = areaOf((*tree)["document"], "win");
    auto press = [&](const lumora::test::ShownBox& b) {
        xdo("mousemove --sync " + std::to_string(b.midX()) + " " + std::to_string(b.midY()) + " click 1");
    };
    // The panel's buttons by their texts, uncovered.
    auto text = [&](const Value& t, const std::string& what) -> std::optional<Value> {
        const Value& objects = t["objects"];
        for (std::size_t i = 0; i < objects.size(); ++i)
            if (objects.at(i)["kind"].asString() == "text" && objects.at(i)["text"].asString() == what &&
                !objects.at(i)["beneath"].asBool())
                return objects.at(i);
        return std::nullopt;
    };
    auto openSaturation = [&] {
        auto adjustments = channel_->waitForView("editorAdjustmentsButton");
        ASSERT_TRUE(adjustments) << "no Adjustments button";
        press(*adjustments);
        auto tile = channel_->waitForItem("Saturation");
        ASSERT_TRUE(tile) << "no Saturation tile";
        press(*tile);
        ASSERT_TRUE(channel_->waitForShown([&](const Value& t) { return text(t, "Cancel"); })) << "no Saturation panel";
    };
    // The open panels as the window's picture shows them: each one's box and the pixels
    // inside it (its rounded corners, where the photo shows, left out).
    auto panelsShown = [&](const std::string& artifact) {
        std::vector<std::vector<std::uint32_t>> panels;
        auto at = settledTree();
        auto shot = waitFor(
            artifact, [&](const Picture& p) { return p.width == size_.width && p.height == size_.height; }, 60);
        if (!at || !shot) return panels;
        const int in = 8;
        for (std::size_t i = 0; i < (*at)["panels"].size(); ++i) {
            const Area b = areaOf((*at)["panels"].at(i), "win");
            std::vector<std::uint32_t> pixels{std::uint32_t(b.x), std::uint32_t(b.y), std::uint32_t(b.w),
                                              std::uint32_t(b.h)};
            for (int y = int(b.y) + in; y < int(b.y + b.h) - in; ++y)
                for (int x = int(b.x) + in; x < int(b.x + b.w) - in; ++x)
                    pixels.push_back(x < shot->width && y < shot->height ? shot->at(x, y) : 0xFF000000u);
            panels.push_back(std::move(pixels));
        }
        return panels;
    };
    // Each panel's box, for a failure's message.
    const auto boxesOf = [](const std::vector<std::vector<std::uint32_t>>& panels) {
        std::string said;
        for (const auto& p : panels)
            said += "[" + std::to_string(p[0]) + "," + std::to_string(p[1]) + " " + std::to_string(p[2]) + "x" +
                    std::to_string(p[3]) + "]";
        return said;
    };
    ASSERT_NO_FATAL_FAILURE(openSaturation());
    const auto opened = panelsShown("turn-panel-opened-" + title() + ".png");
    ASSERT_EQ(opened.size(), 2u) << "the effect's bar and its slider";
    std::vector<std::vector<std::uint32_t>> turned;
    for (const WindowSize& size : {portrait, landscape}) {
        resizeTo(size);
        tree = settledTree();
        ASSERT_TRUE(tree) << "the stage did not take the window's size at " << title();
        const auto laid = panelsShown("turn-panel-" + title() + ".png");
        if (size.width == portrait.width) turned = laid;
        if (size.width == landscape.width)
            EXPECT_TRUE(laid == opened) << "turned back to " << title()
                                        << ", the panels are not as they opened: " << boxesOf(opened) << " then "
                                        << boxesOf(laid);
        const Area window{0, 0, double(size.width), double(size.height)};
        for (const char* button : {"Cancel", "Apply"}) {
            const auto shown = text(*tree, button);
            ASSERT_TRUE(shown) << button << " is not shown at " << title();
            EXPECT_TRUE(window.contains(areaOf(*shown, "full"))) << button << " lies outside the window at " << title();
        }
        // The photo in the window and beside the panels, nine tenths of it at least.
        const Area doc = areaOf((*tree)["document"], "win");
        std::vector<Area> panels;
        for (std::size_t i = 0; i < (*tree)["panels"].size(); ++i)
            panels.push_back(areaOf((*tree)["panels"].at(i), "win"));
        int shown = 0;
        for (int gy = 0; gy < 40; ++gy)
            for (int gx = 0; gx < 40; ++gx) {
                const double x = doc.x + doc.w * (gx + 0.5) / 40, y = doc.y + doc.h * (gy + 0.5) / 40;
                const Area point{x, y, 0, 0};
                shown += window.contains(point) &&
                         std::none_of(panels.begin(), panels.end(), [&](const Area& p) { return p.contains(point); });
            }
        EXPECT_GE(shown, 1440) << "of 1600 points of the photo " << shown << " show at " << title();
    }
    const auto cancel = channel_->waitForShown([&](const Value& t) { return text(t, "Cancel"); });
    ASSERT_TRUE(cancel);
    press(*cancel);
    ASSERT_TRUE(channel_->waitForShown([&](const Value& t) -> std::optional<Value> {
        if (text(t, "Cancel")) return std::nullopt;
        return t["document"];
    })) << "Cancel did not close the panel";
    tree = settledTree();
    ASSERT_TRUE(tree && (*tree)["document"].isMap());
    const Area after = areaOf((*tree)["document"], "win");
    EXPECT_NEAR(after.x, before.x, 1.5);
    EXPECT_NEAR(after.y, before.y, 1.5);
    EXPECT_NEAR(after.w, before.w, 1.5) << "the photo is not back at its size";
    EXPECT_NEAR(after.h, before.h, 1.5);
    // Turned, the panels were laid out as they are when they open in the turned window: the
    // slider's track whole inside it (it kept its landscape length, cut at the window's edge).
    resizeTo(portrait);
    ASSERT_TRUE(settledTree()) << "the stage did not take the window's size at " << title();
    ASSERT_NO_FATAL_FAILURE(openSaturation());
    EXPECT_TRUE(panelsShown("turn-panel-opened-" + title() + ".png") == turned)
        << "turned to " << title() << ", the panels are not as they open there";
}

INSTANTIATE_TEST_SUITE_P(Turns, LumoraTurnXTest,
                         testing::Values(std::pair<WindowSize, WindowSize>{{1280, 800}, {800, 1280}},
                                         std::pair<WindowSize, WindowSize>{{1024, 768}, {768, 1024}}),
                         [](const testing::TestParamInfo<std::pair<WindowSize, WindowSize>>& info) {
                             return std::to_string(info.param.first.width) + "x" +
                                    std::to_string(info.param.first.height);
                         });

// Every panel, bar, keypad and list of the editor the screen walk reaches (by the same
// presses), opened while the window turns to its other shape and back: at each size every
// control the walk channel lists lies whole inside the window and a hit test where it is
// drawn reaches it (Apply, Cancel, a keypad's keys, the layers panel's buttons); then Cancel
// (or Escape where the panel has none) pressed where it is drawn gives the picture back its
// box. Levels with the layers panel, the crop keypad, the brush options and the text panel
// kept their old width and place: Apply, Cancel or the keypad's right column lay outside
// the window, and after Cancel the picture stood off centre under the layers panel.
class LumoraEveryPanelTurnXTest : public LumoraTurnXTest {
protected:
    // Each row's panel opened, the window turned and back, then closed; a failure a row.
    void turnEach(const std::vector<std::pair<std::string, std::vector<std::string>>>& panels);
    // One row's presses, the turns and the close: "" or what failed; `rest` takes the tree
    // the close came to rest with.
    std::string turnRow(const std::vector<std::string>& presses, const Area& before, std::optional<Value>& rest);
    // The editor as a start leaves it: its tree's objects as text, less what names them by
    // address (a new start's differ), and its picture at rest.
    struct Started {
        std::string objects;
        Picture shot;
    };
    std::optional<Started> started() {
        auto tree = settledTree();
        std::optional<Picture> last;
        auto shot = waitFor("turn-every-started-" + title() + ".png", [&](const Picture& p) {
            const bool same = last && last->rgb == p.rgb;
            last = p;
            return same;
        });
        if (!tree || !shot) return std::nullopt;
        return Started{objectsWithoutAddresses(*tree), std::move(*shot)};
    }
    // The program at rest as its start left it, the same objects where they were and the same
    // picture, so that the next row may begin in it. `now`: the tree the row's close came to
    // rest with, nothing pressed since.
    bool backAsStarted(const Started& start, const std::optional<Value>& now) {
        if (!now || objectsWithoutAddresses(*now) != start.objects) return false;
        return waitFor(
                   "turn-every-back-" + title() + ".png", [&](const Picture& p) { return p.rgb == start.shot.rgb; }, 10)
            .has_value();
    }
    // A press where a walk step is drawn: a view by its name, "\"words" a text, "#title" a tile.
    // "!turns": the window turned and straight back, before anything comes to rest.
    bool step(const std::string& what) {
        if (what == "!turns") {
            const WindowSize now = size_;
            resizeTo({now.height, now.width});
            resizeTo(now);
            return true;
        }
        std::optional<lumora::test::ShownBox> at;
        if (what[0] == '"')
            at =
                channel_->waitForShown([&](const Value& t) { return lumora::test::shownText(t, what.substr(1)); }, 100);
        else if (what[0] == '#')
            at = channel_->waitForItem(what.substr(1), 100);
        else
            at = channel_->waitForView(what, 100);
        if (!at) return false;
        const std::optional<double> before = channel_->releases();
        xdo("mousemove --sync " + std::to_string(at->midX()) + " " + std::to_string(at->midY()) + " click 1");
        if (before) channel_->waitForRelease(*before);
        return true;
    }
    // What the window shows at rest is whole and answers where drawn: "" or what failed.
    std::string wholeAndReached() {
        auto tree = settledTree();
        if (!tree) return "the stage did not take the window's size and come to rest";
        const double W = size_.width, H = size_.height;
        std::string failed;
        const auto controls = controlsOf(*tree);
        for (const Value& c : controls) {
            const Area b = areaOf(c, "win"), full = areaOf(c, "full");
            const bool cut = (full.x < -0.5 && b.x < 0.5) || (full.y < -0.5 && b.y < 0.5) ||
                             (full.x + full.w > W + 0.5 && b.x + b.w > W - 0.5) ||
                             (full.y + full.h > H + 0.5 && b.y + b.h > H - 0.5);
            const bool off = b.x + b.w <= 0 || b.y + b.h <= 0 || b.x >= W || b.y >= H;
            if (cut || off) {
                failed += describe(c) + (off ? " lies outside the window; " : " is cut by the window's edge; ");
                continue;
            }
            // Grounds that hold others are reached through them.
            bool ground = false;
            for (const Value& other : controls)
                if (other["id"].asString() != c["id"].asString() && b.contains(areaOf(other, "win"))) ground = true;
            if (ground || c["class"].asString() == "QKEditorView") continue;
            const bool tile = c["kind"].asString() == "item";
            auto hit = channel_->ask("hit " + std::to_string(b.x + b.w / 2) + " " + std::to_string(b.y + b.h / 2));
            bool reached = false;
            if (hit && tile) {
                reached = (*hit)["hit"]["id"].asString() == c["parent"].asString() &&
                          int((*hit)["item"].asNumber()) == int(c["index"].asNumber());
            } else if (hit) {
                const Value& chain = (*hit)["chain"];
                for (std::size_t k = 0; k < chain.size() && !reached; ++k)
                    reached = chain.at(k).asString() == c["id"].asString();
            }
            if (!reached)
                failed += describe(c) + " is covered by " +
                          (hit && !(*hit)["hit"].isNull() ? (*hit)["hit"]["name"].asString() : "nothing") + "; ";
        }
        return failed;
    }
};

// Every screen of the editor the walk judges, by the walk's own presses (a screen added
// to the walk is turned here too), and two reached from them: an effect's slider, and
// Levels opened beside the layers panel. Add Image's browser lay over the tool options bar
// at its own size, and turned back to portrait the picture kept its landscape box. Then the
// browser over the layers panel, and a few screens turned twice at once before the turn.
using TurnRows = std::vector<std::pair<std::string, std::vector<std::string>>>;
TurnRows everyTurnRow() {
    TurnRows rows;
    for (const lumora::test::EditorScreen& screen : lumora::test::editorScreens())
        rows.push_back({screen.name, screen.presses});
    rows.push_back({"saturation", {"editorAdjustmentsButton", "#Saturation"}});
    rows.push_back({"levels-layers", {"editorLayersButton", "editorAdjustmentsButton", "#Levels"}});
    std::vector<std::string> overLayers{"editorLayersButton"};
    for (const std::string& press : lumora::test::editorScreenPresses("add-image")) overLayers.push_back(press);
    rows.push_back({"add-image-layers", overLayers});
    for (const char* twice : {"layers", "crop-fields", "add-image", "keypad-brush"}) {
        std::vector<std::string> presses = lumora::test::editorScreenPresses(twice);
        presses.push_back("!turns");
        rows.push_back({std::string(twice) + "-twice", presses});
    }
    return rows;
}

TEST_P(LumoraEveryPanelTurnXTest, EveryPanelFollowsAWindowTurnAndCancelGivesThePictureBack) {
    turnEach(everyTurnRow());
}

void LumoraEveryPanelTurnXTest::turnEach(const TurnRows& panels) {
    const WindowSize opening = GetParam().first;
    startAt(opening, {photo_.string()});
    auto rest = settledTree();
    ASSERT_TRUE(rest && (*rest)["document"].isMap()) << "the editor did not come to rest";
    const Area before = areaOf((*rest)["document"], "win");
    auto start = started();
    ASSERT_TRUE(start) << "the editor did not come to rest";
    // The program no row has run in yet; the one the last row left, back as its start left it.
    bool unused = true, asStarted = false;
    for (const auto& [panel, presses] : panels) {
        SCOPED_TRACE(panel);
        // Each screen from the editor as a start shows it, as the walk reaches it. A panel keeps
        // some of its state from one opening to the next (crop's fields shown): a row that
        // failed in a program an earlier row used is judged again from a start of its own.
        std::string failed;
        for (bool reused = !unused && asStarted;; reused = false) {
            if (!unused && !reused) {
                stop();
                startAt(opening, {photo_.string()});
                start = started();
                ASSERT_TRUE(start) << "the editor did not come to rest after a new start";
            }
            unused = false;
            std::optional<Value> closed;
            failed = turnRow(presses, before, closed);
            asStarted = failed.empty() && backAsStarted(*start, closed);
            if (failed.empty() || !reused) break;
            std::printf("  %-18s again from a start of its own: %s\n", panel.c_str(), failed.c_str());
        }
        std::printf("  %-18s %s\n", panel.c_str(), failed.empty() ? "follows the turn" : failed.c_str());
        EXPECT_TRUE(failed.empty()) << panel << ": " << failed;
    }
}

std::string LumoraEveryPanelTurnXTest::turnRow(const std::vector<std::string>& presses, const Area& before,
                                               std::optional<Value>& after) {
    const WindowSize opening = GetParam().first, turned = GetParam().second;
    std::string failed;
    for (const std::string& press : presses)
        if (failed.empty() && !step(press)) failed = "no " + press + " to press; ";
    for (const WindowSize& size : {turned, opening}) {
        if (!failed.empty()) break;
        resizeTo(size);
        if (const std::string cut = wholeAndReached(); !cut.empty()) failed += "at " + title() + ": " + cut;
    }
    // Closed as a user does: Cancel where it is drawn, a press beside a menu, the layers
    // button, else Escape, until no panel is listed and the layers panel is gone (a row's
    // own choice of tool stays).
    auto closed = [](const Value& tree) {
        return tree["panels"].size() == 0 && !lumora::test::shownView(tree, "editorLayerView");
    };
    // The tree that shows it closed is the one judged: a second look, nothing pressed since,
    // listed the same screen again.
    after.reset();
    for (int i = 0; i < 4; ++i) {
        auto now = settledTree();
        if (now && closed(*now)) after = std::move(now);
        if (!now || after) break;
        // A press beside a panel that closes so: on what it leaves outside it.
        std::optional<Area> beside;
        for (const auto& o : (*now)["objects"].items())
            if (o["outsidePanel"].asBool() && o["kind"].asString() == "view" && !beside) beside = areaOf(o, "win");
        if (lumora::test::shownText(*now, "Cancel")) {
            step("\"Cancel");
        } else if (beside && i < 2) {
            clickAt(int(beside->x + beside->w / 2), int(beside->y + beside->h / 2));
        } else if (lumora::test::shownView(*now, "editorLayerView")) {
            step("editorLayersButton");
        } else {
            xdo("key Escape");
        }
    }
    if (!after) after = settledTree();
    if (!after || !closed(*after)) failed += "a panel stays open after Cancel; ";
    if (after && (*after)["document"].isMap()) {
        const Area doc = areaOf((*after)["document"], "win");
        if (std::abs(doc.x - before.x) > 1.5 || std::abs(doc.y - before.y) > 1.5 || std::abs(doc.w - before.w) > 1.5 ||
            std::abs(doc.h - before.h) > 1.5)
            failed += "the picture is not back on its box after Cancel (" + std::to_string(int(doc.x)) + "," +
                      std::to_string(int(doc.y)) + " " + std::to_string(int(doc.w)) + "x" + std::to_string(int(doc.h)) +
                      "); ";
    }
    return failed;
}

// A picture pinched and panned off its fit, a preview opened, the window turned: the
// window shows the picture where the canvas places it, whole and at the canvas's zoom;
// turned back it is where it was, and Cancel puts it where the gestures left it. A document
// too big to be drawn whole at once is in it too: the turn in the middle of its preview
// drew its layers at the canvas's own pan and zoom instead of the preview's.
TEST_P(LumoraEveryPanelTurnXTest, APreviewOpenThroughATurnShowsThePictureWhereTheCanvasHasIt) {
    const WindowSize opening = GetParam().first, turned = GetParam().second;
    // Four quarters of four colours, the picture judged by the middle of each.
    constexpr std::uint32_t kQuarters[] = {0xC03030, 0x30A040, 0x3050C0, 0xE0C020};
    auto quarters = [&](int width, int height) {
        projectfile::QKProjectData data;
        data.width = width;
        data.height = height;
        data.selectedLayerIndex = 3;
        for (int q = 0; q < 4; ++q)
            data.layers.push_back(projectfile::QKProjectLayer{
                "Quarter " + std::to_string(q), true, 1, 0, false, (q % 2) * width / 2, (q / 2) * height / 2, width / 2,
                height / 2, app::test::solid(width / 2, height / 2, 0xFF000000u | kQuarters[q])});
        projectfile::QKProjectFile::thumbnailSize(width, height, data.thumbnailWidth, data.thumbnailHeight);
        data.thumbnail = app::test::solid(data.thumbnailWidth, data.thumbnailHeight, 0xFF808080);
        std::string error;
        const auto bytes = projectfile::QKProjectFile::writeToBytes(data, error);
        EXPECT_EQ(error, "");
        const fs::path file = files_.path() / ("quarters" + std::to_string(width) + ".kldx");
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file;
    };
    // Whether the picture shows the document where `doc` has it: of a grid of places in each
    // quarter, none shows another quarter's colour or, where the canvas itself is pressed,
    // the light squares of a transparent place, and a good number their own (a place under a
    // bar or a panel shows neither; a bar's white icon is no transparent place).
    auto onCanvas = [&](int x, int y) {
        auto hit = channel_->ask("hit " + std::to_string(x) + " " + std::to_string(y));
        return hit && (*hit)["hit"]["name"].asString() == "editorCanvas";
    };
    auto drawnAt = [&](const Picture& p, const Area& doc) {
        int right = 0;
        for (int q = 0; q < 4; ++q)
            for (int gy = 0; gy < 6; ++gy)
                for (int gx = 0; gx < 6; ++gx) {
                    const int x = int(doc.x + doc.w * ((q % 2) * 0.5 + 0.05 + 0.4 * gx / 5));
                    const int y = int(doc.y + doc.h * ((q / 2) * 0.5 + 0.05 + 0.4 * gy / 5));
                    if (x < 0 || y < 0 || x >= p.width || y >= p.height) continue;
                    const std::uint32_t c = p.at(x, y) & 0xFFFFFF;
                    for (int other = 0; other < 4; ++other)
                        if (other != q && c == kQuarters[other]) return false;
                    if ((c >> 16) >= 0xC0 && ((c >> 8) & 0xFF) >= 0xC0 && (c & 0xFF) >= 0xC0 && onCanvas(x, y))
                        return false;
                    right += c == kQuarters[q];
                }
        return right >= 36;
    };
    TurnRows rows = {{"the canvas alone", {}}, {"saturation", {"editorAdjustmentsButton", "#Saturation"}}};
    for (const char* preview : {"curves", "levels"})
        rows.push_back({preview, lumora::test::editorScreenPresses(preview)});
    for (const auto& [document, side] : {std::pair<const char*, int>{"small", 800}, {"big", 3000}}) {
        const fs::path file = quarters(side, side * 3 / 4);
        for (const auto& [panel, presses] : rows) {
            SCOPED_TRACE(std::string(document) + " document, " + panel);
            const std::string artifact = std::string("turn-preview-") + document + "-" + panel.substr(0, 5) + "-";
            stop();
            startAt(opening, {file.string()});
            auto rest = settledTree();
            ASSERT_TRUE(rest && (*rest)["document"].isMap()) << "the editor did not come to rest";
            const Area fit = areaOf((*rest)["document"], "win");
            // A pinch to about twice the size, then a pan, both from the picture's middle.
            const int x = int(fit.x + fit.w / 2), y = int(fit.y + fit.h / 2);
            xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 keydown alt");
            for (int i = 0; i <= 5; ++i)
                xdo("mousemove --sync " + std::to_string(x + 20 + 20 * i / 5) + " " + std::to_string(y));
            xdo("mouseup 1 keyup alt");
            xdo("keydown alt mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
            for (int i = 1; i <= 6; ++i)
                xdo("mousemove --sync " + std::to_string(x + 10 * i) + " " + std::to_string(y + 6 * i));
            xdo("mouseup 1 keyup alt");
            auto moved = settledTree();
            ASSERT_TRUE(moved && (*moved)["document"].isMap());
            const Area gestured = areaOf((*moved)["document"], "win");
            ASSERT_GT(gestured.w, fit.w * 1.5) << "the pinch did not zoom";
            for (const std::string& press : presses) ASSERT_TRUE(step(press)) << "no " << press << " to press";
            auto opened = settledTree();
            ASSERT_TRUE(opened && (*opened)["document"].isMap());
            const Area before = areaOf((*opened)["document"], "win");
            EXPECT_TRUE(waitFor(
                artifact + "opened.png", [&](const Picture& p) { return p.width == size_.width && drawnAt(p, before); },
                40))
                << "opened, the window does not show the picture where the canvas has it";
            resizeTo(turned);
            auto turnedTree = settledTree();
            ASSERT_TRUE(turnedTree && (*turnedTree)["document"].isMap()) << "the stage did not take the turned size";
            const Area after = areaOf((*turnedTree)["document"], "win");
            EXPECT_TRUE(waitFor(
                artifact + title() + ".png",
                [&](const Picture& p) { return p.width == size_.width && drawnAt(p, after); }, 40))
                << "turned to " << title() << ", the window does not show the picture where the canvas has it";
            if (presses.empty()) {
                EXPECT_NEAR(after.w, before.w, 1.5) << "the zoom did not stay through the turn";
                EXPECT_NEAR(after.x - before.x, (turned.width - opening.width) / 2.0, 1.5) << "the centre moved";
                EXPECT_NEAR(after.y - before.y, (turned.height - opening.height) / 2.0, 1.5) << "the centre moved";
            }
            resizeTo(opening);
            auto back = settledTree();
            ASSERT_TRUE(back && (*back)["document"].isMap());
            const Area again = areaOf((*back)["document"], "win");
            EXPECT_TRUE(waitFor(
                artifact + title() + ".png",
                [&](const Picture& p) { return p.width == size_.width && drawnAt(p, again); }, 40))
                << "turned back, the window does not show the picture where the canvas has it";
            if (presses.empty()) continue;
            ASSERT_TRUE(step("\"Cancel")) << "no Cancel";
            auto cancelled = settledTree();
            ASSERT_TRUE(cancelled && (*cancelled)["document"].isMap());
            const Area left = areaOf((*cancelled)["document"], "win");
            EXPECT_NEAR(left.x, gestured.x, 1.5) << "after Cancel the picture is not where the gestures left it";
            EXPECT_NEAR(left.y, gestured.y, 1.5);
            EXPECT_NEAR(left.w, gestured.w, 1.5);
            EXPECT_TRUE(waitFor(
                artifact + "cancelled.png",
                [&](const Picture& p) { return p.width == size_.width && drawnAt(p, left); }, 40))
                << "after Cancel the window does not show the picture where the canvas has it";
        }
    }
}

// One landscape and one portrait start in CI, each turned to its other shape; every size with
// the benches.
INSTANTIATE_TEST_SUITE_P(Turns, LumoraEveryPanelTurnXTest, testing::ValuesIn([] {
                             std::vector<std::pair<WindowSize, WindowSize>> pairs;
                             for (const WindowSize& size : lumora::test::sizesFor({{1280, 800}, {768, 1024}}))
                                 pairs.push_back({size, {size.height, size.width}});
                             return pairs;
                         }()),
                         [](const testing::TestParamInfo<std::pair<WindowSize, WindowSize>>& info) {
                             return std::to_string(info.param.first.width) + "x" +
                                    std::to_string(info.param.first.height);
                         });

TEST_F(LumoraResizeXTest, TheLayersPanelRefitsWhenTheWindowTurns) {
    using projectfile::QKProjectLayer;
    constexpr int kSide = 600, kLayers = 12;
    projectfile::QKProjectData data;
    data.width = kSide;
    data.height = kSide;
    data.selectedLayerIndex = 0;
    for (int i = 0; i < kLayers; ++i)
        data.layers.push_back(QKProjectLayer{"Sheet " + std::to_string(i), true, 1, 0, false, i * 20, i * 20, 100, 100,
                                             app::test::solid(100, 100, 0xFF000000u | (0x102030u * (i + 1)))});
    projectfile::QKProjectFile::thumbnailSize(kSide, kSide, data.thumbnailWidth, data.thumbnailHeight);
    data.thumbnail = app::test::solid(data.thumbnailWidth, data.thumbnailHeight, 0xFF808080);
    std::string error;
    const auto bytes = projectfile::QKProjectFile::writeToBytes(data, error);
    ASSERT_EQ(error, "");
    const fs::path file = files_.path() / "sheets.kldx";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    const WindowSize portrait{768, 1024}, landscape{1280, 800};
    startAt(portrait, {file.string()});
    ASSERT_TRUE(settledTree()) << "the editor did not come to rest";
    // The layers button at the bottom bar's right, where it is drawn.
    const double zoom = std::min(size_.width, size_.height) / 480.0;
    clickAt(size_.width - int(22 * zoom), size_.height - int(22 * zoom));
    auto currentRow = [](const Value& tree) -> std::optional<Value> {
        for (const Value& c : controlsOf(tree))
            if (c["kind"].asString() == "item" && c["name"].asString() == "Sheet 0") return c;
        return std::nullopt;
    };
    for (const WindowSize& size : {portrait, landscape, portrait}) {
        if (size.width != size_.width) resizeTo(size);
        ASSERT_NO_FATAL_FAILURE(judge("layers"));
        auto tree = settledTree();
        ASSERT_TRUE(tree);
        const auto row = currentRow(*tree);
        ASSERT_TRUE(row) << "the current layer's row is not in view at " << title();
        const Area shown = areaOf(*row, ""), full = areaOf(*row, "full");
        EXPECT_GE(shown.h, full.h - 0.5) << "the current layer's row is cut at " << title() << ": " << describe(*row);
        // The panel's Add and Info, named by the list they act on, answer where they are drawn.
        int buttons = 0;
        for (const Value& c : controlsOf(*tree))
            buttons +=
                c["class"].asString() == "QKBasePanelButton" && c["name"].asString().rfind("editorLayer", 0) == 0;
        EXPECT_EQ(buttons, 2) << "the layers panel's Add and Info at " << title();
    }
}
}  // namespace
}  // namespace app::controls_test
