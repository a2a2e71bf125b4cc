/*
 * Builds buttons from markup, puts them in a state and checks what the default button theme shows,
 * measures and draws. The fixture loads the button clips and creates the theme, and its helper
 * returns a finished button whose parts can be read at once. After a later change of state the
 * tests call refreshGraphics before they look again. Most checks read the visibility of named
 * parts in the view's clip, while the last test draws the button and compares pixels.
 */
#include <gtest/gtest.h>

#include "ClipThemeWorld.h"
#include "aeris/display/BitmapData.h"

#include <cmath>
#include <memory>
#include <string>

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/MainLoop.h"
#include "aeris/text/TextField.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBDefaultButtonTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/view/NEBViewClasses.h"
#include "support/TempDir.h"

namespace neb {
namespace {

// Buttons 80 x 20 made from markup on the clips of the application's artwork.
class DefaultButtonThemeTest : public test::ClipThemeWorld {
protected:
    // The button theme is created after the base constructor has defined the classes and loaded
    // the clips.
    DefaultButtonThemeTest() : ClipThemeWorld({"pushButton", "checkBox", "radio", "toolButton"}) {
        NEBObject::create<NEBDefaultButtonTheme>();
    }

    std::shared_ptr<NEBButton> button(const std::string& attributes) {
        auto made = NEBObject::createWithXML<NEBButton>(
            aeris::XML::parse("<button width=\"80\" height=\"20\" " + attributes + "/>"));
        made->postCreate();
        return made;
    }
    // Joins the names of the visible state parts with spaces, in a fixed order. Comparing the
    // result with a single name therefore also proves that the other states are hidden: two
    // visible parts would give "hilite selected". A part the clip lacks is skipped.
    static std::string shown(const std::shared_ptr<NEBButton>& b) {
        std::string out;
        for (const char* state : {"hilite", "selected", "disabled", "hiliteF", "selectedF"}) {
            auto p = part(b, state);
            if (p && p->visible()) out += out.empty() ? state : std::string(" ") + state;
        }
        return out;
    }
};

TEST_F(DefaultButtonThemeTest, OneStateSubClipShowsPerLook) {
    // Pressed picks "selected" over "hilite", and return key focus picks the variants ending in F.
    const struct {
        const char* attributes;
        bool enabled, pressed;
        const char* shown;
    } cases[] = {
        {"", true, false, "hilite"},
        {"", true, true, "selected"},
        {"", false, false, "disabled"},
        {"returnKeyFocus=\"true\"", true, false, "hiliteF"},
        {"returnKeyFocus=\"true\"", true, true, "selectedF"},
        {"type=\"checkBox\"", true, true, "selected"},
    };
    for (const auto& c : cases) {
        auto b = button(std::string("title=\"Save\" ") + c.attributes);
        b->set_enabled(c.enabled);
        b->set_clickHilited(c.pressed);
        b->refreshGraphics();
        EXPECT_EQ(shown(b), c.shown) << c.attributes << " enabled " << c.enabled << " pressed " << c.pressed;
    }
    auto focus = button("title=\"Save\" returnKeyFocus=\"true\"");
    // The title must reach the focus face too, not just the plain one.
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::TextField>(part(focus, "hiliteF.title"))->text(), "Save");
}

TEST_F(DefaultButtonThemeTest, MinimumWidthsFollowTheTitle) {
    auto push = button("title=\"Save all changes\"");
    auto title = std::dynamic_pointer_cast<aeris::TextField>(part(push, "hilite.title"));
    ASSERT_TRUE(title);
    // A push button adds 24 to its title's width and rounds the sum up: a text 80.3 wide would
    // need 104.3, so 105.
    EXPECT_EQ(push->calcMinWidth(), std::ceil(title->textWidth() + 24));
    auto check = button("type=\"checkBox\" title=\"Keep layers\"");
    auto checkTitle = std::dynamic_pointer_cast<aeris::TextField>(part(check, "hilite.title"));
    // A check box counts from where its title starts, so the space left of the title is included,
    // plus 4 after the text.
    EXPECT_EQ(check->calcMinWidth(), std::ceil(checkTitle->x() + checkTitle->textWidth() + 4));
    auto tiny = button("title=\"\"");
    tiny->set_defMinWidth(50);
    EXPECT_EQ(tiny->calcMinWidth(), 50) << "never below defMinWidth";
}

TEST_F(DefaultButtonThemeTest, CheckMarksAndToolBackgroundsFollowSelection) {
    // No refresh is needed here: the selection given in the markup already shows once the button
    // is made.
    auto check = button("type=\"checkBox\" selected=\"true\"");
    EXPECT_TRUE(part(check, "hilite.back.select")->visible());
    check->set_selected(false);
    check->refreshGraphics();
    EXPECT_FALSE(part(check, "hilite.back.select")->visible());

    // A selected tool button swaps one background for another instead of adding a mark.
    auto tool = button("type=\"tool\" selected=\"true\"");
    EXPECT_TRUE(part(tool, "hilite.backSelected")->visible());
    EXPECT_FALSE(part(tool, "hilite.back")->visible());
    EXPECT_FALSE(part(tool, "hilite.image")->visible()) << "no image";
    // Pressing moves the tool to the "selected" face, whose plain back shows even though the
    // button is still selected.
    tool->set_clickHilited(true);
    tool->refreshGraphics();
    EXPECT_TRUE(part(tool, "selected.back")->visible());
}

TEST_F(DefaultButtonThemeTest, ImageButtonsHaveNoArtwork) {
    // Theme data still exists as a map, but no clip is drawn, so the minimum width is just
    // defMinWidth.
    auto image = button("type=\"image\"");
    EXPECT_TRUE(image->get_themeData().isMap());
    EXPECT_EQ(image->get_drawContainer()->numChildren(), 0);
    EXPECT_EQ(image->calcMinWidth(), image->get_defMinWidth());
}

// What a push button shows, probed on its drawing: the back of the state it is in.
TEST_F(DefaultButtonThemeTest, APushButtonDrawsTheBackOfItsState) {
    const struct {
        const char* attributes;
        bool enabled, pressed;
        std::uint32_t back;
    } cases[] = {
        {"", true, false, 0x3D3D3D},
        {"", true, true, 0x5A5A5A},
        {"", false, false, 0x2B2B2B},
        {"returnKeyFocus=\"true\"", true, false, 0x2F6FB8},
    };
    for (const auto& c : cases) {
        auto b = button(c.attributes);
        // The markup made the button 80 wide. Widening it to 120 puts the probe at column 110
        // beyond the old width, so it passes only if the refresh stretches the back.
        b->set_width(120);
        b->set_enabled(c.enabled);
        b->set_clickHilited(c.pressed);
        b->refreshGraphics();
        // The black ground matches none of the wanted colours, so a back that is not drawn fails
        // the exact comparison.
        auto bitmap = std::make_shared<aeris::BitmapData>(120, 20, false, 0xFF000000);
        bitmap->draw(b->get_displayObject());
        EXPECT_EQ(bitmap->getPixel(3, 10), c.back)
            << c.attributes << " enabled " << c.enabled << " pressed " << c.pressed;
        EXPECT_EQ(bitmap->getPixel(110, 10), c.back) << "the back stretches to the button's width";
    }
}

}  // namespace
}  // namespace neb
