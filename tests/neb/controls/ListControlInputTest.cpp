/*
 * Sends mouse and key events through the stage to a list and compares the selection, the shown
 * rows and the logged messages afterwards. The tests clear the log just before the step they
 * examine, so the expected messages belong to that step alone. Keys reach the list only once it
 * has the focus, which is why the key tests click a row first and then often clear the selection.
 * Simulated time separates presses that would otherwise fall within the double-click limit, and it
 * ends the type-ahead pause.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ListControlSupport.h"
#include "aeris/display/Keyboard.h"
#include "aeris/display/Sprite.h"

namespace neb::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

aeris::InputModifiers shiftKey() {
    aeris::InputModifiers m;
    m.shift = true;
    return m;
}
aeris::InputModifiers ctrlKey() {
    aeris::InputModifiers m;
    m.ctrl = true;
    return m;
}

class ListControlInputTest : public ListWorld {
protected:
    // Rows "0" to "9" in one text column, scrolled so that line r of the view is row r.
    void startTen(const std::string& attributes) {
        // The text column covers x 0-200 and the check boxes 200-240, so presses at 150 select
        // rows and presses at 220 hit a box.
        startList(attributes, "<listControlColumn width=\"200\"/><listControlColumn type=\"checkBox\" width=\"40\"/>");
        fill({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
        // Ten rows of 19 pixels need 190, so at this height they all fit and nothing scrolls.
        list->set_height(400);
        list->updateDisplayRowList();
    }
};

TEST_F(ListControlInputTest, ShiftPressesRangeFromTheFarEndOfTheLastRange) {
    const struct {
        int second;
        const char* selected;
    } cases[] = {
        {4, "4 5 6"},          // not above the middle (2 + 6) / 2: the anchor is 6
        {5, "2 3 4 5"},        // above it: the anchor is 2
        {8, "2 3 4 5 6 7 8"},  // beyond the range: anchor 2
        {0, "0 1 2 3 4 5 6"},  // before it: anchor 6
    };
    startTen("multiSel=\"true\"");
    for (const auto& c : cases) {
        // The plain press drops what the previous case selected, and the shift press then rebuilds
        // the range 2 to 6, so the cases do not depend on their order.
        click(2);
        click(6, shiftKey());
        ASSERT_EQ(selected(), "2 3 4 5 6");
        inputLog().clear();
        click(c.second, shiftKey());
        EXPECT_EQ(selected(), c.selected) << c.second;
        EXPECT_THAT(messages(), ElementsAre("t NEBListSelChanged"));
        // Keeps the next case's first press outside the 500 ms double-click limit.
        loop_->advance(1000);
    }
    // The ten rows end at 40 + 10 * 19 = 230, and this press at 268 is below them.
    stage->mouseDown(150, 40 + 12 * 19);  // below the last row: clears and forgets the range
    stage->mouseUp(150, 40 + 12 * 19);
    EXPECT_EQ(selected(), "");
    click(5, shiftKey());
    EXPECT_EQ(selected(), "5") << "no earlier range";
}

TEST_F(ListControlInputTest, ControlPressesToggleRows) {
    startTen("multiSel=\"true\"");
    click(0);
    click(1, ctrlKey());
    click(3, ctrlKey());
    EXPECT_EQ(selected(), "0 1 3");
    loop_->advance(1000);
    click(1, ctrlKey());
    EXPECT_EQ(selected(), "0 3");

    // A control drag toggles the rows the range reaches and toggles them back as it withdraws.
    loop_->advance(1000);
    // The selection starts as "0 3". The press adds row 2; reaching row 4 turns 3 off and 4 on;
    // drawing back to row 3 turns 4 off again; drawing back to row 2 restores 3. A row's state
    // thus depends on what it was before the drag, not on how often the pointer crossed it.
    stage->mouseDown(150, lineY(2), ctrlKey());
    EXPECT_EQ(selected(), "0 2 3");
    stage->mouseMove(150, lineY(4), ctrlKey());
    EXPECT_EQ(selected(), "0 2 4");
    stage->mouseMove(150, lineY(3), ctrlKey());
    EXPECT_EQ(selected(), "0 2") << "row 3 stays toggled while in the range";
    stage->mouseMove(150, lineY(2), ctrlKey());
    EXPECT_EQ(selected(), "0 2 3");
    stage->mouseUp(150, lineY(2), ctrlKey());
}

TEST_F(ListControlInputTest, ASecondPressWithin500msIsADoubleClick) {
    const struct {
        const char* attributes;
        double pause;
        std::vector<std::string> press, release;
    } cases[] = {
        {"multiSel=\"true\"", 400, {"t NEBListDblClicked"}, {}},
        {"multiSel=\"true\"", 600, {}, {"t NEBListSelConfirm"}},
        {"", 400, {"t NEBListDblClicked"}, {}},
        {"", 600, {}, {"t NEBListSelConfirm"}},
    };
    for (const auto& c : cases) {
        // A new list for each case, so neither the selection nor the time of an earlier press
        // carries over.
        startTen(c.attributes);
        click(2);
        loop_->advance(c.pause);
        inputLog().clear();
        stage->mouseDown(150, lineY(2));
        // The double click is reported by the press itself, and its release then stays silent. A
        // slow second press is silent, and its release confirms the unchanged selection.
        EXPECT_EQ(messages(), c.press) << c.attributes << " " << c.pause;
        inputLog().clear();
        stage->mouseUp(150, lineY(2));
        EXPECT_EQ(messages(), c.release) << c.attributes << " " << c.pause;
        EXPECT_EQ(selected(), "2");
    }
}

TEST_F(ListControlInputTest, PressesReportWhetherTheSelectionChanged) {
    // A single-selection list. A press that changes the selection reports NEBListSelChanged, and
    // one that leaves it as it was ends in NEBListSelConfirm.
    startTen("");
    click(1);
    loop_->advance(1000);
    inputLog().clear();
    click(1, ctrlKey());
    EXPECT_EQ(selected(), "") << "a control press removes the single selection";
    EXPECT_THAT(messages(), ElementsAre("t NEBListSelChanged"));

    inputLog().clear();
    stage->mouseDown(150, 40 + 12 * 19);
    stage->mouseUp(150, 40 + 12 * 19);
    EXPECT_THAT(messages(), ElementsAre("t NEBListSelConfirm")) << "below the rows, nothing selected";
    // Selecting row 3 first gives the press below the rows something to clear, so the same press
    // now reports a change.
    click(3);
    inputLog().clear();
    stage->mouseDown(150, 40 + 12 * 19);
    stage->mouseUp(150, 40 + 12 * 19);
    EXPECT_THAT(messages(), ElementsAre("t NEBListSelChanged"));

    // Check-box cells toggle and leave the selection alone; on a disabled row the press
    // selects (nothing) instead.
    click(3);
    loop_->advance(1000);
    inputLog().clear();
    auto cell = list->visibleRows()[5]->get_items()[1];
    // x 220 is inside the check box column. The selection stays on row 3, so the release only
    // confirms it.
    click(5, {}, 220);
    EXPECT_TRUE(cell->get_controlValue());
    EXPECT_EQ(selected(), "3");
    EXPECT_THAT(messages(), ElementsAre("t NEBListSelConfirm"));
    click(5, {}, 220);
    EXPECT_FALSE(cell->get_controlValue());
    list->visibleRows()[5]->set_enabled(false);
    inputLog().clear();
    // The box on the disabled row keeps its value, and the press takes the selection away from row
    // 3, hence the change message.
    click(5, {}, 220);
    EXPECT_FALSE(cell->get_controlValue());
    EXPECT_EQ(selected(), "");
    EXPECT_THAT(messages(), ElementsAre("t NEBListSelChanged"));

    // A disabled list selects nothing on a press but still confirms on the release.
    list->set_enabled(false);
    inputLog().clear();
    click(2);
    EXPECT_EQ(selected(), "");
    EXPECT_THAT(messages(), ElementsAre("t NEBListSelConfirm"));
}

TEST_F(ListControlInputTest, TheFoldTogglePressFoldsAndReports) {
    startList("multiSel=\"true\"", "<listControlColumn folderColumn=\"true\" width=\"200\"/>");
    auto top = fill({"folder", "next"});
    top[0]->set_isFolder(true);
    auto children = fill({"c1", "c2"}, top[0]);
    list->collapseRow(top[0], false);
    // With the folder open the lines are folder, c1, c2, next, so this selects c2, a row that
    // folding is about to hide.
    click(2);
    inputLog().clear();
    stage->mouseDown(8, lineY(0));  // inside the toggle at depth 0: 1 < x < 15
    // Hiding c2 drops it from the selection, and that change is reported before the fold itself.
    EXPECT_THAT(messages(), ElementsAre("t NEBListSelChanged", "t fold folder"));
    EXPECT_EQ(shown(), "folder next");
    inputLog().clear();
    stage->mouseUp(8, lineY(0));
    EXPECT_THAT(messages(), ElementsAre("t NEBListSelConfirm"));
    stage->mouseDown(15, lineY(0));  // just outside: a selection press
    stage->mouseUp(15, lineY(0));
    EXPECT_EQ(shown(), "folder next");
    EXPECT_EQ(selected(), "folder");
}

TEST_F(ListControlInputTest, ARowDragShowsTheDropAndReportsStoredIndexes) {
    startList("", "<listControlColumn width=\"200\"/>");
    list->set_canSort(true);
    fill({"A", "B", "C", "D"});
    stage->mouseDown(150, lineY(0));
    // 38 pixels are two lines of 19, so "A" goes from place 0 to place 2 and the rows between move
    // up.
    stage->mouseMove(150, lineY(0) + 38);
    std::string preview;
    for (std::size_t j = 0; j < 4; ++j) preview += rowText(list->get_displayRowList()[j]->row);
    EXPECT_EQ(preview, "BCAD");
    EXPECT_EQ(list->get_displayRowList()[2]->yPos, 38) << "the dragged line follows the pointer";
    inputLog().clear();
    // The drop is reported as old index > new index, between the selection messages.
    stage->mouseUp(150, lineY(0) + 38);
    EXPECT_THAT(messages(), ElementsAre("t NEBListSelChanged", "t sort 0>2", "t NEBListSelConfirm"));
    std::string after;
    for (std::size_t j = 0; j < 4; ++j) after += rowText(list->get_displayRowList()[j]->row);
    EXPECT_EQ(after, "ABCD") << "the target moves the row, not the list";

    loop_->advance(1000);
    stage->mouseDown(150, lineY(3));
    // "D" goes from y 57 to 17, which puts it in place 1.
    stage->mouseMove(150, lineY(3) - 40);
    preview.clear();
    for (std::size_t j = 0; j < 4; ++j) preview += rowText(list->get_displayRowList()[j]->row);
    EXPECT_EQ(preview, "ADBC");
    stage->mouseUp(150, lineY(3) - 40);

    loop_->advance(1000);
    inputLog().clear();
    stage->mouseDown(150, lineY(1));
    // 5 pixels leave "B" in its own place, so the release sends no sort message.
    stage->mouseMove(150, lineY(1) + 5);
    stage->mouseUp(150, lineY(1) + 5);
    EXPECT_THAT(messages(), ElementsAre("t NEBListSelChanged", "t NEBListSelConfirm")) << "no move, no reorder";
}

// With a sort column or a tree the shown order is not the stored one; both indexes
// are the stored ones, the new one that of the row shown at the drop place.
TEST_F(ListControlInputTest, RowDragIndexesAreStoredIndexesWithASortOrATree) {
    startList("", "<listControlColumn width=\"200\" canSort=\"true\"/>");
    list->set_canSort(true);
    fill({"c", "a", "b"});
    ASSERT_EQ(shown(), "a b c");
    stage->mouseDown(150, lineY(0));  // "a", stored at 1
    stage->mouseMove(150, lineY(0) + 38);
    // Drag messages are checked from the release on; anything the press or the move logged is
    // dropped here.
    inputLog().clear();
    stage->mouseUp(150, lineY(0) + 38);  // dropped on "c", stored at 0
    EXPECT_THAT(messages(), ElementsAre("t NEBListSelChanged", "t sort 1>0", "t NEBListSelConfirm"));

    startList("", "<listControlColumn width=\"200\" folderColumn=\"true\"/>");
    list->set_canSort(true);
    auto top = fill({"F", "G", "H"});
    top[0]->set_isFolder(true);
    fill({"x", "y"}, top[0]);
    list->collapseRow(top[0], false);
    ASSERT_EQ(shown(), "F x y G H");
    stage->mouseDown(150, lineY(4));  // "H", stored at 2
    stage->mouseMove(150, lineY(4) - 3 * 19);
    inputLog().clear();
    stage->mouseUp(150, lineY(4) - 3 * 19);  // onto "x", inside "F" at 0
    EXPECT_THAT(messages(), ElementsAre("t NEBListSelChanged", "t sort 2>0", "t NEBListSelConfirm"));
}

// The key moves on from the end of the selection it points to, so Down from rows 2 and 4 gives 5,
// and it steps over disabled rows, so Up from 5 with 3 and 4 disabled gives 2. When no enabled row
// is left to go to, nothing is selected or reported.
TEST_F(ListControlInputTest, ArrowKeysMoveTheSelectionPastDisabledRows) {
    const struct {
        const char* name;
        std::vector<int> before;
        std::vector<int> disabled;
        std::uint32_t key;
        const char* after;
        bool reported;
    } cases[] = {
        {"up at the top", {0}, {}, aeris::Keyboard::UP, "0", true},
        {"up from nothing", {}, {}, aeris::Keyboard::UP, "0", true},
        {"up from nothing, row 0 disabled", {}, {0}, aeris::Keyboard::UP, "", false},
        {"down from nothing", {}, {}, aeris::Keyboard::DOWN, "9", true},
        {"up past disabled rows", {5}, {3, 4}, aeris::Keyboard::UP, "2", true},
        {"down from a range", {2, 4}, {}, aeris::Keyboard::DOWN, "5", true},
    };
    for (const auto& c : cases) {
        startTen("multiSel=\"true\"");
        click(9);  // the focus
        // The click was needed only for the focus, and the case starts from its own selection.
        list->clearSelection();
        for (int r : c.before) list->selectRow(list->visibleRows()[static_cast<std::size_t>(r)], true);
        for (int r : c.disabled) list->visibleRows()[static_cast<std::size_t>(r)]->set_enabled(false);
        inputLog().clear();
        key(c.key);
        EXPECT_EQ(selected(), c.after) << c.name;
        // Up on row 0 keeps the same row and still sends a message.
        EXPECT_EQ(messages().size(), c.reported ? 1u : 0u) << c.name;
    }
}

TEST_F(ListControlInputTest, ReturnDeleteAndSpaceActOnTheSelection) {
    startList("", "<listControlColumn width=\"200\"/>");
    auto rows = fill({"folder", "b"});
    rows[0]->set_isFolder(true);
    fill({"inside"}, rows[0]);
    click(1);
    list->clearSelection();
    inputLog().clear();
    key(aeris::Keyboard::ENTER);
    key(aeris::Keyboard::BACKSPACE);
    EXPECT_THAT(messages(), IsEmpty()) << "nothing selected";
    // Selecting through the method logs nothing, so the first message expected below is the one
    // for Enter.
    list->selectRow(rows[0], true);
    key(aeris::Keyboard::ENTER);
    key(aeris::Keyboard::DELETE, 127);
    // Only the key press is sent here, so the folding is shown to happen before the release.
    stage->keyDown(aeris::Keyboard::SPACE, 32);
    EXPECT_THAT(messages(), ElementsAre("t NEBListKeyReturn", "t NEBListSelDelete", "t fold folder"));
    EXPECT_EQ(shown(), "folder inside b");
    stage->keyUp(aeris::Keyboard::SPACE, 32);  // the release types a space
}

TEST_F(ListControlInputTest, TypeAheadSearchesAfterAPauseWhateverTheCase) {
    // The names are in the second column; the search has to look past the check box column, which
    // has no text.
    startList("", "<listControlColumn type=\"checkBox\" width=\"20\"/><listControlColumn width=\"200\"/>");
    auto rows = fill({"", "", "", ""});
    const char* names[] = {"Apple", "Bob", "bowl", "Bonsai"};
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i]->get_items()[1]->set_text(names[i]);
    // x 100 is in the text column, so the click gives the focus without switching a check box.
    click(3, {}, 100);
    list->clearSelection();
    inputLog().clear();
    key(66, 'b');
    loop_->advance(200);
    key(79, 'o');
    // Each key restarts the 250 ms pause: "o" came at 200, so the search runs at 450 and not at
    // 250.
    loop_->advance(249);
    EXPECT_EQ(list->get_selection().size(), 0u) << "still collecting";
    loop_->advance(1);
    ASSERT_EQ(list->get_selection().size(), 1u);
    EXPECT_EQ(list->get_selection()[0], rows[1]) << "the first visible row starting with \"bo\"";
    EXPECT_THAT(messages(), ElementsAre("t NEBListSelChanged"));

    // With caps lock the key carries "B" without shift.
    key(87, 'W');
    loop_->advance(250);
    EXPECT_EQ(list->get_selection()[0], rows[1]) << "no \"w\" row";
    // Finding "Apple" shows that the earlier "bo" and "W" were dropped after their searches; a
    // text still holding them would match no row.
    key(aeris::Keyboard::A, 'A');
    loop_->advance(250);
    EXPECT_EQ(list->get_selection()[0], rows[0]);

    // A shifted key is not collected.
    key(66, 'B', shiftKey());
    loop_->advance(250);
    EXPECT_EQ(list->get_selection()[0], rows[0]);
}

// A disabled list that kept the focus takes no keys.
TEST_F(ListControlInputTest, ADisabledListIgnoresKeys) {
    startTen("multiSel=\"true\"");
    click(4);
    list->set_enabled(false);
    inputLog().clear();
    key(aeris::Keyboard::DELETE, 127);
    key(aeris::Keyboard::BACKSPACE);
    key(aeris::Keyboard::UP);
    key(aeris::Keyboard::DOWN);
    key(aeris::Keyboard::SPACE, 32);
    key(49, '1');
    // Longer than the type-ahead pause, so a collected "1" would have selected row 1 by now.
    loop_->advance(300);
    EXPECT_THAT(messages(), IsEmpty());
    EXPECT_EQ(selected(), "4");
    list->set_enabled(true);
    // The key works again without another click, which shows that the list had kept the focus. It
    // moves from the kept selection, 4, to 3.
    key(aeris::Keyboard::UP);
    EXPECT_EQ(selected(), "3");
}

}  // namespace
}  // namespace neb::test
