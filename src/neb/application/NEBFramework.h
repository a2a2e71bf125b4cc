#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aeris/core/Event.h"
#include "aeris/core/ListenerId.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/XML.h"
#include "neb/application/NEBResourcePackage.h"
#include "neb/core/NEBFrameworkInterface.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/resource/NEBFrameworkResourceInterface.h"

namespace aeris {
class Accelerometer;
class ByteArray;
class DisplayObjectContainer;
class EventDispatcher;
class Shape;
class Timer;
class URLLoader;
}  // namespace aeris

namespace neb {

class NEBDriverInterface;
class NEBEventMessage;
class NEBStateMessage;

// The framework singleton. The platform driver makes it, lets it install its input
// listeners and calls start; from there it brings the system up in a chain of
// asynchronous steps: "NEBConfig.xml", then language, zoom and theme, then the resource
// package ("<resource folder>_<language>.nebpkg") or the table of contents
// ("resources.nebtoc") and its listed files, then every resource; when the last resource
// has answered it sets up the string tables, creates the theme and the application, and
// lets the extension handler run; its answer "NEBExtensionLoaded" starts the application.
//
// Start-up never stops silently: a file that fails to load or parse, a damaged package,
// a missing required configuration entry, a resource that fails or builds nothing, an
// element of the table that is no resource, and a step that does not answer within
// get_startupTimeLimit() end start-up with get_startupError() naming what failed, which
// also goes to stderr and to startupErrorFunction.
//
// It also detects the platform (operating system and runtime kind) and takes the input
// events of the stage: they are dropped until the application runs, then each goes to the
// workspace as an NEBEventMessage and "NEBEventProcessed" is broadcast.
//
// Main thread only.
class NEBFramework : public NEBMessageHandler, public NEBFrameworkInterface, public NEBFrameworkResourceInterface {
public:
    static constexpr const char* OS_UNKNOWN = "NEBOSUnknown";
    static constexpr const char* OS_MACOS = "NEBOSMacOS";
    static constexpr const char* OS_WINDOWS = "NEBOSWindows";
    static constexpr const char* OS_LINUX = "NEBOSLinux";
    static constexpr const char* OS_ANDROID = "NEBOSAndroid";
    static constexpr const char* OS_IOS = "NEBOSIOS";
    static constexpr const char* RT_AERIS = "NEBRTAeris";
    static constexpr const char* RT_FLARION = "NEBRTFlarion";
    static constexpr const char* RT_PLUGIN = "NEBRTPlugIn";
    static constexpr const char* RT_EXTERNAL = "NEBRTExternal";
    static constexpr const char* RT_UNKNOWN = "NEBRTUnknown";
    static constexpr const char* RESOURCES_LOADED = "NEBResourcesLoaded";
    static constexpr const char* EXTENSIONS_LOADED = "NEBExtensionsLoaded";
    static constexpr const char* SELECTOR_STARTUP = "NEBFrameworkStartup";
    static constexpr const char* SELECTOR_EVENT_PROCESSED = "NEBEventProcessed";
    static constexpr std::int32_t TOUCH_CURSOR_MODE_NONE = 0;
    static constexpr std::int32_t TOUCH_CURSOR_MODE_ALLOW = 1;
    static constexpr std::int32_t TOUCH_CURSOR_MODE_FORCE = 2;

    using PackageEntry = NEBPackageEntry;
    // One file of the table of contents.
    struct ResFileRecord {
        bool loaded = false;
        std::string url;
        aeris::XML xml;
        std::shared_ptr<aeris::URLLoader> loader;
    };
    using StartupErrorFunction = std::function<void(const std::string&)>;

    NEBFramework();
    ~NEBFramework() override;

    // cInstance: the framework, null before it was made.
    static std::shared_ptr<NEBFramework> get_instance() { return cInstance; }
    // Binds the framework's own classes (containers, application, modules, resources,
    // the theme interfaces) to their rows of the class registry. The constructor runs it;
    // the default theme's and the views' classes are bound by
    // the platform driver.
    static void defineClasses();

    // ---- properties ----
    std::string get_resourceURL() const { return iResourceURL; }
    std::string get_currentResFileURL() const override { return iCurrentResFileURL; }
    virtual void set_currentResFileURL(const std::string& url) { iCurrentResFileURL = url; }
    std::string get_language() const override { return iLanguage; }
    virtual double get_zoomFactor() const { return iZoomFactor; }
    virtual void set_zoomFactor(double zoom) { iZoomFactor = zoom; }
    std::string get_themeName() const override { return iThemeName; }
    virtual const std::string& get_os() const { return iOS; }
    virtual const std::string& get_runtime() const { return iRuntime; }
    virtual bool get_runningOnMobile() const { return iOS == OS_ANDROID || iOS == OS_IOS; }
    virtual std::shared_ptr<aeris::DisplayObjectContainer> get_rootContainer() const { return iRootContainer; }
    virtual std::shared_ptr<NEBDriverInterface> get_driver() const { return iDriver; }
    virtual const std::vector<NEBObjectPtr>& get_accelerometerTargets() const { return iAccelerometerTargets; }
    virtual bool get_autoUpdate() const { return iAutoUpdate; }
    virtual const std::string& get_updateInfoURL() const { return iUpdateInfoURL; }
    virtual double get_frameRate() const { return iFrameRate; }
    virtual double get_initWidth() const { return iInitWidth; }
    virtual double get_initHeight() const { return iInitHeight; }
    virtual std::int32_t get_frameRateHighCount() const { return iFrameRateHighCount; }
    const std::vector<PackageEntry>& get_packageList() const { return iPackageList; }
    const std::vector<ResFileRecord>& get_resFileList() const { return iResFileList; }

