// Files handed over by the system: kept until the start-up dialogs are done, then each
// opened as a project, a new document or a new layer of the open one, unless the
// current screen refuses it.

#include <filesystem>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/core/PercentEncoding.h"
#include "aeris/core/ProgressEvent.h"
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
#include "neb/net/NEBHTTPClient.h"
#include "neb/net/NEBHTTPMethod.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"
#include "utils/QKMetrionWrapper.h"

namespace app {

namespace {

// No value means that nothing has been handed over; an empty list means a start without files. The
// second is still processed, and it sets gArgumentsHandled.
std::optional<std::vector<std::string>> gWaitingArguments;
// False until the first batch has been worked through. handOverPath reads it to tell the files of
// the launch from later ones.
bool gArgumentsHandled = false;
// Puts both variables back to their starting values; another variable that holds hand-over state
// needs a line here too.
const aeris::ClassState::Entry kHandOverState([] {
    gWaitingArguments.reset();
    gArgumentsHandled = false;
});
// Sent by startLayerImport and checked by onAddLayerFromExternalImage, which ignores any other
// state.
constexpr const char* STATE_IMAGE_LOADED = "ZRImage_loaded";

void trackPage(const char* page) {
    if (auto metrion = utils::QKMetrionWrapper::instance()) metrion->trackAppSpecific(page);
}

// Gives an empty name when there is no framework, which makes checkInvokeArguments take its last
// branch.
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
        // A host other than localhost, or one with no path after it, gives an empty result, which
        // the callers skip.
        if (slash == std::string::npos || rest.substr(0, slash) != "localhost") return {};
        rest = rest.substr(slash);
    }
    return aeris::percentDecode(rest, false);
}

bool isWebAddress(const std::string& argument) {
    std::string head = argument.substr(0, 8);
    for (char& c : head) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0;
}

// What the user is told of a download that opened nothing.
std::string downloadFailure(int status, const std::string& reason) {
    // Tests whether the reason starts with a given text. The cases below go by the wording of the
    // HTTP layer's messages, so a change of wording there sends the failure to the last, general
    // case.
    const auto says = [&](const char* start) { return reason.rfind(start, 0) == 0; };
    std::string text;
    // The status is looked at first: from 400 up the server did answer, and the reason text is not
    // used. A status of 0 goes on to the reason.
    if (status >= 400) {
        text = neb::NEBLocale::getStringForKey(
            "$$$/QKApplication/DownloadRefused=The project could not be downloaded: the server refused it (status "
            "%1).");
        text.replace(text.find("%1"), 2, std::to_string(status));
    } else if (reason.find("certificate is not trusted") != std::string::npos) {
        text = neb::NEBLocale::getStringForKey(
            "$$$/QKApplication/DownloadUntrusted=The project could not be downloaded: the server's certificate is not "
            "trusted.");
    } else if (says("No answer came within")) {
        text = neb::NEBLocale::getStringForKey(
            "$$$/QKApplication/DownloadStalled=The project could not be downloaded: the server stopped answering.");
    } else if (says("The reply is larger than")) {
        text = neb::NEBLocale::getStringForKey(
            "$$$/QKApplication/DownloadTooLarge=The project could not be downloaded: it is larger than a project may "
            "be "
            "(1 GB).");
    } else {
        // The only text that includes the raw reason, as nothing more exact is known here.
        text = neb::NEBLocale::getStringForKey(
                   "$$$/QKApplication/DownloadUnreachable=The project could not be downloaded: the server cannot be "
                   "reached. ") +
               reason;
    }
    return text;
}

}  // namespace

// Builds the request itself, where openModelWithMethod takes a finished one. Apart from that they
// differ only in the selector they set; both go on to startProjectDownload.
void QKApplication::openModelWithUrl(const std::string& url, const std::string& busyState) {
    auto method = neb::NEBHTTPClient::createMethod(neb::NEBHTTPMethod::TYPE_GET, url);
    method->set_dataFormat(neb::NEBHTTPMethod::DATAFORMAT_BINARY);
    method->dataMap().set("selector", "openModelWithUrl");
    startProjectDownload(method, busyState);
}

