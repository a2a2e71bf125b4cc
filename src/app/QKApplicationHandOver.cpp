// Files handed over by the system: kept until the start-up dialogs are done, then each
// opened as a project, a new document or a new layer of the open one, unless the
// current screen refuses it.

#include <filesystem>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/PercentEncoding.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/InvokeEvent.h"
#include "app/QKApplication.h"
#include "editor/app/QKLayerManager.h"
#include "editor/app/QKModel.h"
#include "gallery/QKGallery.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "utils/QKMetrionWrapper.h"

namespace app {

namespace {

std::optional<std::vector<std::string>> gWaitingArguments;
bool gArgumentsHandled = false;
const aeris::ClassState::Entry kHandOverState([] {
    gWaitingArguments.reset();
    gArgumentsHandled = false;
});
constexpr const char* STATE_IMAGE_LOADED = "ZRImage_loaded";

void trackPage(const char* page) {
    if (auto metrion = utils::QKMetrionWrapper::instance()) metrion->trackAppSpecific(page);
}

std::string frameworkOS() {
    auto framework = neb::NEBFramework::get_instance();
    return framework ? framework->get_os() : std::string();
}

// The local path of a "file://" URL ("file:///p" or "file://localhost/p"), decoded; empty
// for another host.
std::string pathOfFileURL(const std::string& url) {
    std::string rest = url.substr(7);
    if (!rest.empty() && rest[0] != '/') {
        const auto slash = rest.find('/');
        if (slash == std::string::npos || rest.substr(0, slash) != "localhost") return {};
        rest = rest.substr(slash);
    }
    return aeris::percentDecode(rest, false);
}

}  // namespace

bool QKApplication::isProjectArgument(const std::string& argument) {
    const auto at = argument.find(EXTENSION);
    return at != std::string::npos && at + std::char_traits<char>::length(EXTENSION) == argument.size();
}

// A plain relative path names a file of the folder the command was given in, not of
// wherever this process happens to stand.
std::vector<std::string> QKApplication::resolvedArguments(const aeris::InvokeEvent& event) {
    std::vector<std::string> arguments = event.arguments;
    if (!event.currentDirectory) return arguments;
    const std::filesystem::path folder = event.currentDirectory->nativePath();
    for (std::string& argument : arguments)
        if (!argument.empty() && argument[0] != '-' && argument[0] != '/' && argument.find("://") == std::string::npos)
            argument = (folder / argument).lexically_normal().string();
    return arguments;
}

void QKApplication::invokeHandler(const std::shared_ptr<aeris::InvokeEvent>& event) {
    if (!event) return;
    // Files handed over while others wait (the first start's dialogs up) wait with them.
    const std::vector<std::string> arguments = resolvedArguments(*event);
    if (!gWaitingArguments)
        gWaitingArguments = arguments;
    else
        gWaitingArguments->insert(gWaitingArguments->end(), arguments.begin(), arguments.end());
    if (auto application = get_instance()) application->checkInvokeArguments();
}

const std::optional<std::vector<std::string>>& QKApplication::get_waitingInvokeArguments() {
    return gWaitingArguments;
}

bool QKApplication::get_invokeArgumentsHandled() { return gArgumentsHandled; }

void QKApplication::checkInvokeArguments() {
    if (!iStartupDialogsPassed || !gWaitingArguments) return;
    // Taken first: a hand-over that fails on its way leaves none waiting to block the next.
    const std::vector<std::string> arguments = std::move(*gWaitingArguments);
    gWaitingArguments.reset();
    const std::string os = frameworkOS();
    if (os == "NEBOSAndroid") {
        handleAndroidInvokeArguments(arguments);
    } else if (os == "NEBOSIOS") {
        handleIOSInvokeArguments(arguments);
    } else {
        handleLinuxInvokeArguments(arguments);
    }
    gArgumentsHandled = true;
}

void QKApplication::handleLinuxInvokeArguments(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument.empty() || argument[0] == '-' || argument.rfind("content://", 0) == 0) continue;
        std::string path;
        if (argument.rfind("file://", 0) == 0) {
            path = pathOfFileURL(argument);
        } else if (argument.find("://") == std::string::npos) {
            // A plain path is taken as it stands: it was never URL-encoded.
            path = argument;
        }
        if (path.empty()) continue;
        handOverPath(path);
    }
}

void QKApplication::handleAndroidInvokeArguments(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // Content URIs need the platform's resolver, which this build does not have.
        if (argument.rfind("content://", 0) == 0) continue;
        const auto at = argument.find(":/");
        std::string path = at == std::string::npos ? argument : argument.substr(at + 1);
        path = aeris::percentDecode(path, false);
        handOverPath(path);
    }
}

void QKApplication::handleIOSInvokeArguments(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument.empty() || argument.rfind("file://", 0) != 0) continue;
        const std::string path = pathOfFileURL(argument);
        if (!path.empty()) handOverPath(path);
    }
}

void QKApplication::handOverPath(const std::string& path) {
    if (std::error_code error; std::filesystem::is_directory(path, error)) {
        refuseHandedOverFolder(path);
        return;
    }
    if (isProjectArgument(path)) {
        if (!checkOpenExternalPossible(false)) return;
        auto local = getLocalFilesystem();
        if (!local || !iGallery) return;
        auto file = local->getNewFileObject();
        file->set_pathname(local->fromNativePath(path));
        file->set_isDirectory(false);
        // The launch's own arguments come first; later ones are handed to a running program.
        iOpenWithoutSlide = !gArgumentsHandled;
        iGallery->loadFile(file);
        // A file refused before its open began leaves the next open to slide as usual.
        if (!iModel) iOpenWithoutSlide = false;
        trackPage("Import: Document");
        return;
    }
    const std::string url = "file://" + path;
    if (!checkOpenExternalPossible(true)) return;
    if (iModel) {
        auto manager = iModel->layerManager();
        if (!manager || !manager->canCreateNewLayer("transfer", true)) return;
        trackPage("Import: Layer");
        startLayerImport(url);
        return;
    }
    if (!iGallery) return;
    iGallery->loadImageFromURL(url);
    trackPage("Import: File");
}

