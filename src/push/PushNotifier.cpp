#include "push/PushNotifier.h"

#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/io/NativeApplication.h"
#include "push/PushEvents.h"
#include "push/PushNotificationExtension.h"
#include "push/PushNotificationLogger.h"

namespace sv::push {

std::string pushApplicationId() { return aeris::NativeApplication::nativeApplication()->applicationID(); }

aeris::Value optionalValue(const std::optional<std::string>& v) {
    return v ? aeris::Value(*v) : aeris::Value::null();
}

PushNotifier::PushNotifier(const void* self, const std::shared_ptr<PushNotificationExtension>& extension,
                           const std::shared_ptr<aeris::ExtensionContext>& extensionContext, const std::string& type,
                           int mode) {
    if (self != this) throw aeris::IllegalOperationError("PushNotifier cannot be directly instantiated.");
    if (!extension || !extensionContext) throw aeris::IllegalOperationError("Invalid arguments passed into constructor.");
    m_extension = extension;
    m_extensionContext = extensionContext;
    setType(type);
    setMode(mode);
}

PushNotifier::~PushNotifier() {
    if (m_extensionContext) {
        m_extensionContext->removeEventListener(m_statusListener);
        m_extensionContext->removeEventListener(m_errorListener);
    }
}

void PushNotifier::changed(const std::string& property, const aeris::Value& oldValue, const aeris::Value& newValue) {
    if (!hasEventListener(PropertyChangeEvent::PROPERTY_CHANGE)) return;
    auto e = std::make_shared<PropertyChangeEvent>(property, oldValue, newValue);
    e->source = shared_from_this();
    dispatchEvent(e);
}

#define PUSH_OPTIONAL_PROPERTY(Setter, field, name)                      \
    void PushNotifier::Setter(const std::optional<std::string>& v) {    \
        if (v == field) return;                                          \
        auto old = optionalValue(field);                                 \
        field = v;                                                       \
        changed(name, old, optionalValue(v));                            \
    }
PUSH_OPTIONAL_PROPERTY(setPushPattern, m_pushPattern, "pushPattern")
PUSH_OPTIONAL_PROPERTY(setSenderEmail, m_senderEmail, "senderEmail")
PUSH_OPTIONAL_PROPERTY(setAccessToken, m_accessToken, "accessToken")
PUSH_OPTIONAL_PROPERTY(setRegistrationId, m_registrationId, "registrationId")
PUSH_OPTIONAL_PROPERTY(setServerEndpoint, m_serverEndpoint, "serverEndpoint")
#undef PUSH_OPTIONAL_PROPERTY

void PushNotifier::setDebug(bool v) {
    if (v == m_debug) return;
    m_debug = v;
    changed("debug", !v, v);
}
void PushNotifier::setType(const std::string& v) {
    if (v == m_type) return;
    auto old = m_type;
    m_type = v;
    changed("type", old, v);
}
void PushNotifier::setMode(int v) {
    if (v == m_mode) return;
    const int old = m_mode;
    m_mode = v;
    changed("mode", old, v);
}
void PushNotifier::setAvailabilityInterval(int v) {
    if (v == m_availabilityInterval) return;
    const int old = m_availabilityInterval;
    m_availabilityInterval = v;
    changed("availabilityInterval", old, v);
}
void PushNotifier::setIsRegistered(bool v) {
    if (v == m_isRegistered) return;
    m_isRegistered = v;
    changed("isRegistered", !v, v);
}

bool PushNotifier::truthy(const aeris::Value& v) {
    if (v.isNullOrUndefined()) return false;
    if (v.isBool()) return v.asBool();
    if (v.isNumber()) return v.asNumber() != 0;
    if (v.isString()) return !v.asString().empty();
    return true;
}

bool PushNotifier::dispatchPushNotificationRegistrationEvent(const std::string& type) {
    return dispatchEvent(std::make_shared<PushNotificationRegistrationEvent>(type));
}
bool PushNotifier::dispatchPushNotificationAvailabilityEvent(const std::string& type) {
    auto facade = m_extension.lock();
    return facade && facade->dispatchEvent(std::make_shared<PushNotificationAvailabilityEvent>(type));
}
bool PushNotifier::dispatchPushNotificationErrorEvent(int code, const std::string& text) {
    auto facade = m_extension.lock();
    return facade && facade->dispatchEvent(
                         std::make_shared<PushNotificationErrorEvent>(PushNotificationErrorEvent::ERROR, false, false, code, text));
}
bool PushNotifier::dispatchPushNotificationEvent(const std::string& type) {
    auto facade = m_extension.lock();
    return facade && facade->dispatchEvent(std::make_shared<PushNotificationEvent>(type));
}

void PushNotifier::log(int level, const std::vector<aeris::Value>& parameters) {
    std::string text;
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (i) text += ' ';
        if (!parameters[i].isNullOrUndefined()) text += parameters[i].asString();
    }
    callNative("log", level, pushApplicationId() + ":" + m_type, text);
}

const PushNetworkState& PushNotifier::networkState() {
    const aeris::Value n = callNative("getNetworkState", m_debug, pushApplicationId());
    const int code = n.isNumber() ? n.asInt() : -1;
    const PushNetworkState& state = code == NETWORK_STATUS_OFFLINE ? PushNetworkState::OFFLINE
                                    : code == NETWORK_STATUS_WIFI  ? PushNetworkState::WIFI
                                    : code == NETWORK_STATUS_MOBILE ? PushNetworkState::MOBILE
                                                                    : PushNetworkState::UNKNOWN;
    PushNotificationLogger::debug({"Network state: " + state.toString()});
    return state;
}

void PushNotifier::listenToContext() {
    std::weak_ptr<PushNotifier> weak = std::static_pointer_cast<PushNotifier>(shared_from_this());
    m_statusListener = m_extensionContext->addEventListener(aeris::StatusEvent::STATUS, [weak](const aeris::EventPtr& e) {
        auto self = weak.lock();
        auto status = std::dynamic_pointer_cast<aeris::StatusEvent>(e);
        if (self && status) self->extensionStatusHandler(status->level());
    });
    m_errorListener = m_extensionContext->addEventListener(aeris::ErrorEvent::ERROR, [weak](const aeris::EventPtr& e) {
        auto self = weak.lock();
        auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(e);
        if (self) self->extensionErrorHandler(error ? error->text() : "");
    });
}

void PushNotifier::extensionErrorHandler(const std::string& text) {
    dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::UNSPECIFIED_ERROR, text);
}

}  // namespace sv::push
