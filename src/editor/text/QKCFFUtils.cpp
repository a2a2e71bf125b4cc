/*
 * Converts between CFF bytes and aeris values, one primitive at a time: cards, offsets, DICT
 * entries, INDEX blocks, header, names, string ids and delta arrays. The composite routines are
 * built on the small ones, so a name goes through writeNameIndex, writeIndex, writeOffset and then
 * the buffer, and reading runs the same way back. Each call works at the buffer's current position
 * and moves it on, so callers must read or write the parts in file order. The one piece of state
 * that steers a later read is iLastOffsetSize, set by readOffsetSize and used by readOffset when
 * no size is passed. Some writers return a start position and others a byte count, so check which
 * one before using the result.
 */
#include "editor/text/QKCFFUtils.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "editor/text/CFFInternal.h"
#include "editor/text/CFFTables.h"
#include "neb/core/NullReference.h"

namespace editor::text {

using aeris::ByteArray;
using aeris::ByteArrayPtr;
using aeris::Value;
using cff::newBuffer;
using cff::throwEndOfData;
using cff::toUInt;

namespace {

// Runs once per table, because its callers keep the result in a function-local static. Later calls
// hand out that same array, which is what makes comparison by identity possible.
Value sharedTable(const std::uint16_t* sids, std::size_t count) {
    std::vector<Value> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) items.emplace_back(static_cast<std::int32_t>(sids[i]));
    return Value::array(std::move(items));
}

// The longest leading decimal number of a BCD text; NaN when there is none.
double parseBCDText(const std::string& text) {
    // The scan stops at the first character that does not fit, so "1.2.3" gives 1.2 and ".5" gives
    // 0.5.
    std::size_t i = 0, n = text.size();
    if (i < n && text[i] == '-') ++i;
    std::size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    // A lone "-" or "." or an empty text has no digit and ends here, before strtod could turn it
    // into 0.
    if (digits == 0) return std::nan("");
    std::size_t end = i;
    if (i < n && text[i] == 'E') {
        std::size_t j = i + 1;
        if (j < n && text[j] == '-') ++j;
        std::size_t k = j;
        while (k < n && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
        // The exponent is taken only when at least one digit follows it: "1.5E-" is read as 1.5,
        // while "1.5E-3" is read whole.
        if (k > j) end = k;
    }
    std::string literal = text.substr(0, end);
    for (char& c : literal)
        if (c == 'E') c = 'e';
    return std::strtod(literal.c_str(), nullptr);
}

}  // namespace

// --- tables ----------------------------------------------------------------------------

const std::string_view QKCFFUtils::cOperandNibbleValues[16] = {"0", "1", "2", "3", "4",  "5", "6", "7",
                                                               "8", "9", ".", "E", "E-", "",  "-", ""};

const std::string_view* QKCFFUtils::cStdStrings() { return cff::kStandardStrings.data(); }

// Entry i is simply i, for SIDs 0 to 228 inclusive, so the 229 entries are counted out here
// instead of being copied from a stored table.
const Value& QKCFFUtils::cCharsetISO() {
    static const Value table = [] {
        std::vector<Value> items;
        for (std::int32_t sid = 0; sid <= 228; ++sid) items.emplace_back(sid);
        return Value::array(std::move(items));
    }();
    return table;
}
const Value& QKCFFUtils::cCharsetExpert() {
    static const Value table = sharedTable(cff::kCharsetExpert.data(), cff::kCharsetExpert.size());
    return table;
}
const Value& QKCFFUtils::cCharsetExpertSubset() {
    static const Value table = sharedTable(cff::kCharsetExpertSubset.data(), cff::kCharsetExpertSubset.size());
    return table;
}
const Value& QKCFFUtils::cEncodingStd() {
    static const Value table = sharedTable(cff::kEncodingStandard.data(), cff::kEncodingStandard.size());
    return table;
}
const Value& QKCFFUtils::cEncodingExpert() {
    static const Value table = sharedTable(cff::kEncodingExpert.data(), cff::kEncodingExpert.size());
    return table;
}
const Value& QKCFFUtils::cDefaultFontMatrix() {
    static const Value table = Value::array({0.001, 0, 0, 0.001, 0, 0});
    return table;
}
const Value& QKCFFUtils::cDefaultFontBBox() {
    static const Value table = Value::array({0, 0, 0, 0});
    return table;
}

// An unread set counts as zero fonts, but a decoded record whose top DICT entry is not an array
// raises the null-reference error.
std::uint32_t QKCFFUtils::getNumFontsInFontset() const {
    if (!isFontsetValid()) return 0;
    const Value& fonts = iCffDataDecoded[KEY_TOPDICTINDEX];
    if (!fonts.isArray()) neb::throwNullReference("topDictIndex");
    return static_cast<std::uint32_t>(fonts.size());
}

// A fontNum past the end answers false, so a false result does not prove that the font exists.
bool QKCFFUtils::isCIDKeyed(std::uint32_t fontNum) const { return fontNum < iCIDKeyed.size() && iCIDKeyed[fontNum]; }

// --- data types --------------------------------------------------------------------------

void QKCFFUtils::writeCard8(ByteArray& buffer, std::int32_t value) const { buffer.writeByte(value); }
std::uint32_t QKCFFUtils::readCard8(ByteArray& buffer) const { return buffer.readUnsignedByte(); }
void QKCFFUtils::writeCard16(ByteArray& buffer, std::int32_t value) const { buffer.writeShort(value); }
std::uint32_t QKCFFUtils::readCard16(ByteArray& buffer) const { return buffer.readUnsignedShort(); }
void QKCFFUtils::writeOffsetSize(ByteArray& buffer, std::uint32_t size) const {
    writeCard8(buffer, static_cast<std::int32_t>(size));
}
// Not const, unlike the other card readers: it remembers the size for later readOffset calls that
// pass none. readIndex and readHeader come through here too, so each of them replaces the
// remembered size.
std::uint32_t QKCFFUtils::readOffsetSize(ByteArray& buffer) {
    iLastOffsetSize = readCard8(buffer);
    return iLastOffsetSize;
}
void QKCFFUtils::writeSID(ByteArray& buffer, std::uint32_t sid) const {
    writeCard16(buffer, static_cast<std::int32_t>(sid));
}
std::uint32_t QKCFFUtils::readSID(ByteArray& buffer) const { return readCard16(buffer); }

// Big-endian, most significant byte first: 01 02 03 with size 3 gives 66051. If no size is passed
// and none has been read yet, n is 0, so nothing is consumed and the result is 0.
std::uint32_t QKCFFUtils::readOffset(ByteArray& buffer, std::int32_t size) const {
    std::int64_t n = size < 1 ? static_cast<std::int64_t>(iLastOffsetSize) : size;
    std::uint32_t value = 0;
    for (std::int64_t i = 0; i < n; ++i) value = (value << 8) | buffer.readUnsignedByte();
    return value;
}

// Three-byte offsets are refused here although readIndex accepts them. writeIndex picks only 1, 2
// or 4, so it never reaches the throw.
void QKCFFUtils::writeOffset(ByteArray& buffer, std::uint32_t offset, std::uint32_t size) const {
    switch (size) {
        case 1: buffer.writeByte(static_cast<std::int32_t>(offset)); break;
        case 2: buffer.writeShort(static_cast<std::int32_t>(offset)); break;
        case 4: buffer.writeUnsignedInt(offset); break;
        default: throw aeris::Error("ZRCFFUtils.writeOffset(): Illegal offset size specified");
    }
}

// --- DICT entries --------------------------------------------------------------------------

namespace {

// Gives the DICT writers one shape to loop over: an absent value becomes no operands, a single
// value becomes one.
std::vector<Value> operandList(const Value& value) {
    if (value.isNullOrUndefined()) return {};
    if (value.isArray()) return {value.items().begin(), value.items().end()};
    return {value};
}

double operandNumber(const Value& v) { return v.isBool() ? (v.asBool() ? 1 : 0) : v.asNumber(); }

// Two-byte operators are numbered from 3072, which is 0x0C00, so writing the code as a short puts
// out the escape byte 12 by itself. For example 3079 becomes 12, 7, and readDictEntry adds 3072
// back.
void writeOperator(ByteArray& buffer, std::uint32_t op) {
    if (op > 255)
        buffer.writeShort(static_cast<std::int32_t>(op));
    else
        buffer.writeByte(static_cast<std::int32_t>(op));
}

// Packs the decimal text two characters to a byte after the marker 30. The text 0.001 gives the
// nibbles 0 a 0 0 1 f, hence the bytes 0a 00 1f.
void writeReal(ByteArray& buffer, double number) {
    std::string text = aeris::numberToString(number);
    std::vector<std::uint8_t> nibbles;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
        if (c >= '0' && c <= '9')
            nibbles.push_back(static_cast<std::uint8_t>(c - '0'));
        else if (c == '.')
            nibbles.push_back(0xa);
        else if (c == 'E' && i + 1 < text.size() && text[i + 1] == '-')
            nibbles.push_back(0xc), ++i;
        else if (c == 'E')
            nibbles.push_back(0xb);
        else if (c == '-')
            nibbles.push_back(0xe);
    }
    // The f nibble ends the number and must always be present. A second one is added only to fill
    // the last byte: -0.5 gives e 0 a 5 f, padded to e0 a5 ff.
    nibbles.push_back(0xf);
    if (nibbles.size() % 2) nibbles.push_back(0xf);
    buffer.writeByte(static_cast<std::int32_t>(QKCFFUtils::cCFFOperator_BCD));
    for (std::size_t i = 0; i < nibbles.size(); i += 2) buffer.writeByte((nibbles[i] << 4) | nibbles[i + 1]);
}

}  // namespace

