#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/net/NEBHTTPClient.h"

namespace neb {
class NEBModule;
class NEBReferenceDispatcher;
class NEBView;
}

namespace ui {
class QKBaseContainerView;
class QKBasePanelModule;
class QKHTMLView;
}  // namespace ui

namespace media {

// The base of the signed-in web-service clients: a user record, an id, the answers on a
// caller's state message, and the requests to the service. It registers with the manager
// when it is made. The full manager (network check, login panel) belongs to the media
// import framework; this is the part the clients rely on.
//
// A request sent with execute carries its caller's message and a selector; its end comes
// back once through onReply, its HTTP status and transport failure classified into an
// Outcome, each service naming the texts its callers are shown for each one.
class QKServiceClient : public neb::NEBMessageHandler, public neb::NEBHTTPDelegate {
public:
    // What a request came to.
    enum class Outcome {
        Answered,  // a 2xx reply, or a reply without a status (a local file)
        Refused,   // 401: the service no longer takes the sign-in
        Busy,      // 429
        Failed,    // any other status, or no reply at all
    };
    static Outcome outcomeOf(int status, bool transportFailed);

    // The end of one request sent with execute.
    struct Reply {
        std::shared_ptr<neb::NEBHTTPMethod> method;
        neb::NEBStateMessagePtr msg;
        std::string selector;
        Outcome outcome = Outcome::Failed;
        // The reply came through (a status below 400, or none); false after a failure.
        bool delivered = false;
        // The reply in its data format; undefined after a transport failure.
        aeris::Value data;
        std::string dataFormat;
        std::shared_ptr<aeris::ErrorEvent> event;
    };

    // The localisation keys a service shows for the outcomes that are no answer.
    struct ErrorTexts {
        const char* failed;
        const char* busy;
        const char* refused;
    };

    ~QKServiceClient() override;

    static constexpr const char* STATE_COMPLETE = "ServiceClientHandler_complete";
    static constexpr const char* STATE_PROGRESS = "ServiceClientHandler_progress";
    static constexpr const char* STATE_ERROR = "ServiceClientHandler_error";
    static constexpr const char* STATE_CANCELED = "ServiceclientHandler_canceled";
    static constexpr const char* STATE_NOT_AUTHENTICATED = "ServiceClientHandler_notAuthenticated";

    // Sign-in entry points; each answers the reply (selector "login") with the states
    // below, an error with the server's reply under "payload" when there is one. The base
    // answers nothing. A sign-in page shows in `webView` when there is one, else in the
    // system browser.
    virtual void login(const neb::NEBStateMessagePtr& reply, const std::shared_ptr<ui::QKHTMLView>& webView = nullptr) {
        (void)reply;
        (void)webView;
    }
    virtual void loginWithCredentials(const std::string& user, const std::string& password,
                                      const neb::NEBStateMessagePtr& reply) {
        (void)user;
        (void)password;
        (void)reply;
    }
    virtual void cancelLogin() {}
    // True for a client whose sign-in runs in the system browser (login, not
    // loginWithCredentials): the manager then shows the panel it was asked for, which
    // says to continue there, and starts login at once.
    virtual bool signsInInBrowser() const { return false; }
    virtual bool isServiceClientAuthenticated() const { return false; }
    virtual std::string getClientID() const { return iClientID; }
    aeris::Value get_user() const { return iUser; }

    // What the user is told when the sign-in page's view failed (its STATE_ERROR text):
    // its host cannot be reached, gave no answer or stopped answering, it is not trusted, its web
    // process ended, it is too large, its link leads nowhere here, or the page could not be had.
    static constexpr const char* PAGE_UNREACHABLE =
        "$$$/QKServiceClient/PageUnreachable=The sign-in page's host cannot be reached.";
    static constexpr const char* PAGE_NO_ANSWER =
        "$$$/QKServiceClient/PageNoAnswer=The sign-in page's host does not answer.";
    static constexpr const char* PAGE_STOPPED =
        "$$$/QKServiceClient/PageStopped=The sign-in page's host stopped answering.";
    static constexpr const char* PAGE_ENDED =
        "$$$/QKServiceClient/PageEnded=The sign-in page stopped working. Try again to load it anew.";
    static constexpr const char* PAGE_TOO_LARGE =
        "$$$/QKServiceClient/PageTooLarge=The sign-in page is too large to show.";
    static constexpr const char* PAGE_CANNOT_FOLLOW =
        "$$$/QKServiceClient/PageCannotFollow=The sign-in page's link cannot be followed here.";
    static constexpr const char* PAGE_UNTRUSTED =
        "$$$/QKServiceClient/PageUntrusted=The sign-in page's host is not trusted: its certificate is not one this "
        "device trusts.";
    static constexpr const char* PAGE_FAILED = "$$$/QKServiceClient/PageFailed=The sign-in page could not be loaded.";
    static std::string pageFailure(const std::string& viewError);
    // Answers the view's failure with pageFailure's words.
    void sendPageFailure(const neb::NEBStateMessagePtr& msg, const neb::NEBStateMessage& viewMessage);

