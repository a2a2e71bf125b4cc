#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/EventDispatcher.h"
#include "aeris/core/ListenerId.h"
#include "aeris/core/Value.h"
#include "aeris/net/LoadsInFlight.h"

namespace aeris {
class ExtensionContext;
class Timer;
class URLLoader;
}  // namespace aeris

namespace sv::push {

class PushNetworkState;
class PushNotifier;

class PushNotificationExtensionSingletonEnforcer {};

// The push library's one entry point: whether the platform has push, the one notifier
// for the platform over the push extension's context, the settings forwarded to it, the
// cloud registration ("/api/notification": POST with the subscription, DELETE to end it)
// whenever the notifier asks, and every outcome re-broadcast as an event here ("status"
// with code "Registration"/"Unregistration", "pushError", "pushNotified", ...).
//
// Platforms: "Android Linux" gets the C2DM notifier; "Orvane iOS" and this runtime's
// "Orvane Linux" the long-polling one. register() without a notifier (no extension)
// sends nothing and reports SERVICE_NOT_AVAILABLE; a new notifier stops the old one;
// unregister() sends one DELETE. A 401 reports AUTHENTICATION_FAILED once; the next
// access token registers again. A registration that fails on its way, or is refused with
// any other answer of 400 or more, is sent again after a pause that doubles from
// REGISTRATION_RETRY_FIRST_DELAY_MS up to REGISTRATION_RETRY_LONGEST_DELAY_MS (on the
// runtime's clock); the third failure in a row also reports
// ORVANE_SKY_VAULT_FAILED_TO_REGISTER, so that a client polls meanwhile. A registration,
// unregister() or registerAgain() ends the series. The token is sent in the Authorization header only and
// never logged. Main thread only.
class PushNotificationExtension : public aeris::EventDispatcher {
public:
    static constexpr int HTTP_STATUS_OK = 200;
    static constexpr int HTTP_STATUS_CREATED = 201;
    static constexpr int HTTP_STATUS_BAD_REQUEST = 400;
    static constexpr int HTTP_STATUS_NOT_AUTHENTICATED = 401;
    static constexpr int HTTP_STATUS_NOT_FOUND = 404;
    static constexpr int PUSH_TYPE_NATIVE = 1;
    static constexpr int PUSH_TYPE_LONG_POLLING = 2;
    static constexpr const char* DEFAULT_PUSH_PATTERN =
        "^/api/(collections|assets)((/[\\w\\-]+)|(/[\\w\\-]+/metadata/(name|modified|trashed)))?$";
    static constexpr const char* DEFAULT_SERVER_ENDPOINT = "notify.skyvault.orvane.com";
    static constexpr const char* DEFAULT_SENDER_EMAIL = "push@skyvault.orvane.com";
    static constexpr double REGISTRATION_RETRY_FIRST_DELAY_MS = 5000;
    static constexpr double REGISTRATION_RETRY_LONGEST_DELAY_MS = 300000;
    static constexpr int REGISTRATION_FAILURES_REPORTED_AT = 3;

    static std::shared_ptr<PushNotificationExtension> instance();
    static std::string version();

    // Only instance() has an enforcer; a null one raises IllegalOperationError.
    explicit PushNotificationExtension(const PushNotificationExtensionSingletonEnforcer* enforcer);
    ~PushNotificationExtension() override;

    void setNotificationType(int pushType = PUSH_TYPE_NATIVE);
    bool isAvailable() const;
    bool isInitialized() const { return m_nativePushImpl != nullptr; }
    void checkAvailability();
    void registerDevice(int sleepTime = 0);
    void unregister();
    void registerWithOrvaneSkyvault();
    void unregisterFromOrvaneSkyvault();
    // For a network that came back: a registration waiting out its pause after a failure
    // (and none on its way) is sent at once, and the series starts again.
    void registerAgain();

    std::string deviceId() const;
    const PushNetworkState& networkState() const;
    const std::shared_ptr<PushNotifier>& nativePushImpl() const { return m_nativePushImpl; }

    bool debug() const { return m_debug; }
    void setDebug(bool v);
    int pushAvailabilityInterval() const;
    void setPushAvailabilityInterval(int v);
    const std::optional<std::string>& pushPattern() const { return m_pushPattern; }
    void setPushPattern(const std::optional<std::string>& v);
    const std::optional<std::string>& senderEmail() const { return m_senderEmail; }
    void setSenderEmail(const std::optional<std::string>& v);
    const std::optional<std::string>& userId() const { return m_userId; }
    void setUserId(const std::optional<std::string>& v);
    const std::optional<std::string>& accessToken() const { return m_accessToken; }
    void setAccessToken(const std::optional<std::string>& v);
    std::string registrationId() const;
    bool isRegistered() const;
    // Registration requests not yet answered.
    std::size_t requestsInFlight() const { return m_inFlight.size(); }
    void setIsRegistered(bool v);
    const std::optional<std::string>& serverEndpoint() const { return m_serverEndpoint; }
    void setServerEndpoint(const std::optional<std::string>& v);

    // Drops the notifier (stopped) and the context: the state of a fresh process.
    static void resetForTesting();
    std::string className() const override { return "PushNotificationExtension"; }

private:
    std::shared_ptr<aeris::ExtensionContext> extensionContext();
    void guarded(void (PushNotificationExtension::*operation)(), const char* failure);
    void replaceNotifier(std::shared_ptr<PushNotifier> notifier);
    bool dispatchPushNotificationErrorEvent(int code, const std::string& text);
    void changed(const std::string& property, const aeris::Value& oldValue, const aeris::Value& newValue);
    std::shared_ptr<aeris::URLLoader> cloudRequest(const char* method, const std::string& body);
    void registrationStatus(int status);
    void registrationComplete(const std::string& reply);
    void registrationError(const std::string& text, int status);
    void scheduleRegistration();
    void cancelRegistrationRetry();
    void unregistrationStatus(int status);
    void unregistrationComplete();
    void unregistrationError(const std::string& text, int status);

    std::optional<std::string> m_userId;
    std::optional<std::string> m_accessToken;
    std::optional<std::string> m_serverEndpoint;
    std::optional<std::string> m_senderEmail;
    std::optional<std::string> m_pushPattern;
    int m_regOrvaneSkyvaultRegAttempts = 0;
    std::shared_ptr<aeris::Timer> m_registrationRetryTimer;
    bool m_debug = false;
    bool m_awaitingToken = false;
    std::shared_ptr<PushNotifier> m_nativePushImpl;
    std::shared_ptr<aeris::ExtensionContext> m_ext;
    aeris::ListenerId m_registerListener{}, m_unregisterListener{};
    // The requests in flight (a loader holds itself until it ends); closed on reset.
    aeris::LoadsInFlight m_inFlight;
};

}  // namespace sv::push
