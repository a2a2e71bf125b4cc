/*
 * Client of the cloud storage service: it signs the user in, keeps the tokens, sends storage
 * requests and turns the answers into messages for the requester. login opens a loopback redirect
 * and a web page; the returned address goes through htmlLogin, getToken and signedIn, which stores
 * the tokens. Storage calls pass through whenSignedIn and executeMethod, and their answers are
 * told apart by selector in onHTTPClientComplete. When a token is refused or missing, requests
 * wait in iRefused while one shared refresh runs, and refreshEnded then sends them again or
 * answers them with an error. iUser, iAccessToken and the encrypted record must change together,
 * which is why writePrefs follows most changes.
 */
#include "media/skyvault/QKSkyvaultFilesystem.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

#include "aeris/core/ByteArray.h"
#include "aeris/core/ErrorEvent.h"
#include "aeris/core/MainLoop.h"
#include "aeris/core/PercentEncoding.h"
#include "aeris/core/ProgressEvent.h"
#include "aeris/core/SecureRandom.h"
#include "aeris/io/Capabilities.h"
#include "aeris/net/URLOpener.h"
#include "media/QKLoopbackRedirect.h"
#include "neb/core/NEBConfiguration.h"
#include "neb/core/NEBControlMessage.h"
#include "neb/net/NEBHTTPPost.h"
#include "ui/QKHTMLView.h"
#include "utils/QKUtils.h"

namespace media {

using neb::NEBHTTPMethod;
using neb::NEBStateMessage;
using neb::NEBStateMessagePtr;
using MethodPtr = std::shared_ptr<NEBHTTPMethod>;

namespace {

constexpr const char* SCOPE = "openid,sky_vault";
// The selector of both sign-in reports, the web view's and the redirect's; stateMessage tells them
// apart by state and by message identity.
constexpr const char* HTML_LOGIN = "htmlLogin";
constexpr const char* STATE_LOCATION_CHANGE = "QKHTMLViewStateLocationChange";

std::string setting(const char* name) { return neb::NEBConfiguration::valueOr(name); }

// Three bytes become four digits; a shorter last group gives two or three and no "=" padding, as
// PKCE requires. The single byte 0xFF makes n = 0xFF0000, hence digits 63 and 48, "_w". The 32
// bytes of randomText give 40 + 3 = 43 characters, the shortest verifier PKCE allows.
std::string base64url(const unsigned char* bytes, std::size_t size) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        const unsigned n = (bytes[i] << 16) | (i + 1 < size ? bytes[i + 1] << 8 : 0) | (i + 2 < size ? bytes[i + 2] : 0);
        out += digits[(n >> 18) & 63];
        out += digits[(n >> 12) & 63];
        if (i + 1 < size) out += digits[(n >> 6) & 63];
        if (i + 2 < size) out += digits[n & 63];
    }
    return out;
}

// 32 bytes from the secure random source, base64url: a PKCE verifier or a state.
std::string randomText() {
    unsigned char bytes[32];
    aeris::secureRandom(bytes, sizeof bytes);
    return base64url(bytes, sizeof bytes);
}

// Hashes the verifier's text, not the random bytes behind it, because the server repeats the hash
// on the text it receives as code_verifier.
std::string challengeFor(const std::string& verifier) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest, &size, EVP_sha256(), nullptr);
    return base64url(digest, size);
}

// The decoded value of one query parameter of an address; null when absent.
std::optional<std::string> queryValue(const std::string& url, const std::string& name) {
    const auto q = url.find('?');
    if (q == std::string::npos) return std::nullopt;
    std::string query = url.substr(q + 1, url.find('#') == std::string::npos ? std::string::npos : url.find('#') - q - 1);
    std::size_t at = 0;
    // For "a=1&b=2" the pairs are cut at 0 to 3 and 4 to 7; at then becomes 8, past the size of 7,
    // and the loop ends. The min turns "no further &" into the end of the query.
    while (at <= query.size()) {
        const auto end = std::min(query.find('&', at), query.size());
        const std::string pair = query.substr(at, end - at);
        const auto eq = pair.find('=');
        // The name is decoded before the comparison, and the first match wins. A parameter without
        // "=" counts as present with an empty value, which callers can tell from an absent one.
        if (aeris::percentDecode(pair.substr(0, eq), true) == name)
            return eq == std::string::npos ? "" : aeris::percentDecode(pair.substr(eq + 1), true);
        at = end + 1;
    }
    return std::nullopt;
}

bool nonEmptyText(const aeris::Value& v) { return v.isString() && !v.asString().empty(); }

// A body may arrive as text or as bytes; anything else decodes to null, which the callers treat as
// an answer without fields.
aeris::Value decodeBody(const aeris::Value& data) {
    if (data.isString()) return utils::QKUtils::decodeJSON(data.asString());
    if (auto bytes = data.asObject<aeris::ByteArray>()) return utils::QKUtils::decodeJSON(bytes->toString());
    return aeris::Value::null();
}

}  // namespace

QKSkyvaultFilesystem::~QKSkyvaultFilesystem() {
    if (iRedirect) iRedirect->close();
}

