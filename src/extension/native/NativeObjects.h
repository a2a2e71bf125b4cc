#pragma once

// New runtime objects made by natives for their answers.

#include <cstdint>

#include "aeris/ext/NativeValue.h"

namespace extension::native {

// A byte array of `length` bytes (position 0); false beyond 32 bits or when it cannot be made.
bool makeByteArray(std::uint64_t length, aeris::ext::NativeValue& out);
// A transparent bitmap filled with 0; false for sizes beyond 31 bits.
bool makeBitmap(std::uint32_t width, std::uint32_t height, aeris::ext::NativeValue& out);
// Independent copies of a bitmap's pixels and of a byte array's bytes.
bool copyBitmap(const aeris::ext::NativeValue& source, aeris::ext::NativeValue& out);
bool copyByteArray(const aeris::ext::NativeValue& source, aeris::ext::NativeValue& out);

}  // namespace extension::native
