// The whole-canvas natives: "alphaBlend" and "isolateColor" of the "utils" context and
// "preflight", the only native of the "bigdata" context. Every size is checked before a
// pixel is touched.

#include "aeris/ext/NativeContext.h"
#include "codec/PixelFormat.h"
#include "extension/native/CanvasOps.h"
#include "extension/native/LumoraExtension.h"
#include "extension/native/NativeArgs.h"

namespace extension::native {

using aeris::ext::BitmapLock;
using aeris::ext::NativeContext;
using aeris::ext::NativeStatus;
using CanvasArgs = std::span<const NativeValue>;

namespace {

// Stands in for the elapsed milliseconds when an argument, a bitmap or a size is refused; no
// target pixel has changed then.
constexpr std::int32_t kIsolateFailed = -1000;

// A colour word as the script passes it: an int or a uint of 32 bits.
bool readColourWord(const NativeValue& value, std::uint32_t& out) {
    std::int32_t signedWord = 0;
    // Uint is tried first, then int; a negative int keeps its bits, so -1 gives 0xFFFFFFFF.
    if (readUint32(value, out)) return true;
    if (!readInt32(value, signedWord)) return false;
    out = std::uint32_t(signedWord);
    return true;
}

// Arguments: base, overlay, mask, rectangle, output, copyOutside. A null rectangle means the whole
// base; a null output means the result overwrites the overlay. Bad arguments, and views that
// alphaBlend refuses, give false before a pixel is written.
NativeValue alphaBlendNative(NativeContext&, CanvasArgs args) {
    BitmapLock baseLock, overlayLock, maskLock, outputLock;
    codec::PixelView base, overlay, mask, output;
    bool copyOutside = false;
    if (!readBool(argument(args, 5), copyOutside) || !lockBitmap(argument(args, 0), baseLock, base) ||
        !lockBitmap(argument(args, 1), overlayLock, overlay) || !lockBitmap(argument(args, 2), maskLock, mask))
        return NativeValue::fromBool(false);
    codec::RectU32 rect{0, 0, base.width, base.height};
    if (!argument(args, 3).isNull() && !readRect(argument(args, 3), rect)) return NativeValue::fromBool(false);
    // The lock is tracked beside its view, because the changed area must be reported on the bitmap
    // that was written, be it overlay or output.
    BitmapLock* target = &overlayLock;
    output = overlay;
    if (!argument(args, 4).isNull()) {
        if (!lockBitmap(argument(args, 4), outputLock, output)) return NativeValue::fromBool(false);
        target = &outputLock;
    }
    if (!alphaBlend(base, overlay, mask, rect, output, copyOutside)) return NativeValue::fromBool(false);
    // An empty rectangle changes no pixel, even with copyOutside, so nothing is reported. The
    // inner test mirrors the one in alphaBlend: where the base was copied around the rectangle the
    // whole output has changed, otherwise just the rectangle. Change both together.
    if (!rect.empty()) {
        if (copyOutside && output.bits != base.bits)
            target->invalidateRect(0, 0, output.width, output.height);
        else
            target->invalidateRect(rect.x, rect.y, rect.width, rect.height);
    }
    return NativeValue::fromBool(true);
}

// The pixels are taken as one run, so a bitmap must hold exactly that many, rows tight.
bool holdsRun(const codec::PixelView& view, std::uint64_t count) {
    // Just the pixel count is compared, not the sides: a call with 200 by 50 accepts a tight 100
    // by 100 bitmap, as both hold 10000.
    return view.tight() && std::uint64_t(view.width) * view.height == count;
}

// Arguments: width, height, source, target, colour, tolerance, fill.
NativeValue isolateColorNative(NativeContext&, CanvasArgs args) {
    std::int32_t width = 0, height = 0, tolerance = 0;
    std::uint32_t reference = 0, fill = 0;
    if (!readInt32(argument(args, 0), width) || !readInt32(argument(args, 1), height) ||
        !readColourWord(argument(args, 4), reference) || !readInt32(argument(args, 5), tolerance) ||
        !readColourWord(argument(args, 6), fill) || width < 0 || height < 0)
        return NativeValue::fromInt32(kIsolateFailed);
    BitmapLock sourceLock, targetLock;
    codec::PixelView source, target;
    if (!lockBitmap(argument(args, 2), sourceLock, source) || !lockBitmap(argument(args, 3), targetLock, target))
        return NativeValue::fromInt32(kIsolateFailed);
    // Negative sides were refused above, since the cast would turn them into huge counts. Widening
    // before the product matters too: 65536 by 65536 would wrap to 0 in 32 bits.
    const std::uint64_t count = std::uint64_t(width) * std::uint64_t(height);
    if (!holdsRun(source, count) || !holdsRun(target, count)) return NativeValue::fromInt32(kIsolateFailed);
    const std::int64_t start = codec::currentTimeMillis();
    isolateColor(reinterpret_cast<const std::uint32_t*>(source.bits), reinterpret_cast<std::uint32_t*>(target.bits),
                 count, tolerance, reference, fill);
    return NativeValue::fromInt32(std::int32_t(codec::currentTimeMillis() - start));
}

// Arguments: bitmap, rectangle. Null when either is refused, the scan fails, or the result object
// cannot be made or filled.
NativeValue preflightNative(NativeContext&, CanvasArgs args) {
    codec::RectU32 rect;
    BitmapLock lock;
    codec::PixelView view;
    if (!readRect(argument(args, 1), rect) || !lockBitmap(argument(args, 0), lock, view)) return NativeValue::null();
    ecutils_preflight_t scan;
    if (!preflightScan(view, rect, scan, codec::processorCount())) return NativeValue::null();
    // The scan record holds all that is needed from here, so the lock ends before newObject and
    // callMethod run; view must not be read after this.
    lock.release();
    NativeValue result;
    if (NativeValue::newObject("com.orvane.lumora.extension.QKPreflightResult", {}, result) != NativeStatus::Ok)
        return NativeValue::null();
    const NativeValue text[] = {NativeValue::fromUTF8(preflightText(scan))};
    if (result.callMethod("setFromString", text) != NativeStatus::Ok) return NativeValue::null();
    return result;
}

}  // namespace

std::vector<aeris::ext::NativeFunctionEntry> canvasFunctions() {
    return {{"alphaBlend", alphaBlendNative}, {"isolateColor", isolateColorNative}};
}

std::vector<aeris::ext::NativeFunctionEntry> bigDataFunctions() { return {{"preflight", preflightNative}}; }

}  // namespace extension::native
