/*
 * Checks how the default themes for menus, menu bars, popups, switch bars and menu buttons measure
 * and draw on the application's clips. Controls are made from markup with make(), their state is
 * changed, and a refresh brings the clips into line before parts are looked up by path. The looks
 * are separate faces in a clip, such as hilite, selected and disabled, so most checks ask which
 * faces are visible. Creating a theme makes it the current one for its family, which the bare
 * theme test uses to replace the default ones before it makes its controls.
 */
#include <gtest/gtest.h>

#include "ClipThemeWorld.h"

#include <memory>
#include <string>

#include "aeris/artwork/MovieClip.h"
#include "aeris/core/Errors.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/menu/NEBMenu.h"
#include "neb/menu/NEBMenuBar.h"
#include "neb/menu/NEBMenuButton.h"
#include "neb/menu/NEBMenuClasses.h"
#include "neb/menu/NEBPopup.h"
#include "neb/menu/NEBSwitchBar.h"
#include "neb/resource/NEBImage.h"
#include "neb/theme/default/NEBDefaultMenuButtonTheme.h"
#include "neb/theme/default/NEBDefaultMenuTheme.h"
#include "neb/theme/default/NEBDefaultPopupTheme.h"
#include "neb/theme/default/NEBDefaultSwitchBarTheme.h"
#include "support/ErrorId.h"

namespace neb {
namespace {

// The menu families on the application's artwork.
class DefaultMenuThemeTest : public test::ClipThemeWorld {
protected:
    // The clip names go to the base class first. The menu classes are then defined before any test
    // parses menu markup, and the themes are in place before any control is made.
    DefaultMenuThemeTest()
        : ClipThemeWorld({"menuItem", "menuBarItem", "menuBarBackground", "popup", "switchBar", "menuButton"}) {
        NEBMenuClasses::define();
        NEBObject::create<NEBDefaultTheme>();
        NEBObject::create<NEBDefaultMenuTheme>();
        NEBObject::create<NEBDefaultPopupTheme>();
        NEBObject::create<NEBDefaultSwitchBarTheme>();
        NEBObject::create<NEBDefaultMenuButtonTheme>();
    }

