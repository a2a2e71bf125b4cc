// Subsets of real fonts, judged by the font library (names, counts, outlines) and by
// FreeType (every kept glyph renders bit-identical to the source glyph of its name).
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>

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

// Builds subsets with createSubsetCFFData and checks them in three independent ways. Real fonts go
// through the font library fixture, which compares names, counts and outlines, and through
// FreeType, which renders each kept glyph from both fonts. Hand-made sets are written and then
// examined byte by byte: WrittenSubset walks the result with the reading primitives, so defaults
// entered by the full reader cannot hide what was or wasn't written. The last test covers
// refusals, some of which throw while others return null. FreeType owns the library handle that
// the Face objects depend on.
struct FreeType {
    FT_Library library = nullptr;
    FreeType() { FT_Init_FreeType(&library); }
    ~FreeType() { FT_Done_FreeType(library); }
};

// A face must go before its library, so declare it after the FreeType object. For the in-memory
// form, FreeType reads from the caller's bytes without copying them, so the ByteArray has to
// outlive the face. A failed load leaves face null, which the tests check.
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
    // A row in the buffer can be longer than the picture is wide, so rows are stepped by pitch but
    // only width bytes are taken. Padding would otherwise enter the comparison. Normal rendering
    // gives one byte per pixel.
    for (unsigned row = 0; row < b.rows; ++row)
        out.append(reinterpret_cast<const char*>(b.buffer + row * b.pitch), b.width);
    return out;
}

