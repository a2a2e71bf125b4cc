// The settings pages' selectors: the account and its storage, the general and import
// preferences, the pens, and the web pages the panel opens.
#include <cmath>

#include "aeris/core/Errors.h"
#include "aeris/display/DisplayObjectContainer.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/navigateToURL.h"
#include "extension/pressure/QKPressureProvider.h"
#include "gallery/QKGallerySettingsDetailPanelModule.h"
#include "gallery/QKGallerySettingsServices.h"
#include "gallery/QKGallerySyncPanelModule.h"
#include "media/QKServiceClient.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBSlider.h"
#include "neb/controls/NEBTimeBar.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBViewStack.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKPopup.h"
#include "ui/QKSlideCheckBox.h"
#include "utils/QKMetrionWrapper.h"

namespace gallery {

namespace {

std::string localText(const char* key) { return neb::NEBLocale::getStringForKey(key); }

void redrawView(const std::shared_ptr<neb::NEBView>& view) {
    if (view) view->refreshGraphics("");
}

void showText(const std::shared_ptr<neb::NEBText>& field, const std::string& value) {
    if (!field) return;
    field->set_text(value);
    redrawView(field);
}

void savePref(const char* key, const aeris::Value& value) {
    aeris::Value prefs = neb::NEBPrefs::prefs();
    prefs.set(key, value);
    neb::NEBPrefs::savePrefs();
}

double storedNumber(const char* key, double fallback) {
    const aeris::Value value = neb::NEBPrefs::prefs().get(key);
    return value.isNumber() && std::isfinite(value.asNumber()) ? value.asNumber() : fallback;
}

std::string onOff(bool on) { return on ? "on" : "off"; }

struct WebPage {
    const char* selector;
    const char* address;  // a "$$$/GoURL/" key, or null for the panel's own action
    const char* analytics;
};

// The web pages; their addresses are settings of the product.
const WebPage kWebPages[] = {
    {"accountManageAccount", "$$$/GoURL/ManageAccount=https://account.orvane.example/manage",
     "My Account Settings: Manage Account"},
    {"visitForum", "$$$/GoURL/UserForum=https://forums.orvane.example/lumora", "Help Settings: Forum"},
    {"thirdParty", "$$$/GoURL/ThirdParty=https://www.orvane.example/lumora/notices", "About Settings: Third Party"},
    {"facebookPage", "$$$/private/GoURL/FacebookPage=https://social.orvane.example/lumora",
     "About Settings: facebook Page"},
};

}  // namespace

const neb::NEBDispatchTable& QKGallerySettingsDetailPanelModule::pageMessages() {
    using T = neb::NEBDispatchTable;
    using P = QKGallerySettingsDetailPanelModule;
    static const T table(nullptr, {
                                      T::entry("accountGetStarted", &P::pageAccountGetStarted),
                                      T::entry("accountSignOut", &P::pageAccountSignOut),
                                      T::entry("facebookLogin", &P::pageFacebookLogin),
                                      T::entry("facebookLogout", &P::pageFacebookLogout),
                                      T::entry("dropboxSignOut", &P::pageDropboxSignOut),
                                      T::entry("facebookComments", &P::pageFacebookComments),
                                      T::entry("syncSettings", &P::pageSyncSettings),
                                      T::entry("gotoPrivacy", &P::pageGotoPrivacy),
                                      T::entry("usageTracking", &P::pageUsageTracking),
                                      T::entry("usageTrackingLearnMore", &P::pageUsageTrackingLearnMore),
                                      T::entry("resetScreenTips", &P::pageResetScreenTips),
                                      T::entry("maxPixels", &P::pageMaxPixels),
                                      T::entry("presentationMode", &P::pagePresentationMode),
                                      T::entry("nativePhotoBrowser", &P::pageNativePhotoBrowser),
                                  });
    return table;
}

bool QKGallerySettingsDetailPanelModule::pageSelector(const std::string& selector,
                                                      const std::shared_ptr<neb::NEBControlMessage>& message) {
    for (const WebPage& page : kWebPages) {
        if (selector != page.selector) continue;
        openAddress(page.address);
        track(page.analytics);
        return true;
    }
    if (auto handler = pageMessages().find(selector)) return (*handler)(*this, message);
    return false;
}

bool QKGallerySettingsDetailPanelModule::pageAccountGetStarted(const std::shared_ptr<neb::NEBControlMessage>&) {
    auto reply = std::make_shared<neb::NEBStateMessage>("authenticate", sharedAs<neb::NEBObject>());
    if (iClient)
        media::QKServiceClientManager::get_instance()->authenticate(iClient, reply, sharedAs<ui::QKBasePanelModule>(),
                                                                    false);
    track("My Account Settings: Get Started");
    return true;
}

bool QKGallerySettingsDetailPanelModule::pageAccountSignOut(const std::shared_ptr<neb::NEBControlMessage>&) {
    if (iClient) iClient->logout(std::make_shared<neb::NEBStateMessage>("logout", sharedAs<neb::NEBObject>()));
    track("My Account Settings: Sign Out");
    return true;
}

bool QKGallerySettingsDetailPanelModule::pageFacebookLogin(const std::shared_ptr<neb::NEBControlMessage>&) {
    // The answer shows the page again (stateMessage).
    if (auto& call = QKGallerySettingsServices::hooks().socialLogin)
        call(std::make_shared<neb::NEBStateMessage>("facebookLogin", sharedAs<neb::NEBObject>()));
    track("facebook Settings: Login");
    return true;
}

bool QKGallerySettingsDetailPanelModule::pageFacebookLogout(const std::shared_ptr<neb::NEBControlMessage>&) {
    if (auto& call = QKGallerySettingsServices::hooks().socialLogout)
        call(std::make_shared<neb::NEBStateMessage>("facebookLogout", sharedAs<neb::NEBObject>()));
    track("facebook Settings: Logout");
    return true;
}

bool QKGallerySettingsDetailPanelModule::pageDropboxSignOut(const std::shared_ptr<neb::NEBControlMessage>&) {
    if (auto& logout = QKGallerySettingsServices::hooks().dropboxLogout) logout();
    showDropbox();
    track("Dropbox Settings: Logout");
    return true;
}

bool QKGallerySettingsDetailPanelModule::pageFacebookComments(const std::shared_ptr<neb::NEBControlMessage>&) {
    // The settings step aside: the comments take the whole screen.
    auto self = sharedAs<QKGallerySettingsDetailPanelModule>();
    auto container = get_containerView();
    const auto open = QKGallerySettingsServices::hooks().socialComments;
    track("facebook Settings: Comments");
    if (container) container->closeChildren(nullptr);
    if (auto& closed = QKGallerySettingsServices::hooks().settingsClosed) closed();
    if (open && container) open(container);
    return true;
}

bool QKGallerySettingsDetailPanelModule::pageSyncSettings(const std::shared_ptr<neb::NEBControlMessage>&) {
    // The sync panel over the account page; it asks for a sign-in itself.
    static const bool defined = [] {
        QKGallerySyncPanelModule::defineClass();
        return true;
    }();
    (void)defined;
    if (auto container = get_containerView()) {
        aeris::Point centre(0, 0);
        container->openPanel(sharedAs<ui::QKBasePanelModule>(), QKGallerySyncPanelModule::MODULE_ID,
                             sharedAs<neb::NEBObject>(), ui::QKBasePanelModule::POSITION_MODE_CENTER, &centre);
    }
    return true;
}

bool QKGallerySettingsDetailPanelModule::pageGotoPrivacy(const std::shared_ptr<neb::NEBControlMessage>&) {
    gotoPrivacy();
    return true;
}

bool QKGallerySettingsDetailPanelModule::pageUsageTracking(const std::shared_ptr<neb::NEBControlMessage>&) {
    onUsageTracking();
    return true;
}

bool QKGallerySettingsDetailPanelModule::pageUsageTrackingLearnMore(const std::shared_ptr<neb::NEBControlMessage>&) {
    try {
        aeris::navigateToURL(aeris::URLRequest(utils::QKMetrionWrapper::getAnalyticsLearnMoreUrl()));
    } catch (const aeris::Error&) {}
    track("Pref Settings: Usage Tracking Learn More");
    return true;
}

bool QKGallerySettingsDetailPanelModule::pageResetScreenTips(const std::shared_ptr<neb::NEBControlMessage>& message) {
    onResetScreenTips(message);
    return true;
}

bool QKGallerySettingsDetailPanelModule::pageMaxPixels(const std::shared_ptr<neb::NEBControlMessage>&) {
    onMaxPixels();
    return true;
}

bool QKGallerySettingsDetailPanelModule::pagePresentationMode(const std::shared_ptr<neb::NEBControlMessage>&) {
    onPresentationMode();
    return true;
}

bool QKGallerySettingsDetailPanelModule::pageNativePhotoBrowser(const std::shared_ptr<neb::NEBControlMessage>&) {
    onNativePhotoBrowser();
    return true;
}

// Account.

void QKGallerySettingsDetailPanelModule::showMyAccount() {
    cancelRequests();
    switchChapter(CHAPTER_MYACCOUNT);
    auto stack = object<neb::NEBViewStack>("accountViewStack");
    if (!iClient || !iClient->isLoggedIn()) {
        if (stack) stack->switchToView(aeris::Value(0), false);
        return;
    }
    if (stack) stack->switchToView(aeris::Value(1), false);
    if (auto email = object<neb::NEBText>("accountEmailText")) {
        std::string line = localText("$$$/QKGallerySettingsPanelModule/Orvane ID: {EMAIL}=Orvane ID: {EMAIL}");
        if (const auto at = line.find("{EMAIL}"); at != std::string::npos) line.replace(at, 7, iClient->getOrvaneID());
        showText(email, line);
    }
    showText(object<neb::NEBText>("accountStorageTotalText"),
            localText("$$$/QKGallerySettingsPanelModule/Total Storage:=Total Storage:"));
    if (auto storage = object<neb::NEBText>("accountStorageText")) {
        storage->set_alpha(0.5);
        showText(storage, localText("$$$/QKGallerySettingsPanelModule/Loading...=Loading..."));
    }
    if (auto bar = object<neb::NEBTimeBar>("accountStorageTimeBar")) {
        bar->set_timeBarValue(0);
        redrawView(bar);
    }
    iQuotaRequest = std::make_shared<neb::NEBStateMessage>("getQuotas", sharedAs<neb::NEBObject>());
    iClient->getQuotas(iQuotaRequest);
}

void QKGallerySettingsDetailPanelModule::updateQuota(double used, double total) {
    const auto figures = QKStorageFigures::of(used, total);
    showText(object<neb::NEBText>("accountStorageTotalText"),
            QKStorageFigures::fill(localText("$$$/QKGallerySettingsPanelModule/Total Storage: {PERCENT}% used="
                                        "Total Storage: {PERCENT}% used"),
                                   "{PERCENT}", figures.percent));
    std::string amount = figures.inMegabytes
                             ? localText("$$$/QKGallerySettingsPanelModule/{USED}MB of {TOTAL}GB={USED}MB of {TOTAL}GB")
                             : localText("$$$/QKGallerySettingsPanelModule/{USED}GB of {TOTAL}GB={USED}GB of {TOTAL}GB");
    amount = QKStorageFigures::fill(QKStorageFigures::fill(amount, "{USED}", figures.used), "{TOTAL}", figures.total);
    if (auto storage = object<neb::NEBText>("accountStorageText")) {
        storage->set_alpha(0.5);
        showText(storage, amount);
    }
    if (auto bar = object<neb::NEBTimeBar>("accountStorageTimeBar")) {
        bar->set_maxValue(figures.totalGB);
        bar->set_timeBarValue(figures.usedGB);
        redrawView(bar);
    }
}

// General and import.

void QKGallerySettingsDetailPanelModule::onUsageTracking() {
    auto box = object<ui::QKSlideCheckBox>("usageTrackingBox");
    const bool in = box && box->get_selected();
    utils::QKMetrionWrapper::instance()->setOptin(in ? utils::QKMetrionWrapper::OPT_IN : utils::QKMetrionWrapper::OPT_OUT,
                                                  true);
    track("Pref Settings: Toggle Usage Tracking");
}

void QKGallerySettingsDetailPanelModule::onResetScreenTips(const std::shared_ptr<neb::NEBControlMessage>& message) {
    if (auto& reset = QKGallerySettingsServices::hooks().resetCoachMarks) reset();
    if (auto button = std::dynamic_pointer_cast<neb::NEBButton>(message ? message->get_sender() : nullptr)) {
        button->set_enabled(false);
        redrawView(button);
    }
    track("Pref Settings: Reset Coachmarks");
}

void QKGallerySettingsDetailPanelModule::onPresentationMode() {
    auto box = object<ui::QKSlideCheckBox>("presentationMode");
    if (auto framework = neb::NEBFramework::get_instance()) {
        if (auto root = framework->get_rootContainer()) framework->addTouchBlinker(root->mouseX(), root->mouseY());
    }
    const bool on = box && box->get_selected();
    neb::NEBFramework::set_touchBlinkingEnabled(on);
    track("Pref Settings: Presentation Mode - " + onOff(on));
}

void QKGallerySettingsDetailPanelModule::onNativePhotoBrowser() {
    auto box = object<ui::QKSlideCheckBox>("nativePhotoBrowser");
    const bool on = box && box->get_selected();
    savePref("nativePhotoBrowser", aeris::Value::map({{"value", on}}));
    track("Pref Settings: Native Photo Browser - " + onOff(on));
}

void QKGallerySettingsDetailPanelModule::onMaxPixels() {
    auto popup = object<ui::QKPopup>("maxPixelPopup");
    const int index = popup ? popup->get_selectedItem() : -1;
    if (index < 0 || index >= MEGA_PIXEL_COUNT) return;
    aeris::Value prefs = neb::NEBPrefs::prefs();
    prefs.set("importPixelIdx", index);
    prefs.set("importPixelWidth2", cMegaPixelArray[index]);
    neb::NEBPrefs::savePrefs();
    iNewMegaPixelIdx = index;
}

// Pens.

void QKGallerySettingsDetailPanelModule::setupStylus() {
    const auto providers = QKGallerySettingsServices::providers();
    auto popup = object<ui::QKPopup>("stylusSelectPopup");
    if (popup && !providers.empty()) {
        popup->removeAllItems();
        popup->addItem(localText("$$$/QKGallerySettingsPanelModule/Stylus/None=None"));
        for (const auto& provider : providers) popup->addItem(neb::NEBLocale::getStringForKey(provider->getDisplayNameZString()));
    } else {
        if (popup) popup->set_visible(false);
        if (auto title = object<neb::NEBView>("stylusSelectTitle")) title->set_visible(false);
    }
    const struct {
        const char* slider;
        const char* label;
        const char* key;
        double fallback;
    } sliders[] = {{"stylusSmoothnessSlider", "stylusSmoothnessText", "stylusSmoothness", DEFAULT_SMOOTHNESS},
                   {"stylusPressureSlider", "stylusPressureText", "stylusPressure", DEFAULT_PRESSURE}};
    for (const auto& s : sliders) {
        const double value = storedNumber(s.key, s.fallback);
        if (auto slider = object<neb::NEBSlider>(s.slider)) {
            slider->set_sliderValue(value);
            redrawView(slider);
        }
        showText(object<neb::NEBText>(s.label), percentText(value));
    }
}

void QKGallerySettingsDetailPanelModule::showStylus() {
    cancelRequests();
    const int preferred = QKGallerySettingsServices::preferredIndex();
    if (auto popup = object<ui::QKPopup>("stylusSelectPopup"); popup && preferred + 1 < popup->get_itemCount()) {
        popup->set_selectedItem(preferred + 1);
        redrawView(popup);
    }
    updateStylusConfigureUI();
    switchChapter(CHAPTER_STYLUS);
}

void QKGallerySettingsDetailPanelModule::updateStylusConfigureUI() {
    auto provider = QKGallerySettingsServices::preferredProvider();
    const bool show = provider && provider->hasConfigureUI();
    if (auto button = object<neb::NEBView>("stylusConfigureButton"); button && button->get_visible() != show) {
        button->set_visible(show);
        redrawView(button);
    }
    showText(object<neb::NEBText>("stylusRequirementsText"),
            provider ? neb::NEBLocale::getStringForKey(provider->getRequirementsZString()) : std::string());
}

void QKGallerySettingsDetailPanelModule::onStylusSelect() {
    auto popup = object<ui::QKPopup>("stylusSelectPopup");
    if (!popup) return;
    const int chosen = popup->get_selectedItem();
    if (chosen == QKGallerySettingsServices::preferredIndex() + 1) return;
    auto& hooks = QKGallerySettingsServices::hooks();
    if (hooks.setPreferredProviderIndex) hooks.setPreferredProviderIndex(chosen - 1);
    updateStylusConfigureUI();
    if (hooks.initializePressure) hooks.initializePressure();
}

void QKGallerySettingsDetailPanelModule::showSliderText(const char* slider, const char* label) {
    if (auto s = object<neb::NEBSlider>(slider)) showText(object<neb::NEBText>(label), percentText(s->get_sliderValue()));
}

void QKGallerySettingsDetailPanelModule::storeSlider(const char* slider, const char* key) {
    if (auto s = object<neb::NEBSlider>(slider)) savePref(key, s->get_sliderValue());
}

bool QKGallerySettingsDetailPanelModule::stylusSelector(const std::string& selector) {
    if (selector == "stylusConfigure") {
        auto provider = QKGallerySettingsServices::preferredProvider();
        if (provider && provider->hasConfigureUI())
            provider->invokeConfigureUI(getConfigureUIOrigin().value_or(aeris::Rectangle()));
    } else if (selector == "stylusSelect") {
        onStylusSelect();
    } else if (selector == "stylusPressureLive") {
        showSliderText("stylusPressureSlider", "stylusPressureText");
    } else if (selector == "stylusPressure") {
        storeSlider("stylusPressureSlider", "stylusPressure");
    } else if (selector == "stylusSmoothnessLive") {
        showSliderText("stylusSmoothnessSlider", "stylusSmoothnessText");
    } else if (selector == "stylusSmoothness") {
        storeSlider("stylusSmoothnessSlider", "stylusSmoothness");
    } else {
        return false;
    }
    return true;
}

}  // namespace gallery
