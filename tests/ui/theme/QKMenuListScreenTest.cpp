// The application's menus, menu buttons and list controls on the rendered stage, brought
// into their states by presses through a headless window's input, the path the window
// system's events take: a menu bar with its title pressed and the
// menu open on a hilited row, a checked row, a separator, a submenu arrow and a disabled
// row; menu buttons normal, pressed and disabled; two lists under their headers, one
// sorted up with the focus and its selected row, one sorted down that lost the focus,
// check and radio cells set, one folder turned open beside one shut. The picture is kept
// as a test artifact; probes read it, with the colours the artwork gives: text and marks as
// the ink farthest from the ground they are drawn on, whether the artwork is light or dark.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "neb/menu/MenuTestSupport.h"

#include "aeris/artwork/ArtworkLibrary.h"
#include "aeris/display/BitmapData.h"
#include "aeris/window/InputInjector.h"
#include "aeris/window/Window.h"
#include "neb/controls/NEBListControl.h"
#include "neb/controls/NEBListControlBar.h"
#include "neb/resource/NEBResource.h"
#include "neb/theme/default/ArtworkColour.h"
#include "neb/theme/default/NEBDefaultWindowTheme.h"
#include "support/Picture.h"
#include "support/TempDir.h"
#include "ui/theme/QKListControlTheme.h"
#include "ui/theme/QKMenuButtonTheme.h"
#include "ui/theme/QKMenuTheme.h"
#include "ui/theme/QKTheme.h"
#include "ui/theme/QKThemeClasses.h"

namespace ui::test {
namespace {

using neb::test::MenuWorld;

// The colour of an artwork part (clip, dotted path; empty for the whole clip) at its local
// point, the named children `hidden` left out.
std::uint32_t art(const char* clip, const char* path, double x, double y,
                  std::initializer_list<const char*> hidden = {}) {
    return neb::test::artworkColour(clip, path, x, y, 0x000000, hidden);
}

class QKMenuListScreenTest : public MenuWorld {
protected:
    QKMenuListScreenTest() {
        QKThemeClasses::define();
        neb::NEBClasses::consolidateClasses();
        aeris::ArtworkLibrary::setInstance(
            std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "resource" / "artwork"));
        std::string items = "<resource>";
        for (const char* id : {"menuItem", "menuBarItem", "menuBarBackground", "menuButton", "listControl",
                               "listControlRow", "listControlItem", "listControlCheck", "listControlRadio",
                               "listControlBar", "listControlBarBack", "workspace", "documentWindow", "toolWindow",
                               "menuWindow", "plainWindow", "windowTab", "windowTabPane", "toolTip"}) {
            items += "<imageResource id=\"" + std::string(id) + "\" className=\"" + id + "\"/>";
        }
        neb::NEBResource::loadResource(aeris::XML::parse(items + "</resource>"));
        QKTheme::resetPoolForTesting();
        neb::NEBObject::create<QKTheme>();
        neb::NEBObject::create<neb::NEBDefaultWindowTheme>();
        neb::NEBObject::create<QKMenuTheme>();
        neb::NEBObject::create<QKMenuButtonTheme>();
        neb::NEBObject::create<QKListControlTheme>();
    }
    ~QKMenuListScreenTest() override {
        if (window) window->close();
        QKTheme::resetPoolForTesting();
        aeris::ArtworkLibrary::setInstance(nullptr);
    }

