/*
 * Creates script objects through the runtime's constructors and fills copies through locks on both
 * sides. The copy functions build on the make functions and assign `out` only once the copy is
 * complete, so a failure leaves the caller's value as it was.
 */
#include "extension/native/NativeObjects.h"

#include <cstring>
#include <limits>

#include "aeris/ext/BitmapLock.h"
#include "aeris/ext/ByteArrayLock.h"

namespace extension::native {

using aeris::ext::NativeStatus;
using aeris::ext::NativeValue;

bool makeByteArray(std::uint64_t length, NativeValue& out) {
    // The length property is set as 32 bits; a larger value would be cut by the cast and yield a
    // shorter array.
    if (length > std::numeric_limits<std::uint32_t>::max()) return false;
    if (NativeValue::newObject("flarion.utils.ByteArray", {}, out) != NativeStatus::Ok) return false;
    return out.setProperty("length", NativeValue::fromUint32(std::uint32_t(length))) == NativeStatus::Ok;
}

bool makeBitmap(std::uint32_t width, std::uint32_t height, NativeValue& out) {
    constexpr std::uint32_t kMax = std::uint32_t(std::numeric_limits<std::int32_t>::max());
    if (width > kMax || height > kMax) return false;
    // The arguments are width, height, transparency and fill colour, in that order.
    const NativeValue args[] = {NativeValue::fromInt32(std::int32_t(width)),
                                NativeValue::fromInt32(std::int32_t(height)), NativeValue::fromBool(true),
                                NativeValue::fromUint32(0)};
    return NativeValue::newObject("flarion.display.BitmapData", args, out) == NativeStatus::Ok;
}

bool copyBitmap(const NativeValue& source, NativeValue& out) {
    aeris::ext::BitmapLock from;
    if (source.isNull() || source.acquireBitmap(from) != NativeStatus::Ok) return false;
    NativeValue copy;
    aeris::ext::BitmapLock to;
    if (!makeBitmap(from.width(), from.height(), copy) || copy.acquireBitmap(to) != NativeStatus::Ok) return false;
    // Rows are copied one by one because the two strides may differ; a pixel takes 4 bytes.
    for (std::uint32_t y = 0; y < from.height(); ++y)
        std::memcpy(to.bits() + y * to.stride(), from.bits() + y * from.stride(), std::size_t(from.width()) * 4);
    if (from.width() > 0 && from.height() > 0) to.invalidateRect(0, 0, from.width(), from.height());
    // The lock is given up before the copy is handed out.
    to.release();
    out = copy;
    return true;
}

bool copyByteArray(const NativeValue& source, NativeValue& out) {
    aeris::ext::ByteArrayLock from;
    if (source.isNull() || source.acquireByteArray(from) != NativeStatus::Ok) return false;
    NativeValue copy;
    if (!makeByteArray(from.length(), copy)) return false;
    aeris::ext::ByteArrayLock to;
    // The length is checked again after locking, so the memcpy below cannot run past the new
    // array.
    if (copy.acquireByteArray(to) != NativeStatus::Ok || to.length() != from.length()) return false;
    if (from.length()) std::memcpy(to.bytes(), from.bytes(), from.length());
    to.release();
    out = copy;
    return true;
}

}  // namespace extension::native
