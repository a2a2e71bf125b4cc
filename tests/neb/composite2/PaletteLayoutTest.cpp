// The layout of palette containers and the operations on their sections and tabs, and
// the palettes themselves: class list, titles, menus and window-menu entries.

#include <gtest/gtest.h>

#include <algorithm>

#include "PaletteTestSupport.h"
#include "aeris/artwork/MovieClip.h"
#include "neb/application/NEBApplication.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/menu/NEBMenu.h"
#include "neb/menu/NEBMenuItem.h"
#include "neb/menu/NEBWindowMenu.h"
#include "neb/transition/NEBAnimationManager.h"
#include "neb/transition/NEBTransition.h"

namespace neb::test {
namespace {

// Sections with a tab strip of 20, a bottom border of 6 and gaps of 4; tabs 4 apart.
class PaletteLayoutTest : public PaletteWorld {
protected:
    // The expected numbers in these tests follow from these offsets. An open section is 20 + the
    // current palette's height + 6 high, and the next one starts 4 further down: a palette of 50
    // gives 76, so a second section would begin at 80.
    PaletteLayoutTest()
        : PaletteWorld(
              "sectionContainerTopOffset=\"20\" sectionContainerBottomOffset=\"6\" vertSectionOffset=\"4\" "
              "tabHorizOffset=\"4\" tabVertOffset=\"2\"") {}

