#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "aeris/core/Value.h"

// The runtime's binary object format, version 3 (readObject/writeObject): the types that
// settings and analytics files hold.
//
// Written: undefined, null, Booleans, numbers (a whole number from -2^28 to 2^28 - 1 as an
// integer, anything else as a double), strings, arrays (dense), maps as anonymous dynamic
// objects (keys in insertion order; an empty key cannot be written and is left out),
// `DateObject`s, `ByteArray`s and XML. Strings, traits and objects are sent by reference
// after their first appearance, so shared arrays and maps come back shared. A value that
// holds itself raises ArgumentError 2008 (a cycle of shared owners is never freed). Other
// objects raise TypeError.
//
// Read: all of the above, typed objects (read as maps of their sealed and dynamic
// members), arrays with named members (as maps: the named members, then the dense
// elements under "0", "1", ...), int, uint, double and object vectors (as arrays) and
// dictionaries (as maps, keys as text). Each value is read with reference tables of its
// own, as the runtime does for each call. The input is hostile: data that ends early (or
// a count of items that the rest cannot hold) is EOFError 2030; a bad marker, reference
// (one to a container still being read, which would hold itself, included), externalizable
// data and nesting deeper than `MAX_DEPTH` are IOError 2173. Nothing is allocated beyond what the input's
// length can justify: references that would copy far more text than the input holds are
// IOError 2173 too.
namespace aeris::amf3 {

inline constexpr int MAX_DEPTH = 256;

void write(std::vector<std::uint8_t>& out, const Value& value);
// Reads one value from `bytes`; `consumed` gets how many bytes it took.
Value read(std::span<const std::uint8_t> bytes, std::size_t& consumed);

}  // namespace aeris::amf3
