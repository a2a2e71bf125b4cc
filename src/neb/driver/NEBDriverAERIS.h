#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/Event.h"
#include "aeris/core/Value.h"
#include "aeris/core/XML.h"
#include "aeris/display/Rectangle.h"
#include "neb/core/NEBObject.h"
#include "neb/driver/NEBDriver.h"

namespace aeris {
class NativeWindow;
}

namespace neb {

class NEBImage;
class NEBUpdater;

// The driver of the application's runtime. Besides starting the framework it installs
// the updater and the application's platform hooks (exit, application information and
// icon, user notification), listens to the system's application events and turns them
// into framework calls:
//  - resize of the stage: the framework's sizeTo;
//  - activate / deactivate: the workspace's setActive;
//  - a quit request: never let through by itself; unless the application is busy or a
//    modal dialog is open, a 0 ms timer later saves the window settings and asks the
//    application to terminate (without an application the run just ends); the system's
//    termination (an exiting event that cannot be cancelled) is never refused: the
//    window settings are saved and the application ends without asking anything; the
//    window closed while busy or modal ends the run as that termination does;
//  - invocation: files handed over are opened when the application runs and queued for
//    its start otherwise;
//  - network change: an NEBEventMessage for the application.
//
// This runtime has no native menus, no dock and no native window of its own (the window
// layer shows the stage), so the desktop window placement and menu mirroring find
// nothing to do. Extensions cannot be loaded here: "-loadExtension" arguments are
// ignored.
class NEBDriverAERIS : public NEBDriver {
public:
    static constexpr const char* WINDOW_PREF_NAME = "NEBAerisWindowSettings";
    using CreateUpdaterFunction = std::function<std::shared_ptr<NEBUpdater>()>;

    explicit NEBDriverAERIS(std::shared_ptr<aeris::DisplayObjectContainer> root);
    ~NEBDriverAERIS() override;

    // Makes the driver for the root, with the resource folder and the start-up
    // parameters (a map: "reset", "lang", "zoom", "theme"; undefined for none), and runs
    // initiate.
    static void start(const std::shared_ptr<aeris::DisplayObjectContainer>& root, const std::string& resourceURL,
                      const Value& parameters = Value());

    static std::shared_ptr<NEBDriverAERIS> get_instance() { return cInstance; }
    // Makes the updater instead of the runtime's own; set before start.
    static void set_createUpdaterFunction(CreateUpdaterFunction function) {
        cCreateUpdaterFunction = std::move(function);
    }

    virtual bool get_standalone() const { return iStandalone; }
    virtual void set_standalone(bool standalone) { iStandalone = standalone; }
    virtual bool get_allowQuit() const { return iAllowQuit; }
    virtual bool get_useNativeMenus() const { return iUseNativeMenus; }
    virtual void set_useNativeMenus(bool use) { iUseNativeMenus = use; }
    virtual const std::vector<std::string>& get_browserInvocationParams() const { return iBrowserInvocationParams; }

    void initiate() override;
    void activateWindow() override;
    std::shared_ptr<NEBExtensionHandler> createExtensionHandler() override;
    // Refits a full-screen window to the screen; nothing without one.
    virtual void checkScreenResize();
    virtual void browserInvokeHandler(const aeris::EventPtr& event);
    // Stores the native window's bounds; nothing without a native window. A write that
    // fails is left as the store said it (on stderr): the run ends all the same.
    virtual void saveWindowSettings();

    // The runtime's listeners.
    virtual void resizeHandler(const aeris::EventPtr& event);
    virtual void activateHandler(const aeris::EventPtr& event);
    virtual void deactivateHandler(const aeris::EventPtr& event);
    virtual void exitingHandler(const aeris::EventPtr& event);
    virtual void invokeHandler(const aeris::EventPtr& event);
    virtual void networkChangeHandler(const aeris::EventPtr& event);
    // The four native drag events: enter and over accept the drop on the workspace's
    // stage when a target wants it; a drop nothing took has its default cancelled.
    virtual void nativeDragHandler(const aeris::EventPtr& event);
    // The window's bounds of the last run: missing, minimized, not numbers, empty or off
    // the screen give none.
    static std::optional<aeris::Rectangle> storedWindowBounds();
    // At start: the stored bounds and state, or the screen's usable area.
    virtual void placeWindow(const std::shared_ptr<aeris::NativeWindow>& window);

    // The application descriptor, or the default one when the runtime has none.
    static aeris::XML getAppDescriptorML();
    // The descriptor's "version": "" without a descriptor, nullopt without the element.
    static std::optional<std::string> getApplicationVersion();
    // {name, version, description, copyright, versionLabel} from the descriptor.
    static Value getApplicationInfo();
    // The tallest of the application's icon bitmaps as an image; null when none.
    static std::shared_ptr<NEBImage> getApplicationIcon(std::uint32_t size);
    // Installs the native menu hooks; this runtime has no native menus.
    static void setupNativeMenu(const std::shared_ptr<aeris::DisplayObjectContainer>& root);
    static void notifyUser(const NEBObjectPtr& window);
    // Ends the run (exit code 0) and the framework: what the kernel holds for messages
    // (broadcast registrations, running timer messages, pending deliveries) is let go.
    static void exit();

    static void resetForTesting();

protected:
    void publish() override;
    // A one-shot 0 ms timer: the work runs once the event that asked has returned.
    static void deferToNextTurn(std::function<void()> work);

    bool iStandalone = true;
    bool iAllowQuit = true;
    bool iUseNativeMenus = true;
    std::vector<std::string> iBrowserInvocationParams;
    std::optional<aeris::Rectangle> iCurrentScreenRect;

private:
    static inline std::shared_ptr<NEBDriverAERIS> cInstance;
    static inline CreateUpdaterFunction cCreateUpdaterFunction;
};

}  // namespace neb
