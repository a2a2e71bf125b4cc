/*
 * Decides whether an update check may run and forwards it, like a request to install, to the
 * registered instance; the base handlers ignore both, so only a derived updater has an effect.
 */
#include "neb/application/NEBUpdater.h"

#include "aeris/core/ClassState.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBFramework.h"

namespace neb {

NEBUpdater::NEBUpdater() = default;

const aeris::ClassState::Entry kNEBUpdaterState([] { NEBUpdater::set_instance(nullptr); });

void NEBUpdater::checkForUpdates(bool automatic, const std::shared_ptr<NEBStateMessage>& reply) {
    auto framework = NEBFramework::get_instance();
    // Ends requested and automatic checks alike, without sending a reply.
    if (!cInstance || !framework || framework->get_updateInfoURL().empty()) return;
    if (automatic && !framework->get_autoUpdate()) return;
    // Without an application object the version stays empty and the check still goes ahead.
    std::string version;
    if (auto application = NEBApplication::get_instance()) {
        version = application->getApplicationInfo()["version"].asString();
    }
    cInstance->checkUpdate(framework->get_updateInfoURL(), version, reply);
}

void NEBUpdater::installUpdate(const std::shared_ptr<NEBStateMessage>& reply) {
    if (cInstance) cInstance->runUpdate(reply);
}

void NEBUpdater::checkUpdate(const std::string&, const std::string&, const std::shared_ptr<NEBStateMessage>&) {}

void NEBUpdater::runUpdate(const std::shared_ptr<NEBStateMessage>&) {}

}  // namespace neb