// Operands go out before the operator, as DICT data requires. An absent value therefore leaves the
// bare operator in the buffer, so callers who want no entry must not call this at all.
void QKCFFUtils::writeDictEntry(ByteArray& buffer, std::uint32_t op, const Value& value) const {
    for (const Value& operand : operandList(value)) {
        double number = operandNumber(operand);
        std::int32_t v = aeris::toInt32(number);
        // A number that does not survive the trip through int32, such as 0.5 or 3000000000, is
        // written as a real. The integer ranges below can then rely on v being exact.
        if (static_cast<double>(v) != number) {
            writeReal(buffer, number);
        } else if (v >= -107 && v <= 107) {
            buffer.writeByte(v + 139);
        } else if (v >= 108 && v <= 1131) {
            // The two-byte form holds v - 108 in ten bits. For 1000 that is 892, so the bytes are
            // 250 and 124, and reading gives 3 * 256 + 124 + 108 = 1000.
            buffer.writeByte(((v - 108) >> 8) + 247);
            buffer.writeByte((v - 108) & 0xFF);
        } else if (v >= -1131 && v <= -108) {
            // Mirrors the positive form with the sign carried by the first byte: -1000 becomes
            // 254, 124.
            buffer.writeByte(((-v - 108) >> 8) + 251);
            buffer.writeByte((-v - 108) & 0xFF);
        } else if (v >= -32768 && v <= 32767) {
            buffer.writeByte(static_cast<std::int32_t>(cCFFOperator_shortint));
            buffer.writeShort(v);
        } else {
            buffer.writeByte(static_cast<std::int32_t>(cCFFOperator_longint));
            buffer.writeInt(v);
        }
    }
    writeOperator(buffer, op);
}