    // ---- class-wide switches ----
    static const char* get_buildVersion();
    static const char* get_buildNumber();
    static const char* get_buildDate();
    static bool get_reduced() { return cReduced; }
    static void set_reduced(bool reduced) { cReduced = reduced; }
    static std::int32_t get_touchCursorMode() { return cTouchCursorMode; }
    static void set_touchCursorMode(std::int32_t mode) { cTouchCursorMode = mode; }
    static std::shared_ptr<NEBEventMessage> get_currentEventMsg() { return cCurrentEventMsg; }
    static bool get_touchBlinkingEnabled() { return cTouchBlinkingEnabled; }
    static void set_touchBlinkingEnabled(bool enabled) { cTouchBlinkingEnabled = enabled; }

    // ---- start-up ----
    // Takes the root (the stage), the stage size and the driver and starts the chain;
    // returns before any file has loaded.
    virtual void start(const std::shared_ptr<aeris::DisplayObjectContainer>& root, double width, double height,
                       const std::shared_ptr<NEBDriverInterface>& driver);
    // Answers the start-up message ("NEBFrameworkStartup") only.
    bool stateMessage(const std::shared_ptr<NEBStateMessage>& message) override;
    // The bytes of the package entry for a path under the resource folder (the same
    // buffer every time), or null; a path that does not begin with the resource
    // folder's URL finds nothing.
    std::shared_ptr<aeris::ByteArray> getPkgDataForPath(const std::string& path) override;

    virtual void loadConfigXML();
    virtual void configXMLLoaded(const aeris::EventPtr& event);
    virtual void configXMLError(const aeris::EventPtr& event);
    virtual void configLoaded();
    virtual void loadResourcePackage();
    virtual void resourcePkgLoaded(const aeris::EventPtr& event);
    virtual void resourcePkgError(const aeris::EventPtr& event);
    virtual void loadResourceXML();
    virtual void resourceXMLLoaded(const aeris::EventPtr& event);
    virtual void resourceXMLError(const aeris::EventPtr& event);
    virtual void loadResourceFiles(const aeris::XML& toc);
    virtual void resourceFileXMLLoaded(const aeris::EventPtr& event);
    virtual void resourceFileXMLError(const aeris::EventPtr& event);
    virtual void checkResFilesComplete();
    virtual void loadResources();
    virtual bool startupState(const std::shared_ptr<NEBStateMessage>& message);

    // True once the application was started.
    bool get_startupComplete() const { return iStartupComplete; }
    // Why start-up ended; empty while it goes on or after it succeeded.
    const std::string& get_startupError() const { return iStartupError; }
    // What the settings layers (the installation's, the user's, the saved values) held that
    // was left out, each as "PATH: what is wrong, and what is used instead": the start went
    // on without it, and the window says so.
    const std::vector<std::string>& get_settingsProblems() const { return iSettingsProblems; }
    // Ends start-up with the error (the first one wins).
    virtual void startupFailed(const std::string& text);
    // Called with the error when start-up fails; the driver sets it.
    static inline StartupErrorFunction startupErrorFunction;
    // How long one step of start-up may wait for its answer, in ms of the main loop's
    // clock; 90000 unless set.
    static double get_startupTimeLimit() { return cStartupTimeLimit; }
    static void set_startupTimeLimit(double ms) { cStartupTimeLimit = ms; }

    // ---- event intake ----
    // Listens on the target for mouse and key events and, when the platform has touch
    // input, for touch and proximity events.
    virtual void installDefaultEventListeners(const std::shared_ptr<aeris::EventDispatcher>& target);
    // Gives pointer events to the touch cursor while one is shown, else processes them.
    virtual bool processEvent(const aeris::EventPtr& event);
    virtual bool processCoreTouchEvent(const aeris::EventPtr& event);
    virtual bool processCoreProximityEvent(const aeris::EventPtr& event);
    virtual bool processTouchEvent(const aeris::EventPtr& event);
    virtual bool doProcessEvent(const aeris::EventPtr& event);
    // Without an accelerometer registering does nothing; with one the first target starts
    // the sensor and the last one leaving stops it.
    virtual void registerAccelerometerTarget(const NEBObjectPtr& target);
    virtual void unregisterAccelerometerTarget(const NEBObjectPtr& target);
    virtual void processAccelerometerEvent(const aeris::EventPtr& event);
    // A fading red marker at a stage point.
    virtual void addTouchBlinker(double x, double y);
    virtual void processTouchBlinkTimer(const aeris::EventPtr& event);
    virtual void setHighestFramerate() { ++iFrameRateHighCount; }
    virtual void removeHighestFramerate() { --iFrameRateHighCount; }
    // The stage's new size: the running application's workspace, else the start size;
    // the touch cursor goes back to the centre.
    virtual void sizeTo(double width, double height);

