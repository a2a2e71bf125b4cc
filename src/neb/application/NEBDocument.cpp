/*
 * Carries a document from creation through title, saving and closing, and keeps the list of open
 * documents together with the registered document kinds. A new document is built from its kind's
 * resource, set up, named and then shown, in that order. Saving and closing are asynchronous: each
 * step sends off a state message addressed to the document, and stateMessage picks the handler for
 * the answer by selector. The original requester travels along as the super message and hears the
 * outcome at the end of the chain.
 */
#include "neb/application/NEBDocument.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "aeris/core/ClassState.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBInterfaceHooks.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/core/NEBWindowInterface.h"
#include "neb/core/NEBWorkspaceInterface.h"
#include "neb/core/NullReference.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/resource/NEBDocumentResource.h"
#include "neb/resource/NEBImageResource.h"
#include "neb/resource/NEBLocale.h"

namespace neb {

namespace {

const aeris::ClassState::Entry kNEBDocumentState(&NEBDocument::resetForTesting);

// The cascade step of a document's windows, in units.
constexpr double kCascadeStep = 20;
// Offsets run from 0 to 7 * 20 = 140 units; the ninth document in a row starts at 0 again.
constexpr std::int32_t kCascadePlaces = 8;

std::shared_ptr<NEBWindowInterface> asWindow(const NEBObjectPtr& object) {
    return std::dynamic_pointer_cast<NEBWindowInterface>(object);
}

// A margin the workspace has not computed yet counts as none.
double marginOrZero(double margin) { return std::isfinite(margin) ? margin : 0; }

}  // namespace

NEBDocument::NEBDocument() = default;
NEBDocument::~NEBDocument() = default;

void NEBDocument::construct(const aeris::XML& xml) {
    // Listed before its XML is read.
    if (!NEBApplication::get_isEditor()) cDocumentList.push_back(sharedAs<NEBDocument>());
    NEBContainer::construct(xml);
}

void NEBDocument::resetForTesting() {
    cDocumentInfos.clear();
    cDocumentList.clear();
    // The first untitled document gets number 1, not 0.
    cUntitledCount = 1;
    cNewDocPosCount = 0;
}

void NEBDocument::addDocumentInfo(const std::string& type, const std::string& resName, const std::string& iconID,
                                  const std::string& extension, const std::string& newSelector, bool autoNew) {
    std::string lower = extension;
    // Extensions are stored in lower case, "TXT" as "txt". The lambda takes unsigned char because
    // tolower is undefined for negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    cDocumentInfos.push_back(Value::map({{"type", type},
                                         {"resName", resName},
                                         {"iconID", iconID},
                                         {"extension", lower},
                                         {"newSelector", newSelector},
                                         {"autoNew", autoNew}}));
}

std::shared_ptr<NEBDocument> NEBDocument::getDocumentForFile(const std::shared_ptr<NEBFile>& file) {
    if (!file) return nullptr;
    for (const auto& document : cDocumentList) {
        // Documents that were never saved have no file and are passed over.
        if (document->iFile && document->iFile->sameAs(*file)) return document;
    }
    return nullptr;
}

// A file that is already open is not loaded again: its first window comes to the front and the
// requester is answered at once. A document without windows still gives that answer.
void NEBDocument::createFromFile(const std::shared_ptr<NEBFile>& file,
                                 const std::shared_ptr<NEBStateMessage>& requester) {
    auto application = NEBApplication::get_instance();
    if (!application) throwNullReference("application");
    if (auto open = getDocumentForFile(file)) {
        if (!open->iWindowList.empty()) {
            if (auto workspace = open->requireWorkspace())
                workspace->bringWindowObjectToFront(open->iWindowList.front());
        }
        application->documentOpen(open, requester);
        return;
    }
    application->loadDocumentFromFile(file, requester);
}

// A kind without a resource gives null, which callers must expect; a resource that builds
// something other than a document raises the null-reference error.
std::shared_ptr<NEBDocument> NEBDocument::buildForKind(const Value& docInfo) {
    auto resource = NEBDocumentResource::getDocumentResource(docInfo.get("resName").asString());
    if (!resource) return nullptr;
    auto document = std::dynamic_pointer_cast<NEBDocument>(NEBContainer::createFromXML(resource->get_xmlData()));
    if (!document) throwNullReference("document built from " + docInfo.get("resName").asString());
    return document;
}

