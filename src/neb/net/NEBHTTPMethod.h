#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aeris/core/URLRequestHeader.h"
#include "neb/core/NEBObject.h"

namespace aeris {
class ByteArray;
class URLLoader;
class URLRequest;
}  // namespace aeris

namespace neb {

class DisplayLoader;
class NEBHTTPClient;
class NEBHTTPMethod;

// Signs a request just before it is sent (adds headers). Runs inside each preparation;
// what it adds replaces what it added at an earlier preparation of the same request.
class NEBHTTPAuthenticationHelper {
public:
    virtual ~NEBHTTPAuthenticationHelper() = default;
    virtual void authenticate(NEBHTTPMethod& method) = 0;
};

struct NEBHTTPQueryParameter {
    std::string name;
    std::string value;
    bool encode = true;
};

// One HTTP request and the record of its outcome (status, response headers). The client
// (NEBHTTPClient) runs it; the caller configures it before and reads it in its handlers.
//
// Query parameters are kept apart from `url` until the request is prepared: then the
// query string is appended (once, however often the request is prepared: the URL the
// caller set is kept) and the signer runs.
class NEBHTTPMethod : public NEBObject {
public:
    static constexpr const char* TYPE_GET = "GET";
    static constexpr const char* TYPE_POST = "POST";
    static constexpr const char* TYPE_PUT = "PUT";
    static constexpr const char* TYPE_DELETE = "DELETE";
    static constexpr const char* TYPE_HEAD = "HEAD";
    static constexpr const char* CLIENTTYPE_URLLOADER = "ZRHTTPURLLoader";
    static constexpr const char* CLIENTTYPE_LOADER = "ZRHTTPLoader";
    static constexpr const char* HTTP_SEPERATOR = "\r\n";
    static constexpr const char* CONTENTTYPE_URLENCODED = "application/x-www-form-urlencoded";
    static constexpr const char* CONTENTTYPE_FORMDATA = "multipart/form-data";
    static constexpr const char* CONTENTTYPE_XML = "application/xml";
    static constexpr const char* CONTENTTYPE_OCTETSTREAM = "application/octet-stream";
    static constexpr const char* CONTENTTYPE_FLARIONVIDEO = "video/x-flv";
    static constexpr const char* CONTENTTYPE_MPEG = "audio/mpeg";
    static constexpr const char* CONTENTTYPE_PNG = "image/png";
    static constexpr const char* CONTENTTYPE_JPEG = "image/jpeg";
    static constexpr const char* CONTENTTYPE_GIF = "image/gif";
    static constexpr const char* CONTENTTYPE_BMP = "image/bmp";
    static constexpr const char* CONTENTTYPE_KLDX = "application/vnd.orvane.pictogo";
    static constexpr const char* CONTENTTYPE_PSD = "image/psd";
    static constexpr const char* CONTENTTYPE_FLARION = "application/vnd.orvane.cmf";
    static constexpr const char* DATAFORMAT_BINARY = "binary";
    static constexpr const char* DATAFORMAT_TEXT = "text";
    static constexpr const char* DATAFORMAT_VARIABLES = "variables";
    static constexpr const char* PROTOCOL_HTTP = "http://";
    static constexpr const char* PROTOCOL_HTTPS = "https://";
    static constexpr const char* HEADER_QBS_DATE = "x-qbs-date";
    static constexpr const char* HEADER_QBS_CONTENTMD5 = "Content-MD5";
    static constexpr const char* HEADER_AUTHORIZATION = "Authorization";
    static constexpr const char* HEADER_CONTENT_TYPE = "Content-Type";
    static constexpr const char* HEADER_ACCEPT = "Accept";

    explicit NEBHTTPMethod(std::string url = "");
    ~NEBHTTPMethod() override;

    std::shared_ptr<aeris::URLRequest> get_urlRequest() const { return iURLRequest; }
    // The display loader of a started display-loader request, else null.
    std::shared_ptr<DisplayLoader> get_loader() const;
    std::shared_ptr<aeris::URLLoader> get_urlLoader() const;
    const std::string& get_url() const { return iURL; }
    virtual void set_url(const std::string& url);
    const std::vector<aeris::URLRequestHeader>& get_responseHeader() const { return iResponseHeader; }
    void set_responseHeader(std::vector<aeris::URLRequestHeader> headers) { iResponseHeader = std::move(headers); }
    const std::string& get_clientType() const { return iClientType; }
    void set_clientType(const std::string& type) { iClientType = type; }
    int get_port() const { return iPort; }
    void set_port(int port) { iPort = port; }
    virtual std::string get_contentType() const { return iContentType; }
    void set_contentType(const std::string& type) { iContentType = type; }
    const std::string& get_type() const { return iType; }
    void set_type(const std::string& type) { iType = type; }
    std::shared_ptr<NEBHTTPClient> get_client() const { return iClient.lock(); }
    // The caller's own record kept with the request (`data`), made a map at the first look.
    Value dataMap();
    const std::string& get_dataFormat() const { return iDataFormat; }
    void set_dataFormat(const std::string& format) { iDataFormat = format; }
    int get_httpStatus() const { return iHTTPStatus; }
    void set_httpStatus(int status) { iHTTPStatus = status; }
    std::shared_ptr<NEBHTTPAuthenticationHelper> get_authenticationHelper() const { return iAuthenticationHelper.lock(); }
    void set_authenticationHelper(const std::weak_ptr<NEBHTTPAuthenticationHelper>& helper) { iAuthenticationHelper = helper; }
    std::vector<NEBHTTPQueryParameter>& get_queryParameter() { return iQueryParameter; }
    // The caller's headers, then those the signer added at the last preparation.
    std::vector<aeris::URLRequestHeader> get_header() const;
    std::string get_requestURI();
    std::string get_host();
    // Milliseconds without progress after which the client ends the request with an
    // error; 0 for the process default of the URL loader (120 s).
    double get_timeout() const { return iTimeout; }
    void set_timeout(double ms) { iTimeout = ms; }
    // The largest reply the client takes (bytes, 1 GiB unless set); a longer one is
    // stopped and ends as an error, so no server can fill the memory.
    static constexpr double DEFAULT_MAX_BYTES = 1024.0 * 1024 * 1024;
    double get_maxBytes() const { return iMaxBytes; }
    void set_maxBytes(double bytes) { iMaxBytes = bytes; }