    // Gives a null pointer when the markup's root element is not a T.
    template <class T>
    std::shared_ptr<T> make(const std::string& markup) {
        return std::dynamic_pointer_cast<T>(NEBCoreUtils::createObjectTree(aeris::XML::parse(markup)));
    }
    // An entry has theme data only once the theme has made its clip, so this is for entries of a
    // menu that has been laid out.
    static std::shared_ptr<aeris::DisplayObject> row(const NEBMenuEntryPtr& entry, const std::string& path) {
        return themeclips::child(entry->themeData.get("clip").asObject<aeris::MovieClip>(), path);
    }
    static std::shared_ptr<aeris::MovieClip> clipOf(const NEBMenuEntryPtr& entry) {
        return entry->themeData.get("clip").asObject<aeris::MovieClip>();
    }
    // Faces have text fields of their own, so the caller names the face it expects to hold the
    // text.
    static std::string rowText(const NEBMenuEntryPtr& entry, const std::string& face) {
        return std::dynamic_pointer_cast<aeris::TextField>(row(entry, face + ".textField"))->text();
    }
};

// A minWidth of 10 is too small to matter, so the text decides the width. The title "-" makes a
// divider.
TEST_F(DefaultMenuThemeTest, RowsMeasureTheirTextAndShowTheirState) {
    auto menu = make<NEBMenu>(R"(<menu minWidth="10"><menuItem title="Open"/><menuItem title="-"/>
        <menuItem title="Off" enabled="false"/><menuItem title="Sub"><menu/></menuItem></menu>)");
    ASSERT_TRUE(menu);
    const auto& rows = menu->get_itemList();
    auto text = std::dynamic_pointer_cast<aeris::TextField>(row(rows[0], "hilite.textField"));
    const double measured = menu->get_width();
    // A lower bound, because the widest row sets the width and that need not be the first one.
    EXPECT_GE(measured, std::floor(text->textWidth() + 60));
    EXPECT_EQ(rows[0]->rect.height, 18);
    EXPECT_EQ(rows[1]->rect.height, 8);
    EXPECT_EQ(rows[0]->rect.y, 5);
    // Margins of 5 above and below, three text rows of 18 and a divider of 8 add up to 72.
    EXPECT_EQ(menu->get_height(), 5 + 18 + 8 + 18 + 18 + 5);

    // Setting the entry's flag draws nothing by itself; the refresh applies it.
    rows[2]->selected = true;
    menu->refreshGraphics();
    EXPECT_TRUE(row(rows[1], "divider")->visible());
    EXPECT_EQ(row(rows[1], "divider")->width(), measured);
    EXPECT_FALSE(row(rows[1], "hilite")->visible());
    EXPECT_FALSE(row(rows[0], "divider")->visible());
    EXPECT_TRUE(row(rows[0], "hilite")->visible());
    EXPECT_FALSE(row(rows[0], "back")->visible());
    // Selected and disabled: both faces, the text in the selected one.
    EXPECT_TRUE(row(rows[2], "disabled")->visible());
    EXPECT_TRUE(row(rows[2], "selected")->visible());
    EXPECT_TRUE(row(rows[2], "back")->visible());
    EXPECT_EQ(rowText(rows[2], "selected"), "Off");
    EXPECT_TRUE(row(rows[3], "hilite.submenu")->visible());
    EXPECT_FALSE(row(rows[0], "hilite.submenu")->visible());

    // Scrolled by 41: a row ending at the offset is laid out, one a menu height below is not.
    menu->set_yOffset(rows[1]->rect.y + rows[1]->rect.height);
    menu->refreshGraphics();
    EXPECT_TRUE(row(rows[1], "divider")->visible());
    EXPECT_EQ(clipOf(rows[2])->y(), 0);
    // The last row starts at 49 and the menu is 72 high, so the offset is -23. That puts the row
    // at 49 + 23 = 72, just past the bottom edge, and the one before it at 31 + 23 = 54, still in
    // view.
    menu->set_yOffset(rows[3]->rect.y - menu->get_height());
    menu->refreshGraphics();
    EXPECT_FALSE(clipOf(rows[3])->visible());
    EXPECT_TRUE(clipOf(rows[2])->visible());

    menu->removeAllItems();
    EXPECT_TRUE(menu->get_itemList().empty());
    // Removing the items has to take their clips out of the container too, not just empty the
    // list.
    EXPECT_EQ(menu->get_subviews().front()->get_drawContainer()->numChildren(), 0);
}

TEST_F(DefaultMenuThemeTest, ItemImagesAreShownAtMostTwelveHigh) {
    // A height of 24 is halved to 12 and the width of 30 goes with it to 15, keeping the
    // proportions. A height of 12.5 is left unscaled, and a small picture is not enlarged.
    const struct {
        double width, height, shownWidth, shownHeight;
    } cases[] = {{30, 24, 15, 12}, {10, 12.5, 10, 12.5}, {8, 8, 8, 8}};
    for (const auto& c : cases) {
        auto menu = make<NEBMenu>(R"(<menu><menuItem title="Pic"/></menu>)");
        auto picture = std::make_shared<aeris::Sprite>();
        picture->graphics().beginFill(0xFF0000);
        picture->graphics().drawRect(0, 0, c.width, c.height);
        auto image = NEBObject::create<NEBImage>();
        image->set_displayObject(picture);
        const auto entry = menu->get_itemList()[0];
        // The image is given to an item whose row has already been drawn, so the refresh has to
        // pick it up.
        entry->menuItem->set_image(image);
        menu->refreshGraphics();
        menu->refreshGraphics();  // the image stays, it is not added twice
        auto holder = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(row(entry, "hilite.image"));
        ASSERT_EQ(holder->numChildren(), 1);
        EXPECT_EQ(holder->getChildAt(0), picture);
        EXPECT_TRUE(holder->visible());
        EXPECT_DOUBLE_EQ(holder->height(), c.shownHeight) << c.height;
        EXPECT_DOUBLE_EQ(holder->width(), c.shownWidth) << c.height;
        // The text moves right by the shown width, not the picture's own, with a gap of 4. Once
        // the image is gone it returns to 24.
        EXPECT_DOUBLE_EQ(row(entry, "hilite.textField")->x(), holder->x() + c.shownWidth + 4);
        entry->menuItem->set_image(nullptr);
        menu->refreshGraphics();
        EXPECT_EQ(holder->numChildren(), 0);
        EXPECT_FALSE(holder->visible());
        EXPECT_DOUBLE_EQ(row(entry, "hilite.textField")->x(), 24);
    }
}

TEST_F(DefaultMenuThemeTest, ABareThemeMeasuresNothingAndDrawsNothing) {
    // Takes the place of the default menu theme made by the fixture, so it has to come before the
    // menu is made.
    NEBObject::create<NEBMenuTheme>();
    auto menu = make<NEBMenu>(R"(<menu minWidth="10"><menuItem title="Open"/></menu>)");
    // With no text measured the width falls back to minWidth, and the content height is 0, without
    // even the margins of 5.
    EXPECT_EQ(menu->get_width(), 10);
    EXPECT_EQ(menu->get_contentHeight(), 0);
    EXPECT_EQ(menu->get_itemList()[0]->rect.height, 0);
    EXPECT_TRUE(menu->get_itemList()[0]->themeData.isUndefined());
    auto bar = make<NEBMenuBar>(R"(<menuBar><menu title="File"/></menuBar>)");
    EXPECT_EQ(bar->get_menuList()[0]->rect.width, 0);
    bar->deleteView();

    // The menu button has a theme of its own, which the bare menu theme above does not replace.
    NEBObject::create<NEBMenuButtonTheme>();
    auto button = make<NEBMenuButton>(R"(<menuButton minWidth="33" title="A long title for a button"/>)");
    EXPECT_TRUE(button->get_themeData().isNullOrUndefined());
    // The long title has no effect, since it is the theme that measures text; minWidth is all that
    // remains.
    EXPECT_EQ(button->calcMinWidth(), 33);
}

TEST_F(DefaultMenuThemeTest, BarTitlesFollowTheirTextAndSelection) {
    auto bar =
        make<NEBMenuBar>(R"(<menuBar width="300" height="20"><menu title="File"/><menu title="Edit"/></menuBar>)");
    const auto& list = bar->get_menuList();
    EXPECT_EQ(list[0]->rect.x, 10);
    // Titles stand side by side with no gap: the second begins where the first ends, after a left
    // margin of 10.
    EXPECT_EQ(list[1]->rect.x, 10 + list[0]->rect.width);
    EXPECT_GT(list[0]->rect.width, 20);
    list[0]->selected = true;
    bar->refreshGraphics();
    auto clip = list[0]->themeData.get("clip").asObject<aeris::MovieClip>();
    EXPECT_TRUE(themeclips::child(clip, "selected")->visible());
    EXPECT_TRUE(themeclips::child(clip, "back")->visible());
    EXPECT_FALSE(themeclips::child(clip, "hilite")->visible());
    EXPECT_FALSE(themeclips::child(clip, "disabled")->visible());
    EXPECT_EQ(themeclips::child(clip, "back")->width(), list[0]->rect.width);
    // An entry that was never part of a bar measures 0 instead of failing.
    auto detached = std::make_shared<NEBMenuBarEntry>();
    EXPECT_EQ(NEBMenuTheme::get_instance()->menuBarGetMenuTitleWidth(bar, detached), 0);
    bar->deleteGraphics();
    // Deleting the bar's graphics clears the theme data of its entries along with its own.
    EXPECT_TRUE(list[0]->themeData.isNull());
    EXPECT_TRUE(bar->get_themeData().isNull());
    EXPECT_EQ(bar->get_drawContainer()->numChildren(), 0);
    bar->deleteView();
}

TEST_F(DefaultMenuThemeTest, SwitchBarPartsPopupAndMenuButtonFaces) {
    auto bar =
        make<NEBSwitchBar>(R"(<switchBar width="90" height="20"><part title="a"/><part title="b" selected="true"/>
        <part title="c" enabled="false"/></switchBar>)");
    const auto parts = bar->get_parts();
    // The three parts bring out three looks: the first is being clicked, the second is the chosen
    // one and the third is disabled.
    parts[0]->set_clickHilited(true);
    bar->stateChanged();
    auto face = [&](int i, const char* name) {
        return themeclips::child(
            parts[static_cast<std::size_t>(i)]->get_themeData().get("clip").asObject<aeris::MovieClip>(), name);
    };
    EXPECT_TRUE(face(0, "selected")->visible());
    EXPECT_TRUE(face(0, "selected.left")->visible());
    EXPECT_TRUE(face(1, "partSelected")->visible());
    EXPECT_TRUE(face(1, "partSelected.middle")->visible());
    EXPECT_FALSE(face(1, "partSelected.left")->visible());
    // Three parts share the width of 90, so the second starts at 30. A part's place picks its
    // left, middle or right piece.
    EXPECT_EQ(face(1, "partSelected")->x(), 30);
    EXPECT_TRUE(face(2, "hilite.right")->visible());
    // A disabled part has no face of its own here; it shows the hilite face at an alpha of 0.4.
    EXPECT_DOUBLE_EQ(face(2, "hilite")->alpha(), 0.4);
    EXPECT_DOUBLE_EQ(face(1, "partSelected")->alpha(), 1);

    // A part that is both first and last uses the left piece alone, stretched over the whole width
    // of 50.
    auto lone = make<NEBSwitchBar>(R"(<switchBar width="50" height="20"><part title="only"/></switchBar>)");
    auto loneClip = lone->get_parts()[0]->get_themeData().get("clip").asObject<aeris::MovieClip>();
    EXPECT_TRUE(themeclips::child(loneClip, "hilite.left")->visible());
    EXPECT_FALSE(themeclips::child(loneClip, "hilite.right")->visible());
    EXPECT_EQ(themeclips::child(loneClip, "hilite.left")->width(), 50);

    auto popup = make<NEBPopup>(R"(<popup width="120" height="20"><menuItem title="One"/></popup>)");
    auto popupPart = [&](const char* path) {
        return themeclips::child(popup->get_themeData().get("clip").asObject<aeris::MovieClip>(), path);
    };
    // The title is empty until an item is selected.
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::TextField>(popupPart("hilite.title"))->text(), "");
    popup->set_selectedItem(0);
    popup->set_enabled(false);
    popup->refreshGraphics();
    EXPECT_TRUE(popupPart("disabled")->visible());
    EXPECT_FALSE(popupPart("hilite")->visible());
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::TextField>(popupPart("disabled.title"))->text(), "One");

