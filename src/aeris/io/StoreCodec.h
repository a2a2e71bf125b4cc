#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "aeris/core/Value.h"

// The file format of the local shared store: a checked envelope around a compact
// encoding of one Value. Arrays and maps that occur several times are written once and
// referred to afterwards, so shared structures come back shared. XML is kept as markup,
// byte arrays as bytes; references to other objects cannot be kept and come back as null.
// A container that holds itself (at any depth) is never kept: reference counting could
// not free it.
namespace aeris::storeCodec {

// Raises Error for a value that holds itself.
std::string encode(const Value& value);

// nullopt when the bytes are not a whole, undamaged store: a wrong magic, a checksum or
// length that does not match, a container that refers to itself, or any malformed part.
// Never reads outside `bytes`.
std::optional<Value> decode(std::string_view bytes);

}  // namespace aeris::storeCodec
