/*
 * Posts one picture with a caption and an audience through the installed QKPublishSocialClient.
 * setupUI() opens the share page and converts the first project to a bitmap, which serves as the
 * preview and unlocks the share button. When the run reaches doFormatting(), that same bitmap is
 * encoded as JPEG, and doPublishing() hands it to the client. Button presses arrive in
 * controlMessage(), while answers from the converter and the client come back to stateMessage(),
 * told apart by the selector each request was given.
 */
#include "media/publish/QKPublishFacebookTargetObject.h"

#include "aeris/core/ByteArray.h"
#include "aeris/display/Bitmap.h"
#include "aeris/display/BitmapData.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/navigateToURL.h"
#include "neb/application/NEBModule.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBTextField.h"
#include "neb/resource/NEBImage.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "convert/QKConverterManager.h"
#include "media/QKServiceClient.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKBasePanelModule.h"
#include "utils/QKMetrionWrapper.h"

namespace media::publish {

namespace {

using SC = QKServiceClient;
using CM = convert::QKConverterManager;

// The static inside the function is built on first use and starts out null, so set() works at
// whatever point of startup it is called.
std::shared_ptr<QKPublishSocialClient>& socialClient() {
    static std::shared_ptr<QKPublishSocialClient> client;
    return client;
}

// A row's position is its public index: the buttons' ids and the default index 4 refer to it, so
// reordering rows changes what they select. `friends` is null where the value alone names the
// audience.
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

// Objects take the client in their constructor, so a client set later reaches only those created
// afterwards.
void QKPublishSocialClient::set(std::shared_ptr<QKPublishSocialClient> client) { socialClient() = std::move(client); }

std::shared_ptr<QKPublishSocialClient> QKPublishSocialClient::get() { return socialClient(); }

// Index 3 gives {value: "CUSTOM", friends: "NETWORKS_FRIENDS"}, index 1 gives just {value:
// "ALL_FRIENDS"}, and an index outside the list gives null.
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
    // Index 4 is the "EVERYONE" row. setupUI() labels the page with the same index, so the two
    // must change together.
    iPrivacy = privacyForIndex(4);
    iClient = QKPublishSocialClient::get();
}

// An index outside the list keeps the earlier choice, so iPrivacy is never replaced by null.
void QKPublishFacebookTargetObject::choosePrivacy(int index) {
    if (index >= 0 && index < PRIVACY_COUNT) iPrivacy = privacyForIndex(index);
}

// Answers at once when the user is already signed in or there is no client; otherwise the answer
// waits in iAuthReply until the client reports back to stateMessage().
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
    // Stored before the request goes out, so a reply that arrives during the call already finds
    // it.
    iAuthReply = answer;
    iClient->authenticate(std::make_shared<neb::NEBStateMessage>("authentication", sharedAs<neb::NEBObject>(), "None"));
}

// Gives null before setupUI(), after removeUI() and for a view of another type, which is why
// callers test the result.
std::shared_ptr<neb::NEBView> QKPublishFacebookTargetObject::pageView(const std::string& name) const {
    return iPageRefs ? std::dynamic_pointer_cast<neb::NEBView>(iPageRefs->getReference(aeris::Value(name))) : nullptr;
}

void QKPublishFacebookTargetObject::showPrivacy(int index) {
    auto text = std::dynamic_pointer_cast<neb::NEBText>(pageView("privacyText"));
    if (!text) return;
    text->set_text(privacyNameForIndex(index));
    text->refreshGraphics();
}

