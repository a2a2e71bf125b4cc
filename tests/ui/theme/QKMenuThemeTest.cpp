/*
 * Checks how the menu theme sizes, places and shows the rows of menus and the titles of menu bars.
 * Menus and bars are built from markup while a theme is in use, so their entries already carry
 * rectangles and artwork clips when a test first reads them. After that a test changes an entry or
 * its item, refreshes the menu, and reads the same clips again through the entry's theme data.
 * Some tests call the theme's methods directly, to reach one step of the layout or to make it
 * fail.
 */
#include "QKThemeWorld.h"
#include "ThemeFailure.h"

#include <cmath>
#include <memory>
#include <string>

#include "aeris/artwork/MovieClip.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "aeris/text/TextFormat.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/menu/NEBMenu.h"
#include "neb/menu/NEBMenuBar.h"
#include "neb/menu/NEBMenuClasses.h"
#include "neb/menu/NEBMenuItem.h"
#include "neb/resource/NEBImage.h"
#include "ui/theme/QKMenuTheme.h"

namespace ui::test {
namespace {

using neb::NEBMenu;
using neb::NEBMenuBar;
using neb::NEBMenuEntryPtr;
using neb::themeclips::child;

class QKMenuThemeTest : public QKThemeWorld {
protected:
    // The clips named here are the ones the tests below read or take away: a row, a bar title and
    // the bar's background.
    QKMenuThemeTest() : QKThemeWorld({"menuItem", "menuBarItem", "menuBarBackground"}) {
        neb::NEBMenuClasses::define();
        neb::NEBClasses::consolidateClasses();  // as the shell does at start-up
        // Created after the classes are defined and consolidated, since the markup is turned into
        // an object by its element name.
        theme = makeTheme("<qkmenutheme/>");
    }

    // Has a side effect besides the return value: the theme made becomes the one in use, so menus
    // and bars made afterwards are laid out by it. The cast gives null if the markup makes another
    // type.
    static std::shared_ptr<QKMenuTheme> makeTheme(const std::string& markup) {
        return std::dynamic_pointer_cast<QKMenuTheme>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(markup)));
    }
    template <class T>
    static std::shared_ptr<T> make(const std::string& markup) {
        // Null when the markup's root element makes something other than T, so a wrong T shows up
        // at the first use of the result.
        return std::dynamic_pointer_cast<T>(neb::NEBCoreUtils::createObjectTree(aeris::XML::parse(markup)));
    }
    // Of a menu row or a bar title.
    template <class Entry>
    static std::shared_ptr<aeris::DisplayObject> row(const std::shared_ptr<Entry>& entry, const std::string& path) {
        // The clip hangs on the entry itself under "clip"; the path then names children below it,
        // joined by dots, as in "selected.check".
        const neb::Value data = entry->themeData;
        return child(data.get("clip").asObject<aeris::MovieClip>(), path);
    }
    template <class Entry>
    static std::shared_ptr<aeris::TextField> rowText(const std::shared_ptr<Entry>& entry, const std::string& face) {
        // Each face has a text field of its own, so a test must name the face that shows to read
        // the text the user would see.
        return std::dynamic_pointer_cast<aeris::TextField>(row(entry, face + ".textField"));
    }
    static std::shared_ptr<aeris::MovieClip> clipOf(const NEBMenuEntryPtr& entry) {
        return entry->themeData.get("clip").asObject<aeris::MovieClip>();
    }
    // A view-less image for a menu item. Its size is that of the rectangle drawn, which lets a
    // test choose the exact numbers the theme has to scale.
    static std::shared_ptr<neb::NEBImage> picture(double width, double height) {
        auto sprite = std::make_shared<aeris::Sprite>();
        sprite->graphics().beginFill(0xFF0000);
        sprite->graphics().drawRect(0, 0, width, height);
        auto image = neb::NEBObject::create<neb::NEBImage>();
        image->set_displayObject(sprite);
        return image;
    }

    // Made with default metrics: bar offset 10, row height 18, separator height 8, vertical offset
    // 5. The numbers in the later tests rest on these.
    std::shared_ptr<QKMenuTheme> theme;
};

