#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "aeris/core/Value.h"
#include "utils/TallyscopeClient.h"

namespace aeris {
class URLMonitor;
}

namespace metrion {

class Tallyscope;
class TallyscopeOfflineQueue;
class TallyscopeTransport;

// The analytics facade and its opt-in and terms workflow. Nothing is queued or sent before
// the user has agreed, nor after a refusal or a switch-off (which deletes what waits);
// the only hit that does not carry the user's pages is the anonymous "opt-in" record of
// the agreement itself. Answers are read only from the private settings files; a damaged
// file counts as no answer. Hosts, report suites and the namespace are deployment
// settings without built-in values: while one is missing nothing is queued.
class TallyscopeWrapper : public utils::TallyscopeClient, public std::enable_shared_from_this<TallyscopeWrapper> {
public:
    static constexpr const char* OPT_IN_PAGE = "opt-in";
    static constexpr const char* OPT_IN_PREFS_FILE = "com.orvane.tracking";
    static constexpr const char* OPT_IN_PREFS_KEY = "com.orvane.tracking.optin";
    static constexpr const char* EULA_PREFS_FILE = "com.orvane.eula";
    static constexpr const char* EULA_PREFS_KEY = "com.orvane.eulaaccepted";
    static constexpr const char* STARTUP_VERSIONS_PREFS_KEY = "com.orvane.tracking.versions";
    static constexpr const char* EVENT_FIRST_LAUNCH_INSTALL = "First Launch: New";
    static constexpr const char* EVENT_FIRST_LAUNCH_UPDATE = "First Launch: Update";
    static constexpr const char* libVersion = "3.4.4";

    // Names of the deployment settings (NEBConfiguration entries).
    static constexpr const char* SETTING_TRACKING_SERVER = "metrionTrackingServer";
    static constexpr const char* SETTING_VISITOR_NAMESPACE = "metrionVisitorNamespace";
    static constexpr const char* SETTING_GLOBAL_RSID = "metrionGlobalSuite";
    static constexpr const char* SETTING_ANONYMOUS_RSID = "metrionAnonymousSuite";
    static constexpr const char* SETTING_GLOBAL_QA_RSID = "metrionGlobalQASuite";
    static constexpr const char* SETTING_ANONYMOUS_QA_RSID = "metrionAnonymousQASuite";
    static constexpr const char* SETTING_APP_RSID = "metrionAppSuite";
    static constexpr const char* SETTING_APP_QA_RSID = "metrionAppQASuite";

    struct Config {
        std::string trackingServer;
        std::string visitorNamespace;
        std::string globalRsid, anonymousRsid, globalQaRsid, anonymousQaRsid, appRsid, appQaRsid;
        std::string appVersion;
        std::string deviceId;
        std::shared_ptr<TallyscopeTransport> transport;
        std::function<double()> wallClock;
        std::function<double()> random;
        // Watch the collection host and send only while it answers.
        bool onlineMonitor = true;
        double monitorPollMs = 5000;
        // From the deployment settings and the running application.
        static Config fromSettings();
    };

    TallyscopeWrapper(const std::string& appName, const std::string& mode, Config config);
    ~TallyscopeWrapper() override;

    // Makes the shell's analytics wrapper reach this client.
    static void install();

    void setupMetrion() override;
    void optInWorkflowStart() override;
    std::string visitorId() const override { return iVisitorId; }
    int optIn() const override { return iOptIn; }
    void track(const std::string& eventName, const aeris::Value& props, bool addAppSuite) override;
    void trackApp(const aeris::Value& props) override;
    void restartOptInWorkflowWithValue(int value, bool isChangedFromSettings, int forceTrack) override;

    static aeris::Value getEulaAndOptInState();
    static bool saveEulaAndOptInState(const aeris::Value& state, const aeris::Value& answers,
                                      const std::shared_ptr<utils::TallyscopeClient>& wrapper);

    std::string getPlatform() const { return "Linux"; }
    std::string buildPageName(const std::string& name) const;
    static void addSuccessEvent(aeris::Value& props, const std::string& eventName);
    bool configured() const;

    Tallyscope& tracker() { return *iTracker; }
    TallyscopeOfflineQueue& queue() { return *iQueue; }
    // Null when not watched (no host, or switched off in the configuration).
    aeris::URLMonitor* onlineMonitor() const { return iOnlineMonitor.get(); }

private:
    void setCommonProps(aeris::Value& props) const;
    void mangleLaunch(aeris::Value& props);
    void trackOptInInformation();
    void queueEvent(const std::string& account, aeris::Value props, bool forceFlush);
    static int storedOptIn();

    std::string iAppName;
    std::string iMode;
    Config iConfig;
    std::string iVisitorId;
    int iOptIn = -1;
    std::shared_ptr<Tallyscope> iTracker;
    std::unique_ptr<TallyscopeOfflineQueue> iQueue;
    std::shared_ptr<aeris::URLMonitor> iOnlineMonitor;
};

}  // namespace metrion
