// The reader on hand-made font sets: charsets, defaults, DICT edges, Subrs offsets and
// the all-or-nothing outcome.
#include <gtest/gtest.h>

#include "CFFTestSupport.h"
#include "editor/text/QKCFFUtils.h"

namespace {

using aeris::Value;
using cfftest::numbers;
using cfftest::TestFont;
using cfftest::TestFontSet;
using Q = editor::text::QKCFFUtils;

// Feeds small font sets, assembled in memory, to the reader and inspects the decoded record.
// glyphs gives a font the wanted number of one-operator charstrings, a test changes the charset or
// DICT entries it cares about, and readOne builds the set and returns the record. The outcome is
// all or nothing: a set with one unacceptable part yields a null record or an invalid object,
// while some oddities, such as a cut Private DICT, are tolerated.
TestFont glyphs(int count) {
    TestFont font;
    for (int i = 0; i < count; ++i) font.charStrings.push_back(cfftest::fromHex("0e"));
    return font;
}

// The record comes back null if the set was refused, which the tests of bad input rely on.
Value readOne(TestFont font, std::vector<std::string> strings = {}) {
    TestFontSet set;
    set.fonts.push_back(std::move(font));
    set.strings = std::move(strings);
    Q utils(set.build(), 0, 0);
    return utils.decoded();
}

TEST(QKCFFReader, ReadsCharsetsOfEveryFormat) {
    TestFont iso = glyphs(3);
    Value top = readOne(iso)["topDictIndex"][0];
    EXPECT_TRUE(top["charset"] == Q::cCharsetISO());
    // A predefined charset is taken whole: 229 entries although the font has three glyphs.
    EXPECT_EQ(top["charsetReverse"].size(), 229u);

    TestFont expert = glyphs(3);
    expert.charsetId = 1;
    EXPECT_TRUE(readOne(expert)["topDictIndex"][0]["charset"] == Q::cCharsetExpert());

    TestFont format0 = glyphs(1);
    format0.charset = cfftest::bytesOf({0});
    EXPECT_EQ(numbers(readOne(format0)["topDictIndex"][0]["charset"]), std::vector<double>{0});

    TestFont format2 = glyphs(10);
    // Format 2 has a two-byte count of further SIDs: first SID 100 and 20 more give 100 to 120.
    // With .notdef that makes 22 entries for ten glyphs, so a range is not cut to the glyph count.
    format2.charset = cfftest::bytesOf({2, 0, 100, 0, 20});
    std::vector<double> expected{0};
    for (int sid = 100; sid <= 120; ++sid) expected.push_back(sid);
    EXPECT_EQ(numbers(readOne(format2)["topDictIndex"][0]["charset"]), expected);

    TestFont format1 = glyphs(4);
    // Format 1 has a one-byte count: SID 5 with one more gives 5 and 6, then SID 9 with none more.
    format1.charset = cfftest::bytesOf({1, 0, 5, 1, 0, 9, 0});
    EXPECT_EQ(numbers(readOne(format1)["topDictIndex"][0]["charset"]), (std::vector<double>{0, 5, 6, 9}));

    TestFont format3 = glyphs(4);
    // An unknown format leaves .notdef as the only entry, and the font is still read.
    format3.charset = cfftest::bytesOf({3, 0, 5});
    EXPECT_EQ(numbers(readOne(format3)["topDictIndex"][0]["charset"]), std::vector<double>{0});

    TestFont duplicate = glyphs(3);
    duplicate.charset = cfftest::bytesOf({0, 0, 5, 0, 5});
    // SID 5 given to two glyphs refuses the whole set.
    EXPECT_TRUE(readOne(duplicate).isNull());
}

TEST(QKCFFReader, EntersDefaultsAndKeepsWhatTheDictSays) {
    TestFont plain = glyphs(1);
    plain.priv = {};
    Value record = readOne(plain);
    Value top = record["topDictIndex"][0];
    EXPECT_TRUE(top["fontBBox"] == Q::cDefaultFontBBox());
    EXPECT_TRUE(top["fontMatrix"] == Q::cDefaultFontMatrix());
    EXPECT_TRUE(top["encoding"] == Q::cEncodingStd());
    Value priv = record["privateDictIndex"][0];
    // Nine Private DICT entries are defaults; localSubrs is not among them.
    EXPECT_EQ(priv.size(), 9u);
    EXPECT_FALSE(priv.has("localSubrs"));

    TestFont set = glyphs(1);
    // An operator without operands still counts as present: UnderlinePosition then exists with an
    // undefined value, and ForceBold below reads as true.
    set.top = {{Q::cCFFOperator_FontBBox, Value::array({0, 0, 0, 0})},
               {Q::cCFFOperator_isFixedPitch, 0},
               {Q::cCFFOperator_Encoding, 1},
               {Q::cCFFOperator_FullName, 391},
               {Q::cCFFOperator_UnderlinePosition, Value()}};
    set.priv = {{Q::cCFFOperator_ForceBold, Value()}, {Q::cCFFOperator_BlueValues, Value::array({-10, 10, 480, 20})}};
    Value read = readOne(set, {"Sample Regular"});
    top = read["topDictIndex"][0];
    // A given box must stay distinguishable from the default under ==, even when it holds only
    // zeros; numbers() checks the contents separately.
    EXPECT_FALSE(top["fontBBox"] == Q::cDefaultFontBBox());
    EXPECT_EQ(numbers(top["fontBBox"]), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(top["isFixedPitch"], Value(false));
    EXPECT_TRUE(top["encoding"] == Q::cEncodingExpert());
    EXPECT_EQ(top["fullName"].asString(), "Sample Regular");
    EXPECT_TRUE(top.has("underlinePosition") && top["underlinePosition"].isUndefined());
    EXPECT_EQ(read["privateDictIndex"][0]["forceBold"], Value(true));
    // BlueValues are stored as differences: -10, then -10 + 10 = 0, 0 + 480 = 480 and 480 + 20 =
    // 500.
    EXPECT_EQ(numbers(read["privateDictIndex"][0]["blueValues"]), (std::vector<double>{-10, 0, 480, 500}));

    TestFont custom = glyphs(1);
    // Values other than the predefined ids are offsets of a custom encoding, which the record
    // holds as null.
    custom.top = {{Q::cCFFOperator_Encoding, 2000}};
    EXPECT_TRUE(readOne(custom)["topDictIndex"][0]["encoding"].isNull());
}

TEST(QKCFFReader, DictDataEndsAtACutTokenOrAtDanglingOperands) {
    // In turn: an integer that lacks a byte, two operands without an operator, and a real without
    // its end nibble. What was read before the tail must survive.
    for (auto tail : {cfftest::bytesOf({28, 1}), cfftest::bytesOf({139, 140}), cfftest::bytesOf({30, 0x12})}) {
        TestFont font = glyphs(1);
        font.priv = {{Q::cCFFOperator_StdHW, 50}, {Q::cCFFOperator_BlueScale, 0.04}};
        font.privateTail = tail;
        Value priv = readOne(font)["privateDictIndex"][0];
        EXPECT_EQ(priv["stdHW"].asNumber(), 50);
        EXPECT_EQ(priv["blueScale"].asNumber(), 0.04);
        // The nine defaults plus StdHW. BlueScale replaces its default, and the tail adds nothing.
        EXPECT_EQ(priv.size(), 10u);
    }
}

TEST(QKCFFReader, LocalSubroutinesCountFromThePrivateDict) {
    TestFont font = glyphs(1);
    font.priv = {{Q::cCFFOperator_nominalWidthX, 300}};
    // The Subrs offset counts from the start of the Private DICT, not of the data, so these two
    // are found only if the reader adds that start.
    font.localSubrs = {cfftest::fromHex("0b"), cfftest::fromHex("8b0b")};
    Value priv = readOne(font)["privateDictIndex"][0];
    EXPECT_EQ(priv["localSubrs"].size(), 2u);
    EXPECT_EQ(priv["nominalWidthX"].asNumber(), 300);
}

TEST(QKCFFReader, SetsAreReadWholeOrNotAtAll) {
    TestFontSet two;
    two.fonts = {glyphs(2), glyphs(3)};
    two.fonts[1].name = "Second";
    Q both(two.build(), 0, 0);
    ASSERT_TRUE(both.isFontsetValid());
    EXPECT_EQ(both.getNumFontsInFontset(), 2u);
    Value tops = both.decoded()["topDictIndex"];
    EXPECT_EQ(tops[0]["charStrings"].size(), 2u);
    EXPECT_EQ(tops[1]["charStrings"].size(), 3u);
    // Both fonts use the predefined charset, yet their reverse maps must not compare equal.
    EXPECT_FALSE(tops[0]["charsetReverse"] == tops[1]["charsetReverse"]);
    EXPECT_EQ(both.decoded()["privateDictIndex"].size(), 2u);

    TestFontSet extraName;
    extraName.fonts = {glyphs(1)};
    extraName.extraNames = {"Orphan"};
    // Two names but only one Top DICT: the counts must agree.
    EXPECT_FALSE(Q(extraName.build(), 0, 0).isFontsetValid());

    TestFontSet none;
    EXPECT_FALSE(Q(none.build(), 0, 0).isFontsetValid());

    // A Top DICT string SID beyond the strings.
    TestFont badName = glyphs(1);
    // SID 500 would be custom string 109, and the set has none.
    badName.top = {{Q::cCFFOperator_FullName, 500}};
    EXPECT_TRUE(readOne(badName).isNull());
}

}  // namespace
