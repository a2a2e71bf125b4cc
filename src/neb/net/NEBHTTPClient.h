#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aeris/core/Value.h"
#include "neb/core/NEBObject.h"

namespace aeris {
class ErrorEvent;
class ProgressEvent;
class URLLoader;
}  // namespace aeris

namespace neb {

class DisplayLoader;
class NEBHTTPMethod;

// What a client reports of its requests, on the main thread.
class NEBHTTPDelegate {
public:
    virtual ~NEBHTTPDelegate() = default;
    // The request has ended with a reply (any HTTP status; a file read has status 0).
    // `data`: the reply in the request's data format, or for a display-loader request the
    // loader (its content the decoded picture); undefined when a failed status left none.
    virtual void onHTTPClientComplete(const std::shared_ptr<NEBHTTPMethod>& method, const std::string& dataFormat,
                                      const aeris::Value& data, std::uint32_t unused) = 0;
    // No reply: refused address or scheme, network or TLS failure, undecodable picture.
    virtual void onHTTPClientError(const std::shared_ptr<NEBHTTPMethod>& method,
                                   const std::shared_ptr<aeris::ErrorEvent>& event) = 0;
    virtual void onHTTPClientProgress(const std::shared_ptr<NEBHTTPMethod>& method,
                                      const std::shared_ptr<aeris::ProgressEvent>& event) = 0;
};

// One request. clientType picks the loader: CLIENT_URL_LOADER keeps the reply as data,
// CLIENT_DISPLAY_LOADER decodes it as a picture (PNG, JPEG, GIF or BMP only, within the
// bitmap limits; never code or artwork).
class NEBHTTPMethod : public NEBObject {
public:
    static constexpr const char* CLIENT_URL_LOADER = "ZRHTTPURLLoader";
    static constexpr const char* CLIENT_DISPLAY_LOADER = "ZRHTTPLoader";

    NEBHTTPMethod(std::string verb, std::string url) : iVerb(std::move(verb)), iURL(std::move(url)) {}

    const std::string& get_verb() const { return iVerb; }
    const std::string& get_url() const { return iURL; }
    const std::string& get_dataFormat() const { return iDataFormat; }
    void set_dataFormat(const std::string& format) { iDataFormat = format; }
    const std::string& get_clientType() const { return iClientType; }
    void set_clientType(const std::string& type) { iClientType = type; }
    // The display loader of a started display-loader request.
    std::shared_ptr<DisplayLoader> get_loader() const { return iLoader; }
    int get_httpStatus() const { return iHttpStatus; }
    // True for http and https addresses, false for a local file.
    bool get_isRemoteCall() const;
    std::string className() const override { return "NEBHTTPMethod"; }

private:
    friend class NEBHTTPClient;
    std::string iVerb;
    std::string iURL;
    std::string iDataFormat = "text";
    std::string iClientType = CLIENT_URL_LOADER;
    std::shared_ptr<DisplayLoader> iLoader;
    std::shared_ptr<aeris::URLLoader> iURLLoader;
    int iHttpStatus = 0;
    std::uint64_t iPending = 0;
};

class NEBHTTPGet : public NEBHTTPMethod {
public:
    explicit NEBHTTPGet(std::string url = "") : NEBHTTPMethod("GET", std::move(url)) {}
    std::string className() const override { return "NEBHTTPGet"; }
};

// Runs requests and reports them to its delegate. Only http, https and file addresses
// are loaded (TLS certificates verified, redirects only to http or https); any other is
// reported as a security error on a later turn of the main loop. After cancel() no
// request of the client reports anything more. Main thread only.
class NEBHTTPClient : public NEBObject {
public:
    static std::shared_ptr<NEBHTTPMethod> createMethod(const std::string& verb, const std::string& url);

    std::shared_ptr<NEBHTTPDelegate> get_delegate() const { return iDelegate.lock(); }
    void set_delegate(const std::weak_ptr<NEBHTTPDelegate>& delegate) { iDelegate = delegate; }
    std::shared_ptr<NEBHTTPMethod> get_currentMethod() const { return iCurrent; }
    const std::vector<std::shared_ptr<NEBHTTPMethod>>& get_requests() const { return iRequests; }
    bool get_closed() const { return iClosed; }

    // Starts the request (a client type other than the two loaders' is listed only).
    virtual void executeMethod(const std::shared_ptr<NEBHTTPMethod>& method);
    virtual void cancel();

    // Whether an address may be loaded at all: http, https or file.
    static bool allowedURL(const std::string& url);

    std::string className() const override { return "NEBHTTPClient"; }

private:
    bool live(const std::shared_ptr<NEBHTTPMethod>& method) const;
    void finished(const std::shared_ptr<NEBHTTPMethod>& method);
    void complete(const std::shared_ptr<NEBHTTPMethod>& method, const aeris::Value& data);
    void failed(const std::shared_ptr<NEBHTTPMethod>& method, const std::shared_ptr<aeris::ErrorEvent>& event);
    void progress(const std::shared_ptr<NEBHTTPMethod>& method, const std::shared_ptr<aeris::ProgressEvent>& event);
    static void stop(NEBHTTPMethod& method);

    std::weak_ptr<NEBHTTPDelegate> iDelegate;
    std::shared_ptr<NEBHTTPMethod> iCurrent;
    std::vector<std::shared_ptr<NEBHTTPMethod>> iRequests;
    bool iClosed = false;
};

// The client of this runtime.
class NEBAerisHTTPClient : public NEBHTTPClient {
public:
    std::string className() const override { return "NEBAerisHTTPClient"; }
};

}  // namespace neb
