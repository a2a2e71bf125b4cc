/*
 * Checks the menu-button theme on real buttons made from XML: layout, choice of face, image
 * handling, minimum width and failed setup. The fixture registers the menu classes and creates the
 * theme first; a test then makes a button, changes its state or its clip, calls a refresh, and
 * reads the parts of the hilite, selected and disabled faces from the button's theme data. Setters
 * are followed by a refresh before their effect is checked.
 */
#include "QKThemeWorld.h"
#include "ThemeFailure.h"

#include <cmath>
#include <memory>
#include <string>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Conversions.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/menu/NEBMenuButton.h"
#include "neb/menu/NEBMenuClasses.h"
#include "neb/resource/NEBImage.h"
#include "ui/theme/QKMenuButtonTheme.h"

namespace ui::test {
namespace {

using neb::NEBMenuButton;

class QKMenuButtonThemeTest : public QKThemeWorld {
protected:
    QKMenuButtonThemeTest() : QKThemeWorld({"menuButton"}) {
        // The menu classes are defined before the classes are consolidated, and both happen before
        // any tag is turned into an object.
        neb::NEBMenuClasses::define();
        neb::NEBClasses::consolidateClasses();  // as the shell does at start-up
        theme = std::dynamic_pointer_cast<QKMenuButtonTheme>(
            neb::NEBCoreUtils::createObjectTree(aeris::XML::parse("<qkmenubuttontheme/>")));
    }

    // Sizes go through numberToString so that fractions such as 100.4 reach the button unchanged.
    // The extra text is placed inside the tag as further attributes, so it must not repeat width,
    // height or title.
    static std::shared_ptr<NEBMenuButton> button(double width, double height, const std::string& more = "") {
        return std::dynamic_pointer_cast<NEBMenuButton>(neb::NEBCoreUtils::createObjectTree(
            aeris::XML::parse("<menuButton width=\"" + aeris::numberToString(width) + "\" height=\"" +
                              aeris::numberToString(height) + "\" title=\"Tools\" " + more + "/>")));
    }
    // Needs a button whose graphics are set up, since it reads the clip from the theme data. The
    // tests use it on the result of button() straight away.
    static std::shared_ptr<aeris::DisplayObject> face(const std::shared_ptr<NEBMenuButton>& b,
                                                      const std::string& path) {
        return neb::themeclips::child(b->get_themeData().get("clip").asObject<aeris::MovieClip>(), path);
    }
    static std::shared_ptr<neb::NEBImage> picture(double width, double height) {
        auto sprite = std::make_shared<aeris::Sprite>();
        sprite->graphics().beginFill(0x00A000);
        sprite->graphics().drawRect(0, 0, width, height);
        auto image = neb::NEBObject::create<neb::NEBImage>();
        image->set_displayObject(sprite);
        return image;
    }

