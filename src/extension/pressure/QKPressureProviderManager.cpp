/*
 * Keeps the registry of pen providers and answers which of them fit a platform and device. The
 * first instance() makes the registry, the first providers() fills it, and getProvidersForPlatform
 * filters that list anew on each call. The instance, the construction counter and the id counter
 * are static and last until resetForTesting.
 */
#include "extension/pressure/QKPressureProviderManager.h"

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "extension/pressure/QKPressureProviderJaja.h"
#include "extension/pressure/QKPressureProviderJotTouch.h"
#include "extension/pressure/QKPressureProviderPogo.h"

namespace extension::pressure {

namespace {
const aeris::ClassState::Entry kRegistryClassState(&QKPressureProviderManager::resetForTesting);
}

const std::shared_ptr<QKPressureProviderManager>& QKPressureProviderManager::instance() {
    if (!cInstance) cInstance = std::make_shared<QKPressureProviderManager>();
    return cInstance;
}

QKPressureProviderManager::QKPressureProviderManager() {
    if (cInstanceCounter++ >= 1) throw aeris::IllegalOperationError("singleton pattern violation");
}

const std::vector<std::shared_ptr<QKPressureProvider>>& QKPressureProviderManager::providers() {
    if (!iProvidersBuilt) {
        iProvidersBuilt = true;
        iProviders = {QKPressureProviderJaja::instance(), QKPressureProviderPogo::instance(),
                      QKPressureProviderJotTouch::instance()};
    }
    return iProviders;
}

std::vector<std::shared_ptr<QKPressureProvider>> QKPressureProviderManager::getProvidersForPlatform(
    unsigned platformBits, bool onlySupportedOnDevice) {
    std::vector<std::shared_ptr<QKPressureProvider>> result;
    for (const auto& provider : providers()) {
        // All the requested bits have to be present: for 3 (iOS and Android) a provider declaring
        // 1 gives 1 & 3 = 1 and is skipped. For 0 the test is 0 != 0, so it skips none.
        if ((provider->getSupportedPlatforms() & platformBits) != platformBits) continue;
        if (onlySupportedOnDevice && !provider->supportedOnDevice()) continue;
        result.push_back(provider);
    }
    return result;
}

unsigned QKPressureProviderManager::nextUniqueId() { return cUniqueId++; }

void QKPressureProviderManager::setProvidersForTesting(std::vector<std::shared_ptr<QKPressureProvider>> providers) {
    // Even an empty list stays as given, since the flag keeps providers() from building the device
    // providers.
    iProviders = std::move(providers);
    iProvidersBuilt = true;
}

void QKPressureProviderManager::resetForTesting() {
    cInstance = nullptr;
    // Has to go back to 0 together with the instance, or the next instance() would throw from the
    // constructor.
    cInstanceCounter = 0;
    cUniqueId = 0;
}

}  // namespace extension::pressure
