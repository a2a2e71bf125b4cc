/*
 * Registers the application's document commands and media sources at start-up, and fills in the
 * hooks through which the gallery and runtime layers reach the application. The hooks that need
 * the application hold it weakly and look up its model, clipboard or container at each call, so
 * they answer null or do nothing once it is gone. File dialogs asked for by the runtime go through
 * one hook, which opens the framework's dialog and turns its state message into an answer: a
 * native path, or no value when nothing was chosen or the dialog failed.
 */
#include "app/QKTutorialShowHostedCommand.h"
#include "app/QKSavePictureCommand.h"
#include <memory>
#include <optional>
#include <string>

#include "aeris/core/Errors.h"
#include "aeris/display/BitmapData.h"
#include "aeris/io/FileFilter.h"
#include "aeris/net/FileReference.h"
#include "app/QKApplication.h"
#include "gallery/QKCommandModel.h"
#include "gallery/QKDocumentCommands.h"
#include "media/QKServiceClient.h"
#include "media/bor/QKBorMediaHandler.h"
#include "media/dropbox/QKDropboxFilesystem.h"
#include "media/facebook/QKFacebookMediaHandler.h"
#include "media/flickr/QKFlickrMediaHandler.h"
#include "media/google/QKGoogleMediaHandler.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFile.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKAlertPanelModule.h"
#include "ui/QKBaseContainerView.h"

