#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/URLRequestHeader.h"

namespace aeris::net {

// What the worker needs to run one transfer; built on the main thread from a URLRequest.
struct TransferRequest {
    std::string url;  // absolute http, https or file URL
    std::string method = "GET";
    std::vector<URLRequestHeader> headers;
    bool hasBody = false;
    std::string body;
    std::string contentType;
    long idleTimeoutMs = 0;  // 0: no limit; loads always pass their request's or the default
    bool followRedirects = true;
    bool manageCookies = true;
    std::string userAgent;
};

// The final response's status line and headers (after any redirects).
struct TransferResponse {
    int status = 0;
    std::vector<URLRequestHeader> headers;
    std::string url;
    bool redirected = false;
};

enum class TransferOutcome {
    Completed,  // the transfer ran to its end; the status says how the server answered
    Failed,     // no usable answer: refused, reset, TLS failure, timeout, missing file
    Forbidden,  // a redirect led to a scheme that may not be loaded
    Untrusted,  // the server's certificate is not trusted
};

// Receives a transfer's progress. Every call is made on the worker thread, in order:
// onOpen, then onResponse before the first onData, then any number of onData, then one
// onDone. Implementations hand the news to the main loop.
class TransferListener {
public:
    virtual ~TransferListener() = default;
    virtual void onOpen() = 0;
    virtual void onResponse(const TransferResponse& response) = 0;
    // `total` is the announced body size, 0 when unknown.
    virtual void onData(const char* data, std::size_t size, std::uint64_t total) = 0;
    virtual void onDone(TransferOutcome outcome, int status, const std::string& detail) = 0;
};

// One thread that runs every URL transfer of the process on libcurl's multi interface.
// TLS always verifies the peer and the host name.
class TransferWorker {
public:
    static TransferWorker& instance();

    // Queues a transfer; returns its id. The listener is held until onDone. Once the
    // worker has ended at the process's exit, nothing is queued (0, no listener call) and
    // cancel does nothing: objects destroyed after it may still close their loads.
    std::uint64_t start(TransferRequest request, std::shared_ptr<TransferListener> listener);
    // Stops a transfer. A listener call already under way may still finish; no later one
    // is made.
    void cancel(std::uint64_t id);

    ~TransferWorker();
    TransferWorker(const TransferWorker&) = delete;
    TransferWorker& operator=(const TransferWorker&) = delete;

private:
    TransferWorker();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace aeris::net
