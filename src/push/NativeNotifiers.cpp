#include <algorithm>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/io/EncryptedLocalStore.h"
#include "push/APNNotifier.h"
#include "push/C2DMNotifier.h"
#include "push/JSON.h"
#include "push/PushEvents.h"
#include "push/PushNotificationLogger.h"

namespace sv::push {

namespace {

// The "response" object of a native status level; null when the level is not JSON or has
// none (the handler then does nothing).
aeris::Value responseOf(const std::string& level) {
    try {
        const aeris::Value json = JSON::decode(level, true);
        if (json.isMap() && json["response"].isMap()) return json["response"];
    } catch (const JSONParseError&) {
        PushNotificationLogger::error({"JSON Parse Error: " + level});
    }
    return aeris::Value::null();
}

int eventCode(const aeris::Value& response) {
    const aeris::Value& code = response["event_code"];
    return code.isNumber() ? code.asInt() : 0;
}

std::string textOf(const aeris::Value& v) { return v.isNullOrUndefined() ? "" : v.asString(); }

void logRegisterCall(int sleepTime) {
    if (sleepTime < 1) PushNotificationLogger::debug({"Register called"});
    else PushNotificationLogger::debug({"Register called with sleep time of " + std::to_string(sleepTime) + " seconds"});
}

std::optional<std::string> stringResult(const aeris::Value& v) {
    return v.isString() ? std::optional<std::string>(v.asString()) : std::nullopt;
}

}  // namespace

// ---- APNNotifier ----

APNNotifier::APNNotifier(const std::shared_ptr<PushNotificationExtension>& extension,
                         const std::shared_ptr<aeris::ExtensionContext>& context)
    : PushNotifier(this, extension, context, "APN", MODE_PUSH) {}

std::shared_ptr<APNNotifier> APNNotifier::create(const std::shared_ptr<PushNotificationExtension>& extension,
                                                 const std::shared_ptr<aeris::ExtensionContext>& context) {
    auto n = std::make_shared<APNNotifier>(extension, context);
    n->listenToContext();
    return n;
}

void APNNotifier::registerDevice(int sleepTime) {
    logRegisterCall(sleepTime);
    callNative("register", debug(), optionalValue(pushPattern()));
}

void APNNotifier::unregister() {
    if (!truthy(callNative("unregister", debug())))
        dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::UNREGISTRATION_ERROR, "unregistration error");
}

void APNNotifier::extensionStatusHandler(const std::string& level) {
    const aeris::Value response = responseOf(level);
    if (!response.isMap()) return;
    switch (eventCode(response)) {
    case APN_EVENT_REGISTERED:
        setRegistrationId(stringResult(response["registration_id"]));
        dispatchPushNotificationRegistrationEvent(PushNotificationRegistrationEvent::REGISTER);
        break;
    case APN_EVENT_UNREGISTERED:
        setRegistrationId(std::string());
        dispatchPushNotificationRegistrationEvent(PushNotificationRegistrationEvent::UNREGISTER);
        break;
    case APN_EVENT_NOTIFIED: dispatchPushNotificationEvent(PushNotificationEvent::NOTIFIED); break;
    default:
        dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::UNSPECIFIED_ERROR, textOf(response["error"]));
    }
}

// ---- C2DMNotifier ----

C2DMNotifier::C2DMNotifier(const std::shared_ptr<PushNotificationExtension>& extension,
                           const std::shared_ptr<aeris::ExtensionContext>& context)
    : PushNotifier(this, extension, context, "C2DM", MODE_PUSH) {}

C2DMNotifier::~C2DMNotifier() { stop(); }

std::shared_ptr<C2DMNotifier> C2DMNotifier::create(const std::shared_ptr<PushNotificationExtension>& extension,
                                                   const std::shared_ptr<aeris::ExtensionContext>& context) {
    auto n = std::make_shared<C2DMNotifier>(extension, context);
    n->listenToContext();
    return n;
}

void C2DMNotifier::stop() {
    if (m_availabilityTimer) m_availabilityTimer->stop();
}

void C2DMNotifier::registerDevice(int sleepTime) {
    logRegisterCall(sleepTime);
    const aeris::Value r =
        callNative("register", debug(), pushApplicationId(), optionalValue(pushPattern()), optionalValue(senderEmail()), sleepTime);
    const int result = r.isNumber() ? r.asInt() : -1;
    m_regSleepTime = m_regSleepTime == 0 ? 60 : std::min(2 * m_regSleepTime, MAX_REGISTRATION_WAIT);
    if (result == REGISTRATION_ERROR) {
        dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::REGISTRATION_ERROR, "registration error");
    } else if (result == REGISTERED_WITH_GOOGLE) {
        const std::string id = getPreference(PREFS_REGISTRATION_KEY);
        setRegistrationId(id);
        if (!id.empty()) PushNotificationLogger::debug({"Registration id: " + id});
        const std::string stored = getPreference(PREFS_ACCESS_TOKEN_KEY);
        if (stored.empty() || stored != accessToken().value_or("")) {
            setIsRegistered(false);
            PushNotificationLogger::debug({"Re-register with the Orvane Sky Vault"});
            dispatchPushNotificationRegistrationEvent(PushNotificationRegistrationEvent::REGISTER);
        } else {
            setIsRegistered(true);
            checkAvailability();
        }
        callNative("dispatchPendingRequests", debug(), pushApplicationId());
    }
    if (availabilityInterval() > 0) {
        PushNotificationLogger::debug({"Starting C2DM availability timer"});
        // One timer, restarted with the current interval by each call.
        if (!m_availabilityTimer) {
            m_availabilityTimer = std::make_shared<aeris::Timer>(availabilityInterval() * 1000.0, 0);
            std::weak_ptr<C2DMNotifier> weak = std::static_pointer_cast<C2DMNotifier>(shared_from_this());
            m_availabilityTimer->addEventListener(aeris::TimerEvent::TIMER, [weak](const aeris::EventPtr&) {
                if (auto self = weak.lock()) self->checkAvailability();
            });
        }
        m_availabilityTimer->reset();
        m_availabilityTimer->setDelay(availabilityInterval() * 1000.0);
        m_availabilityTimer->start();
    }
}

