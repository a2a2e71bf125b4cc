// The lumora executable on a private X server, its faces and texts judged from window
// captures at a landscape and a portrait size: a disabled tool button is its enabled face
// dimmed; the canvas's info window reads light on its pill; a settings switch keeps its
// knob inside its track; text fields hold their digits and what is typed inside their
// wells; export shows the chosen format; the brush sits in its ring. Input from xdotool,
// pictures from xwd, each kept as an artifact.

#include <gtest/gtest.h>

#include "StartupAnswers.h"
#include "aeris/io/File.h"
#include "aeris/io/SharedObject.h"
#include "editor/tool/QKTool.h"
#include "neb/resource/NEBPrefs.h"

#include <algorithm>
#include <cmath>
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

namespace app::faces_test {
namespace {

namespace fs = std::filesystem;
using lumora::test::Colours;
using lumora::test::Picture;

using Size = lumora::test::WindowSize;

using Box = lumora::test::PixelBox;

int channel(std::uint32_t c, int shift) { return int(c >> shift & 0xFF); }

// Relative luminance of a captured pixel, as the contrast ratio of text measures it.
double luminance(std::uint32_t c) {
    auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(channel(c, 16)) + 0.7152 * linear(channel(c, 8)) + 0.0722 * linear(channel(c, 0));
}
double contrast(std::uint32_t a, std::uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class LumoraFacesXTest : public lumora::test::ProgramScreenTest, public ::testing::WithParamInterface<Size> {
protected:
    void SetUp() override {
        width_ = GetParam().width;
        height_ = GetParam().height;
        if (!openScreen(width_, height_)) return;
        app::test::storeStartupAnswers(home_.path());
        const char* program = std::getenv("LUMORA_FACES_BINARY");
        watch(program ? program : LUMORA_BINARY, screen_->display(), width_, height_);
        const std::string socket = (runtime_.path() / "walk.sock").string();
        environment({"LUMORA_WALK=" + socket});
        walk_.emplace(socket);
        // A grey photo: what the editor draws over it is told apart from it.
        photo_ = files_.path() / "grey.png";
        Picture p = lumora::test::solidPicture(800, 600, kPhoto);
        ASSERT_TRUE(lumora::test::writePNG(p, photo_));
    }

    std::string name(const std::string& what) const {
        return "faces-x-" + std::to_string(width_) + "x" + std::to_string(height_) + "-" + what + ".png";
    }
    // The stage is shown at the shorter side over 480.
    double zoom() const { return std::min(width_, height_) / 480.0; }
    int px(double units) const { return static_cast<int>(units * zoom()); }
    // The screen at rest: the same picture three times running (changed from `before`
    // when one is given).
    std::optional<Picture> settled(const std::string& artifact, const Picture* before = nullptr,
                                   const std::function<bool(const Picture&)>& also = nullptr, int tries = 150) {
        std::optional<Picture> last;
        int same = 0;
        return waitFor(
            artifact,
            [&](const Picture& p) {
                const bool ok = (!before || before->rgb != p.rgb) && (!also || also(p));
                same = ok && last && last->rgb == p.rgb ? same + 1 : 0;
                last = p;
                return same >= 2;
            },
            tries);
    }
    // The window once it shows what `shows` takes, the same in two pictures running that the
    // walk channel said idle about: a state the tree already gives is drawn at a later frame,
    // so the first picture after it may still show the one before.
    std::optional<Picture> shownAtRest(const std::string& artifact, const std::function<bool(const Picture&)>& shows) {
        std::optional<Picture> last;
        return waitForAtRest(artifact, [&](const Picture& p) {
            const bool ok = shows(p);
            const bool again = ok && last && last->rgb == p.rgb;
            last = ok ? std::optional<Picture>(p) : std::nullopt;
            return again;
        });
    }
    // The editor open on the photo: its bars in the walk channel's tree at rest, then the
    // photo over an eighth of the window, drawn at rest. The photo alone does not say the
    // bars about it are drawn yet.
    std::optional<Picture> editorOpened(const std::string& artifact) {
        if (!walk_->waitForView("editorMoreButton", 600)) return std::nullopt;
        return shownAtRest(artifact, [](const Picture& p) {
            return lumora::test::scan(p, Colours::exactly(kPhoto)).count > long(p.rgb.size() / 8);
        });
    }
    void drag(int x0, int y0, int x1, int y1, int steps = 10) {
        xdo("mousemove --sync " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1");
        for (int s = 1; s <= steps; ++s)
            xdo("mousemove --sync " + std::to_string(x0 + (x1 - x0) * s / steps) + " " +
                std::to_string(y0 + (y1 - y0) * s / steps));
    }

    // The boxes of the regions of `colours`, from the top.
    static std::vector<Box> regions(const Picture& p, const Colours& colours) {
        std::vector<Box> out;
        for (const auto& r : lumora::test::regions(p, colours)) out.push_back(r.box);
        return out;
    }
    static int widthOf(const Box& b) { return b.right - b.left + 1; }
    static int heightOf(const Box& b) { return b.bottom - b.top + 1; }

    // The wells of text fields `width` units wide: regions of their ground less its frame,
    // within a little of its colour (the nine slices' seams differ by a few; the glyphs
    // break it, not its edges).
    std::vector<Box> wells(const Picture& p, double width) const {
        constexpr std::uint32_t kWell = 0x232323;
        std::vector<Box> out;
        for (const Box& b : regions(p, Colours::near(kWell, 6)))
            if (std::abs(widthOf(b) - px(width - 2)) <= px(6) && heightOf(b) >= px(6)) out.push_back(b);
        return out;
    }
    // A well's text lies wholly inside it: its glyphs' light pixels, over the well's columns
    // and some rows above and below, all within its rows; and there is text.
    void expectTextInside(const Picture& p, const Box& well) const {
        SCOPED_TRACE("the well at " + std::to_string(well.left) + ", " + std::to_string(well.top));
        const Colours light = Colours::between(0x919191, 0xFFFFFF);
        const long ink =
            lumora::test::scan(p, light, {well.left, well.top - px(14), well.right, well.bottom + px(14)}).count;
        const long outside = ink - lumora::test::scan(p, light, well).count;
        EXPECT_GT(ink, px(20)) << "no text in the field";
        EXPECT_EQ(outside, 0) << "glyph pixels above or below the well";
    }

    static constexpr std::uint32_t kPhoto = 0x808080;
    int width_ = 1024, height_ = 768;
    lumora::test::TempDir files_;
    fs::path photo_;
};

// A tool button of the top bar, disabled, is its enabled face dimmed toward the bar: each
// pixel lies between the bar's ground and the enabled pixel, and the icon still shows, at
// less than two thirds of its strength. Undo before and after a stroke, Redo before and
// after an undo.
TEST_P(LumoraFacesXTest, ADisabledToolButtonIsItsEnabledFaceDimmed) {
    start({photo_.string()});
    auto start = editorOpened(name("buttons-start"));
    ASSERT_TRUE(start) << "the photo did not open";
    // Undo and Redo, 44 units each, 132 and 88 units from the right edge.
    const Box undo{width_ - px(132), 0, width_ - px(88) - 1, px(44) - 1};
    const Box redo{width_ - px(88), 0, width_ - px(44) - 1, px(44) - 1};
    auto changedIn = [](const Picture& a, const Picture& b, const Box& box) {
        return lumora::test::differing(a, b, box) > 0;
    };
    drag(width_ / 2 - px(40), height_ / 2, width_ / 2 + px(40), height_ / 2 + px(20));
    liftHandled();
    auto stroked =
        settled(name("buttons-stroked"), nullptr, [&](const Picture& p) { return changedIn(p, *start, undo); });
    ASSERT_TRUE(stroked) << "Undo did not change after a stroke";
    clickHandled((undo.left + undo.right) / 2, (undo.top + undo.bottom) / 2);
    auto undone =
        settled(name("buttons-undone"), nullptr, [&](const Picture& p) { return changedIn(p, *stroked, redo); });
    ASSERT_TRUE(undone) << "Redo did not change after an undo";

    struct Case {
        const char* button;
        Box box;
        const Picture& disabled;
        const Picture& enabled;
    } cases[] = {{"Undo", undo, *start, *stroked}, {"Redo", redo, *stroked, *undone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // The bar's ground: the enabled face's corner.
        const std::uint32_t ground = c.enabled.at(c.box.right - 1, c.box.bottom - 1);
        int outside = 0;
        long enabledStrength = 0, disabledStrength = 0;
        for (int y = c.box.top; y <= c.box.bottom; ++y)
            for (int x = c.box.left; x <= c.box.right; ++x) {
                const std::uint32_t d = c.disabled.at(x, y), e = c.enabled.at(x, y);
                for (int shift : {0, 8, 16}) {
                    const int g = channel(ground, shift), ev = channel(e, shift), dv = channel(d, shift);
                    outside += dv < std::min(g, ev) - 4 || dv > std::max(g, ev) + 4;
                    enabledStrength += std::abs(ev - g);
                    disabledStrength += std::abs(dv - g);
                }
            }
        EXPECT_EQ(outside, 0) << "disabled pixels that are no blend of the enabled face and the bar";
        ASSERT_GT(enabledStrength, 0) << "the enabled face shows nothing";
        EXPECT_LT(disabledStrength * 3, enabledStrength * 2) << "the disabled face is not dimmed";
        EXPECT_GT(disabledStrength * 10, enabledStrength) << "the disabled face shows no icon";
    }
}

// The canvas's info window while a swipe on the brush button sets the brush size: its text
// stands out from its pill by 4.5:1 at least (the glyphs' strongest pixel against the
// pill's ground), and the pill lies inside the window.
TEST_P(LumoraFacesXTest, TheInfoWindowsTextReadsOnItsPill) {
    start({photo_.string()});
    auto editor = editorOpened(name("info-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    // The brush button, the bottom bar's third (44 units each from the left).
    const int x = px(110), y = height_ - px(22);
    // The window comes in the band under the top bar.
    const Box band{0, px(44), width_ - 1, px(44 + 140)};
    drag(x, y, x + px(90), y);
    auto swiping = settled(name("info-swipe"), nullptr,
                           [&](const Picture& p) { return lumora::test::differing(p, *editor, band) > 0; });
    xdo("mouseup 1");
    ASSERT_TRUE(swiping) << "no info window during the swipe";
    // The window: the pixels of the band that changed; its ground the commonest of them.
    Box pill{width_, height_, -1, -1};
    std::vector<std::uint32_t> changed;
    for (int yy = band.top; yy <= band.bottom; ++yy)
        for (int xx = band.left; xx <= band.right; ++xx)
            if (swiping->at(xx, yy) != editor->at(xx, yy)) {
                changed.push_back(swiping->at(xx, yy));
                pill = {std::min(pill.left, xx), std::min(pill.top, yy), std::max(pill.right, xx),
                        std::max(pill.bottom, yy)};
            }
    ASSERT_FALSE(changed.empty());
    std::sort(changed.begin(), changed.end());
    std::uint32_t ground = changed.front();
    std::size_t best = 0;
    for (std::size_t i = 0; i < changed.size();) {
        std::size_t j = i;
        while (j < changed.size() && changed[j] == changed[i]) ++j;
        if (j - i > best) best = j - i, ground = changed[i];
        i = j;
    }
    // The glyphs: inside the pill, clear of its rounded ends and its edges.
    double strongest = 1;
    for (int yy = pill.top + px(3); yy <= pill.bottom - px(3); ++yy)
        for (int xx = pill.left + px(16); xx <= pill.right - px(16); ++xx)
            strongest = std::max(strongest, contrast(swiping->at(xx, yy), ground));
    EXPECT_GE(strongest, 4.5) << "the info text against its pill (ground " << std::hex << ground << ")";
    EXPECT_GT(pill.right - pill.left, px(100)) << "no pill";
    EXPECT_GE(pill.left, 0);
    EXPECT_LT(pill.right, width_);
}

// The settings' General page, usage tracking on (as a user who agreed has it): each switch
// keeps its knob inside its track. The knob is the light disc; its track the shape about it
// that differs from the page. Usage Tracking's knob is at the right end, Presentation
// Mode's at the left.
TEST_P(LumoraFacesXTest, ASwitchsKnobLiesInsideItsTrack) {
    app::test::storeStartupAnswers(home_.path(), 1);
    start();
    // Settings, then General, the list's first page, each pressed where the walk channel
    // shows it at rest: a loaded machine drew Settings pressed for three captures before the
    // list came, and the press meant for General fell on the project screen.
    const auto settings = walk_->waitForView("gallerySettingsButton");
    ASSERT_TRUE(settings) << "no project screen";
    clickHandled(settings->midX(), settings->midY());
    const auto general =
        walk_->waitForShown([](const aeris::Value& tree) { return lumora::test::shownText(tree, "General"); });
    ASSERT_TRUE(general) << "no General in the settings' list";
    clickHandled(general->midX(), general->midY());
    for (const char* id : {"gallerySettingsUsageBox", "gallerySettingsPresentation"})
        ASSERT_TRUE(walk_->waitForView(id)) << "no " << id << " on the General page";
    constexpr std::uint32_t kSettingsPage = 0x2B2F36;
    // The knobs: light discs, wherever they lie.
    auto knobsOf = [&](const Picture& p) {
        std::vector<Box> knobs;
        for (const Box& b : regions(p, Colours::between(0xE1E1E1, 0xFFFFFF))) {
            const int w = widthOf(b), h = heightOf(b);
            if (w >= px(18) && w <= px(30) && h >= px(18) && h <= px(30) && std::abs(w - h) <= 3) knobs.push_back(b);
        }
        return knobs;
    };
    auto page = shownAtRest(name("switch-general"), [&](const Picture& p) { return knobsOf(p).size() == 2; });
    ASSERT_TRUE(page) << "the page's two switches are not drawn";
    const Picture& p = *page;
    std::vector<Box> knobs = knobsOf(p);
    std::sort(knobs.begin(), knobs.end(), [](const Box& a, const Box& b) { return a.top < b.top; });
    const char* names[] = {"Usage Tracking", "Presentation Mode"};
    for (std::size_t k = 0; k < knobs.size(); ++k) {
        SCOPED_TRACE(names[k]);
        const Box& knob = knobs[k];
        const Box track = lumora::test::regionAt(p, Colours::allBut(kSettingsPage), (knob.left + knob.right) / 2,
                                                 (knob.top + knob.bottom) / 2)
                              .box;
        const int knobWidth = knob.right - knob.left + 1;
        EXPECT_GE(track.right - track.left + 1, knobWidth * 2) << "no track about the knob";
        EXPECT_GE(knob.left, track.left);
        EXPECT_LE(knob.right, track.right);
        EXPECT_GE(knob.top, track.top);
        EXPECT_LE(knob.bottom, track.bottom);
        // On at the track's right end, off at its left.
        const int middle = (track.left + track.right) / 2;
        if (k == 0) EXPECT_GT(knob.left, middle) << "usage tracking is on";
        if (k == 1) EXPECT_LT(knob.right, middle) << "presentation mode is off";
    }
}

// Image Size, from And More: each of its two fields holds its digits (the photo's size)
// wholly inside its well.
TEST_P(LumoraFacesXTest, TheImageSizeFieldsHoldTheirDigits) {
    start({photo_.string()});
    ASSERT_TRUE(editorOpened(name("size-editor"))) << "the photo did not open";
    const auto andMore = walk_->waitForView("editorMoreButton");
    ASSERT_TRUE(andMore) << "no And More button shown";
    clickHandled(andMore->midX(), andMore->midY());
    // The tile where the walk channel has it once the grid rests: three captures alike on a
    // loaded machine need not be the grid where it stays.
    const auto tile = walk_->waitForItem("Image Size");
    ASSERT_TRUE(tile) << "And More shows no Image Size";
    clickHandled(tile->midX(), tile->midY());
    std::vector<Box> found;
    auto panel = shownAtRest(name("size-panel"), [&](const Picture& p) {
        found = wells(p, 110);
        return found.size() == 2;
    });
    ASSERT_TRUE(panel) << "no Image Size panel with its two fields";
    for (const Box& well : found) expectTextInside(*panel, well);
}

// The question on leaving a new project: a name typed into its field is drawn inside the
// field's well (before, an empty field was centred as if its text had no height, and what
// was typed ran below the well).
TEST_P(LumoraFacesXTest, ATypedNameLiesInsideItsField) {
    start({photo_.string()});
    auto editor = editorOpened(name("name-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    // Done: the top bar's second button in landscape, its first in portrait.
    clickHandled(px(height_ > width_ ? 33 : 77), px(22));
    std::vector<Box> found;
    auto question = settled(name("name-question"), &*editor, [&](const Picture& p) {
        found = wells(p, 380);
        return found.size() == 1;
    });
    ASSERT_TRUE(question) << "no question with a name field";
    const Box field = found.front();
    clickHandled((field.left + field.right) / 2, (field.top + field.bottom) / 2);
    xdo("type --delay 20 Holiday");
    // The whole name in the field before its picture is judged: a loaded machine's three
    // captures alike may fall between two of the keys.
    ASSERT_TRUE(walk_->waitForShown([](const aeris::Value& tree) { return lumora::test::shownText(tree, "Holiday"); }))
        << "the field does not hold what was typed";
    auto typed = shownAtRest(name("name-typed"), [&](const Picture& p) { return p.rgb != question->rgb; });
    ASSERT_TRUE(typed) << "the typing showed nothing";
    expectTextInside(*typed, field);
}

// Export's format buttons, each where the walk channel places it: the chosen one looks
// unlike the others (its ground), at the target's default and after each other one is
// chosen, and once more back at the first.
TEST_P(LumoraFacesXTest, ExportShowsTheChosenFormat) {
    start();
    constexpr std::uint32_t kProjectScreen = 0x323232;
    // Each press goes where the tree has its button once it shows at rest: a loaded machine
    // drew Export pressed for three captures before the channel bar came, and the press meant
    // for a channel fell on the project screen.
    const auto exportButton = walk_->waitForView("galleryExportButton");
    ASSERT_TRUE(exportButton) << "no project screen";
    clickHandled(exportButton->midX(), exportButton->midY());
    const auto documents = walk_->waitForShown(
        [](const aeris::Value& tree) { return lumora::test::shownText(tree, "Copy to Documents"); });
    ASSERT_TRUE(documents) << "no Copy to Documents in the publish list";
    clickHandled(documents->midX(), documents->midY());
    std::vector<lumora::test::ShownBox> formats;
    const auto cancel = walk_->waitForShown([&](const aeris::Value& tree) {
        formats.clear();
        for (int f = 0;; ++f) {
            const auto button = lumora::test::shownView(tree, "galleryPublishType" + std::to_string(f));
            if (!button) break;
            formats.push_back(lumora::test::windowBoxOf(*button));
        }
        return lumora::test::shownView(tree, "galleryPublishCancel");
    });
    ASSERT_TRUE(cancel) << "no export bar";
    ASSERT_GE(formats.size(), 3u) << "not the documents' JPEG, PNG and PSD";
    // The bar drawn: a run unlike its ground across each button's row, edge to edge.
    auto drawn = [&](const Picture& p) {
        return std::all_of(formats.begin(), formats.end(), [&](const lumora::test::ShownBox& b) {
            const auto runs = lumora::test::runsAlong(p, b.midY(), kProjectScreen, 1);
            return std::any_of(runs.begin(), runs.end(), [&](const std::pair<int, int>& run) {
                return std::abs(run.first - b.x) <= px(3) && std::abs(run.second - (b.x + b.w - 1)) <= px(3);
            });
        });
    };
    // The one button whose ground beside its title's top differs from the others' (all
    // equal), or -1.
    auto chosen = [&](const Picture& p) {
        std::vector<std::uint32_t> ground;
        for (const auto& b : formats) ground.push_back(p.at(b.x + px(10), b.y + px(3)));
        for (std::size_t b = 0; b < ground.size(); ++b) {
            const std::uint32_t other = ground[(b + 1) % ground.size()];
            bool alike = ground[b] != other;
            for (std::size_t c = 0; c < ground.size(); ++c) alike = alike && (c == b || ground[c] == other);
            if (alike) return int(b);
        }
        return -1;
    };
    auto bar = shownAtRest(name("format-bar"), drawn);
    ASSERT_TRUE(bar) << "the format buttons are not drawn where the walk channel has them";
    EXPECT_EQ(chosen(*bar), 0) << "JPEG, the documents' default, is not shown chosen";
    const Box row{formats.front().x, formats.front().y, formats.back().x + formats.back().w - 1,
                  formats.front().y + formats.front().h - 1};
    std::vector<int> taps;
    for (int f = 1; f < int(formats.size()); ++f) taps.push_back(f);
    taps.push_back(0);
    Picture before = *bar;
    for (int f : taps) {
        SCOPED_TRACE("format button " + std::to_string(f));
        clickHandled(formats[std::size_t(f)].midX(), formats[std::size_t(f)].midY());
        auto after = shownAtRest(name("format-" + std::to_string(f)), [&](const Picture& p) {
            return drawn(p) && lumora::test::differing(p, before, row) > 0;
        });
        ASSERT_TRUE(after) << "nothing came of a tap on it";
        EXPECT_EQ(chosen(*after), f) << "it is not the one shown chosen";
        before = std::move(*after);
    }
}

// The brush item of the tool options at hardness 100 (a sharp brush): the brush's disc
// sits in the middle of its ring (before, 5 units up and left of it).
TEST_P(LumoraFacesXTest, TheBrushIconSitsInItsRing) {
    // The paint tool's brush sharp and at full flow, as a user who set it so has it kept.
    aeris::File::setApplicationStoragePath(home_.path() / ".local" / "share" / "lumora");
    const std::string tool =
        "<tool ident=\"paint\" brushSize=\"20\" brushSoftness=\"0\" brushOpacity=\"1\" "
        "brushFlow=\"1\"/>";
    auto store = aeris::SharedObject::getLocal("lumora1.mainPrefs");
    const aeris::Value prefs =
        aeris::Value::map({{"coachMarks", aeris::Value::map({{"coachMarksModel", "coachMarksModel"}})},
                           {editor::tool::QKTool::TOOLS_SETTINGS_KEY, aeris::Value::map({{"tool-paint", tool}})}});
    store->data().set(neb::NEBPrefs::MARKUP_KEY, aeris::Value(neb::NEBPrefs::objectToMarkup(prefs)));
    store->flush(0);
    aeris::SharedObject::resetForTesting();
    aeris::File::setApplicationStoragePath({});

    start({photo_.string()});
    auto editor = editorOpened(name("brush-editor"));
    ASSERT_TRUE(editor) << "the photo did not open";
    // The first of the three options, 120 units apart about the middle, in the bar above
    // the bottom row (134 units from the bottom): its icon in the upper part.
    const Box item{width_ / 2 - px(170), height_ - px(134), width_ / 2 - px(70), height_ - px(134) + px(60)};
    // The ring: the artwork's light grey; the disc: the brush's white.
    const Box ring = lumora::test::scan(*editor, Colours::near(0xECECEC, 6), item).box;
    const auto disc = lumora::test::scan(*editor, Colours::exactly(0xFFFFFF), item);
    ASSERT_GT(disc.count, px(10) * px(10)) << "no brush disc";
    ASSERT_GT(widthOf(ring), px(28)) << "no ring";
    EXPECT_NEAR(double(disc.sumX) / double(disc.count), (ring.left + ring.right) / 2.0, 1.5)
        << "the disc off the ring's middle across";
    EXPECT_NEAR(double(disc.sumY) / double(disc.count), (ring.top + ring.bottom) / 2.0, 1.5)
        << "the disc off the ring's middle down";
}

std::string sizeName(const ::testing::TestParamInfo<Size>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}
// CI runs a landscape and a portrait size; bench/screen_tests_all_sizes.sh all four.
INSTANTIATE_TEST_SUITE_P(Sizes, LumoraFacesXTest,
                         ::testing::ValuesIn(lumora::test::sizesFor({{1280, 800}, {768, 1024}})), sizeName);

}  // namespace
}  // namespace app::faces_test