std::shared_ptr<NEBDocument> NEBDocument::createFromNewSelector(const std::string& selector) {
    auto kind = std::find_if(cDocumentInfos.begin(), cDocumentInfos.end(),
                             [&](const Value& info) { return info.get("newSelector").asString() == selector; });
    if (kind == cDocumentInfos.end()) return nullptr;
    // A copy, since building the document runs other code, and a kind added meanwhile could
    // invalidate the iterator.
    const Value docInfo = *kind;
    auto document = buildForKind(docInfo);
    if (!document) return nullptr;
    // The order matters: setupDocument stores the kind, whose extension newDocument needs for the
    // title, and fills iDocWindowList, through which the title reaches the windows.
    // finalizeDocument comes last so that windows open with position, icon and title in place.
    document->setupDocument(docInfo);
    document->newDocument();
    document->finalizeDocument();
    return document;
}

void NEBDocument::deleteDocument() {
    // The list may hold the last reference, so this one keeps the object alive until its container
    // has ended. Leaving the list first means getDocumentForFile no longer finds a document that
    // is closing.
    auto keep = sharedAs<NEBDocument>();
    std::erase(cDocumentList, keep);
    deleteContainer();
}

// Adds to iDocWindowList, the windows that show this document's title, which is separate from the
// container's iWindowList. The icon is set only once setupDocument has stored the kind.
void NEBDocument::addWindow(const NEBObjectPtr& window) {
    iDocWindowList.push_back(window);
    auto view = asWindow(window);
    if (!view) return;
    view->set_document(sharedAs<NEBObject>());
    const std::string icon = iDocInfo.get("iconID").asString();
    if (!iDocInfo.isUndefined() && !icon.empty()) view->set_windowImage(NEBImageResource::loadImage(icon));
}

void NEBDocument::removeWindow(const NEBObjectPtr& window) {
    std::erase(iDocWindowList, window);
    if (auto view = asWindow(window)) {
        view->set_document(nullptr);
        view->set_windowImage(nullptr);
    }
}

void NEBDocument::setupDocument(const Value& docInfo) {
    iDocInfo = docInfo;
    // construct has already listed this document, so a list of one means no other is open and the
    // cascade starts over.
    if (cDocumentList.size() == 1 && cDocumentList.front().get() == this) cNewDocPosCount = 0;
    auto workspace = requireWorkspace();
    // The shift is relative to the position each window already has and is the same for all
    // windows of the document. With two places used and a left margin of 30, dx is 2 * 20 + 30 =
    // 70.
    const double dx = cNewDocPosCount * kCascadeStep + marginOrZero(workspace->get_leftDockMargin());
    const double dy = cNewDocPosCount * kCascadeStep + marginOrZero(workspace->get_topDockMargin());
    const ObjectList windows = iWindowList;
    for (const auto& window : windows) {
        if (auto view = asWindow(window)) view->moveWindowBy(dx, dy);
        addWindow(window);
    }
    // Advances once per document, not per window.
    cNewDocPosCount = (cNewDocPosCount + 1) % kCascadePlaces;
}

void NEBDocument::finalizeDocument() {
    auto workspace = requireWorkspace();
    const ObjectList windows = iWindowList;
    for (const auto& window : windows) {
        auto view = asWindow(window);
        // Dialogs and windows not marked as initially visible stay closed here.
        if (view && view->get_initialVisible() && view->get_type() != "dialog") workspace->openWindow(window);
    }
}

// iTitle keeps the plain title and the star goes only into the window text, so repeated calls
// never pile up stars: a changed "Letter" shows as "Letter *". A change of iDirty becomes visible
// only when this runs again.
void NEBDocument::setDocumentTitle(const std::string& title) {
    iTitle = title;
    const ObjectList windows = iDocWindowList;
    for (const auto& window : windows) {
        if (auto view = asWindow(window)) view->setWindowTitle(iDirty ? title + " *" : title);
    }
}

std::string NEBDocument::getDocumentTitleForWindow(const NEBObjectPtr&) const { return iTitle; }

void NEBDocument::documentTitleChanged() { setDocumentTitle(iTitle); }

// With the text "Untitled ", count 1 and extension "txt" the title is "Untitled 1.txt". Closing a
// document does not lower the count.
void NEBDocument::newDocument() {
    std::string title = NEBLocale::getStringForKey("$$$/NEBDocumentTitle/Untitled =Untitled ");
    title += std::to_string(cUntitledCount);
    title += ".";
    title += iDocInfo.get("extension").asString();
    setDocumentTitle(title);
    ++cUntitledCount;
}

void NEBDocument::openDocument(const std::shared_ptr<NEBFile>& file) {
    iFile = file;
    auto fileSystem = file ? file->get_fileSystem() : nullptr;
    // The file system's name for the file is preferred; without a file system the file's own name
    // serves, and without a file the title is empty.
    setDocumentTitle(fileSystem ? fileSystem->getFilename(*file) : (file ? file->get_name() : std::string()));
}

