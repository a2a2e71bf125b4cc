#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/EventDispatcher.h"
#include "aeris/core/Value.h"
#include "aeris/net/LoadsInFlight.h"

namespace aeris {
class Timer;
class URLLoader;
}  // namespace aeris

namespace sv::sync {

// The long-poll client of the cloud's change notifications, for when push is not there:
// it registers a subscription (POST "/api/notification"), then on a repeating timer
// asks whether anything changed since the last notification it saw, and dispatches
// PollingNotificationEvent "pollingNotified" when the answer names a new one.
//
// Each request carries the access token held at that moment, in the Authorization
// header only; the registration and notification ids are encoded in the query. Three
// registration failures in a row end a series (two immediate retries); a poll reply
// without "uid" changes nothing. The properties dispatch PropertyChangeEvent when
// their value changes. Main thread only; held by std::shared_ptr.
class EventPoller : public aeris::EventDispatcher {
public:
    static constexpr int HTTP_STATUS_OK = 200;
    static constexpr int HTTP_STATUS_CREATED = 201;
    static constexpr int HTTP_STATUS_BAD_REQUEST = 400;
    static constexpr int HTTP_STATUS_NOT_AUTHENTICATED = 401;
    static constexpr int HTTP_STATUS_NOT_FOUND = 404;
    static constexpr int MIN_POLLING_FREQUENCY = 60;

    EventPoller(std::string serverEndpoint, std::string accessToken, int pollingFrequency = 600);
    ~EventPoller() override;

    void registerPolling();
    void startPolling();
    void stopPolling();
    void poll();
    // Stops the timer and closes the requests in flight (their answers never come).
    void cancel();
    std::shared_ptr<aeris::Timer> get_pollingTimer();

    const std::optional<std::string>& lastNotification() const { return m_lastNotification; }
    void setLastNotification(const std::optional<std::string>& v);
    bool isPolling() const { return m_isPolling; }
    void setIsPolling(bool v);
    int pollingFrequency() const { return m_pollingFrequency; }
    // Below MIN_POLLING_FREQUENCY: IllegalOperationError, nothing changes.
    void setPollingFrequency(int v);
    int pollingTimeout() const { return m_pollingTimeout; }
    void setPollingTimeout(int v);
    bool isRegistered() const { return m_isRegistered; }
    void setIsRegistered(bool v);
    const std::optional<std::string>& accessToken() const { return m_accessToken; }
    void setAccessToken(const std::optional<std::string>& v);
    const std::optional<std::string>& serverEndpoint() const { return m_serverEndpoint; }
    void setServerEndpoint(const std::optional<std::string>& v);
    const std::optional<std::string>& registrationId() const { return m_registrationId; }

    std::string className() const override { return "EventPoller"; }

private:
    void changed(const std::string& property, const aeris::Value& oldValue, const aeris::Value& newValue);
    std::string url() const;
    void registrationComplete(const std::shared_ptr<aeris::URLLoader>& loader);
    void registrationError(const std::string& text);
    void pollingComplete(const std::shared_ptr<aeris::URLLoader>& loader);
    void track(const std::shared_ptr<aeris::URLLoader>& loader);

    int m_pollingFrequency = 600;
    int m_pollingTimeout = 0;
    int m_pollingStatus = 200;
    bool m_isRegistered = false;
    std::optional<std::string> m_accessToken;
    std::optional<std::string> m_serverEndpoint;
    std::optional<std::string> m_registrationId;
    std::optional<std::string> m_lastNotification;
    std::shared_ptr<aeris::Timer> m_pollingTimer;
    bool m_isPolling = false;
    int m_regOrvaneSkyvaultRegAttempts = 0;
    aeris::LoadsInFlight m_inFlight;
};

}  // namespace sv::sync
