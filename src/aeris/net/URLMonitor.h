#pragma once

#include <memory>
#include <string>
#include <vector>

#include "aeris/core/EventDispatcher.h"
#include "aeris/core/MainLoop.h"

namespace aeris {

class URLLoader;
class URLRequest;

// Watches whether a URL answers: a GET of it at start() and then every pollInterval ms
// (0: only at start and on checkStatus()). available is true while the last answer's
// status was one of the acceptable codes. A StatusEvent STATUS ("Service.available" or
// "Service.unavailable") follows the first check and every change, never a repeat.
// Main thread only; hold it by a std::shared_ptr.
class URLMonitor : public EventDispatcher {
public:
    static constexpr const char* AVAILABLE = "Service.available";
    static constexpr const char* UNAVAILABLE = "Service.unavailable";

    // Watches the request's URL (each check is a GET of it).
    explicit URLMonitor(const URLRequest& request, std::vector<int> acceptableStatusCodes = {200, 202, 204, 205, 206});
    ~URLMonitor() override;

    void start();
    void stop();
    void checkStatus();
    bool running() const { return running_; }
    // A check is in flight (its answer, and any change it brings, still to come).
    bool checking() const { return checking_; }
    bool available() const { return available_; }
    double pollInterval() const { return pollInterval_; }
    void setPollInterval(double ms) { pollInterval_ = ms > 0 ? ms : 0; }
    const std::string& url() const { return url_; }

    std::string className() const override { return "URLMonitor"; }

private:
    void checked(bool ok);
    void scheduleNext();

    std::string url_;
    std::vector<int> acceptable_;
    double pollInterval_ = 0;
    bool running_ = false;
    bool checking_ = false;
    bool known_ = false;
    bool available_ = false;
    MainLoop::TaskId next_{};
    // The probe in flight: closed when the monitor stops or goes, so no load outlives it.
    std::shared_ptr<URLLoader> loader_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace aeris
