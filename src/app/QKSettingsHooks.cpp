#include "app/QKSettingsHooks.h"

#include "app/QKPressureManager.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "gallery/QKGallerySettingsServices.h"
#include "tutorial/QKCoachMarkView.h"

namespace app {

void installSettingsServices() {
    auto& hooks = QKGallerySettingsServices::hooks();
    hooks.pressureProviders = [] { return QKPressureManager::instance().pressureProviders(); };
    hooks.preferredProviderIndex = [] { return QKPressureManager::instance().getPrefedPressureProviderIndex(); };
    hooks.setPreferredProviderIndex = [](int index) { QKPressureManager::instance().setPrefedPressureProviderIndex(index); };
    hooks.initializePressure = [] { QKPressureManager::instance().initialize(); };
    hooks.resetCoachMarks = [] { tutorial::QKCoachMarkView::resetCoachMarks(); };
    hooks.showCoachMarks = [](const std::string& setID) { tutorial::QKCoachMarkView::showCoachMarks(setID); };
    hooks.memoryKB = [] {
        auto wrapper = extension::QKExtensionWrapper::get_instance();
        const aeris::Value memory = wrapper ? wrapper->getSystemInfo(extension::QKNEUtils::SYSINFO_HW_MEMORY) : aeris::Value();
        return memory.isNumber() ? memory.asNumber() : 0.0;
    };
}

}  // namespace app
