#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Value.h"
#include "editor/text/CFFCharStrings.h"

namespace editor::text {

class QKCFFCharstringVM;

// Reads the CFF table of an OpenType font (a font set) into a decoded record, decodes
// Type 2 charstrings into token lists through a QKCFFCharstringVM, and writes one font
// of a set back out as a self-contained subset.
//
// The decoded record is an aeris::Value map keyed by the KEY_ texts; arrays and maps in
// it are shared by reference, and the predefined charsets, encodings and the two default
// arrays (cDefaultFontBBox, cDefaultFontMatrix) are single shared arrays, so the writer
// tells an entry the font did not carry by identity. Byte buffers are ByteArray objects.
//
// Reading is all or nothing: after construction decoded() is a complete record or null.
// Hostile input ends in a refusal: INDEX counts and offsets are checked against the data
// before anything is allocated, charstring decoding is bounded in nesting, stack, stems
// and work per glyph, and a font set whose decoding met an error is never written.
// CID-keyed fonts are read, but decodeCharStrings and createSubsetCFFData answer none.
//
// Errors of the primitives, reader, fix-up and writer are aeris::Error with the texts
// "ZRCFFUtils.<operation>(): ..."; decoder and machine texts have no prefix.
// Not for use from several threads at once (iLastOffsetSize carries state).
class QKCFFUtils {
public:
    // --- keys of the decoded record ----------------------------------------------------
    static constexpr std::string_view KEY_CFF = "cff";
    static constexpr std::string_view KEY_HEADER = "header";
    static constexpr std::string_view KEY_VERSIONMAJOR = "verMajor";
    static constexpr std::string_view KEY_VERSIONMINOR = "verMinor";
    static constexpr std::string_view KEY_NAMEINDEX = "nameIndex";
    static constexpr std::string_view KEY_TOPDICTINDEX = "topDictIndex";
    static constexpr std::string_view KEY_PRIVATEDICTINDEX = "privateDictIndex";
    static constexpr std::string_view KEY_GSUBRS = "globalSubrs";
    static constexpr std::string_view KEY_STRINGINDEX = "stringIndex";
    static constexpr std::string_view KEY_VERSION = "version";
    static constexpr std::string_view KEY_NOTICE = "notice";
    static constexpr std::string_view KEY_COPYRIGHT = "copyright";
    static constexpr std::string_view KEY_FULLNAME = "fullName";
    static constexpr std::string_view KEY_FAMILYNAME = "familyName";
    static constexpr std::string_view KEY_WEIGHT = "weight";
    static constexpr std::string_view KEY_ISFIXEDPITCH = "isFixedPitch";
    static constexpr std::string_view KEY_ITALICANGLE = "italicAngle";
    static constexpr std::string_view KEY_UNDERLINEPOSITION = "underlinePosition";
    static constexpr std::string_view KEY_UNDERLINETHICKNESS = "underlineThickness";
    static constexpr std::string_view KEY_PAINTTYPE = "paintType";
    static constexpr std::string_view KEY_CHARSTRINGTYPE = "charstringType";
    static constexpr std::string_view KEY_FONTMATRIX = "fontMatrix";
    static constexpr std::string_view KEY_UNIQUEID = "uniqueID";
    static constexpr std::string_view KEY_FONTBBOX = "fontBBox";
    static constexpr std::string_view KEY_STROKEWIDTH = "strokeWidth";
    static constexpr std::string_view KEY_XUID = "xUID";
    static constexpr std::string_view KEY_CHARSET = "charset";
    static constexpr std::string_view KEY_CHARSETREVERSE = "charsetReverse";
    static constexpr std::string_view KEY_ENCODING = "encoding";
    static constexpr std::string_view KEY_CHARSTRINGS = "charStrings";
    static constexpr std::string_view KEY_PRIVATESIZE = "privateSize";
    static constexpr std::string_view KEY_PRIVATEOFFSET = "privateOffset";
    static constexpr std::string_view KEY_SYNTHETICBASE = "syntheticBase";
    static constexpr std::string_view KEY_POSTSCRIPT = "postScript";
    static constexpr std::string_view KEY_BASEFONTNAME = "baseFontName";
    static constexpr std::string_view KEY_BASEFONTBLEND = "baseFontBlend";
    static constexpr std::string_view KEY_BLUEVALUES = "blueValues";
    static constexpr std::string_view KEY_OTHERBLUES = "otherBlues";
    static constexpr std::string_view KEY_FAMILYBLUES = "familyBlues";
    static constexpr std::string_view KEY_FAMILYOTHERBLUES = "familyOtherBlues";
    static constexpr std::string_view KEY_BLUESCALE = "blueScale";
    static constexpr std::string_view KEY_BLUESHIFT = "blueShift";
    static constexpr std::string_view KEY_BLUEFUZZ = "blueFuzz";
    static constexpr std::string_view KEY_STDHW = "stdHW";
    static constexpr std::string_view KEY_STDVW = "stdVW";
    static constexpr std::string_view KEY_STEMSNAPH = "stemSnapH";
    static constexpr std::string_view KEY_STEMSNAPV = "stemSnapV";
    static constexpr std::string_view KEY_FORCEBOLD = "forceBold";
    static constexpr std::string_view KEY_LANGUAGEGROUP = "languageGroup";
    static constexpr std::string_view KEY_EXPANSIONFACTOR = "expansionFactor";
    static constexpr std::string_view KEY_INITIALRANDOMSEED = "initialRandomSeed";
    static constexpr std::string_view KEY_SUBRS = "localSubrs";
    static constexpr std::string_view KEY_DEFAULTWIDTHX = "defaultWidthX";
    static constexpr std::string_view KEY_NOMINALWIDTHX = "nominalWidthX";

