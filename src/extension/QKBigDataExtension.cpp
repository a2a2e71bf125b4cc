/*
 * Owns one native "bigdata" context per object and sends preflight scans through it. A context
 * that could not be made, or has been disposed, is a null iContext, and preflight then answers
 * null; create is the one place that opens a context, so a disposed object stays unusable.
 */
#include "extension/QKBigDataExtension.h"

#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/ext/ExtensionContext.h"
#include "extension/ExtensionArgs.h"
#include "extension/QKExtensionIDs.h"
#include "extension/QKPreflightResult.h"

namespace extension {

// The constructor is private, so make_shared cannot reach it.
std::shared_ptr<QKBigDataExtension> QKBigDataExtension::create() {
    auto object = std::shared_ptr<QKBigDataExtension>(new QKBigDataExtension());
    object->createContext();
    return object;
}

QKBigDataExtension::~QKBigDataExtension() { disposeContext(); }

bool QKBigDataExtension::createContext() {
    if (!iContext) {
        try {
            iContext = aeris::ExtensionContext::createExtensionContext(native::kExtensionID, "bigdata");
        } catch (const aeris::Error&) {
            iContext = nullptr;
        }
        // The script data is a plain marker: the context must not keep its owner alive.
        if (iContext) iContext->setScriptData(aeris::Value::map({{"owner", "QKBigDataExtension"}}));
    }
    return iContext != nullptr;
}

std::shared_ptr<QKPreflightResult> QKBigDataExtension::preflight(const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                                 const std::optional<aeris::Rectangle>& rect) {
    if (!iContext || (!bitmap && !rect)) return nullptr;
    // The check above guarantees a bitmap whenever rect is absent.
    const aeris::Rectangle area = rect ? *rect : bitmap->rect();
    // Only ArgumentError turns into null; other errors from the call reach the caller.
    try {
        return iContext->call("preflight", bitmap ? aeris::Value(bitmap) : aeris::Value(nullptr), rectValue(area))
            .asObject<QKPreflightResult>();
    } catch (const aeris::ArgumentError&) {
        return nullptr;  // a native side without the scan
    }
}

void QKBigDataExtension::disposeContext() {
    // Makes a repeated call harmless, as when the destructor follows dispose.
    if (!iContext) return;
    iContext->setScriptData(aeris::Value(nullptr));
    iContext->dispose();
    iContext = nullptr;
}

void QKBigDataExtension::dispose() { disposeContext(); }

}  // namespace extension
