// Byte-level primitives, the standard tables and the string and delta helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "CFFTestSupport.h"
#include "aeris/core/Errors.h"
#include "editor/text/QKCFFUtils.h"

namespace {

using aeris::ByteArray;
using aeris::Value;
using cfftest::bytesOf;
using cfftest::hexOf;
using cfftest::numbers;
using editor::text::QKCFFUtils;

// Pins the byte forms of the low-level CFF readers and writers, by comparing hex dumps of written
// data or by decoding hand-made bytes. dictHex gives each DICT case a fresh writer and buffer, so
// its result holds one entry and nothing else. The INDEX and name tests write into a ByteArray,
// rewind it and read it back. A QKCFFUtils object keeps state between calls: readIndex remembers
// the offset size that readOffset uses next. The table tests compare the built-in strings,
// charsets and encodings with what the font library reports.
std::string dictHex(std::uint32_t op, const Value& value) {
    QKCFFUtils utils;
    ByteArray out;
    utils.writeDictEntry(out, op, value);
    return hexOf(out);
}

TEST(QKCFFUtilsDict, WritesTheShortestOperandForms) {
    struct Case {
        double value;
        const char* hex;
    };
    // The values sit on both sides of each change of form. The two-byte form holds 108 to 1131:
    // faff is (250 - 247) * 256 + 255 + 108 = 1131, so 1132 needs 1c and 16 bits. 2147483648 no
    // longer fits a signed 32-bit integer and becomes a real, whose nibbles are digits, a for the
    // point, c for E-, e for minus and f for the end.
    const Case cases[] = {
        {0, "8b"},
        {-107, "20"},
        {107, "f6"},
        {108, "f700"},
        {1131, "faff"},
        {-108, "fb00"},
        {-1131, "feff"},
        {1132, "1c046c"},
        {-1132, "1cfb94"},
        {32767, "1c7fff"},
        {-32768, "1c8000"},
        {32768, "1d00008000"},
        {-32769, "1dffff7fff"},
        {2147483648.0, "1e2147483648ff"},
        {0.5, "1e0a5f"},
        {-2.25, "1ee2a25f"},
        {0.039625, "1e0a039625ff"},
        {1e-7, "1e1c7f"},
        {2.5e21, "1e2a5b21ff"},
    };
    // The table holds operands only; operator 17 adds the final byte 11 to each.
    for (const Case& c : cases) EXPECT_EQ(dictHex(17, c.value), std::string(c.hex) + "11") << c.value;
}

TEST(QKCFFUtilsDict, WritesOperatorsFlagsArraysAndFixedSizeEntries) {
    // An undefined value writes the operator without any operand.
    EXPECT_EQ(dictHex(QKCFFUtils::cCFFOperator_charset, Value()), "0f");
    EXPECT_EQ(dictHex(QKCFFUtils::cCFFOperator_FontMatrix, QKCFFUtils::cDefaultFontMatrix()),
              "1e0a001f8b8b1e0a001f8b8b0c07");
    EXPECT_EQ(dictHex(QKCFFUtils::cCFFOperator_isFixedPitch, true), "8c0c01");

    QKCFFUtils utils;
    ByteArray out;
    out.writeByte(0xAA);
    // The result is the buffer position of the entry's 1d marker, here 1 because of the aa byte in
    // front, and not that of the four offset bytes after it. Even 0 takes the five-byte form, so a
    // real offset can later replace it without moving what follows.
    EXPECT_EQ(utils.writeDictEntryAbsOffset(out, QKCFFUtils::cCFFOperator_CharStrings, 0), 1u);
    EXPECT_EQ(hexOf(out), "aa1d0000000011");
    ByteArray pair;
    utils.writeDictEntryAbsOffset(pair, QKCFFUtils::cCFFOperator_Private, Value::array({-1, 2.7}));
    // Each array element gets its own five bytes. The fraction is cut off, so 2.7 is written as 2,
    // and -1 as ffffffff.
    EXPECT_EQ(hexOf(pair), "1dffffffff1d0000000212");
    EXPECT_THROW(utils.writeDictEntryAbsOffset(pair, 17, Value()), aeris::TypeError);
}

TEST(QKCFFUtilsDict, ReadsEveryTokenForm) {
    struct Case {
        std::initializer_list<int> bytes;
        bool isOperator;
        double value;  // NaN: no value, or a NaN operand (see hasValue)
        bool hasValue = true;
    };
    const double nan = std::nan("");
    // A two-byte operator is reported as one number: 12 7 gives 12 * 256 + 7 = 3079. A real
    // without digits is still an operand, with the value NaN, while the bytes 22 and 255 are
    // consumed and give no value at all.
    const Case cases[] = {
        {{139}, false, 0},
        {{247, 0}, false, 108},
        {{254, 255}, false, -1131},
        {{28, 0x80, 0x00}, false, -32768},
        {{29, 0xFF, 0xFF, 0xFF, 0xFF}, false, -1},
        {{30, 0xA5, 0xFF}, false, 0.5},
        {{30, 0x1C, 0x7F}, false, 1e-7},
        {{30, 0xFF}, false, nan},
        {{30, 0xE2, 0xA2, 0x5F}, false, -2.25},
        {{12, 7}, true, 3079},
        {{0}, true, 0},
        {{22}, false, nan, false},
        {{255}, false, nan, false},
    };
    for (const Case& c : cases) {
        QKCFFUtils utils;
        auto in = bytesOf(c.bytes);
        auto token = utils.readDictEntry(*in);
        EXPECT_EQ(token.isOperator, c.isOperator);
        // The token must take exactly its own bytes, since the next one is read from where it
        // stops.
        EXPECT_EQ(in->bytesAvailable(), 0u);
        if (!c.hasValue) {
            EXPECT_TRUE(token.value.isUndefined());
        } else if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(token.value.asNumber()));
        } else {
            EXPECT_EQ(token.value.asNumber(), c.value);
        }
    }
    QKCFFUtils utils;
    // The end nibble f may be the low or the high half of a byte. Here 1F ends the number after
    // the digit 1, so 0x23 must stay unread for the next token.
    auto in = bytesOf({30, 0x1F, 0x23});
    EXPECT_EQ(utils.readDictEntry(*in).value.asNumber(), 1);
    EXPECT_EQ(in->position(), 2u);
    auto cut = bytesOf({28, 0x01});
    EXPECT_THROW(utils.readDictEntry(*cut), aeris::EOFError);
}

