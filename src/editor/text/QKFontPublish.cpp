/*
 * Turns glyph records into the compact published glyph XML and reads that form back; a separate
 * pair of routines carries bytes as hexadecimal text. Writing goes from a glyph through its
 * outline to fixed-width numbers in 1/2048 em, and reading walks the same layout and divides back
 * to em units. Both directions depend on equal field widths: a letter, then numbers of four
 * characters each. When a font is read, its glyphs are parsed first and the lookup by character
 * code is built once the list is complete.
 */
#include <cmath>
#include <cstdlib>

#include "aeris/core/Errors.h"
#include "aeris/core/XML.h"
#include "aeris/core/XMLList.h"
#include "editor/text/QKFontUtils.h"

namespace editor::text {

namespace {

constexpr const char* cHexCode[16] = {"0", "1", "2", "3", "4", "5", "6", "7",
                                      "8", "9", "A", "B", "C", "D", "E", "F"};

// floor(v * 2048 + 0.5) wrapped to 32 bits; NaN and infinities give 0.
std::int32_t scaled(double v) {
    // Values land on the nearest 1/2048 em: 0.5 gives 1024 and -0.25 gives -512.
    const double n = std::floor(v * 2048 + 0.5);
    if (!std::isfinite(n)) return 0;
    // Converting a double outside an integer's range is undefined in C++, so fmod first brings the
    // value within 2^32 of zero; the unsigned step then keeps the low 32 bits.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(std::fmod(n, 4294967296.0))));
}

int publishedDigit(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') d = c - 'A' + 10;
    // A d of -1 passes through unchanged, so this return covers both a non-digit and a digit too
    // large for the base, such as 'G' in base 16.
    return d < base ? d : -1;
}

// The leading-integer parse of text: blanks, a sign, digits (hexadecimal after "0x" in
// base 10 too); NaN without digits.
double leadingInteger(std::string_view text, int base) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    // The prefix itself does not count as digits: "0x" alone gives NaN, while "0x1F" gives 31.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    double value = 0;
    bool any = false;
    for (; i < text.size(); ++i) {
        const int d = publishedDigit(text[i], base);
        if (d < 0) break;
        value = value * base + d;
        any = true;
    }
    if (!any) return std::numeric_limits<double>::quiet_NaN();
    return negative ? -value : value;
}

double attributeInteger(const aeris::XML& e, std::string_view name, int base = 10) {
    auto text = e.attributeIfPresent(name);
    return text ? leadingInteger(*text, base) : std::numeric_limits<double>::quiet_NaN();
}

std::string hexText(std::int64_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, v < 0 ? "-%llx" : "%llx",
                  static_cast<unsigned long long>(v < 0 ? -v : v));
    return buffer;
}

}  // namespace

std::string QKFontUtils::writeNumber(std::int32_t n) {
    // Four characters hold at most three digits: a larger value would shift every field
    // after it.
    if (n < -4095 || n > 4095)
        throw aeris::RangeError("Outline value " + std::to_string(n) + " does not fit the published form",
                                aeris::errorIds::OUT_OF_BOUNDS);
    // Positive numbers get a blank in the sign place, which keeps the width at four: 1024 becomes
    // " 400" and -20 becomes "-014".
    std::string text(1, n < 0 ? '-' : ' ');
    const int magnitude = n < 0 ? -n : n;
    if (magnitude < 256) text += '0';
    if (magnitude < 16) text += '0';
    text += hexText(magnitude);
    return text;
}

std::string QKFontUtils::writePublishFontPathData(const std::vector<PathCommand>& pathData) {
    std::string text;
    for (const PathCommand& c : pathData) {
        switch (c.type) {
            case PathCommand::PATHDATA_TYPE_MOVE: text += 'M'; break;
            case PathCommand::PATHDATA_TYPE_CLOSEMOVE: text += 'm'; break;
            case PathCommand::PATHDATA_TYPE_LINE: text += 'L'; break;
            case PathCommand::PATHDATA_TYPE_CURVE:
                text += 'C';
                for (double v : {c.x1, c.y1, c.x2, c.y2, c.x3, c.y3}) text += writeNumber(scaled(v));
                // Goes on to the next command, past the x and y written below for moves and lines.
                // A curve record therefore takes 25 characters and the others 9.
                continue;
            default: continue;
        }
        text += writeNumber(scaled(c.x));
        text += writeNumber(scaled(c.y));
    }
    return text;
}

void QKFontUtils::writePublishGlyph(const FontRecord&, const GlyphRecord& glyph, aeris::XML& parent) {
    aeris::XML element = aeris::XML::parse("<glyph />");
    element.setAttribute("w", std::to_string(scaled(glyph.horizAdvert)));
    // The code is hexadecimal, 65 as "41". "NaN" survives the round trip because N is no
    // hexadecimal digit, so the reader gets NaN again.
    element.setAttribute("c", std::isfinite(glyph.charCode) ? hexText(static_cast<std::int64_t>(glyph.charCode))
                                                            : std::string("NaN"));
    element.setAttribute("p", writePublishFontPathData(glyph.pathData));
    // Walking kernArray keeps the pairs in a stable order, which the unordered map does not give.
    // A key absent from the map is written as 0, the result of scaled for NaN.
    for (const std::string& key : glyph.kernArray) {
        aeris::XML kern = aeris::XML::parse("<kern />");
        kern.setAttribute("b", key);
        auto found = glyph.kern.find(key);
        kern.setAttribute("k", std::to_string(scaled(found == glyph.kern.end() ? NAN : found->second)));
        element.appendChild(kern);
    }
    parent.appendChild(element);
}

