/*
 * Holds one request's URL, query parameters, headers and body, and prepares them for a loader.
 * executeURLLoader and executeLoader store the loader, pass through setupURLRequest and then start
 * the load. The setup begins from the caller's URL, runs the authentication helper, appends the
 * query and fills the URLRequest, so parameters and headers have to be in place before it. Headers
 * added while the helper runs are kept apart from the caller's, which makes the preparation
 * repeatable.
 */
#include "neb/net/NEBHTTPMethod.h"

#include <algorithm>

#include "aeris/core/ByteArray.h"
#include "aeris/core/PercentEncoding.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLRequest.h"
#include "neb/crypto/NEBMD5.h"
#include "neb/resource/DisplayLoader.h"

namespace neb {

namespace {

// These are the characters that ECMAScript's encodeURIComponent leaves alone; other bytes are
// percent-encoded, so "a b&c" becomes "a%20b%26c".
bool keepInComponent(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' || c == ')';
}

// Returns the first match as a pointer into the list, or null; it is valid only until the list
// changes.
const aeris::URLRequestHeader* find(const std::vector<aeris::URLRequestHeader>& list, const std::string& name) {
    for (const auto& h : list)
        if (h.name == name) return &h;
    return nullptr;
}

}  // namespace

NEBHTTPMethod::NEBHTTPMethod(std::string url)
    : iURLRequest(std::make_shared<aeris::URLRequest>()),
      iURL(std::move(url)),
      iRequestBody(std::make_shared<aeris::ByteArray>()) {}

NEBHTTPMethod::~NEBHTTPMethod() = default;

Value NEBHTTPMethod::dataMap() {
    // Data that is not a map is replaced by an empty map, and what it held is dropped.
    if (!get_data().isMap()) set_data(Value::map());
    return get_data();
}

std::string NEBHTTPMethod::encodeComponent(const std::string& text) { return aeris::percentEncode(text, keepInComponent); }

std::shared_ptr<DisplayLoader> NEBHTTPMethod::get_loader() const {
    // The client type decides which loader getter answers, so the client can ask for one and then
    // the other.
    return iClientType == CLIENTTYPE_LOADER ? iLoader : nullptr;
}

std::shared_ptr<aeris::URLLoader> NEBHTTPMethod::get_urlLoader() const {
    return iClientType == CLIENTTYPE_URLLOADER ? iURLLoader : nullptr;
}

void NEBHTTPMethod::set_url(const std::string& url) {
    iURL = url;
    // Without this reset the next setupURLRequest would put the former caller URL back over the
    // new one.
    iCallerURL.reset();
}

std::vector<aeris::URLRequestHeader> NEBHTTPMethod::get_header() const {
    auto all = iHeader;
    all.insert(all.end(), iSignedHeader.begin(), iSignedHeader.end());
    return all;
}

void NEBHTTPMethod::parseURL() {
    std::size_t n;
    if (iURL.rfind(PROTOCOL_HTTP, 0) == 0) n = 7;
    else if (iURL.rfind(PROTOCOL_HTTPS, 0) == 0) n = 8;
    else return;
    const std::size_t slash = iURL.find('/', n);
    if (slash == std::string::npos) return;
    iHost = iURL.substr(n, slash - n);
    iRequestURI = iURL.substr(slash);
}

std::string NEBHTTPMethod::get_requestURI() {
    parseURL();
    return iRequestURI;
}

std::string NEBHTTPMethod::get_host() {
    parseURL();
    return iHost;
}

bool NEBHTTPMethod::isRemoteCall() const { return iURL.rfind(PROTOCOL_HTTP, 0) == 0 || iURL.rfind(PROTOCOL_HTTPS, 0) == 0; }

void NEBHTTPMethod::addQueryParameter(const std::string& name, const std::string& value, bool encode) {
    // Names may repeat: each one is sent, while getQueryParameter and removeQueryParameter act on
    // the first.
    iQueryParameter.push_back({name, value, encode});
}

std::optional<std::string> NEBHTTPMethod::getQueryParameter(const std::string& name) const {
    for (const auto& p : iQueryParameter)
        if (p.name == name) return p.value;
    return std::nullopt;
}

void NEBHTTPMethod::removeQueryParameter(const std::string& name) {
    for (auto it = iQueryParameter.begin(); it != iQueryParameter.end(); ++it)
        if (it->name == name) {
            iQueryParameter.erase(it);
            // Erasing invalidates the iterator, so the loop must end here.
            return;
        }
}

std::string NEBHTTPMethod::queryString() const {
    std::string q;
    for (const auto& p : iQueryParameter) {
        if (isWithheld(p.name)) continue;
        // Testing the text built so far, not the index, avoids a leading "&" when the first
        // parameter is withheld. Unencoded parameters go in as they are: a = "x y" encoded and b =
        // "1%2F2" unencoded give "a=x%20y&b=1%2F2".
        if (!q.empty()) q += '&';
        // RFC 5849 3.6: a name is encoded as a value is (a server refuses raw bytes).
        q += p.encode ? encodeComponent(p.name) + "=" + encodeComponent(p.value) : p.name + "=" + p.value;
    }
    return q;
}

