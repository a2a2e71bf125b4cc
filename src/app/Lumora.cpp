/*
 * Brings the application up on a given stage: start() adds the root object, registers handlers,
 * classes and resources, connects native services, makes the compositor and finally starts the
 * driver with the resource URL. A compositor factory and a trace callback are held in globals and
 * have to be set before start() to take effect. The trace hears the name of each stage of the
 * start-up before it runs, so the last name tells where a failed start stopped.
 */
#include "app/Lumora.h"

#include <cairo.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "aeris/core/XML.h"
#include "aeris/display/Stage.h"
#include "aeris/window/Accelerometer.h"
#include "app/QKApplication.h"
#include "app/QKClasses.h"
#include "app/QKDefaultSheets.h"
#include "app/QKNativeStartup.h"
#include "cmf/QKCMFResources.h"
#include "cmf/QKCMFSymbols.h"
#include "editor/app/QKTumulusHandler.h"
#include "extension/QKDeviceExtensionWrapper.h"
#include "extension/native/CameraTask360.h"
#include "extension/native/ServiceNatives.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/driver/NEBDriverAERIS.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "metrion/TallyscopeWrapper.h"
#include "utils/TallyscopeClient.h"

namespace app {

namespace {

// Empty means the default: start() then makes QKTumulusHandler itself, and step() does nothing.
Lumora::Compositor gCompositor;
Lumora::Trace gTrace;

void step(const char* name) {
    if (gTrace) gTrace(name);
}

// The native spinner's windows sit in the stage's window, over its last picture.
void hostSpinnersOn(const std::shared_ptr<aeris::Stage>& stage) {
    // The callback stays installed after this function returns. A weak pointer keeps it from
    // holding the stage alive, and once the stage is gone it gives no host.
    std::weak_ptr<aeris::Stage> weak = stage;
    extension::native::setSpinnerHost([weak]() -> std::optional<extension::native::SpinnerHost> {
        auto stage = weak.lock();
        if (!stage) return std::nullopt;
        extension::native::SpinnerHost host;
        host.x11Display = stage->nativeScreen().x11Display;
        host.x11Window = stage->nativeScreen().x11Window;
        cairo_surface_t* picture = stage->surface();
        // The copy below takes four bytes for each pixel, so only this format is copied; otherwise
        // the host gets the stage's size and no picture.
        if (picture && cairo_image_surface_get_format(picture) == CAIRO_FORMAT_ARGB32) {
            // Finishes cairo's pending drawing before the pixels are read directly.
            cairo_surface_flush(picture);
            host.width = cairo_image_surface_get_width(picture);
            host.height = cairo_image_surface_get_height(picture);
            const int stride = cairo_image_surface_get_stride(picture);
            const unsigned char* data = cairo_image_surface_get_data(picture);
            host.picture.resize(std::size_t(host.width) * std::size_t(host.height));
            // Goes row by row because cairo may pad its rows: the source moves on by `stride`
            // bytes, the copy by exactly `width` pixels. Without pixel data the loop does not run.
            for (int y = 0; data && y < host.height; ++y)
                std::memcpy(&host.picture[std::size_t(y) * std::size_t(host.width)], data + std::size_t(y) * stride,
                            std::size_t(host.width) * 4);
        } else {
            host.width = stage->stageWidth();
            host.height = stage->stageHeight();
        }
        return host;
    });
}

}  // namespace

void Lumora::set_compositorFactory(Compositor factory) { gCompositor = std::move(factory); }
void Lumora::set_trace(Trace trace) { gTrace = std::move(trace); }
void Lumora::resetForTesting() {
    gCompositor = nullptr;
    gTrace = nullptr;
}

std::shared_ptr<Lumora> Lumora::start(const std::shared_ptr<aeris::Stage>& stage, const std::string& resourceURL) {
    auto main = std::make_shared<Lumora>();
    stage->addChild(main);
    step("setupUIScaling");
    QKApplication::setupUIScaling(stage);
    step("showSplash");
    QKApplication::showSplash(stage);
    step("registerHandlers");
    QKApplication::registerHandlers();
    step("registerQKClasses");
    QKClasses::registerQKClasses();
    step("qkdeviceextensionwrapper");
    neb::NEBClasses::registerClass(
        "qkdeviceextensionwrapper",
        neb::NEBClass::define<extension::QKDeviceExtensionWrapper, extension::QKExtensionWrapper>(
            "extension::QKDeviceExtensionWrapper"));
    step("registerCMFResources");
    cmf::QKCMFSymbols::define();
    cmf::QKCMFResources::registerCMFResources(false);
    step("deviceExtension");
    QKNativeStartup::start();
    QKDefaultSheets::install();
    hostSpinnersOn(stage);
    // Cameras that follow the device read its orientation from the accelerometer.
    extension::native::setDeviceOrientationSource([] {
        double x = 0, y = 0, z = 0;
        // With no reading from the accelerometer the orientation is 0.
        return aeris::Accelerometer::read(x, y, z) ? extension::native::deviceOrientationFromGravity(x, y, z) : 0;
    });
    // The analytics client keeps the start-up dialogs' answers.
    if (!utils::TallyscopeClient::hooks().getEulaAndOptInState) metrion::TallyscopeWrapper::install();
    // The platform's local file system, in which the application keeps its folders.
    // Named as the file dialog shows it (the locale is not up yet: the name stands as it is).
    if (!QKApplication::getLocalFilesystem())
        neb::NEBObject::createWithXML<neb::NEBLocalFileSystem>(aeris::XML::parse("<localFileSystem id=\"localFS\"/>"))
            ->set_name("Computer");
    step("compositor");
    try {
        // Stands inside the try so that an exception from the lookup or the registration is
        // recorded like one from the compositor.
        neb::NEBClasses::registerClass("qktumulushandler", neb::NEBClass::find("editor::app::QKTumulusHandler"));
        // The device compositor becomes the compositor singleton.
        if (gCompositor) gCompositor();
        else editor::app::QKBaseTumulusHandler::create<editor::app::QKTumulusHandler>();
    } catch (const std::exception& e) {
        // A failure does not end the start-up: the message is kept for QKApplication and the
        // driver still starts below.
        QKApplication::set_startupErrorString(e.what());
        std::fprintf(stderr, "lumora: the GPU compositor could not be made: %s\n", e.what());
    } catch (...) {
        // Whatever is thrown that is no std::exception carries no message to keep.
        QKApplication::set_startupErrorString("unknown error");
        std::fprintf(stderr, "lumora: the GPU compositor could not be made\n");
    }
    step("driver");
    // Comes last, when the handlers, classes, resources and file system set up above are in place.
    neb::NEBDriverAERIS::start(main, resourceURL);
    return main;
}

}  // namespace app