    auto button = make<NEBMenuButton>(R"(<menuButton width="100" height="30" title="Tools"/>)");
    auto buttonPart = [&](const char* path) {
        return themeclips::child(button->get_themeData().get("clip").asObject<aeris::MovieClip>(), path);
    };
    // The arrow stands 8 before the right edge, 100 - 8 = 92, and the title gets the width up to
    // it.
    EXPECT_EQ(buttonPart("hilite.arrow")->x(), 92);
    // Centred and rounded to the nearest whole pixel, halves upwards: an arrow 5 high would give
    // 12.5 and stand at 13.
    EXPECT_EQ(buttonPart("hilite.arrow")->y(), std::floor((30 - buttonPart("hilite.arrow")->height()) / 2 + 0.5));
    EXPECT_EQ(buttonPart("hilite.title")->width(), 92);
    EXPECT_EQ(buttonPart("hilite.back")->width(), 100);
    EXPECT_GE(button->calcMinWidth(),
              std::ceil(std::dynamic_pointer_cast<aeris::TextField>(buttonPart("hilite.title"))->textWidth() + 12));
    // Disabled and clicked together show both faces, while the normal one is hidden.
    button->set_enabled(false);
    button->set_clickHilited(true);
    button->refreshGraphics();
    EXPECT_TRUE(buttonPart("disabled")->visible());
    EXPECT_TRUE(buttonPart("selected")->visible());
    EXPECT_FALSE(buttonPart("hilite")->visible());
    EXPECT_EQ(buttonPart("disabled.title")->width(), 92);
}

TEST_F(DefaultMenuThemeTest, AMissingClipFailsNamingItAndLeavesNoThemeData) {
    lumora::test::TempDir empty;
    aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(empty.path()));
    // The button can be made without its clip; the failure comes with the explicit initGraphics(),
    // and neither theme data nor a child may remain after it.
    auto button = NEBObject::createWithXML<NEBMenuButton>(aeris::XML::parse("<menuButton/>"));
    EXPECT_THROWS_ERROR_ID(button->initGraphics(), aeris::TypeError, aeris::errorIds::NULL_REFERENCE);
    EXPECT_TRUE(button->get_themeData().isNullOrUndefined());
    EXPECT_EQ(button->get_drawContainer()->numChildren(), 0);
}

}  // namespace
}  // namespace neb