TEST_F(QKMenuThemeTest, ElementAttributesSetTheMetrics) {
    const struct {
        const char* markup;
        double barLeft, itemHeight, dividerHeight, vertOffset;
    } cases[] = {
        {"<qkmenutheme/>", 10, 18, 8, 5},
        {R"(<qkmenutheme itemHeight="22"/>)", 10, 22, 8, 5},
        {R"(<qkmenutheme barLeftOffset="4" dividerItemHeight="6" menuVertOffset="2"/>)", 4, 18, 6, 2},
        // Text that is no number keeps the default; empty text is 0.
        {R"(<qkmenutheme itemHeight="tall" menuVertOffset=""/>)", 10, 18, 8, 0},
    };
    for (const auto& c : cases) {
        auto made = makeTheme(c.markup);
        ASSERT_EQ(neb::NEBMenuTheme::get_instance(), made) << "the theme made last is the one in use";
        // The menu and the bar have to be made after the theme of this case, whose metrics they
        // take. A title of "-" makes the separator, whose height comes from dividerItemHeight
        // instead of itemHeight.
        auto menu = make<NEBMenu>(R"(<menu><menuItem title="Open"/><menuItem title="-"/></menu>)");
        auto bar = make<NEBMenuBar>(R"(<menuBar width="300" height="20"><menu title="File"/></menuBar>)");
        const auto& rows = menu->get_itemList();
        EXPECT_EQ(made->menuBarGetLeftOffset(bar), c.barLeft) << c.markup;
        EXPECT_EQ(bar->get_menuList()[0]->rect.x, c.barLeft) << c.markup;
        EXPECT_EQ(rows[0]->rect.height, c.itemHeight) << c.markup;
        EXPECT_EQ(rows[1]->rect.height, c.dividerHeight) << c.markup;
        EXPECT_EQ(rows[0]->rect.y, c.vertOffset) << c.markup;
        // No case sets this offset, so it stays 20 whatever the other attributes are.
        EXPECT_EQ(made->menuGetItemLeftOffset(menu, rows[0]), 20) << c.markup;
        bar->deleteView();
    }
}

TEST_F(QKMenuThemeTest, TitlesAndRowsMeasureTheirText) {
    auto bar =
        make<NEBMenuBar>(R"(<menuBar width="300" height="20"><menu title="File"/><menu title="Window"/></menuBar>)");
    const auto& titles = bar->get_menuList();
    for (const auto& title : titles) {
        // The width is the text plus 20, rounded down: a text 23.7 wide would give a title of 43.
        EXPECT_EQ(title->rect.width, std::floor(rowText(title, "hilite")->textWidth() + 20));
    }
    // Titles stand side by side without a gap: the second starts at the left offset of 10 plus the
    // width of the first.
    EXPECT_EQ(titles[1]->rect.x, 10 + titles[0]->rect.width);
    EXPECT_EQ(theme->menuBarGetMenuTitleWidth(bar, std::make_shared<neb::NEBMenuBarEntry>()), 0)
        << "an entry without theme data";
    bar->deleteView();

    auto menu = make<NEBMenu>(R"(<menu><menuItem title="Open Recent"/></menu>)");
    const auto entry = menu->get_itemList()[0];
    const double text = rowText(entry, "hilite")->textWidth();
    EXPECT_EQ(theme->menuGetItemWidth(menu, entry), std::floor(text + 60));
    // The picture is 10 high, too low to be scaled down, so its full 16 are added to the width.
    // The refresh has to come before the measuring, as the image counts only once it is in the
    // row.
    entry->menuItem->set_image(picture(16, 10));
    menu->refreshGraphics();
    EXPECT_EQ(theme->menuGetItemWidth(menu, entry), std::floor(text + 60 + 16)) << "the image counts once shown";
}