// initUser comes before readPrefs because a missing record makes readPrefs return early and the
// keys must still exist as null. A restored sign-in is refreshed at once, since the stored access
// token may have expired in the meantime.
void QKSkyvaultFilesystem::construct(const aeris::XML& xml) {
    iAccessToken.reset();
    QKServiceClient::construct(xml);
    iClientID = CLIENT_ID;
    initUser();
    iCurrentMethod.reset();
    readPrefs();
    if (isLoggedIn())
        doRefreshToken(std::make_shared<NEBStateMessage>("initialRefreshToken", sharedAs<neb::NEBObject>()));
}

// ---- the sign-in record ----

void QKSkyvaultFilesystem::initUser() {
    for (const char* key : {"orvaneId", "userId", "refreshToken"}) iUser.set(key, aeris::Value::null());
}

// Takes over strings only, so a damaged field becomes null or stays unset instead of reaching a
// request.
void QKSkyvaultFilesystem::readPrefs() {
    const aeris::Value stored = utils::QKUtils::readFromEncryptedStorage(PREFERENCE_STORAGE_KEY);
    if (!stored.isMap()) return;
    const auto& token = stored["accessToken"];
    iAccessToken = token.isString() ? std::optional<std::string>(token.asString()) : std::nullopt;
    iUser.set("orvaneId", stored["orvaneId"].isString() ? stored["orvaneId"] : aeris::Value::null());
    iUser.set("userId", stored["userId"].isString() ? stored["userId"] : aeris::Value::null());
    if (nonEmptyText(stored["refreshToken"])) iUser.set("refreshToken", stored["refreshToken"]);
}

// Rewrites the whole record, so a key that is null or empty in memory vanishes from storage as
// well. The root collection is not among the keys: it is looked up again after a restart.
void QKSkyvaultFilesystem::writePrefs() {
    aeris::Value record = aeris::Value::map();
    if (iAccessToken) record.set("accessToken", *iAccessToken);
    for (const char* key : {"orvaneId", "userId", "refreshToken"})
        if (nonEmptyText(iUser[key])) record.set(key, iUser[key]);
    utils::QKUtils::saveToEncryptedStorage(PREFERENCE_STORAGE_KEY, record);
}

// Needs both a token and a user id. It is a local test: the service may still refuse the token,
// which refused handles.
bool QKSkyvaultFilesystem::isLoggedIn() const {
    return iAccessToken && !iAccessToken->empty() && !iUser["userId"].isNullOrUndefined();
}

std::string QKSkyvaultFilesystem::getUserID() const {
    return iUser["userId"].isNullOrUndefined() ? "Unknown" : iUser["userId"].asString();
}

std::string QKSkyvaultFilesystem::getOrvaneID() const {
    return iUser["orvaneId"].isNullOrUndefined() ? "Unknown" : iUser["orvaneId"].asString();
}

std::optional<std::string> QKSkyvaultFilesystem::getAccessToken() const {
    if (!iAccessToken || iAccessToken->empty()) return std::nullopt;
    return iAccessToken;
}

// Drops the access token but keeps the user id and refresh token, so the next request through
// whenSignedIn can obtain a new one without a sign-in page.
void QKSkyvaultFilesystem::resetAccessToken() {
    iAccessToken = "";
    writePrefs();
}

std::string QKSkyvaultFilesystem::getEndpointServer() const { return setting(SETTING_STORAGE_HOST); }
std::string QKSkyvaultFilesystem::getEndpoint() const { return "https://" + getEndpointServer() + ENDPOINT_API_VERSION; }
std::string QKSkyvaultFilesystem::getToskEndpointServer() const {
    return "https://" + setting(SETTING_IDENTITY_HOST) + "/tosk";
}

bool QKSkyvaultFilesystem::configured() const {
    return !setting(SETTING_CLIENT_ID).empty() && !setting(SETTING_SECRET).empty() &&
           !setting(SETTING_IDENTITY_HOST).empty() && !setting(SETTING_STORAGE_HOST).empty();
}

// Matches the bare language code exactly: "pt" gives "pt_BR", while "nl" or "en-GB" falls back to
// "en_US".
std::string QKSkyvaultFilesystem::getLocaleForLanguage(const std::string& language) {
    static const char* const table[][2] = {{"en", "en_US"}, {"es", "es_ES"}, {"de", "de_DE"}, {"fr", "fr_FR"},
                                           {"it", "it_IT"}, {"ja", "ja_JP"}, {"pt", "pt_BR"}, {"ru", "ru_RU"}};
    for (const auto& row : table)
        if (language == row[0]) return row[1];
    return "en_US";
}

// ---- sign-in ----

std::shared_ptr<neb::NEBHTTPPost> QKSkyvaultFilesystem::identityPost(const std::string& endpoint) {
    auto post = std::make_shared<neb::NEBHTTPPost>(getToskEndpointServer() + endpoint);
    post->set_type(NEBHTTPMethod::TYPE_POST);
    post->set_contentType(NEBHTTPMethod::CONTENTTYPE_URLENCODED);
    return post;
}

