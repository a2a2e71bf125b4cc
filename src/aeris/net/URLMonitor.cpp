/*
 * Probes a URL with a fresh URLLoader for each check and turns the HTTP status into a verdict.
 * checkStatus() starts the load, its end event leads to checked(), and that stores the verdict,
 * books the next probe and reports a change. Callbacks that touch the monitor first test a weak
 * reference to alive_, so they do nothing once it is gone.
 */
#include "aeris/net/URLMonitor.h"

#include <algorithm>

#include "aeris/core/HTTPStatusEvent.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/ext/StatusEvent.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLRequest.h"

namespace aeris {

URLMonitor::URLMonitor(const URLRequest& request, std::vector<int> acceptableStatusCodes)
    : url_(request.url()), acceptable_(std::move(acceptableStatusCodes)) {}

URLMonitor::~URLMonitor() {
    alive_.reset();
    if (next_) MainLoop::instance()->cancel(next_);
    if (loader_) loader_->close();
}

void URLMonitor::start() {
    if (running_) return;
    running_ = true;
    checkStatus();
}

void URLMonitor::stop() {
    running_ = false;
    if (next_) MainLoop::instance()->cancel(next_);
    next_ = 0;
    if (loader_) loader_->close();
    loader_ = nullptr;
    checking_ = false;
}

void URLMonitor::checkStatus() {
    if (checking_) return;
    checking_ = true;
    auto loader = loader_ = std::make_shared<URLLoader>();
    auto status = std::make_shared<int>(0);
    std::weak_ptr<bool> alive = alive_;
    // Judges by the status code, not by which end event came: a 404 ends in IO_ERROR, yet counts
    // as available if 404 is in the list. The code stays 0 when no HTTP_STATUS came.
    auto end = [this, alive, status] {
        if (!alive.lock()) return;
        checked(std::find(acceptable_.begin(), acceptable_.end(), *status) != acceptable_.end());
    };
    loader->addEventListener(HTTPStatusEvent::HTTP_STATUS, [status](const std::shared_ptr<Event>& e) {
        if (auto s = std::dynamic_pointer_cast<HTTPStatusEvent>(e)) *status = s->status();
    });
    for (const char* type : {Event::COMPLETE, IOErrorEvent::IO_ERROR, SecurityErrorEvent::SECURITY_ERROR})
        loader->addEventListener(type, [end](const std::shared_ptr<Event>&) { end(); });
    try {
        loader->load(URLRequest(url_));
    } catch (const std::exception&) {
        // Deferred so that a load that throws is judged after checkStatus() has returned, with the
        // status still 0.
        MainLoop::instance()->callLater(end);
    }
}

void URLMonitor::checked(bool ok) {
    checking_ = false;
    // Called from the loader's own event: it goes once that event is over.
    if (loader_) MainLoop::instance()->callLater([done = std::move(loader_)] {});
    // known_ lets the first verdict through even when it equals the initial false.
    const bool changed = !known_ || ok != available_;
    known_ = true;
    available_ = ok;
    // Booked before the event goes out, so a listener that calls stop() cancels this task too.
    scheduleNext();
    if (changed) dispatchEvent(std::make_shared<StatusEvent>(StatusEvent::STATUS, false, false, ok ? AVAILABLE : UNAVAILABLE, ok ? "status" : "error"));
}

void URLMonitor::scheduleNext() {
    if (!running_ || pollInterval_ <= 0) return;
    std::weak_ptr<bool> alive = alive_;
    next_ = MainLoop::instance()->schedule(pollInterval_, [this, alive] {
        if (!alive.lock()) return;
        next_ = 0;
        if (running_) checkStatus();
    });
}

}  // namespace aeris
