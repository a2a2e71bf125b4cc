/*
 * Builds a FontRecord from an OpenType font with CFF outlines inside a compressed file, or from an
 * SVG font element. For OpenType the file is unpacked, the offsets of the font list are checked
 * against its size, parseCharStrings runs, and only then are advances and character codes written
 * into the glyphs. For SVG one pass over the children collects the glyphs and a second adds
 * kerning. Both store measures as fractions of the em and key the look-up by character code.
 * Broken tables end in an exception through refuse or endOfData, and no font is returned.
 */
#include <cmath>

#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "aeris/core/XMLList.h"
#include "editor/text/QKCFFUtils.h"
#include "editor/text/QKFontInternal.h"
#include "editor/text/QKFontUtils.h"

namespace editor::text {

namespace {

using fontdetail::endOfData;
using fontdetail::refuse;

// Mac OS Roman codes 128-255 as Unicode, except that 202 is a plain space.
constexpr std::uint16_t kMacRomanUpperHalf[128] = {
    196,  197,  199,  201,  209,  214,  220,  225,  224,  226,  228,  227,  229,  231,  233,   232,
    234,  235,  237,  236,  238,  239,  241,  243,  242,  244,  246,  245,  250,  249,  251,   252,
    8224, 176,  162,  163,  167,  8226, 182,  223,  174,  169,  8482, 180,  168,  8800, 198,   216,
    8734, 177,  8804, 8805, 165,  181,  8706, 8721, 8719, 960,  8747, 170,  186,  937,  230,   248,
    191,  161,  172,  8730, 402,  8776, 8710, 171,  187,  8230, 32,   192,  195,  213,  338,   339,
    8211, 8212, 8220, 8221, 8216, 8217, 247,  9674, 255,  376,  8260, 8364, 8249, 8250, 64257, 64258,
    8225, 183,  8218, 8222, 8240, 194,  202,  193,  203,  200,  205,  206,  207,  204,  211,   212,
    63743, 210, 218,  219,  217,  305,  710,  732,  175,  728,  729,  730,  184,  733,  731,   711};


// Big-endian reads at checked positions of the uncompressed file.
class TableReader {
public:
    // This is only a view: the byte array must outlive the reader and must not be resized while
    // the reader is in use.
    explicit TableReader(const aeris::ByteArray& data) : bytes_(data.bytes()) {}
    std::size_t size() const { return bytes_.size(); }
    std::uint32_t u16(std::size_t pos) const {
        need(pos, 2);
        return std::uint32_t{bytes_[pos]} << 8 | bytes_[pos + 1];
    }
    // The cast to 16 bits restores the sign: bytes FF 38 read as 65336 and come out as -200.
    std::int32_t s16(std::size_t pos) const { return static_cast<std::int16_t>(u16(pos)); }
    std::uint32_t u32(std::size_t pos) const { return u16(pos) << 16 | u16(pos + 2); }
    std::uint8_t u8(std::size_t pos) const {
        need(pos, 1);
        return bytes_[pos];
    }
    void need(std::size_t pos, std::size_t n) const {
        // Testing pos first means the subtraction cannot wrap. A test of pos + n against the size
        // could overflow for a huge offset and let the read through.
        if (pos > bytes_.size() || n > bytes_.size() - pos)
            endOfData();
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// A position of the font list: truncated to an integer and inside the file (-1 passes
// where the table is optional).
std::int64_t position(double value, const TableReader& file, bool optional = false) {
    if (optional && value == -1) return -1;
    // NaN, which the font list gives for a missing or unreadable offset, is refused here. A value
    // equal to the file size passes, but a read at that place still fails in TableReader.
    if (!std::isfinite(value) || value < 0 || value > static_cast<double>(file.size()))
        refuse("a table position outside the file");
    return static_cast<std::int64_t>(value);
}

// Units per em from the head table found through the OpenType table directory.
double unitsPerEmFromHead(const TableReader& file, std::size_t otf) {
    const std::uint32_t tables = file.u16(otf + 4);
    for (std::uint32_t i = 0; i < tables; ++i) {
        // Records of 16 bytes follow a 12-byte header. The offset inside a record counts from the
        // start of the OpenType font, not of the file, which is why otf is added again below.
        const std::size_t record = otf + 12 + std::size_t{i} * 16;
        if (file.u32(record) != 0x68656164u) continue;  // 'head'
        const std::uint32_t units = file.u16(otf + file.u32(record + 8) + 18);
        // The lower bound also keeps zero out, since the caller divides by this number.
        if (units < 16 || units > 16384) refuse("units per em " + std::to_string(units));
        return units;
    }
    refuse("no head table");
}

// Writes one cmap subtable into the glyph records and the look-up of a font. It creates no glyphs,
// so the glyph array must be complete before any of the read methods runs.
class CharacterMap {
public:
    CharacterMap(FontRecord& font) : font_(font) {}

    // glyph id -> character code; glyph 0 and ids past the font are left out.
    void map(std::uint32_t code, std::uint32_t glyphId) {
        if (glyphId == 0 || glyphId > font_.glyphArray.size()) return;
        // Glyph 0 is the missing glyph, held apart from the array, so id 1 is index 0.
        const int index = static_cast<int>(glyphId - 1);
        // A glyph reached from several codes keeps the last one here, while the look-up gets an
        // entry for each.
        font_.glyphArray[index]->charCode = code;
        auto [entry, added] = font_.glyphLookup.emplace(QKFontUtils::codeKey(code), index);
        // Two codes can end in one key: in Mac Roman both 32 and 202 become 32. The lower glyph
        // index then wins, whatever the order in the table.
        if (!added && index < entry->second) entry->second = index;
    }

    // Format 0 is an array of 256 one-byte glyph ids; format 6 is a run of 16-bit ids from a first
    // code, so first 32 and count 3 cover codes 32, 33 and 34. Other formats add nothing.
    void readMacintosh(const TableReader& file, std::size_t table) {
        const std::uint32_t format = file.u16(table);
        if (format == 0) {
            const std::uint32_t language = file.u16(table + 4);
            file.need(table + 6, 256);
            for (std::uint32_t code = 0; code < 256; ++code) map(macCode(code, language), file.u8(table + 6 + code));
        } else if (format == 6) {
            const std::uint32_t language = file.u16(table + 4);
            const std::uint32_t first = file.u16(table + 6), count = file.u16(table + 8);
            file.need(table + 10, std::size_t{count} * 2);
            for (std::uint32_t i = 0; i < count && first + i <= 0xFFFF; ++i)
                map(macCode(first + i, language), file.u16(table + 10 + std::size_t{i} * 2));
        }
    }

    // Segments must ascend without overlapping, so a table maps each code once at most.
    void readFormat4(const TableReader& file, std::size_t table) {
        const std::uint32_t segments = file.u16(table + 6) / 2;
        // The four arrays follow one another, with two padding bytes after the end codes. With 3
        // segments they start at 14 (ends), 22 (starts), 28 (deltas) and 34 (range offsets) from
        // the start of the table.
        const std::size_t ends = table + 14, starts = ends + std::size_t{segments} * 2 + 2;
        const std::size_t deltas = starts + std::size_t{segments} * 2, ranges = deltas + std::size_t{segments} * 2;
        file.need(ends, std::size_t{segments} * 8 + 2);
        // Starting at -1 lets the first segment begin at code 0.
        std::int64_t previousEnd = -1;
        for (std::uint32_t s = 0; s < segments; ++s) {
            const std::uint32_t end = file.u16(ends + s * 2), start = file.u16(starts + s * 2);
            const std::uint32_t delta = file.u16(deltas + s * 2), range = file.u16(ranges + s * 2);
            if (start > end || static_cast<std::int64_t>(start) <= previousEnd) refuse("cmap segments out of order");
            previousEnd = end;
            // code is wider than 16 bits, so the loop also ends for a segment that runs to 65535.
            for (std::uint32_t code = start; code <= end; ++code) {
                std::uint32_t glyph;
                if (range == 0) {
                    // The sum is taken modulo 65536, so a delta can also lower the number: code 65
                    // with delta 65500 gives glyph 29.
                    glyph = (code + delta) & 0xFFFF;
                } else {
                    // A range offset counts in bytes from its own place in the array, hence the
                    // start at ranges + s * 2. A stored 0 means no glyph and must stay 0, so the
                    // delta is added only to other values.
                    glyph = file.u16(ranges + s * 2 + range + (code - start) * 2);
                    if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
                }
                map(code, glyph);
            }
        }
    }

    // Each 12-byte group maps a run of codes to consecutive glyphs: start 65, end 67 and glyph 10
    // give 65 to 10, 66 to 11 and 67 to 12.
    void readFormat12(const TableReader& file, std::size_t table) {
        const std::uint32_t groups = file.u32(table + 12);
        file.need(table + 16, std::size_t{groups} * 12);
        std::int64_t previousEnd = -1;
        for (std::uint32_t g = 0; g < groups; ++g) {
            const std::size_t group = table + 16 + std::size_t{g} * 12;
            const std::uint32_t start = file.u32(group), end = file.u32(group + 4), glyph = file.u32(group + 8);
            if (start > end || static_cast<std::int64_t>(start) <= previousEnd) refuse("cmap groups out of order");
            previousEnd = end;
            // Text is looked up by UTF-16 code unit: codes beyond them are never asked for.
            for (std::uint32_t code = start; code <= end && code <= 0xFFFF; ++code) map(code, glyph + (code - start));
        }
    }

private:
    // Code 128 becomes 196, while codes below 128 are the same in both sets. For a language other
    // than 0 the table does not apply and codes pass unchanged.
    static std::uint32_t macCode(std::uint32_t code, std::uint32_t language) {
        return language == 0 && code >= 128 && code <= 255 ? kMacRomanUpperHalf[code - 128] : code;
    }
    FontRecord& font_;
};

// The Macintosh subtable when the font has one (as the fonts of the list do), else the
// best Unicode one: a full-repertoire format 12 before a format 4.
void readCharacterMap(FontRecord& font, const TableReader& file, std::size_t cmap) {
    const std::uint32_t tables = file.u16(cmap + 2);
    std::int64_t mac = -1, unicode4 = -1, unicode12 = -1;
    for (std::uint32_t i = 0; i < tables; ++i) {
        const std::size_t record = cmap + 4 + std::size_t{i} * 8;
        const std::uint32_t platform = file.u16(record), encoding = file.u16(record + 2);
        const std::size_t table = cmap + file.u32(record + 4);
        if (platform == 1) {
            mac = static_cast<std::int64_t>(table);
            // A Macintosh subtable settles the choice, so the records after it are not looked at.
            break;
        }
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        if (!unicode) continue;
        const std::uint32_t format = file.u16(table);
        // When several records qualify, the first of each format is kept.
        if (format == 12 && unicode12 < 0) unicode12 = static_cast<std::int64_t>(table);
        if (format == 4 && unicode4 < 0) unicode4 = static_cast<std::int64_t>(table);
    }
    CharacterMap map(font);
    // If none of the three was found, nothing is mapped and no error is raised.
    if (mac >= 0) map.readMacintosh(file, static_cast<std::size_t>(mac));
    else if (unicode12 >= 0) map.readFormat12(file, static_cast<std::size_t>(unicode12));
    else if (unicode4 >= 0) map.readFormat4(file, static_cast<std::size_t>(unicode4));
}

}  // namespace

// The offsets are nested: otfOffset counts from the start of the unpacked file, those of cff,
// hhea, hmtx and cmap from the OpenType font, and the CharStrings and subroutine offsets from the
// CFF table. With otfOffset 100, cffOffset 2000 and charStringOffset 50, the CFF table is at 2100
// and its CharStrings at 2150.
FontPtr QKFontUtils::parseOTFFont(const QKFontOffsets& offsets, const aeris::ByteArray& data,
                                  const std::function<void()>& progressCallback) {
    aeris::ByteArrayPtr unpacked = uncompressCMF(data);
    const TableReader file(*unpacked);
    const std::int64_t otf = position(offsets.otfOffset, file);
    const std::int64_t cff = position(otf + std::trunc(offsets.cffOffset), file);
    const std::int64_t cffLength = position(offsets.cffLength, file);
    // Passes -1 on as "absent" instead of adding it to the CFF start. The sum is checked again,
    // because an offset that fits the file alone can reach past its end once the start is added.
    auto inCFF = [&](double value) {
        const std::int64_t at = position(value, file, true);
        return at < 0 ? -1 : position(static_cast<double>(cff + at), file);
    };
    const std::int64_t charStrings = inCFF(offsets.charStringOffset);
    const std::int64_t subrs = inCFF(offsets.subrOffset), gSubrs = inCFF(offsets.gSubrOffset);
    if (charStrings < 0) refuse("no CharStrings position");
    const std::int64_t hhea = position(otf + std::trunc(offsets.hheaOffset), file);
    const std::int64_t hmtx = position(otf + std::trunc(offsets.hmtxOffset), file);
    const std::int64_t cmap = position(otf + std::trunc(offsets.cmapOffset), file);

    auto font = std::make_shared<FontRecord>();
    // The font's own units (the list's fonts have 1000, others 2048 or anything else).
    const double units = unitsPerEmFromHead(file, static_cast<std::size_t>(otf));
    font->unitsPerEm = units;
    // In hhea the ascender is at 4, the signed descender at 6 and the widest advance at 10. A
    // descender of -200 at 1000 units per em is stored as 0.2.
    font->ascent = file.s16(hhea + 4) / units;
    font->descant = std::abs(file.s16(hhea + 6) / units);
    font->maxWidth = file.u16(hhea + 10) / units;
    font->cff = std::make_shared<QKCFFUtils>(unpacked, static_cast<std::uint32_t>(cff),
                                             static_cast<std::uint32_t>(cffLength));
    const std::uint32_t longMetrics = file.u16(hhea + 34);

    // This has to come before the advances and the character map, because both write into the
    // missing glyph and the glyph array.
    parseCharStrings(*font, *unpacked, static_cast<int>(charStrings), static_cast<int>(subrs),
                     static_cast<int>(gSubrs), static_cast<int>(hmtx), progressCallback);

    // Advances: glyph 0 takes its advance alone, without its side bearing.
    std::size_t at = hmtx;
    std::uint32_t advance = file.u16(at);
    at += 4;
    font->missingGlyph->horizAdvert = advance / units;
    for (std::size_t i = 0; i < font->glyphArray.size(); ++i) {
        // The first longMetrics glyphs, glyph 0 included, have an advance and a side bearing; the
        // rest have only a side bearing and repeat the last advance. With longMetrics 3 and five
        // glyphs, ids 1 and 2 (i = 0 and 1) read their own advance, and ids 3 and 4 take that of
        // id 2.
        if (i + 1 < longMetrics) {
            advance = file.u16(at);
            at += 2;
        }
        at += 2;  // the side bearing
        font->glyphArray[i]->horizAdvert = advance / units;
    }
    // Side bearings are stepped over without being read, so this confirms that the table really
    // reaches as far as the walk went.
    file.need(hmtx, at - hmtx);
    readCharacterMap(*font, file, static_cast<std::size_t>(cmap));
    return font;
}

// The order of the child elements matters: units stays NaN until font-face is read and is handed
// to parseGlyph, so font-face has to stand before glyph and missing-glyph.
FontPtr QKFontUtils::parseSVGFont(const aeris::XML& fontElement) {
    auto font = std::make_shared<FontRecord>();
    const std::string defaultAdvance = fontElement.attribute("horiz-adv-x");
    font->maxWidth = std::strtod(defaultAdvance.c_str(), nullptr);
    double units = std::numeric_limits<double>::quiet_NaN();
    bool kerned = false;
    // An absent attribute gives NaN rather than 0, and the NaN carries on through the divisions
    // below.
    auto number = [](const aeris::XML& e, std::string_view name) {
        auto text = e.attributeIfPresent(name);
        return text ? std::strtod(text->c_str(), nullptr) : std::numeric_limits<double>::quiet_NaN();
    };
    const aeris::XMLList children = fontElement.elements();
    for (std::size_t i = 0; i < children.length(); ++i) {
        const aeris::XML child = children[i];
        const std::string name = child.localName();
        if (name == "font-face") {
            font->familyName = child.attribute("font-family");
            units = number(child, "units-per-em");
            font->unitsPerEm = units;
            // The sign is turned because SVG fonts measure upwards: a position of -75 at 1000
            // units per em becomes 0.075.
            font->underlinePos = -number(child, "underline-position") / units;
            font->underlineThickness = number(child, "underline-thickness") / units;
            font->maxWidth = std::strtod(defaultAdvance.c_str(), nullptr) / units;
        } else if (name == "glyph") {
            // A glyph that inherits the font's default advance is not loaded.
            if (GlyphPtr glyph = parseGlyph(child, units)) font->glyphArray.push_back(std::move(glyph));
        } else if (name == "missing-glyph") {
            font->missingGlyph = parseGlyph(child, units);
        } else if (name == "kern") {
            kerned = true;
        }
    }
    if (!font->missingGlyph) refuse("no missing-glyph with an advance");
    // Ascent and descent are the largest extents among the glyphs, not attributes of font-face;
    // starting from 0 keeps both from being negative.
    font->ascent = std::max(0.0, font->missingGlyph->ascent);
    font->descant = std::max(0.0, font->missingGlyph->descant);
    for (std::size_t i = 0; i < font->glyphArray.size(); ++i) {
        const GlyphRecord& glyph = *font->glyphArray[i];
        font->ascent = std::max(font->ascent, glyph.ascent);
        font->descant = std::max(font->descant, glyph.descant);
        // emplace keeps the first glyph when two have the same code.
        font->glyphLookup.emplace(codeKey(glyph.charCode), static_cast<int>(i));
    }
    if (!kerned) return font;
    // Kerning needs a second pass, because a kern element may stand before the glyph it names, and
    // both the index and the advance of that glyph are needed here.
    for (std::size_t i = 0; i < children.length(); ++i) {
        const aeris::XML child = children[i];
        if (child.localName() != "kern") continue;
        auto found = font->glyphLookup.find(child.attribute("a"));
        if (found == font->glyphLookup.end()) continue;  // a pair of a glyph the font lacks
        GlyphRecord& glyph = *font->glyphArray[found->second];
        const std::string second = child.attribute("b");
        // SVG gives k as a reduction, but the table holds the resulting advance, as advanceOf
        // expects: an advance of 0.6 with k = 50 at 1000 units per em is stored as 0.55.
        glyph.kern[second] = glyph.horizAdvert - number(child, "k") / units;
        glyph.kernArray.push_back(second);
    }
    return font;
}

}  // namespace editor::text
