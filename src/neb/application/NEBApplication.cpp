/*
 * Runs the application object from startup to quitting: it is built from an XML element, starts
 * its workspace, opens documents and has the open ones close before it ends. Loading, browsing and
 * closing are sent off with a state message whose selector names the job, and the answer returns
 * through stateMessage(), which picks the handler. The original requester travels as the super
 * message of that state message and is told the outcome from there. The busy count and the modal
 * state block the new, open and quit commands.
 */
#include "neb/application/NEBApplication.h"

#include <algorithm>
#include <cctype>

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/io/File.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/navigateToURL.h"
#include "neb/application/NEBDocument.h"
#include "neb/application/NEBInterfaceHooks.h"
#include "neb/application/NEBModule.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/application/NEBUpdater.h"
#include "neb/application/NEBVersion.h"
#include "neb/application/NEBWorksetManager.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBEventMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NullReference.h"
#include "neb/cursor/NEBCursor.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBXMLResource.h"

namespace neb {

namespace {

constexpr const char* VERSION_TOKEN = "NEBVERSION";

// Changes the first occurrence only; a text without the token comes back as it was.
std::string replaceFirst(std::string text, const std::string& token, const std::string& replacement) {
    if (auto pos = text.find(token); pos != std::string::npos) text.replace(pos, token.size(), replacement);
    return text;
}

}  // namespace

NEBApplication::NEBApplication() = default;
NEBApplication::~NEBApplication() = default;

void NEBApplication::construct(const aeris::XML& xml) {
    // Published first, so the objects built from the element can reach the application.
    if (!cIsEditor) {
        cInstance = sharedAs<NEBApplication>();
        NEBApplicationInterface::set_instance(cInstance);
    }
    NEBContainer::construct(xml);
    // An empty list and a first window of another type both give null here and end in the error
    // below.
    auto workspace =
        iWindowList.empty() ? nullptr : std::dynamic_pointer_cast<NEBWorkspaceInterface>(iWindowList.front());
    if (!workspace) throw aeris::Error("First window of application is no NEBWorkspace!");
    iWorkspace = workspace;
    // The workspace is not one of the application's own windows.
    if (!cIsEditor) iWindowList.erase(iWindowList.begin());
}

std::shared_ptr<NEBApplication> NEBApplication::createApplication() {
    aeris::XML xml = NEBXMLResource::getXML("application");
    if (xml.isNull()) throw aeris::Error("Missing application resource!");
    return std::dynamic_pointer_cast<NEBApplication>(NEBContainer::createFromXML(xml));
}

// Answers false while there is no application or workspace. In editor mode construct() does not
// set cInstance, so this method does not depend on one being there.
bool NEBApplication::get_isModal() {
    auto application = cInstance;
    auto workspace = application ? application->get_workspace() : nullptr;
    return workspace && workspace->get_isModal();
}

bool NEBApplication::get_isBusy() { return cInstance && cInstance->iBusyCount > 0; }

void NEBApplication::broadcastSelector(const std::string& selector) {
    NEBMessage::broadcast(
        std::make_shared<NEBControlMessage>(selector, sharedAs<NEBObject>(), false, NEBControlMessage::STATE_NONE));
}

// The order matters to others: the root container is set and the state is running before the first
// broadcast, modules are loaded before applicationDidInit(), and the workspace is started and
// sized before this method opens any document.
void NEBApplication::start(const std::shared_ptr<aeris::DisplayObjectContainer>& container, double width,
                           double height) {
    if (!iWorkspace) throwNullReference("NEBApplication.workspace");
    iWorkspace->setRootContainer(container);
    iState = STATE_RUN;
    broadcastSelector(SELECTOR_APP_PRE_INIT);
    NEBModule::autoLoadModules();
    applicationDidInit();
    broadcastSelector(SELECTOR_APP_POST_INIT);
    iWorkspace->start();
    iWorkspace->sizeTo(width, height);
    // Remembered before the swap empties the list, because it also decides below whether kinds
    // marked autoNew create a document.
    const bool filesOpened = !cFilesToOpenList.empty();
    if (filesOpened) {
        FileList files;
        files.swap(cFilesToOpenList);
        openFiles(frameworkFiles(files));
    }
    // Weak, so the mapped functions do not keep the application alive; once it is gone they answer
    // false.
    std::weak_ptr<NEBApplication> self = sharedAs<NEBApplication>();
    // A copy, so creating a document inside the loop cannot invalidate it. Kinds registered after
    // this point get no mapping from here.
    const std::vector<Value> kinds = NEBDocument::get_documentInfos();
    for (const Value& kind : kinds) {
        const std::string selector = kind.get("newSelector").asString();
        mapMessageToFunction(NEBControlMessage::TYPE_CONTROL, selector, [self](const NEBMessagePtr& message) {
            auto application = self.lock();
            auto control = std::dynamic_pointer_cast<NEBControlMessage>(message);
            return application && control && application->newDocument(control);
        });
        if (kind.get("autoNew").asBool() && !filesOpened) NEBDocument::createFromNewSelector(selector);
    }
    applicationWillRun();
}

void NEBApplication::applicationDidInit() { checkForUpdates(true); }

void NEBApplication::applicationWillRun() {}

void NEBApplication::applicationWillTerminate() {}

// A test message only asks whether the command is available: it gets the same true or false, but
// creates nothing. msgOpen(), msgQuit() and controlMessage() treat test messages the same way.
bool NEBApplication::newDocument(const std::shared_ptr<NEBControlMessage>& message) {
    if (iBusyCount > 0 || get_isModal()) return false;
    if (!message->get_isTestMessage()) NEBDocument::createFromNewSelector(message->get_selector());
    return true;
}

// Asks one document per call to close. The TERMINATE_DOCUMENTS message carries the caller's reply
// as its super message, and when the document answers that it closed or saved, stateMessage()
// calls this method again with that reply. With two documents that both close and leave the list,
// the third call finds it empty and terminates. A cancelled close breaks the chain before
// applicationMustTerminate() is reached.
void NEBApplication::applicationShouldTerminate(const std::shared_ptr<NEBStateMessage>& reply) {
    if (!NEBDocument::get_documentList().empty()) {
        auto first = NEBDocument::get_documentList().front();
        first->documentShouldClose(
            std::make_shared<NEBStateMessage>(TERMINATE_DOCUMENTS, sharedAs<NEBObject>(), "", reply));
        return;
    }
    applicationMustTerminate();
    // Null when the quit came from msgQuit(), which asks for no answer. The reply goes out before
    // the terminate function, because that function may not return.
    if (reply) {
        reply->set_state(APPLICATION_STATE_QUIT);
        reply->send();
    }
    if (cTerminateFunction) {
        // A copy: the function may replace the slot while it runs.
        TerminateFunction terminate = cTerminateFunction;
        terminate();
    }
}

// The workset preferences are written first, before a receiver of the termination broadcasts can
// act.
void NEBApplication::applicationMustTerminate() {
    if (auto worksets = NEBWorksetManager::get_instance()) worksets->writeWorksetPrefs();
    broadcastSelector(SELECTOR_APP_PRE_TERM);
    applicationWillTerminate();
    broadcastSelector(SELECTOR_APP_POST_TERM);
}

// Calls nest, and only the outermost pair touches the cursor. Two files loading at once take the
// count to 2; the first answer brings it to 1, and the wait cursor stays until the second brings
// it to 0.
void NEBApplication::startBusy() {
    if (iBusyCount == 0) {
        // Drops a mouse release kept from an earlier busy period, which endBusy() delivers but
        // does not clear.
        iBusyMouseMessage = nullptr;
        NEBCursor::push(NEBCursor::CURSOR_WAIT);
    }
    ++iBusyCount;
}

// Needs one earlier startBusy() for each call: the test is for zero, so an extra call would leave
// the count at -1 and the next startBusy() would not push the wait cursor.
void NEBApplication::endBusy() {
    --iBusyCount;
    if (iBusyCount != 0) return;
    NEBCursor::pop();
    // A mouse release that arrived while busy reaches its tracking view now.
    if (iBusyMouseMessage && iWorkspace) {
        // The count is already 0 here, so commands that check it are not refused as busy while the
        // message is handled.
        if (auto target = std::dynamic_pointer_cast<NEBObject>(iWorkspace)) target->takeMessage(iBusyMouseMessage);
        auto processed = NEBControlMessage::createMessage("NEBEventProcessed", sharedAs<NEBObject>(), false,
                                                          NEBControlMessage::STATE_NONE);
        NEBMessage::broadcast(processed);
        NEBControlMessage::releaseMessage(processed);
    }
}

// Null entries are dropped, so the result can be shorter than the input and positions need not
// match.
NEBApplication::NEBFileList NEBApplication::frameworkFiles(const FileList& files) {
    std::vector<std::string> paths;
    for (const auto& file : files) {
        if (file) paths.push_back(file->nativePath());
    }
    return NEBFileSystem::createNebFilesFromNative(paths);
}

void NEBApplication::openFiles(const NEBFileList& files) {
    for (const auto& file : files) NEBDocument::createFromFile(file, nullptr);
}

// The outcome arrives as a DOCUMENT_LOAD message in handleLoadReply(), with the requester as its
// super message.
void NEBApplication::loadDocumentFromFile(const std::shared_ptr<NEBFile>& file,
                                          const std::shared_ptr<NEBStateMessage>& requester) {
    if (!file) throwNullReference("file to load");
    auto reply = std::make_shared<NEBStateMessage>(DOCUMENT_LOAD, sharedAs<NEBObject>(), "", requester);
    // The reply names the file only weakly, as its sender: keep it until the answer.
    reply->get_data().set("loadingFile", file);
    // Raised before the load starts, so an answer sent from inside loadFile() finds a count it can
    // lower.
    startBusy();
    NEBFile::Request request;
    request.message = reply;
    file->loadFile(request);
}

// Needs a file whose data is already loaded. loadMessage is the load reply and may be null;
// whoever asked for the document is its super message. On success the requester is told first,
// then the broadcast goes out, and finalizeDocument() comes last.
void NEBApplication::openDocumentFromFile(const std::shared_ptr<NEBFile>& file,
                                          const std::shared_ptr<NEBStateMessage>& loadMessage) {
    if (!file) throwNullReference("file to open");
    // A file that opens nothing says so, to the user and to whoever asked: else the open
    // command would simply seem to have been ignored.
    const auto refuse = [&](const char* detailKey) {
        showOpenError(file, NEBLocale::getStringForKey(detailKey));
        if (loadMessage) loadMessage->sendSuperMsg(NEBDocument::DOCUMENT_STATE_ERROR);
    };
    if (!file->get_filedata()) return refuse("$$$/NEBApplication/Error/NoData=The file holds no data.");
    std::string extension = file->get_extension();
    // Only the file's extension is lowered: TXT matches a kind registered as txt, while a kind
    // registered in capitals would not match. The lambda takes unsigned char because std::tolower
    // is undefined for negative char values other than EOF.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const auto& kinds = NEBDocument::get_documentInfos();
    auto kind = std::find_if(kinds.begin(), kinds.end(),
                             [&](const Value& info) { return info.get("extension").asString() == extension; });
    if (kind == kinds.end()) return refuse("$$$/NEBApplication/Error/UnknownKind=This kind of file cannot be opened.");
    // Copied, so the code below does not depend on the shared list of kinds staying unchanged
    // while the document is built.
    const Value docInfo = *kind;
    auto document = NEBDocument::buildForKind(docInfo);
    if (!document)
        return refuse("$$$/NEBApplication/Error/NoDocumentResource=There is no document for this kind of file.");
    document->setupDocument(docInfo);
    document->openDocument(file);
    if (loadMessage) documentOpen(document, loadMessage->get_superMsg());
    NEBMessage::broadcast(std::make_shared<NEBControlMessage>(
        NEBDocument::SELECTOR_DOCUMENT_OPENED, sharedAs<NEBObject>(), false, NEBControlMessage::STATE_NONE));
    document->finalizeDocument();
}

// The document replaces the sender, so the requester finds it there when the message arrives.
void NEBApplication::documentOpen(const NEBObjectPtr& document, const std::shared_ptr<NEBStateMessage>& requester) {
    if (!requester) return;
    requester->set_sender(document);
    requester->set_state(NEBDocument::DOCUMENT_STATE_OPEN);
    requester->send();
}

bool NEBApplication::msgOpen(const std::shared_ptr<NEBControlMessage>& message) {
    if (iBusyCount > 0 || get_isModal()) return false;
    if (message->get_isTestMessage()) return true;
    std::vector<aeris::FileFilter> filters;
    const auto& kinds = NEBDocument::get_documentInfos();
    // For the kinds txt and xml this builds *.txt;*.xml. Without any kind the filter is left out,
    // and only the one for all documents remains.
    if (!kinds.empty()) {
        std::string patterns;
        for (const Value& kind : kinds) {
            if (!patterns.empty()) patterns += ";";
            patterns += "*.";
            patterns += kind.get("extension").asString();
        }
        filters.emplace_back(
            NEBLocale::getStringForKey("$$$/NEBApplication/FileFilter/All Readable Documents=All Readable Documents"),
            patterns);
    }
    filters.emplace_back(NEBLocale::getStringForKey("$$$/NEBApplication/FileFilter/All Documents=All Documents"),
                         "*.*");
    NEBInterfaceHooks::runOpenDialog(true, filters,
                                     std::make_shared<NEBStateMessage>("browseDocuments", sharedAs<NEBObject>()));
    return true;
}

// Only the three final states lower the busy count taken by loadDocumentFromFile(). Any other
// state returns false and leaves the application busy, since no outcome has been reported yet.
bool NEBApplication::handleLoadReply(const std::shared_ptr<NEBStateMessage>& message) {
    const std::string& state = message->get_state();
    if (state == NEBFile::STATE_COMPLETE) {
        // Lowered before opening, so an error thrown while the document opens cannot leave the
        // count raised.
        endBusy();
        openDocumentFromFile(std::dynamic_pointer_cast<NEBFile>(message->get_sender()), message);
    } else if (state == NEBFile::STATE_ERROR) {
        endBusy();
        const Value description = message->get_data().get("errorDescription");
        const std::string detail =
            description.isNullOrUndefined()
                ? NEBLocale::getStringForKey("$$$/NEBApplication/Error/Unknown Error=Unknown Error")
                : description.asString();
        showOpenError(std::dynamic_pointer_cast<NEBFile>(message->get_sender()), detail);
        message->sendSuperMsg(NEBDocument::DOCUMENT_STATE_ERROR);
    } else if (state == NEBFile::STATE_CANCELED) {
        endBusy();
        message->sendSuperMsg(NEBDocument::DOCUMENT_STATE_OPENCANCEL);
    } else {
        return false;
    }
    return true;
}

void NEBApplication::showOpenError(const std::shared_ptr<NEBFile>& file, const std::string& detail) {
    std::string text = NEBLocale::getStringForKey("$$$/NEBApplication/Error/OpenError=Can't open file: ");
    // The name is added only when the file and its file system are known; the alert appears either
    // way.
    if (file && file->get_fileSystem()) text += file->get_fileSystem()->getFilename(*file);
    NEBInterfaceHooks::showAlert(NEBInterfaceHooks::AlertKind::Error, sharedAs<NEBObject>(), "saveError", text, detail,
                                 "", "", "OK_TITLE", nullptr);
}

// Serves two selectors: browseDocument brings one file under the key file, browseDocuments a list
// under fileArray. For the single form only completion is handled here, and other states return
// false.
bool NEBApplication::handleBrowseReply(const std::shared_ptr<NEBStateMessage>& message) {
    const std::string& state = message->get_state();
    const bool single = message->get_selector() == "browseDocument";
    if (state == NEBFile::STATE_COMPLETE) {
        if (single) {
            NEBDocument::createFromFile(message->get_data().get("file").asObject<NEBFile>(), message->get_superMsg());
            return true;
        }
        const Value files = message->get_data().get("fileArray");
        for (const Value& file : files.items()) {
            // Each file passes on the same super message, so one requester serves the whole
            // selection.
            NEBDocument::createFromFile(file.asObject<NEBFile>(), message->get_superMsg());
        }
        return true;
    }
    if (single) return false;
    if (state == NEBFile::STATE_CANCELED) {
        message->sendSuperMsg(NEBDocument::DOCUMENT_STATE_OPENCANCEL);
        return true;
    }
    if (state == NEBFile::STATE_ERROR) {
        message->sendSuperMsg(NEBDocument::DOCUMENT_STATE_ERROR);
        return true;
    }
    return false;
}

// Fills the dialog through part names looked up in the module's dispatcher; a missing icon, text
// view or hook skips just that piece. The module has to be deleted on each path: here when no
// dialog can be shown, otherwise in stateMessage() when the aboutDialog answer arrives.
void NEBApplication::about(const std::string& moduleName) {
    auto module = NEBModule::createFromResource(moduleName);
    if (!module) return;
    auto dispatcher = std::dynamic_pointer_cast<NEBReferenceDispatcher>(module->get_mainObject());
    if (!dispatcher) {
        // Nothing to show; the module's windows must not stay behind.
        module->deleteModule();
        return;
    }
    const Value objects = dispatcher->get_objects();
    auto part = [&](const char* name) { return objects.get(name).asObject<NEBObject>(); };
    using Hooks = NEBInterfaceHooks;
    if (auto icon = part("icon"); icon && Hooks::setImage) {
        auto image = NEBImageResource::loadImage("nebApplicationIcon");
        if (!image) {
            // The icon is chosen for the view's width.
            const double width = Hooks::viewWidth ? Hooks::viewWidth(icon) : 0;
            // The fraction is cut off, so a width of 48.6 asks for 48. Zero stands for an unknown
            // width, and the test also keeps negative values out of the cast, where the result
            // would be undefined.
            image = getApplicationIcon(width > 0 ? static_cast<std::uint32_t>(width) : 0);
        }
        if (!image) image = NEBImageResource::loadImage("nebPelluxIcon");
        Hooks::setImage(icon, image);
    }
    const Value info = getApplicationInfo();
    for (const char* name : {"name", "version", "description", "copyright"}) {
        const std::string text = info.get(name).asString();
        if (auto view = part(name); view && !text.empty() && Hooks::setText) Hooks::setText(view, text);
    }
    auto dialog = part("dialog");
    auto answer = std::make_shared<NEBStateMessage>("aboutDialog", sharedAs<NEBObject>(), "None");
    Value data = Value::map({});
    // Carried in the answer so that stateMessage() can find the module and delete it when the
    // dialog is done.
    data["module"] = Value(module);
    answer->set_data(data);
    // A module that shows no dialog would never be deleted: end it at once.
    if (!dialog || !Hooks::startModal || !Hooks::startModal(dialog, answer)) module->deleteModule();
}

void NEBApplication::checkForUpdates(bool automatic) { NEBUpdater::checkForUpdates(automatic, nullptr); }

void NEBApplication::notifyUser(const NEBObjectPtr& window) {
    if (notifyUserInternal) notifyUserInternal(window);
}

std::string NEBApplication::frameworkVersionText() {
    return std::string("Pellux ") + NEBVersion::buildVersion + " (" + NEBVersion::buildNumber + ")";
}

Value NEBApplication::getApplicationInfo() {
    Value info;
    if (getAppInfoInternal) info = getAppInfoInternal();
    if (!info.isMap()) {
        info = Value::map({{"name", ""}, {"version", VERSION_TOKEN}, {"description", ""}, {"copyright", ""}});
    }
    const std::string version = frameworkVersionText();
    info["version"] = replaceFirst(info["version"].asString(), VERSION_TOKEN, version);
    info["description"] = replaceFirst(info["description"].asString(), VERSION_TOKEN, version);
    return info;
}

std::shared_ptr<NEBImage> NEBApplication::getApplicationIcon(std::uint32_t size) {
    return getAppIconInternal ? getAppIconInternal(size) : nullptr;
}

void NEBApplication::installCustomDefaultEventListeners() {}

bool NEBApplication::msgQuit(const std::shared_ptr<NEBControlMessage>& message) {
    if (iBusyCount > 0 || get_isModal()) return false;
    if (!message->get_isTestMessage()) applicationShouldTerminate(nullptr);
    return true;
}

// The three selectors are claimed even when nothing follows: showPelluxDoc returns true without a
// configured documentationURL. Unlike the new, open and quit commands, these do not check the busy
// count or the modal state here.
bool NEBApplication::controlMessage(const std::shared_ptr<NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector != "about" && selector != "checkForUpdates" && selector != "showPelluxDoc") return false;
    if (message->get_isTestMessage()) return true;
    if (selector == "about") {
        about("nebAboutDialog");
    } else if (selector == "checkForUpdates") {
        NEBUpdater::checkForUpdates(false, nullptr);
    } else if (auto entry = NEBConfiguration::getConfig("documentationURL"); entry && !entry->get_value().empty()) {
        aeris::navigateToURL(aeris::URLRequest(entry->get_value()), "_blank");
    }
    return true;
}