TEST_F(QKMenuThemeTest, RowsShowTheirStateInTheirFace) {
    auto menu = make<NEBMenu>(R"(<menu minWidth="200"><menuItem title="Cut"/><menuItem title="-"/>
        <menuItem title="Paste" enabled="false"/><menuItem title="Copy" checked="true"/>
        <menuItem title="More"><menu/></menuItem></menu>)");
    const auto& rows = menu->get_itemList();
    // The flag is set on the entries by hand, for an ordinary row and for the separator; the
    // refresh then turns it into what is shown.
    rows[3]->selected = true;
    rows[1]->selected = true;
    menu->refreshGraphics();

    // The separator: only its divider, as wide as the row; its back as it is selected.
    EXPECT_TRUE(row(rows[1], "divider")->visible());
    EXPECT_EQ(row(rows[1], "divider")->width(), rows[1]->rect.width);
    for (const char* face : {"hilite", "disabled", "selected"}) EXPECT_FALSE(row(rows[1], face)->visible()) << face;
    EXPECT_TRUE(row(rows[1], "back")->visible());
    // The separator's own height, not the 18 of the other rows, even for the selection behind it.
    EXPECT_EQ(row(rows[1], "back")->height(), 8);

    // One face shows per row, chosen by the entry's state, while the back shows only for the
    // selected one. Row 3 is checked as well as selected, and row 4 has a submenu but the same
    // face as a plain row.
    const struct {
        std::size_t index;
        const char* face;
        bool hilite, disabled, selected, back;
    } states[] = {
        {0, "hilite", true, false, false, false},
        {2, "disabled", false, true, false, false},
        {3, "selected", false, false, true, true},
        {4, "hilite", true, false, false, false},
    };
    for (const auto& s : states) {
        const auto& entry = rows[s.index];
        SCOPED_TRACE(entry->menuItem->get_title());
        EXPECT_FALSE(row(entry, "divider")->visible());
        EXPECT_EQ(row(entry, "hilite")->visible(), s.hilite);
        EXPECT_EQ(row(entry, "disabled")->visible(), s.disabled);
        EXPECT_EQ(row(entry, "selected")->visible(), s.selected);
        EXPECT_EQ(row(entry, "back")->visible(), s.back);
        EXPECT_EQ(row(entry, "back")->height(), 18);
        // Rows share one width, whatever the length of their titles.
        EXPECT_EQ(row(entry, "back")->width(), rows[0]->rect.width);
        // The text line centred in the 18-high row, from the face that shows.
        auto text = rowText(entry, s.face);
        EXPECT_EQ(text->text(), entry->menuItem->get_title());
        // Rounded down to a whole pixel: a text 13 high would stand at 2, from (18 - 13) / 2 =
        // 2.5.
        EXPECT_EQ(text->y(), std::floor((18 - text->textHeight()) / 2));
        EXPECT_GE(text->y(), 0);
        EXPECT_EQ(text->x(), 24) << "no image: itemLeftOffset + 4";
        EXPECT_EQ(row(entry, std::string(s.face) + ".check")->visible(), entry->menuItem->get_checked());
    }
    // The submenu arrow 10 before the right edge of a 200-wide menu; none without a submenu.
    auto arrow = row(rows[4], "hilite.submenu");
    EXPECT_TRUE(arrow->visible());
    // Depends on the arrow's own width: one 6 wide would stand at 184.
    EXPECT_EQ(arrow->x(), 200 - arrow->width() - 10);
    EXPECT_FALSE(row(rows[0], "hilite.submenu")->visible());

    // A check mark 10 high stands at 4 in an 18-high row.
    row(rows[3], "selected.check")->setHeight(10);
    // The mark is given a height whose place is known beforehand, (18 - 10) / 2 = 4; the refresh
    // must place it anew without changing that height.
    menu->refreshGraphics();
    EXPECT_EQ(row(rows[3], "selected.check")->y(), 4);

    // A state change by itself draws nothing.
    const bool before = row(rows[0], "hilite")->visible();
    // Neither notice sets the entry's selected flag or redraws the row; what shows follows only at
    // a refresh.
    theme->menuStateChanged("itemSelect", menu, rows[0]);
    theme->menuStateChanged("itemDeselect", menu, rows[0]);
    EXPECT_EQ(row(rows[0], "hilite")->visible(), before);
    EXPECT_FALSE(row(rows[0], "selected")->visible());
}

