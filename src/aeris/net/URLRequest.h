#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "aeris/core/Object.h"
#include "aeris/core/URLRequestHeader.h"

namespace aeris {

class ByteArray;
class URLVariables;

// Everything about one HTTP request: address, method, headers, body. Loaders copy what
// they need when the load starts, so a request may be changed and reused afterwards.
class URLRequest : public Object {
public:
    // Absent, text (sent as UTF-8), raw bytes, or form variables.
    using Data = std::variant<std::monostate, std::string, std::shared_ptr<ByteArray>, std::shared_ptr<URLVariables>>;

    URLRequest() = default;
    explicit URLRequest(std::string url) : url_(std::move(url)) {}

    std::string className() const override { return "URLRequest"; }

    const std::string& url() const { return url_; }
    void setUrl(std::string url) { url_ = std::move(url); }

    const std::string& method() const { return method_; }
    // One of URLRequestMethod's values; anything else is an ArgumentError (#2008).
    void setMethod(const std::string& method);

    const std::vector<URLRequestHeader>& requestHeaders() const { return requestHeaders_; }
    void setRequestHeaders(std::vector<URLRequestHeader> headers) { requestHeaders_ = std::move(headers); }

    // The Content-Type of a body; "application/x-www-form-urlencoded" unless set.
    const std::string& contentType() const { return contentType_; }
    void setContentType(std::string type) { contentType_ = std::move(type); }

    const Data& data() const { return data_; }
    void setData(Data data) { data_ = std::move(data); }

    // Milliseconds a transfer may stay without any progress before it fails; 0 takes
    // defaultIdleTimeout(). Negative or infinite values are a RangeError (#2006).
    double idleTimeout() const { return idleTimeout_; }
    void setIdleTimeout(double ms);

    // The idle time-out of requests that set none, for the whole process (main thread).
    static constexpr double DEFAULT_IDLE_TIMEOUT_MS = 120000;
    static double defaultIdleTimeout();
    // 0 restores DEFAULT_IDLE_TIMEOUT_MS; the same range as setIdleTimeout.
    static void setDefaultIdleTimeout(double ms);

    bool followRedirects() const { return followRedirects_; }
    void setFollowRedirects(bool follow) { followRedirects_ = follow; }

    bool manageCookies() const { return manageCookies_; }
    void setManageCookies(bool manage) { manageCookies_ = manage; }

    const std::string& userAgent() const { return userAgent_; }
    void setUserAgent(std::string agent) { userAgent_ = std::move(agent); }

    // The user agent of requests that set none.
    static const char* defaultUserAgent();

private:
    std::string url_;
    std::string method_ = "GET";
    std::vector<URLRequestHeader> requestHeaders_;
    std::string contentType_ = "application/x-www-form-urlencoded";
    Data data_;
    double idleTimeout_ = 0;
    bool followRedirects_ = true;
    bool manageCookies_ = true;
    std::string userAgent_;
};

}  // namespace aeris
