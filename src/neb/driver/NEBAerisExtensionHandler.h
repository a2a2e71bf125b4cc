#pragma once

#include <memory>
#include <string>

#include "neb/application/NEBExtensionHandler.h"

namespace aeris {
class File;
}

namespace neb {

// The runtime's extension handler: extensions are the sub-folders holding a
// "manifest.xml" of the user's extension folder (the home folder + "/" + the configured
// "plugin-suffix"; desktop systems only, none without a suffix), loaded in name order.
class NEBAerisExtensionHandler : public NEBExtensionHandler {
public:
    static constexpr const char* LINUX_APP_SUPPORT = "/";

    NEBAerisExtensionHandler();

    void continueLoadExtensions() override;
    // Null when this system has no such folder.
    virtual std::shared_ptr<aeris::File> getUserExtensionsFolder() const;
    virtual std::shared_ptr<aeris::File> getGlobalExtensionsFolder() const;

    // Extension folders named on the command line are not loaded: running code from an
    // arbitrary folder would bypass every check an installed extension goes through.
    virtual void addAdditionalExtension(const std::string& path);
};

}  // namespace neb