// For values known only later. The fixed width means operand i has its four value bytes at start +
// 1 + 5 * i, so patching one never moves what follows. Unlike writeDictEntry, an absent value is
// an error here, because there would be nothing to patch.
std::uint32_t QKCFFUtils::writeDictEntryAbsOffset(ByteArray& buffer, std::uint32_t op, const Value& value) const {
    auto start = static_cast<std::uint32_t>(buffer.position());
    if (value.isNullOrUndefined()) neb::throwNullReference("value");
    for (const Value& operand : operandList(value)) {
        buffer.writeByte(static_cast<std::int32_t>(cCFFOperator_longint));
        buffer.writeInt(aeris::toInt32(operandNumber(operand)));
    }
    writeOperator(buffer, op);
    return start;
}

// Reads one token and leaves the buffer at the next. Bytes 22 to 27, 31 and 255 match no branch,
// so they come back as an operand with no value, and callers must expect that.
QKCFFUtils::DictToken QKCFFUtils::readDictEntry(ByteArray& buffer) const {
    DictToken token;
    std::uint32_t b0 = buffer.readUnsignedByte();
    token.isOperator = b0 <= 21;
    if (b0 >= 32 && b0 <= 246) {
        token.value = static_cast<std::int32_t>(b0) - 139;
    } else if (b0 >= 247 && b0 <= 250) {
        token.value =
            (static_cast<std::int32_t>(b0) - 247) * 256 + static_cast<std::int32_t>(buffer.readUnsignedByte()) + 108;
    } else if (b0 >= 251 && b0 <= 254) {
        token.value =
            -(static_cast<std::int32_t>(b0) - 251) * 256 - static_cast<std::int32_t>(buffer.readUnsignedByte()) - 108;
    } else if (b0 == cCFFOperator_shortint) {
        token.value = buffer.readShort();
    } else if (b0 == cCFFOperator_longint) {
        token.value = buffer.readInt();
    } else if (b0 == cCFFOperator_BCD) {
        std::string text;
        for (;;) {
            std::uint32_t byte = buffer.readUnsignedByte();
            std::string_view high = cOperandNibbleValues[byte >> 4];
            // Nibbles d and f both map to the empty text, so either ends the number. When the high
            // nibble ends it, the low one is ignored as padding.
            if (high.empty()) break;
            text += high;
            std::string_view low = cOperandNibbleValues[byte & 0xF];
            if (low.empty()) break;
            text += low;
        }
        token.value = parseBCDText(text);
    } else if (b0 <= 21) {
        token.value = b0 == cCFFOperator_escape ? 3072 + buffer.readUnsignedByte() : b0;
    }
    return token;
}

