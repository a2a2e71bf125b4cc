// Font files read into fonts: OpenType CFF fonts in CMF files (metrics, advances,
// character maps) and SVG fonts (metrics, look-up, kerning); hostile files.
#include <gtest/gtest.h>

#include <cmath>

#include "FontTestSupport.h"
#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "editor/text/QKCFFUtils.h"
#include "editor/text/QKFontUtils.h"

namespace {

using editor::text::FontPtr;
using editor::text::QKFontUtils;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t u16(const Bytes& b, std::size_t at) { return b[at] << 8 | b[at + 1]; }
std::uint32_t u32(const Bytes& b, std::size_t at) { return u16(b, at) << 16 | u16(b, at + 2); }
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}

std::size_t tableAt(const Bytes& otf, const char* tag) {
    for (std::uint32_t i = 0; i < u16(otf, 4); ++i) {
        const std::size_t record = 12 + i * 16;
        if (std::equal(tag, tag + 4, otf.begin() + record)) return u32(otf, record + 8);
    }
    ADD_FAILURE() << "no table " << tag;
    return 0;
}

// The encoding records of the cmap: (position of the record, platform).
std::vector<std::pair<std::size_t, std::uint32_t>> cmapRecords(const Bytes& otf) {
    const std::size_t cmap = tableAt(otf, "cmap");
    std::vector<std::pair<std::size_t, std::uint32_t>> records;
    for (std::uint32_t i = 0; i < u16(otf, cmap + 2); ++i)
        records.push_back({cmap + 4 + i * 8, u16(otf, cmap + 4 + i * 8)});
    return records;
}

FontPtr parseTiny(const Bytes& otf) {
    const auto& tiny = fonttest::tinyFont();
    return QKFontUtils::parseOTFFont(tiny.entry.offsets, *fonttest::byteArray(tiny.cmf(otf)));
}

int lookup(const editor::text::FontRecord& font, int code) {
    auto found = font.glyphLookup.find(std::to_string(code));
    return found == font.glyphLookup.end() ? -1 : found->second;
}

TEST(QKFontFiles, OpenTypeMetricsAndAdvancesInTheFontsOwnUnits) {
    const auto& tiny = fonttest::tinyFont();
    ASSERT_FALSE(tiny.otf.empty());
    FontPtr font = parseTiny(tiny.otf);
    EXPECT_EQ(font->unitsPerEm, 1000);
    EXPECT_DOUBLE_EQ(font->ascent, 0.8);
    EXPECT_DOUBLE_EQ(font->descant, 0.2);
    ASSERT_TRUE(font->cff);
    EXPECT_TRUE(font->cff->isFontsetValid());
    // The missing glyph advances by its width alone, without its side bearing.
    EXPECT_DOUBLE_EQ(font->missingGlyph->horizAdvert, 0.5);
    ASSERT_EQ(font->glyphArray.size(), 4u);
    const double advances[] = {0.6, 0.62, 0.64, 0.66};
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(font->glyphArray[i]->horizAdvert, advances[i]);

    // Other units, and one long metric that every glyph repeats.
    Bytes changed = tiny.otf;
    const std::size_t head = tableAt(changed, "head"), hhea = tableAt(changed, "hhea");
    put16(changed, head + 18, 2000);
    put16(changed, hhea + 4, 750);
    put16(changed, hhea + 6, std::uint16_t(-250));
    put16(changed, hhea + 34, 1);
    FontPtr other = parseTiny(changed);
    EXPECT_EQ(other->unitsPerEm, 2000);
    EXPECT_DOUBLE_EQ(other->ascent, 0.375);
    EXPECT_DOUBLE_EQ(other->descant, 0.125);
    EXPECT_DOUBLE_EQ(other->missingGlyph->horizAdvert, 0.25);
    for (const auto& glyph : other->glyphArray) EXPECT_DOUBLE_EQ(glyph->horizAdvert, 0.25);
    EXPECT_DOUBLE_EQ(other->glyphArray[0]->pathData[0].x, 0.05);  // outlines in the same units
}

