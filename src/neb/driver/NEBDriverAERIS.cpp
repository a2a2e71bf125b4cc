/*
 * Connects the framework to the desktop runtime. One driver is built and published, then initiate
 * registers classes, fills in the static hooks of NEBApplication, attaches the listeners and
 * starts the framework as its last step. After that the runtime's events drive the code, and the
 * handlers look up the current application or framework anew, since either may be absent when an
 * event arrives. Quitting takes two turns: the handler cancels the event, and the ending itself
 * runs from a zero-delay timer. Window bounds outlive a run in a local shared object, which is
 * written when the run ends and read back at the next start.
 */
#include "neb/driver/NEBDriverAERIS.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/NativeGeometry.h"
#include "aeris/display/Stage.h"
#include "aeris/display/StageConstants.h"
#include "aeris/io/BrowserInvokeEvent.h"
#include "aeris/io/Capabilities.h"
#include "aeris/io/File.h"
#include "aeris/io/InvokeEvent.h"
#include "aeris/io/NativeApplication.h"
#include "aeris/io/SharedObject.h"
#include "aeris/window/NativeDragEvent.h"
#include "aeris/window/NativeDragManager.h"
#include "aeris/window/NativeWindow.h"
#include "aeris/window/Screen.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBUpdater.h"
#include "neb/core/NEBAerisDragMessage.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBClasses.h"
#include "neb/core/NEBClipboard.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NullReference.h"
#include "neb/driver/NEBAerisExtensionHandler.h"
#include "neb/driver/NEBAerisUpdater.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/filesystem/NEBLocalFileSystem.h"
#include "neb/resource/NEBImage.h"
#include "neb/view/NEBWorkspace.h"

