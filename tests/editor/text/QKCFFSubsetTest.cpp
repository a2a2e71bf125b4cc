// Subsets of real fonts, judged by the font library (names, counts, outlines) and by
// FreeType (every kept glyph renders bit-identical to the source glyph of its name).
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include "CFFTestSupport.h"
#include "aeris/core/Errors.h"
#include "editor/text/QKCFFCharstringVM.h"
#include "editor/text/QKCFFUtils.h"

namespace {

using aeris::ByteArray;
using aeris::ByteArrayPtr;
using aeris::Value;
using cfftest::SystemFont;
using editor::text::CFFToken;
using editor::text::CFFTokenList;
using editor::text::QKCFFCharstringVM;
using Q = editor::text::QKCFFUtils;

struct FreeType {
    FT_Library library = nullptr;
    FreeType() { FT_Init_FreeType(&library); }
    ~FreeType() { FT_Done_FreeType(library); }
};

struct Face {
    FT_Face face = nullptr;
    Face(FT_Library lib, const ByteArray& bytes) {
        FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.length()), 0, &face);
    }
    Face(FT_Library lib, const char* path) { FT_New_Face(lib, path, 0, &face); }
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

// The rendered glyph: placement, size and every pixel.
std::string render(FT_Face face, FT_UInt gid, int pixels, bool hinted) {
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels));
    if (FT_Load_Glyph(face, gid, FT_LOAD_RENDER | (hinted ? 0 : FT_LOAD_NO_HINTING))) return "load error";
    const FT_Bitmap& b = face->glyph->bitmap;
    std::string out = std::to_string(face->glyph->bitmap_left) + "," + std::to_string(face->glyph->bitmap_top) + "," +
                      std::to_string(b.width) + "x" + std::to_string(b.rows) + ":";
    for (unsigned row = 0; row < b.rows; ++row)
        out.append(reinterpret_cast<const char*>(b.buffer + row * b.pitch), b.width);
    return out;
}

std::string tempPath(const char* name) { return "/tmp/cff_subset_" + std::to_string(getpid()) + "_" + name; }

struct SubsetCase {
    SystemFont font;
    std::size_t glyphs;  // 0: all
};

class Subset : public ::testing::TestWithParam<SubsetCase> {};

TEST_P(Subset, LoadsAndRendersLikeTheSource) {
    const SubsetCase& c = GetParam();
    auto table = cfftest::readCFFTable(c.font.path);
    ASSERT_TRUE(table);
    Q utils(table, 0, 0);
    ASSERT_TRUE(utils.isFontsetValid());
    const Value& top = utils.decoded()["topDictIndex"][0];
    const std::size_t count = top["charStrings"].size();
    const std::size_t wanted = c.glyphs ? c.glyphs : count;
    Value selection = Value::array();
    for (std::size_t i = 0; i < wanted; ++i) selection.push(static_cast<std::uint32_t>((i * 7919 + 3) % count));
    auto subset = utils.createSubsetCFFData(&QKCFFCharstringVM::getInstance(), Value(), selection, "ABCDEF");
    ASSERT_TRUE(subset);

    std::set<std::string> names{".notdef"};
    for (const Value& gid : selection.items())
        names.insert(utils.getStringForSID(top["charset"][gid.asUInt()].asInt(), utils.decoded()["stringIndex"]));

    std::string path = tempPath("subset.cff");
    cfftest::writeFile(path, *subset);
    Value check = cfftest::runFixture({"check", path, c.font.path});
    unlink(path.c_str());
    EXPECT_EQ(check["name"].asString(), "ABCDEF+" + utils.decoded()["nameIndex"][0].asString());
    EXPECT_EQ(check["count"].asUInt(), names.size());
    std::set<std::string> loaded;
    for (const Value& n : check["glyphs"].items()) loaded.insert(n.asString());
    EXPECT_EQ(loaded, names);
    EXPECT_EQ(check["differing"].size(), 0u) << check["differing"];

    FreeType ft;
    Face source(ft.library, c.font.path), ours(ft.library, *subset);
    ASSERT_TRUE(source.face && ours.face);
    ASSERT_EQ(static_cast<std::size_t>(ours.face->num_glyphs), names.size());
    int compared = 0;
    for (const std::string& name : names) {
        FT_UInt sourceGid = FT_Get_Name_Index(source.face, name.c_str());
        FT_UInt ourGid = FT_Get_Name_Index(ours.face, name.c_str());
        ASSERT_TRUE(name == ".notdef" || (sourceGid && ourGid)) << name;
        for (int pixels : {12, 48})
            for (bool hinted : {false, true})
                ASSERT_EQ(render(ours.face, ourGid, pixels, hinted), render(source.face, sourceGid, pixels, hinted))
                    << name << " at " << pixels << (hinted ? " hinted" : "");
        ++compared;
    }
    EXPECT_EQ(compared, static_cast<int>(names.size()));
}