    // Container "c" at (100, 100), 300 wide, with the given sections.
    ContainerPtr startWithSections(const std::string& sectionsXML, double width = 300) {
        // Builds the container through the same start as the other palette tests and then looks it
        // up by its fixed id, so tests can pass just the section elements.
        startPalettes("<dragPaletteContainer id=\"c\" x=\"100\" y=\"100\" width=\"" + aeris::numberToString(width) +
                      "\">" + sectionsXML + "</dragPaletteContainer>");
        return container("c");
    }
    // The id doubles as the title, which gives each tab a name. The width of 200 gives way to the
    // container's width in the layout; minWidth is what can hold a container open.
    static std::string paletteXML(const std::string& id, double height, double minWidth = 4) {
        return "<dragPalette id=\"" + id + "\" title=\"" + id + "\" width=\"200\" height=\"" +
               aeris::numberToString(height) + "\" minWidth=\"" + aeris::numberToString(minWidth) + "\"/>";
    }
    // Theme data is an untyped value, so the clip has to be fetched as a MovieClip before its
    // place among its siblings can be asked.
    static std::shared_ptr<aeris::MovieClip> clipOf(const Value& themeData) {
        return themeData.get("clip").asObject<aeris::MovieClip>();
    }
    // The child index of each tab's clip in its section's clip.
    static std::vector<int> tabIndexes(const ContainerPtr& c, std::size_t section) {
        // A higher child index is drawn later and so lies on top. The result is in tab order, not
        // in stacking order.
        const auto& record = c->get_sectionList()[section];
        std::vector<int> out;
        for (const auto& tab : record->paletteList)
            out.push_back(clipOf(record->themeData)->getChildIndex(clipOf(tab->themeData)));
        return out;
    }
    // Left edges in tab order, which is enough to check both spacing and overlap, since the tabs
    // in these tests are equally wide.
    static std::vector<double> tabXs(const ContainerPtr& c, std::size_t section = 0) {
        std::vector<double> out;
        for (const auto& tab : c->get_sectionList()[section]->paletteList) out.push_back(tab->titleRect.x);
        return out;
    }
};

TEST_F(PaletteLayoutTest, SectionsStackWithTheThemeOffsets) {
    auto c = startWithSections("<section>" + paletteXML("A", 100) + "</section><section>" + paletteXML("B", 200) +
                               "</section>");
    // A reference to the live list, so the checks after the collapse see the new rectangles
    // without fetching it again.
    const auto& list = c->get_sectionList();
    ASSERT_EQ(list.size(), 2u);
    // The first section is 20 + 100 + 6 = 126 high. The second starts at 126 + 4 = 130 and is 20 +
    // 200 + 6 = 226 high, which puts the container's bottom at 356.
    EXPECT_EQ(list[0]->contentRect, aeris::Rectangle(0, 0, 300, 126));
    EXPECT_EQ(list[1]->contentRect, aeris::Rectangle(0, 130, 300, 226));
    EXPECT_EQ(c->get_height(), 356);
    EXPECT_EQ(palette("B")->get_y(), 150) << "under the second tab strip";
    EXPECT_EQ(palette("B")->get_width(), 300) << "palettes take the container's width";

    // collapsed is a plain field of the record. Setting it moves nothing until calculateSections()
    // lays the container out again.
    list[0]->collapsed = true;
    c->calculateSections();
    EXPECT_EQ(list[0]->contentRect.height, 31) << "20 + 5 + 6";
    EXPECT_FALSE(palette("A")->get_visible());
    EXPECT_EQ(c->get_height(), 31 + 4 + 226);

    c->sizeTo(300, 900);
    EXPECT_EQ(c->get_height(), 261) << "the sections decide the height";
}

TEST_F(PaletteLayoutTest, WidthIsAtLeastTheWidestCurrentPalette) {
    // The current tabs are A with a minimum of 240 and C with 120, so the larger, 240, is the
    // floor. B would raise it to 500 if it were current.
    auto c = startWithSections("<section>" + paletteXML("A", 50, 240) + paletteXML("B", 50, 500) + "</section>" +
                               "<section>" + paletteXML("C", 50, 120) + "</section>");
    c->sizeTo(400, 10);
    EXPECT_EQ(c->get_width(), 400) << "wider than every minimum stays";
    c->sizeTo(100, 10);
    EXPECT_EQ(c->get_width(), 240) << "B is no current tab and does not count";
    EXPECT_EQ(c->get_minWidth(), 240);
}

TEST_F(PaletteLayoutTest, TabsAreSpacedWhileTheyFitAndOverlapEvenlyWhenNot) {
    // Tab space = width - 6 - 40.
    const struct {
        double width;
        std::vector<double> xs;
    } cases[] = {
        {246, {6, 70, 134}},  // 200 for 180: the offset of 4
        {196, {6, 51, 96}},   // 150 for 180: step -15
        {195, {6, 50, 95}},   // 149: step -15.5, rounded down
    };
    auto c =
        startWithSections("<section>" + paletteXML("A", 50) + paletteXML("B", 50) + paletteXML("C", 50) + "</section>");
    for (const auto& tc : cases) {
        c->sizeTo(tc.width, 10);
        EXPECT_EQ(tabXs(c), tc.xs) << "container width " << tc.width;
    }
}

TEST_F(PaletteLayoutTest, TheCurrentTabLiesOnTopAndTheOthersFallAwayFromIt) {
    auto c = startWithSections("<section>" + paletteXML("A", 50) + paletteXML("B", 50) + paletteXML("C", 50) +
                               paletteXML("D", 50) + "</section>");
    const auto& section = c->get_sectionList()[0];
    // Bottom to top, by the tab clips' places in the section clip.
    auto stacking = [&] {
        // Sorts the letters by clip index, with the letter minus 'A' giving the tab number, so the
        // first letter is the bottom tab and the last one the top.
        auto indexes = tabIndexes(c, 0);
        std::string order = "ABCD";
        std::sort(order.begin(), order.end(), [&](char a, char b) { return indexes[a - 'A'] < indexes[b - 'A']; });
        return order;
    };
    const struct {
        int current;
        const char* order;
    } cases[] = {{0, "DCBA"}, {3, "ABCD"}, {2, "DABC"}};
    // One container serves all rows, so each layout must also undo the stacking that the previous
    // row left behind.
    for (const auto& tc : cases) {
        section->currentPalette = tc.current;
        c->calculateSections();
        EXPECT_EQ(stacking(), tc.order) << "current tab " << tc.current;
    }
    // With B in the middle, A and D share a depth and their mutual order is left open. Only B on
    // top and C above D are checked.
    section->currentPalette = 1;
    c->calculateSections();
    EXPECT_EQ(stacking().back(), 'B') << "depths 0, 3, 1, 0: the current tab on top";
    EXPECT_GT(tabIndexes(c, 0)[2], tabIndexes(c, 0)[3]) << "C lies over D";
}

TEST_F(PaletteLayoutTest, RemovingTabsKeepsTheCurrentIndexInsideTheSection) {
    auto c = startWithSections("<section>" + paletteXML("A", 50) + paletteXML("B", 70) + "</section>");
    const auto& section = c->get_sectionList()[0];
    // B at index 1 is both current and last, so removing it must pull the index back to 0.
    // Otherwise it would point past the end of the list.
    section->currentPalette = 1;
    c->calculateSections();
    c->removePalette(section, section->paletteList[1]);
    EXPECT_EQ(sections(c), "A*");
    // 20 + 50 + 6: removing the tab laid the container out again, now around A, without a separate
    // call to calculateSections().
    EXPECT_EQ(c->get_height(), 76);
    EXPECT_FALSE(palette("B")->get_superview()) << "out of the view tree";
    c->removePalette(section, section->paletteList[0]);
    // An empty section has no current tab, marked by -1, so code that indexes paletteList by
    // currentPalette must test for it first.
    EXPECT_EQ(section->currentPalette, -1);
    EXPECT_EQ(section->contentRect.height, 26) << "only the top and bottom offsets";
}

TEST_F(PaletteLayoutTest, OpeningAndClosingPalettesShowsAndHidesTheWholeContainer) {
    auto c = startWithSections("<section>" + paletteXML("A", 50) + paletteXML("B", 70) + "</section>");
    const auto& section = c->get_sectionList()[0];
    section->collapsed = true;
    c->calculateSections();
    // Closing works on the container, not the tab: B shares the section and disappears along with
    // A.
    c->closePalette(palette("A"));
    EXPECT_FALSE(c->get_visible());
    EXPECT_FALSE(c->paletteVisible(palette("A")));

    // Opening makes the palette current and shows the container but leaves the section collapsed.
    // Being visible in the sense of paletteVisible() therefore means a current tab in a shown
    // container, and can differ from the view's own get_visible().
    c->openPalette(palette("B"));
    EXPECT_TRUE(c->get_visible());
    EXPECT_EQ(sections(c), "_A B*");
    EXPECT_FALSE(palette("B")->get_visible()) << "hidden until its section opens";
    EXPECT_TRUE(c->paletteVisible(palette("B"))) << "the collapsed state is not asked";
    EXPECT_FALSE(c->paletteVisible(palette("A")));
}

TEST_F(PaletteLayoutTest, MergingMovesEveryTabAndKeepsTheCurrentOne) {
    auto c = startWithSections("<section>" + paletteXML("A", 50) + "</section><section>" + paletteXML("B", 50) +
                               paletteXML("C", 60) + "</section>");
    // Copies of the pointers, not references into the list: second must stay usable when
    // removeSection() takes its entry out.
    auto first = c->get_sectionList()[0];
    auto second = c->get_sectionList()[1];
    first->collapsed = true;
    c->calculateSections();
    // Merging empties the source but leaves its record behind, so the caller removes it
    // afterwards. B was at index 0 in the source and ends up at index 1 behind A, still current.
    c->mergeSection(c, second, first);
    EXPECT_TRUE(second->paletteList.empty());
    c->removeSection(second);
    EXPECT_EQ(sections(c), "A B* C") << "the target opens; B was the source's current tab";
    EXPECT_TRUE(palette("B")->get_visible());
    // 20 + 50 + 6 for B, with the gap and the second section gone.
    EXPECT_EQ(c->get_height(), 76);
}

TEST_F(PaletteLayoutTest, ANewlyShownPaletteFadesInOnce) {
    // The fade depends on a transition of this name being loaded. The next test leaves it out and
    // gets no animation.
    NEBResource::loadResource(
        aeris::XML::parse("<resource><xmlResource id=\"transitions\"><transitions>"
                          "<alphaViewTransition transitionName=\"dragpalettetransition\" duration=\"150\"/>"
                          "</transitions></xmlResource></resource>"));
    auto c = startWithSections("<section>" + paletteXML("A", 50) + paletteXML("B", 70) + "</section>");
    auto manager = NEBAnimationManager::get_instance();
    // Counts running transitions by the palette that triggered them. The clock is not advanced in
    // between, so a fade once started is still in the list at the second count.
    auto fades = [&] {
        int count = 0;
        for (const auto& transition : manager->get_transitionList())
            if (transition->get_trigger() == palette("B")) ++count;
        return count;
    };
    c->get_sectionList()[0]->currentPalette = 1;
    c->calculateSections();
    EXPECT_EQ(fades(), 1);
    // Nothing changed since the last layout, so this pass must not start a fade; only the step
    // from hidden to shown does.
    c->calculateSections();
    EXPECT_EQ(fades(), 1) << "already visible: no second fade";
}

TEST_F(PaletteLayoutTest, WithoutTheTransitionAPaletteShowsAtOnce) {
    auto c = startWithSections("<section>" + paletteXML("A", 50) + paletteXML("B", 70) + "</section>");
    c->get_sectionList()[0]->currentPalette = 1;
    // Without a transition the layout has to make the palette visible itself, with no clock
    // advance needed and nothing queued.
    c->calculateSections();
    EXPECT_TRUE(palette("B")->get_visible());
    EXPECT_TRUE(NEBAnimationManager::get_instance()->get_transitionList().empty());
}

TEST_F(PaletteLayoutTest, SectionsWithoutPalettesAndOtherChildrenAreDropped) {
    // Three things fall away: a section with no content, a view placed beside a palette, and a
    // label outside the sections. The palette next to the stray view is still kept.
    auto c = startWithSections("<section/><section><view id=\"v\"/>" + paletteXML("A", 50) + "</section><label/>");
    EXPECT_EQ(sections(c), "A*");
    EXPECT_FALSE(workspace->findViewByID("v")) << "no palette, no view";
}

// ---- palettes ----

TEST_F(PaletteLayoutTest, PalettesAreListedFromConstructionToDeletion) {
    auto c =
        startWithSections("<section>" + paletteXML("A", 50) + paletteXML("B", 50) + paletteXML("C", 50) + "</section>");
    auto& section = c->get_sectionList()[0];
    // Fetched before removePalette() takes the palette out of the view tree, and held so that it
    // can be deleted afterwards.
    auto b = palette("B");
    c->removePalette(section, section->paletteList[1]);
    // The tab is removed first, so the section holds no record of a palette that has been deleted.
    b->deleteView();
    std::vector<std::string> ids;
    for (const auto& p : NEBDragPalette::dragPalettes()) ids.push_back(p->get_id());
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "C"}));
}