// Builds the page from its resource, fits its main view to `view` and starts the preview
// conversion. The delegate set here is what brings the page's messages to this object.
void QKPublishFacebookTargetObject::setupUI(const std::shared_ptr<neb::NEBView>& view) {
    iParentView = view;
    iPage = neb::NEBModule::createFromResource("publishFacebookModule");
    iPageRefs = iPage ? std::dynamic_pointer_cast<neb::NEBReferenceDispatcher>(iPage->get_mainObject()) : nullptr;
    if (iPageRefs) iPageRefs->set_delegate(sharedAs<neb::NEBObject>());
    if (auto caption = std::dynamic_pointer_cast<neb::NEBTextField>(pageView("captionText"))) {
        caption->set_text(iMessage);
        caption->refreshGraphics();
    }
    showPrivacy(4);
    if (auto main = pageView("mainView"); main && view) {
        if (main->get_superview()) main->removeFromSuperview();
        main->moveTo(0, 0);
        main->sizeTo(view->get_width(), view->get_height());
        view->addSubview(main);
    }
    // Sharing stays locked until the preview bitmap arrives. This comes before the conversion
    // starts, so that it cannot undo the unlocking done by the answer.
    enableSharing(false);
    // Held apart from iManager, which encodes the post. The acquire is matched by one release,
    // either when "preparePreview" answers or in cancel().
    iPreviewManager = CM::acquire();
    auto reply = std::make_shared<neb::NEBStateMessage>("preparePreview", sharedAs<neb::NEBObject>(), "None");
    const aeris::Value first = iFilesToPublish.empty() ? aeris::Value::null() : iFilesToPublish.front();
    iPreviewManager->convertTo(first, CM::CONTENTTYPE_BITMAPDATA, reply, CM::PATH_OPEN_DEFAULT);
}

// The flag is kept besides the button's own state because "shareDialog" checks it, so the lock
// holds even without a button in the layout.
void QKPublishFacebookTargetObject::enableSharing(bool enabled) {
    iSharingEnabled = enabled;
    if (auto share = std::dynamic_pointer_cast<neb::NEBButton>(pageView("shareButton"))) {
        share->set_enabled(enabled);
        share->refreshGraphics();
    }
}

// Draws into a copy and leaves iBitmapData untouched, since doFormatting() flattens that one again
// for the post.
void QKPublishFacebookTargetObject::showPreview() {
    auto view = std::dynamic_pointer_cast<neb::NEBImageView>(pageView("previewImage"));
    if (!view || !iBitmapData) return;
    // Shown as it will be posted: over white.
    auto shown = std::make_shared<aeris::BitmapData>(iBitmapData->width(), iBitmapData->height(), false, 0xFFFFFFFF);
    shown->draw(iBitmapData);
    auto image = neb::NEBObject::create<neb::NEBImage>();
    image->set_displayObject(std::make_shared<aeris::Bitmap>(shown, "auto", true));
    image->set_origWidth(shown->width());
    image->set_origHeight(shown->height());
    view->set_image(image);
    view->refreshGraphics();
}

void QKPublishFacebookTargetObject::clearPreviewImage() {
    if (iBitmapData) iBitmapData->dispose();
    iBitmapData = nullptr;
}

void QKPublishFacebookTargetObject::openSettings() {
    // A panel that is already open is kept, so a second press does not stack another one.
    if (iSettingsPanelModule) return;
    // The panel opens over the screen that holds the share page.
    std::shared_ptr<ui::QKBaseContainerView> container;
    // Climbs from the page's parent through the superviews and stops at the first container;
    // without one no panel opens.
    for (auto view = iParentView; view && !container; view = view->get_superview())
        container = std::dynamic_pointer_cast<ui::QKBaseContainerView>(view);
    if (!container) return;
    aeris::Point at(0, 0);
    iSettingsPanelModule = container->openPanel(nullptr, "facebookSettingsPanelModule", sharedAs<neb::NEBObject>(),
                                                ui::QKBasePanelModule::POSITION_MODE_CENTER, &at, false,
                                                "facebookSettingsPanelModule");
    auto refs = iSettingsPanelModule ? iSettingsPanelModule->get_refDispatcher() : nullptr;
    if (auto account = refs ? std::dynamic_pointer_cast<neb::NEBText>(refs->getReference(aeris::Value("accountText")))
                            : nullptr) {
        std::string text = neb::NEBLocale::getStringForKey("$$$/QKPublishFacebookTargetObject/Account=Signed in as %1");
        const std::string name = iClient ? iClient->userName() : std::string();
        // "Signed in as %1" has the mark at position 13, and those two characters give way to the
        // name. A translation without the mark is shown unchanged.
        if (const auto at = text.find("%1"); at != std::string::npos) text.replace(at, 2, name);
        account->set_text(text);
        account->refreshGraphics();
    }
}

