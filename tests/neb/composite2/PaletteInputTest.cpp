// The user's handling of palette containers through the real stage: tabs, double taps,
// reordering and tearing off, pulling sections out, drops, sizing, close and menu boxes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "../menu/MenuTestSupport.h"
#include "PaletteTestSupport.h"
#include "aeris/display/BitmapData.h"
#include "neb/cursor/NEBCursor.h"
#include "neb/menu/NEBMenu.h"

namespace neb::test {
namespace {

class PaletteInputTest : public PaletteWorld {
protected:
    void SetUp() override { startPalettes(kTwoContainers); }

    // The containers other than "one" and "two", as sections() each.
    std::vector<std::string> newContainers() {
        std::vector<std::string> out;
        for (const auto& c : Container::dragPaletteContainers())
            if (c->get_id() != "one" && c->get_id() != "two") out.push_back(sections(c));
        return out;
    }
    void wait(int ms) { loop_->advance(ms); }
};

TEST_F(PaletteInputTest, TabPressesSelectAndQuickSecondTapsCollapse) {
    auto one = container("one");
    const aeris::Point tabA = at(one, 30, 20), tabB = at(one, 90, 20);
    const struct {
        aeris::Point tab;
        int waitBefore;
        const char* after;
    } steps[] = {
        {tabA, 0, "A* B | C*"},     // a first tap on the current tab only selects it
        {tabA, 100, "_A* B | C*"},  // a quick second one collapses
        {tabA, 400, "_A* B | C*"},  // too late
        {tabA, 299, "A* B | C*"},   // quick again: open
        {tabA, 300, "A* B | C*"},   // 300 ms is too late
        {tabB, 100, "A B* | C*"},   // another tab: selected, not a double tap
        {tabB, 100, "_A B* | C*"},  // and quickly again: collapsed
        {tabA, 100, "A* B | C*"},   // selecting a tab opens its section
    };
    for (const auto& step : steps) {
        wait(step.waitBefore);
        tap(step.tab);
        EXPECT_EQ(sections(one), step.after) << "after " << step.waitBefore << " ms";
    }
    EXPECT_EQ(one->get_height(), 246);
}

TEST_F(PaletteInputTest, TabsReorderWhenAnEdgeReachesANeighbour) {
    auto one = container("one");
    // A third tab in the first section: A at 6, B at 68, E at 130, each 60 wide.
    auto e = NEBCoreUtils::createObjectTree(
        aeris::XML::parse("<dragPalette id=\"E\" title=\"Epsilon\" width=\"200\" height=\"50\"/>"));
    auto section = one->get_sectionList()[0];
    one->addPalette(section, one->createPaletteInfo(section, std::dynamic_pointer_cast<NEBDragPalette>(e)));
    const struct {
        double dx;
        const char* order;
    } cases[] = {{-5, "A B* E"}, {5, "A B* E"}, {-62, "B* A E"}, {62, "A E B*"}, {-90, "B* A E"}};
    for (const auto& tc : cases) {
        section->paletteList = {section->paletteList[0], section->paletteList[1], section->paletteList[2]};
        // Back to A B E with B current.
        std::sort(section->paletteList.begin(), section->paletteList.end(),
                  [](const auto& a, const auto& b) { return a->palette->get_title() < b->palette->get_title(); });
        section->currentPalette = 1;
        one->calculateSections();
        wait(500);  // no double tap
        const aeris::Point from = at(one, 98, 20);
        dragFromTo(from, aeris::Point(from.x + tc.dx, from.y));
        EXPECT_EQ(sections(one), std::string(tc.order) + " | C*") << "moved " << tc.dx;
        EXPECT_TRUE(newContainers().empty());
    }
}

// Where B's tab (centre (98, 20) of "one", 300 wide, first section from y 0) is dragged.
struct TearOff {
    double x, y;
};
class PaletteTearOffTest : public PaletteInputTest, public ::testing::WithParamInterface<TearOff> {};

TEST_P(PaletteTearOffTest, ATabDraggedOutOfTheStripTearsOff) {
    auto one = container("one");
    tap(at(one, 90, 20));  // B current
    wait(500);
    const aeris::Point target = at(one, GetParam().x, GetParam().y);
    dragFromTo(at(one, 98, 20), target);
    EXPECT_EQ(sections(one), "A* | C*");
    ASSERT_EQ(newContainers(), std::vector<std::string>{"B*"});
    auto torn = holder("B");
    const auto& tab = torn->get_sectionList()[0]->paletteList[0]->titleRect;
    const aeris::Point centre = at(torn, tab.x + tab.width / 2, tab.y + tab.height / 2);
    EXPECT_LE(std::abs(centre.x - target.x), 1) << "the tab's centre follows the pointer";
    EXPECT_LE(std::abs(centre.y - target.y), 1);
    EXPECT_TRUE(workspace->windowPrefsDirty());
}

// 11 beyond the left or right edge, above the section, more than 10 below the strip.
INSTANTIATE_TEST_SUITE_P(Edges, PaletteTearOffTest,
                         ::testing::Values(TearOff{-11, 20}, TearOff{311, 20}, TearOff{98, -1}, TearOff{98, 39}));

TEST_F(PaletteInputTest, PressesOnStripsAndBordersMoveContainersOrPullSectionsOut) {
    auto one = container("one");
    const aeris::Point oneAt(one->get_x(), one->get_y());
    // The first section's strip background moves the whole container.
    dragFromTo(at(one, 200, 20), at(one, 240, 60));
    EXPECT_EQ(one->get_x(), oneAt.x + 40);
    EXPECT_EQ(one->get_y(), oneAt.y + 40);
    EXPECT_EQ(sections(one), "A* B | C*");

    // The second section's strip pulls it out, placed where it was and then moved along.
    const double sectionTop = one->get_y() + 134;
    dragFromTo(at(one, 200, 140), at(one, 200, 160));
    EXPECT_EQ(sections(one), "A* B");
    auto pulled = holder("C");
    EXPECT_NE(pulled, one);
    EXPECT_EQ(pulled->get_x(), one->get_x());
    EXPECT_EQ(pulled->get_y(), sectionTop + 20);
    EXPECT_EQ(pulled->get_width(), 300);

    // The only tab of the only section moves its container.
    auto two = container("two");
    const double twoX = two->get_x();
    dragFromTo(at(two, 30, 20), at(two, 10, 20));
    EXPECT_EQ(two->get_x(), twoX - 20);
    EXPECT_EQ(holder("D"), two);
}

TEST_F(PaletteInputTest, APressWithoutMovePullsNothingOut) {
    auto one = container("one");
    workspace->clearWindowPrefsDirty();
    tap(at(one, 30, 150));  // the only tab of the second section
    tap(at(one, 200, 5));   // the top border of the first
    EXPECT_EQ(sections(one), "A* B | C*");
    EXPECT_TRUE(newContainers().empty());
    EXPECT_FALSE(workspace->windowPrefsDirty());
}

TEST_F(PaletteInputTest, PullingOutTheOnlySectionClosesTheSource) {
    auto two = container("two");
    two->startSectionDrag(two->get_sectionList()[0]);
    EXPECT_FALSE(two->get_visible());
    EXPECT_NE(holder("D"), two);
}

// Drops of container "two" (dragged by its only tab D, at (30, 20)) onto "one".
struct Drop {
    bool collapseFirst;
    double y;  // in "one"
    const char* result;
};
class PaletteDropTest : public PaletteInputTest, public ::testing::WithParamInterface<Drop> {};

TEST_P(PaletteDropTest, DroppedSectionsJoinStripsOrGoBetweenSections) {
    const Drop& drop = GetParam();
    auto one = container("one");
    auto two = container("two");
    if (drop.collapseFirst) {
        one->get_sectionList()[0]->collapsed = true;
        one->calculateSections();
    }
    dragFromTo(at(two, 30, 20), at(one, 200, drop.y));
    EXPECT_EQ(sections(one), drop.result);
    const bool dropped = std::string(drop.result).find('D') != std::string::npos;
    EXPECT_EQ(two->get_superview() != nullptr, !dropped);
    EXPECT_EQ(allContainers().size(), dropped ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, PaletteDropTest,
    ::testing::Values(Drop{true, 12, "A B D* | C*"},       // onto the tab strip: joins, current, opens it
                      Drop{false, 138, "A* B | D* | C*"},  // the top 8 of the second section: before it
                      Drop{false, 236, "A* B | C* | D*"},  // the bottom 20 of the last: after it
                      Drop{false, 80, "A* B | C*"}));      // over a palette's content: no target

TEST_F(PaletteInputTest, SeveralSectionsAreInsertedButNeverMergedIntoOne) {
    auto one = container("one");
    auto two = container("two");
    // "one" by its first strip's background onto "two"'s tab strip: refused.
    const aeris::Point grip = at(one, 200, 20);
    dragFromTo(grip, at(two, 150, 20));
    EXPECT_EQ(sections(two), "D*");
    EXPECT_EQ(allContainers().size(), 2u);
    // Then onto the top 8 of its section: both sections before it, in order.
    dragFromTo(at(one, 200, 20), at(two, 150, 4));
    EXPECT_EQ(sections(two), "A* B | C* | D*");
    EXPECT_EQ(allContainers(), std::vector<std::string>{"A* B | C* | D*"});
}

TEST_F(PaletteInputTest, TheDropLineMarksTheTargetWhileDragging) {
    auto one = container("one");
    auto two = container("two");
    press(at(two, 30, 20));
    for (double y : {24.0, 60.0, 120.0, 200.0, 236.0}) drag(at(one, 200, y));
    auto picture = std::make_shared<aeris::BitmapData>(1024, 768, false, 0xFF000000);
    picture->draw(stage);
    const aeris::Point bottom = at(one, 20, one->get_height());
    const std::uint32_t pixel = picture->getPixel(static_cast<int>(bottom.x), static_cast<int>(bottom.y));
    EXPECT_GT((pixel >> 16) & 0xFF, 150u) << "the window theme's dock line at the container's bottom";
    EXPECT_LT((pixel >> 8) & 0xFF, 120u);
    release(at(one, 200, 236));
    EXPECT_EQ(sections(one), "A* B | C* | D*");
}

TEST_F(PaletteInputTest, BoundariesSizeTheUpperSectionAndTheSizeBoxTheContainer) {
    auto one = container("one");
    EXPECT_EQ(one->getCursorForPoint(aeris::Point(150, 130)), NEBCursor::CURSOR_SPLITSIZEV);
    EXPECT_EQ(one->getCursorForPoint(aeris::Point(150, 137)), NEBCursor::CURSOR_SPLITSIZEV) << "top 4 of the next";
    EXPECT_NE(one->getCursorForPoint(aeris::Point(150, 240)), NEBCursor::CURSOR_SPLITSIZEV) << "the floating last";
    const struct {
        double y, dy, aHeight;
    } drags[] = {
        {130, 30, 130},   // A's bottom border
        {164, -20, 110},  // the gap after it (now at 162 to 164)
        {145, 10, 120},   // the top 4 of the second section (now at 144)
        {154, -200, 40},  // never below A's minimum height
    };
    for (const auto& d : drags) {
        dragFromTo(at(one, 150, d.y), at(one, 150, d.y + d.dy));
        EXPECT_EQ(palette("A")->get_height(), d.aHeight) << "from " << d.y;
        EXPECT_EQ(palette("C")->get_height(), 80);
    }
    EXPECT_EQ(one->get_height(), 40 + 32 + 2 + 112);
    EXPECT_TRUE(workspace->windowPrefsDirty());

    // The size box: the last section's bottom-right corner, over C's content.
    const double bottom = one->get_height();
    dragFromTo(at(one, 295, bottom - 3), at(one, 335, bottom + 17));
    EXPECT_EQ(palette("C")->get_width(), 340);
    EXPECT_EQ(palette("C")->get_height(), 100);
    EXPECT_EQ(one->get_width(), 340);
    EXPECT_EQ(one->get_height(), bottom + 20);
}

TEST_F(PaletteInputTest, ADockedContainerSizesItsLastSectionInstead) {
    auto one = container("one");
    workspace->dockWindow(one, NEBWindow::DOCK_RIGHT);
    workspace->calculateDocking();
    ASSERT_NE(one->get_dockState(), NEBWindow::DOCK_NONE);
    const double bottom =
        one->get_sectionList().back()->contentRect.y + one->get_sectionList().back()->contentRect.height;
    EXPECT_FALSE(one->captureMouse(aeris::Point(295, bottom - 3)));
    EXPECT_EQ(one->getCursorForPoint(aeris::Point(150, bottom - 2)), NEBCursor::CURSOR_SPLITSIZEV);
    dragFromTo(at(one, 150, bottom - 2), at(one, 150, bottom + 18));
    EXPECT_EQ(palette("C")->get_height(), 100);
}

TEST_F(PaletteInputTest, TheCloseBoxFollowsHoverAndHoldAndClosesOnAReleaseInside) {
    auto one = container("one");
    const aeris::Point box = at(one, 294, 6), beside = at(one, 294, 40);
    drag(beside);  // entering
    drag(box);
    EXPECT_TRUE(one->get_closeHilited());
    drag(beside);
    EXPECT_FALSE(one->get_closeHilited());

    press(box);
    EXPECT_TRUE(one->get_closeSelected());
    drag(beside);
    EXPECT_FALSE(one->get_closeSelected());
    drag(box);
    EXPECT_TRUE(one->get_closeSelected());
    drag(beside);
    release(beside);
    EXPECT_FALSE(one->get_closeSelected());
    EXPECT_TRUE(one->get_visible()) << "released outside";

    tap(box);
    EXPECT_FALSE(one->get_visible());
}

TEST_F(PaletteInputTest, TheMenuBoxOpensTheCurrentPalettesMenu) {
    NEBObject::create<RecordingMenuTheme>();  // rows 20 high under a margin of 10
    startPalettes(
        "<dragPaletteContainer id=\"m\" x=\"100\" y=\"100\" width=\"300\"><section>"
        "<dragPalette id=\"P\" title=\"Paint\" height=\"80\"><recordingTarget id=\"t\" width=\"10\" height=\"10\"/>"
        "<menu id=\"pm\"><menuItem title=\"Reset\" selector=\"reset\" target=\"t\"/>"
        "<menuItem title=\"Fill\" selector=\"fill\" target=\"t\"/></menu></dragPalette>"
        "<dragPalette id=\"Q\" title=\"Quiet\" height=\"80\"/></section></dragPaletteContainer>");
    auto m = container("m");
    auto menu = palette("P")->get_menu();
    ASSERT_TRUE(menu);
    // Menu region: 274 < u < 300, 18 <= v < 28; the menu opens at the section's (300, 13).
    const aeris::Point box = at(m, 290, 22), opening = at(m, 300, 13);
    tap(box);
    EXPECT_TRUE(menu->get_visible());
    EXPECT_TRUE(NEBView::get_keepTracking()) << "a click keeps the menu open for a second one";
    EXPECT_EQ(menu->get_displayObject()->localToGlobal(aeris::Point(0, 0)).x, opening.x);
    NEBView::set_keepTracking(false);
    menu->showMenu(false);

    // Press, slide onto the second row, release: its message goes out and the menu closes.
    dragFromTo(box, aeris::Point(opening.x + 50, opening.y + 10 + 20 + 10));
    EXPECT_THAT(inputLog(), ::testing::Contains(::testing::StartsWith("t fill controlStateNone")));
    EXPECT_FALSE(menu->get_visible());

    tap(at(m, 90, 20));  // Q has no menu, and so no menu box
    tap(box);
    EXPECT_FALSE(menu->get_visible());
}

}  // namespace
}  // namespace neb::test
