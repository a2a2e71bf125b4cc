// The subsetter: one font of a decoded set written back as a self-contained CFF.
#include <algorithm>
#include <cmath>

#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "editor/text/CFFInternal.h"
#include "editor/text/QKCFFCharstringVM.h"
#include "editor/text/QKCFFUtils.h"
#include "neb/core/NullReference.h"

namespace editor::text {

using aeris::ByteArray;
using aeris::ByteArrayPtr;
using aeris::Value;
using cff::newBuffer;
using cff::toUInt;
using Q = QKCFFUtils;
using PatchMap = std::map<std::uint32_t, std::uint32_t>;

// The strings a subset keeps: "index" in new-SID order (new SID = 391 + position).
struct QKCFFUtils::ReducedStringSet {
    Value index = Value::array();
    // Only SIDs from cStdStringCount upward get an entry here. Standard strings keep their number
    // in every CFF, so lookupReducedSID passes them through without consulting the map.
    std::map<std::uint32_t, std::uint32_t> lookup;         // source SID -> new SID
    std::map<std::uint32_t, std::uint32_t> reverseLookup;  // new SID -> source SID
};

namespace {

// How a dict value reaches the output: Present writes it unchanged, SID renumbers it for the
// reduced string set, and Delta turns an array into differences. The two NotDefault kinds leave
// the entry out when it equals the default, which a reader assumes for a missing entry.
enum class Write : std::uint8_t { Present, SID, Delta, NotDefault, NotDefaultArray };

// One output row. defaultValue matters only to NotDefault, while the array kind takes its default
// from defaultArrayFor.
struct WriteField {
    std::uint32_t op;
    std::string_view key;
    Write write;
    double defaultValue = 0;
};

// Row order is the order of entries in the written dict. Encoding, charset, CharStrings and
// Private are added by writeTopDict itself. A key marked SID must also be in the key list of
// createReducedStringSet, otherwise lookupReducedSID throws for a non-standard string.
constexpr WriteField kTopDictOut[] = {
    {Q::cCFFOperator_version, Q::KEY_VERSION, Write::SID},
    {Q::cCFFOperator_Notice, Q::KEY_NOTICE, Write::SID},
    {Q::cCFFOperator_FullName, Q::KEY_FULLNAME, Write::SID},
    {Q::cCFFOperator_FamilyName, Q::KEY_FAMILYNAME, Write::SID},
    {Q::cCFFOperator_Weight, Q::KEY_WEIGHT, Write::SID},
    {Q::cCFFOperator_FontBBox, Q::KEY_FONTBBOX, Write::NotDefaultArray},
    {Q::cCFFOperator_UniqueID, Q::KEY_UNIQUEID, Write::Present},
    {Q::cCFFOperator_XUID, Q::KEY_XUID, Write::Present},
    {Q::cCFFOperator_Copyright, Q::KEY_COPYRIGHT, Write::SID},
    {Q::cCFFOperator_isFixedPitch, Q::KEY_ISFIXEDPITCH, Write::NotDefault, 0},
    {Q::cCFFOperator_ItalicAngle, Q::KEY_ITALICANGLE, Write::NotDefault, Q::cDefaultItalicAngle},
    {Q::cCFFOperator_UnderlinePosition, Q::KEY_UNDERLINEPOSITION, Write::NotDefault, Q::cDefaultUnderlinePosition},
    {Q::cCFFOperator_UnderlineThickness, Q::KEY_UNDERLINETHICKNESS, Write::NotDefault, Q::cDefaultUnderlineThickness},
    {Q::cCFFOperator_PaintType, Q::KEY_PAINTTYPE, Write::NotDefault, Q::cDefaultPaintType},
    {Q::cCFFOperator_CharstringType, Q::KEY_CHARSTRINGTYPE, Write::NotDefault, Q::cDefaultCharStringType},
    {Q::cCFFOperator_FontMatrix, Q::KEY_FONTMATRIX, Write::NotDefaultArray},
    {Q::cCFFOperator_StrokeWidth, Q::KEY_STROKEWIDTH, Write::NotDefault, Q::cDefaultStrokeWidth},
    {Q::cCFFOperator_SyntheticBase, Q::KEY_SYNTHETICBASE, Write::Present},
    {Q::cCFFOperator_PostScript, Q::KEY_POSTSCRIPT, Write::SID},
    {Q::cCFFOperator_BaseFontName, Q::KEY_BASEFONTNAME, Write::SID},
    {Q::cCFFOperator_BaseFontBlend, Q::KEY_BASEFONTBLEND, Write::Delta},
};

// writePrivateDict handles Delta and Present and compares any other kind as a number, so SID or
// NotDefaultArray rows would not work here. Subrs is absent because its offset is not known until
// the dict has been written.
constexpr WriteField kPrivateDictOut[] = {
    {Q::cCFFOperator_BlueValues, Q::KEY_BLUEVALUES, Write::Delta},
    {Q::cCFFOperator_OtherBlues, Q::KEY_OTHERBLUES, Write::Delta},
    {Q::cCFFOperator_FamilyBlues, Q::KEY_FAMILYBLUES, Write::Delta},
    {Q::cCFFOperator_FamilyOtherBlues, Q::KEY_FAMILYOTHERBLUES, Write::Delta},
    {Q::cCFFOperator_BlueScale, Q::KEY_BLUESCALE, Write::NotDefault, Q::cDefaultBlueScale},
    {Q::cCFFOperator_BlueShift, Q::KEY_BLUESHIFT, Write::NotDefault, Q::cDefaultBlueShift},
    {Q::cCFFOperator_BlueFuzz, Q::KEY_BLUEFUZZ, Write::NotDefault, Q::cDefaultBlueFuzz},
    {Q::cCFFOperator_StdHW, Q::KEY_STDHW, Write::Present},
    {Q::cCFFOperator_StdVW, Q::KEY_STDVW, Write::Present},
    {Q::cCFFOperator_StemSnapH, Q::KEY_STEMSNAPH, Write::Delta},
    {Q::cCFFOperator_StemSnapV, Q::KEY_STEMSNAPV, Write::Delta},
    {Q::cCFFOperator_ForceBold, Q::KEY_FORCEBOLD, Write::NotDefault, 0},
    {Q::cCFFOperator_LanguageGroup, Q::KEY_LANGUAGEGROUP, Write::NotDefault, Q::cDefaultLanguageGroup},
    {Q::cCFFOperator_ExpansionFactor, Q::KEY_EXPANSIONFACTOR, Write::NotDefault, Q::cDefaultExpansionFactor},
    {Q::cCFFOperator_initialRandomSeed, Q::KEY_INITIALRANDOMSEED, Write::NotDefault, Q::cDefaultInitialRandomSeed},
    {Q::cCFFOperator_defaultWidthX, Q::KEY_DEFAULTWIDTHX, Write::NotDefault, Q::cDefaultDefaultWidthX},
    {Q::cCFFOperator_nominalWidthX, Q::KEY_NOMINALWIDTHX, Write::NotDefault, Q::cDefaultNominalWidthX},
};

// Turns booleans into 1 or 0 so that flags such as isFixedPitch and ForceBold can be compared with
// the numeric defaults in the tables.
double numberOf(const Value& v) { return v.isBool() ? (v.asBool() ? 1 : 0) : v.asNumber(); }

const Value& defaultArrayFor(std::string_view key) {
    return key == Q::KEY_FONTBBOX ? Q::cDefaultFontBBox() : Q::cDefaultFontMatrix();
}

}  // namespace

// Writes the parts in file order with placeholder offsets, then goes back and fills those in.
// Unusable arguments, decode errors or a failed fixup give nullptr, but errors thrown by the write
// helpers pass through to the caller. The string set has to exist before the top dict, charset and
// charstrings are written, since they all use its new SIDs.
ByteArrayPtr QKCFFUtils::createSubsetCFFData(QKCFFCharstringVM* vm, const Value& fontInfo, const Value& glyphs,
                                             std::string_view subsetTag, std::uint32_t fontNum) const {
    if (!isFontsetValid() || !vm || glyphs.isNullOrUndefined() || fontNum >= getNumFontsInFontset()) return nullptr;
    // A glyph the charset does not name could only be written under another glyph's name.
    const std::size_t named = iCffDataDecoded[KEY_TOPDICTINDEX][fontNum][KEY_CHARSET].size();
    Value selection = Value::array();
    // The unsigned conversion also rejects negative ids: -1 becomes 4294967295, which is never
    // below the charset size.
    auto keep = [&](const Value& v) {
        if (aeris::toUint32(v.asNumber()) < named) selection.push(v);
    };
    if (glyphs.isArray()) {
        for (const Value& v : glyphs.items()) keep(v);
    } else if (glyphs.isMap()) {
        // For a map the values are the glyph ids and the keys are ignored. Anything that is
        // neither array nor map leaves the selection empty.
        for (const auto& entry : glyphs.entries()) keep(entry.second);
    }
    auto decoded = decodeCharStrings(vm, fontInfo, selection, fontNum);
    if (!decoded || !decoded->errors.empty()) return nullptr;
    auto set = fixupDecodedCharStrings(decoded.get());
    if (!set) return nullptr;

    auto out = newBuffer();
    PatchMap patches;
    std::vector<std::uint32_t> sids = getSortedSIDList(fontNum, *set->glyph, true);
    ReducedStringSet strings = createReducedStringSet(fontNum, sids);

    writeHeader(*out);
    writeNameIndex(*out, fontNum, subsetTag);
    writeTopDict(*out, fontNum, patches, strings);
    writeStringIndex(*out, strings.index);
    writeSubrIndex(*out, set->globalSubr);
    std::uint32_t charsetOffset = writeCharSet(*out, fontNum, *set, strings);
    std::uint32_t charStringsOffset = writeCharStrings(*out, fontNum, *set, strings);
    // This must follow writeTopDict, which shifts every position in patches by the start of its
    // own data. The Subrs position added here is already absolute and would be spoiled by that
    // shift.
    std::uint32_t privateOffset = writePrivateDict(*out, fontNum, patches, *set);
    auto privateEnd = static_cast<std::uint32_t>(out->position());
    // The local subroutines directly follow the private dict but do not count towards its size,
    // which is why privateEnd is taken first.
    std::uint32_t localSubrStart = set->localSubr.empty() ? privateEnd : writeSubrIndex(*out, set->localSubr);

    // Writes the entry again over its placeholder. Both versions must take the same number of
    // bytes, or the data after the entry would be overwritten.
    auto patch = [&](std::uint32_t op, const Value& value) {
        out->setPosition(patches.at(op));
        writeDictEntryAbsOffset(*out, op, value);
    };
    patch(cCFFOperator_charset, charsetOffset);
    patch(cCFFOperator_CharStrings, charStringsOffset);
    // Private holds size, then offset. A dict running from 900 to 940 gives {40, 900}, and local
    // subroutines starting at 940 give a Subrs value of 40, because that offset counts from the
    // start of the private dict.
    patch(cCFFOperator_Private, Value::array({privateEnd - privateOffset, privateOffset}));
    if (patches.count(cCFFOperator_Subrs)) patch(cCFFOperator_Subrs, localSubrStart - privateOffset);
    out->setPosition(0);
    return out;
}

// Builds the dict in its own buffer because an INDEX states the length of its data ahead of the
// data. On entry patches must be empty: every position in it is treated as relative to this dict
// and shifted at the end.
std::uint32_t QKCFFUtils::writeTopDict(ByteArray& out, std::uint32_t font, PatchMap& patches,
                                       const ReducedStringSet& strings) const {
    auto start = static_cast<std::uint32_t>(out.position());
    const Value& top = iCffDataDecoded[KEY_TOPDICTINDEX][font];
    auto dict = newBuffer();
    for (const WriteField& field : kTopDictOut) {
        const Value& value = top[field.key];
        if (value.isNullOrUndefined()) continue;
        switch (field.write) {
            case Write::Present: writeDictEntry(*dict, field.op, value); break;
            case Write::SID: writeDictEntry(*dict, field.op, lookupReducedSID(value, strings)); break;
            case Write::Delta: writeDictEntry(*dict, field.op, getDeltaFromArray(value)); break;
            case Write::NotDefault:
                if (numberOf(value) != field.defaultValue) writeDictEntry(*dict, field.op, value);
                break;
            case Write::NotDefaultArray:
                if (!(value == defaultArrayFor(field.key))) writeDictEntry(*dict, field.op, value);
                break;
        }
    }
    // Standard encoding is the CFF default and needs no entry, and the predefined expert encoding
    // has the id 1. Any other encoding stops the whole subset with an error.
    const Value& encoding = top[KEY_ENCODING];
    if (encoding == cEncodingExpert())
        writeDictEntry(*dict, cCFFOperator_Encoding, 1);
    else if (!(encoding == cEncodingStd()))
        throw aeris::Error("ZRCFFUtils.writeTopDict(): Custom encoding not supported");
    // The -1 values only reserve room. The recorded positions count from the start of the dict
    // buffer until the loop below makes them absolute.
    patches[cCFFOperator_charset] = writeDictEntryAbsOffset(*dict, cCFFOperator_charset, -1);
    patches[cCFFOperator_CharStrings] = writeDictEntryAbsOffset(*dict, cCFFOperator_CharStrings, -1);
    patches[cCFFOperator_Private] = writeDictEntryAbsOffset(*dict, cCFFOperator_Private, Value::array({-1, -1}));

    auto p = static_cast<std::uint32_t>(out.position());
    std::uint32_t n = writeIndex(out, Value::array({Value(dict)}));
    // The dict is the only item, so it fills the last bytes of the INDEX. With p = 20, a dict of
    // 50 bytes and n = 55 (5 bytes of count, offset size and offsets), the data starts at 25, and
    // an entry at 30 in the dict moves to 55 in the output.
    const auto dataStart = static_cast<std::uint32_t>(p + n - dict->length());
    for (auto& [op, position] : patches) position += dataStart;
    return start;
}

// Writes straight into the output, unlike writeTopDict, so the Subrs position it records needs no
// shift. The returned start is the base for both the Private and the Subrs offsets.
std::uint32_t QKCFFUtils::writePrivateDict(ByteArray& out, std::uint32_t font, PatchMap& patches,
                                           const CFFCharStringSet& set) const {
    auto start = static_cast<std::uint32_t>(out.position());
    const Value& priv = iCffDataDecoded[KEY_PRIVATEDICTINDEX][font];
    for (const WriteField& field : kPrivateDictOut) {
        const Value& value = priv[field.key];
        if (value.isNullOrUndefined()) continue;
        if (field.write == Write::Delta)
            writeDictEntry(out, field.op, getDeltaFromArray(value));
        else if (field.write == Write::Present || numberOf(value) != field.defaultValue)
            writeDictEntry(out, field.op, value);
    }
    // Without local subroutines there is no Subrs entry and no patch, which is what
    // createSubsetCFFData tests before filling it in.
    if (!set.localSubr.empty()) patches[cCFFOperator_Subrs] = writeDictEntryAbsOffset(out, cCFFOperator_Subrs, -1);
    return start;
}

// Charstrings call subroutines by number, so the items must stay in vector order with none
// dropped. A null list still takes up a place in the array.
std::uint32_t QKCFFUtils::writeSubrIndex(ByteArray& out, const std::vector<CFFTokenListPtr>& subrs) const {
    auto start = static_cast<std::uint32_t>(out.position());
    Value items = Value::array();
    for (const auto& list : subrs) items.push(encodeCharString(list.get()));
    writeIndex(out, items);
    return start;
}

// Maps each decoded glyph id through the charset and returns source SIDs in ascending order, not
// the new ones. Callers that need output order must renumber and sort again.
std::vector<std::uint32_t> QKCFFUtils::getSortedSIDList(std::uint32_t font, const CFFTokenListMap& glyphs,
                                                        bool includeNotdef) const {
    const Value& charset = iCffDataDecoded[KEY_TOPDICTINDEX][font][KEY_CHARSET];
    std::vector<std::uint32_t> sids;
    for (const auto& [gid, list] : glyphs)
        if (gid != 0 || includeNotdef) sids.push_back(toUInt(charset[gid]));
    std::sort(sids.begin(), sids.end());
    return sids;
}

// Numbers the kept strings in the order they are first met: the top dict strings, then the glyph
// names by source SID. If the first two are source SIDs 600 and 500, they become 391 and 392, so
// new order can differ from source order.
QKCFFUtils::ReducedStringSet QKCFFUtils::createReducedStringSet(std::uint32_t font,
                                                                const std::vector<std::uint32_t>& sids) const {
    ReducedStringSet set;
    const Value& strings = iCffDataDecoded[KEY_STRINGINDEX];
    const Value& top = iCffDataDecoded[KEY_TOPDICTINDEX][font];
    auto add = [&](const Value& v) {
        if (v.isNullOrUndefined()) return;
        std::uint32_t sid =
            v.isString() ? static_cast<std::uint32_t>(getSIDForString(v.stringView(), strings)) : toUInt(v);
        // Standard strings are not stored in the file, and a string shared by the top dict and a
        // glyph name, or by two dict fields, is kept once under its first number.
        if (sid < cStdStringCount || set.lookup.count(sid)) return;
        const Value& bytes = strings[sid - cStdStringCount];
        if (!bytes.asObject<ByteArray>()) throw aeris::Error("ZRCFFUtils.createReducedStringSet(): String not found");
        // The number comes from the size before the push, which ties each new SID to its position
        // in the string INDEX.
        auto newSID = static_cast<std::uint32_t>(cStdStringCount + set.index.size());
        set.lookup[sid] = newSID;
        set.reverseLookup[newSID] = sid;
        set.index.push(bytes);
    };
    for (std::string_view key : {KEY_VERSION, KEY_NOTICE, KEY_COPYRIGHT, KEY_FULLNAME, KEY_FAMILYNAME, KEY_WEIGHT,
                                 KEY_POSTSCRIPT, KEY_BASEFONTNAME})
        add(top[key]);
    for (std::uint32_t sid : sids) add(sid);
    return set;
}

// Accepts either an SID or the text itself. The set must have been built for the same font, since
// a non-standard string that was not collected throws here.
std::uint32_t QKCFFUtils::lookupReducedSID(const Value& sidOrText, const ReducedStringSet& strings) const {
    std::uint32_t sid =
        sidOrText.isString()
            ? static_cast<std::uint32_t>(getSIDForString(sidOrText.stringView(), iCffDataDecoded[KEY_STRINGINDEX]))
            : toUInt(sidOrText);
    if (sid < cStdStringCount) return sid;
    auto found = strings.lookup.find(sid);
    if (found == strings.lookup.end()) throw aeris::Error("ZRCFFUtils.lookupReducedSID(): String not kept");
    return found->second;
}

// Lists the names of the glyphs from glyph 1 onward, as a CFF charset leaves glyph 0 implied. Its
// ascending order of new SIDs has to match writeCharStrings, or glyphs would take each other's
// names.
std::uint32_t QKCFFUtils::writeCharSet(ByteArray& out, std::uint32_t font, const CFFCharStringSet& set,
                                       const ReducedStringSet& strings) const {
    auto start = static_cast<std::uint32_t>(out.position());
    std::vector<std::uint32_t> sids;
    for (std::uint32_t sid : getSortedSIDList(font, *set.glyph, false)) sids.push_back(lookupReducedSID(sid, strings));
    // Renumbering can break the ascending order of the source SIDs, so the sort is needed a second
    // time.
    std::sort(sids.begin(), sids.end());

    auto format0 = newBuffer();
    writeCard8(*format0, 0);
    for (std::uint32_t sid : sids) writeSID(*format0, sid);

    // Format 2 stores runs at 4 bytes each, format 0 spends 2 bytes on each SID. Ten consecutive
    // SIDs take 5 bytes against 21, while three scattered ones take 13 against 7.
    auto format2 = newBuffer();
    writeCard8(*format2, 2);
    if (!sids.empty()) {
        std::uint32_t first = sids[0], left = 0;
        for (std::size_t i = 1; i < sids.size(); ++i) {
            // left counts the SIDs that follow first in the run, so 34, 35, 36, 50 becomes (34, 2)
            // and (50, 0).
            if (sids[i] == first + left + 1) {
                ++left;
            } else {
                writeSID(*format2, first);
                writeCard16(*format2, static_cast<std::int32_t>(left));
                first = sids[i];
                left = 0;
            }
        }
        // The loop writes a run only when the next one begins, so the last run is still open here.
        writeSID(*format2, first);
        writeCard16(*format2, static_cast<std::int32_t>(left));
    }
    out.writeBytes((format2->length() < format0->length() ? format2 : format0)->bytes());
    return start;
}

// Puts the charstrings in ascending order of new SID, the glyph order that writeCharSet describes.
// Glyph 0 is included this time; its SID of 0 sorts first and keeps .notdef at the front.
std::uint32_t QKCFFUtils::writeCharStrings(ByteArray& out, std::uint32_t font, const CFFCharStringSet& set,
                                           const ReducedStringSet& strings) const {
    auto start = static_cast<std::uint32_t>(out.position());
    const Value& reverse = iCffDataDecoded[KEY_TOPDICTINDEX][font][KEY_CHARSETREVERSE];
    std::vector<std::uint32_t> sids;
    for (std::uint32_t sid : getSortedSIDList(font, *set.glyph, true)) sids.push_back(lookupReducedSID(sid, strings));
    std::sort(sids.begin(), sids.end());
    Value items = Value::array();
    for (std::uint32_t newSID : sids) {
        // Goes back from new SID to source SID to glyph id, because the charset lookup and the
        // decoded glyphs still use source numbering.
        std::uint32_t sid = newSID < cStdStringCount ? newSID : strings.reverseLookup.at(newSID);
        auto gid = toUInt(reverse[std::to_string(sid)]);
        auto found = set.glyph->find(gid);
        if (found == set.glyph->end()) throw aeris::Error("ZRCFFUtils.writeCharStrings(): Glyph not decoded");
        items.push(encodeCharString(found->second.get()));
    }
    writeIndex(out, items);
    return start;
}

// Turns tokens back into Type 2 charstring bytes, picking the shortest form for each integer. A
// null list gives nullptr rather than an empty buffer.
ByteArrayPtr QKCFFUtils::encodeCharString(const CFFTokenList* tokens) const {
    if (!tokens) return nullptr;
    auto bytes = newBuffer();
    for (const CFFToken& token : tokens->tokens) {
        if (token.isOperator) {
            // Two-byte operators carry the escape byte 12 in their high byte: 3107 (0x0C23) is
            // written as 12, 35.
            if (token.op > 255)
                bytes->writeShort(static_cast<std::int32_t>(token.op));
            else
                bytes->writeByte(static_cast<std::int32_t>(token.op));
            // Hint mask bits must come directly after their operator, as a reader takes the next
            // bytes as mask data and not as tokens.
            if (token.mask) bytes->writeBytes(token.mask->bytes());
            continue;
        }
        const double v = token.value;
        const std::int32_t i = aeris::toInt32(v);
        // A value that the integer conversion changes is written as 16.16 fixed point after the
        // byte 255, so 1.5 becomes 98304. Fractions finer than 1/65536 are cut off.
        if (static_cast<double>(i) != v) {
            bytes->writeByte(255);
            bytes->writeInt(aeris::toInt32(v * 65536));
        } else if (i >= -107 && i <= 107) {
            // One byte, from 32 for -107 to 246 for 107.
            bytes->writeByte(i + 139);
        } else if (i >= 108 && i <= 1131) {
            // Two bytes, with the upper bits of the value less 108 in the first: 500 leaves 392,
            // written as 248, 136.
            bytes->writeByte(((i - 108) >> 8) + 247);
            bytes->writeByte((i - 108) & 255);
        } else if (i >= -1131 && i <= -108) {
            // Mirrors the positive range with its own lead bytes, 251 to 254: -500 becomes 252,
            // 136.
            bytes->writeByte(((-i - 108) >> 8) + 251);
            bytes->writeByte((-i - 108) & 255);
        } else if (i >= -32768 && i <= 32767) {
            // Three bytes, the marker 28 and a 16-bit integer: 2000 becomes 28, 7, 208.
            bytes->writeByte(28);
            bytes->writeShort(i);
        } else {
            // Reached by whole numbers outside 16 bits, such as 40000, for which a charstring has
            // no integer form.
            throw aeris::Error("ZRCFFUtils.encodeCharString(): Token value is out of range");
        }
    }
    bytes->setPosition(0);
    return bytes;
}

}  // namespace editor::text