bool NEBHTTPMethod::isWithheld(const std::string& name) const {
    return std::find(iWithheld.begin(), iWithheld.end(), name) != iWithheld.end();
}

std::string NEBHTTPMethod::getURL() const {
    // After a preparation iURL already contains the query, so the caller's URL is the base;
    // otherwise the parameters would appear twice. "/a?x=1" with b=2 gives "/a?x=1&b=2".
    const std::string& base = iCallerURL ? *iCallerURL : iURL;
    const std::string q = queryString();
    if (q.empty()) return base;
    return base + (base.find('?') == std::string::npos ? "?" : "&") + q;
}

void NEBHTTPMethod::addRequestHeader(const std::string& name, const std::string& value) {
    (iSigning ? iSignedHeader : iHeader).emplace_back(name, value);
}

std::string NEBHTTPMethod::getRequestHeader(const std::string& name) const {
    // A caller's header takes precedence over a signed one of the same name.
    if (auto h = find(iHeader, name)) return h->value;
    if (auto h = find(iSignedHeader, name)) return h->value;
    return "";
}

std::optional<std::string> NEBHTTPMethod::getResponseHeader(const std::string& name) const {
    if (auto h = find(iResponseHeader, name)) return h->value;
    return std::nullopt;
}

std::shared_ptr<aeris::ByteArray> NEBHTTPMethod::getRequestBody() {
    // The body is generated only when it is marked dirty; otherwise the current array is returned,
    // which is null after release().
    if (iIsRequestBodyDirty) generateRequestBody();
    return iRequestBody;
}

void NEBHTTPMethod::close() {
    // Exceptions from closing are swallowed so that NEBHTTPClient::cancel can go on to its
    // remaining requests.
    try {
        if (iURLLoader) iURLLoader->close();
        if (iLoader) iLoader->close();
    } catch (...) {
    }
}

void NEBHTTPMethod::release() {
    // The array itself is emptied, so others who share it lose the bytes too.
    if (iRequestBody) iRequestBody->clear();
    iRequestBody = nullptr;
    iURLLoader = nullptr;
    iLoader = nullptr;
}

std::string NEBHTTPMethod::getContentTypeFromExtension(const std::string& extension) {
    if (extension == "flv") return CONTENTTYPE_FLARIONVIDEO;
    if (extension == "png") return CONTENTTYPE_PNG;
    if (extension == "mp3") return CONTENTTYPE_MPEG;
    if (extension == "cmf") return CONTENTTYPE_FLARION;
    // Extensions are matched exactly and without a dot; the rest are sent as plain bytes.
    return CONTENTTYPE_OCTETSTREAM;
}

std::string NEBHTTPMethod::createBoundary() {
    iBoundary = "";
    return iBoundary;
}

void NEBHTTPMethod::setupURLRequest(aeris::URLRequest& request) {
    // A second preparation starts again from the caller's URL and headers.
    if (iCallerURL) iURL = *iCallerURL;
    // Saved before the query is appended. With "/a" and b=2, iURL becomes "/a?b=2"; a second run
    // starts from "/a" again and does not end in "/a?b=2&b=2".
    iCallerURL = iURL;
    // Otherwise the headers of an earlier signing would be sent again beside the new ones.
    iSignedHeader.clear();
    iWithheld.clear();
    if (auto helper = iAuthenticationHelper.lock()) {
        // While this is set, addRequestHeader files headers under the signed list, which the next
        // preparation discards.
        iSigning = true;
        try {
            helper->authenticate(*this);
        } catch (...) {
            // The flag must also fall on failure, or headers the caller adds later would count as
            // signed and vanish with the next preparation.
            iSigning = false;
            throw;
        }
        iSigning = false;
    }
    // Built after the helper has run, so that names it withholds are left out of the URL.
    const std::string q = queryString();
    if (!q.empty()) iURL += (iURL.find('?') == std::string::npos ? "?" : "&") + q;
    request.setUrl(iURL);
    request.setMethod(iType);
    request.setRequestHeaders(get_header());
    // A time-out of zero or less leaves the request's own idle limit untouched.
    if (iTimeout > 0) request.setIdleTimeout(iTimeout);
    if (iIsRequestBodyDirty) generateRequestBody();
}

void NEBHTTPMethod::executeURLLoader(const std::shared_ptr<NEBHTTPClient>& client,
                                     const std::shared_ptr<aeris::URLLoader>& loader) {
    // Stored before the preparation, so that close() can reach the loader if a later step throws.
    iURLLoader = loader;
    iClient = client;
    setupURLRequest(*iURLRequest);
    loader->setDataFormat(iDataFormat);
    loader->load(*iURLRequest);
}

void NEBHTTPMethod::executeLoader(const std::shared_ptr<NEBHTTPClient>& client,
                                  const std::shared_ptr<DisplayLoader>& loader) {
    iLoader = loader;
    iClient = client;
    // As with the URL loader, the preparation must finish before load() reads the request; no data
    // format is set on this path.
    setupURLRequest(*iURLRequest);
    loader->load(*iURLRequest);
}

}  // namespace neb