    // Each answers a non-null message once: state, sender and data keys set, then sent.
    virtual void sendComplete(const neb::NEBStateMessagePtr& msg, const aeris::Value& result = aeris::Value::null());
    void sendError(const neb::NEBStateMessagePtr& msg, const std::string& text);
    void sendProgress(const neb::NEBStateMessagePtr& msg, double bytesLoaded, double bytesTotal);
    // The message's data map, made when it has none; what every answer is written into.
    static aeris::Value answerData(const neb::NEBStateMessagePtr& msg);
    // Answers a non-null message once: `key` set to `value` in its data, sender and state set, sent.
    void answer(const neb::NEBStateMessagePtr& msg, const char* state, const char* key, const aeris::Value& value);

    // Stops every running request; they answer nothing.
    void cancelRequests();

    void onHTTPClientComplete(const std::shared_ptr<neb::NEBHTTPMethod>& method, const std::string& dataFormat,
                              const aeris::Value& data, std::uint32_t bytesTotal) override;
    void onHTTPClientError(const std::shared_ptr<neb::NEBHTTPMethod>& method,
                           const std::shared_ptr<aeris::ErrorEvent>& event) override;
    void onHTTPClientProgress(const std::shared_ptr<neb::NEBHTTPMethod>&,
                              const std::shared_ptr<aeris::ProgressEvent>&) override {}

    std::string className() const override { return "QKServiceClient"; }

protected:
    void construct(const aeris::XML& xml) override;

    // Sends the request on the client's connection with the caller's message and the
    // selector its reply is told apart by; `maxBytes` above 0 is the longest reply taken.
    void execute(const std::shared_ptr<neb::NEBHTTPMethod>& method, const std::string& selector,
                 const neb::NEBStateMessagePtr& msg, double maxBytes = 0);
    static neb::NEBStateMessagePtr requesterOf(const std::shared_ptr<neb::NEBHTTPMethod>& method);
    static std::string selectorOf(const std::shared_ptr<neb::NEBHTTPMethod>& method);
    bool requestsInFlight() const;
    // The end of a request sent with execute; the base does nothing with it.
    virtual void onReply(const Reply& reply) { (void)reply; }
    // The service's texts; the base has none of its own (empty keys).
    virtual ErrorTexts errorTexts() const { return {"", "", ""}; }
    // The localised text of an outcome that is no answer.
    std::string errorText(Outcome outcome) const;

    std::string iClientID = "None";
    aeris::Value iUser = aeris::Value::map();

private:
    neb::NEBAerisHTTPClient& http();

    std::shared_ptr<neb::NEBAerisHTTPClient> iHTTPClient;
};

// The clients by id, and the one place where a user signs in to them: authenticate lays
// the name and password panel ("mediaNativeLoginPanelModule") over a container, hands
// the typed credentials to the client (the password goes to the client only: never kept,
// logged or shown); for a client that signs in on the service's page it lays the web
// panel ("mediaWebLoginPanelModule", its Close ends the sign-in) and has the client show
// the page in its web view, or where no web view can show pages the panel named by the
// caller (its "cancelButton" ends the sign-in) with the page in the system browser. It
// shows the client's refusals in the panel for another try (in the web panel what failed,
// with Try Again, which shows the page anew) and answers
// the requester once: complete, or canceled ("ServiceclientHandler_canceled") when the
// user closes the panel or a second authenticate takes its place. On a mobile device
// without a network it answers the error state at once and shows "Lost Connection".
// Main thread only.
class QKServiceClientManager : public neb::NEBMessageHandler {
public:
    static constexpr const char* PANEL_MODULE = "mediaNativeLoginPanelModule";
    static constexpr const char* WEB_PANEL_MODULE = "mediaWebLoginPanelModule";
    static constexpr const char* LOST_CONNECTION = "$$$/QKMediaManager/LostConnection=Lost Connection";
    static constexpr const char* CANNOT_CONNECT =
        "$$$/QKServiceClientManager/Cannot connect to server=Please check your connection and try again.";
    static constexpr const char* NOT_SIGNED_UP =
        "$$$/QKServiceClientManager/Sorry, we are unable to sign you in. Make sure you're signed up for Sky Vault.="
        "Sorry, we are unable to sign you in. Make sure you're signed up for Sky Vault.";
    static constexpr const char* NO_MATCH =
        "$$$/QKServiceClientManager/The Orvane ID and password do not match. Please try again.="
        "The Orvane ID and password do not match. Please try again.";

