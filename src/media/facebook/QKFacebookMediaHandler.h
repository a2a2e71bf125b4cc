#pragma once

#include <memory>
#include <string>
#include <vector>

#include "media/QKRemoteFolderMediaHandler.h"

namespace media {

class QKFacebookClient;

// The import source of the user's own photos on the social network ("facebook"): the
// root lists his albums, an album its photos, page after page (paging addresses of the
// Graph host only); the chosen photo's largest rendition is imported once.
//
// It is offered once the service is set up, signed out too: choosing it starts the
// sign-in in the browser (the panel "facebookLoginPanelModule" says so). The sign-out broadcast drops every album and
// photo of the account, the record kept for the run included. Answers for a level the
// user has left fill that level's node only. Main thread only.
class QKFacebookMediaHandler : public QKRemoteFolderMediaHandler {
public:
    static constexpr const char* TYPE = "facebook";
    static constexpr const char* TYPE_ALBUM = "album";
    static constexpr const char* TYPE_PHOTO = "photo";
    static constexpr const char* LOGIN_PANEL = "facebookLoginPanelModule";
    static constexpr const char* NO_ALBUMS =
        "$$$/QKFacebookMediaHandler/No albums available=No albums available";
    static constexpr const char* NO_IMAGES =
        "$$$/QKFacebookMediaHandler/No images available=No images available";

    QKFacebookMediaHandler();

    // The application's source, made (with the shared client) when there is none.
    static std::shared_ptr<QKFacebookMediaHandler> install() { return installed<QKFacebookMediaHandler>(); }

    std::shared_ptr<QKFacebookClient> client() const;

    // The answer of a source of the social network to `needsAuthentication`: at once while
    // signed in (or without a client), else after the sign-in in the browser.
    static void askSignIn(QKMediaHandler& source, const std::shared_ptr<neb::NEBStateMessage>& msg);
    void invokeAgain() override;
    std::string getURLForObject(const aeris::Value& item) override;
    // The grid's rendition: entry 3, else entry 2 of the renditions, else the small picture.
    std::string getRenditionURL(const aeris::Value& item) const;

    bool controlMessage(const std::shared_ptr<neb::NEBControlMessage>& msg) override;
    std::string className() const override { return "QKFacebookMediaHandler"; }
    void loadPagedContent() override;

protected:
    void construct(const aeris::XML& xml) override;
    std::shared_ptr<QKServiceClient> requestClient() const override;
    // Set up on this device (signed out too: choosing it signs in).
    bool configured() const override;
    const char* signInPanel() const override { return LOGIN_PANEL; }
    const char* cannotConnectText() const override;
    void fetchRoot() override;
    void fetchFolder(const aeris::Value& node) override;
    bool isAnswer(const std::string& selector) const override;
    void onAnswer(const std::shared_ptr<neb::NEBStateMessage>& msg) override;
    // Pictures come from the Graph host only; another address is left blank.
    std::string cellPictureURL(const aeris::Value& item) const override;

private:
    void onFacebookLogout();

    // The shared client lives as long as its source; the manager holds it weakly.
    std::shared_ptr<QKFacebookClient> iClientHold;
    // The albums' next page; empty when there is none.
    std::string iAlbumsNext;
};

}  // namespace media
