/*
 * Maps qualified class names to factories in one process-wide, mutex-guarded table. Registering an
 * existing name replaces its factory, and a lookup hands back a copy that the caller runs without
 * the lock held. A factory may thus register or look up classes itself.
 */
#include "aeris/ext/NativeClasses.h"

#include <map>
#include <mutex>

#include "aeris/core/ByteArray.h"

namespace aeris::ext {

namespace {

struct Registry {
    std::mutex mutex;
    // std::less<> lets find() search by string_view without building a string.
    std::map<std::string, NativeClasses::Factory, std::less<>> factories;

    // The byte array belongs to the runtime's core, below every layer that registers.
    Registry() {
        factories["flarion.utils.ByteArray"] = [](std::span<const Value>) {
            return Value(std::make_shared<ByteArray>());
        };
    }
};

Registry& registry() {
    // Built on first use, so registrations during static initialization find it ready.
    static Registry r;
    return r;
}

}  // namespace

void NativeClasses::registerClass(const std::string& qualifiedName, Factory factory) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    registry().factories[qualifiedName] = std::move(factory);
}

bool NativeClasses::unregisterClass(const std::string& qualifiedName) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().factories.erase(qualifiedName) > 0;
}

NativeClasses::Factory NativeClasses::find(std::string_view qualifiedName) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto it = registry().factories.find(qualifiedName);
    return it == registry().factories.end() ? Factory() : it->second;
}

}  // namespace aeris::ext
