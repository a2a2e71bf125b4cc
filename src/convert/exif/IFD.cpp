/*
 * Decodes TIFF directories into entries and a map of named values. The IFD constructor reads the
 * entry count, then builds one IFDEntry after another from the shared cursor, and last reads the
 * link to the next directory. Each entry may jump away to fetch its value but puts the cursor back
 * at the following entry, which the loop relies on. Sizes are checked before reading, so a bad
 * value marks damage and the rest is still read.
 */
#include "convert/exif/IFD.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "convert/exif/ExifCursor.h"

namespace convert::exif {

namespace {

// The last number is the bytes one value takes; multiplied by the count, it decides whether a
// value sits in its entry or elsewhere.
constexpr TagType kTypes[] = {
    {1, "BYTE", 1}, {2, "ASCII", 1}, {3, "SHORT", 2},     {4, "LONG", 4},
    {5, "RATIONAL", 8}, {7, "UNDEFINED", 1}, {9, "SLONG", 4}, {10, "SRATIONAL", 8},
};

constexpr std::size_t kEntrySize = 12;

// Set, as a script would test it: not null, not 0 (nor NaN), not an empty text.
bool truthy(const aeris::Value& value) {
    if (value.isNullOrUndefined()) return false;
    if (value.isNumber()) {
        const double number = value.asNumber();
        return number != 0 && !std::isnan(number);
    }
    if (value.isString()) return !value.asString().empty();
    return true;
}

aeris::Value readOne(ExifCursor& data, std::uint16_t typeID) {
    switch (typeID) {
        case 3: return aeris::Value(static_cast<double>(data.u16()));
        case 4: return aeris::Value(static_cast<double>(data.u32()));
        case 9: return aeris::Value(static_cast<double>(static_cast<std::int32_t>(data.u32())));
        case 5: {
            // Two separate statements fix the reading order, numerator first. 1 and 200 give
            // 0.005; a denominator of 0 gives infinity, or NaN for 0/0, which truthy() then treats
            // as unset.
            const double numerator = data.u32();
            const double denominator = data.u32();
            return aeris::Value(numerator / denominator);
        }
        case 10: {
            const double numerator = static_cast<std::int32_t>(data.u32());
            const double denominator = static_cast<std::int32_t>(data.u32());
            return aeris::Value(numerator / denominator);
        }
        default: return aeris::Value(static_cast<double>(data.u8()));
    }
}

}  // namespace

const TagType* IFDEntry::typeFor(std::uint16_t typeID) {
    for (const auto& type : kTypes)
        if (type.id == typeID) return &type;
    return nullptr;
}

IFDEntry::IFDEntry(ExifCursor& data, const TagTable* tagSet, std::size_t tiffStart) {
    if (!data.holds(data.position(), kEntrySize)) throw ExifTruncated();
    // Kept before anything is read, since the value may lie elsewhere or, for an unknown type, not
    // be read at all.
    const std::size_t next = data.position() + kEntrySize;
    iTagID = data.u16();
    const TagDefinition* definition = tagSet ? tagSet->find(iTagID) : nullptr;
    if (definition) iTag.push_back(definition);
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", iTagID);
    iTagName = definition && *definition->fieldName ? std::string(definition->fieldName)
                                                    : std::string("UnknownTag_") + hex;
    iTypeID = data.u16();
    iType = typeFor(iTypeID);
    iNumData = data.u32();
    // For example, 0x40000001 LONGs take 0x100000004 bytes, which in 32 bits would wrap to 4 and
    // pass as in place.
    if (iType) {
        // In 64 bits: a count near 2^32 must not wrap into a small in-place value.
        const std::uint64_t length = std::uint64_t{iNumData} * iType->size;
        // Up to four bytes are stored in the entry itself: two SHORTs fit, while a single RATIONAL
        // of 8 bytes is reached through an offset.
        if (length > 4) {
            const std::uint64_t offset = tiffStart + std::uint64_t{data.u32()};
            if (data.holds(offset, length)) {
                data.seek(offset);
                readContent(data);
            } else {
                iDamaged = true;
            }
        } else {
            readContent(data);
        }
    }
    data.seek(next);
}

void IFDEntry::readContent(ExifCursor& data) {
    if (iTypeID == 2) {
        auto bytes = data.take(iNumData);
        const void* nul = std::memchr(bytes.data(), 0, bytes.size());
        const std::size_t length = nul ? static_cast<const std::uint8_t*>(nul) - bytes.data() : bytes.size();
        iData = aeris::Value(std::string(reinterpret_cast<const char*>(bytes.data()), length));
        return;
    }
    if (iNumData == 1) {
        iData = readOne(data, iTypeID);
        return;
    }
    std::vector<aeris::Value> values;
    // The count is bounded by now, as its bytes were found to lie inside the block. A count of 0
    // gives an empty array, which truthy() accepts as set.
    values.reserve(iNumData);
    for (std::uint32_t i = 0; i < iNumData; ++i) values.push_back(readOne(data, iTypeID));
    iData = aeris::Value::array(std::move(values));
}

IFD::IFD(ExifCursor& data, const TagTable* tagSet, std::size_t tiffStart) : iTagSet(tagSet) {
    // The count as declared; entries() holds fewer when the block ends early.
    iNumEnt = data.u16();
    readIFDEntries(data, tiffStart);
}

void IFD::readIFDEntries(ExifCursor& data, std::size_t tiffStart) {
    for (std::size_t i = 0; i < iNumEnt; ++i) {
        if (!data.holds(data.position(), kEntrySize)) {
            iDamaged = true;
            return;
        }
        IFDEntry entry(data, iTagSet, tiffStart);
        if (entry.damaged()) iDamaged = true;
        // An unset value is skipped, not stored, so it does not erase an earlier value of the same
        // name.
        if (truthy(entry.data())) iValues[entry.tagName()] = entry.data();
        iEntries.push_back(std::move(entry));
    }
    // The link directly follows the last entry, so it is read only after the loop has passed every
    // declared entry.
    if (data.holds(data.position(), 4)) {
        iNextLink = data.u32();
    } else {
        iDamaged = true;
    }
}

const IFDEntry* IFD::getEntryByTagID(std::uint16_t tagID) const {
    for (const auto& entry : iEntries)
        if (entry.tagID() == tagID) return &entry;
    return nullptr;
}

const IFDEntry* IFD::getEntryByTagName(const std::string& name) const {
    for (const auto& entry : iEntries)
        if (entry.tagName() == name) return &entry;
    return nullptr;
}

aeris::Value IFD::value(const std::string& name) const {
    auto it = iValues.find(name);
    return it == iValues.end() ? aeris::Value::null() : it->second;
}

}  // namespace convert::exif
