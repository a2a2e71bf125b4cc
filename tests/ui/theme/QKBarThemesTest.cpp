// Time bars and switch bars in the application's look: the filled width with and without
// a margin, the value clamped and a bar without a range, the "qkwhite" track, the faces
// of switch-bar parts by state and place, their titles and a missing clip or child.

#include "QKNotingTheme.h"
#include "QKTestArtwork.h"
#include "QKThemeWorld.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Errors.h"
#include "aeris/display/DropShadowFilter.h"
#include "aeris/text/TextField.h"
#include "neb/controls/NEBTimeBar.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/menu/NEBMenuClasses.h"
#include "neb/menu/NEBSwitchBar.h"
#include "neb/theme/NEBTimeBarTheme.h"
#include "ui/theme/QKSwitchBarTheme.h"
#include "ui/theme/QKTimeBarTheme.h"

namespace ui::test {
namespace {

// Draws real time bars and switch bars with one named artwork clip each, then reads sizes,
// visibility and text back from the clip's children. The time bar fixture installs a theme element
// for the margin and draws each bar after that, so the margin must be set before the bar is made.
// The switch bar fixture builds bars from markup and reaches a part's faces through the clip kept
// in its theme data. Tests that change a property afterwards call refreshGraphics themselves
// before they look at the result. The failure tests swap the artwork and expect an error that
// leaves no theme data and an empty container.
class QKTimeBarThemeTest : public QKThemeWorld {
protected:
    // The classes are consolidated before the first theme element is turned into an object. The
    // empty attribute then gives each test a starting margin of 0.
    QKTimeBarThemeTest() : QKThemeWorld({"timeBar"}) {
        neb::NEBClasses::consolidateClasses();
        useMargin("");
    }

    // The returned object is dropped: the margin takes effect through the theme instance, which
    // the width test reads back with get_instance. The attribute goes into the element unescaped,
    // so it must be well-formed markup or empty.
    void useMargin(const std::string& attribute) {
        neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qktimebartheme " + attribute + "/>"));
    }
    // Ends by dropping and rebuilding the graphics, so they are made with the id, size and range
    // already in place. The id has to come first, since the theme chooses the track's frame from
    // it.
    static std::shared_ptr<neb::NEBTimeBar> bar(const std::string& id, double min, double max, double value) {
        auto made = neb::NEBObject::create<neb::NEBTimeBar>();
        made->set_id(id);
        made->set_width(100);
        made->set_height(12);
        made->set_minValue(min);
        made->set_maxValue(max);
        made->set_timeBarValue(value);
        made->deleteGraphics();
        made->initGraphics();
        made->refreshGraphics();
        return made;
    }
};

// The bar is 100 wide, so the fill is the value's share of the range times what is left after a
// margin on both sides. Value 5 of 0 to 10 gives 50 without a margin and 0.5 x (100 - 2 x 5) = 45
// with one. NaN counts as the start of the range.
TEST_F(QKTimeBarThemeTest, TheFilledWidthIsTheValuesShareLessTheMargins) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* margin;
        double min, max, value;
        double width;
    };
    const Case cases[] = {
        {"", 0, 10, 5, 50},
        {R"(timeBarMargin="5")", 0, 10, 5, 45},
        {"", 0, 10, 0, 0},
        {R"(timeBarMargin="5")", 0, 10, 10, 90},
        // The value is clamped to the range.
        {R"(timeBarMargin="5")", 0, 10, 15, 90},
        {"", 0, 10, -5, 0},
        {"", 0, 10, nan, 0},
        // Equal ends: the start, never NaN.
        {"", 10, 10, 10, 0},
        {R"(timeBarMargin="5")", 10, 10, 3, 0},
    };
    for (const Case& c : cases) {
        useMargin(c.margin);
        auto b = bar("", c.min, c.max, c.value);
        EXPECT_EQ(part(b, "bar")->width(), c.width) << c.margin << " " << c.min << ".." << c.max << " @" << c.value;
        // Each row with an attribute uses a margin of 5, so an empty string is enough to tell
        // which margin to expect.
        EXPECT_EQ(neb::NEBTimeBarTheme::get_instance()->getTimeBarMargin(b), std::string(c.margin).empty() ? 0 : 5);
    }
}

TEST_F(QKTimeBarThemeTest, BarSizeMovesOnlyTheFillAlsoWhenDisabled) {
    auto b = bar("", 0, 10, 5);
    // The disabled track is sized along with the others before the bar is disabled.
    for (const char* name : {"bar", "back", "backdisabled"}) EXPECT_EQ(part(b, name)->height(), 12) << name;
    EXPECT_EQ(part(b, "back")->width(), 100);
    EXPECT_EQ(part(b, "backdisabled")->width(), 100);

    b->set_enabled(false);
    b->refreshGraphics();
    EXPECT_FALSE(part(b, "back")->visible());
    EXPECT_FALSE(part(b, "bar")->visible());
    EXPECT_TRUE(part(b, "backdisabled")->visible());

    // Value 2 of 0 to 10 on a width of 100 must give a fill of 20. The height changes in the same
    // step to show that this partial refresh leaves it at 12.
    b->set_timeBarValue(2);
    b->set_height(20);
    b->refreshGraphics(neb::NEBTimeBar::REFRESH_BARSIZE);
    EXPECT_EQ(part(b, "bar")->width(), 20);
    EXPECT_EQ(part(b, "bar")->height(), 12) << "barsize changes the width only";
    // The fill is resized while hidden, and the partial refresh must not bring it back into view.
    EXPECT_FALSE(part(b, "bar")->visible());
}

