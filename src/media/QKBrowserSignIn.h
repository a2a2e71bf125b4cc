#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "neb/core/NEBStateMessage.h"

namespace ui {
class QKHTMLView;
}

namespace media {

class QKLoopbackRedirect;

// A sign-in in the system browser that ends at a one-shot loopback listener, as the
// social and photo-sharing clients run it: the requester's message waiting for the end,
// the listener, and a time-out on the runtime's clock. One at a time: begin ends the
// one before without an answer (the owner answers it first, as its cancel does).
//
// The listener's capture comes back to the owner as a state message of the owner's
// selector, the requester's message as its super message and the address under
// "location", so the owner reads it in its stateMessage; isFor tells whether such a
// message is the capture of the sign-in under way. A time-out answers the requester
// "canceled" from the owner. Main thread only.
class QKBrowserSignIn {
public:
    struct Listener {
        std::string path;
        // 0 takes any free port; a service with one registered callback names its port.
        int port = 0;
        // The page posts the address's fragment back (a browser never sends it itself).
        bool fragment = false;
        // The state the capture message carries.
        std::string state;
    };

    QKBrowserSignIn() = default;
    QKBrowserSignIn(const QKBrowserSignIn&) = delete;
    QKBrowserSignIn& operator=(const QKBrowserSignIn&) = delete;
    ~QKBrowserSignIn();

    // Listens for `reply`'s sign-in; false (nothing pending) when no port could be opened.
    bool begin(const neb::NEBStateMessagePtr& reply, const std::shared_ptr<neb::NEBObject>& owner,
               const std::string& selector, const Listener& listener, double timeoutSeconds);
    // Shows the sign-in's page: in `webView` when there is one (its reports come to the
    // owner under the selector, for take), else in the system browser. False when the
    // browser could not take it.
    bool show(const std::string& url, const std::shared_ptr<ui::QKHTMLView>& webView);
    // True for the capture of the sign-in under way: the listener's, or the web view's
    // move to the redirect address (the view stops there, and the message gets the
    // listener's state) or its failure. The view's other reports are not.
    bool take(neb::NEBStateMessage& message);
    // "http://127.0.0.1:PORT/path" of the sign-in under way; empty when none.
    const std::string& redirectURI() const { return iRedirectURI; }
    bool pending() const { return iReply != nullptr; }
    // True for the capture of the sign-in under way.
    bool isFor(const neb::NEBStateMessage& capture) const;
    // Ends the sign-in silently: the listener closes, the time-out goes; the message
    // that was waiting, null when none.
    neb::NEBStateMessagePtr end();
    // Ends it and answers the waiting message "canceled" from `sender`.
    void cancel(const std::shared_ptr<neb::NEBObject>& sender);

private:
    std::shared_ptr<QKLoopbackRedirect> iRedirect;
    std::string iRedirectURI;
    neb::NEBStateMessagePtr iReply;
    std::weak_ptr<neb::NEBObject> iOwner;
    std::string iSelector, iState;
    std::shared_ptr<ui::QKHTMLView> iView;
    neb::NEBStateMessagePtr iViewMessage;
    std::uint64_t iTimer = 0;
};

}  // namespace media
