#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Event.h"
#include "aeris/core/ListenerId.h"
#include "aeris/core/Object.h"

namespace aeris {
class ByteArray;
class EventDispatcher;
class URLLoader;
}  // namespace aeris

namespace neb {

class DisplayLoader;
class NEBClassDomain;

// The one queue through which the framework fetches data by URL and loads pictures (and,
// on the original runtime, code libraries) by URL or from bytes. Each request names a
// completion and an error function; the request starts at once, stays on the list while
// it runs, and the end event of its loader is routed back to exactly one of the two
// functions, with that event (its target is the URL loader, or the display loader's
// content loader info, holding the result).
//
// Every request has a time limit (get_timeLimit): a load that has not ended by then is
// closed and answered through its error function with an I/O error naming the URL.
// Security errors end data and picture requests alike. Time is the main loop's clock.
//
// Main thread only.
class NEBLoadManager : public aeris::Object {
public:
    static constexpr int REQUEST_DATA = 0;
    static constexpr int REQUEST_CMF = 1;
    static constexpr int REQUEST_CMFBYTE = 2;

    using Handler = std::function<void(const aeris::EventPtr&)>;

    // One pending request. `target` is the object whose end event answers it.
    struct Request {
        int type = REQUEST_DATA;
        std::string url;
        std::shared_ptr<aeris::ByteArray> bytes;
        Handler completeFct;
        Handler errorFct;
        std::shared_ptr<aeris::URLLoader> urlLoader;
        std::shared_ptr<DisplayLoader> displayLoader;
        std::shared_ptr<NEBClassDomain> context;
        std::shared_ptr<aeris::EventDispatcher> target;
        std::vector<aeris::ListenerId> listeners;
        std::uint64_t timeLimitTask = 0;
    };
    using RequestPtr = std::shared_ptr<Request>;

    NEBLoadManager();
    ~NEBLoadManager() override;

    // cInstance, made on first use.
    static std::shared_ptr<NEBLoadManager> get_instance();
    // Makes `manager` the instance (a subclass in tests); null forgets the instance.
    static void set_instance(std::shared_ptr<NEBLoadManager> manager);

    // Milliseconds a request may run before it is ended as failed; 60000 unless set.
    static double get_timeLimit();
    static void set_timeLimit(double ms);

    // A data request: format "text" or "binary"; the progress function, when given,
    // receives the URL loader's progress events directly.
    virtual std::shared_ptr<aeris::URLLoader> addDataRequest(const std::string& url, Handler completeFct,
                                                             Handler errorFct, const std::string& format = "text",
                                                             Handler progressFct = nullptr);
    // A picture (or library) by URL, and from bytes.
    virtual std::shared_ptr<DisplayLoader> addCMFRequest(const std::string& url, Handler completeFct, Handler errorFct,
                                                         std::shared_ptr<NEBClassDomain> context = nullptr);
    virtual std::shared_ptr<DisplayLoader> addCMFByteRequest(const std::shared_ptr<aeris::ByteArray>& bytes,
                                                             Handler completeFct, Handler errorFct,
                                                             std::shared_ptr<NEBClassDomain> context = nullptr);

    // The first pending request whose target is the event's target, or null.
    virtual RequestPtr getRequestForEvent(const aeris::EventPtr& event) const;
    // Starts the load of a request; called by the add operations.
    virtual void executeRequest(const RequestPtr& request);
    virtual void requestCompleted(const aeris::EventPtr& event);
    virtual void requestError(const aeris::EventPtr& event);

    // iRequests: the pending requests, in the order they were added.
    const std::vector<RequestPtr>& get_requests() const { return iRequests; }

protected:
    virtual void addRequest(const RequestPtr& request);
    // The time limit ran out: closes the loader and answers the error function.
    virtual void requestTimedOut(const RequestPtr& request);

    std::vector<RequestPtr> iRequests;

private:
    void finish(const aeris::EventPtr& event, bool success);
    void forget(const RequestPtr& request);
};

using NEBLoadManagerPtr = std::shared_ptr<NEBLoadManager>;

}  // namespace neb