void QKSkyvaultFilesystem::login(const NEBStateMessagePtr& reply, const std::shared_ptr<ui::QKHTMLView>& webView) {
    cancelLogin();  // a sign-in still open is answered before a new one starts
    iData.set("isLoggedIn", false);
    if (!configured()) return sendError(reply, TEXT_NOT_CONFIGURED);
    auto redirect = std::make_shared<QKLoopbackRedirect>();
    // The handler holds the client weakly, so an open sign-in page does not keep the client alive.
    // The requester's reply travels as the super message, where htmlLogin picks it up.
    std::weak_ptr<QKSkyvaultFilesystem> weak = sharedAs<QKSkyvaultFilesystem>();
    if (!redirect->open(REDIRECT_PATH, [weak, reply](const std::string& url) {
            auto self = weak.lock();
            if (!self) return;
            auto location = std::make_shared<NEBStateMessage>(HTML_LOGIN, self, STATE_LOCATION_CHANGE, reply);
            auto data = aeris::Value::map();
            data.set("location", url);
            location->set_data(data);
            location->send();
        }))
        return sendError(reply, TEXT_SIGN_IN_FAILED);
    // Members are set only once the redirect is open, so a failed open leaves no half-started
    // sign-in behind.
    iRedirect = redirect;
    iRedirectURL = redirect->redirectURI();
    iLoginReply = reply;
    // The state ties the returned address to this attempt, and the verifier ties the later token
    // request to it. Both are new for each sign-in; the server sees only the verifier's hash at
    // this stage.
    iLoginState = randomText();
    iCodeVerifier = randomText();
    auto request = neb::NEBHTTPClient::createMethod("GET", getToskEndpointServer() + ENDPOINT_TOSK_AUTH);
    request->addQueryParameter("client_id", setting(SETTING_CLIENT_ID));
    request->addQueryParameter("response_type", "code");
    request->addQueryParameter("scope", SCOPE);
    request->addQueryParameter("redirect_uri", iRedirectURL);
    request->addQueryParameter("locale", getLocaleForLanguage(aeris::Capabilities::language()));
    request->addQueryParameter("state", iLoginState);
    request->addQueryParameter("code_challenge", challengeFor(iCodeVerifier));
    request->addQueryParameter("code_challenge_method", "S256");
    // With a view the page loads inside the application, and the view's reports are recognized by
    // iLoginViewMessage. Without one the system browser is opened, and the answer can come only
    // through the loopback redirect.
    if (webView) {
        iLoginView = webView;
        iLoginViewMessage = std::make_shared<NEBStateMessage>(HTML_LOGIN, sharedAs<neb::NEBObject>(), "None", reply);
        webView->loadURL(request->getURL(), iLoginViewMessage);
    } else if (!goToURL(request->getURL())) {
        endLogin();
        sendError(reply, TEXT_NO_BROWSER);
    }
}

// Ends the page and the listener but leaves iCodeVerifier and iRedirectURL alone: htmlLogin calls
// this before getToken, which still needs both. Clearing iLoginReply hands the duty to answer to
// the caller, so a later cancelLogin does not answer the same requester twice.
void QKSkyvaultFilesystem::endLogin() {
    if (iLoginView) iLoginView->cancel();
    iLoginView.reset();
    iLoginViewMessage.reset();
    if (iRedirect) iRedirect->close();
    iRedirect.reset();
    iLoginReply.reset();
    iLoginState.clear();
}

void QKSkyvaultFilesystem::cancelLogin() {
    // Copied first because endLogin clears iLoginReply. The verifier is dropped too, as no token
    // request will follow; with no sign-in open nothing is sent.
    auto reply = iLoginReply;
    endLogin();
    iCodeVerifier.clear();
    if (reply) {
        reply->set_sender(sharedAs<neb::NEBObject>());
        reply->set_state(STATE_CANCELED);
        reply->send();
    }
}

// Runs for each address the view reports, so addresses that do not begin with the redirect URI are
// ignored. The test for an empty URI is needed because an empty prefix matches every address.
void QKSkyvaultFilesystem::htmlLogin(const std::shared_ptr<NEBStateMessage>& message) {
    const std::string location = message->get_data()["location"].asString();
    if (location.rfind(iRedirectURL, 0) != 0 || iData["isLoggedIn"].asBool() || iRedirectURL.empty()) return;
    auto reply = message->get_superMsg();
    // Saved before endLogin clears it. endLogin also closes the listener and forgets the view's
    // message, so the same return reported a second time by the other route does not start a
    // second exchange.
    const std::string expected = iLoginState;
    endLogin();
    const auto state = queryValue(location, "state");
    const auto code = queryValue(location, "code");
    // A state not ours (forged, or one of an earlier sign-in) is never accepted.
    if (expected.empty() || !state || *state != expected) return sendError(reply, TEXT_SIGN_IN_FAILED);
    // The user's refusal on the page counts as a cancel, not an error. It is read after the state
    // check, so a foreign address cannot cancel the sign-in by this route.
    if (queryValue(location, "error") == std::optional<std::string>("access_denied")) {
        if (reply) {
            reply->set_sender(sharedAs<neb::NEBObject>());
            reply->set_state(STATE_CANCELED);
            reply->send();
        }
        return;
    }
    if (!code || code->empty()) return sendError(reply, TEXT_SIGN_IN_FAILED);
    // Set before the exchange starts, so further location reports and view errors are ignored
    // while the token is fetched.
    iData.set("isLoggedIn", true);
    getToken(reply, *code);
}