TEST(QKCFFUtilsDict, RealsReadBackToTheValueWritten) {
    QKCFFUtils utils;
    // The comparison is exact, so the writer has to emit enough digits to get the same double
    // back. Only the operand is read; the operator 0 behind it is left in the buffer.
    for (double v : {0.001, -0.5, 3.14159, 1e-20, 123456.789, -1.5e300, 0.039625}) {
        ByteArray out;
        utils.writeDictEntry(out, 0, v);
        out.setPosition(0);
        EXPECT_EQ(utils.readDictEntry(out).value.asNumber(), v);
    }
}

Value items(std::initializer_list<std::size_t> sizes) {
    Value list = Value::array();
    for (std::size_t n : sizes) list.push(Value(std::make_shared<ByteArray>(std::string(n, 'x'))));
    return list;
}

TEST(QKCFFUtilsIndex, ChoosesTheSmallestOffsetSize) {
    struct Case {
        std::initializer_list<std::size_t> sizes;
        int offSize;
    };
    // Offsets start at 1, so the last one is the data size plus 1: 254 bytes end at offset 255,
    // which fits one byte, and 255 bytes end at 256, which needs two. 65000 + 535 bytes end at
    // 65536, and the writer then goes from 2 straight to 4, because writeOffset has no 3-byte
    // form.
    const Case cases[] = {{{254}, 1}, {{255}, 2}, {{65000, 534}, 2}, {{65000, 535}, 4}};
    for (const Case& c : cases) {
        QKCFFUtils utils;
        ByteArray out;
        Value list = items(c.sizes);
        std::uint32_t written = utils.writeIndex(out, list);
        EXPECT_EQ(written, out.length());
        // Byte 2 is the OffSize, right after the two-byte count.
        EXPECT_EQ(out[2], c.offSize);
        out.setPosition(0);
        Value back = utils.readIndex(out);
        ASSERT_EQ(back.size(), list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(back[i].asObject<ByteArray>()->length(), list[i].asObject<ByteArray>()->length());
    }
    QKCFFUtils utils;
    ByteArray empty;
    // An empty INDEX is its count alone, with no OffSize and no offset array.
    EXPECT_EQ(utils.writeIndex(empty, Value::array()), 2u);
    EXPECT_EQ(hexOf(empty), "0000");
    ByteArray one;
    utils.writeIndex(one, items({1}));
    EXPECT_EQ(hexOf(one),
              "0001010102"
              "78");
}

TEST(QKCFFUtilsIndex, ReadsWhatTheOffsetsSayAndRefusesWhatTheDataCannotHold) {
    QKCFFUtils utils;
    // First offset 5: objects still start right after the offset array; an empty object.
    auto odd = bytesOf({0, 3, 1, 5, 6, 6, 8, 'a', 'b', 'c', 'z'});
    // Lengths come from neighbouring offsets: 6 - 5 = 1, 6 - 6 = 0 and 8 - 6 = 2.
    Value objects = utils.readIndex(*odd);
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0].asObject<ByteArray>()->toString(), "a");
    EXPECT_EQ(objects[1].asObject<ByteArray>()->length(), 0u);
    EXPECT_EQ(objects[2].asObject<ByteArray>()->toString(), "bc");
    // Three bytes of count and OffSize, four offsets and three data bytes make 10, so the reader
    // stops in front of 'z', where a following structure would begin.
    EXPECT_EQ(odd->position(), 10u);

    auto empty = bytesOf({0, 0, 0xFF});
    EXPECT_EQ(utils.readIndex(*empty).size(), 0u);
    // With a count of zero the next byte belongs to whatever follows, so 0xFF must not be taken
    // for an OffSize.
    EXPECT_EQ(empty->position(), 2u);

    struct Bad {
        std::initializer_list<int> bytes;
        const char* why;
    };
    const Bad bad[] = {
        {{0, 1, 4, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, "a 4-byte offset asks for 4 GiB"},
        {{0, 1, 1, 5, 1, 'a'}, "offsets run backwards"},
        {{0xFF, 0xFF, 1, 1}, "65535 offsets in 2 bytes"},
        {{0, 1, 1, 1, 3, 'a'}, "the object runs past the end"},
        {{0, 1, 0, 1, 1}, "OffSize 0"},
        {{0, 1, 5, 1, 1}, "OffSize 5"},
    };
    for (const Bad& b : bad) {
        auto in = bytesOf(b.bytes);
        EXPECT_ANY_THROW(utils.readIndex(*in)) << b.why;
    }
}