bool NEBApplication::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    if (message->get_selector() == TERMINATE_DOCUMENTS) {
        const std::string& state = message->get_state();
        // A closed and a saved document both let quitting go on with the next one. A cancelled
        // close stops it and reports that to whoever asked for the quit.
        if (state == NEBDocument::DOCUMENT_STATE_CLOSE || state == NEBDocument::DOCUMENT_STATE_SAVE) {
            applicationShouldTerminate(message->get_superMsg());
        } else if (state == NEBDocument::DOCUMENT_STATE_CLOSECANCEL) {
            message->sendSuperMsg(APPLICATION_STATE_QUITCANCEL);
        }
        return false;
    }
    if (message->get_selector() == DOCUMENT_LOAD) return handleLoadReply(message);
    if (message->get_selector() == "browseDocuments" || message->get_selector() == "browseDocument") {
        return handleBrowseReply(message);
    }
    if (message->get_selector() == "aboutDialog") {
        if (auto module = message->get_data()["module"].asObject<NEBModule>()) module->deleteModule();
        // The dialog keeps its answer, which would keep the module.
        message->get_data().set("module", Value());
        return true;
    }
    return NEBContainer::stateMessage(message);
}

const aeris::ClassState::Entry kNEBApplicationState(&NEBApplication::resetForTesting);

void NEBApplication::resetForTesting() {
    // The interface slot is cleared only if it still holds this application, so another instance
    // placed there is kept. The comparison needs cInstance and therefore comes before cInstance is
    // cleared.
    if (cInstance && NEBApplicationInterface::get_instance() == cInstance)
        NEBApplicationInterface::set_instance(nullptr);
    cInstance = nullptr;
    cIsEditor = false;
    cTerminateFunction = nullptr;
    cFilesToOpenList.clear();
    notifyUserInternal = nullptr;
    getAppInfoInternal = nullptr;
    getAppIconInternal = nullptr;
}

}  // namespace neb
