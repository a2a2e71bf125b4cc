// Decor views and split views in the application's look: the clip by style and flag,
// its placement, the grip centred in the middle section and hidden with a part, and the
// three numbers.

#include "QKTestArtwork.h"
#include "QKThemeWorld.h"

#include <memory>
#include <string>
#include <vector>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Errors.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/resource/NEBImage.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/NEBDecorViewTheme.h"
#include "neb/theme/NEBSplitViewTheme.h"
#include "neb/view/NEBDecorView.h"
#include "neb/view/NEBSplitView.h"
#include "ui/theme/QKDecorViewTheme.h"
#include "ui/theme/QKSplitViewTheme.h"

namespace ui::test {
namespace {

class QKViewThemesTest : public QKThemeWorld {
protected:
    // The plain clips come from the base class, the black ids from the resource below. Both have
    // to be loaded before a view is drawn, as a clip is looked up by its id.
    QKViewThemesTest() : QKThemeWorld({"decorBox", "decorHLine", "decorVLine", "splitView"}) {
        // Each black clip stands on a plain one of another style, so the clip shows which
        // id was asked for.
        neb::NEBResource::loadResource(aeris::XML::parse(R"(<resource>
            <imageResource id="decorBoxBlack" className="decorVLine"/>
            <imageResource id="decorHLineBlack" className="decorBox"/>
            <imageResource id="decorVLineBlack" className="decorHLine"/></resource>)"));
        neb::NEBClasses::consolidateClasses();
        // Making the element's object also installs it as the family's current theme, so views
        // made afterwards are drawn by the QK themes.
        neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkdecorviewtheme/>"));
        neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qksplitviewtheme/>"));
    }

    // Gives a finished view of the given style and size. Graphics that creation may have built are
    // deleted first, so that initGraphics picks the clip with the id and style already set;
    // refreshGraphics then sizes and places it.
    static std::shared_ptr<neb::NEBDecorView> decor(const std::string& id, const std::string& style, double w,
                                                    double h) {
        auto view = neb::NEBObject::create<neb::NEBDecorView>();
        view->deleteGraphics();
        view->set_id(id);
        view->set_decoStyle(style);
        view->set_width(w);
        view->set_height(h);
        view->initGraphics();
        view->refreshGraphics();
        return view;
    }
    // Decor and split themes both keep their clip under "clip" in the view's theme data, so this
    // serves both kinds of view.
    static std::shared_ptr<aeris::MovieClip> clipOf(const std::shared_ptr<neb::NEBView>& view) {
        return view->get_themeData().get("clip").asObject<aeris::MovieClip>();
    }
    // The height of the artwork itself, taken from a clip that no theme has stretched.
    static double naturalHeight(const char* id) {
        return neb::NEBImageResource::loadImage(id)->getMovieClip()->height();
    }
};

TEST_F(QKViewThemesTest, TheThemesAreTheFamiliesWithTheirNumbers) {
    auto decorTheme = neb::NEBDecorViewTheme::get_instance();
    auto splitTheme = neb::NEBSplitViewTheme::get_instance();
    ASSERT_TRUE(std::dynamic_pointer_cast<QKDecorViewTheme>(decorTheme));
    ASSERT_TRUE(std::dynamic_pointer_cast<QKSplitViewTheme>(splitTheme));
    EXPECT_EQ(decorTheme->get_middleThickness(), 4);
    EXPECT_EQ(splitTheme->get_middleThickness(), 5);
    EXPECT_EQ(splitTheme->get_snapFactor(), 0.25);
    // Whatever the element says.
    neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(R"(<qksplitviewtheme middleThickness="9" snapFactor="1"/>)"));
    // The element asks for 9 and 1, yet the numbers stay. The instance is fetched again because
    // `splitTheme` still holds the theme made in the constructor.
    EXPECT_EQ(neb::NEBSplitViewTheme::get_instance()->get_middleThickness(), 5);
    EXPECT_EQ(neb::NEBSplitViewTheme::get_instance()->get_snapFactor(), 0.25);
}

TEST_F(QKViewThemesTest, DecorClipsByStyleAndFlagPlacedInTheView) {
    struct Case {
        const char* id;
        const char* style;
        double w, h;
        double x, y, clipW, clipH;
    };
    // Sizes and offsets lose their fraction: 120.6 x 40.2 gives a clip of 120 x 40, and a line of
    // 2 centred in 11 starts at 4, not 4.5. The "qkblack" at the end of an id asks for the black
    // clip. The black vertical line is 40 wide here and still starts at 4, so the offset does not
    // follow the clip's own width.
    const Case cases[] = {
        {"", "box", 120.6, 40.2, 0, 0, 120, 40},
        {"", "hline", 200, 11, 0, 4, 200, 2},
        {"", "vline", 11, 90, 4, 0, 2, 90},
        // Black: "decorBoxBlack" here stands on the vertical line's clip, "decorVLineBlack"
        // on the horizontal one's: a box stretches it, a vertical line keeps its width.
        {"panelqkblack", "box", 120, 40, 0, 0, 120, 40},
        {"panelqkblack", "vline", 11, 90, 4, 0, 40, 90},
    };
    for (const Case& c : cases) {
        auto v = decor(c.id, c.style, c.w, c.h);
        auto clip = clipOf(v);
        ASSERT_TRUE(clip) << c.style;
        EXPECT_EQ(clip->x(), c.x) << c.id << c.style;
        EXPECT_EQ(clip->y(), c.y) << c.id << c.style;
        EXPECT_NEAR(clip->width(), c.clipW, 1e-9) << c.id << c.style;
        EXPECT_NEAR(clip->height(), c.clipH, 1e-9) << c.id << c.style;
        EXPECT_EQ(clip->parent(), v->get_drawContainer());
        // Deleting the graphics must clear the theme data as well as take the clip out of the
        // container, or the view would keep pointing at a clip it no longer shows.
        v->deleteGraphics();
        EXPECT_TRUE(v->get_themeData().isNull());
        EXPECT_EQ(v->get_drawContainer()->numChildren(), 0);
    }
    // The black box's clip is the vertical line's artwork, 2 wide before stretching.
    auto black = decor("qkblack", "box", 1, 1);
    EXPECT_EQ(clipOf(black)->height(), 1);
    // Holds because "decorBoxBlack" stands on the tall vertical line, while "decorHLine" is a flat
    // one.
    EXPECT_GT(naturalHeight("decorBoxBlack"), naturalHeight("decorHLine"));
}

TEST_F(QKViewThemesTest, AStyleWithoutClipOrAMissingClipFailsNamingIt) {
    // Two different failures: "dots" has no clip id at all, so the message names the style;
    // "hline" has one, but its artwork is missing, so the message names the clip. Both must also
    // name the view's id and the theme.
    const struct {
        const char* id;
        const char* style;
        const char* words[3];
    } cases[] = {
        {"frame", "dots", {"\"dots\"", "'frame'", "QKDecorViewTheme"}},
        {"rule", "hline", {"\"decorHLine\"", "'rule'", "QKDecorViewTheme"}},
    };
    // The views are made while the artwork is still there, so that initGraphics is the only step
    // that runs without it.
    std::vector<std::shared_ptr<neb::NEBDecorView>> views;
    for (const auto& c : cases) {
        views.push_back(neb::NEBObject::create<neb::NEBDecorView>());
        views.back()->deleteGraphics();
        views.back()->set_id(c.id);
        views.back()->set_decoStyle(c.style);
    }
    useNoArtwork();
    for (std::size_t i = 0; i < views.size(); ++i) {
        const auto& c = cases[i];
        const auto& v = views[i];
        expectFailureNaming([&] { v->initGraphics(); }, {c.words[0], c.words[1], c.words[2]});
        // A failed start must leave nothing half built: no theme data and no child in the
        // container.
        EXPECT_TRUE(v->get_themeData().isNull()) << c.style;
        EXPECT_EQ(v->get_drawContainer()->numChildren(), 0) << c.style;
    }
}

TEST_F(QKViewThemesTest, TheGripIsCentredInTheMiddleAndHiddenWithAPart) {
    // The two parts of 300 leave a gap of 5 in the width of 605, which is the theme's middle
    // thickness.
    auto split = std::dynamic_pointer_cast<neb::NEBSplitView>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(
        R"(<splitView width="605" height="600" minSize1="100" hideable1="true"><view width="300" height="600"/>)"
        R"(<view x="305" width="300" height="600"/></splitView>)")));
    ASSERT_TRUE(split);
    split->refreshGraphics();
    const aeris::Rectangle r = split->get_middleSectionRect();
    EXPECT_EQ(r.x, 300);
    EXPECT_EQ(r.width, 5);
    EXPECT_EQ(r.height, 600);
    auto grip = clipOf(split);
    ASSERT_TRUE(grip);
    // The grip of the artwork is 5 x 24.
    EXPECT_EQ(grip->x(), 300);
    // Centred in the height: (600 - 24) / 2 = 288. Across, the grip is as wide as the section, so
    // both start at 300.
    EXPECT_EQ(grip->y(), 288);
    EXPECT_TRUE(grip->visible());

    // With minSize1 at 100, the first request for 10 can't go below the minimum. Only a second
    // one, made when the part is already there, closes it, and hideable1 is what allows that.
    split->setView1Size(10);  // stops at the minimum ...
    split->setView1Size(10);  // ... and then closes
    split->refreshGraphics();
    EXPECT_EQ(split->get_currView1Width(), 0);
    EXPECT_FALSE(grip->visible()) << "a closed part hides the grip";
    split->setView1Size(300);
    split->refreshGraphics();
    // `grip` is still the clip fetched before closing: it is hidden and shown again, not replaced
    // by a new one.
    EXPECT_TRUE(grip->visible());
    EXPECT_EQ(grip->x(), 300);

    split->deleteGraphics();
    EXPECT_TRUE(split->get_themeData().isNull());
}

}  // namespace
}  // namespace ui::test