void QKApplication::openModelWithMethod(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                                        const std::string& busyState) {
    // Leaves before the busy state starts, since no message would come to end it.
    if (!method) return;
    method->dataMap().set("selector", "openModelWithMethod");
    startProjectDownload(method, busyState);
}

// Starts the busy state and the request, then returns. The busy state is ended by
// onProjectDownload when the complete or error message arrives.
void QKApplication::startProjectDownload(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                                         const std::string& busyState) {
    startBusy();
    progressStart();
    progressState(busyState);
    // The whole project is held before it is read: the server decides neither the memory
    // it takes nor how long the busy state lasts.
    if (method->get_timeout() <= 0 || method->get_timeout() > DOWNLOAD_STALL_MS) method->set_timeout(DOWNLOAD_STALL_MS);
    // Lowers a limit that is too high but leaves a smaller one set by the caller.
    if (method->get_maxBytes() > DOWNLOAD_MAX_BYTES) method->set_maxBytes(DOWNLOAD_MAX_BYTES);
    // One download is followed at a time. Replacing the client also makes onProjectDownload turn
    // away late messages of the previous one, because it compares clients.
    if (iDownloadClient) iDownloadClient->release();
    iDownloadClient = neb::NEBObject::create<neb::NEBAerisHTTPClient>();
    // The target must be set before the method is executed, as progress, completion and errors are
    // all reported to it.
    iDownloadClient->set_target(sharedAs<neb::NEBObject>());
    iDownloadClient->executeMethod(method);
}

// Returns false for a message that does not belong to the current download, and true for one that
// does, even when its state needs no action.
bool QKApplication::onProjectDownload(const std::shared_ptr<neb::NEBStateMessage>& message) {
    auto method = std::dynamic_pointer_cast<neb::NEBHTTPMethod>(message->get_sender());
    if (!method || !iDownloadClient || method->get_client() != iDownloadClient) return false;
    const std::string& state = message->get_state();
    const aeris::Value event = message->get_data().get("event");
    // Progress only updates the display; the busy state stays up until the request completes or
    // fails.
    if (state == neb::NEBHTTPClient::STATE_PROGRESS) {
        if (auto progress = event.asObject<aeris::ProgressEvent>())
            progressBusy(progress->bytesLoaded(), progress->bytesTotal());
        return true;
    }
    if (state == neb::NEBHTTPClient::STATE_COMPLETE) {
        // The busy state ends before the project is opened or an alert goes up, so neither happens
        // underneath it. The error branch keeps the same order.
        progressEnd();
        endBusy();
        auto bytes = neb::NEBHTTPClient::getMethodData(method).asObject<aeris::ByteArray>();
        if (!bytes || bytes->length() == 0) {
            // A successful reply without content is treated as a failure. Status 0 skips the
            // "refused" text, and "nothing came" matches no known reason, so it is appended to the
            // general message.
            refuseProjectDownload(downloadFailure(0, "nothing came"));
            return true;
        }
        // The content type is fixed here; the type the server gave is not consulted.
        openModelWithNewByteArray(neb::NEBHTTPMethod::CONTENTTYPE_KLDX, bytes);
        return true;
    }
    if (state == neb::NEBHTTPClient::STATE_ERROR) {
        progressEnd();
        endBusy();
        auto error = event.asObject<aeris::ErrorEvent>();
        // The event may carry no error object. The reason is then empty and the status alone picks
        // the text.
        refuseProjectDownload(downloadFailure(method->get_httpStatus(), error ? error->text() : std::string()));
        return true;
    }
    return true;
}

void QKApplication::refuseProjectDownload(const std::string& text) {
    auto container = getCurrentContainerView();
    std::shared_ptr<ui::QKBasePanelModule> topPanel;
    // The back of the stack is the topmost panel. It stays null when there is no container or no
    // open panel.
    if (container && !container->get_panelStack().empty()) topPanel = container->get_panelStack().back();
    ui::QKAlertPanelModule::showAlert(
        sharedAs<neb::NEBObject>(), container, topPanel,
        neb::NEBLocale::getStringForKey("$$$/QKApplication/Can't Open Project=Can't Open Project"), text, "",
        ui::QKAlertPanelModule::OK_TITLE);
}

