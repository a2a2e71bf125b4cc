#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace convert::exif {

// One tag of a table: its number, the field name an entry takes and the standard's
// descriptive name.
struct TagDefinition {
    std::uint16_t id;
    const char* fieldName;
    const char* tagName;
};

// The tags of one directory kind, built into the reader (the Exif 2.2 tables).
class TagTable {
public:
    TagTable(const char* level, std::span<const TagDefinition> tags) : iLevel(level), iTags(tags) {}
    const char* level() const { return iLevel; }
    std::span<const TagDefinition> tags() const { return iTags; }
    // The definition of the number, null for a tag the table does not hold.
    const TagDefinition* find(std::uint16_t id) const;

private:
    const char* iLevel;
    std::span<const TagDefinition> iTags;
};

struct Tags_PRIMARY { static const TagTable& data(); };
struct Tags_THUMBNAIL { static const TagTable& data(); };
struct Tags_EXIF { static const TagTable& data(); };
struct Tags_GPS { static const TagTable& data(); };
struct Tags_INTEROPERABILITY { static const TagTable& data(); };

struct Tags {
    static constexpr const char* PRIMARY = "primary";
    static constexpr const char* EXIF = "exif";
    static constexpr const char* GPS = "gps";
    static constexpr const char* INTEROPERABILITY = "interoperability";
    static constexpr const char* THUMBNAIL = "thumbnail";
    // The table of a level name ("primary", "exif", "gps", "interoperability",
    // "thumbnail"); null for any other name.
    static const TagTable* getSet(std::string_view level);
};

}  // namespace convert::exif
