/*
 * Collects device and application properties, starts the analytics client and passes usage events
 * to it once the user has opted in. setup() must run first: it fills the property fields and
 * creates the client through a hook in TallyscopeClient, and until then, or without that hook, the
 * tracking calls send nothing. Plain events go through trackEvent() or trackGlobal() with just the
 * caller's properties, while pages go through trackAppSpecific(), which adds the common set. The
 * opt-in dialog stores its host and state message, and controlMessage() uses up both when the user
 * answers.
 */
#include "utils/QKMetrionWrapper.h"

#include <cmath>

#include "aeris/core/ClassState.h"
#include "aeris/core/Conversions.h"
#include "aeris/core/Date.h"
#include "aeris/core/TimeFunctions.h"
#include "aeris/display/Stage.h"
#include "aeris/io/Capabilities.h"
#include "aeris/net/URLRequest.h"
#include "aeris/net/navigateToURL.h"
#include "neb/application/NEBApplication.h"
#include "neb/application/NEBFramework.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "utils/QKDialogPanelHost.h"
#include "utils/QKNativeHost.h"
#include "utils/QKRuntime.h"
#include "utils/QKUtils.h"
#include "utils/TallyscopeClient.h"

namespace utils {

namespace {

// Dropping the wrapper first releases its reference to the client before the client's own state is
// reset; the next instance() call then builds a wrapper that needs setup() again.
const aeris::ClassState::Entry kQKMetrionWrapperState([] {
    QKMetrionWrapper::resetForTesting();
    TallyscopeClient::resetForTesting();
});

constexpr const char* kReportSuite = "orvane-pictogo-prod";
constexpr const char* kReportSuiteQA = "orvane-pictogo-qa";
constexpr double kSmallTabletInches = 9;

std::string roundedText(double value) { return aeris::numberToString(std::floor(value + 0.5)); }

}  // namespace

std::shared_ptr<QKMetrionWrapper> QKMetrionWrapper::instance() {
    if (!cInstance) cInstance = std::make_shared<QKMetrionWrapper>();
    return cInstance;
}

bool QKMetrionWrapper::isDebug() { return QKUtils::developmentSwitch("metrionSuite", "debug"); }

bool QKMetrionWrapper::wantsTrace() { return QKUtils::developmentSwitch("metrionTrace", "true"); }

void QKMetrionWrapper::setup() {
    iForegroundTime = aeris::getTimer();
    iDebug = isDebug();
    iTrace = wantsTrace();
    iDeviceID.reset();
    if (const auto app = neb::NEBApplication::get_instance()) {
        const aeris::Value version = app->getApplicationInfo().get("version");
        iAppVersion = version.isNullOrUndefined() ? "" : version.asString();
    }
    const auto framework = neb::NEBFramework::get_instance();
    iAppLanguage = framework ? framework->get_language() : "";
    iPlatform = getPlatform(false);
    iModel = QKNativeHost::get().deviceName();
    iOS = aeris::Capabilities::os();
    iOS += QK_KOVEL_ID_STRING;
    iFlarionVersion = aeris::Capabilities::version();
    iLanguage = aeris::Capabilities::language();
    const double width = aeris::Capabilities::screenResolutionX();
    const double height = aeris::Capabilities::screenResolutionY();
    iScreenRes = aeris::numberToString(width);
    iScreenRes += " x ";
    iScreenRes += aeris::numberToString(height);
    const auto config = neb::NEBConfiguration::getConfig("OEMApplication_ID");
    iApplicationId = config ? config->get_value() : "";
    iDensity = iInches = iTabletType = "N/A";
    const aeris::Value dpiValue = QKNativeHost::get().systemInfo(QKNativeHost::Info::ScreenDpiSquare);
    // Without a numeric value, which is what the base QKNativeHost gives, the density counts as 0
    // and the three screen fields stay "N/A"; the test below also keeps zero and NaN out of the
    // division.
    const double dpi = dpiValue.isNumber() ? dpiValue.asNumber() : 0;
    if (dpi != 0 && !std::isnan(dpi)) {
        iDensity = roundedText(dpi);
        // The diagonal from width and height in inches: 1280 x 800 at 170 dpi gives about 7.53 by
        // 4.71, so 8.88. The text is rounded to "9", but the size class compares the unrounded
        // value with 9, so this screen is "small".
        const double inches = std::hypot(width / dpi, height / dpi);
        iInches = roundedText(inches);
        iTabletType = inches < kSmallTabletInches ? "small" : "normal";
    }
    const auto& create = TallyscopeClient::hooks().create;
    iWrapper =
        create ? create(APP_NAME, iDebug ? kReportSuiteQA : kReportSuite, iDebug ? "qa" : "prod", iTrace) : nullptr;
    if (!iWrapper) return;
    iWrapper->setupMetrion();
    iWrapper->optInWorkflowStart();
}

std::string QKMetrionWrapper::getPlatform(bool shortForm) const {
    const std::string os = QKRuntime::os();
    if (os == "NEBOSMacOS") return shortForm ? "osx" : "mac";
    if (os == "NEBOSWindows") return "win";
    if (os == "NEBOSLinux") return "linux";
    if (os == "NEBOSAndroid") return "android";
    if (os == "NEBOSIOS") return "ios";
    return aeris::Capabilities::os();
}

// True also proves that iWrapper is set, which is why callers use the client without a null check
// after it.
bool QKMetrionWrapper::optedIn() const { return iWrapper && iWrapper->optIn() == OPT_IN; }

std::int32_t QKMetrionWrapper::getOptin() const { return iWrapper ? iWrapper->optIn() : OPT_UNKNOWN; }

void QKMetrionWrapper::setOptin(std::int32_t value, bool forceTrack) {
    if (iWrapper) iWrapper->restartOptInWorkflowWithValue(value, forceTrack, -1);
}

void QKMetrionWrapper::trackEvent(const char* eventName, aeris::Value props) {
    if (optedIn()) iWrapper->track(eventName, props, false);
}

void QKMetrionWrapper::trackLaunch() { trackEvent(TallyscopeClient::EVENT_LAUNCH); }
void QKMetrionWrapper::trackExit() { trackEvent(TallyscopeClient::EVENT_EXIT); }

// The clock restarts even when no event may be sent, so a user who opts in later still gets a
// foreground time counted from the last return.
void QKMetrionWrapper::trackForeground() {
    trackEvent(TallyscopeClient::EVENT_FOREGROUND);
    iForegroundTime = aeris::getTimer();
}

// The event itself carries no duration; a separate page does. 754000 ms, for example, is 12 whole
// minutes and is sent as "Foreground Time: 10 - 15 min". The start time is left alone, so a second
// call without trackForeground() in between counts from the same moment.
void QKMetrionWrapper::trackBackground() {
    trackEvent(TallyscopeClient::EVENT_BACKGROUND);
    std::string page = "Foreground Time: ";
    page += getTimeCategory(aeris::getTimer() - iForegroundTime);
    page += " min";
    trackAppSpecific(page);
}

void QKMetrionWrapper::trackShareEmail() { trackEvent(TallyscopeClient::EVENT_ASSET_SHARE_EMAIL); }

void QKMetrionWrapper::trackShareService(const std::string& service) {
    trackEvent(TallyscopeClient::EVENT_ASSET_SHARE_SERVICE,
               aeris::Value::map({{"prop24", service}, {"prop25", "photo"}}));
}

void QKMetrionWrapper::trackAssetUpload() {
    trackEvent(TallyscopeClient::EVENT_ASSET_UPLOAD, aeris::Value::map({{"prop26", "SV"}}));
}

void QKMetrionWrapper::trackAssetViewed() { trackEvent(TallyscopeClient::EVENT_ASSET_VIEWED); }

void QKMetrionWrapper::trackAssetDownload() {
    trackEvent(TallyscopeClient::EVENT_ASSET_DOWNLOAD, aeris::Value::map({{"prop26", "SV"}}));
}

void QKMetrionWrapper::trackAppSpecific(const std::string& pageName, aeris::Value props) {
    // Must come before setCommonProps(), which uses iWrapper unchecked and reads the visitor id.
    if (!optedIn()) return;
    if (!props.isMap()) props = aeris::Value::map();
    setCommonProps(props);
    // Set after the common properties, because they put the placeholder "NOT SET" under the same
    // key.
    props.set("pageName", pageName);
    iWrapper->trackApp(props);
}

void QKMetrionWrapper::trackGlobal(const std::string& eventName, const aeris::Value& props) {
    if (optedIn()) iWrapper->track(eventName, props, false);
}

void QKMetrionWrapper::setCommonProps(aeris::Value& props) {
    // Read only now, after the opt-in: before it the client is not asked for an id.
    if (!iDeviceID) iDeviceID = iWrapper->visitorId();
    props.set("pageName", "NOT SET");
    props.set("channel", APP_NAME);
    // The position decides the property number: iPlatform is prop1, getTimeParting() prop9 and
    // "Phone" prop14. Inserting a value in the middle renumbers all that follow, and a fifteenth
    // would be overwritten by the orientation, which takes prop15 below.
    const std::string values[] = {
        iPlatform,    iModel,           iOS,      iFlarionVersion, iLanguage,   iScreenRes,     iAppVersion,
        iAppLanguage, getTimeParting(), iDensity, iInches,         iTabletType, iApplicationId, "Phone"};
    for (std::size_t i = 0; i < std::size(values); ++i) props.set("prop" + std::to_string(i + 1), values[i]);
    const auto stage = QKRuntime::stage();
    const bool portrait = !stage || stage->stageHeight() >= stage->stageWidth();
    props.set("prop15", portrait ? "portrait" : "landscape");
    for (int i = 1; i <= 15; ++i) props.set("eVar" + std::to_string(i), "D=c" + std::to_string(i));
    props.set("visitorID", *iDeviceID);
}

std::string QKMetrionWrapper::getTimeParting() {
    const aeris::Date now;
    std::string text = aeris::numberToString(now.getDay());
    text += ';';
    text += aeris::numberToString(now.getHours());
    return text;
}

// Whole minutes come first, so 9 min 59 s is "9" and falls in no gap before the 10 - 15 band. From
// 10 on, the first band whose upper bound lies above the value wins: 15 gives "15 - 20", not "10 -
// 15". The table must therefore stay in rising order, and exactly 240 already gives "> 240".
std::string QKMetrionWrapper::getTimeCategory(double ms) {
    const double minutes = std::trunc(ms / 60000);
    if (minutes <= 9) return aeris::numberToString(minutes);
    struct Band {
        double below;
        const char* text;
    };
    static constexpr Band kBands[] = {{15, "10 - 15"}, {20, "15 - 20"}, {30, "20 - 30"},   {45, "30 - 45"},
                                      {60, "45 - 60"}, {90, "60 - 90"}, {120, "90 - 120"}, {240, "120 - 240"}};
    for (const auto& band : kBands)
        if (minutes < band.below) return band.text;
    return "> 240";
}

void QKMetrionWrapper::showOptinDialog(const std::shared_ptr<QKDialogPanelHost>& host,
                                       const std::shared_ptr<neb::NEBStateMessage>& stateMessage) {
    // Stored before the panel opens, so that an answer arriving while openDialog() runs would
    // already find the host and the message.
    iStatusMessage = stateMessage;
    iDialogHost = host;
    host->openDialog(PANEL_MODULE_ID, sharedAs<neb::NEBMessageHandler>());
    host->setObjectText(PANEL_MODULE_ID, "titleText", getDialogTitle());
    host->setObjectText(PANEL_MODULE_ID, "messageText", getDialogText());
}

bool QKMetrionWrapper::controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == "yes" || selector == "no") {
        if (iWrapper) iWrapper->restartOptInWorkflowWithValue(selector == "yes" ? OPT_IN : OPT_OUT, false, -1);
        // Moving the host out first makes isDialogOpen() false before closeDialog() runs, and a
        // repeated answer finds no host to close.
        if (const auto host = std::move(iDialogHost)) host->closeDialog(PANEL_MODULE_ID);
        sendComplete();
        return true;
    }
    if (selector == "learnMore") {
        aeris::navigateToURL(aeris::URLRequest(getAnalyticsLearnMoreUrl()));
        return true;
    }
    return false;
}

