// The lumora executable on a private X server, the text tool's box at its default size
// dragged with the mouse at a landscape and a portrait size: a drag from its middle moves
// it, a drag on its corner handle scales it, and the info window the drag shows stands
// centred across the window. Input from xdotool, pictures from xwd, each kept as an
// artifact (the mid-drag ones too).

#include <gtest/gtest.h>

#include "StartupAnswers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/Picture.h"
#include "support/PictureScan.h"
#include "support/ProgramWindow.h"
#include "support/TempDir.h"
#include "support/VirtualScreen.h"
#include "support/WindowSizes.h"

namespace app::text_box_test {
namespace {

namespace fs = std::filesystem;
using lumora::test::Picture;

using Size = lumora::test::WindowSize;

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    int middleX() const { return (left + right) / 2; }
    int middleY() const { return (top + bottom) / 2; }
};

// The box of the pixels of a colour within a band of rows.
Box boxOf(const Picture& p, std::uint32_t colour, int top = 0, int bottom = -1) {
    const lumora::test::PixelBox band{0, top, p.width - 1, bottom < 0 ? p.height - 1 : bottom};
    const lumora::test::PixelBox b = lumora::test::scan(p, lumora::test::Colours::exactly(colour), band).box;
    return {b.left, b.top, b.right, b.bottom};
}
// How many pixels of a colour the picture shows.
long countOf(const Picture& p, std::uint32_t colour) {
    return lumora::test::scan(p, lumora::test::Colours::exactly(colour)).count;
}

class LumoraTextBoxXTest : public lumora::test::ProgramScreenTest, public ::testing::WithParamInterface<Size> {
protected:
    void SetUp() override {
        width_ = GetParam().width;
        height_ = GetParam().height;
        if (!openScreen(width_, height_)) return;
        app::test::storeStartupAnswers(home_.path());
        const char* program = std::getenv("LUMORA_TEXT_BOX_BINARY");
        watch(program ? program : LUMORA_BINARY, screen_->display(), width_, height_);
        const std::string socket = (runtime_.path() / "walk.sock").string();
        environment({"LUMORA_WALK=" + socket});
        walk_.emplace(socket);
        // A grey photo: the text's black and the handles' blue are told apart from it.
        photo_ = files_.path() / "grey.png";
        Picture p = lumora::test::solidPicture(800, 600, kPhoto);
        ASSERT_TRUE(lumora::test::writePNG(p, photo_));
    }

    std::string name(const std::string& what) const {
        return "text-box-x-" + std::to_string(width_) + "x" + std::to_string(height_) + "-" + what + ".png";
    }
    double zoom() const { return std::min(width_, height_) / 480.0; }
    int px(double units) const { return static_cast<int>(units * zoom()); }

    // The screen passing `also`, the same in two pictures running that the walk channel said
    // idle about: alike captures alone were a loaded program that had not yet drawn the state
    // after a tap or a lift.
    std::optional<Picture> settled(const std::string& artifact, const std::function<bool(const Picture&)>& also) {
        std::optional<Picture> last;
        return waitForAtRest(artifact, [&](const Picture& p) {
            const bool ok = !also || also(p);
            const bool again = ok && last && last->rgb == p.rgb;
            last = ok ? std::optional<Picture>(p) : std::nullopt;
            return again;
        });
    }
    void press(int x, int y) {
        xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
    }
    // The pointer moved from a press at (x0, y0) to (x1, y1) in steps, the button held.
    void slide(int x0, int y0, int x1, int y1, int steps = 10) {
        for (int s = 1; s <= steps; ++s)
            xdo("mousemove --sync " + std::to_string(x0 + (x1 - x0) * s / steps) + " " +
                std::to_string(y0 + (y1 - y0) * s / steps));
    }

    // The text's glyphs (the default colour, black) and the handles' blue dots.
    static constexpr std::uint32_t glyph = 0x000000, handle = 0x2F6FB8;

