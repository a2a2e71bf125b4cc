#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "aeris/core/Value.h"

// The file format of the local shared store: a checked envelope around a compact
// encoding of one Value. Arrays and maps that occur several times (or inside
// themselves) are written once and referred to afterwards, so shared and cyclic
// structures come back shared and cyclic. XML is kept as markup, byte arrays as bytes;
// references to other objects cannot be kept and come back as null.
namespace aeris::storeCodec {

std::string encode(const Value& value);

// nullopt when the bytes are not a whole, undamaged store: a wrong magic, a checksum or
// length that does not match, or any malformed part. Never reads outside `bytes`.
std::optional<Value> decode(std::string_view bytes);

}  // namespace aeris::storeCodec
