/*
 * Shows the detail pages of the gallery's settings in one view stack and carries out what their
 * controls ask. A page method first drops the pending quota request, then switches the stack and
 * fills the controls from hooks, services and preferences. Input arrives through controlMessage
 * and replies through stateMessage, which may show a page again. A full close goes from
 * onSettingsClose, by way of a slide if there is a GPU canvas, to onSettingsTransition. setup has
 * to run before close, because it records the pen choice that trackAtClose compares with.
 */
#include "gallery/QKGallerySettingsDetailPanelModule.h"

#include <cmath>

#include "aeris/core/Errors.h"
#include "aeris/display/DisplayObject.h"
#include "aeris/display/Sprite.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/navigateToURL.h"
#include "extension/pressure/QKPressureProvider.h"
#include "gallery/QKGallerySettingsListPanelModule.h"
#include "gallery/QKGallerySettingsServices.h"
#include "media/QKServiceClient.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBFramework.h"
#include "neb/application/NEBReferenceDispatcher.h"
#include "neb/controls/NEBButton.h"
#include "neb/controls/NEBSlider.h"
#include "neb/controls/NEBTimeBar.h"
#include "neb/core/NEBClass.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/gpustage/NEBDisplayObject3D.h"
#include "neb/resource/NEBLocale.h"
#include "neb/resource/NEBPrefs.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBViewStack.h"
#include "ui/QKAPanelTransitionSprite.h"
#include "ui/QKAboutScrollView.h"
#include "ui/QKBaseContainerView.h"
#include "ui/QKPanelView.h"
#include "ui/QKPopup.h"
#include "ui/QKSlideCheckBox.h"
#include "utils/QKMetrionWrapper.h"
#include "utils/QKRuntime.h"

