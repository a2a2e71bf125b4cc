#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "aeris/core/Value.h"
#include "neb/core/NEBMessageHandler.h"

namespace neb {
class NEBStateMessage;
}

namespace utils {

class QKDialogPanelHost;
class TallyscopeClient;

// The application's one contact with the analytics client: device and application
// properties gathered at set-up, one operation per kind of usage event, the opt-in value
// and the opt-in dialog's answers.
//
// Nothing reaches the client before the user has opted in: every event, page and
// property (the visitor id among them) waits for the opt-in value 1. Properties name the
// machine's model class and never a host or user name, a token or a path.
//
// The opt-in dialog is the panel module PANEL_MODULE_ID, shown through a dialog host
// (the panel system's container view); its buttons send "yes", "no" and "learnMore".
// Main thread only.
class QKMetrionWrapper : public neb::NEBMessageHandler {
public:
    static constexpr const char* STATE_COMPLETE = "QKMetrionWrapper_complete";
    static constexpr std::int32_t OPT_UNKNOWN = -1;
    static constexpr std::int32_t OPT_IN = 1;
    static constexpr std::int32_t OPT_OUT = 0;
    static constexpr const char* QK_KOVEL_ID_STRING = "-KOVEL";
    static constexpr const char* APP_NAME = "Nuvro";
    static constexpr const char* APP_CODE = "pictogo";
    static constexpr const char* PANEL_MODULE_ID = "metrionPanelModule";

    static std::shared_ptr<QKMetrionWrapper> instance();
    static void resetForTesting() { cInstance.reset(); }

    // Gathers the properties and starts the client (once, before any dialog).
    void setup();
    std::shared_ptr<TallyscopeClient> tracker() const { return iWrapper; }
    std::string toskAppCode() const { return APP_CODE; }
    std::string toskPlatform() const { return getPlatform(true); }
    const std::string& platform() const { return iPlatform; }
    const std::string& screenRes() const { return iScreenRes; }
    const std::string& density() const { return iDensity; }
    const std::string& inches() const { return iInches; }

    void trackLaunch();
    void trackExit();
    void trackForeground();
    // "Enter Background", then the page "Foreground Time: <category> min".
    void trackBackground();
    void trackShareEmail();
    void trackShareService(const std::string& service);
    void trackAssetUpload();
    void trackAssetViewed();
    void trackAssetDownload();
    // An application page with the common properties (they win over the caller's).
    void trackAppSpecific(const std::string& pageName, aeris::Value props = nullptr);
    void trackGlobal(const std::string& eventName, const aeris::Value& props = nullptr);

    std::int32_t getOptin() const;
    void setOptin(std::int32_t value, bool forceTrack = true);

    // Opens the dialog; the message is answered with STATE_COMPLETE once it is answered.
    void showOptinDialog(const std::shared_ptr<QKDialogPanelHost>& host,
                         const std::shared_ptr<neb::NEBStateMessage>& stateMessage = nullptr);
    // The dialog's set-up (its texts) and its buttons; other selectors answer false.
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& message) override;
    bool isDialogOpen() const { return iDialogHost != nullptr; }
    std::string getDialogTitle() const;
    std::string getDialogText() const;
    static std::string getAnalyticsLearnMoreUrl();
    static bool isApplicationBundle();
    static aeris::Value getEulaAndOptInState();
    static bool saveEulaAndOptInState(const aeris::Value& state, const aeris::Value& answers);
    static bool isDebug();
    static bool wantsTrace();

    std::string getPlatform(bool shortForm) const;
    static std::string getTimeCategory(double ms);
    // Local weekday (0 Sunday) and hour joined by ";".
    static std::string getTimeParting();

    std::string className() const override { return "QKMetrionWrapper"; }

private:
    bool optedIn() const;
    void trackEvent(const char* eventName, aeris::Value props = nullptr);
    void setCommonProps(aeris::Value& props);
    void sendComplete();

    std::shared_ptr<TallyscopeClient> iWrapper;
    bool iDebug = false;
    bool iTrace = false;
    std::optional<std::string> iDeviceID;
    std::string iAppVersion;
    std::string iAppLanguage;
    std::string iPlatform;
    std::string iModel;
    std::string iOS;
    std::string iFlarionVersion;
    std::string iLanguage;
    std::string iScreenRes;
    std::string iDensity = "N/A";
    std::string iInches = "N/A";
    std::string iTabletType = "N/A";
    std::string iApplicationId;
    std::int32_t iForegroundTime = 0;
    std::shared_ptr<neb::NEBStateMessage> iStatusMessage;
    std::shared_ptr<QKDialogPanelHost> iDialogHost;

    static inline std::shared_ptr<QKMetrionWrapper> cInstance;
};

}  // namespace utils
