#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/publish/QKPublishTargetObject.h"

namespace neb {
class NEBView;
}
namespace media {
class QKMediaManager;
}

namespace media::publish {

// What the upload needs of the cloud: whether the user is signed in, the sign-in, the
// uploads (a new file into a folder, or an existing file overwritten) and a cancel of the
// request under way. Every call answers once on its message with the service client's
// states ("ServiceClientHandler_complete", "_progress", "_error", "ServiceclientHandler_canceled").
class QKPublishCloud {
public:
    virtual ~QKPublishCloud() = default;
    // Set up at all (its settings there); an unconfigured cloud offers no upload.
    virtual bool isConfigured() const { return true; }
    virtual bool isAuthenticated() const = 0;
    virtual void authenticate(const std::shared_ptr<neb::NEBStateMessage>& reply) = 0;
    virtual void saveFile(const aeris::Value& record, const aeris::Value& folder,
                          const std::shared_ptr<neb::NEBStateMessage>& reply) = 0;
    virtual void replaceFile(const aeris::Value& record, const std::shared_ptr<neb::NEBStateMessage>& reply) = 0;
    virtual void cancel() = 0;
};

// Uploads each project into a folder of the cloud storage. After the sign-in the user
// picks the folder in the media browser; for each project whose file name the folder
// already holds the run asks (the publish manager's question) whether to replace it or
// leave the project out. Then one upload at a time, with progress; an upload error
// cancels the run with the cloud's text. A folder choice cancelled, or every project left
// out, ends the run with "cancel".
class QKPublishSkyvaultTargetObject : public QKPublishTargetObject {
public:
    static constexpr const char* NAME_TAKEN =
        "$$$/QKPublishSkyvaultTargetObject/NameTaken=A file named %1 already exists. Either replace it or rename and "
        "upload it later.";
    static constexpr const char* REPLACE_TITLE = "$$$/QKPublishSkyvaultTargetObject/ReplaceTitle=Replace File?";
    static constexpr const char* SELECTOR_REPLACE = "replaceAnswer";

    // The folder choice: given the view to show it in and the message to answer on
    // (states "QKMediaManagerFolderSelected" with "folder" and "files", or
    // "QKMediaManagerCancled"). By default the media browser in upload mode.
    using FolderChooser =
        std::function<void(const std::shared_ptr<neb::NEBView>&, const std::shared_ptr<neb::NEBStateMessage>&)>;
    static void setFolderChooser(FolderChooser chooser);
    // The cloud: a test's, else the "skyvault" service client's adapter; null without one.
    static void setCloud(std::shared_ptr<QKPublishCloud> cloud);
    static std::shared_ptr<QKPublishCloud> cloudClient();

    QKPublishSkyvaultTargetObject();
    bool wantsUI() const override { return true; }
    void needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& answer) override;
    void setupUI(const std::shared_ptr<neb::NEBView>& view) override;
    void removeUI() override;
    void cancel() override;
    void doPublishing(int index, const aeris::Value& data) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    std::string className() const override { return "QKPublishSkyvaultTargetObject"; }

    std::string getFilename(const aeris::Value& file) const;
    aeris::Value getFileObject(const std::string& name) const;
    static std::string getExternalContentType(const std::string& contentType);

private:
    void folderChosen(const aeris::Value& data);
    void askNextDuplicate();
    void duplicateAnswered(bool replace);
    void finishedFileReplacementCheck();
    void removeMediaManager();

    std::shared_ptr<QKPublishCloud> iCloud;
    std::shared_ptr<neb::NEBStateMessage> iAuthReply;
    std::shared_ptr<QKMediaManager> iMediaManager;
    aeris::Value iTargetFolder;
    std::vector<aeris::Value> iExistingFiles;
    std::vector<aeris::Value> iFinalPublishingFiles;
    std::vector<aeris::Value> iDuplicates;
    int iDuplicateIndex = -1;
};

}  // namespace media::publish
