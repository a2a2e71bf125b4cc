#pragma once

#include "aeris/core/Errors.h"

#include <string_view>

namespace aeris {

// Byte order of the multi-byte reads and writes of a data stream. The runtime calls the
// two orders "bigEndian" and "littleEndian"; the enumerators are shorter because the C
// library already claims BIG_ENDIAN and LITTLE_ENDIAN as macros.
enum class Endian : unsigned char { BIG, LITTLE };

inline const char* endianName(Endian endian) { return endian == Endian::BIG ? "bigEndian" : "littleEndian"; }

// The order named by the runtime's text; any other text is an ArgumentError (#2008).
inline Endian endianFromName(std::string_view name) {
    if (name == "bigEndian") return Endian::BIG;
    if (name == "littleEndian") return Endian::LITTLE;
    throw ArgumentError("Error #2008: Parameter endian has a value that is not allowed.",
                        errorIds::PARAMETER_NOT_ACCEPTED);
}

}  // namespace aeris
