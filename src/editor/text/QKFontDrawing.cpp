/*
 * Turns glyph outlines into vector drawing calls and measures text with the same advances. Glyphs
 * are found by the decimal text of a UTF-16 code unit, and a unit the font lacks takes the missing
 * glyph, both for drawing and for width. drawString hands each glyph to drawGlyph and moves the
 * pen by advanceOf, which the measuring functions also go through, so one kerning rule serves
 * both. Outlines and advances are fractions of the em until they are multiplied by size here.
 * uncompressCMF stands apart: it unpacks a font file ahead of parsing.
 */
#include <charconv>
#include <cmath>

#include "aeris/core/Errors.h"
#include "aeris/display/Graphics.h"
#include "editor/text/QKFontUtils.h"

namespace editor::text {

void QKGraphicsTarget::moveTo(double x, double y) { graphics_.moveTo(x, y); }
void QKGraphicsTarget::lineTo(double x, double y) { graphics_.lineTo(x, y); }
void QKGraphicsTarget::curveTo(double cx, double cy, double ax, double ay) { graphics_.curveTo(cx, cy, ax, ay); }
void QKGraphicsTarget::beginFill(std::uint32_t colour, double alpha) { graphics_.beginFill(colour, alpha); }
void QKGraphicsTarget::endFill() { graphics_.endFill(); }

// Gives the shortest decimal form, so 65.0 becomes "65", the same text unitKey makes from code
// unit 65. The font readers file glyphs under this key and the drawing code looks them up with
// unitKey, so the two forms must keep matching up to 65535.
std::string QKFontUtils::codeKey(double code) {
    if (std::isnan(code)) return "NaN";
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, code);
    return std::string(buffer, result.ptr);
}

namespace {

// The longest result has five digits (65535), so the buffer always has room and the conversion
// result needs no error test.
std::string unitKey(char16_t unit) {
    char buffer[8];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<unsigned>(unit));
    return std::string(buffer, result.ptr);
}

// The glyph for a key; null when the font has none (the caller uses the missing glyph).
const GlyphRecord* lookupGlyph(const FontRecord& font, const std::string& key) {
    auto found = font.glyphLookup.find(key);
    if (found == font.glyphLookup.end()) return nullptr;
    // A negative index, one past the array or an empty slot means a broken table and throws,
    // unlike an absent key, which is normal and returns null.
    if (found->second < 0 || static_cast<std::size_t>(found->second) >= font.glyphArray.size() ||
        !font.glyphArray[found->second])
        throw aeris::TypeError("Glyph look-up names no glyph", aeris::errorIds::NULL_REFERENCE);
    return font.glyphArray[found->second].get();
}

const GlyphRecord& missingGlyphOf(const FontRecord& font) {
    if (!font.missingGlyph) throw aeris::TypeError("Font has no missing glyph", aeris::errorIds::NULL_REFERENCE);
    return *font.missingGlyph;
}

// The advance of a character before the one keyed `nextKey` (null: the last of a range).
double advanceOf(const FontRecord& font, const std::string& key, const std::string* nextKey) {
    const GlyphRecord* glyph = lookupGlyph(font, key);
    if (!glyph) return missingGlyphOf(font).horizAdvert;
    if (nextKey) {
        // A kern entry is the whole advance of the pair, not a correction to add: with an advance
        // of 0.6 and an entry of 0.55 the pen moves 0.55.
        auto kerned = glyph->kern.find(*nextKey);
        if (kerned != glyph->kern.end()) return kerned->second;
    }
    return glyph->horizAdvert;
}

// With kerned set this reads text[i + 1], so callers may pass true only while i + 1 is still
// inside their range.
double advanceAt(const FontRecord& font, std::u16string_view text, int i, bool kerned) {
    std::string key = unitKey(text[i]);
    if (!kerned) return advanceOf(font, key, nullptr);
    std::string next = unitKey(text[i + 1]);
    return advanceOf(font, key, &next);
}

// Clamps a caller's range to the text (the script language reads outside it as NaN).
void clampRange(std::u16string_view text, int& start, int& end) {
    const int n = static_cast<int>(text.size());
    start = std::max(0, std::min(start, n));
    end = std::max(0, std::min(end, n));
}

}  // namespace

// position is the top of the line, not the baseline; adding the ascent brings y = 0 of the outline
// down to the baseline. With ascent 0.8, size 10 and position.y 100, y = 0 lands at 108 and y =
// -0.8 at 100. A negative alpha means no fill is begun or ended here, which leaves filling to the
// caller.
void QKFontUtils::drawGlyph(const FontRecord& font, const GlyphRecord& glyph, double size,
                            const aeris::Point& position, QKVectorTarget& target, std::uint32_t colour, double alpha) {
    if (glyph.pathData.empty()) return;
    const bool filled = alpha >= 0;
    if (filled) target.beginFill(colour, alpha);
    auto mapX = [&](double x) { return x * size + position.x; };
    auto mapY = [&](double y) { return (y + font.ascent) * size + position.y; };
    // The first command gives only its point: whatever its type, it is taken as a move, and the
    // loop starts at the second.
    double startX = mapX(glyph.pathData[0].x), startY = mapY(glyph.pathData[0].y);
    double x = startX, y = startY;
    target.moveTo(startX, startY);
    for (std::size_t i = 1; i < glyph.pathData.size(); ++i) {
        const PathCommand& command = glyph.pathData[i];
        switch (command.type) {
            case PathCommand::PATHDATA_TYPE_MOVE:
                startX = x = mapX(command.x);
                startY = y = mapY(command.y);
                target.moveTo(x, y);
                break;
            case PathCommand::PATHDATA_TYPE_CLOSEMOVE:
                // The closing edge has to be drawn before startX and startY are overwritten with
                // the start of the next contour.
                target.lineTo(startX, startY);
                startX = x = mapX(command.x);
                startY = y = mapY(command.y);
                target.moveTo(x, y);
                break;
            case PathCommand::PATHDATA_TYPE_LINE:
                x = mapX(command.x);
                y = mapY(command.y);
                target.lineTo(x, y);
                break;
            case PathCommand::PATHDATA_TYPE_CURVE:
                if (command.qArray.empty()) {
                    // The fill begun above is still closed, so the target is left usable.
                    if (filled) target.endFill();
                    throw aeris::TypeError("Curve without its quadratic form", aeris::errorIds::NULL_REFERENCE);
                }
                // Points come in pairs, control point then end point; testing q + 1 keeps an odd
                // point at the end from causing a read past the array.
                for (std::size_t q = 0; q + 1 < command.qArray.size(); q += 2)
                    target.curveTo(mapX(command.qArray[q].x), mapY(command.qArray[q].y),
                                   mapX(command.qArray[q + 1].x), mapY(command.qArray[q + 1].y));
                x = mapX(command.x3);
                y = mapY(command.y3);
                break;
            default:
                break;
        }
    }
    // No later command closes the last contour, so it is closed here unless the pen already stands
    // at its start.
    if (x != startX || y != startY) target.lineTo(startX, startY);
    if (filled) target.endFill();
}