    // A stage point of a view's local point.
    aeris::Point at(const std::shared_ptr<neb::NEBView>& view, double x, double y) const {
        return view->get_displayObject()->localToGlobal(aeris::Point(x, y));
    }
    // The window over the started stage whose input the presses go through.
    void openWindow() {
        aeris::WindowOptions options;
        options.headless = true;
        window = aeris::Window::open(stage, options);
    }
    // A press and release, apart from the one before (no double click).
    void click(const aeris::Point& p) {
        loop_->advance(1000);
        window->injector().click(p.x, p.y);
    }
    // The line of a list that shows the row with this name, from the top.
    static int lineOf(const std::shared_ptr<neb::NEBListControl>& list, const std::string& name) {
        const auto rows = list->visibleRows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i]->get_items()[0]->get_text() == name) return static_cast<int>(i);
        ADD_FAILURE() << "no row " << name;
        return 0;
    }
    // A click in the middle of a row's cell, or at `x` in the first cell.
    void clickCell(const std::shared_ptr<neb::NEBListControl>& list, const std::string& name, std::size_t column,
                   double x = -1) {
        const auto& info = list->get_columnList()[column];
        if (x < 0) x = info->get_x() + info->get_width() / 2;
        click(at(list, x, lineOf(list, name) * 19 + 9));
    }
    std::uint32_t pixel(const aeris::Point& p) const {
        return picture->getPixel(static_cast<int>(p.x), static_cast<int>(p.y)) & 0xFFFFFF;
    }
    static bool near(std::uint32_t pixel, std::uint32_t want, int tolerance = 6) {
        for (int shift : {16, 8, 0}) {
            if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) >
                tolerance)
                return false;
        }
        return true;
    }
    static int green(std::uint32_t rgb) { return static_cast<int>((rgb >> 8) & 0xFF); }
    // How far the green channel lies from the ground's.
    static int inkOf(std::uint32_t rgb, std::uint32_t ground) { return std::abs(green(rgb) - green(ground)); }
    // The green channel farthest from the ground's in a box of a view (x0, y0 to x1, y1,
    // ends excluded): the ink of the text or mark in it.
    int ink(const std::shared_ptr<neb::NEBView>& view, int x0, int y0, int x1, int y1, std::uint32_t ground) const {
        int found = green(ground);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (inkOf(pixel(at(view, x, y)), ground) > std::abs(found - green(ground)))
                    found = green(pixel(at(view, x, y)));
        return found;
    }
    // How many pixels of two equal boxes of a view differ.
    int differing(const std::shared_ptr<neb::NEBView>& view, int x0, int y0, int x1, int y1, int dy) const {
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) count += !near(pixel(at(view, x, y)), pixel(at(view, x, y + dy)), 24);
        return count;
    }
    // The box of the pixels farther than `apart` from the ground's green; width minus height.
    int inkShape(const std::shared_ptr<neb::NEBView>& view, int x0, int y0, int x1, int y1, std::uint32_t ground,
                 int apart) const {
        int left = x1, right = x0 - 1, top = y1, bottom = y0 - 1;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (inkOf(pixel(at(view, x, y)), ground) > apart) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        EXPECT_GE(right, left) << "no ink";
        return (right - left) - (bottom - top);
    }
    // Ink pixels (more than half-way from the ground to the arrow's colour) of a header's
    // sort arrow (at x, 9 of the header cell) in its lower half less those in its upper
    // half: more below for an arrow pointing up.
    int arrowWeight(const std::shared_ptr<neb::NEBView>& bar, int x, std::uint32_t ground, std::uint32_t arrow) const {
        int weight = 0;
        for (int y = 5; y < 14; ++y)
            for (int dx = -4; dx <= 4; ++dx)
                if (inkOf(pixel(at(bar, x + dx, y)), ground) > inkOf(arrow, ground) / 2)
                    weight += y > 9 ? 1 : y < 9 ? -1 : 0;
        return weight;
    }

    std::shared_ptr<aeris::BitmapData> picture;
    std::shared_ptr<aeris::Window> window;
};

const char* const kColumns =
    R"(<listControlColumn title="Name" width="130" canSort="true" folderColumn="true" scales="false"/>
       <listControlColumn title="size" width="60" canSort="true" scales="false"/>
       <listControlColumn type="checkBox" title="On" width="35" scales="false"/>
       <listControlColumn type="radio" title="Pick" width="35" scales="false"/>)";