// The flag is matched by case, so the upper-case id keeps frame 1. Frames count from 1, and the
// shadow belongs to frame 2 alone.
TEST_F(QKTimeBarThemeTest, TheWhiteFlagTakesTheSecondTrackWithAShadow) {
    const struct {
        const char* id;
        int frame;
    } cases[] = {{"exportprogress", 1}, {"exportprogressqkwhite", 2}, {"exportprogressQKWHITE", 1}, {"", 1}};
    for (const auto& c : cases) {
        auto b = bar(c.id, 0, 10, 5);
        auto track = std::dynamic_pointer_cast<aeris::MovieClip>(part(b, "back"));
        ASSERT_TRUE(track) << "the track has frames";
        EXPECT_EQ(track->currentFrame(), c.frame) << c.id;
        const auto filters = track->filters();
        if (c.frame == 1) {
            EXPECT_TRUE(filters.empty()) << c.id;
            continue;
        }
        // Stops the test here if the list is empty, because the next line reads its first element.
        ASSERT_EQ(filters.size(), 1u);
        auto shadow = std::dynamic_pointer_cast<aeris::DropShadowFilter>(filters[0]);
        ASSERT_TRUE(shadow);
        EXPECT_EQ(shadow->distance, 1);
        EXPECT_EQ(shadow->angle, 90);
        EXPECT_EQ(shadow->color, 0xD9D9D9u);
        EXPECT_EQ(shadow->alpha, 1);
        EXPECT_EQ(shadow->blurX, 2);
        EXPECT_EQ(shadow->blurY, 2);
        EXPECT_EQ(shadow->strength, 1);
        EXPECT_EQ(shadow->quality, 3);
        EXPECT_FALSE(shadow->inner);
    }
}

TEST_F(QKTimeBarThemeTest, AMissingClipOrTrackFramesFailNamingThemAndLeaveNoThemeData) {
    auto b = bar("render", 0, 10, 5);
    // Here the track is a plain drawing; then no clip at all.
    const struct {
        void (*use)();
        const char* what;
    } cases[] = {{useTestArtwork, "frames of child \"back\""}, {useNoArtwork, "artwork clip \"timeBar\""}};
    for (const auto& c : cases) {
        // The bar was drawn with good artwork, so its graphics go first. Otherwise the checks for
        // empty theme data and an empty container could not tell old content from a failed build.
        b->deleteGraphics();
        c.use();
        // The message has to carry the cause, the clip id, the bar's own id in single quotes and
        // the theme class.
        expectFailureNaming([&] { b->initGraphics(); }, {c.what, "\"timeBar\"", "'render'", "QKTimeBarTheme"});
        EXPECT_TRUE(b->get_themeData().isNull()) << c.what;
        EXPECT_EQ(b->get_drawContainer()->numChildren(), 0) << c.what;
    }
}

class QKSwitchBarThemeTest : public QKThemeWorld {
protected:
    // The noting theme records the face, size and alpha of title font requests in its noted list,
    // so it must exist before a bar is built.
    QKSwitchBarThemeTest() : QKThemeWorld({"switchBar"}) {
        neb::NEBMenuClasses::define();
        neb::NEBObject::create<QKSwitchBarTheme>();
        fonts = neb::NEBObject::create<QKNotingTheme>();
    }

    std::shared_ptr<QKNotingTheme> fonts;

    // The markup's root must be a switch bar, as the cast result is used at once. After
    // stateChanged the faces can be read without a further refresh.
    static std::shared_ptr<neb::NEBSwitchBar> make(const std::string& markup) {
        auto bar = std::dynamic_pointer_cast<neb::NEBSwitchBar>(
            neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(markup)));
        bar->stateChanged();
        return bar;
    }
    // The path is dotted and starts at the part's clip, as in "hilite.left", so it works once the
    // part's graphics exist.
    static std::shared_ptr<aeris::DisplayObject> face(const neb::NEBSwitchBarPartPtr& part, const std::string& path) {
        return neb::themeclips::child(part->get_themeData().get("clip").asObject<aeris::MovieClip>(), path);
    }
    static std::shared_ptr<aeris::TextField> title(const neb::NEBSwitchBarPartPtr& part, const std::string& name) {
        return std::dynamic_pointer_cast<aeris::TextField>(face(part, name + ".title"));
    }
};

