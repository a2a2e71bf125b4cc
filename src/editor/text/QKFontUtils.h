#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/display/Point.h"

namespace aeris {
class XML;
class Graphics;
}  // namespace aeris

namespace editor::text {

class QKCFFUtils;

// One outline step in em units (font units / units per em), y growing downward, the
// baseline at 0.
struct PathCommand {
    static constexpr int PATHDATA_TYPE_MOVE = 1;
    static constexpr int PATHDATA_TYPE_CLOSEMOVE = 2;  // close the subpath, then move
    static constexpr int PATHDATA_TYPE_LINE = 3;
    static constexpr int PATHDATA_TYPE_CURVE = 4;

    int type = 0;
    double x = 0, y = 0;                                  // moves and lines
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;  // a cubic curve
    // The curve as quadratic segments: (control, end) pairs; empty means absent.
    std::vector<aeris::Point> qArray;
};

struct GlyphRecord {
    // NaN: no character (an SVG glyph without "unicode").
    double charCode = std::numeric_limits<double>::quiet_NaN();
    double horizAdvert = 0;
    // Keyed by the decimal text of the following character's code: the whole advance to
    // use before that character.
    std::unordered_map<std::string, double> kern;
    std::vector<std::string> kernArray;
    double ascent = 0, descant = 0;
    std::vector<PathCommand> pathData;
};
using GlyphPtr = std::shared_ptr<GlyphRecord>;

// A loaded outline font; every length in em units.
struct FontRecord {
    double unitsPerEm = std::numeric_limits<double>::quiet_NaN();
    double ascent = 0, descant = 0, maxWidth = 0;
    std::vector<GlyphPtr> glyphArray;
    GlyphPtr missingGlyph;
    // Decimal text of a character code -> index into glyphArray.
    std::unordered_map<std::string, int> glyphLookup;
    std::string familyName;
    double underlinePos = std::numeric_limits<double>::quiet_NaN();
    double underlineThickness = std::numeric_limits<double>::quiet_NaN();
    std::shared_ptr<QKCFFUtils> cff;  // OpenType fonts: the reader over the CFF table
};
using FontPtr = std::shared_ptr<FontRecord>;

// Where the tables of an OpenType font lie in its uncompressed CMF file (the font list's
// numbers): otfOffset is absolute, the table offsets are from otfOffset, the three INDEX
// offsets from the CFF table (-1: no such INDEX).
struct QKFontOffsets {
    double otfOffset = 0, cffOffset = 0, cffLength = 0;
    double charStringOffset = 0, subrOffset = -1, gSubrOffset = -1;
    double hheaOffset = 0, hmtxOffset = 0, cmapOffset = 0;
};

// The three INDEXes of a CFF font, copied; offsets are 0-based positions in their data.
struct CFFOffsetArrays {
    int numGlyphs = 0;
    std::vector<std::uint32_t> chOffsetArray;
    std::vector<std::uint8_t> charStrArray;
    bool hasSubrs = false;  // false: the INDEX is absent or empty
    std::vector<std::uint32_t> subrOffsetArray;
    std::vector<std::uint8_t> subrArray;
    int lBias = 0;
    bool hasGSubrs = false;
    std::vector<std::uint32_t> gSubrOffsetArray;
    std::vector<std::uint8_t> gSubrArray;
    int gBias = 0;
};

// A charstring token: a number ("int") or an operator ("operand": its byte, or 1200 plus
// the byte after the escape 12).
struct CharStringValue {
    std::string_view type;
    double value = 0;
};

// What drawGlyph draws into: the platform's vector graphics or any other sink.
class QKVectorTarget {
public:
    virtual ~QKVectorTarget() = default;
    virtual void moveTo(double x, double y) = 0;
    virtual void lineTo(double x, double y) = 0;
    virtual void curveTo(double controlX, double controlY, double anchorX, double anchorY) = 0;
    virtual void beginFill(std::uint32_t colour, double alpha) = 0;
    virtual void endFill() = 0;
};

class QKGraphicsTarget final : public QKVectorTarget {
public:
    explicit QKGraphicsTarget(aeris::Graphics& graphics) : graphics_(graphics) {}
    void moveTo(double x, double y) override;
    void lineTo(double x, double y) override;
    void curveTo(double controlX, double controlY, double anchorX, double anchorY) override;
    void beginFill(std::uint32_t colour, double alpha) override;
    void endFill() override;

private:
    aeris::Graphics& graphics_;
};

// Glyph outlines of web fonts: reading OpenType CFF and SVG fonts into font records,
// measuring and drawing strings, and the published glyph-font form.
//
// Fonts arrive from the network and are read as hostile: the inflated file is bounded,
// every offset and count is checked against the data before it is used, and charstring
// interpretation is bounded in nesting, stack, storage and work per glyph and per font.
// A font that breaks a bound is refused with an aeris::Error; nothing is read outside
// the data. Not for several threads at once.
class QKFontUtils {
public:
    // --- limits on hostile fonts ------------------------------------------------------
    static constexpr std::size_t kMaxFontFileBytes = std::size_t{64} << 20;
    static constexpr int kMaxSubrNesting = 10;
    static constexpr int kMaxOperands = 48;
    static constexpr int kTransientCount = 32;
    static constexpr std::size_t kMaxTokensPerGlyph = 1 << 14;
    static constexpr std::size_t kMaxTokensPerFont = 1 << 23;
    static constexpr std::size_t kMaxCommandsPerFont = 1 << 20;