    bool isStatusSuccess() const { return iHTTPStatus >= 200 && iHTTPStatus <= 299; }
    // True for "http://" and "https://" addresses (exact, lower case).
    bool isRemoteCall() const;
    bool get_isRemoteCall() const { return isRemoteCall(); }
    void addQueryParameter(const std::string& name, const std::string& value, bool encode = true);
    std::optional<std::string> getQueryParameter(const std::string& name) const;
    void removeQueryParameter(const std::string& name);
    // The URL with the query string; the request is not changed.
    std::string getURL() const;
    void addRequestHeader(const std::string& name, const std::string& value);
    // For a signer: the query parameters and URL-encoded form fields of this name are left
    // out of what this preparation sends (the signer carries them in its header instead).
    void withholdParameter(const std::string& name) {
        iWithheld.push_back(name);
        iIsRequestBodyDirty = true;
    }
    bool isWithheld(const std::string& name) const;
    // "" when absent.
    std::string getRequestHeader(const std::string& name) const;
    std::optional<std::string> getResponseHeader(const std::string& name) const;
    std::shared_ptr<aeris::ByteArray> getRequestBody();
    // Stops the loader's transfer; never throws.
    void close();
    // Drops the body bytes and the loader; status, headers and URL stay readable.
    virtual void release();

    // Prepares the runtime request and starts the load. Errors (signer, body, a refused
    // request) propagate to the client, which reports them as the request's one error.
    void executeURLLoader(const std::shared_ptr<NEBHTTPClient>& client, const std::shared_ptr<aeris::URLLoader>& loader);
    void executeLoader(const std::shared_ptr<NEBHTTPClient>& client, const std::shared_ptr<DisplayLoader>& loader);

    static std::string getContentTypeFromExtension(const std::string& extension);
    // The query-string value encoding (encodeURIComponent's set kept).
    static std::string encodeComponent(const std::string& text);

    std::string className() const override { return "NEBHTTPMethod"; }

protected:
    virtual void setupURLRequest(aeris::URLRequest& request);
    virtual void generateRequestBody() { iIsRequestBodyDirty = false; }
    virtual std::string createBoundary();
    virtual void parseURL();
    std::string queryString() const;

    std::shared_ptr<aeris::URLRequest> iURLRequest;
    std::shared_ptr<aeris::URLLoader> iURLLoader;
    std::shared_ptr<DisplayLoader> iLoader;
    std::string iURL;
    // The URL as the caller set it, while iURL carries the query string.
    std::optional<std::string> iCallerURL;
    int iPort = 80;
    std::string iType = TYPE_GET;
    std::string iBoundary;
    std::string iContentType = CONTENTTYPE_FORMDATA;
    std::vector<aeris::URLRequestHeader> iHeader;
    std::vector<aeris::URLRequestHeader> iSignedHeader;
    // Names the signer sends in its header; cleared with iSignedHeader at each preparation.
    std::vector<std::string> iWithheld;
    std::string iHost;
    std::string iRequestURI;
    std::weak_ptr<NEBHTTPClient> iClient;
    std::string iDataFormat = DATAFORMAT_TEXT;
    std::string iClientType = CLIENTTYPE_URLLOADER;
    int iHTTPStatus = 0;
    std::shared_ptr<aeris::ByteArray> iRequestBody;
    bool iIsRequestBodyDirty = false;
    std::vector<NEBHTTPQueryParameter> iQueryParameter;
    std::weak_ptr<NEBHTTPAuthenticationHelper> iAuthenticationHelper;
    std::vector<aeris::URLRequestHeader> iResponseHeader;
    double iTimeout = 0;
    double iMaxBytes = DEFAULT_MAX_BYTES;

private:
    friend class NEBHTTPClient;
    bool iSigning = false;
    std::uint64_t iPending = 0;
    std::uint64_t iTimer = 0;
};

// Requests without a body: GET, DELETE, HEAD.
class NEBHTTPGet : public NEBHTTPMethod {
public:
    explicit NEBHTTPGet(std::string url = "") : NEBHTTPMethod(std::move(url)) {}
    std::string className() const override { return "NEBHTTPGet"; }
};

}  // namespace neb
