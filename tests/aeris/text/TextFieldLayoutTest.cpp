/*
 * Checks the numbers a text field reports about its layout: sizes, line and character positions,
 * scroll limits and index lookups. Where a size depends on the font, pangoMeasure() lays out the
 * same string on its own and serves as the reference, so no glyph widths are written down here.
 * Expected positions are then built from that measure, the 2 pixel gutter on each side and the
 * line height. Line indices start at 0, while vertical scroll positions start at 1.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "TextTestSupport.h"
#include "aeris/core/Errors.h"
#include "aeris/text/TextFieldAutoSize.h"
#include "aeris/text/TextFormatAlign.h"

using namespace aeris;
using aeris::test::field;
using aeris::test::pangoMeasure;

namespace {
// Allowed difference in pixels between the field's figures and those derived from Pango.
constexpr double kTol = 0.01;
}

TEST(TextFieldLayout, TextSizeIsPangosAndTheBoxAddsTheGutter) {
    struct Case {
        const char* text;
        double size;
    };
    for (Case c : {Case{"Hello", 20}, Case{"Wide WWW iii", 13}, Case{"Mär straße", 24}, Case{"x", 9}}) {
        SCOPED_TRACE(c.text);
        auto tf = field(c.text, c.size);
        auto m = pangoMeasure(c.text, c.size);
        EXPECT_NEAR(tf->textWidth(), m.width, kTol);
        EXPECT_NEAR(tf->textHeight(), m.height, kTol);
        tf->setAutoSize(TextFieldAutoSize::LEFT);
        // The 4 is the gutter, 2 pixels on each side. The text's own width and height above leave
        // it out, which is why they equal Pango's figures directly.
        EXPECT_NEAR(tf->width(), m.width + 4, kTol);
        EXPECT_NEAR(tf->height(), m.height + 4, kTol);
        auto lm = tf->getLineMetrics(0);
        EXPECT_NEAR(lm.ascent + lm.descent, m.height, kTol);
        EXPECT_NEAR(lm.ascent, m.ascent, kTol);
        // Lines and characters are placed in the field's coordinates, so the first one starts at
        // the gutter and not at 0.
        EXPECT_DOUBLE_EQ(lm.x, 2);
        auto first = tf->getCharBoundaries(0);
        ASSERT_TRUE(first);
        EXPECT_DOUBLE_EQ(first->x, 2);
        EXPECT_DOUBLE_EQ(first->y, 2);
    }
}

TEST(TextFieldLayout, EmptyTextMeasuresNothingButStillHasALine) {
    auto tf = field("", 20);
    EXPECT_EQ(tf->textWidth(), 0);
    EXPECT_EQ(tf->textHeight(), 0);
    EXPECT_EQ(tf->numLines(), 1);
    // The empty line still takes its height from the font, so a caret has a size, even though
    // textHeight() is 0.
    EXPECT_GT(tf->getLineMetrics(0).height, 20);
    EXPECT_FALSE(tf->getCharBoundaries(0));
    tf->setAutoSize(TextFieldAutoSize::LEFT);
    EXPECT_DOUBLE_EQ(tf->width(), 4);
    EXPECT_DOUBLE_EQ(tf->height(), 4);
}

TEST(TextFieldLayout, AutoSizeKeepsTheNamedEdge) {
    struct Case {
        const char* mode;
        double keptEdgeFactor;  // 0 left edge, 0.5 middle, 1 right edge
    };
    for (Case c :
         {Case{TextFieldAutoSize::LEFT, 0}, Case{TextFieldAutoSize::CENTER, 0.5}, Case{TextFieldAutoSize::RIGHT, 1}}) {
        SCOPED_TRACE(c.mode);
        auto tf = field("", 20);
        tf->setX(100);
        tf->setWidth(200);
        // The fixed edge is taken from the box before autoSize is set: for CENTER it is 100 + 200
        // * 0.5 = 200. Every later resize must move x so that this point stays put.
        double edge = 100 + 200 * c.keptEdgeFactor;
        tf->setAutoSize(c.mode);
        tf->setText("some text");
        EXPECT_NEAR(tf->x() + tf->width() * c.keptEdgeFactor, edge, 1e-9);
        tf->appendText(" and more");
        EXPECT_NEAR(tf->x() + tf->width() * c.keptEdgeFactor, edge, 1e-9);
        EXPECT_NEAR(tf->width(), pangoMeasure("some text and more", 20).width + 4, kTol);
    }
}

TEST(TextFieldLayout, WordWrapBreaksAtTheBoxLessTheGutter) {
    const std::string text = "The quick brown fox jumps over the lazy dog and keeps on running";
    for (double boxWidth : {300.0, 150.0, 80.0}) {
        SCOPED_TRACE(boxWidth);
        auto tf = field(text, 16);
        tf->setWordWrap(true);
        tf->setMultiline(true);
        tf->setWidth(boxWidth);
        // Pango wraps at the box less both gutters, so a box of 150 gives lines of at most 146.
        auto m = pangoMeasure(text, 16, boxWidth - 4);
        EXPECT_EQ(tf->numLines(), m.lines);
        EXPECT_NEAR(tf->textHeight(), m.height, kTol);
        EXPECT_DOUBLE_EQ(tf->width(), boxWidth);
        // Every line fits and the lines together hold every character once.
        int total = 0;
        for (int i = 0; i < tf->numLines(); ++i) {
            EXPECT_LE(tf->getLineMetrics(i).width, boxWidth - 4 + kTol);
            // The running total of the lengths must be each line's offset, which proves that lines
            // neither overlap nor skip a character.
            EXPECT_EQ(tf->getLineOffset(i), total);
            total += tf->getLineLength(i);
        }
        EXPECT_EQ(total, tf->length());
        // With wordWrap, autoSize grows only the height.
        tf->setAutoSize(TextFieldAutoSize::LEFT);
        EXPECT_DOUBLE_EQ(tf->width(), boxWidth);
        EXPECT_NEAR(tf->height(), m.height + 4, kTol);
    }
}

TEST(TextFieldLayout, LineBreaksReadBackAsCarriageReturns) {
    struct Case {
        const char* in;
        const char* out;
        int lines;
    };
    // \r\n counts as one break, but two \n make two and leave an empty line between them. A break
    // at the very end opens one more line, so "a\r" has two.
    for (Case c : {Case{"a\nb", "a\rb", 2}, Case{"a\rb", "a\rb", 2}, Case{"a\r\nb", "a\rb", 2},
                   Case{"a\n\nb", "a\r\rb", 3}, Case{"a\r", "a\r", 2}, Case{"ab", "ab", 1}}) {
        SCOPED_TRACE(c.in);
        auto tf = field(c.in);
        tf->setMultiline(true);
        EXPECT_EQ(tf->text(), c.out);
        EXPECT_EQ(tf->numLines(), c.lines);
    }
}

TEST(TextFieldLayout, LeadingSpacesLinesAndCountsInLineHeight) {
    auto tf = field("one\rtwo\rthree", 20);
    TextFormat lead;
    lead.leading = 5;
    // The format is applied to the text already in the field; properties left unset in lead stay
    // as they were.
    tf->setTextFormat(lead);
    auto plain = pangoMeasure("one", 20);
    auto m0 = tf->getLineMetrics(0);
    EXPECT_DOUBLE_EQ(m0.leading, 5);
    EXPECT_NEAR(m0.height, plain.height + 5, kTol);
    auto second = tf->getCharBoundaries(4);
    ASSERT_TRUE(second);
    // Index 4 is the t of "two", because "one\r" takes four units. Its top is the gutter plus one
    // line and that line's leading.
    EXPECT_NEAR(second->y, 2 + plain.height + 5, kTol);
    // No leading below the last line.
    EXPECT_NEAR(tf->textHeight(), 3 * plain.height + 2 * 5, kTol);
}

TEST(TextFieldLayout, CharacterBoundariesAndIndexAtPointAgree) {
    auto tf = field("Hello, world", 20);
    tf->setWidth(400);
    double lastRight = 2;
    for (int i = 0; i < tf->length(); ++i) {
        auto b = tf->getCharBoundaries(i);
        ASSERT_TRUE(b) << i;
        // Each box must start where the one before it ended, beginning at the left gutter, so the
        // boxes tile the line without gaps.
        EXPECT_NEAR(b->x, lastRight, kTol) << i;
        lastRight = b->x + b->width;
        EXPECT_EQ(tf->getCharIndexAtPoint(b->x + b->width / 2, b->y + b->height / 2), i);
    }
    EXPECT_NEAR(lastRight, 2 + tf->textWidth(), kTol);
    EXPECT_FALSE(tf->getCharBoundaries(-1));
    EXPECT_FALSE(tf->getCharBoundaries(tf->length()));
    // Beyond the text: no character.
    EXPECT_EQ(tf->getCharIndexAtPoint(lastRight + 5, 10), -1);
    // The box still lies under neither of these points' text: y = 60 is below the single line and
    // y = -1 is above the field.
    EXPECT_EQ(tf->getCharIndexAtPoint(10, 60), -1);
    EXPECT_EQ(tf->getCharIndexAtPoint(10, -1), -1);
}

TEST(TextFieldLayout, AlignmentPlacesLinesInTheBox) {
    struct Case {
        const char* align;
        double share;  // of the free room left of the line
    };
    for (Case c :
         {Case{TextFormatAlign::LEFT, 0}, Case{TextFormatAlign::CENTER, 0.5}, Case{TextFormatAlign::RIGHT, 1}}) {
        SCOPED_TRACE(c.align);
        auto tf = field("abc", 20);
        tf->setWidth(200);
        TextFormat f;
        f.align = c.align;
        tf->setTextFormat(f);
        // The room to share out is the box less both gutters and the text. CENTER puts half of it
        // left of the line, RIGHT all of it.
        double free = 200 - 4 - tf->textWidth();
        EXPECT_NEAR(tf->getCharBoundaries(0)->x, 2 + free * c.share, kTol);
        EXPECT_NEAR(tf->getLineMetrics(0).x, 2 + free * c.share, kTol);
    }
}

TEST(TextFieldLayout, WidthAndHeightResizeTheBoxNotTheText) {
    auto tf = field("resize me", 20);
    double w = tf->textWidth();
    tf->setWidth(300);
    tf->setHeight(50);
    EXPECT_DOUBLE_EQ(tf->width(), 300);
    EXPECT_DOUBLE_EQ(tf->height(), 50);
    EXPECT_DOUBLE_EQ(tf->scaleX(), 1);
    EXPECT_DOUBLE_EQ(tf->scaleY(), 1);
    EXPECT_DOUBLE_EQ(tf->textWidth(), w);
    // Through the base class too, as clip code calls it.
    std::shared_ptr<DisplayObject> asObject = tf;
    // The call must reach the text field's own setter; the base class's way of changing width
    // would show up as a scale other than 1.
    asObject->setWidth(120);
    EXPECT_DOUBLE_EQ(tf->width(), 120);
    EXPECT_DOUBLE_EQ(tf->scaleX(), 1);
    // A scaled field keeps its on-screen width as asked.
    tf->setScaleX(2);
    tf->setWidth(100);
    EXPECT_DOUBLE_EQ(tf->width(), 100);
    EXPECT_DOUBLE_EQ(tf->scaleX(), 2);
}

TEST(TextFieldLayout, VerticalScrollingByLines) {
    auto tf = field("1\r2\r3\r4\r5\r6\r7\r8\r9\r10", 20);
    tf->setMultiline(true);
    double line = tf->getLineMetrics(0).height;
    tf->setHeight(3 * line + 4);  // exactly three lines
    EXPECT_EQ(tf->numLines(), 10);
    EXPECT_EQ(tf->maxScrollV(), 8);
    EXPECT_EQ(tf->bottomScrollV(), 3);
    int scrolls = 0;
    tf->addEventListener(Event::SCROLL, [&](const EventPtr&) { ++scrolls; });
    struct Step {
        int set, scrollV, bottom;
    };
    // Out-of-range positions are clamped, so 99 becomes 8 and 0 becomes 1. The final step asks for
    // the position it already has.
    for (Step s : {Step{4, 4, 6}, Step{99, 8, 10}, Step{0, 1, 3}, Step{1, 1, 3}}) {
        tf->setScrollV(s.set);
        EXPECT_EQ(tf->scrollV(), s.scrollV);
        EXPECT_EQ(tf->bottomScrollV(), s.bottom);
    }
    EXPECT_EQ(scrolls, 3);  // the last step changed nothing
    // Scrolled lines move up by whole lines.
    tf->setScrollV(2);
    // Index 2 is the "2" on the second line, which is now the top one and so sits at the gutter.
    EXPECT_NEAR(tf->getCharBoundaries(2)->y, 2, kTol);
    // Shorter text pulls the scroll position back.
    tf->setScrollV(8);
    tf->setText("1\r2");
    EXPECT_EQ(tf->scrollV(), 1);
    EXPECT_EQ(tf->maxScrollV(), 1);
}

TEST(TextFieldLayout, HorizontalScrollingByPixels) {
    auto tf = field("a long single line of text that does not fit", 20);
    tf->setWidth(100);
    // 96 is the 100 pixel box less its gutters. The limit is rounded up so that the last fraction
    // of a pixel can still be reached.
    int expected = static_cast<int>(std::ceil(tf->textWidth() - 96));
    EXPECT_EQ(tf->maxScrollH(), expected);
    tf->setScrollH(30);
    EXPECT_EQ(tf->scrollH(), 30);
    EXPECT_NEAR(tf->getCharBoundaries(0)->x, 2 - 30, kTol);
    tf->setScrollH(100000);
    EXPECT_EQ(tf->scrollH(), expected);
    // Wrapped lines fit the box, so nothing is left to scroll and the old offset has to go back to
    // 0.
    tf->setWordWrap(true);
    EXPECT_EQ(tf->maxScrollH(), 0);
    EXPECT_EQ(tf->scrollH(), 0);
}

TEST(TextFieldLayout, LineAndParagraphQueries) {
    auto tf = field("first\rsecond line\rthird", 20);
    tf->setMultiline(true);
    EXPECT_EQ(tf->getLineIndexOfChar(0), 0);
    EXPECT_EQ(tf->getLineIndexOfChar(6), 1);
    // The position just after the last character is valid and belongs to the last line; 99 below
    // is past it and throws.
    EXPECT_EQ(tf->getLineIndexOfChar(tf->length()), 2);
    EXPECT_EQ(tf->getLineText(1), "second line\r");
    EXPECT_EQ(tf->getFirstCharInParagraph(9), 6);
    // The paragraph's closing \r is counted: "second line" has 11 units and the break makes 12.
    EXPECT_EQ(tf->getParagraphLength(9), 12);
    EXPECT_THROW(tf->getLineMetrics(3), RangeError);
    EXPECT_THROW(tf->getLineOffset(-1), RangeError);
    EXPECT_THROW(tf->getLineIndexOfChar(99), RangeError);
    double lh = tf->getLineMetrics(0).height;
    // One and a half line heights below the gutter is the middle of the second line. Three and a
    // half is below the third, which gives -1 and no exception.
    EXPECT_EQ(tf->getLineIndexAtPoint(5, 2 + lh * 1.5), 1);
    EXPECT_EQ(tf->getLineIndexAtPoint(5, 2 + lh * 3.5), -1);
}

TEST(TextFieldLayout, TabStopsPlaceTabbedText) {
    auto tf = field("a\tb", 20);
    TextFormat f;
    f.tabStops = std::vector<double>{64, 128};
    tf->setTextFormat(f);
    // The b goes to the first stop beyond the a, and stops are measured from the inner edge of the
    // gutter.
    EXPECT_NEAR(tf->getCharBoundaries(2)->x, 2 + 64, kTol);
}

TEST(TextFieldLayout, SurrogatePairsCountTwoUnits) {
    // U+1D11E (musical symbol) is two UTF-16 units.
    auto tf = field(
        "a\xF0\x9D\x84\x9E"
        "b",
        20);
    EXPECT_EQ(tf->length(), 4);
    EXPECT_TRUE(tf->getCharBoundaries(3));
    // Unit 0 is the a, 1 and 2 are the pair and 3 is the b, so 1 to 3 covers the pair exactly.
    tf->setSelection(1, 3);
    EXPECT_EQ(tf->selectedText(), "\xF0\x9D\x84\x9E");
}
