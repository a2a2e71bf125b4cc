#pragma once

#include <memory>
#include <optional>
#include <string>

#include "aeris/core/EventDispatcher.h"
#include "aeris/core/ListenerId.h"
#include "aeris/core/Value.h"
#include "aeris/ext/ExtensionContext.h"

namespace sv::push {

class PushNetworkState;
class PushNotificationExtension;

// The platform half of the push library: one notifier at a time belongs to the facade,
// which forwards its settings here, listens for "register"/"unregister" on it and reads
// its ids and network state. Native calls go through the push extension's context by
// name; the notifier's other events go out on the facade.
//
// The properties are observable: a setter that changes the value dispatches a
// PropertyChangeEvent on the notifier, only when someone listens. Main thread only;
// held by std::shared_ptr; the facade is held weakly.
class PushNotifier : public aeris::EventDispatcher {
public:
    static constexpr int MODE_PUSH = 0;
    static constexpr int MODE_POLL = 1;
    static constexpr int NETWORK_STATUS_OFFLINE = 0;
    static constexpr int NETWORK_STATUS_WIFI = 1;
    static constexpr int NETWORK_STATUS_MOBILE = 2;

    ~PushNotifier() override;

    virtual void registerDevice(int sleepTime = 0) { (void)sleepTime; }
    virtual void registrationComplete(bool success) { (void)success; }
    virtual void unregistrationComplete(bool success) { (void)success; }
    virtual void unregister() {}
    virtual std::string getPreference(const std::string& key) { (void)key; return ""; }
    virtual void setPreference(const std::string& key, const std::string& value) { (void)key; (void)value; }
    virtual void checkAvailability() {}
    // Ends what the notifier keeps running (timers, requests); the facade calls it when it
    // replaces or drops the notifier.
    virtual void stop() {}
    // The native "log": the parameters joined by single spaces.
    void log(int level, const std::vector<aeris::Value>& parameters);
    // From native "getNetworkState": 0 offline, 1 Wi-Fi, 2 mobile, else unknown.
    const PushNetworkState& networkState();
    virtual std::string deviceId() { return ""; }

    bool debug() const { return m_debug; }
    void setDebug(bool v);
    const std::string& type() const { return m_type; }
    void setType(const std::string& v);
    int mode() const { return m_mode; }
    void setMode(int v);
    const std::optional<std::string>& pushPattern() const { return m_pushPattern; }
    void setPushPattern(const std::optional<std::string>& v);
    const std::optional<std::string>& senderEmail() const { return m_senderEmail; }
    void setSenderEmail(const std::optional<std::string>& v);
    const std::optional<std::string>& accessToken() const { return m_accessToken; }
    virtual void setAccessToken(const std::optional<std::string>& v);
    int availabilityInterval() const { return m_availabilityInterval; }
    void setAvailabilityInterval(int v);
    bool isRegistered() const { return m_isRegistered; }
    void setIsRegistered(bool v);
    const std::optional<std::string>& registrationId() const { return m_registrationId; }
    void setRegistrationId(const std::optional<std::string>& v);
    const std::optional<std::string>& serverEndpoint() const { return m_serverEndpoint; }
    void setServerEndpoint(const std::optional<std::string>& v);

    std::string className() const override { return "PushNotifier"; }

protected:
    // Subclasses pass themselves as `self`: any other object raises IllegalOperationError
    // "PushNotifier cannot be directly instantiated."; a null extension or context
    // "Invalid arguments passed into constructor.".
    PushNotifier(const void* self, const std::shared_ptr<PushNotificationExtension>& extension,
                 const std::shared_ptr<aeris::ExtensionContext>& extensionContext, const std::string& type, int mode);

    bool dispatchPushNotificationRegistrationEvent(const std::string& type);
    bool dispatchPushNotificationAvailabilityEvent(const std::string& type);
    bool dispatchPushNotificationErrorEvent(int code, const std::string& text);
    bool dispatchPushNotificationEvent(const std::string& type);

    template <class... A>
    aeris::Value callNative(const std::string& name, A&&... args);
    // A result counts as true unless it is false, 0, "", null or missing.
    static bool truthy(const aeris::Value& v);
    void changed(const std::string& property, const aeris::Value& oldValue, const aeris::Value& newValue);

    // The extension context's status and error events, for the native notifiers.
    void listenToContext();
    virtual void extensionStatusHandler(const std::string& level) { (void)level; }
    void extensionErrorHandler(const std::string& text);

    std::weak_ptr<PushNotificationExtension> m_extension;
    std::shared_ptr<aeris::ExtensionContext> m_extensionContext;

private:
    bool m_debug = false;
    std::string m_type;
    int m_mode = MODE_PUSH;
    std::optional<std::string> m_pushPattern;
    std::optional<std::string> m_senderEmail;
    std::optional<std::string> m_accessToken;
    bool m_isRegistered = false;
    std::optional<std::string> m_registrationId;
    int m_availabilityInterval = 600;
    std::optional<std::string> m_serverEndpoint;
    aeris::ListenerId m_statusListener{}, m_errorListener{};
};

template <class... A>
aeris::Value PushNotifier::callNative(const std::string& name, A&&... args) {
    return m_extensionContext->call(name, std::forward<A>(args)...);
}

// The cloud notification service's resource.
constexpr const char* NOTIFICATION_PATH = "/api/notification";

// The application id the native calls and tags carry.
std::string pushApplicationId();
aeris::Value optionalValue(const std::optional<std::string>& v);

}  // namespace sv::push
