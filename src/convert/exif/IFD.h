#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "convert/exif/Tags.h"

namespace convert::exif {

class ExifCursor;

// A field type the reader knows (1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL,
// 7 UNDEFINED, 9 SLONG, 10 SRATIONAL).
struct TagType {
    std::uint16_t id;
    const char* name;
    std::uint32_t size;
};

// One 12-byte entry. Its value: a text for ASCII (up to the first NUL), one number for a
// count of 1, else an array of `count` numbers; null for an unknown type and for a value
// that lies outside the block (a damaged entry, kept so the rest still reads).
class IFDEntry {
public:
    static const TagType* typeFor(std::uint16_t typeID);

    // Reads at the cursor, which ends at the next entry; offsets count from tiffStart.
    IFDEntry(ExifCursor& data, const TagTable* tagSet, std::size_t tiffStart);

    std::uint16_t tagID() const { return iTagID; }
    // The matching definitions of the table (none for an unknown tag).
    const std::vector<const TagDefinition*>& tag() const { return iTag; }
    // The table's field name, else "UnknownTag_0x..." (the number in lower-case hex).
    const std::string& tagName() const { return iTagName; }
    std::uint16_t typeID() const { return iTypeID; }
    const TagType* type() const { return iType; }
    std::uint32_t count() const { return iNumData; }
    const aeris::Value& data() const { return iData; }
    // Whether the value was refused as lying outside the block.
    bool damaged() const { return iDamaged; }

private:
    void readContent(ExifCursor& data);

    std::uint16_t iTagID = 0;
    std::vector<const TagDefinition*> iTag;
    std::string iTagName;
    std::uint16_t iTypeID = 0;
    const TagType* iType = nullptr;
    std::uint32_t iNumData = 0;
    aeris::Value iData = aeris::Value::null();
    bool iDamaged = false;
};

// One image file directory: its entries in file order and, by name, the values that are
// set (not null, not 0, not an empty text; a later entry of a name wins). An entry list
// cut short by the end of the block keeps the entries before it.
class IFD {
public:
    IFD(ExifCursor& data, const TagTable* tagSet, std::size_t tiffStart);

    std::size_t numEnt() const { return iNumEnt; }
    const std::vector<IFDEntry>& entries() const { return iEntries; }
    const TagTable* tagSet() const { return iTagSet; }
    std::string level() const { return iTagSet ? iTagSet->level() : ""; }
    // The first entry with the number or name; null when none has it.
    const IFDEntry* getEntryByTagID(std::uint16_t tagID) const;
    const IFDEntry* getEntryByTagName(const std::string& name) const;
    // A named value, null when the directory has none of that name.
    aeris::Value value(const std::string& name) const;
    bool hasValue(const std::string& name) const { return iValues.count(name) != 0; }
    void removeValue(const std::string& name) { iValues.erase(name); }
    const std::map<std::string, aeris::Value>& values() const { return iValues; }
    // The offset of the next directory, 0 for none (or when the block ends before it).
    std::uint32_t nextLink() const { return iNextLink; }
    // Whether the block ended inside this directory or one of its values was refused.
    bool damaged() const { return iDamaged; }

private:
    void readIFDEntries(ExifCursor& data, std::size_t tiffStart);

    std::size_t iNumEnt = 0;
    std::vector<IFDEntry> iEntries;
    const TagTable* iTagSet;
    std::map<std::string, aeris::Value> iValues;
    std::uint32_t iNextLink = 0;
    bool iDamaged = false;
};

}  // namespace convert::exif
