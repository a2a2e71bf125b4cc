#pragma once

#include <string>

#include "neb/application/NEBExtensionHandler.h"

namespace neb {

// The runtime's extension handler. Extensions carry code libraries, which this runtime
// does not load, so it finds none and answers at once.
class NEBAerisExtensionHandler : public NEBExtensionHandler {
public:
    NEBAerisExtensionHandler();

    // Extension folders named on the command line are not loaded: running code from an
    // arbitrary folder would bypass every check an installed extension goes through.
    virtual void addAdditionalExtension(const std::string& path);
};

}  // namespace neb
