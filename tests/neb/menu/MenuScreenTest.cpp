// The menus with the framework's own look on the rendered stage: a menu opened from a
// menu button with a row hilited, a popup, a switch bar. Probes read the picture; the
// picture is kept as a test artifact.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "MenuTestSupport.h"
#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/display/BitmapData.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/NEBDefaultMenuButtonTheme.h"
#include "neb/theme/default/NEBDefaultMenuTheme.h"
#include "neb/theme/default/NEBDefaultPopupTheme.h"
#include "neb/theme/default/NEBDefaultSwitchBarTheme.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/theme/default/NEBDefaultWindowTheme.h"
#include "support/Picture.h"
#include "support/TempDir.h"

namespace neb::test {
namespace {

// Colours are 0xRRGGBB without alpha, the form that pixel() returns.
constexpr std::uint32_t kMenuSelection = 0x2F6FB8;
constexpr std::uint32_t kBody = 0x323232;  // the menu window's back (artwork menuWindow)
constexpr std::uint32_t kButton = 0x3D3D3D;
constexpr std::uint32_t kPart = 0x3D3D3D;
constexpr std::uint32_t kPopupBack = 0x3D3D3D;

class MenuScreenTest : public MenuWorld {
protected:
    // Puts up the artwork, the image resources and then the themes before a test builds its views.
    MenuScreenTest() {
        NEBDefaultTheme::defineClasses();
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        // Gives each id an image resource whose class has the same name, for example
        // <imageResource id="popup" className="popup"/>.
        std::string items = "<resource>";
        for (const char* id :
             {"menuItem", "menuBarItem", "menuBarBackground", "popup", "switchBar", "menuButton", "workspace",
              "documentWindow", "toolWindow", "menuWindow", "plainWindow", "windowTab", "windowTabPane", "toolTip"}) {
            items += "<imageResource id=\"";
            items += id;
            items += "\" className=\"";
            items += id;
            items += "\"/>";
        }
        NEBResource::loadResource(aeris::XML::parse(items + "</resource>"));
        // The returned themes are not kept here; creating them is the whole use of these lines.
        NEBObject::create<NEBDefaultTheme>();
        NEBObject::create<NEBDefaultWindowTheme>();
        NEBObject::create<NEBDefaultMenuTheme>();
        NEBObject::create<NEBDefaultPopupTheme>();
        NEBObject::create<NEBDefaultMenuButtonTheme>();
        NEBObject::create<NEBDefaultSwitchBarTheme>();
    }
    // The library is a shared instance, so it is taken down again and does not reach the tests
    // that run after this one in the process.
    ~MenuScreenTest() override { aeris::ArtworkLibrary::setInstance(nullptr); }

    // A stage point of a view's local point.
    aeris::Point at(const std::string& id, double x, double y) {
        // Probes are given in a view's own coordinates, so they hold when the view or the root
        // above it moves.
        return object<NEBView>(id)->get_displayObject()->localToGlobal(aeris::Point(x, y));
    }
    // Needs picture to be drawn first. Fractions of a coordinate are cut off and the mask drops
    // the alpha byte.
    std::uint32_t pixel(const aeris::Point& p) const {
        return picture->getPixel(static_cast<int>(p.x), static_cast<int>(p.y)) & 0xFFFFFF;
    }

    std::shared_ptr<aeris::BitmapData> picture;
};

TEST_F(MenuScreenTest, MenusPopupAndSwitchBarOnTheStage) {
    startMenus(R"(<menuButton id="mb" x="20" y="20" width="100" height="20" title="Edit" menu="edit"/>
                  <popup id="pop" x="20" y="200" width="120" height="20" selectedItem="1">
                    <menuItem title="Small"/><menuItem title="Large"/></popup>
                  <menuBar id="bar" x="200" y="20" width="300" height="20"><menu title="File"/><menu title="View"/>
                  </menuBar>
                  <switchBar id="sb" x="20" y="260" width="240" height="20">
                    <part title="One"/><part title="Two" selected="true"/><part title="Three"/></switchBar>)",
               R"(<menu id="edit"><menuItem title="Cut"/><menuItem title="Copy" checked="true"/>
                    <menuItem title="-"/><menuItem title="Paste" enabled="false"/></menu>)");
    auto edit = menuNamed("edit");
    const aeris::Point button = at("mb", 50, 10);
    // The button stays down until the last line of the test: the menu and its hilite exist only
    // during this drag, so the drawing and the probes happen before the release.
    stage->mouseDown(button.x, button.y);
    // Rows: Cut 5..23, Copy 23..41, the separator 41..49, Paste 49..67 under a margin of 5.
    const aeris::Point copyRow = edit->get_displayObject()->localToGlobal(aeris::Point(70, 30));
    stage->mouseMove(copyRow.x, copyRow.y);
    // Fatal on purpose of the probes below, which make sense only if y 30 really falls on the row
    // Copy, 23..41.
    ASSERT_EQ(edit->getTrackedIdx(), 1);