TEST(QKCFFUtilsOffsets, ReadAndWriteInTheirSizes) {
    QKCFFUtils utils;
    auto in = bytesOf({0, 1, 3, 0, 0, 1, 0, 0, 2, 'x', 0x0A, 0x0B, 0x0C});
    // Called for its side effect: it leaves OffSize 3 behind for readOffset and stops just before
    // the last three bytes.
    utils.readIndex(*in);
    EXPECT_EQ(utils.readOffset(*in), 0x0A0B0Cu);  // the last OffSize, 3
    ByteArray out;
    // Only the low bytes that fit are kept, so 0x01020304 in one byte is 04.
    utils.writeOffset(out, 0x01020304, 1);
    utils.writeOffset(out, 0x01020304, 2);
    utils.writeOffset(out, 0x01020304, 4);
    EXPECT_EQ(hexOf(out),
              "04"
              "0304"
              "01020304");
    try {
        utils.writeOffset(out, 1, 3);
        FAIL();
    } catch (const aeris::Error& e) {
        EXPECT_STREQ(e.what(), "ZRCFFUtils.writeOffset(): Illegal offset size specified");
    }
}

TEST(QKCFFUtilsHeader, ReadsVersionsAndSkipsALongerHeader) {
    QKCFFUtils utils;
    Value record = Value::map();
    auto in = bytesOf({1, 0, 5, 4});
    // readHeader consumes four bytes but returns the header's declared size, 5. Callers have to
    // seek to the returned value to get past a longer header.
    EXPECT_EQ(utils.readHeader(*in, record), 5u);
    EXPECT_EQ(in->position(), 4u);
    EXPECT_EQ(record["header"]["verMajor"].asNumber(), 1);
    EXPECT_EQ(record["header"]["verMinor"].asNumber(), 0);
    EXPECT_FALSE(utils.isFontsetValid());
    EXPECT_EQ(utils.getNumFontsInFontset(), 0u);
}

TEST(QKCFFUtilsNames, SubsetTagsOfSixCharactersPrefixTheName) {
    QKCFFUtils source(cfftest::simpleFontSet({"0e"}), 0, 0);
    ASSERT_TRUE(source.isFontsetValid());
    struct Case {
        const char* tag;
        const char* name;
    };
    // A tag of another length is ignored without an error: "ABCDE" leaves the name as it was.
    for (Case c : {Case{"ABCDEF", "ABCDEF+Sample"}, Case{"ABCDE", "Sample"}, Case{"", "Sample"}}) {
        ByteArray out;
        source.writeNameIndex(out, 0, c.tag);
        out.setPosition(0);
        QKCFFUtils reader;
        Value record = Value::map();
        reader.readNameIndex(out, record);
        EXPECT_EQ(record["nameIndex"][0].asString(), c.name);
    }
}

