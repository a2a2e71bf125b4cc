#include "media/QKBrowserSignIn.h"

#include <cmath>

#include "aeris/core/MainLoop.h"
#include "aeris/net/URLOpener.h"
#include "media/QKLoopbackRedirect.h"
#include "media/QKServiceClient.h"
#include "ui/QKHTMLView.h"

namespace media {

QKBrowserSignIn::~QKBrowserSignIn() { end(); }

bool QKBrowserSignIn::begin(const neb::NEBStateMessagePtr& reply, const std::shared_ptr<neb::NEBObject>& owner,
                            const std::string& selector, const Listener& listener, double timeoutSeconds) {
    end();
    auto redirect = std::make_shared<QKLoopbackRedirect>();
    // The capture is made when it comes: nothing here holds the owner.
    std::weak_ptr<neb::NEBObject> weakOwner = owner;
    std::weak_ptr<neb::NEBStateMessage> weakReply = reply;
    const std::string state = listener.state;
    auto captured = [weakOwner, weakReply, selector, state](const std::string& location) {
        auto target = weakOwner.lock();
        auto waiting = weakReply.lock();
        if (!target || !waiting) return;
        auto capture = std::make_shared<neb::NEBStateMessage>(selector, target, state, waiting);
        auto data = aeris::Value::map();
        data.set("location", location);
        capture->set_data(data);
        capture->send();
    };
    const bool opened = listener.fragment ? redirect->openForFragment(listener.path, captured)
                                          : redirect->open(listener.path, captured, listener.port);
    if (!opened) return false;
    iRedirect = redirect;
    iRedirectURI = redirect->redirectURI();
    iReply = reply;
    iOwner = owner;
    iSelector = selector;
    iState = state;
    if (!(timeoutSeconds > 0) || !std::isfinite(timeoutSeconds)) return true;
    iTimer = aeris::MainLoop::instance()->schedule(timeoutSeconds * 1000, [this] {
        iTimer = 0;
        cancel(iOwner.lock());
    });
    return true;
}

bool QKBrowserSignIn::show(const std::string& url, const std::shared_ptr<ui::QKHTMLView>& webView) {
    if (!webView) return aeris::URLOpener::open(url);
    iView = webView;
    iViewMessage = std::make_shared<neb::NEBStateMessage>(iSelector, iOwner.lock(), "None", iReply);
    webView->loadURL(url, iViewMessage);
    return true;
}

bool QKBrowserSignIn::isFor(const neb::NEBStateMessage& capture) const {
    return iReply && iRedirect && capture.get_superMsg() == iReply;
}

bool QKBrowserSignIn::take(neb::NEBStateMessage& message) {
    if (!isFor(message)) return false;
    if (!iViewMessage || &message != iViewMessage.get()) return true;
    const std::string& state = message.get_state();
    // The page could not be had: the sign-in ends here, the owner says why.
    if (state == ui::QKHTMLView::STATE_ERROR) return true;
    if (state != ui::QKHTMLView::STATE_LOCATION_CHANGING && state != ui::QKHTMLView::STATE_LOCATION_CHANGE &&
        state != ui::QKHTMLView::STATE_COMPLETE)
        return false;
    const auto& location = message.get_data()["location"];
    if (!location.isString() || location.asString().rfind(iRedirectURI, 0) != 0) return false;
    // The redirect address is never asked for: the listener has nothing to serve there.
    iView->cancel();
    message.set_state(iState);
    return true;
}

neb::NEBStateMessagePtr QKBrowserSignIn::end() {
    if (iRedirect) iRedirect->close();
    iRedirect.reset();
    iRedirectURI.clear();
    if (iTimer) aeris::MainLoop::instance()->cancel(iTimer);
    iTimer = 0;
    iOwner.reset();
    if (iView) iView->cancel();
    iView.reset();
    iViewMessage.reset();
    return std::move(iReply);
}

void QKBrowserSignIn::cancel(const std::shared_ptr<neb::NEBObject>& sender) {
    auto reply = end();
    if (!reply) return;
    reply->set_sender(sender);
    reply->set_state(QKServiceClient::STATE_CANCELED);
    reply->send();
}

}  // namespace media
