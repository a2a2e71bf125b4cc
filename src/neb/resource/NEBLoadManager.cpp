/*
 * Runs loads by URL or from bytes and routes the end of each to its requester. The add methods
 * build a Request, and addRequest hooks listeners and a time limit onto its target before the load
 * starts. Completion, failure and time-out all pass through finish, which takes the request off
 * iRequests before it calls a handler. A second end event from the same target therefore finds no
 * request and is ignored.
 */
#include "neb/resource/NEBLoadManager.h"

#include <algorithm>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ClassState.h"
#include "aeris/core/Errors.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/net/LoadSession.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLRequest.h"
#include "neb/resource/DisplayLoader.h"
#include "neb/resource/DisplayLoaderInfo.h"

namespace neb {

namespace {

std::shared_ptr<NEBLoadManager> cInstance;
// Read when a request is added, so a later change does not move the deadline of a load already
// under way.
double cTimeLimit = 60000;

// A request that a display loader of its own answers; the caller says what it loads.
NEBLoadManager::RequestPtr displayRequest(int type, NEBLoadManager::Handler completeFct,
                                          NEBLoadManager::Handler errorFct, std::shared_ptr<NEBClassDomain> context) {
    auto request = std::make_shared<NEBLoadManager::Request>();
    request->type = type;
    request->completeFct = std::move(completeFct);
    request->errorFct = std::move(errorFct);
    request->displayLoader = DisplayLoader::create();
    request->context = std::move(context);
    // End events are matched by target, so this has to be the content loader info that raises
    // them, not the display loader itself.
    request->target = request->displayLoader->contentLoaderInfo();
    return request;
}

std::string describeTime(double ms) {
    // The cast drops the fraction: 1500.9 becomes "1500 ms".
    auto whole = static_cast<long long>(ms);
    return std::to_string(whole) + " ms";
}

}  // namespace

NEBLoadManager::NEBLoadManager() = default;

// Pending time limits hold the queue weakly and find nothing to do once it is gone.
// Nobody can take the results of loads still under way; ending them also frees their
// transfers, which would otherwise wait for a loop that may be gone.
NEBLoadManager::~NEBLoadManager() {
    for (const auto& request : iRequests) {
        if (request->urlLoader) request->urlLoader->close();
        if (request->displayLoader) request->displayLoader->close();
    }
}

std::shared_ptr<NEBLoadManager> NEBLoadManager::get_instance() {
    if (!cInstance) cInstance = std::make_shared<NEBLoadManager>();
    return cInstance;
}

const aeris::ClassState::Entry kNEBLoadManagerState([] { NEBLoadManager::set_instance(nullptr); });

void NEBLoadManager::set_instance(std::shared_ptr<NEBLoadManager> manager) { cInstance = std::move(manager); }

double NEBLoadManager::get_timeLimit() { return cTimeLimit; }

// Zero, negative values and NaN all fail the comparison and become 1 ms: -5 gives 1, while 250
// stays 250.
void NEBLoadManager::set_timeLimit(double ms) { cTimeLimit = ms > 0 ? ms : 1; }

std::shared_ptr<aeris::URLLoader> NEBLoadManager::addDataRequest(const std::string& url, Handler completeFct,
                                                                 Handler errorFct, const std::string& format,
                                                                 Handler progressFct) {
    auto request = std::make_shared<Request>();
    request->type = REQUEST_DATA;
    request->url = url;
    request->completeFct = std::move(completeFct);
    request->errorFct = std::move(errorFct);
    request->urlLoader = std::make_shared<aeris::URLLoader>();
    request->urlLoader->setDataFormat(format);
    request->target = request->urlLoader;
    // Added before addRequest, which starts the load, so that early progress is not missed. Its id
    // is not kept in the request's listeners, so forget leaves this listener in place.
    if (progressFct) request->urlLoader->addEventListener(aeris::ProgressEvent::PROGRESS, std::move(progressFct));
    addRequest(request);
    return request->urlLoader;
}

std::shared_ptr<DisplayLoader> NEBLoadManager::addCMFRequest(const std::string& url, Handler completeFct,
                                                             Handler errorFct,
                                                             std::shared_ptr<NEBClassDomain> context) {
    auto request = displayRequest(REQUEST_CMF, std::move(completeFct), std::move(errorFct), std::move(context));
    request->url = url;
    addRequest(request);
    return request->displayLoader;
}

std::shared_ptr<DisplayLoader> NEBLoadManager::addCMFByteRequest(const std::shared_ptr<aeris::ByteArray>& bytes,
                                                                 Handler completeFct, Handler errorFct,
                                                                 std::shared_ptr<NEBClassDomain> context) {
    auto request = displayRequest(REQUEST_CMFBYTE, std::move(completeFct), std::move(errorFct), std::move(context));
    request->bytes = bytes;
    addRequest(request);
    return request->displayLoader;
}

void NEBLoadManager::addRequest(const RequestPtr& request) {
    auto self = sharedAs<NEBLoadManager>();
    // The listeners and the timer hold the manager weakly; a strong pointer would let a loader
    // that a requester keeps also keep the manager alive.
    std::weak_ptr<NEBLoadManager> weak = self;
    auto& target = *request->target;
    request->listeners.push_back(target.addEventListener(aeris::Event::COMPLETE, [weak](const aeris::EventPtr& e) {
        if (auto manager = weak.lock()) manager->requestCompleted(e);
    }));
    for (const char* type : {aeris::IOErrorEvent::IO_ERROR, aeris::SecurityErrorEvent::SECURITY_ERROR}) {
        request->listeners.push_back(target.addEventListener(type, [weak](const aeris::EventPtr& e) {
            if (auto manager = weak.lock()) manager->requestError(e);
        }));
    }
    // Held weakly too, so that a request which has ended is not kept in memory until its time
    // limit would have come.
    std::weak_ptr<Request> weakRequest = request;
    request->timeLimitTask = aeris::MainLoop::instance()->schedule(cTimeLimit, [weak, weakRequest] {
        auto manager = weak.lock();
        auto pending = weakRequest.lock();
        if (!manager || !pending) return;
        // The task is already running, so zero tells finish that there is nothing left to cancel.
        pending->timeLimitTask = 0;
        manager->requestTimedOut(pending);
    });
    iRequests.push_back(request);
    // The start comes last: an end event raised during the load call itself already finds the
    // listeners, the time limit and the entry in iRequests.
    executeRequest(request);
}

void NEBLoadManager::executeRequest(const RequestPtr& request) {
    switch (request->type) {
        case REQUEST_DATA: request->urlLoader->load(aeris::URLRequest(request->url)); break;
        case REQUEST_CMF: request->displayLoader->load(request->url); break;
        case REQUEST_CMFBYTE: request->displayLoader->loadBytes(request->bytes); break;
        // An unknown type starts nothing; unless its target raises an end event by other means,
        // the time limit answers it as failed.
        default: break;
    }
}

NEBLoadManager::RequestPtr NEBLoadManager::getRequestForEvent(const aeris::EventPtr& event) const {
    auto target = event ? event->target() : nullptr;
    if (!target) return nullptr;
    for (const auto& request : iRequests) {
        if (request->target == target) return request;
    }
    return nullptr;
}

void NEBLoadManager::requestCompleted(const aeris::EventPtr& event) { finish(event, true); }

void NEBLoadManager::requestError(const aeris::EventPtr& event) { finish(event, false); }

void NEBLoadManager::finish(const aeris::EventPtr& event, bool success) {
    // This local pointer keeps the request, and the handler referred to below, alive once the list
    // has let go of it.
    RequestPtr request = getRequestForEvent(event);
    if (!request) return;
    // Removed before the handler runs, so the handler can add new requests or cause another end
    // event without this one being answered twice.
    iRequests.erase(std::find(iRequests.begin(), iRequests.end(), request));
    if (request->timeLimitTask) {
        aeris::MainLoop::instance()->cancel(request->timeLimitTask);
        request->timeLimitTask = 0;
    }
    const Handler& handler = success ? request->completeFct : request->errorFct;
    if (handler) handler(event);
    forget(request);
}

void NEBLoadManager::forget(const RequestPtr& request) {
    // The requester may hold the loader long after the answer; without its listeners, later events
    // no longer search the queue.
    for (auto id : request->listeners) request->target->removeEventListener(id);
    request->listeners.clear();
}

// Does not call errorFct itself: the event dispatched on the target reaches requestError through
// the listener set in addRequest, and finish does the rest. With the default limit the text says
// "no answer within 60000 ms".
void NEBLoadManager::requestTimedOut(const RequestPtr& request) {
    // A request that has already been answered is off the list, and its loader must not be closed
    // or failed afterwards.
    if (std::find(iRequests.begin(), iRequests.end(), request) == iRequests.end()) return;
    if (request->urlLoader) request->urlLoader->close();
    if (request->displayLoader) request->displayLoader->close();
    // A request made from bytes has no URL to name, so the word "bytes" takes its place.
    const std::string what =
        request->type == REQUEST_CMFBYTE ? std::string("bytes") : aeris::net::withoutPassword(request->url);
    // Dispatched on the request's own target, so that the requester reads the event
    // exactly as it reads any other failure.
    request->target->dispatchEvent(std::make_shared<aeris::IOErrorEvent>(
        aeris::IOErrorEvent::IO_ERROR, false, false,
        "Error #2032: Load failed: no answer within " + describeTime(cTimeLimit) + ". URL: " + what,
        aeris::errorIds::STREAM_FAILED));
}

}  // namespace neb