void NEBDocument::saveDocument(const std::shared_ptr<NEBStateMessage>& requester) {
    if (!iFile) {
        // With no file yet, the dialog's answer goes to handleBrowseSaveReply, which continues
        // with saveDocumentAs and passes the same requester on.
        auto reply = std::make_shared<NEBStateMessage>(DOCUMENT_PROC_BROWSESAVE, sharedAs<NEBObject>(), "", requester);
        NEBInterfaceHooks::runSaveDialog(iTitle, nullptr, reply);
        return;
    }
    writeFile(requester);
}

void NEBDocument::saveDocumentAs(const std::shared_ptr<NEBFile>& file,
                                 const std::shared_ptr<NEBStateMessage>& requester) {
    if (!file) throwNullReference("file to save as");
    // The document takes over the new file before writing, so later plain saves go there too.
    iFile = file;
    setDocumentTitle(file->get_name());
    writeFile(requester);
}

// Needs iFile to be set; both callers see to that. The outcome arrives in handleSaveReply.
void NEBDocument::writeFile(const std::shared_ptr<NEBStateMessage>& requester) {
    auto reply = std::make_shared<NEBStateMessage>(DOCUMENT_PROC_SAVE, sharedAs<NEBObject>(), "", requester);
    // The reply names the file only weakly: keep the one being written until the answer.
    reply->get_data().set("savingFile", iFile);
    prepareFileForSave(*iFile);
    // The busy phase starts before saveFile, so an answer that comes during that call already
    // finds it open. handleSaveReply ends it on completion, error and cancel alike.
    if (auto application = NEBApplication::get_instance()) application->startBusy();
    NEBFile::Request request;
    request.message = reply;
    iFile->saveFile(request);
}

// An unchanged document closes at once; a changed one asks first, and handleCloseReply acts on the
// button.
void NEBDocument::documentShouldClose(const std::shared_ptr<NEBStateMessage>& requester) {
    if (!iDirty) {
        // The document may be gone after this call, so only the requester is used from here on.
        closeDocument();
        if (requester) {
            requester->set_state(DOCUMENT_STATE_CLOSE);
            requester->send();
        }
        return;
    }
    std::string text = NEBLocale::getStringForKey(
        "$$$/NEBDocumentSave/Save Changes to the document '%1' before closing?=Save Changes to the document '%1' "
        "before closing?");
    // Only the first "%1" is replaced. A translation without the marker is shown as it is; calling
    // replace with npos would throw.
    if (auto at = text.find("%1"); at != std::string::npos) text.replace(at, 2, iTitle);
    auto reply = std::make_shared<NEBStateMessage>(DOCUMENT_PROC_CLOSE, sharedAs<NEBObject>(), "", requester);
    NEBInterfaceHooks::showAlert(NEBInterfaceHooks::AlertKind::Warning, nullptr, "", text, "",
                                 NEBLocale::getStringForKey("$$$/NEBDocumentSave/Don't Save=Don't Save"),
                                 NEBLocale::getStringForKey("$$$/NEBDocumentSave/Cancel=Cancel"),
                                 NEBLocale::getStringForKey("$$$/NEBDocumentSave/Save=Save"), reply);
}

void NEBDocument::closeDocument() { deleteDocument(); }

void NEBDocument::closeDocumentWindow(const NEBObjectPtr& window) {
    if (auto view = asWindow(window)) view->windowClose();
}

// The first entry of iDocWindowList stands for the document: closing it closes the document,
// closing another affects that window alone. With an empty list no window does.
bool NEBDocument::shouldDocumentClose(const NEBObjectPtr& window) const {
    return !iDocWindowList.empty() && iDocWindowList.front() == window;
}

void NEBDocument::windowShouldClose(const NEBObjectPtr& window) {
    if (!shouldDocumentClose(window)) {
        closeDocumentWindow(window);
        return;
    }
    // The requester is a close message addressed to the document itself. If the user chooses to
    // save, the finished save answers this message with DOCUMENT_STATE_SAVE, and handleCloseReply
    // then closes the document.
    documentShouldClose(std::make_shared<NEBStateMessage>(DOCUMENT_PROC_CLOSE, sharedAs<NEBObject>(), "None"));
}

void NEBDocument::containerWillTerminate() {
    // Closing windows can drop other references to the document; this one lasts until the base
    // class has finished.
    auto keep = sharedAs<NEBDocument>();
    const ObjectList windows = iWindowList;
    for (const auto& window : windows) {
        auto view = asWindow(window);
        if (!view) continue;
        // Visible windows are closed while they are still in the workspace; the base call below
        // then removes and deletes them.
        if (view->get_visible() && view->get_type() != "dialog") requireWorkspace()->closeWindow(window);
        view->set_document(nullptr);
    }
    NEBContainer::containerWillTerminate();
}

