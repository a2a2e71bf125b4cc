/*
 * Signs calls to the photo service's REST endpoint, runs the browser sign-in that yields the token
 * those calls carry, and builds and checks photo addresses. A request goes from its method through
 * executeMethod, which signs it, and comes back in onReply, which chooses the answer by selector.
 * A successful sign-in passes through login, stateMessage, onLocation, getToken, onReply and
 * onTokenAnswer, with the caller's message carried inside a second one. The token lives in iUser,
 * which loggedIn reads, and writePrefs copies it to the encrypted store. A request's parameters
 * must be complete before it is signed.
 */
#include "media/flickr/QKFlickrClient.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>
#include <vector>

#include "aeris/core/ByteArray.h"
#include "aeris/core/PercentEncoding.h"
#include "aeris/core/XML.h"
#include "aeris/net/URLOpener.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/crypto/NEBMD5.h"
#include "neb/resource/NEBPrefs.h"
#include "ui/QKHTMLView.h"
#include "utils/QKUtils.h"

namespace media {

using neb::NEBHTTPMethod;
using neb::NEBStateMessage;
using neb::NEBStateMessagePtr;
using MethodPtr = std::shared_ptr<NEBHTTPMethod>;

namespace {

// Selectors of the two messages that come back to this object during a sign-in; stateMessage tells
// the steps apart by them.
constexpr const char* LOCATION = "flickrLocation";
constexpr const char* TOKEN_ANSWER = "flickrSignInToken";
constexpr double kDefaultSignInTimeoutSeconds = 600;

std::string text(const char* key) { return utils::QKUtils::localized(key); }

// Whitespace inside the text stays: " a b " has its first kept character at 1 and its last at 3,
// giving the three characters "a b". Text of whitespace alone returns early, so the second search
// always finds a character.
std::string trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// The character is taken as unsigned because isalnum is undefined for negative values, which a
// plain char can hold for bytes above 127.
bool plainWord(const std::string& s) {
    return !s.empty() && s.size() <= 64 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// Nine digits at most, so a text that passes fits a 32-bit int and std::stoi cannot throw on it.
bool digits(const std::string& s) {
    return !s.empty() && s.size() <= 9 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

void replaceFirst(std::string& s, const std::string& what, const std::string& with) {
    const auto at = s.find(what);
    if (at != std::string::npos) s.replace(at, what.size(), with);
}

// The reply's <rsp> when its status is "ok"; null otherwise (not XML, another root, a
// failure status).
aeris::XML okReply(const aeris::Value& data, std::string& failCode) {
    std::string body;
    // The reply may arrive as text or as bytes. Any other kind of value leaves the body empty, so
    // it yields no usable reply.
    if (data.isString()) body = data.asString();
    else if (auto bytes = data.asObject<aeris::ByteArray>()) body = bytes->toString();
    aeris::XML root;
    try {
        root = aeris::XML::parse(body);
    } catch (const std::exception&) {
        return {};
    }
    if (!root || !root.isElement() || root.localName() != "rsp") return {};
    if (root.attribute("stat") == "ok") return root;
    auto err = root.child("err");
    // The code is set only for an rsp element that reports a failure with an err child. In the
    // other null cases failCode keeps what the caller put there, so onReply starts it empty.
    if (err.length() > 0) failCode = err[0].attribute("code");
    return {};
}

}  // namespace

std::shared_ptr<QKFlickrClient> QKFlickrClient::create(const std::string& appKey, const std::string& secret) {
    auto client = neb::NEBObject::create<QKFlickrClient>();
    client->iAppKey = appKey;
    client->iSecret = secret;
    return client;
}

// An object of another class registered under the id fails the cast and counts as none. The empty
// key and secret make the new client read both from the settings.
std::shared_ptr<QKFlickrClient> QKFlickrClient::shared() {
    if (auto found = std::dynamic_pointer_cast<QKFlickrClient>(QKServiceClientManager::getServiceClient(CLIENT_ID)))
        return found;
    return create("", "");
}

void QKFlickrClient::construct(const aeris::XML& xml) {
    QKServiceClient::construct(xml);
    iClientID = CLIENT_ID;
    readPrefs();
}

std::string QKFlickrClient::setting(const char* name) { return neb::NEBConfiguration::valueOr(name); }

std::string QKFlickrClient::appKey() const { return iAppKey.empty() ? setting(SETTING_API_KEY) : iAppKey; }

std::string QKFlickrClient::secret() const { return iSecret.empty() ? setting(SETTING_SECRET) : iSecret; }

// The callback address is not part of this check, since only login needs it: a client with a
// stored token can make its calls without one.
bool QKFlickrClient::configured() const {
    return !appKey().empty() && !secret().empty() && !setting(SETTING_HOST).empty() &&
           !setting(SETTING_PHOTO_HOST).empty();
}

std::string QKFlickrClient::endpointBase() const { return "https://" + setting(SETTING_HOST) + "/services/"; }

bool QKFlickrClient::loggedIn() const {
    const auto& token = std::as_const(iUser)["accessToken"];
    return token.isString() && !token.asString().empty();
}

// ---- the stored sign-in ----

void QKFlickrClient::readPrefs() {
    aeris::Value record = utils::QKUtils::readFromEncryptedStorage(STORAGE_KEY);
    bool moved = false;
    if (record.isNullOrUndefined()) {
        // An older build kept the record in clear in the preferences: it moves.
        aeris::Value prefs = neb::NEBPrefs::prefs("mainPrefs");
        if (prefs.isMap() && prefs.has(STORAGE_KEY)) {
            record = prefs[STORAGE_KEY];
            moved = true;
        }
    }
    iUser = aeris::Value::map();
    // Only a non-empty string counts as a token. A record of any other shape leaves iUser an empty
    // map, which means signed out.
    if (record.isMap() && record["accessToken"].isString() && !record["accessToken"].asString().empty())
        iUser.set("accessToken", record["accessToken"]);
    // Writing now finishes the move: the record goes to the encrypted store and its clear copy is
    // removed from the preferences.
    if (moved) writePrefs();
}

void QKFlickrClient::writePrefs() {
    aeris::Value record = aeris::Value::map();
    if (loggedIn()) record.set("accessToken", std::as_const(iUser)["accessToken"]);
    // When signed out the record is an empty map, which replaces the stored token. The encrypted
    // copy is saved before the preference is removed, so a move does not drop the old copy first.
    utils::QKUtils::saveToEncryptedStorage(STORAGE_KEY, record);
    aeris::Value prefs = neb::NEBPrefs::prefs("mainPrefs");
    if (prefs.isMap() && prefs.has(STORAGE_KEY)) {
        prefs.remove(STORAGE_KEY);
        neb::NEBPrefs::savePrefs("mainPrefs");
    }
}

// Forgets the token in memory and in the store; nothing is sent to the service.
void QKFlickrClient::signOutLocally() {
    iUser = aeris::Value::map();
    writePrefs();
}

// ---- signing ----

std::string QKFlickrClient::signature(const std::string& secret, const std::vector<neb::NEBHTTPQueryParameter>& params) {
    std::vector<std::string> texts;
    texts.reserve(params.size());
    // With the secret "s" and the parameters b=2 and a=1, the texts sort to "a1", "b2" and the
    // hashed text is "sa1b2". Sorting comes before trimming, so leading whitespace in a name still
    // affects the order.
    for (const auto& p : params) texts.push_back(p.name + p.value);
    std::sort(texts.begin(), texts.end());
    std::string joined = secret;
    for (const auto& t : texts) joined += trim(t);
    return neb::NEBMD5::hash(joined);
}

void QKFlickrClient::addAuthentication(NEBHTTPMethod& method) const { sign(method, true); }

void QKFlickrClient::sign(NEBHTTPMethod& method, bool withToken) const {
    method.addQueryParameter("api_key", appKey());
    if (withToken && loggedIn()) method.addQueryParameter("auth_token", std::as_const(iUser)["accessToken"].asString());
    // The signature comes last because it covers the parameters present at this moment. One added
    // later would travel unsigned, and api_sig itself must stay out of the hashed text.
    method.addQueryParameter("api_sig", signature(secret(), method.get_queryParameter()));
}

MethodPtr QKFlickrClient::createRestMethod() const {
    return neb::NEBHTTPClient::createMethod("GET", endpointBase() + "rest/");
}

// ---- sign-in ----

void QKFlickrClient::login(const NEBStateMessagePtr& reply, const std::shared_ptr<ui::QKHTMLView>& webView) {
    // A sign-in still running is cancelled first, even if the checks below then turn the new one
    // down.
    cancelLogin();
    // The callback is the address registered with the service: a port and a path on
    // this machine's loopback.
    const std::string callback = setting(SETTING_CALLBACK);
    const std::string prefix = "http://127.0.0.1:";
    int port = 0;
    std::string path;
    // A callback of the prefix followed by "8080/done" gives port 8080 and path "/done". With no
    // slash after the port the path stays empty, and the check below answers that the service is
    // not configured.
    if (callback.rfind(prefix, 0) == 0) {
        const auto slash = callback.find('/', prefix.size());
        const std::string portText = callback.substr(prefix.size(), slash == std::string::npos ? std::string::npos
                                                                                                : slash - prefix.size());
        // Five digits still allow 99999, which the range check below rejects; a text that is not a
        // number leaves the port 0, rejected as well.
        if (digits(portText) && portText.size() <= 5) port = std::stoi(portText);
        if (slash != std::string::npos) path = callback.substr(slash);
    }
    if (!configured() || port <= 0 || port > 65535 || path.empty() || path.find_first_of("?#") != std::string::npos)
        return QKServiceClient::sendError(reply, text(NOT_CONFIGURED));

    double seconds = std::strtod(setting(SETTING_SIGN_IN_TIMEOUT).c_str(), nullptr);
    // The negated comparison also catches NaN, so a missing, zero, negative, infinite or
    // unreadable setting falls back to 600 seconds.
    if (!(seconds > 0) || !std::isfinite(seconds)) seconds = kDefaultSignInTimeoutSeconds;
    QKBrowserSignIn::Listener listener;
    listener.path = path;
    listener.port = port;
    listener.state = "QKHTMLViewStateLocationChange";
    if (!iSignIn.begin(reply, sharedAs<neb::NEBObject>(), LOCATION, listener, seconds))
        return QKServiceClient::sendError(reply, text(CANNOT_CONNECT));
    // Kept for onLocation, which accepts only locations that begin with this address, so it has to
    // be set before the page is shown.
    iRedirectUrl = iSignIn.redirectURI();

    auto page = neb::NEBHTTPClient::createMethod("GET", endpointBase() + "auth/");
    page->addQueryParameter("perms", "write");
    // The page's address goes to the browser (and its history): never with a token.
    sign(*page, false);

    // The method object serves only to build the signed address; it is not executed here. If the
    // page cannot be shown, the sign-in is ended before the error goes out, so it does not stay
    // open.
    if (!iSignIn.show(page->getURL(), webView)) {
        endLogin();
        QKServiceClient::sendError(reply, text(NO_BROWSER));
    }
}

// Callers see to the reply themselves, with an error, a page failure or the token request that
// follows.
void QKFlickrClient::endLogin() { iSignIn.end(); }

void QKFlickrClient::cancelLogin() { iSignIn.cancel(sharedAs<neb::NEBObject>()); }

bool QKFlickrClient::stateMessage(const std::shared_ptr<NEBStateMessage>& msg) {
    if (msg->get_selector() == LOCATION) {
        // A message that the sign-in does not take is dropped, yet still returns true like the
        // others of this selector.
        if (!iSignIn.take(*msg)) return true;
        if (msg->get_state() == ui::QKHTMLView::STATE_ERROR) {
            endLogin();
            sendPageFailure(msg->get_superMsg(), *msg);
        } else {
            onLocation(msg->get_data()["location"].asString(), msg->get_superMsg());
        }
        return true;
    }
    if (msg->get_selector() == TOKEN_ANSWER) {
        onTokenAnswer(msg);
        return true;
    }
    return false;
}

void QKFlickrClient::onLocation(const std::string& location, const NEBStateMessagePtr& reply) {
    // Ended before the location is checked, so a bad location closes the sign-in just as a good
    // one does.
    endLogin();
    const std::string key = "frob=";
    const auto at = location.rfind(key);
    if (location.rfind(iRedirectUrl, 0) != 0 || at == std::string::npos)
        return QKServiceClient::sendError(reply, text(SIGN_IN_FAILED));
    const std::string frob = aeris::percentDecode(location.substr(at + key.size()), false);
    if (frob.empty()) return QKServiceClient::sendError(reply, text(SIGN_IN_FAILED));
    // The caller's reply travels inside the new message. getToken's result therefore comes back to
    // stateMessage first, and onTokenAnswer unwraps the reply and answers it in the manager's
    // states.
    getToken(frob, std::make_shared<NEBStateMessage>(TOKEN_ANSWER, sharedAs<neb::NEBObject>(), "None", reply));
}

void QKFlickrClient::onTokenAnswer(const std::shared_ptr<NEBStateMessage>& msg) {
    auto reply = msg->get_superMsg();
    // onReply stores the token before it answers, so loggedIn already holds here for a sign-in
    // that worked.
    if (msg->get_state() == STATE_COMPLETE && loggedIn()) return QKServiceClient::sendComplete(reply);
    const auto& error = msg->get_data()["error"];
    QKServiceClient::sendError(reply, error.isString() ? error.asString() : text(SIGN_IN_FAILED));
}

// ---- requests ----

void QKFlickrClient::getToken(const std::string& frob, const NEBStateMessagePtr& msg) {
    // Unlike the calls below, this one does not ask for a sign-in, since it is the step that
    // obtains the token.
    if (!configured()) return sendError(msg, text(NOT_CONFIGURED));
    auto get = createRestMethod();
    get->addQueryParameter("method", "flickr.auth.getToken");
    get->addQueryParameter("frob", frob);
    executeMethod(get, "getToken", msg);
}

void QKFlickrClient::getList(const NEBStateMessagePtr& msg) {
    if (!configured()) return sendError(msg, text(NOT_CONFIGURED));
    if (!loggedIn()) return sendError(msg, text(NOT_SIGNED_IN));
    auto get = createRestMethod();
    get->addQueryParameter("method", "flickr.photosets.getList");
    executeMethod(get, "getList", msg);
}

void QKFlickrClient::getPhotosForPhotoset(const std::string& photosetId, const NEBStateMessagePtr& msg, int page) {
    if (!configured()) return sendError(msg, text(NOT_CONFIGURED));
    if (!loggedIn()) return sendError(msg, text(NOT_SIGNED_IN));
    auto get = createRestMethod();
    get->addQueryParameter("method", "flickr.photosets.getPhotos");
    get->addQueryParameter("photoset_id", photosetId);
    // The first page is asked for by leaving the parameter out, so zero and negative numbers also
    // mean page 1.
    if (page > 1) get->addQueryParameter("page", std::to_string(page));
    executeMethod(get, "getPhotosForPhotoset", msg);
}

void QKFlickrClient::executeMethod(const MethodPtr& method, const std::string& selector, const NEBStateMessagePtr& msg) {
    // Callers add their parameters before this call, as signing closes the list. The selector
    // comes back in the Reply and decides the branch in onReply, so a new call needs a branch
    // there.
    addAuthentication(*method);
    execute(method, selector, msg, MAX_REPLY_BYTES);
}

// ---- photo addresses ----

std::string QKFlickrClient::getPhotoURL(const aeris::Value& photo, bool large) const {
    auto field = [&](const char* name) {
        const auto& v = photo.isMap() ? photo.get(name) : aeris::Value::undefined();
        return v.stringOr();
    };
    const std::string farm = field("farm"), server = field("server"), id = field("id"), secret = field("secret");
    const std::string host = setting(SETTING_PHOTO_HOST);
    // The reply's words become a host name and a path: only plain ones are taken.
    if (host.empty() || !digits(farm) || !plainWord(server) || !plainWord(id) || !plainWord(secret)) return "";
    std::string url = "https://" + host + "/{server-id}/{id}_{secret}{rendition}.jpg";
    // With a host of "f{farm-id}.photos", farm 5, server 65, id 77 and secret ab, the host becomes
    // "f5.photos" and the path "/65/77_ab_z.jpg", or "/65/77_ab.jpg" for the large image. The
    // checked values hold no braces, so none can be mistaken for a later placeholder.
    replaceFirst(url, "{farm-id}", farm);
    replaceFirst(url, "{server-id}", server);
    replaceFirst(url, "{id}", id);
    replaceFirst(url, "{secret}", secret);
    replaceFirst(url, "{rendition}", large ? "" : "_z");
    return url;
}

std::string QKFlickrClient::getPhotoURL(const aeris::XML& photo, bool large) const {
    if (!photo || !photo.isElement()) return "";
    auto item = aeris::Value::map();
    // Copied into a map so that both overloads share the same checks.
    for (const char* name : {"farm", "server", "id", "secret"}) item.set(name, photo.attribute(name));
    return getPhotoURL(item, large);
}

bool QKFlickrClient::isPhotoAddress(const std::string& url) const {
    std::string host = setting(SETTING_PHOTO_HOST);
    const auto farm = host.find("{farm-id}");
    const std::string prefix = "https://" + host.substr(0, farm);
    if (host.empty() || url.rfind(prefix, 0) != 0) return false;
    // A host without the placeholder must be followed directly by a slash, so a longer host name
    // that merely starts the same way does not match.
    if (farm == std::string::npos) return url.size() > prefix.size() && url[prefix.size()] == '/';
    std::size_t at = prefix.size();
    while (at < url.size() && std::isdigit(static_cast<unsigned char>(url[at]))) ++at;
    // Nine is the length of "{farm-id}". For a host of "f{farm-id}.photos" the address must go on
    // with "f", at least one digit and then ".photos/".
    const std::string rest = host.substr(farm + 9) + "/";
    return at > prefix.size() && url.compare(at, rest.size(), rest) == 0;
}

// ---- answers ----

void QKFlickrClient::sendComplete(const NEBStateMessagePtr& msg, const aeris::Value& data) {
    answer(msg, STATE_COMPLETE, "result", data);
}

void QKFlickrClient::sendError(const NEBStateMessagePtr& msg, const std::string& message) {
    answer(msg, STATE_ERROR, "error", message);
}

void QKFlickrClient::onReply(const Reply& reply) {
    const auto& msg = reply.msg;
    const std::string& selector = reply.selector;
    // A refused getToken concerns the frob, so it leaves a token already stored alone. Signing out
    // precedes the error, because the media handler checks loggedIn when the error reaches it.
    if (reply.outcome == Outcome::Refused && selector != "getToken") signOutLocally();
    if (reply.outcome != Outcome::Answered) return sendError(msg, errorText(reply.outcome));
    std::string failCode;
    const aeris::XML rsp = okReply(reply.data, failCode);
    if (!rsp) {
        // 98: the token is no longer valid.
        if (failCode == "98" && selector != "getToken") {
            signOutLocally();
            return sendError(msg, text(SIGN_IN_AGAIN));
        }
        // A getToken failure is worded as a failed sign-in, since onTokenAnswer passes this text
        // on to the user's sign-in reply.
        return sendError(msg, text(selector == "getToken" ? SIGN_IN_FAILED : BAD_REPLY));
    }
    if (selector == "getToken") {
        auto auth = rsp.child("auth");
        auto token = auth.length() > 0 ? auth[0].child("token") : aeris::XMLList();
        const std::string value = token.length() > 0 ? trim(token[0].toString()) : "";
        if (value.empty()) return sendError(msg, text(SIGN_IN_FAILED));
        // Stored before the answer is sent, because onTokenAnswer reports success only when
        // loggedIn is true.
        iUser.set("accessToken", value);
        writePrefs();
        return sendComplete(msg);
    }
    // The rsp element itself is the root of the text passed on, and the media handler's readers
    // look for their elements directly beneath it.
    if (selector == "getList" || selector == "getPhotosForPhotoset") return sendComplete(msg, rsp.toXMLString());
}

}  // namespace media
