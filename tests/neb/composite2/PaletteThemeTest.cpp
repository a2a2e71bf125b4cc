// The framework's drag-palette look: its fixed hit regions, which boxes a section shows,
// the tab stacking, its metrics from the theme element, and a two-section container with
// tabs drawn on the stage (kept as a test artifact and probed).

#include <gtest/gtest.h>

#include "PaletteTestSupport.h"
#include "aeris/artwork/MovieClip.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Graphics.h"
#include "aeris/display/Sprite.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/theme/default/NEBDefaultWindowTheme.h"
#include "neb/theme/default/NEBThemeClips.h"
#include "support/Picture.h"

namespace neb::test {
namespace {

// Checks the drag-palette theme in three ways: by asking its hit regions directly, by reading the
// visibility of the clips that sections and tabs keep in their themeData, and by reading back
// drawn pixels. The fixture's constructor has already built a SizedTabTheme, and the palette theme
// built last is the one in use, so a test that builds another before startPalettes changes the
// look its containers get. After setting state on a section or container directly, a test calls
// calculateSections or refreshGraphics before it reads the clips again.
class PaletteThemeTest : public PaletteWorld {
protected:
    static std::shared_ptr<aeris::MovieClip> clipOf(const Value& themeData) {
        return themeData.get("clip").asObject<aeris::MovieClip>();
    }
    // Reads the named child's own visible property. The child has to exist in the section's clip,
    // since it is dereferenced straight away; dotted names such as "closeBox.over" reach the
    // states of a box.
    static bool shows(const NEBDragPaletteContainer::SectionPtr& section, const char* child) {
        return themeclips::child(clipOf(section->themeData), child)->visible();
    }
};

// The container argument is null, so the answers rest on the section's contentRect. For a 200 by
// 100 rect the size region starts 11 inside the right and bottom edges and has no outer limit, so
// (250, 150) still hits. The close region takes x from 189 up to but not including 200 and y from
// 2 up to 12; the menu region takes x from 175 up to 200 and y from 18 up to 28.
TEST_F(PaletteThemeTest, BoxRegionsAreFixedFromTheSectionsTopRightCorner) {
    auto theme = NEBObject::create<NEBDefaultDragPaletteTheme>();
    const struct {
        double u, v;
        bool size, close, menu;
    } points[] = {
        {189, 89, true, false, false},  {188, 89, false, false, false}, {189, 88, false, false, false},
        {200, 100, true, false, false}, {250, 150, true, false, false}, {189, 2, false, true, false},
        {199, 11, false, true, false},  {188, 5, false, false, false},  {200, 5, false, false, false},
        {195, 1, false, false, false},  {195, 12, false, false, false}, {175, 18, false, false, true},
        {199, 27, false, false, true},  {174, 20, false, false, false}, {190, 28, false, false, false},
        {190, 17, false, false, false},
    };
    // Moving the section down must move the regions with it: at top 130 the first point is asked
    // at y 219, which is the bottom edge 230 less 11.
    for (double top : {0.0, 130.0, 400.0}) {
        auto section = std::make_shared<NEBDragPaletteSection>();
        section->contentRect = aeris::Rectangle(0, top, 200, 100);
        for (const auto& p : points) {
            const aeris::Point point(p.u, top + p.v);
            EXPECT_EQ(theme->pointInSizeRegion(nullptr, section, point), p.size) << p.u << "," << p.v << " @" << top;
            EXPECT_EQ(theme->pointInCloseRegion(nullptr, section, point), p.close) << p.u << "," << p.v << " @" << top;
            EXPECT_EQ(theme->pointInMenuRegion(nullptr, section, point), p.menu) << p.u << "," << p.v << " @" << top;
        }
    }
}

// The fixture has built a palette theme before this one, so the get_instance check also shows that
// a later theme takes over from an earlier one.
TEST_F(PaletteThemeTest, MetricsComeFromTheThemeElement) {
    // Built as the theme factory builds it: by the element's registry name.
    auto built = std::dynamic_pointer_cast<NEBDefaultDragPaletteTheme>(NEBCoreUtils::createObjectTree(
        aeris::XML::parse("<dragPaletteThemeDefault tabHeight=\"20\" tabLeftOffset=\"x\"/>")));
    ASSERT_TRUE(built);
    EXPECT_EQ(NEBDragPaletteTheme::get_instance(), built) << "the family built last is the one in use";
    EXPECT_EQ(built->getTabHeight(), 20);
    EXPECT_EQ(built->getTabLeftOffset(), 6) << "text that is no number keeps the default";
    auto plain = NEBObject::create<NEBDefaultDragPaletteTheme>();
    EXPECT_EQ(plain->getTabHeight(), 16);
    // The default offset is the tabs' top at 12 plus the tab height of 16.
    EXPECT_EQ(plain->getSectionContainerTopOffset(), 28);
}

TEST_F(PaletteThemeTest, SectionsShowOnlyTheBoxesThatApply) {
    startPalettes(
        "<dragPaletteContainer id=\"c\" x=\"100\" y=\"100\" width=\"300\">"
        "<section><dragPalette id=\"A\" title=\"Alpha\" height=\"60\"><menu id=\"am\"/></dragPalette></section>"
        "<section><dragPalette id=\"B\" title=\"Beta\" height=\"60\"/></section></dragPaletteContainer>");
    auto c = container("c");
    // Copies of the section pointers, so the same two sections are looked at after every
    // recalculation below.
    const auto first = c->get_sectionList()[0], second = c->get_sectionList()[1];
    EXPECT_TRUE(shows(first, "closeBox"));
    EXPECT_FALSE(shows(second, "closeBox")) << "only the first section closes the container";
    EXPECT_TRUE(shows(first, "menuBox")) << "A has a menu";
    EXPECT_FALSE(shows(second, "menuBox"));
    EXPECT_FALSE(shows(first, "sizeBox"));
    EXPECT_TRUE(shows(second, "sizeBox")) << "the floating container's last open section";
    EXPECT_FALSE(shows(first, "tabBackgroundH"));

    // Collapsing and docking are tried one at a time, with the section opened again in between, so
    // that each alone is seen to hide the size box.
    second->collapsed = true;
    c->calculateSections();
    EXPECT_FALSE(shows(second, "sizeBox")) << "collapsed";
    second->collapsed = false;
    c->set_dockState(NEBWindow::DOCK_LEFT);
    c->calculateSections();
    EXPECT_FALSE(shows(second, "sizeBox")) << "docked";
    c->set_dockState(NEBWindow::DOCK_NONE);

    // The pointer state is set on the container but shows on the first section's box, the one that
    // closes it. Once selected is set as well, it wins over the hilite that is still on: "over"
    // goes dark and "selected" shows.
    c->set_closeHilited(true);
    c->refreshGraphics();
    EXPECT_TRUE(shows(first, "closeBox.over"));
    EXPECT_FALSE(shows(first, "closeBox.hilite"));
    c->set_closeSelected(true);
    c->refreshGraphics();
    EXPECT_TRUE(shows(first, "closeBox.selected"));
    EXPECT_FALSE(shows(first, "closeBox.over"));

    first->hilited = true;
    c->refreshGraphics();
    // The hilite frame reaches 4 units past the 300 wide container on both sides: x is -4 and the
    // width 300 + 2 * 4 = 308.
    auto frame = themeclips::child(clipOf(first->themeData), "tabBackgroundH");
    EXPECT_TRUE(frame->visible());
    EXPECT_EQ(frame->x(), -4);
    EXPECT_EQ(frame->width(), 308);

    // The tab clip of stacking position 0 goes right above the strip, frame and pane.
    const auto& tab = first->paletteList[0];
    // Strip, frame and pane take the child indexes 0 to 2, so stacking position 0 lands at index
    // 3.
    paletteTheme->refreshTab(c, first, tab, 0);
    EXPECT_EQ(clipOf(first->themeData)->getChildIndex(clipOf(tab->themeData)), 3);
}

TEST_F(PaletteThemeTest, TabWidthsMeasureTheTitleInCapitals) {
    NEBObject::create<NEBDefaultTheme>();
    // Built after the fixture's SizedTabTheme and before the palettes start, so the layout uses
    // this theme's measured widths instead of the fixed 60. That is why the tab's titleRect can be
    // compared with it at the end.
    auto measuring = NEBObject::create<NEBDefaultDragPaletteTheme>();
    startPalettes(
        "<dragPaletteContainer id=\"c\" width=\"300\"><section>"
        "<dragPalette id=\"A\" title=\"Layers\" height=\"60\"/></section></dragPaletteContainer>");
    const auto& section = container("c")->get_sectionList()[0];
    const auto& tab = section->paletteList[0];
    auto title = std::dynamic_pointer_cast<aeris::TextField>(themeclips::child(clipOf(tab->themeData), "hilite.title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), "LAYERS");
    // The width is the capitals' text width plus 20, rounded down: a text 41.6 wide gives a tab of
    // 61.
    EXPECT_EQ(measuring->getTabWidth(container("c"), section, tab), std::floor(title->textWidth() + 20));
    EXPECT_EQ(tab->titleRect.width, measuring->getTabWidth(container("c"), section, tab));
}

TEST_F(PaletteThemeTest, ATwoSectionContainerWithTabsOnTheStage) {
    NEBObject::create<NEBDefaultTheme>();
    // The framework's window look too: the container's plain frame stays beneath its sections.
    NEBResource::loadResource(
        aeris::XML::parse("<resource><imageResource id=\"plainWindow\" className=\"plainWindow\"/>"
                          "<imageResource id=\"workspace\" className=\"workspace\"/>"
                          "<imageResource id=\"toolTip\" className=\"toolTip\"/></resource>"));
    theme = nullptr;
    NEBObject::create<NEBDefaultWindowTheme>();
    // The themes and resources above come first because this call builds and starts the windows
    // that are drawn with them. The fixture's palette theme is still in use, so tabs are 60 wide:
    // A spans x 6 to 66 and B starts 2 further on, at 68.
    startPalettes(kTwoContainers);
    auto one = container("one");
    // A's content: a block that shows where the palette sits.
    auto block = std::make_shared<aeris::Sprite>();
    block->graphics().beginFill(0x2080C0);
    block->graphics().drawRect(0, 0, 300, 100);
    block->graphics().endFill();
    palette("A")->get_drawContainer()->addChild(block);

    auto picture = std::make_shared<aeris::BitmapData>(1024, 768, false, 0xFF000000);
    picture->draw(stage);
    lumora::test::Picture saved{1024, 768, {}};
    // Rows outside, columns inside: the picture's rgb list is filled row by row.
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) saved.rgb.push_back(picture->getPixel(x, y) & 0xFFFFFF);
    lumora::test::writePNG(saved, lumora::test::artifactDir() / "drag-palettes.png");

    // Takes container coordinates, turns them into stage coordinates and reads the picture drawn
    // above, so changes made to the stage after that draw would not be seen. The mask drops the
    // alpha byte.
    auto pixel = [&](double x, double y) {
        const aeris::Point p = at(one, x, y);
        return picture->getPixel(static_cast<int>(p.x), static_cast<int>(p.y)) & 0xFFFFFF;
    };
    // The points follow from the default metrics. The gap lies between y 132 and 134, and the
    // second section starts at 134, so 139 and 141 there match 5 and 7 in the first section. The
    // close box of a 300 wide section begins at x 289, which puts (290, 7) just inside it.
    const struct {
        double x, y;
        std::uint32_t color;
        const char* what;
    } probes[] = {
        {200, 5, 0x191919, "the first tab strip"},
        {8, 26, 0x323232, "the current tab A"},
        {70, 26, 0x232323, "the tab B behind it"},
        {150, 80, 0x2080C0, "A's content under the strip"},
        {150, 133, 0x0D0D0D, "the container's back in the gap"},
        {200, 139, 0x191919, "the second tab strip"},
        {150, 200, 0x323232, "the second pane, C drawing nothing"},
        {290, 7, 0x4B4B4B, "the first section's close box"},
        {290, 141, 0x191919, "no close box on the second"},
    };
    for (const auto& probe : probes) EXPECT_EQ(pixel(probe.x, probe.y), probe.color) << probe.what;
    // Counts pixels whose blue is above 0x80, inside tab A. The tab's own 0x323232 stays below
    // that, and the block's bright blue begins at y 28, beneath the scanned rows, so what counts
    // is the title's strokes.
    int light = 0;
    for (int x = 10; x < 60; ++x)
        for (int y = 14; y < 26; ++y)
            if ((pixel(x, y) & 0xFF) > 0x80) ++light;
    EXPECT_GT(light, 10) << "the title ALPHA on the current tab";
}

}  // namespace
}  // namespace neb::test