    static constexpr std::string_view TOKEN_OPERATOR = "operator";
    static constexpr std::string_view TOKEN_OPERAND = "operand";
    static constexpr std::string_view CHARSTRINGTYPE_GLYPH = "glyph";
    static constexpr std::string_view CHARSTRINGTYPE_LOCALSUBR = "localSubr";
    static constexpr std::string_view CHARSTRINGTYPE_GLOBALSUBR = "globalSubr";

    // --- DICT operators: one byte, or 3072 + the byte after the escape 12 -------------
    static constexpr std::uint32_t cCFFOperator_version = 0;
    static constexpr std::uint32_t cCFFOperator_Notice = 1;
    static constexpr std::uint32_t cCFFOperator_FullName = 2;
    static constexpr std::uint32_t cCFFOperator_FamilyName = 3;
    static constexpr std::uint32_t cCFFOperator_Weight = 4;
    static constexpr std::uint32_t cCFFOperator_FontBBox = 5;
    static constexpr std::uint32_t cCFFOperator_BlueValues = 6;
    static constexpr std::uint32_t cCFFOperator_OtherBlues = 7;
    static constexpr std::uint32_t cCFFOperator_FamilyBlues = 8;
    static constexpr std::uint32_t cCFFOperator_FamilyOtherBlues = 9;
    static constexpr std::uint32_t cCFFOperator_StdHW = 10;
    static constexpr std::uint32_t cCFFOperator_StdVW = 11;
    static constexpr std::uint32_t cCFFOperator_escape = 12;
    static constexpr std::uint32_t cCFFOperator_UniqueID = 13;
    static constexpr std::uint32_t cCFFOperator_XUID = 14;
    static constexpr std::uint32_t cCFFOperator_charset = 15;
    static constexpr std::uint32_t cCFFOperator_Encoding = 16;
    static constexpr std::uint32_t cCFFOperator_CharStrings = 17;
    static constexpr std::uint32_t cCFFOperator_Private = 18;
    static constexpr std::uint32_t cCFFOperator_Subrs = 19;
    static constexpr std::uint32_t cCFFOperator_defaultWidthX = 20;
    static constexpr std::uint32_t cCFFOperator_nominalWidthX = 21;
    static constexpr std::uint32_t cCFFOperator_shortint = 28;
    static constexpr std::uint32_t cCFFOperator_longint = 29;
    static constexpr std::uint32_t cCFFOperator_BCD = 30;
    static constexpr std::uint32_t cCFFOperator_Copyright = 3072;
    static constexpr std::uint32_t cCFFOperator_isFixedPitch = 3073;
    static constexpr std::uint32_t cCFFOperator_ItalicAngle = 3074;
    static constexpr std::uint32_t cCFFOperator_UnderlinePosition = 3075;
    static constexpr std::uint32_t cCFFOperator_UnderlineThickness = 3076;
    static constexpr std::uint32_t cCFFOperator_PaintType = 3077;
    static constexpr std::uint32_t cCFFOperator_CharstringType = 3078;
    static constexpr std::uint32_t cCFFOperator_FontMatrix = 3079;
    static constexpr std::uint32_t cCFFOperator_StrokeWidth = 3080;
    static constexpr std::uint32_t cCFFOperator_BlueScale = 3081;
    static constexpr std::uint32_t cCFFOperator_BlueShift = 3082;
    static constexpr std::uint32_t cCFFOperator_BlueFuzz = 3083;
    static constexpr std::uint32_t cCFFOperator_StemSnapH = 3084;
    static constexpr std::uint32_t cCFFOperator_StemSnapV = 3085;
    static constexpr std::uint32_t cCFFOperator_ForceBold = 3086;
    static constexpr std::uint32_t cCFFOperator_LanguageGroup = 3089;
    static constexpr std::uint32_t cCFFOperator_ExpansionFactor = 3090;
    static constexpr std::uint32_t cCFFOperator_initialRandomSeed = 3091;
    static constexpr std::uint32_t cCFFOperator_SyntheticBase = 3092;
    static constexpr std::uint32_t cCFFOperator_PostScript = 3093;
    static constexpr std::uint32_t cCFFOperator_BaseFontName = 3094;
    static constexpr std::uint32_t cCFFOperator_BaseFontBlend = 3095;
    static constexpr std::uint32_t cCFFOperator_ROS = 3102;
    static constexpr std::uint32_t cCFFOperator_CIDFontVersion = 3103;
    static constexpr std::uint32_t cCFFOperator_CIDFontRevision = 3104;
    static constexpr std::uint32_t cCFFOperator_CIDFontType = 3105;
    static constexpr std::uint32_t cCFFOperator_CIDCount = 3106;
    static constexpr std::uint32_t cCFFOperator_UIDBase = 3107;
    static constexpr std::uint32_t cCFFOperator_FDArray = 3108;
    static constexpr std::uint32_t cCFFOperator_FDSelect = 3109;
    static constexpr std::uint32_t cCFFOperator_FontName = 3110;