// pen belongs to the caller and is left behind the last character, spacing included, so another
// run can go on from there.
void QKFontUtils::drawString(std::u16string_view text, const FontRecord& font, double size, aeris::Point& pen,
                             QKVectorTarget& target, double spacing, std::uint32_t colour, double alpha) {
    if (text.empty()) return;
    std::string key = unitKey(text[0]);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool last = i + 1 == text.size();
        // The next key is needed for kerning and then becomes the current one, so each unit is
        // converted only once.
        std::string next = last ? std::string() : unitKey(text[i + 1]);
        const GlyphRecord* glyph = lookupGlyph(font, key);
        drawGlyph(font, glyph ? *glyph : missingGlyphOf(font), size, pen, target, colour, alpha);
        pen.x += advanceOf(font, key, last ? nullptr : &next) * size + spacing;
        key = std::move(next);
    }
}

// Kerning counts only between characters that both lie in the range: the last one takes its plain
// advance even when the text goes on. The widths of two adjoining ranges need not add up to the
// width of the whole.
double QKFontUtils::stringWidth(std::u16string_view text, int start, int end, const FontRecord& font, double size,
                                double spacing) {
    int from = start, to = end;
    clampRange(text, from, to);
    double sum = 0;
    for (int i = from; i < to; ++i) sum += advanceAt(font, text, i, i + 1 < to);
    return sum * size + (end - start - 1) * spacing;
}

// Advances come back in whole font units, rounded to the nearest: 0.5564 at 1000 units per em
// gives 556.
std::vector<double> QKFontUtils::createHorizAdvertArray(std::u16string_view text, int start, int end,
                                                        const FontRecord& font) {
    clampRange(text, start, end);
    std::vector<double> result;
    for (int i = start; i < end; ++i)
        result.push_back(std::floor(advanceAt(font, text, i, i + 1 < end) * font.unitsPerEm + 0.5));
    return result;
}

// Finds the caret position nearest to x by walking the character cells. With two cells 10 wide, x
// = 4 gives 0, x = 5 gives 1 because a tie goes right, and x = 17 gives 2. A negative x gives 0,
// and an x beyond the text gives its length.
int QKFontUtils::getOffsetForXPos(std::u16string_view text, double x, const FontRecord& font, double size,
                                  double spacing) {
    const int n = static_cast<int>(text.size());
    if (n == 0) return 0;
    double left = 0;
    for (int i = 0; i < n; ++i) {
        const double right = left + (advanceAt(font, text, i, i < n - 1) * size + spacing);
        if (x < right) {
            if (x - left < right - x) return i;
            if (i < n - 1) return i + 1;
        }
        left = right;
    }
    return n;
}

// The first eight bytes are stored uncompressed, and bytes 4 to 7 hold the little-endian length of
// the unpacked file with the header counted in. A declared length of 108 therefore means a body of
// 100 bytes.
aeris::ByteArrayPtr QKFontUtils::uncompressCMF(const aeris::ByteArray& data) {
    constexpr std::size_t kHeader = 8;
    if (data.length() < kHeader) throw aeris::IOError("Font file is too short", aeris::errorIds::DECOMPRESSION_FAILED);
    auto bytes = data.bytes();
    const std::size_t declared = std::size_t{bytes[4]} | std::size_t{bytes[5]} << 8 | std::size_t{bytes[6]} << 16 |
                                 std::size_t{bytes[7]} << 24;
    if (declared < kHeader) throw aeris::IOError("Font file length is damaged", aeris::errorIds::DECOMPRESSION_FAILED);
    aeris::ByteArray body(bytes.subspan(kHeader));
    // The length is the file's own claim, so it is capped at kMaxFontFileBytes before it is passed
    // on.
    body.uncompress(aeris::CompressionAlgorithm::ZLIB, std::min(declared - kHeader, kMaxFontFileBytes));
    auto result = std::make_shared<aeris::ByteArray>();
    // The header goes back in front, with only its first byte changed, so that offsets counted
    // from the start of the unpacked file hold.
    result->writeByte(0x46);
    result->writeBytes(aeris::ByteArray(bytes.subspan(1, kHeader - 1)));
    result->writeBytes(body);
    result->setPosition(0);
    return result;
}

}  // namespace editor::text
