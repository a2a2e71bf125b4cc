#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "neb/application/NEBApplication.h"

namespace aeris {
class MovieClip;
class Stage;
}  // namespace aeris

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

    // The framework's application singleton as the application; null before it exists.
    static std::shared_ptr<QKApplication> get_instance();

    // Keeps the stage and lets its size set the interface zoom until
    // stopUIScaling (the application calls it once it has initialised).
    static void setupUIScaling(const std::shared_ptr<aeris::Stage>& stage);
    // The zoom rule: the stage's shorter side over 480 for the driver, and for the
    // framework too once it exists and the extension's utilities are there.
    static void resizeHandler();
    static void stopUIScaling();
    static std::shared_ptr<aeris::Stage> get_stage();

    // The wall-clock time (ms since 1970) at which the runtime started, measured once
    // as the mean of 2^cStartupProbeExp samples.
    static double get_vmStartupTime();

    // The stack text of an error caught while the GPU compositor was being made; empty
    // when there was none.
    static const std::string& get_startupErrorString();
    static void set_startupErrorString(const std::string& text);

    // Stage quality high and the splash (artwork symbol QKNuvroSplash: logo, back, text)
    // over everything, laid out from the screen and again on each resize of the stage.
    static void showSplash(const std::shared_ptr<aeris::Stage>& stage);
    static std::shared_ptr<aeris::MovieClip> get_splashClip();
    // Keeps the arguments of each invocation of the runtime until the application can
    // use them.
    static void registerHandlers();
    static const std::vector<std::string>& get_invokeArguments();

    static void resetForTesting();

    // The splash goes, interface scaling stops following the stage, and an error of the
    // compositor's start is logged.
    void applicationDidInit() override;
};

}  // namespace app