// --- INDEX, header, names ----------------------------------------------------------------------

std::uint32_t QKCFFUtils::writeIndex(ByteArray& buffer, const Value& items) const {
    if (!items.isArray()) neb::throwNullReference("items");
    std::size_t start = buffer.position();
    writeCard16(buffer, static_cast<std::int32_t>(items.size()));
    // An empty INDEX is just the two count bytes, with no offset size or offsets, and readIndex
    // stops at the same place.
    if (items.empty()) return static_cast<std::uint32_t>(buffer.position() - start);
    std::vector<ByteArrayPtr> objects;
    std::uint64_t total = 0;
    for (const Value& item : items.items()) {
        auto bytes = item.asObject<ByteArray>();
        if (!bytes) throw aeris::TypeError("ZRCFFUtils.writeIndex(): An item is not a byte array");
        total += bytes->length();
        objects.push_back(std::move(bytes));
    }
    // Offsets start at 1, so the last one is total + 1. That is why the limits are 254 and 65534:
    // with 254 bytes of data the final offset is 255 and still fits one byte.
    std::uint32_t offSize = total <= 254 ? 1 : total <= 65534 ? 2 : 4;
    writeOffsetSize(buffer, offSize);
    std::uint32_t offset = 1;
    writeOffset(buffer, offset, offSize);
    for (const auto& bytes : objects) {
        offset += static_cast<std::uint32_t>(bytes->length());
        writeOffset(buffer, offset, offSize);
    }
    // A second pass is needed because all offsets come before the first data byte.
    for (const auto& bytes : objects) buffer.writeBytes(bytes->bytes());
    return static_cast<std::uint32_t>(buffer.position() - start);
}