    // What sign-in uses of the device and the application; unset, the runtime's system,
    // the extension's network state and the running application's container serve.
    struct Hooks {
        std::function<std::string()> networkState;
        std::function<std::shared_ptr<ui::QKBaseContainerView>()> currentContainerView;
        std::function<void(bool running)> busy;
    };
    static Hooks& hooks();

    static void addServiceClient(const std::shared_ptr<QKServiceClient>& client);
    static std::shared_ptr<QKServiceClient> getServiceClient(const std::string& id);
    static void removeAll();
    // Ends a sign-in in progress: its panel closes; the requester hears nothing.
    static void cancelAuthentication();
    // The sign-in page up (its name and password or its web page), null when none.
    static std::shared_ptr<neb::NEBView> signInPage();
    // Closes that page as its close button does: the requester hears it canceled.
    static void closeSignInPage();

    // The one manager.
    static std::shared_ptr<QKServiceClientManager> get_instance();
    // Whether the web sign-in panel shows what failed (its words, Try Again).
    bool showsPageFailure() const;
    bool get_isActive() const { return iRefDispatcher != nullptr; }
    // The open panel's dispatcher (its objects by name); null when none is open.
    std::shared_ptr<neb::NEBReferenceDispatcher> get_refDispatcher() const { return iRefDispatcher; }

    virtual void authenticate(const std::shared_ptr<QKServiceClient>& client, const neb::NEBStateMessagePtr& reply,
                              const std::shared_ptr<ui::QKBasePanelModule>& opener = nullptr, bool flag = false,
                              const std::string& panelName = "mediaLoginPanelModule",
                              const std::shared_ptr<ui::QKBaseContainerView>& container = nullptr);
    // The sign-in on the service's page in the web panel, for a client that offers one
    // (login); false, doing nothing, where no web view can show pages.
    bool authenticateInWebPanel(const std::shared_ptr<QKServiceClient>& client, const neb::NEBStateMessagePtr& reply,
                                const std::shared_ptr<ui::QKBaseContainerView>& container = nullptr);
    virtual void closePanel();
    virtual void showLoginError(const std::string& text);

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) override;
    bool stateMessage(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    std::string className() const override { return "QKServiceClientManager"; }

    static void resetForTesting();

private:
    std::shared_ptr<neb::NEBObject> panelObject(const std::string& name) const;
    void onNativeSignIn();
    void handleNativeLoginError(const std::shared_ptr<neb::NEBStateMessage>& msg);
    // Answers the requester once, then forgets it.
    void answer(const std::string& state);
    void busy(bool running);
    void showPanel(const std::shared_ptr<ui::QKBaseContainerView>& host, const std::shared_ptr<neb::NEBModule>& module,
                   bool browser);
    // Stops the client's browser sign-in under way; its answer then changes nothing.
    void endBrowserLogin();
    void startPageLogin(const std::shared_ptr<ui::QKHTMLView>& webView);
    // The web panel's page given way to what failed, and Try Again.
    void showPageFailure(const std::string& text);
    // A new web panel in the failed one's place, its page asked for anew; the requester
    // still waits.
    void retryPageLogin();

    std::shared_ptr<QKServiceClient> iCurrentServiceClient;
    neb::NEBStateMessagePtr iStateMsg;
    std::shared_ptr<neb::NEBReferenceDispatcher> iRefDispatcher;
    bool iNativeLogin = false;
    bool iBrowserLogin = false;
    // The web panel is the one open; where it lies.
    bool iWebPanel = false;
    std::weak_ptr<ui::QKBaseContainerView> iPanelHost;
    neb::NEBStateMessagePtr iBrowserLoginReply;
    bool iBusy = false;
};

}  // namespace media
