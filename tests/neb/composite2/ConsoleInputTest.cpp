/*
 * Presses, drags and sends commands to a console that shows text, and checks the selection, the
 * clipboard and the context menu that result. Mouse events go through the stage at points worked
 * out from character offsets, while commands go to takeMessage directly. Time comes from the
 * test's loop, so the gap between two presses is exact: below 300 ms they count together, from 300
 * ms on they are separate. Selections are pairs of start and end offsets, with the end not
 * included.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConsoleTestSupport.h"
#include "aeris/display/ContextMenu.h"
#include "aeris/window/ContextMenuPopup.h"
#include "aeris/window/Window.h"
#include "neb/core/NEBClipboard.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBDragMessage.h"
#include "neb/menu/NEBContextMenu.h"

namespace neb::test {
namespace {

class ConsoleInputTest : public ConsoleWorld {
protected:
    // Presses further apart than a repeat.
    void pause() { loop_->advance(1000); }
    // 100 ms is well inside the 300 ms limit, so the next press continues the count.
    void quick() { loop_->advance(100); }
    // The pause comes first so that an earlier press isn't counted along, which would turn the
    // pair into a paragraph press.
    void doubleClick(std::int32_t offset) {
        pause();
        click(pointAt(offset));
        quick();
        click(pointAt(offset));
    }
    // With isTest set, the console answers whether it would take the command but doesn't carry it
    // out.
    bool command(const char* selector, bool isTest = false) {
        return console->takeMessage(std::make_shared<NEBControlMessage>(selector, nullptr, isTest));
    }
    std::string clipboardText() {
        return NEBClipboard::get_generalClipboard()->getTextData(NEBClipboard::FORMAT_TEXT).value_or("<none>");
    }
};

TEST_F(ConsoleInputTest, ADoublePressSelectsAWord) {
    startConsole();
    // "é" and "Ω" are letters like any other; the break at 20 is selected alone.
    console->setText("hello world, caf\xC3\xA9 ok\r\xCE\xA9mega_2 x");
    // Offsets count characters, not bytes: é takes two bytes but one place, so café is 13 to 17.
    // Spaces and punctuation are selected alone, while digits and the underscore belong to the
    // word, as in 21 to 28.
    const struct {
        int offset;
        std::pair<int, int> selected;
    } cases[] = {{1, {0, 5}}, {5, {5, 6}}, {11, {11, 12}}, {16, {13, 17}}, {20, {20, 21}}, {23, {21, 28}}};
    for (const auto& c : cases) {
        doubleClick(c.offset);
        EXPECT_EQ(selection(), c.selected) << c.offset;
        EXPECT_EQ(console->get_mouseSelectMode(), NEBConsole::TRACK_SELECT_WORD);
    }
}

TEST_F(ConsoleInputTest, QuickPressesCountWordParagraphWord) {
    startConsole();
    console->setText("first line\rsecond line here\rthird");
    console->set_canDragText(false);  // a slow press on the selection would drag it
    const auto p = pointAt(14);
    // Offset 14 lies in "second", 11 to 17, in a paragraph that ends before its break at 27. A
    // fourth quick press goes back to the word, so word and paragraph alternate. The last two rows
    // pin the limit: 300 ms starts over, 299 ms still counts as a repeat.
    const struct {
        int wait;
        std::pair<int, int> selected;
        std::int32_t mode;
    } presses[] = {
        {1000, {14, 14}, NEBConsole::TRACK_SELECT_CHAR},
        {100, {11, 17}, NEBConsole::TRACK_SELECT_WORD},
        {100, {11, 27}, NEBConsole::TRACK_SELECT_LINE},  // without its break
        {100, {11, 17}, NEBConsole::TRACK_SELECT_WORD},
        {300, {14, 14}, NEBConsole::TRACK_SELECT_CHAR},  // 300 ms apart: a single press
        {299, {11, 17}, NEBConsole::TRACK_SELECT_WORD},
    };
    int n = 0;
    for (const auto& press : presses) {
        loop_->advance(press.wait);
        click(p);
        EXPECT_EQ(selection(), press.selected) << "press " << n;
        EXPECT_EQ(console->get_mouseSelectMode(), press.mode) << "press " << n;
        ++n;
    }
}

TEST_F(ConsoleInputTest, AnEarlyFirstPressIsASinglePress) {
    startConsole();
    console->setText("word and more");
    click(pointAt(1));  // the clock is still below 300 ms
    // If the time of the last press simply started at zero, this first press would look like a
    // repeat and select the word, 0 to 4.
    EXPECT_EQ(selection(), std::make_pair(1, 1));
}

TEST_F(ConsoleInputTest, ShiftPressesExtendFromTheAnchor) {
    startConsole();
    console->setText("the quick brown fox jumps over the lazy dog");
    // The anchor stays at 10 through both shift presses: the first selects back to 4, and the
    // second turns round to 10 to 20. A press without shift sets a new anchor.
    const struct {
        int offset;
        bool shift;
        std::pair<int, int> selected;
    } presses[] = {{10, false, {10, 10}}, {4, true, {4, 10}}, {20, true, {10, 20}}, {2, false, {2, 2}}};
    for (const auto& press : presses) {
        // Keeps the presses from counting as double presses, which would select words.
        pause();
        click(pointAt(press.offset), press.shift);
        EXPECT_EQ(selection(), press.selected) << press.offset;
    }
}

TEST_F(ConsoleInputTest, DraggingExtendsInTheUnitOfThePress) {
    startConsole();
    console->setText("alpha beta gamma\rsecond row");
    // The number of presses sets the unit. Two presses at 1 and a drag to 7 take both words whole,
    // 0 to 10. Going back from 12 to 2, the selection runs from the start of the word reached to
    // the start of the word pressed, 11. Three presses take both paragraphs, up to the text's end
    // at 27.
    const struct {
        const char* name;
        int presses;
        int from, to;
        std::pair<int, int> selected;
    } cases[] = {
        {"characters", 1, 2, 8, {2, 8}},      {"characters backwards", 1, 8, 2, {2, 8}},
        {"words forwards", 2, 1, 7, {0, 10}}, {"words backwards from the first", 2, 12, 2, {0, 11}},
        {"paragraphs", 3, 2, 20, {0, 27}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pause();
        for (int i = 0; i < c.presses; ++i) {
            if (i > 0) quick();
            const auto p = pointAt(c.from);
            stage->mouseDown(p.x, p.y);
            // The last press is not released, so the move that follows is a drag.
            if (i + 1 < c.presses) stage->mouseUp(p.x, p.y);
        }
        const auto q = pointAt(c.to);
        stage->mouseMove(q.x, q.y);
        stage->mouseUp(q.x, q.y);
        EXPECT_EQ(selection(), c.selected);
    }
}

TEST_F(ConsoleInputTest, HoldingBelowTheViewScrollsTheSelectionOn) {
    startConsole();
    std::string text;
    for (int i = 0; i < 40; ++i) text += "row " + std::to_string(i) + "\r";
    console->setText(text);
    const auto p = pointAt(1);
    stage->mouseDown(p.x, p.y);
    // The view is 100 high, so this point is 5 below its lower edge.
    stage->mouseMove(p.x, kTop + 100 + 5);
    const int afterMove = selection().second;
    const double scrollAfterMove = console->get_scrollOffset().y;
    // No mouse event happens during this second; the scrolling has to come from the running clock
    // while the button is held.
    loop_->advance(1000);
    EXPECT_GT(selection().second, afterMove);
    EXPECT_GT(console->get_scrollOffset().y, scrollAfterMove);
    const auto caret = console->getCharBoundsForOffset(selection().second);
    EXPECT_LE(caret->bottom(), 100) << "the selection's end is in view";
    stage->mouseUp(p.x, kTop + 100 + 5);
    // Scrolling moves the far end of the selection, and the anchor stays at 1.
    EXPECT_EQ(selection().first, 1);
}

TEST_F(ConsoleInputTest, ASlowPressOnTheSelectionDragsItsTextOut) {
    startConsole();
    console->setText("alpha beta gamma");
    // A drag has a clipboard of its own, so this text must still be there at the end.
    NEBClipboard::get_generalClipboard()->setTextData(NEBClipboard::FORMAT_TEXT, "the user's own");
    const struct {
        bool canDrag;
        std::int32_t mode;
        std::pair<int, int> selected;
        const char* cursor;
    } cases[] = {
        {true, NEBConsole::TRACK_SELECT_DRAG, {6, 10}, ""},
        {false, NEBConsole::TRACK_SELECT_CHAR, {8, 8}, "beamCursor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.canDrag);
        console->set_canDragText(c.canDrag);
        console->setSelection(6, 10);
        const auto p = pointAt(8);
        // getCursorForPoint wants a point relative to the console, so the console's position is
        // subtracted. Over text that can be dragged the beam cursor gives way.
        EXPECT_EQ(console->getCursorForPoint(aeris::Point(p.x - kLeft, p.y - kTop)), c.cursor);
        // A quick second press would select a word and not start a drag.
        pause();
        stage->mouseDown(p.x, p.y);
        EXPECT_EQ(console->get_mouseSelectMode(), c.mode);
        // With dragging off, the same press drops the selection and sets the caret at 8.
        EXPECT_EQ(selection(), c.selected);
        stage->mouseMove(p.x + 30, p.y + 60);
        if (c.canDrag) {
            auto drag = console->get_dragMessage();  // held until the release
            ASSERT_TRUE(drag);
            EXPECT_EQ(drag->get_clipboard()->getTextData(NEBClipboard::FORMAT_TEXT).value_or(""), "beta");
            EXPECT_EQ(drag->get_clipboard()->getData(NEBConsole::FORMAT_TEXTVIEW).asObject<NEBConsole>(), console);
            EXPECT_EQ(drag->get_dragOperations(),
                      NEBDragMessage::DRAG_OPERATION_MOVE | NEBDragMessage::DRAG_OPERATION_COPY);
        }
        stage->mouseUp(p.x + 30, p.y + 60);
        loop_->advance(500);
        // The drag also offers a move, yet the dragged word must stay in the console's text.
        EXPECT_EQ(console->get_text(), "alpha beta gamma") << "the console gives nothing away";
        EXPECT_EQ(clipboardText(), "the user's own");
    }
}

TEST_F(ConsoleInputTest, CommandsCopySelectAndClear) {
    startConsole();
    console->setText("one two\rthree");
    NEBClipboard::get_generalClipboard()->setTextData(NEBClipboard::FORMAT_TEXT, "before");
    // The rows run in order and share the clipboard, so what "copy" puts there is expected in all
    // later ones. Offsets 4 to 11 cover "two", the break and "thr", and the break is copied as \n
    // though the text holds \r. "clear" comes last because it empties the text.
    const struct {
        const char* name;
        std::pair<int, int> selectionBefore;
        const char* selector;
        bool isTest;
        bool answer;
        const char* clipboard;
        std::pair<int, int> selectionAfter;
        const char* text;
    } cases[] = {
        {"copy nothing", {3, 3}, "copy", false, false, "before", {3, 3}, "one two\rthree"},
        {"copy as a test", {4, 11}, "copy", true, true, "before", {4, 11}, "one two\rthree"},
        {"copy", {4, 11}, "copy", false, true, "two\nthr", {4, 11}, "one two\rthree"},
        {"select all as a test", {1, 2}, "selectall", true, true, "two\nthr", {1, 2}, "one two\rthree"},
        {"select all", {1, 2}, "selectall", false, true, "two\nthr", {0, 13}, "one two\rthree"},
        {"clear as a test", {1, 2}, "cleartext", true, true, "two\nthr", {1, 2}, "one two\rthree"},
        {"clear", {1, 2}, "cleartext", false, true, "two\nthr", {0, 0}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console->setSelection(c.selectionBefore.first, c.selectionBefore.second);
        EXPECT_EQ(command(c.selector, c.isTest), c.answer);
        EXPECT_EQ(clipboardText(), c.clipboard);
        EXPECT_EQ(selection(), c.selectionAfter);
        EXPECT_EQ(console->get_text(), c.text);
    }
}

TEST_F(ConsoleInputTest, TheContextMenuOffersCopyOnlyWithASelection) {
    startConsole();
    console->setText("some text");
    // Puts each item in one string: "-- " if a separator goes before it, then its title and its
    // selector.
    auto items = [&] {
        std::vector<std::string> out;
        for (const auto& item : console->contextMenuItems())
            out.push_back((item.separatorBefore ? "-- " : "") + item.title + " " + item.selector);
        return out;
    };
    EXPECT_THAT(items(), testing::ElementsAre("$$$/ContextMenu/Clear=Clear cleartext",
                                              "-- $$$/ContextMenu/Select All=Select All selectall"));
    console->setSelection(0, 4);
    EXPECT_THAT(items(), testing::ElementsAre("$$$/ContextMenu/Copy=Copy copy", "$$$/ContextMenu/Clear=Clear cleartext",
                                              "-- $$$/ContextMenu/Select All=Select All selectall"));
    EXPECT_TRUE(command(NEBConsole::CONTEXTMENU_TEST_SELECTOR, true));

    // A right press on the console fills the menu; choosing Copy copies.
    aeris::WindowOptions options;
    options.headless = true;
    auto window = aeris::Window::open(stage, options);
    // The menu object has to exist before the right press that fills it.
    NEBContextMenu::createInstance();
    const auto p = pointAt(2);
    stage->buttonDown(aeris::MouseButton::RIGHT, p.x, p.y);
    stage->buttonUp(aeris::MouseButton::RIGHT, p.x, p.y);
    auto popup = window->contextMenuPopup();
    ASSERT_TRUE(popup && popup->isOpen());
    std::vector<std::string> captions;
    for (std::size_t i = 0; i < popup->entryCount(); ++i) captions.push_back(popup->entryCaption(i));
    // The popup shows the part of the title after the equals sign. Copy is there because the right
    // press left the selection 0 to 4 in place.
    EXPECT_THAT(captions, testing::ElementsAre("Copy", "Clear", "Select All"));
    // Captions don't show separators, so the one before Select All is checked on the menu item.
    EXPECT_TRUE(NEBContextMenu::get_instance()->get_contextMenu()->customItems[2]->separatorBefore);
    // Entry 0 is Copy, and the press goes to the middle of it.
    const aeris::Rectangle r = popup->entryBounds(0);
    stage->mouseDown(r.x + r.width / 2, r.y + r.height / 2);
    stage->mouseUp(r.x + r.width / 2, r.y + r.height / 2);
    EXPECT_EQ(clipboardText(), "some");
    window->close();
}

}  // namespace
}  // namespace neb::test