namespace gallery {

namespace {

constexpr const char* kQuotaSelector = "getQuotas";
constexpr const char* kComplete = "ServiceClientHandler_complete";
constexpr const char* kError = "ServiceClientHandler_error";

std::string localized(const char* key) { return neb::NEBLocale::getStringForKey(key); }

void redraw(const std::shared_ptr<neb::NEBView>& view) {
    if (view) view->refreshGraphics("");
}

// A control that is not there is passed over, so the page methods can fill their fields without
// checking each lookup.
void setText(const std::shared_ptr<neb::NEBText>& field, const std::string& value) {
    if (!field) return;
    field->set_text(value);
    redraw(field);
}

// The position in this table is also the popup's index and the number read from "importPixelIdx",
// so reordering it would change the meaning of stored choices. The largest size has to stay last,
// because importEntryCount leaves out the last entry.
const char* const kImportLabels[QKGallerySettingsDetailPanelModule::MEGA_PIXEL_COUNT] = {
    "$$$/QKPrefSettins/DimensionPopup/3MegaPixel=3 Megapixel (2048 x 1536)",
    "$$$/QKPrefSettins/DimensionPopup/4MegaPixel=4 Megapixel (2272 x 1704)",
    "$$$/QKPrefSettins/DimensionPopup/5MegaPixel=5 Megapixel (2592 x 1944)",
    "$$$/QKPrefSettins/DimensionPopup/6MegaPixel=6 Megapixel (2880 x 2160)",
    "$$$/QKPrefSettins/DimensionPopup/7MegaPixel=7 Megapixel (3072 x 2304)",
    "$$$/QKPrefSettins/DimensionPopup/8MegaPixel=8 Megapixel (3264 x 2448)",
    "$$$/QKPrefSettins/DimensionPopup/9MegaPixel=9 Megapixel (3488 x 2616)",
    "$$$/QKPrefSettins/DimensionPopup/10MegaPixel=10 Megapixel (3648 x 2736)",
    "$$$/QKPrefSettins/DimensionPopup/12MegaPixel=12 Megapixel (4000 x 3000)",
};

// A missing value, another type, NaN and infinity all give the fallback. The finite check matters
// to callers that cast to int, since casting NaN or infinity is undefined.
double prefNumber(const char* key, double fallback) {
    const aeris::Value value = neb::NEBPrefs::prefs().get(key);
    return value.isNumber() && std::isfinite(value.asNumber()) ? value.asNumber() : fallback;
}

// An index outside the list, -1 for example, reads "None", so trackAtClose can name a state
// without a pen.
std::string providerName(int index) {
    const auto providers = QKGallerySettingsServices::providers();
    if (index < 0 || index >= static_cast<int>(providers.size())) return "None";
    return providers[static_cast<std::size_t>(index)]->getDisplayName();
}

}  // namespace

void QKGallerySettingsDetailPanelModule::defineClass() {
    neb::NEBClass::define<QKGallerySettingsDetailPanelModule, ui::QKBasePanelModule>(
        "app::QKGallerySettingsDetailPanelModule");
}

// Rounds to the nearest whole percent: 0.426 gives 42.6, plus 0.5 is 43.1, and the floor is "43%".
// A fraction from a division by zero is not finite and reads "0%"; it is tested before the cast,
// which would be undefined for it.
std::string QKGallerySettingsDetailPanelModule::percentText(double fraction) {
    const double percent = std::floor(fraction * 100 + 0.5);
    return std::to_string(std::isfinite(percent) ? static_cast<long long>(percent) : 0) + "%";
}

// Without a memory hook the shorter list is used. Memory exactly at the limit also gets the
// shorter list, as the comparison is strict.
int QKGallerySettingsDetailPanelModule::importEntryCount() {
    auto& memory = QKGallerySettingsServices::hooks().memoryKB;
    return memory && memory() > BIG_IMPORT_MEMORY_KB ? MEGA_PIXEL_COUNT : MEGA_PIXEL_COUNT - 1;
}

void QKGallerySettingsDetailPanelModule::postCreate() {
    QKBasePanelModule::postCreate();
    if (auto refs = get_refDispatcher()) refs->set_delegate(sharedAs<neb::NEBObject>());
}

void QKGallerySettingsDetailPanelModule::setup() {
    // The pages' popups open their lists in this panel's container (without it they had
    // nowhere to open, and no pen or picture size could be chosen).
    for (const char* name : {"maxPixelPopup", "stylusSelectPopup"})
        if (auto popup = object<ui::QKPopup>(name)) popup->set_panelModule(sharedAs<ui::QKBasePanelModule>());
    // -1 stands for no import size chosen since setup; trackAtClose then reports none.
    iNewMegaPixelIdx = -1;
    // The starting point for trackAtClose, taken before the user can pick another pen on these
    // pages.
    iOriginalStylusIndex = QKGallerySettingsServices::preferredIndex();
    setupStylus();
    iClient = std::dynamic_pointer_cast<QKSkyvaultFilesystem>(media::QKServiceClientManager::getServiceClient("skyvault"));
    auto framework = neb::NEBFramework::get_instance();
    // On this system the two views are deleted outright, not hidden, so code that looks them up
    // later must cope with their absence.
    if (framework && framework->get_os() == "NEBOSIOS") {
        for (const char* name : {"manageAccountText", "visitForumText"}) {
            if (auto view = object<neb::NEBView>(name)) {
                view->removeFromSuperview();
                view->deleteView();
            }
        }
    }
}

void QKGallerySettingsDetailPanelModule::setTitle(const std::string& title) {
    setText(object<neb::NEBText>("textTitle"), title);
}

void QKGallerySettingsDetailPanelModule::switchChapter(int chapter) {
    if (auto stack = object<neb::NEBViewStack>("viewStack")) stack->switchToView(aeris::Value(chapter), false);
}

// Forgets the request on this side only. A reply may still arrive, but it no longer matches
// iQuotaRequest, so stateMessage cannot write its numbers into a page shown since.
void QKGallerySettingsDetailPanelModule::cancelRequests() { iQuotaRequest = nullptr; }

void QKGallerySettingsDetailPanelModule::track(const std::string& page) const {
    utils::QKMetrionWrapper::instance()->trackAppSpecific(page);
}

void QKGallerySettingsDetailPanelModule::openAddress(const std::string& key) const {
    const std::string address = neb::NEBLocale::getStringForKey(key);
    try {
        aeris::navigateToURL(aeris::URLRequest(address));
    } catch (const aeris::Error&) {
        // An address the opener refuses (not a web page) opens nothing.
    }
}

// Pages.

void QKGallerySettingsDetailPanelModule::showGeneralPreferences() {
    cancelRequests();
    switchChapter(CHAPTER_GENERAL);
    if (auto box = object<ui::QKSlideCheckBox>("usageTrackingBox")) {
        // Only a plain opt-in shows as on; any other state, an undecided one included, shows as
        // off.
        box->set_selected(utils::QKMetrionWrapper::instance()->getOptin() == utils::QKMetrionWrapper::OPT_IN);
        redraw(box);
    }
    setText(object<neb::NEBText>("usageTrackingText"), utils::QKMetrionWrapper::instance()->getDialogText());
    if (auto box = object<ui::QKSlideCheckBox>("presentationMode")) {
        box->set_selected(neb::NEBFramework::get_touchBlinkingEnabled());
        redraw(box);
    }
    showDropbox();
}

void QKGallerySettingsDetailPanelModule::showDropbox() {
    const auto& hooks = QKGallerySettingsServices::hooks();
    // A hook that is not set counts as "not offered", and the sign-in is asked about only where
    // the service is offered. The sign-out button therefore cannot be visible while its line is
    // hidden.
    const bool offered = hooks.dropboxOffered && hooks.dropboxOffered();
    const bool signedIn = offered && hooks.dropboxSignedIn && hooks.dropboxSignedIn();
    if (auto line = object<neb::NEBView>("dropboxView")) line->set_visible(offered);
    setText(object<neb::NEBText>("dropboxText"),
            localized(signedIn ? "$$$/QKGallerySettingsPanelModule/Dropbox Signed In=Dropbox: signed in"
                               : "$$$/QKGallerySettingsPanelModule/Dropbox Signed Out=Dropbox: not signed in"));
    if (auto button = object<neb::NEBView>("dropboxSignOutButton")) button->set_visible(signedIn);
}

void QKGallerySettingsDetailPanelModule::showImportPreferences() {
    cancelRequests();
    switchChapter(CHAPTER_IMPORT);
    if (auto popup = object<ui::QKPopup>("maxPixelPopup")) {
        // The page can be shown many times with the same popup, so the old entries go first;
        // otherwise the list would grow at each visit.
        popup->removeAllItems();
        for (int i = 0; i < MEGA_PIXEL_COUNT - 1; ++i) popup->addItem(localized(kImportLabels[i]));
        popup->set_isLongList(true);
        if (importEntryCount() == MEGA_PIXEL_COUNT) popup->addItem(localized(kImportLabels[MEGA_PIXEL_COUNT - 1]));
        // With no usable preference the index is 0, the 3 megapixel entry. The selection is set
        // after the entries it refers to have been added.
        popup->set_selectedItem(static_cast<int>(prefNumber("importPixelIdx", 0)));
        redraw(popup);
    }
    // Hidden, not taken out: a view outside the panel's tree would never be deleted with it.
    if (auto browser = object<neb::NEBView>("nativePhotoBrowserView")) browser->set_visible(false);
}

void QKGallerySettingsDetailPanelModule::showFacebook() {
    cancelRequests();
    switchChapter(CHAPTER_FACEBOOK);
    const auto& hooks = QKGallerySettingsServices::hooks();
    const bool signedIn = hooks.socialSignedIn && hooks.socialSignedIn();
    if (signedIn)
        if (auto name = object<neb::NEBText>("facebookSignInText"))
            name->set_text(neb::NEBLocale::getStringForKey(
                               "$$$/QKGallerySettingsPanelModule/Signed in as=Signed in as ") +
                           (hooks.socialUserName ? hooks.socialUserName() : std::string()));
    // Tests whether the hook is set, without calling it: the button is shown only where there is
    // something to run.
    if (auto comments = object<neb::NEBView>("facebookCommentsButton")) comments->set_visible(bool(hooks.socialComments));
    // View 1 is the signed-in side, view 0 the signed-out one. The name was filled in above,
    // before its side comes up.
    if (auto stack = object<neb::NEBViewStack>("facebookViewStack"))
        stack->switchToView(aeris::Value(signedIn ? 1 : 0), false);
}

void QKGallerySettingsDetailPanelModule::showAbout() {
    cancelRequests();
    switchChapter(CHAPTER_ABOUT);
    if (auto version = object<neb::NEBText>("versionText")) {
        std::string label = localized("$$$/QKGallerySettingsPanelModule/version {BUILD}=version {BUILD}");
        std::string build;
        if (auto application = neb::NEBApplication::get_instance()) {
            // The build text stays empty when there is no application object or its information is
            // not a map; the label is still shown, without a number.
            const aeris::Value info = application->getApplicationInfo();
            const aeris::Value v = info.isMap() ? info.get("versionLabel") : aeris::Value();
            build = v.stringOr();
        }
        // 7 is the length of "{BUILD}". With a build of "1.2", "version {BUILD}" becomes "version
        // 1.2"; a translation without the placeholder is shown as it is.
        if (const auto at = label.find("{BUILD}"); at != std::string::npos) label.replace(at, 7, build);
        setText(version, label);
    }
    // The scrolling started here goes on until onSettingsSwitch or onSettingsClose stops it.
    if (auto about = object<ui::QKAboutScrollView>("aboutScrollView")) about->startScroll();
}

void QKGallerySettingsDetailPanelModule::showHelp() {
    cancelRequests();
    switchChapter(CHAPTER_HELP);
}

void QKGallerySettingsDetailPanelModule::showPrivacy() {
    cancelRequests();
    switchChapter(CHAPTER_PRIVACY);
}

void QKGallerySettingsDetailPanelModule::gotoPrivacy() { openAddress("$$$/GoURL/PrivacyPolicyLink=https://www.orvane.example/lumora/privacy"); }

// Closing.

void QKGallerySettingsDetailPanelModule::onSettingsSwitch(const std::shared_ptr<neb::NEBControlMessage>& message) {
    // The about text keeps scrolling if the row chosen is "about" itself. Any other row, or no
    // message at all, stops it.
    if (!message || message->get_selector() != "about") {
        if (auto about = object<ui::QKAboutScrollView>("aboutScrollView")) about->stopScroll();
    }
    if (auto container = get_containerView()) container->closeChildren(sharedAs<ui::QKBasePanelModule>());
}

bool QKGallerySettingsDetailPanelModule::onSettingsClose(const std::shared_ptr<neb::NEBControlMessage>&) {
    // A second request to close, while the slide is still running, is taken without starting
    // another slide.
    if (iClosing) return true;
    iClosing = true;
    if (auto about = object<ui::QKAboutScrollView>("aboutScrollView")) about->stopScroll();
    // The sprite is given this message to report with. Its selector leads stateMessage to
    // onSettingsTransition, where the panels are really closed.
    auto done = std::make_shared<neb::NEBStateMessage>(TRANSITION_SELECTOR, sharedAs<neb::NEBObject>());
    auto& canvas = QKGallerySettingsServices::hooks().galleryCanvasRoot;
    auto root = canvas ? canvas() : nullptr;
    if (!root) {
        // No GPU canvas to slide on: the settings end at once.
        done->set_state(ui::QKPanelTransitionSpriteInterface::STATE_COMPLETE);
        // Called directly, not sent, so the settings have ended by the time this returns.
        return onSettingsTransition(done);
    }
    auto sprite = neb::NEBObject::create<ui::QKAPanelTransitionSprite>(sharedAs<ui::QKBasePanelModule>());
    root->addChild(sprite);
    sprite->beginTransitionAs(ui::QKPanelTransitionSpriteInterface::TRANSITION_TO_RIGHT, done);
    // The panel is hidden while the sprite slides, but stays open until the transition reports
    // back.
    if (auto view = get_view()) view->set_visible(false);
    return true;
}

bool QKGallerySettingsDetailPanelModule::onSettingsTransition(const std::shared_ptr<neb::NEBStateMessage>&) {
    auto self = sharedAs<QKGallerySettingsDetailPanelModule>();  // closing drops the container's hold
    if (auto container = get_containerView()) container->closeChildren(nullptr);
    // Runs after the panels are closed, and also when there is no container. The gallery gives
    // back its orientation hold in this hook, so leaving it out would keep the screen locked.
    if (auto& closed = QKGallerySettingsServices::hooks().settingsClosed) closed();
    return true;
}

void QKGallerySettingsDetailPanelModule::close() {
    media::QKServiceClientManager::cancelAuthentication();
    trackAtClose();
    cancelRequests();
}

// Reports what changed between setup and close. A change from no pen to one named X writes "None >
// X" and then X alone; an unchanged index returns before either line. An import size is reported
// only if its index lies within the table.
void QKGallerySettingsDetailPanelModule::trackAtClose() {
    if (iNewMegaPixelIdx >= 0 && iNewMegaPixelIdx < MEGA_PIXEL_COUNT)
        track(std::string("Pref Settings: Max Import: ") + cMegaPixelNames[iNewMegaPixelIdx]);
    const int now = QKGallerySettingsServices::preferredIndex();
    if (now == iOriginalStylusIndex) return;
    track("Stylus Settings: Change Stylus: " + providerName(iOriginalStylusIndex) + " > " + providerName(now));
    track("Stylus Settings: Set Stylus: " + providerName(now));
}

std::optional<aeris::Rectangle> QKGallerySettingsDetailPanelModule::getConfigureUIOrigin() const {
    auto button = object<neb::NEBButton>("stylusConfigureButton");
    if (!button || !button->get_displayObject()) return std::nullopt;
    // The corner comes in stage coordinates and is divided by the zoom: x 300 at zoom 2 gives 150.
    // Width and height are the button's own and are not divided.
    const aeris::Point corner = button->get_displayObject()->localToGlobal(aeris::Point(0, 0));
    double zoom = utils::QKRuntime::zoomFactor();
    // Written as a negation so that NaN, like zero and negative zooms, falls back to 1 and the
    // division stays valid.
    if (!(zoom > 0)) zoom = 1;
    return aeris::Rectangle(corner.x / zoom, corner.y / zoom, button->get_width(), button->get_height());
}

// Messages.

bool QKGallerySettingsDetailPanelModule::takeMessage(const neb::NEBMessagePtr& message) {
    // The command model's messages need nothing of this panel.
    if (message && message->get_type() == "QKCommandMessage") return true;
    return QKBasePanelModule::takeMessage(message);
}

// The order counts: closing comes first, then the page and pen selectors, then the two pages
// opened by name, and the base class gets what is left. stylusSelector is not asked once
// pageSelector has taken the message.
bool QKGallerySettingsDetailPanelModule::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "back" || selector == "closeDetailSettings" || selector == ui::QKBasePanelModule::SELECTOR_REQUEST_CLOSE)
        return onSettingsClose(message);
    if (pageSelector(selector, message) || stylusSelector(selector)) return true;
    // The pages no list row names, reached from a control of another page.
    if (selector == "stylus" || selector == "facebook")
        return showSettingsPage(sharedAs<QKGallerySettingsDetailPanelModule>(), selector);
    return QKBasePanelModule::controlMessage(message);
}

