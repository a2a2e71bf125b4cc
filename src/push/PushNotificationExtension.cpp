#include "push/PushNotificationExtension.h"

#include <algorithm>
#include <regex>
#include <utility>

#include "aeris/core/ClassState.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/core/HTTPStatusEvent.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/ext/ExtensionContext.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/io/Capabilities.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLRequest.h"
#include "push/C2DMNotifier.h"
#include "push/JSON.h"
#include "push/LongPollingNotifier.h"
#include "push/PushEvents.h"
#include "push/PushNotificationLogger.h"

namespace sv::push {

namespace {

using Log = PushNotificationLogger;
constexpr const char* EXTENSION_ID = "aeris.com.orvane.sv.PushNotification";
constexpr const char* PREFS_ACCESS_TOKEN_KEY = "accessTokenKey";
constexpr unsigned VERSION_MAJOR = 1, VERSION_MINOR = 0, VERSION_REVISION = 0;
constexpr const char* CHANGE_KEYWORD = "$Change: 26836 $";

std::shared_ptr<PushNotificationExtension> s_instance;
const aeris::ClassState::Entry kFacadeState(&PushNotificationExtension::resetForTesting);

const char* const ANDROID = "Android Linux";

std::string asciiLower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// The token goes as the service issued it: "=" and "~" belong to a bearer token, and any
// rewriting makes another token (the runtime refuses a header with a line break).
std::string bearer(const std::optional<std::string>& token) { return "Bearer " + token.value_or(""); }

}  // namespace

std::shared_ptr<PushNotificationExtension> PushNotificationExtension::instance() {
    if (!s_instance) {
        const PushNotificationExtensionSingletonEnforcer enforcer;
        s_instance = std::make_shared<PushNotificationExtension>(&enforcer);
    }
    return s_instance;
}

void PushNotificationExtension::resetForTesting() {
    if (s_instance) {
        s_instance->m_inFlight.closeAll();
        s_instance->cancelRegistrationRetry();
        s_instance->replaceNotifier(nullptr);
        if (s_instance->m_ext) s_instance->m_ext->dispose();
    }
    s_instance.reset();
}

std::string PushNotificationExtension::version() {
    const std::string digits = std::regex_replace(CHANGE_KEYWORD, std::regex("\\D*(\\d*)\\D*"), "$1",
                                                  std::regex_constants::format_first_only);
    return std::to_string(VERSION_MAJOR) + "." + std::to_string(VERSION_MINOR) + "." +
           std::to_string(VERSION_REVISION) + "." + std::to_string(unsigned(std::stoul(digits)));
}

PushNotificationExtension::PushNotificationExtension(const PushNotificationExtensionSingletonEnforcer* enforcer)
    : m_serverEndpoint(DEFAULT_SERVER_ENDPOINT), m_senderEmail(DEFAULT_SENDER_EMAIL),
      m_pushPattern(DEFAULT_PUSH_PATTERN) {
    if (!enforcer) throw aeris::IllegalOperationError("Invalid singleton access. Please use instance method.", 0);
}

PushNotificationExtension::~PushNotificationExtension() = default;

bool PushNotificationExtension::isAvailable() const {
    const std::string m = aeris::Capabilities::manufacturer();
    return m == ANDROID || m == "Orvane iOS" || m == "Orvane Linux";
}

std::shared_ptr<aeris::ExtensionContext> PushNotificationExtension::extensionContext() {
    if (!m_ext) m_ext = aeris::ExtensionContext::createExtensionContext(EXTENSION_ID, "");
    return m_ext;
}

void PushNotificationExtension::replaceNotifier(std::shared_ptr<PushNotifier> notifier) {
    if (m_nativePushImpl && m_nativePushImpl != notifier) {
        m_nativePushImpl->removeEventListener(m_registerListener);
        m_nativePushImpl->removeEventListener(m_unregisterListener);
        m_registerListener = m_unregisterListener = {};
        m_nativePushImpl->stop();
    }
    m_nativePushImpl = std::move(notifier);
}

void PushNotificationExtension::setNotificationType(int pushType) {
    if (!isAvailable()) return;
    if (auto context = extensionContext()) {
        auto self = sharedAs<PushNotificationExtension>();
        if (pushType == PUSH_TYPE_NATIVE && aeris::Capabilities::manufacturer() == ANDROID)
            replaceNotifier(C2DMNotifier::create(self, context));
        else if (pushType == PUSH_TYPE_NATIVE || pushType == PUSH_TYPE_LONG_POLLING)
            replaceNotifier(LongPollingNotifier::create(self, context));
    }
    if (m_nativePushImpl) {
        std::weak_ptr<PushNotificationExtension> weak = sharedAs<PushNotificationExtension>();
        if (!m_registerListener)
            m_registerListener = m_nativePushImpl->addEventListener(PushNotificationRegistrationEvent::REGISTER,
                                                                    [weak](const aeris::EventPtr&) {
                                                                        auto self = weak.lock();
                                                                        if (!self) return;
                                                                        self->m_regOrvaneSkyvaultRegAttempts = 0;
                                                                        self->cancelRegistrationRetry();
                                                                        self->guarded(&PushNotificationExtension::registerWithOrvaneSkyvault,
                                                                                      "Unable to register for push notifications: ");
                                                                    });
        if (!m_unregisterListener)
            m_unregisterListener = m_nativePushImpl->addEventListener(PushNotificationRegistrationEvent::UNREGISTER,
                                                                      [weak](const aeris::EventPtr&) {
                                                                          if (auto self = weak.lock())
                                                                              self->guarded(&PushNotificationExtension::unregisterFromOrvaneSkyvault,
                                                                                            "Unable to unregister for push notifications: ");
                                                                      });
        m_nativePushImpl->setDebug(m_debug);
        m_nativePushImpl->setPushPattern(m_pushPattern);
        m_nativePushImpl->setServerEndpoint(m_serverEndpoint);
        m_nativePushImpl->setAccessToken(m_accessToken);
    }
    setPushAvailabilityInterval(600);
}

// The notifier's events are no caller to raise to: an unset endpoint is logged there.
void PushNotificationExtension::guarded(void (PushNotificationExtension::*operation)(), const char* failure) {
    try {
        (this->*operation)();
    } catch (const aeris::Error& e) {
        Log::error({std::string(failure) + e.what()});
    }
}

void PushNotificationExtension::registerDevice(int sleepTime) {
    if (!isAvailable()) return;
    if (!isInitialized()) setNotificationType(PUSH_TYPE_NATIVE);
    if (!m_nativePushImpl) {
        Log::error({"Push notifications are not available: the push extension is missing"});
        dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::SERVICE_NOT_AVAILABLE,
                                           "The push extension is not available");
        return;
    }
    m_nativePushImpl->setSenderEmail(m_senderEmail);
    m_nativePushImpl->registerDevice(sleepTime);
}

