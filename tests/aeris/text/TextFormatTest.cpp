/*
 * Checks how text formats combine, how a text field stores them by character and paragraph, and
 * how HTML and style sheets turn into them. The field tests build a field through field(), change
 * it, then read formats back with getTextFormat(), where an empty member means that the range has
 * no single value. Layout checks compare glyph positions with Pango's own measure or with line
 * metrics. Tests share nothing but the faces that field() registers once per process.
 */
#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "aeris/core/Errors.h"
#include "aeris/text/StyleSheet.h"
#include "aeris/text/TextFormatAlign.h"

using namespace aeris;
using aeris::test::field;
using aeris::test::pangoMeasure;

TEST(TextFormat, ApplyAndIntersect) {
    TextFormat a("Serif", 12, 0xFF0000, true);
    TextFormat b;
    b.size = 20;
    b.align = TextFormatAlign::CENTER;
    a.apply(b);
    EXPECT_EQ(a.font, "Serif");
    EXPECT_EQ(a.size, 20);
    EXPECT_EQ(a.align, TextFormatAlign::CENTER);
    TextFormat c("Serif", 14, 0xFF0000, false);
    // Keeps only members equal on both sides: size 20 meets 14, bold true meets false, and CENTER
    // meets an align that c never set, so all three empty out.
    a.intersect(c);
    EXPECT_EQ(a.font, "Serif");
    EXPECT_EQ(a.color, 0xFF0000u);
    EXPECT_FALSE(a.size);
    // Asks whether a value is present, not whether it is false: a bold member holding false would
    // fail here.
    EXPECT_FALSE(a.bold);
    EXPECT_FALSE(a.align);
}

TEST(TextFieldFormat, RangesKeepTheirFormats) {
    auto tf = field("red green blue", 20);
    TextFormat red;
    red.color = 0xFF0000;
    tf->setTextFormat(red, 0, 3);
    TextFormat bold;
    bold.bold = true;
    // Range ends are exclusive: 4 to 9 covers "green", indices 4 to 8. Only bold is set in this
    // format, so the colour there stays at the default 0.
    tf->setTextFormat(bold, 4, 9);
    EXPECT_EQ(tf->getTextFormat(0, 3).color, 0xFF0000u);
    EXPECT_EQ(tf->getTextFormat(4, 9).bold, true);
    EXPECT_EQ(tf->getTextFormat(4, 9).color, 0u);
    // A range over differing characters leaves the differing fields unset.
    TextFormat mixed = tf->getTextFormat(0, 9);
    EXPECT_FALSE(mixed.color);
    EXPECT_FALSE(mixed.bold);
    EXPECT_EQ(mixed.size, 20);
    // One character when only the start is given.
    EXPECT_EQ(tf->getTextFormat(1).color, 0xFF0000u);
    // The text has 14 characters, so an end of 99 lies past it.
    EXPECT_THROW(tf->getTextFormat(0, 99), RangeError);
    EXPECT_THROW(tf->setTextFormat(red, -2, 3), RangeError);
    // Bold text measures as Pango's bold face.
    EXPECT_NEAR(tf->getCharBoundaries(8)->right() - tf->getCharBoundaries(4)->x,
                pangoMeasure("green", 20, -1, true).width, 0.01);
}

