/*
 * Keeps the process-wide list of pressure providers, created on first use with the runtime pen's
 * provider in it and filtered by platform and device support, and sends out a pen's state changes.
 */
#include "app/QKPressureProvider.h"

#include "aeris/window/PenInput.h"
#include "app/QKRuntimePenProvider.h"

namespace app {

void QKPressureSource::changeState(const std::string& state) {
    // Stored before the dispatch, so a listener that asks state() reads the new value.
    state_ = state;
    dispatchEvent(std::make_shared<QKPressureSourceEvent>(sharedAs<QKPressureSource>()));
}

namespace {
// Returns the pointer by reference, so that get_instance and resetForTesting can replace it.
QKPressureProviderManager*& registry() {
    static QKPressureProviderManager* manager = nullptr;
    return manager;
}
}  // namespace

QKPressureProviderManager& QKPressureProviderManager::get_instance() {
    if (!registry()) {
        registry() = new QKPressureProviderManager();
        registry()->registerProvider(std::make_shared<QKRuntimePenProvider>());
    }
    return *registry();
}

void QKPressureProviderManager::registerProvider(std::shared_ptr<QKPressureProvider> provider) {
    providers_.push_back(std::move(provider));
}

std::vector<std::shared_ptr<QKPressureProvider>> QKPressureProviderManager::getProvidersForPlatform(int platform,
                                                                                                   bool supportedOnly) {
    std::vector<std::shared_ptr<QKPressureProvider>> out;
    // The mask is tested first, so supportedOnDevice, which may have to probe for pens, runs only
    // for matching providers.
    for (const auto& p : providers_)
        if ((p->getSupportedPlatforms() & platform) != 0 && (!supportedOnly || p->supportedOnDevice())) out.push_back(p);
    return out;
}

void QKPressureProviderManager::resetForTesting(bool withDefaults) {
    delete registry();
    registry() = new QKPressureProviderManager();
    if (withDefaults) registry()->registerProvider(std::make_shared<QKRuntimePenProvider>());
}

}  // namespace app
