#include "push/PushEvents.h"

namespace sv::push {

namespace {

std::string flags(const aeris::Event& e) {
    return " type=" + e.type() + " bubbles=" + (e.bubbles() ? "true" : "false") +
           " cancelable=" + (e.cancelable() ? "true" : "false");
}

}  // namespace

const PushNetworkState PushNetworkState::UNKNOWN("unknown");
const PushNetworkState PushNetworkState::OFFLINE("offline");
const PushNetworkState PushNetworkState::WIFI("wifi");
const PushNetworkState PushNetworkState::MOBILE("mobile");

std::shared_ptr<aeris::Event> PushNotificationRegistrationEvent::clone() const {
    return std::make_shared<PushNotificationRegistrationEvent>(*this);
}
std::string PushNotificationRegistrationEvent::toString() const {
    return "[PushNotificationRegistrationEvent" + flags(*this) + "]";
}

std::shared_ptr<aeris::Event> PushNotificationAvailabilityEvent::clone() const {
    return std::make_shared<PushNotificationAvailabilityEvent>(*this);
}
std::string PushNotificationAvailabilityEvent::toString() const {
    return "[PushNotificationAvailabilityEvent" + flags(*this) + "]";
}

std::shared_ptr<aeris::Event> PushNotificationEvent::clone() const {
    return std::make_shared<PushNotificationEvent>(*this);
}
std::string PushNotificationEvent::toString() const { return "[PushNotificationEvent" + flags(*this) + "]"; }

std::shared_ptr<aeris::Event> PushNotificationErrorEvent::clone() const {
    return std::make_shared<PushNotificationErrorEvent>(*this);
}
std::string PushNotificationErrorEvent::toString() const {
    return "[PushNotificationErrorEvent" + flags(*this) + " code=" + std::to_string(m_code) + " text=" + m_text + "]";
}

}  // namespace sv::push
