/*
 * Keeps the linked extensions by id and runs their hooks as contexts are requested and extensions
 * leave. Setup looks an entry up, initializes it on first use and passes the request to its
 * context initializer. Registry changes happen under the mutex, but the extensions' own hooks run
 * after it is released, so they may use the registry again.
 */
#include "aeris/ext/NativeExtensions.h"

#include <map>
#include <memory>
#include <mutex>

namespace aeris::ext {

namespace {

struct Registered {
    NativeExtension extension;
    // A once_flag can be neither copied nor moved, hence the shared_ptr entries; a shared entry
    // also outlives its removal while a setup still uses it.
    std::once_flag initialized;
    bool didInitialize = false;
};

struct ExtensionRegistry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Registered>> extensions;
};

ExtensionRegistry& extensionRegistry() {
    static ExtensionRegistry r;
    return r;
}

void finalizeIfInitialized(const std::shared_ptr<Registered>& entry) {
    if (entry && entry->didInitialize && entry->extension.finalize) entry->extension.finalize();
}

}  // namespace

void NativeExtensions::registerExtension(const std::string& extensionID, NativeExtension extension) {
    auto entry = std::make_shared<Registered>();
    entry->extension = std::move(extension);
    std::shared_ptr<Registered> replaced;
    {
        std::lock_guard<std::mutex> lock(extensionRegistry().mutex);
        // A new id gets a null slot, so replaced stays null and nothing is finalized.
        auto& slot = extensionRegistry().extensions[extensionID];
        replaced = std::move(slot);
        slot = std::move(entry);
    }
    finalizeIfInitialized(replaced);
}

bool NativeExtensions::unregisterExtension(const std::string& extensionID) {
    std::shared_ptr<Registered> removed;
    {
        std::lock_guard<std::mutex> lock(extensionRegistry().mutex);
        auto it = extensionRegistry().extensions.find(extensionID);
        if (it == extensionRegistry().extensions.end()) return false;
        removed = std::move(it->second);
        extensionRegistry().extensions.erase(it);
    }
    finalizeIfInitialized(removed);
    return true;
}

bool NativeExtensions::has(const std::string& extensionID) {
    std::lock_guard<std::mutex> lock(extensionRegistry().mutex);
    return extensionRegistry().extensions.count(extensionID) > 0;
}

bool NativeExtensions::setUpContext(const std::string& extensionID, const std::string& contextType,
                                    NativeContext& context, ContextSetup& setup) {
    std::shared_ptr<Registered> entry;
    {
        std::lock_guard<std::mutex> lock(extensionRegistry().mutex);
        auto it = extensionRegistry().extensions.find(extensionID);
        if (it == extensionRegistry().extensions.end()) return false;
        entry = it->second;
    }
    // Outside the registry lock: an initializer may register classes or extensions.
    std::call_once(entry->initialized, [&] {
        if (entry->extension.initialize) entry->extension.initialize();
        // Reached only if initialize did not throw; after a throw call_once lets the next request
        // try again. An extension without an initialize hook counts as initialized too, so its
        // finalize still runs.
        entry->didInitialize = true;
    });
    if (!entry->extension.initializeContext) return false;
    return entry->extension.initializeContext(contextType, context, setup);
}

}  // namespace aeris::ext
