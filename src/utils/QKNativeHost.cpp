/*
 * Keeps one process-wide native host and supplies the base pixel copies, which work straight on
 * the bitmap when no installed host overrides them.
 */
#include "utils/QKNativeHost.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"

namespace utils {

namespace {
// A function-local static is built on first use, so install() and get() work even from another
// file's static initialisation.
std::shared_ptr<QKNativeHost>& installedHost() {
    static std::shared_ptr<QKNativeHost> cHost;
    return cHost;
}

void requirePixelsOf(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    if (!bitmap) throw aeris::ArgumentError("A bitmap is needed.", aeris::errorIds::NULL_PARAMETER);
}
}  // namespace

// The reference owns nothing: replacing the host with install() may destroy the object behind it,
// so fetch it anew for each use.
QKNativeHost& QKNativeHost::get() {
    static QKNativeHost cBase;
    return installedHost() ? *installedHost() : cBase;
}

void QKNativeHost::install(std::shared_ptr<QKNativeHost> host) { installedHost() = std::move(host); }

std::shared_ptr<aeris::ByteArray> QKNativeHost::getPixelsRaw(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                             const aeris::Rectangle& rect) {
    requirePixelsOf(bitmap);
    auto bytes = bitmap->getPixels(rect);
    bytes->setPosition(0);
    return bytes;
}

void QKNativeHost::setPixelsRaw(const std::shared_ptr<aeris::BitmapData>& bitmap, const aeris::Rectangle& rect,
                                const std::shared_ptr<aeris::ByteArray>& bytes) {
    requirePixelsOf(bitmap);
    if (!bytes) throw aeris::ArgumentError("Pixel bytes are needed.", aeris::errorIds::NULL_PARAMETER);
    bitmap->setPixels(rect, *bytes);
}

}  // namespace utils