// Signs in without a page. The answer carries the tokens directly and is handled by signedIn, as
// the answer of getToken is.
void QKSkyvaultFilesystem::loginWithCredentials(const std::string& user, const std::string& password,
                                                const NEBStateMessagePtr& reply) {
    iData.set("isLoggedIn", false);
    if (!configured()) return sendError(reply, TEXT_NOT_CONFIGURED);
    auto post = identityPost(ENDPOINT_TOSK_LOGIN);
    post->addFormField("client_id", setting(SETTING_CLIENT_ID));
    post->addFormField("scope", SCOPE);
    post->addFormField("username", user);
    post->addFormField("password", password);
    post->addFormField("client_secret", setting(SETTING_SECRET));
    post->addFormField("locale", getLocaleForLanguage(aeris::Capabilities::language()));
    executeMethod(post, reply, "nativeLogin");
}

void QKSkyvaultFilesystem::getToken(const NEBStateMessagePtr& reply, const std::string& code) {
    auto post = identityPost(ENDPOINT_TOSK_TOKEN);
    post->addFormField("code", code);
    post->addFormField("client_id", setting(SETTING_CLIENT_ID));
    post->addFormField("client_secret", setting(SETTING_SECRET));
    post->addFormField("grant_type", "authorization_code");
    // OAuth requires the same redirect URI here as in the authorization request, including the
    // port chosen for this attempt.
    post->addFormField("redirect_uri", iRedirectURL);
    post->addFormField("code_verifier", iCodeVerifier);
    // A verifier belongs to one code; it is cleared as soon as the form holds it.
    iCodeVerifier.clear();
    executeMethod(post, reply, "getToken");
}

// A missing access token clears the current one, while a missing mail address, user id or refresh
// token leaves the known value in place. Servers may omit the refresh token when the old one
// remains valid.
void QKSkyvaultFilesystem::takeTokens(const aeris::Value& json) {
    iAccessToken = json["access_token"].isString() ? std::optional<std::string>(json["access_token"].asString())
                                                   : std::nullopt;
    if (nonEmptyText(json["email"])) {
        std::string mail = json["email"].asString();
        // The unsigned char parameter matters: tolower is undefined for negative values, which
        // bytes above 127 would be where char is signed.
        std::transform(mail.begin(), mail.end(), mail.begin(), [](unsigned char c) { return std::tolower(c); });
        iUser.set("orvaneId", mail);
    }
    if (nonEmptyText(json["userId"])) iUser.set("userId", json["userId"]);
    if (nonEmptyText(json["refresh_token"])) iUser.set("refreshToken", json["refresh_token"]);
}

// A body that is not a map is treated as an empty one: the access token is cleared, isLoggedIn
// fails and the requester gets an error. The requester is answered before the broadcast tells
// everyone else.
void QKSkyvaultFilesystem::signedIn(const aeris::Value& json, const NEBStateMessagePtr& reply) {
    takeTokens(json.isMap() ? json : aeris::Value::map());
    writePrefs();
    iCurrentMethod.reset();
    if (!isLoggedIn()) return sendError(reply, TEXT_UNKNOWN_ANSWER);
    sendComplete(reply);
    neb::NEBMessage::broadcast(
        neb::NEBControlMessage::createMessage(SELECTOR_SIGNED_IN, sharedAs<neb::NEBObject>(), false));
}

void QKSkyvaultFilesystem::refreshToken(const std::string& token, const NEBStateMessagePtr& reply) {
    auto post = identityPost(ENDPOINT_TOSK_TOKEN);
    post->addFormField("refresh_token", token);
    post->addFormField("client_id", setting(SETTING_CLIENT_ID));
    post->addFormField("client_secret", setting(SETTING_SECRET));
    post->addFormField("grant_type", "refresh_token");
    // Not remembered as the current method, so a refresh in the background does not displace the
    // request that iCurrentMethod names.
    executeMethod(post, reply, "refreshToken", false);
}

// Callers queue up, and a refresh already running serves them too; each gets its own answer from
// refreshEnded.
void QKSkyvaultFilesystem::doRefreshToken(const NEBStateMessagePtr& reply) {
    if (reply) iRefreshCallers.push_back(reply);
    startSharedRefresh();
}

// Keeps to one refresh at a time, because the answer may replace the refresh token and a second
// request with the old one could then fail. With no refresh token or missing settings it ends at
// once as a refused sign-in, which clears the stored record.
void QKSkyvaultFilesystem::startSharedRefresh() {
    if (iRefreshing) return;
    if (!nonEmptyText(iUser["refreshToken"]) || !configured()) return refreshEnded(false, true);
    iRefreshing = true;
    // No requester is passed: the outcome reaches the waiting requests and callers through
    // refreshEnded.
    refreshToken(iUser["refreshToken"].asString(), nullptr);
}

// Every request that waited is sent again or answered; every caller of the refresh too.
void QKSkyvaultFilesystem::refreshEnded(bool ok, bool signInRefused) {
    iRefreshing = false;
    // The lists are moved out and the flag is cleared before anything is sent. Requests sent again
    // or requesters answered below may queue new entries or start a new refresh, which must not
    // disturb these loops. clear gives the moved-from vectors a defined empty state.
    auto waiting = std::move(iRefused);
    auto callers = std::move(iRefreshCallers);
    iRefused.clear();
    iRefreshCallers.clear();
    // Only a refusal by the service ends the sign-in. After a connection failure the refresh token
    // stays, so a later request can try again.
    if (!ok && signInRefused) {
        iAccessToken = "";
        initUser();
        writePrefs();
    }
    for (const auto& method : waiting) {
        if (ok)
            executeMethod(method, requesterOf(method), selectorOf(method), true);
        else
            sendError(requesterOf(method), signInRefused ? TEXT_SESSION_EXPIRED : TEXT_CANNOT_CONNECT);
    }
    for (const auto& caller : callers) {
        if (ok) sendComplete(caller);
        else sendError(caller, signInRefused ? TEXT_SESSION_EXPIRED : TEXT_CANNOT_CONNECT);
    }
}