namespace app {

namespace {

// Carries one answer of the framework's file dialog back to the runtime's dialog hook,
// holding itself until the dialog has answered.
class QKDialogAnswer : public neb::NEBMessageHandler {
public:
    aeris::FileReference::Answer answer;
    // A deliberate reference cycle, set in askFramework. Each path that ends the request has to
    // empty it, or the object is never freed.
    std::shared_ptr<QKDialogAnswer> self;

    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override {
        // Breaks the cycle, yet keeps the object alive on the stack until this method returns,
        // whatever the reply does.
        auto keep = std::move(self);
        auto reply = std::move(answer);
        if (!reply) return true;
        // Any state other than complete counts as "nothing chosen", so the first message to arrive
        // ends the request whatever it says.
        auto file = message->get_state() == neb::NEBFile::STATE_COMPLETE
                        ? message->get_data().get("file").asObject<neb::NEBFile>()
                        : nullptr;
        if (file) reply(file->getNativePath());
        else reply(std::nullopt);
        return true;
    }
    std::string className() const override { return "QKDialogAnswer"; }
};

// The meaning of defaultName depends on the kind: the starting folder for OpenImage, the suggested
// name for Save, and unused for Open. Without a local filesystem the answer is given before this
// returns, so callers must be ready for that.
void askFramework(aeris::FileReference::Dialog kind, const std::string& defaultName, aeris::FileReference::Answer answer) {
    auto local = QKApplication::getLocalFilesystem();
    if (!local) {
        answer(std::nullopt);
        return;
    }
    auto listener = neb::NEBObject::create<QKDialogAnswer>();
    // The answer and the self-reference are both in place before a browse call is made, so a
    // dialog that answers from inside that call finds them.
    listener->answer = std::move(answer);
    listener->self = listener;
    auto request = neb::NEBFileRequest::to(listener, "fileReference");
    neb::NEBFile::BrowseOptions options;
    options.localOnly = true;
    try {
        switch (kind) {
            case aeris::FileReference::Dialog::OpenImage: {
                options.filters.emplace_back(neb::NEBLocale::getStringForKey("$$$/QKGallery/Images=Images"),
                                             "*.png;*.jpg;*.jpeg;*.gif;*.bmp");
                // Here defaultName is a native folder path, hence the conversion and the directory
                // flag before the folder is looked up.
                auto start = local->getNewFileObject();
                start->set_pathname(local->fromNativePath(defaultName));
                start->set_isDirectory(true);
                // A pictures folder that does not exist yet: the dialog starts where it can.
                if (start->exists_sync()) start->fileBrowseForOpen(request, options);
                else neb::NEBFile::browseForOpen(request, options);
                break;
            }
            case aeris::FileReference::Dialog::Open:
                neb::NEBFile::browseForOpen(request, options);
                break;
            case aeris::FileReference::Dialog::Save:
                neb::NEBFile::browseForSave(defaultName, request, options);
                break;
        }
    } catch (const aeris::Error&) {
        // A dialog that cannot come up answers "nothing chosen" (and lets its holder go).
        auto keep = std::move(listener->self);
        if (auto reply = std::move(listener->answer)) reply(std::nullopt);
    }
}

}  // namespace

void QKApplication::setupDocumentCommands() {
    // createModel comes first because the next registration reaches the model through
    // get_instance.
    gallery::QKDocumentModel::createModel()->addCommand<QKTutorialShowHostedCommand>(
        gallery::QKDocumentModel::TUTORIALS_SHOW);
    gallery::QKDocumentModel::get_instance()->addCommand<QKSavePictureCommand>(QKSavePictureCommand::KEY);
    // The media browser's sources, listed in the order they are made.
    media::QKFacebookMediaHandler::install();
    media::QKGoogleMediaHandler::install();
    media::QKFlickrMediaHandler::install();
    media::QKBorMediaHandler::install();
    joinSocialPublishing();
    // The Dropbox account joins the file dialog's volumes once it is set up.
    media::QKDropboxFilesystem::declare();
    // The hooks are reached through a shared accessor and may outlive the application; a strong
    // capture would keep it from being destroyed.
    std::weak_ptr<QKApplication> weak = std::static_pointer_cast<QKApplication>(sharedAs<neb::NEBObject>());
    auto& host = gallery::QKDocumentCommandHost::hooks();
    host.currentModel = [weak]() -> std::shared_ptr<editor::app::QKModel> {
        auto self = weak.lock();
        return self ? self->get_model() : nullptr;
    };
    host.openModelWithBitmap = [weak](const std::shared_ptr<aeris::BitmapData>& bitmap, bool isBlankDocument) {
        if (auto self = weak.lock()) self->openModelWithBitmap(bitmap, isBlankDocument);
    };
    host.clipboard = [weak]() -> std::shared_ptr<utils::QKClipboard> {
        auto self = weak.lock();
        return self ? self->get_clipboard() : nullptr;
    };
    // The container is looked up at the time of the call, so the panels closed are those of the
    // screen showing then, not of the one at start-up.
    host.closePanels = [weak] {
        auto self = weak.lock();
        if (auto container = self ? self->getCurrentContainerView() : nullptr) container->closeChildren(nullptr);
    };
    host.tell = [weak](const std::string& title, const std::string& message) {
        auto self = weak.lock();
        if (auto container = self ? self->getCurrentContainerView() : nullptr)
            ui::QKAlertPanelModule::showAlert(self, container, nullptr, title, message);
    };
    // Tries the in-app web panel first, then the client's own login. A client that offers neither
    // way gets an error sent to its reply, while a null client gets no reply at all.
    host.authenticate = [](const std::shared_ptr<media::QKServiceClient>& client,
                           const std::shared_ptr<neb::NEBStateMessage>& reply, const std::string&) {
        auto cloud = std::dynamic_pointer_cast<media::QKSkyvaultFilesystem>(client);
        // The order of the tests matters: the panel is asked only for a client that can use it,
        // and when it accepts, the login calls below must not start a second sign-in.
        if ((cloud || (client && client->signsInInBrowser())) &&
            media::QKServiceClientManager::get_instance()->authenticateInWebPanel(client, reply))
            return;
        if (cloud) cloud->login(reply);
        else if (client && client->signsInInBrowser()) client->login(reply);
        else if (client) client->sendError(reply, "No sign-in for this service");
    };
    // Reaches only the client registered under this one name; sign-ins of other services are not
    // cancelled here.
    host.cancelAuthentication = [] {
        if (auto client = media::QKServiceClientManager::getServiceClient("skyvault")) client->cancelLogin();
    };
    aeris::FileReference::setDialogHook(&askFramework);
}

}  // namespace app