    // The markers still fading.
    static const std::vector<std::shared_ptr<aeris::Shape>>& get_blinkers() { return cBlinkers; }

    // Forgets the instance and the class-wide state, as a new run starts, and lets go
    // of what the kernel holds (NEBMessage::releaseHeld).
    static void resetForTesting();

protected:
    void construct(const aeris::XML& xml) override;

    // Text of a load's end event: the loaded text, or the error's text.
    static std::string loadedText(const aeris::EventPtr& event);
    static std::string errorText(const aeris::EventPtr& event);
    // Parses a file's text; false (after startupFailed) when it is no XML.
    bool parseXML(const std::string& text, const std::string& what, aeris::XML& out);
    // The entries of the settings file at `path`, if there is one, replace the values of the
    // shipped entries of the same name (an unknown entry is added, with a warning naming it).
    // A file that cannot be read or is no XML is left out, and so is an element or attribute
    // that is no entry's, a value the entry's rule refuses (NEBSettingRule) and a value for a
    // static entry: each a settings problem naming the file, the entry and the value.
    void overlayConfig(aeris::XML& shipped, const std::filesystem::path& path);
    // A settings problem: shown in the window once the application runs, and on stderr.
    void settingsProblem(const std::string& line);
    // Every entry's value (a saved one too) against its rule (NEBSettingRule): a saved value
    // it refuses goes back to the files' one, as a settings problem; false (after
    // startupFailed) when the shipped file's own value is refused.
    bool checkSavedConfigs();
    // The required entry's value; false (after startupFailed) when it is missing.
    bool requireConfig(const std::string& name, std::string& value);
    // Every step that waits arms the watchdog; its end names what is still pending.
    void armWatchdog(std::function<std::string()> pending);
    void disarmWatchdog();
    // The listed files have all arrived: load every resource.
    void resourcesComplete();
    void startApplication();
    // After start: the touch cursor when its mode asks for one (forced, or allowed where
    // the runtime has no mouse cursor).
    void createTouchCursor();
    // Runs a step, turning what it raises into a start-up error.
    void guarded(const std::function<void()>& step);

    std::shared_ptr<aeris::DisplayObjectContainer> iRootContainer;
    std::shared_ptr<NEBDriverInterface> iDriver;
    std::string iResourceURL;
    std::string iLanguage = "auto";
    double iZoomFactor = 1;
    std::string iThemeName = "theme";
    std::vector<PackageEntry> iPackageList;
    std::string iOS = OS_UNKNOWN;
    std::string iRuntime = RT_UNKNOWN;
    double iFrameRate = 30;
    std::int32_t iFrameRateHighCount = 0;
    std::vector<ResFileRecord> iResFileList;
    std::string iCurrentResFileURL;
    double iInitWidth = 0;
    double iInitHeight = 0;
    std::vector<NEBObjectPtr> iAccelerometerTargets;
    std::shared_ptr<aeris::Accelerometer> iAccelerometer;
    bool iAutoUpdate = false;
    std::string iUpdateInfoURL;

    std::string iPackageURL;
    std::shared_ptr<aeris::URLLoader> iPackageLoader;
    // Resources that have not answered yet, by their message, with a name for errors.
    std::vector<std::pair<std::shared_ptr<NEBStateMessage>, std::string>> iPendingResources;
    bool iHandingOutResources = false;
    bool iApplicationStarted = false;
    bool iStartupComplete = false;
    std::string iStartupError;
    std::vector<std::string> iSettingsProblems;
    // The shipped settings with the layers laid over them, as the entries were made from.
    aeris::XML iConfigXML;
    aeris::MainLoop::TaskId iWatchdog = 0;
    std::weak_ptr<aeris::MainLoop> iWatchdogLoop;

private:
    static inline std::shared_ptr<NEBFramework> cInstance;
    static inline bool cReduced = false;
    static inline std::int32_t cTouchCursorMode = TOUCH_CURSOR_MODE_NONE;
    static inline std::shared_ptr<NEBEventMessage> cCurrentEventMsg;
    static inline bool cTouchBlinkingEnabled = false;
    static inline std::vector<std::shared_ptr<aeris::Shape>> cBlinkers;
    static inline std::shared_ptr<aeris::Timer> cBlinkTimer;
    static inline double cStartupTimeLimit = 90000;
};

using NEBFrameworkPtr = std::shared_ptr<NEBFramework>;

}  // namespace neb
