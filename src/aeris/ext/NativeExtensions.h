#pragma once

#include <functional>
#include <string>
#include <vector>

#include "aeris/ext/NativeValue.h"

namespace aeris {
class ExtensionContext;
}

namespace aeris::ext {

class NativeContext;

// A native function: runs on the main thread inside ExtensionContext::call and answers
// a value (undefined when it has nothing to say). An aeris::Error it raises reaches the
// caller as it is.
using NativeFunction = std::function<NativeValue(NativeContext& context, std::span<const NativeValue> args)>;

struct NativeFunctionEntry {
    std::string name;  // matched exactly
    NativeFunction function;
};

// What a context initializer hands back for a new context.
struct ContextSetup {
    std::vector<NativeFunctionEntry> functions;
    // Runs once when the context is disposed (or dropped), on the main thread.
    std::function<void(NativeContext&)> finalizer;
};

// The native side of one extension.
struct NativeExtension {
    // Runs once, before the extension's first context is made.
    std::function<void()> initialize;
    // Sets up a context of the given type (the extension decides how types compare);
    // false refuses it, and createExtensionContext answers null.
    std::function<bool(const std::string& contextType, NativeContext& context, ContextSetup& setup)> initializeContext;
    // Runs when the extension is unregistered after it was initialized.
    std::function<void()> finalize;
};

// The extensions linked into the process, by extension id. Any thread.
class NativeExtensions {
public:
    // Adds or replaces an extension (a replaced one is finalized first).
    static void registerExtension(const std::string& extensionID, NativeExtension extension);
    static bool unregisterExtension(const std::string& extensionID);
    static bool has(const std::string& extensionID);

private:
    friend class aeris::ExtensionContext;
    // Initializes the extension on first use and asks it for a context; false when the
    // extension is missing or refuses.
    static bool setUpContext(const std::string& extensionID, const std::string& contextType, NativeContext& context,
                             ContextSetup& setup);
};

}  // namespace aeris::ext
