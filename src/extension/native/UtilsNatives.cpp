// The "utils" context's pixel, file and compression natives. Each reads and checks its
// arguments, locks what it needs and answers its failure value (null, false or −1)
// before changing anything when a check fails.

#include <cstring>
#include <limits>

#include "aeris/ext/NativeContext.h"
#include "codec/BitmapFiles.h"
#include "codec/Lz4Container.h"
#include "codec/PixelFormat.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/NativeArgs.h"
#include "extension/native/PackBits.h"
#include "extension/native/PixelTransfer.h"

namespace extension::native {

using aeris::ext::BitmapLock;
using aeris::ext::ByteArrayLock;
using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using Args = std::span<const NativeValue>;

namespace {

// Shared null answer. The natives that return an object use it for failure, while
// getPixelsBitmapEx and getScaledPixelsEx return it on success as well.
const NativeValue kNull = NativeValue::null();
NativeValue answer(bool ok) { return NativeValue::fromBool(ok); }

// Skips empty areas, so natives that accept a zero-sized rectangle, such as setPixelsEx, can call
// it without a test of their own.
void invalidate(BitmapLock& lock, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
    if (w > 0 && h > 0) lock.invalidateRect(x, y, w, h);
}

// A new runtime byte array of `length` bytes, position 0.
bool newByteArray(std::uint64_t length, NativeValue& out) {
    // The length property is set as a 32-bit value, so a larger size is refused before the cast
    // below could cut it: 4294967296 would otherwise become 0.
    if (length > std::numeric_limits<std::uint32_t>::max()) return false;
    // If setting the length fails afterwards, out already holds the new object, so callers must go
    // by the returned bool and not by out.
    if (NativeValue::newObject("flarion.utils.ByteArray", {}, out) != NativeStatus::Ok) return false;
    return out.setProperty("length", NativeValue::fromUint32(std::uint32_t(length))) == NativeStatus::Ok;
}

// A new transparent bitmap filled with 0.
bool newBitmap(std::uint32_t width, std::uint32_t height, NativeValue& out) {
    // The sizes are passed on as signed 32-bit integers; anything above 2147483647 would turn
    // negative in the casts below.
    if (width > std::uint32_t(std::numeric_limits<std::int32_t>::max()) ||
        height > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
        return false;
    const NativeValue args[] = {NativeValue::fromInt32(std::int32_t(width)),
                                NativeValue::fromInt32(std::int32_t(height)), NativeValue::fromBool(true),
                                NativeValue::fromUint32(0)};
    return NativeValue::newObject("flarion.display.BitmapData", args, out) == NativeStatus::Ok;
}

// A source and a target bitmap locked together for one pixel move (they may be the same).
struct LockedPair {
    // The views are filled from these locks, so the pair has to stay alive until the pixels are
    // moved and the target is invalidated.
    BitmapLock sourceLock, targetLock;
    codec::PixelView source, target;
    bool lock(const NativeValue& sourceValue, const NativeValue& targetValue) {
        // Locks the source first and tries the target only if that worked. Callers must not use
        // either view after a false.
        return lockBitmap(sourceValue, sourceLock, source) && lockBitmap(targetValue, targetLock, target);
    }
};

// False covers both a property that cannot be read and a value that does not convert to an
// unsigned integer; out is meant to be used only after true.
bool readUintProperty(const NativeValue& object, const char* name, std::uint32_t& out) {
    NativeValue v;
    return object.getProperty(name, v) == NativeStatus::Ok && v.toUint32(out) == NativeStatus::Ok;
}

// Arguments are bitmap, rectangle, byte array or null, and the convert flag. The answer is the
// array that was filled, whether it was passed in or made here.
NativeValue getPixelsEx(NativeContext&, Args args) {
    BitmapLock lock;
    codec::PixelView view;
    codec::RectU32 rect;
    bool convert = false;
    // The rectangle is held against the bitmap here, ahead of any allocation, so a bad one never
    // costs a new array.
    if (!lockBitmap(argument(args, 0), lock, view) || !readRect(argument(args, 1), rect) ||
        !readBool(argument(args, 3), convert) || !view.holds(rect))
        return kNull;
    NativeValue bytes = argument(args, 2);
    // A new array is sized for the whole bitmap, whatever the rectangle: 100 by 50 pixels give
    // 20000 bytes. The 64-bit product keeps large sizes from wrapping before newByteArray tests
    // them.
    if (bytes.isNull() && !newByteArray(std::uint64_t(view.width) * view.height * 4, bytes)) return kNull;
    ByteArrayLock out;
    if (!lockBytes(bytes, out)) return kNull;
    // An array passed in is not resized; its length goes along with the pointer so that
    // copyRectToBytes knows how much room there is.
    if (!copyRectToBytes(view, rect, {out.bytes(), out.length()}, convert)) return kNull;
    return bytes;
}

// Reads the pixels from the array's current position and moves that position past them on success,
// so successive calls can consume one stream of rectangles.
NativeValue setPixelsEx(NativeContext&, Args args) {
    BitmapLock lock;
    codec::PixelView view;
    codec::RectU32 rect;
    bool convert = false;
    std::uint32_t position = 0;
    const NativeValue& bytes = argument(args, 2);
    if (!lockBitmap(argument(args, 0), lock, view) || !readRect(argument(args, 1), rect) ||
        !readBool(argument(args, 3), convert) || !readUintProperty(bytes, "position", position))
        return answer(false);
    // Four bytes for each pixel: a 10 by 4 rectangle needs 160 bytes from the position on.
    const std::uint64_t count = rect.pixels() * 4;
    {
        ByteArrayLock in;
        // position is compared with the length first because the subtraction after it is unsigned
        // and would wrap. With length 200 and position 40, exactly 160 bytes remain, enough for a
        // count of 160; position 41 is refused.
        if (!lockBytes(bytes, in) || position > in.length() || in.length() - position < count) return answer(false);
        if (!copyBytesToRect(view, rect, {in.bytes() + position, std::size_t(count)}, convert)) return answer(false);
    }
    invalidate(lock, rect.x, rect.y, rect.width, rect.height);
    // Set only after the block above has ended the byte array's lock. The sum cannot exceed the
    // array's length, which the check in that block established.
    bytes.setProperty("position", NativeValue::fromUint32(std::uint32_t(position + count)));
    return answer(true);
}

// Answers null whether or not pixels were copied, so the script cannot tell from the result; the
// target bitmap is the real output.
NativeValue getPixelsBitmapEx(NativeContext&, Args args) {
    LockedPair bitmaps;
    codec::RectU32 rect;
    codec::PointU32 at;
    bool flag = false;
    if (!readBool(argument(args, 4), flag) || !readRect(argument(args, 1), rect)) return kNull;
    // The target point is optional: with null, at keeps the value it was constructed with.
    if (!argument(args, 3).isNull() && !readPoint(argument(args, 3), at)) return kNull;
    if (!bitmaps.lock(argument(args, 0), argument(args, 2))) return kNull;
    // The changed area has the source rectangle's size, because this copy does not scale, but lies
    // at the target point.
    if (copyPixelsBetween(bitmaps.source, rect, bitmaps.target, at))
        invalidate(bitmaps.targetLock, at.x, at.y, rect.width, rect.height);
    return kNull;
}

// Makes a bitmap of the given width and height and inflates the packed pixels into one rectangle
// of it; the rest keeps the 0 fill from newBitmap.
NativeValue uncompressBitmapDataEx(NativeContext&, Args args) {
    std::uint32_t width = 0, height = 0;
    codec::RectU32 rect;
    const NativeValue& bytes = argument(args, 0);
    if (bytes.isNull() || !readUint32(argument(args, 1), width) || !readUint32(argument(args, 2), height) ||
        !readRect(argument(args, 3), rect))
        return kNull;
    // Tested against the requested size before the bitmap exists, so a rectangle that does not fit
    // costs no allocation.
    if (!codec::rectInside(width, height, rect) || rect.empty()) return kNull;
    ByteArrayLock in;
    NativeValue bitmap;
    if (!lockBytes(bytes, in) || !newBitmap(width, height, bitmap)) return kNull;
    BitmapLock lock;
    codec::PixelView view;
    if (!lockBitmap(bitmap, lock, view)) return kNull;
    // When inflating fails the new bitmap is not handed out, so a partly filled one never reaches
    // the script.
    if (!inflateArgbIntoRect({in.bytes(), in.length()}, view, rect)) return kNull;
    invalidate(lock, 0, 0, view.width, view.height);
    return bitmap;
}

// Like getPixelsBitmapEx, but it takes both bitmaps first, requires the point, refuses an empty
// rectangle and reports the outcome.
NativeValue bitmapDataCopy(NativeContext&, Args args) {
    LockedPair bitmaps;
    codec::RectU32 rect;
    codec::PointU32 at;
    // The plain values are read before either bitmap is locked, so a malformed call ends without
    // taking a lock.
    if (!readRect(argument(args, 2), rect) || !readPoint(argument(args, 3), at) || rect.empty()) return answer(false);
    if (!bitmaps.lock(argument(args, 0), argument(args, 1))) return answer(false);
    if (!copyPixelsBetween(bitmaps.source, rect, bitmaps.target, at)) return answer(false);
    invalidate(bitmaps.targetLock, at.x, at.y, rect.width, rect.height);
    return answer(true);
}

NativeValue bitmapDataResample(NativeContext&, Args args) {
    LockedPair bitmaps;
    codec::RectU32 from, to;
    if (!readRect(argument(args, 2), from) || !readRect(argument(args, 3), to)) return answer(false);
    if (!bitmaps.lock(argument(args, 0), argument(args, 1))) return answer(false);
    // Both rectangles have their own size, and the scale follows from their ratio: 20 by 20 into
    // 10 by 10 halves the picture. The area to invalidate is therefore the target one.
    if (!resampleNearest(bitmaps.source, from, bitmaps.target, to)) return answer(false);
    invalidate(bitmaps.targetLock, to.x, to.y, to.width, to.height);
    return answer(true);
}

// An optional fifth argument, true, averages with the neighbours (scaleStepping).
NativeValue getScaledPixelsEx(NativeContext&, Args args) {
    LockedPair bitmaps;
    codec::RectU32 from, to;
    bool average = false;
    if (!readRect(argument(args, 1), from) || !readRect(argument(args, 3), to)) return kNull;
    if (!argument(args, 4).isNull() && !readBool(argument(args, 4), average)) return kNull;
    if (!bitmaps.lock(argument(args, 0), argument(args, 2))) return kNull;
    // Only the width and height of to are passed on; its x and y have no effect. The whole target
    // is invalidated rather than an area worked out from them.
    if (scaleStepping(bitmaps.source, from, bitmaps.target, to.width, to.height, average))
        invalidate(bitmaps.targetLock, 0, 0, bitmaps.target.width, bitmaps.target.height);
    return kNull;
}

// Packs a whole bitmap into a new byte array: allocate the largest size the container could need,
// write into it, then shorten the array to what was used.
NativeValue lz4Compress(NativeContext&, Args args) {
    BitmapLock lock;
    codec::PixelView view;
    // The pixels go to the compressor as one run of bytes, which is right only when rows follow
    // each other without padding, hence the demand for a tight view.
    if (!lockBitmap(argument(args, 0), lock, view) || !view.tight()) return kNull;
    const std::size_t size = std::size_t(view.width) * view.height * 4;
    if (size == 0) return kNull;
    // Read once and used for both the bound and the writing, so that the array is sized for the
    // same processor count the container is written with.
    const unsigned processors = codec::processorCount();
    NativeValue bytes;
    if (!newByteArray(codec::lz4ContainerBound(size, processors), bytes)) return kNull;
    std::size_t used = 0;
    {
        ByteArrayLock out;
        if (!lockBytes(bytes, out) ||
            !codec::writeLz4Container({view.bits, size}, {out.bytes(), out.length()}, used, processors)) {
            // The lock is given back by hand because clear changes the array, and this block's own
            // end would come only after that call.
            out.release();
            bytes.callMethod("clear", {});
            return kNull;
        }
    }
    // Shortening has to wait until the block above has ended the lock. used fits 32 bits because
    // it lies within an array that newByteArray already limited.
    if (bytes.setProperty("length", NativeValue::fromUint32(std::uint32_t(used))) != NativeStatus::Ok) return kNull;
    return bytes;
}

// The bitmap must already have the size of the packed picture; nothing is scaled or cropped.
NativeValue lz4Uncompress(NativeContext&, Args args) {
    BitmapLock lock;
    codec::PixelView view;
    ByteArrayLock in;
    if (!lockBytes(argument(args, 0), in) || !lockBitmap(argument(args, 1), lock, view)) return answer(false);
    const std::span<const std::uint8_t> container(in.bytes(), in.length());
    const std::uint64_t size = std::uint64_t(view.width) * view.height * 4;
    // The size the container gives must match the bitmap exactly: a 64 by 64 bitmap takes only a
    // container of 16384 bytes. This is settled before any pixel is written.
    if (size == 0 || codec::lz4ContainerSize(container) != size) return answer(false);
    if (view.tight()) {
        // Rows without padding let the container unpack straight into the bitmap, sparing a second
        // buffer.
        if (!codec::readLz4Container(container, std::span<std::uint8_t>(view.bits, std::size_t(size))))
            return answer(false);
    } else {
        // With padded rows the data is unpacked into a buffer first and then laid out row by row,
        // since a single run of bytes would spill into the padding.
        std::vector<std::uint8_t> data;
        if (!codec::readLz4Container(container, data)) return answer(false);
        copyBytesToRect(view, codec::RectU32{0, 0, view.width, view.height}, data, false);
    }
    invalidate(lock, 0, 0, view.width, view.height);
    return answer(true);
}

// Replaces the whole content of a byte array, which is only touched once the new content
// is ready.
bool replaceContent(const NativeValue& bytes, const std::vector<std::uint8_t>& content, std::uint32_t position) {
    if (content.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    // The length is set before the lock is taken, so that the pointer obtained below belongs to
    // the resized array.
    if (bytes.setProperty("length", NativeValue::fromUint32(std::uint32_t(content.size()))) != NativeStatus::Ok)
        return false;
    ByteArrayLock out;
    // The length is compared again under the lock, because the memcpy relies on the array having
    // exactly the content's size.
    if (!lockBytes(bytes, out) || out.length() != content.size()) return false;
    std::memcpy(out.bytes(), content.data(), content.size());
    // Released before position is set, keeping to the order used throughout: properties change
    // only while the array is not locked.
    out.release();
    return bytes.setProperty("position", NativeValue::fromUint32(position)) == NativeStatus::Ok;
}

// Packs the array in place, from byte 0 whatever its position, and leaves the position at the end
// of the packed data.
NativeValue lz4Deflate(NativeContext&, Args args) {
    const NativeValue& bytes = argument(args, 0);
    std::vector<std::uint8_t> container;
    {
        // The block ends the lock before replaceContent resizes the same array; the packed copy
        // lives in container meanwhile.
        ByteArrayLock in;
        if (!lockBytes(bytes, in) || in.length() == 0) return answer(false);
        if (!codec::writeLz4Container({in.bytes(), in.length()}, container, codec::processorCount()))
            return answer(false);
    }
    return answer(replaceContent(bytes, container, std::uint32_t(container.size())));
}

// The reverse of lz4Deflate. The position ends at 0, so the script can read the unpacked data at
// once.
NativeValue lz4Inflate(NativeContext&, Args args) {
    const NativeValue& bytes = argument(args, 0);
    std::vector<std::uint8_t> data;
    {
        ByteArrayLock in;
        if (!lockBytes(bytes, in) || in.length() == 0) return answer(false);
        // Unpacks into a separate vector, so a damaged container leaves the script's array as it
        // was.
        if (!codec::readLz4Container({in.bytes(), in.length()}, data)) return answer(false);
    }
    return answer(replaceContent(bytes, data, 0));
}

// Answers the number of bytes written into the target array, which the caller must have made large
// enough; its length is neither grown nor trimmed here.
NativeValue compressBitmapRLE(NativeContext&, Args args) {
    std::uint32_t width = 0, height = 0;
    std::int32_t channel = 0;
    if (!readUint32(argument(args, 1), width) || !readUint32(argument(args, 2), height) ||
        !readInt32(argument(args, 4), channel))
        return NativeValue::fromInt32(-1);
    ByteArrayLock source, target;
    if (!lockBytes(argument(args, 0), source) || !lockBytes(argument(args, 3), target))
        return NativeValue::fromInt32(-1);
    const std::int64_t written =
        compressPlanes({source.bytes(), source.length()}, width, height, {target.bytes(), target.length()}, channel);
    // A count that does not fit a signed 32-bit integer becomes −1: 2147483648 would otherwise
    // turn negative. A negative result of compressPlanes passes through as it is.
    return NativeValue::fromInt32(written > std::numeric_limits<std::int32_t>::max() ? -1 : std::int32_t(written));
}

NativeValue bitmapFileCreateEmptyNative(NativeContext&, Args args) {
    std::string path;
    std::uint32_t width = 0, height = 0, color = 0;
    if (!readPath(argument(args, 0), path) || !readUint32(argument(args, 1), width) ||
        !readUint32(argument(args, 2), height) || !readUint32(argument(args, 3), color))
        return answer(false);
    return answer(codec::bitmapFileCreateEmpty(path, width, height, color));
}

NativeValue bitmapFileCreateFromBitmapData(NativeContext&, Args args) {
    std::string path;
    BitmapLock lock;
    codec::PixelView view;
    // The bitmap is only read, so nothing is invalidated afterwards.
    if (!readPath(argument(args, 0), path) || !lockBitmap(argument(args, 1), lock, view)) return answer(false);
    return answer(codec::bitmapFileCreateFromPixels(path, view));
}

// The arguments of the rectangle transfers: path, bitmap, rectangle, point.
struct FileTransferArgs {
    std::string path;
    BitmapLock lock;
    codec::PixelView view;
    codec::RectU32 rect;
    codec::PointU32 at;
    // Locks the bitmap last, although it is the second argument, so that a bad path, rectangle or
    // point is refused without locking anything.
    bool read(Args args) {
        return readPath(argument(args, 0), path) && readRect(argument(args, 2), rect) &&
               readPoint(argument(args, 3), at) && lockBitmap(argument(args, 1), lock, view);
    }
};

NativeValue bitmapFileWriteNative(NativeContext&, Args args) {
    FileTransferArgs a;
    return answer(a.read(args) && codec::bitmapFileWrite(a.path, a.view, a.rect, a.at));
}

// Here the rectangle is the area in the file and the point its place in the bitmap, which is why
// the invalidated area combines the point with the rectangle's size.
NativeValue bitmapFileReadNative(NativeContext&, Args args) {
    FileTransferArgs a;
    if (!a.read(args) || !codec::bitmapFileRead(a.path, a.view, a.rect, a.at)) return answer(false);
    invalidate(a.lock, a.at.x, a.at.y, a.rect.width, a.rect.height);
    return answer(true);
}

// Scales while reading: from lies in the file and to in the bitmap, so only to is invalidated.
NativeValue bitmapFileResampleNative(NativeContext&, Args args) {
    std::string path;
    BitmapLock lock;
    codec::PixelView view;
    codec::RectU32 from, to;
    if (!readPath(argument(args, 0), path) || !readRect(argument(args, 2), from) || !readRect(argument(args, 3), to) ||
        !lockBitmap(argument(args, 1), lock, view))
        return answer(false);
    if (!codec::bitmapFileResample(path, view, from, to)) return answer(false);
    invalidate(lock, to.x, to.y, to.width, to.height);
    return answer(true);
}

NativeValue bitmapDataToFileEx(NativeContext&, Args args) {
    std::string path;
    BitmapLock lock;
    codec::PixelView view;
    codec::RectU32 rect;
    if (!readRect(argument(args, 1), rect) || !readPath(argument(args, 2), path) ||
        !lockBitmap(argument(args, 0), lock, view))
        return answer(false);
    return answer(codec::rectFileWrite(path, view, rect));
}

// Reads the header first because it gives the size of the bitmap to create; the same header is
// then passed on to the reading of the pixels.
NativeValue bitmapDataFromFileEx(NativeContext&, Args args) {
    std::string path;
    codec::RectFileHeader header;
    NativeValue bitmap;
    if (!readPath(argument(args, 0), path) || !codec::rectFileReadHeader(path, header) ||
        !newBitmap(header.width, header.height, bitmap))
        return kNull;
    BitmapLock lock;
    codec::PixelView view;
    // On failure the new bitmap is dropped and null is answered, so the script never sees one with
    // missing pixels.
    if (!lockBitmap(bitmap, lock, view) || !codec::rectFileReadPixels(path, header, view)) return kNull;
    invalidate(lock, 0, 0, view.width, view.height);
    return bitmap;
}

// Answered as a double because milliseconds since 1970 do not fit 32 bits, while a double holds
// whole numbers exactly up to 2 to the 53rd.
NativeValue getTimestamp(NativeContext&, Args) { return NativeValue::fromDouble(double(codec::currentTimeMillis())); }

}  // namespace

// The strings are the names given to the runtime and need not match the C++ ones:
// "bitmapFileWrite" leads to bitmapFileWriteNative. Renaming a function here is harmless, renaming
// a string is not.
std::vector<aeris::ext::NativeFunctionEntry> utilsFunctions() {
    return {
        {"getPixelsEx", getPixelsEx},
        {"setPixelsEx", setPixelsEx},
        {"getPixelsBitmapEx", getPixelsBitmapEx},
        {"uncompressBitmapDataEx", uncompressBitmapDataEx},
        {"bitmapDataCopy", bitmapDataCopy},
        {"bitmapDataResample", bitmapDataResample},
        {"getScaledPixelsEx", getScaledPixelsEx},
        {"lz4Compress", lz4Compress},
        {"lz4Uncompress", lz4Uncompress},
        {"lz4Deflate", lz4Deflate},
        {"lz4Inflate", lz4Inflate},
        {"compressBitmapRLE", compressBitmapRLE},
        {"bitmapFileCreateEmpty", bitmapFileCreateEmptyNative},
        {"bitmapFileCreateFromBitmapData", bitmapFileCreateFromBitmapData},
        {"bitmapFileWrite", bitmapFileWriteNative},
        {"bitmapFileRead", bitmapFileReadNative},
        {"bitmapFileResample", bitmapFileResampleNative},
        {"bitmapDataToFileEx", bitmapDataToFileEx},
        {"bitmapDataFromFileEx", bitmapDataFromFileEx},
        {"getTimestamp", getTimestamp},
    };
}

}  // namespace extension::native