// The process id keeps test processes that run at the same time from overwriting each other's
// files.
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
    // Spreads the selection over the font instead of taking its first glyphs, and puts it out of
    // order. With 100 glyphs it starts 3, 22, 41. As 7919 is prime, the indexes do not repeat
    // within one font unless its glyph count is a multiple of 7919.
    for (std::size_t i = 0; i < wanted; ++i) selection.push(static_cast<std::uint32_t>((i * 7919 + 3) % count));
    auto subset = utils.createSubsetCFFData(&QKCFFCharstringVM::getInstance(), Value(), selection, "ABCDEF");
    ASSERT_TRUE(subset);

    // .notdef is expected from the start because the subset contains it whether or not it was
    // selected. Being a set, names also absorbs a selected glyph 0.
    std::set<std::string> names{".notdef"};
    // The charset turns a glyph index into an SID, and the SID into a name through the source's
    // own strings. Names are the only identity that survives, since the subset gives glyphs new
    // indexes and custom strings new SIDs.
    for (const Value& gid : selection.items())
        names.insert(utils.getStringForSID(top["charset"][gid.asUInt()].asInt(), utils.decoded()["stringIndex"]));

    std::string path = tempPath("subset.cff");
    cfftest::writeFile(path, *subset);
    // The fixture opens the subset from disk, so the file can be removed only after this call.
    Value check = cfftest::runFixture({"check", path, c.font.path});
    unlink(path.c_str());
    EXPECT_EQ(check["name"].asString(), "ABCDEF+" + utils.decoded()["nameIndex"][0].asString());
    EXPECT_EQ(check["count"].asUInt(), names.size());
    std::set<std::string> loaded;
    for (const Value& n : check["glyphs"].items()) loaded.insert(n.asString());
    EXPECT_EQ(loaded, names);
    EXPECT_EQ(check["differing"].size(), 0u) << check["differing"];
    EXPECT_EQ(check["widthsDiffering"].size(), 0u) << check["widthsDiffering"];

    FreeType ft;
    // The source is opened as the full font file and the subset as bare CFF data, so FreeType's
    // two loaders have to agree on the result.
    Face source(ft.library, c.font.path), ours(ft.library, *subset);
    ASSERT_TRUE(source.face && ours.face);
    ASSERT_EQ(static_cast<std::size_t>(ours.face->num_glyphs), names.size());
    int compared = 0;
    for (const std::string& name : names) {
        FT_UInt sourceGid = FT_Get_Name_Index(source.face, name.c_str());
        FT_UInt ourGid = FT_Get_Name_Index(ours.face, name.c_str());
        // FT_Get_Name_Index returns 0 for an unknown name, which is also the index of .notdef. A
        // zero is therefore accepted for that name alone; for others it means that the glyph is
        // missing.
        ASSERT_TRUE(name == ".notdef" || (sourceGid && ourGid)) << name;
        // Unhinted rendering tests the outlines. Hinted rendering also depends on the stem hints
        // in the charstrings and on the Private DICT, so a lost hint or alignment zone shows up
        // there, above all at 12 pixels.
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

// Keeps the advance width each glyph's decoding found.
class WidthVM : public QKCFFCharstringVM {
public:
    std::map<std::uint32_t, double> widths;
    // Notes the width by glyph index, then hands over to the base class so that decoding ends as
    // it would without this subclass.
    void onEndCharStringProcessing(editor::text::CFFDecodeContext& context) override {
        widths[context.gid] = context.width;
        QKCFFCharstringVM::onEndCharStringProcessing(context);
    }
};

// Glyphs whose first stack-clearing operator is a mask with stem pairs in front of it and
// no width: the pairs are implicit stems, the width is the font's default.
TEST(SubsetWriter, GlyphsWhoseFirstMaskCarriesStemsOnly) {
    // Three pairs are six operands, an even number, so there is no width in front; seven would
    // mean a width and three pairs. The stem count also sets the length of the mask that follows:
    // three stems take one byte. If the pairs were not counted as stems, the mask byte would be
    // read as an operator or a number.
    const struct {
        const char* font;
        const char* glyph;
    } cases[] = {
        {"/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Regular.otf", "phi1"},  // cntrmask, 3 pairs
        {"/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Italic.otf", "braceleft"},
        {"/usr/share/fonts/opentype/urw-base35/NimbusMonoPS-Italic.otf", "braceright"},
        {"/usr/share/fonts/opentype/urw-base35/NimbusSansNarrow-Oblique.otf", "dollar"},  // 4 pairs
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.font) + " " + c.glyph);
        auto table = cfftest::readCFFTable(c.font);
        ASSERT_TRUE(table);
        Q utils(table, 0, 0);
        ASSERT_TRUE(utils.isFontsetValid());
        const Value& charset = utils.decoded()["topDictIndex"][0]["charset"];
        // Zero doubles as "not found", which works because none of the wanted names belongs to
        // glyph 0. The loop stops at the first match.
        std::uint32_t gid = 0;
        for (std::uint32_t i = 0; i < charset.size() && !gid; ++i)
            if (utils.getStringForSID(charset[i].asInt(), utils.decoded()["stringIndex"]) == c.glyph) gid = i;
        ASSERT_NE(gid, 0u);

        WidthVM vm;
        auto decoded = utils.decodeCharStrings(&vm, Value(), Value::array({gid}));
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(decoded->errors.empty()) << decoded->errors.front().message;
        Value theirs = cfftest::runFixture({"widths", c.font, c.glyph});
        // Compared before the subset is made, because that call uses the same vm and decodes
        // again, writing to the same map.
        EXPECT_EQ(vm.widths[gid], theirs[c.glyph].asNumber());

        auto subset = utils.createSubsetCFFData(&vm, Value(), Value::array({gid}), "ABCDEF");
        ASSERT_TRUE(subset);
        std::string path = tempPath("mask.cff");
        cfftest::writeFile(path, *subset);
        Value check = cfftest::runFixture({"check", path, c.font});
        unlink(path.c_str());
        std::vector<std::string> names;
        for (const Value& n : check["glyphs"].items()) names.push_back(n.asString());
        // The order matters: .notdef has to be glyph 0, and the wanted glyph follows it.
        EXPECT_EQ(names, (std::vector<std::string>{".notdef", c.glyph}));
        EXPECT_EQ(check["differing"].size(), 0u) << check["differing"];
        EXPECT_EQ(check["widthsDiffering"].size(), 0u) << check["widthsDiffering"];
    }
}