    // --- Type 2 charstring operators -----------------------------------------------------
    static constexpr std::uint32_t cType2Operator_hstem = 1;
    static constexpr std::uint32_t cType2Operator_vstem = 3;
    static constexpr std::uint32_t cType2Operator_vmoveto = 4;
    static constexpr std::uint32_t cType2Operator_rlineto = 5;
    static constexpr std::uint32_t cType2Operator_hlineto = 6;
    static constexpr std::uint32_t cType2Operator_vlineto = 7;
    static constexpr std::uint32_t cType2Operator_rrcurveto = 8;
    static constexpr std::uint32_t cType2Operator_callsubr = 10;
    static constexpr std::uint32_t cType2Operator_return = 11;
    static constexpr std::uint32_t cType2Operator_endchar = 14;
    static constexpr std::uint32_t cType2Operator_hstemhm = 18;
    static constexpr std::uint32_t cType2Operator_hintmask = 19;
    static constexpr std::uint32_t cType2Operator_cntrmask = 20;
    static constexpr std::uint32_t cType2Operator_rmoveto = 21;
    static constexpr std::uint32_t cType2Operator_hmoveto = 22;
    static constexpr std::uint32_t cType2Operator_vstemhm = 23;
    static constexpr std::uint32_t cType2Operator_rcurveline = 24;
    static constexpr std::uint32_t cType2Operator_rlinecurve = 25;
    static constexpr std::uint32_t cType2Operator_vvcurveto = 26;
    static constexpr std::uint32_t cType2Operator_hhcurveto = 27;
    static constexpr std::uint32_t cType2Operator_callgsubr = 29;
    static constexpr std::uint32_t cType2Operator_vhcurveto = 30;
    static constexpr std::uint32_t cType2Operator_hvcurveto = 31;
    static constexpr std::uint32_t cType2Operator_and = 3075;
    static constexpr std::uint32_t cType2Operator_or = 3076;
    static constexpr std::uint32_t cType2Operator_not = 3077;
    static constexpr std::uint32_t cType2Operator_abs = 3081;
    static constexpr std::uint32_t cType2Operator_add = 3082;
    static constexpr std::uint32_t cType2Operator_sub = 3083;
    static constexpr std::uint32_t cType2Operator_div = 3084;
    static constexpr std::uint32_t cType2Operator_neg = 3086;
    static constexpr std::uint32_t cType2Operator_eq = 3087;
    static constexpr std::uint32_t cType2Operator_drop = 3090;
    static constexpr std::uint32_t cType2Operator_put = 3092;
    static constexpr std::uint32_t cType2Operator_get = 3093;
    static constexpr std::uint32_t cType2Operator_ifelse = 3094;
    static constexpr std::uint32_t cType2Operator_random = 3095;
    static constexpr std::uint32_t cType2Operator_mul = 3096;
    static constexpr std::uint32_t cType2Operator_sqrt = 3098;
    static constexpr std::uint32_t cType2Operator_dup = 3099;
    static constexpr std::uint32_t cType2Operator_exch = 3100;
    static constexpr std::uint32_t cType2Operator_index = 3101;
    static constexpr std::uint32_t cType2Operator_roll = 3102;
    static constexpr std::uint32_t cType2Operator_hflex = 3106;
    static constexpr std::uint32_t cType2Operator_flex = 3107;
    static constexpr std::uint32_t cType2Operator_hflex1 = 3108;
    static constexpr std::uint32_t cType2Operator_flex1 = 3109;

