/*
 * Checks how the default list theme lays out and shows rows, cells and column headers on the
 * application's clips. build() makes a list and its header bar from markup, add() puts in rows,
 * refresh() brings the drawn lines up to date, and cell() and clipPart() then reach into the drawn
 * clips. cell() indexes drawn lines, so rows have to be added and refreshed before it is used. The
 * first test does without the fixture and looks at the base theme interface. The last one draws
 * the whole control into a bitmap and compares pixels.
 */
#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>

#include "ClipThemeWorld.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Sprite.h"
#include "aeris/text/TextField.h"
#include "neb/controls/NEBListControl.h"
#include "neb/controls/NEBListControlBar.h"
#include "neb/core/NEBCoreUtils.h"
#include "neb/theme/default/NEBDefaultListControlTheme.h"

namespace neb {
namespace {

using DisplayObjectPtr = std::shared_ptr<aeris::DisplayObject>;

// The fixture's constructor passes these on one by one, index 0 to 6, so a name added here also
// needs its index there.
const char* const kListClips[] = {"listControl",      "listControlRow", "listControlItem",   "listControlCheck",
                                  "listControlRadio", "listControlBar", "listControlBarBack"};

// A header bar at (0, 0), 300 x 18, over a list at (0, 18), 300 x 95: "Name" (the
// sortable folder column, 150), "Größe" (sortable, 100) and a check-box column (40).
class DefaultListControlThemeTest : public test::ClipThemeWorld {
protected:
    // The base class is constructed first, so the clip names are handed over before the body
    // creates the two themes. Creating the list theme is what makes it the one
    // NEBListControlTheme::get_instance() returns.
    DefaultListControlThemeTest()
        : ClipThemeWorld({kListClips[0], kListClips[1], kListClips[2], kListClips[3], kListClips[4], kListClips[5],
                          kListClips[6]}) {
        NEBObject::create<NEBDefaultTheme>();
        NEBObject::create<NEBDefaultListControlTheme>();
    }

    // The column markup is spliced in as the list's children, and listBar ties the list to the bar
    // by its id. The default columns add up to 150 + 100 + 40 = 290, which leaves 10 of the 300
    // free; the row width and the bar pixel checks count on that gap. A failed cast would leave a
    // null pointer that the tests then dereference.
    void build(const std::string& columns =
                   "<listControlColumn title=\"Name\" width=\"150\" canSort=\"true\" folderColumn=\"true\"/>"
                   "<listControlColumn title=\"Größe\" width=\"100\" canSort=\"true\"/>"
                   "<listControlColumn type=\"checkBox\" title=\"On\" width=\"40\"/>") {
        root = std::dynamic_pointer_cast<NEBView>(NEBCoreUtils::createObjectTree(aeris::XML::parse(
            "<view width=\"300\" height=\"120\"><listControlBar id=\"bar\" x=\"0\" y=\"0\" width=\"300\" "
            "height=\"18\"/><listControl id=\"l\" x=\"0\" y=\"18\" width=\"300\" height=\"95\" listBar=\"bar\">" +
            columns + "</listControl></view>")));
        list = std::dynamic_pointer_cast<NEBListControl>(root->findViewByID("l"));
        bar = std::dynamic_pointer_cast<NEBListControlBar>(root->findViewByID("bar"));
    }
    // Sets the text of the first column's item and no other, so the list needs at least one
    // column. Without a parent the row goes in at the top level.
    NEBListControlRowPtr add(const char* text, const NEBListControlRowPtr& parent = nullptr) {
        auto row = list->addRow(parent);
        row->get_items()[0]->set_text(text);
        return row;
    }
    // Needed after rows are added or opened: the rows are worked out first, and the drawn lines
    // are then updated from that result.
    void refresh() {
        list->calculateRows();
        list->updateDisplayRowList();
    }
    // The path is dotted from the clip's root, so "hilite.arrow" is the arrow inside the hilite
    // face. Each face has parts of its own, and a test must name the face that is laid out.
    static DisplayObjectPtr clipPart(const Value& themeData, const std::string& path) {
        return themeclips::child(themeData.get("clip").asObject<aeris::MovieClip>(), path);
    }
    // The line counts drawn lines from the top, not rows in the order they were added; sorting and
    // folding make the two differ. Neither index is checked here.
    NEBListDisplayItemPtr cell(std::size_t line, std::size_t column) {
        return list->get_displayRowList()[line]->items[column];
    }