TEST(SubsetWriter, NotdefAloneAndCharsetFormats) {
    // Glyphs 1..3 named by the custom strings 391..393: format 2 wins over format 0.
    cfftest::TestFontSet set;
    set.strings = {"g1", "g2", "g3"};
    set.fonts.emplace_back();
    for (int i = 0; i < 4; ++i) set.fonts[0].charStrings.push_back(cfftest::fromHex("0e"));
    // Format 0 with one two-byte SID per glyph: 0x0187 is 391, the first custom string.
    set.fonts[0].charset = cfftest::bytesOf({0, 0x01, 0x87, 0x01, 0x88, 0x01, 0x89});
    Q utils(set.build(), 0, 0);
    ASSERT_TRUE(utils.isFontsetValid());
    auto& vm = QKCFFCharstringVM::getInstance();

    // An empty selection is valid and yields a font with .notdef alone. None of the custom strings
    // is used any more, so the String INDEX must come out empty.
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
    // Format 2, first SID 0x0187 = 391, two more: five bytes, where format 0 would need 1 + 3 * 2
    // = 7.
    EXPECT_NE(hex.find("0201870002"), std::string::npos);
    Q reread(three, 0, 0);
    ASSERT_TRUE(reread.isFontsetValid());
    const Value& charset = reread.decoded()["topDictIndex"][0]["charset"];
    EXPECT_EQ(charset.size(), 4u);
    EXPECT_EQ(charset[3].asNumber(), 393);
}

// A DICT as (operator, operands) pairs, read with the primitives alone.
struct WrittenEntry {
    std::uint32_t op;
    std::vector<double> operands;
};
using WrittenDict = std::vector<WrittenEntry>;

// Reads the bytes from "from" up to "to" and moves the position of data. Operands come before
// their operator, so they are collected until an operator arrives and then stored with it. A range
// that ends between two entries is expected; operands after the last operator are not returned.
WrittenDict writtenEntries(ByteArray& data, std::size_t from, std::size_t to) {
    Q q;
    WrittenDict out;
    std::vector<double> operands;
    data.setPosition(from);
    while (data.position() < to) {
        const Q::DictToken token = q.readDictEntry(data);
        if (token.isOperator) {
            out.push_back({token.value.asUInt(), operands});
            operands.clear();
        } else {
            operands.push_back(token.value.asNumber());
        }
    }
    return out;
}
// Gives the first entry with this operator, or null if it was not written. The pointer refers into
// dict and is valid only while that dict exists unchanged.
const WrittenEntry* findEntry(const WrittenDict& dict, std::uint32_t op) {
    for (const auto& e : dict)
        if (e.op == op) return &e;
    return nullptr;
}

// A subset's structures located by walking it from the header: the Top DICT's bytes and
// entries, where the charset begins (right after the Global Subr INDEX) and the Private
// DICT's entries.
struct WrittenSubset {
    ByteArrayPtr topDict;
    WrittenDict top, priv;
    std::size_t charsetAt = 0;
    Value strings;

    // The order of the reads is the order of the structures in the data: header, names, Top DICTs,
    // strings, global subroutines. Each readIndex leaves the position at the start of the next
    // structure, so even the results that are not used have to be read.
    explicit WrittenSubset(const ByteArrayPtr& subset) {
        Q q;
        ByteArray& b = *subset;
        b.setPosition(0);
        Value header = Value::map();
        // readHeader stops after four bytes; seeking to the size it returns also passes a longer
        // header.
        b.setPosition(q.readHeader(b, header));
        q.readIndex(b);  // names
        topDict = q.readIndex(b)[0].asObject<ByteArray>();
        strings = q.readIndex(b);
        q.readIndex(b);  // global subroutines
        charsetAt = b.position();
        top = writtenEntries(*topDict, 0, topDict->length());
        // Private has two operands, first the size and then the offset from the start of the data.
        // Size 20 at offset 300 means bytes 300 to 319. Without such an entry priv stays empty.
        if (const WrittenEntry* p = findEntry(top, Q::cCFFOperator_Private); p && p->operands.size() == 2)
            priv = writtenEntries(b, std::size_t(p->operands[1]), std::size_t(p->operands[1] + p->operands[0]));
    }
};