void QKApplication::startLayerImport(const std::string& url) {
    if (!iGallery) return;
    std::weak_ptr<QKApplication> weak = sharedAs<QKApplication>();
    // Read off the main thread; the picture joins as a layer on the turn it is decoded.
    iGallery->readPicture(url.substr(7), [weak](const std::shared_ptr<aeris::BitmapData>& bitmap,
                                                const std::string& why) {
        auto self = weak.lock();
        if (!self) return;
        if (!bitmap) {
            self->alertOverTopPanel(
                neb::NEBLocale::getStringForKey("$$$/QKApplication/Can't Add the Picture=Can't Add the Picture"), why);
            return;
        }
        auto message = std::make_shared<neb::NEBStateMessage>("addLayerFromExternalImage",
                                                              self->sharedAs<neb::NEBObject>(), STATE_IMAGE_LOADED);
        message->set_data(aeris::Value::map({{"bitmapData", aeris::Value(bitmap)}}));
        message->send();
    });
}

bool QKApplication::onAddLayerFromExternalImage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    if (message->get_state() != STATE_IMAGE_LOADED) return true;
    auto bitmap = message->get_data().get("bitmapData").asObject<aeris::BitmapData>();
    if (!bitmap || !iModel || !iModel->layerManager()) return true;
    if (iModel->layerManager()->addPhotoLayer(bitmap)) iModel->setDirty(true);
    return true;
}

void QKApplication::alertOverTopPanel(const std::string& title, const std::string& text) {
    auto container = getCurrentContainerView();
    std::shared_ptr<ui::QKBasePanelModule> topPanel;
    if (container && !container->get_panelStack().empty()) topPanel = container->get_panelStack().back();
    ui::QKAlertPanelModule::showAlert(sharedAs<neb::NEBObject>(), container, topPanel, title, text, "",
                                      ui::QKAlertPanelModule::OK_TITLE);
}

void QKApplication::refuseHandedOverFolder(const std::string& path) {
    if (!iStartupDialogsPassed) return;
    std::string name = std::filesystem::path(path).lexically_normal().filename().string();
    if (name.empty() || name == "." || name == "..")
        name = std::filesystem::weakly_canonical(std::filesystem::absolute(path)).filename().string();
    const std::string text = neb::NEBLocale::getStringForKey(
        "$$$/QKApplication/FolderHandedOver=\"%1\" is a folder. Lumora opens pictures and projects: hand over the "
        "files themselves.");
    const auto at = text.find("%1");
    alertOverTopPanel(neb::NEBLocale::getStringForKey("$$$/QKApplication/Can't Open a Folder=Can't Open a Folder"),
                      at == std::string::npos ? text : text.substr(0, at) + name + text.substr(at + 2));
}

bool QKApplication::checkOpenExternalPossible(bool forLayer) {
    auto container = getCurrentContainerView();
    std::shared_ptr<ui::QKBasePanelModule> topPanel;
    if (container && !container->get_panelStack().empty()) topPanel = container->get_panelStack().back();
    const std::string title =
        neb::NEBLocale::getStringForKey("$$$/QKApplication/Can't Open Project=Can't Open Project");
    // A file still being read opens first; its answer decides what the screen allows next.
    if (!iStartupDialogsPassed || iBusyCount >= 1 || (iGallery && iGallery->isReading())) return false;
    std::string text;
    if (iGallery && iGallery->isActive() && !iModel) {
        if (iGallery->get_trackMode() == gallery::QKGallery::TRACK_NONE && !topPanel) return true;
        text = "$$$/QKApplication/You cannot open a project at this point in time.=You cannot open a project at this "
               "point in time.";
    } else if (forLayer) {
        if (!topPanel) return true;
        text = "$$$/QKApplication/You cannot open a project at this point in time.=You cannot open a project at this "
               "point in time.";
    } else {
        text = "$$$/QKApplication/You cannot open another project until the current project has been closed.=You "
               "cannot open another project until the current project has been closed.";
    }
    ui::QKAlertPanelModule::showAlert(sharedAs<neb::NEBObject>(), container, topPanel, title,
                                      neb::NEBLocale::getStringForKey(text), "", ui::QKAlertPanelModule::OK_TITLE);
    return false;
}

void QKApplication::loadExternalImageFromPath(const std::string& path) {
    if (!iGallery) return;
    if (!path.empty() && isProjectArgument(path)) {
        auto local = getLocalFilesystem();
        if (!local) return;
        auto file = local->getNewFileObject();
        file->set_pathname(local->fromNativePath(path));
        file->set_isDirectory(false);
        iGallery->loadFile(file);
        trackPage("Import: Document");
        return;
    }
    iGallery->loadImageFromURL("file://" + path);
    trackPage("Import: File");
}

void QKApplication::loadDocumentFromFile(const std::shared_ptr<neb::NEBFile>&,
                                         const std::shared_ptr<neb::NEBStateMessage>&) {}

}  // namespace app
