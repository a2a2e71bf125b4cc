/*
 * Brings the framework up on a stage and supplies what the application kernel needs from the
 * layers above it. start makes and publishes the driver, fills in its settings and calls initiate,
 * which prepares the stage, installs the classes and hooks, and then makes and starts
 * NEBFramework. That order matters, because the application's XML is built from classes that must
 * already be defined. The hooks are stored functions that run later, whenever the kernel calls
 * them. At the end browserExit, a static function, finds the driver again through cInstance.
 */
#include "neb/driver/NEBDriver.h"

#include <algorithm>
#include <filesystem>

#include "aeris/core/ClassState.h"
#include "aeris/core/Event.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/display/Stage.h"
#include "aeris/display/StageConstants.h"
#include "aeris/io/File.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/navigateToURL.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBExtensionHandler.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBInterfaceHooks.h"
#include "neb/composite/NEBAlert.h"
#include "neb/composite/NEBCompositeClasses.h"
#include "neb/composite2/NEBComposite2Classes.h"
#include "neb/controls/NEBControlClasses.h"
#include "neb/controls/NEBTextField.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NullReference.h"
#include "neb/filedialog/NEBFileDialogClasses.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/io/kx/NEBKxClasses.h"
#include "neb/menu/NEBMenu.h"
#include "neb/menu/NEBMenuClasses.h"
#include "neb/menu/NEBMenuItem.h"
#include "neb/menu/NEBPopup.h"
#include "neb/theme/default/NEBDefaultTheme.h"
#include "neb/view/NEBDialog.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBViewClasses.h"
#include "neb/view/NEBWindow.h"