// The screen is asked first, so a refused address causes no network traffic. The import is tracked
// when the download starts, not when the project has opened.
void QKApplication::handOverAddress(const std::string& url) {
    if (!checkOpenExternalPossible(false)) return;
    auto method = neb::NEBHTTPClient::createMethod(neb::NEBHTTPMethod::TYPE_GET, url);
    method->set_dataFormat(neb::NEBHTTPMethod::DATAFORMAT_BINARY);
    openModelWithMethod(method, "");
    trackPage("Import: Document");
}

// Takes the first place where EXTENSION occurs and requires it to end the argument. The comparison
// is case-sensitive.
bool QKApplication::isProjectArgument(const std::string& argument) {
    const auto at = argument.find(EXTENSION);
    return at != std::string::npos && at + std::char_traits<char>::length(EXTENSION) == argument.size();
}

// A plain relative path names a file of the folder the command was given in, not of
// wherever this process happens to stand.
std::vector<std::string> QKApplication::resolvedArguments(const aeris::InvokeEvent& event) {
    std::vector<std::string> arguments = event.arguments;
    // Without a known folder, relative paths are passed on unchanged.
    if (!event.currentDirectory) return arguments;
    // With the folder "/home/u", the argument "../a.png" becomes "/home/a.png". Options, absolute
    // paths and anything with "://" keep their form.
    const std::filesystem::path folder = event.currentDirectory->nativePath();
    for (std::string& argument : arguments)
        if (!argument.empty() && argument[0] != '-' && argument[0] != '/' && argument.find("://") == std::string::npos)
            argument = (folder / argument).lexically_normal().string();
    return arguments;
}

// May run before the application exists or before its dialogs are done; the arguments then stay in
// gWaitingArguments until allDialogsPassed asks for them.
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

// Called both when arguments arrive and when the start-up dialogs end, so whichever comes last
// starts the opening. The other call finds its condition unmet and returns.
void QKApplication::checkInvokeArguments() {
    if (!iStartupDialogsPassed || !gWaitingArguments) return;
    // Taken first: a hand-over that fails on its way leaves none waiting to block the next.
    const std::vector<std::string> arguments = std::move(*gWaitingArguments);
    // Moving the list out leaves the optional with a value, so without this reset an emptied list
    // would still count as waiting.
    gWaitingArguments.reset();
    // Each platform has its own argument forms. An unknown or empty name is handled like Linux.
    const std::string os = frameworkOS();
    if (os == "NEBOSAndroid") {
        handleAndroidInvokeArguments(arguments);
    } else if (os == "NEBOSIOS") {
        handleIOSInvokeArguments(arguments);
    } else {
        handleLinuxInvokeArguments(arguments);
    }
    // Set after the whole batch, so that each file of the launch still counts as one in
    // handOverPath.
    gArgumentsHandled = true;
}

void QKApplication::handleLinuxInvokeArguments(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        if (argument.empty() || argument[0] == '-' || argument.rfind("content://", 0) == 0) continue;
        // A project on the web is downloaded; a picture there is not taken.
        if (isWebAddress(argument)) {
            // The query and fragment are cut off for the test only: "a?x=1#y" is tested as "a",
            // while the full address is downloaded.
            if (isProjectArgument(argument.substr(0, argument.find_first_of("?#")))) handOverAddress(argument);
            continue;
        }
        std::string path;
        if (argument.rfind("file://", 0) == 0) {
            path = pathOfFileURL(argument);
        } else if (argument.find("://") == std::string::npos) {
            // A plain path is taken as it stands: it was never URL-encoded.
            path = argument;
        }
        // Still empty for an unknown scheme, or for a file URL that names another host.
        if (path.empty()) continue;
        handOverPath(path);
    }
}

void QKApplication::handleAndroidInvokeArguments(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // Content URIs need the platform's resolver, which this build does not have.
        if (argument.rfind("content://", 0) == 0) continue;
        // Keeps what follows the colon of a scheme: "file:/a%20b" has it at 4, which leaves
        // "/a%20b" and decodes to "/a b".
        const auto at = argument.find(":/");
        std::string path = at == std::string::npos ? argument : argument.substr(at + 1);
        path = aeris::percentDecode(path, false);
        handOverPath(path);
    }
}

