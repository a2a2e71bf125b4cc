#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "neb/application/NEBDriverInterface.h"

namespace aeris {
class DisplayObjectContainer;
}

namespace neb {

class NEBExtensionHandler;

// The seam between the runtime hosting the application and the framework: it prepares
// the stage, plugs the runtime's hooks into the framework, makes NEBFramework and starts
// it, and then turns runtime events into framework calls. One driver exists per run.
//
// This base is the driver of the browser runtime, which ends by sending the browser to
// an exit URL; NEBDriverAERIS is the one the application uses.
class NEBDriver : public aeris::Object, public NEBDriverInterface {
public:
    explicit NEBDriver(std::shared_ptr<aeris::DisplayObjectContainer> root);
    ~NEBDriver() override;

    // Makes a driver for the root, sets its resource folder and start-up parameters (a
    // map, or undefined for none) and runs initiate.
    static void start(const std::shared_ptr<aeris::DisplayObjectContainer>& root, const std::string& resourceURL,
                      const Value& parameters = Value());

    // cInstance: the driver made last.
    static std::shared_ptr<NEBDriver> get_instance() { return cInstance; }
    static const ProgressFunction& get_cProgressFunction() { return cProgressFunc; }
    static void set_progressFunction(ProgressFunction function) { cProgressFunc = std::move(function); }

    virtual std::shared_ptr<aeris::DisplayObjectContainer> get_rootContainer() const { return iRootContainer; }
    virtual void set_rootContainer(std::shared_ptr<aeris::DisplayObjectContainer> root) {
        iRootContainer = std::move(root);
    }
    std::string get_resourceURL() const override { return iResourceURL; }
    virtual void set_resourceURL(const std::string& url) { iResourceURL = url; }
    std::optional<std::string> get_language() const override { return iLanguage; }
    virtual void set_language(std::optional<std::string> language) { iLanguage = std::move(language); }
    double get_zoomFactor() const override { return iZoomFactor; }
    virtual void set_zoomFactor(double zoom) { iZoomFactor = zoom; }
    std::optional<std::string> get_themeName() const override { return iThemeName; }
    virtual void set_themeName(std::optional<std::string> theme) { iThemeName = std::move(theme); }
    Value get_parameters() const override { return iParameters; }
    virtual void set_parameters(const Value& parameters) { iParameters = parameters; }
    ProgressFunction get_progressFunction() const override { return cProgressFunc; }
    // Every "*.xml" of the "framework" folder of the resource folder beside the
    // application ("framework/<name>", by name), which hold the colour picker's and the
    // on-screen keyboard's modules; none for a resource folder elsewhere.
    std::vector<std::string> get_frameworkResourceFiles() const override;
    // Made with createExtensionHandler on first read.
    std::shared_ptr<NEBExtensionHandler> get_extensionHandler() override;

    // The start-up sequence; run once by start.
    virtual void initiate();
    // Brings the application window to the front; nothing here.
    virtual void activateWindow();
    virtual std::shared_ptr<NEBExtensionHandler> createExtensionHandler();

    // The browser runtime's end: opens the configured (or passed) "exitURL", if any.
    static void browserExit();

    // Forgets the driver and what its start installed in other classes.
    static void resetForTesting();
    // Gives the application kernel the alerts, dialogs and views it cannot reach itself
    // (part of installing the framework's parts).
    static void installInterfaceHooks();

protected:
    // Registers the instance once the driver is held by a shared pointer.
    virtual void publish();
    // The framework's parts above the application layer, bound before the framework is
    // made: the default theme classes, the view classes, and the window transitions as
    // the default window look's way of showing windows.
    static void installFrameworkParts();

    std::shared_ptr<aeris::DisplayObjectContainer> iRootContainer;
    std::string iResourceURL = "resource/";
    std::optional<std::string> iLanguage;
    std::optional<std::string> iThemeName;
    std::shared_ptr<NEBExtensionHandler> iExtensionHandler;
    double iZoomFactor = std::numeric_limits<double>::quiet_NaN();
    Value iParameters;

private:
    static inline std::shared_ptr<NEBDriver> cInstance;
    static inline ProgressFunction cProgressFunc;
};

using NEBDriverPtr = std::shared_ptr<NEBDriver>;

}  // namespace neb