TEST_F(QKMenuListScreenTest, MenusMenuButtonsAndListsInTheirStates) {
    startMenus(std::string(R"(<menuButton id="mb1" x="20" y="10" width="100" height="20" title="Tools"/>
        <menuButton id="mb2" x="130" y="10" width="100" height="20" title="Pressed"/>
        <menuButton id="mb3" x="240" y="10" width="100" height="20" title="Off" enabled="false"/>
        <menuBar id="bar" x="380" y="10" width="200" height="20">
          <menu id="file" title="File"><menuItem title="Open"/><menuItem title="Save" checked="true"/>
            <menuItem title="-"/><menuItem title="Recent"><menu><menuItem title="One"/></menu></menuItem>
            <menuItem title="Close" enabled="false"/></menu>
          <menu id="view" title="View"><menuItem title="Zoom"/></menu></menuBar>
        <listControlBar id="barA" x="20" y="150" width="280" height="18"/>
        <listControl id="listA" x="20" y="168" width="280" height="114" listBar="barA">)") +
               kColumns +
               R"(</listControl>
        <listControlBar id="barB" x="310" y="150" width="280" height="18"/>
        <listControl id="listB" x="310" y="168" width="280" height="114" listBar="barB">)" +
               kColumns + "</listControl>");
    openWindow();
    auto listA = object<neb::NEBListControl>("listA");
    auto listB = object<neb::NEBListControl>("listB");
    for (const auto& list : {listA, listB}) {
        for (const char* name : {"pear", "apple", "plum", "fig"}) {
            auto row = list->addRow(nullptr);
            row->get_items()[0]->set_text(name);
            row->get_items()[1]->set_text(std::to_string(std::string(name).size() * 12) + " KB");
            if (name[0] != 'p') continue;
            row->set_isFolder(true);
            row->set_collapsed(true);
            for (const char* inner : {"seed", "core"}) list->addRow(row)->get_items()[0]->set_text(inner);
        }
        list->calculateRows();
        list->updateDisplayRowList();
    }
    // List B: its name header pressed, now sorted down; "pear" chosen.
    auto barB = object<neb::NEBView>("barB");
    click(at(barB, 60, 9));
    ASSERT_TRUE(listB->get_columnList()[0]->get_sortDesc());
    clickCell(listB, "pear", 0);
    // List A, sorted up: "pear" opened at its arrow, a check in "apple", the radio of
    // "fig", and last "fig" chosen: A has the focus now.
    clickCell(listA, "pear", 0, 8);
    ASSERT_FALSE(listA->visibleRows()[lineOf(listA, "pear")]->get_collapsed());
    clickCell(listA, "apple", 2);
    clickCell(listA, "fig", 3);
    clickCell(listA, "fig", 0);
    ASSERT_TRUE(listA->get_hasFocus());
    ASSERT_FALSE(listB->get_hasFocus());
    std::string rowsA;
    for (const auto& row : listA->visibleRows()) rowsA += row->get_items()[0]->get_text() + " ";
    ASSERT_EQ(rowsA, "apple fig pear core seed plum ");
    ASSERT_TRUE(listA->visibleRows()[lineOf(listA, "apple")]->get_items()[2]->get_controlValue());
    ASSERT_TRUE(listA->visibleRows()[lineOf(listA, "fig")]->get_items()[3]->get_controlValue());

    // The second button held pressed; the bar's first title pressed and held on "Open".
    auto pressed = object<neb::NEBMenuButton>("mb2");
    pressed->set_clickHilited(true);
    pressed->refreshGraphics();
    auto bar = object<neb::NEBMenuBar>("bar");
    const auto& titles = bar->get_menuList();
    const aeris::Point title = at(bar, titles[0]->rect.x + 12, 10);
    auto input = window->injector();
    loop_->advance(1000);
    input.mouseMove(title.x, title.y);
    input.mouseDown(title.x, title.y);
    auto file = titles[0]->menu;
    ASSERT_TRUE(file->get_visible());
    const auto& rows = file->get_itemList();
    const aeris::Point open = at(file, 40, rows[0]->rect.y + 9);
    input.mouseMove(open.x, open.y);
    ASSERT_EQ(file->getTrackedIdx(), 0);

    picture = std::make_shared<aeris::BitmapData>(1024, 768, false, 0xFF000000);
    picture->draw(stage);
    lumora::test::Picture saved{1024, 768, {}};
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) saved.rgb.push_back(picture->getPixel(x, y) & 0xFFFFFF);
    lumora::test::writePNG(saved, lumora::test::artifactDir() / "qk-menus-lists.png");

    // The bar: the pressed title on the selection, the other on the bar's back.
    EXPECT_TRUE(
        near(pixel(at(bar, titles[0]->rect.x + titles[0]->rect.width - 4, 4)), art("menuBarItem", "back", 30, 10)));
    EXPECT_TRUE(
        near(pixel(at(bar, titles[1]->rect.x + titles[1]->rect.width - 4, 4)), art("menuBarBackground", "", 50, 5)));
    // The menu: the hilited row, the separator line, the check of "Save" against the
    // unchecked "Recent", its submenu arrow, and "Close" in faint text: nearer the menu's
    // ground than a row's text.
    const double width = file->get_width();
    auto rowTop = [&](std::size_t i) { return static_cast<int>(rows[i]->rect.y); };
    const std::uint32_t menuGround = art("menuWindow", "background", 50, 50);
    EXPECT_TRUE(near(pixel(at(file, width - 12, rowTop(0) + 9)), art("menuItem", "back", 50, 9)));
    EXPECT_TRUE(near(pixel(at(file, 50, rowTop(2) + 3)), art("menuItem", "divider", 50, 3)));
    EXPECT_GT(differing(file, 2, rowTop(1), 20, rowTop(1) + 18, rowTop(3) - rowTop(1)), 6) << "the check mark";
    const int arrowX = static_cast<int>(width) - 10;
    EXPECT_TRUE(near(
        static_cast<std::uint32_t>(ink(file, arrowX - 10, rowTop(3) + 3, arrowX, rowTop(3) + 15, menuGround)) * 0x10101,
        art("menuItem", "hilite.submenu", 1, 4), 40))
        << "the submenu arrow";
    EXPECT_LT(std::abs(ink(file, 24, rowTop(4) + 2, 60, rowTop(4) + 16, menuGround) - green(menuGround)), 0x7F)
        << "the disabled row's text";
    EXPECT_GT(std::abs(ink(file, 24, rowTop(3) + 2, 60, rowTop(3) + 16, menuGround) - green(menuGround)), 0x9F)
        << "a row's text";

    // The menu buttons in their faces.
    const struct {
        const char* id;
        const char* back;
    } buttons[] = {{"mb1", "hilite.back"}, {"mb2", "selected.back"}, {"mb3", "disabled.back"}};
    for (const auto& b : buttons) {
        EXPECT_TRUE(near(pixel(at(object<neb::NEBView>(b.id), 80, 4)), art("menuButton", b.back, 40, 10)))
            << b.id << " " << std::hex << pixel(at(object<neb::NEBView>(b.id), 80, 4));
    }

    // The lists: the sort header and another, the arrows up and down, the selection with
    // and without the focus, the check and the radio, a folder open and one shut.
    auto barA = object<neb::NEBView>("barA");
    const std::uint32_t sortGround = art("listControlBar", "backS", 50, 9);
    EXPECT_TRUE(near(pixel(at(barA, 60, 4)), sortGround));
    EXPECT_TRUE(near(pixel(at(barA, 170, 4)), art("listControlBar", "backH", 50, 9)));
    const auto sortX = [](const std::shared_ptr<neb::NEBListControl>& list) {
        return static_cast<int>(list->get_columnList()[0]->get_width()) - 10;
    };
    EXPECT_GT(arrowWeight(barA, sortX(listA), sortGround, art("listControlBar", "sort.ascending", 0, 1)), 2)
        << "sorted up";
    EXPECT_LT(arrowWeight(barB, sortX(listB), sortGround, art("listControlBar", "sort.descending", 0, -1)), -2)
        << "sorted down";
    const auto top = [](const std::shared_ptr<neb::NEBListControl>& list, const char* name) {
        return lineOf(list, name) * 19;
    };
    const std::uint32_t rowGround = art("listControlRow", "", 50, 9, {"selected", "disabled"});
    EXPECT_TRUE(near(pixel(at(listA, 100, top(listA, "fig") + 9)), art("listControlRow", "selected", 50, 9)));
    EXPECT_TRUE(near(pixel(at(listB, 100, top(listB, "pear") + 9)), art("listControlRow", "disabled", 50, 9)));
    EXPECT_TRUE(near(pixel(at(listA, 100, top(listA, "apple") + 9)), rowGround)) << "a row not chosen";
    const auto& columns = listA->get_columnList();
    const auto box = [&](std::size_t column, const char* name, const char* other, const char* what) {
        const int x0 = static_cast<int>(columns[column]->get_x());
        const int x1 = x0 + static_cast<int>(columns[column]->get_width());
        EXPECT_GT(
            differing(listA, x0, top(listA, name), x1, top(listA, name) + 18, top(listA, other) - top(listA, name)), 4)
            << what;
    };
    box(2, "apple", "pear", "the check");
    box(3, "fig", "plum", "the radio");
    // The folder arrows: the pixels more than half-way from the row's ground to the arrow's
    // colour.
    const int arrowInk = inkOf(art("listControlItem", "hilite.arrow", -1, 0), rowGround) / 2;
    EXPECT_GT(inkShape(listA, 1, top(listA, "pear") + 1, 17, top(listA, "pear") + 17, rowGround, arrowInk), 0)
        << "pear open: its arrow points down";
    EXPECT_LT(inkShape(listA, 1, top(listA, "plum") + 1, 17, top(listA, "plum") + 17, rowGround, arrowInk), 0)
        << "plum shut: its arrow points right";

    input.mouseUp(open.x, open.y);
}

}  // namespace
}  // namespace ui::test
