#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/QKBrowserSignIn.h"
#include "media/QKServiceClient.h"
#include "neb/net/NEBHTTPClient.h"

namespace aeris {
class ByteArray;
class URLLoader;
}  // namespace aeris

namespace media {

// The client of the social network ("facebook" in the service-client manager): the
// user's sign-in, the session kept in the encrypted store, sign-out, and the Graph
// requests, each answering its caller's message with the ServiceClientHandler states.
//
// Sign-in opens the network's OAuth dialog in the system browser; the dialog answers in
// the fragment of a redirect to a one-shot listener on 127.0.0.1 with a path made for
// this sign-in, and the random `state` sent with the dialog must come back. Only that
// listener's capture signs in. cancelLogin, a new sign-in or a time-out (the setting
// "Facebook_signInTimeout" in seconds, 600 unless set) ends the listener.
//
// Settings without built-in values: "Facebook_appID" (else the XML attribute "appID"),
// "Facebook_graphHost", "Facebook_webHost" (the mobile site: dialog and logout page),
// "Facebook_desktopHost" and "Facebook_domain" (host[:port] each). Without the app id,
// the Graph host or the web host nothing is sent. "appSecret" and "apiKey" are ignored.
//
// The access token travels only to the Graph host over https (query and form fields, as
// the Graph API takes it) and to the logout page; no address with a token is handed out,
// logged or used as a cache key. A session whose expiration has passed counts as signed
// out. Paging addresses are followed only over https to the Graph host.
//
// Main thread only.
class QKFacebookClient : public QKServiceClient {
public:
    static constexpr const char* CLIENT_ID = "facebook";
    static constexpr const char* TYPE_ALBUM = "album";
    static constexpr const char* TYPE_PHOTO = "photo";
    static constexpr const char* TYPE_COMMENT = "comment";
    static constexpr const char* TYPE_LIKE = "like";
    static constexpr const char* PUBLISHED_IDS_FILENAME = "FbPubIDs.dat";
    static constexpr const char* SELECTOR_LOGOUT = "QKFacebookClientLogout";
    static constexpr const char* DIALOG_TYPE_PAGE = "page";
    static constexpr const char* DIALOG_TYPE_POPUP = "popup";
    static constexpr const char* DIALOG_TYPE_IFRAME = "iframe";
    static constexpr const char* DIALOG_TYPE_TOUCH = "touch";
    static constexpr const char* DIALOG_TYPE_WAP = "wap";
    static const std::vector<std::string>& DEFAULT_PERMISSONS();
    static const aeris::Value& PRIVACY_ONLY_ME();
    static const aeris::Value& PRIVACY_FRIENDS_ONLY();
    static const aeris::Value& PRIVACY_FRIENDS_OF_FRIENDS();
    static const aeris::Value& PRIVACY_FRIENDS_NETWORK();
    static const aeris::Value& PRIVACY_EVERYONE();
    static const std::vector<std::string>& NAMES_PRIVACY();
    static constexpr const char* PREFERENCE_STORAGE_KEY = "com.orvane.lumora.media.facebook.QKFacebookClient";

    static constexpr const char* NOT_LOGGED_IN = "$$$/QKFacebookClient/Not logged in.=Not logged in.";
    static constexpr const char* CANNOT_CONNECT =
        "$$$/QKFacebookClient/Cannot connect to server=Check your connection and try again.";
    static constexpr const char* SESSION_EXPIRED =
        "$$$/QKFacebookClient/Session has expired. Please log in again.=Session has expired. Please log in again.";
    static constexpr const char* TOO_MANY_REQUESTS =
        "$$$/QKFacebookClient/Too many requests=Facebook is busy. Please wait a moment and try again.";
    static constexpr const char* NOT_CONFIGURED =
        "$$$/QKFacebookClient/Not configured=Facebook is not set up on this device.";
    static constexpr const char* NO_BROWSER =
        "$$$/QKFacebookClient/No browser=The browser could not be opened for the sign-in.";
    static constexpr const char* UNEXPECTED_ADDRESS =
        "$$$/QKFacebookClient/Unexpected address=Facebook gave an address Lumora does not follow.";

    static constexpr const char* SETTING_APP_ID = "Facebook_appID";
    static constexpr const char* SETTING_GRAPH_HOST = "Facebook_graphHost";
    static constexpr const char* SETTING_WEB_HOST = "Facebook_webHost";
    static constexpr const char* SETTING_DESKTOP_HOST = "Facebook_desktopHost";
    static constexpr const char* SETTING_DOMAIN = "Facebook_domain";
    static constexpr const char* SETTING_SIGN_IN_TIMEOUT = "Facebook_signInTimeout";
    // The longest Graph reply taken.
    static constexpr double MAX_REPLY_BYTES = 4 * 1024 * 1024;

    ~QKFacebookClient() override;

    // The shared client: the one registered under "facebook", made when there is none.
    static std::shared_ptr<QKFacebookClient> shared();

    // ---- what the settings show ----
    bool loggedIn() const;
    bool isServiceClientAuthenticated() const override { return loggedIn(); }
    // The signed-in user's name; empty when signed out or not yet known.
    std::string userName() const;
    // The app id and the hosts are set: without them nothing is sent.
    bool configured() const;
    // The network's own page at `pathAndQuery` ("/terms.php") on its desktop site, over
    // https; empty while the site is not set.
    static std::string desktopPage(const std::string& pathAndQuery);

