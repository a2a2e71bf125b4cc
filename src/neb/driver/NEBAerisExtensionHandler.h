#pragma once

#include <memory>
#include <string>

#include "neb/application/NEBExtensionHandler.h"
#include "neb/application/NEBExtensionPackage.h"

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

    // A name or version usable as a folder name: not empty, ".", "..", no "/" or NUL.
    static bool isSafeExtensionName(const std::string& name);
    // The "version" of the installed extension's manifest; empty when it is not installed.
    virtual std::string getInstalledVersion(const std::string& name) const;
    // Installs (or updates) the package into the user folder. The whole package is
    // checked first (read whole, safe name, version and entry paths, no entry twice) and
    // written aside, then renamed over the installed copy, so a refused or failed install
    // (IOError, ArgumentError) leaves what was installed.
    virtual void doInstallExtension(const NEBExtensionPackage& package);
    virtual void doUninstallExtensionByName(const std::string& name);
    // Null when this system has no such folder.
    virtual std::shared_ptr<aeris::File> getUserExtensionsFolder() const;
    virtual std::shared_ptr<aeris::File> getGlobalExtensionsFolder() const;

    // Extension folders named on the command line are not loaded: running code from an
    // arbitrary folder would bypass every check an installed extension goes through.
    virtual void addAdditionalExtension(const std::string& path);
};

}  // namespace neb
