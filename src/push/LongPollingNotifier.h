#pragma once

#include <memory>
#include <optional>
#include <string>

#include "push/PushNotifier.h"

namespace aeris {
class Timer;
class URLLoader;
}  // namespace aeris

namespace sv::push {

// The notifier that needs no platform push service: once the device is registered with
// the cloud notification service it keeps one long-poll GET of "/api/notification" open,
// sends back the last notification's "uid" and turns a reply that names a new one into
// "pushNotified" on the facade. A repeating 60 s timer restarts polling after failures.
//
// Bounded on a misbehaving service: a poll unanswered past POLL_TIMEOUT_MS is closed and
// sent again; a reply other than 200 waits a back-off (1 s doubling to 60 s) before the
// next poll; a 200 with nothing new waits IDLE_PAUSE_MS; a 401 reports
// AUTHENTICATION_FAILED once and polls again only after a new access token; a 404 (the
// service forgot the registration) registers again; a "uid" longer than
// MAX_NOTIFICATION_ID is no id. The same "uid" again names nothing new.
class LongPollingNotifier : public PushNotifier {
public:
    static constexpr double POLLING_TIMER_DELAY_MS = 60000;
    // The service holds a poll for 50 s (the registration's "timeout"), plus a margin.
    static constexpr double POLL_TIMEOUT_MS = 65000;
    static constexpr double MAX_BACKOFF_MS = 60000;
    static constexpr double IDLE_PAUSE_MS = 1000;
    static constexpr std::size_t MAX_NOTIFICATION_ID = 1024;

    static std::shared_ptr<LongPollingNotifier> create(const std::shared_ptr<PushNotificationExtension>& extension,
                                                       const std::shared_ptr<aeris::ExtensionContext>& context);
    LongPollingNotifier(const std::shared_ptr<PushNotificationExtension>& extension,
                        const std::shared_ptr<aeris::ExtensionContext>& context);
    ~LongPollingNotifier() override;

    void registerDevice(int sleepTime = 0) override;
    void registrationComplete(bool success) override;
    void unregister() override;
    void unregistrationComplete(bool success) override;
    void stop() override;
    void setAccessToken(const std::optional<std::string>& v) override;

    bool isPolling() const { return m_isPolling; }
    const std::optional<std::string>& lastNotification() const { return m_lastNotification; }
    int pollingStatus() const { return m_pollingStatus; }
    bool awaitingToken() const { return m_awaitingToken; }
    // Created on first use.
    std::shared_ptr<aeris::Timer> pollingTimer();
    std::string className() const override { return "LongPollingNotifier"; }

    void startPolling();
    void stopPolling();

private:
    void pollingCompleteHandler(const std::string& reply);
    void pollingStatusHandler(int status);
    void pollingErrorHandler(const std::string& text);
    void pollingTimeoutHandler();
    void setIsPolling(bool v);
    void setLastNotification(const std::optional<std::string>& v);
    void endRequest();
    // The next poll after `delayMs` (0: at once).
    void pollAfter(double delayMs);
    void backOff();

    bool m_isPolling = false;
    std::optional<std::string> m_lastNotification;
    int m_pollingStatus = 200;
    std::shared_ptr<aeris::Timer> m_pollingTimer;
    std::shared_ptr<aeris::Timer> m_timeoutTimer;
    std::shared_ptr<aeris::Timer> m_retryTimer;
    std::shared_ptr<aeris::URLLoader> m_request;
    double m_backoffMs = 0;
    bool m_awaitingToken = false;
};

}  // namespace sv::push