bool QKGallerySettingsDetailPanelModule::stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    const std::string& state = message->get_state();
    if (selector == TRANSITION_SELECTOR) return onSettingsTransition(message);
    // For quota replies the result is true while the request is under way and false once it has
    // completed or failed. That holds for outdated replies too, though they change nothing on the
    // page.
    if (selector == kQuotaSelector) {
        // Only the reply to the request of the page on show counts.
        if (message != iQuotaRequest) return state != kComplete && state != kError;
        if (state == kComplete) {
            // Cleared before the page is updated, so the finished request no longer counts as
            // pending.
            iQuotaRequest = nullptr;
            const aeris::Value result = message->get_data().get("result");
            // A result that is not a map, or a field that is missing or not a number, counts as 0.
            const auto number = [&](const char* key) {
                const aeris::Value v = result.isMap() ? result.get(key) : aeris::Value();
                return v.isNumber() ? v.asNumber() : 0.0;
            };
            updateQuota(number("storage_used"), number("storage_quota"));
            return false;
        }
        if (state == kError) {
            iQuotaRequest = nullptr;
            // After a failure the storage text is emptied, so no earlier figure stays up as if it
            // were current.
            setText(object<neb::NEBText>("accountStorageText"), "");
            return false;
        }
        return true;
    }
    if (selector == "authenticate" || selector == "logout") {
        // The page is rebuilt from the account's new state after signing in or out. Other states
        // are taken but leave the page as it is.
        if (state == kComplete) showMyAccount();
        return true;
    }
    if (selector == "facebookLogin" || selector == "facebookLogout") {
        if (state == kComplete) {
            // showFacebook asks the hooks again, so one call serves both login and logout and
            // picks the matching side of the stack.
            showFacebook();
        } else if (const aeris::Value& error = message->get_data().get("error"); error.isString()) {
            // A sign-in that cannot go (the service not set up, no connection) says why.
            if (auto text = object<neb::NEBText>("facebookSignedOutText")) text->set_text(error.asString());
        }
        return true;
    }
    return false;
}

}  // namespace gallery