void QKPublishFacebookTargetObject::closeSettings() {
    // The member is emptied before closePanel(), so a close message sent back during that call no
    // longer matches a stored panel.
    auto panel = std::move(iSettingsPanelModule);
    iSettingsPanelModule = nullptr;
    if (panel && panel->get_containerView()) panel->get_containerView()->closePanel(panel);
}

void QKPublishFacebookTargetObject::removeUI() {
    closeSettings();
    clearPreviewImage();
    // The main view is looked up by name, so this must come before iPageRefs is dropped.
    if (auto main = pageView("mainView")) {
        if (main->get_superview()) main->removeFromSuperview();
        main->deleteView();
    }
    // Detached before the module is deleted, so the page's dispatcher no longer points its
    // messages here during the teardown.
    if (iPageRefs) iPageRefs->set_delegate(nullptr);
    iPageRefs = nullptr;
    if (auto page = std::move(iPage)) {
        iPage = nullptr;
        page->deleteModule();
    }
    iParentView = nullptr;
}

void QKPublishFacebookTargetObject::cancel() {
    if (iClient) iClient->cancel();
    clearPreviewImage();
    // A pending preview is stopped and its manager given back. The null pointer tells a late
    // "preparePreview" answer that the release has already been done.
    if (iPreviewManager) {
        iPreviewManager->cancel();
        iPreviewManager = nullptr;
        CM::release();
    }
    QKPublishTargetObject::cancel();
}

// Locks the caption field and reads its final text into iMessage, which doPublishing() sends.
// Without a page the default caption stays.
void QKPublishFacebookTargetObject::targetObjectWillPublish() {
    if (auto caption = std::dynamic_pointer_cast<neb::NEBTextField>(pageView("captionText"))) {
        caption->set_enabled(false);
        iMessage = caption->get_text();
    }
}

// Works from the preview's bitmap instead of converting the project again, so without a finished
// preview the run ends in an error.
void QKPublishFacebookTargetObject::doFormatting() {
    if (!iBitmapData) {
        error(neb::NEBLocale::getStringForKey("$$$/QKMediaPublishManager/UnknownError=Unknown Error"));
        return;
    }
    // An already held manager is reused, so a repeated call does not acquire a second time.
    if (!iManager) iManager = CM::acquire();
    // Transparent areas go out white: the post has no alpha.
    auto flat = std::make_shared<aeris::BitmapData>(iBitmapData->width(), iBitmapData->height(), false, 0xFFFFFFFF);
    flat->draw(iBitmapData);
    iManager->convertTo(aeris::Value(flat), CM::CONTENTTYPE_JPEG,
                        std::make_shared<neb::NEBStateMessage>("publish", sharedAs<neb::NEBObject>(), "None"),
                        CM::PATH_OPEN_DEFAULT);
}

// The index goes unused because a run posts a single picture. The fixed "image/jpeg" has to match
// the content type that doFormatting() asks for.
void QKPublishFacebookTargetObject::doPublishing(int, const aeris::Value& data) {
    if (!iClient) return;
    iClient->publishPhoto(std::make_shared<neb::NEBStateMessage>("publishPhoto", sharedAs<neb::NEBObject>(), "None"),
                          data, "image/jpeg", iMessage, "", iPrivacy);
    utils::QKMetrionWrapper::instance()->trackShareService("Social Network");
    trackPublish("Social Network");
    if (auto bytes = data.asObject<aeris::ByteArray>()) bytes->clear();
}

void QKPublishFacebookTargetObject::openNetworkPage(const std::string& pathAndQuery) const {
    const std::string address = iClient ? iClient->pageAddress(pathAndQuery) : std::string();
    // Only the network's secured site: an address of any other kind is not opened.
    if (address.rfind("https://", 0) != 0) return;
    try {
        aeris::navigateToURL(aeris::URLRequest(address));
    } catch (const std::exception&) {
        // A host setting that makes no address opens nothing.
    }
}

