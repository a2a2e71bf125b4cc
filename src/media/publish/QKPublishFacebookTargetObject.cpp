#include "media/publish/QKPublishFacebookTargetObject.h"

#include "aeris/core/ByteArray.h"
#include "aeris/display/BitmapData.h"
#include "convert/QKConverterManager.h"
#include "media/QKServiceClient.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"

namespace media::publish {

namespace {

using SC = QKServiceClient;
using CM = convert::QKConverterManager;

std::shared_ptr<QKPublishSocialClient>& socialClient() {
    static std::shared_ptr<QKPublishSocialClient> client;
    return client;
}

struct PrivacyRow {
    const char* value;
    const char* friends;
    const char* nameKey;
};

// Each entry posts the audience its name says.
constexpr PrivacyRow kPrivacy[QKPublishFacebookTargetObject::PRIVACY_COUNT] = {
    {"CUSTOM", "SELF", "$$$/QKPublishFacebookTargetObject/Only me=Only Me"},
    {"ALL_FRIENDS", nullptr, "$$$/QKPublishFacebookTargetObject/Friends Only=Friends Only"},
    {"FRIENDS_OF_FRIENDS", nullptr, "$$$/QKPublishFacebookTargetObject/Friends of Friends=Friends of Friends"},
    {"CUSTOM", "NETWORKS_FRIENDS", "$$$/QKPublishFacebookTargetObject/Friends and Network=Friends and Network"},
    {"EVERYONE", nullptr, "$$$/QKPublishFacebookTargetObject/Everyone=Everyone"},
};

}  // namespace

void QKPublishSocialClient::set(std::shared_ptr<QKPublishSocialClient> client) { socialClient() = std::move(client); }

std::shared_ptr<QKPublishSocialClient> QKPublishSocialClient::get() { return socialClient(); }

aeris::Value QKPublishFacebookTargetObject::privacyForIndex(int index) {
    if (index < 0 || index >= PRIVACY_COUNT) return aeris::Value::null();
    const auto& row = kPrivacy[index];
    aeris::Value privacy = aeris::Value::map({{"value", row.value}});
    if (row.friends) privacy.set("friends", row.friends);
    return privacy;
}

std::string QKPublishFacebookTargetObject::privacyNameForIndex(int index) {
    if (index < 0 || index >= PRIVACY_COUNT) return {};
    return neb::NEBLocale::getStringForKey(kPrivacy[index].nameKey);
}

QKPublishFacebookTargetObject::QKPublishFacebookTargetObject() {
    iContentType = CM::CONTENTTYPE_PNG;
    iConversionPathID = CM::PATH_OPEN_DEFAULT_PNG;
    iMessage = neb::NEBLocale::getStringForKey(DEFAULT_CAPTION);
    iPrivacy = privacyForIndex(4);
    iClient = QKPublishSocialClient::get();
}

void QKPublishFacebookTargetObject::choosePrivacy(int index) {
    if (index >= 0 && index < PRIVACY_COUNT) iPrivacy = privacyForIndex(index);
}

void QKPublishFacebookTargetObject::needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& answer) {
    if (!answer) return;
    if (iClient && iClient->isAuthenticated()) {
        answer->set_state(STATE_AUTHENTICATED);
        answer->send();
        return;
    }
    if (!iClient) {
        answer->set_state(STATE_ERROR);
        answer->send();
        return;
    }
    iAuthReply = answer;
    iClient->authenticate(std::make_shared<neb::NEBStateMessage>("authentication", sharedAs<neb::NEBObject>(), "None"));
}

void QKPublishFacebookTargetObject::setupUI(const std::shared_ptr<neb::NEBView>& view) {
    iParentView = view;
    enableSharing(false);
    iPreviewManager = CM::acquire();
    auto reply = std::make_shared<neb::NEBStateMessage>("preparePreview", sharedAs<neb::NEBObject>(), "None");
    const aeris::Value first = iFilesToPublish.empty() ? aeris::Value::null() : iFilesToPublish.front();
    iPreviewManager->convertTo(first, CM::CONTENTTYPE_BITMAPDATA, reply, CM::PATH_OPEN_DEFAULT);
}

void QKPublishFacebookTargetObject::enableSharing(bool enabled) { iSharingEnabled = enabled; }

void QKPublishFacebookTargetObject::clearPreviewImage() {
    if (iBitmapData) iBitmapData->dispose();
    iBitmapData = nullptr;
}

void QKPublishFacebookTargetObject::removeUI() {
    clearPreviewImage();
    iParentView = nullptr;
}