    // Opaque black fills whatever the stage leaves unpainted, and the size is the stage's 1024 x
    // 768.
    picture = std::make_shared<aeris::BitmapData>(1024, 768, false, 0xFF000000);
    picture->draw(stage);
    lumora::test::Picture saved{1024, 768, {}};
    // Rows outside, columns inside: the pixel (x, y) ends up at index y * 1024 + x.
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) saved.rgb.push_back(picture->getPixel(x, y) & 0xFFFFFF);
    // Written before the probes, so the picture is there to look at when one of them fails.
    lumora::test::writePNG(saved, lumora::test::artifactDir() / "menus.png");

    auto menuPoint = [&](double x, double y) { return edit->get_displayObject()->localToGlobal(aeris::Point(x, y)); };
    EXPECT_EQ(pixel(copyRow), kMenuSelection) << "the hilited row";
    // The middle of the row Cut, 5..23, which is neither hilited nor covered by its title at this
    // x.
    EXPECT_EQ(pixel(menuPoint(70, 14)), kBody) << "a plain row shows the menu's body";
    EXPECT_EQ(pixel(menuPoint(50, 44)), 0x575757u) << "the separator line";
    // Copy is the hilited row, so its ground is the selection colour, and a pixel that differs
    // belongs to the mark.
    EXPECT_NE(pixel(menuPoint(7, 33)), kMenuSelection) << "the check mark of Copy";
    EXPECT_EQ(pixel(at("mb", 4, 4)), kButton) << "the menu button, released while the finger is in the menu";
    EXPECT_EQ(pixel(at("pop", 60, 4)), kPopupBack) << "the popup's back";
    EXPECT_NE(pixel(at("pop", 108, 10)), kPopupBack) << "the popup's arrow";
    EXPECT_EQ(pixel(at("bar", 290, 8)), 0x323232u) << "the menu bar's background";
    // The bar is 20 high, so y 19 is its last row of pixels.
    EXPECT_EQ(pixel(at("bar", 290, 19)), 0x191919u) << "the menu bar's bottom line";
    EXPECT_EQ(pixel(at("sb", 10, 4)), kPart) << "an unselected part";
    // Three parts share a width of 240, 80 each: x 10 is in "One", 90 in the selected "Two" and
    // 235 in "Three".
    EXPECT_EQ(pixel(at("sb", 90, 4)), kMenuSelection) << "the selected part";
    EXPECT_EQ(pixel(at("sb", 235, 4)), kPart) << "the last part, sized to its 80";
    stage->mouseUp(copyRow.x, copyRow.y);
}

// A popup whose chosen entry is far down its list: the menu would open with that entry
// over the popup, its top above the screen; it opens on the screen instead. Also with
// the application's root lower on the stage than the stage's top.
TEST_F(MenuScreenTest, APopupWithItsChoiceFarDownOpensOnTheScreen) {
    std::string items;
    // Thirty rows of 18 and two margins of 5 make 550, which fits the 768 of the stage. The chosen
    // entry lies around 500 below the menu's top, while the popup stands at only y 30.
    for (int i = 0; i < 30; ++i) items += "<menuItem title=\"Size " + std::to_string(i) + "\"/>";
    startMenus(R"(<popup id="pop" x="20" y="30" width="120" height="20" selectedItem="28">)" + items + "</popup>");
    for (double rootY : {0.0, 40.0}) {
        SCOPED_TRACE(rootY);
        workspace->get_displayObject()->setY(rootY);
        // Worked out anew in each pass, because moving the root moves the popup on the stage.
        const aeris::Point press = at("pop", 60, 10);
        stage->mouseDown(press.x, press.y);
        auto menu = object<NEBPopup>("pop")->get_menu();
        // Fatal, since the menu is used from here on.
        ASSERT_TRUE(menu && menu->get_visible());
        const aeris::Point top = menu->get_displayObject()->localToGlobal(aeris::Point(0, 0));
        // The limit is the root's top and not the stage's: with the root at 40, a menu at y 10
        // would be on the stage but above the application.
        EXPECT_GE(top.y, rootY) << "the menu's top is on the screen";
        EXPECT_LE(top.y + menu->get_height(), 768);

        picture = std::make_shared<aeris::BitmapData>(1024, 768, false, 0xFF000000);
        picture->draw(stage);
        // Saved in the pass with the root at 0 only, so the second pass does not overwrite the
        // file.
        if (rootY == 0) {
            lumora::test::Picture saved{1024, 768, {}};
            for (int y = 0; y < 768; ++y)
                for (int x = 0; x < 1024; ++x) saved.rgb.push_back(picture->getPixel(x, y) & 0xFFFFFF);
            lumora::test::writePNG(saved, lumora::test::artifactDir() / "popup-far-choice.png");
        }
        // The first row shows on the menu's body.
        EXPECT_EQ(pixel(menu->get_displayObject()->localToGlobal(aeris::Point(menu->get_width() - 12, 14))), kBody);
        // A release 300 to the right is off the popup and its menu, so it chooses nothing. The
        // menu is then hidden outright, so that the next pass opens it afresh at the other root
        // position.
        stage->mouseUp(press.x + 300, press.y);
        menu->showMenu(false);
    }
}

}  // namespace
}  // namespace neb::test
