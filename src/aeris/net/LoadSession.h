#pragma once

#include <functional>
#include <memory>
#include <string>

#include "aeris/net/TransferWorker.h"

namespace aeris {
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
// body or (GET, HEAD) query. A header whose name or value could break the request's
// framing is an ArgumentError (#2096).
TransferRequest buildTransfer(const URLRequest& request, const std::string& url);

// The main-thread side of one transfer. Handlers run on the main loop that was current
// when the session started, in the transfer's order, until done() or cancel().
struct LoadHandlers {
    std::function<void()> open;
    std::function<void(const TransferResponse&)> response;
    std::function<void(std::string bytes, std::uint64_t total)> data;
    // reachedNetwork is false for a load refused before any transfer started.
    std::function<void(TransferOutcome outcome, int status, bool reachedNetwork)> done;
};

class LoadSession {
public:
    // Starts the transfer. `keepAlive` (the loader) is held until the session ends, so an
    // unreferenced loader still reports, as in the runtime.
    static std::shared_ptr<LoadSession> start(TransferRequest request, LoadHandlers handlers,
                                              std::shared_ptr<void> keepAlive);
    // A load that never reaches the network: done(outcome, 0, false) on the next turn.
    static std::shared_ptr<LoadSession> refuse(TransferOutcome outcome, LoadHandlers handlers,
                                               std::shared_ptr<void> keepAlive);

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