// Handles a 401. Say A and B were both sent with token T1: A's refusal leads to a refresh that
// yields T2. If B's refusal arrives afterwards, its sentToken T1 differs from T2 and B is simply
// sent again, without a second refresh.
void QKSkyvaultFilesystem::refused(const MethodPtr& method) {
    const std::string sentWith = method->dataMap()["sentToken"].stringOr();
    if (iAccessToken && !iAccessToken->empty() && *iAccessToken != sentWith) {
        // Refreshed since it was sent: it goes again with the current token.
        executeMethod(method, requesterOf(method), selectorOf(method), true);
        return;
    }
    // The refused token is the current one, so it is blanked. Further refusals during the refresh
    // then skip the test above and join iRefused as well.
    iAccessToken = "";
    if (!nonEmptyText(iUser["refreshToken"])) {
        initUser();
        writePrefs();
        sendError(requesterOf(method), TEXT_SESSION_EXPIRED);
        return;
    }
    iRefused.push_back(method);
    startSharedRefresh();
}

// The local sign-in is cleared only when the service confirms, in onHTTPClientComplete; a failed
// logout leaves it as it was.
void QKSkyvaultFilesystem::logout(const NEBStateMessagePtr& reply) {
    if (!configured()) return sendError(reply, TEXT_NOT_CONFIGURED);
    // The token travels in the body, never in the address.
    auto post = identityPost(ENDPOINT_TOSK_LOGOUT);
    post->addFormField("client_id", setting(SETTING_CLIENT_ID));
    post->addFormField("client_secret", setting(SETTING_SECRET));
    post->addFormField("access_token", iAccessToken.value_or(""));
    executeMethod(post, reply, "logout");
}

// Asks the service for an address that opens the web site already signed in. Without a sign-in the
// default page opens instead, and the requester still gets an error.
void QKSkyvaultFilesystem::goToWeb(const NEBStateMessagePtr& reply) {
    if (!isLoggedIn() || !configured()) {
        goToURL(getDefaultJumpURL());
        return sendError(reply, TEXT_NOT_SIGNED_IN);
    }
    auto post = identityPost(ENDPOINT_TOSK_JUMP);
    post->addFormField("target_client_id", SKYVAULT_TOSK_CLIENT_ID);
    executeMethod(post, reply, "jumpToWeb");
}

// Returns "" for a setting that is not an https address; goToURL turns that down, so nothing is
// opened.
std::string QKSkyvaultFilesystem::getDefaultJumpURL() const {
    const std::string url = setting(SETTING_SIGN_IN_URL);
    return url.rfind("https://", 0) == 0 ? url : "";
}

// Some addresses come from a service answer, so anything but https is refused before it reaches
// the system. A false result lets callers fall back or report.
bool QKSkyvaultFilesystem::goToURL(const std::string& url) {
    if (url.rfind("https://", 0) != 0) return false;
    return aeris::URLOpener::open(url);
}

// ---- requests ----

std::shared_ptr<NEBHTTPMethod> QKSkyvaultFilesystem::addAuthorization(const MethodPtr& method) {
    // Called so that the method's data is a map by the time authenticate wants to record sentToken
    // in it.
    method->dataMap();
    // The helper adds the header when the request is prepared, not here, so a request that waited
    // for a refresh does not go out with the old token.
    method->set_authenticationHelper(std::dynamic_pointer_cast<neb::NEBHTTPAuthenticationHelper>(shared_from_this()));
    return method;
}

// Runs at each preparation, so a request sent again carries the current token only.
void QKSkyvaultFilesystem::authenticate(NEBHTTPMethod& method) {
    if (!iAccessToken || iAccessToken->empty()) return;
    method.addRequestHeader(NEBHTTPMethod::HEADER_AUTHORIZATION, "Bearer " + *iAccessToken);
    aeris::Value data = method.get_data();
    // refused compares this with the current token to decide between sending again and refreshing.
    if (data.isMap()) data.set("sentToken", *iAccessToken);
}

void QKSkyvaultFilesystem::executeMethod(const MethodPtr& method, const NEBStateMessagePtr& reply,
                                         const std::string& selector, bool remember) {
    addAuthorization(method);
    if (remember) iCurrentMethod = method;
    execute(method, selector, reply);
}

void QKSkyvaultFilesystem::sendComplete(const NEBStateMessagePtr& msg, const aeris::Value& result) {
    iCurrentMethod.reset();
    QKServiceClient::sendComplete(msg, result);
}