TEST(TextFieldFormat, NewTextTakesTheFormatTheRuntimeGivesIt) {
    struct Case {
        const char* name;
        void (*edit)(TextField&);
        const char* text;
        // Colours expected on the first and last characters after the edit.
        uint32_t colorAt0, colorAtEnd;
    };
    // The field starts as "ab" with "a" red and "b" blue, default format green.
    const std::vector<Case> cases = {
        {"setText takes the default format", [](TextField& t) { t.setText("xy"); }, "xy", 0x00FF00, 0x00FF00},
        {"appendText takes the last character's", [](TextField& t) { t.appendText("c"); }, "abc", 0xFF0000, 0x0000FF},
        {"replaceText takes the first replaced one's", [](TextField& t) { t.replaceText(0, 1, "zz"); }, "zzb", 0xFF0000,
         0x0000FF},
        {"an insertion takes the one before it", [](TextField& t) { t.replaceText(1, 1, "q"); }, "aqb", 0xFF0000,
         0x0000FF},
        {"replaceSelectedText takes the default",
         [](TextField& t) {
             // An empty selection at the end of "ab", so the replacement is a pure insertion at
             // index 2.
             t.setSelection(2, 2);
             t.replaceSelectedText("d");
         },
         "abd", 0xFF0000, 0x00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tf = field("ab", 20);
        TextFormat f;
        f.color = 0xFF0000;
        tf->setTextFormat(f, 0, 1);
        f.color = 0x0000FF;
        tf->setTextFormat(f, 1, 2);
        f.color = 0x00FF00;
        // Set after the two ranges: a new default must not recolour existing text, so green can
        // only show up on characters that the edit adds.
        tf->setDefaultTextFormat(f);
        c.edit(*tf);
        EXPECT_EQ(tf->text(), c.text);
        EXPECT_EQ(tf->getTextFormat(0).color, c.colorAt0);
        EXPECT_EQ(tf->getTextFormat(tf->length() - 1).color, c.colorAtEnd);
    }
}

TEST(TextFieldFormat, ParagraphPropertiesCoverWholeParagraphs) {
    auto tf = field("one\rtwo\rthree", 20);
    tf->setWidth(300);
    TextFormat center;
    center.align = TextFormatAlign::CENTER;
    // Covers just the "w", yet the alignment must spread to all of "two" (4 to 6) and stop at the
    // \r on either side.
    tf->setTextFormat(center, 5, 6);  // inside "two"
    EXPECT_EQ(tf->getTextFormat(4, 7).align, TextFormatAlign::CENTER);
    EXPECT_EQ(tf->getTextFormat(0, 3).align, TextFormatAlign::LEFT);
    EXPECT_EQ(tf->getTextFormat(8, 13).align, TextFormatAlign::LEFT);
    EXPECT_DOUBLE_EQ(tf->getCharBoundaries(0)->x, 2);
    double twoWidth = tf->getLineMetrics(1).width;
    EXPECT_NEAR(tf->getCharBoundaries(4)->x, 2 + (296 - twoWidth) / 2, 0.01);
}

TEST(TextFieldFormat, TextColorColoursEverything) {
    auto tf = field("abc", 20);
    // One call must reach both the existing characters and the default that later text takes.
    tf->setTextColor(0x123456);
    EXPECT_EQ(tf->textColor(), 0x123456u);
    EXPECT_EQ(tf->getTextFormat().color, 0x123456u);
    EXPECT_EQ(tf->defaultTextFormat().color, 0x123456u);
}

TEST(TextFieldHtml, ParsesTheTagsFieldsUse) {
    struct Case {
        const char* html;
        const char* text;
        int probe;
        TextFormat expect;  // the fields that must hold at `probe`
    };
    // Builds a format with only the named members set, so that a table row can state it inline.
    auto with = [](auto setter) {
        TextFormat f;
        setter(f);
        return f;
    };
    const std::vector<Case> cases = {
        {"plain &amp; &lt;simple&gt;", "plain & <simple>", 0, {}},
        {"a<b>b</b>c", "abc", 1, with([](TextFormat& f) { f.bold = true; })},
        {"<i>i</i><u>u</u>", "iu", 1, with([](TextFormat& f) { f.underline = true; })},
        {"<font color='#FF0000' size='30'>big</font>", "big", 0, with([](TextFormat& f) {
             f.color = 0xFF0000;
             f.size = 30;
         })},
        {"<font size='+4'>rel</font>", "rel", 0, with([](TextFormat& f) { f.size = 24; })},
        {"<p align='right'>r</p><p>l</p>", "r\rl", 0, with([](TextFormat& f) { f.align = "right"; })},
        {"<p align='right'>r</p><p>l</p>", "r\rl", 2, with([](TextFormat& f) { f.align = "left"; })},
        {"one<br>two<br/>three", "one\rtwo\rthree", 4, {}},
        {"<a href='event:go'>link</a>", "link", 0, with([](TextFormat& f) { f.url = "event:go"; })},
        {"<textformat leading='6' tabstops='10,20'>t</textformat>", "t", 0, with([](TextFormat& f) {
             f.leading = 6;
             f.tabStops = std::vector<double>{10, 20};
         })},
        {"&#65;&#x42;&unknown;", "AB&unknown;", 0, {}},
        {"<unknown>kept</unknown>", "kept", 0, {}},
        {"broken <b unterminated", "broken <b unterminated", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        auto tf = field("", 20);
        // Needed for the rows with p and br tags: without it their breaks would not become \r.
        tf->setMultiline(true);
        tf->setHtmlText(c.html);
        EXPECT_EQ(tf->text(), c.text);
        TextFormat got = tf->getTextFormat(c.probe);
        // Overlaying the expected members on a copy of the result makes the comparison ignore the
        // unset ones. If the +4 row gave 20, want would hold 24 and differ; a row with {} checks
        // only the text.
        TextFormat want = got;
        want.apply(c.expect);
        EXPECT_EQ(got, want);
    }
}

TEST(TextFieldHtml, OneLineFieldsRunParagraphsTogether) {
    auto tf = field("", 20);
    tf->setHtmlText("<p>a</p><p>b</p>x<br>y");
    EXPECT_EQ(tf->text(), "abxy");
}

TEST(TextFieldHtml, GeneratedHtmlReadsBackTheSame) {
    auto tf = field("", 20);
    tf->setMultiline(true);
    tf->setHtmlText(
        "<p align='center'><font face='DejaVu Sans' size='14' color='#00FF00'>Hi <b>there</b></font></p>"
        "<textformat leading='3'><p>x &amp; <a href='event:y'>y</a></p></textformat>");
    std::string html = tf->htmlText();
    auto copy = field("", 20);
    copy->setMultiline(true);
    copy->setHtmlText(html);
    EXPECT_EQ(copy->text(), tf->text());
    // Goes character by character because one wide range would empty differing members in both
    // fields and hide a mismatch.
    for (int i = 0; i < tf->length(); ++i) EXPECT_EQ(copy->getTextFormat(i), tf->getTextFormat(i)) << i;
    // Stops before the closing bracket, so further attributes may follow COLOR.
    EXPECT_NE(html.find("<P ALIGN=\"CENTER\"><FONT FACE=\"DejaVu Sans\" SIZE=\"14\" COLOR=\"#00FF00\""),
              std::string::npos)
        << html;
}

TEST(TextFieldHtml, StyleSheetsStyleTagsAndClasses) {
    auto sheet = std::make_shared<StyleSheet>();
    sheet->parseCSS("p { color: #0000FF; font-size: 30px } /* note */ .hot, a { color:#FF0000; font-weight: bold }");
    // Lookup ignores the selector's case, font-size is stored as fontSize, and the value stays
    // text with its unit.
    EXPECT_EQ(sheet->getStyle("P").at("fontSize"), "30px");
    auto tf = field("", 20);
    tf->setMultiline(true);
    tf->setStyleSheet(sheet);
    tf->setHtmlText("<p>cool <span class='hot'>hot</span></p>");
    EXPECT_EQ(tf->getTextFormat(0).color, 0x0000FFu);
    EXPECT_EQ(tf->getTextFormat(0).size, 30);
    // Index 5 is the "h" of "hot", where the class's red wins over the blue of the enclosing
    // paragraph.
    EXPECT_EQ(tf->getTextFormat(5).color, 0xFF0000u);
    EXPECT_EQ(tf->getTextFormat(5).bold, true);
    // An empty sheet leaves the default format.
    auto plain = field("", 20);
    plain->setStyleSheet(std::make_shared<StyleSheet>());
    plain->setHtmlText("<p>text</p>");
    EXPECT_EQ(plain->getTextFormat(0).size, 20);
    // Passing nullopt removes the rule; asking for it afterwards gives an empty style.
    sheet->setStyle("p", std::nullopt);
    EXPECT_TRUE(sheet->getStyle("p").empty());
}