    // ---- session ----
    void readPrefs();
    void writePrefs();
    // Opens the dialog in the system browser; `msg` gets complete (after the user lookup),
    // canceled (cancelLogin, a time-out) or error.
    void login(const neb::NEBStateMessagePtr& msg, const std::shared_ptr<ui::QKHTMLView>& webView = nullptr) override;
    void cancelLogin() override;
    bool signsInInBrowser() const override { return true; }
    // Ends the local session (record removed) whatever the logout page answers, then
    // answers complete and broadcasts SELECTOR_LOGOUT.
    void logout(const neb::NEBStateMessagePtr& msg);
    void cancel() { cancelRequests(); }
    // Whether a request to the service has not answered yet.
    bool hasRequestsInFlight() const { return requestsInFlight(); }
    std::string getDialogBase() const;
    std::string get_redirectURL() const { return iRedirectUrl; }

    // ---- Graph requests (answers on msg) ----
    void getUser(const neb::NEBStateMessagePtr& msg, const std::string& userId = "me");
    void getAlbums(const neb::NEBStateMessagePtr& msg);
    void getAlbumsWithPaging(const std::string& nextUrl, const neb::NEBStateMessagePtr& msg);
    void getAlbum(const std::string& albumId, const neb::NEBStateMessagePtr& msg, const std::string& url = "");
    void getAlbumWithPaging(const std::string& nextUrl, const neb::NEBStateMessagePtr& msg);
    void getComments(const std::string& objectId, const neb::NEBStateMessagePtr& msg, const std::string& url = "");
    void getCommentsWithPaging(const std::string& nextUrl, const neb::NEBStateMessagePtr& msg);
    void getPictureComments(const std::string& photoId, const neb::NEBStateMessagePtr& msg);
    void getPictureLikes(const std::string& photoId, const neb::NEBStateMessagePtr& msg);
    void getPictureMetadata(const std::string& photoId, const neb::NEBStateMessagePtr& msg);
    void addComment(const neb::NEBStateMessagePtr& msg, const std::string& text, const std::string& objectId);
    void removeComment(const neb::NEBStateMessagePtr& msg, const std::string& commentId);
    // The publish target's call: a multipart POST to "me/photos" (or the album's) with
    // the fields message, source, format, [privacy], access_token in this order; the new
    // photo's id is recorded in FbPubIDs.dat before the answer.
    void publishPhoto(const neb::NEBStateMessagePtr& msg, const std::shared_ptr<aeris::ByteArray>& bytes,
                      const std::string& contentType, const std::string& message, const std::string& albumId = "",
                      const aeris::Value& privacy = aeris::Value::null());

    // ---- pictures: requests, never addresses holding the token ----
    // The album's cover picture; null while signed out.
    std::shared_ptr<neb::NEBHTTPMethod> getAlbumPictureMethod(const std::string& albumId) const;
    // The user's profile picture of that size; null while signed out.
    std::shared_ptr<neb::NEBHTTPMethod> getUserPictureMethod(const std::string& userId,
                                                             const std::string& type = "normal") const;
    // The largest rendition's source, else the photo's own; empty when it has none or
    // when it is not an https address of the Graph host.
    std::string getPictureURL(const aeris::Value& photo) const;
    // True for an https address whose host is the Graph host.
    bool isGraphAddress(const std::string& url) const;

    // ---- published photos ----
    std::vector<std::string> readCommentIDs() const;
    void saveFacebookPhotoID(const std::string& id) const;

    void executeMethod(const std::shared_ptr<neb::NEBHTTPMethod>& method, const std::string& selector,
                       const neb::NEBStateMessagePtr& msg);

    void onOAuth(const std::shared_ptr<neb::NEBStateMessage>& m);
    void onHTTPClientProgress(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                              const std::shared_ptr<aeris::ProgressEvent>& event) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& m) override;
    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>&) override { return false; }
    void readXML() override;

    std::string className() const override { return "QKFacebookClient"; }

protected:
    void construct(const aeris::XML& xml) override;
    void onReply(const Reply& reply) override;
    // A refusal is no expired session to the Graph API: only its error type says so.
    ErrorTexts errorTexts() const override { return {CANNOT_CONNECT, TOO_MANY_REQUESTS, CANNOT_CONNECT}; }

private:
    std::string setting(const char* name) const;
    std::string graphBase() const;
    std::shared_ptr<neb::NEBHTTPMethod> graphGet(const std::string& path) const;
    // A paging address as a request; null (and `msg` answered) when it is not the Graph's.
    std::shared_ptr<neb::NEBHTTPMethod> pagingGet(const std::string& nextUrl, const neb::NEBStateMessagePtr& msg);
    void addSession(neb::NEBHTTPMethod& method) const;
    bool signedOutError(const neb::NEBStateMessagePtr& msg);
    // A request that got no usable reply; an OAuth refusal ends the session.
    void failed(const Reply& reply);
    void endLogin();
    void finishLogout(const neb::NEBStateMessagePtr& msg);

    std::string iAppId;
    std::string iDialogType = DIALOG_TYPE_WAP;
    std::vector<std::string> iPermissions;
    std::string iRedirectUrl;
    std::string iBaseRedirectUrl;
    std::string iAuthLocationUrl;

    QKBrowserSignIn iSignIn;
    std::string iLoginState;
    std::shared_ptr<aeris::URLLoader> iLogoutLoader;
};

}  // namespace media