// Only the differences between offsets are used. The data is taken in sequence from right after
// the offset array, which leaves the buffer just behind the INDEX.
Value QKCFFUtils::readIndex(ByteArray& buffer) {
    std::uint32_t count = readCard16(buffer);
    Value result = Value::array();
    if (count == 0) return result;
    std::uint32_t offSize = readOffsetSize(buffer);
    if (offSize < 1 || offSize > 4) throw aeris::Error("ZRCFFUtils.readIndex(): Illegal offset size");
    // count is at most 65535, so count + 1 cannot wrap, and the product is taken in 64 bits.
    if (static_cast<std::uint64_t>(count + 1) * offSize > buffer.bytesAvailable()) throwEndOfData();
    std::vector<std::uint32_t> offsets(count + 1);
    for (auto& offset : offsets) offset = readOffset(buffer, static_cast<std::int32_t>(offSize));
    // A falling offset would make the unsigned length below wrap to a huge number. With the order
    // proven, the single span check that follows covers every object.
    for (std::uint32_t i = 0; i < count; ++i)
        if (offsets[i + 1] < offsets[i]) throwEndOfData();
    if (offsets[count] - offsets[0] > buffer.bytesAvailable()) throwEndOfData();
    std::vector<Value> objects;
    objects.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto object = newBuffer();
        std::uint32_t length = offsets[i + 1] - offsets[i];
        if (length > 0) buffer.readBytes(*object, 0, length);
        // Rewound so that whoever parses the object starts at its first byte.
        object->setPosition(0);
        objects.emplace_back(std::move(object));
    }
    return Value::array(std::move(objects));
}

// writeIndex returns a byte count, which is dropped here in favour of the start position, the
// value an offset is made from.
std::uint32_t QKCFFUtils::writeStringIndex(ByteArray& buffer, const Value& strings) const {
    auto start = static_cast<std::uint32_t>(buffer.position());
    writeIndex(buffer, strings.isNullOrUndefined() ? iCffDataDecoded[KEY_STRINGINDEX] : strings);
    return start;
}

// The third byte is the header's own length, and exactly four bytes are written, so the two must
// change together. The version bytes are copied from the font that was read.
void QKCFFUtils::writeHeader(ByteArray& buffer) const {
    const Value& header = iCffDataDecoded[KEY_HEADER];
    if (!header.isMap()) neb::throwNullReference("header");
    writeCard8(buffer, header[KEY_VERSIONMAJOR].asInt());
    writeCard8(buffer, header[KEY_VERSIONMINOR].asInt());
    writeCard8(buffer, 4);
    writeOffsetSize(buffer, cStdOffsetSize);
}

// Returns where the header ends and does not move there. Four bytes have been read by then, so a
// header starting at 0 with a stated size of 6 gives 6, and the caller must seek to skip the two
// extra bytes.
std::uint32_t QKCFFUtils::readHeader(ByteArray& buffer, Value& out) {
    Value header = Value::map();
    out.set(KEY_HEADER, header);
    header.set(KEY_VERSIONMAJOR, static_cast<std::int32_t>(readCard8(buffer)));
    header.set(KEY_VERSIONMINOR, static_cast<std::int32_t>(readCard8(buffer)));
    std::uint32_t hdrSize = readCard8(buffer);
    iAbsoluteOffsetSize = readOffsetSize(buffer);
    return static_cast<std::uint32_t>(buffer.position()) + hdrSize - 4;
}

// Writes an INDEX with one name in it and returns its byte count, not its position.
std::uint32_t QKCFFUtils::writeNameIndex(ByteArray& buffer, std::uint32_t index, std::string_view tag) const {
    std::string name = iCffDataDecoded[KEY_NAMEINDEX][index].asString();
    std::size_t tagChars = 0;
    // Counts characters instead of bytes by skipping UTF-8 continuation bytes. Only a tag of
    // exactly six characters is put in front, as in "ABCDEF+Name"; any other length is ignored
    // without an error.
    for (unsigned char c : tag) tagChars += (c & 0xC0) != 0x80;
    if (tagChars == 6) name = std::string(tag) + "+" + name;
    auto bytes = newBuffer();
    bytes->writeMultiByte(name, "us-ascii");
    return writeIndex(buffer, Value::array({Value(bytes)}));
}