TEST(QKCFFUtilsStrings, MapsSIDsAndTexts) {
    QKCFFUtils utils;
    // Custom strings follow the 391 standard ones, so index 0 here has SID 391 and index 1 has SID
    // 392.
    Value strings = Value::array({Value(bytesOf("Custom")), Value(bytesOf("Other"))});
    EXPECT_EQ(utils.getSIDForString(".notdef"), 0);
    EXPECT_EQ(utils.getSIDForString("Semibold"), 390);
    EXPECT_EQ(utils.getSIDForString("Custom", strings), 391);
    EXPECT_EQ(utils.getSIDForString("Other", strings), 392);
    // Looking up a text does not add it: an unknown string throws.
    EXPECT_THROW(utils.getSIDForString("Custom"), aeris::Error);
    EXPECT_THROW(utils.getSIDForString("Nowhere", strings), aeris::Error);
    EXPECT_EQ(utils.getStringForSID(-1), "");
    EXPECT_EQ(utils.getStringForSID(0), ".notdef");
    EXPECT_EQ(utils.getStringForSID(390), "Semibold");
    // Without a string list, a custom SID gives an empty text; with a list, an SID beyond its end
    // throws, as 393 does with two strings.
    EXPECT_EQ(utils.getStringForSID(391), "");
    EXPECT_EQ(utils.getStringForSID(391, strings), "Custom");
    EXPECT_THROW(utils.getStringForSID(393, strings), aeris::TypeError);
}

TEST(QKCFFUtilsStrings, DeltaArraysRoundTrip) {
    QKCFFUtils utils;
    // The first element stays absolute and the others become differences: 10, 15, 30 turns into
    // 10, 5, 15, and summing 10 + 5 + 15 gives 30 again.
    Value deltas = utils.getDeltaFromArray(Value::array({10, 15, 30}));
    ASSERT_EQ(deltas.size(), 3u);
    EXPECT_EQ(deltas[1].asNumber(), 5);
    EXPECT_EQ(deltas[2].asNumber(), 15);
    Value back = utils.getArrayFromDelta(deltas);
    EXPECT_EQ(back[2].asNumber(), 30);
    EXPECT_EQ(utils.getDeltaFromArray(Value::array()).size(), 0u);
    EXPECT_EQ(utils.getArrayFromDelta(Value::array()).size(), 0u);
}

TEST(QKCFFUtilsTables, SubroutineBiasBoundaries) {
    for (auto [count, bias] :
         {std::pair<std::size_t, int>{0, 107}, {1239, 107}, {1240, 1131}, {33899, 1131}, {33900, 32768}}) {
        // Default values are enough as subroutines, because the bias is chosen by their number.
        std::vector<Value> subrs(count);
        EXPECT_EQ(QKCFFUtils::calcSubrBias(Value::array(std::move(subrs))), bias) << count;
    }
}

TEST(QKCFFUtilsTables, StandardStringsCharsetsAndEncodingsMatchTheFontLibrary) {
    Value tables = cfftest::runFixture({"tables"});
    ASSERT_EQ(tables["stdStrings"].size(), QKCFFUtils::cStdStringCount);
    for (std::uint32_t sid = 0; sid < QKCFFUtils::cStdStringCount; ++sid)
        EXPECT_EQ(tables["stdStrings"][sid].asString(), QKCFFUtils::cStdStrings()[sid]);
    EXPECT_EQ(numbers(QKCFFUtils::cCharsetISO()), numbers(tables["charsetISO"]));
    EXPECT_EQ(numbers(QKCFFUtils::cCharsetExpert()), numbers(tables["charsetExpert"]));
    EXPECT_EQ(numbers(QKCFFUtils::cCharsetExpertSubset()), numbers(tables["charsetExpertSubset"]));
    EXPECT_EQ(numbers(QKCFFUtils::cEncodingStd()), numbers(tables["encodingStd"]));
    // The expert encoding lists the expert charset's glyphs in charset order.
    std::vector<double> encoded;
    // Codes without a glyph hold 0 and are skipped. The charset's own leading 0, for .notdef, is
    // erased below so that both lists start at the first real glyph.
    for (double sid : numbers(QKCFFUtils::cEncodingExpert()))
        if (sid != 0) encoded.push_back(sid);
    std::vector<double> charset = numbers(tables["charsetExpert"]);
    charset.erase(charset.begin());
    EXPECT_EQ(encoded, charset);
}

}  // namespace
