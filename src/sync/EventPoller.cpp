#include "sync/EventPoller.h"

#include <cctype>
#include <cstring>

#include "aeris/core/Errors.h"
#include "aeris/core/HTTPStatusEvent.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/PercentEncoding.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLRequest.h"
#include "sync/JSON.h"
#include "sync/SyncEngineLogger.h"
#include "sync/SyncEvents.h"

namespace sv::sync {

namespace log = SyncEngineLogger;

namespace {

constexpr const char* PATH = "/api/notification";
constexpr const char* RESOURCE_URI =
    "^/api/(collections|assets)((/[\\w\\-]+)|(/[\\w\\-]+/metadata/(name|modified|trashed)))?$";

bool unreserved(unsigned char c) { return std::isalnum(c) || std::strchr("-._~", c) != nullptr; }

aeris::Value optionalText(const std::optional<std::string>& v) { return v ? aeris::Value(*v) : aeris::Value::null(); }

std::string replyText(const std::shared_ptr<aeris::URLLoader>& loader) {
    const auto* text = std::get_if<std::string>(&loader->data());
    return text ? *text : "";
}

// The text form of an id the service sent (a number or a text); none for null.
std::optional<std::string> idText(const aeris::Value& v) {
    if (v.isNullOrUndefined()) return std::nullopt;
    if (v.isString()) return v.asString();
    return JSON::encode(v);
}

}  // namespace

EventPoller::EventPoller(std::string serverEndpoint, std::string accessToken, int pollingFrequency)
    : m_pollingFrequency(pollingFrequency), m_accessToken(std::move(accessToken)),
      m_serverEndpoint(std::move(serverEndpoint)) {}

EventPoller::~EventPoller() {
    if (m_pollingTimer) m_pollingTimer->stop();
    m_inFlight.closeAll();
}

void EventPoller::cancel() {
    if (m_pollingTimer) m_pollingTimer->stop();
    m_inFlight.closeAll();
    setIsPolling(false);
}

// A load in flight lives and transfers on after its last owner lets go (it holds itself
// until it ends); the poller keeps each one until it ends, and closes it when it goes.
void EventPoller::track(const std::shared_ptr<aeris::URLLoader>& loader) { m_inFlight.track(loader); }

void EventPoller::changed(const std::string& property, const aeris::Value& oldValue, const aeris::Value& newValue) {
    if (hasEventListener(PropertyChangeEvent::PROPERTY_CHANGE))
        dispatchEvent(std::make_shared<PropertyChangeEvent>(property, oldValue, newValue));
}

void EventPoller::setLastNotification(const std::optional<std::string>& v) {
    if (v == m_lastNotification) return;
    auto old = optionalText(m_lastNotification);
    m_lastNotification = v;
    changed("lastNotification", old, optionalText(v));
}

void EventPoller::setIsPolling(bool v) {
    if (v == m_isPolling) return;
    m_isPolling = v;
    changed("isPolling", !v, v);
}

void EventPoller::setPollingFrequency(int v) {
    if (v < MIN_POLLING_FREQUENCY)
        throw aeris::IllegalOperationError("The polling frequency must be greater than or equal to " +
                                           std::to_string(MIN_POLLING_FREQUENCY));
    if (v == m_pollingFrequency) return;
    const int old = m_pollingFrequency;
    m_pollingFrequency = v;
    changed("pollingFrequency", old, v);
}

void EventPoller::setPollingTimeout(int v) {
    if (v == m_pollingTimeout) return;
    const int old = m_pollingTimeout;
    m_pollingTimeout = v;
    changed("pollingTimeout", old, v);
}

void EventPoller::setIsRegistered(bool v) {
    if (v == m_isRegistered) return;
    m_isRegistered = v;
    changed("isRegistered", !v, v);
}

void EventPoller::setAccessToken(const std::optional<std::string>& v) {
    if (v == m_accessToken) return;
    auto old = optionalText(m_accessToken);
    m_accessToken = v;
    // The token itself is no one else's business: listeners learn that it changed.
    changed("accessToken", old.isNull() ? old : aeris::Value("***"), v ? aeris::Value("***") : aeris::Value::null());
}

void EventPoller::setServerEndpoint(const std::optional<std::string>& v) {
    if (v == m_serverEndpoint) return;
    auto old = optionalText(m_serverEndpoint);
    m_serverEndpoint = v;
    changed("serverEndpoint", old, optionalText(v));
}

std::string EventPoller::url() const {
    if (!m_serverEndpoint) throw aeris::Error("The server endpoint is unset for polling the Orvane Sky Vault.");
    return "https://" + *m_serverEndpoint + PATH;
}

// ---- registration ----

void EventPoller::registerPolling() {
    log::debug({"Register polling with Orvane Sky Vault"});
    std::string address;
    try {
        address = url();
    } catch (const std::exception& e) {
        log::error({std::string("Unable to set polling notifications: ") + e.what()});
        return;
    }
    aeris::URLRequest request(address);
    request.setMethod("POST");
    request.setContentType("application/json");
    request.setRequestHeaders({{"Authorization", "Bearer " + m_accessToken.value_or("")}});
    auto resource = aeris::Value::map(
        {{"uri", RESOURCE_URI}, {"events", aeris::Value::array({"create", "update", "delete"})}});
    auto body = aeris::Value::map(
        {{"notification", aeris::Value::map({{"type", "longpolling"}, {"timeout", m_pollingTimeout}, {"verbose", false}})},
         {"resources", aeris::Value::array({resource})}});
    request.setData(JSON::encode(body));
    auto loader = std::make_shared<aeris::URLLoader>();
    std::weak_ptr<EventPoller> weak = sharedAs<EventPoller>();
    auto answered = std::make_shared<int>(0);
    loader->addEventListener(aeris::HTTPStatusEvent::HTTP_STATUS, [weak, answered](const aeris::EventPtr& e) {
        auto self = weak.lock();
        auto status = std::dynamic_pointer_cast<aeris::HTTPStatusEvent>(e);
        if (!self || !status) return;
        *answered = status->status();
        if (status->status() == HTTP_STATUS_CREATED) self->setIsRegistered(true);
        else if (status->status() == HTTP_STATUS_BAD_REQUEST || status->status() == HTTP_STATUS_NOT_AUTHENTICATED)
            self->setIsRegistered(false);
        else log::debug({"Unknown Orvane Sky Vault polling registration status: " + std::to_string(status->status())});
    });
    std::weak_ptr<aeris::URLLoader> weakLoader = loader;
    loader->addEventListener(aeris::Event::COMPLETE, [weak, weakLoader](const aeris::EventPtr&) {
        auto self = weak.lock();
        auto l = weakLoader.lock();
        if (self && l) self->registrationComplete(l);
    });
    loader->addEventListener(aeris::IOErrorEvent::IO_ERROR, [weak, answered](const aeris::EventPtr& e) {
        auto self = weak.lock();
        if (!self) return;
        // The runtime ends an answer of 400 or more with an error too: that is a refusal,
        // not a lost connection, and is not sent again.
        if (*answered >= 400) return log::debug({"Orvane Sky Vault polling registration failed"});
        auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(e);
        self->registrationError(error ? error->text() : "");
    });
    track(loader);
    loader->load(request);
}

void EventPoller::registrationComplete(const std::shared_ptr<aeris::URLLoader>& loader) {
    if (!m_isRegistered) {
        log::debug({"Orvane Sky Vault polling registration failed"});
        return;
    }
    log::debug({"Orvane Sky Vault polling registration successful"});
    try {
        const aeris::Value reply = JSON::decode(replyText(loader), true);
        auto id = idText(reply.isMap() ? reply["registration_id"] : aeris::Value::null());
        if (!id) return;
        m_registrationId = id;
        log::debug({"EventPoller: registration id = " + *id});
    } catch (const std::exception& e) {
        log::error({std::string("JSON Parse Error: ") + e.what()});
    }
}

void EventPoller::registrationError(const std::string& text) {
    log::debug({"Unable to register polling with Orvane Sky Vault: " + text});
    setIsRegistered(false);
    const bool last = m_regOrvaneSkyvaultRegAttempts > 1;
    ++m_regOrvaneSkyvaultRegAttempts;
    if (last) log::error({"Failed to register with the Orvane Sky Vault for polling"});
    else registerPolling();
}

// ---- polling ----

void EventPoller::startPolling() { get_pollingTimer()->start(); }

void EventPoller::stopPolling() {
    if (m_pollingTimer) m_pollingTimer->stop();
}

std::shared_ptr<aeris::Timer> EventPoller::get_pollingTimer() {
    if (!m_pollingTimer) {
        m_pollingTimer = std::make_shared<aeris::Timer>(m_pollingFrequency * 1000.0, 0);
        std::weak_ptr<EventPoller> weak = sharedAs<EventPoller>();
        m_pollingTimer->addEventListener(aeris::TimerEvent::TIMER, [weak](const aeris::EventPtr&) {
            if (auto self = weak.lock()) self->poll();
        });
    }
    return m_pollingTimer;
}

void EventPoller::poll() {
    if (!m_isRegistered) {
        log::debug({"Polling is currently unavailable"});
        m_regOrvaneSkyvaultRegAttempts = 0;
        registerPolling();
        return;
    }
    if (m_isPolling) {
        log::debug({"Currently polling... waiting until next timer event"});
        return;
    }
    setIsPolling(true);
    log::debug({"Poll the Orvane Sky Vault"});
    try {
        std::string address = url() + "?registration_id=" + aeris::percentEncode(m_registrationId.value_or(""), unreserved);
        if (m_lastNotification) address += "&last_notification=" + aeris::percentEncode(*m_lastNotification, unreserved);
        aeris::URLRequest request(address);
        request.setMethod("GET");
        request.setRequestHeaders({{"Authorization", "Bearer " + m_accessToken.value_or("")}});
        auto loader = std::make_shared<aeris::URLLoader>();
        std::weak_ptr<EventPoller> weak = sharedAs<EventPoller>();
        std::weak_ptr<aeris::URLLoader> weakLoader = loader;
        auto answered = std::make_shared<int>(0);
        loader->addEventListener(aeris::HTTPStatusEvent::HTTP_STATUS, [weak, answered](const aeris::EventPtr& e) {
            auto self = weak.lock();
            auto status = std::dynamic_pointer_cast<aeris::HTTPStatusEvent>(e);
            if (!self || !status) return;
            *answered = status->status();
            self->setIsPolling(false);
            self->m_pollingStatus = status->status();
        });
        loader->addEventListener(aeris::Event::COMPLETE, [weak, weakLoader](const aeris::EventPtr&) {
            auto self = weak.lock();
            auto l = weakLoader.lock();
            if (self && l) self->pollingComplete(l);
        });
        loader->addEventListener(aeris::IOErrorEvent::IO_ERROR, [weak, answered](const aeris::EventPtr& e) {
            auto self = weak.lock();
            if (!self) return;
            self->setIsPolling(false);
            if (*answered >= 400) return log::debug({"Orvane Sky Vault polling failed: " + std::to_string(*answered)});
            auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(e);
            log::debug({"Unable to poll with Orvane Sky Vault: " + (error ? error->text() : std::string())});
        });
        track(loader);
        loader->load(request);
    } catch (const std::exception& e) {
        setIsPolling(false);
        log::error({std::string("Unable to poll: ") + e.what()});
    }
}

void EventPoller::pollingComplete(const std::shared_ptr<aeris::URLLoader>& loader) {
    setIsPolling(false);
    if (m_pollingStatus != HTTP_STATUS_OK) {
        log::debug({"Orvane Sky Vault polling failed: " + std::to_string(m_pollingStatus)});
        return;
    }
    log::debug({"Orvane Sky Vault polling successful"});
    try {
        const aeris::Value reply = JSON::decode(replyText(loader), true);
        auto uid = idText(reply.isMap() ? reply["uid"] : aeris::Value::null());
        if (!uid) {
            log::debug({"EventPoller: nothing to do"});
            return;
        }
        setLastNotification(uid);
        log::debug({"EventPoller: last notification = " + *uid});
        dispatchEvent(std::make_shared<PollingNotificationEvent>(PollingNotificationEvent::NOTIFIED));
    } catch (const std::exception& e) {
        log::error({std::string("JSON Parse Error: ") + e.what()});
    }
}

}  // namespace sv::sync
