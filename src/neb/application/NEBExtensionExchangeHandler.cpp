#include "neb/application/NEBExtensionExchangeHandler.h"

#include "neb/application/NEBExtensionHandler.h"

namespace neb {

void NEBExtensionExchangeHandler::removeExtension(const std::string&, const std::shared_ptr<NEBStateMessage>&) {}

void NEBExtensionExchangeHandler::retrieveExtensions(const std::shared_ptr<NEBStateMessage>&) {}

void NEBExtensionExchangeHandler::storeExtension(const NEBExtensionPackage&, const std::shared_ptr<NEBStateMessage>&) {}

void NEBExtensionExchangeHandler::construct(const aeris::XML& xml) {
    NEBMessageHandler::construct(xml);
    NEBExtensionHandler::RegisterExtensionExchange(sharedAs<NEBExtensionExchangeHandler>());
}

}  // namespace neb