// Three cases: signed in, the request goes out; a known user with a refresh token but no access
// token, it waits for the shared refresh; otherwise the requester is told to sign in.
void QKSkyvaultFilesystem::whenSignedIn(const MethodPtr& method, const NEBStateMessagePtr& reply,
                                        const std::string& selector) {
    if (isLoggedIn()) return executeMethod(method, reply, selector);
    if (!iUser["userId"].isNullOrUndefined() && nonEmptyText(iUser["refreshToken"])) {
        auto data = method->dataMap();
        // This request has not been through execute yet, so its selector and requester are stored
        // here; refreshEnded takes both from the method when it sends or answers it.
        data.set("selector", selector);
        data.set("msg", reply ? aeris::Value(reply) : aeris::Value::null());
        iRefused.push_back(method);
        return startSharedRefresh();
    }
    sendError(reply, TEXT_NOT_SIGNED_IN);
}

// ---- storage ----

void QKSkyvaultFilesystem::getRootDirectories(const NEBStateMessagePtr& reply) {
    const auto& root = iUser["rootCollection"];
    if (root.isString()) {
        auto collection = aeris::Value::map();
        collection.set("url", "https://" + getEndpointServer() + root.asString());
        collection.set("id", root);
        return getDirectory(collection, reply);
    }
    search(COLLECTION_ROOT, std::make_shared<NEBStateMessage>("searchRootCollection", sharedAs<neb::NEBObject>(),
                                                              "None", reply));
}

void QKSkyvaultFilesystem::search(const std::string& type, const NEBStateMessagePtr& reply) {
    auto post = std::make_shared<neb::NEBHTTPPost>(getEndpoint() + "/search");
    post->set_type(NEBHTTPMethod::TYPE_POST);
    post->addFormField("q", utils::QKUtils::encodeJSON(aeris::Value::map({{"type", type}})));
    post->addFormField("metadata", "false");
    whenSignedIn(post, reply, "search");
}

// Lists one collection by a search limited to its id, oldest change first. The answer goes through
// listing, which builds the file entries.
void QKSkyvaultFilesystem::getDirectory(const aeris::Value& collection, const NEBStateMessagePtr& reply) {
    auto post = std::make_shared<neb::NEBHTTPPost>(getEndpoint() + "/search");
    post->set_type(NEBHTTPMethod::TYPE_POST);
    post->addFormField("orderby", "modified");
    post->addFormField("orderdirection", "ascending");
    post->addFormField("metadata", "true");
    post->addFormField("scope", utils::QKUtils::encodeJSON(aeris::Value::array({collection["id"]})));
    whenSignedIn(post, reply, "getDirectory");
}

aeris::Value QKSkyvaultFilesystem::getRootCollection() const {
    return aeris::Value::map({{"id", iUser["rootCollection"]}});
}

// The id is appended to the endpoint as it stands, so it has to bring its own leading slash.
void QKSkyvaultFilesystem::getMetadata(const aeris::Value& asset, const NEBStateMessagePtr& reply) {
    auto get = neb::NEBHTTPClient::createMethod("GET", getEndpoint() + asset["id"].asString() + "/metadata");
    get->dataMap().set("file", asset);
    whenSignedIn(get, reply, "getMetadata");
}

// Returns an authorized request without sending it, so the caller decides when it runs; unlike the
// storage calls it does not pass through whenSignedIn.
std::shared_ptr<NEBHTTPMethod> QKSkyvaultFilesystem::getRenditionMethod(const aeris::Value& asset,
                                                                         const std::string& rendition, int size,
                                                                         const std::string& type) {
    const std::string id = asset["id"].asString();
    std::string url = getEndpoint() + id;
    if (auto at = url.find("{id}"); at != std::string::npos) url.replace(at, 4, id);
    if (rendition != RENDITION_SOURCE) url += "/" + rendition;
    auto get = neb::NEBHTTPClient::createMethod("GET", url);
    // Width and format go only with RENDITION_SOURCE, where -1 means no width limit. Other
    // renditions are named in the path, and size has no effect on them.
    if (rendition == RENDITION_SOURCE) {
        if (size != -1) get->addQueryParameter("width", std::to_string(size));
        get->addQueryParameter("format", "png", false);
    }
    get->addRequestHeader(NEBHTTPMethod::HEADER_ACCEPT, type);
    get->set_dataFormat(NEBHTTPMethod::DATAFORMAT_BINARY);
    get->dataMap().set("file", asset);
    return addAuthorization(get);
}

// The file needs the "url" that listing gave it. It travels in the method's data, so the answer
// can put the bytes into it and hand it back.
void QKSkyvaultFilesystem::loadFile(const aeris::Value& file, const NEBStateMessagePtr& reply) {
    auto get = neb::NEBHTTPClient::createMethod("GET", file["url"].asString());
    get->addQueryParameter("download", "true");
    get->set_dataFormat(NEBHTTPMethod::DATAFORMAT_BINARY);
    get->dataMap().set("file", file);
    whenSignedIn(get, reply, "loadFile");
}

void QKSkyvaultFilesystem::saveFile(const aeris::Value& file, aeris::Value collections, const NEBStateMessagePtr& reply) {
    // Turns away an unknown user before the upload is built. A known user without an access token
    // may continue, since whenSignedIn can refresh it.
    if (!isLoggedIn() && iUser["userId"].isNullOrUndefined()) return sendError(reply, TEXT_NOT_SIGNED_IN);
    if (!collections.isArray()) collections = aeris::Value::array();
    // Without a chosen collection the file goes into the root, provided its id is already known;
    // otherwise the list is sent empty.
    if (collections.empty() && iUser["rootCollection"].isString()) collections.push(iUser["rootCollection"]);
    auto post = std::make_shared<neb::NEBHTTPPost>(getEndpoint() + "/assets");
    post->set_type(NEBHTTPMethod::TYPE_POST);
    auto bytes = file["filedata"].asObject<aeris::ByteArray>();
    // Missing bytes become an empty file part, so the form never receives a null pointer.
    post->addFileField("data", file["name"].asString(), bytes ? bytes : std::make_shared<aeris::ByteArray>(),
                       file["contentType"].asString(), "");
    post->addQueryParameter("collections", utils::QKUtils::encodeJSON(collections));
    post->dataMap().set("file", file);
    whenSignedIn(post, reply, "saveFile");
}

