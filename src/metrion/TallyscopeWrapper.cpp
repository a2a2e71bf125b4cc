#include "metrion/TallyscopeWrapper.h"

#include <cmath>

#include "aeris/core/Date.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/io/Capabilities.h"
#include "aeris/net/URLMonitor.h"
#include "aeris/net/URLRequest.h"
#include "extension/QKExtensionWrapper.h"
#include "metrion/Tallyscope.h"
#include "metrion/TallyscopeOfflineQueue.h"
#include "metrion/TallyscopeSettings.h"
#include "neb/application/NEBApplication.h"
#include "neb/core/NEBConfiguration.h"

namespace metrion {

namespace {

std::string setting(const char* name) {
    const auto config = neb::NEBConfiguration::getConfig(name);
    return config ? config->get_value() : std::string();
}

bool hasOwn(const aeris::Value& props, const char* name) { return props.isMap() && props.has(name); }

}  // namespace

TallyscopeWrapper::Config TallyscopeWrapper::Config::fromSettings() {
    Config config;
    config.trackingServer = setting(SETTING_TRACKING_SERVER);
    config.visitorNamespace = setting(SETTING_VISITOR_NAMESPACE);
    config.globalRsid = setting(SETTING_GLOBAL_RSID);
    config.anonymousRsid = setting(SETTING_ANONYMOUS_RSID);
    config.globalQaRsid = setting(SETTING_GLOBAL_QA_RSID);
    config.anonymousQaRsid = setting(SETTING_ANONYMOUS_QA_RSID);
    config.appRsid = setting(SETTING_APP_RSID);
    config.appQaRsid = setting(SETTING_APP_QA_RSID);
    if (const auto app = neb::NEBApplication::get_instance()) {
        const aeris::Value version = app->getApplicationInfo().get("version");
        config.appVersion = version.isNullOrUndefined() ? "" : version.asString();
    }
    try {
        config.deviceId = extension::QKExtensionWrapper::get_instance()->getDeviceID();
    } catch (const std::exception&) {
        config.deviceId.clear();
    }
    config.transport = makeURLLoaderTransport();
    return config;
}

TallyscopeWrapper::TallyscopeWrapper(const std::string& appName, const std::string& mode, Config config)
    : iAppName(appName), iMode(mode), iConfig(std::move(config)), iTracker(std::make_shared<Tallyscope>()) {
    if (!iConfig.wallClock) iConfig.wallClock = [] { return aeris::Date().getTime(); };
    if (!iConfig.transport) iConfig.transport = makeURLLoaderTransport();
    iTracker->wallClock = iConfig.wallClock;
    if (iConfig.random) iTracker->random = iConfig.random;
    iTracker->screenWidth = aeris::Capabilities::screenResolutionX();
    iTracker->screenHeight = aeris::Capabilities::screenResolutionY();
    iQueue = std::make_unique<TallyscopeOfflineQueue>(iTracker, iConfig.transport,
                                                      TallyscopeSettings::folder() /
                                                          TallyscopeOfflineQueue::OFFLINE_DATA_FOLDER_PREFIX_NAME);
    iQueue->wallClock = iConfig.wallClock;
    iVisitorId = TallyscopeSettings::hash(iConfig.deviceId);
    if (iConfig.onlineMonitor && configured()) {
        iOnlineMonitor = std::make_shared<aeris::URLMonitor>(aeris::URLRequest("https://" + iConfig.trackingServer + "/"));
        iOnlineMonitor->setPollInterval(iConfig.monitorPollMs);
        TallyscopeOfflineQueue* queue = iQueue.get();
        aeris::URLMonitor* monitor = iOnlineMonitor.get();
        iOnlineMonitor->addEventListener(aeris::StatusEvent::STATUS, [this, queue, monitor](const aeris::EventPtr&) {
            queue->isOnline = monitor->available();
            if (iOptIn != 1) return;
            if (queue->isOnline) {
                queue->startEventFlushing();
                queue->flushEvents(false);
            } else {
                queue->stopEventFlushing();
            }
        });
    }
}

TallyscopeWrapper::~TallyscopeWrapper() {
    if (iOnlineMonitor) iOnlineMonitor->stop();
}

void TallyscopeWrapper::install() {
    auto& hooks = utils::TallyscopeClient::hooks();
    hooks.create = [](const std::string& appName, const std::string&, const std::string& mode, bool) {
        return std::make_shared<TallyscopeWrapper>(appName, mode, Config::fromSettings());
    };
    hooks.getEulaAndOptInState = &TallyscopeWrapper::getEulaAndOptInState;
    hooks.saveEulaAndOptInState = &TallyscopeWrapper::saveEulaAndOptInState;
}

bool TallyscopeWrapper::configured() const {
    const bool prod = iMode == "prod";
    return !iConfig.trackingServer.empty() && !iConfig.visitorNamespace.empty() &&
           !(prod ? iConfig.globalRsid : iConfig.globalQaRsid).empty() &&
           !(prod ? iConfig.anonymousRsid : iConfig.anonymousQaRsid).empty() &&
           !(prod ? iConfig.appRsid : iConfig.appQaRsid).empty();
}

void TallyscopeWrapper::setupMetrion() {
    iTracker->set("visitorNamespace", iConfig.visitorNamespace);
    iTracker->set("trackingServer", iConfig.trackingServer);
    iTracker->set("currencyCode", "USD");
    iTracker->set("ssl", true);
    iTracker->set("channel", iAppName);
}

int TallyscopeWrapper::storedOptIn() {
    const aeris::Value value = TallyscopeSettings::readProp(OPT_IN_PREFS_FILE, OPT_IN_PREFS_KEY, -1);
    if (!value.isNumber() || std::isnan(value.asNumber()) || value.asNumber() < 0) return -1;
    return static_cast<int>(value.asNumber());
}

void TallyscopeWrapper::optInWorkflowStart() { iOptIn = storedOptIn(); }

aeris::Value TallyscopeWrapper::getEulaAndOptInState() {
    const aeris::Value eula = TallyscopeSettings::readProp(EULA_PREFS_FILE, EULA_PREFS_KEY, nullptr);
    const bool accepted = eula.isBool() && eula.asBool();
    const int optIn = storedOptIn();
    return aeris::Value::map({{"eulaEnabled", !accepted},
                              {"optInEnabled", optIn == -1},
                              {"optInValue", optIn},
                              {"optInWasLocal", optIn != -1}});
}

bool TallyscopeWrapper::saveEulaAndOptInState(const aeris::Value& state, const aeris::Value& answers,
                                              const std::shared_ptr<utils::TallyscopeClient>& wrapper) {
    const bool eulaShown = state.get("eulaEnabled").isBool() && state.get("eulaEnabled").asBool();
    if (eulaShown && !answers.get("wasEulaAccepted").asBool()) return false;
    if (eulaShown) {
        try {
            TallyscopeSettings::writeProp(EULA_PREFS_FILE, EULA_PREFS_KEY, true);
        } catch (const std::exception&) {
            // Asked again at the next start.
        }
    }
    const bool optInShown = state.get("optInEnabled").isBool() && state.get("optInEnabled").asBool();
    const int value = optInShown ? (answers.get("wasOptInAccepted").asBool() ? 1 : 0)
                                 : static_cast<int>(state.get("optInValue").isNumber() ? state.get("optInValue").asNumber() : -1);
    if (wrapper) wrapper->restartOptInWorkflowWithValue(value, false, -1);
    return true;
}

void TallyscopeWrapper::restartOptInWorkflowWithValue(int value, bool isChangedFromSettings, int forceTrack) {
    if (value < 0) return;
    const int stored = storedOptIn();
    iOptIn = value;
    if (iOptIn != 1) {
        // A refusal sends nothing and keeps nothing.
        iQueue->stopEventFlushing();
        iQueue->removeAnalyticsData();
        if (iOnlineMonitor) iOnlineMonitor->stop();
    } else {
        iQueue->startEventFlushing();
        if (iOnlineMonitor) iOnlineMonitor->start();
        const bool record = !isChangedFromSettings && (forceTrack > 0 || (forceTrack < 0 && stored != value));
        if (record) trackOptInInformation();
    }
    if (stored == value) return;
    try {
        TallyscopeSettings::writeProp(OPT_IN_PREFS_FILE, OPT_IN_PREFS_KEY, iOptIn);
    } catch (const std::exception&) {
        // The answer holds for this run; the dialog asks again at the next start.
    }
}

void TallyscopeWrapper::trackOptInInformation() {
    if (!configured()) return;
    aeris::Value props = aeris::Value::map({{"prop21", iAppName},
                                            {"prop22", getPlatform()},
                                            {"prop23", iConfig.appVersion},
                                            {"prop27", libVersion},
                                            {"eVar21", iAppName},
                                            {"eVar22", getPlatform()},
                                            {"eVar23", iConfig.appVersion},
                                            {"eVar27", libVersion},
                                            {"pageName", OPT_IN_PAGE}});
    queueEvent(iMode == "prod" ? iConfig.anonymousRsid : iConfig.anonymousQaRsid, std::move(props), true);
}

void TallyscopeWrapper::queueEvent(const std::string& account, aeris::Value props, bool forceFlush) {
    TallyscopeWrapperEvent event;
    event.timestamp = iConfig.wallClock();
    event.account = account;
    event.extraData = std::move(props);
    iQueue->pushEvent(std::move(event));
    iQueue->flushEvents(forceFlush);
}

std::string TallyscopeWrapper::buildPageName(const std::string& name) const {
    return iAppName + ":" + getPlatform() + ":" + name;
}

void TallyscopeWrapper::setCommonProps(aeris::Value& props) const {
    props.set("channel", iAppName);
    props.set("prop21", iAppName);
    props.set("prop22", getPlatform());
    props.set("prop23", iConfig.appVersion);
    props.set("prop27", libVersion);
    props.set("eVar21", iAppName);
    props.set("eVar22", getPlatform());
    props.set("eVar23", iConfig.appVersion);
    props.set("eVar27", libVersion);
    props.set("visitorID", iVisitorId);
}

void TallyscopeWrapper::addSuccessEvent(aeris::Value& props, const std::string& eventName) {
    if (!props.has("events")) {
        props.set("events", eventName);
        return;
    }
    const std::string events = props.get("events").asString();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = events.find(',', start);
        if (events.substr(start, comma == std::string::npos ? std::string::npos : comma - start) == eventName) return;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    props.set("events", events + "," + eventName);
}

void TallyscopeWrapper::mangleLaunch(aeris::Value& props) {
    const aeris::Value stored = TallyscopeSettings::readProp(OPT_IN_PREFS_FILE, STARTUP_VERSIONS_PREFS_KEY, "");
    const std::string* version = nullptr;
    std::string text;
    if (stored.isString()) {
        text = stored.asString();
        version = &text;
    }
    const char* page = EVENT_LAUNCH;
    const char* success = "event23";
    if (!version || *version != iConfig.appVersion) {
        page = version && version->empty() ? EVENT_FIRST_LAUNCH_INSTALL : EVENT_FIRST_LAUNCH_UPDATE;
        success = version && version->empty() ? "event21" : "event22";
        try {
            TallyscopeSettings::writeProp(OPT_IN_PREFS_FILE, STARTUP_VERSIONS_PREFS_KEY, iConfig.appVersion);
        } catch (const std::exception&) {
            // The launch still counts; the next one may be told as new again.
        }
    }
    props.set("pageName", buildPageName(page));
    addSuccessEvent(props, success);
}

void TallyscopeWrapper::track(const std::string& eventName, const aeris::Value& props, bool addAppSuite) {
    if (iOptIn != 1 || !configured()) return;
    const bool service = eventName == EVENT_ASSET_SHARE_SERVICE;
    const bool cloud = eventName == EVENT_ASSET_UPLOAD || eventName == EVENT_ASSET_DOWNLOAD;
    if (service && (!hasOwn(props, "prop24") || !hasOwn(props, "prop25"))) return;
    if (cloud && !hasOwn(props, "prop26")) return;
    const bool prod = iMode == "prod";
    std::string account = prod ? iConfig.globalRsid : iConfig.globalQaRsid;
    if (addAppSuite) account += "," + (prod ? iConfig.appRsid : iConfig.appQaRsid);
    aeris::Value vars = props.isMap() ? props.clone() : aeris::Value::map();
    setCommonProps(vars);
    struct Rule {
        const char* event;
        const char* success;
    };
    static constexpr Rule kRules[] = {{EVENT_ASSET_SHARE_EMAIL, "event24"}, {EVENT_ASSET_SHARE_SERVICE, "event25"},
                                      {EVENT_ASSET_UPLOAD, "event26"},      {EVENT_ASSET_DOWNLOAD, "event27"},
                                      {EVENT_ASSET_VIEWED, "event28"},      {EVENT_FOREGROUND, "event29"},
                                      {EVENT_BACKGROUND, "event30"}};
    vars.set("pageName", buildPageName(eventName));
    if (eventName == EVENT_LAUNCH) mangleLaunch(vars);
    for (const Rule& rule : kRules) {
        if (eventName != rule.event) continue;
        if (service) {
            vars.set("eVar24", vars.get("prop24").asString());
            vars.set("eVar25", vars.get("prop25").asString());
            vars.set("pageName", buildPageName(eventName) + ":" + vars.get("prop24").asString() +
                                     vars.get("prop25").asString());
        } else if (cloud) {
            vars.set("eVar26", vars.get("prop26").asString());
            vars.set("pageName", buildPageName(eventName) + ":" + vars.get("prop26").asString());
        }
        addSuccessEvent(vars, rule.success);
    }
    queueEvent(account, std::move(vars), true);
}

void TallyscopeWrapper::trackApp(const aeris::Value& props) {
    if (iOptIn != 1 || !configured()) return;
    aeris::Value vars = props.isMap() ? props.clone() : aeris::Value::map();
    vars.set("visitorID", iVisitorId);
    queueEvent(iMode == "prod" ? iConfig.appRsid : iConfig.appQaRsid, std::move(vars), true);
}

}  // namespace metrion