INSTANTIATE_TEST_SUITE_P(DebianFonts, Subset,
                         ::testing::Values(SubsetCase{cfftest::kCabin, 1}, SubsetCase{cfftest::kCabin, 10},
                                           SubsetCase{cfftest::kCabin, 0}, SubsetCase{cfftest::kGaramond, 10},
                                           SubsetCase{cfftest::kGaramond, 200}, SubsetCase{cfftest::kGaramond, 0},
                                           SubsetCase{cfftest::kStix, 200}, SubsetCase{cfftest::kNimbus, 10},
                                           SubsetCase{cfftest::kNimbus, 200}, SubsetCase{cfftest::kNimbus, 0}));

TEST(SubsetWriter, NotdefAloneAndCharsetFormats) {
    // Glyphs 1..3 named by the custom strings 391..393: format 2 wins over format 0.
    cfftest::TestFontSet set;
    set.strings = {"g1", "g2", "g3"};
    set.fonts.emplace_back();
    for (int i = 0; i < 4; ++i) set.fonts[0].charStrings.push_back(cfftest::fromHex("0e"));
    set.fonts[0].charset = cfftest::bytesOf({0, 0x01, 0x87, 0x01, 0x88, 0x01, 0x89});
    Q utils(set.build(), 0, 0);
    ASSERT_TRUE(utils.isFontsetValid());
    auto& vm = QKCFFCharstringVM::getInstance();

    auto notdef = utils.createSubsetCFFData(&vm, Value(), Value::array());
    ASSERT_TRUE(notdef);
    Q back(notdef, 0, 0);
    ASSERT_TRUE(back.isFontsetValid());
    EXPECT_EQ(back.decoded()["topDictIndex"][0]["charStrings"].size(), 1u);
    EXPECT_EQ(back.decoded()["stringIndex"].size(), 0u);
    EXPECT_FALSE(back.decoded()["privateDictIndex"][0].has("localSubrs"));

    auto three = utils.createSubsetCFFData(&vm, Value(), Value::array({1, 2, 3}));
    ASSERT_TRUE(three);
    const std::string hex = cfftest::hexOf(*three);
    EXPECT_NE(hex.find("0201870002"), std::string::npos);
    Q reread(three, 0, 0);
    ASSERT_TRUE(reread.isFontsetValid());
    const Value& charset = reread.decoded()["topDictIndex"][0]["charset"];
    EXPECT_EQ(charset.size(), 4u);
    EXPECT_EQ(charset[3].asNumber(), 393);
}

TEST(SubsetWriter, RefusesWhatItCannotWrite) {
    auto& vm = QKCFFCharstringVM::getInstance();
    auto symbols = cfftest::readCFFTable(cfftest::kSymbols.path);
    ASSERT_TRUE(symbols);
    Q custom(symbols, 0, 0);
    ASSERT_TRUE(custom.isFontsetValid());
    try {
        custom.createSubsetCFFData(&vm, Value(), Value::array({1}));
        FAIL() << "custom encoding written";
    } catch (const aeris::Error& e) {
        EXPECT_STREQ(e.what(), "ZRCFFUtils.writeTopDict(): Custom encoding not supported");
    }

    CFFTokenList big;
    big.tokens = {CFFToken::operand(32768)};
    EXPECT_THROW(Q().encodeCharString(&big), aeris::Error);
    CFFTokenList forms;
    for (double v : {107.0, -107.0, 108.0, 1131.0, -108.0, -1131.0, 1132.0, -32768.0, 0.5, -0.5})
        forms.tokens.push_back(CFFToken::operand(v));
    forms.tokens.push_back(CFFToken::oper(Q::cType2Operator_add));
    EXPECT_EQ(cfftest::hexOf(*Q().encodeCharString(&forms)),
              "f620f700fafffb00feff1c046c1c8000ff00008000ffffff80000c0a");

    // A glyph whose decoding fails is not written as a shorter program.
    Q broken(cfftest::simpleFontSet({"0e", "8b8b0c000e"}), 0, 0);
    ASSERT_TRUE(broken.isFontsetValid());
    EXPECT_TRUE(broken.createSubsetCFFData(&vm, Value(), Value::array({0})));
    EXPECT_FALSE(broken.createSubsetCFFData(&vm, Value(), Value::array({1})));
    // Glyph indexes past the font are dropped.
    auto dropped = broken.createSubsetCFFData(&vm, Value(), Value::array({7, 1e9}));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(Q(dropped, 0, 0).decoded()["topDictIndex"][0]["charStrings"].size(), 1u);
    EXPECT_FALSE(Q().createSubsetCFFData(&vm, Value(), Value::array()));
    EXPECT_FALSE(broken.createSubsetCFFData(nullptr, Value(), Value::array()));
    EXPECT_FALSE(broken.createSubsetCFFData(&vm, Value(), Value::array(), {}, 1));
}

}  // namespace
