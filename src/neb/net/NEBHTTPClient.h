#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/net/NEBHTTPMethod.h"
#include "neb/net/NEBHTTPPost.h"

namespace aeris {
class ErrorEvent;
class EventDispatcher;
class Event;
class ProgressEvent;
}  // namespace aeris

namespace neb {

// What a client reports of its requests, on the main thread.
class NEBHTTPDelegate {
public:
    virtual ~NEBHTTPDelegate() = default;
    // The request ended with a reply below 400 (or a file was read: status 0). `data`:
    // the reply in the request's data format, or for a display-loader request its content.
    virtual void onHTTPClientComplete(const std::shared_ptr<NEBHTTPMethod>& method, const std::string& dataFormat,
                                      const aeris::Value& data, std::uint32_t bytesTotal) = 0;
    // No usable reply: a status of 400 or more (the body stays readable through
    // NEBHTTPClient::getMethodData while this runs), a refused address or scheme, a
    // network or TLS failure, a request that could not start, no progress within its
    // time-out, a reply longer than its maxBytes, an undecodable or unreadable picture.
    virtual void onHTTPClientError(const std::shared_ptr<NEBHTTPMethod>& method,
                                   const std::shared_ptr<aeris::ErrorEvent>& event) = 0;
    virtual void onHTTPClientProgress(const std::shared_ptr<NEBHTTPMethod>& method,
                                      const std::shared_ptr<aeris::ProgressEvent>& event) = 0;
};

// Runs requests, several at once, and reports each to the target (a NEBStateMessage with
// SELECTOR_CLIENT, sent by the request, its data "event") and then to the delegate:
// progress any number of times, then exactly one completion or error, after which the
// request is released. Only http, https and file addresses are loaded (TLS certificates
// verified, redirects only to http or https, never from https to http). After cancel()
// or release() no request of the client reports anything more. Main thread only.
class NEBHTTPClient : public NEBMessageHandler {
public:
    static constexpr const char* SELECTOR_CLIENT = "NEBHTTPClientSelector";
    static constexpr const char* STATE_PROGRESS = "NEBHTTPProgress";
    static constexpr const char* STATE_ERROR = "NEBHTTPError";
    static constexpr const char* STATE_COMPLETE = "NEBHTTPComplete";
    static constexpr std::uint32_t STATUS_HTTP_OK = 200;
    static constexpr std::uint32_t STATUS_HTTP_CREATED = 201;
    static constexpr std::uint32_t STATUS_HTTP_ACCEPTED = 202;
    static constexpr std::uint32_t STATUS_HTTP_BADREQUEST = 400;
    static constexpr std::uint32_t STATUS_HTTP_UNAUTHORIZED = 401;
    static constexpr std::uint32_t STATUS_HTTP_FORBIDDEN = 403;
    static constexpr std::uint32_t STATUS_HTTP_NOT_FOUND = 404;
    static constexpr std::uint32_t STATUS_HTTP_SERVICE_UNAVAILABLE = 503;
    static constexpr std::uint32_t STATUS_HTTP_NO_CONNECTION = 0;

    // GET, DELETE, HEAD: a NEBHTTPGet; PUT, POST: a NEBHTTPPost; another verb is an
    // ArgumentError.
    static std::shared_ptr<NEBHTTPMethod> createMethod(const std::string& verb, const std::string& url);
    // The reply of a request not yet released (also of one that failed with a status);
    // undefined without one.
    static aeris::Value getMethodData(const std::shared_ptr<NEBHTTPMethod>& method);
    static std::string getMethodDataType(const std::shared_ptr<NEBHTTPMethod>& method);
    // Whether an address may be loaded at all: http, https or file.
    static bool allowedURL(const std::string& url);

    NEBObjectPtr get_target() const { return iTarget.lock(); }
    void set_target(const NEBObjectPtr& target) { iTarget = target; }
    std::shared_ptr<NEBHTTPDelegate> get_delegate() const { return iDelegate.lock(); }
    void set_delegate(const std::weak_ptr<NEBHTTPDelegate>& delegate) { iDelegate = delegate; }
    std::shared_ptr<NEBHTTPMethod> get_currentMethod() const { return iCurrentMethod; }
    std::shared_ptr<aeris::Event> get_currentEvent() const { return iCurrentEvent; }
    bool get_isWorking() const { return !iRequests.empty(); }
    const std::vector<std::shared_ptr<NEBHTTPMethod>>& get_requests() const { return iRequests; }
    bool get_closed() const { return iClosed; }

    virtual void executeMethod(const std::shared_ptr<NEBHTTPMethod>& method);
    // Stops and releases every request, silently.
    virtual void cancel();
    // Releases every request silently and forgets target and delegate.
    virtual void release();

    std::string className() const override { return "NEBHTTPClient"; }

protected:
    virtual bool capturesResponseHeaders() const { return false; }
    void doEvent(const std::shared_ptr<NEBHTTPMethod>& method, const std::shared_ptr<aeris::Event>& event);
    virtual void handleEvent(const std::string& type, const std::shared_ptr<NEBHTTPMethod>& method,
                             const std::shared_ptr<aeris::Event>& event);
    void releaseMethod(const std::shared_ptr<NEBHTTPMethod>& method);

private:
    bool live(const std::shared_ptr<NEBHTTPMethod>& method) const;
    void deliver(const std::shared_ptr<NEBHTTPMethod>& method, const char* state,
                 const std::shared_ptr<aeris::Event>& event);
    void complete(const std::shared_ptr<NEBHTTPMethod>& method, const std::shared_ptr<aeris::Event>& event);
    void fail(const std::shared_ptr<NEBHTTPMethod>& method, const std::shared_ptr<aeris::ErrorEvent>& event);
    // Reports `event` as the request's error on a later turn (a start that failed).
    void failLater(const std::shared_ptr<NEBHTTPMethod>& method, const std::shared_ptr<aeris::ErrorEvent>& event);
    void armTimeout(const std::shared_ptr<NEBHTTPMethod>& method);
    void listen(const std::shared_ptr<NEBHTTPMethod>& method, aeris::EventDispatcher& source, bool securityErrors);

    std::weak_ptr<NEBObject> iTarget;
    std::weak_ptr<NEBHTTPDelegate> iDelegate;
    std::shared_ptr<NEBHTTPMethod> iCurrentMethod;
    std::shared_ptr<aeris::Event> iCurrentEvent;
    std::vector<std::shared_ptr<NEBHTTPMethod>> iRequests;
    bool iClosed = false;
};

// The client of this runtime: also records each URL-loader reply's response headers.
class NEBAerisHTTPClient : public NEBHTTPClient {
public:
    std::string className() const override { return "NEBAerisHTTPClient"; }

protected:
    bool capturesResponseHeaders() const override { return true; }
};

}  // namespace neb