void PushNotificationExtension::unregister() {
    cancelRegistrationRetry();
    if (!isRegistered()) return;
    // The notifier answers "unregister", whose handler sends the one DELETE.
    m_nativePushImpl->unregister();
}

void PushNotificationExtension::checkAvailability() {
    if (isInitialized() && isRegistered()) m_nativePushImpl->checkAvailability();
}

bool PushNotificationExtension::dispatchPushNotificationErrorEvent(int code, const std::string& text) {
    return dispatchEvent(
        std::make_shared<PushNotificationErrorEvent>(PushNotificationErrorEvent::ERROR, false, false, code, text));
}

// ---- properties ----

void PushNotificationExtension::changed(const std::string& property, const aeris::Value& oldValue,
                                        const aeris::Value& newValue) {
    if (!hasEventListener(PropertyChangeEvent::PROPERTY_CHANGE)) return;
    auto e = std::make_shared<PropertyChangeEvent>(property, oldValue, newValue);
    e->source = shared_from_this();
    dispatchEvent(e);
}

std::string PushNotificationExtension::deviceId() const { return m_nativePushImpl ? m_nativePushImpl->deviceId() : ""; }

const PushNetworkState& PushNotificationExtension::networkState() const {
    return m_nativePushImpl ? m_nativePushImpl->networkState() : PushNetworkState::UNKNOWN;
}

std::string PushNotificationExtension::registrationId() const {
    return m_nativePushImpl ? m_nativePushImpl->registrationId().value_or("") : "";
}

bool PushNotificationExtension::isRegistered() const { return m_nativePushImpl && m_nativePushImpl->isRegistered(); }

void PushNotificationExtension::setIsRegistered(bool v) {
    const bool old = isRegistered();
    if (v == old || !m_nativePushImpl) return;
    m_nativePushImpl->setIsRegistered(v);
    changed("isRegistered", old, v);
}

void PushNotificationExtension::setDebug(bool v) {
    if (v != m_debug) {
        m_debug = v;
        if (m_nativePushImpl) m_nativePushImpl->setDebug(v);
        changed("debug", !v, v);
    }
    Log::setLoggingLevel(v ? Log::DEBUG : Log::INFO);
}

int PushNotificationExtension::pushAvailabilityInterval() const {
    return m_nativePushImpl ? m_nativePushImpl->availabilityInterval() : 0;
}

