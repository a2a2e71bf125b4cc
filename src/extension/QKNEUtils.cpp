/*
 * Gives typed C++ access to the native "utils" context: pixel work, LZ4, bitmap files, device
 * queries, clipboard and app launching. A typical method returns its own fallback if isAvailable()
 * is false, then wraps its arguments as Values, sends them through callNative() and checks the
 * type of the answer before converting it. The check must come first, because callNative() uses
 * the context without testing it. Besides the shared context, the only state kept is the count
 * behind the network activity indicator.
 */
#include "extension/QKNEUtils.h"

#include <chrono>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/ExtensionArgs.h"
#include "extension/QKExtensionIDs.h"

namespace extension {

using aeris::Value;

namespace {

// Holds the one context shared by these calls; returned by reference so that getExtensionContext()
// and resetForTesting() can replace it.
std::shared_ptr<aeris::ExtensionContext>& context() {
    static std::shared_ptr<aeris::ExtensionContext> cExtensionContext;
    return cExtensionContext;
}

// Anything but a Boolean true reads as false, so a missing answer counts as failure.
bool asBool(const Value& v) { return v.isBool() && v.asBool(); }

// Requires a context: the pointer is used with no null test, so call this only after isAvailable()
// has returned true. Errors thrown by the native call pass through to the caller.
template <class... A>
Value callNative(const std::string& name, A&&... args) {
    auto ctx = QKNEUtils::getExtensionContext();
    return ctx->call(name, std::forward<A>(args)...);
}

// Turns an empty pointer into an explicit null, so the argument is still sent and the ones after
// it keep their positions.
Value bitmapValue(const BitmapDataPtr& b) { return b ? Value(b) : Value(nullptr); }
Value bytesValue(const ByteArrayPtr& b) { return b ? Value(b) : Value(nullptr); }

}  // namespace

// Creation errors end here as a null pointer. The slot stays empty after a failure, so each later
// call tries to create the context again.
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

// Not a pure query: the first call may create the context.
bool QKNEUtils::isAvailable() { return getExtensionContext() != nullptr; }

namespace {
// Number of activities started and not yet hidden. The indicator is switched only when this moves
// between 0 and 1.
int& activityCount() {
    static int cNetworkActivityCount = 0;
    return cNetworkActivityCount;
}
const aeris::ClassState::Entry kQKNEUtilsState(&QKNEUtils::resetForTesting);
}  // namespace

// Clears the count along with the context, so a new context does not inherit activities begun
// under the old one.
void QKNEUtils::resetForTesting() {
    context() = nullptr;
    activityCount() = 0;
}

// Falls back to the system clock, in milliseconds since the epoch, both without a context and when
// the native answer is not a number. The caller cannot tell which source was used.
double QKNEUtils::getTimestamp() {
    if (isAvailable()) {
        Value v = callNative("getTimestamp");
        if (v.isNumber()) return v.asNumber();
    }
    return double(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

// -1000 means that the message could not be handed over, either for want of a context or because
// the call raised ArgumentError. Other errors are not caught. An answer that is not a number gives
// 0.
int QKNEUtils::traceMessage(const std::string& message) {
    if (!isAvailable()) return -1000;
    try {
        Value v = callNative("trace", message);
        return v.isNumber() ? v.asInt() : 0;
    } catch (const aeris::ArgumentError&) {
        return -1000;  // a native side without the function
    }
}

// The result is the object the native side answers with, so use the return value and do not assume
// it is the `bytes` passed in.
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

// The native function is named getScaledPixelsEx, unlike this method; the string is what the
// native side looks up. Arguments go as source, its rectangle, target, its rectangle.
void QKNEUtils::getScaledPixels(const BitmapDataPtr& source, const aeris::Rectangle& sourceRect,
                                const BitmapDataPtr& target, const aeris::Rectangle& targetRect, bool average) {
    if (!isAvailable()) return;
    callNative("getScaledPixelsEx", bitmapValue(source), rectValue(sourceRect), bitmapValue(target),
               rectValue(targetRect), average);
}

// Both bitmaps come before the rectangle and the point here, whereas getScaledPixels() pairs each
// bitmap with its rectangle. The native call takes its arguments by position, so the order
// matters.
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

// -1 means no context; 0 also covers an answer that was not a number.
double QKNEUtils::compressBitmapRLE(const ByteArrayPtr& source, double width, double height, const ByteArrayPtr& target,
                                    double channel) {
    if (!isAvailable()) return -1;
    Value v = callNative("compressBitmapRLE", bytesValue(source), width, height, bytesValue(target), channel);
    return v.isNumber() ? v.asNumber() : 0;
}

// A null mask is passed on as null, not treated as an error here.
bool QKNEUtils::alphaBlend(const BitmapDataPtr& below, const BitmapDataPtr& above, const BitmapDataPtr& mask,
                           const std::optional<aeris::Rectangle>& rect, const BitmapDataPtr& target, bool copyOutside) {
    if (!isAvailable()) return false;
    return asBool(callNative("alphaBlend", bitmapValue(below), bitmapValue(above), bitmapValue(mask), rectValue(rect),
                             bitmapValue(target), copyOutside));
}

int QKNEUtils::isolateColor(int width, int height, const BitmapDataPtr& source, const BitmapDataPtr& target, int color,
                            int tolerance, int fill) {
    // One value covers both a missing context and an answer that is not a number, so here, unlike
    // in traceMessage(), 0 always comes from the native side.
    constexpr int kUnanswered = -1000;
    if (!isAvailable()) return kUnanswered;
    Value v =
        callNative("isolateColor", width, height, bitmapValue(source), bitmapValue(target), color, tolerance, fill);
    return v.isNumber() ? v.asInt() : kUnanswered;
}

ByteArrayPtr QKNEUtils::lz4Compress(const BitmapDataPtr& bitmap) {
    if (!isAvailable()) return nullptr;
    return callNative("lz4Compress", bitmapValue(bitmap)).asObject<aeris::ByteArray>();
}

// Decodes into a bitmap the caller has already made; only success or failure is returned.
bool QKNEUtils::lz4Uncompress(const ByteArrayPtr& bytes, const BitmapDataPtr& bitmap) {
    if (!isAvailable()) return false;
    return asBool(callNative("lz4Uncompress", bytesValue(bytes), bitmapValue(bitmap)));
}

// The answer is only a success flag and `bytes` is the sole argument, so no separate output array
// is returned as lz4Compress() does.
bool QKNEUtils::lz4Deflate(const ByteArrayPtr& bytes) {
    if (!isAvailable()) return false;
    return asBool(callNative("lz4Deflate", bytesValue(bytes)));
}

bool QKNEUtils::lz4Inflate(const ByteArrayPtr& bytes) {
    if (!isAvailable()) return false;
    return asBool(callNative("lz4Inflate", bytesValue(bytes)));
}

// Unlike lz4Uncompress(), this returns a bitmap from the native side instead of filling one
// supplied by the caller. Null without a context.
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

// Null without a context, so test the result before use.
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

// Has the same argument order as bitmapFileRead(), so a matching pair of calls can share its
// rectangle and point.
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

// The file's rectangle goes first, then the bitmap's. Both have the same type, so swapping them
// would still compile.
bool QKNEUtils::bitmapFileResample(const std::string& path, const BitmapDataPtr& bitmap,
                                   const aeris::Rectangle& fileRect, const aeris::Rectangle& bitmapRect) {
    if (!isAvailable()) return false;
    return asBool(
        callNative("bitmapFileResample", path, bitmapValue(bitmap), rectValue(fileRect), rectValue(bitmapRect)));
}

}  // namespace extension

namespace extension {

namespace {
// Returns the fallback for any answer that is not text, null and undefined included.
std::string textOr(const Value& v, std::string fallback) { return v.isString() ? v.asString() : fallback; }
}  // namespace

// An empty result covers both no context and no text answer, so do not treat it as an identifier.
std::string QKNEUtils::getDeviceID() {
    if (!isAvailable()) return "";
    return textOr(callNative("getDeviceID"), "");
}

std::string QKNEUtils::getDeviceName() {
    if (!isAvailable()) return "";
    return textOr(callNative("getDeviceName"), "");
}

bool QKNEUtils::canLaunchApp(const std::string& url, const std::string& extra) {
    if (!isAvailable()) return false;
    return asBool(callNative("canLaunchApp", url, extra));
}

// -1000 means there was no context to ask; 0 may be the native answer or stand for one that was
// not a number.
int QKNEUtils::launchApp(const std::string& url, const std::string& extra) {
    if (!isAvailable()) return -1000;
    Value v = callNative("launchApp", url, extra);
    return v.isNumber() ? v.asInt() : 0;
}

void QKNEUtils::setStatusBarHidden(bool hidden, const std::string& animation) {
    if (isAvailable()) callNative("setStatusBarHidden", hidden, animation);
}

// The && is what protects the call: callNative() runs only once isAvailable() has returned true,
// so the operands must keep this order.
bool QKNEUtils::leaveApp() { return isAvailable() && asBool(callNative("leaveApp")); }

bool QKNEUtils::copyURIContentToFile(const std::string& uri, const std::string& path) {
    return isAvailable() && asBool(callNative("copyURIContentToFile", uri, path));
}

// An absent result and an empty string stay distinct: nullopt means no context or no text answer,
// while "" would be the native side's own answer.
std::optional<std::string> QKNEUtils::resolveImageContentURI(const std::string& uri) {
    if (!isAvailable()) return std::nullopt;
    Value v = callNative("resolveImageContentURI", uri);
    return v.isString() ? std::optional<std::string>(v.asString()) : std::nullopt;
}

std::string QKNEUtils::getMemoryStats() {
    if (!isAvailable()) return "";
    return textOr(callNative("getMemoryStatsEx"), "");
}

// Folds undefined into null, so callers have one empty value to test for. Other answers pass
// through with their type unchanged, as it may differ by id.
Value QKNEUtils::getSystemInfo(int id) {
    if (!isAvailable()) return Value(nullptr);
    Value v = callNative("getSystemInfo", id);
    return v.isNullOrUndefined() ? Value(nullptr) : v;
}

bool QKNEUtils::setWakeLock(int mode) { return isAvailable() && asBool(callNative("setWakeLock", mode)); }

std::string QKNEUtils::getNetworkState() {
    if (!isAvailable()) return NETWORK_STATE_UNKNOWN;
    Value v = callNative("getNetworkState");
    // An answer that is not a number becomes -1 and so falls to the default with any unlisted
    // code: 1 gives NETWORK_STATE_WIFI, 7 gives NETWORK_STATE_UNKNOWN.
    switch (v.isNumber() ? v.asInt() : -1) {
        case 0: return NETWORK_STATE_OFFLINE;
        case 1: return NETWORK_STATE_WIFI;
        case 2: return NETWORK_STATE_MOBILE;
        default: return NETWORK_STATE_UNKNOWN;
    }
}

std::optional<std::string> QKNEUtils::getNetworkLocalIP(bool ipv4Only, bool wifiOnly) {
    if (!isAvailable()) return std::nullopt;
    Value v = callNative("getLocalIP", ipv4Only, wifiOnly);
    return v.isString() ? std::optional<std::string>(v.asString()) : std::nullopt;
}

// Without an origin a 1 by 1 rectangle at 0, 0 is sent, so the native side gets a real rectangle
// and never a null in that place.
bool QKNEUtils::openPath(const std::string& url, const std::optional<aeris::Rectangle>& origin) {
    if (!isAvailable()) return false;
    return asBool(callNative("openPath", url, rectValue(origin.value_or(aeris::Rectangle(0, 0, 1, 1)))));
}

bool QKNEUtils::clipboardHasFormat(const std::string& clipboard, const std::string& format) {
    return isAvailable() && asBool(callNative("clipboardHasFormat", clipboard, format));
}

void QKNEUtils::clipboardSetFormatData(const std::string& clipboard, const std::string& format, const Value& data) {
    if (isAvailable()) callNative("clipboardSetFormatData", clipboard, format, data);
}

// Sends text, bitmap and bytes in one call; a part left out goes as null in its own position. An
// empty string is still sent as text, since only nullopt counts as absent.
void QKNEUtils::clipboardSetMultiData(const std::string& clipboard, const std::optional<std::string>& text,
                                      const BitmapDataPtr& bitmap, const ByteArrayPtr& bytes) {
    if (isAvailable())
        callNative("clipboardSetMultiData", clipboard, text ? Value(*text) : Value(nullptr), bitmapValue(bitmap),
                   bytesValue(bytes));
}

// As in getSystemInfo(), undefined becomes null, and a missing context looks the same as no data.
Value QKNEUtils::clipboardGetFormatData(const std::string& clipboard, const std::string& format) {
    if (!isAvailable()) return Value(nullptr);
    Value v = callNative("clipboardGetFormatData", clipboard, format);
    return v.isNullOrUndefined() ? Value(nullptr) : v;
}

std::optional<std::string> QKNEUtils::plistToXMLString(const ByteArrayPtr& bytes) {
    if (!isAvailable()) return std::nullopt;
    Value v = callNative("plistToXMLString", bytesValue(bytes));
    return v.isString() ? std::optional<std::string>(v.asString()) : std::nullopt;
}

void QKNEUtils::setRequestedOrientation(int value) {
    if (isAvailable()) callNative("setRequestedOrientation", value);
}

// -1 means no context and 0 an answer that was not a number, though the native side may also
// return either value itself.
int QKNEUtils::getRequestedOrientation() {
    if (!isAvailable()) return -1;
    Value v = callNative("getRequestedOrientation");
    return v.isNumber() ? v.asInt() : 0;
}

void QKNEUtils::startNetworkActivityIndicator() {
    // The count is raised before availability is tested, so starts are counted even without a
    // context; swapping the operands would lose them. Two starts take it from 0 to 2, and only the
    // first shows the indicator.
    if (activityCount()++ == 0 && isAvailable()) callNative("showNetworkActivityIndicator", true);
}

void QKNEUtils::hideNetworkActivityIndicator(bool force) {
    // Forcing drops all outstanding starts at once and sends the hide call whatever the count was.
    if (force) {
        activityCount() = 0;
        if (isAvailable()) callNative("showNetworkActivityIndicator", false);
        return;
    }
    // The old value is compared, so the hide call goes out on the step from 1 to 0. After two
    // starts the first hide finds 2 and stays silent, and the second finds 1 and hides the
    // indicator.
    if (activityCount()-- == 1 && isAvailable()) callNative("showNetworkActivityIndicator", false);
}

int QKNEUtils::networkActivityCount() { return activityCount(); }

}  // namespace extension