    // --- tables and defaults ---------------------------------------------------------------
    static const std::string_view cOperandNibbleValues[16];
    static const std::string_view* cStdStrings();  // 391 entries, indexed by SID
    static constexpr std::uint32_t cStdStringCount = 391;
    static const aeris::Value& cCharsetISO();
    static const aeris::Value& cCharsetExpert();
    static const aeris::Value& cCharsetExpertSubset();
    static const aeris::Value& cEncodingStd();
    static const aeris::Value& cEncodingExpert();
    static const aeris::Value& cDefaultFontMatrix();
    static const aeris::Value& cDefaultFontBBox();
    static constexpr std::int32_t cStdOffsetSize = 4;
    static constexpr bool cDefaultIsFixedPitch = false;
    static constexpr std::int32_t cDefaultItalicAngle = 0;
    static constexpr std::int32_t cDefaultUnderlinePosition = -100;
    static constexpr std::int32_t cDefaultUnderlineThickness = 50;
    static constexpr std::int32_t cDefaultPaintType = 0;
    static constexpr std::int32_t cDefaultCharStringType = 2;
    static constexpr std::int32_t cDefaultStrokeWidth = 0;
    static constexpr std::int32_t cDefaultCharset = 0;
    static constexpr std::int32_t cDefaultEncoding = 0;
    static constexpr double cDefaultBlueScale = 0.039625;
    static constexpr std::int32_t cDefaultBlueShift = 7;
    static constexpr std::int32_t cDefaultBlueFuzz = 1;
    static constexpr bool cDefaultForceBold = false;
    static constexpr std::int32_t cDefaultLanguageGroup = 0;
    static constexpr double cDefaultExpansionFactor = 0.06;
    static constexpr std::int32_t cDefaultInitialRandomSeed = 0;
    static constexpr std::int32_t cDefaultDefaultWidthX = 0;
    static constexpr std::int32_t cDefaultNominalWidthX = 0;

    // A DICT token: an operator with its code, or an operand (absent value for the
    // reserved bytes).
    struct DictToken {
        bool isOperator = false;
        aeris::Value value;
    };

