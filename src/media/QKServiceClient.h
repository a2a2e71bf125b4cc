#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "aeris/core/Value.h"
#include "neb/core/NEBMessageHandler.h"
#include "neb/core/NEBStateMessage.h"

namespace neb {
class NEBModule;
class NEBReferenceDispatcher;
}

namespace ui {
class QKBaseContainerView;
class QKBasePanelModule;
}  // namespace ui

namespace media {

// The base of the signed-in web-service clients: a user record, an id, and the answers
// on a caller's state message. It registers with the manager when it is made. The full
// manager (network check, login panel) belongs to the media import framework; this is
// the part the clients rely on.
class QKServiceClient : public neb::NEBMessageHandler {
public:
    static constexpr const char* STATE_COMPLETE = "ServiceClientHandler_complete";
    static constexpr const char* STATE_PROGRESS = "ServiceClientHandler_progress";
    static constexpr const char* STATE_ERROR = "ServiceClientHandler_error";
    static constexpr const char* STATE_CANCELED = "ServiceclientHandler_canceled";
    static constexpr const char* STATE_NOT_AUTHENTICATED = "ServiceClientHandler_notAuthenticated";

    // Sign-in entry points; each answers the reply (selector "login") with the states
    // below, an error with the server's reply under "payload" when there is one. The base
    // answers nothing.
    virtual void login(const neb::NEBStateMessagePtr& reply) { (void)reply; }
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

    // Each answers a non-null message once: state, sender and data keys set, then sent.
    virtual void sendComplete(const neb::NEBStateMessagePtr& msg, const aeris::Value& result = aeris::Value::null());
    void sendError(const neb::NEBStateMessagePtr& msg, const std::string& text);
    void sendProgress(const neb::NEBStateMessagePtr& msg, double bytesLoaded, double bytesTotal);

    std::string className() const override { return "QKServiceClient"; }

protected:
    void construct(const aeris::XML& xml) override;

    std::string iClientID = "None";
    aeris::Value iUser = aeris::Value::map();
};

// The clients by id, and the one place where a user signs in to them: authenticate lays
// the name and password panel ("mediaNativeLoginPanelModule") over a container, hands
// the typed credentials to the client (the password goes to the client only: never kept,
// logged or shown); for a client that signs in in the browser it lays the panel named by
// the caller (its "cancelButton" ends the sign-in) and starts the client's login, shows the client's refusals in the panel for another try and answers
// the requester once: complete, or canceled ("ServiceclientHandler_canceled") when the
// user closes the panel or a second authenticate takes its place. On a mobile device
// without a network it answers the error state at once and shows "Lost Connection".
// Main thread only.
class QKServiceClientManager : public neb::NEBMessageHandler {
public:
    static constexpr const char* PANEL_MODULE = "mediaNativeLoginPanelModule";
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

    // The one manager.
    static std::shared_ptr<QKServiceClientManager> get_instance();
    bool get_isActive() const { return iRefDispatcher != nullptr; }
    // The open panel's dispatcher (its objects by name); null when none is open.
    std::shared_ptr<neb::NEBReferenceDispatcher> get_refDispatcher() const { return iRefDispatcher; }

    virtual void authenticate(const std::shared_ptr<QKServiceClient>& client, const neb::NEBStateMessagePtr& reply,
                              const std::shared_ptr<ui::QKBasePanelModule>& opener = nullptr, bool flag = false,
                              const std::string& panelName = "mediaLoginPanelModule",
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

    std::shared_ptr<QKServiceClient> iCurrentServiceClient;
    neb::NEBStateMessagePtr iStateMsg;
    std::shared_ptr<neb::NEBReferenceDispatcher> iRefDispatcher;
    bool iNativeLogin = false;
    bool iBrowserLogin = false;
    neb::NEBStateMessagePtr iBrowserLoginReply;
    bool iBusy = false;
};

}  // namespace media