std::int32_t QKFontUtils::readPathNumber(std::string_view data, std::size_t pos) {
    if (pos >= data.size()) return 0;
    const std::string_view digits = data.substr(pos + 1, 3);
    std::int32_t value = 0;
    for (char c : digits) {
        const int d = publishedDigit(c, 16);
        if (d < 0) break;
        value = value * 16 + d;
    }
    return data[pos] == '-' ? -value : value;
}

void QKFontUtils::processExternalFontPathData(GlyphRecord& glyph, std::string_view data, double unitsPerEm) {
    glyph.pathData.clear();
    aeris::Point current(0, 0);
    std::size_t off = 0;
    while (off < data.size()) {
        const char letter = data[off];
        PathCommand c;
        if (letter == 'M' || letter == 'm' || letter == 'L') {
            c.type = letter == 'M' ? PathCommand::PATHDATA_TYPE_MOVE
                     : letter == 'm' ? PathCommand::PATHDATA_TYPE_CLOSEMOVE
                                     : PathCommand::PATHDATA_TYPE_LINE;
            // With 2048 units, " 400" becomes 0.5. In a record cut off by the end of the data,
            // fields that are wholly absent read as 0, and the advance then ends the loop.
            c.x = readPathNumber(data, off + 1) / unitsPerEm;
            c.y = readPathNumber(data, off + 5) / unitsPerEm;
            current = aeris::Point(c.x, c.y);
            off += 9;
        } else if (letter == 'C') {
            c.type = PathCommand::PATHDATA_TYPE_CURVE;
            double* fields[] = {&c.x1, &c.y1, &c.x2, &c.y2, &c.x3, &c.y3};
            for (int i = 0; i < 6; ++i) *fields[i] = readPathNumber(data, off + 1 + 4 * i) / unitsPerEm;
            // The conversion needs the point where the curve begins, so current must still hold
            // the end of the previous command and is updated only afterwards.
            convertCubicCurveToQ(c, current);
            current = aeris::Point(c.x3, c.y3);
            off += 25;
        } else {
            // Without a known letter the record's length is unknown, so reading stops and keeps
            // the commands gathered so far.
            break;
        }
        glyph.pathData.push_back(std::move(c));
    }
}

GlyphPtr QKFontUtils::parseExternalGlyph(const aeris::XML& xml, double unitsPerEm) {
    auto glyph = std::make_shared<GlyphRecord>();
    glyph->horizAdvert = attributeInteger(xml, "w") / unitsPerEm;
    glyph->charCode = attributeInteger(xml, "c", 16);
    processExternalFontPathData(*glyph, xml.attribute("p"), unitsPerEm);
    const aeris::XMLList children = xml.elements();
    for (std::size_t i = 0; i < children.length(); ++i) {
        const aeris::XML kern = children[i];
        if (kern.localName() != "kern") continue;
        const std::string key = kern.attribute("b");
        glyph->kernArray.push_back(key);
        glyph->kern[key] = attributeInteger(kern, "k") / unitsPerEm;
    }
    return glyph;
}

FontPtr QKFontUtils::parseExternalFont(const aeris::XML& xml) {
    auto font = std::make_shared<FontRecord>();
    font->maxWidth = attributeInteger(xml, "advancewidth") / 2048;
    font->ascent = attributeInteger(xml, "ascent") / 2048;
    font->descant = attributeInteger(xml, "descant") / 2048;
    font->familyName = xml.attribute("family");
    const aeris::XMLList children = xml.elements();
    for (std::size_t i = 0; i < children.length(); ++i) {
        const aeris::XML child = children[i];
        if (child.localName() != "glyph") continue;
        GlyphPtr glyph = parseExternalGlyph(child, 2048);
        // A glyph with code 0 stays out of glyphArray; if several have that code, the last one is
        // kept.
        if (glyph->charCode == 0) font->missingGlyph = std::move(glyph);
        else font->glyphArray.push_back(std::move(glyph));
    }
    // The indexes refer to the finished list. emplace does not replace an entry, so the first of
    // several glyphs with the same code wins.
    for (std::size_t i = 0; i < font->glyphArray.size(); ++i)
        font->glyphLookup.emplace(codeKey(font->glyphArray[i]->charCode), static_cast<int>(i));
    return font;
}

std::string QKFontUtils::hexencodeArray(aeris::ByteArray& bytes) {
    std::string text;
    const auto data = bytes.bytes();
    text.reserve(data.size() * 2 + data.size() / 128);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Each byte is taken as signed and shifted by 128: 0x00 is written as "80" and 0xFF as
        // "7F".
        const int v = static_cast<std::int8_t>(data[i]) + 128;
        text += cHexCode[v >> 4];
        text += cHexCode[v & 15];
        if ((i + 1) % 128 == 0) text += '\r';
    }
    bytes.setPosition(data.size());
    return text;
}

aeris::ByteArrayPtr QKFontUtils::parseHexencodeArray(std::string_view text) {
    auto bytes = std::make_shared<aeris::ByteArray>();
    int high = -1;
    for (char c : text) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        // Line breaks are skipped, even between the two digits of a byte, and so are lower-case
        // letters, since only A to F count.
        if (d < 0) continue;
        if (high < 0) {
            high = d;
        } else {
            // Undoes the shift: "7F" is 127, less 128 is -1, masked to 0xFF. An unpaired last
            // digit writes nothing.
            bytes->writeByte(((high << 4 | d) - 128) & 0xFF);
            high = -1;
        }
    }
    return bytes;
}

}  // namespace editor::text