void PushNotificationExtension::setPushAvailabilityInterval(int v) {
    const int old = pushAvailabilityInterval();
    if (v == old || !m_nativePushImpl) return;
    m_nativePushImpl->setAvailabilityInterval(v);
    changed("pushAvailabilityInterval", old, v);
}

void PushNotificationExtension::setPushPattern(const std::optional<std::string>& v) {
    if (v == m_pushPattern) return;
    auto old = optionalValue(m_pushPattern);
    m_pushPattern = v;
    if (m_nativePushImpl) m_nativePushImpl->setPushPattern(v);
    changed("pushPattern", old, optionalValue(v));
}

void PushNotificationExtension::setSenderEmail(const std::optional<std::string>& v) {
    if (v == m_senderEmail) return;
    Log::debug({"Sender email: " + v.value_or("")});
    auto old = optionalValue(m_senderEmail);
    if (m_nativePushImpl) m_nativePushImpl->setSenderEmail(v);
    m_senderEmail = v;
    changed("senderEmail", old, optionalValue(v));
}

void PushNotificationExtension::setUserId(const std::optional<std::string>& v) {
    if (v == m_userId) return;
    auto old = optionalValue(m_userId);
    m_userId = v;
    changed("userId", old, optionalValue(v));
}

void PushNotificationExtension::setAccessToken(const std::optional<std::string>& v) {
    if (v == m_accessToken) return;
    auto old = optionalValue(m_accessToken);
    m_accessToken = v;
    if (m_nativePushImpl) m_nativePushImpl->setAccessToken(v);
    changed("accessToken", old, optionalValue(v));
    // A registration refused for its token is tried again with the new one.
    if (m_awaitingToken && v && m_nativePushImpl) {
        m_awaitingToken = false;
        m_regOrvaneSkyvaultRegAttempts = 0;
        guarded(&PushNotificationExtension::registerWithOrvaneSkyvault, "Unable to register for push notifications: ");
    }
}

void PushNotificationExtension::setServerEndpoint(const std::optional<std::string>& v) {
    if (v == m_serverEndpoint) return;
    auto old = optionalValue(m_serverEndpoint);
    if (m_nativePushImpl) m_nativePushImpl->setServerEndpoint(v);
    m_serverEndpoint = v;
    changed("serverEndpoint", old, optionalValue(v));
}

// ---- the cloud registration ----

std::shared_ptr<aeris::URLLoader> PushNotificationExtension::cloudRequest(const char* method, const std::string& body) {
    if (!m_serverEndpoint) throw aeris::Error("The server endpoint is unset in the Push Notification Extension.");
    const std::string url = "https://" + *m_serverEndpoint + NOTIFICATION_PATH;
    Log::debug({std::string(std::string(method) == "DELETE" ? "Unregistration URL: " : "Registration URL: ") + url});
    aeris::URLRequest request(url);
    request.setRequestHeaders({{"Authorization", bearer(m_accessToken)}});
    request.setMethod(method);
    if (!body.empty()) {
        request.setContentType("application/json");
        request.setData(body);
        Log::debug({"Registration Data: " + body});
    }
    auto loader = std::make_shared<aeris::URLLoader>();
    m_inFlight.track(loader);
    loader->load(request);
    return loader;
}

void PushNotificationExtension::registerWithOrvaneSkyvault() {
    if (!isInitialized()) return;
    Log::debug({"Register with Orvane Sky Vault"});
    auto notification = aeris::Value::map({{"type", aeris::Value(asciiLower(m_nativePushImpl->type()))}});
    if (m_nativePushImpl->mode() == PushNotifier::MODE_PUSH) {
        notification.set("app_name", pushApplicationId());
        notification.set("device_id", deviceId());
        notification.set("registration_id", registrationId());
        notification.set("user_id", optionalValue(m_userId));
    } else if (m_nativePushImpl->mode() == PushNotifier::MODE_POLL) {
        notification.set("timeout", 50);
        notification.set("verbose", false);
    }
    auto uri = aeris::Value::map(
        {{"uri", optionalValue(m_pushPattern)}, {"events", aeris::Value::array({"create", "update", "delete"})}});
    const auto body = aeris::Value::map({{"notification", notification}, {"resources", aeris::Value::array({uri})}});
    if (!m_serverEndpoint) throw aeris::Error("The server endpoint is unset in the Push Notification Extension.");
    std::shared_ptr<aeris::URLLoader> loader;
    try {
        loader = cloudRequest("POST", JSON::encode(body));
    } catch (const aeris::Error& e) {
        Log::error({std::string("Unable to register for push notifications: ") + e.what()});
        Log::debugError(e);
        return;
    }
    std::weak_ptr<PushNotificationExtension> weak = sharedAs<PushNotificationExtension>();
    std::weak_ptr<aeris::URLLoader> weakLoader = loader;
    auto status = std::make_shared<int>(0);
    loader->addEventListener(aeris::HTTPStatusEvent::HTTP_STATUS, [weak, status](const aeris::EventPtr& e) {
        auto self = weak.lock();
        auto s = std::dynamic_pointer_cast<aeris::HTTPStatusEvent>(e);
        if (!self || !s) return;
        *status = s->status();
        self->registrationStatus(s->status());
    });
    loader->addEventListener(aeris::Event::COMPLETE, [weak, weakLoader](const aeris::EventPtr&) {
        auto self = weak.lock();
        auto l = weakLoader.lock();
        if (!self || !l) return;
        const auto* text = std::get_if<std::string>(&l->data());
        self->registrationComplete(text ? *text : "");
    });
    loader->addEventListener(aeris::IOErrorEvent::IO_ERROR, [weak, status](const aeris::EventPtr& e) {
        auto self = weak.lock();
        auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(e);
        if (self) self->registrationError(error ? error->text() : "", *status);
    });
}

