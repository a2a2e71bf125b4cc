#include "media/bor/QKBorClient.h"

#include <algorithm>
#include <cctype>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/PercentEncoding.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "neb/core/NEBConfiguration.h"
#include "utils/QKUtils.h"

namespace media {

using neb::NEBHTTPMethod;
using neb::NEBStateMessage;
using neb::NEBStateMessagePtr;
using MethodPtr = std::shared_ptr<NEBHTTPMethod>;

namespace {

std::string text(const char* key) { return utils::QKUtils::localized(key); }

bool unreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~'; }

// The text of a reply with its guard dropped.
std::string unguarded(const aeris::Value& data) {
    std::string body;
    if (data.isString()) body = data.asString();
    else if (auto bytes = data.asObject<aeris::ByteArray>()) body = bytes->toString();
    const auto start = body.find_first_not_of(" \t\r\n");
    const std::string guard = QKBorClient::GUARD;
    if (start != std::string::npos && body.compare(start, guard.size(), guard) == 0)
        body.erase(0, start + guard.size());
    return body;
}

}  // namespace

std::shared_ptr<QKBorClient> QKBorClient::shared() {
    if (auto found = std::dynamic_pointer_cast<QKBorClient>(QKServiceClientManager::getServiceClient(CLIENT_ID)))
        return found;
    return neb::NEBObject::create<QKBorClient>();
}

QKBorClient::~QKBorClient() {
    if (iHTTPClient) iHTTPClient->release();
}

void QKBorClient::construct(const aeris::XML& xml) {
    QKServiceClient::construct(xml);
    iClientID = CLIENT_ID;
    iHTTPClient = neb::NEBObject::create<neb::NEBAerisHTTPClient>();
    iHTTPClient->set_delegate(std::dynamic_pointer_cast<neb::NEBHTTPDelegate>(shared_from_this()));
}

std::string QKBorClient::SERVER() {
    std::string server = neb::NEBConfiguration::valueOr(SETTING_SERVER);
    while (!server.empty() && server.back() == '/') server.pop_back();
    const std::string scheme = "https://";
    if (server.size() <= scheme.size() || server.rfind(scheme, 0) != 0 ||
        server.find_first_of("/?#@\\", scheme.size()) != std::string::npos)
        return "";
    return server;
}

std::string QKBorClient::getAccessToken() const {
    auto cloud = std::dynamic_pointer_cast<QKSkyvaultFilesystem>(
        QKServiceClientManager::getServiceClient(QKSkyvaultFilesystem::CLIENT_ID));
    if (!cloud) return "";
    return cloud->getAccessToken().value_or("");
}

void QKBorClient::addAuthorization(NEBHTTPMethod& method) const {
    method.addRequestHeader(NEBHTTPMethod::HEADER_AUTHORIZATION, "Bearer " + getAccessToken());
}

bool QKBorClient::refusedBeforeSending(const NEBStateMessagePtr& msg) {
    if (!configured()) sendError(msg, text(NOT_CONFIGURED));
    else if (getAccessToken().empty()) sendError(msg, text(NOT_SIGNED_IN));
    else return false;
    return true;
}

void QKBorClient::getCatalogs(const NEBStateMessagePtr& msg) {
    if (refusedBeforeSending(msg)) return;
    executeMethod(neb::NEBHTTPClient::createMethod("GET", SERVER_BASE() + API_CATALOGS), msg, "getCatalogs");
}

void QKBorClient::getCatalog(const std::string&, const NEBStateMessagePtr&) {}

void QKBorClient::getAssets(const std::string& catalogId, const NEBStateMessagePtr& msg) {
    if (refusedBeforeSending(msg)) return;
    const std::string path = SERVER_BASE() + API_CATALOGS + "/" + aeris::percentEncode(catalogId, unreserved) + "/assets";
    executeMethod(neb::NEBHTTPClient::createMethod("GET", path), msg, "getAssets");
}

MethodPtr QKBorClient::getRenditionMethod(const aeris::Value& asset, bool large) const {
    auto get = std::make_shared<neb::NEBHTTPGet>();
    const aeris::Value& links = asset.isMap() ? asset.get("links") : aeris::Value::undefined();
    const aeris::Value& link = links.isMap() ? links.get(large ? RENDITION_LARGE : RENDITION_THUMBNAIL)
                                             : aeris::Value::undefined();
    const aeris::Value& href = link.isMap() ? link.get("href") : aeris::Value::undefined();
    const std::string path = href.stringOr();
    // A path of this server only: "//", "\" or a control character could name another host.
    const bool plainPath = path.size() > 1 && path[0] == '/' && path[1] != '/' &&
                           path.find('\\') == std::string::npos &&
                           std::none_of(path.begin(), path.end(), [](unsigned char c) { return c < 0x21 || c == 0x7f; });
    if (plainPath && configured()) get->set_url(SERVER() + path);
    addAuthorization(*get);
    return get;
}

void QKBorClient::executeMethod(const MethodPtr& method, const NEBStateMessagePtr& msg, const std::string& selector) {
    auto data = method->dataMap();
    data.set("msg", msg ? aeris::Value(msg) : aeris::Value::null());
    data.set("selector", selector);
    addAuthorization(*method);
    method->set_maxBytes(MAX_REPLY_BYTES);
    iHTTPClient->executeMethod(method);
}

void QKBorClient::cancel() { iHTTPClient->cancel(); }

void QKBorClient::onHTTPClientComplete(const MethodPtr& method, const std::string&, const aeris::Value& data,
                                       std::uint32_t) {
    auto d = method->dataMap();
    auto msg = d["msg"].asObject<NEBStateMessage>();
    const std::string selector = d["selector"].stringOr();
    if (selector != "getCatalogs" && selector != "getAssets") return;
    const int status = method->get_httpStatus();
    if (status == 401) return refusedToken(msg);
    if (status == 429) return sendError(msg, text(TOO_MANY_REQUESTS));
    if (status != 0 && (status < 200 || status > 299)) return sendError(msg, text(CANNOT_CONNECT));
    const aeris::Value json = utils::QKUtils::decodeJSON(unguarded(data));
    if (!json.isMap()) return sendError(msg, text(BAD_REPLY));
    if (!msg) return;
    aeris::Value md = msg->get_data();
    if (!md.isMap()) {
        md = aeris::Value::map();
        msg->set_data(md);
    }
    md.set("json", json);
    sendComplete(msg);
}

void QKBorClient::onHTTPClientError(const MethodPtr& method, const std::shared_ptr<aeris::ErrorEvent>&) {
    auto msg = method->dataMap()["msg"].asObject<NEBStateMessage>();
    const int status = method->get_httpStatus();
    if (status == 401) return refusedToken(msg);
    sendError(msg, text(status == 429 ? TOO_MANY_REQUESTS : CANNOT_CONNECT));
}

void QKBorClient::refusedToken(const NEBStateMessagePtr& msg) {
    if (!msg) return;
    aeris::Value md = msg->get_data();
    if (!md.isMap()) {
        md = aeris::Value::map();
        msg->set_data(md);
    }
    md.set(TOKEN_REFUSED, true);
    sendError(msg, text(SIGN_IN_AGAIN));
}

}  // namespace media
