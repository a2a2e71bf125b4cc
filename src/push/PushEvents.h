#pragma once

#include <memory>
#include <string>

#include "aeris/core/Event.h"
#include "aeris/core/Value.h"

// The push library's events (all made not bubbling, not cancelable) and its network
// states. Registration events go out on the notifier, the others on the facade.
namespace sv::push {

class PushNotificationRegistrationEvent : public aeris::Event {
public:
    static constexpr const char* REGISTER = "register";
    static constexpr const char* UNREGISTER = "unregister";
    explicit PushNotificationRegistrationEvent(std::string type, bool bubbles = false, bool cancelable = false)
        : Event(std::move(type), bubbles, cancelable) {}
    std::shared_ptr<aeris::Event> clone() const override;
    std::string className() const override { return "PushNotificationRegistrationEvent"; }
    std::string toString() const override;
};

class PushNotificationAvailabilityEvent : public aeris::Event {
public:
    static constexpr const char* PUSH_AVAILABILE = "pushAvailable";
    static constexpr const char* PUSH_NOT_AVAILABILE = "pushNotAvailable";
    static constexpr const char* NETWORK_NOT_AVAILABLE = "networkNotAvailable";
    explicit PushNotificationAvailabilityEvent(std::string type, bool bubbles = false, bool cancelable = false)
        : Event(std::move(type), bubbles, cancelable) {}
    std::shared_ptr<aeris::Event> clone() const override;
    std::string className() const override { return "PushNotificationAvailabilityEvent"; }
    std::string toString() const override;
};

// Something under the watched cloud paths changed; it does not say what.
class PushNotificationEvent : public aeris::Event {
public:
    static constexpr const char* NOTIFIED = "pushNotified";
    explicit PushNotificationEvent(std::string type, bool bubbles = false, bool cancelable = false)
        : Event(std::move(type), bubbles, cancelable) {}
    std::shared_ptr<aeris::Event> clone() const override;
    std::string className() const override { return "PushNotificationEvent"; }
    std::string toString() const override;
};

class PushNotificationErrorEvent : public aeris::Event {
public:
    static constexpr const char* ERROR = "pushError";

    static constexpr int UNSPECIFIED_ERROR = -1;
    static constexpr int REGISTRATION_ERROR = 0;
    static constexpr int UNREGISTRATION_ERROR = 1;
    static constexpr int SERVICE_NOT_AVAILABLE = 4;
    static constexpr int ACCOUNT_MISSING = 5;
    static constexpr int AUTHENTICATION_FAILED = 6;
    static constexpr int TOO_MANY_REGISTRATIONS = 7;
    static constexpr int INVALID_SENDER = 8;
    static constexpr int PHONE_REGISTRATION_ERROR = 9;
    static constexpr int ORVANE_SKY_VAULT_FAILED_TO_REGISTER = 20;
    static constexpr int ORVANE_SKY_VAULT_FAILED_TO_UNREGISTER = 21;

    explicit PushNotificationErrorEvent(std::string type, bool bubbles = false, bool cancelable = false,
                                        int code = UNSPECIFIED_ERROR, std::string text = "")
        : Event(std::move(type), bubbles, cancelable), m_code(code), m_text(std::move(text)) {}
    int code() const { return m_code; }
    const std::string& text() const { return m_text; }
    std::shared_ptr<aeris::Event> clone() const override;
    std::string className() const override { return "PushNotificationErrorEvent"; }
    std::string toString() const override;

private:
    int m_code;
    std::string m_text;
};

// A bound property changed (kind "update"): sent only when the value did change and
// someone listens.
class PropertyChangeEvent : public aeris::Event {
public:
    static constexpr const char* PROPERTY_CHANGE = "propertyChange";

    PropertyChangeEvent(std::string property, aeris::Value oldValue, aeris::Value newValue)
        : Event(PROPERTY_CHANGE), property(std::move(property)), oldValue(std::move(oldValue)),
          newValue(std::move(newValue)) {}
    std::string kind = "update";
    std::string property;
    aeris::Value oldValue, newValue;
    std::weak_ptr<aeris::Object> source;
    std::shared_ptr<aeris::Event> clone() const override { return std::make_shared<PropertyChangeEvent>(*this); }
    std::string className() const override { return "PropertyChangeEvent"; }
};

// The four states, compared by identity: no other instances exist.
class PushNetworkState {
public:
    static const PushNetworkState UNKNOWN;
    static const PushNetworkState OFFLINE;
    static const PushNetworkState WIFI;
    static const PushNetworkState MOBILE;

    const std::string& toString() const { return m_type; }
    PushNetworkState(const PushNetworkState&) = delete;
    PushNetworkState& operator=(const PushNetworkState&) = delete;

private:
    explicit PushNetworkState(std::string type) : m_type(std::move(type)) {}
    std::string m_type;
};

}  // namespace sv::push
