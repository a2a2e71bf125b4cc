/*
 * Forwards print requests to a native context held in one shared state. The operations fetch it
 * through printerContext, which tries to create it at first use and keeps the outcome, even a null
 * one. Without a context they answer false or do nothing.
 */
#include "extension/QKPrinter.h"

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/display/NativeGeometry.h"
#include "aeris/ext/ExtensionContext.h"

namespace extension {

using aeris::Value;

namespace {

struct PrinterState {
    bool initialised = false;
    std::shared_ptr<aeris::ExtensionContext> context;
};
// A function-local static is built on first call, so it is ready whatever the order of static
// initialisation.
PrinterState& printerState() {
    static PrinterState s;
    return s;
}

const aeris::ClassState::Entry kQKPrinterState(&QKPrinter::resetForTesting);

// The class initialiser: one attempt.
std::shared_ptr<aeris::ExtensionContext> printerContext() {
    auto& s = printerState();
    if (!s.initialised) {
        // Set before the attempt, so a failure is remembered as null and not repeated until
        // resetForTesting.
        s.initialised = true;
        s.context = QKPrinter::getExtensionContext();
    }
    return s.context;
}

}  // namespace

std::shared_ptr<aeris::ExtensionContext> QKPrinter::getExtensionContext() {
    auto& s = printerState();
    if (s.context) return s.context;
    try {
        // The new context is returned without being stored here; printerContext does the storing.
        return aeris::ExtensionContext::createExtensionContext(cExtensionId, cContextType);
    } catch (const aeris::Error&) {
        return nullptr;
    }
}

bool QKPrinter::isAvailable() { return printerContext() != nullptr; }

bool QKPrinter::isPrintingAvailable(const std::string& mimeType) {
    auto context = printerContext();
    return context && context->call("isPrintingAvailable", mimeType).asBool();
}

bool QKPrinter::print(const ByteArrayPtr& bytes, const std::string& mimeType,
                      const std::optional<aeris::Rectangle>& origin) {
    auto context = printerContext();
    if (!context) return false;
    cleanup();
    // An absent origin or absent bytes still travel as an explicit null, which keeps the argument
    // positions fixed.
    const Value where = origin ? Value(std::make_shared<aeris::RectangleObject>(*origin)) : Value(nullptr);
    return context->call("print", bytes ? Value(bytes) : Value(nullptr), mimeType, where).asBool();
}

void QKPrinter::cleanup() {
    if (auto context = printerContext()) context->call("cleanup");
}

void QKPrinter::resetForTesting() { printerState() = PrinterState{}; }

}  // namespace extension