// Overwrites the content at the file's own address with PUT, so no collections are named.
void QKSkyvaultFilesystem::replaceFile(const aeris::Value& file, const NEBStateMessagePtr& reply) {
    auto put = std::make_shared<neb::NEBHTTPPost>(file["url"].asString());
    put->set_type(NEBHTTPMethod::TYPE_PUT);
    auto bytes = file["filedata"].asObject<aeris::ByteArray>();
    put->addFileField("data", file["name"].asString(), bytes ? bytes : std::make_shared<aeris::ByteArray>(),
                      file["contentType"].asString(), "");
    put->dataMap().set("file", file);
    whenSignedIn(put, reply, "replaceFile");
}

void QKSkyvaultFilesystem::getQuotas(const NEBStateMessagePtr& reply) {
    whenSignedIn(neb::NEBHTTPClient::createMethod("GET", getEndpoint() + "/profile/quota"), reply, "loadQuotas");
}

// Turns the service's items into file entries. The requester finds them under "fileArray" beside
// the raw "json", and they are also the result of the complete message. An unreadable body gives
// an empty list.
void QKSkyvaultFilesystem::listing(const MethodPtr&, const aeris::Value& body, const NEBStateMessagePtr& reply) {
    const aeris::Value json = decodeBody(body);
    aeris::Value files = aeris::Value::array();
    if (reply) {
        auto data = reply->get_data().isMap() ? reply->get_data() : aeris::Value::map();
        reply->set_data(data);
        data.set("fileArray", files);
        data.set("json", json);
    }
    auto visit = [&](const aeris::Value& item) {
        if (!item.isMap()) return;
        const auto& trashed = item["trashed"];
        // The flag is accepted as a boolean or as the text "true"; trashed items are left out.
        if ((trashed.isString() && trashed.asString() == "true") || (trashed.isBool() && trashed.asBool())) return;
        const bool isFolder = item["type"].isString() && item["type"].asString() == COLLECTION;
        // Stands in for missing dates, so each entry has both; without a main loop it is 0.
        const double now = aeris::MainLoop::instance() ? aeris::MainLoop::instance()->now() : 0;
        auto entry = aeris::Value::map();
        entry.set("isFolder", isFolder);
        entry.set("url", getEndpoint() + item["id"].asString());
        entry.set("type", item["type"]);
        entry.set("created", item["created"].isNullOrUndefined() ? aeris::Value(now) : item["created"]);
        entry.set("modified", item["modified"].isNullOrUndefined() ? aeris::Value(now) : item["modified"]);
        entry.set("size", item["size"]);
        entry.set("name", isFolder && item["name"].isNullOrUndefined() ? aeris::Value("Folder") : item["name"]);
        entry.set("id", item["id"]);
        files.push(entry);
    };
    // The items may come as an array or as a map whose values are the items; the keys themselves
    // are not used.
    if (json.isArray())
        for (const auto& item : json.items()) visit(item);
    else if (json.isMap())
        for (const auto& key : json.keys()) visit(json[key]);
    sendComplete(reply, files);
}

// ---- answers ----

void QKSkyvaultFilesystem::onHTTPClientComplete(const MethodPtr& method, const std::string&, const aeris::Value& data,
                                                std::uint32_t bytesTotal) {
    auto reply = requesterOf(method);
    if (iCurrentMethod == method) iCurrentMethod.reset();
    if (!method->isStatusSuccess()) return handleServerError(method, data);
    const std::string selector = selectorOf(method);
    if (selector == "nativeLogin" || selector == "getToken") return signedIn(decodeBody(data), reply);
    if (selector == "jumpToWeb") {
        const auto json = decodeBody(data);
        // A missing or non-https address makes goToURL return false, and the default page is
        // opened instead.
        if (!goToURL(json["jump"].stringOr())) goToURL(getDefaultJumpURL());
        return sendComplete(reply);
    }
    if (selector == "saveFile" || selector == "replaceFile") return sendComplete(reply);
    if (selector == "search" || selector == "getMetadata") {
        if (reply) answerData(reply).set("json", decodeBody(data));
        return sendComplete(reply);
    }
    if (selector == "refreshToken") {
        const auto json = decodeBody(data);
        // A successful status without a token is treated like a refusal: the sign-in is cleared
        // and the waiting requests are answered as expired.
        if (!nonEmptyText(json["access_token"])) return refreshEnded(false, true);
        iAccessToken = json["access_token"].asString();
        if (nonEmptyText(json["refresh_token"])) iUser.set("refreshToken", json["refresh_token"]);
        // Stored before refreshEnded sends the waiting requests, so they carry the new token and a
        // replaced refresh token is already saved.
        writePrefs();
        return refreshEnded(true, false);
    }
    if (selector == "getDirectory") return listing(method, data, reply);
    if (selector == "loadFile") {
        auto file = method->dataMap()["file"];
        if (file.isMap()) {
            file.set("filedata", data);
            file.set("size", bytesTotal);
        }
        return sendComplete(reply, file);
    }
    if (selector == "loadQuotas") return sendComplete(reply, decodeBody(data));
    if (selector == "logout") {
        iAccessToken = "";
        // A fresh map also drops the root collection, which belongs to the user who signed out.
        iUser = aeris::Value::map();
        writePrefs();
        sendComplete(reply);
        neb::NEBMessage::broadcast(
            neb::NEBControlMessage::createMessage(SELECTOR_SIGNED_OUT, sharedAs<neb::NEBObject>(), false));
        return;
    }
    sendError(reply, TEXT_UNKNOWN_ANSWER);
}

