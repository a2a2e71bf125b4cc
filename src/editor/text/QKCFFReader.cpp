// The font-set reader: header, names, Top DICTs with their charstrings, charsets and
// encodings, strings, global subroutines, Private DICTs with their local subroutines.
#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "editor/text/CFFInternal.h"
#include "editor/text/QKCFFUtils.h"
#include "neb/core/NullReference.h"

namespace editor::text {

using aeris::ByteArray;
using aeris::ByteArrayPtr;
using aeris::Value;
using cff::newBuffer;
using cff::toUInt;

namespace {

using Q = QKCFFUtils;

// How a DICT entry is stored.
enum class Store : std::uint8_t { Text, Operands, Op0, Flag, Delta, Private, Subrs };

// One row for a known operator: the key its entry gets in the dictionary and the way its operands
// are turned into a value.
struct DictField {
    std::uint32_t op;
    std::string_view key;
    Store store;
};

// An operator without a row is read and dropped with its operands. ROS has none either: parseDict
// turns it into the iCIDKeyed flag.
constexpr DictField kTopDict[] = {
    {Q::cCFFOperator_version, Q::KEY_VERSION, Store::Text},
    {Q::cCFFOperator_Notice, Q::KEY_NOTICE, Store::Text},
    {Q::cCFFOperator_FullName, Q::KEY_FULLNAME, Store::Text},
    {Q::cCFFOperator_FamilyName, Q::KEY_FAMILYNAME, Store::Text},
    {Q::cCFFOperator_Weight, Q::KEY_WEIGHT, Store::Text},
    {Q::cCFFOperator_FontBBox, Q::KEY_FONTBBOX, Store::Operands},
    {Q::cCFFOperator_UniqueID, Q::KEY_UNIQUEID, Store::Op0},
    {Q::cCFFOperator_XUID, Q::KEY_XUID, Store::Operands},
    {Q::cCFFOperator_charset, Q::KEY_CHARSET, Store::Op0},
    {Q::cCFFOperator_Encoding, Q::KEY_ENCODING, Store::Op0},
    {Q::cCFFOperator_CharStrings, Q::KEY_CHARSTRINGS, Store::Op0},
    {Q::cCFFOperator_Private, Q::KEY_PRIVATESIZE, Store::Private},
    {Q::cCFFOperator_Copyright, Q::KEY_COPYRIGHT, Store::Text},
    {Q::cCFFOperator_isFixedPitch, Q::KEY_ISFIXEDPITCH, Store::Flag},
    {Q::cCFFOperator_ItalicAngle, Q::KEY_ITALICANGLE, Store::Op0},
    {Q::cCFFOperator_UnderlinePosition, Q::KEY_UNDERLINEPOSITION, Store::Op0},
    {Q::cCFFOperator_UnderlineThickness, Q::KEY_UNDERLINETHICKNESS, Store::Op0},
    {Q::cCFFOperator_PaintType, Q::KEY_PAINTTYPE, Store::Op0},
    {Q::cCFFOperator_CharstringType, Q::KEY_CHARSTRINGTYPE, Store::Op0},
    {Q::cCFFOperator_FontMatrix, Q::KEY_FONTMATRIX, Store::Operands},
    {Q::cCFFOperator_StrokeWidth, Q::KEY_STROKEWIDTH, Store::Op0},
    {Q::cCFFOperator_SyntheticBase, Q::KEY_SYNTHETICBASE, Store::Op0},
    {Q::cCFFOperator_PostScript, Q::KEY_POSTSCRIPT, Store::Text},
    {Q::cCFFOperator_BaseFontName, Q::KEY_BASEFONTNAME, Store::Text},
    {Q::cCFFOperator_BaseFontBlend, Q::KEY_BASEFONTBLEND, Store::Delta},
};

constexpr DictField kPrivateDict[] = {
    {Q::cCFFOperator_BlueValues, Q::KEY_BLUEVALUES, Store::Delta},
    {Q::cCFFOperator_OtherBlues, Q::KEY_OTHERBLUES, Store::Delta},
    {Q::cCFFOperator_FamilyBlues, Q::KEY_FAMILYBLUES, Store::Delta},
    {Q::cCFFOperator_FamilyOtherBlues, Q::KEY_FAMILYOTHERBLUES, Store::Delta},
    {Q::cCFFOperator_StdHW, Q::KEY_STDHW, Store::Op0},
    {Q::cCFFOperator_StdVW, Q::KEY_STDVW, Store::Op0},
    {Q::cCFFOperator_Subrs, Q::KEY_SUBRS, Store::Subrs},
    {Q::cCFFOperator_defaultWidthX, Q::KEY_DEFAULTWIDTHX, Store::Op0},
    {Q::cCFFOperator_nominalWidthX, Q::KEY_NOMINALWIDTHX, Store::Op0},
    {Q::cCFFOperator_BlueScale, Q::KEY_BLUESCALE, Store::Op0},
    {Q::cCFFOperator_BlueShift, Q::KEY_BLUESHIFT, Store::Op0},
    {Q::cCFFOperator_BlueFuzz, Q::KEY_BLUEFUZZ, Store::Op0},
    {Q::cCFFOperator_StemSnapH, Q::KEY_STEMSNAPH, Store::Delta},
    {Q::cCFFOperator_StemSnapV, Q::KEY_STEMSNAPV, Store::Delta},
    {Q::cCFFOperator_ForceBold, Q::KEY_FORCEBOLD, Store::Flag},
    {Q::cCFFOperator_LanguageGroup, Q::KEY_LANGUAGEGROUP, Store::Op0},
    {Q::cCFFOperator_ExpansionFactor, Q::KEY_EXPANSIONFACTOR, Store::Op0},
    {Q::cCFFOperator_initialRandomSeed, Q::KEY_INITIALRANDOMSEED, Store::Op0},
};

template <std::size_t N>
const DictField* findField(const DictField (&table)[N], std::uint32_t op) {
    for (const DictField& field : table)
        if (field.op == op) return &field;
    return nullptr;
}

// NaN differs from 0 and so counts as true.
bool flagOf(const Value& op0) {
    double v = op0.asNumber();
    return !(v == 0);
}

}  // namespace

// Copies the font set out of data, so that offsets in it count from position 0 of the copy. A
// length of 0 takes everything from offset on. The position of data is put back on success and on
// failure. An error while copying leaves the constructor, while an aeris::Error from malformed
// content is caught in readCFF.
QKCFFUtils::QKCFFUtils(const ByteArrayPtr& data, std::uint32_t offset, std::uint32_t length) {
    auto cff = newBuffer();
    if (!data) neb::throwNullReference("data");
    std::size_t saved = data->position();
    data->setPosition(offset);
    try {
        if (length == 0) {
            if (data->bytesAvailable() > 0) data->readBytes(*cff, 0, data->bytesAvailable());
        } else {
            data->readBytes(*cff, 0, length);
        }
    } catch (...) {
        data->setPosition(saved);
        throw;
    }
    data->setPosition(saved);
    cff->setPosition(0);
    readCFF(*cff);
}

// Reads the tables in file order, each step returning the position where the next one starts;
// Private DICTs come last because they need the offsets and strings from the steps before. An
// aeris::Error at any step drops the whole record, so no half-read font set is left behind.
void QKCFFUtils::readCFF(ByteArray& cff) {
    try {
        iCffDataDecoded = Value::map();
        iCIDKeyed.clear();
        Value& record = iCffDataDecoded;
        cff.setPosition(0);
        cff.setPosition(readHeader(cff, record));
        cff.setPosition(readNameIndex(cff, record));
        cff.setPosition(readTopDict(cff, record));
        cff.setPosition(readGlobalSubrs(cff, record));
        cff.setPosition(readPrivateDict(cff, record));
        const Value& names = record[KEY_NAMEINDEX];
        const Value& tops = record[KEY_TOPDICTINDEX];
        const Value& privates = record[KEY_PRIVATEDICTINDEX];
        // One font is described by the same index in all three arrays, so they must be equally
        // long.
        if (!names.isArray() || !tops.isArray() || !privates.isArray()) neb::throwNullReference("index");
        if (names.size() != tops.size() || tops.size() != privates.size())
            throw aeris::Error(
                "ZRCFFUtils.readCFF(): name index, top dict index and private dict index are not of the same size");
        if (getNumFontsInFontset() == 0) throw aeris::Error("ZRCFFUtils.readCFF(): no fonts in fontset");
    } catch (const aeris::Error&) {
        iCffDataDecoded = nullptr;
        iCIDKeyed.clear();
    }
}

// Works in two passes: first it parses each Top DICT over its defaults, then resolveFont follows
// the offsets found there. The string index lies behind the Top DICTs but is read before they are
// parsed, since text entries are looked up in it.
std::uint32_t QKCFFUtils::readTopDict(ByteArray& cff, Value& record) {
    Value tops = Value::array();
    record.set(KEY_TOPDICTINDEX, tops);
    Value dicts = readIndex(cff);
    Value strings = readIndex(cff);
    record.set(KEY_STRINGINDEX, strings);
    for (const Value& item : dicts.items()) {
        auto dict = item.asObject<ByteArray>();
        dict->setPosition(0);
        Value top = Value::map();
        tops.push(top);
        top.set(KEY_FONTBBOX, cDefaultFontBBox());
        top.set(KEY_CHARSET, cDefaultCharset);
        top.set(KEY_ENCODING, cDefaultEncoding);
        top.set(KEY_ISFIXEDPITCH, cDefaultIsFixedPitch);
        top.set(KEY_ITALICANGLE, cDefaultItalicAngle);
        top.set(KEY_UNDERLINEPOSITION, cDefaultUnderlinePosition);
        top.set(KEY_UNDERLINETHICKNESS, cDefaultUnderlineThickness);
        top.set(KEY_PAINTTYPE, cDefaultPaintType);
        top.set(KEY_CHARSTRINGTYPE, cDefaultCharStringType);
        top.set(KEY_FONTMATRIX, cDefaultFontMatrix());
        top.set(KEY_STROKEWIDTH, cDefaultStrokeWidth);
        // The flag goes in before parseDict, which sets the last element when it meets ROS.
        iCIDKeyed.push_back(false);
        parseDict(*dict, top, strings, true, nullptr, 0);
    }
    // resolveFont moves the position to wherever the offsets lead; the global subroutines start
    // right after the strings, so that place is kept.
    std::size_t afterStrings = cff.position();
    for (const Value& top : tops.items()) {
        Value font = top;
        resolveFont(cff, font);
    }
    cff.setPosition(afterStrings);
    return static_cast<std::uint32_t>(afterStrings);
}

// Replaces the offsets and ids in top by the data they name: the charstrings, the charset, its
// reverse and the encoding. Charstrings come first because their count is the number of glyphs,
// which the charset data does not state.
void QKCFFUtils::resolveFont(ByteArray& cff, Value& top) {
    cff.setPosition(toUInt(top[KEY_CHARSTRINGS]));
    Value charStrings = readIndex(cff);
    top.set(KEY_CHARSTRINGS, charStrings);
    const std::size_t nGlyphs = charStrings.size();

    Value charset;
    double charsetId = top[KEY_CHARSET].asNumber();
    // 0, 1 and 2 name predefined charsets; another value is an offset from the start of the font
    // set.
    if (charsetId == 0) {
        charset = cCharsetISO();
    } else if (charsetId == 1) {
        charset = cCharsetExpert();
    } else if (charsetId == 2) {
        charset = cCharsetExpertSubset();
    } else {
        // Glyph 0 has SID 0 and is not stored, so the data starts with glyph 1.
        charset = Value::array({0});
        cff.setPosition(toUInt(top[KEY_CHARSET]));
        std::uint32_t format = readCard8(cff);
        if (format == 0) {
            for (std::size_t g = 1; g < nGlyphs; ++g) charset.push(readSID(cff));
        } else if (format == 1 || format == 2) {
            for (std::size_t g = 1; g < nGlyphs;) {
                std::uint32_t first = readSID(cff);
                // A range names its first SID and how many follow it: first 10 with nLeft 3 adds
                // 10, 11, 12 and 13 and moves g on by 4.
                std::uint32_t nLeft = format == 1 ? readCard8(cff) : readCard16(cff);
                for (std::uint32_t i = 0; i <= nLeft; ++i) charset.push(first + i);
                g += nLeft + 1;
            }
        }
    }
    top.set(KEY_CHARSET, charset);

    Value reverse = Value::map();
    auto sids = charset.items();
    for (std::size_t gid = 0; gid < sids.size(); ++gid) {
        std::string key = std::to_string(toUInt(sids[gid]));
        // A SID may belong to one glyph only; a repeat makes readCFF reject the whole font set.
        if (reverse.has(key)) throw aeris::Error("ZRCFFUtils.readTopDict(): GID already allocated for SID");
        reverse.set(key, static_cast<std::uint32_t>(gid));
    }
    top.set(KEY_CHARSETREVERSE, reverse);

    double encodingId = top[KEY_ENCODING].asNumber();
    // Just the two predefined encodings are filled in; a font with an encoding of its own gets
    // null.
    top.set(KEY_ENCODING, encodingId == 0 ? cEncodingStd() : encodingId == 1 ? cEncodingExpert() : Value(nullptr));
}

std::uint32_t QKCFFUtils::readGlobalSubrs(ByteArray& cff, Value& record) {
    record.set(KEY_GSUBRS, readIndex(cff));
    return static_cast<std::uint32_t>(cff.position());
}

// Adds one dictionary per Top DICT, even for a font without a Private entry, which keeps the
// defaults; indexes thus stay the same as in the Top DICT array.
std::uint32_t QKCFFUtils::readPrivateDict(ByteArray& cff, Value& record) {
    Value privates = Value::array();
    record.set(KEY_PRIVATEDICTINDEX, privates);
    const Value& tops = record[KEY_TOPDICTINDEX];
    if (!tops.isArray()) return static_cast<std::uint32_t>(cff.position());
    for (const Value& top : tops.items()) {
        Value priv = Value::map();
        privates.push(priv);
        priv.set(KEY_DEFAULTWIDTHX, cDefaultDefaultWidthX);
        priv.set(KEY_NOMINALWIDTHX, cDefaultNominalWidthX);
        priv.set(KEY_BLUESCALE, cDefaultBlueScale);
        priv.set(KEY_BLUESHIFT, cDefaultBlueShift);
        priv.set(KEY_BLUEFUZZ, cDefaultBlueFuzz);
        priv.set(KEY_FORCEBOLD, cDefaultForceBold);
        priv.set(KEY_LANGUAGEGROUP, cDefaultLanguageGroup);
        priv.set(KEY_EXPANSIONFACTOR, cDefaultExpansionFactor);
        priv.set(KEY_INITIALRANDOMSEED, cDefaultInitialRandomSeed);
        if (!top.has(KEY_PRIVATEOFFSET) || !top.has(KEY_PRIVATESIZE)) continue;
        std::uint32_t offset = toUInt(top[KEY_PRIVATEOFFSET]);
        std::uint32_t size = toUInt(top[KEY_PRIVATESIZE]);
        // The DICT gets a buffer of exactly its size, because parseDict stops at the end of the
        // data and would otherwise run on into what follows.
        auto dict = newBuffer();
        cff.setPosition(offset);
        if (size > 0) cff.readBytes(*dict, 0, size);
        dict->setPosition(0);
        parseDict(*dict, priv, record[KEY_STRINGINDEX], false, &cff, offset);
    }
    return static_cast<std::uint32_t>(cff.position());
}

// Reads DICT data to its end. A token cut off by the end, and operands that no operator
// follows, are dropped; so is everything after an entry whose own data runs out.
void QKCFFUtils::parseDict(ByteArray& dict, Value& out, const Value& strings, bool isTop, ByteArray* cff,
                           std::uint32_t privateOffset) {
    std::vector<Value> operands;
    try {
        for (;;) {
            // Operands come before their operator, so they pile up until one arrives. The normal
            // way out of this loop is the EOFError raised at the end of the data.
            DictToken token = readDictEntry(dict);
            if (!token.isOperator) {
                operands.push_back(token.value);
                continue;
            }
            std::uint32_t op = toUInt(token.value);
            if (isTop && op == cCFFOperator_ROS) iCIDKeyed.back() = true;
            const DictField* field = isTop ? findField(kTopDict, op) : findField(kPrivateDict, op);
            // An operator without operands passes a default Value on to the cases below.
            Value op0 = operands.empty() ? Value() : operands[0];
            if (field) {
                switch (field->store) {
                    case Store::Text:
                        out.set(field->key, getStringForSID(aeris::toInt32(op0.asNumber()), strings));
                        break;
                    case Store::Operands: out.set(field->key, Value::array(operands)); break;
                    case Store::Op0: out.set(field->key, op0); break;
                    case Store::Flag: out.set(field->key, flagOf(op0)); break;
                    // Delta arrays hold each number as the difference from the one before: 10 5 3
                    // means 10 15 18.
                    case Store::Delta: out.set(field->key, getArrayFromDelta(Value::array(operands))); break;
                    // The operands are size, then offset. With just one, no offset is stored and
                    // readPrivateDict leaves the font at its defaults.
                    case Store::Private:
                        out.set(KEY_PRIVATESIZE, op0);
                        if (operands.size() > 1) out.set(KEY_PRIVATEOFFSET, operands[1]);
                        break;
                    case Store::Subrs: {
                        std::size_t saved = cff->position();
                        // The offset counts from the start of the Private DICT, not of the font
                        // set: 150 in a DICT at 2000 means 2150. Only the Private table lists
                        // Subrs, so cff is not null here.
                        cff->setPosition(toUInt(op0) + privateOffset);
                        Value subrs;
                        try {
                            subrs = readIndex(*cff);
                        } catch (...) {
                            cff->setPosition(saved);
                            throw;
                        }
                        cff->setPosition(saved);
                        out.set(KEY_SUBRS, subrs);
                        break;
                    }
                }
            }
            // Cleared after unlisted operators too, so their operands do not reach the next one.
            operands.clear();
        }
    } catch (const aeris::EOFError&) {
        // the DICT's data is used up
    }
}

}  // namespace editor::text