// The menu's items scrolled by yOffset: a row is laid out while any of it is in view.
TEST_F(QKMenuThemeTest, ScrolledRowsShowWhileTheyReachTheView) {
    auto menu = make<NEBMenu>(R"(<menu><menuItem title="Far"/></menu>)");
    const auto entry = menu->get_itemList()[0];
    const double height = menu->get_height();
    // The clip's place is the row's y less the offset. At the top the edge counts as in view: a
    // row from 100 to 118 still shows at offset 118, at -18, but not at 119. At the bottom it does
    // not: a row starting exactly one menu height below the offset is hidden, one pixel higher it
    // shows.
    const struct {
        double y, yOffset;
        bool shown;
        double clipY;
    } cases[] = {
        {100, 118, true, -18},  // its bottom at the offset
        {100, 119, false, 0},
        {100 + height, 100, false, 0},  // its top a menu height below the offset
        {99 + height, 100, true, height - 1},
    };
    for (const auto& c : cases) {
        entry->rect = aeris::Rectangle(0, c.y, menu->get_width(), 18);
        // Reset before each case, so the 0 expected for a hidden row proves that the theme left
        // its clip where it was.
        clipOf(entry)->setY(0);
        menu->set_yOffset(c.yOffset);
        theme->menuRefreshGraphics(menu, "");
        EXPECT_EQ(clipOf(entry)->visible(), c.shown) << c.y << " " << c.yOffset;
        EXPECT_EQ(clipOf(entry)->y(), c.clipY) << c.y << " " << c.yOffset;
    }
}

TEST_F(QKMenuThemeTest, RowImagesAreAtMostTwelveHigh) {
    const struct {
        // A picture of 24 by 16 is brought to 12 high and, in the same ratio, 18 wide. Those 12.9
        // and 8 high keep their size: small pictures are not enlarged.
        double width, height, shownWidth, shownHeight;
    } cases[] = {{24, 16, 18, 12}, {20, 12.9, 20, 12.9}, {8, 8, 8, 8}};
    auto menu = make<NEBMenu>(R"(<menu><menuItem title="Pic"/></menu>)");
    const auto entry = menu->get_itemList()[0];
    auto holder = std::dynamic_pointer_cast<aeris::DisplayObjectContainer>(row(entry, "hilite.image"));
    for (const auto& c : cases) {
        // One after another in the same row.
        auto image = picture(c.width, c.height);
        entry->menuItem->set_image(image);
        // Refreshed twice on purpose: the second pass must not add the picture again or scale it
        // once more.
        menu->refreshGraphics();
        menu->refreshGraphics();
        // Stops the test here if the count is wrong, as the next line reads the first child.
        ASSERT_EQ(holder->numChildren(), 1) << c.height;
        EXPECT_EQ(holder->getChildAt(0), image->get_displayObject()) << "the first child replaced";
        EXPECT_TRUE(holder->visible());
        EXPECT_DOUBLE_EQ(holder->height(), c.shownHeight) << c.height;
        EXPECT_DOUBLE_EQ(holder->width(), c.shownWidth) << c.height;
        // The text moves with the image, starting 4 past its shown width, not its original one.
        EXPECT_DOUBLE_EQ(rowText(entry, "hilite")->x(), holder->x() + c.shownWidth + 4);
    }
    // Shown in the selected face and back: the same 12 high in each.
    entry->menuItem->set_image(picture(24, 16));
    // The one picture goes from face to face. Scaling it again by 12/16 at a change would leave it
    // 9 high, so the size is checked after each.
    for (bool selected : {true, false, true}) {
        entry->selected = selected;
        menu->refreshGraphics();
        auto shownIn = row(entry, selected ? "selected.image" : "hilite.image");
        EXPECT_DOUBLE_EQ(shownIn->height(), 12) << selected;
        EXPECT_DOUBLE_EQ(shownIn->width(), 18) << selected;
    }
    // Back to the unselected face, since the holder checked below belongs to that one.
    entry->selected = false;
    entry->menuItem->set_image(nullptr);
    menu->refreshGraphics();
    EXPECT_EQ(holder->numChildren(), 0);
    EXPECT_FALSE(holder->visible());
    // Without an image the text returns to the left offset of 20 plus 4.
    EXPECT_EQ(rowText(entry, "hilite")->x(), 24);
    // An image given again shows again.
    entry->menuItem->set_image(picture(8, 8));
    menu->refreshGraphics();
    EXPECT_TRUE(holder->visible());
}