    std::shared_ptr<QKMenuButtonTheme> theme;
};

TEST_F(QKMenuButtonThemeTest, TheFaceFillsTheButtonWithTheArrowAtTheRight) {
    ASSERT_EQ(neb::NEBMenuButtonTheme::get_instance(), theme);
    // The title's width keeps its fraction, 100.4 - 8 = 92.4, while the arrow's x is rounded: 92.4
    // gives 92 and 92.6 gives 93. The background is cut to whole units, so 100.6 x 30.7 becomes
    // 100 x 30. The arrow's y is the rounded half of the free height: (30.7 - 9) / 2 = 10.85 gives
    // 11.
    const struct {
        double width, height, arrowHeight;
        double title, arrowX, arrowY, back, backHeight;
    } cases[] = {
        {100, 30, 9, 92, 92, 11, 100, 30},  // 10.5 rounds up
        {100, 29, 9, 92, 92, 10, 100, 29},
        {100.4, 30, 9, 92.4, 92, 11, 100, 30},
        {100.6, 30.7, 9, 92.6, 93, 11, 100, 30},
    };
    for (const auto& c : cases) {
        auto b = button(c.width, c.height);
        // The arrow's height is fixed before the refresh so that its y follows from known numbers
        // and not from the artwork.
        face(b, "hilite.arrow")->setHeight(c.arrowHeight);
        b->refreshGraphics();
        SCOPED_TRACE(c.width);
        EXPECT_DOUBLE_EQ(face(b, "hilite.title")->width(), c.title);
        EXPECT_EQ(face(b, "hilite.arrow")->x(), c.arrowX);
        EXPECT_EQ(face(b, "hilite.arrow")->y(), c.arrowY);
        EXPECT_EQ(face(b, "hilite.back")->width(), c.back);
        EXPECT_EQ(face(b, "hilite.back")->height(), c.backHeight);
        EXPECT_EQ(face(b, "hilite")->x(), 0);
        EXPECT_EQ(face(b, "hilite")->y(), 0);
        EXPECT_FALSE(face(b, "hilite.image")->visible()) << "no image";
    }
}

TEST_F(QKMenuButtonThemeTest, TheFaceFollowsEnablingAndPressing) {
    // A button both pressed and disabled shows two faces, selected and disabled, and the disabled
    // one gets the title and arrow.
    const struct {
        bool enabled, pressed;
        bool hilite, selected, disabled;
        const char* laidOut;
    } cases[] = {
        {true, false, true, false, false, "hilite"},
        {true, true, false, true, false, "selected"},
        {false, false, false, false, true, "disabled"},
        {false, true, false, true, true, "disabled"},
    };
    for (const auto& c : cases) {
        auto b = button(120, 20);
        b->set_enabled(c.enabled);
        b->set_clickHilited(c.pressed);
        b->set_title("Renamed");
        // Any refresh kind refreshes everything, the empty one too.
        for (const char* kind : {"", "resize", "anything"}) {
            // Called on the theme directly, because this is where the kind of refresh can be
            // passed in.
            theme->refreshGraphics(b, kind);
            SCOPED_TRACE(std::string(c.laidOut) + " " + kind);
            EXPECT_EQ(face(b, "hilite")->visible(), c.hilite);
            EXPECT_EQ(face(b, "selected")->visible(), c.selected);
            EXPECT_EQ(face(b, "disabled")->visible(), c.disabled);
            const std::string laidOut = c.laidOut;
            auto title = std::dynamic_pointer_cast<aeris::TextField>(face(b, laidOut + ".title"));
            EXPECT_EQ(title->text(), "Renamed");
            // 120 - 8 = 112 is both the title's width and the arrow's x.
            EXPECT_EQ(title->width(), 112);
            EXPECT_EQ(face(b, laidOut + ".arrow")->x(), 112);
        }
    }
}

TEST_F(QKMenuButtonThemeTest, TheImageIsCentredLeftOfTheArrowAndKeptWhileTheSame) {
    auto b = button(100, 30);
    // With the arrow 10 wide, the image's x is (100 - 10 - 16) / 2 = 37, and its y is (30 - 16) /
    // 2 = 7. The second image, 10 high, gets (30 - 10) / 2 = 10.
    face(b, "hilite.arrow")->setWidth(10);
    auto first = picture(16, 16);
    b->set_image(first);
    b->refreshGraphics();
    auto holder = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(face(b, "hilite.image"));
    EXPECT_TRUE(holder->visible());
    EXPECT_EQ(holder->x(), 37);
    EXPECT_EQ(holder->y(), 7);
    ASSERT_EQ(holder->numChildren(), 1);
    EXPECT_EQ(holder->getChildAt(0), first->get_displayObject());
    b->refreshGraphics();
    EXPECT_EQ(holder->numChildren(), 1) << "the same image is not added again";
    auto second = picture(20, 10);
    b->set_image(second);
    b->refreshGraphics();
    ASSERT_EQ(holder->numChildren(), 1);
    EXPECT_EQ(holder->getChildAt(0), second->get_displayObject()) << "the first child replaced";
    EXPECT_EQ(holder->y(), 10);
    // Pressed, the image moves to the pressed face.
    b->set_clickHilited(true);
    b->refreshGraphics();
    // A display object has one parent at a time, so adding the image to the pressed face takes it
    // out of this holder.
    EXPECT_EQ(holder->numChildren(), 0);
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(face(b, "selected.image"))->getChildAt(0),
              second->get_displayObject());
    b->set_image(nullptr);
    b->refreshGraphics();
    EXPECT_FALSE(face(b, "selected.image")->visible());
}

TEST_F(QKMenuButtonThemeTest, TheMinimumWidthIsTheTitlePlusTwelveRoundedUp) {
    auto b = button(100, 20, "minWidth=\"4\"");
    b->set_title("A title of some length");
    b->refreshGraphics();
    auto title = std::dynamic_pointer_cast<aeris::TextField>(face(b, "hilite.title"));
    const double wanted = std::ceil(title->textWidth() + 12);
    // A default minimum of 4 is far below the title's need, so the title decides. The theme asked
    // directly and the button asked through its own method must agree.
    EXPECT_EQ(theme->calcMinWidth(b, 4), wanted);
    EXPECT_EQ(b->calcMinWidth(), wanted);
    auto wide = button(100, 20, "minWidth=\"400\"");
    EXPECT_EQ(wide->calcMinWidth(), 400) << "a larger default minimum wins";
    // The titles carry the theme's font at the normal size.
    for (const char* path : {"hilite.title", "selected.title", "disabled.title"}) {
        // theme_ is inherited from the base fixture and supplies the font sizes; it is not the
        // menu-button theme held in this class's own member.
        auto field = std::dynamic_pointer_cast<aeris::TextField>(face(b, path));
        EXPECT_EQ(field->defaultTextFormat().size, theme_->get_normalFontSize() + theme_->get_themeFontSizeDelta())
            << path;
    }
}

TEST_F(QKMenuButtonThemeTest, AMissingClipOrChildFailsNamingItAndLeavesNoThemeData) {
    auto b = neb::NEBObject::createWithXML<NEBMenuButton>(aeris::XML::parse(R"(<menuButton id="tools"/>)"));
    {
        ArtworkWithout artwork("menuButton", "disabled.arrow");
        ASSERT_TRUE(artwork.removed());
        // Setup is run by hand inside the check so that its failure is caught there. The message
        // must name the button by its id, 'tools', and neither theme data nor a child in the draw
        // container may remain, which also lets the same button be tried again below.
        EXPECT_TRUE(failsNaming([&] { b->initGraphics(); },
                                {"QKMenuButtonTheme", "\"menuButton\"", "\"disabled.arrow\"", "'tools'"}));
        EXPECT_TRUE(b->get_themeData().isNullOrUndefined());
        EXPECT_EQ(b->get_drawContainer()->numChildren(), 0);
    }
    neb::NEBObject::create<neb::NEBDefaultTheme>();
    EXPECT_TRUE(failsNaming([&] { b->initGraphics(); }, {"QKTheme"})) << "fonts only from the application's theme";
    EXPECT_TRUE(b->get_themeData().isNullOrUndefined());
    EXPECT_EQ(b->get_drawContainer()->numChildren(), 0);
}

}  // namespace
}  // namespace ui::test
