#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "neb/application/NEBExtensionHandler.h"
#include "neb/application/NEBExtensionPackage.h"

namespace aeris {
class File;
}

namespace neb {

class NEBFile;

// The runtime's extension handler: extensions are the sub-folders holding a
// "manifest.xml" of the user's extension folder (the home folder + "/" + the configured
// "plugin-suffix"; desktop systems only, none without a suffix), loaded in name order.
//
// A package file handed to installExtension is offered for installation, update (another
// version installed) or removal (the same version installed) through an alert; what the
// user confirms is done and followed by the offer to restart, which reboot carries out.
class NEBAerisExtensionHandler : public NEBExtensionHandler {
public:
    static constexpr const char* LINUX_APP_SUPPORT = "/";
    static constexpr const char* CHECK_INSTALL = "Check_Extension_Install";
    static constexpr const char* CHECK_UNINSTALL = "Check_Extension_Uninstall";
    static constexpr const char* CHECK_REBOOT = "Check_App_Reboot";
    static constexpr const char* REBOOT_QUIT = "Extension_Reboot_Quit";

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
    virtual void doUninstallExtensionByName(const std::string& name, bool quiet = false);
    virtual void doUninstallExtension(const NEBExtensionPackage& package);

    // Reads the package (its content, loaded now when the file object holds none) and asks
    // the user what to do with it; an unreadable file is reported by an alert.
    virtual void installExtension(const std::shared_ptr<NEBFile>& file);
    // Removes an extension found at start-up, without asking, and forgets its records.
    virtual void removeExtension(const Value& record);
    // The confirmation alert; its answer (selector, the package in the data) comes back here.
    virtual void handleRequest(const NEBExtensionPackage& package, const std::string& text,
                               const std::string& selector);
    // Asks the application to quit; once it has ended, the runtime starts it again with
    // its arguments. A cancelled quit starts nothing.
    virtual void reboot();
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;
    // Null when this system has no such folder.
    virtual std::shared_ptr<aeris::File> getUserExtensionsFolder() const;
    virtual std::shared_ptr<aeris::File> getGlobalExtensionsFolder() const;

    // Extension folders named on the command line are not loaded: running code from an
    // arbitrary folder would bypass every check an installed extension goes through.
    virtual void addAdditionalExtension(const std::string& path);

private:
    // The packages the open confirmation alerts ask about, by their answer message.
    std::vector<std::pair<std::shared_ptr<NEBStateMessage>, NEBExtensionPackage>> iAsked;
};

}  // namespace neb