void C2DMNotifier::unregister() {
    if (!truthy(callNative("unregister", debug(), pushApplicationId())))
        dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::UNREGISTRATION_ERROR, "unregistration error");
}

std::string C2DMNotifier::getPreference(const std::string& key) {
    if (key == PREFS_ACCESS_TOKEN_KEY) {
        auto bytes = aeris::EncryptedLocalStore::getItem(std::string("push.") + key);
        return bytes ? std::string(bytes->toString()) : "";
    }
    return stringResult(callNative("getPreferences", debug(), pushApplicationId(), key)).value_or("");
}

void C2DMNotifier::setPreference(const std::string& key, const std::string& value) {
    if (key == PREFS_ACCESS_TOKEN_KEY) {
        if (value.empty()) aeris::EncryptedLocalStore::removeItem(std::string("push.") + key);
        else aeris::EncryptedLocalStore::setItem(std::string("push.") + key, aeris::ByteArray(std::string_view(value)));
        return;
    }
    callNative("setPreferences", debug(), pushApplicationId(), key, value);
}

void C2DMNotifier::checkAvailability() {
    if (!isRegistered()) return;
    PushNotificationLogger::debug({"Checking if C2DM is availabile..."});
    callNative("isPushAvailable", debug(), pushApplicationId());
}

std::string C2DMNotifier::deviceId() {
    return stringResult(callNative("getDeviceId", debug(), pushApplicationId())).value_or("");
}

void C2DMNotifier::extensionStatusHandler(const std::string& level) {
    const aeris::Value response = responseOf(level);
    if (!response.isMap()) return;
    using E = PushNotificationErrorEvent;
    const std::string text = textOf(response["error"]);
    switch (eventCode(response)) {
    case C2DM_EVENT_REGISTERED:
        setRegistrationId(stringResult(response["registration_id"]));
        dispatchPushNotificationRegistrationEvent(PushNotificationRegistrationEvent::REGISTER);
        break;
    case C2DM_EVENT_UNREGISTERED:
        setRegistrationId(std::string());
        dispatchPushNotificationRegistrationEvent(PushNotificationRegistrationEvent::UNREGISTER);
        break;
    case C2DM_EVENT_NOTIFIED: dispatchPushNotificationEvent(PushNotificationEvent::NOTIFIED); break;
    case C2DM_EVENT_SERVICE_NOT_AVAILABLE:
        if (!isRegistered()) registerDevice(m_regSleepTime);
        break;
    case C2DM_EVENT_ACCOUNT_MISSING: dispatchPushNotificationErrorEvent(E::ACCOUNT_MISSING, text); break;
    case C2DM_EVENT_AUTHENTICATION_FAILED: dispatchPushNotificationErrorEvent(E::AUTHENTICATION_FAILED, text); break;
    case C2DM_EVENT_TOO_MANY_REGISTRATIONS: dispatchPushNotificationErrorEvent(E::TOO_MANY_REGISTRATIONS, text); break;
    case C2DM_EVENT_INVALID_SENDER: dispatchPushNotificationErrorEvent(E::INVALID_SENDER, text); break;
    case C2DM_EVENT_PHONE_REGISTRATION_ERROR: dispatchPushNotificationErrorEvent(E::PHONE_REGISTRATION_ERROR, text); break;
    case C2DM_EVENT_NETWORK_NOT_AVAILABLE:
        dispatchPushNotificationAvailabilityEvent(PushNotificationAvailabilityEvent::NETWORK_NOT_AVAILABLE);
        break;
    case C2DM_EVENT_C2DM_AVAILABLE:
        dispatchPushNotificationAvailabilityEvent(PushNotificationAvailabilityEvent::PUSH_AVAILABILE);
        break;
    case C2DM_EVENT_C2DM_NOT_AVAILABLE:
        dispatchPushNotificationAvailabilityEvent(PushNotificationAvailabilityEvent::PUSH_NOT_AVAILABILE);
        break;
    default: dispatchPushNotificationErrorEvent(E::UNSPECIFIED_ERROR, text);
    }
}

}  // namespace sv::push
