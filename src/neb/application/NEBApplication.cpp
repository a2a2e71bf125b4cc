#include "neb/application/NEBApplication.h"

#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/navigateToURL.h"
#include "neb/application/NEBDocument.h"
#include "neb/application/NEBModule.h"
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
#include "neb/resource/NEBXMLResource.h"

namespace neb {

namespace {

constexpr const char* VERSION_TOKEN = "NEBVERSION";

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
    const bool filesOpened = !cFilesToOpenList.empty();
    if (filesOpened) {
        FileList files;
        files.swap(cFilesToOpenList);
        openFiles(files);
    }
    std::weak_ptr<NEBApplication> self = sharedAs<NEBApplication>();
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

bool NEBApplication::newDocument(const std::shared_ptr<NEBControlMessage>& message) {
    if (iBusyCount > 0 || get_isModal()) return false;
    if (!message->get_isTestMessage()) NEBDocument::createFromNewSelector(message->get_selector());
    return true;
}

void NEBApplication::applicationShouldTerminate(const std::shared_ptr<NEBStateMessage>& reply) {
    if (!NEBDocument::get_documentList().empty()) {
        auto first = NEBDocument::get_documentList().front();
        first->documentShouldClose(
            std::make_shared<NEBStateMessage>(TERMINATE_DOCUMENTS, sharedAs<NEBObject>(), "", reply));
        return;
    }
    if (auto worksets = NEBWorksetManager::get_instance()) worksets->writeWorksetPrefs();
    broadcastSelector(SELECTOR_APP_PRE_TERM);
    applicationWillTerminate();
    broadcastSelector(SELECTOR_APP_POST_TERM);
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

void NEBApplication::startBusy() {
    if (iBusyCount == 0) {
        iBusyMouseMessage = nullptr;
        NEBCursor::push(NEBCursor::CURSOR_WAIT);
    }
    ++iBusyCount;
}

void NEBApplication::endBusy() {
    --iBusyCount;
    if (iBusyCount != 0) return;
    NEBCursor::pop();
    // A mouse release that arrived while busy reaches its tracking view now.
    if (iBusyMouseMessage && iWorkspace) {
        if (auto target = std::dynamic_pointer_cast<NEBObject>(iWorkspace)) target->takeMessage(iBusyMouseMessage);
        auto processed = NEBControlMessage::createMessage("NEBEventProcessed", sharedAs<NEBObject>(), false,
                                                          NEBControlMessage::STATE_NONE);
        NEBMessage::broadcast(processed);
        NEBControlMessage::releaseMessage(processed);
    }
}

void NEBApplication::openFiles(const FileList&) {}

void NEBApplication::about(const std::string& moduleName) {
    auto module = NEBModule::createFromResource(moduleName);
    if (!module) return;
    // The about box needs a reference dispatcher with a dialog as the module's main
    // object; until such a module exists there is nothing to show, and the module's
    // windows must not stay behind.
    module->deleteModule();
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
        if (state == NEBDocument::DOCUMENT_STATE_CLOSE || state == NEBDocument::DOCUMENT_STATE_SAVE) {
            applicationShouldTerminate(message->get_superMsg());
        } else if (state == NEBDocument::DOCUMENT_STATE_CLOSECANCEL) {
            message->sendSuperMsg(APPLICATION_STATE_QUITCANCEL);
        }
        return false;
    }
    if (message->get_selector() == "aboutDialog") {
        if (auto module = message->get_data()["module"].asObject<NEBModule>()) module->deleteModule();
        return true;
    }
    return NEBContainer::stateMessage(message);
}

const aeris::ClassState::Entry kNEBApplicationState(&NEBApplication::resetForTesting);

void NEBApplication::resetForTesting() {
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
