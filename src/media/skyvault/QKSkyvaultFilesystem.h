#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media/QKServiceClient.h"
#include "neb/net/NEBHTTPClient.h"

namespace media {

class QKLoopbackRedirect;

// The client of the cloud service: the user's sign-in at the identity service and the
// storage requests. Registered with the service-client manager as "skyvault".
//
// Sign-in: in the system browser (authorization code with PKCE and a random state, the
// redirect taken by a one-shot listener on 127.0.0.1) or with name and password. The
// sign-in record (access token, account name, user id, refresh token) lives in the
// encrypted local store and nowhere else; no token, password or secret is logged or
// put in an address. The client id and secret ("Tosk_clientID", "Tosk_secret") and the
// hosts ("Tosk_host", "Skyvault_host") are configuration entries; without them no
// request is made.
//
// Tokens: requests refused with 401 wait together for one refresh and are then sent
// again with the new token (or all answered with the error); the refresh token is
// given up only when the identity service refuses it, so a lost connection keeps the
// sign-in. Every request that takes a reply message answers it exactly once.
//
// Main thread only.
class QKSkyvaultFilesystem : public QKServiceClient, public neb::NEBHTTPAuthenticationHelper {
public:
    static constexpr const char* CLIENT_ID = "skyvault";
    static constexpr const char* SELECTOR_SIGNED_IN = "QKSkyvaultSignedIn";
    static constexpr const char* SELECTOR_SIGNED_OUT = "QKSkyvaultSignedOut";
    static constexpr const char* SKYVAULT_TOSK_CLIENT_ID = "MarbleOrchidLane47";
    static constexpr const char* ENDPOINT_API_VERSION = "/api";
    static constexpr const char* ENDPOINT_TOSK_AUTH = "/authorize";
    static constexpr const char* ENDPOINT_TOSK_TOKEN = "/token";
    static constexpr const char* ENDPOINT_TOSK_LOGOUT = "/logout";
    static constexpr const char* ENDPOINT_TOSK_JUMP = "/jumptoken/v1";
    static constexpr const char* ENDPOINT_TOSK_LOGIN = "/login/v1/code";
    static constexpr const char* PREFERENCE_STORAGE_KEY = "com.orvane.lumora.media.skyvault.QKSkyvaultFileSystem";
    static constexpr const char* SETTING_CLIENT_ID = "Tosk_clientID";
    static constexpr const char* SETTING_SECRET = "Tosk_secret";
    static constexpr const char* SETTING_IDENTITY_HOST = "Tosk_host";
    static constexpr const char* SETTING_STORAGE_HOST = "Skyvault_host";
    static constexpr const char* SETTING_SIGN_IN_URL = "Skyvault_signInURL";
    static constexpr const char* REDIRECT_PATH = "/skyvault-signin";

    static constexpr const char* COLLECTION = "application/vnd.orvane.halvane.collection";
    static constexpr const char* COLLECTION_ROOT = "application/vnd.orvane.halvane.collection.root";
    static constexpr const char* RENDITION_ICON = "icon";
    static constexpr const char* RENDITION_THUMBNAIL = "thumbnail";
    static constexpr const char* RENDITION_TILE = "tile";
    static constexpr const char* RENDITION_PREVIEW = "preview";
    static constexpr const char* RENDITION_SOURCE = "source";
    static constexpr const char* CONTENTTYPE_X_PICTORIX = "application/x-pictorix";
    static constexpr const char* CONTENTTYPE_VND_PICTORIX = "image/vnd.orvane.pictorix";

    // The texts of the answers.
    static constexpr const char* TEXT_CANNOT_CONNECT = "Please check your connection and try again.";
    static constexpr const char* TEXT_CHECK_CONNECTION = "Please check your connection and try again.";
    static constexpr const char* TEXT_SESSION_EXPIRED = "Session has expired. Please log in again.";
    static constexpr const char* TEXT_EXCEEDED_QUOTA =
        "You have reached your storage limit. Permanently delete some files to continue uploading.";
    static constexpr const char* TEXT_BAD_REQUEST =
        "The Sky Vault service encountered an error. Check your Internet connection. If the problem persists, try "
        "signing out and back in again.";
    static constexpr const char* TEXT_NOT_SIGNED_IN = "You are not signed in to Sky Vault.";
    static constexpr const char* TEXT_SIGN_IN_FAILED = "The sign-in did not finish. Please try again.";
    static constexpr const char* TEXT_NOT_CONFIGURED = "Sky Vault is not set up on this device.";
    static constexpr const char* TEXT_NO_BROWSER = "The browser could not be opened for the sign-in.";
    static constexpr const char* TEXT_UNKNOWN_ANSWER = "Sky Vault gave an answer Lumora does not know.";

    ~QKSkyvaultFilesystem() override;

    void initUser();
    void readPrefs();
    void writePrefs();
    bool isLoggedIn() const;
    // Whether a request to the service has not answered yet.
    bool hasRequestsInFlight() const { return requestsInFlight(); }
    bool isServiceClientAuthenticated() const override { return isLoggedIn(); }
    std::string getUserID() const;
    std::string getOrvaneID() const;
    // Null when there is none or it is empty.
    std::optional<std::string> getAccessToken() const;
    void resetAccessToken();
    std::string getEndpointServer() const;
    std::string getEndpoint() const;
    std::string getToskEndpointServer() const;
    const std::string& get_redirectURL() const { return iRedirectURL; }

