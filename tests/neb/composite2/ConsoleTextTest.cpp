/*
 * Drives a console through its text calls, then compares the stored text, the paragraph records,
 * the scroll offset and the bitmap pixels with worked values. ConsoleTextTest adds pixel helpers
 * to ConsoleWorld, and a test calls startConsole() first, because those helpers and the checks
 * read the console it stores. Breaks are stored as single returns, and offsets, record positions
 * and lengths count UTF-16 units of that stored text. The tests of appends, in-place edits,
 * scrolling and content width check that these shorter paths end in the state a full rebuild or
 * redraw would give.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ConsoleTestSupport.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Shape.h"
#include "neb/application/NEBDebugHandler.h"

namespace neb::test {
namespace {

using testing::ElementsAre;

// The helpers read the console's own bitmap, so their coordinates start at the console's corner
// and not at the stage's.
class ConsoleTextTest : public ConsoleWorld {
protected:
    // Whether any pixel of the bitmap's band [top, top + height) differs from the back colour.
    bool bandHasInk(double top, double height) {
        const auto& bitmap = console->get_bitmapData();
        // A band that runs past the bitmap's bottom is cut there, so a row wholly below the view
        // counts as having no ink.
        for (int y = static_cast<int>(top); y < static_cast<int>(top + height) && y < bitmap->height(); ++y)
            for (int x = 0; x < bitmap->width(); ++x)
                if (bitmap->getPixel32(x, y) != console->get_backColor()) return true;
        return false;
    }
    // Copies the pixels row by row into a new vector. The copy keeps its values when the console
    // later draws into the same bitmap, which the scrolling test needs for its before and after.
    std::vector<std::uint32_t> pixels() {
        const auto& bitmap = console->get_bitmapData();
        std::vector<std::uint32_t> out;
        for (int y = 0; y < bitmap->height(); ++y)
            for (int x = 0; x < bitmap->width(); ++x) out.push_back(bitmap->getPixel32(x, y));
        return out;
    }
    // The scroll offset is not subtracted, so the result is a place in the bitmap only while the
    // console is scrolled to the top.
    double rowTop(int row) { return console->get_verticalMargin() + row * console->get_paragraphHeight(); }
};

TEST_F(ConsoleTextTest, SetTextBuildsOneRecordPerParagraph) {
    startConsole();
    // A record is the paragraph's start and its length without the return. A text ending in a
    // return has one more, empty record: "a\rb\r" gives {4, 0} last. The last case counts UTF-16
    // units: the accented letter is one although it takes two bytes, and the emoji is two, so the
    // second record is {5, 3}.
    const struct {
        const char* text;
        const char* stored;
        Records records;
    } cases[] = {
        {"", "", {{0, 0}}},
        {"a\rb\r", "a\rb\r", {{0, 1}, {2, 1}, {4, 0}}},
        {"x\r\ny\nz", "x\ry\rz", {{0, 1}, {2, 1}, {4, 1}}},
        {"\n\n", "\r\r", {{0, 0}, {1, 0}, {2, 0}}},
        {"caf\xC3\xA9\r\xF0\x9F\x99\x82!", "caf\xC3\xA9\r\xF0\x9F\x99\x82!", {{0, 4}, {5, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        console->setText(c.text);
        EXPECT_EQ(console->get_text(), c.stored);
        EXPECT_EQ(records(), c.records);
        Value size = Value::map();
        console->getContentSize(size);
        // The empty last record takes a row as well: "a\rb\r" is three paragraph heights plus 8.
        EXPECT_EQ(size.get("height").asNumber(), c.records.size() * console->get_paragraphHeight() + 8);
    }
    // An empty text still has a caret place, so an offset equal to the text's length has to give
    // bounds and not an empty answer.
    console->setText("");
    const auto caret = console->getCharBoundsForOffset(0);
    ASSERT_TRUE(caret);
    EXPECT_EQ(*caret, aeris::Rectangle(8, 5, 2, console->get_paragraphHeight() - 1));
}

TEST_F(ConsoleTextTest, OffsetsBelongToTheParagraphTheyEnd) {
    startConsole();
    console->setText("ab\rcd\r\rx");
    // The return belongs to the paragraph it ends: offset 2 is the first return and answers 0,
    // offset 3 is "c" and answers 1. Offset 6 is the return of the empty paragraph 2. Offset 8 is
    // the end of the text, and 50 lies past it; both answer the last paragraph.
    const std::pair<int, int> cases[] = {{0, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {7, 3}, {8, 3}, {50, 3}};
    for (const auto& [offset, paragraph] : cases) EXPECT_EQ(console->getParIndexForOffset(offset), paragraph) << offset;

    // The caret after a paragraph's last character stands at that character's right edge.
    const auto last = console->getCharBoundsForOffset(1);
    const auto end = console->getCharBoundsForOffset(2);
    ASSERT_TRUE(last && end);
    EXPECT_GT(end->x, last->x);
    EXPECT_EQ(end->y, last->y);
    // Offset 3 is one past the return, so it is the first character of the next row, exactly one
    // paragraph height lower.
    EXPECT_EQ(console->getCharBoundsForOffset(3)->y, end->y + console->get_paragraphHeight());
}

TEST_F(ConsoleTextTest, TheTextIsCappedAtItsMaximum) {
    startConsole();
    // The text is 10 units over the cap of 500000. The ten digits are the oldest units and must
    // go, which leaves "KEP" at the front; a cap that cut the end would leave "012" there.
    std::string text(500010, 'a');
    text.replace(0, 10, "0123456789");
    text.replace(10, 3, "KEP");
    console->setText(text);
    EXPECT_EQ(console->get_text().size(), 500000u);
    EXPECT_EQ(console->get_text().substr(0, 3), "KEP");
}

TEST_F(ConsoleTextTest, AppendingAddsRowsAndTrimsTheOldestText) {
    // Trimming drops the oldest text. With a maximum of 100, 95 + 10 is 5 too many, and a tenth of
    // the maximum goes as well: 105 - 15 = 90. An appended text longer than the maximum replaces
    // everything and keeps just its last units: of 18 units the last 10 are "89ABCDEF\rZ", hence
    // {0, 8} and {9, 1}. In "no break" the empty last record {2, 0} grows to {2, 3} and no record
    // is added.
    const struct {
        const char* name;
        int maxChars;
        std::string before;
        std::string appended;
        std::size_t length;
        Records firstRecords;
        int selection;
    } cases[] = {
        {"a line", 500000, "", "abc\r", 4, {{0, 3}, {4, 0}}, 4},
        {"no break", 500000, "x\r", "abc", 5, {{0, 1}, {2, 3}}, 5},
        {"CR LF is one break", 500000, "", "a\r\nb\n", 4, {{0, 1}, {2, 1}, {4, 0}}, 4},
        {"trim a tenth more than needed", 100, std::string(95, 'q'), std::string(10, 'w'), 90, {{0, 90}}, 90},
        {"longer than the maximum", 10, "old\r", "0123456789ABCDEF\rZ", 10, {{0, 8}, {9, 1}}, 10},
        {"as long as the maximum", 10, "old\r", "0123456789", 10, {{0, 10}}, 10},
    };
    startConsole();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One console serves all the cases, so the limit of the case before would still hold
        // without this. It comes before setText, which applies the cap too.
        console->set_maxChars(c.maxChars);
        console->setText(c.before);
        console->appendText(c.appended);
        EXPECT_EQ(console->get_text().size(), c.length);
        const Records all = records();
        // The smaller of the two sizes bounds the range, so a console with too few records fails
        // the comparison and is not read past its end.
        EXPECT_EQ(Records(all.begin(), all.begin() + static_cast<long>(std::min(all.size(), c.firstRecords.size()))),
                  c.firstRecords);
        EXPECT_EQ(all.back().first + all.back().second, static_cast<int>(c.length)) << "records cover the text";
        // After an append the selection is an empty one at the end of the text, also when the
        // front was trimmed.
        EXPECT_EQ(selection(), std::make_pair(c.selection, c.selection));
    }
}

TEST_F(ConsoleTextTest, InPlaceEditsKeepTheRecordsConsistent) {
    startConsole();
    // For a removal, a and b are the start and the end, the end not included; an insertion uses
    // just a. The answer is true in the cases where the number of paragraphs changes. Removing 5
    // to 12 takes "ef\rgh\ri", so "d" and "j" join as record {4, 2}. Inserting "X\rY" at 5 splits
    // "def" into {4, 2} and {7, 3} and moves the later starts by 3.
    const struct {
        const char* name;
        bool insert;
        std::string text;
        int a;
        int b;
        bool answer;
        const char* result;
        Records records;
    } cases[] = {
        {"remove inside one paragraph",
         false,
         "",
         1,
         2,
         false,
         "ac\rdef\rgh\rij\rk",
         {{0, 2}, {3, 3}, {7, 2}, {10, 2}, {13, 1}}},
        {"remove paragraph 1 to 3", false, "", 5, 12, true, "abc\rdj\rk", {{0, 3}, {4, 2}, {7, 1}}},
        {"insert two lines mid-paragraph",
         true,
         "X\rY",
         5,
         0,
         true,
         "abc\rdX\rYef\rgh\rij\rk",
         {{0, 3}, {4, 2}, {7, 3}, {11, 2}, {14, 2}, {17, 1}}},
        {"insert at 0", true, "Z", 0, 0, false, "Zabc\rdef\rgh\rij\rk", {{0, 4}, {5, 3}, {9, 2}, {12, 2}, {15, 1}}},
        {"insert at the end",
         true,
         "\rZ",
         15,
         0,
         true,
         "abc\rdef\rgh\rij\rk\rZ",
         {{0, 3}, {4, 3}, {8, 2}, {11, 2}, {14, 1}, {16, 1}}},
        {"insert nothing", true, "", 3, 0, false, "abc\rdef\rgh\rij\rk", {{0, 3}, {4, 3}, {8, 2}, {11, 2}, {14, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same five paragraphs, so the results don't build on one
        // another.
        console->setText("abc\rdef\rgh\rij\rk");
        const bool answer = c.insert ? console->insertText(c.text, c.a) : console->removeText(c.a, c.b);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(console->get_text(), c.result);
        EXPECT_EQ(records(), c.records);
    }
}

TEST_F(ConsoleTextTest, ARemovalPullsTheScrollBackIntoTheContent) {
    startConsole();
    std::string text;
    for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\r";
    console->setText(text);
    console->scrollToOffset(static_cast<int>(text.size()));
    ASSERT_GT(console->get_scrollOffset().y, 0);
    console->removeText(10, static_cast<int>(text.size()) - 2);
    Value size = Value::map();
    console->getContentSize(size);
    // The furthest allowed scroll is the content height less the console's 100, and never below 0
    // when the content is shorter than the view.
    EXPECT_EQ(console->get_scrollOffset().y, std::max(size.get("height").asNumber() - 100, 0.0));
}

TEST_F(ConsoleTextTest, AppendsRedrawEveryNewRowAndOnlyThose) {
    startConsole();
    console->appendText("first\r");
    EXPECT_TRUE(bandHasInk(rowTop(0), console->get_paragraphHeight()));
    // A row drawn behind the console's back stays unless the append redraws it.
    console->get_bitmapData()->fillRect(aeris::Rectangle(0, 0, 300, rowTop(0) + console->get_paragraphHeight()),
                                        0xFF00FF00);
    // The first append ended in a return, so row 1 already exists and is empty; "second" fills it
    // and the later lines add rows below.
    console->appendText("second\rthird\rfourth\r");
    EXPECT_EQ(console->get_bitmapData()->getPixel32(150, static_cast<int>(rowTop(0)) + 2), 0xFF00FF00u);
    for (int row = 1; row <= 3; ++row) EXPECT_TRUE(bandHasInk(rowTop(row), console->get_paragraphHeight())) << row;
}

TEST_F(ConsoleTextTest, ScrollingMovesTheCachedRowsLikeAFullRedraw) {
    startConsole();
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += std::string(static_cast<std::size_t>(i % 50), 'W') + "|" + std::to_string(i) + "\r";
    console->setText(text);
    const struct {
        double x, y;
    } steps[] = {{0, 10}, {0, 150}, {0, 3}, {5, 5}, {30, 0}, {-12, 0}, {0, -40}, {0.2, 0.3}};
    // The steps add up, since each starts from the offset read back from the console. The jump of
    // 150 is more than the console's height of 100, so no row drawn before can be reused; others
    // move sideways, backwards or by a fraction of a pixel.
    for (const auto& s : steps) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
        aeris::Point offset = console->get_scrollOffset();
        offset.x += s.x;
        offset.y += s.y;
        console->set_scrollOffset(offset);
        // The offset is set first and scrollContent then brings the bitmap up to it. The pixels
        // are copied before updateViewPixmap draws the whole view again at the same offset.
        console->scrollContent();
        const auto scrolled = pixels();
        console->updateViewPixmap();
        EXPECT_TRUE(scrolled == pixels()) << "the moved pixels and the strip match a redraw";
    }
}

TEST_F(ConsoleTextTest, SelectionRectanglesCoverTheSelectedText) {
    startConsole();
    console->setText("abcdef\rghijkl\rmnopqr\rstuvwx\r");
    auto layer = console->get_selectionLayer();
    const double h = console->get_paragraphHeight();
    auto selected = [&](double x, int row) {
        const aeris::Point global = console->get_displayObject()->localToGlobal(aeris::Point(x, rowTop(row) + h / 2));
        // The last argument asks for the drawn shape and not the box around it: that box would
        // also hold x 7 of row 0, which the first case expects to be outside.
        return layer->hitTestPoint(global.x, global.y, true);
    };
    const double inside3 = pointAt(24).x - kLeft;  // the middle of "u"
    // A row whose return is selected is filled to the right edge, so x 290 is in although no text
    // reaches it. From 3 to 24 the selection starts inside row 0 and ends inside row 3, so x 7 is
    // out on row 0 and x 290 out on row 3. From 7 to 14 it takes all of row 1 with its return and
    // nothing of row 2.
    const struct {
        const char* name;
        int start, end;
        std::vector<std::pair<double, int>> in, out;
    } cases[] = {
        {"rows 0 to 3", 3, 24, {{290, 0}, {7, 1}, {290, 2}, {7, 3}}, {{7, 0}, {290, 3}}},
        {"a whole row and its break", 7, 14, {{7, 1}, {290, 1}}, {{290, 0}, {7, 2}}},
        {"nothing", 5, 5, {}, {{7, 0}, {inside3, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        console->setSelection(c.start, c.end);
        for (const auto& [x, row] : c.in) EXPECT_TRUE(selected(x, row)) << x << " row " << row;
        for (const auto& [x, row] : c.out) EXPECT_FALSE(selected(x, row)) << x << " row " << row;
    }
}

TEST_F(ConsoleTextTest, TabsStopAtMultiplesOfTheTabWidth) {
    startConsole();
    console->setText("\tx\r12\tx");
    // Offsets 1 and 6 are the two "x". The "12" before the second tab is narrower than a tab
    // width, so both must stand at the first stop; a tab of fixed advance would push the second
    // one further right.
    const auto first = console->getCharBoundsForOffset(1);
    const auto second = console->getCharBoundsForOffset(6);
    ASSERT_TRUE(first && second);
    EXPECT_NEAR(first->x - console->get_leftIndent() - 2, console->get_tabWidth(), 1.0);
    EXPECT_NEAR(second->x, first->x, 1.0);
}

TEST_F(ConsoleTextTest, AResizeKeepsTheMinimumAndSkipsTheSameSize) {
    startConsole();
    auto before = console->get_bitmapData();
    console->resizeView(300, 100);
    // The same bitmap object, not just an equal one, shows that nothing was built anew.
    EXPECT_EQ(console->get_bitmapData(), before);
    console->set_minWidth(50);
    console->set_minHeight(40);
    console->resizeView(10, 10);
    EXPECT_EQ(console->get_width(), 50);
    EXPECT_EQ(console->get_bitmapData()->width(), 50);
    EXPECT_EQ(console->get_bitmapData()->height(), 40);
}

TEST_F(ConsoleTextTest, DebugStringsArriveAsLines) {
    startConsole();
    // debugStr and clear are static and reach the console through the handler made here, so the
    // handler needs its console before the first line.
    auto handler = NEBObject::create<NEBDebugHandler>();
    handler->set_console(console);
    for (int i = 0; i < 30; ++i) NEBDebugHandler::debugStr("message " + std::to_string(i));
    // Each of the 30 lines ends in a return, so a 31st, empty record follows the last.
    EXPECT_EQ(records().size(), 31u);
    EXPECT_EQ(console->get_text().substr(0, 20), "message 0\rmessage 1\r");
    EXPECT_EQ(selection(), std::make_pair(static_cast<int>(console->get_text().size()),
                                          static_cast<int>(console->get_text().size())));
    EXPECT_GT(console->get_scrollOffset().y, 0) << "the newest line is in view";
    NEBDebugHandler::clear();
    EXPECT_EQ(console->get_text(), "");
    EXPECT_EQ(records(), (Records{{0, 0}}));
}

}  // namespace
}  // namespace neb::test

namespace neb::test {
namespace {

TEST_F(ConsoleTextTest, AScreenshotShowsTheTextAndTheTintedSelection) {
    startConsole("selectionColor=\"0x0000FF\"");
    console->setText("alpha\rbeta gamma delta\rgamma");
    console->setSelection(6, 15);  // "beta gamm"
    // The shot starts grey, so a white pixel proves the console painted its own back there. Its
    // coordinates are the console's own, without the 20, 20 of its place on the stage.
    auto shot = std::make_shared<aeris::BitmapData>(300, 100, false, 0xFF808080);
    shot->draw(console->get_displayObject());
    const int row1 = static_cast<int>(rowTop(1) + console->get_paragraphHeight() / 2);
    const int row2 = static_cast<int>(rowTop(2) + console->get_paragraphHeight() / 2);
    // Right of every text, so only the back and the selection tint are there.
    const std::uint32_t selectedBack = shot->getPixel32(290, static_cast<int>(rowTop(1)) + 1);
    EXPECT_EQ(shot->getPixel32(290, row2), 0xFFFFFFFFu) << "unselected back";
    EXPECT_EQ(selectedBack, 0xFFFFFFFFu) << "the selection ends inside row 1";
    const std::uint32_t tinted = shot->getPixel32(static_cast<int>(console->get_leftIndent()) + 1, row1);
    // The mask leaves red in its place, so it is compared with 0xF00000. On a white back a blue
    // tint lowers red and leaves blue near full, which tells it from dark text.
    EXPECT_LT(tinted & 0xFF0000, 0xF00000u) << "red falls under the blue tint";
    EXPECT_GT(tinted & 0xFF, 0xF0u);
    std::uint32_t darkest = 0xFF;
    for (int y = static_cast<int>(rowTop(2)); y < static_cast<int>(rowTop(3)); ++y)
        for (int x = 0; x < 100; ++x) darkest = std::min(darkest, shot->getPixel32(x, y) & 0xFF);
    EXPECT_LT(darkest, 0x80u) << "the unselected row shows dark text";
}

}  // namespace
}  // namespace neb::test

namespace neb::test {
namespace {

TEST_F(ConsoleTextTest, TheContentWidthFollowsTheWidestParagraphThroughEdits) {
    startConsole();
    auto width = [&] {
        Value size = Value::map();
        console->getContentSize(size);
        return size.get("width").asNumber();
    };
    auto widthOf = [&](const std::string& text) {
        console->setText(text);
        return width();
    };
    // These widths come from setText, so each edit below is measured against what a fresh text
    // gives.
    const double shortWidth = widthOf("aa\rbb");
    const double longWidth = widthOf("aa\r" + std::string(80, 'w') + "\rbb");
    ASSERT_GT(longWidth, shortWidth);
    // The 80 letters stand at 3 to 82 and their return at 83. Removing up to 84 takes the row
    // away; removing up to 83 leaves it empty, and the width must fall to that of "aa\rw\rbb".
    const struct {
        const char* name;
        std::function<void()> edit;
        double expected;
    } cases[] = {
        {"removing the widest row", [&] { console->removeText(3, 84); }, shortWidth},
        {"shortening it", [&] { console->removeText(3, 83); }, widthOf("aa\rw\rbb")},
        {"appending a wider row", [&] { console->appendText("\r" + std::string(80, 'w')); }, longWidth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The calls of widthOf above, also the one inside the table, have replaced the text, so
        // each case sets its own start.
        console->setText("aa\r" + std::string(80, 'w') + "\rbb");
        if (std::string(c.name) == "appending a wider row") console->setText("aa\rbb");
        c.edit();
        EXPECT_EQ(width(), c.expected);
    }
}

}  // namespace
}  // namespace neb::test