    static constexpr std::uint32_t kPhoto = 0x808080;
    // The strip under each grid tile's title, and a coach mark's bubble.
    static constexpr std::uint32_t kTitleStrip = 0x1D2025, kBubble = 0xF2F2F2;
    // The info window's ground.
    static constexpr std::uint32_t kPill = 0x252525;
    int width_ = 1280, height_ = 800;
    lumora::test::TempDir files_;
    fs::path photo_;
};

// And More, Text: the box at its default size. A drag from its middle moves the text by the
// drag and keeps its size, and meanwhile the info window's pill stands centred across the
// window; then a drag outward on the bottom right handle makes the text larger.
TEST_P(LumoraTextBoxXTest, ADragFromTheMiddleMovesTheBoxAndAHandleScalesIt) {
    start({photo_.string()});
    auto editor = settled(name("editor"), [](const Picture& p) { return countOf(p, kPhoto) > long(p.rgb.size() / 8); });
    ASSERT_TRUE(editor) << "the photo did not open";
    // And More, where the walk channel says it is drawn.
    const auto more = walk_->waitForView("editorMoreButton");
    ASSERT_TRUE(more) << "no And More button shown";
    clickHandled(more->midX(), more->midY());
    // Its grid drawn: the tiles' title strips.
    std::vector<Box> strips;
    auto grid = settled(name("more"), [&](const Picture& p) {
        strips.clear();
        for (int x = 0; x < p.width; x += 2)
            for (int y = px(44); y < p.height; ++y)
                if (p.at(x, y) == kTitleStrip && (y == 0 || p.at(x, y - 1) != kTitleStrip)) {
                    if (std::none_of(strips.begin(), strips.end(),
                                     [&](const Box& b) { return x >= b.left && x <= b.right && y == b.top; })) {
                        int right = x;
                        while (right + 1 < p.width && p.at(right + 1, y) == kTitleStrip) ++right;
                        if (right - x >= px(60)) strips.push_back({x, y, right, y + px(10)});
                    }
                }
        return strips.size() >= 4;
    });
    ASSERT_TRUE(grid) << "And More did not open";
    // Text where the walk channel has its tile once the grid rests.
    const auto textTile = walk_->waitForItem("Text");
    ASSERT_TRUE(textTile) << "And More shows no Text";
    clickHandled(textTile->midX(), textTile->midY());
    // The box at its small size with its text inside: the grid held on a loaded machine, and
    // then the grid with the tapped tile framed, passed for the text box (the frame's and the
    // photo button's blue for its handles).
    auto opened = settled(name("text"), [&](const Picture& p) {
        const Box h = boxOf(p, handle);
        if (p.rgb == grid->rgb || h.empty() || h.height() >= px(60)) return false;
        const Box t = boxOf(p, glyph, h.top, h.bottom);
        return !t.empty() && t.left >= h.left && t.right <= h.right;
    });
    ASSERT_TRUE(opened) << "no text box with its handles";
    // Its coach mark's bubble goes with a tap on it.
    if (countOf(*opened, kBubble) > px(100) * px(20)) {
        const Box bubble = boxOf(*opened, kBubble);
        clickHandled(bubble.middleX(), bubble.middleY());
        opened = settled(name("text-bare"),
                         [](const Picture& p) { return countOf(p, kBubble) < 100 && !boxOf(p, handle).empty(); });
        ASSERT_TRUE(opened) << "the coach mark stayed";
    }
    // The panel covers the window's bottom; the text lies above it.
    const Box handles = boxOf(*opened, handle);
    // The text's rows: the box's and some below it (a larger text), above the panel's black
    // colour button.
    const int rows = handles.bottom + px(40);
    const Box text = boxOf(*opened, glyph, 0, rows);
    ASSERT_FALSE(text.empty()) << "no text drawn";
    ASSERT_LT(handles.height(), px(60)) << "the box is not at its small default size";

    // The drag from the middle, judged before the release: the info window shows, above the box.
    const int dx = px(48), dy = -px(30);
    const int x0 = handles.middleX(), y0 = handles.middleY();
    press(x0, y0);
    slide(x0, y0, x0 + dx, y0 + dy);
    const int band = text.top + dy - px(20);
    auto dragging = settled(name("dragging"), [&](const Picture& p) { return !boxOf(p, kPill, 0, band).empty(); });
    liftHandled();
    ASSERT_TRUE(dragging) << "no info window during the drag";
    const Box pill = boxOf(*dragging, kPill, 0, band);
    EXPECT_GT(pill.width(), px(100)) << "no pill";
    EXPECT_NEAR(pill.left + pill.right + 1, width_, 4)
        << "the info window off the window's middle: " << pill.left << " to " << pill.right;
    auto moved = settled(name("moved"), [&](const Picture& p) { return boxOf(p, handle).left != handles.left; });
    ASSERT_TRUE(moved) << "the box did not change after the drag";
    const Box after = boxOf(*moved, glyph, 0, rows);
    EXPECT_NEAR(after.width(), text.width(), 2) << "the text's size changed: the drag scaled it";
    EXPECT_NEAR(after.height(), text.height(), 2) << "the text's size changed: the drag scaled it";
    EXPECT_NEAR(after.left - text.left, dx, 3) << "the text did not move with the drag";
    EXPECT_NEAR(after.top - text.top, dy, 3) << "the text did not move with the drag";

    // The bottom right handle, dragged outward: the text grows.
    const Box dots = boxOf(*moved, handle);
    const Box corner = boxOf(*moved, handle, dots.bottom - px(6), dots.bottom);
    const int cx = corner.right - px(4), cy = corner.bottom - px(4);
    press(cx, cy);
    slide(cx, cy, cx + px(40), cy + px(20));
    liftHandled();
    auto scaled = settled(name("scaled"), [&](const Picture& p) { return boxOf(p, handle).right != dots.right; });
    ASSERT_TRUE(scaled) << "the box did not change after a drag on its handle";
    const Box grown = boxOf(*scaled, glyph, 0, rows);
    EXPECT_GT(grown.width(), after.width() + px(10)) << "a drag on the corner handle did not scale the text";
}

std::string sizeName(const ::testing::TestParamInfo<Size>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraTextBoxXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1280, 800}, {768, 1024}})), sizeName);

}  // namespace
}  // namespace app::text_box_test