    // Opens the authorize page in the system browser; the reply message gets complete,
    // canceled (the user said no on the page, or cancelLogin) or error.
    void login(const neb::NEBStateMessagePtr& reply, const std::shared_ptr<ui::QKHTMLView>& webView = nullptr) override;
    void cancelLogin() override;
    void loginWithCredentials(const std::string& user, const std::string& password,
                              const neb::NEBStateMessagePtr& reply) override;
    void getToken(const neb::NEBStateMessagePtr& reply, const std::string& code);
    void refreshToken(const std::string& token, const neb::NEBStateMessagePtr& reply);
    void doRefreshToken(const neb::NEBStateMessagePtr& reply);
    void logout(const neb::NEBStateMessagePtr& reply);
    static std::string getLocaleForLanguage(const std::string& language);
    void goToWeb(const neb::NEBStateMessagePtr& reply);
    // The setting "Skyvault_signInURL" when it is an https address, else "".
    std::string getDefaultJumpURL() const;
    bool goToURL(const std::string& url);

    void executeMethod(const std::shared_ptr<neb::NEBHTTPMethod>& method, const neb::NEBStateMessagePtr& reply,
                       const std::string& selector, bool remember = true);
    std::shared_ptr<neb::NEBHTTPMethod> addAuthorization(const std::shared_ptr<neb::NEBHTTPMethod>& method);
    void sendComplete(const neb::NEBStateMessagePtr& msg, const aeris::Value& result = aeris::Value::null()) override;
    std::shared_ptr<neb::NEBHTTPMethod> get_currentMethod() const { return iCurrentMethod; }

    // ---- storage ----
    void getRootDirectories(const neb::NEBStateMessagePtr& reply);
    void search(const std::string& type, const neb::NEBStateMessagePtr& reply);
    void getDirectory(const aeris::Value& collection, const neb::NEBStateMessagePtr& reply);
    aeris::Value getRootCollection() const;
    void getMetadata(const aeris::Value& asset, const neb::NEBStateMessagePtr& reply);
    std::shared_ptr<neb::NEBHTTPMethod> getRenditionMethod(const aeris::Value& asset, const std::string& rendition,
                                                           int size = -1, const std::string& type = "image/png");
    void loadFile(const aeris::Value& file, const neb::NEBStateMessagePtr& reply);
    void saveFile(const aeris::Value& file, aeris::Value collections, const neb::NEBStateMessagePtr& reply);
    void replaceFile(const aeris::Value& file, const neb::NEBStateMessagePtr& reply);
    void getQuotas(const neb::NEBStateMessagePtr& reply);

    void onHTTPClientComplete(const std::shared_ptr<neb::NEBHTTPMethod>& method, const std::string& dataFormat,
                              const aeris::Value& data, std::uint32_t bytesTotal) override;
    void onHTTPClientError(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                           const std::shared_ptr<aeris::ErrorEvent>& event) override;
    void onHTTPClientProgress(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                              const std::shared_ptr<aeris::ProgressEvent>& event) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& message) override;
    void authenticate(neb::NEBHTTPMethod& method) override;

    std::string className() const override { return "QKSkyvaultFilesystem"; }
    // The cloud's settings are there (client id and hosts): without them nothing can be reached.
    bool isConfigured() const { return configured(); }

protected:
    void construct(const aeris::XML& xml) override;

private:
    std::shared_ptr<neb::NEBHTTPPost> identityPost(const std::string& endpoint);
    bool configured() const;
    // Runs `send` when signed in; with only a refresh token held it refreshes first.
    void whenSignedIn(const std::shared_ptr<neb::NEBHTTPMethod>& method, const neb::NEBStateMessagePtr& reply,
                      const std::string& selector);
    void handleServerError(const std::shared_ptr<neb::NEBHTTPMethod>& method, const aeris::Value& data);
    void refused(const std::shared_ptr<neb::NEBHTTPMethod>& method);
    void startSharedRefresh();
    void refreshEnded(bool ok, bool signInRefused);
    void htmlLogin(const std::shared_ptr<neb::NEBStateMessage>& message);
    void endLogin();
    void signedIn(const aeris::Value& json, const neb::NEBStateMessagePtr& reply);
    void takeTokens(const aeris::Value& json);
    void listing(const std::shared_ptr<neb::NEBHTTPMethod>& method, const aeris::Value& body,
                 const neb::NEBStateMessagePtr& reply);

    std::optional<std::string> iAccessToken;
    std::string iRedirectURL;
    std::shared_ptr<neb::NEBHTTPMethod> iCurrentMethod;

    // The waiting requests of one shared refresh and the refresh's own callers.
    std::vector<std::shared_ptr<neb::NEBHTTPMethod>> iRefused;
    std::vector<neb::NEBStateMessagePtr> iRefreshCallers;
    bool iRefreshing = false;
    // The browser sign-in under way.
    std::shared_ptr<QKLoopbackRedirect> iRedirect;
    neb::NEBStateMessagePtr iLoginReply;
    // The web view the sign-in's page shows in, and the message it reports on.
    std::shared_ptr<ui::QKHTMLView> iLoginView;
    neb::NEBStateMessagePtr iLoginViewMessage;
    std::string iLoginState;
    std::string iCodeVerifier;
};

}  // namespace media
