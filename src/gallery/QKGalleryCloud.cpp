// The project screen's cloud bar: sign-in to the cloud service (in the browser, or with
// name and password in the framework's account dialog), sync on and off, sign-out.
#include <algorithm>

#include "gallery/QKGallery.h"
#include "media/QKServiceClient.h"
#include "media/skyvault/QKSkyvaultFilesystem.h"
#include "media/sync/QKSyncEngine.h"
#include "neb/controls/NEBButton.h"
#include "neb/core/NEBMessage.h"
#include "neb/core/NEBStateMessage.h"
#include "neb/filesystem/NEBFileSystem.h"
#include "neb/resource/NEBLocale.h"
#include "neb/view/NEBText.h"
#include "neb/view/NEBView.h"
#include "ui/QKBaseContainerView.h"

namespace gallery {

namespace {

// Button presses cloudMessage() answers to. Several of these names are also the view ids
// updateCloudBar() looks up, so the two have to change together.
constexpr const char* kCloudSelectors[] = {"galleryCloud",     "galleryCloudBrowser", "galleryCloudSignIn",
                                           "galleryCloudSync", "galleryCloudSignOut", "galleryCloudClose"};
constexpr const char* kSyncBroadcasts[] = {media::QKSyncEngine::SELECTOR_ENGINE_STARTED,
                                           media::QKSyncEngine::SELECTOR_ENGINE_STOPPED,
                                           media::QKSyncEngine::SELECTOR_ENGINE_SYNC_COMPLETED};
// Selectors of the replies to what cloudMessage() starts; cloudAnswer() leaves any other to its
// caller.
constexpr const char* kAnswerSelectors[] = {"galleryCloudLogin", "galleryCloudAccount", "galleryCloudLogout"};

std::string text(const char* key) { return neb::NEBLocale::getStringForKey(key); }

}  // namespace

// Looks in three places in turn: the client already held, the manager's, then a new one. A
// manager's client of another type fails the cast and counts as none. The callers here use the
// result without a null check.
std::shared_ptr<media::QKSkyvaultFilesystem> QKGallery::cloudClient() {
    // Until the media import framework makes and keeps its clients, the screen does (the
    // manager holds them weakly).
    if (!iCloudClient)
        iCloudClient = std::dynamic_pointer_cast<media::QKSkyvaultFilesystem>(
            media::QKServiceClientManager::getServiceClient(media::QKSkyvaultFilesystem::CLIENT_ID));
    if (!iCloudClient) iCloudClient = neb::NEBObject::create<media::QKSkyvaultFilesystem>();
    return iCloudClient;
}

// The sync state is added only for a signed-in client; signed out, a running engine goes
// unmentioned.
std::string QKGallery::cloudStatusText() {
    auto client = cloudClient();
    if (!client->isLoggedIn()) return text("$$$/QKGallery/Cloud/Signed out=Not signed in");
    const bool syncing = media::QKSyncEngine::get_instance()->get_isStarted();
    return text("$$$/QKGallery/Cloud/Signed in=Signed in") + (syncing ? text("$$$/QKGallery/Cloud/Sync on=, sync on") : "");
}

// Brings the views in line with iCloudBarShown, iCloudNotice, the login and the engine. Callers
// change those first and then call this; without a container view it does nothing.
void QKGallery::updateCloudBar() {
    auto view = get_containerView();
    if (!view) return;
    const bool loggedIn = cloudClient()->isLoggedIn();
    auto cloudBar = std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID("galleryCloudBar"));
    // Shown or hidden, the list moves below the bar at the top: in a narrow window the
    // cloud bar takes two rows.
    const bool moved = cloudBar && cloudBar->get_visible() != iCloudBarShown;
    // Comes after the comparison above, which needs the bar's old visibility to tell whether it
    // moved.
    if (cloudBar) cloudBar->set_visible(iCloudBarShown);
    if (auto bar = std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID("galleryTopBar")))
        bar->set_visible(topBarShown());
    if (auto status = std::dynamic_pointer_cast<neb::NEBText>(view->findViewByID("galleryCloudStatus"))) {
        // A notice stands in for the status until a press on the cloud bar, its closing or a
        // finished answer clears it; a sync broadcast leaves it standing.
        status->set_text(iCloudNotice.empty() ? cloudStatusText() : iCloudNotice);
        status->refreshGraphics();
    }
    drawBarCanvases();
    const auto enable = [&](const char* id, bool on, const std::string& title = {}) {
        setBarButton(std::dynamic_pointer_cast<neb::NEBView>(view->findViewByID(id)), on, title);
    };
    enable("galleryCloudBrowser", !loggedIn);
    enable("galleryCloudSignIn", !loggedIn);
    // The title names what the next press does, so a running engine shows "Sync Off". Signed out,
    // it reads "Sync On" and the button is disabled.
    const bool started = loggedIn && media::QKSyncEngine::get_instance()->get_isStarted();
    enable("galleryCloudSync", loggedIn,
           started ? text("$$$/QKGallery/Cloud/Sync Off=Sync Off") : text("$$$/QKGallery/Cloud/Sync On=Sync On"));
    enable("galleryCloudSignOut", loggedIn);
    updateSyncButton();
    // Last, because fitBars() counts only visible bars when it places the list, so both bars must
    // already have their new visibility.
    if (moved) fitBars();
}