TEST(SubsetWriter, TopAndPrivateDictEntries) {
    auto& vm = QKCFFCharstringVM::getInstance();
    // Glyphs 1..3 named g1..g3 (SIDs 391..393).
    const auto sampleSet = [] {
        cfftest::TestFontSet set;
        set.strings = {"g1", "g2", "g3"};
        set.fonts.emplace_back();
        for (int i = 0; i < 4; ++i) set.fonts[0].charStrings.push_back(cfftest::fromHex("0e"));
        set.fonts[0].charset = cfftest::bytesOf({0, 0x01, 0x87, 0x01, 0x88, 0x01, 0x89});
        return set;
    };
    // Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
    // function that returns one.
    const auto subsetOf = [&](const cfftest::TestFontSet& set, Value glyphs) {
        Q utils(set.build(), 0, 0);
        EXPECT_TRUE(utils.isFontsetValid());
        auto out = utils.createSubsetCFFData(&vm, Value(), glyphs);
        EXPECT_TRUE(out);
        return out;
    };

    {
        SCOPED_TRACE("placeholders hold the real offsets in their five-byte form");
        auto subset = subsetOf(sampleSet(), Value::array({1, 2, 3}));
        ASSERT_TRUE(subset);
        WrittenSubset w(subset);
        ASSERT_GE(w.top.size(), 3u);
        const std::size_t n = w.top.size();
        // The entries that hold offsets close the Top DICT in this fixed order, which is what lets
        // the expected tail below be compared as one string.
        EXPECT_EQ(w.top[n - 3].op, Q::cCFFOperator_charset);
        EXPECT_EQ(w.top[n - 2].op, Q::cCFFOperator_CharStrings);
        EXPECT_EQ(w.top[n - 1].op, Q::cCFFOperator_Private);
        const double charset = w.top[n - 3].operands.at(0), charStrings = w.top[n - 2].operands.at(0);
        const double privSize = w.top[n - 1].operands.at(0), privAt = w.top[n - 1].operands.at(1);
        EXPECT_EQ(charset, double(w.charsetAt));
        char tail[80];
        // Each number is 1d and eight hex digits, followed by the operators 0f, 11 and 12. That is
        // 46 characters, or 23 bytes. The numeric checks alone would also accept a shorter operand
        // form, whose length would depend on the offset.
        std::snprintf(tail, sizeof tail, "1d%08x0f1d%08x111d%08x1d%08x12", unsigned(charset), unsigned(charStrings),
                      unsigned(privSize), unsigned(privAt));
        const std::string topHex = cfftest::hexOf(*w.topDict);
        const std::size_t tailLength = std::strlen(tail);
        ASSERT_GE(topHex.size(), tailLength);
        EXPECT_EQ(topHex.substr(topHex.size() - tailLength), tail);
        // The offset counts from the start of the data. Four programs are expected: .notdef and
        // the three selected glyphs.
        subset->setPosition(std::uint32_t(charStrings));
        EXPECT_EQ(Q().readIndex(*subset).size(), 4u);
        // No local subroutines: the Private DICT ends the subset.
        EXPECT_EQ(privAt + privSize, double(subset->length()));
        EXPECT_FALSE(findEntry(w.priv, Q::cCFFOperator_Subrs));
    }
    {
        SCOPED_TRACE("FontMatrix and Encoding are written when the source carried them");
        // The reader enters a default matrix and encoding into the record even if the font gives
        // none, so this checks that such defaults are not written out as if the source had carried
        // them.
        auto plain = WrittenSubset(subsetOf(sampleSet(), Value::array({1})));
        EXPECT_FALSE(findEntry(plain.top, Q::cCFFOperator_FontMatrix));
        EXPECT_FALSE(findEntry(plain.top, Q::cCFFOperator_Encoding));
        auto set = sampleSet();
        // The matrix given here equals the default and must still be written: what counts is that
        // the source had it, not its value.
        set.fonts[0].top = {{Q::cCFFOperator_FontMatrix, Value::array({0.001, 0, 0, 0.001, 0, 0})},
                            {Q::cCFFOperator_Encoding, 1}};
        auto explicit_ = WrittenSubset(subsetOf(set, Value::array({1})));
        const WrittenEntry* matrix = findEntry(explicit_.top, Q::cCFFOperator_FontMatrix);
        ASSERT_TRUE(matrix);
        EXPECT_EQ(matrix->operands, (std::vector<double>{0.001, 0, 0, 0.001, 0, 0}));
        const WrittenEntry* encoding = findEntry(explicit_.top, Q::cCFFOperator_Encoding);
        ASSERT_TRUE(encoding);
        // The reader replaces id 1 with the expert table, and the writer has to turn that table
        // back into the id.
        EXPECT_EQ(encoding->operands, (std::vector<double>{1}));
    }
    {
        SCOPED_TRACE("BlueScale and BlueShift at their defaults are left out; StdHW and StdVW never");
        struct Case {
            double blueScale, blueShift;
            bool written;
        };
        // The first case gives the two default values explicitly in the source, and they are still
        // dropped, unlike FontMatrix. The second case differs from both defaults, so both entries
        // must appear with their own values.
        for (const Case& c : {Case{0.039625, 7, false}, Case{0.05, 8, true}}) {
            auto set = sampleSet();
            set.fonts[0].priv = {{Q::cCFFOperator_BlueScale, c.blueScale},
                                 {Q::cCFFOperator_BlueShift, c.blueShift},
                                 {Q::cCFFOperator_StdHW, 0},
                                 {Q::cCFFOperator_StdVW, 80}};
            auto w = WrittenSubset(subsetOf(set, Value::array({1})));
            const WrittenEntry* scale = findEntry(w.priv, Q::cCFFOperator_BlueScale);
            const WrittenEntry* shift = findEntry(w.priv, Q::cCFFOperator_BlueShift);
            EXPECT_EQ(bool(scale), c.written) << c.blueScale;
            EXPECT_EQ(bool(shift), c.written) << c.blueShift;
            if (scale) {
                EXPECT_EQ(scale->operands, (std::vector<double>{c.blueScale}));
            }
            if (shift) {
                EXPECT_EQ(shift->operands, (std::vector<double>{c.blueShift}));
            }
            ASSERT_TRUE(findEntry(w.priv, Q::cCFFOperator_StdHW));
            // Zero is a real value here and must not be treated as absent.
            EXPECT_EQ(findEntry(w.priv, Q::cCFFOperator_StdHW)->operands, (std::vector<double>{0}));
            ASSERT_TRUE(findEntry(w.priv, Q::cCFFOperator_StdVW));
        }
    }
    {
        SCOPED_TRACE("a Top DICT string that is also a glyph name is stored once");
        auto set = sampleSet();
        set.fonts[0].top = {{Q::cCFFOperator_FullName, 393}};  // "g3", glyph 3's name
        auto subset = subsetOf(set, Value::array({1, 3}));
        ASSERT_TRUE(subset);
        WrittenSubset w(subset);
        // FullName takes the first new SID; the glyph names follow, g3 not repeated.
        ASSERT_EQ(w.strings.size(), 2u);
        EXPECT_EQ(w.strings[0].asObject<ByteArray>()->toString(), "g3");
        EXPECT_EQ(w.strings[1].asObject<ByteArray>()->toString(), "g1");
        const WrittenEntry* fullName = findEntry(w.top, Q::cCFFOperator_FullName);
        ASSERT_TRUE(fullName);
        EXPECT_EQ(fullName->operands, (std::vector<double>{391}));
        Q back(subset, 0, 0);
        ASSERT_TRUE(back.isFontsetValid());
        // The subset's glyph order is not the order of the selection: g3, now SID 391, comes
        // before g1, now SID 392, although glyph 1 was selected first. Code that uses a subset has
        // to find glyphs through the charset.
        EXPECT_EQ(cfftest::numbers(back.decoded()["topDictIndex"][0]["charset"]), (std::vector<double>{0, 391, 392}));
        EXPECT_EQ(back.decoded()["topDictIndex"][0]["fullName"].asString(), "g3");
    }
}

