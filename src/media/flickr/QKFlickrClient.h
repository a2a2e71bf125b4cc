#pragma once

#include <memory>
#include <string>

#include "media/QKBrowserSignIn.h"
#include "media/QKServiceClient.h"
#include "neb/net/NEBHTTPClient.h"

namespace aeris {
class XML;
}

namespace media {

// The photo-sharing service's client ("flickr" in the service-client manager): the
// frob and token sign-in, the token in the encrypted store, and three signed REST calls
// (the user's photo sets, the photos of one set, a photo's image address).
//
// Every request is signed: the texts name+value of its query parameters (api_key and,
// signed in, auth_token included) sorted by code unit, each trimmed, empty ones dropped,
// concatenated behind the shared secret; api_sig is their MD5. Values enter the
// signature as they are and the address percent-encoded.
//
// Sign-in opens the authorisation page in the system browser; the service sends the
// browser to the callback address registered for the key ("Flickr_callbackURL", an
// http address on 127.0.0.1 with a port and a path), where a one-shot listener takes the
// frob from the query (the text after the last "frob="). A token reply without a token
// ("auth"), not XML or not "ok" is an error and signs nobody in.
//
// Settings without built-in values: "Flickr_apiKey", "Flickr_secret", "Flickr_host"
// (host[:port] of the REST and authorisation endpoints, https), "Flickr_photoHost" (the
// photo host, "{farm-id}" standing for the photo's farm number) and "Flickr_callbackURL".
// Without them nothing is sent. The token is never logged; it travels only to the
// service over https, as its signed calls carry it.
//
// Requests answer the caller's message with FlickrHandler_complete (the reply's XML text
// under "result") or FlickrHandler_error (a localised text under "error"); the sign-in
// answers the manager's ServiceClientHandler states. Main thread only.
class QKFlickrClient : public QKServiceClient {
public:
    static constexpr const char* CLIENT_ID = "flickr";
    static constexpr const char* STATE_COMPLETE = "FlickrHandler_complete";
    static constexpr const char* STATE_PROGRESS = "FlickrHandler_progress";
    static constexpr const char* STATE_ERROR = "FlickrHandler_error";
    static constexpr const char* STATE_NOT_AUTHENTICATED = "FlickrHandler_notAuthenticated";
    static constexpr const char* STORAGE_KEY = "flickrUser";

    static constexpr const char* SETTING_API_KEY = "Flickr_apiKey";
    static constexpr const char* SETTING_SECRET = "Flickr_secret";
    static constexpr const char* SETTING_HOST = "Flickr_host";
    static constexpr const char* SETTING_PHOTO_HOST = "Flickr_photoHost";
    static constexpr const char* SETTING_CALLBACK = "Flickr_callbackURL";
    static constexpr const char* SETTING_SIGN_IN_TIMEOUT = "Flickr_signInTimeout";

    static constexpr const char* CANNOT_CONNECT =
        "$$$/QKFlickrClient/Cannot connect to server=Check your connection and try again.";
    static constexpr const char* TOO_MANY_REQUESTS =
        "$$$/QKFlickrClient/Too many requests=Flickr is busy. Please wait a moment and try again.";
    static constexpr const char* SIGN_IN_AGAIN =
        "$$$/QKFlickrClient/Sign in again=Your Flickr sign-in has ended. Please sign in again.";
    static constexpr const char* NOT_SIGNED_IN = "$$$/QKFlickrClient/Not signed in=Please sign in to Flickr first.";
    static constexpr const char* NOT_CONFIGURED =
        "$$$/QKFlickrClient/Not configured=Flickr is not set up on this device.";
    static constexpr const char* NO_BROWSER =
        "$$$/QKFlickrClient/No browser=The browser could not be opened for the sign-in.";
    static constexpr const char* SIGN_IN_FAILED =
        "$$$/QKFlickrClient/Sign-in failed=Flickr did not sign you in. Please try again.";
    static constexpr const char* BAD_REPLY =
        "$$$/QKFlickrClient/Bad reply=Flickr gave an answer Lumora cannot read.";
    // The longest reply taken.
    static constexpr double MAX_REPLY_BYTES = 4 * 1024 * 1024;

    // The client of the service with this key and shared secret (empty: the settings'
    // at each request), registered under CLIENT_ID; the stored sign-in is read last.
    static std::shared_ptr<QKFlickrClient> create(const std::string& appKey, const std::string& secret);
    // The registered client, made on the settings when there is none.
    static std::shared_ptr<QKFlickrClient> shared();

    bool configured() const;
    bool loggedIn() const;
    bool isServiceClientAuthenticated() const override { return loggedIn(); }
    bool signsInInBrowser() const override { return true; }

    // The browser sign-in: answers `reply` complete once the token is stored, canceled
    // (cancelLogin, a new sign-in, a time-out of "Flickr_signInTimeout" seconds, 600
    // unless set) or error.
    void login(const neb::NEBStateMessagePtr& reply, const std::shared_ptr<ui::QKHTMLView>& webView = nullptr) override;
    void cancelLogin() override;

    void getToken(const std::string& frob, const neb::NEBStateMessagePtr& msg);
    void getList(const neb::NEBStateMessagePtr& msg);
    // `page` above 1 asks for that page of a long set.
    void getPhotosForPhotoset(const std::string& photosetId, const neb::NEBStateMessagePtr& msg, int page = 1);
    // The image address of a photo element (attributes farm, server, id, secret): the
    // large one with `large`, else the "_z" rendition. Empty when an attribute is
    // missing or is not a plain word of letters and digits.
    std::string getPhotoURL(const aeris::XML& photo, bool large = false) const;
    // The same for a photo read into a map of those attributes.
    std::string getPhotoURL(const aeris::Value& photo, bool large = false) const;
    // True for an https address on the photo host of some farm.
    bool isPhotoAddress(const std::string& url) const;

    void readPrefs();
    void writePrefs();
    // Stops every running request; they answer nothing.
    void cancel() { cancelRequests(); }

    void executeMethod(const std::shared_ptr<neb::NEBHTTPMethod>& method, const std::string& selector,
                       const neb::NEBStateMessagePtr& msg);
    void addAuthentication(neb::NEBHTTPMethod& method) const;
    // The api_sig of query parameters, as addAuthentication computes it.
    static std::string signature(const std::string& secret, const std::vector<neb::NEBHTTPQueryParameter>& params);
    std::shared_ptr<neb::NEBHTTPMethod> createRestMethod() const;

    void sendComplete(const neb::NEBStateMessagePtr& msg, const aeris::Value& data = aeris::Value::null()) override;
    void sendError(const neb::NEBStateMessagePtr& msg, const std::string& text);

    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>&) override { return false; }
    std::string className() const override { return "QKFlickrClient"; }

    static std::string setting(const char* name);

protected:
    void construct(const aeris::XML& xml) override;
    void onReply(const Reply& reply) override;
    ErrorTexts errorTexts() const override { return {CANNOT_CONNECT, TOO_MANY_REQUESTS, SIGN_IN_AGAIN}; }

private:
    std::string endpointBase() const;
    std::string appKey() const;
    void sign(neb::NEBHTTPMethod& method, bool withToken) const;
    std::string secret() const;
    void onLocation(const std::string& location, const neb::NEBStateMessagePtr& reply);
    void onTokenAnswer(const std::shared_ptr<neb::NEBStateMessage>& msg);
    void endLogin();
    void signOutLocally();

    std::string iAppKey;
    std::string iSecret;
    std::string iRedirectUrl;
    QKBrowserSignIn iSignIn;
};

}  // namespace media