void QKPublishFacebookTargetObject::cancel() {
    if (iClient) iClient->cancel();
    clearPreviewImage();
    if (iPreviewManager) {
        iPreviewManager->cancel();
        iPreviewManager = nullptr;
        CM::release();
    }
    QKPublishTargetObject::cancel();
}

void QKPublishFacebookTargetObject::targetObjectWillPublish() {}

void QKPublishFacebookTargetObject::doFormatting() {
    if (!iBitmapData) {
        error(neb::NEBLocale::getStringForKey("$$$/QKMediaPublishManager/UnknownError=Unknown Error"));
        return;
    }
    if (!iManager) iManager = CM::acquire();
    // Transparent areas go out white: the post has no alpha.
    auto flat = std::make_shared<aeris::BitmapData>(iBitmapData->width(), iBitmapData->height(), false, 0xFFFFFFFF);
    flat->draw(iBitmapData);
    iManager->convertTo(aeris::Value(flat), CM::CONTENTTYPE_JPEG,
                        std::make_shared<neb::NEBStateMessage>("publish", sharedAs<neb::NEBObject>(), "None"),
                        CM::PATH_OPEN_DEFAULT);
}

void QKPublishFacebookTargetObject::doPublishing(int, const aeris::Value& data) {
    if (!iClient) return;
    iClient->publishPhoto(std::make_shared<neb::NEBStateMessage>("publishPhoto", sharedAs<neb::NEBObject>(), "None"),
                          data, "image/jpeg", iMessage, "", iPrivacy);
    if (auto bytes = data.asObject<aeris::ByteArray>()) bytes->clear();
}

bool QKPublishFacebookTargetObject::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "shareDialog") {
        if (iSharingEnabled) publishingBegin();
        return true;
    }
    if (selector == "cancelDialog") {
        if (iCancelWait) return true;
        iCancelWait = true;
        enableSharing(false);
        cancelPublishing();
        return true;
    }
    if (selector == "facebookLogout") {
        if (iClient)
            iClient->logout(std::make_shared<neb::NEBStateMessage>("facebookLogout", sharedAs<neb::NEBObject>(), "None"));
        return true;
    }
    return QKPublishTargetObject::controlMessage(message);
}

bool QKPublishFacebookTargetObject::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    auto protector = sharedAs<QKPublishFacebookTargetObject>();
    const std::string& selector = message->get_selector();
    const std::string& state = message->get_state();
    const aeris::Value data = message->get_data();
    const std::string errorText = data["error"].isString() ? data["error"].asString() : std::string();
    if (selector == "authentication") {
        auto reply = std::move(iAuthReply);
        iAuthReply = nullptr;
        if (!reply) return true;
        if (state == SC::STATE_COMPLETE) {
            reply->set_state(STATE_AUTHENTICATED);
            reply->send();
        } else if (state == SC::STATE_ERROR) {
            reply->set_state(STATE_ERROR);
            reply->set_data(aeris::Value::map({{"error", errorText}}));
            reply->send();
        } else if (state == SC::STATE_CANCELED) {
            reply->set_state(STATE_CANCEL);
            reply->send();
        } else {
            iAuthReply = reply;
        }
        return true;
    }
    if (selector == "preparePreview") {
        if (iPreviewManager) {
            iPreviewManager = nullptr;
            CM::release();
        }
        if (state == CM::CONVERSION_COMPLETE) {
            iBitmapData = data["result"].asObject<aeris::BitmapData>();
            enableSharing(iBitmapData != nullptr);
        } else if (state == CM::CONVERSION_ERROR) {
            error(errorText);
        }
        return true;
    }
    if (selector == "publish") {
        releaseManager();
        if (state == CM::CONVERSION_COMPLETE) {
            if (iIsCanceled) {
                if (auto bytes = data["result"].asObject<aeris::ByteArray>()) bytes->clear();
            } else {
                doPublishing(0, data["result"]);
            }
        } else if (state == CM::CONVERSION_ERROR) {
            error(errorText);
        }
        return true;
    }
    if (selector == "publishPhoto") {
        if (state == SC::STATE_COMPLETE) {
            complete();
        } else if (state == SC::STATE_ERROR) {
            error(errorText);
        } else if (state == SC::STATE_PROGRESS) {
            progress(data["bytesLoaded"].asInt(), data["bytesTotal"].asInt());
        }
        return true;
    }
    if (selector == "facebookLogout") {
        cancelPublishing();
        return true;
    }
    return QKPublishTargetObject::stateMessage(message);
}

}  // namespace media::publish