namespace neb {

namespace {

// Only getAppDescriptorML falls back to this text. getApplicationVersion and getApplicationInfo
// read the runtime's descriptor directly, so this id and version do not show up there.
constexpr const char* DEFAULT_DESCRIPTOR =
    "<application xmlns=\"http://ns.orvane.com/aeris/application/1.0\">"
    "<id>com.orvane.pellux.aeris-app</id><version>1.0</version></application>";

// The argument is a copy and is changed in place. The lambda takes unsigned char because
// std::tolower is undefined for negative values, which a signed char holds for bytes above 127.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// Quitting is allowed unless the system's name holds "mac" in any letter case: "Mac OS" gives
// false, "Linux" gives true.
NEBDriverAERIS::NEBDriverAERIS(std::shared_ptr<aeris::DisplayObjectContainer> root)
    : NEBDriver(std::move(root)), iAllowQuit(lower(aeris::Capabilities::os()).find("mac") == std::string::npos) {}

NEBDriverAERIS::~NEBDriverAERIS() = default;

// Sets this class's own instance next to the one the base publishes, so that get_instance answers
// with the derived type. It runs after construction, since sharedAs needs an object that a
// shared_ptr already owns.
void NEBDriverAERIS::publish() {
    cInstance = sharedAs<NEBDriverAERIS>();
    NEBDriver::publish();
}

void NEBDriverAERIS::start(const std::shared_ptr<aeris::DisplayObjectContainer>& root, const std::string& resourceURL,
                           const Value& parameters) {
    // The local pointer ends with this function; the published instance keeps the driver alive.
    // The resource URL and the parameters must be set before initiate, because initiate goes all
    // the way to starting the framework.
    auto driver = std::make_shared<NEBDriverAERIS>(root);
    driver->publish();
    driver->set_resourceURL(resourceURL);
    driver->set_parameters(parameters);
    driver->initiate();
}

std::shared_ptr<NEBExtensionHandler> NEBDriverAERIS::createExtensionHandler() {
    return NEBObject::create<NEBAerisExtensionHandler>();
}

// Whatever the framework may ask for while starting (classes, updater, hooks, clipboard) has to be
// in place before the start call at the end, so new set-up steps belong above it.
void NEBDriverAERIS::initiate() {
    // Defined first because the next definition names it as its base class.
    NEBClass::define<NEBFileSystem, NEBMessageHandler>("neb::NEBFileSystem");
    NEBClasses::addClass("localFileSystem",
                         NEBClass::define<NEBLocalFileSystem, NEBFileSystem>("neb::NEBLocalFileSystem"), "fileSystem");
    auto stage = iRootContainer ? iRootContainer->stage() : nullptr;
    // Size, window and listeners all come from the stage, so without one the start stops here,
    // before any hook is installed.
    if (!stage) throwNullReference("root container's stage");
    // With the content pinned to the top left and not scaled, the stage's width and height can be
    // handed to the framework as they are, here and in resizeHandler.
    stage->setAlign(aeris::StageAlign::TOP_LEFT);
    stage->setScaleMode(aeris::StageScaleMode::NO_SCALE);

    // A factory given to set_createUpdaterFunction replaces the default updater altogether, and
    // its result is passed on as it comes.
    NEBUpdater::set_instance(cCreateUpdaterFunction ? cCreateUpdaterFunction() : NEBObject::create<NEBAerisUpdater>());
    // The hooks are static functions and hold no driver. One that needs the driver, such as
    // notifyUser, asks get_instance at the time of the call.
    NEBApplication::set_terminateFunction(&NEBDriverAERIS::exit);
    NEBApplication::notifyUserInternal = &NEBDriverAERIS::notifyUser;
    NEBApplication::getAppInfoInternal = &NEBDriverAERIS::getApplicationInfo;
    NEBApplication::getAppIconInternal = &NEBDriverAERIS::getApplicationIcon;
    // A function that was set before the start is kept.
    if (!NEBFramework::startupErrorFunction) {
        // A start that cannot finish ends the run with a failure code instead of leaving
        // an empty window behind.
        NEBFramework::startupErrorFunction = [](const std::string&) {
            aeris::NativeApplication::nativeApplication()->exit(1);
        };
    }

    installFrameworkParts();
    // Copy and paste reach the desktop through the runtime's clipboard.
    NEBClipboard::set_generalClipboard(NEBObject::create<NEBAerisClipboard>());
    NEBLocalFileSystem::connectClipboard();
    // Native extensions may create and lock bitmaps from here on.
    aeris::BitmapData::registerNativeClass();
    aeris::registerGeometryNativeClasses();
    NEBWorkspace::set_isTransparent(aeris::NativeWindow::supportsTransparency());
    auto framework = NEBObject::create<NEBFramework>();
    if (iStandalone && iUseNativeMenus) setupNativeMenu(iRootContainer);
    auto self = sharedAs<NEBDriverAERIS>();
    // A stage without a native window skips both placement and the closing listener;
    // exitingHandler is then reached through the application's EXITING event alone.
    if (auto window = aeris::NativeWindow::forStage(stage)) {
        placeWindow(window);
        // Closing the window ends the application by the quit request's route.
        window->addEventListener(aeris::NativeWindow::CLOSING, self, &NEBDriverAERIS::exitingHandler);
    }

    stage->addEventListener(aeris::Event::RESIZE, self, &NEBDriverAERIS::resizeHandler);
    // One handler serves all four types and tells them apart by the event's type.
    for (const char* type : {aeris::NativeDragEvent::NATIVE_DRAG_ENTER, aeris::NativeDragEvent::NATIVE_DRAG_EXIT,
                             aeris::NativeDragEvent::NATIVE_DRAG_OVER, aeris::NativeDragEvent::NATIVE_DRAG_DROP}) {
        stage->addEventListener(type, self, &NEBDriverAERIS::nativeDragHandler);
    }
    auto application = aeris::NativeApplication::nativeApplication();
    application->addEventListener(aeris::Event::DEACTIVATE, self, &NEBDriverAERIS::deactivateHandler);
    application->addEventListener(aeris::Event::ACTIVATE, self, &NEBDriverAERIS::activateHandler);
    application->addEventListener(aeris::Event::EXITING, self, &NEBDriverAERIS::exitingHandler);
    application->addEventListener(aeris::InvokeEvent::INVOKE, self, &NEBDriverAERIS::invokeHandler);
    application->addEventListener(aeris::BrowserInvokeEvent::BROWSER_INVOKE, self,
                                  &NEBDriverAERIS::browserInvokeHandler);
    application->addEventListener(aeris::Event::NETWORK_CHANGE, self, &NEBDriverAERIS::networkChangeHandler);

    // The listeners are attached before the start, so an event raised meanwhile finds its handler.
    // The stage size is read only now, after placeWindow may have changed the window's bounds.
    framework->installDefaultEventListeners(stage);
    framework->start(stage, stage->stageWidth(), stage->stageHeight(), self);
}

void NEBDriverAERIS::resizeHandler(const aeris::EventPtr&) {
    auto stage = iRootContainer ? iRootContainer->stage() : nullptr;
    auto framework = NEBFramework::get_instance();
    // A resize that comes before the framework exists can be dropped, because initiate passes the
    // current size when it starts the framework.
    if (stage && framework) framework->sizeTo(stage->stageWidth(), stage->stageHeight());
}

void NEBDriverAERIS::activateHandler(const aeris::EventPtr&) {
    auto application = NEBApplication::get_instance();
    // The condition is null without an application as well as without a workspace, so an
    // activation that comes too early is ignored.
    if (auto workspace = application ? application->get_workspace() : nullptr) workspace->setActive(true);
}

void NEBDriverAERIS::deactivateHandler(const aeris::EventPtr&) {
    auto application = NEBApplication::get_instance();
    if (auto workspace = application ? application->get_workspace() : nullptr) workspace->setActive(false);
}

void NEBDriverAERIS::networkChangeHandler(const aeris::EventPtr& event) {
    if (auto application = NEBApplication::get_instance()) {
        application->takeMessage(std::make_shared<NEBEventMessage>(application, event));
    }
}

void NEBDriverAERIS::nativeDragHandler(const aeris::EventPtr& event) {
    auto dragEvent = std::dynamic_pointer_cast<aeris::NativeDragEvent>(event);
    auto application = NEBApplication::get_instance();
    // Without a workspace there is nothing to offer the drag to, so the event is neither accepted
    // nor cancelled.
    if (dragEvent && application && application->get_workspace()) {
        const std::string& type = dragEvent->type();
        // Called for the exit event too, although the result only matters for enter, over and
        // drop.
        const bool taken = NEBAerisDragMessage::handleNativeDragEvent(dragEvent);
        const bool offer =
            type == aeris::NativeDragEvent::NATIVE_DRAG_ENTER || type == aeris::NativeDragEvent::NATIVE_DRAG_OVER;
        // The workspace shows on the root container's stage.
        if (offer && taken && iRootContainer) aeris::NativeDragManager::acceptDragDrop(iRootContainer->stage());
        if (type == aeris::NativeDragEvent::NATIVE_DRAG_DROP && !taken) dragEvent->preventDefault();
    }
    // Stands outside the block above, so a requested render happens even for an event that found
    // no workspace.
    if (NEBFramework::get_updateAfterEvent()) aeris::MainLoop::instance()->requestRender();
}

// Delay 0 with a count of 1 gives a single tick. The listener holds the timer weakly, since with a
// strong pointer timer and listener would own each other and never be freed. The local pointer
// ends with this function, so the code relies on the runtime keeping a started timer alive.
void NEBDriverAERIS::deferToNextTurn(std::function<void()> work) {
    auto timer = std::make_shared<aeris::Timer>(0, 1);
    std::weak_ptr<aeris::Timer> weakTimer = timer;
    timer->addEventListener(aeris::TimerEvent::TIMER, [weakTimer, work = std::move(work)](const aeris::EventPtr&) {
        // Stopped before the work, because the work may end the whole run and not return.
        if (auto running = weakTimer.lock()) running->stop();
        work();
    });
    timer->start();
}

// Serves both the application's EXITING and the window's CLOSING event. The order of the tests
// matters: whether the event can be cancelled comes first, because a forced end leaves no later
// turn in which to save or ask.
void NEBDriverAERIS::exitingHandler(const aeris::EventPtr& event) {
    auto application = NEBApplication::get_instance();
    if (!event->cancelable()) {
        // The system ends the run (a termination signal), busy, modal or not: what can be
        // kept without asking anyone is kept now, since the exit follows this event.
        saveWindowSettings();
        if (application) application->applicationMustTerminate();
        return;
    }
    // From here on the event itself ends nothing; any ending that follows is started from a later
    // turn.
    event->preventDefault();
    if (!application) {
        deferToNextTurn(&NEBDriverAERIS::exit);
        return;
    }
    // With a busy count of 1, an EXITING event is cancelled and nothing more happens, while a
    // CLOSING event with the same count goes on to terminate.
    if (application->get_busyCount() > 0 || NEBApplication::get_isModal()) {
        // A window closed (by its user, or by the session at a logout) that stayed open
        // would be refused without a word: it ends the run as the system's termination
        // does, the application keeping what it holds on the way.
        if (event->type() == aeris::NativeWindow::CLOSING)
            deferToNextTurn([] { aeris::NativeApplication::nativeApplication()->terminate(); });
        return;
    }
    // The lambda captures nothing and looks both objects up again, since either may be gone by the
    // next turn. The settings are saved before the application is asked, so they are written
    // whatever it answers.
    deferToNextTurn([] {
        if (auto driver = NEBDriverAERIS::get_instance()) driver->saveWindowSettings();
        if (auto running = NEBApplication::get_instance()) running->applicationShouldTerminate(nullptr);
    });
}

void NEBDriverAERIS::invokeHandler(const aeris::EventPtr& event) {
    auto invoke = std::dynamic_pointer_cast<aeris::InvokeEvent>(event);
    if (!invoke) return;
    auto application = NEBApplication::get_instance();
    const bool running = application && application->get_state() == NEBApplication::STATE_RUN;
    if (running) checkScreenResize();
    if (!invoke->currentDirectory || invoke->arguments.empty()) return;
    NEBApplication::FileList files;
    const auto& arguments = invoke->arguments;
    for (std::size_t i = 0; i < arguments.size();) {
        if (arguments[i] == "-loadExtension") {
            // A trailing option without a path has nothing to pass on.
            if (i + 1 < arguments.size()) {
                // With another kind of handler, or none, the path is dropped, but it is still
                // skipped below and not taken for a file to open.
                if (auto handler = std::dynamic_pointer_cast<NEBAerisExtensionHandler>(get_extensionHandler())) {
                    handler->addAdditionalExtension(arguments[i + 1]);
                }
            }
            i += 2;
            continue;
        }
        auto file = invoke->currentDirectory->resolvePath(arguments[i]);
        // The state was read once before the loop, so the files of one invocation all go the same
        // way.
        if (running) {
            files.push_back(file);
        } else {
            NEBApplication::get_filesToOpenList().push_back(file);
        }
        ++i;
    }
    // files is filled only while running is true, which includes a non-null application, so the
    // pointer needs no test here.
    if (!files.empty()) application->openFiles(NEBApplication::frameworkFiles(files));
}

// Splits each argument at single spaces and appends the pieces to those of earlier invocations.
// Empty pieces are kept: "a  b" with two spaces gives "a", "" and "b", and an empty argument gives
// one empty string.
void NEBDriverAERIS::browserInvokeHandler(const aeris::EventPtr& event) {
    auto invoke = std::dynamic_pointer_cast<aeris::BrowserInvokeEvent>(event);
    if (!invoke) return;
    for (const std::string& argument : invoke->arguments) {
        std::size_t begin = 0;
        for (;;) {
            std::size_t space = argument.find(' ', begin);
            // When no space is left, space is npos, and npos - begin is still at least the length
            // of the rest, so substr takes all of it. After a trailing space begin equals the
            // length, which substr allows.
            iBrowserInvocationParams.push_back(argument.substr(begin, space - begin));
            if (space == std::string::npos) break;
            begin = space + 1;
        }
    }
}

void NEBDriverAERIS::checkScreenResize() {
    // Only a full-screen native window is refitted; the stage's window is the window
    // layer's, which resizes the stage itself.
    if (!iCurrentScreenRect) return;
}

void NEBDriverAERIS::saveWindowSettings() {
    // A full-screen window never stores its bounds.
    if (iCurrentScreenRect) return;
    auto stage = iRootContainer ? iRootContainer->stage() : nullptr;
    auto window = stage ? aeris::NativeWindow::forStage(stage) : nullptr;
    if (!window) return;
    auto store = aeris::SharedObject::getLocal(WINDOW_PREF_NAME);
    // A reference into the store, so the assignments below change the record that flush writes.
    Value& data = store->data();
    // The keys must match those read by storedWindowBounds, where a single missing one voids the
    // whole record. A minimized state is stored as it is and turned down on reading.
    data["aerisWindowState"] = window->displayState();
    data["aerisWindowStateX"] = window->x();
    data["aerisWindowStateY"] = window->y();
    data["aerisWindowStateWidth"] = window->width();
    data["aerisWindowStateHeight"] = window->height();
    // Written at the end of the run: a refused write (a full disk) must not keep the run from
    // ending, nor the application from hearing of it. The store has said what failed.
    try {
        store->flush(0);
    } catch (const aeris::Error&) {}
}

std::optional<aeris::Rectangle> NEBDriverAERIS::storedWindowBounds() {
    const Value& data = aeris::SharedObject::getLocal(WINDOW_PREF_NAME)->data();
    const Value& state = data.get("aerisWindowState");
    if (state.isUndefined() || state.asString() == aeris::NativeWindowDisplayState::MINIMIZED) return std::nullopt;
    double values[4];
    const char* keys[4] = {"aerisWindowStateX", "aerisWindowStateY", "aerisWindowStateWidth", "aerisWindowStateHeight"};
    // All four values must be finite numbers. A string such as "100" is refused and not converted,
    // so a damaged record never gives partly usable bounds.
    for (int i = 0; i < 4; ++i) {
        const Value& value = data.get(keys[i]);
        const auto kind = value.kind();
        if (kind != Value::Kind::Int && kind != Value::Kind::UInt && kind != Value::Kind::Number) return std::nullopt;
        values[i] = value.asNumber();
        if (!std::isfinite(values[i])) return std::nullopt;
    }
    aeris::Rectangle bounds(values[0], values[1], values[2], values[3]);
    // A window that would lie off the screen (another monitor gone, a damaged record)
    // cannot be reached by the user.
    if (bounds.width < 1 || bounds.height < 1 || !bounds.intersects(aeris::Screen::mainScreen().bounds())) {
        return std::nullopt;
    }
    // Partly off it (a smaller screen now), its title bar may be out of reach: the
    // window is moved, and shrunk where it must be, into the usable area.
    const aeris::Rectangle usable = aeris::Screen::mainScreen().visibleBounds();
    if (usable.width >= 1 && usable.height >= 1) {
        // The size is fitted before the position, because the upper limits of the clamps use the
        // shrunk size and must not fall below the lower ones. Example: a usable area of 1000 x 700
        // at 0,0 and stored bounds of 400 x 800 at 900,-20 give 400 x 700 at 600,0.
        bounds.width = std::min(bounds.width, usable.width);
        bounds.height = std::min(bounds.height, usable.height);
        bounds.x = std::clamp(bounds.x, usable.x, usable.x + usable.width - bounds.width);
        bounds.y = std::clamp(bounds.y, usable.y, usable.y + usable.height - bounds.height);
    }
    return bounds;
}

void NEBDriverAERIS::placeWindow(const std::shared_ptr<aeris::NativeWindow>& window) {
    if (auto bounds = storedWindowBounds()) {
        window->setBounds(*bounds);
        const std::string stored =
            aeris::SharedObject::getLocal(WINDOW_PREF_NAME)->data().get("aerisWindowState").asString();
        // A missing or minimized state never gets this far, since storedWindowBounds gives no
        // bounds for it. A stored text other than maximized or normal leaves the window's state
        // alone.
        if (window->displayState() != stored) {
            if (stored == aeris::NativeWindowDisplayState::MAXIMIZED) window->maximize();
            if (stored == aeris::NativeWindowDisplayState::NORMAL) window->restore();
        }
        return;
    }
    // Reached on a first run or with an unusable record; only the bounds are set, not the window
    // state.
    window->setBounds(aeris::Screen::mainScreen().visibleBounds());
}

void NEBDriverAERIS::activateWindow() {
    auto framework = NEBFramework::get_instance();
    if (!framework || framework->get_os() != NEBFramework::OS_MACOS) return;
}

void NEBDriverAERIS::setupNativeMenu(const std::shared_ptr<aeris::DisplayObjectContainer>&) {
    // No application menu and no window menus on this runtime: nothing to install.
}

// The argument is not used: whichever framework window asks, the native window behind the root's
// stage is signalled. Any step that gives null on the way there turns the call into a no-op.
void NEBDriverAERIS::notifyUser(const NEBObjectPtr&) {
    // No dock icon here: the application's window asks for attention.
    auto driver = get_instance();
    auto root = driver ? driver->get_rootContainer() : nullptr;
    auto stage = root ? root->stage() : nullptr;
    if (auto window = stage ? aeris::NativeWindow::forStage(stage) : nullptr) {
        window->notifyUser(aeris::NotificationType::CRITICAL);
    }
}

void NEBDriverAERIS::exit() {
    // Released first, while the run still goes on, since code after the exit call cannot be
    // counted on to run.
    NEBMessage::releaseHeld();
    aeris::NativeApplication::nativeApplication()->exit(0);
}

aeris::XML NEBDriverAERIS::getAppDescriptorML() {
    aeris::XML descriptor = aeris::NativeApplication::nativeApplication()->applicationDescriptor();
    return descriptor.isNull() ? aeris::XML::parse(DEFAULT_DESCRIPTOR) : descriptor;
}

std::optional<std::string> NEBDriverAERIS::getApplicationVersion() {
    aeris::XML descriptor = aeris::NativeApplication::nativeApplication()->applicationDescriptor();
    if (descriptor.isNull()) return std::string();
    // The lookup uses the descriptor's own namespace, so the element is found whichever namespace
    // the document declares. Of several matches the first one counts.
    aeris::XMLList version = descriptor.child("version", descriptor.namespaceURI());
    if (version.empty()) return std::nullopt;
    return version[0].toString();
}

// Starts from a record in which all five keys are "", so a caller can read each of them without
// testing for it, even when there is no descriptor.
Value NEBDriverAERIS::getApplicationInfo() {
    Value record =
        Value::map({{"name", ""}, {"version", ""}, {"description", ""}, {"copyright", ""}, {"versionLabel", ""}});
    aeris::XML descriptor = aeris::NativeApplication::nativeApplication()->applicationDescriptor();
    if (descriptor.isNull()) return record;
    const std::string ns = descriptor.namespaceURI();
    auto children = [&](const char* name) { return descriptor.child(name, ns); };
    if (auto name = children("name"); !name.empty()) record["name"] = name[0].toString();
    // "version" wins, and "versionNumber" is read only when there is no such element: a descriptor
    // with just a versionNumber of 1.2.0 gives "1.2.0".
    if (auto version = children("version"); !version.empty()) {
        record["version"] = version[0].toString();
    } else if (auto number = children("versionNumber"); !number.empty()) {
        record["version"] = number.toString();
    }
    if (auto label = children("versionLabel"); !label.empty()) record["versionLabel"] = label.toString();
    if (auto description = children("description"); !description.empty()) {
        record["description"] = description[0].toString();
    }
    if (auto copyright = children("copyright"); !copyright.empty()) record["copyright"] = copyright[0].toString();
    return record;
}

std::shared_ptr<NEBImage> NEBDriverAERIS::getApplicationIcon(std::uint32_t) {
    std::shared_ptr<aeris::BitmapData> best;
    int bestHeight = 0;
    for (const auto& object : aeris::NativeApplication::nativeApplication()->icon().bitmaps) {
        auto bitmap = std::dynamic_pointer_cast<aeris::BitmapData>(object);
        // The strict comparison keeps the first of two equally tall bitmaps and never picks one of
        // height 0. Entries that are not bitmap data fail the cast and are passed over.
        if (bitmap && bitmap->height() > bestHeight) {
            best = bitmap;
            bestHeight = bitmap->height();
        }
    }
    if (!best) return nullptr;
    auto image = NEBObject::create<NEBImage>();
    image->initFromDisplayObject(std::make_shared<aeris::Bitmap>(best));
    return image;
}

// Constructed during static initialization with the function that clears this class's static
// members.
const aeris::ClassState::Entry kNEBDriverAERISState(&NEBDriverAERIS::resetForTesting);

// Clears the updater factory as well as the driver, so a test that wants its own updater must set
// the factory again afterwards. The hooks that initiate put on NEBApplication are not touched
// here.
void NEBDriverAERIS::resetForTesting() {
    cInstance = nullptr;
    cCreateUpdaterFunction = nullptr;
    NEBDriver::resetForTesting();
}

}  // namespace neb