    // An object that has read nothing (for the primitives alone).
    QKCFFUtils() = default;
    // Copies length bytes of data from offset (0: up to the end) and reads them as a font
    // set. A null data is the null-reference error; fewer bytes than length is EOFError
    // (data's position is kept either way). A font set that fails to read is no error:
    // isFontsetValid() is then false.
    QKCFFUtils(const aeris::ByteArrayPtr& data, std::uint32_t offset, std::uint32_t length);

    const aeris::Value& decoded() const { return iCffDataDecoded; }
    bool isFontsetValid() const { return !iCffDataDecoded.isNullOrUndefined(); }
    std::uint32_t getNumFontsInFontset() const;
    // Whether font fontNum carries the CID-keyed ROS operator.
    bool isCIDKeyed(std::uint32_t fontNum) const;

    // --- byte-level primitives (big-endian; a read past the end is EOFError) -------------
    void writeCard8(aeris::ByteArray& buffer, std::int32_t value) const;
    std::uint32_t readCard8(aeris::ByteArray& buffer) const;
    void writeCard16(aeris::ByteArray& buffer, std::int32_t value) const;
    std::uint32_t readCard16(aeris::ByteArray& buffer) const;
    void writeOffsetSize(aeris::ByteArray& buffer, std::uint32_t size) const;
    std::uint32_t readOffsetSize(aeris::ByteArray& buffer);
    void writeSID(aeris::ByteArray& buffer, std::uint32_t sid) const;
    std::uint32_t readSID(aeris::ByteArray& buffer) const;
    // size < 1 uses the OffSize read last.
    std::uint32_t readOffset(aeris::ByteArray& buffer, std::int32_t size = 0) const;
    void writeOffset(aeris::ByteArray& buffer, std::uint32_t offset, std::uint32_t size) const;
    // value: absent, a number or flag, or an array of them. Shortest integer forms, reals
    // as BCD of the shortest round-trip decimal text.
    void writeDictEntry(aeris::ByteArray& buffer, std::uint32_t op, const aeris::Value& value) const;
    // Every operand as a 5-byte integer, so the entry can be patched in place; returns the
    // position the entry starts at.
    std::uint32_t writeDictEntryAbsOffset(aeris::ByteArray& buffer, std::uint32_t op, const aeris::Value& value) const;
    DictToken readDictEntry(aeris::ByteArray& buffer) const;
    // items: an array of ByteArray; returns the byte count written.
    std::uint32_t writeIndex(aeris::ByteArray& buffer, const aeris::Value& items) const;
    // An array of new ByteArrays. OffSize must be 1..4, and the offsets must fit the data
    // before anything is allocated.
    aeris::Value readIndex(aeris::ByteArray& buffer);
    // Returns the position the INDEX starts at; strings absent: the font set's own.
    std::uint32_t writeStringIndex(aeris::ByteArray& buffer, const aeris::Value& strings = {}) const;
    void writeHeader(aeris::ByteArray& buffer) const;
    std::uint32_t readHeader(aeris::ByteArray& buffer, aeris::Value& out);
    std::uint32_t writeNameIndex(aeris::ByteArray& buffer, std::uint32_t index, std::string_view tag = {}) const;
    std::uint32_t readNameIndex(aeris::ByteArray& buffer, aeris::Value& out);
    aeris::Value getDeltaFromArray(const aeris::Value& values) const;
    aeris::Value getArrayFromDelta(const aeris::Value& deltas) const;
    std::int32_t getSIDForString(std::string_view text, const aeris::Value& strings = {}) const;
    std::string getStringForSID(std::int32_t sid, const aeris::Value& strings = {}) const;

    // Bias of a subroutine array: 107 below 1240 entries, 1131 below 33900, else 32768.
    static std::int32_t calcSubrBias(const aeris::Value& subrs);
    static std::int32_t subrBiasForCount(std::size_t count);

