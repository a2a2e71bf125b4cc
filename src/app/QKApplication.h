#pragma once

#include <string>

#include "neb/application/NEBApplication.h"

namespace app {

// The application object: the framework builds it from the resource "application"
// (element "qkapplication") and calls its life-cycle hooks.
class QKApplication : public neb::NEBApplication {
public:
    static constexpr int SHOW_MODE_GALLERY = 0;
    static constexpr int SHOW_MODE_EDITOR = 1;
    static constexpr const char* SELECTOR_NETWORK_CHANGE = "QKApplicationNetworkChange";
    static constexpr const char* SELECTOR_HARDWARE_BACK = "QKApplicationHardwareBack";
    static constexpr const char* SELECTOR_HARDWARE_MENU = "QKApplicationHardwareMenu";
    static constexpr const char* SELECTOR_HARDWARE_SEARCH = "QKApplicationHardwareSearch";
    static constexpr const char* SELECTOR_STARTUP_DIALOGS_PASSED = "QKApplicationStartupDialogsPassed";
    static constexpr const char* GPU_RENDERER_MALI = "Mali-400 MP";
    static constexpr const char* SELECTOR_EULA = "selectorEula";
    static constexpr const char* SELECTOR_METRION = "selectorMetrion";
    static constexpr const char* EXTENSION = ".kldx";
    static constexpr int cStartupProbeExp = 4;

    QKApplication();
    ~QKApplication() override;

    // Binds the class to "app::QKApplication" (base neb::NEBApplication).
    static void defineClass();
};

}  // namespace app