// A pressed part shows "selected" whether or not it is selected; a selected one at rest shows
// "partSelected". Disabling the part or the whole bar keeps the face and dims it to 0.4.
TEST_F(QKSwitchBarThemeTest, PartsShowTheFaceOfTheirState) {
    auto bar = make(R"(<switchBar width="240" height="44" partAutoWidth="false">
        <part title="Brush" width="80"/><part title="Erase" width="60"/><part title="Smudge" width="100"/></switchBar>)");
    const auto parts = bar->get_parts();
    struct Case {
        bool selected, pressed, partEnabled, barEnabled;
        const char* face;
        double alpha;
    };
    const Case cases[] = {
        {false, false, true, true, "hilite", 1},    {true, false, true, true, "partSelected", 1},
        {false, true, true, true, "selected", 1},   {true, true, true, true, "selected", 1},
        {false, false, false, true, "hilite", 0.4}, {true, false, true, false, "partSelected", 0.4},
    };
    for (const Case& c : cases) {
        // The same part serves every row, so all four flags are set again each time and nothing
        // carries over.
        auto p = parts[2];
        p->set_selected(c.selected);
        p->set_clickHilited(c.pressed);
        p->set_enabled(c.partEnabled);
        bar->set_enabled(c.barEnabled);
        p->refreshGraphics("any");
        for (const char* name : {"hilite", "selected", "partSelected"}) {
            EXPECT_EQ(face(p, name)->visible(), std::string(name) == c.face) << c.face << " " << name;
        }
        EXPECT_DOUBLE_EQ(face(p, c.face)->alpha(), c.alpha) << c.face;
        // The last part of three: at 140, its right piece and title 100 wide.
        EXPECT_EQ(face(p, c.face)->x(), 140);
        EXPECT_TRUE(face(p, std::string(c.face) + ".right")->visible());
        EXPECT_FALSE(face(p, std::string(c.face) + ".left")->visible());
        EXPECT_EQ(face(p, std::string(c.face) + ".right")->width(), 100);
        EXPECT_EQ(face(p, std::string(c.face) + ".right")->height(), 44);
        auto t = title(p, c.face);
        EXPECT_EQ(t->text(), "Smudge");
        EXPECT_EQ(t->width(), 100);
        // The title is centred in the height of 44 and rounded down to a whole pixel: a text 17
        // high would stand at 13, not 13.5.
        EXPECT_EQ(t->y(), std::floor((44 - t->textHeight()) / 2));
    }
    // The first part uses the left piece and the one between the ends the middle piece. The second
    // starts at 80, the width of the first.
    EXPECT_TRUE(face(parts[0], "hilite.left")->visible());
    EXPECT_TRUE(face(parts[1], "hilite.middle")->visible());
    EXPECT_EQ(face(parts[1], "hilite")->x(), 80);
}

TEST_F(QKSwitchBarThemeTest, TitlesAreBoldAtTheLargeSizeAndTheThemesAlphas) {
    auto bar = make(R"(<switchBar width="60" height="24"><part title="Only"/></switchBar>)");
    auto p = bar->get_parts()[0];
    EXPECT_TRUE(face(p, "hilite.left")->visible()) << "a lone part is the first";
    EXPECT_FALSE(face(p, "hilite.right")->visible());
    // One request for each of the three faces of the single part. The loop below indexes the list,
    // so a wrong count must stop the test.
    ASSERT_EQ(fonts->noted.size(), 3u);
    const struct {
        const char* face;
        double alpha;
    } faces[] = {{"hilite", fonts->get_hiliteFontAlpha()},
                 {"selected", fonts->get_selectedFontAlpha()},
                 {"partSelected", fonts->get_selectedFontAlpha()}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fonts->noted[i].face, faces[i].face);
        EXPECT_EQ(fonts->noted[i].size, fonts->get_largeFontSize());
        EXPECT_EQ(fonts->noted[i].alpha, faces[i].alpha) << faces[i].face;
        auto t = title(p, faces[i].face);
        EXPECT_TRUE(t->defaultTextFormat().bold.value_or(false)) << faces[i].face;
        // The request carries the plain large size, while the field ends up with the theme's size
        // delta added to it.
        EXPECT_EQ(t->defaultTextFormat().size.value_or(0),
                  fonts->get_largeFontSize() + fonts->get_themeFontSizeDelta());
    }
}

TEST_F(QKSwitchBarThemeTest, AMissingClipFailsNamingItAndLeavesNoThemeData) {
    useNoArtwork();
    // Built without its set-up, which would make the part's graphics at once.
    auto bar = neb::NEBObject::createWithXML<neb::NEBSwitchBar>(
        aeris::XML::parse(R"(<switchBar id="modes" width="60" height="24"><part id="one" title="One"/></switchBar>)"));
    auto p = bar->get_parts()[0];
    // The error names the part, 'one', and not the bar that holds it.
    expectFailureNaming([&] { p->initGraphics(); }, {"\"switchBar\"", "'one'", "QKSwitchBarTheme"});
    EXPECT_FALSE(p->get_themeData().isMap());
    EXPECT_EQ(bar->get_drawContainer()->numChildren(), 0);
}

}  // namespace
}  // namespace ui::test