TEST_F(QKMenuThemeTest, RowsAreBoldAndTitlesRegularAtTheNormalSize) {
    auto menu = make<NEBMenu>(R"(<menu><menuItem title="Open"/></menu>)");
    auto bar = make<NEBMenuBar>(R"(<menuBar width="300" height="20"><menu title="File"/></menuBar>)");
    for (const char* face : {"hilite", "disabled", "selected"}) {
        const auto rowFormat = rowText(menu->get_itemList()[0], face)->defaultTextFormat();
        const auto titleFormat = rowText(bar->get_menuList()[0], face)->defaultTextFormat();
        EXPECT_EQ(rowFormat.bold, std::optional<bool>(true)) << face;
        // Passes for a format with bold unset as well as for one with bold false.
        EXPECT_NE(titleFormat.bold, std::optional<bool>(true)) << face;
        EXPECT_EQ(rowFormat.size, theme_->get_normalFontSize() + theme_->get_themeFontSizeDelta()) << face;
        EXPECT_EQ(titleFormat.size, rowFormat.size) << face;
    }
    bar->deleteView();
}

TEST_F(QKMenuThemeTest, AMissingClipOrChildFailsNamingItAndLeavesNoThemeData) {
    auto menu = make<NEBMenu>(R"(<menu id="edit"/>)");
    // The entry is built by hand and not through the menu's markup, so that creating its row is a
    // separate call whose failure can be caught.
    auto entry = std::make_shared<neb::NEBMenuEntry>();
    entry->menuItem = make<neb::NEBMenuItem>(R"(<menuItem title="Cut"/>)");
    {
        ArtworkWithout artwork("menuItem", "selected.check");
        // Had the child not been taken out, the failure expected next would say nothing about it.
        ASSERT_TRUE(artwork.removed());
        EXPECT_TRUE(failsNaming([&] { theme->menuCreateItem(menu, entry); },
                                {"QKMenuTheme", "\"menuItem\"", "\"selected.check\"", "'edit'"}));
        // A failed creation must leave nothing half made: no theme data on the entry, and no clip
        // in the menu's draw container.
        EXPECT_TRUE(entry->themeData.isNullOrUndefined());
        EXPECT_EQ(menu->get_subviews().front()->get_drawContainer()->numChildren(), 0);
    }
    auto bar = make<NEBMenuBar>(R"(<menuBar id="main" width="300" height="20"/>)");
    // The bar got its graphics when it was made, with the artwork still present. They are removed
    // first, so the next call has to build them from the empty library.
    theme->menuBarDeleteGraphics(bar);
    lumora::test::TempDir empty;
    aeris::ArtworkLibrary::setInstance(std::make_shared<aeris::ArtworkLibrary>(empty.path()));
    EXPECT_TRUE(
        failsNaming([&] { theme->menuBarInitGraphics(bar); }, {"QKMenuTheme", "\"menuBarBackground\"", "'main'"}));
    EXPECT_TRUE(bar->get_themeData().isNullOrUndefined());
    bar->deleteView();
}

TEST_F(QKMenuThemeTest, WithoutTheApplicationThemeNoRowIsMade) {
    // Creating another theme puts it in the place of the application's, which the menu theme needs
    // to make a row; the failure has to name the theme it lacks.
    neb::NEBObject::create<neb::NEBDefaultTheme>();
    auto menu = make<NEBMenu>(R"(<menu/>)");
    auto entry = std::make_shared<neb::NEBMenuEntry>();
    entry->menuItem = make<neb::NEBMenuItem>(R"(<menuItem title="Cut"/>)");
    EXPECT_TRUE(failsNaming([&] { theme->menuCreateItem(menu, entry); }, {"QKTheme"}));
    EXPECT_TRUE(entry->themeData.isNullOrUndefined());
    EXPECT_EQ(menu->get_subviews().front()->get_drawContainer()->numChildren(), 0);
}

}  // namespace
}  // namespace ui::test