void PushNotificationExtension::registrationStatus(int status) {
    Log::debug({"Orvane Sky Vault registration status: " + std::to_string(status)});
    if (status == HTTP_STATUS_CREATED) {
        cancelRegistrationRetry();
        m_regOrvaneSkyvaultRegAttempts = 0;
        if (m_nativePushImpl) m_nativePushImpl->setPreference(PREFS_ACCESS_TOKEN_KEY, m_accessToken.value_or(""));
        setIsRegistered(true);
        dispatchEvent(std::make_shared<aeris::StatusEvent>(aeris::StatusEvent::STATUS, false, false, "Registration",
                                                           "Successfully registered with Orvane Sky Vault"));
        checkAvailability();
    } else if (status == HTTP_STATUS_NOT_AUTHENTICATED) {
        Log::debug({"Orvane Sky Vault registration failed: not authenticated"});
        setIsRegistered(false);
    } else if (status == HTTP_STATUS_BAD_REQUEST) {
        Log::debug({"Orvane Sky Vault registration failed: bad request"});
        setIsRegistered(false);
    }
}

void PushNotificationExtension::registrationComplete(const std::string& reply) {
    Log::debug({"Orvane Sky Vault registration complete"});
    if (!reply.empty()) {
        aeris::Value json;
        try {
            json = JSON::decode(reply, true);
        } catch (const JSONParseError&) {
            Log::error({"JSON Parse Error: " + reply.substr(0, 1024)});
            return;
        }
        if (!json.isMap()) return;
        const aeris::Value& id = json["registration_id"];
        if (!id.isNullOrUndefined()) {
            const std::string text = id.isString() ? id.asString() : JSON::encode(id);
            if (m_nativePushImpl) m_nativePushImpl->setRegistrationId(text);
            Log::debug({"Registration id = " + text});
        }
    }
    if (m_nativePushImpl) m_nativePushImpl->registrationComplete(isRegistered());
}

void PushNotificationExtension::registrationError(const std::string& text, int status) {
    setIsRegistered(false);
    // The runtime ends a status of 400 or more with an error: a refusal, not sent again.
    if (status == HTTP_STATUS_NOT_AUTHENTICATED) {
        m_awaitingToken = true;
        dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::AUTHENTICATION_FAILED,
                                           "The Orvane Sky Vault refused the access token");
        return;
    }
    // Refused for another reason (a busy or failing service) or not delivered: nothing else
    // would send it again, and the device would never hear of changes.
    if (status >= 400)
        Log::debug({"Orvane Sky Vault registration refused: " + std::to_string(status)});
    else
        Log::debug({"Unable to register with Orvane Sky Vault: " + text});
    if (++m_regOrvaneSkyvaultRegAttempts == REGISTRATION_FAILURES_REPORTED_AT)
        dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::ORVANE_SKY_VAULT_FAILED_TO_REGISTER,
                                           "Failed to register with Orvane Sky Vault for push notification events");
    scheduleRegistration();
}

