#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "neb/core/NEBMessageHandler.h"

namespace convert {
class QKConverterManager;
}
namespace neb {
class NEBStateMessage;
class NEBView;
}

namespace media::publish {

class QKPublishTarget;

// One publishing run: the projects are converted one after the other by the shared
// converter manager (held from the first conversion to the end of the run), each result
// handed to doPublishing, which ends with complete() or error(text). The requester's
// message (stateMsg) gets the states "progress" (bytesLoaded, bytesTotal), "complete",
// "error" (error) or "cancel"; after complete, error or cancel it gets nothing more.
class QKPublishTargetObject : public neb::NEBMessageHandler {
public:
    static constexpr const char* STATE_PROGRESS = "progress";
    static constexpr const char* STATE_COMPLETE = "complete";
    static constexpr const char* STATE_ERROR = "error";
    static constexpr const char* STATE_CANCEL = "cancel";
    static constexpr const char* STATE_PUBLISH_BEGIN = "publishBegin";
    static constexpr const char* STATE_AUTHENTICATED = "authenticated";
    static constexpr const char* STATE_CONFIRMATION = "confirmation";
    static constexpr const char* STATE_CAN_PUBLISH = "canpublish";
    static constexpr const char* STATE_CANNOT_PUBLISH = "cannotpublish";

    QKPublishTargetObject();
    ~QKPublishTargetObject() override;

    const std::shared_ptr<QKPublishTarget>& publishTarget() const { return iPublishTarget; }
    void set_publishTarget(std::shared_ptr<QKPublishTarget> target) { iPublishTarget = std::move(target); }
    const std::vector<aeris::Value>& filesToPublish() const { return iFilesToPublish; }
    void set_filesToPublish(std::vector<aeris::Value> files) { iFilesToPublish = std::move(files); }
    void set_stateMsg(std::shared_ptr<neb::NEBStateMessage> message) { iMsg = std::move(message); }
    const std::string& contentType() const { return iContentType; }
    const std::string& conversionPathID() const { return iConversionPathID; }

    // The store's folder: a project's folder below it is mirrored by the targets that
    // keep folders. Empty: every project counts as at the top.
    void set_storeRoot(std::string root) { iStoreRoot = std::move(root); }
    // The folder of the project at `index` relative to the store, "" at the top or when
    // it would leave the store ("..", a NUL, outside the root).
    std::string relativeFolder(int index) const;
    // The project's name without its extension.
    std::string baseName(int index) const;

    virtual bool wantsUI() const { return false; }
    // The object's own page inside `view` (the publish manager's main view).
    virtual void setupUI(const std::shared_ptr<neb::NEBView>& view);
    virtual void removeUI() {}
    virtual void doSetupUI() {}
    // The object's page is done: the manager starts publishing.
    void publishingBegin();
    // A question for the user; the answer comes on `answer` (the manager's yes or no).
    void confirm(const std::string& title, const std::string& text,
                 const std::shared_ptr<neb::NEBStateMessage>& answer = nullptr);
    bool isCanceled() const { return iIsCanceled; }
    // The format at `index` of the target's formats, and the conversion path it takes.
    virtual void setupConverter(int index);
    // No sign-in: the answer gets "authenticated" at once.
    virtual void needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& answer);
    virtual void targetObjectWillPublish() {}
    void publish();
    virtual void doFormatting();
    // Publishes the conversion result of the project at `index`; the base does nothing.
    virtual void doPublishing(int index, const aeris::Value& data);
    void complete();
    void progress(double loaded, double total);
    void error(const std::string& text = {});
    void cancelPublishing();
    virtual void cancel();
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;

    // ".jpg", ".png", ".psd", else the project's own ".kldx".
    static std::string getExtensionForContentType(const std::string& contentType);
    // "JPEG", "PNG", "PSD", else "KLDX".
    static std::string getContentTypeName(const std::string& contentType);

    std::string className() const override { return "QKPublishTargetObject"; }

protected:
    // Analytics: "Publish Media: <destination>", then, with a format, "<destination>: <format>".
    static void trackPublish(const std::string& destination, const std::string& format = "");
    void sendToRequester(const char* state, const aeris::Value& data = aeris::Value::map());
    void releaseManager();
    // Frees a converter's result: bytes cleared, a temporary file deleted, a bitmap disposed.
    static void disposeResult(const aeris::Value& result);
    void convertEntry(int index);

    std::shared_ptr<QKPublishTarget> iPublishTarget;
    std::vector<aeris::Value> iFilesToPublish;
    std::string iContentType = "jpeg";
    std::string iConversionPathID = "default";
    std::shared_ptr<neb::NEBStateMessage> iMsg;
    std::shared_ptr<neb::NEBStateMessage> iInternalMsg;
    std::shared_ptr<convert::QKConverterManager> iManager;
    int iConversionIndex = 0;
    bool iIsCanceled = false;
    std::string iStoreRoot;
    std::shared_ptr<neb::NEBView> iParentView;
};

// Writes each converted project into the user's documents folder as "<project name>.jpg",
// ".png" or ".psd", in the folder of the same path as the project's store folder. A file
// of that name is replaced, but only once the new one is complete: a failed write leaves
// it as it was and ends the run with "There was a problem sending the document." (so does
// a result that is neither bytes nor a file).
class QKPublishDocumentsTargetObject : public QKPublishTargetObject {
public:
    QKPublishDocumentsTargetObject();
    void doPublishing(int index, const aeris::Value& data) override;
    std::string className() const override { return "QKPublishDocumentsTargetObject"; }

    // Where the files go: the runtime's documents folder.
    static std::string outputFolder();
};

}  // namespace media::publish