    // --- charstring decoding ---------------------------------------------------------------
    // Decodes charstring `index` of `kind` at nesting `level` into `decoded`, handing each
    // operator to vm. Errors inside the token loop end this charstring and are recorded in
    // decoded.errors; errors before it (nesting overflow, no such charstring) are raised.
    void decodeCharString(QKCFFCharstringVM& vm, CFFDecodeContext& decodeContext, CFFCharstringKind kind,
                          std::uint32_t index, CFFDecodedCharStrings& decoded, std::uint32_t level = 0) const;
    // Glyph 0, then every selected glyph of font fontNum that exists (others are dropped).
    // glyphs: an array (or map) of glyph indexes. None for an unread or CID-keyed set, a
    // bad fontNum, no vm, or a CharstringType other than 2.
    std::unique_ptr<CFFDecodedCharStrings> decodeCharStrings(QKCFFCharstringVM* vm, const aeris::Value& fontInfo,
                                                             const aeris::Value& glyphs,
                                                             std::uint32_t fontNum = 0) const;
    // Packs the reached subroutines and renumbers every call (shares and changes the
    // token lists of `decoded`; apply once).
    std::unique_ptr<CFFCharStringSet> fixupDecodedCharStrings(CFFDecodedCharStrings* decoded) const;

    // --- writing ---------------------------------------------------------------------------
    // One font of the set as a new CFF holding glyph 0 and the selected glyphs; null when
    // the set is unread or CID-keyed, arguments are bad, or any kept glyph or reached
    // subroutine failed to decode. A custom encoding raises.
    aeris::ByteArrayPtr createSubsetCFFData(QKCFFCharstringVM* vm, const aeris::Value& fontInfo,
                                            const aeris::Value& glyphs, std::string_view subsetTag = {},
                                            std::uint32_t fontNum = 0) const;
    // Null for no list; an integral operand outside -32768..32767 raises.
    aeris::ByteArrayPtr encodeCharString(const CFFTokenList* tokens) const;

private:
    struct ReducedStringSet;

    void readCFF(aeris::ByteArray& cff);
    std::uint32_t readTopDict(aeris::ByteArray& cff, aeris::Value& record);
    std::uint32_t readGlobalSubrs(aeris::ByteArray& cff, aeris::Value& record);
    std::uint32_t readPrivateDict(aeris::ByteArray& cff, aeris::Value& record);
    void resolveFont(aeris::ByteArray& cff, aeris::Value& topDict);
    void parseDict(aeris::ByteArray& dict, aeris::Value& out, const aeris::Value& strings, bool isTop,
                   aeris::ByteArray* cff, std::uint32_t privateOffset);
    void decodeType2CharStringForGlyphID(QKCFFCharstringVM& vm, const aeris::Value& fontInfo, std::uint32_t fontNum,
                                         std::uint32_t gid, CFFDecodedCharStrings& decoded) const;

    std::uint32_t writeTopDict(aeris::ByteArray& out, std::uint32_t font,
                               std::map<std::uint32_t, std::uint32_t>& patches, const ReducedStringSet& strings) const;
    std::uint32_t writePrivateDict(aeris::ByteArray& out, std::uint32_t font,
                                   std::map<std::uint32_t, std::uint32_t>& patches, const CFFCharStringSet& set) const;
    std::uint32_t writeSubrIndex(aeris::ByteArray& out, const std::vector<CFFTokenListPtr>& subrs) const;
    std::uint32_t writeCharSet(aeris::ByteArray& out, std::uint32_t font, const CFFCharStringSet& set,
                               const ReducedStringSet& strings) const;
    std::uint32_t writeCharStrings(aeris::ByteArray& out, std::uint32_t font, const CFFCharStringSet& set,
                                   const ReducedStringSet& strings) const;
    std::vector<std::uint32_t> getSortedSIDList(std::uint32_t font, const CFFTokenListMap& glyphs,
                                                bool includeNotdef) const;
    ReducedStringSet createReducedStringSet(std::uint32_t font, const std::vector<std::uint32_t>& sids) const;
    std::uint32_t lookupReducedSID(const aeris::Value& sidOrText, const ReducedStringSet& strings) const;

    std::uint32_t iLastOffsetSize = 0;
    std::uint32_t iAbsoluteOffsetSize = 0;
    aeris::Value iCffDataDecoded = nullptr;
    std::vector<bool> iCIDKeyed;
};

}  // namespace editor::text
