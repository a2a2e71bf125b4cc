#pragma once

#include <memory>
#include <string>

#include "neb/core/NEBMessageHandler.h"

namespace neb {

class NEBStateMessage;

// The self-updater's runtime-neutral base: the one instance, the entry points with which
// the application asks for a check or confirms an installation, and the answer states.
// A check runs only when the configuration names an update description
// ("updateInfoURL"); without one every check returns at once.
class NEBUpdater : public NEBMessageHandler {
public:
    static constexpr const char* STATE_UPDATE_AVAILABLE = "updateAvailable";
    static constexpr const char* STATE_UPDATE_INFO_LOAD_ERROR = "updateInfoLoadError";
    static constexpr const char* STATE_UPDATER_LOAD_ERROR = "updaterLoadError";
    static constexpr const char* STATE_UPDATER_WRITE_ERROR = "updaterWriteError";
    static constexpr const char* STATE_UPDATER_INSTALL_ERROR = "updateInstallError";

    NEBUpdater();

    static std::shared_ptr<NEBUpdater> get_instance() { return cInstance; }
    static void set_instance(std::shared_ptr<NEBUpdater> updater) { cInstance = std::move(updater); }

    // Starts a check when one is due: an instance exists, the framework has an update
    // URL, and for an automatic check its "autoUpdate" is on.
    static void checkForUpdates(bool automatic, const std::shared_ptr<NEBStateMessage>& reply = nullptr);
    static void installUpdate(const std::shared_ptr<NEBStateMessage>& reply);

    virtual bool get_isUpdateAvailable() const { return iIsUpdateAvailable; }
    // Do nothing here; a runtime's updater fetches and installs.
    virtual void checkUpdate(const std::string& url, const std::string& currentVersion,
                             const std::shared_ptr<NEBStateMessage>& reply);
    virtual void runUpdate(const std::shared_ptr<NEBStateMessage>& reply);

protected:
    bool iIsUpdateAvailable = false;

private:
    static inline std::shared_ptr<NEBUpdater> cInstance;
};

}  // namespace neb