bool NEBDocument::msgSave(const std::shared_ptr<NEBControlMessage>& message) {
    // A test message only asks whether the command is available, which it is while there are
    // unsaved changes. A real command saves even an unchanged document.
    if (message->get_isTestMessage()) return iDirty;
    saveDocument(nullptr);
    return true;
}

bool NEBDocument::msgSaveAs(const std::shared_ptr<NEBControlMessage>& message) {
    if (message->get_isTestMessage()) return true;
    // The dialog runs even when the document has a file. The reply carries no super message, so no
    // requester hears the result.
    NEBInterfaceHooks::runSaveDialog(
        iTitle, iFile, std::make_shared<NEBStateMessage>(DOCUMENT_PROC_BROWSESAVE, sharedAs<NEBObject>(), "None"));
    return true;
}

// Ends the busy phase that writeFile began. States other than the three handled here change
// nothing, but the message still counts as handled.
bool NEBDocument::handleSaveReply(const std::shared_ptr<NEBStateMessage>& message) {
    const std::string& state = message->get_state();
    auto application = NEBApplication::get_instance();
    if (state == "fileComplete") {
        if (application) application->endBusy();
        // Cleared before the title is set again, so that the star disappears. After an error or a
        // cancel iDirty is left as it was.
        iDirty = false;
        setDocumentTitle(iTitle);
        message->sendSuperMsg(DOCUMENT_STATE_SAVE);
        NEBMessage::broadcast(std::make_shared<NEBControlMessage>(SELECTOR_DOCUMENT_SAVED, sharedAs<NEBObject>(), false,
                                                                  NEBControlMessage::STATE_NONE));
    } else if (state == "fileError") {
        if (application) application->endBusy();
        std::string text = NEBLocale::getStringForKey("$$$/NEBDocument/Error/SaveError=Can't save file: ");
        text += iTitle;
        NEBInterfaceHooks::showAlert(NEBInterfaceHooks::AlertKind::Error, sharedAs<NEBObject>(), "saveError", text,
                                     message->get_data().get("errorDescription").asString(), "", "", "OK_TITLE",
                                     nullptr);
        message->sendSuperMsg(DOCUMENT_STATE_ERROR);
    } else if (state == "fileCanceled") {
        if (application) application->endBusy();
        message->sendSuperMsg(DOCUMENT_STATE_SAVECANCEL);
    }
    return true;
}

// Here "fileComplete" means that a file was chosen, not written. No busy phase has begun yet, so
// none is ended.
bool NEBDocument::handleBrowseSaveReply(const std::shared_ptr<NEBStateMessage>& message) {
    const std::string& state = message->get_state();
    if (state == "fileCanceled") {
        message->sendSuperMsg(DOCUMENT_STATE_SAVECANCEL);
        return true;
    }
    if (state == "fileError") {
        message->sendSuperMsg(DOCUMENT_STATE_ERROR);
        return true;
    }
    if (state == "fileComplete") {
        auto file = message->get_data().get("file").asObject<NEBFile>();
        if (!file) {
            // A dialog that says complete without a file chose nothing.
            message->sendSuperMsg(DOCUMENT_STATE_SAVECANCEL);
            return true;
        }
        // The super message is the requester of the original save; passing it on lets it hear how
        // the write ends.
        saveDocumentAs(file, message->get_superMsg());
        return true;
    }
    return false;
}

// Serves both the buttons of the save question and the result of a save begun for closing. Ok
// saves first without closing, cancel keeps the document open, and the third button closes without
// saving.
bool NEBDocument::handleCloseReply(const std::shared_ptr<NEBStateMessage>& message) {
    const std::string& state = message->get_state();
    if (state == "responseOk") {
        saveDocument(message->get_superMsg());
        return true;
    }
    if (state == "responseCancel" || state == DOCUMENT_STATE_SAVECANCEL) {
        message->sendSuperMsg(DOCUMENT_STATE_CLOSECANCEL);
        return true;
    }
    if (state == "responseOther" || state == DOCUMENT_STATE_SAVE) {
        // Closes before answering, so a requester that hears DOCUMENT_STATE_CLOSE finds the
        // document already off the list.
        closeDocument();
        message->sendSuperMsg(DOCUMENT_STATE_CLOSE);
        return true;
    }
    return false;
}

// The selector has to decide first because the states overlap: "fileComplete" ends a write under
// one selector and a file choice under another. Unknown selectors are reported as not handled.
bool NEBDocument::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == DOCUMENT_PROC_SAVE) return handleSaveReply(message);
    if (selector == DOCUMENT_PROC_BROWSESAVE) return handleBrowseSaveReply(message);
    if (selector == DOCUMENT_PROC_CLOSE) return handleCloseReply(message);
    return false;
}

}  // namespace neb
