#pragma once

#include <memory>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Value.h"

// Small helpers shared by the reader, decoder and writer of the CFF library.
namespace editor::text::cff {

// A new, empty, big-endian buffer.
inline aeris::ByteArrayPtr newBuffer() {
    auto b = std::make_shared<aeris::ByteArray>();
    b->setEndian(aeris::Endian::BIG);
    return b;
}

// A value converted to an integer as offsets and SIDs are: fraction dropped, modulo 2^32.
inline std::uint32_t toUInt(const aeris::Value& v) { return aeris::toUint32(v.asNumber()); }

// The byte buffer's own end-of-data error.
[[noreturn]] inline void throwEndOfData() {
    throw aeris::EOFError("Error #2030: Read past the end of the data.", 2030);
}

}  // namespace editor::text::cff
