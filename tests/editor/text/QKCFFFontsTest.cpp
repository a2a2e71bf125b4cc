// The reader and the decoder on real fonts, against the font library's own reading.
#include <gtest/gtest.h>

#include <map>

#include "CFFTestSupport.h"
#include "editor/text/QKCFFCharstringVM.h"
#include "editor/text/QKCFFUtils.h"

namespace {

using aeris::ByteArray;
using aeris::Value;
using cfftest::SystemFont;
using editor::text::QKCFFCharstringVM;
using editor::text::QKCFFUtils;

// Runs the fixture once per font and keeps the answer for the life of the process, since more than
// one test asks for the same font. The returned reference stays valid when other fonts are added,
// because std::map does not move its entries.
const Value& dumpOf(const SystemFont& font) {
    static std::map<std::string, Value> dumps;
    auto found = dumps.find(font.path);
    if (found == dumps.end()) found = dumps.emplace(font.path, cfftest::runFixture({"dump", font.path})).first;
    return found->second;
}

// Text of a value for failure messages.
std::string describe(const Value& v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// The font library's value (numbers, texts, arrays of numbers) against ours.
void expectSameValue(const Value& ours, const Value& theirs, const std::string& what) {
    if (theirs.isArray()) {
        ASSERT_TRUE(ours.isArray()) << what << ": " << describe(ours);
        // A failed ASSERT leaves only this helper, so the caller goes on to its next key. The size
        // check must come before the loop, which indexes both arrays by the library's length.
        ASSERT_EQ(ours.size(), theirs.size()) << what;
        for (std::size_t i = 0; i < theirs.size(); ++i)
            EXPECT_EQ(ours[i].asNumber(), theirs[i].asNumber()) << what << "[" << i << "]";
    } else if (theirs.isString()) {
        EXPECT_EQ(ours.asString(), theirs.asString()) << what;
    } else {
        // Flags may be held as booleans on our side while the library's side is read as a number,
        // so true counts as 1 and false as 0.
        double o = ours.isBool() ? (ours.asBool() ? 1 : 0) : ours.asNumber();
        EXPECT_EQ(o, theirs.asNumber()) << what;
    }
}

// Each test below runs once for every font in the instantiation, with the font as its parameter.
class RealFont : public ::testing::TestWithParam<SystemFont> {};

TEST_P(RealFont, ReadsWhatTheFontLibraryReads) {
    const SystemFont& font = GetParam();
    auto table = cfftest::readCFFTable(font.path);
    ASSERT_TRUE(table);
    const Value& dump = dumpOf(font);
    QKCFFUtils utils(table, 0, 0);
    ASSERT_TRUE(utils.isFontsetValid()) << font.path;
    ASSERT_EQ(utils.getNumFontsInFontset(), 1u);
    const Value& record = utils.decoded();
    EXPECT_EQ(record["header"]["verMajor"].asNumber(), dump["header"][0].asNumber());
    EXPECT_EQ(record["nameIndex"][0].asString(), dump["names"][0].asString());

    const Value& strings = record["stringIndex"];
    ASSERT_EQ(strings.size(), dump["strings"].size());
    // The 391 standard strings come first in the numbering, so entry i of the font's own strings
    // has number 391 + i.
    for (std::size_t i = 0; i < strings.size(); ++i)
        EXPECT_EQ(utils.getStringForSID(static_cast<std::int32_t>(391 + i), strings), dump["strings"][i].asString());

    const Value& top = record["topDictIndex"][0];
    // Walks the library's keys, so entries that only our record holds, such as the reversed
    // charset, are not compared here.
    for (const auto& [key, value] : dump["top"].entries()) expectSameValue(top[key], value, "top " + key);
    const Value& priv = record["privateDictIndex"][0];
    for (const auto& [key, value] : dump["private"].entries()) expectSameValue(priv[key], value, "private " + key);

    const Value& charset = top["charset"];
    const std::size_t glyphs = dump["glyphCount"].asUInt();
    EXPECT_EQ(top["charStrings"].size(), glyphs);
    // Our charset may list more entries than the font has glyphs; only those belonging to glyphs
    // are compared. The check also keeps the loop within the array.
    ASSERT_GE(charset.size(), glyphs);
    // ASSERT stops at the first difference, since one early slip in a charset would otherwise
    // report nearly every glyph after it.
    for (std::size_t gid = 0; gid < glyphs; ++gid)
        ASSERT_EQ(charset[gid].asNumber(), dump["charset"][gid].asNumber()) << "glyph " << gid;
    EXPECT_EQ(top["charsetReverse"].size(), charset.size());
    // Only the numbers of subroutines are compared here, their programs in the next test.
    EXPECT_EQ(record["globalSubrs"].size(), dump["globalSubrs"].asUInt());
    EXPECT_EQ(priv["localSubrs"].size(), dump["localSubrs"].asUInt());
}

TEST_P(RealFont, DecodesEveryGlyphAndSubroutineAsTheFontLibraryDoes) {
    const SystemFont& font = GetParam();
    auto table = cfftest::readCFFTable(font.path);
    ASSERT_TRUE(table);
    const Value& dump = dumpOf(font);
    QKCFFUtils utils(table, 0, 0);
    ASSERT_TRUE(utils.isFontsetValid());
    // Every glyph is selected, so each subroutine that some glyph calls is decoded too.
    Value all = Value::array();
    for (std::uint32_t gid = 0; gid < dump["glyphCount"].asUInt(); ++gid) all.push(gid);
    auto decoded = utils.decodeCharStrings(&QKCFFCharstringVM::getInstance(), Value(), all);
    ASSERT_TRUE(decoded);
    // Reports every decoding error with its place and goes on, so that one run shows them all.
    for (const auto& error : decoded->errors)
        ADD_FAILURE() << editor::text::charstringKindText(error.kind) << " " << error.index << ": " << error.message;
    ASSERT_EQ(decoded->glyph->size(), all.size());

    auto texts = [](const Value& array) {
        std::vector<std::string> out;
        for (const Value& v : array.items()) out.push_back(v.asString());
        return out;
    };
    // The dump is JSON, where object keys are texts, so the glyph number has to be converted for
    // the lookup.
    for (const auto& [gid, list] : *decoded->glyph)
        ASSERT_EQ(cfftest::tokenTexts(*list), texts(dump["glyphs"][std::to_string(gid)])) << "glyph " << gid;
    // The loop looks up only our subroutines. The size check before it catches a program that the
    // library has and we lack.
    auto compareSubrs = [&](const editor::text::CFFTokenListMap& ours, const Value& theirs, const char* kind) {
        EXPECT_EQ(ours.size(), theirs.size()) << kind;
        for (const auto& [index, list] : ours)
            ASSERT_EQ(cfftest::tokenTexts(*list), texts(theirs[std::to_string(index)])) << kind << " " << index;
    };
    compareSubrs(decoded->localSubr, dump["localPrograms"], "local");
    compareSubrs(decoded->globalSubr, dump["globalPrograms"], "global");
}

INSTANTIATE_TEST_SUITE_P(DebianFonts, RealFont,
                         ::testing::Values(cfftest::kCabin, cfftest::kGaramond, cfftest::kStix, cfftest::kNimbus,
                                           cfftest::kSymbols, cfftest::kCantarell),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // folder, everything from the first dot and the hyphens are removed:
                             // "/fonts/Some-Font.otf" would become "SomeFont". Two fonts must not
                             // end up with the same name.
                             std::string name = info.param.path;
                             name = name.substr(name.rfind('/') + 1);
                             name = name.substr(0, name.find('.'));
                             std::erase(name, '-');
                             return name;
                         });

TEST(RealFontEncodings, PredefinedEncodingsAreSharedAndCustomOnesAbsent) {
    for (const SystemFont& font : {cfftest::kCabin, cfftest::kSymbols, cfftest::kCantarell}) {
        auto table = cfftest::readCFFTable(font.path);
        ASSERT_TRUE(table);
        QKCFFUtils utils(table, 0, 0);
        const Value& encoding = utils.decoded()["topDictIndex"][0]["encoding"];
        // Going through std::string compares the text of the paths and not their addresses. This
        // font uses the standard encoding; the other two have encodings of their own, which the
        // record leaves null.
        if (std::string(font.path) == cfftest::kCabin.path)
            EXPECT_TRUE(encoding == QKCFFUtils::cEncodingStd());
        else
            EXPECT_TRUE(encoding.isNull()) << font.path;
    }
}

}  // namespace
