/*
 * Connects the gallery settings' table of callbacks to the application's own services: the
 * pressure manager, coach marks, social client, Dropbox volume and device information. Each lambda
 * captures nothing and looks its target up when it is called, so installing the hooks calls none
 * of these services. Running the function again simply assigns the same hooks over the earlier
 * ones.
 */
#include "app/QKSettingsHooks.h"

#include "app/QKPressureManager.h"
#include "extension/QKExtensionWrapper.h"
#include "extension/QKNEUtils.h"
#include "gallery/QKGallerySettingsServices.h"
#include "media/dropbox/QKDropboxFilesystem.h"
#include "media/facebook/QKCommentFacebookPanelModule.h"
#include "media/facebook/QKFacebookClient.h"
#include "neb/core/NEBStateMessage.h"
#include "tutorial/QKCoachMarkView.h"
#include "ui/QKBaseContainerView.h"

namespace app {

void installSettingsServices() {
    auto& hooks = gallery::QKGallerySettingsServices::hooks();
    hooks.pressureProviders = [] { return QKPressureManager::instance().pressureProviders(); };
    hooks.preferredProviderIndex = [] { return QKPressureManager::instance().getPrefedPressureProviderIndex(); };
    hooks.setPreferredProviderIndex = [](int index) { QKPressureManager::instance().setPrefedPressureProviderIndex(index); };
    hooks.initializePressure = [] { QKPressureManager::instance().initialize(); };
    hooks.resetCoachMarks = [] { tutorial::QKCoachMarkView::resetCoachMarks(); };
    // The social network's page follows its client (which says so where the service is not
    // set up on this device).
    hooks.socialSignedIn = [] { return media::QKFacebookClient::shared()->loggedIn(); };
    hooks.socialUserName = [] { return media::QKFacebookClient::shared()->userName(); };
    hooks.socialLogin = [](const std::shared_ptr<neb::NEBStateMessage>& reply) {
        media::QKFacebookClient::shared()->login(reply);
    };
    hooks.socialLogout = [](const std::shared_ptr<neb::NEBStateMessage>& reply) {
        media::QKFacebookClient::shared()->logout(reply);
    };
    // The container is used without a null test, so the caller must pass one. No module or
    // delegate object goes with the panel's id; both are null.
    hooks.socialComments = [](const std::shared_ptr<ui::QKBaseContainerView>& container) {
        aeris::Point origin(0, 0);
        container->openPanel(nullptr, media::QKCommentFacebookPanelModule::MODULE_ID, nullptr,
                             ui::QKBasePanelModule::POSITION_MODE_FULLSCREEN, &origin, true);
    };
    // The Dropbox volume, once it is set up (declared with the file dialogs' volumes).
    hooks.dropboxOffered = [] { return media::QKDropboxFilesystem::declare() != nullptr; };
    // Without a volume this reads as signed out, so a false answer does not tell the two cases
    // apart; dropboxOffered does.
    hooks.dropboxSignedIn = [] {
        auto volume = media::QKDropboxFilesystem::declare();
        return volume && volume->isLoggedIn();
    };
    // Does nothing when there is no volume to sign out of.
    hooks.dropboxLogout = [] {
        if (auto volume = media::QKDropboxFilesystem::declare()) volume->logout();
    };
    hooks.showCoachMarks = [](const std::string& setID) { tutorial::QKCoachMarkView::showCoachMarks(setID); };
    hooks.hideCoachMarks = [] { tutorial::QKCoachMarkView::hideCoachMarks(); };
    // Answers 0.0 when there is no extension wrapper or when its reply is not a number, so callers
    // should read zero as unknown. The figure is passed on as received, with no conversion of
    // units here.
    hooks.memoryKB = [] {
        auto wrapper = extension::QKExtensionWrapper::get_instance();
        const aeris::Value memory = wrapper ? wrapper->getSystemInfo(extension::QKNEUtils::SYSINFO_HW_MEMORY) : aeris::Value();
        return memory.isNumber() ? memory.asNumber() : 0.0;
    };
}

}  // namespace app