    // These three are null until build() has run.
    std::shared_ptr<NEBView> root;
    std::shared_ptr<NEBListControl> list;
    std::shared_ptr<NEBListControlBar> bar;
};

// A plain TEST with its own class state: the fixture would already have created a list theme, and
// the first check needs get_instance() to be null.
TEST(ListControlThemeInterfaceTest, TheInterfaceIsNeutral) {
    aeris::ClassState::Scope scope;
    EXPECT_EQ(NEBListControlTheme::get_instance(), nullptr);
    auto theme = NEBObject::create<NEBListControlTheme>();
    EXPECT_EQ(NEBListControlTheme::get_instance(), theme);
    EXPECT_EQ(theme->getRowHeight(), 19);
    EXPECT_EQ(theme->getItemHMargin(), 4);
    EXPECT_EQ(theme->getDepthOffset(), 20);
    auto row = std::make_shared<NEBListDisplayRow>();
    auto item = std::make_shared<NEBListDisplayItem>();
    EXPECT_FALSE(theme->itemPointInFolderToggle(aeris::Point(5, 5), row, item));
    EXPECT_FALSE(theme->itemPointInItemText(aeris::Point(0, 0), row, item)) << "an empty text rectangle";

    // Overrides the text rectangle alone, which shows that itemPointInItemText() asks the virtual
    // getItemTextRect() and that a theme need not override both.
    struct TextAt : NEBListControlTheme {
        aeris::Rectangle getItemTextRect(const NEBListDisplayRowPtr&, const NEBListDisplayItemPtr&) override {
            return aeris::Rectangle(10, 2, 50, 15);
        }
    };
    TextAt text;
    // The rectangle covers x from 10 up to 60 and y from 2 up to 17, with the far edges left out:
    // 59.9 is inside and 60 is not.
    const struct {
        double x, y;
        bool inside;
    } points[] = {{10, 2, true}, {59.9, 16.9, true}, {60, 2, false}, {10, 17, false}};
    for (const auto& p : points) EXPECT_EQ(text.itemPointInItemText(aeris::Point(p.x, p.y), row, item), p.inside);
}

TEST_F(DefaultListControlThemeTest, TheFoldToggleAndTheIndentsFollowTheDepth) {
    build();
    auto folder = add("folder");
    folder->set_isFolder(true);
    folder->set_collapsed(false);
    add("child", folder);
    refresh();
    auto theme = NEBListControlTheme::get_instance();
    const auto& lines = list->get_displayRowList();
    // At depth 0 the toggle takes x from 1.5 up to, but not including, 15. A level adds the depth
    // offset of 20, so at depth 1 it starts at 21.5: 21 misses and 22 hits.
    const struct {
        std::size_t line;
        double x;
        bool hit;
    } toggles[] = {{0, 1, false}, {0, 1.5, true}, {0, 14.9, true}, {0, 15, false}, {1, 21, false}, {1, 22, true}};
    for (const auto& t : toggles) {
        EXPECT_EQ(theme->itemPointInFolderToggle(aeris::Point(t.x, 5), lines[t.line], cell(t.line, 0)), t.hit)
            << t.line << " " << t.x;
    }
    // Two levels shift the toggle by 40, to 41.5 up to 55. The depth is set by hand and put back
    // to the child's real one afterwards.
    lines[1]->row->set_depthLevel(2);
    EXPECT_FALSE(theme->itemPointInFolderToggle(aeris::Point(41, 5), lines[1], cell(1, 0)));
    EXPECT_TRUE(theme->itemPointInFolderToggle(aeris::Point(54.9, 5), lines[1], cell(1, 0)));
    lines[1]->row->set_depthLevel(1);

    // The child at depth 1: text at 20 + 16 + 4, its folder's arrow at 0 + 8, turned open.
    EXPECT_EQ(clipPart(cell(1, 0)->themeData, "hilite.title")->x(), 40);
    EXPECT_FALSE(clipPart(cell(1, 0)->themeData, "hilite.arrow")->visible()) << "not a folder";
    EXPECT_EQ(clipPart(cell(0, 0)->themeData, "hilite.arrow")->x(), 8);
    EXPECT_EQ(clipPart(cell(0, 0)->themeData, "hilite.arrow")->rotation(), 90);
    // The folder column's header title runs from 20 to 4 before the column's right edge.
    auto title =
        std::dynamic_pointer_cast<aeris::TextField>(clipPart(bar->get_columnInfoList()[0]->themeData, "title"));
    EXPECT_EQ(title->x(), 20);
    EXPECT_EQ(title->x() + title->width(), 150 - 4);
}

TEST_F(DefaultListControlThemeTest, SelectionLooksDependOnFocusAndEnabling) {
    build();
    auto a = add("a");
    add("b");
    refresh();
    // Row and cell choose their faces separately: without the focus the row's background falls
    // back to its "disabled" part while the cell still shows "selected".
    list->selectRow(a, true);
    const auto& line = list->get_displayRowList()[0];
    EXPECT_FALSE(clipPart(line->themeData, "selected")->visible()) << "no focus";
    EXPECT_TRUE(clipPart(line->themeData, "disabled")->visible());
    EXPECT_TRUE(clipPart(cell(0, 0)->themeData, "selected")->visible());
    list->changeFocus(true);
    EXPECT_TRUE(clipPart(line->themeData, "selected")->visible());
    EXPECT_FALSE(clipPart(line->themeData, "disabled")->visible());

    // A disabled row that stays selected shows both cell faces at once, so the text has to be
    // looked for in the disabled one.
    a->set_enabled(false);
    list->updateRow(a);
    EXPECT_TRUE(clipPart(cell(0, 0)->themeData, "selected")->visible());
    EXPECT_TRUE(clipPart(cell(0, 0)->themeData, "disabled")->visible());
    EXPECT_EQ(std::dynamic_pointer_cast<aeris::TextField>(clipPart(cell(0, 0)->themeData, "disabled.title"))->text(),
              "a")
        << "the disabled look is the one laid out";

    // Rows span the control, or the columns when they reach further.
    auto back = line->themeData.get("clip").asObject<aeris::MovieClip>();
    // The columns need only 290 here, so the control's 300 decides. The pointer held in back also
    // shows that the later update widens this same clip.
    EXPECT_EQ(back->width(), 300);
    list->get_columnList()[1]->set_width(400);
    list->calculateColumns();
    list->updateDisplayRowList();
    EXPECT_EQ(back->width(), 150 + 400 + 40);
}

// Headers are upper-cased by the locale (ICU is the oracle); the sort arrows show on the
// sort column only; check-box headers have no title.
TEST_F(DefaultListControlThemeTest, HeadersShowUpperCaseTitlesAndTheSortArrows) {
    build();
    const auto& infos = bar->get_columnInfoList();
    std::string expected;
    // Upper-casing turns the single letter ß into SS, so the title grows from five letters to six;
    // a mapping of letter to letter could not give this.
    icu::UnicodeString::fromUTF8("Größe").toUpper().toUTF8String(expected);
    auto title = std::dynamic_pointer_cast<aeris::TextField>(clipPart(infos[1]->themeData, "title"));
    EXPECT_EQ(title->text(), expected);
    EXPECT_EQ(title->text(), "GRÖSSE");
    EXPECT_FALSE(clipPart(infos[2]->themeData, "title")->visible());

    EXPECT_TRUE(clipPart(infos[0]->themeData, "sort")->visible());
    EXPECT_TRUE(clipPart(infos[0]->themeData, "sort.ascending")->visible());
    EXPECT_FALSE(clipPart(infos[0]->themeData, "sort.descending")->visible());
    EXPECT_TRUE(clipPart(infos[0]->themeData, "backS")->visible());
    EXPECT_FALSE(clipPart(infos[1]->themeData, "sort")->visible());
    EXPECT_TRUE(clipPart(infos[1]->themeData, "backH")->visible());
    EXPECT_EQ(clipPart(infos[1]->themeData, "backH")->width(), 100);
    EXPECT_EQ(clipPart(infos[1]->themeData, "sort")->x(), 90);

    // The flag alone is not enough to turn the arrow; the bar is refreshed before the check.
    list->get_columnList()[0]->set_sortDesc(true);
    bar->refreshGraphics();
    EXPECT_TRUE(clipPart(infos[0]->themeData, "sort.descending")->visible());
    // The former sort column leaves its arrows as they were.
    list->setSortColumn(list->get_columnList()[1]);
    // visible() tells of the part's own flag and not of its parents: the "sort" holder is hidden
    // while the arrow inside it still reports true.
    EXPECT_FALSE(clipPart(infos[0]->themeData, "sort")->visible());
    EXPECT_TRUE(clipPart(infos[0]->themeData, "sort.descending")->visible());
}

TEST_F(DefaultListControlThemeTest, AMissingClipFailsNamingItAndLeavesNoThemeData) {
    build();
    add("a");
    list->calculateRows();
    // Swapped after build(), which needs the fixture's clips to draw the header bar.
    aeris::ArtworkLibrary::setInstance(
        std::make_shared<aeris::ArtworkLibrary>(lumora::test::sourceDir() / "tests" / "support"));
    // A hand-made record with an empty sprite, so that anything left behind by the failed call
    // would show up in it.
    auto record = std::make_shared<NEBListDisplayRow>();
    record->listControl = list;
    record->displayObject = std::make_shared<aeris::Sprite>();
    try {
        NEBListControlTheme::get_instance()->rowInitGraphics(record);
        ADD_FAILURE() << "no error";
    } catch (const aeris::Error& error) {
        EXPECT_NE(std::string(error.what()).find("\"listControlRow\""), std::string::npos) << error.what();
    }
    EXPECT_TRUE(record->themeData.isUndefined() || record->themeData.isNull());
    EXPECT_EQ(record->displayObject->numChildren(), 0);
}

// The whole control drawn headless: a tree sorted by name under its header, the folder
// "pear" open and selected with the focus, a check set in the first row.
TEST_F(DefaultListControlThemeTest, ASortedTreeWithHeaderDrawsItsRowsInOrder) {
    build();
    auto pear = add("pear");
    pear->set_isFolder(true);
    pear->set_collapsed(false);
    add("seed", pear);
    add("core", pear);
    auto apple = add("Apple");
    add("fig");
    apple->get_items()[2]->set_controlValue(true);
    list->changeFocus(true);
    refresh();
    list->selectRow(pear, true);
    std::string order;
    // The pixel checks below address rows by line number, so a wrong order has to stop the test
    // here. "seed" was added before "core", which shows that siblings inside a folder are sorted
    // too.
    for (const auto& row : list->visibleRows()) order += row->get_items()[0]->get_text() + " ";
    ASSERT_EQ(order, "Apple fig pear core seed ");

    auto bitmap = std::make_shared<aeris::BitmapData>(300, 120, false, 0xFF000000);
    bitmap->draw(root->get_displayObject());
    const auto lineTop = [](int line) { return 18 + line * 19; };
    EXPECT_EQ(bitmap->getPixel(120, 9), 0x34465Cu) << "the sort column's header";
    EXPECT_EQ(bitmap->getPixel(200, 9), 0x3D3D3Du) << "another header";
    // The columns end at 290, so x 296 meets the bar's own background.
    EXPECT_EQ(bitmap->getPixel(296, 9), 0x323232u) << "the bar beyond the columns";
    EXPECT_EQ(bitmap->getPixel(120, lineTop(2) + 9), 0x2F6FB8u) << "pear, third once sorted, selected";
    EXPECT_EQ(bitmap->getPixel(120, lineTop(0) + 9), 0x232323u);
    EXPECT_EQ(bitmap->getPixel(120, lineTop(0) + 17), 0x2B2B2Bu) << "the rule under a line";
    EXPECT_EQ(bitmap->getPixel(8, lineTop(2) + 8), 0xFFFFFFu) << "the open folder's arrow on the selection";
    EXPECT_EQ(bitmap->getPixel(265, lineTop(0) + 4), 0x7A7A7Au) << "the check box, centred in its cell";

    // The child's text starts after the indent: light ink from x 40, none left of it.
    const auto inkIn = [&](int line, int x0, int x1) {
        for (int y = lineTop(line) + 2; y < lineTop(line) + 17; ++y)
            for (int x = x0; x < x1; ++x)
                if ((bitmap->getPixel(x, y) & 0xFF) > 0x90) return true;
        return false;
    };
    EXPECT_TRUE(inkIn(3, 40, 80));
    EXPECT_FALSE(inkIn(3, 0, 39));
    EXPECT_TRUE(inkIn(0, 20, 60)) << "top-level text after the folder column's 16 + 4";
}

}  // namespace
}  // namespace neb
