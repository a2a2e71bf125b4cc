/*
 * Creates a script-side context around a shared native handle, runs its native functions by name
 * and tears both down. Creation prepares the handle first, lets the extension fill in the setup,
 * then builds the context from it and links the handle back. The context owns the handle strongly
 * while the handle points back weakly, so the two form no ownership cycle. The handle's disposed
 * flag is the one state both sides test.
 */
#include "aeris/ext/ExtensionContext.h"

#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/ext/NativeContext.h"

namespace aeris {

std::shared_ptr<ExtensionContext> ExtensionContext::createExtensionContext(const std::string& extensionID,
                                                                           const std::string& contextType) {
    auto native = std::make_shared<ext::NativeContext>(extensionID, contextType);
    {
        // The extension's initializer may already start workers that dispatch events, so the loop
        // is set before setUpContext.
        std::lock_guard<std::mutex> lock(native->mutex_);
        native->loop_ = MainLoop::instance();
    }
    ext::ContextSetup setup;
    if (!ext::NativeExtensions::setUpContext(extensionID, contextType, *native, setup)) {
        // A worker may have kept the handle; the flag makes its later dispatches answer
        // IllegalState.
        native->disposed_.store(true, std::memory_order_release);
        return nullptr;
    }
    auto context = std::make_shared<ExtensionContext>(native, std::move(setup));
    native->target_ = context;
    return context;
}

ExtensionContext::ExtensionContext(std::shared_ptr<ext::NativeContext> native, ext::ContextSetup setup)
    : native_(std::move(native)), finalizer_(std::move(setup.finalizer)) {
    for (auto& entry : setup.functions) {
        // The first entry of a name wins, as in a table searched front to back.
        functions_.emplace(std::move(entry.name), std::move(entry.function));
    }
}

ExtensionContext::~ExtensionContext() {
    try {
        dispose();
    } catch (...) {
        // A destructor cannot report it; an explicit dispose() would have.
    }
}

const std::string& ExtensionContext::extensionID() const { return native_->extensionID(); }

const std::string& ExtensionContext::contextType() const { return native_->contextType(); }

Value ExtensionContext::callWithArguments(const std::string& functionName, const std::vector<Value>& args) {
    if (disposed()) {
        throw IllegalOperationError("The extension context has been disposed.");
    }
    auto it = functions_.find(functionName);
    if (it == functions_.end()) {
        throw ArgumentError("Error #3500: The extension context has no function named " + functionName + ".",
                            errorIds::NO_SUCH_EXTENSION_METHOD);
    }
    // Held for the call: the function may dispose the context or drop its last reference.
    auto self = shared_from_this();
    auto native = native_;
    // Copied because dispose() clears functions_, which would destroy the function while it runs.
    ext::NativeFunction function = it->second;
    std::vector<ext::NativeValue> natives;
    natives.reserve(args.size());
    for (const auto& a : args) natives.emplace_back(a);
    try {
        return function(*native, natives).value();
    } catch (const Error&) {
        // Script errors pass unchanged; other standard exceptions are wrapped below with the
        // function's name.
        throw;
    } catch (const std::exception& e) {
        throw IllegalOperationError("The native function " + functionName + " failed: " + e.what());
    }
}

Value ExtensionContext::scriptData() const { return native_->scriptData_; }

void ExtensionContext::setScriptData(Value data) { native_->scriptData_ = std::move(data); }

void ExtensionContext::dispose() {
    if (native_->disposed()) return;
    // Set before the finalizer runs, so a nested dispose() returns at once and calls are refused.
    native_->disposed_.store(true, std::memory_order_release);
    functions_.clear();
    auto finalizer = std::move(finalizer_);
    finalizer_ = nullptr;
    // Native data is still there for the finalizer; it is dropped just after.
    if (finalizer) finalizer(*native_);
    native_->setNativeData(nullptr);
    native_->scriptData_ = Value();
}

bool ExtensionContext::disposed() const { return native_->disposed(); }

}  // namespace aeris