TEST(QKFontFiles, TheMacintoshMapComesFirstThenUnicodeFormats12And4) {
    const auto& tiny = fonttest::tinyFont();
    // Glyph positions: A 0, B 1, C 2, D 3.
    FontPtr mac = parseTiny(tiny.otf);
    EXPECT_EQ(lookup(*mac, 65), 0);
    EXPECT_EQ(lookup(*mac, 67), 0);  // two codes, one glyph
    EXPECT_EQ(mac->glyphArray[0]->charCode, 67);  // which keeps the higher code
    EXPECT_EQ(lookup(*mac, 32), 2);               // Mac Roman 202 is a plain space
    EXPECT_EQ(lookup(*mac, 8364), 3);             // 219 is the euro sign
    EXPECT_EQ(lookup(*mac, 202), -1);
    EXPECT_EQ(lookup(*mac, 68), -1);              // not in the Macintosh table

    Bytes language1 = tiny.otf;
    const std::size_t cmap = tableAt(language1, "cmap");
    for (auto [record, platform] : cmapRecords(language1))
        if (platform == 1) put16(language1, cmap + u32(language1, record + 4) + 4, 1);
    FontPtr roman = parseTiny(language1);
    EXPECT_EQ(lookup(*roman, 202), 2);
    EXPECT_EQ(lookup(*roman, 219), 3);

    // Without a Macintosh table: the full Unicode one.
    Bytes unicode = tiny.otf;
    for (auto [record, platform] : cmapRecords(unicode))
        if (platform == 1) put16(unicode, record, 7);
    FontPtr full = parseTiny(unicode);
    EXPECT_EQ(lookup(*full, 0xC4), 0);
    EXPECT_EQ(lookup(*full, 68), 3);
    EXPECT_EQ(lookup(*full, 32), -1);
    EXPECT_EQ(full->glyphLookup.size(), 5u);  // the code beyond UTF-16 units is left out

    // Neither a Macintosh nor a format 12 table: format 4.
    Bytes basic = unicode;
    for (auto [record, platform] : cmapRecords(basic))
        if (u16(basic, cmap + u32(basic, record + 4)) == 12) put16(basic, record, 7);
    FontPtr bmp = parseTiny(basic);
    EXPECT_EQ(lookup(*bmp, 0xC4), 0);
    EXPECT_EQ(lookup(*bmp, 66), 1);
    EXPECT_EQ(bmp->glyphLookup.size(), 5u);
}

TEST(QKFontFiles, TheMacRomanUpperHalfIsTheStandardMappingWithAPlainSpace) {
    // Every code 128-255 of the Macintosh table mapped to a glyph: the look-up's keys are
    // the characters Python's "mac_roman" codec gives, with 202 a space, not a no-break one.
    const auto& tiny = fonttest::tinyFont();
    Bytes all = tiny.otf;
    const std::size_t cmap = tableAt(all, "cmap");
    for (auto [record, platform] : cmapRecords(all)) {
        if (platform != 1) continue;
        const std::size_t table = cmap + u32(all, record + 4);
        for (int code = 0; code < 256; ++code) all[table + 6 + code] = code >= 128 ? std::uint8_t(1 + code % 4) : 0;
    }
    FontPtr font = parseTiny(all);
    std::FILE* pipe = popen("/usr/bin/python3 -c \"print(' '.join(str(ord(bytes([c]).decode('mac_roman'))) "
                            "for c in range(128, 256)))\"",
                            "r");
    ASSERT_TRUE(pipe);
    std::vector<int> expected;
    for (int v; std::fscanf(pipe, "%d", &v) == 1;) expected.push_back(v);
    pclose(pipe);
    ASSERT_EQ(expected.size(), 128u);
    expected[202 - 128] = 32;
    EXPECT_EQ(font->glyphLookup.size(), 128u);
    for (int code = 128; code < 256; ++code)
        EXPECT_EQ(lookup(*font, expected[code - 128]), code % 4) << "Mac Roman " << code;
}

