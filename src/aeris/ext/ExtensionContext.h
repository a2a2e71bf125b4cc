#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "aeris/core/EventDispatcher.h"
#include "aeris/core/Value.h"
#include "aeris/ext/NativeExtensions.h"

namespace aeris {

// The script side of a native extension context. Native functions run synchronously
// inside call(); work they start on other threads reports back as StatusEvent::STATUS
// events, delivered on the main thread in the order they were sent.
// Main thread only.
class ExtensionContext : public EventDispatcher {
public:
    // A context of `contextType` from the extension registered as `extensionID`; null when
    // no such extension is linked in or it refuses the type.
    static std::shared_ptr<ExtensionContext> createExtensionContext(const std::string& extensionID,
                                                                    const std::string& contextType);

    ~ExtensionContext() override;

    const std::string& extensionID() const;
    const std::string& contextType() const;

    // Runs the native function of that exact name and returns its answer (undefined when
    // it gives none). An unknown name raises ArgumentError (#3500); a disposed context
    // IllegalOperationError. An error the function raises reaches the caller.
    template <class... A>
    Value call(const std::string& functionName, A&&... args) {
        return callWithArguments(functionName, std::vector<Value>{Value(std::forward<A>(args))...});
    }
    Value callWithArguments(const std::string& functionName, const std::vector<Value>& args);

    // The object shared with the native side (its "script data").
    Value scriptData() const;
    void setScriptData(Value data);

    // Runs the native finalizer and drops the functions; status events still queued are
    // not delivered. Also done when the last reference goes.
    void dispose();
    bool disposed() const;

    std::string className() const override { return "ExtensionContext"; }

    // Made by createExtensionContext.
    ExtensionContext(std::shared_ptr<ext::NativeContext> native, ext::ContextSetup setup);

private:
    std::shared_ptr<ext::NativeContext> native_;
    std::unordered_map<std::string, ext::NativeFunction> functions_;
    std::function<void(ext::NativeContext&)> finalizer_;
};

}  // namespace aeris