TEST_F(PaletteLayoutTest, TitlesAreLocalisedAndMenusFound) {
    // The window menu is created ahead of the palettes whose entries it is to list.
    auto windowMenu = build<NEBWindowMenu>("<windowMenu/>");
    startPalettes(
        "<dragPaletteContainer id=\"c\" width=\"300\"><section>"
        "<dragPalette id=\"A\" title=\"$$$/Palette/Layers=Layers\" height=\"50\"><menu id=\"own\"/></dragPalette>"
        "<dragPalette id=\"B\" title=\"Plain\" height=\"50\" menu=\"nothing\" image=\"dragPaletteTab\"/>"
        "<dragPalette id=\"C\" height=\"50\"/>"
        "</section></dragPaletteContainer>");
    // A title of the form $$$/key=text falls back to the text after the equals sign, and the
    // window menu entry below shows that same resolved title.
    EXPECT_EQ(palette("A")->get_title(), "Layers") << "the key's default text";
    ASSERT_TRUE(palette("A")->get_menu()) << "a child menu stays without a menu attribute";
    EXPECT_EQ(palette("A")->get_menu()->get_id(), "own");
    EXPECT_FALSE(palette("A")->get_menu()->get_superview()) << "the menu is no content view";
    EXPECT_FALSE(palette("B")->get_menu()) << "an id that names nothing";
    EXPECT_TRUE(palette("B")->get_image());
    EXPECT_FALSE(palette("A")->get_image());
    std::vector<std::string> entries;
    for (const auto& info : windowMenu->get_windowInfoList()) entries.push_back(info.title);
    EXPECT_EQ(entries, (std::vector<std::string>{"Layers", "Plain"})) << "C has no title and no entry";
}