void QKGallery::closeCloudBar() {
    // One bar in the top bar's place at a time: another drawn over it took its presses.
    if (!iCloudBarShown) return;
    iCloudBarShown = false;
    // Dropped here so that the bar opens on the plain status the next time.
    iCloudNotice.clear();
    updateCloudBar();
}

void QKGallery::listenToSync() {
    for (const char* selector : kSyncBroadcasts) neb::NEBMessage::registerForBroadcast(selector, sharedAs<neb::NEBObject>());
}

// Returns true when the selector was one of this bar's, false to let the caller try elsewhere.
// Broadcasts are handled before the notice is cleared, so a sync run ending in the middle of a
// sign-in does not wipe its prompt.
bool QKGallery::cloudMessage(const std::string& selector) {
    if (std::find(std::begin(kSyncBroadcasts), std::end(kSyncBroadcasts), selector) != std::end(kSyncBroadcasts)) {
        // A finished run may have brought projects down, or taken some away.
        if (selector == media::QKSyncEngine::SELECTOR_ENGINE_SYNC_COMPLETED && isActive()) refresh();
        updateCloudBar();
        return true;
    }
    if (std::find(std::begin(kCloudSelectors), std::end(kCloudSelectors), selector) == std::end(kCloudSelectors))
        return false;
    // Cleared before the branches, since the browser sign-in may set a new one.
    iCloudNotice.clear();
    auto client = cloudClient();
    auto wrapper = media::QKSyncEngine::get_instance();
    // Each request gets a message of its own, addressed to this screen with an empty data map; its
    // selector is what cloudAnswer() tells the replies apart by.
    const auto ask = [this](const char* answerSelector) {
        auto message = std::make_shared<neb::NEBStateMessage>(answerSelector, sharedAs<neb::NEBObject>());
        message->set_data(aeris::Value::map());
        return message;
    };
    if (selector == "galleryCloud") iCloudBarShown = !iCloudBarShown;
    else if (selector == "galleryCloudClose") iCloudBarShown = false;
    else if (selector == "galleryCloudBrowser") {
        // When the web panel does not take the sign-in, the client's own login does, under the
        // same selector, so both routes end in cloudAnswer(). The notice is set before login(), so
        // that a reply arriving during that call can still replace it.
        if (!media::QKServiceClientManager::get_instance()->authenticateInWebPanel(client, ask("galleryCloudLogin"))) {
            iCloudNotice = text("$$$/QKGallery/Cloud/Browser=Finish the sign-in in the browser");
            client->login(ask("galleryCloudLogin"));
        }
    } else if (selector == "galleryCloudSignIn") {
        // The dialog has a selector of its own because its reply carries a name and password to
        // log in with, not the outcome of a login.
        neb::NEBFileSystem::runAccountDialog(ask("galleryCloudAccount"), text("$$$/QKGallery/Sky Vault=Sky Vault"),
                                             text("$$$/QKGallery/Cloud/Account=Your Sky Vault account"));
    } else if (selector == "galleryCloudSync") {
        if (wrapper->get_isStarted()) wrapper->stop();
        else wrapper->start();
    } else if (selector == "galleryCloudSignOut") {
        // Sync stops first, while the client is still signed in.
        wrapper->stop();
        client->logout(ask("galleryCloudLogout"));
    }
    updateCloudBar();
    return true;
}

// Takes the replies to the requests made in cloudMessage(). A password sign-in passes through
// twice: first the dialog's reply, which starts the login, then the login's own reply, which
// updates the bar.
bool QKGallery::cloudAnswer(const std::shared_ptr<neb::NEBStateMessage>& message) {
    const std::string& selector = message->get_selector();
    if (std::find(std::begin(kAnswerSelectors), std::end(kAnswerSelectors), selector) == std::end(kAnswerSelectors))
        return false;
    const std::string& state = message->get_state();
    // Swallowed without touching the notice, so the prompt to finish in the browser stays up while
    // the login is under way.
    if (state == media::QKServiceClient::STATE_PROGRESS) return true;
    if (selector == "galleryCloudAccount") {
        // The dialog's answer: name and password go to the cloud client and nowhere else.
        if (state == "responseOk") {
            const auto data = message->get_data();
            auto login = std::make_shared<neb::NEBStateMessage>("galleryCloudLogin", sharedAs<neb::NEBObject>());
            login->set_data(aeris::Value::map());
            cloudClient()->loginWithCredentials(data["login"].asString(), data["password"].asString(), login);
        }
        // Any other state of the dialog, such as a cancelled one, ends here with the bar
        // unchanged.
        return true;
    }
    const auto error = message->get_data()["error"];
    iCloudNotice.clear();
    // Only an error that comes with a text becomes a notice; after a success, or an error without
    // text, the bar falls back to the status.
    if (state == media::QKServiceClient::STATE_ERROR && error.isString()) iCloudNotice = error.asString();
    updateCloudBar();
    return true;
}

}  // namespace gallery