    // The decimal text of a character code, the key of glyphLookup and kern ("NaN" for
    // none).
    static std::string codeKey(double code);

    // --- measuring and drawing ---------------------------------------------------------
    // position: the top-left corner of the line box. alpha >= 0 fills with colour; a
    // negative or NaN alpha adds the outline to the caller's fill.
    static void drawGlyph(const FontRecord& font, const GlyphRecord& glyph, double size, const aeris::Point& position,
                          QKVectorTarget& target, std::uint32_t colour = 0, double alpha = -1);
    // Draws one line glyph by glyph, with pair kerning, and moves pen.x past it (plus
    // spacing after every character).
    static void drawString(std::u16string_view text, const FontRecord& font, double size, aeris::Point& pen,
                           QKVectorTarget& target, double spacing, std::uint32_t colour = 0, double alpha = -1);
    static double stringWidth(std::u16string_view text, int start, int end, const FontRecord& font, double size,
                              double spacing = 0);
    static std::vector<double> createHorizAdvertArray(std::u16string_view text, int start, int end,
                                                      const FontRecord& font);
    static int getOffsetForXPos(std::u16string_view text, double x, const FontRecord& font, double size,
                                double spacing = 0);
    // "F", bytes 1-7 of the header, then the inflated body (at most the header's length
    // less 8 and kMaxFontFileBytes). IOError (#2058) for a body that does not inflate.
    static aeris::ByteArrayPtr uncompressCMF(const aeris::ByteArray& data);

    // --- SVG fonts and curves ------------------------------------------------------------
    // Null for a glyph element without "horiz-adv-x".
    static GlyphPtr parseGlyph(const aeris::XML& glyph, double unitsPerEm = 2048);
    static int getCharCodeForUnicode(std::string_view text);
    static void processFontPathData(GlyphRecord& glyph, std::string_view pathText, double unitsPerEm = 2048);
    // Sets the command's qArray to four quadratic segments from previous (em units).
    static void convertCubicCurveToQ(PathCommand& command, const aeris::Point& previous);
    static PathCommand convertQCurveToCubic(double x0, double y0, double qx, double qy, double x, double y,
                                            double unitsPerEm = 2048);

    // --- OpenType CFF ----------------------------------------------------------------------
    static CFFOffsetArrays readCFFOffsetArrays(const aeris::ByteArray& data, int charStringOffset, int subrOffset,
                                               int gSubrOffset);
    // Reads one token at position of bytes[0, length).
    static void decodeCharStringValue(const std::uint8_t* bytes, std::size_t length, std::size_t& position,
                                      CharStringValue& token);
    static void parseCharStrings(FontRecord& font, const aeris::ByteArray& data, int charStringOffset, int subrOffset,
                                 int gSubrOffset, int hmtxOffset, const std::function<void()>& progressCallback);

    // --- whole fonts -------------------------------------------------------------------------
    static FontPtr parseOTFFont(const QKFontOffsets& offsets, const aeris::ByteArray& data,
                                const std::function<void()>& progressCallback = {});
    static FontPtr parseSVGFont(const aeris::XML& font);

    // --- the published glyph-font form (1/2048 em) ------------------------------------------
    static void writePublishGlyph(const FontRecord& font, const GlyphRecord& glyph, aeris::XML& parent);
    static std::string writePublishFontPathData(const std::vector<PathCommand>& pathData);
    // RangeError for a value outside -4095..4095, which the field cannot hold.
    static std::string writeNumber(std::int32_t n);
    static FontPtr parseExternalFont(const aeris::XML& xml);
    static GlyphPtr parseExternalGlyph(const aeris::XML& xml, double unitsPerEm = 2048);
    static void processExternalFontPathData(GlyphRecord& glyph, std::string_view data, double unitsPerEm = 2048);
    static std::int32_t readPathNumber(std::string_view data, std::size_t pos);
    static std::string hexencodeArray(aeris::ByteArray& bytes);
    static aeris::ByteArrayPtr parseHexencodeArray(std::string_view text);
};

}  // namespace editor::text
