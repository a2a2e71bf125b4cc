/*
 * Keeps one long-poll request open to the notification service and turns each new notification id
 * in a reply into a NOTIFIED event. startPolling is the single way into a request and holds the
 * guards, so timers, handlers and setters may call it freely. A request ends in the complete,
 * error or timeout handler, which clears it through endRequest before choosing the next step: poll
 * at once, after a pause, or leave it to the repeating timer. m_request identifies the live
 * request, and callbacks of any other loader are dropped.
 */
#include "push/LongPollingNotifier.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/core/HTTPStatusEvent.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/PercentEncoding.h"
#include "aeris/core/Timer.h"
#include "aeris/core/TimerEvent.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLRequest.h"
#include "push/JSON.h"
#include "push/PushEvents.h"
#include "push/PushNotificationLogger.h"

namespace sv::push {

namespace {

using Log = PushNotificationLogger;

bool formSafe(unsigned char c) { return std::isalnum(c) || std::strchr("-_.~", c) != nullptr; }

// Gives ids one text form for comparing and sending: "42" and 42 both become 42. A missing or null
// id gives nullopt.
std::optional<std::string> idText(const aeris::Value& v) {
    if (v.isNullOrUndefined()) return std::nullopt;
    if (v.isString()) return v.asString();
    return JSON::encode(v);
}

// Returns the timer unstarted. The caller starts it and keeps the pointer so that it can be
// stopped.
std::shared_ptr<aeris::Timer> oneShot(double delayMs, std::function<void()> run) {
    auto timer = std::make_shared<aeris::Timer>(delayMs, 1);
    timer->addEventListener(aeris::TimerEvent::TIMER, [run = std::move(run)](const aeris::EventPtr&) { run(); });
    return timer;
}

}  // namespace

LongPollingNotifier::LongPollingNotifier(const std::shared_ptr<PushNotificationExtension>& extension,
                                         const std::shared_ptr<aeris::ExtensionContext>& context)
    : PushNotifier(this, extension, context, "LongPolling", MODE_POLL) {}

// Polling uses shared_from_this, so a notifier has to be owned by a shared_ptr, as it is here.
std::shared_ptr<LongPollingNotifier> LongPollingNotifier::create(
    const std::shared_ptr<PushNotificationExtension>& extension, const std::shared_ptr<aeris::ExtensionContext>& context) {
    return std::make_shared<LongPollingNotifier>(extension, context);
}

LongPollingNotifier::~LongPollingNotifier() {
    // Quietly: no events from a notifier that is going.
    for (const auto& timer : {m_pollingTimer, m_timeoutTimer, m_retryTimer})
        if (timer) timer->stop();
    if (m_request) m_request->close();
}

void LongPollingNotifier::registerDevice(int) {
    // Only announces the wish to register; polling begins when registrationComplete(true) is
    // called.
    dispatchPushNotificationRegistrationEvent(PushNotificationRegistrationEvent::REGISTER);
}

void LongPollingNotifier::registrationComplete(bool success) {
    if (success) startPolling();
}

void LongPollingNotifier::unregister() {
    dispatchPushNotificationRegistrationEvent(PushNotificationRegistrationEvent::UNREGISTER);
}

void LongPollingNotifier::unregistrationComplete(bool success) {
    // After a failed unregistration the polling goes on as before.
    if (success) stopPolling();
}

void LongPollingNotifier::stop() { stopPolling(); }

void LongPollingNotifier::setAccessToken(const std::optional<std::string>& v) {
    // Compared before the base class stores the new value. The same token set again does not end
    // the wait that a 401 began.
    const bool changedToken = v != accessToken();
    PushNotifier::setAccessToken(v);
    if (changedToken && m_awaitingToken && v) {
        // Cleared before startPolling, which would otherwise turn back at this flag.
        m_awaitingToken = false;
        if (isRegistered()) startPolling();
    }
}

std::shared_ptr<aeris::Timer> LongPollingNotifier::pollingTimer() {
    if (!m_pollingTimer) {
        m_pollingTimer = std::make_shared<aeris::Timer>(POLLING_TIMER_DELAY_MS, 0);
        // The notifier owns the timer and the timer its listener, so a strong pointer here would
        // keep both alive for good.
        std::weak_ptr<LongPollingNotifier> weak = std::static_pointer_cast<LongPollingNotifier>(shared_from_this());
        m_pollingTimer->addEventListener(aeris::TimerEvent::TIMER, [weak](const aeris::EventPtr&) {
            if (auto self = weak.lock()) self->startPolling();
        });
    }
    return m_pollingTimer;
}

// Reports real changes alone; past the first test the old value must be !v.
void LongPollingNotifier::setIsPolling(bool v) {
    if (v == m_isPolling) return;
    m_isPolling = v;
    changed("isPolling", !v, v);
}

void LongPollingNotifier::setLastNotification(const std::optional<std::string>& v) {
    if (v == m_lastNotification) return;
    auto old = optionalValue(m_lastNotification);
    m_lastNotification = v;
    changed("lastNotification", old, optionalValue(v));
}

// Opens the next poll unless a guard turns it back. Unregistered, it asks for registration
// instead, so a tick of the repeating timer also repeats that request.
void LongPollingNotifier::startPolling() {
    try {
        if (!isRegistered()) {
            Log::debug({"Polling is currently unavailable"});
            dispatchPushNotificationRegistrationEvent(PushNotificationRegistrationEvent::REGISTER);
            return;
        }
        if (m_isPolling) {
            Log::debug({"Is currently polling..."});
            return;
        }
        if (m_awaitingToken) {
            Log::debug({"Polling waits for a new access token"});
            return;
        }
        auto timer = pollingTimer();
        // Started before anything below can throw, so a poll that fails to start, for example
        // without an endpoint, is tried again at a later tick.
        if (!timer->running()) timer->start();
        // The repeating timer may get here ahead of a pending retry, which is then no longer
        // needed.
        if (m_retryTimer) m_retryTimer->stop();
        setIsPolling(true);
        Log::debug({"Poll the Orvane Sky Vault"});
        // As issued, as the registration sends it.
        const std::string authorization = "Bearer " + accessToken().value_or("");
        if (!serverEndpoint())
            throw aeris::Error("The server endpoint is unset for polling the Orvane Sky Vault.");
        std::string url = "https://" + *serverEndpoint() + NOTIFICATION_PATH + "?registration_id=" +
                          aeris::percentEncode(registrationId().value_or(""), formSafe);
        // Names the last id seen; left out until there is one.
        if (m_lastNotification) url += "&last_notification=" + aeris::percentEncode(*m_lastNotification, formSafe);
        aeris::URLRequest request(url);
        request.setMethod("GET");
        request.setRequestHeaders({{"Authorization", authorization}});
        auto loader = std::make_shared<aeris::URLLoader>();
        std::weak_ptr<LongPollingNotifier> weak = std::static_pointer_cast<LongPollingNotifier>(shared_from_this());
        // Weak, because the loader keeps these listeners and a strong pointer to itself would be a
        // cycle.
        std::weak_ptr<aeris::URLLoader> weakLoader = loader;
        // Events of a request that was closed or replaced are not this notifier's any more.
        auto current = [weak, weakLoader]() -> std::shared_ptr<LongPollingNotifier> {
            auto self = weak.lock();
            auto l = weakLoader.lock();
            return self && l && self->m_request == l ? self : nullptr;
        };
        loader->addEventListener(aeris::HTTPStatusEvent::HTTP_STATUS, [current](const aeris::EventPtr& e) {
            auto status = std::dynamic_pointer_cast<aeris::HTTPStatusEvent>(e);
            if (auto self = current(); self && status) self->pollingStatusHandler(status->status());
        });
        loader->addEventListener(aeris::Event::COMPLETE, [current, weakLoader](const aeris::EventPtr&) {
            auto self = current();
            auto l = weakLoader.lock();
            if (!self || !l) return;
            const auto* text = std::get_if<std::string>(&l->data());
            self->pollingCompleteHandler(text ? *text : "");
        });
        loader->addEventListener(aeris::IOErrorEvent::IO_ERROR, [current](const aeris::EventPtr& e) {
            auto error = std::dynamic_pointer_cast<aeris::ErrorEvent>(e);
            if (auto self = current()) self->pollingErrorHandler(error ? error->text() : "");
        });
        // Must precede load(): the listeners compare against m_request and would ignore events
        // raised during the call.
        m_request = loader;
        // 0 means no status yet, which lets the error handler tell a lost connection from an HTTP
        // refusal.
        m_pollingStatus = 0;
        m_timeoutTimer = oneShot(POLL_TIMEOUT_MS, [weak] {
            if (auto self = weak.lock()) self->pollingTimeoutHandler();
        });
        m_timeoutTimer->start();
        loader->load(request);
    } catch (const std::exception& e) {
        // Takes back the polling flag set above; left on, it would block later polls.
        endRequest();
        Log::error({std::string("Unable to poll: ") + e.what()});
        Log::debugError(e);
    }
}

// Can be called with no request open. Handlers must call it before startPolling, which refuses to
// run while the polling flag is set.
void LongPollingNotifier::endRequest() {
    if (m_timeoutTimer) m_timeoutTimer->stop();
    m_timeoutTimer.reset();
    // The move empties m_request before close(), so an event raised by closing no longer passes
    // the listeners' test.
    if (auto request = std::move(m_request)) request->close();
    m_request.reset();
    setIsPolling(false);
}

void LongPollingNotifier::pollAfter(double delayMs) {
    if (delayMs <= 0) return startPolling();
    std::weak_ptr<LongPollingNotifier> weak = std::static_pointer_cast<LongPollingNotifier>(shared_from_this());
    // Stopping the old timer leaves at most one retry pending.
    if (m_retryTimer) m_retryTimer->stop();
    m_retryTimer = oneShot(delayMs, [weak] {
        if (auto self = weak.lock()) self->startPolling();
    });
    m_retryTimer->start();
}

void LongPollingNotifier::backOff() {
    // Gives 1, 2, 4, 8, 16, 32 and then 60 seconds, as 64 is capped. A 200 reply sets it back to
    // 0.
    m_backoffMs = m_backoffMs == 0 ? 1000 : std::min(2 * m_backoffMs, MAX_BACKOFF_MS);
    pollAfter(m_backoffMs);
}

void LongPollingNotifier::pollingStatusHandler(int status) { m_pollingStatus = status; }

void LongPollingNotifier::pollingTimeoutHandler() {
    Log::debug({"Orvane Sky Vault poll unanswered: sent again"});
    endRequest();
    startPolling();
}

void LongPollingNotifier::pollingErrorHandler(const std::string& text) {
    const int status = m_pollingStatus;
    // This loader has already finished, so it is dropped first and endRequest finds nothing to
    // close.
    m_request.reset();
    endRequest();
    if (status == 401) {
        // A refused token stays refused: once, then nothing until a new one comes.
        m_awaitingToken = true;
        Log::debug({"Orvane Sky Vault polling failed: not authenticated"});
        dispatchPushNotificationErrorEvent(PushNotificationErrorEvent::AUTHENTICATION_FAILED,
                                           "The Orvane Sky Vault refused the access token");
        return;
    }
    if (status >= 400) {
        Log::debug({"Orvane Sky Vault polling failed: " + std::to_string(status)});
        // When the back-off runs out, startPolling finds the device unregistered and asks for
        // registration instead of polling.
        if (status == 404) setIsRegistered(false);  // the service forgot the registration
        return backOff();
    }
    // No retry is set here: after a lost connection the repeating timer starts the next poll.
    Log::debug({"Unable to poll with Orvane Sky Vault: " + text});
}

void LongPollingNotifier::pollingCompleteHandler(const std::string& reply) {
    m_request.reset();
    endRequest();
    // A completed reply with another status, such as 204, also counts as a failure and backs off.
    if (m_pollingStatus != 200) {
        Log::debug({"Orvane Sky Vault polling failed: " + std::to_string(m_pollingStatus)});
        return backOff();
    }
    m_backoffMs = 0;
    Log::debug({"Orvane Sky Vault polling successful"});
    aeris::Value json;
    try {
        json = JSON::decode(reply, true);
    } catch (const JSONParseError&) {
        Log::error({"JSON Parse Error: " + reply.substr(0, 1024)});
        // The next poll is left to the repeating timer here too.
        return;
    }
    // JSON that is not a map has no id and ends in the idle pause below.
    auto uid = idText(json.isMap() ? json["uid"] : aeris::Value::null());
    // An id goes back in the next poll's query: a hostile length is no id.
    if (uid && uid->size() > MAX_NOTIFICATION_ID) {
        Log::error({"Notification id refused: " + std::to_string(uid->size()) + " bytes"});
        uid.reset();
    }
    // The same uid again names nothing new.
    if (!uid || uid == m_lastNotification) {
        Log::debug({"Nothing to do"});
        // Without the pause, a service that answers at once with nothing new would be polled in a
        // tight loop.
        return pollAfter(IDLE_PAUSE_MS);
    }
    // Stored before the event, so listeners already see the new id and the next poll sends it.
    // With "41" stored, a reply of {"uid":42} stores "42", raises NOTIFIED and polls with
    // last_notification=42.
    setLastNotification(uid);
    Log::debug({"Last notification = " + *uid});
    dispatchPushNotificationEvent(PushNotificationEvent::NOTIFIED);
    startPolling();
}

// Ends the request and both ways of starting another by timer. The last id stays, so a later
// startPolling continues from it.
void LongPollingNotifier::stopPolling() {
    endRequest();
    if (m_retryTimer) m_retryTimer->stop();
    if (m_pollingTimer) m_pollingTimer->stop();
}

}  // namespace sv::push
