#pragma once

#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "neb/core/NEBMessageHandler.h"

namespace neb {

// Loads plug-in extensions once during start-up and then tells the framework, with the
// state "NEBExtensionLoaded" of its start-up message, that the application may start.
// Start-up waits for that answer, so every variant must give it exactly once, also when
// there is nothing to load.
//
// Extensions bring code libraries that this runtime cannot load (classes come from the
// static class registry), so no variant here loads any: each finds nothing and answers.
class NEBExtensionHandler : public NEBMessageHandler {
public:
    static constexpr const char* EXTENSIONS_LOADED = "NEBExtensionLoaded";
    static constexpr const char* SERVER_EXTENSIONS_LOADED = "NEBServerExtensionsLoaded";
    static constexpr const char* EXTENSION_LOAD_FAIL = "NEBExtensionLoadFail";
    static constexpr const char* EXTENSION_RESOURCE_LOAD_FAIL = "NEBExtensionResourceLoadFail";
    static constexpr const char* RESOURCES = "resource";
    static constexpr const char* MANIFEST = "manifest.xml";

    NEBExtensionHandler();

    // Starts loading; called once by the framework.
    virtual void loadExtensions();
    // Finds the extensions and loads them; here there are none.
    virtual void continueLoadExtensions();
    // Tells the framework that the extensions are loaded.
    virtual void dispatchExtensionsLoaded();
    // The extension records; empty while none are loaded.
    virtual Value getLoadedExtensions() const { return iExtList; }

protected:
    Value iExtList = Value::array();
};

using NEBExtensionHandlerPtr = std::shared_ptr<NEBExtensionHandler>;

}  // namespace neb
