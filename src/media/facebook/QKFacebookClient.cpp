#include "media/facebook/QKFacebookClient.h"

#include <cmath>
#include <utility>

#include "aeris/core/ByteArray.h"
#include "aeris/core/Date.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/Errors.h"
#include "aeris/core/Event.h"
#include "aeris/core/IOErrorEvent.h"
#include "aeris/core/PercentEncoding.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/core/SecureRandom.h"
#include "aeris/core/SecurityErrorEvent.h"
#include "aeris/io/File.h"
#include "aeris/io/FileStream.h"
#include "aeris/net/URLLoader.h"
#include "aeris/net/URLOpener.h"
#include "aeris/net/URLRequest.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBControlMessage.h"
#include "utils/QKUtils.h"

namespace media {

using neb::NEBHTTPMethod;
using neb::NEBStateMessage;
using neb::NEBStateMessagePtr;
using MethodPtr = std::shared_ptr<NEBHTTPMethod>;

namespace {

constexpr const char* HTML_LOGIN = "htmlLogin";
constexpr const char* STATE_COMPLETE_VIEW = "QKHTMLViewStateComplete";
constexpr const char* STATE_ERROR_VIEW = "QKHTMLViewStateError";
constexpr double kDefaultSignInTimeoutSeconds = 600;

std::string text(const char* key) { return utils::QKUtils::localized(key); }

std::string randomText() { return aeris::randomHex(24); }

std::string textOf(const aeris::Value& v) {
    if (v.isString()) return v.asString();
    if (v.isNumber()) {
        const double d = v.asNumber();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
    }
    return "";
}

// The fragment's parameters without `state`, and the state's value.
std::string withoutState(const std::string& fragment, std::string& state) {
    std::string kept;
    std::size_t at = 0;
    while (at <= fragment.size()) {
        const auto end = std::min(fragment.find('&', at), fragment.size());
        const std::string pair = fragment.substr(at, end - at);
        if (pair.rfind("state=", 0) == 0) state = aeris::percentDecode(pair.substr(6), true);
        else if (!pair.empty()) kept += (kept.empty() ? "" : "&") + pair;
        at = end + 1;
    }
    return kept;
}

// ".*access_token=(.*)&expires_in=(.*)" with greedy groups.
bool matchToken(const std::string& loc, std::string& token, std::string& lifetime) {
    const std::string a = "access_token=", e = "&expires_in=";
    const auto ePos = loc.rfind(e);
    if (ePos == std::string::npos || ePos < a.size()) return false;
    const auto aPos = loc.rfind(a, ePos - a.size());
    if (aPos == std::string::npos) return false;
    token = loc.substr(aPos + a.size(), ePos - aPos - a.size());
    lifetime = loc.substr(ePos + e.size());
    return token.find('\n') == std::string::npos && lifetime.find('\n') == std::string::npos;
}

double toNumber(const std::string& s) {
    if (s.empty()) return 0;
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    return end && *end == '\0' ? d : std::nan("");
}

void tag(aeris::Value& result, const char* type) {
    if (!result.isMap() || !result.has("data")) return;
    aeris::Value data = result["data"];
    if (!data.isArray()) return;
    for (std::size_t i = 0; i < data.size(); ++i) {
        aeris::Value entry = data[i];
        if (entry.isMap()) entry.set("internalType", type);
    }
}

// scheme://host[:port] of an address, lower-cased; empty when it has none.
std::string authorityOf(const std::string& url, std::string& scheme) {
    const auto colon = url.find("://");
    if (colon == std::string::npos) return "";
    scheme = url.substr(0, colon);
    const auto start = colon + 3;
    const auto end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (char& c : authority) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return authority;
}

}  // namespace

const std::vector<std::string>& QKFacebookClient::DEFAULT_PERMISSONS() {
    static const std::vector<std::string> list = {"publish_stream", "read_stream", "user_photos"};
    return list;
}
const aeris::Value& QKFacebookClient::PRIVACY_ONLY_ME() {
    static const aeris::Value v = aeris::Value::map({{"value", "CUSTOM"}, {"friends", "SELF"}});
    return v;
}
const aeris::Value& QKFacebookClient::PRIVACY_FRIENDS_ONLY() {
    static const aeris::Value v = aeris::Value::map({{"value", "ALL_FRIENDS"}});
    return v;
}
const aeris::Value& QKFacebookClient::PRIVACY_FRIENDS_OF_FRIENDS() {
    static const aeris::Value v = aeris::Value::map({{"value", "FRIENDS_OF_FRIENDS"}});
    return v;
}
const aeris::Value& QKFacebookClient::PRIVACY_FRIENDS_NETWORK() {
    static const aeris::Value v = aeris::Value::map({{"value", "CUSTOM"}, {"friends", "NETWORKS_FRIENDS"}});
    return v;
}
const aeris::Value& QKFacebookClient::PRIVACY_EVERYONE() {
    static const aeris::Value v = aeris::Value::map({{"value", "EVERYONE"}});
    return v;
}
const std::vector<std::string>& QKFacebookClient::NAMES_PRIVACY() {
    static const std::vector<std::string> list = {
        "$$$/QKPublishFacebookTargetObject/Only me=Only Me",
        "$$$/QKPublishFacebookTargetObject/Friends Only=Friends Only",
        "$$$/QKPublishFacebookTargetObject/Friends of Friends=Friends of Friends",
        "$$$/QKPublishFacebookTargetObject/Friends and Network=Friends and Network",
        "$$$/QKPublishFacebookTargetObject/Friends of Friends and Network=Friends of Friends and Network",
        "$$$/QKPublishFacebookTargetObject/Everyone=Everyone"};
    return list;
}

QKFacebookClient::~QKFacebookClient() {
    if (iLogoutLoader) iLogoutLoader->close();
}

std::shared_ptr<QKFacebookClient> QKFacebookClient::shared() {
    if (auto found = std::dynamic_pointer_cast<QKFacebookClient>(QKServiceClientManager::getServiceClient(CLIENT_ID)))
        return found;
    return neb::NEBObject::create<QKFacebookClient>();
}

void QKFacebookClient::construct(const aeris::XML& xml) {
    iAppId.clear();
    iDialogType = DIALOG_TYPE_WAP;
    iPermissions = DEFAULT_PERMISSONS();
    iAuthLocationUrl.clear();
    QKServiceClient::construct(xml);
    iClientID = CLIENT_ID;
    readPrefs();
}

void QKFacebookClient::readXML() {
    QKServiceClient::readXML();
    // "appSecret" and "apiKey" are not read: no operation needs them, and a secret has
    // no place in a resource file.
    if (auto attr = iXML.attribute("appID"); !attr.empty()) iAppId = attr;
}

std::string QKFacebookClient::setting(const char* name) const { return neb::NEBConfiguration::valueOr(name); }

bool QKFacebookClient::configured() const {
    return (!iAppId.empty() || !setting(SETTING_APP_ID).empty()) && !setting(SETTING_GRAPH_HOST).empty() &&
           !setting(SETTING_WEB_HOST).empty();
}

std::string QKFacebookClient::desktopPage(const std::string& pathAndQuery) {
    const std::string host = neb::NEBConfiguration::valueOr(SETTING_DESKTOP_HOST);
    return host.empty() ? std::string() : "https://" + host + pathAndQuery;
}

std::string QKFacebookClient::graphBase() const { return "https://" + setting(SETTING_GRAPH_HOST) + "/"; }

std::string QKFacebookClient::getDialogBase() const {
    if (iDialogType == DIALOG_TYPE_TOUCH || iDialogType == DIALOG_TYPE_WAP)
        return "https://" + setting(SETTING_WEB_HOST) + "/dialog/";
    return "https://" + setting(SETTING_DESKTOP_HOST) + "/dialog/";
}

// ---- session ----

bool QKFacebookClient::loggedIn() const {
    const auto& token = std::as_const(iUser)["accessToken"];
    if (!token.isString() || token.asString().empty()) return false;
    if (!std::as_const(iUser)["expires"].isBool() || !std::as_const(iUser)["expires"].asBool()) return true;
    const auto& expiration = std::as_const(iUser)["expiration"];
    if (!expiration.isNumber() || !std::isfinite(expiration.asNumber())) return true;
    return expiration.asNumber() > aeris::Date().getTime();
}

std::string QKFacebookClient::userName() const {
    return loggedIn() && std::as_const(iUser)["name"].isString() ? std::as_const(iUser)["name"].asString() : "";
}

void QKFacebookClient::readPrefs() {
    const aeris::Value stored = utils::QKUtils::readFromEncryptedStorage(PREFERENCE_STORAGE_KEY);
    if (!stored.isMap()) return;
    iUser = aeris::Value::map();
    if (stored.has("id")) iUser.set("facebookId", stored["id"]);
    for (const char* key : {"verified", "name", "email", "link", "locale", "accessToken", "expires"})
        if (stored.has(key)) iUser.set(key, stored[key]);
    iUser.set("expiration", stored["expiration"].isNumber() ? stored["expiration"] : aeris::Value(0.0));
    if (stored["authloc"].isString()) iAuthLocationUrl = stored["authloc"].asString();
}

void QKFacebookClient::writePrefs() {
    aeris::Value record = aeris::Value::map();
    if (iUser.has("facebookId")) record.set("id", std::as_const(iUser)["facebookId"]);
    for (const char* key : {"verified", "name", "email", "link", "locale", "accessToken", "expires"})
        if (iUser.has(key)) record.set(key, std::as_const(iUser)[key]);
    const auto& expiration = std::as_const(iUser)["expiration"];
    record.set("expiration",
               expiration.isNumber() && std::isfinite(expiration.asNumber()) ? expiration : aeris::Value(0.0));
    record.set("authloc", iAuthLocationUrl);
    utils::QKUtils::saveToEncryptedStorage(PREFERENCE_STORAGE_KEY, record);
}

// ---- sign-in ----

void QKFacebookClient::login(const NEBStateMessagePtr& msg, const std::shared_ptr<ui::QKHTMLView>& webView) {
    cancelLogin();
    if (!configured()) return sendError(msg, text(NOT_CONFIGURED));
    double seconds = toNumber(setting(SETTING_SIGN_IN_TIMEOUT));
    if (!(seconds > 0)) seconds = kDefaultSignInTimeoutSeconds;
    QKBrowserSignIn::Listener listener;
    listener.path = "/facebook-" + randomText();
    listener.fragment = true;
    listener.state = STATE_COMPLETE_VIEW;
    if (!iSignIn.begin(msg, sharedAs<neb::NEBObject>(), HTML_LOGIN, listener, seconds))
        return sendError(msg, text(CANNOT_CONNECT));
    iRedirectUrl = iSignIn.redirectURI();
    iBaseRedirectUrl = iRedirectUrl.substr(std::string("http://").size());
    iLoginState = randomText();

    auto request = neb::NEBHTTPClient::createMethod("GET", getDialogBase() + "oauth");
    request->addQueryParameter("client_id", iAppId.empty() ? setting(SETTING_APP_ID) : iAppId);
    std::string scope;
    for (const auto& p : iPermissions)
        if (!p.empty()) scope += (scope.empty() ? "" : ",") + p;
    request->addQueryParameter("scope", scope);
    request->addQueryParameter("display", iDialogType);
    request->addQueryParameter("response_type", "token");
    request->addQueryParameter("redirect_uri", iRedirectUrl);
    request->addQueryParameter("state", iLoginState);

    if (!iSignIn.show(request->getURL(), webView)) {
        endLogin();
        sendError(msg, text(NO_BROWSER));
    }
}

void QKFacebookClient::endLogin() {
    iSignIn.end();
    iLoginState.clear();
}

void QKFacebookClient::cancelLogin() {
    iLoginState.clear();
    iSignIn.cancel(sharedAs<neb::NEBObject>());
}

bool QKFacebookClient::stateMessage(const std::shared_ptr<NEBStateMessage>& m) {
    if (m->get_selector() == HTML_LOGIN) {
        onOAuth(m);
        return true;
    }
    return false;
}

void QKFacebookClient::onOAuth(const std::shared_ptr<NEBStateMessage>& m) {
    auto reply = m->get_superMsg();
    // Only the capture of the sign-in under way, for this very message, counts.
    if (!iSignIn.take(*m)) return;
    const std::string expected = iLoginState;
    endLogin();
    if (m->get_state() == STATE_ERROR_VIEW) return sendPageFailure(reply, *m);
    const std::string loc = m->get_data()["location"].asString();
    if (m->get_state() != STATE_COMPLETE_VIEW || loc.rfind("http://" + iBaseRedirectUrl + "#", 0) != 0)
        return sendError(reply, text(CANNOT_CONNECT));
    std::string state;
    const std::string prefix = "http://" + iBaseRedirectUrl + "#";
    const std::string fragment = withoutState(loc.substr(prefix.size()), state);
    if (expected.empty() || state != expected) return sendError(reply, text(CANNOT_CONNECT));
    std::string token, lifetime;
    if (!matchToken(prefix + fragment, token, lifetime)) {
        if (reply) {
            reply->set_sender(sharedAs<neb::NEBObject>());
            reply->set_state(STATE_ERROR);
            reply->send();
        }
        return;
    }
    const double seconds = toNumber(aeris::percentDecode(lifetime, false));
    iAuthLocationUrl = loc;
    iUser.set("accessToken", aeris::percentDecode(token, false));
    iUser.set("expires", !(seconds == 0));
    // Wall-clock time: the expiration outlives the run.
    iUser.set("expiration", aeris::Date().getTime() + seconds * 1000);
    getUser(reply, "me");
}

// ---- sign-out ----

void QKFacebookClient::logout(const NEBStateMessagePtr& msg) {
    const std::string web = setting(SETTING_WEB_HOST);
    const auto& token = std::as_const(iUser)["accessToken"];
    if (web.empty() || !token.isString() || token.asString().empty()) return finishLogout(msg);
    const std::string next = aeris::percentEncode("http://" + web, [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
    });
    const std::string address = "https://" + web + "/logout.php?next=" + next + "&access_token=" +
                                aeris::percentEncode(token.asString(), [](unsigned char c) {
                                    return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
                                });
    if (iLogoutLoader) iLogoutLoader->close();
    iLogoutLoader = std::make_shared<aeris::URLLoader>();
    std::weak_ptr<QKFacebookClient> weak = sharedAs<QKFacebookClient>();
    std::weak_ptr<aeris::URLLoader> loaderRef = iLogoutLoader;
    auto ended = [weak, loaderRef, msg](const aeris::EventPtr&) {
        auto self = weak.lock();
        if (!self || self->iLogoutLoader != loaderRef.lock()) return;
        self->iLogoutLoader.reset();
        self->finishLogout(msg);
    };
    iLogoutLoader->addEventListener(aeris::Event::COMPLETE, ended);
    iLogoutLoader->addEventListener(aeris::IOErrorEvent::IO_ERROR, ended);
    iLogoutLoader->addEventListener(aeris::SecurityErrorEvent::SECURITY_ERROR, ended);
    // The session ends here whatever the page answers.
    iUser = aeris::Value::map();
    iAuthLocationUrl.clear();
    utils::QKUtils::removeEncryptedStorage(PREFERENCE_STORAGE_KEY);
    try {
        iLogoutLoader->load(aeris::URLRequest(address));
    } catch (const std::exception&) {
        iLogoutLoader.reset();
        finishLogout(msg);
    }
}

void QKFacebookClient::finishLogout(const NEBStateMessagePtr& msg) {
    iUser = aeris::Value::map();
    iAuthLocationUrl.clear();
    utils::QKUtils::removeEncryptedStorage(PREFERENCE_STORAGE_KEY);
    if (msg) {
        msg->set_sender(sharedAs<neb::NEBObject>());
        msg->set_state(STATE_COMPLETE);
        msg->send();
    }
    neb::NEBMessage::broadcast(neb::NEBControlMessage::createMessage(SELECTOR_LOGOUT, sharedAs<neb::NEBObject>(), false));
}

// ---- requests ----

void QKFacebookClient::addSession(NEBHTTPMethod& method) const {
    method.addQueryParameter("format", "json");
    method.addQueryParameter("access_token", std::as_const(iUser)["accessToken"].isString() ? std::as_const(iUser)["accessToken"].asString() : "");
}

MethodPtr QKFacebookClient::graphGet(const std::string& path) const {
    auto get = neb::NEBHTTPClient::createMethod("GET", graphBase() + path);
    addSession(*get);
    return get;
}

bool QKFacebookClient::isGraphAddress(const std::string& url) const {
    std::string scheme;
    const std::string authority = authorityOf(url, scheme);
    std::string graph = setting(SETTING_GRAPH_HOST);
    for (char& c : graph) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "https" && !graph.empty() && authority == graph;
}

MethodPtr QKFacebookClient::pagingGet(const std::string& nextUrl, const NEBStateMessagePtr& msg) {
    if (!isGraphAddress(nextUrl)) {
        sendError(msg, text(UNEXPECTED_ADDRESS));
        return nullptr;
    }
    auto get = std::make_shared<neb::NEBHTTPGet>();
    get->set_url(nextUrl);
    addSession(*get);
    return get;
}

bool QKFacebookClient::signedOutError(const NEBStateMessagePtr& msg) {
    if (loggedIn() && configured()) return false;
    sendError(msg, text(NOT_LOGGED_IN));
    return true;
}

void QKFacebookClient::executeMethod(const MethodPtr& method, const std::string& selector,
                                     const NEBStateMessagePtr& msg) {
    execute(method, selector, msg, MAX_REPLY_BYTES);
}

void QKFacebookClient::getUser(const NEBStateMessagePtr& msg, const std::string& userId) {
    if (!loggedIn() || !configured()) return;
    auto get = graphGet(userId);
    get->dataMap().set("id", userId);
    executeMethod(get, "getUser", msg);
}

void QKFacebookClient::getAlbums(const NEBStateMessagePtr& msg) {
    if (signedOutError(msg)) return;
    executeMethod(graphGet("me/albums"), "getAlbums", msg);
}

void QKFacebookClient::getAlbumsWithPaging(const std::string& nextUrl, const NEBStateMessagePtr& msg) {
    if (auto get = pagingGet(nextUrl, msg)) executeMethod(get, "getAlbums", msg);
}

void QKFacebookClient::getAlbum(const std::string& albumId, const NEBStateMessagePtr& msg, const std::string& url) {
    if (signedOutError(msg)) return;
    if (!url.empty()) return getAlbumWithPaging(url, msg);
    executeMethod(graphGet(albumId + "/photos"), "getAlbum", msg);
}

void QKFacebookClient::getAlbumWithPaging(const std::string& nextUrl, const NEBStateMessagePtr& msg) {
    if (auto get = pagingGet(nextUrl, msg)) executeMethod(get, "getAlbum", msg);
}

void QKFacebookClient::getComments(const std::string& objectId, const NEBStateMessagePtr& msg,
                                   const std::string& url) {
    if (signedOutError(msg)) return;
    if (!url.empty()) return getCommentsWithPaging(url, msg);
    executeMethod(graphGet(objectId + "/comments"), "getComments", msg);
}

void QKFacebookClient::getCommentsWithPaging(const std::string& nextUrl, const NEBStateMessagePtr& msg) {
    if (auto get = pagingGet(nextUrl, msg)) executeMethod(get, "getComments", msg);
}

void QKFacebookClient::getPictureComments(const std::string& photoId, const NEBStateMessagePtr& msg) {
    auto get = graphGet(photoId + "/comments");
    get->dataMap().set("id", photoId);
    executeMethod(get, "pictureComments", msg);
}

void QKFacebookClient::getPictureLikes(const std::string& photoId, const NEBStateMessagePtr& msg) {
    auto get = graphGet(photoId + "/likes");
    get->dataMap().set("id", photoId);
    executeMethod(get, "pictureLikes", msg);
}

void QKFacebookClient::getPictureMetadata(const std::string& photoId, const NEBStateMessagePtr& msg) {
    auto get = graphGet(photoId);
    get->addQueryParameter("metadata", "1");
    get->dataMap().set("id", photoId);
    executeMethod(get, "pictureMetadata", msg);
}

void QKFacebookClient::addComment(const NEBStateMessagePtr& msg, const std::string& message,
                                  const std::string& objectId) {
    auto post = neb::NEBHTTPClient::createMethod("POST", graphBase() + objectId + "/comments");
    addSession(*post);
    post->addQueryParameter("message", message);
    executeMethod(post, "addComment", msg);
}

void QKFacebookClient::removeComment(const NEBStateMessagePtr& msg, const std::string& commentId) {
    auto post = neb::NEBHTTPClient::createMethod("POST", graphBase() + commentId);
    addSession(*post);
    post->addQueryParameter("method", "delete");
    executeMethod(post, "removeComment", msg);
}

void QKFacebookClient::publishPhoto(const NEBStateMessagePtr& msg, const std::shared_ptr<aeris::ByteArray>& bytes,
                                    const std::string& contentType, const std::string& message,
                                    const std::string& albumId, const aeris::Value& privacy) {
    if (signedOutError(msg)) return;
    auto post = std::dynamic_pointer_cast<neb::NEBHTTPPost>(
        neb::NEBHTTPClient::createMethod("POST", graphBase() + (albumId.empty() ? "me" : albumId) + "/photos"));
    post->addFormField("message", message, "text/plain", "utf-8");
    post->addFileField("source", "source", bytes ? bytes : std::make_shared<aeris::ByteArray>(), contentType);
    post->addFormField("format", "json", "text/plain", "utf-8");
    if (!privacy.isNullOrUndefined())
        post->addFormField("privacy", utils::QKUtils::encodeJSON(privacy), "text/plain", "utf-8");
    post->addFormField("access_token", std::as_const(iUser)["accessToken"].asString(), "text/plain", "utf-8");
    executeMethod(post, "uploadPhoto", msg);
}

// ---- pictures ----

MethodPtr QKFacebookClient::getAlbumPictureMethod(const std::string& albumId) const {
    if (!loggedIn() || !configured()) return nullptr;
    auto get = neb::NEBHTTPClient::createMethod("GET", graphBase() + albumId + "/picture");
    get->addRequestHeader(NEBHTTPMethod::HEADER_AUTHORIZATION, "OAuth " + std::as_const(iUser)["accessToken"].asString());
    get->set_dataFormat(NEBHTTPMethod::DATAFORMAT_BINARY);
    return get;
}

MethodPtr QKFacebookClient::getUserPictureMethod(const std::string& userId, const std::string& type) const {
    if (!loggedIn() || !configured()) return nullptr;
    auto get = neb::NEBHTTPClient::createMethod("GET", graphBase() + userId + "/picture");
    get->addQueryParameter("type", type);
    get->addRequestHeader(NEBHTTPMethod::HEADER_AUTHORIZATION, "OAuth " + std::as_const(iUser)["accessToken"].asString());
    get->set_dataFormat(NEBHTTPMethod::DATAFORMAT_BINARY);
    return get;
}

std::string QKFacebookClient::getPictureURL(const aeris::Value& photo) const {
    if (!photo.isMap()) return "";
    aeris::Value best = aeris::Value::null();
    double bestArea = 0;
    const auto& images = photo["images"];
    if (images.isArray()) {
        for (std::size_t i = 0; i < images.size(); ++i) {
            const auto& entry = images[i];
            if (!entry.isMap() || !entry["width"].isNumber() || !entry["height"].isNumber()) continue;
            const double area = entry["width"].asNumber() * entry["height"].asNumber();
            if (area > bestArea) {
                best = entry;
                bestArea = area;
            }
        }
    }
    std::string url = best.isMap() && best["source"].isString() ? best["source"].asString()
                      : photo["source"].isString()               ? photo["source"].asString()
                                                                 : "";
    return isGraphAddress(url) ? url : "";
}

// ---- published photos ----

std::vector<std::string> QKFacebookClient::readCommentIDs() const {
    std::vector<std::string> ids;
    try {
        auto file = aeris::File::applicationStorageDirectory()->resolvePath(PUBLISHED_IDS_FILENAME);
        aeris::FileStream stream;
        stream.open(*file, "read");
        try {
            stream.readInt();
            while (true) ids.push_back(stream.readUTF());
        } catch (const aeris::Error&) {
        }
        stream.close();
    } catch (const std::exception&) {
    }
    return ids;
}

void QKFacebookClient::saveFacebookPhotoID(const std::string& id) const {
    if (id.size() > 65535) return;
    try {
        auto file = aeris::File::applicationStorageDirectory()->resolvePath(PUBLISHED_IDS_FILENAME);
        const bool existed = file->exists();
        aeris::FileStream stream;
        stream.open(*file, "append");
        if (!existed) stream.writeInt(1);
        stream.writeUTF(id);
        stream.close();
    } catch (const std::exception&) {
    }
}

// ---- answers ----

void QKFacebookClient::onReply(const Reply& reply) {
    const auto& msg = reply.msg;
    if (!reply.delivered) return failed(reply);
    const std::string& selector = reply.selector;
    aeris::Value result = aeris::Value::null();
    if (reply.dataFormat == NEBHTTPMethod::DATAFORMAT_TEXT && reply.data.isString())
        result = utils::QKUtils::decodeJSON(reply.data.asString());
    // A reply that is not a 2xx with JSON is no answer of the Graph API.
    if (reply.outcome != Outcome::Answered || result.isNull()) return sendError(msg, text(CANNOT_CONNECT));
    if (selector == "getUser") {
        if (reply.method->dataMap()["id"].stringOr() == "me" && result.isMap()) {
            iUser.set("facebookId", textOf(result["id"]));
            iUser.set("verified", result["verified"]);
            iUser.set("name", result["name"].isString() ? result["name"] : aeris::Value(""));
            iUser.set("email", result["email"].isString() ? result["email"] : aeris::Value(""));
            iUser.set("link", result["link"].isString() ? result["link"] : aeris::Value(""));
            iUser.set("locale", result["locale"].isString() ? result["locale"] : aeris::Value(""));
            writePrefs();
        }
    } else if (selector == "getAlbums") {
        tag(result, TYPE_ALBUM);
    } else if (selector == "getAlbum" || selector == "pictureMetadata") {
        tag(result, TYPE_PHOTO);
    } else if (selector == "getComments" || selector == "pictureComments") {
        tag(result, TYPE_COMMENT);
    } else if (selector == "pictureLikes") {
        tag(result, TYPE_LIKE);
    } else if (selector == "uploadPhoto") {
        tag(result, TYPE_ALBUM);
        if (result.isMap()) {
            const std::string id = textOf(result["id"]);
            if (!id.empty()) saveFacebookPhotoID(id);
        }
    } else if (selector != "addComment" && selector != "removeComment") {
        return;
    }
    sendComplete(msg, result);
}

void QKFacebookClient::failed(const Reply& reply) {
    std::string message = errorText(reply.outcome);
    const aeris::Value body = neb::NEBHTTPClient::getMethodData(reply.method);
    aeris::Value decoded = aeris::Value::null();
    if (body.isString()) decoded = utils::QKUtils::decodeJSON(body.asString());
    else if (auto bytes = body.asObject<aeris::ByteArray>()) decoded = utils::QKUtils::decodeJSON(bytes->toString());
    if (decoded.isMap() && decoded["error"].isMap() && decoded["error"]["type"].isString()) {
        std::string type = decoded["error"]["type"].asString();
        for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (type == "oauthexception") {
            message = text(SESSION_EXPIRED);
            iUser.set("accessToken", "");
            writePrefs();
        }
    }
    sendError(reply.msg, message);
}

void QKFacebookClient::onHTTPClientProgress(const MethodPtr& method, const std::shared_ptr<aeris::ProgressEvent>& event) {
    sendProgress(requesterOf(method), event->bytesLoaded(), event->bytesTotal());
}

}  // namespace media
