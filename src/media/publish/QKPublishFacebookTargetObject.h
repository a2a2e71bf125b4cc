#pragma once

#include <memory>
#include <string>

#include "media/publish/QKPublishTargetObject.h"

namespace aeris {
class BitmapData;
}
namespace neb {
class NEBModule;
class NEBReferenceDispatcher;
}

namespace ui {
class QKBasePanelModule;
}

namespace media::publish {

// What the post needs of the social network's client: the signed-in state, the sign-in,
// one photo post and the cancel of the request under way, each answering once on its
// message with the service client's states. The privacy goes as the record it names
// ({"value": "EVERYONE"} and so on).
class QKPublishSocialClient {
public:
    virtual ~QKPublishSocialClient() = default;
    virtual bool isAuthenticated() const = 0;
    virtual void authenticate(const std::shared_ptr<neb::NEBStateMessage>& reply) = 0;
    virtual void publishPhoto(const std::shared_ptr<neb::NEBStateMessage>& reply, const aeris::Value& bytes,
                              const std::string& mimeType, const std::string& caption, const std::string& albumID,
                              const aeris::Value& privacy) = 0;
    virtual void logout(const std::shared_ptr<neb::NEBStateMessage>& reply) = 0;
    // The signed-in account's name, shown in the settings panel; empty while unknown.
    virtual std::string userName() const { return {}; }
    // The address of the network's own page at `pathAndQuery` ("/terms.php"); empty
    // while the network's site is not set.
    virtual std::string pageAddress(const std::string& pathAndQuery) const {
        (void)pathAndQuery;
        return {};
    }
    virtual void cancel() = 0;

    // The application's client; null while none is set (the target is then unavailable).
    static void set(std::shared_ptr<QKPublishSocialClient> client);
    static std::shared_ptr<QKPublishSocialClient> get();
};

// Posts the first project as one JPEG with a caption and an audience. The share page
// holds Share disabled until the preview (the flattened project) is there; Share posts
// the preview over opaque white, Cancel ends the run with "cancel".
class QKPublishFacebookTargetObject : public QKPublishTargetObject {
public:
    static constexpr const char* DEFAULT_CAPTION =
        "$$$/QKPublishFacebookTargetObject/Created=Created using Orvane® Pictorix® Go";
    // The audiences in the privacy list's order, each posting the one it names.
    static aeris::Value privacyForIndex(int index);
    static std::string privacyNameForIndex(int index);
    static constexpr int PRIVACY_COUNT = 5;

    QKPublishFacebookTargetObject();
    bool wantsUI() const override { return true; }
    void needsAuthentication(const std::shared_ptr<neb::NEBStateMessage>& answer) override;
    void setupUI(const std::shared_ptr<neb::NEBView>& view) override;
    void removeUI() override;
    void cancel() override;
    void doFormatting() override;
    void targetObjectWillPublish() override;
    void doPublishing(int index, const aeris::Value& data) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    std::string className() const override { return "QKPublishFacebookTargetObject"; }

    bool sharingEnabled() const { return iSharingEnabled; }
    const std::string& caption() const { return iMessage; }
    void setCaption(std::string caption) { iMessage = std::move(caption); }
    void choosePrivacy(int index);
    const aeris::Value& privacy() const { return iPrivacy; }
    const std::shared_ptr<aeris::BitmapData>& preview() const { return iBitmapData; }
    // The share page's views by name ("mainView", "captionText", "shareButton", ...).
    std::shared_ptr<neb::NEBView> shareView(const std::string& name) const { return pageView(name); }
    const std::shared_ptr<ui::QKBasePanelModule>& settingsPanel() const { return iSettingsPanelModule; }

private:
    void openSettings();
    void openNetworkPage(const std::string& pathAndQuery) const;
    void closeSettings();
    void enableSharing(bool enabled);
    void clearPreviewImage();
    void showPreview();
    void showPrivacy(int index);
    std::shared_ptr<neb::NEBView> pageView(const std::string& name) const;

    std::shared_ptr<QKPublishSocialClient> iClient;
    std::shared_ptr<neb::NEBModule> iPage;
    std::shared_ptr<ui::QKBasePanelModule> iSettingsPanelModule;
    std::shared_ptr<neb::NEBReferenceDispatcher> iPageRefs;
    std::shared_ptr<neb::NEBStateMessage> iAuthReply;
    std::shared_ptr<aeris::BitmapData> iBitmapData;
    std::shared_ptr<convert::QKConverterManager> iPreviewManager;
    std::string iMessage;
    aeris::Value iPrivacy;
    bool iSharingEnabled = false;
    bool iCancelWait = false;
};

}  // namespace media::publish