void QKApplication::handleIOSInvokeArguments(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // Only file URLs are taken here; a plain path is ignored, unlike in the two handlers
        // above.
        if (argument.empty() || argument.rfind("file://", 0) != 0) continue;
        const std::string path = pathOfFileURL(argument);
        if (!path.empty()) handOverPath(path);
    }
}

// Sorts one path by what it is: a folder is refused, a project goes to the gallery, and anything
// else is taken as a picture. A picture becomes a layer when a document is open and a new document
// otherwise.
void QKApplication::handOverPath(const std::string& path) {
    // The error_code form does not throw. A path that cannot be examined counts as no folder and
    // goes on to be opened, where the failure can be reported.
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
    // The path is joined on without encoding, and startLayerImport cuts the same 7 characters off
    // again, so the two must stay in step.
    const std::string url = "file://" + path;
    if (!checkOpenExternalPossible(true)) return;
    if (iModel) {
        auto manager = iModel->layerManager();
        // Asked before the picture is read, so no decoding is done for a layer the document cannot
        // take.
        if (!manager || !manager->canCreateNewLayer("transfer", true)) return;
        trackPage("Import: Layer");
        startLayerImport(url);
        return;
    }
    if (!iGallery) return;
    iGallery->loadImageFromURL(url);
    trackPage("Import: File");
}

// Reads the picture through the gallery and reports back later. The result is sent to the
// application as a message, which onAddLayerFromExternalImage turns into a layer.
void QKApplication::startLayerImport(const std::string& url) {
    if (!iGallery) return;
    // The application may be gone by the time the picture is decoded; the callback then drops the
    // result.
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
    // Checked again because the document may have been closed while the picture was being read.
    if (!bitmap || !iModel || !iModel->layerManager()) return true;
    // The document is marked as changed only if a layer was really added.
    if (iModel->layerManager()->addPhotoLayer(bitmap)) iModel->setDirty(true);
    return true;
}

// Shows an alert above the topmost open panel, so that it is not hidden behind it; without panels
// topPanel stays null.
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
    // A trailing slash leaves no file name: "/a/b/" gives an empty one, so the name is taken from
    // the resolved path "/a/b" and becomes "b". Likewise "." gets the real name of the folder.
    if (name.empty() || name == "." || name == "..")
        name = std::filesystem::weakly_canonical(std::filesystem::absolute(path)).filename().string();
    const std::string text = neb::NEBLocale::getStringForKey(
        "$$$/QKApplication/FolderHandedOver=\"%1\" is a folder. Lumora opens pictures and projects: hand over the "
        "files themselves.");
    // The name is spliced in between the two parts around %1. A translation without the mark is
    // shown unchanged.
    const auto at = text.find("%1");
    alertOverTopPanel(neb::NEBLocale::getStringForKey("$$$/QKApplication/Can't Open a Folder=Can't Open a Folder"),
                      at == std::string::npos ? text : text.substr(0, at) + name + text.substr(at + 2));
}

// Returns true when a file may be opened now. With forLayer set, an open document is no obstacle
// as long as no panel is up; without it, an open document means refusal. Most refusals show an
// alert, but the early one for start-up, busy or reading is silent.
bool QKApplication::checkOpenExternalPossible(bool forLayer) {
    auto container = getCurrentContainerView();
    std::shared_ptr<ui::QKBasePanelModule> topPanel;
    if (container && !container->get_panelStack().empty()) topPanel = container->get_panelStack().back();
    const std::string title =
        neb::NEBLocale::getStringForKey("$$$/QKApplication/Can't Open Project=Can't Open Project");
    // A file still being read opens first; its answer decides what the screen allows next.
    if (!iStartupDialogsPassed || iBusyCount >= 1 || (iGallery && iGallery->isReading())) return false;
    std::string text;
    // On the gallery screen both kinds are treated alike: nothing may be under way in the gallery
    // and no panel may be open.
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

// Opens a path as a project or picture without the checks handOverPath makes: no folder test, no
// checkOpenExternalPossible and no layer import. The caller has to make sure that the screen can
// take a new document.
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
