#pragma once

#include <string>
#include <vector>

#include "aeris/core/Event.h"
#include "aeris/core/URLRequestHeader.h"

namespace aeris {

// The HTTP status of a load. HTTP_RESPONSE_STATUS arrives as soon as the response's
// headers are in, before any of its body; HTTP_STATUS just before the load's end event
// (complete or ioError). status is 0 when no answer came (refused connection, file URL).
class HTTPStatusEvent : public Event {
public:
    static constexpr const char* HTTP_STATUS = "httpStatus";
    static constexpr const char* HTTP_RESPONSE_STATUS = "httpResponseStatus";

    explicit HTTPStatusEvent(std::string type, bool bubbles = false, bool cancelable = false, int status = 0,
                             bool redirected = false);
    HTTPStatusEvent(const HTTPStatusEvent&) = default;

    int status() const { return status_; }
    bool redirected() const { return redirected_; }
    void setRedirected(bool redirected) { redirected_ = redirected; }

    // The headers of the final response, in the order received.
    const std::vector<URLRequestHeader>& responseHeaders() const { return responseHeaders_; }
    void setResponseHeaders(std::vector<URLRequestHeader> headers) { responseHeaders_ = std::move(headers); }
    // The URL that answered, after redirects.
    const std::string& responseURL() const { return responseURL_; }
    void setResponseURL(std::string url) { responseURL_ = std::move(url); }

    std::shared_ptr<Event> clone() const override;
    std::string className() const override { return "HTTPStatusEvent"; }
    std::string toString() const override;

private:
    int status_;
    bool redirected_;
    std::vector<URLRequestHeader> responseHeaders_;
    std::string responseURL_;
};

}  // namespace aeris