bool QKPublishFacebookTargetObject::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "shareDialog") {
        // A message that comes while sharing is locked is consumed without starting a run.
        if (iSharingEnabled) publishingBegin();
        return true;
    }
    if (selector == "cancelDialog") {
        // Only the first press cancels; further ones are swallowed while the cancellation is under
        // way.
        if (iCancelWait) return true;
        iCancelWait = true;
        enableSharing(false);
        cancelPublishing();
        return true;
    }
    if (selector == "changePrivacy") {
        // The button's id ends in its place in the list.
        auto sender = std::dynamic_pointer_cast<neb::NEBObject>(message->get_sender());
        const std::string id = sender ? sender->get_id() : std::string();
        // Only the last character counts: an id ending in "2" selects "FRIENDS_OF_FRIENDS", and an
        // id with any other ending changes nothing. One digit can address ten rows at most.
        if (!id.empty() && id.back() >= '0' && id.back() < char('0' + PRIVACY_COUNT)) {
            choosePrivacy(id.back() - '0');
            showPrivacy(id.back() - '0');
        }
        return true;
    }
    if (selector == "socialSettings") {
        openSettings();
        return true;
    }
    if (selector == "facebookTerms") return openNetworkPage("/terms.php"), true;
    if (selector == "facebookPrivacyPolicy") return openNetworkPage("/policy.php"), true;
    if (selector == "facebookPrivacySettings") return openNetworkPage("/settings/?tab=privacy"), true;
    if (selector == ui::QKBasePanelModule::SELECTOR_CLOSE) {
        // Forgets the panel only if it is the sender, which lets openSettings() open a new one.
        if (message->get_sender() == iSettingsPanelModule) iSettingsPanelModule = nullptr;
        return true;
    }
    if (selector == "facebookLogout") {
        // The panel goes first, as it shows the account that is about to be signed out. The run
        // itself is canceled when the client's answer reaches stateMessage().
        closeSettings();
        if (iClient)
            iClient->logout(std::make_shared<neb::NEBStateMessage>("facebookLogout", sharedAs<neb::NEBObject>(), "None"));
        return true;
    }
    return QKPublishTargetObject::controlMessage(message);
}

bool QKPublishFacebookTargetObject::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    // Keeps this object alive until the method returns, even if a reply or a final state makes its
    // owner let go of it.
    auto protector = sharedAs<QKPublishFacebookTargetObject>();
    const std::string& selector = message->get_selector();
    const std::string& state = message->get_state();
    const aeris::Value data = message->get_data();
    const std::string errorText = data["error"].stringOr();
    if (selector == "authentication") {
        // Taken out of the member before sending, so each sign-in request is answered once even if
        // send() leads back here.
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
            // Any other state is not final, so the reply is put back for the answer that is still
            // to come.
            iAuthReply = reply;
        }
        return true;
    }
    if (selector == "preparePreview") {
        // Null after cancel(), which has already released the manager; a second release would
        // break the pairing with acquire().
        if (iPreviewManager) {
            iPreviewManager = nullptr;
            CM::release();
        }
        if (state == CM::CONVERSION_COMPLETE) {
            iBitmapData = data["result"].asObject<aeris::BitmapData>();
            // A result that is not a bitmap leaves sharing locked, and showPreview() then returns
            // without drawing.
            enableSharing(iBitmapData != nullptr);
            showPreview();
        } else if (state == CM::CONVERSION_ERROR) {
            error(errorText);
        }
        return true;
    }
    if (selector == "publish") {
        releaseManager();
        if (state == CM::CONVERSION_COMPLETE) {
            // Encoding may finish after the user has canceled; the bytes are then emptied instead
            // of posted.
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
        // Whatever state the logout reports, the run ends, since the account it was to post with
        // is being signed out.
        cancelPublishing();
        return true;
    }
    return QKPublishTargetObject::stateMessage(message);
}

}  // namespace media::publish