void QKSkyvaultFilesystem::handleServerError(const MethodPtr& method, const aeris::Value& data) {
    auto reply = requesterOf(method);
    const std::string selector = selectorOf(method);
    if (reply) answerData(reply).set("payload", data);
    const int status = method->get_httpStatus();
    // 400 and 401 mean that the refresh token itself was turned down, so the sign-in ends. Another
    // status, say 503, keeps it for a later attempt.
    if (selector == "refreshToken") return refreshEnded(false, status == 400 || status == 401);
    // For these three a 401 is the final answer: refreshing a token would not make a wrong
    // password or code right, and a logout needs no new token.
    if (status == 401 && selector != "nativeLogin" && selector != "getToken" && selector != "logout")
        return refused(method);
    // Status 500, for example, gives the connection text; for the two sign-in requests the next
    // line replaces whatever was chosen.
    const char* text = status == 403 ? TEXT_EXCEEDED_QUOTA : status == 400 ? TEXT_BAD_REQUEST : TEXT_CANNOT_CONNECT;
    if (selector == "nativeLogin" || selector == "getToken") text = TEXT_SIGN_IN_FAILED;
    sendError(reply, text);
}

void QKSkyvaultFilesystem::onHTTPClientError(const MethodPtr& method, const std::shared_ptr<aeris::ErrorEvent>&) {
    // A request that ended is not kept: the ones a refresh sends again wait in iRefused.
    if (iCurrentMethod == method) iCurrentMethod.reset();
    // A status of 300 or more means the server did answer, so the error takes the same route as in
    // onHTTPClientComplete, including the refresh after a 401. Below that there was no usable
    // answer.
    if (method->get_httpStatus() >= 300) return handleServerError(method, neb::NEBHTTPClient::getMethodData(method));
    const std::string selector = selectorOf(method);
    // The service refused nothing here, so the stored sign-in survives and the waiting requests
    // get a connection error.
    if (selector == "refreshToken") return refreshEnded(false, false);
    if (selector == "jumpToWeb") goToURL(getDefaultJumpURL());
    sendError(requesterOf(method), TEXT_CHECK_CONNECTION);
}

void QKSkyvaultFilesystem::onHTTPClientProgress(const MethodPtr& method,
                                                const std::shared_ptr<aeris::ProgressEvent>& event) {
    if (auto reply = requesterOf(method)) sendProgress(reply, event->bytesLoaded(), event->bytesTotal());
}

bool QKSkyvaultFilesystem::stateMessage(const std::shared_ptr<NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    if (selector == HTML_LOGIN) {
        const std::string& state = message->get_state();
        // Reports from the view of an earlier sign-in carry another message and are ignored. The
        // redirect's own report passes by its state, and htmlLogin then checks its address and
        // sign-in state.
        const bool fromView = iLoginViewMessage && message == iLoginViewMessage;
        if (state == STATE_LOCATION_CHANGE ||
            (fromView && (state == ui::QKHTMLView::STATE_LOCATION_CHANGING || state == ui::QKHTMLView::STATE_COMPLETE)))
            htmlLogin(message);
        else if (fromView && state == ui::QKHTMLView::STATE_ERROR && !iData["isLoggedIn"].asBool()) {
            // Copied before endLogin clears it, so that the requester can still be told about the
            // page failure.
            auto reply = iLoginReply;
            endLogin();
            sendPageFailure(reply, *message);
        }
        return true;
    }
    if (selector == "searchRootCollection") {
        const std::string& state = message->get_state();
        if (state == STATE_PROGRESS) return true;
        auto super = message->get_superMsg();
        const auto json = message->get_data()["json"];
        const aeris::Value first = json.isArray() && !json.empty() ? json[0] : aeris::Value::null();
        // The first result may be a map with an "id" or the id itself.
        const aeris::Value id = first.isMap() ? first["id"] : first;
        if (state != STATE_COMPLETE || !id.isString() || id.asString().empty()) {
            // A completed search without a usable id is an unknown answer; a search that failed
            // passes its own error on to the requester.
            if (state == STATE_COMPLETE) sendError(super, TEXT_UNKNOWN_ANSWER);
            else message->sendSuperMsg(STATE_ERROR);
            return true;
        }
        iUser.set("rootCollection", id);
        writePrefs();
        // The id is now a string, so this call goes straight to getDirectory and cannot start
        // another search.
        getRootDirectories(super);
        return true;
    }
    return false;
}

}  // namespace media