TEST(QKFontFiles, PositionsOutsideTheFileAreRefused) {
    const auto& tiny = fonttest::tinyFont();
    const auto file = fonttest::byteArray(tiny.cmf(tiny.otf));
    using Field = double editor::text::QKFontOffsets::*;
    const std::pair<Field, double> cases[] = {
        {&editor::text::QKFontOffsets::otfOffset, 1e9},
        {&editor::text::QKFontOffsets::otfOffset, NAN},
        {&editor::text::QKFontOffsets::cffLength, 1e6},
        {&editor::text::QKFontOffsets::charStringOffset, -1},
        {&editor::text::QKFontOffsets::hmtxOffset, 1e7},
        {&editor::text::QKFontOffsets::cmapOffset, -100},
        {&editor::text::QKFontOffsets::hheaOffset, 1e300},
    };
    for (auto [field, value] : cases) {
        auto offsets = tiny.entry.offsets;
        offsets.*field = value;
        EXPECT_THROW(QKFontUtils::parseOTFFont(offsets, *file), aeris::Error) << value;
    }
}

constexpr const char* kSVGFont = R"(<font horiz-adv-x="1000">
  <font-face font-family="Sample" units-per-em="2048" underline-position="-100" underline-thickness="50"/>
  <missing-glyph horiz-adv-x="500" d="M0 0L0 -300"/>
  <glyph unicode="A" horiz-adv-x="1228.8" d="M0 0L500 1600L1000 0Z"/>
  <glyph unicode="V" horiz-adv-x="1024" d="M0 1600L500 0L1000 1600Z"/>
  <glyph unicode="A" horiz-adv-x="100"/>
  <glyph unicode="&amp;#87;" horiz-adv-x="1000"/>
  <glyph unicode="X"/>
  <kern a="65" b="86" k="163.84"/>
  <kern a="65" b="86" k="204.8"/>
  <kern a="9999" b="86" k="80"/>
  <hkern u1="A" u2="V" k="1"/>
</font>)";

TEST(QKFontFiles, SVGFontsReadMetricsLookUpAndKerning) {
    FontPtr font = QKFontUtils::parseSVGFont(aeris::XML::parse(kSVGFont));
    EXPECT_EQ(font->familyName, "Sample");
    EXPECT_EQ(font->unitsPerEm, 2048);
    EXPECT_DOUBLE_EQ(font->maxWidth, 1000.0 / 2048);
    EXPECT_DOUBLE_EQ(font->underlinePos, 100.0 / 2048);
    EXPECT_DOUBLE_EQ(font->underlineThickness, 50.0 / 2048);
    EXPECT_DOUBLE_EQ(font->ascent, 1600.0 / 2048);
    EXPECT_DOUBLE_EQ(font->descant, 300.0 / 2048);
    ASSERT_EQ(font->glyphArray.size(), 4u);  // the glyph without an advance is not loaded
    EXPECT_EQ(lookup(*font, 65), 0);         // the first of two glyphs for A
    EXPECT_EQ(lookup(*font, 87), 3);         // a decimal reference
    const auto& a = *font->glyphArray[0];
    EXPECT_DOUBLE_EQ(a.kern.at("86"), 0.6 - 0.1);  // the later pair replaces the value
    EXPECT_EQ(a.kernArray, (std::vector<std::string>{"86", "86"}));
    EXPECT_EQ(font->cff, nullptr);
}

TEST(QKFontFiles, SVGFontsWithoutAMissingGlyphAreRefused) {
    EXPECT_THROW(QKFontUtils::parseSVGFont(aeris::XML::parse(R"(<font><glyph unicode="A" horiz-adv-x="1"/></font>)")),
                 aeris::Error);
}

}  // namespace