void QKMetrionWrapper::sendComplete() {
    // Taking the message out of the field means it is sent at most once; null is normal, as
    // showOptinDialog() may be called without one.
    const auto message = std::move(iStatusMessage);
    if (!message) return;
    message->set_state(STATE_COMPLETE);
    message->send();
}

std::string QKMetrionWrapper::getDialogTitle() const {
    return QKUtils::localized("$$$/QKMetrionWrapper/TrackingTitle=Help us improve our products");
}

std::string QKMetrionWrapper::getDialogText() const {
    if (isApplicationBundle())
        return QKUtils::localized(
            "$$$/QKMetrionWrapper/TrackingGlobalMessage=In order to help us improve Orvane Tapline (Montagio, "
            "Showcast, Notiva, Chromatix, Pictorix Go, Wirefox), we would like to periodically send anonymous, "
            "non-personalized usage data back to Orvane.");
    return QKUtils::localized(
        "$$$/QKMetrionWrapper/TrackingLocalMessage=In order to help us improve Orvane Pictorix Go, we would like to "
        "periodically send anonymous, non-personalized usage data back to Orvane.");
}

std::string QKMetrionWrapper::getAnalyticsLearnMoreUrl() {
    if (isApplicationBundle())
        return QKUtils::localized("$$$/GoURL/LearnMoreTapset=https://www.orvane.example/go/tapline-usage");
    return QKUtils::localized("$$$/GoURL/LearnMorePictogo=https://www.orvane.example/go/pictorix-go-usage");
}

bool QKMetrionWrapper::isApplicationBundle() { return QKUtils::isApplicationBundle(); }

aeris::Value QKMetrionWrapper::getEulaAndOptInState() {
    const auto& get = TallyscopeClient::hooks().getEulaAndOptInState;
    if (get) return get();
    return aeris::Value::map(
        {{"eulaEnabled", true}, {"optInEnabled", true}, {"optInValue", OPT_UNKNOWN}, {"optInWasLocal", false}});
}

// instance() creates the wrapper if need be, so the hook may be handed a null client when setup()
// has not run; without a hook nothing is saved and the result is false.
bool QKMetrionWrapper::saveEulaAndOptInState(const aeris::Value& state, const aeris::Value& answers) {
    const auto& save = TallyscopeClient::hooks().saveEulaAndOptInState;
    return save ? save(state, answers, instance()->tracker()) : false;
}

}  // namespace utils