// Returns the position after the INDEX, where the next structure begins.
std::uint32_t QKCFFUtils::readNameIndex(ByteArray& buffer, Value& out) {
    Value names = Value::array();
    out.set(KEY_NAMEINDEX, names);
    Value objects = readIndex(buffer);
    for (const Value& object : objects.items()) {
        auto bytes = object.asObject<ByteArray>();
        names.push(bytes->readUTFBytes(bytes->length()));
        bytes->setPosition(0);
    }
    return static_cast<std::uint32_t>(buffer.position());
}

// --- strings and deltas -----------------------------------------------------------------------

namespace {

// The byte arrays belong to the shared record, so the position is put back after reading and a
// lookup leaves no trace on them.
std::string textOf(const Value& item) {
    auto bytes = item.asObject<ByteArray>();
    if (!bytes) neb::throwNullReference("font string");
    std::size_t saved = bytes->position();
    bytes->setPosition(0);
    std::string text = bytes->readUTFBytes(bytes->length());
    bytes->setPosition(saved);
    return text;
}

}  // namespace

// Font strings are numbered after the 391 standard ones, so the third string of the font has SID
// 393. The standard list is searched first and the first match wins, so a duplicate resolves to
// the lowest SID.
std::int32_t QKCFFUtils::getSIDForString(std::string_view text, const Value& strings) const {
    for (std::uint32_t sid = 0; sid < cStdStringCount; ++sid)
        if (cStdStrings()[sid] == text) return static_cast<std::int32_t>(sid);
    if (strings.isArray()) {
        auto items = strings.items();
        for (std::size_t i = 0; i < items.size(); ++i)
            if (textOf(items[i]) == text) return static_cast<std::int32_t>(cStdStringCount + i);
    }
    throw aeris::Error("ZRCFFUtils.getSIDForString(): String not found");
}

// The reverse lookup: SID 393 reads strings[2]. A negative SID, or a font SID without a string
// list, gives an empty text where getSIDForString would raise.
std::string QKCFFUtils::getStringForSID(std::int32_t sid, const Value& strings) const {
    if (sid < 0) return {};
    if (static_cast<std::uint32_t>(sid) < cStdStringCount) return std::string(cStdStrings()[sid]);
    if (strings.isNullOrUndefined()) return {};
    return textOf(strings[static_cast<std::uint32_t>(sid) - cStdStringCount]);
}

// Keeps the first value and replaces each later one by its step from the one before: 10, 15, 30
// becomes 10, 5, 15. An empty array stays empty.
Value QKCFFUtils::getDeltaFromArray(const Value& values) const {
    if (!values.isArray()) neb::throwNullReference("values");
    Value result = Value::array();
    auto items = values.items();
    for (std::size_t i = 0; i < items.size(); ++i)
        result.push(i == 0 ? items[0] : Value(items[i].asNumber() - items[i - 1].asNumber()));
    return result;
}

// Undoes getDeltaFromArray by adding each step to the last sum in result, not to the previous
// delta: 10, 5, 15 gives back 10, 15, 30.
Value QKCFFUtils::getArrayFromDelta(const Value& deltas) const {
    if (!deltas.isArray()) neb::throwNullReference("deltas");
    Value result = Value::array();
    auto items = deltas.items();
    for (std::size_t i = 0; i < items.size(); ++i)
        result.push(i == 0 ? items[0] : Value(items[i].asNumber() + result.at(i - 1).asNumber()));
    return result;
}

// Charstrings store a subroutine number minus this bias, so with 1240 entries subroutine 0 is
// called by the operand -1131. Adding or removing subroutines can cross a limit and change the
// operand of every call.
std::int32_t QKCFFUtils::subrBiasForCount(std::size_t n) { return n < 1240 ? 107 : n < 33900 ? 1131 : 32768; }

std::int32_t QKCFFUtils::calcSubrBias(const Value& subrs) {
    if (!subrs.isArray()) neb::throwNullReference("subrs");
    return subrBiasForCount(subrs.size());
}

}  // namespace editor::text
