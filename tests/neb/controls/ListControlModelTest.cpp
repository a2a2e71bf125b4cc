/*
 * Checks the list's model and layout mostly by calling it directly: columns and rows, sorting,
 * column widths, folders, radio cells, the pool of display lines, hit tests and scrolling. Tests
 * that write to rows, cells or columns follow with refresh, calculateRows or calculateColumns
 * before they read the shown order or the positions. Lines are 19 pixels high throughout, which
 * gives the row positions and scroll offsets expected here.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "ListControlSupport.h"
#include "aeris/display/KeyboardEvent.h"
#include "aeris/display/Sprite.h"

namespace neb::test {
namespace {

using testing::ElementsAre;

class ListControlModelTest : public ListWorld {};

TEST_F(ListControlModelTest, ColumnsReadTheirAttributesAndOnlyTrueSetsAFlag) {
    // No attributes at all, so these are the defaults that any column relies on when an attribute
    // is left out.
    auto plain = NEBObject::createWithXML<NEBListControlColumn>(aeris::XML::parse("<listControlColumn/>"));
    EXPECT_EQ(plain->get_type(), "text");
    EXPECT_EQ(plain->get_width(), 2000);
    EXPECT_EQ(plain->get_minWidth(), 0);
    EXPECT_EQ(plain->get_hAlign(), "left");
    EXPECT_EQ(plain->get_vAlign(), "center");
    EXPECT_TRUE(plain->get_visible());
    EXPECT_FALSE(plain->get_canSort() || plain->get_canSize() || plain->get_canMove());
    EXPECT_EQ(plain->get_itemClass(), nullptr) << "the plain item";
    EXPECT_EQ(plain->get_title(), "");
    EXPECT_EQ(plain->get_imageWidth(), 20);
    // Not a number until a layout has given the column its place.
    EXPECT_TRUE(std::isnan(plain->get_x()));

    // The comparison is exact: a different case, "1" or "yes" leaves the flag off.
    const struct {
        const char* text;
        bool canSort;
    } flags[] = {{"true", true}, {"TRUE", false}, {"1", false}, {"yes", false}};
    for (const auto& f : flags) {
        auto column = NEBObject::createWithXML<NEBListControlColumn>(
            aeris::XML::parse(std::string("<listControlColumn canSort=\"") + f.text + "\"/>"));
        EXPECT_EQ(column->get_canSort(), f.canSort) << f.text;
    }
    auto hidden = NEBObject::createWithXML<NEBListControlColumn>(
        aeris::XML::parse("<listControlColumn visible=\"false\" width=\"wide\" type=\"radio\"/>"));
    EXPECT_FALSE(hidden->get_visible());
    // A width that is no number is kept as NaN and does not fall back to 2000, so later arithmetic
    // with it yields NaN too.
    EXPECT_TRUE(std::isnan(hidden->get_width()));
    EXPECT_EQ(hidden->get_type(), "radio");
}

TEST_F(ListControlModelTest, RowsHaveAnItemPerColumnHiddenOnesIncluded) {
    startList("", "<listControlColumn/><listControlColumn visible=\"false\"/><listControlColumn type=\"checkBox\"/>");
    auto row = list->addRow();
    ASSERT_EQ(row->get_items().size(), 3u);
    // Since hidden columns have items as well, the index into a row's items equals the index into
    // the column list, whatever is visible.
    EXPECT_EQ(row->get_items()[1]->get_column(), list->get_columnList()[1]);
    EXPECT_EQ(list->get_visibleColumnList().size(), 2u);
    // A row made for nullptr has no columns to go by and so gets no items.
    EXPECT_TRUE(NEBListControlRow::createFor(nullptr)->get_items().empty());
}

TEST_F(ListControlModelTest, AListWithoutColumnsGetsOneDefaultColumn) {
    startList("", "");
    // The list makes the column itself, with the same default width as an element without
    // attributes.
    ASSERT_EQ(list->get_columnList().size(), 1u);
    EXPECT_EQ(list->get_columnList()[0]->get_width(), 2000);
    EXPECT_EQ(list->get_visibleColumnList().size(), 1u);
}

TEST_F(ListControlModelTest, TheSortStackListsTheSortableColumns) {
    const char* columns =
        "<listControlColumn id=\"a\" canSort=\"true\"/><listControlColumn id=\"b\" canSort=\"true\"/>"
        "<listControlColumn id=\"c\" canSort=\"true\"/>";
    const struct {
        const char* attributes;
        int sortIdx;
    } cases[] = {{"", 0}, {"sortColumn=\"2\"", 2}};
    for (const auto& c : cases) {
        startList(c.attributes, columns);
        // The sortColumn attribute picks the sort column but leaves the stack in column order, so
        // with index 2 the stack still reads "abc".
        EXPECT_EQ(list->get_sortColumnIdx(), c.sortIdx) << c.attributes;
        std::string stack;
        for (const auto& column : list->get_sortColumnStack()) stack += column->get_id();
        EXPECT_EQ(stack, "abc") << c.attributes;
    }
    // The list is the one from the last case, with column 2 as its sort column, so asking for that
    // column again changes nothing and returns false.
    EXPECT_FALSE(list->setSortColumn(list->get_columnList()[2])) << "already the sort column";
    EXPECT_TRUE(list->setSortColumn(list->get_columnList()[1]));
    std::string stack;
    for (const auto& column : list->get_sortColumnStack()) stack += column->get_id();
    // The new sort column goes to the front and the others keep their order behind it: "abc"
    // becomes "bac".
    EXPECT_EQ(stack, "bac");
}

// The sort is the locale's collation of the lower-cased texts; ICU is the oracle.
TEST_F(ListControlModelTest, TextColumnsSortLikeTheCollatorOnLowerCasedTexts) {
    startList("", "<listControlColumn canSort=\"true\"/>");
    // Accents, both cases and a digit, stored unsorted. No two words are equal even in lower case,
    // so each has one definite place.
    const std::vector<std::string> words = {"Zebra",   "apple", "Äpfel",    "banana", "Banana2", "école", "eclair",
                                            "Ölkanne", "zz",    "ångström", "Bob",    "alpha",   "Éclair"};
    for (const auto& word : words) list->addRow()->get_items()[0]->set_text(word);
    refresh();

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    ASSERT_TRUE(U_SUCCESS(status));
    auto lower = [](const std::string& s) { return icu::UnicodeString::fromUTF8(s).toLower(); };
    std::vector<std::string> expected = words;
    // Both sides are lower-cased before comparing, so case cannot decide the order; accents still
    // can, as with "eclair" and "Éclair".
    std::stable_sort(expected.begin(), expected.end(), [&](const std::string& a, const std::string& b) {
        UErrorCode s = U_ZERO_ERROR;
        return collator->compare(lower(a), lower(b), s) == UCOL_LESS;
    });
    std::vector<std::string> got;
    for (const auto& row : list->visibleRows()) got.push_back(rowText(row));
    EXPECT_EQ(got, expected);

    // The descending sort reverses every comparison.
    list->get_columnList()[0]->set_sortDesc(true);
    list->calculateRows();
    std::vector<std::string> reversed;
    for (const auto& row : list->visibleRows()) reversed.push_back(rowText(row));
    // Reversing the whole list is a valid expectation only because no two words compare equal;
    // ties would need their own rule.
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(reversed, expected);
}

TEST_F(ListControlModelTest, EqualKeysFallToVisibleSecondaryColumnsThenStoredOrder) {
    startList("",
              "<listControlColumn canSort=\"true\"/><listControlColumn id=\"second\" canSort=\"true\"/>"
              "<listControlColumn type=\"image\" canSort=\"true\"/>");
    // The first keys are a, B, b, A and the second ones 2, 1, 1, 1. Ignoring case, "a" and "A" tie
    // and the second key puts "A" first; "B" and "b" tie on both keys and keep their stored order.
    auto rows = fill({"a", "B", "b", "A"});
    const char* second[] = {"2", "1", "1", "1"};
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i]->get_items()[1]->set_text(second[i]);
    refresh();
    EXPECT_EQ(shown(), "A a B b") << "case only: the second column, then stored order";
    // These two rows tie on every key, so the result comes from their stored positions, 1 and 2,
    // and changes sign when they are swapped.
    EXPECT_EQ(NEBListControlRow::compareRows(rows[1], rows[2]), -1);
    EXPECT_EQ(NEBListControlRow::compareRows(rows[2], rows[1]), 1);
    // The tie-break by position gives 1 here and not 0, so a caller cannot use 0 to recognise the
    // same row.
    EXPECT_EQ(NEBListControlRow::compareRows(rows[1], rows[1]), 1) << "a row with itself";
    EXPECT_EQ(rows[0]->get_items()[2]->compare(rows[1]->get_items()[2]), 0) << "image cells compare equal";

    list->get_columnList()[1]->set_visible(false);
    list->calculateRows();
    // Without the second key "a" and "A" tie completely, and stored order puts row 0 before row 3.
    EXPECT_EQ(shown(), "a A B b") << "a hidden secondary key is skipped";

    list->get_columnList()[0]->set_sortDesc(true);
    list->calculateRows();
    EXPECT_EQ(shown(), "b B A a") << "descending: ties in reverse stored order";

    // A sort function decides alone, for any column type.
    list->get_columnList()[0]->set_sortDesc(false);
    // A plain byte comparison with its arguments swapped: it neither lower-cases nor uses the
    // secondary columns. The bytes fall from b, a to B, A, which gives "b a B A".
    list->get_columnList()[0]->set_sortFunction([](const NEBListControlItemPtr& x, const NEBListControlItemPtr& y) {
        return y->get_text().compare(x->get_text());
    });
    list->calculateRows();
    EXPECT_EQ(shown(), "b a B A");
}

TEST_F(ListControlModelTest, ContainsIsTheRowAndItsDescendants) {
    startList("", "<listControlColumn/>");
    auto top = fill({"top", "sibling"});
    auto child = list->addRow(top[0]);
    auto grandchild = list->addRow(child);
    EXPECT_TRUE(top[0]->contains(top[0]));
    EXPECT_TRUE(top[0]->contains(grandchild));
    EXPECT_FALSE(child->contains(top[0]));
    EXPECT_FALSE(top[0]->contains(top[1]));
    // A caller that wants the sub rows to be shown has to set the flag itself, as the folder tests
    // do.
    EXPECT_FALSE(top[0]->get_isFolder()) << "inserting leaves the folder flag to the caller";
    EXPECT_EQ(child->get_parentRow(), top[0]);

    auto moved = list->addRow();
    list->addRow(moved);
    // Adding an existing row gives it the new parent and drops its sub rows, so moving a whole
    // branch takes more than this one call.
    list->addExistingRow(moved, top[1]);
    EXPECT_EQ(moved->get_subRows(), nullptr);
    EXPECT_EQ(moved->get_parentRow(), top[1]);
}

TEST_F(ListControlModelTest, ScalingColumnsShareTheSpareWidth) {
    startList("",
              "<listControlColumn scales=\"true\" width=\"100\" minWidth=\"30\"/>"
              "<listControlColumn scales=\"true\" width=\"100\"/><listControlColumn width=\"50\"/>");
    const auto& columns = list->get_columnList();
    // The columns ask for 100 + 100 + 50 = 250. The spare 200 goes to the two scaling ones, 100
    // each, and the fixed one keeps its 50.
    list->calculateColumns(450);
    EXPECT_EQ(columns[0]->get_x(), 0);
    EXPECT_EQ(columns[1]->get_x(), 200);
    EXPECT_EQ(columns[2]->get_x(), 400);
    EXPECT_EQ(columns[0]->get_width(), 200);
    EXPECT_EQ(columns[1]->get_width(), 200);
    EXPECT_EQ(columns[2]->get_width(), 50);
    // Resets the widths the first layout wrote, so the second starts from the same numbers.
    columns[0]->set_width(100);
    columns[1]->set_width(100);
    // After the fixed 50, the scaling columns have 50 to share, 25 each. The first is raised to 30
    // and the second does not give up the difference, so the columns total 105 in a width of 100.
    list->calculateColumns(100);
    EXPECT_EQ(columns[0]->get_width(), 30) << "raised to its minWidth";
    EXPECT_EQ(columns[1]->get_width(), 25);
}

// The file dialog's columns: too narrow for the name's asked 200, the list leaves out the
// kind, then the date, and brings them back in their places when it is wide again; a
// press where a column left lies reaches the one now there.
TEST_F(ListControlModelTest, ColumnsThatGiveWayLeaveANarrowListInTheirRankAndComeBack) {
    // The asked widths add up to 22 + 200 + 110 + 60 + 38 = 430. givesWay is the rank for leaving:
    // 1 goes first, then 2, and columns without it stay.
    startList("",
              "<listControlColumn type=\"image\" width=\"22\"/>"
              "<listControlColumn scales=\"true\" width=\"200\" minWidth=\"60\"/>"
              "<listControlColumn width=\"110\" givesWay=\"2\"/><listControlColumn width=\"60\"/>"
              "<listControlColumn width=\"38\" givesWay=\"1\"/>");
    const auto& columns = list->get_columnList();
    // Turns the visible columns into their indexes in the full list, so "013" means that the date
    // and the kind are left out.
    auto visible = [&] {
        std::string out;
        for (const auto& column : list->get_visibleColumnList())
            out += std::to_string(std::find(columns.begin(), columns.end(), column) - columns.begin());
        return out;
    };
    struct Case {
        double width;
        std::string shown;  // the visible columns by index
        double name;        // the scaling column's width
    } cases[] = {
        {430, "01234", 200}, {400, "0123", 208}, {290, "013", 208}, {100, "013", 60}, {430, "01234", 200},
    };
    for (const auto& c : cases) {
        list->calculateColumns(c.width);
        EXPECT_EQ(visible(), c.shown) << c.width;
        EXPECT_EQ(columns[1]->get_width(), c.name) << c.width;
        // The visible flag of each column has to agree with the visible list, since both are
        // changed when a column gives way.
        for (std::size_t i = 0; i < columns.size(); ++i)
            EXPECT_EQ(columns[i]->get_visible(), c.shown.find(char('0' + i)) != std::string::npos) << c.width;
    }
    list->calculateColumns(290);
    // The size column now starts at 22 + 208 = 230. The result is its index in the full list, 3,
    // not its place among the visible columns, which would be 2.
    EXPECT_EQ(list->getItemIdxPoint({240, 5}), 3) << "the size column, where the date was laid out last";
}

TEST_F(ListControlModelTest, FoldersPlaceTheirOpenChildrenAndWidenTheFolderColumn) {
    startList("multiSel=\"true\"",
              "<listControlColumn folderColumn=\"true\" width=\"100\" minWidth=\"40\"/><listControlColumn/>");
    auto top = fill({"folder", "next"});
    top[0]->set_isFolder(true);
    auto children = fill({"c1", "c2", "c3"}, top[0]);
    EXPECT_EQ(shown(), "folder next") << "folders start collapsed";
    list->collapseRow(top[0], false);
    EXPECT_EQ(shown(), "folder c1 c2 c3 next");
    // "next" has four lines above it: the folder and its three children.
    EXPECT_EQ(top[1]->get_y(), 4 * 19);
    EXPECT_EQ(children[2]->get_depthLevel(), 1);
    EXPECT_EQ(list->get_maxDepth(), 1);
    // One open level below the top adds 20 to both the width and the minWidth of the folder
    // column, leaving room for the indent.
    EXPECT_EQ(list->get_columnList()[0]->get_width(), 120);
    EXPECT_EQ(list->get_columnList()[0]->get_minWidth(), 60);

    list->selectRow(top[0], true);
    list->selectRow(children[0], true);
    list->selectRow(children[2], true);
    inputLog().clear();
    list->collapseRow(top[0], true);
    // Two selected children disappear, but the change is reported once.
    EXPECT_THAT(messages(), ElementsAre("t NEBListSelChanged"));
    EXPECT_EQ(list->get_selection().size(), 1u) << "the folder keeps its selection";
    // Collapsing takes back exactly what opening added.
    EXPECT_EQ(list->get_columnList()[0]->get_width(), 100);
    EXPECT_EQ(list->get_columnList()[0]->get_minWidth(), 40);
}

TEST_F(ListControlModelTest, RadioCellsKeepOneOnInTheWholeTree) {
    startList("", "<listControlColumn folderColumn=\"true\"/><listControlColumn type=\"radio\"/>");
    auto top = fill({"folder", "plain", "other"});
    top[0]->set_isFolder(true);
    auto inFolder = fill({"inside"}, top[0]);
    auto underPlain = fill({"under plain"}, top[1]);  // not a folder: never visited
    // The values are set on the cells themselves, not through a press, so that cells are on in
    // both branches before the press is made.
    inFolder[0]->get_items()[1]->set_controlValue(true);
    underPlain[0]->get_items()[1]->set_controlValue(true);
    auto column = list->get_columnList()[1];
    auto pressed = top[2]->get_items()[1];
    // Stands for a press on the cell. It turns this one on and goes through the other rows of the
    // tree to turn theirs off, entering only rows flagged as folders.
    column->startItemTracking(pressed, aeris::Point(), nullptr);
    EXPECT_TRUE(pressed->get_controlValue());
    EXPECT_FALSE(inFolder[0]->get_items()[1]->get_controlValue()) << "sub rows of collapsed folders too";
    EXPECT_TRUE(underPlain[0]->get_items()[1]->get_controlValue());
    column->startItemTracking(pressed, aeris::Point(), nullptr);
    EXPECT_TRUE(pressed->get_controlValue()) << "a second press changes nothing";
}

// Rows that left the model leave the selection, and the target hears of it.
TEST_F(ListControlModelTest, ARefreshDropsRowsThatLeftTheModelFromTheSelection) {
    startList("multiSel=\"true\"", "<listControlColumn/>");
    auto rows = fill({"a", "b", "c"});
    list->selectRow(rows[0], true);
    list->selectRow(rows[2], true);
    inputLog().clear();
    refresh();
    EXPECT_THAT(messages(), testing::IsEmpty()) << "nothing left: nothing reported";
    // The row is taken straight out of the list's own vector, so the list learns of it only at the
    // refresh. Index 2 is "c", which is selected.
    list->get_rowList().erase(list->get_rowList().begin() + 2);
    refresh();
    EXPECT_THAT(messages(), ElementsAre("t NEBListSelChanged"));
    ASSERT_EQ(list->get_selection().size(), 1u);
    EXPECT_EQ(list->get_selection()[0], rows[0]);
    // The row object outlives its removal here, and its own flag has to be cleared along with the
    // list's selection.
    EXPECT_FALSE(rows[2]->get_selected());
    inputLog().clear();
    // Key code 8 is backspace. The delete message is sent because "a" is still selected.
    list->keyEvent(std::make_shared<NEBEventMessage>(
        nullptr, std::make_shared<aeris::KeyboardEvent>(aeris::KeyboardEvent::KEY_DOWN, true, false, 0, 8)));
    EXPECT_THAT(messages(), ElementsAre("t NEBListSelDelete"));
}

// ---- display rows and hit tests ----

TEST_F(ListControlModelTest, ThePoolHoldsTwoLinesMoreThanFitAndNeverShrinks) {
    startList("", "<listControlColumn/>");
    fill({"a", "b", "c"});
    EXPECT_EQ(list->get_displayRowList().size(), 7u) << "95 / 19 + 2";
    for (std::size_t j = 3; j < 7; ++j) {
        EXPECT_EQ(list->get_displayRowList()[j]->row, nullptr);
        EXPECT_FALSE(list->get_displayRowList()[j]->displayObject->visible());
    }
    // 133 / 19 + 2 = 9 lines. Going back to 95 needs only 7, but the extra two are kept.
    list->sizeTo(300, 133);
    EXPECT_EQ(list->get_displayRowList().size(), 9u);
    list->sizeTo(300, 95);
    EXPECT_EQ(list->get_displayRowList().size(), 9u);
}

TEST_F(ListControlModelTest, ScrollingShiftsTheLinesAndHitTestsFollow) {
    startList("", "<listControlColumn width=\"100\"/><listControlColumn width=\"100\"/>");
    fill({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"});
    Value size = Value::map();
    list->getContentSize(size);
    EXPECT_EQ(size.get("height").asNumber(), 12 * 19);
    EXPECT_EQ(size.get("width").asNumber(), 200);

    list->set_scrollOffset(aeris::Point(0, 30));
    // Setting the offset alone is not enough; this call assigns rows to the lines again. At 30 the
    // first line shows row 30 / 19 = 1, placed at 19 - 30 = -11.
    list->scrollContent();
    const auto& first = list->get_displayRowList()[0];
    EXPECT_EQ(rowText(first->row), "1");
    EXPECT_EQ(first->yPos, -11);
    EXPECT_EQ(first->displayObject->y(), -11);

    list->set_scrollOffset(aeris::Point(0, 0));
    list->scrollContent();
    // Above the first row both modes give row 0, while getRowForPoint gives no row. Below the last
    // row, at 12 * 19, the flag matters: true gives -1, false gives the last index, 11.
    EXPECT_EQ(list->getRowIdxPoint(aeris::Point(0, -5), true), 0);
    EXPECT_EQ(list->getRowIdxPoint(aeris::Point(0, -5), false), 0);
    EXPECT_EQ(list->getRowIdxPoint(aeris::Point(0, 12 * 19), true), -1);
    EXPECT_EQ(list->getRowIdxPoint(aeris::Point(0, 12 * 19), false), 11);
    EXPECT_EQ(list->getRowForPoint(aeris::Point(0, -5)), nullptr);
    EXPECT_EQ(list->getItemIdxPoint(aeris::Point(100, 5)), 1) << "the border belongs to the right column";
    EXPECT_EQ(list->getItemIdxPoint(aeris::Point(99.5, 5)), 0);
    EXPECT_EQ(list->getItemIdxPoint(aeris::Point(250, 5)), -1);

    list->scrollRowToVisible(list->visibleRows()[10]);
    // Row 10 ends at 11 * 19 = 209, so the list scrolls just far enough to make it the bottom line
    // of the 95 pixel view.
    EXPECT_EQ(list->get_scrollOffset().y, 11 * 19 - 95);
    list->set_scrollOffset(aeris::Point(0, 30));
    list->scrollRowToVisible(list->visibleRows()[1]);
    EXPECT_EQ(list->get_scrollOffset().y, 19) << "half hidden at the top: it becomes the top line";
    list->scrollRowToVisible(list->visibleRows()[3]);
    // Row 3 covers 57 to 76, inside the view from 19 to 114, so the offset stays as it is.
    EXPECT_EQ(list->get_scrollOffset().y, 19) << "in view: no scrolling";
}

}  // namespace
}  // namespace neb::test
