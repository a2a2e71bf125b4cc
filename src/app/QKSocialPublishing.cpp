// The social network's publish target speaks to the application's social client through a
// narrow interface; this joins the two once the service is set up on this device.

#include "aeris/core/ByteArray.h"
#include "app/QKApplication.h"
#include "media/facebook/QKFacebookClient.h"
#include "media/publish/QKPublishFacebookTargetObject.h"

namespace app {

namespace {

class SocialPublishing final : public media::publish::QKPublishSocialClient {
public:
    bool isAuthenticated() const override { return media::QKFacebookClient::shared()->loggedIn(); }
    void authenticate(const std::shared_ptr<neb::NEBStateMessage>& reply) override {
        media::QKFacebookClient::shared()->login(reply);
    }
    void publishPhoto(const std::shared_ptr<neb::NEBStateMessage>& reply, const aeris::Value& bytes,
                      const std::string& mimeType, const std::string& caption, const std::string& albumID,
                      const aeris::Value& privacy) override {
        media::QKFacebookClient::shared()->publishPhoto(reply, bytes.asObject<aeris::ByteArray>(), mimeType, caption,
                                                        albumID, privacy);
    }
    void logout(const std::shared_ptr<neb::NEBStateMessage>& reply) override {
        media::QKFacebookClient::shared()->logout(reply);
    }
    void cancel() override { media::QKFacebookClient::shared()->cancel(); }
    std::string userName() const override { return media::QKFacebookClient::shared()->userName(); }
    std::string pageAddress(const std::string& pathAndQuery) const override {
        return media::QKFacebookClient::desktopPage(pathAndQuery);
    }
};

}  // namespace

void QKApplication::joinSocialPublishing() {
    // Unset, the target stays unavailable, as a service nobody set up should.
    if (media::QKFacebookClient::shared()->configured())
        media::publish::QKPublishSocialClient::set(std::make_shared<SocialPublishing>());
}

}  // namespace app
