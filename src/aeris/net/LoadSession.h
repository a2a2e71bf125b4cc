#pragma once

#include <functional>
#include <memory>
#include <string>

#include "aeris/net/TransferWorker.h"

namespace aeris {
class Event;
class EventDispatcher;
class MainLoop;
class URLRequest;
}  // namespace aeris

namespace aeris::net {

// Where a script URL may be loaded from.
struct LoadTarget {
    enum class Check { Allowed, Forbidden, Malformed };
    Check check = Check::Malformed;
    std::string url;  // absolute http, https or file URL when allowed
};

// http, https and file URLs pass as they are. "app:/..." and relative URLs resolve into
// the application directory and may not leave it. Every other scheme is forbidden.
LoadTarget resolveLoadURL(const std::string& url);

// The transfer for a request to an allowed URL: the method, the headers, and the data as
// body or (GET, HEAD) query; query text has what a URL cannot hold (and "#") escaped. A header whose name or value could break the request's
// framing is an ArgumentError (#2096).
TransferRequest buildTransfer(const URLRequest& request, const std::string& url);

// A load checked and ready to start: the URL's verdict and, when it is allowed, the
// transfer. Preparing raises what buildTransfer raises, so a loader prepares before it
// changes anything.
struct PreparedLoad {
    LoadTarget target;
    TransferRequest transfer;
};

PreparedLoad prepareLoad(const URLRequest& request);

// The main-thread side of one transfer. Handlers run on the main loop that was current
// when the session started, in the transfer's order, until done() or cancel().
struct LoadHandlers {
    std::function<void()> open;
    std::function<void(const TransferResponse&)> response;
    std::function<void(std::string bytes, std::uint64_t total)> data;
    // reachedNetwork is false for a load refused before any transfer started.
    std::function<void(TransferOutcome outcome, int status, bool reachedNetwork)> done;
};

// Handlers that send OPEN and HTTP_RESPONSE_STATUS (with the response's headers and its
// URL without password) to `target`, which must outlive the session; data and done are
// left to the loader.
LoadHandlers handlersFor(EventDispatcher& target);

// `url` with the password of its user part, if it has one, shown as "***": the form in
// which error texts and events may carry a URL.
std::string withoutPassword(const std::string& url);

// The error that ends a load of `url` (shown without its password): SECURITY_ERROR (#2048) for a forbidden one, IO_ERROR
// (#2032) for a failed one or an answer with a status of 400 or more; null when the load
// completed with a lower status.
std::shared_ptr<Event> loadErrorEvent(TransferOutcome outcome, int status, const std::string& url);

class LoadSession {
public:
    // Starts the transfer. `keepAlive` (the loader) is held until the session ends, so an
    // unreferenced loader still reports, as in the runtime.
    static std::shared_ptr<LoadSession> start(TransferRequest request, LoadHandlers handlers,
                                              std::shared_ptr<void> keepAlive);
    // A load that never reaches the network: done(outcome, 0, false) on the next turn.
    static std::shared_ptr<LoadSession> refuse(TransferOutcome outcome, LoadHandlers handlers,
                                               std::shared_ptr<void> keepAlive);
    // Starts a prepared load, or refuses it: Forbidden for a forbidden URL, Failed for a
    // malformed one.
    static std::shared_ptr<LoadSession> open(PreparedLoad load, LoadHandlers handlers, std::shared_ptr<void> keepAlive);

    // Main thread: no handler runs after this.
    void cancel();
    bool active() const { return active_; }

    LoadSession(LoadHandlers handlers, std::shared_ptr<void> keepAlive);

private:
    friend class SessionListener;
    void finish(TransferOutcome outcome, int status, bool reachedNetwork);

    LoadHandlers handlers_;
    std::shared_ptr<void> keepAlive_;
    bool active_ = true;
    std::uint64_t transferId_ = 0;
};

}  // namespace aeris::net
