#include "media/bor/QKBorClient.h"

#include <algorithm>
#include <cctype>

#include "aeris/core/ByteArray.h"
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

void QKBorClient::construct(const aeris::XML& xml) {
    QKServiceClient::construct(xml);
    iClientID = CLIENT_ID;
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
    addAuthorization(*method);
    execute(method, selector, msg, MAX_REPLY_BYTES);
}

void QKBorClient::onReply(const Reply& reply) {
    if (reply.delivered && reply.selector != "getCatalogs" && reply.selector != "getAssets") return;
    if (reply.outcome == Outcome::Refused) return refusedToken(reply.msg);
    if (reply.outcome != Outcome::Answered) return sendError(reply.msg, errorText(reply.outcome));
    const aeris::Value json = utils::QKUtils::decodeJSON(unguarded(reply.data));
    if (!json.isMap()) return sendError(reply.msg, text(BAD_REPLY));
    if (!reply.msg) return;
    answerData(reply.msg).set("json", json);
    sendComplete(reply.msg);
}

void QKBorClient::refusedToken(const NEBStateMessagePtr& msg) {
    if (!msg) return;
    answerData(msg).set(TOKEN_REFUSED, true);
    sendError(msg, text(SIGN_IN_AGAIN));
}

}  // namespace media
