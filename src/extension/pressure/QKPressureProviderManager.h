#pragma once

#include <memory>
#include <vector>

#include "aeris/core/Object.h"

namespace extension::pressure {

class QKPressureProvider;

// The registry of the pressure providers (JaJa, Pogo Connect, Jot Touch, in that order)
// and their filter by platform and device. One instance (a second construction throws
// "singleton pattern violation"). Main thread only.
class QKPressureProviderManager : public aeris::Object {
public:
    static constexpr unsigned PLATFORM_NONE = 0;
    static constexpr unsigned PLATFORM_IOS = 1;
    static constexpr unsigned PLATFORM_ANDROID = 2;
    static constexpr unsigned PLATFORM_ALL = PLATFORM_IOS | PLATFORM_ANDROID;

    static const std::shared_ptr<QKPressureProviderManager>& instance();
    QKPressureProviderManager();

    // Built on the first read (the providers made, no native context yet), then kept.
    const std::vector<std::shared_ptr<QKPressureProvider>>& providers();
    // Those declaring every one of `platformBits` (PLATFORM_NONE: all) and, with
    // `onlySupportedOnDevice`, supported on this device; in registry order.
    std::vector<std::shared_ptr<QKPressureProvider>> getProvidersForPlatform(unsigned platformBits,
                                                                             bool onlySupportedOnDevice = true);
    // 0, 1, 2, ... over the run.
    static unsigned nextUniqueId();

    // Tests: the list `providers` answers instead of the device providers.
    void setProvidersForTesting(std::vector<std::shared_ptr<QKPressureProvider>> providers);
    static void resetForTesting();
    std::string className() const override { return "QKPressureProviderManager"; }

private:
    bool iProvidersBuilt = false;
    std::vector<std::shared_ptr<QKPressureProvider>> iProviders;

    static inline int cInstanceCounter = 0;
    static inline std::shared_ptr<QKPressureProviderManager> cInstance;
    static inline unsigned cUniqueId = 0;
};

}  // namespace extension::pressure
