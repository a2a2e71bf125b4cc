/*
 * Uploads projects to a chosen folder, driven by messages that return to stateMessage. Choosing a
 * folder splits the projects into those with free names and those whose names are taken; the user
 * is asked about the taken ones in turn, and the approved set replaces iFilesToPublish before
 * publishing begins. doPublishing then looks each name up again in iExistingFiles to choose
 * between a new file and a replacement, so that list must stay as it was at the folder choice.
 */
#include "media/publish/QKPublishSkyvaultTargetObject.h"

#include "aeris/core/ByteArray.h"
#include "convert/QKConverterManager.h"
#include "media/QKMediaManager.h"
#include "media/QKServiceClient.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "neb/application/NEBModule.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/net/NEBHTTPMethod.h"
#include "neb/resource/NEBLocale.h"
#include "utils/QKMetrionWrapper.h"
#include "neb/view/NEBView.h"

namespace media::publish {

namespace {

using SC = QKServiceClient;

// The "skyvault" service client behind the upload's narrow interface.
class SkyvaultCloud : public QKPublishCloud {
public:
    explicit SkyvaultCloud(std::shared_ptr<QKSkyvaultFilesystem> client) : iClient(std::move(client)) {}
    bool isConfigured() const override { return iClient->isConfigured(); }
    bool isAuthenticated() const override { return iClient->isServiceClientAuthenticated(); }
    void authenticate(const std::shared_ptr<neb::NEBStateMessage>& reply) override {
        QKServiceClientManager::get_instance()->authenticate(iClient, reply, nullptr, false, "mediaLoginPanelModule");
    }
    void saveFile(const aeris::Value& record, const aeris::Value& folder,
                  const std::shared_ptr<neb::NEBStateMessage>& reply) override {
        iClient->saveFile(record, folder, reply);
    }
    void replaceFile(const aeris::Value& record, const std::shared_ptr<neb::NEBStateMessage>& reply) override {
        iClient->replaceFile(record, reply);
    }
    // The request under way is dropped; the client stays usable.
    void cancel() override {
        if (auto method = iClient->get_currentMethod()) method->close();
    }

private:
    std::shared_ptr<QKSkyvaultFilesystem> iClient;
};

std::shared_ptr<QKPublishCloud>& testCloud() {
    static std::shared_ptr<QKPublishCloud> cloud;
    return cloud;
}

QKPublishSkyvaultTargetObject::FolderChooser& folderChooser() {
    static QKPublishSkyvaultTargetObject::FolderChooser chooser;
    return chooser;
}

// The inserted text is not searched again, so a file name that itself contains "%1" comes through
// unchanged.
std::string replaceFirst(std::string text, const std::string& what, const std::string& with) {
    if (const auto at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

}  // namespace

void QKPublishSkyvaultTargetObject::setFolderChooser(FolderChooser chooser) { folderChooser() = std::move(chooser); }

void QKPublishSkyvaultTargetObject::setCloud(std::shared_ptr<QKPublishCloud> cloud) { testCloud() = std::move(cloud); }

// A client given to setCloud wins over the registered service. The constructor calls this once and
// keeps the result, so a later setCloud affects only targets created after it. The result is null
// when the service is not a QKSkyvaultFilesystem.
std::shared_ptr<QKPublishCloud> QKPublishSkyvaultTargetObject::cloudClient() {
    if (testCloud()) return testCloud();
    auto client = std::dynamic_pointer_cast<QKSkyvaultFilesystem>(QKServiceClientManager::getServiceClient("skyvault"));
    return client ? std::make_shared<SkyvaultCloud>(client) : nullptr;
}

QKPublishSkyvaultTargetObject::QKPublishSkyvaultTargetObject() {
    iContentType = convert::QKConverterManager::CONTENTTYPE_BYTEARRAY;
    iCloud = cloudClient();
}

// Answers at once when the outcome is known. Otherwise the answer is parked in iAuthReply until
// the "authentication" message reaches stateMessage.
void QKPublishSkyvaultTargetObject::needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& answer) {
    if (!answer) return;
    if (!iCloud) {
        answer->set_state(STATE_ERROR);
        answer->send();
        return;
    }
    if (iCloud->isAuthenticated()) {
        answer->set_state(STATE_AUTHENTICATED);
        answer->send();
        return;
    }
    iAuthReply = answer;
    iCloud->authenticate(std::make_shared<neb::NEBStateMessage>("authentication", sharedAs<neb::NEBObject>(), "None"));
}

void QKPublishSkyvaultTargetObject::setupUI(const std::shared_ptr<neb::NEBView>& view) {
    iParentView = view;
    auto reply = std::make_shared<neb::NEBStateMessage>("mediaManager", sharedAs<neb::NEBObject>(), "None");
    // A chooser that has been set stands in for the media manager. Both get the same
    // "mediaManager" reply, so stateMessage treats their answers alike.
    if (folderChooser()) {
        folderChooser()(view, reply);
        return;
    }
    iMediaManager = std::dynamic_pointer_cast<QKMediaManager>(neb::NEBModule::createFromResource("mediaManager"));
    if (!iMediaManager) {
        error(neb::NEBLocale::getStringForKey("$$$/QKMediaPublishManager/UnknownError=Unknown Error"));
        return;
    }
    iMediaManager->setup(view, reply, 1);
}

void QKPublishSkyvaultTargetObject::removeMediaManager() {
    // The member is emptied before deleteModule runs, so a call that comes back here meanwhile
    // finds nothing to delete twice.
    if (auto manager = std::move(iMediaManager)) {
        iMediaManager = nullptr;
        manager->deleteModule();
    }
}

void QKPublishSkyvaultTargetObject::removeUI() { removeMediaManager(); }

// The request under way is dropped before the base class cancels the run.
void QKPublishSkyvaultTargetObject::cancel() {
    if (iCloud) iCloud->cancel();
    QKPublishTargetObject::cancel();
}

// Projects are matched by object identity, not by content, and the name follows from the position
// in iFilesToPublish. A project not in the list gives an empty name.
std::string QKPublishSkyvaultTargetObject::getFilename(const aeris::Value& file) const {
    for (std::size_t i = 0; i < iFilesToPublish.size(); ++i)
        if (iFilesToPublish[i].asObject<aeris::Object>() == file.asObject<aeris::Object>())
            return baseName(int(i)) + getExtensionForContentType(iContentType);
    return {};
}

// The match is exact, including case. Entries without a string name are skipped, and null means
// the name is free.
aeris::Value QKPublishSkyvaultTargetObject::getFileObject(const std::string& name) const {
    for (const auto& entry : iExistingFiles)
        if (entry.isMap() && entry["name"].isString() && entry["name"].asString() == name) return entry;
    return aeris::Value::null();
}

// Differs from the mail target for "psd", which is "image/x-pictorix" there. Unknown types go as
// plain binary.
std::string QKPublishSkyvaultTargetObject::getExternalContentType(const std::string& contentType) {
    if (contentType == "jpeg") return "image/jpeg";
    if (contentType == "png") return "image/png";
    if (contentType == "bytearray") return "application/vnd.orvane.pictogo";
    if (contentType == "psd") return "image/psd";
    return "application/octet-stream";
}

// Every list is rebuilt, so choosing a folder again starts afresh. With projects A, B and C and
// only B's name taken, A and C go straight to the final list and B becomes a duplicate to ask
// about.
void QKPublishSkyvaultTargetObject::folderChosen(const aeris::Value& data) {
    iTargetFolder = data["folder"];
    iExistingFiles.clear();
    if (data["files"].isArray())
        for (std::size_t i = 0; i < data["files"].size(); ++i) iExistingFiles.push_back(data["files"][i]);
    iDuplicates.clear();
    iFinalPublishingFiles.clear();
    for (const auto& file : iFilesToPublish) {
        if (getFileObject(getFilename(file)).isNull()) {
            iFinalPublishingFiles.push_back(file);
        } else {
            iDuplicates.push_back(file);
        }
    }
    // Must be set before askNextDuplicate, which reads it.
    iDuplicateIndex = 0;
    if (iDuplicates.empty()) {
        finishedFileReplacementCheck();
    } else {
        askNextDuplicate();
    }
}

void QKPublishSkyvaultTargetObject::askNextDuplicate() {
    const std::string name = getFilename(iDuplicates[std::size_t(iDuplicateIndex)]);
    const std::string text = replaceFirst(neb::NEBLocale::getStringForKey(NAME_TAKEN), "%1", "\"" + name + "\"");
    confirm(neb::NEBLocale::getStringForKey(REPLACE_TITLE), text,
            std::make_shared<neb::NEBStateMessage>(SELECTOR_REPLACE, sharedAs<neb::NEBObject>(), "None"));
}

void QKPublishSkyvaultTargetObject::duplicateAnswered(bool replace) {
    // The index is -1 once the questions are over, so a late answer is dropped.
    if (iDuplicateIndex < 0 || iDuplicateIndex >= int(iDuplicates.size())) return;
    if (replace) iFinalPublishingFiles.push_back(iDuplicates[std::size_t(iDuplicateIndex)]);
    // With two duplicates, the first answer moves the index to 1 and asks again; the second moves
    // it to 2 and ends the questions. A refused project is simply not added.
    if (++iDuplicateIndex >= int(iDuplicates.size())) {
        finishedFileReplacementCheck();
    } else {
        askNextDuplicate();
    }
}

void QKPublishSkyvaultTargetObject::finishedFileReplacementCheck() {
    iDuplicateIndex = -1;
    // Names are worked out before the list changes: they follow the projects' positions.
    std::vector<aeris::Value> files = std::move(iFinalPublishingFiles);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    iFinalPublishingFiles.clear();
    // Keep the gallery's order.
    std::vector<aeris::Value> ordered;
    // Approved duplicates were appended last, so a final list of A, C, B becomes A, B, C again.
    for (const auto& file : iFilesToPublish)
        for (const auto& kept : files)
            if (kept.asObject<aeris::Object>() == file.asObject<aeris::Object>()) ordered.push_back(file);
    iFilesToPublish = std::move(ordered);
    // Happens when every name was taken and every replacement refused.
    if (iFilesToPublish.empty()) {
        cancelPublishing();
        return;
    }
    publishingBegin();
}

void QKPublishSkyvaultTargetObject::doPublishing(int index, const aeris::Value& data) {
    auto protector = sharedAs<QKPublishSkyvaultTargetObject>();
    if (iIsCanceled || !iCloud) return;
    auto bytes = data.asObject<aeris::ByteArray>();
    const std::string name = baseName(index) + getExtensionForContentType(iContentType);
    aeris::Value record = aeris::Value::map({{"name", name},
                                             {"filedata", aeris::Value(bytes)},
                                             {"isDirectory", false},
                                             {"contentType", getExternalContentType(iContentType)}});
    // Saving and replacing share this reply, so stateMessage handles progress, success and failure
    // of both in one branch.
    auto reply = std::make_shared<neb::NEBStateMessage>("saveFile", sharedAs<neb::NEBObject>(), "None");
    const aeris::Value existing = getFileObject(name);
    if (existing.isNull()) {
        std::string id = iTargetFolder["id"].stringOr();
        // An id of "/work" becomes "/api/work", while one that already starts with "/api" is left
        // alone.
        if (id.rfind("/api", 0) != 0) id = "/api" + id;
        iCloud->saveFile(record, aeris::Value::array({aeris::Value(id)}), reply);
    } else {
        // The id and url of the file already in the folder tell the service which one to
        // overwrite.
        record.set("id", existing["id"]);
        record.set("url", existing["url"]);
        iCloud->replaceFile(record, reply);
    }
    // Counted when the request is handed over, not when it succeeds.
    utils::QKMetrionWrapper::instance()->trackAssetUpload();
    trackPublish("Sky Vault", getContentTypeName(iContentType));
}

bool QKPublishSkyvaultTargetObject::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    // Keeps this object alive until the handler returns, even if a reply or the end of the run
    // drops its last other owner.
    auto protector = sharedAs<QKPublishSkyvaultTargetObject>();
    const std::string& selector = message->get_selector();
    const std::string& state = message->get_state();
    const aeris::Value data = message->get_data();
    if (selector == "authentication") {
        // The waiting answer is taken out before it is sent, so a second final state finds none
        // and is ignored.
        auto reply = std::move(iAuthReply);
        iAuthReply = nullptr;
        if (!reply) return true;
        if (state == SC::STATE_COMPLETE) {
            reply->set_state(STATE_AUTHENTICATED);
        } else if (state == SC::STATE_ERROR) {
            reply->set_state(STATE_ERROR);
        } else if (state == SC::STATE_CANCELED) {
            reply->set_state(STATE_CANCEL);
        } else {
            // Any other state is not final, so the answer goes back to waiting.
            iAuthReply = reply;
            return true;
        }
        reply->send();
        return true;
    }
    if (selector == "mediaManager") {
        if (state == QKMediaManager::CANCELED) {
            cancel();
            removeMediaManager();
            cancelPublishing();
        } else if (state == QKMediaManager::FOLDER_SELECTED) {
            folderChosen(data);
        }
        return true;
    }
    if (selector == SELECTOR_REPLACE) {
        // Any state but this one counts as a refusal.
        duplicateAnswered(state == "QKMediaPublishingManagerConfirmYes");
        return true;
    }
    if (selector == "saveFile") {
        if (state == SC::STATE_COMPLETE) {
            complete();
        } else if (state == SC::STATE_PROGRESS) {
            progress(data["bytesLoaded"].asInt(), data["bytesTotal"].asInt());
        } else if (state == SC::STATE_ERROR) {
            // The request and the run are both stopped before the failure is reported. The flag is
            // then reset, so the run does not reach error() marked as cancelled.
            const std::string text = data["error"].stringOr();
            if (iCloud) iCloud->cancel();
            QKPublishTargetObject::cancel();
            iIsCanceled = false;
            error(text);
        }
        return true;
    }
    return QKPublishTargetObject::stateMessage(message);
}

}  // namespace media::publish
