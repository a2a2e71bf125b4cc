#include "neb/application/NEBExtensionHandler.h"

#include "neb/application/NEBFramework.h"
#include "neb/core/NEBStateMessage.h"

namespace neb {

NEBExtensionHandler::NEBExtensionHandler() = default;

void NEBExtensionHandler::loadExtensions() { continueLoadExtensions(); }

void NEBExtensionHandler::continueLoadExtensions() { dispatchExtensionsLoaded(); }

void NEBExtensionHandler::dispatchExtensionsLoaded() {
    auto message = std::make_shared<NEBStateMessage>(NEBFramework::SELECTOR_STARTUP, NEBFramework::get_instance(),
                                                     EXTENSIONS_LOADED);
    message->send();
}

}  // namespace neb