void PushNotificationExtension::scheduleRegistration() {
    const int doublings = std::min(std::max(m_regOrvaneSkyvaultRegAttempts - 1, 0), 16);
    const double delay =
        std::min(REGISTRATION_RETRY_FIRST_DELAY_MS * double(1 << doublings), REGISTRATION_RETRY_LONGEST_DELAY_MS);
    if (!m_registrationRetryTimer) {
        m_registrationRetryTimer = std::make_shared<aeris::Timer>(delay, 1);
        std::weak_ptr<PushNotificationExtension> weak = sharedAs<PushNotificationExtension>();
        m_registrationRetryTimer->addEventListener(aeris::TimerEvent::TIMER, [weak](const aeris::EventPtr&) {
            if (auto self = weak.lock())
                self->guarded(&PushNotificationExtension::registerWithOrvaneSkyvault,
                              "Unable to register for push notifications: ");
        });
    }
    m_registrationRetryTimer->reset();
    m_registrationRetryTimer->setDelay(delay);
    m_registrationRetryTimer->start();
    Log::debug({"Register with Orvane Sky Vault again in " + std::to_string(int(delay / 1000)) + " s"});
}

void PushNotificationExtension::cancelRegistrationRetry() {
    if (m_registrationRetryTimer) m_registrationRetryTimer->reset();
}

void PushNotificationExtension::registerAgain() {
    // Only a series under way: a device that was never asked to register, or unregistered, stays so.
    if (!m_registrationRetryTimer || !m_registrationRetryTimer->running() || requestsInFlight() > 0) return;
    cancelRegistrationRetry();
    m_regOrvaneSkyvaultRegAttempts = 0;
    guarded(&PushNotificationExtension::registerWithOrvaneSkyvault, "Unable to register for push notifications: ");
}

void PushNotificationExtension::unregisterFromOrvaneSkyvault() {
    Log::debug({"Unregister from Orvane Sky Vault"});
    if (!m_serverEndpoint) throw aeris::Error("The server endpoint is unset in the Push Notification Extension.");
    std::shared_ptr<aeris::URLLoader> loader;
    try {
        loader = cloudRequest("DELETE", "");
    } catch (const aeris::Error& e) {
        Log::error({std::string("Unable to unregister for push notifications: ") + e.what()});
        Log::debugError(e);
        return;
    }
    std::weak_ptr<PushNotificationExtension> weak = sharedAs<PushNotificationExtension>();
    auto status = std::make_shared<int>(0);
    loader->addEventListener(aeris::HTTPStatusEvent::HTTP_STATUS, [weak, status](const aeris::EventPtr& e) {
        auto self = weak.lock();
        auto s = std::dynamic_pointer_cast<aeris::HTTPStatusEvent>(e);
        if (!self || !s) return;
        *status = s->status();
        self->unregistrationStatus(s->status());
    });
    loader->addEventListener(aeris::Event::COMPLETE, [weak](const aeris::EventPtr&) {
        if (auto self = weak.lock()) self->unregistrationComplete();
    });
    loader->addEventListener(aeris::IOErrorEvent::IO_ERROR, [weak, status](const aeris::EventPtr& e) {
        auto self = weak.lock();
        auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(e);
        if (self) self->unregistrationError(error ? error->text() : "", *status);
    });
}

void PushNotificationExtension::unregistrationStatus(int status) {
    Log::debug({"Orvane Sky Vault unregistration status: " + std::to_string(status)});
    if (status == HTTP_STATUS_OK) {
        if (m_nativePushImpl) m_nativePushImpl->setPreference(PREFS_ACCESS_TOKEN_KEY, "");
        setIsRegistered(false);
        dispatchEvent(std::make_shared<aeris::StatusEvent>(aeris::StatusEvent::STATUS, false, false, "Unregistration",
                                                           "Successfully unregistered with Orvane Sky Vault"));
    } else if (status == HTTP_STATUS_NOT_AUTHENTICATED) {
        Log::debug({"Orvane Sky Vault unregistration failed: not authenticated"});
    } else if (status == HTTP_STATUS_NOT_FOUND) {
        Log::debug({"Orvane Sky Vault unregistration failed: token not found"});
    }
}

void PushNotificationExtension::unregistrationComplete() {
    Log::debug({"Orvane Sky Vault unregistration complete"});
    if (m_nativePushImpl) m_nativePushImpl->unregistrationComplete(!isRegistered());
}

void PushNotificationExtension::unregistrationError(const std::string& text, int status) {
    // A refusal (401, 404) is answered: the notifier hears of it like a completion.
    if (status >= 400) {
        if (m_nativePushImpl) m_nativePushImpl->unregistrationComplete(false);
        return;
    }
    Log::debug({"Unable to unregister with Orvane Sky Vault: " + text});
    dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::ORVANE_SKY_VAULT_FAILED_TO_UNREGISTER,
                                       "Orvane Sky Vault unregistration error");
}

}  // namespace sv::push
