/*
 * Checks what artwork clips parsed from SVG show and how they behave: mostly by rendering a stage
 * and reading back its pixels, otherwise by asking the display objects for their names, texts,
 * sizes and places. The clip tests share a fixture with a virtual main loop and a small white
 * stage. They parse an SVG string into a document, make a clip from it, put it on the stage,
 * change it and then look. The library tests instead write SVG files into a temporary folder, or
 * read the application's artwork folder, and make clips by id. Table-driven tests take the old
 * clip off, or make a new stage, before each case, so that no earlier drawing shows through.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aeris/artwork/ArtworkDocument.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/ArtworkShape.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/artwork/SvgDrawing.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/display/CairoPtr.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Shape.h"
#include "aeris/display/Sprite.h"
#include "aeris/display/Stage.h"
#include "aeris/text/Font.h"
#include "aeris/text/FontLibrary.h"
#include "aeris/text/TextField.h"
#include "support/ErrorId.h"
#include "support/TempDir.h"

namespace aeris {
namespace {

// Three frames: a red, a gradient-green and a yellow background; a blue "badge" that
// moves between the first two frames; a "title" text in the first two; an "icon" group
// in the third.
const char* kThreeFrames = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="60" height="40">
  <defs>
    <linearGradient id="green"><stop offset="0" stop-color="#00ff00"/><stop offset="1" stop-color="#00ff00"/></linearGradient>
  </defs>
  <g data-label="up">
    <rect width="60" height="40" fill="#ff0000"/>
    <rect id="badge" x="40" y="0" width="20" height="10" fill="#0000ff"/>
    <text id="title" x="4" y="30" font-family="DejaVu Sans" font-size="14" fill="#102030">Up</text>
  </g>
  <g data-label="over">
    <rect width="60" height="40" fill="url(#green)"/>
    <rect id="badge--over" x="0" y="0" width="20" height="10" fill="#0000ff"/>
    <text id="title--over" x="4" y="30" style="font-family: DejaVu Sans; font-size: 14px; fill: #102030">Over</text>
  </g>
  <g>
    <rect width="60" height="40" fill="yellow"/>
    <g id="icon" transform="translate(30 20)"><circle r="5" fill="#000000"/></g>
  </g>
</svg>)svg";

// Members are initialised in the order they are declared, so the virtual loop is in place before
// the stage is made and is taken down after it. Keep that order when adding members.
class MovieClipTest : public ::testing::Test {
protected:
    // The document is a temporary, so a clip made here must go on working after its document
    // object has gone out of scope. The clip lands at the stage's origin, so for an unmoved clip
    // the artwork's coordinates are also stage coordinates.
    std::shared_ptr<MovieClip> clipOf(const std::string& svg) {
        auto clip = MovieClip::create(ArtworkDocument::parse("fixture", svg)->clip(), "fixture");
        stage->addChild(clip);
        return clip;
    }

    // Renders a whole frame on each call, so a change made just before is seen, and a loop over
    // many pixels renders as many times. The stride is in bytes, which is why the row is found
    // before the cast to 32-bit pixels. The mask drops alpha and leaves 0xRRGGBB. Both x and y
    // must lie within the surface, 200 by 100 unless a test replaces the stage.
    uint32_t pixel(int x, int y) {
        stage->renderFrame();
        cairo_surface_t* s = stage->surface();
        cairo_surface_flush(s);
        auto* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
        return reinterpret_cast<uint32_t*>(row)[x] & 0xFFFFFF;
    }

    MainLoop::Scope loop{MainLoop::createVirtual()};
    std::shared_ptr<Stage> stage = Stage::create(200, 100);
};

TEST_F(MovieClipTest, EachFrameShowsItsOwnArtwork) {
    auto clip = clipOf(kThreeFrames);
    ASSERT_EQ(clip->totalFrames(), 3);
    // The points are chosen so that a frame left over from before would show: (50, 5) is inside
    // the badge only in frame 1, (10, 5) only in frame 2, (30, 20) is the icon's centre in frame
    // 3, and (55, 35) is plain background in all three.
    struct Look {
        int frame;
        uint32_t background;  // at (55, 35)
        uint32_t left;        // at (10, 5)
        uint32_t right;       // at (50, 5)
        uint32_t centre;      // at (30, 20)
    } looks[] = {
        {1, 0xFF0000, 0xFF0000, 0x0000FF, 0xFF0000},
        {2, 0x00FF00, 0x0000FF, 0x00FF00, 0x00FF00},
        {3, 0xFFFF00, 0xFFFF00, 0xFFFF00, 0x000000},
    };
    for (const Look& l : looks) {
        clip->gotoAndStop(l.frame);
        EXPECT_EQ(clip->currentFrame(), l.frame);
        EXPECT_EQ(pixel(55, 35), l.background) << "frame " << l.frame;
        EXPECT_EQ(pixel(10, 5), l.left) << "frame " << l.frame;
        EXPECT_EQ(pixel(50, 5), l.right) << "frame " << l.frame;
        EXPECT_EQ(pixel(30, 20), l.centre) << "frame " << l.frame;
    }
}

TEST_F(MovieClipTest, NamedChildrenFollowTheFrames) {
    auto clip = clipOf(kThreeFrames);
    // The frames spell the ids "title" and "title--over", yet both are looked up as "title": the
    // part from the double hyphen on tells the frames' versions apart and is not in the child's
    // name.
    auto title = std::dynamic_pointer_cast<TextField>(clip->getChildByName("title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "Up");
    TextFormat f = title->getTextFormat();
    EXPECT_EQ(f.font.value_or(""), "DejaVu Sans");
    EXPECT_EQ(f.size.value_or(0), 14);
    EXPECT_EQ(f.color.value_or(0), 0x102030u);
    // The first baseline sits where the artwork put it: the box's top is above it by the
    // gutter and the ascent.
    EXPECT_NEAR(title->y() + 2 + title->getLineMetrics(0).ascent, 30, 0.01);
    // The artwork's x of 4 less the 2-pixel gutter gives 2.
    EXPECT_NEAR(title->x(), 2, 0.01);
    EXPECT_EQ(clip->getChildByName("missing"), nullptr);
    EXPECT_EQ(clip->getChildByPath("title.inner"), nullptr) << "a text field has no children";

    auto badge = clip->getChildByName("badge");
    // Changed by code before the frame moves, so the checks below can tell a child that was kept
    // from one made anew, whose alpha would be 1.
    badge->setAlpha(0.5);
    clip->gotoAndStop(2);
    EXPECT_EQ(clip->getChildByName("badge"), badge) << "a child shown in both frames stays itself";
    EXPECT_DOUBLE_EQ(badge->alpha(), 0.5) << "what code did to it stays";
    EXPECT_EQ(clip->getChildByName("title"), title);
    EXPECT_EQ(title->text(), "Over") << "the artwork's own change of text shows";

    clip->gotoAndStop(3);
    EXPECT_EQ(clip->getChildByName("title"), nullptr);
    // The badge has left the display list, but the test's own pointer keeps the object alive to be
    // asked.
    EXPECT_EQ(badge->parent(), nullptr);
    // A group with an id becomes a nested clip, and its translate(30 20) becomes the clip's own x
    // and y rather than being folded into the drawing.
    auto icon = std::dynamic_pointer_cast<MovieClip>(clip->getChildByName("icon"));
    ASSERT_TRUE(icon);
    EXPECT_DOUBLE_EQ(icon->x(), 30);
    EXPECT_DOUBLE_EQ(icon->y(), 20);
}

// The artwork's text replaces the words code gave only when it differs from the artwork's text in
// the frame before. Frames 1 and 2 both say "Press", so "Save" stays while the new colour is
// taken; frame 3 says "Off", so that shows.
TEST_F(MovieClipTest, ARestyledTextKeepsTheWordsCodeGaveIt) {
    auto clip = clipOf(R"svg(<svg xmlns="http://www.w3.org/2000/svg">
      <g><text id="title" x="0" y="20" fill="#000000">Press</text></g>
      <g><text id="title--down" x="0" y="21" fill="#ffffff">Press</text></g>
      <g><text id="title--off" x="0" y="21" fill="#ffffff">Off</text></g>
    </svg>)svg");
    auto title = std::dynamic_pointer_cast<TextField>(clip->getChildByName("title"));
    ASSERT_TRUE(title);
    title->setText("Save");
    clip->gotoAndStop(2);
    EXPECT_EQ(title->text(), "Save");
    EXPECT_EQ(title->textColor(), 0xFFFFFFu);
    clip->gotoAndStop(3);
    EXPECT_EQ(title->text(), "Off");
}

TEST_F(MovieClipTest, FrameNavigationAndLabels) {
    auto clip = clipOf(kThreeFrames);
    // The steps run in order on one clip, each starting from the frame the last one left, so they
    // can't be reordered without changing the expected values. A frame with no label of its own
    // reports the nearest label before it, so frame 3 is "over". Numbers out of range are clamped:
    // 0 goes to frame 1 and 99 to frame 3.
    struct Step {
        const char* what;
        std::function<void()> act;
        int frame;
        const char* label;
    } steps[] = {
        {"label", [&] { clip->gotoAndStop("over"); }, 2, "over"},
        {"next", [&] { clip->nextFrame(); }, 3, "over"},
        {"next at the end stays", [&] { clip->nextFrame(); }, 3, "over"},
        {"prev", [&] { clip->prevFrame(); }, 2, "over"},
        {"below range", [&] { clip->gotoAndStop(0); }, 1, "up"},
        {"above range", [&] { clip->gotoAndStop(99); }, 3, "over"},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(clip->currentFrame(), s.frame) << s.what;
        EXPECT_EQ(clip->currentLabel(), s.label) << s.what;
    }
    // The last step left the clip on frame 3, which has no data-label. This getter gives only the
    // frame's own label, so it is empty where currentLabel() still says "over".
    EXPECT_EQ(clip->currentFrameLabel(), "");
    ASSERT_EQ(clip->currentLabels().size(), 2u);
    EXPECT_EQ(clip->currentLabels()[1].frame, 2);
    EXPECT_THROWS_ERROR_ID(clip->gotoAndStop("nowhere"), ArgumentError, aeris::errorIds::FRAME_LABEL_NOT_FOUND);
}

TEST_F(MovieClipTest, PlayingAdvancesOneFramePerFrameTickAndWraps) {
    auto clip = clipOf(kThreeFrames);
    // At 10 frames a second a tick falls every 100 ms, so each advance(100) below is one tick.
    // Starting at frame 2 the clip shows 3, wraps to 1 and comes to 2.
    loop->setFrameRate(10);
    clip->gotoAndPlay(2);
    EXPECT_TRUE(clip->isPlaying());
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i) {
        loop->advance(100);
        seen.push_back(clip->currentFrame());
    }
    EXPECT_EQ(seen, (std::vector<int>{3, 1, 2}));
    clip->stop();
    // Three more ticks' worth of time; a clip still playing would have gone through all three
    // frames and be back on 2, so this check can't by itself tell that from a clip standing still.
    loop->advance(300);
    EXPECT_EQ(clip->currentFrame(), 2);
}

TEST_F(MovieClipTest, SettingTheSizeStretchesDrawingsAndWidensTextBoxes) {
    auto clip = clipOf(R"svg(<svg xmlns="http://www.w3.org/2000/svg">
      <g>
        <rect width="40" height="20" fill="#204080"/>
        <text id="label" x="2" y="15" data-width="30" font-family="DejaVu Sans" font-size="12">Hi</text>
      </g>
    </svg>)svg");
    auto label = std::dynamic_pointer_cast<TextField>(clip->getChildByName("label"));
    ASSERT_TRUE(label);
    // Taken before the resize, since setWidth() moves the field.
    double labelX = label->x();
    EXPECT_NEAR(clip->width(), 40, 1e-6);

    // The drawing is 40 by 20, so the contents are stretched by 2 across and 1.5 down. The label's
    // box of 30 becomes 60 while its font stays at 12.
    clip->setWidth(80);
    clip->setHeight(30);
    EXPECT_NEAR(clip->width(), 80, 1e-6);
    EXPECT_NEAR(clip->height(), 30, 1e-6);
    EXPECT_DOUBLE_EQ(clip->scaleX(), 1) << "the clip itself is not scaled";
    EXPECT_DOUBLE_EQ(label->scaleX(), 1) << "text is not scaled";
    EXPECT_NEAR(label->width(), 60, 1e-6) << "its box is widened";
    EXPECT_NEAR(label->x(), labelX * 2, 1e-6);
    EXPECT_EQ(label->getTextFormat().size.value_or(0), 12);
    // (75, 25) lies outside the 40 by 20 original on both axes but inside 80 by 30, so both
    // stretches must have worked for it to be coloured. (85, 25) is past the new right edge and
    // shows the stage.
    EXPECT_EQ(pixel(75, 25), 0x204080u) << "the drawing stretched";
    EXPECT_EQ(pixel(85, 25), 0xFFFFFFu);
}

// A squeeze narrower than a field's text keeps the text whole, anchored as the artwork
// placed it; a widening still widens the box. Fields with and without their own box.
TEST_F(MovieClipTest, SqueezingAClipNeverCutsItsTextAndKeepsItsAnchor) {
    // kx is the factor the clip's width is changed by. The attributes are pasted into the text
    // element and also searched for the anchor below, so a case without text-anchor counts as
    // anchored at its start.
    struct Case {
        const char* what;
        const char* attributes;
        double kx;
    } cases[] = {
        {"start, squeezed", R"(x="20")", 0.5},
        {"middle, squeezed", R"(x="100" text-anchor="middle")", 0.5},
        {"end, squeezed", R"(x="180" text-anchor="end")", 0.5},
        {"middle with its own box, squeezed", R"(x="100" text-anchor="middle" data-width="120")", 0.4},
        {"middle, widened", R"(x="100" text-anchor="middle")", 2},
    };
    for (const Case& c : cases) {
        stage->removeChildren();
        auto clip = clipOf(std::string(R"(<svg xmlns="http://www.w3.org/2000/svg"><g><rect width="200" height="40"/>)") +
                           R"(<text id="label" y="30" font-family="DejaVu Sans" font-size="20" )" + c.attributes +
                           ">Welcome</text></g></svg>");
        auto label = std::dynamic_pointer_cast<TextField>(clip->getChildByName("label"));
        ASSERT_TRUE(label) << c.what;
        // The edges are measured before the resize; the expected places are these values times kx.
        const double left = label->x(), right = left + label->width(), middle = (left + right) / 2;
        // The text's own width plus the 2-pixel gutter on each side is the narrowest box that
        // shows it whole.
        const double needed = label->textWidth() + 4;
        // The rectangle of 200 sets the clip's width, so this asks for a factor of exactly kx.
        clip->setWidth(200 * c.kx);
        EXPECT_GE(label->width(), needed - 1e-9) << c.what << ": the text is whole";
        // The wider of the two wins. A box of 120 squeezed by 0.4 would be 48; if the words need
        // more than that, the box gets what they need instead and the anchor check below still
        // holds.
        EXPECT_NEAR(label->width(), std::max(needed, (right - left) * c.kx), 1e-9) << c.what;
        const std::string anchor = c.attributes;
        if (anchor.find("middle") != std::string::npos)
            EXPECT_NEAR(label->x() + label->width() / 2, middle * c.kx, 1e-9) << c.what;
        else if (anchor.find("end") != std::string::npos)
            EXPECT_NEAR(label->x() + label->width(), right * c.kx, 1e-9) << c.what;
        else
            EXPECT_NEAR(label->x(), left * c.kx, 1e-9) << c.what;
    }
}

TEST_F(MovieClipTest, NineSliceKeepsCornersUnscaled) {
    // A 30 x 30 blue square with a red 10 x 10 top-left corner.
    const char* svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" data-scale9-grid="10 10 10 10">
      <g><rect width="30" height="30" fill="#0000ff"/><rect width="10" height="10" fill="#ff0000"/></g>
    </svg>)svg";
    // The two ways of growing must give the same picture: the square is 30 wide, so a width of 90
    // and a scaleX of 3 ask for the same size.
    struct Case {
        const char* how;
        std::function<void(MovieClip&)> grow;
    } cases[] = {
        {"width setter", [](MovieClip& c) { c.setWidth(90); }},
        {"scaleX", [](MovieClip& c) { c.setScaleX(3); }},
    };
    for (const Case& c : cases) {
        stage->removeChildren();
        auto clip = clipOf(svg);
        c.grow(*clip);
        // The grid leaves 10 pixels at each side, so at a width of 90 the corners keep 10 and the
        // middle takes 70. Plain scaling would spread the red corner to x = 30 and make (15, 5)
        // red.
        EXPECT_EQ(pixel(5, 5), 0xFF0000u) << c.how;
        EXPECT_EQ(pixel(15, 5), 0x0000FFu) << c.how << ": the corner kept its width";
        EXPECT_EQ(pixel(85, 25), 0x0000FFu) << c.how << ": the rest stretched";
        EXPECT_EQ(pixel(95, 25), 0xFFFFFFu) << c.how;
        EXPECT_NEAR(clip->width(), 90, 1e-6) << c.how;
    }
}

// A bar's ground of nine slices stretched by a fractional scale to a fractional place is
// whole inside: no cell's edge lets what lies beneath show (the editor's bottom bars showed
// the document through two 1-pixel seams where their slices met).
TEST_F(MovieClipTest, NineSlicesStretchedMeetWithoutSeams) {
    // The grid runs from 2 to 118 of 120 across and from 2 to 80 of 82 down, which leaves borders
    // of 2 pixels on each side. The fill is one flat colour, so inside the bar any other colour is
    // a seam.
    const char* svg =
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="82" data-scale9-grid="2 2 116 78">
      <g><rect width="120" height="82" fill="#323232"/></g>
    </svg>)svg";
    // Places and sizes are fractional so that the slices' edges fall between pixels, for example
    // 190.5 / 120 = 1.5875 across. Each case must also fit the 200 by 100 stage, because the loop
    // reads pixels up to the bar's far edges.
    struct Case {
        double x, y, width, height;
    } cases[] = {{0, 0.4, 190.5, 93.7}, {3.3, 1.6, 170, 96}, {0.5, 2.2, 199.2, 60.6}};
    for (const Case& c : cases) {
        stage->removeChildren();
        auto clip = clipOf(svg);
        clip->setX(c.x);
        clip->setY(c.y);
        clip->setWidth(c.width);
        clip->setHeight(c.height);
        int seams = 0;
        // Partly covered edge pixels blend with the stage and are left out on each side. For y =
        // 0.4 and height 93.7 the rows run from 2 to 92, though the bar ends at 94.1.
        for (int y = int(std::ceil(c.y)) + 1; y < int(c.y + c.height) - 1; ++y)
            for (int x = int(std::ceil(c.x)) + 1; x < int(c.x + c.width) - 1; ++x) seams += pixel(x, y) != 0x323232u;
        EXPECT_EQ(seams, 0) << c.width << " x " << c.height << " at " << c.x << ", " << c.y;
    }
}

TEST_F(MovieClipTest, PointerHitsWhereTheArtworkDraws) {
    // A ring: its middle and the corners of its box are not drawn.
    auto clip = clipOf(R"svg(<svg xmlns="http://www.w3.org/2000/svg" data-scale9-grid="10 10 20 20">
      <g><circle cx="20" cy="20" r="15" fill="none" stroke="#000000" stroke-width="6"/></g>
    </svg>)svg");
    // Moved off the origin so that the hit test has to take the clip's place into account. The
    // ring reaches from 2 to 38 across, its hole from 8 to 32, so on the stage its left arc covers
    // 52 to 58 at y = 20.
    clip->setX(50);
    struct Case {
        const char* what;
        double x, y;
        bool hit;
    } plain[] =
        {
            {"on the ring", 55, 20, true},
            {"in the hole", 70, 20, false},
            {"box corner", 52, 2, false},
        },
      stretched[] = {
          // Stretched from 36 to 120 wide in nine slices: the arcs keep their width (6),
          // the box's left edge (2) scales with the clip to 6.67, the right arc ends at
          // the new edge 126.67, the straight middle is stretched.
          {"left arc", 50 + 9, 20, true},
          {"left of the left arc", 50 + 5, 20, false},
          {"right arc", 50 + 123, 20, true},
          {"where a plainly scaled left arc would be", 50 + 20, 20, false},
          {"where a plainly scaled right arc would be", 50 + 110, 20, false},
          {"top edge, stretched", 110, 5, true},
          {"middle", 110, 20, false},
      };
    // The target must be the clip itself, not the drawing inside it. These cases belong to the
    // unstretched ring and have to run before setWidth().
    for (const Case& c : plain) EXPECT_EQ(stage->targetAt(c.x, c.y) == clip, c.hit) << c.what;
    // The factor is 120 / 36, about 3.33. Scaled plainly, the left arc would cover 6.67 to 26.67
    // and the right one 106.67 to 126.67, so the points at 20 and 110 would hit; in nine slices
    // the arcs end at 12.67 and begin at 120.67, and both points miss.
    clip->setWidth(120);
    for (const Case& c : stretched) EXPECT_EQ(stage->targetAt(c.x, c.y) == clip, c.hit) << c.what;
}

TEST(ArtworkLibraryTest, ClipsByIdWithClipsTakenFromOtherFiles) {
    MainLoop::Scope loop(MainLoop::createVirtual());
    lumora::test::TempDir dir;
    // The group "back" is empty here: data-clip names the clip to put in its place, while the id
    // and the transform stay those of the group.
    dir.write("button.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg">
      <g><g id="back" data-clip="buttonBack" transform="translate(3 4)"/><text id="title" x="0" y="10">OK</text></g>
    </svg>)svg");
    dir.write("buttonBack.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg">
      <g id="one"><rect id="select" width="10" height="10"/></g><g id="two"><rect width="10" height="10"/></g>
    </svg>)svg");
    dir.write("loop.svg",
              R"svg(<svg xmlns="http://www.w3.org/2000/svg"><g><g id="me" data-clip="loop"/></g></svg>)svg");
    // Its elements are never closed, so it can be listed but not parsed.
    dir.write("broken.svg", "<svg><g>");
    auto library = std::make_shared<ArtworkLibrary>(dir.path());

    auto button = library->createClip("button");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->artworkId(), "button");
    auto back = std::dynamic_pointer_cast<MovieClip>(button->getChildByName("back"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->artworkId(), "buttonBack");
    EXPECT_EQ(back->totalFrames(), 2);
    EXPECT_DOUBLE_EQ(back->x(), 3);
    // The dotted path goes through the nested clip to what its current frame shows, so it stops
    // resolving once "back" is on frame 2, which has no "select".
    EXPECT_TRUE(button->getChildByPath("back.select"));
    back->gotoAndStop(2);
    EXPECT_FALSE(button->getChildByPath("back.select"));

    EXPECT_TRUE(library->createClip("loop")) << "a clip nesting itself ends, it does not recurse forever";
    // An id with no artwork gives null, and so does one that is not a plain name, such as a path,
    // a hidden file or an empty string. Artwork that exists but can't be parsed throws instead, so
    // a caller can tell the two apart.
    EXPECT_EQ(library->createClip("absent"), nullptr);
    for (const char* outside : {"../button", "/etc/passwd", ".hidden", "a/b", ""})
        EXPECT_EQ(library->createClip(outside), nullptr) << outside;
    EXPECT_THROW(library->createClip("broken"), ArgumentError);
    // Ids come sorted and without their extension. "broken" is among them, so being listed doesn't
    // mean that a clip can be made.
    EXPECT_EQ(library->clipIds(), (std::vector<std::string>{"broken", "button", "buttonBack", "loop"}));
}

// The fields of a clip, depth first, each with the path of names that reaches it.
void fieldsOf(const DisplayObjectContainer& clip, const std::string& path,
              std::vector<std::pair<std::string, std::shared_ptr<TextField>>>& out) {
    // The index is part of each step, as in "/0:back/1:title", so children with equal or empty
    // names still get paths of their own. Children that are neither text nor container add nothing
    // but still count in the index.
    for (int i = 0; i < clip.numChildren(); ++i) {
        auto child = clip.getChildAt(i);
        const std::string at = path + "/" + std::to_string(i) + ":" + child->name();
        if (auto field = std::dynamic_pointer_cast<TextField>(child)) out.emplace_back(at, field);
        if (auto inner = std::dynamic_pointer_cast<DisplayObjectContainer>(child)) fieldsOf(*inner, at, out);
    }
}

// Turns a field into one string so that whole lists can be compared and a mismatch reads plainly
// in the test's output. Numbers are rounded to six decimals, so smaller differences don't count.
std::string placementOf(const TextField& field) {
    const Matrix m = field.matrix();
    char text[200];
    std::snprintf(text, sizeof text, "%s at %.6f %.6f %.6f %.6f %.6f %.6f, box %.6f x %.6f", field.text().c_str(), m.a,
                  m.b, m.c, m.d, m.tx, m.ty, field.width(), field.height());
    return text;
}

// Every clip of the application's artwork, made again from its library, places and sizes
// each text as a clip of a document read afresh, under fonts registered anew, does: what
// the first clip measured of a text serves the later ones only where it is what they would
// measure. The second pass goes the other way round, so no text is measured first in both.
TEST(ArtworkLibraryTest, EveryClipMadeAgainPlacesItsTextsAsAFreshDocumentDoes) {
    MainLoop::Scope loop(MainLoop::createVirtual());
    const auto folder = lumora::test::sourceDir() / "resource" / "artwork";
    auto library = std::make_shared<ArtworkLibrary>(folder);
    const auto ids = library->clipIds();
    // Without any ids the loops below would pass without checking a thing.
    ASSERT_FALSE(ids.empty());
    using Fields = std::vector<std::pair<std::string, std::shared_ptr<TextField>>>;
    // Placements by clip id, in the order fieldsOf() finds them. A clip without texts gets no
    // entry in the first pass, which is what lets the emptiness check below tell whether any text
    // was compared.
    std::map<std::string, std::vector<std::string>> made;
    for (const auto& id : ids) {
        auto first = library->createClip(id);
        ASSERT_TRUE(first) << id;
        Fields kept, again;
        fieldsOf(*first, "", kept);
        // Code gives the first clip's fields words of their own, as a button's title does.
        for (auto& [path, field] : kept) field->setText("Something else entirely");
        // The second clip is a temporary; the shared pointers collected in the vector keep its
        // fields alive to be measured after it is gone.
        fieldsOf(*library->createClip(id), "", again);
        for (const auto& [path, field] : again) {
            made[id].push_back(path + ": " + placementOf(*field));
            // The words carry the artwork's format whole.
            if (!field->text().empty())
                EXPECT_TRUE(field->getTextFormat() == field->defaultTextFormat()) << id << " " << path;
        }
    }
    ASSERT_FALSE(made.empty()) << "no clip of the application's artwork shows a text";
    // The same face the device has, registered by its file: what names resolve to stays, and
    // every field measures anew.
    const auto fonts = FontLibrary::instance().generation();
    Font::registerFont(Font::fromFile(Font::deviceFontFile("DejaVu Sans", false)));
    // If registering the font left the generation as it was, the second pass could go on using the
    // first pass's measurements and would prove nothing, so the test stops here.
    ASSERT_NE(FontLibrary::instance().generation(), fonts);
    // A new library, so that the documents are read afresh as well.
    auto fresh = std::make_shared<ArtworkLibrary>(folder);
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
        Fields shown;
        fieldsOf(*fresh->createClip(*id), "", shown);
        std::vector<std::string> placed;
        for (const auto& [path, field] : shown) placed.push_back(path + ": " + placementOf(*field));
        // For a clip without texts the lookup adds an empty list, which equals the empty list of
        // placements.
        EXPECT_EQ(placed, made[*id]) << *id;
    }
}

// A document read again after its file changed places its texts by what they now say, not
// by what the text of the document before measured.
TEST(ArtworkLibraryTest, AChangedArtworkFileIsMeasuredByItsNewText) {
    MainLoop::Scope loop(MainLoop::createVirtual());
    lumora::test::TempDir dir;
    // Rewrites the same file with the same words in three fields, one for each anchor, so a width
    // kept from earlier words would show as a wrong box or a wrong place.
    const auto write = [&](const std::string& words) {
        dir.write("label.svg", R"svg(<svg xmlns="http://www.w3.org/2000/svg"><g>
          <text id="start" x="10" y="20" font-family="DejaVu Sans" font-size="12">)svg" +
                                   words + R"svg(</text>
          <text id="middle" x="100" y="40" text-anchor="middle" font-family="DejaVu Sans" font-size="12">)svg" +
                                   words + R"svg(</text>
          <text id="end" x="190" y="60" text-anchor="end" font-family="DejaVu Sans" font-size="20">)svg" +
                                   words + R"svg(</text>
        </g></svg>)svg");
    };
    // Each step changes the measure sharply: from long to one narrow letter, then to no text at
    // all, then to text with a line break.
    for (const char* words : {"Wide words over the whole label", "i", "", "Two\nlines"}) {
        SCOPED_TRACE(words);
        write(words);
        // A new library for each wording, since it is the reading of the changed file that is
        // tested.
        auto library = std::make_shared<ArtworkLibrary>(dir.path());
        // Two clips of one document: the second may be given what the first measured and must come
        // out the same.
        for (int made = 0; made < 2; ++made) {
            auto clip = library->createClip("label");
            ASSERT_TRUE(clip);
            for (const char* name : {"start", "middle", "end"}) {
                auto field = std::dynamic_pointer_cast<TextField>(clip->getChildByName(name));
                ASSERT_TRUE(field) << name;
                // The box fits its text exactly, with a gutter of 2 pixels on each side.
                EXPECT_DOUBLE_EQ(field->width(), field->textWidth() + 4) << name << ", clip " << made;
                EXPECT_DOUBLE_EQ(field->height(), field->textHeight() + 4) << name << ", clip " << made;
            }
            auto middle = clip->getChildByName("middle");
            EXPECT_DOUBLE_EQ(middle->x() + middle->width() / 2, 100) << "clip " << made;
        }
    }
}

TEST(ArtworkDocumentTest, ReadsTransformsAndRefusesDamagedArtwork) {
    // No value in want means that the text must be refused. In a list the rightmost transform
    // applies first, so "translate(10, 5) scale(2)" keeps its offset at 10, 5 instead of doubling
    // it. "rotate(90 10 10)" turns about (10, 10): the origin goes to (-10, -10), turns to (10,
    // -10) and moves back to (20, 0), hence the offset.
    struct TransformCase {
        const char* text;
        std::optional<Matrix> want;
    } transforms[] = {
        {"translate(10)", Matrix(1, 0, 0, 1, 10, 0)},
        {"translate(10, 5) scale(2)", Matrix(2, 0, 0, 2, 10, 5)},
        {"scale(2 3)", Matrix(2, 0, 0, 3, 0, 0)},
        {"rotate(90)", Matrix(0, 1, -1, 0, 0, 0)},
        {"rotate(90 10 10)", Matrix(0, 1, -1, 0, 20, 0)},
        {"matrix(1 2 3 4 5 6)", Matrix(1, 2, 3, 4, 5, 6)},
        {"skewX(45)", Matrix(1, 0, 1, 1, 0, 0)},
        {"translate(", std::nullopt},
        {"wobble(1)", std::nullopt},
        {"scale()", std::nullopt},
        {"translate(1 2 3)", std::nullopt},
    };
    for (const auto& c : transforms) {
        auto got = parseSvgTransform(c.text);
        // Stops the test when only one side has a value, so past the next line both can be
        // dereferenced.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
        if (!got) continue;
        for (auto [g, w] : {std::pair{got->a, c.want->a},
                            {got->b, c.want->b},
                            {got->c, c.want->c},
                            {got->d, c.want->d},
                            {got->tx, c.want->tx},
                            {got->ty, c.want->ty}})
            EXPECT_NEAR(g, w, 1e-9) << c.text;
    }

    // Each entry breaks another rule: not XML, unclosed elements, a root that isn't svg, an
    // unknown transform, two ids in one frame that both come down to the name "a", a grid with two
    // numbers instead of four, and a font size that isn't a number.
    const char* damaged[] = {
        "not xml at all",
        "<svg xmlns='http://www.w3.org/2000/svg'><g>",
        "<html/>",
        "<svg xmlns='http://www.w3.org/2000/svg'><g><rect id='a' transform='spin(3)'/></g></svg>",
        "<svg xmlns='http://www.w3.org/2000/svg'><g><rect id='a'/><circle id='a--2'/></g></svg>",
        "<svg xmlns='http://www.w3.org/2000/svg' data-scale9-grid='1 2'><g/></svg>",
        "<svg xmlns='http://www.w3.org/2000/svg'><g><text id='t' font-size='big'>x</text></g></svg>",
    };
    for (const char* svg : damaged) EXPECT_THROW(ArtworkDocument::parse("bad", svg), ArgumentError) << svg;
}

}  // namespace
}  // namespace aeris

namespace aeris {
namespace {

// A drawing with opacity (drawn by librsvg in a layer of its own) shows wherever it lies
// and however it is stretched, as one without does.
TEST_F(MovieClipTest, TranslucentDrawingsShowPlacedAndStretched) {
    // Half opacity over the white stage gives the mean with 255: 0x5B is 91, and (91 + 255) / 2 =
    // 173 = 0xAD. Width 2 is the drawing's own size and 57 a strong stretch.
    const struct {
        const char* attribute;
        double width;
        std::uint32_t color;
    } cases[] = {
        {"", 2, 0x5B9BE0},
        {"", 57, 0x5B9BE0},
        {" opacity=\"0.5\"", 2, 0xADCDF0},
        {" opacity=\"0.5\"", 57, 0xADCDF0},
        {" fill-opacity=\"0.5\"", 57, 0xADCDF0},
    };
    for (const auto& c : cases) {
        stage = Stage::create(200, 100);
        auto clip = clipOf(std::string(R"svg(<svg xmlns="http://www.w3.org/2000/svg"><g>
            <g id="s" transform="translate(8 11)"><rect width="2" height="38" fill="#5b9be0")svg") +
                           c.attribute + "/></g></g></svg>");
        clip->getChildByName("s")->setWidth(c.width);
        // The group sits at (8, 11) and is at least 2 wide, so (9, 20) is inside it at both
        // widths.
        const std::uint32_t seen = pixel(9, 20);
        // Compares red, green and blue one by one with a tolerance of 2 levels for rounding in the
        // blend; comparing the packed numbers would let a small difference in red look huge.
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(static_cast<int>((seen >> shift) & 0xFF), static_cast<int>((c.color >> shift) & 0xFF), 2)
                << c.attribute << " " << c.width << std::hex << " " << seen;
        EXPECT_EQ(pixel(8 + static_cast<int>(c.width) + 2, 20), 0xFFFFFFu) << c.attribute << " " << c.width;
    }
}

// A button redrawn over a cached bar whose ends fade by a ramp: the part of the bar drawn
// again shows the ramp as the bar drawn whole does, at each bar size. An artwork gradient
// moves by a level with the clip it is drawn under: after a tap the ramp under the bottom
// bar's layers button came out a level off in whole columns.
TEST_F(MovieClipTest, ARampInACachedBarDrawsAlikeWholeOrInParts) {
    // The left half is solid at its outer edge and fades towards the middle, and the right half
    // mirrors it.
    const char* fades = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="100">
      <defs><linearGradient id="l" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="#323232"/>
        <stop offset="1" stop-color="#323232" stop-opacity="0"/></linearGradient>
        <linearGradient id="r" x1="1" y1="0" x2="0" y2="0"><stop offset="0" stop-color="#323232"/>
        <stop offset="1" stop-color="#323232" stop-opacity="0"/></linearGradient></defs>
      <g><g id="leftfade"><rect width="60" height="100" fill="url(#l)"/></g>
        <g id="rightfade" transform="translate(60 0)"><rect width="60" height="100" fill="url(#r)"/></g></g>
    </svg>)svg";
    const struct { double width, height; } bars[] = {{768, 44}, {800, 55}, {1024, 44}, {1280, 55}, {1280, 73.3}};
    for (const auto& b : bars) {
        SCOPED_TRACE(testing::Message() << b.width << " x " << b.height);
        // Large enough for the widest bar, 1280, and for the tallest, which ends at 7.5 + 73.3 =
        // 80.8.
        stage = Stage::create(1300, 90);
        auto bar = std::make_shared<Sprite>();
        bar->setCacheAsBitmap(true);
        bar->setY(7.5);
        stage->addChild(bar);
        // An opaque ground under the fades, so each level of the ramp blends with a known colour
        // and not with the stage.
        auto ground = std::make_shared<Shape>();
        ground->graphics().beginFill(0x3D3D3D);
        ground->graphics().drawRect(0, 0, b.width, b.height);
        bar->addChild(ground);
        auto clip = MovieClip::create(ArtworkDocument::parse("fixture", fades)->clip(), "fixture");
        clip->setWidth(b.width);
        clip->setHeight(b.height);
        bar->addChild(clip);
        auto button = std::make_shared<Shape>();
        // A square outline at the bar's right end, over the ramp and without a fill, so the ramp
        // shows inside it. The half pixels make a 1-pixel line cover whole pixels: for 768 by 44
        // it runs from 724.5 to 767.5 and covers 724 to 768.
        auto drawButton = [&] {
            button->graphics().clear();
            button->graphics().lineStyle(1, 0x575757);
            button->graphics().drawRect(b.width - b.height + 0.5, 0.5, b.height - 1, b.height - 1);
        };
        drawButton();
        bar->addChild(button);
        // Copies the bytes out, because the next render may draw into the same surface. The 90 is
        // the height of the stage made above and must change with it.
        auto picture = [&] {
            stage->renderFrame();
            cairo_surface_t* s = stage->surface();
            cairo_surface_flush(s);
            const auto* data = cairo_image_surface_get_data(s);
            return std::vector<unsigned char>(data, data + cairo_image_surface_get_stride(s) * 90);
        };
        const auto whole = picture();
        drawButton();  // the same again: its part of the bar is drawn again
        EXPECT_TRUE(picture() == whole) << "the ramp drawn again under the button differs from the bar drawn whole";
    }
}

// A drawing's kept pixels show as the drawing drawn afresh where it now lies: moved by whole
// pixels, by a fraction, scaled, turned, faded, or stretched in nine slices, after it was
// drawn somewhere else.
TEST_F(MovieClipTest, AKeptDrawingShowsAsDrawnAfreshWhereverItMoves) {
    const char* icon = R"svg(<svg xmlns="http://www.w3.org/2000/svg">
      <defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#c03020"/>
        <stop offset="1" stop-color="#2040d0"/></linearGradient></defs>
      <g><rect x="0.3" y="0.6" width="30.4" height="20.2" rx="4" fill="url(#g)" stroke="#102010" stroke-width="2.5"/>
        <circle cx="22" cy="9" r="5.5" fill="#f0f0f0" fill-opacity="0.6"/></g>
    </svg>)svg";
    // One drawing serves the moved shape, the fresh one and the direct rendering below, so the
    // three can differ only in how they are drawn.
    const auto drawing = std::make_shared<SvgDrawing>(icon);
    struct Case {
        const char* what;
        Matrix at;
        double alpha = 1;
        bool sliced = false;
    };
    // The turned case is a rotation of about 20 degrees, with cosine 0.94 and sine 0.34. The last
    // case sets sliced, which gives the holder a grid.
    const Case cases[] = {
        {"by whole pixels", Matrix(1, 0, 0, 1, 47, 31)}, {"by a fraction", Matrix(1, 0, 0, 1, 20.25, 10.6)},
        {"scaled", Matrix(1.7, 0, 0, 1.3, 20.5, 10)},    {"turned", Matrix(0.94, 0.34, -0.34, 0.94, 40, 10)},
        {"faded", Matrix(1, 0, 0, 1, 20, 10), 0.45},     {"in nine slices", Matrix(2.6, 0, 0, 1.8, 20.5, 10), 1, true},
    };
    // Takes the matrix apart from the case, so the same alpha and grid can be used both at the
    // first place and at the case's own.
    auto place = [&](const Case& c, const Matrix& at) {
        auto holder = std::make_shared<Sprite>();
        if (c.sliced) holder->setScale9Grid(Rectangle(6, 6, 18, 8));
        auto shape = std::make_shared<ArtworkShape>(drawing);
        holder->addChild(shape);
        holder->setMatrix(at);
        holder->setAlpha(c.alpha);
        return std::make_pair(holder, shape);
    };
    auto picture = [&] {
        stage->renderFrame();
        cairo_surface_t* s = stage->surface();
        cairo_surface_flush(s);
        const auto* data = cairo_image_surface_get_data(s);
        return std::vector<unsigned char>(data, data + cairo_image_surface_get_stride(s) * stage->stageHeight());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stage = Stage::create(200, 100);
        // Drawn first at another place, scale and fraction of a pixel, then moved.
        auto moved = place(c, Matrix(1.2, 0, 0, 1.2, 3.4, 4.7));
        stage->addChild(moved.first);
        // The picture is thrown away, but the render is needed: without it nothing would have been
        // drawn at the first place before the move.
        picture();
        moved.first->setMatrix(c.at);
        const auto seen = picture();
        // Removed before the fresh one is added, as a faded drawing over its twin would come out
        // darker.
        stage->removeChild(moved.first);
        auto fresh = place(c, c.at);
        stage->addChild(fresh.first);
        EXPECT_TRUE(picture() == seen) << "the pixels kept from the first place showed at the second";
        // In nine slices the cells are stretched differently, so no single matrix passed to draw()
        // gives the same picture.
        if (c.sliced) continue;
        // The drawing itself over the stage's white, as the vector renderer draws it.
        CairoSurfacePtr direct(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 200, 100));
        {
            CairoPtr cr(cairo_create(direct.get()));
            cairo_set_source_rgb(cr.get(), 1, 1, 1);
            cairo_paint(cr.get());
            // The drawing is finished in a group and then faded as a whole. Fading each part on
            // its own would let the gradient show through the stroke and the circle.
            cairo_push_group(cr.get());
            drawing->draw(cr.get(), c.at);
            cairo_pop_group_to_source(cr.get());
            cairo_paint_with_alpha(cr.get(), c.alpha);
        }
        cairo_surface_flush(direct.get());
        const auto* want = cairo_image_surface_get_data(direct.get());
        const int stride = cairo_image_surface_get_stride(direct.get());
        int worst = 0, wx = 0, wy = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200 * 4; ++x) {
                // Compares single bytes, so x counts bytes and x / 4 is the pixel. The stage's
                // copy is indexed with this surface's stride, which relies on both being 200
                // pixels wide in the same 32-bit layout.
                const int d = std::abs(int(seen[std::size_t(y * stride + x)]) - int(want[y * stride + x]));
                if (d > worst) worst = d, wx = x / 4, wy = y;
            }
        // One level of difference is allowed for rounding; the place of the first worst byte is
        // reported.
        EXPECT_LE(worst, 1) << "at " << wx << ", " << wy;
    }
}

}  // namespace
}  // namespace aeris