namespace neb {

NEBDriver::NEBDriver(std::shared_ptr<aeris::DisplayObjectContainer> root) : iRootContainer(std::move(root)) {}

NEBDriver::~NEBDriver() = default;

void NEBDriver::publish() { cInstance = sharedAs<NEBDriver>(); }

// The settings are in place before initiate, which hands the driver to the framework. The local
// pointer ends with this call; the one that publish stores in cInstance keeps the driver alive.
void NEBDriver::start(const std::shared_ptr<aeris::DisplayObjectContainer>& root, const std::string& resourceURL,
                      const Value& parameters) {
    auto driver = std::make_shared<NEBDriver>(root);
    driver->publish();
    driver->set_resourceURL(resourceURL);
    driver->set_parameters(parameters);
    driver->initiate();
}

// Creation waits for the first read and goes through the virtual createExtensionHandler, so a
// derived driver can supply its own handler; later reads share the same object.
std::shared_ptr<NEBExtensionHandler> NEBDriver::get_extensionHandler() {
    if (!iExtensionHandler) iExtensionHandler = createExtensionHandler();
    return iExtensionHandler;
}

std::shared_ptr<NEBExtensionHandler> NEBDriver::createExtensionHandler() {
    return NEBObject::create<NEBOmbrelExtensionHandler>();
}

void NEBDriver::activateWindow() {}

// Turns the resource URL into a folder below the application's directory. "app:/resource/" loses
// "app:" and then its leading slash, which gives "resource/" and a search in "resource/framework".
// A colon that is still there, as in "https:", marks a place that cannot be listed, and the result
// is empty. The slashes must go because std::filesystem's "/" operator drops the left side when
// the right side is absolute.
std::vector<std::string> NEBDriver::get_frameworkResourceFiles() const {
    std::string folder = iResourceURL;
    if (folder.rfind("app:", 0) == 0) folder.erase(0, 4);
    if (folder.find(':') != std::string::npos) return {};
    while (!folder.empty() && folder.front() == '/') folder.erase(0, 1);
    std::vector<std::string> files;
    std::error_code error;
    const auto dir = aeris::File::applicationDirectoryPath() / folder / "framework";
    // The error code overload does not throw when the folder cannot be opened: the loop is skipped
    // and the list stays empty. An error while advancing ends the loop and keeps the names found
    // so far.
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        // Has its own error code, so a file whose type cannot be read is skipped without ending
        // the loop.
        std::error_code fileError;
        if (it->path().extension() == ".xml" && it->is_regular_file(fileError)) {
            files.push_back("framework/" + it->path().filename().string());
        }
    }
    // Directory iteration has no defined order; sorting makes the list the same on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// Stops with a null reference error when there is no root container or it has no stage, since the
// steps below all build on the stage.
void NEBDriver::initiate() {
    auto stage = iRootContainer ? iRootContainer->stage() : nullptr;
    if (!stage) throwNullReference("root container's stage");
    stage->setAlign(aeris::StageAlign::TOP_LEFT);
    stage->setScaleMode(aeris::StageScaleMode::NO_SCALE);
    // Takes a plain function, which is why browserExit is static and looks the driver up itself.
    NEBApplication::set_terminateFunction(&NEBDriver::browserExit);
    installFrameworkParts();
    auto framework = NEBObject::create<NEBFramework>();
    framework->installDefaultEventListeners(stage);
    // The stage holds the listener, so a shared pointer to the stage in it would be a cycle.
    // Neither object is kept alive by the listener, and a resize after one of them is gone is
    // ignored.
    std::weak_ptr<aeris::Stage> weakStage = stage;
    std::weak_ptr<NEBFramework> weakFramework = framework;
    stage->addEventListener(aeris::Event::RESIZE, [weakStage, weakFramework](const aeris::EventPtr&) {
        auto stage = weakStage.lock();
        auto framework = weakFramework.lock();
        if (stage && framework) framework->sizeTo(stage->stageWidth(), stage->stageHeight());
    });
    // Start gets the current size directly, so the first layout does not depend on a resize event.
    framework->start(stage, stage->stageWidth(), stage->stageHeight(), sharedAs<NEBDriver>());
}

void NEBDriver::installFrameworkParts() {
    // The application kernel's classes first: the composite views extend its module.
    NEBFramework::defineClasses();
    // The framework's own look, for a theme resource that names it or for none at all.
    NEBDefaultTheme::defineClasses();
    // Before the application is built: its windows, views, controls, menus and dialogs
    // are made from its XML.
    NEBViewClasses::define();
    NEBControlClasses::define();
    NEBMenuClasses::define();
    NEBCompositeClasses::define();
    // The console, the drawn picker and keyboard of the framework's own resources, and the
    // drag palettes; palette containers keep their layout in the window preferences from here on.
    NEBComposite2Classes::define();
    NEBFileDialogClasses::define();
    // The storage service's file systems and account dialog, for UI XML that declares them.
    NEBKxClasses::define();
    // Assigns functions without calling them, so the objects they work on need not exist yet.
    installInterfaceHooks();
}

// The kernel passes plain NEBObject pointers because it does not know the view classes. Hooks that
// work on one object cast it to the class they need and report a null or unsuitable one by their
// result: false, 0, null, an empty string or -1. The functions capture nothing, so a second call
// simply assigns them again.
void NEBDriver::installInterfaceHooks() {
    using Hooks = NEBInterfaceHooks;
    Hooks::alert = [](Hooks::AlertKind kind, const NEBObjectPtr& target, const std::string& selector,
                      const std::string& mainText, const std::string& subText, const std::string& otherTitle,
                      const std::string& cancelTitle, const std::string& okTitle,
                      const std::shared_ptr<NEBStateMessage>& reply) {
        if (kind == Hooks::AlertKind::Error) {
            NEBAlert::error(target, selector, mainText, subText, otherTitle, cancelTitle, okTitle, reply);
        } else {
            // A kind other than Error is shown as a warning.
            NEBAlert::warning(target, selector, mainText, subText, otherTitle, cancelTitle, okTitle, reply);
        }
    };
    Hooks::startModal = [](const NEBObjectPtr& object, const std::shared_ptr<NEBStateMessage>& answer) {
        auto dialog = std::dynamic_pointer_cast<NEBDialog>(object);
        if (!dialog) return false;
        dialog->startModal(answer);
        return true;
    };
    Hooks::setText = [](const NEBObjectPtr& object, const std::string& text) {
        auto view = std::dynamic_pointer_cast<NEBText>(object);
        if (!view) return false;
        view->set_text(text);
        view->refreshGraphics();
        return true;
    };
    Hooks::setImage = [](const NEBObjectPtr& object, const std::shared_ptr<NEBImage>& image) {
        auto view = std::dynamic_pointer_cast<NEBImageView>(object);
        if (!view) return false;
        view->set_image(image);
        view->refreshGraphics();
        return true;
    };
    // A width of 0 can mean an object that is no view as well as a view without width.
    Hooks::viewWidth = [](const NEBObjectPtr& object) {
        auto view = std::dynamic_pointer_cast<NEBView>(object);
        return view ? view->get_width() : 0.0;
    };
    // Replaces the whole content: the first item is removed until the count is 0, then the entries
    // are added in order. A menu of three items given two entries ends with two.
    Hooks::setMenuItems = [](const NEBObjectPtr& object, const std::vector<Hooks::MenuEntry>& entries) {
        auto menu = std::dynamic_pointer_cast<NEBMenu>(object);
        if (!menu) return false;
        while (menu->getItemCount() > 0) menu->removeItem(menu->getItemAt(0));
        for (const auto& entry : entries) {
            auto item = NEBObject::create<NEBMenuItem>();
            item->set_title(entry.title);
            item->set_selector(entry.selector);
            item->set_target(entry.target);
            item->set_enabled(entry.enabled);
            item->set_autoEnabled(entry.autoEnabled);
            // An entry without a map leaves the item's data as it was created.
            if (entry.data.isMap()) item->set_data(entry.data);
            menu->addItem(item);
        }
        return true;
    };
    Hooks::findView = [](const NEBObjectPtr& root, const std::string& id) -> NEBObjectPtr {
        auto view = std::dynamic_pointer_cast<NEBView>(root);
        return view ? view->findViewByID(id) : nullptr;
    };
    // Focus belongs to the window, so a view that is in no window gives false too.
    Hooks::focusView = [](const NEBObjectPtr& object) {
        auto view = std::dynamic_pointer_cast<NEBView>(object);
        auto window = view ? view->getWindow() : nullptr;
        if (!window) return false;
        window->setFocusView(view);
        return true;
    };
    // Two unrelated casts are tried in turn. An object of neither class gives the same empty
    // string as an empty field.
    Hooks::getText = [](const NEBObjectPtr& object) -> std::string {
        if (auto field = std::dynamic_pointer_cast<NEBTextField>(object)) return field->get_text();
        if (auto text = std::dynamic_pointer_cast<NEBText>(object)) return text->get_text();
        return {};
    };
    Hooks::setChoices = [](const NEBObjectPtr& object, const std::vector<std::string>& titles, std::int32_t selected,
                           bool enabled) {
        auto popup = std::dynamic_pointer_cast<NEBPopup>(object);
        if (!popup) return false;
        popup->removeAllItems();
        for (const auto& title : titles) popup->addItem(title);
        // Set after the titles are added, because the index refers to the new list.
        popup->set_selectedItem(selected);
        popup->set_enabled(enabled);
        popup->refreshGraphics("");
        return true;
    };
    // An object that is no popup gives -1, which lies outside the list's indexes.
    Hooks::chosenIndex = [](const NEBObjectPtr& object) {
        auto popup = std::dynamic_pointer_cast<NEBPopup>(object);
        return popup ? popup->get_selectedItem() : -1;
    };
    // Documents choose their files in the framework's file dialog.
    Hooks::browseForOpen = [](bool multiple, const std::vector<aeris::FileFilter>& filters,
                              const std::shared_ptr<NEBStateMessage>& reply) {
        NEBFileRequest request;
        request.message = reply;
        NEBFileBrowseOptions options;
        options.multiple = multiple;
        options.filters = filters;
        NEBFile::browseForOpen(request, options);
    };
    Hooks::browseForSave = [](const std::string& proposedName, const std::shared_ptr<NEBFile>& existing,
                              const std::shared_ptr<NEBStateMessage>& reply) {
        NEBFileRequest request;
        request.message = reply;
        // An existing file runs its own save dialog and proposedName is not used; the name counts
        // just for a document without a file.
        if (existing) {
            existing->filebrowseForSave(request);
        } else {
            NEBFile::browseForSave(proposedName, request);
        }
    };
}

// Built during static initialisation, it hands resetForTesting to the runtime's class state.
const aeris::ClassState::Entry kNEBDriverState(&NEBDriver::resetForTesting);

// Drops this class's hold on the driver, which is destroyed if nothing else refers to it.
// browserExit then has no parameters to fall back on.
void NEBDriver::resetForTesting() {
    cInstance = nullptr;
    cProgressFunc = nullptr;
}

// The configured address wins and the start-up parameter is read just when that is empty. With an
// empty entry and a parameter "exitURL" of "bye.html", the browser goes to "bye.html"; with
// neither, nothing is opened.
void NEBDriver::browserExit() {
    std::string url;
    // The shipped file lists the entry empty: a start-up parameter's address comes next.
    url = NEBConfiguration::valueOr("exitURL");
    if (url.empty() && cInstance) {
        const Value parameters = cInstance->get_parameters();
        // The map test comes before the lookup because parameters may be undefined; a missing or
        // null entry leaves the address empty.
        if (parameters.isMap() && !parameters["exitURL"].isNullOrUndefined()) url = parameters["exitURL"].asString();
    }
    // "_self" replaces the page the application runs in instead of opening another window.
    if (!url.empty()) aeris::navigateToURL(aeris::URLRequest(url), "_self");
}

}  // namespace neb