TEST(SubsetWriter, RefusesWhatItCannotWrite) {
    auto& vm = QKCFFCharstringVM::getInstance();
    auto symbols = cfftest::readCFFTable(cfftest::kSymbols.path);
    ASSERT_TRUE(symbols);
    Q custom(symbols, 0, 0);
    ASSERT_TRUE(custom.isFontsetValid());
    try {
        // A custom encoding is reported by an exception from writeTopDict, not by a null result as
        // for the undecodable glyph below.
        custom.createSubsetCFFData(&vm, Value(), Value::array({1}));
        FAIL() << "custom encoding written";
    } catch (const aeris::Error& e) {
        EXPECT_STREQ(e.what(), "ZRCFFUtils.writeTopDict(): Custom encoding not supported");
    }

    CFFTokenList big;
    // Charstring numbers have at most 16 bits for the whole part, so 32767 is the largest integer.
    // The DICT writer accepts 32768 because it has a 32-bit form.
    big.tokens = {CFFToken::operand(32768)};
    EXPECT_THROW(Q().encodeCharString(&big), aeris::Error);
    CFFTokenList forms;
    // Small integers share the DICT forms, but fractions differ: ff and a 16.16 number in place of
    // nibbles. 0.5 * 65536 = 32768 gives ff00008000, and -0.5 gives ffffff8000.
    for (double v : {107.0, -107.0, 108.0, 1131.0, -108.0, -1131.0, 1132.0, -32768.0, 0.5, -0.5})
        forms.tokens.push_back(CFFToken::operand(v));
    forms.tokens.push_back(CFFToken::oper(Q::cType2Operator_add));
    EXPECT_EQ(cfftest::hexOf(*Q().encodeCharString(&forms)),
              "f620f700fafffb00feff1c046c1c8000ff00008000ffffff80000c0a");

    // A glyph whose decoding fails is not written as a shorter program.
    Q broken(cfftest::simpleFontSet({"0e", "8b8b0c000e"}), 0, 0);
    // Reading a set does not run its charstrings, so the set is valid despite its second glyph.
    // The failure appears only when a subset asks for that glyph, and then the whole subset is
    // refused.
    ASSERT_TRUE(broken.isFontsetValid());
    EXPECT_TRUE(broken.createSubsetCFFData(&vm, Value(), Value::array({0})));
    EXPECT_FALSE(broken.createSubsetCFFData(&vm, Value(), Value::array({1})));
    // Glyph indexes past the font are dropped.
    auto dropped = broken.createSubsetCFFData(&vm, Value(), Value::array({7, 1e9}));
    ASSERT_TRUE(dropped);
    // Both indexes lie beyond the two glyphs, so only .notdef is left.
    EXPECT_EQ(Q(dropped, 0, 0).decoded()["topDictIndex"][0]["charStrings"].size(), 1u);
    // With no font read, and below with no VM given, the result is null rather than an exception.
    EXPECT_FALSE(Q().createSubsetCFFData(&vm, Value(), Value::array()));
    EXPECT_FALSE(broken.createSubsetCFFData(nullptr, Value(), Value::array()));
    EXPECT_FALSE(broken.createSubsetCFFData(&vm, Value(), Value::array(), {}, 1));
}

}  // namespace
