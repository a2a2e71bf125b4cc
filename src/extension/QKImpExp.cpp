/*
 * Forwards encoding jobs to one shared native context, which is made on first use and kept in a
 * function static. Public operations first check isAvailable() and give their own fallback without
 * a context; otherwise callEncoder() makes the call and encoderBool() or encoderNumber() turns the
 * loosely typed answer into a plain one. Only the JPEG start does work of its own, laying a
 * transparent bitmap over a background colour before sending it.
 */
#include "extension/QKImpExp.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/Point.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/QKExtensionIDs.h"

namespace extension {

using aeris::Value;

namespace {

std::shared_ptr<aeris::ExtensionContext>& impExpContext() {
    static std::shared_ptr<aeris::ExtensionContext> cExtensionContext;
    return cExtensionContext;
}

const aeris::ClassState::Entry kQKImpExpState(&QKImpExp::resetForTesting);

// Fetches the context again for each call. Without one it yields an undefined Value, which the two
// converters below read as false and 0.
template <class... A>
Value callEncoder(const char* name, A&&... args) {
    auto context = QKImpExp::getExtensionContext();
    return context ? context->call(name, std::forward<A>(args)...) : Value();
}

// Checks the type first, so an answer that is not a Boolean counts as false and is never
// converted.
bool encoderBool(const Value& v) { return v.isBool() && v.asBool(); }
double encoderNumber(const Value& v) { return v.isNumber() ? v.asNumber() : 0; }

}  // namespace

// A failed creation leaves the slot empty and is not remembered, so the next call tries again.
// Callers see a null pointer, not the error.
std::shared_ptr<aeris::ExtensionContext> QKImpExp::getExtensionContext() {
    auto& context = impExpContext();
    if (!context) {
        try {
            context = aeris::ExtensionContext::createExtensionContext(native::kExtensionID, "impexp");
        } catch (const aeris::Error&) {
            context = nullptr;
        }
    }
    return context;
}

bool QKImpExp::isAvailable() { return getExtensionContext() != nullptr; }

// Disposes the context before clearing the slot, since others may still share the pointer.
void QKImpExp::resetForTesting() {
    if (auto& context = impExpContext()) context->dispose();
    impExpContext() = nullptr;
}

bool QKImpExp::startEncodeZLib(const std::shared_ptr<aeris::ByteArray>& data) {
    if (!isAvailable()) return false;
    return encoderBool(callEncoder("startEncodeZLib", data ? Value(data) : Value(nullptr)));
}

bool QKImpExp::startEncodeLz4(const std::shared_ptr<aeris::ByteArray>& data) {
    if (!isAvailable()) return false;
    return encoderBool(callEncoder("startEncodeLz4", data ? Value(data) : Value(nullptr)));
}

bool QKImpExp::startEncodeJPEG(const std::shared_ptr<aeris::BitmapData>& bitmap, double quality,
                               std::uint32_t background, const std::string& exif) {
    if (!isAvailable() || !bitmap) return false;
    // An opaque picture has nothing to lay over the background (the saved picture is
    // flattened onto it already): the native side copies it as it is.
    if (!bitmap->transparent()) return encoderBool(callEncoder("startEncodeJPEG", bitmap, quality, exif));
    // The native side copies the pixels before it answers, so the flat copy can go at once.
    auto flat = std::make_shared<aeris::BitmapData>(bitmap->width(), bitmap->height(), true, background);
    // The final true blends by alpha over the fill. With the default background 0xFFFFFFFF a fully
    // transparent pixel therefore ends up white.
    flat->copyPixels(bitmap, bitmap->rect(), aeris::Point(0, 0), nullptr, std::nullopt, true);
    bool started = false;
    try {
        started = encoderBool(callEncoder("startEncodeJPEG", flat, quality, exif));
    } catch (...) {
        // Frees the copy's pixels on the failing path too, then passes the error on unchanged.
        flat->dispose();
        throw;
    }
    flat->dispose();
    return started;
}

bool QKImpExp::startEncodePNG(const std::shared_ptr<aeris::BitmapData>& bitmap) {
    if (!isAvailable()) return false;
    return encoderBool(callEncoder("startEncodePNG", bitmap ? Value(bitmap) : Value(nullptr)));
}

double QKImpExp::getEncodingProgress() {
    if (!isAvailable()) return -1;
    return encoderNumber(callEncoder("getEncodingProgress"));
}

// Look for -1 before using this as a length: it means there is no context, while 0 also stands for
// an answer that was not a number.
double QKImpExp::getEncodedDataSize() {
    if (!isAvailable()) return -1;
    return encoderNumber(callEncoder("getEncodedDataSize"));
}

bool QKImpExp::getEncodedData(const std::shared_ptr<aeris::ByteArray>& target) {
    if (!isAvailable()) return false;
    return encoderBool(callEncoder("getEncodedData", target ? Value(target) : Value(nullptr)));
}

// Returns nothing and does not wait.
void QKImpExp::requestCancel() {
    if (isAvailable()) callEncoder("requestCancel");
}

bool QKImpExp::hasFinishedEncoding() {
    if (!isAvailable()) return false;
    return encoderBool(callEncoder("hasFinishedEncoding"));
}

// Failures arrive as large positive numbers: a cancelled job's -4 reads as 4294967292. A real -1
// therefore means only that there was no context to wait on.
double QKImpExp::waitFinishedEncoding() {
    if (!isAvailable()) return -1;
    return encoderNumber(callEncoder("waitFinishedEncoding"));
}

bool QKImpExp::clearEncodedData() {
    if (!isAvailable()) return false;
    return encoderBool(callEncoder("clearEncodedData"));
}

}  // namespace extension
