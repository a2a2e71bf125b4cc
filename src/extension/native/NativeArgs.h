#pragma once

// Reading the natives' arguments. Rectangles and points arrive as script objects read by
// property name ("x", "y", "width", "height"): the runtime's geometry objects, or any
// other object or plain map with those properties. Numbers are cut toward zero; a field
// that is missing, not a number, negative or beyond 32 bits refuses the whole argument.

#include <cstdint>
#include <span>
#include <string>

#include "aeris/ext/BitmapLock.h"
#include "aeris/ext/ByteArrayLock.h"
#include "aeris/ext/NativeValue.h"
#include "codec/PixelView.h"

namespace extension::native {

using aeris::ext::NativeValue;

// Argument i, or null when absent.
const NativeValue& argument(std::span<const NativeValue> args, std::size_t i);

// A plain number cut toward zero, refused when not finite or outside [low, high].
bool wholeInRange(double d, double low, double high, double& out);
bool wholeUint32(double d, std::uint32_t& out);

bool readRect(const NativeValue& value, codec::RectU32& out);
bool readPoint(const NativeValue& value, codec::PointU32& out);
bool readUint32(const NativeValue& value, std::uint32_t& out);  // whole or not, cut toward zero
bool readInt32(const NativeValue& value, std::int32_t& out);
bool readBool(const NativeValue& value, bool& out);
bool readPath(const NativeValue& value, std::string& out);  // a non-empty text

// A locked bitmap and the view of its pixels.
bool lockBitmap(const NativeValue& value, aeris::ext::BitmapLock& lock, codec::PixelView& view);
bool lockBytes(const NativeValue& value, aeris::ext::ByteArrayLock& lock);

}  // namespace extension::native
