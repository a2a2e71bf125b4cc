#include "neb/driver/NEBAerisExtensionHandler.h"

#include "aeris/io/Warnings.h"

namespace neb {

NEBAerisExtensionHandler::NEBAerisExtensionHandler() = default;

void NEBAerisExtensionHandler::addAdditionalExtension(const std::string&) {
    aeris::logWarning("an extension named on the command line is not loaded");
}

}  // namespace neb
