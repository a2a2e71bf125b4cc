#include "extension/QKNEUtils.h"

#include <chrono>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/ExtensionArgs.h"
#include "extension/QKExtensionIDs.h"

namespace extension {

using aeris::Value;

namespace {

std::shared_ptr<aeris::ExtensionContext>& context() {
    static std::shared_ptr<aeris::ExtensionContext> cExtensionContext;
    return cExtensionContext;
}

bool asBool(const Value& v) { return v.isBool() && v.asBool(); }

template <class... A>
Value callNative(const std::string& name, A&&... args) {
    auto ctx = QKNEUtils::getExtensionContext();
    return ctx->call(name, std::forward<A>(args)...);
}

Value bitmapValue(const BitmapDataPtr& b) { return b ? Value(b) : Value(nullptr); }
Value bytesValue(const ByteArrayPtr& b) { return b ? Value(b) : Value(nullptr); }

}  // namespace

std::shared_ptr<aeris::ExtensionContext> QKNEUtils::getExtensionContext() {
    auto& ctx = context();
    if (!ctx) {
        try {
            ctx = aeris::ExtensionContext::createExtensionContext(native::kExtensionID, "utils");
        } catch (const aeris::Error&) {
            ctx = nullptr;
        }
    }
    return ctx;
}

bool QKNEUtils::isAvailable() { return getExtensionContext() != nullptr; }

void QKNEUtils::resetForTesting() { context() = nullptr; }

double QKNEUtils::getTimestamp() {
    if (isAvailable()) {
        Value v = callNative("getTimestamp");
        if (v.isNumber()) return v.asNumber();
    }
    return double(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

int QKNEUtils::traceMessage(const std::string& message) {
    if (!isAvailable()) return -1000;
    try {
        Value v = callNative("trace", message);
        return v.isNumber() ? v.asInt() : 0;
    } catch (const aeris::ArgumentError&) {
        return -1000;  // a native side without the function
    }
}

ByteArrayPtr QKNEUtils::getPixelsEx(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect,
                                    const ByteArrayPtr& bytes, bool unmultiply) {
    if (!isAvailable()) return nullptr;
    return callNative("getPixelsEx", bitmapValue(bitmap), rectValue(rect), bytesValue(bytes), unmultiply)
        .asObject<aeris::ByteArray>();
}

bool QKNEUtils::setPixelsEx(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect, const ByteArrayPtr& bytes,
                            bool premultiply) {
    if (!isAvailable()) return false;
    return asBool(callNative("setPixelsEx", bitmapValue(bitmap), rectValue(rect), bytesValue(bytes), premultiply));
}

void QKNEUtils::getPixelsBitmapEx(const BitmapDataPtr& source, const aeris::Rectangle& sourceRect,
                                  const BitmapDataPtr& target, const std::optional<aeris::Point>& targetPoint,
                                  bool flag) {
    if (!isAvailable()) return;
    callNative("getPixelsBitmapEx", bitmapValue(source), rectValue(sourceRect), bitmapValue(target),
               pointValue(targetPoint), flag);
}

void QKNEUtils::getScaledPixels(const BitmapDataPtr& source, const aeris::Rectangle& sourceRect,
                                const BitmapDataPtr& target, const aeris::Rectangle& targetRect, bool average) {
    if (!isAvailable()) return;
    callNative("getScaledPixelsEx", bitmapValue(source), rectValue(sourceRect), bitmapValue(target),
               rectValue(targetRect), average);
}

bool QKNEUtils::bitmapDataCopy(const BitmapDataPtr& source, const BitmapDataPtr& target,
                               const aeris::Rectangle& sourceRect, const aeris::Point& targetPoint) {
    if (!isAvailable()) return false;
    return asBool(callNative("bitmapDataCopy", bitmapValue(source), bitmapValue(target), rectValue(sourceRect),
                             pointValue(targetPoint)));
}

bool QKNEUtils::bitmapDataResample(const BitmapDataPtr& source, const BitmapDataPtr& target,
                                   const aeris::Rectangle& sourceRect, const aeris::Rectangle& targetRect) {
    if (!isAvailable()) return false;
    return asBool(callNative("bitmapDataResample", bitmapValue(source), bitmapValue(target), rectValue(sourceRect),
                             rectValue(targetRect)));
}

double QKNEUtils::compressBitmapRLE(const ByteArrayPtr& source, double width, double height, const ByteArrayPtr& target,
                                    double channel) {
    if (!isAvailable()) return -1;
    Value v = callNative("compressBitmapRLE", bytesValue(source), width, height, bytesValue(target), channel);
    return v.isNumber() ? v.asNumber() : 0;
}

ByteArrayPtr QKNEUtils::lz4Compress(const BitmapDataPtr& bitmap) {
    if (!isAvailable()) return nullptr;
    return callNative("lz4Compress", bitmapValue(bitmap)).asObject<aeris::ByteArray>();
}

bool QKNEUtils::lz4Uncompress(const ByteArrayPtr& bytes, const BitmapDataPtr& bitmap) {
    if (!isAvailable()) return false;
    return asBool(callNative("lz4Uncompress", bytesValue(bytes), bitmapValue(bitmap)));
}

bool QKNEUtils::lz4Deflate(const ByteArrayPtr& bytes) {
    if (!isAvailable()) return false;
    return asBool(callNative("lz4Deflate", bytesValue(bytes)));
}

bool QKNEUtils::lz4Inflate(const ByteArrayPtr& bytes) {
    if (!isAvailable()) return false;
    return asBool(callNative("lz4Inflate", bytesValue(bytes)));
}

BitmapDataPtr QKNEUtils::uncompressBitmapData(const ByteArrayPtr& bytes, int width, int height,
                                              const aeris::Rectangle& rect) {
    if (!isAvailable()) return nullptr;
    return callNative("uncompressBitmapDataEx", bytesValue(bytes), width, height, rectValue(rect))
        .asObject<aeris::BitmapData>();
}

bool QKNEUtils::bitmapDataToFile(const BitmapDataPtr& bitmap, const aeris::Rectangle& rect, const std::string& path) {
    if (!isAvailable()) return false;
    return asBool(callNative("bitmapDataToFileEx", bitmapValue(bitmap), rectValue(rect), path));
}

BitmapDataPtr QKNEUtils::bitmapDataFromFile(const std::string& path) {
    if (!isAvailable()) return nullptr;
    return callNative("bitmapDataFromFileEx", path).asObject<aeris::BitmapData>();
}

bool QKNEUtils::bitmapFileCreateEmpty(const std::string& path, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t color) {
    if (!isAvailable()) return false;
    return asBool(callNative("bitmapFileCreateEmpty", path, width, height, color));
}

bool QKNEUtils::bitmapFileCreateFromBitmapData(const std::string& path, const BitmapDataPtr& bitmap) {
    if (!isAvailable()) return false;
    return asBool(callNative("bitmapFileCreateFromBitmapData", path, bitmapValue(bitmap)));
}

bool QKNEUtils::bitmapFileWrite(const std::string& path, const BitmapDataPtr& bitmap, const aeris::Rectangle& rect,
                                const aeris::Point& point) {
    if (!isAvailable()) return false;
    return asBool(callNative("bitmapFileWrite", path, bitmapValue(bitmap), rectValue(rect), pointValue(point)));
}

bool QKNEUtils::bitmapFileRead(const std::string& path, const BitmapDataPtr& bitmap, const aeris::Rectangle& rect,
                               const aeris::Point& point) {
    if (!isAvailable()) return false;
    return asBool(callNative("bitmapFileRead", path, bitmapValue(bitmap), rectValue(rect), pointValue(point)));
}

bool QKNEUtils::bitmapFileResample(const std::string& path, const BitmapDataPtr& bitmap,
                                   const aeris::Rectangle& fileRect, const aeris::Rectangle& bitmapRect) {
    if (!isAvailable()) return false;
    return asBool(
        callNative("bitmapFileResample", path, bitmapValue(bitmap), rectValue(fileRect), rectValue(bitmapRect)));
}

}  // namespace extension