TEST_F(PaletteLayoutTest, TheEditorListsNoPaletteInTheWindowMenu) {
    auto windowMenu = build<NEBWindowMenu>("<windowMenu/>");
    // The flag covers just the building of the container, the time at which a palette would
    // otherwise enter the menu.
    NEBApplication::set_isEditor(true);
    auto container = build<Container>("<dragPaletteContainer><section>" + paletteXML("A", 50) +
                                      "</section></dragPaletteContainer>");
    NEBApplication::set_isEditor(false);
    EXPECT_TRUE(windowMenu->get_windowInfoList().empty());
    container->deleteView();
}

TEST_F(PaletteLayoutTest, TheWindowMenuEntryShowsAndHidesThePalette) {
    auto c = startWithSections("<section>" + paletteXML("A", 50) + paletteXML("B", 50) + "</section>");
    auto item = NEBObject::create<NEBMenuItem>();
    // Sends the message a window menu entry sends. With test true the palette just updates the
    // item's check mark; with false it carries out the choice.
    auto choose = [&](const std::string& id, bool test) {
        return palette(id)->takeMessage(
            std::make_shared<NEBControlMessage>(NEBWindowMenu::WINDOW_MENU_SELECTOR, item, test));
    };
    EXPECT_TRUE(choose("A", true));
    EXPECT_TRUE(item->get_checked()) << "the current tab of a shown container";
    // The same item was checked a moment ago for A, so this also shows that the mark is actively
    // cleared.
    choose("B", true);
    EXPECT_FALSE(item->get_checked()) << "not the current tab";

    // The choice acts as a toggle on what paletteVisible() would say: A is shown, so the first
    // call closes the container and the second opens it. B is a background tab and so counts as
    // not shown; choosing it brings it forward instead of closing anything.
    choose("A", false);
    EXPECT_FALSE(c->get_visible()) << "choosing a shown palette closes its container";
    choose("A", false);
    EXPECT_TRUE(c->get_visible());
    choose("B", false);
    EXPECT_EQ(sections(c), "A B*") << "an entry of a hidden tab makes it current";
    EXPECT_TRUE(c->get_visible());
}

}  // namespace
}  // namespace neb::test
